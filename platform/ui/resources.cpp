// Resource modules and their tables; cursors and icons loaded from them.
#include <deque>
#include <map>

#include "platform/ui/layer_state.h"
#include "platform/ui/resources.h"

namespace zwin {
using namespace detail;

namespace {
// One module with its resources and the images already made from them. Entries are appended, and
// FindResourceW searches them in that order.
struct Module {
  HMODULE handle = nullptr;
  std::u16string name;
  std::deque<ResourceEntry> resources;  // a deque: found handles point at entries that stay put
  std::map<std::uint32_t, HCURSOR> loadedCursors;  // by resource id, made once
};

// The modules are held by pointer, so a Module and its entries keep their addresses when the list
// grows.
struct Modules {
  std::vector<std::unique_ptr<Module>> list;
  std::map<std::uint64_t, const ResourceEntry*> found;  // HRSRC value -> entry
};

// Made on first use and not destroyed at exit, so entry pointers given out by LockResource stay
// usable during shutdown.
Modules& M() {  // guarded by the layer mutex
  static Modules* m = new Modules;
  return *m;
}

Module* ByName(const std::u16string& name) {
  std::u16string key = UpperName(name);
  for (auto& m : M().list)
    if (UpperName(m->name) == key) return m.get();
  return nullptr;
}

Module* ByHandle(HMODULE h) {
  for (auto& m : M().list)
    if (m->handle == h) return m.get();
  return nullptr;
}

// Makes the process module on first demand, so lookups without a module work before anything is
// registered. The caller holds the layer mutex.
Module* EnsureProcessModule() {
  if (Module* m = ByName(u"")) return m;
  auto m = std::make_unique<Module>();
  m->handle = HandleFromValue<HMODULE>(NewHandleValue());
  // Taken before the move empties m; it stays valid because the list moves the owning pointers,
  // not the module.
  Module* raw = m.get();
  M().list.push_back(std::move(m));
  return raw;
}
}  // namespace

HMODULE RegisterModule(const std::u16string& name) {
  std::lock_guard lock(L().mutex);
  EnsureProcessModule();
  // A repeated name gives the first handle and keeps the first spelling: after "ZorKel.dll",
  // registering "ZORKEL.DLL" adds nothing.
  if (Module* m = ByName(name)) return m->handle;
  auto m = std::make_unique<Module>();
  m->handle = HandleFromValue<HMODULE>(NewHandleValue());
  m->name = name;
  HMODULE h = m->handle;
  M().list.push_back(std::move(m));
  return h;
}

HMODULE GetModuleHandleW(const char16_t* name) {
  std::lock_guard lock(L().mutex);
  Module* p = EnsureProcessModule();
  if (!name) return p->handle;
  Module* m = ByName(name);
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return m->handle;
}

std::u16string GetModuleName(HMODULE module) {
  std::lock_guard lock(L().mutex);
  Module* m = ByHandle(module);
  return m ? m->name : std::u16string();
}

// The entry is copied, but the tables it points to are not. An unknown module is ignored, and of
// two entries with the same type and id FindResourceW finds the one added first.
void AddResource(HMODULE module, const ResourceEntry& entry) {
  std::lock_guard lock(L().mutex);
  if (Module* m = ByHandle(module)) m->resources.push_back(entry);
}

// A null module means the process module. Resources are known by number, so a real string name
// fails as not found.
HRSRC FindResourceW(HMODULE module, const char16_t* name, std::uint32_t type) {
  std::lock_guard lock(L().mutex);
  Module* m = module ? ByHandle(module) : EnsureProcessModule();
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (!IS_INTRESOURCE(name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // For an integer resource the pointer value itself is the id; it must not be dereferenced.
  auto id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(name));
  for (const ResourceEntry& e : m->resources) {
    if (e.type == type && e.id == id) {
      // The handle of a found resource is stable for the entry: look it up or make it once.
      for (auto& [v, p] : M().found)
        if (p == &e) return HandleFromValue<HRSRC>(v);
      // First find of this entry: the handle is recorded, so later finds answer the same HRSRC.
      std::uint64_t v = NewHandleValue();
      M().found[v] = &e;
      return HandleFromValue<HRSRC>(v);
    }
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

// An unknown module gives an empty list, without setting an error.
std::vector<std::uint32_t> ResourceIds(HMODULE module, std::uint32_t type) {
  std::lock_guard lock(L().mutex);
  std::vector<std::uint32_t> ids;
  if (Module* m = module ? ByHandle(module) : EnsureProcessModule())
    for (const ResourceEntry& e : m->resources)
      if (e.type == type) ids.push_back(e.id);
  return ids;
}

// The pointer can be used after the mutex is released, since the entry does not move. An unknown
// handle gives null.
const ResourceEntry* LockResource(HRSRC resource) {
  std::lock_guard lock(L().mutex);
  auto it = M().found.find(HandleValue(resource));
  return it == M().found.end() ? nullptr : it->second;
}

// Null when the resource is missing or its entry has no dialog table. The template stays the
// property of whoever added it.
const DialogTemplate* FindDialogTemplate(HMODULE module, std::uint32_t id) {
  const ResourceEntry* e = LockResource(FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG));
  return e ? e->dialog : nullptr;
}

namespace {
// Shared by cursors and icons. A null instance asks for a system image; otherwise the image is
// built from the module's entry once and then answered from the cache.
HCURSOR LoadImageResource(HINSTANCE instance, const char16_t* name, std::uint32_t type) {
  std::lock_guard lock(L().mutex);
  if (!instance) {
    if (!IS_INTRESOURCE(name)) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    return LoadSystemCursorLocked(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(name)) |
                                  (type == RT_GROUP_ICON ? 0x10000u : 0u));
  }
  Module* m = ByHandle(instance);
  if (!m || !IS_INTRESOURCE(name)) {
    SetLastError(m ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  auto id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(name));
  // Integer ids fit in 16 bits, so bit 0x10000 keeps icons apart from cursors: id 5 is key 5 as a
  // cursor and 0x10005 as an icon.
  std::uint32_t key = id | (type == RT_GROUP_ICON ? 0x10000u : 0u);
  if (auto it = m->loadedCursors.find(key); it != m->loadedCursors.end()) return it->second;
  for (const ResourceEntry& e : m->resources) {
    // An entry of the right type and id but without an image is passed over, and the search goes
    // on.
    if (e.type != type || e.id != id || !e.image) continue;
    CursorData d;
    d.instance = instance;
    d.width = e.image->width;
    d.height = e.image->height;
    d.hotX = e.image->hotX;
    d.hotY = e.image->hotY;
    d.andPlane = e.image->andPlane;
    d.xorPlane = e.image->xorPlane;
    HCURSOR h = NewCursorLocked(std::move(d));
    // Later loads share this handle, so one caller destroying it would affect the others.
    m->loadedCursors[key] = h;
    return h;
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}
}  // namespace

HCURSOR LoadCursorW(HINSTANCE instance, const char16_t* name) {
  return LoadImageResource(instance, name, RT_GROUP_CURSOR);
}

HICON LoadIconW(HINSTANCE instance, const char16_t* name) {
  // Icons are made as cursor objects here, so the handle just changes its type.
  return reinterpret_cast<HICON>(LoadImageResource(instance, name, RT_GROUP_ICON));
}

}  // namespace zwin
