// Control types and the per-object table of typed parameters.
//
// A control type word is a setting's number plus flags:
//
//   bit 28      +Z_DEFAULT    the default value is meant
//   bits 36-39  +Z_TYPE_[]    element type of the exchanged value (0: not given)
//   bit 46      +Z_AVAILABLE  is the setting available now?
//   bit 47      +Z_SUPPORTED  is the setting supported?
//
// SplitControlType takes a word apart and checks the flag combinations. CControlTypeTable maps
// bare control types to the owner's parameters and carries out control, inquiry, put, get and
// result reads through them, with the Z_DEFAULT value and the default, supported and available
// queries. The entry points answer error objects; the throwing forms raise them unless the table
// was built with noThrow.
#pragma once

#include <cstdint>

#include "foundation/exceptions.h"
#include "foundation/grow_array.h"
#include "foundation/obj_array.h"
#include "foundation/parameter.h"
#include "foundation/typed_value.h"

class CStreamArchive;

inline constexpr std::int64_t kFlagDefault = 0x10000000LL;           // +Z_DEFAULT
inline constexpr std::int64_t kFlagAvailable = 0x400000000000LL;     // +Z_AVAILABLE
inline constexpr std::int64_t kFlagSupported = 0x800000000000LL;     // +Z_SUPPORTED
inline constexpr std::int64_t kControlTypeFlagMask = 0xC0F010000000LL;

// Splits a control type word. Answers null, or xExch::CSupportedAvailable (+Z_AVAILABLE with
// +Z_SUPPORTED), xExch::CDefaultAvailable (+Z_AVAILABLE with +Z_DEFAULT) or xExch::COneZTypeOnly
// (a type field that names no element type; it wins over the other two and leaves *dataType
// unset). The bare type and the two flags are set in every case.
const CReportableException* SplitControlType(std::int64_t type, std::int64_t* bareType, std::int64_t* dataType,
                                             bool* defaultFlag, bool* queryFlag) noexcept;

// One registration: a bare control type and its parameter.
struct CControlTypeEntry {
  std::int64_t controlType;
  CParameter* parameter;
};

class CControlTypeTable {
 public:
  // Table kinds.
  static constexpr std::uint32_t kKindControl = 0;  // controls and inquiries (contexts, models)
  static constexpr std::uint32_t kKindResult = 1;   // result fields: inquiries are result reads
  static constexpr std::uint32_t kKindPutGet = 2;   // put and get

  // Control modes.
  static constexpr std::int32_t kModeValidate = 0;
  static constexpr std::int32_t kModeValidateAndStore = 1;
  static constexpr std::int32_t kModeStore = 2;

  // Record tag of a saved parameter: tag function (tag context, save id, pass-through argument),
  // of which the low 32 bits are used.
  using TagFunction = std::int64_t (*)(std::int64_t tagContext, std::uint32_t saveId, std::int64_t passThrough);

  CControlTypeTable(std::uint32_t kind, std::uint32_t noThrow, std::int64_t queryType);
  ~CControlTypeTable() = default;  // the parameter list deletes the parameters
  CControlTypeTable(const CControlTypeTable&) = delete;
  CControlTypeTable& operator=(const CControlTypeTable&) = delete;

  // Registers one parameter (which the table then owns) under count control types.
  void Register(const std::int64_t* types, std::int64_t count, CParameter* parameter);
  void Register(std::int64_t type, CParameter* parameter) { Register(&type, 1, parameter); }
  // Trims both arrays and sorts the pairs by control type; after the last registration.
  void Finalize();
  // ResetIfResettable of every parameter, in registration order.
  void ForEachParameter(CParameterOwner* owner);

  // The parameter registered under the bare type, or null.
  CParameter* Find(std::int64_t bareType) const noexcept;
  // Whether the type, flags removed, is registered.
  bool Contains(std::int64_t type) const noexcept;
  // Appends to the list every registered control type that it lacks, in table order.
  void MergeTypesInto(CGrowArray<std::int64_t>* list) const;

  // Split, look up and choose the data type: the type word's field; else, for a query, the
  // table's queryType; else the parameter's data type; else double.
  const CReportableException* Resolve(CParameterOwner* owner, std::int64_t type, CParameter** parameter,
                                      std::int64_t* bareType, std::int64_t* dataType, bool* defaultFlag,
                                      bool* queryFlag) const;

  // An inquiry (a result read in a table of kind 1, a get in kind 2). The cursor may be null only
  // for +Z_SUPPORTED and +Z_AVAILABLE queries, whose answer is then dropped.
  const CReportableException* Inquire(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor);
  const CReportableException* InquireOrThrow(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor);
  // A control (a put in a table of kind 2): mode 0 validates only, 1 validates and stores, 2
  // stores without validation.
  const CReportableException* Control(std::int32_t mode, CParameterOwner* owner, std::int64_t type,
                                      CTypedValueCursor* cursor);
  const CReportableException* ControlOrThrow(std::int32_t mode, CParameterOwner* owner, std::int64_t type,
                                             CTypedValueCursor* cursor);
  // A control with one double; a type word with a +Z_TYPE_ field is refused. Raises unless noThrow.
  const CReportableException* ControlDouble(std::int32_t mode, CParameterOwner* owner, std::int64_t type,
                                            double value);

  // Save or load of every parameter whose save id is not kNotSaved, in registration order; stops
  // at the first error, which is raised unless noThrow and answered.
  const CReportableException* SaveParameters(CParameterOwner* owner, CStreamArchive* archive,
                                             std::int64_t passThrough, TagFunction tagFunction,
                                             std::int64_t tagContext);
  const CReportableException* LoadParameters(CParameterOwner* owner, CStreamArchive* archive,
                                             std::int64_t passThrough, TagFunction tagFunction,
                                             std::int64_t tagContext);

  std::uint32_t Kind() const noexcept { return m_kind; }
  bool NoThrow() const noexcept { return m_noThrow != 0; }
  std::int64_t QueryType() const noexcept { return m_queryType; }
  bool IsSorted() const noexcept { return m_sorted != 0; }
  const CGrowArray<CControlTypeEntry>& Pairs() const noexcept { return m_pairs; }
  const COwnedPtrArray<CParameter>& Parameters() const noexcept { return m_parameters; }

  // The access mode of an inquiry and of a control in this table.
  std::int32_t InquiryMode() const noexcept;
  std::int32_t ControlMode() const noexcept;

 private:
  const CReportableException* Raise(const CReportableException* error) const;

  CGrowArray<CControlTypeEntry> m_pairs;     // sorted by control type once finalised
  COwnedPtrArray<CParameter> m_parameters;   // registration order; owned
  std::uint32_t m_kind;
  std::uint32_t m_noThrow;
  std::int64_t m_queryType;
  std::uint8_t m_sorted = 0;
};
