// What the sanitizer builds change in what a test can measure.
#pragma once

namespace zkeltest {

// The address sanitizer writes shadow memory for every block it makes addressable (an eighth of
// the block, touched at once), so the peak resident size of the process no longer shows whether
// a reader touched the raster it reserved.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kResidentPeakMeasurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kResidentPeakMeasurable = false;
#else
inline constexpr bool kResidentPeakMeasurable = true;
#endif
#else
inline constexpr bool kResidentPeakMeasurable = true;
#endif

}  // namespace zkeltest
