// The host's displays: allocation, selection, overlay and colour table, controls and inquiries,
// pan and zoom, and the repaints that sample changes ask for.
//
// Locks: the calls (and the destruction of a display) are serialised by the call lock; the display records are guarded by the
// displays' lock, a leaf lock under which only the records are touched (sample changes reach it
// from inside the buffers' own lock). Buffers are allocated, filled and looked up outside it, and
// windows are invalidated after it is released.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/display_access.h"
#include "host/display_state.h"
#include "host/graphics_access.h"
#include "host/internal.h"
#include "zor/buffers.h"
#include "zor/errors.h"
#include "zor/graphics.h"
#include "zor/objects.h"

namespace zor {
namespace detail {
namespace {

// Where a thread holds both locks, it takes the call lock first and the records' lock second.
struct Displays {
  // Serialises the display calls and the destruction of a display (which a generic release may
  // start from any thread), so that a display found by a call lives until the call ends.
  std::recursive_mutex calls;
  std::mutex mutex;  // guards the records
  // The pointers are plain because ownership lies with the object registry: AllocateDisplay
  // releases the display to it, and Destroy takes it back and erases the entry.
  std::unordered_map<ZorId, Display*> records;
  // Lets the change notifications return without locking while no display exists.
  std::atomic<long> live{0};
};

Displays& TheDisplays() {
  static Displays* displays = new Displays();  // lives as long as the process
  return *displays;
}

// Reports only; the caller still has to return its own failure value.
void Refuse(const char16_t* function, const char16_t* message) {
  ReportFunctionError(function, 1, u"Invalid argument.", message);
}

// The record of a display (displays' lock held); a selected buffer or overlay that was freed
// counts as gone from here on.
Display* FindLocked(ZorId id) {
  // Each user of the result finishes with it before releasing the displays' lock; code that locks
  // again looks the record up again.
  Displays& d = TheDisplays();
  auto it = d.records.find(id);
  return it != d.records.end() ? it->second : nullptr;
}

// Identifier 0 stands for no buffer. The type is compared as well, so an object of another kind
// under that identifier does not count.
bool Live(ZorId buffer) { return buffer != 0 && PeekType(buffer) == kTypeImageBuffer; }

// The windows to repaint after a change: the display's window when its updates are on.
void Repaint(ZorId id) {
  // The window is copied out under the lock and invalidated after it. With updates off nothing is
  // invalidated; SetUpdates makes up for that with one repaint when they come back on.
  ZorInt64 window = 0;
  {
    std::lock_guard lock(TheDisplays().mutex);
    if (Display* display = FindLocked(id); display != nullptr && display->updates) window = display->window;
  }
  if (window != 0) InvalidateWindow(window);
}

// Drops what was freed behind the display's back: a freed selected buffer deselects it, a freed
// overlay or table is forgotten, a destroyed window detaches it. Call lock held.
void Validate(ZorId id) {
  // Works in three steps: copy the identifiers under the lock, test them without it, then lock
  // again and clear what is gone. The graphic list is not tested here.
  ZorId buffer = 0, overlay = 0, table = 0;
  ZorInt64 window = 0;
  {
    std::lock_guard lock(TheDisplays().mutex);
    Display* display = FindLocked(id);
    if (display == nullptr) return;
    buffer = display->buffer;
    overlay = display->overlay;
    table = display->table;
    window = display->window;
  }
  // These tests run unlocked because the buffers' code takes the displays' lock while holding its
  // own; asking it about buffers with the displays' lock held would reverse that order and could
  // deadlock.
  const bool bufferGone = buffer != 0 && !Live(buffer);
  const bool overlayGone = overlay != 0 && !Live(overlay);
  const bool tableGone = table != 0 && !Live(table);
  const bool windowGone = window != 0 && !WindowExists(window);
  if (!bufferGone && !overlayGone && !tableGone && !windowGone) return;
  {
    std::lock_guard lock(TheDisplays().mutex);
    Display* display = FindLocked(id);
    if (display == nullptr) return;
    if (bufferGone) {
      display->buffer = 0;
      // The identifier and the shared image are cleared together, so this record no longer holds
      // on to the freed buffer's storage.
      display->bufferImage.reset();
    }
    if (overlayGone) {
      display->overlay = 0;
      display->overlayImage.reset();
    }
    if (tableGone) {
      display->table = 0;
      display->colours.reset();
    }
    if (windowGone) display->window = 0;
  }
  if (bufferGone && overlay != 0 && !overlayGone) {
    // The overlay belongs to the selection; it goes with it.
    {
      std::lock_guard lock(TheDisplays().mutex);
      if (Display* display = FindLocked(id)) {
        display->overlay = 0;
        display->overlayImage.reset();
      }
    }
    // Freed after the record has forgotten it, and outside the displays' lock, since freeing
    // enters the buffers' code.
    FreeBuffer(overlay);
  }
  if (windowGone) RemoveDisplayPainter(window, id);
  // A vanished window has nothing to repaint, and a lost overlay or table alone asks for no
  // repaint.
  if (bufferGone && !windowGone) Repaint(id);
}

// Makes the overlay of the selected buffer's size in the display's format, cleared to its keying
// value, unless one of that form exists. Call lock held; false when no buffer is selected or the
// host refuses the buffer.
bool EnsureOverlay(ZorId id) {
  ZorId system = 0, old = 0;
  ZorInt64 bands = 3, sizeX = 0, sizeY = 0;
  {
    std::lock_guard lock(TheDisplays().mutex);
    Display* display = FindLocked(id);
    if (display == nullptr || display->bufferImage == nullptr) return false;
    system = display->system;
    bands = display->overlayBands;
    sizeX = display->bufferImage->sizeX;
    sizeY = display->bufferImage->sizeY;
    const auto& o = display->overlayImage;
    // An overlay that already fits is kept with its drawing. Going from one 640 x 480 buffer to
    // another with 3 overlay bands keeps it; a new size or band count replaces it with a cleared
    // one.
    if (o != nullptr && o->bands == bands && o->sizeX == sizeX && o->sizeY == sizeY) return true;
    old = display->overlay;
  }
  // The new overlay is made before the old one is given up, so a failed allocation leaves the
  // display with the overlay it had.
  const ZorId overlay = AllocateBandBuffer(system, bands, sizeX, sizeY, kTypeUnsigned8, kAttributeImage);
  if (overlay == 0) return false;
  // Filled before the record names it, so a snapshot cannot pick up an overlay that is not yet
  // cleared.
  FillBuffer(overlay, KeyingValue(bands));
  auto image = LookUpBuffer(overlay);
  {
    std::lock_guard lock(TheDisplays().mutex);
    if (Display* display = FindLocked(id)) {
      display->overlay = overlay;
      display->overlayImage = std::move(image);
    }
  }
  // The record already points to the new overlay, so the old identifier can go.
  if (old != 0) FreeBuffer(old);
  return true;
}

void DropOverlay(ZorId id) {
  ZorId overlay = 0;
  {
    std::lock_guard lock(TheDisplays().mutex);
    Display* display = FindLocked(id);
    if (display == nullptr) return;
    overlay = display->overlay;
    // Cleared before the buffer is freed, so no snapshot taken in between names a freed overlay.
    display->overlay = 0;
    display->overlayImage.reset();
  }
  if (overlay != 0) FreeBuffer(overlay);
}

// Frees what a display owns and stops it painting; the record is already out of the table.
void Destroy(void* object) {
  // The lock is recursive because FreeDisplay may already hold it on this thread. On another
  // thread it makes the destruction wait until a running display call has ended.
  std::lock_guard calls(TheDisplays().calls);
  std::unique_ptr<Display> display(static_cast<Display*>(object));
  {
    Displays& d = TheDisplays();
    std::lock_guard lock(d.mutex);
    auto it = d.records.find(display->id);
    // Comparing the pointer too makes sure that only this display's own entry is erased, and that
    // the live count drops once for each entry that was added.
    if (it != d.records.end() && it->second == display.get()) {
      d.records.erase(it);
      d.live.fetch_sub(1);
    }
  }
  // From here the fields are read without the displays' lock: with the entry erased, no other
  // thread can find the display through the table.
  if (display->window != 0) {
    RemoveDisplayPainter(display->window, display->id);
    if (display->updates) InvalidateWindow(display->window);
  }
  // The overlay and the table copy were allocated by the display and go with it. The selected
  // buffer belongs to the caller and is left alone.
  if (display->overlay != 0) FreeBuffer(display->overlay);
  if (display->table != 0) FreeBuffer(display->table);
}

// The finiteness test is needed because infinity equals its own floor.
bool WholeNumber(double value) { return std::isfinite(value) && value == std::floor(value); }

// An identifier that travelled as a double; -1 for a value that names none.
ZorId IdFromDouble(double value) {
  constexpr double kLargestExactId = 9007199254740992.0;  // 2^53
  // Written as a negated range so that NaN fails it too. Below 2^53 a double holds every whole
  // number exactly. So 12.0 gives 12, while 2.5 and -3.0 give -1.
  if (!(value >= 0.0 && value < kLargestExactId) || value != std::floor(value)) return -1;
  return static_cast<ZorId>(value);
}

// A value of 0 removes the table. Otherwise everything is checked and copied first and the record
// changed last, so a refused table leaves the previous one in use.
bool SetColourTable(ZorId id, double value) {
  ZorId table = 0;
  std::optional<ColourTable> colours;
  if (value != 0.0) {
    const auto source = LookUpBuffer(IdFromDouble(value));
    if (source == nullptr || source->bands != 3 || source->sizeX != 256 || source->sizeY != 1 ||
        source->kind != SampleKind::U8) {
      Refuse(u"ControlDisplay", u"The colour table is not a 3-band 8-bit buffer of 256 x 1.");
      return false;
    }
    ZorId system = 0;
    {
      std::lock_guard lock(TheDisplays().mutex);
      if (Display* display = FindLocked(id)) system = display->system;
    }
    // The display keeps its own copy, so later changes to the caller's buffer, or its release, do
    // not reach it.
    table = AllocateBandBuffer(system, 3, 256, 1, kTypeUnsigned8, kAttributeImage);
    if (table == 0 || !CopyBuffer(source->id, table)) {
      if (table != 0) FreeBuffer(table);
      Refuse(u"ControlDisplay", u"The colour table cannot be copied.");
      return false;
    }
    // Turns the three band rows into one entry per sample value: column 7 of bands 0, 1 and 2
    // becomes entries[7][0], [1] and [2]. The samples are 8-bit, so the cast from double loses
    // nothing.
    ColourTable entries{};
    double row[256];
    for (ZorInt64 band = 0; band < 3; ++band) {
      ReadRow(*source, band, 0, 0, 256, row);
      for (std::size_t i = 0; i < 256; ++i) entries[i][static_cast<std::size_t>(band)] = static_cast<std::uint8_t>(row[i]);
    }
    colours = entries;
  }
  ZorId old = 0;
  {
    std::lock_guard lock(TheDisplays().mutex);
    if (Display* display = FindLocked(id)) {
      old = display->table;
      display->table = table;
      // For a value of 0 this is an empty optional, which takes the colours away along with the
      // identifier.
      display->colours = colours;
    }
  }
  if (old != 0) FreeBuffer(old);
  return true;
}

bool SetUpdates(ZorId id, double value) {
  if (value != static_cast<double>(kEnable) && value != static_cast<double>(kDisable)) {
    Refuse(u"ControlDisplay", u"The updates are switched with Z_ENABLE or Z_DISABLE.");
    return false;
  }
  bool wasOn = true;
  {
    std::lock_guard lock(TheDisplays().mutex);
    // Used without a null test, as in the other control helpers: Known has found the display in
    // the same call, and the call lock keeps it alive.
    Display* display = FindLocked(id);
    wasOn = display->updates;
    display->updates = value == static_cast<double>(kEnable);
  }
  if (!wasOn && value == static_cast<double>(kEnable)) Repaint(id);  // once for what was held
  return true;
}

// Succeeds without doing anything when there is no overlay. The fill waits until the displays'
// lock is released, because a sample change comes back through NotifySamplesChanged, which takes
// that lock.
bool ClearOverlay(ZorId id) {
  ZorId overlay = 0;
  ZorInt64 bands = 3;
  {
    std::lock_guard lock(TheDisplays().mutex);
    Display* display = FindLocked(id);
    overlay = display->overlay;
    bands = display->overlayBands;
  }
  if (overlay != 0) FillBuffer(overlay, KeyingValue(bands));
  return true;
}

bool SwitchOverlay(ZorId id, double value) {
  if (value == static_cast<double>(kDisable)) {
    // The off state is not recorded; the next selection of a buffer makes an overlay again.
    DropOverlay(id);
    Repaint(id);
    return true;
  }
  if (value != static_cast<double>(kEnable)) {
    Refuse(u"ControlDisplay", u"The overlay is switched with Z_ENABLE or Z_DISABLE.");
    return false;
  }
  if (!EnsureOverlay(id)) {
    Refuse(u"ControlDisplay", u"The display has no selected buffer to take an overlay's size from.");
    return false;
  }
  // EnsureOverlay may have kept an existing overlay with its drawing, so it is cleared here in
  // either case.
  return ClearOverlay(id);
}

bool SetOverlayBands(ZorId id, double value) {
  if (value != 1.0 && value != 3.0) {
    Refuse(u"ControlDisplay", u"An overlay has 1 or 3 bands.");
    return false;
  }
  bool remake = false;
  {
    std::lock_guard lock(TheDisplays().mutex);
    Display* display = FindLocked(id);
    display->overlayBands = static_cast<ZorInt64>(value);
    // Only an existing overlay of another band count is made anew, and it starts out cleared.
    // Without one, the number just waits for the next EnsureOverlay.
    remake = display->overlayImage != nullptr && display->overlayImage->bands != display->overlayBands;
  }
  if (remake) EnsureOverlay(id);
  Repaint(id);
  return true;
}

bool AttachList(ZorId id, double value) {
  // 0 detaches the current list. A fraction, a negative number or NaN becomes -1, which is not 0
  // and so goes through the lookup below.
  const ZorId list = IdFromDouble(value);
  if (list != 0 && FindGraphicList(list) == nullptr) {
    Refuse(u"ControlDisplay", u"The identifier is not a graphic list.");
    return false;
  }
  {
    std::lock_guard lock(TheDisplays().mutex);
    FindLocked(id)->list = list;
  }
  Repaint(id);
  return true;
}

bool IsKeptControl(ZorInt64 item) {
  return std::find(std::begin(kDisplayKeptControls), std::end(kDisplayKeptControls), item) !=
         std::end(kDisplayKeptControls);
}

// The value is stored unchecked for InquireDisplay to give back.
void Keep(ZorId id, ZorInt64 item, double value) {
  std::lock_guard lock(TheDisplays().mutex);
  FindLocked(id)->kept[item] = value;
}

// Applies a control (call lock held). Answers whether it was taken.
bool Control(ZorId id, ZorInt64 item, double value) {
  switch (item) {
    case kDisplayUpdates: return SetUpdates(id, value);
    case kDisplayOverlayEnable: return SwitchOverlay(id, value);
    case kDisplayOverlayBands: return SetOverlayBands(id, value);
    case kDisplayClearOverlay: return ClearOverlay(id);
    case kDisplayColourTable:
      if (!SetColourTable(id, value)) return false;
      Repaint(id);
      return true;
    case kDisplayGraphicList: return AttachList(id, value);
    // Any value is kept. The "on" value also tries to make the overlay, but its failure is
    // ignored, so the control is taken even with no buffer selected.
    case kDisplayOverlayFormat:
      Keep(id, item, value);
      if (value == static_cast<double>(kOverlayFormatOn)) EnsureOverlay(id);
      return true;
    default:
      if (IsKeptControl(item)) {
        Keep(id, item, value);
        return true;
      }
      Refuse(u"ControlDisplay", u"The display has no such control.");
      return false;
  }
}

// Looks a display up for a call (call lock held): validated, or reported.
bool Known(ZorId id, const char16_t* function) {
  // Once this answers true, the record stays in the table until the caller lets go of the call
  // lock, because Destroy needs that lock too. Call it before any helper that uses FindLocked's
  // result untested.
  bool known = false;
  {
    std::lock_guard lock(TheDisplays().mutex);
    known = FindLocked(id) != nullptr;
  }
  if (!known) {
    Refuse(function, u"The identifier is not a display.");
    return false;
  }
  Validate(id);
  return true;
}

bool ValidZoom(double factor) {
  // Negative factors pass and zero does not: 4 and -4 are valid, 0 and 2.5 are refused.
  return WholeNumber(factor) && factor != 0.0 && std::fabs(factor) <= kDisplayZoomLimit;
}

}  // namespace

std::mutex& DisplaySampleMutex() {
  static std::mutex* mutex = new std::mutex();  // lives as long as the process
  return *mutex;
}

// Takes no call lock: it may run inside the buffers' lock, and a display call holding the call
// lock may be waiting for that one.
void NotifySamplesChanged(const BufferStorage* storage) {
  Displays& d = TheDisplays();
  if (d.live.load() == 0) return;
  std::vector<ZorInt64> windows;
  {
    std::lock_guard lock(d.mutex);
    for (const auto& [id, display] : d.records) {
      if (!display->updates || display->window == 0) continue;
      // Storage is compared rather than identifiers, so a change made through another buffer that
      // shares the storage also repaints the window.
      const bool shown = (display->bufferImage != nullptr && display->bufferImage->storage.get() == storage) ||
                         (display->overlayImage != nullptr && display->overlayImage->storage.get() == storage);
      if (shown) windows.push_back(display->window);
    }
  }
  // The windows were collected under the lock so that invalidating them can happen without it.
  for (ZorInt64 window : windows) InvalidateWindow(window);
}

void NotifyGraphicListChanged(ZorId list) {
  Displays& d = TheDisplays();
  if (d.live.load() == 0) return;
  std::vector<ZorInt64> windows;
  {
    std::lock_guard lock(d.mutex);
    for (const auto& [id, display] : d.records)
      if (display->updates && display->window != 0 && display->list == list) windows.push_back(display->window);
  }
  for (ZorInt64 window : windows) InvalidateWindow(window);
}

// All values are copied in one hold of the lock, so they belong to the same state. On false, out
// is untouched.
bool SnapshotDisplay(ZorId id, DisplaySnapshot* out) {
  std::lock_guard lock(TheDisplays().mutex);
  const Display* display = FindLocked(id);
  if (display == nullptr) return false;
  out->buffer = display->buffer;
  out->overlay = display->overlay;
  // An existing overlay's own band count goes before the setting. They differ if the setting
  // became 1 but the new overlay could not be allocated: the old 3-band one is still there, and 3
  // is the answer.
  out->overlayBands = display->overlayImage != nullptr ? display->overlayImage->bands : display->overlayBands;
  out->colours = display->colours;
  out->list = display->list;
  out->zoomX = display->zoomX;
  out->zoomY = display->zoomY;
  out->panX = display->panX;
  out->panY = display->panY;
  return true;
}

}  // namespace detail

using detail::Display;
using detail::TheDisplays;

ZorId AllocateDisplay(ZorId system, ZorInt64 number, const char16_t* format, ZorInt64, ZorId* out) {
  ZOR_COUNT_CALL(1679);
  // Set first, so that each refusal below leaves 0 in it.
  if (out != nullptr) *out = 0;
  if (system == kDefault) system = kDefaultSystem;
  if (detail::PeekType(system) != kTypeSystem) {
    detail::Refuse(u"AllocateDisplay", u"The identifier is not a system.");
    return 0;
  }
  // A null format counts as the default one.
  if (number != kDefault || (format != nullptr && std::u16string(format) != u"Z_DEFAULT")) {
    detail::Refuse(u"AllocateDisplay", u"This host has only the default display (Z_DEFAULT, \"Z_DEFAULT\").");
    return 0;
  }
  // Held across registration and entry in the table, so a release from another thread cannot
  // destroy the display halfway through.
  std::lock_guard calls(TheDisplays().calls);
  auto display = std::make_unique<Display>();
  display->system = system;
  // The unique_ptr still owns the display here, so a refused registration frees it on return.
  // Ownership passes on with release() below.
  const ZorId id = RegisterObject(system, 0, kTypeDisplay, display.get(), &detail::Destroy);
  if (id == 0) {
    ReportFunctionError(u"AllocateDisplay", 3, u"Not enough memory.", u"The host refused the display.");
    return 0;
  }
  display->id = id;
  {
    detail::Displays& d = TheDisplays();
    std::lock_guard lock(d.mutex);
    d.records[id] = display.release();
    d.live.fetch_add(1);
  }
  if (out != nullptr) *out = id;
  return id;
}

bool FreeDisplay(ZorId display) {
  ZOR_COUNT_CALL(152);
  std::lock_guard calls(TheDisplays().calls);
  // Keeps this call from releasing an object of another kind. The teardown itself is in Destroy.
  if (detail::PeekType(display) != kTypeDisplay) {
    detail::Refuse(u"FreeDisplay", u"The identifier is not a display.");
    return false;
  }
  return ReleaseHostObject(display);
}

bool SelectDisplay(ZorId id, ZorId buffer, ZorInt64 window) {
  ZOR_COUNT_CALL(912);
  std::lock_guard calls(TheDisplays().calls);
  if (!detail::Known(id, u"SelectDisplay")) return false;
  // Arguments are checked before the record is touched, so a refused buffer or window leaves the
  // selection standing. With buffer 0 the window argument is ignored.
  std::shared_ptr<const detail::BufferImage> image;
  if (buffer != 0) {
    image = detail::LookUpBuffer(buffer);
    if (image == nullptr) {
      detail::Refuse(u"SelectDisplay", u"The identifier is not an image buffer.");
      return false;
    }
    if (window != 0 && !detail::WindowExists(window)) {
      detail::Refuse(u"SelectDisplay", u"The window does not exist.");
      return false;
    }
  }
  ZorInt64 oldWindow = 0;
  bool updates = true;
  {
    std::lock_guard lock(TheDisplays().mutex);
    Display* display = detail::FindLocked(id);
    oldWindow = display->window;
    updates = display->updates;
    display->buffer = buffer;
    display->bufferImage = image;
    display->window = buffer != 0 ? window : 0;
  }
  // Moving from window 5 to 7 takes the painter off 5 and invalidates it, so that the old picture
  // goes. Selecting again into the same window skips this.
  if (oldWindow != 0 && (buffer == 0 || oldWindow != window)) {
    detail::RemoveDisplayPainter(oldWindow, id);
    if (updates) detail::InvalidateWindow(oldWindow);
  }
  if (buffer == 0) {
    detail::DropOverlay(id);
    return true;
  }
  // The result is not used: if no overlay can be allocated, the selection still succeeds.
  detail::EnsureOverlay(id);
  if (window != 0) detail::InstallDisplayPainter(window, id);
  detail::Repaint(id);
  return true;
}

double InquireDisplay(ZorId id, ZorInt64 item, double* out) {
  ZOR_COUNT_CALL(153);
  // Stays 0 for an unknown display or item, and out receives the same number as the return value.
  double value = 0.0;
  std::lock_guard calls(TheDisplays().calls);
  if (detail::Known(id, u"InquireDisplay")) {
    bool known = true;
    {
      std::lock_guard lock(TheDisplays().mutex);
      const Display* display = detail::FindLocked(id);
      const ZorInt64 bands = display->overlayImage != nullptr ? display->overlayImage->bands : display->overlayBands;
      switch (item) {
        case kDisplaySelectedBuffer: value = static_cast<double>(display->buffer); break;
        case kDisplayColourTable: value = static_cast<double>(display->table); break;
        case kDisplayOverlay: value = static_cast<double>(display->overlay); break;
        case kDisplayKeyingValue: value = detail::KeyingValue(bands); break;
        case kDisplayUpdates: value = static_cast<double>(display->updates ? kEnable : kDisable); break;
        case kDisplayGraphicList: value = static_cast<double>(display->list); break;
        case kDisplayOverlayBands: value = static_cast<double>(bands); break;
        case kDisplayPanX: value = display->panX; break;
        case kDisplayPanY: value = display->panY; break;
        case kDisplayZoomX: value = display->zoomX; break;
        case kDisplayZoomY: value = display->zoomY; break;
        default: {
          // The overlay format is named separately because Control stores it in a case of its own.
          // A control that was not set answers kDefault.
          if (item == kDisplayOverlayFormat || detail::IsKeptControl(item)) {
            auto it = display->kept.find(item);
            value = it != display->kept.end() ? it->second : static_cast<double>(kDefault);
          } else {
            known = false;
          }
        }
      }
    }
    // Reported after the block has ended, since only the records may be touched under the
    // displays' lock.
    if (!known) detail::Refuse(u"InquireDisplay", u"The display has no such item.");
  }
  if (out != nullptr) *out = value;
  return value;
}

bool ControlDisplay(ZorId id, ZorInt64 item, double value) {
  ZOR_COUNT_CALL(1711);
  std::lock_guard calls(TheDisplays().calls);
  if (!detail::Known(id, u"ControlDisplay")) return false;
  return detail::Control(id, item, value);
}

bool PanDisplay(ZorId id, double x, double y) {
  ZOR_COUNT_CALL(156);
  std::lock_guard calls(TheDisplays().calls);
  if (!detail::Known(id, u"PanDisplay")) return false;
  constexpr double kFarthest = 1.0e12;
  // The negated comparisons also catch NaN. A position of exactly 1.0e12 is refused.
  if (!(std::fabs(x) < kFarthest) || !(std::fabs(y) < kFarthest)) {
    detail::Refuse(u"PanDisplay", u"The pan position is not finite or lies too far out.");
    return false;
  }
  {
    std::lock_guard lock(TheDisplays().mutex);
    Display* display = detail::FindLocked(id);
    display->panX = x;
    display->panY = y;
  }
  detail::Repaint(id);
  return true;
}

bool ZoomDisplay(ZorId id, double factorX, double factorY) {
  ZOR_COUNT_CALL(158);
  std::lock_guard calls(TheDisplays().calls);
  if (!detail::Known(id, u"ZoomDisplay")) return false;
  // Both factors are checked before either is stored, so one bad factor leaves the zoom as it was.
  if (!detail::ValidZoom(factorX) || !detail::ValidZoom(factorY)) {
    detail::Refuse(u"ZoomDisplay", u"A zoom factor is a whole number n or -n, n from 1 to 256.");
    return false;
  }
  {
    std::lock_guard lock(TheDisplays().mutex);
    Display* display = detail::FindLocked(id);
    // -1 and 1 both mean no scaling, so -1 is stored as 1 and a later inquiry answers 1.
    display->zoomX = factorX == -1.0 ? 1.0 : factorX;
    display->zoomY = factorY == -1.0 ? 1.0 : factorY;
  }
  detail::Repaint(id);
  return true;
}

// Checks the mode and waits for nothing; the other two arguments are unused.
bool SynchronizeHost(ZorId, ZorInt64 mode, void*) {
  ZOR_COUNT_CALL(1412);
  if (mode != kSynchronizeDisplays) {
    detail::Refuse(u"SynchronizeHost", u"The host synchronises only with its displays (0x1000000).");
    return false;
  }
  return true;
}

// Read without a lock, so the number may be out of date as soon as another thread allocates or
// frees a display.
long LiveDisplayCount() { return TheDisplays().live.load(); }

}  // namespace zor
