#include "zor/calibration.h"

#include <cmath>
#include <cstring>
#include <mutex>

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
  ZOR_COUNT_CALL(1222);
  ZorInt64 type = 0;
  void* object = nullptr;
  if (!detail::PeekObject(calibration, &type, &object, nullptr) || type != kTypeCalibration) return 0;
  const auto* c = static_cast<const Calibration*>(object);
  if (c == nullptr) return 0;
  switch (item) {
    case 4: return c->info.calibrated ? 1 : 0;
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

namespace detail {
namespace {

std::mutex g_mapMutex;  // the maps change through calibration states while others convert

Calibration* FindCalibration(ZorId calibration) {
  ZorInt64 type = 0;
  void* object = nullptr;
  if (!PeekObject(calibration, &type, &object, nullptr) || type != kTypeCalibration) return nullptr;
  return static_cast<Calibration*>(object);
}

}  // namespace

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
}  // namespace zor
