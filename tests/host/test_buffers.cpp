// Image buffers of the host stand-in: allocation, children, inquiries, the descriptor, copies
// with conversion, fills, controls and the modification stamp.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_fixture.h"
#include "zor/buffers.h"
#include "zor/objects.h"
#include "zor/testing.h"

namespace {

using zkeltest::BufferTest;
using zor::ZorId;
using zor::ZorInt64;

// The facts of a plain top-level buffer, and the start values that the later tests build on:
// zeroed samples, its own id as parent and memory owner, and rows padded to 64 bytes.
TEST_F(BufferTest, SignedSixteenBitBufferAnswersItsFacts) {
  ZorId out = 0;
  const ZorId id = Own(zor::AllocateBuffer(zor::kDefaultSystem, 100, 50, zor::kTypeSigned16, 20, &out));
  ASSERT_NE(id, 0);
  EXPECT_EQ(out, id);
  EXPECT_EQ(zor::InquireObjectType(id), zor::kTypeImageBuffer);
  EXPECT_EQ(zor::InquireBuffer(id, zor::kBufferSizeX), 100);
  EXPECT_EQ(zor::InquireBuffer(id, zor::kBufferSizeY), 50);
  // The type code carries the bit depth in its low bits, here 0x10 for 16, and the flag 0x8000000
  // marks the signed integer types.
  EXPECT_EQ(zor::InquireBuffer(id, zor::kBufferType), 0x8000010);
  EXPECT_EQ(zor::InquireBuffer(id, zor::kBufferBitDepth), 16);
  EXPECT_EQ(zor::InquireBuffer(id, zor::kBufferBands), 1);
  EXPECT_EQ(zor::InquireBuffer(id, zor::kBufferAttribute), 20);
  EXPECT_EQ(zor::InquireBuffer(id, zor::kBufferSystem), zor::kDefaultSystem);
  EXPECT_NE(zor::InquireBuffer(id, zor::kBufferHostAddress), 0);
  // The pitch counts samples and may exceed the width because of the row padding. 100 samples of 2
  // bytes take 200 bytes, rounded up to 256, which is a pitch of 128.
  EXPECT_GE(zor::InquireBuffer(id, zor::kBufferPitch), 100);
  EXPECT_EQ(zor::InquireBuffer(id, zor::kBufferPitchBytes), 2 * zor::InquireBuffer(id, zor::kBufferPitch));
  EXPECT_EQ(zor::InquireBuffer(id, zor::kBufferParent), id);       // a top-level buffer is its own parent
  EXPECT_EQ(zor::InquireBuffer(id, zor::kBufferMemoryOwner), id);  // and holds its samples
  const ZorInt64 word = zor::InquireBuffer(id, zor::kBufferAttributeWord);
  EXPECT_NE(word & zor::kAttributeWordPlanar, 0);
  EXPECT_EQ(word & 0x4000, 0);
  // The answer also goes through the result address; new samples are 0.
  ZorInt64 answer = -1;
  EXPECT_EQ(zor::InquireBuffer(id, zor::kBufferSizeX, &answer), 100);
  EXPECT_EQ(answer, 100);
  EXPECT_EQ(At<std::int16_t>(id, 99, 49), 0);
  // Rows are 64-byte aligned.
  EXPECT_EQ(zor::InquireBuffer(id, zor::kBufferHostAddress) % 64, 0);
  EXPECT_EQ(zor::InquireBuffer(id, zor::kBufferPitchBytes) % 64, 0);
}

TEST_F(BufferTest, RegionChildSharesSamplesAndAnswersItsParent) {
  // Twelve columns wider than the child, so that a fill of the child that ran past its last column
  // would be seen in the parent.
  const ZorId parent = Make(112, 50, zor::kTypeSigned16);
  const ZorId child = Own(zor::AllocateRegionChild(parent, 0, 0, 100, 50));
  ASSERT_NE(child, 0);
  EXPECT_EQ(zor::InquireBuffer(child, zor::kBufferParent), parent);
  EXPECT_EQ(zor::InquireBuffer(child, zor::kBufferMemoryOwner), parent);
  EXPECT_EQ(zor::InquireBuffer(child, zor::kBufferSizeX), 100);
  // The rows of a child lie inside the rows of its parent, so stepping from row to row takes the
  // pitch of the parent and not the child's own width.
  EXPECT_EQ(zor::InquireBuffer(child, zor::kBufferPitch), zor::InquireBuffer(parent, zor::kBufferPitch));
  EXPECT_EQ(zor::InquireBuffer(child, zor::kBufferHostAddress), zor::InquireBuffer(parent, zor::kBufferHostAddress));
  ASSERT_TRUE(zor::FillBuffer(child, -7));
  EXPECT_EQ(At<std::int16_t>(parent, 99, 49), -7);
  EXPECT_EQ(At<std::int16_t>(parent, 100, 49), 0);  // beyond the child

  // A child at an offset starts at that pixel of the parent; a grandchild adds its offset.
  const ZorId inner = Own(zor::AllocateRegionChild(parent, 3, 2, 10, 5));
  ASSERT_NE(inner, 0);
  const ZorInt64 pitch = zor::InquireBuffer(parent, zor::kBufferPitch);
  // Row 2, column 3, at 2 bytes per sample: the address moves on by (2 * pitch + 3) * 2 bytes.
  EXPECT_EQ(zor::InquireBuffer(inner, zor::kBufferHostAddress),
            zor::InquireBuffer(parent, zor::kBufferHostAddress) + (2 * pitch + 3) * 2);
  const ZorId grandchild = Own(zor::AllocateRegionChild(inner, 1, 1, 2, 2));
  ASSERT_NE(grandchild, 0);
  // The parent is the buffer directly above, while the memory owner is the top-level buffer that
  // holds the samples, however deep the child.
  EXPECT_EQ(zor::InquireBuffer(grandchild, zor::kBufferParent), inner);
  EXPECT_EQ(zor::InquireBuffer(grandchild, zor::kBufferMemoryOwner), parent);
  const auto* d = reinterpret_cast<const zor::BufferDescriptor*>(zor::InquireBufferDescriptor(grandchild));
  ASSERT_NE(d, nullptr);
  // Offsets in the descriptor count from the top-level buffer: 3 + 1 columns and 2 + 1 rows, not
  // the (1, 1) given for the grandchild.
  EXPECT_EQ(d->offsetX, 4);
  EXPECT_EQ(d->offsetY, 3);
}

TEST_F(BufferTest, ChildrenOutsideTheirParentAreRefused) {
  const ZorId parent = Make(20, 10, zor::kTypeUnsigned8);
  struct Case {
    ZorInt64 x, y, w, h;
  };
  // The parent is 20 by 10. The third case ends at column 16 + 5 = 21 and the fourth at row 6 + 5
  // = 11, each one too far. The largest possible width checks that the bounds test also holds for
  // extreme values.
  for (const Case& c : {Case{-1, 0, 5, 5}, Case{0, -1, 5, 5}, Case{16, 0, 5, 5}, Case{0, 6, 5, 5}, Case{0, 0, 0, 5},
                        Case{0, 0, 5, 0}, Case{0, 0, std::numeric_limits<ZorInt64>::max(), 1}}) {
    // A value that no call writes, so the check below can tell an untouched output from one set to
    // 0.
    ZorId out = 123;
    EXPECT_EQ(zor::AllocateRegionChild(parent, c.x, c.y, c.w, c.h, &out), 0) << c.x << "," << c.y;
    EXPECT_EQ(out, 123);  // nothing written on a refusal
  }
  EXPECT_EQ(zor::AllocateRegionChild(parent + 1000, 0, 0, 1, 1), 0);
  // A run of 3 from column 18 would end at 21 in a row of 20. The run of 2 below ends exactly at
  // the edge and is accepted.
  EXPECT_EQ(zor::AllocateChild1d(parent, 18, 3), 0);
  const ZorId run = Own(zor::AllocateChild1d(parent, 18, 2));
  EXPECT_EQ(zor::InquireBuffer(run, zor::kBufferSizeY), 1);
}

TEST_F(BufferTest, PixelTypesAndRefusedAllocations) {
  struct Case {
    ZorInt64 type;
    ZorInt64 bits;
  };
  // The unsigned codes equal their bit depth, the signed ones add 0x8000000, and 0x48000020 is the
  // 32-bit float type.
  for (const Case& c : {Case{8, 8}, Case{0x8000008, 8}, Case{16, 16}, Case{0x8000010, 16}, Case{32, 32},
                        Case{0x8000020, 32}, Case{0x48000020, 32}}) {
    const ZorId id = Make(7, 3, c.type);
    EXPECT_EQ(zor::InquireBuffer(id, zor::kBufferType), c.type);
    EXPECT_EQ(zor::InquireBuffer(id, zor::kBufferBitDepth), c.bits);
  }
  EXPECT_EQ(zor::AllocateBuffer(zor::kDefaultSystem, 7, 3, 12, 20), 0);          // unknown type
  EXPECT_EQ(zor::AllocateBuffer(zor::kDefaultSystem, 0, 3, 8, 20), 0);           // no columns
  EXPECT_EQ(zor::AllocateBuffer(zor::kDefaultSystem, 7, -3, 8, 20), 0);          // negative rows
  EXPECT_EQ(zor::AllocateBuffer(0x7F000099, 7, 3, 8, 20), 0);                    // no such system
  EXPECT_EQ(zor::AllocateBandBuffer(zor::kDefaultSystem, 0, 7, 3, 8, 20), 0);    // no bands
  EXPECT_EQ(zor::AllocateBandBuffer(zor::kDefaultSystem, 33, 7, 3, 8, 20), 0);   // too many bands
  // 2^30 by 2^30 samples of 4 bytes are 2^62 bytes. That still fits a signed 64-bit size, so the
  // request is refused for its size and not for a number that has wrapped around.
  EXPECT_EQ(zor::AllocateBuffer(zor::kDefaultSystem, 1 << 30, 1 << 30, 32, 20), 0);  // beyond any memory
  const ZorId viaDefault = Own(zor::AllocateBuffer(zor::kDefault, 4, 4, 8, 20));     // kDefault: default system
  EXPECT_EQ(zor::InquireBuffer(viaDefault, zor::kBufferSystem), zor::kDefaultSystem);
  const ZorId line = Own(zor::AllocateBuffer1d(zor::kDefaultSystem, 9, 16, 20));
  EXPECT_EQ(zor::InquireBuffer(line, zor::kBufferSizeX), 9);
  EXPECT_EQ(zor::InquireBuffer(line, zor::kBufferSizeY), 1);
}

TEST_F(BufferTest, RefusalsOnDemandHitEveryAllocatingCall) {
  // Three bands, because the band calls below ask for band 1, once by index and once by the code
  // 16.
  const ZorId parent = Make(8, 8, zor::kTypeUnsigned8, 3);
  // 64 samples cover the single 8 by 8 buffer exactly, and also the two bands of 8 by 4, which
  // start 32 samples apart.
  std::uint16_t memory[64] = {};
  void* const bands[2] = {memory, memory + 32};
  // Each entry must succeed when nothing is refused, since the loop calls it a second time and
  // wants an id. A new allocating function belongs in this list.
  const std::vector<std::function<ZorId()>> calls = {
      [&] { return zor::AllocateBuffer1d(zor::kDefaultSystem, 4, 8, 20); },
      [&] { return zor::AllocateBuffer(zor::kDefaultSystem, 4, 4, 8, 20); },
      [&] { return zor::AllocateBandBuffer(zor::kDefaultSystem, 3, 4, 4, 8, 20); },
      [&] { return zor::AllocateChild1d(parent, 0, 4); },
      [&] { return zor::AllocateRegionChild(parent, 0, 0, 4, 4); },
      [&] { return zor::AllocateBandChild(parent, 1); },
      [&] { return zor::AllocateBufferLike(parent, zor::kDefault, zor::kDefault, zor::kDefault, zor::kDefault,
                                           zor::kDefault); },
      [&] { return zor::AllocateBandRegionChild(parent, 16, 0, 0, 4, 4); },
      [&] { return zor::CreateBufferOnMemory(zor::kDefaultSystem, 8, 8, 16, 20, 0x20010000, 8, memory); },
      [&] { return zor::CreateBandBufferOnMemory(zor::kDefaultSystem, 2, 8, 4, 16, 20, 0x20010000, 8, bands); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Arms a single refusal. The first call has to use it up and answer 0, and the same call
    // repeated must then work. This shows that the function takes part in the forced refusals.
    zor::testing::FailNextAllocation();
    EXPECT_EQ(calls[i](), 0) << "call " << i;
    const ZorId id = calls[i]();  // the refusal was used up
    EXPECT_NE(id, 0) << "call " << i;
    // Freed at once, as these ids are not handed to Own.
    zor::FreeBuffer(id);
  }
}

TEST_F(BufferTest, BandsAndBandChildrenInBothConventions) {
  const ZorId colour = Make(4, 2, zor::kTypeUnsigned8, 3);
  EXPECT_EQ(zor::InquireBuffer(colour, zor::kBufferBands), 3);
  // 4 * 2 * 3 = 24 samples in planar order: 0 to 7 are band 0, 8 to 15 band 1 and 16 to 23 band 2,
  // so a value tells which band it came from.
  std::vector<std::uint8_t> values(24);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>(i);
  Put(colour, values);
  const ZorId green = Own(zor::AllocateBandChild(colour, 1));
  ASSERT_NE(green, 0);
  EXPECT_EQ(zor::InquireBuffer(green, zor::kBufferBands), 1);
  EXPECT_EQ(Get<std::uint8_t>(green), (std::vector<std::uint8_t>{8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(zor::AllocateBandChild(colour, 3), 0);
  EXPECT_EQ(zor::AllocateBandChild(colour, 16), 0);  // the band codes are for the band region child

  // The band region child takes an index or a band code (8, 16, 32).
  const ZorId byIndex = Own(zor::AllocateBandRegionChild(colour, 2, 0, 0, 4, 2));
  const ZorId byCode = Own(zor::AllocateBandRegionChild(colour, 32, 0, 0, 4, 2));
  // Code 8 is band 0. Row 1 starts at value 4, so three samples from column 1 on are 5, 6 and 7.
  const ZorId first = Own(zor::AllocateBandRegionChild(colour, 8, 1, 1, 3, 1));
  ASSERT_NE(byIndex, 0);
  ASSERT_NE(byCode, 0);
  ASSERT_NE(first, 0);
  // Index 2 and code 32 name the same band, so both children start at the same address.
  EXPECT_EQ(zor::InquireBuffer(byIndex, zor::kBufferHostAddress), zor::InquireBuffer(byCode, zor::kBufferHostAddress));
  EXPECT_EQ(Get<std::uint8_t>(byCode)[0], 16);
  EXPECT_EQ(Get<std::uint8_t>(first), (std::vector<std::uint8_t>{5, 6, 7}));
  // 3 is past the last index and 4 is neither index nor code. 64 continues the row of codes but
  // names no band.
  for (ZorInt64 band : {3, 4, 64, -1}) EXPECT_EQ(zor::AllocateBandRegionChild(colour, band, 0, 0, 4, 2), 0) << band;
}

// The byte offsets are written out so that moving a field of the descriptor fails here. Code that
// reads the structure by offset depends on sizes at 32 and 40, the pitch at 64 and the host
// address at 232.
TEST_F(BufferTest, DescriptorHoldsTheGeometryAtItsFixedOffsets) {
  const ZorId id = Make(30, 20, zor::kTypeUnsigned16);
  const ZorInt64 address = zor::InquireBufferDescriptor(id);
  ASSERT_NE(address, 0);
  const auto* raw = reinterpret_cast<const unsigned char*>(address);
  auto field = [&](std::size_t offset) {
    ZorInt64 v = 0;
    // Copied out with memcpy, which reads a value from raw bytes without relying on alignment or
    // on the type of the object behind them.
    std::memcpy(&v, raw + offset, sizeof v);
    return v;
  };
  EXPECT_EQ(field(32), 30);
  EXPECT_EQ(field(40), 20);
  EXPECT_EQ(field(64), zor::InquireBuffer(id, zor::kBufferPitch));
  EXPECT_EQ(field(232), zor::InquireBuffer(id, zor::kBufferHostAddress));
  EXPECT_EQ(zor::InquireBufferDescriptor(id), address);  // the same descriptor every time
  // The default system is a valid object but not a buffer, and it gets the same 0 as no object.
  EXPECT_EQ(zor::InquireBufferDescriptor(zor::kDefaultSystem), 0);
  EXPECT_EQ(zor::InquireBufferDescriptor(0), 0);
}

TEST_F(BufferTest, FreeingAParentFreesItsChildren) {
  // Taken before the allocations, so the count must return to this value after each of the two
  // ways of freeing. The ids are kept raw because the test frees them itself and checks the
  // answers.
  const long objects = zor::LiveObjectCount();
  const ZorId parent = zor::AllocateBuffer(zor::kDefaultSystem, 16, 16, 8, 20);
  const ZorId child = zor::AllocateRegionChild(parent, 0, 0, 8, 8);
  const ZorId grandchild = zor::AllocateRegionChild(child, 1, 1, 2, 2);
  ASSERT_NE(grandchild, 0);
  // Child first, then parent: the careful order.
  const ZorId other = zor::AllocateRegionChild(parent, 8, 8, 8, 8);
  EXPECT_TRUE(zor::FreeBuffer(other));
  EXPECT_FALSE(zor::FreeBuffer(other));
  // An inquiry on a freed id answers 0 and does not fail in another way, so 0 for a size also
  // means that there is no such buffer.
  EXPECT_EQ(zor::InquireBuffer(other, zor::kBufferSizeX), 0);
  // The parent first: its children go with it.
  EXPECT_TRUE(zor::FreeBuffer(parent));
  // The children went with the parent, so freeing them afterwards is refused. Code that frees the
  // parent first must treat its child ids as gone.
  EXPECT_FALSE(zor::FreeBuffer(child));
  EXPECT_FALSE(zor::FreeBuffer(grandchild));
  EXPECT_EQ(zor::InquireObjectType(grandchild), 0);
  EXPECT_EQ(zor::LiveObjectCount(), objects);
  // The host's generic release of an object frees a buffer and its children too.
  const ZorId again = zor::AllocateBuffer(zor::kDefaultSystem, 16, 16, 8, 20);
  const ZorId againChild = zor::AllocateBandChild(again, 0);
  ASSERT_NE(againChild, 0);
  EXPECT_TRUE(zor::ReleaseHostObject(again));
  EXPECT_EQ(zor::InquireObjectType(againChild), 0);
  EXPECT_EQ(zor::LiveObjectCount(), objects);
  // FreeBuffer takes buffers and refuses the system object.
  EXPECT_FALSE(zor::FreeBuffer(zor::kDefaultSystem));
}

// Copy 116 converts by rounding halves away from zero and saturating to the destination.
TEST_F(BufferTest, CopyConvertsWithRoundingAndSaturation) {
  struct Case {
    ZorInt64 sourceType;
    double in;
    ZorInt64 destinationType;
    double out;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Columns are source type, value, destination type and expected value. 2.5 becomes 3 and -2.5
  // becomes -3, both away from zero, while 2.4999 becomes 2. Values out of range stop at the
  // limit, as 300 does at 255 and -70000 at -32768, and a NaN becomes 0.
  const Case cases[] = {
      {8, 255, 0x8000008, 127},          {0x8000010, -5, 8, 0},
      {0x8000010, 300, 8, 255},          {0x48000020, 2.5, 0x8000010, 3},
      {0x48000020, -2.5, 0x8000010, -3}, {0x48000020, 2.4999, 16, 2},
      {0x48000020, nan, 32, 0},          {0x48000020, 1e12, 0x8000020, 2147483647},
      {8, 200, 0x48000020, 200},         {0x8000020, -70000, 0x8000010, -32768},
      {32, 4294967295.0, 16, 65535},     {0x8000008, -128, 0x8000020, -128},
      {0x8000020, 2147483647, 32, 2147483647},
  };
  for (const Case& c : cases) {
    const ZorId s = Make(3, 2, c.sourceType);
    const ZorId d = Make(3, 2, c.destinationType);
    // The fill converts the value to the source type first, so each input has to be one that its
    // source type can carry to the copy.
    ASSERT_TRUE(zor::FillBuffer(s, c.in));
    ASSERT_TRUE(zor::CopyBuffer(s, d));
    const ZorId probe = Make(3, 2, 0x48000020);  // read back as float (exact for these values)
    ASSERT_TRUE(zor::CopyBuffer(d, probe));
    // The expected value passes through float as well. 2147483647 has no float of its own and
    // becomes 2147483648 on both sides, so the comparison still holds. Pixel (2, 1) is the last
    // one, which also shows that the copy reached the end.
    EXPECT_EQ(static_cast<double>(At<float>(probe, 2, 1)), static_cast<double>(static_cast<float>(c.out)))
        << std::hex << c.sourceType << " -> " << c.destinationType << std::dec << " of " << c.in;
  }
}

TEST_F(BufferTest, CopyClipsBroadcastsAndHandlesOverlap) {
  // Clipped to the smaller size: the rest of a larger destination stays.
  const ZorId small = Make(2, 3, 8);
  const ZorId large = Make(4, 4, 8);
  ASSERT_TRUE(zor::FillBuffer(small, 9));
  ASSERT_TRUE(zor::FillBuffer(large, 1));
  ASSERT_TRUE(zor::CopyBuffer(small, large));
  // The 2 by 3 source covers two columns and three rows. The two right columns and the last row
  // keep their 1.
  EXPECT_EQ(Get<std::uint8_t>(large), (std::vector<std::uint8_t>{9, 9, 1, 1, 9, 9, 1, 1, 9, 9, 1, 1, 1, 1, 1, 1}));
  // One band into three: the band goes to every band.
  const ZorId colour = Make(2, 3, 8, 3);
  ASSERT_TRUE(zor::CopyBuffer(small, colour));
  EXPECT_EQ(Get<std::uint8_t>(colour), std::vector<std::uint8_t>(18, 9));

  // Copy at an offset, also negative, clipped to the destination.
  std::vector<std::uint8_t> ramp(16);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i + 1);
  const ZorId source = Make(4, 4, 8);
  Put(source, ramp);
  const ZorId target = Make(4, 4, 8);
  // Source pixel (x, y) goes to (x + 2, y - 1). Source row 0 falls off the top, row 1 lands in row
  // 0 with its first two values 5 and 6, and the last target row receives nothing.
  ASSERT_TRUE(zor::CopyBufferAt(source, target, 2, -1));
  EXPECT_EQ(Get<std::uint8_t>(target),
            (std::vector<std::uint8_t>{0, 0, 5, 6, 0, 0, 9, 10, 0, 0, 13, 14, 0, 0, 0, 0}));
  // A buffer copied into itself at an offset reads the samples from before the copy.
  ASSERT_TRUE(zor::CopyBufferAt(source, source, 1, 0));
  EXPECT_EQ(Get<std::uint8_t>(source),
            (std::vector<std::uint8_t>{1, 1, 2, 3, 5, 5, 6, 7, 9, 9, 10, 11, 13, 13, 14, 15}));
  // Overlapping children of one parent likewise.
  Put(source, ramp);
  const ZorId left = Own(zor::AllocateRegionChild(source, 0, 0, 3, 4));
  const ZorId right = Own(zor::AllocateRegionChild(source, 1, 0, 3, 4));
  // The children cover columns 0 to 2 and 1 to 3 of the same rows. They are different ids over
  // shared samples, so overlap has to be found from the memory and not from equal ids. The result
  // equals that of the self copy.
  ASSERT_TRUE(zor::CopyBuffer(left, right));
  EXPECT_EQ(Get<std::uint8_t>(source),
            (std::vector<std::uint8_t>{1, 1, 2, 3, 5, 5, 6, 7, 9, 9, 10, 11, 13, 13, 14, 15}));
  const std::vector<std::uint8_t> before = Get<std::uint8_t>(target);
  // With offsets this far out nothing overlaps. That counts as a success that writes nothing, and
  // the clipping must not overflow when it adds the size to the offset.
  EXPECT_TRUE(zor::CopyBufferAt(source, target, std::numeric_limits<ZorInt64>::min(), 0));
  EXPECT_TRUE(zor::CopyBufferAt(source, target, 0, std::numeric_limits<ZorInt64>::max()));
  EXPECT_EQ(Get<std::uint8_t>(target), before);
  EXPECT_FALSE(zor::CopyBuffer(source, zor::kDefaultSystem));
  EXPECT_FALSE(zor::CopyBufferAt(0, source, 0, 0));
}

TEST_F(BufferTest, FillConvertsTheValueAndReachesEveryBand) {
  const ZorId id = Make(3, 2, 8, 3);
  // The value is converted as in a copy: 300 stops at 255 in 8 bits, and -1.5 rounds away from
  // zero to -2 below. 18 samples are 3 * 2 pixels in 3 bands.
  ASSERT_TRUE(zor::FillBuffer(id, 300.0));
  EXPECT_EQ(Get<std::uint8_t>(id), std::vector<std::uint8_t>(18, 255));
  const ZorId s16 = Make(3, 2, 0x8000010);
  ASSERT_TRUE(zor::FillBuffer(s16, -1.5));
  EXPECT_EQ(Get<std::int16_t>(s16), std::vector<std::int16_t>(6, -2));
  EXPECT_FALSE(zor::FillBuffer(0, 1.0));
}

// The stamp lets a reader notice that samples have changed. The steps form a chain, each compared
// with the stamp that the step before it left behind.
TEST_F(BufferTest, ModificationStampFollowsTheSamples) {
  const ZorId parent = Make(8, 8, 8);
  const ZorId child = Own(zor::AllocateRegionChild(parent, 2, 2, 2, 2));
  auto stamp = [](ZorId id) { return zor::InquireBuffer(id, zor::kBufferModificationStamp); };
  ZorInt64 last = stamp(parent);
  EXPECT_NE(last, 0);
  std::vector<std::uint8_t> pixels(64, 3);
  // Requires a stamp that differs from the last one and then remembers it. How far the stamp moves
  // is left open.
  auto moved = [&](const char* what) {
    const ZorInt64 now = stamp(parent);
    EXPECT_NE(now, last) << what;
    last = now;
  };
  zor::FillBuffer(parent, 1);
  moved("fill");
  // The write goes through the child, but the stamp is read from the parent that holds the
  // samples.
  zor::FillBuffer(child, 2);
  moved("fill of a child");
  Put(parent, pixels);
  moved("put");
  zor::CopyBuffer(child, parent);
  moved("copy into");
  // No sample is written here. The notice alone has to move the stamp, which serves code that
  // changes the samples directly through the host address.
  zor::ControlBuffer(parent, zor::kBufferChangeNotice, 4);
  moved("change notice");
  // Reading changes nothing.
  Get<std::uint8_t>(parent);
  // The parent is the source here, and a fresh buffer takes the write, so the stamp of the parent
  // must stay.
  zor::CopyBuffer(parent, Make(2, 2, 8));
  EXPECT_EQ(stamp(parent), last);
  EXPECT_EQ(stamp(child), last);  // the child shares the parent's samples
}

TEST_F(BufferTest, ControlsAreStoredAnsweredAndLogged) {
  const ZorId kernel = Own(zor::AllocateBuffer(zor::kDefaultSystem, 3, 3, 0x8000010, zor::kAttributeKernel));
  // An item that is known but not set answers kDefault, while an unknown item answers 0. A caller
  // can tell the two apart.
  EXPECT_EQ(zor::InquireBuffer(kernel, 52), zor::kDefault);  // not set yet
  EXPECT_EQ(zor::InquireBuffer(kernel, 4242), 0);           // not a known item
  EXPECT_TRUE(zor::ControlBuffer(kernel, 52, 64));
  EXPECT_TRUE(zor::ControlBuffer(kernel, 55, zor::kDefault));
  EXPECT_TRUE(zor::ControlBuffer(kernel, zor::kBufferChangeNotice, 4));
  EXPECT_FALSE(zor::ControlBuffer(0, 52, 1));
  EXPECT_EQ(zor::InquireBuffer(kernel, 52), 64);
  EXPECT_EQ(zor::InquireBuffer(kernel, 55), zor::kDefault);
  // Taking the log also empties it, as the last check shows. The control on buffer 0 was refused
  // and left no entry, so three remain in the order of the calls, with the change notice, item
  // 4096, at index 2.
  const std::vector<zor::BufferControl> log = zor::TakeBufferControlLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].buffer, kernel);
  EXPECT_EQ(log[2].item, 4096);
  EXPECT_EQ(log[2].value, 4);
  EXPECT_TRUE(zor::TakeBufferControlLog().empty());
}

// Without host access the address, the memory owner and the descriptor answer 0, yet put, get and
// copy still work because the host moves the samples itself. Code must therefore test the address
// before it uses it.
TEST_F(BufferTest, BufferWithoutHostAccessIsReachedOnlyByTheHost) {
  const ZorId hidden = Make(5, 4, 16, 1, 20 | zor::kAttributeNoHostAccess);
  EXPECT_EQ(zor::InquireBuffer(hidden, zor::kBufferHostAddress), 0);
  EXPECT_EQ(zor::InquireBuffer(hidden, zor::kBufferMemoryOwner), 0);
  EXPECT_EQ(zor::InquireBufferDescriptor(hidden), 0);
  EXPECT_GE(zor::InquireBuffer(hidden, zor::kBufferPitch), 5);
  // The child inherits the missing access, so going through a region is no way to an address.
  const ZorId child = Own(zor::AllocateRegionChild(hidden, 1, 1, 2, 2));
  EXPECT_EQ(zor::InquireBuffer(child, zor::kBufferHostAddress), 0);
  EXPECT_EQ(zor::InquireBuffer(child, zor::kBufferMemoryOwner), 0);
  std::vector<std::uint16_t> values(20);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint16_t>(1000 + i);
  Put(hidden, values);
  const ZorId visible = Make(5, 4, 16);
  ASSERT_TRUE(zor::CopyBuffer(hidden, visible));
  EXPECT_EQ(Get<std::uint16_t>(visible), values);
  // The values count up from 1000 in rows of 5, so pixel (1, 1) holds 1000 + 5 + 1 = 1006 and the
  // next row starts at 1011.
  EXPECT_EQ(Get<std::uint16_t>(child), (std::vector<std::uint16_t>{1006, 1007, 1011, 1012}));
}

TEST_F(BufferTest, BuffersOverCallerMemory) {
  // Six rows of 8 samples. The buffers are 5 wide, which leaves 3 samples at the end of a row that
  // no fill of theirs may touch.
  std::vector<std::uint16_t> memory(8 * 6, 0);
  // Pitch in samples (0x20010000) and in bytes (0x8010000).
  const ZorId bySamples =
      Own(zor::CreateBufferOnMemory(zor::kDefaultSystem, 5, 6, 16, 20, 0x20010000, 8, memory.data()));
  // A second buffer over the same block, starting one sample later and read as signed. Its pitch
  // of 16 bytes is the same 8 samples, which the inquiry below confirms.
  const ZorId byBytes = Own(zor::CreateBufferOnMemory(zor::kDefaultSystem, 5, 6, 0x8000010, 20, 0x8010000, 16,
                                                      memory.data() + 1));
  ASSERT_NE(bySamples, 0);
  ASSERT_NE(byBytes, 0);
  EXPECT_EQ(zor::InquireBuffer(bySamples, zor::kBufferHostAddress), reinterpret_cast<ZorInt64>(memory.data()));
  EXPECT_EQ(zor::InquireBuffer(byBytes, zor::kBufferPitch), 8);
  EXPECT_EQ(zor::InquireBuffer(byBytes, zor::kBufferMemoryOwner), byBytes);
  ASSERT_TRUE(zor::FillBuffer(bySamples, 7));
  // Row 5, column 4 is the last pixel of the buffer. The sample after it belongs to the row's
  // unused end.
  EXPECT_EQ(memory[8 * 5 + 4], 7);
  EXPECT_EQ(memory[8 * 5 + 5], 0);  // beyond the rows' size X
  // Pixel (0, 0) of this buffer is memory[1], which the fill through the other buffer has just
  // written.
  EXPECT_EQ(At<std::int16_t>(byBytes, 0, 0), 7);
  // Freeing the buffer releases the object and not the block, which must stay valid for as long as
  // buffers over it are in use.
  EXPECT_TRUE(zor::FreeBuffer(bySamples));  // the memory stays the caller's
  EXPECT_EQ(memory[0], 7);

  // Several bands over one block, one pitch.
  void* const bands[2] = {memory.data(), memory.data() + 24};
  const ZorId two = Own(zor::CreateBandBufferOnMemory(zor::kDefaultSystem, 2, 4, 3, 16, 20, 0x20010000, 8, bands));
  ASSERT_NE(two, 0);
  const ZorId second = Own(zor::AllocateBandChild(two, 1));
  EXPECT_EQ(zor::InquireBuffer(second, zor::kBufferHostAddress), reinterpret_cast<ZorInt64>(memory.data() + 24));

  // Refused: no host address flag, a pitch below the width, both pitch units, misalignment.
  EXPECT_EQ(zor::CreateBufferOnMemory(zor::kDefaultSystem, 5, 6, 16, 20, 0x20000000, 8, memory.data()), 0);
  EXPECT_EQ(zor::CreateBufferOnMemory(zor::kDefaultSystem, 5, 6, 16, 20, 0x20010000, 4, memory.data()), 0);
  EXPECT_EQ(zor::CreateBufferOnMemory(zor::kDefaultSystem, 5, 6, 16, 20, 0x28010000, 8, memory.data()), 0);
  // One byte past the start is not a valid address for 16-bit samples.
  EXPECT_EQ(zor::CreateBufferOnMemory(zor::kDefaultSystem, 5, 6, 16, 20, 0x20010000, 8,
                                      reinterpret_cast<unsigned char*>(memory.data()) + 1),
            0);
  EXPECT_EQ(zor::CreateBufferOnMemory(zor::kDefaultSystem, 5, 6, 16, 20, 0x20010000, 8, nullptr), 0);
}

TEST_F(BufferTest, BufferLikeAnotherTakesItsShape) {
  // Three bands and a signed type, so that a property which fell back to some fixed default would
  // show against the source.
  const ZorId source = Make(6, 4, 0x8000010, 3, 0x14);
  const ZorId same = Own(zor::AllocateBufferLike(source, zor::kDefault, zor::kDefault, zor::kDefault, zor::kDefault,
                                                 zor::kDefault));
  ASSERT_NE(same, 0);
  for (ZorInt64 item : {zor::kBufferBands, zor::kBufferSizeX, zor::kBufferSizeY, zor::kBufferType,
                        zor::kBufferAttribute, zor::kBufferSystem})
    EXPECT_EQ(zor::InquireBuffer(same, item), zor::InquireBuffer(source, item)) << item;
  // kDefault takes the value of the source and another number replaces it. Here the third argument
  // sets size X and the fifth the type, and the bands are still those of the source.
  const ZorId wider = Own(zor::AllocateBufferLike(source, zor::kDefault, 9, zor::kDefault, 8, zor::kDefault));
  EXPECT_EQ(zor::InquireBuffer(wider, zor::kBufferSizeX), 9);
  EXPECT_EQ(zor::InquireBuffer(wider, zor::kBufferType), 8);
  EXPECT_EQ(zor::InquireBuffer(wider, zor::kBufferBands), 3);
  EXPECT_EQ(zor::AllocateBufferLike(0, zor::kDefault, zor::kDefault, zor::kDefault, zor::kDefault, zor::kDefault), 0);
}

TEST_F(BufferTest, PutAndGetCheckTheSize) {
  const ZorId id = Make(3, 2, 16, 2);
  // 3 * 2 pixels in 2 bands of 2 bytes are 24 bytes, counted without the row padding.
  EXPECT_EQ(zor::BufferDataSize(id), 24u);
  std::vector<std::uint16_t> values(12, 5);
  // The size must match exactly. 22 bytes are too few for the buffer, and 26 are more than the
  // vector holds, so an accepted call would run past its end.
  EXPECT_FALSE(zor::PutBuffer(id, values.data(), 22));
  EXPECT_FALSE(zor::GetBuffer(id, values.data(), 26));
  EXPECT_FALSE(zor::PutBuffer(id, nullptr, 24));
  EXPECT_FALSE(zor::PutBuffer(0, values.data(), 24));
  EXPECT_EQ(zor::BufferDataSize(0), 0u);
}

// Buffers are made, used and freed from several threads at once.
class ThreadBufferTest : public BufferTest {};

TEST_F(ThreadBufferTest, ThreadsAllocateUseAndFreeBuffersAtOnce) {
  // One parent for all threads, so creating and freeing children touches the same object from
  // several sides at once.
  const ZorId shared = Make(64, 64, 8);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // t is captured by value because the loop changes it while threads run. The rest is captured
    // by reference, which holds because the threads are joined before the function ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        const ZorId own = zor::AllocateBuffer(zor::kDefaultSystem, 16, 16, 16, 20);
        // Each thread has its own strip of 8 columns, so fills from different threads do not write
        // the same samples. The last strip ends at column 48 and the lowest region at row 31 + 8 =
        // 39, both inside the 64 by 64 parent.
        const ZorId child = zor::AllocateRegionChild(shared, t * 8, i % 32, 8, 8);
        // The conditions run from left to right and stop at the first failure, so the buffers are
        // used before they are freed. The copy also converts from 8 to 16 bits and is clipped to
        // the 8 by 8 child.
        if (own == 0 || child == 0 || !zor::FillBuffer(child, t) || !zor::CopyBuffer(child, own) ||
            zor::InquireBuffer(child, zor::kBufferParent) != shared || !zor::FreeBuffer(child) ||
            !zor::FreeBuffer(own))
          ++failures;
      }
    });
  }
  // Joining comes before the counter is read, so that it includes the work of each thread.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace

namespace {

TEST_F(BufferTest, LayoutSetsPitchBorderAndBlockAlignment) {
  // The start layout: 64-byte rows, no border, answered by the system inquiry.
  EXPECT_EQ(zor::InquireSystem(zor::kDefaultSystem, zor::kSystemRowAlignment), 64);
  EXPECT_EQ(zor::InquireSystem(zor::kDefaultSystem, zor::kSystemRowBorder), 0);
  const zor::ZorId before = Make(100, 2, zor::kTypeUnsigned8);
  // 100 bytes round up to the next multiple of 64, which is 128.
  EXPECT_EQ(zor::InquireBuffer(before, zor::kBufferPitch), 128);

  // The arguments are the row alignment in bytes, the border in pixels on each side of a row, and
  // the alignment of the block in bytes. The two inquiries below answer the first two.
  ASSERT_TRUE(zor::testing::SetBufferLayout(16, 8, 65536));
  EXPECT_EQ(zor::InquireSystem(zor::kDefaultSystem, zor::kSystemRowAlignment), 16);
  EXPECT_EQ(zor::InquireSystem(zor::kDefaultSystem, zor::kSystemRowBorder), 8);
  // Adding kDefault to the item does not change the answer.
  EXPECT_EQ(zor::InquireSystem(zor::kDefaultSystem, zor::kSystemRowAlignment | zor::kDefault), 16);
  EXPECT_EQ(zor::InquireSystem(zor::kDefaultSystem, zor::kSystemRowBorder | zor::kDefault), 8);
  struct Case {
    zor::ZorInt64 width;
    zor::ZorInt64 type;
    zor::ZorInt64 pitchBytes;
  };
  // ceil((2 x 8 + w) b / 16) x 16 bytes.
  for (const Case c : {Case{496, zor::kTypeUnsigned8, 512}, Case{500, zor::kTypeUnsigned8, 528},
                       Case{100, zor::kTypeUnsigned16, 240}, Case{7, zor::kTypeFloat32, 96}}) {
    SCOPED_TRACE(c.width);
    const zor::ZorId id = Make(c.width, 3, c.type);
    EXPECT_EQ(zor::InquireBuffer(id, zor::kBufferPitchBytes), c.pitchBytes);
    const auto address = static_cast<std::uint64_t>(zor::InquireBuffer(id, zor::kBufferHostAddress));
    // The border is counted in pixels but the address in bytes, so the expected offset scales with
    // the sample size: 8 bytes for 8-bit samples, 32 for floats.
    const std::uint64_t sampleBytes = static_cast<std::uint64_t>(zor::InquireBuffer(id, zor::kBufferBitDepth)) / 8;
    EXPECT_EQ(address % 65536, 8 * sampleBytes);  // pixel (0, 0) is 8 pixels into the block's first row
    // Every pixel is reachable and starts at 0.
    EXPECT_TRUE(zor::FillBuffer(id, 3.0));
  }
  // Refused layouts change nothing.
  EXPECT_FALSE(zor::testing::SetBufferLayout(6, 0, 64));
  EXPECT_FALSE(zor::testing::SetBufferLayout(16, -1, 64));
  EXPECT_FALSE(zor::testing::SetBufferLayout(16, 0, 96));
  EXPECT_EQ(zor::InquireSystem(zor::kDefaultSystem, zor::kSystemRowAlignment), 16);
  // The host's start state has the start layout.
  zor::testing::ResetHostState();
  EXPECT_EQ(zor::InquireSystem(zor::kDefaultSystem, zor::kSystemRowAlignment), 64);
  EXPECT_EQ(zor::InquireBuffer(Make(100, 2, zor::kTypeUnsigned8), zor::kBufferPitch), 128);
}

TEST_F(BufferTest, AllocationFailureAfterACountOfSuccesses) {
  // Lets two allocations through and refuses the third. The count covers allocations from here on,
  // so an extra one between these lines would shift the failure.
  zor::testing::FailAllocationAfter(2);
  const zor::ZorId first = Make(4, 4, zor::kTypeUnsigned8);
  const zor::ZorId second = Make(4, 4, zor::kTypeUnsigned8);
  EXPECT_NE(first, 0);
  EXPECT_NE(second, 0);
  // Allocated directly and not through Make, because 0 is the wanted answer here.
  EXPECT_EQ(zor::AllocateBuffer(zor::kDefaultSystem, 4, 4, zor::kTypeUnsigned8, zor::kAttributeImage), 0);
  EXPECT_NE(Make(4, 4, zor::kTypeUnsigned8), 0);  // one failure only
  // A count of 0 would refuse the very next allocation. The -1 takes that back before anything is
  // allocated, so the last Make has to succeed.
  zor::testing::FailAllocationAfter(0);
  zor::testing::FailAllocationAfter(-1);  // cancelled
  EXPECT_NE(Make(4, 4, zor::kTypeUnsigned8), 0);
}

}  // namespace
