#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "api/module_object_holder.h"
#include "foundation/host_id_holder.h"
#include "foundation/obj_array.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/errors.h"
#include "zor/objects.h"
#include "zor/testing.h"

namespace {

using zor::testing::CallCount;
using zor::testing::Library;

int g_destroyed = 0;
void CountDestruction(void*) { ++g_destroyed; }

class HostIdHolderTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    zor::testing::ResetCallCounts();
    g_destroyed = 0;
  }
  static std::uint64_t NewObject() {
    return static_cast<std::uint64_t>(
        zor::RegisterObject(zor::kDefaultSystem, 0, zor::kTypeGraphicList, nullptr, &CountDestruction));
  }
  static std::uint64_t NewBuffer() {
    return static_cast<std::uint64_t>(zor::AllocateBuffer(zor::kDefaultSystem, 8, 4, zor::kTypeUnsigned8, 0));
  }
};

TEST_F(HostIdHolderTest, ResetFreesOnlyAReplacedOwnedIdentifier) {
  const std::uint64_t a = NewObject();
  const std::uint64_t b = NewObject();
  {
    CHostObjectHolder holder;
    EXPECT_EQ(holder.Reset(a, 0), 0u);
    EXPECT_EQ(holder.Reset(a, 0), a);  // the identifier it holds: nothing is freed
    EXPECT_EQ(CallCount(210), 0u);
    EXPECT_EQ(holder.Reset(b, 0), 1u);  // the release's answer
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(CallCount(210), 1u);
    EXPECT_EQ(holder.GetId(), b);
    EXPECT_TRUE(holder.IsOwned());
  }
  EXPECT_EQ(g_destroyed, 2);  // destruction frees the owned one
  EXPECT_EQ(CallCount(210), 2u);
}

TEST_F(HostIdHolderTest, BorrowedIdentifiersAreNeverFreed) {
  const std::uint64_t a = NewObject();
  {
    CHostObjectHolder holder;
    holder.Reset(a, 1);
    holder.Release();
    EXPECT_EQ(holder.GetId(), 0u);
    CHostObjectHolder borrowing(a, 1);
  }
  EXPECT_EQ(CallCount(210), 0u);
  EXPECT_EQ(zor::InquireObjectType(static_cast<zor::ZorId>(a)), zor::kTypeGraphicList);

  // A worker hands an owned identifier to its caller by resetting the flag first.
  {
    CHostObjectHolder holder;
    holder.Reset(a, 0);
    holder.Reset(a, 1);
  }
  EXPECT_EQ(CallCount(210), 0u);

  // An exception that leaves a scope frees what its holders own.
  try {
    CHostObjectHolder holder;
    holder.Reset(a, 0);
    throw std::runtime_error("leaving");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(g_destroyed, 1);
}

TEST_F(HostIdHolderTest, EachKindFreesThroughItsOwnReleaseCall) {
  {
    CHostBufferHolder buffer;
    buffer.Reset(NewBuffer(), 0);
    CCalibrationHolder calibration;
    calibration.Reset(static_cast<std::uint64_t>(zor::AllocateCalibration(zor::kDefaultSystem, {})), 0);
    ASSERT_NE(calibration.GetId(), 0u);
    EXPECT_EQ(zor::LiveBufferCount(), 1);
  }
  EXPECT_EQ(CallCount(123), 1u);
  EXPECT_EQ(CallCount(Library::Zorcal, 103), 1u);
  EXPECT_EQ(zor::LiveBufferCount(), 0);

  // The module's own objects go back through ZkelFree, which reports an identifier it does not
  // know; a borrowed one is never handed to it.
  zor::ClearLastError();
  {
    CModuleObjectHolder borrowed(0x123456, 1);
    CModuleObjectHolder owned;
    owned.Reset(0x123457, 0);
    EXPECT_EQ(zor::ErrorCount(), 0);
  }
  EXPECT_EQ(zor::ErrorCount(), 1);
}

TEST_F(HostIdHolderTest, BufferInfoHolderInquiresOnlyForABuffer) {
  const std::uint64_t buffer = NewBuffer();
  {
    CHostBufferInfoHolder holder;
    holder.Reset(0, 0);
    EXPECT_EQ(CallCount(1301), 0u);
    const std::uint64_t answer = holder.Reset(buffer, 0);
    EXPECT_EQ(CallCount(1301), 1u);
    EXPECT_NE(holder.GetInfo(), 0u);
    EXPECT_EQ(answer, holder.GetInfo());
    EXPECT_EQ(holder.GetInfo(), static_cast<std::uint64_t>(zor::InquireBufferDescriptor(static_cast<zor::ZorId>(buffer))));
  }
  EXPECT_EQ(CallCount(123), 1u);  // freed once, though two parts of the holder reset it
  EXPECT_EQ(zor::LiveBufferCount(), 0);

  const std::uint64_t other = NewBuffer();
  CHostBufferInfoHolder holder;
  holder.Reset(other, 0);
  holder.Release();
  EXPECT_EQ(holder.GetInfo(), 0u);
  EXPECT_EQ(CallCount(123), 2u);

  // A borrowed buffer dropped: no release, and no descriptor of it kept.
  const std::uint64_t borrowed = NewBuffer();
  holder.Reset(borrowed, 1);
  EXPECT_NE(holder.GetInfo(), 0u);
  holder.Reset(0, 0);
  EXPECT_EQ(holder.GetInfo(), 0u);
  EXPECT_EQ(CallCount(123), 2u);
  zor::FreeBuffer(static_cast<zor::ZorId>(borrowed));
}

TEST_F(HostIdHolderTest, HoldersInArraysAreFreedOnceEach) {
  {
    CObjArray<CCalibrationHolder> holders;
    holders.SetSize(2);
    holders[0].Reset(static_cast<std::uint64_t>(zor::AllocateCalibration(zor::kDefaultSystem, {})), 0);
    holders[1].Reset(static_cast<std::uint64_t>(zor::AllocateCalibration(zor::kDefaultSystem, {})), 0);
    holders.SetSize(5);  // the reallocation hands the identifiers over to the new elements
    EXPECT_EQ(CallCount(Library::Zorcal, 103), 0u);
    EXPECT_NE(holders[1].GetId(), 0u);

    CFixedObjArray<CHostBufferHolder> buffers(3);
    buffers[1].Reset(NewBuffer(), 0);
  }
  EXPECT_EQ(CallCount(Library::Zorcal, 103), 2u);
  EXPECT_EQ(CallCount(123), 1u);
  EXPECT_EQ(zor::LiveBufferCount(), 0);
}

}  // namespace
