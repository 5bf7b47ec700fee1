// The image tab's records that a find works on, and the per-operation view of them: the target
// and display buffers a find takes (the whole image, or children over the drawn band) and the
// reset of the overlay before a find draws into it.
#pragma once
#include <cstdint>

#include "platform/mfc/cstring.h"
#include "platform/ui/zwin_types.h"
#include "zorkel/zorkel.h"

class CTabImage;

// The image loaded in the image tab.
class CCurrentImage {
 public:
  CCurrentImage(ZorId displayBuffer, ZorId imageBuffer, const zwin::CString& name)
      : displayBuffer(displayBuffer), imageBuffer(imageBuffer), name(name) {}

  ZorId displayBuffer = 0;
  ZorId imageBuffer = 0;
  zwin::CString name;
};

// The image tab's display. The display and its overlay buffer are set here; the image tab fills
// the rest.
class CImageDisplay {
 public:
  CImageDisplay(ZorId display, ZorId overlay) : display(display), overlay(overlay) {}

  ZorId display = 0;
  ZorId overlay = 0;
  CTabImage* view = nullptr;
  ZorInt64 keyingValue = 0;
  ZorInt64 colours[8] = {};
};

// One operation's target and display buffers.
class CDisplayBuffer {
 public:
  // The band of the image tab, in image pixels with inclusive corners; null or empty for none.
  // With useRegion and a band, target and display receive children of the image buffer and of
  // the overlay over the band (owned by the record); otherwise the buffers themselves. The image
  // display is the editor state's.
  static CDisplayBuffer* Attach(const CCurrentImage& image, ZorId* target, ZorId* display, bool useRegion,
                                const zwin::RECT* band = nullptr);
  // Frees the record's children (and marks the overlay as changed when clear is set), then the
  // record.
  static void Release(CDisplayBuffer* record, bool clear);
  // Tells the host that the overlay's samples changed.
  static void Clear(const CImageDisplay& display);

  ZorId targetChild = 0;
  ZorId displayChild = 0;
  CImageDisplay* imageDisplay = nullptr;
};

// Clears the overlay of the display to its keying value (nothing without an overlay).
void ResetOverlay(const CImageDisplay& display);
