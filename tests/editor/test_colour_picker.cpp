// The colour button and its popup: opening and the chosen item, placement on the screen, cell
// sizes, the keyboard's cycle over the boxes and cells, the mouse, the tooltips, the messages to
// the parent in their order, a refused popup window, and a dialog with two buttons played by a
// scripted user (the colour dialog included).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "editor/controls/colour_picker.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/gdi.h"
#include "support/ui_driver.h"

namespace {

using namespace zwin;
using zkeltest::UiDriver;

// Plays a colour button and its popup with simulated mouse and keys, then compares the popup's
// state, the messages the parent received and the pixels drawn. The fixture's tests queue input
// and call Pump to dispatch it on their own thread; the popup is then found through the mouse
// capture it holds. Parents log the picker's messages in arrival order, and Take empties that log,
// so a comparison covers what came since the last Take. The last test hands a modal dialog to
// UiDriver and waits for conditions instead of pumping, which is why the logs are locked.
constexpr int kPickerId = 1003, kSecondPickerId = 1004;

// One logged message: the colour comes from wParam and the button's control id from lParam. The
// defaulted comparison takes in all three fields, so comparing two vectors checks the content and
// the order at once.
struct Seen {
  UINT message;
  COLORREF colour;
  LPARAM id;
  friend bool operator==(const Seen&, const Seen&) = default;
};
// GoogleTest prints failures through this operator. The stream is set back to decimal after the
// colour, or the id would come out in hexadecimal.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "{" << s.message << ", 0x" << std::hex << s.colour << std::dec << ", " << s.id << "}";
}

// Records the picker's messages in the order they arrive.
class CLoggingParent : public CWnd {
 public:
  // Swapping under the lock hands over the log and leaves it empty in one step, so no message is
  // lost or seen twice between two calls.
  std::vector<Seen> Take() {
    std::lock_guard lock(mutex_);
    std::vector<Seen> s;
    s.swap(seen_);
    return s;
  }
  std::vector<Seen> Peek() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The test on the range needs the picker's message numbers to lie together, with the preview
    // first and the cancelled one last. A new message outside these bounds would go to the base
    // class and be missing from the log.
    if (message >= kColourPreviewMessage && message <= kColourCancelledMessage) {
      std::lock_guard lock(mutex_);
      seen_.push_back({message, static_cast<COLORREF>(wParam), lParam});
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }

 private:
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

// Runs the thread's messages through the framework's pre-translation, as a message loop does.
void Pump() {
  MSG msg;
  // Ends when the queue is empty instead of waiting, so a test goes on as soon as the work is
  // done.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // True means that a window on the way up took the message, a tooltip relay or a dialog key for
    // example; dispatching it as well would handle it twice.
    if (CWnd::WalkPreTranslateTree(nullptr, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The open popup holds the capture, so the capture window leads to it. The result is null when
// nothing is captured or when the capture belongs to a window of another class.
CColourPickerPopup* OpenPopup() {
  HWND h = GetCapture();
  return h ? dynamic_cast<CColourPickerPopup*>(CWnd::FromHandlePermanent(h)) : nullptr;
}

// Item rectangles are in the popup's client coordinates while the input functions take screen
// positions, hence the conversion at the end.
POINT ScreenCentre(const CColourPickerPopup& popup, std::int64_t item) {
  RECT r;
  EXPECT_TRUE(popup.GetItemRect(item, &r));
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(popup.m_hWnd, &p);
  return p;
}

// Turns a COLORREF, which has red in its low byte, into the 0xRRGGBB form of the snapshots:
// RGB(255, 104, 32) is 0x2068FF as a COLORREF and 0xFF6820 here. The top byte is dropped.
std::uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

class ColourPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input::ResetInputState();
    ASSERT_TRUE(parent_.CreateEx(0, nullptr, u"Picker host", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr));
    // The button starts as a plain one and must exist before SubclassDlgItem, which looks it up by
    // its id under the parent.
    HWND button = CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 20, 30, 60, 30, parent_.m_hWnd,
                                  HandleFromValue<HMENU>(kPickerId), nullptr, nullptr);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(picker_.SubclassDlgItem(kPickerId, &parent_));
    Pump();
    // Drops whatever the set-up logged, so each test starts from an empty log.
    parent_.Take();
  }
  void TearDown() override {
    // A test may end with its popup open, as the one with the refused window does. The popup goes
    // before its parent.
    if (CColourPickerPopup* popup = OpenPopup()) popup->DestroyWindow();
    parent_.DestroyWindow();
    Pump();
    // Repeated here because a failed ASSERT leaves a test before it reaches its own clearing, and
    // the next test would then measure with the wrong edge.
    ClearSystemMetricOverrides();
    input::ResetInputState();
  }
  // Gives the popup that the click opened, or null when none came up.
  CColourPickerPopup* Click() {
    input::Click(input::Button::kLeft, UiDriver::Centre(picker_.m_hWnd));
    Pump();
    return OpenPopup();
  }
  // The key goes straight to the popup, whatever window has the focus, and Pump then runs what it
  // posted. After Escape the popup is closed, so the tests stop using the pointer they passed.
  void Key(CColourPickerPopup* popup, int key) {
    popup->SendMessage(WM_KEYDOWN, static_cast<WPARAM>(key), 1);
    Pump();
  }
  Seen From(UINT message, COLORREF colour) const { return {message, colour, kPickerId}; }

  CLoggingParent parent_;
  CColourPicker picker_;
};

TEST_F(ColourPickerTest, TheButtonIsOwnerDrawnWithItsArrowOnTheRight) {
  // The low four bits of a button's style hold its type. The button was made without one, so the
  // owner-drawn type comes from the subclassing.
  EXPECT_EQ(picker_.GetStyle() & 0xF, static_cast<DWORD>(BS_OWNERDRAW));
  RECT r;
  picker_.GetClientRect(&r);
  EXPECT_EQ(r.right, 60) << "wide enough already";
  // The height shrinks from the 30 it was made with to 17 + 4 = 21, while the width of 60 stays.
  EXPECT_EQ(r.bottom, 17 + 2 * 2) << "arrow size and two edges";
  const RECT arrow = picker_.GetArrowRect();
  // The arrow keeps one edge of 2 free on the right: it runs from 60 - 17 - 2 = 41 to 58, and from
  // 2 to 19 downwards.
  EXPECT_EQ(arrow.left, 60 - 17 - 2);
  EXPECT_EQ(arrow.top, 2);
  EXPECT_EQ(arrow.right, 58);
  EXPECT_EQ(arrow.bottom, 19);
  EXPECT_STREQ(CColourPicker::GetThisClass()->m_lpszClassName, "CColourPicker");
  // The caller owns the object made by name, so the test deletes it.
  CObject* made = CRuntimeClass::CreateObject("CColourPicker");
  EXPECT_NE(dynamic_cast<CColourPicker*>(made), nullptr) << "creatable by name";
  delete made;
}

TEST_F(ColourPickerTest, OpeningMarksTheChosenItemAndPlacesThePopupUnderOrAboveTheButton) {
  // The chosen item follows from the colour: the automatic value marks its box, a table colour its
  // cell (white is the last one, 39), and a colour missing from the table marks the custom box.
  // With the host at 1000 there is too little room below the button, so the popup goes above it.
  struct Case {
    const char* name;
    COLORREF colour;
    std::int64_t chosen;
    int hostTop;
    bool above;
  } cases[] = {
      {"Automatic", 0xFF000000, kDefaultColourItem, 100, false},
      {"Brown", RGB(165, 42, 0), 1, 100, false},
      {"another colour", RGB(1, 2, 3), kCustomColourItem, 100, false},
      {"near the bottom", RGB(255, 255, 255), 39, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    parent_.SetWindowPos(nullptr, 100, c.hostTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    picker_.SetColour(c.colour);
    // Setting the colour from code notifies the parent too; taking the message here keeps it out
    // of the comparison after Escape.
    EXPECT_EQ(parent_.Take(), std::vector<Seen>{From(kColourSetMessage, c.colour)});
    CColourPickerPopup* popup = Click();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(picker_.IsPopupOpen());
    EXPECT_EQ(popup->GetChosenItem(), c.chosen);
    // The chosen item is marked but not highlighted: the highlight starts empty until the mouse or
    // a key moves it.
    EXPECT_EQ(popup->GetHighlightedItem(), kNoColourItem);
    RECT button, window;
    picker_.GetWindowRect(&button);
    popup->GetWindowRect(&window);
    EXPECT_EQ(window.left, button.left);
    if (c.above) EXPECT_EQ(window.bottom, button.top);
    else EXPECT_EQ(window.top, button.bottom);
    Key(popup, VK_ESCAPE);
    EXPECT_EQ(OpenPopup(), nullptr);
    EXPECT_FALSE(picker_.IsPopupOpen());
    EXPECT_EQ(parent_.Take(), (std::vector<Seen>{From(kColourSetMessage, c.colour), From(kColourPopupClosedMessage, c.colour),
                                                 From(kColourCancelledMessage, c.colour)}))
        << "Escape cancels with the colour the popup opened with";
  }
}

TEST_F(ColourPickerTest, CellsKeepASwatchOfAtLeastFivePixels) {
  // A cell is 18 wide until the edges need more. With an edge of 5 the frame takes 2 * 6 = 12 and
  // leaves 6; with 6 it takes 14, so 18 would leave 4 and the cell grows to 19; with 7 it takes 16
  // and the cell becomes 21.
  struct Case {
    int edge;
    std::int64_t cell;
  } cases[] = {{2, 18}, {5, 18}, {6, 19}, {7, 21}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    // The override has to be in place before the click, because the popup opened by it is the one
    // measured.
    SetSystemMetricOverride(SM_CXEDGE, c.edge);
    CColourPickerPopup* popup = Click();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->GetMargin(), c.edge);
    EXPECT_EQ(popup->GetCellSize(), c.cell);
    RECT first, next;
    ASSERT_TRUE(popup->GetItemRect(0, &first));
    // A row has eight cells, so item 9 lies one row down and one column to the right of item 0,
    // and both differences must equal one cell.
    ASSERT_TRUE(popup->GetItemRect(9, &next));
    EXPECT_EQ(first.left, c.edge);
    EXPECT_EQ(next.left - first.left, c.cell);
    EXPECT_EQ(next.top - first.top, c.cell);
    EXPECT_GE(c.cell - 2 * (c.edge + 1), 5);
    Key(popup, VK_ESCAPE);
    ClearSystemMetricOverrides();
  }
}

TEST_F(ColourPickerTest, ArrowKeysCycleOverTheBoxesAndTheCells) {
  // With boxes the ring runs from Automatic over cells 0 to 39 to the custom box and back. Up and
  // Down move by a row of eight (27 to 35) and leave the grid for the nearer box: 35 goes down to
  // the custom box, 3 goes up to Automatic. Without boxes they wrap to the first or last cell
  // whatever the column: 36 goes down to 0 and 4 goes up to 39.
  struct Case {
    bool boxes;
    std::int64_t from;
    int key;
    std::int64_t to;
  } cases[] = {
      {true, 39, VK_RIGHT, kCustomColourItem}, {true, kCustomColourItem, VK_RIGHT, kDefaultColourItem},
      {true, kDefaultColourItem, VK_RIGHT, 0}, {true, 0, VK_LEFT, kDefaultColourItem},
      {true, kDefaultColourItem, VK_LEFT, kCustomColourItem}, {true, kCustomColourItem, VK_LEFT, 39},
      {true, 12, VK_RIGHT, 13}, {true, 12, VK_LEFT, 11},
      {true, 35, VK_DOWN, kCustomColourItem}, {true, 27, VK_DOWN, 35},
      {true, 3, VK_UP, kDefaultColourItem}, {true, 11, VK_UP, 3},
      {true, kDefaultColourItem, VK_DOWN, 0}, {true, kDefaultColourItem, VK_UP, kCustomColourItem},
      {true, kCustomColourItem, VK_UP, 39}, {true, kCustomColourItem, VK_DOWN, kDefaultColourItem},
      {true, kNoColourItem, VK_RIGHT, kCustomColourItem}, {true, kNoColourItem, VK_LEFT, kDefaultColourItem},
      {false, 39, VK_RIGHT, 0}, {false, 0, VK_LEFT, 39}, {false, 36, VK_DOWN, 0}, {false, 4, VK_UP, 39},
      {false, kNoColourItem, VK_DOWN, 0}, {false, kNoColourItem, VK_UP, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.boxes ? "boxes, " : "no boxes, ") << c.from << " key " << c.key);
    // A null text and an empty one both mean that the box is absent, and the cases without boxes
    // use one of each.
    auto* popup = new CColourPickerPopup(POINT{50, 50}, RGB(1, 2, 3), &picker_, c.boxes ? u"Automatic" : nullptr,
                                         c.boxes ? u"More Colours..." : u"");
    ASSERT_NE(popup->GetSafeHwnd(), nullptr);
    // A fresh popup has no highlight, so the cases that start from none need no call.
    if (c.from != kNoColourItem) popup->HighlightItem(c.from);
    Key(popup, c.key);
    EXPECT_EQ(popup->GetHighlightedItem(), c.to);
    popup->DestroyWindow();
    Pump();
  }
  // Without an Automatic box the automatic colour has no item, so nothing is chosen and both box
  // rows answer with no item.
  auto* popup = new CColourPickerPopup(POINT{50, 50}, 0xFF000000, &picker_, nullptr, nullptr);
  EXPECT_EQ(popup->GetChosenItem(), kNoColourItem) << "no box to mark";
  EXPECT_EQ(popup->ItemAt(kCustomColourItem, 0), kNoColourItem);
  EXPECT_EQ(popup->ItemAt(kDefaultColourItem, 0), kNoColourItem);
  // Items count along the rows: row 4, column 7 is 4 * 8 + 7 = 39, and 17 is row 2, column 1. Row
  // 5 would be past the last cell.
  EXPECT_EQ(popup->ItemAt(4, 7), 39);
  EXPECT_EQ(popup->ItemAt(5, 0), kNoColourItem);
  EXPECT_EQ(popup->RowOf(17), 2);
  EXPECT_EQ(popup->ColumnOf(17), 1);
  RECT r;
  EXPECT_FALSE(popup->GetItemRect(kCustomColourItem, &r));
  popup->DestroyWindow();
  Pump();
}

TEST_F(ColourPickerTest, ChoosingAutomaticWithTheMouseShowsTheFaceColour) {
  // Starting from blue makes the change to Automatic visible both in the messages and in the
  // swatch.
  picker_.SetColour(RGB(0, 0, 255));
  parent_.Take();
  CColourPickerPopup* popup = Click();
  ASSERT_NE(popup, nullptr);
  const POINT at = ScreenCentre(*popup, kDefaultColourItem);
  // Moving there first brings the preview; the button press and release then add the set, closed
  // and chosen messages in that order.
  input::MouseMove(at);
  Pump();
  EXPECT_EQ(popup->GetHighlightedItem(), kDefaultColourItem);
  input::MouseDown(input::Button::kLeft, at);
  input::MouseUp(input::Button::kLeft, at);
  Pump();
  EXPECT_EQ(OpenPopup(), nullptr);
  EXPECT_EQ(parent_.Take(), (std::vector<Seen>{From(kColourPreviewMessage, 0xFF000000), From(kColourSetMessage, 0xFF000000),
                                               From(kColourPopupClosedMessage, 0xFF000000),
                                               From(kColourChosenMessage, 0xFF000000)}));
  EXPECT_EQ(picker_.GetColour(), 0xFF000000u);
  picker_.RedrawWindow();
  WindowImage image;
  ASSERT_TRUE(SnapshotWindow(picker_.m_hWnd, true, &image));
  // The button keeps 0xFF000000 as its colour and draws the face colour in its place. The sample
  // at x = 10 lies in the swatch, well left of the arrow that starts at 41.
  EXPECT_EQ(image.At(10, image.height / 2), Rgb(GetSysColor(COLOR_3DFACE)));
  // Another colour fills the swatch with it.
  picker_.SetColour(RGB(0, 0, 255));
  ASSERT_TRUE(SnapshotWindow(picker_.m_hWnd, true, &image));
  EXPECT_EQ(image.At(10, image.height / 2), 0x0000FFu);
}

TEST_F(ColourPickerTest, HoveringACellPreviewsItsColourAndShowsItsName) {
  CColourPickerPopup* popup = Click();
  ASSERT_NE(popup, nullptr);
  ASSERT_NE(popup->GetToolTipWindow(), nullptr);
  input::MouseMove(ScreenCentre(*popup, 9));
  Pump();
  EXPECT_EQ(popup->GetHighlightedItem(), 9);
  EXPECT_EQ(popup->GetCurrentColour(), RGB(255, 104, 32));
  EXPECT_EQ(parent_.Take(), std::vector<Seen>{From(kColourPreviewMessage, RGB(255, 104, 32))});
  // The tests move the clock themselves, so the tooltip's delay passes here and the next Pump
  // shows the tip.
  AdvanceClock(600);
  Pump();
  EXPECT_TRUE(IsWindowVisible(popup->GetToolTipWindow()));
  EXPECT_EQ(GetWindowText(popup->GetToolTipWindow()), u"Orange");
  EXPECT_TRUE(picker_.IsPopupOpen());
  // A click outside cancels.
  input::Click(input::Button::kLeft, POINT{5, 5});
  Pump();
  EXPECT_EQ(OpenPopup(), nullptr);
  const std::vector<Seen> seen = parent_.Take();
  ASSERT_FALSE(seen.empty());
  // No colour was set in this test, so cancelling reports the one the button starts with, the face
  // colour, and not the orange that was previewed.
  EXPECT_EQ(seen.back(), From(kColourCancelledMessage, GetSysColor(COLOR_3DFACE)));
}

TEST_F(ColourPickerTest, ARefusedPopupWindowLeavesTheButtonClosed) {
  // Both counts are taken with the host and the button alive, so equal numbers afterwards show
  // that the failed opening left behind neither a window nor a window object.
  const int windows = LiveWindowCount();
  const int objects = AfxLiveWindowObjects();
  RefuseWindowCreations(1);
  EXPECT_EQ(Click(), nullptr);
  // Ends the refusals, so that the second click can make its window.
  RefuseWindowCreations(0);
  EXPECT_FALSE(picker_.IsPopupOpen());
  EXPECT_EQ(LiveWindowCount(), windows);
  EXPECT_EQ(AfxLiveWindowObjects(), objects);
  EXPECT_TRUE(parent_.Take().empty());
  // The next click opens it.
  CColourPickerPopup* popup = Click();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(picker_.IsPopupOpen());
}

TEST_F(ColourPickerTest, OnAPaletteDeviceCellsRealizeThePopupsPalette) {
  // Reading starts at entry 10 because the system keeps the first ten palette entries for its own
  // static colours.
  auto systemEntries = [] {
    std::vector<PALETTEENTRY> entries(kColourTableSize);
    HDC screen = GetDC(nullptr);
    GetSystemPaletteEntries(screen, 10, kColourTableSize, entries.data());
    ReleaseDC(nullptr, screen);
    return entries;
  };
  std::vector<PALETTEENTRY> table;
  // The expected entries follow the order of the colour table, with the flags at zero, since the
  // comparison covers the flags as well.
  for (const CColourTableEntry& e : kColourTable)
    table.push_back(PALETTEENTRY{GetRValue(e.colour), GetGValue(e.colour), GetBValue(e.colour), 0});
  const std::vector<PALETTEENTRY> before = systemEntries();
  CColourPickerPopup* popup = Click();
  ASSERT_NE(popup, nullptr);
  // Forces the cells to be painted now; the palette is realized while painting, so the entries can
  // be compared afterwards.
  popup->RedrawWindow();
  EXPECT_EQ(systemEntries(), before) << "the layer is no palette device";
  Key(popup, VK_ESCAPE);
  SetPaletteDevice(true);
  popup = Click();
  ASSERT_NE(popup, nullptr);
  popup->RedrawWindow();
  Pump();
  EXPECT_EQ(systemEntries(), table);
  Key(popup, VK_ESCAPE);
  SetPaletteDevice(false);
}

// ---- Played by a scripted user -------------------------------------------------------------------

// A dialog with two colour buttons whose messages are logged.
class CTwoPickerDialog : public CDialog {
 public:
  CTwoPickerDialog() {
    tmpl_.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    tmpl_.cx = 200;
    tmpl_.cy = 100;
    tmpl_.caption = u"Two colours";
    tmpl_.items = {{u"BUTTON", u"OK", IDOK, 140, 7, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
                   {u"BUTTON", u"", kPickerId, 7, 7, 50, 14, WS_VISIBLE | WS_TABSTOP, 0},
                   {u"BUTTON", u"", kSecondPickerId, 7, 30, 50, 14, WS_VISIBLE | WS_TABSTOP, 0}};
    // The dialog keeps a pointer to the template, so the template is a member and lives as long as
    // the dialog.
    m_lpDialogTemplate = &tmpl_;
  }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // The buttons made from the template exist by now, which SubclassDlgItem needs.
    first.SubclassDlgItem(kPickerId, this);
    second.SubclassDlgItem(kSecondPickerId, this);
    // This colour is in no cell and differs from the face colour, so messages of the second button
    // that carry it cannot be mistaken for others. The log is emptied after it.
    second.SetColour(RGB(1, 2, 3));
    Take();
    return TRUE;
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message >= kColourPreviewMessage && message <= kColourCancelledMessage) {
      std::lock_guard lock(mutex_);
      seen_.push_back({message, static_cast<COLORREF>(wParam), lParam});
      return 0;
    }
    return CDialog::WindowProc(message, wParam, lParam);
  }
  std::vector<Seen> Take() {
    std::lock_guard lock(mutex_);
    std::vector<Seen> s;
    s.swap(seen_);
    return s;
  }
  // Lets the test wait for a number of messages without taking them out of the log.
  size_t Count() {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }
  CColourPicker first, second;

 private:
  DialogTemplate tmpl_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

// The visible popup owned by the dialog, or null.
HWND ShownPopup(HWND dialog) {
  // For a popup window GetParent gives the owner. The class prefix tells the picker's popup from
  // other windows the dialog may own, such as the colour dialog.
  for (HWND h : TopLevelWindows())
    if (h != dialog && IsWindowVisible(h) && GetParent(h) == dialog && GetClassName(h).rfind(u"Afx:", 0) == 0)
      return h;
  return nullptr;
}

TEST(ColourPickerDriven, ADialogWithTwoButtonsPlayedByAUser) {
  UiDriver driver;
  std::atomic<CTwoPickerDialog*> dialog{nullptr};
  // The dialog lives on the stack of this function, so the published pointer is good until DoModal
  // returns. It is set before DoModal, hence already there once the window can be found by its
  // title.
  driver.Start([&dialog] {
    CTwoPickerDialog d;
    dialog = &d;
    const INT_PTR r = d.DoModal();
    dialog = nullptr;
    return r;
  });
  HWND h = driver.WaitFor(u"Two colours");
  ASSERT_NE(h, nullptr);
  CTwoPickerDialog* d = dialog.load();
  ASSERT_NE(d, nullptr);
  const COLORREF face = GetSysColor(COLOR_3DFACE), initial = RGB(1, 2, 3);
  auto open = [&](int id) {
    driver.Click(h, id);
    EXPECT_TRUE(UiDriver::WaitUntil([&] { return ShownPopup(h) != nullptr; })) << "the popup of " << id;
    EXPECT_TRUE(UiDriver::WaitUntil([&] { return GetForegroundWindow() == ShownPopup(h); }));
    // Keys go to the focus when they are scripted: wait for the popup to take it.
    EXPECT_TRUE(UiDriver::WaitUntil([&] { return GetFocus() != nullptr && GetFocus() == ShownPopup(h); }));
    // The popup shows before it lays out its cells and takes the mouse last: once it holds the
    // capture its cells are where they stay.
    EXPECT_TRUE(UiDriver::WaitUntil([&] { return GetCapture() != nullptr && GetCapture() == ShownPopup(h); }));
    return ShownPopup(h);
  };
  auto closed = [&] { return UiDriver::WaitUntil([&] { return ShownPopup(h) == nullptr; }); };
  // The popup disappears before the last message is logged, so the test waits for the full number
  // before it takes the log.
  auto waitCount = [&](size_t n) { return UiDriver::WaitUntil([&] { return d->Count() >= n; }); };
  auto seen = [](UINT m, COLORREF c, int id) { return Seen{m, c, id}; };

  // The keyboard from nothing: "More Colours...", "Automatic", black, then Return.
  ASSERT_NE(open(kPickerId), nullptr);
  // From no highlight, Right goes to the custom box, then Automatic, then cell 0. The custom box
  // previews the button's current colour, still the face colour here. Three previews and the set,
  // closed and chosen messages make the six awaited.
  driver.Key(VK_RIGHT);
  driver.Key(VK_RIGHT);
  driver.Key(VK_RIGHT);
  driver.Key(VK_RETURN);
  ASSERT_TRUE(closed());
  ASSERT_TRUE(waitCount(6));
  EXPECT_EQ(d->Take(), (std::vector<Seen>{seen(kColourPreviewMessage, face, kPickerId),
                                         seen(kColourPreviewMessage, 0xFF000000, kPickerId),
                                         seen(kColourPreviewMessage, RGB(0, 0, 0), kPickerId),
                                         seen(kColourSetMessage, RGB(0, 0, 0), kPickerId),
                                         seen(kColourPopupClosedMessage, RGB(0, 0, 0), kPickerId),
                                         seen(kColourChosenMessage, RGB(0, 0, 0), kPickerId)}));

  // "More Colours..." on the second button: the colour dialog cancelled, then confirmed.
  for (bool confirm : {false, true}) {
    SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
    ASSERT_NE(open(kSecondPickerId), nullptr);
    driver.Key(VK_LEFT);  // "Automatic"
    driver.Key(VK_LEFT);  // "More Colours..."
    driver.Key(VK_RETURN);
    // The cancelled round comes first and leaves the colour at RGB(1, 2, 3), so the custom box
    // previews that same colour in both rounds. Two previews and three closing messages make five.
    const COLORREF expected = confirm ? RGB(10, 20, 30) : initial;
    if (confirm) {
      driver.FillColourDialog(RGB(10, 20, 30));
    } else {
      HWND colours = driver.WaitFor(u"Color");
      ASSERT_NE(colours, nullptr);
      driver.CloseCancel(colours);
    }
    ASSERT_TRUE(closed());
    ASSERT_TRUE(waitCount(5));
    EXPECT_EQ(d->Take(), (std::vector<Seen>{
                             seen(kColourPreviewMessage, 0xFF000000, kSecondPickerId),
                             seen(kColourPreviewMessage, initial, kSecondPickerId),
                             seen(kColourSetMessage, expected, kSecondPickerId),
                             seen(kColourPopupClosedMessage, expected, kSecondPickerId),
                             seen(confirm ? kColourChosenMessage : kColourCancelledMessage, expected, kSecondPickerId)}));
  }

  // The open popup with a highlighted cell, as a picture.
  HWND popup = open(kPickerId);
  ASSERT_NE(popup, nullptr);
  const std::int64_t cell = 9;
  auto* object = dynamic_cast<CColourPickerPopup*>(CWnd::FromHandlePermanent(popup));
  ASSERT_NE(object, nullptr);
  // The popup may still move its cells after it first shows (seen under the thread sanitizer's
  // slowdown, 26 px down): the cell's place is taken once the popup shows the cell there.
  POINT at{};
  // The position is worked out again at each try and accepted when the pixel there is orange,
  // 0xFF6820, the colour of cell 9.
  ASSERT_TRUE(UiDriver::WaitUntil([&] {
    at = ScreenCentre(*object, cell);
    WindowImage shown;
    POINT c = at;
    ScreenToClient(popup, &c);
    return SnapshotWindow(popup, true, &shown) && shown.At(c.x, c.y) == 0xFF6820u;
  }));
  input::MouseMove(at);
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return d->Count() >= 1; }));
  EXPECT_EQ(d->Take(), std::vector<Seen>{seen(kColourPreviewMessage, RGB(255, 104, 32), kPickerId)});
  const std::filesystem::path folder = std::filesystem::path(ZKEL_BUILD_DIR) / "pictures" / "editor";
  std::filesystem::create_directories(folder);
  // Hovering repaints the cell, so the picture waits until its centre shows orange again.
  ASSERT_TRUE(UiDriver::WaitUntil([&] {
    WindowImage image;
    POINT c = at;
    ScreenToClient(popup, &c);
    return SnapshotWindow(popup, true, &image) && image.At(c.x, c.y) == 0xFF6820u;
  }));
  ASSERT_TRUE(SaveSnapshotPng(popup, true, (folder / "colour_picker_popup.png").string()));
  WindowImage image;
  ASSERT_TRUE(SnapshotWindow(popup, true, &image));
  // The first part of the test chose black for this button, so cell 0 is the chosen one and cell 9
  // the highlighted one. Cell 2 is neither, and its corner shows the plain face colour where a
  // frame would be.
  RECT black, other;
  ASSERT_TRUE(object->GetItemRect(0, &black));
  ASSERT_TRUE(object->GetItemRect(2, &other));
  EXPECT_EQ(image.At((black.left + black.right) / 2, (black.top + black.bottom) / 2), 0x000000u);
  EXPECT_EQ(image.At(other.left + 1, other.top + 1), Rgb(face)) << "a cell that is neither chosen nor highlighted";
  driver.Key(VK_ESCAPE);
  ASSERT_TRUE(closed());
  // Ends DoModal and with it the dialog's lifetime, so d must not be used from here on.
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), IDOK);
}

}  // namespace
