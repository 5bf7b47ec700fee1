/*
 * Picks the scalar, 16-byte or 32-byte kernel path from feature flags and image size, and answers
 * whether the host or processor runs a path.
 */
#include "foundation/code_path.h"

#include "foundation/processor_features.h"

namespace {

bool Fits(const CPathMinimums& minimums, std::int64_t width, std::int64_t height) {
  // A zero width marks a missing form; without the first test any image would fit minimums of 0.
  return minimums.width > 0 && width >= minimums.width && height >= minimums.height;
}

}  // namespace

CCodePath ChooseCodePath(const std::uint8_t* processorFlags, const CKernelFamily& family, std::int64_t width,
                         std::int64_t height) {
  if (processorFlags[kFeatureFlagAvx2] != 0 && Fits(family.avx2, width, height)) return CCodePath::kAvx2;
  if (processorFlags[kFeatureFlagSse2] != 0 && Fits(family.sse2, width, height)) return CCodePath::kSse2;
  return CCodePath::kScalar;
}

bool ProcessorRunsFusedAvx2() noexcept {
  // Needed when the call comes before static constructors have run.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool HostRunsCodePath(CCodePath path, std::int64_t system) {
  if (path == CCodePath::kScalar) return true;
  std::uint8_t flags[4] = {0, 0, 0, 0};
  FillProcessorFeatureFlags(flags, system);
  return flags[path == CCodePath::kAvx2 ? kFeatureFlagAvx2 : kFeatureFlagSse2] != 0;
}
