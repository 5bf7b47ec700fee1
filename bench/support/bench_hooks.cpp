/*
 * Steers the code path and thread count of a measured operation, then finds out which path really
 * ran. Forcing goes through the host's answers, so it has to happen before an operator reads its
 * flags. Observation joins two sources: the change in the task library's call counters across the
 * run, and program-counter samples that a SIGPROF handler stores in a static array. Symbol lookup
 * waits until the timer is off. The array and its counter serve the whole process, so two
 * observations must not overlap.
 */
#include "support/bench_hooks.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/time.h>
#include <ucontext.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "zor/settings.h"
#include "zor/tasks.h"
#include "zor/testing.h"

namespace bench {

// ---- Code paths ----------------------------------------------------------------------------------

const char* PathName(Path path) {
  switch (path) {
    case Path::kScalar: return "scalar";
    case Path::kSse2: return "SSE2";
    case Path::kAvx2: return "AVX2";
  }
  return "?";
}

// Asks the CPU itself through compiler builtins, not the host, so a path forced earlier does not
// change the result.
bool ProcessorRuns(Path path) {
  __builtin_cpu_init();
  switch (path) {
    case Path::kScalar: return true;
    case Path::kSse2: return __builtin_cpu_supports("sse2");
    case Path::kAvx2: return __builtin_cpu_supports("sse2") && __builtin_cpu_supports("avx2");
  }
  return false;
}

// Sets both answers on each call, so nothing of an earlier choice remains: going from kAvx2 to
// kSse2 turns the AVX2 answer off again. The processor is not consulted here; ask ProcessorRuns
// first.
void ForcePath(Path path) {
  const bool sse2 = path != Path::kScalar;
  const bool avx2 = path == Path::kAvx2;
  zor::testing::ForceSystemAnswer(zor::kSystemHasSse2, sse2 ? zor::kEnable : zor::kDisable);
  zor::testing::ForceSystemAnswer(zor::kSystemHasAvx2, avx2 ? zor::kEnable : zor::kDisable);
}

void ClearForcedPath() { zor::testing::ClearForcedSystemAnswers(); }

Path BestPath() {
  if (ProcessorRuns(Path::kAvx2)) return Path::kAvx2;
  if (ProcessorRuns(Path::kSse2)) return Path::kSse2;
  return Path::kScalar;
}

// ---- Thread counts -------------------------------------------------------------------------------

void SetThreads(Threads mode) {
  if (mode == Threads::One) {
    zor::testing::SetWorkerCount(1);
    zor::testing::CapPartsGranted(1);
    zor::SetHostControl(zor::kControlMultiProcessing, zor::kDisable);  // host ordinal 1786
  } else {
    zor::testing::SetWorkerCount(0);
    zor::testing::CapPartsGranted(0);
    zor::SetHostControl(zor::kControlMultiProcessing, zor::kEnable);
  }
}

std::int64_t ThreadCount(Threads mode) {
  if (mode == Threads::One) return 1;
  // Removes a count of 1 left by SetThreads(Threads::One), which would otherwise shape the answer.
  // The old setting is not put back, so call SetThreads again before timing on one thread.
  zor::testing::SetWorkerCount(0);
  return zor::mp::WorkerCount();  // ZorMP ordinal 210
}

const char* ThreadsName(Threads mode) { return mode == Threads::One ? "1 thread" : "all threads"; }

// ---- What ran ------------------------------------------------------------------------------------

namespace {

constexpr std::size_t kMaxSamples = 1 << 16;
std::uintptr_t g_samples[kMaxSamples];
std::atomic<std::size_t> g_sampleCount{0};

void OnProfileTick(int, siginfo_t*, void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
  // Claiming the index atomically keeps the ticks of two threads out of the same slot. The counter
  // runs on past the array's end, so readers must clamp it.
  const std::size_t i = g_sampleCount.fetch_add(1, std::memory_order_relaxed);
  if (i < kMaxSamples) g_samples[i] = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
}

bool NameSays(const char* name, const char* a, const char* b) {
  return name != nullptr && (std::strstr(name, a) != nullptr || std::strstr(name, b) != nullptr);
}

}  // namespace

std::string PathObservation::PathTaken() const {
  // AVX2 comes first because its band drivers ask for workers too: askedTaskLibrary together with
  // one AVX2 sample must not read as SSE2.
  if (avx2Samples > 0) return "AVX2";
  if (askedTaskLibrary || sse2Samples > 0) return "SSE2";
  return "scalar";
}

PathObservation ObservePath(const std::function<void()>& operation, double seconds) {
  using zor::testing::CallCount;
  using zor::testing::Library;
  PathObservation observation;
  const std::uint64_t workersBefore = CallCount(Library::ZorMP, 210);
  const std::uint64_t submitsBefore = CallCount(Library::ZorMP, 223);

  struct sigaction action {};
  struct sigaction previous {};
  action.sa_sigaction = OnProfileTick;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPROF, &action, &previous);
  g_sampleCount.store(0);
  itimerval timer{};
  timer.it_interval.tv_usec = 1000;
  timer.it_value.tv_usec = 1000;
  setitimer(ITIMER_PROF, &timer, nullptr);

  const auto start = std::chrono::steady_clock::now();
  // The clock is read only between runs, so an operation of 0.5 s with a limit of 0.12 s runs
  // once, in full.
  do {
    operation();
  } while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds);

  itimerval off{};
  setitimer(ITIMER_PROF, &off, nullptr);
  // Ignoring the signal discards a tick still pending for some thread, so that neither the
  // handler nor the restored disposition (by default: end the process) sees one later.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPROF, &ignore, nullptr);
  sigaction(SIGPROF, &previous, nullptr);

  observation.askedTaskLibrary = CallCount(Library::ZorMP, 210) != workersBefore;
  observation.submittedTasks = CallCount(Library::ZorMP, 223) != submitsBefore;
  const std::size_t n = std::min(g_sampleCount.load(), kMaxSamples);
  observation.samples = static_cast<std::int64_t>(n);
  // Lookup happens here because dladdr is not async-signal-safe. An address in no loaded object is
  // skipped yet stays in samples, so the two vector counts can sum to less.
  for (std::size_t i = 0; i < n; ++i) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(g_samples[i]), &info) == 0) continue;
    if (NameSays(info.dli_sname, "Avx2", "avx2")) ++observation.avx2Samples;
    else if (NameSays(info.dli_sname, "Sse2", "sse2")) ++observation.sse2Samples;
  }
  return observation;
}

std::string ProcessorName() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::size_t begin = colon + 1;
        while (begin < line.size() && line[begin] == ' ') ++begin;
        return line.substr(begin);
      }
    }
  }
  return "unknown processor";
}

std::int64_t MachineThreads() {
  // The standard lets this return 0 when the count is not known.
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<std::int64_t>(n);
}

}  // namespace bench
