/*
 * Sizes the per-band arrays, owns the bands' seed lists and joins them after a run. Entry i of the
 * arrays is pointed at list i, the bands fill their lists, and the lists are then copied in band
 * order into the caller's list. The arrays hold bare pointers into the owned block, so after the
 * lists are destroyed or created anew the arrays must be pointed again before use.
 */
#include "edges/points/edge_band_points.h"

CEdgeBandPointArrays::CEdgeBandPointArrays() {
  bandSeedLists.SetCapacity(0, true);
  bandSeedLists.SetSize(0, true, false);
  bandCounts.SetCapacity(0, true);
  bandCounts.SetSize(0, true, false);
}

void CEdgeBandPointArrays::SizeForBands(std::int64_t n) {
  bandSeedLists.SetSize(n, true, true);
  bandCounts.SetSize(n, true, true);
}

void CEdgeBandPointArrays::UseOneList(CEdgeSeedList& seeds) {
  SizeForBands(1);
  bandSeedLists[0] = &seeds;
  bandCounts[0] = 0;
}

CEdgeBandSeedLists::~CEdgeBandSeedLists() { Destroy(); }

void CEdgeBandSeedLists::Destroy() {
  m_lists.reset();
  m_count = 0;
}

void CEdgeBandSeedLists::Create(std::int64_t n) {
  Destroy();
  if (n < 1) return;
  m_lists = std::make_unique<CEdgeSeedList[]>(static_cast<std::size_t>(n));
  m_count = n;
  for (std::int64_t i = 0; i < n; ++i) {
    m_lists[i].SetCapacity(0, true);
    m_lists[i].SetSize(0, true, false);
  }
}

void CEdgeBandSeedLists::CreateFor(CEdgeBandPointArrays& arrays, std::int64_t n) {
  Create(n);
  PointArraysAt(arrays, n);
}

void CEdgeBandSeedLists::KeepFor(CEdgeBandPointArrays& arrays, std::int64_t n) {
  // Lists that are kept still hold the size and seeds of the last run; only the counts are zeroed
  // below.
  if (m_count != n || n < 1) Create(n);
  PointArraysAt(arrays, n);
}

void CEdgeBandSeedLists::PointArraysAt(CEdgeBandPointArrays& arrays, std::int64_t n) {
  arrays.SizeForBands(n);
  for (std::int64_t i = 0; i < n; ++i) {
    arrays.bandSeedLists[i] = Get(i);
    arrays.bandCounts[i] = 0;
  }
}

std::int64_t CEdgeBandSeedLists::TotalSeeds() const noexcept {
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < m_count; ++i) total += m_lists[i].GetSize();
  return total;
}

std::int64_t CEdgeBandSeedLists::CopyInto(CEdgeSeedList& destination) {
  const std::int64_t total = TotalSeeds();
  // Sized first because the copies write through GetData: lists of 3, 0 and 2 seeds start at 0, 3
  // and 3.
  destination.SetSize(total, true, true);
  std::int64_t next = 0;
  for (std::int64_t i = 0; i < m_count; ++i) {
    const CEdgeSeedList& list = m_lists[i];
    CopyRange(destination.GetData() + next, list.GetData(), list.GetSize());
    next += list.GetSize();
  }
  return total;
}

std::int64_t CEdgeBandSeedLists::MergeInto(CEdgeSeedList& destination) {
  const std::int64_t total = CopyInto(destination);
  Destroy();
  return total;
}
