// Samples the calling thread's stack at a fixed wall-clock rate while it works: a helper thread
// signals it, and the handler stores the stack's return addresses, the time and the weight (the
// interval the sample stands for). One sampler a program: the handler writes to one store.
#pragma once

#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace findbench {

inline constexpr int kStackFrames = 64;

struct CStackSample {
  int depth = 0;
  int weightMicros = 0;
  std::int64_t nanos = 0;  // CLOCK_MONOTONIC
  void* frames[kStackFrames];
};

inline std::int64_t MonotonicNanos() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

namespace sampler_detail {

inline std::vector<CStackSample> g_samples;
inline std::atomic<std::size_t> g_count{0};
inline std::atomic<int> g_pendingWeight{0};

inline void OnSample(int) {
  const int saved = errno;
  const std::size_t i = g_count.load(std::memory_order_relaxed);
  if (i < g_samples.size()) {
    CStackSample& s = g_samples[i];
    s.nanos = MonotonicNanos();
    s.depth = backtrace(s.frames, kStackFrames);
    s.weightMicros = g_pendingWeight.load(std::memory_order_relaxed);
    g_count.store(i + 1, std::memory_order_release);
  }
  errno = saved;
}

}  // namespace sampler_detail

// The first `denseSamples` samples of a run come every `denseMicros`, the rest every `sparseMicros`;
// a run keeps at most `maxSamples`. Frames 0 and 1 of a sample are the handler and the signal
// trampoline.
class CCallerStackSampler {
 public:
  CCallerStackSampler(std::size_t maxSamples, std::size_t denseSamples, int denseMicros, int sparseMicros)
      : dense_(denseSamples), denseMicros_(denseMicros), sparseMicros_(sparseMicros) {
    sampler_detail::g_samples.resize(maxSamples);
    void* warm[4];
    backtrace(warm, 4);  // loads the unwinder before any signal needs it
    struct sigaction action {};
    action.sa_handler = sampler_detail::OnSample;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGURG, &action, nullptr);
    caller_ = static_cast<pid_t>(syscall(SYS_gettid));
  }
  ~CCallerStackSampler() {
    if (thread_.joinable()) Stop();
  }
  CCallerStackSampler(const CCallerStackSampler&) = delete;
  CCallerStackSampler& operator=(const CCallerStackSampler&) = delete;

  void Start() {
    sampler_detail::g_count.store(0);
    running_.store(true);
    thread_ = std::thread([this] {
      const std::size_t limit = sampler_detail::g_samples.size();
      while (running_.load()) {
        const bool dense = sampler_detail::g_count.load(std::memory_order_acquire) < dense_;
        const int micros = dense ? denseMicros_ : sparseMicros_;
        std::this_thread::sleep_for(std::chrono::microseconds(micros));
        if (!running_.load() || sampler_detail::g_count.load(std::memory_order_acquire) >= limit) continue;
        sampler_detail::g_pendingWeight.store(micros, std::memory_order_relaxed);
        syscall(SYS_tgkill, getpid(), caller_, SIGURG);
      }
    });
  }

  // Stops; answers the samples taken.
  std::size_t Stop() {
    running_.store(false);
    thread_.join();
    return std::min(sampler_detail::g_count.load(std::memory_order_acquire), sampler_detail::g_samples.size());
  }

  const CStackSample& Sample(std::size_t i) const { return sampler_detail::g_samples[i]; }

 private:
  std::size_t dense_;
  int denseMicros_;
  int sparseMicros_;
  pid_t caller_ = 0;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace findbench
