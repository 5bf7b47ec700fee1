// The cache-information library: processor cache sizes, the processor's vendor string and a
// processor feature word, as the processor answers them.
#pragma once
#include "zor/types.h"

namespace zor {

// Items. 10312 writes the vendor string ("GenuineIntel", "AuthenticAMD", ...) as up to 12 wide
// characters and a terminating 0 into a buffer of kCacheVendorLength char16_t; 10306, 10307 and
// 10308 write the level 1 data, level 2 and level 3 cache sizes in bytes (0 when unknown), and
// 10310 the feature word (kCacheFeatureSse2, kCacheFeatureAvx2), each into a ZorInt64.
inline constexpr ZorInt64 kCacheItemVendor = 10312;
inline constexpr ZorInt64 kCacheItemLevel1 = 10306;
inline constexpr ZorInt64 kCacheItemLevel2 = 10307;
inline constexpr ZorInt64 kCacheItemLevel3 = 10308;
inline constexpr ZorInt64 kCacheItemFeatures = 10310;
inline constexpr int kCacheVendorLength = 13;
inline constexpr ZorInt64 kCacheFeatureSse2 = 0x10;
inline constexpr ZorInt64 kCacheFeatureAvx2 = 0x1000;

// Writes the answer of the item to value; false, writing nothing, for an unknown item or a null
// value.
bool InquireCacheInfo(ZorInt64 item, void* value, ZorInt64 reserved);  // ZorCacheInfo ordinal 101

namespace testing {
// Makes item 10312 answer the given text (at most 12 characters are kept) and item 10310 the
// given word, until cleared; the host's reset clears both.
void ForceCacheVendor(const char16_t* vendor);
void ForceCacheFeatureWord(ZorInt64 word);
void ClearForcedCacheInfo();
}  // namespace testing

}  // namespace zor
