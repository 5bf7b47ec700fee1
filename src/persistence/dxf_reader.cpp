/*
 * Turns DXF text into the entities and block definitions of a drawing. The section walk takes one
 * group pair at a time; within ENTITIES and BLOCKS a code-0 record creates an object that reads
 * its own groups from the same stream, and the walk resumes where that object stopped. The stream
 * position is therefore shared state: a reader that stops between a code line and its value line
 * would shift every later pair. The entity classes use the same pair reader for their groups.
 */
#include "persistence/dxf_reader.h"

#include <memory>

#include "persistence/dxf_drawing.h"
#include "persistence/dxf_stream.h"
#include "persistence/dxf_text.h"

namespace {

bool IsStringCode(std::int64_t code) noexcept {
  return (code >= 0 && code <= 9) || (code >= 100 && code <= 109) || (code >= 1000 && code <= 1009);
}

// The line's characters without its spaces, appended to the value.
void AppendWithoutSpaces(CWideString& value, const char16_t* line, std::int64_t length, std::int64_t limit) {
  // The limit applies to the whole value, not to this line, so continuation lines of a bracketed
  // value share one allowance.
  for (std::int64_t i = 0; i < length && value.GetLength() < limit; ++i) {
    if (line[i] != u' ') value.AppendChar(line[i]);
  }
}

// Reads lines until one is not empty, or the input ends; answers its length (0: none).
std::int64_t ReadFilledLine(CDxfStream& stream, char16_t* line) {
  // A line holding only spaces has a length above 0 and so ends the search; only lines with no
  // characters are skipped.
  std::int64_t length = 0;
  while (length == 0 && stream.Peek() != kDxfEndOfInput) length = CDxfReader::ReadLine(stream, line, kDxfMaxLine + 1);
  return length;
}

// The last character that a line without its spaces ends with; a line feed when nothing is left.
char16_t LastWithoutSpaces(const char16_t* line, std::int64_t length) {
  for (std::int64_t i = length - 1; i >= 0; --i) {
    if (line[i] != u' ') return line[i];
  }
  // A line feed matches neither closing bracket, so a blank continuation line keeps the value
  // open.
  return u'\n';
}

// Reads entity records up to the pair whose value is ENDSEC: each code-0 record whose name
// passes the filter becomes an entity that reads itself and joins the list unless it is of
// another type. False at the first failed read.
template <typename Create>
bool ReadSectionRecords(CDxfStream& stream, std::int64_t& code, CWideString& value, Create create) {
  if (!CDxfReader::ReadPair(stream, code, value)) return false;
  while (!DxfEqualsNoCase(value.GetText(), "ENDSEC")) {
    // The callback may consume many pairs, but must leave the next record's 0 line unread, because
    // the loop reads that pair itself.
    if (code == 0) create(value);
    if (!CDxfReader::ReadPair(stream, code, value)) return false;
  }
  return true;
}

}  // namespace

std::int64_t CDxfReader::ReadLine(CDxfStream& stream, char16_t* buffer, std::int64_t n) {
  std::int64_t length = 0;
  for (char16_t c = stream.ReadChar(); c != u'\n' && c != kDxfEndOfInput; c = stream.ReadChar()) {
    // One place is kept for the terminator. Characters beyond it are still consumed, so the next
    // read starts on a fresh line.
    if (length < n - 1) buffer[length++] = c;
  }
  buffer[length] = 0;
  return length;
}

bool CDxfReader::ReadPair(CDxfStream& stream, std::int64_t& code, CWideString& value) {
  if (stream.Peek() == kDxfEndOfInput) return false;
  char16_t line[kDxfMaxLine + 1];
  if (ReadFilledLine(stream, line) == 0) return false;
  const std::int64_t readCode = DxfScanLong(line);
  if (stream.Peek() == kDxfEndOfInput) return false;
  std::int64_t length = 0;
  // An empty line is a valid value for a string code: 8 followed by an empty line gives an empty
  // layer name. For code 10, an empty line and then 1.5 gives 1.5.
  if (IsStringCode(readCode)) {
    length = ReadLine(stream, line, kDxfMaxLine + 1);
  } else {
    length = ReadFilledLine(stream, line);
    if (length == 0) return false;
  }
  CWideString read;
  AppendWithoutSpaces(read, line, length, kDxfMaxBracketedValue);
  const char16_t open = read.GetLength() > 0 ? read[0] : u'\0';
  if (open == u'(' || open == u'{') {
    const char16_t close = open == u'(' ? u')' : u'}';
    // The closing bracket is looked for in the raw line, not in the collected value, which may
    // have reached its limit and dropped that character.
    char16_t last = LastWithoutSpaces(line, length);
    while (last != close) {
      length = ReadLine(stream, line, kDxfMaxLine + 1);
      if (stream.Peek() == kDxfEndOfInput) return false;
      if (read.GetLength() < kDxfMaxBracketedValue) read.AppendChar(u'\n');
      AppendWithoutSpaces(read, line, length, kDxfMaxBracketedValue);
      last = LastWithoutSpaces(line, length);
    }
  }
  code = readCode;
  value = read;
  return true;
}

bool CDxfReader::ReadSections(CDxfDrawing& drawing, CDxfStream& stream) {
  std::int64_t code = 0;
  CWideString value;
  if (!ReadPair(stream, code, value)) return false;
  while (!DxfEqualsNoCase(value.GetText(), "EOF")) {
    if (code == 0 && DxfEqualsNoCase(value.GetText(), "SECTION")) {
      if (!ReadPair(stream, code, value)) return false;
      if (DxfEqualsNoCase(value.GetText(), "ENTITIES")) {
        const bool read = ReadSectionRecords(stream, code, value, [&](const CWideString& name) {
          std::unique_ptr<CDxfEntity> entity(CreateDxfEntityByName(stream, name.GetText()));
          // The dropped entity has already read its groups, so the stream stands past its record.
          if (entity->GetKind() == DxfEntityKind::kOther) return;
          drawing.AppendEntity(entity.get());
          // Ownership is given up only after the append, so an exception thrown there still frees
          // the entity.
          entity.release();
        });
        if (!read) return false;
      } else if (DxfEqualsNoCase(value.GetText(), "BLOCKS")) {
        const bool read = ReadSectionRecords(stream, code, value, [&](const CWideString& name) {
          if (!DxfEqualsNoCase(name.GetText(), "BLOCK")) return;
          auto block = std::make_unique<CDxfBlock>();
          // The block reads through the ENDBLK pair. Groups that follow it, such as its handle and
          // layer, have non-zero codes and are passed over by the record loop.
          block->Read(stream);
          drawing.AppendBlock(block.get());
          block.release();
        });
        if (!read) return false;
      }
    }
    // After a handled section the value is still ENDSEC; this read moves on. Sections of other
    // names pass through here pair by pair.
    if (!ReadPair(stream, code, value)) return false;
  }
  return true;
}

DxfEntityKind DxfEntityKindFromName(const char16_t* name) {
  struct Entry {
    const char* name;
    DxfEntityKind kind;
  };
  static constexpr Entry kNames[] = {
      {"LINE", DxfEntityKind::kLine},     {"POLYLINE", DxfEntityKind::kPolyline},
      {"LWPOLYLINE", DxfEntityKind::kLwPolyline}, {"CIRCLE", DxfEntityKind::kCircle},
      {"ARC", DxfEntityKind::kArc},       {"ELLIPSE", DxfEntityKind::kEllipse},
      {"INSERT", DxfEntityKind::kInsert},
  };
  for (const Entry& entry : kNames) {
    if (DxfEqualsNoCase(name, entry.name)) return entry.kind;
  }
  return DxfEntityKind::kOther;
}

CDxfEntity* CreateDxfEntity(DxfEntityKind kind) {
  switch (kind) {
    case DxfEntityKind::kLine: return new CDxfLine;
    case DxfEntityKind::kPolyline: return new CDxfPolyline;
    case DxfEntityKind::kLwPolyline: return new CDxfLwPolyline;
    case DxfEntityKind::kCircle: return new CDxfCircle;
    case DxfEntityKind::kArc: return new CDxfArc;
    case DxfEntityKind::kEllipse: return new CDxfEllipse;
    case DxfEntityKind::kBlock: return new CDxfBlock;
    case DxfEntityKind::kInsert: return new CDxfInsert;
    default: return new CDxfOtherEntity;
  }
}

CDxfEntity* CreateDxfEntityByName(CDxfStream& stream, const char16_t* name) {
  // An unknown name also yields an object, never null, whose reading consumes the unwanted record.
  // The caller owns the result.
  std::unique_ptr<CDxfEntity> entity(CreateDxfEntity(DxfEntityKindFromName(name)));
  entity->Read(stream);
  return entity.release();
}
