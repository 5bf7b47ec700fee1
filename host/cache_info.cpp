/*
 * Answers questions about the processor and its caches: vendor string, cache sizes in bytes and a
 * word of instruction-set bits. InquireCacheInfo picks the source by item, asking cpuid, sysconf
 * or the compiler's cpu builtins. Tests can force the vendor and the feature word, which it then
 * reports instead; cache sizes have no such override. The forced answers sit in one shared object
 * whose mutex is held for each read or write of them.
 */
#include "zor/cache_info.h"

#include <cpuid.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>

#include "host/internal.h"
#include "zor/testing.h"

namespace zor {
namespace {

struct ForcedAnswers {
  std::mutex mutex;
  bool vendorForced = false;
  char16_t vendor[kCacheVendorLength] = {};
  bool wordForced = false;
  ZorInt64 word = 0;
};

ForcedAnswers& Forced() {
  // Allocated once and not deleted, so it stays usable while static objects are being destroyed.
  static ForcedAnswers* forced = new ForcedAnswers();
  return *forced;
}

// The vendor string of the processor (cpuid leaf 0: ebx, edx, ecx).
void ProcessorVendor(char16_t* out) {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  char text[13] = {};
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) != 0) {
    std::memcpy(text, &ebx, 4);
    std::memcpy(text + 4, &edx, 4);
    std::memcpy(text + 8, &ecx, 4);
  }
  // The step through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9. The
  // loop reads from a 13-byte buffer, so kCacheVendorLength must not exceed 13.
  for (int i = 0; i < kCacheVendorLength; ++i) out[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
}

ZorInt64 ProcessorFeatureWord() {
  __builtin_cpu_init();
  ZorInt64 word = 0;
  if (__builtin_cpu_supports("sse2")) word |= kCacheFeatureSse2;
  if (__builtin_cpu_supports("avx2")) word |= kCacheFeatureAvx2;
  return word;
}

ZorInt64 CacheSize(int name) {
  const long size = sysconf(name);
  // sysconf gives -1 for a name it does not support; that and an unknown size both become 0.
  return size > 0 ? static_cast<ZorInt64>(size) : 0;
}

}  // namespace

// The item decides how much is written to value: kCacheVendorLength char16_t units for the vendor,
// one ZorInt64 otherwise. An unknown item returns false and writes nothing.
bool InquireCacheInfo(ZorInt64 item, void* value, ZorInt64 /*reserved*/) {
  ZOR_COUNT_LIBRARY_CALL(testing::Library::ZorCacheInfo, 101);
  if (value == nullptr) return false;
  ForcedAnswers& forced = Forced();
  switch (item) {
    case kCacheItemVendor: {
      char16_t vendor[kCacheVendorLength] = {};
      bool isForced = false;
      {
        std::lock_guard lock(forced.mutex);
        isForced = forced.vendorForced;
        if (isForced) std::memcpy(vendor, forced.vendor, sizeof vendor);
      }
      if (!isForced) ProcessorVendor(vendor);
      std::memcpy(value, vendor, sizeof vendor);
      return true;
    }
    case kCacheItemLevel1: *static_cast<ZorInt64*>(value) = CacheSize(_SC_LEVEL1_DCACHE_SIZE); return true;
    case kCacheItemLevel2: *static_cast<ZorInt64*>(value) = CacheSize(_SC_LEVEL2_CACHE_SIZE); return true;
    case kCacheItemLevel3: *static_cast<ZorInt64*>(value) = CacheSize(_SC_LEVEL3_CACHE_SIZE); return true;
    case kCacheItemFeatures: {
      std::lock_guard lock(forced.mutex);
      *static_cast<ZorInt64*>(value) = forced.wordForced ? forced.word : ProcessorFeatureWord();
      return true;
    }
    default: return false;
  }
}

namespace testing {

void ForceCacheVendor(const char16_t* vendor) {
  ForcedAnswers& forced = Forced();
  std::lock_guard lock(forced.mutex);
  std::memset(forced.vendor, 0, sizeof forced.vendor);
  // Stops one unit short of the array, so the zeroed last unit ends the string. A null vendor
  // forces an empty string, which is still a forced answer.
  for (int i = 0; vendor != nullptr && i < kCacheVendorLength - 1 && vendor[i] != 0; ++i) forced.vendor[i] = vendor[i];
  forced.vendorForced = true;
}

void ForceCacheFeatureWord(ZorInt64 word) {
  ForcedAnswers& forced = Forced();
  std::lock_guard lock(forced.mutex);
  forced.word = word;
  forced.wordForced = true;
}

void ClearForcedCacheInfo() {
  ForcedAnswers& forced = Forced();
  std::lock_guard lock(forced.mutex);
  // Dropping the flags is enough: the stored vendor and word are read only while their flag is
  // set.
  forced.vendorForced = false;
  forced.wordForced = false;
}

}  // namespace testing
}  // namespace zor
