// The merge of two models of a context into one edge-point model: the first model's edge points,
// and the points of the second model that do not match the first once the second is posed on it.
#include <cmath>
#include <memory>
#include <vector>

#include "engine/geo_context.h"
#include "edges/chains/edge_chain.h"
#include "find/candidate_evaluator.h"
#include "find/candidate_pose.h"
#include "find/candidate_source.h"
#include "matching/chain_matcher.h"
#include "models/model_kinds.h"
#include "numerics/occurrence_record.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/imaging.h"

namespace {

constexpr std::int64_t kModelTypeMergedPoints = 0x20000;
constexpr double kMergeFitTolerance = 3.0;
// A stored mask's normal pixels; a new mask buffer starts all masked in the user's form.
constexpr double kMaskFull = 255.0;

// The four point arrays of the new model.
struct CMergePoints {
  CGrowArray<std::int64_t> labels;
  CGrowArray<double> x;
  CGrowArray<double> y;
  CGrowArray<std::uint8_t> codes;

  void Append(std::int64_t label, double px, double py, std::uint8_t code) {
    labels.Append(label);
    x.Append(px);
    y.Append(py);
    codes.Append(code);
  }
};

// A host buffer freed on every way out.
struct CScopedBuffer {
  zor::ZorId id = 0;
  CScopedBuffer() = default;
  explicit CScopedBuffer(zor::ZorId buffer) : id(buffer) {}
  ~CScopedBuffer() {
    if (id != 0) zor::FreeBuffer(id);
  }
  CScopedBuffer(const CScopedBuffer&) = delete;
  CScopedBuffer& operator=(const CScopedBuffer&) = delete;
};

std::uint8_t PointCode(const CEdgeChain& chain, std::int64_t i) {
  return i < chain.directionCodes.GetSize() ? chain.directionCodes[i] : 0;
}

// The merged mask of one kind in the user's form (non-zero masked), made from the stored masks of
// the two models (0 for none): one mask complemented into a buffer of the new size, two combined
// (masked where both are masked). 0 when neither model has one or the host refuses.
zor::ZorId MergedUserMask(zor::ZorId first, zor::ZorId second, std::int64_t width, std::int64_t height,
                          std::int64_t firstWidth, std::int64_t firstHeight) {
  if (first == 0 && second == 0) return 0;
  const zor::ZorId merged =
      zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8, kModelBufferAttribute);  // 109
  if (merged == 0) return 0;
  zor::FillBuffer(merged, kMaskFull);
  if (first == 0 || second == 0) {
    zor::CopyBuffer(first != 0 ? first : second, merged);
    zor::im::Arithmetic(static_cast<double>(merged), 0.0, merged, zor::im::kComplement);
    return merged;
  }
  CScopedBuffer resized(zor::AllocateBuffer(zor::kDefaultSystem, firstWidth, firstHeight, zor::kTypeUnsigned8,
                                            kModelBufferAttribute));
  if (resized.id == 0) {
    zor::FreeBuffer(merged);
    return 0;
  }
  zor::FillBuffer(resized.id, kMaskFull);
  zor::CopyBuffer(second, resized.id);
  zor::im::Arithmetic(static_cast<double>(first), static_cast<double>(resized.id), merged,
                      zor::im::kComplementOfEither);
  return merged;
}

// The pixel of a coordinate, rounded half away from zero, when it lies in [0, limit).
bool PixelIndex(double v, std::int64_t limit, std::int64_t* index) {
  if (!(v > -1.0 && v < static_cast<double>(limit))) return false;
  const double rounded = std::round(v);
  if (rounded < 0.0 || rounded >= static_cast<double>(limit)) return false;
  *index = static_cast<std::int64_t>(rounded);
  return true;
}

// The samples of a one-band 8-bit buffer, row after row (empty when the host refuses).
std::vector<std::int8_t> ReadSamples(zor::ZorId buffer, std::int64_t& width, std::int64_t& height) {
  width = zor::InquireBuffer(buffer, zor::kBufferSizeX);
  height = zor::InquireBuffer(buffer, zor::kBufferSizeY);
  std::vector<std::int8_t> samples(static_cast<std::size_t>(width > 0 && height > 0 ? width * height : 0));
  if (!samples.empty() && !zor::ReadBufferPixels(buffer, samples.data(), samples.size())) samples.clear();
  return samples;
}

// Takes the points from the first model's search frame (its world units times the calibrated
// pixel scale, shifted by its world origin) back to its image pixels through its calibration. A
// point that the calibration cannot take back is dropped, and the rest of its chain goes on under
// a new chain number, as a point cut at the border does; the second model's source positions
// follow their points. Answers the index of the first point of the second model afterwards.
std::int64_t ToModelPixels(const CGeoModel& model, double scale, CMergePoints& points,
                           CGrowArray<CPoint2D>& sources, std::int64_t firstAppended) {
  const std::int64_t n = points.x.GetSize();
  if (n == 0) return firstAppended;
  const double ox = model.GetDrawOffsetX();
  const double oy = model.GetDrawOffsetY();
  for (std::int64_t k = 0; k < n; ++k) {
    points.x[k] = (points.x[k] - ox) / scale;
    points.y[k] = (points.y[k] - oy) / scale;
  }
  const bool converted =
      model.ConvertPoints(zor::kWorldToPixel | zor::kConvertUnconvertibleMax, n, points.x.GetData(),
                          points.y.GetData(), points.x.GetData(), points.y.GetData());
  std::int64_t kept = 0;
  std::int64_t split = 0;
  std::int64_t keptFromFirst = 0;
  for (std::int64_t k = 0; k < n; ++k) {
    const bool lost = !converted || points.x[k] == zor::kUnconvertible || points.y[k] == zor::kUnconvertible ||
                      !std::isfinite(points.x[k]) || !std::isfinite(points.y[k]);
    if (lost) {
      ++split;
      continue;
    }
    if (k < firstAppended) ++keptFromFirst;
    if (k >= firstAppended) sources[kept - keptFromFirst] = sources[k - firstAppended];
    points.labels[kept] = points.labels[k] + split;
    points.x[kept] = points.x[k];
    points.y[kept] = points.y[k];
    points.codes[kept] = points.codes[k];
    ++kept;
  }
  points.labels.SetSize(kept);
  points.x.SetSize(kept);
  points.y.SetSize(kept);
  points.codes.SetSize(kept);
  sources.SetSize(kept - keptFromFirst);
  return keptFromFirst;
}

// The second model's source positions from its search frame to its image pixels; a position that
// does not convert lies outside every image afterwards.
void SourcesToModelPixels(const CGeoModel& model, double scale, CGrowArray<CPoint2D>& sources) {
  const std::int64_t n = sources.GetSize();
  if (n == 0) return;
  for (CPoint2D& p : sources) {
    p.x = (p.x - model.GetDrawOffsetX()) / scale;
    p.y = (p.y - model.GetDrawOffsetY()) / scale;
  }
  if (!model.ConvertPoints(zor::kWorldToPixel | zor::kConvertInterleaved | zor::kConvertUnconvertibleMax, n,
                           &sources[0].x, nullptr, &sources[0].x, nullptr)) {
    for (CPoint2D& p : sources) p = CPoint2D{zor::kUnconvertible, zor::kUnconvertible};
  }
}

// The edge sets of the first level in use: the last level's list when the two levels are one.
CGeoContext::CEdgeSetList& FirstLevelSets(CGeoContext& context) {
  CGeoContext::CEdgeSetList& first = context.GetFirstLevelEdgeSets();
  return first.GetCount() == context.GetModelCount() ? first : context.GetLastLevelEdgeSets();
}

}  // namespace

bool CGeoContext::RefineMergePose(std::int64_t first, CModelEdgeSet& firstSet, CModelEdgeSet& secondSet,
                                  COccurrenceRecord& pose, CGrowArray<CPoseRunRecord>& matched) {
  // The second model's edges as a target: its chains and pieces shared, a chain matcher of its own.
  CTargetEdgeSet target;
  target.settings = &m_settings;
  target.chainList = secondSet.chainList;
  target.featureList = secondSet.featureList;
  target.chainSegments = secondSet.chainSegments;
  if (target.chainList.Get() == nullptr) return false;
  target.SizeChainArray();
  const double span = m_settings.GetSizeStatistics().matchingSpan;
  target.EnsureChainMatcher(target.allChains, 1.0 + std::trunc(2.0 * ((span > 0.0 ? span : 1.0) + 1.0)));
  target.status = 0;

  CCandidateRecord record;
  static_cast<COccurrenceRecord&>(record) = pose;
  record.m_modelIndex = first;
  CGeoModel* model = GetModel(first);
  auto candidate = std::make_unique<CCandidatePose>(record, &firstSet, &target, model, &m_settings, kMergeFitTolerance);
  CCandidateEvaluator evaluator(&m_settings, &m_models, &FirstLevelSets(*this), &target, nullptr);
  evaluator.currentPose = candidate.get();
  evaluator.currentModelIndex = first;
  evaluator.currentModel = model;
  evaluator.RefineCandidatePose();
  if (evaluator.coarseFitDone == 0) return false;
  evaluator.FitCandidatePose(&firstSet, &target, 0.0, candidate.get());
  candidate->BuildMatchedRuns(candidate->MatchedRunHalfWidth());
  const CPoseRunArray& runs = candidate->CurrentRuns();
  matched.SetSize(runs.GetSize());
  for (std::int64_t i = 0; i < runs.GetSize(); ++i) matched[i] = runs[i];
  pose.m_forward = candidate->m_forward;
  pose.m_positionX = candidate->m_positionX;
  pose.m_positionY = candidate->m_positionY;
  pose.m_angle = candidate->m_angle;
  pose.m_scale = candidate->m_scale;
  evaluator.currentPose = nullptr;
  return true;
}

bool CGeoContext::MergeModels(std::int64_t first, std::int64_t second) {
  // An index naming no model makes nothing (the direct path does not check them).
  CGeoModel* a = GetModel(first);
  CGeoModel* b = GetModel(second);
  if (a == nullptr || b == nullptr) return false;

  // 1. Without search data, a preprocess without search ranges; the ranges come back at the end.
  const bool ranges[3] = {m_settings.GetWorkingAngleRange(), m_settings.GetWorkingScaleRange(),
                          m_settings.GetWorkingPositionRange()};
  const bool userRanges[3] = {m_settings.GetAngleRange(), m_settings.GetScaleRange(), m_settings.GetPositionRange()};
  const bool wasPreprocessed = IsPreprocessed();
  auto setRanges = [this](const bool values[3]) {
    m_settings.SetWorkingAngleRange(values[0]);
    m_settings.SetWorkingScaleRange(values[1]);
    m_settings.SetWorkingPositionRange(values[2]);
    m_settings.SetAngleRange(values[0]);
    m_settings.SetScaleRange(values[1]);
    m_settings.SetPositionRange(values[2]);
  };
  auto finish = [&](bool result) {
    if (!wasPreprocessed) {
      setRanges(ranges);
      (void)userRanges;
    }
    BumpModificationStamp();
    ResetPreprocessing();
    return result;
  };
  if (!wasPreprocessed) {
    const bool none[3] = {false, false, false};
    setRanges(none);
    RunPreprocess();
  }

  // 2. Both edge sets usable.
  CEdgeSetList& sets = FirstLevelSets(*this);
  if (first >= sets.GetCount() || second >= sets.GetCount()) return finish(false);
  CModelEdgeSet& setA = sets.PayloadAtIndex(first);
  CModelEdgeSet& setB = sets.PayloadAtIndex(second);
  if (setA.status != 0 || setB.status != 0) return finish(false);

  // 3. The points of A in A's box.
  const double sA = a->GetPixelScale();
  const double sB = b->GetPixelScale();
  const double xA = a->GetBoxOriginX();
  const double yA = a->GetBoxOriginY();
  CMergePoints points;
  std::int64_t label = 0;
  for (const CEdgeChain* chain : setA.allChains) {
    for (std::int64_t i = 0; i < chain->GetPointCount(); ++i) {
      points.Append(label, chain->points[i].x - sA * xA, chain->points[i].y - sA * yA, PointCode(*chain, i));
    }
    ++label;
  }

  // 4. to 6. The pose of B on A, from the offset between the boxes.
  COccurrenceRecord pose;
  pose.Reset();
  const double tx = sB * b->GetBoxOriginX() - sA * xA;
  const double ty = sB * b->GetBoxOriginY() - sA * yA;
  pose.m_positionX = tx;
  pose.m_positionY = ty;
  pose.m_forward.Row(0)[2] = tx;
  pose.m_forward.Row(1)[2] = ty;
  PrepareTargetCalibration(b->GetModelImage(), 4);
  CGrowArray<CPoseRunRecord> matched;
  if (!RefineMergePose(first, setA, setB, pose, matched)) {
    // The pose as it started: every point of B is unmatched.
    matched.SetSize(0);
  }

  // 7. The points of B that A does not explain, in A's frame and inside A's size.
  points.labels.SetGrowStep(1024);
  points.x.SetGrowStep(1024);
  points.y.SetGrowStep(1024);
  points.codes.SetGrowStep(1024);
  const double pa = pose.m_forward.Row(0)[0];
  const double pb = pose.m_forward.Row(0)[1];
  const double pc = pose.m_forward.Row(1)[0];
  const double pd = pose.m_forward.Row(1)[1];
  const double ptx = pose.m_forward.Row(0)[2];
  const double pty = pose.m_forward.Row(1)[2];
  const double D = 1.0 / (pa * pd - pc * pb);
  const double r = a->GetNominalScale() != 0.0 ? a->GetReferenceScale() / a->GetNominalScale() : 1.0;
  const double widthA = a->GetBoxWidth();
  const double heightA = a->GetBoxHeight();
  const std::int64_t firstAppended = points.x.GetSize();
  CGrowArray<std::uint8_t> keep;
  CGrowArray<CPoint2D> sourcePositions;  // B-frame position of every appended point of B
  for (const CEdgeChain* chain : setB.allChains) {
    ++label;
    const std::int64_t n = chain->GetPointCount();
    keep.SetSize(n);
    for (std::int64_t i = 0; i < n; ++i) keep[i] = 1;
    for (const CPoseRunRecord& run : matched) {
      if (run.chainId != chain->chainIndex) continue;
      for (std::int64_t i = run.first; i <= run.last && i < n; ++i) {
        if (i >= 0) keep[i] = 0;
      }
    }
    for (std::int64_t i = 0; i < n; ++i) {
      const double x = chain->points[i].x;
      const double y = chain->points[i].y;
      const double xm = r * D * pa * (x - ptx) + r * D * pc * (y - pty) - sA * xA;
      const double ym = r * D * pa * (y - pty) - r * D * pc * (x - ptx) - sA * yA;
      if (keep[i] != 0 && xm >= 0.0 && xm <= widthA - 1.0 && ym >= 0.0 && ym <= heightA - 1.0) {
        points.Append(label, xm, ym, PointCode(*chain, i));
        sourcePositions.Append(CPoint2D{x, y});
      } else {
        ++label;
      }
    }
  }

  // 8. A calibrated first model holds its points in world units: back to its image pixels. The
  // buffer asked is the one whose calibration its search data were built with (its image, for an
  // image model; the carrier of a model made of points).
  std::int64_t firstOfSecond = firstAppended;
  if (zor::AttachedCalibration(a->GetCalibrationBuffer()) != 0) {
    firstOfSecond = ToModelPixels(*a, m_settings.GetCalibratedPixelScale(), points, sourcePositions, firstAppended);
  }
  // The weights of the second model are read at its own pixels.
  if (zor::AttachedCalibration(b->GetCalibrationBuffer()) != 0) {
    SourcesToModelPixels(*b, m_settings.GetCalibratedPixelScale(), sourcePositions);
  }

  // 9. and 10. The new model.
  const std::int64_t width = static_cast<std::int64_t>(std::round(widthA));
  const std::int64_t height = static_cast<std::int64_t>(std::round(heightA));
  auto* merged = new CGeoImageSourceModel(kModelTypeMergedPoints);
  AppendModel(merged);  // the list owns it from here on
  merged->SetSourcePoints(points.x.GetSize(), points.labels.GetData(), points.x.GetData(), points.y.GetData(),
                          points.codes.GetData(), a->GetCalibrationBuffer(), 0.0, 0.0, static_cast<double>(width),
                          static_cast<double>(height), true);
  MarkCalibration(merged, true);
  BumpModificationStamp();
  ResetPreprocessing();  // the edge sets of A and B are gone from here on

  // 11. Masks and weights.
  const std::int64_t widthAi = static_cast<std::int64_t>(std::round(widthA));
  const std::int64_t heightAi = static_cast<std::int64_t>(std::round(heightA));
  {
    CScopedBuffer dontCare(
        MergedUserMask(a->GetDontCareMask(), b->GetDontCareMask(), width, height, widthAi, heightAi));
    if (dontCare.id != 0) merged->SetDontCareMask(dontCare.id);
    CScopedBuffer flat(
        MergedUserMask(a->GetFlatRegionMask(), b->GetFlatRegionMask(), width, height, widthAi, heightAi));
    if (flat.id != 0) merged->SetFlatRegionMask(flat.id);
  }
  if (a->GetWeightMask() != 0) {
    CScopedBuffer weights(
        zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeSigned8, kModelBufferAttribute));
    if (weights.id != 0) {
      zor::CopyBuffer(a->GetWeightMask(), weights.id);
      if (b->GetWeightMask() != 0) {
        std::int64_t wn = 0;
        std::int64_t hn = 0;
        std::int64_t wb = 0;
        std::int64_t hb = 0;
        std::vector<std::int8_t> target = ReadSamples(weights.id, wn, hn);
        const std::vector<std::int8_t> source = ReadSamples(b->GetWeightMask(), wb, hb);
        const std::int64_t limitX = std::min(wn, wb);
        const std::int64_t limitY = std::min(hn, hb);
        if (!target.empty() && !source.empty()) {
          for (std::int64_t k = firstOfSecond; k < points.x.GetSize(); ++k) {
            std::int64_t px = 0, py = 0, sx = 0, sy = 0;
            const CPoint2D& s = sourcePositions[k - firstOfSecond];
            if (!PixelIndex(points.x[k], limitX, &px) || !PixelIndex(points.y[k], limitY, &py) ||
                !PixelIndex(s.x, limitX, &sx) || !PixelIndex(s.y, limitY, &sy)) {
              continue;
            }
            target[static_cast<std::size_t>(py * wn + px)] = source[static_cast<std::size_t>(sy * wb + sx)];
          }
          zor::WriteBufferValues(weights.id, target.data());
        }
      }
      merged->SetWeightMask(weights.id);
    }
  }

  // 12.
  return finish(true);
}
