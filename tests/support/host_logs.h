// What a test reads back from the host: a buffer's samples, and how often each identifier was freed.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "zor/buffers.h"
#include "zor/testing.h"

namespace zkeltest {

// The buffer's samples in the host's packed layout.
inline std::vector<std::uint8_t> BufferSamples(zor::ZorId id) {
  std::vector<std::uint8_t> samples(zor::BufferDataSize(id));
  EXPECT_TRUE(zor::GetBuffer(id, samples.data(), samples.size()));
  return samples;
}

// How often each identifier was freed since the free log started (the log is emptied).
inline std::map<zor::ZorId, int> FreeCounts() {
  std::map<zor::ZorId, int> counts;
  for (zor::ZorId id : zor::testing::TakeFreeLog()) ++counts[id];
  return counts;
}

}  // namespace zkeltest
