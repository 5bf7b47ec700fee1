#include "models/model_level_selection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "foundation/host_id_holder.h"
#include "foundation/image_view.h"
#include "models/cad_model.h"
#include "models/feature_stage.h"
#include "models/geo_model.h"
#include "models/model_edge_set_builder.h"
#include "matching/model_source.h"
#include "models/synthetic_models.h"
#include "models/working_level_restore.h"
#include "zor/buffers.h"
#include "zor/imaging.h"

namespace {

// Edge-result model types answered by the stage's axis length.
constexpr std::int64_t kModelTypeEdgeResultFamily = 0x20000;
constexpr std::int64_t kModelTypeEdgeResultImage = 0x24000004;
constexpr std::int64_t kModelTypeEdgeResult = 0x28000004;

// Acceptance of a level of an image model: at least this many marked points there.
constexpr std::int64_t kMinimumLevelPoints = 50;
// The CAD rule: points kept after the shift, and their share of the total.
constexpr std::int64_t kMinimumCadPoints = 50;
constexpr double kMinimumCadShare = 0.5;
// The coarsest level the selection answers.
constexpr std::int64_t kCoarsestLevel = 2;
// The sample of the level marks.
constexpr std::uint8_t kMark = 255;
// The direction difference of two 8-bit codes is folded at 255, and capped at a quarter turn.
constexpr std::int64_t kCodeFold = 255;
constexpr std::int64_t kCodeCap = 64;

// The size s of a shape model by its type, or a negative value for a type without one.
double ShapeSize(const CGeoModel& model, const CFeatureStage& stage) {
  switch (model.GetType()) {
    case kModelTypeCircle:
      return static_cast<const CGeoCircleModel&>(model).GetRadius();
    case kModelTypeEllipse: {
      const auto& m = static_cast<const CGeoEllipseModel&>(model);
      return std::min(m.GetShapeWidth(), m.GetShapeHeight());
    }
    case kModelTypeSquare:
    case kModelTypeRectangle: {
      const auto& m = static_cast<const CGeoRectangleModel&>(model);
      return std::min(m.GetShapeWidth(), m.GetShapeHeight());
    }
    case kModelTypeDiamond: {
      const auto& m = static_cast<const CGeoDiamondModel&>(model);
      return std::min(m.GetShapeWidth(), m.GetShapeHeight());
    }
    case kModelTypeTriangle: {
      const auto& m = static_cast<const CGeoTriangleModel&>(model);
      return std::min(m.GetShapeWidth(), m.GetShapeHeight());
    }
    case kModelTypeRing: {
      const auto& m = static_cast<const CGeoRingModel&>(model);
      const auto inner = static_cast<std::int64_t>(m.GetInnerRadius());
      const auto outer = static_cast<std::int64_t>(m.GetOuterRadius());
      return static_cast<double>(std::min(outer - inner, inner));
    }
    case kModelTypeCross: {
      const auto& m = static_cast<const CGeoCrossModel&>(model);
      return std::min(m.GetHorizontalThickness(), m.GetVerticalThickness());
    }
    case kModelTypeSegment:
    case kModelTypeEdgeResultFamily:
    case kModelTypeEdgeResultImage:
    case kModelTypeEdgeResult:
      return static_cast<double>(RoundHalfAway(stage.axisLength));
    default:
      return -1.0;
  }
}

// The positively weighted points of a chain.
std::int64_t PositivePoints(const CEdgeChain& chain) {
  std::int64_t count = 0;
  const std::int64_t n = std::min(chain.GetPointCount(), chain.pointWeights.GetSize());
  for (std::int64_t p = 0; p < n; ++p) {
    if (chain.pointWeights[p] > 0) ++count;
  }
  return count;
}

std::int64_t PositivePoints(const CModelEdgeSet& set) {
  std::int64_t count = 0;
  for (std::int64_t c = 0; c < set.allChains.GetSize(); ++c) count += PositivePoints(*set.allChains[c]);
  return count;
}

// CAD models: with c_i the positively weighted points of chain i and T their total, the shift k
// (2, then 1) whose sum of c_i >> k reaches 50 points and half of T; 0 otherwise.
std::int64_t CadLevel(const CModelEdgeSet& set) {
  std::int64_t total = 0;
  for (std::int64_t c = 0; c < set.allChains.GetSize(); ++c) total += PositivePoints(*set.allChains[c]);
  if (total == 0) return 0;
  for (std::int64_t k = kCoarsestLevel; k >= 1; --k) {
    std::int64_t kept = 0;
    for (std::int64_t c = 0; c < set.allChains.GetSize(); ++c) kept += PositivePoints(*set.allChains[c]) >> k;
    if (kept >= kMinimumCadPoints && static_cast<double>(kept) / static_cast<double>(total) >= kMinimumCadShare) {
      return k;
    }
  }
  return 0;
}

// A cleared 8-bit work image of the model's system, freed with its holder.
CHostBufferHolder NewMarkImage(std::int64_t w, std::int64_t h) {
  CHostBufferHolder holder(
      static_cast<std::uint64_t>(zor::AllocateBuffer(zor::kDefaultSystem, w, h, zor::kTypeUnsigned8, kWorkBufferAttribute)),
      0);
  if (holder.GetId() != 0) zor::FillBuffer(static_cast<zor::ZorId>(holder.GetId()), 0.0);
  return holder;
}

// The similarity of the base set's points under the scaled marks with the level's direction codes.
double LevelScore(const CModelEdgeSet& base, const CModelSource& baseSource, const CModelSource& levelSource,
                  const CImageView<const std::uint8_t>& marks, std::int64_t k) {
  const std::int64_t w1 = levelSource.sizeX;
  const std::int64_t h1 = levelSource.sizeY;
  const auto kd = static_cast<double>(k);
  double score = 0.0;
  for (std::int64_t c = 0; c < base.allChains.GetSize(); ++c) {
    const CEdgeChain& chain = *base.allChains[c];
    for (std::int64_t p = 0; p < chain.intPoints.GetSize(); ++p) {
      const std::int64_t x = chain.intPoints[p].x;
      const std::int64_t y = chain.intPoints[p].y;
      if (x < 0 || y < 0 || x >= marks.width || y >= marks.height || marks.data[y * marks.pitch + x] == 0) continue;
      const std::int64_t a = baseSource.GetPixel8(x, y);
      const std::int64_t xl = std::clamp(RoundHalfAway((static_cast<double>(x) + 0.5) / kd - 0.5), std::int64_t{0}, w1 - 1);
      const std::int64_t yl = std::clamp(RoundHalfAway((static_cast<double>(y) + 0.5) / kd - 0.5), std::int64_t{0}, h1 - 1);
      const std::int64_t b = levelSource.GetPixel8(xl, yl);
      std::int64_t d = std::abs(a - b);
      d = std::min(d, kCodeFold - d);
      d = std::min(d, kCodeCap);
      score += 1.0 - static_cast<double>(d) / static_cast<double>(kCodeCap);
    }
  }
  return score;
}

// Whether the temporary set at a level (k = 2^(level - base)) keeps enough of the base edges.
bool AcceptsLevel(const CModelEdgeSet& base, const CModelEdgeSet& level, std::int64_t k, std::int64_t c0, double f) {
  if (base.chainSource.Get() == nullptr || level.chainSource.Get() == nullptr) return false;
  const CModelSource& baseSource = *base.chainSource;
  const CModelSource& levelSource = *level.chainSource;
  const std::int64_t w1 = levelSource.sizeX;
  const std::int64_t h1 = levelSource.sizeY;
  if (w1 <= 0 || h1 <= 0) return false;

  // The level's marks.
  std::int64_t c1 = 0;
  CHostBufferHolder scaled;
  {
    CHostBufferHolder marks = NewMarkImage(w1, h1);
    if (marks.GetId() == 0) return false;
    const CImageView<std::uint8_t> view = ViewImage<std::uint8_t>(static_cast<zor::ZorId>(marks.GetId()));
    for (std::int64_t c = 0; c < level.allChains.GetSize(); ++c) {
      const CEdgeChain& chain = *level.allChains[c];
      const std::int64_t n = std::min(chain.intPoints.GetSize(), chain.pointWeights.GetSize());
      for (std::int64_t p = 0; p < n; ++p) {
        if (chain.pointWeights[p] <= 0) continue;
        ++c1;
        const std::int64_t x = chain.intPoints[p].x;
        const std::int64_t y = chain.intPoints[p].y;
        if (x >= 0 && y >= 0 && x < view.width && y < view.height) view.data[y * view.pitch + x] = kMark;
      }
    }
    // Up to the base size, then grown by one pixel.
    scaled = NewMarkImage(baseSource.sizeX, baseSource.sizeY);
    if (scaled.GetId() == 0) return false;
    const auto scaledId = static_cast<zor::ZorId>(scaled.GetId());
    const auto kd = static_cast<double>(k);
    zor::im::Resize(static_cast<zor::ZorId>(marks.GetId()), scaledId, kd, kd, zor::im::kResizeReplicate);
    zor::im::DilateMarks(scaledId, scaledId, 1, zor::im::kMorphologyBinary);
  }
  const double score = LevelScore(base, baseSource, levelSource,
                                  ViewImage<const std::uint8_t>(static_cast<zor::ZorId>(scaled.GetId())), k);
  return c1 >= kMinimumLevelPoints && score / static_cast<double>(c0) >= f;
}

std::int64_t ImageModelLevel(CModelEdgeSet& set) {
  CGeoSearchSettings& settings = *set.settings;
  CGeoModel& model = *set.model;
  const std::int64_t base = settings.GetWorkingLastLevel();
  const CWorkingLevelRestore restore(settings, base);  // the base level again on every way out

  set.ComputeBounds(set.allChains);
  const double side = std::min(set.maxX - set.minX, set.maxY - set.minY) + 1.0;
  std::int64_t level = LevelFromSize(side);
  if (level == 0) {
    // The build's side effects on the settings (its code-path flags) are kept.
    settings.SetWorkingLevel(0);
    CModelEdgeSet temporary;
    BuildModelEdgeSet(temporary, model, settings);
    return 0;
  }
  const std::int64_t c0 = PositivePoints(set);
  if (c0 == 0) return 0;
  const double f = LevelSpeedFactor(settings.GetSpeed());
  while (level >= base) {
    settings.SetWorkingLevel(level);
    CModelEdgeSet temporary;
    BuildModelEdgeSet(temporary, model, settings);
    const std::int64_t k = std::int64_t{1} << static_cast<unsigned>(std::max<std::int64_t>(level - base, 0));
    if (AcceptsLevel(set, temporary, k, c0, f)) return level;
    --level;
    if (level < 1) return 0;
  }
  return level;
}

}  // namespace

std::int64_t LevelFromSize(double size) noexcept {
  const auto n = static_cast<std::int64_t>(size) / 16;
  if (n <= 1) return 0;
  if (n <= 3) return 1;
  return 2;
}

double LevelSpeedFactor(std::int64_t speed) noexcept {
  switch (speed) {
    case 1: return 0.6;
    case 2: return 0.4;
    case 3: return 0.33;
    case 4: return 0.25;
    default: return 0.5;
  }
}

std::int64_t SelectModelLevel(CModelEdgeSet& set, const CFeatureStage& firstLevelStage) {
  CGeoModel* model = set.model;
  CGeoSearchSettings* settings = set.settings;
  if (model == nullptr || settings == nullptr) return 0;
  const std::int64_t type = model->GetType();
  if (type == kModelTypeImage) return ImageModelLevel(set);
  if (type == kModelTypeCad) return CadLevel(set);
  const double size = ShapeSize(*model, firstLevelStage);
  if (size < 0.0) return settings->GetWorkingLastLevel();
  return LevelFromSize(size);
}
