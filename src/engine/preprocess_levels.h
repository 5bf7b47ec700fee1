// The level arithmetic of the preprocess: which pyramid levels a search uses, and the measures
// taken over the models at the first level (the tolerance pair and the six size statistics).
//
// Level settings hold a level (0 to 7) or Z_DEFAULT / 444 for automatic. Search mode 1 takes its
// levels from the settings alone; the controlled modes bound them by the level limit L that the
// smallest model side gives, cut an explicit first level to 2 and lower the first level by the
// retry depth, never below the last.
#pragma once

#include <cstdint>

#include "settings/size_statistics.h"

struct CLevelRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// Whether a level setting asks for the automatic level (Z_DEFAULT or 444).
bool IsAutomaticLevel(std::int64_t setting) noexcept;

// Search mode 1: each automatic level is 1 at speed 4 and 0 otherwise; the first is then raised to
// the last.
CLevelRange ResolveModeOneLevels(std::int64_t firstSetting, std::int64_t lastSetting, std::int64_t speed) noexcept;

// The level limit of the controlled modes from the smallest model side m (pixels): q = m / 8
// (toward zero) and L = floor(log2 q), 0 when q is below 2.
std::int64_t LevelLimitFromSide(std::int64_t smallestSide) noexcept;

// The last level of the controlled modes: an explicit setting bounded by L; automatic, in mode 2
// min(L, 1) at speed 4 and 0 otherwise, in mode 3 0.
std::int64_t ResolveControlledLastLevel(std::int64_t mode, std::int64_t lastSetting, std::int64_t speed,
                                        std::int64_t levelLimit) noexcept;

// The first level of the controlled modes. An explicit setting v: warnsFirstLevel tells whether v
// exceeds L (warning 13), then min(L, min(v, 2)). Automatic: min(L, selectedLevel), the smallest
// level the models chose. Either is then lowered by the depth, never below the last level.
struct CFirstLevelAnswer {
  std::int64_t level = 0;
  bool warnsFirstLevel = false;
};
CFirstLevelAnswer ResolveControlledFirstLevel(std::int64_t firstSetting, std::int64_t levelLimit,
                                              std::int64_t selectedLevel, std::int64_t depth,
                                              std::int64_t lastLevel) noexcept;

// The measures over the good models of one level.
class CModelMeasures {
 public:
  // Adds one good model: its scale (Z_SCALE), the tolerance of its record and its axis length.
  void AddGood(double modelScale, double tolerance, double axisLength) noexcept;
  // Adds the length of a good model to the tolerance sum only (the last-level pass of mode 1).
  void AddLength(double axisLength) noexcept { m_lengthSum += axisLength; }
  // (sum of the good lengths / modelCount x 0.005)^2: failed models count as zero in the mean.
  double TolerancePair(std::int64_t modelCount) const noexcept;
  // The six statistics at the working scale (p = model scale x tolerance); the DBL_MAX and
  // -DBL_MAX start values stay when no model was added.
  CSizeStatistics Statistics(double workingScale) const noexcept;

 private:
  double m_lengthSum = 0.0;
  double m_minProduct = 1.7976931348623157e308;
  double m_maxProduct = -1.7976931348623157e308;
  double m_maxScale = -1.7976931348623157e308;
  double m_maxLength = -1.7976931348623157e308;
};
