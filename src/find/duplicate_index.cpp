/*
 * Finds the stored segments near a point without walking the whole list. Sync copies new list
 * entries into m_entries, and Append files each one under the cell of its first end point, chained
 * from m_heads through CEntry::next, and under its owner. Gather turns a point into sorted
 * ordinals, and CollectMatches reduces these to owners. The cell and owner tables share one
 * hashing scheme and one scratch array. Sync must have answered true before Gather is called,
 * since it sets the cell size.
 */
#include "find/duplicate_index.h"

#include <algorithm>
#include <cmath>

namespace {

// Cell coordinates stay well inside 64 bits (and their neighbours too).
constexpr double kCellLimit = 1099511627776.0;  // 2^40
// Below this width a cell would hold too little to pay its lookup; the caller scans.
constexpr double kSmallestCell = 1e-6;
constexpr std::int64_t kFirstTableSize = 64;

// Grows an array by doubling, so that appends take amortised constant time and few blocks.
template <typename T>
void DoubleAsItGrows(CGrowArray<T>& array) {
  array.SetGrowStep(kFirstTableSize);
  array.SetGrowMultiplier(2);
}

}  // namespace

CDuplicateIndex::CDuplicateIndex(double reach) : m_reach(reach) {
  DoubleAsItGrows(m_entries);
  DoubleAsItGrows(m_ownerFirsts);
  DoubleAsItGrows(m_unplaced);
  DoubleAsItGrows(m_heads);
  DoubleAsItGrows(m_tails);
}

// Probe keeps only the low bits of the result, so the shifts fold the high bits down into them.
std::uint64_t CDuplicateIndex::Hash(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
}

// Linear probing that wraps through the mask, which needs a power-of-two size above zero. The loop
// ends because FindOrInsert leaves at least half of the slots empty. A table without slots must
// not come here: FindOrInsert grows it first, and Gather tests m_cellsUsed.
std::int64_t CDuplicateIndex::Probe(const CGrowArray<CSlot>& table, std::uint64_t a, std::uint64_t b) noexcept {
  const std::uint64_t mask = static_cast<std::uint64_t>(table.GetSize()) - 1;
  std::uint64_t i = Hash(a, b) & mask;
  while (table[static_cast<std::int64_t>(i)].value >= 0 &&
         (table[static_cast<std::int64_t>(i)].a != a || table[static_cast<std::int64_t>(i)].b != b)) {
    i = (i + 1) & mask;
  }
  return static_cast<std::int64_t>(i);
}

// A slot's place depends on the mask, so the old slots are probed anew instead of copied across.
// Sizes run 64, 128, 256 and so on.
void CDuplicateIndex::GrowTable(CGrowArray<CSlot>& table, CGrowArray<CSlot>& scratch) {
  scratch.Assign(table);
  const std::int64_t size = std::max<std::int64_t>(kFirstTableSize, 2 * table.GetSize());
  table.SetSize(size, false, false);
  table.Fill(CSlot{});
  for (const CSlot& slot : scratch) {
    if (slot.value >= 0) table[Probe(table, slot.a, slot.b)] = slot;
  }
}

std::int64_t CDuplicateIndex::FindOrInsert(CGrowArray<CSlot>& table, std::int64_t& used, std::uint64_t a,
                                           std::uint64_t b, std::int64_t created) {
  // With 64 slots the 32nd key still fits (2 * 32 = 64) and the 33rd doubles the table. Growing
  // must come before Probe, as it moves the slots.
  if (2 * (used + 1) > table.GetSize()) GrowTable(table, m_rehash);
  CSlot& slot = table[Probe(table, a, b)];
  if (slot.value < 0) {
    slot = CSlot{a, b, created};
    ++used;
  }
  return slot.value;
}

void CDuplicateIndex::ClearTable(CGrowArray<CSlot>& table, std::int64_t& used) noexcept {
  if (used == 0) return;
  // The keys may stay, because Probe tests the value first and stops at a negative one.
  for (CSlot& slot : table) slot.value = -1;
  used = 0;
}

void CDuplicateIndex::Reset() noexcept {
  m_last = nullptr;
  m_entries.SetSize(0, true, false);
  m_ownerFirsts.SetSize(0, true, false);
  m_unplaced.SetSize(0, true, false);
  m_heads.SetSize(0, true, false);
  m_tails.SetSize(0, true, false);
  ClearTable(m_cellTable, m_cellsUsed);
  ClearTable(m_ownerTable, m_ownersUsed);
}

bool CDuplicateIndex::CellOf(double v, std::int64_t* cell) const noexcept {
  const double t = std::floor(v * m_inverse);
  // The negated comparison also refuses NaN.
  if (!(std::fabs(t) < kCellLimit)) return false;
  *cell = static_cast<std::int64_t>(t);
  return true;
}

void CDuplicateIndex::Append(const CMappedSegment& segment) {
  const std::int64_t ordinal = m_entries.GetSize();
  CEntry entry;
  entry.segment = segment;
  entry.ownerFirst = FindOrInsert(m_ownerTable, m_ownersUsed, reinterpret_cast<std::uintptr_t>(segment.owner), 0,
                                  ordinal);
  // A known owner answers a smaller ordinal, so equality means that this entry is its first.
  if (entry.ownerFirst == ordinal) m_ownerFirsts.Append(ordinal);
  m_entries.Append(entry);

  std::int64_t cx = 0;
  std::int64_t cy = 0;
  if (!CellOf(segment.x0, &cx) || !CellOf(segment.y0, &cy)) {
    m_unplaced.Append(ordinal);
    return;
  }
  // The next free head index is offered as the value: with 5 cells in use a new cell answers 5, an
  // old one 0 to 4.
  const std::int64_t cell = FindOrInsert(m_cellTable, m_cellsUsed, static_cast<std::uint64_t>(cx),
                                         static_cast<std::uint64_t>(cy), m_heads.GetSize());
  if (cell == m_heads.GetSize()) {
    m_heads.Append(ordinal);
    m_tails.Append(ordinal);
  } else {
    m_entries[m_tails[cell]].next = ordinal;
    m_tails[cell] = ordinal;
  }
}

bool CDuplicateIndex::Sync(CSegmentSet& set) {
  const double tolerance = set.GetTolerance();
  if (tolerance != m_tolerance) {
    Reset();
    m_tolerance = tolerance;
    // Solves d * d / (2 * tolerance) = reach for d: tolerance 2 and reach 64 give cells 16 pixels
    // wide.
    m_cellSize = std::sqrt(2.0 * tolerance * m_reach);
    m_inverse = 1.0 / m_cellSize;
  }
  // A first tolerance of 0 equals the initial m_tolerance and skips the block above; the zero cell
  // size is then refused here.
  if (!(m_cellSize >= kSmallestCell) || !std::isfinite(m_inverse) || !std::isfinite(m_cellSize)) return false;

  CNodeList& stored = set.GetStored();
  // Reset also clears m_last, so the walk starts at the first node and not behind one of the
  // emptied list.
  if (stored.GetCount() < m_entries.GetSize()) Reset();
  const CNodeList::Node* node = m_last != nullptr ? m_last->next : stored.GetFirst();
  for (; node != stored.GetSentinel(); node = node->next) {
    Append(node->payload);
    m_last = node;
  }
  return true;
}

bool CDuplicateIndex::Gather(double x, double y, CGrowArray<std::int64_t>& ordinals) {
  ordinals.SetSize(0, true, false);
  std::int64_t x0 = 0;
  std::int64_t x1 = 0;
  std::int64_t y0 = 0;
  std::int64_t y1 = 0;
  if (!CellOf(x - m_cellSize, &x0) || !CellOf(x + m_cellSize, &x1) || !CellOf(y - m_cellSize, &y0) ||
      !CellOf(y + m_cellSize, &y1)) {
    return false;
  }
  ordinals.AppendArray(m_unplaced);
  if (m_cellsUsed > 0) {
    // With cells 16 wide, x = 40 gives cells 1 to 3, widened here to 0 to 4.
    for (std::int64_t cy = y0 - 1; cy <= y1 + 1; ++cy) {
      for (std::int64_t cx = x0 - 1; cx <= x1 + 1; ++cx) {
        const CSlot& slot =
            m_cellTable[Probe(m_cellTable, static_cast<std::uint64_t>(cx), static_cast<std::uint64_t>(cy))];
        if (slot.value < 0) continue;
        for (std::int64_t k = m_heads[slot.value]; k >= 0; k = m_entries[k].next) ordinals.Append(k);
      }
    }
  }
  // Chains ascend one by one but not across cells. An entry sits in one chain or in m_unplaced, so
  // no ordinal comes twice.
  std::sort(ordinals.begin(), ordinals.end());
  return true;
}

std::int64_t CDuplicateIndex::CollectMatches(const CSegmentSet& set, const CGrowArray<std::int64_t>& ordinals,
                                             const CMappedSegment& query,
                                             CGrowArray<COccurrenceRecord*>& owners) const {
  owners.SetSize(0, true, false);
  for (const std::int64_t k : ordinals) {
    const CEntry& entry = m_entries[k];
    if (!set.Matches(entry.segment, query)) continue;
    bool known = false;
    for (COccurrenceRecord* owner : owners) known = known || owner == entry.segment.owner;
    if (!known) owners.Append(entry.segment.owner);
  }
  return owners.GetSize();
}
