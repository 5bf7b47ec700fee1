// The preparation of a target edge set for a find: chains, their coordinates in the search frame,
// the matching chains, their segments, the chain matcher and the segment index.
#include <cmath>
#include <memory>

#include "settings/search_settings.h"
#include "edges/chains/chain_bands.h"
#include "edges/chains/edge_chain.h"
#include "matching/model_edge_sets.h"
#include "matching/edge_set_prepare.h"
#include "matching/chain_matcher.h"
#include "matching/chain_segment_lists.h"
#include "matching/chain_segmenter.h"
#include "foundation/exceptions.h"
#include "matching/target_source_factory.h"
#include "zor/calibration.h"

namespace {

// The host object type of an edge result.
constexpr std::int64_t kEdgeResultKind = 0x28000004;
// The warning of a preparation without target edges.
constexpr std::int64_t kNoTargetEdgesWarning = 9;

// (p + 0.5) / s - 0.5 on both coordinates of every point.
void ToFullResolution(CPointArray& points, double s) {
  for (CPoint2D& p : points) {
    p.x = (p.x + 0.5) / s - 0.5;
    p.y = (p.y + 0.5) / s - 0.5;
  }
}

// (p + 0.5) s - 0.5 on both coordinates of every point.
void ToLevel(CPointArray& points, double s) {
  for (CPoint2D& p : points) {
    p.x = (p.x + 0.5) * s - 0.5;
    p.y = (p.y + 0.5) * s - 0.5;
  }
}

// A calibrated chain into the search frame at the level: full resolution, pixel to world through
// the calibration, p w + o, back to the level. False (points unspecified) when the calibration
// refuses a point.
bool CalibrateChain(CEdgeChain& chain, const CGeoSearchSettings& settings, double s) {
  CPointArray& points = chain.points;
  if (s != 1.0) ToFullResolution(points, s);
  const std::int64_t n = points.GetSize();
  if (n > 0) {
    static_assert(sizeof(CPoint2D) == 2 * sizeof(double));
    double* records = &points[0].x;
    if (!zor::ConvertPointRecords(settings.GetCalibrationCarrier(), zor::kConvertInterleaved | zor::kPixelToWorld, n,
                                  records)) {
      return false;
    }
  }
  const double p = settings.GetCalibratedPixelScale();
  const double ox = settings.GetWorldOriginX();
  const double oy = settings.GetWorldOriginY();
  for (CPoint2D& q : points) {
    q.x = p * q.x + ox;
    q.y = p * q.y + oy;
  }
  if (s != 1.0) ToLevel(points, s);
  return true;
}

}  // namespace

void CopySourceLimits(const std::int64_t limits[4], CModelSource& source) {
  if (limits[2] == -1 && limits[3] == -1) {
    source.lowThreshold = limits[1];
    source.highThreshold = -1;
    source.thresholdStep = -1;
  } else {
    source.highThreshold = limits[2];
    source.thresholdStep = limits[3];
  }
}

std::int32_t CTargetEdgeSet::Prepare(zor::ZorId target, bool directionCodes, const CAnyImageView& targetView) {
  // 1. A fresh status; what an earlier preparation left is dropped, so that a failed set has no
  // matcher, segments or matching chains.
  status = 0;
  buffer = target;
  bufferView = targetView;
  chainMatcher.reset();
  boundsValid = 0;
  pointCountValid = 0;
  featureGroups.reset();
  chainSegments.SetSize(0);
  featureList.Reset(nullptr);
  selectedChains.SetSize(0);
  pendingChains.RemoveAll();
  const bool cached = attached != 0;

  // 2. Chains.
  if (!cached) {
    std::unique_ptr<CModelSource> source;
    if (settings != nullptr) source = CreateEdgeModelSource(*settings, target);
    if (source == nullptr) {
      chainSource.Reset(nullptr);
      chainList.Reset(nullptr);
      allChains.SetSize(0);
      status = 2;
    } else {
      source->sourceView = targetView;
      if (source.get() != chainSource.Get()) chainSource.Reset(source.release());
      CopySourceLimits(sourceSettings, *chainSource);
      status = ExtractChains(0);
      // The view lives with this find; a source kept past it asks the host again.
      chainSource->sourceView = CAnyImageView{};
      if (status != 0) allChains.SetSize(0);
    }
  } else if (chainList.Get() == nullptr || chainList->IsEmpty()) {
    allChains.SetSize(0);
    status = 1;
  } else {
    SizeChainArray();
  }

  const double s = settings != nullptr ? settings->GetWorkingScale() : 1.0;

  // 3. An edge-result target: its chains cut to the search region at the level.
  if (status == 0 && settings != nullptr && settings->GetTargetKind() == kEdgeResultKind) {
    double region[4];
    for (int i = 0; i < 4; ++i) region[i] = settings->GetSearchRegionValue(i);
    ClipChainsToBox(region, *chainList, s);
    if (chainList->IsEmpty()) {
      allChains.SetSize(0);
      status = 1;
    } else {
      SizeChainArray();
    }
  }

  // 4. Coordinates.
  if (status == 0 && !cached && settings != nullptr) {
    if (settings->GetCalibrationCarrier() != 0) {
      const bool reverse = zor::InquireCalibrationItem(settings->GetCalibrationCarrier(), zor::kCalibrationHandedness) ==
                           static_cast<double>(zor::kHandednessReversed);
      bool removed = false;
      CChainList::Record* record = chainList->GetFirst();
      const std::int64_t count = chainList->GetCount();
      for (std::int64_t i = 0; i < count; ++i) {
        CChainList::Record* next = record->next;
        CEdgeChain& chain = record->payload;
        chain.ComputePolarity(reverse);
        if (CalibrateChain(chain, *settings, s)) {
          chain.UpdateBoundingBox();
          if (directionCodes) chain.ComputeDirectionCodes();
        } else {
          chainList->Remove(record);
          removed = true;
        }
        record = next;
      }
      if (removed) {
        CModelSource::NumberChains(*chainList);
        SizeChainArray();
        if (chainList->IsEmpty()) status = 1;
      }
    } else {
      UpdateChainBoxes(allChains.GetData(), allChains.GetSize(), settings->GetAspectRatio());
    }
  }

  if (status == 0) {
    // 5. The matching chains.
    SelectMatchingChains(settings != nullptr && settings->GetChainSelection());
    // 6 - 9. A new segmenter cuts the matching chains; the set takes the segments, per chain.
    CGrowArray<std::int64_t> counts;
    counts.SetSize(selectedChains.GetSize());
    segmenter.Reset(new CChainSegmenter(settings != nullptr ? settings->GetSegmentationTolerance() : 0.25));
    RunParallelEvaluation(*segmenter, selectedChains, counts, false);
    featureList.Reset(new CEdgeSegmentList);
    segmenter->TakeSegments(*featureList);
    GroupFeaturesByChain(selectedChains, counts);
    // 10. The chain matcher.
    double threshold = 0.0;
    bool scaleSearch = false;
    if (settings != nullptr) {
      threshold = 1.0 + std::trunc(2.0 * (settings->GetSizeStatistics().matchingSpan + 1.0));
      scaleSearch = settings->GetWorkingScaleRange();
      if (scaleSearch) {
        threshold += static_cast<double>(ClampedStepCount(settings->GetSizeStatistics().largestAxisLength));
      }
    }
    EnsureChainMatcher(selectedChains, threshold);
    // 11. The segment index.
    featureGroups = std::make_unique<CChainSegmentIndex>(chainSegments, selectedChains);
  }

  // 13.
  if (status != 0 && settings != nullptr) settings->AddWarning(kNoTargetEdgesWarning);
  return status;
}

void CTargetEdgeSet::SelectMatchingChains(bool byLength) {
  if (lengthTables != nullptr && byLength) {
    SelectChainsByLength();
    return;
  }
  selectedChains.SetSize(allChains.GetSize());
  for (std::int64_t i = 0; i < allChains.GetSize(); ++i) selectedChains[i] = allChains[i];
}

void CTargetEdgeSet::RebuildSegments() {
  BuildSegmentTable();
  NumberSegments();
}

void BuildChainsFromEdgeResult(const std::int64_t region[4], const CChainList& kept, double workingScale,
                               CSharedChainList& into) {
  CChainList* chains = new CChainList;
  into.Reset(chains);
  for (const CEdgeChain& chain : kept) chains->Append() = chain;
  double box[4];
  for (int i = 0; i < 4; ++i) box[i] = static_cast<double>(region[i]);
  ClipChainsToBox(box, *chains, workingScale);
}
