// The DXF records of the entities: each class's groups as the reader gives them, and its record
// as the writer writes it.
#include <cmath>
#include <cstddef>
#include <iterator>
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

// One group of a kind's record, in the order the writer writes it: its code, and the field it
// carries or the fixed value written for it. The reader keeps the value of a field group and passes
// over a fixed one, so that one table per kind gives both what is read and what is written.
template <typename E>
struct CDxfGroup {
  enum class Kind { kNumber, kAngle, kInteger, kText, kFixedText, kFixedNumber };
  std::int64_t code;
  Kind kind;
  double E::*number = nullptr;          // kNumber, kAngle (stored in radians, written in degrees)
  std::int64_t E::*integer = nullptr;   // kInteger
  CWideString E::*text = nullptr;       // kText
  const char* fixedText = nullptr;      // kFixedText
  double fixedNumber = 0.0;             // kFixedNumber
};

template <typename E>
constexpr CDxfGroup<E> NumberGroup(std::int64_t code, double E::*field) {
  return {code, CDxfGroup<E>::Kind::kNumber, field};
}
template <typename E>
constexpr CDxfGroup<E> AngleGroup(std::int64_t code, double E::*field) {
  return {code, CDxfGroup<E>::Kind::kAngle, field};
}
template <typename E>
constexpr CDxfGroup<E> IntegerGroup(std::int64_t code, std::int64_t E::*field) {
  return {code, CDxfGroup<E>::Kind::kInteger, nullptr, field};
}
template <typename E>
constexpr CDxfGroup<E> TextGroup(std::int64_t code, CWideString E::*field) {
  return {code, CDxfGroup<E>::Kind::kText, nullptr, nullptr, field};
}
template <typename E>
constexpr CDxfGroup<E> FixedGroup(std::int64_t code, const char* text) {
  return {code, CDxfGroup<E>::Kind::kFixedText, nullptr, nullptr, nullptr, text};
}
template <typename E>
constexpr CDxfGroup<E> FixedGroup(std::int64_t code, double number) {
  return {code, CDxfGroup<E>::Kind::kFixedNumber, nullptr, nullptr, nullptr, nullptr, number};
}

// Keeps the value in the field of the table's group of that code; false when no field group has it.
// The entity is of the table's kind or derived from it.
template <typename E, typename T, std::size_t N>
bool StoreTableGroup(E& entity, const CDxfGroup<T> (&groups)[N], std::int64_t code, const CWideString& value) {
  using Kind = typename CDxfGroup<T>::Kind;
  for (const CDxfGroup<T>& group : groups) {
    if (group.code != code) continue;
    switch (group.kind) {
      case Kind::kNumber: entity.*group.number = Number(value); return true;
      case Kind::kAngle: entity.*group.number = Number(value) * kRadiansPerDegree; return true;
      case Kind::kInteger: entity.*group.integer = Integer(value); return true;
      case Kind::kText: entity.*group.text = value; return true;
      case Kind::kFixedText:
      case Kind::kFixedNumber: break;
    }
  }
  return false;
}

// Writes the table's groups in their order.
template <typename E, typename T, std::size_t N>
void WriteTableGroups(const E& entity, const CDxfGroup<T> (&groups)[N], CDxfStream& stream) {
  using Kind = typename CDxfGroup<T>::Kind;
  for (const CDxfGroup<T>& group : groups) {
    switch (group.kind) {
      case Kind::kNumber: W::WriteGroupDouble(group.code, entity.*group.number, stream); break;
      case Kind::kAngle: W::WriteGroupDouble(group.code, entity.*group.number * kDegreesPerRadian, stream); break;
      case Kind::kInteger: W::WriteGroupInt64(group.code, entity.*group.integer, stream); break;
      case Kind::kText: W::WriteGroup(group.code, entity.*group.text, stream); break;
      case Kind::kFixedText: W::WriteGroup(group.code, group.fixedText, stream); break;
      case Kind::kFixedNumber: W::WriteGroupDouble(group.code, group.fixedNumber, stream); break;
    }
  }
}

// Reads one pair for a ReadGroup and keeps its value when it is a common group or a field group of
// one of the tables (the first that has the code).
template <typename E, typename... Tables>
void ReadTableGroup(E& entity, CDxfStream& stream, const Tables&... tables) {
  std::int64_t code = 0;
  CWideString value;
  if (!ReadGroupPair(stream, code, value) || StoreCommon(entity, code, value)) return;
  static_cast<void>((StoreTableGroup(entity, tables, code, value) || ...));
}

// The groups after each kind's record start.
constexpr CDxfGroup<CDxfLine> kLineGroups[] = {
    NumberGroup(10, &CDxfLine::startX), NumberGroup(20, &CDxfLine::startY), FixedGroup<CDxfLine>(30, "0.0"),
    NumberGroup(11, &CDxfLine::endX),   NumberGroup(21, &CDxfLine::endY),   FixedGroup<CDxfLine>(31, "0.0"),
};

constexpr CDxfGroup<CDxfCircle> kCircleGroups[] = {
    NumberGroup(10, &CDxfCircle::centreX),
    NumberGroup(20, &CDxfCircle::centreY),
    FixedGroup<CDxfCircle>(30, "0.0"),
    NumberGroup(40, &CDxfCircle::radius),
};

// The arc's own groups, after the circle's.
constexpr CDxfGroup<CDxfArc> kArcGroups[] = {
    FixedGroup<CDxfArc>(100, "AcDbArc"),
    AngleGroup(50, &CDxfArc::startAngle),
    AngleGroup(51, &CDxfArc::endAngle),
};

constexpr CDxfGroup<CDxfEllipse> kEllipseGroups[] = {
    NumberGroup(10, &CDxfEllipse::centreX),
    NumberGroup(20, &CDxfEllipse::centreY),
    FixedGroup<CDxfEllipse>(30, "0.0"),
    NumberGroup(11, &CDxfEllipse::axisX),
    NumberGroup(21, &CDxfEllipse::axisY),
    FixedGroup<CDxfEllipse>(31, "0.0"),
    NumberGroup(40, &CDxfEllipse::ratio),
    NumberGroup(41, &CDxfEllipse::startParameter),
    NumberGroup(42, &CDxfEllipse::endParameter),
};

// After the block's 0, 5, 100 and 8 groups.
constexpr CDxfGroup<CDxfBlock> kBlockGroups[] = {
    TextGroup(2, &CDxfBlock::blockName),       FixedGroup<CDxfBlock>(100, "AcDbBlockBegin"),
    NumberGroup(10, &CDxfBlock::baseX),        NumberGroup(20, &CDxfBlock::baseY),
    FixedGroup<CDxfBlock>(30, "0.0"),
};

// After the insert's 0, 5, 100 and 8 groups.
constexpr CDxfGroup<CDxfInsert> kInsertGroups[] = {
    FixedGroup<CDxfInsert>(100, "AcDbBlockReference"),
    TextGroup(2, &CDxfInsert::blockName),
    NumberGroup(10, &CDxfInsert::insertX),
    NumberGroup(20, &CDxfInsert::insertY),
    FixedGroup<CDxfInsert>(30, "0.0"),
    NumberGroup(41, &CDxfInsert::scaleX),
    NumberGroup(42, &CDxfInsert::scaleY),
    FixedGroup<CDxfInsert>(43, 1.0),
    NumberGroup(50, &CDxfInsert::rotation),
    IntegerGroup(70, &CDxfInsert::columnCount),
    IntegerGroup(71, &CDxfInsert::rowCount),
    NumberGroup(44, &CDxfInsert::columnSpacing),
    NumberGroup(45, &CDxfInsert::rowSpacing),
};

// A polyline vertex's groups; the light polyline counts the groups of each code it has read.
constexpr CDxfGroup<CDxfVertex> kVertexGroups[] = {
    NumberGroup(10, &CDxfVertex::x),
    NumberGroup(20, &CDxfVertex::y),
    NumberGroup(42, &CDxfVertex::bulge),
};
constexpr std::int64_t CDxfLwPolyline::*kVertexCounters[] = {&CDxfLwPolyline::nextX, &CDxfLwPolyline::nextY,
                                                             &CDxfLwPolyline::nextBulge};
static_assert(std::size(kVertexCounters) == std::size(kVertexGroups));

// The opening groups of the block and the insert: 0 name, 5 handle, 100 AcDbEntity, 8 layer.
void WriteBareRecordStart(CDxfStream& stream, const char* name, const CWideString& handle,
                          const CWideString& layer) {
  W::WriteGroup(0, name, stream);
  W::WriteGroup(5, handle, stream);
  W::WriteGroup(100, "AcDbEntity", stream);
  W::WriteGroup(8, layer, stream);
}

}  // namespace

// ---- Common parts ------------------------------------------------------------------------------

// A handle read from a text comes back with number 0: it is written as read, so that writing a
// drawing read back gives the handles of the text it was read from.
CWideString CDxfEntity::HandleForWrite() const {
  if (handleNumber == 0 && handleText.GetLength() > 0) return handleText;
  return handleText + DxfFormatInt64(handleNumber).GetText();
}

void CDxfEntity::WriteRecordStart(CDxfStream& stream, const char* name, const char* subclass) const {
  WriteBareRecordStart(stream, name, HandleForWrite(), layerName);
  W::WriteGroupInt64(62, colour, stream);
  W::WriteGroup(100, subclass, stream);
}

// ---- CDxfLine ----------------------------------------------------------------------------------

void CDxfLine::ReadGroup(CDxfStream& stream) { ReadTableGroup(*this, stream, kLineGroups); }

void CDxfLine::Write(CDxfStream& stream) {
  WriteRecordStart(stream, "LINE", "AcDbLine");
  WriteTableGroups(*this, kLineGroups, stream);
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
    StoreTableGroup(vertex, kVertexGroups, code, value);
    SkipBlanks(stream);
  }
  vertex.straight = StraightFlag(vertex.bulge);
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
  for (const CDxfVertex& vertex : vertices) WriteTableGroups(vertex, kVertexGroups, stream);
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
  if (code == 90) {
    declaredCount = Integer(value);
    if (vertices.GetSize() > declaredCount) vertices.SetSize(declaredCount < 0 ? 0 : declaredCount);
    return;
  }
  if (code == 70) {
    closed = static_cast<std::uint8_t>(Integer(value) & 1);
    return;
  }
  // The n-th group of a vertex code goes to the n-th vertex.
  for (std::size_t i = 0; i < std::size(kVertexGroups); ++i) {
    if (kVertexGroups[i].code != code) continue;
    std::int64_t& next = this->*kVertexCounters[i];
    CDxfVertex* vertex = VertexAt(next);
    if (vertex != nullptr) StoreTableGroup(*vertex, kVertexGroups, code, value);
    ++next;
    return;
  }
}

// ---- CDxfCircle and CDxfArc --------------------------------------------------------------------

void CDxfCircle::ReadGroup(CDxfStream& stream) { ReadTableGroup(*this, stream, kCircleGroups); }

void CDxfCircle::Write(CDxfStream& stream) { WriteCircleRecord(stream, "CIRCLE"); }

void CDxfCircle::WriteCircleRecord(CDxfStream& stream, const char* name) const {
  WriteRecordStart(stream, name, "AcDbCircle");
  WriteTableGroups(*this, kCircleGroups, stream);
}

void CDxfArc::ReadGroup(CDxfStream& stream) { ReadTableGroup(*this, stream, kCircleGroups, kArcGroups); }

void CDxfArc::Write(CDxfStream& stream) {
  WriteCircleRecord(stream, "ARC");
  WriteTableGroups(*this, kArcGroups, stream);
}

// ---- CDxfEllipse -------------------------------------------------------------------------------

void CDxfEllipse::ReadGroup(CDxfStream& stream) { ReadTableGroup(*this, stream, kEllipseGroups); }

void CDxfEllipse::Write(CDxfStream& stream) {
  WriteRecordStart(stream, "ELLIPSE", "AcDbEllipse");
  WriteTableGroups(*this, kEllipseGroups, stream);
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
  if (!StoreCommon(*this, code, value)) StoreTableGroup(*this, kBlockGroups, code, value);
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
  WriteBareRecordStart(stream, "BLOCK", handle, layerName);
  WriteTableGroups(*this, kBlockGroups, stream);
  auto position = entities.MakePosition();
  for (bool on = entities.MoveToFirst(position); on; on = entities.MoveNext(position)) {
    entities.PayloadAt(position)->Write(stream);
  }
  WriteBareRecordStart(stream, "ENDBLK", handle, layerName);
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

void CDxfInsert::ReadGroup(CDxfStream& stream) { ReadTableGroup(*this, stream, kInsertGroups); }

void CDxfInsert::Write(CDxfStream& stream) {
  WriteBareRecordStart(stream, "INSERT", HandleForWrite(), layerName);
  WriteTableGroups(*this, kInsertGroups, stream);
}

// ---- CDxfOtherEntity ---------------------------------------------------------------------------

void CDxfOtherEntity::Write(CDxfStream&) {}

void CDxfOtherEntity::ReadGroup(CDxfStream& stream) {
  std::int64_t code = 0;
  CWideString value;
  ReadGroupPair(stream, code, value);
}
