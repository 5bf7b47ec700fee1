// The definition of a CAD model from the entities of its drawing.
#include <memory>

#include "models/cad_model.h"

namespace {

// Deletes every handler of the array and empties it, leaving a capacity of count.
void ResetHandlers(CGrowArray<CCadEntityHandler*>& handlers, std::int64_t count) {
  for (CCadEntityHandler*& handler : handlers) {
    delete handler;
    // Nulled at once, so the array holds no dangling pointer while its capacity and size change.
    handler = nullptr;
  }
  handlers.SetCapacity(count, false);
  handlers.SetSize(0, false, false);
}

template <typename Handler>
Handler* AppendHandler(CGrowArray<CCadEntityHandler*>& handlers, std::unique_ptr<Handler> handler) {
  // The array gets the pointer while the unique_ptr still owns the handler, so an exception out of
  // Append frees it. After release the array is the owner.
  handlers.Append(handler.get());
  return handler.release();
}

}  // namespace

// Blocks are built before entities because an insert among the entities looks up its block in
// m_ownedObjects, which must be filled by then.
void CGeoCadModel::BuildFromCadEntities() {
  m_layerReferences.SetCapacity(m_drawing.layers.GetCount(), false);
  m_layerReferences.SetSize(0, false, false);
  auto layer = m_drawing.layers.MakePosition();
  for (bool on = m_drawing.layers.MoveToFirst(layer); on; on = m_drawing.layers.MoveNext(layer)) {
    // These are addresses inside m_drawing and own nothing: they hold only as long as its layers
    // stay in place.
    m_layerReferences.Append(&m_drawing.layers.PayloadAt(layer));
  }

  ResetHandlers(m_ownedObjects, m_drawing.blocks.GetCount());
  auto block = m_drawing.blocks.MakePosition();
  for (bool on = m_drawing.blocks.MoveToFirst(block); on; on = m_drawing.blocks.MoveNext(block)) {
    CDxfEntity& entity = *m_drawing.blocks.PayloadAt(block);
    std::unique_ptr<CCadEntityHandler> handler(CreateCadEntityHandler(entity));
    handler->Update();
    AppendHandler(m_ownedObjects, std::move(handler));
  }

  ResetHandlers(m_handlers, m_drawing.entities.GetCount());
  auto entity = m_drawing.entities.MakePosition();
  for (bool on = m_drawing.entities.MoveToFirst(entity); on; on = m_drawing.entities.MoveNext(entity)) {
    AppendHandler(m_handlers, std::unique_ptr<CCadEntityHandler>(CreateCadEntityHandler(*m_drawing.entities.PayloadAt(entity))));
  }
  for (CCadEntityHandler* handler : m_handlers) {
    if (handler->entity->GetKind() == DxfEntityKind::kInsert) {
      auto* insert = static_cast<CCadInsertHandler*>(handler);
      // The block is attached ahead of the insert's Update below. A name that no block bears
      // passes null to AttachBlock.
      insert->AttachBlock(FindBlockHandler(insert->Insert().blockName));
    }
    handler->Update();
  }
}

// The first block whose name matches wins, ignoring case for a to z alone: "Door" finds "DOOR",
// but accented letters must match exactly.
CCadBlockHandler* CGeoCadModel::FindBlockHandler(const CWideString& name) const {
  for (CCadEntityHandler* handler : m_ownedObjects) {
    if (handler == nullptr || handler->entity == nullptr || handler->entity->GetKind() != DxfEntityKind::kBlock) continue;
    auto* block = static_cast<CCadBlockHandler*>(handler);
    const CWideString& blockName = block->Block().blockName;
    if (blockName.GetLength() != name.GetLength()) continue;
    bool same = true;
    for (std::int64_t i = 0; same && i < name.GetLength(); ++i) {
      char16_t a = blockName[i];
      char16_t b = name[i];
      if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - 32);
      if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - 32);
      same = a == b;
    }
    if (same) return block;
  }
  return nullptr;
}

// The order matters: the handlers are built before their kinds are checked, and the extent is
// computed before the setup that uses it.
bool CGeoCadModel::DefineFromDrawing() {
  ReleaseParts();
  BuildFromCadEntities();
  bool supported = false;
  for (const CCadEntityHandler* handler : m_handlers) {
    if (handler->entity->GetKind() != DxfEntityKind::kOther) supported = true;
  }
  // Without a supported entity the extent is (0, 0, 0, 0); the model is set up either way.
  ComputeExtent();
  SetupFromExtent();
  return supported;
}

int CGeoCadModel::DefineFromCadFile(const char16_t* fileName) {
  m_drawing.Clear();
  const bool read = m_drawing.ReadFile(fileName);
  // A failed read still defines the model from whatever the drawing then holds; in the returned
  // code the read result outranks the supported flag.
  const bool supported = DefineFromDrawing();
  if (!read) return kCadUnreadable;
  return supported ? kCadDefined : kCadNothingSupported;
}

int CGeoCadModel::DefineFromCadStream(const void* block, std::int64_t size) {
  m_drawing.Clear();
  std::int64_t consumed = 0;
  const bool read = m_drawing.ReadMemory(block, size, &consumed);
  const bool supported = DefineFromDrawing();
  // A read that succeeds without consuming a byte counts as unreadable too.
  if (!read || consumed == 0) return kCadUnreadable;
  return supported ? kCadDefined : kCadNothingSupported;
}

// Passes the same flag as the writing overload, so a caller can size the block with it first.
std::int64_t CGeoCadModel::WriteModelAsDxf() const { return m_drawing.GetDxfSize(true); }

bool CGeoCadModel::WriteModelAsDxf(void* block, std::int64_t size) const {
  return m_drawing.WriteToMemory(block, size, true);
}

// The model is local and gone on return, so the caller learns the outcome code and nothing else.
int DefineModelFromCadFile(const char16_t* fileName) {
  CGeoCadModel model;
  return model.DefineFromCadFile(fileName);
}

int DefineModelFromCadStream(const void* block, std::int64_t size) {
  CGeoCadModel model;
  return model.DefineFromCadStream(block, size);
}
