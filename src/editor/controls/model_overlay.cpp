/*
 * Draws one model's annotations on a display, splitting them between the overlay buffer and a
 * graphic list attached to the display. The constructor finds the owner system, gets or enables
 * the overlay, picks the colour set by its band count and then attaches the list. Draw rebuilds
 * both destinations from its flags and records where the highlight landed in the list; Redraw uses
 * that position to replace the highlight alone. A destination that could not be obtained stays 0,
 * and drawing into it is skipped.
 */
#include "editor/controls/model_overlay.h"

#include "editor/controls/inquiry_helpers.h"
#include "editor/core/host_display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/zwin.h"
#include "zor/buffers.h"
#include "zor/graphics.h"

namespace {

constexpr double kDef = static_cast<double>(Z_DEFAULT);
constexpr double kOn = static_cast<double>(Z_ENABLE);
constexpr double kOff = static_cast<double>(Z_DISABLE);
constexpr ZorInt64 kInquireOwnerSystem = 1101;
constexpr ZorInt64 kInquireContextType = 162;
constexpr ZorInt64 kCircleContext = 0x10000;
constexpr ZorInt64 kEllipseContext = 0x20000;
// Display control around the overlay's preparation, left to the host.
constexpr ZorInt64 kOverlayPreparation = 3023;
constexpr ZorInt64 kColourTableAttribute = 0x40000;
constexpr ZorInt64 kStaticRun = 10;
// The upper run starts at 246 so that its ten entries end at 255, the last of the 256.
constexpr ZorInt64 kUpperStaticStart = 246;
constexpr ZorInt64 kPaletteEntries = 256;

// Draw operations of the module's draw call on a model.
constexpr ZorInt64 kDrawImage = 2;
constexpr ZorInt64 kDrawEdgesOperation = 4;
constexpr ZorInt64 kDrawDontCareOperation = 8;
constexpr ZorInt64 kDrawFlatOperation = 16;
constexpr ZorInt64 kDrawHighlightOperation = 64;

// The twenty static colours of the standard palette: the first ten, then the last ten.
constexpr std::uint8_t kLowerStatic[kStaticRun * 3] = {0,   0,   0,   128, 0,   0,   0,   128, 0,   128,
                                                       128, 0,   0,   0,   128, 128, 0,   128, 0,   128,
                                                       128, 192, 192, 192, 192, 220, 192, 166, 202, 240};
constexpr std::uint8_t kUpperStatic[kStaticRun * 3] = {255, 251, 240, 160, 160, 164, 128, 128, 128, 255,
                                                       0,   0,   0,   255, 0,   255, 255, 0,   0,   0,
                                                       255, 255, 0,   255, 0,   255, 255, 255, 255, 255};

// Writes through a one-row child covering entries start to start + count - 1, so the data lands in
// the parent and freeing the child leaves it there. The source must hold count * 3 bytes: a run of
// 10 reads 30. If the child cannot be allocated, those entries keep what they had.
void WriteTriples(ZorId parent, ZorInt64 start, ZorInt64 count, const std::uint8_t* rgb) {
  const ZorId child = editor_display::AllocateRegionChild(parent, start, 0, count, 1);
  if (child == 0) return;
  zor::PutBufferData(child, zor::kTransferRgbTriples, zor::kAllBands, rgb, static_cast<std::size_t>(count) * 3);
  editor_display::FreeBuffer(child);
}

bool OneBand(ZorId buffer) { return editor_display::InquireBuffer(buffer, zor::kBufferBands) == 1; }

// Both tables follow the order of CModelOverlay::Colour, so a Colour value indexes the result
// directly.
void SetColours(ZorInt64* colours, bool palette) {
  for (int i = 0; i < 8; ++i) colours[i] = palette ? kPaletteDrawingColours[i] : kDirectDrawingColours[i];
}

}  // namespace

// The order of writes matters, as each step overwrites part of the one before. The ramp gives
// entry i the grey level i, the static runs then replace 0-9 and 246-255, and the keying entry
// goes in last. With keying index 100, the grey (100, 100, 100) gives way to the screen palette's
// colour; with index 5, a static colour does.
void AttachOverlayColourTable(ZorId display, ZorId system, ZorInt64 keyingIndex) {
  const ZorId table =
      editor_display::AllocateBandBuffer(system, 3, kPaletteEntries, 1, zor::kTypeUnsigned8, kColourTableAttribute);
  if (table == 0) return;
  zor::GenerateRamp(table, 0, 0.0, kPaletteEntries - 1, 255.0);
  WriteTriples(table, 0, kStaticRun, kLowerStatic);
  WriteTriples(table, kUpperStaticStart, kStaticRun, kUpperStatic);
  // A keying value outside 0-255 has no entry in the table, so the step is skipped.
  if (keyingIndex >= 0 && keyingIndex < kPaletteEntries) {
    zwin::PALETTEENTRY entry;
    zwin::HDC screen = zwin::GetDC(nullptr);
    zwin::GetSystemPaletteEntries(screen, static_cast<zwin::UINT>(keyingIndex), 1, &entry);
    zwin::ReleaseDC(nullptr, screen);
    const ZorId one = zor::AllocateChild1d(table, keyingIndex, 1);
    if (one != 0) {
      const std::uint8_t rgb[3] = {entry.peRed, entry.peGreen, entry.peBlue};
      zor::PutBufferData(one, zor::kTransferRgbTriples, zor::kAllBands, rgb, 3);
      editor_display::FreeBuffer(one);
    }
  }
  // The control takes the table's id as a double. The free must stay after this call, since the
  // display copies from the table here.
  editor_display::ControlDisplay(display, zor::kDisplayColourTable, static_cast<double>(table));
  editor_display::FreeBuffer(table);
}

// The system has to be known before PrepareOverlay, which may allocate a colour table on it. An
// owner answer of 0 falls back to the default system, both there and for the graphic list.
CModelOverlay::CModelOverlay(ZorId display, ZorId context, ZorInt64 modelIndex)
    : m_display(display), m_context(context), m_modelIndex(modelIndex) {
  m_system = ZkelInquire(context, Z_CONTEXT, kInquireOwnerSystem, nullptr);
  PrepareOverlay();
  m_graphicList = zor::AllocateGraphicList(m_system != 0 ? m_system : zor::kDefaultSystem);
  if (m_graphicList != 0)
    editor_display::ControlDisplay(m_display, zor::kDisplayGraphicList, static_cast<double>(m_graphicList));
  m_lastHighlight = -1;
  const ZorInt64 type = ZkelInquire(context, Z_CONTEXT, kInquireContextType, nullptr);
  m_shapeContext = type == kCircleContext || type == kEllipseContext ? 1 : 0;
}

// Only the graphic list was allocated by this object; the overlay id came from an inquiry on the
// display and is not freed here.
CModelOverlay::~CModelOverlay() {
  if (m_graphicList != 0) zor::FreeGraphicList(m_graphicList);
}

// An overlay that already exists is taken as it stands: its content and colour table are left
// alone, and only the keying value and colour set are read from it. Otherwise the overlay is
// enabled, cleared and, when needed, given a colour table.
void CModelOverlay::PrepareOverlay() {
  m_overlay = static_cast<ZorId>(editor_display::InquireDisplay(m_display, zor::kDisplayOverlay));
  if (m_overlay != 0) {
    m_transparentColour = static_cast<ZorInt64>(editor_display::InquireDisplay(m_display, zor::kDisplayKeyingValue));
    SetColours(m_colours, OneBand(m_overlay));
    return;
  }
  // Switched off for the whole preparation and on again at the end, whether or not an overlay was
  // obtained. A new early return between the two would leave it off.
  editor_display::ControlDisplay(m_display, kOverlayPreparation, kOff);
  editor_display::ControlDisplay(m_display, zor::kDisplayOverlayEnable, kOn);
  m_overlay = static_cast<ZorId>(editor_display::InquireDisplay(m_display, zor::kDisplayOverlay));
  if (m_overlay == 0) {
    // Without an overlay the graphic list can still be drawn into, so the colours must be set all
    // the same.
    SetColours(m_colours, false);
  } else {
    m_transparentColour = static_cast<ZorInt64>(editor_display::InquireDisplay(m_display, zor::kDisplayKeyingValue));
    editor_display::ControlDisplay(m_display, zor::kDisplayClearOverlay, kDef);
    const bool palette = OneBand(m_overlay);
    SetColours(m_colours, palette);
    // Only a one-band overlay is drawn with palette indices, and a table the display already has
    // is kept.
    if (palette && editor_display::InquireDisplay(m_display, zor::kDisplayColourTable) == 0) {
      const auto keying = static_cast<ZorInt64>(editor_display::InquireDisplay(m_display, zor::kDisplayKeyingValue));
      AttachOverlayColourTable(m_display, m_system != 0 ? m_system : zor::kDefaultSystem, keying);
    }
  }
  editor_display::ControlDisplay(m_display, kOverlayPreparation, kOn);
}

// The colour goes into the default graphic context, which is also the one ZkelDraw is told to use,
// so it must be set right before the draw. It stays set there afterwards.
void CModelOverlay::DrawWith(Colour colour, ZorId destination, ZorInt64 operation) {
  if (destination == 0) return;
  editor_display::SetGraphicColour(zor::kDefault, static_cast<double>(m_colours[colour]));
  ZkelDraw(Z_DEFAULT, m_context, destination, operation, m_modelIndex, Z_DEFAULT);
}

ZorInt64 CModelOverlay::GraphicCount() const {
  return zor::InquireGraphicList(m_graphicList, zor::kGraphicListWhole, zor::kDefault, zor::kGraphicCount);
}

// Deletes the recorded highlight, then draws a new one, which leaves m_lastHighlight unchanged.
// That works because the highlight is drawn last: with four graphics and the highlight at index 3,
// deleting it leaves three and the new one takes index 3 again. Anything appended to the list
// after the highlight would break this.
void CModelOverlay::DrawHighlight() {
  if (m_graphicList == 0) return;
  if (m_lastHighlight != -1)
    zor::ControlGraphicList(m_graphicList, zor::kGraphicIndexBase + m_lastHighlight, zor::kDefault, zor::kGraphicDelete,
                            kDef);
  DrawWith(kMagenta, m_graphicList, kDrawHighlightOperation);
}

// Updates stay off from the clearing to the last drawing. Clearing the list invalidates the
// recorded highlight index, so it is reset before DrawHighlight could delete by it. Later steps
// draw over earlier ones in the same destination.
void CModelOverlay::Draw(std::uint32_t flags) {
  editor_display::ControlDisplay(m_display, zor::kDisplayUpdates, kOff);
  if (m_overlay != 0) editor_display::FillBuffer(m_overlay, static_cast<double>(m_colours[kBlack]));
  if (m_graphicList != 0) zor::ClearGraphic(zor::kDefault, m_graphicList);
  m_lastHighlight = -1;
  // An invalid model draws neither its image nor its edges; its regions still show.
  const bool valid = (flags & (kDrawModel | kDrawEdges)) != 0 && IsModelValidAt(m_context, m_modelIndex);
  // A circle or ellipse context has its shape drawn into the graphic list; other contexts have
  // their image drawn into the overlay.
  if ((flags & kDrawModel) != 0 && valid) DrawWith(kWhite, m_shapeContext ? m_graphicList : m_overlay, kDrawImage);
  if ((flags & kDrawDontCare) != 0) DrawWith(kGreen, m_overlay, kDrawDontCareOperation);
  if ((flags & kDrawFlatRegions) != 0) DrawWith(kBlue, m_overlay, kDrawFlatOperation);
  if ((flags & kDrawEdges) != 0 && valid) DrawWith(kRed, m_graphicList, kDrawEdgesOperation);
  if ((flags & kDrawHighlight) != 0 && m_graphicList != 0) {
    // The list is counted on both sides of the drawing to find the new graphic: 5 before and 6
    // after gives index 5.
    const ZorInt64 before = GraphicCount();
    DrawHighlight();
    const ZorInt64 after = GraphicCount();
    // A drawing that added nothing leaves no highlight to replace (the last graphic is another's).
    m_lastHighlight = after > before ? after - 1 : -1;
  }
  editor_display::ControlDisplay(m_display, zor::kDisplayUpdates, kOn);
}

void CModelOverlay::Redraw() {
  editor_display::ControlDisplay(m_display, zor::kDisplayUpdates, kOff);
  DrawHighlight();
  editor_display::ControlDisplay(m_display, zor::kDisplayUpdates, kOn);
}
