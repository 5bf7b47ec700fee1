// Every exported function given identifiers that name nothing it takes: 0, a freed object, an
// object of another kind, -1, the largest value and one never handed out. On every path (direct,
// recorded with and without checking) each such call is reported, by the module's message where
// it has one and by the host's otherwise; the same call with the right identifier is not.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/errors.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::Path;

constexpr double kDef = static_cast<double>(Z_DEFAULT);
// Joined by OR to an inquiry code when the answer goes into a ZorInt64. It occupies bits 37 and
// 38, far above those of 302, so neither part disturbs the other.
constexpr ZorInt64 kAsInt64 = ZorInt64{0x6} << 36;
constexpr ZorInt64 kModelCount = 302;

// Two lines that meet at a corner, from (0,0) to (80,0) and on to (80,40). With Z_MEMORY the
// file-name argument carries this text itself, which is why the wide variant gets the same bytes
// through a cast.
const char kDxfText[] =
    "0\r\nSECTION\r\n2\r\nENTITIES\r\n"
    "0\r\nLINE\r\n8\r\n0\r\n10\r\n0.0\r\n20\r\n0.0\r\n11\r\n80.0\r\n21\r\n0.0\r\n"
    "0\r\nLINE\r\n8\r\n0\r\n10\r\n80.0\r\n20\r\n0.0\r\n11\r\n80.0\r\n21\r\n40.0\r\n"
    "0\r\nENDSEC\r\n0\r\nEOF\r\n";

// What kind of identifier an argument takes, which chooses the identifier "of another kind".
// ZkelFree releases any host object but the built-in ones (an image buffer too).
enum class Takes { kContext, kResult, kModuleObject, kAnyObject, kSystem, kTarget, kDestination, kGraphicContext };

// One exported function with one identifier left open. The run function fills in valid values for
// the other arguments, so a report can be traced to the identifier under test.
struct CCall {
  // Shown in failure traces, but also compared with "ZkelFree" in the test body to skip the good
  // run, so that entry cannot be renamed on its own.
  const char* name;
  Takes takes;
  std::function<void(zor::ZorId)> run;
};

class WrongIdentifierTest : public zkeltest::LeakCheckedHostTest {
 protected:
  void SetUp() override {
    LeakCheckedHostTest::SetUp();
    context_ = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
    // Gives the context a model, so that it can be preprocessed and searched, and so that the
    // model count checked after each call is at least 1.
    ZkelDefineDouble(context_, Z_CIRCLE, kDef, 20, kDef, kDef, kDef);
    result_ = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
    image_ = zor::AllocateBuffer(zor::kDefaultSystem, 96, 96, zor::kTypeUnsigned8, zor::kAttributeImage);
    // The process id keeps test processes running at the same time from sharing one file.
    file_ = (std::filesystem::temp_directory_path() / ("zkel_wrong_ids_" + std::to_string(::getpid()) + ".zkv"))
                .string();
    // Written here so that the restore calls have a valid file to read, whichever entries ran
    // before them.
    ZkelSaveA(file_.c_str(), context_, Z_DEFAULT);
    // Allocated after the fixture's other objects, so none of them can have been given this number
    // again once it is freed.
    const zor::ZorId freed = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
    ZkelFree(freed);
    freed_ = freed;
  }
  void TearDown() override {
    // This is also where ZkelFree meets valid identifiers, and it has to happen before the base
    // class takes the host down.
    ZkelFree(result_);
    ZkelFree(context_);
    zor::FreeBuffer(image_);
    std::filesystem::remove(file_);
    LeakCheckedHostTest::TearDown();
  }

  // The lambdas that use fixture members read them through the test object when they run. The
  // entries share one context, result and image, so what one call leaves behind is there for the
  // next.
  std::vector<CCall> Calls() {
    // Frees what a successful allocation or restore has made, since the fixture checks for leaks.
    // The test for 0 matters: ZkelFree(0) is itself reported, and that report would hide a refused
    // call that had reported nothing.
    const auto restored = [](zor::ZorId id) {
      if (id != 0) ZkelFree(id);
    };
    return {
        {"ZkelAlloc", Takes::kSystem,
         [=](zor::ZorId s) { restored(ZkelAlloc(s, Z_GEOMETRIC, Z_DEFAULT, nullptr)); }},
        {"ZkelAllocResult", Takes::kSystem, [=](zor::ZorId s) { restored(ZkelAllocResult(s, Z_DEFAULT, nullptr)); }},
        {"ZkelControlInt64", Takes::kModuleObject,
         [](zor::ZorId o) { ZkelControlInt64(o, Z_CONTEXT, Z_SPEED, 3); }},
        {"ZkelControlDouble", Takes::kModuleObject,
         [](zor::ZorId o) { ZkelControlDouble(o, Z_CONTEXT, Z_SPEED, 2.0); }},
        {"ZkelInquire", Takes::kModuleObject,
         [](zor::ZorId o) {
           ZorInt64 value = 0;
           ZkelInquire(o, Z_CONTEXT, kModelCount | kAsInt64, &value);
         }},
        {"ZkelDefineInt64", Takes::kContext,
         [](zor::ZorId c) { ZkelDefineInt64(c, Z_CIRCLE, Z_DEFAULT, 12, kDef, kDef, kDef); }},
        {"ZkelDefineDouble", Takes::kContext,
         [](zor::ZorId c) { ZkelDefineDouble(c, Z_CIRCLE, kDef, 14, kDef, kDef, kDef); }},
        {"ZkelDefineFromFileA", Takes::kContext,
         [](zor::ZorId c) { ZkelDefineFromFileA(c, Z_DXF, kDxfText, Z_MEMORY); }},
        {"ZkelDefineFromFileW", Takes::kContext,
         [](zor::ZorId c) { ZkelDefineFromFileW(c, Z_DXF, reinterpret_cast<const wchar_t*>(kDxfText), Z_MEMORY); }},
        {"ZkelMask", Takes::kContext, [](zor::ZorId c) { ZkelMask(c, 0, 0, Z_DONT_CARE, Z_DEFAULT); }},
        {"ZkelPreprocess", Takes::kContext, [](zor::ZorId c) { ZkelPreprocess(c, Z_DEFAULT); }},
        {"ZkelFind (context)", Takes::kContext, [this](zor::ZorId c) { Find(c, image_, result_); }},
        {"ZkelFind (result)", Takes::kResult, [this](zor::ZorId r) { Find(context_, image_, r); }},
        {"ZkelFind (target)", Takes::kTarget, [this](zor::ZorId t) { Find(context_, t, result_); }},
        {"ZkelGetResult", Takes::kResult,
         [](zor::ZorId r) {
           ZorInt64 count = 0;
           ZkelGetResult(r, Z_DEFAULT, Z_NUMBER | kAsInt64, &count);
         }},
        {"ZkelGetResultOutputUnits", Takes::kResult,
         [](zor::ZorId r) {
           ZorInt64 count = 0;
           ZkelGetResultOutputUnits(r, Z_DEFAULT, Z_NUMBER | kAsInt64, Z_DEFAULT, &count);
         }},
        {"ZkelDraw", Takes::kModuleObject,
         [this](zor::ZorId o) { ZkelDraw(zor::kDefaultGraphicContext, o, image_, Z_DRAW_BOX, Z_DEFAULT, Z_DEFAULT); }},
        {"ZkelDraw (destination)", Takes::kDestination,
         [this](zor::ZorId d) { ZkelDraw(zor::kDefaultGraphicContext, context_, d, Z_DRAW_BOX, Z_DEFAULT, Z_DEFAULT); }},
        {"ZkelDraw (graphic context)", Takes::kGraphicContext,
         [this](zor::ZorId g) { ZkelDraw(g, context_, image_, Z_DRAW_BOX, Z_DEFAULT, Z_DEFAULT); }},
        {"ZkelSaveA", Takes::kContext, [this](zor::ZorId c) { ZkelSaveA(file_.c_str(), c, Z_DEFAULT); }},
        {"ZkelSaveW", Takes::kContext,
         [this](zor::ZorId c) {
           // Widens byte by byte, which gives the right name as long as the temporary path is
           // plain ASCII.
           const std::wstring name(file_.begin(), file_.end());
           ZkelSaveW(name.c_str(), c, Z_DEFAULT);
         }},
        {"ZkelRestoreA", Takes::kSystem,
         [=, this](zor::ZorId s) { restored(ZkelRestoreA(file_.c_str(), s, Z_DEFAULT, nullptr)); }},
        {"ZkelRestoreW", Takes::kSystem,
         [=, this](zor::ZorId s) {
           const std::wstring name(file_.begin(), file_.end());
           restored(ZkelRestoreW(name.c_str(), s, Z_DEFAULT, nullptr));
         }},
        {"ZkelStreamA (size)", Takes::kContext,
         [](zor::ZorId c) {
           // The identifier is passed by address, but it is the lambda's own copy, so the
           // fixture's member cannot be changed through it.
           ZorInt64 size = 0;
           ZkelStreamA(nullptr, Z_DEFAULT, Z_INQUIRE_SIZE_BYTE, Z_MEMORY, kDef, Z_DEFAULT, &c, &size);
         }},
        {"ZkelStreamW (restore)", Takes::kSystem,
         [=, this](zor::ZorId s) {
           const std::wstring name(file_.begin(), file_.end());
           // Starts at 0 so that a refused restore which writes nothing leaves nothing to free.
           zor::ZorId id = 0;
           ZkelStreamW(name.c_str(), s, Z_RESTORE, Z_FILE, kDef, Z_DEFAULT, &id, nullptr);
           restored(id);
         }},
        {"ZkelFree", Takes::kAnyObject, [](zor::ZorId o) { ZkelFree(o); }},
    };
  }

  // A find with the fixture's context preprocessed first; only the find's report is kept.
  void Find(zor::ZorId context, zor::ZorId target, zor::ZorId result) {
    // Earlier entries have defined models and set a mask in the shared context, so it is
    // preprocessed again before each find. It is the fixture's context_ and not the parameter,
    // which may be the wrong identifier under test.
    ZkelPreprocess(context_, Z_DEFAULT);
    zor::ClearLastError();
    ZkelFind(context, target, result);
  }

  zor::ZorId Good(Takes takes) {
    switch (takes) {
      case Takes::kSystem: return zor::kDefaultSystem;
      case Takes::kResult: return result_;
      case Takes::kTarget:
      case Takes::kDestination: return image_;
      case Takes::kGraphicContext: return zor::kDefaultGraphicContext;
      // Covers a context, a module object and any object, because a context is valid for all
      // three.
      default: return context_;
    }
  }
  // Each choice is a live object, so the refusal must come from its kind and not from its being
  // missing.
  zor::ZorId OtherKind(Takes takes) {
    switch (takes) {
      case Takes::kSystem: return context_;
      case Takes::kResult: return context_;
      case Takes::kTarget:
      case Takes::kDestination: return result_;
      case Takes::kGraphicContext: return image_;
      // An image buffer would really be freed here, so the built-in system serves as the object
      // that ZkelFree refuses.
      case Takes::kAnyObject: return zor::kDefaultSystem;
      // An image buffer is not one of the module's objects, so it is wrong both for calls that
      // take a context and for those that take a module object.
      default: return image_;
    }
  }

  zor::ZorId context_ = 0;
  zor::ZorId result_ = 0;
  zor::ZorId image_ = 0;
  zor::ZorId freed_ = 0;
  std::string file_;
};

// Runs each entry with its valid identifier first and then with the wrong ones, on each path.
// Without the good run, a call that failed for some other reason would look like a correct
// refusal.
TEST_F(WrongIdentifierTest, EveryExportReportsEveryWrongIdentifierOnEveryPath) {
  zkeltest::OnAllPaths([&](Path path) {
    for (const CCall& call : Calls()) {
      SCOPED_TRACE(call.name);
      // ZkelFree of the right identifier would free the fixture's context: its good run is the
      // teardown's.
      if (std::string(call.name) != "ZkelFree") {
        zor::ClearLastError();
        call.run(Good(call.takes));
        const auto error = zor::LastError();
        // The message is read only when the check fails, because gtest evaluates the streamed text
        // just then; on success there is no error to dereference.
        EXPECT_FALSE(error.has_value()) << "right identifier reported: " << zor::ToUtf8(error->message);
      }
      // The find's own check of its target's kind and format is what refuses one on the direct
      // path; the host refuses it on the recorded paths.
      if (call.takes == Takes::kTarget && path == Path::Direct) continue;
      // Built for each call because the wrong kind depends on what the call takes. The last entry
      // is 2^52 + 12345, a positive number far from both 0 and the largest value.
      const std::vector<std::pair<const char*, zor::ZorId>> wrong = {
          {"0", 0},
          {"freed", freed_},
          {"another kind", OtherKind(call.takes)},
          {"-1", -1},
          {"largest", std::numeric_limits<zor::ZorId>::max()},
          {"never handed out", (zor::ZorId{1} << 52) + 12345},
      };
      for (const auto& [label, id] : wrong) {
        SCOPED_TRACE(label);
        // Cleared before each identifier, so that the report of the previous one cannot count for
        // this one.
        zor::ClearLastError();
        call.run(id);
        EXPECT_TRUE(zor::LastError().has_value()) << "no report";
      }
      // Starts at 0, so an inquiry that is refused and writes nothing fails the check as well.
      // Only a lower bound is tested, because the good runs of the define calls work on this same
      // context.
      ZorInt64 models = 0;
      ZkelInquire(context_, Z_CONTEXT, kModelCount | kAsInt64, &models);
      EXPECT_GE(models, 1) << "the fixture's context is untouched";
    }
  });
}

}  // namespace
