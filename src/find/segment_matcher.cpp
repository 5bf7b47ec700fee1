/*
 * Scores models by laying the target's edge segments over them: a frame taken from the job moves
 * the end points of the target segments into a model's cell grid, and the model segments found in
 * the cells they cross collect votes of weight times overlap. ChooseProjectionForms comes first,
 * then AllocateTablesForForms, then for each job frame ProjectCurrentSegment and the matching. The
 * target tables are shared by the jobs, while projected ends, visited marks and reset lists belong
 * to one job. Scale steps and weight totals are set up per model, and the totals need the steps.
 */
#include "find/segment_matcher.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "settings/search_settings.h"
#include "edges/chains/edge_chain.h"
#include "find/angle_range.h"
#include "find/candidate_queue.h"
#include "matching/edge_segment.h"
#include "find/segment_projection.h"
#include "foundation/code_path.h"
#include "models/geo_model.h"
#include "models/model_search_record.h"
#include "zor/settings.h"

// The code below tests settings, models and searchList for null. Without a search list the model
// count is 0, so the loops over models do nothing.
CSegmentMatcher::CSegmentMatcher(CGeoSearchSettings* settings, CModelList* models, CLevelList* levelList,
                                 CSearchList* searchList)
    : settings(settings), models(models), levelList(levelList), searchList(searchList) {
  ResetModelMarks();
}

CSegmentMatcher::~CSegmentMatcher() = default;

// ---- Tables of the pass -------------------------------------------------------------------------

namespace {

CPoint2D OuterFirstPoint(const CEdgeSegment& segment) noexcept { return segment.chain->points[segment.outerStart]; }
CPoint2D OuterLastPoint(const CEdgeSegment& segment) noexcept { return segment.chain->points[segment.outerEnd]; }

// Limits for the orientation tolerance in SelectSegmentsByOrientation, in radians.
constexpr double kTwoDegrees = 0.03490659;
constexpr double kTwentyFiveDegrees = 0.43633231;

// Takes off or adds a single turn, so the result lies within -pi to pi only for inputs within
// three pi of zero. For example 3.5 becomes about -2.783. The difference of two wrapped angles
// meets this condition.
double WrapOnce(double d) noexcept {
  if (d > std::numbers::pi) return d - 2.0 * std::numbers::pi;
  if (d < -std::numbers::pi) return d + 2.0 * std::numbers::pi;
  return d;
}

// The polarity mode that matches both contrasts.
constexpr std::int64_t kSameOrReverse = 2;

// Negates through unsigned arithmetic because the smallest 64-bit value has no positive
// counterpart. That one value comes back unchanged and still negative.
std::int64_t Abs64(std::int64_t v) noexcept {
  return v < 0 ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v)) : v;
}

// Wrapping products and sums: the grid's shift keeps them in range; odd inputs must not make
// undefined behaviour.
std::int64_t WMul(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
std::int64_t WAdd(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t WSub(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
// (((p u + q v) >> 3) + c) >> shift
std::int64_t FixedMap(std::int64_t p, std::int64_t q, std::int64_t c, std::int64_t u, std::int64_t v,
                      std::int64_t shift) noexcept {
  // u and v are in eighths, so the first shift by 3 takes the eighths out before c is added. With
  // p = 1024, q = c = 0, u = 80 and shift 7 the steps are 81920, 10240 and 80: a shift three short
  // of the coefficients' 10 bits returns eighths again.
  return WAdd(WAdd(WMul(p, u), WMul(q, v)) >> 3, c) >> shift;
}

}  // namespace

// Picks the number of fraction bits so that the largest coordinate, scaled by them, stays below
// 2^28. A coordinate of 32768 pixels is 262144 eighths, whose top bit is 18, which gives shift 9;
// 8000 eighths have top bit 12 and give 15. Zero or a negative value would give 28 and is cut to
// 16.
std::int32_t CSegmentMatcher::ComputeProjectionShift(std::int64_t largest) noexcept {
  const std::int32_t msb = largest <= 0 ? -1 : 63 - __builtin_clzll(static_cast<std::uint64_t>(largest));
  const std::int32_t shift = 27 - msb;
  // The projection shifts by shift - 3: coordinates beyond 2^24 eighths (far beyond any target)
  // keep the smallest shift that is still defined.
  return shift >= 16 ? 16 : (shift < 3 ? 3 : shift);
}

// The search list sets the number of models, not the model list. The two are indexed alike, so
// ModelAt and RecordAt check their own bounds and return null beyond them.
std::int64_t CSegmentMatcher::GetModelCount() const noexcept {
  return searchList != nullptr ? searchList->GetCount() : 0;
}

CGeoModel* CSegmentMatcher::ModelAt(std::int64_t model) const noexcept {
  if (models == nullptr || model < 0 || model >= models->GetCount()) return nullptr;
  return models->PayloadAtIndex(model);
}

CModelSearchRecord* CSegmentMatcher::RecordAt(std::int64_t model) const noexcept {
  if (searchList == nullptr || model < 0 || model >= searchList->GetCount()) return nullptr;
  return &searchList->PayloadAtIndex(model);
}

// A model closes once its accepted candidates reach its limit. Without a queue, or without a queue
// for this model, nothing limits it.
bool CSegmentMatcher::IsModelOpen(std::int64_t model) const noexcept {
  if (queue == nullptr) return true;
  const CModelCandidateQueue* modelQueue = queue->GetModelQueue(model);
  return modelQueue == nullptr || modelQueue->acceptedCount < modelQueue->limit;
}

bool CSegmentMatcher::IsStepInRange(const CSegmentMatchJob& job, std::int64_t model) const noexcept {
  // A model without a scale range has only the nominal scale, which is step 0. The range includes
  // both of its ends.
  if (model >= scaleSteps.GetSize()) return job.step == 0;
  const CScaleStepRange& range = scaleSteps[model];
  return range.firstStep <= job.step && job.step <= range.lastStep;
}

// Copies the flags into one flat table, in the order of the target segments, because the
// projection kernels take an array of bytes.
void CSegmentMatcher::RefreshExcluded() {
  const std::int64_t n = targetSegments.GetSize();
  targetExcluded.SetSize(n, false, true);
  for (std::int64_t k = 0; k < n; ++k) targetExcluded[k] = targetSegments[k]->excluded;
}

void CSegmentMatcher::RefreshTargetBytes() {
  RefreshExcluded();
  const std::int64_t n = targetSegments.GetSize();
  targetPolarity.SetSize(n, false, true);
  for (std::int64_t k = 0; k < n; ++k) targetPolarity[k] = targetSegments[k]->polarity;
}

// Only the job owned by the matcher rereads the segments. Any other job uses the table it was
// given, so it does not write to targetExcluded, which the jobs share.
const std::uint8_t* CSegmentMatcher::ExcludedFor(CSegmentMatchJob& job) {
  if (&job != &ownJob) return job.excluded;
  RefreshExcluded();
  job.excluded = targetExcluded.GetData();
  return job.excluded;
}

// Four tables (u1, u2, v1, v2), each with one array per model and one entry per target segment.
void CSegmentMatcher::SizeProjectedTables(CSegmentMatchJob& job) {
  const std::int64_t models = GetModelCount();
  const std::int64_t n = targetSegments.GetSize();
  for (CObjArray<CGrowArray<std::int64_t>>& table : job.projectedTables) {
    table.SetSize(models);
    for (std::int64_t i = 0; i < models; ++i) table[i].SetSize(n, false, true);
  }
}

void CSegmentMatcher::AllocateModelTables() {
  const std::int64_t n = targetSegments.GetSize();
  // Table order is first x, last x, first y, last y. The projections pick their inputs by these
  // indices, so both Allocate methods must fill them alike.
  for (CGrowArray<std::int64_t>& table : targetTables) table.SetSize(n, false, true);
  std::int64_t largest = 0;
  for (std::int64_t k = 0; k < n; ++k) {
    const CPoint2D p = OuterFirstPoint(*targetSegments[k]);
    const CPoint2D q = OuterLastPoint(*targetSegments[k]);
    const double values[4] = {p.x * 8.0, q.x * 8.0, p.y * 8.0, q.y * 8.0};
    for (int t = 0; t < 4; ++t) {
      // Targets are at most 32768 pixels wide: far below the range of the conversion.
      const std::int64_t v = std::fabs(values[t]) < 4.0e18 ? static_cast<std::int64_t>(values[t]) : 0;
      targetTables[t][k] = v;
      largest = std::max(largest, v);
    }
  }
  // Depends on the largest entry of all four tables, so it must follow the loop.
  // ProjectSegmentToModels uses it to scale its coefficients.
  projectionShift = ComputeProjectionShift(largest);
  SizeProjectedTables(ownJob);
  RefreshTargetBytes();
}

// The counterpart of AllocateModelTables for the vector projections. The values are eighths too
// but keep their fractions, and projectionShift is left as it was, so the fixed-point projection
// cannot follow this call.
void CSegmentMatcher::AllocateModelTablesFloat() {
  const std::int64_t n = targetSegments.GetSize();
  for (CCountedFloatTable& table : floatTables) {
    table.values.SetSize(n, false, true);
    table.count = n;
  }
  for (std::int64_t k = 0; k < n; ++k) {
    const CPoint2D p = OuterFirstPoint(*targetSegments[k]);
    const CPoint2D q = OuterLastPoint(*targetSegments[k]);
    floatTables[0].values[k] = static_cast<float>(p.x * 8.0);
    floatTables[1].values[k] = static_cast<float>(q.x * 8.0);
    floatTables[2].values[k] = static_cast<float>(p.y * 8.0);
    floatTables[3].values[k] = static_cast<float>(q.y * 8.0);
  }
  SizeProjectedTables(ownJob);
  RefreshTargetBytes();
}

void CSegmentMatcher::SetCurrentFrame(double x1, double y1, double x2, double y2, double length,
                                      double angle) noexcept {
  SetFrame(currentFrame, x1, y1, x2, y2, length, angle);
}

// Builds the map from target pixels to a frame with its origin at (x1, y1) and its first axis
// towards (x2, y2): along = ux x + uy y + c1 and across = -uy x + ux y + c2. For (10, 20) to (10,
// 120) and length 100, ux = 0, uy = 1, c1 = -20 and c2 = 10, so the second point maps to (100, 0).
// The length must not be zero and must be the distance of the two points, or the axes are not of
// unit length.
void CSegmentMatcher::SetFrame(CTargetFrame& frame, double x1, double y1, double x2, double y2, double length,
                               double angle) noexcept {
  frame.ux = (x2 - x1) / length;
  frame.uy = (y2 - y1) / length;
  frame.c1 = -(frame.ux * x1 + frame.uy * y1);
  frame.c2 = frame.uy * x1 - frame.ux * y1;
  frame.length = length;
  frame.angle = angle;
}

// ---- Projection ---------------------------------------------------------------------------------

bool CSegmentMatcher::PrepareModelProjection(CSegmentMatchJob& job, std::int64_t model) {
  // A model the job has no open flag for counts as closed. The result is true when the model is to
  // be left out.
  const bool open = model < job.open.GetSize() && job.open[model] != 0;
  const bool skip = !open || !IsStepInRange(job, model);
  const std::int64_t n = skip ? 0 : targetSegments.GetSize();
  // A model left out gets empty tables, not just unprojected ones. MatchModelCells takes its piece
  // count from them, so ends left over from an earlier frame are not matched.
  for (CObjArray<CGrowArray<std::int64_t>>& table : job.projectedTables) {
    if (model < table.GetSize()) table[model].SetSize(n, true, !skip);
  }
  return skip;
}

CModelProjection CSegmentMatcher::GetModelProjection(CSegmentMatchJob& job, std::int64_t model) {
  CModelProjection projection;
  projection.u1 = job.projectedTables[0][model].GetData();
  projection.u2 = job.projectedTables[1][model].GetData();
  projection.v1 = job.projectedTables[2][model].GetData();
  projection.v2 = job.projectedTables[3][model].GetData();
  double power = 1.0;
  if (job.step != 0 && model < scaleSteps.GetSize()) {
    // Neighbouring steps lie ratioSquared apart. With a ratio of 1.05 the squared ratio is 1.1025,
    // and step 2 gives 1.1025^2, about 1.2155, times the model's nominal scale. A negative step
    // gives a factor below 1.
    power = std::pow(scaleSteps[model].ratioSquared, static_cast<double>(job.step));
  }
  const CGeoModel* geoModel = ModelAt(model);
  projection.scale = power * (geoModel != nullptr ? geoModel->GetNominalScale() : 1.0);
  const CModelCellGrid& grid = cellGrids[model];
  projection.su = grid.GetScaleU();
  projection.sv = grid.GetScaleV();
  projection.ou = grid.GetOffsetU();
  projection.ov = grid.GetOffsetV();
  return projection;
}

bool CSegmentMatcher::ScaledFrame(CSegmentMatchJob& job, std::int64_t model, CTargetFrame& frame,
                                  CModelProjection& projection) {
  if (PrepareModelProjection(job, model)) return false;
  projection = GetModelProjection(job, model);
  // Works on a copy, because each model divides the same job frame by its own scale. Dividing all
  // four coefficients brings target distances to model size: at scale 2, 200 target pixels become
  // 100 units.
  frame = job.frame;
  if (projection.scale != 1.0) {
    frame.ux /= projection.scale;
    frame.uy /= projection.scale;
    frame.c1 /= projection.scale;
    frame.c2 /= projection.scale;
  }
  return true;
}

void CSegmentMatcher::ProjectSegmentToModels(CSegmentMatchJob& job) {
  using namespace segment_projection;
  const std::uint8_t* excluded = ExcludedFor(job);
  const std::int64_t n = targetSegments.GetSize();
  const CEndPoints<std::int64_t> in{targetTables[0].GetData(), targetTables[2].GetData(), targetTables[1].GetData(),
                                    targetTables[3].GetData()};
  // Coefficients are stored as integers with projectionShift fraction bits.
  const double factor = std::ldexp(1.0, projectionShift);
  for (std::int64_t i = 0; i < GetModelCount(); ++i) {
    CTargetFrame f;
    CModelProjection p;
    if (!ScaledFrame(job, i, f, p)) continue;
    CFixedCoefficients k{};
    // The frame's map joined with the grid's: u = su (ux x + uy y + c1) + ou and v = sv (-uy x +
    // ux y + c2) + ov. The minus sign in av comes from the across axis.
    k.au = static_cast<std::int64_t>(p.su * f.ux * factor);
    k.bu = static_cast<std::int64_t>(p.su * f.uy * factor);
    k.cu = static_cast<std::int64_t>((p.su * f.c1 + p.ou) * factor);
    k.av = static_cast<std::int64_t>(-p.sv * f.uy * factor);
    k.bv = static_cast<std::int64_t>(p.sv * f.ux * factor);
    k.cv = static_cast<std::int64_t>((p.sv * f.c2 + p.ov) * factor);
    k.shift = projectionShift;
    ProjectFixed(in, excluded, n, k, CProjected{p.u1, p.v1, p.u2, p.v2});
  }
}

namespace {

segment_projection::CFloatCoefficients FloatCoefficients(const CTargetFrame& frame, const CModelProjection& p) noexcept {
  // The frame is already divided by the scale.
  segment_projection::CFloatCoefficients k{};
  k.au = static_cast<float>(p.su * frame.ux);
  k.bu = static_cast<float>(p.su * frame.uy);
  // The coordinates arrive in eighths, so the constant terms must be brought to eighths as well,
  // while the factors of x and y stay as they are. With su = ux = 1, c1 = -20 and ou = 5, x = 30
  // gives 240 - 120 = 120 eighths, which is 15.
  k.cu = static_cast<float>(8.0 * (p.su * frame.c1 + p.ou));
  k.av = static_cast<float>(-p.sv * frame.uy);
  k.bv = static_cast<float>(p.sv * frame.ux);
  k.cv = static_cast<float>(8.0 * (p.sv * frame.c2 + p.ov));
  return k;
}

}  // namespace

// Both vector forms share this loop and the same float tables and differ only in the kernel.
void CSegmentMatcher::ProjectFloatTables(CSegmentMatchJob& job, CFloatProjectionKernel kernel) {
  using namespace segment_projection;
  const std::uint8_t* excluded = ExcludedFor(job);
  const std::int64_t n = targetSegments.GetSize();
  const CEndPoints<float> in{floatTables[0].values.GetData(), floatTables[2].values.GetData(),
                             floatTables[1].values.GetData(), floatTables[3].values.GetData()};
  for (std::int64_t i = 0; i < GetModelCount(); ++i) {
    CTargetFrame f;
    CModelProjection p;
    if (!ScaledFrame(job, i, f, p)) continue;
    kernel(in, excluded, n, FloatCoefficients(f, p), CProjected{p.u1, p.v1, p.u2, p.v2});
  }
}

void CSegmentMatcher::ProjectSegmentToModelsVector(CSegmentMatchJob& job) {
  ProjectFloatTables(job, &segment_projection::ProjectFloatSse2);
}

void CSegmentMatcher::ProjectSegmentToModelsAvx2(CSegmentMatchJob& job) {
  ProjectFloatTables(job, &segment_projection::ProjectFusedAvx2);
}

// Must run before AllocateTablesForForms, and the two flags must not change until the tables are
// filled again, because they decide both which tables are filled and which ones the projection
// reads.
void CSegmentMatcher::ChooseProjectionForms(std::int64_t system) {
  avx2Form = zor::InquireSystem(system, zor::kSystemHasAvx2) == zor::kEnable ? 1 : 0;
  vectorForm = zor::InquireSystem(system, zor::kSystemHasSse2) == zor::kEnable ? 1 : 0;
}

void CSegmentMatcher::AllocateTablesForForms() {
  if (avx2Form != 0 || vectorForm != 0) {
    AllocateModelTablesFloat();
  } else {
    AllocateModelTables();
  }
}

void CSegmentMatcher::ProjectCurrentSegment(CSegmentMatchJob& job) {
  // The flag alone is not enough: the processor is asked too. Without that support the SSE2 form
  // takes over and needs no new tables, since both read the float ones.
  if (avx2Form != 0 && ProcessorRunsFusedAvx2()) {
    ProjectSegmentToModelsAvx2(job);
  } else if (avx2Form != 0 || vectorForm != 0) {
    ProjectSegmentToModelsVector(job);
  } else {
    ProjectSegmentToModels(job);
  }
}

// ---- Orientation --------------------------------------------------------------------------------

void CSegmentMatcher::SelectSegmentsByOrientation(CSegmentMatchJob& job) {
  // Marks the segment groups whose direction can agree with the job's frame; MatchModelCells
  // leaves out the unmarked ones.
  const bool angleSearch = settings != nullptr && settings->GetAngleRange();
  for (std::int64_t i = 0; i < GetModelCount() && i < modelFlags.GetSize(); ++i) {
    // The marks of other models stay as they are.
    if (modelFlags[i] != 1) continue;
    const CGeoModel* model = ModelAt(i);
    CModelSearchRecord* record = RecordAt(i);
    if (model == nullptr || record == nullptr || i >= job.enabledRecords.GetSize()) continue;
    CGrowArray<std::uint8_t>& marks = job.enabledRecords[i];
    // The turn of the model at its nominal pose, taken out of each group's angle difference below.
    const double ref = WrapOnce(model->GetSearchAngle() - model->GetReferenceAngle());
    for (std::int64_t g = 0; g < record->segmentGroups.GetSize() && g < marks.GetSize(); ++g) {
      const CModelSegmentGroup& group = *record->segmentGroups[g];
      // The shorter of the two lengths sets the tolerance, because a given sideways error turns a
      // short segment further. An orientationDistance of 5 at length 100 gives the ratio 0.2, as
      // an arctangent about 11.3 degrees. The clamp keeps long segments at 2 degrees or more and
      // very short ones at 25 or less.
      const double l = std::min(job.frame.length, group.length);
      const double tol = std::clamp(FastAtan(4.0 * record->orientationDistance / l), kTwoDegrees, kTwentyFiveDegrees);
      const double d = WrapOnce(WrapOnce(job.frame.angle - group.angle) - ref);
      double lo = -tol;
      double hi = tol;
      if (angleSearch) {
        // An angle search widens the interval unevenly: a tolerance of 5 degrees with deltas of 10
        // and 20 accepts -15 to 25.
        lo = -(tol + model->GetAngleDeltaNegative());
        hi = tol + model->GetAngleDeltaPositive();
      }
      marks[g] = IsAngleInInterval(d, lo, hi) ? 1 : 0;
    }
  }
}

// ---- Matching -----------------------------------------------------------------------------------

void CSegmentMatcher::ClearVisitedList(CSegmentMatchJob& job) noexcept {
  // Resets only the bytes that were set, so the cost follows the segments met and not the size of
  // the model. The list holds raw addresses: the arrays behind them must stay in place until this
  // has run.
  for (std::uint8_t* byte : job.visitedList) *byte = 0;
  job.visitedList.SetSize(0, true, false);
}

void CSegmentMatcher::ClearCoverageLists(CSegmentMatchJob& job) noexcept {
  // Coverage grows from piece to piece and WalkPieces does not reset it, so the caller must clear
  // it before scoring independent matches on the same arrays. The addresses in both lists must
  // still be valid here.
  for (std::int64_t* coverage : job.coverageResetList) *coverage = 0;
  for (std::uint8_t* touched : job.markResetList) *touched = 0;
  job.coverageResetList.SetSize(0, true, false);
  job.markResetList.SetSize(0, true, false);
}

std::int64_t MatchingPolarity(const CGeoSearchSettings* settings, const CGeoModel& model) {
  if (settings != nullptr && settings->GetTargetKind() == kTargetKindEdgeResult && !settings->GetEdgeResultPolarity()) {
    // Mode 3 is none of the modes WalkPieces tests for contrast, so pieces of either contrast are
    // accepted and counted together on side 0.
    return 3;
  }
  return model.GetPolarityMode();
}

void CSegmentMatcher::MatchLargeModel(CSegmentMatchJob& job, std::int64_t model, std::int32_t stepFlag,
                                      std::int64_t relativeStep) {
  const CModelSearchRecord* record = RecordAt(model);
  if (record == nullptr) return;
  // In eighths, like the projected ends. A bandDistance of 10 gives (11 + 2) * 8 = 104.
  const std::int64_t tolerance = static_cast<std::int64_t>((record->bandDistance * 1.1 + 2.0) * 8.0);
  MatchModelCells(job, model, stepFlag, relativeStep, tolerance, CParallelTest::kSlope);
}

std::atomic<bool> CSegmentMatcher::walkPackedForm{true};

bool CSegmentMatcher::PackedFormHolds(const CModelCellGrid& grid, const CModelSearchRecord& record) noexcept {
  // The packed records are copies, so they may stand in for the record only while the groups still
  // have the arrays they were laid out from. Addresses and sizes are compared, not contents; any
  // difference sends MatchModelCells to the cells themselves.
  if (!grid.HasPackedCells() || grid.LaidOutRecord() != &record) return false;
  const CGrowArray<CCellSegmentGroup>& laid = grid.SegmentGroups();
  if (laid.GetSize() != record.segmentGroups.GetSize()) return false;
  for (std::int64_t g = 0; g < laid.GetSize(); ++g) {
    const CModelSegmentGroup* group = record.segmentGroups[g];
    const CCellSegmentGroup& l = laid[g];
    // A missing group matches only an empty layout entry.
    if (group == nullptr) {
      if (l.count != 0) return false;
      continue;
    }
    if (l.segments != group->segments.GetData() || l.segmentCount != group->segments.GetSize() ||
        l.transforms != group->transforms.GetData() || l.transformCount != group->transforms.GetSize()) {
      return false;
    }
  }
  return true;
}

namespace {

// The walk of one matching pass over a model's cells: the pieces' projected ends, their bytes,
// the groups as gathered for the pass and the pass's constants.
struct CCellPass {
  // Not const, because the walk writes the clipped ends back.
  std::int64_t* u1s = nullptr;
  std::int64_t* v1s = nullptr;
  std::int64_t* u2s = nullptr;
  std::int64_t* v2s = nullptr;
  std::int64_t n = 0;
  const std::uint8_t* excluded = nullptr;     // per piece; null: read from the pieces
  const std::uint8_t* polarity = nullptr;     // per piece; null: read from the pieces
  const CEdgeSegment* const* pieces = nullptr;
  const CCellGroupState* groups = nullptr;
  std::int64_t groupCount = 0;
  std::int64_t mode = 0;
  // Shift that brings a mapped coordinate back to eighths.
  std::int64_t g3 = 0;
  // Number of fraction bits of the slope in the band test.
  std::int64_t g6 = 0;
  std::int64_t baseTolerance = 0;
  std::int32_t stepFlag = 0;
  bool squares = false;  // the parallel test by squares, else by slope
};

// The cells of a line: the packed form's ranges, or the cells themselves.
struct CPackedCells {
  const std::uint32_t* starts;
  std::int64_t width;
  const CCellEntry* entries;
  template <typename Visit>
  void Walk(CCellGridWalker& walker, Visit&& visit) const {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    // The range is half open: last is the first entry after it.
    while (walker.NextOccupiedRange(starts, width, first, last)) {
      for (std::uint32_t c = first; c < last; ++c) visit(entries[c]);
    }
  }
};

struct CGridCells {
  const CModelCellGrid* grid;
  template <typename Visit>
  void Walk(CCellGridWalker& walker, Visit&& visit) const {
    const CModelGridCell* cell = nullptr;
    while (walker.NextOccupiedCell(*grid, cell)) {
      for (std::int64_t c = 0; c < cell->count; ++c) visit(cell->EntryAt(c));
    }
  }
};

// A segment's fields: the packed form's records, or read through the group.
template <typename Record>
struct CPackedSegments {
  const Record* records;
  // The records of all groups lie in one array, and first is where this group's begin.
  const Record& At(const CCellGroupState& state, std::int64_t j) const noexcept { return records[state.first + j]; }
};

// Builds the same fields as a packed record on each access, so WalkPieces needs only one body for
// both forms.
struct CGroupSegments {
  CWideCellSegment At(const CCellGroupState& state, std::int64_t j) const noexcept {
    const CSegmentTransform& t = state.group->transforms[j];
    const CEdgeSegment& segment = *state.group->segments[j];
    CWideCellSegment r;
    r.a = t.a;
    r.b = t.b;
    r.c = t.c;
    r.d = t.d;
    r.e = t.e;
    r.f = t.f;
    r.alongLength = segment.alongLength;
    r.weight = segment.weight;
    r.polarity = segment.polarity;
    return r;
  }
};

template <typename Cells, typename Segments>
void WalkPieces(const CCellPass& pass, const Cells& cells, const Segments& segments, const CModelCellGrid& grid,
                CSegmentMatchJob& job) {
  const std::int64_t mode = pass.mode;
  const std::int64_t g3 = pass.g3;
  const std::int64_t g6 = pass.g6;
  // A walker of the job's own: jobs walk the same grid at once.
  CCellGridWalker walker;
  for (std::int64_t k = 0; k < pass.n; ++k) {
    if ((pass.excluded != nullptr ? pass.excluded[k] : pass.pieces[k]->excluded) != 0) continue;
    // Visited marks count per piece: the next piece may meet the same segments again.
    CSegmentMatcher::ClearVisitedList(job);
    // The walk clips the piece to the grid in place; the clipped ends are matched.
    if (!walker.Begin(grid, pass.u1s[k], pass.v1s[k], pass.u2s[k], pass.v2s[k])) continue;
    const std::int64_t x1 = pass.u1s[k];
    const std::int64_t y1 = pass.v1s[k];
    const std::int64_t x2 = pass.u2s[k];
    const std::int64_t y2 = pass.v2s[k];
    const std::uint8_t targetPolarity = pass.polarity != nullptr ? pass.polarity[k] : pass.pieces[k]->polarity;
    cells.Walk(walker, [&](const CCellEntry entry) {
      // Entries may name groups beyond those gathered for the pass, and a group that is not marked
      // has limit 0, so both are turned away before any array is read.
      if (entry.group >= pass.groupCount) return;
      const CCellGroupState& state = pass.groups[entry.group];
      const std::int64_t j = entry.segment;
      if (j >= state.limit) return;
      // A segment can lie in several cells the piece crosses. Without the mark its overlap would
      // be added once per cell. The mark is set before the tests, so a rejected segment is not
      // tested again for this piece either.
      if (state.visited[j] != 0) return;
      state.visited[j] = 1;
      job.visitedList.Append(&state.visited[j]);
      // The packed form returns a reference and the group form a value; the const reference keeps
      // the temporary alive to the end of the call.
      const auto& segment = segments.At(state, j);
      const std::int64_t length = segment.alongLength;
      const bool both = j < state.reverseLimit;
      // What is left to cover on each side. A segment already covered in full is skipped before
      // the costly mapping; in the mode for both contrasts, room on either side is enough to go
      // on.
      const std::int64_t remSame = length - state.coverage[0][j];
      const std::int64_t remReverse = both ? length - state.coverage[1][j] : 0;
      if (mode == kSameOrReverse ? (remSame <= 0 && remReverse <= 0) : remSame <= 0) return;
      // The piece's ends along (u) and across (off) the segment.
      const std::int64_t u1 = FixedMap(segment.a, segment.b, segment.c, x1, y1, g3);
      const std::int64_t off1 = FixedMap(segment.d, segment.e, segment.f, x1, y1, g3);
      const std::int64_t u2 = FixedMap(segment.a, segment.b, segment.c, x2, y2, g3);
      const std::int64_t off2 = FixedMap(segment.d, segment.e, segment.f, x2, y2, g3);
      const std::int64_t du = WSub(u2, u1);
      const std::int64_t doff = WSub(off2, off1);
      if (pass.squares) {
        // At most about 24.7 degrees between the piece and the segment.
        if (WMul(doff, doff) > WMul(WMul(du, du) >> 7, 27)) return;
      } else if ((Abs64(du) >> 3) < WMul(36, Abs64(doff))) {
        return;  // steeper than 1 in 288
      }
      const bool equal = targetPolarity == segment.polarity;
      // A piece that runs against the segment has its contrast turned round, so equal polarity
      // then means opposite contrast. With du = -400 and equal polarity, mode 0 rejects the piece
      // and mode 1 accepts it.
      const bool sameWay = du >= 1 ? equal : !equal;  // what mode 0 accepts
      bool reverse = false;
      if (mode == 0) {
        if (!sameWay) return;
      } else if (mode == 1) {
        if (sameWay) return;
      } else if (mode == kSameOrReverse) {
        // Opposite contrast is scored on side 1 in this mode only. Mode 1 also takes opposite
        // contrast but counts it on side 0.
        reverse = !sameWay && both;
        if (!sameWay && !both) return;
        // The earlier test passed if either side had room; now the side is known and must have
        // room itself.
        if ((reverse ? remReverse : remSame) <= 0) return;
      }
      const std::int64_t remaining = reverse ? remReverse : remSame;
      // The part of the piece over the segment, which spans 0 to length. With length 800 and ends
      // at -80 and 500 this is 0 to 500.
      std::int64_t lo = du >= 1 ? std::max<std::int64_t>(0, u1) : std::max<std::int64_t>(0, u2);
      std::int64_t hi = du >= 1 ? std::min(u2, length) : std::min(u1, length);
      std::int64_t tol = pass.baseTolerance;
      // The extra tolerance is brought to eighths. It applies only to a scale step.
      if (pass.stepFlag != 0 && j < state.extraCount) tol += 8 * state.extra[j];
      // The offset is constant, so the piece is wholly inside or outside the band; this case also
      // keeps doff = 0 away from the division below.
      if (doff == 0) {
        if (Abs64(off1) > tol) return;
      } else if (Abs64(off1) > tol || Abs64(off2) > tol) {
        // Only the part of the piece inside the band around the segment counts.
        const std::int64_t q = WMul(du, std::int64_t{1} << g6) / doff;
        const std::int64_t w = WMul(q, tol) >> g6;
        const std::int64_t u0 = WAdd(WMul(WMul(q, off1), -1) >> g6, u1);
        // w is negative when du and doff differ in sign; the two ends of the band then change
        // places.
        if (w < 1) {
          lo = std::max(lo, WAdd(u0, w));
          hi = std::min(hi, WSub(u0, w));
        } else {
          lo = std::max(lo, WSub(u0, w));
          hi = std::min(hi, WAdd(u0, w));
        }
      }
      // A piece that misses the segment or the band ends with an overlap of 0, not a negative one
      // that would take votes away.
      if (hi < lo) hi = lo;
      // Pieces over the same stretch cannot raise the coverage beyond the segment's length. With
      // length 800 and 500 covered, an overlap of 400 counts as 300, and weight 2 votes 600.
      const std::int64_t overlap = std::min(hi - lo, remaining);
      const std::int64_t vote = static_cast<std::int64_t>(segment.weight) * overlap;
      const int side = reverse ? 1 : 0;
      // Without a score to add to, the coverage is still counted.
      if (state.vote[side] != nullptr) *state.vote[side] += vote;
      std::int64_t& coverage = state.coverage[side][j];
      std::uint8_t& mark = state.touched[side][j];
      coverage += overlap;
      // The mark puts each coverage entry on the reset list once, however many pieces add to it.
      if (mark == 0) {
        job.coverageResetList.Append(&coverage);
        mark = 1;
        job.markResetList.Append(&mark);
      }
    });
  }
}

}  // namespace

// Gathers what one pass over a model needs and then walks its cells in the packed or the plain
// form. The job's projected tables must have been filled for this model first, and the walk clips
// those ends in place. baseTolerance is in eighths; stepFlag 0 votes into the plain scores, any
// other value into the score of relativeStep.
void CSegmentMatcher::MatchModelCells(CSegmentMatchJob& job, std::int64_t model, std::int32_t stepFlag,
                                      std::int64_t relativeStep, std::int64_t baseTolerance,
                                      CParallelTest parallelTest) {
  CGeoModel* geoModel = ModelAt(model);
  CModelSearchRecord* record = RecordAt(model);
  if (geoModel == nullptr || record == nullptr || model >= cellGrids.GetSize()) return;
  // viewStart holds one entry more than there are models: a model's views run from its own entry
  // up to the next.
  if (model + 1 >= job.viewStart.GetSize()) return;
  const CModelCellGrid& grid = cellGrids[model];
  CCellPass pass;
  pass.mode = MatchingPolarity(settings, *geoModel);
  pass.g3 = grid.gridShift - 3;
  pass.g6 = grid.gridShift - 6;
  // A grid so wide that its shift falls below 6 cannot be matched in 64 bits.
  if (pass.g6 < 0) return;
  pass.u1s = job.projectedTables[0][model].GetData();
  pass.u2s = job.projectedTables[1][model].GetData();
  pass.v1s = job.projectedTables[2][model].GetData();
  pass.v2s = job.projectedTables[3][model].GetData();
  // 0 for a model that PrepareModelProjection left out, so nothing is walked.
  pass.n = std::min(job.projectedTables[0][model].GetSize(), targetSegments.GetSize());
  pass.pieces = targetSegments.GetData();
  // The own job reads the pieces' bytes as its last projection saw them; a parallel job the
  // snapshot it was given.
  if (&job != &ownJob) {
    pass.excluded = job.excluded;
  } else if (targetExcluded.GetSize() >= pass.n) {
    pass.excluded = targetExcluded.GetData();
  }
  if (targetPolarity.GetSize() >= pass.n) pass.polarity = targetPolarity.GetData();
  pass.baseTolerance = baseTolerance;
  pass.stepFlag = stepFlag;
  pass.squares = parallelTest == CParallelTest::kSquares;

  // The groups: what each one's view and arrays allow, gathered once for every piece.
  const CGrowArray<std::uint8_t>* marks = model < job.enabledRecords.GetSize() ? &job.enabledRecords[model] : nullptr;
  pass.groupCount = std::min(record->segmentGroups.GetSize(), job.viewStart[model + 1] - job.viewStart[model]);
  const CGroupMatchView* views = job.views.GetData() + job.viewStart[model];
  // Decided once for the whole pass: the cells, the segment records and each group's first index
  // must come from the same form.
  const bool packed = walkPackedForm.load(std::memory_order_relaxed) && PackedFormHolds(grid, *record);
  job.cellGroups.SetSize(pass.groupCount, false, false);
  for (std::int64_t g = 0; g < pass.groupCount; ++g) {
    CCellGroupState& state = job.cellGroups[g];
    // The cleared state has limit 0. A group passed over by the next line therefore rejects all
    // its segments in WalkPieces.
    state = CCellGroupState{};
    if (marks != nullptr && (g >= marks->GetSize() || (*marks)[g] == 0)) continue;
    const CModelSegmentGroup& group = *record->segmentGroups[g];
    const CGroupMatchView& view = views[g];
    // One index reads all three arrays, so the shortest sets the limit.
    state.limit = std::min({group.segments.GetSize(), group.visited.GetSize(), group.transforms.GetSize()});
    // 0 unless both contrasts are matched; the reverse arrays are then not read.
    state.reverseLimit = pass.mode == kSameOrReverse ? group.reverseCoverage.GetSize() : 0;
    state.extra = group.extraTolerance.GetData();
    state.extraCount = group.extraTolerance.GetSize();
    state.visited = view.visited;
    for (int side = 0; side < 2; ++side) {
      state.coverage[side] = view.coverage[side];
      state.touched[side] = view.touched[side];
      if (stepFlag == 0) {
        state.vote[side] = view.score[side];
      } else {
        const CGrowArray<std::int64_t>& scores = side == 1 ? group.reverseScores : group.sameScores;
        // A step outside the scores leaves the vote null, and WalkPieces then only counts
        // coverage.
        if (relativeStep >= 0 && relativeStep < scores.GetSize()) state.vote[side] = view.stepScores[side] + relativeStep;
      }
    }
    state.first = packed ? grid.SegmentGroups()[g].first : 0;
    state.group = &group;
  }
  pass.groups = job.cellGroups.GetData();

  if (!packed) {
    WalkPieces(pass, CGridCells{&grid}, CGroupSegments{}, grid, job);
    return;
  }
  const CPackedCells cells{grid.CellStarts(), grid.width, grid.PackedEntries()};
  // The two record types differ in form only, so one template serves both and the choice is made
  // once, outside the loops.
  if (grid.NarrowSegments()) {
    WalkPieces(pass, cells, CPackedSegments<CNarrowCellSegment>{grid.NarrowSegmentRecords()}, grid, job);
  } else {
    WalkPieces(pass, cells, CPackedSegments<CWideCellSegment>{grid.WideSegmentRecords()}, grid, job);
  }
}

// ---- Scale steps --------------------------------------------------------------------------------

double CSegmentMatcher::ComputeScaleStepRatio(std::int64_t model) const {
  // Derives the step ratio from r, the distance of the farthest segment end from its group's
  // origin, so that one ratio moves that end by d. The aim is 5 percent of r, at least 1 and at
  // most the model's edge distance: r = 100 gives 1.05 with a cap of 16, r = 10 gives 1.1, and r =
  // 500 is capped at 16 and gives 1.032.
  const CModelSearchRecord* record = RecordAt(model);
  double largest = -DBL_MAX;
  if (record != nullptr) {
    for (const CModelSegmentGroup* group : record->segmentGroups) {
      for (const CEdgeSegment* segment : group->segments) {
        for (const CPoint2D& p : {OuterFirstPoint(*segment), OuterLastPoint(*segment)}) {
          const CPoint2D q = group->ToGroupFrame(p);
          largest = std::max(largest, q.x * q.x + q.y * q.y);
        }
      }
    }
  }
  // Without a segment end away from the frame origins there is no step: ratio 1.
  if (!(largest > 0.0)) return 1.0;
  const double r = std::sqrt(largest);
  double d = std::max(r * 0.050000000000000044, 1.0);
  const CGeoModel* geoModel = ModelAt(model);
  const double t = geoModel != nullptr ? geoModel->GetMaxEdgeDistance() : 16.0;
  // Applied after the minimum of 1, so an edge distance below 1 wins.
  if (t < d) d = t;
  return 1.0 + d / r;
}

void CSegmentMatcher::InitScaleSteps(CScaleStepRange& range, double minimum, double maximum, double r) noexcept {
  range.ratio = r;
  range.ratioSquared = r * r;
  const double lnStep = std::log(range.ratioSquared);
  // A quotient within 1e-9 of an integer counts as that integer, so exact powers give exact steps.
  const auto snap = [](double q) noexcept {
    const double nearest = std::nearbyint(q);
    // Without this, a quotient of 1 that comes out a rounding error above it would be raised to 2
    // and add a step.
    return std::fabs(q - nearest) <= 1e-9 ? nearest : q;
  };
  const double first = std::floor(snap(std::log(minimum) / lnStep));
  const double last = std::ceil(snap(std::log(maximum) / lnStep));
  // A ratio of 1 (or a bound that is not positive) gives no usable step: the nominal scale only.
  if (!(lnStep > 0.0) || !std::isfinite(first) || !std::isfinite(last) || std::fabs(first) > 1.0e6 ||
      std::fabs(last) > 1.0e6) {
    // NaN, infinite and very large step numbers also end here, before the conversion to integer.
    range.firstStep = range.lastStep = 0;
    return;
  }
  range.firstStep = static_cast<std::int64_t>(first);
  range.lastStep = static_cast<std::int64_t>(last);
}

// Sets each group's total weight and sizes its match arrays. The scale steps must be set before
// this, because the score arrays get one entry per step.
void CSegmentMatcher::TotalModelSegmentWeights(std::int64_t model, double r) {
  CModelSearchRecord* record = RecordAt(model);
  const CGeoModel* geoModel = ModelAt(model);
  if (record == nullptr) return;
  double w = 0.0;
  for (const CEdgeSegment* segment : record->matchSegments) {
    if (segment->weight > 0) w += static_cast<double>(segment->weight) * segment->length;
  }
  // The factor 8 puts the total in the unit of the votes, weight times eighths of length: weight 2
  // and length 100 give 1600. Segments without a positive weight add nothing, and every group gets
  // the total of the whole model.
  const std::uint64_t total = static_cast<std::uint64_t>(8.0 * w);
  const bool both = geoModel != nullptr && geoModel->GetPolarityMode() == 2;
  const bool scaleSearch = settings != nullptr && settings->GetScaleRange();
  // Both ends count: steps -2 to 1 need 4 scores. A relative step of 0 is the first of them.
  const std::int64_t steps =
      model < scaleSteps.GetSize() ? scaleSteps[model].lastStep - scaleSteps[model].firstStep + 1 : 1;
  std::int64_t largest = 0;
  for (CModelSegmentGroup* group : record->segmentGroups) {
    group->totalWeight = total;
    group->SizeMatchArrays(both);
    if (scaleSearch) {
      group->sameScores.SetSize(steps, false, true);
      group->sameScores.Fill(0);
      group->reverseScores.SetSize(both ? steps : 0, false, true);
      group->reverseScores.Fill(0);
      largest = std::max(largest, group->ComputeScaleTolerances(r));
    }
  }
  // The largest tolerance of the groups is added to the margin already in the record, so a second
  // call on the same record adds it again.
  if (scaleSearch) record->scaleMargin += largest;
}
