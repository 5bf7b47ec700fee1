// The DXF character streams over files and memory blocks: look-ahead, end of input, line ends,
// counting and bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dxf_test_support.h"
#include "persistence/dxf_stream.h"

namespace {

using dxftest::ScratchFolder;
using dxftest::Wide;

// Collects characters until ReadChar answers kDxfEndOfInput, which is not appended. The loop ends
// only through that value, so a stream that failed to report its end would hang the test.
std::u16string Drain(CDxfStream& stream) {
  std::u16string text;
  for (char16_t c = stream.ReadChar(); c != kDxfEndOfInput; c = stream.ReadChar()) text.push_back(c);
  return text;
}

TEST(DxfFileStream, PeekLooksAheadAndTheEndStays) {
  ScratchFolder folder;
  dxftest::WriteFile(folder.Path("ab.dxf"), "AB");
  dxftest::WriteFile(folder.Path("empty.dxf"), "");
  CDxfFileStream ab(Wide(folder.Path("ab.dxf")).c_str(), CDxfFileStream::kModeRead);
  ASSERT_TRUE(ab.IsOpen());
  EXPECT_EQ(ab.Peek(), u'A');
  // The second Peek shows that the first consumed nothing; ReadChar must still answer A
  // afterwards.
  EXPECT_EQ(ab.Peek(), u'A');
  EXPECT_EQ(ab.ReadChar(), u'A');
  EXPECT_EQ(ab.ReadChar(), u'B');
  EXPECT_EQ(ab.Peek(), kDxfEndOfInput);
  EXPECT_FALSE(ab.Advance());
  EXPECT_EQ(ab.Peek(), kDxfEndOfInput);

  CDxfFileStream empty(Wide(folder.Path("empty.dxf")).c_str(), CDxfFileStream::kModeRead);
  ASSERT_TRUE(empty.IsOpen());
  EXPECT_EQ(empty.Peek(), kDxfEndOfInput);
  EXPECT_FALSE(empty.Advance());

  CDxfFileStream missing(Wide(folder.Path("missing.dxf")).c_str(), CDxfFileStream::kModeRead);
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(missing.Peek(), kDxfEndOfInput);
  CDxfFileStream directory(Wide(folder.Path("")).c_str(), CDxfFileStream::kModeRead);
  EXPECT_FALSE(directory.IsOpen());
  // ab.dxf exists and opened above, so the mode value 7 alone makes this open fail.
  CDxfFileStream badMode(Wide(folder.Path("ab.dxf")).c_str(), 7);
  EXPECT_FALSE(badMode.IsOpen());
}

// A file and a block of the same bytes read as the same characters: a lone CR, a CR LF pair and a
// CR at the end are each one line end, high bytes are characters and 0xFF ends the input.
TEST(DxfFileStream, ReadsLineEndsAsTheMemoryStreamDoes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string expected;
  };
  // The first row gives its length, 9, and yields 8 characters because CR LF shrinks to one line
  // end. In CR CR LF the first CR stands alone and the second pairs with the LF, which makes two
  // ends; LF CR makes two as well, since a pair must start with the CR.
  const Case cases[] = {
      {"high bytes and line ends", std::string("a\r\nb\rc\x80\xfe\r", 9),
       std::u16string{u'a', u'\n', u'b', u'\n', u'c', 0x80, 0xFE, u'\n'}},
      {"lone CRs in a value", "L\r11\r500", u"L\n11\n500"},
      {"CR CR LF", "a\r\r\nb", u"a\n\nb"},
      {"LF CR", "a\n\rb", u"a\n\nb"},
      {"0xFF", "180\xff\xff\r\n0\n", u"180"},
  };
  ScratchFolder folder;
  const std::string path = folder.Path("bytes.dxf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dxftest::WriteFile(path, c.bytes);
    CDxfFileStream file(Wide(path).c_str(), CDxfFileStream::kModeRead);
    EXPECT_EQ(Drain(file), c.expected);
    CDxfMemoryStream memory(c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()));
    EXPECT_EQ(Drain(memory), c.expected);
  }
}

TEST(DxfFileStream, WritesBytesUnchangedAndCountsWithOutputOff) {
  ScratchFolder folder;
  const std::string path = folder.Path("out.dxf");
  {
    // The inner scope destroys the stream before ReadFile looks at the file, so the bytes compared
    // are those left after the close.
    CDxfFileStream stream(Wide(path).c_str(), CDxfFileStream::kModeWrite);
    ASSERT_TRUE(stream.IsOpen());
    EXPECT_EQ(stream.Write("0\r\n", 1, 3), 3);
    EXPECT_EQ(stream.GetByteCount(), 3);
  }
  EXPECT_EQ(dxftest::ReadFile(path), "0\r\n");
  {
    CDxfFileStream stream(Wide(path).c_str(), CDxfFileStream::kModeWrite);
    stream.SetOutputEnabled(false);
    stream.Write("0\n", 1, 2);
    stream.Write("EOF", 1, 3);
    // The two switched-off writes count 2 + 3 bytes although none reaches the file.
    EXPECT_EQ(stream.GetByteCount(), 5);
  }
  EXPECT_EQ(dxftest::ReadFile(path), "");  // emptied by the open, nothing written after
}

TEST(DxfMemoryStream, EndsAtTheBoundAt0xFFAndWithoutABoundAtNul) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t size;
    std::u16string expected;
  };
  // Within a known bound a NUL is an ordinary character, so the first row yields three; the same
  // bytes with kUnknownSize stop before it. "AB\xff" and "C" are separate literals because C is a
  // hex digit and would otherwise join the escape. "CR at the bound" has its LF just outside the
  // size, where the look-ahead must not go.
  const Case cases[] = {
      {"bound", std::string("AB\0C", 4), 3, std::u16string(u"AB\0", 3)},
      {"nul without bound", std::string("AB\0C", 4), CDxfMemoryStream::kUnknownSize, u"AB"},
      {"0xFF", "AB\xff" "C", 4, u"AB"},
      {"CR LF as one LF", "a\r\nb", 4, u"a\nb"},
      {"lone CR as LF", "a\rb", 3, u"a\nb"},
      {"CR at the bound", "a\r\n", 2, u"a\n"},
      {"CR before the end", std::string("a\r\0", 3), CDxfMemoryStream::kUnknownSize, u"a\n"},
      {"high bytes", "\x80\xfe", 2, u"\x80\xfe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDxfMemoryStream stream(c.bytes.data(), c.size);
    EXPECT_EQ(Drain(stream), c.expected);
    EXPECT_FALSE(stream.Advance());
    // Compared with the block's length and not with c.size, which may be kUnknownSize.
    EXPECT_LE(stream.GetConsumed(), static_cast<std::int64_t>(c.bytes.size()));
  }
  CDxfMemoryStream closed(nullptr, 10);
  EXPECT_FALSE(closed.IsOpen());
  EXPECT_EQ(closed.Peek(), kDxfEndOfInput);
}

TEST(DxfMemoryStream, WritingNeverPassesTheBound) {
  // One byte more than the bound of 5: the last x must survive every write.
  char block[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  CDxfMemoryStream stream(block, 5, CDxfMemoryStream::kModeWrite);
  EXPECT_EQ(stream.Write("abc", 1, 3), 3);
  EXPECT_EQ(stream.Write("def", 1, 3), 0);  // does not fit: nothing copied
  EXPECT_TRUE(stream.HasOverflowed());
  // After "abc" two bytes are left. "def" was refused whole, so "de" still fits and fills them,
  // even though the overflow flag is already set.
  EXPECT_EQ(stream.Write("de", 1, 2), 2);
  // Refused bytes count too, 3 + 3 + 2, so the count tells how large the block would have had to
  // be.
  EXPECT_EQ(stream.GetByteCount(), 8);
  EXPECT_EQ(std::string(block, 6), "abcdex");

  // With output off a null block is enough to measure a text.
  CDxfMemoryStream counter(nullptr, CDxfMemoryStream::kUnknownSize, CDxfMemoryStream::kModeWrite);
  counter.SetOutputEnabled(false);
  counter.Write("0\n", 1, 2);
  counter.Write("EOF", 1, 3);
  EXPECT_EQ(counter.GetByteCount(), 5);
}

}  // namespace
