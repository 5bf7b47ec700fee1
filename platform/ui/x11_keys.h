// Keys of the X11 presenter: the core keyboard mapping (keycodes to keysyms) and the virtual key
// of a keysym.
#pragma once
#include <cstdint>
#include <vector>

#if ZWIN_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace zwin {

// The virtual key a keysym presses: letters (either case) 'A'..'Z', digits, space, Return, Escape,
// BackSpace, Tab, the arrows, Prior/Next/Home/End, Insert, Delete, F1..F12, Shift, Control, Alt
// (VK_MENU); 0 for any other keysym.
int VirtualKeyOfKeysym(std::uint32_t keysym);

#if ZWIN_HAVE_XCB
class CKeyboardMap {
 public:
  void Load(xcb_connection_t* c);
  // The keysym of a keycode: the shifted column with Shift, else the first (0 when unknown).
  std::uint32_t Keysym(std::uint8_t keycode, bool shift) const;

 private:
  std::uint8_t first_ = 0;
  int perKeycode_ = 0;
  std::vector<std::uint32_t> keysyms_;
};
#endif

}  // namespace zwin
