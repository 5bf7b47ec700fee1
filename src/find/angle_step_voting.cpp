/*
 * Lets the edge pieces of a target vote for a model's position, one angle step at a time, and
 * passes the peaks of each step's votes on as candidates. The stage gathers the inputs and the
 * voting pieces once; each step then clears the rows voted before, votes, derives a window from
 * the vote's box, converts it to 16 bits and selects peaks. The steps run either in bands, each
 * with its own accumulator, or one after the other in the state's accumulator. Both ways rely on
 * cells outside the recorded dirty rows being 0, and both end with the same sorting and search
 * box.
 */
#include "find/angle_step_voting.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "matching/edge_segment.h"
#include "foundation/band_runner.h"
#include "foundation/image_view.h"
#include "zor/settings.h"
#include "find/angle_step_image.h"
#include "find/find_search.h"
#include "find/parallel_find_engine.h"
#include "find/vote_rounding.h"
#include "models/feature_stage.h"
#include "models/geo_model.h"
#include "models/preprocess_tables.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kStepsPerDegree = 0.17777777777777778;  // 64 / 360
constexpr std::int64_t kStepsPerTurn = 64;
constexpr int kLengthRatioPercent = 2;  // the model's derived value of setting 134

using vote_rounding::RoundAwayFromZero;
using vote_rounding::Saturate16;
using vote_rounding::TruncToInt;

}  // namespace

// Both deltas are cut to whole steps of 5.625 degrees. An angle of 1.6 with deltas of 0.8 gives
// 16, 8 and 8, hence first 8, count 16 and 17 steps, 8 to 24; a delta of 0.09 adds no step.
CAngleSteps ComputeAngleSteps(double d, double deltaNegative, double deltaPositive, bool selfTest) noexcept {
  // One correction each way, so the angle has to be within three half turns of 0.
  if (d > kPi) d -= 2.0 * kPi;
  if (d < -kPi) d += 2.0 * kPi;
  CAngleSteps steps{};
  steps.negative = TruncToInt(deltaNegative * kDegreesPerRadian * kStepsPerDegree);
  steps.positive = TruncToInt(deltaPositive * kDegreesPerRadian * kStepsPerDegree);
  steps.count = steps.negative + steps.positive;
  // The first step may be negative, for example -8 for angle 0 with 8 negative steps;
  // AngleIndexOfStep turns a step into a table index later.
  steps.first = TruncToInt(static_cast<double>(TruncToInt(d * kDegreesPerRadian * kStepsPerDegree)) -
                           static_cast<double>(steps.negative));
  // The self test votes for step 0 alone; its count of 0 also keeps the stage on the serial way.
  if (selfTest) {
    steps.first = 0;
    steps.count = 0;
  }
  // A whole turn searches each angle index once.
  steps.stepCount = steps.count >= kStepsPerTurn ? steps.count : steps.count + 1;
  // Negative deltas could leave no step, but at least one is made.
  if (steps.stepCount < 1) steps.stepCount = 1;
  return steps;
}

bool LengthsPair(std::int64_t lenM, std::int64_t lenT, std::int64_t threshold, double ratio) noexcept {
  const double m = static_cast<double>(lenM);
  const double t = static_cast<double>(lenT);
  // The lower limit is strict and the upper one inclusive: with a ratio of 0.5, a model length of
  // 100 pairs with target lengths from 51 to 200.
  return lenM >= threshold && m * ratio < t && t * ratio <= m;
}

namespace {

// Whether the piece votes at all, and what it votes with.
bool VotingPieceOf(const CPieceVoteInput& input, std::int64_t j, CVotingPiece& out) noexcept {
  const CEdgeSegment& piece = *(*input.pieces)[j];
  // The negated comparison also drops a length that is not a number. A refused piece leaves the
  // output untouched.
  if (!(piece.length >= static_cast<double>(input.threshold))) return false;
  if (piece.firstEnd == nullptr || piece.secondEnd == nullptr) return false;
  out.index = j;
  out.x0 = piece.firstEnd->x;
  out.y0 = piece.firstEnd->y;
  out.x1 = piece.secondEnd->x;
  out.y1 = piece.secondEnd->y;
  out.length = piece.length;
  out.code = input.codes[j];
  // The spread counts on both sides of the code: spreads of 4 and 5 both give a half of 2 and so
  // five bins.
  out.half = input.spreads[j] >> 1;
  out.lengthT = Saturate16(TruncToInt(piece.length));
  return true;
}

// The votes of one piece for angle index a through the table.
void VotePiece(const CPieceVoteInput& input, const CRotationTable& table, std::int64_t a, const CVotingPiece& piece,
               const CImageView<std::int32_t>& cells, CVoteBox& box, CVoteRows* rows) {
  const double s = input.scale;
  const std::int32_t ox = static_cast<std::int32_t>(input.originX);
  const std::int32_t oy = static_cast<std::int32_t>(input.originY);
  const std::int16_t lenT = piece.lengthT;
  // Walks the direction bins around the piece's code, so a small error in the measured direction
  // still meets its model segments.
  for (std::int64_t o = -piece.half; o <= piece.half; ++o) {
    std::int64_t bin = piece.code + o;
    if (bin < 0) bin += kStepsPerTurn;
    if (bin >= kStepsPerTurn) bin -= kStepsPerTurn;
    // One wrap covers the ordinary case, such as code 62 with half 3 giving bins 59 to 63, 0 and
    // 1; a bin still outside is skipped because it indexes the table.
    if (bin < 0 || bin >= kStepsPerTurn) continue;
    const CGrowArray<CRotationTableEntry>& list = *table.At(a, bin);
    const CRotationTableEntry* e = list.GetData();
    for (std::int64_t i = 0, n = list.GetSize(); i < n; ++i) {
      const CStageSegmentRecord& segment = *e[i].segment;
      const std::int64_t lenM = segment.scaledLength;
      if (!LengthsPair(lenM, lenT, input.threshold, input.ratio)) continue;
      // The ends are crossed: the piece's first end goes with the segment's second offset and its
      // second end with the first. The two results bound the line of positions this pairing
      // allows.
      const CCellPosition start{RoundAwayFromZero((piece.x0 + e[i].secondX) * s),
                                RoundAwayFromZero((piece.y0 + e[i].secondY) * s)};
      const CCellPosition stop{RoundAwayFromZero((piece.x1 + e[i].firstX) * s),
                               RoundAwayFromZero((piece.y1 + e[i].firstY) * s)};
      std::int16_t firstLength = lenT;
      std::int16_t secondLength = static_cast<std::int16_t>(lenM);
      // When records are shared the two lengths change places and both are scaled: at scale 0.25,
      // a model length of 100 and a piece of 80.6 pass as 25 and 20 instead of 80 and 100.
      if (input.sharing) {
        firstLength = Saturate16(RoundAwayFromZero(static_cast<double>(lenM) * s));
        secondLength = Saturate16(RoundAwayFromZero(piece.length * s));
      }
      AccumulateSegmentVotes(start, stop, ox, oy, firstLength, secondLength, segment.weight, cells, input.width);
      // The box is kept in accumulator cells and covers the ends of the lines alone;
      // WindowOfVoteBox adds the room for the vote's width.
      const std::int64_t xs[2] = {start.x + input.originX, stop.x + input.originX};
      const std::int64_t ys[2] = {start.y + input.originY, stop.y + input.originY};
      for (int k = 0; k < 2; ++k) {
        box.minX = std::min(box.minX, xs[k]);
        box.maxX = std::max(box.maxX, xs[k]);
        box.minY = std::min(box.minY, ys[k]);
        box.maxY = std::max(box.maxY, ys[k]);
      }
      if (rows != nullptr) {
        // The vote reads the low 32 bits of each end and reaches one row beyond the line.
        const std::int64_t y0 = std::int64_t{static_cast<std::int32_t>(static_cast<std::uint32_t>(start.y))} + oy;
        const std::int64_t y1 = std::int64_t{static_cast<std::int32_t>(static_cast<std::uint32_t>(stop.y))} + oy;
        // Lines between rows 10 and 14 mark rows 9 to 15, with an exclusive end of 16. A row
        // missed here would keep its votes into the next step.
        rows->first = std::min(rows->first, std::max<std::int64_t>(0, std::min(y0, y1) - 1));
        rows->end = std::max(rows->end, std::min(cells.height, std::max(y0, y1) + 2));
      }
    }
  }
}

}  // namespace

void CollectVotingPieces(const CPieceVoteInput& input, CGrowArray<CVotingPiece>& voting) {
  // Sized once to every piece and cut to those that vote: kept from one find to the next.
  const std::int64_t end = input.pieces != nullptr ? std::min(input.pieceCount, input.pieces->GetCount()) : 0;
  voting.SetSize(std::max<std::int64_t>(end, 0), false, false);
  std::int64_t count = 0;
  for (std::int64_t j = 0; j < end; ++j) {
    // A refused piece does not advance the count, so the next one takes the same slot and the list
    // stays dense and in piece order.
    if (VotingPieceOf(input, j, voting[count])) ++count;
  }
  voting.SetSize(count, true, false);
}

void VotePiecesForAngle(const CPieceVoteInput& input, std::int64_t a, std::int64_t first, std::int64_t end,
                        const CImageView<std::int32_t>& cells, CVoteBox& box, CVoteRows* rows) {
  if (input.pieces == nullptr || input.stage == nullptr || input.stage->rotationTable == nullptr) return;
  const CRotationTable& table = *input.stage->rotationTable;
  // The angle index and the bins address the table directly, so it must have 64 rows and 64
  // columns. When anything is lacking, no vote is cast and the box and rows stay as given.
  if (table.GetRows() < kStepsPerTurn || table.GetColumns() < kStepsPerTurn || cells.data == nullptr) return;
  end = std::min(end, std::min(input.pieceCount, input.pieces->GetCount()));
  // The prepared list yields the same votes as the loop further down, since both take their pieces
  // through VotingPieceOf; it spares testing them again for each step.
  if (input.voting != nullptr) {
    for (std::int64_t k = 0; k < input.votingCount; ++k) {
      const CVotingPiece& piece = input.voting[k];
      // The list ascends in piece index, so nothing after the first index beyond the range can
      // belong to it.
      if (piece.index >= end) break;
      if (piece.index >= first) VotePiece(input, table, a, piece, cells, box, rows);
    }
    return;
  }
  CVotingPiece piece{};
  for (std::int64_t j = first; j < end; ++j) {
    if (VotingPieceOf(input, j, piece)) VotePiece(input, table, a, piece, cells, box, rows);
  }
}

CAccumulatorWindow WindowOfVoteBox(const CVoteBox& box, std::int64_t w, std::int64_t sizeX, std::int64_t sizeY) noexcept {
  // A box that received no vote is still inverted, with the accumulator's size as its minimum and
  // 0 as its maximum; ordering the bounds turns it into the whole accumulator.
  const std::int64_t loX = std::min(box.minX, box.maxX);
  const std::int64_t hiX = std::max(box.minX, box.maxX);
  const std::int64_t loY = std::min(box.minY, box.maxY);
  const std::int64_t hiY = std::max(box.minY, box.maxY);
  // Half the vote's width plus one cell more, because the peak scan tests interior cells and a
  // voted cell on the window's edge could not become a peak.
  const std::int64_t margin = (w >> 1) + 1;
  std::int64_t x0 = loX - margin;
  std::int64_t y0 = loY - margin;
  std::int64_t x1 = hiX + margin;
  std::int64_t y1 = hiY + margin;
  const std::int64_t rem = (x1 - x0 + 1) % 16;
  // Widens the window to a multiple of 16 plus 2, whose interior the vector scan covers in whole
  // blocks: a width of 30 becomes 34, one of 32 becomes 50.
  if (rem != 2) x1 += 18 - rem;
  x0 = std::max<std::int64_t>(x0, 0);
  y0 = std::max<std::int64_t>(y0, 0);
  // Cutting to the accumulator may undo that width; the scan then chooses another form, which
  // finds the same peaks.
  x1 = std::min(x1, sizeX - 1);
  y1 = std::min(y1, sizeY - 1);
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// ---- The step's vote image ---------------------------------------------------------------------------

namespace {

constexpr std::int64_t kLargestCount = 65535;
// The steps of a range per task slot the parallel way asks for.
constexpr std::int64_t kStepsPerTask = 5;

// Rows [first, end) of the view become 0; the span is cut to the view.
void ClearRows(const CImageView<std::int32_t>& cells, CVoteRows rows) noexcept {
  const std::int64_t first = std::max<std::int64_t>(0, rows.first);
  const std::int64_t end = std::min(cells.height, rows.end);
  for (std::int64_t y = first; y < end; ++y) std::fill_n(cells.Row(y), cells.width, 0);
}

// An inverted span is the neutral start for growing by minimum and maximum: it clears nothing, and
// the first vote sets both ends.
CVoteRows NoRows(std::int64_t height) noexcept { return {height, 0}; }

}  // namespace

std::int64_t LargestVoteCount(const CImageView<const std::int32_t>& cells) noexcept {
  if (cells.IsEmpty()) return 0;
  const bool wide = HasWideVectorPath(ProcessInfo());
  // Starting from a cell rather than from 0 keeps the answer right when all cells are negative.
  std::int32_t m = cells.data[0];
  for (std::int64_t y = 0; y < cells.height; ++y) {
    m = wide ? LargestRowCellAvx2(cells.Row(y), cells.width, m) : LargestRowCellScalar(cells.Row(y), cells.width, m);
  }
  return m;
}

std::int64_t PrepareStepVoteImage(const CImageView<const std::int32_t>& cells, std::int64_t m,
                                  const CImageView<std::uint16_t>& votes) noexcept {
  // A largest count of 0 clears the votes without reading the cells, so the caller may pass it for
  // an accumulator nobody voted in.
  if (m == 0) {
    for (std::int64_t y = 0; y < votes.height; ++y) std::fill_n(votes.Row(y), votes.width, std::uint16_t{0});
    return 0;
  }
  // m fits 32 bits, and so does the shift.
  const std::int64_t shift = m > kLargestCount ? m - kLargestCount : 0;
  const auto s = static_cast<std::int32_t>(shift);
  const bool wide = HasWideVectorPath(ProcessInfo());
  for (std::int64_t y = 0; y < votes.height; ++y) {
    if (wide) {
      ShiftedRowCountsAvx2(cells.Row(y), votes.Row(y), votes.width, s);
    } else {
      ShiftedRowCountsScalar(cells.Row(y), votes.Row(y), votes.width, s);
    }
  }
  return shift;
}

std::int64_t PrepareStepVoteImageOnce(const CImageView<const std::int32_t>& cells, bool voted,
                                      const CImageView<std::uint16_t>& votes, std::int64_t& largest) noexcept {
  // Without a vote the cells are known to be 0, which saves the pass over them.
  if (!voted || cells.IsEmpty()) {
    largest = 0;
    return PrepareStepVoteImage(cells, 0, votes);
  }
  const bool wide = HasWideVectorPath(ProcessInfo());
  std::int32_t m = cells.data[0];
  for (std::int64_t y = 0; y < cells.height; ++y) {
    m = wide ? CountedRowLargestAvx2(cells.Row(y), votes.Row(y), votes.width, m)
             : CountedRowLargestScalar(cells.Row(y), votes.Row(y), votes.width, m);
  }
  // This is the true 32-bit maximum, not the saturated one, so a caller can derive the shift from
  // it.
  largest = m;
  // Above 65535 the counts take the shift: the rare step made again.
  return m > kLargestCount ? PrepareStepVoteImage(cells, m, votes) : 0;
}

// ---- The parallel way ------------------------------------------------------------------------------

CImageView<std::int32_t> CAngleStepBand::Shape(std::int64_t width, std::int64_t height) {
  const std::int64_t n = width * height;
  // With an unchanged size the old votes stay in place, and the dirty rows say what must be
  // cleared before the next step. The image needs no clearing, since each step writes its whole
  // window.
  if (cells.GetSize() != n) {
    cells.SetSize(n, false, false);
    std::fill_n(cells.GetData(), n, 0);
    image.SetSize(n, false, false);
    dirty = NoRows(height);
  }
  return {cells.GetData(), width, height, width};
}

namespace {

// What the bands of one round read: the vote input, the accumulator's size and the round's first
// step and step count.
struct CAngleRoundRecord {
  // The bands share this record and only read it; what a band produces goes into its own entry of
  // the band array.
  const CPieceVoteInput* input = nullptr;
  COwnedPtrArray<CAngleStepBand>* bands = nullptr;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t firstStep = 0;
  std::int64_t stepCount = 0;
};

// One step voted into the band's own accumulator (cleared over the rows its last step voted),
// its window's vote image prepared and its raw peaks scanned.
void VoteAngleStepBand(CAngleRoundRecord& record, std::int64_t b) {
  CAngleStepBand& band = *(*record.bands)[b];
  // The last round may have fewer steps than bands: 17 steps on 4 bands leave one step for the
  // fifth round, and three bands idle.
  band.voted = b < record.stepCount;
  if (!band.voted) return;
  const CImageView<std::int32_t> cells = band.Shape(record.width, record.height);
  // The order matters: the old span is used for clearing before it is reset, and the reset span is
  // then grown by this step's votes.
  ClearRows(cells, band.dirty);
  band.dirty = NoRows(cells.height);
  band.step = record.firstStep + b;
  CVoteBox box{cells.width, cells.height, 0, 0};
  VotePiecesForAngle(*record.input, AngleIndexOfStep(band.step), 0, record.input->pieceCount, cells, box, &band.dirty);
  band.window = WindowOfVoteBox(box, record.input->width, cells.width, cells.height);
  const CAccumulatorWindow& w = band.window;
  const CImageView<const std::int32_t> view = cells.Window(w.x, w.y, w.width, w.height);
  // The rows are packed at the window's width, not at the accumulator's, and readers of the image
  // must use the same stride.
  const CImageView<std::uint16_t> votes(band.image.GetData(), w.width, w.height, w.width);
  PrepareStepVoteImageOnce(view, band.dirty.first < band.dirty.end, votes, band.largest);
  std::int64_t largest = 0;
  // The raw peaks are in window coordinates; the window's origin is handed over with them when
  // candidates are selected.
  ScanAccumulatorPeaks(votes, band.raw, largest, false);
}

// Whether the find's time is up (tested now); never without settings.
bool TimeIsUp(CGeoSearchSettings* settings) {
  if (settings == nullptr) return false;
  settings->CheckDeadline();
  return settings->IsTimedOut();
}

}  // namespace

// False is answered before any step has voted, so the caller can still run them all serially.
// Running out of time answers true, with the candidates of the finished rounds kept.
bool RunAngleStepsInParallel(const CPieceVoteInput& input, CModelSearchState& state, const CAngleSteps& steps,
                             std::int64_t tasks, COwnedPtrArray<CAngleStepBand>& bands, CGeoSearchSettings* deadline) {
  // The host's thread setting, left at -9997 once set.
  if (zor::InquireHostControl(zor::kControlMultiProcessing) != zor::kEnable) {
    zor::SetHostControl(zor::kControlMultiProcessing, zor::kEnable);
  }
  const CImageView<std::int32_t> cells = state.Votes().AccumulatorCells();
  const zor::ZorId voteImage = static_cast<zor::ZorId>(state.Votes().GetVoteImage());
  if (cells.IsEmpty() || voteImage == 0) return false;
  CBandRunner<CAngleRoundRecord> runner(CRefusedSubmission::kRunBandsHere);
  // Asks for no more slots than there are steps; the number granted sets both the bands and the
  // steps per round.
  const std::int64_t granted = runner.Start(std::min(tasks, steps.stepCount));
  if (granted < 1) return false;
  while (bands.GetSize() < granted) bands.Append(new CAngleStepBand());
  CAngleRoundRecord record;
  record.input = &input;
  record.bands = &bands;
  record.width = cells.width;
  record.height = cells.height;
  const CAngleStepBand* last = nullptr;
  for (std::int64_t done = 0; done < steps.stepCount; done += granted) {
    // Time is tested between rounds, so a round that has begun is finished and its candidates are
    // used.
    if (TimeIsUp(deadline)) break;
    record.firstStep = steps.first + done;
    record.stepCount = std::min(granted, steps.stepCount - done);
    runner.Run(VoteAngleStepBand, record);
    // The round's candidates in step order, each step with the count shift the serial way would
    // have reached by then.
    for (std::int64_t b = 0; b < record.stepCount; ++b) {
      const CAngleStepBand& band = *bands[b];
      // The shift has to be set before this step's peaks are selected, and in this thread, because
      // the state is shared by all steps.
      if (band.largest > kLargestCount) state.Votes().SetCountShift(band.largest - kLargestCount);
      const CImageView<const std::uint16_t> votes(band.image.GetData(), band.window.width, band.window.height,
                                                  band.window.width);
      state.SelectPreparedPeaks(static_cast<std::int16_t>(AngleIndexOfStep(band.step)), votes,
                                CCellPosition{band.window.x, band.window.y}, bands[b]->raw);
      last = &band;
    }
  }
  // The state's views and vote image left as the serial way leaves them: on the last step's window.
  if (last != nullptr) {
    const CAccumulatorWindow& w = last->window;
    state.MoveAccumulatorViews(w.x, w.y, w.width, w.height);
    const CImageView<std::uint16_t> target = ViewImage<std::uint16_t>(voteImage).Window(w.x, w.y, w.width, w.height);
    for (std::int64_t y = 0; y < w.height; ++y) {
      // The source rows are packed at the window's width while the target keeps the vote image's
      // own stride, so the copy goes row by row.
      std::copy_n(last->image.GetData() + y * w.width, w.width, target.Row(y));
    }
  }
  return true;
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
  // An earlier call leaves the views on its last step's window, so they go back to the full
  // accumulator first.
  state->MoveAccumulatorViews(0, 0, cells.width, cells.height);
  const CFeatureStage* stage = m_tables->FindIndex(model, MapPreprocessStage(*m_tables, level));
  // 3. The values of the call.
  CGeoSearchSettings& settings = *m_settings;
  const std::int64_t last = settings.GetWorkingLastLevel();
  const bool sharing = m_levels->SharesRecords();
  const double g = geoModel->GetPreprocessScale();
  // Halves with each level above the last working one: two levels give 0.25.
  const double levelScale = std::ldexp(1.0, -static_cast<int>(level - last));
  const double span = settings.GetSizeStatistics().matchingSpan;
  const std::int64_t minimum = stage != nullptr ? stage->minimumLength : 0;
  CPieceVoteInput input;
  input.pieces = target.featureList.Get();
  input.pieceCount = input.pieces != nullptr ? input.pieces->GetCount() : 0;
  const CGrowArray<std::uint8_t>* codes = m_levels->GetDirectionCodes(level);
  const CGrowArray<std::uint8_t>* spreads = m_levels->GetAngularSpreads(level);
  if (codes == nullptr || spreads == nullptr) return;
  // Pieces, codes and spreads are read with one index, so the shortest of the three sets the
  // count.
  input.pieceCount = std::min({input.pieceCount, codes->GetSize(), spreads->GetSize()});
  input.codes = codes->GetData();
  input.spreads = spreads->GetData();
  input.stage = stage;
  // The minimum length shrinks with the level, 20 becoming 5 two levels up, and stays at 1 or
  // more; shared records use it unscaled. The shift presumes a level not below the last working
  // one.
  input.threshold = sharing ? minimum : std::max<std::int64_t>(1, minimum >> (level - last));
  input.ratio = geoModel->GetPercentSettings()[2 * kLengthRatioPercent + 1];
  input.scale = std::min(g, levelScale);
  // The span on both sides plus the centre cell: a scale of 0.5 and a span of 3 give a width of 4.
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
    // Such a piece has no line; the zeros keep the arrays aligned with the pieces and avoid a
    // division by 0.
    if (piece.firstEnd == nullptr || piece.secondEnd == nullptr || piece.length == 0.0) {
      m_lineA[j] = m_lineB[j] = m_lineC[j] = 0.0;
      continue;
    }
    const CPoint2D& p0 = *piece.firstEnd;
    const CPoint2D& p1 = *piece.secondEnd;
    m_lineA[j] = (p1.y - p0.y) / piece.length;
    m_lineB[j] = -(p1.x - p0.x) / piece.length;
    // Chosen so that A x + B y + C is 0 at the first end: a piece from (1, 2) to (5, 2) of length
    // 4 gives 0, -1 and 2.
    m_lineC[j] = -(m_lineA[j] * p0.x + m_lineB[j] * p0.y);
  }
  // The line values above do not depend on the stage, so they are filled in even when there is
  // nothing to vote with.
  if (stage == nullptr) return;
  // Done once here, since the same pieces vote at every step; the bands share the list as well.
  CollectVotingPieces(input, m_votingPieces);
  input.voting = m_votingPieces.GetData();
  input.votingCount = m_votingPieces.GetSize();
  const CAngleSteps steps = ComputeAngleSteps(geoModel->NormalizedAngle(), geoModel->GetAngleDeltaNegative(),
                                              geoModel->GetAngleDeltaPositive(), selfTest);
  // A find stops voting when its time is up; the preprocess's own vote has no deadline.
  CGeoSearchSettings* deadline = selfTest ? nullptr : &settings;
  // 4. In parallel when the work is large enough and the host grants slots.
  const std::int64_t tasks = std::max<std::int64_t>(1, std::llabs(steps.count) / kStepsPerTask);
  if (tasks > 1 && n > 0) {
    std::int64_t longEnough = 0;
    for (std::int64_t j = 0; j < n; ++j) {
      if ((*input.pieces)[j]->length >= static_cast<double>(input.threshold)) ++longEnough;
    }
    // The share of pieces long enough to vote enters the estimate squared: 200 pieces of which
    // half qualify count as 50, before accuracy and speed are applied.
    const double q = static_cast<double>(longEnough) / static_cast<double>(n);
    const double work = static_cast<double>(settings.GetAccuracy()) * static_cast<double>(n) * q * q /
                        static_cast<double>(settings.GetSpeed());
    // The work is tested first, so no slots are requested for a small job. If the parallel way
    // declines, control falls through to the serial steps.
    if (work > static_cast<double>(zor::mp::VotingMinimumWork) &&
        RunAngleStepsInParallel(input, *state, steps, tasks, m_angleStepBands, deadline)) {
      state->SortCandidatesByScore();
      state->ComputeSearchBox();
      return;
    }
  }
  // 5. The steps one after the other in this thread, until the find's time is up. The accumulator
  // is cleared whole once, then over the rows each step voted; the vote image is made here.
  const CImageView<std::uint16_t> voteImage =
      ViewImage<std::uint16_t>(static_cast<zor::ZorId>(state->Votes().GetVoteImage()));
  // Without both buffers no step runs, yet the sorting and the search box below still take place.
  const bool buffers = !cells.IsEmpty() && !voteImage.IsEmpty();
  if (buffers) state->ClearAccumulator();
  CVoteRows dirty = NoRows(cells.height);
  for (std::int64_t k = steps.first; buffers && k < steps.first + steps.stepCount; ++k) {
    if (TimeIsUp(deadline)) break;
    const std::int64_t a = AngleIndexOfStep(k);
    ClearRows(cells, dirty);
    dirty = NoRows(cells.height);
    CVoteBox box{cells.width, cells.height, 0, 0};
    VotePiecesForAngle(input, a, 0, n, cells, box, &dirty);
    const CAccumulatorWindow w = WindowOfVoteBox(box, input.width, cells.width, cells.height);
    const CImageView<const std::int32_t> view = cells.Window(w.x, w.y, w.width, w.height);
    std::int64_t m = 0;
    const std::int64_t shift =
        PrepareStepVoteImageOnce(view, dirty.first < dirty.end, voteImage.Window(w.x, w.y, w.width, w.height), m);
    // As in the parallel way, the shift is set before the step's peaks are taken.
    if (shift > 0) state->Votes().SetCountShift(shift);
    // The extraction is given no window of its own, so the views must be moved onto the step's
    // window before it.
    state->MoveAccumulatorViews(w.x, w.y, w.width, w.height);
    state->ExtractPeaksForLevel(static_cast<std::int16_t>(a), nullptr);
  }
  // 7.
  state->SortCandidatesByScore();
  state->ComputeSearchBox();
}
