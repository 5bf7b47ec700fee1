// CAD models defined from DXF text, and the block and insert handlers that place blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dxf_test_support.h"
#include "models/cad_model.h"
#include "support/host_fixture.h"

namespace {

// Runs DXF text through the model definition calls, and drives the block and insert handlers
// directly. The model tests join records into a drawing, define a model from a file or a block of
// memory, and compare result codes, extents, box sizes and handlers. The handler tests skip the
// text: they fill entities by hand, call Update, then SetDensity, Begin, NextPart and NextPoint in
// that order. An insert draws through the handler of its block, so that handler must outlive it.
constexpr double kPi = 3.141592653589793;

// Both arguments are pasted in as they are, so each must be empty or end with a newline; otherwise
// its last value would run into the "0" before ENDSEC. BLOCKS comes before ENTITIES.
std::string Drawing(const std::string& blocks, const std::string& entities) {
  return "0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

// One line from (0, 0) to (1, 0), so a placed copy at scale 1 is one unit wide. The name is in
// lower case on purpose: an insert below asks for UNIT.
const std::string kUnitBlock = "0\nBLOCK\n2\nunit\n10\n0\n20\n0\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n0\nENDBLK\n";

class CadDefinitionTest : public zkeltest::HostTest {};

TEST_F(CadDefinitionTest, ResultCodesOfFilesAndBlocks) {
  dxftest::ScratchFolder folder;
  const std::string onlyText = Drawing("", "0\nTEXT\n1\nhello\n");
  // The section is closed and holds a usable line, so the missing EOF alone accounts for the
  // result 1.
  const std::string noEof = "0\nSECTION\n2\nENTITIES\n0\nLINE\n11\n1\n0\nENDSEC\n";
  const std::string onlyBlocks = Drawing(kUnitBlock, "");
  const std::string line = Drawing("", "0\nLINE\n11\n1\n");
  struct Case {
    const char* name;
    std::string text;
    int result;
  };
  // Result 0 is a drawing with something to show. 2 is text that reads to its EOF but leaves
  // nothing to show: TEXT is dropped, and a block that no insert places does not count. 1 is input
  // that cannot be read to an EOF, the empty one included.
  const Case cases[] = {{"only text", onlyText, 2}, {"no EOF", noEof, 1}, {"blocks alone", onlyBlocks, 2},
                        {"a line", line, 0}, {"empty", "", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Path("drawing.dxf");
    dxftest::WriteFile(path, c.text);
    EXPECT_EQ(DefineModelFromCadFile(dxftest::Wide(path).c_str()), c.result);
    EXPECT_EQ(DefineModelFromCadStream(c.text.data(), static_cast<std::int64_t>(c.text.size())), c.result);
    // With kUnknownSize the NUL is the only mark of the end, so it has to be part of the string's
    // own data. The empty case becomes a block of a single NUL.
    const std::string terminated = c.text + std::string(1, '\0');
    EXPECT_EQ(DefineModelFromCadStream(terminated.data(), CDxfMemoryStream::kUnknownSize), c.result);
  }
  // A file that is not there, a path with an empty file name and a null block all share code 1
  // with text that lacks its EOF.
  EXPECT_EQ(DefineModelFromCadFile(dxftest::Wide(folder.Path("missing.dxf")).c_str()), 1);
  EXPECT_EQ(DefineModelFromCadFile(dxftest::Wide(folder.Path("")).c_str()), 1);
  EXPECT_EQ(DefineModelFromCadStream(nullptr, 10), 1);
}

// A value holding a lone CR (a layer name "L", CR, "11", CR, "500") ends its line in a file as in a
// block: both give one model.
TEST_F(CadDefinitionTest, ALoneCarriageReturnReadsAlikeFromFileAndMemory) {
  dxftest::ScratchFolder folder;
  // The lone CRs come after the group 11 of 60. A route that ends lines at them meets a second
  // group 11 and moves the end to 500; a route that does not stays at 60. The extents and box
  // sizes below would then differ.
  const std::string text = Drawing("", "0\nLINE\n10\n0\n20\n0\n11\n60\n21\n36\n8\nL\r11\r500\n");
  const std::string path = folder.Path("cr.dxf");
  dxftest::WriteFile(path, text);
  CGeoCadModel fromFile;
  ASSERT_EQ(fromFile.DefineFromCadFile(dxftest::Wide(path).c_str()), 0);
  CGeoCadModel fromMemory;
  ASSERT_EQ(fromMemory.DefineFromCadStream(text.data(), static_cast<std::int64_t>(text.size())), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(fromFile.GetExtent()[i], fromMemory.GetExtent()[i]) << i;
  EXPECT_EQ(fromFile.GetBoxWidth(), fromMemory.GetBoxWidth());
  EXPECT_EQ(fromFile.GetBoxHeight(), fromMemory.GetBoxHeight());
}

TEST_F(CadDefinitionTest, ExtentYFlipAndMargins) {
  const std::string text = Drawing("", "0\nLINE\n10\n0\n20\n10\n11\n100\n21\n30\n");
  CGeoCadModel model;
  ASSERT_EQ(model.DefineFromCadStream(text.data(), static_cast<std::int64_t>(text.size())), 0);
  ASSERT_TRUE(model.IsYAxisFlipped());
  // The extent is ordered min x, min y, max x, max y. The flip negates y, which also swaps the
  // ends: 10 to 30 becomes -30 to -10.
  EXPECT_EQ(model.GetExtent()[1], -30.0);
  EXPECT_EQ(model.GetExtent()[3], -10.0);

  const std::string box = Drawing("", "0\nLINE\n10\n0\n20\n0\n11\n100\n21\n50\n");
  CGeoCadModel boxed;
  ASSERT_EQ(boxed.DefineFromCadStream(box.data(), static_cast<std::int64_t>(box.size())), 0);
  boxed.SetYAxisFlipped(false);
  boxed.SetBoxMarginTop(5);
  boxed.SetBoxMarginBottom(5);
  boxed.SetBoxMarginLeft(2);
  boxed.SetBoxMarginRight(3);
  EXPECT_EQ(boxed.GetBoxOriginX(), -2.0);
  EXPECT_EQ(boxed.GetBoxOriginY(), -5.0);
  // The line is 100 by 50. Width is 100 + 2 + 3 and height 50 + 5 + 5, while the origin moves out
  // by the left margin to -2. Top and bottom are equal, so the origin's -5 does not tell which of
  // them it uses.
  EXPECT_EQ(boxed.GetBoxWidth(), 105.0);
  EXPECT_EQ(boxed.GetBoxHeight(), 60.0);
}

TEST_F(CadDefinitionTest, InsertsResolveByNameAndAnUnresolvedOneKeepsTheZeroBox) {
  const std::string text =
      Drawing(kUnitBlock, "0\nINSERT\n2\nUNIT\n10\n10\n20\n20\n0\nINSERT\n2\nnone\n0\nCIRCLE\n10\n50\n20\n50\n40\n1\n");
  CGeoCadModel model;
  ASSERT_EQ(model.DefineFromCadStream(text.data(), static_cast<std::int64_t>(text.size())), 0);
  ASSERT_EQ(model.GetHandlers().GetSize(), 3);
  // Handlers stand in the order of the records, so the casts hold only for the first two; the
  // third belongs to the circle.
  auto* resolved = static_cast<CCadInsertHandler*>(model.GetHandlers()[0]);
  auto* unresolved = static_cast<CCadInsertHandler*>(model.GetHandlers()[1]);
  // UNIT finds the block named unit, so the lookup ignores case.
  EXPECT_NE(resolved->blockHandler, nullptr);
  EXPECT_EQ(unresolved->blockHandler, nullptr);
  // The insert point 10 plus the block's x range 0 to 1.
  EXPECT_EQ(resolved->minX, 10.0);
  EXPECT_EQ(resolved->maxX, 11.0);
  EXPECT_FALSE(unresolved->IsValid(1.0));
  // Walking an unresolved insert is allowed and ends at once, even for a caller that did not ask
  // IsValid.
  unresolved->Begin();
  EXPECT_FALSE(unresolved->NextPart());
  // The unresolved insert's box (0, 0, 0, 0) takes part in the extent.
  EXPECT_EQ(model.GetExtent()[0], 0.0);
  // The circle's right edge, 50 + 1. Without the zero box the left edge would be 10, that of the
  // resolved insert.
  EXPECT_EQ(model.GetExtent()[2], 51.0);

  // A copy of the model converts its own copy of the drawing.
  std::unique_ptr<CGeoModel> copy(model.Clone());
  auto& cad = static_cast<CGeoCadModel&>(*copy);
  ASSERT_EQ(cad.GetHandlers().GetSize(), 3);
  // Handlers point at entities, so a shared pointer would tie the copy to the lifetime of the
  // first model.
  EXPECT_NE(cad.GetHandlers()[0]->entity, model.GetHandlers()[0]->entity);
  EXPECT_NE(static_cast<CCadInsertHandler*>(cad.GetHandlers()[0])->blockHandler, nullptr);

  // Called without a buffer it gives the byte count, which sizes the buffer for the second call.
  const std::int64_t size = model.WriteModelAsDxf();
  ASSERT_GT(size, 0);
  std::string written(static_cast<std::size_t>(size), '\0');
  EXPECT_TRUE(model.WriteModelAsDxf(written.data(), size));
  // One byte too few is refused. The same buffer is read back next, so a refused call that spoiled
  // the text would show there.
  EXPECT_FALSE(model.WriteModelAsDxf(written.data(), size - 1));
  CGeoCadModel again;
  EXPECT_EQ(again.DefineFromCadStream(written.data(), size), 0);
  EXPECT_EQ(again.GetHandlers().GetSize(), 3);
}

TEST(CadCompositeHandlers, InsertPlacesPointsAndTurnsDirections) {
  CDxfBlock block;
  block.blockName = u"B";
  auto* line = new CDxfLine;
  line->Set({0.0, 0.0}, {1.0, 0.0}, 0, nullptr, nullptr, 0);
  block.entities.AppendPayload(line);
  CCadBlockHandler blockHandler(block);
  // The block handler is brought up to date first, because the insert's placement builds on it.
  blockHandler.Update();
  CDxfInsert insert;
  insert.rotation = 90.0;
  insert.scaleX = 2.0;
  insert.scaleY = 1.0;
  insert.insertX = 10.0;
  CCadInsertHandler handler(insert);
  handler.AttachBlock(&blockHandler);
  handler.Update();
  // Compared exactly: a cosine computed from a rounded pi / 2 would be about 6e-17, not 0, so
  // quarter turns must give whole values.
  EXPECT_EQ(handler.sinRotation, 1.0);
  EXPECT_EQ(handler.cosRotation, 0.0);
  // Scaling makes (2, 0), the quarter turn (0, 2), the insert point (10, 2), and y comes out
  // negated: (10, -2).
  const CPoint2D placed = handler.TransformPoint({1.0, 0.0});
  EXPECT_EQ(placed.x, 10.0);
  EXPECT_EQ(placed.y, -2.0);
  EXPECT_TRUE(handler.IsValid(1.0));
  handler.SetDensity(1.0);
  handler.Begin();
  ASSERT_TRUE(handler.NextPart());
  CPoint2D p{0, 0};
  // Starts away from the expected 0, so a direction that is never written fails the check.
  double direction = 1.0;
  int points = 0;
  while (handler.NextPoint(p, direction)) {
    EXPECT_NEAR(direction, 0.0, 1e-12);  // a block line along +x, turned and stretched
    ++points;
  }
  EXPECT_EQ(points, 3);  // the block line sampled at density 2: 0, 0.5, 1
  // p still holds the last point, so the NextPoint call that returned false must leave it alone.
  EXPECT_EQ(p.y, -2.0);
  EXPECT_FALSE(handler.NextPart());

  // Mirrored: still valid, directions still the normal of the placed line.
  CDxfInsert mirrored;
  mirrored.scaleX = -1.0;
  CCadInsertHandler mirror(mirrored);
  mirror.AttachBlock(&blockHandler);
  mirror.Update();
  EXPECT_TRUE(mirror.IsValid(1.0));
  mirror.SetDensity(1.0);
  mirror.Begin();
  ASSERT_TRUE(mirror.NextPart());
  ASSERT_TRUE(mirror.NextPoint(p, direction));
  EXPECT_NEAR(direction, -kPi / 2, 1e-12);

  struct Rotation {
    double degrees;
    double s;
    double c;
  };
  // Each angle is a turn that reduces to a quarter step, such as -270 to 90, and must give the
  // same exact values.
  for (const Rotation& r : {Rotation{360, 0, 1}, Rotation{-270, 1, 0}, Rotation{-180, 0, -1}, Rotation{-90, -1, 0},
                            Rotation{270, -1, 0}}) {
    CDxfInsert turned;
    turned.rotation = r.degrees;
    CCadInsertHandler h(turned);
    h.PrepareRotation();
    EXPECT_EQ(h.sinRotation, r.s) << r.degrees;
    EXPECT_EQ(h.cosRotation, r.c) << r.degrees;
  }
}

TEST(CadCompositeHandlers, BlocksAndPolylinesOfEveryShape) {
  CDxfBlock empty;
  CCadBlockHandler emptyHandler(empty);
  emptyHandler.Update();
  // With no entities to measure the box is all zeros, not the inverted limits a minimum search
  // might start from.
  EXPECT_EQ(emptyHandler.minX, 0.0);
  EXPECT_EQ(emptyHandler.maxY, 0.0);
  EXPECT_FALSE(emptyHandler.IsValid(1.0));
  emptyHandler.Begin();
  EXPECT_FALSE(emptyHandler.NextPart());

  CDxfLwPolyline square;
  CDxfVertexArray vertices(4);
  vertices[0] = {0, 0, 1, 0};
  vertices[1] = {10, 0, 1, 0};
  vertices[2] = {10, 10, 1, 0};
  vertices[3] = {0, 10, 1, 0};
  for (const bool closed : {true, false}) {
    square.Set(vertices, closed ? 1 : 0, 0, nullptr, nullptr, 0);
    // Made anew in each round, after Set has changed the polyline it refers to.
    std::unique_ptr<CCadEntityHandler> handler(CreateCadEntityHandler(square));
    auto* polyline = dynamic_cast<CCadPolylineHandler*>(handler.get());
    ASSERT_NE(polyline, nullptr);
    handler->Update();
    // Closing adds the segment from (0, 10) back to (0, 0).
    EXPECT_EQ(polyline->segmentDirections.GetSize(), closed ? 4 : 3);
    // One point per 10 units, which is the length of a side, so each segment yields just its
    // start.
    handler->SetDensity(0.1);
    handler->Begin();
    ASSERT_TRUE(handler->NextPart());
    CPoint2D p{0, 0};
    double d = 0;
    std::vector<CPoint2D> points;
    while (handler->NextPoint(p, d)) points.push_back(p);
    ASSERT_EQ(points.size(), 4u);  // closed: one per segment; open: three and the end
    EXPECT_EQ(points.back().x, 0.0);
    EXPECT_EQ(points.back().y, 10.0);
    EXPECT_EQ(handler->IsClosed(), closed);
  }

  CDxfOtherEntity other;
  std::unique_ptr<CCadEntityHandler> otherHandler(CreateCadEntityHandler(other));
  EXPECT_FALSE(otherHandler->IsValid(1.0));
  CPoint2D p{0, 0};
  double d = 0;
  EXPECT_FALSE(otherHandler->NextPoint(p, d));
}

}  // namespace
