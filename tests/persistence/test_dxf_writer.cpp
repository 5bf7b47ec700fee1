// The DXF writer: record values, the partial and complete texts, layer handles, the date stamp,
// the measured size, and write-read-write of every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dxf_test_support.h"
#include "persistence/dxf_writer.h"

namespace {

constexpr double kPi = 3.141592653589793;

// 2000-01-01 12:00 UTC.
std::int64_t NewYear2000() { return 946728000; }

// Puts the fixed clock in place for the length of a scope and then restores the one that SetClock
// answered. The clock is set through a static function and so is not tied to one drawing; an
// object of this class must be a named local, since a temporary would restore the old clock at
// once.
class ClockFixed {
 public:
  ClockFixed() : m_previous(CDxfWriter::SetClock(&NewYear2000)) {}
  ~ClockFixed() { CDxfWriter::SetClock(m_previous); }

 private:
  CDxfWriter::Clock m_previous;
};

// The partial text of a drawing that takes the entity.
std::string RecordOf(CDxfEntity* entity) {
  CDxfDrawing drawing;
  drawing.AppendEntity(entity);
  // The argument false asks for the partial text, which for a drawing without blocks is the
  // ENTITIES section alone, closed by an empty line.
  return dxftest::WrittenText(drawing, false);
}

TEST(DxfWriter, RecordsCarryTheirValuesAsFixedText) {
  CDxfDrawing drawing;
  auto* circle = new CDxfCircle;
  // The arguments after the radius are the handle number, handle text, layer and colour. With the
  // number 0 the handle is the text alone, "2F"; the arc below has text "A" and number 3 and is
  // written as "A3".
  circle->Set({10.0, 20.0}, 2.5, 0, u"2F", u"0", 7);
  drawing.AppendEntity(circle);
  auto* arc = new CDxfArc;
  arc->SetArc({0.0, 0.0}, kPi / 2, kPi, 1.0, 3, u"A", u"0", 0);
  drawing.AppendEntity(arc);
  const std::string text = dxftest::WrittenText(drawing, false);
  EXPECT_NE(text.find("0\nCIRCLE\n5\n2F\n100\nAcDbEntity\n8\n0\n62\n7\n100\nAcDbCircle\n10\n10.0000000000000000\n"
                      "20\n20.0000000000000000\n30\n0.0\n40\n2.5000000000000000\n"),
            std::string::npos);
  EXPECT_NE(text.find("5\nA3\n"), std::string::npos);  // a handle number follows the text
  // Angles are held in radians and written in degrees: pi / 2 becomes 90 and pi becomes 180.
  EXPECT_NE(text.find("100\nAcDbArc\n50\n90.0000000000000000\n51\n180.0000000000000000\n"), std::string::npos);

  // A polyline without vertices leaves no record at all, not even an empty one, so the text equals
  // that of an empty drawing.
  EXPECT_EQ(RecordOf(new CDxfPolyline), "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n\n");
  auto* closed = new CDxfPolyline;
  CDxfVertexArray vertices(2);
  vertices[0] = {0.0, 0.0, 1, 0.0};
  vertices[1] = {1.0, 0.0, 0, 0.5};
  // Null handle and layer texts are accepted. The handle becomes the bare number "0" and the layer
  // an empty line, which must still be written because codes and values alternate line by line.
  closed->Set(vertices, 1, 0, nullptr, nullptr, 0);
  EXPECT_NE(RecordOf(closed).find("LWPOLYLINE\n5\n0\n100\nAcDbEntity\n8\n\n62\n0\n100\nAcDbPolyline\n90\n2\n70\n1\n"),
            std::string::npos);
  // An entity kind that the writer has no record for is left out silently, and the section around
  // it stays whole.
  EXPECT_EQ(RecordOf(new CDxfOtherEntity), "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n\n");
}

TEST(DxfWriter, PartialAndCompleteTexts) {
  // Fixes the date before the complete text is written, since its header carries the creation and
  // update days that are compared below.
  ClockFixed clock;
  CDxfDrawing drawing;
  EXPECT_EQ(dxftest::WrittenText(drawing, false), "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n\n");
  EXPECT_FALSE(drawing.Write(nullptr, true));

  const std::string full = dxftest::WrittenText(drawing, true);
  // Searching backwards from position 0 can match nowhere but at the start, so this checks how the
  // text begins.
  EXPECT_EQ(full.rfind("999\n", 0), 0u);
  EXPECT_NE(full.find("9\n$ACADVER\n1\nAC1014\n"), std::string::npos);
  EXPECT_NE(full.find("9\n$CLAYER\n8\n0\n"), std::string::npos);
  EXPECT_NE(full.find("9\n$TDCREATE\n40\n2451544.5000000000000000\n9\n$TDUPDATE\n40\n2451544.5000000000000000\n"),
            std::string::npos);
  EXPECT_NE(full.find("3\n\"ZORKEL\"\n90\n0\n"), std::string::npos);
  EXPECT_NE(full.find("2\n*PAPER_SPACE\n"), std::string::npos);
  // 100 is the first handle given to a layer, so its absence shows that a drawing without layers
  // writes no layer record with a handle of its own.
  EXPECT_EQ(full.find("0\nLAYER\n5\n100\n"), std::string::npos);
  const std::string end = "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n";
  EXPECT_NE(full.find(end), std::string::npos);
  // The last 16 characters are 2 + 7 for the section's end, 2 + 4 for the end of the file and 1
  // for the closing empty line.
  EXPECT_EQ(full.substr(full.size() - 16), "0\nENDSEC\n0\nEOF\n\n");
}

TEST(DxfWriter, LayerRecordsCountTheirHandlesAndNameTheCurrentLayer) {
  CDxfDrawing drawing;
  drawing.AddLayer(u"walls", 3);
  drawing.AddLayer(u"doors", 4);
  const std::string full = dxftest::WrittenText(drawing, true);
  // Two layers were added; the first one, not the latest, is named as current.
  EXPECT_NE(full.find("9\n$CLAYER\n8\nwalls\n"), std::string::npos);
  // The first 100 is the handle, that is, the value of group 5, and the second is the next group
  // code. The second layer's handle, 101, shows the difference.
  EXPECT_NE(full.find("0\nLAYER\n5\n100\n100\nAcDbSymbolTableRecord\n100\nAcDbLayerTableRecord\n2\nwalls\n70\n0\n62\n3\n"),
            std::string::npos);
  EXPECT_NE(full.find("0\nLAYER\n5\n101\n100\nAcDbSymbolTableRecord\n100\nAcDbLayerTableRecord\n2\ndoors\n"),
            std::string::npos);
  // Measuring and writing give the same text: the drawing's counter stays.
  EXPECT_EQ(drawing.layerHandleCounter, 100);
  // Handles are numbered from 100 again on each write, because the drawing's counter did not move;
  // otherwise the second text would name other handles than the first.
  EXPECT_EQ(dxftest::WrittenText(drawing, true), full);
}

TEST(DxfWriter, JulianDays) {
  // A Julian day begins at noon, so a calendar date, taken at its midnight, ends in .5.
  EXPECT_EQ(CDxfWriter::JulianDay(2000, 1, 1), 2451544.5);
  // This date lies just after a 29 February: 24 years of 365 days, 6 leap days and the 60 days of
  // January and February 2024 make the 8826 days that separate it from the value above.
  EXPECT_EQ(CDxfWriter::JulianDay(2024, 3, 1), 2460370.5);
  EXPECT_EQ(CDxfWriter::JulianDay(1970, 1, 1), 2440587.5);
  ClockFixed clock;
  // The fixed clock stands at noon, which would be 2451545.0 with the time counted; the answer is
  // the day's midnight, so the time of day is dropped.
  EXPECT_EQ(CDxfWriter::JulianDayNow(), 2451544.5);
}

// A drawing with one entity of every kind the writer writes, and a block holding some.
void FillEveryKind(CDxfDrawing& drawing) {
  auto* line = new CDxfLine;
  // The colour stays 0 in this drawing because a colour is lost in reading, and the text written
  // from the read drawing would then differ from the first.
  line->Set({1.25, -2.0}, {3.0, 4.0}, 0, u"2F", u"A", 0);  // colours are not read
  drawing.AppendEntity(line);
  auto* polyline = new CDxfPolyline;
  CDxfVertexArray vertices(3);
  // Each vertex lists x, y, straight and bulge. The two last agree throughout: straight is 1 where
  // the bulge is 0 and 0 where the segment bends, to either side.
  vertices[0] = {0.0, 0.0, 1, 0.0};
  vertices[1] = {5.0, 0.0, 0, 0.5};
  vertices[2] = {5.0, 5.0, 0, -1.0};
  polyline->Set(vertices, 1, 0, u"30", u"B", 0);
  drawing.AppendEntity(polyline);
  auto* circle = new CDxfCircle;
  circle->Set({10.0, 20.0}, 2.5, 0, u"31", u"0", 0);
  drawing.AppendEntity(circle);
  auto* arc = new CDxfArc;
  arc->SetArc({1.0, 1.0}, kPi / 2, kPi, 4.0, 0, u"32", u"0", 0);
  drawing.AppendEntity(arc);
  auto* ellipse = new CDxfEllipse;
  ellipse->Set({100.0, 50.0}, {20.0, 0.0}, 0.5, 0.0, 6.283185307179586, 0, u"33", u"0", 0);
  drawing.AppendEntity(ellipse);
  auto* insert = new CDxfInsert;
  // The insert finds its block by this name, so it must equal the name given to the block below.
  // Neither gets a handle text, which gives the test records whose handle is the number alone.
  insert->blockName = u"B1";
  insert->insertX = 10.0;
  insert->scaleX = 2.0;
  insert->rotation = 90.0;
  insert->columnCount = 2;
  insert->columnSpacing = 7.5;
  drawing.AppendEntity(insert);
  auto* block = new CDxfBlock;
  block->blockName = u"B1";
  block->baseX = 1.0;
  auto* inner = new CDxfLine;
  inner->Set({0.0, 0.0}, {1.0, 0.0}, 0, u"40", u"0", 0);
  block->entities.AppendPayload(inner);
  drawing.AppendBlock(block);
}

// The values of the handle groups (5) of a DXF text, in order.
std::vector<std::string> HandleLines(const std::string& text) {
  std::vector<std::string> handles;
  // Walks the text as pairs of lines, a group code and then its value. For "0, LINE, 5, 2F" the
  // third line is a code and marks the next as a handle, so 2F is collected; in "62, 5" the 5
  // stands in the value's place and is not taken for a code.
  std::size_t at = 0;
  bool code = true;
  bool handle = false;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (!code && handle) handles.push_back(line);
    if (code) handle = line == "5";
    // Switches on every line, empty ones included. An empty layer name is still a value, and
    // skipping it would exchange codes and values for the rest of the text.
    code = !code;
    at = end + 1;
  }
  return handles;
}

TEST(DxfWriter, SizeMatchesAndWriteReadWriteKeepsTheTextAndItsHandles) {
  ClockFixed clock;
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "full" : "partial");
    CDxfDrawing drawing;
    FillEveryKind(drawing);
    const std::string first = dxftest::WrittenText(drawing, full);
    EXPECT_EQ(static_cast<std::int64_t>(first.size()), drawing.GetDxfSize(full));
    // One byte less than the measured size must make the write fail, which shows that the size is
    // the least that suffices and not an estimate from above.
    std::string tooSmall(first.size() - 1, '\0');
    EXPECT_FALSE(drawing.WriteToMemory(tooSmall.data(), static_cast<std::int64_t>(tooSmall.size()), full));
    // Handle texts are written as they were set; the insert and the block, without one, with
    // their handle number.
    const std::vector<std::string> handles = HandleLines(first);
    for (const char* handle : {"2F", "30", "31", "32", "33", "40", "0"})
      EXPECT_NE(std::find(handles.begin(), handles.end(), handle), handles.end()) << handle;

    CDxfDrawing read;
    // A partial text has no "EOF": it reads as failed, with every entity kept.
    EXPECT_EQ(dxftest::ReadText(read, first), full);
    // Line, polyline, circle, arc, ellipse and insert. The line inside the block belongs to the
    // block's own list and is not counted here.
    EXPECT_EQ(read.entities.GetCount(), 6);
    // The two space blocks come back too; the writer does not write them twice.
    ASSERT_EQ(read.blocks.GetCount(), 3);
    // Handles come back as they were written, however often the drawing goes round.
    const std::string second = dxftest::WrittenText(read, full);
    EXPECT_EQ(HandleLines(second), HandleLines(first));
    EXPECT_EQ(second, first);
    CDxfDrawing again;
    dxftest::ReadText(again, second);
    // A third round is compared with the first text, so that a change which builds up by one step
    // with each reading cannot hide.
    EXPECT_EQ(dxftest::WrittenText(again, full), first);
  }
}

// Texts written while a read handle gained the handle number ("2F" written "2F0", a handle
// without text "0" then "00") still read, and keep those handles from then on.
TEST(DxfWriter, HandlesOfEarlierTextsStayAsTheyAre) {
  // Ends with EOF although it has the ENTITIES section alone, and therefore reads as complete,
  // unlike the texts that the writer gives for false.
  const std::string earlier =
      "0\nSECTION\n2\nENTITIES\n"
      "0\nLINE\n5\n2F0\n100\nAcDbEntity\n8\n0\n62\n0\n100\nAcDbLine\n10\n0.0\n20\n0.0\n30\n0.0\n"
      "11\n1.0\n21\n0.0\n31\n0.0\n"
      "0\nCIRCLE\n5\n00\n100\nAcDbEntity\n8\n0\n62\n0\n100\nAcDbCircle\n10\n0.0\n20\n0.0\n30\n0.0\n"
      "40\n2.0\n"
      "0\nENDSEC\n0\nEOF\n";
  CDxfDrawing drawing;
  ASSERT_TRUE(dxftest::ReadText(drawing, earlier));
  ASSERT_EQ(drawing.entities.GetCount(), 2);
  const std::string written = dxftest::WrittenText(drawing, false);
  EXPECT_EQ(HandleLines(written), (std::vector<std::string>{"2F0", "00"}));
  CDxfDrawing again;
  dxftest::ReadText(again, written);
  EXPECT_EQ(dxftest::WrittenText(again, false), written);
}

}  // namespace

// Every field the writer writes comes back from the reader with its value, kind by kind: a field
// that one side lists and the other does not shows here, even where a second write would repeat a
// default.
TEST(DxfWriter, EveryWrittenFieldReadsBackInItsKind) {
  CDxfDrawing drawing;
  auto* line = new CDxfLine;
  // The coordinates here and below are sums of powers of two, so their decimal texts hold them
  // exactly and the read values can be compared with plain equality.
  line->Set({1.25, -2.0}, {3.5, 4.75}, 0, u"L", u"A", 0);
  drawing.AppendEntity(line);
  auto* polyline = new CDxfPolyline;
  CDxfVertexArray vertices(2);
  vertices[0] = {-1.5, 2.25, 1, 0.0};
  vertices[1] = {6.0, -7.5, 0, 0.25};
  polyline->Set(vertices, 1, 0, u"P", u"B", 0);
  drawing.AppendEntity(polyline);
  auto* circle = new CDxfCircle;
  circle->Set({-8.5, 9.25}, 3.75, 0, u"C", u"0", 0);
  drawing.AppendEntity(circle);
  auto* arc = new CDxfArc;
  // These angles pass through degrees and back, 45 and 270, and may lose the last bits on the way;
  // they are compared with EXPECT_DOUBLE_EQ below, unlike the other fields.
  arc->SetArc({1.5, -1.25}, kPi / 4, 3 * kPi / 2, 2.125, 0, u"R", u"0", 0);
  drawing.AppendEntity(arc);
  auto* ellipse = new CDxfEllipse;
  ellipse->Set({10.5, -20.25}, {4.0, -3.0}, 0.625, 0.5, 2.75, 0, u"E", u"0", 0);
  drawing.AppendEntity(ellipse);
  auto* insert = new CDxfInsert;
  insert->blockName = u"B1";
  // Every number set on the insert is different, so two exchanged fields, such as the column and
  // row spacing, cannot pass as equal.
  insert->insertX = -10.5;
  insert->insertY = 11.25;
  insert->scaleX = 2.5;
  insert->scaleY = -0.75;
  insert->rotation = 30.0;
  insert->columnCount = 3;
  insert->rowCount = 4;
  insert->columnSpacing = 7.5;
  insert->rowSpacing = -1.25;
  drawing.AppendEntity(insert);
  auto* block = new CDxfBlock;
  block->blockName = u"B1";
  block->baseX = 1.5;
  block->baseY = -2.5;
  drawing.AppendBlock(block);

  CDxfDrawing read;
  ASSERT_TRUE(dxftest::ReadText(read, dxftest::WrittenText(drawing, true)));
  const std::vector<CDxfEntity*> entities = dxftest::Entities(read.entities);
  ASSERT_EQ(entities.size(), 6u);

  // The kind is asserted before each static_cast, since the cast checks nothing itself and a wrong
  // kind would be read through the wrong class.
  ASSERT_EQ(entities[0]->GetKind(), DxfEntityKind::kLine);
  const auto& l = *static_cast<CDxfLine*>(entities[0]);
  EXPECT_EQ(dxftest::Text(l.handleText), u"L");
  EXPECT_EQ(dxftest::Text(l.layerName), u"A");
  EXPECT_EQ(std::vector<double>({l.startX, l.startY, l.endX, l.endY}), std::vector<double>({1.25, -2.0, 3.5, 4.75}));

  ASSERT_EQ(entities[1]->GetKind(), DxfEntityKind::kLwPolyline);
  const auto& p = *static_cast<CDxfPolyline*>(entities[1]);
  EXPECT_EQ(dxftest::Text(p.layerName), u"B");
  EXPECT_EQ(p.closed, 1);
  ASSERT_EQ(p.vertices.GetSize(), 2);
  for (std::int64_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p.vertices[i].x, vertices[i].x);
    EXPECT_EQ(p.vertices[i].y, vertices[i].y);
    EXPECT_EQ(p.vertices[i].bulge, vertices[i].bulge);
    EXPECT_EQ(p.vertices[i].straight, vertices[i].straight);
  }

  ASSERT_EQ(entities[2]->GetKind(), DxfEntityKind::kCircle);
  const auto& c = *static_cast<CDxfCircle*>(entities[2]);
  EXPECT_EQ(std::vector<double>({c.centreX, c.centreY, c.radius}), std::vector<double>({-8.5, 9.25, 3.75}));

  ASSERT_EQ(entities[3]->GetKind(), DxfEntityKind::kArc);
  const auto& a = *static_cast<CDxfArc*>(entities[3]);
  EXPECT_EQ(std::vector<double>({a.centreX, a.centreY, a.radius}), std::vector<double>({1.5, -1.25, 2.125}));
  EXPECT_DOUBLE_EQ(a.startAngle, kPi / 4);
  EXPECT_DOUBLE_EQ(a.endAngle, 3 * kPi / 2);

  ASSERT_EQ(entities[4]->GetKind(), DxfEntityKind::kEllipse);
  const auto& e = *static_cast<CDxfEllipse*>(entities[4]);
  EXPECT_EQ(std::vector<double>({e.centreX, e.centreY, e.axisX, e.axisY, e.ratio, e.startParameter, e.endParameter}),
            std::vector<double>({10.5, -20.25, 4.0, -3.0, 0.625, 0.5, 2.75}));

  ASSERT_EQ(entities[5]->GetKind(), DxfEntityKind::kInsert);
  const auto& n = *static_cast<CDxfInsert*>(entities[5]);
  EXPECT_EQ(dxftest::Text(n.blockName), u"B1");
  EXPECT_EQ(std::vector<double>({n.insertX, n.insertY, n.scaleX, n.scaleY, n.rotation, n.columnSpacing, n.rowSpacing}),
            std::vector<double>({-10.5, 11.25, 2.5, -0.75, 30.0, 7.5, -1.25}));
  EXPECT_EQ(n.columnCount, 3);
  EXPECT_EQ(n.rowCount, 4);

  // Looks B1 up by name because the space blocks come back in the same list, and the test does not
  // depend on their order.
  const CDxfBlock* readBlock = nullptr;
  for (CDxfEntity* b : dxftest::Entities(read.blocks)) {
    auto* candidate = static_cast<CDxfBlock*>(b);
    if (dxftest::Text(candidate->blockName) == u"B1") readBlock = candidate;
  }
  ASSERT_NE(readBlock, nullptr);
  EXPECT_EQ(readBlock->baseX, 1.5);
  EXPECT_EQ(readBlock->baseY, -2.5);
}
