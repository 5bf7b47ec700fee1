// The DXF reader: a hand-written drawing with what real files carry (CR LF ends, right-aligned
// codes, comments, extended data, bracketed application groups, subclass markers, entity types
// that are dropped), the edge cases of single records, pairs and lines, and the value scans.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dxf_test_support.h"
#include "persistence/dxf_text.h"

namespace {

using dxftest::Entities;
using dxftest::Text;

// Reads DXF text into drawings and checks what arrives, from whole files down to single lines and
// numbers. The reader walks sections, then records, then pairs of a code line and a value line,
// and the tests follow the same levels. A false result does not mean an empty drawing: what was
// read before the break stays in it. Entities belong to their drawing, so each test keeps the
// drawing alive while it looks at them.
constexpr double kPi = 3.141592653589793;

// The cast checks the real class of the entity, and the reference returned points into the drawing
// that owns it.
template <typename T>
const T& As(const CDxfEntity* entity) {
  const T* typed = dynamic_cast<const T*>(entity);
  EXPECT_NE(typed, nullptr);
  return *typed;
}

TEST(DxfReader, HandWrittenDrawingGivesExactlyItsEntities) {
  CDxfDrawing drawing;
  ASSERT_TRUE(drawing.ReadFile(dxftest::Wide(dxftest::DataPath("mixed_entities.dxf")).c_str()));

  const std::vector<CDxfEntity*> entities = Entities(drawing.entities);
  ASSERT_EQ(entities.size(), 7u);
  const auto& line = As<CDxfLine>(entities[0]);
  EXPECT_EQ(Text(line.handleText), u"40");
  EXPECT_EQ(Text(line.layerName), u"CUTLINES");  // spaces are dropped from values
  EXPECT_EQ(line.colour, 0);                     // colour groups are not read
  EXPECT_EQ(line.startX, 0.0);
  EXPECT_EQ(line.endX, 100.0);
  EXPECT_EQ(line.endY, 0.0);

  const auto& circle = As<CDxfCircle>(entities[1]);
  EXPECT_EQ(circle.GetKind(), DxfEntityKind::kCircle);
  EXPECT_EQ(circle.centreX, 50.0);
  EXPECT_EQ(circle.centreY, 25.0);
  EXPECT_EQ(circle.radius, 10.0);

  const auto& arc = As<CDxfArc>(entities[2]);
  EXPECT_EQ(arc.radius, 5.0);
  // The file gives arc angles in degrees and the entity holds radians. The comparison is exact, so
  // the factor must be this same constant.
  EXPECT_EQ(arc.startAngle, 90.0 * 0.017453292519943295);
  EXPECT_EQ(arc.endAngle, 180.0 * 0.017453292519943295);

  const auto& ellipse = As<CDxfEllipse>(entities[3]);
  EXPECT_EQ(ellipse.centreX, 100.0);
  EXPECT_EQ(ellipse.axisX, 20.0);
  EXPECT_EQ(ellipse.ratio, 0.5);
  // Ellipse parameters are radians in the file already and are taken over unscaled; this is a full
  // turn.
  EXPECT_EQ(ellipse.endParameter, 6.283185307179586);

  const auto& lw = As<CDxfLwPolyline>(entities[4]);
  EXPECT_EQ(lw.closed, 1);
  ASSERT_EQ(lw.vertices.GetSize(), 3);
  EXPECT_EQ(lw.vertices[1].x, 10.0);
  EXPECT_EQ(lw.vertices[2].y, 10.0);
  // The bulges fill the vertices in their order of appearance.
  EXPECT_EQ(lw.vertices[0].bulge, 0.5);
  // A bulge of 0.5 clears the straight flag, while the vertex that received none keeps it.
  EXPECT_EQ(lw.vertices[0].straight, 0);
  EXPECT_EQ(lw.vertices[1].bulge, -1.0);
  EXPECT_EQ(lw.vertices[2].bulge, 0.0);
  EXPECT_EQ(lw.vertices[2].straight, 1);

  const auto& polyline = As<CDxfPolyline>(entities[5]);
  EXPECT_EQ(polyline.GetKind(), DxfEntityKind::kPolyline);
  EXPECT_EQ(polyline.closed, 1);
  ASSERT_EQ(polyline.vertices.GetSize(), 3);
  EXPECT_EQ(polyline.vertices[0].x, 1.0);
  EXPECT_EQ(polyline.vertices[1].bulge, 0.25);
  EXPECT_EQ(polyline.vertices[1].straight, 0);
  EXPECT_EQ(polyline.vertices[2].y, 5.0);
  EXPECT_EQ(Text(polyline.handleText), u"49");  // the SEQEND's own handle reaches the polyline

  const auto& insert = As<CDxfInsert>(entities[6]);
  // The insert says BOLT and the block below Bolt: the reader keeps each spelling, and matching
  // them is left to whoever resolves inserts.
  EXPECT_EQ(Text(insert.blockName), u"BOLT");
  EXPECT_EQ(insert.insertX, 20.0);
  EXPECT_EQ(insert.scaleY, 3.0);
  // Unlike the arc angles, the rotation of an insert stays in degrees.
  EXPECT_EQ(insert.rotation, 45.0);
  EXPECT_EQ(insert.columnCount, 1);
  EXPECT_EQ(insert.rowCount, 1);

  const std::vector<CDxfEntity*> blocks = Entities(drawing.blocks);
  ASSERT_EQ(blocks.size(), 1u);
  const auto& block = As<CDxfBlock>(blocks[0]);
  EXPECT_EQ(Text(block.blockName), u"Bolt");
  EXPECT_EQ(block.baseX, 1.0);
  EXPECT_EQ(block.baseY, 2.0);
  const std::vector<CDxfEntity*> inBlock = Entities(block.entities);
  // What stands between BLOCK and ENDBLK goes into the block's own list and is not among the seven
  // entities of the drawing.
  ASSERT_EQ(inBlock.size(), 2u);
  EXPECT_EQ(As<CDxfLine>(inBlock[0]).endX, 3.0);
  EXPECT_EQ(As<CDxfCircle>(inBlock[1]).radius, 0.5);
  // A layer name on an entity, such as CUTLINES above, adds no entry to the layer list.
  EXPECT_TRUE(drawing.layers.IsEmpty());
}

// The text of a drawing whose ENTITIES section holds the records given.
std::string Entities(const std::string& records) {
  // Shares its name with the helper that lists entities; the argument type picks between them. The
  // records must end with a newline, or the last value would run into the "0" before ENDSEC.
  return "0\nSECTION\n2\nENTITIES\n" + records + "0\nENDSEC\n0\nEOF\n";
}

struct ReadCase {
  const char* name;
  std::string text;
  bool read;
  std::vector<DxfEntityKind> kinds;
};

TEST(DxfReader, EdgeCasesOfTheSectionWalkAndTheRecords) {
  using K = DxfEntityKind;
  // The flag tells whether the walk reached EOF, the kinds what was kept by then. An unclosed
  // bracket or a POLYLINE without SEQEND takes in everything after it, ENDSEC and EOF included, so
  // both fail and still leave their entity. In the POLYLINE case the LINE that follows is
  // swallowed too. A LINE inside HEADER gives nothing, since that section is passed over.
  const ReadCase cases[] = {
      {"empty input", "", false, {}},
      {"only EOF, any case", "0\neof\n", true, {}},
      {"no EOF keeps what was read", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n1\n0\nENDSEC\n", false, {K::kLine}},
      {"ends inside ENTITIES", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n1\n", false, {K::kLine}},
      {"ends after a code line", "0\nSECTION\n2\nENTITIES\n0\nCIRCLE\n40\n", false, {K::kCircle}},
      {"TEXT then LINE keeps the LINE", Entities("0\nTEXT\n1\nhello\n0\nLINE\n11\n2\n"), true, {K::kLine}},
      {"names in any case, right-aligned codes", Entities("  0\n  line\n 10\n1\n  0\nArc\n"), true, {K::kLine, K::kArc}},
      {"blank line before the next record", Entities("0\nLINE\n10\n1\n\n0\nCIRCLE\n40\n1\n"), true,
       {K::kLine, K::kCircle}},
      {"blank lines between groups", Entities("\n\n0\nLINE\n\n10\n\n\n1\n"), true, {K::kLine}},
      {"BLOCK in ENTITIES is dropped", Entities("0\nBLOCK\n2\nB\n0\nLINE\n"), true, {K::kLine}},
      {"other sections are passed over", "0\nSECTION\n2\nHEADER\n9\n$X\n0\nLINE\n0\nENDSEC\n0\nEOF\n", true, {}},
      {"POLYLINE without SEQEND runs to the end", Entities("0\nPOLYLINE\n0\nVERTEX\n10\n1\n0\nLINE\n"), false,
       {K::kPolyline}},
      {"unclosed bracket", Entities("0\nLINE\n102\n{ACAD\n330\n1\n"), false, {K::kLine}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    CDxfDrawing drawing;
    EXPECT_EQ(dxftest::ReadText(drawing, c.text), c.read);
    std::vector<K> kinds;
    for (const CDxfEntity* e : Entities(drawing.entities)) kinds.push_back(e->GetKind());
    EXPECT_EQ(kinds, c.kinds);
  }
}

// The first entity of a drawing made of the records.
template <typename T>
void ReadFirst(const std::string& records, T& into, CDxfDrawing& drawing) {
  // ASSERT macros return from the function they stand in, so it must be void and hands the entity
  // back through a parameter.
  ASSERT_TRUE(dxftest::ReadText(drawing, Entities(records)));
  ASSERT_FALSE(drawing.entities.IsEmpty());
  // The pointer refers to an entity the drawing owns, which is why the caller supplies the drawing
  // and keeps it.
  into = &As<std::remove_pointer_t<T>>(Entities(drawing.entities)[0]);
}

TEST(DxfReader, RecordValuesAsTheFileGivesThem) {
  {
    CDxfDrawing d;
    const CDxfArc* arc = nullptr;
    ReadFirst("0\nARC\n50\n90\n51\n180\n", arc, d);
    // Compared with a small tolerance, because 90 times the degree factor need not round to the
    // same double as pi / 2.
    EXPECT_DOUBLE_EQ(arc->startAngle, kPi / 2);
    EXPECT_DOUBLE_EQ(arc->endAngle, kPi);
  }
  {
    // One 42 after the second vertex goes to vertex 0; declared vertices never given stay away.
    CDxfDrawing d;
    const CDxfLwPolyline* lw = nullptr;
    // Bulges are counted on their own and not tied to the latest vertex, so the first 42 belongs
    // to vertex 0 wherever it stands. The declared 5 is only an upper limit: two vertices are
    // given and two remain.
    ReadFirst("0\nLWPOLYLINE\n90\n5\n10\n1\n20\n2\n10\n3\n20\n4\n42\n0.5\n", lw, d);
    ASSERT_EQ(lw->vertices.GetSize(), 2);
    EXPECT_EQ(lw->vertices[0].bulge, 0.5);
    EXPECT_EQ(lw->vertices[1].bulge, 0.0);
    EXPECT_EQ(lw->vertices[1].x, 3.0);
  }
  {
    // A count allocates nothing; groups beyond the count are dropped.
    CDxfDrawing d;
    const CDxfLwPolyline* lw = nullptr;
    ReadFirst("0\nLWPOLYLINE\n90\n2147483647\n10\n1\n", lw, d);
    EXPECT_EQ(lw->vertices.GetSize(), 1);
    // Reserving by the declared count would ask for over two thousand million vertices; storage
    // grows with the vertices that really arrive.
    EXPECT_LE(lw->vertices.GetCapacity(), 20);
    CDxfDrawing d2;
    // The x and y values are counted separately. With a limit of 1 the second 10 and the second 20
    // are both dropped, which leaves (1, 3) and not (1, 4). From here on lw points into d2.
    ReadFirst("0\nLWPOLYLINE\n90\n1\n10\n1\n10\n2\n20\n3\n20\n4\n", lw, d2);
    ASSERT_EQ(lw->vertices.GetSize(), 1);
    EXPECT_EQ(lw->vertices[0].x, 1.0);
    EXPECT_EQ(lw->vertices[0].y, 3.0);
  }
  {
    // A repeated vertex is dropped; a small bulge is straight but kept.
    CDxfDrawing d;
    const CDxfPolyline* polyline = nullptr;
    // The first two vertices are both (1, 1), so one goes. The third has no group 20 and becomes
    // (2, 0). The flags value 3.9 ends up as closed = 1, not as the raw number.
    ReadFirst("0\nPOLYLINE\n70\n3.9\n0\nVERTEX\n10\n1\n20\n1\n0\nVERTEX\n10\n1\n20\n1\n0\nVERTEX\n10\n2\n42\n0.00005\n"
              "0\nSEQEND\n",
              polyline, d);
    ASSERT_EQ(polyline->vertices.GetSize(), 2);
    EXPECT_EQ(polyline->closed, 1);
    EXPECT_EQ(polyline->vertices[1].straight, 1);
    EXPECT_EQ(polyline->vertices[1].bulge, 0.00005);
  }
  {
    // Bracketed groups are one value; nothing of them reaches the entity.
    CDxfDrawing d;
    const CDxfLine* line = nullptr;
    // The bracket contains a group 10 of 7, which would show up as startX if its content were read
    // as groups. Reading goes on normally after the closing bracket, with the layer and the end
    // point.
    ReadFirst("0\nLINE\n102\n{ACAD_REACTORS\n330\n1F\n10\n7\n102\n}\n8\nA B\n11\n  2.5\n", line, d);
    EXPECT_EQ(line->startX, 0.0);
    EXPECT_EQ(line->endX, 2.5);
    EXPECT_EQ(Text(line->layerName), u"AB");
  }
  {
    // Inserts default to scale 1, one column and one row.
    CDxfDrawing d;
    const CDxfInsert* insert = nullptr;
    // Group 70 gives the columns and 45 the row spacing. The row count is not given, so it keeps
    // its default of 1.
    ReadFirst("0\nINSERT\n2\nB\n70\n3\n45\n1.5\n", insert, d);
    EXPECT_EQ(insert->scaleX, 1.0);
    EXPECT_EQ(insert->scaleY, 1.0);
    EXPECT_EQ(insert->columnCount, 3);
    EXPECT_EQ(insert->rowCount, 1);
    EXPECT_EQ(insert->rowSpacing, 1.5);
  }
}

TEST(DxfReader, PairsAndLines) {
  // The pairs in turn: 10 with 1.5 after two blank lines, 1 with an empty line, and 5000 sevens
  // with 42.
  const std::string text = "  10\n\n\n 1.5 \n1\n\n" + std::string(5000, '7') + "\n42\n";
  CDxfMemoryStream stream(text.data(), static_cast<std::int64_t>(text.size()));
  std::int64_t code = -1;
  CWideString value;
  // For a numeric code, blank lines before the value are skipped and the blanks around it dropped.
  ASSERT_TRUE(CDxfReader::ReadPair(stream, code, value));
  EXPECT_EQ(code, 10);
  EXPECT_EQ(Text(value), u"1.5");
  ASSERT_TRUE(CDxfReader::ReadPair(stream, code, value));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(Text(value), u"");  // a string code takes the next line even when it is empty
  // The long line is the next code: its first 2048 characters, the rest up to its end dropped.
  ASSERT_TRUE(CDxfReader::ReadPair(stream, code, value));
  // Even cut to 2048 digits the code is far too large, and the scan holds it at the 32-bit
  // maximum.
  EXPECT_EQ(code, 2147483647);
  EXPECT_EQ(Text(value), u"42");
  EXPECT_FALSE(CDxfReader::ReadPair(stream, code, value));
  EXPECT_EQ(code, 2147483647);  // kept after a failed read
  EXPECT_EQ(Text(value), u"42");

  char16_t buffer[4];
  const std::string lines = "abcdef\nxy";
  CDxfMemoryStream lineStream(lines.data(), static_cast<std::int64_t>(lines.size()));
  // A buffer of 4 holds three characters and the terminator. The rest of the line, "def", is
  // consumed as well, so the next call starts at "xy", a last line that needs no newline. The
  // result is the number of characters stored.
  EXPECT_EQ(CDxfReader::ReadLine(lineStream, buffer, 4), 3);
  EXPECT_EQ(std::u16string(buffer), u"abc");
  EXPECT_EQ(CDxfReader::ReadLine(lineStream, buffer, 4), 2);
  EXPECT_EQ(std::u16string(buffer), u"xy");
}

TEST(DxfText, ScansAndFormatsAsTheRuntimeDoes) {
  struct Number {
    const char16_t* text;
    double value;
  };
  // The scan takes the longest numeric start and ignores the rest, so "-2e3x" gives -2000.
  // Overflow gives 0 and not infinity, and the words nan and inf count as no number, so these
  // inputs cannot bring a non-finite value into a drawing.
  const Number numbers[] = {{u"1.5", 1.5},   {u"  -2e3x", -2000.0}, {u"+.5", 0.5}, {u"abc", 0.0},
                            {u"1e999", 0.0}, {u"nan", 0.0},        {u"inf", 0.0}, {u"--1", 0.0},
                            {u"", 0.0},      {u"3\u00e9", 3.0}};
  for (const Number& n : numbers) EXPECT_EQ(DxfScanDouble(n.text), n.value) << dxftest::Text(n.text).size();
  struct Integer {
    const char16_t* text;
    std::int64_t value;
  };
  // The result type has 64 bits, but values are held to the 32-bit range: 2147483648 is one too
  // many and becomes 2147483647.
  const Integer integers[] = {{u"  42abc", 42},          {u"-7", -7},           {u"x", 0},
                              {u"99999999999", 2147483647}, {u"-99999999999", -2147483648LL},
                              {u"\t+3", 3},               {u"2147483648", 2147483647}};
  for (const Integer& i : integers) EXPECT_EQ(DxfScanLong(i.text), i.value);
  EXPECT_EQ(Text(DxfFormatDouble(1.0)), u"1.0000000000000000");
  EXPECT_EQ(Text(DxfFormatDouble(-0.1)), u"-0.1000000000000000");
  // 1e300 has 301 digits before the point; the point and the 16 decimals add 17.
  EXPECT_EQ(DxfFormatDouble(1e300).GetLength(), 301 + 17);
  // The smallest 64-bit value is written as a subtraction, because its digits without the sign do
  // not fit the signed type. Formatting must not negate it either, for the same reason.
  EXPECT_EQ(Text(DxfFormatInt64(-9223372036854775807LL - 1)), u"-9223372036854775808");
  EXPECT_TRUE(DxfEqualsNoCase(u"eNdSeC", "ENDSEC"));
  // The whole text has to match; a longer word that starts with ENDSEC is a different one.
  EXPECT_FALSE(DxfEqualsNoCase(u"ENDSECX", "ENDSEC"));
}

}  // namespace
