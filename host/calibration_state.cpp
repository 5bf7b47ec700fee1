// Calibrations attached to objects, point conversion through them, and calibration states.
//
// Calibration-state block (little-endian), kStateBytes bytes for every exchange version:
//   0   u32  layout word: kLayoutCurrent; 0 for the old layout (the same fields after it)
//   4   u32  flags: kStateCalibrated when the object had a calibration
//   8   6 x binary64  the pixel-to-world map of that calibration (the identity without one)
#include <cstdint>
#include <cstring>
#include <mutex>

#include "host/calibration_access.h"
#include "host/internal.h"
#include "zor/calibration.h"
#include "zor/testing.h"

namespace zor {
namespace {

constexpr std::uint32_t kLayoutOld = 0;
constexpr std::uint32_t kLayoutCurrent = 1;
constexpr std::uint32_t kStateCalibrated = 1;
constexpr ZorInt64 kStateBytes = 56;
// Exchange versions from this one on write the current layout.
constexpr double kCurrentLayoutVersion = 9.0;

bool IsCalibration(ZorId id) { return detail::PeekType(id) == kTypeCalibration; }

void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t GetU32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void PutDouble(std::uint8_t* p, double d) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

double GetDouble(const std::uint8_t* p) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  double d = 0.0;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// What a block says: whether it records a calibration, and its map. False for an unknown layout or
// a recorded map that is not usable.
bool ReadState(const void* block, bool* calibrated, double map[6]) {
  if (block == nullptr) return false;
  const auto* p = static_cast<const std::uint8_t*>(block);
  const std::uint32_t layout = GetU32(p);
  if (layout != kLayoutOld && layout != kLayoutCurrent) return false;
  *calibrated = (GetU32(p + 4) & kStateCalibrated) != 0;
  for (int i = 0; i < 6; ++i) map[i] = GetDouble(p + 8 + 8 * i);
  return !*calibrated || detail::IsUsableMap(map);
}

}  // namespace

ZorInt64 CalibrationStateSize(const double*) {
  ZOR_COUNT_CALL(1222);
  return kStateBytes;
}

bool SaveCalibrationState(ZorId object, void* block, const double* version) {
  ZOR_COUNT_CALL(1222);
  if (block == nullptr || detail::PeekType(object) == 0) return false;
  double map[6] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0};
  const bool calibrated = detail::ReadCalibrationMap(detail::AttachedCalibrationOf(object), map);
  const bool current = version == nullptr || *version >= kCurrentLayoutVersion;
  auto* p = static_cast<std::uint8_t*>(block);
  PutU32(p, current ? kLayoutCurrent : kLayoutOld);
  PutU32(p + 4, calibrated ? kStateCalibrated : 0);
  for (int i = 0; i < 6; ++i) PutDouble(p + 8 + 8 * i, map[i]);
  return true;
}

bool ApplyCalibrationState(ZorId calibration, const void* block, const double*) {
  ZOR_COUNT_CALL(1222);
  bool calibrated = false;
  double map[6];
  if (!IsCalibration(calibration) || !ReadState(block, &calibrated, map)) return false;
  return !calibrated || detail::WriteCalibrationMap(calibration, map);
}

bool ApplyObjectCalibrationState(ZorId object, const void* block, const double*, ZorId calibration) {
  ZOR_COUNT_CALL(1222);
  bool calibrated = false;
  double map[6];
  if (!ReadState(block, &calibrated, map)) return false;
  if (calibrated && !IsCalibration(calibration)) return false;
  return detail::SetAttachment(object, calibrated ? calibration : 0);
}

}  // namespace zor
