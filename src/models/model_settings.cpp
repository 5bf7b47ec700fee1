// The settings of every model: the exchange of the model base, which the image family uses as it
// is and the synthetic family behind its own.
//
// Most settings are tracked: a row names the member, the rule that checks the caller's value and
// converts it, the default and the step after a change. An inquiry of a tracked setting that was
// never set (or was last set to Z_DEFAULT) answers Z_DEFAULT; the inquiry of the default answers
// the value in force then. The paired positions, the calibration, the masks and the read-only
// facts have small handlers of their own. A value that is not finite is refused by every check.
#include "models/model_settings.h"

#include <cmath>
#include <numbers>

#include "foundation/identifier_value.h"
#include "foundation/typed_value.h"
#include "models/geo_model.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = std::numbers::pi;
// References beyond this magnitude are refused.
constexpr double kReferenceLimit = 1e150;
constexpr double kPolarityValues[4] = {-1.0, 4.0, 5.0, 285212672.0};
constexpr double kYAxisFlipped = 65536.0;
constexpr double kYAxisAsDrawn = 67108864.0;

// Rounds to twelve decimals, which hides the small errors left by the way through radians and
// back. A half goes up, for negative values too, because of the floor.
double RoundedDegrees(double degrees) { return std::floor(degrees * 1e12 + 0.5) * 1e-12; }

// How a row finds its default.
enum class CDefaultKind : std::uint8_t { kConstant, kReferenceX, kReferenceY, kSourceOffsetX, kSourceOffsetY };
// What ExchangeValue runs once a setting has really changed, so that values derived from the
// member follow it. Inquiries and refused values do not trigger it.
enum class CAfterChange : std::uint8_t { kNothing, kResetReferenceScale, kUpdateSearchRange };

}  // namespace

// ---- Rules ---------------------------------------------------------------------------------------------

bool CSettingRule::Accepts(double v) const noexcept {
  // The special values are tested before the range because they need not lie inside it: kDeltaRule
  // starts at 0 and still takes -1. An option bit admits each of them except the default, which is
  // accepted unless a bit refuses it.
  if (!std::isfinite(v)) return false;
  if (v == kSettingDefault) return (options & kRuleRefusesDefault) == 0;
  if ((options & kRuleAcceptsDisable) != 0 && v == kSettingDisable) return true;
  if ((options & kRuleAcceptsAuto) != 0 && v == kSettingAuto) return true;
  if ((options & kRuleAcceptsAll) != 0 && v == kSettingAll) return true;
  if ((options & kRuleAcceptsMinusOne) != 0 && v == -1.0) return true;
  // Polarity ignores low and high, which its row leaves at 0, and accepts just the listed values.
  if (conversion == CSettingConversion::kPolarity) {
    for (double p : kPolarityValues) {
      if (v == p) return true;
    }
    return false;
  }
  // Each end of the range can be open or closed on its own: Z_SEARCH_TUNING_131 takes 0 but
  // refuses 100, while Z_SEARCH_TUNING_403 refuses 0 and takes 1.
  const bool aboveLow = (options & kRuleLowOpen) != 0 ? v > low : v >= low;
  const bool belowHigh = (options & kRuleHighOpen) != 0 ? v < high : v <= high;
  return aboveLow && belowHigh;
}

// Both conversion directions ask this first, since a default scaled by 0.01 would no longer be
// recognised as the default. Auto, all and -1 are not covered: the rows that accept them use no
// conversion, so a rule that combined them with one would have to add them here.
bool CSettingRule::PassesUnconverted(double v) const noexcept {
  return v == kSettingDefault || ((options & kRuleAcceptsDisable) != 0 && v == kSettingDisable);
}

// Turns the caller's unit into the one the member holds, so 60 percent becomes 0.6 and 180 degrees
// becomes pi. It does not check the value, which is the task of Accepts.
double CSettingRule::ToMember(double v) const noexcept {
  if (PassesUnconverted(v)) return v;
  switch (conversion) {
    case CSettingConversion::kPercent: return v * 0.01;
    case CSettingConversion::kDegrees: return v * kRadiansPerDegree;
    // The sense of rotation is reversed and the result kept from -pi up to but not including pi:
    // 90 becomes -pi/2, 270 becomes pi/2 and 180 becomes -pi.
    case CSettingConversion::kReversedAngle: return v <= 180.0 ? -v * kRadiansPerDegree : (360.0 - v) * kRadiansPerDegree;
    case CSettingConversion::kPolarity:
      for (int code = 0; code < 4; ++code) {
        if (v == kPolarityValues[code]) return code;
      }
      // Reached for a value outside the table, which Accepts refuses but ExchangeTracked may still
      // convert.
      return v;
    case CSettingConversion::kNone: break;
  }
  return v;
}

// The inverse of ToMember, with the rounding applied last, on the caller's unit, and only for
// rules that ask for it.
double CSettingRule::ToAnswer(double m) const noexcept {
  if (PassesUnconverted(m)) return m;
  double answer = m;
  switch (conversion) {
    case CSettingConversion::kPercent: answer = m * 100.0; break;
    case CSettingConversion::kDegrees: answer = m * kDegreesPerRadian; break;
    case CSettingConversion::kReversedAngle: answer = ReversedAngleAnswer(m); break;
    case CSettingConversion::kPolarity: {
      // A code outside the table is answered as it stands, so the array is never indexed out of
      // bounds.
      const std::int64_t code = DoubleToInt64(m);
      answer = code >= 0 && code < 4 ? kPolarityValues[code] : m;
      break;
    }
    case CSettingConversion::kNone: break;
  }
  return (options & kRuleRoundedAnswer) != 0 ? RoundedDegrees(answer) : answer;
}

// Undoes the reversed angle: a member of pi/2 answers 270 and one of -pi/2 answers 90. The answer
// stays below 360, so an angle entered as 360 is held as 0 and comes back as 0.
double ReversedAngleAnswer(double s) noexcept {
  // 0.0 - x rather than -x: a member of 0 answers +0.
  return s > 0.0 ? (kTwoPi - s) * kDegreesPerRadian : 0.0 - s * kDegreesPerRadian;
}

// ---- The rows of the tracked settings ---------------------------------------------------------------------

namespace {

// One tracked setting: its member (a double, a signed 64-bit integer, or a percentage setting by
// index), its rule, its default and the step after a change.
struct CSettingRow {
  std::int64_t type;
  // One of member, integerMember and percentIndex is in use per row; the others are null or -1.
  // ExchangeValue tests integerMember, then percentIndex, and takes member when neither applies,
  // so a row with none of them set would dereference a null member pointer.
  double CGeoModel::*member;
  std::int64_t CGeoModel::*integerMember;
  int percentIndex;
  CSettingRule rule;
  // Given in the member's unit, not the caller's: 0.6 for an acceptance of 60 percent, pi for an
  // angle of 180 degrees, and code 0 for the polarity -1.
  double defaultValue;
  CDefaultKind defaultKind;
  CAfterChange after;
};

// The limits are in the caller's unit, because Accepts runs before the conversion. The member then
// holds 0 to 1.
constexpr CSettingRule kPercentRule{0.0, 100.0, 0, CSettingConversion::kPercent};
constexpr CSettingRule kAnyRule{};
constexpr CSettingRule kReferenceRule{-kReferenceLimit, kReferenceLimit, kRuleLowOpen | kRuleHighOpen,
                                      CSettingConversion::kNone};
// The -1 is admitted by its option although it lies below the low limit.
constexpr CSettingRule kDeltaRule{0.0, kSettingUnbounded, kRuleAcceptsMinusOne, CSettingConversion::kNone};
// Unlike kPercentRule this one does not convert, so the member keeps the percentage as entered.
constexpr CSettingRule kTuningPercentRule{0.0, 100.0, kRuleAcceptsAuto, CSettingConversion::kNone};

// Rows are built by these few shapes of entry.
struct CRowMaker {
  static CSettingRow Double(std::int64_t type, double CGeoModel::*member, CSettingRule rule, double defaultValue,
                            CAfterChange after = CAfterChange::kNothing) {
    return {type, member, nullptr, -1, rule, defaultValue, CDefaultKind::kConstant, after};
  }
  // The 0.0 is never used as a default: ExchangeValue replaces it with a value taken from the
  // model according to the kind.
  static CSettingRow Computed(std::int64_t type, double CGeoModel::*member, CSettingRule rule, CDefaultKind kind) {
    return {type, member, nullptr, -1, rule, 0.0, kind, CAfterChange::kNothing};
  }
  static CSettingRow Integer(std::int64_t type, std::int64_t CGeoModel::*member, CSettingRule rule,
                             double defaultValue) {
    return {type, nullptr, member, -1, rule, defaultValue, CDefaultKind::kConstant, CAfterChange::kNothing};
  }
  // Both member pointers stay null, as the index selects an entry of m_percentSettings.
  static CSettingRow Percent(std::int64_t type, int index, CSettingRule rule, double defaultValue) {
    return {type, nullptr, nullptr, index, rule, defaultValue, CDefaultKind::kConstant, CAfterChange::kNothing};
  }
};

}  // namespace

// The table lives in a member function of a class on the model base: its member pointers name
// protected members. The class is never instantiated.
class CGeoModelSettingsTable : public CGeoModel {
 public:
  // Answers null for a number that is not tracked, which sends ExchangeValue on to its separate
  // handlers.
  static const CSettingRow* Find(std::int64_t type);
};

const CSettingRow* CGeoModelSettingsTable::Find(std::int64_t type) {
  using R = CRowMaker;
  using C = CSettingConversion;
  // Built once, on the first call, and kept for the life of the program, so a returned row pointer
  // stays valid. Two numbers may name one member, as Z_REFERENCE_X and Z_MODEL_REFERENCE_X do, but
  // a number should have one row, since the search below stops at the first match.
  static const CSettingRow rows[] = {
      // Acceptance and count.
      R::Double(Z_ACCEPTANCE, &CGeoModelSettingsTable::m_acceptance, kPercentRule, 0.6),
      R::Double(Z_CERTAINTY, &CGeoModelSettingsTable::m_certainty, kPercentRule, 0.9),
      R::Double(Z_ACCEPTANCE_TARGET, &CGeoModelSettingsTable::m_targetAcceptance, kPercentRule, 0.0),
      R::Double(Z_CERTAINTY_TARGET, &CGeoModelSettingsTable::m_targetCertainty, kPercentRule, 0.0),
      R::Double(Z_FIT_ERROR_WEIGHTING_FACTOR, &CGeoModelSettingsTable::m_fitErrorWeighting, kPercentRule, 0.25),
      R::Double(Z_SEARCH_TUNING_204, &CGeoModelSettingsTable::m_setting204, kPercentRule, 0.0),
      R::Double(Z_SEARCH_TUNING_205, &CGeoModelSettingsTable::m_setting205, kPercentRule, 0.0),
      R::Integer(Z_NUMBER, &CGeoModelSettingsTable::m_numberOfOccurrences,
                 {0.0, kSettingUnbounded, kRuleAcceptsAll, C::kNone}, 1.0),
      // Search ranges.
      R::Double(Z_ANGLE, &CGeoModelSettingsTable::m_searchAngle,
                {0.0, 360.0, kRuleRoundedAnswer | kRuleConvertsValidOnly, C::kReversedAngle}, 0.0),
      R::Double(Z_ANGLE_DELTA_NEG, &CGeoModelSettingsTable::m_angleDeltaNegative,
                {0.0, 180.0, kRuleRoundedAnswer | kRuleConvertsValidOnly, C::kDegrees}, kPi),
      R::Double(Z_ANGLE_DELTA_POS, &CGeoModelSettingsTable::m_angleDeltaPositive,
                {0.0, 180.0, kRuleRoundedAnswer | kRuleConvertsValidOnly, C::kDegrees}, kPi),
      R::Double(Z_SCALE, &CGeoModelSettingsTable::m_nominalScale, {0.5, 2.0, 0, C::kNone}, 1.0,
                CAfterChange::kResetReferenceScale),
      R::Double(Z_SCALE_MIN_FACTOR, &CGeoModelSettingsTable::m_scaleMinFactor, {0.5, 1.0, 0, C::kNone}, 0.5),
      R::Double(Z_SCALE_MAX_FACTOR, &CGeoModelSettingsTable::m_scaleMaxFactor, {1.0, 2.0, 0, C::kNone}, 2.0),
      R::Double(Z_ASPECT_RATIO, &CGeoModelSettingsTable::m_aspectRatio, {0.5, 2.0, 0, C::kNone}, 1.0),
      R::Double(Z_ASPECT_RATIO_MIN_FACTOR, &CGeoModelSettingsTable::m_aspectRatioMinFactor,
                {0.5, 1.0, 0, C::kNone}, 1.0),
      R::Double(Z_ASPECT_RATIO_MAX_FACTOR, &CGeoModelSettingsTable::m_aspectRatioMaxFactor,
                {1.0, 2.0, 0, C::kNone}, 1.0),
      R::Double(Z_POSITION_DELTA_NEG_X, &CGeoModelSettingsTable::m_deltaNegativeX, kDeltaRule, 0.0,
                CAfterChange::kUpdateSearchRange),
      R::Double(Z_POSITION_DELTA_NEG_Y, &CGeoModelSettingsTable::m_deltaNegativeY, kDeltaRule, 0.0,
                CAfterChange::kUpdateSearchRange),
      // Minimum separation.
      R::Double(Z_MIN_SEPARATION_X, &CGeoModelSettingsTable::m_minSeparationX,
                {0.0, kSettingUnbounded, kRuleAcceptsDisable, C::kPercent}, 0.1),
      R::Double(Z_MIN_SEPARATION_Y, &CGeoModelSettingsTable::m_minSeparationY,
                {0.0, kSettingUnbounded, kRuleAcceptsDisable, C::kPercent}, 0.1),
      R::Double(Z_MIN_SEPARATION_ANGLE, &CGeoModelSettingsTable::m_minSeparationAngle,
                {0.0, 180.0, kRuleAcceptsDisable, C::kDegrees}, 0.174532925199433),
      R::Double(Z_MIN_SEPARATION_SCALE, &CGeoModelSettingsTable::m_minSeparationScale,
                {1.0, 4.0, kRuleAcceptsDisable, C::kNone}, 1.1),
      // Polarity, label, reference point.
      R::Integer(Z_POLARITY, &CGeoModelSettingsTable::m_polarityMode, {0.0, 0.0, 0, C::kPolarity}, 0.0),
      R::Integer(Z_USER_LABEL, &CGeoModelSettingsTable::m_userLabel, kAnyRule, 536870912.0),
      R::Computed(Z_REFERENCE_X, &CGeoModelSettingsTable::m_referenceX, kReferenceRule, CDefaultKind::kReferenceX),
      R::Computed(Z_MODEL_REFERENCE_X, &CGeoModelSettingsTable::m_referenceX, kReferenceRule,
                  CDefaultKind::kReferenceX),
      R::Computed(Z_REFERENCE_Y, &CGeoModelSettingsTable::m_referenceY,
                  {-kReferenceLimit, kReferenceLimit, kRuleLowOpen | kRuleHighOpen | kRuleNegatedWhenFlipped,
                   C::kNone},
                  CDefaultKind::kReferenceY),
      R::Computed(Z_MODEL_REFERENCE_Y, &CGeoModelSettingsTable::m_referenceY,
                  {-kReferenceLimit, kReferenceLimit, kRuleLowOpen | kRuleHighOpen | kRuleNegatedWhenFlipped,
                   C::kNone},
                  CDefaultKind::kReferenceY),
      R::Double(Z_REFERENCE_ANGLE, &CGeoModelSettingsTable::m_referenceAngle, {0.0, 360.0, 0, C::kReversedAngle},
                0.0),
      // Geometry of the definition (the image family).
      R::Double(Z_PIXEL_SCALE, &CGeoModelSettingsTable::m_pixelScale, {1.0, 1.0, 0, C::kNone}, 1.0),
      R::Computed(Z_ALLOC_OFFSET_X, &CGeoModelSettingsTable::m_sourceOffsetX,
                  {0.0, kSettingUnbounded, kRuleAnswersMember, C::kNone}, CDefaultKind::kSourceOffsetX),
      R::Computed(Z_ALLOC_OFFSET_Y, &CGeoModelSettingsTable::m_sourceOffsetY,
                  {0.0, kSettingUnbounded, kRuleAnswersMember, C::kNone}, CDefaultKind::kSourceOffsetY),
      // Draw transform.
      R::Double(Z_DRAW_OFFSET_X, &CGeoModelSettingsTable::m_drawOriginX, kAnyRule, 0.0),
      R::Double(Z_DRAW_OFFSET_Y, &CGeoModelSettingsTable::m_drawOriginY, kAnyRule, 0.0),
      R::Double(Z_DRAW_SCALE_X, &CGeoModelSettingsTable::m_drawZoomX, kAnyRule, 1.0),
      R::Double(Z_DRAW_SCALE_Y, &CGeoModelSettingsTable::m_drawZoomY, kAnyRule, 1.0),
      // Tuning values of the search (held in percent).
      R::Percent(Z_SEARCH_TUNING_131, 0, {0.0, 100.0, kRuleHighOpen, C::kNone}, kSettingDefault),
      R::Percent(Z_SEARCH_TUNING_133, 1, kTuningPercentRule, kSettingAuto),
      R::Percent(Z_SEARCH_TUNING_134, 2, kTuningPercentRule, kSettingAuto),
      R::Percent(Z_SEARCH_TUNING_136, 3, kTuningPercentRule, kSettingAuto),
      R::Double(Z_SEARCH_TUNING_132, &CGeoModelSettingsTable::m_preprocessFactor, {1.0, 5.0, 0, C::kNone}, 2.0),
      R::Double(Z_SEARCH_TUNING_403, &CGeoModelSettingsTable::m_setting403,
                {0.0, 1.0, kRuleLowOpen | kRuleAcceptsAuto, C::kNone}, kSettingAuto),
  };
  for (const CSettingRow& row : rows) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

// True for the settings whose member is a scaled form of the caller's number. Polarity is
// translated through a table instead of scaled and answers false, as does a number without a row.
bool IsConvertedModelSetting(std::int64_t type) noexcept {
  const CSettingRow* row = CGeoModelSettingsTable::Find(type);
  if (row == nullptr) return false;
  const CSettingConversion c = row->rule.conversion;
  return c == CSettingConversion::kPercent || c == CSettingConversion::kDegrees ||
         c == CSettingConversion::kReversedAngle;
}

// Rounds to twelve decimals. For a very large value such as 1e300 the multiplication overflows to
// infinity, and the value is then answered unrounded; infinities and NaN come back unchanged in
// the same way.
double RoundedForCaller(double value) noexcept {
  const double rounded = std::floor(value * 1e12 + 0.5) / 1e12;
  return std::isfinite(rounded) ? rounded : value;
}

// ---- The tracked exchange -----------------------------------------------------------------------------------

int CGeoModel::ExchangeTracked(std::int64_t type, double* member, double* value, std::int32_t mode,
                               const CSettingRule& rule, double defaultValue, bool alsoValid) {
  // Rows with this option hold their coordinate with the opposite sign while the Y axis is
  // flipped: a reference of 12 is stored as -12 and answered as 12. The caller does not see the
  // change of sign.
  const bool negate = (rule.options & kRuleNegatedWhenFlipped) != 0 && m_yAxisFlipped;
  bool valid = true;
  if (ChecksValue(mode)) {
    // The check sees the caller's own unit, so it has to come before the conversion that
    // overwrites the value.
    valid = rule.Accepts(*value) && alsoValid;
    // With kRuleConvertsValidOnly a refused value stays as the caller wrote it. Without that
    // option even a refused value is converted in place.
    if (valid || (rule.options & kRuleConvertsValidOnly) == 0) {
      *value = rule.ToMember(*value);
      // The default is a marker and not a coordinate, so it keeps its sign.
      if (negate && *value != kSettingDefault) *value = -*value;
    }
  }
  // The exchange works on a copy, and the member is written at the end only when the status says
  // it changed. A refused value therefore leaves the member untouched.
  double working = *member;
  const int status = ExchangeDoubleSetting(this, &working, value, valid, &m_explicitSettings, mode, type,
                                           defaultValue);
  if (WritesAnswer(mode) && (status == kExchangeDone || status == kExchangeChanged)) {
    // For these rows an inquiry that would answer the default gets the member's present value
    // instead. It is put in before the sign and unit steps, because it is still in the member's
    // form.
    if ((rule.options & kRuleAnswersMember) != 0 && (mode & kExchangeInquire) != 0 && *value == kSettingDefault) {
      *value = *member;
    }
    // The steps of the way in are undone in reverse order, first the sign and then the unit.
    if (negate && *value != kSettingDefault) *value = -*value;
    *value = rule.ToAnswer(*value);
  }
  if (status == kExchangeChanged) *member = working;
  return status;
}

// The integer travels through the double exchange and back, so it is exact up to 2^53 in
// magnitude. The conversion back happens only on a change, which keeps a larger member from being
// altered by an inquiry.
int CGeoModel::ExchangeTrackedInteger(std::int64_t type, std::int64_t* member, double* value, std::int32_t mode,
                                      const CSettingRule& rule, double defaultValue) {
  double working = static_cast<double>(*member);
  const int status = ExchangeTracked(type, &working, value, mode, rule, defaultValue);
  if (status == kExchangeChanged) *member = DoubleToInt64(working);
  return status;
}

// Works on the member directly, so it gives an angle in degrees even where the inquiry of
// Z_REFERENCE_ANGLE answers Z_DEFAULT.
double CGeoModel::ReferenceAngleAnswer() const noexcept { return ReversedAngleAnswer(m_referenceAngle); }

// ---- The exchange ------------------------------------------------------------------------------------------

int CGeoModel::ExchangeValue(std::int64_t type, double* value, std::int32_t mode) {
  // Tested ahead of the table and the switch, so the handlers that convert the value to an
  // identifier, or that accept a position without a range check, never receive NaN or an infinity.
  if (ChecksValue(mode) && !std::isfinite(*value)) return kExchangeInvalidValue;

  // Tracked settings are tried first, so a number that has a row never reaches the switch below.
  if (const CSettingRow* row = CGeoModelSettingsTable::Find(type)) {
    double defaultValue = row->defaultValue;
    switch (row->defaultKind) {
      case CDefaultKind::kConstant: break;
      // The centre of the box with pixels counted from 0: a width of 101 gives 50. It is computed
      // at each call and so follows a change of the box.
      case CDefaultKind::kReferenceX: defaultValue = (m_boxWidth - 1) / 2; break;
      case CDefaultKind::kReferenceY: defaultValue = (m_boxHeight - 1) / 2; break;
      // The default of an offset is the offset the model has now, so going back to the default
      // does not move it.
      case CDefaultKind::kSourceOffsetX: defaultValue = m_sourceOffsetX; break;
      case CDefaultKind::kSourceOffsetY: defaultValue = m_sourceOffsetY; break;
    }
    int status = kExchangeTypeNotHandled;
    if (row->integerMember != nullptr) {
      status = ExchangeTrackedInteger(type, &(this->*row->integerMember), value, mode, row->rule, defaultValue);
    } else if (row->percentIndex >= 0) {
      // The settings lie at the even places of the array, so index 3 uses element 6.
      status = ExchangeTracked(type, &m_percentSettings[2 * row->percentIndex], value, mode, row->rule, defaultValue);
    } else {
      status = ExchangeTracked(type, &(this->*row->member), value, mode, row->rule, defaultValue);
    }
    // By now the new value is in the member, which the two follow-up steps may rely on.
    if (status == kExchangeChanged) {
      if (row->after == CAfterChange::kResetReferenceScale) ResetReferenceScale();
      if (row->after == CAfterChange::kUpdateSearchRange) UpdateSearchRange();
    }
    return status;
  }

  switch (type) {
    case Z_POSITION_START_X:
    case Z_POSITION_START_Y:
    case Z_POSITION_RANGE_X:
    case Z_POSITION_RANGE_Y:
    case Z_POSITION_X:
    case Z_POSITION_Y:
    case Z_POSITION_DELTA_POS_X:
    case Z_POSITION_DELTA_POS_Y: return ExchangePosition(type, value, mode);

    case Z_CAD_Y_AXIS: {
      // Only the axis as drawn is valid here; the copy says how the axis is now.
      double copy = m_yAxisFlipped ? kYAxisFlipped : kYAxisAsDrawn;
      // Low and high are the same number, which leaves one valid value besides the default. The
      // exchange changes the local copy, and the model is altered through SetYAxisFlipped rather
      // than by writing the flag here.
      const int status =
          ExchangeTracked(type, &copy, value, mode, {kYAxisAsDrawn, kYAxisAsDrawn, 0, CSettingConversion::kNone},
                          kYAxisAsDrawn);
      if (status == kExchangeChanged) SetYAxisFlipped(copy == kYAxisFlipped);
      return status;
    }

    case Z_BOX_MARGIN_LEFT:
    case Z_BOX_MARGIN_RIGHT:
    case Z_BOX_MARGIN_TOP:
    case Z_BOX_MARGIN_BOTTOM: {
      // Models cut from an image have no margins: 0 is the only value, and nothing is stored.
      double temporary = 0.0;
      return ExchangeTracked(type, &temporary, value, mode, {0.0, 0.0, 0, CSettingConversion::kNone}, 0.0);
    }

    case Z_HOST_CALIBRATION_LINK: {
      double copy = m_hostCalibrationLink ? 1.0 : 0.0;
      // The flag is exchanged as a double, and only exactly 0 or 1 is valid. No rule is involved,
      // so Z_DEFAULT gets no special acceptance here.
      const bool valid = *value == 0.0 || *value == 1.0;
      const int status =
          ExchangeDoubleSetting(this, &copy, value, valid, &m_explicitSettings, mode, type, -1.0);
      if (status == kExchangeChanged) m_hostCalibrationLink = copy == 1.0;
      return status;
    }

    case Z_ASSOCIATED_CALIBRATION: return ExchangeCalibration(value, mode);

    case Z_ASSOCIATED_CALIBRATION_ID:
      if ((mode & kExchangeInquire) != 0) {
        // The stored identifier is reported only while the carrier really has a calibration, so a
        // number left from an earlier one is not answered.
        const bool none = IsEmptyAutoDefineModel() || zor::AttachedCalibration(m_calibrationCarrier) == 0;
        *value = none ? 0.0 : static_cast<double>(m_associatedCalibration);
      } else if ((mode & kExchangeControl) != 0) {
        // Only what the model reports changes: no check, and the context's stamp stays.
        m_associatedCalibration = IdentifierFromDouble(*value);
      }
      return kExchangeDone;

    case Z_DONT_CARE:
    case Z_FLAT_REGIONS:
    case Z_WEIGHT_REGIONS: return ExchangeMask(type, value, mode);

    case Z_DONT_CARE_PRESENT:
    case Z_FLAT_REGIONS_PRESENT:
    case Z_WEIGHT_REGIONS_PRESENT: {
      // Whether a mask exists follows from the mask itself, so it cannot be set. Any mode that
      // does not check a value gets the answer, not just an inquiry.
      if (ChecksValue(mode)) return kExchangeReadOnly;
      const zor::ZorId mask = type == Z_DONT_CARE_PRESENT      ? m_dontCareMask
                              : type == Z_FLAT_REGIONS_PRESENT ? m_flatRegionMask
                                                               : GetWeightMask();
      *value = mask != 0 ? 1.0 : 0.0;
      return kExchangeDone;
    }

    // Answered by the context itself: the model only lets the checking path accept the inquiry.
    case 56:
    case 65:
    case 67:
    case 144:
    case 258:
    case 305:
    // The value is left as it came, since the answer is not made here.
    case 306: return ChecksValue(mode) ? kExchangeReadOnly : kExchangeDone;

    // The last handler of the chain; a number it does not know either is answered with
    // kExchangeTypeNotHandled.
    default: return ExchangeFact(type, value, mode);
  }
}

// ---- Paired positions ----------------------------------------------------------------------------------------

// One member under two numbers: the first number of the pair, then the second, each with the
// caller's value and mode; the check and the default follow the number asked.
int CGeoModel::ExchangePosition(std::int64_t type, double* value, std::int32_t mode) {
  // The eight numbers form four pairs over four members. Z_POSITION_START_X and Z_POSITION_X share
  // m_searchPositionX, Z_POSITION_RANGE_X and Z_POSITION_DELTA_POS_X share m_deltaPositiveX, and Y
  // is arranged in the same way.
  const bool isX = type == Z_POSITION_START_X || type == Z_POSITION_X || type == Z_POSITION_RANGE_X ||
                   type == Z_POSITION_DELTA_POS_X;
  const bool isStart = type == Z_POSITION_START_X || type == Z_POSITION_START_Y;
  const bool isPosition = isStart || type == Z_POSITION_X || type == Z_POSITION_Y;
  std::int64_t first = 0;
  std::int64_t second = 0;
  double* member = nullptr;
  if (isPosition) {
    first = isX ? Z_POSITION_START_X : Z_POSITION_START_Y;
    second = isX ? Z_POSITION_X : Z_POSITION_Y;
    member = isX ? &m_searchPositionX : &m_searchPositionY;
  } else {
    first = isX ? Z_POSITION_RANGE_X : Z_POSITION_RANGE_Y;
    second = isX ? Z_POSITION_DELTA_POS_X : Z_POSITION_DELTA_POS_Y;
    member = isX ? &m_deltaPositiveX : &m_deltaPositiveY;
  }
  const bool askedAsRange = type == Z_POSITION_RANGE_X || type == Z_POSITION_RANGE_Y;
  const bool askedAsDelta = type == Z_POSITION_DELTA_POS_X || type == Z_POSITION_DELTA_POS_Y;

  double start = *member;
  if (isStart) {
    // Only the working value is translated; the member keeps its own marker unless the exchange
    // changes it.
    if (start == kPositionDeltaUnlimited) start = kSettingAll;
    // A control of the start resets the negative delta at once, whatever comes of it.
    if (mode == kExchangeControl) *(isX ? &m_deltaNegativeX : &m_deltaNegativeY) = 0.0;
  }

  bool valid = true;
  double defaultValue = kSettingAll;
  // The range form has kSettingAll as its special value and the delta form has -1; both also take
  // the default and anything from 0 up. A start or position has no limits, so valid stays true for
  // it.
  if (ChecksValue(mode)) {
    const double v = *value;
    if (askedAsRange) {
      valid = v == kSettingDefault || v == kSettingAll || v >= 0.0;
    } else if (askedAsDelta) {
      valid = v == kSettingDefault || v == -1.0 || v >= 0.0;
    }
  }
  if (askedAsDelta) defaultValue = kPositionDeltaUnlimited;

  // Both numbers of the pair are exchanged from the same starting value, so that
  // m_explicitSettings is handled for both of them. The status of the first call is dropped and
  // that of the second decides.
  double firstCopy = start;
  double secondCopy = start;
  ExchangeDoubleSetting(this, &firstCopy, value, valid, &m_explicitSettings, mode, first, defaultValue);
  const int status =
      ExchangeDoubleSetting(this, &secondCopy, value, valid, &m_explicitSettings, mode, second, defaultValue);
  if (status == kExchangeChanged) *member = firstCopy;
  // A control of the start has already zeroed the negative delta, so the search range must be
  // recomputed even when the position itself did not change.
  if (status == kExchangeChanged || (isStart && mode == kExchangeControl)) UpdateSearchRange();

  if (WritesAnswer(mode) && status == kExchangeDone) {
    // The one member can hold either marker for no limit, depending on the number it was set
    // under. The answer is put into the form that belongs to the number asked, so a range set to
    // kSettingAll reads as kPositionDeltaUnlimited when asked as a delta.
    if (askedAsDelta && *value == kSettingAll) *value = kPositionDeltaUnlimited;
    if (askedAsRange && *value == kPositionDeltaUnlimited) *value = kSettingAll;
  }
  return status;
}

// ---- Calibration ------------------------------------------------------------------------------------------------

bool IsCalibrationValue(zor::ZorId n) {
  // The special numbers are tested first, so the host is asked for an object type only when none
  // of them matches.
  return n == 0 || n == zor::kDefault || n == zor::kDefaultUniformCalibration ||
         zor::InquireObjectType(n) == zor::kTypeCalibration;
}

// Answers whether the calibration has to be applied, and hands back the exchange status and the
// calibration number separately. It changes nothing on the carrier, which is left to
// ApplyCalibration.
bool CGeoModel::TrackCalibration(double* value, std::int32_t mode, int* status, zor::ZorId* calibration) {
  // The current value comes from the carrier and not from a member, so the comparison is with what
  // the host has attached now.
  double copy = static_cast<double>(zor::AttachedCalibration(m_calibrationCarrier));
  const zor::ZorId asked = IdentifierFromDouble(*value);
  const bool valid = !ChecksValue(mode) || IsCalibrationValue(asked);
  *status = ExchangeDoubleSetting(this, &copy, value, valid, &m_explicitSettings, mode, Z_ASSOCIATED_CALIBRATION,
                                  0.0);
  *calibration = IdentifierFromDouble(copy);
  // Naming a calibration again is applied again, although the number is unchanged. The mask test
  // leaves out 0 and kDefault, and the comparison with kExchangeControl leaves out a mode that
  // carries further bits.
  const bool again = copy != 0.0 && (asked & ~zor::kDefault) != 0 && valid && mode == kExchangeControl;
  return *status == kExchangeChanged || again;
}

int CGeoModel::ExchangeCalibration(double* value, std::int32_t mode) {
  // An empty auto-define model answers 0 in every mode, and a control of it is accepted without
  // any effect.
  if (IsEmptyAutoDefineModel()) {
    *value = 0.0;
    return kExchangeDone;
  }
  int status = kExchangeDone;
  zor::ZorId calibration = 0;
  if (!TrackCalibration(value, mode, &status, &calibration)) return status;
  ApplyCalibration(calibration);
  // A repeated application is reported as a change too, whatever status the exchange itself gave.
  return kExchangeChanged;
}

// The host calls run between a begin and an end that must stay paired, so no early return belongs
// between them. m_calibrated is set after the end, from what the carrier then reports.
void CGeoModel::ApplyCalibration(zor::ZorId n) {
  zor::BeginCalibrationChange();
  // With the link on, the number is passed to the host as it is, the uniform default included.
  // Without it the uniform default needs its own call.
  if (m_hostCalibrationLink) {
    zor::AssociateCalibrationById(m_calibrationCarrier, n);
  } else if (n == zor::kDefaultUniformCalibration) {
    zor::CalibrateUniform(m_calibrationCarrier, 0.0, 0.0, 1.0, 1.0, 0.0, zor::kDefault);
  } else {
    // The calibration comes first here and the carrier second, the other way round from the linked
    // call above.
    zor::AssociateCalibrationWith(n, m_calibrationCarrier, zor::kDefault);
  }
  // Linked or not, the model's pixels keep their place in the source image (a model from an
  // offset region converts its pixels as the region's).
  PlaceCalibrationAtSource();
  zor::EndCalibrationChange();
  // Calibrated only when the host now reports a calibration: a carrier that the host refused
  // stays uncalibrated.
  m_calibrated = n != 0 && zor::AttachedCalibration(m_calibrationCarrier) != 0;
}

// ---- Masks --------------------------------------------------------------------------------------------------------

int CGeoModel::ExchangeMask(std::int64_t type, double* value, std::int32_t mode) {
  // Masks do not go through ExchangeDoubleSetting, so they have no default and leave
  // m_explicitSettings alone. The buffer identifier travels in the caller's double.
  if (ChecksValue(mode)) {
    const zor::ZorId buffer = IdentifierFromDouble(*value);
    // The checking path takes only 0 (no mask): masks come through the context's mask operation.
    if ((mode & kExchangeControl) == 0) return buffer != 0 ? kExchangeTypeNotHandled : kExchangeDone;
    // Only an image buffer makes a mask; anything else changes nothing.
    if (buffer != 0 && zor::InquireObjectType(buffer) != zor::kTypeImageBuffer) return kExchangeDone;
    // A buffer of 0 skips the type test and reaches the setter as well. The setter's result
    // decides whether a change is reported.
    const bool changed = type == Z_DONT_CARE      ? SetDontCareMask(buffer)
                         : type == Z_FLAT_REGIONS ? SetFlatRegionMask(buffer)
                                                  : SetWeightMask(buffer);
    return changed ? kExchangeChanged : kExchangeDone;
  }
  if ((mode & kExchangeInquire) != 0) {
    const zor::ZorId mask = type == Z_DONT_CARE ? m_dontCareMask : type == Z_FLAT_REGIONS ? m_flatRegionMask
                                                                                           : GetWeightMask();
    *value = static_cast<double>(mask);
  }
  return kExchangeDone;
}

// ---- Read-only facts ------------------------------------------------------------------------------------------

int CGeoModel::ExchangeFact(std::int64_t type, double* value, std::int32_t mode) {
  // The facts answered in every mode but a control; the others only to an inquiry.
  bool anyMode = true;
  // This switch only sorts the numbers, and the one further down computes the answers. A new fact
  // must be added to both: if it is missing here it is not handled, and if it is missing below it
  // falls into the default case and answers a reference coordinate.
  switch (type) {
    case Z_SIZE_VALID:
    case Z_BOX_OFFSET_X:
    case Z_BOX_OFFSET_Y:
    case Z_BOX_SIZE_X:
    case Z_BOX_SIZE_Y:
    case Z_MODEL_TYPE:
    case Z_MODEL_IMAGE_ID:
    case Z_MODEL_EDGE_RESULT_ID:
    case Z_MODEL_REFERENCE_ANGLE:
    case Z_SOURCE_REFERENCE_ANGLE:
    case Z_WORLD_REFERENCE_ANGLE:
    case Z_WORLD_REFERENCE_X:
    case Z_SOURCE_REFERENCE_X:
    case Z_WORLD_REFERENCE_Y:
    case Z_SOURCE_REFERENCE_Y: break;
    case Z_ALLOC_SIZE_X:
    case Z_ALLOC_SIZE_Y:
    case Z_ALLOC_REFERENCE_X:
    case Z_ALLOC_REFERENCE_Y:
    case Z_SOURCE_BANDS:
    case Z_SOURCE_ITEM_1014:
    case Z_SOURCE_ITEM_1007:
    case Z_SOURCE_ITEM_SUM:
    case Z_AUTO_DEFINE_EMPTY:
    case Z_CALIBRATED:
    case Z_RESTORED_CALIBRATION_ID: anyMode = false; break;
    default: return kExchangeTypeNotHandled;
  }
  // Comes after the sorting, so an unknown number is reported as not handled rather than as
  // read-only.
  if (ChecksValue(mode)) return kExchangeReadOnly;
  // The inquiry is accepted but the caller's value is left untouched.
  if (!anyMode && (mode & kExchangeInquire) == 0) return kExchangeDone;

  switch (type) {
    case Z_SIZE_VALID: *value = 1.0; break;
    case Z_ALLOC_SIZE_X: *value = m_boxWidth; break;
    case Z_ALLOC_SIZE_Y: *value = m_boxHeight; break;
    // The reference point moved from model pixels to source pixels: a reference of 20 in a model
    // with an offset of 100 answers 120.
    case Z_ALLOC_REFERENCE_X: *value = m_referenceX + m_sourceOffsetX; break;
    case Z_ALLOC_REFERENCE_Y: *value = m_referenceY + m_sourceOffsetY; break;
    case Z_BOX_OFFSET_X: *value = m_boxOriginX; break;
    case Z_BOX_OFFSET_Y: *value = m_boxOriginY; break;
    case Z_BOX_SIZE_X: *value = m_boxWidth; break;
    case Z_BOX_SIZE_Y: *value = m_boxHeight; break;
    case Z_SOURCE_BANDS: *value = m_imageAttributes[0]; break;
    case Z_SOURCE_ITEM_1014: *value = m_imageAttributes[1]; break;
    case Z_SOURCE_ITEM_1007: *value = m_imageAttributes[3]; break;
    case Z_SOURCE_ITEM_SUM: *value = m_imageAttributes[3] + m_imageAttributes[1]; break;
    case Z_MODEL_TYPE: *value = static_cast<double>(m_type); break;
    case Z_AUTO_DEFINE_EMPTY: *value = IsEmptyAutoDefineModel() ? 1.0 : 0.0; break;
    case Z_MODEL_IMAGE_ID: *value = static_cast<double>(m_modelImage); break;
    case Z_MODEL_EDGE_RESULT_ID: *value = 0.0; break;
    case Z_CALIBRATED: *value = m_calibrated ? 1.0 : 0.0; break;
    case Z_RESTORED_CALIBRATION_ID: *value = static_cast<double>(m_restoredCalibration); break;
    case Z_MODEL_REFERENCE_ANGLE:
    case Z_SOURCE_REFERENCE_ANGLE: *value = ReferenceAngleAnswer(); break;
    case Z_WORLD_REFERENCE_ANGLE: {
      // The reference angle turned from model pixels into world units at the reference point.
      double angle = ReferenceAngleAnswer();
      // The angle is already in degrees, which matches the unit named in the call, and is
      // converted in place. Without a calibration the model's angle is answered as it is.
      if (m_calibrated) {
        zor::ConvertAngle(m_calibrationCarrier, zor::kPixelToWorld, zor::kAngleInDegrees, m_referenceX, m_referenceY,
                          angle, &angle);
      }
      *value = angle;
      break;
    }
    default: {
      // The reference point in world units, or in the source image's pixels.
      double x = m_referenceX;
      double y = m_referenceY;
      // The unit depends on whether the model is calibrated and not on whether the world or the
      // source number was asked. The offset is added only in the uncalibrated case, because
      // ApplyCalibration has already placed the calibration at the source position. Both
      // coordinates are converted together, even though one is answered.
      if (m_calibrated) {
        zor::ConvertPoint(m_calibrationCarrier, zor::kPixelToWorld, x, y, &x, &y);
      } else {
        x += m_sourceOffsetX;
        y += m_sourceOffsetY;
      }
      *value = type == Z_WORLD_REFERENCE_X || type == Z_SOURCE_REFERENCE_X ? x : y;
      break;
    }
  }
  return kExchangeDone;
}
