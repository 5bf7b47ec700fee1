#include "simpleshape/shape_result.h"

#include "foundation/exceptions.h"

namespace {

[[noreturn]] void RaiseNotAvailable() { xGeneric::CNotAvailableYet::Prototype().ThrowSelf(); }

}  // namespace

std::int64_t CShapeResult::Control(std::int64_t, std::int64_t, double, std::int32_t) { RaiseNotAvailable(); }
std::int64_t CShapeResult::Inquire(std::int64_t, std::int64_t, CTypedValueCursor*) { RaiseNotAvailable(); }
void CShapeResult::Draw(zor::ZorId, zor::ZorId, std::int64_t, std::int64_t, std::int64_t, bool) {
  RaiseNotAvailable();
}
void CShapeResult::GetResultValues(std::int64_t, std::int64_t, CTypedValueCursor*) { RaiseNotAvailable(); }
void CShapeResult::CheckSaveVersion(double) { RaiseNotAvailable(); }
void CShapeResult::Reset() { RaiseNotAvailable(); }
