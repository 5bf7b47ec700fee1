/*
 * Prepares the buffers that one find reads and draws into, and undoes that afterwards. Attach
 * hands out either the whole buffers or children over a band, and its record remembers the
 * children so that Release can free them. A record from Attach must therefore go back through
 * Release.
 */
#include "editor/core/display_buffer.h"

#include "editor/core/editor_state.h"
#include "editor/views/tab_image.h"
#include "zor/buffers.h"
#include "zor/display.h"

CDisplayBuffer* CDisplayBuffer::Attach(const CCurrentImage& image, ZorId* target, ZorId* display, bool useRegion,
                                       const zwin::RECT* band) {
  auto* record = new CDisplayBuffer;
  const CEditorState* state = GetInteractiveApp();
  record->imageDisplay = state ? state->imageDisplay : nullptr;
  CImageDisplay* shown = record->imageDisplay;
  // Without a band given, the image tab's valid rubber band, in image pixels.
  zwin::RECT tabBand{};
  if (band == nullptr && useRegion && shown != nullptr && shown->view != nullptr && shown->view->Band().IsValid()) {
    tabBand = shown->view->Band().GetImageRect(shown->view->Zoom());
    band = &tabBand;
  }
  // Corners are inclusive, so equal left and right still make a band one pixel wide.
  const bool region = useRegion && band && band->right >= band->left && band->bottom >= band->top;
  if (region) {
    const ZorInt64 x = band->left, y = band->top;
    // A band from 10 to 19 covers 19 - 10 + 1 = 10 pixels.
    const ZorInt64 sizeX = static_cast<ZorInt64>(band->right) - band->left + 1;
    const ZorInt64 sizeY = static_cast<ZorInt64>(band->bottom) - band->top + 1;
    record->targetChild = zor::AllocateRegionChild(image.imageBuffer, x, y, sizeX, sizeY);
    // The overlay id is asked for once and kept in the shared display record, where later calls,
    // Clear and ResetOverlay find it.
    if (shown && shown->overlay == 0 && shown->display != 0)
      shown->overlay = static_cast<ZorId>(zor::InquireDisplay(shown->display, zor::kDisplayOverlay));
    if (shown && shown->overlay != 0)
      record->displayChild = zor::AllocateRegionChild(shown->overlay, x, y, sizeX, sizeY);
    if (target) *target = record->targetChild;
    if (display) *display = record->displayChild;
    return record;
  }
  // The record's child ids stay 0 here, so Release leaves the caller's image and overlay alone.
  if (target) *target = image.imageBuffer;
  if (display) *display = shown ? shown->overlay : 0;
  return record;
}

void CDisplayBuffer::Release(CDisplayBuffer* record, bool clear) {
  if (!record) return;
  if (clear && record->imageDisplay) Clear(*record->imageDisplay);
  if (record->targetChild != 0) zor::FreeBuffer(record->targetChild);
  if (record->displayChild != 0) zor::FreeBuffer(record->displayChild);
  delete record;
}

void CDisplayBuffer::Clear(const CImageDisplay& display) {
  if (display.overlay != 0) zor::ControlBuffer(display.overlay, zor::kBufferChangeNotice, zor::kDefault);
}

void ResetOverlay(const CImageDisplay& display) {
  if (display.overlay != 0) zor::FillBuffer(display.overlay, static_cast<double>(display.keyingValue));
}
