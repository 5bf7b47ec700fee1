// CSearchRecord (also called CArraySet): the base of the search records of a geometric context,
// a list of items with a bounding box and a validity verdict.
#pragma once

#include <cstdint>
#include <limits>

#include "foundation/grow_array.h"

// What a search record's items carry for the validation: a signed usability mark (usable above 0).
struct CSearchItem {
  std::int8_t usabilityMark = 0;
};

// Error code of a record without a usable item (the context's "no positively weighted edges").
inline constexpr std::int64_t kRecordNoUsableItem = 3;

class CSearchRecord {
 public:
  CSearchRecord() { CSearchRecord::Clear(); }
  virtual ~CSearchRecord() = default;
  CSearchRecord(const CSearchRecord&) = delete;
  CSearchRecord& operator=(const CSearchRecord&) = delete;

  // valid = (item count > 0); the error code stays.
  virtual void Validate() { m_valid = m_items.GetSize() > 0 ? 1 : 0; }

  // Empties the items (storage released) and resets the box, the flag and the error code.
  void Clear() {
    m_items.SetSize(0);
    m_boxMin[0] = m_boxMin[1] = std::numeric_limits<double>::max();
    m_boxMax[0] = m_boxMax[1] = std::numeric_limits<double>::lowest();
    m_valid = 0;
    m_errorCode = 0;
  }

  CGrowArray<CSearchItem*>& Items() noexcept { return m_items; }
  const double* BoxMin() const noexcept { return m_boxMin; }
  const double* BoxMax() const noexcept { return m_boxMax; }
  bool IsValid() const noexcept { return m_valid != 0; }
  std::int64_t GetErrorCode() const noexcept { return m_errorCode; }
  void SetErrorCode(std::int64_t code) noexcept { m_errorCode = code; }

 protected:
  CGrowArray<CSearchItem*> m_items;  // not owning
  double m_boxMin[2];
  double m_boxMax[2];
  std::uint8_t m_valid = 0;
  std::int64_t m_errorCode = 0;
};

using CArraySet = CSearchRecord;
