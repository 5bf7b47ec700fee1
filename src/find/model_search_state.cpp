/*
 * Turns peaks of a vote accumulator into pose candidates and hands them out one at a time until
 * the thresholds or the limit end the search. The constructor sizes the accumulator from the
 * region and the stage's bounds; extraction then fills the peak list, and a selection walk refines
 * each peak, makes a candidate, drops those too similar to earlier ones and appends the rest to
 * the accepted list. The walks, the hand-out and the search box share that list and its counters.
 * Statuses set on candidates are counted again over the whole list and move the thresholds, which
 * in turn decide whether the next candidate is still worth taking.
 */
#include "find/model_search_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "settings/search_settings.h"
#include "find/level_arithmetic.h"
#include "models/feature_stage.h"
#include "models/geo_model.h"

namespace {

// Candidate arrays: the accepted candidates and the second array.
constexpr std::int64_t kAcceptedGrowStep = 256;
constexpr std::int64_t kSecondGrowStep = 1024;
// The similarity tolerance: a share of the stage's axis length, at least 4 pixels; the
// separation fractions of the model, -9999 (disabled) reading as the least.
constexpr double kAxisShare = 0.05;
constexpr double kLeastAxisTolerance = 4.0;
constexpr double kSeparationDisabled = -9999.0;
constexpr double kLeastSeparation = 0.05;
constexpr double kMostSeparation = 0.5;
// The third search measure is at least this.
constexpr double kLeastThirdMeasure = 6.0;
// The least view side.
constexpr std::int64_t kLeastViewSide = 4;
// The ratio floor of a candidate and the walk's stopping ratios.
constexpr double kLeastRatio = 0.05;
constexpr double kLeastFirstShare = 0.1;
constexpr double kLeastShareAboveLimit = 0.6;
constexpr double kLeastLevelShare = 0.5;
// Bounds of the thresholds.
constexpr double kLeastLowThreshold = 0.05;
constexpr double kMostLowThreshold = 0.85;
constexpr double kThresholdGap = 0.15;
constexpr std::int64_t kSettledRejections = 3;
constexpr std::int64_t kSettledRatios = 3;
// The search box is widened by this on every side.
constexpr std::int64_t kSearchBoxMargin = 5;
// Speed settings.
constexpr std::int64_t kSpeedLow = 1;
constexpr std::int64_t kSpeedMedium = 2;
constexpr std::int64_t kSpeedHigh = 3;
// The walk of a mode-2 selection counts at least 9 and at most 30 candidates before its statistics
// may stop it.
constexpr std::int64_t kLeastWalkCount = 9;
constexpr std::int64_t kMostWalkCount = 30;
// The polarity word of a candidate on an edge result that keeps no polarity.
constexpr std::int64_t kAnyPolarity = 3;

// Limits a separation fraction to 0.05 to 0.5, so 0.8 reads as 0.5 and 0.01 as 0.05.
double SeparationFraction(double f) noexcept {
  if (f == kSeparationDisabled) return kLeastSeparation;
  return std::clamp(f, kLeastSeparation, kMostSeparation);
}

}  // namespace

// ---- Construction --------------------------------------------------------------------------------

CModelSearchState::CModelSearchState(const double region[4], CGeoSearchSettings* settingsIn, CGeoModel* modelIn,
                                     CFeatureStage* data)
    : CCandidateSource(settingsIn, modelIn), m_data(data) {
  m_accepted.SetGrowStep(kAcceptedGrowStep);
  m_accepted.Reserve(kAcceptedGrowStep);
  m_second.SetGrowStep(kSecondGrowStep);
  m_second.Reserve(kSecondGrowStep);
  InitialiseSource();
  // AllocateBuffers reads the stage, the settings and the model without checks of its own, so it
  // runs only when all three are present. InitialiseSource tolerates missing ones.
  if (IsReady()) AllocateBuffers(region);
}

// Guard for the methods that dereference the stage, the settings and the model. A stage whose ok
// field is zero counts as absent.
bool CModelSearchState::IsReady() const noexcept {
  return m_data != nullptr && m_data->ok != 0 && settings != nullptr && model != nullptr;
}

void CModelSearchState::InitialiseSource() {
  certainCount = acceptedCount = occurrenceCount = rejectedCount = 0;
  if (settings == nullptr || model == nullptr || m_data == nullptr) {
    UpdateRatioFactors();
    return;
  }
  const std::int64_t last = settings->GetWorkingLastLevel();
  const std::int64_t first = settings->GetWorkingFirstLevel();
  // The similarity tolerance (squared): the larger of the axis share and the model's separation
  // in pixels of the last level.
  const double t1 = std::max(kAxisShare * m_data->axisLength, kLeastAxisTolerance);
  const double f1 = SeparationFraction(model->GetMinSeparationX());
  const double f2 = SeparationFraction(model->GetMinSeparationY());
  const double side = std::min(f1 * model->GetWidth(), f2 * model->GetHeight());
  // The side is in full-size pixels and gets squared, so its level scale is squared too: a side of
  // 64 at last level 2 gives 64 * 64 / 16 = 256, that is 16 pixels squared. An axis length of 200
  // gives 10 pixels, or 100 squared, and the tolerance becomes 256.
  const double t2 = side * side * PowerOfTwo(-2 * last);
  similaritySet.SetTolerance(std::max(t1 * t1, t2));
  similaritySet.SetReferenceSegment(m_data->axis[0], m_data->axis[1], m_data->axis[2], m_data->axis[3]);
  searchMeasures[0] = m_data->tolerance;
  searchMeasures[1] = m_data->tolerance;
  // With first level 5 and last level 2 this is 8; with 4 and 2 the power is 4 and the floor of 6
  // applies.
  searchMeasures[2] = std::max(PowerOfTwo(first - last), kLeastThirdMeasure);
  // The order matters: UpdateThresholds multiplies by the low and high factors, and UpdateQuota
  // divides by the distance between the two thresholds it leaves.
  UpdateRatioFactors();
  CModelSearchState::UpdateThresholds();
  CModelSearchState::UpdateQuota();
}

// Sizes the accumulator so that votes displaced from the region by the stage's entry bounds still
// have a cell, and sets the origin that is added to a position to get its cell. Every later
// conversion from peak to pose subtracts this origin again.
void CModelSearchState::AllocateBuffers(const double region[4]) {
  const double x0 = region[0];
  const double y0 = region[1];
  const double x1 = region[2];
  const double y1 = region[3];
  // Lower edges are cut and upper edges rounded up, so a fractional region keeps its outer pixels:
  // 10.4 to 20.2 becomes 10 to 21.
  m_region[0] = TruncToCell(x0);
  m_region[1] = TruncToCell(y0);
  m_region[2] = TruncToCell(std::ceil(x1));
  m_region[3] = TruncToCell(std::ceil(y1));
  const std::int64_t* bounds = m_data->entryBounds;
  const std::int64_t mode = settings->GetSearchMode();
  std::int64_t width = 0;
  std::int64_t height = 0;
  if (mode == kSearchModeControlledAngle) {
    // The margin r is the larger distance of the two bounds corners from the origin, cut to a
    // whole number. It is added on both sides because the entries can be turned. Bounds of -3, -4,
    // 6, 8 give 5 and 10, so r is 10 and a region from 0 to 99 gets 99 + 20 + 1 = 120 cells.
    const double a = static_cast<double>(bounds[0]) * static_cast<double>(bounds[0]) +
                     static_cast<double>(bounds[1]) * static_cast<double>(bounds[1]);
    const double b = static_cast<double>(bounds[2]) * static_cast<double>(bounds[2]) +
                     static_cast<double>(bounds[3]) * static_cast<double>(bounds[3]);
    const double r = static_cast<double>(TruncToCell(std::sqrt(std::max(a, b))));
    width = TruncToCell(std::fabs(x1 - x0) + 2.0 * r + 1.0);
    height = TruncToCell(std::fabs(y1 - y0) + 2.0 * r + 1.0);
    // The origin puts the centre of the region in the middle of the accumulator. For a region from
    // 0 to 99 and a width of 120, cx is 50 and the middle cell is 60, so the origin is 10, which
    // equals the margin r.
    const std::int64_t cx = TruncToCell(std::ceil(static_cast<double>(m_region[0] + m_region[2]) / 2.0));
    const std::int64_t cy = TruncToCell(std::ceil(static_cast<double>(m_region[1] + m_region[3]) / 2.0));
    m_originX = TruncToCell(static_cast<double>(width + 1) / 2.0) - cx;
    m_originY = TruncToCell(static_cast<double>(height + 1) / 2.0) - cy;
    if (settings->GetScaledAccumulators()) {
      const double f = std::min(model->GetPreprocessScale(),
                                PowerOfTwo(-(settings->GetWorkingLevel() - m_data->collectionLevel)));
      // Size and origin shrink by the same factor, otherwise the region would no longer sit in the
      // middle of the accumulator.
      width = RoundToCell(static_cast<double>(width) * f);
      height = RoundToCell(static_cast<double>(height) * f);
      m_originX = RoundToCell(static_cast<double>(m_originX) * f);
      m_originY = RoundToCell(static_cast<double>(m_originY) * f);
    }
  } else {
    // Without rotation the margin need not be symmetric: the smallest reachable position lands on
    // cell 0. For a region from 10 to 20 and bounds from -3 to 4 the origin is -7 and the width 10
    // + 1 + 7 = 18, so positions 7 to 24 fill cells 0 to 17.
    m_originX = -(bounds[0] + m_region[0]);
    m_originY = -(bounds[1] + m_region[1]);
    width = TruncToCell((x1 - x0) + 1.0 + static_cast<double>(bounds[2] - bounds[0]));
    height = TruncToCell((y1 - y0) + 1.0 + static_cast<double>(bounds[3] - bounds[1]));
  }
  // An inverted region would ask the host for an empty buffer, which it refuses: one cell instead.
  width = std::max<std::int64_t>(width, 1);
  height = std::max<std::int64_t>(height, 1);
  if (mode == kSearchModeControlledAngle) {
    const std::int64_t e = settings->GetWorkingFirstLevel() - m_data->pyramidLevel + 2;
    // The range test keeps the shift defined. An exponent outside 0 to 61 gives a power of 0 and
    // so the least side of 4, while an exponent of 4 gives 16 / 2 + 2 = 10.
    const std::int64_t power = e >= 0 && e < 62 ? (std::int64_t{1} << e) : 0;
    std::int64_t side = std::max(kLeastViewSide, power / 2 + 2);
    if ((side & 1) != 0) side += 1;
    m_votes.Allocate(3, width, height, side);
  } else {
    m_votes.Allocate(2, width, height, 0);
  }
  // This box, the region brought from the working level to the last level, holds until
  // ComputeSearchBox replaces it with one drawn from the candidates.
  const double s = PowerOfTwo(settings->GetWorkingLevel() - settings->GetWorkingLastLevel());
  for (int k = 0; k < 4; ++k) m_searchBox[k] = TruncToCell(ScaleToLevel(static_cast<double>(m_region[k]), s));
}

// ---- Reads of the stage ----------------------------------------------------------------------------

std::int64_t CModelSearchState::VoteNormaliser() const noexcept { return m_data != nullptr ? m_data->featureCount : 0; }
// In the third mode the stage's field holds the peer index (-1), not a count bias: read as one, it
// would push every view below 65536 through the rescaling and clear its votes.
std::int64_t CModelSearchState::CountBias() const noexcept {
  if (m_data == nullptr || (settings != nullptr && settings->GetSearchMode() == kSearchModeControlledAngle)) return 0;
  return m_data->negativeWeightTotal;
}
bool CModelSearchState::NormaliserByte() const noexcept { return m_data != nullptr && m_data->featuresPresent != 0; }

std::int64_t CModelSearchState::CandidatePolarity() const {
  if (settings != nullptr && !settings->GetEdgeResultFlag()) return kAnyPolarity;
  return model != nullptr ? model->GetPolarityMode() : 0;
}

// ---- Voting ----------------------------------------------------------------------------------------

void CModelSearchState::PrepareVoteImage() { m_votes.PrepareVoteImage(CountBias()); }

// ---- Peaks -----------------------------------------------------------------------------------------

std::int64_t CModelSearchState::ExtractPeaks() {
  if (IsReady()) {
    m_votes.ExtractPeaks(CountBias() != 0, m_rawPeaks, m_peaks);
    SelectCandidates();
  }
  return ComputeSearchBox();
}

// A given position uses a threshold of 0, so the votes there are not held against the level
// threshold. When the object is not ready, the answer of the previous selection is returned
// unchanged.
bool CModelSearchState::ExtractPeaksForLevel(std::int16_t angleIndex, const CCellPosition* position) {
  if (!IsReady()) return m_moreCandidates;
  const std::int64_t threshold = position == nullptr ? LevelThreshold() : 0;
  m_votes.ExtractLevelPeaks(position, CountBias(), threshold, m_rawPeaks, m_peaks);
  return SelectCandidatesForLevel(angleIndex, position != nullptr);
}

std::int64_t CModelSearchState::LevelThreshold() const {
  const double* percents = model->GetPercentSettings();
  return LevelPeakThreshold(VoteNormaliser(), m_votes.GetCountShift(), CountBias(), model->GetAcceptance(),
                            percents[7]);
}

// Variant for peaks the caller has already gathered, with the caller's cells and offset in place
// of those held by the accumulator. The peak list is emptied first, so an empty window selects
// nothing instead of reusing old peaks.
bool CModelSearchState::SelectPreparedPeaks(std::int16_t angleIndex, const CImageView<const std::uint16_t>& cells,
                                            const CCellPosition& offset, CPeakList& raw) {
  if (!IsReady()) return m_moreCandidates;
  m_peaks.SetSize(0);
  if (!m_votes.IsWindowEmpty()) CollectPeaks(raw, LevelThreshold(), m_peaks);
  return SelectLevelPeaks(angleIndex, false, cells, offset);
}

// Starts from the whole-cell peak and lets the refinement move x and y in place. The cells must be
// the view the peak was found in, as the peak coordinates index into it.
void CModelSearchState::RefinedPeak(const CImageView<const std::uint16_t>& cells, std::int64_t i, double& x,
                                    double& y) const {
  const CPeakEntry& peak = m_peaks[i];
  x = static_cast<double>(peak.x);
  y = static_cast<double>(peak.y);
  if (settings != nullptr && settings->GetSearchMode() == kSearchModeControlledAngle) {
    RefinePeak16u(cells, x, y);
  } else {
    // The second mode's accumulator holds signed counts.
    const CImageView<const std::int16_t> signedCells(reinterpret_cast<const std::int16_t*>(cells.data), cells.width,
                                                    cells.height, cells.pitch);
    // Both views cover the same memory, only the reading differs: the bits 0xFFFE mean -2 here and
    // would be 65534 as an unsigned count.
    RefinePeak16s(signedCells, x, y);
  }
}

// Subtracts the origin to get from accumulator cells back to positions. The object must be ready.
// The caller has to append the new candidate or delete it.
CPeakCandidate* CModelSearchState::MakeModeTwoCandidate(double x, double y, double angle) const {
  auto* candidate = new CPeakCandidate();
  candidate->SetPoseFromPeak(*m_data, settings->GetWorkingFirstLevel(), settings->GetWorkingLastLevel(),
                             x - static_cast<double>(m_originX), y - static_cast<double>(m_originY), angle,
                             model->GetNominalScale());
  candidate->m_polarity = CandidatePolarity();
  return candidate;
}

void CModelSearchState::CWalkStats::Add(double r) noexcept {
  n += 1;
  sum += r;
  sumSquares += r * r;
  mean = sum / static_cast<double>(n);
  if (n > 1) {
    const double dn = static_cast<double>(n);
    // Sample deviation from the running sums, so no ratios need to be stored. Ratios 0.9 and 0.7
    // give sums 1.6 and 1.3, then (2 * 1.3 - 2.56) / 2 = 0.02 and a deviation of about 0.14. The
    // absolute value keeps rounding below zero from turning the root into NaN.
    sd = std::sqrt(std::fabs((dn * sumSquares - sum * sum) / ((dn - 1.0) * dn)));
  } else {
    sd = 0.0;
  }
}

void CModelSearchState::AppendCandidate(CPeakCandidate* candidate) { m_accepted.Append(candidate); }

// ---- Selection ---------------------------------------------------------------------------------------

void CModelSearchState::SelectCandidates() {
  const std::int64_t n = VoteNormaliser();
  if (n == 0 || !IsReady()) return;
  const double normaliser = static_cast<double>(n);
  const std::int64_t count = m_peaks.GetSize();
  // The cursor names the last peak looked at, so the walk begins one past it and
  // ContinueCandidates can later go on from where this one ended.
  if (limit != 0 && m_peakCursor + 1 < count) {
    const double angle = PeakCandidateAngle(model->GetReferenceAngle(), model->GetSearchAngle());
    // A limit of 5 gives 9 and a limit of 100 gives 30.
    const std::int64_t walkCount = std::clamp(limit, kLeastWalkCount, kMostWalkCount);
    m_peakCursor += 1;
    double x = 0.0;
    double y = 0.0;
    RefinedPeak(m_peakCursor, x, y);
    const double r0 = std::min(static_cast<double>(m_peaks[m_peakCursor].votes) / normaliser, 1.0);
    CWalkStats stats;
    for (;;) {
      CPeakCandidate* candidate = MakeModeTwoCandidate(x, y, angle);
      const double r = std::min(static_cast<double>(m_peaks[m_peakCursor].votes) / normaliser, 1.0);
      // The test for similar candidates comes before the candidate's own segment is added, or it
      // would match itself. Peaks with the same ratio as the first skip the test and are kept even
      // when they lie close together.
      if (r != r0 && similaritySet.HasMatchingSegment(*candidate, candidate->m_polarity)) {
        delete candidate;
      } else {
        similaritySet.AddTransformedSegment(*candidate, candidate->m_polarity, candidate);
        candidate->voteRatio = r;
        const double q = r / r0;
        // The last condition only counts once more than limit candidates are accepted. With r0 =
        // 0.8 and limit 5, a ratio of 0.45 has a share of 0.56: it ends the walk when 6 are
        // accepted but not when 5 are.
        const bool weak = r < kLeastRatio || q < kLeastFirstShare ||
                          (m_accepted.GetSize() > limit && q < kLeastShareAboveLimit);
        // A weak peak is still kept while the list is empty, so the walk yields at least one
        // candidate.
        if (weak && m_accepted.GetSize() >= 1) {
          delete candidate;
          break;
        }
        // Ends the walk at a ratio far below those accepted so far: a mean of 0.8 and a deviation
        // of 0.05 put the border at 0.65.
        if (stats.n >= walkCount && stats.mean - 3.0 * stats.sd > r) {
          delete candidate;
          break;
        }
        AppendCandidate(candidate);
        stats.Add(r);
      }
      if (m_peakCursor + 1 >= count) break;
      m_peakCursor += 1;
      RefinedPeak(m_peakCursor, x, y);
    }
  }
  segmentCount = m_accepted.GetSize();
  m_moreCandidates = segmentCount > 0;
}

bool CModelSearchState::SelectCandidatesForLevel(std::int16_t angleIndex, bool positionGiven) {
  return SelectLevelPeaks(angleIndex, positionGiven, m_votes.ScannedCells(), m_votes.ViewOffset());
}

// Walks the peaks of one angle bin from the start of the list and adds to candidates accepted for
// earlier bins. Peak coordinates are relative to the given cells, and the offset leads from there
// to the whole accumulator.
bool CModelSearchState::SelectLevelPeaks(std::int16_t angleIndex, bool positionGiven,
                                         const CImageView<const std::uint16_t>& cells, const CCellPosition& offset) {
  m_peakCursor = 0;
  const std::int64_t count = m_peaks.GetSize();
  if (IsReady() && count > 0) {
    const double angle = AngleOfBin(angleIndex);
    double x = 0.0;
    double y = 0.0;
    RefinedPeak(cells, 0, x, y);
    const double firstVotes = static_cast<double>(m_peaks[0].votes);
    // The divisor sets the meaning of the ratios. At a given position it is the peak's own count,
    // so r0 is 1 for a positive count. With features present it is the feature count, so 120 votes
    // of 200 give 0.6. Otherwise it stays 1 and any count from 1 up reads as 1.
    double d = 1.0;
    if (positionGiven) {
      d = firstVotes == 0.0 ? 1.0 : firstVotes;
    } else if (NormaliserByte()) {
      d = static_cast<double>(VoteNormaliser());
    }
    const double r0 = std::min(firstVotes / d, 1.0);
    double previous = r0;
    std::int64_t walkCount = 0;
    // Number of accepted candidates before the stricter stopping rules apply. At low speed it is
    // at least the number of peaks, so those rules cannot take effect and only the ratio floors
    // end the walk early. At medium speed a limit of 50 gives 50, and a limit of 5 gives 40.
    switch (settings->GetSpeed()) {
      case kSpeedLow: walkCount = std::max<std::int64_t>(80, count); break;
      case kSpeedMedium: walkCount = std::max<std::int64_t>(40, limit); break;
      case kSpeedHigh: walkCount = std::max<std::int64_t>(20, limit); break;
      default: walkCount = std::max<std::int64_t>(10, limit); break;
    }
    // In these two cases the ratios do not rank peaks against the model, so the walk ends after
    // the first accepted candidate.
    const bool single = positionGiven || !NormaliserByte();
    const std::int64_t working = settings->GetWorkingLevel();
    const std::int64_t last = settings->GetWorkingLastLevel();
    const double f = std::min(model->GetPreprocessScale(), PowerOfTwo(-(working - last)));
    const bool scaled = settings->GetSearchMode() != kSearchModeControlled && settings->GetScaledAccumulators();
    CWalkStats stats;
    for (;;) {
      const double votes = static_cast<double>(m_peaks[m_peakCursor].votes);
      auto* candidate = new CPeakCandidate();
      candidate->peakX = static_cast<double>(offset.x) + x;
      candidate->peakY = static_cast<double>(offset.y) + y;
      double px = x - static_cast<double>(m_originX) + static_cast<double>(offset.x);
      double py = y - static_cast<double>(m_originY) + static_cast<double>(offset.y);
      std::int64_t levelA = working;
      std::int64_t levelB = last;
      // Dividing by f undoes the reduction of the accumulator: with f = 0.5 a distance of 30 cells
      // becomes 60. Both levels are then passed as 0 because the position is already brought back
      // to full scale.
      if (scaled) {
        px /= f;
        py /= f;
        levelA = 0;
        levelB = 0;
      }
      candidate->SetPoseFromPeak(*m_data, levelA, levelB, px, py, angle, model->GetNominalScale());
      candidate->m_polarity = CandidatePolarity();
      const double r = std::min(votes / d, 1.0);
      bool stop = false;
      // Compared with the last accepted ratio, not with the first as in SelectCandidates: a peak
      // that ties with its accepted predecessor skips the similarity test.
      if (r != previous && similaritySet.HasMatchingSegment(*candidate, candidate->m_polarity)) {
        delete candidate;
      } else {
        similaritySet.AddTransformedSegment(*candidate, candidate->m_polarity, candidate);
        // The raw votes, as the mode's thresholds are compared with them.
        candidate->voteRatio = votes;
        const double q = r / r0;
        // Past the walk count, both a low share of the first ratio and a sudden drop end the walk.
        // With r0 = 0.8 and previous = 0.7, a ratio of 0.41 keeps a share of 0.51 but falls to
        // 0.59 of its predecessor, so it stops.
        if (r < kLeastRatio || q < kLeastFirstShare ||
            (stats.n > walkCount && (q < kLeastLevelShare || r / previous < kLeastShareAboveLimit))) {
          delete candidate;
          stop = true;
        } else if (stats.n >= walkCount && stats.mean - stats.sd > r) {
          delete candidate;
          stop = true;
        } else {
          AppendCandidate(candidate);
          stats.Add(r);
          previous = r;
          stop = single;
        }
      }
      if (stop || m_peakCursor + 1 >= count) break;
      m_peakCursor += 1;
      RefinedPeak(cells, m_peakCursor, x, y);
    }
  }
  segmentCount = m_accepted.GetSize();
  m_moreCandidates = segmentCount > 0;
  return m_moreCandidates;
}

// Takes up the mode-2 walk after the last peak looked at, now bounded by the low threshold instead
// of the shares and statistics. It reports more candidates only if this call appended some.
void CModelSearchState::ContinueCandidates() {
  const std::int64_t n = VoteNormaliser();
  if (n == 0 || !IsReady()) return;
  const double normaliser = static_cast<double>(n);
  const std::int64_t count = m_peaks.GetSize();
  const std::int64_t before = m_accepted.GetSize();
  if (limit != 0 && m_peakCursor + 1 < count) {
    const double angle = PeakCandidateAngle(model->GetReferenceAngle(), model->GetSearchAngle());
    m_peakCursor += 1;
    // Goes on from the ratio of the last accepted candidate, so a tie across the two walks is
    // treated like a tie within one.
    double reference = before > 0 ? m_accepted[before - 1]->voteRatio
                                  : std::min(static_cast<double>(m_peaks[m_peakCursor].votes) / normaliser, 1.0);
    const bool lowSpeed = settings->GetSpeed() == kSpeedLow;
    for (;;) {
      double x = 0.0;
      double y = 0.0;
      RefinedPeak(m_peakCursor, x, y);
      CPeakCandidate* candidate = MakeModeTwoCandidate(x, y, angle);
      const double r = std::min(static_cast<double>(m_peaks[m_peakCursor].votes) / normaliser, 1.0);
      if (r != reference && similaritySet.HasMatchingSegment(*candidate, candidate->m_polarity)) {
        delete candidate;
      } else {
        similaritySet.AddTransformedSegment(*candidate, candidate->m_polarity, candidate);
        candidate->voteRatio = r;
        // At low speed a ratio must be at or below both 0.05 and the low threshold to end the
        // walk. With a low threshold of 0.3, a ratio of 0.2 stops the other speeds but not this
        // one.
        if ((!lowSpeed || r <= kLeastRatio) && r <= lowThreshold) {
          delete candidate;
          break;
        }
        AppendCandidate(candidate);
        reference = r;
      }
      if (m_peakCursor + 1 >= count) break;
      m_peakCursor += 1;
    }
  }
  segmentCount = m_accepted.GetSize();
  m_moreCandidates = segmentCount > before;
}

// ---- The candidate-source slots ----------------------------------------------------------------------

void CModelSearchState::SetDrainMode(bool flag) {
  if (!flag || settings == nullptr || settings->GetSearchMode() == kSearchModeControlledAngle) return;
  drainMode = flag;
  ContinueCandidates();
}

// Finds the first pending candidate in list order without changing its status, so the caller must
// set one through SetStatus or the next call finds the same candidate. On false the two outputs
// are left untouched; on true both point to the same object.
bool CModelSearchState::TakeNext(CCandidateRecord** candidate, CCandidateRecord** record) {
  CPeakCandidate* next = nullptr;
  if (acceptedCount < limit) {
    for (CPeakCandidate* c : m_accepted) {
      if (c->status == kCandidatePending) {
        next = c;
        break;
      }
    }
  }
  if (next == nullptr) {
    m_moreCandidates = false;
    return false;
  }
  UpdateQuota();
  // Once three ratios have been counted, a candidate below the low threshold ends the hand-out. At
  // low speed it is still given out if its ratio is above 0.05.
  if (ratioStats.count >= kSettledRatios && lowThreshold > next->voteRatio &&
      !(settings != nullptr && settings->GetSpeed() == kSpeedLow && next->voteRatio > kLeastRatio)) {
    m_moreCandidates = false;
    return false;
  }
  *candidate = next;
  *record = next;
  // Counts hand-outs; it is not the index of the candidate just given.
  m_takenCursor += 1;
  m_moreCandidates = m_takenCursor < m_accepted.GetSize();
  return true;
}

// Share of the accepted list that matches where its last ratio lies between the thresholds.
// Thresholds of 0.25 and 0.75, a value of 0.5 and 10 candidates give 0.5 / 2 of the span, that is
// 0.25 / 0.5 * 10 = 5. A value at or above the high threshold, or an empty list, gives 0. The
// divisor is not zero because UpdateThresholds keeps the two apart.
void CModelSearchState::UpdateQuota() {
  const std::int64_t n = m_accepted.GetSize();
  const double factor = model != nullptr ? model->GetSetting204() : 0.0;
  const double v = n > 0 ? (1.0 + factor) * m_accepted[n - 1]->voteRatio : 0.0;
  const double c = std::max(lowThreshold, std::min(highThreshold, v));
  quota = TruncToCell(std::ceil((highThreshold - c) / (highThreshold - lowThreshold) * static_cast<double>(n)));
}

void CModelSearchState::UpdateThresholds() {
  const double acceptance = model != nullptr ? model->GetAcceptance() : 0.0;
  const double certainty = model != nullptr ? model->GetCertainty() : 0.0;
  // While occurrences are still wanted, the low threshold stays at its floor until three
  // rejections make their mean ratio meaningful. Then the smaller value counts: an acceptance term
  // of 0.4 and a rejected mean of 0.3 give 0.3.
  if (occurrenceCount < limit || limit < 1) {
    if (rejectedCount >= kSettledRejections) {
      lowThreshold = std::min(acceptance * lowFactor, rejectedMeanRatio);
    } else {
      lowThreshold = kLeastLowThreshold;
    }
  } else {
    UpdateDrainThresholds();
    lowThreshold = drainHigh;
  }
  lowThreshold = std::max(std::min(lowThreshold, kMostLowThreshold), kLeastLowThreshold);
  highThreshold = std::min(certainty, minAcceptedScore) * highFactor;
  highThreshold = std::min(highThreshold, 1.0);
  // The gap is applied after the cap at 1 and still cannot exceed it, since the low threshold is
  // at most 0.85 and 0.85 + 0.15 = 1.
  highThreshold = std::max(highThreshold, lowThreshold + kThresholdGap);
}

// Counts everything afresh from the list, so a status that is set twice or changed back cannot
// skew the totals. With a limit below 1 not even the status is stored.
void CModelSearchState::SetStatus(CCandidateRecord* record, std::uint32_t status) {
  if (limit < 1 || record == nullptr) return;
  record->status = status;
  certainCount = acceptedCount = occurrenceCount = rejectedCount = 0;
  minAcceptedScore = kNoCountedValue;
  minOccurrenceRatio = kNoCountedValue;
  double rejectedSum = 0.0;
  for (const CPeakCandidate* c : m_accepted) {
    bool occurrence = false;
    switch (c->status) {
      case kCandidateCertain:
        // A certain candidate is also an accepted one, and both are occurrences, as is a waiting
        // one. One each of certain, accepted, waiting and rejected gives counts of 1, 2, 3 and 1.
        certainCount += 1;
        [[fallthrough]];
      case kCandidateAccepted:
        acceptedCount += 1;
        minAcceptedScore = std::min(minAcceptedScore, c->score);
        occurrence = true;
        break;
      case kCandidateWaiting:
        occurrence = true;
        break;
      case kCandidateRejected:
        rejectedCount += 1;
        rejectedSum += c->voteRatio;
        break;
      default:
        break;
    }
    if (occurrence) {
      occurrenceCount += 1;
      // Only the first limit occurrences in list order shape this minimum; later ones are counted
      // but do not lower it.
      if (occurrenceCount <= limit) minOccurrenceRatio = std::min(minOccurrenceRatio, c->voteRatio);
    }
  }
  rejectedMeanRatio = rejectedCount > 0 ? rejectedSum / static_cast<double>(rejectedCount) : 0.0;
  UpdateThresholds();
}

// ---- Search box --------------------------------------------------------------------------------------

std::int64_t CModelSearchState::ComputeSearchBox() {
  if (m_accepted.GetSize() == 0 || model == nullptr || settings == nullptr) {
    for (std::int64_t& v : m_searchBox) v = 0;
    return 0;
  }
  double box[4];
  model->GetBoxCorners(box);
  if (model->IsCalibrated()) {
    const double p = settings->GetCalibratedPixelScale();
    const CModelFindValues& values = model->FindValues();
    const double xs[2] = {p * box[0] + values.calibrationOffsetX, p * box[2] + values.calibrationOffsetX};
    const double ys[2] = {p * box[1] + values.calibrationOffsetY, p * box[3] + values.calibrationOffsetY};
    // A negative scale would swap the corners, so they are put back in order before the mapping.
    box[0] = std::min(xs[0], xs[1]);
    box[2] = std::max(xs[0], xs[1]);
    box[1] = std::min(ys[0], ys[1]);
    box[3] = std::max(ys[0], ys[1]);
  }
  const double k = PowerOfTwo(-settings->GetWorkingLastLevel());
  for (double& v : box) v *= k;
  // The extremes give way to the first candidate's box. The early return for an empty list matters
  // here, because adding the margin to untouched extremes would overflow.
  std::int64_t bounds[4] = {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(),
                            std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()};
  for (const CPeakCandidate* c : m_accepted) {
    double mapped[4];
    MapBoxThroughPose(*c, box, mapped);
    bounds[0] = std::min(bounds[0], TruncToCell(mapped[0]));
    bounds[1] = std::min(bounds[1], TruncToCell(mapped[1]));
    bounds[2] = std::max(bounds[2], TruncToCell(std::ceil(mapped[2])));
    bounds[3] = std::max(bounds[3], TruncToCell(std::ceil(mapped[3])));
  }
  m_searchBox[0] = bounds[0] - kSearchBoxMargin;
  m_searchBox[1] = bounds[1] - kSearchBoxMargin;
  m_searchBox[2] = bounds[2] + kSearchBoxMargin;
  m_searchBox[3] = bounds[3] + kSearchBoxMargin;
  return m_searchBox[3];
}

// The stored corners are inclusive, hence the added 1: edges 5 and 24 give a width of 20, and the
// all-zero box reads as one pixel.
void CModelSearchState::GetSearchBox(std::int64_t* x, std::int64_t* y, std::int64_t* width,
                                     std::int64_t* height) const noexcept {
  *x = m_searchBox[0];
  *y = m_searchBox[1];
  *width = m_searchBox[2] - m_searchBox[0] + 1;
  *height = m_searchBox[3] - m_searchBox[1] + 1;
}
