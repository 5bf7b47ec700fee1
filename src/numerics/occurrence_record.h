// COccurrenceRecord: one found occurrence as the find hands it on (which model, how well it
// matched, where it lies, its forward and reverse pose transforms), with its own inquiry of the
// result types of one occurrence.
#pragma once

#include <cstdint>

#include "numerics/object_root.h"
#include "numerics/pose_matrix.h"

// The part of a result record shared by every kind: which model it belongs to.
class CResultRecord : public CObjectRoot {
 public:
  // Answers the model index (217) and the user label (228).
  int Inquire(std::int64_t type, double* value, std::int32_t mode) override;

  std::int64_t m_modelIndex = 0;  // position of the model in its context's model list
  std::int64_t m_userLabel = 0;   // the model's user label
};

class COccurrenceRecord : public CResultRecord {
 public:
  // Result types answered by Inquire (besides 217 and 228).
  enum : std::int64_t {
    kTypeAngle = 2048,
    kTypeScore = 5120,
    kTypeTargetCoverage = 5376,
    kTypeModelCoverage = 5632,
    kTypeFitError = 5888,
    kTypeAspectRatio = 6001,
    kTypeTargetScore = 6144,
    kTypePositionX = 13312,
    kTypePolarity = 16384,
    kTypeForwardFirst = 16385,  // 16385..16390: [0][0], [0][1], [0][2], [1][2], [1][0], [1][1]
    kTypeReverseFirst = 16401,  // 16401..16406: the same elements of the reverse transform
    kTypeFirstCounter = 16407,
    kTypeSecondCounter = 16408,
    kTypePositionY = 17408,
    kTypeScale = 32784,
    kTypeAspectRatioAlternate = 71537,
    kTypeSecondAspectFactor = 530289,
  };

  // Polarity codes.
  enum : std::int64_t {
    kPolaritySame = 0,
    kPolarityReverse = 1,
    kPolarityAny = 3,
    kPolarityAnyAlternate = 4,
  };

  // Model index, user label and counters 0; every other field as after Reset.
  COccurrenceRecord();
  COccurrenceRecord(const COccurrenceRecord& other);
  COccurrenceRecord& operator=(const COccurrenceRecord& other);
  ~COccurrenceRecord() override = default;

  // Scores, angle, position, coverages and fit error 0; scale and both aspect values 1; both
  // transforms the 3 × 3 identity; polarity 0. Model index, user label and counters stay.
  void Reset();

  // Address of element k (row-major) of the forward transform.
  double* PoseElement(std::int64_t k) { return m_forward.Data() + k; }

  // Mode bit 7 (a control): 5, read-only. Bit 6 (an inquiry): the value is written, 0. Neither:
  // 0, the type is supported. An unsupported type answers 2 whatever the mode.
  int Inquire(std::int64_t type, double* value, std::int32_t mode) override;

  double m_score = 0.0;         // match score as a fraction (1.0 = 100 %)
  double m_targetScore = 0.0;   // target score as a fraction
  double m_angle = 0.0;         // angle of the occurrence as stored by the find
  double m_scale = 1.0;         // scale relative to the model
  double m_positionX = 0.0;     // target coordinates of the model's reference point
  double m_positionY = 0.0;
  double m_aspectRatio = 1.0;
  double m_secondAspectFactor = 1.0;
  CPoseMatrix m_forward;        // model to target, acting on column vectors (x, y, 1)
  CPoseMatrix m_reverse;        // target to model
  std::int64_t m_polarity = kPolaritySame;
  double m_modelCoverage = 0.0;   // fraction of the model's edges matched
  double m_targetCoverage = 0.0;  // fraction of the target's edges matched
  double m_fitError = 0.0;
  std::int64_t m_firstCounter = 0;
  std::int64_t m_secondCounter = 0;
};
