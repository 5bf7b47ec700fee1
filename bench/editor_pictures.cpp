// The editor's "Models Context" window opened through the exported API on a synthetic context
// (a plate with a hole, defined as an image model and preprocessed), played by a scripted user
// who shows each tab of the context sheet, then the model pane's Advanced and Masking tabs: writes
// a PNG of the window per tab and compares it with the expected picture of that tab
// (tests/editor/data/pictures: an empty page or a lost control fails). On a display (with
// --screenshots) it also reads the server's pixels of the presented window and checks that they
// equal the headless rendering. After a deliberate change of the look, the written PNGs replace
// the expected ones.
//
//   editor_pictures <folder>                 PNGs of the five tabs
//   editor_pictures --screenshots <folder>   the same, then each tab's screenshot compared
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "editor/core/layout_manager.h"
#include "platform/registry.h"
#include "platform/ui/gdi.h"
#include "platform/ui/presenter.h"
#include "platform/ui/standard_controls.h"
#include "platform/ui/zwin.h"
#include "zor/buffers.h"
#include "zor/settings.h"
#include "zor/types.h"
#include "zorkel/zorkel.h"

#if ZWIN_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

constexpr zwin::UINT kRunMessage = zwin::WM_APP + 77;
constexpr int kSheetTab = 1016, kModelTab = 1013;
// The pictures the written ones are compared with.
const std::filesystem::path kExpected = std::filesystem::path(ZKEL_SOURCE_DIR) / "tests" / "editor" /
                                        "data" / "pictures";
std::atomic<zwin::HWND> gInvoker{nullptr};

zwin::LRESULT InvokerProc(zwin::HWND hwnd, zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) {
  if (message == kRunMessage) {
    (*reinterpret_cast<std::function<void()>*>(lParam))();
    return 1;
  }
  return zwin::DefWindowProcW(hwnd, message, wParam, lParam);
}

// Runs f in the editor's thread (its modal loop serves the send).
void InEditor(std::function<void()> f) { zwin::SendMessageW(gInvoker.load(), kRunMessage, 0, reinterpret_cast<zwin::LPARAM>(&f)); }

bool WriteInteractiveSetting(std::uint32_t on) {
  platform::RegistryHandle key = 0;
  const char16_t* path = u"Software\\Vorlax\\Vorlax Imaging Library\\Runtime\\Controls\\General";
  if (platform::RegistryCreateKey(platform::kHiveLocalMachine, path, 0, platform::kKeyAllAccess, &key, nullptr) !=
      platform::kRegistrySuccess)
    return false;
  const bool written = platform::RegistrySetValue(key, u"UseInteractiveDialogs", platform::kRegDword, &on, 4) == 0;
  platform::RegistryCloseKey(key);
  return written;
}

// An L-shaped bright plate with a hole on a dark ground, its 80 x 60 box centred in the image,
// edges smoothed by 4 x 4 samples per pixel.
ZorId PlateImage(ZorInt64 width, ZorInt64 height) {
  auto inside = [](double x, double y) {
    const bool plate = (x >= -40 && x <= 40 && y >= -30 && y <= -8) || (x >= -40 && x <= -10 && y >= -30 && y <= 30);
    return plate && (x + 25) * (x + 25) + (y - 12) * (y - 12) > 36.0;
  };
  const double cx = width / 2.0, cy = height / 2.0;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), 40);
  for (ZorInt64 y = 0; y < height; ++y)
    for (ZorInt64 x = 0; x < width; ++x) {
      int n = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) n += inside(x + (sx + 0.5) / 4.0 - 0.5 - cx, y + (sy + 0.5) / 4.0 - 0.5 - cy) ? 1 : 0;
      pixels[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(40 + n * 160 / 16);
    }
  const ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8, zor::kAttributeImage);
  zor::PutBuffer(id, pixels.data(), pixels.size());
  return id;
}

// The tab control with this id under the window (searched in depth: pages use the ids too).
zwin::HWND FindTabControl(zwin::HWND top, int id) {
  for (zwin::HWND c : zwin::ChildWindows(top)) {
    if (zwin::GetDlgCtrlID(c) == id && zwin::GetClassName(c) == u"SysTabControl32") return c;
    if (zwin::HWND h = FindTabControl(c, id)) return h;
  }
  return nullptr;
}

// Clicks tab i of a tab control as a user does and waits until it is shown.
bool ShowTab(zwin::HWND top, int tabId, int i) {
  zwin::HWND tab = FindTabControl(top, tabId);
  if (!tab) return false;
  zwin::RECT r{};
  zwin::SendMessageW(tab, zwin::TCM_GETITEMRECT, static_cast<zwin::WPARAM>(i), reinterpret_cast<zwin::LPARAM>(&r));
  zwin::POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  zwin::ClientToScreen(tab, &at);
  zwin::input::Click(zwin::input::Button::kLeft, at);
  for (int waited = 0; waited < 5000; ++waited) {
    if (zwin::SendMessageW(tab, zwin::TCM_GETCURSEL, 0, 0) == i) {
      zwin::SendMessageW(top, zwin::WM_NULL, 0, 0);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The share of a picture's pixels that differ (a channel more than 32 apart) from the expected
// picture; 1 when the sizes differ or there is none.
double DifferingShare(const std::string& written, const std::filesystem::path& expected) {
  zwin::WindowImage a, b;
  if (!zwin::LoadImagePng(written, &a) || !zwin::LoadImagePng(expected.string(), &b) || a.width != b.width ||
      a.height != b.height || a.pixels.empty())
    return 1.0;
  std::size_t differ = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>((a.pixels[i] >> shift) & 0xFF) - static_cast<int>((b.pixels[i] >> shift) & 0xFF)) > 32) {
        ++differ;
        break;
      }
  return static_cast<double>(differ) / static_cast<double>(a.pixels.size());
}

#if ZWIN_HAVE_XCB
// The server's pixels of the presented window equal its headless rendering.
bool ScreenMatches(zwin::HWND hwnd, const std::string& path) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  zwin::WindowImage shot, screen;
  bool ok = zwin::SnapshotWindow(hwnd, false, &shot) && zwin::PresentedWindow(hwnd) != 0;
  if (ok) {
    auto* img = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, zwin::PresentedWindow(hwnd), 0, 0,
                      static_cast<std::uint16_t>(shot.width), static_cast<std::uint16_t>(shot.height), ~0u),
        nullptr);
    ok = img && xcb_get_image_data_length(img) == shot.width * shot.height * 4;
    if (ok) {
      const auto* px = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(img));
      screen.width = shot.width;
      screen.height = shot.height;
      for (int i = 0; i < shot.width * shot.height; ++i) screen.pixels.push_back(px[i] & 0xFFFFFF);
      ok = screen.pixels == shot.pixels && zwin::SaveImagePng(screen, path);
    }
    std::free(img);
  }
  xcb_disconnect(c);
  return ok;
}
#else
bool ScreenMatches(zwin::HWND, const std::string&) { return false; }
#endif

}  // namespace

int main(int argc, char** argv) {
  // The editor's views are made by name: a program linked with the static module names the main
  // view's class so that its objects (and the panes and pages they name) are linked in.
  if (!RUNTIME_CLASS(CLayoutManager)) return 1;
  const bool screenshots = argc > 2 && std::strcmp(argv[1], "--screenshots") == 0;
  const std::filesystem::path folder = screenshots ? argv[2] : argc > 1 ? argv[1] : "pictures";
  std::filesystem::create_directories(folder / "editor");
  // The host setting goes to a configuration folder of the run's own.
  const std::filesystem::path config = folder / "editor" / "config";
  std::filesystem::create_directories(config);
  setenv("ZOR_CONFIG_DIR", config.c_str(), 1);
  if (!WriteInteractiveSetting(1)) {
    std::fprintf(stderr, "editor_pictures: cannot write the host setting\n");
    return 1;
  }
  zor::SetDisplayGuard(0);
  // This program plays the user of the window it opens, headless or on a display.
  zwin::BeginDrivingHeadlessWindows();
  const ZorId image = PlateImage(320, 240);
  ZorId context = 0;
  ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC_CONTROLLED, Z_DEFAULT, &context);
  ZkelDefineDouble(context, Z_IMAGE, static_cast<double>(image), 100, 70, 120, 100);
  ZkelControlDouble(context, Z_CONTEXT, Z_SPEED, 3.0);
  ZkelControlInt64(context, Z_CONTEXT, Z_FIRST_LEVEL, 2);
  ZkelControlInt64(context, Z_CONTEXT, Z_LAST_LEVEL, 0);
  ZkelPreprocess(context, Z_DEFAULT);

  std::thread user([context] {
    zwin::WNDCLASSW wc;
    wc.lpfnWndProc = &InvokerProc;
    wc.lpszClassName = u"EditorPicturesInvoker";
    zwin::RegisterClassW(&wc);
    gInvoker = zwin::CreateWindowExW(0, u"EditorPicturesInvoker", u"", zwin::WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                     nullptr, nullptr);
    ZkelControlDouble(context, Z_CONTEXT, 0, Z_DEFAULT);
    zwin::DestroyWindow(gInvoker.load());
  });
  int failures = 0;
  zwin::HWND h = zwin::WaitForVisibleWindow(u"Models Context", 10000);
  if (!h) {
    std::fprintf(stderr, "editor_pictures: the window did not open\n");
    user.detach();
    return 1;
  }
  zwin::SendMessageW(h, zwin::WM_NULL, 0, 0);
  struct Shown {
    int tabId, index;
    const char* name;
  };
  const Shown shown[] = {{kSheetTab, 0, "context_control"}, {kSheetTab, 1, "advanced"}, {kSheetTab, 2, "line_extractor"},
                         {kModelTab, 1, "model_advanced"}, {kModelTab, 2, "model_masking"}};
  const bool onDisplay = screenshots && zwin::FlushPresenter(10000);
  if (screenshots && !onDisplay) {
    std::fprintf(stderr, "editor_pictures: no display to take screenshots from\n");
    ++failures;
  }
  for (const Shown& tab : shown) {
    const std::string name = std::string("models_context_") + tab.name;
    if (!ShowTab(h, tab.tabId, tab.index)) {
      std::fprintf(stderr, "editor_pictures: the %s tab did not show\n", tab.name);
      ++failures;
      continue;
    }
    const std::string png = (folder / "editor" / (name + ".png")).string();
    bool written = false;
    InEditor([&] {
      zwin::RedrawWindow(h, nullptr, nullptr, zwin::RDW_INVALIDATE | zwin::RDW_ALLCHILDREN | zwin::RDW_UPDATENOW);
      written = zwin::SaveSnapshotPng(h, false, png);
    });
    if (!written) {
      std::fprintf(stderr, "editor_pictures: cannot write %s\n", png.c_str());
      ++failures;
      continue;
    }
    std::printf("wrote %s\n", png.c_str());
    const double differ = DifferingShare(png, kExpected / (name + ".png"));
    if (differ > 0.01) {
      std::fprintf(stderr, "editor_pictures: %.1f %% of the %s picture differ from %s\n", differ * 100.0, tab.name,
                   (kExpected / (name + ".png")).c_str());
      ++failures;
    }
    if (!onDisplay) continue;
    zwin::FlushPresenter(10000);
    const std::string screen = (folder / "editor" / (name + "_screen.png")).string();
    bool same = false;
    InEditor([&] { same = ScreenMatches(h, screen); });
    if (!same) {
      std::fprintf(stderr, "editor_pictures: the server's pixels of the %s tab differ from its rendering\n", tab.name);
      ++failures;
    } else {
      std::printf("screenshot %s equals its rendering\n", screen.c_str());
    }
  }
  zwin::HWND ok = zwin::GetDlgItem(h, zwin::IDOK);
  zwin::RECT r{};
  zwin::GetWindowRect(ok, &r);
  zwin::input::Click(zwin::input::Button::kLeft, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  user.join();
  ZkelFree(context);
  zor::FreeBuffer(image);
  return failures ? 1 : 0;
}
