/*
 * Keeps a private copy of an image behind an edge result identifier. AllocateResultOver copies the
 * image and registers the holder with DestroyResult as its destroy function. GetResult and Free
 * find the holder through LookUp, which turns away identifiers of other types.
 */
#include "zor/edge_results.h"

#include "host/internal.h"
#include "zor/buffers.h"
#include "zor/objects.h"
#include "zor/testing.h"

namespace zor::edge {
namespace {

struct EdgeResult {
  // Owned by the result: GetResult hands out this identifier without giving up ownership.
  ZorId image = 0;
};

void DestroyResult(void* object) {
  auto* result = static_cast<EdgeResult*>(object);
  FreeBuffer(result->image);
  delete result;
}

// The result behind an identifier, or null when it is not an edge result.
EdgeResult* LookUp(ZorId id) {
  std::int64_t type = 0;
  void* object = nullptr;
  // The object pointer is untyped, so the type must match before the cast.
  if (!detail::PeekObject(id, &type, &object, nullptr) || type != kTypeEdgeResult) return nullptr;
  return static_cast<EdgeResult*>(object);
}

}  // namespace

ZorId AllocateResultOver(ZorId image) {
  if (detail::PeekType(image) != kTypeImageBuffer) return 0;
  const ZorId copy = AllocateBufferLike(image, kDefault, kDefault, kDefault, kDefault, kDefault);
  if (copy == 0) return 0;
  if (!CopyBuffer(image, copy)) {
    FreeBuffer(copy);
    return 0;
  }
  auto* result = new EdgeResult{copy};
  const ZorId id = RegisterObject(InquireObjectSystem(image), 0, kTypeEdgeResult, result, DestroyResult);
  // Without an identifier nothing else would release the holder, so it and its copy go here, and 0
  // is returned.
  if (id == 0) DestroyResult(result);
  return id;
}

ZorInt64 GetResult(ZorId result, ZorInt64 index, ZorInt64 item, ZorInt64* out) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zoredge, 108);
  const EdgeResult* r = LookUp(result);
  const ZorInt64 value = r != nullptr && index == kWholeResult && item == kResultImage ? r->image : 0;
  if (out != nullptr) *out = value;
  return value;
}

bool Free(ZorId id) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zoredge, 102);
  if (LookUp(id) == nullptr) {
    detail::LogFreeRequest(id);  // the generic release logs the others
    return false;
  }
  return ReleaseHostObject(id);
}

}  // namespace zor::edge
