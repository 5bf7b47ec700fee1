// The annotations a model page draws over its model view: the model image (or a synthetic
// model's shape), its edges, don't-care and flat regions and the highlighted part, each in its
// own colour, into the display's overlay or into a graphic list attached to the display. The
// overlay is prepared here when the display has none, with a colour table for a one-band overlay.
#pragma once
#include <cstdint>

#include "zorkel/zorkel.h"

// The eight drawing colours in the overlay's form, in the order of CModelOverlay::Colour.
// One band: indices of the standard 256-colour palette; three bands: direct 0x40BBGGRR values.
inline constexpr ZorInt64 kPaletteDrawingColours[8] = {0, 255, 250, 253, 252, 249, 251, 254};
inline constexpr ZorInt64 kDirectDrawingColours[8] = {0x40000000, 0x40FFFFFF, 0x4000FF00, 0x40FF00FF,
                                                      0x40FF0000, 0x400000FF, 0x4000FFFF, 0x40FFFF00};

// Gives a display without a colour table one for its one-band overlay: a grey ramp with the
// twenty static colours of the standard palette at entries 0-9 and 246-255, and the screen
// palette's entry at the keying index. The table is copied by the display; nothing is kept.
void AttachOverlayColourTable(ZorId display, ZorId system, ZorInt64 keyingIndex);

class CModelOverlay {
 public:
  enum Colour { kBlack, kWhite, kGreen, kMagenta, kBlue, kRed, kYellow, kCyan };
  // Draw flags: the model image or shape, its edges, don't-care regions, flat regions, and the
  // highlighted part.
  static constexpr std::uint32_t kDrawModel = 1;
  static constexpr std::uint32_t kDrawEdges = 2;
  static constexpr std::uint32_t kDrawDontCare = 4;
  static constexpr std::uint32_t kDrawFlatRegions = 8;
  static constexpr std::uint32_t kDrawHighlight = 16;

  CModelOverlay(ZorId display, ZorId context, ZorInt64 modelIndex);
  virtual ~CModelOverlay();
  CModelOverlay(const CModelOverlay&) = delete;
  CModelOverlay& operator=(const CModelOverlay&) = delete;

  // Clears the overlay and the graphic list and draws what the flags select.
  void Draw(std::uint32_t flags);
  // Draws the highlight again in place of the last one, leaving the rest.
  void Redraw();

  ZorInt64 TransparentColour() const { return m_transparentColour; }
  ZorInt64 ColourOf(Colour c) const { return m_colours[c]; }
  ZorId OverlayBuffer() const { return m_overlay; }
  ZorId GraphicList() const { return m_graphicList; }
  ZorInt64 LastHighlight() const { return m_lastHighlight; }
  bool ShapeContext() const { return m_shapeContext != 0; }

 private:
  void PrepareOverlay();
  void DrawWith(Colour colour, ZorId destination, ZorInt64 operation);
  void DrawHighlight();
  ZorInt64 GraphicCount() const;

  ZorInt64 m_transparentColour = 0;
  ZorInt64 m_colours[8] = {};
  ZorId m_display;
  ZorId m_context;
  ZorId m_overlay = 0;
  ZorInt64 m_modelIndex;
  ZorId m_system = 0;
  ZorId m_graphicList = 0;
  std::uint8_t m_shapeContext = 0;
  ZorInt64 m_lastHighlight = -1;
};
