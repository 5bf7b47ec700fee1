// The public sentinel values (Z_DEFAULT, Z_ENABLE, Z_DISABLE, Z_AUTO and Z_ALL of zorkel/zorkel.h),
// declared once for the module's code: as the 64-bit integers that controls and inquiries carry,
// and as the doubles that the setting exchanges carry.
#pragma once

#include <cstdint>

#include "zorkel/zorkel.h"

inline constexpr std::int64_t kDefaultSetting = Z_DEFAULT;
inline constexpr std::int64_t kEnableSetting = Z_ENABLE;
inline constexpr std::int64_t kDisableSetting = Z_DISABLE;
inline constexpr std::int64_t kAutoSetting = Z_AUTO;
inline constexpr std::int64_t kAllSetting = Z_ALL;

inline constexpr double kDefaultValue = static_cast<double>(Z_DEFAULT);
inline constexpr double kEnableValue = static_cast<double>(Z_ENABLE);
inline constexpr double kDisableValue = static_cast<double>(Z_DISABLE);
inline constexpr double kAutoValue = static_cast<double>(Z_AUTO);
inline constexpr double kAllValue = static_cast<double>(Z_ALL);
