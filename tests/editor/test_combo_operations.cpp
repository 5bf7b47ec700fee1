// The combo value operations of the settings pages on a real combo box of the window layer:
// default, fixed and custom entries shown, typed numbers read leniently while typing and strictly
// when the field is left, and no selection notification from any of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/core/settings_page_base.h"
#include "platform/mfc/controls.h"
#include "platform/ui/standard_controls.h"

namespace {

constexpr double kDefault = 268435456.0;
constexpr int kComboId = 700;

int gSelectionChanges = 0;
zwin::LRESULT ParentProc(zwin::HWND hwnd, zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) {
  if (message == zwin::WM_COMMAND && zwin::HIWORD(wParam) == zwin::CBN_SELCHANGE) ++gSelectionChanges;
  return zwin::DefWindowProcW(hwnd, message, wParam, lParam);
}

class ComboOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = [] {
      zwin::WNDCLASSW wc;
      wc.lpfnWndProc = &ParentProc;
      wc.lpszClassName = u"ZkelComboOperationsParent";
      return zwin::RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    parent_ = zwin::CreateWindowExW(0, u"ZkelComboOperationsParent", u"", zwin::WS_POPUP, 0, 0, 300, 200, nullptr,
                                    nullptr, nullptr, nullptr);
    zwin::HWND combo = zwin::CreateWindowExW(0, zwin::WC_COMBOBOXW, u"", zwin::WS_CHILD | zwin::WS_VISIBLE | zwin::CBS_DROPDOWN,
                                             0, 0, 120, 200, parent_,
                                             zwin::HandleFromValue<zwin::HMENU>(static_cast<std::uint64_t>(kComboId)), nullptr, nullptr);
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(combo_.Attach(combo));
    gSelectionChanges = 0;
  }
  void TearDown() override {
    combo_.Detach();
    zwin::DestroyWindow(parent_);
    EXPECT_EQ(gSelectionChanges, 0) << "the operations are programmatic: no CBN_SELCHANGE";
  }
  void Fill(std::initializer_list<const char16_t*> entries) {
    combo_.ResetContent();
    for (const char16_t* e : entries) combo_.AddString(e);
  }
  std::vector<std::u16string> Entries() {
    std::vector<std::u16string> out;
    for (int i = 0; i < combo_.GetCount(); ++i) {
      zwin::CString t;
      combo_.GetLBText(i, t);
      out.push_back(t.GetString());
    }
    return out;
  }
  std::u16string Text() { return combo_.GetWindowText().GetString(); }
  void Type(const char16_t* text) { combo_.SetWindowText(text); }

  zwin::HWND parent_ = nullptr;
  zwin::CComboBox combo_;
};

TEST_F(ComboOperations, ShowingAValueTakesTheDefaultAFixedOrACustomEntry) {
  Fill({u"Default", u"Low", u"Medium*", u"High", u"(Value)"});
  double table[5] = {kDefault, 1.0, 2.0, 3.0, 0.0};
  // The number the default entry stands for, set explicitly, shows as a custom entry without "*".
  SelectComboValue(combo_, table, 5, 2.0);
  EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"Default", u"Low", u"Medium*", u"High", u"Medium", u"(Value)"}));
  EXPECT_EQ(combo_.GetCurSel(), 4);
  EXPECT_EQ(table[4], 2.0);
  // A fixed value takes its entry; the default state takes the "*" entry.
  SelectComboValue(combo_, table, 5, 3.0);
  EXPECT_EQ(combo_.GetCurSel(), 3);
  SelectComboValue(combo_, table, 5, kDefault);
  EXPECT_EQ(combo_.GetCurSel(), 2);
  // Another number replaces the custom entry.
  SelectComboValue(combo_, table, 5, 2.5);
  EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"Default", u"Low", u"Medium*", u"High", u"2.5", u"(Value)"}));
  EXPECT_EQ(Text(), u"2.5");

  // Without a "*" entry Z_DEFAULT shows as its number.
  Fill({u"Low", u"High", u"(Value)"});
  double plain[3] = {1.0, 3.0, 0.0};
  SelectComboValue(combo_, plain, 3, kDefault);
  EXPECT_EQ(Text(), u"268435456");
  EXPECT_EQ(FindStarEntry(combo_, false), -1);
  EXPECT_TRUE(IsValueEntry(combo_, combo_.GetCount() - 1));
  EXPECT_EQ(FindEntryByText(combo_, zwin::CString(u"High  ")), 1);
}

TEST_F(ComboOperations, TypedNumbersAreReadLenientlyWhileTypingAndStrictlyAfter) {
  Fill({u"Low", u"High", u"(Value)"});
  double table[3] = {1.0, 3.0, 0.0};
  struct IntegerCase {
    const char16_t* typed;
    std::int64_t minimum;
    bool strict;
    std::int64_t value;
    const char16_t* shown;
  } integers[] = {
      {u"-", -10, false, 0, u"-"},   // a negative number being typed
      {u"-", 0, false, 5, u"5"},     // no negative numbers: the default at once
      {u"12abc", 0, false, 12, u"12"},
      {u"500", 0, false, 100, u"100"},  // above the maximum: clamped while typing
      {u"High", 0, false, 3, u"High"},  // an entry's label takes its value
  };
  for (const auto& c : integers) {
    SCOPED_TRACE(zwin::Utf8FromUtf16(c.typed));
    Fill({u"Low", u"High", u"(Value)"});
    Type(c.typed);
    EXPECT_EQ(ReadComboInteger(combo_, table, 3, c.minimum, 100, 5, c.strict), c.value);
    EXPECT_EQ(Text(), c.shown);
  }
  struct DoubleCase {
    const char16_t* typed;
    double minimum, maximum;
    bool strict;
    double value;
    const char16_t* shown;
  } doubles[] = {
      {u".", 0.0, 10.0, false, 0.0, u"0."},
      {u"-.", -1.0, 10.0, false, 0.0, u"-0."},
      {u"5", 0.0, 1.0, false, 1.0, u"1"},      // above the maximum while typing
      {u"0.5", 1.0, 10.0, false, 7.0, u"0.5"},  // kept while typing, outside the range: the default
      {u"0.5", 1.0, 10.0, true, 1.0, u"1"},     // clamped once the field is left
      {u"-", 0.0, 10.0, false, 7.0, u"7"},
  };
  for (const auto& c : doubles) {
    SCOPED_TRACE(zwin::Utf8FromUtf16(c.typed));
    Fill({u"Low", u"High", u"(Value)"});
    Type(c.typed);
    EXPECT_EQ(ReadComboDouble(combo_, table, 3, c.minimum, c.maximum, 7.0, c.strict), c.value);
    EXPECT_EQ(Text(), c.shown);
  }
}

}  // namespace
