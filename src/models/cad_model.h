// CGeoCadModel: a model of the synthetic family whose edges come from a DXF drawing. It owns the
// drawing, the drawing-geometry handlers built from it (one per selected entity, in drawing order;
// the CAD model source samples them), further objects built from the drawing and memory blocks.
// Its extent is the union of its handlers' boxes in drawing units; its Y axis starts flipped
// (drawings have Y up), and its edges carry any polarity.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "models/synthetic_models.h"
#include "persistence/cad_entity_handlers.h"
#include "persistence/dxf_drawing.h"

// The drawing's Y axis: its control type and values (flipped, as drawn).
inline constexpr std::int64_t kCadTypeYAxis = 318;
inline constexpr std::int64_t kCadYAxisFlipped = 65536;
inline constexpr std::int64_t kCadYAxisAsDrawn = 67108864;

class CGeoCadModel : public CGeoSyntheticModel {
 public:
  // Polarity any, corner radius 0, calibration pixel size 1, extent 0, Y axis flipped, type 512.
  CGeoCadModel();
  // ReleaseParts, then the storage of the three arrays, then the drawing, then the model base.
  ~CGeoCadModel() override;

  // The polarity (read-only, any) and the Y axis (318); every other type goes to the synthetic
  // family's exchange.
  int ExchangeValue(std::int64_t type, double* value, std::int32_t mode) override;
  // A new CAD model with AssignCad.
  CGeoModel* Clone() const override;
  // Always any (3).
  std::int64_t GetPolarityMode() const override;
  // The union of the boxes of the handlers whose entity is of a supported kind; (0, 0, 0, 0)
  // without any; y mirrored when the Y axis is flipped.
  void UpdateExtent(bool yAxisFlipped) override;
  void ComputeExtent() { UpdateExtent(m_yAxisFlipped); }
  bool AcceptsCornerRadius(double radius) const override;

  // The synthetic part and the model base, the drawing copied and converted again into handlers,
  // and no model image; nothing when source is this model.
  void AssignCad(const CGeoCadModel& source);
  // Deletes every handler, frees every block and deletes every further object; the arrays keep
  // their sizes, their entries become null.
  void ReleaseParts();
  // Converts the drawing's entities into the handlers and further objects (the DXF code).
  void BuildFromCadEntities();

  CDxfDrawing& GetDrawing() noexcept { return m_drawing; }
  const CDxfDrawing& GetDrawing() const noexcept { return m_drawing; }
  // The handlers, owned: one per selected entity of the drawing.
  CGrowArray<CCadEntityHandler*>& GetHandlers() noexcept { return m_handlers; }
  const CGrowArray<CCadEntityHandler*>& GetHandlers() const noexcept { return m_handlers; }
  // Further objects built from the drawing (the block handlers), owned.
  CGrowArray<CCadEntityHandler*>& GetOwnedObjects() noexcept { return m_ownedObjects; }
  // Memory blocks allocated with new std::uint8_t[], owned.
  CGrowArray<std::uint8_t*>& GetOwnedBlocks() noexcept { return m_ownedBlocks; }

 private:
  CDxfDrawing m_drawing;
  CGrowArray<CCadEntityHandler*> m_handlers;
  CGrowArray<CCadEntityHandler*> m_ownedObjects;
  CGrowArray<std::uint8_t*> m_ownedBlocks;
};
