// Keysyms to virtual keys, and the core keyboard mapping of the X11 presenter.
#include "platform/ui/x11_keys.h"

#include <cstdlib>

#include "platform/ui/win32_numbers.h"

namespace zwin {

// Keysyms of ASCII letters and digits equal their character codes, and the virtual keys use the
// uppercase codes, so 'a' (0x61) becomes 0x41.
int VirtualKeyOfKeysym(std::uint32_t k) {
  if (k >= 'a' && k <= 'z') return static_cast<int>(k - 'a' + 'A');
  if ((k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9')) return static_cast<int>(k);
  // Both ranges are contiguous, so the offset carries over: 0xFFC1 is 3 past F1 and gives F4.
  if (k >= 0xFFBE && k <= 0xFFC9) return VK_F1 + static_cast<int>(k - 0xFFBE);  // F1..F12
  switch (k) {
    case 0x20: return VK_SPACE;
    case 0xFF0D: case 0xFF8D: return VK_RETURN;  // Return, KP_Enter
    case 0xFF1B: return VK_ESCAPE;
    case 0xFF08: return VK_BACK;
    case 0xFF09: case 0xFE20: return VK_TAB;  // Tab, ISO_Left_Tab (Shift+Tab)
    case 0xFF51: return VK_LEFT;
    case 0xFF52: return VK_UP;
    case 0xFF53: return VK_RIGHT;
    case 0xFF54: return VK_DOWN;
    case 0xFF55: return VK_PRIOR;
    case 0xFF56: return VK_NEXT;
    case 0xFF50: return VK_HOME;
    case 0xFF57: return VK_END;
    case 0xFF63: return VK_INSERT;
    case 0xFFFF: return VK_DELETE;
    // Left and right modifiers fold into one virtual key.
    case 0xFFE1: case 0xFFE2: return VK_SHIFT;
    case 0xFFE3: case 0xFFE4: return VK_CONTROL;
    case 0xFFE9: case 0xFFEA: return VK_MENU;
    case 0xFF67: return VK_APPS;  // Menu
    default: return 0;
  }
}

#if ZWIN_HAVE_XCB
// Waits for the server's reply, then replaces the whole table; Keysym answers 0 until this has
// succeeded.
void CKeyboardMap::Load(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  first_ = setup->min_keycode;
  // X keycodes start at 8 or above, so even 8..255 gives 248, which fits the byte.
  auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  xcb_get_keyboard_mapping_reply_t* r =
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first_, count), nullptr);
  // Emptied before the reply is checked, so a failed request leaves no stale mapping behind.
  keysyms_.clear();
  perKeycode_ = 0;
  if (!r) return;
  perKeycode_ = r->keysyms_per_keycode;
  const xcb_keysym_t* k = xcb_get_keyboard_mapping_keysyms(r);
  // The keysyms lie inside the reply, so they are copied before it is freed.
  keysyms_.assign(k, k + xcb_get_keyboard_mapping_keysyms_length(r));
  std::free(r);
}

std::uint32_t CKeyboardMap::Keysym(std::uint8_t keycode, bool shift) const {
  if (keycode < first_ || perKeycode_ == 0) return 0;
  // The table is flat, with perKeycode_ entries a keycode: with first_ 8 and 7 entries each,
  // keycode 38 starts at 210 and its shifted keysym is at 211.
  std::size_t at = static_cast<std::size_t>(keycode - first_) * static_cast<std::size_t>(perKeycode_);
  if (at >= keysyms_.size()) return 0;
  std::uint32_t plain = keysyms_[at];
  std::uint32_t shifted = perKeycode_ > 1 && at + 1 < keysyms_.size() ? keysyms_[at + 1] : 0;
  // A shifted entry of 0 means no symbol, so such a key keeps its plain keysym under Shift.
  return shift && shifted ? shifted : plain;
}
#endif

}  // namespace zwin
