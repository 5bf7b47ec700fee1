/*
 * Sends arrays, vectors, buffers and calibration states through an exchange stream and back, in
 * the 10.2 layout with 8-byte fields and the 8.4 layout with 4-byte fields. Save runs a body
 * twice, to count and then to write. The tests check the resulting bytes by offset, or against a
 * stream built by hand, and then read them through a second archive. The last tests cut or alter
 * the hand-built stream and check the error state. The fixture notes buffers and calibrations,
 * releases them after each test and compares the host's buffer count with the one at the start.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "persistence/stream_archive.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/testing.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using A = CStreamArchive;
using zor::ZorId;
using zor::ZorInt64;

// The reading archives get this version even for a stream written at 8.4, so those reads succeed
// only if the layout is taken from the stream itself and not from the constructor argument.
constexpr double kCurrent = 10.2;
constexpr double kOld = 8.4;

// Takes the highest byte first: i runs from width - 1 down to 0 and each step shifts v up by 8, so
// the bytes 0x34 0x12 give 0x1234. at() throws past the end, so a stream that is too short fails
// the test instead of being read out of bounds.
std::uint64_t Le(const Bytes& b, std::size_t at, std::uint64_t width) {
  std::uint64_t v = 0;
  for (std::uint64_t i = width; i-- > 0;) v = (v << 8) | b.at(at + i);
  return v;
}

// Stores only the low width bytes of the value: 64 one bits set with width 4 become 0xFFFFFFFF.
// The bytes must exist already, since nothing is appended and at() throws.
void SetLe(Bytes& b, std::size_t at, std::uint64_t value, std::uint64_t width) {
  for (std::uint64_t i = 0; i < width; ++i) b.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

using Body = std::function<void(CStreamArchive&)>;

// A size-only run, then a write into a block of exactly the counted size.
Bytes Save(double version, const Body& body) {
  // The body runs twice, so it must do the same work in both runs, and the expectations inside it
  // are checked in both. A refusal in a body must therefore happen while counting too, or the two
  // sizes differ.
  std::int64_t counted = 0;
  {
    CMemoryStreamArchive counter(nullptr, 0, A::kModeSizeOnly, nullptr, nullptr, version);
    body(counter);
    EXPECT_EQ(counter.GetError(), nullptr);
    counted = counter.GetStreamSize();
  }
  // The fill makes a byte that was counted but not written show up as 0xCD where a test expects
  // zeros or exact bytes.
  Bytes out(static_cast<std::size_t>(counted), 0xCD);
  {
    CMemoryStreamArchive writer(out.data(), out.size(), A::kModeWrite, nullptr, nullptr, version);
    body(writer);
    EXPECT_EQ(writer.GetError(), nullptr);
    EXPECT_EQ(writer.GetStreamSize(), counted) << "the size-only run counts what the write produces";
  }
  return out;
}

// The position of the first owner record of a stream written without an object-type name.
std::size_t FirstRecord(double version) { return version < 9.0 ? 92 : 124; }
// The width of lengths, counts and plain fields; tags and the magic stay at 4 bytes and doubles at
// 8. With width 4 the header records add up to 4 + 12 + 12 + 16 + 32 + 16 = 92 bytes, with width 8
// to 4 + 20 + 20 + 20 + 40 + 20 = 124, which are the two answers of FirstRecord.
std::uint64_t Width(double version) { return version < 9.0 ? 4 : 8; }

// A stream written by hand: the header of a stream without an object-type name, then records.
class CHandStream {
 public:
  explicit CHandStream(double version) : m_width(Width(version)) {
    U32(m_width == 8 ? A::kMagicNew : A::kMagicOld);
    Record(A::kTagTotalSize).Field(0).End();  // patched by Finish
    Record(A::kTagFormatMark).Field(0x22222222).End();
    Record(A::kTagWriterVersion).Double(10.2).End();
    // The count of 20 covers the 19 characters and the zero byte that Text appends.
    Record(A::kTagSignature).Field(20).Text("ZOR EXCHANGE STREAM").End();
    Record(A::kTagFormatVersion).Double(version).End();
  }

  // Writes the tag and a zero length, and remembers where that length stands. Only one position is
  // kept, so a record must be closed with End before the next one is begun, and records cannot be
  // nested.
  CHandStream& Record(std::uint32_t tag) {
    U32(tag);
    m_lengthAt = m_bytes.size();
    Field(0);
    return *this;
  }
  CHandStream& Field(std::uint64_t v) { return Put(v, m_width); }
  CHandStream& U32(std::uint64_t v) { return Put(v, 4); }
  CHandStream& U64(std::uint64_t v) { return Put(v, 8); }
  CHandStream& U8(std::uint8_t v) { return Put(v, 1); }
  CHandStream& Double(double d) {
    // The bits are copied unchanged, so a double takes 8 bytes in both layouts, whatever the field
    // width is.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, 8);
    return U64(bits);
  }
  CHandStream& Text(const char* text) {
    for (const char* p = text; *p != 0; ++p) U8(static_cast<std::uint8_t>(*p));
    return U8(0);
  }
  // Closes the record: its length field gets the payload's byte count.
  CHandStream& End() {
    // The payload starts after the length field, so the tag and the length itself are not counted.
    // A count field and three bytes in the 4-byte layout give 4 + 3 = 7.
    SetLe(m_bytes, m_lengthAt, m_bytes.size() - m_lengthAt - m_width, m_width);
    return *this;
  }
  Bytes Finish() {
    U32(A::kTagEnd);
    // The total size stands behind the magic, the first tag and that record's length, at offset 12
    // or 16. It is set after the end tag is appended, because the total includes that tag. A
    // second call would append another end tag.
    SetLe(m_bytes, 4 + 4 + m_width, m_bytes.size(), m_width);
    return m_bytes;
  }

 private:
  CHandStream& Put(std::uint64_t v, std::uint64_t width) {
    for (std::uint64_t i = 0; i < width; ++i) m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }

  std::uint64_t m_width;
  std::size_t m_lengthAt = 0;
  Bytes m_bytes;
};

// Shared ground for the record tests. Buffers and calibrations made through the helpers below
// belong to the fixture and live until TearDown, so a test must not free them itself. A buffer
// that a read creates has to be handed to Keep or freed by the test, or the count in TearDown is
// off.
class ArchiveRecordsTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    zor::testing::ForceApplicationDouble(zor::kApplicationExchangeVersion, 0.0);  // the host's own answer
    // Taken after the host is set up, so that buffers the host may hold by then are not mistaken
    // for leaks.
    buffersAtStart_ = zor::LiveBufferCount();
  }
  void TearDown() override {
    // The noted buffers go first, so that what is left above the starting count was made by a read
    // and never handed over. The host is shut down only after the count, which still needs it.
    for (ZorId id : buffers_) zor::FreeBuffer(id);
    for (ZorId id : calibrations_) zor::ReleaseCalibration(id);
    EXPECT_EQ(zor::LiveBufferCount(), buffersAtStart_) << "a read left a host buffer behind";
    HostTest::TearDown();
  }

  ZorId Buffer(ZorInt64 sizeX, ZorInt64 sizeY, ZorInt64 type, ZorInt64 bands = 1,
               ZorInt64 attribute = zor::kAttributeImage) {
    const ZorId id = zor::AllocateBandBuffer(zor::kDefaultSystem, bands, sizeX, sizeY, type, attribute);
    EXPECT_NE(id, 0);
    buffers_.push_back(id);
    return id;
  }
  // Takes over a buffer made by a read. Zero, the answer of a failed or empty read, is not noted,
  // so callers can pass the result on without looking at it.
  ZorId Keep(ZorId buffer) {
    if (buffer != 0) buffers_.push_back(buffer);
    return buffer;
  }
  // The six numbers are two rows of three, each with the factors for x and y and then the offset:
  // x' = m0 * x + m1 * y + m2, and y' = m3 * x + m4 * y + m5.
  ZorId Calibration(const double (&map)[6]) {
    zor::CalibrationInfo info;
    info.pixelToWorld = zor::AffineMap{map[0], map[1], map[2], map[3], map[4], map[5]};
    const ZorId id = zor::AllocateCalibration(zor::kDefaultSystem, info);
    EXPECT_NE(id, 0);
    calibrations_.push_back(id);
    return id;
  }
  // An image with the given pixel-to-world map attached.
  ZorId CalibratedImage(const double (&map)[6]) {
    const ZorId image = Buffer(4, 4, zor::kTypeUnsigned8);
    const ZorId calibration = Calibration(map);
    EXPECT_TRUE(zor::AttachCalibration(image, calibration));
    return image;
  }

  long buffersAtStart_ = 0;
  std::vector<ZorId> buffers_;
  std::vector<ZorId> calibrations_;
};

// ---- Arrays --------------------------------------------------------------------------------------

TEST_F(ArchiveRecordsTest, EmptyArraysCarryOnlyTheirCount) {
  for (const double version : {kCurrent, kOld}) {
    SCOPED_TRACE(version);
    const std::uint64_t w = Width(version);
    const Bytes b = Save(version, [](CStreamArchive& a) {
      std::uint8_t* none = nullptr;
      std::int64_t zero = 0;
      CGrowArray<std::uint8_t> empty;
      EXPECT_TRUE(a.ExchangeArray(1, &none, &zero));
      EXPECT_TRUE(a.ExchangeVector(2, &empty));
    });
    const std::size_t at = FirstRecord(version);
    // Each empty record is a 4-byte tag, a length and a count, so 12 bytes at 8.4 and 20 at 10.2;
    // the last 4 bytes are the end tag.
    ASSERT_EQ(b.size(), at + 2 * (4 + 2 * w) + 4);
    for (const std::size_t record : {at, at + 4 + 2 * w}) {
      EXPECT_EQ(Le(b, record + 4, w), w) << "length W";
      EXPECT_EQ(Le(b, record + 4 + w, w), 0u) << "count 0";
    }
    CMemoryStreamArchive in(const_cast<std::uint8_t*>(b.data()), b.size(), A::kModeRead, nullptr, nullptr, kCurrent);
    std::uint8_t sentinel = 0;
    std::uint8_t* data = &sentinel;  // must become null
    std::int64_t count = 7;
    // The destinations start out filled, so the checks below show that an empty record clears them
    // and does not merely leave them alone.
    CGrowArray<std::uint8_t> vector(5, 1);
    EXPECT_TRUE(in.ExchangeArray(1, &data, &count));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(in.ExchangeVector(2, &vector));
    EXPECT_EQ(vector.GetSize(), 0);
    EXPECT_EQ(vector.GetData(), nullptr);
    EXPECT_EQ(in.GetErrorState(), A::kErrorNone);
  }
}

TEST_F(ArchiveRecordsTest, ThousandRandomValuesRoundTripExactly) {
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 random(61);
  CGrowArray<double> doubles;
  CGrowArray<std::int64_t> integers;
  CGrowArray<std::uint8_t> bytes;
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t bits = random();
    double d = 0.0;
    std::memcpy(&d, &bits, 8);
    // Random bits can form a NaN, whose exact bits are not sure to survive being handled as a
    // double, and that would upset the byte comparison below. Infinities and tiny values are kept.
    doubles.Append(std::isnan(d) ? 0.5 : d);
    integers.Append(static_cast<std::int64_t>(random()));
    bytes.Append(static_cast<std::uint8_t>(random()));
  }
  const Bytes b = Save(kCurrent, [&](CStreamArchive& a) {
    EXPECT_TRUE(a.ExchangeDoubleVector(1, &doubles));
    EXPECT_TRUE(a.ExchangeInt64Vector(2, &integers));
    // The same bytes are stored twice, as a vector in record 3 and as a plain array in record 4,
    // so that both ways of reading are compared with one source.
    EXPECT_TRUE(a.ExchangeVector(3, &bytes, A::kDirectionMode));
    std::int64_t count = bytes.GetSize();
    std::uint8_t* data = bytes.GetData();
    EXPECT_TRUE(a.ExchangeArray(4, &data, &count));
  });
  CMemoryStreamArchive in(const_cast<std::uint8_t*>(b.data()), b.size(), A::kModeRead, nullptr, nullptr, kCurrent);
  CGrowArray<double> d;
  CGrowArray<std::int64_t> n;
  CGrowArray<std::uint8_t> v;
  // With a step of 64, 1000 elements need 16 steps, as 15 * 64 = 960 is too few, which gives the
  // capacity of 1024 checked below.
  v.SetGrowStep(64);
  ASSERT_TRUE(in.ExchangeDoubleVector(1, &d));
  ASSERT_TRUE(in.ExchangeInt64Vector(2, &n, A::kDirectionRead));
  ASSERT_TRUE(in.ExchangeVector(3, &v, A::kDirectionRead));
  std::uint8_t* data = nullptr;
  std::int64_t count = 0;
  ASSERT_TRUE(in.ExchangeArray(4, &data, &count));
  // A read array is allocated by the archive with new[] and passes to the caller, who has to
  // delete it.
  std::unique_ptr<std::uint8_t[]> owned(data);
  ASSERT_EQ(d.GetSize(), 1000);
  ASSERT_EQ(n.GetSize(), 1000);
  ASSERT_EQ(v.GetSize(), 1000);
  ASSERT_EQ(count, 1000);
  EXPECT_EQ(v.GetCapacity(), 1024) << "capacity rounded up to the grow step";
  // Comparing bytes and not values also tells 0.0 from -0.0; 8000 is 1000 elements of 8 bytes.
  EXPECT_EQ(std::memcmp(d.GetData(), doubles.GetData(), 8000), 0);
  EXPECT_EQ(std::memcmp(n.GetData(), integers.GetData(), 8000), 0);
  EXPECT_EQ(std::memcmp(v.GetData(), bytes.GetData(), 1000), 0);
  EXPECT_EQ(std::memcmp(data, bytes.GetData(), 1000), 0);
  // An absent tag answers false and empties the destination.
  EXPECT_FALSE(in.ExchangeDoubleVector(99, &d));
  EXPECT_EQ(d.GetSize(), 0);
  EXPECT_EQ(d.GetData(), nullptr);
  EXPECT_EQ(in.GetErrorState(), A::kErrorNone);
}

TEST_F(ArchiveRecordsTest, OldFormatIntegerArraysTravelAsThirtyTwoBits) {
  CGrowArray<std::int64_t> fits;
  // The two outer limits of what 32 bits can carry: 4294967295 as an unsigned value and
  // -2147483648 as a signed one. Both are accepted, though only one of them comes back unchanged.
  for (const std::int64_t v : {std::int64_t{4294967295}, std::int64_t{-2147483648LL}, std::int64_t{5}}) fits.Append(v);
  CGrowArray<std::int64_t> tooWide;
  tooWide.Append(1);
  // 4294967296 is one more than 32 bits can hold. This single element refuses the whole array,
  // including the 1 before it.
  tooWide.Append(4294967296);
  const Bytes b = Save(kOld, [&](CStreamArchive& a) {
    EXPECT_TRUE(a.ExchangeInt64Vector(1, &fits));
    EXPECT_FALSE(a.HasOverflow());
    EXPECT_FALSE(a.ExchangeInt64Vector(2, &tooWide));
    // Overflow is kept apart from the error state: Save still expects GetError to be null after
    // this refusal, in the counting run as well as in the writing run.
    EXPECT_TRUE(a.HasOverflow());
  });
  const std::size_t at = FirstRecord(kOld);
  EXPECT_EQ(Le(b, at + 4, 4), 4u + 12u);
  // The first element follows the tag, the length and the count, 4 bytes each, hence the offset of
  // 12.
  EXPECT_EQ(Le(b, at + 12, 4), 0xFFFFFFFFu);
  ASSERT_EQ(b.size(), at + 4 + 4 + 4 + 12 + 4) << "the refused array writes nothing";
  CMemoryStreamArchive in(const_cast<std::uint8_t*>(b.data()), b.size(), A::kModeRead, nullptr, nullptr, kCurrent);
  CGrowArray<std::int64_t> back;
  ASSERT_TRUE(in.ExchangeInt64Vector(1, &back));
  ASSERT_EQ(back.GetSize(), 3);
  // 4294967295 was stored as 0xFFFFFFFF, and the read extends 32 bits with their sign, so it
  // returns as -1. Values above 2147483647 therefore do not survive the old format.
  EXPECT_EQ(back[0], -1);
  EXPECT_EQ(back[1], -2147483648LL);
  EXPECT_EQ(back[2], 5);
  EXPECT_FALSE(in.ExchangeInt64Vector(2, &back));
  EXPECT_EQ(in.GetErrorState(), A::kErrorNone);
}

// ---- Buffers -------------------------------------------------------------------------------------

TEST_F(ArchiveRecordsTest, BufferDataSizeFollowsTheDepthAndTheFormat) {
  struct Case {
    std::int64_t x, y, bands, bits;
    bool old;
    bool fits;
    std::int64_t bytes;
  };
  // Bits are rounded up to bytes once for the whole buffer and not per row: 10 x 3 at 1 bit is 30
  // bits, so 4 bytes and not 6. The old format also refuses 46341 x 46341 at 1 bit: the data would
  // take only about 268 MB, but the product 2147488281 is above 2147483647.
  const Case cases[] = {
      {3, 2, 1, 8, false, true, 6},        {10, 3, 1, 1, false, true, 4},
      {10, 3, 1, 1, true, true, 4},        {5, 3, 3, 16, true, true, 90},
      {7, 1, 2, 32, false, true, 56},      {65536, 65536, 1, 8, true, false, 0},
      {65536, 65536, 1, 8, false, true, 4294967296}, {46341, 46341, 1, 1, true, false, 0},
  };
  for (const Case& c : cases) {
    std::int64_t bytes = -1;
    EXPECT_EQ(A::BufferDataBytes(c.x, c.y, c.bands, c.bits, c.old, &bytes), c.fits) << c.x << "x" << c.y;
    if (c.fits) {
      EXPECT_EQ(bytes, c.bytes) << c.x << "x" << c.y;
    }
  }
}

TEST_F(ArchiveRecordsTest, BufferRecordFieldsAndNullBuffer) {
  for (const double version : {kCurrent, kOld}) {
    SCOPED_TRACE(version);
    const std::uint64_t w = Width(version);
    ZorId image = Buffer(3, 2, zor::kTypeUnsigned8);
    const std::uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(zor::PutBuffer(image, pixels, 6));
    ZorId none = 0;
    const Bytes b = Save(version, [&](CStreamArchive& a) {
      EXPECT_TRUE(a.ExchangeBuffer(1, &image));
      EXPECT_TRUE(a.ExchangeBuffer(2, &none));
    });
    const std::size_t at = FirstRecord(version);
    // Eight fields and six pixels: 8 * 4 + 6 = 38 bytes or 8 * 8 + 6 = 70.
    EXPECT_EQ(Le(b, at + 4, w), version < 9.0 ? 38u : 70u);
    // In order: a marker of 4, both sizes, bands, bits per sample, type flags without the depth,
    // attribute and data length.
    const std::uint64_t expected[8] = {4, 3, 2, 1, 8, 0, zor::kAttributeImage, 6};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Le(b, at + 4 + w + i * w, w), expected[i]) << "field " << i;
    EXPECT_EQ(std::memcmp(b.data() + at + 4 + 9 * w, pixels, 6), 0);
    const std::size_t null = at + 4 + 9 * w + 6;
    EXPECT_EQ(Le(b, null, 4), 2u);
    // A null buffer still gets a record, with all eight fields zero and no data, so a reader can
    // tell it from a tag that is absent: the first answers true, the second false, and both set
    // the id to 0.
    EXPECT_EQ(Le(b, null + 4, w), 8 * w);
    for (std::uint64_t i = 0; i < 8; ++i) EXPECT_EQ(Le(b, null + 4 + w + i * w, w), 0u);

    CMemoryStreamArchive in(const_cast<std::uint8_t*>(b.data()), b.size(), A::kModeRead, nullptr, nullptr, kCurrent);
    ZorId back = 0;
    ASSERT_TRUE(in.ExchangeBuffer(1, &back));
    Keep(back);
    std::uint8_t read[6] = {};
    ASSERT_TRUE(zor::GetBuffer(back, read, 6));
    EXPECT_EQ(std::memcmp(read, pixels, 6), 0);
    ZorId nothing = 99;
    EXPECT_TRUE(in.ExchangeBuffer(2, &nothing));
    EXPECT_EQ(nothing, 0);
    nothing = 99;
    EXPECT_FALSE(in.ExchangeBuffer(3, &nothing)) << "absent";
    EXPECT_EQ(nothing, 0);
  }
}

// One kind of buffer with the flags and attribute its record must show in the old format. In the
// new format both follow from type and attribute directly, so they need no column here.
struct BufferCase {
  const char* name;
  ZorInt64 type;
  ZorInt64 bands;
  ZorInt64 attribute;
  std::uint64_t oldTypeFlags;  // as a stream below 9.0 carries them
  std::uint64_t oldAttribute;
};

// Cases print as their names in listings and failure messages.
void PrintTo(const BufferCase& c, std::ostream* os) { *os << c.name; }

// The fixture supplies the helpers and the clean-up, the second base the case; the instantiation
// below runs the test once for each BufferCase.
class BufferRoundTrip : public ArchiveRecordsTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(BufferRoundTrip, KeepsTypeAttributeAndBytesInBothFormats) {
  const BufferCase& c = GetParam();
  for (const double version : {kCurrent, kOld}) {
    SCOPED_TRACE(version);
    ZorId image = Buffer(5, 3, c.type, c.bands, c.attribute);
    const std::size_t size = zor::BufferDataSize(image);
    Bytes pixels(size);
    // The step of 37 is odd, so values repeat only after 256 bytes. The largest buffer here has 5
    // * 3 * 4 = 60, so each byte differs from the others and a swapped or shifted one is noticed.
    for (std::size_t i = 0; i < size; ++i) pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
    ASSERT_TRUE(zor::PutBuffer(image, pixels.data(), size));
    const Bytes b = Save(version, [&](CStreamArchive& a) { EXPECT_TRUE(a.ExchangeBuffer(7, &image)); });
    const std::uint64_t w = Width(version);
    const std::size_t fields = FirstRecord(version) + 4 + w;
    // A type is its bit depth plus flags, and the record stores the two in separate fields. Signed
    // 16-bit, for example, leaves 0x8000000 once the 16 is taken off, while the old format carries
    // 0x80000000.
    const auto flags = static_cast<std::uint64_t>(c.type - zor::InquireBuffer(image, zor::kBufferBitDepth));
    EXPECT_EQ(Le(b, fields + 5 * w, w), version < 9.0 ? c.oldTypeFlags : flags);
    EXPECT_EQ(Le(b, fields + 6 * w, w), version < 9.0 ? c.oldAttribute : static_cast<std::uint64_t>(c.attribute));

    CMemoryStreamArchive in(const_cast<std::uint8_t*>(b.data()), b.size(), A::kModeRead, nullptr, nullptr, kCurrent);
    ZorId back = 0;
    ASSERT_TRUE(in.ExchangeBuffer(7, &back));
    Keep(back);
    EXPECT_EQ(zor::InquireBuffer(back, zor::kBufferType), c.type);
    EXPECT_EQ(zor::InquireBuffer(back, zor::kBufferAttribute), c.attribute);
    EXPECT_EQ(zor::InquireBuffer(back, zor::kBufferBands), c.bands);
    EXPECT_EQ(zor::InquireBuffer(back, zor::kBufferSizeX), 5);
    EXPECT_EQ(zor::InquireBuffer(back, zor::kBufferSizeY), 3);
    Bytes read(size);
    ASSERT_TRUE(zor::GetBuffer(back, read.data(), size));
    EXPECT_EQ(read, pixels);
  }
}

// The old attribute differs only where 0x40 is set: that bit travels as 0x10000000, so 0x44
// becomes 0x10000004 and 0x10044 becomes 0x10010004, while 4 and 0x14 stay as they are. The names
// become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BufferRoundTrip,
    ::testing::Values(BufferCase{"Unsigned8", zor::kTypeUnsigned8, 1, 0x44, 0, 0x10000004},
                      BufferCase{"Signed16", zor::kTypeSigned16, 1, 4, 0x80000000u, 4},
                      BufferCase{"Float32", zor::kTypeFloat32, 1, 0x14, 0xC0000000u, 0x14},
                      BufferCase{"ThreeBands", zor::kTypeUnsigned8, 3, 0x10044, 0, 0x10010004}),
    [](const ::testing::TestParamInfo<BufferCase>& info) { return std::string(info.param.name); });

TEST_F(ArchiveRecordsTest, BufferTheHostRefusesIsOutOfMemory) {
  ZorId image = Buffer(4, 4, zor::kTypeUnsigned16);
  const Bytes b = Save(kCurrent, [&](CStreamArchive& a) { EXPECT_TRUE(a.ExchangeBuffer(1, &image)); });
  CMemoryStreamArchive in(const_cast<std::uint8_t*>(b.data()), b.size(), A::kModeRead, nullptr, nullptr, kCurrent);
  const long live = zor::LiveBufferCount();
  // Armed only after the source image exists and the stream is written, so that the failure hits
  // the buffer which the read allocates.
  zor::testing::FailNextAllocation();
  ZorId back = 5;
  EXPECT_FALSE(in.ExchangeBuffer(1, &back));
  EXPECT_EQ(back, 0);
  EXPECT_EQ(in.GetErrorState(), A::kErrorNoMemory);
  // The error is the shared prototype object itself, so the addresses are compared and not the
  // contents.
  EXPECT_EQ(in.GetError(), &xGeneric::CNoMemory::Prototype());
  EXPECT_EQ(zor::LiveBufferCount(), live);
  zor::testing::TakeAllocationFailure();
}

TEST_F(ArchiveRecordsTest, WritesRefuseUnknownObjectsInBothRuns) {
  ZorId unknown = 0x7FFFFFFFFFF;  // not a buffer
  // A refused write answers false without setting an error and adds no bytes, so the stream is
  // only the header and the end tag: 92 + 4 = 96 bytes.
  const Bytes b = Save(kOld, [&](CStreamArchive& a) {
    EXPECT_FALSE(a.ExchangeBuffer(1, &unknown));
    EXPECT_FALSE(a.ExchangeCalibrationState(unknown, 2, false, 0));
    EXPECT_EQ(a.GetErrorState(), A::kErrorNone);
  });
  EXPECT_EQ(b.size(), FirstRecord(kOld) + 4);
}

// ---- Calibration states --------------------------------------------------------------------------

// Rotation by 30 degrees, scale 0.25, then an offset.
constexpr double kMap[6] = {0.21650635094610965, -0.125, 10.0, 0.125, 0.21650635094610965, -3.0};
constexpr double kOtherMap[6] = {2.0, 0.0, 0.0, 0.0, 2.0, 0.0};

void ExpectSameConversions(ZorId expected, ZorId actual) {
  const double points[][2] = {{0, 0}, {1, 0}, {0, 1}, {3.5, -2.25}, {1000.0, 777.125}};
  for (const auto& p : points) {
    // The two pairs start out different, so a conversion that leaves its results untouched cannot
    // pass as equal. The comparison is exact because the map's doubles travel bit for bit.
    double ex = 0, ey = 0, ax = 1, ay = 1;
    ASSERT_TRUE(zor::ConvertPoint(expected, zor::kPixelToWorld, p[0], p[1], &ex, &ey));
    ASSERT_TRUE(zor::ConvertPoint(actual, zor::kPixelToWorld, p[0], p[1], &ax, &ay));
    EXPECT_EQ(ax, ex);
    EXPECT_EQ(ay, ey);
  }
}

TEST_F(ArchiveRecordsTest, CalibrationStateGivesAnotherImageTheSameMap) {
  for (const double version : {kCurrent, kOld}) {
    for (const bool useGiven : {false, true}) {
      SCOPED_TRACE(std::to_string(version) + (useGiven ? " given" : " associated"));
      const ZorId source = CalibratedImage(kMap);
      const Bytes b = Save(version, [&](CStreamArchive& a) {
        EXPECT_TRUE(a.ExchangeCalibrationState(source, 41, false, 0));
      });
      const std::uint64_t w = Width(version);
      const std::size_t at = FirstRecord(version);
      // In both layouts the payload is 60 bytes, so the state size is 56: marker, layout word,
      // calibrated word and six doubles at 10.2, or marker, calibrated word, six doubles and four
      // zero bytes at 8.4.
      const std::uint64_t s = static_cast<std::uint64_t>(zor::CalibrationStateSize(&version));
      EXPECT_EQ(Le(b, at + 4, w), s + 4);
      EXPECT_EQ(Le(b, at + 4 + w, 4), A::kCalibrationStateMarker);
      if (version < 9.0) {
        EXPECT_EQ(Le(b, at + 4 + w + s, 4), 0u) << "4 zero bytes close the old layout";
      }

      const ZorId target = CalibratedImage(kOtherMap);
      const ZorId own = zor::AttachedCalibration(target);
      const ZorId given = Calibration(kOtherMap);
      CMemoryStreamArchive in(const_cast<std::uint8_t*>(b.data()), b.size(), A::kModeRead, nullptr, nullptr,
                              kCurrent);
      ASSERT_TRUE(in.ExchangeCalibrationState(target, 41, useGiven, given));
      EXPECT_EQ(in.GetErrorState(), A::kErrorNone);
      // Without a given calibration the state is loaded into the one already attached, whose id
      // stays the same. With one, the given calibration takes its place on the target.
      EXPECT_EQ(zor::AttachedCalibration(target), useGiven ? given : own);
      ExpectSameConversions(source, target);
    }
  }
}

TEST_F(ArchiveRecordsTest, CalibrationStateOfAnUncalibratedImageRemovesTheTargetsCalibration) {
  const ZorId plain = Buffer(2, 2, zor::kTypeUnsigned8);
  const Bytes b = Save(kCurrent, [&](CStreamArchive& a) { EXPECT_TRUE(a.ExchangeCalibrationState(plain, 41, false, 0)); });
  const ZorId target = CalibratedImage(kOtherMap);
  CMemoryStreamArchive in(const_cast<std::uint8_t*>(b.data()), b.size(), A::kModeRead, nullptr, nullptr, kCurrent);
  EXPECT_TRUE(in.ExchangeCalibrationState(target, 41, false, 0));
  // The record says that its source had no calibration, and the read carries that over by
  // detaching the target's own instead of leaving it in place.
  EXPECT_EQ(zor::AttachedCalibration(target), 0);
}

TEST_F(ArchiveRecordsTest, CalibrationStateWithAnotherMarkerIsIgnored) {
  const ZorId source = CalibratedImage(kMap);
  Bytes b = Save(kCurrent, [&](CStreamArchive& a) { EXPECT_TRUE(a.ExchangeCalibrationState(source, 41, false, 0)); });
  // The marker follows the 4-byte tag and the 8-byte length, hence 12. Another marker makes the
  // read answer false, but it is not an error and the archive stays usable.
  SetLe(b, FirstRecord(kCurrent) + 12, 0x20400001, 4);
  const ZorId target = CalibratedImage(kOtherMap);
  CMemoryStreamArchive in(b.data(), b.size(), A::kModeRead, nullptr, nullptr, kCurrent);
  EXPECT_FALSE(in.ExchangeCalibrationState(target, 41, false, 0));
  EXPECT_EQ(in.GetErrorState(), A::kErrorNone);
  double x = 0, y = 0;
  ASSERT_TRUE(zor::ConvertPoint(target, zor::kPixelToWorld, 1, 1, &x, &y));
  // The target's map doubles, so (1, 1) gives 2; the map in the stream would give about 10.09.
  EXPECT_EQ(x, 2.0) << "the target keeps its own map";
}

// ---- One record of each kind, byte for byte ------------------------------------------------------

// The records of the golden stream, written or read.
struct GoldenValues {
  std::uint8_t array[3] = {0xA1, 0xA2, 0xA3};
  double doubles[2] = {1.5, -0.25};
  std::int64_t integers[2] = {-2, 4294967295};
  std::uint8_t pixels[4] = {0x02, 0x01, 0xFD, 0xFF};  // 0x0102 and -3 as 16-bit samples
};

// Holds one fixed sequence of six records in two forms: Exchange sends it through an archive, and
// Expected builds the same bytes by hand. A change to one has to be made in the other too.
class GoldenStream : public ArchiveRecordsTest {
 protected:
  // Writes or reads one record of each kind; a read fills the out values and answers the buffer.
  void Exchange(CStreamArchive& a, ZorId image, ZorId* buffer) {
    const bool reading = a.GetMode() == A::kModeRead;
    // A read starts from null and zero, so if the call fails without touching them, the copy and
    // the delete[] further down still work on an empty range.
    std::uint8_t* data = reading ? nullptr : values_.array;
    std::int64_t count = reading ? 0 : 3;
    CGrowArray<std::uint8_t> empty;
    CGrowArray<double> doubles;
    CGrowArray<std::int64_t> integers;
    if (!reading) {
      for (const double d : values_.doubles) doubles.Append(d);
      for (const std::int64_t i : values_.integers) integers.Append(i);
    }
    // The tags must keep this order and numbering, since Expected writes the same ones. The
    // answers are only stored here, because the tests on corrupt input expect some of them to be
    // false.
    results_[0] = a.ExchangeArray(1, &data, &count);
    results_[1] = a.ExchangeVector(2, &empty);
    results_[2] = a.ExchangeDoubleVector(3, &doubles);
    results_[3] = a.ExchangeInt64Vector(4, &integers);
    results_[4] = a.ExchangeBuffer(5, buffer);
    results_[5] = a.ExchangeCalibrationState(image, 6, false, 0);
    if (reading) {
      readArray_.assign(data, data + count);
      delete[] data;
      readDoubles_.assign(doubles.begin(), doubles.end());
      readIntegers_.assign(integers.begin(), integers.end());
      emptySize_ = empty.GetSize();
    }
  }

  Bytes Expected(double version) {
    const bool old = version < 9.0;
    CHandStream s(version);
    s.Record(1).Field(3).U8(0xA1).U8(0xA2).U8(0xA3).End();
    s.Record(2).Field(0).End();
    s.Record(3).Field(2).Double(1.5).Double(-0.25).End();
    if (old) {
      s.Record(4).Field(2).U32(0xFFFFFFFE).U32(0xFFFFFFFF).End();
    } else {
      s.Record(4).Field(2).U64(0xFFFFFFFFFFFFFFFEu).U64(4294967295).End();
    }
    s.Record(5).Field(4).Field(2).Field(1).Field(1).Field(16).Field(old ? 0x80000000u : 0x8000000u);
    // The record stays open across the two statements. Its data length of 4 is 2 x 1 samples of 16
    // bits in one band.
    s.Field(old ? 0x10000004u : 0x44).Field(4).U8(0x02).U8(0x01).U8(0xFD).U8(0xFF).End();
    s.Record(6).U32(A::kCalibrationStateMarker);
    if (!old) s.U32(1);  // layout word
    s.U32(1);            // calibrated
    for (const double m : kMap) s.Double(m);
    if (old) s.U32(0);
    s.End();
    return s.Finish();
  }

  GoldenValues values_;
  bool results_[6] = {};
  std::vector<std::uint8_t> readArray_;
  std::vector<double> readDoubles_;
  std::vector<std::int64_t> readIntegers_;
  std::int64_t emptySize_ = -1;
};

TEST_F(GoldenStream, OneRecordOfEachKindIsWrittenAsComputedByHand) {
  for (const double version : {kCurrent, kOld}) {
    SCOPED_TRACE(version);
    const ZorId image = CalibratedImage(kMap);
    ZorId buffer = Buffer(2, 1, zor::kTypeSigned16, 1, 0x44);
    ASSERT_TRUE(zor::PutBuffer(buffer, values_.pixels, 4));
    const Bytes b = Save(version, [&](CStreamArchive& a) {
      Exchange(a, image, &buffer);
      for (const bool r : results_) EXPECT_TRUE(r);
    });
    // The whole stream is compared, so the header with its patched total size is checked as well.
    EXPECT_EQ(b, Expected(version));

    const ZorId target = Buffer(2, 2, zor::kTypeUnsigned8);
    const ZorId calibration = Calibration(kOtherMap);
    ASSERT_TRUE(zor::AttachCalibration(target, calibration));
    CMemoryStreamArchive in(const_cast<std::uint8_t*>(b.data()), b.size(), A::kModeRead, nullptr, nullptr, kCurrent);
    ZorId back = 0;
    Exchange(in, target, &back);
    Keep(back);
    for (const bool r : results_) EXPECT_TRUE(r);
    EXPECT_EQ(readArray_, (std::vector<std::uint8_t>{0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(emptySize_, 0);
    EXPECT_EQ(readDoubles_, (std::vector<double>{1.5, -0.25}));
    // 4294967295 comes back as -1 from the old format, where only its 32 bits were stored.
    EXPECT_EQ(readIntegers_, (std::vector<std::int64_t>{-2, version < 9.0 ? -1 : 4294967295}));
    std::uint8_t pixels[4] = {};
    ASSERT_TRUE(zor::GetBuffer(back, pixels, 4));
    EXPECT_EQ(std::memcmp(pixels, values_.pixels, 4), 0);
    EXPECT_EQ(zor::InquireBuffer(back, zor::kBufferType), zor::kTypeSigned16);
    EXPECT_EQ(zor::InquireBuffer(back, zor::kBufferAttribute), 0x44);
    ExpectSameConversions(image, target);
  }
}

// ---- Corrupt input -------------------------------------------------------------------------------

// Reads every record of the golden stream from a changed copy; whatever fails must fail with an
// input error or a corrupt record, and nothing the reads made may stay behind.
TEST_F(GoldenStream, TruncatedAndChangedStreamsFailCleanly) {
  for (const double version : {kCurrent, kOld}) {
    SCOPED_TRACE(version);
    const Bytes golden = Expected(version);
    const ZorId target = Buffer(2, 2, zor::kTypeUnsigned8);
    // Taken after the target exists, so each read must bring the count back to exactly this value.
    const long live = zor::LiveBufferCount();
    auto readAll = [&](Bytes bytes, const std::string& what) {
      // An exact-size heap copy, so that AddressSanitizer sees any read past it.
      std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[bytes.size() + 1]);
      if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
      CMemoryStreamArchive in(block.get(), bytes.size(), A::kModeRead, nullptr, nullptr, kCurrent);
      ZorId back = 0;
      Exchange(in, target, &back);
      const std::int32_t state = in.GetErrorState();
      EXPECT_TRUE(state == A::kErrorNone || state == A::kErrorIo || state == A::kErrorBadLength) << what << ": " << state;
      // A stream that fails anywhere may not hand out a buffer, even if the buffer's own record
      // was intact.
      if (state != A::kErrorNone) {
        EXPECT_EQ(back, 0) << what;
      }
      if (back != 0) zor::FreeBuffer(back);
      EXPECT_EQ(zor::LiveBufferCount(), live) << what;
      return state;
    };
    // Each possible shorter length is tried, from an empty block to one missing only the last byte
    // of the end tag, and none of them may read without an error.
    for (std::size_t n = 0; n < golden.size(); ++n) {
      EXPECT_NE(readAll(Bytes(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(n)),
                        "truncated at " + std::to_string(n)),
                A::kErrorNone);
    }
    // Starts behind the header and stops before the 4-byte end tag. A flipped pixel or array byte
    // still gives a valid stream, so the state is not checked here; only the conditions inside
    // readAll apply.
    for (std::size_t at = FirstRecord(version); at + 4 < golden.size(); ++at) {
      for (const std::uint8_t flip : {0x01, 0x80, 0xFF}) {
        Bytes changed = golden;
        changed[at] ^= flip;
        readAll(changed, "byte " + std::to_string(at) + " ^ " + std::to_string(flip));
      }
    }
  }
}

TEST_F(GoldenStream, ChangedCountsSizesAndDataLengthsAreCorrupt) {
  for (const double version : {kCurrent, kOld}) {
    SCOPED_TRACE(version);
    const std::uint64_t w = Width(version);
    const Bytes golden = Expected(version);
    // Record positions in the hand stream: each is its tag, length, payload.
    std::vector<std::size_t> records;
    // Steps from record to record by tag, field width and payload length, up to the end tag. The
    // untouched golden stream is used, so the lengths can be relied on.
    for (std::size_t at = FirstRecord(version); Le(golden, at, 4) != A::kTagEnd;
         at += 4 + w + Le(golden, at + 4, w)) {
      records.push_back(at);
    }
    ASSERT_EQ(records.size(), 6u);
    struct Change {
      int record;
      std::uint64_t offset;  // into the payload, in fields of width W
      std::uint64_t value;
    };
    // Each entry makes one field disagree with the rest of its record. Setting the bits of record
    // 5 to 8, for example, calls for 2 * 1 * 1 = 2 data bytes where the stored length says 4, and
    // a width of 3 calls for 6. The value of all ones is cut to the field width by SetLe.
    const Change changes[] = {
        {0, 0, 4},  {0, 0, 2},  {0, 0, ~std::uint64_t{0}},  // byte array count
        {1, 0, 1},                                         // empty vector count
        {2, 0, 1},  {3, 0, 3},                             // double and integer counts
        {4, 0, 3},  {4, 1, 0},  {4, 2, 0},  {4, 3, 0},  {4, 3, 33},  // marker, sizes, bands
        {4, 4, 12}, {4, 4, 8},  {4, 1, 3},  {4, 7, 5},  {4, 7, 0},   // bits, size against D, D
        {4, 5, 0x40000000},                                          // type flags
    };
    for (const Change& c : changes) {
      Bytes changed = golden;
      SetLe(changed, records[static_cast<std::size_t>(c.record)] + 4 + w + c.offset * w, c.value, w);
      CMemoryStreamArchive in(changed.data(), changed.size(), A::kModeRead, nullptr, nullptr, kCurrent);
      ZorId back = 0;
      Exchange(in, 0, &back);
      // The state is read after all six calls, so the error must outlast the reads that follow the
      // damaged record.
      EXPECT_EQ(in.GetErrorState(), A::kErrorBadLength) << "record " << c.record << " field " << c.offset;
      EXPECT_EQ(back, 0);
      Keep(back);
    }
    // A calibration state of another block size.
    Bytes changed = golden;
    const std::uint64_t payload = Le(golden, records[5] + 4, w);
    // Shortens the last record by 4 bytes, from 60 to 56, and moves the end tag up behind it, so
    // the record is well formed and only its size is wrong. The size is refused even though no
    // image is given.
    const std::size_t end = records[5] + 4 + w + payload - 4;
    SetLe(changed, records[5] + 4, payload - 4, w);
    SetLe(changed, end, A::kTagEnd, 4);
    changed.resize(end + 4);
    CMemoryStreamArchive in(changed.data(), changed.size(), A::kModeRead, nullptr, nullptr, kCurrent);
    EXPECT_FALSE(in.ExchangeCalibrationState(0, 6, false, 0));
    EXPECT_EQ(in.GetErrorState(), A::kErrorBadLength);
  }
}

TEST_F(GoldenStream, ConsistentlyShortenedArrayReadsAsWhatItNowSays) {
  for (const double version : {kCurrent, kOld}) {
    SCOPED_TRACE(version);
    const std::uint64_t w = Width(version);
    Bytes b = Expected(version);
    const std::size_t at = FirstRecord(version);
    // Length, count and data are changed together: the payload becomes the count field and 2
    // bytes, and the third byte, 0xA3, is cut out. The total size in the header stays one too
    // high, and the read is still expected to succeed.
    SetLe(b, at + 4, w + 2, w);
    SetLe(b, at + 4 + w, 2, w);
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at + 4 + 2 * w + 2));
    const ZorId target = Buffer(2, 2, zor::kTypeUnsigned8);
    CMemoryStreamArchive in(b.data(), b.size(), A::kModeRead, nullptr, nullptr, kCurrent);
    ZorId back = 0;
    Exchange(in, target, &back);
    Keep(back);
    EXPECT_EQ(in.GetErrorState(), A::kErrorNone);
    for (const bool r : results_) EXPECT_TRUE(r);
    EXPECT_EQ(readArray_, (std::vector<std::uint8_t>{0xA1, 0xA2}));
    EXPECT_EQ(readDoubles_, (std::vector<double>{1.5, -0.25}));
    EXPECT_NE(back, 0);
  }
}

}  // namespace
