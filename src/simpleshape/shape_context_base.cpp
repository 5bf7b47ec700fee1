#include "simpleshape/shape_context_base.h"

#include "foundation/control_type_table.h"
#include "foundation/validators.h"

namespace {

// Entries of the shared validator table.
constexpr std::int64_t kValidatorDisableEnable = 0;
constexpr std::int64_t kValidatorDetailLevels = 7;  // 4, 3, 2
constexpr std::int64_t kValidatorDefaultOnly = 10;
constexpr std::int64_t kValidatorPercent = 22;      // 0.0 to 100.0

// Save identifiers of the stored common settings.
constexpr std::uint32_t kSaveDetailLevel = 6;
constexpr std::uint32_t kSaveTargetSmoothness = 135;
constexpr std::uint32_t kSaveSmoothness = 4;
constexpr std::uint32_t kSaveScaleRange = 31;

constexpr std::uint64_t kReadWriteReset = kParamReadable | kParamWritable | kParamResettable;
constexpr std::int64_t kEnable = -9997;

using CDoubleChange = CChangeCall<double>;
using CInt64Change = CChangeCall<std::int64_t>;

constexpr void (CShapeContextBase::*kDiscardDouble)(std::int64_t, double, double) =
    &CShapeContextBase::DiscardPreparedOnChange;
constexpr void (CShapeContextBase::*kDiscardInt64)(std::int64_t, std::int64_t, std::int64_t) =
    &CShapeContextBase::DiscardPreparedOnChange;

}  // namespace

CShapeContextBase::~CShapeContextBase() {
  m_preparedTarget.reset();
  m_models.DeletePayloadsAndDestroy();
}

void CShapeContextBase::RequestStop(std::int64_t /*value*/) { m_stopWord.Store(1); }

void CShapeContextBase::DiscardPreparedOnChange(std::int64_t controlType, double oldValue, double newValue) {
  // Not-a-number on either side compares as equal.
  if (oldValue == newValue || oldValue != oldValue || newValue != newValue) return;
  DiscardPreparedWhenDependent(controlType, oldValue, newValue);
}

void CShapeContextBase::DiscardPreparedOnChange(std::int64_t controlType, std::int64_t oldValue,
                                                std::int64_t newValue) {
  if (oldValue == newValue) return;
  DiscardPreparedWhenDependent(controlType, static_cast<double>(oldValue), static_cast<double>(newValue));
}

void CShapeContextBase::DiscardPreparedWhenDependent(std::int64_t controlType, double oldValue, double newValue) {
  if (m_preparedTarget == nullptr) return;
  if (m_preparedTarget->IsControlSupported(controlType, oldValue, newValue)) m_preparedTarget.reset();
}

void CShapeContextBase::RegisterCommonParameters(CControlTypeTable* table) {
  table->Register(kShapeControlPreprocessed,
                  new CInt64AccessorParameter(kNotSaved, kParamReadable | kTypeDouble, CAccessCall::None(), nullptr,
                                              0, CGetterCall::SimpleMember<&CShapeContextBase::IsPreprocessed>(),
                                              CSetterCall::Absent(), CResetCall::None()));
  table->Register(kShapeControlStop,
                  new CInt64AccessorParameter(kNotSaved, kParamWritable | kTypeDouble, CAccessCall::None(),
                                              AllowedValueLists(kValidatorDefaultOnly), 0, CGetterCall::Absent(),
                                              CSetterCall::SimpleMember<&CShapeContextBase::RequestStop>(),
                                              CResetCall::None()));
  table->Register(kShapeControlDetailLevel,
                  new CInt64MemberParameter(kSaveDetailLevel, kReadWriteReset, CAccessCall::None(),
                                            AllowedValueLists(kValidatorDetailLevels), 2,
                                            MemberOffset(this, &m_detailLevel),
                                            CInt64Change::FullMember<kDiscardInt64>()));
  table->Register(kShapeControlTargetSmoothness,
                  new CDoubleMemberParameter(kSaveTargetSmoothness, kReadWriteReset, CAccessCall::None(),
                                             AllowedValueLists(kValidatorPercent), 50.0,
                                             MemberOffset(this, &m_targetSmoothness),
                                             CDoubleChange::FullMember<kDiscardDouble>()));
  table->Register(kShapeControlSmoothness,
                  new CDoubleMemberParameter(kSaveSmoothness, kReadWriteReset, CAccessCall::None(),
                                             AllowedValueLists(kValidatorPercent), 50.0,
                                             MemberOffset(this, &m_smoothness),
                                             CDoubleChange::FullMember<kDiscardDouble>()));
}

void CShapeContextBase::RegisterScaleRangeParameter(CControlTypeTable* table) {
  table->Register(kShapeControlScaleRange,
                  new CInt64MemberParameter(kSaveScaleRange, kReadWriteReset, CAccessCall::None(),
                                            AllowedValueLists(kValidatorDisableEnable), kEnable,
                                            MemberOffset(this, &m_scaleRange),
                                            CInt64Change::FullMember<kDiscardInt64>()));
}
