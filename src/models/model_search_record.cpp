/*
 * Resets a search record and judges whether a search can use it, leaving the result in the base's
 * valid flag and error code.
 */
#include "models/model_search_record.h"

#include "matching/edge_segment.h"

namespace {

// n in 1 to 256, tested as the unsigned value of n - 1 being at most 255.
bool CountInRange(std::int64_t n) noexcept {
  // For n = 0 the subtraction wraps to the largest unsigned value, so one comparison refuses zero,
  // negative and too large counts.
  return static_cast<std::uint64_t>(n) - 1u <= static_cast<std::uint64_t>(CModelSearchRecord::kMaximumItems - 1);
}

}  // namespace

void CModelSearchRecord::Clear() {
  CSearchRecord::Clear();
  matchSegments.SetSize(0);
  features.SetSize(0);
  m_signedValue = -1;
  m_measure = -1.0;
}

void CModelSearchRecord::Validate() {
  m_valid = 0;
  bool usable = false;
  for (const CEdgeSegment* segment : matchSegments) {
    if (segment->weight > 0) {
      usable = true;
      break;
    }
  }
  if (!usable) {
    m_errorCode = kRecordNoUsableItem;
    return;
  }
  m_valid = CountInRange(matchSegments.GetSize()) && CountInRange(features.GetSize()) ? 1 : 0;
}
