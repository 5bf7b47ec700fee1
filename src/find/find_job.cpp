/*
 * Runs one find over up to two levels. The target's edges are prepared at the first level and
 * voted into candidate peaks; then the box that the search answers is prepared again at the last
 * level, where the evaluator turns candidates into occurrence records. PrepareTarget works on
 * m_search, so Find must build that object before the call, and drops it before returning. The
 * working level, the models' region offsets and the calibration carrier are shared state that Find
 * changes on its way, so its exits have to settle them.
 */
#include "find/find_job.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "edges/chains/edge_chain.h"
#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "find/candidate_evaluator.h"
#include "find/candidate_tracker.h"
#include "find/find_engine.h"
#include "find/find_setup.h"
#include "models/geo_model.h"
#include "matching/model_source.h"
#include "numerics/occurrence_record.h"
#include "foundation/band_runner.h"
#include "foundation/memory.h"
#include "models/feature_stage.h"
#include "foundation/kept_host_buffers.h"
#include "zor/buffers.h"
#include "zor/settings.h"
#include "zor/types.h"

// ---- The find job ---------------------------------------------------------------------------------

namespace {

constexpr double kUnsetPercent = 268435456.0;  // Z_DEFAULT
constexpr int kFirstPercentSetting = 0;        // model control type 131

// The models' region offsets set to one value.
void SetRegionOffsets(CFindJob::CModelList& models, double x, double y) {
  for (auto* node = models.GetFirst(); node != models.GetSentinel(); node = node->next) {
    if (node->payload != nullptr) node->payload->SetRegionOffset(x, y);
  }
}

// The smallest high threshold the point collection recorded over the level list.
std::int64_t SmallestCollectionThreshold(CFindJob::CEdgeSetList& list) {
  // An empty list answers this start value, which then goes into the source limits as it is.
  std::int64_t m = 2147483647;
  for (auto* node = list.GetFirst(); node != list.GetSentinel(); node = node->next) {
    m = std::min(m, node->payload.collectionThresholds[1]);
  }
  return m;
}

void SetSourceLimits(CTargetEdgeSet& set, std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
  set.sourceSettings[0] = a;
  set.sourceSettings[1] = b;
  set.sourceSettings[2] = c;
  set.sourceSettings[3] = d;
}

// Frees a child buffer when the find made one.
class CChildBuffer {
 public:
  // Free clears the id, so the destructor does nothing after an explicit Free. Set does not free a
  // buffer already held, so it is meant for one child per object.
  CChildBuffer() = default;
  ~CChildBuffer() { Free(); }
  CChildBuffer(const CChildBuffer&) = delete;
  CChildBuffer& operator=(const CChildBuffer&) = delete;
  void Set(zor::ZorId id) noexcept { m_id = id; }
  zor::ZorId Get() const noexcept { return m_id; }
  void Free() noexcept {
    if (m_id != 0) zor::FreeBuffer(m_id);
    m_id = 0;
  }

 private:
  zor::ZorId m_id = 0;
};

}  // namespace

bool AnyModelReady(const CFindSearch& search) {
  for (std::int64_t m = 0; m < search.GetObjectCount(); ++m) {
    const CModelSearchState* state = search.GetState(m);
    if (state != nullptr && state->HasMoreCandidates()) return true;
  }
  return false;
}

CFindJob::~CFindJob() = default;

bool CFindJob::Initialise() { return true; }
void CFindJob::BeginFind() {}

void CFindJob::ResolveModelDefaults(CGeoSearchSettings& settings, CModelList& models) {
  settings.ResolveAutoFactor();
  const std::int64_t speed = settings.GetSpeed();
  for (auto* node = models.GetFirst(); node != models.GetSentinel(); node = node->next) {
    CGeoModel* model = node->payload;
    if (model == nullptr) continue;
    model->ResolvePercentSettings();
    // Only an unset percentage gets a default, and a speed outside 1 to 4 leaves it unset.
    // ResolvePercentSettings has to run first, as the value is read after it.
    if (model->GetPercentSettings()[2 * kFirstPercentSetting] == kUnsetPercent) {
      if (speed == 3 || speed == 4) model->SetPercentDerived(kFirstPercentSetting, 90.0);
      if (speed == 1 || speed == 2) model->SetPercentDerived(kFirstPercentSetting, 60.0);
    }
  }
}

// Voting must come before ExtractPeaks, which takes the peaks for each model state from the votes.
// Outside Find there is no search object and the call does nothing.
void CFindJob::PrepareTarget(CTargetEdgeSet& target) {
  if (m_search == nullptr) return;
  VoteTarget(*m_search, target, m_models, m_stages, m_settings, m_settings->GetCalibrationCarrier() != 0);
  for (std::int64_t m = 0; m < m_search->GetObjectCount(); ++m) {
    CModelSearchState* state = m_search->GetState(m);
    if (state != nullptr) state->ExtractPeaks();
  }
}

bool CFindJob::Find(zor::ZorId buffer, CTargetEdgeSet* target, CObjArray<COccurrenceRecord>& records,
                    double region[4]) {
  if (m_settings == nullptr || m_models == nullptr || m_levelList == nullptr || m_stages == nullptr ||
      target == nullptr) {
    return false;
  }
  CGeoSearchSettings& settings = *m_settings;
  CTargetEdgeSet& edges = *target;
  const bool edgeResult = settings.GetTargetKind() == kTargetKindEdgeResult;
  // 1. to 4.: the defaults, the target's size against the first level, the model offset.
  ResolveModelDefaults(settings, *m_models);
  CFindFrame frame;
  if (!BeginFindFrame(buffer, settings, *m_models, frame)) return false;
  const std::int64_t width = frame.width;
  const std::int64_t height = frame.height;
  const std::int64_t first = frame.first;
  const std::int64_t last = frame.last;
  const double x0 = frame.offsetX;
  const double y0 = frame.offsetY;
  const zor::ZorId carrier = frame.carrier;
  CChildBuffer child;
  bool usedChild = false;
  bool result = false;
  std::int64_t box[4] = {0, 0, width, height};
  {
    // 5., 6.
    const std::int64_t threshold = SmallestCollectionThreshold(*m_levelList);
    settings.SetWorkingLevel(first);
    edges.Bind(&settings, m_models, nullptr);
    SetSourceLimits(edges, -1, threshold, -1, -1);
    // Prepare answers 0 on success. A failure here skips everything up to the common end, where
    // the result is still false.
    bool ok = edges.Prepare(buffer, true) == 0;
    if (ok) {
      // 7., 8.
      const CModelSource* source = edges.chainSource.Get();
      // The thresholds of the first preparation are kept now, because the target is bound and
      // prepared again for the last level below. Without a source both are -1.
      const std::int64_t t1 = source != nullptr ? source->lowThreshold : -1;
      const std::int64_t t2 = source != nullptr ? source->highThreshold : -1;
      const double bounds[4] = {edges.minX, edges.minY, edges.maxX, edges.maxY};
      m_search.reset();  // its buffers serve the new search
      m_search = std::make_unique<CFindSearch>(buffer, bounds, &settings, m_models, m_stages);
      PrepareTarget(edges);
      // 9.
      if (!AnyModelReady(*m_search)) {
        // With a single level, finding no candidates is a successful find, and records and region
        // stay as the caller passed them. With two levels the answer is false and the target is
        // left bound to the last level.
        if (first == last) {
          result = true;
        } else {
          settings.SetWorkingLevel(last);
          edges.Bind(&settings, m_models, nullptr);
        }
        ok = false;
      }
      // 10. The part of the target searched at the last level.
      if (ok && first != last) {
        zor::ZorId source = buffer;
        // An edge-result target gets no child buffer: the whole buffer is prepared again and box
        // keeps its full size.
        if (!edgeResult) {
          if (!m_search->ComputeUnionBox(&box[0], &box[1], &box[2], &box[3])) {
            ok = false;  // a union box too small ends the find
          } else {
            child.Set(zor::AllocateRegionChild(buffer, box[0], box[1], box[2], box[3]));
            if (child.Get() == 0) FatalBufferMemoryExit();
            settings.ReportHostTrace(child.Get(), buffer, box[0], box[1]);
            // The carrier moves to the child only if one was set. usedChild records that a child
            // was made, so that the exits know to move the carrier back.
            if (carrier != 0) settings.SetCalibrationCarrier(child.Get());
            usedChild = true;
            source = child.Get();
          }
        }
        if (ok) {
          settings.SetWorkingLevel(last);
          edges.Bind(&settings, m_models, nullptr);
          // This time the limits are the two thresholds read from the first level's source, in the
          // last two slots.
          SetSourceLimits(edges, -1, -1, t1, t2);
          ok = edges.Prepare(source, true) == 0;
          // This exit bypasses the common end, so it does its own cleanup. The region offsets need
          // none, as they are first changed further down.
          if (!ok) {
            child.Free();
            settings.SetWorkingLevel(last);
            m_search.reset();
            if (carrier != 0 && usedChild) settings.SetCalibrationCarrier(buffer);
            return false;
          }
        }
      } else if (ok) {
        m_search->SetRegion(0, 0, width, height);
      }
      if (ok) {
        // 11., 12.
        SetRegionOffsets(*m_models, static_cast<double>(box[0]) + x0, static_cast<double>(box[1]) + y0);
        CCandidateEvaluator evaluator(&settings, m_models, m_levelList, &edges, m_search.get());
        CPosePtrArray results;
        // Each turn evaluates twice, the second time in drain mode unless time has run out, and
        // then collects. Collecting also follows a timeout, so what was found until then is kept.
        // The loop ends at the total limit, when no model has candidates left, or on a timeout.
        while (evaluator.foundTotal < evaluator.totalLimit) {
          if (!AnyModelReady(*m_search)) break;
          if (settings.IsTimedOut()) break;
          settings.CheckDeadline();
          evaluator.EvaluatePendingCandidates(0, 0);
          if (!settings.IsTimedOut()) {
            m_search->SetDrainMode(true);
            evaluator.EvaluatePendingCandidates(0, 0);
          }
          evaluator.CollectResults(results);
          if (evaluator.foundTotal >= evaluator.totalLimit) break;
        }
        // 13.
        region[0] = static_cast<double>(box[0]);
        region[1] = static_cast<double>(box[1]);
        region[2] = static_cast<double>(box[0] + box[2] - 1);
        region[3] = static_cast<double>(box[1] + box[3] - 1);
        records.SetSize(results.GetSize());
        // The records are assigned by value while the evaluator and its results still exist; both
        // go out of scope at the end of this block.
        for (std::int64_t i = 0; i < results.GetSize(); ++i) records[i] = *results[i];
        child.Free();
        result = true;
      }
    }
  }
  // 14.
  settings.SetWorkingLevel(last);
  m_search.reset();
  SetRegionOffsets(*m_models, x0, y0);
  // The carrier took the child's calibration: it gets the search buffer's back.
  if (carrier != 0 && usedChild) settings.SetCalibrationCarrier(buffer);
  return result;
}
