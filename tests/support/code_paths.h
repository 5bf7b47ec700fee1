// Forcing a code path through the host's processor answers, and skipping a path this processor
// cannot run. Every test that runs a vector form goes through here.
//
//   TEST_P(KernelTest, MatchesTheScalarTwin) {
//     ZKEL_FORCE_PATH_OR_SKIP(GetParam());
//     ...
//   }
#pragma once

#include <gtest/gtest.h>

#include "foundation/code_path.h"
#include "zor/settings.h"
#include "zor/testing.h"

namespace zkeltest {

// Whether the processor itself runs the path (the scalar path always).
inline bool ProcessorRuns(CCodePath path) {
  __builtin_cpu_init();
  switch (path) {
    case CCodePath::kScalar: return true;
    case CCodePath::kSse2: return __builtin_cpu_supports("sse2");
    case CCodePath::kAvx2: return __builtin_cpu_supports("sse2") && __builtin_cpu_supports("avx2");
  }
  return false;
}

// Makes the host answer, for every system, no vector unit (scalar), SSE2 only (SSE2) or SSE2 and
// AVX2 (AVX2); the path choice then takes the widest of these the image allows. Answers false,
// forcing nothing, when the processor cannot run the path. The host fixture clears the answers.
inline bool ForceCodePath(CCodePath path) {
  if (!ProcessorRuns(path)) return false;
  const bool sse2 = path != CCodePath::kScalar;
  const bool avx2 = path == CCodePath::kAvx2;
  zor::testing::ForceSystemAnswer(zor::kSystemHasSse2, sse2 ? zor::kEnable : zor::kDisable);
  zor::testing::ForceSystemAnswer(zor::kSystemHasAvx2, avx2 ? zor::kEnable : zor::kDisable);
  return true;
}

inline const char* CodePathName(CCodePath path) {
  switch (path) {
    case CCodePath::kScalar: return "Scalar";
    case CCodePath::kSse2: return "Sse2";
    case CCodePath::kAvx2: return "Avx2";
  }
  return "Unknown";
}

}  // namespace zkeltest

// Skips the test when the processor cannot run the path.
#define ZKEL_SKIP_UNLESS_PROCESSOR_RUNS(path)                                                          \
  do {                                                                                                \
    if (!zkeltest::ProcessorRuns(path)) GTEST_SKIP() << "the processor has no " << zkeltest::CodePathName(path); \
  } while (false)

// Forces the path, or skips the test when the processor cannot run it.
#define ZKEL_FORCE_PATH_OR_SKIP(path)                                                                 \
  do {                                                                                                \
    if (!zkeltest::ForceCodePath(path)) GTEST_SKIP() << "the processor has no " << zkeltest::CodePathName(path); \
  } while (false)

// A code path prints as its name in listings and failure messages (found beside the enumeration).
inline void PrintTo(CCodePath path, std::ostream* os) { *os << zkeltest::CodePathName(path); }
