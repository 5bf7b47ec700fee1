#include "find/angle_step_voting.h"

#include <algorithm>
#include <cmath>

#include "api/search_settings.h"
#include "edges/model_edge_sets.h"
#include "find/edge_segment.h"
#include "find/find_search.h"
#include "find/parallel_find_engine.h"
#include "models/feature_stage.h"
#include "models/geo_model.h"
#include "models/preprocess_tables.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kStepsPerDegree = 0.17777777777777778;  // 64 / 360
constexpr std::int64_t kStepsPerTurn = 64;
constexpr int kLengthRatioPercent = 2;  // the model's derived value of setting 134

std::int64_t RoundAwayFromZero(double v) noexcept {
  const double r = v >= 0.0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
  if (!(r > -9.0e15 && r < 9.0e15)) return 0;
  return static_cast<std::int64_t>(r);
}

std::int64_t TruncToInt(double v) noexcept {
  if (!(v > -9.0e15 && v < 9.0e15)) return 0;
  return static_cast<std::int64_t>(v);
}

std::int16_t Saturate16(std::int64_t v) noexcept {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

}  // namespace

CAngleSteps ComputeAngleSteps(double d, double deltaNegative, double deltaPositive, bool selfTest) noexcept {
  if (d > kPi) d -= 2.0 * kPi;
  if (d < -kPi) d += 2.0 * kPi;
  CAngleSteps steps{};
  steps.negative = TruncToInt(deltaNegative * kDegreesPerRadian * kStepsPerDegree);
  steps.positive = TruncToInt(deltaPositive * kDegreesPerRadian * kStepsPerDegree);
  steps.count = steps.negative + steps.positive;
  steps.first = TruncToInt(static_cast<double>(TruncToInt(d * kDegreesPerRadian * kStepsPerDegree)) -
                           static_cast<double>(steps.negative));
  if (selfTest) {
    steps.first = 0;
    steps.count = 0;
  }
  // A whole turn searches each angle index once.
  steps.stepCount = steps.count >= kStepsPerTurn ? steps.count : steps.count + 1;
  if (steps.stepCount < 1) steps.stepCount = 1;
  return steps;
}

bool LengthsPair(std::int64_t lenM, std::int64_t lenT, std::int64_t threshold, double ratio) noexcept {
  const double m = static_cast<double>(lenM);
  const double t = static_cast<double>(lenT);
  return lenM >= threshold && m * ratio < t && t * ratio <= m;
}

void VotePiecesForAngle(const CPieceVoteInput& input, std::int64_t a, std::int64_t first, std::int64_t end,
                        const CImageView<std::int32_t>& cells, CVoteBox& box) {
  if (input.pieces == nullptr || input.stage == nullptr || input.stage->rotationTable == nullptr) return;
  const CRotationTable& table = *input.stage->rotationTable;
  if (table.GetRows() < kStepsPerTurn || table.GetColumns() < kStepsPerTurn || cells.data == nullptr) return;
  const double s = input.scale;
  const std::int32_t ox = static_cast<std::int32_t>(input.originX);
  const std::int32_t oy = static_cast<std::int32_t>(input.originY);
  end = std::min(end, std::min(input.pieceCount, input.pieces->GetCount()));
  for (std::int64_t j = first; j < end; ++j) {
    const CEdgeSegment& piece = *(*input.pieces)[j];
    if (!(piece.length >= static_cast<double>(input.threshold))) continue;
    if (piece.firstEnd == nullptr || piece.secondEnd == nullptr) continue;
    const CPoint2D& p0 = *piece.firstEnd;
    const CPoint2D& p1 = *piece.secondEnd;
    const std::int64_t c = input.codes[j];
    const std::int64_t half = input.spreads[j] >> 1;
    const std::int16_t lenT = Saturate16(TruncToInt(piece.length));
    for (std::int64_t o = -half; o <= half; ++o) {
      std::int64_t bin = c + o;
      if (bin < 0) bin += kStepsPerTurn;
      if (bin >= kStepsPerTurn) bin -= kStepsPerTurn;
      if (bin < 0 || bin >= kStepsPerTurn) continue;
      const CGrowArray<CRotationTableEntry>& list = *table.At(a, bin);
      const CRotationTableEntry* e = list.GetData();
      for (std::int64_t i = 0, n = list.GetSize(); i < n; ++i) {
        const CStageSegmentRecord& segment = *e[i].segment;
        const std::int64_t lenM = segment.scaledLength;
        if (!LengthsPair(lenM, lenT, input.threshold, input.ratio)) continue;
        const CCellPosition start{RoundAwayFromZero((p0.x + e[i].secondX) * s), RoundAwayFromZero((p0.y + e[i].secondY) * s)};
        const CCellPosition stop{RoundAwayFromZero((p1.x + e[i].firstX) * s), RoundAwayFromZero((p1.y + e[i].firstY) * s)};
        std::int16_t firstLength = lenT;
        std::int16_t secondLength = static_cast<std::int16_t>(lenM);
        if (input.sharing) {
          firstLength = Saturate16(RoundAwayFromZero(static_cast<double>(lenM) * s));
          secondLength = Saturate16(RoundAwayFromZero(piece.length * s));
        }
        AccumulateSegmentVotes(start, stop, ox, oy, firstLength, secondLength, segment.weight, cells, input.width);
        const std::int64_t xs[2] = {start.x + input.originX, stop.x + input.originX};
        const std::int64_t ys[2] = {start.y + input.originY, stop.y + input.originY};
        for (int k = 0; k < 2; ++k) {
          box.minX = std::min(box.minX, xs[k]);
          box.maxX = std::max(box.maxX, xs[k]);
          box.minY = std::min(box.minY, ys[k]);
          box.maxY = std::max(box.maxY, ys[k]);
        }
      }
    }
  }
}

CAccumulatorWindow WindowOfVoteBox(const CVoteBox& box, std::int64_t w, std::int64_t sizeX, std::int64_t sizeY) noexcept {
  const std::int64_t loX = std::min(box.minX, box.maxX);
  const std::int64_t hiX = std::max(box.minX, box.maxX);
  const std::int64_t loY = std::min(box.minY, box.maxY);
  const std::int64_t hiY = std::max(box.minY, box.maxY);
  const std::int64_t margin = (w >> 1) + 1;
  std::int64_t x0 = loX - margin;
  std::int64_t y0 = loY - margin;
  std::int64_t x1 = hiX + margin;
  std::int64_t y1 = hiY + margin;
  const std::int64_t rem = (x1 - x0 + 1) % 16;
  if (rem != 2) x1 += 18 - rem;
  x0 = std::max<std::int64_t>(x0, 0);
  y0 = std::max<std::int64_t>(y0, 0);
  x1 = std::min(x1, sizeX - 1);
  y1 = std::min(y1, sizeY - 1);
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// ---- The stage -------------------------------------------------------------------------------------

void CParallelFindEngine::RunParallelStage(const CEdgeSet& target, std::int64_t model, std::int64_t level,
                                           bool selfTest) {
  if (model < 0 || model >= m_models->GetCount()) return;
  CGeoModel* geoModel = m_models->PayloadAtIndex(model);
  if (geoModel == nullptr) return;
  // 1.
  if (geoModel->GetNumberOfOccurrences() == 0 && !selfTest) return;
  // 2.
  CFindSearch* search = m_levels->GetSearch(level);
  CModelSearchState* state = search != nullptr ? search->GetState(model) : nullptr;
  if (state == nullptr) return;
  const CImageView<std::int32_t> cells = state->Votes().AccumulatorCells();
  state->MoveAccumulatorViews(0, 0, cells.width, cells.height);
  const CFeatureStage* stage = m_tables->FindIndex(model, MapPreprocessStage(*m_tables, level));
  // 3. The values of the call.
  CGeoSearchSettings& settings = *m_settings;
  const std::int64_t last = settings.GetWorkingLastLevel();
  const bool sharing = m_levels->SharesRecords();
  const double g = geoModel->GetPreprocessScale();
  const double levelScale = std::ldexp(1.0, -static_cast<int>(level - last));
  const double span = settings.GetCachedValues()[3];
  const std::int64_t minimum = stage != nullptr ? stage->minimumLength : 0;
  CPieceVoteInput input;
  input.pieces = target.featureList.Get();
  input.pieceCount = input.pieces != nullptr ? input.pieces->GetCount() : 0;
  const CGrowArray<std::uint8_t>* codes = m_levels->GetDirectionCodes(level);
  const CGrowArray<std::uint8_t>* spreads = m_levels->GetAngularSpreads(level);
  if (codes == nullptr || spreads == nullptr) return;
  input.pieceCount = std::min({input.pieceCount, codes->GetSize(), spreads->GetSize()});
  input.codes = codes->GetData();
  input.spreads = spreads->GetData();
  input.stage = stage;
  input.threshold = sharing ? minimum : std::max<std::int64_t>(1, minimum >> (level - last));
  input.ratio = geoModel->GetPercentSettings()[2 * kLengthRatioPercent + 1];
  input.scale = std::min(g, levelScale);
  input.width = TruncToInt(g * span * 2.0 + 1.0);
  input.sharing = sharing;
  input.originX = state->GetOriginX();
  input.originY = state->GetOriginY();
  const std::int64_t n = input.pieceCount;
  m_lineA.SetSize(n, true, false);
  m_lineB.SetSize(n, true, false);
  m_lineC.SetSize(n, true, false);
  for (std::int64_t j = 0; j < n; ++j) {
    const CEdgeSegment& piece = *(*input.pieces)[j];
    if (piece.firstEnd == nullptr || piece.secondEnd == nullptr || piece.length == 0.0) {
      m_lineA[j] = m_lineB[j] = m_lineC[j] = 0.0;
      continue;
    }
    const CPoint2D& p0 = *piece.firstEnd;
    const CPoint2D& p1 = *piece.secondEnd;
    m_lineA[j] = (p1.y - p0.y) / piece.length;
    m_lineB[j] = -(p1.x - p0.x) / piece.length;
    m_lineC[j] = -(m_lineA[j] * p0.x + m_lineB[j] * p0.y);
  }
  if (stage == nullptr) return;
  const CAngleSteps steps = ComputeAngleSteps(geoModel->NormalizedAngle(), geoModel->GetAngleDeltaNegative(),
                                              geoModel->GetAngleDeltaPositive(), selfTest);
  // 5. The steps one after the other in this thread.
  for (std::int64_t k = steps.first; k < steps.first + steps.stepCount; ++k) {
    const std::int64_t a = AngleIndexOfStep(k);
    state->ClearAccumulator();
    CVoteBox box{cells.width, cells.height, 0, 0};
    VotePiecesForAngle(input, a, 0, n, cells, box);
    const CAccumulatorWindow window = WindowOfVoteBox(box, input.width, cells.width, cells.height);
    state->MoveAccumulatorViews(window.x, window.y, window.width, window.height);
    state->PrepareVoteImage();
    state->ExtractPeaksForLevel(static_cast<std::int16_t>(a), nullptr);
  }
  // 7.
  state->SortCandidatesByScore();
  state->ComputeSearchBox();
}
