/*
 * Fills a processor record from the host's cache-information library once and answers the
 * vector-path questions from its feature word. Both questions trigger the read themselves, whereas
 * ProcessInfo only hands out the static record, so code that reads its fields directly must call
 * ReadProcessorInfo first.
 */
#include "foundation/processor_info.h"

#include <functional>

#include "zor/cache_info.h"

namespace {

// Equal over the 13 characters, letters compared without regard to case.
bool SameVendor(const char16_t* text, const char* name) noexcept {
  // "GenuineIntel" has 12 letters, so its terminator is the thirteenth and last character
  // compared.
  for (int i = 0; i < zor::kCacheVendorLength; ++i) {
    char16_t a = text[i];
    char16_t b = static_cast<char16_t>(static_cast<unsigned char>(name[i]));
    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - u'a' + u'A');
    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - u'a' + u'A');
    if (a != b) return false;
    if (a == 0) return true;
  }
  return true;
}

void FillProcessorInfo(CProcessorInfo& record) {
  record.initialised = 1;
  char16_t vendor[zor::kCacheVendorLength] = {};
  zor::InquireCacheInfo(zor::kCacheItemVendor, vendor, 0);
  // Guarantees a terminated text whatever the inquiry wrote.
  vendor[zor::kCacheVendorLength - 1] = 0;
  if (SameVendor(vendor, "GenuineIntel")) {
    record.vendor = CProcessorInfo::kVendorIntel;
  } else if (SameVendor(vendor, "AuthenticAMD")) {
    record.vendor = CProcessorInfo::kVendorAmd;
  } else {
    record.vendor = CProcessorInfo::kVendorUnknown;
  }
  const zor::ZorInt64 items[3] = {zor::kCacheItemLevel1, zor::kCacheItemLevel2, zor::kCacheItemLevel3};
  for (int i = 0; i < 3; ++i) {
    // Starts at 0, so an inquiry that writes nothing leaves a size of 0.
    zor::ZorInt64 value = 0;
    zor::InquireCacheInfo(items[i], &value, 0);
    record.caches[i] = value;
  }
  zor::ZorInt64 word = 0;
  zor::InquireCacheInfo(zor::kCacheItemFeatures, &word, 0);
  // Keeps the low 32 bits, which include both tested bits, 0x10 and 0x1000.
  record.features = static_cast<std::uint32_t>(word);
}

}  // namespace

// Threads arriving during the fill block until it has finished, so none sees a half-filled record.
void ReadProcessorInfo(CProcessorInfo& record) { std::call_once(record.once, FillProcessorInfo, std::ref(record)); }

CProcessorInfo& ProcessInfo() {
  static CProcessorInfo record;
  return record;
}

bool HasWideVectorPath(CProcessorInfo& record) {
  ReadProcessorInfo(record);
  return (record.features & CProcessorInfo::kWideVectorBit) != 0;
}

bool HasVectorPath(CProcessorInfo& record) {
  ReadProcessorInfo(record);
  return (record.features & CProcessorInfo::kVectorBit) != 0;
}
