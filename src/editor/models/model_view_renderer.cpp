// The mask page's renderers: brush squares into the mask and the view, clearing, undo, commit and
// the redraw of every layer from the model.
#include "editor/models/model_view_renderer.h"

#include <algorithm>

#include "editor/controls/inquiry_helpers.h"
#include "editor/core/window_scope.h"
#include "zor/buffers.h"
#include "zor/graphics.h"
#include "zor/imaging.h"
#include "zorkel/zorkel.h"

namespace {

// Passed as the attribute for each layer, plane and on-memory view made here, so all of them are
// created alike.
constexpr ZorInt64 kLayerAttribute = 20;
// Inquiry codes by which AllocateBuffers reads the width and height of the selected model's image.
constexpr ZorInt64 kInquireSizeX = 2, kInquireSizeY = 3;
// Operation codes for Draw; each renderer passes its own region code, while the image and edges
// codes serve the shared steps.
constexpr ZorInt64 kDrawModelImage = 2, kDrawModelEdges = 4, kDrawDontCareRegions = 8, kDrawFlatRegions = 16,
                   kDrawWeightRegions = 256;
// Weights shown as grey levels: weight + 128.
constexpr double kWeightToGrey = 128.0;
// These are bytes of signed weights: 0x81 reads as -127 and 0x7F as 127. With kWeightToGrey added
// they show as grey 1 and grey 255, so both ends stay inside an 8-bit plane.
constexpr std::uint8_t kWeightPaint = 0x81, kWeightErase = 0x7F;

// A child buffer over a region, freed with the object.
class CRegion {
 public:
  // A parent of 0 gives id 0 without an allocation, and a failed allocation gives 0 as well, so
  // callers test id() before they use the region.
  CRegion(ZorId parent, ZorInt64 x, ZorInt64 y, ZorInt64 width, ZorInt64 height)
      : id_(parent != 0 ? zor::AllocateRegionChild(parent, x, y, width, height) : 0) {}
  ~CRegion() {
    if (id_ != 0) zor::FreeBuffer(id_);
  }
  // A copy would own the same id, and the region would be freed twice.
  CRegion(const CRegion&) = delete;
  CRegion& operator=(const CRegion&) = delete;
  ZorId id() const { return id_; }

 private:
  ZorId id_;
};

// The weight renderer can replace its mask plane by a signed one, so the sign is asked of the
// buffer each time and not assumed.
bool IsSigned(ZorId buffer) { return zor::InquireBuffer(buffer, zor::kBufferType) == zor::kTypeSigned8; }

// The byte value as a sample of the plane: read as signed in a signed plane.
double ByteSample(ZorId plane, std::uint8_t value) {
  // The same byte needs a different number for each plane type: 0x81 is -127.0 for a signed plane
  // and 129.0 for an unsigned one. Filling with the number that fits the plane stores the wanted
  // bits in both cases.
  return IsSigned(plane) ? static_cast<double>(static_cast<std::int8_t>(value)) : static_cast<double>(value);
}

// Setting the id to 0 makes a second call harmless, so ReleaseBuffers can run after a failed
// allocation and again in the destructor.
void FreeIfSet(ZorId* buffer) {
  if (*buffer != 0) zor::FreeBuffer(*buffer);
  *buffer = 0;
}

}  // namespace

// The two sources travel as doubles because the library call takes its operands in that form; the
// destination stays an id. The guard lives until the call has returned.
ZorInt64 ImageArithMultipleGuarded(double weight1, double weight2, double divisor, ZorId source1, ZorId source2,
                                   ZorId destination, ZorInt64 operation) {
  CHostCallGuard guard;
  return zor::im::ArithmeticMultiple(static_cast<double>(source1), weight1, static_cast<double>(source2), weight2,
                                     divisor, destination, operation, zor::kDefault);
}

// Copies between 8-bit planes of different sign by bit pattern, so that 0x81 stays 0x81 whether it
// reads as 129 or -127. Planes of equal type, planes that are not 8-bit and sources without a host
// address take the library's ordinary copy.
void CopyMaskBytes(ZorId source, ZorId destination) {
  const ZorInt64 sourceType = zor::InquireBuffer(source, zor::kBufferType);
  const ZorInt64 destinationType = zor::InquireBuffer(destination, zor::kBufferType);
  const ZorInt64 address = zor::InquireBuffer(source, zor::kBufferHostAddress);
  const bool bytes = sourceType != destinationType &&
                     (sourceType == zor::kTypeUnsigned8 || sourceType == zor::kTypeSigned8) &&
                     (destinationType == zor::kTypeUnsigned8 || destinationType == zor::kTypeSigned8);
  if (!bytes || address == 0) {
    zor::CopyBuffer(source, destination);
    return;
  }
  // The source seen with the destination's sign: the copy then keeps the bytes.
  const ZorId view = zor::CreateBufferOnMemory(
      zor::InquireBuffer(source, zor::kBufferSystem), zor::InquireBuffer(source, zor::kBufferSizeX),
      zor::InquireBuffer(source, zor::kBufferSizeY), destinationType, kLayerAttribute,
      zor::kCreateHostAddress | zor::kCreatePitchBytes, zor::InquireBuffer(source, zor::kBufferPitchBytes),
      reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)));
  // Without the view the ordinary copy is the fallback, so the destination is still written.
  if (view == 0) {
    zor::CopyBuffer(source, destination);
    return;
  }
  zor::CopyBuffer(view, destination);
  // The view has no pixels of its own, it lies on the source's memory; it must be freed before the
  // source is.
  zor::FreeBuffer(view);
}

// ---- The base ------------------------------------------------------------------------------------

CModelViewRenderer::CModelViewRenderer(ZorId context, const ZorInt64* selectedIndex, ZorId overlay,
                                       ZorId displayImage, ZorId system,
                                       const ZorInt64 colourTable[kViewColourCount])
    : m_graphicContext(zor::kDefault),
      m_displayImage(displayImage),
      m_overlay(overlay),
      m_context(context),
      m_selectedIndex(selectedIndex),
      m_system(system) {
  // The colours are copied, so the caller's table may go away. The selected index is kept as a
  // pointer instead, so its variable must outlive the renderer.
  std::copy_n(colourTable, kViewColourCount, m_colourTable);
  // Bands and type must be known before AllocateBuffers runs, which gives the colour and edges
  // layers the overlay's format.
  m_overlayBands = zor::InquireBuffer(overlay, zor::kBufferBands);
  m_overlayType = zor::InquireBuffer(overlay, zor::kBufferType);
  AllocateBuffers();
}

CModelViewRenderer::~CModelViewRenderer() { ReleaseBuffers(); }

void CModelViewRenderer::ReleaseBuffers() {
  FreeIfSet(&m_imageLayer);
  FreeIfSet(&m_colourLayer);
  FreeIfSet(&m_maskPlane);
  FreeIfSet(&m_edgesLayer);
  FreeIfSet(&m_undoCopy);
  FreeIfSet(&m_spareCopy);
}

// The six buffers exist together or not at all: each place that allocates one calls ReleaseBuffers
// when this test fails. Other methods can therefore test once and then use all of them.
bool CModelViewRenderer::HasBuffers() const {
  return m_imageLayer != 0 && m_colourLayer != 0 && m_maskPlane != 0 && m_edgesLayer != 0 && m_undoCopy != 0 &&
         m_spareCopy != 0;
}

void CModelViewRenderer::AllocateBuffers() {
  const ZorInt64 index = SelectedIndex();
  // A size that is reported as 0 or negative becomes 1, so that the buffers are never asked for
  // with an empty extent.
  m_sizeX = std::max<ZorInt64>(1, ZkelInquire(m_context, index, kInquireSizeX, nullptr));
  m_sizeY = std::max<ZorInt64>(1, ZkelInquire(m_context, index, kInquireSizeY, nullptr));
  // Planes have one unsigned 8-bit band: the image, the mask and the two copies that undo needs.
  auto plane = [this](ZorId* buffer) {
    FreeIfSet(buffer);
    *buffer = zor::AllocateBuffer(m_system, m_sizeX, m_sizeY, zor::kTypeUnsigned8, kLayerAttribute);
  };
  // Layers share the overlay's bands and type, so they can be copied to it without a change of
  // format.
  auto layer = [this](ZorId* buffer) {
    FreeIfSet(buffer);
    *buffer = zor::AllocateBandBuffer(m_system, m_overlayBands, m_sizeX, m_sizeY, m_overlayType, kLayerAttribute);
  };
  plane(&m_imageLayer);
  plane(&m_maskPlane);
  plane(&m_undoCopy);
  // 0 is the erase value of the don't-care and flat renderers, so their undo copy starts as an
  // empty mask. The weight renderer replaces both copies in its constructor.
  if (m_undoCopy != 0) zor::FillBuffer(m_undoCopy, 0.0);
  plane(&m_spareCopy);
  if (m_spareCopy != 0) zor::FillBuffer(m_spareCopy, 0.0);
  layer(&m_colourLayer);
  layer(&m_edgesLayer);
  if (!HasBuffers()) ReleaseBuffers();
}

// Gives the square around the point, clipped to the image; false, with the square untouched, for a
// point outside or a brush below 1.
bool CModelViewRenderer::BrushSquare(CModelPoint point, CBrushSquare* square) const {
  const ZorInt64 x = point.x, y = point.y;
  if (x < 0 || y < 0 || x >= m_sizeX || y >= m_sizeY || m_brushSize < 1) return false;
  // An even brush reaches one pixel further right and down. Size 4 at x = 10 gives before 1 and
  // after 3, so columns 9 to 12; size 3 at x = 0 gives before 1 and after 2, clipped to columns 0
  // to 1.
  const ZorInt64 before = (m_brushSize - 1) / 2, after = m_brushSize - before;
  const ZorInt64 x0 = std::max<ZorInt64>(0, x - before), x1 = std::min(m_sizeX - 1, x - 1 + after);
  const ZorInt64 y0 = std::max<ZorInt64>(0, y - before), y1 = std::min(m_sizeY - 1, y - 1 + after);
  *square = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  return true;
}

void CModelViewRenderer::FillSquare(ZorId layer, const CBrushSquare& square, double value) {
  CRegion region(layer, square.x, square.y, square.width, square.height);
  if (region.id() != 0) zor::FillBuffer(region.id(), value);
}

// Draws one brush step in the colour layer, passes that square on to the overlay and then marks it
// in the mask. The model itself is not changed until Commit.
void CModelViewRenderer::PaintSquare(CModelPoint point, double colour, std::uint8_t maskValue) {
  CBrushSquare square;
  if (!m_active || !HasBuffers() || !BrushSquare(point, &square)) return;
  {
    CRegion region(m_colourLayer, square.x, square.y, square.width, square.height);
    // Leaving before the mask is written keeps the mask in step with what the view shows.
    if (region.id() == 0) return;
    zor::FillBuffer(region.id(), colour);
    UpdateOverlayRegion(region.id(), square.x, square.y, square.width, square.height);
  }
  FillSquare(m_maskPlane, square, ByteSample(m_maskPlane, maskValue));
}

void CModelViewRenderer::PaintAt(CModelPoint point) {
  PaintSquare(point, static_cast<double>(m_paintColour), m_paintValue);
}

void CModelViewRenderer::EraseAt(CModelPoint point) {
  PaintSquare(point, static_cast<double>(Colour(CViewColour::kTransparent)), m_eraseValue);
}

// The region must be the part of the source layer at this same position and size, since it is
// copied as a whole onto the overlay's square.
void CModelViewRenderer::UpdateOverlayRegion(ZorId region, ZorInt64 x, ZorInt64 y, ZorInt64 width,
                                             ZorInt64 height) {
  if (!m_active || m_overlay == 0) return;
  CRegion target(m_overlay, x, y, width, height);
  if (target.id() == 0) return;
  zor::CopyBuffer(region, target.id());
  // The copy above has covered the edges in this square, so they are laid on top again. Pixels of
  // the transparent colour are skipped, as they mean "no edge here".
  if (m_showEdges && m_edgesLayer != 0) {
    CRegion edges(m_edgesLayer, x, y, width, height);
    if (edges.id() != 0)
      zor::ConditionalCopy(edges.id(), target.id(), edges.id(), zor::kConditionNotEqual,
                           static_cast<double>(Colour(CViewColour::kTransparent)));
  }
}

void CModelViewRenderer::UpdateImageRegion(ZorId region, ZorInt64 x, ZorInt64 y, ZorInt64 width, ZorInt64 height) {
  if (!m_active || m_displayImage == 0) return;
  CRegion target(m_displayImage, x, y, width, height);
  if (target.id() != 0) zor::CopyBuffer(region, target.id());
}

// Empties the colour layer and the mask only; the edges layer stays and is put back on the overlay
// by ClearDisplay.
void CModelViewRenderer::Clear() {
  if (!m_active || !HasBuffers()) return;
  zor::FillBuffer(m_colourLayer, static_cast<double>(Colour(CViewColour::kTransparent)));
  zor::FillBuffer(m_maskPlane, ByteSample(m_maskPlane, m_eraseValue));
  ClearDisplay();
}

// Rebuilds the whole overlay: the colour layer replaces its content, then the edges go on top.
// Whatever changes either layer as a whole calls this afterwards.
void CModelViewRenderer::ClearDisplay() {
  if (!m_active || !HasBuffers() || m_overlay == 0) return;
  zor::CopyBuffer(m_colourLayer, m_overlay);
  if (m_showEdges)
    zor::ConditionalCopy(m_edgesLayer, m_overlay, m_edgesLayer, zor::kConditionNotEqual,
                         static_cast<double>(Colour(CViewColour::kTransparent)));
}

// With the image hidden the display is filled with 0, while the image layer keeps its content for
// the next time it is shown.
void CModelViewRenderer::UpdateDisplayImage() {
  if (!m_active || !HasBuffers() || m_displayImage == 0) return;
  if (m_showImage) zor::CopyBuffer(m_imageLayer, m_displayImage);
  else zor::FillBuffer(m_displayImage, 0.0);
}

// The flag is set first because both calls test it. On activation they bring the view up to date;
// on deactivation they return at once and the display keeps its last content.
void CModelViewRenderer::SetActive(bool active) {
  m_active = active ? 1 : 0;
  ClearDisplay();
  UpdateDisplayImage();
}

// The colour is state of the graphic context and holds for later draws too, so each drawing step
// sets its own colour first.
void CModelViewRenderer::SetGraphicColour(ZorInt64 colour) const {
  zor::SetGraphicColour(m_graphicContext, static_cast<double>(colour));
}

void CModelViewRenderer::Draw(ZorId destination, ZorInt64 operation, ZorInt64 index) const {
  ZkelDraw(m_graphicContext, m_context, destination, operation, index, Z_DEFAULT);
}

// The layer is filled with the transparent colour even when the model is not valid; the overlay
// then shows no edges instead of those of an earlier model. The graphic colour is left at the edge
// colour.
void CModelViewRenderer::DrawEdgesLayer(ZorInt64 index) {
  zor::FillBuffer(m_edgesLayer, static_cast<double>(Colour(CViewColour::kTransparent)));
  SetGraphicColour(m_edgeColour);
  if (IsModelValidAt(m_context, index)) Draw(m_edgesLayer, kDrawModelEdges, index);
}

// Rebuilds all layers from the model, the mask included, so afterwards the mask holds the regions
// the model has and not earlier brush strokes.
void CModelViewRenderer::DrawRegionLayers(ZorInt64 index, ZorInt64 regionOperation) {
  if (!HasBuffers()) return;
  zor::FillBuffer(m_maskPlane, ByteSample(m_maskPlane, m_eraseValue));
  Draw(m_imageLayer, kDrawModelImage, index);
  DrawEdgesLayer(index);
  // Must follow DrawEdgesLayer, which changes the graphic colour. Here the "colour" is the mask
  // value, so the regions enter the plane as 255.
  SetGraphicColour(m_paintValue);
  Draw(m_maskPlane, regionOperation, index);
  zor::FillBuffer(m_colourLayer, static_cast<double>(Colour(CViewColour::kTransparent)));
  SetGraphicColour(m_paintColour);
  // Starting from the image makes the average below leave pixels outside the regions as they are.
  if (m_showImage) zor::CopyBuffer(m_imageLayer, m_colourLayer);
  else zor::FillBuffer(m_colourLayer, 0.0);
  Draw(m_colourLayer, regionOperation, index);
  // Blends image and regions half and half: a sample of 100 outside a region gives (100 + 100) / 2
  // = 100, and under a region colour of 200 it gives (100 + 200) / 2 = 150.
  if (m_showImage)
    ImageArithMultipleGuarded(1.0, 1.0, 2.0, m_imageLayer, m_colourLayer, m_colourLayer, zor::im::kWeightedAverage);
  ClearDisplay();
  UpdateDisplayImage();
}

// The caller owns the plane and has to test for 0, which is returned when the allocation fails.
ZorId CModelViewRenderer::NewSignedPlane(double fill) const {
  const ZorId plane = zor::AllocateBuffer(m_system, m_sizeX, m_sizeY, zor::kTypeSigned8, kLayerAttribute);
  if (plane != 0) zor::FillBuffer(plane, fill);
  return plane;
}

// Gives the mask plane as a signed buffer, which the caller frees. Normally it lies on the mask's
// own memory, so drawing into it changes the mask; when separate is set it is a copy, and the
// caller must bring changes back with CopyMaskBytes.
ZorId CModelViewRenderer::SignedMaskView(bool* separate) const {
  *separate = false;
  const ZorInt64 address = zor::InquireBuffer(m_maskPlane, zor::kBufferHostAddress);
  if (address != 0) {
    const ZorId view = zor::CreateBufferOnMemory(m_system, m_sizeX, m_sizeY, zor::kTypeSigned8, kLayerAttribute,
                                                 zor::kCreateHostAddress | zor::kCreatePitchBytes,
                                                 zor::InquireBuffer(m_maskPlane, zor::kBufferPitchBytes),
                                                 reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)));
    if (view != 0) return view;
  }
  const ZorId copy = zor::AllocateBuffer(m_system, m_sizeX, m_sizeY, zor::kTypeSigned8, kLayerAttribute);
  if (copy != 0) {
    CopyMaskBytes(m_maskPlane, copy);
    *separate = true;
  }
  return copy;
}

// Exchanges the mask with the undo copy and gives the result to the model. With mask A and undo
// copy B, the model gets B and the undo copy becomes A, so a second undo brings A back.
void CModelViewRenderer::UndoUnsignedMask(ZorInt64 maskType) {
  if (!HasBuffers()) return;
  const ZorInt64 index = SelectedIndex();
  // The mask is overwritten by the next copy, so it waits in the spare copy until it becomes the
  // new undo copy at the end.
  zor::CopyBuffer(m_maskPlane, m_spareCopy);
  zor::CopyBuffer(m_undoCopy, m_maskPlane);
  ZkelMask(m_context, index, m_maskPlane, maskType, Z_DEFAULT);
  Redraw(index);
  ClearDisplay();
  UpdateDisplayImage();
  zor::CopyBuffer(m_spareCopy, m_undoCopy);
}

void CModelViewRenderer::StorePaintColour(std::uint32_t colour) {
  // Keeps the low 24 bits and sets the marker bit, whatever the top byte held: 0xFF123456 becomes
  // 0x40123456.
  m_paintColour = static_cast<ZorInt64>(0x40000000u | (colour & 0xFFFFFFu));
}

// ---- Don't-care regions --------------------------------------------------------------------------

CDontCareRenderer::CDontCareRenderer(ZorId context, const ZorInt64* selectedIndex, ZorId overlay,
                                     ZorId displayImage, ZorId system, const ZorInt64 colourTable[kViewColourCount],
                                     std::uint32_t paintColour, ZorId graphicContext)
    : CModelViewRenderer(context, selectedIndex, overlay, displayImage, system, colourTable) {
  // Replaces the default context set by the base; it has to be in place before the first draw
  // below.
  m_graphicContext = graphicContext;
  m_paintColour = static_cast<ZorInt64>(paintColour);
  m_edgeColour = Colour(CViewColour::kRed);
  m_paintValue = 255;
  m_eraseValue = 0;
  // Comes last, since the redraw uses the context, colours and mask values set above.
  DrawModel(SelectedIndex());
}

void CDontCareRenderer::DrawModel(ZorInt64 index) { DrawRegionLayers(index, kDrawDontCareRegions); }

void CDontCareRenderer::Undo() { UndoUnsignedMask(Z_DONT_CARE); }

// Hands the painted mask to the model, then redraws from the model, so the view shows the regions
// as the model now holds them.
void CDontCareRenderer::Commit() {
  if (m_maskPlane == 0) return;
  ZkelMask(m_context, SelectedIndex(), m_maskPlane, Z_DONT_CARE, Z_DEFAULT);
  DrawModel(SelectedIndex());
}

// The colour is blended into the colour layer when that is drawn, so a new one needs a full redraw
// from the model.
void CDontCareRenderer::SetPaintColour(std::uint32_t colour) {
  StorePaintColour(colour);
  DrawModel(SelectedIndex());
}

// ---- Flat regions --------------------------------------------------------------------------------

CFlatRegionRenderer::CFlatRegionRenderer(ZorId context, const ZorInt64* selectedIndex, ZorId overlay,
                                         ZorId displayImage, ZorId system,
                                         const ZorInt64 colourTable[kViewColourCount], std::uint32_t paintColour)
    : CModelViewRenderer(context, selectedIndex, overlay, displayImage, system, colourTable) {
  // The graphic context stays the default one of the base; colours and mask values must be set
  // before the first draw.
  m_paintColour = static_cast<ZorInt64>(paintColour);
  m_edgeColour = Colour(CViewColour::kRed);
  m_paintValue = 255;
  m_eraseValue = 0;
  DrawModelWithMask(SelectedIndex());
}

void CFlatRegionRenderer::DrawModelWithMask(ZorInt64 index) { DrawRegionLayers(index, kDrawFlatRegions); }

void CFlatRegionRenderer::Undo() { UndoUnsignedMask(Z_FLAT_REGIONS); }

// The redraw after the mask call refills the mask plane from the model, as for the don't-care
// regions.
void CFlatRegionRenderer::Commit() {
  if (m_maskPlane == 0) return;
  ZkelMask(m_context, SelectedIndex(), m_maskPlane, Z_FLAT_REGIONS, Z_DEFAULT);
  DrawModelWithMask(SelectedIndex());
}

void CFlatRegionRenderer::SetPaintColour(std::uint32_t colour) {
  StorePaintColour(colour);
  DrawModelWithMask(SelectedIndex());
}

// ---- Weight regions ------------------------------------------------------------------------------

CWeightRegionRenderer::CWeightRegionRenderer(ZorId context, const ZorInt64* selectedIndex, ZorId overlay,
                                             ZorId displayImage, ZorId system,
                                             const ZorInt64 colourTable[kViewColourCount], ZorId graphicContext)
    : CModelViewRenderer(context, selectedIndex, overlay, displayImage, system, colourTable) {
  // No paint colour is set, because weights are shown as grey levels in the image layer and not as
  // coloured regions.
  m_graphicContext = graphicContext;
  m_edgeColour = Colour(CViewColour::kRed);
  m_paintValue = kWeightPaint;
  m_eraseValue = kWeightErase;
  if (HasBuffers()) {
    // The base made these copies unsigned and filled with 0. Here they must hold signed weights,
    // and they start at the erase weight 127.
    FreeIfSet(&m_undoCopy);
    FreeIfSet(&m_spareCopy);
    m_undoCopy = NewSignedPlane(static_cast<double>(kWeightErase));
    m_spareCopy = NewSignedPlane(static_cast<double>(kWeightErase));
    // If either new plane is missing the others go too, which keeps the all-or-none rule of
    // HasBuffers.
    if (!HasBuffers()) ReleaseBuffers();
  }
  DrawMaskOverlay(SelectedIndex());
}

// Reads the weights from the model into the mask plane and derives the grey picture from them. The
// overlay then carries only the edges.
void CWeightRegionRenderer::DrawMaskOverlay(ZorInt64 index) {
  if (!HasBuffers()) return;
  zor::FillBuffer(m_maskPlane, ByteSample(m_maskPlane, m_eraseValue));
  bool separate = false;
  const ZorId view = SignedMaskView(&separate);
  if (view != 0) {
    Draw(view, kDrawWeightRegions, index);
    // A separate copy has taken the drawing, so its bytes go back to the mask; a view on the
    // mask's memory has already changed it.
    if (separate) CopyMaskBytes(view, m_maskPlane);
    {
      CHostCallGuard guard;
      // Adding 128 moves the signed range into the grey range: -127 becomes 1, 0 becomes 128 and
      // 127 becomes 255.
      zor::im::Arithmetic(static_cast<double>(view), kWeightToGrey, m_imageLayer,
                          zor::im::kAdd | zor::im::kConstantOperand);
    }
    zor::FreeBuffer(view);
  }
  // Nothing but edges may cover the grey levels, so the colour layer is left fully transparent.
  zor::FillBuffer(m_colourLayer, static_cast<double>(Colour(CViewColour::kTransparent)));
  DrawEdgesLayer(index);
  ClearDisplay();
  UpdateDisplayImage();
}

// The counterpart of PaintSquare for weights: the brush square goes to the image layer and the
// display image, not to the colour layer and the overlay.
void CWeightRegionRenderer::WeightAt(CModelPoint point, std::uint8_t value) {
  CBrushSquare square;
  if (!m_active || !HasBuffers() || !BrushSquare(point, &square)) return;
  {
    CRegion region(m_imageLayer, square.x, square.y, square.width, square.height);
    if (region.id() == 0) return;
    // The byte is read as signed before the shift, so 0x81 gives -127 + 128 = 1; read as unsigned
    // it would give 257, beyond an 8-bit plane.
    zor::FillBuffer(region.id(), static_cast<double>(static_cast<std::int8_t>(value)) + kWeightToGrey);
    UpdateImageRegion(region.id(), square.x, square.y, square.width, square.height);
  }
  FillSquare(m_maskPlane, square, ByteSample(m_maskPlane, value));
}

void CWeightRegionRenderer::PaintAt(CModelPoint point) { WeightAt(point, m_paintValue); }

void CWeightRegionRenderer::EraseAt(CModelPoint point) { WeightAt(point, m_eraseValue); }

void CWeightRegionRenderer::Clear() {
  if (!m_active || !HasBuffers()) return;
  // Image layer and mask get the same weight, once as grey and once as a byte, so the view and the
  // mask agree. The overlay needs no update, as it holds no weights.
  zor::FillBuffer(m_imageLayer, static_cast<double>(static_cast<std::int8_t>(m_paintValue)) + kWeightToGrey);
  zor::FillBuffer(m_maskPlane, ByteSample(m_maskPlane, m_paintValue));
  UpdateDisplayImage();
}

// Replaces the mask plane by a signed one with the same bytes, going through a temporary copy
// because the old plane is freed before the new one is made. If the copy cannot be made, the old
// plane stays; if the new plane cannot, all buffers are released. Both cases return false.
bool CWeightRegionRenderer::MakeMaskPlaneSigned() {
  const ZorId copy = NewSignedPlane(0.0);
  if (copy == 0) return false;
  CopyMaskBytes(m_maskPlane, copy);
  FreeIfSet(&m_maskPlane);
  m_maskPlane = NewSignedPlane(0.0);
  if (m_maskPlane != 0) zor::CopyBuffer(copy, m_maskPlane);
  zor::FreeBuffer(copy);
  if (!HasBuffers()) ReleaseBuffers();
  return HasBuffers();
}

// The same exchange as UndoUnsignedMask, done byte by byte on signed planes, so that the model
// reads 0x81 as -127.
void CWeightRegionRenderer::Undo() {
  if (!HasBuffers()) return;
  if (!MakeMaskPlaneSigned()) return;
  const ZorInt64 index = SelectedIndex();
  // DrawMaskOverlay refills the mask plane from the model, so the mask before the undo has to be
  // kept here until the last copy.
  CopyMaskBytes(m_maskPlane, m_spareCopy);
  CopyMaskBytes(m_undoCopy, m_maskPlane);
  ZkelMask(m_context, index, m_maskPlane, Z_WEIGHT_REGIONS, Z_DEFAULT);
  DrawMaskOverlay(index);
  UpdateDisplayImage();
  CopyMaskBytes(m_spareCopy, m_undoCopy);
}

// The model is given the signed reading of the mask, as the plane itself may still be unsigned.
// Nothing is drawn into the view here, so a separate copy need not be brought back.
void CWeightRegionRenderer::Commit() {
  if (m_maskPlane == 0) return;
  bool separate = false;
  const ZorId view = SignedMaskView(&separate);
  if (view == 0) return;
  ZkelMask(m_context, SelectedIndex(), view, Z_WEIGHT_REGIONS, Z_DEFAULT);
  zor::FreeBuffer(view);
}
