// CDxfDrawing: the entities of one DXF drawing, as the reader leaves them and the CAD model keeps
// them: the drawing entities and the blocks, each list in file order, and the layer records. The
// drawing owns every entity in its lists and deletes them with itself or when it is cleared.
// Assigning a drawing appends copies of the other drawing's layer records, blocks and entities.
#pragma once

#include <cstdint>

#include "foundation/linked_list.h"
#include "foundation/wide_string.h"
#include "persistence/dxf_entities.h"

// A layer record of a drawing: its name and colour number.
struct CDxfLayer {
  CWideString name;
  std::int64_t colour = 0;
};

// A new entity of the same kind as the entity with the same contents (common fields included).
// Kinds without a copy here raise the error of an operation that is not available yet.
CDxfEntity* CloneDxfEntity(const CDxfEntity& entity);

class CDxfDrawing {
 public:
  // The layer-handle counter of a new or cleared drawing.
  static constexpr std::int64_t kFirstLayerHandle = 100;

  CDxfDrawing() = default;
  CDxfDrawing(const CDxfDrawing&) = delete;
  // Deletes every entity and every block.
  virtual ~CDxfDrawing();

  // Appends a copy of each layer record, a clone of each block and a clone of each entity of
  // other, in list order; nothing when other is this drawing.
  virtual void Assign(const CDxfDrawing& other);
  CDxfDrawing& operator=(const CDxfDrawing& other) {
    Assign(other);
    return *this;
  }

  // Deletes every entity and block, empties the three lists, counter back to 100.
  void Clear();
  void AddLayer(const CWideString& name, std::int64_t colour);

  // The drawing takes ownership of the entity.
  void AppendEntity(CDxfEntity* entity) { entities.AppendPayload(entity); }
  void AppendBlock(CDxfEntity* block) { blocks.AppendPayload(block); }

  COwnedList<CDxfEntity> entities;
  COwnedList<CDxfEntity> blocks;
  CLinkedList<CDxfLayer> layers;
  std::int64_t layerHandleCounter = kFirstLayerHandle;
};
