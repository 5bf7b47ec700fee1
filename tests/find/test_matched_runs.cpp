/*
 * Checks the path from matched points on edge chains to index runs, from runs to the covered
 * fraction of each chain segment, and from claimed runs to what is left once other claimers have
 * cut them. Small builders supply chains and correspondences, and expected results come either
 * from hand-worked index ranges or from slow, plain reference code run beside the real one on
 * seeded random input. Runs are inclusive index pairs, yet their length is last minus first, which
 * is why two pieces may share a boundary index without adding length. Correspondences hold raw
 * chain pointers, so the owning pointers in each test must outlive them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "edges/chains/edge_chain.h"
#include "matching/chain_segmenter.h"
#include "find/matched_runs.h"
#include "foundation/linked_list.h"
#include "foundation/obj_array.h"

namespace {

// Point i lies at (i, 0), so neighbours are one unit apart and a difference of indices is also a
// length along the chain. The caller owns the result.
std::unique_ptr<CEdgeChain> Chain(std::int64_t points, bool closed, std::int64_t index) {
  auto chain = std::make_unique<CEdgeChain>();
  for (std::int64_t i = 0; i < points; ++i) chain->points.Append({static_cast<double>(i), 0.0});
  chain->closed = closed ? 1 : 0;
  chain->closedFixed = 1;
  chain->chainIndex = index;
  return chain;
}

// Fills just the chain and the point index; the chain is borrowed, not owned.
CFitCorrespondence Match(CEdgeChain* chain, std::int64_t index) {
  CFitCorrespondence c;
  c.targetChain = chain;
  c.targetPointIndex = index;
  return c;
}

// Drops the chain identifier so that results compare with plain pairs; a test that cares about the
// chain has to check chainId itself.
std::vector<std::pair<std::int64_t, std::int64_t>> Runs(const CPoseRunArray& runs) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (const CPoseRunRecord& r : runs) out.emplace_back(r.first, r.last);
  return out;
}

using RunList = std::vector<std::pair<std::int64_t, std::int64_t>>;

TEST(MatchedRunsTest, ClosedWrapAndJoiningRules) {
  auto closed = Chain(20, true, 0);
  auto open = Chain(30, false, 1);
  CGrowArray<CFitCorrespondence> matches;
  CGrowArray<std::uint8_t> flags;
  CPoseRunArray runs;

  // Index 0 with half-width 3 spans -3 to 3. On a closed chain of 20 points the negative part
  // wraps to 17 to 19, so one correspondence yields two runs, the wrapped part first.
  matches.Append(Match(closed.get(), 0));
  BuildMatchedRuns(matches, flags, 3, runs);
  EXPECT_EQ(Runs(runs), (RunList{{17, 19}, {0, 3}}));

  matches.SetSize(0);
  matches.Append(Match(open.get(), 5));
  matches.Append(Match(open.get(), 11));  // [8, 14] shares index 8 with [2, 8]
  matches.Append(Match(open.get(), 18));  // [15, 21] only abuts
  matches.Append(Match(open.get(), 29));  // clipped at the end
  // The flags are still empty here, and all four correspondences contribute: an empty flag array
  // does not mean unmatched. The last one spans 26 to 32 and is clipped to 29, the open chain's
  // last index.
  BuildMatchedRuns(matches, flags, 3, runs);
  EXPECT_EQ(Runs(runs), (RunList{{2, 14}, {15, 21}, {26, 29}}));
  EXPECT_EQ(runs[0].chainId, 1);

  // Dropping the match at 11 takes away [8, 14], so the first run shrinks from [2, 14] back to [2,
  // 8].
  flags.Append(1);
  flags.Append(0);  // unmatched: contributes nothing
  flags.Append(1);
  flags.Append(1);
  BuildMatchedRuns(matches, flags, 3, runs);
  EXPECT_EQ(Runs(runs), (RunList{{2, 8}, {15, 21}, {26, 29}}));

  // A half-width beyond half the chain is cut to it; a closed run that overlaps itself is the chain.
  matches.SetSize(0);
  flags.SetSize(0);
  // The half-width 50 is cut to 20 / 2 = 10, giving -8 to 12. That is 21 indices on 20 points, so
  // the run meets itself and is reported once as 0 to 19.
  matches.Append(Match(closed.get(), 2));
  BuildMatchedRuns(matches, flags, 50, runs);
  EXPECT_EQ(Runs(runs), (RunList{{0, 19}}));
}

// Builds the expected index set one correspondence at a time and compares it with the indices the
// runs cover. Sets ignore repeats, so this checks the union and not how it is divided into runs.
TEST(MatchedRunsTest, RandomRunsCoverExactlyTheUnionOfTheCorrespondences) {
  std::mt19937 random(11);
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<std::unique_ptr<CEdgeChain>> chains;
    const int chainCount = 1 + static_cast<int>(random() % 3);
    for (int c = 0; c < chainCount; ++c) {
      // Lengths run from 1 to 40, so n is never zero in the remainders below, and many chains are
      // shorter than the widest window of 15 indices.
      chains.push_back(Chain(1 + static_cast<std::int64_t>(random() % 40), (random() & 1) != 0, c));
    }
    const std::int64_t h = static_cast<std::int64_t>(random() % 8);
    CGrowArray<CFitCorrespondence> matches;
    CGrowArray<std::uint8_t> flags;
    std::set<std::pair<std::int64_t, std::int64_t>> expected;
    const int count = static_cast<int>(random() % 12);
    for (int k = 0; k < count; ++k) {
      // Mostly runs on the same chain in turn, sometimes a jump to another chain.
      CEdgeChain* chain = chains[static_cast<std::size_t>(random() % 4 == 0 ? random() % chainCount : k * chainCount / (count + 1))].get();
      const std::int64_t n = chain->GetPointCount();
      const std::int64_t j = static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(n));
      const bool matched = random() % 5 != 0;
      matches.Append(Match(chain, j));
      flags.Append(matched ? 1 : 0);
      if (!matched) continue;
      // The same cut to half the chain as in the code under test; a chain of one point gets
      // half-width 0 and contributes its single index.
      const std::int64_t hh = h < n / 2 ? h : n / 2;
      for (std::int64_t i = j - hh; i <= j + hh; ++i) {
        // The remainder of a negative number is negative in C++, hence the second step: i = -3
        // with n = 20 gives -3, then 17.
        if (chain->closed == 1) expected.insert({chain->chainIndex, ((i % n) + n) % n});
        else if (i >= 0 && i < n) expected.insert({chain->chainIndex, i});
      }
    }
    CPoseRunArray runs;
    BuildMatchedRuns(matches, flags, h, runs);
    std::set<std::pair<std::int64_t, std::int64_t>> covered;
    for (const CPoseRunRecord& r : runs) {
      ASSERT_LE(r.first, r.last) << trial;
      for (std::int64_t i = r.first; i <= r.last; ++i) covered.insert({r.chainId, i});
    }
    ASSERT_EQ(covered, expected) << "trial " << trial;
    // A correspondence can add at most two runs, the second when its window wraps on a closed
    // chain.
    ASSERT_LE(runs.GetSize(), 2 * matches.GetSize());
  }
}

// Each chain is straight and gives one segment from index 0 to 49, whose inner length is 49
// although it has 50 indices.
TEST(SegmentCoverageTest, CountsRunIndicesInsideEachSegmentOfTheRunsChain) {
  auto line = Chain(50, false, 0);
  auto other = Chain(50, false, 1);
  // Lifts the second line off the first, which would otherwise have the same points.
  for (std::int64_t i = 0; i < 50; ++i) other->points[i].y = 5.0;
  CGrowArray<CEdgeChain*> chains;
  chains.Append(line.get());
  chains.Append(other.get());
  CChainSegmenter segmenter(0.25);
  CGrowArray<std::int64_t> counts;
  RunParallelEvaluation(segmenter, chains, counts, false);
  ASSERT_EQ(segmenter.GetSegments().GetCount(), 2);
  CChainSegmentLists lists;
  BuildChainSegmentLists(segmenter.GetSegments(), lists);
  const CChainSegmentIndex index(lists, chains);
  CPoseRunArray runs;
  // Worked count for the first segment: 0 to 24 is 25 indices and 20 to 30 is 11, so 36 in all.
  // Indices 20 to 24 count twice because overlaps are summed per run, not merged.
  runs.Append({0, 0, 24});
  runs.Append({0, 20, 30});   // summed into the same record
  runs.Append({1, 40, 400});  // beyond the segment: only its indices count
  runs.Append({7, 0, 10});    // no such chain
  CSegmentCoverageArray coverage;
  ComputeSegmentCoverage(runs, index, segmenter.GetSegments(), coverage);
  ASSERT_EQ(coverage.GetSize(), 2);
  EXPECT_EQ(coverage[0].segmentIndex, 0);
  // Indices are divided by length, 36 over 49. A single run over the whole segment would give 50 /
  // 49, so the clamp matters even without overlapping runs.
  EXPECT_DOUBLE_EQ(coverage[0].fraction, 36.0 / 49.0);
  EXPECT_EQ(coverage[1].segmentIndex, 1);
  EXPECT_DOUBLE_EQ(coverage[1].fraction, 10.0 / 49.0);
  // Raises the sum to 86 indices, well over the length of 49.
  runs.Append({0, 0, 49});
  ComputeSegmentCoverage(runs, index, segmenter.GetSegments(), coverage);
  EXPECT_EQ(coverage[0].fraction, 1.0);  // clamped

  auto closed = Chain(20, true, 2);
  // The segment starts at 15 and ends at 3 across the closing point, so it holds 15 to 19 and 0 to
  // 3, nine indices. The run 2 to 16 meets 2, 3, 15 and 16; the run 5 to 10 falls in the gap.
  CEdgeSegment wrapping(closed.get(), 15, 3, 15, 3);
  EXPECT_EQ(CountSegmentRunOverlap(wrapping, 0, 19), 9);
  EXPECT_EQ(CountSegmentRunOverlap(wrapping, 2, 16), 4);
  EXPECT_EQ(CountSegmentRunOverlap(wrapping, 5, 10), 0);
}


// Chains bent into zigzags (a segment a leg), segmented and grouped; random runs, on the chains
// and on one the index does not hold, are covered as the first written coverage covered them:
// every run's overlaps summed into one record a segment, found by a search of the records, in
// order of first appearance. A smaller list in between leaves stale entries behind.
TEST(SegmentCoverageTest, RandomRunsCoverAsASearchOfTheRecordsWould) {
  std::mt19937 random(1081);
  // Keeps the chains alive beside the segmenter, lists and index built from pointers to them. The
  // index is declared last, so it is destroyed first.
  struct Scene {
    std::vector<std::unique_ptr<CEdgeChain>> chains;
    CGrowArray<CEdgeChain*> pointers;
    CChainSegmenter segmenter{0.25};
    CChainSegmentLists lists;
    std::unique_ptr<CChainSegmentIndex> index;

    explicit Scene(std::int64_t chainCount) {
      for (std::int64_t c = 0; c < chainCount; ++c) {
        auto chain = Chain(90, false, c);
        const std::int64_t leg = 10 + 5 * c;
        for (std::int64_t i = 0; i < 90; ++i) {
          // A triangle wave with period 2 * leg. For leg 10, y climbs to 10 at index 10, is 9 at
          // 11 and is back to 0 at 20. The longest leg in use is 25, so the offset of 50 per chain
          // keeps the zigzags apart.
          const std::int64_t k = i % (2 * leg);
          chain->points[i].y = static_cast<double>(k < leg ? k : 2 * leg - k) + 50.0 * static_cast<double>(c);
        }
        // The raw pointer has to be taken before the move, which empties the local owner; the
        // chain itself stays where it is.
        pointers.Append(chain.get());
        chains.push_back(std::move(chain));
      }
      CGrowArray<std::int64_t> counts;
      RunParallelEvaluation(segmenter, pointers, counts, false);
      BuildChainSegmentLists(segmenter.GetSegments(), lists);
      index = std::make_unique<CChainSegmentIndex>(lists, pointers);
    }
  };
  const Scene large(4);
  const Scene small(1);
  // Guards the premise that the bends split the chains; with one segment per chain the order of
  // the records would hardly be tested.
  ASSERT_GT(large.segmenter.GetSegments().GetCount(), 8);

  // Plain reference: for each run, visit the segments in list order and search the records already
  // made. A record is added at the first non-zero overlap, which fixes the order the real coverage
  // must reproduce.
  const auto reference = [](const CPoseRunArray& runs, const Scene& scene) {
    std::vector<CSegmentCoverageRecord> out;
    const CEdgeSegmentList& segments = scene.segmenter.GetSegments();
    for (const CPoseRunRecord& run : runs) {
      for (std::int64_t s = 0; s < segments.GetCount(); ++s) {
        const CEdgeSegment& segment = *segments[s];
        if (segment.chain->chainIndex != run.chainId) continue;
        const std::int64_t overlap = CountSegmentRunOverlap(segment, run.first, run.last);
        // Without this skip, a segment the run misses would get a record with fraction 0 and upset
        // both the count and the order.
        if (overlap == 0) continue;
        CSegmentCoverageRecord* record = nullptr;
        for (CSegmentCoverageRecord& r : out) {
          if (r.segmentIndex == segment.index) record = &r;
        }
        // Appending may move the vector's storage, which is harmless because the pointer is looked
        // up afresh for each segment.
        if (record == nullptr) record = &out.emplace_back(CSegmentCoverageRecord{segment.index, 0.0});
        record->fraction += static_cast<double>(overlap);
      }
    }
    // Division comes once, after the whole sum. The sums are whole numbers held exactly in a
    // double, so the result can be compared bit for bit.
    for (CSegmentCoverageRecord& r : out) r.fraction = std::min(1.0, r.fraction / segments[r.segmentIndex]->innerLength);
    return out;
  };

  CSegmentCoverageArray coverage;
  for (int trial = 0; trial < 300; ++trial) {
    const Scene& scene = trial % 3 == 1 ? small : large;
    CPoseRunArray runs;
    const int count = static_cast<int>(random() % 12);
    for (int k = 0; k < count; ++k) {
      const std::int64_t chain = static_cast<std::int64_t>(random() % (scene.chains.size() + 1));  // one past: no chain
      const std::int64_t first = static_cast<std::int64_t>(random() % 90);
      // The last index can reach 89 + 39 = 128, past the chain's final index 89, so runs that
      // overhang the end are covered too.
      runs.Append({chain, first, first + static_cast<std::int64_t>(random() % 40)});
    }
    // The same coverage array serves all trials, so results left from the previous scene must not
    // show through.
    ComputeSegmentCoverage(runs, *scene.index, scene.segmenter.GetSegments(), coverage);
    const std::vector<CSegmentCoverageRecord> expected = reference(runs, scene);
    ASSERT_EQ(static_cast<std::size_t>(coverage.GetSize()), expected.size()) << trial;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(coverage[static_cast<std::int64_t>(k)].segmentIndex, expected[k].segmentIndex) << trial;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(coverage[static_cast<std::int64_t>(k)].fraction),
                std::bit_cast<std::uint64_t>(expected[k].fraction))
          << trial;
    }
  }
}

// ---- Kept runs against the straightforward lists --------------------------------------------

// The kept runs as first written: one pair of linked lists per claimed run, every claimed run of
// a claimer walked against every entry and every kept run. The reference the flat kept runs are
// compared with.
struct CListKeptRuns {
  // The i-th nodes of starts[e] and ends[e] bound one kept piece of entry e, so each insertion or
  // removal has to be made in both lists.
  CObjArray<CRunIndexList> starts;
  CObjArray<CRunIndexList> ends;
  CGrowArray<std::int64_t> chains;
  // The claims as they were before any cut; the flag update needs the original range to know which
  // points an entry may decide.
  CGrowArray<CPoseRunRecord> claims;

  double Build(const CPoseRunArray& runs) {
    const std::int64_t count = runs.GetSize();
    // The lists grow but never shrink. Entries past the current count may hold old pieces, so the
    // loops go by the size of chains instead.
    if (starts.GetSize() < count) starts.SetSize(count);
    if (ends.GetSize() < count) ends.SetSize(count);
    chains.SetSize(count, true, false);
    claims.SetSize(count, true, false);
    double total = 0.0;
    for (std::int64_t e = 0; e < count; ++e) {
      const CPoseRunRecord& run = runs[e];
      starts[e].RemoveAll();
      ends[e].RemoveAll();
      starts[e].AppendPayload(run.first);
      ends[e].AppendPayload(run.last);
      chains[e] = run.chainId;
      claims[e] = run;
      // A run of one index adds 0 and a backward run adds a negative amount.
      total += static_cast<double>(run.last - run.first);
    }
    return total;
  }

  // Takes each claimed run [f, l] out of the pieces [s, t] on its chain. The boundary index stays
  // with the kept piece, and later runs cut what earlier ones left.
  void Cut(const CPoseRunArray& claimed) {
    for (const CPoseRunRecord& run : claimed) {
      const std::int64_t f = run.first;
      const std::int64_t l = run.last;
      for (std::int64_t e = 0; e < chains.GetSize(); ++e) {
        if (chains[e] != run.chainId) continue;
        CRunIndexList::Node* ns = starts[e].GetFirst();
        CRunIndexList::Node* ne = ends[e].GetFirst();
        while (ns != starts[e].GetSentinel() && ne != ends[e].GetSentinel()) {
          // Both successors are read before the lists change, since the current nodes may be
          // removed. It also means a piece inserted by a split is not visited again for the same
          // run; with a backward run it would split over and over.
          CRunIndexList::Node* nextS = ns->next;
          CRunIndexList::Node* nextE = ne->next;
          const std::int64_t s = ns->payload;
          const std::int64_t t = ne->payload;
          // Tested first so that a piece with the same bounds as the run, or a one-index piece it
          // touches, is removed instead of trimmed.
          if (f <= s && t <= l) {
            starts[e].SetCursor(ns);
            starts[e].RemoveAtCursor();
            ends[e].SetCursor(ne);
            ends[e].RemoveAtCursor();
          } else if (s < f && f <= t && t <= l) {
            // Overlap on the right: [10, 20] cut by [15, 30] becomes [10, 15]. If the run merely
            // touches at 20, the end is rewritten with the same value.
            ne->payload = f;
          } else if (f <= s && s <= l && l < t) {
            // Overlap on the left: [10, 20] cut by [0, 15] becomes [15, 20].
            ns->payload = l;
          } else if (s < f && l < t) {
            // Split: [10, 20] cut by [12, 15] leaves [10, 12] and [15, 20]. The old end was saved
            // in t, so overwriting it here does not lose the end of the right-hand piece.
            ne->payload = f;
            starts[e].SetCursor(ns);
            starts[e].InsertPayloadAfterCursor(l);
            ends[e].SetCursor(ne);
            ends[e].InsertPayloadAfterCursor(t);
          }
          ns = nextS;
          ne = nextE;
        }
      }
    }
  }

  double Length() const {
    double kept = 0.0;
    for (std::int64_t e = 0; e < chains.GetSize(); ++e) {
      const CRunIndexList::Node* ns = starts[e].GetFirst();
      const CRunIndexList::Node* ne = ends[e].GetFirst();
      for (; ns != starts[e].GetSentinel() && ne != ends[e].GetSentinel(); ns = ns->next, ne = ne->next) {
        kept += static_cast<double>(ne->payload - ns->payload);
      }
    }
    return kept;
  }

  // A correspondence inside an entry's original claim is flagged by whether a kept piece still
  // holds its index; one outside all claims keeps its flag. Where claims on a chain overlap, the
  // last entry containing the index decides.
  bool UpdateMatchedFlags(const CGrowArray<CFitCorrespondence>& correspondences, CGrowArray<std::uint8_t>& flags) const {
    bool changed = false;
    // Flags may be shorter than the correspondences; those without a flag are passed over.
    const std::int64_t n = std::min(correspondences.GetSize(), flags.GetSize());
    for (std::int64_t e = 0; e < chains.GetSize(); ++e) {
      for (std::int64_t k = 0; k < n; ++k) {
        const CFitCorrespondence& c = correspondences[k];
        if (c.targetChain == nullptr || c.targetChain->chainIndex != chains[e]) continue;
        const std::int64_t index = c.targetPointIndex;
        // A backward claim has first above last, so no index passes and it decides no flags.
        if (index < claims[e].first || index > claims[e].last) continue;
        std::uint8_t kept = 0;
        const CRunIndexList::Node* ns = starts[e].GetFirst();
        const CRunIndexList::Node* ne = ends[e].GetFirst();
        // Both ends are inclusive, so a point on the boundary of a cut stays matched.
        for (; kept == 0 && ns != starts[e].GetSentinel(); ns = ns->next, ne = ne->next) {
          if (ns->payload <= index && index <= ne->payload) kept = 1;
        }
        // Once set, this stays set, even if a later entry writes the earlier value back.
        if (flags[k] != kept) changed = true;
        flags[k] = kept;
      }
    }
    return changed;
  }

  RunList Entry(std::int64_t e) const {
    RunList out;
    const CRunIndexList::Node* ns = starts[e].GetFirst();
    const CRunIndexList::Node* ne = ends[e].GetFirst();
    for (; ns != starts[e].GetSentinel(); ns = ns->next, ne = ne->next) out.emplace_back(ns->payload, ne->payload);
    return out;
  }
};

// Gives the flat pieces the same form as the reference's Entry, so one comparison checks their
// count, order and bounds.
RunList FlatEntry(const CKeptRuns& kept, std::int64_t e) {
  RunList out;
  for (std::int64_t k = 0; k < kept.KeptCount(e); ++k) out.emplace_back(kept.KeptAt(e, k).start, kept.KeptAt(e, k).end);
  return out;
}

// The runs a run-list sampling reads from lists: the i-th nodes of each pair, lists in order.
std::vector<CPoseRunRecord> ReadRunLists(const CRunIndexList* starts, const CRunIndexList* ends,
                                         const std::int64_t* chains, std::int64_t count) {
  std::vector<CPoseRunRecord> out;
  for (std::int64_t c = 0; c < count; ++c) {
    const CRunIndexList::Node* s = starts[c].GetFirst();
    const CRunIndexList::Node* e = ends[c].GetFirst();
    for (; s != starts[c].GetSentinel() && e != ends[c].GetSentinel(); s = s->next, e = e->next) {
      // An entry cut into several pieces repeats its chain identifier for each of them.
      out.push_back(CPoseRunRecord{chains[c], s->payload, e->payload});
    }
  }
  return out;
}

// Random claims on a few chains (identifiers the direct table holds, an unnumbered chain and one
// far beyond the table), with runs that overlap, touch at one index, have length 0 or run
// backwards; several claimers cut in turn; correspondences on the claims' chains, some without
// a chain, flags sometimes shorter than the correspondences. One kept-runs object serves every
// trial, as the evaluator's does, with claims growing and shrinking.
TEST(KeptRunsTest, RandomClaimsCutAsTheListsCutThem) {
  std::mt19937 random(108);
  const std::int64_t ids[] = {0, 1, 2, 5, 7, -1, (std::int64_t{1} << 21) + 3};
  std::vector<std::unique_ptr<CEdgeChain>> chains;
  for (std::int64_t id : ids) chains.push_back(Chain(60, false, id));
  CKeptRuns flat;
  CListKeptRuns lists;
  auto pick = [&](int idCount) { return static_cast<std::size_t>(random() % static_cast<std::uint32_t>(idCount)); };
  // Successive runs keep the same chain two times in three or more, which makes overlaps and
  // repeated cuts common. Indices stay within 0 to 60 before some runs are shortened to one index
  // or swapped to run backwards.
  auto makeRuns = [&](int idCount, int most) {
    CPoseRunArray runs;
    const int count = static_cast<int>(random() % static_cast<std::uint32_t>(most + 1));
    std::size_t chain = pick(idCount);
    for (int k = 0; k < count; ++k) {
      if (random() % 3 == 0) chain = pick(idCount);
      std::int64_t first = static_cast<std::int64_t>(random() % 50);
      std::int64_t last = first + static_cast<std::int64_t>(random() % 12);
      if (random() % 10 == 0) last = first;
      if (random() % 25 == 0) std::swap(first, last);
      runs.Append(CPoseRunRecord{ids[chain], first, last});
    }
    return runs;
  };
  int cutSomething = 0;
  int split = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    // Every chain, or only the numbered ones within the table.
    const int idCount = trial % 3 == 0 ? 7 : 5;
    // Every fiftieth trial allows up to 40 claims instead of 8, so the reused objects must grow
    // and then ignore their leftovers.
    const CPoseRunArray claim = makeRuns(idCount, trial % 50 == 0 ? 40 : 8);
    const double total = flat.Build(claim);
    const double listTotal = lists.Build(claim);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(total), std::bit_cast<std::uint64_t>(listTotal)) << trial;
    const int claimers = static_cast<int>(random() % 5);
    for (int q = 0; q < claimers; ++q) {
      const CPoseRunArray claimer = makeRuns(idCount, 10);
      flat.Cut(claimer);
      lists.Cut(claimer);
    }
    // Entries stay in place even when nothing of them is kept, so entry e still refers to claim e.
    ASSERT_EQ(flat.EntryCount(), claim.GetSize());
    for (std::int64_t e = 0; e < claim.GetSize(); ++e) {
      ASSERT_EQ(FlatEntry(flat, e), lists.Entry(e)) << "trial " << trial << " entry " << e;
      if (lists.Entry(e).size() > 1) ++split;
    }
    const double kept = flat.Length();
    ASSERT_EQ(std::bit_cast<std::uint64_t>(kept), std::bit_cast<std::uint64_t>(lists.Length())) << trial;
    // Counts trials whose length changed. A cut of length 0 inside a piece splits it without
    // altering the sum, so splits are counted separately.
    if (kept != total) ++cutSomething;

    CGrowArray<CFitCorrespondence> matches;
    CGrowArray<std::uint8_t> flags;
    const int count = static_cast<int>(random() % 30);
    for (int k = 0; k < count; ++k) {
      // Indices go up to 63 while claims end at 60 at most, so some points lie outside all claims
      // and must keep their flags.
      matches.Append(Match(random() % 8 == 0 ? nullptr : chains[pick(idCount)].get(), static_cast<std::int64_t>(random() % 64)));
      flags.Append(static_cast<std::uint8_t>(random() % 3 == 0 ? 0 : 1));
    }
    // Leaves between 0 and count - 1 flags, so at least the last correspondence has none.
    if (count > 0 && random() % 6 == 0) flags.SetSize(count - 1 - static_cast<int>(random() % static_cast<std::uint32_t>(count)) % count);
    CGrowArray<std::uint8_t> listFlags;
    // Copied before the first update, because both versions change their flags in place and must
    // start from the same values.
    listFlags.Assign(flags);
    const bool changed = flat.UpdateMatchedFlags(matches, flags);
    ASSERT_EQ(changed, lists.UpdateMatchedFlags(matches, listFlags)) << trial;
    ASSERT_EQ(flags.GetSize(), listFlags.GetSize());
    for (std::int64_t k = 0; k < flags.GetSize(); ++k) ASSERT_EQ(flags[k], listFlags[k]) << trial << " " << k;

    // Writes the flat pieces out as linked lists, which the accessors below then hand over for
    // reading.
    flat.FillRunLists();
    const std::vector<CPoseRunRecord> sampled =
        ReadRunLists(flat.StartLists(), flat.EndLists(), flat.ListChains(), flat.ListCount());
    // The count comes from chains, not from starts, which may be longer after an earlier trial
    // with more claims.
    const std::vector<CPoseRunRecord> expected = ReadRunLists(lists.starts.GetData(), lists.ends.GetData(),
                                                              lists.chains.GetData(), lists.chains.GetSize());
    ASSERT_EQ(sampled.size(), expected.size()) << trial;
    for (std::size_t r = 0; r < sampled.size(); ++r) {
      ASSERT_EQ(sampled[r].chainId, expected[r].chainId) << trial;
      ASSERT_EQ(sampled[r].first, expected[r].first) << trial;
      ASSERT_EQ(sampled[r].last, expected[r].last) << trial;
    }
    // Emptiness is about pieces, not length: a kept piece of one index has length 0 but still
    // counts.
    ASSERT_EQ(flat.KeepsNothing(), sampled.empty()) << trial;
  }
  // The cases the comparison must have met.
  EXPECT_GT(cutSomething, 500);
  // These floors make the test fail if the random input stops producing real cuts and splits, when
  // agreement would prove little.
  EXPECT_GT(split, 100);
}

// A claimed run that touches a kept run at one index leaves that index on both sides; a claim
// spanning two kept runs removes both; a backward claimed run splits what it straddles.
TEST(KeptRunsTest, CutsAtTheEdgesOfAKeptRun) {
  struct Case {
    const char* name;
    CPoseRunRecord cut;
    RunList kept;
  };
  // In the backward case f = 15 and l = 12, so the left piece ends at 15 and the right one starts
  // at 12; the two overlap from 12 to 15.
  const Case cases[] = {
      {"touches the end", {3, 20, 30}, {{10, 20}}},
      {"touches the start", {3, 0, 10}, {{10, 20}}},
      {"inside", {3, 12, 15}, {{10, 12}, {15, 20}}},
      {"covers", {3, 10, 20}, {}},
      {"other chain", {4, 0, 40}, {{10, 20}}},
      {"backward, straddled", {3, 15, 12}, {{10, 15}, {12, 20}}},
  };
  CKeptRuns kept;
  for (const Case& c : cases) {
    CPoseRunArray claim;
    claim.Append(CPoseRunRecord{3, 10, 20});
    // One object serves all cases, so Build must discard the previous cut. The length is 20 - 10 =
    // 10, though the run holds 11 indices.
    EXPECT_EQ(kept.Build(claim), 10.0) << c.name;
    CPoseRunArray claimer;
    claimer.Append(c.cut);
    kept.Cut(claimer);
    EXPECT_EQ(FlatEntry(kept, 0), c.kept) << c.name;
  }
}

}  // namespace
