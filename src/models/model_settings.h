// The rules of the model settings: how a caller's value is checked, converted into the member's
// units and answered back, shared by the exchanges of both model families.
#pragma once

#include <cstdint>
#include <limits>

#include "foundation/sentinel_values.h"
#include "settings/warnings.h"
#include "zor/types.h"

// Special values of the exchange.
inline constexpr double kSettingDefault = kDefaultValue;
inline constexpr double kSettingAll = kAllValue;
inline constexpr double kSettingDisable = kDisableValue;
inline constexpr double kSettingAuto = kAutoValue;
inline constexpr double kSettingUnbounded = std::numeric_limits<double>::infinity();

// The units a member holds against the caller's.
enum class CSettingConversion : std::uint8_t {
  kNone,
  kPercent,        // the member holds v x 0.01
  kDegrees,        // the member holds v in radians
  kReversedAngle,  // radians in [-pi, pi] with the opposite sense of rotation
  kPolarity,       // -1, 4, 5, 0x11000000 held as the codes 0 to 3
};

// Options of a rule.
enum : std::uint32_t {
  kRuleLowOpen = 1u << 0,          // the low bound itself is refused
  kRuleHighOpen = 1u << 1,         // the high bound itself is refused
  kRuleAcceptsDisable = 1u << 2,   // Z_DISABLE is valid and passes unconverted
  kRuleAcceptsAuto = 1u << 3,      // Z_AUTO is valid
  kRuleAcceptsAll = 1u << 4,       // Z_ALL is valid
  kRuleAcceptsMinusOne = 1u << 5,  // -1 is valid
  kRuleRefusesDefault = 1u << 6,   // Z_DEFAULT is not valid
  kRuleRoundedAnswer = 1u << 7,    // answers rounded to twelve decimals
  kRuleConvertsValidOnly = 1u << 8,  // the caller's value is converted only when it is valid
  kRuleNegatedWhenFlipped = 1u << 9,  // negated both ways while the model's Y axis is flipped
  kRuleAnswersMember = 1u << 10,   // an inquiry that would answer Z_DEFAULT answers the member
};

// The check and the conversion of one setting: valid values lie between low and high (bounds
// included unless the rule opens them), plus the special values the rule names; Z_DEFAULT is
// valid unless refused.
struct CSettingRule {
  double low = -kSettingUnbounded;
  double high = kSettingUnbounded;
  std::uint32_t options = 0;
  CSettingConversion conversion = CSettingConversion::kNone;

  bool Accepts(double value) const noexcept;
  // The caller's value into the member's units, and a member's value into the answer.
  double ToMember(double value) const noexcept;
  double ToAnswer(double member) const noexcept;
  // Whether a value passes both ways unconverted.
  bool PassesUnconverted(double value) const noexcept;
};

// Whether the mode checks the caller's value (a control, or the check of one).
inline bool ChecksValue(std::int32_t mode) noexcept {
  return (mode & (kExchangeControl | kExchangeValidate)) != 0;
}
// Whether the mode writes an answer (an inquiry, or an inquiry of the default).
inline bool WritesAnswer(std::int32_t mode) noexcept {
  return (mode & (kExchangeInquire | kExchangeInquireDefault)) != 0;
}

// Whether the model setting of the type is held in other units than the caller's (a fraction of
// a percentage, radians of degrees).
bool IsConvertedModelSetting(std::int64_t type) noexcept;
// An answer rounded to twelve decimals by division, floor(v x 1e12 + 0.5) / 1e12, so that a
// value the caller set on a short decimal grid reads back as set; v itself when it is not finite
// afterwards.
double RoundedForCaller(double value) noexcept;

// A member angle in radians as degrees in the reversed sense: (2 pi - s) x 180 / pi for s > 0,
// -s x 180 / pi otherwise.
double ReversedAngleAnswer(double radians) noexcept;

// Whether an identifier names a calibration a model can take: none (0), Z_DEFAULT, the uniform
// calibration of unit pixels, or a calibration object (asked of the host).
bool IsCalibrationValue(zor::ZorId identifier);
