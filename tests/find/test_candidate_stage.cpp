// The candidate stage's records and containers: the rules of the segment records, the records of a
// prepared target (two per piece of positive length), the worker bins, the budgets, the search
// target record's reset, and the chain correspondences of both presearch kinds, serial and in
// parallel chunks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <bit>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "settings/search_settings.h"
#include "chain_scene.h"
#include "edges/chains/chain_list.h"
#include "edges/chains/edge_chain.h"
#include "matching/model_edge_sets.h"
#include "find/candidate_stage.h"
#include "matching/chain_correspondence.h"
#include "matching/chain_segmenter.h"
#include "find/search_target_record.h"
#include "matching/segment_record.h"
#include "foundation/exceptions.h"
#include "foundation/kept_host_buffers.h"
#include "models/model_search_record.h"
#include "matching/model_source.h"
#include "support/both_paths.h"
#include "support/find_scene.h"
#include "support/object_find.h"
#include "support/host_fixture.h"
#include "zor/settings.h"
#include "zor/tasks.h"

namespace {

using zkeltest::FindScene;

constexpr double kPi = 3.14159265358979323846;

// ---- Records --------------------------------------------------------------------------------------

TEST(SegmentRecordRules, AngleRatioFilterAndEnabled) {
  struct AngleCase {
    double angle;
    double turnFactor;
  };
  // The factor is 1 when the cosine is positive and the angle is not exactly 0, and |sin|
  // otherwise. That makes 0.0 a special case: its cosine is 1, yet the factor expected is |sin 0|
  // = 0.
  const AngleCase angles[] = {
      {0.0, 0.0},                          // a straight continuation: |sin 0|
      {0.5, 1.0},                          // a gentle corner
      {kPi / 2, 1.0},                      // cos just above 0 in doubles
      {2.0, std::fabs(std::sin(2.0))},     // beyond a quarter turn
      {-2.5, std::fabs(std::sin(-2.5))},
  };
  for (const AngleCase& c : angles) {
    CSegmentRecord r;
    r.SetAngle(c.angle);
    EXPECT_DOUBLE_EQ(r.turnFactor, c.turnFactor) << c.angle;
    r.SetFilterLength(4.0);
    EXPECT_DOUBLE_EQ(r.filterExtent, 4.0 * c.turnFactor);
    // Writing the field directly leaves filterExtent at the value for 4.0. Only the
    // UpdateFilterExtent call that follows brings it to 6.0 times the turn factor, whereas
    // SetFilterLength does both steps at once.
    r.filterLength = 6.0;
    r.UpdateFilterExtent();
    EXPECT_DOUBLE_EQ(r.filterExtent, 6.0 * c.turnFactor);
  }

  struct RatioCase {
    double ratio;
    double deviation;
  };
  // The expected deviations are symmetric about a ratio of 1: 2.0 gives 2 - 1 = 1, and 0.5 gives 1
  // - 1 / 0.5 = -1, so twice as long and half as long lie equally far from 0.
  const RatioCase ratios[] = {{2.0, 1.0}, {1.0, 0.0}, {0.5, -1.0}, {0.0, 7.0}};  // 0 keeps the old 7
  for (const RatioCase& c : ratios) {
    CSegmentRecord r;
    r.ratioDeviation = 7.0;
    r.SetLengthRatio(c.ratio);
    EXPECT_EQ(r.lengthRatio, c.ratio);
    EXPECT_DOUBLE_EQ(r.ratioDeviation, c.deviation) << c.ratio;
  }

  CSegmentRecord r;
  r.SetEnabled(0);
  EXPECT_EQ(r.enabled, 0);
  EXPECT_EQ(r.enabledForSomeModel, 0) << "the first call clears it";
  EXPECT_EQ(r.tested, 1);
  r.SetEnabled(0);
  EXPECT_EQ(r.enabledForSomeModel, 0);
  r.SetEnabled(1);
  EXPECT_EQ(r.enabled, 1);
  EXPECT_EQ(r.enabledForSomeModel, 1);
  r.SetEnabled(0);
  EXPECT_EQ(r.enabled, 0);
  EXPECT_EQ(r.enabledForSomeModel, 1) << "once enabled for some model it stays";
}

TEST(SegmentRecordRules, WeightsAndTheBestModel) {
  std::int64_t current = 0;
  CSegmentRecord r;
  // The record reads the model index through this pointer at each store or lookup, so changing the
  // one variable switches the model for every record that points at it. The variable must outlive
  // those uses.
  r.currentModel = &current;
  // Both marks are set first so that the zero sum checked below shows that ResetWeights clears
  // them as well as sizing the weights.
  r.flags[0] = r.flags[1] = 1;
  r.ResetWeights(3);
  EXPECT_EQ(r.weights.GetSize(), 3);
  EXPECT_EQ(r.flags[0] + r.flags[1], 0);
  EXPECT_EQ(r.bestModel, 0);

  struct Step {
    std::int64_t model;
    std::int64_t weight;
    std::int64_t best;
  };
  // The steps run on the same record, so each expected value depends on the ones before it. After
  // {2, 6} the best weight is 6, and the -3 stored for model 0 lands in that model's own slot
  // without moving the best.
  const Step steps[] = {
      {1, 0, 0},   // 0 never changes the best model
      {1, 5, 1},
      {2, 5, 1},   // equal to the best: unchanged
      {2, 6, 2},
      {0, -3, 2},
  };
  for (const Step& s : steps) {
    current = s.model;
    r.StoreWeight(s.weight);
    EXPECT_EQ(r.bestModel, s.best) << s.model << " " << s.weight;
    EXPECT_EQ(r.WeightForCurrentModel(), s.weight);
  }
  // The current model is 0 here, with weight -3, while the best is still model 2. The two lookups
  // must therefore read different slots.
  EXPECT_EQ(r.WeightForBestModel(), 6);
  current = 7;  // beyond the weights: nothing stored
  r.StoreWeight(100);
  EXPECT_EQ(r.bestModel, 2);
  EXPECT_EQ(r.WeightForCurrentModel(), 0);

  // Borrowed storage: sizing within it keeps the block, beyond it gives a private copy.
  std::int64_t block[4] = {9, 9, 9, 9};
  r.weights.Attach(block, 4);
  r.ResetWeights(4);
  // The block was filled with 9s, so the 0 found in its last element shows that the reset wrote
  // through to the borrowed storage and not to a copy.
  EXPECT_TRUE(r.weights.IsBorrowed());
  EXPECT_EQ(block[3], 0);
  r.ResetWeights(6);
  EXPECT_FALSE(r.weights.IsBorrowed());
  EXPECT_EQ(r.weights.GetSize(), 6);
  r.ResetPairScores(2);
  EXPECT_EQ(r.pairScores.GetSize(), 2);
  EXPECT_EQ(r.pairScores[1], 0);
}

// The turn factor as first written, computing cos x for its sign.
double TurnFactorByCosine(double x) { return (std::cos(x) > 0.0 && x != 0.0) ? 1.0 : std::fabs(std::sin(x)); }

TEST(SegmentRecordRules, TurnFactorReadsTheSignOfTheCosineFromTheAngle) {
  // This double lies just below the true quarter turn, so its cosine is still positive, while the
  // next double above it has a negative one. An implementation that compares angles has to place
  // its limit between exactly these two values.
  const double halfPi = 1.5707963267948966;
  const double pi = 3.141592653589793;
  const double inf = std::numeric_limits<double>::infinity();
  // Beyond the range from -pi to pi the sign of the cosine repeats, so 7.0 (cosine about 0.75)
  // gives 1 and 4.0 gives |sin 4|. The infinities and the NaN all give NaN in the reference,
  // because the cosine test fails and the sine is NaN.
  std::vector<double> angles = {0.0, -0.0, 1e-300, -1e-300, 0.5, -2.5, 3.0, 4.0, -4.0, 7.0, 1e6, -1e6, inf, -inf,
                                std::numeric_limits<double>::quiet_NaN()};
  for (const double edge : {halfPi, pi}) {
    for (const double sign : {1.0, -1.0}) {
      double v = sign * edge;
      // Four steps towards zero, then nine values going outwards, cover the edge itself and the
      // four neighbouring doubles on either side, where a limit that is off by one double would
      // show.
      for (int k = 0; k < 4; ++k) v = std::nextafter(v, 0.0);
      for (int k = 0; k < 9; ++k, v = std::nextafter(v, sign * inf)) angles.push_back(v);
    }
  }
  // A fixed seed keeps the engine's sequence the same from run to run, so a failure can be
  // repeated.
  std::mt19937_64 random(108);
  std::uniform_real_distribution<double> turn(-pi, pi);
  for (int k = 0; k < 20000; ++k) angles.push_back(turn(random));
  for (const double x : angles) {
    const double expected = TurnFactorByCosine(x);
    const double got = SegmentTurnFactor(x);
    // NaN compares unequal to itself and its bits may legitimately differ between two
    // computations, so such inputs are checked only for being NaN.
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(got)) << x;
    } else {
      // Comparing bits is stricter than comparing doubles: it also tells 0.0 from -0.0 and allows
      // no rounding difference.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected)) << std::hexfloat << x;
    }
  }
}

// The comparators return a negative number when the first record belongs earlier. One looks at
// each record's own best model, the other at the model both records currently point to, so the
// same pair can come out in opposite orders.
TEST(SegmentRecordRules, ComparatorsPutTheHeaviestFirst) {
  std::int64_t current = 1;
  CSegmentRecord a;
  CSegmentRecord b;
  for (CSegmentRecord* r : {&a, &b}) {
    r->currentModel = &current;
    r->ResetWeights(2);
  }
  current = 0;
  // After these stores a holds 3 and 10 for models 0 and 1, so its best model is 1, and b holds 8
  // and 1, so its best model is 0. The best weights come from different models on purpose.
  a.StoreWeight(3);
  b.StoreWeight(8);
  current = 1;
  a.StoreWeight(10);
  b.StoreWeight(1);
  EXPECT_EQ(CompareRecordsByBestWeight(&a, &b), -1);  // 10 against 8
  EXPECT_EQ(CompareRecordsByBestWeight(&b, &a), 1);
  EXPECT_EQ(CompareRecordsByBestWeight(&a, &a), 0);
  EXPECT_EQ(CompareRecordsForCurrentModel(&a, &b), -1);  // 10 against 1
  // Only the shared index changes here. The order turns round without any write to the records, so
  // a list sorted for one model has to be sorted again once the index moves.
  current = 0;
  EXPECT_EQ(CompareRecordsForCurrentModel(&a, &b), 1);   // 3 against 8
}

// ---- Worker bins and budgets ----------------------------------------------------------------------

std::vector<std::uint64_t> Bins(const CObjArray<CSegmentRecord>& records, std::int64_t binCount) {
  // The bins start at 99 so that a count the division forgets to write, or adds to without
  // clearing first, shows up as a wrong value.
  std::vector<std::uint64_t> bins(static_cast<std::size_t>(binCount), 99);
  DivideIntoWorkerBins(records.GetData(), records.GetSize(), bins.data(), binCount);
  return bins;
}

TEST(CandidateWorkerBins, EqualWeightsAndZeroTotal) {
  std::int64_t current = 0;
  CObjArray<CSegmentRecord> records(100);
  for (CSegmentRecord& r : records) {
    r.currentModel = &current;
    r.ResetWeights(1);
    r.StoreWeight(7);
  }
  // The total is 700 and the limit per bin 70. Ten records reach 70 without exceeding it; the
  // eleventh does, opens the next bin and is counted there while the running sum restarts at 0.
  // Each later bin thus takes that record and ten more, and after 10 + 8 * 11 = 98 records two are
  // left for the last bin.
  EXPECT_EQ(Bins(records, 10), (std::vector<std::uint64_t>{10, 11, 11, 11, 11, 11, 11, 11, 11, 2}));
  for (CSegmentRecord& r : records) r.ResetWeights(1);
  // With all weights 0 the limit is 0 as well, and a running sum of 0 never exceeds it, so every
  // record stays in the first bin.
  EXPECT_EQ(Bins(records, 10), (std::vector<std::uint64_t>{100, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Heaviest first: the heavy record crosses the limit at once and opens the second bin, which
  // takes every record after it.
  records[57].StoreWeight(1000);
  records[3].StoreWeight(1);
  // The total is 1001 and the limit 500.5. The weight of 1000 comes first wherever its record
  // stands in the array, so the first bin stays empty.
  EXPECT_EQ(Bins(records, 2), (std::vector<std::uint64_t>{0, 100}));
  records[3].StoreWeight(1000);
  // The total is 2000 and the limit about 666.7. Each of the two heavy records crosses it alone:
  // the first opens bin 1, the second opens bin 2, and the 98 records of weight 0 follow in bin 2.
  EXPECT_EQ(Bins(records, 3), (std::vector<std::uint64_t>{0, 1, 99}));
}

// The bins by the records sorted heaviest first, as a plain reference: the counts must not depend
// on sorting the weights instead of the records.
std::vector<std::uint64_t> BinsOfSortedRecords(const CObjArray<CSegmentRecord>& records, std::int64_t binCount) {
  std::vector<const CSegmentRecord*> sorted;
  double total = 0.0;
  for (const CSegmentRecord& r : records) {
    sorted.push_back(&r);
    total += static_cast<double>(r.WeightForBestModel());
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const CSegmentRecord* a, const CSegmentRecord* b) { return CompareRecordsByBestWeight(a, b) < 0; });
  std::vector<std::uint64_t> bins(static_cast<std::size_t>(binCount), 0);
  // The limit is kept as a double, not an integer quotient: with a total of 1001 and two bins,
  // rounding down would move it from 500.5 to 500 and could shift a record on the edge.
  const double limit = total / static_cast<double>(binCount);
  std::int64_t bin = 0;
  double run = 0.0;
  for (const CSegmentRecord* r : sorted) {
    run += static_cast<double>(r->WeightForBestModel());
    // The record that crosses the limit is counted in the new bin, but its weight is dropped from
    // the new running sum. Carrying the weight over would make the later bins smaller than the
    // expected counts.
    if (run > limit) {
      // The index stops at the last bin, which takes whatever remains. With a single bin this
      // keeps all records in bin 0 however often the limit is crossed.
      bin = std::min(binCount - 1, bin + 1);
      run = 0.0;
    }
    ++bins[static_cast<std::size_t>(bin)];
  }
  return bins;
}

// The two computations must agree on the counts alone. Which of several equally heavy records
// falls into which bin is not compared, and that is why ties are no obstacle to sorting bare
// weights.
TEST(CandidateWorkerBins, RandomWeightsOfSeveralModelsAgainstSortedRecords) {
  std::mt19937_64 random(108);
  std::int64_t current = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const std::int64_t n = 1 + static_cast<std::int64_t>(random() % 700);
    const std::int64_t models = 1 + static_cast<std::int64_t>(random() % 3);
    // Few distinct weights (many ties), or a wide range; some zero and negative weights.
    const std::int64_t range = trial % 2 == 0 ? 6 : 1 << 20;
    CObjArray<CSegmentRecord> records(n);
    for (CSegmentRecord& r : records) {
      r.currentModel = &current;
      r.ResetWeights(models);
      for (std::int64_t m = 0; m < models; ++m) {
        // All the records share this index, so it has to be set before each store.
        // WeightForBestModel afterwards reads through each record's own best model and no longer
        // depends on it.
        current = m;
        r.StoreWeight(static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(range)) - (trial % 5 == 0 ? 2 : 0));
      }
    }
    for (const std::int64_t binCount : {1, 3, 10}) {
      EXPECT_EQ(Bins(records, binCount), BinsOfSortedRecords(records, binCount)) << trial << ", " << binCount << " bins";
    }
  }
}

TEST(CandidateBudgets, SwitchAndModelsWithoutChainItems) {
  struct Case {
    std::int64_t count;
    std::int64_t items;
    bool on;
    std::int64_t budget;
  };
  // With the switch off the budget is the count itself. With it on, it is twice the integer
  // quotient plus one: 7 records over 3 items give (7 / 3 + 1) * 2 = 6, and 2 over 3 give (0 + 1)
  // * 2 = 2.
  const Case cases[] = {
      {7, 3, false, 7}, {7, 3, true, 6}, {2, 3, true, 2}, {9, 3, true, 8},
      {7, 0, true, 2},  // no chain items: the quotient counts as 0
      {7, -1, true, 2}, {0, 0, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CorrespondenceBudget(c.count, c.items, c.on), c.budget) << c.count << " " << c.items << " " << c.on;
  }
}

TEST(CandidateChunks, RangesOfTheChunks) {
  struct Case {
    std::int64_t chunk, chunks, total, first, end;
  };
  // Ranges are half open and join without gaps: of 131 in two chunks the first ends at 65, where
  // the second begins, and the last reaches the total. A chunk count of 0 means the whole range,
  // and with fewer elements than chunks a range may be empty, as 0 to 0 for two elements in three
  // chunks.
  const Case cases[] = {
      {0, 2, 131, 0, 65}, {1, 2, 131, 65, 131}, {0, 0, 131, 0, 131}, {2, 3, 10, 6, 10}, {0, 3, 2, 0, 0},
  };
  for (const Case& c : cases) {
    // Starting from -1 makes an output that the function leaves unset visible, since 0 is a valid
    // result.
    std::int64_t first = -1;
    std::int64_t end = -1;
    CorrespondenceChunkRange(c.chunk, c.chunks, c.total, first, end);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(end, c.end);
  }
}

TEST(CandidateSearchTargetRecord, ResetReleasesWhatClearKeeps) {
  CSearchTargetRecord record;
  // A null pointer is enough here: the test only needs the array to own some storage that Reset
  // can later give back.
  CEdgeSegment* piece = nullptr;
  record.Pieces().Append(piece);
  record.ModelSlots().SetSize(2);
  record.SetModelCount(3);
  record.SetSegmentRecordCount(5);
  record.SetBinCount(4);
  // Setting the segment record count sizes every model slot's own array, while the model count
  // sizes the value arrays. The slots were sized beforehand, so that the count has something to
  // reach.
  EXPECT_EQ(record.ModelSlots()[1].GetSize(), 5);
  EXPECT_EQ(record.SecondValues().GetSize(), 3);
  record.SetActiveCount(2, 9);
  EXPECT_EQ(record.GetActiveCount(2), 9);
  // Index 3 lies just past the three models, and the lookup answers 0 for it instead of reading
  // beyond the array.
  EXPECT_EQ(record.GetActiveCount(3), 0);
  record.Bin(3) = 2;
  EXPECT_EQ(record.AdvanceBin(), 0);
  record.Validate();
  EXPECT_TRUE(record.IsReady());

  record.Reset();
  // Capacity is checked and not size, because an array can be empty and still hold its block. Only
  // a capacity of 0 shows that the storage was released.
  EXPECT_EQ(record.Pieces().GetCapacity(), 0);
  EXPECT_EQ(record.ModelSlots().GetCapacity(), 0);
  EXPECT_EQ(record.FirstValues().GetCapacity(), 0);
  EXPECT_EQ(record.GetBinCount(), 0);
  EXPECT_EQ(record.GetModelCount(), 0);
  EXPECT_EQ(record.GetSegmentRecordCount(), 0);
  // The bin had been advanced above, so this shows that Reset also returns the position to the
  // start. A record used again would otherwise begin part of the way through its bins.
  EXPECT_EQ(record.GetCurrentBin(), 0);
  record.Validate();
  EXPECT_FALSE(record.IsReady());
}

// ---- Records of a prepared target -----------------------------------------------------------------

// n model search records with model indices 0 .. n-1 and the given largest chain item counts.
void AddSearchRecords(CModelSearchList& list, const std::vector<std::int64_t>& largest) {
  for (std::size_t i = 0; i < largest.size(); ++i) {
    // Moving the cursor to the last entry before each insertion appends the new record, so list
    // order and model index agree. Numbering starts from 0 in every call, so a list should be
    // filled by one call only.
    list.SetCursor(list.GetLast());
    CModelSearchRecord& r = list.InsertAfterCursor()->payload;
    r.modelIndex = static_cast<std::int64_t>(i);
    r.largestChainItemCount = largest[i];
  }
}

class CandidateStageTest : public zkeltest::HostTest {};

TEST_F(CandidateStageTest, TwoRecordsPerPieceOfPositiveLength) {
  FindScene scene;
  // The scale range setting decides what the records vote with: the length ratio when it is on,
  // the plain length when it is off. Both need a newly prepared set.
  for (const bool scaleRange : {false, true}) {
    scene.settings.SetWorkingScaleRange(scaleRange);
    CTargetEdgeSet set;
    set.Bind(&scene.settings, nullptr, nullptr);
    ASSERT_EQ(set.Prepare(scene.targetImage, true), 0);
    CModelSearchList list;
    AddSearchRecords(list, {1, 1});
    PrepareTargetSegments(set, list);

    const CFindModelRecordArray& items = *set.modelRecords;
    std::int64_t withRecords = 0;
    std::int64_t withoutRecords = 0;
    for (const CEdgeChain* chain : set.selectedChains) {
      for (const CEdgeSegment* piece : set.chainSegments[chain->chainIndex]) {
        const CPieceRecords& pair = set.pieceRecords[piece->index];
        // The piece's start is entry 1 and its end is entry 0. The first record begins at the
        // start and the second at the end, so swapping these indices would exchange the two
        // records in every check below.
        const CSegmentEntry* s = set.featureJunctions[piece->index].entry[1];
        const CSegmentEntry* e = set.featureJunctions[piece->index].entry[0];
        ASSERT_TRUE(s != nullptr && e != nullptr);
        const double len = std::hypot(e->junctionX - s->junctionX, e->junctionY - s->junctionY);
        // Written as a negation so that a NaN length also counts as no length; a plain comparison
        // with <= 0 would let it through.
        if (!(len > 0.0)) {
          EXPECT_EQ(pair.count, 0);
          ++withoutRecords;
          continue;
        }
        ++withRecords;
        ASSERT_EQ(pair.count, 2);
        const CSegmentRecord& a = *pair.records[0];
        const CSegmentRecord& b = *pair.records[1];
        EXPECT_EQ(a.firstFeature, s);
        EXPECT_EQ(b.firstFeature, e);
        EXPECT_EQ(a.length, len);
        EXPECT_EQ(b.length, len);
        EXPECT_EQ(a.angle, s->angle);
        EXPECT_EQ(b.turnFactor, SegmentTurnFactor(e->angle));
        // The two records run along the piece in opposite directions. Comparing through the cosine
        // avoids the jump where an angle wraps, since a difference of pi and one of -pi both give
        // -1.
        EXPECT_NEAR(std::cos(a.direction - b.direction), -1.0, 1e-12);
        for (const CSegmentRecord* r : {&a, &b}) {
          EXPECT_EQ(r->currentModel, &set.currentModel);
          ASSERT_EQ(r->weights.GetSize(), 2);
          EXPECT_TRUE(r->weights.IsBorrowed()) << "weights live in the stage's block";
          EXPECT_EQ(r->weights[0] + r->weights[1], 0);
          // The ratio is the record's length over the neighbour's length at its first feature.
          // Without a positive neighbour length the division is not made: the record is marked not
          // valid and its ratio is 0.
          const double reference = r->firstFeature->neighbourLength;
          EXPECT_EQ(r->valid, reference > 0.0 ? 1 : 0);
          EXPECT_EQ(r->lengthRatio, reference > 0.0 ? r->length / reference : 0.0);
          EXPECT_EQ(r->voteLength, scaleRange ? r->lengthRatio : r->length);
        }
      }
    }
    // Without this the equality below would also hold for a target that gave no pieces at all, as
    // 0 equals 2 * 0.
    EXPECT_GT(withRecords, 0);
    EXPECT_EQ(items.GetSize(), 2 * withRecords);
    EXPECT_EQ(set.recordLists[0].GetSize(), items.GetSize());
    (void)withoutRecords;
  }
}



// Through the exported find: a context's finds one after another (two targets in turn) report
// what a new context's first find on each target reports, whether the result keeps the target's
// edges (and with them the records, so the next find takes a new array) or not (the next find
// takes the kept one).
TEST_F(CandidateStageTest, RepeatedFindsReportWhatAFirstFindReports) {
  // The values are compared exactly and in order. A tolerance could hide state left over from an
  // earlier find, which this test is meant to show.
  const auto same = [](const std::vector<zkeltest::CFoundObject>& a, const std::vector<zkeltest::CFoundObject>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].angle != b[i].angle || a[i].score != b[i].score) return false;
    }
    return true;
  };
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    for (const ZorInt64 keep : {Z_DISABLE, Z_ENABLE}) {
      SCOPED_TRACE(keep == Z_ENABLE ? "target edges kept" : "target edges not kept");
      zkeltest::CObjectFind repeated(Z_GEOMETRIC);
      ZkelControlInt64(repeated.Context(), Z_CONTEXT, Z_SAVE_TARGET_EDGES, keep);
      repeated.DefineOverTheTurn();
      repeated.Preprocess();
      // The two targets hold different numbers of copies, two and one, so something left over from
      // the other target can change the number of results as well as their values.
      const std::vector<zkeltest::CObjectCopy> scenes[] = {{{170.3, 130.6, 37.5}, {420.0, 300.0, -100.0}},
                                                           {{300.5, 220.2, 200.0}}};
      std::vector<zor::ZorId> targets;
      std::vector<std::vector<zkeltest::CFoundObject>> firsts;
      for (const auto& copies : scenes) {
        targets.push_back(repeated.RenderTarget(copies));
        // A new context for each target makes its find a true first one, with no kept buffers or
        // records from another find behind it.
        zkeltest::CObjectFind fresh(Z_GEOMETRIC);
        fresh.DefineOverTheTurn();
        fresh.Preprocess();
        firsts.push_back(fresh.Find(targets.back()));
        // The reference finds must themselves succeed; two empty results would otherwise compare
        // as equal.
        EXPECT_EQ(firsts.back().size(), copies.size());
      }
      // The order alternates between the targets and then repeats one, so a find is tried both
      // after a different target and directly after the same one.
      for (const int k : {0, 1, 0, 1, 1}) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(same(repeated.Find(targets[static_cast<std::size_t>(k)]), firsts[static_cast<std::size_t>(k)]));
      }
      for (const zor::ZorId target : targets) zor::FreeBuffer(target);
    }
  });
}

// ---- Chain correspondences ------------------------------------------------------------------------

// A target edge set of n small L-shaped chains (two pieces each), segmented and with records.
class CLShapeTarget {
 public:
  // Builds by hand the state a prepared set would have. The order matters: chains are numbered
  // before arrays are sized by them, selected before they are segmented, and the segments and
  // their counts must exist before they are grouped by chain and indexed.
  explicit CLShapeTarget(std::int64_t n) {
    auto* list = new CChainList;
    set.chainList.Reset(list);
    for (std::int64_t i = 0; i < n; ++i) {
      // The shapes stand 20 apart in rows of 40 and measure only 10 by 8, so they never touch.
      // Chain 43, for example, starts at x = 60, y = 20.
      const double x = static_cast<double>(20 * (i % 40));
      const double y = static_cast<double>(20 * (i / 40));
      std::vector<CPoint2D> points;
      zkeltest::AppendLine(points, CPoint2D{x, y}, CPoint2D{x + 10.0, y});
      zkeltest::AppendLine(points, CPoint2D{x + 10.0, y}, CPoint2D{x + 10.0, y + 8.0});
      points.push_back(CPoint2D{x + 10.0, y + 8.0});
      CEdgeChain& chain = list->Append();
      for (std::size_t k = 0; k < points.size(); ++k) {
        chain.points.Append(points[k]);
        // The tangent at a point runs from its previous to its next point; at either end of the
        // chain the missing neighbour is replaced by the point itself, which leaves a one-sided
        // difference.
        const std::size_t a = k > 0 ? k - 1 : 0;
        const std::size_t b = k + 1 < points.size() ? k + 1 : k;
        const double tx = points[b].x - points[a].x;
        const double ty = points[b].y - points[a].y;
        // The code is taken from the tangent turned by a quarter, (ty, -tx), and not from the
        // tangent itself: along the first leg a tangent of (2, 0) gives the vector (0, -2).
        chain.directionCodes.Append(zkeltest::CodeOfVector(ty, -tx));
      }
      chain.closed = 0;
      chain.closedFixed = 1;
      chain.UpdateBoundingBox();
    }
    CModelSource::NumberChains(*list);
    set.SizeChainArray();
    set.SelectMatchingChains(false);
    CGrowArray<std::int64_t> counts;
    set.segmenter.Reset(new CChainSegmenter(0.25));
    // The counts are filled in the order of the selected chains, and the grouping below reads them
    // against the same list. Changing the selection in between would assign segments to the wrong
    // chains.
    RunParallelEvaluation(*set.segmenter, set.selectedChains, counts, false);
    set.featureList.Reset(new CEdgeSegmentList);
    set.segmenter->TakeSegments(*set.featureList);
    set.GroupFeaturesByChain(set.selectedChains, counts);
    set.featureGroups = std::make_unique<CChainSegmentIndex>(set.chainSegments, set.selectedChains);
    // The closed byte of the correspondences copies the chain's, whatever its shape.
    for (std::int64_t i = 0; i < n; i += 3) set.allChains[i]->closed = 1;
  }

  CTargetEdgeSet set;
};

// The correspondence array as plain values, object for object.
struct CCorrespondenceView {
  // The pointers only identify records within one set. Tests that compare two sets must turn them
  // into positions first.
  std::vector<const void*> records;
  std::vector<std::int64_t> budgets;
  std::int64_t count;
};

std::vector<CCorrespondenceView> View(const CTargetEdgeSet& set, std::int64_t models) {
  std::vector<CCorrespondenceView> view;
  for (const CChainCorrespondence* c : set.correspondences) {
    CCorrespondenceView v{{}, {}, c->recordCount};
    for (const void* r : c->records) v.records.push_back(r);
    for (std::int64_t m = 0; m < models; ++m) v.budgets.push_back(c->GetBudget(m));
    view.push_back(v);
  }
  return view;
}

// Every value a record holds, its pointers as they are and its weights by their place in the
// stage's block; doubles by their bits.
struct CRecordValues {
  std::vector<std::uint64_t> values;
  bool operator==(const CRecordValues&) const = default;
};

CRecordValues ValuesOf(const CTargetEdgeSet& set, const CSegmentRecord& r) {
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  const auto address = [](const void* p) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)); };
  // Weights are noted as an offset from the start of this block, so records still compare equal if
  // a rebuild allocates the block anew.
  const std::int64_t* block = set.recordWeightBlock.GetData();
  // Besides the numbers this takes in sizes, grow steps and whether an array is borrowed, so a
  // record that has the right values but still owns a private array counts as different. The
  // addresses make it suitable for comparing builds of the same set only.
  return CRecordValues{{address(r.ownerCorrespondence), static_cast<std::uint64_t>(r.index), r.enabled,
                        r.enabledForSomeModel, r.tested, address(r.firstFeature), address(r.secondFeature),
                        static_cast<std::uint64_t>(r.reserved), bits(r.angle), bits(r.direction), bits(r.length),
                        bits(r.filterLength), bits(r.voteLength), bits(r.turnFactor), bits(r.filterExtent),
                        bits(r.lengthRatio), bits(r.ratioDeviation), r.valid, address(r.currentModel), r.flags[0],
                        r.flags[1], static_cast<std::uint64_t>(r.pairScores.GetSize()),
                        static_cast<std::uint64_t>(r.pairScores.GetCapacity()), r.pairScores.IsBorrowed(),
                        static_cast<std::uint64_t>(r.pairScores.GetGrowStep()),
                        static_cast<std::uint64_t>(r.weights.GetSize()), r.weights.IsBorrowed(),
                        static_cast<std::uint64_t>(r.weights.GetGrowStep()),
                        static_cast<std::uint64_t>(r.weights.GetData() - block), static_cast<std::uint64_t>(r.bestModel)}};
}

// The stage's outputs of a set: the records, the grid list and the piece table by record position
// (-1 for none), and the piece table's counts.
struct CStageRecords {
  std::vector<CRecordValues> records;
  std::vector<std::int64_t> grid;
  std::vector<std::int64_t> pieces;
  bool operator==(const CStageRecords&) const = default;
};

CStageRecords RecordsOf(const CTargetEdgeSet& set) {
  CStageRecords out;
  const CFindModelRecordArray& items = *set.modelRecords;
  // The difference of the pointers is the record's index in the set's array, which stays
  // comparable when another build or another set places that array elsewhere.
  const auto position = [&](const CSegmentRecord* r) { return r == nullptr ? -1 : r - items.GetData(); };
  for (const CSegmentRecord& r : items) out.records.push_back(ValuesOf(set, r));
  for (const CFindModelRecord* r : set.recordLists[0]) out.grid.push_back(position(r));
  for (const CPieceRecords& pair : set.pieceRecords) {
    out.pieces.insert(out.pieces.end(), {position(pair.records[0]), position(pair.records[1]), pair.count});
  }
  return out;
}

TEST(CandidateRecordLength, PositiveExactlyWhereTheHypotenuseIs) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  // These are the inputs on which a test by the sum of squares goes wrong: the smallest denormal
  // squared underflows to 0 although the length is positive. An infinity paired with a NaN still
  // has an infinite hypotenuse and counts as positive, while a NaN with a finite value does not.
  const double values[] = {0.0, -0.0, kTiny, -kTiny, 1e-310, 1.0, -3.5, 1e308, -1e308, kInf, -kInf, kNaN, -kNaN};
  for (const double dx : values) {
    for (const double dy : values) {
      EXPECT_EQ(HasPositiveLength(dx, dy), std::hypot(dx, dy) > 0.0) << dx << ", " << dy;
    }
  }
  std::mt19937_64 random(11);
  for (int i = 0; i < 20000; ++i) {
    // Random bit patterns reach every exponent, the denormals, infinities and NaNs, where a
    // uniform distribution would give almost only ordinary values. Every third pair has dy = 0, so
    // that one component decides alone.
    const double dx = std::bit_cast<double>(random());
    const double dy = i % 3 == 0 ? 0.0 : std::bit_cast<double>(random());
    EXPECT_EQ(HasPositiveLength(dx, dy), std::hypot(dx, dy) > 0.0) << dx << ", " << dy;
  }
}

// Tests that set the task library's worker count, reset after each.
class CandidateParallelTest : public zkeltest::HostTest {
 protected:
  void TearDown() override {
    // The task library's state is shared by the whole process, so it is reset here even if a test
    // stops early at a failed assertion.
    zor::testing::ResetTaskLibrary();
    zkeltest::HostTest::TearDown();
  }
};

// The banded form at 1, 2, 4 and 15 workers, in bands of 1 to 64 records, builds what the pass on
// the calling thread builds: every record value, the grid list and the piece table, on a scene's
// target (with and without a scale range, one and three models) and on many small chains.
TEST_F(CandidateParallelTest, EveryWorkerCountBuildsTheOnePassRecords) {
  FindScene scene;
  struct Case {
    bool photograph;
    bool scaleRange;
    std::vector<std::int64_t> models;
  };
  // The length of each list is the number of models and its values are their largest item counts.
  // The last case has no models at all, so its records carry no weights.
  const Case cases[] = {{true, false, {1}}, {true, true, {1, 0, 2}}, {false, false, {2}}, {false, true, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.photograph ? "scene" : "L shapes") << ", scale range " << c.scaleRange
                                    << ", models " << c.models.size());
    scene.settings.SetWorkingScaleRange(c.scaleRange);
    CLShapeTarget shapes(300);
    CTargetEdgeSet photograph;
    CTargetEdgeSet* set = &shapes.set;
    if (c.photograph) {
      photograph.Bind(&scene.settings, nullptr, nullptr);
      ASSERT_EQ(photograph.Prepare(scene.targetImage, true), 0);
      set = &photograph;
    } else {
      // The hand-built set is never bound, so it gets the scene's settings here; without them the
      // scale range of the case would not reach it.
      shapes.set.settings = &scene.settings;
    }
    CModelSearchList list;
    AddSearchRecords(list, c.models);
    PrepareTargetSegments(*set, list);
    zor::testing::SetWorkerCount(1);
    EXPECT_EQ(BuildTargetSegmentRecords(*set, list, 0), 0);
    const CStageRecords onePass = RecordsOf(*set);
    // Guards against a comparison that proves little: with only a few records, hardly any of the
    // larger bands below would be formed.
    ASSERT_GT(onePass.records.size(), 30u);
    for (const std::int64_t workers : {1, 2, 4, 15}) {
      for (const std::int64_t perBand : {1, 7, 64}) {
        SCOPED_TRACE(testing::Message() << workers << " workers, " << perBand << " a band");
        zor::testing::SetWorkerCount(workers);
        const std::int64_t bands = BuildTargetSegmentRecords(*set, list, perBand);
        const auto records = static_cast<std::int64_t>(onePass.records.size());
        // Bands are used only with more than one worker and at least two full bands of records. At
        // 64 a band that takes 128 records; with 127 the quotient is 1 and the calling thread does
        // the work, giving 0.
        EXPECT_EQ(bands > 0, workers > 1 && records / perBand >= 2) << "below two bands' worth: the caller";
        // The same set is rebuilt each time, which is what allows the recorded addresses of
        // features and pieces to be compared directly.
        EXPECT_EQ(RecordsOf(*set), onePass);
      }
    }
    zor::testing::SetWorkerCount(0);
  }
}

// A piece met twice (here a chain selected twice) would have two bands write its table entry: the
// pass on the calling thread builds the records then, as without bands.
TEST_F(CandidateParallelTest, APieceMetTwiceTakesTheOnePass) {
  CLShapeTarget shapes(64);
  CModelSearchList list;
  AddSearchRecords(list, {1});
  PrepareTargetSegments(shapes.set, list);
  // The chain is added after the preparation, so its two pieces are now met twice when the records
  // are built. The reference below is taken with the duplicate in place.
  shapes.set.selectedChains.Append(shapes.set.selectedChains[5]);
  zor::testing::SetWorkerCount(1);
  EXPECT_EQ(BuildTargetSegmentRecords(shapes.set, list, 0), 0);
  const CStageRecords onePass = RecordsOf(shapes.set);
  zor::testing::SetWorkerCount(4);
  // With four workers and one record a band, bands would be certain here but for the duplicate, so
  // the 0 can only come from the check for pieces met twice.
  EXPECT_EQ(BuildTargetSegmentRecords(shapes.set, list, 1), 0);
  EXPECT_EQ(RecordsOf(shapes.set), onePass);
}

// Records used again (a kept array) hold the last find's values, private weight and pair-score
// arrays, owners and marks: the stage sets every value, so they equal records built new.
TEST_F(CandidateParallelTest, RecordsUsedAgainEqualNewOnes) {
  // A band size of 0 goes with one worker and the calling thread's pass, and 1 with four workers
  // and bands. Both ways must overwrite every value.
  for (const std::int64_t perBand : {0, 1}) {
    SCOPED_TRACE(perBand);
    zor::testing::SetWorkerCount(perBand == 0 ? 1 : 4);
    CLShapeTarget shapes(40);
    CModelSearchList list;
    AddSearchRecords(list, {1, 1});
    PrepareTargetSegments(shapes.set, list);
    const CStageRecords fresh = RecordsOf(shapes.set);
    std::int64_t junk[3] = {7, 8, 9};
    CChainCorrespondence owner;
    // Each field gets a value the stage would not leave there, so a field that the rebuild forgets
    // to set shows up as a difference. A field added to the record belongs both here and in
    // ValuesOf.
    for (CSegmentRecord& r : *shapes.set.modelRecords) {
      r.ownerCorrespondence = &owner;
      r.index = 12;
      r.SetEnabled(0);
      r.filterLength = r.filterExtent = r.ratioDeviation = 3.0;
      r.lengthRatio = 2.0;
      r.valid = 1;
      r.flags[0] = r.flags[1] = 1;
      r.bestModel = 1;
      r.pairScores.Attach(junk, 3);
      r.weights.SetSize(5);  // a private copy
    }
    (*shapes.set.modelRecords)[1].pairScores.SetSize(6);  // private
    (*shapes.set.modelRecords)[2].weights.Attach(junk, 3);
    EXPECT_EQ(BuildTargetSegmentRecords(shapes.set, list, perBand) > 0, perBand > 0);
    EXPECT_EQ(RecordsOf(shapes.set), fresh);
  }
  zor::testing::SetWorkerCount(0);
}

// With a store open, the next set takes the kept array (its block) when only the store holds it,
// and its own when another holder (a result keeping the target's edges) still has the kept one.
TEST_F(CandidateParallelTest, TheStoreKeepsTheArrayForTheNextSetUnlessHeldElsewhere) {
  CKeptHostBuffers store;
  const CKeptHostBuffers::CScope scope(store);
  CModelSearchList list;
  AddSearchRecords(list, {1});
  // Kept only as an address to compare with. It must not be read through once the set of the first
  // block has gone.
  const CSegmentRecord* firstBlock = nullptr;
  CStageRecords first;
  {
    CLShapeTarget shapes(30);
    PrepareTargetSegments(shapes.set, list);
    firstBlock = shapes.set.modelRecords->GetData();
    first = RecordsOf(shapes.set);
  }
  // Declared outside the blocks so that this second reference outlives its set. That is what keeps
  // the store from being the array's only holder in the last block.
  CSharedFindModelRecords held;
  {
    CLShapeTarget shapes(30);
    shapes.set.modelRecords.Reset(new CFindModelRecordArray);  // as a bound set has
    PrepareTargetSegments(shapes.set, list);
    EXPECT_EQ(shapes.set.modelRecords->GetData(), firstBlock) << "the kept block again";
    // Only the grid positions are compared between the sets: the full values contain addresses of
    // each set's own features, which differ by nature.
    EXPECT_EQ(RecordsOf(shapes.set).grid, first.grid);
    held = shapes.set.modelRecords;
  }
  {
    CLShapeTarget shapes(30);
    PrepareTargetSegments(shapes.set, list);
    // The held array is still alive, so its address cannot have been given to a new one, and a
    // different pointer really means a different array.
    EXPECT_NE(shapes.set.modelRecords.Get(), held.Get()) << "held elsewhere: a new array";
    EXPECT_EQ(RecordsOf(shapes.set).grid, first.grid);
    EXPECT_EQ(held->GetData(), firstBlock) << "the holder's records untouched";
  }
}

TEST_F(CandidateStageTest, GlobalPathBudgetsReversalAndLargestCount) {
  for (const bool on : {false, true}) {
    CLShapeTarget target(5);
    CGeoSearchSettings settings(zor::kDefaultSystem);
    settings.SetCorrespondenceSwitch(on);
    target.set.settings = &settings;
    CModelSearchList list;
    // The largest counts start at 0 because on this path BuildChainCorrespondences works them out
    // itself from the models' chain correspondences.
    AddSearchRecords(list, {0, 0, 0});
    // The models' chain correspondences give their largest item counts: 1, 3 and none.
    const auto withRecords = [](int n) {
      auto* c = new CChainCorrespondence;  // owned by the search record
      // The records may be null because only their number is used here.
      for (int k = 0; k < n; ++k) c->AddRecord(nullptr);
      return c;
    };
    CModelSearchList::Position p = list.MakePosition();
    list.MoveToFirst(p);
    list.PayloadAt(p).chainCorrespondences.Append(withRecords(1));
    list.MoveNext(p);
    // The longer correspondence is appended first, so taking the last count instead of the largest
    // would give 1 and fail.
    list.PayloadAt(p).chainCorrespondences.Append(withRecords(3));
    list.PayloadAt(p).chainCorrespondences.Append(withRecords(1));
    PrepareTargetSegments(target.set, list);
    // A chain without records gives no objects.
    const std::int64_t emptied = target.set.selectedChains[2]->chainIndex;
    // Setting the counts to 0 makes the chain look as if its pieces had no length. Its records
    // stay in the array, which matters for the active counts at the end.
    for (const CEdgeSegment* piece : target.set.chainSegments[emptied]) target.set.pieceRecords[piece->index].count = 0;

    BuildChainCorrespondences(target.set, list);
    list.MoveToFirst(p);
    EXPECT_EQ(list.PayloadAt(p).largestChainItemCount, 1);
    list.MoveNext(p);
    EXPECT_EQ(list.PayloadAt(p).largestChainItemCount, 3);
    ASSERT_EQ(target.set.correspondences.GetSize(), 8);  // 4 chains with records, F and R each
    EXPECT_EQ(target.set.largestChainRecordCount, 2);
    for (std::int64_t k = 0; k < 8; k += 2) {
      const CChainCorrespondence& f = *target.set.correspondences[k];
      const CChainCorrespondence& r = *target.set.correspondences[k + 1];
      // The chain at position 2 was emptied, so the four pairs belong to positions 0, 1, 3 and 4:
      // k = 4 gives 4 / 2 = 2 and moves on to 3. The position refers to the selected chains, not
      // to the pairs built.
      const std::int64_t position = k / 2 < 2 ? k / 2 : k / 2 + 1;
      EXPECT_EQ(f.chainPosition, position);
      EXPECT_EQ(r.chainPosition, position);
      // The target marks every third chain as closed, so position 0 and position 3 expect 1 and
      // the other two expect 0.
      EXPECT_EQ(f.closed, target.set.selectedChains[position]->closed == 1 ? 1 : 0);
      ASSERT_EQ(f.recordCount, 2);
      // R runs the chain backwards: its records are F's twins in reverse order.
      const auto* f0 = static_cast<const CSegmentRecord*>(f.records[0]);
      const auto* r1 = static_cast<const CSegmentRecord*>(r.records[1]);
      // Both records lie on the same piece, F's first and R's last. They start at opposite ends of
      // it, so the feature one ends at is the one its twin begins with.
      EXPECT_EQ(r1->firstFeature, f0->secondFeature);
      EXPECT_EQ(f0->ownerCorrespondence, &f);
      EXPECT_EQ(r1->ownerCorrespondence, &r);
      // The filter length is the piece's length, which the twins share. The extent in the next
      // line uses R's own turn factor, since the corner at its starting end is a different one.
      EXPECT_EQ(r1->filterLength, f0->length);
      EXPECT_EQ(r1->filterExtent, f0->length * r1->turnFactor);
      EXPECT_EQ(f0->pairScores.GetSize(), 3);
      // With the switch on and two records a chain, the budgets are (2 / 1 + 1) * 2 = 6, (2 / 3 +
      // 1) * 2 = 2, and 2 for the model without items. With it off each is the record count, 2.
      const std::int64_t expected[3] = {on ? 6 : 2, on ? 2 : 2, on ? 2 : 2};  // c = 1, 3 and 0
      for (std::int64_t m = 0; m < 3; ++m) {
        EXPECT_EQ(f.GetBudget(m), expected[m]) << m;
        EXPECT_EQ(r.GetBudget(m), expected[m]) << m;
      }
    }
    // The active count covers the whole record array, including the emptied chain's records: five
    // chains of two pieces with two records each make 20 for every model.
    for (std::int64_t m = 0; m < 3; ++m) EXPECT_EQ(target.set.activeRecordCounts[m], target.set.modelRecords->GetSize());
  }
}

TEST_F(CandidateParallelTest, ChunksGiveTheArrayOfOneRun) {
  struct Case {
    std::int64_t chains;
    std::int64_t workers;
    bool parallel;
  };
  constexpr std::int64_t kUnit = kChainsPerCorrespondenceUnit;
  // The work is split from two units of chains onwards and only with more than one worker. The
  // first two cases sit on either side of that limit; the third has plenty of chains but a single
  // worker.
  const Case cases[] = {
      {2 * kUnit - 1, 8, false}, {2 * kUnit, 8, true},     {8 * kUnit + 8, 1, false},
      {8 * kUnit + 8, 2, true},  {8 * kUnit + 8, 3, true}, {8 * kUnit + 8, 8, true},
  };
  for (const Case& c : cases) {
    // The single run of the body.
    zor::testing::SetWorkerCount(1);
    CLShapeTarget reference(c.chains);
    CModelSearchList list;
    // The largest item counts are given directly, as 2 and 0, because these models have no chain
    // correspondences to take them from.
    AddSearchRecords(list, {2, 0});
    PrepareTargetSegments(reference.set, list);
    EXPECT_EQ(BuildChainCorrespondencesParallel(reference.set, list), 0);
    const std::vector<CCorrespondenceView> single = View(reference.set, 2);
    ASSERT_EQ(single.size(), static_cast<std::size_t>(2 * c.chains));

    zor::testing::SetWorkerCount(c.workers);
    // The control is set to disabled beforehand, so that a build which changes it while the chunks
    // run and does not put it back is caught by the check below. The parallel cases expect chunks
    // all the same.
    ASSERT_TRUE(zor::SetHostControl(zor::kControlMultiProcessing, zor::kDisable));
    CLShapeTarget target(c.chains);
    PrepareTargetSegments(target.set, list);
    // Same records at the same places: rebuild the reference's view against this target.
    const std::int64_t chunks = BuildChainCorrespondencesParallel(target.set, list);
    EXPECT_EQ(chunks > 0, c.parallel) << c.chains << " chains, " << c.workers << " workers";
    EXPECT_EQ(zor::InquireHostControl(zor::kControlMultiProcessing), zor::kDisable) << "the saved value comes back";
    std::vector<CCorrespondenceView> view = View(target.set, 2);
    // The records are the target's own: compare them by their position in the work-item array.
    const auto position = [](const CTargetEdgeSet& set, const void* r) {
      // The two sets own separate arrays, so equal indices and not equal addresses show that the
      // chunks joined up in the order of the single run.
      return static_cast<const CSegmentRecord*>(r) - set.modelRecords->GetData();
    };
    ASSERT_EQ(view.size(), single.size());
    for (std::size_t i = 0; i < view.size(); ++i) {
      ASSERT_EQ(view[i].records.size(), single[i].records.size());
      for (std::size_t k = 0; k < view[i].records.size(); ++k) {
        EXPECT_EQ(position(target.set, view[i].records[k]), position(reference.set, single[i].records[k]));
      }
      EXPECT_EQ(view[i].budgets, single[i].budgets);
      EXPECT_EQ(view[i].budgets[0], 4) << "(2 / 2 + 1) 2";
      EXPECT_EQ(view[i].budgets[1], 2) << "a model without chain items";
    }
    EXPECT_EQ(target.set.largestChainRecordCount, 0) << "the parallel path keeps no largest count";
  }
}

TEST_F(CandidateParallelTest, RefusalsRunTheBodyOnce) {
  for (const int refusal : {0, 1}) {
    zor::testing::SetWorkerCount(4);
    // Four units with four workers is enough for the work to be split, so the 0 returned below is
    // due to the refusal and not to a target that is too small.
    CLShapeTarget target(4 * kChainsPerCorrespondenceUnit);
    CModelSearchList list;
    AddSearchRecords(list, {1});
    PrepareTargetSegments(target.set, list);
    if (refusal == 0) {
      zor::testing::ForceTaskRefusal(1);  // a positive answer: no parallel work from here
    } else {
      zor::testing::FailNextSubmit();     // the group is granted, the submission refused
    }
    EXPECT_EQ(BuildChainCorrespondencesParallel(target.set, list), 0) << refusal;
    // Two correspondences for each of the 4 units of chains make 8 units. The exact count shows
    // that the refused attempt left nothing behind that the single run would then have doubled.
    EXPECT_EQ(target.set.correspondences.GetSize(), 8 * kChainsPerCorrespondenceUnit);
    // Reset inside the loop as well as in TearDown, so the refusal forced in the first round does
    // not reach the second.
    zor::testing::ResetTaskLibrary();
  }
}

TEST_F(CandidateStageTest, VotingAndWeightingOfAnUnboundSetLeaveNothing) {
  CTargetEdgeSet set;
  CModelSearchList list;
  AddSearchRecords(list, {0});
  CStageModelList models;
  CSearchTargetRecord record;
  // Gives the record a slot for the one model before weighting, since the last check reads slot 0.
  record.SetModelCount(1);
  // The vote comes first because the weighting works on what it leaves in the set. With no records
  // it still creates one grid for the model, which stays empty.
  VoteIntoBinGrid(set, list, models);
  EXPECT_EQ(set.voteGrids.GetSize(), 1);
  EXPECT_EQ(set.voteGrids[0].GetTotal(), 0u);
  EXPECT_EQ(set.activeRecordCounts[0], 0);
  WeightAndSortVotes(set, list, models, record);
  EXPECT_EQ(record.ModelSlots()[0].GetSize(), 0);
}

}  // namespace
