/*
 * Turns level settings, speed and model sizes into the levels to search, and gathers measures over
 * the models. In the controlled modes the limit from LevelLimitFromSide bounds both levels, and
 * the last level has to be resolved before the first, which uses it as its floor. CModelMeasures
 * is filled model by model before its results are read.
 */
#include "engine/preprocess_levels.h"

#include <algorithm>
#include <bit>

#include "foundation/sentinel_values.h"
#include "zor/types.h"

namespace {

constexpr std::int64_t kSpeedVeryHigh = 4;
constexpr std::int64_t kSideUnit = 8;              // pixels of the smallest side per level unit
constexpr std::int64_t kLargestExplicitFirst = 2;  // an explicit first level is cut to it
constexpr double kToleranceFraction = 0.005;

}  // namespace

bool IsAutomaticLevel(std::int64_t setting) noexcept { return setting == zor::kDefault || setting == kAutoSetting; }

CLevelRange ResolveModeOneLevels(std::int64_t firstSetting, std::int64_t lastSetting, std::int64_t speed) noexcept {
  const std::int64_t automatic = speed == kSpeedVeryHigh ? 1 : 0;
  CLevelRange range;
  range.last = IsAutomaticLevel(lastSetting) ? automatic : lastSetting;
  range.first = IsAutomaticLevel(firstSetting) ? automatic : firstSetting;
  // Settings of first 1 and last 3 give 3 to 3, so the range is never inverted.
  range.first = std::max(range.first, range.last);
  return range;
}

std::int64_t LevelLimitFromSide(std::int64_t smallestSide) noexcept {
  const std::int64_t q = smallestSide / kSideUnit;
  // This return also keeps zero and negative quotients from the unsigned cast below, where a
  // negative one would become a huge level.
  if (q < 2) return 0;
  // A side of 100 gives q = 12, whose bit width is 4, so the limit is 3.
  return std::bit_width(static_cast<std::uint64_t>(q)) - 1;
}

std::int64_t ResolveControlledLastLevel(std::int64_t mode, std::int64_t lastSetting, std::int64_t speed,
                                        std::int64_t levelLimit) noexcept {
  if (!IsAutomaticLevel(lastSetting)) return std::min(lastSetting, levelLimit);
  if (mode == 2 && speed == kSpeedVeryHigh) return std::min<std::int64_t>(levelLimit, 1);
  return 0;
}

CFirstLevelAnswer ResolveControlledFirstLevel(std::int64_t firstSetting, std::int64_t levelLimit,
                                              std::int64_t selectedLevel, std::int64_t depth,
                                              std::int64_t lastLevel) noexcept {
  CFirstLevelAnswer answer;
  if (!IsAutomaticLevel(firstSetting)) {
    // The warning compares the raw setting with the limit, before any cut: a setting of 3 with
    // limit 3 is cut to 2 without a warning.
    answer.warnsFirstLevel = firstSetting > levelLimit;
    answer.level = std::min(levelLimit, std::min(firstSetting, kLargestExplicitFirst));
  } else {
    answer.level = std::min(levelLimit, selectedLevel);
  }
  // Setting 5, limit 3, depth 1 and last level 0 give 2 after the cuts, then 1; a depth of 4 would
  // stop at 0.
  answer.level = std::max(answer.level - depth, lastLevel);
  return answer;
}

void CModelMeasures::AddGood(double modelScale, double tolerance, double axisLength) noexcept {
  m_lengthSum += axisLength;
  const double p = modelScale * tolerance;
  m_minProduct = std::min(m_minProduct, p);
  m_maxProduct = std::max(m_maxProduct, p);
  m_maxScale = std::max(m_maxScale, modelScale);
  m_maxLength = std::max(m_maxLength, axisLength);
}

double CModelMeasures::TolerancePair(std::int64_t modelCount) const noexcept {
  if (modelCount < 1) return 0.0;
  // Lengths summing to 400 over 4 models give a mean of 100, then 0.5, and 0.25 as the answer.
  const double t = m_lengthSum / static_cast<double>(modelCount) * kToleranceFraction;
  return t * t;
}

CSizeStatistics CModelMeasures::Statistics(double workingScale) const noexcept {
  CSizeStatistics statistics;
  statistics.smallestTolerance = m_minProduct;
  statistics.smallestSpan = m_minProduct * workingScale;
  statistics.largestTolerance = m_maxProduct;
  statistics.matchingSpan = m_maxProduct * workingScale;
  statistics.largestModelScale = m_maxScale;
  statistics.largestAxisLength = m_maxLength;
  return statistics;
}
