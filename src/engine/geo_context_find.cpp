// The context's find: one pass of the find driver, or two at two pyramid levels in the first
// search mode, then everything the result needs of the find copied into it.
#include <cmath>
#include <cstdint>
#include <memory>

#include "engine/code_path_report.h"
#include "engine/find_output.h"
#include "engine/find_target_edges.h"
#include "engine/geo_context.h"
#include "engine/geo_result.h"
#include "engine/target_cache.h"
#include "foundation/sentinel_values.h"
#include "foundation/target_size.h"
#include "settings/warnings.h"
#include "matching/model_edge_sets.h"
#include "matching/edge_set_prepare.h"
#include "find/candidate_evaluator.h"
#include "find/candidate_pose.h"
#include "find/find_engine.h"
#include "find/parallel_find_engine.h"
#include "find/seed_candidates.h"
#include "foundation/exceptions.h"
#include "foundation/obj_array.h"
#include "models/geo_model.h"
#include "foundation/kept_host_buffers.h"
#include "models/model_edge_set_ops.h"
#include "models/model_prep_data.h"
#include "matching/model_source.h"
#include "numerics/occurrence_record.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/edges.h"

namespace {

// The value CopyFindIntoResult stores as the context type for the first search mode; any other
// mode is stored as the controlled type.
constexpr std::int64_t kContextTypeGeneral = 8192;
constexpr std::int64_t kContextTypeControlled = 32768;
// Given to a single model whose own search box fails. It does not end the pass, which goes on if
// the merged region is still usable.
constexpr std::int64_t kWarningOutsideTarget = 11;
// Half the largest double: the empty region.
constexpr double kEmptyRegion = 8.988465674311579e307;
// The 8-bit copy of a search buffer without host memory.
constexpr zor::ZorId kCopySystem = 0x7f000003;
constexpr zor::ZorInt64 kCopyType = 8;
constexpr zor::ZorInt64 kCopyAttribute = 20;
constexpr std::int64_t kAspectInX = 0x80000;
// Items of an edge-result target (the whole result).
constexpr std::int64_t kItemHasSize = zor::edge::kAvailable | zor::edge::kElementIdentifier | zor::edge::kItemSourceImage;
constexpr std::int64_t kItemBands = zor::edge::kElementIdentifier | zor::edge::kItemSourceBands;
constexpr std::int64_t kItemKind = zor::edge::kElementIdentifier | zor::edge::kItemKind;
constexpr std::int64_t kGeometryKind = 0x800;
constexpr std::int64_t kEdgelBoxMargin = 2;

// The part of the target that a pass measures.
struct CTargetFrame {
  // The offsets stay zero except for an edge result without a size, whose edgel box may begin
  // anywhere, even at negative coordinates.
  double offsetX = 0.0;
  double offsetY = 0.0;
  double sizeX = 0.0;
  double sizeY = 0.0;
};

double EdgeItem(zor::ZorId target, std::int64_t item) { return InquireEdgeResultItem(target, item); }

// Measures the target and records its kind, the geometry byte and the box byte in the settings.
CTargetFrame MeasureTarget(CGeoSearchSettings& settings, const CFindTarget& record) {
  // Both kinds of target set the kind and the edgel box, but only an edge result sets the
  // edge-result flag. After an image the flag keeps its earlier value, so a reader has to rule out
  // an image first.
  CTargetFrame frame;
  std::int64_t box[4] = {0, 0, 0, 0};
  const zor::ZorId target = record.id;
  if (record.kind == kTargetKindEdgeResult) {
    settings.SetTargetKind(kTargetKindEdgeResult);
    const bool hasSize = EdgeItem(target, kItemHasSize) != 0.0;
    // Stays zero when the result has no size, so the band test below cannot pass by accident.
    double bands = 0.0;
    if (hasSize) {
      frame.sizeX = EdgeItem(target, kEdgeResultSizeX);
      frame.sizeY = EdgeItem(target, kEdgeResultSizeY);
      bands = EdgeItem(target, kItemBands);
      // A disabled box is written as well, which clears one left in the settings by an earlier
      // target.
      settings.SetEdgelBox(false, box);
    } else {
      constexpr std::int64_t kDouble = zor::edge::kElementDouble;
      const double minX = std::floor(EdgeItem(target, kDouble | zor::edge::kItemSmallestX));
      const double minY = std::floor(EdgeItem(target, kDouble | zor::edge::kItemSmallestY));
      const double maxX = std::ceil(EdgeItem(target, kDouble | zor::edge::kItemLargestX));
      const double maxY = std::ceil(EdgeItem(target, kDouble | zor::edge::kItemLargestY));
      // The box grows by the margin on each side, so the origin moves by 2 and the size grows by
      // 4. Edgels from x = 10.3 to 20.6 floor and ceil to 10 and 21, which gives origin 8 and size
      // 11 + 4 = 15.
      box[0] = static_cast<std::int64_t>(minX) - kEdgelBoxMargin;
      box[1] = static_cast<std::int64_t>(minY) - kEdgelBoxMargin;
      box[2] = static_cast<std::int64_t>(maxX - minX) + 2 * kEdgelBoxMargin;
      box[3] = static_cast<std::int64_t>(maxY - minY) + 2 * kEdgelBoxMargin;
      settings.SetEdgelBox(true, box);
      frame.offsetX = static_cast<double>(box[0]);
      frame.offsetY = static_cast<double>(box[1]);
      frame.sizeX = static_cast<double>(box[2]);
      frame.sizeY = static_cast<double>(box[3]);
    }
    const double kind = EdgeItem(target, kItemKind);
    // Exact comparison of doubles is fine here, since both sides hold small whole numbers.
    settings.SetEdgeResultFlag(hasSize && bands == 1.0 && kind == static_cast<double>(kGeometryKind));
    return frame;
  }
  settings.SetTargetKind(kTargetKindImage);
  settings.SetEdgelBox(false, box);
  frame.sizeX = record.size.width;
  frame.sizeY = record.size.height;
  return frame;
}

// The host buffers and the edge set of one pass, released on every way out: the copy, then the
// child, then the edge set.
class CPassResources {
 public:
  CPassResources() = default;
  // The body runs before the members are destroyed, so the edge set outlives both buffers. The
  // target itself is not held here and is therefore not freed by a pass.
  ~CPassResources() {
    if (copy != 0) zor::FreeBuffer(copy);
    if (child != 0) zor::FreeBuffer(child);
  }
  // A copied object would free the same two buffers a second time.
  CPassResources(const CPassResources&) = delete;
  CPassResources& operator=(const CPassResources&) = delete;

  zor::ZorId child = 0;
  zor::ZorId copy = 0;
  std::unique_ptr<CTargetEdgeSet> edges;
};

// Every pass that gets as far as its search buffer sets these, to zero for a whole image too,
// since a model would otherwise keep the offset of an earlier region.
void SetRegionOffsets(CGeoContext::CModelList& models, double x, double y) {
  for (auto* node = models.GetFirst(); node != models.GetSentinel(); node = node->next) {
    if (node->payload != nullptr) node->payload->SetRegionOffset(x, y);
  }
}

// One model with search data is enough to go on; ComputeSearchRegion passes over those without.
bool AnyModelHasSearchData(CGeoContext::CModelList& models) {
  for (auto* node = models.GetFirst(); node != models.GetSentinel(); node = node->next) {
    if (node->payload != nullptr && node->payload->GetSearchData() != nullptr) return true;
  }
  return false;
}

// What the output conversion reads of a record's model.
CFindModelFrame ModelFrame(const CGeoModel& model) {
  CFindModelFrame frame;
  frame.userLabel = model.GetUserLabel();
  double rx = model.GetReferenceX();
  double ry = model.GetReferenceY();
  if (model.IsCalibrated()) {
    // The conversion writes to separate variables, so a point that fails to convert leaves the
    // reference in pixels instead of half changed.
    double x = rx;
    double y = ry;
    if (model.ConvertPoint(zor::kPixelToWorld, rx, ry, &x, &y)) {
      rx = x;
      ry = y;
    }
  } else {
    rx *= model.GetPixelScale();
    ry *= model.GetPixelScale();
  }
  frame.referenceX = rx;
  frame.referenceY = ry;
  frame.referenceAngle = model.GetReferenceAngle();
  const double second = model.GetReferenceScale();
  // A reference scale of zero gives the neutral quotient 1. With nominal scale 1.0 and reference
  // scale 0.5 the quotient is 2.0.
  frame.scaleQuotient = second != 0.0 ? model.GetNominalScale() / second : 1.0;
  frame.calibrated = model.IsCalibrated();
  frame.worldOffsetX = model.FindValues().calibrationOffsetX;
  frame.worldOffsetY = model.FindValues().calibrationOffsetY;
  frame.anyPolarity = !model.HasKnownPolarity();
  return frame;
}

}  // namespace

// Grows region to the union of the models' boxes, so the caller must pass in an inverted one.
// Elements 0 and 1 are the low corner, 2 and 3 the high corner, both inclusive. Boxes (10, 20,
// 100, 80) and (5, 30, 90, 120) give (5, 20, 100, 120).
bool CGeoContext::ComputeSearchRegion(double offsetX, double offsetY, double sizeX, double sizeY, double region[4],
                                      double levelScale) {
  // The last-level sets are read by model index, which only holds when there is one for each
  // model.
  const bool withSets = m_lastLevelEdgeSets.GetCount() == GetModelCount();
  for (std::int64_t i = 0; i < GetModelCount(); ++i) {
    CGeoModel* model = GetModel(i);
    // The box is placed about the reference at this pass's scale; the scaled size is computed where
    // it is read (GetScaledWidth, GetScaledHeight).
    model->UpdateScaledReference();
    if (withSets) StoreCalibratedModelSize(LastLevelEdgeSet(i));
    // The scaled reference above is refreshed even for a model without search data; such a model
    // only adds no box.
    if (model->GetSearchData() == nullptr) continue;
    double box[4];
    if (model->ComputeSearchRegion(box, m_settings, static_cast<std::int64_t>(offsetX),
                                   static_cast<std::int64_t>(offsetY), static_cast<std::int64_t>(sizeX),
                                   static_cast<std::int64_t>(sizeY))) {
      if (box[0] < region[0]) region[0] = box[0];
      if (box[1] < region[1]) region[1] = box[1];
      if (box[2] > region[2]) region[2] = box[2];
      if (box[3] > region[3]) region[3] = box[3];
    } else {
      // The region is left as it was. If no model adds a box it stays inverted, and the usability
      // test below decides on that.
      model->AddWarning(kWarningOutsideTarget);  // AddWarningEntry
    }
  }
  return SearchRegionUsable(region, offsetX, offsetY, sizeX, sizeY, levelScale);
}

void CGeoContext::ReuseCachedTarget(const double region[4], const CTargetCacheKey& cached,
                                    CSharedChainList& keptChains) {
  // The cut is expressed relative to the cached region, the frame of the kept chains, and not in
  // target coordinates.
  const CIntRegion relative = RelativeCachedRegion(region, cached);
  const std::int64_t cut[4] = {relative.x1, relative.y1, relative.x2, relative.y2};
  // The kept chains are the source of the cut, so the new list is built apart and takes their
  // place only when it is complete. Without kept chains the handle ends up empty.
  CSharedChainList prepared;
  if (keptChains.Get() != nullptr) BuildChainsFromEdgeResult(cut, *keptChains, m_settings.GetWorkingScale(), prepared);
  keptChains = prepared;
}

// SearchFirstPass: geo_context_first_pass.cpp.

void CGeoContext::EvaluateTargetCandidates(CTargetEdgeSet& target, CObjArray<COccurrenceRecord>& records,
                                           bool seeded) {
  // In a seeded call records is both input and output: the table takes its candidates from it
  // before the array is resized and overwritten with the evaluated poses.
  CSeedCandidateTable table(&m_settings, &m_models, nullptr);
  if (seeded) {
    table.AddResults(records.GetData(), records.GetSize());
  } else {
    table.SeedDefaultPoses();  // ResetRegions
  }
  CPosePtrArray poses;
  {
    CCandidateEvaluator evaluator(&m_settings, &m_models, &m_lastLevelEdgeSets, &target, &table);
    evaluator.EvaluatePendingCandidates(0, 0);
    evaluator.CollectResults(poses);
    records.SetSize(poses.GetSize());
    // The evaluator hands out pointers, so the poses are copied by value while it still exists,
    // before the block ends.
    for (std::int64_t i = 0; i < poses.GetSize(); ++i) records[i] = *poses[i];
  }
}

// Describes the target for a single pass. Find calls the other overload, so that its two passes
// share one description.
bool CGeoContext::FindAtLevel(zor::ZorId target, CObjArray<COccurrenceRecord>& records, CGeoResult* result,
                              std::int64_t targetType) {
  return FindAtLevel(DescribeFindTarget(target, targetType), records, result);
}

// Runs one pass at the working level, which the caller must have set, since the scale and the
// choice of edge sets depend on it. An early false skips the conversion and the update of the
// cache key, though the reuse step may already have cut the result's kept edges.
bool CGeoContext::FindAtLevel(const CFindTarget& record, CObjArray<COccurrenceRecord>& records, CGeoResult* result) {
  const zor::ZorId target = record.id;
  const std::int64_t targetType = record.kind;
  // 1, 2. Fresh warnings; something to search.
  ResetModelStates();
  if (!AnyModelHasSearchData(m_models) || m_settings.GetNumberOfOccurrences() == 0) return false;

  // 3, 4. The target and the region.
  const CTargetFrame frame = MeasureTarget(m_settings, record);
  // Reads the kind that MeasureTarget has just stored, so the two lines cannot change places.
  const bool image = m_settings.GetTargetKind() != kTargetKindEdgeResult;
  const double k = m_settings.GetWorkingScale();
  // Low corner at the huge positive value and high corner at the huge negative one: the first box
  // found replaces all four bounds.
  double region[4] = {kEmptyRegion, kEmptyRegion, -kEmptyRegion, -kEmptyRegion};
  if (!ComputeSearchRegion(frame.offsetX, frame.offsetY, frame.sizeX, frame.sizeY, region, k)) return false;

  // 5. The target cache.
  const bool cachingInForce =
      m_settings.GetTargetCaching() && m_settings.GetWorkingFirstLevel() == m_settings.GetWorkingLastLevel();
  // A result that is to serve as the source of a model keeps its edges even when target caching is
  // off or two levels are in use.
  const bool keepForResult = result != nullptr && result->GetDefineFromResult() == kEnableSetting;
  bool reuse = false;
  if (result != nullptr && image && (cachingInForce || keepForResult)) {
    // The query describes the target and the region wanted now; the key describes what the result
    // kept from an earlier pass.
    CTargetReuseQuery query;
    query.defineFromResult = result->GetDefineFromResult();
    query.hasCachedEdges = result->GetTargetParts().chainSource.Get() != nullptr;
    query.target = target;
    query.targetKind = m_settings.GetTargetKind();
    for (int i = 0; i < 4; ++i) query.region[i] = region[i];
    const CTargetCacheKey& cached = result->GetTargetCacheKey();
    if (CanReuseCachedTarget(m_settings, query, cached)) {
      ReuseCachedTarget(region, cached, result->GetTargetEdges());
      // The pass goes on over the cached region, because the kept edges were extracted there. This
      // must follow the cut, which still needs the region computed for this find.
      for (int i = 0; i < 4; ++i) region[i] = cached.region[i];
      reuse = true;
    }
  }

  // 6. The region into the settings.
  m_settings.SetSearchRegion(region[0], region[1], region[2], region[3]);

  // 7, 8. The search buffer: the target, a child over the region, or an 8-bit copy of either,
  // with the view of its samples (the child's a window of the target's).
  CPassResources pass;
  // Moves from the target to the child and then to the copy as each is made, so that later steps
  // need not know which one they search.
  zor::ZorId searchBuffer = target;
  CAnyImageView searchView = record.image;
  // The bounds are inclusive, hence the added 1: an image 640 wide is covered by 0 to 639, and 639
  // - 0 + 1 = 640.
  const bool wholeImage = region[0] == 0.0 && region[1] == 0.0 && region[2] - region[0] + 1.0 == frame.sizeX &&
                          region[3] - region[1] + 1.0 == frame.sizeY;
  // An edge result has no samples to cut a child from, so it is searched whole, whatever its
  // region.
  if (!image || wholeImage) {
    SetRegionOffsets(m_models, 0.0, 0.0);
  } else {
    const auto x = static_cast<zor::ZorInt64>(region[0]);
    const auto y = static_cast<zor::ZorInt64>(region[1]);
    const auto w = static_cast<zor::ZorInt64>(region[2] - region[0] + 1.0);
    const auto h = static_cast<zor::ZorInt64>(region[3] - region[1] + 1.0);
    // A region from x = 100 to 299 gives a child 200 wide. Its own pixels begin at 0, and the
    // offset 100 set on the models below leads back to the target.
    pass.child = zor::AllocateRegionChild(target, x, y, w, h);
    if (pass.child == 0) {
      SetStatus(kContextStatusOutOfMemory);
      return false;
    }
    m_settings.ReportHostTrace(pass.child, target, x, y);
    searchBuffer = pass.child;
    // The view has to be narrowed along with the buffer, or the samples read would be those of the
    // target's corner.
    searchView = record.image.Window(x, y, w, h);
    SetRegionOffsets(m_models, region[0], region[1]);
  }
  // A buffer without host memory (no view) is searched in an 8-bit copy.
  if (image && searchView.data == nullptr) {
    pass.copy = zor::AllocateBuffer(kCopySystem, static_cast<zor::ZorInt64>(region[2] - region[0] + 1.0),
                                    static_cast<zor::ZorInt64>(region[3] - region[1] + 1.0), kCopyType,
                                    kCopyAttribute);
    // A failed allocation and a failed transfer end the same way; pass then frees whatever was
    // made so far.
    if (pass.copy == 0 || !zor::CopyBuffer(searchBuffer, pass.copy)) {
      SetStatus(kContextStatusOutOfMemory);
      return false;
    }
    // Must come before searchBuffer is redirected, as it still names the source whose calibration
    // the copy takes over.
    zor::AttachCalibration(pass.copy, searchBuffer);
    searchBuffer = pass.copy;
    searchView = DescribeImage(pass.copy);
  }

  // 9. The deadline (formed also without a time-out; the test ignores it then).
  m_settings.StartDeadline();

  // 10. The target's calibration.
  const CTargetSize searchSize{static_cast<double>(searchView.width), static_cast<double>(searchView.height)};
  // The size is passed only when there are samples behind the view; an edge result gives a null
  // pointer.
  const bool calibrated =
      PrepareTargetCalibration(searchBuffer, targetType, searchView.data != nullptr ? &searchSize : nullptr) != 0;
  // A calibrated target's pixel sizes bound the scales the first mode searches.
  if (calibrated && m_modelPrepData != nullptr) m_modelPrepData->UpdateFromContext();

  // 11. The target edge set.
  pass.edges = std::make_unique<CTargetEdgeSet>();
  CTargetEdgeSet& edges = *pass.edges;
  edges.Bind(&m_settings, &m_models, m_modelPrepData.get());
  edges.BindLengthTables(m_modelPrepData.get());
  // reuse is set only where result is not null, so the pointer needs no test here. The list
  // attached is the one already cut to this find's region.
  if (reuse) edges.AttachEdges(&result->GetTargetParts().chainSource, &result->GetTargetEdges());

  // 12. The search of the mode.
  std::int64_t errorCode = GetStatus();
  // Every mode that extracts its own edges goes through this. The status is stored on failure too,
  // so a caller that gets false can read the cause from the context.
  auto prepare = [&](CEdgeSetList& list) {
    const bool ok = PrepareFindTarget(edges, list, searchBuffer, m_settings, errorCode, searchView);
    SetStatus(errorCode);
    return ok;
  };
  const std::int64_t mode = m_settings.GetSearchMode();
  const bool evaluatorOnly = m_settings.GetEvaluatorOnly();
  double engineRegion[4] = {0.0, 0.0, 0.0, 0.0};
  bool engineEdges = false;
  if (mode == kSearchModeGeneral) {
    // With a single level the only pass counts as the first one, so it searches from scratch and
    // not from seeds.
    const bool firstPass = m_settings.GetWorkingLevel() == m_settings.GetWorkingFirstLevel();
    if (firstPass) {
      CEdgeSetList& list =
          UseFirstLevelEdges(m_settings.GetWorkingFirstLevel(), m_settings.GetWorkingLastLevel())
              ? m_firstLevelEdgeSets
              : m_lastLevelEdgeSets;
      if (!prepare(list)) return false;
      // Without the candidate stage the evaluator starts from the default poses, as there are no
      // earlier records to seed it.
      if (evaluatorOnly) {
        EvaluateTargetCandidates(edges, records, false);
      } else if (!SearchFirstPass(edges, records)) {
        // A target without segments or an expired deadline leads here; the result's kept edges and
        // cache key are not brought up to date then.
        return false;
      }
    } else {
      // The second pass only refines: what the first pass left in records seeds the evaluator, and
      // no candidate stage is run.
      if (!prepare(m_lastLevelEdgeSets)) return false;
      EvaluateTargetCandidates(edges, records, true);
    }
  } else if (mode == kSearchModeControlled || mode == kSearchModeControlledAngle) {
    if (evaluatorOnly) {
      if (!prepare(m_lastLevelEdgeSets)) return false;
      EvaluateTargetCandidates(edges, records, false);
    } else {
      if (m_findEngine == nullptr) return false;
      // The second mode lends the engine this pass's edge set. The third passes null, and the
      // engine's own edges are fetched from its level table further down.
      if (!m_findEngine->Find(searchBuffer, mode == kSearchModeControlled ? &edges : nullptr, records, engineRegion)) {
        return false;
      }
      // The engine reports its region relative to the buffer it searched, so its origin is added.
      // A region starting at 100 and an engine origin of 12 give 112, and the models' offsets must
      // be set again to match.
      region[0] += engineRegion[0];
      region[1] += engineRegion[1];
      SetRegionOffsets(m_models, region[0], region[1]);
      engineEdges = mode == kSearchModeControlledAngle;
    }
  }

  // 13. The records into target pixels or world units.
  CFindPassFrame passFrame;
  passFrame.levelScale = k;
  passFrame.targetCalibrated = calibrated;
  passFrame.pixelSize = m_settings.GetCalibratedPixelScale();
  passFrame.worldOffsetX = m_settings.GetWorldOriginX();
  passFrame.worldOffsetY = m_settings.GetWorldOriginY();
  passFrame.imageTarget = image;
  // Takes positions measured in the search buffer back to the target. The origin is read after the
  // mode's search because an engine may have moved it.
  passFrame.regionX = region[0];
  passFrame.regionY = region[1];
  passFrame.aspectInX = m_settings.GetAspectRatioMode() == kAspectInX;
  passFrame.aspectRatio = m_settings.GetAspectRatio();
  // The flag is tested last, after an image is ruled out, since only an edge result has it
  // written.
  passFrame.edgeResultWithoutGeometry =
      targetType == kTargetKindEdgeResult && !image && !m_settings.GetEdgeResultFlag();
  // The records are converted in place, so in a search over two levels the second pass is seeded
  // with records that are already converted.
  for (std::int64_t i = 0; i < records.GetSize(); ++i) {
    const CGeoModel* model = GetModel(records[i].m_modelIndex);
    // A record whose index names no model has no frame to convert with and stays as it is.
    if (model == nullptr) continue;
    ConvertOccurrence(records[i], passFrame, ModelFrame(*model));
  }

  // 14. The target's edges kept in the result, or released.
  if (result != nullptr) {
    // The third mode keeps its engine's last-level edges.
    auto* engine = engineEdges ? dynamic_cast<CParallelFindEngine*>(m_findEngine.get()) : nullptr;
    // When the engine is of another type or has no set for the last level, the pass's own edge set
    // is kept instead.
    CTargetEdgeSet* engineSet = engine != nullptr ? engine->GetLevelTable().Get(m_settings.GetWorkingLastLevel()) : nullptr;
    KeepTargetEdges(engineSet != nullptr ? *engineSet : edges, *result, target, image, cachingInForce, region);
  }

  // 15, 16. The code path; the buffers and the edge set go with the pass.
  ReportCodePath(m_settings);
  // True means that the pass ran to its end, not that anything was found: records may be empty.
  return true;
}

// Ends in one of three ways: nothing is kept; the edges are kept for reading or for a definition;
// or they are kept with their source and the full key, so that a later find can reuse them.
void CGeoContext::KeepTargetEdges(CTargetEdgeSet& edges, CGeoResult& result, zor::ZorId target, bool image,
                                  bool cachingInForce, const double region[4]) {
  const bool keepForResult = result.GetDefineFromResult() == kEnableSetting;
  CGeoResult::CTargetParts& parts = result.GetTargetParts();
  // Without a reason to keep them, the handles are replaced by empty ones, so the result does not
  // go on showing the edges of an earlier find.
  if (!m_settings.GetSaveTargetEdges() && !cachingInForce && !keepForResult) {
    result.GetTargetEdges() = CSharedChainList();
    parts.chainSource = CSharedModelSource();
    parts.segmentTable = CSharedSegmentTable();
    return;
  }
  if (keepForResult) result.SetUsableForDefinition(true);
  result.GetTargetEdges() = edges.chainList;
  parts.segmentTable = edges.segmentTable;
  parts.featureList = edges.featureList;
  parts.modelRecords = edges.modelRecords;
  CTargetCacheKey& key = result.GetTargetCacheKey();
  // The chain source may be empty, so it is tested before its freshness is read.
  const CTargetCacheKey fresh = MakeTargetCacheKey(
      m_settings, target, image, edges.chainSource.Get() != nullptr && edges.chainSource->edgesFresh != 0, region);
  key.region[0] = fresh.region[0];
  key.region[1] = fresh.region[1];
  key.region[2] = fresh.region[2];
  key.region[3] = fresh.region[3];
  key.aspectRatioMode = fresh.aspectRatioMode;
  key.aspectRatio = fresh.aspectRatio;
  key.targetKindFlag = fresh.targetKindFlag;
  key.speed = fresh.speed;
  key.edgeSetFlag = fresh.edgeSetFlag;
  if (cachingInForce && image) {
    // The source is what the reuse query looks for as cached edges, so keeping it here is what
    // lets the next find consider this target.
    parts.chainSource = edges.chainSource;
    key.bufferStamp = fresh.bufferStamp;
    key.smoothness = fresh.smoothness;
    key.detailLevel = fresh.detailLevel;
    return;
  }
  if (edges.chainList.Get() != nullptr) {
    // The result has just taken this same list, so the flags are cleared in what it keeps.
    for (auto* record = edges.chainList->GetFirst(); record != edges.chainList->GetSentinel(); record = record->next) {
      record->payload.fitCached = 0;  // the chain's cached measures go with the pass
    }
  }
  // Dropping the source makes the next reuse query report no cached edges, although the chains
  // themselves stay readable in the result.
  parts.chainSource = CSharedModelSource();
}

bool CGeoContext::Find(zor::ZorId target, CGeoResult* result, std::int64_t targetType) {
  // What every pass reads of the target, read once.
  const CFindTarget record = DescribeFindTarget(target, targetType);
  // Shared by both passes: the output of the first is the input of the second.
  CObjArray<COccurrenceRecord> records;
  SetStatus(kContextStatusNone);
  bool found = false;
  // The store is made at the first find and stays with the context, so later finds can draw on its
  // buffers.
  if (m_keptTargetBuffers == nullptr) m_keptTargetBuffers = std::make_shared<CKeptHostBuffers>();
  // Every pass frees its target's work buffers into the store and the next find takes them again.
  const CKeptHostBuffers::CScope keptBuffers(*m_keptTargetBuffers);
  if (m_settings.GetSearchMode() == kSearchModeGeneral) {
    // The level must be set before the pass, which compares it with the first level to choose
    // between a full search and a refinement.
    m_settings.SetWorkingLevel(m_settings.GetWorkingFirstLevel());
    found = FindAtLevel(record, records, result);
    if (m_settings.GetWorkingLastLevel() != m_settings.GetWorkingFirstLevel()) {
      m_settings.SetWorkingLevel(m_settings.GetWorkingLastLevel());
      // The second pass runs even if the first answered false, and its answer replaces the first
      // one. With first level 3 and last level 1, the find is judged by the pass at level 1.
      found = FindAtLevel(record, records, result);
    }
  } else {
    found = FindAtLevel(record, records, result);
  }
  // Done for a failed find as well, so the result gets the model copies, scales and kinds even
  // when it holds no occurrences.
  CopyFindIntoResult(record, records, result);
  return found;
}

void CGeoContext::CopyFindIntoResult(const CFindTarget& record, const CObjArray<COccurrenceRecord>& records,
                                     CGeoResult* result) {
  const zor::ZorId target = record.id;
  CGrowArray<COccurrenceRecord*>& occurrences = result->GetOccurrences();
  occurrences.SetSize(records.GetSize());
  // Each occurrence is a copy on the heap, because records is local to Find and ends with it.
  for (std::int64_t i = 0; i < records.GetSize(); ++i) occurrences[i] = new COccurrenceRecord(records[i]);

  result->SetContextType(m_settings.GetSearchMode() == kSearchModeGeneral ? kContextTypeGeneral
                                                                          : kContextTypeControlled);
  result->SetTargetEdgesAvailable(m_settings.GetSaveTargetEdges() ||
                                  result->GetDefineFromResult() == kEnableSetting);

  const std::int64_t count = GetModelCount();
  result->GetModelCopies().SetSize(count);
  result->GetModelEdges().SetSize(count);
  // The result maps its model chains from the level of the last pass (its level scale, below): in
  // the first search mode that pass ran on the last-level sets. Otherwise, and when those are
  // missing, the first-level sets, built here when missing as the context's own drawing builds
  // them (a search over one level leaves them unbuilt).
  const bool lastLevelChains =
      m_settings.GetSearchMode() == kSearchModeGeneral && m_lastLevelEdgeSets.GetCount() == count;
  for (std::int64_t i = 0; i < count; ++i) {
    // The copies keep the order of the context's models, so a record's model index also finds its
    // model in the result, as DefineFromResult relies on.
    result->GetModelCopies()[i] = GetModel(i)->Clone();
    const CSharedChainList* chains =
        lastLevelChains ? &m_lastLevelEdgeSets.PayloadAtIndex(i).chainList : nullptr;
    // The fallback is decided for each model: a last-level set can exist and still hold no chain
    // list.
    if (chains == nullptr || chains->Get() == nullptr) {
      // Has to run before the first-level set is read, since that is where a missing set gets
      // built.
      PrepareModelSearchData(i);
      chains = &FirstLevelEdgeSet(i).chainList;
    }
    // Sharing the list an element already shares changes nothing.
    result->GetModelEdges()[i] = *chains;
  }

  // With a carrier, the result's buffer takes the carrier's calibration together with the world
  // origin; otherwise the target itself is used without any offset.
  if (m_settings.GetCalibrationCarrier() != 0) {
    result->AllocFindBuffer(m_settings.GetCalibrationCarrier(), m_settings.GetWorldOriginX(),
                            m_settings.GetWorldOriginY());
  } else {
    result->AllocFindBuffer(target, 0.0, 0.0);
  }
  result->SetTargetType(m_settings.GetTargetKind());
  // Taken from the description made at the start of the find, so it does not depend on how far the
  // passes got.
  const bool calibrated = record.calibration != 0;
  result->SetPixelSize(calibrated ? m_settings.GetCalibratedPixelScale() : 1.0);
  // The working scale is still that of the last pass, the level whose chains were chosen above for
  // a search over two levels.
  result->SetLevelScale(m_settings.GetWorkingScale());
  result->SetTimedOut(m_settings.IsTimedOut());
  if (m_settings.IsTimedOut()) m_settings.AddWarning(kWarningTimeOut);
}
