/*
 * One table describes the context's settings, and the member functions of CGeoSearchSettings
 * defined here interpret its rows. A caller looks a control type up with FindSetting and passes
 * the row to Accepts, DefaultOf, WriteSetting or ReadSetting, which reach the member through the
 * row's member pointer. Neither storing function checks a value, so a control's value has to pass
 * Accepts before WriteSetting. Most rows share one plain path for storing and reading, and a row's
 * rule marks those that need more. The search mode ties the functions together: it changes what
 * some rows accept, default to and answer, and writing the angle range can change the mode itself.
 */
#include "settings/setting_table.h"

#include <algorithm>

#include "foundation/typed_value.h"
#include "settings/search_settings.h"
#include "zorkel/zorkel.h"

namespace {

using S = CGeoSearchSettings;
using A = CSettingAccepts;
using R = CSettingStore;
using E = CSettingEffect;

}  // namespace

// The rows have static storage, so the span and pointers to its rows stay valid for the whole
// program. The function is a friend of the class because the rows take the addresses of private
// members. Each row sets one of flag, integer, natural or real, which also selects the conversion
// on storing and reading. Designated initializers have to follow the declaration order of the
// fields, also in a new row.
std::span<const CSettingSpec> SettingTable() noexcept {
  // clang-format off
  static constexpr CSettingSpec kRows[] = {
      {.type = Z_SPEED, .role = "speed", .integer = &S::m_speed, .defaultValue = 2.0,
       .accepts = A::kInterval, .low = 1.0, .high = 4.0, .rule = R::kSpeed},
      // The constructor's Z_DEFAULT and the control's Z_AUTO both mean automatic.
      {.type = Z_FIRST_LEVEL, .role = "first level", .integer = &S::m_firstLevel, .defaultValue = kAutoValue,
       .accepts = A::kIntervalOrAuto, .low = 0.0, .high = 7.0, .startsAtDefault = false},
      {.type = Z_LAST_LEVEL, .role = "last level", .integer = &S::m_lastLevel, .defaultValue = kAutoValue,
       .accepts = A::kIntervalOrAuto, .low = 0.0, .high = 7.0, .startsAtDefault = false},
      {.type = Z_TARGET_CACHING, .role = "target caching", .flag = &S::m_targetCaching,
       .defaultValue = kDisableValue, .accepts = A::kOffOrOnInGeneral, .effect = E::kStamp},
      {.type = 53, .role = "border value", .integer = &S::m_borderValue, .defaultValue = 16777312.0,
       .accepts = A::kListed, .listed = {16777305.0, 16777312.0, 16777313.0, kDisableValue}, .listedCount = 4},
      {.type = 54, .role = "edge-extraction level", .real = &S::m_extractionLevel, .defaultValue = 128.0,
       .accepts = A::kInterval, .low = 0.0, .high = 255.0},
      {.type = Z_ACCURACY, .role = "accuracy", .integer = &S::m_accuracy, .defaultValue = 2.0,
       .accepts = A::kInterval, .low = 1.0, .high = 3.0},
      {.type = Z_SMOOTHNESS, .role = "smoothness", .real = &S::m_smoothness, .defaultValue = 50.0,
       .accepts = A::kInterval, .low = 0.0, .high = 100.0},
      {.type = Z_KERNEL_WIDTH, .role = "kernel width", .natural = &S::m_kernelWidth, .defaultValue = kAutoValue,
       .accepts = A::kOddWidthOrAuto, .rule = R::kAutoAsZero},
      {.type = Z_DETAIL_LEVEL, .role = "detail level", .integer = &S::m_detailLevel, .defaultValue = 2.0,
       .accepts = A::kInterval, .low = 1.0, .high = 4.0},
      {.type = Z_SEARCH_ANGLE_RANGE, .role = "angle range", .flag = &S::m_angleRange,
       .workingCopy = &S::m_workingAngleRange, .defaultValue = kEnableValue, .controlledDefault = kDisableValue,
       .defaultByMode = true, .rule = R::kAngleRange},
      {.type = Z_SEARCH_SCALE_RANGE, .role = "scale range", .flag = &S::m_scaleRange,
       .workingCopy = &S::m_workingScaleRange, .defaultValue = kDisableValue, .accepts = A::kOffOrOnInGeneral,
       .rule = R::kBothCopies},
      // Only the gradient kind (1) is accepted.
      {.type = 116, .role = "edge-source kind", .integer = &S::m_sourceKind, .defaultValue = 1.0,
       .accepts = A::kListed, .listed = {1.0}, .listedCount = 1},
      {.type = 117, .role = "aspect-ratio range", .flag = &S::m_aspectRatioRange, .defaultValue = kDisableValue},
      {.type = 118, .role = "aspect-ratio mode", .integer = &S::m_aspectRatioMode, .defaultValue = 524288.0,
       .accepts = A::kListed, .listed = {65536.0, 524288.0}, .listedCount = 2},
      {.type = Z_SEARCH_POSITION_RANGE, .role = "position range", .flag = &S::m_positionRange,
       .workingCopy = &S::m_workingPositionRange, .defaultValue = kEnableValue, .rule = R::kBothCopies},
      {.type = Z_SAVE_TARGET_EDGES, .role = "save target edges", .flag = &S::m_saveTargetEdges,
       .defaultValue = kDisableValue, .effect = E::kStamp},
      {.type = 122, .role = "edge-extraction mode", .natural = &S::m_extractionMode, .defaultValue = 262144.0,
       .accepts = A::kListed, .listed = {262144.0, 4194304.0}, .listedCount = 2},
      {.type = 123, .role = "segmentation tolerance", .real = &S::m_segmentationTolerance, .defaultValue = 0.25,
       .accepts = A::kAbove, .low = 0.0},
      {.type = Z_TABLE_SHARING, .role = "table sharing", .flag = &S::m_tableSharing, .defaultValue = kEnableValue,
       .rule = R::kTableSharing},
      // Z_AUTO (444) and Z_DEFAULT leave the effective speed factor automatic.
      {.type = 135, .role = "speed factor setting", .real = &S::m_speedFactorSetting, .defaultValue = kAutoValue,
       .accepts = A::kAtLeast, .low = 0.0, .effect = E::kStamp},
      {.type = Z_SHARED_EDGES, .role = "shared edges", .flag = &S::m_sharedEdges, .defaultValue = kDisableValue,
       .effect = E::kStamp},
      {.type = 368, .role = "filter mode", .natural = &S::m_filterMode, .defaultValue = 8.0,
       .accepts = A::kListed, .listed = {8.0, 16.0}, .listedCount = 2},
      // Z_PRESEARCH_GLOBAL switches the global presearch on, Z_PRESEARCH_LOCAL off.
      {.type = Z_PRESEARCH, .role = "global presearch", .flag = &S::m_globalPresearch,
       .defaultValue = double(Z_PRESEARCH_LOCAL), .onValue = double(Z_PRESEARCH_GLOBAL),
       .offValue = double(Z_PRESEARCH_LOCAL)},
      {.type = 401, .role = "correspondence switch", .flag = &S::m_correspondenceSwitch,
       .defaultValue = kEnableValue},
      {.type = Z_NUMBER, .role = "number of occurrences", .integer = &S::m_numberOfOccurrences,
       .defaultValue = 1073741824.0, .accepts = A::kAtLeast, .low = 0.0, .effect = E::kStamp},
      // The share of the edgels kept, in percent; the constructor's removed fraction is its own.
      {.type = Z_ACTIVE_EDGELS, .role = "active edgels", .flag = &S::m_activeEdgelsLimited, .defaultValue = 100.0,
       .accepts = A::kIntervalInGeneral, .low = 0.0, .high = 100.0, .rule = R::kActiveEdgels,
       .effect = E::kActiveEdgels, .startsAtDefault = false},
      {.type = 1720, .role = "chain selection", .flag = &S::m_chainSelection, .defaultValue = kEnableValue,
       .effect = E::kStamp},
      // The two host switches give the constructor's values (ReadConfigFlags).
      {.type = 1879, .role = "deprecated ambiguity solving", .flag = &S::m_deprecatedAmbiguitySolving,
       .defaultValue = kDisableValue, .effect = E::kStamp, .startsAtDefault = false},
      {.type = 1880, .role = "statistics function", .integer = &S::m_statisticsFunction, .defaultValue = 1.0,
       .accepts = A::kListed, .listed = {0.0, 1.0}, .listedCount = 2, .effect = E::kStamp,
       .startsAtDefault = false},
      {.type = Z_TIMEOUT, .role = "time-out", .real = &S::m_timeout, .defaultValue = 2000.0,
       .accepts = A::kAtLeastOrDisable, .low = 0.0, .effect = E::kStamp},
      {.type = Z_ASPECT_RATIO, .role = "aspect ratio", .real = &S::m_aspectRatio, .defaultValue = 1.0,
       .accepts = A::kInterval, .low = 0.5, .high = 2.0},
  };
  // clang-format on
  return kRows;
}

// Scans the table in order, so the first row of a type wins and types must be unique. An unknown
// type gives a null pointer, which the caller has to test before it uses the row.
const CSettingSpec* FindSetting(std::int64_t type) noexcept {
  for (const CSettingSpec& row : SettingTable()) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

void CGeoSearchSettings::StoreSetting(const CSettingSpec& row, double value) noexcept {
  if (row.flag != nullptr) {
    // A flag is set only by the row's exact on value; any other number clears it. The presearch
    // row shows why the row carries its own pair: Z_PRESEARCH_GLOBAL stores 1 and
    // Z_PRESEARCH_LOCAL stores 0.
    this->*row.flag = value == row.onValue ? 1 : 0;
    // The copy depends on the pointer, not on the rule, so the angle, scale and position ranges
    // reset their working flag at every store.
    if (row.workingCopy != nullptr) this->*row.workingCopy = this->*row.flag;
  } else if (row.integer != nullptr) {
    this->*row.integer = DoubleToInt64(value);
  } else if (row.natural != nullptr) {
    this->*row.natural = static_cast<std::uint64_t>(DoubleToInt64(value));
  } else if (row.real != nullptr) {
    this->*row.real = value;
  }
}

double CGeoSearchSettings::ReadSetting(const CSettingSpec& row) const {
  switch (row.rule) {
    // Answers the switch as the search uses it, which can differ from the stored one. WriteSetting
    // still stores the switch itself.
    case CSettingStore::kTableSharing: return IsTableSharingOn() ? row.onValue : row.offValue;
    case CSettingStore::kActiveEdgels:
      // The switch is tested first because the removed fraction starts at 0.05 while the limit is
      // off: the fraction alone would answer 95, not 100.
      return m_activeEdgelsLimited != 0 ? (1.0 - m_removedEdgelFraction) * 100.0 : 100.0;
    case CSettingStore::kAutoAsZero:
      // Zero is the stored form of automatic, so it is turned back into the value that the control
      // uses; other widths take the common path below.
      if (this->*row.natural == 0) return kAutoValue;
      break;
    default: break;
  }
  if (row.flag != nullptr) return this->*row.flag != 0 ? row.onValue : row.offValue;
  if (row.integer != nullptr) return static_cast<double>(this->*row.integer);
  if (row.natural != nullptr) return static_cast<double>(this->*row.natural);
  return row.real != nullptr ? this->*row.real : 0.0;
}

void CGeoSearchSettings::WriteSetting(const CSettingSpec& row, double value) {
  switch (row.rule) {
    // Speed also drives the working levels and the working scale, so it goes through its setter; a
    // plain store would leave them at the previous speed.
    case CSettingStore::kSpeed: SetSpeed(DoubleToInt64(value)); return;
    case CSettingStore::kAutoAsZero:
      if (value == kAutoValue) {
        this->*row.natural = 0;
        return;
      }
      break;
    case CSettingStore::kActiveEdgels:
      // The percentage kept becomes a fraction removed: 80 sets the switch and stores 0.2, which
      // reads back as 80 up to rounding. 100 clears the switch and stores 0.
      m_activeEdgelsLimited = value != 100.0 ? 1 : 0;
      m_removedEdgelFraction = 1.0 - value * 0.01;
      return;
    case CSettingStore::kAngleRange:
      // The flag has to be stored before the mode is chosen, since the choice below reads it.
      StoreSetting(row, value);
      // Modes 2 and 3 differ by the angle range, so the mode follows the flag: switching the range
      // on in mode 2 leads to mode 3, switching it off in mode 3 leads to mode 2. Mode 1 keeps its
      // mode either way.
      if (m_searchMode == kSearchModeControlled || m_searchMode == kSearchModeControlledAngle) {
        SetSearchMode(m_angleRange != 0 ? kSearchModeControlledAngle : kSearchModeControlled);
      }
      return;
    default: break;
  }
  StoreSetting(row, value);
}

bool CGeoSearchSettings::Accepts(const CSettingSpec& row, double value) const {
  const bool general = m_searchMode == kSearchModeGeneral;
  // Both ends belong to the interval, and a NaN fails both comparisons. The result counts only for
  // the interval rules.
  const bool inInterval = value >= row.low && value <= row.high;
  switch (row.accepts) {
    case CSettingAccepts::kOnOff: return value == row.onValue || value == row.offValue;
    case CSettingAccepts::kOffOrOnInGeneral: return value == row.offValue || (value == row.onValue && general);
    case CSettingAccepts::kInterval: return inInterval;
    case CSettingAccepts::kIntervalOrAuto: return inInterval || value == kAutoValue;
    case CSettingAccepts::kAbove: return value > row.low;
    case CSettingAccepts::kAtLeast: return value >= row.low;
    case CSettingAccepts::kAtLeastOrDisable: return value >= row.low || value == kDisableValue;
    // Values must match exactly, and the count limits the search to the entries given. The
    // edge-source kind lists only 1, so 0 is refused although the unused array entries are zero.
    case CSettingAccepts::kListed: return std::find(row.listed, row.listed + row.listedCount, value) != row.listed + row.listedCount;
    case CSettingAccepts::kOddWidthOrAuto:
      if (value == kAutoValue) return true;
      // The bounds are exclusive and checked before the conversion to an integer, which leaves the
      // odd whole widths 3 to 31: 31 passes here and below, 4 fails on its low bit, 33 fails here.
      // The negated form also refuses a NaN.
      if (!(value > 2.0 && value < 32.0)) return false;
      return (DoubleToInt64(value) & 1) != 0;
    // Outside mode 1 only the upper end is accepted. For the active edgels that is 100, so 80
    // passes in mode 1 and is refused in modes 2 and 3.
    case CSettingAccepts::kIntervalInGeneral: return general ? inInterval : value == row.high;
  }
  return false;
}

double CGeoSearchSettings::DefaultOf(const CSettingSpec& row) const noexcept {
  // The answer follows the current mode, so it must be asked for after a mode change. For the
  // angle range it is on in mode 1 and off in modes 2 and 3; writing that default in mode 3
  // therefore also moves the search to mode 2.
  return row.defaultByMode && m_searchMode != kSearchModeGeneral ? row.controlledDefault : row.defaultValue;
}
