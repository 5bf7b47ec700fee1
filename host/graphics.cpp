#include "zor/graphics.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "host/internal.h"
#include "zor/buffers.h"
#include "zor/objects.h"

namespace zor {
namespace {

constexpr double kStartColour = 255.0;

struct GraphicContext {
  std::atomic<double> colour{kStartColour};
};

// One drawn primitive: its kind and colour, and its coordinates in destination pixels.
struct GraphicRecord {
  ZorInt64 kind = 0;
  double colour = 0.0;
  std::vector<double> coordinates;
};

struct GraphicList {
  std::mutex mutex;
  std::vector<GraphicRecord> records;
};

// The built-in default context is registered without an object; its state lives here.
GraphicContext& DefaultContext() {
  static GraphicContext* context = new GraphicContext();  // lives as long as the process
  return *context;
}

ZorId ResolveSystem(ZorId system) {
  if (system == kDefault) system = kDefaultSystem;
  return detail::PeekType(system) == kTypeSystem ? system : 0;
}

GraphicContext* FindContext(ZorId id) {
  if (id == kDefault) id = kDefaultGraphicContext;
  ZorInt64 type = 0;
  void* object = nullptr;
  if (!detail::PeekObject(id, &type, &object, nullptr) || type != kTypeGraphicContext) return nullptr;
  return object != nullptr ? static_cast<GraphicContext*>(object) : &DefaultContext();
}

GraphicList* FindList(ZorId id) {
  ZorInt64 type = 0;
  void* object = nullptr;
  if (!detail::PeekObject(id, &type, &object, nullptr) || type != kTypeGraphicList) return nullptr;
  return static_cast<GraphicList*>(object);
}

template <typename T>
ZorId Register(ZorId system, ZorInt64 type, ZorId* out) {
  if (out != nullptr) *out = 0;
  system = ResolveSystem(system);
  if (system == 0) return 0;
  auto object = std::make_unique<T>();
  const ZorId id = RegisterObject(system, 0, type, object.get(), [](void* p) { delete static_cast<T*>(p); });
  if (id == 0) return 0;
  object.release();  // owned by the registry now
  if (out != nullptr) *out = id;
  return id;
}

bool Release(ZorId id, ZorInt64 type) {
  if (detail::PeekType(id) != type || id == kDefaultGraphicContext) return false;
  return ReleaseHostObject(id);
}

}  // namespace

ZorId AllocateGraphicContext(ZorId system, ZorId* out) {
  ZOR_COUNT_CALL(196);
  return Register<GraphicContext>(system, kTypeGraphicContext, out);
}

bool FreeGraphicContext(ZorId graphicContext) { return Release(graphicContext, kTypeGraphicContext); }

bool SetGraphicColour(ZorId graphicContext, double colour) {
  ZOR_COUNT_CALL(1987);
  GraphicContext* context = FindContext(graphicContext);
  if (context == nullptr) return false;
  context->colour.store(colour);
  return true;
}

double GraphicColour(ZorId graphicContext) {
  const GraphicContext* context = FindContext(graphicContext);
  return context != nullptr ? context->colour.load() : 0.0;
}

bool ClearGraphic(ZorId graphicContext, ZorId destination) {
  ZOR_COUNT_CALL(200);
  const GraphicContext* context = FindContext(graphicContext);
  if (context == nullptr) return false;
  if (GraphicList* list = FindList(destination)) {
    std::lock_guard lock(list->mutex);
    list->records.clear();
    return true;
  }
  if (detail::PeekType(destination) != kTypeImageBuffer) return false;
  return FillBuffer(destination, context->colour.load());
}

ZorId AllocateGraphicList(ZorId system, ZorId* out) {
  ZOR_COUNT_CALL(1764);
  return Register<GraphicList>(system, kTypeGraphicList, out);
}

bool FreeGraphicList(ZorId graphicList) { return Release(graphicList, kTypeGraphicList); }

ZorInt64 GraphicListCount(ZorId graphicList) {
  GraphicList* list = FindList(graphicList);
  if (list == nullptr) return -1;
  std::lock_guard lock(list->mutex);
  return static_cast<ZorInt64>(list->records.size());
}

}  // namespace zor
