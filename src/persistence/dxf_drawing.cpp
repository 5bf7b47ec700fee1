/*
 * Copies and empties the lists of a drawing. CloneDxfEntity picks the concrete class from GetKind
 * and lets CopyOf build a new entity through that class's own assignment; AppendClones does this
 * along a whole list. Assign only adds to what is there, so a drawing that is to equal the other
 * must be cleared first.
 */
#include "persistence/dxf_drawing.h"

#include <memory>


namespace {

// The cast is unchecked, so T must be the class that GetKind stands for.
template <typename T>
CDxfEntity* CopyOf(const CDxfEntity& entity, void (T::*assign)(const T&)) {
  auto copy = std::make_unique<T>();
  (copy.get()->*assign)(static_cast<const T&>(entity));
  return copy.release();
}

// Appends a clone of every entity of the source list to the destination list.
void AppendClones(const COwnedList<CDxfEntity>& source, COwnedList<CDxfEntity>& destination) {
  auto position = source.MakePosition();
  for (bool on = source.MoveToFirst(position); on; on = source.MoveNext(position)) {
    // The clone stays in the unique_ptr until the append has returned, so an exception there frees
    // it; after release the list is its only owner.
    std::unique_ptr<CDxfEntity> clone(CloneDxfEntity(*source.PayloadAt(position)));
    destination.AppendPayload(clone.get());
    clone.release();
  }
}

}  // namespace

CDxfEntity* CloneDxfEntity(const CDxfEntity& entity) {
  switch (entity.GetKind()) {
    case DxfEntityKind::kLine:
      return CopyOf<CDxfLine>(entity, &CDxfLine::Assign);
    case DxfEntityKind::kPolyline:
      return CopyOf<CDxfPolyline>(entity, &CDxfPolyline::Assign);
    case DxfEntityKind::kCircle:
      return CopyOf<CDxfCircle>(entity, &CDxfCircle::Assign);
    case DxfEntityKind::kArc:
      return CopyOf<CDxfArc>(entity, &CDxfArc::AssignArc);
    case DxfEntityKind::kEllipse:
      return CopyOf<CDxfEllipse>(entity, &CDxfEllipse::Assign);
    case DxfEntityKind::kLwPolyline:
      return CopyOf<CDxfLwPolyline>(entity, &CDxfLwPolyline::AssignLw);
    case DxfEntityKind::kBlock:
      return CopyOf<CDxfBlock>(entity, &CDxfBlock::AssignBlock);
    case DxfEntityKind::kInsert:
      return CopyOf<CDxfInsert>(entity, &CDxfInsert::AssignInsert);
    default:
      break;
  }
  // The copy answers kOther whatever the source's class was.
  auto copy = std::make_unique<CDxfOtherEntity>();
  copy->AssignCommon(entity);
  return copy.release();
}

CDxfDrawing::~CDxfDrawing() = default;

void CDxfDrawing::Assign(const CDxfDrawing& other) {
  // Without this test the loops would append to the very lists they walk.
  if (&other == this) return;
  auto position = other.layers.MakePosition();
  for (bool on = other.layers.MoveToFirst(position); on; on = other.layers.MoveNext(position)) {
    layers.AppendPayload(other.layers.PayloadAt(position));
  }
  AppendClones(other.blocks, blocks);
  AppendClones(other.entities, entities);
}

void CDxfDrawing::Clear() {
  entities.RemoveAll();
  blocks.RemoveAll();
  layers.RemoveAll();
  layerHandleCounter = kFirstLayerHandle;
}

void CDxfDrawing::AddLayer(const CWideString& name, std::int64_t colour) { layers.AppendPayload(CDxfLayer{name, colour}); }
