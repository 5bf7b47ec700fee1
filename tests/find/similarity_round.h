// One solve of the plain fit loop in the tests: the similarity fit (no pivot, scale 0.5 to 2, any
// angle) of the model-side rows onto the target-side rows, the matrix replaced by the result.
#pragma once

#include "numerics/similarity_fit.h"

namespace zkeltest {

struct CSimilarityRound {
  double theta = 0.0;
  double scale = 1.0;
  double tx = 0.0;
  double ty = 0.0;
};

inline CSimilarityRound FitSimilarityRound(const CPointArray& modelSide, const CPointArray& targetSide,
                                           CMatrix& matrix) {
  constexpr double kPi = 3.14159265358979323846;
  CSimilarityRound r;
  double correlation = 0.0;
  FitSimilarityTransform(modelSide, targetSide, CPoint2D{0.0, 0.0}, 0.5, 2.0, -kPi, kPi, &r.tx, &r.ty, &r.theta,
                         &r.scale, &correlation, &matrix, nullptr);
  return r;
}

}  // namespace zkeltest
