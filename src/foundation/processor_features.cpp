/*
 * Turns four host system inquiries into flag bytes of 0 or 1.
 */
#include "foundation/processor_features.h"

#include "zor/settings.h"

void FillProcessorFeatureFlags(std::uint8_t* flags, std::int64_t system) {
  // Item i fills flags[i], so this order must match the kFeatureFlag indices.
  static constexpr zor::ZorInt64 kItems[4] = {zor::kSystemHasSse3, zor::kSystemHasSse41, zor::kSystemHasSse2,
                                              zor::kSystemHasAvx2};
  for (int i = 0; i < 4; ++i) flags[i] = zor::InquireSystem(system, kItems[i]) != zor::kDisable ? 1 : 0;
}
