// The window layer's gallery: sample windows of the list view (1,000 owner-data rows), a static
// splitter over a drawing pane and a list view that keeps its items, and a page of drawings
// (pens, brushes, edges, frame controls, paths, block transfers, rotated text).
//
//   zwin_gallery [--seconds N] [pictures folder]
//                                          writes each window's PNG (default: pictures); with a
//                                          display ($DISPLAY) the windows stay on screen until a
//                                          person closes them (or N seconds have passed)
//   zwin_gallery --screenshots <folder>    on a display: takes each window's pixels from the X
//                                          server (get-image), checks them against the headless
//                                          snapshot and writes them as PNGs; 1 on a difference
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "examples/control_gallery.h"
#include "platform/mfc/afxcmn.h"
#include "platform/mfc/afxext.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_list.h"
#include "platform/ui/presenter.h"

#if ZWIN_HAVE_XCB
#include <xcb/xcb.h>
#endif

using namespace zwin;

namespace {
// Builds up to four sample windows, saves a headless snapshot of each as a PNG, then either
// compares them with the pixels the X server holds or leaves them on screen for a person. main
// registers the window classes and makes the icons first, because the results list needs both when
// it is created. The drawings procedure serves a window of its own and also the upper pane of the
// splitter window, so it must tell the two apart when it is destroyed. The windows share one count
// of open windows: it rises as each is made and falls as each is destroyed, and reaching zero
// posts the quit message that ends the display loop.
constexpr int kRows = 1000;
constexpr DWORD kResultsStyle = 0x2001801;  // LVS_REPORT | LVS_ALIGNLEFT | LVS_OWNERDATA | WS_CLIPCHILDREN
// Open top-level windows, not child panes. A new top-level window must add one here and take one
// away on destruction, or the quit message comes too early or not at all.
int gOpen = 0;

// The caller owns the brush and must pass it to DeleteObject once no context has it selected.
HBRUSH SolidOf(COLORREF c) { return CreateSolidBrush(c); }

// ---- The drawings ---------------------------------------------------------------------------------

void DrawShapes(HDC dc, const RECT& client) {
  FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
  // A dotted GDI pen needs width 1; wider pens of this style draw solid.
  HPEN dot = CreatePen(PS_DOT, 1, RGB(255, 0, 0));
  HPEN thick = CreatePen(PS_SOLID, 3, RGB(0, 0, 160));
  HBRUSH yellow = SolidOf(RGB(255, 220, 0)), green = SolidOf(RGB(0, 160, 80));
  // The first pen and brush the context held are kept, so that they can go back before the new
  // ones are deleted.
  HPEN oldPen = SelectObject(dc, dot);
  // GetStockObject returns an untyped handle, so its value is carried over into the brush type
  // that SelectObject expects here.
  HBRUSH oldBrush = SelectObject(dc, HandleFromValue<HBRUSH>(HandleValue(GetStockObject(NULL_BRUSH))));
  Rectangle(dc, 10, 10, 110, 70);  // a dotted red frame, nothing filled
  SelectObject(dc, thick);
  SelectObject(dc, yellow);
  Ellipse(dc, 130, 10, 230, 70);
  POINT star[5] = {{300, 10}, {320, 70}, {270, 32}, {330, 32}, {280, 70}};
  SelectObject(dc, green);
  // The star's outline crosses itself. Winding mode fills its middle pentagon too; the default
  // alternate mode would leave it empty.
  SetPolyFillMode(dc, WINDING);
  Polygon(dc, star, 5);
  SelectObject(dc, HandleFromValue<HPEN>(HandleValue(GetStockObject(BLACK_PEN))));
  // Between BeginPath and EndPath the lines are only recorded. The pen and brush that count are
  // those selected when the path is drawn, which is why yellow can be chosen after EndPath.
  BeginPath(dc);
  MoveToEx(dc, 350, 70, nullptr);
  LineTo(dc, 380, 10);
  LineTo(dc, 410, 70);
  LineTo(dc, 350, 70);
  EndPath(dc);
  SelectObject(dc, yellow);
  StrokeAndFillPath(dc);
  // GDI objects must not be deleted while selected into a context, so the original pen and brush
  // return first. The stock pen and brush used above are not deleted, as they belong to the
  // system.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(dot);
  DeleteObject(thick);
  DeleteObject(yellow);
  DeleteObject(green);
}

// Shows four edge styles in a row, then scroll arrows in several states, a size grip, a focus
// rectangle and an inverted area. The coordinates are fixed and lie below the shapes, which end at
// y = 70.
void DrawControls(HDC dc) {
  RECT r{10, 90, 90, 130};
  DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  r = {100, 90, 180, 130};
  DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
  r = {190, 90, 270, 130};
  DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
  r = {280, 90, 360, 130};
  DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
  UINT states[] = {DFCS_SCROLLDOWN, DFCS_SCROLLDOWN | DFCS_PUSHED, DFCS_SCROLLDOWN | DFCS_INACTIVE, DFCS_SCROLLUP};
  for (int i = 0; i < 4; ++i) {
    // Buttons are 17 pixels wide at a step of 24, leaving gaps of 7: the last, i = 3, spans x from
    // 82 to 99.
    RECT b{10 + 24 * i, 140, 27 + 24 * i, 157};
    DrawFrameControl(dc, &b, DFC_SCROLL, states[i]);
  }
  RECT grip{110, 140, 127, 157};
  DrawFrameControl(dc, &grip, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
  RECT focus{140, 140, 220, 158};
  DrawFocusRect(dc, &focus);
  RECT inverted{230, 140, 300, 158};
  FillRect(dc, &inverted, GetSysColorBrush(COLOR_HIGHLIGHT));
  RECT inside{240, 144, 290, 154};
  // Inverts what is already there, so it must follow the highlight fill; the highlight stays
  // visible as a border around it.
  InvertRect(dc, &inside);
}

void DrawTexts(HDC dc) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  // The size is in tenths of a point, so 90 gives 9 points.
  HFONT ui = CreatePointFont(90, u"MS Shell Dlg");
  HFONT old = SelectObject(dc, ui);
  RECT box{10, 170, 200, 200};
  FrameRect(dc, &box, GetSysColorBrush(COLOR_3DSHADOW));
  // DT_VCENTER takes effect only together with DT_SINGLELINE. The length -1 means the text is
  // null-terminated.
  DrawTextW(dc, u"Centred in its box", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  TextOutW(dc, 220, 176, u"TextOut, 9 points", 17);
  // Escapement is in tenths of a degree, counter-clockwise: 900 runs the text upward, 2700
  // downward.
  for (LONG escapement : {900L, 2700L}) {
    LOGFONTW lf;
    // A negative height asks for the character height; a positive one would include the internal
    // leading.
    lf.lfHeight = -13;
    lf.lfWeight = FW_BOLD;
    lf.lfEscapement = escapement;
    HFONT rotated = CreateFontIndirectW(&lf);
    SelectObject(dc, rotated);
    SetTextColor(dc, escapement == 900 ? RGB(160, 0, 0) : RGB(0, 0, 160));
    if (escapement == 900)
      TextOutW(dc, 430, 200, u"Upward (900)", 12);
    else
      TextOutW(dc, 460, 20, u"Downward (2700)", 15);
    // Puts the unrotated font back so that the rotated one is no longer selected when it is
    // deleted.
    SelectObject(dc, ui);
    DeleteObject(rotated);
  }
  SelectObject(dc, old);
  DeleteObject(ui);
}

// A checkerboard made in a memory context and copied in.
void DrawBlit(HDC dc) {
  HDC mem = CreateCompatibleDC(dc);
  // Made compatible with the target context, not with the memory one: a new memory context holds a
  // 1 x 1 monochrome bitmap, and a bitmap made from it would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 64, 32);
  HBITMAP old = SelectObject(mem, bitmap);
  HBRUSH dark = SolidOf(RGB(40, 40, 90));
  // 8 x 4 cells of 8 pixels cover the 64 x 32 bitmap exactly. Cells with an odd x + y are dark, so
  // neighbours always differ.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      RECT cell{x * 8, y * 8, x * 8 + 8, y * 8 + 8};
      FillRect(mem, &cell, (x + y) % 2 ? dark : GetSysColorBrush(COLOR_WINDOW));
    }
  BitBlt(dc, 320, 170, 64, 32, mem, 0, 0, SRCCOPY);
  // The bitmap must leave the memory context before it can be deleted.
  SelectObject(mem, old);
  DeleteObject(bitmap);
  DeleteObject(dark);
  DeleteDC(mem);
}

// Window procedure of the drawings class. It repaints the whole page from scratch on each WM_PAINT
// and keeps no state between paints; BeginPaint and EndPaint also mark the area as painted,
// without which the message would keep coming.
LRESULT DrawingsProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT client;
      GetClientRect(hwnd, &client);
      DrawShapes(dc, client);
      DrawControls(dc);
      DrawTexts(dc);
      DrawBlit(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_NCDESTROY:
      // Only a window without a parent was counted in gOpen. The splitter's pane is a child, so
      // its destruction must not lower the count.
      if (!GetParent(hwnd) && --gOpen == 0) PostQuitMessage(0);
      return DefWindowProcW(hwnd, message, wParam, lParam);
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// ---- The results list: owner data ---------------------------------------------------------------

HIMAGELIST gIcons = nullptr;

// Makes three 16 x 16 icons, a green, a red and a blue disc at indices 0, 1 and 2. It must run
// before MakeResults, which hands the list to the list view.
void MakeIcons() {
  gIcons = ImageList_Create(16, 16, ILC_MASK, 3, 3);
  for (COLORREF c : {RGB(0, 150, 0), RGB(220, 0, 0), RGB(0, 90, 220)}) {
    std::vector<std::uint32_t> px(256, 0xFF00FF);  // magenta: masked
    for (int y = 3; y < 13; ++y)
      for (int x = 3; x < 13; ++x)
        if ((x - 8) * (x - 8) + (y - 8) * (y - 8) <= 25) px[static_cast<std::size_t>(y * 16 + x)] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    ImageList_AddPixels(gIcons, px.data(), RGB(255, 0, 255));
  }
}

// Procedure of the results window, the parent that the owner-data list asks for its contents. The
// list stores no text: each cell is computed from its row number on request, so the same row must
// always give the same answer.
LRESULT ResultsProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NOTIFY: {
      // Every notification structure begins with an NMHDR, so the code can be read before the full
      // type is known.
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      if (hdr->code != LVN_GETDISPINFOW) return 0;
      auto* d = reinterpret_cast<NMLVDISPINFOW*>(lParam);
      int i = d->item.iItem;
      std::string text;
      // Row 3, for example, reads "Model 3", "49.3" (111 % 60 = 51, 100 - 51 = 49), "171, 127" and
      // "33 deg". The score cannot pass 100.0, since its whole part is 100 only in rows that are
      // multiples of 60, whose decimal is 0.
      switch (d->item.iSubItem) {
        case 0: text = "Model " + std::to_string(i % 7); break;
        case 1: text = std::to_string(100 - (i * 37) % 60) + "." + std::to_string(i % 10); break;
        case 2: text = std::to_string(12 + (i * 53) % 900) + ", " + std::to_string(40 + (i * 29) % 600); break;
        default: text = std::to_string((i * 11) % 360) + " deg"; break;
      }
      std::u16string t = Utf16FromUtf8(text);
      // The control owns the buffer, and cchTextMax counts the terminator. Longer text is cut:
      // room for 5 characters takes "Mode" and the closing zero. The size must be at least 1.
      std::size_t n = std::min<std::size_t>(t.size(), static_cast<std::size_t>(d->item.cchTextMax - 1));
      std::copy_n(t.data(), n, d->item.pszText);
      d->item.pszText[n] = 0;
      if (d->item.mask & LVIF_IMAGE) d->item.iImage = i % 3;
      return 0;
    }
    case WM_SIZE: {
      // The list has the child id 100 given in MakeResults. It is not there yet when the parent
      // gets size messages during its own creation, hence the check.
      HWND list = GetDlgItem(hwnd, 100);
      if (list) MoveWindow(list, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    }
    case WM_NCDESTROY:
      if (--gOpen == 0) PostQuitMessage(0);
      return DefWindowProcW(hwnd, message, wParam, lParam);
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

void RegisterClasses() {
  WNDCLASSW wc;
  wc.lpfnWndProc = &DrawingsProc;
  // By Win32 convention a class background may be a system colour index plus one, so that index 0
  // differs from no brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW));
  wc.lpszClassName = u"ZwinGalleryDrawings";
  RegisterClassW(&wc);
  // The same structure registers the second class; only the procedure and the name change, and the
  // background and cursor carry over.
  wc.lpfnWndProc = &ResultsProc;
  wc.lpszClassName = u"ZwinGalleryResults";
  RegisterClassW(&wc);
}

// Creates the results window and its list, and returns the top-level window. The classes must be
// registered and gIcons filled beforehand.
HWND MakeResults() {
  HWND top = CreateWindowExW(0, u"ZwinGalleryResults", u"Results: 1,000 owner-data rows", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                             40, 40, 520, 420, nullptr, nullptr, nullptr, nullptr);
  RECT client;
  GetClientRect(top, &client);
  HWND list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | kResultsStyle, 0, 0, client.right,
                              client.bottom, top, HandleFromValue<HMENU>(100), nullptr, nullptr);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, 0x21);
  SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(gIcons));
  const char16_t* names[] = {u"Model", u"Score", u"Position", u"Angle"};
  int widths[] = {130, 80, 130, 90};
  for (int i = 0; i < 4; ++i) {
    LVCOLUMNW c;
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    c.pszText = const_cast<char16_t*>(names[i]);
    c.cx = widths[i];
    c.fmt = i == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT;
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
  }
  // Only the number of rows is given; the list then asks ResultsProc for the cells it needs to
  // draw.
  SendMessageW(list, LVM_SETITEMCOUNT, kRows, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
  LVITEMW state;
  // This message reads just state and stateMask. The mask names the bits to change, here both, so
  // row 3 (the fourth) becomes selected and focused.
  state.state = state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&state));
  ++gOpen;
  ShowWindow(top, SW_SHOW);
  SetFocus(list);
  return top;
}

// ---- The splitter: drawings above, kept items below ------------------------------------------------

class CDrawingPane : public CWnd {
  DECLARE_DYNCREATE(CDrawingPane)
 public:
  BOOL Create(const char16_t*, const char16_t* name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
              void* context) override {
    return CWnd::Create(u"ZwinGalleryDrawings", name, style, rect, parent, id, context);
  }
  // The pane is made on the heap by the splitter and frees itself after its window's last message;
  // nothing else may delete it or use it afterwards.
  void PostNcDestroy() override { delete this; }
};
IMPLEMENT_DYNCREATE(CDrawingPane, CWnd)

class CItemsPane : public CListCtrl {
  DECLARE_DYNCREATE(CItemsPane)
 public:
  BOOL Create(const char16_t*, const char16_t* name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
              void* context) override {
    if (!CWnd::Create(WC_LISTVIEWW, name, style | LVS_REPORT, rect, parent, id, context)) return FALSE;
    InsertColumn(0, u"Setting", LVCFMT_LEFT, 160);
    InsertColumn(1, u"Value", LVCFMT_LEFT, 200);
    const char16_t* rows[][2] = {{u"Acceptance", u"60"}, {u"Certainty", u"90"}, {u"Smoothness", u"50"},
                                 {u"Polarity", u"Same"}, {u"Speed", u"Medium"}};
    for (int i = 0; i < 5; ++i) {
      InsertItem(i, rows[i][0]);
      SetItemText(i, 1, rows[i][1]);
    }
    SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    return TRUE;
  }
  void PostNcDestroy() override { delete this; }
};
IMPLEMENT_DYNCREATE(CItemsPane, CListCtrl)

class CGalleryFrame : public CFrameWnd {
 public:
  CSplitterWnd split;
  void PostNcDestroy() override {
    if (--gOpen == 0) PostQuitMessage(0);
    delete this;
  }
};

// Builds the frame, then the splitter, then one view per pane. The order matters: CreateStatic
// sets up the two rows, and each pane needs its view before the layout is computed.
HWND MakeSplitter() {
  auto* frame = new CGalleryFrame;
  // The rectangle gives edges, not a size: from 600, 40 to 1140, 560 is a window of 540 x 520.
  frame->Create(nullptr, u"Splitter: drawings over kept items", WS_OVERLAPPEDWINDOW, RECT{600, 40, 1140, 560});
  frame->split.CreateStatic(frame, 2, 1);
  frame->split.CreateView(0, 0, RUNTIME_CLASS(CDrawingPane), SIZE{520, 300}, nullptr);
  frame->split.CreateView(1, 0, RUNTIME_CLASS(CItemsPane), SIZE{520, 150}, nullptr);
  RECT client;
  frame->GetClientRect(&client);
  frame->split.MoveWindow(0, 0, client.right, client.bottom, TRUE);
  frame->split.RecalcLayout();
  ++gOpen;
  frame->ShowWindow(SW_SHOW);
  return frame->m_hWnd;
}

HWND MakeDrawings() {
  HWND top = CreateWindowExW(0, u"ZwinGalleryDrawings", u"Drawings", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 40, 500, 520, 260,
                             nullptr, nullptr, nullptr, nullptr);
  ++gOpen;
  ShowWindow(top, SW_SHOW);
  EnableMenuItem(GetSystemMenu(top, FALSE), SC_CLOSE, MF_ENABLED);
  return top;
}

// Handles the messages waiting now and returns without blocking. It also removes a WM_QUIT without
// acting on it, so it suits only the start-up phase, while windows are still open.
void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

#if ZWIN_HAVE_XCB
// The server's pixels of a presented window, compared with its headless snapshot.
bool Screenshot(HWND hwnd, const std::string& path) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  // xcb_connect returns an object even when it fails, so the error is tested separately and the
  // connection is released in both cases.
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  WindowImage shot, screen;
  // The snapshot comes first because its size sets the area requested from the server.
  bool ok = SnapshotWindow(hwnd, false, &shot) && PresentedWindow(hwnd) != 0;
  if (ok) {
    auto* img = xcb_get_image_reply(c,
                                    xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, PresentedWindow(hwnd), 0, 0,
                                                  static_cast<std::uint16_t>(shot.width), static_cast<std::uint16_t>(shot.height), ~0u),
                                    nullptr);
    // Requires exactly 4 bytes per pixel before the data is read as 32-bit values: 100 x 50 pixels
    // must give 20,000 bytes. A failed request gives a null reply and stops here.
    ok = img && xcb_get_image_data_length(img) == shot.width * shot.height * 4;
    if (ok) {
      const auto* px = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(img));
      screen.width = shot.width;
      screen.height = shot.height;
      // The top byte carries no colour, so it is cleared before the comparison.
      for (int i = 0; i < shot.width * shot.height; ++i) screen.pixels.push_back(px[i] & 0xFFFFFF);
      // The file is written only when every pixel matches; a failed save also returns false.
      ok = screen.pixels == shot.pixels && SaveImagePng(screen, path);
    }
    // The pixel pointer points into the reply, so the reply is freed only after the copy and
    // comparison.
    std::free(img);
  }
  xcb_disconnect(c);
  return ok;
}
#else
// Without XCB there are no server pixels to read, so a request counts as a failure.
bool Screenshot(HWND, const std::string&) { return false; }
#endif

// Runs the windows until a person closed them all, or the time is up (seconds < 0: no limit).
void RunOnDisplay(int seconds) {
  std::printf("the gallery is on the display: close its windows to end\n");
  // With a negative limit this time lies in the past, but the check below then ignores it.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      // Posted when the open count reaches zero. If time runs out first, main destroys the windows
      // that remain.
      if (m.message == WM_QUIT) return;
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    if (seconds >= 0 && std::chrono::steady_clock::now() > until) return;
    // The queue is polled, not waited on, so that the time limit is noticed; the pause keeps the
    // loop from using a whole processor.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
}  // namespace

int main(int argc, char** argv) {
  int at = 1, seconds = -1;
  if (argc > 2 && std::strcmp(argv[1], "--seconds") == 0) {
    seconds = std::atoi(argv[2]);
    // The remaining arguments start after the option and its value: with "--seconds 5 out", index
    // 3 is the folder "out".
    at = 3;
  }
  bool screenshots = argc > at + 1 && std::strcmp(argv[at], "--screenshots") == 0;
  std::string folder = screenshots ? argv[at + 1] : argc > at ? argv[at] : "pictures";
  RegisterClasses();
  MakeIcons();
  struct Shown {
    HWND hwnd;
    const char* name;
  };
  // Set before the control gallery is made, so that its closing lowers the same count as the other
  // windows.
  gallery::gControlGalleryClosed = [] {
    if (--gOpen == 0) PostQuitMessage(0);
  };
  HWND controls = gallery::MakeControlGallery();
  if (controls) ++gOpen;
  // A braced list is evaluated from left to right, so the windows are created in this order.
  std::vector<Shown> windows = {{MakeResults(), "results"}, {MakeSplitter(), "splitter"}, {MakeDrawings(), "drawings"}, {controls, "controls"}};
  for (int i = 0; i < 3; ++i) Pump();  // every window painted
  // Counts failed snapshots and screenshots without stopping, so one bad window does not keep the
  // others from being written; above zero, the exit status is 1.
  int failures = 0;
  for (const Shown& w : windows) {
    std::string png = folder + "/zwin_gallery_" + w.name + ".png";
    if (!SaveSnapshotPng(w.hwnd, false, png)) {
      std::fprintf(stderr, "zwin_gallery: cannot write %s\n", png.c_str());
      ++failures;
    } else {
      std::printf("wrote %s\n", png.c_str());
    }
  }
  // On a display once the session answers (a display that cannot be opened leaves it headless).
  bool onDisplay = FlushPresenter(10000);
  if (screenshots) {
    if (!onDisplay) {
      std::fprintf(stderr, "zwin_gallery: no display to take screenshots from\n");
      return 1;
    }
    for (const Shown& w : windows) {
      std::string png = folder + "/zwin_gallery_" + w.name + "_screen.png";
      if (!Screenshot(w.hwnd, png)) {
        std::fprintf(stderr, "zwin_gallery: the server's pixels of %s differ from its snapshot\n", w.name);
        ++failures;
      } else {
        std::printf("screenshot %s equals its snapshot\n", png.c_str());
      }
    }
  } else if (onDisplay) {
    RunOnDisplay(seconds);
  }
  // A person may have closed some windows already, so each handle is tested first.
  for (const Shown& w : windows)
    if (IsWindow(w.hwnd)) DestroyWindow(w.hwnd);
  // The icons go after the windows, since the results list refers to them while it exists.
  ImageList_Destroy(gIcons);
  return failures ? 1 : 0;
}
