// CDuplicateIndex: a uniform grid over the stored segments of one CSegmentSet, keyed by the first
// end point of each mapped reference segment, so that the duplicate test of a new candidate (and
// the queue's test of a new record against the similar ones) looks only at the stored segments
// near it instead of at every one.
//
// The index follows the set's stored list, which only ever grows at its end until it is emptied:
// Sync indexes the entries appended since the last call (and starts again when the list is
// shorter than what was indexed, or when the tolerance changed). Entries keep their ordinal (their
// place in the stored list), and Gather answers ordinals in ascending order, so a caller visits
// the near entries in the order a scan of the list would.
//
// The cells are as wide as the reach (that of the evidence, or of a match): every entry whose first end point lies within the reach of
// the query's lies in the cells Gather visits (a cell more on every side covers the rounding of the
// cell coordinates). Entries whose first end point is not finite, or too far out for a cell
// coordinate, are answered by every Gather. The storage stays across Reset.
#pragma once

#include <cstdint>

#include "find/segment_set.h"
#include "foundation/grow_array.h"

class CDuplicateIndex {
 public:
  // The normalised distance (squared end-point distances over twice the tolerance) beyond which
  // the evidence a candidate gives a known pose is exactly zero; and the one of the first end
  // points beyond which two segments cannot match (each end point within the tolerance).
  static constexpr double kEvidenceReach = 64.0;
  static constexpr double kMatchReach = 0.5;

  struct CEntry {
    CMappedSegment segment;
    std::int64_t next = -1;          // the next entry of the cell, in ascending ordinal
    std::int64_t ownerFirst = -1;    // the ordinal of the owner's first entry
  };

  // Arrays that double as they grow; cells as wide as the given reach.
  explicit CDuplicateIndex(double reach = kEvidenceReach);
  CDuplicateIndex(const CDuplicateIndex&) = delete;
  CDuplicateIndex& operator=(const CDuplicateIndex&) = delete;

  // Indexes what the set's stored list gained; false (and nothing indexed) when the set's
  // tolerance gives no usable cell size, so that the caller scans.
  bool Sync(CSegmentSet& set);
  // Forgets every entry (the storage stays).
  void Reset() noexcept;
  // The ordinals of every entry whose first end point may lie within the reach of (x, y), in
  // ascending order; false when (x, y) is not finite (the caller then scans).
  bool Gather(double x, double y, CGrowArray<std::int64_t>& ordinals);

  // The distinct owners of the given entries (ascending ordinals) that match the query, in the
  // order of their first match, into `owners`; answers their number. Given every entry Gather
  // answered, they are the owners a scan of the whole stored list finds, in its order.
  std::int64_t CollectMatches(const CSegmentSet& set, const CGrowArray<std::int64_t>& ordinals,
                              const CMappedSegment& query, CGrowArray<COccurrenceRecord*>& owners) const;

  // The reach in pixels (the cell width): the end-point distance of the normalised one above.
  double GetReach() const noexcept { return m_cellSize; }
  std::int64_t GetCount() const noexcept { return m_entries.GetSize(); }
  const CEntry& GetEntry(std::int64_t ordinal) const noexcept { return m_entries[ordinal]; }
  // The ordinals of every owner's first entry, ascending.
  const CGrowArray<std::int64_t>& GetOwnerFirsts() const noexcept { return m_ownerFirsts; }

 private:
  // Open addressing over a power-of-two table; a slot's key is two words, its value an index.
  struct CSlot {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::int64_t value = -1;  // -1: empty
  };
  static std::uint64_t Hash(std::uint64_t a, std::uint64_t b) noexcept;
  // The slot of the key: its own, or the empty one where it would go.
  static std::int64_t Probe(const CGrowArray<CSlot>& table, std::uint64_t a, std::uint64_t b) noexcept;
  // Inserts the key if absent (growing the table to keep it at most half full); answers its slot's value,
  // created as the given one when new.
  std::int64_t FindOrInsert(CGrowArray<CSlot>& table, std::int64_t& used, std::uint64_t a, std::uint64_t b,
                                   std::int64_t created);
  static void ClearTable(CGrowArray<CSlot>& table, std::int64_t& used) noexcept;
  // The table at twice its size (the scratch holds the old slots meanwhile).
  static void GrowTable(CGrowArray<CSlot>& table, CGrowArray<CSlot>& scratch);
  // The cell coordinate of a value; false when it is not finite or out of range.
  bool CellOf(double v, std::int64_t* cell) const noexcept;
  void Append(const CMappedSegment& segment);

  double m_reach;
  double m_tolerance = 0.0;
  double m_cellSize = 0.0;
  double m_inverse = 0.0;
  const CNodeList::Node* m_last = nullptr;
  CGrowArray<CEntry> m_entries;
  CGrowArray<std::int64_t> m_ownerFirsts;
  CGrowArray<std::int64_t> m_unplaced;  // entries in no cell, ascending
  // Cells: key (x, y) -> index into the head and tail arrays.
  CGrowArray<CSlot> m_cellTable;
  std::int64_t m_cellsUsed = 0;
  CGrowArray<std::int64_t> m_heads;
  CGrowArray<std::int64_t> m_tails;
  // Owners: key (address) -> the ordinal of its first entry.
  CGrowArray<CSlot> m_ownerTable;
  std::int64_t m_ownersUsed = 0;
  CGrowArray<CSlot> m_rehash;
};
