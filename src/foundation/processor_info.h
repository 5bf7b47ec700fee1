// The processor as the host's cache-information library answers it (vendor, cache sizes and the
// feature word whose bits choose the 16-byte and 32-byte vector forms of the find's kernels), read
// once per process whatever the number of threads asking.
#pragma once

#include <cstdint>
#include <mutex>

// The processor as the cache-information library answers it; filled once (ReadProcessorInfo).
struct CProcessorInfo {
  static constexpr std::int64_t kVendorUnknown = 0;
  static constexpr std::int64_t kVendorIntel = 1;
  static constexpr std::int64_t kVendorAmd = 2;
  static constexpr std::uint32_t kWideVectorBit = 0x1000;
  static constexpr std::uint32_t kVectorBit = 0x10;

  std::once_flag once;
  std::uint8_t initialised = 0;
  std::int64_t vendor = kVendorUnknown;
  std::int64_t caches[3] = {0, 0, 0};
  std::uint32_t features = 0;
};

// Fills the record from the host, once per record whatever the number of threads asking.
void ReadProcessorInfo(CProcessorInfo& record);
// The record of the process, filled on first use.
CProcessorInfo& ProcessInfo();
// Fill the record when needed, then the 32-byte (16-byte) vector bit of its feature word.
bool HasWideVectorPath(CProcessorInfo& record);
bool HasVectorPath(CProcessorInfo& record);
