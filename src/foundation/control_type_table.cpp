/*
 * Turns a control type word into calls on the parameter registered for it. A table is filled by
 * Register and then sorted by Finalize, which the binary search in Find relies on. Inquiries and
 * controls both pass through Resolve, which splits the word, looks up the parameter and picks the
 * data type; they then check access and direction before a value moves through the cursor. Errors
 * travel as pointers to prototype objects, null meaning success, and Raise decides whether they
 * are thrown.
 */
#include "foundation/control_type_table.h"

namespace {

// Orders two control types by the sign of their 64-bit difference (taken with wrap-around).
std::int64_t CompareTypes(std::int64_t a, std::int64_t b) noexcept {
  // Subtracting as unsigned keeps wrap-around defined, and the cast back supplies the sign: 3
  // against 5 gives -2, so 3 sorts first.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

bool IsElementTypeField(std::int64_t field) noexcept {
  // A field of 0 means that no type was given, which is accepted; kTypeUInt8 is tested apart from
  // the range.
  if (field == 0 || field == kTypeUInt8) return true;
  return field >= kTypeInt8 && field <= kTypeIdentifier;
}

}  // namespace

const CReportableException* SplitControlType(std::int64_t type, std::int64_t* bareType, std::int64_t* dataType,
                                             bool* defaultFlag, bool* queryFlag) noexcept {
  *bareType = type & ~kControlTypeFlagMask;
  *defaultFlag = (type & kFlagDefault) != 0;
  *queryFlag = (type & (kFlagAvailable | kFlagSupported)) != 0;
  const CReportableException* error = nullptr;
  // +Z_AVAILABLE combines with neither of the other two flags, while +Z_SUPPORTED with +Z_DEFAULT
  // passes. The word 0x400010000005 has bits 46 and 28 set, so it gives bare type 5 and
  // CDefaultAvailable.
  if ((type & kFlagAvailable) != 0) {
    if ((type & kFlagSupported) != 0) {
      error = &xExch::CSupportedAvailable::Prototype();
    } else if ((type & kFlagDefault) != 0) {
      error = &xExch::CDefaultAvailable::Prototype();
    }
  }
  const std::int64_t field = type & kTypeFieldMask;
  // Returning here drops an error found above and leaves *dataType unwritten; Resolve therefore
  // passes a zeroed local and returns before reading it.
  if (!IsElementTypeField(field)) return &xExch::COneZTypeOnly::Prototype();
  *dataType = field;
  return error;
}

CControlTypeTable::CControlTypeTable(std::uint32_t kind, std::uint32_t noThrow, std::int64_t queryType)
    : m_kind(kind), m_noThrow(noThrow), m_queryType(queryType) {
  m_pairs.SetGrowStep(8);
  m_pairs.SetGrowMultiplier(2);
  m_pairs.Reserve(8);
  m_parameters.SetGrowStep(8);
  m_parameters.SetGrowMultiplier(2);
  m_parameters.Reserve(8);
}

std::int32_t CControlTypeTable::InquiryMode() const noexcept {
  switch (m_kind) {
    case kKindResult: return kAccessResult;
    case kKindPutGet: return kAccessGet;
    default: return kAccessInquire;
  }
}

std::int32_t CControlTypeTable::ControlMode() const noexcept {
  return m_kind == kKindPutGet ? kAccessPut : kAccessControl;
}

const CReportableException* CControlTypeTable::Raise(const CReportableException* error) const {
  // With noThrow set the error is only answered, so the caller has to look at the result.
  if (error != nullptr && m_noThrow == 0) error->ThrowSelf();
  return error;
}

void CControlTypeTable::Register(const std::int64_t* types, std::int64_t count, CParameter* parameter) {
  if (count > 1) m_pairs.Reserve(grow_array_detail::CheckedAdd(m_pairs.GetSize(), count));
  // Several types may share one parameter in the pairs, but the owning list takes it once, so it
  // is reset, saved and loaded once however many types it has.
  for (std::int64_t i = 0; i < count; ++i) m_pairs.Append(CControlTypeEntry{types[i], parameter});
  m_parameters.Append(parameter);
}

void CControlTypeTable::Finalize() {
  m_pairs.SetCapacity(m_pairs.GetSize(), true);
  m_parameters.SetCapacity(m_parameters.GetSize(), true);
  const std::int64_t count = m_pairs.GetSize();
  if (count > 1) {
    // Insertion sort: tables are small, and any comparison result keeps it inside the array.
    CControlTypeEntry* pairs = m_pairs.GetData();
    for (std::int64_t i = 1; i < count; ++i) {
      const CControlTypeEntry entry = pairs[i];
      std::int64_t j = i;
      // The strict comparison keeps equal types in registration order. Types 7, 3, 5 become 3, 7,
      // 5 after the first pass and 3, 5, 7 after the second.
      while (j > 0 && CompareTypes(pairs[j - 1].controlType, entry.controlType) > 0) {
        pairs[j] = pairs[j - 1];
        --j;
      }
      pairs[j] = entry;
    }
  }
  m_sorted = 1;
}

void CControlTypeTable::ForEachParameter(CParameterOwner* owner) {
  const std::int64_t count = m_parameters.GetSize();
  for (std::int64_t i = 0; i < count; ++i) m_parameters[i]->ResetIfResettable(owner);
}

CParameter* CControlTypeTable::Find(std::int64_t bareType) const noexcept {
  const CControlTypeEntry* pairs = m_pairs.GetData();
  std::int64_t low = 0;
  // An empty table gives -1 here, so the loop is skipped and the answer is null.
  std::int64_t high = m_pairs.GetSize() - 1;
  while (low <= high) {
    // Rounds up: low 0 and high 3 probe index 2. Both branches below step past the middle, so the
    // range shrinks on every pass and the loop ends.
    const std::int64_t middle = low + (high - low + 1) / 2;
    const std::int64_t order = CompareTypes(bareType, pairs[middle].controlType);
    if (order == 0) return pairs[middle].parameter;
    if (order < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return nullptr;
}

bool CControlTypeTable::Contains(std::int64_t type) const noexcept {
  return Find(type & ~kControlTypeFlagMask) != nullptr;
}

void CControlTypeTable::MergeTypesInto(CGrowArray<std::int64_t>* list) const {
  const std::int64_t count = m_pairs.GetSize();
  list->Reserve(grow_array_detail::CheckedAdd(list->GetSize(), count));
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t type = m_pairs[i].controlType;
    bool present = false;
    // Searches the list as it grows, so a type that the table holds twice still joins once.
    for (std::int64_t j = 0; j < list->GetSize() && !present; ++j) present = (*list)[j] == type;
    if (!present) list->Append(type);
  }
}

const CReportableException* CControlTypeTable::Resolve(CParameterOwner* owner, std::int64_t type,
                                                       CParameter** parameter, std::int64_t* bareType,
                                                       std::int64_t* dataType, bool* defaultFlag,
                                                       bool* queryFlag) const {
  std::int64_t field = 0;
  *parameter = nullptr;
  // An error leaves *parameter null. A type that is merely unregistered is no error here; Inquire
  // and Control choose the error that suits the table kind.
  if (const CReportableException* error = SplitControlType(type, bareType, &field, defaultFlag, queryFlag)) {
    return error;
  }
  *parameter = Find(*bareType);
  if (field != 0) {
    *dataType = field;
  } else if (*queryFlag) {
    *dataType = m_queryType;
  } else if (*parameter != nullptr) {
    *dataType = (*parameter)->GetDataType(owner, *bareType);
  } else {
    *dataType = kTypeDouble;
  }
  return nullptr;
}

const CReportableException* CControlTypeTable::Inquire(CParameterOwner* owner, std::int64_t type,
                                                       CTypedValueCursor* cursor) {
  CParameter* parameter = nullptr;
  std::int64_t bare = 0;
  std::int64_t dataType = 0;
  bool defaultFlag = false;
  bool queryFlag = false;
  if (const CReportableException* error =
          Resolve(owner, type, &parameter, &bare, &dataType, &defaultFlag, &queryFlag)) {
    return error;
  }
  // Stands before the query branch, so a +Z_SUPPORTED query that asks for its answer as a string
  // is refused too.
  if (parameter != nullptr && !parameter->SupportsStringType() && dataType == kTypeString) {
    return &xExch::CUnsupportedStringType::Prototype();
  }
  if (cursor != nullptr) {
    cursor->elementType = dataType;
    // A cursor limited to a single value that has already advanced has no room for another,
    // whether a query answer or a setting's value.
    if (cursor->position >= 1 && cursor->singleOnly != 0) return &xExch::CNoSpaceForArray::Prototype();
  }
  if (queryFlag) {
    std::int64_t answer = 0;
    // An unregistered type or a refused access becomes the answer 0 instead of an error. With
    // +Z_DEFAULT added, the answer is 1 only if the parameter is also resettable.
    if (parameter != nullptr && parameter->CheckAccess(owner, bare, InquiryMode()) == nullptr) {
      answer = 1;
      if (defaultFlag) answer = parameter->IsResettable() ? 1 : 0;
    }
    if (cursor != nullptr) cursor->WriteInt64(answer);
    return nullptr;
  }
  if (parameter == nullptr) {
    switch (m_kind) {
      case kKindResult: return &xExch::CUnknownResultType::Prototype();
      case kKindPutGet: return &xExch::CUnknownGetType::Prototype();
      default: return &xExch::CUnknownInquireType::Prototype();
    }
  }
  // Access is checked before readability, so a parameter that fails both reports its access error.
  if (const CReportableException* error = parameter->CheckAccess(owner, bare, InquiryMode())) return error;
  if (!parameter->IsReadable()) return &xExch::CWriteOnly::Prototype();
  if (parameter->IsArray() && cursor->singleOnly != 0) return &xExch::CNoSpaceForArray::Prototype();
  if (defaultFlag) {
    // Only resettable parameters have a default to report; for others the inquiry fails rather
    // than falling back to the current value.
    if (!parameter->IsResettable()) return &xExch::CNoDefault::Prototype();
    parameter->InquireDefault(owner, bare, cursor);
  } else {
    parameter->InquireValue(owner, bare, cursor);
  }
  return nullptr;
}

const CReportableException* CControlTypeTable::InquireOrThrow(CParameterOwner* owner, std::int64_t type,
                                                              CTypedValueCursor* cursor) {
  return Raise(Inquire(owner, type, cursor));
}

const CReportableException* CControlTypeTable::Control(std::int32_t mode, CParameterOwner* owner, std::int64_t type,
                                                       CTypedValueCursor* cursor) {
  CParameter* parameter = nullptr;
  std::int64_t bare = 0;
  std::int64_t dataType = 0;
  bool defaultFlag = false;
  bool queryFlag = false;
  if (const CReportableException* error =
          Resolve(owner, type, &parameter, &bare, &dataType, &defaultFlag, &queryFlag)) {
    return error;
  }
  // A control exchanges a real value, so of the flags only the +Z_TYPE_ field may accompany the
  // type.
  if (defaultFlag || queryFlag) return &xExch::CInvalidComboFlags::Prototype();
  if (parameter == nullptr) {
    if (m_kind == kKindPutGet) return &xExch::CUnknownPutType::Prototype();
    return &xExch::CUnknownControlType::Prototype();
  }
  if (const CReportableException* error = parameter->CheckAccess(owner, bare, ControlMode())) return error;
  if (!parameter->IsWritable()) return &xExch::CReadOnly::Prototype();
  // Set only once the checks above have passed, so a control refused by them leaves the cursor's
  // element type as it was.
  cursor->elementType = dataType;
  bool handled = false;
  bool defaultChecked = false;
  // The parameter sees the value first and may finish the control itself; either flag then keeps
  // the mode switch below from running.
  const CReportableException* error =
      parameter->PrepareControlValue(mode, owner, bare, cursor, &handled, &defaultChecked);
  if (handled || defaultChecked || error != nullptr) return handled ? nullptr : error;
  // Tested after PrepareControlValue, which therefore also gets to see empty input.
  if (cursor->AtEnd() && !parameter->AcceptsEmptyInput()) return &xExch::CNoEmptyInput::Prototype();
  switch (mode) {
    case kModeValidate: return parameter->Validate(owner, bare, cursor);
    case kModeValidateAndStore: return parameter->Control(owner, bare, cursor);
    // Apply reports no error, so this mode answers null once the checks above have passed.
    case kModeStore: parameter->Apply(owner, bare, cursor); return nullptr;
    default: return nullptr;
  }
}

const CReportableException* CControlTypeTable::ControlOrThrow(std::int32_t mode, CParameterOwner* owner,
                                                              std::int64_t type, CTypedValueCursor* cursor) {
  return Raise(Control(mode, owner, type, cursor));
}

const CReportableException* CControlTypeTable::ControlDouble(std::int32_t mode, CParameterOwner* owner,
                                                             std::int64_t type, double value) {
  // kTypeDouble is merged in with a bitwise or below, which gives the intended type only if the
  // field is still 0.
  if ((type & kTypeFieldMask) != 0) return Raise(&xExch::CInvalidTypeFlags::Prototype());
  CTypedValueCursor cursor;
  // The address is that of the by-value argument, which lives until this call returns, long enough
  // for Control to read it.
  cursor.InitDouble(&value);
  return Raise(Control(mode, owner, type | kTypeDouble, &cursor));
}

const CReportableException* CControlTypeTable::SaveParameters(CParameterOwner* owner, CStreamArchive* archive,
                                                              std::int64_t passThrough, TagFunction tagFunction,
                                                              std::int64_t tagContext) {
  const std::int64_t count = m_parameters.GetSize();
  for (std::int64_t i = 0; i < count; ++i) {
    CParameter* parameter = m_parameters[i];
    // Skipped before the tag function is called, so that function is never asked about kNotSaved.
    if (parameter->SaveId() == kNotSaved) continue;
    const auto tag = static_cast<std::uint32_t>(tagFunction(tagContext, parameter->SaveId(), passThrough));
    // Stops at the first failure; records of earlier parameters have been through their Save by
    // then and are not undone here.
    if (const CReportableException* error = parameter->Save(owner, archive, tag, passThrough)) return Raise(error);
  }
  return nullptr;
}

const CReportableException* CControlTypeTable::LoadParameters(CParameterOwner* owner, CStreamArchive* archive,
                                                              std::int64_t passThrough, TagFunction tagFunction,
                                                              std::int64_t tagContext) {
  // Walks the same order and forms tags the same way as SaveParameters, so a parameter meets the
  // tag it was saved under as long as registration, tag function, context and pass-through
  // argument match.
  const std::int64_t count = m_parameters.GetSize();
  for (std::int64_t i = 0; i < count; ++i) {
    CParameter* parameter = m_parameters[i];
    if (parameter->SaveId() == kNotSaved) continue;
    const auto tag = static_cast<std::uint32_t>(tagFunction(tagContext, parameter->SaveId(), passThrough));
    // On an error the parameters before this one keep what they loaded, and those after it are not
    // touched, so the owner can be left partly loaded.
    if (const CReportableException* error = parameter->Load(owner, archive, tag, passThrough)) return Raise(error);
  }
  return nullptr;
}
