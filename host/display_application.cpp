// The displays of the C interface: a display with a window of its own on the window layer, and
// the text, clearing and graphic counting calls an application draws with.
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ui/gdi.h"
#include "zor/buffers.h"
#include "zor/display.h"
#include "zor/errors.h"
#include "zor/graphics.h"
#include "zor/zor.h"

namespace {

// The calls below hand Item and Value to the C++ functions unconverted, so the C constants must
// have the same values; a difference stops the build here.
static_assert(ZOR_DISPLAY_OVERLAY == zor::kDisplayOverlay && ZOR_DISPLAY_GRAPHIC_LIST == zor::kDisplayGraphicList &&
              ZOR_DISPLAY_UPDATES == zor::kDisplayUpdates && ZOR_DISPLAY_ZOOM_X == zor::kDisplayZoomX &&
              ZOR_DISPLAY_ZOOM_Y == zor::kDisplayZoomY && ZOR_DISPLAY_PAN_X == zor::kDisplayPanX &&
              ZOR_DISPLAY_PAN_Y == zor::kDisplayPanY && ZOR_ENABLE == zor::kEnable && ZOR_DISABLE == zor::kDisable);

void ArgumentError(const char16_t* function, const char16_t* message) {
  zor::ReportFunctionError(function, ZOR_ERROR_ARGUMENT, u"Invalid argument.", message);
}

// The windows that the C interface made for its displays, destroyed with them.
struct DisplayWindows {
  // Held only to look up, insert or erase a map entry. Window calls are made after it is released,
  // on a copied handle.
  std::mutex mutex;
  std::map<ZorId, zwin::HWND> windows;
};

DisplayWindows& TheWindows() {
  static DisplayWindows* windows = new DisplayWindows();  // lives as long as the process
  return *windows;
}

// Null when the display has no entry. The handle may belong to a window that is already closed,
// because only ZorDisplayFree removes entries, so callers also check IsWindow.
zwin::HWND WindowOf(ZorId display) {
  DisplayWindows& w = TheWindows();
  std::lock_guard lock(w.mutex);
  auto it = w.windows.find(display);
  return it != w.windows.end() ? it->second : nullptr;
}

const char16_t* WindowClass() {
  // The initialiser of a local static runs once, even with several threads, so the class is
  // registered before the first window that asks for its name.
  static const char16_t* name = [] {
    zwin::WNDCLASSW wc;
    wc.lpfnWndProc = &zwin::DefWindowProcW;
    wc.hbrBackground = zwin::HandleFromValue<zwin::HBRUSH>(zwin::HandleValue(zwin::GetStockObject(zwin::DKGRAY_BRUSH)));
    wc.lpszClassName = u"ZorDisplay";
    zwin::RegisterClassW(&wc);
    return u"ZorDisplay";
  }();
  return name;
}

// Shared by AdjustWindowRectEx and CreateWindowExW: the frame that is computed must be the frame
// that is made, or the client area misses the requested size.
constexpr zwin::DWORD kWindowStyle = zwin::WS_OVERLAPPED | zwin::WS_CAPTION | zwin::WS_SYSMENU | zwin::WS_VISIBLE;

}  // namespace

extern "C" {

ZorId ZorDisplayAlloc(ZorId SystemId, ZorId* DisplayIdPtr) {
  return zor::AllocateDisplay(SystemId, zor::kDefault, u"Z_DEFAULT", 0x1000000, DisplayIdPtr);
}

void ZorDisplayFree(ZorId DisplayId) {
  // When FreeDisplay refuses the identifier, the map and the window stay as they are.
  if (!zor::FreeDisplay(DisplayId)) return;
  zwin::HWND window = nullptr;
  {
    DisplayWindows& w = TheWindows();
    std::lock_guard lock(w.mutex);
    auto it = w.windows.find(DisplayId);
    if (it == w.windows.end()) return;
    window = it->second;
    w.windows.erase(it);
  }
  // The window may have been closed earlier while its entry remained. Destroying it runs its
  // window procedure, so this happens after the lock is released.
  if (zwin::IsWindow(window)) zwin::DestroyWindow(window);
}

// Opens a window on the first call and selects the buffer into it. While that window lives, later
// calls reuse it and only select the buffer: the new size and title have no effect, though the
// size must still be in range.
int ZorDisplayWindow(ZorId DisplayId, ZorId BufferId, ZorInt64 ClientWidth, ZorInt64 ClientHeight, const char* Title) {
  constexpr ZorInt64 kLargest = 16384;
  if (ClientWidth < 1 || ClientHeight < 1 || ClientWidth > kLargest || ClientHeight > kLargest) {
    ArgumentError(u"ZorDisplayWindow", u"The client size is 1 to 16384 pixels each way.");
    return 0;
  }
  if (zor::InquireDisplay(DisplayId, zor::kDisplayUpdates) == 0.0) return 0;  // reported: not a display
  zwin::HWND window = WindowOf(DisplayId);
  if (window == nullptr || !zwin::IsWindow(window)) {
    zwin::RECT rect{0, 0, static_cast<zwin::LONG>(ClientWidth), static_cast<zwin::LONG>(ClientHeight)};
    // Grows the client rectangle by the frame, so left and top can turn negative. With a frame of
    // 8 pixels each side, a client width of 640 becomes -8 to 648, and right minus left gives 656.
    zwin::AdjustWindowRectEx(&rect, kWindowStyle, zwin::FALSE, 0);
    const std::u16string title = zwin::Utf16FromUtf8(Title != nullptr ? Title : "");
    window = zwin::CreateWindowExW(0, WindowClass(), title.c_str(), kWindowStyle, 40, 40, rect.right - rect.left,
                                   rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) {
      zor::ReportFunctionError(u"ZorDisplayWindow", ZOR_ERROR_MEMORY, u"Not enough memory.",
                               u"The window layer refused the window.");
      return 0;
    }
    DisplayWindows& w = TheWindows();
    std::lock_guard lock(w.mutex);
    // Assignment rather than insertion, so the handle of a window closed earlier is replaced.
    w.windows[DisplayId] = window;
  }
  // If the selection fails the window stays in the map, where the next call reuses it or
  // ZorDisplayFree destroys it.
  return zor::SelectDisplay(DisplayId, BufferId, static_cast<ZorInt64>(zwin::HandleValue(window))) ? 1 : 0;
}

void ZorDisplayZoom(ZorId DisplayId, ZorDouble FactorX, ZorDouble FactorY) {
  zor::ZoomDisplay(DisplayId, FactorX, FactorY);
}

void ZorDisplayPan(ZorId DisplayId, ZorDouble X, ZorDouble Y) { zor::PanDisplay(DisplayId, X, Y); }

void ZorDisplayControl(ZorId DisplayId, ZorInt64 Item, ZorDouble Value) { zor::ControlDisplay(DisplayId, Item, Value); }

ZorDouble ZorDisplayInquire(ZorId DisplayId, ZorInt64 Item) { return zor::InquireDisplay(DisplayId, Item); }

int ZorDisplaySave(ZorId DisplayId, const char* FileName) {
  zwin::HWND window = WindowOf(DisplayId);
  if (window == nullptr || !zwin::IsWindow(window) || FileName == nullptr) {
    ArgumentError(u"ZorDisplaySave", u"The display has no window of its own, or the file name is null.");
    return 0;
  }
  // Carries out any pending repaint first, so the snapshot shows the current picture.
  zwin::UpdateWindow(window);
  if (!zwin::SaveSnapshotPng(window, true, FileName)) {
    zor::ReportFunctionError(u"ZorDisplaySave", ZOR_ERROR_FILE, u"File error.", u"The picture cannot be written.");
    return 0;
  }
  return 1;
}

// Runs the message loop on the calling thread for about the given time; returns 0 as soon as the
// window is found closed. The test comes last, so zero or negative times still make one pass. With
// 25 ms, passes start near 0, 10 and 20, and the call ends near 30.
int ZorDisplayShow(ZorId DisplayId, ZorInt64 Milliseconds) {
  zwin::HWND window = WindowOf(DisplayId);
  if (window == nullptr || !zwin::IsWindow(window)) {
    ArgumentError(u"ZorDisplayShow", u"The display has no window of its own.");
    return 0;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds > 0 ? Milliseconds : 0);
  do {
    zwin::MSG msg;
    // The null window takes the messages of every window of this thread, so other displays keep
    // responding too.
    while (zwin::PeekMessageW(&msg, nullptr, 0, 0, zwin::PM_REMOVE)) {
      zwin::TranslateMessage(&msg);
      zwin::DispatchMessageW(&msg);
    }
    zwin::UpdateWindow(window);
    // A message just dispatched may have closed the window.
    if (!zwin::IsWindow(window)) return 0;
    if (std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < end);
  return 1;
}

void ZorBufferClear(ZorId BufferId, ZorDouble Value) {
  if (!zor::FillBuffer(BufferId, Value)) ArgumentError(u"ZorBufferClear", u"The identifier is not an image buffer.");
}

void ZorGraphicText(ZorId GraphicContextId, ZorId DestinationId, ZorDouble X, ZorDouble Y, const char* Text) {
  if (Text == nullptr) {
    ArgumentError(u"ZorGraphicText", u"The text is null.");
    return;
  }
  const std::u16string text = zwin::Utf16FromUtf8(Text);
  zor::DrawText(GraphicContextId, DestinationId, X, Y, text.c_str());
}

ZorInt64 ZorGraphicListGraphics(ZorId GraphicListId) {
  // A negative count marks a refused identifier; it is reported and also returned to the caller.
  const ZorInt64 count = zor::InquireGraphicList(GraphicListId, zor::kGraphicListWhole, zor::kDefault, zor::kGraphicCount);
  if (count < 0) ArgumentError(u"ZorGraphicListGraphics", u"The identifier is not a graphic list.");
  return count;
}

}  // extern "C"
