// The code paths of the image kernels and the one choice among them.
//
// Every kernel family with vector forms names the smallest image each form takes (CKernelFamily)
// and asks ChooseCodePath with the processor-feature flags it was given
// (foundation/processor_features.h): the 32-byte form when its flag is set and the image is large
// enough for it, else the 16-byte form under the same condition, else the scalar form. Nothing in
// the module probes the processor itself but ProcessorRunsFusedAvx2; the flags come from the host's
// processor answers.
//
//   constexpr CKernelFamily kSmoothingFamily{{16, 16}, {}};  // SSE2 from 16 x 16, no AVX2 form
//   if (ChooseCodePath(flags, kSmoothingFamily, sizeX, sizeY) == CCodePath::kSse2) ...
#pragma once

#include <cstdint>

enum class CCodePath { kScalar, kSse2, kAvx2 };

// The smallest image a vector form takes; a width of 0 means the family has no such form.
struct CPathMinimums {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

struct CKernelFamily {
  CPathMinimums sse2;
  CPathMinimums avx2;
};

CCodePath ChooseCodePath(const std::uint8_t* processorFlags, const CKernelFamily& family, std::int64_t width,
                         std::int64_t height);

// Whether the host answers, for `system`, that its processor runs the path (the scalar path always).
bool HostRunsCodePath(CCodePath path, std::int64_t system);

// Whether the processor runs AVX2 with fused multiply-adds, which the fused 32-byte forms need
// beside the host's AVX2 answer. The host answers nothing about fused multiply-adds, so this one
// question goes to the processor itself, here and nowhere else in the module.
bool ProcessorRunsFusedAvx2() noexcept;
