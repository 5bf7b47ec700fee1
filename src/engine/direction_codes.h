// Rotation of the 8-bit direction codes of edgels (256 codes per turn) by the angle of a pose.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

#include "numerics/pose_matrix.h"

// 256 / 2 pi: direction codes per radian.
inline constexpr double kDirectionCodesPerRadian = 40.74366543152521;

// The rotation of a pose (rows r0, r1 of its 3 x 3 matrix) in codes: theta = -atan2(-r0[1], r0[0]),
// brought into [0, 2 pi), times the codes per radian, truncated, low 8 bits.
inline std::uint8_t PoseRotationCode(const CPoseMatrix& pose) {
  const double* r0 = pose.Row(0);
  double theta = -std::atan2(-r0[1], r0[0]);
  if (theta < 0.0) theta += 2.0 * std::numbers::pi;
  return static_cast<std::uint8_t>(static_cast<std::int64_t>(theta * kDirectionCodesPerRadian) & 0xFF);
}

// A code turned by q codes: c + q while that stays within 255, else c + q - 255. The wrap by 255
// (not 256) is the rule applications have always read these codes with, so it stays.
inline std::uint8_t RotateDirectionCode(std::uint8_t code, std::uint8_t q) {
  const int c = code;
  const int r = q;
  return static_cast<std::uint8_t>(c <= 255 - r ? c + r : c + r - 255);
}

// The rotation of a target-to-model matrix M in codes: a = atan2(M[0][1], M[0][0]), brought into
// [0, 2 pi), times the codes per radian, truncated, low 8 bits.
inline std::uint8_t ReverseRotationCode(const CMatrix& m) {
  const double* r0 = m.Row(0);
  double a = std::atan2(r0[1], r0[0]);
  if (a < 0.0) a += 2.0 * std::numbers::pi;
  return static_cast<std::uint8_t>(static_cast<std::int64_t>(a * kDirectionCodesPerRadian) & 0xFF);
}
