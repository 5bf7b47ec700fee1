// The measuring operations of CCandidatePose: the contrast mapping between model and target
// magnitudes, the fit error, the score (model to target) and the target score (target to model).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "settings/search_settings.h"
#include "edges/chains/edge_chain.h"
#include "matching/model_edge_sets.h"
#include "find/candidate_pose.h"
#include "find/pose_measures.h"
#include "models/geo_model.h"
#include "numerics/matrix.h"
#include "zor/calibration.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * kPi;
// The empty state of the fit-error statistics.
constexpr double kEmptyMinimum = -1.7e307;
constexpr double kEmptyMaximum = 1.7e307;
// The share of the matched magnitudes below the lower (above the upper) contrast level.
constexpr double kContrastTail = 0.1;
// Positions beyond this are outside every image.
constexpr double kPositionBound = 1e15;
// World to pixel, an unconvertible point becoming a position outside every image.
constexpr zor::ZorInt64 kWorldToPixelOutside = zor::kWorldToPixel | zor::kConvertUnconvertibleMax;

// Pixel centres lie at whole coordinates, so the half pixel is added before scaling and taken off
// after. With s = 0.5, position 3 becomes 1.25, and ToLevelZero brings 1.25 back to 3.
double ToLevel(double v, double s) noexcept { return (v + 0.5) * s - 0.5; }
double ToLevelZero(double v, double s) noexcept { return (v + 0.5) / s - 0.5; }

// Rounds half away from zero; false for a position outside every image (not a number included).
bool RoundPosition(double v, std::int64_t& out) noexcept {
  // The bound also keeps the value within the range of a 64-bit integer.
  if (!(std::fabs(v) < kPositionBound)) return false;
  out = RoundToInt64(v);
  return true;
}

// floor(angle 128 / pi) of the angle brought into [0, 2 pi): the rotation of a direction code.
std::int32_t RotationCode(double angle) noexcept {
  // One turn is added at most, so the angle must lie in [-2 pi, 2 pi); anything still outside 0 ..
  // 255 answers 0. For -pi / 2 the code is 192. A tiny negative angle can round up to a full turn,
  // code 256, and 0 is then the right answer.
  if (angle < 0.0) angle += kTwoPi;
  const double code = std::floor(angle * 128.0 / kPi);
  if (!(code >= 0.0 && code < 256.0)) return 0;
  return static_cast<std::int32_t>(code) & 255;
}

// The per-point arrays of a chain may be shorter than the chain. A missing weight counts as 1,
// while a missing magnitude reads as 0, which the sampling loops treat as nothing to compare.
std::int64_t PointWeight(const CEdgeChain& chain, std::int64_t i) noexcept {
  return i < chain.pointWeights.GetSize() ? chain.pointWeights[i] : 1;
}
std::uint16_t PointMagnitude(const CEdgeChain& chain, std::int64_t i) noexcept {
  return i < chain.magnitudes.GetSize() ? chain.magnitudes[i] : 0;
}
std::int32_t PointCode(const CEdgeChain& chain, std::int64_t i) noexcept {
  return i < chain.directionCodes.GetSize() ? chain.directionCodes[i] : 0;
}

// What the scoring reads of a source object.
struct CSourceReads {
  explicit CSourceReads(const CModelSource* s) : source(s) {
    // A null source keeps the defaults: both flags false and Inside false at each position, so
    // Magnitude reads 0 and Direction -1 without touching the pointer.
    if (s == nullptr) return;
    magnitudes = s->pixels16 != nullptr;
    directions = s->pixels8 != nullptr;
    threshold = s->lowThreshold;
    sizeX = s->GetSizeX();
    sizeY = s->GetSizeY();
  }
  bool Inside(std::int64_t x, std::int64_t y) const noexcept {
    return source != nullptr && x >= 0 && y >= 0 && x < sizeX && y < sizeY;
  }
  std::uint16_t Magnitude(std::int64_t x, std::int64_t y) const {
    return magnitudes && Inside(x, y) ? source->GetPixel16(x, y) : std::uint16_t{0};
  }
  // The source's code at a pixel; -1 outside it.
  std::int32_t Direction(std::int64_t x, std::int64_t y) const {
    return Inside(x, y) ? source->GetPixel8(x, y) : -1;
  }

  const CModelSource* source;
  bool magnitudes = false;
  bool directions = false;
  std::int64_t threshold = 0;
  std::int64_t sizeX = 0;
  std::int64_t sizeY = 0;
};

// The Sobel code of the view at the level position converted to level 0; -1 when it cannot be had.
std::int32_t SobelAtLevelZero(const CPoseImageView& view, std::int64_t x, std::int64_t y, double s) {
  std::int64_t x0 = 0;
  std::int64_t y0 = 0;
  if (!RoundPosition(ToLevelZero(static_cast<double>(x), s), x0) ||
      !RoundPosition(ToLevelZero(static_cast<double>(y), s), y0)) {
    return -1;
  }
  return CCandidatePose::SobelDirectionCode(view, x0, y0);
}

// The lower and upper contrast levels of a histogram of count values.
void ContrastLevels(const std::int64_t (&histogram)[256], std::int64_t count, double& low, double& high) {
  std::int32_t lowest = 0;
  while (lowest < 255 && histogram[lowest] == 0) ++lowest;
  std::int32_t highest = 255;
  while (highest > 0 && histogram[highest] == 0) --highest;
  // Each level is the mean bin of the outermost tenth of the values. With 20 values the tail is 2;
  // if bin 10 holds 1 and bin 12 holds 3, the walk stops at bin 12 and the low level is (10 + 36)
  // / 4 = 11.5.
  const double tail = kContrastTail * static_cast<double>(count);
  const auto walk = [&](std::int32_t from, std::int32_t to, std::int32_t by) {
    std::int64_t accumulated = 0;
    double weighted = 0.0;
    for (std::int32_t b = from; b != to; b += by) {
      accumulated += histogram[b];
      weighted += static_cast<double>(histogram[b]) * b;
      if (static_cast<double>(accumulated) >= tail) break;
    }
    // With a single occupied bin both walks return that bin, so low equals high, which the caller
    // takes as no contrast to map.
    if (accumulated == 0 || lowest >= highest) return static_cast<double>(from);
    return weighted / static_cast<double>(accumulated);
  };
  low = walk(lowest, highest, 1);
  high = walk(highest, lowest, -1);
}

}  // namespace

std::int32_t CCandidatePose::SobelDirectionCode(const CPoseImageView& view, std::int64_t x, std::int64_t y) noexcept {
  // Testing two opposite corners covers the whole 3 x 3 neighbourhood that the kernel reads.
  if (!view.GivesDirections() || !view.Contains(x - 1, y - 1) || !view.Contains(x + 1, y + 1)) return -1;
  // The leading :: selects the free function; without it the name would find this member.
  return ::SobelDirectionCode(view.image.Bytes(), x, y);
}

double CCandidatePose::DirectionSimilarity(std::int32_t code1, std::int32_t code2) const noexcept {
  return ::DirectionSimilarity(code1, code2, static_cast<std::int32_t>(m_polarity));
}

namespace {

// Whether correspondence k holds a match: a target chain, a non-zero flag (missing flags read as
// matched) and both point indices inside their chains.
bool IsMatched(const CGrowArray<CFitCorrespondence>& correspondences, const CGrowArray<std::uint8_t>& flags,
               std::int64_t k) noexcept {
  const CFitCorrespondence& c = correspondences[k];
  if (c.targetChain == nullptr || c.modelChain == nullptr) return false;
  if (k < flags.GetSize() && flags[k] == 0) return false;
  return c.pointIndex >= 0 && c.pointIndex < c.modelChain->GetPointCount() && c.targetPointIndex >= 0 &&
         c.targetPointIndex < c.targetChain->GetPointCount();
}

}  // namespace

// Fits a straight line between model and target magnitude values through their low and high
// contrast levels, in both directions. Model levels 20 and 60 against target levels 15 and 35 give
// gain 0.5 and offset 5, and back gain 2 and offset -10. ComputeScore uses the target-to-model
// line, SampleModelImage the other, so this has to run before them.
void CCandidatePose::ComputeContrastMapping() {
  contrastCount = 0;
  modelMeanMagnitude = 0.0;
  targetMeanMagnitude = 0.0;
  modelToTargetGain = 1.0;
  modelToTargetOffset = 0.0;
  targetToModelGain = 1.0;
  targetToModelOffset = 0.0;
  // MagnitudeValue stays below 256, so its results index these bins directly.
  std::int64_t modelHistogram[256] = {};
  std::int64_t targetHistogram[256] = {};
  double modelSum = 0.0;
  double targetSum = 0.0;
  for (std::int64_t k = 0; k < correspondences.GetSize(); ++k) {
    if (!IsMatched(correspondences, correspondenceFlags, k)) continue;
    const CFitCorrespondence& c = correspondences[k];
    // Only points that count in the model's favour shape the mapping; those of zero or negative
    // weight are left out.
    if (PointWeight(*c.modelChain, c.pointIndex) <= 0) continue;
    const std::int32_t m = MagnitudeValue(PointMagnitude(*c.modelChain, c.pointIndex));
    const std::int32_t t = MagnitudeValue(PointMagnitude(*c.targetChain, c.targetPointIndex));
    modelSum += m;
    targetSum += t;
    ++modelHistogram[m];
    ++targetHistogram[t];
    ++contrastCount;
  }
  // One pair cannot define a line. The gains stay 1 and the offsets 0, and the means fall back to
  // the values of the sources' low thresholds, or to 0 without a source.
  if (contrastCount < 2) {
    const CModelSource* modelSource = modelEdgeSet != nullptr ? modelEdgeSet->chainSource.Get() : nullptr;
    const CModelSource* targetSource = targetEdgeSet != nullptr ? targetEdgeSet->chainSource.Get() : nullptr;
    if (modelSource != nullptr) modelMeanMagnitude = MagnitudeValue(static_cast<double>(modelSource->lowThreshold));
    if (targetSource != nullptr) targetMeanMagnitude = MagnitudeValue(static_cast<double>(targetSource->lowThreshold));
    return;
  }
  modelMeanMagnitude = modelSum / static_cast<double>(contrastCount);
  targetMeanMagnitude = targetSum / static_cast<double>(contrastCount);
  double modelLow = 0.0, modelHigh = 0.0, targetLow = 0.0, targetHigh = 0.0;
  ContrastLevels(modelHistogram, contrastCount, modelLow, modelHigh);
  ContrastLevels(targetHistogram, contrastCount, targetLow, targetHigh);
  // If either side has no spread, the identity mapping set at the top stays; this also keeps both
  // divisions below from dividing by zero.
  if (modelLow != modelHigh && targetLow != targetHigh) {
    modelToTargetGain = (targetHigh - targetLow) / (modelHigh - modelLow);
    modelToTargetOffset = targetLow - modelToTargetGain * modelLow;
    targetToModelGain = (modelHigh - modelLow) / (targetHigh - targetLow);
    targetToModelOffset = modelLow - targetToModelGain * targetLow;
  }
}

// Averages the forward distances of the matched correspondences and derives the normaliser that
// FitErrorPenalty divides by. Dividing by the square of q takes the squared working scale, and for
// a calibrated model the pixel scale too, out of both values.
void CCandidatePose::ComputeFitError() {
  double sum = 0.0;
  double minimum = 0.0;
  double maximum = 0.0;
  std::int64_t count = 0;
  for (std::int64_t k = 0; k < correspondences.GetSize(); ++k) {
    if (!IsMatched(correspondences, correspondenceFlags, k)) continue;
    const double e = correspondences[k].forwardDistance;
    sum += e;
    if (count == 0 || e < minimum) minimum = e;
    if (count == 0 || e > maximum) maximum = e;
    ++count;
  }
  fitErrorCount = count;
  fitErrorSum = sum;
  fitErrorMean = count > 0 ? sum / static_cast<double>(count) : 0.0;
  fitErrorMinimum = count > 0 ? minimum : kEmptyMinimum;
  fitErrorMaximum = count > 0 ? maximum : kEmptyMaximum;
  double q = settings != nullptr ? settings->GetWorkingScale() : 1.0;
  if (model != nullptr && model->IsCalibrated() && settings != nullptr) q *= settings->GetCalibratedPixelScale();
  const double w = (fitTolerance + 1.0) * m_scale;
  const double q2 = q * q;
  // The tolerance term is floored at 1 before halving. Tolerance 1, pose scale 1 and q = 0.5 give
  // w * w = 4 and a normaliser of 2 / 0.25 = 8; a w of 1 or less gives 0.5 / 0.25 = 2.
  fitErrorNormaliser = w * w > 1.0 ? w * w * 0.5 / q2 : 0.5 / q2;
  // Without a match the error equals its normaliser, so the penalty ratio becomes 1, the worst
  // case.
  m_fitError = count > 0 ? fitErrorMean / q2 : fitErrorNormaliser;
}

// Works on the error and normaliser that ComputeFitError leaves, so that must run first. The
// result is a factor for the coverage, 1 for no error: an error of 0.5 against a normaliser of 2
// with weighting 0.2 gives 1 - 0.25 * 0.2 = 0.95. Callers clamp the product at 0.
double CCandidatePose::FitErrorPenalty() const noexcept {
  double ratio = m_fitError / fitErrorNormaliser;
  // Written as a negation so that a ratio that is not a number also counts as 1.
  if (!(ratio < 1.0)) ratio = 1.0;
  const double f = model != nullptr ? model->GetFitErrorWeighting() : 0.0;
  return 1.0 - ratio * f;
}

// Does two jobs for one model chain: it marks the points to sample from the image, and it adds up
// the weights of the matched ones. The phase carries the sampling grid across chain ends, as if
// the chains were one long line. With step 3, phase 0 and 7 points, the marks fall on 0, 3 and 6
// and the next chain starts at point 2. Without a mask the phase is advanced by arithmetic to the
// same value.
void CCandidatePose::MaskChainPoints(const CEdgeChain& chain, std::int64_t step, std::int64_t& phase,
                                     std::int64_t& cursor, double& matchedPositive, double& matchedNegative,
                                     bool fillMask) {
  const std::int64_t n = chain.GetPointCount();
  if (fillMask) {
    pointMask.SetSize(n, false, false);
    for (std::int64_t i = 0; i < n; ++i) pointMask[i] = 0;
    std::int64_t i = phase;
    for (; i < n; i += step) pointMask[i] = PointWeight(chain, i) > 0 ? 1 : 0;
    phase = i - n;
  } else if (phase < n) {
    // Where the step from the phase first reaches n.
    phase += (n - phase + step - 1) / step * step - n;
  } else {
    phase -= n;
  }
  // The cursor moves forward only and stops at the first correspondence of another chain. The
  // correspondences must therefore be grouped by model chain in the order in which the chains are
  // visited; a group out of order would stop the cursor and its weights would be missed.
  for (; cursor < correspondences.GetSize() && correspondences[cursor].modelChain == &chain; ++cursor) {
    const std::int64_t index = correspondences[cursor].pointIndex;
    if (index < 0 || index >= n) continue;
    // Cleared before the match test, so a point with a correspondence is not sampled even when
    // that correspondence was rejected. This keeps a matched point from being counted twice.
    if (fillMask) pointMask[index] = 0;
    if (!IsMatched(correspondences, correspondenceFlags, cursor)) continue;
    const std::int64_t weight = PointWeight(chain, index);
    if (weight > 0) matchedPositive += static_cast<double>(weight);
    // Collected as a positive amount, which ComputeScore later subtracts as negative coverage.
    if (weight < 0) matchedNegative += static_cast<double>(-weight);
  }
}

void CCandidatePose::ComputeScore() { ComputeScore(nullptr); }

// Scores how much of the model's weight the target shows: matched points count fully, and sampled
// points without a correspondence count by how well the target image agrees there. A given
// sampledWeight replaces the sampling, and the matched weights are still summed afresh. The
// contrast mapping and the fit error must already be computed for this pose.
void CCandidatePose::ComputeScore(const double* sampledWeight) {
  positiveCoverage = 0.0;
  negativeCoverage = 0.0;
  m_modelCoverage = 0.0;
  m_score = 0.0;
  lastSampledWeight = 0.0;
  if (modelEdgeSet == nullptr || model == nullptr || settings == nullptr) return;
  const double s = settings->GetWorkingScale();
  const double p = settings->GetCalibratedPixelScale();
  // Model codes are turned by the negated angle to compare with target codes; ComputeTargetScore
  // turns target codes by the angle itself, the opposite way.
  const std::int32_t rotation = RotationCode(-m_angle);

  // The pose, or for a calibrated target the pose into world units.
  double a = m_forward.Row(0)[0];
  double b = m_forward.Row(0)[1];
  double tx = m_forward.Row(0)[2];
  double ty = m_forward.Row(1)[2];
  const zor::ZorId calibration = settings->GetCalibrationCarrier();
  // The matrix yields level pixels, while the conversion below expects world units. Lengths are
  // therefore divided by p * s, and the translation goes to level 0, loses the world origin and is
  // divided by p.
  if (calibration != 0) {
    a /= p * s;
    b /= p * s;
    tx = (ToLevelZero(tx, s) - settings->GetWorldOriginX()) / p;
    ty = (ToLevelZero(ty, s) - settings->GetWorldOriginY()) / p;
  }

  const CSourceReads target(targetEdgeSet != nullptr ? targetEdgeSet->chainSource.Get() : nullptr);
  // Sampling needs both magnitudes and directions from the target source. Where this is false, the
  // score rests on the matched points alone and a given sampledWeight is ignored as well.
  const bool sampleImage = !model->IsSynthetic() && target.magnitudes && target.directions && targetImageView.buffer != 0 &&
                           target.sizeX > 0 && target.sizeY > 0;
  const CSourceReads modelSource(modelEdgeSet->chainSource.Get());
  const std::int64_t step = samplingStep > 0 ? samplingStep : 1;

  double matchedPositive = 0.0;
  double matchedNegative = 0.0;
  double sampled = 0.0;
  std::int64_t phase = 0;
  std::int64_t cursor = 0;
  const bool sampling = sampleImage && sampledWeight == nullptr;
  for (const CEdgeChain* chain : modelEdgeSet->allChains) {
    // Runs even when nothing is sampled, because it also sums the matched weights and moves the
    // cursor.
    MaskChainPoints(*chain, step, phase, cursor, matchedPositive, matchedNegative, sampling);
    if (!sampling) continue;

    // The masked points under the pose.
    const std::int64_t n = chain->GetPointCount();
    workX.SetSize(n, false, false);
    workY.SetSize(n, false, false);
    workIndices.SetSize(n, false, false);
    std::int64_t m = 0;
    for (std::int64_t i = 0; i < n; ++i) {
      if (pointMask[i] == 0) continue;
      const CPoint2D& q = chain->points[i];
      workX[m] = a * q.x + b * q.y + tx;
      // The second row of the pose is taken as (-b, a), a rotation with uniform scale; only its
      // translation comes from the matrix.
      workY[m] = a * q.y - b * q.x + ty;
      // The work arrays hold just the marked points, so this index is the way back to the weight,
      // magnitude and code of each.
      workIndices[m] = i;
      ++m;
    }
    if (m == 0) continue;
    if (calibration != 0) {
      // Points that cannot be converted stay in the arrays as far-off positions, which keeps them
      // in step with workIndices; the rounding and bounds test below then drops them.
      zor::ConvertPointArrays(calibration, kWorldToPixelOutside, m, workX.GetData(), workY.GetData(), workX.GetData(),
                              workY.GetData());  // world -> pixel, in place
      for (std::int64_t k = 0; k < m; ++k) {
        workX[k] = ToLevel(workX[k], s);
        workY[k] = ToLevel(workY[k], s);
      }
    }

    for (std::int64_t k = 0; k < m; ++k) {
      std::int64_t ix = 0;
      std::int64_t iy = 0;
      if (!RoundPosition(workX[k], ix) || !RoundPosition(workY[k], iy) || !target.Inside(ix, iy)) continue;
      const std::int64_t i = workIndices[k];
      const std::uint16_t v = target.source->GetPixel16(ix, iy);
      const std::uint16_t own = PointMagnitude(*chain, i);
      // Drops positions near the border and points without a magnitude on either side. For a width
      // of 100, columns 2 to 98 pass.
      if (ix < 2 || ix > target.sizeX - 2 || iy < 2 || iy > target.sizeY - 2 || own == 0 || v == 0) continue;
      // The expected code, model side.
      std::int32_t expected = -1;
      // Without calibration the stored chain code serves. With it, the code is read from the model
      // at the chain's integer point: from the source's directions where the magnitude exceeds the
      // threshold or the view has a direction source, otherwise by Sobel on level 0.
      if (!model->IsCalibrated()) {
        expected = PointCode(*chain, i);
      } else if (i < chain->intPoints.GetSize()) {
        const CChainIntPoint& c = chain->intPoints[i];
        if ((modelSource.directions && own > modelSource.threshold) || modelImageView.directionSource != 0) {
          expected = modelSource.Direction(c.x, c.y);
        } else {
          expected = SobelAtLevelZero(modelImageView, c.x, c.y, s);
        }
      }
      // The measured code, target side.
      std::int32_t measured = -1;
      if (v > target.threshold || targetImageView.directionSource != 0) {
        measured = target.source->GetPixel8(ix, iy);
      } else {
        measured = SobelAtLevelZero(targetImageView, ix, iy, s);
      }
      // A code of -1 means that no direction could be had, so the point adds nothing.
      if (expected < 0 || measured < 0) continue;
      const double sigma = DirectionSimilarity(RotateDirectionCode(expected, rotation), measured);
      if (sigma == 0.0) continue;
      // The target magnitude is mapped into model values, so it is compared with the model's mean
      // and the model point's own magnitude. A point of weight 2 with its code 16 off and a factor
      // of 0.5 adds 2 * 0.75 * 0.5 = 0.75.
      const double phi = MagnitudeFactor(v, targetToModelGain, targetToModelOffset, modelMeanMagnitude, own);
      sampled += static_cast<double>(PointWeight(*chain, i)) * sigma * phi;
    }
  }

  if (sampleImage && sampledWeight != nullptr) sampled = *sampledWeight;
  // Kept so that the sampled share can be read after the call.
  lastSampledWeight = sampled;

  const double total = static_cast<double>(modelEdgeSet->totalWeight);
  if (total == 0.0) return;
  // With a total of 100, matched 60, sampled 15 and negative 5, the coverages are 0.75 and 0.05,
  // the model coverage is 0.70, and a penalty factor of 0.95 gives a score of 0.665.
  positiveCoverage = std::fmin(1.0, (matchedPositive + sampled) / total);
  negativeCoverage = std::fmin(1.0, matchedNegative / total);
  m_modelCoverage = std::fmax(0.0, positiveCoverage - negativeCoverage);
  m_score = std::fmax(0.0, FitErrorPenalty() * m_modelCoverage);
}

// Marks the sampled target points that matched runs already claim. Only positions phase, phase +
// step and so on are written, so a reader must look at no others. The step has to be at least 1.
void CCandidatePose::MaskClaimedTargetPoints(const CEdgeChain& chain, std::int64_t step, std::int64_t phase,
                                             std::int64_t firstRun, const std::int64_t* next) {
  const std::int64_t n = chain.GetPointCount();
  targetPointMask.SetSize(n, false, false);
  for (std::int64_t i = phase; i < n; i += step) targetPointMask[i] = 0;
  for (std::int64_t r = firstRun; r >= 0; r = next[r]) {
    const CPoseRunRecord& run = matchedRuns[r];
    // The list holds foreign runs when the table could not be used, so the identifier is compared
    // here.
    if (run.chainId != chain.chainIndex) continue;
    // Rounds down to the sampling grid, so the sample just before a run counts as claimed too.
    // With phase 2 and step 4, a run from 9 to 15 marks 6, 10 and 14. The clamp keeps the index
    // from falling below the phase.
    std::int64_t first = phase + step * ((run.first - phase) / step);
    if (first < phase) first = phase;
    for (std::int64_t i = first; i <= run.last && i < n; i += step) targetPointMask[i] = 1;
  }
}

namespace {

// The working runs of each chain, by chain identifier: the first run of a chain, valid where its
// stamp is the current call's, and each run's next on its chain, in run order. Runs whose
// identifiers lie outside the table (none in practice) make the call link every run in order for
// every chain instead (the mask still takes only the chain's own). One table a thread, grown to
// the largest identifier seen and kept.
struct CChainRunTable {
  struct CSlot {
    std::uint64_t stamp = 0;
    std::int64_t first = -1;
    std::int64_t last = -1;
  };
  static constexpr std::int64_t kLimit = std::int64_t{1} << 22;
  CGrowArray<CSlot> slots;
  CGrowArray<std::int64_t> next;
  CGrowArray<std::int64_t> all;  // every run, linked in order: the lists of the untabled call
  std::uint64_t stamp = 0;
  bool tabled = true;

  void Build(const CPoseRunArray& runs) {
    // A new stamp invalidates the slots of earlier calls without clearing the table. Slots start
    // at stamp 0 and the first call uses 1, so a fresh slot does not look current.
    ++stamp;
    const std::int64_t count = runs.GetSize();
    next.SetSize(count, false, false);
    all.SetSize(count, false, false);
    tabled = true;
    std::int64_t highest = -1;
    for (const CPoseRunRecord& run : runs) {
      // Identifiers index the table directly, so a negative one must not reach it, and the limit
      // bounds how large the table may grow.
      if (run.chainId < 0 || run.chainId >= kLimit) tabled = false;
      highest = std::max(highest, run.chainId);
    }
    if (!tabled) {
      for (std::int64_t r = 0; r < count; ++r) all[r] = r + 1 < count ? r + 1 : -1;
      return;
    }
    if (slots.GetSize() <= highest) {
      const std::int64_t old = slots.GetSize();
      slots.SetSize(std::max(highest + 1, 2 * old), true, false);
      for (std::int64_t k = old; k < slots.GetSize(); ++k) slots[k] = CSlot{};
    }
    // Appends each run to the list of its chain. Runs on chains 5, 7 and 5 give next = 2, -1, -1,
    // with run 0 first for chain 5 and run 1 first for chain 7.
    for (std::int64_t r = 0; r < count; ++r) {
      CSlot& slot = slots[runs[r].chainId];
      next[r] = -1;
      if (slot.stamp != stamp) {
        slot = CSlot{stamp, r, r};
      } else {
        next[slot.last] = r;
        slot.last = r;
      }
    }
  }
  // The first run whose identifier is the chain's (-1: none) and the links to follow from it; for
  // an untabled call every run, to be compared by identifier.
  std::int64_t First(std::int64_t chainId) const noexcept {
    if (!tabled) return all.GetSize() > 0 ? 0 : -1;
    // A slot with an older stamp belongs to an earlier call and must read as having no runs.
    if (chainId < 0 || chainId >= slots.GetSize() || slots[chainId].stamp != stamp) return -1;
    return slots[chainId].first;
  }
  const std::int64_t* Links() const noexcept { return tabled ? next.GetData() : all.GetData(); }
};

}  // namespace

void CCandidatePose::ComputeTargetScore() { ComputeTargetScore(false); }

// Scores how much of the target inside the window the model explains, by carrying unclaimed target
// points into the model image. It reads positiveCoverage, so ComputeScore must run first, and it
// needs the current contrast mapping and fit error as well. With sameKey the caller vouches that
// stored samples still hold for this pose, window and step; only the claims of the matched runs
// may have changed.
void CCandidatePose::ComputeTargetScore(bool sameKey) {
  m_targetCoverage = 0.0;
  m_targetScore = 0.0;
  if (modelEdgeSet == nullptr || targetEdgeSet == nullptr || model == nullptr || settings == nullptr) return;
  // The explained model points, measured in target points: coverage 0.8, scale 1.5 and 200 points
  // give 240.
  const std::int64_t points =
      RoundToInt64(positiveCoverage * m_scale * static_cast<double>(modelEdgeSet->pointCount));
  if (points <= 0) return;

  // The inverse pose, into model level pixels (world units for a calibrated model).
  const double* row0 = m_forward.Row(0);
  const double* row1 = m_forward.Row(1);
  const double det = row0[0] * row1[1] - row1[0] * row0[1];
  if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) return;  // a pose without an inverse explains nothing
  const double s = settings->GetWorkingScale();
  const double p = settings->GetCalibratedPixelScale();
  const double r = model->GetNominalScale() / model->GetReferenceScale();
  double inverse[6] = {row1[1] / det, -row0[1] / det, 0.0, -row1[0] / det, row0[0] / det, 0.0};
  // The translation must be taken from the unscaled inverse, before the loop below changes the
  // coefficients.
  inverse[2] = -(inverse[0] * row0[2] + inverse[1] * row1[2]);
  inverse[5] = -(inverse[3] * row0[2] + inverse[4] * row1[2]);
  const bool calibratedModel = model->IsCalibrated();
  const CModelFindValues& values = model->FindValues();
  for (int k = 0; k < 6; ++k) {
    const bool translation = k == 2 || k == 5;
    if (!calibratedModel) {
      // For an uncalibrated model the rescaling by r covers the translation too, as both are in
      // level pixels. For a calibrated one the linear terms convert lengths, and the translation
      // is a position that also needs the half-pixel shift and the offset removed.
      inverse[k] *= r;
    } else if (!translation) {
      inverse[k] *= r / (p * s);
    } else {
      const double offset = k == 2 ? values.calibrationOffsetX : values.calibrationOffsetY;
      inverse[k] = (ToLevelZero(inverse[k], s) - offset) * r / p;
    }
  }

  // The model box in level pixels, the target point step and the rotation into the model.
  const double k = calibratedModel ? 1.0 : model->GetPixelScale();
  const double originX = model->GetBoxOriginX();
  const double originY = model->GetBoxOriginY();
  const double sizeX = model->GetBoxWidth();
  const double sizeY = model->GetBoxHeight();
  const std::int64_t box[4] = {RoundToInt64(ToLevel(k * originX, s)), RoundToInt64(ToLevel(k * originY, s)),
                               RoundToInt64(ToLevel(k * (originX + sizeX), s)),
                               RoundToInt64(ToLevel(k * (originY + sizeY), s))};
  // The step grows with the pose, since a larger instance has more target points per model point:
  // step 2 at scale 1.5 becomes 3. A value too large to convert, or not a number, gives 1.
  const double stepValue = static_cast<double>(samplingStep > 0 ? samplingStep : 1) * m_scale;
  std::int64_t step = stepValue < kPositionBound ? RoundToInt64(stepValue) : 1;
  if (step < 1) step = 1;
  const std::int32_t rotation = RotationCode(m_angle);

  // Reused between calls on a thread to save allocation. The links taken from it hold until the
  // next Build.
  thread_local CChainRunTable runTable;
  runTable.Build(matchedRuns);
  const std::int64_t chainCount = targetEdgeSet->allChains.GetSize();
  // The box table is used only if it describes this very edge set; otherwise the limits stored in
  // each chain serve for the same test.
  const CChainBoxTable::CBox* boxes = targetChainBoxes != nullptr && targetChainBoxes->Describes(targetEdgeSet, chainCount)
                                          ? targetChainBoxes->Boxes()
                                          : nullptr;
  // Under the key of the last run-list sampling the cache of the model image's samples stands
  // (filled now, every window position counted, if it is not yet); a calibrated model's points
  // go through the model's conversion and are always sampled.
  const bool cached = sameKey && !calibratedModel;
  if (cached && targetSamples.valid != 0) {
    double unexplainedCached = 0.0;
    const CTargetSampleCache& cache = targetSamples;
    // firsts has one entry more than chains, so entry k + 1 closes the range of chain k.
    for (std::int64_t k = 0; k + 1 < cache.firsts.GetSize(); ++k) {
      const CEdgeChain* chain = targetEdgeSet->allChains[cache.chains[k]];
      // The claims are rebuilt with the phase recorded for the chain, since the stored points lie
      // on that grid.
      MaskClaimedTargetPoints(*chain, step, cache.phases[k], runTable.First(chain->chainIndex), runTable.Links());
      // Summed per chain and then added, as in the sampling path below, so the floating-point
      // rounding agrees between both.
      double chainAmount = 0.0;
      for (std::int64_t e = cache.firsts[k]; e < cache.firsts[k + 1]; ++e) {
        if (targetPointMask[cache.points[e]] == 0) chainAmount += cache.amounts[e];
      }
      unexplainedCached += chainAmount;
    }
    const double n = static_cast<double>(points);
    m_targetCoverage = std::fmin(1.0, n / (n + unexplainedCached * static_cast<double>(step)));
    m_targetScore = std::fmin(1.0, std::fmax(0.0, FitErrorPenalty() * m_targetCoverage));
    return;
  }
  // Without sameKey, or for a calibrated model, the cache is neither read nor changed.
  CTargetSampleCache* filling = cached ? &targetSamples : nullptr;
  if (filling != nullptr) {
    filling->chains.SetSize(0, true, false);
    filling->phases.SetSize(0, true, false);
    filling->firsts.SetSize(0, true, false);
    filling->points.SetSize(0, true, false);
    filling->amounts.SetSize(0, true, false);
  }

  std::int64_t phase = 0;
  double unexplained = 0.0;
  for (std::int64_t c = 0; c < chainCount; ++c) {
    const double w[4] = {static_cast<double>(targetWindow[0]), static_cast<double>(targetWindow[1]),
                         static_cast<double>(targetWindow[2]), static_cast<double>(targetWindow[3])};
    if (boxes != nullptr) {
      const CChainBoxTable::CBox& b = boxes[c];
      // A skipped chain leaves the phase as it is, so the sampling grid depends on which chains
      // meet the window.
      if (b.maxX < w[0] || b.minX > w[2] || b.maxY < w[1] || b.minY > w[3]) continue;
    }
    const CEdgeChain* chain = targetEdgeSet->allChains[c];
    if (boxes == nullptr && (chain->maxX < w[0] || chain->minX > w[2] || chain->maxY < w[1] || chain->minY > w[3])) {
      continue;
    }
    const std::int64_t n = chain->GetPointCount();
    MaskClaimedTargetPoints(*chain, step, phase, runTable.First(chain->chainIndex), runTable.Links());
    // Recorded before the points are tested, so a chain without any sample gets an empty range and
    // the three arrays stay in step.
    if (filling != nullptr) {
      filling->chains.Append(c);
      filling->phases.Append(phase);
      filling->firsts.Append(filling->points.GetSize());
    }
    workX.SetSize(n, false, false);
    workY.SetSize(n, false, false);
    workIndices.SetSize(n, false, false);
    std::int64_t m = 0;
    std::int64_t i = phase;
    for (; i < n; i += step) {
      // While the cache is being filled, claimed points are sampled too, because a later call may
      // have different runs and need their amounts.
      if (filling == nullptr && targetPointMask[i] != 0) continue;
      const CPoint2D& q = chain->points[i];
      if (q.x < w[0] || q.x > w[2] || q.y < w[1] || q.y > w[3]) continue;
      workX[m] = inverse[0] * q.x + inverse[1] * q.y + inverse[2];
      workY[m] = inverse[3] * q.x + inverse[4] * q.y + inverse[5];
      workIndices[m] = i;
      ++m;
    }
    phase = i - n;
    if (m == 0) continue;
    if (calibratedModel) {
      // If the conversion fails, the chain adds nothing to the unexplained amount; the phase has
      // already moved on.
      if (!model->ConvertPoints(kWorldToPixelOutside, m, workX.GetData(), workY.GetData(), workX.GetData(),
                                workY.GetData())) {
        continue;
      }
      for (std::int64_t j = 0; j < m; ++j) {
        workX[j] = ToLevel(workX[j], s);
        workY[j] = ToLevel(workY[j], s);
      }
    }
    if (filling == nullptr) {
      unexplained += SampleModelImage(*chain, m, rotation, box);
      continue;
    }
    // Every window position sampled into the cache; the sum takes the unclaimed ones, in order.
    const std::int64_t from = filling->points.GetSize();
    SampleModelImage(*chain, m, rotation, box, filling);
    double chainAmount = 0.0;
    for (std::int64_t e = from; e < filling->points.GetSize(); ++e) {
      if (targetPointMask[filling->points[e]] == 0) chainAmount += filling->amounts[e];
    }
    unexplained += chainAmount;
  }
  if (filling != nullptr) {
    // The closing entry ends the last chain's range; the cache is marked valid only once it is
    // complete.
    filling->firsts.Append(filling->points.GetSize());
    filling->valid = 1;
  }
  const double n = static_cast<double>(points);
  // Each sample stands for step target points. With 240 explained points, an unexplained sum of 20
  // and step 3, the coverage is 240 / 300 = 0.8.
  m_targetCoverage = std::fmin(1.0, n / (n + unexplained * static_cast<double>(step)));
  m_targetScore = std::fmin(1.0, std::fmax(0.0, FitErrorPenalty() * m_targetCoverage));
}

// Compares the positions in workX and workY with the model image and returns the sum of 1 -
// explained. Positions outside the model box or masked out are not counted at all, while a
// position with nothing to compare counts as a full 1. A cache receives one entry per counted
// position, in the order of the sum.
double CCandidatePose::SampleModelImage(const CEdgeChain& chain, std::int64_t count, std::int32_t rotation,
                                        const std::int64_t box[4], CTargetSampleCache* cache) {
  const double s = settings->GetWorkingScale();
  const double k = model->IsCalibrated() ? 1.0 : model->GetPixelScale();
  const double originX = k * model->GetBoxOriginX();
  const double originY = k * model->GetBoxOriginY();
  const double sizeX = model->GetBoxWidth();
  const double sizeY = model->GetBoxHeight();
  const CSourceReads modelSource(modelEdgeSet->chainSource.Get());
  const CSourceReads target(targetEdgeSet->chainSource.Get());
  const bool canCompare = modelSource.magnitudes && modelSource.directions && targetImageView.buffer != 0;
  const bool calibratedTarget = settings->GetCalibrationCarrier() != 0;
  double unexplained = 0.0;
  for (std::int64_t j = 0; j < count; ++j) {
    std::int64_t ix = 0, iy = 0, jx = 0, jy = 0;
    // ix and iy address the model at the working level; jx and jy are the same place at level 0
    // relative to the box origin, as the masks are indexed.
    if (!RoundPosition(workX[j], ix) || !RoundPosition(workY[j], iy) ||
        !RoundPosition(ToLevelZero(workX[j], s) - originX, jx) || !RoundPosition(ToLevelZero(workY[j], s) - originY, jy)) {
      continue;
    }
    if (jx < 0 || jy < 0 || static_cast<double>(jx) >= sizeX || static_cast<double>(jy) >= sizeY) continue;
    if (modelMaskView.HasSamples() && modelMaskView.ByteAt(jx, jy) == 0) continue;
    double explained = 0.0;
    // The comparison keeps clear of the box edge: for limits 10 and 50, ix must be 12 to 48.
    // Positions nearer the edge stay unexplained.
    if (box[0] + 1 < ix && ix < box[2] - 1 && box[1] + 1 < iy && iy < box[3] - 1 && canCompare) {
      const std::int64_t i = workIndices[j];
      std::uint16_t v = modelSource.Magnitude(ix, iy);
      // Unlike the mask above, a zero here does not drop the position; it only takes the model's
      // magnitude away, so the point counts as wholly unexplained.
      if (modelCombinedMaskView.HasSamples() && modelCombinedMaskView.ByteAt(jx, jy) == 0) v = 0;
      const std::uint16_t own = PointMagnitude(chain, i);
      if (v != 0 && own != 0) {
        std::int32_t measured = -1;
        if (!calibratedTarget) {
          measured = PointCode(chain, i);
        } else if (i < chain.intPoints.GetSize()) {
          const CChainIntPoint& c = chain.intPoints[i];
          if ((target.directions && own > target.threshold) || targetImageView.directionSource != 0) {
            measured = target.Direction(c.x, c.y);
          } else {
            measured = SobelDirectionCode(targetImageView, c.x, c.y);
          }
        }
        std::int32_t expected = -1;
        // The same choice as in ComputeScore: the source's direction where the magnitude is above
        // the threshold, otherwise Sobel on level 0.
        if ((v > modelSource.threshold && modelSource.directions) || modelImageView.directionSource != 0) {
          expected = modelSource.Direction(ix, iy);
        } else {
          expected = SobelAtLevelZero(modelImageView, ix, iy, s);
        }
        if (measured >= 0 && expected >= 0) {
          const double sigma = DirectionSimilarity(expected, RotateDirectionCode(measured, rotation));
          if (sigma != 0.0) {
            // Here the model magnitude is mapped into target values and judged against the target
            // mean. A similarity of 0.75 with factor 1 leaves 0.25 unexplained.
            explained = sigma * MagnitudeFactor(v, modelToTargetGain, modelToTargetOffset, targetMeanMagnitude, own);
          }
        }
      }
    }
    unexplained += 1.0 - explained;
    if (cache != nullptr) {
      cache->points.Append(workIndices[j]);
      cache->amounts.Append(1.0 - explained);
    }
  }
  return unexplained;
}
