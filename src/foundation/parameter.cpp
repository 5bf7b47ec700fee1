/*
 * Implements one parameter object per setting, which holds the setting's default and rules while
 * the value itself stays in the owner, at a byte offset or behind callbacks. A new value passes
 * through Control, which validates a cursor and then hands a copy of it to the Apply of the
 * concrete class; member and field classes then notify the owner of the change. Control does not
 * treat Z_DEFAULT as a reset, so a caller has to run PrepareControlValue first, while
 * LoadFoundValue does that step itself. Errors are pointers to prototypes, and null means success.
 */
#include "foundation/parameter.h"

namespace {

// The error of an operation mode that the setting is not available for.
const CReportableException* ModeError(std::int32_t mode) noexcept {
  // Control mode and any unknown mode share the default branch, so an answer is never null.
  switch (mode) {
    case kAccessInquire: return &xExch::CInquireNotSupported::Prototype();
    case kAccessPut: return &xExch::CPutNotSupported::Prototype();
    case kAccessGet: return &xExch::CGetNotSupported::Prototype();
    case kAccessResult: return &xExch::CResultNotAvailable::Prototype();
    default: return &xExch::CControlNotSupported::Prototype();
  }
}

// The data type that the flags give: bit 3 the class's own type, else bits 36 to 39, else double.
std::int64_t DataTypeFromFlags(std::uint64_t flags, std::int64_t ownType) noexcept {
  // The own-type bit wins even when bits 36 to 39 are filled. The field is returned in place, not
  // shifted down: flags 0x2000000007 give the type 0x2000000000.
  if ((flags & kParamOwnType) != 0) return ownType;
  const std::uint64_t field = flags & kParamTypeMask;
  return field != 0 ? static_cast<std::int64_t>(field) : kTypeDouble;
}

bool Differ(double a, double b) noexcept { return a < b || a > b; }  // not-a-number: equal
bool Differ(std::int64_t a, std::int64_t b) noexcept { return a != b; }

// Calls a change descriptor after a store of a member or field parameter.
template <typename V>
void NotifyChange(const CChangeCall<V>& change, CParameterOwner* owner, std::int64_t type, V oldValue,
                  V newValue) {
  // Runs after the store, so a callback that looks at the owner already sees the new value. A
  // descriptor of kind 4 or 5, or one without a callable, does nothing.
  if (change.IsFull()) {
    change.CallFull(owner, type, oldValue, newValue);
  } else if (change.IsSimple()) {
    if (Differ(oldValue, newValue)) change.CallSimple(owner);
  }
}

template <typename T>
T* At(CParameterOwner* owner, std::int64_t offset) noexcept {
  // The offset counts from the CParameterOwner part, as MemberOffset measures it, so the pointer
  // must be to that part and not to the start of a derived object. Nothing checks that a T really
  // lies there.
  return reinterpret_cast<T*>(reinterpret_cast<char*>(owner) + offset);
}

}  // namespace

// ---- CParameterBase / CParameter -----------------------------------------------------------

void CParameterBase::ResetIfResettable(CParameterOwner*) {}

// The constructed flag stays 0 here; each concrete class raises it in its own constructor body.
// The validator is only borrowed and has to outlive the parameter.
CParameter::CParameter(std::uint32_t saveId, std::uint64_t flags, const CAccessCall& availability,
                       const CValueValidator* validator, std::int64_t ownType) noexcept
    : m_saveId(saveId),
      m_flags(flags),
      m_dataType(DataTypeFromFlags(flags, ownType)),
      m_availability(availability),
      m_validator(validator) {}

// Goes through the virtual ResetToDefault with control type 0, so a change or reset callback of
// the concrete class can run. The plain field classes override this to avoid that.
void CParameter::ResetIfResettable(CParameterOwner* owner) {
  if (IsResettable()) ResetToDefault(owner, 0);
}

bool CParameter::IsArray() const noexcept { return (m_flags & kParamArray) != 0; }
bool CParameter::SupportsStringType() const noexcept { return false; }
bool CParameter::IsReadable() const noexcept { return (m_flags & kParamReadable) != 0; }
bool CParameter::IsWritable() const noexcept { return (m_flags & kParamWritable) != 0; }
bool CParameter::AcceptsEmptyInput() const noexcept { return (m_flags & kParamEmptyInput) != 0; }
bool CParameter::IsResettable() const noexcept { return (m_flags & kParamResettable) != 0; }

// Null means available. A full check supplies its own error, while a simple check only says yes or
// no and the error is chosen by mode. What reaches the last line is an absent descriptor or one
// without a callable: kind 5 with mode 3 answers the CGetNotSupported prototype.
const CReportableException* CParameter::CheckAccess(CParameterOwner* owner, std::int64_t type, std::int32_t mode) {
  if (m_availability.IsFull()) return m_availability.CallFull(owner, type, mode);
  if (m_availability.IsSimple()) return m_availability.CallSimple(owner) ? nullptr : ModeError(mode);
  if (m_availability.IsNone()) return nullptr;
  return ModeError(mode);
}

std::int64_t CParameter::GetDataType(CParameterOwner*, std::int64_t) { return m_dataType; }

const CReportableException* CParameter::Validate(CParameterOwner* owner, std::int64_t type,
                                                 CTypedValueCursor* cursor) {
  if (m_validator != nullptr) return m_validator->Validate(owner, type, cursor);
  cursor->MarkConsumed();
  return nullptr;
}

const CReportableException* CParameter::Control(CParameterOwner* owner, std::int64_t type,
                                                CTypedValueCursor* cursor) {
  // Validation may move the caller's cursor, so the starting position is kept in a copy. Apply
  // then reads the same value that was validated, and the caller's cursor stays where validation
  // left it. On an error nothing is stored.
  CTypedValueCursor copy = *cursor;
  if (const CReportableException* error = Validate(owner, type, cursor)) return error;
  Apply(owner, type, &copy);
  return nullptr;
}

const CReportableException* CParameter::PrepareControlValue(std::int32_t mode, CParameterOwner* owner,
                                                            std::int64_t type, CTypedValueCursor* cursor,
                                                            bool* handled, bool* defaultChecked) {
  *handled = false;
  *defaultChecked = false;
  // Returning null with *handled false means that this step did not deal with the value and the
  // normal control still has to.
  if (!IsResettable() || cursor->AtEnd()) return nullptr;
  // Doubles truncate here, so any double in [268435456.0, 268435457.0) counts as Z_DEFAULT.
  std::int64_t value = 0;
  if (cursor->ReadInt64s(&value, 1) == 0) return nullptr;
  if (value != kValueDefault) {
    // Steps back over the element just read, so that the normal control starts with it again.
    cursor->Skip(-1);
    return nullptr;
  }
  // With Z_DEFAULT given, mode 0 validates the default and stops, mode 1 validates and then
  // resets, and mode 2 resets at once.
  if (mode != 2) {
    *defaultChecked = true;
    // Room for one 8-byte element. The default is written through a cursor of the parameter's data
    // type and the cursor is then turned round for reading, so the validator sees it just as it
    // would see a caller's value.
    std::uint8_t buffer[8] = {};
    CTypedValueCursor defaults(buffer, GetDataType(owner, type));
    InquireDefault(owner, type, &defaults);
    defaults.ToReadCursor();
    const CReportableException* error = Validate(owner, type, &defaults);
    // In mode 0 this returns with *handled still false even though the default passed;
    // *defaultChecked is what tells the caller that validation is done. An error in mode 1 leaves
    // the owner untouched.
    if (mode == 0 || error != nullptr) return error;
  }
  ResetToDefault(owner, type);
  *handled = true;
  return nullptr;
}

// Uses control type 0 throughout, as a load has no control type from a caller.
const CReportableException* CParameter::LoadFoundValue(CParameterOwner* owner, void* value,
                                                       std::int64_t valueType) {
  CTypedValueCursor cursor(value, valueType);
  // Limits the cursor to the single saved value.
  cursor.byteSize = 8;
  if (IsResettable() && !cursor.AtEnd()) {
    std::int64_t saved = 0;
    cursor.ReadInt64s(&saved, 1);
    // A saved Z_DEFAULT goes through the reset rather than Control, which would store the marker
    // as an ordinary value. With a default of 1.0, a member slot ends as value 1.0 in state 1, not
    // as 268435456.0 in state 2.
    if (saved == kValueDefault) {
      std::uint8_t buffer[8] = {};
      CTypedValueCursor defaults(buffer, GetDataType(owner, 0));
      InquireDefault(owner, 0, &defaults);
      defaults.ToReadCursor();
      // The default is validated before the reset, so a rejected one leaves the owner's value as
      // it was.
      if (const CReportableException* error = Validate(owner, 0, &defaults)) return error;
      ResetToDefault(owner, 0);
      return nullptr;
    }
    // Puts the probed element back for Control to read.
    cursor.Skip(-1);
  }
  return Control(owner, 0, &cursor);
}

// ---- Families --------------------------------------------------------------------------------

void CDoubleParameter::InquireDefault(CParameterOwner*, std::int64_t, CTypedValueCursor* cursor) {
  cursor->WriteDouble(m_defaultValue);
}

void CInt64Parameter::InquireDefault(CParameterOwner*, std::int64_t, CTypedValueCursor* cursor) {
  cursor->WriteInt64(m_defaultValue);
}

// ---- CDoubleMemberParameter ----------------------------------------------------------------

CDoubleMemberParameter::CDoubleMemberParameter(std::uint32_t saveId, std::uint64_t flags,
                                               const CAccessCall& availability, const CValueValidator* validator,
                                               double defaultValue, std::int64_t memberOffset,
                                               const CChangeCall<double>& change) noexcept
    : CDoubleParameter(saveId, flags, availability, validator, defaultValue),
      m_memberOffset(memberOffset),
      m_change(change) {
  // Comes last, when the offset and the change descriptor are already set, so IsConstructed is not
  // true for a half-built parameter.
  MarkConstructed();
}

// The slot is found anew from the owner on each call. The parameter keeps no value of its own, so
// one parameter can serve several owners with the same layout.
CSettingValue<double>* CDoubleMemberParameter::Slot(CParameterOwner* owner) const noexcept {
  return At<CSettingValue<double>>(owner, m_memberOffset);
}

void CDoubleMemberParameter::InquireValue(CParameterOwner* owner, std::int64_t, CTypedValueCursor* cursor) {
  const CSettingValue<double>* slot = Slot(owner);
  // Answering the marker instead of the default's number keeps "default" distinct from an explicit
  // value that happens to be equal. A slot in state 0 takes the other branch and answers its raw
  // value, which starts out as Z_DEFAULT too.
  if (slot->state == 1) {
    cursor->WriteInt64(kValueDefault);
  } else {
    cursor->WriteDouble(slot->value);
  }
}

void CDoubleMemberParameter::ResetToDefault(CParameterOwner* owner, std::int64_t type) {
  CSettingValue<double>* slot = Slot(owner);
  // State and value are read first because SetAsDefault overwrites both.
  const std::uint32_t oldState = slot->state;
  const double oldValue = slot->value;
  slot->SetAsDefault(m_defaultValue);
  // State 0 means the slot is getting its first default, so there is no earlier setting to report
  // a change from. With a default of 1.0, a slot at 5.0 in state 2 reports 5.0 to 1.0; one
  // explicitly at 1.0 changes state, but only a full callback hears of it.
  if (oldState != 0) NotifyChange(m_change, owner, type, oldValue, m_defaultValue);
}

void CDoubleMemberParameter::Apply(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) {
  double value = 0.0;
  // An empty cursor leaves value and state alone and sends no notice.
  if (cursor->ReadDoubles(&value, 1) == 0) return;
  CSettingValue<double>* slot = Slot(owner);
  const double oldValue = slot->value;
  slot->SetExplicitly(value);
  // Unlike the reset, this notifies from state 0 as well; the old value is then whatever the slot
  // started with, normally Z_DEFAULT.
  NotifyChange(m_change, owner, type, oldValue, value);
}

// ---- CInt64MemberParameter -----------------------------------------------------------------

CInt64MemberParameter::CInt64MemberParameter(std::uint32_t saveId, std::uint64_t flags,
                                             const CAccessCall& availability, const CValueValidator* validator,
                                             std::int64_t defaultValue, std::int64_t memberOffset,
                                             const CChangeCall<std::int64_t>& change) noexcept
    : CInt64Parameter(saveId, flags, availability, validator, defaultValue),
      m_memberOffset(memberOffset),
      m_change(change) {
  MarkConstructed();
}

CSettingValue<std::int64_t>* CInt64MemberParameter::Slot(CParameterOwner* owner) const noexcept {
  return At<CSettingValue<std::int64_t>>(owner, m_memberOffset);
}

void CInt64MemberParameter::InquireValue(CParameterOwner* owner, std::int64_t, CTypedValueCursor* cursor) {
  const CSettingValue<std::int64_t>* slot = Slot(owner);
  // Both branches give a 64-bit integer, so a fresh slot in state 0 and a slot in default state
  // both answer 268435456.
  cursor->WriteInt64(slot->state == 1 ? kValueDefault : slot->value);
}

void CInt64MemberParameter::ResetToDefault(CParameterOwner* owner, std::int64_t type) {
  CSettingValue<std::int64_t>* slot = Slot(owner);
  const std::uint32_t oldState = slot->state;
  const std::int64_t oldValue = slot->value;
  slot->SetAsDefault(m_defaultValue);
  // As in the double class, the first default placed in a fresh slot is not reported.
  if (oldState != 0) NotifyChange(m_change, owner, type, oldValue, m_defaultValue);
}

void CInt64MemberParameter::Apply(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) {
  std::int64_t value = 0;
  if (cursor->ReadInt64s(&value, 1) == 0) return;
  CSettingValue<std::int64_t>* slot = Slot(owner);
  const std::int64_t oldValue = slot->value;
  // State 2 is set even when the value equals the default, so a later inquiry answers the number
  // and not Z_DEFAULT.
  slot->SetExplicitly(value);
  NotifyChange(m_change, owner, type, oldValue, value);
}

// ---- CInt64FieldParameter ------------------------------------------------------------------

CInt64FieldParameter::CInt64FieldParameter(std::uint32_t saveId, std::uint64_t flags,
                                           const CAccessCall& availability, const CValueValidator* validator,
                                           std::int64_t defaultValue, std::int64_t memberOffset,
                                           const CChangeCall<std::int64_t>& change) noexcept
    : CInt64Parameter(saveId, flags, availability, validator, defaultValue),
      m_memberOffset(memberOffset),
      m_change(change) {
  MarkConstructed();
}

std::int64_t* CInt64FieldParameter::Field(CParameterOwner* owner) const noexcept {
  return At<std::int64_t>(owner, m_memberOffset);
}

// A plain field has no state that would mark its first set-up, so ResetToDefault would notify even
// then. Writing the field directly keeps initialisation silent.
void CInt64FieldParameter::ResetIfResettable(CParameterOwner* owner) {
  if (IsResettable()) *Field(owner) = m_defaultValue;
}

void CInt64FieldParameter::InquireValue(CParameterOwner* owner, std::int64_t, CTypedValueCursor* cursor) {
  // Without a state the field's number is all there is to answer; a field at its default does not
  // come back as Z_DEFAULT.
  cursor->WriteInt64(*Field(owner));
}

void CInt64FieldParameter::ResetToDefault(CParameterOwner* owner, std::int64_t type) {
  std::int64_t* field = Field(owner);
  // Saved before the store, since the change call needs the old value.
  const std::int64_t oldValue = *field;
  *field = m_defaultValue;
  NotifyChange(m_change, owner, type, oldValue, m_defaultValue);
}

void CInt64FieldParameter::Apply(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) {
  std::int64_t value = 0;
  // Nothing was read, so the field keeps its value and the owner is not notified.
  if (cursor->ReadInt64s(&value, 1) == 0) return;
  std::int64_t* field = Field(owner);
  const std::int64_t oldValue = *field;
  *field = value;
  NotifyChange(m_change, owner, type, oldValue, value);
}

// ---- CDoubleFieldParameter -----------------------------------------------------------------

CDoubleFieldParameter::CDoubleFieldParameter(std::uint32_t saveId, std::uint64_t flags,
                                             const CAccessCall& availability, const CValueValidator* validator,
                                             double defaultValue, std::int64_t memberOffset,
                                             const CChangeCall<double>& change) noexcept
    : CDoubleParameter(saveId, flags, availability, validator, defaultValue),
      m_memberOffset(memberOffset),
      m_change(change) {
  MarkConstructed();
}

double* CDoubleFieldParameter::Field(CParameterOwner* owner) const noexcept {
  return At<double>(owner, m_memberOffset);
}

void CDoubleFieldParameter::ResetIfResettable(CParameterOwner* owner) {
  // Bypasses the change descriptor, as in the 64-bit field class.
  if (IsResettable()) *Field(owner) = m_defaultValue;
}

void CDoubleFieldParameter::InquireValue(CParameterOwner* owner, std::int64_t, CTypedValueCursor* cursor) {
  cursor->WriteDouble(*Field(owner));
}

void CDoubleFieldParameter::ResetToDefault(CParameterOwner* owner, std::int64_t type) {
  double* field = Field(owner);
  const double oldValue = *field;
  *field = m_defaultValue;
  // Always offered to the descriptor, as there is no state to test. If the field held a
  // not-a-number, a simple callback stays silent although the default was stored, because Differ
  // calls the two equal.
  NotifyChange(m_change, owner, type, oldValue, m_defaultValue);
}

void CDoubleFieldParameter::Apply(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) {
  double value = 0.0;
  if (cursor->ReadDoubles(&value, 1) == 0) return;
  double* field = Field(owner);
  const double oldValue = *field;
  *field = value;
  NotifyChange(m_change, owner, type, oldValue, value);
}

// ---- Accessor parameters -------------------------------------------------------------------

namespace {

// The reset of both accessor families: the reset action when there is one; otherwise, with a
// setter, Z_DEFAULT (as a 64-bit integer) applied through it.
template <class Setter, class ApplyFn>
void ResetThroughAccessors(const CResetCall& reset, const Setter& setter, CParameterOwner* owner, std::int64_t type,
                           ApplyFn apply) {
  // Only kind 4 falls back to the setter. A reset of kind 5, or one without a callable, does
  // nothing even when a setter exists.
  if (reset.IsNone()) {
    // A setter of kind 5 ends here. One of kind 4 counts as present and goes on, but Apply then
    // finds no callable, so nothing is stored either way.
    if (!setter.IsPresent()) return;
    // The parameter's own default is not used on this path: the setter receives the marker and
    // decides what it means. The value lives on this stack frame, so a setter must not keep the
    // cursor after it returns.
    std::int64_t value = kValueDefault;
    CTypedValueCursor cursor;
    cursor.InitIdentifier(&value);
    apply(&cursor);
  } else if (reset.IsFull()) {
    reset.CallFull(owner, type);
  } else if (reset.IsSimple()) {
    reset.CallSimple(owner);
  }
}

}  // namespace

// ---- CDoubleAccessorParameter --------------------------------------------------------------

CDoubleAccessorParameter::CDoubleAccessorParameter(std::uint32_t saveId, std::uint64_t flags,
                                                   const CAccessCall& availability,
                                                   const CValueValidator* validator, double defaultValue,
                                                   const CDoubleGetterCall& getter, const CDoubleSetterCall& setter,
                                                   const CResetCall& reset) noexcept
    : CDoubleParameter(saveId, flags, availability, validator, defaultValue),
      m_getter(getter),
      m_setter(setter),
      m_reset(reset) {
  MarkConstructed();
}

void CDoubleAccessorParameter::InquireValue(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) {
  // A full getter writes to the cursor itself and can act on the control type; a simple one only
  // returns a number that is written here. With neither, the cursor gains no element.
  if (m_getter.IsFull()) {
    m_getter.CallFull(owner, type, cursor);
  } else if (m_getter.IsSimple()) {
    cursor->WriteDouble(m_getter.CallSimple(owner));
  }
}

void CDoubleAccessorParameter::ResetToDefault(CParameterOwner* owner, std::int64_t type) {
  // The fallback goes through Apply, so the choice between full and simple setter is made in one
  // place. The lambda is called before this method returns, so capturing by reference holds.
  ResetThroughAccessors(m_reset, m_setter, owner, type,
                        [&](CTypedValueCursor* cursor) { Apply(owner, type, cursor); });
}

void CDoubleAccessorParameter::Apply(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) {
  if (m_setter.IsFull()) {
    // The full setter gets the cursor unread, even when it is empty, so the empty case is its own
    // to handle. Accessor classes have no change descriptor; any reaction to a new value belongs
    // in the setter.
    m_setter.CallFull(owner, type, cursor);
  } else if (m_setter.IsSimple()) {
    double value = 0.0;
    if (cursor->ReadDoubles(&value, 1) == 0) return;
    m_setter.CallSimple(owner, value);
  }
}

// ---- CInt64AccessorParameter ---------------------------------------------------------------

CInt64AccessorParameter::CInt64AccessorParameter(std::uint32_t saveId, std::uint64_t flags,
                                                 const CAccessCall& availability,
                                                 const CValueValidator* validator, std::int64_t defaultValue,
                                                 const CGetterCall& getter, const CSetterCall& setter,
                                                 const CResetCall& reset) noexcept
    : CInt64Parameter(saveId, flags, availability, validator, defaultValue),
      m_getter(getter),
      m_setter(setter),
      m_reset(reset) {
  MarkConstructed();
}

void CInt64AccessorParameter::InquireValue(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) {
  if (m_getter.IsFull()) {
    m_getter.CallFull(owner, type, cursor);
  } else if (m_getter.IsSimple()) {
    // A simple getter's result is written as it is, with no translation of a default into
    // Z_DEFAULT.
    cursor->WriteInt64(m_getter.CallSimple(owner));
  }
}

void CInt64AccessorParameter::ResetToDefault(CParameterOwner* owner, std::int64_t type) {
  ResetThroughAccessors(m_reset, m_setter, owner, type,
                        [&](CTypedValueCursor* cursor) { Apply(owner, type, cursor); });
}

void CInt64AccessorParameter::Apply(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) {
  if (m_setter.IsFull()) {
    m_setter.CallFull(owner, type, cursor);
  } else if (m_setter.IsSimple()) {
    // Read as a 64-bit integer, not by way of a double, which could not hold a value such as
    // 9007199254740993 exactly.
    std::int64_t value = 0;
    // The simple setter is not called without a value, so the initial 0 never reaches the owner.
    if (cursor->ReadInt64s(&value, 1) == 0) return;
    m_setter.CallSimple(owner, value);
  }
}
