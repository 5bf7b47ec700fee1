// The second mode's vote in bands of accumulator rows against a plain serial vote: random
// templates (repeated offsets, weights that saturate cells both ways) and random chains (points
// beyond every side, calibrated points on and off the half-cell) give the same cells bit for bit
// at every worker count the host answers, when the host refuses the submission and when it
// refuses tasks; and the typed addition of partial accumulators stores what the host's addition
// stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "edges/chains/edge_chain.h"
#include "find/target_vote.h"
#include "find/vote_accumulation.h"
#include "foundation/image_view.h"
#include "models/feature_stage.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/imaging.h"
#include "zor/tasks.h"

namespace {

class TargetVoteTest : public zkeltest::LeakCheckedHostTest {
 protected:
  void TearDown() override {
    zor::testing::SetWorkerCount(0);
    zor::testing::ClearForcedTaskRefusal();
    zkeltest::LeakCheckedHostTest::TearDown();
  }
};

// A template of 64 classes with entries within `reach` of the centre; every third entry repeats
// the one before, and the weights reach the 16-bit limits, so that cells saturate.
void RandomTemplate(CFeatureStage& stage, std::mt19937& random, int reach) {
  stage.pointBins.SetDimensions(kTemplateClasses, 1, false);
  stage.pointBins.RebuildRowPointers();
  std::uniform_int_distribution<int> offset(-reach, reach);
  std::uniform_int_distribution<int> count(0, 30);
  std::uniform_int_distribution<int> weight(-12000, 12000);
  for (std::int64_t c = 0; c < kTemplateClasses; ++c) {
    CGrowArray<CPointBinEntry>& row = *stage.pointBins.At(c, 0);
    row.SetSize(0);
    const int n = c == 5 ? 0 : count(random);  // one class without entries
    for (int i = 0; i < n; ++i) {
      CPointBinEntry e{static_cast<std::int16_t>(offset(random)), static_cast<std::int16_t>(offset(random)),
                       static_cast<std::int16_t>(weight(random))};
      if (i % 3 == 2) {
        e.x = row[i - 1].x;
        e.y = row[i - 1].y;
      }
      row.Append(e);
    }
  }
}

// Chains of points over the box (x, y) in [-margin, width + margin) x [-margin, height + margin),
// crowded into a few places so that cells take many votes; calibrated points are integers plus
// one of a few fractions (a half among them).
std::vector<CEdgeChain> RandomChains(std::mt19937& random, std::int64_t count, std::int64_t width,
                                     std::int64_t height, std::int64_t margin) {
  std::uniform_int_distribution<std::int64_t> x(-margin, width + margin - 1);
  std::uniform_int_distribution<std::int64_t> y(-margin, height + margin - 1);
  std::uniform_int_distribution<int> near(-3, 3);
  std::uniform_int_distribution<int> code(0, 255);
  std::uniform_int_distribution<int> points(1, 60);
  constexpr double kFractions[] = {0.0, 0.25, 0.5, -0.5, 0.4999999, 0.75};
  std::uniform_int_distribution<int> fraction(0, 5);
  std::vector<CEdgeChain> chains(static_cast<std::size_t>(count));
  const std::int64_t crowdX = std::uniform_int_distribution<std::int64_t>(0, width - 1)(random);
  const std::int64_t crowdY = std::uniform_int_distribution<std::int64_t>(0, height - 1)(random);
  for (CEdgeChain& chain : chains) {
    const bool crowded = code(random) < 100;
    for (int k = 0, n = points(random); k < n; ++k) {
      const std::int64_t px = crowded ? crowdX + near(random) : x(random);
      const std::int64_t py = crowded ? crowdY + near(random) : y(random);
      chain.intPoints.Append(CChainIntPoint{px, py});
      chain.points.Append(CPoint2D{static_cast<double>(px) + kFractions[fraction(random)],
                                   static_cast<double>(py) + kFractions[fraction(random)]});
      chain.directionCodes.Append(static_cast<std::uint8_t>(code(random)));
    }
  }
  return chains;
}

struct CModel {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t pitch = 0;
  std::int64_t originX = 0;
  std::int64_t originY = 0;
  const CFeatureStage* stage = nullptr;
  std::vector<std::int16_t> cells;

  CImageView<std::int16_t> View() { return {cells.data(), width, height, pitch}; }
};

// Half away from zero.
std::int64_t Nearest(double v) { return static_cast<std::int64_t>(std::round(v)); }

// The vote as written: model by model, chain by chain, point by point, entry by entry, every sum
// held to 16 bits.
void SerialVote(std::vector<CModel>& models, const std::vector<CEdgeChain>& chains, bool calibrated) {
  for (CModel& m : models) {
    for (const CEdgeChain& chain : chains) {
      for (std::int64_t k = 0; k < chain.directionCodes.GetSize(); ++k) {
        const CGrowArray<CPointBinEntry>& row = *m.stage->pointBins.At(chain.directionCodes[k] >> 2, 0);
        for (std::int64_t i = 0; i < row.GetSize(); ++i) {
          const CPointBinEntry& e = row[i];
          std::int64_t x = 0;
          std::int64_t y = 0;
          if (calibrated) {
            x = Nearest(chain.points[k].x + static_cast<double>(m.originX) + e.x);
            y = Nearest(chain.points[k].y + static_cast<double>(m.originY) + e.y);
          } else {
            x = chain.intPoints[k].x + m.originX + e.x;
            y = chain.intPoints[k].y + m.originY + e.y;
          }
          if (x < 0 || y < 0 || x >= m.width || y >= m.height) continue;
          std::int16_t& cell = m.cells[static_cast<std::size_t>(y * m.pitch + x)];
          cell = static_cast<std::int16_t>(std::clamp(cell + e.weight, -32768, 32767));
        }
      }
    }
  }
}

std::vector<CModelVote> VotesOf(std::vector<CModel>& models) {
  std::vector<CModelVote> votes;
  for (CModel& m : models) votes.push_back(MakeModelVote(m.View(), m.stage, m.originX, m.originY));
  return votes;
}

TEST_F(TargetVoteTest, BandsGiveTheSerialCellsAtEveryWorkerCount) {
  std::mt19937 random(2026);
  // Two models with accumulators of other sizes (one with a pitch beyond its width) and origins,
  // and a template reaching over several bands.
  std::vector<CModel> models(2);
  models[0].width = 250;
  models[0].height = 301;
  models[0].pitch = 258;
  models[0].originX = 20;
  models[0].originY = 30;
  models[1].width = 170;
  models[1].height = 260;
  models[1].pitch = 170;
  models[1].originX = -5;
  models[1].originY = 4;
  CFeatureStage stages[2];
  RandomTemplate(stages[0], random, 12);
  RandomTemplate(stages[1], random, 40);
  models[0].stage = &stages[0];
  models[1].stage = &stages[1];
  const std::vector<CEdgeChain> chains = RandomChains(random, 700, 250, 301, 45);
  std::vector<const CEdgeChain*> list;
  for (const CEdgeChain& chain : chains) list.push_back(&chain);
  const auto chainCount = static_cast<std::int64_t>(list.size());

  for (const bool calibrated : {false, true}) {
    SCOPED_TRACE(calibrated ? "calibrated" : "integer points");
    std::vector<CModel> expected = models;
    for (CModel& m : expected) m.cells.assign(static_cast<std::size_t>(m.pitch * m.height), 0);
    SerialVote(expected, chains, calibrated);
    // The case is one where the order of the votes counts: cells held at both limits.
    for (const CModel& m : expected) {
      EXPECT_GT(std::count(m.cells.begin(), m.cells.end(), std::int16_t{32767}), 0);
      EXPECT_GT(std::count(m.cells.begin(), m.cells.end(), std::int16_t{-32768}), 0);
    }

    struct CRun {
      std::int64_t workers;
      bool refuseTasks;
      bool refuseSubmission;
      std::int64_t bands;  // the bands the vote runs in
    };
    const CRun runs[] = {{1, false, false, 1},  {2, false, false, 2},  {3, false, false, 3}, {7, false, false, 7},
                         {15, false, false, 15}, {4, true, false, 1}, {5, false, true, 5}};
    for (const CRun& run : runs) {
      SCOPED_TRACE(run.workers);
      std::vector<CModel> voted = models;
      for (CModel& m : voted) m.cells.assign(static_cast<std::size_t>(m.pitch * m.height), 0);
      const std::vector<CModelVote> votes = VotesOf(voted);
      zor::testing::SetWorkerCount(run.workers);
      if (run.refuseTasks) zor::testing::ForceTaskRefusal(1);
      if (run.refuseSubmission) zor::testing::FailNextSubmit();
      EXPECT_EQ(VoteModels(votes.data(), 2, list.data(), chainCount, calibrated), run.bands);
      zor::testing::ClearForcedTaskRefusal();
      for (std::size_t m = 0; m < voted.size(); ++m) EXPECT_EQ(voted[m].cells, expected[m].cells) << "model " << m;
    }
  }
}

TEST_F(TargetVoteTest, ModelsWithoutAStageOrCellsGetNoVoteAndLittleWorkStaysSerial) {
  std::mt19937 random(7);
  std::vector<CModel> models(1);
  models[0].width = models[0].pitch = 64;
  models[0].height = 64;
  CFeatureStage stage;
  RandomTemplate(stage, random, 4);
  models[0].stage = &stage;
  models[0].cells.assign(64 * 64, 0);
  const std::vector<CEdgeChain> chains = RandomChains(random, 3, 64, 64, 0);
  std::vector<const CEdgeChain*> list;
  for (const CEdgeChain& chain : chains) list.push_back(&chain);
  zor::testing::SetWorkerCount(8);

  // Too few classes, no cells: nothing voted, nothing read.
  CFeatureStage narrow;
  narrow.pointBins.SetDimensions(8, 1, false);
  narrow.pointBins.RebuildRowPointers();
  const CModelVote empty[] = {MakeModelVote(models[0].View(), &narrow, 0, 0), MakeModelVote({}, &stage, 0, 0),
                              MakeModelVote(models[0].View(), nullptr, 0, 0)};
  for (const CModelVote& v : empty) EXPECT_EQ(v.stage, nullptr);
  EXPECT_EQ(VoteModels(empty, 3, list.data(), 3, false), 1);
  EXPECT_EQ(std::count(models[0].cells.begin(), models[0].cells.end(), std::int16_t{0}), 64 * 64);

  // A few points: one band on the calling thread, the serial cells.
  std::vector<CModel> expected = models;
  SerialVote(expected, chains, false);
  const CModelVote vote = MakeModelVote(models[0].View(), &stage, 0, 0);
  EXPECT_EQ(VoteModels(&vote, 1, list.data(), 3, false), 1);
  EXPECT_EQ(models[0].cells, expected[0].cells);
}

// Chains of one point whose only template row lands on a row next to a border of the four bands
// of a 64-row accumulator (16 rows each): the band owning that row votes it, whatever the other
// bands decide from the chain's rows. Calibrated points half a cell from a row round away from
// zero into it; filler chains in the middle of the bands bring the work up to four bands.
TEST_F(TargetVoteTest, ChainsNextToBandBordersAreVotedByTheBandOfTheirRow) {
  struct CCase {
    bool calibrated;
    double offset;  // of the point's row from the border
    std::int16_t entryRow;
  };
  const CCase cases[] = {
      {false, -1.0, 1},        {false, 0.0, -1},        {false, -1.0, 0},       {false, 0.0, 0},
      {true, -0.5, 0},         {true, -0.5000001, 0},   {true, -1.5, 1},        {true, 0.4999999, -1},
      {true, 0.5, -1},         {true, -0.4999999, 0},   {true, 0.0, -1},
  };
  // Every class: 4096 entries on one cell of the row, weight 1.
  const auto stageFor = [](std::int16_t row) {
    CFeatureStage stage;
    stage.pointBins.SetDimensions(kTemplateClasses, 1, false);
    stage.pointBins.RebuildRowPointers();
    for (std::int64_t c = 0; c < kTemplateClasses; ++c) {
      for (int i = 0; i < 4096; ++i) stage.pointBins.At(c, 0)->Append(CPointBinEntry{2, row, 1});
    }
    return stage;
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.calibrated ? "calibrated" : "integer") << " " << c.offset << " "
                                    << c.entryRow);
    const CFeatureStage stage = stageFor(c.entryRow);
    std::vector<CModel> models(1);
    models[0].width = models[0].pitch = 40;
    models[0].height = 64;
    models[0].originY = 3;
    models[0].stage = &stage;
    std::vector<CEdgeChain> chains;
    for (const std::int64_t border : {16, 32, 48}) {
      for (const double y : {static_cast<double>(border) + c.offset - 3.0, static_cast<double>(border) - 11.0}) {
        CEdgeChain chain;
        const bool filler = y == static_cast<double>(border) - 11.0;
        for (std::int64_t x = border / 4; x < border / 4 + (filler ? 11 : 1); ++x) {
          chain.intPoints.Append(CChainIntPoint{x, static_cast<std::int64_t>(y)});
          chain.points.Append(CPoint2D{static_cast<double>(x), y});
          chain.directionCodes.Append(static_cast<std::uint8_t>(border));
        }
        chains.push_back(chain);
      }
    }
    std::vector<CModel> expected = models;
    expected[0].cells.assign(40 * 64, 0);
    SerialVote(expected, chains, c.calibrated);
    std::vector<const CEdgeChain*> list;
    for (const CEdgeChain& chain : chains) list.push_back(&chain);
    for (const std::int64_t workers : {4, 15}) {
      SCOPED_TRACE(workers);
      zor::testing::SetWorkerCount(workers);
      std::vector<CModel> voted = models;
      voted[0].cells.assign(40 * 64, 0);
      const std::vector<CModelVote> votes = VotesOf(voted);
      EXPECT_EQ(VoteModels(votes.data(), 1, list.data(), static_cast<std::int64_t>(list.size()), c.calibrated), 4);
      EXPECT_EQ(voted[0].cells, expected[0].cells);
    }
  }
}

// Host buffers of two sizes and random samples with the limits among them: the module's addition
// stores what the host's does, over the part the two have in common.
template <typename T>
void CheckAddition(zor::ZorInt64 type, void (*add)(const CImageView<const T>&, const CImageView<T>&)) {
  std::mt19937 random(11);
  std::uniform_int_distribution<std::int64_t> sample(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  const auto fill = [&](zor::ZorId id, std::int64_t w, std::int64_t h) {
    std::vector<T> values(static_cast<std::size_t>(w * h));
    for (std::size_t i = 0; i < values.size(); ++i) {
      const int kind = static_cast<int>(i % 7);
      values[i] = kind == 0   ? std::numeric_limits<T>::max()
                  : kind == 1 ? std::numeric_limits<T>::min()
                  : kind == 2 ? T{1}
                              : static_cast<T>(sample(random) / (kind == 3 ? 1 : 3));
    }
    ASSERT_TRUE(zor::PutBuffer(id, values.data(), values.size() * sizeof(T)));
  };
  const zor::ZorId from = zor::AllocateBuffer(zor::kDefaultSystem, 37, 21, type, zor::kAttributeImage);
  const zor::ZorId byHost = zor::AllocateBuffer(zor::kDefaultSystem, 34, 25, type, zor::kAttributeImage);
  const zor::ZorId byModule = zor::AllocateBuffer(zor::kDefaultSystem, 34, 25, type, zor::kAttributeImage);
  fill(from, 37, 21);
  fill(byHost, 34, 25);
  zor::CopyBuffer(byHost, byModule);
  ASSERT_EQ(zor::im::Arithmetic(static_cast<double>(from), static_cast<double>(byHost), byHost, zor::im::kAdd), 1);
  add(ViewImage<const T>(from), ViewImage<T>(byModule));
  std::vector<T> host(34 * 25);
  std::vector<T> module(34 * 25);
  ASSERT_TRUE(zor::GetBuffer(byHost, host.data(), host.size() * sizeof(T)));
  ASSERT_TRUE(zor::GetBuffer(byModule, module.data(), module.size() * sizeof(T)));
  EXPECT_EQ(module, host);
  zor::FreeBuffer(byModule);
  zor::FreeBuffer(byHost);
  zor::FreeBuffer(from);
}

TEST_F(TargetVoteTest, TypedAdditionStoresWhatTheHostStores) {
  CheckAddition<std::int16_t>(zor::kTypeSigned16, &AddSaturated16s);
  CheckAddition<std::int32_t>(zor::kTypeSigned32, &AddSaturated32s);
}

}  // namespace
