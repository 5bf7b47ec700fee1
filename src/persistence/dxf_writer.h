// The DXF writer: a drawing as DXF text of release R14 ("AC1014"). A complete text holds a
// producer comment, the sections HEADER, CLASSES, TABLES, BLOCKS, ENTITIES and OBJECTS and the
// "EOF" group; everything but the entities, the blocks, the layer records and the date stamp is a
// fixed template of default values. Every group is two lines (the code in decimal, the value),
// each ended by a single line feed; wide texts are narrowed to their low 8 bits. The writer holds
// nothing in memory: each value goes to the stream at once, so that a run on a stream whose output
// is off measures the text exactly.
//
// The entity records are the entities' own Write (persistence/dxf_entities.h); the drawing's
// Write, WriteHeaderPart, GetDxfSize and WriteToMemory are declared with CDxfDrawing.
#pragma once

#include <cstdint>

#include "foundation/wide_string.h"

class CDxfDrawing;
class CDxfStream;

class CDxfWriter {
 public:
  // The value of the 999 group that opens a complete text, and the application named in the
  // CLASSES record (written in double quotes).
  static constexpr const char* kProducerComment = "Drawing of a geometric model";
  static constexpr const char* kApplicationName = "ZORKEL";

  // The seconds since 1970-01-01 00:00 UTC, as the date stamp reads the time.
  using Clock = std::int64_t (*)();

  // One value each, without a line end: a literal, a wide text, a double ("%.16f", of any
  // length), a 64-bit integer ("%lld").
  static void WriteText(const char* text, CDxfStream& stream);
  static void WriteString(const CWideString& text, CDxfStream& stream);
  static void WriteDouble(double value, CDxfStream& stream);
  static void WriteInt64(std::int64_t value, CDxfStream& stream);
  // One group: the code line, then the value and its line feed.
  static void WriteGroup(std::int64_t code, const char* text, CDxfStream& stream);
  static void WriteGroup(std::int64_t code, const CWideString& text, CDxfStream& stream);
  static void WriteGroupDouble(std::int64_t code, double value, CDxfStream& stream);
  static void WriteGroupInt64(std::int64_t code, std::int64_t value, CDxfStream& stream);

  // The 999 comment and the HEADER section with the current layer's name.
  static void WriteHeaderSection(const CDxfDrawing& drawing, CDxfStream& stream);
  static void WriteClassesSection(const CDxfDrawing& drawing, CDxfStream& stream);
  // The fixed tables with one LAYER record per layer record of the drawing, whose handles count
  // up from the drawing's layer-handle counter.
  static void WriteTablesSection(const CDxfDrawing& drawing, CDxfStream& stream);
  // The two fixed blocks, then each block of the drawing.
  static void WriteBlocksSection(const CDxfDrawing& drawing, CDxfStream& stream);
  static void WriteObjectsSection(const CDxfDrawing& drawing, CDxfStream& stream);

  // The Julian day number of the clock's date (UTC) at 0 hours.
  static double JulianDayNow();
  // The Julian day number of a date (month 1 to 12) at 0 hours.
  static double JulianDay(std::int64_t year, std::int64_t month, std::int64_t day);
  // Replaces the clock (null: the system's); answers the clock it replaces.
  static Clock SetClock(Clock clock);
};
