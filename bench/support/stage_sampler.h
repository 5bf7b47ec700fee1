// Where a program's calling thread spends its wall time: a helper thread signals the thread that
// made the sampler at a fixed wall-clock rate (every 0.1 ms for the first 4096 samples, then
// every 1 ms, at most 32768 samples between Start and Stop), and the signal handler records the
// stack. Stop gives each sample to the stage of the innermost frame whose demangled function
// name holds one of the patterns' texts (frames no pattern names give the `other` stage), and adds
// its weight in microseconds to that stage. While the caller waits for jobs, the wait is the
// stage's whose function submitted them. The program must export its symbols (ENABLE_EXPORTS)
// so that the frames have names. One sampler runs at a time in a process.
#pragma once

#include <cstddef>
#include <map>

#include "support/caller_stack_sampler.h"

namespace bench {

struct CStagePattern {
  const char* text;
  int stage;
};

class CStageSampler {
 public:
  CStageSampler(const CStagePattern* patterns, std::size_t count, int other);
  CStageSampler(const CStageSampler&) = delete;
  CStageSampler& operator=(const CStageSampler&) = delete;

  void Start();
  // Stops and adds the samples' weights (microseconds) to stages[stage].
  void Stop(double* stages);

 private:
  int StageOf(void* address);

  const CStagePattern* m_patterns;
  std::size_t m_count;
  int m_other;
  findbench::CCallerStackSampler m_sampler;
  std::map<void*, int> m_cache;
};

}  // namespace bench
