// Combo boxes and edits: programmatic changes that notify nothing, user choices that notify once
// (reflected to the combo object), typing, edit selections, bad indexes, the dropped list.
#include <string>
#include <vector>

#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;

constexpr int kEditCombo = 1273, kListCombo = 1012, kPlainEdit = 1080;

const DialogTemplate* ComboTemplate() {
  static DialogTemplate t{WS_POPUP | WS_CAPTION | DS_SETFONT, 0, 0, 0, 200, 120, u"Combos", u"MS Shell Dlg", 8, u"",
                          {{u"COMBOBOX", u"", kEditCombo, 7, 7, 100, 100, WS_TABSTOP | WS_VISIBLE | CBS_DROPDOWN, 0},
                           {u"COMBOBOX", u"", kListCombo, 7, 30, 100, 60, WS_TABSTOP | WS_VISIBLE | CBS_DROPDOWNLIST, 0},
                           {u"EDIT", u"", kPlainEdit, 120, 7, 60, 12, WS_TABSTOP | WS_VISIBLE, 0}}};
  return &t;
}

void Pump() { PumpMessages(); }

class CReflectCombo : public CComboBox {
 public:
  int selChanges = 0;
  void OnSelChange() { ++selChanges; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CReflectCombo, CComboBox)
  ON_CONTROL_REFLECT(CBN_SELCHANGE, OnSelChange)
END_MESSAGE_MAP()

class CComboDialog : public CDialog {
 public:
  CReflectCombo list;
  CComboBox edit;
  std::vector<std::pair<int, int>> seen;  // (id, code) of the combo notifications the dialog got
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, kListCombo, list);
    DDX_Control(dx, kEditCombo, edit);
  }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    int id = LOWORD(wParam), code = HIWORD(wParam);
    BOOL handled = CDialog::OnCommand(wParam, lParam);  // reflection first
    if (!handled && (id == kEditCombo || id == kListCombo)) seen.push_back({id, code});
    return handled;
  }
  int Count(int id, int code) const {
    int n = 0;
    for (auto& s : seen) n += (s.first == id && s.second == code);
    return n;
  }
};

class ComboTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(dlg_.CreateIndirect(ComboTemplate()));
    dlg_.ShowWindow(SW_SHOW);
    for (const char16_t* t : {u"Default", u"1.5", u"(Value)"}) {
      dlg_.list.AddString(t);
      dlg_.edit.AddString(t);
    }
    dlg_.seen.clear();
  }
  void TearDown() override {
    dlg_.DestroyWindow();
    WindowTest::TearDown();
  }
  CComboDialog dlg_;
};

TEST_F(ComboTest, ProgrammaticChangesNotifyNothing) {
  EXPECT_EQ(dlg_.list.SetCurSel(1), 1);
  EXPECT_EQ(dlg_.list.GetWindowText(), u"1.5");  // a drop-down list's text is its selected entry
  EXPECT_EQ(dlg_.list.InsertString(0, u"All*"), 0);
  EXPECT_EQ(dlg_.list.GetCurSel(), 2);  // the selected entry moved down with the insertion
  EXPECT_EQ(dlg_.edit.SetCurSel(2), 2);
  EXPECT_EQ(dlg_.edit.GetWindowText(), u"(Value)");  // CB_SETCURSEL sets the edit text
  dlg_.edit.SetWindowText(u"2.25");                  // setting the text in code
  EXPECT_EQ(dlg_.edit.GetWindowText(), u"2.25");
  EXPECT_EQ(dlg_.list.selChanges, 0);
  EXPECT_TRUE(dlg_.seen.empty());
  // Out of range: the selection clears and CB_ERR answers.
  for (int bad : {-1, 3, 99}) {
    SCOPED_TRACE(bad);
    dlg_.edit.SetCurSel(1);
    EXPECT_EQ(dlg_.edit.SetCurSel(bad), CB_ERR);
    EXPECT_EQ(dlg_.edit.GetCurSel(), -1);
    EXPECT_EQ(dlg_.edit.GetWindowText(), u"");
  }
  char16_t buffer[8] = u"keep";
  EXPECT_EQ(dlg_.edit.SendMessage(CB_GETLBTEXT, 5, reinterpret_cast<LPARAM>(buffer)), CB_ERR);
  EXPECT_EQ(std::u16string(buffer), u"keep");
  EXPECT_EQ(dlg_.edit.SendMessage(CB_GETLBTEXT, 1, 0), CB_ERR);  // no buffer
  EXPECT_EQ(dlg_.edit.GetLBTextLen(7), CB_ERR);
  EXPECT_EQ(dlg_.edit.SetItemData(9, 4), CB_ERR);
  EXPECT_EQ(dlg_.edit.SetItemData(1, 44), CB_OKAY);
  EXPECT_EQ(dlg_.edit.GetItemData(1), 44u);
  EXPECT_EQ(dlg_.edit.FindStringExact(-1, u"(value)"), 2);  // case-insensitive
  EXPECT_EQ(dlg_.edit.FindStringExact(-1, u"(Val"), CB_ERR);
  EXPECT_EQ(dlg_.edit.DeleteString(0), 2);
  EXPECT_EQ(dlg_.edit.DeleteString(5), CB_ERR);
  EXPECT_TRUE(dlg_.seen.empty());
}

TEST_F(ComboTest, AUserChoiceNotifiesOnceThroughTheCombo) {
  // The drop-down list by keyboard: each move is a choice.
  dlg_.list.SetFocus();
  EXPECT_EQ(GetFocus(), dlg_.list.m_hWnd);
  input::Key(VK_DOWN);
  Pump();
  EXPECT_EQ(dlg_.list.GetCurSel(), 0);
  EXPECT_EQ(dlg_.list.selChanges, 1);
  EXPECT_EQ(dlg_.Count(kListCombo, CBN_SELCHANGE), 0);  // reflected: the parent sees none
  // The editable combo by mouse: the button drops the list, a click on the third entry chooses it.
  RECT wr;
  dlg_.edit.GetWindowRect(&wr);
  COMBOBOXINFO info;
  ASSERT_TRUE(dlg_.edit.GetComboBoxInfo(&info));
  POINT button{wr.left + (info.rcButton.left + info.rcButton.right) / 2, wr.top + 8};
  int item = dlg_.edit.GetItemHeight(0);
  POINT third{wr.left + 20, wr.bottom + 1 + 2 * item + item / 2};
  input::Click(input::Button::kLeft, button);
  Pump();
  EXPECT_TRUE(dlg_.edit.GetDroppedState());
  EXPECT_EQ(dlg_.Count(kEditCombo, CBN_DROPDOWN), 1);
  input::Click(input::Button::kLeft, third);
  Pump();
  EXPECT_FALSE(dlg_.edit.GetDroppedState());
  EXPECT_EQ(dlg_.edit.GetCurSel(), 2);
  EXPECT_EQ(dlg_.edit.GetWindowText(), u"(Value)");
  EXPECT_EQ(dlg_.Count(kEditCombo, CBN_SELCHANGE), 1);  // not reflected here: the parent gets it
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ComboTest, TypingAndEditSelections) {
  dlg_.edit.SetFocus();
  HWND edit = GetDlgItem(dlg_.edit.m_hWnd, kComboEditId);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(GetFocus(), edit);
  UiDriver driver;
  driver.Type(u"abc");
  Pump();
  EXPECT_EQ(dlg_.Count(kEditCombo, CBN_EDITCHANGE), 3);
  EXPECT_EQ(dlg_.edit.GetWindowText(), u"abc");
  EXPECT_EQ(dlg_.edit.GetEditSel(), static_cast<DWORD>(MAKELPARAM(3, 3)));
  EXPECT_TRUE(dlg_.edit.SetEditSel(-1, 0));  // no selection, the caret stays
  EXPECT_EQ(dlg_.edit.GetEditSel(), static_cast<DWORD>(MAKELPARAM(3, 3)));
  EXPECT_TRUE(dlg_.edit.SetEditSel(0, -1));  // everything
  EXPECT_EQ(dlg_.edit.GetEditSel(), static_cast<DWORD>(MAKELPARAM(0, 3)));
  driver.Type(u"x");  // replaces the selection
  input::Key(VK_LEFT);
  driver.Type(u"y");
  Pump();
  EXPECT_EQ(dlg_.edit.GetWindowText(), u"yx");
  EXPECT_EQ(dlg_.list.SetEditSel(0, 1), CB_ERR);  // a drop-down list has no edit
  // A plain edit: selection, replacement, the notifications of a set text.
  CEdit plain;
  ASSERT_TRUE(plain.SubclassDlgItem(kPlainEdit, &dlg_));
  plain.SetWindowText(u"brush 25");
  plain.SetSel(6, -1);
  int s = 0, e = 0;
  plain.GetSel(s, e);
  EXPECT_EQ(s, 6);
  EXPECT_EQ(e, 8);
  plain.ReplaceSel(u"50");
  EXPECT_EQ(plain.GetWindowText(), u"brush 50");
  plain.UnsubclassWindow();
}

TEST_F(ComboTest, TheDroppedListTakesTheTemplateHeight) {
  for (int i = 0; i < 20; ++i) dlg_.edit.AddString(u"entry");
  RECT wr;
  dlg_.edit.GetWindowRect(&wr);
  int item = dlg_.edit.GetItemHeight(0), field = dlg_.edit.GetItemHeight(-1);
  EXPECT_EQ(wr.bottom - wr.top, field);  // the window is its selection field
  EXPECT_EQ(field, item + 6);
  dlg_.edit.ShowDropDown(TRUE);
  COMBOBOXINFO info;
  ASSERT_TRUE(dlg_.edit.GetComboBoxInfo(&info));
  ASSERT_NE(info.hwndList, nullptr);
  RECT lr;
  GetWindowRect(info.hwndList, &lr);
  int dropped = DialogUnitsToPixelsY(100);  // the template's combo height
  EXPECT_EQ(lr.bottom - lr.top, (dropped - field - 2) / item * item + 2);
  EXPECT_EQ(info.listHeight, lr.bottom - lr.top);
  EXPECT_EQ(lr.top, wr.bottom);
  EXPECT_EQ(dlg_.edit.SetDroppedWidth(300), 300);
  dlg_.edit.ShowDropDown(FALSE);
  EXPECT_FALSE(IsWindowVisible(info.hwndList));  // hidden, and there for its height
  COMBOBOXINFO closed;
  ASSERT_TRUE(dlg_.list.GetComboBoxInfo(&closed));
  ASSERT_NE(closed.hwndList, nullptr);
  RECT cl;
  GetWindowRect(closed.hwndList, &cl);
  EXPECT_EQ(cl.bottom - cl.top, (DialogUnitsToPixelsY(60) - field - 2) / item * item + 2);
  EXPECT_EQ(dlg_.edit.GetDroppedWidth(), 300);
  EXPECT_EQ(dlg_.edit.SetDroppedWidth(10), wr.right - wr.left);  // never narrower than the combo
}

// More entries than the dropped list has rows: the list shows a scroll bar, a press in its track
// pages down to the last entry, which a click then chooses; the list stays open while the bar is
// pressed.
TEST_F(ComboTest, ADroppedListWithMoreEntriesThanRowsScrollsByItsBarToTheLast) {
  for (int i = 0; i < 20; ++i) dlg_.edit.AddString(Utf16FromUtf8("entry " + std::to_string(i)).c_str());
  const int count = dlg_.edit.GetCount();
  dlg_.edit.ShowDropDown(TRUE);
  COMBOBOXINFO info;
  ASSERT_TRUE(dlg_.edit.GetComboBoxInfo(&info));
  ASSERT_NE(GetWindowLongPtrW(info.hwndList, GWL_STYLE) & WS_VSCROLL, 0);
  RECT lr;
  GetWindowRect(info.hwndList, &lr);
  const int item = dlg_.edit.GetItemHeight(0);
  const int rows = (lr.bottom - lr.top - 2) / item;
  ASSERT_LT(rows, count);
  // The track just above the bar's lower arrow.
  const POINT track{lr.right - 1 - GetSystemMetrics(SM_CXVSCROLL) / 2, lr.bottom - 2 - GetSystemMetrics(SM_CYVSCROLL) - 3};
  for (int press = 0; press < 3; ++press) {
    input::Click(input::Button::kLeft, track);
    Pump();
    ASSERT_TRUE(dlg_.edit.GetDroppedState()) << "press " << press;
  }
  // The last page shows: the last entry is the bottom row.
  input::Click(input::Button::kLeft, {lr.left + 10, lr.top + 1 + (rows - 1) * item + item / 2});
  Pump();
  EXPECT_FALSE(dlg_.edit.GetDroppedState());
  EXPECT_EQ(dlg_.edit.GetCurSel(), count - 1);
  EXPECT_EQ(dlg_.edit.GetWindowText(), u"entry 19");
  // A list whose entries all fit has no bar.
  dlg_.list.ShowDropDown(TRUE);
  COMBOBOXINFO few;
  ASSERT_TRUE(dlg_.list.GetComboBoxInfo(&few));
  EXPECT_EQ(GetWindowLongPtrW(few.hwndList, GWL_STYLE) & WS_VSCROLL, 0);
  dlg_.list.ShowDropDown(FALSE);
}

// The driver's verbs on a modal dialog in the user thread: a choice in a drop-down list, text
// typed into an editable combo.
class CModalCombos : public CDialog {
 public:
  CModalCombos() { m_lpDialogTemplate = ComboTemplate(); }
  int chosen = -2;
  std::u16string typed;
  BOOL OnInitDialog() override {
    for (const char16_t* t : {u"Default", u"Enable", u"Disable"})
      for (int id : {kListCombo, kEditCombo})
        SendDlgItemMessageW(m_hWnd, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    return CDialog::OnInitDialog();
  }
  void OnOK() override {
    chosen = static_cast<int>(SendDlgItemMessageW(m_hWnd, kListCombo, CB_GETCURSEL, 0, 0));
    typed = zwin::GetWindowText(zwin::GetDlgItem(m_hWnd, kEditCombo));
    CDialog::OnOK();
  }
};

// The dialog run modally in the driver's user thread; what it chose lands in chosen and typed.
HWND StartModalCombos(UiDriver& driver, int& chosen, std::u16string& typed) {
  driver.Start([&] {
    CModalCombos dlg;
    INT_PTR r = dlg.DoModal();
    chosen = dlg.chosen;
    typed = dlg.typed;
    return r;
  });
  return driver.WaitFor(u"Combos");
}

TEST_F(WindowTest, DriverVerbsChooseAndTypeInCombos) {
  UiDriver driver;
  int chosen = -3;
  std::u16string typed;
  HWND h = StartModalCombos(driver, chosen, typed);
  ASSERT_NE(h, nullptr);
  driver.Choose(h, kListCombo, 2);
  driver.TypeInto(h, kEditCombo, u"2.5");
  PostMessageW(h, WM_COMMAND, IDOK, 0);  // the template has no OK button
  EXPECT_EQ(driver.Result(), IDOK);
  EXPECT_EQ(chosen, 2);
  EXPECT_EQ(typed, u"2.5");
}

// Return and Escape on a dropped list belong to the list: they close it (Return applies the
// highlighted entry, Escape keeps the selection) and the dialog stays open; closed, they are OK and
// Cancel again.
TEST_F(WindowTest, ReturnAndEscapeOnADroppedListCloseTheListOnly) {
  struct Case {
    int combo;
    int key;
    int chosen;
    std::u16string typed;
  } cases[] = {
      {kListCombo, VK_RETURN, 1, u""},
      {kListCombo, VK_ESCAPE, -1, u""},
      {kEditCombo, VK_RETURN, -1, u"Enable"},
      {kEditCombo, VK_ESCAPE, -1, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.combo << " key " << c.key);
    UiDriver driver;
    int chosen = -3;
    std::u16string typed;
    HWND h = StartModalCombos(driver, chosen, typed);
    ASSERT_NE(h, nullptr);
    HWND combo = GetDlgItem(h, c.combo);
    auto dropped = [combo] { return SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; };
    RECT wr;
    GetWindowRect(combo, &wr);
    COMBOBOXINFO info;
    ASSERT_TRUE(GetComboBoxInfo(combo, &info));
    input::Click(input::Button::kLeft, {wr.left + (info.rcButton.left + info.rcButton.right) / 2, wr.top + 5});
    ASSERT_TRUE(UiDriver::WaitUntil(dropped));
    driver.Key(VK_DOWN);
    driver.Key(VK_DOWN);
    driver.Key(c.key);
    ASSERT_TRUE(UiDriver::WaitUntil([&] { return !dropped(); }));
    SendMessageW(h, WM_NULL, 0, 0);  // the keys' messages are served
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_FALSE(DialogEnded(h, nullptr));
    // Closed, Return is OK once more.
    driver.Key(VK_RETURN);
    EXPECT_EQ(driver.Result(), IDOK);
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(typed, c.typed);
  }
}

}  // namespace
}  // namespace zkeltest
