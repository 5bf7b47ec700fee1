/*
 * Checks incoming control values and builds the table of shared validators. Validate takes values
 * from the cursor, already converted to double or 64-bit integer, and passes them to the virtual
 * Check, where each class applies its own rule. Null means accepted, so callers must treat any
 * non-null pointer as the refusal to report. The table's validators point to the constant lists
 * and to each other, and AllowedValueLists hands them out by index.
 */
#include "foundation/validators.h"

#include "zorkel/zorkel.h"

namespace {

// Element types whose every element a mode-1 validator checks: signed integers of every width
// (sign-extended), floats (widened) and doubles, 64-bit integers and identifiers. The cursor's
// reads convert them to the family's type (to 64-bit integers by the saturating rule).
bool IsCheckableType(std::int64_t elementType) noexcept {
  // Unsigned bytes and strings are absent, so a mode-1 validator refuses cursors of those types.
  switch (elementType) {
    case kTypeInt8:
    case kTypeInt16:
    case kTypeInt32:
    case kTypeFloat:
    case kTypeDouble:
    case kTypeInt64:
    case kTypeIdentifier: return true;
    default: return false;
  }
}

bool IsNaN(double value) noexcept { return value != value; }

}  // namespace

bool CDoubleValidator::IsArrayMode() const noexcept { return Mode() == 1; }

const CReportableException* CDoubleValidator::Validate(CParameterOwner*, std::int64_t,
                                                       CTypedValueCursor* cursor) const noexcept {
  // Mode 0 reads one element and leaves the cursor just past it; later elements are not looked at.
  // The element type is not tested against IsCheckableType here.
  if (Mode() == 0) {
    // A cursor that holds no value (an accepted empty input) has nothing to check.
    if (cursor->RemainingElements() < 1) return nullptr;
    double value = 0.0;
    cursor->ReadDoubles(&value, 1);
    return Check(value);
  }
  // A mode other than 0 or 1 accepts without touching the cursor.
  if (Mode() != 1) return nullptr;
  // The type is tested before the count, so even an empty cursor of an unlisted type is refused.
  if (!IsCheckableType(cursor->elementType)) return &xExch::CControlNotSupported::Prototype();
  // The count is taken once, up front, because each read lowers what RemainingElements returns.
  const std::int64_t count = cursor->RemainingElements();
  for (std::int64_t i = 0; i < count; ++i) {
    double value = 0.0;
    cursor->ReadDoubles(&value, 1);
    // The first refusal ends the loop, with the cursor standing just after the refused element.
    if (const CReportableException* error = Check(value)) return error;
  }
  return nullptr;
}

bool CInt64Validator::IsArrayMode() const noexcept { return Mode() == 1; }

const CReportableException* CInt64Validator::Validate(CParameterOwner*, std::int64_t,
                                                      CTypedValueCursor* cursor) const noexcept {
  if (Mode() == 0) {
    if (cursor->RemainingElements() < 1) return nullptr;
    std::int64_t value = 0;
    // The check sees the converted value: a double 2.7 is checked as 2.
    cursor->ReadInt64s(&value, 1);
    return Check(value);
  }
  if (Mode() != 1) return nullptr;
  if (!IsCheckableType(cursor->elementType)) return &xExch::CControlNotSupported::Prototype();
  const std::int64_t count = cursor->RemainingElements();
  for (std::int64_t i = 0; i < count; ++i) {
    std::int64_t value = 0;
    cursor->ReadInt64s(&value, 1);
    if (const CReportableException* error = Check(value)) return error;
  }
  return nullptr;
}

const CReportableException* CDoubleValueList::Check(double value) const noexcept {
  // Not-a-number equals nothing, not even itself, so no list entry could match it.
  if (IsNaN(value)) return m_error;
  for (std::int64_t i = 0; i < m_count; ++i) {
    if (m_values[i] == value) return nullptr;
  }
  return m_error;
}

const CReportableException* CDoubleMinimum::Check(double value) const noexcept {
  // The test is phrased as the accepting condition, which not-a-number fails. Asking value <
  // m_limit for the refusal instead would let it pass.
  return m_limit <= value ? nullptr : m_error;
}

const CReportableException* CDoubleGreater::Check(double value) const noexcept {
  return value > m_limit ? nullptr : m_error;
}

const CReportableException* CDoubleNotEqual::Check(double value) const noexcept {
  // Two ordered comparisons stand in for !=, which would be true for not-a-number and accept it.
  return (value < m_limit || value > m_limit) ? nullptr : m_error;
}

const CReportableException* CDoubleRange::Check(double value) const noexcept {
  return (m_minimum <= value && value <= m_maximum) ? nullptr : m_error;
}

const CReportableException* CDoubleEither::Check(double value) const noexcept {
  // The second validator is asked after the first has refused. For entry 19, -1.0 fails the
  // minimum of 0.0 but is in the list, so it is accepted; -0.5 fails both.
  if (m_first->Check(value) == nullptr || m_second->Check(value) == nullptr) return nullptr;
  // Without an own error, the first validator is run again to obtain its refusal.
  return m_error != nullptr ? m_error : m_first->Check(value);
}

const CReportableException* CInt64ValueList::Check(std::int64_t value) const noexcept {
  for (std::int64_t i = 0; i < m_count; ++i) {
    if (m_values[i] == value) return nullptr;
  }
  return m_error;
}

const CReportableException* CInt64Minimum::Check(std::int64_t value) const noexcept {
  // The limit itself is accepted, unlike in CInt64Greater: entry 39, with limit 1, takes 1, and
  // entry 37, with limit 0, refuses 0.
  return m_limit <= value ? nullptr : m_error;
}

const CReportableException* CInt64Greater::Check(std::int64_t value) const noexcept {
  return value > m_limit ? nullptr : m_error;
}

const CReportableException* CInt64Range::Check(std::int64_t value) const noexcept {
  return (m_minimum <= value && value <= m_maximum) ? nullptr : m_error;
}

const CReportableException* CInt64Either::Check(std::int64_t value) const noexcept {
  if (m_first->Check(value) == nullptr || m_second->Check(value) == nullptr) return nullptr;
  return m_error != nullptr ? m_error : m_first->Check(value);
}

namespace {

// The validators keep pointers to these arrays rather than copies, so the arrays must outlive the
// table.
constexpr std::int64_t kList0[] = {Z_DISABLE, Z_ENABLE};
constexpr std::int64_t kList1[] = {1, 0};
constexpr std::int64_t kList2[] = {1301, 4096, 8192};
constexpr std::int64_t kList3[] = {0x40000000};
constexpr std::int64_t kList4[] = {0x20000000};
constexpr std::int64_t kList5[] = {65536, 131072};
constexpr std::int64_t kList6[] = {8, 16};
constexpr std::int64_t kList7[] = {4, 3, 2};
constexpr std::int64_t kList8[] = {0x11000000, 4, -1, 5};
constexpr std::int64_t kList9[] = {256, 128};
constexpr std::int64_t kList10[] = {Z_DEFAULT};
constexpr std::int64_t kList11[] = {Z_AUTO};
// The lists of -1.0, 8216.0 and -9999.0 serve below as second alternatives, admitting one special
// value beside a range or limit.
constexpr double kList12[] = {-1.0};
constexpr double kList13[] = {8216.0};
constexpr double kList14[] = {-9999.0};
constexpr double kList15[] = {1073741824.0};

template <typename T, std::int64_t N>
constexpr std::int64_t CountOf(const T (&)[N]) noexcept {
  // N is deduced from the array, so a list can grow or shrink without its count being edited.
  return N;
}

// The 41 shared validators, in table order. Later entries combine earlier ones.
struct CAllowedValueLists {
  // Members are initialized in declaration order, so e must stay ahead of the validators that take
  // it.
  const CReportableException* e = &xExch::CInvalidValue::Prototype();
  CInt64ValueList v0{kList0, CountOf(kList0), e, 0};
  CInt64ValueList v1{kList1, CountOf(kList1), e, 0};
  CInt64ValueList v2{kList2, CountOf(kList2), e, 0};
  CInt64ValueList v3{kList3, CountOf(kList3), e, 0};
  CInt64ValueList v4{kList4, CountOf(kList4), e, 0};
  CInt64ValueList v5{kList5, CountOf(kList5), e, 0};
  CInt64ValueList v6{kList6, CountOf(kList6), e, 0};
  CInt64ValueList v7{kList7, CountOf(kList7), e, 0};
  CInt64ValueList v8{kList8, CountOf(kList8), e, 0};
  CInt64ValueList v9{kList9, CountOf(kList9), e, 0};
  CInt64ValueList v10{kList10, CountOf(kList10), e, 0};
  CInt64ValueList v11{kList11, CountOf(kList11), e, 0};
  CDoubleValueList v12{kList12, CountOf(kList12), e, 0};
  CDoubleValueList v13{kList13, CountOf(kList13), e, 0};
  CDoubleValueList v14{kList14, CountOf(kList14), e, 0};
  CDoubleValueList v15{kList15, CountOf(kList15), e, 0};
  CDoubleMinimum v16{0.0, e, 0};
  CDoubleNotEqual v17{0.0, e, 0};
  CDoubleGreater v18{0.0, e, 0};
  CDoubleEither v19{&v16, &v12, e, 0};
  CDoubleEither v20{&v18, &v14, e, 0};
  CDoubleRange v21{0.0, 1.0, e, 0};
  CDoubleRange v22{0.0, 100.0, e, 0};
  CDoubleRange v23{0.5, 2.0, e, 0};
  CDoubleRange v24{1.0, 4.0, e, 0};
  CDoubleRange v25{0.0, 180.0, e, 0};
  CDoubleRange v26{0.0, 360.0, e, 0};
  CDoubleRange v27{0.0, 1073741812.0, e, 0};
  CDoubleMinimum v28{1.0, e, 0};
  CDoubleEither v29{&v28, &v12, e, 0};
  CDoubleEither v30{&v18, &v13, e, 0};
  CDoubleEither v31{&v16, &v14, e, 0};
  // Accepts 1.0 to 4.0 with both ends, or exactly -9999.0; 0.5 is refused by both parts.
  CDoubleEither v32{&v24, &v14, e, 0};
  CDoubleEither v33{&v25, &v14, e, 0};
  CDoubleEither v34{&v21, &v13, e, 0};
  CInt64Greater v35{-2147483648LL, e, 0};
  CInt64Either v36{&v35, &v4, e, 0};
  CInt64Greater v37{0, e, 0};
  CInt64Range v38{0, 65535, e, 0};
  CInt64Minimum v39{1, e, 0};
  CInt64Either v40{&v39, &v3, e, 0};

  // The position in this array is the index callers use, so reordering it changes which rule they
  // get. The pointers lead to members of the same object, which cannot be copied because its
  // validators cannot.
  const CValueValidator* entries[kAllowedValueListCount] = {
      &v0,  &v1,  &v2,  &v3,  &v4,  &v5,  &v6,  &v7,  &v8,  &v9,  &v10, &v11, &v12, &v13,
      &v14, &v15, &v16, &v17, &v18, &v19, &v20, &v21, &v22, &v23, &v24, &v25, &v26, &v27,
      &v28, &v29, &v30, &v31, &v32, &v33, &v34, &v35, &v36, &v37, &v38, &v39, &v40};
};

// Builds the table once (thread-safe), whoever asks first.
const CAllowedValueLists& BuildAllowedValueLists() {
  static const CAllowedValueLists table;
  return table;
}

// The table is in place once the module has loaded.
[[maybe_unused]] const CAllowedValueLists& g_allowedValueListsAtLoad = BuildAllowedValueLists();

}  // namespace

const CValueValidator* AllowedValueLists(std::int64_t index) noexcept {
  // Valid indexes run from 0 to 40; -1 and 41 give null. The returned validator belongs to the
  // table and must not be deleted by the caller.
  if (index < 0 || index >= kAllowedValueListCount) return nullptr;
  return BuildAllowedValueLists().entries[index];
}
