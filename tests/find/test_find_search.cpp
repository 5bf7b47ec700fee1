// The search of one target at one level: the target's size and region, the round robin over the
// models' states, the union of their search boxes (plain and through a calibration) and the merge
// of partial accumulators.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "find/find_search.h"
#include "find/search_state_fixture.h"
#include "support/calibrations.h"
#include "zor/buffers.h"
#include "zor/edges.h"

namespace {

// Adds a 64 x 64 image target to the shared search fixture. Each test makes its searches as
// locals, so they are gone before TearDown frees the target, and the target goes before the base
// fixture is torn down.
class FindSearchTest : public zkeltest::SearchStateFixture {
 protected:
  void SetUp() override {
    SearchStateFixture::SetUp();
    target = zor::AllocateBuffer(zor::kDefaultSystem, 64, 64, zor::kTypeUnsigned8, zor::kAttributeImage);
    ASSERT_NE(target, 0);
  }
  void TearDown() override {
    zor::FreeBuffer(target);
    SearchStateFixture::TearDown();
  }

  // The region is passed as a bare pointer to its first value, so the vector must hold four
  // numbers: first x, first y, last x, last y, with both ends included.
  std::unique_ptr<CFindSearch> MakeSearch(zor::ZorId on, const std::vector<double>& region) {
    return std::make_unique<CFindSearch>(on, region.data(), settings.get(), &models, &stages);
  }

  // Gives each model's state one candidate at the translation and computes its box.
  static void PlaceCandidates(CFindSearch& search, const std::vector<std::vector<double>>& at) {
    // Entry m goes to model m, so the list must not be longer than the number of models added.
    for (std::size_t m = 0; m < at.size(); ++m) {
      CModelSearchState* state = search.GetState(static_cast<std::int64_t>(m));
      state->AppendCandidate(Translation(at[m][0], at[m][1], static_cast<std::int64_t>(m)));
      // The box has to be computed after the append, because the union is formed from the states'
      // stored boxes.
      state->ComputeSearchBox();
    }
  }

  zor::ZorId target = 0;
};

// Returns x, y, width and height, where Region returns two inclusive corners. The call can also
// change the stored region, so tests that check the region afterwards depend on this order.
std::vector<std::int64_t> Box(CFindSearch& search, bool* enough) {
  std::int64_t x = 0, y = 0, w = 0, h = 0;
  *enough = search.ComputeUnionBox(&x, &y, &w, &h);
  return {x, y, w, h};
}

std::vector<std::int64_t> Region(const CFindSearch& search) {
  const std::int64_t* r = search.GetRegion();
  return {r[0], r[1], r[2], r[3]};
}

TEST_F(FindSearchTest, WithOneLevelTheUnionIsTheStoredRegion) {
  // Levels 1 and 1: the region stays at the level; 7 cells are 3.5 of the last level, 8 are 4.
  UseMode(2, 1, 1);
  AddModel();
  struct Case {
    double x1;
    bool enough;
  };
  for (const Case c : {Case{6.0, false}, Case{7.0, true}}) {
    SCOPED_TRACE(c.x1);
    // The inclusive corners 0 to 6 span 7 cells, and rows 2 to 20 span 19.
    auto search = MakeSearch(target, {0.0, 2.0, c.x1, 20.0});
    // The translation (40, 40) lies beyond both ends of the region, so a result equal to the
    // region shows that the candidate's box is not used here.
    PlaceCandidates(*search, {{40.0, 40.0}});
    // Starts at the opposite of the expected answer, so the check fails if the call leaves the
    // flag unwritten.
    bool enough = !c.enough;
    EXPECT_EQ(Box(*search, &enough), (std::vector<std::int64_t>{0, 2, static_cast<std::int64_t>(c.x1) + 1, 19}));
    EXPECT_EQ(enough, c.enough);
    EXPECT_EQ(Region(*search), (std::vector<std::int64_t>{0, 2, static_cast<std::int64_t>(c.x1), 20}));
  }
}

TEST_F(FindSearchTest, TheUnionOfTheModelsBoxesAtLevelZero) {
  UseMode(2, 2, 1);
  AddModel().SetBox(0.0, 0.0, 8.0, 6.0);
  AddModel().SetBox(0.0, 0.0, 8.0, 6.0);
  auto search = MakeSearch(target, {0.0, 0.0, 30.0, 30.0});
  // The target size is in pixels of level 0, although the region is counted in cells of the level.
  EXPECT_EQ(search->GetTargetSizeX(), 64);
  // Boxes (5, 7, 19, 20) and (25, 0, 39, 13) at the level; the union (5, 0, 39, 20) at level 0.
  PlaceCandidates(*search, {{10.0, 12.0}, {30.0, 5.0}});
  bool enough = false;
  // A cell c maps to 2c + 0.5. The start (5, 0) gives 10.5 and 0.5, taken as 11 and 1; the end
  // (39, 20) gives 78.5, cut to the last pixel 63, and 40.5, taken as 41. Hence 63 - 11 + 1 = 53
  // and 41 - 1 + 1 = 41.
  EXPECT_EQ(Box(*search, &enough), (std::vector<std::int64_t>{11, 1, 53, 41}));
  EXPECT_TRUE(enough);
  // The stored region becomes the union at the level, cut to the target: 64 pixels are 32 cells
  // there, so the end 39 drops to 31.
  EXPECT_EQ(Region(*search), (std::vector<std::int64_t>{5, 0, 31, 20}));
}

TEST_F(FindSearchTest, ACalibratedTargetConvertsTheUnionWorldToPixel) {
  UseMode(2, 2, 1);
  AddModel().SetBox(0.0, 0.0, 8.0, 6.0);
  AddModel().SetBox(0.0, 0.0, 8.0, 6.0);
  zkeltest::CalibrationSet calibrations;
  zor::AffineMap map;  // world = 2 pixel + (10, 20)
  map.xx = 2.0, map.x0 = 10.0, map.yy = 2.0, map.y0 = 20.0;
  settings->SetCalibrationCarrier(calibrations.Make(map));
  ASSERT_NE(settings->GetCalibrationCarrier(), 0);
  auto search = MakeSearch(target, {3.0, 3.0, 30.0, 30.0});
  // A calibrated target is searched whole.
  EXPECT_EQ(Region(*search), (std::vector<std::int64_t>{0, 0, 63, 63}));
  PlaceCandidates(*search, {{10.0, 12.0}, {30.0, 5.0}});
  // The pixel box is widened outward and then cut to the target: 0.25 goes down to 0, -9.75 is cut
  // to 0, and 34.25 and 10.25 go up to 35 and 11. Both ends count, which gives 36 x 12.
  bool enough = false;
  // World corners (10.5, 0.5) and (78.5, 40.5) are pixels (0.25, -9.75) and (34.25, 10.25).
  EXPECT_EQ(Box(*search, &enough), (std::vector<std::int64_t>{0, 0, 36, 12}));
  EXPECT_TRUE(enough);
  // Unlike the uncalibrated case, the union does not replace the stored region.
  EXPECT_EQ(Region(*search), (std::vector<std::int64_t>{0, 0, 63, 63}));
  // The settings outlive the local calibration set, so the carrier is cleared before the set goes
  // out of scope, and the search made with it is dropped first.
  search.reset();
  settings->SetCalibrationCarrier(0);
}

TEST_F(FindSearchTest, AnEdgeResultIsSearchedWholeAtTheSizeItKnows) {
  UseMode(2, 0, 0);
  AddModel();
  settings->SetSearchRegion(2.0, 2.0, 50.0, 30.0);  // the stored size: 52 x 32
  const zor::ZorId source = zor::AllocateBuffer(zor::kDefaultSystem, 40, 24, zor::kTypeUnsigned8, zor::kAttributeImage);
  struct Case {
    const char* name;
    bool keepsSource;
    std::int64_t sizeX;
    std::int64_t sizeY;
  };
  for (const Case& c : {Case{"without its source", false, 52, 32}, Case{"with its source", true, 40, 24}}) {
    SCOPED_TRACE(c.name);
    const zor::ZorId result = zor::edge::AllocateResult(zor::kDefaultSystem);
    zor::edge::ResultContents contents;
    // Both cases record 40 x 24 here, yet without a source image the search reports 52 x 32. The
    // size therefore comes from the image itself or from the settings, not from these two fields.
    contents.sourceSizeX = 40;
    contents.sourceSizeY = 24;
    if (c.keepsSource) contents.sourceImage = source;
    ASSERT_TRUE(zor::edge::PutResultContents(result, contents));
    {
      // The inner scope ends the search before its target result is freed. The source image is
      // freed after the loop because the second result refers to it.
      auto search = MakeSearch(result, {5.0, 5.0, 10.0, 10.0});
      EXPECT_EQ(search->GetTargetSizeX(), c.sizeX);
      EXPECT_EQ(search->GetTargetSizeY(), c.sizeY);
      EXPECT_EQ(Region(*search), (std::vector<std::int64_t>{0, 0, c.sizeX - 1, c.sizeY - 1}));
    }
    zor::edge::Free(result);
  }
  zor::FreeBuffer(source);
}

// The shift is the region's origin (4, 6), subtracted from a candidate as it is taken in mode 2.
// The y part is 1.5 times the x part, which is why one number per case is enough.
TEST_F(FindSearchTest, TakeNextAsksTheModelsInTurnAndShiftsOutsideTheThirdMode) {
  struct Case {
    std::int64_t mode;
    double shift;
  };
  for (const Case c : {Case{2, 4.0}, Case{3, 0.0}}) {
    SCOPED_TRACE(c.mode);
    UseMode(c.mode, 0, 0);
    // The models stay in the fixture across both passes, so they are added in the first one only.
    if (owned.empty()) {
      AddModel(100, 2, 5);
      AddModel(100, 2, 5);
    }
    auto search = MakeSearch(target, {4.0, 6.0, 40.0, 30.0});
    for (std::int64_t m = 0; m < 2; ++m) {
      for (int k = 0; k < 2; ++k) search->GetState(m)->AppendCandidate(Translation(20.0 + m, 30.0 + k, m));
    }
    std::vector<CCandidateRecord*> taken;
    CCandidateRecord* candidate = nullptr;
    CCandidateRecord* record = nullptr;
    while (search->TakeNext(&candidate, &record)) {
      EXPECT_EQ(candidate, record);
      taken.push_back(candidate);
      search->SetStatus(candidate, kCandidateWaiting);
    }
    ASSERT_EQ(taken.size(), 4u);
    // Taking turns gives models 0, 1, 0, 1, although each state was filled with both of its
    // candidates at once.
    for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i]->m_modelIndex, static_cast<std::int64_t>(i % 2));
    // In mode 2 these three values are 20 - 4 = 16, 21 - 4 = 17 and 31 - 6 = 25. The shift must
    // reach both the position field and the translation column of the forward matrix.
    EXPECT_DOUBLE_EQ(taken[0]->m_positionX, 20.0 - c.shift);
    EXPECT_DOUBLE_EQ(taken[1]->m_forward.Row(0)[2], 21.0 - c.shift);
    EXPECT_DOUBLE_EQ(taken[2]->m_forward.Row(1)[2], 31.0 - 1.5 * c.shift);
    search->SetDrainMode(true);
    EXPECT_TRUE(search->IsDrainMode());
  }
}

TEST_F(FindSearchTest, PartialAccumulatorsMergeInModelOrderWhileTheListLasts) {
  UseMode(2, 0, 0);
  AddModel();
  AddModel();
  AddModel();
  auto search = MakeSearch(target, {0.0, 0.0, 29.0, 19.0});
  // The three models are added alike, so the cell size of state 0 serves for the partial buffers
  // of the others too.
  const CImageView<const std::uint16_t> cells = search->GetState(0)->Votes().ScannedCells();
  CPartialAccumulatorList partials;
  for (double value : {3.0, 5.0}) {
    const zor::ZorId id =
        zor::AllocateBuffer(zor::kDefaultSystem, cells.width, cells.height, zor::kTypeSigned16, zor::kAttributeImage);
    ASSERT_NE(id, 0);
    zor::FillBuffer(id, value);
    // Moving the cursor to the end makes each new entry follow the last one, so the list holds 3
    // before 5. The expected values depend on that order.
    partials.SetCursor(partials.GetLast());
    partials.AddNew()->payload.Reset(static_cast<std::uint64_t>(id), 0);
  }
  // Models 1 and 2 take the two buffers; the list has none left for model 3.
  search->MergePartialAccumulators(partials, 1, 4);
  // The end index is exclusive, and each call reads the list from its start. Model 0 gets 3 just
  // as model 1 did, so the first merge left the buffers in the list.
  search->MergePartialAccumulators(partials, 0, 1);
  EXPECT_EQ(Cell16(*search->GetState(0), 7, 7), 3);
  EXPECT_EQ(Cell16(*search->GetState(1), 7, 7), 3);
  EXPECT_EQ(Cell16(*search->GetState(2), 7, 7), 5);
}

}  // namespace
