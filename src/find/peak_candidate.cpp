/*
 * Builds a candidate's forward transform from a vote peak and offers the box, ordering and angle
 * helpers that work on such candidates. SetPoseFromPeak fills the matrix that MapBoxThroughPose
 * later reads, so the pose must be set first.
 */
#include "find/peak_candidate.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "models/feature_stage.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 6.283185307179586;

// Coordinates refer to pixel centres, hence the half-pixel shift: with s = 4, position 10 becomes
// 41.5, not 40.
double ToLevel(double v, double s) noexcept { return (v + 0.5) * s - 0.5; }

}  // namespace

void CPeakCandidate::SetPoseFromPeak(const CFeatureStage& stage, std::int64_t levelA, std::int64_t levelB, double x,
                                     double y, double angle, double scale) {
  const double s = std::ldexp(1.0, static_cast<int>(levelA - levelB));
  const double cx = ToLevel(static_cast<double>(stage.centre[0]), s);
  const double cy = ToLevel(static_cast<double>(stage.centre[1]), s);
  const double tx = ToLevel(x, s);
  const double ty = ToLevel(y, s);
  const double c = std::cos(angle);
  const double n = std::sin(angle);
  const double k = scale;
  double* m = m_forward.Data();
  m[0] = c * k;
  m[1] = -n * k;
  // The translation cancels the rotated and scaled centre, so (cx, cy) maps exactly to (tx, ty)
  // for any angle and scale.
  m[2] = (n * cy - c * cx) * k + tx;
  m[3] = n * k;
  m[4] = c * k;
  m[5] = (-n * cx - c * cy) * k + ty;
  m[6] = 0.0;
  m[7] = 0.0;
  m[8] = 1.0;
  m_angle = angle;
  m_scale = scale;
  m_modelIndex = stage.modelIndex;
}

void MapBoxThroughPose(const CCandidateRecord& candidate, const double box[4], double out[4]) {
  const double* m = candidate.m_forward.Data();
  const double xs[2] = {box[0], box[2]};
  const double ys[2] = {box[1], box[3]};
  // Starting from infinities lets the first corner set all four bounds. A quarter turn about the
  // origin takes the box (0, 0, 4, 2) to (-2, 0, 0, 4).
  out[0] = out[1] = HUGE_VAL;
  out[2] = out[3] = -HUGE_VAL;
  for (const double x : xs) {
    for (const double y : ys) {
      const double u = m[0] * x + m[1] * y + m[2];
      const double v = m[3] * x + m[4] * y + m[5];
      out[0] = std::min(out[0], u);
      out[1] = std::min(out[1], v);
      out[2] = std::max(out[2], u);
      out[3] = std::max(out[3], v);
    }
  }
}

int CompareCandidateRatios(const CCandidateRecord& a, const CCandidateRecord& b) noexcept {
  if (a.voteRatio > b.voteRatio) return -1;
  if (a.voteRatio == b.voteRatio) return 0;
  return 1;
}

void SortCandidatesByScore(CGrowArray<CPeakCandidate*>& candidates) {
  if (candidates.GetSize() < 2) return;
  std::stable_sort(candidates.begin(), candidates.end(), [](const CPeakCandidate* a, const CPeakCandidate* b) {
    return CompareCandidateRatios(*a, *b) < 0;
  });
}

// Both terms are made non-negative for angles within one turn, then summed: a = 1 and b = 2 give
// 5.283 + 2 = 7.283, and taking off a turn leaves 1, which is b - a.
double PeakCandidateAngle(double a, double b) noexcept {
  const double t1 = a > 0.0 ? kTwoPi - a : -a;
  const double t2 = b < 0.0 ? kTwoPi + b : b;
  double angle = t1 + t2;
  if (angle > kPi) {
    angle -= kTwoPi;
  } else if (angle < -kPi) {
    angle += kTwoPi;
  }
  return angle;
}
