// The DXF reader: a text of group pairs (a code line and a value line each) into the entities of a
// drawing: the ENTITIES section's LINE, POLYLINE (with its VERTEX and SEQEND records),
// LWPOLYLINE, CIRCLE, ARC, ELLIPSE and INSERT records, and the BLOCKS section's block
// definitions. Every other entity is read and dropped, every other section passed over. The
// reader reports only whether the text could be read up to its "EOF" group; what it read before a
// failure stays in the drawing.
//
// Every read is bounded by the input: a line keeps at most kDxfMaxLine characters (the rest up to
// its line feed is dropped), a bracketed value at most kDxfMaxBracketedValue, and every loop ends
// at the end of the input.
#pragma once

#include <cstdint>

#include "foundation/wide_string.h"
#include "persistence/dxf_entities.h"

class CDxfDrawing;
class CDxfStream;

inline constexpr std::int64_t kDxfMaxLine = 2048;
inline constexpr std::int64_t kDxfMaxBracketedValue = 65536;

class CDxfReader {
 public:
  // Reads the whole text into the drawing's entity and block lists (the caller clears the drawing
  // first). True when every pair of the section walk up to a value "EOF" was read.
  static bool ReadSections(CDxfDrawing& drawing, CDxfStream& stream);
  // One group: the code line (blank lines before it skipped) converted as _wtol does, and the
  // value line without its spaces: the one next line for the string codes 0-9, 100-109 and
  // 1000-1009, else the next line that is not empty. A value that opens with "(" or "{" takes
  // further lines, each after a line feed, until one ends with the closing ")" or "}". False when
  // the input ends before the group is complete; then code and value keep what they held.
  static bool ReadPair(CDxfStream& stream, std::int64_t& code, CWideString& value);
  // Characters up to a line feed (consumed, not stored) or the end of the input; at most n - 1
  // are stored (the rest of a longer line is dropped) and the buffer is terminated. Answers the
  // number stored. n must be at least 1.
  static std::int64_t ReadLine(CDxfStream& stream, char16_t* buffer, std::int64_t n);
};

// The kind of an entity type name, compared without regard to case; any other name (BLOCK too)
// gives kOther.
DxfEntityKind DxfEntityKindFromName(const char16_t* name);
// A new entity of the kind's class; kBlock an empty block, any kind outside 0-7 an other entity.
CDxfEntity* CreateDxfEntity(DxfEntityKind kind);
// The entity for the type name, which has read its groups from the stream.
CDxfEntity* CreateDxfEntityByName(CDxfStream& stream, const char16_t* name);
