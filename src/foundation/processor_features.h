// The processor-feature flags that choose between the scalar, 16-byte vector and 32-byte vector
// forms of the image kernels.
#pragma once

#include <cstdint>

// Indices of the four flag bytes.
inline constexpr int kFeatureFlagSse3 = 0;   // consulted by one filter when it picks a kernel variant
inline constexpr int kFeatureFlagSse41 = 1;  // filled; no code path chooses by it
inline constexpr int kFeatureFlagSse2 = 2;   // the 16-byte vector kernels
inline constexpr int kFeatureFlagAvx2 = 3;   // the 32-byte vector kernels, tried before those of byte 2

// Asks the host's system inquiry of `system` for the items 10274, 10276, 10278 and 10283, in this
// order, and stores in flags[0..3] 1 when the answer differs from -9999 (Z_DISABLE), else 0.
void FillProcessorFeatureFlags(std::uint8_t* flags, std::int64_t system);
