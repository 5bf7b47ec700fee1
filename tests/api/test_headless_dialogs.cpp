// Interactive calls in a session whose windows reach no one (headless, no driver playing the
// user): with "UseInteractiveDialogs" at its default, a call of type 0 or with no file name opens
// no window (a modal one would wait for ever) and reports that interactive dialogs need a
// display; an identifier that is no object opens none either, with the report it already got.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/presenter.h"
#include "platform/ui/zwin.h"
#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/errors.h"
#include "zor/settings.h"
#include "zorkel/zorkel.h"

namespace {

constexpr double kDef = static_cast<double>(Z_DEFAULT);

struct CInteractiveCall {
  const char* name;
  std::function<void(zor::ZorId context, zor::ZorId result)> run;
};

const std::vector<CInteractiveCall>& InteractiveCalls() {
  static const std::vector<CInteractiveCall> calls = {
      {"control 0 of the context", [](zor::ZorId c, zor::ZorId) { ZkelControlDouble(c, Z_CONTEXT, 0, kDef); }},
      {"control 0 of a model", [](zor::ZorId c, zor::ZorId) { ZkelControlInt64(c, 0, 0, 0); }},
      {"inquire 0", [](zor::ZorId c, zor::ZorId) { ZkelInquire(c, Z_CONTEXT, 0, nullptr); }},
      {"mask 0", [](zor::ZorId c, zor::ZorId) { ZkelMask(c, 0, 0, 0, Z_DEFAULT); }},
      {"get-result 0", [](zor::ZorId, zor::ZorId r) { ZkelGetResult(r, Z_DEFAULT, 0, nullptr); }},
      {"save with no name", [](zor::ZorId c, zor::ZorId) { ZkelSaveA(nullptr, c, Z_DEFAULT); }},
      {"restore with no name",
       [](zor::ZorId, zor::ZorId) {
         zor::ZorId id = -1;
         EXPECT_EQ(ZkelRestoreW(nullptr, zor::kDefaultSystem, Z_DEFAULT, &id), 0);
         EXPECT_EQ(id, 0);
       }},
      {"define from a file with no name", [](zor::ZorId c, zor::ZorId) { ZkelDefineFromFileA(c, Z_DXF, nullptr, Z_DEFAULT); }},
      {"stream save to no file",
       [](zor::ZorId c, zor::ZorId) { ZkelStreamA(nullptr, Z_DEFAULT, Z_SAVE, Z_FILE, kDef, Z_DEFAULT, &c, nullptr); }},
      {"stream restore from no file",
       [](zor::ZorId, zor::ZorId) {
         zor::ZorId id = -1;
         ZkelStreamW(nullptr, zor::kDefaultSystem, Z_RESTORE, Z_FILE, kDef, Z_DEFAULT, &id, nullptr);
         EXPECT_EQ(id, 0);
       }},
  };
  return calls;
}

class HeadlessDialogTest : public zkeltest::LeakCheckedHostTest {
 protected:
  void SetUp() override {
    LeakCheckedHostTest::SetUp();
    ASSERT_FALSE(zwin::WindowsReachAUser()) << "the tests run headless, with no driver";
    zor::SetDisplayGuard(0);  // the host allows editor windows, as it does by default
    context_ = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
    ZkelDefineDouble(context_, Z_CIRCLE, kDef, 20, kDef, kDef, kDef);
    result_ = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
    windowsBefore_ = zwin::TopLevelWindows().size();
  }
  void TearDown() override {
    EXPECT_EQ(zwin::TopLevelWindows().size(), windowsBefore_) << "no window opened";
    ZkelFree(result_);
    ZkelFree(context_);
    LeakCheckedHostTest::TearDown();
  }
  zor::ZorId context_ = 0;
  zor::ZorId result_ = 0;
  std::size_t windowsBefore_ = 0;
};

TEST_F(HeadlessDialogTest, InteractiveCallsReportThatTheyNeedADisplay) {
  for (zkeltest::Path path : {zkeltest::Path::RecordedChecked, zkeltest::Path::RecordedUnchecked}) {
    zkeltest::ScopedPath scoped(path);
    for (const CInteractiveCall& call : InteractiveCalls()) {
      SCOPED_TRACE(std::string(zkeltest::PathName(path)) + ": " + call.name);
      zor::ClearLastError();
      call.run(context_, result_);
      const auto error = zor::LastError();
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->code, 30003);
      EXPECT_EQ(error->category, u"Operation error.");
      EXPECT_NE(zor::ToUtf8(error->message).find("Interactive dialogs need a display"), std::string::npos)
          << zor::ToUtf8(error->message);
      EXPECT_NE(zor::ToUtf8(error->message).find("UseInteractiveDialogs"), std::string::npos) << "how to switch them off";
    }
  }
}

TEST_F(HeadlessDialogTest, AnIdentifierThatIsNoObjectOpensNothingAndKeepsItsReport) {
  const zor::ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, 32, 32, zor::kTypeUnsigned8, zor::kAttributeImage);
  // What the calls get as their context and as their result: 0, a value never handed out, an
  // image buffer, and the kinds swapped (a result for the model windows, a context for the
  // results window).
  struct CWrong {
    const char* label;
    zor::ZorId context, result;
  };
  const CWrong wrongs[] = {{"0", 0, 0}, {"-1", -1, -1}, {"an image", image, image}, {"swapped", result_, context_}};
  for (const CWrong& wrong : wrongs) {
    SCOPED_TRACE(wrong.label);
    for (const CInteractiveCall& call : InteractiveCalls()) {
      const std::string name = call.name;
      if (name.find(" 0") == std::string::npos) continue;  // the calls of type 0 take the object
      SCOPED_TRACE(name);
      zor::ClearLastError();
      call.run(wrong.context, wrong.result);
      const auto error = zor::LastError();
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(zor::ToUtf8(error->message).find("Interactive dialogs need a display"), std::string::npos);
      EXPECT_EQ(zor::ErrorCount(), 1) << "one report";
    }
  }
  zor::FreeBuffer(image);
}

// With interactive dialogs off nothing is asked of a display: a missing name is the call's own
// refusal.
TEST_F(HeadlessDialogTest, SwitchedOffTheyAskNothing) {
  ASSERT_TRUE(zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 0));
  for (const CInteractiveCall& call : InteractiveCalls()) {
    SCOPED_TRACE(call.name);
    zor::ClearLastError();
    call.run(context_, result_);
    const auto error = zor::LastError();
    if (error.has_value()) {
      EXPECT_EQ(zor::ToUtf8(error->message).find("Interactive dialogs need a display"), std::string::npos);
    }
  }
}

}  // namespace
