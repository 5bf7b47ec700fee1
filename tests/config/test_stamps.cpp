/*
 * Checks the build configuration text, the 16-bit CRC, stamps kept in image pixels, and the
 * copying of data between host data objects. The stamp tests fill a host buffer with a fixed
 * pattern, write or read a stamp through the buffer id, and compare the pixels before and after.
 * The copy tests judge a copy by the destination's contents and by the log of host calls. Both
 * fixtures remember the ids they create and release them before the base fixture's teardown.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/host_object_copy.h"
#include "config/stamps.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/data_objects.h"
#include "zor/objects.h"

namespace {

using zkeltest::HostTest;

class StampTest : public HostTest {
 protected:
  zor::ZorId Image(zor::ZorInt64 sizeX, zor::ZorInt64 sizeY, zor::ZorInt64 type = zor::kTypeUnsigned8) {
    const zor::ZorId buffer = zor::AllocateBuffer(zor::kDefaultSystem, sizeX, sizeY, type, zor::kAttributeImage);
    std::vector<std::uint8_t> pixels(zor::BufferDataSize(buffer));
    // The bytes alternate between odd and even (11, 48, 85, 122, ...), so the low bits of a fresh
    // image already vary without forming a stamp.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
    zor::PutBuffer(buffer, pixels.data(), pixels.size());
    m_buffers.push_back(buffer);
    return buffer;
  }
  static std::vector<std::uint8_t> Pixels(zor::ZorId buffer) {
    std::vector<std::uint8_t> pixels(zor::BufferDataSize(buffer));
    zor::GetBuffer(buffer, pixels.data(), pixels.size());
    return pixels;
  }
  static std::string Read(zor::ZorId buffer, std::size_t capacity = 64) {
    // The buffer is one longer than the capacity passed on, and the extra '#' shows a write past
    // the end. The string ends at the first zero, so the reader has to terminate its text within
    // the capacity.
    std::vector<char> out(capacity + 1, '#');
    ReadImageStamp(buffer, out.data(), capacity);
    EXPECT_EQ(out[capacity], '#');  // nothing past the capacity
    return std::string(out.data());
  }
  void TearDown() override {
    for (zor::ZorId buffer : m_buffers) zor::FreeBuffer(buffer);
    HostTest::TearDown();
  }
  std::vector<zor::ZorId> m_buffers;
};

TEST_F(StampTest, BuildConfigurationText) {
  const std::u16string expected =
      u"COMPVER=1020 DEBUG=0 RELEASE=1 UNICODE_ZOR=1 UNICODE_API=1 WIN_CE=0 LINUX=0 WINDOWS=1 LINUX=0 64_BIT=1 "
      u"VLXDMA=0 MEM_MGR=1 EDITION=1 ZOR_DLL=0 ";
  EXPECT_EQ(GetBuildConfigWord(), 13951996u);
  std::vector<char16_t> out(expected.size() + 1, u'#');
  // The return value is the length needed with the terminator, whatever the capacity, so a call
  // with null and 0 serves as a size query.
  EXPECT_EQ(FormatBuildConfigStamp(13951996, nullptr, 0), expected.size() + 1);
  EXPECT_EQ(FormatBuildConfigStamp(13951996, out.data(), expected.size()), expected.size() + 1);
  EXPECT_EQ(out[0], u'#');  // one short: nothing copied
  EXPECT_EQ(FormatBuildConfigStamp(13951996, out.data(), out.size()), expected.size() + 1);
  EXPECT_EQ(std::u16string(out.data()), expected);
}

TEST_F(StampTest, Crc16) {
  const auto* abc = reinterpret_cast<const std::uint8_t*>("abc");
  EXPECT_EQ(ComputeCrc16(abc, 3, 1, 0), 0x58E9u);
  // 0x2189 is the well-known check value of CRC-16/KERMIT for these nine digits.
  EXPECT_EQ(ComputeCrc16(reinterpret_cast<const std::uint8_t*>("123456789"), 9, 1, 0), 0x2189u);
  EXPECT_EQ(ComputeCrc16(abc, 0, 1, 0x1234), 0x1234u);
  const auto* spread = reinterpret_cast<const std::uint8_t*>("aXbXc");
  // The length counts the bytes spanned, not the bytes used: 5 bytes at step 2 visit offsets 0, 2
  // and 4, which is abc again.
  EXPECT_EQ(ComputeCrc16(spread, 5, 2, 0), 0x58E9u);
  // 255 + 4294967295 needs 33 bits; a sum kept in 32 bits would come out as 0xFE.
  EXPECT_EQ(WidenUnsigned(std::uint8_t{0xFF}) + WidenUnsigned(std::uint32_t{0xFFFFFFFF}), 0x1000000FEull);
}

TEST_F(StampTest, StampsHideInTheLowBits) {
  const zor::ZorId image = Image(64, 64);
  const std::vector<std::uint8_t> before = Pixels(image);
  EXPECT_EQ(Read(image), "No stamp found");
  WriteImageStamp(image, "abc");
  const std::vector<std::uint8_t> after = Pixels(image);
  for (std::size_t i = 0; i < after.size(); ++i) {
    // The stamp of abc may change the lowest bit of the first 48 pixels and nothing else.
    if (i < 48) {
      EXPECT_EQ(after[i] & 0xFE, before[i] & 0xFE) << i;
    } else {
      ASSERT_EQ(after[i], before[i]) << i;
    }
  }
  EXPECT_EQ(Read(image), "abc");
  EXPECT_EQ(Read(image, 4), "abc");
  EXPECT_EQ(Read(image, 3), "No");  // the text does not fit, and the answer is cut to fit
  EXPECT_EQ(Read(Image(64, 64), 5), "No s");

  std::vector<std::uint8_t> changed = after;
  // Pixel 48 lies behind the stamped pixels and the flipped bit is not a low bit, yet the stamp is
  // no longer accepted: it is tied to the picture around it.
  changed[48] ^= 0x80;
  zor::PutBuffer(image, changed.data(), changed.size());
  EXPECT_EQ(Read(image), "No stamp found");
}

TEST_F(StampTest, ImagesThatCannotHoldAStamp) {
  // 4 x 4 gives only 16 pixels, too few for the stamp; the second image has room, but its pixels
  // are 16-bit.
  for (const auto& [sizeX, sizeY, type] : {std::tuple{4, 4, zor::kTypeUnsigned8}, std::tuple{64, 64, zor::kTypeUnsigned16}}) {
    const zor::ZorId image = Image(sizeX, sizeY, type);
    const std::vector<std::uint8_t> before = Pixels(image);
    WriteImageStamp(image, "abc");
    EXPECT_EQ(Pixels(image), before);
    EXPECT_EQ(Read(image), "No stamp found");
  }
  std::vector<std::uint8_t> inside(4);
  const zor::ZorId image = Image(8, 8);
  // 7 + 2 reaches 9 in an image of 8, so the rectangle is refused, while 6 + 2 ends exactly at the
  // edge.
  EXPECT_FALSE(zor::ReadBufferRect(image, 7, 7, 2, 2, inside.data()));
  EXPECT_FALSE(zor::WriteBufferRect(image, -1, 0, 2, 2, inside.data()));
  EXPECT_TRUE(zor::ReadBufferRect(image, 6, 6, 2, 2, inside.data()));
}

class HostObjectCopyTest : public HostTest {
 protected:
  void TearDown() override {
    for (zor::ZorId id : m_objects) zor::ReleaseHostObject(id);
    HostTest::TearDown();
  }
  zor::ZorId Make(const std::vector<std::uint8_t>& bytes, zor::ZorInt64 kind, zor::ZorInt64 capacity = -1,
                  bool addressable = true, bool grows = true) {
    const zor::ZorId id = zor::CreateDataObject(zor::kDefaultSystem, bytes.data(), static_cast<zor::ZorInt64>(bytes.size()),
                                                kind, capacity, addressable, grows);
    m_objects.push_back(id);
    return id;
  }
  static std::vector<std::uint8_t> Contents(zor::ZorId id) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(zor::InquireObject(id, zor::kDataItemSize)));
    zor::ReadObject(id, zor::kDataReadContents, -1, bytes.data());
    return bytes;
  }
  static int CountOn(const std::vector<zor::DataObjectCall>& calls, zor::ZorId object, zor::ZorInt64 item) {
    int count = 0;
    for (const auto& call : calls) count += call.object == object && call.item == item ? 1 : 0;
    return count;
  }
  std::vector<zor::ZorId> m_objects;
};

TEST_F(HostObjectCopyTest, AnEmptySourceTouchesNothing) {
  const zor::ZorId source = Make({}, 7);
  const zor::ZorId destination = Make({1, 2}, 7);
  // Drops the calls logged while the objects were made, so only those of the copy are examined.
  zor::TakeDataObjectCallLog();
  CopyHostObjectData(source, destination);
  for (const auto& call : zor::TakeDataObjectCallLog()) EXPECT_NE(call.object, destination);
  EXPECT_EQ(Contents(destination), (std::vector<std::uint8_t>{1, 2}));
}

TEST_F(HostObjectCopyTest, ResizesOnlyWhereNeeded) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6};
  struct Case {
    const char* name;
    zor::ZorInt64 kind;
    zor::ZorInt64 capacity;
    bool grows;
    int resizes;
  };
  // Six bytes are copied each time. Kind 1000 is resized when its capacity is below 6, even if it
  // is marked as growing; kind 5 is resized only when it cannot grow.
  for (const Case& c : {Case{"FixedKindWithRoom", 1000, 16, true, 0}, Case{"FixedKindTooSmall", 1000, 2, true, 1},
                        Case{"NotGrowingTooSmall", 5, 2, false, 1}, Case{"GrowingTooSmall", 5, 2, true, 0}}) {
    const zor::ZorId source = Make(bytes, 5);
    const zor::ZorId destination = Make({9}, c.kind, c.capacity, true, c.grows);
    zor::TakeDataObjectCallLog();
    CopyHostObjectData(source, destination);
    const auto calls = zor::TakeDataObjectCallLog();
    EXPECT_EQ(CountOn(calls, destination, zor::kDataControlResize), c.resizes) << c.name;
    EXPECT_EQ(CountOn(calls, destination, zor::kDataItemSize), 1) << c.name;
    EXPECT_EQ(CountOn(calls, destination, zor::kDataWriteContents), 1) << c.name;
    EXPECT_EQ(Contents(destination), bytes) << c.name;
  }
}

TEST_F(HostObjectCopyTest, ANonAddressableSourceIsReadFirst) {
  const std::vector<std::uint8_t> bytes = {7, 8, 9};
  const zor::ZorId source = Make(bytes, 5, -1, false);
  const zor::ZorId destination = Make({}, 5);
  // Without an address the copy has to fetch the bytes with a read call, which the log shows
  // exactly once.
  EXPECT_EQ(zor::InquireObject(source, zor::kDataItemAddress), 0);
  zor::TakeDataObjectCallLog();
  CopyHostObjectData(source, destination);
  const auto calls = zor::TakeDataObjectCallLog();
  EXPECT_EQ(CountOn(calls, source, zor::kDataReadContents), 1);
  EXPECT_EQ(Contents(destination), bytes);
}

}  // namespace
