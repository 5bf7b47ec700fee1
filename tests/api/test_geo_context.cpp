// The geometric search context: modification stamps from the object serial, a new context, the
// common inquiries, model removal, the search data it drops and deletes, the working level of
// the controlled mode, the model types it holds and the busy guard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/geo_context.h"
#include "engine/geo_result.h"
#include "settings/warnings.h"
#include "foundation/exceptions.h"
#include "geo_context_doubles.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/objects.h"
#include "zor/testing.h"

namespace {

using zkeltest::CDeletions;
using zkeltest::CTestModel;

// Owner of every context in these tests. Inquiry 1101 is expected to answer this same id converted
// to double, and the calibrations of the destruction test are allocated on it as well.
constexpr zor::ZorId kSystem = zor::kDefaultSystem;

// At the end of a test this fixture checks that no buffer and no host object is left, so whatever
// a test hands to a context has to be gone once that context is destroyed. The CDeletions counters
// complement that check: they show that an object was deleted once, and at which step.
class GeoContextTest : public zkeltest::LeakCheckedHostTest {};

// The serial starts when the module is loaded, so the first context is seen in a fresh process.
TEST(GeoContextDeathTest, StampsStartAtTheObjectSerialAndStepBy0x10000) {
  // The threadsafe style runs the test binary again for the child process, so contexts made by
  // other tests in this process have not advanced the serial the child sees.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code, because a failed expectation inside it would not
  // reach the parent. The two removals add to the first context's own stamp and must not advance
  // the serial, so the second context still starts at 0x20000. Destroying the first context gives
  // nothing back either: the third starts at 0x30000, not at a reused 0x10000.
  EXPECT_EXIT(
      {
        auto first = std::make_unique<CGeoContext>(kSystem);
        const std::uint64_t firstStart = first->GetModificationStamp();
        first->RemoveAllModels();
        first->RemoveAllModels();
        CGeoContext second(kSystem);
        first.reset();
        CGeoContext third(kSystem);
        const bool good = firstStart == 0x10000 && second.GetModificationStamp() == 0x20000 &&
                          third.GetModificationStamp() == 0x30000;
        std::exit(good ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Uses the plain host fixture, not the leak-checked one of the other tests.
class GeoContextThreadTest : public zkeltest::HostTest {};

// If two constructors could read the same serial before either advanced it, both contexts would
// get one stamp and the set below would hold fewer than 2000 entries.
TEST_F(GeoContextThreadTest, ContextsMadeOnTwoThreadsNeverShareAStamp) {
  constexpr int kPerThread = 1000;
  // One vector for each thread, so the appends need no lock; the vectors are read only after both
  // joins.
  std::vector<std::uint64_t> stamps[2];
  const auto make = [](std::vector<std::uint64_t>* out) {
    // The temporary context dies at the end of the statement, so each thread has at most one
    // context alive at a time and only the stamps are kept.
    for (int i = 0; i < kPerThread; ++i) out->push_back(CGeoContext(kSystem).GetModificationStamp());
  };
  std::thread a(make, &stamps[0]);
  std::thread b(make, &stamps[1]);
  a.join();
  b.join();
  std::set<std::uint64_t> distinct(stamps[0].begin(), stamps[0].end());
  distinct.insert(stamps[1].begin(), stamps[1].end());
  EXPECT_EQ(distinct.size(), 2u * kPerThread);
  // A context without changes has the low 16 bits of its stamp clear, because changes are counted
  // there in steps of one. 0x30000 passes, while 0x30001 would mean that a change was already
  // counted.
  for (std::uint64_t stamp : distinct) EXPECT_EQ(stamp % 0x10000, 0u) << stamp;
}

TEST_F(GeoContextTest, ANewContextIsEmptyAndAnswersTheCommonInquiries) {
  CGeoContext context(kSystem);
  EXPECT_EQ(context.GetModelCount(), 0);
  // Asking an empty context for a model answers null; it does not throw.
  EXPECT_EQ(context.GetModel(0), nullptr);
  EXPECT_EQ(context.GetStatus(), 0);
  EXPECT_FALSE(context.IsPreprocessed());
  EXPECT_FALSE(context.IsFindBusy());
  EXPECT_FALSE(context.IsPreprocessBusy());
  EXPECT_EQ(context.GetOwnerSystem(), kSystem);
  EXPECT_TRUE(context.GetExplicitSettings().IsEmpty());
  EXPECT_EQ(context.GetModelPrepData(), nullptr);
  EXPECT_EQ(context.GetLevelSearch(), nullptr);
  EXPECT_EQ(context.GetPreprocessTables(), nullptr);
  EXPECT_EQ(context.GetFindEngine(), nullptr);
  EXPECT_EQ(context.GetRestoredCalibrations().GetCount(), 0);
  // This is an ASSERT because the loop below indexes the array up to kWarningNameCount.
  ASSERT_EQ(context.GetWarningNames().GetSize(), kWarningNameCount);
  for (std::int64_t code = 0; code < kWarningNameCount; ++code) {
    EXPECT_EQ(std::u16string(context.GetWarningNames()[code].GetText()), WarningName(code)) << code;
  }

  // The context takes ownership of the model. The append comes before the table of cases, so the
  // stamp expected for 5010 is the one after any change the append may count.
  context.AppendModel(new CTestModel());
  context.SetPreprocessed(true);
  struct Case {
    std::int64_t type;
    double expected;
  };
  const Case cases[] = {{14, 1.0},
                        {302, 1.0},
                        {1101, static_cast<double>(kSystem)},
                        {5010, static_cast<double>(context.GetModificationStamp())}};
  for (const Case& c : cases) {
    // -1.0 marks the variable as not written. It is set again after the inquiry, so the check at
    // the end of the loop covers the control call and the three other modes together.
    double value = -1.0;
    EXPECT_EQ(context.InquireCommon(c.type, &value, CObjectRoot::kModeInquire), CObjectRoot::kDone) << c.type;
    EXPECT_EQ(value, c.expected) << c.type;
    value = -1.0;
    // These types can be read but not set: a control call is answered with kReadOnly and leaves
    // the value alone.
    EXPECT_EQ(context.InquireCommon(c.type, &value, CObjectRoot::kModeControl), CObjectRoot::kReadOnly) << c.type;
    for (std::int32_t mode : {CObjectRoot::kModeInquireDefault, CObjectRoot::kModeSupportedQuery,
                              CObjectRoot::kModeCheck}) {
      EXPECT_EQ(context.InquireCommon(c.type, &value, mode), CObjectRoot::kDone) << c.type << " mode " << mode;
    }
    EXPECT_EQ(value, -1.0) << "only an inquiry writes";
  }
  double value = -1.0;
  // A type outside the common ones is refused even though its neighbour 302 is answered, and the
  // caller's value stays as it was.
  EXPECT_EQ(context.InquireCommon(303, &value, CObjectRoot::kModeInquire), CObjectRoot::kNotSupported);
  EXPECT_EQ(value, -1.0);
}

TEST_F(GeoContextTest, RemovingAModelDeletesItOnceAndResetsThePreprocessing) {
  CDeletions deletions;
  CGeoContext context(kSystem);
  CGeoModel* models[3];
  for (int i = 0; i < 3; ++i) {
    models[i] = new CTestModel(10.0 + i, 10.0, &deletions);
    context.AppendModel(models[i]);
  }
  // The array has to exist before the first removal. A removal that left it stale would make
  // GetModel(0) below answer the deleted models[0] instead of models[1].
  ASSERT_EQ(context.GetModel(2), models[2]) << "builds the index array";
  context.SetPreprocessed(true);
  const std::uint64_t stamp = context.GetModificationStamp();

  // Removing the first model moves the others down by one index while their addresses stay the
  // same. It counts one change and clears the preprocessed flag.
  context.RemoveModel(0);
  EXPECT_EQ(deletions.models, 1);
  ASSERT_EQ(context.GetModelCount(), 2);
  EXPECT_EQ(context.GetModel(0), models[1]);
  EXPECT_EQ(context.GetModel(1), models[2]);
  EXPECT_EQ(context.GetModificationStamp(), stamp + 1);
  EXPECT_FALSE(context.IsPreprocessed());

  // An index that names no model changes nothing.
  context.SetPreprocessed(true);
  // Two models are left, so 0 and 1 are the valid indexes and 2 is the first one past the end.
  // kAllModels is not a wildcard for RemoveModel; emptying the context takes RemoveAllModels.
  for (std::int64_t index : {std::int64_t{2}, std::int64_t{3}, std::int64_t{-1}, kAllModels}) {
    context.RemoveModel(index);
    EXPECT_EQ(context.GetModelCount(), 2) << index;
    EXPECT_EQ(context.GetModificationStamp(), stamp + 1) << index;
    EXPECT_TRUE(context.IsPreprocessed()) << index;
  }
  EXPECT_EQ(deletions.models, 1);

  context.RemoveModel(1);
  EXPECT_EQ(deletions.models, 2);
  ASSERT_EQ(context.GetModelCount(), 1);
  EXPECT_EQ(context.GetModel(0), models[1]);

  context.RemoveAllModels();
  EXPECT_EQ(deletions.models, 3);
  EXPECT_EQ(context.GetModelCount(), 0);
  // Two effective removals and one RemoveAllModels make 3. The four calls with an index that names
  // no model added nothing.
  EXPECT_EQ(context.GetModificationStamp(), stamp + 3);
}

// This differs from RemoveModel with an unknown index: RemoveAllModels counts a change and drops
// the preprocessing even when there was nothing to remove.
TEST_F(GeoContextTest, RemovingAllModelsOfAnEmptyContextOnlyCountsAChange) {
  CGeoContext context(kSystem);
  context.SetPreprocessed(true);
  const std::uint64_t stamp = context.GetModificationStamp();
  context.RemoveAllModels();
  EXPECT_EQ(context.GetModificationStamp(), stamp + 1);
  EXPECT_FALSE(context.IsPreprocessed());
  EXPECT_EQ(context.GetModelCount(), 0);
  EXPECT_EQ(context.GetStatus(), 0);
}

// Gives the context one edge set per model on both levels (each sharing the chain list), search
// records, and every kind of search data.
void FillSearchData(CGeoContext& context, CDeletions* deletions, CSharedChainList& chains, int models) {
  // Each pass stores two more references to the shared chain list, one on each level. With two
  // models that makes four, plus the caller's own: 5.
  for (int i = 0; i < models; ++i) {
    context.GetFirstLevelEdgeSets().InsertAfterCursor()->payload.chainList = chains;
    context.GetLastLevelEdgeSets().InsertAfterCursor()->payload.chainList = chains;
    context.GetModelSearchRecords().InsertAfterCursor();
  }
  // The four objects pass to the context through unique_ptr. Each reports its deletion to the
  // counters, so the caller's CDeletions must outlive the context.
  context.SetModelPrepData(std::make_unique<zkeltest::CCountedPrepData>(deletions));
  context.SetLevelSearch(std::make_unique<zkeltest::CCountedLevelSearch>(deletions));
  context.SetPreprocessTables(std::make_unique<zkeltest::CCountedTables>(deletions));
  context.SetFindEngine(std::make_unique<zkeltest::CCountedFindJob>(deletions));
}

TEST_F(GeoContextTest, ResettingThePreprocessingDropsTheSearchDataButKeepsTablesAndEngine) {
  CDeletions deletions;
  CSharedChainList chains(new CChainList());
  CGeoContext context(kSystem);
  context.AppendModel(new CTestModel(20.0, 20.0, &deletions));
  context.AppendModel(new CTestModel(30.0, 30.0, &deletions));
  FillSearchData(context, &deletions, chains, 2);
  EXPECT_EQ(chains.GetCount(), 5u);
  // Access by index and the list must agree on the order: index 1 of two sets is the last node's
  // payload, the same object and not a copy.
  EXPECT_EQ(&context.LastLevelEdgeSet(1), &context.GetLastLevelEdgeSets().GetLast()->payload);
  context.SetPreprocessed(true);
  // Any value other than 0 does here; it gives the reset a status to clear.
  context.SetStatus(3);
  const std::uint64_t stamp = context.GetModificationStamp();

  context.ResetPreprocessing();
  EXPECT_FALSE(context.IsPreprocessed());
  EXPECT_EQ(context.GetStatus(), 0);
  EXPECT_EQ(deletions.prepData, 1);
  EXPECT_EQ(deletions.levelSearch, 1);
  EXPECT_EQ(context.GetModelPrepData(), nullptr);
  EXPECT_EQ(context.GetLevelSearch(), nullptr);
  EXPECT_TRUE(context.GetFirstLevelEdgeSets().IsEmpty());
  EXPECT_TRUE(context.GetLastLevelEdgeSets().IsEmpty());
  EXPECT_TRUE(context.GetModelSearchRecords().IsEmpty());
  EXPECT_EQ(chains.GetCount(), 1u) << "the edge sets released their chains";
  EXPECT_NE(context.GetPreprocessTables(), nullptr);
  EXPECT_NE(context.GetFindEngine(), nullptr);
  // The sum is 0 only if none of the three was deleted, so the tables, the engine and the models
  // all outlive a reset.
  EXPECT_EQ(deletions.tables + deletions.findJobs + deletions.models, 0);
  EXPECT_EQ(context.GetModificationStamp(), stamp) << "a reset alone counts no change";

  // A new engine replaces the old one.
  context.SetFindEngine(std::make_unique<zkeltest::CCountedParallelEngine>(&deletions));
  // The replaced engine is deleted at once, and exactly once. The new one still belongs to the
  // context, so its own counter stays at 0 until the context goes.
  EXPECT_EQ(deletions.findJobs, 1);
  EXPECT_EQ(deletions.parallelEngines, 0);
}

TEST_F(GeoContextTest, DestroyingAContextDeletesEverythingItOwnsOnce) {
  CDeletions deletions;
  CSharedChainList chains(new CChainList());
  const zor::ZorId calibrations[2] = {zor::AllocateCalibration(kSystem, {}), zor::AllocateCalibration(kSystem, {})};
  ASSERT_NE(calibrations[0], 0);
  ASSERT_NE(calibrations[1], 0);
  {
    // Held in an inner block so that the destructor has run before the counters are read.
    auto context = std::make_unique<CGeoContext>(kSystem);
    auto* model = new CTestModel(20.0, 20.0, &deletions);
    model->AssociateCalibration(calibrations[0]);  // a carrier buffer of its own
    context->AppendModel(model);
    context->AppendModel(new CTestModel(30.0, 30.0, &deletions));
    FillSearchData(*context, &deletions, chains, 2);
    context->GetRestoredCalibrations().Reset(2);
    // The restored list takes over both calibrations and must release them. The first is also
    // associated with a model and the second is also given to the settings below, so a release
    // from both holders would raise the call count above 2.
    for (int i = 0; i < 2; ++i) context->GetRestoredCalibrations()[i].Reset(static_cast<std::uint64_t>(calibrations[i]), 0);
    context->GetSettings().SetCalibrationCarrier(calibrations[1]);
  }
  EXPECT_EQ(deletions.models, 2);
  EXPECT_EQ(deletions.prepData, 1);
  EXPECT_EQ(deletions.levelSearch, 1);
  EXPECT_EQ(deletions.findJobs, 1);
  EXPECT_EQ(deletions.tables, 1);
  // The tables have to be cleared while the object still exists; the double notes at its deletion
  // whether that happened.
  EXPECT_EQ(deletions.tablesClearedBeforeDeletion, 1);
  EXPECT_EQ(chains.GetCount(), 1u);
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zorcal, 103), 2u) << "each calibration released once";
  // The fixture checks that no buffer and no host object is left.
}

// The expected values fit the number of times the smallest extent can be halved while staying at
// 16 or more. 40 gives 20 and then 10, so 1; 600 gives 300, 150, 75, 37.5 and 18.75, so 5; 31
// gives 15.5, so 0. A last level below that number caps it, as 3 does for the 600 x 600 model.
TEST_F(GeoContextTest, TheWorkingLevelFollowsTheSmallestModelExtent) {
  // The setting that leaves the last level to the speed: 0 at speed 2 and 1 at speed 4 in the
  // cases below. zor::kDefault gives the same answer at speed 4.
  constexpr std::int64_t kAuto = 444;
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> extents;
    std::int64_t lastLevel;
    std::int64_t speed;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"100 x 40, last level 5", {{100, 40}}, 5, 2, 1},
      {"100 x 40, automatic, speed 2", {{100, 40}}, kAuto, 2, 0},
      {"100 x 40, automatic, speed 4", {{100, 40}}, kAuto, 4, 1},
      {"100 x 40, default, speed 4", {{100, 40}}, zor::kDefault, 4, 1},
      {"600 x 600, last level 7", {{600, 600}}, 7, 2, 5},
      {"600 x 600, last level 3", {{600, 600}}, 3, 2, 3},
      {"the smallest of two models", {{600, 600}, {100, 40}}, 7, 2, 1},
      {"31.9 pixels truncated", {{600, 31.9}}, 7, 2, 0},
      {"no model, automatic", {}, kAuto, 2, 0},
      {"no model, automatic, speed 4", {}, kAuto, 4, 1},
      {"no model, last level 5", {}, 5, 2, 5},
  };
  for (const Case& c : cases) {
    // A new context for each case, since the models of an earlier one would take part in the
    // smallest extent. Without models no extent limits the level, and a last level of 5 comes back
    // unchanged.
    CGeoContext context(kSystem);
    for (const auto& [w, h] : c.extents) context.AppendModel(new CTestModel(w, h));
    context.GetSettings().SetLastLevel(c.lastLevel);
    context.GetSettings().SetSpeed(c.speed);
    EXPECT_EQ(context.ComputeWorkingLevel(), c.expected) << c.name;
  }
}

TEST_F(GeoContextTest, AResetInTheControlledModeStoresTheWorkingLevel) {
  CGeoContext context(kSystem);
  context.AppendModel(new CTestModel(600.0, 600.0));
  // 7 is above what a 600 pixel model allows, so the stored 5 below shows that the computed level
  // is kept and not the setting.
  context.GetSettings().SetLastLevel(7);
  context.ResetPreprocessing();
  EXPECT_EQ(context.GetSettings().GetWorkingLastLevel(), -1) << "search mode 1 leaves the levels";
  EXPECT_EQ(context.GetSettings().GetWorkingLevel(), -1);

  context.GetSettings().SetSearchMode(kSearchModeControlled);
  context.ResetPreprocessing();
  EXPECT_EQ(context.GetSettings().GetWorkingLastLevel(), 5);
  EXPECT_EQ(context.GetSettings().GetWorkingLevel(), 5);
  // The scale is 2 to the power of minus the level: 2^-5 = 1/32. A double holds that exactly,
  // which is why plain equality works.
  EXPECT_EQ(context.GetSettings().GetWorkingScale(), 1.0 / 32.0);

  context.GetSettings().SetSearchMode(kSearchModeControlledAngle);
  // With last level 2 a new computation would store 2. The 5 that remains shows that a reset in
  // this mode leaves the level of the earlier one.
  context.GetSettings().SetLastLevel(2);
  context.ResetPreprocessing();
  EXPECT_EQ(context.GetSettings().GetWorkingLastLevel(), 5) << "only search mode 2";
}

TEST_F(GeoContextTest, TheModelTypesFollowTheSearchMode) {
  struct Case {
    std::int64_t mode;
    std::int64_t type;
    bool expected;
  };
  // One type can get different answers in different modes: 0x40000 is held in mode 1 but not in 2
  // or 3, and 4 is held in mode 1 but not in 4 or 0. The high bits alone do not decide, since mode
  // 1 holds 0x24000004 and refuses 0x24000001.
  const Case cases[] = {
      {1, 4, true},           {1, 512, true},         {1, 0x10000, true},  {1, 0x20000, true},
      {1, 0x24000004, true},  {1, 0x28000004, true},  {1, 0x40000, true},  {1, 2, false},
      {1, 1024, false},       {1, 0x24000001, false}, {2, 8, true},        {2, 32768, true},
      {2, 0x40000, false},    {3, 8192, true},        {3, 0x40000, false}, {3, 3, false},
      {4, 4, false},          {0, 4, false},
  };
  for (const Case& c : cases) {
    CGeoContext context(kSystem);
    context.GetSettings().SetSearchMode(c.mode);
    // The answer depends on the settings and the type; the context needs no model for it.
    EXPECT_EQ(context.SupportsModelType(c.type), c.expected) << "mode " << c.mode << " type " << c.type;
  }
}

TEST_F(GeoContextTest, ABusyGuardClearsItsFlagOnEveryWayOut) {
  CGeoContext context(kSystem);
  {
    // The guard needs a name: an unnamed temporary would be destroyed at the end of this statement
    // and clear the flag before the operation starts.
    const CBusyFlagGuard busy = context.MarkFindBusy();
    EXPECT_TRUE(context.IsFindBusy());
    EXPECT_FALSE(context.IsPreprocessBusy());
  }
  EXPECT_FALSE(context.IsFindBusy());
  try {
    const CBusyFlagGuard busy = context.MarkPreprocessBusy();
    EXPECT_TRUE(context.IsPreprocessBusy());
    // Unwinding destroys the guard before the handler is entered, so the flag is down without any
    // clean-up in the catch block.
    throw std::runtime_error("the operation failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(context.IsPreprocessBusy());
}

TEST_F(GeoContextTest, FindWithoutSearchDataAndMergeOfModelsWithoutEdges) {
  CGeoContext context(kSystem);
  {
    CGeoResult result(kSystem);
    EXPECT_FALSE(context.Find(0, &result, kTargetKindImage)) << "nothing preprocessed: nothing searched";
  }
  context.AppendModel(new CTestModel());
  context.AppendModel(new CTestModel());
  // A refused merge must leave the list alone: both models are still there afterwards.
  EXPECT_FALSE(context.MergeModels(0, 1)) << "models without edges are not valid";
  EXPECT_EQ(context.GetModelCount(), 2);
}

}  // namespace
