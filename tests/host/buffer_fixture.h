// Fixture and small helpers of the host stand-in's buffer, image-processing and task tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/tasks.h"
#include "zor/testing.h"

namespace zkeltest {

class BufferTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    zor::testing::ResetCallCounts();
    zor::testing::ResetTaskLibrary();
    zor::TakeBufferControlLog();
    buffersAtStart_ = zor::LiveBufferCount();
  }
  void TearDown() override {
    for (zor::ZorId id : owned_) zor::FreeBuffer(id);
    EXPECT_EQ(zor::LiveBufferCount(), buffersAtStart_) << "a test left buffers behind";
    zor::testing::ResetTaskLibrary();
    HostTest::TearDown();
  }

  // A buffer freed at the end of the test (freeing an already freed one does nothing).
  zor::ZorId Make(zor::ZorInt64 sizeX, zor::ZorInt64 sizeY, zor::ZorInt64 type, zor::ZorInt64 bands = 1,
                  zor::ZorInt64 attribute = zor::kAttributeImage | zor::kAttributeProcessing) {
    const zor::ZorId id = zor::AllocateBandBuffer(zor::kDefaultSystem, bands, sizeX, sizeY, type, attribute);
    EXPECT_NE(id, 0);
    owned_.push_back(id);
    return id;
  }
  zor::ZorId Own(zor::ZorId id) {
    owned_.push_back(id);
    return id;
  }

  template <typename T>
  static void Put(zor::ZorId id, const std::vector<T>& values) {
    ASSERT_TRUE(zor::PutBuffer(id, values.data(), values.size() * sizeof(T)));
  }
  template <typename T>
  static std::vector<T> Get(zor::ZorId id) {
    std::vector<T> values(zor::BufferDataSize(id) / sizeof(T));
    EXPECT_TRUE(zor::GetBuffer(id, values.data(), values.size() * sizeof(T)));
    return values;
  }
  // Sample (x, y) of band 0, through the host address and pitch.
  template <typename T>
  static T At(zor::ZorId id, zor::ZorInt64 x, zor::ZorInt64 y) {
    const auto base = zor::InquireBuffer(id, zor::kBufferHostAddress);
    const auto pitch = zor::InquireBuffer(id, zor::kBufferPitch);
    T value{};
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(base) + (y * pitch + x) * sizeof(T), sizeof(T));
    return value;
  }

 private:
  std::vector<zor::ZorId> owned_;
  long buffersAtStart_ = 0;
};

}  // namespace zkeltest
