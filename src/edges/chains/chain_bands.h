// Per-chain work over an array of chains in bands of consecutive chains on the host's task
// library: each band takes a run of chains of about equal points, so that one long chain does not
// leave the other bands idle. The work of one chain must depend on that chain alone (its own
// arrays and fields); then the result is the same at every worker count, and the chains' order is
// the array's.
//
// Below a grain of points (measured, see chain_bands.cpp) the work stays on the calling thread,
// where a band's start would cost more than the work.
#pragma once

#include <cstdint>
#include <exception>

#include "edges/chains/edge_chain.h"
#include "foundation/band_runner.h"
#include "foundation/multi_processing_scope.h"

// The largest number of bands one run asks for.
inline constexpr std::int64_t kMaxChainBands = 64;

// The work of a chain in the balance of the bands: its points (sub-pixel or integer, whichever
// array is longer) and one for the chain itself.
inline std::int64_t ChainBandWork(const CEdgeChain& chain) noexcept {
  const std::int64_t n = chain.points.GetSize();
  const std::int64_t m = chain.intPoints.GetSize();
  return (n > m ? n : m) + 1;
}

// The bands worth asking for over chains that weigh `work` together: 0 below the grain (the work
// stays on the calling thread), else one band a grain, at most kMaxChainBands.
std::int64_t ChainBandsWanted(std::int64_t work) noexcept;

// The points below which the chains stay on the calling thread, and of a band beyond; answers the
// value before. For tests, which lower it to run the bands on small scenes; 0 restores the
// measured grain.
std::int64_t SetChainBandGrain(std::int64_t points) noexcept;

// The first chain of band b of `bands` over chains that weigh `total` together by work(chain):
// the first chain whose work before it reaches b / bands of the whole; n for b = bands. Each band
// finds its own run, so the cut takes no storage.
template <typename Work>
std::int64_t WeightedChainStart(CEdgeChain* const* chains, std::int64_t n, std::int64_t total, std::int64_t bands,
                                std::int64_t b, Work work) noexcept {
  if (b >= bands) return n;
  // b * total / bands without overflow for any count a list can hold.
  const auto goal = static_cast<std::int64_t>((static_cast<__int128>(total) * b) / bands);
  std::int64_t done = 0;
  std::int64_t i = 0;
  while (i < n && done < goal) done += work(*chains[i++]);
  return i;
}

// The same cut by ChainBandWork.
inline std::int64_t ChainBandStart(CEdgeChain* const* chains, std::int64_t n, std::int64_t total, std::int64_t bands,
                                   std::int64_t b) noexcept {
  return WeightedChainStart(chains, n, total, bands, b, ChainBandWork);
}

// Runs body(*chains[i], i) for i = 0 .. n - 1: in bands of consecutive chains on the workers when
// their work reaches the grain and the library grants two bands or more, else on the calling
// thread in order. An exception of a band is thrown again on the calling thread once every band
// has returned (the first band's first).
template <typename Body>
void ForEachChainInBands(CEdgeChain* const* chains, std::int64_t n, Body&& body) {
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < n; ++i) total += ChainBandWork(*chains[i]);
  const std::int64_t wanted = ChainBandsWanted(total);
  if (wanted >= 2) {
    CMultiProcessingScope multiProcessing;
    struct CRecord {
      CEdgeChain* const* chains;
      std::int64_t n;
      std::int64_t total;
      std::int64_t bands;
      Body* body;
      std::exception_ptr errors[kMaxChainBands];
    };
    CBandRunner<CRecord> runner(CRefusedSubmission::kRunBandsHere);
    const std::int64_t bands = runner.Start(wanted);
    if (bands >= 2) {
      CRecord record{chains, n, total, bands, &body, {}};
      const auto band = [](CRecord& r, std::int64_t b) {
        try {
          const std::int64_t first = ChainBandStart(r.chains, r.n, r.total, r.bands, b);
          const std::int64_t last = ChainBandStart(r.chains, r.n, r.total, r.bands, b + 1);
          for (std::int64_t i = first; i < last; ++i) (*r.body)(*r.chains[i], i);
        } catch (...) {
          r.errors[b] = std::current_exception();
        }
      };
      runner.Run(band, record);
      for (std::int64_t b = 0; b < bands; ++b) {
        if (record.errors[b]) std::rethrow_exception(record.errors[b]);
      }
      return;
    }
  }
  for (std::int64_t i = 0; i < n; ++i) body(*chains[i], i);
}

// The aspect step of the target's chains, in bands of chains: unless the aspect is 1, the x of
// every sub-pixel point divided by it (CEdgeChain::ScaleX(1 / aspect)); then each chain's box,
// length and closed flag (CEdgeChain::UpdateBoundingBox).
void UpdateChainBoxes(CEdgeChain* const* chains, std::int64_t n, double aspect);
