// CShapeOccurrence: one circle or ellipse that a find found, owned by the result it was appended
// to. It holds its values in the units in which the find ran; the result reads them one result
// type at a time through GetResult and draws them through Draw. The result orders its
// occurrences by the score of the value block.
#pragma once

#include <cstdint>

#include "foundation/typed_value.h"
#include "zor/types.h"

class CShapeResult;

// The values that every occurrence holds, in this order.
struct CShapeOccurrenceValues {
  double score = 0.0;          // percent
  double modelCoverage = 0.0;  // percent
  double fitScore = 0.0;       // percent
  double fitError = 0.0;       // the square of the fit residual
  std::int64_t polarity = 0;   // -1 same, 4 reverse, 0x11000000 any
  std::int64_t modelIndex = 0;
  std::int64_t userLabel = 0;
  double positionX = 0.0;
  double positionY = 0.0;
  double scale = 0.0;
  double angle = 0.0;  // degrees, counter-clockwise
  double forward[4] = {};  // transform coefficients A, B, C, D
  double reverse[4] = {};
  double referenceAngle = 0.0;  // degrees
  double boxMargins[4] = {};    // height, width, width, height
};

class CShapeOccurrence {
 public:
  virtual ~CShapeOccurrence() = default;

  // Writes the value of one result type (with its flags) into the cursor.
  virtual void GetResult(std::int64_t resultType, CTypedValueCursor* cursor) = 0;
  // 0x10000 for a circle, 0x20000 for an ellipse.
  virtual std::int64_t GetShapeType() const = 0;
  // Draws the occurrence (outline, box, marker) by the operation's bits.
  virtual void Draw(zor::ZorId graphicContext, zor::ZorId destination, std::int64_t operation,
                    std::int64_t controlFlag, bool check) = 0;

  CShapeOccurrenceValues& Values() noexcept { return m_values; }
  const CShapeOccurrenceValues& Values() const noexcept { return m_values; }
  double GetScore() const noexcept { return m_values.score; }
  CShapeResult* GetOwner() const noexcept { return m_owner; }

 protected:
  CShapeOccurrence(std::int64_t modelIndex, CShapeResult* owner) noexcept : m_owner(owner) {
    m_values.modelIndex = modelIndex;
  }
  CShapeOccurrence(const CShapeOccurrence&) = delete;
  CShapeOccurrence& operator=(const CShapeOccurrence&) = delete;

 private:
  CShapeOccurrenceValues m_values;
  CShapeResult* m_owner;  // not owned
};
