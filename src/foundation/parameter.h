// Typed parameters: the objects that stand for the settings of an owning object (a simple-shape
// context, model or result).
//
// A parameter knows where its owner keeps the value (a CSettingValue or a plain field at a fixed
// byte offset) or which of the owner's operations read, write and reset it; in which element type
// the value is handed out; whether it may be read, written or reset; its default; its validator;
// when it is available; and under which identifier it is saved in a stream. The owner registers
// its parameters in its CControlTypeTable; every control, inquiry, default query, save and load
// then goes through the virtual operations here. No operation throws: each answers an error
// object (a prototype) or null.
//
// Owners derive from CParameterOwner and hand their CParameterOwner part to every operation. The
// byte offset of a stored value is measured from that part (MemberOffset), and bound callables
// receive that part shifted by their adjustment (CBoundCall).
#pragma once

#include <cstdint>

#include "foundation/exceptions.h"
#include "foundation/sentinel_values.h"
#include "foundation/typed_value.h"
#include "foundation/validators.h"

class CStreamArchive;

// The value Z_DEFAULT: as a value it restores a setting's default.
inline constexpr std::int64_t kValueDefault = kDefaultSetting;
inline constexpr double kValueDefaultDouble = kDefaultValue;

// The parameter-owner part of every object that owns parameters.
class CParameterOwner {
 protected:
  CParameterOwner() noexcept = default;
  ~CParameterOwner() = default;
};

// Byte offset of a field of an owner, measured from the owner's CParameterOwner part.
template <typename Owner, typename Field>
std::int64_t MemberOffset(const Owner* owner, const Field* field) noexcept {
  return reinterpret_cast<const char*>(field) -
         reinterpret_cast<const char*>(static_cast<const CParameterOwner*>(owner));
}

// Control flags of a parameter.
inline constexpr std::uint64_t kParamReadable = 0x1;       // may be inquired
inline constexpr std::uint64_t kParamWritable = 0x2;       // may be controlled
inline constexpr std::uint64_t kParamResettable = 0x4;     // has a default, takes Z_DEFAULT
inline constexpr std::uint64_t kParamOwnType = 0x8;        // data type = the class's own type
inline constexpr std::uint64_t kParamArray = 0x10;         // the value is an array
inline constexpr std::uint64_t kParamEmptyInput = 0x20;    // a control may carry no element
inline constexpr std::uint64_t kParamTypeMask = 0xF000000000ULL;  // data type when bit 3 is clear

// Operation modes handed to CParameter::CheckAccess.
inline constexpr std::int32_t kAccessControl = 0;
inline constexpr std::int32_t kAccessInquire = 1;
inline constexpr std::int32_t kAccessPut = 2;
inline constexpr std::int32_t kAccessGet = 3;
inline constexpr std::int32_t kAccessResult = 4;

// Save identifier of a parameter that is never saved or loaded.
inline constexpr std::uint32_t kNotSaved = 0xFFFFFFFFu;

// Owner-side storage of a member parameter: a value and its state (0 never set, 1 holds the
// default, 2 set explicitly). Owners start every one at Z_DEFAULT with state 0.
template <typename V>
struct CSettingValue {
  V value = static_cast<V>(kValueDefault);
  std::uint32_t state = 0;

  void SetAsDefault(V v) noexcept {
    value = v;
    state = 1;
  }
  void SetExplicitly(V v) noexcept {
    value = v;
    state = 2;
  }
};

namespace bound_call_detail {

template <typename C>
C* OwnerAs(void* object) noexcept {
  return static_cast<C*>(static_cast<CParameterOwner*>(object));
}

// Turns a member function of an owner class, or a function whose first parameter points to an
// owner class, into a plain callable that receives the owner's CParameterOwner part as void*.
template <auto Fn>
struct CThunk;

template <typename C, typename R, typename... A, R (C::*Fn)(A...)>
struct CThunk<Fn> {
  static R Call(void* object, A... args) { return (OwnerAs<C>(object)->*Fn)(args...); }
};
template <typename C, typename R, typename... A, R (C::*Fn)(A...) const>
struct CThunk<Fn> {
  static R Call(void* object, A... args) { return (OwnerAs<C>(object)->*Fn)(args...); }
};
template <typename C, typename R, typename... A, R (C::*Fn)(A...) noexcept>
struct CThunk<Fn> {
  static R Call(void* object, A... args) { return (OwnerAs<C>(object)->*Fn)(args...); }
};
template <typename C, typename R, typename... A, R (C::*Fn)(A...) const noexcept>
struct CThunk<Fn> {
  static R Call(void* object, A... args) { return (OwnerAs<C>(object)->*Fn)(args...); }
};
template <typename C, typename R, typename... A, R (*Fn)(C*, A...)>
struct CThunk<Fn> {
  static R Call(void* object, A... args) { return Fn(OwnerAs<C>(object), args...); }
};
template <typename C, typename R, typename... A, R (*Fn)(C*, A...) noexcept>
struct CThunk<Fn> {
  static R Call(void* object, A... args) { return Fn(OwnerAs<C>(object), args...); }
};

}  // namespace bound_call_detail

// A descriptor of a call into the owner: kind, callable and adjustment.
//
//   kind 0  full form on a part of the owner (the owner shifted by the adjustment)
//   kind 1  simple form on a part of the owner
//   kind 2  full form on the owner itself
//   kind 3  simple form on the owner itself
//   kind 4  none: nothing to call (as availability: always available)
//   kind 5  absent (as availability: never available); any other kind counts as 5
//
// Full and Simple are the function types of the two forms; both take the object first (void*).
template <typename Full, typename Simple>
class CBoundCall {
 public:
  constexpr CBoundCall() noexcept = default;  // kind 4

  static constexpr CBoundCall None() noexcept { return CBoundCall(4); }
  static constexpr CBoundCall Absent() noexcept { return CBoundCall(5); }
  // A descriptor with no callable of a kind outside 0 to 3.
  static constexpr CBoundCall OfKind(std::int32_t kind) noexcept {
    return CBoundCall(kind >= 0 && kind <= 3 ? 5 : kind);
  }
  static constexpr CBoundCall FullOnPart(Full* fn, std::int32_t adjustment) noexcept {
    CBoundCall call(0, adjustment);
    call.m_full = fn;
    return call;
  }
  static constexpr CBoundCall SimpleOnPart(Simple* fn, std::int32_t adjustment) noexcept {
    CBoundCall call(1, adjustment);
    call.m_simple = fn;
    return call;
  }
  static constexpr CBoundCall FullOnOwner(Full* fn) noexcept {
    CBoundCall call(2);
    call.m_full = fn;
    return call;
  }
  static constexpr CBoundCall SimpleOnOwner(Simple* fn) noexcept {
    CBoundCall call(3);
    call.m_simple = fn;
    return call;
  }
  // A member function of the owner class (kind 0 or 1, adjustment 0).
  template <auto Member>
  static constexpr CBoundCall FullMember() noexcept {
    return FullOnPart(&bound_call_detail::CThunk<Member>::Call, 0);
  }
  template <auto Member>
  static constexpr CBoundCall SimpleMember() noexcept {
    return SimpleOnPart(&bound_call_detail::CThunk<Member>::Call, 0);
  }
  // A function whose first parameter points to the owner class (kind 2 or 3).
  template <auto Function>
  static constexpr CBoundCall FullFunction() noexcept {
    return FullOnOwner(&bound_call_detail::CThunk<Function>::Call);
  }
  template <auto Function>
  static constexpr CBoundCall SimpleFunction() noexcept {
    return SimpleOnOwner(&bound_call_detail::CThunk<Function>::Call);
  }

  std::int32_t Kind() const noexcept { return m_kind; }
  std::int32_t Adjustment() const noexcept { return m_adjustment; }
  bool IsFull() const noexcept { return (m_kind == 0 || m_kind == 2) && m_full != nullptr; }
  bool IsSimple() const noexcept { return (m_kind == 1 || m_kind == 3) && m_simple != nullptr; }
  bool IsNone() const noexcept { return m_kind == 4; }
  // Kinds 0 to 4: a callable, or nothing to call.
  bool IsPresent() const noexcept { return m_kind >= 0 && m_kind <= 4; }

  // The object the callable receives: the owner, shifted by the adjustment for kinds 0 and 1.
  void* Object(CParameterOwner* owner) const noexcept {
    if (owner == nullptr) return nullptr;
    if (m_kind == 0 || m_kind == 1) return reinterpret_cast<char*>(owner) + m_adjustment;
    return owner;
  }

  template <typename... A>
  auto CallFull(CParameterOwner* owner, A... args) const {
    return m_full(Object(owner), args...);
  }
  template <typename... A>
  auto CallSimple(CParameterOwner* owner, A... args) const {
    return m_simple(Object(owner), args...);
  }

 private:
  explicit constexpr CBoundCall(std::int32_t kind, std::int32_t adjustment = 0) noexcept
      : m_kind(kind), m_adjustment(adjustment) {}

  std::int32_t m_kind = 4;
  Full* m_full = nullptr;      // kinds 0 and 2
  Simple* m_simple = nullptr;  // kinds 1 and 3
  std::int32_t m_adjustment = 0;
};

// The call forms of each use.
using AccessCheckFull = const CReportableException*(void* object, std::int64_t type, std::int32_t mode);
using AccessCheckSimple = bool(void* object);
using CAccessCall = CBoundCall<AccessCheckFull, AccessCheckSimple>;

using GetterFull = void(void* object, std::int64_t type, CTypedValueCursor* cursor);
using GetterSimple = std::int64_t(void* object);
using CGetterCall = CBoundCall<GetterFull, GetterSimple>;

using SetterFull = void(void* object, std::int64_t type, CTypedValueCursor* cursor);
using SetterSimple = void(void* object, std::int64_t value);
using CSetterCall = CBoundCall<SetterFull, SetterSimple>;

// The double function family: the same full forms, simple forms that carry a double.
using DoubleGetterSimple = double(void* object);
using CDoubleGetterCall = CBoundCall<GetterFull, DoubleGetterSimple>;
using DoubleSetterSimple = void(void* object, double value);
using CDoubleSetterCall = CBoundCall<SetterFull, DoubleSetterSimple>;

using ResetFull = void(void* object, std::int64_t type);
using ResetSimple = void(void* object);
using CResetCall = CBoundCall<ResetFull, ResetSimple>;

// Change: the full form gets (object, type, old, new) after every store; the simple form gets the
// object alone and is called only when the value changed.
template <typename V>
using ChangeFull = void(void* object, std::int64_t type, V oldValue, V newValue);
using ChangeSimple = void(void* object);
template <typename V>
using CChangeCall = CBoundCall<ChangeFull<V>, ChangeSimple>;

// Root of every parameter and parameter-list class.
class CParameterBase {
 public:
  virtual ~CParameterBase() = default;
  // Puts the default in place when the parameter is resettable (nothing here).
  virtual void ResetIfResettable(CParameterOwner* owner);

 protected:
  CParameterBase() noexcept = default;
  CParameterBase(const CParameterBase&) = delete;
  CParameterBase& operator=(const CParameterBase&) = delete;
};

// A typed parameter. The virtual operations are in slot order; `type` is the bare control type.
class CParameter : public CParameterBase {
 public:
  void ResetIfResettable(CParameterOwner* owner) override;
  // Writes the current value to the archive under the tag; answers the archive's error. `flag`
  // is the owner's pass-through argument of the table's save.
  virtual const CReportableException* Save(CParameterOwner* owner, CStreamArchive* archive,
                                           std::uint32_t tag, std::int64_t flag) = 0;
  // Reads the value saved under the tag and stores it like a control (a missing record resets a
  // resettable parameter, a saved Z_DEFAULT resets it too).
  virtual const CReportableException* Load(CParameterOwner* owner, CStreamArchive* archive,
                                           std::uint32_t tag, std::int64_t flag) = 0;
  virtual bool IsArray() const noexcept;
  // Parameters never hand out strings.
  virtual bool SupportsStringType() const noexcept;
  virtual bool IsReadable() const noexcept;
  virtual bool IsWritable() const noexcept;
  virtual bool AcceptsEmptyInput() const noexcept;
  virtual bool IsResettable() const noexcept;
  // The availability for an operation mode (kAccessControl ... kAccessResult).
  virtual const CReportableException* CheckAccess(CParameterOwner* owner, std::int64_t type, std::int32_t mode);
  virtual std::int64_t GetDataType(CParameterOwner* owner, std::int64_t type);
  // Appends the default.
  virtual void InquireDefault(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) = 0;
  // Appends the current value.
  virtual void InquireValue(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) = 0;
  // The validator's verdict on the cursor's values; without a validator every value is accepted
  // and the cursor is marked consumed.
  virtual const CReportableException* Validate(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor);
  virtual void ResetToDefault(CParameterOwner* owner, std::int64_t type) = 0;
  // Takes the value from the cursor and stores it. A cursor that holds no value stores nothing.
  virtual void Apply(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) = 0;
  // Validates the cursor and, when accepted, applies the value read from the start.
  virtual const CReportableException* Control(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor);

  // The Z_DEFAULT step of a control (mode 0 validate only, 1 validate and store, 2 store only).
  // A resettable parameter given Z_DEFAULT validates its default (except in mode 2), and unless
  // in mode 0 resets: *handled is then set. *defaultChecked is set when the default was validated.
  const CReportableException* PrepareControlValue(std::int32_t mode, CParameterOwner* owner, std::int64_t type,
                                                  CTypedValueCursor* cursor, bool* handled, bool* defaultChecked);

  std::uint32_t SaveId() const noexcept { return m_saveId; }
  // Sets the save identifier; the parameter then counts as constructed.
  void SetSaveId(std::uint32_t saveId) noexcept {
    m_saveId = saveId;
    m_constructed = 1;
  }
  bool IsConstructed() const noexcept { return m_constructed != 0; }
  std::uint64_t Flags() const noexcept { return m_flags; }
  std::int64_t DataType() const noexcept { return m_dataType; }
  const CAccessCall& Availability() const noexcept { return m_availability; }
  const CValueValidator* Validator() const noexcept { return m_validator; }

 protected:
  // ownType is the class's own data type (taken with flag bit 3).
  CParameter(std::uint32_t saveId, std::uint64_t flags, const CAccessCall& availability,
             const CValueValidator* validator, std::int64_t ownType) noexcept;

  void MarkConstructed() noexcept { m_constructed = 1; }
  // Steps 2 to 4 of a load, once the saved value is in `value` (8 bytes of the family's type).
  const CReportableException* LoadFoundValue(CParameterOwner* owner, void* value, std::int64_t valueType);

 private:
  std::uint32_t m_saveId;
  std::uint32_t m_constructed = 0;
  std::uint64_t m_flags;
  std::int64_t m_dataType;
  CAccessCall m_availability;
  const CValueValidator* m_validator;  // not owned; null accepts every value
};

// The double family: a double default, saved as a double.
class CDoubleParameter : public CParameter {
 public:
  const CReportableException* Save(CParameterOwner* owner, CStreamArchive* archive, std::uint32_t tag,
                                   std::int64_t flag) override;
  const CReportableException* Load(CParameterOwner* owner, CStreamArchive* archive, std::uint32_t tag,
                                   std::int64_t flag) override;
  void InquireDefault(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) override;

  double DefaultValue() const noexcept { return m_defaultValue; }

 protected:
  CDoubleParameter(std::uint32_t saveId, std::uint64_t flags, const CAccessCall& availability,
                   const CValueValidator* validator, double defaultValue) noexcept
      : CParameter(saveId, flags, availability, validator, kTypeDouble), m_defaultValue(defaultValue) {}

  double m_defaultValue;
};

// The 64-bit family: a 64-bit default, saved as an identifier.
class CInt64Parameter : public CParameter {
 public:
  const CReportableException* Save(CParameterOwner* owner, CStreamArchive* archive, std::uint32_t tag,
                                   std::int64_t flag) override;
  const CReportableException* Load(CParameterOwner* owner, CStreamArchive* archive, std::uint32_t tag,
                                   std::int64_t flag) override;
  void InquireDefault(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) override;

  std::int64_t DefaultValue() const noexcept { return m_defaultValue; }

 protected:
  CInt64Parameter(std::uint32_t saveId, std::uint64_t flags, const CAccessCall& availability,
                  const CValueValidator* validator, std::int64_t defaultValue) noexcept
      : CParameter(saveId, flags, availability, validator, kTypeIdentifier), m_defaultValue(defaultValue) {}

  std::int64_t m_defaultValue;
};

// A CSettingValue<double> of the owner at a fixed offset.
class CDoubleMemberParameter final : public CDoubleParameter {
 public:
  CDoubleMemberParameter(std::uint32_t saveId, std::uint64_t flags, const CAccessCall& availability,
                         const CValueValidator* validator, double defaultValue, std::int64_t memberOffset,
                         const CChangeCall<double>& change) noexcept;

  // A value in default state answers Z_DEFAULT (as the 64-bit integer 0x10000000).
  void InquireValue(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) override;
  void ResetToDefault(CParameterOwner* owner, std::int64_t type) override;
  void Apply(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) override;

  std::int64_t Offset() const noexcept { return m_memberOffset; }

 private:
  CSettingValue<double>* Slot(CParameterOwner* owner) const noexcept;

  std::int64_t m_memberOffset;
  CChangeCall<double> m_change;
};

// A CSettingValue<std::int64_t> of the owner at a fixed offset.
class CInt64MemberParameter final : public CInt64Parameter {
 public:
  CInt64MemberParameter(std::uint32_t saveId, std::uint64_t flags, const CAccessCall& availability,
                        const CValueValidator* validator, std::int64_t defaultValue, std::int64_t memberOffset,
                        const CChangeCall<std::int64_t>& change) noexcept;

  void InquireValue(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) override;
  void ResetToDefault(CParameterOwner* owner, std::int64_t type) override;
  void Apply(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) override;

  std::int64_t Offset() const noexcept { return m_memberOffset; }

 private:
  CSettingValue<std::int64_t>* Slot(CParameterOwner* owner) const noexcept;

  std::int64_t m_memberOffset;
  CChangeCall<std::int64_t> m_change;
};

// A plain 64-bit field of the owner at a fixed offset (no state).
class CInt64FieldParameter final : public CInt64Parameter {
 public:
  CInt64FieldParameter(std::uint32_t saveId, std::uint64_t flags, const CAccessCall& availability,
                       const CValueValidator* validator, std::int64_t defaultValue, std::int64_t memberOffset,
                       const CChangeCall<std::int64_t>& change) noexcept;

  // Stores the default into the field directly, without a change call.
  void ResetIfResettable(CParameterOwner* owner) override;
  void InquireValue(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) override;
  void ResetToDefault(CParameterOwner* owner, std::int64_t type) override;
  void Apply(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) override;

  std::int64_t Offset() const noexcept { return m_memberOffset; }

 private:
  std::int64_t* Field(CParameterOwner* owner) const noexcept;

  std::int64_t m_memberOffset;
  CChangeCall<std::int64_t> m_change;
};

// A plain double field of the owner at a fixed offset (no state): an inquiry answers the field.
class CDoubleFieldParameter final : public CDoubleParameter {
 public:
  CDoubleFieldParameter(std::uint32_t saveId, std::uint64_t flags, const CAccessCall& availability,
                        const CValueValidator* validator, double defaultValue, std::int64_t memberOffset,
                        const CChangeCall<double>& change) noexcept;

  // Stores the default into the field directly, without a change call.
  void ResetIfResettable(CParameterOwner* owner) override;
  void InquireValue(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) override;
  void ResetToDefault(CParameterOwner* owner, std::int64_t type) override;
  void Apply(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) override;

  std::int64_t Offset() const noexcept { return m_memberOffset; }

 private:
  double* Field(CParameterOwner* owner) const noexcept;

  std::int64_t m_memberOffset;
  CChangeCall<double> m_change;
};

// A double kept nowhere in the parameter: read, written and reset through owner callbacks (a
// simple getter answers the double, a simple setter receives one).
class CDoubleAccessorParameter final : public CDoubleParameter {
 public:
  CDoubleAccessorParameter(std::uint32_t saveId, std::uint64_t flags, const CAccessCall& availability,
                           const CValueValidator* validator, double defaultValue, const CDoubleGetterCall& getter,
                           const CDoubleSetterCall& setter, const CResetCall& reset) noexcept;

  void InquireValue(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) override;
  // A reset of kind 4 applies Z_DEFAULT through the setter (when there is one).
  void ResetToDefault(CParameterOwner* owner, std::int64_t type) override;
  void Apply(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) override;

 private:
  CDoubleGetterCall m_getter;
  CDoubleSetterCall m_setter;
  CResetCall m_reset;
};

// A value kept nowhere in the parameter: read, written and reset through owner callbacks.
class CInt64AccessorParameter final : public CInt64Parameter {
 public:
  CInt64AccessorParameter(std::uint32_t saveId, std::uint64_t flags, const CAccessCall& availability,
                          const CValueValidator* validator, std::int64_t defaultValue, const CGetterCall& getter,
                          const CSetterCall& setter, const CResetCall& reset) noexcept;

  void InquireValue(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) override;
  // A reset of kind 4 applies Z_DEFAULT through the setter (when there is one).
  void ResetToDefault(CParameterOwner* owner, std::int64_t type) override;
  void Apply(CParameterOwner* owner, std::int64_t type, CTypedValueCursor* cursor) override;

 private:
  CGetterCall m_getter;
  CSetterCall m_setter;
  CResetCall m_reset;
};
