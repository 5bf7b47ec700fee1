/*
 * Draws the same shapes twice, once as they stand for the model and once moved by a similarity
 * pose for the target, and turns both images into segmented edge sets with chain matchers. The
 * constructor settles the pose first, because the target is rendered through it, and builds the
 * model while the settings are still as constructed; a calibrated target changes them afterwards.
 * The model set's correspondences start with no target side. MakePose copies them into a
 * candidate, and MatchNearest then fills in the target side by exhaustive search.
 */
#include "support/find_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "edges/chains/edge_chain.h"
#include "find/candidate_source.h"
#include "matching/chain_matcher.h"
#include "matching/target_source_factory.h"
#include "models/model_edge_set_builder.h"
#include "zor/buffers.h"
#include "zor/calibration.h"

namespace zkeltest {

namespace {

constexpr double kBackground = 60.0;
constexpr double kShape = 190.0;
constexpr double kStroke = 220.0;

struct CCorner {
  double x, y;
};

// A convex polygon, corners counter-clockwise on the screen (y down): inside when left of no edge.
bool InsideConvex(const CCorner* corners, int count, double x, double y) {
  bool positive = false;
  bool negative = false;
  for (int k = 0; k < count; ++k) {
    const CCorner& a = corners[k];
    const CCorner& b = corners[(k + 1) % count];
    const double cross = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
    positive = positive || cross > 0.0;
    negative = negative || cross < 0.0;
  }
  // Accepts either winding, which the shapes need: along the square's corners the cross products
  // of an inner point are positive, along the triangle's they are negative. A point on an edge
  // line gives 0, which sets neither flag, so the outline itself counts as inside.
  return !(positive && negative);
}

double StrokeDistance(double x, double y) {
  const CCorner a{72.0, 84.0};
  const CCorner b{112.0, 108.0};
  const double dx = b.x - a.x, dy = b.y - a.y;
  double t = ((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy);
  // Clamping t to the segment makes points past an end measure to that end point, so the stroke
  // has round ends instead of running on across the image.
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  const double ex = a.x + t * dx - x, ey = a.y + t * dy - y;
  return std::sqrt(ex * ex + ey * ey);
}

double SampleValue(double x, double y) {
  static const CCorner square[4] = {{26.0, 30.0}, {56.0, 22.0}, {64.0, 52.0}, {34.0, 60.0}};
  static const CCorner triangle[3] = {{24.0, 112.0}, {58.0, 106.0}, {36.0, 78.0}};
  if (InsideConvex(square, 4, x, y) || InsideConvex(triangle, 3, x, y)) return kShape;
  const double cx = x - 94.0, cy = y - 40.0;
  if (cx * cx + cy * cy <= 16.0 * 16.0) return kShape;
  // Half the stroke's width: it is drawn 3 pixels wide.
  if (StrokeDistance(x, y) <= 1.5) return kStroke;
  return kBackground;
}

// Samples the shapes in model coordinates; a null pose means the image's pixels are already model
// pixels. The caller owns the returned buffer.
zor::ZorId RenderImage(std::int64_t width, std::int64_t height, const ScenePose* pose) {
  const zor::ZorId image =
      zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8, zor::kAttributeImage);
  EXPECT_NE(image, 0);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height));
  // The inverse of the pose's linear part: rotation by -angle divided by the scale. With angle 0
  // and scale 2, c is 0.5, so the target pixel 10 to the right of tx reads the model at x = 5.
  const double c = pose != nullptr ? std::cos(pose->angle) / pose->scale : 1.0;
  const double s = pose != nullptr ? std::sin(pose->angle) / pose->scale : 0.0;
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      double sum = 0.0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          // Pixel centres lie at whole coordinates, so the four samples sit at -0.375, -0.125,
          // 0.125 and 0.375 around them.
          double px = static_cast<double>(x) - 0.375 + 0.25 * sx;
          double py = static_cast<double>(y) - 0.375 + 0.25 * sy;
          if (pose != nullptr) {  // the model point that the pose maps here
            const double ux = px - pose->tx, uy = py - pose->ty;
            px = c * ux + s * uy;
            py = -s * ux + c * uy;
          }
          sum += SampleValue(px, py);
        }
      }
      // The mean stays between 60 and 220, so it fits 8 bits. A pixel half covered by a shape
      // becomes (8 * 190 + 8 * 60) / 16 = 125.
      pixels[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(std::lround(sum / 16.0));
    }
  }
  EXPECT_TRUE(zor::PutBuffer(image, pixels.data(), pixels.size()));
  return image;
}

// Segments every chain of the set into its feature list, lists them per chain and groups them.
void Segment(CEdgeSet& set) {
  CChainSegmenter segmenter(FindScene::kSplitThreshold);
  CGrowArray<std::int64_t> counts;
  RunParallelEvaluation(segmenter, set.allChains, counts, false);
  set.featureList.Reset(new CEdgeSegmentList);
  segmenter.TakeSegments(*set.featureList);
  // Grouping needs the counts from the evaluation and the feature list already filled; the index
  // below takes chainSegments, so it is made last.
  set.GroupFeaturesByChain(set.allChains, counts);
  set.featureGroups = std::make_unique<CChainSegmentIndex>(set.chainSegments, set.allChains);
}

}  // namespace

// Uses the same sample grid as RenderImage but does not round, so it differs from the rendered
// model pixel by at most 0.5.
double SceneIntensity(double x, double y) {
  double sum = 0.0;
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx) sum += SampleValue(x - 0.375 + 0.25 * sx, y - 0.375 + 0.25 * sy);
  return sum / 16.0;
}

FindScene::FindScene(const FindSceneOptions& optionsIn) : options(optionsIn), settings(zor::kDefaultSystem) {
  pose = options.pose;
  if (options.centrePose) {
    // Solves the translation that takes the model's centre to the target's, replacing the one in
    // the options. For widths 128 and 200 with angle 0 and scale 1, tx = 99.5 - 63.5 = 36.
    const double mx = 0.5 * static_cast<double>(options.modelWidth - 1);
    const double my = 0.5 * static_cast<double>(options.modelHeight - 1);
    const double c = std::cos(pose.angle) * pose.scale, s = std::sin(pose.angle) * pose.scale;
    pose.tx = 0.5 * static_cast<double>(options.targetWidth - 1) - (c * mx - s * my);
    pose.ty = 0.5 * static_cast<double>(options.targetHeight - 1) - (s * mx + c * my);
  }
  BuildModel();
  BuildTarget();
}

FindScene::~FindScene() {
  // The edge sets are emptied before the images they were built from are freed, and the
  // calibration goes last, once the settings no longer name a carrier. An id of 0 was never
  // allocated and is skipped.
  targetSet.Clear();
  modelSet.ResetForModel();
  if (targetImage != 0) zor::FreeBuffer(targetImage);
  if (modelSourceImage != 0) zor::FreeBuffer(modelSourceImage);
  settings.SetCalibrationCarrier(0);
  if (calibration != 0) zor::ReleaseCalibration(calibration);
}

void FindScene::BuildModel() {
  modelSourceImage = RenderImage(options.modelWidth, options.modelHeight, nullptr);
  EXPECT_TRUE(model.BuildModelImage(modelSourceImage, 0, 0, options.modelWidth, options.modelHeight));
  BuildModelEdgeSetInto(modelSet);
}

// The parameter hides the member of the same name, so everything here acts on the set passed in.
// The model image must have been built before.
void FindScene::BuildModelEdgeSetInto(CModelEdgeSet& modelSet) {
  EXPECT_EQ(BuildModelEdgeSet(modelSet, model, settings), kEdgeSetBuilt);
  // The build weighs every point 127 (no weight image); the scene's points weigh 1 each.
  for (CEdgeChain* chain : modelSet.allChains) {
    for (std::int8_t& w : chain->pointWeights) w = 1;
  }
  Segment(modelSet);
  // The loop below asks the matcher which segment holds each point, so segmenting and this call
  // must come first.
  modelSet.EnsureChainMatcher(modelSet.allChains, kMatcherCellSize);
  modelSet.definitionKind = model.GetType();
  modelSet.definitionImage = model.GetModelImage();
  modelSet.samplingStep = options.samplingStep;
  // One correspondence per sampled point, every step-th point across the chains.
  std::int64_t phase = 0;
  for (CEdgeChain* chain : modelSet.allChains) {
    const std::int64_t n = chain->GetPointCount();
    std::int64_t i = phase;
    for (; i < n; i += options.samplingStep) {
      CFitCorrespondence c;
      c.modelChain = chain;
      c.modelSegment = modelSet.chainMatcher->SegmentHolding(chain, i);
      c.pointIndex = i;
      modelSet.correspondences.Append(c);
    }
    // Carries the rest of the step into the next chain. With step 3 and chains of 10 and 5 points,
    // the first gives 0, 3, 6, 9 and leaves phase 2; the second gives 2 and leaves 0. A chain
    // shorter than the phase gives no point. The step must be positive or the loop would not end.
    phase = i - n;
  }
  modelSet.pointCount = modelSet.correspondences.GetSize();
  modelSet.totalWeight = modelSet.pointCount;  // every point of weight 1
}

void FindScene::BuildTarget() {
  targetImage = RenderImage(options.targetWidth, options.targetHeight, &pose);
  targetSet.Bind(&settings, nullptr, nullptr);
  targetSet.buffer = targetImage;
  std::unique_ptr<CModelSource> source = MakeEdgeSource(settings);
  source->sourceId = targetImage;
  source->scale = settings.GetWorkingScale();
  targetSet.chainSource.Reset(source.release());
  EXPECT_EQ(targetSet.ExtractChains(0), 0);
  targetSet.SizeChainArray();
  // Calibration moves the chain points, so it has to precede the bounding boxes, the segments and
  // the matcher, which are all derived from them.
  if (options.calibratedTarget) CalibrateTarget();
  for (CEdgeChain* chain : targetSet.allChains) chain->UpdateBoundingBox();
  Segment(targetSet);
  targetSet.EnsureChainMatcher(targetSet.allChains, kMatcherCellSize);
}

// A failed ASSERT leaves just this method; BuildTarget goes on with whatever points the chains
// then hold.
void FindScene::CalibrateTarget() {
  zor::CalibrationInfo info;
  info.pixelToWorld = zor::AffineMap{kCalibrationPixelSize, 0.0, kCalibrationOriginX,
                                     0.0, kCalibrationPixelSize, kCalibrationOriginY};
  calibration = zor::AllocateCalibration(zor::kDefaultSystem, info);
  ASSERT_NE(calibration, 0);
  ASSERT_TRUE(zor::AssociateCalibrationById(targetImage, calibration));
  settings.SetCalibrationCarrier(targetImage);
  const double p = 1.0 / kCalibrationPixelSize;
  settings.SetCalibratedPixelScale(p);
  // Here p = 2, so the origin is (5 - 20, 3 - 40) = (-15, -37). Pixel x = 100 has world x = 60 and
  // lands at 2 * 60 - 15 = 105, the pixel plus the search offset.
  settings.SetWorldOrigin(kSearchOffsetX - p * kCalibrationOriginX, kSearchOffsetY - p * kCalibrationOriginY);
  const double s = settings.GetWorkingScale();
  for (CEdgeChain* chain : targetSet.allChains) {
    const std::int64_t n = chain->GetPointCount();
    std::vector<double> x(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
      // Chain points are in working-scale pixels, while the calibration applies to the full image.
      // The half-pixel shifts keep pixel edges aligned: at s = 0.5, point 10 becomes 20.5, and the
      // inverse below would return it to 10.
      x[static_cast<std::size_t>(i)] = (chain->points[i].x + 0.5) / s - 0.5;
      y[static_cast<std::size_t>(i)] = (chain->points[i].y + 0.5) / s - 0.5;
    }
    ASSERT_TRUE(zor::ConvertPointArrays(targetImage, zor::kPixelToWorld, n, x.data(), y.data(), x.data(), y.data()));
    for (std::int64_t i = 0; i < n; ++i) {
      const double wx = p * x[static_cast<std::size_t>(i)] + settings.GetWorldOriginX();
      const double wy = p * y[static_cast<std::size_t>(i)] + settings.GetWorldOriginY();
      chain->points[i] = CPoint2D{(wx + 0.5) * s - 0.5, (wy + 0.5) * s - 0.5};
    }
  }
}

// The member pose stays in plain target pixels, so for a calibrated target a candidate made from
// it is off by (5, 3); use this one there.
ScenePose FindScene::TruePose(double dx, double dy) const {
  ScenePose p = pose;
  if (options.calibratedTarget) {
    p.tx += kSearchOffsetX;
    p.ty += kSearchOffsetY;
  }
  p.tx += dx;
  p.ty += dy;
  return p;
}

void FindScene::SetPose(COccurrenceRecord& record, const ScenePose& p) {
  const double c = std::cos(p.angle) * p.scale, s = std::sin(p.angle) * p.scale;
  // Only the first two rows are written; the rest of the record keeps its values.
  double* row0 = record.m_forward.Row(0);
  double* row1 = record.m_forward.Row(1);
  row0[0] = c;
  row0[1] = -s;
  row0[2] = p.tx;
  row1[0] = s;
  row1[1] = c;
  row1[2] = p.ty;
  record.m_angle = p.angle;
  record.m_scale = p.scale;
}

std::unique_ptr<CCandidatePose> FindScene::MakePose(const ScenePose& p, double fitTolerance) {
  CCandidateRecord record;
  SetPose(record, p);
  // The candidate is given addresses of the scene's own members, so the scene must outlive it.
  auto candidate = std::make_unique<CCandidatePose>(record, &modelSet, &targetSet, &model, &settings, fitTolerance);
  candidate->correspondences.Assign(modelSet.correspondences);
  return candidate;
}

namespace {

double SegmentDistanceSquared(const CPoint2D& p, const CPoint2D& a, const CPoint2D& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = dx * dx + dy * dy;
  // A segment of zero length would divide by zero; t = 0 makes it the distance to a.
  double t = length > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length : 0.0;
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return ex * ex + ey * ey;
}

}  // namespace

void FindScene::MatchNearest(CCandidatePose& candidate, double maxDistance) const {
  const double* row0 = candidate.m_forward.Row(0);
  const double* row1 = candidate.m_forward.Row(1);
  const std::int64_t count = candidate.correspondences.GetSize();
  candidate.correspondenceFlags.SetSize(count);
  for (std::int64_t k = 0; k < count; ++k) {
    CFitCorrespondence& c = candidate.correspondences[k];
    const CPoint2D& m = c.modelChain->points[c.pointIndex];
    const CPoint2D q{row0[0] * m.x + row0[1] * m.y + row0[2], row1[0] * m.x + row1[1] * m.y + row1[2]};
    CEdgeChain* best = nullptr;
    std::int64_t bestIndex = 0;
    double bestDistance = maxDistance * maxDistance;
    for (CEdgeChain* chain : targetSet.allChains) {
      for (std::int64_t i = 0; i < chain->GetPointCount(); ++i) {
        const double dx = chain->points[i].x - q.x, dy = chain->points[i].y - q.y;
        const double d = dx * dx + dy * dy;
        // Distances are compared squared. The limit is inclusive, and among equally near points
        // the last one visited wins.
        if (d <= bestDistance) {
          bestDistance = d;
          best = chain;
          bestIndex = i;
        }
      }
    }
    c.targetChain = best;
    c.targetPointIndex = bestIndex;
    // An unmatched entry also keeps distance 0, so tell it by its null chain or its flag of 0, not
    // by the distance.
    c.forwardDistance = 0.0;
    candidate.correspondenceFlags[k] = best != nullptr ? 1 : 0;
    if (best == nullptr) continue;
    const std::int64_t n = best->GetPointCount();
    double d = bestDistance;
    // The chain may pass nearer than its points do. For q = (0.5, 0.3) and neighbouring points (0,
    // 0) and (1, 0), the point distance squared is 0.34 but the stored one is 0.09. The first and
    // last points of a chain have one neighbour each; no step joins them.
    if (bestIndex > 0) d = std::fmin(d, SegmentDistanceSquared(q, best->points[bestIndex - 1], best->points[bestIndex]));
    if (bestIndex + 1 < n) d = std::fmin(d, SegmentDistanceSquared(q, best->points[bestIndex], best->points[bestIndex + 1]));
    c.forwardDistance = d;
  }
}

}  // namespace zkeltest
