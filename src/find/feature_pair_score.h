// The similarity score of a model feature and a target feature of the candidate pipeline, from
// their lengths and, when both carry one, their angles; 0 when the pair does not match.
#pragma once

#include <cstdint>

// What the pipeline hands the score: non-zero permissive loosens the length tests.
struct CPairScoreSettings {
  std::uint8_t permissive = 0;
};

// A feature as the score reads it.
struct CScoredFeature {
  double angle = 0.0;           // radians
  double angleTolerance = 0.0;  // scales the angle tolerance
  double length = 0.0;          // pixels
  double weight = 0.0;
  std::uint8_t hasAngle = 0;
};

class PairScoreCallback {
 public:
  void Init(const CPairScoreSettings* settings) noexcept { m_settings = settings; }
  void Release() noexcept {}
  bool IsPermissive() const noexcept { return m_settings != nullptr && m_settings->permissive != 0; }

 private:
  const CPairScoreSettings* m_settings = nullptr;
};

// k1 scales b's length, k2 b's weight and k3 b's angle tolerance.
double ComputeFeaturePairScore(const PairScoreCallback& callback, const CScoredFeature& a, const CScoredFeature& b,
                               double k1, double k2, double k3);
