/*
 * Keeps calibrations, which pair an affine map from pixels to world coordinates with its inverse,
 * attaches them to other objects and converts points and angles through them. AllocateCalibration
 * registers a map under an identifier, and a table ties object identifiers to a calibration and a
 * pixel offset. A conversion resolves its identifier through AssociationOf to a private copy of
 * the calibration, then passes its points to ConvertOne. One non-recursive mutex guards the table
 * and the replacement of maps, so it must not be held when AssociationOf is called, and owned
 * calibrations are released after it is given up.
 */
#include "zor/calibration.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "host/calibration_access.h"
#include "host/internal.h"
#include "zor/objects.h"
#include "zor/testing.h"

namespace zor {
namespace {

// toPixel is the inverse of toWorld. The two must change together, or a point sent to world
// coordinates and back would land elsewhere.
struct Calibration {
  CalibrationInfo info;
  AffineMap toWorld;
  AffineMap toPixel;
};

void DestroyCalibration(void* object) { delete static_cast<Calibration*>(object); }

bool Finite(const AffineMap& m) {
  return std::isfinite(m.xx) && std::isfinite(m.xy) && std::isfinite(m.x0) && std::isfinite(m.yx) &&
         std::isfinite(m.yy) && std::isfinite(m.y0);
}

// The inverse of an invertible map; false for a singular or non-finite one.
bool Invert(const AffineMap& m, AffineMap* inverse) {
  const double det = m.xx * m.yy - m.xy * m.yx;
  // The determinant can overflow even when the coefficients are finite, so it is tested
  // separately.
  if (!Finite(m) || det == 0.0 || !std::isfinite(det)) return false;
  AffineMap r;
  r.xx = m.yy / det;
  r.xy = -m.xy / det;
  r.yx = -m.yx / det;
  r.yy = m.xx / det;
  // The offset undoes the original one after scaling. With xx = 2, yy = 4, x0 = 10, y0 = 20 and no
  // cross terms, det is 8, the scales become 0.5 and 0.25, and both offsets become -5; world (12,
  // 24) then gives pixel (1, 1).
  r.x0 = -(r.xx * m.x0 + r.xy * m.y0);
  r.y0 = -(r.yx * m.x0 + r.yy * m.y0);
  // Dividing by a tiny determinant can overflow, so the result is checked before the caller's map
  // is touched.
  if (!Finite(r)) return false;
  *inverse = r;
  return true;
}

}  // namespace

// Returns 0 when the map has no usable inverse or registration fails. An explicit pixelToWorld map
// takes precedence over the pixel sizes, which are then not read.
ZorId AllocateCalibration(ZorId system, const CalibrationInfo& info) {
  auto* calibration = new Calibration{info, {}, {}};
  if (info.pixelToWorld) {
    calibration->toWorld = *info.pixelToWorld;
  } else {
    calibration->toWorld.xx = info.pixelSizeX;
    calibration->toWorld.yy = info.pixelSizeY;
  }
  if (!Invert(calibration->toWorld, &calibration->toPixel)) {
    delete calibration;
    return 0;
  }
  const ZorId id = RegisterObject(system, 0, kTypeCalibration, calibration, DestroyCalibration);
  // Without an identifier nothing else refers to the object, so it is freed here; otherwise
  // DestroyCalibration has been handed over to free it.
  if (id == 0) delete calibration;
  return id;
}

ZorInt64 InquireCalibration(ZorId calibration, ZorInt64 item) {
  // These two early answers come before the call is counted because the functions they use count
  // it themselves; counting first would record one inquiry twice.
  if (item == 4) return AttachedCalibration(calibration);
  if (item == 19 && calibration == 0) return CalibrationsInUse() ? 1 : 0;
  ZOR_COUNT_CALL(1222);
  // Answered ahead of the type check, so an object that merely has the default uniform calibration
  // attached also gets 1.
  if (item == kCalibrationSpecial)
    return calibration == kDefaultUniformCalibration || detail::AttachedCalibrationOf(calibration) == kDefaultUniformCalibration
               ? 1
               : 0;
  ZorInt64 type = 0;
  void* object = nullptr;
  if (!detail::PeekObject(calibration, &type, &object, nullptr) || type != kTypeCalibration) return 0;
  const auto* c = static_cast<const Calibration*>(object);
  if (c == nullptr) return 0;
  switch (item) {
    case 19: return c->info.unitsFollow;
    default: return 0;
  }
}

// Accepts only a calibration's own identifier; an object with a calibration attached gives 0. The
// second argument is ignored.
ZorId ResolveCalibration(ZorId calibration, ZorId*) {
  ZOR_COUNT_CALL(1222);
  return detail::PeekType(calibration) == kTypeCalibration ? calibration : 0;
}

bool ReleaseCalibration(ZorId calibration) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorcal, 103);
  if (detail::PeekType(calibration) != kTypeCalibration) return false;
  return ReleaseHostObject(calibration);
}

namespace {

// The calibration associated with an object, and the object's pixel offset in its pixels.
struct Association {
  ZorId calibration = 0;
  double offsetX = 0.0;
  double offsetY = 0.0;
};

// The mutex covers all the fields here and also the maps inside registered calibrations, which
// WriteCalibrationMap replaces and LiveCalibration copies.
struct Attachments {
  std::mutex mutex;
  std::unordered_map<ZorId, Association> of;
  // Calibrations that belong to the objects calibrated with them (CalibrateUniform), with the
  // number of associations that hold each; the last one to go releases it.
  std::unordered_map<ZorId, long> owned;
  // Change brackets: the open ones, and the outermost ones closed since the host's reset.
  ZorInt64 changeDepth = 0;
  ZorInt64 changesCompleted = 0;
};

Attachments& TheAttachments() {
  static Attachments* attachments = new Attachments();
  return *attachments;
}

// A switch that is stored and reported on its own, outside the mutex; the conversions below do not
// consult it.
std::atomic<bool> g_calibrationsInUse{true};

// Stores (or, without one, drops) the association of an object, keeping the counts of owned
// calibrations; an owned calibration that nothing holds any more goes into `released`, to be
// released once the lock is given up.
void SetAssociationLocked(Attachments& a, ZorId object, const Association* association,
                          std::vector<ZorId>* released) {
  // The new holder is counted before the old one is dropped. Attaching an owned calibration again
  // to its only holder takes the count 1, 2, 1; the other order would reach 0 and release a
  // calibration still in use.
  if (association != nullptr) {
    auto owned = a.owned.find(association->calibration);
    if (owned != a.owned.end()) ++owned->second;
  }
  auto it = a.of.find(object);
  // Calibrations without an entry in owned are not counted, so losing their last association does
  // not release them.
  if (it != a.of.end()) {
    auto owned = a.owned.find(it->second.calibration);
    if (owned != a.owned.end() && --owned->second == 0) {
      released->push_back(owned->first);
      a.owned.erase(owned);
    }
  }
  if (association != nullptr) {
    a.of[object] = *association;
  } else if (it != a.of.end()) {
    a.of.erase(it);
  }
}

void ReleaseOwned(const std::vector<ZorId>& released) {
  for (ZorId id : released) ReleaseHostObject(id);
}

// Sets or drops an association under the lock, then releases what it let go.
void SetAssociation(ZorId object, const Association* association) {
  std::vector<ZorId> released;
  {
    Attachments& a = TheAttachments();
    std::lock_guard lock(a.mutex);
    SetAssociationLocked(a, object, association, &released);
  }
  ReleaseOwned(released);
}

// An object that can carry a calibration: a live identifier that is not a calibration itself.
bool CanCarry(ZorId object) {
  const ZorInt64 type = detail::PeekType(object);
  return type != 0 && type != kTypeCalibration;
}

// A live calibration that can convert (copied, so that a concurrent release cannot pull it away).
bool LiveCalibration(ZorId id, Calibration* copy) {
  ZorInt64 type = 0;
  void* object = nullptr;
  if (!detail::PeekObject(id, &type, &object, nullptr) || type != kTypeCalibration || object == nullptr) {
    return false;
  }
  const auto* c = static_cast<const Calibration*>(object);
  // A registered calibration not marked calibrated is treated as absent, so neither its own
  // identifier nor an object attached to it converts.
  if (!c->info.calibrated) return false;
  if (copy != nullptr) {
    std::lock_guard lock(TheAttachments().mutex);  // a calibration state may be replacing the map
    *copy = *c;
  }
  return true;
}

// The association an identifier answers: a converting calibration itself (offset 0), else the
// one attached to it while its calibration lives. False when there is none.
bool AssociationOf(ZorId object, Association* association, Calibration* calibration = nullptr) {
  // The identifier itself is tried first, so passing a calibration ignores any table entry under
  // that identifier.
  if (LiveCalibration(object, calibration)) {
    *association = Association{object, 0.0, 0.0};
    return true;
  }
  Association found;
  {
    Attachments& a = TheAttachments();
    std::lock_guard lock(a.mutex);
    auto it = a.of.find(object);
    if (it == a.of.end()) return false;
    found = it->second;
  }
  // Done after the lock is given up, because LiveCalibration takes the same mutex to copy. An
  // entry whose calibration no longer converts stays in the table but answers as none.
  if (found.calibration == 0 || !LiveCalibration(found.calibration, calibration)) return false;
  *association = found;
  return true;
}

// The bounds are inclusive on all four sides. Without a rectangle, every finite point is accepted.
bool Inside(const CalibrationInfo& info, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  if (!info.convertible) return true;
  const PixelRectangle& r = *info.convertible;
  return x >= r.minX && x <= r.maxX && y >= r.minY && y <= r.maxY;
}

void Apply(const AffineMap& m, double x, double y, double* outX, double* outY) {
  *outX = m.xx * x + m.xy * y + m.x0;
  *outY = m.yx * x + m.yy * y + m.y0;
}

// One point in one direction; false when it does not convert.
bool ConvertOne(const Calibration& c, const Association& a, bool toWorld, double x, double y, double* outX,
                double* outY) {
  // Objects may have their own pixel origin, while the map and its rectangle use the calibration's
  // pixels. The offset is therefore added before the bounds test: with offset 10, object pixel 5
  // is tested and mapped as 15.
  if (toWorld) {
    const double px = x + a.offsetX;
    const double py = y + a.offsetY;
    if (!Inside(c.info, px, py)) return false;
    Apply(c.toWorld, px, py, outX, outY);
    // The outputs may already hold a non-finite result when this returns false, so callers must
    // not use them after a failure.
    return std::isfinite(*outX) && std::isfinite(*outY);
  }
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  double px = 0.0;
  double py = 0.0;
  Apply(c.toPixel, x, y, &px, &py);
  // The reverse path tests bounds while the point is still in calibration pixels, and only then
  // subtracts the offset: 15 becomes object pixel 5 when the offset is 10.
  if (!Inside(c.info, px, py)) return false;
  *outX = px - a.offsetX;
  *outY = py - a.offsetY;
  return true;
}

// The direction of a conversion code with only the allowed option bits; 0 when refused.
ZorInt64 Direction(ZorInt64 code, ZorInt64 allowedOptions) {
  const ZorInt64 direction = code & kConvertDirectionMask;
  // A bit outside the direction mask and the caller's options refuses the whole code instead of
  // being ignored.
  if ((code & ~(kConvertDirectionMask | allowedOptions)) != 0) return 0;
  return direction == kPixelToWorld || direction == kWorldToPixel ? direction : 0;
}

// The angle (degrees) of the direction (cos a, -sin a) mapped by the linear part of m, in [0, 360).
// Angles turn counter-clockwise as an image shows them (y down) on both sides of the map, so
// the direction of angle a is (cos a, -sin a) and a mapped direction (dx, dy) has the angle
// atan2(-dy, dx).
double MapAngle(const AffineMap& m, double degrees) {
  constexpr double kDegreesPerRadian = 57.29577951308232;
  const double a = degrees / kDegreesPerRadian;
  const double dx = std::cos(a);
  const double dy = -std::sin(a);
  // Only the linear part takes part, since a translation does not turn a direction. With xx = 1,
  // yy = 2 and no cross terms, 45 degrees gives (0.707, -1.414), whose angle is about 63.4
  // degrees.
  double mapped = std::atan2(-(m.yx * dx + m.yy * dy), m.xx * dx + m.xy * dy) * kDegreesPerRadian;
  if (mapped < 0.0) mapped += 360.0;
  // Adding 360 to a tiny negative angle can round to exactly 360, which has to become 0 to stay
  // inside the half-open range.
  return mapped >= 360.0 ? 0.0 : mapped;
}

// Converts n points read through `in` (index, &x, &y) and written through `out` (index, x, y),
// all or nothing unless unconvertible points become kUnconvertible.
template <typename In, typename Out>
bool ConvertMany(ZorId id, ZorInt64 code, ZorInt64 allowedOptions, ZorInt64 count, In in, Out out) {
  const ZorInt64 direction = Direction(code, allowedOptions);
  Association association;
  Calibration calibration;
  // A missing association fails even with the unconvertible option, which covers single points
  // only. A count of 0 succeeds if the code and identifier are good.
  if (direction == 0 || count < 0 || !AssociationOf(id, &association, &calibration)) return false;
  const bool largestWhenUnconvertible = (code & kConvertUnconvertibleMax) != 0;
  // Results are collected here first, so a failure at a late point leaves the caller's output
  // untouched.
  std::vector<double> converted(static_cast<std::size_t>(count) * 2);
  for (ZorInt64 i = 0; i < count; ++i) {
    double x = 0.0;
    double y = 0.0;
    in(i, &x, &y);
    double* result = converted.data() + 2 * i;
    if (!ConvertOne(calibration, association, direction == kPixelToWorld, x, y, result, result + 1)) {
      if (!largestWhenUnconvertible) return false;
      result[0] = result[1] = kUnconvertible;
    }
  }
  // Writing starts after the last read, so input and output may be the same memory. The private
  // copy of the calibration is handed on so that angles use the same map as their points.
  for (ZorInt64 i = 0; i < count; ++i) out(i, converted[2 * i], converted[2 * i + 1], calibration, direction);
  return true;
}

}  // namespace

ZorId AttachedCalibration(ZorId object) {
  ZOR_COUNT_CALL(1222);
  Association association;
  return AssociationOf(object, &association) ? association.calibration : 0;
}

// The source may be a calibration or an object carrying one; in the latter case its pixel offset
// is copied too. A source without a usable calibration detaches the object's current one, and that
// still counts as success.
bool AttachCalibration(ZorId object, ZorId source) {
  ZOR_COUNT_CALL(1222);
  if (!CanCarry(object)) return false;
  Association association;
  const bool found = AssociationOf(source, &association);
  SetAssociation(object, found ? &association : nullptr);
  return true;
}

// Attaches with offset 0, discarding an earlier offset, and detaches when calibration is 0. Only
// the type is checked, so a calibration not yet marked calibrated can be attached, though
// AssociationOf will not answer it.
bool AssociateCalibrationById(ZorId object, ZorId calibration) {
  ZOR_COUNT_CALL(1222);
  if (!CanCarry(object)) return false;
  if (calibration != 0 && detail::PeekType(calibration) != kTypeCalibration) return false;
  const Association association{calibration, 0.0, 0.0};
  SetAssociation(object, calibration != 0 ? &association : nullptr);
  return true;
}

// Replaces the offset rather than adding to it, unlike InheritCalibration. Fails when the object
// has no entry, since the offset is stored inside the association.
bool SetCalibrationOffset(ZorId object, ZorInt64 offsetX, ZorInt64 offsetY) {
  ZOR_COUNT_CALL(1222);
  Attachments& a = TheAttachments();
  std::lock_guard lock(a.mutex);
  auto it = a.of.find(object);
  if (it == a.of.end()) return false;
  it->second.offsetX = static_cast<double>(offsetX);
  it->second.offsetY = static_cast<double>(offsetY);
  return true;
}

void BeginCalibrationChange() {
  ZOR_COUNT_CALL(1222);
  Attachments& a = TheAttachments();
  std::lock_guard lock(a.mutex);
  ++a.changeDepth;
}

bool EndCalibrationChange() {
  ZOR_COUNT_CALL(1222);
  Attachments& a = TheAttachments();
  std::lock_guard lock(a.mutex);
  if (a.changeDepth == 0) return false;
  // Only the outermost bracket counts: begin, begin, end, end completes one change. An end without
  // a begin is refused above, which keeps the depth from going negative.
  if (--a.changeDepth == 0) ++a.changesCompleted;
  return true;
}

ZorInt64 CalibrationChangeDepth() {
  Attachments& a = TheAttachments();
  std::lock_guard lock(a.mutex);
  return a.changeDepth;
}

ZorInt64 CompletedCalibrationChanges() {
  Attachments& a = TheAttachments();
  std::lock_guard lock(a.mutex);
  return a.changesCompleted;
}

bool AssociateCalibrationWith(ZorId calibration, ZorId object, ZorInt64 controlFlag) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorcal, 116);
  if (controlFlag != kDefault || !CanCarry(object)) return false;
  if (calibration != 0 && detail::PeekType(calibration) != kTypeCalibration) return false;
  const Association association{calibration, 0.0, 0.0};
  SetAssociation(object, calibration != 0 ? &association : nullptr);
  return true;
}

ZorId CalibrateUniform(ZorId object, double originX, double originY, double pixelSizeX, double pixelSizeY,
                       double angle, ZorInt64 controlFlag) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorcal, 134);
  if (controlFlag != kDefault || !CanCarry(object) || !std::isfinite(angle)) return 0;
  constexpr double kRadiansPerDegree = 0.017453292519943295;
  const double c = std::cos(angle * kRadiansPerDegree);
  const double s = std::sin(angle * kRadiansPerDegree);
  CalibrationInfo info;
  // The columns are the world steps of one pixel in x and in y, turned by the angle. With sizes 2
  // and 3, angle 90 and origin (10, 20), pixel (1, 0) goes to about (10, 22) and pixel (0, 1) to
  // about (7, 20).
  info.pixelToWorld = AffineMap{pixelSizeX * c, -pixelSizeY * s, originX, pixelSizeX * s, pixelSizeY * c, originY};
  ZorId system = 0;
  detail::PeekObject(object, nullptr, nullptr, &system);
  const ZorId calibration = AllocateCalibration(system != 0 ? system : kDefaultSystem, info);
  if (calibration == 0) return 0;
  std::vector<ZorId> released;
  {
    Attachments& a = TheAttachments();
    std::lock_guard lock(a.mutex);
    // The entry must exist before the association is stored, because SetAssociationLocked counts
    // only calibrations it finds in owned. It raises this 0 to 1, and the same call may let go of
    // the object's previous owned calibration.
    a.owned[calibration] = 0;
    const Association association{calibration, 0.0, 0.0};
    SetAssociationLocked(a, object, &association, &released);
  }
  ReleaseOwned(released);
  return calibration;
}

bool CalibrationsInUse() {
  ZOR_COUNT_CALL(1222);
  return g_calibrationsInUse.load();
}

void SetCalibrationsInUse(bool on) { g_calibrationsInUse.store(on); }

double InquireCalibrationItem(ZorId calibration, ZorInt64 item, double* out) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorcal, 105);
  Association association;
  Calibration c;
  // The pixel sizes of the default uniform calibration are answered as 1 without looking it up.
  if (calibration == kDefaultUniformCalibration &&
      (item == kCalibrationPixelSizeX || item == kCalibrationPixelSizeY)) {
    if (out != nullptr) *out = 1.0;
    return 1.0;
  }
  // With no usable calibration the answer is 0 and out is left unwritten; an unknown item on a
  // usable one writes 0.
  if (!AssociationOf(calibration, &association, &c)) return 0.0;
  const AffineMap& m = c.toWorld;
  double value = 0.0;
  switch (item) {
    case kCalibrationPresent: value = 1.0; break;
    // The length of a column is the pixel size whatever the rotation: xx = 0 and yx = 2 still give
    // 2.
    case kCalibrationPixelSizeX: value = std::hypot(m.xx, m.yx); break;
    case kCalibrationPixelSizeY: value = std::hypot(m.xy, m.yy); break;
    case kCalibrationHandedness:
      // A negative determinant means the map mirrors the axes, which rotation alone cannot do.
      value = static_cast<double>(m.xx * m.yy - m.xy * m.yx < 0.0 ? kHandednessReversed : kHandednessKept);
      break;
    case kCalibrationMode: value = static_cast<double>(c.info.mode); break;
    default: break;
  }
  if (out != nullptr) *out = value;
  return value;
}

bool ConvertPoint(ZorId calibration, ZorInt64 code, double x, double y, double* outX, double* outY) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorcal, 110);
  if (outX == nullptr || outY == nullptr) return false;
  return ConvertMany(
      calibration, code, kConvertUnconvertibleMax, 1,
      [&](ZorInt64, double* px, double* py) {
        *px = x;
        *py = y;
      },
      [&](ZorInt64, double cx, double cy, const Calibration&, ZorInt64) {
        *outX = cx;
        *outY = cy;
      });
}

bool ConvertAngle(ZorId calibration, ZorInt64 code, ZorInt64 angleUnits, double x, double y, double angle,
                  double* out) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorcal, 132);
  const ZorInt64 direction = Direction(code, kConvertUnconvertibleMax);
  if (out == nullptr || direction == 0 || angleUnits != kAngleInDegrees || !std::isfinite(angle)) return false;
  // With the option, an angle that cannot be converted becomes the largest double.
  const bool largestWhenUnconvertible = (code & kConvertUnconvertibleMax) != 0;
  Association association;
  Calibration c;
  double px = 0.0;
  double py = 0.0;
  // The point only decides whether the conversion is possible. Unlike the point conversions, a
  // missing association also yields kUnconvertible here when the option is set.
  if (!AssociationOf(calibration, &association, &c) ||
      !ConvertOne(c, association, direction == kPixelToWorld, x, y, &px, &py)) {
    if (!largestWhenUnconvertible) return false;
    *out = kUnconvertible;
    return true;
  }
  // The map is affine: its linear part is the same at every point that converts.
  *out = MapAngle(direction == kPixelToWorld ? c.toWorld : c.toPixel, angle);
  return true;
}

bool ConvertPointArrays(ZorId calibration, ZorInt64 code, ZorInt64 count, const double* x, const double* y,
                        double* outX, double* outY) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorcal, 114);
  // Null arrays are accepted for a count of 0; ConvertMany refuses a negative count.
  if (count > 0 && (x == nullptr || y == nullptr || outX == nullptr || outY == nullptr)) return false;
  return ConvertMany(
      calibration, code, kConvertUnconvertibleMax, count,
      [&](ZorInt64 i, double* px, double* py) {
        *px = x[i];
        *py = y[i];
      },
      [&](ZorInt64 i, double cx, double cy, const Calibration&, ZorInt64) {
        outX[i] = cx;
        outY[i] = cy;
      });
}

bool ConvertPointRecords(ZorId calibration, ZorInt64 code, ZorInt64 count, double* records) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorcal, 114);
  const bool withAngle = (code & kConvertWithAngle) != 0;
  const bool pairs = (code & kConvertInterleaved) != 0;
  // Exactly one layout must be chosen: x, y, angle triples or x, y pairs. Neither flag or both is
  // refused.
  if (withAngle == pairs || (count > 0 && records == nullptr)) return false;
  // Record i starts at stride * i, so the second triple occupies elements 3 to 5.
  const ZorInt64 stride = withAngle ? 3 : 2;
  const ZorInt64 option = withAngle ? kConvertWithAngle : kConvertInterleaved;
  return ConvertMany(
      calibration, code, kConvertUnconvertibleMax | option, count,
      [&](ZorInt64 i, double* px, double* py) {
        *px = records[stride * i];
        *py = records[stride * i + 1];
      },
      [&](ZorInt64 i, double cx, double cy, const Calibration& c, ZorInt64 direction) {
        double* record = records + stride * i;
        record[0] = cx;
        record[1] = cy;
        // The angle of a point that did not convert keeps its old value; only x and y are replaced
        // by kUnconvertible.
        if (withAngle && cx != kUnconvertible) {
          record[2] = MapAngle(direction == kPixelToWorld ? c.toWorld : c.toPixel, record[2]);
        }
      });
}

namespace detail {

void InheritCalibration(ZorId child, ZorId parent, ZorInt64 offsetX, ZorInt64 offsetY) {
  std::vector<ZorId> released;
  {
    Attachments& a = TheAttachments();
    std::lock_guard lock(a.mutex);
    auto it = a.of.find(parent);
    if (it == a.of.end()) return;
    // A copy, so that shifting the offsets leaves the parent's association alone. Offsets add up
    // through nesting: a child at 5 in a parent at 10 gets 15. A parent without an entry leaves
    // the child's own association unchanged.
    Association association = it->second;
    association.offsetX += static_cast<double>(offsetX);
    association.offsetY += static_cast<double>(offsetY);
    SetAssociationLocked(a, child, &association, &released);
  }
  ReleaseOwned(released);
}

// Drops the association the object holds, releasing an owned calibration if this was its last
// holder. Associations that name this identifier as their calibration are not touched.
void ForgetCalibrationAssociation(ZorId object) { SetAssociation(object, nullptr); }

ZorId AttachedCalibrationOf(ZorId object) {
  Association association;
  return AssociationOf(object, &association) ? association.calibration : 0;
}

// Stores the calibration identifier without checking its type; AssociationOf checks it at each
// lookup.
bool SetAttachment(ZorId object, ZorId calibration) {
  const ZorInt64 type = PeekType(object);
  if (type == 0 || type == kTypeCalibration) return false;
  const Association association{calibration, 0.0, 0.0};
  SetAssociation(object, calibration != 0 ? &association : nullptr);
  return true;
}

bool IsUsableMap(const double map[6]) {
  // The six numbers are in the order xx, xy, x0, yx, yy, y0, which ReadCalibrationMap and
  // WriteCalibrationMap share.
  const AffineMap m{map[0], map[1], map[2], map[3], map[4], map[5]};
  AffineMap inverse;
  return Invert(m, &inverse);
}

bool ReadCalibrationMap(ZorId calibration, double map[6]) {
  Calibration c;
  if (!LiveCalibration(calibration, &c)) return false;
  const AffineMap& m = c.toWorld;
  const double values[6] = {m.xx, m.xy, m.x0, m.yx, m.yy, m.y0};
  for (int i = 0; i < 6; ++i) map[i] = values[i];
  return true;
}

bool WriteCalibrationMap(ZorId calibration, const double map[6]) {
  ZorInt64 type = 0;
  void* object = nullptr;
  if (!PeekObject(calibration, &type, &object, nullptr) || type != kTypeCalibration || object == nullptr) {
    return false;
  }
  const AffineMap m{map[0], map[1], map[2], map[3], map[4], map[5]};
  AffineMap inverse;
  // The inverse is computed before anything is changed, so an unusable map leaves the calibration
  // as it was.
  if (!Invert(m, &inverse)) return false;
  auto* c = static_cast<Calibration*>(object);
  std::lock_guard lock(TheAttachments().mutex);  // maps change while others convert
  // Both maps and the description change under one lock, so a copy made by LiveCalibration has
  // either all the old values or all the new ones.
  c->toWorld = m;
  c->toPixel = inverse;
  c->info.pixelToWorld = m;
  return true;
}

void ResetCalibrationState() {
  g_calibrationsInUse.store(true);
  std::vector<ZorId> released;
  {
    Attachments& a = TheAttachments();
    std::lock_guard lock(a.mutex);
    a.of.clear();
    // The owned identifiers are gathered before the table is cleared, then released outside the
    // lock. Calibrations that are not owned lose their associations but are not released here.
    for (const auto& [calibration, holders] : a.owned) released.push_back(calibration);
    a.owned.clear();
    a.changeDepth = 0;
    a.changesCompleted = 0;
  }
  ReleaseOwned(released);
}

}  // namespace detail
}  // namespace zor
