/*
 * Keeps the settings of a search next to the working values derived from them. Construction stores
 * the table's defaults, then applies the configuration switches and clears the cached values.
 * Several setters change more than their own member: the search mode resets ranges, and the speed
 * derives levels and a scale from the mode in force at that moment, so the mode has to be set
 * first. The time limit is a small protocol in which StartDeadline arms it, CheckDeadline raises a
 * flag and IsPastCompletionGrace reads that flag.
 */
#include "settings/search_settings.h"

#include <algorithm>
#include <cmath>

#include "foundation/typed_value.h"
#include "config/cached_config_flag.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/settings.h"
#include "zor/trace.h"

namespace {

constexpr std::int64_t kWarningCapacity = 16;
constexpr double kAutoFactor = 444.0;  // Z_AUTO
constexpr double kDefaultFactor = 268435456.0;  // Z_DEFAULT

}  // namespace

CGeoSearchSettings::CGeoSearchSettings(zor::ZorId ownerSystem) : m_ownerSystem(ownerSystem) {
  m_warnings.SetGrowStep(1);
  m_warnings.SetGrowStep(kWarningCapacity);
  m_warnings.SetCapacity(kWarningCapacity, true);
  m_warnings.SetSize(0, true, false);
  for (const CSettingSpec& row : SettingTable()) {
    if (row.startsAtDefault) StoreSetting(row, row.defaultValue);
  }
  ReadConfigFlags();
  ResetCachedValues();
}

CGeoSearchSettings::~CGeoSearchSettings() {
  // The carrier buffer belongs to this object alone; CopyTo doesn't pass it on.
  if (m_calibrationCarrier != 0) zor::FreeBuffer(m_calibrationCarrier);
  m_calibrationCarrier = 0;
}

void CGeoSearchSettings::ResetCachedValues() noexcept {
  m_sizeStatistics = CSizeStatistics{};
  for (std::uint8_t& flag : m_kindFlags) flag = 0;
}

void CGeoSearchSettings::ReadConfigFlags() {
  const std::int64_t ambiguities = ReadCachedConfigFlag(u"KelUseDeprecatedSolveAmbiguitiesFunction", zor::kDisable,
                                                        &DeprecatedSolveAmbiguitiesSwitch());
  const std::int64_t statFp = ReadCachedConfigFlag(u"KelUseDeprecatedStatFp", zor::kDisable, &DeprecatedStatFpSwitch());
  m_deprecatedAmbiguitySolving = ambiguities == zor::kEnable ? 1 : 0;
  // The sense is reversed here: an enabled switch gives 0, anything else 1.
  m_statisticsFunction = statFp == zor::kEnable ? 0 : 1;
}

void CGeoSearchSettings::CopyTo(CGeoSearchSettings* destination) const {
  CGeoSearchSettings& d = *destination;
  // Has to come first: in the controlled modes it zeroes ranges in the destination, and the
  // assignments further down put the source's values back.
  d.SetSearchMode(m_searchMode);
  d.m_ownerSystem = m_ownerSystem;
  d.SetAccuracy(m_accuracy);
  d.m_aspectRatio = m_aspectRatio;
  d.m_aspectRatioMode = m_aspectRatioMode;
  d.m_aspectRatioRange = m_aspectRatioRange;
  d.SetDetailLevel(m_detailLevel);
  d.SetExtractionMode(m_extractionMode);
  d.m_firstLevel = m_firstLevel;
  d.m_workingFirstLevel = m_workingFirstLevel;
  d.SetExtractionMode(m_extractionMode);
  d.SetFilterMode(m_filterMode);
  d.SetKernelWidth(m_kernelWidth);
  d.m_lastLevel = m_lastLevel;
  d.m_workingLastLevel = m_workingLastLevel;
  d.m_saveTargetEdges = m_saveTargetEdges;
  // The working ranges restart from the configured ones; the source's own working ranges are not
  // carried over.
  d.m_angleRange = d.m_workingAngleRange = m_angleRange;
  d.m_positionRange = d.m_workingPositionRange = m_positionRange;
  d.m_scaleRange = d.m_workingScaleRange = m_scaleRange;
  d.m_sharedEdges = m_sharedEdges;
  d.SetSmoothness(m_smoothness);
  // Uses the mode set at the top. In general mode it also sets the working levels again, after
  // they were copied above.
  d.SetSpeed(m_speed);
  d.m_targetCaching = m_targetCaching;
  d.m_timeout = m_timeout;
  // An atomic can't be copied, so the value is loaded and stored.
  d.m_timedOut.store(m_timedOut.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

// The controlled mode clears the angle and scale ranges, the controlled-angle mode only the scale
// range. Changing back to another mode doesn't restore them.
void CGeoSearchSettings::SetSearchMode(std::int64_t mode) {
  m_searchMode = mode;
  if (mode == kSearchModeControlled) {
    m_angleRange = m_workingAngleRange = 0;
    m_scaleRange = m_workingScaleRange = 0;
    m_sourceFlag = 0;
  } else if (mode == kSearchModeControlledAngle) {
    m_scaleRange = m_workingScaleRange = 0;
    m_sourceFlag = 0;
  } else {
    m_sourceFlag = 1;
  }
}

std::int64_t CGeoSearchSettings::GetEffectiveAccuracy() const noexcept {
  // An accuracy of 1 is raised to 2 in controlled mode. The stored setting is unchanged, so it
  // applies again once the mode changes.
  return m_accuracy == 1 && m_searchMode == kSearchModeControlled ? 2 : m_accuracy;
}

void CGeoSearchSettings::SetSpeed(std::int64_t value) {
  m_speed = value;
  if (m_searchMode == kSearchModeGeneral) {
    // In general mode, speed 4 gives working level 1 at scale 0.5, and other speeds level 0 at
    // scale 1.0. Outside general mode the working levels stay as they were.
    const bool veryHigh = value == 4;
    m_workingFirstLevel = m_workingLastLevel = veryHigh ? 1 : 0;
    m_workingScale = veryHigh ? 0.5 : 1.0;
  } else {
    m_workingScale = 1.0;
  }
}

void CGeoSearchSettings::SetWorkingLevel(std::int64_t level) {
  m_workingLevel = level;
  // The mask keeps the shift within 0 to 31. Level 3 gives 1/8 = 0.125, and level 32 wraps to a
  // shift of 0 and a scale of 1.0.
  const std::uint64_t divisor = std::uint64_t{1} << (static_cast<std::uint64_t>(level) & 31u);
  m_workingScale = 1.0 / static_cast<double>(divisor);
}

void CGeoSearchSettings::SetLevels(std::int64_t first, std::int64_t last) {
  m_firstLevel = first;
  m_lastLevel = last;
  // Discards working levels left by an earlier SetSpeed or CopyTo.
  m_workingFirstLevel = -1;
  m_workingLastLevel = -1;
}

void CGeoSearchSettings::StartDeadline() {
  m_timedOut.store(0, std::memory_order_relaxed);
  // The timeout is in milliseconds and the clock in seconds: 2000 sets the deadline 2 seconds
  // ahead.
  m_deadline = zor::ClockSeconds() + m_timeout * 0.001;
}

bool CGeoSearchSettings::IsPastCompletionGrace() const {
  constexpr double kGraceShare = 0.05;
  constexpr double kLeastGraceSeconds = 0.025;
  if (m_timedOut.load(std::memory_order_relaxed) == 0 || m_timeout == static_cast<double>(zor::kDisable)) return false;
  // The grace is 5 percent of the timeout but at least 25 ms: 2000 ms allows 100 ms, while 200 ms
  // would give 10 ms and is raised to 25.
  const double grace = std::max(kGraceShare * m_timeout * 0.001, kLeastGraceSeconds);
  return zor::ClockSeconds() >= m_deadline + grace;
}

void CGeoSearchSettings::CheckDeadline() {
  // A raised flag stays up until StartDeadline, so later calls return without reading the clock.
  if (m_timedOut.load(std::memory_order_relaxed) != 0 || m_timeout == static_cast<double>(zor::kDisable)) return;
  if (zor::ClockSeconds() >= m_deadline) m_timedOut.store(1, std::memory_order_relaxed);
}

void CGeoSearchSettings::ResolveAutoFactor() {
  // Exact comparison is sound here, because both special values are whole numbers a double holds
  // exactly.
  m_effectiveFactor = m_speedFactorSetting == kDefaultFactor || m_speedFactorSetting == kAutoFactor ? 1.0 : m_speedFactorSetting;
}

void CGeoSearchSettings::SetSearchRegion(double xStart, double yStart, double xEnd, double yEnd) {
  m_searchRegion[0] = xStart;
  m_searchRegion[1] = yStart;
  m_searchRegion[2] = xEnd;
  m_searchRegion[3] = yEnd;
  // The box is the region rounded outwards with a margin of 2 on each side, kept as start and
  // size. For x from 10.3 to 20.6, left is 8 and the width 21 - 8 + 2 = 15, which reaches 23.
  const std::int64_t left = DoubleToInt64(std::floor(xStart)) - 2;
  const std::int64_t top = DoubleToInt64(std::floor(yStart)) - 2;
  m_searchBox[0] = left;
  m_searchBox[1] = top;
  m_searchBox[2] = DoubleToInt64(std::ceil(xEnd)) - left + 2;
  m_searchBox[3] = DoubleToInt64(std::ceil(yEnd)) - top + 2;
}

bool CGeoSearchSettings::IsTableSharingOn() const noexcept {
  return m_searchMode == kSearchModeControlled ? false : m_tableSharing != 0;
}

void CGeoSearchSettings::SetEdgeResultFlag(bool flag) noexcept {
  // For other target kinds the flag is forced to 1, and the getter answers true for them whatever
  // is stored.
  m_edgeResultFlag = m_targetKind == kTargetKindEdgeResult ? (flag ? 1 : 0) : 1;
}

bool CGeoSearchSettings::GetEdgeResultFlag() const noexcept {
  return m_targetKind == kTargetKindEdgeResult ? m_edgeResultFlag != 0 : true;
}

// Keeps a calibration reachable through a 1 x 1 buffer it is attached to. The buffer is made on
// first use and reused afterwards; an id of 0, or one without a calibration, frees it.
void CGeoSearchSettings::SetCalibrationCarrier(zor::ZorId id) {
  if (id != 0 && zor::AttachedCalibration(id) != 0) {
    if (m_calibrationCarrier == 0) {
      m_calibrationCarrier = zor::AllocateBuffer(m_ownerSystem, 1, 1, zor::kTypeUnsigned8,
                                                 zor::kAttributeImage);
    }
    if (m_calibrationCarrier != 0) zor::AttachCalibration(m_calibrationCarrier, id);
    return;
  }
  if (m_calibrationCarrier != 0) zor::FreeBuffer(m_calibrationCarrier);
  m_calibrationCarrier = 0;
}

void CGeoSearchSettings::AddWarning(std::int64_t code) {
  // Each code is held once, in the order of first appearance.
  for (std::int64_t held : m_warnings) {
    if (held == code) return;
  }
  m_warnings.Append(code);
}

// The destination must have room for as many elements as there are warnings.
void CGeoSearchSettings::CopyWarningCodes(std::int64_t* destination) const {
  for (std::int64_t i = 0; i < m_warnings.GetSize(); ++i) destination[i] = m_warnings[i];
}

void CGeoSearchSettings::CopyWarningCodesAsDoubles(double* destination) const {
  for (std::int64_t i = 0; i < m_warnings.GetSize(); ++i) destination[i] = static_cast<double>(m_warnings[i]);
}

void CGeoSearchSettings::ReportHostTrace(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) const {
  // The first two arguments change places on the way to the host.
  zor::LogTraceRecord(b, a, c, d);
}
