// What the benchmarks set before they time anything: the code path (through the host's answers
// about the processor), the thread count (through the task library's hooks and the host's
// multi-processing control), and afterwards what actually ran.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/code_path.h"

namespace bench {

// ---- Code paths ----------------------------------------------------------------------------------

using Path = CCodePath;
inline constexpr Path kPaths[] = {Path::kScalar, Path::kSse2, Path::kAvx2};
const char* PathName(Path path);  // "scalar", "SSE2", "AVX2"

// Whether this processor can run the path at all.
bool ProcessorRuns(Path path);
// Makes the host answer, for every system, that the processor has no vector unit (scalar), has
// SSE2 only (SSE2) or has SSE2 and AVX2 (AVX2). Operators read these answers into their processor
// flags when they are built or refresh them.
void ForcePath(Path path);
// The host answers by the processor again.
void ClearForcedPath();
// The widest path the processor itself offers.
Path BestPath();

// ---- Thread counts -------------------------------------------------------------------------------

enum class Threads { One, All };
inline constexpr Threads kThreadModes[] = {Threads::One, Threads::All};
// One: the task library answers one worker and grants one part, and the host's multi-processing
// control is off. All: the library's own worker count (the machine's threads), no cap, control on.
void SetThreads(Threads mode);
// The number of threads that the mode lets the work use.
std::int64_t ThreadCount(Threads mode);
const char* ThreadsName(Threads mode);  // "1 thread", "all threads"

// ---- What ran ------------------------------------------------------------------------------------

// Observed while an operation ran: whether it went through the task library (the vector band
// drivers ask it for workers; the scalar paths never do), whether it submitted tasks, and which
// vector code the processor's program counter was found in (sampled every millisecond of CPU
// time, resolved to the nearest exported symbol; the programs export theirs). In an optimised
// build the vector kernels are whole exported functions named for their instruction set; in a
// debug build out-of-line helpers can hide AVX2 code, which then reads as SSE2.
struct PathObservation {
  bool askedTaskLibrary = false;
  bool submittedTasks = false;
  std::int64_t samples = 0;
  std::int64_t avx2Samples = 0;  // in symbols whose name says AVX2
  std::int64_t sse2Samples = 0;  // in symbols whose name says SSE2
  // Name of the path the observation shows: "AVX2" when AVX2 code was sampled, "SSE2" when the
  // band drivers ran (or SSE2 code was sampled) without AVX2 code, "scalar" otherwise.
  std::string PathTaken() const;
};

// Runs the operation repeatedly on the calling thread for about `seconds` of CPU time (at least
// once) while sampling, and answers what ran. Call it in the one-thread mode: the sampler follows
// the process's CPU time, which is then the calling thread's.
PathObservation ObservePath(const std::function<void()>& operation, double seconds = 0.12);

// Name of the processor (from /proc/cpuinfo) and the number of threads the machine runs.
std::string ProcessorName();
std::int64_t MachineThreads();

}  // namespace bench
