// Menus: item queries and changes on loaded menus, popup menus chosen by keyboard and by mouse
// (also from a driver thread), greyed items, Escape, TPM_RETURNCMD; accelerator tables; menu bars
// with their client area, hit test and mnemonics.
#include <vector>

#include "platform/ui/gdi.h"
#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;

// kCut is in none of the menus below; the accelerator table is its only source.
constexpr UINT kImage = 42813, kEdges = 42814, kDontCares = 42815, kAutoZoom = 42817, kCopy = 57634, kCut = 57635,
               kOpen = 57601, kExit = 57665;
constexpr int kContextMenu = 2019, kFrameMenu = 128, kAccelTable = 103;

// Builds the test module's menu and accelerator resources on the first call and returns the same
// module afterwards. The entries hold pointers to the templates, which are therefore static and
// outlive every menu loaded from them.
HMODULE MenuModule() {
  static HMODULE module = [] {
    HMODULE m = TestModule();
    // The top level holds a single popup, so tests reach the five items through GetSubMenu(0). The
    // separator sits at position 3.
    static MenuTemplate context{{{u"_CONTEXT_", 0, 0,
                                  {{u"&Image", kImage, 0, {}},
                                   {u"&Edges", kEdges, 0, {}},
                                   {u"Don't &Cares", kDontCares, 0, {}},
                                   {u"", 0, 0, {}},
                                   {u"&Auto-Zoom\tCtrl+Z", kAutoZoom, 0, {}}}}}};
    static MenuTemplate frame{{{u"&File", 0, 0, {{u"&Open...", kOpen, 0, {}}, {u"E&xit", kExit, 0, {}}}},
                               {u"&Edit", 0, 0, {{u"&Copy", kCopy, 0, {}}}}}};
    static std::vector<AcceleratorEntry> accel{{FVIRTKEY | FCONTROL, 'C', kCopy},
                                               {FVIRTKEY | FCONTROL, 'X', kCut},
                                               {FVIRTKEY | FSHIFT, VK_DELETE, kCut},
                                               {FVIRTKEY | FCONTROL, VK_INSERT, kCopy}};
    ResourceEntry e;
    e.type = RT_MENU;
    e.id = kContextMenu;
    e.menu = &context;
    AddResource(m, e);
    e.id = kFrameMenu;
    e.menu = &frame;
    AddResource(m, e);
    // Starts from a blank entry, so the menu pointer of the frame entry is not carried into the
    // accelerator entry.
    e = ResourceEntry{};
    e.type = RT_ACCELERATOR;
    e.id = kAccelTable;
    e.accelerators = &accel;
    AddResource(m, e);
    return m;
  }();
  return module;
}

// A window that keeps the commands it gets.
template <class Base>
class CKeepsCommands : public Base {
 public:
  std::vector<UINT> commands;
  // The low word of wParam is the command identifier. Returning TRUE marks it as handled without
  // passing it to the base class.
  BOOL OnCommand(WPARAM wParam, LPARAM) override {
    commands.push_back(LOWORD(wParam));
    return TRUE;
  }
};
using CCommandWnd = CKeepsCommands<CWnd>;

// Fixture with a visible owner window that records commands and a context menu loaded from the
// test module. popup_ is a view into menu_ and is not destroyed on its own.
class MenuTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The resources must be registered before LoadMenu looks for them.
    MenuModule();
    ASSERT_TRUE(owner_.CreateEx(0, nullptr, u"Owner", WS_OVERLAPPED | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr));
    SetFocus(owner_.m_hWnd);
    ASSERT_TRUE(menu_.LoadMenu(kContextMenu));
    popup_ = menu_.GetSubMenu(0);
    ASSERT_NE(popup_, nullptr);
  }
  void TearDown() override {
    // Some tests have already destroyed the menu and the owner, so these calls also have to work a
    // second time.
    menu_.DestroyMenu();
    owner_.DestroyWindow();
    WindowTest::TearDown();
  }
  void Pump(HACCEL accel = nullptr) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // A key that became a command is not dispatched as well, or the window would also get it as
      // ordinary input.
      if (accel && TranslateAcceleratorW(owner_.m_hWnd, accel, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  CCommandWnd owner_;
  CMenu menu_;
  CMenu* popup_ = nullptr;
};

TEST_F(MenuTest, ItemsAreQueriedAndChanged) {
  EXPECT_EQ(menu_.GetMenuItemCount(), 1);
  EXPECT_EQ(menu_.GetMenuItemID(0), static_cast<UINT>(-1));  // a popup
  // For an item that opens a popup, the high byte of the state's low word holds the number of
  // items in it.
  EXPECT_EQ(menu_.GetMenuState(0, MF_BYPOSITION) >> 8, 5u);   // ... of five items
  EXPECT_EQ(popup_->GetMenuItemCount(), 5);
  EXPECT_EQ(popup_->GetMenuItemID(1), kEdges);
  EXPECT_TRUE(popup_->GetMenuState(3, MF_BYPOSITION) & MF_SEPARATOR);
  CString text;
  popup_->GetMenuString(kAutoZoom, text, MF_BYCOMMAND);
  EXPECT_EQ(text, u"&Auto-Zoom\tCtrl+Z");
  EXPECT_EQ(popup_->CheckMenuItem(kEdges, MF_CHECKED), 0u);
  EXPECT_EQ(popup_->CheckMenuItem(kEdges, MF_CHECKED), static_cast<UINT>(MF_CHECKED));  // the previous state
  EXPECT_TRUE(menu_.GetMenuState(kEdges, MF_BYCOMMAND) & MF_CHECKED);  // by command, through the popups
  EXPECT_EQ(popup_->EnableMenuItem(kImage, MF_GRAYED), 0u);
  EXPECT_TRUE(popup_->GetMenuState(kImage, MF_BYCOMMAND) & MF_GRAYED);
  // Removing the item at position 2 moves the separator from 3 to 2, where the next call deletes
  // it. Image, Edges and Auto-Zoom remain, the last at position 2.
  EXPECT_TRUE(popup_->DeleteMenu(kDontCares, MF_BYCOMMAND));
  EXPECT_TRUE(popup_->DeleteMenu(2, MF_BYPOSITION));  // the separator left behind it
  EXPECT_EQ(popup_->GetMenuItemCount(), 3);
  EXPECT_EQ(popup_->GetMenuItemID(2), kAutoZoom);
  // Unknown items and menus.
  EXPECT_EQ(popup_->GetMenuState(999, MF_BYCOMMAND), static_cast<UINT>(-1));
  EXPECT_EQ(popup_->CheckMenuItem(999, MF_CHECKED), static_cast<UINT>(-1));
  EXPECT_FALSE(popup_->DeleteMenu(7, MF_BYPOSITION));
  // No menu has this handle value, so the calls must report failure and not follow it.
  EXPECT_EQ(GetMenuItemCount(HandleFromValue<HMENU>(0x123450)), -1);
  EXPECT_EQ(EnableMenuItem(HandleFromValue<HMENU>(0x123450), 1, MF_GRAYED), static_cast<DWORD>(-1));
  // Destroying a menu takes its popups with it.
  HMENU sub = popup_->m_hMenu;
  menu_.DestroyMenu();
  EXPECT_FALSE(IsMenu(sub));
}

TEST_F(MenuTest, PopupChoicesByKeyboard) {
  // Each key list ends with something that closes the popup, or TrackPopupMenu would not return.
  // Four Downs pass Image, Edges and Don't Cares and jump the separator to Auto-Zoom. On the
  // greyed item Return leaves the popup open, so Escape follows.
  struct Case {
    const char* name;
    std::vector<int> keys;
    bool greyFirst;
    std::vector<UINT> expected;
  } cases[] = {
      {"first item", {VK_DOWN, VK_RETURN}, false, {kImage}},
      {"wraps upwards to the last", {VK_UP, VK_RETURN}, false, {kAutoZoom}},
      {"skips the separator", {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, false, {kAutoZoom}},
      {"mnemonic", {'E'}, false, {kEdges}},
      {"escape sends nothing", {VK_ESCAPE}, false, {}},
      {"a greyed item cannot be chosen", {VK_DOWN, VK_RETURN, VK_ESCAPE}, true, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set in both directions on each pass, so greying from one case does not leak into the next.
    popup_->EnableMenuItem(kImage, c.greyFirst ? MF_GRAYED : MF_ENABLED);
    owner_.commands.clear();
    // The keys are queued first because TrackPopupMenu runs its own message loop and blocks until
    // the popup closes; that loop consumes them.
    for (int k : c.keys) input::Key(k);
    EXPECT_TRUE(popup_->TrackPopupMenu(TPM_RIGHTBUTTON, 150, 150, &owner_));
    EXPECT_TRUE(owner_.commands.empty());  // posted, not sent
    Pump();
    EXPECT_EQ(owner_.commands, c.expected);
    EXPECT_EQ(WaitForPopupMenu(0), nullptr);  // the popup is gone
    EXPECT_EQ(GetCapture(), nullptr);
  }
  input::Key(VK_DOWN);
  input::Key(VK_DOWN);
  input::Key(VK_RETURN);
  // With TPM_RETURNCMD the result is the chosen identifier and not a truth value, and no command
  // is posted to the owner.
  EXPECT_EQ(popup_->TrackPopupMenu(TPM_RETURNCMD, 150, 150, &owner_), static_cast<BOOL>(kEdges));
  Pump();
  EXPECT_TRUE(owner_.commands.empty());
}

TEST_F(MenuTest, AcceleratorsGiveCommands) {
  HACCEL accel = LoadAcceleratorsW(MenuModule(), MAKEINTRESOURCEW(kAccelTable));
  ASSERT_NE(accel, nullptr);
  // The modifiers must match exactly: with Shift held as well, Ctrl+C finds no entry and gives no
  // command.
  struct Case {
    const char* name;
    std::vector<int> held;
    int key;
    std::vector<UINT> expected;
  } cases[] = {
      {"Ctrl+C", {VK_CONTROL}, 'C', {kCopy}},
      {"Ctrl+X", {VK_CONTROL}, 'X', {kCut}},
      {"Shift+Delete", {VK_SHIFT}, VK_DELETE, {kCut}},
      {"Ctrl+Insert", {VK_CONTROL}, VK_INSERT, {kCopy}},
      {"C alone", {}, 'C', {}},
      {"Ctrl+Shift+C", {VK_CONTROL, VK_SHIFT}, 'C', {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    owner_.commands.clear();
    // All input is queued before Pump runs, so the modifiers are already up again by then. The
    // match has to go by the key state belonging to each message, not by the state at that moment.
    for (int k : c.held) input::KeyDown(k);
    input::Key(c.key);
    for (int k : c.held) input::KeyUp(k);
    Pump(accel);
    EXPECT_EQ(owner_.commands, c.expected);
  }
  EXPECT_TRUE(DestroyAcceleratorTable(accel));
  EXPECT_FALSE(DestroyAcceleratorTable(accel));
}

TEST_F(MenuTest, APopupIsChosenWithTheMouseFromADriverThread) {
  menu_.DestroyMenu();
  owner_.DestroyWindow();
  UiDriver driver;
  // The callback makes its own owner and menu and stays inside TrackPopupMenu until an item is
  // picked, while the test goes on below and does the picking.
  driver.Start([] {
    CCommandWnd owner;
    owner.CreateEx(0, nullptr, u"Menu owner", WS_OVERLAPPED | WS_VISIBLE, 50, 50, 300, 200, nullptr, nullptr);
    CMenu menu;
    menu.LoadMenu(kContextMenu);
    menu.GetSubMenu(0)->CheckMenuItem(kEdges, MF_CHECKED);
    BOOL r = menu.GetSubMenu(0)->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, 120, 90, &owner);
    owner.DestroyWindow();
    return r;
  });
  // The popup appears at some point after Start, so the test waits for its window before asking
  // for rectangles.
  HWND popup = WaitForPopupMenu(UiDriver::kTimeoutMs);
  ASSERT_NE(popup, nullptr);
  HMENU menu = MenuOfPopupWindow(popup);
  RECT edges, image;
  ASSERT_TRUE(GetMenuItemRect(nullptr, menu, 1, &edges));
  ASSERT_TRUE(GetMenuItemRect(nullptr, menu, 0, &image));
  EXPECT_EQ(edges.top, image.bottom);
  // The checked item shows its mark in the first column; the other does not (painted now, by a
  // send the popup's loop serves).
  RedrawWindow(popup, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  WindowImage shot;
  ASSERT_TRUE(SnapshotWindow(popup, false, &shot));
  RECT pr;
  GetWindowRect(popup, &pr);
  // Counts pure black pixels in a strip 12 wide, from 4 to 16 pixels inside the item, where a
  // check mark is drawn. Item rectangles are in screen coordinates and the snapshot starts at the
  // popup's corner, hence the subtraction.
  auto darkIn = [&](const RECT& item) {
    int dark = 0;
    for (int y = item.top; y < item.bottom; ++y)
      for (int x = item.left + 4; x < item.left + 16; ++x)
        if (shot.At(x - pr.left, y - pr.top) == 0) ++dark;
    return dark;
  };
  EXPECT_GT(darkIn(edges), 5);
  EXPECT_EQ(darkIn(image), 0);
  // TPM_RIGHTBUTTON lets the right button choose as well. The pick ends the callback's loop, and
  // its return value arrives as the driver's result.
  driver.PickMenuItem(kEdges, input::Button::kRight);
  EXPECT_EQ(driver.Result(), static_cast<std::int64_t>(kEdges));
}

// ---- Menu bars -------------------------------------------------------------------------------------

class CMenuFrame : public CKeepsCommands<CFrameWnd> {
 public:
  // The MFC base version deletes the object here, which must not happen to a frame living on the
  // stack.
  void PostNcDestroy() override {}  // the test owns it
};

TEST_F(MenuTest, MenuBarsTakeARowAndOpenTheirPopups) {
  CMenuFrame frame;
  ASSERT_TRUE(frame.Create(nullptr, u"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{200, 200, 700, 600}, nullptr,
                           MAKEINTRESOURCEW(kFrameMenu)));
  ASSERT_NE(frame.GetMenuHandle(), nullptr);
  RECT client, window;
  frame.GetClientRect(&client);
  frame.GetWindowRect(&window);
  RECT adjusted = client;
  // Grows the client rectangle to a window rectangle with a menu row counted in; its height must
  // match the real window, which shows that the bar takes exactly one row.
  AdjustWindowRectEx(&adjusted, frame.GetStyle(), TRUE, frame.GetExStyle());
  EXPECT_EQ(adjusted.bottom - adjusted.top, window.bottom - window.top);
  RECT file;
  ASSERT_TRUE(GetMenuItemRect(frame.m_hWnd, frame.GetMenuHandle(), 0, &file));
  POINT inFile{(file.left + file.right) / 2, (file.top + file.bottom) / 2};
  // The hit test takes screen coordinates, which is what GetMenuItemRect gave for the bar's item.
  EXPECT_EQ(frame.SendMessage(WM_NCHITTEST, 0, PointToLParam(inFile)), HTMENU);
  POINT origin{0, 0};
  frame.ClientToScreen(&origin);
  EXPECT_EQ(origin.y, file.bottom);  // the client area starts under the bar
  SetFocus(frame.m_hWnd);
  // A click on "File" opens its popup with nothing selected; Down twice is the second item.
  input::Click(input::Button::kLeft, inFile);
  input::Key(VK_DOWN);
  input::Key(VK_DOWN);
  input::Key(VK_RETURN);
  // Handling the click opens the popup's own loop inside this Pump, and that loop takes the three
  // queued keys.
  Pump();
  EXPECT_EQ(frame.commands, (std::vector<UINT>{kExit}));
  // Alt+E opens "Edit" with its first item selected.
  frame.commands.clear();
  input::KeyDown(VK_MENU);
  input::Key('E');
  input::KeyUp(VK_MENU);
  input::Key(VK_RETURN);
  Pump();
  EXPECT_EQ(frame.commands, (std::vector<UINT>{kCopy}));
  // Without its menu the client area grows back.
  HMENU bar = frame.GetMenuHandle();
  // Takes the menu off the frame without destroying it, so the handle saved above is still valid
  // and is destroyed by hand.
  frame.SetMenuHandle(nullptr);
  RECT bigger;
  frame.GetClientRect(&bigger);
  EXPECT_EQ(bigger.bottom, client.bottom + GetSystemMetrics(SM_CYMENU));
  DestroyMenu(bar);
  frame.DestroyWindow();
}

}  // namespace
}  // namespace zkeltest
