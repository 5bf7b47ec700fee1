#include "simpleshape/shape_model.h"

#include "foundation/control_type_table.h"
#include "foundation/exceptions.h"

namespace {

[[noreturn]] void RaiseNotAvailable() { xGeneric::CNotAvailableYet::Prototype().ThrowSelf(); }

}  // namespace

std::int64_t CShapeModel::Control(std::int64_t controlType, double value, std::int32_t mode) {
  const std::shared_ptr<CControlTypeTable> table = GetParameterTable();
  if (table == nullptr) xExch::CUnableToControlObjectType::Prototype().ThrowSelf();
  table->ControlDouble(mode, this, controlType, value);
  return 0;
}

std::int64_t CShapeModel::Inquire(std::int64_t inquireType, CTypedValueCursor* cursor) {
  const std::shared_ptr<CControlTypeTable> table = GetParameterTable();
  if (table == nullptr) xExch::CUnableToInquireObjectType::Prototype().ThrowSelf();
  table->InquireOrThrow(this, inquireType, cursor);
  return 0;
}

void CShapeModel::Reset(CShapeContextBase* owner) {
  const std::shared_ptr<CControlTypeTable> table = GetParameterTable();
  if (table != nullptr) table->ForEachParameter(this);
  m_ownerContext = owner;
}

// The stored form and the drawing of a model come with the model classes.
void CShapeModel::Save(CStreamArchive*, std::int64_t, std::int64_t) { RaiseNotAvailable(); }
void CShapeModel::Load(CStreamArchive*, std::int64_t, std::int64_t) { RaiseNotAvailable(); }
void CShapeModel::Draw(zor::ZorId, zor::ZorId, std::int64_t, std::int64_t, bool) { RaiseNotAvailable(); }

