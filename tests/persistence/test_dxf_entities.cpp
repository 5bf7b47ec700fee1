// Drawing entities: the vertex flags of SetPoints, assignment and self-assignment of every kind,
// reset, and the shared reading loop over a character stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "foundation/exceptions.h"
#include "persistence/dxf_entities.h"
#include "persistence/dxf_stream.h"

namespace {

// A stream over a text, for the reading loop. Advance counts the characters consumed.
class CTextStream final : public CDxfStream {
 public:
  explicit CTextStream(std::u16string text) : m_text(std::move(text)) {}
  bool IsOpen() const override { return true; }
  // Reports everything as written and keeps nothing, since these tests only read.
  std::int64_t Write(const void*, std::int64_t size, std::int64_t count) override { return size * count; }
  // Looks without moving, and goes on giving kDxfEndOfInput once the text is used up.
  char16_t Peek() override { return m_position < m_text.size() ? m_text[m_position] : kDxfEndOfInput; }
  // Fails at the end without moving, so m_position never passes the text's length.
  bool Advance() override {
    if (m_position >= m_text.size()) return false;
    ++m_position;
    return true;
  }
  std::size_t Position() const { return m_position; }

 private:
  std::u16string m_text;
  std::size_t m_position = 0;
};

// A line whose ReadGroup consumes one line of text and counts the groups.
class CCountingLine final : public CDxfLine {
 public:
  void ReadGroup(CDxfStream& stream) override {
    ++groups;
    // Takes the line together with its newline. The test for the end of input is needed as well:
    // ReadChar repeats that value forever on a last line without a newline.
    for (char16_t c = stream.ReadChar(); c != u'\n' && c != kDxfEndOfInput; c = stream.ReadChar()) {
    }
  }
  int groups = 0;
};

std::u16string Text(const CWideString& s) { return std::u16string(s.GetText()); }

TEST(DxfPolyline, SetPointsMarksStraightVerticesByTheirBulge) {
  CPointArray points(3);
  points[0] = {0.0, 0.0};
  points[1] = {10.0, 0.0};
  points[2] = {10.0, 5.0};
  CGrowArray<double> bulges(3);
  bulges[0] = 0.0;
  // Small enough to count as straight, yet the value itself is stored unchanged. The flag and the
  // bulge are therefore separate facts, and a reader of vertices must not derive one from the
  // other.
  bulges[1] = 0.00005;
  bulges[2] = 0.5;
  CDxfPolyline polyline;
  polyline.SetPoints(points, bulges, 1, 7, u"1F", u"LAYER", 3);
  ASSERT_EQ(polyline.vertices.GetSize(), 3);
  EXPECT_EQ(polyline.vertices[0].straight, 1);
  EXPECT_EQ(polyline.vertices[1].straight, 1);
  EXPECT_EQ(polyline.vertices[1].bulge, 0.00005);
  EXPECT_EQ(polyline.vertices[2].straight, 0);
  EXPECT_EQ(polyline.vertices[2].bulge, 0.5);
  EXPECT_EQ(polyline.vertices[2].y, 5.0);
  EXPECT_EQ(polyline.closed, 1);
  EXPECT_EQ(polyline.handleNumber, 7);
  EXPECT_EQ(Text(polyline.handleText), u"1F");
  EXPECT_EQ(Text(polyline.layerName), u"LAYER");
  EXPECT_EQ(polyline.colour, 3);

  // Without bulges every vertex is straight with bulge 0.0.
  polyline.SetPoints(points, CGrowArray<double>(), 0, 0, nullptr, nullptr, 0);
  // The same polyline is filled again, so this also shows that the flag 0 and bulge 0.5 of the
  // earlier third vertex are gone.
  for (const CDxfVertex& v : polyline.vertices) {
    EXPECT_EQ(v.straight, 1);
    EXPECT_EQ(v.bulge, 0.0);
  }
  EXPECT_EQ(polyline.closed, 0);

  // A bulge array shorter than the points leaves the rest straight instead of reading past it.
  CGrowArray<double> one(1, 0.5);
  polyline.SetPoints(points, one, 0, 0, nullptr, nullptr, 0);
  EXPECT_EQ(polyline.vertices[0].straight, 0);
  EXPECT_EQ(polyline.vertices[2].straight, 1);
  EXPECT_EQ(polyline.vertices[2].bulge, 0.0);
}

TEST(DxfPolyline, AssignSizesTheVerticesAndResetReleasesThem) {
  CDxfVertexArray four(4);
  // Vertex i is (i, -i), so every position has its own values; vertex 3 has y = -3.
  for (std::int64_t i = 0; i < 4; ++i) four[i] = CDxfVertex{double(i), double(-i), 1, 0.0};
  CDxfPolyline source;
  source.Set(four, 1, 2, u"A", u"L", 5);
  CDxfPolyline copy;
  copy.Assign(source);
  ASSERT_EQ(copy.vertices.GetSize(), 4);
  EXPECT_EQ(copy.vertices[3].y, -3.0);
  EXPECT_EQ(copy.closed, 1);
  EXPECT_EQ(Text(copy.layerName), u"L");

  CDxfPolyline empty;
  copy.Assign(empty);
  EXPECT_EQ(copy.vertices.GetSize(), 0);
  // Capacity 0, not only size 0: assigning an empty polyline gives the storage back.
  EXPECT_EQ(copy.vertices.GetCapacity(), 0);
  EXPECT_EQ(copy.closed, 0);

  source.Reset();
  EXPECT_EQ(source.vertices.GetCapacity(), 0);
  EXPECT_EQ(source.closed, 0);
  EXPECT_EQ(source.handleNumber, 0);
  EXPECT_EQ(source.colour, 0);
  EXPECT_EQ(Text(source.handleText), u"");
  EXPECT_EQ(Text(source.layerName), u"");
}

TEST(DxfEntity, SelfAssignmentOfEveryKindChangesNothing) {
  CDxfLine line;
  line.Set({1, 2}, {3, 4}, 9, u"H", u"L", 2);
  // An Assign that first reset its target or released its strings would lose the values here,
  // because source and target are one object.
  line.Assign(line);
  line.AssignCommon(line);
  EXPECT_EQ(line.endY, 4.0);
  EXPECT_EQ(Text(line.layerName), u"L");
  EXPECT_EQ(Text(line.handleText), u"H");

  CDxfVertexArray two(2);
  two[0] = CDxfVertex{1, 1, 1, 0.0};
  two[1] = CDxfVertex{2, 2, 0, 0.25};
  CDxfPolyline polyline;
  polyline.Set(two, 1, 0, nullptr, u"P", 0);
  polyline.Assign(polyline);
  // The argument is the polyline's own array. Resizing or clearing the vertices before reading the
  // argument would destroy the source.
  polyline.Set(polyline.vertices, 1, 0, nullptr, u"P", 0);
  ASSERT_EQ(polyline.vertices.GetSize(), 2);
  EXPECT_EQ(polyline.vertices[1].bulge, 0.25);

  CDxfCircle circle;
  circle.Set({5, 6}, 7, 0, nullptr, u"C", 1);
  circle.Assign(circle);
  EXPECT_EQ(circle.radius, 7.0);

  CDxfArc arc;
  arc.SetArc({1, 1}, 0.5, 1.5, 3, 0, nullptr, u"A", 0);
  // Both ways of assigning an arc are tried, as they copy different sets of fields.
  arc.AssignArc(arc);
  arc.Assign(arc);
  EXPECT_EQ(arc.startAngle, 0.5);
  EXPECT_EQ(arc.endAngle, 1.5);
  EXPECT_EQ(arc.radius, 3.0);

  CDxfEllipse ellipse;
  ellipse.Set({1, 2}, {3, 4}, 0.5, 0.1, 0.2, 0, nullptr, u"E", 0);
  ellipse.Assign(ellipse);
  EXPECT_EQ(ellipse.axisY, 4.0);
  EXPECT_EQ(ellipse.endParameter, 0.2);
  EXPECT_EQ(Text(ellipse.layerName), u"E");
}

TEST(DxfArc, AssignCopiesTheCirclePartAndAssignArcTheAnglesToo) {
  CDxfArc source;
  source.SetArc({10, 20}, 1.0, 2.0, 5.0, 4, u"4", u"S", 6);
  CDxfArc target;
  target.SetArc({0, 0}, 0.25, 0.75, 1.0, 0, nullptr, nullptr, 0);
  // Through Assign the target takes centre, radius and common fields but keeps its own angles,
  // 0.25 and 0.75. Code that wants a full copy of an arc has to call AssignArc.
  target.Assign(source);
  EXPECT_EQ(target.centreX, 10.0);
  EXPECT_EQ(target.centreY, 20.0);
  EXPECT_EQ(target.radius, 5.0);
  EXPECT_EQ(target.colour, 6);
  EXPECT_EQ(target.startAngle, 0.25);
  EXPECT_EQ(target.endAngle, 0.75);
  target.AssignArc(source);
  EXPECT_EQ(target.startAngle, 1.0);
  EXPECT_EQ(target.endAngle, 2.0);
  // The kind comes from the class and is not touched by either assignment.
  EXPECT_EQ(target.GetKind(), DxfEntityKind::kArc);
  target.Reset();
  EXPECT_EQ(target.radius, 0.0);
  EXPECT_EQ(target.startAngle, 0.0);
}

TEST(DxfEntity, KindsOfTheClasses) {
  // The numeric values themselves are pinned, so reordering the enumerators fails here even where
  // code using the names would still compile.
  EXPECT_EQ(static_cast<int>(CDxfLine().GetKind()), 0);
  EXPECT_EQ(static_cast<int>(CDxfPolyline().GetKind()), 1);
  EXPECT_EQ(static_cast<int>(CDxfCircle().GetKind()), 3);
  EXPECT_EQ(static_cast<int>(CDxfArc().GetKind()), 4);
  EXPECT_EQ(static_cast<int>(CDxfEllipse().GetKind()), 5);
}

TEST(DxfEntity, ReadStopsAtTheNextCodeZeroAndResetsFirst) {
  struct Case {
    const char* name;
    std::u16string text;
    int groups;
    std::size_t position;  // where the reading stops
  };
  // Reading skips blanks and stops before the zero, leaving it for the next reader. In the last
  // case the text up to index 7 is " 10", "1.0" and their newlines, and the zero is at index 8.
  // ReadGroup here takes a single line, so the code line and the value line count as two groups.
  const Case cases[] = {
      {"blanks then zero", u"   0\nLINE\n", 0, 3},
      {"end of input", u"", 0, 0},
      {"blanks to the end", u"  ", 0, 2},
      {"two groups", u" 10\n1.0\n0\n", 2, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCountingLine line;
    // All fields are filled first, so the zeros and the empty layer name afterwards can come only
    // from the reset at the start of Read. That holds for the empty input too.
    line.Set({1, 2}, {3, 4}, 5, u"H", u"L", 1);
    CTextStream stream(c.text);
    line.Read(stream);
    EXPECT_EQ(line.groups, c.groups);
    EXPECT_EQ(stream.Position(), c.position);
    EXPECT_EQ(line.startX, 0.0);
    EXPECT_EQ(line.handleNumber, 0);
    EXPECT_EQ(Text(line.layerName), u"");
  }
}

TEST(DxfStream, ReadCharConsumesUntilTheEnd) {
  CTextStream stream(u"AB");
  EXPECT_EQ(stream.Peek(), u'A');
  EXPECT_EQ(stream.ReadChar(), u'A');
  EXPECT_EQ(stream.ReadChar(), u'B');
  // Reading past the end gives the end value, and the position stays at 2.
  EXPECT_EQ(stream.ReadChar(), kDxfEndOfInput);
  EXPECT_EQ(stream.Position(), 2u);
}

}  // namespace
