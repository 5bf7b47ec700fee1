// The refinement voting of the third search mode: each candidate of the level above predicts
// where the model's centre lies at this level; only the model pieces whose distance from the
// centre matches the distance of a target piece's line from the predicted point vote, and the
// accumulator's peaks near the predicted position become the model's candidates at this level.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "find/angle_step_voting.h"
#include "find/candidate_source.h"
#include "matching/edge_segment.h"
#include "find/find_search.h"
#include "find/parallel_find_engine.h"
#include "find/vote_rounding.h"
#include "models/feature_stage.h"
#include "models/geo_model.h"
#include "models/preprocess_tables.h"
#include "numerics/occurrence_record.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kAngleCodesPerRadian = 40.74366543152521;  // 128 / pi
constexpr std::int64_t kBins = 64;
constexpr std::int64_t kBucketReach = 4;
constexpr std::int64_t kReservedLists = 720;
constexpr int kLengthRatioPercent = 2;

using vote_rounding::RoundAwayFromZero;
using vote_rounding::Saturate16;
using vote_rounding::TruncToInt;

}  // namespace

// Gives one of 64 rotation steps per turn. The angle is first cut to a code of 0 to 255, then
// rounded to the nearest multiple of four codes. A quarter turn is code 64 and gives (64 + 2) >> 2
// = 16. For -0.03 the code is 254, which rounds up to 64, and the last mask wraps that to step 0.
std::int64_t RefinementAngleIndex(double angle) noexcept {
  const double a = angle < 0.0 ? angle + 2.0 * kPi : angle;
  return (((TruncToInt(a * kAngleCodesPerRadian) & 255) + 2) >> 2) & 63;
}

// The negated angle, moved up by one turn where it would be negative; sine and cosine are those of
// -angle either way.
double RefinementTheta(double angle) noexcept { return angle > 0.0 ? 2.0 * kPi - angle : -angle; }

// Buckets are two units of distance wide and the sign of the distance is dropped: -25.7 lies in
// bucket 12, so the reach starts at 8. Near zero the start is held at 0.
std::int64_t RefinementFirstBucket(double distance) noexcept {
  return std::max<std::int64_t>(0, (TruncToInt(std::fabs(distance)) >> 1) - kBucketReach);
}

// The returns before the tables are looked up leave the state's candidate flag as it was. After
// that point the flag is set from the number of incoming candidates alone, whether or not the
// voting finds a peak.
void CParallelFindEngine::RefineModelAtLevel(std::int64_t level, std::int64_t model,
                                             const CGrowArray<CCandidateRecord*>& candidates) {
  if (m_models == nullptr || model < 0 || model >= m_models->GetCount()) return;
  CGeoModel* geoModel = m_models->PayloadAtIndex(model);
  // 1.
  if (geoModel == nullptr || geoModel->GetNumberOfOccurrences() == 0) return;
  // 2.
  CFindSearch* search = m_levels->GetSearch(level);
  CModelSearchState* state = search != nullptr ? search->GetState(model) : nullptr;
  CTargetEdgeSet* target = m_levels->Get(level);
  if (state == nullptr) return;
  const CImageView<std::int32_t> cells = state->Votes().AccumulatorCells();
  state->MoveAccumulatorViews(0, 0, cells.width, cells.height);
  const CFeatureStage* stage = m_tables->FindIndex(model, MapPreprocessStage(*m_tables, level));
  const std::int64_t n = candidates.GetSize();
  if (stage == nullptr || stage->distanceIndex == nullptr || target == nullptr || cells.data == nullptr) {
    state->SetHasCandidates(n > 0);
    return;
  }
  // 3.
  CGeoSearchSettings& settings = *m_settings;
  const std::int64_t last = settings.GetWorkingLastLevel();
  const bool sharing = m_levels->SharesRecords();
  const double g = geoModel->GetPreprocessScale();
  // One halving per level between the working level and the last one: working level 3 and last
  // level 1 give 0.25. The smaller of this and the preprocess scale becomes the accumulator scale
  // s.
  const double sL = std::ldexp(1.0, -static_cast<int>(settings.GetWorkingLevel() - last));
  const double s = std::min(g, sL);
  const double positionScale = sharing ? 1.0 : sL;
  // 5.
  const std::int64_t minimum = stage->minimumLength;
  // Without shared records the minimum is halved level - last + 1 times but stays at least 1: 40
  // at level 3 with last level 1 gives 40 >> 3 = 5. The shift count must not become negative, so
  // level may not lie below last - 1.
  const std::int64_t t = sharing ? minimum : std::max<std::int64_t>(1, minimum >> (level - last + 1));
  const std::int64_t w = TruncToInt(g * settings.GetSizeStatistics().matchingSpan * 2.0 + 1.0);
  const double ratio = geoModel->GetPercentSettings()[2 * kLengthRatioPercent + 1];
  // 6. The line coefficients of the level's pieces (the shared ones are the coarse stage's).
  const CEdgeSegmentList* pieces = target->featureList.Get();
  const CGrowArray<std::uint8_t>* codes = m_levels->GetDirectionCodes(level);
  const CGrowArray<std::uint8_t>* spreads = m_levels->GetAngularSpreads(level);
  std::int64_t pieceCount = pieces != nullptr ? pieces->GetCount() : 0;
  if (codes == nullptr || spreads == nullptr) pieceCount = 0;
  // The smallest of the three sizes bounds j, so the piece, its direction code and its spread can
  // be read without further checks.
  if (pieceCount > 0) pieceCount = std::min({pieceCount, codes->GetSize(), spreads->GetSize()});
  // Shared coefficients are kept as soon as there are enough of them; only the count is compared,
  // so they must belong to the same pieces in the same order.
  if (!sharing || m_lineA.GetSize() < pieceCount) {
    m_lineA.SetSize(pieceCount, true, false);
    m_lineB.SetSize(pieceCount, true, false);
    m_lineC.SetSize(pieceCount, true, false);
    for (std::int64_t j = 0; j < pieceCount; ++j) {
      const CEdgeSegment& piece = *(*pieces)[j];
      if (piece.firstEnd == nullptr || piece.secondEnd == nullptr || piece.length == 0.0) {
        m_lineA[j] = m_lineB[j] = m_lineC[j] = 0.0;
        continue;
      }
      // A and B form the unit normal of the piece's line, and C makes the first end give 0, so A *
      // x + B * y + C is a signed distance. For a piece from (0, 0) to (3, 4) with length 5 they
      // are 0.8, -0.6 and 0, and the point (5, 0) gets 4.
      m_lineA[j] = (piece.secondEnd->y - piece.firstEnd->y) / piece.length;
      m_lineB[j] = -(piece.secondEnd->x - piece.firstEnd->x) / piece.length;
      m_lineC[j] = -(m_lineA[j] * piece.firstEnd->x + m_lineB[j] * piece.firstEnd->y);
    }
  }
  const double cx = static_cast<double>(stage->centre[0]);
  const double cy = static_cast<double>(stage->centre[1]);
  const std::int64_t ox = state->GetOriginX();
  const std::int64_t oy = state->GetOriginY();
  CDistanceIndex& index = *stage->distanceIndex;
  m_refinementLists.Reserve(kReservedLists);
  // 7.
  for (std::int64_t c = 0; c < n; ++c) {
    const CCandidateRecord& candidate = *candidates[c];
    const double theta = RefinementTheta(candidate.m_angle);
    // The candidate's position: the translation of its pose at the last level.
    const double* pose = candidate.m_forward.Data();
    // Turns the stage's centre by the candidate's angle and adds the pose's translation; the
    // pose's scale takes no part. Since theta is the negated angle, the sine signs look reversed.
    // At a quarter turn, centre (10, 4) and translation (100, 50) with position scale 1 predict
    // (96, 60).
    const double X = std::cos(theta) * cx + std::sin(theta) * cy + positionScale * pose[2];
    const double Y = positionScale * pose[5] - std::sin(theta) * cx + std::cos(theta) * cy;
    const std::int64_t ai = RefinementAngleIndex(candidate.m_angle);
    // Every candidate votes into an empty accumulator; otherwise the votes of the one before would
    // shift its peaks.
    state->ClearAccumulator();
    for (std::int64_t j = 0; j < pieceCount; ++j) {
      const CEdgeSegment& piece = *(*pieces)[j];
      // Written as a negated comparison so that a length that is not a number is skipped too.
      if (!(piece.length >= static_cast<double>(t)) || piece.firstEnd == nullptr || piece.secondEnd == nullptr) {
        continue;
      }
      const double distance = Y * m_lineB[j] + X * m_lineA[j] + m_lineC[j];
      const std::int64_t u0 = TruncToInt(std::fabs(distance)) >> 1;
      // The spread is split evenly around the piece's own code: a spread of 5 gives half = 2 and
      // so five bins.
      const std::int64_t half = (*spreads)[j] >> 1;
      const std::int64_t code = (*codes)[j];
      m_refinementLists.SetSize(0, true, false);
      for (std::int64_t u = std::max<std::int64_t>(0, u0 - kBucketReach); u <= u0 + kBucketReach; ++u) {
        for (std::int64_t o = -half; o <= half; ++o) {
          std::int64_t bin = code + o;
          // Directions are cyclic, so code 62 with offset 3 reaches bin 1. One wrap is made; a bin
          // still outside the table is passed over.
          if (bin < 0) bin += kBins;
          if (bin >= kBins) bin -= kBins;
          if (bin < 0 || bin >= kBins) continue;
          CPagedArray<CRotationEntryList>& cell = *index.At(ai, bin);
          if (u < cell.GetSize()) m_refinementLists.Append(cell.At(u));
        }
      }
      const CPoint2D& p0 = *piece.firstEnd;
      const CPoint2D& p1 = *piece.secondEnd;
      const std::int16_t lenT = Saturate16(TruncToInt(piece.length));
      for (std::int64_t l = 0; l < m_refinementLists.GetSize(); ++l) {
        const CRotationEntryList* list = m_refinementLists[l];
        if (list == nullptr || list->IsEmpty()) continue;
        for (std::int64_t i = 0; i < list->GetSize(); ++i) {
          const CRotationTableEntry& e = *(*list)[i];
          const std::int64_t lenM = e.segment->scaledLength;
          if (!LengthsPair(lenM, lenT, t, ratio)) continue;
          // The ends are paired crosswise: the entry's second offset goes with the piece's first
          // end, its first offset with the second end. The two results bound the stretch of cells
          // that the pair votes for. Scaling follows the addition, so each coordinate is rounded
          // just once.
          const CCellPosition start{RoundAwayFromZero((p0.x + e.secondX) * s), RoundAwayFromZero((p0.y + e.secondY) * s)};
          const CCellPosition stop{RoundAwayFromZero((p1.x + e.firstX) * s), RoundAwayFromZero((p1.y + e.firstY) * s)};
          std::int16_t firstLength = lenT;
          std::int16_t secondLength = static_cast<std::int16_t>(lenM);
          if (sharing) {
            // With shared records both lengths are brought to accumulator scale by the same s as
            // the end points, so 40 at s = 0.25 counts as 10.
            firstLength = Saturate16(RoundAwayFromZero(static_cast<double>(lenM) * s));
            secondLength = Saturate16(RoundAwayFromZero(piece.length * s));
          }
          AccumulateSegmentVotes(start, stop, static_cast<std::int32_t>(ox), static_cast<std::int32_t>(oy), firstLength,
                                 secondLength, e.segment->weight, cells, w);
        }
      }
    }
    // The prediction uses the same scale and origin as the votes, which makes it comparable with
    // the peaks. The extraction has to come before the next candidate clears the cells.
    const CCellPosition predicted{TruncToInt(s * X + static_cast<double>(ox)), TruncToInt(s * Y + static_cast<double>(oy))};
    state->ExtractPeaksForLevel(static_cast<std::int16_t>(ai), &predicted);
  }
  // 8.
  state->SetHasCandidates(n > 0);
}
