// The match segments of a model (the strength of its pieces, their order, the weight-run split of
// a model with a weight image) and the feature reduction of circle models.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "find/chain_scene.h"
#include "matching/chain_segmenter.h"
#include "models/geo_model.h"
#include "matching/model_feature.h"
#include "models/model_match_segments.h"
#include "models/model_refinement.h"
#include "models/model_search_record.h"
#include "support/host_fixture.h"

namespace {

using zkeltest::CChainScene;

// A model of a given type code, with a weight image or not.
class CTypedModel : public CGeoModel {
 public:
  // The type code is what the selection and reduction code sees of the model's kind: the tests
  // pass 4 for the match segments, 8 for a circle and 16 for a model that is no circle.
  CTypedModel(std::int64_t type, zor::ZorId weights) : m_weights(weights) { SetType(type); }
  // The clone carries the same weight id; no second image is made.
  CGeoModel* Clone() const override { return new CTypedModel(GetType(), m_weights); }
  zor::ZorId GetWeightMask() const override { return m_weights; }

 private:
  // 0 stands for a model without a weight image. The class only hands the id out and does not free
  // it.
  zor::ZorId m_weights;
};

// Magnitude 2 s^2 reads table entry s^2 = 256 s: strength s.
std::uint16_t MagnitudeOfStrength(std::int64_t s) { return static_cast<std::uint16_t>(2 * s * s); }

// Points (0, y) to (n - 1, y), one apart, so the geometry is straight even where a test marks the
// chain as closed.
std::vector<CPoint2D> Line(double y, std::int64_t n) {
  std::vector<CPoint2D> points;
  for (std::int64_t i = 0; i < n; ++i) points.push_back(CPoint2D{static_cast<double>(i), y});
  return points;
}

// Point i has strength i + 1, so a sum shows which points were read: 3 to 4 gives 4 + 5 = 9, and 6
// to 6 gives the single 7, so both ends count. A first index above the last runs over the chain's
// end: 6 + 7 + 8 + 9 + 10, then 1 + 2 + 3, makes 46.
TEST(PointStrengthTest, SumsTheTableOverTheRangeAndWrapsWhenItRunsBackwards) {
  CEdgeChain chain;
  for (std::int64_t i = 0; i < 10; ++i) {
    chain.points.Append(CPoint2D{static_cast<double>(i), 0.0});
    chain.magnitudes.Append(MagnitudeOfStrength(i + 1));
  }
  struct Case {
    std::int64_t first;
    std::int64_t last;
    double sum;
  };
  // 5 to 2 on 10 points: 0, 1, 2, 5, 6, 7, 8, 9.
  for (const Case& c : {Case{5, 2, 46.0}, Case{3, 4, 9.0}, Case{6, 6, 7.0}, Case{0, 9, 55.0}}) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(SumPointStrength(chain, c.first, c.last), c.sum);
  }
  // Odd magnitudes halve down; the largest reads the table's last entry (256 x 181.0...).
  chain.magnitudes[0] = 3;
  // Halves down to entry 32767, whose root is about 181.02; the division by 256 drops the fraction
  // and leaves 181.
  chain.magnitudes[1] = 65535;
  chain.magnitudes[2] = 7;  // entry 3: 443.4 -> 443 / 256 -> 1
  EXPECT_EQ(SumPointStrength(chain, 0, 2), 1.0 + 181.0 + 1.0);
}

// The comparison takes untyped pointers and reads the double at the start of each record, so a
// sort key must stay the first member. The larger value answers negative and comes first; equal
// values answer 0.
TEST(PointStrengthTest, CompareFirstDoubleDescOrdersDecreasing) {
  struct Record {
    double value;
    std::int64_t other;
  };
  const Record a{2.0, 0};
  const Record b{1.0, 9};
  EXPECT_LT(CompareFirstDoubleDesc(&a, &b), 0);
  EXPECT_GT(CompareFirstDoubleDesc(&b, &a), 0);
  EXPECT_EQ(CompareFirstDoubleDesc(&a, &a), 0);
}

class MatchSegmentsTest : public zkeltest::HostTest {
 protected:
  // The scene is built on the set, so the set must be declared before it: members are constructed
  // in declaration order and destroyed in reverse.
  MatchSegmentsTest() : scene(set) {}

  // A chain of n points of constant strength as one piece of the set's feature list.
  CEdgeChain* AddPiece(double y, std::int64_t n, std::int64_t strength, bool closed = false) {
    CEdgeChain* chain = scene.AddChain(Line(y, n), closed);
    for (std::int64_t i = 0; i < n; ++i) chain->magnitudes.Append(MagnitudeOfStrength(strength));
    if (set.featureList.Get() == nullptr) set.featureList.Reset(new CEdgeSegmentList);
    // The piece spans its whole chain, so its strength is n times the strength of one point.
    auto* piece = new CEdgeSegment(chain, 0, n - 1, 0, n - 1);
    // Taken before the append, the count is the position the piece is about to get; the tests use
    // the index to get back to the piece's place in the list.
    piece->index = set.featureList->GetCount();
    set.featureList->Append(piece);
    return chain;
  }

  CModelEdgeSet set;
  CChainScene scene;
  CModelSearchRecord record;
};

// Tripling needs both a closed chain and a straightness below 20: 19.9 turns 20 into 60 and
// overtakes the 50s, while exactly 20.0 stays at 20. The expected order is therefore 60, 50, 50,
// 20, with the two equal pieces in list order.
TEST_F(MatchSegmentsTest, PiecesGoByStrengthAndClosedCurvedChainsCountTriple) {
  CTypedModel model(4, 0);
  set.model = &model;
  AddPiece(0.0, 5, 10);                                       // 50
  AddPiece(10.0, 5, 4, true)->straightness = 19.9;            // 3 x 20
  AddPiece(20.0, 5, 4, true)->straightness = 20.0;            // 20
  AddPiece(30.0, 5, 10);                                      // 50, after the first
  SelectModelMatchSegments(set, record);
  ASSERT_EQ(record.matchSegments.GetSize(), 4);
  const std::int64_t order[] = {1, 0, 3, 2};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(record.matchSegments[k], (*set.featureList)[order[k]]) << k;
  // The model is a local of the test and dies before the fixture's set, so the pointer is cleared
  // first.
  set.model = nullptr;
}

TEST_F(MatchSegmentsTest, WithoutAWeightImageTheBest150PiecesAreTaken) {
  CTypedModel model(4, 0);
  set.model = &model;
  for (std::int64_t i = 0; i < 200; ++i) AddPiece(static_cast<double>(i), 3, 1 + i % 7);
  SelectModelMatchSegments(set, record);
  ASSERT_EQ(record.matchSegments.GetSize(), kMostMatchPieces);
  // Strengths 5 to 7 hold 28 pieces each, 1 to 4 hold 29: the 150 best are the strengths 7 to 3
  // and 8 of strength 2, in piece order within a strength.
  std::int64_t previousStrength = 8;
  // Not compared for the first piece: its strength of at most 7 differs from the starting 8, so
  // the index check is skipped.
  std::int64_t previousIndex = -1;
  for (const CEdgeSegment* piece : record.matchSegments) {
    const std::int64_t strength = 1 + piece->index % 7;
    ASSERT_LE(strength, previousStrength);
    // Equal strengths must keep their list order; a sort that shuffles ties would also change
    // which 8 pieces of strength 2 make the cut.
    if (strength == previousStrength) {
      EXPECT_GT(piece->index, previousIndex);
    }
    previousStrength = strength;
    previousIndex = piece->index;
  }
  // 3 x 28 + 2 x 29 = 142 pieces have strength 3 or more, so the last of the 150 must have
  // strength 2.
  EXPECT_EQ(previousStrength, 2);
  set.model = nullptr;
}

// Six straight chains of 104 points weighing +, 0, +, 0, +, 0, -, 0 in turn: every point its own
// weight run (104 per piece), three times as many positive points as negative ones.
TEST_F(MatchSegmentsTest, AWeightImageSharesOut256RunsByTheSignsOfThePoints) {
  // The id 1 only has to differ from 0; the weights themselves are appended to the chains below.
  CTypedModel model(4, 1);
  set.model = &model;
  const std::int8_t pattern[8] = {5, 0, 5, 0, 5, 0, -5, 0};
  for (int c = 0; c < 6; ++c) {
    CEdgeChain* chain = scene.AddChain(Line(10.0 * c, 104), false);
    for (std::int64_t i = 0; i < 104; ++i) {
      chain->pointWeights.Append(pattern[i % 8]);
      // Every point gets the same magnitude, so strength favours neither sign.
      chain->magnitudes.Append(100);
    }
  }
  // The set owns the segmenter after the reset; the raw pointer stays valid for as long as the set
  // keeps it.
  auto* segmenter = new CChainSegmenter(0.25);
  set.segmenter.Reset(segmenter);
  CGrowArray<std::int64_t> counts;
  RunParallelEvaluation(*segmenter, set.allChains, counts, true);
  set.featureList.Reset(new CEdgeSegmentList);
  segmenter->TakeSegments(*set.featureList);
  ASSERT_EQ(set.featureList->GetCount(), 6);
  // Confirms that the runs are about one point long. Longer runs would leave too few to exceed the
  // limit and the shares below would prove nothing.
  ASSERT_GE(segmenter->GetWeightRuns(0).GetSize(), 100);

  SelectModelMatchSegments(set, record);
  ASSERT_EQ(record.matchSegments.GetSize(), kMostMatchRuns);
  std::int64_t positive = 0;
  std::int64_t negative = 0;
  for (const CEdgeSegment* run : record.matchSegments) {
    // Points of weight 0 form runs too, but none of them may be selected.
    ASSERT_NE(run->weight, 0);
    (run->weight > 0 ? positive : negative) += 1;
  }
  // Each chain repeats the pattern 13 times: 39 positive and 13 negative points, 234 and 78 over
  // six chains. Of 256 places the positive runs get 256 x 234 / 312 = 192, the negative ones the
  // other 64.
  EXPECT_EQ(positive, 192);
  EXPECT_EQ(negative, 64);
  set.model = nullptr;
}

// ---- Circle features -------------------------------------------------------------------------------

class CircleFeaturesTest : public zkeltest::HostTest {
 protected:
  // Features of lengths 10, 10.5 and 20 between vertices (0, 1), (2, 3), (4, 5), and their reverse
  // twins; the first three selected, the twins candidates.
  void SetUp() override {
    zkeltest::HostTest::SetUp();
    for (std::int64_t i = 0; i < 6; ++i) vertices[i].index = i;
    const double lengths[3] = {10.0, 10.5, 20.0};
    for (int k = 0; k < 3; ++k) {
      forward[k] = Feature(2 * k, 2 * k + 1, lengths[k]);
      // A twin has the same length with start and end vertex exchanged.
      twin[k] = Feature(2 * k + 1, 2 * k, lengths[k]);
      set.selectedFeatures.AppendPayload(forward[k]);
    }
    for (int k = 0; k < 3; ++k) set.candidateFeatures.AppendPayload(twin[k]);
    settings = std::make_unique<CGeoSearchSettings>(zor::kDefaultSystem);
    set.settings = settings.get();
  }
  // The test's own model is already gone when this runs, so the set must drop its pointers before
  // the fixture is taken apart.
  void TearDown() override {
    set.model = nullptr;
    set.settings = nullptr;
    zkeltest::HostTest::TearDown();
  }
  CModelFeature* Feature(std::int64_t start, std::int64_t end, double length) {
    auto* f = new CModelFeature;
    f->startVertex = &vertices[start];
    f->endVertex = &vertices[end];
    f->length = length;
    return f;
  }
  // The list ends at its sentinel, not at null, so the walk stops there.
  static std::vector<CModelFeature*> Contents(const CPtrList<CModelFeature>& list) {
    std::vector<CModelFeature*> out;
    for (auto* node = list.GetFirst(); node != list.GetSentinel(); node = node->next) out.push_back(node->payload);
    return out;
  }

  // The features point into this array; declared before the set, it outlives the lists that hold
  // them.
  CSegmentEntry vertices[6];
  CModelFeature* forward[3] = {};
  CModelFeature* twin[3] = {};
  std::unique_ptr<CGeoSearchSettings> settings;
  CModelEdgeSet set;
  CModelSearchRecord record;
};

// Lengths 10 and 10.5 count as one length, and the first met, 10, stands for both. The answer 2
// counts lengths, not the four features kept. The chosen features come first, 20 before 10, then
// their twins in the same order.
TEST_F(CircleFeaturesTest, OneFeaturePerLengthWithItsTwin) {
  CTypedModel circle(8, 0);
  set.model = &circle;
  set.candidateFeatures.SetCursor(set.candidateFeatures.GetSentinel());  // the run goes in front
  EXPECT_EQ(ReduceCircleFeatures(set, record), 2);
  const std::vector<CModelFeature*> kept{forward[2], forward[0], twin[2], twin[0]};
  EXPECT_EQ(Contents(set.selectedFeatures), kept);
  EXPECT_EQ(Contents(set.candidateFeatures), (std::vector<CModelFeature*>{forward[1], twin[1]}));
  // The record receives the same feature pointers in the order of the selected list.
  ASSERT_EQ(record.features.GetSize(), 4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(record.features[k], kept[static_cast<std::size_t>(k)]);
  EXPECT_TRUE(set.restFeatures.IsEmpty());
}

// The cursor decides which of two twins is met first. Here the twin of 10 precedes its forward
// feature and is chosen, while for 20 the forward one still comes first, so only the pair of
// length 10 changes places.
TEST_F(CircleFeaturesTest, TheSelectedRunGoesBehindTheCursor) {
  CTypedModel circle(8, 0);
  set.model = &circle;
  set.candidateFeatures.SetCursor(set.candidateFeatures.GetFirst());  // on the first twin
  // Candidates: twin 10, 10, 10.5, 20, twin 10.5, twin 20; the twin of 10 starts the selection.
  EXPECT_EQ(ReduceCircleFeatures(set, record), 2);
  EXPECT_EQ(Contents(set.selectedFeatures), (std::vector<CModelFeature*>{forward[2], twin[0], twin[2], forward[0]}));
}

// The same two features are left over as without the setting, but they move to the rest list and
// the candidates end up empty.
TEST_F(CircleFeaturesTest, UnderTheGlobalPresearchTheLeftoversGoToTheRestList) {
  CTypedModel circle(8, 0);
  set.model = &circle;
  settings->SetGlobalPresearch(true);
  set.candidateFeatures.SetCursor(set.candidateFeatures.GetSentinel());
  EXPECT_EQ(ReduceCircleFeatures(set, record), 2);
  EXPECT_TRUE(set.candidateFeatures.IsEmpty());
  EXPECT_EQ(Contents(set.restFeatures), (std::vector<CModelFeature*>{forward[1], twin[1]}));
}

// For a type other than a circle nothing is merged, reordered or recorded, so a 0 tells the caller
// that the lists are as they were.
TEST_F(CircleFeaturesTest, OtherModelsAnswerZeroAndKeepTheirLists) {
  CTypedModel square(16, 0);
  set.model = &square;
  EXPECT_EQ(ReduceCircleFeatures(set, record), 0);
  EXPECT_EQ(Contents(set.selectedFeatures), (std::vector<CModelFeature*>{forward[0], forward[1], forward[2]}));
  EXPECT_EQ(Contents(set.candidateFeatures), (std::vector<CModelFeature*>{twin[0], twin[1], twin[2]}));
  EXPECT_EQ(record.features.GetSize(), 0);
}

}  // namespace
