// Value validators: small immutable objects that accept or refuse the values of an incoming
// control before a parameter stores them, and the static table of the validators that the
// simple-shape settings share.
//
// A validator in mode 0 checks the one value at the cursor's read offset; in mode 1 it checks
// every element that remains. It answers null when it accepts and its error object when it
// refuses. Validators own nothing and are never changed after construction, so any thread may use
// them; Validate changes only the cursor it is given.
#pragma once

#include <cstdint>

#include "foundation/exceptions.h"
#include "foundation/typed_value.h"

class CParameterOwner;

class CValueValidator {
 public:
  virtual ~CValueValidator() = default;
  CValueValidator(const CValueValidator&) = delete;
  CValueValidator& operator=(const CValueValidator&) = delete;

  virtual bool IsArrayMode() const noexcept = 0;
  // Checks the cursor's value (mode 0) or its remaining elements (mode 1). The owner and the
  // control type are handed through; no validator here uses them.
  virtual const CReportableException* Validate(CParameterOwner* owner, std::int64_t controlType,
                                               CTypedValueCursor* cursor) const noexcept = 0;

  std::uint32_t Mode() const noexcept { return m_mode; }

 protected:
  explicit constexpr CValueValidator(std::uint32_t mode) noexcept : m_mode(mode) {}

 private:
  std::uint32_t m_mode;  // 0 = one value, 1 = every remaining element
};

// Validators of doubles. Every one of them refuses not-a-number.
class CDoubleValidator : public CValueValidator {
 public:
  bool IsArrayMode() const noexcept override;
  const CReportableException* Validate(CParameterOwner* owner, std::int64_t controlType,
                                       CTypedValueCursor* cursor) const noexcept override;
  // Null when the value is accepted, else the refusal.
  virtual const CReportableException* Check(double value) const noexcept = 0;

 protected:
  explicit constexpr CDoubleValidator(std::uint32_t mode) noexcept : CValueValidator(mode) {}
};

// Validators of 64-bit integers.
class CInt64Validator : public CValueValidator {
 public:
  bool IsArrayMode() const noexcept override;
  const CReportableException* Validate(CParameterOwner* owner, std::int64_t controlType,
                                       CTypedValueCursor* cursor) const noexcept override;
  virtual const CReportableException* Check(std::int64_t value) const noexcept = 0;

 protected:
  explicit constexpr CInt64Validator(std::uint32_t mode) noexcept : CValueValidator(mode) {}
};

// v equals one of the values.
class CDoubleValueList final : public CDoubleValidator {
 public:
  CDoubleValueList(const double* values, std::int64_t count, const CReportableException* error,
                   std::uint32_t mode) noexcept
      : CDoubleValidator(mode), m_values(values), m_count(count), m_error(error) {}
  const CReportableException* Check(double value) const noexcept override;

 private:
  const double* m_values;
  std::int64_t m_count;
  const CReportableException* m_error;
};

// limit <= v.
class CDoubleMinimum final : public CDoubleValidator {
 public:
  CDoubleMinimum(double limit, const CReportableException* error, std::uint32_t mode) noexcept
      : CDoubleValidator(mode), m_limit(limit), m_error(error) {}
  const CReportableException* Check(double value) const noexcept override;

 private:
  double m_limit;
  const CReportableException* m_error;
};

// v > limit.
class CDoubleGreater final : public CDoubleValidator {
 public:
  CDoubleGreater(double limit, const CReportableException* error, std::uint32_t mode) noexcept
      : CDoubleValidator(mode), m_limit(limit), m_error(error) {}
  const CReportableException* Check(double value) const noexcept override;

 private:
  double m_limit;
  const CReportableException* m_error;
};

// v differs from limit (not-a-number is refused all the same).
class CDoubleNotEqual final : public CDoubleValidator {
 public:
  CDoubleNotEqual(double limit, const CReportableException* error, std::uint32_t mode) noexcept
      : CDoubleValidator(mode), m_limit(limit), m_error(error) {}
  const CReportableException* Check(double value) const noexcept override;

 private:
  double m_limit;
  const CReportableException* m_error;
};

// minimum <= v <= maximum.
class CDoubleRange final : public CDoubleValidator {
 public:
  CDoubleRange(double minimum, double maximum, const CReportableException* error, std::uint32_t mode) noexcept
      : CDoubleValidator(mode), m_minimum(minimum), m_maximum(maximum), m_error(error) {}
  const CReportableException* Check(double value) const noexcept override;

 private:
  double m_minimum;
  double m_maximum;
  const CReportableException* m_error;
};

// first or second accepts v. A refusal is the own error, or the first validator's when the own
// error is null.
class CDoubleEither final : public CDoubleValidator {
 public:
  CDoubleEither(const CDoubleValidator* first, const CDoubleValidator* second,
                const CReportableException* error, std::uint32_t mode) noexcept
      : CDoubleValidator(mode), m_first(first), m_second(second), m_error(error) {}
  const CReportableException* Check(double value) const noexcept override;

 private:
  const CDoubleValidator* m_first;
  const CDoubleValidator* m_second;
  const CReportableException* m_error;
};

class CInt64ValueList final : public CInt64Validator {
 public:
  CInt64ValueList(const std::int64_t* values, std::int64_t count, const CReportableException* error,
                  std::uint32_t mode) noexcept
      : CInt64Validator(mode), m_values(values), m_count(count), m_error(error) {}
  const CReportableException* Check(std::int64_t value) const noexcept override;

 private:
  const std::int64_t* m_values;
  std::int64_t m_count;
  const CReportableException* m_error;
};

class CInt64Minimum final : public CInt64Validator {
 public:
  CInt64Minimum(std::int64_t limit, const CReportableException* error, std::uint32_t mode) noexcept
      : CInt64Validator(mode), m_limit(limit), m_error(error) {}
  const CReportableException* Check(std::int64_t value) const noexcept override;

 private:
  std::int64_t m_limit;
  const CReportableException* m_error;
};

class CInt64Greater final : public CInt64Validator {
 public:
  CInt64Greater(std::int64_t limit, const CReportableException* error, std::uint32_t mode) noexcept
      : CInt64Validator(mode), m_limit(limit), m_error(error) {}
  const CReportableException* Check(std::int64_t value) const noexcept override;

 private:
  std::int64_t m_limit;
  const CReportableException* m_error;
};

class CInt64Range final : public CInt64Validator {
 public:
  CInt64Range(std::int64_t minimum, std::int64_t maximum, const CReportableException* error,
              std::uint32_t mode) noexcept
      : CInt64Validator(mode), m_minimum(minimum), m_maximum(maximum), m_error(error) {}
  const CReportableException* Check(std::int64_t value) const noexcept override;

 private:
  std::int64_t m_minimum;
  std::int64_t m_maximum;
  const CReportableException* m_error;
};

class CInt64Either final : public CInt64Validator {
 public:
  CInt64Either(const CInt64Validator* first, const CInt64Validator* second,
               const CReportableException* error, std::uint32_t mode) noexcept
      : CInt64Validator(mode), m_first(first), m_second(second), m_error(error) {}
  const CReportableException* Check(std::int64_t value) const noexcept override;

 private:
  const CInt64Validator* m_first;
  const CInt64Validator* m_second;
  const CReportableException* m_error;
};

// The shared validators of the simple-shape settings, all in mode 0 and refusing with
// xExch::CInvalidValue ("Invalid control value."). The table is built while the module loads;
// entries are numbered 0 to kAllowedValueListCount - 1.
inline constexpr std::int64_t kAllowedValueListCount = 41;
const CValueValidator* AllowedValueLists(std::int64_t index) noexcept;
