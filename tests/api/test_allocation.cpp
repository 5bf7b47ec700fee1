// Allocation and release through the exported functions, on both call paths: the classes and
// host types by allocation type, the twins' checks, a refused registration and ZkelFree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/geo_context.h"
#include "engine/geo_result.h"
#include "foundation/parameter_owner.h"
#include "geo_context_doubles.h"
#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/errors.h"
#include "zor/objects.h"
#include "zor/settings.h"
#include "zor/testing.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::CDeletions;
using zkeltest::CTestModel;
using zkeltest::OnBothPaths;
using zkeltest::Path;

// These tests drive ZkelAlloc, ZkelAllocResult and ZkelFree and judge them by what the host then
// shows: the returned and stored identifiers, the registered type, the last error report and the
// live counts. Most bodies run through OnBothPaths, while the twins' own checks are tested on the
// recorded path alone. A test clears the last report before the call it studies, so a report found
// afterwards belongs to that call. The fixture compares the live buffer and object counts around
// the test, so a test must free what it allocates.
constexpr ZorId kSystem = zor::kDefaultSystem;

class AllocationTest : public zkeltest::HostTest {
 protected:
  // The counts are kept as a baseline instead of being expected to be zero, so objects the host
  // already holds after its own setup do not matter.
  void SetUp() override {
    HostTest::SetUp();
    buffersAtStart_ = zor::LiveBufferCount();
    objectsAtStart_ = zor::LiveObjectCount();
  }
  // Compares before the base teardown runs, while the host is still in the state the test left it
  // in.
  void TearDown() override {
    EXPECT_EQ(zor::LiveBufferCount(), buffersAtStart_) << "a buffer was left behind";
    EXPECT_EQ(zor::LiveObjectCount(), objectsAtStart_) << "a host object was left behind";
    HostTest::TearDown();
  }
  // Reads the last report without clearing it. The ASSERT leaves only this helper when there is no
  // report, which keeps the lines below from dereferencing an empty optional; the calling test
  // goes on.
  static void ExpectReport(ZorInt64 code, const char* category, const char* message) {
    const auto report = zor::LastError();
    ASSERT_TRUE(report.has_value()) << "no report";
    EXPECT_EQ(report->code, code);
    EXPECT_EQ(zor::ToUtf8(report->category), category);
    EXPECT_EQ(zor::ToUtf8(report->message), message);
  }
  long buffersAtStart_ = 0;
  long objectsAtStart_ = 0;
};

TEST_F(AllocationTest, EachAllocationTypeBuildsItsObjectUnderItsHostType) {
  struct Case {
    const char* name;
    bool result;  // ZkelAllocResult, else ZkelAlloc
    ZorInt64 type;
    ZorInt64 flag;
    ZorInt64 hostType;
  };
  // Type 4096 through ZkelAlloc and the three types given to ZkelAllocResult all end under the
  // same host type, so the requested type does not show in a result's registration.
  const Case cases[] = {
      {"geometric", false, Z_GEOMETRIC, Z_DEFAULT, 0x24000001},
      {"controlled", false, Z_GEOMETRIC_CONTROLLED, Z_DEFAULT, 0x24000008},
      {"result through ZkelAlloc", false, 4096, Z_DEFAULT, 0x24000004},
      {"result type default", true, Z_DEFAULT, 0, 0x24000004},
      {"result type 330", true, 330, 0, 0x24000004},
      {"result type controlled", true, Z_GEOMETRIC_CONTROLLED, 0, 0x24000004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnBothPaths([&](Path) {
      zor::ClearLastError();
      // Starts at a value no check here accepts, so a call that leaves it unwritten fails the
      // comparison with id.
      ZorId out = -1;
      const ZorId id = c.result ? ZkelAllocResult(kSystem, c.type, &out) : ZkelAlloc(kSystem, c.type, c.flag, &out);
      ASSERT_NE(id, 0);
      EXPECT_EQ(out, id);
      EXPECT_FALSE(zor::LastError().has_value());
      EXPECT_EQ(zor::InquireObjectType(id), c.hostType);
      EXPECT_EQ(zor::InquireObjectSystem(id), kSystem);
      void* object = zor::InquireObjectPointer(id);
      ASSERT_NE(object, nullptr);
      // The host hands back an untyped pointer, so the expected host type, already checked above,
      // decides which class it may be cast to.
      if (c.hostType == 0x24000004) {
        EXPECT_EQ(static_cast<CGeoResult*>(object)->GetOwnerSystem(), kSystem);
      } else {
        auto* context = static_cast<CGeoContext*>(object);
        const CGeoSearchSettings& settings = context->GetSettings();
        // A controlled context starts in search mode 2 with the angle ranges and the source flag
        // off; a geometric one starts in mode 1 with them on. The scale ranges start off in both.
        const bool controlled = c.hostType == 0x24000008;
        EXPECT_EQ(settings.GetSearchMode(), controlled ? 2 : 1);
        EXPECT_EQ(settings.GetAngleRange(), !controlled);
        EXPECT_EQ(settings.GetWorkingAngleRange(), !controlled);
        EXPECT_FALSE(settings.GetScaleRange());
        EXPECT_FALSE(settings.GetWorkingScaleRange());
        EXPECT_EQ(settings.GetSourceFlag(), !controlled);
      }
      ZkelFree(id);
      EXPECT_EQ(zor::InquireObjectType(id), 0);
    });
  }
}

// The output pointer is optional: with null, the return value is the one way the caller learns the
// identifier, and it must still be a usable one to free.
TEST_F(AllocationTest, ANullIdentifierPointerStillAnswersTheIdentifier) {
  OnBothPaths([&](Path) {
    const ZorId context = ZkelAlloc(kSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
    const ZorId result = ZkelAllocResult(kSystem, Z_DEFAULT, nullptr);
    EXPECT_NE(context, 0);
    EXPECT_NE(result, 0);
    ZkelFree(context);
    ZkelFree(result);
  });
}

// Each check of the twins on the recorded path with checking on: the exact report, identifier 0
// returned and stored, and nothing registered.
TEST_F(AllocationTest, TheTwinsRefuseBadTypesAndFlagsWithTheirReports) {
  struct Case {
    const char* name;
    bool result;
    ZorInt64 type;
    ZorInt64 flag;
    const char* message;
  };
  // The allowed flags depend on the type, and the two functions accept different types. 4096 is
  // valid for ZkelAlloc yet refused by ZkelAllocResult, whose bad types are reported as a bad
  // control flag.
  const Case cases[] = {
      {"result with flag 7", false, 4096, 7, "Invalid control flag."},
      {"geometric with flag 0x20000", false, Z_GEOMETRIC, 0x20000, "Invalid control flag."},
      {"controlled with flag 0", false, Z_GEOMETRIC_CONTROLLED, 0, "Invalid control flag."},
      {"type 5", false, 5, Z_DEFAULT, "Invalid object type."},
      {"result type 4096", true, 4096, 0, "Invalid control flag."},
      {"result type 7", true, 7, 0, "Invalid control flag."},
  };
  zkeltest::ScopedPath path(Path::RecordedChecked);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zor::ClearLastError();
    const long objects = zor::LiveObjectCount();
    ZorId out = -1;
    const ZorId id = c.result ? ZkelAllocResult(kSystem, c.type, &out) : ZkelAlloc(kSystem, c.type, c.flag, &out);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(out, 0);
    ExpectReport(30002, "Invalid parameter.", c.message);
    // One refused call must leave one report, so a second one raised further down for the same
    // call would fail here.
    EXPECT_EQ(zor::ErrorCount(), 1);
    EXPECT_EQ(zor::LiveObjectCount(), objects);
  }
}

TEST_F(AllocationTest, AnUnknownTypeIsRefusedByTheWorkerOnTheDirectPath) {
  OnBothPaths([&](Path) {
    zor::ClearLastError();
    ZorId out = -1;
    EXPECT_EQ(ZkelAlloc(kSystem, 5, Z_DEFAULT, &out), 0);
    EXPECT_EQ(out, 0);
    ExpectReport(30002, "Invalid parameter.", "Invalid object type.");
  });
  // Without checking the worker reports it on the recorded path too.
  zkeltest::ScopedPath path(Path::RecordedChecked);
  // Set after the path is chosen, because RecordedChecked stands for checking switched on. With
  // the twin's check out of the way, the same report has to come from the worker.
  zor::SetParameterChecking(false);
  zor::ClearLastError();
  EXPECT_EQ(ZkelAlloc(kSystem, 5, Z_DEFAULT, nullptr), 0);
  ExpectReport(30002, "Invalid parameter.", "Invalid object type.");
}

TEST_F(AllocationTest, AnUnsupportedSystemIsRefusedWithCheckingOffToo) {
  zor::testing::ForceApplicationAnswer(15006, 4);
  for (bool checking : {true, false}) {
    SCOPED_TRACE(checking ? "checking on" : "checking off");
    zkeltest::ScopedPath path(Path::RecordedChecked);
    // Follows the ScopedPath for the same reason as above: the path brings its own checking state,
    // and this line then sets the one under test.
    zor::SetParameterChecking(checking);
    zor::testing::ForceSystemAnswer(zor::kSystemType, 1001);
    for (bool result : {false, true}) {
      zor::ClearLastError();
      const long objects = zor::LiveObjectCount();
      ZorId out = -1;
      const ZorId id = result ? ZkelAllocResult(kSystem, Z_DEFAULT, &out) : ZkelAlloc(kSystem, Z_GEOMETRIC, Z_DEFAULT, &out);
      EXPECT_EQ(id, 0);
      EXPECT_EQ(out, 0);
      ExpectReport(30002, "Invalid parameter.", "Operation is not supported on the requested system.");
      EXPECT_EQ(zor::LiveObjectCount(), objects);
    }
    // Changes only the forced system type from 1001 to 1000 and allocates again, which shows that
    // the refusals above came from the type and not from the rest of the setup.
    zor::testing::ForceSystemAnswer(zor::kSystemType, 1000);
    zor::ClearLastError();
    const ZorId id = ZkelAlloc(kSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
    EXPECT_NE(id, 0) << "a system of type 1000 passes";
    EXPECT_FALSE(zor::LastError().has_value());
    ZkelFree(id);
  }
}

TEST_F(AllocationTest, ARefusedRegistrationDeletesTheObjectAndReports) {
  for (ZorInt64 type : {ZorInt64{Z_GEOMETRIC}, ZorInt64{Z_GEOMETRIC_CONTROLLED}, ZorInt64{4096}}) {
    SCOPED_TRACE(type);
    OnBothPaths([&](Path) {
      zor::ClearLastError();
      const long buffers = zor::LiveBufferCount();
      const long objects = zor::LiveObjectCount();
      // Armed inside the lambda, since it covers just the next registration and the body runs once
      // per path.
      zor::testing::RefuseNextRegistration();
      ZorId out = -1;
      EXPECT_EQ(ZkelAlloc(kSystem, type, Z_DEFAULT, &out), 0);
      EXPECT_EQ(out, 0);
      ExpectReport(30001, "Not enough memory.", "Cannot allocate this geometric object.");
      // The object was already built when the host refused it, so unchanged counts show that its
      // host resources went with it.
      EXPECT_EQ(zor::LiveBufferCount(), buffers);
      EXPECT_EQ(zor::LiveObjectCount(), objects);
    });
  }
}

TEST_F(AllocationTest, SimpleShapeContextsAndTheirResultsAllocate) {
  OnBothPaths([&](Path) {
    // Pairs of type and control flag. For a context the type itself names the shape; for a result
    // the type stays 4096 and the flag carries the shape.
    const std::pair<ZorInt64, ZorInt64> allocations[] = {
        {0x10000, Z_DEFAULT}, {0x20000, Z_DEFAULT}, {4096, 0x10000}, {4096, 0x20000}};
    for (const auto& [type, controlFlag] : allocations) {
      SCOPED_TRACE(type);
      SCOPED_TRACE(controlFlag);
      zor::ClearLastError();
      const long objects = zor::LiveObjectCount();
      ZorId out = -1;
      const ZorId id = ZkelAlloc(kSystem, type, controlFlag, &out);
      EXPECT_NE(id, 0);
      EXPECT_EQ(out, id);
      EXPECT_FALSE(zor::LastError());
      // Both 4096 rows expect 0x24000010, so the shape flag does not change a result's host type,
      // while the two contexts get a type each: 0x10000 gives 0x24000020 and 0x20000 gives
      // 0x24000040.
      EXPECT_EQ(zor::InquireObjectType(id), type == 4096 ? 0x24000010 : type == 0x10000 ? 0x24000020 : 0x24000040);
      ZkelFree(id);
      EXPECT_EQ(zor::LiveObjectCount(), objects);
    }
    ZorId out = -1;
    // ZkelAllocResult has no flag argument, so here the shape value is passed as the type.
    const ZorId id = ZkelAllocResult(kSystem, 0x20000, &out);
    EXPECT_NE(id, 0);
    EXPECT_EQ(out, id);
    ZkelFree(id);
  });
}

TEST_F(AllocationTest, FreeingAContextDeletesItsModelsAndSearchDataAndLeavesNoHostObject) {
  OnBothPaths([&](Path) {
    const long buffers = zor::LiveBufferCount();
    const long objects = zor::LiveObjectCount();
    const ZorId id = ZkelAlloc(kSystem, Z_GEOMETRIC_CONTROLLED, Z_DEFAULT, nullptr);
    ASSERT_NE(id, 0);
    auto* context = static_cast<CGeoContext*>(zor::InquireObjectPointer(id));
    // The doubles keep a pointer to this tally and write to it from their destructors, so it has
    // to outlive the context, which ZkelFree deletes below.
    CDeletions deletions;
    context->AppendModel(new CTestModel(40.0, 40.0, &deletions));
    context->AppendModel(new CTestModel(60.0, 30.0, &deletions));
    context->SetModelPrepData(std::make_unique<zkeltest::CCountedPrepData>(&deletions));
    context->SetLevelSearch(std::make_unique<zkeltest::CCountedLevelSearch>(&deletions));
    // These tables start with a stage list and a key position. Their destructor counts them as
    // cleared only if both are empty by then, so the later check of 1 proves that the context
    // empties them before deleting them.
    context->SetPreprocessTables(std::make_unique<zkeltest::CCountedTables>(&deletions));
    context->GetFirstLevelEdgeSets().InsertAfterCursor();
    const ZorId image = zor::AllocateBuffer(kSystem, 8, 8, zor::kTypeUnsigned8, zor::kAttributeImage);
    context->GetSettings().SetCalibrationCarrier(image);  // an uncalibrated image: no carrier
    // Reset after the setup, so the count below covers ZkelFree alone.
    zor::testing::ResetCallCounts();
    ZkelFree(id);
    EXPECT_EQ(zor::testing::CallCount(175), 1u);
    EXPECT_EQ(deletions.models, 2);
    EXPECT_EQ(deletions.prepData, 1);
    EXPECT_EQ(deletions.levelSearch, 1);
    EXPECT_EQ(deletions.tables, 1);
    EXPECT_EQ(deletions.tablesClearedBeforeDeletion, 1);
    // The context was only lent this image, so the test still has to free it after the context is
    // gone; the buffer count is compared after that.
    zor::FreeBuffer(image);
    EXPECT_EQ(zor::LiveBufferCount(), buffers);
    EXPECT_EQ(zor::LiveObjectCount(), objects);
  });
}

TEST_F(AllocationTest, FreeingAnImageBufferReleasesItThroughTheHostOnce) {
  OnBothPaths([&](Path) {
    const long buffers = zor::LiveBufferCount();
    const ZorId image = zor::AllocateBuffer(kSystem, 16, 16, zor::kTypeUnsigned8, zor::kAttributeImage);
    ASSERT_NE(image, 0);
    zor::testing::ResetCallCounts();
    zor::ClearLastError();
    ZkelFree(image);
    EXPECT_EQ(zor::testing::CallCount(175), 1u);
    EXPECT_FALSE(zor::LastError().has_value());
    // The identifier must be gone as well as the buffer, so both the object type and the live
    // count are checked.
    EXPECT_EQ(zor::InquireObjectType(image), 0);
    EXPECT_EQ(zor::LiveBufferCount(), buffers) << "the host freed the buffer with its identifier";
  });
}

// A simple-shape object stand-in that counts its destruction.
class CCountedShapeObject : public CShapeObjectBase {
 public:
  // The counter belongs to the caller and must outlive the object. The host type is passed in so
  // that one class can stand for the three simple-shape types.
  CCountedShapeObject(int* deletions, std::int64_t hostType)
      : CShapeObjectBase(zor::kDefaultSystem), m_deletions(deletions), m_hostType(hostType) {}
  ~CCountedShapeObject() override { ++*m_deletions; }
  std::int64_t Control(std::int64_t, std::int64_t, double, std::int32_t) override { return 0; }
  std::int64_t Inquire(std::int64_t, std::int64_t, CTypedValueCursor*) override { return 0; }
  std::int64_t GetHostObjectType() override { return m_hostType; }
  void GetResultValues(std::int64_t, std::int64_t, CTypedValueCursor*) override {}
  void CheckSaveVersion(double) override {}

 private:
  int* m_deletions;
  std::int64_t m_hostType;
};

TEST_F(AllocationTest, FreeingASimpleShapeObjectDeletesItOnce) {
  for (std::int64_t hostType : {0x24000010, 0x24000020, 0x24000040}) {
    SCOPED_TRACE(hostType);
    OnBothPaths([&](Path) {
      int deletions = 0;
      auto* object = new CCountedShapeObject(&deletions, hostType);
      // The cast to the base comes before the one to void*, because an untyped pointer must be
      // turned back into the same type it was made from. Registering the derived pointer directly
      // could give a wrong address if the base did not lie at its start.
      const ZorId id = zor::RegisterObject(kSystem, 0, hostType, static_cast<void*>(static_cast<CShapeObjectBase*>(object)));
      ASSERT_NE(id, 0);
      zor::ClearLastError();
      ZkelFree(id);
      EXPECT_EQ(deletions, 1);
      EXPECT_FALSE(zor::LastError().has_value());
      EXPECT_EQ(zor::InquireObjectType(id), 0);
      ZkelFree(id);  // an identifier already released: nothing more happens
      EXPECT_EQ(deletions, 1);
    });
  }
}

}  // namespace
