// The host's buffer and display calls that the editor's views make, named by the role they play
// in the editor, and the display controls its views set when they allocate a display.
#pragma once
#include "zor/buffers.h"
#include "zor/display.h"
#include "zor/graphics.h"

namespace editor_display {

// Buffers.
using zor::AllocateBuffer;       // a view's image, mask or overlay copy
using zor::AllocateBandBuffer;   // a colour copy with its bands
using zor::AllocateRegionChild;  // the region of an image a find runs on
using zor::CopyBuffer;           // converted to the destination's type and bands
using zor::FreeBuffer;
using zor::InquireBuffer;  // kBufferSizeX, kBufferSizeY, bands, type, pixel address, pitch
using zor::FillBuffer;     // every pixel to one value
using zor::ControlBuffer;  // zor::kBufferChangeNotice: the displays showing it repaint

// Displays.
using zor::AllocateDisplay;
using zor::FreeDisplay;
using zor::SelectDisplay;   // (display, 0, 0) deselects
using zor::InquireDisplay;  // selected buffer, colour table, overlay, keying value, updates
using zor::ControlDisplay;  // updates off and on, overlay, colour table, graphic list
using zor::PanDisplay;
using zor::ZoomDisplay;
using zor::SetGraphicColour;  // the colour later drawing (the module's draw calls too) uses

// A display control and its value, set when a view allocates its display.
struct CDisplayControlSetting {
  zor::ZorInt64 item;
  double value;
};

// What a model view sets on its display when it allocates it.
inline constexpr CDisplayControlSetting kModelViewDisplayControls[] = {
    {10556, static_cast<double>(zor::kEnable)},
    {zor::kDisplayOverlayFormat, 64.0},
    {15325, static_cast<double>(zor::kDisable)},
    {10118, 2.0},
};
// What the image tab sets on its display when it allocates it.
inline constexpr CDisplayControlSetting kImageTabDisplayControls[] = {
    {zor::kDisplayOverlayFormat, 64.0},
    {15325, static_cast<double>(zor::kDisable)},
};
// Set by the image tab, with kDefault, after each zoom.
inline constexpr zor::ZorInt64 kAfterZoomDisplayControl = 3083;

}  // namespace editor_display
