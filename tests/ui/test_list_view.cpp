// The owner-data list view, its header and image lists: which items painting asks for, string
// widths, states and their notifications from clicks, keys and marquees, hit tests, scrolling and
// the header's clicks and divider drags.
#include <functional>
#include <set>

#include "platform/mfc/afxcmn.h"
#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;

// One recorded notification. LVN_ODSTATECHANGED fills from and to and stores -1 as its item; the
// other recorded codes carry one item and leave both range ends at 0.
struct Note {
  UINT code;
  int item, sub;
  UINT oldState, newState;
  int from, to;
};
// The window procedure is a plain function and cannot reach the fixture, so it records into these
// globals. SetUp empties them last, and tests empty them again before the step they measure.
std::vector<Note> gNotes;
std::vector<std::pair<int, int>> gAsked;  // LVN_GETDISPINFOW (item, sub-item)

// Stands in for the application that owns the data: it answers text requests from the item number
// and records the notifications the tests look at. Other notifications get 0, and other messages
// take the default path.
LRESULT ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_NOTIFY) return DefWindowProcW(hwnd, message, wParam, lParam);
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  switch (hdr->code) {
    case LVN_GETDISPINFOW: {
      auto* d = reinterpret_cast<NMLVDISPINFOW*>(lParam);
      // The request is recorded before it is answered, so gAsked shows what the list wanted, in
      // order and with repeats.
      gAsked.push_back({d->item.iItem, d->item.iSubItem});
      std::u16string t = u"r" + Utf16FromUtf8(std::to_string(d->item.iItem));
      // The extra unit copies the terminating null into the list's buffer: for item 7 the text r7
      // takes three units. The text ignores the sub-item, so each column of a row shows the same
      // string.
      std::copy_n(t.c_str(), t.size() + 1, d->item.pszText);
      if (d->item.mask & LVIF_IMAGE) d->item.iImage = 0;
      return 0;
    }
    case LVN_ITEMCHANGED:
    case LVN_MARQUEEBEGIN:
    case LVN_COLUMNCLICK:
    case NM_CLICK:
    case NM_RCLICK: {
      // These five codes are read through one structure, since the item, sub-item and states are
      // all that the tests compare.
      auto* nm = reinterpret_cast<NMLISTVIEW*>(lParam);
      gNotes.push_back({hdr->code, nm->iItem, nm->iSubItem, nm->uOldState, nm->uNewState, 0, 0});
      return 0;
    }
    case LVN_ODSTATECHANGED: {
      auto* nm = reinterpret_cast<NMLVODSTATECHANGE*>(lParam);
      gNotes.push_back({hdr->code, -1, 0, nm->uOldState, nm->uNewState, nm->iFrom, nm->iTo});
      return 0;
    }
    default: return 0;
  }
}

// Dispatches what is already queued and returns when the queue is empty; it does not wait for
// later messages.
void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

constexpr DWORD kResultsStyle = 0x2001801;  // LVS_REPORT | LVS_ALIGNLEFT | LVS_OWNERDATA | WS_CLIPCHILDREN

// Sets up a borderless 400 by 300 parent filled by an owner-data list with four columns. After the
// widening in SetUp they start at 0, 100, 200 and 450 and end at 550, so column 3 lies outside the
// view until the list scrolls. The coordinates in the tests rest on these numbers.
class ListViewTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The static initializer registers the class once for the whole process. Registering the same
    // name again for the next test would fail and stop that test at the assertion below.
    static bool registered = [] {
      WNDCLASSW wc;
      wc.lpfnWndProc = &ParentProc;
      wc.lpszClassName = u"ZwinListParent";
      return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    parent_ = CreateWindowExW(0, u"ZwinListParent", u"parent", WS_POPUP | WS_VISIBLE, 50, 50, 400, 300, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_TRUE(list_.Create(WS_VISIBLE | kResultsStyle, RECT{0, 0, 400, 300}, CWnd::FromHandle(parent_), 77));
    list_.SetExtendedStyle(0x21);
    list_.InsertColumn(0, u"Model", LVCFMT_LEFT, 100);
    list_.InsertColumn(1, u"Score", LVCFMT_RIGHT, 100);
    list_.InsertColumn(2, u"Row", LVCFMT_LEFT, 150);
    list_.InsertColumn(3, u"Hidden", LVCFMT_LEFT, 100);  // starts at 350 ...
    list_.SetColumnWidth(2, 250);                          // ... and now at 450, past the client area
    Pump();
    // The messages and the first painting of a new window are finished before the records are
    // cleared, so a test sees just what its own steps cause.
    UpdateWindow(list_);
    gNotes.clear();
    gAsked.clear();
  }
  void TearDown() override {
    // The list goes before its parent, while its MFC object can still destroy it itself; the last
    // Pump drains what the destruction left in the queue.
    list_.DestroyWindow();
    DestroyWindow(parent_);
    Pump();
    WindowTest::TearDown();
  }
  // The screen point of a client point of the list.
  POINT At(int x, int y) {
    POINT p{x, y};
    ClientToScreen(list_, &p);
    return p;
  }
  // Answers the vertical middle of a row in the list's client coordinates. Tests use it in place
  // of fixed numbers because the row height depends on the font.
  int RowY(int item) {
    RECT r;
    // LVM_GETITEMRECT takes the wanted kind of rectangle in the left field and then overwrites the
    // whole structure with the answer.
    r.left = LVIR_BOUNDS;
    SendMessageW(list_, LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&r));
    return (r.top + r.bottom) / 2;
  }
  // Shift is pressed and released around the click in the input order, and Pump then delivers all
  // of it. On return the list has handled the click and its notifications are recorded.
  void Click(POINT p, bool shift = false) {
    if (shift) input::KeyDown(VK_SHIFT);
    input::Click(input::Button::kLeft, p);
    if (shift) input::KeyUp(VK_SHIFT);
    Pump();
  }
  HWND parent_ = nullptr;
  CListCtrl list_;
};

TEST_F(ListViewTest, PaintingAsksOnlyForVisibleRowsAndDisplayedSubItemsAndNothingWhileRedrawIsOff) {
  // The flag suppresses a full invalidation, yet the rows that come into being must still be
  // painted: the test calls UpdateWindow without invalidating anything itself.
  ASSERT_TRUE(list_.SetItemCountEx(3, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL));
  UpdateWindow(list_);
  // Sets drop repeats and order, so painting may ask twice for a text. The wanted set is 3 rows by
  // 3 columns, 9 pairs; sub-item 3 starts at 450 and must be absent.
  std::set<std::pair<int, int>> asked(gAsked.begin(), gAsked.end());
  std::set<std::pair<int, int>> want;
  for (int i = 0; i < 3; ++i)
    for (int s = 0; s < 3; ++s) want.insert({i, s});
  EXPECT_EQ(asked, want);

  list_.SetItemCountEx(1000, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
  gAsked.clear();
  list_.Invalidate();
  UpdateWindow(list_);
  int page = list_.GetCountPerPage();
  EXPECT_GT(page, 5);
  // Both start outside the real range, so if painting asked for nothing, lowest would stay 1000
  // and the check for 0 would fail.
  int lowest = 1000, highest = -1;
  for (auto [item, sub] : gAsked) {
    lowest = std::min(lowest, item);
    highest = std::max(highest, item);
    EXPECT_LT(sub, 3);
  }
  EXPECT_EQ(lowest, 0);
  EXPECT_LE(highest, page);  // the page and the partly shown row below it

  // With redraw off, neither a forced update nor the message loop may ask for texts. Switching it
  // on again must leave the list needing paint, since no new Invalidate follows.
  list_.SetRedraw(FALSE);
  gAsked.clear();
  list_.Invalidate();
  UpdateWindow(list_);
  Pump();
  EXPECT_TRUE(gAsked.empty());
  list_.SetRedraw(TRUE);
  UpdateWindow(list_);
  EXPECT_FALSE(gAsked.empty());
}

// Columns wider than the client area get a horizontal bar: the bar, the keys and the wheel with
// Shift scroll the column past the right edge into view (the header with it), and painting then
// asks for its sub-items.
TEST_F(ListViewTest, AColumnPastTheRightEdgeScrollsIntoView) {
  ASSERT_TRUE(list_.SetItemCountEx(3, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL));
  // The columns add up to 550 against a view of 400, so the list must have given itself the bar.
  ASSERT_NE(GetWindowLongPtrW(list_, GWL_STYLE) & WS_HSCROLL, 0);
  RECT client;
  GetClientRect(list_, &client);
  // Left edge of column 3 in row 0, in client coordinates: 450 when unscrolled and smaller by the
  // scroll distance after that. The message takes the sub-item in top and the kind of rectangle in
  // left.
  auto hiddenLeft = [&] {
    RECT r;
    r.top = 3;
    r.left = LVIR_BOUNDS;
    SendMessageW(list_, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    return r.left;
  };
  // The scroll bar lies outside the client area, so the point to click is worked out from the
  // window rectangle, in screen coordinates.
  RECT window;
  GetWindowRect(list_, &window);
  // The bar's trough, right of its thumb and left of its arrow.
  POINT trough{window.right - GetSystemMetrics(SM_CXHSCROLL) - 4, window.bottom - GetSystemMetrics(SM_CYHSCROLL) / 2 - 1};
  struct Case {
    const char* name;
    std::function<void()> act;
  } cases[] = {
      {"bar", [&] { input::Click(input::Button::kLeft, trough); }},
      {"keys", [&] { for (int i = 0; i < 10; ++i) input::Key(VK_RIGHT); }},
      {"wheel with shift", [&] {
         input::KeyDown(VK_SHIFT);
         input::Wheel(-3 * WHEEL_DELTA, At(50, 50));
         input::KeyUp(VK_SHIFT);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from the left edge, or the scrolling of the case before would let it
    // pass without doing anything. The focus is needed for the arrow keys to reach the list.
    SendMessageW(list_, WM_HSCROLL, 6, 0);  // SB_LEFT
    list_.SetFocus();
    ASSERT_EQ(hiddenLeft(), 450);
    c.act();
    Pump();
    const int left = hiddenLeft();
    // At least 50 pixels of the column must have come into view, so a scroll of a few pixels does
    // not pass.
    EXPECT_LT(left, client.right - 50);
    HWND header = reinterpret_cast<HWND>(SendMessageW(list_, LVM_GETHEADER, 0, 0));
    RECT hr;
    GetWindowRect(header, &hr);
    POINT origin{0, 0};
    ClientToScreen(list_, &origin);
    // The header is a window of its own that shifts left by the scroll distance. Scrolled by 150,
    // it starts at -150 and column 3 at 300, so adding 450 to the header's offset must give the
    // column's left edge.
    EXPECT_EQ(hr.left - origin.x + 450, left);  // the header moved with the columns
    gAsked.clear();
    list_.Invalidate();
    UpdateWindow(list_);
    bool askedHidden = false;
    for (auto [item, sub] : gAsked) askedHidden |= sub == 3;
    EXPECT_TRUE(askedHidden);
  }
  // Never past the last column's right edge.
  SendMessageW(list_, WM_HSCROLL, 7, 0);  // SB_RIGHT
  // Column 3 is 100 wide, so at the far right its end meets the edge of the view: with a view of
  // 400 it starts at 300, a scroll of 150.
  EXPECT_EQ(hiddenLeft() + 100, client.right);
}

// Owner data answers LVM_GETITEMTEXTW with the texts the parent gives painting; an item or
// sub-item out of range answers nothing.
TEST_F(ListViewTest, ItemTextsOfOwnerDataAreAskedOfTheParent) {
  ASSERT_TRUE(list_.SetItemCountEx(10, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL));
  // Items 0 to 9 and sub-items 0 to 3 exist, so 10, -1 and sub-item 4 are just outside. Sub-item 3
  // answers although it is scrolled out of view. The length leaves out the terminating null.
  struct Case {
    int item, sub;
    std::u16string text;
    LRESULT length;
  } cases[] = {{0, 0, u"r0", 2}, {7, 1, u"r7", 2}, {9, 3, u"r9", 2}, {10, 0, u"", 0}, {-1, 0, u"", 0}, {3, 4, u"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.item << ", " << c.sub);
    // Zeroed, so that a refused request, which writes no text, compares equal to the empty string.
    char16_t buffer[32] = {};
    LVITEMW item;
    item.iSubItem = c.sub;
    item.pszText = buffer;
    item.cchTextMax = 32;
    // The item travels in wParam. Widening through a signed 64-bit type keeps -1 negative across
    // the full width of the parameter.
    EXPECT_EQ(SendMessageW(list_, LVM_GETITEMTEXTW, static_cast<WPARAM>(static_cast<std::int64_t>(c.item)),
                           reinterpret_cast<LPARAM>(&item)),
              c.length);
    EXPECT_EQ(std::u16string(buffer), c.text);
  }
}

TEST_F(ListViewTest, StringWidthIsTheTextExtentInTheListFontSaturated) {
  HFONT font = CreatePointFont(90, u"Arial");
  list_.SetFont(font);
  // The expected width is measured apart from the list, with the same font selected into a device
  // context of the list's window.
  HDC dc = GetDC(list_);
  HFONT old = SelectObject(dc, font);
  SIZE ext;
  GetTextExtentPoint32W(dc, u"Model", 5, &ext);
  SelectObject(dc, old);
  ReleaseDC(list_, dc);
  EXPECT_EQ(list_.GetStringWidth(u"Model"), ext.cx);
  // A W only 6 pixels wide already gives 6000 x 6 = 36000, beyond the limit of 32767 that the
  // answer must stop at.
  std::u16string longText(6000, u'W');
  EXPECT_EQ(list_.GetStringWidth(longText.c_str()), 32767);
  // The list lets go of the font before it is deleted; otherwise it would hold a handle to a dead
  // object.
  list_.SetFont(nullptr);
  DeleteObject(font);
}

TEST_F(ListViewTest, ClicksShiftClicksAndTheirNotifications) {
  list_.SetItemCountEx(10);
  UpdateWindow(list_);
  gNotes.clear();
  // A plain click selects and focuses in one change from state 0, and that change is reported
  // before the click itself, hence the checks on the first and the last note.
  Click(At(50, RowY(1)));
  ASSERT_GE(gNotes.size(), 2u);
  EXPECT_EQ(gNotes[0].code, LVN_ITEMCHANGED);
  EXPECT_EQ(gNotes[0].item, 1);
  EXPECT_EQ(gNotes[0].oldState, 0u);
  EXPECT_EQ(gNotes[0].newState, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(gNotes.back().code, NM_CLICK);
  EXPECT_EQ(gNotes.back().item, 1);
  gNotes.clear();
  // The plain click left the anchor at row 1, so Shift extends the selection to rows 1 to 4. Owner
  // data gets one notification for the range; it is searched for because its place among the
  // others is not fixed here.
  Click(At(50, RowY(4)), true);
  auto od = std::find_if(gNotes.begin(), gNotes.end(), [](const Note& n) { return n.code == LVN_ODSTATECHANGED; });
  ASSERT_NE(od, gNotes.end());
  EXPECT_EQ(od->from, 1);
  EXPECT_EQ(od->to, 4);
  EXPECT_EQ(list_.GetSelectedCount(), 4u);
  EXPECT_EQ(list_.GetNextItem(-1, LVNI_FOCUSED), 4);
  // The search starts after the given index: from -1 it finds the first selected row, 1, and from
  // 4 it finds none, so the selection ends at 4.
  EXPECT_EQ(list_.GetNextItem(-1, LVNI_SELECTED), 1);
  EXPECT_EQ(list_.GetNextItem(4, LVNI_SELECTED), -1);
  // A key moves the focus and the selection.
  gNotes.clear();
  // Down from row 4 moves the focus to 5, and without Shift the four selected rows shrink to that
  // one.
  input::Key(VK_DOWN);
  Pump();
  EXPECT_EQ(list_.GetNextItem(-1, LVNI_FOCUSED), 5);
  EXPECT_EQ(list_.GetSelectedCount(), 1u);
  // Setting item -1 changes every item with one notification.
  gNotes.clear();
  // The state is 0 and the mask names the selection alone, so this clears the selection and leaves
  // the focus bit out of the change.
  list_.SetItemState(-1, 0, LVIS_SELECTED);
  ASSERT_EQ(gNotes.size(), 1u);
  EXPECT_EQ(gNotes[0].item, -1);
  EXPECT_EQ(list_.GetSelectedCount(), 0u);
}

TEST_F(ListViewTest, ADragFromBelowTheRowsBeginsAMarquee) {
  list_.SetItemCountEx(3);
  UpdateWindow(list_);
  gNotes.clear();
  // Sixty pixels under the middle of the last row is empty space as long as a row is less than 120
  // high. A press on a row would not start a marquee here.
  POINT start = At(60, RowY(2) + 60);
  input::MouseMove(start);
  input::MouseDown(input::Button::kLeft, start);
  input::MouseMove(At(62, RowY(1)));
  input::MouseUp(input::Button::kLeft, At(62, RowY(1)));
  Pump();
  ASSERT_FALSE(gNotes.empty());
  // The parent hears that the marquee begins before any selection change that it causes.
  EXPECT_EQ(gNotes[0].code, LVN_MARQUEEBEGIN);
  EXPECT_EQ(list_.GetSelectedCount(), 2u);  // rows 1 and 2 lie under the marquee
  LVHITTESTINFO hit;
  // The same starting point, now in client coordinates, confirms that the drag did begin on no
  // item.
  hit.pt = {60, RowY(2) + 60};
  EXPECT_EQ(list_.HitTest(&hit), -1);
  EXPECT_EQ(hit.flags, LVHT_NOWHERE);
}

TEST_F(ListViewTest, HitTestsOnIconsAndEnsureVisibleToTheLimit) {
  CImageList images;
  // No picture is added: the icon areas in the hits below follow from the 16-pixel image size
  // alone.
  ASSERT_TRUE(images.Create(16, 16, ILC_MASK, 3, 3));
  list_.SetImageList(&images, LVSIL_SMALL);
  list_.SetExtendedStyle(0x21 | LVS_EX_SUBITEMIMAGES);
  list_.SetItemCountEx(1000);
  LVHITTESTINFO hit;
  hit.pt = {5, RowY(2)};
  EXPECT_EQ(list_.SubItemHitTest(&hit), 2);
  EXPECT_EQ(hit.flags, LVHT_ONITEMICON);
  EXPECT_EQ(hit.iSubItem, 0);
  // Column 1 starts at 100, so 105 is 5 pixels into its own icon, which the sub-item image style
  // gives it. At 150 the point is past the icon and hits the label.
  hit.pt = {105, RowY(3)};
  EXPECT_EQ(list_.SubItemHitTest(&hit), 3);
  EXPECT_EQ(hit.flags, LVHT_ONITEMICON);
  EXPECT_EQ(hit.iSubItem, 1);
  hit.pt = {150, RowY(3)};
  list_.SubItemHitTest(&hit);
  EXPECT_EQ(hit.flags, LVHT_ONITEMLABEL);

  EXPECT_TRUE(list_.EnsureVisible(999, FALSE));
  SCROLLINFO si;
  ASSERT_TRUE(list_.GetVScrollInfo(&si));
  EXPECT_EQ(si.nMax, 999);
  // At the end of the range the position is the maximum less the page plus one. With a page of 10
  // that is 999 - 10 + 1 = 990, which equals the top index 1000 - 10.
  EXPECT_EQ(si.nPos, si.nMax - static_cast<int>(si.nPage) + 1);
  EXPECT_EQ(list_.GetTopIndex(), 1000 - list_.GetCountPerPage());
  EXPECT_TRUE(list_.GetStyle() & WS_VSCROLL);
  // The image list is a local and dies before TearDown destroys the list view, so the view has to
  // drop it first.
  list_.SetImageList(nullptr, LVSIL_SMALL);
}

TEST_F(ListViewTest, BadItemsColumnsAndCountsChangeNothing) {
  list_.SetItemCountEx(5);
  EXPECT_FALSE(list_.SetItemCountEx(-1));
  EXPECT_EQ(list_.GetItemCount(), 5);
  EXPECT_FALSE(list_.SetItemState(5, LVIS_SELECTED, LVIS_SELECTED));
  // Item -1 means all items to this call, so -2 is the first negative index that must be refused.
  EXPECT_FALSE(list_.SetItemState(-2, LVIS_SELECTED, LVIS_SELECTED));
  EXPECT_EQ(list_.GetSelectedCount(), 0u);
  EXPECT_FALSE(list_.EnsureVisible(7, FALSE));
  EXPECT_FALSE(list_.SetColumnWidth(9, 10));
  EXPECT_EQ(list_.GetColumnWidth(-1), 0);
  EXPECT_FALSE(list_.DeleteColumn(4));
  LVHITTESTINFO hit;
  hit.pt = {5, 3000};
  EXPECT_EQ(list_.SubItemHitTest(&hit), -1);
}

TEST_F(ListViewTest, TheHeaderCountsHitTestsClicksAndResizesByItsDividers) {
  CHeaderCtrl* header = list_.GetHeaderCtrl();
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->GetItemCount(), 4);
  HDHITTESTINFO hit;
  hit.pt = {150, 5};
  EXPECT_EQ(header->HitTest(&hit), 1);
  EXPECT_EQ(hit.flags, HHT_ONHEADER);
  // One pixel past the boundary at 100 still hits the divider, and the divider belongs to the
  // column on its left, 0, not to the one under the point.
  hit.pt = {101, 5};
  EXPECT_EQ(header->HitTest(&hit), 0);
  EXPECT_EQ(hit.flags, HHT_ONDIVIDER);

  POINT p{150, 5};
  ClientToScreen(*header, &p);
  Click(p);
  ASSERT_FALSE(gNotes.empty());
  EXPECT_EQ(gNotes.back().code, LVN_COLUMNCLICK);
  EXPECT_EQ(gNotes.back().sub, 1);

  // The drag starts exactly on the divider between columns 0 and 1. Moving it 30 to the right
  // widens column 0 from 100 to 130.
  POINT d{100, 5};
  ClientToScreen(*header, &d);
  input::MouseMove(d);
  input::MouseDown(input::Button::kLeft, d);
  input::MouseMove(POINT{d.x + 30, d.y});
  input::MouseUp(input::Button::kLeft, POINT{d.x + 30, d.y});
  Pump();
  EXPECT_EQ(list_.GetColumnWidth(0), 130);
  // Without a header there is none to ask for.
  CListCtrl bare;
  ASSERT_TRUE(bare.Create(WS_VISIBLE | kResultsStyle | LVS_NOCOLUMNHEADER, RECT{0, 0, 100, 100},
                          CWnd::FromHandle(parent_), 78));
  EXPECT_EQ(bare.GetHeaderCtrl(), nullptr);
  bare.DestroyWindow();
}

TEST_F(ListViewTest, PaintsIntoTheContextWParamCarries) {
  list_.SetItemCountEx(2);
  list_.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  RECT c;
  list_.GetClientRect(&c);
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(nullptr, c.right, c.bottom);
  HBITMAP old = SelectObject(mem, bmp);
  gAsked.clear();
  // Erasing comes first because it lays the background that painting draws the rows on. Both
  // messages get the memory context, so the result lands in the bitmap and not on the screen.
  SendMessageW(list_, WM_ERASEBKGND, reinterpret_cast<WPARAM>(mem), 0);
  SendMessageW(list_, WM_PAINT, reinterpret_cast<WPARAM>(mem), 0);
  EXPECT_FALSE(gAsked.empty());
  std::vector<std::uint32_t> px = GetBitmapPixels(bmp);
  COLORREF band = GetSysColor(COLOR_3DFACE);  // selected, the list without the focus
  // A COLORREF keeps red in its lowest byte, while the pixels here are 0xRRGGBB, so red and blue
  // trade places: RGB(255, 0, 0) is 0x0000FF as a COLORREF and 0xFF0000 as a pixel.
  std::uint32_t want = (GetRValue(band) << 16) | (GetGValue(band) << 8) | GetBValue(band);
  // The pixels are stored row by row, so the index is y times the width plus x. At x = 250 the
  // point lies in column 2, to the right of its short text, and shows the bare band.
  EXPECT_EQ(px[static_cast<std::size_t>(RowY(0)) * c.right + 250], want);
  COLORREF window = GetSysColor(COLOR_WINDOW);
  EXPECT_EQ(px[static_cast<std::size_t>(RowY(1)) * c.right + 250],
            static_cast<std::uint32_t>((GetRValue(window) << 16) | (GetGValue(window) << 8) | GetBValue(window)));
  // A bitmap cannot be deleted while it is selected, so the old one goes back first.
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bmp);
}

TEST(ImageListTest, GrowsByItsStepAndDrawsMasked) {
  HIMAGELIST list = ImageList_Create(16, 16, ILC_MASK, 3, 3);
  std::vector<std::uint32_t> img(256, 0x00FF00);
  // The mask colour runs down the diagonal, which gives one masked pixel in each row beside opaque
  // green ones.
  for (int i = 0; i < 16; ++i) img[static_cast<std::size_t>(i) * 16 + i] = 0xFF00FF;  // the mask colour
  // Room for 3 images is made at first; the fourth forces one step of 3, hence the capacity of 6
  // with a count of 4.
  for (int n = 0; n < 4; ++n) EXPECT_EQ(ImageList_AddPixels(list, img.data(), RGB(255, 0, 255)), n);
  EXPECT_EQ(ImageList_GetImageCount(list), 4);
  EXPECT_EQ(ImageList_Capacity(list), 6);
  std::vector<std::uint32_t> back(20 * 20, 0x123456);
  HBITMAP bmp = CreateBitmap32(20, 20, back.data());
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP old = SelectObject(mem, bmp);
  EXPECT_TRUE(ImageList_Draw(list, 3, mem, 2, 2, ILD_TRANSPARENT));
  // Images 0 to 3 exist, so index 4 is refused.
  EXPECT_FALSE(ImageList_Draw(list, 4, mem, 2, 2, 0));
  std::vector<std::uint32_t> px = GetBitmapPixels(bmp);
  EXPECT_EQ(px[5 * 20 + 5], 0x123456u);  // (3, 3) of the image: masked
  // The image is drawn at (2, 2), so bitmap point (6, 5) is image point (4, 3), off the diagonal
  // and therefore green.
  EXPECT_EQ(px[5 * 20 + 6], 0x00FF00u);
  EXPECT_EQ(px[0], 0x123456u);
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bmp);
  EXPECT_TRUE(ImageList_Destroy(list));
}

}  // namespace
}  // namespace zkeltest
