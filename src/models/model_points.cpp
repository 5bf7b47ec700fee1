/*
 * Turns a model's edge set into flat, parallel lists of points or piece ends with direction codes
 * and weights scaled to at most 8 in magnitude. CollectModelPoints rebuilds the work set at the
 * requested level and gathers either the piece ends or the chain points; for image models at a
 * level above 0 it adds points from builds on shifted copies of the model's images.
 * CollectModelSegments and ComputeDisplacementBounds read the feature list of a work set, so that
 * set must already have been analysed. The working level and the model's images are changed only
 * for the duration of a call, and small guard objects put them back.
 */
#include "models/model_points.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "matching/chain_segmenter.h"
#include "matching/edge_segment.h"
#include "models/geo_model.h"
#include "models/model_edge_set_builder.h"
#include "models/model_edge_set_ops.h"
#include "models/model_kinds.h"
#include "models/working_level_restore.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/imaging.h"
#include "zor/trace.h"

namespace {

// The largest normalised weight.
constexpr double kWeightScale = 8.0;

// Rounding to the nearest integer, halves away from zero, kept in a double.
double RoundToNearestAway(double v) noexcept { return std::round(v); }

// Point lists grow by this.
constexpr std::int64_t kPointGrowStep = 128;
// The weight of every end point of the piece path.
constexpr std::int8_t kPieceWeight = 8;
constexpr zor::ZorInt64 kWorkAttribute = zor::kAttributeImage | zor::kAttributeProcessing;
constexpr std::uint8_t kOccupied = 255;

// W rebuilt for the model of E: its feature part and model dropped, reset, then built.
void RebuildWorkSet(CModelEdgeSet& modelSet, CModelEdgeSet& work) {
  // The reset comes first, so without a model or settings the work set stays reset instead of
  // keeping an earlier build. The build takes the settings as they stand, which is why
  // CollectModelPoints sets the working level beforehand.
  work.ResetForModel();
  if (modelSet.model != nullptr && modelSet.settings != nullptr) {
    BuildModelEdgeSet(work, *modelSet.model, *modelSet.settings);
  }
}

std::int64_t Size(zor::ZorId buffer, zor::ZorInt64 item) { return zor::InquireBuffer(buffer, item); }

// The copies of the model's images made for the sub-pixel passes and the occupancy buffer, put
// back and freed on every way out.
class CShiftedModelImages {
 public:
  explicit CShiftedModelImages(CGeoModel& model) : m_model(model) {}
  // The copies go back before anything is freed, since they are the only record of the unshifted
  // pixels. Each copy's id is nonzero only once its copy has succeeded, so this also works after a
  // Prepare that stopped halfway. The mask and weight buffers themselves belong to the model and
  // are not freed here.
  ~CShiftedModelImages() {
    if (m_imageCopy != 0) {
      zor::CopyBuffer(m_imageCopy, m_model.GetModelImage());
      zor::AttachCalibration(m_model.GetModelImage(), m_imageCopy);
    }
    if (m_maskCopy != 0) zor::CopyBuffer(m_maskCopy, m_mask);
    if (m_weightCopy != 0) zor::CopyBuffer(m_weightCopy, m_weight);
    for (zor::ZorId buffer : {m_occupancy, m_imageCopy, m_maskCopy, m_weightCopy}) {
      if (buffer != 0) zor::FreeBuffer(buffer);
    }
  }
  CShiftedModelImages(const CShiftedModelImages&) = delete;
  CShiftedModelImages& operator=(const CShiftedModelImages&) = delete;

  // The occupancy buffer of the level and the saved copies; false when the host refuses one.
  bool Prepare(std::int64_t level, const CModelEdgeSet& work) {
    // The work set must still hold the unshifted build at this point, because its points seed the
    // occupancy buffer.
    const zor::ZorId image = m_model.GetModelImage();
    const std::int64_t width = Size(image, zor::kBufferSizeX);
    const std::int64_t height = Size(image, zor::kBufferSizeY);
    // The buffer has one byte for each pixel of the reduced level: a width of 640 at level 2 gives
    // 160.
    m_occupancyWidth = width >> level;
    m_occupancyHeight = height >> level;
    m_occupancy = zor::AllocateBuffer(zor::kDefaultSystem, m_occupancyWidth, m_occupancyHeight, zor::kTypeUnsigned8,
                                      kWorkAttribute);
    if (m_occupancy == 0 || !zor::FillBuffer(m_occupancy, 0.0)) return false;
    // The address points into the occupancy buffer's own memory, so it is valid only until that
    // buffer is freed. Rows are addressed by the pitch in bytes, which may exceed the width.
    m_bytes = reinterpret_cast<std::uint8_t*>(Size(m_occupancy, zor::kBufferHostAddress));
    m_pitch = Size(m_occupancy, zor::kBufferPitchBytes);
    if (m_bytes == nullptr) return false;
    // Every integer point is marked, including those of weight 0, so a shifted pass cannot add a
    // point at any position the unshifted build already covers.
    for (const CEdgeChain* chain : work.allChains) {
      for (const CChainIntPoint& p : chain->intPoints) Mark(p.x, p.y);
    }

    m_imageCopy = CopyOf(image, zor::kTypeUnsigned8);
    if (m_imageCopy == 0) return false;
    zor::AttachCalibration(m_imageCopy, image);
    m_mask = m_model.GetCombinedMask();
    if (m_mask != 0 && (m_maskCopy = CopyOf(m_mask, zor::kTypeUnsigned8)) == 0) return false;
    m_weight = m_model.GetWeightMask();
    if (m_weight != 0 && (m_weightCopy = CopyOf(m_weight, zor::kTypeSigned8)) == 0) return false;
    return true;
  }

  // The model's images shifted by (-i, -j) pixels from the saved copies.
  bool Shift(std::int64_t i, std::int64_t j) {
    const double dx = -static_cast<double>(i);
    const double dy = -static_cast<double>(j);
    if (zor::im::Translate(m_imageCopy, m_model.GetModelImage(), dx, dy, zor::im::kTranslateBilinear) == 0) {
      return false;
    }
    zor::LogTraceRecord(m_imageCopy, m_model.GetModelImage(), -i, -j);
    if (m_maskCopy != 0 && zor::im::Translate(m_maskCopy, m_mask, dx, dy, zor::im::kTranslateBilinear) == 0) {
      return false;
    }
    if (m_weightCopy != 0 && zor::im::Translate(m_weightCopy, m_weight, dx, dy, zor::im::kTranslateBilinear) == 0) {
      return false;
    }
    return true;
  }

  // Marks the position occupied; false when it already was, or lies outside the buffer.
  bool Claim(std::int64_t x, std::int64_t y) {
    if (x < 0 || y < 0 || x >= m_occupancyWidth || y >= m_occupancyHeight) return false;
    std::uint8_t& byte = m_bytes[y * m_pitch + x];
    if (byte != 0) return false;
    byte = kOccupied;
    return true;
  }

 private:
  // Unlike Claim this does not report a position that is already taken, and it ignores points
  // outside the buffer.
  void Mark(std::int64_t x, std::int64_t y) {
    if (x >= 0 && y >= 0 && x < m_occupancyWidth && y < m_occupancyHeight) m_bytes[y * m_pitch + x] = kOccupied;
  }
  // A full-size copy of the buffer; 0 when refused.
  static zor::ZorId CopyOf(zor::ZorId source, zor::ZorInt64 type) {
    const zor::ZorId copy = zor::AllocateBuffer(zor::kDefaultSystem, Size(source, zor::kBufferSizeX),
                                                Size(source, zor::kBufferSizeY), type, kWorkAttribute);
    if (copy == 0) return 0;
    if (!zor::CopyBuffer(source, copy)) {
      zor::FreeBuffer(copy);
      return 0;
    }
    return copy;
  }

  CGeoModel& m_model;
  zor::ZorId m_occupancy = 0;
  zor::ZorId m_imageCopy = 0;
  zor::ZorId m_mask = 0;
  zor::ZorId m_maskCopy = 0;
  zor::ZorId m_weight = 0;
  zor::ZorId m_weightCopy = 0;
  std::uint8_t* m_bytes = nullptr;
  std::int64_t m_pitch = 0;
  std::int64_t m_occupancyWidth = 0;
  std::int64_t m_occupancyHeight = 0;
};

}  // namespace

// Scales the weights so that the largest magnitude becomes 8, and keeps each at least 1 away from
// zero on its own side. With a largest of 40 the factor is 0.2: 12 becomes 2, 1 would round to 0
// and becomes 1, and -2 becomes -1. A weight of 0 would become 1, so callers leave such entries
// out first. The largest must be no smaller than any magnitude in the list, or results exceed 8.
template <typename T>
void NormaliseWeights(CGrowArray<T>& weights, std::int64_t largest, double emptyFactor) {
  const double f = largest == 0 ? emptyFactor : kWeightScale / static_cast<double>(largest);
  for (std::int64_t i = 0; i < weights.GetSize(); ++i) {
    const auto w = static_cast<double>(weights[i]);
    const double r = RoundToNearestAway(w * f);
    weights[i] = static_cast<T>(w >= 0.0 ? std::max(1.0, r) : std::min(-1.0, r));
  }
}
// The template body lives in this source file, so other sources can use only the element types
// instantiated here.
template void NormaliseWeights<std::int8_t>(CGrowArray<std::int8_t>&, std::int64_t, double);
template void NormaliseWeights<std::int16_t>(CGrowArray<std::int16_t>&, std::int64_t, double);

// Fills the four lists in step: entry k of each describes the same accepted piece. Skipped pieces
// leave no gap, so the lists can be shorter than the returned value, which is the number of pieces
// in the feature list.
std::int64_t CollectModelSegments(CModelEdgeSet& modelSet, CFeatureStage& /*stage*/, CModelEdgeSet& work,
                                  CGrowArray<CPieceEnds>& ends, CGrowArray<std::uint8_t>& codes,
                                  CGrowArray<std::int16_t>& weights, CGrowArray<std::int64_t>& lengths,
                                  std::int64_t level) {
  ends.SetSize(0);
  codes.SetSize(0);
  weights.SetSize(0);
  lengths.SetSize(0);
  if (work.featureList.Get() == nullptr) return 0;  // the analysis moved the pieces into the list
  const CEdgeSegmentList& pieces = *work.featureList;
  const std::int64_t n = pieces.GetCount();
  std::unique_ptr<CWorkingLevelRestore> restore;
  CGeoSearchSettings* settings = modelSet.settings != nullptr ? modelSet.settings : work.settings;
  if (settings != nullptr) {
    // The guard is created before the level changes, so it holds the caller's level and puts it
    // back on return.
    restore = std::make_unique<CWorkingLevelRestore>(*settings, settings->GetWorkingLevel());
    settings->SetWorkingLevel(level);
  }
  weights.SetGrowStep(std::max<std::int64_t>(n, 1));

  std::int64_t largest = 0;
  for (std::int64_t k = 0; k < n; ++k) {
    const CEdgeSegment& piece = *pieces[k];
    const auto length = static_cast<std::int64_t>(piece.length);
    if (length == 0 || piece.chain == nullptr) continue;
    const CGrowArray<std::int8_t>& pointWeights = piece.chain->pointWeights;
    // Start and end may come in either order, and the larger index is excluded: start 12 and end 5
    // cover points 5 to 11. Clamping keeps the range inside the weights, and an empty range leaves
    // the sum at 0, which drops the piece.
    const std::int64_t first = std::max<std::int64_t>(std::min(piece.start, piece.end), 0);
    const std::int64_t last = std::min(std::max(piece.start, piece.end), pointWeights.GetSize());
    std::int64_t sum = 0;
    std::int64_t count = 0;
    for (std::int64_t i = first; i < last; ++i) {
      const std::int64_t w = pointWeights[i];
      // The largest is taken over single points, also those of pieces dropped below, while a piece
      // stores a mean. A piece with mean 5 beside a largest of 10 therefore ends at 4, not 8.
      largest = std::max(largest, w);
      if (w > 0) {
        sum += w;
        ++count;
      }
    }
    if (sum <= 0) continue;
    // The mean covers positive points only: weights 4, 6, -3 and 0 give 10 / 2 = 5.
    weights.Append(static_cast<std::int16_t>(RoundToNearestAway(static_cast<double>(sum) / static_cast<double>(count))));
    // An end that is missing stays at zero, so the piece still fills its place in the lists.
    CPieceEnds pair{};
    if (piece.firstEnd != nullptr) pair.first = *piece.firstEnd;
    if (piece.secondEnd != nullptr) pair.second = *piece.secondEnd;
    ends.Append(pair);
    lengths.Append(length);
    codes.Append(static_cast<std::uint8_t>(piece.directionCode));
  }
  NormaliseWeights(weights, largest, kWeightScale);
  return n;
}

// Finds the range of offsets between the piece ends and the matching ends stored in row 0 of the
// rotation table, over all its columns. The bounds are held as smallest x, smallest y, largest x
// and largest y.
void ComputeDisplacementBounds(CFeatureStage& stage, const CModelEdgeSet& work, const CRotationTable& table) {
  double bounds[4] = {static_cast<double>(std::numeric_limits<std::int64_t>::max()),
                      static_cast<double>(std::numeric_limits<std::int64_t>::max()),
                      static_cast<double>(std::numeric_limits<std::int64_t>::min()),
                      static_cast<double>(std::numeric_limits<std::int64_t>::min())};
  // Set before the early returns, so a stage with nothing to measure is left with an inverted
  // range, its minimum above its maximum.
  stage.entryBounds[0] = std::numeric_limits<std::int64_t>::max();
  stage.entryBounds[1] = std::numeric_limits<std::int64_t>::max();
  stage.entryBounds[2] = std::numeric_limits<std::int64_t>::min();
  stage.entryBounds[3] = std::numeric_limits<std::int64_t>::min();
  if (work.featureList.Get() == nullptr || table.GetRows() == 0) return;
  const CEdgeSegmentList& pieces = *work.featureList;
  bool any = false;
  for (std::int64_t k = 0; k < pieces.GetCount(); ++k) {
    const CEdgeSegment& piece = *pieces[k];
    if (piece.firstEnd == nullptr || piece.secondEnd == nullptr) continue;
    const CPoint2D& p = *piece.firstEnd;
    const CPoint2D& q = *piece.secondEnd;
    for (std::int64_t column = 0; column < table.GetColumns(); ++column) {
      const CGrowArray<CRotationTableEntry>& cell = *table.At(0, column);
      for (std::int64_t e = 0; e < cell.GetSize(); ++e) {
        const CRotationTableEntry& entry = cell[e];
        const double dx1 = p.x - entry.firstX;
        const double dx2 = q.x - entry.secondX;
        const double dy1 = p.y - entry.firstY;
        const double dy2 = q.y - entry.secondY;
        // Rounding at every step gives the same bound as rounding the final extreme once, because
        // rounding keeps order: 10.4 is stored as 10, and a later 9.6 also rounds to 10.
        bounds[0] = RoundToNearestAway(std::min({bounds[0], dx1, dx2}));
        bounds[1] = RoundToNearestAway(std::min({bounds[1], dy1, dy2}));
        bounds[2] = RoundToNearestAway(std::max({bounds[2], dx1, dx2}));
        bounds[3] = RoundToNearestAway(std::max({bounds[3], dy1, dy2}));
        any = true;
      }
    }
  }
  // Without an entry the bounds still hold their starting values. The largest 64-bit integer
  // rounds up to 2^63 as a double, which cannot be converted back, so the values stored at the
  // start must stand.
  if (!any) return;
  for (int i = 0; i < 4; ++i) stage.entryBounds[i] = static_cast<std::int64_t>(bounds[i]);
}

std::int64_t CollectModelPoints(CModelEdgeSet& modelSet, const CFeatureStage& stage, CModelEdgeSet& work,
                                CGrowArray<CPoint2D>& points, CGrowArray<std::uint8_t>& codes,
                                CGrowArray<std::int8_t>& weights, std::int64_t level) {
  points.SetGrowStep(kPointGrowStep);
  codes.SetGrowStep(kPointGrowStep);
  weights.SetGrowStep(kPointGrowStep);
  points.SetSize(0);
  codes.SetSize(0);
  weights.SetSize(0);
  CGeoSearchSettings* settings = modelSet.settings;
  std::unique_ptr<CWorkingLevelRestore> restore;
  if (settings != nullptr) {
    // The guard captures the caller's level before it is replaced; it covers the shifted rebuilds
    // further down as well.
    restore = std::make_unique<CWorkingLevelRestore>(*settings, settings->GetWorkingLevel());
    settings->SetWorkingLevel(level);
  }

  RebuildWorkSet(modelSet, work);
  if (work.chainSource.Get() != nullptr) {
    // Taken from the unshifted build; the later shifted builds do not overwrite these thresholds.
    modelSet.collectionThresholds[0] = work.chainSource->lowThreshold;
    modelSet.collectionThresholds[1] = work.chainSource->highThreshold;
  }

  std::int64_t largest = 0;
  std::int64_t count = 0;
  if (stage.segmentSwitch != 0) {
    const std::int64_t last = settings != nullptr ? settings->GetWorkingLastLevel() : 0;
    // Halves the axis length for each level the stage lies above the working last level: 80 at
    // level 2 with last level 0 becomes 20.
    const double axis = std::ldexp(stage.axisLength, -static_cast<int>(stage.pyramidLevel - last));
    AnalyseModelEdgeSet(work, stage.tolerance, axis);
    if (work.featureList.Get() != nullptr) {
      const CEdgeSegmentList& pieces = *work.featureList;
      for (std::int64_t k = 0; k < pieces.GetCount(); ++k) {
        const CEdgeSegment& piece = *pieces[k];
        // Each piece adds two points but one code and one weight, so entry k of those lists
        // belongs to points 2k and 2k + 1. A missing end is stored as a default point to keep that
        // pairing.
        points.Append(piece.firstEnd != nullptr ? *piece.firstEnd : CPoint2D{});
        points.Append(piece.secondEnd != nullptr ? *piece.secondEnd : CPoint2D{});
        codes.Append(static_cast<std::uint8_t>(piece.directionCode));
        weights.Append(kPieceWeight);
      }
      largest = kPieceWeight;
    }
    count = points.GetSize();
  } else {
    // This count, which the function returns, covers the unshifted build only and includes points
    // of weight 0. It can differ from the number of points collected.
    for (const CEdgeChain* chain : work.allChains) count += chain->points.GetSize();
    points.Reserve(count);
    codes.Reserve(count);
    weights.Reserve(count);
    // The points of W, shifted by the offset, that Claim lets through (every one without it).
    const auto collect = [&](double dx, double dy, std::int64_t px, std::int64_t py, CShiftedModelImages* images) {
      for (const CEdgeChain* chain : work.allChains) {
        for (std::int64_t i = 0; i < chain->points.GetSize(); ++i) {
          // A point without a weight counts as 0 here and is skipped. The test comes before Claim,
          // so a skipped point does not take up a position.
          const std::int8_t w = i < chain->pointWeights.GetSize() ? chain->pointWeights[i] : 0;
          if (w == 0) continue;
          if (images != nullptr) {
            if (i >= chain->intPoints.GetSize()) continue;
            const CChainIntPoint& source = chain->intPoints[i];
            if (!images->Claim(source.x + px, source.y + py)) continue;
          }
          points.Append(CPoint2D{chain->points[i].x + dx, chain->points[i].y + dy});
          codes.Append(i < chain->directionCodes.GetSize() ? chain->directionCodes[i] : 0);
          weights.Append(w);
          // Widened before negation, so that -128 gives 128 and does not overflow the 8-bit type.
          largest = std::max<std::int64_t>(largest, w < 0 ? -static_cast<std::int64_t>(w) : w);
        }
      }
    };
    // The unshifted points are gathered first and unfiltered, as the shifted passes rebuild the
    // work set and replace them.
    collect(0.0, 0.0, 0, 0, nullptr);

    CGeoModel* model = modelSet.model;
    // The shifted passes of a finer level; a stage without a level (-1) or at level 0 has none.
    const std::int64_t n = stage.pyramidLevel > 0 ? (std::int64_t{1} << stage.pyramidLevel) - 1 : 0;
    if (model != nullptr && model->GetType() == kModelTypeImage && stage.pyramidLevel > 0 && n > 0) {
      CShiftedModelImages images(*model);
      // When preparation fails, the unshifted points already gathered are still returned.
      if (images.Prepare(stage.pyramidLevel, work)) {
        const double s = std::ldexp(1.0, -static_cast<int>(stage.pyramidLevel));
        bool shifted = true;
        for (std::int64_t i = n; i >= 1 && shifted; --i) {
          for (std::int64_t j = n; j >= 1 && shifted; --j) {
            shifted = images.Shift(i, j);
            // A failed shift ends both loops, and the points collected so far are kept.
            if (!shifted) break;
            RebuildWorkSet(modelSet, work);
            const bool calibrated = model->IsCalibrated();
            // Adds back the shift in level pixels: i = 3 at level 2 gives 0.75. A calibrated model
            // gets no offset on its stored coordinates, but its occupancy position below is still
            // moved.
            const double dx = calibrated ? 0.0 : s * static_cast<double>(i);
            const double dy = calibrated ? 0.0 : s * static_cast<double>(j);
            // The occupancy position moves by whole pixels, halves rounded away from zero: at
            // level 2 the shifts 1, 2 and 3 give 0.25, 0.5 and 0.75, hence 0, 1 and 1.
            collect(dx, dy, static_cast<std::int64_t>(std::round(s * static_cast<double>(i))),
                    static_cast<std::int64_t>(std::round(s * static_cast<double>(j))), &images);
          }
        }
      }
    }
  }
  // A largest of 0 occurs here only when no weight was collected, so the factor of 1 never changes
  // a value. After shifted passes the work set holds the last build made, not the unshifted one.
  NormaliseWeights(weights, largest, 1.0);
  return count;
}
