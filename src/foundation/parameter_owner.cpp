/*
 * Gives shape objects their default part behaviour, where drawing does nothing and streaming
 * raises an error, and publishes the owner's system identifier as a setting that can be read but
 * has no setter.
 */
#include "foundation/parameter_owner.h"

#include "foundation/control_type_table.h"

void CShapeObjectPart::Draw(zor::ZorId, zor::ZorId, std::int64_t, std::int64_t, std::int64_t, bool) {}

void CShapeStreamPart::Save(CStreamArchive*, std::int64_t) {
  xGeneric::CUnableToSaveObjectType::Prototype().ThrowSelf();
}

void CShapeStreamPart::Load(CStreamArchive*, std::int64_t) {
  xGeneric::CUnableToLoadObjectType::Prototype().ThrowSelf();
}

bool CShapeStreamPart::IsStreamable() { return false; }

namespace {

// Wraps the member function in a free function whose address can be the getter's template
// argument.
std::int64_t OwnerSystemOf(CShapeObjectBase* object) { return object->GetOwnerSystem(); }

}  // namespace

void RegisterOwnerSystemParameter(CControlTypeTable* table) {
  auto* parameter = new CInt64AccessorParameter(
      kNotSaved, kParamReadable, CAccessCall::None(), nullptr, 0,
      CGetterCall::SimpleFunction<&OwnerSystemOf>(), CSetterCall::Absent(), CResetCall::None());
  table->Register(kControlOwnerSystem, parameter);
}
