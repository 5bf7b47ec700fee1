// CTargetSegmentCursor: the order in which the level search of the first search mode offers the
// target's segments. The target record lists, per model, the segments in the order the candidate
// stage gave them; the cursor keeps one position per model and repeatedly serves the next usable
// segment of the model whose next segment weighs most for it. It skips segments already taken,
// consumed by an accepted occurrence, or used by the model more often than the segment allows;
// it ignores models that are not active; and it moves the record's step schedule on.
//
// The active-model mask holds one byte per model index, set while the model's candidate queue has
// accepted fewer occurrences than its limit. A model beyond the record's tables, the positions or
// the mask is inactive.
#pragma once

#include <cstdint>

#include "matching/segment_record.h"
#include "foundation/grow_array.h"

class CGeoSearchSettings;
class CSearchTargetRecord;

using CActiveModelMask = CGrowArray<std::uint8_t>;

class CTargetSegmentCursor {
 public:
  // Every position 0, no segment served yet; neither object is owned.
  CTargetSegmentCursor(CSearchTargetRecord* targetRecord, CGeoSearchSettings* settings);
  virtual ~CTargetSegmentCursor() = default;
  CTargetSegmentCursor(const CTargetSegmentCursor&) = delete;
  CTargetSegmentCursor& operator=(const CTargetSegmentCursor&) = delete;

  // Marks the segment served by the previous call taken, then serves the next segment: true with
  // the segment, or false with null when the chosen model has none left (a model whose next
  // usable segment weighs nothing is given up).
  bool Next(CTargetSegment** segment, const CActiveModelMask& active);
  // True when no active model has a segment left.
  bool AtEnd(const CActiveModelMask& active) const;
  // A model back to the start of its list; a negative index rewinds every model.
  void Rewind(std::int64_t model) noexcept;

  std::int64_t GetCallCount() const noexcept { return callCount; }
  std::int64_t GetRunLength() const noexcept { return runLength; }
  std::int64_t GetPosition(std::int64_t model) const noexcept {
    return model >= 0 && model < position.GetSize() ? position[model] : 0;
  }

  // Fields, in order.
  CSearchTargetRecord* targetRecord;
  CGrowArray<std::int64_t> position;  // per model: the next segment to look at
  std::int64_t lastModel = -1;        // the segment served last: its model and position
  std::int64_t lastPosition = -1;
  std::int64_t deliveredInStep = 0;
  std::int64_t callCount = 0;
  // After each call: the number of segments following the one served in its model's list that
  // weigh at least the run fraction of it (0 with the run measurement off).
  std::int64_t runLength = 0;
  CGeoSearchSettings* settings;

 private:
  // Active, inside every table, and with a segment left.
  bool HasSegmentLeft(std::int64_t model, const CActiveModelMask& active) const noexcept;
  bool IsActive(std::int64_t model, const CActiveModelMask& active) const noexcept;
  std::int64_t CountOf(std::int64_t model) const noexcept;
};
