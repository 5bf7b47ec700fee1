// The kind records of an edge set's segment table: CSegmentEntryBase (kind 2) and CSegmentEntry
// (kind 3), one entry of the table of feature ends.
#pragma once

#include <cstdint>

class CSegmentEntryBase {
 public:
  CSegmentEntryBase() noexcept = default;
  virtual ~CSegmentEntryBase() = default;
  virtual std::int64_t Kind() const noexcept { return 2; }

 protected:
  CSegmentEntryBase(const CSegmentEntryBase&) noexcept = default;
  CSegmentEntryBase& operator=(const CSegmentEntryBase&) noexcept = default;
};

class CSegmentEntry : public CSegmentEntryBase {
 public:
  CSegmentEntry() noexcept = default;
  CSegmentEntry(const CSegmentEntry&) noexcept = default;
  CSegmentEntry& operator=(const CSegmentEntry&) noexcept = default;
  std::int64_t Kind() const noexcept override { return 3; }

  double junctionX = 0.0;
  double junctionY = 0.0;
  std::int64_t index = 0;  // the entry's position in the table
  const void* feature = nullptr;
  double angle = 0.0;
  double neighbourLength = 0.0;
};

using CSegmentTableEntry = CSegmentEntry;
