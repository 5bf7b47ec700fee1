// The DXF records of the entities: each class's groups as the reader gives them, and its record
// as the writer writes it.
#include <cmath>
#include <memory>

#include "persistence/dxf_drawing.h"
#include "persistence/dxf_entities.h"
#include "persistence/dxf_reader.h"
#include "persistence/dxf_stream.h"
#include "persistence/dxf_text.h"
#include "persistence/dxf_writer.h"

namespace {

using W = CDxfWriter;

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRepeatedVertex = 1e-15;
constexpr std::int64_t kVertexGrowStep = 20;

double Number(const CWideString& value) { return DxfScanDouble(value.GetText()); }
std::int64_t Integer(const CWideString& value) { return DxfScanLong(value.GetText()); }

// Reads one pair for a ReadGroup; false when the input has ended.
bool ReadGroupPair(CDxfStream& stream, std::int64_t& code, CWideString& value) {
  return CDxfReader::ReadPair(stream, code, value);
}

// The handle text (5) and the layer (8) of any entity; true when the code was one of them.
bool StoreCommon(CDxfEntity& entity, std::int64_t code, const CWideString& value) {
  if (code == 5) {
    entity.handleText = value;
  } else if (code == 8) {
    entity.layerName = value;
  } else {
    return false;
  }
  return true;
}

std::uint8_t StraightFlag(double bulge) { return std::fabs(bulge) < kDxfStraightBulge ? 1 : 0; }

}  // namespace

// ---- Common parts ------------------------------------------------------------------------------

// A handle read from a text comes back with number 0: it is written as read, so that writing a
// drawing read back gives the handles of the text it was read from.
CWideString CDxfEntity::HandleForWrite() const {
  if (handleNumber == 0 && handleText.GetLength() > 0) return handleText;
  return handleText + DxfFormatInt64(handleNumber).GetText();
}

void CDxfEntity::WriteRecordStart(CDxfStream& stream, const char* name, const char* subclass) const {
  W::WriteGroup(0, name, stream);
  W::WriteGroup(5, HandleForWrite(), stream);
  W::WriteGroup(100, "AcDbEntity", stream);
  W::WriteGroup(8, layerName, stream);
  W::WriteGroupInt64(62, colour, stream);
  W::WriteGroup(100, subclass, stream);
}

// ---- CDxfLine ----------------------------------------------------------------------------------

void CDxfLine::ReadGroup(CDxfStream& stream) {
  std::int64_t code = 0;
  CWideString value;
  if (!ReadGroupPair(stream, code, value) || StoreCommon(*this, code, value)) return;
  switch (code) {
    case 10: startX = Number(value); break;
    case 20: startY = Number(value); break;
    case 11: endX = Number(value); break;
    case 21: endY = Number(value); break;
    default: break;
  }
}

void CDxfLine::Write(CDxfStream& stream) {
  WriteRecordStart(stream, "LINE", "AcDbLine");
  W::WriteGroupDouble(10, startX, stream);
  W::WriteGroupDouble(20, startY, stream);
  W::WriteGroup(30, "0.0", stream);
  W::WriteGroupDouble(11, endX, stream);
  W::WriteGroupDouble(21, endY, stream);
  W::WriteGroup(31, "0.0", stream);
}

// ---- CDxfPolyline ------------------------------------------------------------------------------

void CDxfPolyline::AppendVertex(const CDxfVertex& vertex) {
  const std::int64_t size = vertices.GetSize();
  if (size == vertices.GetCapacity() && size >= kVertexGrowStep) vertices.SetGrowStep(size);
  vertices.Append(vertex);
}

void CDxfPolyline::ReadVertex(CDxfStream& stream) {
  CDxfVertex vertex{0.0, 0.0, 1, 0.0};
  SkipBlanks(stream);
  for (char16_t c = stream.Peek(); c != u'0' && c != kDxfEndOfInput; c = stream.Peek()) {
    std::int64_t code = 0;
    CWideString value;
    if (!CDxfReader::ReadPair(stream, code, value)) break;
    if (code == 10) {
      vertex.x = Number(value);
    } else if (code == 20) {
      vertex.y = Number(value);
    } else if (code == 42) {
      vertex.bulge = Number(value);
      vertex.straight = StraightFlag(vertex.bulge);
    }
    SkipBlanks(stream);
  }
  const std::int64_t size = vertices.GetSize();
  if (size > 0) {
    const CDxfVertex& last = vertices[size - 1];
    if (std::hypot(vertex.x - last.x, vertex.y - last.y) <= kRepeatedVertex) return;
  }
  AppendVertex(vertex);
}

void CDxfPolyline::Read(CDxfStream& stream) {
  Reset();
  vertices.SetGrowStep(kVertexGrowStep);
  bool sequenceEnded = false;
  SkipBlanks(stream);
  for (char16_t c = stream.Peek(); c != kDxfEndOfInput && !(sequenceEnded && c == u'0'); c = stream.Peek()) {
    std::int64_t code = 0;
    CWideString value;
    if (!CDxfReader::ReadPair(stream, code, value)) break;
    if (code == 0 && DxfEqualsNoCase(value.GetText(), "VERTEX")) {
      ReadVertex(stream);
    } else if (code == 0 && DxfEqualsNoCase(value.GetText(), "SEQEND")) {
      // The SEQEND record's own 5 and 8 groups still come to the polyline.
      sequenceEnded = true;
    } else if (!StoreCommon(*this, code, value) && code == 70) {
      closed = static_cast<std::uint8_t>(static_cast<std::int64_t>(std::trunc(Number(value))) & 1);
    }
    SkipBlanks(stream);
  }
  vertices.SetCapacity(vertices.GetSize(), true);
}

void CDxfPolyline::Write(CDxfStream& stream) {
  const std::int64_t count = vertices.GetSize();
  if (count == 0) return;
  WriteRecordStart(stream, "LWPOLYLINE", "AcDbPolyline");
  W::WriteGroupInt64(90, count, stream);
  W::WriteGroup(70, closed != 0 ? "1" : "0", stream);
  for (const CDxfVertex& vertex : vertices) {
    W::WriteGroupDouble(10, vertex.x, stream);
    W::WriteGroupDouble(20, vertex.y, stream);
    W::WriteGroupDouble(42, vertex.bulge, stream);
  }
}

// ---- CDxfLwPolyline ----------------------------------------------------------------------------

void CDxfLwPolyline::Reset() {
  CDxfPolyline::Reset();
  declaredCount = -1;
  nextX = nextY = nextBulge = 0;
}

void CDxfLwPolyline::AssignLw(const CDxfLwPolyline& other) {
  if (&other == this) return;
  Assign(other);
  declaredCount = other.declaredCount;
  nextX = other.nextX;
  nextY = other.nextY;
  nextBulge = other.nextBulge;
}

CDxfVertex* CDxfLwPolyline::VertexAt(std::int64_t index) {
  if (index >= declaredCount || index > vertices.GetSize()) return nullptr;
  if (index == vertices.GetSize()) AppendVertex(CDxfVertex{0.0, 0.0, 1, 0.0});
  return &vertices[index];
}

void CDxfLwPolyline::Read(CDxfStream& stream) {
  CDxfEntity::Read(stream);
  for (CDxfVertex& vertex : vertices) vertex.straight = StraightFlag(vertex.bulge);
  vertices.SetCapacity(vertices.GetSize(), true);
}

void CDxfLwPolyline::ReadGroup(CDxfStream& stream) {
  std::int64_t code = 0;
  CWideString value;
  if (!ReadGroupPair(stream, code, value) || StoreCommon(*this, code, value)) return;
  CDxfVertex* vertex = nullptr;
  switch (code) {
    case 90:
      declaredCount = Integer(value);
      if (vertices.GetSize() > declaredCount) vertices.SetSize(declaredCount < 0 ? 0 : declaredCount);
      break;
    case 70: closed = static_cast<std::uint8_t>(Integer(value) & 1); break;
    case 10:
      if ((vertex = VertexAt(nextX)) != nullptr) vertex->x = Number(value);
      ++nextX;
      break;
    case 20:
      if ((vertex = VertexAt(nextY)) != nullptr) vertex->y = Number(value);
      ++nextY;
      break;
    case 42:
      if ((vertex = VertexAt(nextBulge)) != nullptr) vertex->bulge = Number(value);
      ++nextBulge;
      break;
    default: break;
  }
}

// ---- CDxfCircle and CDxfArc --------------------------------------------------------------------

void CDxfCircle::ReadGroup(CDxfStream& stream) {
  std::int64_t code = 0;
  CWideString value;
  if (!ReadGroupPair(stream, code, value) || StoreCommon(*this, code, value)) return;
  switch (code) {
    case 10: centreX = Number(value); break;
    case 20: centreY = Number(value); break;
    case 40: radius = Number(value); break;
    default: break;
  }
}

void CDxfCircle::Write(CDxfStream& stream) { WriteCircleRecord(stream, "CIRCLE"); }

void CDxfCircle::WriteCircleRecord(CDxfStream& stream, const char* name) const {
  WriteRecordStart(stream, name, "AcDbCircle");
  W::WriteGroupDouble(10, centreX, stream);
  W::WriteGroupDouble(20, centreY, stream);
  W::WriteGroup(30, "0.0", stream);
  W::WriteGroupDouble(40, radius, stream);
}

void CDxfArc::ReadGroup(CDxfStream& stream) {
  std::int64_t code = 0;
  CWideString value;
  if (!ReadGroupPair(stream, code, value) || StoreCommon(*this, code, value)) return;
  switch (code) {
    case 10: centreX = Number(value); break;
    case 20: centreY = Number(value); break;
    case 40: radius = Number(value); break;
    case 50: startAngle = Number(value) * kRadiansPerDegree; break;
    case 51: endAngle = Number(value) * kRadiansPerDegree; break;
    default: break;
  }
}

void CDxfArc::Write(CDxfStream& stream) {
  WriteCircleRecord(stream, "ARC");
  W::WriteGroup(100, "AcDbArc", stream);
  W::WriteGroupDouble(50, startAngle * kDegreesPerRadian, stream);
  W::WriteGroupDouble(51, endAngle * kDegreesPerRadian, stream);
}

// ---- CDxfEllipse -------------------------------------------------------------------------------

void CDxfEllipse::ReadGroup(CDxfStream& stream) {
  std::int64_t code = 0;
  CWideString value;
  if (!ReadGroupPair(stream, code, value) || StoreCommon(*this, code, value)) return;
  switch (code) {
    case 10: centreX = Number(value); break;
    case 20: centreY = Number(value); break;
    case 11: axisX = Number(value); break;
    case 21: axisY = Number(value); break;
    case 40: ratio = Number(value); break;
    case 41: startParameter = Number(value); break;
    case 42: endParameter = Number(value); break;
    default: break;
  }
}

void CDxfEllipse::Write(CDxfStream& stream) {
  WriteRecordStart(stream, "ELLIPSE", "AcDbEllipse");
  W::WriteGroupDouble(10, centreX, stream);
  W::WriteGroupDouble(20, centreY, stream);
  W::WriteGroup(30, "0.0", stream);
  W::WriteGroupDouble(11, axisX, stream);
  W::WriteGroupDouble(21, axisY, stream);
  W::WriteGroup(31, "0.0", stream);
  W::WriteGroupDouble(40, ratio, stream);
  W::WriteGroupDouble(41, startParameter, stream);
  W::WriteGroupDouble(42, endParameter, stream);
}

// ---- CDxfBlock ---------------------------------------------------------------------------------

void CDxfBlock::Reset() {
  CDxfEntity::Reset();
  entities.RemoveAll();
  blockName.Assign(nullptr);
  baseX = baseY = 0.0;
}

void CDxfBlock::AssignBlock(const CDxfBlock& other) {
  if (&other == this) return;
  AssignCommon(other);
  blockName = other.blockName;
  baseX = other.baseX;
  baseY = other.baseY;
  auto position = other.entities.MakePosition();
  for (bool on = other.entities.MoveToFirst(position); on; on = other.entities.MoveNext(position)) {
    std::unique_ptr<CDxfEntity> clone(CloneDxfEntity(*other.entities.PayloadAt(position)));
    entities.AppendPayload(clone.get());
    clone.release();
  }
}

void CDxfBlock::StoreGroup(std::int64_t code, const CWideString& value) {
  if (StoreCommon(*this, code, value)) return;
  switch (code) {
    case 2: blockName = value; break;
    case 10: baseX = Number(value); break;
    case 20: baseY = Number(value); break;
    default: break;
  }
}

void CDxfBlock::ReadGroup(CDxfStream& stream) {
  std::int64_t code = 0;
  CWideString value;
  if (ReadGroupPair(stream, code, value)) StoreGroup(code, value);
}

void CDxfBlock::Read(CDxfStream& stream) {
  Reset();
  std::int64_t code = 0;
  CWideString value;
  while (CDxfReader::ReadPair(stream, code, value) && !DxfEqualsNoCase(value.GetText(), "ENDBLK")) {
    if (code != 0) {
      StoreGroup(code, value);
      continue;
    }
    // A BLOCK inside a block is an entity of another type; an INSERT inside one is kept but never
    // resolved, so that blocks never reach each other.
    std::unique_ptr<CDxfEntity> entity(CreateDxfEntityByName(stream, value.GetText()));
    if (entity->GetKind() == DxfEntityKind::kOther) continue;
    entities.AppendPayload(entity.get());
    entity.release();
  }
}

void CDxfBlock::Write(CDxfStream& stream) {
  const CWideString handle = HandleForWrite();
  W::WriteGroup(0, "BLOCK", stream);
  W::WriteGroup(5, handle, stream);
  W::WriteGroup(100, "AcDbEntity", stream);
  W::WriteGroup(8, layerName, stream);
  W::WriteGroup(2, blockName, stream);
  W::WriteGroup(100, "AcDbBlockBegin", stream);
  W::WriteGroupDouble(10, baseX, stream);
  W::WriteGroupDouble(20, baseY, stream);
  W::WriteGroup(30, "0.0", stream);
  auto position = entities.MakePosition();
  for (bool on = entities.MoveToFirst(position); on; on = entities.MoveNext(position)) {
    entities.PayloadAt(position)->Write(stream);
  }
  W::WriteGroup(0, "ENDBLK", stream);
  W::WriteGroup(5, handle, stream);
  W::WriteGroup(100, "AcDbEntity", stream);
  W::WriteGroup(8, layerName, stream);
  W::WriteGroup(100, "AcDbBlockEnd", stream);
}

// ---- CDxfInsert --------------------------------------------------------------------------------

void CDxfInsert::Reset() {
  CDxfEntity::Reset();
  blockName.Assign(nullptr);
  insertX = insertY = 0.0;
  scaleX = scaleY = 1.0;
  rotation = 0.0;
  columnCount = rowCount = 1;
  columnSpacing = rowSpacing = 0.0;
}

void CDxfInsert::AssignInsert(const CDxfInsert& other) {
  if (&other == this) return;
  AssignCommon(other);
  blockName = other.blockName;
  insertX = other.insertX;
  insertY = other.insertY;
  scaleX = other.scaleX;
  scaleY = other.scaleY;
  rotation = other.rotation;
  columnCount = other.columnCount;
  rowCount = other.rowCount;
  columnSpacing = other.columnSpacing;
  rowSpacing = other.rowSpacing;
}

void CDxfInsert::ReadGroup(CDxfStream& stream) {
  std::int64_t code = 0;
  CWideString value;
  if (!ReadGroupPair(stream, code, value) || StoreCommon(*this, code, value)) return;
  switch (code) {
    case 2: blockName = value; break;
    case 10: insertX = Number(value); break;
    case 20: insertY = Number(value); break;
    case 41: scaleX = Number(value); break;
    case 42: scaleY = Number(value); break;
    case 44: columnSpacing = Number(value); break;
    case 45: rowSpacing = Number(value); break;
    case 50: rotation = Number(value); break;
    case 70: columnCount = Integer(value); break;
    case 71: rowCount = Integer(value); break;
    default: break;
  }
}

void CDxfInsert::Write(CDxfStream& stream) {
  W::WriteGroup(0, "INSERT", stream);
  W::WriteGroup(5, HandleForWrite(), stream);
  W::WriteGroup(100, "AcDbEntity", stream);
  W::WriteGroup(8, layerName, stream);
  W::WriteGroup(100, "AcDbBlockReference", stream);
  W::WriteGroup(2, blockName, stream);
  W::WriteGroupDouble(10, insertX, stream);
  W::WriteGroupDouble(20, insertY, stream);
  W::WriteGroup(30, "0.0", stream);
  W::WriteGroupDouble(41, scaleX, stream);
  W::WriteGroupDouble(42, scaleY, stream);
  W::WriteGroupDouble(43, 1.0, stream);
  W::WriteGroupDouble(50, rotation, stream);
  W::WriteGroupInt64(70, columnCount, stream);
  W::WriteGroupInt64(71, rowCount, stream);
  W::WriteGroupDouble(44, columnSpacing, stream);
  W::WriteGroupDouble(45, rowSpacing, stream);
}

// ---- CDxfOtherEntity ---------------------------------------------------------------------------

void CDxfOtherEntity::Write(CDxfStream&) {}

void CDxfOtherEntity::ReadGroup(CDxfStream& stream) {
  std::int64_t code = 0;
  CWideString value;
  ReadGroupPair(stream, code, value);
}
