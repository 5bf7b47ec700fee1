// The calculation of an edge result: the project's edge pipeline over the image, then the chains,
// their per-point data and the images the context keeps; and the masking of a result in place.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>

#include "edges/chains/chain_follower.h"
#include "edges/points/edge_point_extractor.h"
#include "edges/recursive/recursive_gradient_filter.h"
#include "host/edges/edge_objects.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/imaging.h"
#include "zor/settings.h"

namespace zoredge {
namespace {

constexpr ZorInt64 kWorkAttribute = kAttributeImage | kAttributeProcessing;
constexpr int kHalfTurn = 128;

std::atomic<void (*)()> g_clockReadHook{nullptr};

// The time limit of one calculation, read from the host clock; no limit when negative.
class CDeadline {
 public:
  explicit CDeadline(double limitMs) : m_limitMs(limitMs), m_start(limitMs >= 0.0 ? Now() : 0.0) {}
  // Whether the time is used up (stays so once it is).
  bool Expired() {
    if (m_limitMs < 0.0 || m_expired) return m_expired;
    m_expired = (Now() - m_start) * 1000.0 >= m_limitMs;
    return m_expired;
  }

 private:
  static double Now() {
    if (void (*hook)() = g_clockReadHook.load()) hook();
    return ClockSeconds();
  }
  double m_limitMs;
  double m_start;
  bool m_expired = false;
};

// Host buffers of one calculation, freed at its end unless handed on.
class CWorkBuffers {
 public:
  CWorkBuffers() = default;
  CWorkBuffers(const CWorkBuffers&) = delete;
  CWorkBuffers& operator=(const CWorkBuffers&) = delete;
  ~CWorkBuffers() {
    for (ZorId id : {bandChild, dx, dy, magnitude, angle, mask}) {
      if (id != 0) FreeBuffer(id);
    }
  }
  // The buffer, which the caller now owns.
  static ZorId Take(ZorId& id) { return std::exchange(id, 0); }

  ZorId bandChild = 0;
  ZorId dx = 0;
  ZorId dy = 0;
  ZorId magnitude = 0;
  ZorId angle = 0;
  ZorId mask = 0;
};

// An 8-bit or 16-bit image as the calculation reads and writes it.
template <typename T>
struct CPlane {
  T* data = nullptr;
  ZorInt64 pitch = 0;
  ZorInt64 sizeX = 0;
  ZorInt64 sizeY = 0;
  explicit CPlane(ZorId id)
      : data(reinterpret_cast<T*>(InquireBuffer(id, kBufferHostAddress))),
        pitch(InquireBuffer(id, kBufferPitch)),
        sizeX(InquireBuffer(id, kBufferSizeX)),
        sizeY(InquireBuffer(id, kBufferSizeY)) {}
  // The sample under an integer point, the point taken into the image.
  T& At(ZorInt64 x, ZorInt64 y) const {
    x = std::clamp<ZorInt64>(x, 0, sizeX - 1);
    y = std::clamp<ZorInt64>(y, 0, sizeY - 1);
    return data[y * pitch + x];
  }
};

// Runs the pipeline into the work buffers; the chains come from the follower. Stops between its
// stages once the deadline has passed (with no chains).
bool RunPipeline(const EdgeContext& c, ZorId band, CWorkBuffers& work, CChainList& chains, CDeadline& deadline) {
  if (deadline.Expired()) return true;
  CRecursiveGradientFilter filter(c.system, c.smoothness, c.smoothness);
  filter.Derive(band, &work.dx, false, 0);
  filter.Derive(band, &work.dy, false, 1);
  if (deadline.Expired()) return true;
  CEdgePointExtractor extractor;
  CEdgeSeedList seeds;
  const std::int64_t candidates =
      extractor.ExtractEdgePoints(work.dx, work.dy, &work.magnitude, &work.angle, &work.mask, seeds,
                                  static_cast<double>(c.lowThreshold), static_cast<double>(c.highThreshold), 1, 0, 1, 1);
  if (deadline.Expired()) return true;
  CChainFollower follower;
  follower.FollowSubpixel(seeds, work.mask, work.angle, candidates, chains);
  return true;
}

// The chains of the follower with their per-point data from the full-size images.
void TakeChains(CChainList& chains, const EdgeContext& c, const CPlane<std::uint16_t>& magnitude,
                const CPlane<std::uint8_t>& angle, EdgeResultContents& k) {
  k.chains.reserve(static_cast<std::size_t>(chains.GetCount()));
  for (const CEdgeChain& chain : chains) {
    EdgeChain& e = k.chains.emplace_back();
    const std::int64_t m = chain.GetPointCount();
    e.points.resize(static_cast<std::size_t>(2 * m));
    e.intPoints.resize(static_cast<std::size_t>(2 * m));
    for (std::int64_t i = 0; i < m; ++i) {
      e.points[2 * i] = chain.points[i].x;
      e.points[2 * i + 1] = chain.points[i].y;
      e.intPoints[2 * i] = chain.intPoints[i].x;
      e.intPoints[2 * i + 1] = chain.intPoints[i].y;
    }
    if ((c.keep & kKeepMagnitudes) == 0) continue;
    e.hasMagnitudes = true;
    e.magnitudes.resize(static_cast<std::size_t>(m));
    e.codes.resize(static_cast<std::size_t>(m));
    for (std::int64_t i = 0; i < m; ++i) {
      ZorInt64 value = magnitude.At(chain.intPoints[i].x, chain.intPoints[i].y);
      int code = angle.At(chain.intPoints[i].x, chain.intPoints[i].y);
      if (c.kind == kKindOrientation && code >= kHalfTurn) {
        code -= kHalfTurn;
        value = -value;
      }
      e.magnitudes[static_cast<std::size_t>(i)] = value;
      e.codes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(code);
    }
  }
}

// Folds the full-size images of an orientation result: the angle codes onto half a turn in place,
// the magnitudes into a new signed image with the sign of the fold. 0 when refused.
ZorId FoldImages(const EdgeContext& c, const CPlane<std::uint16_t>& magnitude, const CPlane<std::uint8_t>& angle) {
  const ZorId folded = AllocateBuffer(c.system, magnitude.sizeX, magnitude.sizeY, kTypeSigned16, kWorkAttribute);
  if (folded == 0) return 0;
  const CPlane<std::int16_t> out(folded);
  for (ZorInt64 y = 0; y < magnitude.sizeY; ++y) {
    for (ZorInt64 x = 0; x < magnitude.sizeX; ++x) {
      std::uint8_t& code = angle.data[y * angle.pitch + x];
      const auto value = static_cast<std::int32_t>(std::min<std::uint16_t>(magnitude.data[y * magnitude.pitch + x], 32767));
      const bool opposite = code >= kHalfTurn;
      if (opposite) code = static_cast<std::uint8_t>(code - kHalfTurn);
      out.data[y * out.pitch + x] = static_cast<std::int16_t>(opposite ? -value : value);
    }
  }
  return folded;
}

// The image at f times its size (itself, handed over, when f is 1). 0 when refused.
ZorId ScaledImage(ZorId& full, double f, ZorId system) {
  if (f == 1.0) return CWorkBuffers::Take(full);
  const ZorInt64 sizeX = std::max<ZorInt64>(1, std::llround(static_cast<double>(InquireBuffer(full, kBufferSizeX)) * f));
  const ZorInt64 sizeY = std::max<ZorInt64>(1, std::llround(static_cast<double>(InquireBuffer(full, kBufferSizeY)) * f));
  const ZorId scaled = AllocateBuffer(system, sizeX, sizeY, InquireBuffer(full, kBufferType), kWorkAttribute);
  if (scaled != 0 && im::Resize(full, scaled, f, f, im::kResizeNearest) == 0) {
    FreeBuffer(scaled);
    return 0;
  }
  return scaled;
}

bool KeepImages(const EdgeContext& c, CWorkBuffers& work, const CPlane<std::uint16_t>& magnitude,
                const CPlane<std::uint8_t>& angle, EdgeResultContents& k) {
  ZorId fullMagnitude = work.magnitude;
  if (c.kind == kKindOrientation) {
    fullMagnitude = FoldImages(c, magnitude, angle);
    if (fullMagnitude == 0) return false;
    FreeBuffer(work.magnitude);
    work.magnitude = fullMagnitude;
  }
  k.magnitudeImage = ScaledImage(work.magnitude, c.imageFactor, c.system);
  k.angleImage = ScaledImage(work.angle, c.imageFactor, c.system);
  return k.magnitudeImage != 0 && k.angleImage != 0;
}

bool Compute(const EdgeContext& c, ZorId image, EdgeResultContents& k, CDeadline& deadline) {
  const ZorInt64 sizeX = InquireBuffer(image, kBufferSizeX);
  const ZorInt64 sizeY = InquireBuffer(image, kBufferSizeY);
  const ZorInt64 bands = InquireBuffer(image, kBufferBands);
  CWorkBuffers work;
  ZorId band = image;
  if (bands > 1) {
    work.bandChild = AllocateBandChild(image, 0);
    band = work.bandChild;
  }
  work.dx = AllocateBuffer(c.system, sizeX, sizeY, kTypeSigned16, kWorkAttribute);
  work.dy = AllocateBuffer(c.system, sizeX, sizeY, kTypeSigned16, kWorkAttribute);
  work.magnitude = AllocateBuffer(c.system, sizeX, sizeY, kTypeUnsigned16, kWorkAttribute);
  work.angle = AllocateBuffer(c.system, sizeX, sizeY, kTypeUnsigned8, kWorkAttribute);
  work.mask = AllocateBuffer(c.system, sizeX, sizeY, kTypeUnsigned8, kWorkAttribute);
  if (band == 0 || work.dx == 0 || work.dy == 0 || work.magnitude == 0 || work.angle == 0 || work.mask == 0) {
    return false;
  }
  CChainList chains;
  if (!RunPipeline(c, band, work, chains, deadline)) return false;
  const CPlane<std::uint16_t> magnitude(work.magnitude);
  const CPlane<std::uint8_t> angle(work.angle);
  k.kind = c.kind;
  k.lowThreshold = c.lowThreshold;
  k.highThreshold = c.highThreshold;
  k.polarity = c.polarity;
  k.keep = c.keep;
  k.sourceBands = bands;
  k.sourceSizeX = sizeX;
  k.sourceSizeY = sizeY;
  k.imageFactor = c.imageFactor;
  k.anglesSaved = c.keepAngles;
  TakeChains(chains, c, magnitude, angle, k);
  // A calculation stopped in the pipeline has no complete images to keep.
  if (deadline.Expired()) k.keep &= ~kKeepImages;
  if ((k.keep & kKeepImages) != 0 && !KeepImages(c, work, magnitude, angle, k)) return false;
  if ((c.keep & kKeepSourceImage) != 0) {
    k.sourceImage = CopyImage(image, c.system);
    if (k.sourceImage == 0) return false;
  }
  return true;
}

// Drops the chains shorter than the context's shortest chain, then gives the others their closed
// flags and polygons, one chain after the other until the deadline passes; the chains not reached
// go.
void ShapeChains(const EdgeContext& c, EdgeResultContents& k, CDeadline& deadline) {
  std::erase_if(k.chains, [&c](const EdgeChain& chain) {
    return static_cast<ZorInt64>(chain.PointCount()) < c.shortestChain;
  });
  for (std::size_t i = 0; i < k.chains.size(); ++i) {
    if (deadline.Expired()) {
      k.chains.resize(i);
      break;
    }
    ShapeChain(c, k.chains[i]);
  }
  k.timedOut = deadline.Expired();
}

}  // namespace

void MaskChains(EdgeResultContents& k) {
  if (!k.mask.IsSet()) return;
  std::vector<EdgeChain> kept;
  for (const EdgeChain& chain : k.chains) {
    const std::size_t m = chain.PointCount();
    std::size_t i = 0;
    while (i < m) {
      while (i < m && k.mask.Masks(chain.intPoints[2 * i], chain.intPoints[2 * i + 1])) ++i;
      const std::size_t start = i;
      while (i < m && !k.mask.Masks(chain.intPoints[2 * i], chain.intPoints[2 * i + 1])) ++i;
      if (i - start < 2) continue;
      if (start == 0 && i == m) {
        kept.push_back(chain);  // untouched: it keeps its closed flag and polygon
        continue;
      }
      EdgeChain& piece = kept.emplace_back();
      piece.points.assign(chain.points.begin() + 2 * start, chain.points.begin() + 2 * i);
      piece.intPoints.assign(chain.intPoints.begin() + 2 * start, chain.intPoints.begin() + 2 * i);
      piece.hasMagnitudes = chain.hasMagnitudes;
      if (chain.hasMagnitudes) {
        piece.magnitudes.assign(chain.magnitudes.begin() + start, chain.magnitudes.begin() + i);
        piece.codes.assign(chain.codes.begin() + start, chain.codes.begin() + i);
      }
    }
  }
  k.chains = std::move(kept);
}

}  // namespace zoredge

namespace zor::edge {

using namespace zoredge;

void SetClockReadHook(void (*hook)()) { g_clockReadHook.store(hook); }

bool Calculate(ZorId context, ZorId image, ZorInt64, ZorInt64, ZorInt64, ZorId result, ZorInt64 flag) {
  CountCall(110);
  EdgeResult* r = LookUpResult(result);
  if (r == nullptr) return false;
  if (context == 0 && image == 0) {
    MaskChains(r->contents);
    return true;
  }
  const EdgeContext* c = LookUpContext(context);
  if (image == 0) {
    if (c == nullptr || flag != kCalculateRecompute) return false;
    for (EdgeChain& chain : r->contents.chains) ShapeChain(*c, chain);
    return true;
  }
  if (c == nullptr || InquireBuffer(image, kBufferType) != kTypeUnsigned8 ||
      InquireBuffer(image, kBufferHostAddress) == 0) {
    return false;
  }
  EdgeResultContents k;
  try {
    CDeadline deadline(c->timeLimitMs);
    if (!Compute(*c, image, k, deadline)) return false;
    k.mask = c->mask.IsSet() ? c->mask : r->contents.mask;
    MaskChains(k);
    ShapeChains(*c, k, deadline);
  } catch (...) {
    return false;  // the pipeline's own errors stay inside the library
  }
  if ((c->flags & kFlagCalibrated) != 0 && !AttachCalibration(result, image)) return false;
  r->contents = std::move(k);
  return true;
}

}  // namespace zor::edge
