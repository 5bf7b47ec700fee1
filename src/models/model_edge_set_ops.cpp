/*
 * Weighs the points of an edge set's chains and runs the second analysis over those chains. Each
 * point is mapped back to a pixel of the weight buffer, one way for generated shapes and another
 * for image and edge-result models. The analysis then cuts the chains into segments, groups them,
 * prepares the matcher, weighs similar chains and orders them; later steps read what earlier ones
 * left in the set, so their order matters. Smaller functions store the axis and the calibrated
 * size and empty the feature lists at the end of a pass.
 */
#include "models/model_edge_set_ops.h"

#include <cmath>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "matching/chain_segment_lists.h"
#include "matching/chain_segmenter.h"
#include "foundation/image_view.h"
#include "models/chain_weighting.h"
#include "matching/edge_result_model_source.h"
#include "models/geo_model.h"
#include "models/model_kinds.h"
#include "models/feature_stage.h"
#include "models/model_search_record.h"
#include "zor/buffers.h"
#include "zor/calibration.h"

namespace {

constexpr std::int8_t kFullWeight = 127;
constexpr std::int64_t kPixelToWorld = 1;

// Half away from zero.
std::int64_t Round(double v) { return static_cast<std::int64_t>(v < 0.0 ? v - 0.5 : v + 0.5); }

// The weight of pixel (x, y) of a weight view; full weight outside it.
std::int8_t WeightAt(const CImageView<const std::int8_t>& view, std::int64_t x, std::int64_t y) {
  // The bounds are tested before At, so a point that rounds to just outside, such as x = -1 or x =
  // width, takes full weight and nothing is read there.
  if (x < 0 || y < 0 || x >= view.width || y >= view.height) return kFullWeight;
  return view.At(x, y);
}

bool IsGeneratedShape(std::int64_t type) {
  switch (type) {
    case 8: case 16: case 32: case 64: case 128: case 256: case 512: case 8192: case 32768: case 0x10000:
      return true;
    default:
      return false;
  }
}

bool IsImageBased(std::int64_t type) { return type == 4 || type == 0x20000 || type == 0x40000 || type == 0x24000004; }

void FillFull(CEdgeChain& chain) {
  chain.pointWeights.SetSize(chain.GetPointCount());
  for (std::int8_t& w : chain.pointWeights) w = kFullWeight;
}

// The weight of every point of the chain through the pixel mapping.
template <typename Map>
void FillMapped(CEdgeChain& chain, const CImageView<const std::int8_t>& view, Map map) {
  const std::int64_t n = chain.GetPointCount();
  chain.pointWeights.SetSize(n);
  for (std::int64_t i = 0; i < n; ++i) {
    std::int64_t x = 0;
    std::int64_t y = 0;
    map(chain.points[i], x, y);
    chain.pointWeights[i] = WeightAt(view, x, y);
  }
}

}  // namespace

void AssignPointWeights(CModelEdgeSet& set, zor::ZorId weightBuffer) {
  if (set.chainList.Get() == nullptr) return;
  CChainList& chains = *set.chainList;
  // This comes before the model type is looked at, so without a buffer even the types that
  // otherwise keep their weights are set to 127.
  if (weightBuffer == 0 || set.model == nullptr) {
    for (CEdgeChain& chain : chains) FillFull(chain);
    return;
  }
  // The buffer's size and pitch over the samples of the buffer that holds them; without host
  // access the view is empty and every point has full weight.
  CImageView<const std::int8_t> view = ViewImage<const std::int8_t>(weightBuffer);
  if (!view.IsEmpty()) {
    const zor::ZorId owner = zor::InquireBuffer(weightBuffer, zor::kBufferMemoryOwner);
    if (owner != weightBuffer) view.data = ViewImage<const std::int8_t>(owner).data;
    if (view.data == nullptr) view = {};
  }

  const CGeoModel& model = *set.model;
  const std::int64_t type = model.GetType();
  const double s = set.chainSource.Get() != nullptr ? set.chainSource->scale : 1.0;
  auto imageMap = [s](const CPoint2D& p, std::int64_t& x, std::int64_t& y) {
    // Pixel centres lie at whole coordinates, so the half pixel is added before the division and
    // taken off after it. At s = 0.25 a point at x = 2 gives 2.5 / 0.25 - 0.5 = 9.5, rounded to
    // pixel 10; dividing alone would give 8.
    x = Round((p.x + 0.5) / s - 0.5);
    y = Round((p.y + 0.5) / s - 0.5);
  };
  if (IsGeneratedShape(type)) {
    const double ox = model.GetBoxOriginX();
    const double oy = model.GetBoxOriginY();
    const double f = model.GetPixelScale();
    for (CEdgeChain& chain : chains) {
      FillMapped(chain, view, [=](const CPoint2D& p, std::int64_t& x, std::int64_t& y) {
        // The point is measured from the box origin and then turned into pixels: with ox = -10, f
        // = 2 and p.x = 3.2 the result is 26.4, so pixel 26.
        x = Round((p.x - ox) * f);
        y = Round((p.y - oy) * f);
      });
    }
  } else if (IsImageBased(type)) {
    for (CEdgeChain& chain : chains) FillMapped(chain, view, imageMap);
  } else if (type == kModelTypeEdgeResult && set.chainSource.Get() != nullptr) {
    const auto& source = static_cast<const CEdgeResultModelSource&>(*set.chainSource);
    const std::int64_t* region = source.targetRegion;
    // The source's size is that of the level, so it is divided by the scale before it is compared
    // with the full-resolution region: 160 at s = 0.25 gives 640. The cast drops any fraction.
    const auto fullX = static_cast<std::int64_t>(static_cast<double>(source.GetSizeX()) / s);
    const auto fullY = static_cast<std::int64_t>(static_cast<double>(source.GetSizeY()) / s);
    const bool whole = (region[2] == 0 && region[3] == 0) ||
                       (region[0] == 0 && region[1] == 0 && region[2] == fullX && region[3] == fullY);
    CImageView<const std::int8_t> regionView = view;
    if (!whole && view.data != nullptr) {
      if (region[0] < 0 || region[1] < 0) {
        regionView = view.Sized(0, 0);
      } else {
        // The window moves pixel (0, 0) to the region's corner: with a region at (100, 50), mapped
        // pixel (3, 4) reads buffer pixel (103, 54). Its size is cut to what the buffer still
        // holds past that corner.
        regionView = view.Window(region[0], region[1], std::min(region[2], view.width - region[0]),
                                 std::min(region[3], view.height - region[1]));
      }
    }
    for (CEdgeChain& chain : chains) {
      FillMapped(chain, whole ? view : regionView, [&](const CPoint2D& p, std::int64_t& x, std::int64_t& y) {
        imageMap(p, x, y);
      });
    }
  }
}

namespace {

// The end points of the set's principal axis into axis (x1, y1, x2, y2); answers their distance.
double StoreAxis(const CModelEdgeSet& set, double axis[4]) {
  CPoint2D a{};
  CPoint2D b{};
  set.ComputeEndPoints(a, b);
  axis[0] = a.x;
  axis[1] = a.y;
  axis[2] = b.x;
  axis[3] = b.y;
  return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
}

}  // namespace

void StoreModelAxis(const CModelEdgeSet& set, CModelSearchRecord& record) {
  record.modelLength = StoreAxis(set, record.axis);
}

void StoreModelAxisInStage(const CModelEdgeSet& set, CFeatureStage& stage) {
  stage.axisLength = StoreAxis(set, stage.axis);
}

void StoreCalibratedModelSize(CModelEdgeSet& set) {
  if (set.model == nullptr || !set.model->IsCalibrated()) return;
  // Converted into locals first, so a refused conversion leaves the sizes already in the set as
  // they were.
  double w = 0.0;
  double h = 0.0;
  if (!set.model->ConvertPoint(kPixelToWorld, set.model->GetScaledWidth(), set.model->GetScaledHeight(), &w, &h)) {
    return;
  }
  set.calibratedWidth = w;
  set.calibratedHeight = h;
}

void FinishModelFeatures(CModelEdgeSet& set) {
  // The candidates left over leave the candidate list but stay alive, owned by the rest list: the
  // piece pairs still point at them, and the set's reset deletes them with the rest.
  while (!set.candidateFeatures.IsEmpty()) {
    CModelFeature* feature = set.candidateFeatures.GetFirst()->payload;
    CPtrList<CModelFeature>::Position position(set.candidateFeatures.GetSentinel(), set.candidateFeatures.GetFirst());
    set.candidateFeatures.RemoveAt(position);
    set.restFeatures.AppendPayload(feature);
  }
  for (int k = 1; k < 3; ++k) {
    for (std::int64_t i = 0; i < set.featureHolders[k].GetSize(); ++i) set.featureHolders[k][i].SetSize(0);
  }
}

double ModelMatchThreshold(double a, double b, bool scaleSearch) {
  // trunc cuts toward zero, so the threshold rises in whole steps: a = 0.5 gives 1 - trunc(-3) =
  // 4, a = 0.7 gives 1 - trunc(-3.4) = 4 as well, and a = 1 gives 5.
  double t = 1.0 - std::trunc(-2.0 * (a + 1.0));
  if (scaleSearch) t += static_cast<double>(CEdgeSet::ClampedStepCount(b));
  return t;
}

void AnalyseModelEdgeSet(CModelEdgeSet& set, double a, double b) { AnalyseModelEdgeSet(set, a, b, PairChainSegments); }

void AnalyseModelEdgeSet(CModelEdgeSet& set, double a, double b, CSegmentPairing pairing) {
  CGrowArray<std::int64_t> counts;
  // One slot per chain, filled by the parallel evaluation and then used to split the flat segment
  // list back into its chains.
  counts.SetSize(set.allChains.GetSize());
  const double tolerance = set.settings != nullptr ? set.settings->GetSegmentationTolerance() : 0.25;
  // The old index was built over the set's chain segments, so it goes before those are replaced
  // and is made anew only after GroupFeaturesByChain.
  set.featureGroups.reset();
  set.segmenter.Reset(new CChainSegmenter(tolerance));
  const bool weighted = set.model != nullptr && set.model->GetWeightMask() != 0;
  RunParallelEvaluation(*set.segmenter, set.allChains, counts, weighted);
  // The feature list owns the segments from here on; the segmenter keeps their weight runs.
  set.featureList.Reset(new CEdgeSegmentList);
  set.segmenter->TakeSegments(*set.featureList);
  set.GroupFeaturesByChain(set.allChains, counts);
  set.featureGroups = std::make_unique<CChainSegmentIndex>(set.chainSegments, set.allChains);
  const bool scaleSearch = set.settings != nullptr && set.settings->GetWorkingScaleRange();
  set.EnsureChainMatcher(set.allChains, ModelMatchThreshold(a, b, scaleSearch));
  WeightSimilarChains(set, pairing);
  SortChainsByPriority(set, set.selectedChains);
  set.boundsValid = 0;
  set.ComputeBounds(set.selectedChains);
}
