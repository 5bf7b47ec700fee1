// The drawing container: assignment appends copies of the other drawing's layers, blocks and
// entities (each a new object of the same kind with the same contents), clearing deletes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "persistence/dxf_drawing.h"

namespace {

// An entity of a kind the drawing cannot copy yet.
class COtherEntity final : public CDxfEntity {
 public:
  // The stream overrides do nothing; only the kind matters to the copy.
  void Write(CDxfStream&) override {}
  DxfEntityKind GetKind() const override { return DxfEntityKind::kOther; }
  void ReadGroup(CDxfStream&) override {}
};

// Gives the payloads in list order. The pointers still belong to the list, so they are good only
// until it is cleared or destroyed.
std::vector<CDxfEntity*> Entities(const COwnedList<CDxfEntity>& list) {
  std::vector<CDxfEntity*> entities;
  auto position = list.MakePosition();
  // MoveToFirst returns false on an empty list, which then gives an empty vector.
  for (bool on = list.MoveToFirst(position); on; on = list.MoveNext(position)) {
    entities.push_back(list.PayloadAt(position));
  }
  return entities;
}

TEST(DxfDrawingTest, AssignmentAppendsCopiesOfEverything) {
  CDxfDrawing source;
  EXPECT_EQ(source.layerHandleCounter, 100);
  auto* line = new CDxfLine();
  line->Set({1, 2}, {3, 4}, 7, u"A1", u"walls", 5);
  source.AppendEntity(line);
  auto* arc = new CDxfArc();
  arc->SetArc({5, 6}, 0.5, 1.5, 2.0, 0, nullptr, nullptr, 1);
  source.AppendEntity(arc);
  auto* polyline = new CDxfPolyline();
  CDxfVertexArray vertices;
  vertices.Append({0, 0, 1, 0.0});
  vertices.Append({4, 0, 1, 0.0});
  // The one vertex with a zero flag and a bulge, looked up again in the copy to show that whole
  // vertices are carried over.
  vertices.Append({4, 3, 0, 0.5});
  polyline->Set(vertices, 1, 0, nullptr, nullptr, 0);
  source.AppendEntity(polyline);
  auto* ellipse = new CDxfEllipse();
  ellipse->Set({0, 0}, {3, 0}, 0.5, 0.0, 6.0, 0, nullptr, nullptr, 0);
  source.AppendEntity(ellipse);
  auto* circle = new CDxfCircle();
  circle->Set({9, 9}, 1.5, 0, nullptr, nullptr, 0);
  // The block list takes an entity of another kind too, and the copy must keep it a circle.
  source.AppendBlock(circle);
  source.AddLayer(u"walls", 3);

  CDxfDrawing copy;
  // This circle stays at index 0, so the four copies follow at 1 to 4 and the total is 5.
  copy.AppendEntity(new CDxfCircle());  // assignment appends
  copy = source;
  // As assignment appends, a drawing assigned to itself would otherwise grow from 5 entities to
  // 10.
  copy.Assign(copy);  // nothing
  const std::vector<CDxfEntity*> entities = Entities(copy.entities);
  ASSERT_EQ(entities.size(), 5u);
  ASSERT_EQ(Entities(copy.blocks).size(), 1u);
  ASSERT_EQ(copy.layers.GetCount(), 1);
  auto position = copy.layers.MakePosition();
  ASSERT_TRUE(copy.layers.MoveToFirst(position));
  EXPECT_EQ(std::u16string(copy.layers.PayloadAt(position).name.GetText()), u"walls");
  EXPECT_EQ(copy.layers.PayloadAt(position).colour, 3);

  const auto* lineCopy = dynamic_cast<const CDxfLine*>(entities[1]);
  ASSERT_NE(lineCopy, nullptr);
  // Each drawing deletes its own entities, so a shared pointer would be deleted twice.
  EXPECT_NE(lineCopy, line);
  EXPECT_EQ(lineCopy->endY, 4.0);
  EXPECT_EQ(lineCopy->colour, 5);
  EXPECT_EQ(std::u16string(lineCopy->layerName.GetText()), u"walls");
  const auto* arcCopy = dynamic_cast<const CDxfArc*>(entities[2]);
  ASSERT_NE(arcCopy, nullptr);
  // The angles are worth checking: CDxfArc::Assign copies only the circle part, so the drawing's
  // copy has to carry them as well.
  EXPECT_EQ(arcCopy->endAngle, 1.5);
  EXPECT_EQ(arcCopy->radius, 2.0);
  const auto* polylineCopy = dynamic_cast<const CDxfPolyline*>(entities[3]);
  ASSERT_NE(polylineCopy, nullptr);
  ASSERT_EQ(polylineCopy->vertices.GetSize(), 3);
  EXPECT_EQ(polylineCopy->vertices[2].bulge, 0.5);
  EXPECT_EQ(polylineCopy->closed, 1);
  const auto* ellipseCopy = dynamic_cast<const CDxfEllipse*>(entities[4]);
  ASSERT_NE(ellipseCopy, nullptr);
  EXPECT_EQ(ellipseCopy->ratio, 0.5);
  const auto* blockCopy = dynamic_cast<const CDxfCircle*>(Entities(copy.blocks)[0]);
  ASSERT_NE(blockCopy, nullptr);
  EXPECT_EQ(blockCopy->radius, 1.5);

  // Moved off its starting value so that the reset by Clear can be seen.
  copy.layerHandleCounter = 104;
  copy.Clear();
  EXPECT_TRUE(copy.entities.IsEmpty());
  EXPECT_TRUE(copy.blocks.IsEmpty());
  EXPECT_TRUE(copy.layers.IsEmpty());
  EXPECT_EQ(copy.layerHandleCounter, 100);
}

TEST(DxfDrawingTest, OtherKindsCopyAsOtherEntitiesWithTheirCommonFields) {
  CDxfDrawing source;
  source.AppendEntity(new CDxfLine());
  auto* other = new COtherEntity();
  other->SetCommon(3, u"2F", u"L", 5);
  source.AppendEntity(other);
  CDxfDrawing copy;
  copy.Assign(source);
  // An entity of an unknown kind is not dropped; the count stays 2 and the order is kept.
  ASSERT_EQ(copy.entities.GetCount(), 2);
  // COtherEntity does not derive from CDxfOtherEntity, so this cast succeeds only on a new object
  // of the substitute class. That object has the handle, layer and colour fields but nothing
  // specific to the source's class.
  const auto* otherCopy = dynamic_cast<const CDxfOtherEntity*>(Entities(copy.entities)[1]);
  ASSERT_NE(otherCopy, nullptr);
  EXPECT_EQ(std::u16string(otherCopy->handleText.GetText()), u"2F");
  EXPECT_EQ(otherCopy->colour, 5);
}

}  // namespace
