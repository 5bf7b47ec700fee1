// The layers of the mask page's model view, one renderer for each mask kind of the selected
// model: the don't-care regions, the flat regions and the weight regions. A renderer keeps its
// layers in host buffers of the model's size, paints square brush marks into the mask it edits
// and into the view, clears, undoes and commits that mask to the model, and redraws every layer
// from the model. Only the active renderer writes the display's overlay and display image.
#pragma once
#include <cstdint>

#include "zor/types.h"

using zor::ZorId;
using zor::ZorInt64;

// A model pixel position.
struct CModelPoint {
  std::int32_t x;
  std::int32_t y;
};

// The page's colour table, in this order.
enum class CViewColour { kTransparent, kBlack, kWhite, kGreen, kMagenta, kBlue, kRed, kYellow, kCyan };
inline constexpr int kViewColourCount = 9;

// The image library's two-operand weighted arithmetic, called as this module's host call:
// destination = (source1 x weight1 + source2 x weight2) / divisor.
ZorInt64 ImageArithMultipleGuarded(double weight1, double weight2, double divisor, ZorId source1, ZorId source2,
                                   ZorId destination, ZorInt64 operation);
// Copies one 8-bit buffer into another keeping every sample's byte when the two differ in sign
// (a weight of -127 stays the byte 0x81 in an unsigned plane and comes back as -127); buffers of
// one sign copy as the host copies.
void CopyMaskBytes(ZorId source, ZorId destination);

class CModelViewRenderer {
 public:
  CModelViewRenderer(ZorId context, const ZorInt64* selectedIndex, ZorId overlay, ZorId displayImage, ZorId system,
                     const ZorInt64 colourTable[kViewColourCount]);
  virtual ~CModelViewRenderer();
  CModelViewRenderer(const CModelViewRenderer&) = delete;
  CModelViewRenderer& operator=(const CModelViewRenderer&) = delete;

  virtual void PaintAt(CModelPoint point);
  virtual void EraseAt(CModelPoint point);
  virtual void Clear();
  virtual void Undo() = 0;
  virtual void Commit() = 0;

  // (Re)allocates the layers at the selected model's size; a refused allocation leaves the
  // renderer without layers, and then every operation does nothing.
  void AllocateBuffers();
  // The overlay from the colour layer, and the edges over it when they are shown.
  void ClearDisplay();
  void SetActive(bool active);
  void UpdateOverlayRegion(ZorId region, ZorInt64 x, ZorInt64 y, ZorInt64 width, ZorInt64 height);
  void UpdateImageRegion(ZorId region, ZorInt64 x, ZorInt64 y, ZorInt64 width, ZorInt64 height);

  void SetBrushSize(ZorInt64 size) { m_brushSize = size; }
  void SetShowEdges(bool show) { m_showEdges = show ? 1 : 0; }
  void SetShowImage(bool show) { m_showImage = show ? 1 : 0; }
  void SetModified(bool modified) { m_modified = modified ? 1 : 0; }
  void SetPaintValue(std::uint8_t value) { m_paintValue = value; }
  ZorInt64 GetBrushSize() const { return m_brushSize; }
  bool IsActive() const { return m_active != 0; }
  bool IsModified() const { return m_modified != 0; }
  bool HasBuffers() const;
  ZorInt64 GetPaintColour() const { return m_paintColour; }
  ZorInt64 GetEdgeColour() const { return m_edgeColour; }
  std::uint8_t GetPaintValue() const { return m_paintValue; }
  std::uint8_t GetEraseValue() const { return m_eraseValue; }
  ZorInt64 GetSizeX() const { return m_sizeX; }
  ZorInt64 GetSizeY() const { return m_sizeY; }
  ZorId GetColourLayer() const { return m_colourLayer; }
  ZorId GetImageLayer() const { return m_imageLayer; }
  ZorId GetMaskPlane() const { return m_maskPlane; }
  ZorId GetUndoCopy() const { return m_undoCopy; }
  ZorId GetEdgesLayer() const { return m_edgesLayer; }

 protected:
  struct CBrushSquare {
    ZorInt64 x, y, width, height;
  };
  // The brush square at a model point, clipped to the model; false for a point outside it.
  bool BrushSquare(CModelPoint point, CBrushSquare* square) const;
  ZorInt64 SelectedIndex() const { return m_selectedIndex ? *m_selectedIndex : 0; }
  ZorInt64 Colour(CViewColour which) const { return m_colourTable[static_cast<int>(which)]; }
  // The brush square of one layer filled with a value (through a child buffer).
  void FillSquare(ZorId layer, const CBrushSquare& square, double value);
  void PaintSquare(CModelPoint point, double colour, std::uint8_t maskValue);
  // The display image from the image layer when the image is shown, else 0 (only when active).
  void UpdateDisplayImage();
  // Steps shared by the don't-care and flat-region redraws (draw operation of the kind's regions).
  void DrawRegionLayers(ZorInt64 index, ZorInt64 regionOperation);
  // The model's edges into the edges layer, cleared to the transparent colour first.
  void DrawEdgesLayer(ZorInt64 index);
  void SetGraphicColour(ZorInt64 colour) const;
  void Draw(ZorId destination, ZorInt64 operation, ZorInt64 index) const;
  // A signed 8-bit buffer over the mask plane's memory, or a signed copy of it when the host
  // gives no address (*separate set).
  ZorId SignedMaskView(bool* separate) const;
  // A new signed buffer of the model's size filled with a value (0 when refused).
  ZorId NewSignedPlane(double fill) const;
  void ReleaseBuffers();
  // Undo of the two unsigned kinds: swap the mask plane with the undo copy, give the model the
  // restored mask, redraw.
  void UndoUnsignedMask(ZorInt64 maskType);
  void StorePaintColour(std::uint32_t colour);
  virtual void Redraw(ZorInt64 index) = 0;

  ZorId m_graphicContext;
  ZorId m_colourLayer = 0;
  ZorId m_imageLayer = 0;
  ZorInt64 m_sizeX = 1, m_sizeY = 1;
  ZorId m_maskPlane = 0;
  ZorId m_undoCopy = 0;
  ZorId m_spareCopy = 0;
  ZorId m_edgesLayer = 0;
  ZorId m_displayImage;
  ZorId m_overlay;
  ZorInt64 m_overlayBands = 1, m_overlayType = 8;
  ZorId m_context;
  const ZorInt64* m_selectedIndex;
  ZorInt64 m_colourTable[kViewColourCount];
  ZorInt64 m_paintColour = 0;
  ZorInt64 m_edgeColour = 0;
  std::uint8_t m_paintValue = 255, m_eraseValue = 0;
  ZorInt64 m_brushSize = 9;
  std::int32_t m_showEdges = 0;
  std::int32_t m_showImage = 1;
  std::uint8_t m_active = 1;
  std::uint8_t m_modified = 0;
  ZorId m_system;
};

class CDontCareRenderer : public CModelViewRenderer {
 public:
  CDontCareRenderer(ZorId context, const ZorInt64* selectedIndex, ZorId overlay, ZorId displayImage, ZorId system,
                    const ZorInt64 colourTable[kViewColourCount], std::uint32_t paintColour, ZorId graphicContext);
  void Undo() override;
  void Commit() override;
  void DrawModel(ZorInt64 index);
  // A colour 0x00BBGGRR; the layers are redrawn in it.
  void SetPaintColour(std::uint32_t colour);

 protected:
  void Redraw(ZorInt64 index) override { DrawModel(index); }
};

class CFlatRegionRenderer : public CModelViewRenderer {
 public:
  CFlatRegionRenderer(ZorId context, const ZorInt64* selectedIndex, ZorId overlay, ZorId displayImage, ZorId system,
                      const ZorInt64 colourTable[kViewColourCount], std::uint32_t paintColour);
  void Undo() override;
  void Commit() override;
  void DrawModelWithMask(ZorInt64 index);
  void SetPaintColour(std::uint32_t colour);

 protected:
  void Redraw(ZorInt64 index) override { DrawModelWithMask(index); }
};

class CWeightRegionRenderer : public CModelViewRenderer {
 public:
  CWeightRegionRenderer(ZorId context, const ZorInt64* selectedIndex, ZorId overlay, ZorId displayImage, ZorId system,
                        const ZorInt64 colourTable[kViewColourCount], ZorId graphicContext);
  void PaintAt(CModelPoint point) override;
  void EraseAt(CModelPoint point) override;
  // The whole mask to the paint value (the page sets it first: 127 clears, another value fills).
  void Clear() override;
  void Undo() override;
  void Commit() override;
  void DrawMaskOverlay(ZorInt64 index);

 protected:
  void Redraw(ZorInt64 index) override { DrawMaskOverlay(index); }

 private:
  void WeightAt(CModelPoint point, std::uint8_t value);
  // The mask plane made a signed buffer with the same bytes; false when the host refused.
  bool MakeMaskPlaneSigned();
};
