// Images for the tests of the image operations: host buffers made, filled and read back.
#pragma once
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_fixture.h"
#include "zor/host.h"

namespace zkeltest {

// A buffer of the given type and size (zeroed by the host).
inline zor::ZorId MakeImage(zor::ZorInt64 type, zor::ZorInt64 width, zor::ZorInt64 height, zor::ZorInt64 bands = 1) {
  const zor::ZorId image =
      zor::AllocateBandBuffer(zor::kDefaultSystem, bands, width, height, type, zor::kAttributeImage);
  EXPECT_NE(image, 0);
  return image;
}

// Every sample of a buffer, band after band, row after row.
template <typename Sample>
std::vector<Sample> ReadSamples(zor::ZorId image) {
  std::vector<Sample> samples(zor::BufferDataSize(image) / sizeof(Sample));
  EXPECT_TRUE(zor::GetBuffer(image, samples.data(), samples.size() * sizeof(Sample)));
  return samples;
}

// An 8-bit image of pseudo-random samples, the same for the same seed.
inline zor::ZorId MakeNoise(zor::ZorInt64 width, zor::ZorInt64 height, zor::ZorInt64 bands = 1,
                            std::uint32_t seed = 1) {
  const zor::ZorId image = MakeImage(zor::kTypeUnsigned8, width, height, bands);
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(width * height * bands));
  for (std::uint8_t& s : samples) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<std::uint8_t>(seed >> 24);
  }
  EXPECT_TRUE(zor::PutBuffer(image, samples.data(), samples.size()));
  return image;
}

// A host that answers no processor feature, so that every operation takes its scalar path.
class ScalarHostTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    for (const zor::ZorInt64 item :
         {zor::kSystemHasSse3, zor::kSystemHasSse41, zor::kSystemHasSse2, zor::kSystemHasAvx2})
      zor::testing::ForceSystemAnswer(item, zor::kDisable);
  }
  void TearDown() override {
    zor::testing::ClearForcedSystemAnswers();
    HostTest::TearDown();
  }
};

}  // namespace zkeltest
