/*
 * Checks how CWideString keeps its size, capacity and terminator through construction, copying,
 * appending and resizing, and how text converts from and to UTF-8. The size counts the terminator,
 * so "abc" has size 4 and length 3; only an array emptied by RemoveTail has size 0 and null data.
 * Capacity grows in whole grow steps.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/obj_array.h"
#include "foundation/wide_string.h"

namespace {

std::u16string Text(const CWideString& s) { return std::u16string(s.GetText()); }

TEST(WideStringTest, DefaultStringAndAppendingText) {
  CWideString s;
  EXPECT_EQ(s.GetCapacity(), 32);
  EXPECT_EQ(s.GetSize(), 1);
  EXPECT_EQ(s.GetGrowStep(), 32);
  EXPECT_EQ(s.GetData()[0], 0);
  s.Append(u"abc");
  EXPECT_EQ(s.GetSize(), 4);
  EXPECT_EQ(s.GetCapacity(), 32);
  EXPECT_EQ(Text(s), u"abc");
  s.Append(std::u16string(40, u'x').c_str());
  // 3 old characters, 40 new ones and one terminator make 44, which no longer fits 32, so the
  // capacity goes up to the next multiple of the step, 64.
  EXPECT_EQ(s.GetSize(), 44);
  EXPECT_EQ(s.GetCapacity(), 64);
  EXPECT_EQ(s.GetGrowStep(), 32);  // multiplier 1
  EXPECT_EQ(s.GetLength(), 43);
}

TEST(WideStringTest, AppendingStringsKeepsOneTerminator) {
  CWideString ab(u"ab");
  EXPECT_EQ(ab.GetGrowStep(), 1);
  ab.Append(CWideString(u"xy"));
  // Two sizes of 3 give 5, not 6, because the first terminator is overwritten by the appended
  // text.
  EXPECT_EQ(ab.GetSize(), 5);
  EXPECT_EQ(Text(ab), u"abxy");

  // An array without characters (no terminator yet) takes the other's characters as they are.
  CWideString none(u"");
  // This takes away the terminator itself. GetData is then null, while GetText still answers a
  // readable empty text.
  none.RemoveTail(1);
  EXPECT_EQ(none.GetSize(), 0);
  EXPECT_EQ(none.GetData(), nullptr);
  EXPECT_EQ(none.GetText()[0], 0);
  none.Append(CWideString(u"de"));
  EXPECT_EQ(none.GetSize(), 3);
  EXPECT_EQ(Text(none), u"de");
  none.RemoveTail(3);
  none.Append(u"abc");
  EXPECT_EQ(none.GetSize(), 4);
  none.Append(u"de");
  EXPECT_EQ(Text(none), u"abcde");
  EXPECT_EQ(none.GetSize(), 6);

  // Appending a string, or a part of its own text, to itself.
  CWideString self(u"ha");
  // The source is the very buffer that may be reallocated to make room, so Append must not read
  // the old memory after growing. The next append does the same with a pointer into the middle of
  // the text.
  self.Append(self);
  EXPECT_EQ(Text(self), u"haha");
  EXPECT_EQ(self.GetSize(), 5);
  self.Append(self.GetData() + 2);
  EXPECT_EQ(Text(self), u"hahaha");
  self.Append(static_cast<const char16_t*>(nullptr));
  EXPECT_EQ(Text(self), u"hahaha");
}

TEST(WideStringTest, ConstructionAndCopies) {
  CWideString fromNull(static_cast<const char16_t*>(nullptr));
  EXPECT_EQ(fromNull.GetSize(), 1);
  EXPECT_EQ(Text(fromNull), u"");

  CWideString forty(std::u16string(39, u'a').c_str());
  ASSERT_EQ(forty.GetSize(), 40);
  CWideString copy(forty);
  // The copy does not take over the source's exact fit: 40 elements are rounded up to 64 with a
  // step of 32.
  EXPECT_EQ(copy.GetCapacity(), 64);
  EXPECT_EQ(copy.GetSize(), 40);
  EXPECT_EQ(copy.GetGrowStep(), 32);
  EXPECT_EQ(Text(copy), Text(forty));

  CWideString empty(u"");
  empty.RemoveTail(1);
  CWideString emptyCopy(empty);
  EXPECT_EQ(emptyCopy.GetData(), nullptr);
  EXPECT_EQ(emptyCopy.GetSize(), 0);

  // The explicit 64-bit type selects the constructor that takes a length: 5 zero characters plus
  // the terminator.
  CWideString zeros(std::int64_t{5});
  EXPECT_EQ(zeros.GetSize(), 6);
  EXPECT_EQ(zeros.GetCapacity(), 32);
  for (std::int64_t i = 0; i < 6; ++i) EXPECT_EQ(zeros.GetData()[i], 0);

  // Assignment is Assign of the text: the destination keeps its grow step.
  CWideString target;
  target = forty;
  EXPECT_EQ(target.GetGrowStep(), 32);
  EXPECT_EQ(target.GetCapacity(), 64);
  EXPECT_EQ(Text(target), Text(forty));
  target = u"z";
  EXPECT_EQ(target.GetSize(), 2);
  EXPECT_EQ(target.GetCapacity(), 64);

  CWideString resized(u"ab");
  // Resize takes a length without the terminator, so 4 gives size 5, and the added places are
  // filled with the given character.
  resized.Resize(4, u'-');
  EXPECT_EQ(Text(resized), u"ab--");
  EXPECT_EQ(resized.GetSize(), 5);
  resized.Resize(1, u'-');
  EXPECT_EQ(Text(resized), u"a");
}

TEST(WideStringTest, AssignMultiByteConvertsUtf8) {
  struct Case {
    const char* narrow;
    std::u16string wide;
  };
  // Malformed input gives an empty text, and even the valid "bad" before a truncated sequence is
  // dropped. The literals are split before "e" because it would otherwise be read as another digit
  // of the hex escape.
  const Case cases[] = {
      {"Gr\xC3\xBC\xC3\x9F" "e", u"Gr\u00FC\u00DFe"},
      {"", u""},
      {"a\xE2\x82\xAC", u"a\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
      {"bad\xC3", u""},                      // a truncated sequence
      {"\xC0\xAF", u""},                     // an overlong form
      {"\xED\xA0\x80", u""},                 // a surrogate code point
      {"\xFF", u""},
  };
  for (const Case& c : cases) {
    CWideString s;
    s.AssignMultiByte(c.narrow);
    EXPECT_EQ(Text(s), c.wide) << c.narrow;
    EXPECT_EQ(s.GetSize(), static_cast<std::int64_t>(c.wide.size()) + 1) << c.narrow;
  }
  CWideString s(u"old");
  s.AssignMultiByte(nullptr);
  EXPECT_EQ(s.GetSize(), 1);
}

TEST(WideStringTest, StringElementsInAnObjectArray) {
  CObjArray<CWideString> names;
  names.SetSize(2);
  names[0] = u"first";
  names[1].Assign(std::u16string(50, u'n').c_str());
  names.SetSize(7);  // a reallocation assigns the texts over
  EXPECT_EQ(Text(names[0]), u"first");
  EXPECT_EQ(names[1].GetSize(), 51);
  EXPECT_EQ(names[6].GetSize(), 1);
  EXPECT_EQ(names[6].GetCapacity(), 32);
}

TEST(WideStringTest, NarrowStringConversion) {
  CNarrowString ascii(u"name");
  EXPECT_EQ(ascii.GetSize(), 5);
  EXPECT_STREQ(ascii.GetText(), "name");
  CNarrowString german(u"Gr\u00FC\u00DFe");
  // The u-umlaut and the sharp s take 2 bytes each, so 5 characters become 7 bytes plus the
  // terminator.
  EXPECT_EQ(german.GetSize(), 8);
  EXPECT_STREQ(german.GetText(), "Gr\xC3\xBC\xC3\x9F" "e");
  CNarrowString emoji(u"\U0001F600!");
  EXPECT_STREQ(emoji.GetText(), "\xF0\x9F\x98\x80!");
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  CNarrowString unpaired(lone);
  EXPECT_STREQ(unpaired.GetText(), "a?b");
  CNarrowString none(nullptr);
  EXPECT_STREQ(none.GetText(), "");
  EXPECT_EQ(none.GetSize(), 1);
}

}  // namespace
