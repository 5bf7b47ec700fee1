/*
 * Prepares, for each search level, the target's edge pieces with coded directions and a search
 * over their bounding box, then hands out the candidates that search accepted. Records hold the
 * target side (edge set, direction codes, angular spreads) and may be shared between levels, while
 * slots hold one search per level. A level number is turned into an index by subtracting a base
 * taken when the table is built. Reset must come first, because it points levels at records and
 * clears the prepared flags; preparing a level then creates its search, and gathering reads the
 * level above the one asked for. The working level in the shared settings decides which search the
 * per-model queries see.
 */
#include "find/level_table.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "settings/search_settings.h"
#include "foundation/target_size.h"
#include "matching/model_edge_sets.h"
#include "matching/edge_segment.h"
#include "foundation/memory.h"
#include "models/geo_model.h"
#include "zor/buffers.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
// 64 bins over 360 degrees, so one bin is 5.625 degrees.
constexpr double kBinsPerDegree = 64.0 * 0.002777777777777778;
constexpr std::int64_t kEdgeResultBoxItem = 0x6004000000;
constexpr std::uint32_t kCandidateTaken = 2;
constexpr std::int64_t kPolarityReverse = 1;

// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. The cast alone would
// drop the fraction.
std::int64_t RoundAwayFromZero(double v) noexcept {
  return static_cast<std::int64_t>(v >= 0.0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5));
}

// A set without a feature list counts as empty, so the loops over pieces need no null test of
// their own.
std::int64_t PieceCount(const CEdgeSet& set) noexcept {
  return set.featureList.Get() != nullptr ? set.featureList->GetCount() : 0;
}

}  // namespace

// ---- Piece codes ----------------------------------------------------------------------------------

void ComputePieceDirectionCodes(const CEdgeSet& set, CGrowArray<std::uint8_t>& codes) {
  const std::int64_t n = PieceCount(set);
  codes.SetSize(n, true, false);
  for (std::int64_t j = 0; j < n; ++j) {
    const std::int64_t code = (*set.featureList)[j]->directionCode & 255;
    // Rounds a 256-step direction to the nearest of 64 steps. The mask closes the circle: 5 gives
    // 1, 6 gives 2, and 254 gives 64, which wraps to 0.
    codes[j] = static_cast<std::uint8_t>(((code + 2) >> 2) & 63);
  }
}

std::uint8_t PieceCodeWidth(std::uint8_t code) noexcept {
  const double q = static_cast<double>(code) * 64.0 * 0.00390625;
  return static_cast<std::uint8_t>(std::llabs(RoundAwayFromZero(q + 1.0) - RoundAwayFromZero(q - 1.0)) & 255);
}

// The angle under which an offset v is seen along a piece of the given length, in whole bins. With
// v = 1 and length 5 the angle is about 11.3 degrees, or 2.01 bins, so 2. Shorter pieces get wider
// spreads.
std::uint8_t PieceSightWidth(double v, double length) noexcept {
  const double bins = std::atan2(v, length) * kDegreesPerRadian * kBinsPerDegree;
  // Written as a negated range test so that NaN also ends here; casting it to an integer would be
  // undefined.
  if (!(bins > -9.0e15 && bins < 9.0e15)) return 0;
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(bins)) & 255);
}

// Each piece gets the larger of two widths, one from its direction code and one from its length.
// The codes must therefore be computed before the spreads.
void ComputePieceAngularSpreads(const CEdgeSet& set, CGrowArray<std::uint8_t>& spreads,
                                const CGrowArray<std::uint8_t>& codes, const CGeoSearchSettings& settings,
                                bool zeroSpread) {
  const std::int64_t n = PieceCount(set);
  spreads.SetSize(n, true, false);
  if (zeroSpread) {
    spreads.Fill(0);
    return;
  }
  // The offset is the same for all pieces, so it is worked out once; only the length varies in the
  // loop.
  const double v = (std::sqrt(settings.GetSegmentationTolerance()) + settings.GetSizeStatistics().matchingSpan) *
                   (settings.GetEffectiveFactor() * 2.0);
  for (std::int64_t j = 0; j < n; ++j) {
    const std::uint8_t d1 = PieceCodeWidth(j < codes.GetSize() ? codes[j] : 0);
    const std::uint8_t d2 = PieceSightWidth(v, (*set.featureList)[j]->length);
    spreads[j] = std::max(d1, d2);
  }
}

// Turns the pieces by half a turn in both places that store a direction, the record's 64-step
// codes and the set's own pieces, so that the two stay in agreement. It changes the caller's set,
// and a second call would turn it back.
void ReversePieceDirections(CLevelTargetRecord& record, CEdgeSet& set) {
  for (std::int64_t j = 0; j < record.directionCodes.GetSize(); ++j) {
    // Half a turn is 32 of 64 steps: 10 gives -22 and wraps to 42, while 40 gives 8.
    const int c = static_cast<int>(record.directionCodes[j]) - 32;
    record.directionCodes[j] = static_cast<std::uint8_t>(c < 0 ? c + 64 : c);
  }
  const std::int64_t n = PieceCount(set);
  for (std::int64_t j = 0; j < n; ++j) {
    CEdgeSegment& piece = *(*set.featureList)[j];
    std::swap(piece.firstEnd, piece.secondEnd);
    // Subtracting for non-negative angles and adding for negative ones keeps an angle that was
    // within -pi to pi inside that range.
    piece.angle = piece.angle >= 0.0 ? piece.angle - std::numbers::pi : piece.angle + std::numbers::pi;
    // Here half a turn is 128 of 256 steps. A negative code is left as it is.
    if (piece.directionCode >= 0) piece.directionCode = static_cast<std::int16_t>((piece.directionCode + 128) & 255);
  }
}

// ---- Target records --------------------------------------------------------------------------------

CLevelTargetRecord::~CLevelTargetRecord() = default;

// Replaces any edge set the record already held, so pointers obtained from it earlier no longer
// hold.
void CLevelTargetRecord::CreateEdgeSet(CGeoSearchSettings& settings, CLevelModelList& models) {
  auto set = std::make_unique<CTargetEdgeSet>();
  set->Bind(&settings, &models, nullptr);
  edgeSet = std::move(set);
}

void CLevelTargetRecord::BuildPieceCodes(const CEdgeSet& set, const CGeoSearchSettings& settings, bool zeroSpread) {
  ComputePieceDirectionCodes(set, directionCodes);
  ComputePieceAngularSpreads(set, angularSpreads, directionCodes, settings, zeroSpread);
}

// Extracts the target's edges once per record. The prepared flag makes later calls return at once,
// whatever target they pass, until the flag is cleared; this lets levels that share a record reuse
// one extraction.
bool CLevelTargetRecord::Prepare(zor::ZorId target, CGeoSearchSettings& settings, CLevelModelList& models,
                                 std::int64_t extractionValue) {
  if (prepared != 0) return true;
  originX = 0;
  originY = 0;
  std::int64_t sizeX = 0;
  std::int64_t sizeY = 0;
  CLevelTable::QueryTargetSize(target, settings, sizeX, sizeY);
  CreateEdgeSet(settings, models);
  edgeSet->sourceSettings[0] = -1;
  edgeSet->sourceSettings[1] = extractionValue;
  edgeSet->sourceSettings[2] = -1;
  edgeSet->sourceSettings[3] = -1;
  zor::ZorId source = target;
  // Pixels are read through a child region covering the whole target from its origin. A target
  // that is already an edge result goes to the edge set directly.
  if (settings.GetTargetKind() != kTargetKindEdgeResult) {
    const zor::ZorId child = zor::AllocateRegionChild(target, originX, originY, sizeX, sizeY);
    if (child == 0) FatalBufferMemoryExit();
    regionBuffer.Reset(static_cast<std::uint64_t>(child), 0);
    settings.ReportHostTrace(child, target, originX, originY);
    if (settings.GetCalibrationCarrier() != 0) settings.SetCalibrationCarrier(child);
    source = child;
  }
  // A failure leaves the prepared flag unset, so a later call tries again. The codes come
  // afterwards because they are read from the pieces this step produces.
  if (edgeSet->Prepare(source, true) != 0) return false;
  BuildPieceCodes(*edgeSet, settings, false);
  prepared = 1;
  preparedLevel = settings.GetWorkingLevel();
  return true;
}

// ---- Search slots ----------------------------------------------------------------------------------

void CLevelSearchSlot::Reset(std::int64_t modelCount) {
  created = 0;
  sized = 0;
  candidateLists.SetSize(modelCount);
  sized = 1;
}

void CLevelSearchSlot::CreateSearch(zor::ZorId target, const double box[4], CGeoSearchSettings* settings,
                                    CLevelModelList* models, CStageRecordList* stages) {
  // The search of the last find goes first, so that its buffers serve the new one.
  search.reset();
  search = std::make_unique<CFindSearch>(target, box, settings, models, stages);
  created = 1;
}

// Lists the indices of pending candidates for TakeNextCandidate to hand out, up to the limit,
// where -1 means no limit. It returns how many were listed and changes no status itself.
std::int64_t CLevelSearchSlot::SelectCandidates(std::int64_t m, std::int64_t limit) {
  if (search == nullptr || m < 0 || m >= candidateLists.GetSize()) return 0;
  CModelSearchState* state = search->GetState(m);
  if (state == nullptr) return 0;
  const COwnedPtrArray<CPeakCandidate>& candidates = state->Accepted();
  std::int64_t untaken = 0;
  for (std::int64_t i = 0; i < candidates.GetSize(); ++i) {
    if (candidates[i]->status == kCandidatePending) ++untaken;
  }
  const std::int64_t k = limit != -1 && limit < untaken ? limit : untaken;
  CGrowArray<std::int64_t>& list = candidateLists[m];
  list.Fill(-1);
  list.SetSize(k, true, false);
  list.SetSize(0, true, false);
  for (std::int64_t i = 0; i < candidates.GetSize() && list.GetSize() < k; ++i) {
    if (candidates[i]->status == kCandidatePending) list.Append(i);
  }
  // Candidates are taken from the end of the list, so reversing keeps their accepted order. With
  // 0, 2 and 5 pending and a limit of 2, the list becomes 2, 0 and the takes yield 0, then 2.
  std::reverse(list.begin(), list.end());
  return k;
}

// The list stores positions in the accepted array, so that array must not be reordered between
// selecting and taking. The bounds test catches only an index past its end.
CCandidateRecord* CLevelSearchSlot::TakeNextCandidate(std::int64_t m) {
  if (search == nullptr || m < 0 || m >= candidateLists.GetSize()) return nullptr;
  CGrowArray<std::int64_t>& list = candidateLists[m];
  if (list.IsEmpty()) return nullptr;
  const std::int64_t index = list[list.GetSize() - 1];
  list.SetSize(list.GetSize() - 1, true, false);
  CModelSearchState* state = search->GetState(m);
  if (state == nullptr || index < 0 || index >= state->Accepted().GetSize()) return nullptr;
  CPeakCandidate* candidate = state->Accepted()[index];
  // Marking it here keeps it out of the next selection, which counts pending candidates only.
  candidate->status = kCandidateTaken;
  return candidate;
}

// ---- The table ---------------------------------------------------------------------------------------

CLevelTable::CLevelTable(std::int64_t recordCount, std::int64_t levelCount, CGeoSearchSettings* settings,
                         CLevelModelList* models)
    : m_slots(new CLevelSearchSlot[static_cast<std::size_t>(std::max<std::int64_t>(1, levelCount))]),
      m_records(new CLevelTargetRecord[static_cast<std::size_t>(std::max<std::int64_t>(1, recordCount))]),
      m_recordCount(recordCount),
      m_levelCount(levelCount),
      m_baseLevel(settings != nullptr ? settings->GetWorkingLastLevel() : 0),
      m_settings(settings),
      m_models(models) {
  m_recordPointers.SetGrowStep(1);
  m_candidates.SetGrowStep(1);
  m_recordPointers.SetSize(levelCount);
  // Levels have no record until Reset or one of the prepare calls assigns it; until then RecordOf
  // returns null.
  m_recordPointers.Fill(nullptr);
  const std::int64_t modelCount = models != nullptr ? models->GetCount() : 0;
  for (std::int64_t i = 0; i < levelCount; ++i) m_slots[i].Reset(modelCount);
}

CLevelTable::~CLevelTable() = default;

bool CLevelTable::SharesRecords() const noexcept {
  return m_settings != nullptr && m_settings->GetSearchMode() != kSearchModeControlled && m_settings->IsTableSharingOn();
}

void CLevelTable::PointRecords() {
  // With fewer records than levels, one record per level would run past the array, so all levels
  // fall back to record 0. Three levels and one record is such a case.
  const bool shared = SharesRecords() || m_recordCount < m_levelCount;
  for (std::int64_t i = 0; i < m_levelCount; ++i) m_recordPointers[i] = shared ? &m_records[0] : &m_records[i];
}

// With base level 2 and three levels, levels 2 to 4 map to indices 0 to 2, and level 5 gives null.
CLevelTargetRecord* CLevelTable::RecordOf(std::int64_t level) const noexcept {
  const std::int64_t i = level - m_baseLevel;
  if (i < 0 || i >= m_levelCount) return nullptr;
  return m_recordPointers[i];
}

CLevelSearchSlot* CLevelTable::SlotOf(std::int64_t level) const noexcept {
  const std::int64_t i = level - m_baseLevel;
  if (i < 0 || i >= m_levelCount) return nullptr;
  return &m_slots[i];
}

void CLevelTable::Reset() {
  PointRecords();
  const std::int64_t modelCount = m_models != nullptr ? m_models->GetCount() : 0;
  for (std::int64_t i = 0; i < m_levelCount; ++i) m_slots[i].Reset(modelCount);
  // Uses the same minimum of one as the allocation, so record 0 is cleared even when the record
  // count is zero.
  for (std::int64_t i = 0; i < std::max<std::int64_t>(1, m_recordCount); ++i) m_records[i].MakeUnprepared();
  m_candidates.SetSize(0, true, false);
}

CFindSearch* CLevelTable::GetSearch(std::int64_t level) const noexcept {
  const CLevelSearchSlot* slot = SlotOf(level);
  if (slot == nullptr || slot->created == 0 || slot->sized == 0) return nullptr;
  return slot->search.get();
}

// Returns null until extraction has succeeded, so callers do not see the half-built set of a
// failed attempt.
CTargetEdgeSet* CLevelTable::Get(std::int64_t level) const noexcept {
  const CLevelTargetRecord* record = RecordOf(level);
  if (record == nullptr || record->prepared == 0) return nullptr;
  return record->edgeSet.get();
}

// Unlike Get, this does not ask for the prepared flag, since PrepareLevel fills the codes without
// setting it.
const CGrowArray<std::uint8_t>* CLevelTable::GetDirectionCodes(std::int64_t level) const noexcept {
  const CLevelTargetRecord* record = RecordOf(level);
  return record != nullptr ? &record->directionCodes : nullptr;
}

const CGrowArray<std::uint8_t>* CLevelTable::GetAngularSpreads(std::int64_t level) const noexcept {
  const CLevelTargetRecord* record = RecordOf(level);
  return record != nullptr ? &record->angularSpreads : nullptr;
}

// When records are shared, every level is pointed at record 0, except when preparing the last of
// several levels; that case uses whatever record recordLevel currently points to.
CLevelTargetRecord* CLevelTable::PrepareRecord(std::int64_t level, std::int64_t recordLevel) {
  const std::int64_t last = m_settings->GetWorkingLastLevel();
  const std::int64_t first = m_settings->GetWorkingFirstLevel();
  if (SharesRecords() && (level != last || first == last)) {
    for (std::int64_t i = 0; i < m_levelCount; ++i) m_recordPointers[i] = &m_records[0];
    return &m_records[0];
  }
  return RecordOf(recordLevel);
}

bool CLevelTable::PrepareTargetAtLevel(zor::ZorId target, std::int64_t level, std::int64_t recordLevel,
                                       CStageRecordList* stages, std::int64_t extractionValue) {
  CLevelSearchSlot* slot = SlotOf(level);
  if (m_settings == nullptr || m_models == nullptr || slot == nullptr) return false;
  // The record is extracted under recordLevel, which Prepare also stores as its prepared level.
  // The working level is then set to the searched level, on failure too, before the search is
  // created.
  m_settings->SetWorkingLevel(recordLevel);
  CLevelTargetRecord* record = PrepareRecord(level, recordLevel);
  const bool ok = record != nullptr && record->Prepare(target, *m_settings, *m_models, extractionValue);
  m_settings->SetWorkingLevel(level);
  if (ok) {
    const CLevelTargetRecord* own = RecordOf(level);
    // The search box comes from the level's own record if that has an edge set, otherwise from the
    // record just prepared.
    const CTargetEdgeSet& set = *(own != nullptr && own->edgeSet ? own : record)->edgeSet;
    const double box[4] = {set.minX, set.minY, set.maxX, set.maxY};
    slot->CreateSearch(target, box, m_settings, m_models, stages);
  }
  return ok;
}

// Prepares a level from an edge set the caller already has, so nothing is extracted and the
// spreads are all zero.
void CLevelTable::PrepareLevel(CEdgeSet& set, zor::ZorId target, std::int64_t level, std::int64_t model,
                               CStageRecordList* stages) {
  CLevelSearchSlot* slot = SlotOf(level);
  if (m_settings == nullptr || m_models == nullptr || slot == nullptr) return;
  const std::int64_t i = level - m_baseLevel;
  m_recordPointers[i] = SharesRecords() || m_recordCount < m_levelCount ? &m_records[0] : &m_records[i];
  CLevelTargetRecord& record = *m_recordPointers[i];
  record.BuildPieceCodes(set, *m_settings, true);
  if (model >= 0 && model < m_models->GetCount()) {
    CGeoModel* geoModel = m_models->PayloadAtIndex(model);
    // Reversal must follow BuildPieceCodes, because it turns the codes already stored in the
    // record. A model index out of range skips it.
    if (geoModel != nullptr && geoModel->GetPolarityMode() == kPolarityReverse) ReversePieceDirections(record, set);
  }
  m_settings->SetWorkingLevel(level);
  const double box[4] = {set.minX, set.minY, set.maxX, set.maxY};
  slot->CreateSearch(target, box, m_settings, m_models, stages);
}

// Takes pending candidates of the level above and groups those with exactly equal angles, in order
// of first appearance: angles 10, 20, 10 come out as 10, 10, 20. The candidates are marked as
// taken, so a repeated call continues with the remaining ones. The returned array belongs to the
// table and is overwritten by the next call.
const CGrowArray<CCandidateRecord*>& CLevelTable::GatherCandidates(std::int64_t level, std::int64_t model,
                                                                   std::int64_t limit) {
  m_candidates.SetSize(0, true, false);
  CLevelSearchSlot* slot = SlotOf(level + 1);
  if (slot == nullptr) return m_candidates;
  const std::int64_t k = slot->SelectCandidates(model, limit);
  m_taken.SetSize(k, true, false);
  m_taken.Fill(nullptr);
  for (std::int64_t i = 0; i < k; ++i) m_taken[i] = slot->TakeNextCandidate(model);
  m_candidates.SetSize(k, true, false);
  std::int64_t out = 0;
  for (std::int64_t i = 0; i < k; ++i) {
    if (m_taken[i] == nullptr) continue;
    // Copied first, because the inner loop starts at i and clears that entry before comparing the
    // others.
    const double angle = m_taken[i]->m_angle;
    for (std::int64_t j = i; j < k; ++j) {
      if (m_taken[j] != nullptr && m_taken[j]->m_angle == angle) {
        m_candidates[out++] = m_taken[j];
        m_taken[j] = nullptr;
      }
    }
  }
  // Takes that returned null were skipped, so fewer than k entries may be filled.
  m_candidates.SetSize(out, true, false);
  return m_candidates;
}

// Frees the child regions only; edge sets, codes and prepared flags stay as they are.
void CLevelTable::ReleaseRegionBuffers() {
  for (std::int64_t i = 0; i < std::max<std::int64_t>(1, m_recordCount); ++i) m_records[i].regionBuffer.Release();
}

// Follows the settings' working level, so the answer changes with whichever level was prepared or
// set last.
CModelSearchState* CLevelTable::StateAtCurrentLevel(std::int64_t model) const {
  if (m_settings == nullptr) return nullptr;
  CFindSearch* search = GetSearch(m_settings->GetWorkingLevel());
  return search != nullptr ? search->GetState(model) : nullptr;
}

void CLevelTable::ReleaseEntry(std::int64_t model) {
  CModelSearchState* state = StateAtCurrentLevel(model);
  if (state != nullptr) state->ReleaseCandidates();
}

// The first accepted candidate's vote ratio with its fraction dropped, so 87.9 gives 87. No state,
// no candidates, NaN and values too large to convert all give 0.
std::int64_t CLevelTable::ModelValueAtCurrentLevel(std::int64_t model) const {
  const CModelSearchState* state = StateAtCurrentLevel(model);
  if (state == nullptr || state->Accepted().IsEmpty()) return 0;
  const double score = state->Accepted()[0]->voteRatio;
  if (!(score > -9.0e15 && score < 9.0e15)) return 0;
  return static_cast<std::int64_t>(score);
}

std::int64_t CLevelTable::ModelOverflowAtCurrentLevel(std::int64_t model) const {
  const CModelSearchState* state = StateAtCurrentLevel(model);
  if (state == nullptr || state->Accepted().IsEmpty()) return 0;
  return state->GetCountShift();
}

// Sets both sizes on every path. For an edge result they come from the result itself if its box
// item is non-zero, otherwise from the third and fourth entries of the search box.
void CLevelTable::QueryTargetSize(zor::ZorId target, const CGeoSearchSettings& settings, std::int64_t& sizeX,
                                  std::int64_t& sizeY) {
  if (settings.GetTargetKind() == kTargetKindEdgeResult) {
    if (InquireEdgeResultItem(target, kEdgeResultBoxItem) != 0.0) {
      sizeX = static_cast<std::int64_t>(InquireEdgeResultItem(target, kEdgeResultSizeX));
      sizeY = static_cast<std::int64_t>(InquireEdgeResultItem(target, kEdgeResultSizeY));
    } else {
      sizeX = settings.GetSearchBox()[2];
      sizeY = settings.GetSearchBox()[3];
    }
    return;
  }
  sizeX = zor::InquireBuffer(target, zor::kBufferSizeX);
  sizeY = zor::InquireBuffer(target, zor::kBufferSizeY);
}
