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
  // Converts the drawing into its handlers (persistence/cad_model_definition.cpp): the layer
  // references, one block handler per block (further objects, updated at once), one handler per
  // entity, each INSERT attached to the first block of its name (letter case aside), then every
  // entity handler updated. INSERTs inside blocks stay unresolved. Handlers built before are
  // deleted first.
  void BuildFromCadEntities();

  // ---- Definition from DXF text ------------------------------------------------------------------
  // Results of a definition: defined, the text cannot be opened or read up to its "EOF" group, the
  // drawing has no entity of a supported kind (blocks alone do not count).
  static constexpr int kCadDefined = 0;
  static constexpr int kCadUnreadable = 1;
  static constexpr int kCadNothingSupported = 2;

  // Empties the drawing, reads the file and defines the model from what was read.
  int DefineFromCadFile(const char16_t* fileName);
  // The same over a memory block of size bytes (CDxfMemoryStream::kUnknownSize: the text ends at
  // a NUL byte or its "EOF" group); unreadable also when no byte was consumed.
  int DefineFromCadStream(const void* block, std::int64_t size);
  // ReleaseParts, BuildFromCadEntities, then the extent and the set-up from it; false when no
  // entity handler holds an entity of a supported kind (the extent is then 0).
  bool DefineFromDrawing();
  // The first block handler whose block's name equals the name, letter case aside; null for none.
  CCadBlockHandler* FindBlockHandler(const CWideString& name) const;
  // The size of the drawing written as a complete DXF text; -1 when it cannot be written.
  std::int64_t WriteModelAsDxf() const;
  // The complete DXF text into a block of size bytes; false when it does not fit.
  bool WriteModelAsDxf(void* block, std::int64_t size) const;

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
  CGrowArray<const CDxfLayer*> m_layerReferences;
};

// A definition tried on a model of its own, which is then destroyed: the result of
// DefineFromCadFile or of DefineFromCadStream.
int DefineModelFromCadFile(const char16_t* fileName);
int DefineModelFromCadStream(const void* block, std::int64_t size);
