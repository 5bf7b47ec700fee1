/*
 * Checks archives of tagged records, over memory blocks and files, in the new, the old and the
 * legacy stream form: byte layout, round trips, updates, value observers and damaged input. Many
 * tests get their bytes from Save, which runs one body twice, to count and then to write, and open
 * them again for reading. Separate little-endian helpers look into the raw bytes, so the layout is
 * not judged by the archive's own reader. For damaged input, RawStream appends hand-made records
 * to a valid header and OpenAndRead answers the resulting error state. The fixture resets the
 * forced host version around each test.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "persistence/stream_archive.h"
#include "zor/settings.h"
#include "zor/testing.h"

namespace {

// Makes the host answer version; a value of 0 or below restores the host's own answer.
void ForceHostExchangeVersion(double version) {
  zor::testing::ForceApplicationDouble(zor::kApplicationExchangeVersion, version);
}

using Bytes = std::vector<std::uint8_t>;
using A = CStreamArchive;

constexpr double kDefault = CStreamArchive::kDefaultVersion;
constexpr const char* kTypeName = "ZORKEL EXCHANGE STREAM";
constexpr const char* kFileSignature = "ZORKEL 7.0 EXCHANGE FILE";

// Starts with the highest byte and shifts the others in below it, so the bytes 32 54 76 98 give
// 0x98765432 on a host of either byte order. The checked at() throws for an offset past the end,
// and the signed index lets the countdown stop below zero.
std::uint64_t Le(const Bytes& b, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
  return v;
}

double LeDouble(const Bytes& b, std::size_t at) {
  const std::uint64_t bits = Le(b, at, 8);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

// Gives the exact bit pattern, for comparisons in which == would mislead: a NaN differs from
// itself, and -0.0 equals 0.0.
std::uint64_t Bits(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return bits;
}

std::u16string Message(const CReportableException* e) {
  return e == nullptr || e->Message() == nullptr ? u"<none>" : std::u16string(e->Message());
}

using Body = std::function<void(CStreamArchive&)>;

// A size-only run, then a real write into a block of exactly the counted size; checks that the
// counted size is the written byte count and that record -5 and the end marker say so.
Bytes Save(double version, const char* name, const char* legacySignature, const Body& body) {
  // The body runs twice, so it has to do the same each time. Bodies declare their values as
  // locals, and what they store in captured variables is, after Save, the result of the writing
  // run.
  std::int64_t counted = 0;
  {
    CMemoryStreamArchive counter(nullptr, 0, A::kModeSizeOnly, name, legacySignature, version);
    body(counter);
    EXPECT_EQ(counter.GetError(), nullptr);
    // Taken while the archive is still open, yet it must already include the end marker, because
    // the block for the real run gets exactly this size.
    counted = counter.GetStreamSize();
  }
  // The filler is neither zero nor an end marker, so a byte that the writer leaves out shows up in
  // the comparisons.
  Bytes out(static_cast<std::size_t>(counted), 0xCD);
  {
    CMemoryStreamArchive writer(out.data(), out.size(), A::kModeWrite, name, legacySignature, version);
    body(writer);
    EXPECT_EQ(writer.GetError(), nullptr);
    EXPECT_EQ(writer.GetStreamSize(), counted);
  }
  // Looked at after the writer's scope has ended, so the marker is there whether it is written
  // with the last record or at the close.
  EXPECT_EQ(Le(out, out.size() - 4, 4), 0xFFFFFFFFu);
  return out;
}

// Offset and width of the total-size value in a stream written by the archive.
std::uint64_t StoredTotal(const Bytes& b) {
  // In the new form the value follows 4 bytes of magic, a 4-byte tag and an 8-byte length, hence
  // offset 16. In the old form the length has 4 bytes, hence 12. A legacy stream has its signature
  // with terminator after the magic, which for the 24 characters of kFileSignature moves the value
  // to 4 + 25 + 8 = 37.
  const std::uint32_t magic = static_cast<std::uint32_t>(Le(b, 0, 4));
  if (magic == A::kMagicNew) return Le(b, 16, 8);
  std::size_t at = 4;
  if (magic == A::kMagicLegacy) at += std::strlen(reinterpret_cast<const char*>(b.data() + 4)) + 1;
  return Le(b, at + 8, 4);
}

// Writes value as the stream's total size (record -5).
void SetStoredTotal(Bytes& b, std::uint64_t value) {
  const std::uint32_t magic = static_cast<std::uint32_t>(Le(b, 0, 4));
  // Finds the same place as StoredTotal, and the two must be changed together. The value goes in
  // low byte first, and the 4-byte forms drop its upper half.
  std::size_t at = 16;
  int width = 8;
  if (magic != A::kMagicNew) {
    at = 4 + 8;
    width = 4;
    if (magic == A::kMagicLegacy) at += std::strlen(reinterpret_cast<const char*>(b.data() + 4)) + 1;
  }
  for (int i = 0; i < width; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

class StreamArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { ForceHostExchangeVersion(0.0); }
  void TearDown() override { ForceHostExchangeVersion(0.0); }
};

// ---- Layout and versions -------------------------------------------------------------------------

TEST_F(StreamArchiveTest, NewFormatStreamHasItsMagicHeaderAndRecords) {
  const Bytes b = Save(kDefault, kTypeName, nullptr, [](CStreamArchive& a) {
    std::int64_t i = 0x0102030405060708;
    double d = -2.5;
    EXPECT_TRUE(a.ExchangeInt64(1, &i));
    EXPECT_TRUE(a.ExchangeDouble(2, &d));
  });
  // 124 bytes of fixed header: the magic, four records of 20 bytes and the signature record of 40.
  // The name record takes 4 + 8 + 8 + 23 bytes, each value record 4 + 8 + 8, and the end marker is
  // a bare tag of 4.
  ASSERT_EQ(b.size(), 124u + 43u + 20u + 20u + 4u);
  EXPECT_EQ(Le(b, 0, 4), 0x98765432u);
  // -5 total size, -3 format mark, -2 writer version: tag, 8-byte length 8, value.
  EXPECT_EQ(Le(b, 4, 4), 0xFFFFFFFBu);
  EXPECT_EQ(Le(b, 8, 8), 8u);
  EXPECT_EQ(Le(b, 16, 8), b.size());
  EXPECT_EQ(Le(b, 24, 4), 0xFFFFFFFDu);
  EXPECT_EQ(Le(b, 36, 8), 0x22222222u);
  EXPECT_EQ(Le(b, 44, 4), 0xFFFFFFFEu);
  EXPECT_EQ(LeDouble(b, 56), 10.2);
  // -4 signature: length 8 + 20, count 20, the bytes with their terminator.
  EXPECT_EQ(Le(b, 64, 4), 0xFFFFFFFCu);
  EXPECT_EQ(Le(b, 68, 8), 28u);
  EXPECT_EQ(Le(b, 76, 8), 20u);
  EXPECT_EQ(std::memcmp(b.data() + 84, "ZOR EXCHANGE STREAM", 20), 0);
  EXPECT_EQ(Le(b, 104, 4), 0xFFFFFFFAu);
  // Record -6, the format version, starts at 104, and its value lies behind 4 bytes of tag and 8
  // of length.
  EXPECT_EQ(LeDouble(b, 116), 10.2);
  // -7 object-type name after the 124 fixed bytes.
  EXPECT_EQ(Le(b, 124, 4), 0xFFFFFFF9u);
  EXPECT_EQ(Le(b, 128, 8), 8u + 23u);
  EXPECT_EQ(Le(b, 136, 8), 23u);
  EXPECT_EQ(std::memcmp(b.data() + 144, kTypeName, 23), 0);
  EXPECT_EQ(Le(b, 167, 4), 1u);
  EXPECT_EQ(Le(b, 171, 8), 8u);
  EXPECT_EQ(Le(b, 179, 8), 0x0102030405060708u);
  EXPECT_EQ(Le(b, 187, 4), 2u);
  EXPECT_EQ(LeDouble(b, 199), -2.5);
  EXPECT_EQ(Le(b, 207, 4), 0xFFFFFFFFu);
}

TEST_F(StreamArchiveTest, OldFormatStreamHasItsMagicHeaderAndRecords) {
  const Bytes b = Save(8.4, nullptr, nullptr, [](CStreamArchive& a) {
    std::int64_t i = -7;
    EXPECT_TRUE(a.ExchangeInt64(1, &i));
  });
  // Lengths and counts shrink to 4 bytes here. The magic takes 4, records -5 and -3 take 12 each,
  // the two versions 16 each and the signature 32, together 92; the integer record needs 4 + 4 +
  // 4.
  ASSERT_EQ(b.size(), 92u + 12u + 4u);
  EXPECT_EQ(Le(b, 0, 4), 0x87654321u);
  EXPECT_EQ(Le(b, 4, 4), 0xFFFFFFFBu);
  EXPECT_EQ(Le(b, 8, 4), 4u);
  EXPECT_EQ(Le(b, 12, 4), b.size());
  EXPECT_EQ(Le(b, 16, 4), 0xFFFFFFFDu);
  EXPECT_EQ(Le(b, 24, 4), 0x22222222u);
  EXPECT_EQ(Le(b, 28, 4), 0xFFFFFFFEu);
  EXPECT_EQ(Le(b, 32, 4), 8u);
  EXPECT_EQ(LeDouble(b, 36), 10.2);  // the writer's (host's) version
  EXPECT_EQ(Le(b, 44, 4), 0xFFFFFFFCu);
  EXPECT_EQ(Le(b, 48, 4), 24u);
  EXPECT_EQ(Le(b, 52, 4), 20u);
  EXPECT_EQ(std::memcmp(b.data() + 56, "ZOR EXCHANGE STREAM", 20), 0);
  EXPECT_EQ(Le(b, 76, 4), 0xFFFFFFFAu);
  EXPECT_EQ(LeDouble(b, 84), 8.4);
  EXPECT_EQ(Le(b, 92, 4), 1u);
  EXPECT_EQ(Le(b, 96, 4), 4u);
  EXPECT_EQ(Le(b, 100, 4), 0xFFFFFFF9u);  // -7 as 32 bits
  EXPECT_EQ(Le(b, 104, 4), 0xFFFFFFFFu);
}

TEST_F(StreamArchiveTest, RequestedVersionsChooseFormats) {
  // With kDefault the host's version picks the form, old below 9.0, while the format version stays
  // 10.2. An explicit version picks the form itself, whatever the host: 10.2 on a host of 8.0 is
  // still new. A request for 8.0 is stored as 7.0, but 8.4 is kept.
  struct Row {
    double requested;
    double host;
    bool oldFormat;
    double formatVersion;
  } rows[] = {
      {kDefault, 10.2, false, 10.2}, {kDefault, 9.0, false, 10.2}, {kDefault, 8.0, true, 10.2},
      {8.0, 10.2, true, 7.0},        {8.4, 10.2, true, 8.4},       {9.0, 10.2, false, 9.0},
      {7.0, 10.2, true, 7.0},        {10.2, 8.0, false, 10.2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "requested " << r.requested << " host " << r.host);
    // Must come before Save, which stores the host's version in the stream; the reader answers it
    // as the stream version at the end of the loop.
    ForceHostExchangeVersion(r.host);
    Bytes b = Save(r.requested, nullptr, nullptr, [](CStreamArchive&) {});
    EXPECT_EQ(Le(b, 0, 4), r.oldFormat ? 0x87654321u : 0x98765432u);
    EXPECT_EQ(b.size(), r.oldFormat ? 92u + 4u : 124u + 4u);
    CMemoryStreamArchive in(b.data(), b.size(), A::kModeRead, nullptr, nullptr, kDefault);
    EXPECT_EQ(in.GetError(), nullptr);
    EXPECT_EQ(in.IsOldFormat(), r.oldFormat);
    EXPECT_EQ(in.GetFormatVersion(), r.formatVersion);
    EXPECT_EQ(in.GetStreamVersion(), r.host);
    EXPECT_EQ(in.GetStreamSize(), static_cast<std::int64_t>(b.size()));
  }
}

TEST_F(StreamArchiveTest, LegacyFormCarriesItsSignatureAndVersions) {
  const Bytes b = Save(7.0, kTypeName, kFileSignature, [](CStreamArchive& a) {
    std::int64_t i = 42;
    EXPECT_TRUE(a.ExchangeInt64(3, &i));
  });
  EXPECT_EQ(Le(b, 0, 4), 0x22222222u);
  EXPECT_EQ(std::memcmp(b.data() + 4, kFileSignature, 25), 0);
  EXPECT_EQ(StoredTotal(b), b.size());
  // Magic, signature with terminator, the old form's 92 header bytes less the magic, the name
  // record, one integer record and the end marker.
  EXPECT_EQ(b.size(), 4u + 25u + 88u + (12u + 23u) + 12u + 4u);
  // A reader that names the right signature and one that names none must both accept the stream;
  // with null there is no comparison to fail.
  for (const char* expected : {kFileSignature, static_cast<const char*>(nullptr)}) {
    CMemoryStreamArchive in(const_cast<std::uint8_t*>(b.data()), b.size(), A::kModeRead, kTypeName,
                            expected, kDefault);
    ASSERT_EQ(in.GetError(), nullptr);
    EXPECT_TRUE(in.IsLegacyForm());
    EXPECT_TRUE(in.IsOldFormat());
    EXPECT_EQ(in.GetStreamVersion(), 1.0);
    EXPECT_EQ(in.GetFormatVersion(), 7.0);
    EXPECT_STREQ(in.GetLegacySignature(), kFileSignature);
    EXPECT_EQ(in.GetStreamSize(), static_cast<std::int64_t>(b.size()));
    std::int64_t i = 0;
    EXPECT_TRUE(in.ExchangeInt64(3, &i));
    EXPECT_EQ(i, 42);
  }
  // The record -2 of a legacy stream holds 1.0.
  Bytes copy = b;
  CMemoryStreamArchive other(copy.data(), copy.size(), A::kModeRead, nullptr, "OTHER SIGNATURE", kDefault);
  EXPECT_EQ(Message(other.GetError()), u"Invalid stream.");
}

// ---- Size-only runs ------------------------------------------------------------------------------

TEST_F(StreamArchiveTest, SizeOnlyRunCountsExactlyTheWrittenBytes) {
  const std::string longText(3000, 'q');
  const Body body = [&](CStreamArchive& a) {
    for (std::int64_t k = 0; k < 5; ++k) {
      std::int64_t v = k * 1000003 - 7;
      a.ExchangeInt64(static_cast<std::uint32_t>(10 + k), &v);
    }
    // This value is written in the new form and left out in the old one. The answer is not
    // checked, because the body serves all versions; what matters is that counting and writing
    // decide alike.
    std::int64_t tooWide = std::int64_t{1} << 40;  // refused in the old format
    a.ExchangeInt64(20, &tooWide);
    double d = 3.25;
    a.ExchangeDouble(21, &d);
    a.ExchangeDouble(21, &d);  // a second write of a tag adds nothing
    char* s = const_cast<char*>(longText.c_str());
    a.ExchangeString(22, &s);
    char empty[] = "";
    s = empty;
    // An empty string is still a record, since its count includes the terminator and is 1.
    a.ExchangeString(23, &s);
    a.WriteLegacyString(24, "ZORKEL EXCHANGE STREAM");
    a.SetObjectTypeName("ZORKEL SHAPE CONTEXT");
  };
  struct Row {
    double version;
    const char* name;
    const char* signature;
  } rows[] = {{kDefault, kTypeName, nullptr}, {9.0, nullptr, nullptr}, {8.4, kTypeName, nullptr},
              {8.0, nullptr, nullptr},        {7.0, kTypeName, kFileSignature}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.version);
    const Bytes b = Save(r.version, r.name, r.signature, body);  // checks count == bytes written
    EXPECT_EQ(StoredTotal(b), b.size());
  }
}

// ---- Integer widths and record lengths -----------------------------------------------------------

TEST_F(StreamArchiveTest, OldFormatIntegersTravelAsThirtyTwoBits) {
  // The old form takes what fits 32 bits either signed or unsigned, from -2^31 to 2^32 - 1, but
  // reads it back as signed. So 4294967295 returns as -1 and 2147483648 as -2147483648, and one
  // step beyond either end is refused.
  struct Row {
    std::int64_t value;
    bool written;
    std::int64_t readBack;
  } rows[] = {{4294967295LL, true, -1},
              {4294967296LL, false, 0},
              {-2147483648LL, true, -2147483648LL},
              {-2147483649LL, false, 0},
              {2147483648LL, true, -2147483648LL},
              {123, true, 123}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    bool answered = false;
    bool overflow = false;
    const Bytes b = Save(8.4, nullptr, nullptr, [&](CStreamArchive& a) {
      std::int64_t v = r.value;
      answered = a.ExchangeInt64(7, &v);
      overflow = a.HasOverflow();
      EXPECT_EQ(v, r.value);
      // A refused integer raises the overflow flag but no error state, so the archive can still be
      // used for the records that follow.
      EXPECT_EQ(a.GetErrorState(), 0);
    });
    EXPECT_EQ(answered, r.written);
    EXPECT_EQ(overflow, !r.written);
    // 92 + 12 + 4 with the record and 92 + 4 without it: a refused value leaves no trace, not even
    // a tag. The read below then finds nothing and v keeps its 0.
    EXPECT_EQ(b.size(), r.written ? 108u : 96u);
    Bytes copy = b;
    CMemoryStreamArchive in(copy.data(), copy.size(), A::kModeRead, nullptr, nullptr, kDefault);
    std::int64_t v = 0;
    EXPECT_EQ(in.ExchangeInt64(7, &v), r.written);
    EXPECT_EQ(v, r.readBack);
  }
  // The new format keeps all 64 bits.
  Bytes b = Save(kDefault, nullptr, nullptr, [](CStreamArchive& a) {
    std::int64_t v = 4294967296LL;
    EXPECT_TRUE(a.ExchangeInt64(7, &v));
  });
  CMemoryStreamArchive in(b.data(), b.size(), A::kModeRead, nullptr, nullptr, kDefault);
  std::int64_t v = 0;
  EXPECT_TRUE(in.ExchangeInt64(7, &v));
  EXPECT_EQ(v, 4294967296LL);
}

TEST_F(StreamArchiveTest, DoubleRecordOfLengthFourIsCorrupt) {
  Bytes b = Save(8.0, nullptr, nullptr, [](CStreamArchive& a) {
    std::int64_t v = 5;
    a.ExchangeInt64(9, &v);
    a.ExchangeInt64(10, &v);
  });
  CMemoryStreamArchive in(b.data(), b.size(), A::kModeRead, nullptr, nullptr, kDefault);
  ASSERT_EQ(in.GetError(), nullptr);
  double d = 1.5;
  // Old-form integers have 4 bytes of data and a double needs 8, so record 9 is found but cannot
  // be a double. The caller's variable must keep its 1.5.
  EXPECT_FALSE(in.ExchangeDouble(9, &d));
  EXPECT_EQ(d, 1.5);
  EXPECT_EQ(in.GetErrorState(), 5);
  ASSERT_NE(in.GetError(), nullptr);
  EXPECT_EQ(in.GetError()->Code(), 21002);
  EXPECT_EQ(Message(in.GetError()), u"Stream is corrupt.");
  // Once an error is set, nothing more is exchanged.
  std::int64_t v = 0;
  // Record 10 is intact and would be readable; the error left by record 9 is what blocks it.
  EXPECT_FALSE(in.ExchangeInt64(10, &v));
  EXPECT_EQ(v, 0);
}

// ---- Round trips ---------------------------------------------------------------------------------

struct Values {
  std::vector<std::int64_t> ints;
  std::vector<double> doubles;
  std::vector<std::string> strings;
};

Values SampleValues(bool oldFormat) {
  Values v;
  if (oldFormat) {
    // Kept within signed 32 bits, because larger values that the old form still accepts would come
    // back negative and fail the equality check.
    v.ints = {0, -1, 1, 2147483647, -2147483648LL, 65536};
  } else {
    v.ints = {0, -1, 1, 4294967296LL, std::numeric_limits<std::int64_t>::min(),
              std::numeric_limits<std::int64_t>::max(), 0x0102030405060708};
  }
  // Includes the values that a conversion would be likely to spoil: negative zero, a number below
  // the normal range, the infinities and a NaN.
  v.doubles = {0.0, -0.0, 10.2, 1e-310, std::numeric_limits<double>::infinity(),
               -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
               std::numeric_limits<double>::max(), 268435456.0};
  v.strings = {"", "x", kTypeName, std::string(1000, 'z'), "\xC3\xA9\xE2\x82\xAC"};
  return v;
}

void WriteValues(CStreamArchive& a, const Values& v) {
  for (std::size_t k = 0; k < v.ints.size(); ++k) {
    std::int64_t x = v.ints[k];
    EXPECT_TRUE(a.ExchangeInt64(static_cast<std::uint32_t>(100 + k), &x));
  }
  for (std::size_t k = 0; k < v.doubles.size(); ++k) {
    double x = v.doubles[k];
    EXPECT_TRUE(a.ExchangeDouble(static_cast<std::uint32_t>(200 + k), &x));
  }
  for (std::size_t k = 0; k < v.strings.size(); ++k) {
    char* p = const_cast<char*>(v.strings[k].c_str());
    // The string tags start high up, so the upper half of the 32-bit tag has to survive as well.
    // They are also far from the 100s and 200s used above, since a repeated tag would be refused.
    EXPECT_TRUE(a.ExchangeString(static_cast<std::uint32_t>(0x12340000 + k), &p));
  }
  a.SetObjectTypeName("ZORKEL SHAPE CONTEXT");
}

// Reads in the reverse order of writing: records are found by tag.
void CheckValues(CStreamArchive& a, const Values& v) {
  ASSERT_EQ(a.GetError(), nullptr);
  EXPECT_STREQ(a.GetObjectTypeName(), kTypeName);
  EXPECT_STREQ(a.GetSecondName(), "ZORKEL SHAPE CONTEXT");
  // Tests k before lowering it, so five strings are visited as 4 down to 0 and the unsigned index
  // is never compared with a negative value.
  for (std::size_t k = v.strings.size(); k-- > 0;) {
    char* p = nullptr;
    EXPECT_TRUE(a.ExchangeString(static_cast<std::uint32_t>(0x12340000 + k), &p));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p), v.strings[k]);
    // Reading allocates the text as an array and hands it to the caller, who must free it with
    // delete[].
    delete[] p;
  }
  for (std::size_t k = v.doubles.size(); k-- > 0;) {
    // Starts from a value that is not among the samples, so a read that answers true without
    // storing anything is noticed.
    double x = 0.5;
    EXPECT_TRUE(a.ExchangeDouble(static_cast<std::uint32_t>(200 + k), &x));
    EXPECT_EQ(Bits(x), Bits(v.doubles[k])) << k;
  }
  for (std::size_t k = v.ints.size(); k-- > 0;) {
    std::int64_t x = 99;
    EXPECT_TRUE(a.ExchangeInt64(static_cast<std::uint32_t>(100 + k), &x));
    EXPECT_EQ(x, v.ints[k]) << k;
  }
  // An absent record answers false and keeps the caller's value.
  std::int64_t keep = 77;
  double keepDouble = 7.5;
  char* keepText = nullptr;
  EXPECT_FALSE(a.ExchangeInt64(999, &keep));
  EXPECT_FALSE(a.ExchangeDouble(999, &keepDouble));
  EXPECT_FALSE(a.ExchangeString(999, &keepText));
  EXPECT_EQ(keep, 77);
  EXPECT_EQ(keepDouble, 7.5);
  EXPECT_EQ(keepText, nullptr);
  EXPECT_EQ(a.GetError(), nullptr);
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zkel-archive-XXXXXX").string();
    // mkdtemp replaces the X characters in the buffer it is given. The string must therefore be
    // writable, and afterwards it holds the real path.
    char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    m_path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    // The error_code form does not throw for a failed removal, which matters inside a destructor.
    std::filesystem::remove_all(m_path, ignored);
  }
  // The 16-bit name of a file in the directory (ASCII directory, name as given).
  std::u16string Wide(const std::u16string& name) const {
    std::u16string wide(m_path.begin(), m_path.end());
    return wide + u"/" + name;
  }
  std::filesystem::path Path(const char* utf8Name) const { return std::filesystem::path(m_path) / utf8Name; }

 private:
  std::string m_path;
};

Bytes ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const Bytes& b) {
  // Truncation matters because tests write shorter streams over longer ones under the same name,
  // and a leftover tail would change the case.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

TEST_F(StreamArchiveTest, EveryRecordTypeRoundTripsThroughMemoryAndFiles) {
  TempDir dir;
  for (double version : {kDefault, 8.4}) {
    SCOPED_TRACE(version);
    const Values v = SampleValues(version < 9.0);
    // Memory block of exactly the stream's size.
    Bytes b = Save(version, kTypeName, nullptr, [&](CStreamArchive& a) { WriteValues(a, v); });
    {
      CMemoryStreamArchive in(b.data(), b.size(), A::kModeRead, nullptr, nullptr, kDefault);
      CheckValues(in, v);
      EXPECT_EQ(in.GetStreamSize(), static_cast<std::int64_t>(b.size()));
    }
    // A block of unknown size is bounded by the size that the stream declares.
    {
      CMemoryStreamArchive in(b.data(), CMemoryStreamArchive::kUnknownSize, A::kModeRead, kTypeName,
                              kFileSignature, kDefault);
      CheckValues(in, v);
    }
    // A file, written and read by the file back end and read whole into memory.
    const std::u16string name = dir.Wide(version < 9.0 ? u"old-\u00e9.zkv" : u"new-\u00e9.zkv");
    std::int64_t written = 0;
    {
      // The inner scope closes the file before its bytes are read back; the size noted within it
      // must equal the length found on disk afterwards.
      CFileStreamArchive out(name.c_str(), A::kModeWrite, kTypeName, nullptr, version);
      WriteValues(out, v);
      ASSERT_EQ(out.GetError(), nullptr);
      written = out.GetStreamSize();
    }
    // Opens by its UTF-8 bytes the file that the archive created from a 16-bit name, which checks
    // how the archive converts an accented letter.
    const Bytes onDisk = ReadFileBytes(dir.Path(version < 9.0 ? "old-\xC3\xA9.zkv" : "new-\xC3\xA9.zkv"));
    // Both back ends must give identical bytes for the same records, not merely streams that read
    // alike.
    EXPECT_EQ(onDisk, b);
    EXPECT_EQ(written, static_cast<std::int64_t>(onDisk.size()));
    {
      CFileStreamArchive in(name.c_str(), A::kModeRead, kTypeName, nullptr, kDefault);
      CheckValues(in, v);
      EXPECT_EQ(in.GetStreamSize(), written);
    }
    {
      CMemoryStreamArchive in(name.c_str(), A::kModeRead, kTypeName, kFileSignature, kDefault);
      CheckValues(in, v);
    }
  }
}

TEST_F(StreamArchiveTest, ReadForUpdateAppendsRecordsToAFile) {
  TempDir dir;
  const std::u16string name = dir.Wide(u"update.zkv");
  {
    // Each archive lives in its own scope, because the next one opens the same file and needs the
    // end marker that the close leaves there.
    CFileStreamArchive out(name.c_str(), A::kModeWrite, nullptr, nullptr, kDefault);
    std::int64_t v = 1;
    out.ExchangeInt64(1, &v);
  }
  {
    CFileStreamArchive up(name.c_str(), A::kModeReadUpdate, nullptr, nullptr, kDefault);
    ASSERT_EQ(up.GetError(), nullptr);
    std::int64_t v = 0;
    EXPECT_TRUE(up.ExchangeInt64(1, &v));  // direction from the mode: read
    EXPECT_EQ(v, 1);
    v = 2;
    // A tag may occur once in a stream, and the records already in the file count, not just those
    // added in this session.
    EXPECT_FALSE(up.ExchangeInt64(1, &v, A::kDirectionWrite));  // already in the stream
    // The explicit direction overrides the mode, which by itself means reading. Without it this
    // call would look for record 2, find none and answer false.
    EXPECT_TRUE(up.ExchangeInt64(2, &v, A::kDirectionWrite));
  }
  CFileStreamArchive in(name.c_str(), A::kModeRead, nullptr, nullptr, kDefault);
  ASSERT_EQ(in.GetError(), nullptr);
  std::int64_t a = 0, b = 0;
  EXPECT_TRUE(in.ExchangeInt64(1, &a));
  EXPECT_TRUE(in.ExchangeInt64(2, &b));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
}

// An archive opened for update, appended to (which writes over the old end marker) and then given
// a read that sets an error still closes with a valid end: every record reads back.
TEST_F(StreamArchiveTest, UpdateKeepsTheStreamReadableAfterAFailedRead) {
  TempDir dir;
  const std::u16string name = dir.Wide(u"update-error.zkv");
  const auto spoilingReads = [](CStreamArchive& up) {
    double wrongKind = 0.0;
    // The data of "kept" is its count field and 5 bytes, 13 in the new form and 9 in the old.
    // Neither is the 8 of a double, so the read fails in both versions.
    EXPECT_FALSE(up.ExchangeDouble(2, &wrongKind));  // a string record read as a double
    EXPECT_EQ(up.GetErrorState(), A::kErrorBadLength);
  };
  const auto checkAll = [](CStreamArchive& in) {
    ASSERT_EQ(in.GetError(), nullptr);
    std::int64_t first = 0, appended = 0;
    char* text = nullptr;
    EXPECT_TRUE(in.ExchangeInt64(1, &first));
    EXPECT_TRUE(in.ExchangeString(2, &text));
    EXPECT_TRUE(in.ExchangeInt64(3, &appended));
    EXPECT_EQ(first, 11);
    EXPECT_STREQ(text, "kept");
    EXPECT_EQ(appended, 33);
    delete[] text;
  };
  const Body original = [](CStreamArchive& a) {
    std::int64_t v = 11;
    char text[] = "kept";
    char* p = text;
    a.ExchangeInt64(1, &v);
    a.ExchangeString(2, &p);
  };
  for (double version : {kDefault, 8.4}) {
    SCOPED_TRACE(version);
    const Bytes stream = Save(version, kTypeName, nullptr, original);
    // The file back end.
    WriteFileBytes(dir.Path("update-error.zkv"), stream);
    {
      CFileStreamArchive up(name.c_str(), A::kModeReadUpdate, kTypeName, nullptr, kDefault);
      std::int64_t v = 33;
      ASSERT_TRUE(up.ExchangeInt64(3, &v, A::kDirectionWrite));
      spoilingReads(up);
    }
    {
      CFileStreamArchive in(name.c_str(), A::kModeRead, kTypeName, nullptr, kDefault);
      checkAll(in);
    }
    // The memory back end, in a block with room for the appended record.
    Bytes block = stream;
    // The appended integer needs 20 bytes in the new form and 12 in the old, so 64 more are ample.
    // The filler behind the new end must not be taken for records by the reader below.
    block.resize(stream.size() + 64, 0xCD);
    {
      CMemoryStreamArchive up(block.data(), block.size(), A::kModeReadUpdate, kTypeName, nullptr, kDefault);
      std::int64_t v = 33;
      ASSERT_TRUE(up.ExchangeInt64(3, &v, A::kDirectionWrite));
      spoilingReads(up);
    }
    CMemoryStreamArchive in(block.data(), block.size(), A::kModeRead, kTypeName, nullptr, kDefault);
    checkAll(in);
  }
}

TEST_F(StreamArchiveTest, SpecialFilesFailAtOnceInEveryMode) {
  TempDir dir;
  const std::filesystem::path fifo = dir.Path("fifo.zkv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path folder = dir.Path("folder.zkv");
  std::filesystem::create_directory(folder);
  const auto start = std::chrono::steady_clock::now();
  // A plain open of the FIFO would wait for its peer for ever.
  for (const std::filesystem::path& path : {fifo, folder, std::filesystem::path("/dev/zero")}) {
    SCOPED_TRACE(path.string());
    const std::string narrow = path.string();
    const std::u16string wide(narrow.begin(), narrow.end());
    for (std::uint32_t mode : {A::kModeRead, A::kModeReadUpdate, A::kModeWrite}) {
      SCOPED_TRACE(mode);
      CFileStreamArchive file(wide.c_str(), mode, kTypeName, nullptr, kDefault);
      EXPECT_EQ(file.GetErrorState(), A::kErrorOpen);
    }
    CMemoryStreamArchive whole(wide.c_str(), A::kModeRead, kTypeName, nullptr, kDefault);
    EXPECT_EQ(whole.GetErrorState(), A::kErrorOpen);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // A write that replaced the path with a new regular file would also come back quickly; the FIFO
  // must still be there as it was.
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// ---- Names, signatures and helpers ---------------------------------------------------------------

TEST_F(StreamArchiveTest, ObjectTypeNameAndSignatureChecks) {
  TempDir dir;
  Bytes b = Save(kDefault, "ZORKEL SHAPE CONTEXT", nullptr, [](CStreamArchive&) {});
  {
    CMemoryStreamArchive in(b.data(), b.size(), A::kModeRead, kTypeName, nullptr, kDefault);
    // The stream itself is sound, and the same bytes open without an error below when no name is
    // expected. State 7 is thus about the name alone.
    EXPECT_EQ(in.GetErrorState(), 7);
    EXPECT_EQ(Message(in.GetError()), u"Stream does not contain an object of the expected type.");
  }
  {
    CMemoryStreamArchive in(b.data(), b.size(), A::kModeRead, nullptr, nullptr, kDefault);
    EXPECT_EQ(in.GetError(), nullptr);
    EXPECT_STREQ(in.GetObjectTypeName(), "ZORKEL SHAPE CONTEXT");
  }
  // A stream without a name satisfies any expected name.
  Bytes unnamed = Save(kDefault, nullptr, nullptr, [](CStreamArchive&) {});
  {
    CMemoryStreamArchive in(unnamed.data(), unnamed.size(), A::kModeRead, kTypeName, nullptr, kDefault);
    EXPECT_EQ(in.GetError(), nullptr);
  }
  // A legacy stream with another signature: the back end's error object.
  Bytes legacy = Save(7.0, nullptr, "SOME OTHER FILE", [](CStreamArchive&) {});
  {
    CMemoryStreamArchive in(legacy.data(), legacy.size(), A::kModeRead, nullptr, kFileSignature, kDefault);
    EXPECT_EQ(in.GetErrorState(), 2);
    EXPECT_EQ(Message(in.GetError()), u"Invalid stream.");
  }
  WriteFileBytes(dir.Path("legacy.zkv"), legacy);
  {
    CFileStreamArchive in(dir.Wide(u"legacy.zkv").c_str(), A::kModeRead, nullptr, kFileSignature, kDefault);
    // The file back end reports the same mismatch in its own words. The test asks for some error
    // state and that message, not for the memory back end's state 2.
    EXPECT_NE(in.GetErrorState(), 0);
    EXPECT_EQ(Message(in.GetError()),
              u"Unable to open or access file, or file contains an invalid stream.");
  }
  {
    CFileStreamArchive in(dir.Wide(u"missing.zkv").c_str(), A::kModeRead, nullptr, nullptr, kDefault);
    EXPECT_EQ(in.GetErrorState(), 1);
    // The memory archive reads the named file whole. A missing file gives it state 1 as well, but
    // the message stays that of the memory back end.
    CMemoryStreamArchive whole(dir.Wide(u"missing.zkv").c_str(), A::kModeRead, nullptr, nullptr, kDefault);
    EXPECT_EQ(whole.GetErrorState(), 1);
    EXPECT_EQ(Message(whole.GetError()), u"Invalid stream.");
  }
}

TEST_F(StreamArchiveTest, LegacyNameStringsFollowTheFormatVersion) {
  for (double version : {8.4, 9.0}) {
    SCOPED_TRACE(version);
    Bytes b = Save(version, nullptr, nullptr, [](CStreamArchive& a) {
      // Leaves a record below format version 9.0 and nothing from there on, as the failed
      // ExchangeString for tag 50 shows for 9.0.
      a.WriteLegacyString(50, kTypeName);
      char other[] = "OTHER";
      char* p = other;
      a.ExchangeString(51, &p);
    });
    CMemoryStreamArchive in(b.data(), b.size(), A::kModeRead, nullptr, nullptr, kDefault);
    char* p = nullptr;
    EXPECT_EQ(in.ExchangeString(50, &p), version < 9.0);
    delete[] p;
    EXPECT_TRUE(in.MatchLegacyString(50, kTypeName));
    // Record 51 holds "OTHER" in both streams. Below 9.0 that is a mismatch; from 9.0 on the match
    // is granted without regard to the record, and likewise for the absent tag 52.
    EXPECT_EQ(in.MatchLegacyString(51, kTypeName), version >= 9.0);
    EXPECT_EQ(in.MatchLegacyString(52, kTypeName), version >= 9.0);  // absent, not the legacy form
  }
  Bytes legacy = Save(7.0, nullptr, kFileSignature, [](CStreamArchive&) {});
  CMemoryStreamArchive in(legacy.data(), legacy.size(), A::kModeRead, nullptr, kFileSignature, kDefault);
  // The format version here is 7.0, below the limit, and yet an absent name is accepted. The
  // legacy form is an exception of its own.
  EXPECT_TRUE(in.MatchLegacyString(52, kTypeName));  // absent in a legacy-form stream
}

// Changes values differently in each direction, so a call that is missing, doubled or in the wrong
// direction shows in the result. The integer 21 is stored as 42 and read as 43; 1.25 is stored as
// 2.5 and read as 3.5.
class DoublingObserver : public CStreamVersion {
 public:
  explicit DoublingObserver(int* destroyed) : m_destroyed(destroyed) {}
  ~DoublingObserver() override { ++*m_destroyed; }
  void OnInteger(std::uint32_t, std::int64_t* value) override { *value = IsReading() ? *value + 1 : *value * 2; }
  void OnDouble(std::uint32_t, double* value) override { *value = IsReading() ? *value + 1 : *value * 2; }

 private:
  int* m_destroyed;
};

TEST_F(StreamArchiveTest, ObserverSeesEveryValueAndIsOwned) {
  int destroyed = 0;
  Bytes b = Save(9.0, nullptr, nullptr, [&](CStreamArchive& a) {
    a.SetValueObserver(new DoublingObserver(&destroyed));
    EXPECT_FALSE(a.GetValueObserver()->IsReading());
    EXPECT_EQ(a.GetValueObserver()->StreamVersion(), 10.2);
    std::int64_t i = 21;
    double d = 1.25;
    a.ExchangeInt64(1, &i);
    a.ExchangeDouble(2, &d);
    // The observer is handed the archive's copy on writing. Otherwise a caller that writes the
    // same variable again would write a value already changed.
    EXPECT_EQ(i, 21);  // the caller's variables keep their values
    EXPECT_EQ(d, 1.25);
  });
  EXPECT_EQ(destroyed, 2);  // the size-only run's and the writer's
  {
    CMemoryStreamArchive in(b.data(), b.size(), A::kModeRead, nullptr, nullptr, kDefault);
    // The archive takes ownership, so the caller must neither keep nor delete the observer.
    // Setting null below destroys it at once, without waiting for the archive to close.
    in.SetValueObserver(new DoublingObserver(&destroyed));
    EXPECT_TRUE(in.GetValueObserver()->IsReading());
    EXPECT_EQ(in.SetObserverVersion(9.0)->StreamVersion(), 9.0);
    std::int64_t i = 0;
    double d = 0;
    EXPECT_TRUE(in.ExchangeInt64(1, &i));
    EXPECT_TRUE(in.ExchangeDouble(2, &d));
    EXPECT_EQ(i, 43);
    EXPECT_EQ(d, 3.5);
    in.SetValueObserver(nullptr);
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(in.SetObserverVersion(1.0), nullptr);
  }
}

TEST_F(StreamArchiveTest, WritesStayInsideTheBlockAndTagsOccurOnce) {
  // A block too small for the stream: the archive fails instead of writing past it.
  auto small = std::make_unique<std::uint8_t[]>(100);
  {
    // The fixed header alone needs 124 bytes, so with 100 the archive fails while it opens, and
    // the exchange below is refused because of that error.
    CMemoryStreamArchive out(small.get(), 100, A::kModeWrite, kTypeName, nullptr, kDefault);
    EXPECT_EQ(out.GetErrorState(), 2);
    EXPECT_EQ(Message(out.GetError()), u"Invalid stream.");
    std::int64_t v = 1;
    EXPECT_FALSE(out.ExchangeInt64(1, &v));
  }
  // A tag written twice: the second write is refused and the first value stays.
  Bytes b = Save(kDefault, nullptr, nullptr, [](CStreamArchive& a) {
    std::int64_t first = 1, second = 2;
    EXPECT_TRUE(a.ExchangeInt64(5, &first));
    EXPECT_FALSE(a.ExchangeInt64(5, &second));
    // Refusing a repeated tag is an answer, not an error; the archive stays usable, and the size
    // below shows room for one record of 20 bytes.
    EXPECT_EQ(a.GetErrorState(), 0);
  });
  EXPECT_EQ(b.size(), 124u + 20u + 4u);
  CMemoryStreamArchive in(b.data(), b.size(), A::kModeRead, nullptr, nullptr, kDefault);
  std::int64_t v = 0;
  EXPECT_TRUE(in.ExchangeInt64(5, &v));
  EXPECT_EQ(v, 1);
}

// ---- Malformed streams ---------------------------------------------------------------------------

// A valid new-format header (no name) followed by raw records and the end marker.
class RawStream {
 public:
  explicit RawStream(bool oldFormat) : m_old(oldFormat) {
    // Lets the archive write the header, then strips the end marker so that raw records can follow
    // directly. The total is remembered as it stood in this header, for Finish to compare.
    m_bytes = Save(oldFormat ? 8.4 : kDefault, nullptr, nullptr, [](CStreamArchive&) {});
    m_headerTotal = StoredTotal(m_bytes);
    m_bytes.erase(m_bytes.end() - 4, m_bytes.end());  // without its end marker
  }
  RawStream& U32(std::uint64_t v) { return Put(v, 4); }
  RawStream& U64(std::uint64_t v) { return Put(v, 8); }
  // Lengths have 4 bytes in the old form and 8 in the new. String counts are not covered by this,
  // so a case for the old form has to put them in with U32.
  RawStream& Len(std::uint64_t v) { return Put(v, m_old ? 4 : 8); }
  RawStream& Text(const char* s, std::size_t n) {
    m_bytes.insert(m_bytes.end(), s, s + n);
    return *this;
  }
  // The stream, its total size (record -5) made its length unless a case changed it.
  Bytes Finish(bool endMarker = true) {
    Bytes b = m_bytes;
    if (endMarker) b.insert(b.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    // A total that still has the header's value was not touched by the case and is corrected to
    // the real length. One that was changed on purpose, such as the zero in a case below, is left,
    // or the case would test nothing.
    if (StoredTotal(b) == m_headerTotal) SetStoredTotal(b, b.size());
    return b;
  }
  Bytes& Raw() { return m_bytes; }

 private:
  RawStream& Put(std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  bool m_old;
  Bytes m_bytes;
  std::uint64_t m_headerTotal = 0;
};

// A record to read back: its tag and its kind (i integer, d double, s string, m legacy name).
struct Probe {
  std::uint32_t tag;
  char kind;
};

// Opens an exactly sized heap copy (so that the sanitizer sees any read outside it), reads the
// probes and answers the error state; an error must carry one of the archive's messages.
std::int32_t OpenAndRead(const Bytes& stream, const std::vector<Probe>& probes) {
  // An empty stream still gets one byte, but the archive is told size 0 and must not read it.
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[stream.size() == 0 ? 1 : stream.size()]);
  // The data pointer of an empty vector may be null, and memcpy must not be given one even for no
  // bytes.
  if (!stream.empty()) std::memcpy(block.get(), stream.data(), stream.size());
  CMemoryStreamArchive in(block.get(), stream.size(), A::kModeRead, nullptr, nullptr, kDefault);
  for (const Probe& probe : probes) {
    std::int64_t i = 0;
    double d = 0;
    char* s = nullptr;
    switch (probe.kind) {
      case 'i': in.ExchangeInt64(probe.tag, &i); break;
      case 'd': in.ExchangeDouble(probe.tag, &d); break;
      case 's':
        in.ExchangeString(probe.tag, &s);
        if (s != nullptr) {
          // The text came out of the stream beside at least a header, so a length that reaches the
          // stream's size means that the terminator was missed.
          EXPECT_LT(std::strlen(s), stream.size());
        }
        delete[] s;
        break;
      default: in.MatchLegacyString(probe.tag, kTypeName); break;
    }
  }
  const CReportableException* e = in.GetError();
  if (e != nullptr) {
    const std::u16string m = Message(e);
    EXPECT_TRUE(m == u"Stream is corrupt." || m == u"Invalid stream." ||
                m == u"Stream does not contain an object of the expected type.")
        << std::string(m.begin(), m.end());
  }
  return in.GetErrorState();
}

TEST_F(StreamArchiveTest, MalformedRecordsGiveTheArchiveErrors) {
  struct Row {
    const char* what;
    Bytes stream;
    // In the rows below, 5 stands for a record that was found but whose content does not fit, 2
    // for a stream with no known beginning or whose records do not lead to an end marker, and 1
    // for a header with missing or wrong records.
    std::int32_t state;
    char kind = 'i';
  };
  // So close to 2^64 that adding an offset of 16 or more wraps round to a small number. A bound
  // check has to compare the length with the bytes that remain, not the sum with the size.
  const std::uint64_t huge = 0xFFFFFFFFFFFFFFF0u;
  std::vector<Row> rows;
  rows.push_back({"string count 0", RawStream(false).U32(1).Len(8).U64(0).Finish(), 5, 's'});
  rows.push_back({"string count differs from length", RawStream(false).U32(1).Len(8 + 3).U64(4).Text("ab\0", 3).Finish(), 5, 's'});
  // Count and length agree here; the last byte is c instead of NUL, so the text would run on into
  // the following bytes.
  rows.push_back({"string without terminator", RawStream(false).U32(1).Len(8 + 3).U64(3).Text("abc", 3).Finish(), 5, 's'});
  rows.push_back({"string count past the data", RawStream(false).U32(1).Len(8).U64(huge).Finish(), 5, 's'});
  rows.push_back({"integer of length 4 in the new format", RawStream(false).U32(1).Len(4).U32(7).Finish(), 5});
  // The old form's count field has 4 bytes and the record 2, so the length must be checked before
  // the count is read or subtracted.
  rows.push_back({"old-format string length below its count field", RawStream(true).U32(1).Len(2).Text("\0\0", 2).Finish(), 5, 's'});
  rows.push_back({"length past the end", RawStream(false).U32(1).Len(huge).U64(0).Finish(), 2});
  // The value has 8 bytes. The ninth is taken from the end marker, which leaves 3 bytes, too few
  // for another tag.
  rows.push_back({"length just past the end", RawStream(false).U32(1).Len(9).U64(0).Finish(), 2});
  rows.push_back({"no end marker", RawStream(false).U32(1).Len(8).U64(0).Finish(false), 2});
  rows.push_back({"empty block", Bytes{}, 2});
  rows.push_back({"unknown magic", Bytes{1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF}, 2});
  rows.push_back({"magic alone", Bytes{0x32, 0x54, 0x76, 0x98, 0xFF, 0xFF, 0xFF, 0xFF}, 1});
  {
    RawStream r(false);
    r.Raw()[104] = 0x01;  // the format-version tag becomes an owner's tag: -6 absent
    // 0xFFFFFFFA is tag -6. With the header's own record renamed, this one is what the archive
    // finds for the format version, and its 4 bytes cannot hold a double.
    Bytes b = r.U32(0xFFFFFFFA).Len(4).U32(0).Finish();
    rows.push_back({"format version of length 4", b, 5});
  }
  {
    RawStream r(false);
    // Offset 84 is the first character of the signature: the record starts at 64, followed by 4
    // bytes of tag, 8 of length and 8 of count.
    r.Raw()[84] = 'X';  // signature differs
    rows.push_back({"wrong signature", r.Finish(), 1});
  }
  {
    RawStream r(false);
    for (int i = 0; i < 8; ++i) r.Raw()[16 + i] = 0;  // total size 0
    rows.push_back({"total size not positive", r.Finish(), 1});
  }
  {
    RawStream r(false);
    r.Raw()[36] = 0x23;  // format mark no legacy magic
    rows.push_back({"wrong format mark", r.Finish(), 1});
  }
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(OpenAndRead(r.stream, {{1, r.kind}}), r.state);
  }
}

TEST_F(StreamArchiveTest, DuplicateTagsInAStreamKeepLaterRecordsFindable) {
  // Three records of 20 bytes. The first of the two with tag 1 supplies the value, 11, and the
  // second must be stepped over without ending the search for tag 2.
  Bytes b = RawStream(false).U32(1).Len(8).U64(11).U32(1).Len(8).U64(22).U32(2).Len(8).U64(33).Finish();
  CMemoryStreamArchive in(b.data(), b.size(), A::kModeRead, nullptr, nullptr, kDefault);
  std::int64_t first = 0, later = 0;
  EXPECT_TRUE(in.ExchangeInt64(1, &first));
  EXPECT_TRUE(in.ExchangeInt64(2, &later));
  EXPECT_EQ(first, 11);
  EXPECT_EQ(later, 33);
}

// Cuts and flips bytes of saved streams at every position; each variant is opened over an exactly
// sized block and read whole. Every cut stream fails; no variant reads outside its block.
TEST_F(StreamArchiveTest, TruncatedAndCorruptedStreamsNeverReadOutsideTheBlock) {
  struct Source {
    double version;
    const char* signature;
  } sources[] = {{kDefault, nullptr}, {8.4, nullptr}, {7.0, kFileSignature}};
  const std::vector<Probe> probes = {{1, 'i'}, {2, 'd'}, {3, 's'}, {4, 'm'},
                                     {A::kTagObjectType, 's'}, {A::kTagSecondName, 's'}};
  for (const Source& s : sources) {
    SCOPED_TRACE(s.version);
    const Bytes saved = Save(s.version, kTypeName, s.signature, [](CStreamArchive& a) {
      std::int64_t i = -5;
      double d = 2.0;
      char text[] = "payload";
      char* p = text;
      a.ExchangeInt64(1, &i);
      a.ExchangeDouble(2, &d);
      a.ExchangeString(3, &p);
      a.WriteLegacyString(4, kTypeName);
      a.SetObjectTypeName("SECOND");
    });
    // The undamaged stream has to pass with the same probes, or the failures counted below would
    // say nothing about the damage.
    ASSERT_EQ(OpenAndRead(saved, probes), 0);
    for (std::size_t cut = 0; cut < saved.size(); ++cut) {
      const Bytes prefix(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut));
      // Holds even for the longest prefix, which lacks one byte of the end marker, and for the
      // empty one.
      EXPECT_NE(OpenAndRead(prefix, probes), 0) << "cut at " << cut;
    }
    int failures = 0;
    for (std::size_t at = 0; at < saved.size(); ++at) {
      // The masks change the lowest bit, the highest bit and all bits: small shifts of a length,
      // very large values and full inversions.
      for (std::uint8_t mask : {0x01, 0x80, 0xFF}) {
        Bytes flipped = saved;
        flipped[at] ^= mask;
        if (OpenAndRead(flipped, probes) != 0) ++failures;
      }
    }
    // Not every flip can be noticed. A changed bit within the integer's or the double's data gives
    // another valid value, so the test asks for some failures and leaves the bounds to
    // OpenAndRead's exact block.
    EXPECT_GT(failures, 0);
  }
}

// A stream whose record -5 is smaller than its file reads as its bytes in a block of unknown size
// do, through both file back ends and a block of known size: the declared total bounds the stream
// in all four.
TEST_F(StreamArchiveTest, EveryBackEndReadsAStreamUpToItsDeclaredTotal) {
  TempDir dir;
  const Body body = [](CStreamArchive& a) {
    std::int64_t v = 77;
    a.ExchangeInt64(1, &v);
  };
  struct Form {
    double version;
    const char* legacy;
  };
  for (const Form form : {Form{kDefault, nullptr}, Form{8.4, nullptr}, Form{7.0, kFileSignature}}) {
    const Bytes saved = Save(form.version, kTypeName, form.legacy, body);
    struct Case {
      const char* name;
      std::uint64_t total;
      std::size_t trailing;
      bool readable;
    };
    // Taking 4 off the total hides the end marker, though its bytes are still there. Taking 12 off
    // also hides the last 8 bytes of the integer record, in all three forms. A total of 4 covers
    // the magic and nothing else.
    const Case cases[] = {
        {"true total", saved.size(), 0, true},
        {"true total, bytes after the end", saved.size(), 16, true},
        {"total short of the end marker", saved.size() - 4, 0, false},
        {"total short of the last record", saved.size() - 12, 16, false},
        {"total short of its own record", 4, 0, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (form.legacy != nullptr ? ", legacy" : "") + ", version " +
                   std::to_string(form.version));
      Bytes stream = saved;
      SetStoredTotal(stream, c.total);
      stream.resize(stream.size() + c.trailing, 0xCD);
      WriteFileBytes(dir.Path("total.zkv"), stream);
      const std::u16string name = dir.Wide(u"total.zkv");
      CFileStreamArchive file(name.c_str(), A::kModeRead, kTypeName, form.legacy, kDefault);
      CMemoryStreamArchive whole(name.c_str(), A::kModeRead, kTypeName, form.legacy, kDefault);
      CMemoryStreamArchive block(stream.data(), CMemoryStreamArchive::kUnknownSize, A::kModeRead, kTypeName,
                                 form.legacy, kDefault);
      // This archive knows the real length, trailing filler included, which can exceed the
      // declared total. The smaller of the two has to win, or it would accept streams that the
      // others refuse.
      CMemoryStreamArchive sized(stream.data(), stream.size(), A::kModeRead, kTypeName, form.legacy, kDefault);
      // The list needs one element type, hence the casts to the common base.
      for (CStreamArchive* archive : {static_cast<CStreamArchive*>(&file), static_cast<CStreamArchive*>(&whole),
                                      static_cast<CStreamArchive*>(&block), static_cast<CStreamArchive*>(&sized)}) {
        EXPECT_EQ(archive->GetError() == nullptr, c.readable);
        std::int64_t v = 0;
        EXPECT_EQ(archive->ExchangeInt64(1, &v), c.readable);
      }
    }
  }
}

// The close of an update makes record -5 the stream's size again, on both back ends, appended to
// or not.
TEST_F(StreamArchiveTest, UpdateLeavesTheDeclaredTotalTrue) {
  TempDir dir;
  const Body body = [](CStreamArchive& a) {
    std::int64_t v = 5;
    a.ExchangeInt64(1, &v);
  };
  for (double version : {kDefault, 8.4}) {
    for (bool append : {true, false}) {
      SCOPED_TRACE(std::to_string(version) + (append ? ", appended" : ", not appended"));
      Bytes stream = Save(version, kTypeName, nullptr, body);
      // The update has to open in spite of a total that points past the end of the file; otherwise
      // its close could not put the total right.
      SetStoredTotal(stream, stream.size() + 100);  // an untrue total larger than the stream
      WriteFileBytes(dir.Path("update.zkv"), stream);
      {
        CFileStreamArchive up(dir.Wide(u"update.zkv").c_str(), A::kModeReadUpdate, kTypeName, nullptr, kDefault);
        ASSERT_EQ(up.GetError(), nullptr);
        std::int64_t v = 6;
        if (append) {
          ASSERT_TRUE(up.ExchangeInt64(2, &v, A::kDirectionWrite));
        }
      }
      const Bytes onDisk = ReadFileBytes(dir.Path("update.zkv"));
      // Read after the update's scope has ended, since the close writes the total. It holds also
      // when nothing was appended.
      EXPECT_EQ(StoredTotal(onDisk), onDisk.size());
      if (!append) continue;  // a block not appended to is not written
      Bytes block = stream;
      block.resize(stream.size() + 64, 0xCD);
      {
        CMemoryStreamArchive up(block.data(), block.size(), A::kModeReadUpdate, kTypeName, nullptr, kDefault);
        std::int64_t v = 6;
        ASSERT_TRUE(up.ExchangeInt64(2, &v, A::kDirectionWrite));
      }
      // The block is longer than its stream, so its own size cannot serve as the reference. The
      // file got the same record appended to the same bytes and gives the expected length.
      EXPECT_EQ(StoredTotal(block), onDisk.size());
      // With an unknown size the reader relies on the declared total. Had the close left the old
      // one, it would reach past the new end or miss the appended record.
      CMemoryStreamArchive in(block.data(), CMemoryStreamArchive::kUnknownSize, A::kModeRead, kTypeName, nullptr,
                              kDefault);
      std::int64_t v = 0;
      EXPECT_TRUE(in.ExchangeInt64(2, &v));
      EXPECT_EQ(v, 6);
    }
  }
}

TEST_F(StreamArchiveTest, TruncatedFilesFailWithTheFileError) {
  TempDir dir;
  const Bytes saved = Save(kDefault, kTypeName, nullptr, [](CStreamArchive& a) {
    double d = 2.0;
    a.ExchangeDouble(2, &d);
  });
  // The cuts fall before any byte, inside the magic, inside the writer version's value at 56 to
  // 63, inside the last double, where 4 bytes of marker and 6 of value are gone, and inside the
  // end marker.
  for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{60}, saved.size() - 10, saved.size() - 1}) {
    SCOPED_TRACE(cut);
    WriteFileBytes(dir.Path("cut.zkv"), Bytes(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut)));
    CFileStreamArchive in(dir.Wide(u"cut.zkv").c_str(), A::kModeRead, kTypeName, nullptr, kDefault);
    EXPECT_EQ(Message(in.GetError()),
              u"Unable to open or access file, or file contains an invalid stream.");
    CMemoryStreamArchive whole(dir.Wide(u"cut.zkv").c_str(), A::kModeRead, kTypeName, nullptr, kDefault);
    EXPECT_EQ(Message(whole.GetError()), u"Invalid stream.");
  }
}

}  // namespace
