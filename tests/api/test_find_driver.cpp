// The find driver of the geometric context: the target measured, the search region and the search
// buffer, the target preparation and its deadline, the engine's records converted with its region
// origin, and the target edges kept in the result or reused by the next find.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/geo_context.h"
#include "api/geo_context_doubles.h"
#include "engine/geo_result.h"
#include "matching/model_edge_sets.h"
#include "find/find_engine.h"
#include "foundation/exceptions.h"
#include "numerics/occurrence_record.h"
#include "support/edge_results.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/edges.h"
#include "zor/testing.h"

namespace {

using zkeltest::CTestModel;

// An engine that notes what it was given and answers given records.
class CRecordingEngine : public CFindEngine {
 public:
  bool Initialise() override { return true; }
  // Each call is counted and its inputs noted before the answer is looked at, so a test can tell
  // an engine that refused from one that was not asked. A refusal returns before `records` or
  // `region` is touched.
  bool Find(zor::ZorId searchBuffer, CTargetEdgeSet* target, CObjArray<COccurrenceRecord>& records,
            double region[4]) override {
    ++calls;
    buffer = searchBuffer;
    bufferSizeX = zor::InquireBuffer(searchBuffer, zor::kBufferSizeX);
    bufferSizeY = zor::InquireBuffer(searchBuffer, zor::kBufferSizeY);
    gotTarget = target != nullptr;
    if (!answer) return false;
    // The list is sized to the translations, replacing whatever size the caller left. With
    // `translations` empty, the engine answers true with no records.
    records.SetSize(static_cast<std::int64_t>(translations.size()));
    for (std::size_t i = 0; i < translations.size(); ++i) {
      COccurrenceRecord& r = records[static_cast<std::int64_t>(i)];
      r.m_modelIndex = 0;
      r.m_forward = CMatrix(CMatrix::IdentityTag{}, 3);
      // The 3 x 3 matrix is stored row by row, so elements 2 and 5 are the x and y translation.
      // The rest stays identity, which makes the expected positions plain sums.
      r.m_forward.Data()[2] = translations[i].first;
      r.m_forward.Data()[5] = translations[i].second;
    }
    // Just the origin corner is written; `region[2]` and `region[3]` keep what the driver passed
    // in.
    region[0] = originX;
    region[1] = originY;
    return true;
  }
  void PrepareTarget(CTargetEdgeSet&) override {}
  void BeginFind() override {}

  bool answer = true;
  std::vector<std::pair<double, double>> translations;
  double originX = 0.0;
  double originY = 0.0;
  int calls = 0;
  zor::ZorId buffer = 0;
  zor::ZorInt64 bufferSizeX = 0;
  zor::ZorInt64 bufferSizeY = 0;
  bool gotTarget = false;
};

// A context whose driver runs in the open, with the first mode's candidate search standing in
// as a double that notes whether the target's edges came from the cache.
class CDriverContext : public CGeoContext {
 public:
  CDriverContext() : CGeoContext(zor::kDefaultSystem) {}
  using CGeoContext::FindAtLevel;

  int firstPasses = 0;
  bool lastAttached = false;
  std::int64_t lastLimit = 0;
  std::int64_t lastChainCount = 0;

 protected:
  // The values of interest are copied out as plain numbers, so a test can read them after the pass
  // without holding on to the target. Answering true with no records lets the driver finish
  // normally. A target without a chain list counts as 0 chains.
  bool SearchFirstPass(CTargetEdgeSet& target, CObjArray<COccurrenceRecord>&) override {
    ++firstPasses;
    lastAttached = target.attached != 0;
    lastLimit = target.sourceSettings[1];
    lastChainCount = target.chainList.Get() != nullptr ? target.chainList->GetCount() : 0;
    return true;
  }
};

class FindDriverTest : public zkeltest::LeakCheckedHostTest {
 protected:
  // A model with search data (a last-level edge set); searched anywhere unless a position and
  // its deltas are given.
  CTestModel& AddModel(CDriverContext& context) {
    // The model is handed over as a raw pointer and no test deletes it. The returned reference is
    // usable for as long as the context keeps the model.
    auto* model = new CTestModel(10.0, 10.0);
    context.AppendModel(model);
    CGeoContext::CEdgeSetList& sets = context.GetLastLevelEdgeSets();
    // The cursor goes to the last set before `AddNew`, so that the new set lands at the end and
    // `GetCount() - 1` below names it.
    sets.SetCursor(sets.GetLast());
    sets.AddNew();
    model->SetSearchData(&context.LastLevelEdgeSet(sets.GetCount() - 1));
    return *model;
  }
  // A mode-2 context at level 0 with one model and the recording engine.
  CRecordingEngine& ControlledContext(CDriverContext& context) {
    context.SetKind(2);
    AddModel(context);
    context.GetSettings().SetWorkingLevel(0);
    context.GetSettings().SetEvaluatorOnly(false);
    auto engine = std::make_unique<CRecordingEngine>();
    // The reference is taken before the move, since `engine` is null afterwards. It stays valid
    // while the context holds this engine.
    CRecordingEngine& held = *engine;
    context.SetFindEngine(std::move(engine));
    return held;
  }
};

// Each refusal is set up alone: the previous obstacle is taken away before the next one is put in,
// so a false answer can be traced to one cause. The call counter of the engine must stay 0 through
// all three.
TEST_F(FindDriverTest, NothingToSearchAnswersFalseWithoutTheEngine) {
  CDriverContext context;
  CRecordingEngine& engine = ControlledContext(context);
  const zor::ZorId target = zkeltest::MakeRectangleImage(100, 100, 30, 30, 40, 40);
  CObjArray<COccurrenceRecord> records;

  context.GetSettings().SetNumberOfOccurrences(0);
  EXPECT_FALSE(context.FindAtLevel(target, records, nullptr, kTargetKindImage));
  // The count goes back to 1 so that the missing search data is the sole reason for the second
  // refusal.
  context.GetSettings().SetNumberOfOccurrences(1);
  context.GetModel(0)->SetSearchData(nullptr);
  EXPECT_FALSE(context.FindAtLevel(target, records, nullptr, kTargetKindImage));
  EXPECT_EQ(engine.calls, 0);

  // A model searched far outside the target: warning 11 on the model, nothing searched.
  context.GetModel(0)->SetSearchData(&context.LastLevelEdgeSet(0));
  // A position of 1000 with deltas of 5 reaches from 995 to 1005, while the target ends at pixel
  // 99.
  context.GetModel(0)->SetSearchPosition(1000.0, 1000.0);
  context.GetModel(0)->SetPositionDeltas(5.0, 5.0, 5.0, 5.0);
  EXPECT_FALSE(context.FindAtLevel(target, records, nullptr, kTargetKindImage));
  EXPECT_EQ(engine.calls, 0);
  ASSERT_EQ(context.GetModel(0)->GetWarnings().GetSize(), 1);
  EXPECT_EQ(context.GetModel(0)->GetWarnings()[0], 11u);
  zor::FreeBuffer(target);
}

// From 97.0 to 99.0 the region spans exactly 2 and is refused; from 96.9 it spans 2.1 and is
// usable. The two cases pin the comparison as strict at level scale 1.
TEST_F(FindDriverTest, TheRegionTestAtTheTargetsInnerEdge) {
  CDriverContext context;
  AddModel(context);
  struct Case {
    double x1;
    bool usable;
  };
  for (const Case c : {Case{97.0, false}, Case{96.9, true}}) {
    // The array is built anew for each case because the call takes it writable.
    double region[4] = {c.x1, 10.0, 99.0, 90.0};
    context.GetModel(0)->SetSearchData(nullptr);  // the region as given
    EXPECT_EQ(context.ComputeSearchRegion(0.0, 0.0, 100.0, 100.0, region, 1.0), c.usable) << c.x1;
  }
}

TEST_F(FindDriverTest, TheWholeImageIsSearchedItselfWithoutOffsets) {
  CDriverContext context;
  CRecordingEngine& engine = ControlledContext(context);
  engine.translations = {{5.0, 6.0}};
  const zor::ZorId target = zkeltest::MakeRectangleImage(100, 100, 30, 30, 40, 40);
  CObjArray<COccurrenceRecord> records;
  // Reports left from the setup are taken and dropped here, so the count of 1 expected below
  // belongs to this find alone.
  zor::testing::TakeCodePathReports();
  ASSERT_TRUE(context.FindAtLevel(target, records, nullptr, kTargetKindImage));
  EXPECT_EQ(engine.buffer, target) << "no child, no copy";
  EXPECT_TRUE(engine.gotTarget) << "mode 2 hands its target edge set";
  EXPECT_EQ(context.GetModel(0)->FindValues().positionBoxOffsetX, 0.0);
  ASSERT_EQ(records.GetSize(), 1);
  EXPECT_EQ(records[0].m_positionX, 5.0);
  EXPECT_EQ(records[0].m_positionY, 6.0);
  EXPECT_EQ(records[0].m_userLabel, 0x20000000);
  EXPECT_EQ(zor::testing::TakeCodePathReports().count, 1);
  // The region's corners are inclusive pixel positions: a target 100 pixels wide gives 0 to 99,
  // not 100.
  const double* region = context.GetSettings().GetSearchRegion();
  EXPECT_EQ(region[0], 0.0);
  EXPECT_EQ(region[2], 99.0);
  zor::FreeBuffer(target);
}

// Three shifts add up in a reported position: the engine's translation, the corner of the searched
// child in the target, and the origin the engine wrote to its region. For the first record, x is 5
// + x1 + 3 and y is 6 + y1 + 4.
TEST_F(FindDriverTest, ASmallerRegionIsAChildAndItsOriginIsAdded) {
  CDriverContext context;
  CRecordingEngine& engine = ControlledContext(context);
  engine.translations = {{5.0, 6.0}, {1.0, 1.0}};
  engine.originX = 3.0;
  engine.originY = 4.0;
  CGeoModel& model = *context.GetModel(0);
  model.SetSearchPosition(50.0, 50.0);
  model.SetPositionDeltas(10.0, 10.0, 10.0, 10.0);
  const zor::ZorId target = zkeltest::MakeRectangleImage(100, 100, 30, 30, 40, 40);
  // Counted after the target is made and before the find, so an equal count afterwards means that
  // the child buffer is gone and the target is still there.
  const long buffersBefore = zor::LiveBufferCount();
  CObjArray<COccurrenceRecord> records;
  ASSERT_TRUE(context.FindAtLevel(target, records, nullptr, kTargetKindImage));

  const double* region = context.GetSettings().GetSearchRegion();
  // The corner is read back from the settings after the find, because the driver works out the
  // region itself. The test thus does not depend on how much margin is put around the position
  // range.
  const double x1 = region[0];
  const double y1 = region[1];
  EXPECT_GT(x1, 0.0);
  EXPECT_NE(engine.buffer, target);
  // Both corners belong to the region, hence the + 1: corners 10 and 19 would make a child 10
  // pixels wide.
  EXPECT_EQ(engine.bufferSizeX, static_cast<zor::ZorInt64>(region[2] - region[0] + 1.0));
  EXPECT_EQ(engine.bufferSizeY, static_cast<zor::ZorInt64>(region[3] - region[1] + 1.0));
  EXPECT_EQ(zor::LiveBufferCount(), buffersBefore) << "the child is freed with the pass";
  ASSERT_EQ(records.GetSize(), 2);
  EXPECT_DOUBLE_EQ(records[0].m_positionX, 5.0 + x1 + 3.0);
  EXPECT_DOUBLE_EQ(records[0].m_positionY, 6.0 + y1 + 4.0);
  EXPECT_DOUBLE_EQ(model.FindValues().positionBoxOffsetX, x1 + 3.0) << "the engine's origin moves the offsets";
  EXPECT_DOUBLE_EQ(model.FindValues().positionOffsetY, y1 + 4.0);
  zor::FreeBuffer(target);
}

TEST_F(FindDriverTest, ARefusedChildEndsThePassOutOfMemoryAndAnUnknownTargetIsNotSearched) {
  CDriverContext context;
  CRecordingEngine& engine = ControlledContext(context);
  // The narrow position range is needed here: a search of the whole image uses the target itself,
  // and there would be no child whose allocation could be refused.
  context.GetModel(0)->SetSearchPosition(50.0, 50.0);
  context.GetModel(0)->SetPositionDeltas(10.0, 10.0, 10.0, 10.0);
  const zor::ZorId target = zkeltest::MakeRectangleImage(100, 100, 30, 30, 40, 40);
  const long buffers = zor::LiveBufferCount();
  CObjArray<COccurrenceRecord> records;
  // Armed only after the target exists, or the target's own allocation would be the one to fail.
  // The call with -1 after the find disarms the hook before anything else allocates.
  zor::testing::FailNextAllocation();
  EXPECT_FALSE(context.FindAtLevel(target, records, nullptr, kTargetKindImage));
  zor::testing::FailAllocationAfter(-1);
  EXPECT_EQ(context.GetStatus(), 1) << "not enough memory";
  EXPECT_EQ(engine.calls, 0);
  EXPECT_EQ(zor::LiveBufferCount(), buffers);

  EXPECT_FALSE(context.FindAtLevel(target + 4096, records, nullptr, kTargetKindImage)) << "measures 0 x 0";
  EXPECT_EQ(engine.calls, 0);
  zor::FreeBuffer(target);
}

TEST_F(FindDriverTest, AFailedEngineLeavesTheRecords) {
  CDriverContext context;
  CRecordingEngine& engine = ControlledContext(context);
  engine.answer = false;
  const zor::ZorId target = zkeltest::MakeRectangleImage(100, 100, 30, 30, 40, 40);
  CObjArray<COccurrenceRecord> records;
  records.SetSize(1);
  // The 42 is a marker. It would be lost if the driver emptied the list or converted its records
  // after the engine answered false.
  records[0].m_positionX = 42.0;
  EXPECT_FALSE(context.FindAtLevel(target, records, nullptr, kTargetKindImage));
  ASSERT_EQ(records.GetSize(), 1);
  EXPECT_EQ(records[0].m_positionX, 42.0);
  zor::FreeBuffer(target);
}

// The contents are put without a source size, so the driver has to take the target's extent from
// the edge points. The engine must still receive the edge result itself, not a buffer derived from
// it.
TEST_F(FindDriverTest, AnEdgeResultWithoutSizeIsMeasuredByItsEdgels) {
  CDriverContext context;
  CRecordingEngine& engine = ControlledContext(context);
  engine.translations = {{5.0, 6.0}};
  const zor::ZorId edges = zor::edge::AllocateResult(zor::kDefaultSystem);
  ASSERT_NE(edges, 0);
  zor::edge::ResultContents contents;
  zor::edge::ChainContents chain;
  // Points are stored as x, y pairs. The eleven of them run from (10.25, 30.5) to (20.25, 40.5).
  for (int i = 0; i <= 10; ++i) {
    chain.points.push_back(10.25 + i);
    chain.points.push_back(30.5 + i);
  }
  contents.chains.push_back(chain);
  ASSERT_TRUE(zor::edge::PutResultContents(edges, contents));

  CObjArray<COccurrenceRecord> records;
  ASSERT_TRUE(context.FindAtLevel(edges, records, nullptr, zor::kTypeEdgeResult));
  EXPECT_EQ(engine.buffer, edges) << "an edge result is searched itself";
  EXPECT_TRUE(context.GetSettings().GetEdgelBoxMeasured());
  const std::int64_t* box = context.GetSettings().GetEdgelBox();
  // The box holds a corner and a size, with 2 pixels of margin on each side. In x the points lie
  // between 10 and 21 in whole pixels, so the corner is 10 - 2 = 8 and the width 21 - 10 + 4 = 15;
  // in y, 30 and 41 give 28 and 15.
  EXPECT_EQ(box[0], 8);
  EXPECT_EQ(box[1], 28);
  EXPECT_EQ(box[2], 21 - 10 + 4);
  EXPECT_EQ(box[3], 41 - 30 + 4);
  EXPECT_EQ(context.GetSettings().GetTargetKind(), zor::kTypeEdgeResult);
  ASSERT_EQ(records.GetSize(), 1);
  EXPECT_EQ(records[0].m_positionX, 5.0) << "no region offset for an edge result";
  EXPECT_EQ(records[0].m_polarity, COccurrenceRecord::kPolarityAnyAlternate) << "no geometry";
  zor::edge::Free(edges);
}

TEST_F(FindDriverTest, TheDeadlineEndsAnEvaluatorOnlyPassAfterTheTargetPreparation) {
  CDriverContext context;
  CRecordingEngine& engine = ControlledContext(context);
  context.GetSettings().SetEvaluatorOnly(true);
  const zor::ZorId target = zkeltest::MakeRectangleImage(100, 100, 30, 30, 40, 40);
  CObjArray<COccurrenceRecord> records;

  // A time-out of 0 has already run out when the driver tests it, so the outcome does not depend
  // on how fast the machine is.
  context.GetSettings().SetTimeout(0.0);
  EXPECT_FALSE(context.FindAtLevel(target, records, nullptr, kTargetKindImage));
  EXPECT_TRUE(context.GetSettings().IsTimedOut());
  EXPECT_EQ(engine.calls, 0) << "an evaluator-only context never asks its engine";

  // Without a time-out the test never fires: the prepared target goes through the evaluation,
  // which finds nothing for a context without candidates.
  context.GetSettings().SetTimeout(-9999.0);
  // The flag carries the outcome out of the handler, which matches an exception thrown by pointer,
  // not one thrown by value. The return value of this find is left unchecked on purpose of the
  // test: what counts is that the evaluation ran and left no records.
  bool raised = false;
  try {
    context.FindAtLevel(target, records, nullptr, kTargetKindImage);
  } catch (const CReportableException*) {
    raised = true;
  }
  EXPECT_FALSE(raised) << "the evaluation runs";
  EXPECT_EQ(records.GetSize(), 0);
  EXPECT_FALSE(context.GetSettings().IsTimedOut());
  zor::FreeBuffer(target);
}

TEST_F(FindDriverTest, TheFirstPassPreparesWithTheFirstLevelSetsExactlyWhenTheLevelsDiffer) {
  CDriverContext context;
  AddModel(context);
  CGeoContext::CEdgeSetList& first = context.GetFirstLevelEdgeSets();
  // As in `AddModel`, the cursor moves to the end before the set is added. The first-level list
  // then has the set with index 0 that is marked below.
  first.SetCursor(first.GetLast());
  first.AddNew();
  // 77 and 55 are markers with no meaning beyond being different. `SearchFirstPass` copies this
  // element from the target it receives, so `lastLimit` tells which list the target was prepared
  // with.
  context.FirstLevelEdgeSet(0).sourceSettings[1] = 77;
  context.LastLevelEdgeSet(0).sourceSettings[1] = 55;
  context.GetSettings().SetEvaluatorOnly(false);
  const zor::ZorId target = zkeltest::MakeRectangleImage(100, 100, 30, 30, 40, 40);
  struct Case {
    std::int64_t first;
    std::int64_t last;
    std::int64_t limit;
  };
  // Levels 1 and 0 differ, so the first-level set's 77 must arrive; with 0 and 0 the last-level
  // set's 55 must.
  for (const Case c : {Case{1, 0, 77}, Case{0, 0, 55}}) {
    context.GetSettings().SetWorkingFirstLevel(c.first);
    context.GetSettings().SetWorkingLastLevel(c.last);
    context.GetSettings().SetWorkingLevel(c.first);
    CObjArray<COccurrenceRecord> records;
    EXPECT_TRUE(context.FindAtLevel(target, records, nullptr, kTargetKindImage));
    EXPECT_EQ(context.lastLimit, c.limit) << c.first << " " << c.last;
  }
  // Both cases must have reached the candidate search; otherwise `lastLimit` could be left from an
  // earlier pass.
  EXPECT_EQ(context.firstPasses, 2);
  zor::FreeBuffer(target);
}

// ---- The target cache of the first search mode --------------------------------------------------

class TargetCacheTest : public FindDriverTest {
 protected:
  void SetUp() override {
    // The base class sets up first, since the model and the target made below need its host. First
    // and last level are both 0, so the passes prepare with the last-level set that `AddModel`
    // adds.
    FindDriverTest::SetUp();
    AddModel(context_);
    CGeoSearchSettings& settings = context_.GetSettings();
    settings.SetWorkingFirstLevel(0);
    settings.SetWorkingLastLevel(0);
    settings.SetWorkingLevel(0);
    settings.SetEvaluatorOnly(false);
    settings.SetTargetCaching(true);
    target_ = zkeltest::MakeRectangleImage(100, 100, 30, 30, 40, 40);
  }
  void TearDown() override {
    zor::FreeBuffer(target_);
    // As a member, the result would otherwise live until the fixture is destroyed, which comes
    // after `TearDown`. It is released here so that its edges are gone before the base class tears
    // down.
    result_.reset();  // with the edges it keeps
    FindDriverTest::TearDown();
  }
  // One pass; answers whether its target edges came from the cache.
  bool Pass(zor::ZorId target, std::int64_t type = kTargetKindImage) {
    // The records are new for each pass, while `context_` and `result_` live on, so edges kept in
    // `result_` by one pass are there for the next.
    CObjArray<COccurrenceRecord> records;
    EXPECT_TRUE(context_.FindAtLevel(target, records, result_.get(), type));
    return context_.lastAttached;
  }

  CDriverContext context_;
  std::unique_ptr<CGeoResult> result_ = std::make_unique<CGeoResult>(zor::kDefaultSystem);
  zor::ZorId target_ = 0;
};

TEST_F(TargetCacheTest, EqualSettingsReuseTheKeptEdges) {
  EXPECT_FALSE(Pass(target_));
  ASSERT_NE(result_->GetTargetParts().chainSource.Get(), nullptr) << "the edges are kept as cache";
  const std::int64_t chains = context_.lastChainCount;
  // Without this check, two empty chain lists would compare equal below and prove nothing about
  // the reuse.
  EXPECT_GT(chains, 0);
  EXPECT_TRUE(Pass(target_));
  EXPECT_EQ(context_.lastChainCount, chains);
  // Reusing edges saves the extraction, not the search: the candidate search runs in both passes.
  EXPECT_EQ(context_.firstPasses, 2);
}

TEST_F(TargetCacheTest, AChangeExtractsAgain) {
  struct Change {
    const char* what;
    void (*apply)(CGeoSearchSettings&, zor::ZorId);
  };
  const Change changes[] = {
      {"smoothness", [](CGeoSearchSettings& s, zor::ZorId) { s.SetSmoothness(70.0); }},
      {"a write to the target",
       [](CGeoSearchSettings&, zor::ZorId t) {
         std::vector<std::uint8_t> pixels(100 * 100, 0);
         // A failed assertion in this lambda leaves the lambda, not the test. The vector must
         // match the size of the target made in `SetUp`, 100 x 100 with one byte a pixel.
         ASSERT_TRUE(zor::GetBuffer(t, pixels.data(), pixels.size()));
         ASSERT_TRUE(zor::PutBuffer(t, pixels.data(), pixels.size()));  // the same samples, a new stamp
       }},
  };
  for (const Change& c : changes) {
    // This pass fills the cache under the current settings, so its answer is not checked: it
    // extracts in the first round and may reuse in the second. The smoothness of 70 stays set for
    // the second round.
    Pass(target_);
    c.apply(context_.GetSettings(), target_);
    EXPECT_FALSE(Pass(target_)) << c.what;
  }
}

TEST_F(TargetCacheTest, KeepingNothingReleasesTheCache) {
  Pass(target_);
  // Makes sure there is something to release; the null checks at the end would otherwise hold from
  // the start.
  ASSERT_NE(result_->GetTargetParts().chainSource.Get(), nullptr);
  context_.GetSettings().SetTargetCaching(false);
  Pass(target_);
  EXPECT_EQ(result_->GetTargetParts().chainSource.Get(), nullptr);
  EXPECT_EQ(result_->GetTargetEdges().Get(), nullptr);
}

TEST_F(TargetCacheTest, AnEdgeResultIsNeverKeptAsCache) {
  const zor::ZorId edges = zor::edge::AllocateResult(zor::kDefaultSystem);
  zor::edge::ResultContents contents;
  // With a source size given, the target need not be measured by its edgels. Caching is on from
  // `SetUp`, so the empty cache at the end comes from the target's kind and not from the setting.
  contents.sourceSizeX = 100;
  contents.sourceSizeY = 100;
  zor::edge::ChainContents chain;
  for (int i = 0; i <= 20; ++i) {
    chain.points.push_back(20.0 + i);
    chain.points.push_back(40.0);
  }
  contents.chains.push_back(chain);
  ASSERT_TRUE(zor::edge::PutResultContents(edges, contents));
  CObjArray<COccurrenceRecord> records;
  context_.FindAtLevel(edges, records, result_.get(), zor::kTypeEdgeResult);
  EXPECT_EQ(result_->GetTargetParts().chainSource.Get(), nullptr);
  zor::edge::Free(edges);
}

}  // namespace
