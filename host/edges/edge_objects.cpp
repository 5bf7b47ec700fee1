// Contexts and results of the edge library: allocation, release, controls, masks and explicit
// contents.
#include <cmath>
#include <new>
#include <utility>

#include "host/edges/edge_objects.h"
#include "zor/buffers.h"
#include "zor/objects.h"

namespace zoredge {

// The member defaults are set before the body runs, so the three image identifiers are 0 and the
// assignment finds nothing to free.
EdgeResultContents::EdgeResultContents(EdgeResultContents&& other) noexcept { *this = std::move(other); }

EdgeResultContents& EdgeResultContents::operator=(EdgeResultContents&& other) noexcept {
  // Without this check a self-move would free the images and then keep their identifiers.
  if (this == &other) return *this;
  // The images held so far are owned here, so they must be freed before their identifiers are
  // overwritten, or the buffers would leak.
  for (ZorId id : {magnitudeImage, angleImage, sourceImage}) {
    if (id != 0) FreeBuffer(id);
  }
  // Fields are moved one by one. A field added to the struct must be added here as well, or it is
  // lost whenever contents replace a result's.
  kind = other.kind;
  lowThreshold = other.lowThreshold;
  highThreshold = other.highThreshold;
  polarity = other.polarity;
  keep = other.keep;
  sourceBands = other.sourceBands;
  sourceSizeX = other.sourceSizeX;
  sourceSizeY = other.sourceSizeY;
  imageFactor = other.imageFactor;
  timedOut = other.timedOut;
  anglesSaved = other.anglesSaved;
  chains = std::move(other.chains);
  mask = std::move(other.mask);
  // Zeroing the source passes ownership on; otherwise its destructor would free the same buffers a
  // second time.
  magnitudeImage = std::exchange(other.magnitudeImage, 0);
  angleImage = std::exchange(other.angleImage, 0);
  sourceImage = std::exchange(other.sourceImage, 0);
  return *this;
}

// Runs when a result is destroyed and also when PutResultContents gives up halfway, which is how
// the copies made by then are released.
EdgeResultContents::~EdgeResultContents() {
  for (ZorId id : {magnitudeImage, angleImage, sourceImage}) {
    if (id != 0) FreeBuffer(id);
  }
}

namespace {

template <typename T>
T* LookUp(ZorId id, ZorInt64 type) {
  // The type test must come before the cast: the host returns an untyped pointer, and only the
  // registered type tells whether it is a context or a result.
  if (id == 0 || InquireObjectType(id) != type) return nullptr;
  return static_cast<T*>(InquireObjectPointer(id));
}

void DestroyContext(void* object) { delete static_cast<EdgeContext*>(object); }
void DestroyResult(void* object) { delete static_cast<EdgeResult*>(object); }

bool IsSystem(ZorId system) { return system != 0 && InquireObjectType(system) == kTypeSystem; }

// Takes over the object in every case. When registration fails the object is destroyed here and 0
// is answered, so a caller must not use its pointer afterwards.
ZorId Register(ZorId system, ZorInt64 type, void* object, ObjectDestroyer destroy, ZorId* out) {
  const ZorId id = RegisterObject(system, 0, type, object, destroy);
  if (id == 0) destroy(object);
  if (out != nullptr) *out = id;
  return id;
}

bool IsKind(double kind) { return kind == kKindGradient || kind == kKindOrientation; }

// ---- Chain polygons, detail levels and time limits ----

// The thresholds of a detail level scaled by the threshold value.
void ApplyThresholdLevel(EdgeContext& c) {
  // Levels 1, 2 and 3 have bases 10, 20 and 40, and a value of 50 leaves them unscaled: level 3 at
  // 50 gives 40 and 120, the defaults of a context. Level 1 at 25 gives 5 and 15. Each threshold
  // is rounded on its own, so high is not always exactly three times low.
  const ZorInt64 base = c.thresholdLevel == 1 ? 10 : c.thresholdLevel == 2 ? 20 : 40;
  c.lowThreshold = std::llround(static_cast<double>(base) * c.thresholdValue / 50.0);
  c.highThreshold = std::llround(static_cast<double>(3 * base) * c.thresholdValue / 50.0);
}

// Whether a value is kEnable or kDisable (also 1 or 0); the switch into *on.
bool SwitchValue(double value, bool* on) {
  const bool enable = value == static_cast<double>(kEnable) || value == 1.0;
  if (!enable && value != static_cast<double>(kDisable) && value != 0.0) return false;
  *on = enable;
  return true;
}

// Handles the controls ControlContext does not know. It relies on that caller having refused NaN
// and infinities and having worked out `whole`. Each case checks before it stores, so a refused
// value leaves the context unchanged.
bool ControlDetail(EdgeContext& c, ZorInt64 control, double value, bool whole) {
  switch (control) {
    case kControlFilterSmoothness:
      // Writes the same field as kControlSmoothness, so the two controls overwrite each other and
      // read back the same value.
      if (value < 0.0 || value > 100.0) return false;
      c.smoothness = value;
      return true;
    case kControlThresholdLevel:
      if (value != 1.0 && value != 2.0 && value != 3.0) return false;
      c.thresholdLevel = static_cast<ZorInt64>(value);
      // Both thresholds are recomputed at once from the level and the value together, replacing
      // any set directly through kControlLowThreshold or kControlHighThreshold.
      ApplyThresholdLevel(c);
      return true;
    case kControlThresholdValue:
      if (value < 0.0 || value > 100.0) return false;
      c.thresholdValue = value;
      ApplyThresholdLevel(c);
      return true;
    case kControlPolygonTolerance:
      if (value < 1.0 || value > 1000.0) return false;
      c.polygonTolerance = value;
      return true;
    case kControlPolygons: return SwitchValue(value, &c.polygons);
    case kControlKeepAngles: return SwitchValue(value, &c.keepAngles);
    case kControlShortestChain:
      if (!whole || value < 1.0) return false;
      c.shortestChain = static_cast<ZorInt64>(value);
      return true;
    case kControlResultFlags:
      if (!whole || value < 0.0) return false;
      c.flags = static_cast<ZorInt64>(value);
      return true;
    // This and the next two controls accept any finite value, so the negative defaults of the time
    // limit and the chain filter can be set again.
    case kControlTimeLimit: c.timeLimitMs = value; return true;
    case kControlAccuracy: c.accuracy = value; return true;
    case kControlChainFilter: c.chainFilter = value; return true;
    default: return false;
  }
}

bool ReadDetail(const EdgeContext& c, ZorInt64 control, double* value) {
  switch (control) {
    case kControlFilterSmoothness: *value = c.smoothness; return true;
    case kControlThresholdLevel: *value = static_cast<double>(c.thresholdLevel); return true;
    case kControlThresholdValue: *value = c.thresholdValue; return true;
    case kControlPolygonTolerance: *value = c.polygonTolerance; return true;
    // A switch set with 1 or 0 reads back as kEnable or kDisable, because only the boolean is
    // stored.
    case kControlPolygons: *value = static_cast<double>(c.polygons ? kEnable : kDisable); return true;
    case kControlKeepAngles: *value = static_cast<double>(c.keepAngles ? kEnable : kDisable); return true;
    case kControlShortestChain: *value = static_cast<double>(c.shortestChain); return true;
    case kControlResultFlags: *value = static_cast<double>(c.flags); return true;
    case kControlTimeLimit: *value = c.timeLimitMs; return true;
    case kControlAccuracy: *value = c.accuracy; return true;
    case kControlChainFilter: *value = c.chainFilter; return true;
    default: return false;
  }
}

// ---- End of chain polygons, detail levels and time limits ----

// Applies a control to a context; false for an unknown control or a value out of range.
bool ControlContext(EdgeContext& c, ZorInt64 control, double value) {
  // Must come first: NaN fails every ordered comparison, so a test such as value < 0.0 || value >
  // 100.0 would let it through.
  if (!std::isfinite(value)) return false;
  // The bound lies just under 2^53, where doubles still hold each integer exactly, so the casts to
  // ZorInt64 below neither overflow nor change the value.
  const bool whole = value == std::floor(value) && std::fabs(value) < 9.0e15;
  switch (control) {
    case kControlPolarity:
      if (!whole) return false;
      c.polarity = static_cast<ZorInt64>(value);
      return true;
    case kControlKind:
      if (!IsKind(value)) return false;
      c.kind = static_cast<ZorInt64>(value);
      return true;
    case kControlKeep:
      if (!whole || value < 0 || value > kKeepAll) return false;
      c.keep = static_cast<ZorInt64>(value);
      return true;
    case kControlSmoothness:
      if (value < 0.0 || value > 100.0) return false;
      c.smoothness = value;
      return true;
    case kControlImageFactor:
      if (!(value > 0.0 && value <= 1.0)) return false;
      c.imageFactor = value;
      return true;
    case kControlLowThreshold:
    case kControlHighThreshold:
      // Setting a threshold directly leaves thresholdLevel and thresholdValue as they were. The
      // order of calls matters: a later level or value control overwrites what is set here.
      if (!whole || value < 0) return false;
      (control == kControlLowThreshold ? c.lowThreshold : c.highThreshold) = static_cast<ZorInt64>(value);
      return true;
    default:
      return ControlDetail(c, control, value, whole);
  }
}

bool ControlAny(ZorId object, ZorInt64 control, double value) {
  if (EdgeContext* c = LookUpContext(object)) return ControlContext(*c, control, value);
  EdgeResult* r = LookUpResult(object);
  // Units are the one setting a result accepts. Its other values describe how its contents came
  // about and change only with those contents.
  if (r == nullptr || control != kControlUnits) return false;
  if (value != kUnitsPixel && value != kUnitsWorld && value != kUnitsByCalibration) return false;
  r->units = static_cast<ZorInt64>(value);
  return true;
}

// The value of a control, or false when the object does not have it.
bool ReadControl(ZorId object, ZorInt64 control, double* value) {
  // A context answers its own settings, while a result answers those stored with its contents.
  // More can be read from a result than ControlAny lets a caller set.
  if (const EdgeContext* c = LookUpContext(object)) {
    switch (control) {
      case kControlPolarity: *value = static_cast<double>(c->polarity); return true;
      case kControlKind: *value = static_cast<double>(c->kind); return true;
      case kControlKeep: *value = static_cast<double>(c->keep); return true;
      case kControlSmoothness: *value = c->smoothness; return true;
      case kControlImageFactor: *value = c->imageFactor; return true;
      case kControlLowThreshold: *value = static_cast<double>(c->lowThreshold); return true;
      case kControlHighThreshold: *value = static_cast<double>(c->highThreshold); return true;
      default: return ReadDetail(*c, control, value);
    }
  }
  const EdgeResult* r = LookUpResult(object);
  if (r == nullptr) return false;
  const EdgeResultContents& k = r->contents;
  switch (control) {
    case kControlUnits: *value = static_cast<double>(r->units); return true;
    case kControlCompatibility: *value = static_cast<double>(kEnable); return true;
    case kControlPolarity: *value = static_cast<double>(k.polarity); return true;
    case kControlKind: *value = static_cast<double>(k.kind); return true;
    case kControlKeep: *value = static_cast<double>(k.keep); return true;
    case kControlImageFactor: *value = k.imageFactor; return true;
    case kControlLowThreshold: *value = static_cast<double>(k.lowThreshold); return true;
    case kControlHighThreshold: *value = static_cast<double>(k.highThreshold); return true;
    default: return false;
  }
}

// A chain of explicit contents, or false when its arrays do not agree.
bool TakeChain(const ChainContents& in, EdgeChain& out) {
  // The checks all precede the first write to `out`, so a refused chain leaves it as it was.
  if (in.points.size() % 2 != 0) return false;
  const std::size_t m = in.points.size() / 2;
  // Integer points are optional, but when given there must be one pair for each sub-pixel point,
  // since readers index both arrays with the same range.
  if (!in.intPoints.empty() && in.intPoints.size() != 2 * m) return false;
  if (in.hasMagnitudes && (in.magnitudes.size() != m || in.codes.size() != m)) return false;
  for (ZorInt64 v : in.vertices) {
    // Vertices are point indices from 0 to m - 1, so a chain without points may not have any.
    if (v < 0 || v >= static_cast<ZorInt64>(m)) return false;
  }
  out.closed = in.closed;
  out.vertices = in.vertices;
  out.points = in.points;
  if (in.intPoints.empty()) {
    out.intPoints.resize(2 * m);
    // Missing integer points are derived from the sub-pixel ones: 7.4 gives 7 and 7.5 gives 8.
    for (std::size_t i = 0; i < 2 * m; ++i) out.intPoints[i] = static_cast<ZorInt64>(std::trunc(in.points[i] + 0.5));
  } else {
    out.intPoints = in.intPoints;
  }
  out.hasMagnitudes = in.hasMagnitudes;
  if (in.hasMagnitudes) {
    out.magnitudes = in.magnitudes;
    out.codes.resize(m);
    // Only the low byte of a code is kept, so 259 is stored as 3.
    for (std::size_t i = 0; i < m; ++i) out.codes[i] = static_cast<std::uint8_t>(in.codes[i] & 0xFF);
  }
  return true;
}

}  // namespace

// Answers null for an identifier of another type, which lets callers try a context and a result in
// turn.
EdgeContext* LookUpContext(ZorId id) { return LookUp<EdgeContext>(id, kTypeEdgeContext); }
EdgeResult* LookUpResult(ZorId id) { return LookUp<EdgeResult>(id, kTypeEdgeResult); }

ZorId CopyImage(ZorId source, ZorId system) {
  // A band count below 1 means there is nothing to copy, and no buffer is allocated.
  const ZorInt64 bands = InquireBuffer(source, kBufferBands);
  if (bands < 1) return 0;
  const ZorId copy = AllocateBandBuffer(system, bands, InquireBuffer(source, kBufferSizeX),
                                        InquireBuffer(source, kBufferSizeY), InquireBuffer(source, kBufferType),
                                        kAttributeImage | kAttributeProcessing);
  // A buffer that could not be filled is freed here, so the caller receives either a complete
  // copy, which it then owns, or 0.
  if (copy != 0 && !CopyBuffer(source, copy)) {
    FreeBuffer(copy);
    return 0;
  }
  return copy;
}

}  // namespace zoredge

namespace zor::edge {

using namespace zoredge;

ZorId AllocateContext(ZorId system, ZorInt64 kind, ZorId* out) {
  // Cleared before the checks so that each early refusal leaves 0 in the caller's variable.
  // Register writes the final identifier.
  if (out != nullptr) *out = 0;
  if (!IsSystem(system) || !IsKind(static_cast<double>(kind))) return 0;
  // The nothrow form turns lack of memory for the object into a 0 answer instead of an exception
  // leaving the call.
  auto* context = new (std::nothrow) EdgeContext();
  if (context == nullptr) return 0;
  context->system = system;
  context->kind = kind;
  return Register(system, kTypeEdgeContext, context, DestroyContext, out);
}

ZorId AllocateResult(ZorId system, ZorId* out) {
  if (out != nullptr) *out = 0;
  if (!IsSystem(system)) return 0;
  auto* result = new (std::nothrow) EdgeResult();
  if (result == nullptr) return 0;
  result->system = system;
  return Register(system, kTypeEdgeResult, result, DestroyResult, out);
}

// Appends to the chains already there. The new chain keeps the defaults of EdgeChain: open,
// without vertices and without magnitudes, so reading magnitudes over all chains is refused from
// then on.
bool PutChain(ZorId result, ZorInt64 count, const double* x, const double* y) {
  CountCall(113);
  EdgeResult* r = LookUpResult(result);
  if (r == nullptr || count < 1 || x == nullptr || y == nullptr) return false;
  EdgeChain chain;
  chain.points.reserve(static_cast<std::size_t>(2 * count));
  chain.intPoints.reserve(static_cast<std::size_t>(2 * count));
  for (ZorInt64 i = 0; i < count; ++i) {
    chain.points.push_back(x[i]);
    chain.points.push_back(y[i]);
    // lround takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    chain.intPoints.push_back(static_cast<ZorInt64>(std::lround(x[i])));
    chain.intPoints.push_back(static_cast<ZorInt64>(std::lround(y[i])));
  }
  r->contents.chains.push_back(std::move(chain));
  return true;
}

bool Free(ZorId object) {
  CountCall(102);
  // Restricts release to the two types of this library; the identifier of a buffer or a system is
  // refused.
  if (LookUpContext(object) == nullptr && LookUpResult(object) == nullptr) return false;
  return ReleaseHostObject(object);
}

double InquireControl(ZorId object, ZorInt64 control, double* out) {
  CountCall(104);
  double value = 0.0;
  // Element bits are removed because the answer is a double whatever type they ask for. An unknown
  // control or object yields 0.0, which looks the same as a setting of 0.
  if (!ReadControl(object, control & ~kElementMask, &value)) value = 0.0;
  if (out != nullptr) *out = value;
  return value;
}

bool Control(ZorId object, ZorInt64 control, ZorInt64 value) {
  CountCall(171);
  return ControlAny(object, control, static_cast<double>(value));
}

bool ControlDouble(ZorId object, ZorInt64 control, double value) {
  CountCall(172);
  return ControlAny(object, control, value);
}

bool ApplyMask(ZorId result, ZorId mask, ZorInt64 target) {
  CountCall(111);
  EdgeResult* r = LookUpResult(result);
  // The same call serves both objects: a mask goes into a result's contents or into a context, and
  // `held` below refers to whichever was found.
  EdgeContext* c = r == nullptr ? LookUpContext(result) : nullptr;
  if ((r == nullptr && c == nullptr) || (target != kTypeEdgeResult && target != kDefault)) return false;
  EdgeMask& held = r != nullptr ? r->contents.mask : c->mask;
  if (mask == 0) {
    // A zero mask identifier removes the mask and counts as success.
    held = EdgeMask{};
    return true;
  }
  if (InquireBuffer(mask, kBufferType) != kTypeUnsigned8) return false;
  // Filled separately and moved in only after the read succeeds, so a failure keeps the previous
  // mask. As the pixels are copied, the mask buffer may change or go afterwards.
  EdgeMask copy;
  copy.sizeX = InquireBuffer(mask, kBufferSizeX);
  copy.sizeY = InquireBuffer(mask, kBufferSizeY);
  if (copy.sizeX < 1 || copy.sizeY < 1) return false;
  // A mask of 640 x 480 takes 307200 bytes, and pixel (x, y) lies at y * 640 + x, the layout
  // EdgeMask::Masks expects.
  copy.pixels.resize(static_cast<std::size_t>(copy.sizeX * copy.sizeY));
  if (!ReadBufferRect(mask, 0, 0, copy.sizeX, copy.sizeY, copy.pixels.data())) return false;
  held = std::move(copy);
  return true;
}

bool PutResultContents(ZorId result, const ResultContents& in) {
  EdgeResult* r = LookUpResult(result);
  if (r == nullptr || !IsKind(static_cast<double>(in.kind)) || !(in.imageFactor > 0.0 && in.imageFactor <= 1.0) ||
      in.sourceBands < 0 || in.sourceSizeX < 0 || in.sourceSizeY < 0) {
    return false;
  }
  // Everything is built in `k` first, so a refusal at any later step leaves the result untouched.
  // Fields not set from `in` keep their defaults: the new contents have no mask and are not marked
  // as timed out.
  EdgeResultContents k;
  k.kind = in.kind;
  k.lowThreshold = in.lowThreshold;
  k.highThreshold = in.highThreshold;
  k.polarity = in.polarity;
  k.sourceBands = in.sourceBands;
  k.sourceSizeX = in.sourceSizeX;
  k.sourceSizeY = in.sourceSizeY;
  k.imageFactor = in.imageFactor;
  k.anglesSaved = in.anglesSaved;
  // `keep` is derived from what is supplied, not taken from the caller. An angle image alone is
  // enough for kKeepImages, and one chain with magnitudes adds kKeepMagnitudes below.
  k.keep = (in.magnitudeImage != 0 || in.angleImage != 0 ? kKeepImages : 0) |
           (in.sourceImage != 0 ? kKeepSourceImage : 0);
  k.chains.resize(in.chains.size());
  for (std::size_t c = 0; c < in.chains.size(); ++c) {
    if (!TakeChain(in.chains[c], k.chains[c])) return false;
    if (k.chains[c].hasMagnitudes) k.keep |= kKeepMagnitudes;
  }
  // Pairs each supplied image with its place in `k`. The images are copied onto the result's
  // system, so the caller still owns the originals; an absent one stays 0.
  for (auto [from, to] : {std::pair{in.magnitudeImage, &k.magnitudeImage}, std::pair{in.angleImage, &k.angleImage},
                          std::pair{in.sourceImage, &k.sourceImage}}) {
    if (from == 0) continue;
    *to = CopyImage(from, r->system);
    if (*to == 0) return false;  // k frees the copies made so far
  }
  // The move assignment frees the result's former images before taking over the new ones. The
  // result's system and units lie outside the contents and stay as they are.
  r->contents = std::move(k);
  return true;
}

}  // namespace zor::edge
