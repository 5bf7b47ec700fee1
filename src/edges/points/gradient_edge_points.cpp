#include "edges/points/gradient_edge_points.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "edges/points/edge_band_driver.h"
#include "edges/points/edge_point_extractor.h"
#include "edges/points/edge_points_general_simd.h"
#include "edges/recursive/recursive_gradient_filter.h"
#include "foundation/band_runner.h"
#include "foundation/multi_processing_scope.h"

namespace {

// The band routine of a form and the narrowest window it sweeps; no routine for the scalar form.
struct CEdgeBandForm {
  CEdgeBandRoutine routine = nullptr;
  std::int64_t minimumWidth = 0;
};

CEdgeBandForm BandFormOf(CCodePath form) {
  switch (form) {
    case CCodePath::kAvx2:
      // As ExtractEdgePointsAvx2: the SSE2 kernel where the host answers that there is no AVX2.
      if (HostRunsCodePath(CCodePath::kAvx2, zor::kDefaultSystem)) {
        return {ExtractEdgePointsBandTaskAvx2, kEdgeBandMinimumWidthAvx2};
      }
      return {ExtractEdgePointsBandSse2, kEdgeBandMinimumWidthSse2};
    case CCodePath::kSse2:
      return {ExtractEdgePointsBandSse2, kEdgeBandMinimumWidthSse2};
    case CCodePath::kScalar:
      break;
  }
  return {};
}

// The arguments of the call, as the three stages take them.
struct CPipelineCall {
  CRecursiveGradientFilter& filter;
  zor::ZorId source;
  zor::ZorId derivativeX;
  zor::ZorId derivativeY;
  const CEdgeThresholdStep& thresholds;
  CCodePath form;
  CEdgePointExtractor& extractor;
  const zor::ZorId* magnitude;
  const zor::ZorId* angle;
  const zor::ZorId* mask;
  CEdgeSeedList& seeds;
  std::uint8_t subPixel;
  std::int64_t border;
  std::uint8_t clearMagnitude;
  std::uint8_t clearAngle;
};

// The three stages one after another, each with its own driver.
CGradientEdgePoints InTurn(const CPipelineCall& c) {
  CGradientEdgePoints result;
  result.derived = c.filter.DeriveXY(c.source, c.derivativeX, c.derivativeY);
  if (!result.derived) return result;
  const CEdgeThresholds t = c.thresholds.decide(c.thresholds.context);
  switch (c.form) {
    case CCodePath::kAvx2:
      result.marked = ExtractEdgePointsAvx2(c.extractor, c.derivativeX, c.derivativeY, c.magnitude, c.angle, c.mask,
                                            c.seeds, t.low, t.high, c.subPixel, c.border, c.clearMagnitude,
                                            c.clearAngle);
      break;
    case CCodePath::kSse2:
      result.marked = ExtractEdgePointsSse2(c.extractor, c.derivativeX, c.derivativeY, c.magnitude, c.angle, c.mask,
                                            c.seeds, t.low, t.high, c.subPixel, c.border, c.clearMagnitude,
                                            c.clearAngle);
      break;
    case CCodePath::kScalar:
      result.marked = c.extractor.ExtractEdgePoints(c.derivativeX, c.derivativeY, c.magnitude, c.angle, c.mask,
                                                    c.seeds, t.low, t.high, c.subPixel, c.border, c.clearMagnitude,
                                                    c.clearAngle);
      break;
  }
  return result;
}

// The record the parts of the submission share: both stages' bands, the thresholds' step and the
// count of the gradient's last-round parts that have returned.
struct CPipelineBands {
  CGradientXYBands* gradient = nullptr;
  CEdgeBandRun* edges = nullptr;
  CEdgeBandRoutine routine = nullptr;
  const CEdgeThresholdStep* thresholds = nullptr;
  std::int64_t parts = 0;
  std::atomic<std::int64_t> gradientReturned{0};
};

void DecideThresholds(CPipelineBands& bands) {
  const CEdgeThresholds t = bands.thresholds->decide(bands.thresholds->context);
  bands.edges->SetThresholds(t.low, t.high);
}

// Part `band` of round 0 and 1: its gradient band; the part that returns the gradient's last band
// (every band of round 1 has written its share then) decides the thresholds. Round 2: the
// edge-point band.
void RunPipelinePart(CPipelineBands& bands, std::int64_t round, std::int64_t band) {
  if (round < 2) {
    bands.gradient->RunBand(round, band);
    if (round == 1 && bands.gradientReturned.fetch_add(1, std::memory_order_acq_rel) + 1 == bands.parts) {
      DecideThresholds(bands);
    }
    return;
  }
  bands.routine(bands.edges->GetRecord(), band);
}

// The three stages as one submission of three rounds; false, with nothing run, when the library
// grants no part.
bool InRounds(CPipelineBands& bands, std::int64_t gradientBands) {
  CEdgeBandRun& edges = *bands.edges;
  CMultiProcessingScope multiProcessing;
  CBandRunner<CPipelineBands> runner(CRefusedSubmission::kRunBandsHere);
  const std::int64_t parts = runner.Start(std::max(gradientBands, edges.BandsWanted()));
  if (parts < 1) return false;
  edges.ClearImages();
  bands.parts = parts;
  bands.gradient->Split(std::min(gradientBands, parts));
  edges.Split(std::min(edges.BandsWanted(), parts), runner.GetWorkerCount(), nullptr);
  runner.RunRounds(3, RunPipelinePart, bands);
  return true;
}

}  // namespace

CGradientEdgePoints DeriveXYAndExtractEdgePoints(CRecursiveGradientFilter& filter, zor::ZorId source,
                                                 zor::ZorId derivativeX, zor::ZorId derivativeY,
                                                 const CEdgeThresholdStep& thresholds, CCodePath form,
                                                 CEdgePointExtractor& extractor, const zor::ZorId* magnitude,
                                                 const zor::ZorId* angle, const zor::ZorId* mask,
                                                 CEdgeSeedList& seeds, std::uint8_t subPixel, std::int64_t border,
                                                 std::uint8_t clearMagnitude, std::uint8_t clearAngle) {
  const CPipelineCall call{filter, source,    derivativeX, derivativeY, thresholds,     form,      extractor, magnitude,
                           angle,  mask,      seeds,       subPixel,    border,         clearMagnitude, clearAngle};
  const CEdgeBandForm bandForm = BandFormOf(form);
  std::optional<CGradientXYBands> gradient;
  if (bandForm.routine == nullptr || !filter.PrepareXYBands(source, derivativeX, derivativeY, gradient)) {
    return InTurn(call);
  }
  const std::int64_t gradientBands = gradient->BandsWanted();
  CEdgeBandRun edges(extractor, bandForm.minimumWidth, derivativeX, derivativeY, magnitude, angle, mask, subPixel,
                     border, clearMagnitude, clearAngle);
  if (gradientBands < 1 || edges.GetSetup() != CEdgeBandRun::Setup::kBands || edges.BandsWanted() < 2) {
    return InTurn(call);
  }
  CPipelineBands bands;
  bands.gradient = &*gradient;
  bands.edges = &edges;
  bands.routine = bandForm.routine;
  bands.thresholds = &thresholds;
  if (!InRounds(bands, gradientBands)) return InTurn(call);
  CGradientEdgePoints result;
  result.derived = true;
  result.marked = edges.Finish(seeds);
  return result;
}
