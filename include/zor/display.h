// Displays of the host stand-in: a display shows one image buffer, its selected buffer, in the
// client area of a window of the window layer, with the display's overlay buffer and an attached
// graphic list on top, zoomed and panned.
//
// Composition. Client pixel (u, v) shows buffer pixel (floor(X + u / n), floor(Y + v / n)) at a
// zoom n >= 1 and (floor(X + u n), floor(Y + v n)) at a zoom -n (a reduction by n, each n x n
// block showing its top-left pixel), (X, Y) being the pan, per axis. Client pixels that show no
// buffer pixel are left as the window's background erase painted them. A one-band buffer shows as
// grey, a three-band buffer as red, green and blue (samples rounded and taken into 0 .. 255). An
// overlay pixel unlike the keying value replaces the buffer's: a three-band overlay by its red,
// green and blue, a one-band overlay through its colour table (a grey ramp without one). The
// records of the attached graphic list go on top, their ends mapped like pixel centres, in their
// colours (direct colours by their parts, other values through the colour table or as grey),
// clipped to the part of the client area that shows the buffer.
//
// The display paints through the window's backdrop painter: after WM_ERASEBKGND, before WM_PAINT.
// It repaints (invalidates its window) when the samples of its selected buffer, of its overlay or
// of a child of either change, when its attached list changes, and when a call changes what it
// shows; never while its updates are off (kDisplayUpdates), and once when they come back on.
//
// Every refused call makes an error report naming the call, changes nothing and answers false or
// 0. One lock guards the displays; the drawing calls and fills of zor/graphics.h and FillBuffer
// hold the host's sample lock while they write, and so does the composition while it reads, so a
// worker thread may draw into a displayed buffer while the window's thread paints it.
#pragma once
#include "zor/types.h"

namespace zor {

inline constexpr ZorInt64 kTypeDisplay = 0x400000000;

// A new display on a system (kDefault: the default system). The number must be kDefault and the
// format the text "Z_DEFAULT" (null is taken as it); the initialisation flag is kept and not read.
ZorId AllocateDisplay(ZorId system, ZorInt64 number, const char16_t* format, ZorInt64 initFlag,
                      ZorId* out = nullptr);  // host ordinal 1679
// Frees a display with its overlay and colour table, and stops it painting; false for what is not
// a display. The selected buffer and the attached list are the caller's.
bool FreeDisplay(ZorId display);  // host ordinal 152

// Shows a buffer in a window (the window's handle value, zwin::HandleValue; 0: no window), or with
// buffer 0 deselects (the window argument is then not read). Selecting gives the display its
// overlay, of the buffer's size, cleared to the keying value (kept when the size is unchanged).
// Refused for a buffer that is not one and a window that does not exist. A buffer that is freed
// while selected counts as deselected from then on; a window that is destroyed detaches the
// display. Deselecting frees the overlay.
bool SelectDisplay(ZorId display, ZorId buffer, ZorInt64 window);  // host ordinal 912

// Items of InquireDisplay and ControlDisplay.
inline constexpr ZorInt64 kDisplayOverlayEnable = 128;  // control kEnable: the overlay exists, cleared
                                                        // to the keying value; kDisable frees it
inline constexpr ZorInt64 kDisplaySelectedBuffer = 1103;     // inquiry: the selected buffer, 0 when none
inline constexpr ZorInt64 kDisplayColourTable = 1104;        // inquiry: the overlay's colour table (a 3-band
                                                             // 256 x 1 buffer of the display), 0 when none;
                                                             // control: copies such a buffer (0 removes)
inline constexpr ZorInt64 kDisplayOverlay = 1106;            // inquiry: the overlay buffer, 0 when none
inline constexpr ZorInt64 kDisplayKeyingValue = 0x1000060;   // inquiry: 0x40000000 (black) for a three-band
                                                             // overlay, index 0 for a one-band overlay
inline constexpr ZorInt64 kDisplayUpdates = 3199;            // kEnable (the start) or kDisable
inline constexpr ZorInt64 kDisplayOverlayFormat = 3018;      // 0x40 gives the display its overlay
inline constexpr ZorInt64 kDisplayClearOverlay = 10006;      // control kDefault: the overlay to the keying value
inline constexpr ZorInt64 kDisplayGraphicList = 10562;       // a graphic list (not owned) drawn on top; 0 detaches
// The bands of the overlay made from now on: 3 (the start) or 1. Set before the overlay exists,
// or the overlay is made again in the new form, cleared to its keying value.
inline constexpr ZorInt64 kDisplayOverlayBands = 0x1000061;
// Inquiry only: the pan (image pixel at the window's top-left) and the zoom factors.
inline constexpr ZorInt64 kDisplayPanX = 156;
inline constexpr ZorInt64 kDisplayPanY = 157;
inline constexpr ZorInt64 kDisplayZoomX = 158;
inline constexpr ZorInt64 kDisplayZoomY = 159;
// Controls that are kept and answered (kDefault until set) without any effect on the display.
inline constexpr ZorInt64 kDisplayKeptControls[] = {10556, 15325, 10118, 3083, 3023};
inline constexpr ZorInt64 kOverlayFormatOn = 0x40;
inline constexpr double kBlackDirectColour = 0x40000000;

// The value of an item (also written through `out`); 0 for what is not a display and for an
// unknown item, which is also reported.
double InquireDisplay(ZorId display, ZorInt64 item, double* out = nullptr);  // host ordinal 153
// Sets an item. Refused for an unknown item or a value the item does not take (updates other than
// kEnable and kDisable, an overlay without a selected buffer, a colour table that is not a 3-band
// 8-bit buffer of 256 x 1, a list that is not one, overlay bands other than 1 and 3).
bool ControlDisplay(ZorId display, ZorInt64 item, double value);  // host ordinal 1711

// The image pixel shown at the window's top-left corner (finite values; fractions allowed).
bool PanDisplay(ZorId display, double x, double y);  // host ordinal 156
// Zoom factors per axis: n >= 1 enlarges n times, -n reduces n times (-1 is 1). Refused for 0, a
// factor that is not an integer, and one beyond kDisplayZoomLimit either way.
inline constexpr double kDisplayZoomLimit = 256.0;
bool ZoomDisplay(ZorId display, double factorX, double factorY);  // host ordinal 158

// Waits for the host's queued work: (kDefault, kSynchronizeDisplays, null) returns once every
// repaint that the calls made so far asked for is posted to its window (this host invalidates
// windows as it goes, so nothing is left to wait for). False for another mode.
inline constexpr ZorInt64 kSynchronizeDisplays = 0x1000000;
bool SynchronizeHost(ZorId system, ZorInt64 mode, void* unused);  // host ordinal 1412

// Number of live displays.
long LiveDisplayCount();

}  // namespace zor
