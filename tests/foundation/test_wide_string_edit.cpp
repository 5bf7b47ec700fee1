/*
 * Checks the editing operations of CWideString and the lists that hold strings and numbers. Mid,
 * Left, Right and + leave their string alone and answer a new one, while deleting, trimming and
 * lowering change the string in place. Positions count from 0.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "config/wide_string_list.h"
#include "foundation/wide_string.h"

namespace {

std::u16string Text(const CWideString& s) { return std::u16string(s.GetText()); }

TEST(WideStringEditTest, PiecesOfAText) {
  const CWideString s(u"abcde");
  // A count of -1 means everything up to the end, and a count that is too large is cut at the end
  // of the text.
  EXPECT_EQ(Text(s.Mid(0, -1)), u"abcde");
  EXPECT_EQ(Text(s.Mid(1, 2)), u"bc");
  EXPECT_EQ(Text(s.Mid(3, 100)), u"de");
  EXPECT_EQ(Text(s.Mid(9)), u"");
  EXPECT_EQ(Text(s.Left(2)), u"ab");
  EXPECT_EQ(Text(s.Right(2)), u"de");
  EXPECT_EQ(Text(s.Right(0)), u"");
  EXPECT_EQ(Text(s + CWideString(u"fg")), u"abcdefg");
  EXPECT_EQ(Text(s + u"!"), u"abcde!");
  EXPECT_EQ(Text(CWideString(u"") + CWideString(u"")), u"");

  const CWideString part(u"hello world", 6, 5);
  EXPECT_EQ(Text(part), u"world");
  EXPECT_EQ(part.GetCapacity() % CWideString::kGrowStep, 0);
  // Here a negative count gives an empty text, unlike in Mid, where it means the rest.
  EXPECT_EQ(Text(CWideString(u"hello", 1, -1)), u"");
}

TEST(WideStringEditTest, Searches) {
  const CWideString s(u"a\\b\\c");
  EXPECT_EQ(s.Find(u'\\'), 1);
  EXPECT_EQ(s.Find(u'\\', 2), 3);
  EXPECT_EQ(s.Find(u'\\', 5), -1);  // from at the end
  EXPECT_EQ(s.Find(u'x'), -1);
  EXPECT_EQ(CWideString(u"").Find(u'a'), -1);
  EXPECT_EQ(s.Find(u"b\\c"), 2);
  EXPECT_EQ(s.Find(u"bc"), -1);
  EXPECT_TRUE(s.Contains(u"\\c"));
  EXPECT_EQ(s.ReverseFind(u'\\'), 3);
  // The search runs back from the given position: from 2 it finds the backslash at 1, and from 0
  // only the "a" is left to look at.
  EXPECT_EQ(s.ReverseFind(u'\\', 2), 1);
  EXPECT_EQ(s.ReverseFind(u'\\', 0), -1);
  EXPECT_EQ(s.FindDirectional(u'\\', 2, true), 3);
  // When nothing matches, the answer is where the scan ran out: the length 5 going forward, -1
  // going back. A start already outside the text comes back unchanged, as 7 and -3 do.
  EXPECT_EQ(s.FindDirectional(u'x', 0, true), 5);
  EXPECT_EQ(s.FindDirectional(u'x', 7, true), 7);
  EXPECT_EQ(s.FindDirectional(u'\\', 2, false), 1);
  EXPECT_EQ(s.FindDirectional(u'x', 4, false), -1);
  EXPECT_EQ(s.FindDirectional(u'x', -3, false), -3);
  EXPECT_EQ(CWideString(u"").FindDirectional(u'x', 0, true), 0);
  EXPECT_EQ(CWideString(u"").FindDirectional(u'x', 0, false), -1);
}

TEST(WideStringEditTest, Removals) {
  struct Case {
    std::int64_t start;
    std::int64_t count;
    const char16_t* left;
  };
  // A start at or past the end removes nothing. Case 5, 1 points at the terminator, which must
  // stay, and the size check below would notice its loss.
  for (const Case& c : {Case{2, 100, u"ab"}, Case{7, 1, u"abcde"}, Case{1, 0, u"abcde"}, Case{1, 2, u"ade"},
                        Case{0, 5, u""}, Case{5, 1, u"abcde"}}) {
    CWideString s(u"abcde");
    const std::int64_t length = s.Delete(c.start, c.count);
    EXPECT_EQ(Text(s), c.left) << c.start << "," << c.count;
    EXPECT_EQ(length, s.GetLength());
    EXPECT_EQ(s.GetSize(), s.GetLength() + 1);
  }
  CWideString s(u"a.b.c.");
  EXPECT_EQ(s.Remove(u'.'), 3);
  EXPECT_EQ(Text(s), u"abc");
  EXPECT_EQ(s.Remove(u'.'), 0);
  s.RemoveAt(1, 1);
  EXPECT_EQ(Text(s), u"ac");
  s.AppendChar(u'z');
  EXPECT_EQ(Text(s), u"acz");
  CWideString mixed(u"ABC Def");
  // The argument is the first position to change, so "AB" keeps its capitals.
  mixed.MakeLower(2);
  EXPECT_EQ(Text(mixed), u"ABc def");
}

TEST(WideStringEditTest, Trimming) {
  CWideString path(u"\\\\/a\\b/\\\\");
  // The argument is a set of characters, not a sequence. Trimming stops at the first character
  // outside it, so the backslash between "a" and "b" stays.
  path.Trim(u"\\/");
  EXPECT_EQ(Text(path), u"a\\b");
  CWideString spaced(u" \t x y \r\n");
  spaced.Trim();
  EXPECT_EQ(Text(spaced), u"x y");
  CWideString left(u"  x  ");
  left.TrimLeft();
  EXPECT_EQ(Text(left), u"x  ");
  CWideString chars(u"xxaxx");
  chars.TrimRight(u'x');
  EXPECT_EQ(Text(chars), u"xxa");
  chars.TrimLeft(u'x');
  EXPECT_EQ(Text(chars), u"a");
  CWideString all(u"\\\\");
  all.TrimRight(u"\\");
  EXPECT_EQ(Text(all), u"");
}

TEST(WideStringEditTest, ListsKeepEveryName) {
  CWideStringList list;
  // The names go in by turns as a plain pointer, a temporary string and a named string cast to an
  // rvalue, and the list has to reallocate on the way. Each name ends in a different character, so
  // a lost or swapped one shows.
  for (int i = 0; i < 33; ++i) {
    if (i % 3 == 0) list.Append(std::u16string(u"name" + std::u16string(1, char16_t(u'A' + i))).c_str());
    if (i % 3 == 1) list.Append(CWideString(std::u16string(u"name" + std::u16string(1, char16_t(u'A' + i))).c_str()));
    if (i % 3 == 2) {
      CWideString temporary(std::u16string(u"name" + std::u16string(1, char16_t(u'A' + i))).c_str());
      list.Append(static_cast<CWideString&&>(temporary));
    }
  }
  ASSERT_EQ(list.GetSize(), 33);
  EXPECT_GT(list.GetCapacity(), 1);
  for (int i = 0; i < 33; ++i) EXPECT_EQ(Text(list[i]), u"name" + std::u16string(1, char16_t(u'A' + i)));

  CInt32Array numbers(3);
  EXPECT_EQ(numbers.GetSize(), 3);
  numbers.Append(7);
  EXPECT_EQ(numbers.GetSize(), 4);
  EXPECT_EQ(numbers[3], 7);
  EXPECT_EQ(numbers.GetCapacity(), 4);  // grow step 1
  // A capacity of 0 drops the elements too, so the size falls from 4 to 0.
  numbers.SetCapacity(0, true);
  EXPECT_EQ(numbers.GetSize(), 0);
}

}  // namespace
