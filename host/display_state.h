// The state of the host's displays, shared by their calls and their composition. Not part of the
// public interface.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "host/buffer_access.h"
#include "zor/display.h"

namespace zor::detail {

// The colour table of a one-band overlay: red, green and blue of each of 256 indices.
using ColourTable = std::array<std::array<std::uint8_t, 3>, 256>;

struct Display {
  ZorId id = 0;
  ZorId system = 0;
  ZorInt64 window = 0;  // handle value of the window it paints, 0 when none
  ZorId buffer = 0;     // selected buffer, 0 when none
  std::shared_ptr<const BufferImage> bufferImage;
  ZorId overlay = 0;  // owned
  std::shared_ptr<const BufferImage> overlayImage;
  ZorInt64 overlayBands = 3;
  ZorId table = 0;  // owned copy of the colour table
  std::optional<ColourTable> colours;
  ZorId list = 0;  // not owned
  bool updates = true;
  double zoomX = 1.0, zoomY = 1.0;
  double panX = 0.0, panY = 0.0;
  std::map<ZorInt64, double> kept;  // the controls kept without effect, and 3018
};

// What one paint of a display needs, copied under the displays' lock.
struct DisplaySnapshot {
  ZorId buffer = 0;
  ZorId overlay = 0;
  ZorInt64 overlayBands = 3;
  std::optional<ColourTable> colours;
  ZorId list = 0;
  double zoomX = 1.0, zoomY = 1.0;
  double panX = 0.0, panY = 0.0;
};

// The keying value of an overlay of that many bands.
inline double KeyingValue(ZorInt64 overlayBands) { return overlayBands == 1 ? 0.0 : kBlackDirectColour; }

// A copy of what a display shows; false when the display is gone.
bool SnapshotDisplay(ZorId display, DisplaySnapshot* out);

// The window side (host/display_compose.cpp): whether a window lives, its painter, and its repaint.
bool WindowExists(ZorInt64 window);
void InstallDisplayPainter(ZorInt64 window, ZorId display);
void RemoveDisplayPainter(ZorInt64 window, ZorId display);
void InvalidateWindow(ZorInt64 window);

}  // namespace zor::detail
