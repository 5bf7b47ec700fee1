// Field splitting of ";"-separated texts and the slot table behind the results list's tracked rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/results/field_splitter.h"
#include "editor/results/slot_table.h"

namespace {

// Checks two helpers on plain data, with no window. Splitting follows a table of texts and
// expected fields, then turns to numbering, out-of-range indexes and repeated reads of one field.
// The slot table is driven through one running sequence of adds and removes in which each
// expectation depends on the state left by the steps before it, so those lines can't be reordered.
struct SplitCase {
  const char16_t* text;
  std::vector<std::u16string> fields;
};

TEST(ResultFieldSplitter, FieldsOfTexts) {
  // A separator ends a field, so ";" gives one empty field and "a;b;" gives two, while an empty
  // text gives none.
  const SplitCase cases[] = {
      {u"Model;Index;Score", {u"Model", u"Index", u"Score"}},
      {u"a;;b", {u"a", u"", u"b"}},
      {u";", {u""}},
      {u";a", {u"", u"a"}},
      {u"a;b;", {u"a", u"b"}},
      {u"", {}},
  };
  for (const SplitCase& c : cases) {
    CWideStringSplitter s(c.text, u';');
    s.SetBase(0);
    ASSERT_EQ(s.GetCount(), static_cast<std::int64_t>(c.fields.size()));
    for (std::size_t i = 0; i < c.fields.size(); ++i) EXPECT_EQ(std::u16string(s.GetField(static_cast<std::int64_t>(i))), c.fields[i]);
  }
}

TEST(ResultFieldSplitter, NumbersOutsideAndOwnedResults) {
  CWideStringSplitter s(u"Model;Index;Score", u';');
  s.SetBase(0);
  EXPECT_EQ(std::u16string(s.GetField(3)), u"");
  EXPECT_EQ(std::u16string(s.GetField(-1)), u"");
  EXPECT_EQ(std::u16string(s.GetField(INT64_MIN)), u"");
  const std::u16string first = s.GetField(1);
  const char16_t* a = s.GetField(1);
  // Copied before the next GetField, so the comparison doesn't rely on the earlier pointer still
  // holding its text.
  const std::u16string kept = a;
  const char16_t* b = s.GetField(1);
  EXPECT_EQ(kept, std::u16string(b));
  EXPECT_EQ(first, u"Index");
  CWideStringSplitter one(u"x;y", u';');  // base 1 by default
  EXPECT_EQ(std::u16string(one.GetField(1)), u"x");
  EXPECT_EQ(std::u16string(one.GetField(0)), u"");
}

TEST(ResultSlotTable, ReservesAndReusesSlots) {
  CSlotTable t(8);
  EXPECT_EQ(t.GetCapacity(), 8);
  EXPECT_EQ(t.GetSize(), 0);
  EXPECT_EQ(t.FirstFree(), -1);
  for (std::uint64_t v = 1; v <= 4; ++v) EXPECT_EQ(t.Add(v), static_cast<std::int64_t>(v - 1));
  // Remove takes a value, not a slot: 2 sits in slot 1 and 1 in slot 0.
  EXPECT_TRUE(t.Remove(2));
  EXPECT_TRUE(t.Remove(1));
  EXPECT_EQ(t.FirstFree(), 0);
  EXPECT_EQ(t.FreeSlots(), 2);
  EXPECT_EQ(t.Add(9), 0);  // the first free slot
  EXPECT_EQ(t.FirstFree(), 1);
  EXPECT_TRUE(t.Remove(4));  // the last slot: trailing empties go
  EXPECT_EQ(t.GetSize(), 3);
  EXPECT_TRUE(t.Remove(3));
  EXPECT_EQ(t.GetSize(), 1);  // slot 1 was empty too
  EXPECT_EQ(t.FreeSlots(), 0);
  EXPECT_EQ(t.FirstFree(), -1);
  EXPECT_FALSE(t.Remove(77));
}

}  // namespace
