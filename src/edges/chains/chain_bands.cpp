#include "edges/chains/chain_bands.h"

#include <atomic>

namespace {

// The points of a band; the work goes to the workers from two bands' worth on. Measured with
// bench_find_timeline on all 15 threads (Release, load 5-6), the codes and magnitudes and the boxes
// of the 1024 x 1024 scene on the calling thread a find: serial 0.51-0.59 and 0.23-0.27 ms; bands
// of 8192 points 0.29-0.32 and 0.13-0.16; of 4096 0.17-0.26 and 0.09-0.11; of 2048 0.21-0.25 and
// 0.14-0.20 ms. At 640 x 640 (bands of 4096) 0.14-0.15 and 0.07-0.08 against 0.10-0.16 and
// 0.04-0.07 ms; 400 x 400 stays below two bands.
constexpr std::int64_t kBandPoints = 4096;

std::atomic<std::int64_t> g_grain{0};

std::int64_t Grain() noexcept {
  const std::int64_t set = g_grain.load(std::memory_order_relaxed);
  return set > 0 ? set : kBandPoints;
}

}  // namespace

std::int64_t ChainBandsWanted(std::int64_t work) noexcept {
  const std::int64_t grain = Grain();
  const std::int64_t bands = work / grain;
  if (bands < 2) return 0;
  return bands < kMaxChainBands ? bands : kMaxChainBands;
}

std::int64_t SetChainBandGrain(std::int64_t points) noexcept {
  const std::int64_t before = g_grain.exchange(points > 0 ? points : 0, std::memory_order_relaxed);
  return before > 0 ? before : kBandPoints;
}

void UpdateChainBoxes(CEdgeChain* const* chains, std::int64_t n, double aspect) {
  ForEachChainInBands(chains, n, [aspect](CEdgeChain& chain, std::int64_t) {
    if (aspect != 1.0) chain.ScaleX(1.0 / aspect);
    chain.UpdateBoundingBox();
  });
}
