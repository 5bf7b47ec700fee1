// CPeakCandidate: a candidate pose made from a vote peak of the controlled search modes, placing
// the model's reference point at the peak; and the small operations on peak candidates that the
// model search states share: the box of a candidate's pose, the order by vote ratio and the
// candidate angle of the second mode.
#pragma once

#include <cstdint>

#include "find/candidate_source.h"
#include "foundation/grow_array.h"

class CFeatureStage;

class CPeakCandidate : public CCandidateRecord {
 public:
  CPeakCandidate() = default;
  ~CPeakCandidate() override = default;

  // The pose of the model of the stage (its model index, its centre as the reference point) with
  // the reference point at (x, y), rotated by angle and scaled: with s = 2^(levelA - levelB), the
  // centre and the position taken to the level as (v + 0.5) s - 0.5, the forward transform
  // [[c k, -n k, (n cy - c cx) k + tx], [n k, c k, (-n cx - c cy) k + ty], [0, 0, 1]] (c, n the
  // cosine and sine of the angle, k the scale). The angle and the scale are kept with it.
  void SetPoseFromPeak(const CFeatureStage& stage, std::int64_t levelA, std::int64_t levelB, double x, double y,
                       double angle, double scale);

  double peakX = -1.0;  // the refined peak in accumulator cells (third mode)
  double peakY = -1.0;
  std::uint32_t reserved = 0;
};

// The bounds (x0, y0, x1, y1) of the four corners of the box (x0, y0, x1, y1) mapped through the
// first two rows of the candidate's forward transform.
void MapBoxThroughPose(const CCandidateRecord& candidate, const double box[4], double out[4]);

// The order of candidates by vote ratio: positive when a's ratio is not greater than or equal to
// b's, negative when it is greater, 0 when equal (highest first).
int CompareCandidateRatios(const CCandidateRecord& a, const CCandidateRecord& b) noexcept;
// Orders the candidates by vote ratio, highest first; equal ratios keep their order.
void SortCandidatesByScore(CGrowArray<CPeakCandidate*>& candidates);

// The candidate angle of the second mode from two angles of the model: (2 pi - a when a > 0, else
// -a) + (2 pi + b when b < 0, else b), brought towards [-pi, pi] by one turn.
double PeakCandidateAngle(double a, double b) noexcept;
