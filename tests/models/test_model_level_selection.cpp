// The automatic first level of the controlled modes: the size rule, the speed factors, the shape
// sizes, the CAD rule and the image comparison on the shared scene's image model.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "matching/model_edge_sets.h"
#include "models/cad_model.h"
#include "models/feature_stage.h"
#include "models/model_edge_set_builder.h"
#include "models/model_level_selection.h"
#include "models/synthetic_models.h"
#include "support/find_scene.h"
#include "support/host_fixture.h"
#include "zor/objects.h"
#include "zor/testing.h"

namespace {

using zkeltest::FindScene;
using zor::testing::CallCount;
using zor::testing::Library;

TEST(ModelLevelSelectionRulesTest, SizeToLevelAndSpeedFactors) {
  // The limits belong to the upper level: 32.0 already answers 1 and 64.0 answers 2, while 31.9
  // and 63.99 stay below. Larger sizes do not go past 2.
  const struct { double size; std::int64_t level; } sizes[] = {
      {0.0, 0}, {31.9, 0}, {32.0, 1}, {63.99, 1}, {64.0, 2}, {1000.0, 2}};
  for (const auto& c : sizes) EXPECT_EQ(LevelFromSize(c.size), c.level) << c.size;
  EXPECT_EQ(LevelSpeedFactor(1), 0.6);
  EXPECT_EQ(LevelSpeedFactor(2), 0.4);
  EXPECT_EQ(LevelSpeedFactor(3), 0.33);
  EXPECT_EQ(LevelSpeedFactor(4), 0.25);
  // Level 0 answers 0.5, between the factors of levels 1 and 2, so the factors do not fall
  // steadily from level 0 on.
  EXPECT_EQ(LevelSpeedFactor(0), 0.5);
}

// The model is made by a function, so each case builds its own while the test runs and not when
// the cases are registered. The axis length goes into the feature stage, and the segment cases are
// the ones that set it.
struct CShapeCase {
  const char* name;
  std::function<std::unique_ptr<CGeoModel>()> make;
  double axisLength;
  std::int64_t level;
};

// Cases print as their names in listings and failure messages.
void PrintTo(const CShapeCase& c, std::ostream* os) { *os << c.name; }

class ModelLevelShapeTest : public zkeltest::HostTest, public ::testing::WithParamInterface<CShapeCase> {};

TEST_P(ModelLevelShapeTest, AnswersTheLevelOfTheShapeSize) {
  const CShapeCase& c = GetParam();
  CGeoSearchSettings settings(zor::kDefaultSystem);
  settings.SetWorkingLastLevel(0);
  std::unique_ptr<CGeoModel> model = c.make();
  CModelEdgeSet set;
  set.model = model.get();
  set.settings = &settings;
  CFeatureStage stage;
  stage.axisLength = c.axisLength;
  EXPECT_EQ(SelectModelLevel(set, stage), c.level);
  // The set merely borrows the model and the settings. Clearing both before it is destroyed keeps
  // its destructor away from objects owned elsewhere.
  set.model = nullptr;
  set.settings = nullptr;
}

// For a segment the stage's axis length decides, not the length given to Define: 20 answers level
// 2 and 200 level 1. An axis of 63.5 reaches level 2 although LevelFromSize(63.99) is 1, so the
// length is not passed on as it stands. The last argument turns the names into test names, which
// must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ModelLevelShapeTest,
    ::testing::Values(
        CShapeCase{"Rectangle100x40", [] { auto m = std::make_unique<CGeoRectangleModel>(); m->Define(256, 100, 40); return m; }, 0.0, 1},
        CShapeCase{"Circle100", [] { auto m = std::make_unique<CGeoCircleModel>(); m->Define(256, 100); return m; }, 0.0, 2},
        CShapeCase{"Ring40To100", [] { auto m = std::make_unique<CGeoRingModel>(); m->Define(256, 40, 100); return m; }, 0.0, 1},
        CShapeCase{"Ring90To100", [] { auto m = std::make_unique<CGeoRingModel>(); m->Define(256, 90, 100); return m; }, 0.0, 0},
        CShapeCase{"Cross", [] { auto m = std::make_unique<CGeoCrossModel>(); m->Define(256, 200, 200, 70, 40); return m; }, 0.0, 1},
        CShapeCase{"SegmentByItsAxis", [] { auto m = std::make_unique<CGeoSegmentModel>(); m->Define(256, 20); return m; }, 63.5, 2},
        CShapeCase{"SegmentJustShort", [] { auto m = std::make_unique<CGeoSegmentModel>(); m->Define(256, 200); return m; }, 63.4, 1}),
    [](const ::testing::TestParamInfo<CShapeCase>& info) { return std::string(info.param.name); });

TEST(ModelLevelCadTest, HalfThePointsAtLevel1MustStillNumber50) {
  CGeoSearchSettings settings(zor::kDefaultSystem);
  CGeoRectangleModel model;
  model.Define(256, 100, 100);
  // Changing the type sends a plain rectangle through the CAD rule, so no drawing is needed.
  model.SetType(kModelTypeCad);
  // Each chain gives the whole part of its count divided by 2 at level 1 and by 4 at level 2. The
  // sum must reach 50 and also half of all positive points. The last row just passes with 51 of
  // 102.
  const struct { std::vector<std::int64_t> positive; std::int64_t level; } cases[] = {
      {{100, 60}, 1},   // 50 + 30 of 160 at k = 1; at k = 2 a quarter only
      {{60, 30}, 0},    // 30 + 15 < 50
      {{0, 0}, 0},      // no positively weighted point
      {{101}, 0},       // 50 of 101: below half
      {{102}, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<CEdgeChain>> chains;
    CModelEdgeSet set;
    set.model = &model;
    set.settings = &settings;
    for (const std::int64_t n : c.positive) {
      auto chain = std::make_unique<CEdgeChain>();
      chain->pointWeights.SetSize(n + 5);
      // Five negatively weighted points end each chain and must not count. If they did, 101 would
      // become 106, give 53 of 106 and wrongly answer level 1.
      for (std::int64_t i = 0; i < n + 5; ++i) chain->pointWeights[i] = i < n ? 127 : -3;
      chain->points.SetSize(n + 5);
      // The set takes a plain pointer and the vector keeps ownership, so the list is emptied below
      // before the set goes away. The pointer has to be read before the move, which leaves the
      // local one null.
      set.allChains.Append(chain.get());
      chains.push_back(std::move(chain));
    }
    EXPECT_EQ(SelectModelLevel(set, CFeatureStage()), c.level) << c.positive[0];
    set.allChains.SetSize(0);
    set.model = nullptr;
    set.settings = nullptr;
  }
}

class ModelLevelImageTest : public zkeltest::HostTest {
 protected:
  // The scene's model built at the last level 0, as the driver leaves it.
  void BuildBase(FindScene& scene, CModelEdgeSet& set) {
    scene.settings.SetWorkingLastLevel(0);
    scene.settings.SetWorkingLevel(0);
    ASSERT_EQ(BuildModelEdgeSet(set, scene.model, scene.settings), kEdgeSetBuilt);
    ASSERT_GT(set.allChains.GetSize(), 0);
  }
};

TEST_F(ModelLevelImageTest, ALargeModelTriesLevel2FirstAndFreesEveryTemporary) {
  FindScene scene;
  scene.settings.SetSpeed(4);
  CModelEdgeSet set;
  BuildBase(scene, set);
  CFeatureStage stage;
  // Reset after the base build, so the counts cover the selection alone. The live objects are
  // counted at this point for the same reason.
  zor::testing::ResetCallCounts();
  const long live = zor::LiveObjectCount();
  const std::int64_t level = SelectModelLevel(set, stage);
  // The scene's model is the same image at every level: level 2 is tried first and kept.
  EXPECT_EQ(level, 2);
  EXPECT_EQ(CallCount(Library::Zorim, 110), 1u);  // one comparison
  EXPECT_EQ(zor::LiveObjectCount(), live);
  // The selection changes the working level for its trial builds and has to put it back.
  EXPECT_EQ(scene.settings.GetWorkingLevel(), 0);
}

TEST_F(ModelLevelImageTest, UncoveredOrUnweightedBasePointsAnswer0) {
  FindScene scene;
  CModelEdgeSet set;
  BuildBase(scene, set);
  CFeatureStage stage;
  // Base points that no level mark covers score nothing: both levels are refused, after two
  // comparisons, and the answer is 0.
  for (std::int64_t c = 0; c < set.allChains.GetSize(); ++c) {
    // The shift puts the points far outside the image, while their number and weights stay as
    // built.
    for (CChainIntPoint& p : set.allChains[c]->intPoints) p.x += 100000;
  }
  zor::testing::ResetCallCounts();
  EXPECT_EQ(SelectModelLevel(set, stage), 0);
  EXPECT_EQ(CallCount(Library::Zorim, 110), 2u);
  const std::int64_t chains = set.allChains.GetSize();
  for (std::int64_t c = 0; c < chains; ++c) {
    // With zero weights there is nothing to score, whatever the points cover.
    for (std::int8_t& w : set.allChains[c]->pointWeights) w = 0;
  }
  EXPECT_EQ(SelectModelLevel(set, stage), 0);  // no positively weighted point
  EXPECT_EQ(scene.settings.GetWorkingLevel(), 0);
}

TEST_F(ModelLevelImageTest, ASmallBoxAnswers0AfterOneLevel0Build) {
  FindScene scene;
  CModelEdgeSet set;
  BuildBase(scene, set);
  set.ComputeBounds(set.allChains);
  // The bounds include both ends, so the width is 30 + 1 = 31, just under the limit of 32. The
  // height is 200, which shows that the short side decides.
  set.maxX = set.minX + 30.0;  // 31 wide
  set.maxY = set.minY + 199.0;
  CFeatureStage stage;
  zor::testing::ResetCallCounts();
  const long live = zor::LiveObjectCount();
  // Set away from 0 on purpose: the level afterwards is the last level, 0, and not the 3 found on
  // entry.
  scene.settings.SetWorkingLevel(3);
  EXPECT_EQ(SelectModelLevel(set, stage), 0);
  EXPECT_EQ(CallCount(Library::Zorim, 129), 0u);  // no comparison
  EXPECT_EQ(zor::LiveObjectCount(), live);
  EXPECT_EQ(scene.settings.GetWorkingLevel(), 0);
}

TEST_F(ModelLevelImageTest, WithLastLevel2AFailedLevel2Answers1Untested) {
  FindScene scene;
  CModelEdgeSet set;
  BuildBase(scene, set);
  scene.settings.SetWorkingLastLevel(2);
  scene.settings.SetWorkingLevel(2);
  // A second set built at level 2 serves as the base, since the last level is now 2.
  CModelEdgeSet base2;
  ASSERT_EQ(BuildModelEdgeSet(base2, scene.model, scene.settings), kEdgeSetBuilt);
  base2.ComputeBounds(base2.allChains);
  // The bounds are set by hand after ComputeBounds, so the size rule gives a known answer whatever
  // the scene's model measures.
  base2.maxX = base2.minX + 100.0;  // a box of 101: level 2 first
  base2.maxY = base2.minY + 100.0;
  for (std::int64_t c = 0; c < base2.allChains.GetSize(); ++c) {
    for (CChainIntPoint& p : base2.allChains[c]->intPoints) p.x += 100000;  // under no mark
  }
  CFeatureStage stage;
  zor::testing::ResetCallCounts();
  // Level 2 fails because the shifted points lie under no mark, and level 1 is then the answer
  // without a trial. With last level 0, the same shift led to a second comparison and the answer
  // 0.
  EXPECT_EQ(SelectModelLevel(base2, stage), 1);
  EXPECT_EQ(CallCount(Library::Zorim, 110), 1u);  // level 1 is not compared
  EXPECT_EQ(scene.settings.GetWorkingLevel(), 2);
}

TEST_F(ModelLevelImageTest, ARefusedBuildStillRestoresTheLevelAndFreesEverything) {
  FindScene scene;
  CModelEdgeSet set;
  BuildBase(scene, set);
  CFeatureStage stage;
  zor::testing::ResetCallCounts();
  const long live = zor::LiveObjectCount();
  // Two allocations pass and the third is refused, so the selection is interrupted with
  // temporaries already made.
  zor::testing::FailAllocationAfter(2);
  const std::int64_t level = SelectModelLevel(set, stage);
  // Switches the refusal off again, so that it cannot reach later allocations.
  zor::testing::FailAllocationAfter(-1);
  // The level itself is left open; what counts here is that the temporaries are freed and the
  // working level is restored.
  EXPECT_GE(level, 0);
  EXPECT_EQ(zor::LiveObjectCount(), live);
  EXPECT_EQ(scene.settings.GetWorkingLevel(), 0);
}

}  // namespace
