/*
 * Turns a pose's correspondences into runs of matched target points and measures the pose on them:
 * fit error, score, segment coverage and target score. Two sets of results live side by side. The
 * saved set is filled by the first measurement after a reset, the current set is rewritten by
 * later ones, and currentRuns and currentCoverage point at the one in use. The pose matrix has to
 * be final before a sampling with reset, because the target window is derived from it there.
 * Sampling on given runs is keyed by its inputs, so that a repeat with the same inputs restores
 * the recorded measures instead of taking them again.
 */
#include "find/candidate_pose.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "find/candidate_source.h"
#include "find/matched_runs.h"
#include "find/pose_measures.h"
#include "foundation/typed_value.h"
#include "models/geo_model.h"
#include "zor/buffers.h"
#include "zor/edges.h"
#include "zor/objects.h"

namespace {

constexpr std::int64_t kMaskGrowStep = 512;
// The part of the model's point step that a matched target point claims on each side (1/sqrt 2).
constexpr double kRunHalfWidthFactor = 0.7071067811865476;
// The element code and item of an edge result's copy of its source image, read as an identifier.
constexpr zor::ZorInt64 kEdgeResultImageItem = zor::edge::kElementInt64 | zor::edge::kItemSourceImage;

template <typename T>
void CopyList(CGrowArray<T>& destination, const CGrowArray<T>& source) {
  destination.SetSize(source.GetSize(), false, false);
  CopyRange(destination.GetData(), source.GetData(), source.GetSize());
}

// The view of an image buffer as the pose reads it, from the view taken of it; samplesOnlyWhenUsable:
// the samples only for a buffer that gives directions (an edge result's image), else always.
void FillView(CPoseImageView& view, zor::ZorId image, const CAnyImageView& described, bool samplesOnlyWhenUsable,
              std::uint8_t directionSource) {
  view.FillAddress(image, described);
  // With no image the view is already empty. A plain buffer keeps its samples, and its direction
  // source stays untouched.
  if (image == 0 || !samplesOnlyWhenUsable) return;
  view.directionSource = directionSource;
  // Only the sample pointer is dropped; the buffer identifier and the sizes stay in the view and
  // still enter a resample key.
  if (!view.GivesDirections()) view.image.data = nullptr;
}

}  // namespace

void CPoseImageView::FillAddress(zor::ZorId id) { FillAddress(id, id != 0 ? DescribeImage(id) : CAnyImageView{}); }

// Identifier 0 gives an empty view even when a filled one is passed in.
void CPoseImageView::FillAddress(zor::ZorId id, const CAnyImageView& view) noexcept {
  buffer = id;
  // The buffer's own samples: a child's pixel (0, 0) is not its owner's.
  image = id != 0 ? view : CAnyImageView{};
}

// A position outside the image reads as 0, so a caller cannot tell it from a zero sample.
std::uint8_t CPoseImageView::ByteAt(std::int64_t x, std::int64_t y) const noexcept {
  if (!Contains(x, y)) return 0;
  return image.Bytes().At(x, y);
}

// Box c belongs to chain c of allChains. The boxes are copies, so the table has to be filled again
// when the chains change; a null edge set empties it.
void CChainBoxTable::Fill(const CEdgeSet* edgeSet) {
  m_edgeSet = edgeSet;
  const std::int64_t count = edgeSet != nullptr ? edgeSet->allChains.GetSize() : 0;
  m_boxes.SetSize(count, false, false);
  for (std::int64_t c = 0; c < count; ++c) {
    const CEdgeChain* chain = edgeSet->allChains[c];
    m_boxes[c] = CBox{chain->minX, chain->minY, chain->maxX, chain->maxY};
  }
}

// The CAnyTarget tag selects the common constructor, which takes the target as a plain CEdgeSet.
// The null views pointer makes that constructor inquire the images itself.
CCandidatePose::CCandidatePose(const CCandidateRecord& record, CModelEdgeSet* modelEdgeSetIn,
                               CTargetEdgeSet* targetEdgeSetIn, CGeoModel* modelIn, CGeoSearchSettings* settingsIn,
                               double fitToleranceIn)
    : CCandidatePose(CAnyTarget{}, record, modelEdgeSetIn, static_cast<CEdgeSet*>(targetEdgeSetIn), modelIn,
                     settingsIn, fitToleranceIn, nullptr) {}

CCandidatePose::CCandidatePose(const CCandidateRecord& record, CModelEdgeSet* modelEdgeSetIn,
                               CTargetEdgeSet* targetEdgeSetIn, CGeoModel* modelIn, CGeoSearchSettings* settingsIn,
                               double fitToleranceIn, const CPoseImageViews& views)
    : CCandidatePose(CAnyTarget{}, record, modelEdgeSetIn, static_cast<CEdgeSet*>(targetEdgeSetIn), modelIn,
                     settingsIn, fitToleranceIn, &views) {}

// Here a model edge set stands in the target's place; everything after construction treats it like
// any other target edge set.
CCandidatePose::CCandidatePose(const CCandidateRecord& record, CModelEdgeSet* modelEdgeSetIn,
                               CModelEdgeSet& otherModelEdgeSet, CGeoModel* modelIn, CGeoSearchSettings* settingsIn,
                               double fitToleranceIn)
    : CCandidatePose(CAnyTarget{}, record, modelEdgeSetIn, static_cast<CEdgeSet*>(&otherModelEdgeSet), modelIn,
                     settingsIn, fitToleranceIn, nullptr) {}

// currentRuns and currentCoverage point into the pose itself, so a memberwise copy of a pose would
// go on reading the lists of its source.
CCandidatePose::CCandidatePose(CAnyTarget, const CCandidateRecord& record, CModelEdgeSet* modelEdgeSetIn,
                               CEdgeSet* targetEdgeSetIn, CGeoModel* modelIn, CGeoSearchSettings* settingsIn,
                               double fitToleranceIn, const CPoseImageViews* views)
    : COccurrenceRecord(record),
      modelEdgeSet(modelEdgeSetIn),
      targetEdgeSet(targetEdgeSetIn),
      model(modelIn),
      settings(settingsIn),
      fitTolerance(fitToleranceIn),
      currentRuns(&matchedRuns),
      currentCoverage(&segmentCoverage) {
  // The measures start from zero and mean nothing until the first sampling.
  m_modelCoverage = 0.0;
  m_targetCoverage = 0.0;
  m_fitError = 0.0;
  m_score = 0.0;
  m_targetScore = 0.0;
  pointMask.SetGrowStep(kMaskGrowStep);
  targetPointMask.SetGrowStep(kMaskGrowStep);
  // With shared views, building a pose inquires nothing, which pays when many poses lie on the
  // same target. The other branch repeats the inquiries for its one pose and sets no chain box
  // table.
  if (views != nullptr) {
    TakeImageViews(*views);
  } else {
    CPoseImageViews inquired;
    inquired.FillModel(model, modelEdgeSet);
    inquired.FillTarget(targetEdgeSet, settings);
    TakeImageViews(inquired);
  }
}

// The masks come from the model and the image from the edge set. A null argument leaves the views
// it would have filled as they were.
void CPoseImageViews::FillModel(CGeoModel* model, const CModelEdgeSet* modelEdgeSet) {
  if (model != nullptr) {
    modelCombinedMask.FillAddress(model->GetCombinedMask());
    modelMask.FillAddress(model->GetDontCareMask());
  }
  if (modelEdgeSet != nullptr) {
    const CModelSource* source = modelEdgeSet->chainSource.Get();
    const bool edgeResult = modelEdgeSet->definitionKind == zor::kTypeEdgeResult;
    const zor::ZorId image = modelEdgeSet->definitionImage;
    FillView(modelImage, image, image != 0 ? DescribeImage(image) : CAnyImageView{}, edgeResult,
             edgeResult && source != nullptr ? source->imagesValid : 0);
  }
}

// Leaves the view as it was when there is no edge set or buffer. Null settings count as a target
// that is not an edge result.
void CPoseImageViews::FillTarget(const CEdgeSet* targetEdgeSet, const CGeoSearchSettings* settings) {
  if (targetEdgeSet == nullptr || targetEdgeSet->buffer == 0) return;
  const zor::ZorId buffer = targetEdgeSet->buffer;
  const bool edgeResult = settings != nullptr && settings->GetTargetKind() == kTargetKindEdgeResult;
  // The image the find handed in with the edge set: no inquiry.
  if (!edgeResult && !targetEdgeSet->bufferView.IsEmpty()) {
    FillView(target, buffer, targetEdgeSet->bufferView, false, 0);
    return;
  }
  // The object's type is asked first, so an image buffer is used directly even when the settings
  // say edge result. If neither route gives an image, the identifier stays 0 and the view becomes
  // empty.
  zor::ZorId image = 0;
  if (zor::InquireObjectType(buffer) == zor::kTypeImageBuffer) {
    image = buffer;
  } else if (edgeResult) {
    zor::ZorInt64 id = 0;
    if (zor::edge::GetResult(buffer, zor::kDefault, kEdgeResultImageItem, &id, nullptr) == 1) image = id;
  }
  const CModelSource* source = targetEdgeSet->chainSource.Get();
  FillView(target, image, image != 0 ? DescribeImage(image) : CAnyImageView{}, edgeResult,
           edgeResult && source != nullptr ? source->imagesValid : 0);
}

void CCandidatePose::TakeImageViews(const CPoseImageViews& views) {
  modelCombinedMaskView = views.modelCombinedMask;
  modelMaskView = views.modelMask;
  modelImageView = views.modelImage;
  targetImageView = views.target;
  targetChainBoxes = views.targetChainBoxes;
}

// The count of -1 tells Sample to build the runs from the correspondences; a count of 0 would mean
// no runs.
void CCandidatePose::SamplePose(bool reset) { Sample(reset, nullptr, nullptr, nullptr, -1); }

// The three arrays run in parallel, one element per chain. A missing array or a count of 0
// measures the pose with no runs at all and does not fall back on the correspondences. Answers
// true when the recorded measures were restored.
bool CCandidatePose::SamplePoseWithRuns(bool reset, const CRunIndexList* starts, const CRunIndexList* ends,
                                        const std::int64_t* chainIds, std::int64_t count) {
  const bool given = starts != nullptr && ends != nullptr && chainIds != nullptr && count > 0;
  // The reset changes the stamp, window and contrast mapping, which are all words of the key, and
  // TakeResample compares the new runs with the recorded ones. Both therefore come before the key
  // is used.
  BeginSample(reset);
  SetMatchedRuns(starts, ends, chainIds, given ? count : 0);
  const CResampleKey key = ResampleKey();
  // Without a saved set the pose has to be measured, since only MeasureWithRuns fills that set;
  // restoring a record does not.
  const bool reused = !reset && savedValid != 0 && TakeResample(key);
  if (!reused) {
    // The same key with other flags or runs: the image sampling of the model points stands.
    const bool sameKey = !reset && savedValid != 0 && resample.valid != 0 && resample.key == key;
    // Under a different key the target samples kept from earlier belong to other inputs, so they
    // are dropped before measuring.
    if (!sameKey) targetSamples.valid = 0;
    MeasureWithRuns(sameKey ? &resample.sampledWeight : nullptr);
    RecordResample(key);
  }
  // Both routes have set the pointers back to the current lists, so the mark must say the same.
  usingSaved = 0;
  return reused;
}

// A negative count builds the runs from the correspondences; otherwise the given ones replace
// them. This route neither consults nor updates the resample record.
void CCandidatePose::Sample(bool reset, const CRunIndexList* starts, const CRunIndexList* ends,
                            const std::int64_t* chainIds, std::int64_t count) {
  BeginSample(reset);
  // Building the runs reads neither the fit error nor the score, and those do not read the runs.
  if (count < 0) {
    BuildMatchedRuns(MatchedRunHalfWidth());
  } else {
    SetMatchedRuns(starts, ends, chainIds, count);
  }
  MeasureWithRuns();
}

// Without a reset the stamp, the saved set, the window and the contrast mapping of the last reset
// stay in force. With one, the raised stamp makes the key differ from the recorded one, and
// clearing savedValid lets the next measurement become the saved set.
void CCandidatePose::BeginSample(bool reset) {
  if (!reset) return;
  ++fitStamp;
  savedValid = 0;
  samplingStep = modelEdgeSet != nullptr ? modelEdgeSet->samplingStep : 1;
  ComputeTargetWindow();
  ComputeContrastMapping();
}

void CCandidatePose::MeasureWithRuns(const double* sampledWeight) {
  ComputeFitError();
  ComputeScore(sampledWeight);
  ComputeSegmentCoverage();
  // The pointers may still name the saved lists after UseSavedPoints. They are set back before the
  // target score, so that whatever it reads through them is the new data.
  currentRuns = &matchedRuns;
  currentCoverage = &segmentCoverage;
  ComputeTargetScore(sampledWeight != nullptr);
  // Kept apart from m_score and m_targetScore because UseSavedPoints overwrites those two;
  // UseCurrentPoints brings them back from here.
  lastScore = m_score;
  lastTargetScore = m_targetScore;
  // Only the first measurement after a reset is saved. If it scores 80 and a later sampling on
  // shortened runs scores 55, savedScore stays 80 while lastScore becomes 55.
  if (savedValid == 0) {
    savedScore = m_score;
    savedTargetScore = m_targetScore;
    CopyList(savedRuns, matchedRuns);
    CopyList(savedCoverage, segmentCoverage);
    savedValid = 1;
  }
}

namespace {

// Appends the words of a key (no more than it holds).
class CKeyWriter {
 public:
  explicit CKeyWriter(CResampleKey& key) : m_key(key) {}
  // A key that could not hold every word equals no key.
  ~CKeyWriter() { m_key.complete = m_count <= CResampleKey::kWords ? 1 : 0; }
  CKeyWriter(const CKeyWriter&) = delete;
  CKeyWriter& operator=(const CKeyWriter&) = delete;
  // Counting goes on past the capacity, which is how the destructor learns that words were lost.
  void Put(std::uint64_t word) noexcept {
    if (m_count < CResampleKey::kWords) m_key.words[m_count] = word;
    ++m_count;
  }
  void Put(std::int64_t value) noexcept { Put(static_cast<std::uint64_t>(value)); }
  // Doubles enter by their bits, so 0.0 and -0.0 give different keys. The cost of such a mismatch
  // is one more measurement.
  void Put(double value) noexcept { Put(std::bit_cast<std::uint64_t>(value)); }
  void Put(bool value) noexcept { Put(std::uint64_t{value ? 1u : 0u}); }
  void Put(const void* address) noexcept { Put(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address))); }
  // The samples enter by address, not by content: pixels rewritten in place leave the key the
  // same.
  void Put(const CPoseImageView& view) noexcept {
    Put(static_cast<std::uint64_t>(view.buffer));
    Put(view.image.data);
    Put(view.image.width);
    Put(view.image.height);
    Put(view.image.pitch);
    Put(static_cast<std::int64_t>(view.image.type));
    Put(static_cast<std::int64_t>(view.image.bands));
    Put(std::uint64_t{view.directionSource});
  }
  // What the scoring reads of an edge set apart from its chains' contents.
  void Put(const CEdgeSet* set) noexcept {
    // The cast selects the address overload. Without it the call would choose this same function
    // again and recurse without end.
    Put(static_cast<const void*>(set));
    if (set == nullptr) return;
    Put(static_cast<const void*>(set->allChains.GetData()));
    Put(set->allChains.GetSize());
    Put(static_cast<const void*>(set->chainSource.Get()));
    Put(static_cast<const void*>(set->featureGroups.get()));
    Put(static_cast<const void*>(set->featureList.Get()));
  }

 private:
  CResampleKey& m_key;
  int m_count = 0;
};

// Zero bytes are answered first because an empty list may have a null data pointer, which memcmp
// must not be given.
bool SameBytes(const void* a, const void* b, std::int64_t bytes) noexcept {
  return bytes == 0 || std::memcmp(a, b, static_cast<std::size_t>(bytes)) == 0;
}

// Elements are compared byte for byte, so any padding in T would count as content.
template <typename T>
bool SameList(const CGrowArray<T>& a, const CGrowArray<T>& b) noexcept {
  return a.GetSize() == b.GetSize() &&
         SameBytes(a.GetData(), b.GetData(), a.GetSize() * static_cast<std::int64_t>(sizeof(T)));
}

}  // namespace

bool CResampleKey::operator==(const CResampleKey& other) const noexcept {
  return complete != 0 && other.complete != 0 && SameBytes(words, other.words, sizeof(words));
}

CResampleKey CCandidatePose::ResampleKey() const {
  CResampleKey key;
  Write(key);
  return key;
}

// Anything the measures depend on has to be a word here, or a stale record would be taken for a
// fresh one. The flags enter only by their number and the runs not at all; TakeResample compares
// both as lists, which lets SamplePoseWithRuns recognise an equal key with different runs.
void CCandidatePose::Write(CResampleKey& key) const {
  CKeyWriter w(key);
  w.Put(fitStamp);
  w.Put(static_cast<const void*>(model));
  w.Put(static_cast<const void*>(settings));
  w.Put(static_cast<const void*>(correspondences.GetData()));
  w.Put(correspondences.GetSize());
  w.Put(correspondenceFlags.GetSize());
  for (int k = 0; k < 9; ++k) w.Put(m_forward.Data()[k]);
  w.Put(m_angle);
  w.Put(m_scale);
  w.Put(m_polarity);
  w.Put(fitTolerance);
  w.Put(samplingStep);
  for (const std::int64_t v : targetWindow) w.Put(v);
  w.Put(modelToTargetGain);
  w.Put(modelToTargetOffset);
  w.Put(targetToModelGain);
  w.Put(targetToModelOffset);
  w.Put(targetMeanMagnitude);
  w.Put(modelMeanMagnitude);
  w.Put(modelMaskView);
  w.Put(modelCombinedMaskView);
  w.Put(modelImageView);
  w.Put(targetImageView);
  // Null settings or a null model write fewer words, but their addresses are already in the key
  // and tell the two cases apart.
  if (settings != nullptr) {
    w.Put(settings->GetWorkingScale());
    w.Put(settings->GetCalibratedPixelScale());
    w.Put(static_cast<std::uint64_t>(settings->GetCalibrationCarrier()));
    w.Put(settings->GetWorldOriginX());
    w.Put(settings->GetWorldOriginY());
  }
  if (model != nullptr) {
    const CModelFindValues& values = model->FindValues();
    w.Put(model->GetFitErrorWeighting());
    w.Put(model->IsCalibrated());
    w.Put(model->IsSynthetic());
    w.Put(model->GetReferenceScale());
    w.Put(model->GetNominalScale());
    w.Put(model->GetPixelScale());
    w.Put(model->GetBoxOriginX());
    w.Put(model->GetBoxOriginY());
    w.Put(model->GetBoxWidth());
    w.Put(model->GetBoxHeight());
    w.Put(values.calibrationOffsetX);
    w.Put(values.calibrationOffsetY);
  }
  w.Put(static_cast<const CEdgeSet*>(modelEdgeSet));
  if (modelEdgeSet != nullptr) {
    w.Put(modelEdgeSet->totalWeight);
    w.Put(modelEdgeSet->pointCount);
  }
  w.Put(targetEdgeSet);
}

// Recording and restoring walk this one table, so the order only has to agree with itself. A new
// measure needs an entry here and a larger kMeasures; a count raised alone would leave null member
// pointers at the end. fitErrorCount is handled separately by both.
double CCandidatePose::* const CCandidatePose::kResampledMeasures[CResampleRecord::kMeasures] = {
    &CCandidatePose::positiveCoverage, &CCandidatePose::negativeCoverage, &CCandidatePose::m_modelCoverage,
    &CCandidatePose::m_score,          &CCandidatePose::m_fitError,       &CCandidatePose::fitErrorNormaliser,
    &CCandidatePose::fitErrorMean,     &CCandidatePose::fitErrorSum,      &CCandidatePose::fitErrorMinimum,
    &CCandidatePose::fitErrorMaximum,  &CCandidatePose::m_targetCoverage, &CCandidatePose::m_targetScore,
    &CCandidatePose::lastScore,        &CCandidatePose::lastTargetScore};

// Nothing is changed before the comparison succeeds, so after false the caller can measure as
// usual. The saved set is left alone either way.
bool CCandidatePose::TakeResample(const CResampleKey& key) {
  const CResampleRecord& r = resample;
  if (r.valid == 0 || !(r.key == key) || !SameList(r.flags, correspondenceFlags) || !SameList(r.runs, matchedRuns)) {
    return false;
  }
  for (int k = 0; k < CResampleRecord::kMeasures; ++k) this->*kResampledMeasures[k] = r.measures[k];
  fitErrorCount = r.fitErrorCount;
  CopyList(segmentCoverage, r.coverage);
  currentRuns = &matchedRuns;
  currentCoverage = &segmentCoverage;
  return true;
}

// Has to follow MeasureWithRuns directly, so that the last scores and lastSampledWeight belong to
// the same flags and runs as the key.
void CCandidatePose::RecordResample(const CResampleKey& key) {
  CResampleRecord& r = resample;
  r.key = key;
  CopyList(r.flags, correspondenceFlags);
  CopyList(r.runs, matchedRuns);
  CopyList(r.coverage, segmentCoverage);
  for (int k = 0; k < CResampleRecord::kMeasures; ++k) r.measures[k] = this->*kResampledMeasures[k];
  r.fitErrorCount = fitErrorCount;
  r.sampledWeight = lastSampledWeight;
  r.valid = 1;
}

std::int64_t CCandidatePose::MatchedRunHalfWidth() const {
  // The model's unit size over the target's: both are 1 here.
  constexpr double kUnitRatio = 1.0;
  const double step = static_cast<double>(samplingStep > 0 ? samplingStep : 1);
  // A step of 4 at scale 1 gives 4 * 0.7071 = 2.83, rounded up to 3 points on each side. At scale
  // 0.25 the product is 0.71 and the result is 1.
  const double h = std::ceil(kUnitRatio * step * kRunHalfWidthFactor * m_scale);
  // The negated test also catches a NaN, which then gives 1. The upper bound keeps the conversion
  // to an integer defined for a huge scale.
  if (!(h > 1.0)) return 1;
  return h < 1e15 ? static_cast<std::int64_t>(h) : std::int64_t{1000000000000000};
}

// The member hides the free function of the same name, hence the global qualifier.
void CCandidatePose::BuildMatchedRuns(std::int64_t halfWidth) {
  ::BuildMatchedRuns(correspondences, correspondenceFlags, halfWidth, matchedRuns);
}

// The nth start of a chain pairs with its nth end. Starts 10 and 40 with ends 25 and 60 on chain 7
// give the runs 7: 10 to 25 and 7: 40 to 60. The walk stops at the shorter list, so an index
// without a partner makes no run. With count 0 the arrays are not read and may be null.
void CCandidatePose::SetMatchedRuns(const CRunIndexList* starts, const CRunIndexList* ends,
                                    const std::int64_t* chainIds, std::int64_t count) {
  matchedRuns.SetSize(0, true, false);
  for (std::int64_t c = 0; c < count; ++c) {
    const CRunIndexList::Node* first = starts[c].GetFirst();
    const CRunIndexList::Node* last = ends[c].GetFirst();
    const CRunIndexList::Node* firstEnd = starts[c].GetSentinel();
    const CRunIndexList::Node* lastEnd = ends[c].GetSentinel();
    for (; first != firstEnd && last != lastEnd; first = first->next, last = last->next) {
      CPoseRunRecord run;
      run.chainId = chainIds[c];
      run.first = first->payload;
      run.last = last->payload;
      matchedRuns.Append(run);
    }
  }
}

void CCandidatePose::ComputeSegmentCoverage() {
  // Emptied before the test, so that a target without feature groups or a feature list ends with
  // no coverage instead of that of the previous sampling.
  segmentCoverage.SetSize(0, true, false);
  if (targetEdgeSet == nullptr || !targetEdgeSet->featureGroups || targetEdgeSet->featureList.Get() == nullptr) return;
  ::ComputeSegmentCoverage(matchedRuns, *targetEdgeSet->featureGroups, *targetEdgeSet->featureList, segmentCoverage);
}

// Carries the model's box into target pixels and takes the upright box around it. Without a model
// or settings the window keeps its previous values.
void CCandidatePose::ComputeTargetWindow() {
  if (model == nullptr || settings == nullptr) return;
  const double factor = model->GetReferenceScale() / model->GetNominalScale();
  double box[4];
  model->GetBoxCorners(box);
  const double s = settings->GetWorkingScale();
  const double p = settings->GetCalibratedPixelScale();
  const CModelFindValues& values = model->FindValues();
  for (int k = 0; k < 4; ++k) {
    double v = box[k] * factor;
    // Even indices of the box are x values and odd ones y values, which decides the calibration
    // offset each one gets.
    if (model->IsCalibrated()) v = p * v + ((k & 1) == 0 ? values.calibrationOffsetX : values.calibrationOffsetY);
    // Scales about pixel centres: at a working scale of 0.5 the coordinate 9 becomes 9.5 * 0.5 -
    // 0.5 = 4.25, while the outer edge at -0.5 stays where it is.
    box[k] = (v + 0.5) * s - 0.5;
  }
  const double* row = m_forward.Row(0);
  const double a = row[0];
  const double b = row[1];
  const double tx = row[2];
  const double ty = m_forward.Row(1)[2];
  double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
  // Bit 0 of the corner number selects the x side and bit 1 the y side, so corner 3 is (box[2],
  // box[3]).
  for (int corner = 0; corner < 4; ++corner) {
    const double x = box[(corner & 1) != 0 ? 2 : 0];
    const double y = box[(corner & 2) != 0 ? 3 : 1];
    const double mx = a * x + b * y;
    // The second row is taken to be (-b, a), so the window holds for a rotation with uniform scale
    // and not for a general affine matrix. With a = 0 and b = 1 the corner (10, 4) maps to (4,
    // -10).
    const double my = a * y - b * x;
    // The first corner seeds all four bounds; otherwise the initial zeros would pull the origin
    // into the box.
    if (corner == 0 || mx < minX) minX = mx;
    if (corner == 0 || mx > maxX) maxX = mx;
    if (corner == 0 || my < minY) minY = my;
    if (corner == 0 || my > maxY) maxY = my;
  }
  // Rounding goes outwards, so 12.3 to 47.1 becomes 12 to 48. The window is not clipped to the
  // target here and may reach beyond it.
  targetWindow[0] = DoubleToInt64(std::floor(minX + tx));
  targetWindow[1] = DoubleToInt64(std::floor(minY + ty));
  targetWindow[2] = DoubleToInt64(std::ceil(maxX + tx));
  targetWindow[3] = DoubleToInt64(std::ceil(maxY + ty));
}

// Switches by pointer and copies no list, so UseCurrentPoints can undo it. A sampling must have
// filled the saved set first, since savedValid is not tested. Only the two scores change with the
// lists; the fit error and the coverage measures remain those of the last measurement.
void CCandidatePose::UseSavedPoints() noexcept {
  currentRuns = &savedRuns;
  currentCoverage = &savedCoverage;
  m_score = savedScore;
  m_targetScore = savedTargetScore;
  usingSaved = 1;
}

void CCandidatePose::UseCurrentPoints() noexcept {
  currentRuns = &matchedRuns;
  currentCoverage = &segmentCoverage;
  m_score = lastScore;
  m_targetScore = lastTargetScore;
  usingSaved = 0;
}

// Makes the saved set the current one too, and the previous current set is lost. m_score,
// m_targetScore and the pointers are left alone, so the copied scores take effect at the next
// UseCurrentPoints.
void CCandidatePose::CopySavedPointsToCurrent() {
  lastScore = savedScore;
  lastTargetScore = savedTargetScore;
  CopyList(matchedRuns, savedRuns);
  CopyList(segmentCoverage, savedCoverage);
}
