#include "zor/calibration.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "host/calibration_access.h"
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
  if (!detail::IsUsableMap(info.pixelToWorld)) return 0;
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
  static Attachments* attachments = new Attachments();  // lives as long as the process
  return *attachments;
}

std::atomic<bool> g_calibrationsInUse{true};
std::mutex g_mapMutex;  // the maps change through calibration states while others convert

Calibration* FindCalibration(ZorId calibration) {
  ZorInt64 type = 0;
  void* object = nullptr;
  if (!detail::PeekObject(calibration, &type, &object, nullptr) || type != kTypeCalibration) return nullptr;
  return static_cast<Calibration*>(object);
}

// A live calibration that can convert.
bool IsConvertingCalibration(ZorId id) {
  const Calibration* c = FindCalibration(id);
  return c != nullptr && c->info.calibrated;
}

}  // namespace

namespace detail {

ZorId AttachedCalibrationOf(ZorId object) {
  if (object == 0) return 0;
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

bool SetAttachment(ZorId object, ZorId calibration) {
  const ZorInt64 type = PeekType(object);
  if (type == 0 || type == kTypeCalibration) return false;
  Attachments& a = TheAttachments();
  std::lock_guard lock(a.mutex);
  if (calibration == 0) {
    a.calibrationOf.erase(object);
  } else {
    a.calibrationOf[object] = calibration;
  }
  return true;
}

void ResetCalibrationState() {
  g_calibrationsInUse.store(true);
  Attachments& a = TheAttachments();
  std::lock_guard lock(a.mutex);
  a.calibrationOf.clear();
}

bool IsUsableMap(const double map[6]) {
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(map[i])) return false;
  const double determinant = map[0] * map[4] - map[1] * map[3];
  return std::isfinite(determinant) && determinant != 0.0;
}

bool ReadCalibrationMap(ZorId calibration, double map[6]) {
  Calibration* c = FindCalibration(calibration);
  if (c == nullptr) return false;
  std::lock_guard lock(g_mapMutex);
  std::memcpy(map, c->info.pixelToWorld, sizeof c->info.pixelToWorld);
  return true;
}

bool WriteCalibrationMap(ZorId calibration, const double map[6]) {
  Calibration* c = FindCalibration(calibration);
  if (c == nullptr || !IsUsableMap(map)) return false;
  std::lock_guard lock(g_mapMutex);
  std::memcpy(c->info.pixelToWorld, map, sizeof c->info.pixelToWorld);
  return true;
}

}  // namespace detail

ZorId AttachedCalibration(ZorId object) {
  ZOR_COUNT_CALL(1222);
  return detail::AttachedCalibrationOf(object);
}

bool AttachCalibration(ZorId object, ZorId source) {
  ZOR_COUNT_CALL(1222);
  return detail::SetAttachment(object, detail::AttachedCalibrationOf(source));
}

bool CalibrationsInUse() {
  ZOR_COUNT_CALL(1222);
  return g_calibrationsInUse.load();
}

void SetCalibrationsInUse(bool on) { g_calibrationsInUse.store(on); }

}  // namespace zor
