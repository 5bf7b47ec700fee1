// The one choice of code path: flags and the kernel family's minimum sizes.
#include <cstdint>

#include <gtest/gtest.h>

#include "foundation/code_path.h"
#include "foundation/processor_features.h"
#include "support/code_paths.h"
#include "support/host_fixture.h"

namespace {

class CodePathTest : public zkeltest::HostTest {};

TEST_F(CodePathTest, WidestFormWhoseFlagIsSetAndWhoseMinimumsTheImageMeets) {
  // The first pair holds the least width and height for SSE2, the second the pair for AVX2. At 31
  // x 8 the width misses 32 and the choice falls back to SSE2; at 32 x 7 the height fails both.
  constexpr CKernelFamily kBoth{{16, 8}, {32, 8}};
  // An empty second pair means there is no AVX2 form, not a minimum of zero: 64 x 1 still gets
  // SSE2 with both flags set. A height of 0 sets no limit.
  constexpr CKernelFamily kSse2Only{{16, 0}, {}};
  struct Case {
    bool sse2, avx2;
    const CKernelFamily* family;
    std::int64_t width, height;
    CCodePath path;
  };
  const Case cases[] = {
      {true, true, &kBoth, 32, 8, CCodePath::kAvx2},      {true, true, &kBoth, 31, 8, CCodePath::kSse2},
      {true, true, &kBoth, 32, 7, CCodePath::kScalar},    {false, true, &kBoth, 31, 8, CCodePath::kScalar},
      {true, false, &kBoth, 64, 64, CCodePath::kSse2},    {false, false, &kBoth, 64, 64, CCodePath::kScalar},
      {true, true, &kSse2Only, 64, 1, CCodePath::kSse2},  {false, true, &kSse2Only, 64, 1, CCodePath::kScalar},
      {true, true, &kSse2Only, 15, 64, CCodePath::kScalar},
  };
  for (const Case& c : cases) {
    std::uint8_t flags[4] = {};
    flags[kFeatureFlagSse2] = c.sse2 ? 1 : 0;
    flags[kFeatureFlagAvx2] = c.avx2 ? 1 : 0;
    EXPECT_EQ(ChooseCodePath(flags, *c.family, c.width, c.height), c.path)
        << c.sse2 << c.avx2 << " " << c.width << " x " << c.height;
  }
}

TEST_F(CodePathTest, HostAnswersDecideWhichPathsRun) {
  EXPECT_TRUE(HostRunsCodePath(CCodePath::kScalar, zor::kDefaultSystem));
  // A host may be unable to take the SSE2 path, so these checks are conditional, whereas forcing
  // the scalar path must succeed everywhere and is asserted.
  if (zkeltest::ForceCodePath(CCodePath::kSse2)) {
    EXPECT_TRUE(HostRunsCodePath(CCodePath::kSse2, zor::kDefaultSystem));
    EXPECT_FALSE(HostRunsCodePath(CCodePath::kAvx2, zor::kDefaultSystem));
  }
  ASSERT_TRUE(zkeltest::ForceCodePath(CCodePath::kScalar));
  EXPECT_FALSE(HostRunsCodePath(CCodePath::kSse2, zor::kDefaultSystem));
  EXPECT_FALSE(HostRunsCodePath(CCodePath::kAvx2, zor::kDefaultSystem));
}

}  // namespace
