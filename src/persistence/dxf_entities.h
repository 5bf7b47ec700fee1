// The entities of a DXF drawing held in memory: lines, polylines, circles, arcs, ellipses, blocks,
// block references and entities of other types, each with the common fields of every DXF entity
// (layer, colour, handle). The DXF reader (persistence/dxf_reader.h) creates them from a text and
// each entity reads its own groups; the writer writes them back; the CAD models and the synthetic
// shapes keep them behind drawing-geometry handlers (persistence/cad_entity_handlers.h).
//
// Class tree: CDxfEntity (abstract) with CDxfLine, CDxfPolyline, CDxfCircle, CDxfEllipse,
// CDxfBlock, CDxfInsert and CDxfOtherEntity below it, CDxfArc below CDxfCircle and
// CDxfLwPolyline below CDxfPolyline. Entities are deleted through their virtual destructor and
// are not copied by value: Assign copies one entity into another of the same kind.
//
// Coordinates and lengths are in drawing units, angles and ellipse parameters in radians (an
// INSERT keeps its rotation in degrees, as the file gives it). Nothing here reports an error; a
// malformed number reads as 0; growing a vertex array beyond the memory ends the process.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "foundation/linked_list.h"
#include "foundation/wide_string.h"
#include "numerics/geometry.h"

class CDxfStream;

// The kind an entity answers, one per entity class of a drawing.
enum class DxfEntityKind : std::int32_t {
  kLine = 0,
  kPolyline = 1,
  kLwPolyline = 2,
  kCircle = 3,
  kArc = 4,
  kEllipse = 5,
  kBlock = 6,
  kInsert = 7,
  kOther = 9,
};

// One polyline vertex: its position, and the DXF bulge of the segment to the next vertex with the
// flag that marks that segment straight.
struct CDxfVertex {
  double x;
  double y;
  std::uint8_t straight;  // 1: the segment to the next vertex is straight
  double bulge;
};

// Vertex arrays grow one element at a time unless their owner sets another grow step.
using CDxfVertexArray = CGrowArray<CDxfVertex>;

// A bulge below this magnitude marks its segment straight.
inline constexpr double kDxfStraightBulge = 0.0001;

class CDxfEntity {
 public:
  // Empty layer name and handle text, colour 0, handle number 0.
  CDxfEntity() = default;
  virtual ~CDxfEntity() = default;
  CDxfEntity(const CDxfEntity&) = delete;
  CDxfEntity& operator=(const CDxfEntity&) = delete;

  // Back to the state of a new entity of the kind.
  virtual void Reset();
  // Copies layer name, colour, handle number and handle text; nothing when other is this entity.
  virtual void AssignCommon(const CDxfEntity& other);
  // Stores the four common fields (a null text is the empty text).
  virtual void SetCommon(std::int64_t handle, const char16_t* handleName, const char16_t* layer,
                         std::int64_t colourNumber);
  // Writes the entity's DXF record.
  virtual void Write(CDxfStream& stream) = 0;
  virtual DxfEntityKind GetKind() const = 0;
  // Reads the entity's groups from the stream: Reset, then, after blanks (spaces and line ends),
  // ReadGroup and blanks again until the next character is '0' (the code line that starts the
  // next record) or the end of the input.
  virtual void Read(CDxfStream& stream);
  // Reads one group and keeps its value when its code belongs to the kind.
  virtual void ReadGroup(CDxfStream& stream) = 0;

  CWideString layerName;
  std::int64_t colour = 0;        // colour number (group 62)
  std::int64_t handleNumber = 0;  // written after the handle text in group 5, unless 0 with a text
  CWideString handleText;         // the handle as read (group 5)

 protected:
  // Skips the blank characters (spaces and line feeds) at the stream's position, as a pair's
  // reading skips them between groups.
  static void SkipBlanks(CDxfStream& stream);
  // The group 5 value that Write gives: the handle text, then the handle number in decimal; a
  // handle text with number 0 (every handle read from a text) alone, as read.
  CWideString HandleForWrite() const;
  // The groups of a record's start that every kind but the block and the insert writes: 0 name,
  // 5 handle, 100 AcDbEntity, 8 layer, 62 colour, 100 subclass.
  void WriteRecordStart(CDxfStream& stream, const char* name, const char* subclass) const;
};

class CDxfLine : public CDxfEntity {
 public:
  CDxfLine() = default;
  void Reset() override;
  void Write(CDxfStream& stream) override;
  DxfEntityKind GetKind() const override { return DxfEntityKind::kLine; }
  void ReadGroup(CDxfStream& stream) override;

  // The common fields and the geometry of other; nothing when other is this line.
  void Assign(const CDxfLine& other);
  void Set(const CPoint2D& start, const CPoint2D& end, std::int64_t handle, const char16_t* handleName,
           const char16_t* layer, std::int64_t colourNumber);

  double startX = 0.0;
  double startY = 0.0;
  double endX = 0.0;
  double endY = 0.0;
};

class CDxfPolyline : public CDxfEntity {
 public:
  CDxfPolyline() = default;
  // Also empties the vertex array (capacity 0) and clears closed.
  void Reset() override;
  void Write(CDxfStream& stream) override;
  DxfEntityKind GetKind() const override { return DxfEntityKind::kPolyline; }
  // The polyline reads its vertex records itself.
  void Read(CDxfStream& stream) override;
  // Nothing: the polyline's groups are taken by its own Read.
  void ReadGroup(CDxfStream& stream) override;

  // The common fields, the vertices and closed of other; nothing when other is this polyline.
  void Assign(const CDxfPolyline& other);
  // The vertices become a copy of the array (element by element), closed as given.
  void Set(const CDxfVertexArray& vertexArray, std::uint8_t isClosed, std::int64_t handle,
           const char16_t* handleName, const char16_t* layer, std::int64_t colourNumber);
  // The vertices become the points. With bulges (as many as points), vertex i gets bulges[i] and
  // is straight exactly when |bulges[i]| < kDxfStraightBulge; without, every vertex gets bulge 0.0
  // and is straight.
  void SetPoints(const CPointArray& points, const CGrowArray<double>& bulges, std::uint8_t isClosed,
                 std::int64_t handle, const char16_t* handleName, const char16_t* layer,
                 std::int64_t colourNumber);

  CDxfVertexArray vertices;
  std::uint8_t closed = 0;

 protected:
  // One VERTEX record: (0, 0), straight, bulge 0, then its 10, 20 and 42 groups up to the next
  // code-0 line. Appended unless it lies within 1e-15 of the last vertex.
  void ReadVertex(CDxfStream& stream);
  // Appends a vertex; the array's grow step doubles as it fills, so that long polylines stay
  // linear to read.
  void AppendVertex(const CDxfVertex& vertex);
  // Sizes the vertex array to the source's count (capacity 0 for none) and copies every vertex.
  void CopyVertices(const CDxfVertexArray& source);
};

class CDxfCircle : public CDxfEntity {
 public:
  CDxfCircle() = default;
  void Reset() override;
  void Write(CDxfStream& stream) override;
  DxfEntityKind GetKind() const override { return DxfEntityKind::kCircle; }
  void ReadGroup(CDxfStream& stream) override;

  // The common fields, the centre and the radius of other (an arc's angles stay as they are);
  // nothing when other is this circle.
  void Assign(const CDxfCircle& other);
  void Set(const CPoint2D& centre, double circleRadius, std::int64_t handle, const char16_t* handleName,
           const char16_t* layer, std::int64_t colourNumber);

  double centreX = 0.0;
  double centreY = 0.0;
  double radius = 0.0;

 protected:
  // The circle's groups under the record name (an arc adds its own after them).
  void WriteCircleRecord(CDxfStream& stream, const char* name) const;
};

class CDxfArc : public CDxfCircle {
 public:
  CDxfArc() = default;
  void Reset() override;
  void Write(CDxfStream& stream) override;
  DxfEntityKind GetKind() const override { return DxfEntityKind::kArc; }
  void ReadGroup(CDxfStream& stream) override;

  // The circle part, the start angle and the end angle of other; nothing when other is this arc.
  void AssignArc(const CDxfArc& other);
  void SetArc(const CPoint2D& centre, double start, double end, double arcRadius, std::int64_t handle,
              const char16_t* handleName, const char16_t* layer, std::int64_t colourNumber);

  double startAngle = 0.0;  // radians
  double endAngle = 0.0;
};

class CDxfEllipse : public CDxfEntity {
 public:
  CDxfEllipse() = default;
  void Reset() override;
  void Write(CDxfStream& stream) override;
  DxfEntityKind GetKind() const override { return DxfEntityKind::kEllipse; }
  void ReadGroup(CDxfStream& stream) override;

  // The common fields and the geometry of other; nothing when other is this ellipse.
  void Assign(const CDxfEllipse& other);
  // axisEnd is the end point of the major axis relative to the centre.
  void Set(const CPoint2D& centre, const CPoint2D& axisEnd, double axisRatio, double start, double end,
           std::int64_t handle, const char16_t* handleName, const char16_t* layer, std::int64_t colourNumber);

  double centreX = 0.0;
  double centreY = 0.0;
  double axisX = 0.0;  // end point of the major axis, relative to the centre
  double axisY = 0.0;
  double ratio = 0.0;  // the other axis over the major axis
  double startParameter = 0.0;
  double endParameter = 0.0;
};

// The light-weight polyline of a file: vertices from its 10, 20 and 42 groups.
class CDxfLwPolyline : public CDxfPolyline {
 public:
  CDxfLwPolyline() = default;
  void Reset() override;
  DxfEntityKind GetKind() const override { return DxfEntityKind::kLwPolyline; }
  // The general reading, then every vertex straight exactly when its bulge is below 0.0001 in
  // magnitude.
  void Read(CDxfStream& stream) override;
  // 90 declares the count (a smaller count drops the vertices beyond it); the n-th 10, 20 and 42
  // groups give the x, y and bulge of vertex n, each counted apart. A vertex comes into being with
  // the first of its groups, only below the declared count: a count alone allocates nothing.
  void ReadGroup(CDxfStream& stream) override;

  // The polyline part, the declared count and the three indices of other.
  void AssignLw(const CDxfLwPolyline& other);

  std::int64_t declaredCount = -1;
  std::int64_t nextX = 0;
  std::int64_t nextY = 0;
  std::int64_t nextBulge = 0;

 private:
  // The vertex at the index, created (0, 0, straight, bulge 0) when it is the next one; null when
  // the index is not below the declared count.
  CDxfVertex* VertexAt(std::int64_t index);
};

// A block definition: its entities (owned, in file order), name and base point.
class CDxfBlock : public CDxfEntity {
 public:
  CDxfBlock() = default;
  // Deletes the entities, empties the name and zeroes the base point.
  void Reset() override;
  void Write(CDxfStream& stream) override;
  DxfEntityKind GetKind() const override { return DxfEntityKind::kBlock; }
  // Reset, then pairs up to and including the one whose value is ENDBLK (or the end of the
  // input): 2, 5, 8, 10, 20 as the block's own; a code 0 starts an entity that reads itself and is
  // kept unless it is of another type (a BLOCK inside a block is one).
  void Read(CDxfStream& stream) override;
  // One group of the block's own codes.
  void ReadGroup(CDxfStream& stream) override;

  // The common fields, name and base point of other, and a clone of each of its entities.
  void AssignBlock(const CDxfBlock& other);

  COwnedList<CDxfEntity> entities;
  CWideString blockName;
  double baseX = 0.0;
  double baseY = 0.0;

 private:
  void StoreGroup(std::int64_t code, const CWideString& value);
};

// A reference to a block, placed by insertion point, scales and rotation.
class CDxfInsert : public CDxfEntity {
 public:
  CDxfInsert() = default;
  void Reset() override;
  void Write(CDxfStream& stream) override;
  DxfEntityKind GetKind() const override { return DxfEntityKind::kInsert; }
  void ReadGroup(CDxfStream& stream) override;

  void AssignInsert(const CDxfInsert& other);

  CWideString blockName;
  double insertX = 0.0;
  double insertY = 0.0;
  double scaleX = 1.0;
  double scaleY = 1.0;
  double rotation = 0.0;  // degrees
  std::int64_t columnCount = 1;
  std::int64_t rowCount = 1;
  double columnSpacing = 0.0;
  double rowSpacing = 0.0;
};

// An entity of a type the drawings do not use: read and dropped, never written.
class CDxfOtherEntity : public CDxfEntity {
 public:
  CDxfOtherEntity() = default;
  void Write(CDxfStream& stream) override;
  DxfEntityKind GetKind() const override { return DxfEntityKind::kOther; }
  void ReadGroup(CDxfStream& stream) override;
};
