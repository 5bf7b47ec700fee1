// CShapeResult: the object behind a result identifier allocated for a circle or ellipse context;
// a find fills it with occurrences. Its fields, settings, reading and drawing are built with the
// simple-shape result; until then every operation but its context kind raises "This operation is
// not available yet.".
#pragma once

#include <cstdint>

#include "foundation/parameter_owner.h"

inline constexpr std::int64_t kHostTypeShapeResult = 0x24000010;

class CShapeResult : public CShapeObjectBase {
 public:
  CShapeResult(zor::ZorId ownerSystem, std::int64_t contextKind) noexcept
      : CShapeObjectBase(ownerSystem), m_contextKind(contextKind) {}

  std::int64_t Control(std::int64_t index, std::int64_t controlType, double value, std::int32_t mode) override;
  std::int64_t Inquire(std::int64_t index, std::int64_t inquireType, CTypedValueCursor* cursor) override;
  std::int64_t GetHostObjectType() override { return kHostTypeShapeResult; }
  void Draw(zor::ZorId graphicContext, zor::ZorId destination, std::int64_t operation, std::int64_t index,
            std::int64_t controlFlag, bool check) override;
  void GetResultValues(std::int64_t index, std::int64_t resultType, CTypedValueCursor* cursor) override;
  void CheckSaveVersion(double version) override;

  // Empties the result before a find.
  void Reset();
  // The kind of context (0x10000 or 0x20000) the result was allocated for.
  std::int64_t GetContextKind() const noexcept { return m_contextKind; }

 private:
  std::int64_t m_contextKind;
};
