/*
 * Turns raw stack samples into time per stage. Stop walks each sample's frames outwards from the
 * innermost, asks StageOf for each address and adds the sample's weight to the first stage found.
 * StageOf finds the function's name through dladdr, tries the patterns on it and keeps the answer
 * in m_cache, misses included, so an address is resolved once in the sampler's life.
 */
#include "support/stage_sampler.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace bench {
namespace {

constexpr std::size_t kMaxSamples = 32768;
constexpr std::size_t kDenseSamples = 4096;
constexpr int kDenseMicros = 100;
constexpr int kSparseMicros = 1000;

}  // namespace

CStageSampler::CStageSampler(const CStagePattern* patterns, std::size_t count, int other)
    : m_patterns(patterns),
      m_count(count),
      m_other(other),
      m_sampler(kMaxSamples, kDenseSamples, kDenseMicros, kSparseMicros) {}

void CStageSampler::Start() { m_sampler.Start(); }

// Adds to the array without clearing it, so the caller zeroes it first and gives it room for
// m_other and every pattern's stage.
void CStageSampler::Stop(double* stages) {
  const std::size_t n = m_sampler.Stop();
  for (std::size_t i = 0; i < n; ++i) {
    const findbench::CStackSample& s = m_sampler.Sample(i);
    // m_other also means "nothing found yet": a pattern whose stage equals m_other does not end
    // the walk.
    int stage = m_other;
    // Frames 0 and 1 are the handler and the signal trampoline.
    for (int f = 0; f < s.depth && stage == m_other; ++f) stage = StageOf(s.frames[f]);
    stages[stage] += s.weightMicros;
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
    // A C function's name does not demangle, so it is matched as the symbol table has it.
    const char* name = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
    // The first matching pattern wins, so a narrower text must stand before a wider one.
    for (std::size_t p = 0; p < m_count; ++p) {
      if (std::strstr(name, m_patterns[p].text) != nullptr) {
        stage = m_patterns[p].stage;
        break;
      }
    }
    // name may point into this buffer, so it is released only after the matching.
    std::free(demangled);
  }
  m_cache.emplace(address, stage);
  return stage;
}

}  // namespace bench
