// CDxfDrawing: the entities of one DXF drawing, as the reader leaves them and the CAD model keeps
// them: the drawing entities and the blocks, each list in file order, and the layer records. The
// drawing owns every entity in its lists and deletes them with itself or when it is cleared.
// Assigning a drawing appends copies of the other drawing's layer records, blocks and entities.
#pragma once

#include <cstdint>

#include "foundation/linked_list.h"
#include "foundation/wide_string.h"
#include "persistence/dxf_entities.h"

class CDxfStream;

// A layer record of a drawing: its name and colour number.
struct CDxfLayer {
  CWideString name;
  std::int64_t colour = 0;
};

// A new entity of the same kind as the entity with the same contents (common fields included),
// made by the kind's own assignment; an entity of another type gives a CDxfOtherEntity with the
// common fields.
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

  // Reading (persistence/dxf_reader.h): the entities and blocks of a DXF text are appended.
  // The file form is true when the file opened and was read up to its "EOF" group. The memory
  // form reads a block of size bytes (CDxfMemoryStream::kUnknownSize: up to a NUL byte) and
  // gives the bytes it consumed.
  bool ReadFile(const char16_t* fileName);
  bool ReadMemory(const void* block, std::int64_t size, std::int64_t* consumed);

  // Writing (persistence/dxf_writer.h): full gives a complete R14 text; otherwise only the
  // BLOCKS section (when there are blocks) and the ENTITIES section, followed by an empty line.
  // False only without a stream. The layer-handle counter is the first layer record's handle.
  bool Write(CDxfStream* stream, bool full) const;
  // The producer comment, HEADER, CLASSES and TABLES.
  void WriteHeaderPart(CDxfStream& stream) const;
  // The size in bytes of the text Write gives.
  std::int64_t GetDxfSize(bool full) const;
  // Writes the text into a block of size bytes; false when it does not fit.
  bool WriteToMemory(void* block, std::int64_t size, bool full) const;

  // The drawing takes ownership of the entity.
  void AppendEntity(CDxfEntity* entity) { entities.AppendPayload(entity); }
  void AppendBlock(CDxfEntity* block) { blocks.AppendPayload(block); }

  COwnedList<CDxfEntity> entities;
  COwnedList<CDxfEntity> blocks;
  CLinkedList<CDxfLayer> layers;
  std::int64_t layerHandleCounter = kFirstLayerHandle;
};
