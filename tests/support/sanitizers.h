// What the sanitizer builds change in what a test can measure.
#pragma once

namespace zkeltest {

// The address and thread sanitizers write shadow memory for every block the process reserves
// (touched at once, in proportion to the block), so the peak resident size of the process no
// longer shows whether a reader touched the raster it reserved.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kResidentPeakMeasurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kResidentPeakMeasurable = false;
#else
inline constexpr bool kResidentPeakMeasurable = true;
#endif
#else
inline constexpr bool kResidentPeakMeasurable = true;
#endif

}  // namespace zkeltest
