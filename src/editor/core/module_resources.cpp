/*
 * Draws three small monochrome pictures in code, registers them as icon and cursor resources, and
 * loads cursors and icons from whichever module holds them. The pictures can be loaded by id only
 * after RegisterModelViewResources has run.
 */
#include "editor/core/module_resources.h"

#include <mutex>

#include "editor/core/window_scope.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/resources.h"

namespace {

constexpr std::uint32_t kModelViewCursorId = 1077;
constexpr std::uint32_t kModelZoomInIconId = 136;
constexpr std::uint32_t kModelZoomOutIconId = 137;

// 16 x 16 pictures, 1 bit a pixel: a magnifier with a plus (0) or a minus (1), and an arrow with
// its hot spot at the top-left (2).
zwin::ImageResource ModelViewPicture(int kind) {
  zwin::ImageResource r;
  r.width = r.height = 16;
  r.andPlane.assign(32, 0xFF);
  r.xorPlane.assign(32, 0x00);
  // Clears the pixel's AND bit; with the XOR plane all 0 it shows black, and untouched pixels stay
  // transparent. Pixel (10, 3) is byte 3 * 2 + 1 = 7, bit 0x80 >> 2 = 0x20. Points outside the
  // picture are ignored.
  auto set = [&](int x, int y) {
    if (x < 0 || y < 0 || x > 15 || y > 15) return;
    const int byte = y * 2 + x / 8;
    const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
    r.andPlane[static_cast<std::size_t>(byte)] &= static_cast<std::uint8_t>(~bit);
  };
  if (kind == 2) {
    // The arrow head widens by one pixel every two rows, from 2 pixels at y = 0 to 7 at y = 11.
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x <= y / 2 + 1 && x < 8; ++x) set(x, y);
    for (int y = 10; y < 16; ++y) set(4 + (y - 10) / 2, y);
    return r;
  }
  for (int y = 1; y <= 11; ++y)
    for (int x = 1; x <= 11; ++x) {
      // Squared distance from the centre (6, 6) gives the lens ring: (6, 1) has 25 and is drawn,
      // (6, 3) has 9 and stays clear.
      const int d2 = (x - 6) * (x - 6) + (y - 6) * (y - 6);
      if (d2 >= 16 && d2 <= 30) set(x, y);
    }
  for (int i = 0; i < 4; ++i) {
    set(10 + i, 10 + i);
    set(11 + i, 10 + i);
  }
  for (int x = 4; x <= 8; ++x) set(x, 6);
  if (kind == 0)
    for (int y = 4; y <= 8; ++y) set(6, y);
  return r;
}

// The module that holds the resource, or null when none does.
zwin::HINSTANCE HoldingModule(const char16_t* name, std::uint32_t type) {
  // AfxFindResourceHandle falls back to a default module when its search fails, so the resource is
  // looked up again to confirm it is there.
  const zwin::HINSTANCE module = zwin::AfxFindResourceHandle(name, type);
  return module && zwin::FindResourceW(module, name, type) ? module : nullptr;
}

}  // namespace

zwin::HCURSOR LoadModuleCursor(const char16_t* name) {
  return zwin::LoadCursorW(HoldingModule(name, zwin::RT_CURSOR), name);
}

zwin::HICON LoadModuleIcon(const char16_t* name) {
  return zwin::LoadIconW(HoldingModule(name, zwin::RT_GROUP_ICON), name);
}

void RegisterModelViewResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Static because the registered entries keep pointers to these pictures.
    static const zwin::ImageResource pictures[3] = {ModelViewPicture(0), ModelViewPicture(1), ModelViewPicture(2)};
    const zwin::HMODULE module = EditorResourceModule();
    const std::uint32_t icons[2] = {kModelZoomInIconId, kModelZoomOutIconId};
    for (int i = 0; i < 2; ++i) {
      zwin::ResourceEntry e;
      e.type = zwin::RT_GROUP_ICON;
      e.id = icons[i];
      e.image = &pictures[i];
      zwin::AddResource(module, e);
    }
    // Registered under both types: HoldingModule searches for RT_CURSOR, while LoadCursorW works
    // from the group.
    for (std::uint32_t type : {zwin::RT_CURSOR, zwin::RT_GROUP_CURSOR}) {
      zwin::ResourceEntry e;
      e.type = type;
      e.id = kModelViewCursorId;
      e.image = &pictures[2];
      zwin::AddResource(module, e);
    }
  });
}
