// The automatic definition's image stage: its codes, the piece geometry of the suppression, the
// scores, the grouping, the order and budget of the trials and the region of a selection.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "engine/geo_context.h"
#include "edges/chains/edge_chain.h"
#include "matching/edge_segment.h"
#include "engine/image_stage.h"
#include "models/model_kinds.h"
#include "support/host_fixture.h"
#include "support/images.h"
#include "zor/buffers.h"
#include "zor/testing.h"

namespace {

using zor::ZorId;

// An 8-bit image of the size, background 40, with bright rectangles (x, y, w, h) of 200.
ZorId MakeRectangles(std::int64_t width, std::int64_t height, const std::vector<std::array<std::int64_t, 4>>& boxes) {
  // Boxes are painted in list order and are not clipped, so each must lie inside the image. {20,
  // 20, 20, 20} covers the pixels 20..39 on both axes.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), 40);
  for (const auto& b : boxes) {
    for (std::int64_t y = b[1]; y < b[1] + b[3]; ++y) {
      for (std::int64_t x = b[0]; x < b[0] + b[2]; ++x) pixels[static_cast<std::size_t>(y * width + x)] = 200;
    }
  }
  const ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8, 20);
  zor::WriteBufferValues(image, pixels.data());
  // The caller owns the image and has to free it.
  return image;
}

// Unlike the fixture of the edge source tests, this one keeps no list of buffers. Each test frees
// what it made before it ends.
class ImageStageTest : public zkeltest::LeakCheckedHostTest {};

TEST_F(ImageStageTest, PrepareCodesBeforeTheTrials) {
  // The model and the stages hold a pointer to this context. Declared first, it is destroyed last
  // and outlives them all.
  CGeoContext owner(zor::kDefaultSystem);
  CGeoAutoDefineModel model(&owner);
  const ZorId flat = zkeltest::MakeImage(zor::kTypeUnsigned8, 40, 40);
  struct Case {
    const char* name;
    bool withModel;
    double dx;
    double dy;
    std::int32_t code;
  };
  // The displacement is a margin on both sides of the 40 pixel image: 2 * 20.4 = 40.8 leaves
  // nothing inside, and the negative value shows that its sign does not count. With 2.0 an inner
  // image of uniform pixels remains, so the stage gets as far as looking for edges.
  const Case cases[] = {{"no model", false, 0.0, 0.0, kStageNoModel},
                        {"x displacement 20.4", true, 20.4, 0.0, kStageTooNarrow},
                        {"y displacement -20.4", true, 0.0, -20.4, kStageTooLow},
                        {"no edge", true, 2.0, 2.0, kStageNoEdges}};
  for (const Case& c : cases) {
    CImageStageWork stage(zor::kDefaultSystem, &owner);
    EXPECT_EQ(stage.Prepare(flat, c.withModel ? &model : nullptr, c.dx, c.dy), c.code) << c.name;
  }
  // Edges only outside the margins.
  const ZorId framed = MakeRectangles(60, 60, {{0, 0, 60, 6}});
  CImageStageWork stage(zor::kDefaultSystem, &owner);
  // The bar fills rows 0..5 and its lower edge lies at 5.5, while a margin of 10 makes the inner
  // image begin at row 10. The edge exists in the image but not in the part that is searched.
  EXPECT_EQ(stage.Prepare(framed, &model, 10.0, 10.0), kStageNoEdges);
  EXPECT_TRUE(model.IsEmptyAutoDefineModel());
  // The host refuses the inner image of an image with edges inside the margins: the edges failed,
  // the model stays empty and nothing is left allocated.
  const ZorId edged = MakeRectangles(60, 60, {{20, 20, 20, 20}});
  CImageStageWork refused(zor::kDefaultSystem, &owner);
  // Armed after the image was made and directly before Prepare, so that the refusal hits the
  // stage's own first allocation.
  zor::testing::FailNextAllocation();
  EXPECT_EQ(refused.Prepare(edged, &model, 5.0, 5.0), kStageEdgesFailed);
  // Disarmed before the next call, which repeats the same work and must not meet a refusal.
  zor::testing::FailAllocationAfter(-1);
  EXPECT_TRUE(model.IsEmptyAutoDefineModel());
  // Runs on the same stage object, so it also shows that a failed Prepare leaves the object fit
  // for another attempt.
  EXPECT_NE(refused.Prepare(edged, &model, 5.0, 5.0), kStageEdgesFailed) << "the same image without the refusal";
  zor::FreeBuffer(edged);
  zor::FreeBuffer(framed);
  zor::FreeBuffer(flat);
}

TEST_F(ImageStageTest, PieceBoxAndSegmentCrossing) {
  struct Case {
    CPoint2D a0, a1, b0, b1;
    bool touches;
  };
  // The box around b = (0, 0)-(20, 0) with width 10 spans x 2..18 and y -5..5.
  const Case cases[] = {
      {{5, 1}, {15, 1}, {0, 0}, {20, 0}, true},     // inside
      {{5, 5}, {15, 8}, {0, 0}, {20, 0}, true},     // one end on the border
      {{10, -9}, {10, 9}, {0, 0}, {20, 0}, true},   // crosses both long sides
      {{5, 6}, {15, 6}, {0, 0}, {20, 0}, false},    // beside it
      {{0, 1}, {1.5, 1}, {0, 0}, {20, 0}, false},   // beyond the shortened end
      {{5, 1}, {15, 1}, {20, 0}, {0, 0}, true},     // b reversed
      {{7, 9}, {7, 11}, {0, 0}, {0, 20}, false},    // vertical b, a beside it
      {{0, 9}, {0, 11}, {0, 0}, {0, 20}, true},     // vertical b, a along it
      {{5, 1}, {15, 1}, {3, 3}, {3, 3}, false},     // b of length 0
  };
  for (const Case& c : cases) {
    // The box is fixed to b, and a is tested against it. For the vertical b it spans x -5..5, so a
    // at x = 7 misses and a at x = 0 hits. A b of length 0 has no direction to build a box on and
    // never counts as touched.
    EXPECT_EQ(PieceTouchesBox(c.a0, c.a1, c.b0, c.b1, 10.0), c.touches)
        << c.a0.x << "," << c.a0.y << " " << c.b1.x << "," << c.b1.y;
  }
  // The diagonals meet at (1, 1), inside both segments.
  EXPECT_TRUE(SegmentsIntersect({0, 0}, {2, 2}, {0, 2}, {2, 0}));
  EXPECT_TRUE(SegmentsIntersect({0, 0}, {2, 0}, {2, 0}, {2, 5})) << "an end on the other";
  // The lines y = x and x + y = 3 meet at (1.5, 1.5), past the end (1, 1) of the first segment.
  // The intersection must therefore be checked against both extents and not only for the lines.
  EXPECT_FALSE(SegmentsIntersect({0, 0}, {1, 1}, {3, 0}, {2, 1})) << "the lines cross beyond";
  EXPECT_FALSE(SegmentsIntersect({0, 0}, {1, 0}, {0, 1}, {1, 1})) << "parallel";
}

TEST_F(ImageStageTest, CornerTermsAndSuppression) {
  CImageStageWork stage(zor::kDefaultSystem, nullptr);
  CSegmentEntry right;
  // A right angle gives the full corner term of 1 and a straight continuation gives 0. Each piece
  // below has one of either kind at its two ends.
  right.angle = std::numbers::pi / 2;
  CSegmentEntry straight;
  straight.angle = 0.0;
  // Piece i uses the entries 2i and 2i + 1. Pieces 0 and 1 are parallel and one pixel apart, and
  // piece 2 lies 40 rows away. The pieces keep pointers into this array, so it has to outlive
  // them.
  const CPoint2D ends[] = {{0, 0}, {20, 0}, {5, 1}, {15, 1}, {0, 40}, {20, 40}};
  CEdgeChain chain;
  CEdgeSegment pieces[3] = {CEdgeSegment(&chain), CEdgeSegment(&chain), CEdgeSegment(&chain)};
  // The records are sized before they are filled, since resizing afterwards could move or reset
  // them.
  stage.pieceRecords.SetSize(3);
  const double scores[3] = {0.5, 0.8, 0.6};
  for (int i = 0; i < 3; ++i) {
    pieces[i].firstEnd = &ends[2 * i];
    pieces[i].secondEnd = &ends[2 * i + 1];
    stage.pieceRecords[i].piece = &pieces[i];
    stage.pieceRecords[i].startVertex = &right;
    stage.pieceRecords[i].endVertex = &straight;
    stage.pieceRecords[i].score = scores[i];
  }
  // Works from the vertex angles alone, so the scores set by hand above are still unchanged when
  // the suppression starts.
  stage.ScoreCorners();
  EXPECT_DOUBLE_EQ(stage.pieceRecords[0].startCornerTerm, 1.0);
  EXPECT_EQ(stage.pieceRecords[0].endCornerTerm, 0.0);

  // Piece 1 (0.8) ranks first; piece 0 lies in its box and is damped; piece 2 lies far away.
  stage.SuppressSimilarPieces();
  EXPECT_EQ(stage.pieceRecords[1].score, 0.8);
  // The damping factor is one minus the stronger piece's score: 0.2 * 0.5 = 0.1. The closer the
  // stronger score is to 1, the less remains of its neighbour.
  EXPECT_DOUBLE_EQ(stage.pieceRecords[0].score, (1.0 - 0.8) * 0.5);
  EXPECT_EQ(stage.pieceRecords[2].score, 0.6);
  // The ranking is only a working list of pointers into the records and is emptied when the
  // suppression ends.
  EXPECT_TRUE(stage.rankedPieces.IsEmpty());
}

TEST_F(ImageStageTest, GroupsFollowTheScoreRatio) {
  struct Case {
    std::vector<double> scores;
    std::vector<std::int64_t> groupSizes;
  };
  // In the second case 0.7 / 1.0 opens a new group, 0.6 / 0.7 = 0.86 stays in it, and 0.3 falls
  // far below and opens the third. In the last case the fifth group takes 0.05, and the chains of
  // 0.01 and 0.001 go into no group at all.
  const Case cases[] = {
      {{1.0, 0.9, 0.85}, {3}},
      {{1.0, 0.7, 0.6, 0.3}, {1, 2, 1}},
      {{0.0, 0.0, 0.0}, {1, 1, 1}},             // every chain of score 0 opens its own group
      {{1.0, 0.5, 0.2, 0.1, 0.05, 0.01, 0.001}, {1, 1, 1, 1, 1}},  // at most five groups
  };
  for (const Case& c : cases) {
    CImageStageWork stage(zor::kDefaultSystem, nullptr);
    stage.chainRecords.SetSize(static_cast<std::int64_t>(c.scores.size()));
    // GroupChains reads the chains through this list and relies on falling scores, which is why
    // each case gives them in that order. The pointers are taken only after chainRecords has its
    // final size.
    stage.sortedChains.SetSize(stage.chainRecords.GetSize());
    for (std::int64_t i = 0; i < stage.chainRecords.GetSize(); ++i) {
      stage.chainRecords[i].meanPieceScore = c.scores[static_cast<std::size_t>(i)];
      stage.sortedChains[i] = &stage.chainRecords[i];
    }
    stage.GroupChains();
    ASSERT_EQ(stage.groups.GetSize(), static_cast<std::int64_t>(c.groupSizes.size())) << c.scores[1];
    for (std::int64_t g = 0; g < stage.groups.GetSize(); ++g) {
      EXPECT_EQ(stage.groups[g].GetSize(), c.groupSizes[static_cast<std::size_t>(g)]);
    }
  }
  CStageChainRecord none;
  // A chain without pieces has a mean of 0 and not the result of a division by zero.
  EXPECT_EQ(ComputeChainMeanScore(none), 0.0);
}

// A trial that records the selections it is given, by group number.
class RecordingTrial : public CStageTrial {
 public:
  using CStageTrial::CStageTrial;
  // Stands in for the real trial and translates the current selection back into group numbers by
  // comparing the first chain of each list with the first of each group. It works only while every
  // group has a first chain and no two share it. Returning true keeps the trial from counting as a
  // failure.
  bool Evaluate() override {
    std::vector<std::int64_t> chosen;
    for (const CStageChainList& list : selection) {
      for (std::int64_t g = 0; g < groups->GetSize(); ++g) {
        if (list[0] == (*groups)[g][0]) chosen.push_back(g);
      }
    }
    seen.push_back(chosen);
    return true;
  }
  std::vector<std::vector<std::int64_t>> seen;
};

TEST_F(ImageStageTest, SubsetsComeDepthFirstAndTheBudgetStopsTheTrials) {
  CImageStageWork stage(zor::kDefaultSystem, nullptr);
  CEdgeChain chains[6];
  stage.chainRecords.SetSize(6);
  stage.groups.SetSize(6);
  // Each group holds one chain of a single point at (10g, 3), so a selection is identified by its
  // groups alone.
  for (int g = 0; g < 6; ++g) {
    chains[g].intPoints.Append(CChainIntPoint{10 * g, 3});
    chains[g].points.Append(CPoint2D{10.0 * g, 3.0});
    stage.chainRecords[g].chain = &chains[g];
    stage.groups[g].Append(&stage.chainRecords[g]);
  }
  {
    RecordingTrial trial(stage, 0, 5);
    trial.groups = &stage.groups;
    trial.EnumerateSubsets(0, 3);
    // With three groups there are 2^3 - 1 = 7 non-empty subsets. Each one is tried before it is
    // extended by a later group, so {0, 1, 2} comes before {0, 2}. The second argument limits the
    // groups taken, since six are present.
    const std::vector<std::vector<std::int64_t>> expected = {{0}, {0, 1}, {0, 1, 2}, {0, 2}, {1}, {1, 2}, {2}};
    EXPECT_EQ(trial.seen, expected);
    EXPECT_EQ(trial.evaluations, 7);
  }
  {
    RecordingTrial trial(stage, 0, 5);
    trial.groups = &stage.groups;
    trial.EnumerateSubsets(0, 1);
    EXPECT_EQ(trial.seen, (std::vector<std::vector<std::int64_t>>{{0}})) << "one group tries only {0}";
  }
  {
    // Regions of single points are too small: every trial fails, five use up the budget.
    stage.regionMargin = 0;
    // The base class is used here, so its real Evaluate runs. The last constructor argument is the
    // budget of failed trials.
    CStageTrial trial(stage, 0, 5);
    trial.groups = &stage.groups;
    trial.EnumerateSubsets(0, 6);
    EXPECT_EQ(trial.found, 0);
    EXPECT_EQ(trial.trialsLeft, 0);
    EXPECT_EQ(trial.evaluations, 6) << "the sixth evaluation finds the budget spent and stops";
  }
}

TEST_F(ImageStageTest, RegionOfASelection) {
  const ZorId inner = zkeltest::MakeImage(zor::kTypeUnsigned8, 64, 48);
  CEdgeChain first;
  CEdgeChain second;
  // Eleven points from x = 20 to 30 on row 20. The sub-pixel points are offset by 0.25 and 0.5, so
  // the checks can tell them from the integer points.
  for (int i = 0; i <= 10; ++i) {
    first.intPoints.Append(CChainIntPoint{20 + i, 20});
    first.points.Append(CPoint2D{20.0 + i + 0.25, 20.5});
    first.directionCodes.Append(static_cast<std::uint8_t>(i));
  }
  second.intPoints.Append(CChainIntPoint{25, 30});
  second.points.Append(CPoint2D{25.0, 30.0});
  second.directionCodes.Append(99);
  CStageChainRecord records[2];
  records[0].chain = &first;
  records[1].chain = &second;
  CStageChainLists selection;
  selection.SetSize(2);
  // Each list of the selection becomes one label in the region: the eleven points of the first
  // chain get 0, the point of the second gets 1.
  selection[0].Append(&records[0]);
  selection[1].Append(&records[1]);

  CStageRegion region(zor::kDefaultSystem);
  ASSERT_EQ(region.Extract(selection, nullptr, 5, inner, 64, 48), 0);
  // The origin is the smallest integer coordinate less the margin: 20 - 5 = 15 on both axes.
  EXPECT_EQ(region.box[0], 15);
  EXPECT_EQ(region.box[1], 15);
  EXPECT_EQ(region.box[2], 26) << "a span of 10 with margin 5";
  EXPECT_EQ(region.box[3], 26);
  ASSERT_NE(region.regionImage, 0);
  EXPECT_EQ(zor::InquireBuffer(region.regionImage, zor::kBufferSizeX), 26);
  ASSERT_EQ(region.x.GetSize(), 12);
  EXPECT_EQ(region.labels[0], 0);
  EXPECT_EQ(region.labels[11], 1);
  // Points are given relative to the box: 20.25 - 15 = 5.25 in x and 20.5 - 15 = 5.5 in y.
  EXPECT_EQ(region.x[0], 5.25);
  EXPECT_EQ(region.y[0], 5.5);
  EXPECT_EQ(region.codes[11], 99);
  EXPECT_EQ(region.valid, 1);

  // Clipped at the inner image's far side.
  second.intPoints[0] = CChainIntPoint{60, 44};
  ASSERT_EQ(region.Extract(selection, nullptr, 5, inner, 64, 48), 0);
  // The point (60, 44) with margin 5 would reach 65 and 49, beyond the 64 by 48 image, so the box
  // ends at its border. Only the integer point was changed, which shows that the box follows the
  // integer points.
  EXPECT_EQ(region.box[2], 64 - 15);
  EXPECT_EQ(region.box[3], 48 - 15);

  // Too large and too small.
  second.intPoints[0] = CChainIntPoint{20 + 1025, 20};
  // The width of 4000 is only claimed in the argument, so that clipping does not reduce the span
  // of 1025 before the size check. A refusal must also drop the image and the points left from the
  // previous success.
  EXPECT_EQ(region.Extract(selection, nullptr, 0, inner, 4000, 48), kRegionTooLarge);
  EXPECT_EQ(region.regionImage, 0);
  EXPECT_EQ(region.x.GetSize(), 0);
  // The x span is still 10, but the rows now span only 20..21. One short side is enough for the
  // refusal.
  second.intPoints[0] = CChainIntPoint{25, 21};
  EXPECT_EQ(region.Extract(selection, nullptr, 0, inner, 64, 48), kRegionTooSmall);
  region.Clear();
  zor::FreeBuffer(inner);
}

TEST_F(ImageStageTest, EdgesAreScoredAndEveryTrialBufferIsFreed) {
  CGeoContext owner(zor::kDefaultSystem);
  CGeoAutoDefineModel model(&owner);
  // The three rectangles lie apart and inside the margin of 5, so each gives at least one chain of
  // its own.
  const ZorId image = MakeRectangles(160, 120, {{20, 20, 30, 30}, {80, 30, 50, 20}, {40, 70, 24, 36}});
  CImageStageWork stage(zor::kDefaultSystem, &owner);
  // The fields are set by hand, so that the single steps can be called and checked one at a time.
  // The inner size is the image less the margin on both sides: 160 - 10 = 150 and 120 - 10 = 110.
  stage.model = &model;
  stage.image = image;
  stage.innerImage = CreateRegionChild(zor::kDefaultSystem, image, 5, 5, 150, 110);
  stage.innerSizeX = 150;
  stage.innerSizeY = 110;
  // Must come first: the scoring works on the pieces made here, and the search on the scored
  // pieces.
  ASSERT_EQ(stage.BuildStageEdges(), 0);
  EXPECT_GE(stage.chainCount, 3);
  EXPECT_GT(stage.pieceTotal, 0);
  EXPECT_GE(stage.region.stageResults[0], 0.0);
  EXPECT_EQ(stage.region.stageResults[0], stage.region.stageResults[1]);
  stage.ScorePieces();
  for (const CStagePieceRecord& p : stage.pieceRecords) {
    // The mean scores and the damping by one minus a score both rely on this range; a score above
    // 1 would turn the damping factor negative.
    EXPECT_GE(p.score, 0.0);
    EXPECT_LE(p.score, 1.0);
    EXPECT_EQ(p.score, p.rankedScore);
  }
  // Whatever the trials give, the trial context, target and result are gone afterwards.
  const std::int32_t code = stage.SearchCandidates();
  // Either outcome is accepted, because this test is about the release of the trial objects and
  // not about which candidate wins.
  EXPECT_TRUE(code == kStageDefined || code == kStageNotFound) << code;
  EXPECT_EQ(stage.trialContext, nullptr);
  // The region goes first, then the inner image, and last the image the inner one is a child of.
  stage.region.Clear();
  zor::FreeBuffer(stage.innerImage);
  // The stage object outlives this line, so the number of the freed buffer must not stay in it.
  stage.innerImage = 0;
  zor::FreeBuffer(image);
}

}  // namespace
