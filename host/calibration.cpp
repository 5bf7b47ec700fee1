#include "zor/calibration.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "host/internal.h"
#include "zor/objects.h"
#include "zor/testing.h"

namespace zor {
namespace {

struct Calibration {
  CalibrationInfo info;
};

void DestroyCalibration(void* object) { delete static_cast<Calibration*>(object); }

}  // namespace

ZorId AllocateCalibration(ZorId system, const CalibrationInfo& info) {
  auto* calibration = new Calibration{info};
  const ZorId id = RegisterObject(system, 0, kTypeCalibration, calibration, DestroyCalibration);
  if (id == 0) delete calibration;
  return id;
}

ZorInt64 InquireCalibration(ZorId calibration, ZorInt64 item) {
  if (item == 4) return AttachedCalibration(calibration);
  if (item == 19 && calibration == 0) return CalibrationsInUse() ? 1 : 0;
  ZOR_COUNT_CALL(1222);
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

struct Attachments {
  std::mutex mutex;
  std::unordered_map<ZorId, ZorId> calibrationOf;  // object -> calibration
};

Attachments& TheAttachments() {
  static Attachments* attachments = new Attachments();
  return *attachments;
}

std::atomic<bool> g_calibrationsInUse{true};

// A live calibration that can convert.
bool IsConvertingCalibration(ZorId id) {
  ZorInt64 type = 0;
  void* object = nullptr;
  if (!detail::PeekObject(id, &type, &object, nullptr) || type != kTypeCalibration || object == nullptr) {
    return false;
  }
  return static_cast<const Calibration*>(object)->info.calibrated;
}

ZorId AttachedCalibrationOf(ZorId object) {
  if (IsConvertingCalibration(object)) return object;
  Attachments& a = TheAttachments();
  ZorId calibration = 0;
  {
    std::lock_guard lock(a.mutex);
    auto it = a.calibrationOf.find(object);
    if (it != a.calibrationOf.end()) calibration = it->second;
  }
  return calibration != 0 && IsConvertingCalibration(calibration) ? calibration : 0;
}

}  // namespace

ZorId AttachedCalibration(ZorId object) {
  ZOR_COUNT_CALL(1222);
  return AttachedCalibrationOf(object);
}

bool AttachCalibration(ZorId object, ZorId source) {
  ZOR_COUNT_CALL(1222);
  if (detail::PeekType(object) == 0 || detail::PeekType(object) == kTypeCalibration) return false;
  const ZorId calibration = AttachedCalibrationOf(source);
  Attachments& a = TheAttachments();
  std::lock_guard lock(a.mutex);
  if (calibration == 0) {
    a.calibrationOf.erase(object);
  } else {
    a.calibrationOf[object] = calibration;
  }
  return true;
}

bool CalibrationsInUse() {
  ZOR_COUNT_CALL(1222);
  return g_calibrationsInUse.load();
}

void SetCalibrationsInUse(bool on) { g_calibrationsInUse.store(on); }

namespace detail {

void ResetCalibrationState() {
  g_calibrationsInUse.store(true);
  Attachments& a = TheAttachments();
  std::lock_guard lock(a.mutex);
  a.calibrationOf.clear();
}

}  // namespace detail
}  // namespace zor
