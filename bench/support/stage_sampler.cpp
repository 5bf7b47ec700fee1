#include "support/stage_sampler.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bench {
namespace {

constexpr int kFrames = 64;
constexpr std::size_t kMaxSamples = 32768;
constexpr std::size_t kDenseSamples = 4096;
constexpr int kDenseMicros = 100;
constexpr int kSparseMicros = 1000;

struct CSample {
  int depth = 0;
  int weight = 0;  // microseconds
  void* frames[kFrames];
};

std::vector<CSample> g_samples(kMaxSamples);
std::atomic<std::size_t> g_sampleCount{0};
std::atomic<int> g_pendingWeight{0};

void OnSample(int) {
  const int saved = errno;
  const std::size_t i = g_sampleCount.load(std::memory_order_relaxed);
  if (i < kMaxSamples) {
    CSample& s = g_samples[i];
    s.depth = backtrace(s.frames, kFrames);
    s.weight = g_pendingWeight.load(std::memory_order_relaxed);
    g_sampleCount.store(i + 1, std::memory_order_release);
  }
  errno = saved;
}

}  // namespace

CStageSampler::CStageSampler(const CStagePattern* patterns, std::size_t count, int other)
    : m_patterns(patterns), m_count(count), m_other(other) {
  void* warm[4];
  backtrace(warm, 4);  // loads the unwinder before any signal needs it
  struct sigaction action {};
  action.sa_handler = OnSample;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGURG, &action, nullptr);
  m_caller = static_cast<pid_t>(syscall(SYS_gettid));
}

CStageSampler::~CStageSampler() {
  if (m_thread.joinable()) {
    m_running.store(false);
    m_thread.join();
  }
}

void CStageSampler::Start() {
  g_sampleCount.store(0);
  m_running.store(true);
  m_thread = std::thread([this] {
    while (m_running.load()) {
      const bool dense = g_sampleCount.load(std::memory_order_acquire) < kDenseSamples;
      const int micros = dense ? kDenseMicros : kSparseMicros;
      std::this_thread::sleep_for(std::chrono::microseconds(micros));
      if (!m_running.load() || g_sampleCount.load(std::memory_order_acquire) >= kMaxSamples) continue;
      g_pendingWeight.store(micros, std::memory_order_relaxed);
      syscall(SYS_tgkill, getpid(), m_caller, SIGURG);
    }
  });
}

void CStageSampler::Stop(double* stages) {
  m_running.store(false);
  m_thread.join();
  const std::size_t n = std::min(g_sampleCount.load(std::memory_order_acquire), kMaxSamples);
  for (std::size_t i = 0; i < n; ++i) {
    const CSample& s = g_samples[i];
    int stage = m_other;
    // Frames 0 and 1 are the handler and the signal trampoline.
    for (int f = 0; f < s.depth && stage == m_other; ++f) stage = StageOf(s.frames[f]);
    stages[stage] += s.weight;
  }
}

int CStageSampler::StageOf(void* address) {
  const auto known = m_cache.find(address);
  if (known != m_cache.end()) return known->second;
  int stage = m_other;
  Dl_info info{};
  if (dladdr(address, &info) != 0 && info.dli_sname != nullptr) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    const char* name = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
    for (std::size_t p = 0; p < m_count; ++p) {
      if (std::strstr(name, m_patterns[p].text) != nullptr) {
        stage = m_patterns[p].stage;
        break;
      }
    }
    std::free(demangled);
  }
  m_cache.emplace(address, stage);
  return stage;
}

}  // namespace bench
