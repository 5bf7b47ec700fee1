// The kept runs of the overlap resolution take no heap block once their storage has grown: a
// second pass over the same claims, cuts (splits among them), matched flags and run lists for the
// re-sampling allocates nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "alloc/heap_counter.h"
#include "edges/chains/edge_chain.h"
#include "find/matched_runs.h"

namespace {

struct CClaimRound {
  CPoseRunArray claim;
  std::vector<CPoseRunArray> claimers;
};

TEST(KeptRunsHeapTest, ARepeatedPassTakesNoHeapBlock) {
  if (!zkeltest::HeapCounting()) GTEST_SKIP() << "the heap counter does not count here";
  std::mt19937 random(7);
  CEdgeChain chains[4];
  for (std::int64_t c = 0; c < 4; ++c) chains[c].chainIndex = c * 3;
  auto runs = [&](int count) {
    CPoseRunArray out;
    for (int k = 0; k < count; ++k) {
      const std::int64_t first = static_cast<std::int64_t>(random() % 80);
      out.Append(CPoseRunRecord{static_cast<std::int64_t>(random() % 4) * 3, first,
                                first + static_cast<std::int64_t>(random() % 20)});
    }
    return out;
  };
  std::vector<CClaimRound> rounds(200);
  for (std::size_t r = 0; r < rounds.size(); ++r) {
    rounds[r].claim = runs(r % 20 == 0 ? 60 : 1 + static_cast<int>(random() % 12));
    for (int q = 0; q < 4; ++q) rounds[r].claimers.push_back(runs(static_cast<int>(random() % 16)));
  }
  CGrowArray<CFitCorrespondence> matches;
  CGrowArray<std::uint8_t> flags;
  for (int k = 0; k < 80; ++k) {
    CFitCorrespondence c;
    c.targetChain = &chains[k % 4];
    c.targetPointIndex = static_cast<std::int64_t>(random() % 100);
    matches.Append(c);
    flags.Append(1);
  }

  CKeptRuns kept;
  double sums[2] = {0.0, 0.0};
  std::int64_t pieces = 0;
  for (int pass = 0; pass < 2; ++pass) {
    const zkeltest::CHeapCount heap;
    for (const CClaimRound& round : rounds) {
      sums[pass] += kept.Build(round.claim);
      for (const CPoseRunArray& claimer : round.claimers) kept.Cut(claimer);
      sums[pass] += kept.Length();
      kept.UpdateMatchedFlags(matches, flags);
      kept.FillRunLists();
      if (pass == 0) pieces += kept.ListCount();
    }
    if (pass == 1) {
      EXPECT_EQ(heap.Blocks(), 0u);
    }
  }
  EXPECT_EQ(sums[0], sums[1]);
  EXPECT_GT(pieces, 200);  // the cuts left kept runs to hand on
}

}  // namespace
