/*
 * Keeps the process-wide registry that maps identifiers to objects, with their type, system, owner
 * and destroyer. RegisterObject hands out an identifier, the inquiry calls read the entry behind
 * it, and the two release calls take the entry out before its destroyer runs. Access to the
 * entries goes through one non-recursive mutex, so destroyers and the calibration cleanup are
 * called only after it is let go.
 */
#include "zor/objects.h"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

#include "host/internal.h"
#include "zor/errors.h"
#include "zor/zor.h"
#include "zor/testing.h"

namespace zor {
namespace {

struct Entry {
  ZorId system = 0;
  ZorId owner = 0;
  ZorInt64 type = 0;
  void* object = nullptr;
  // Null when the registering module keeps ownership of the object; releasing the identifier then
  // leaves the object alone.
  ObjectDestroyer destroy = nullptr;
  // Set for the two default entries, which can be neither released, retyped nor given another
  // object.
  bool builtIn = false;
  std::u16string restoreSource;
  bool notLocal = false;  // a test hook: the object lives elsewhere
};

// Identifiers stay below 2^53 so that they survive a trip through a double.
constexpr ZorId kFirstIdentifier = 0x100000000LL;
constexpr ZorId kLastIdentifier = (ZorId{1} << 53) - 1;

// Starts with the default system and graphic context in place. The system entry has to exist
// first, since RegisterObject accepts an object only on a live system.
struct Registry {
  std::mutex mutex;
  std::unordered_map<ZorId, Entry> entries;
  ZorId next = kFirstIdentifier;
  Registry() {
    entries[kDefaultSystem] = Entry{kDefaultSystem, 0, kTypeSystem, nullptr, nullptr, true, {}};
    entries[kDefaultGraphicContext] =
        Entry{kDefaultSystem, 0, kTypeGraphicContext, nullptr, nullptr, true, {}};
  }
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();  // lives as long as the process
  return *registry;
}

std::atomic<bool> g_refuseNextRegistration{false};

}  // namespace

namespace detail {

void SetRegistrationRefusal(bool pending) { g_refuseNextRegistration.store(pending); }
// The exchange reads and clears in one step, so a pending refusal stops just one registration even
// when several threads register at once.
bool TakeRegistrationRefusal() { return g_refuseNextRegistration.exchange(false); }

bool PeekObject(std::int64_t id, std::int64_t* type, void** object, std::int64_t* system) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(id);
  if (it == r.entries.end()) return false;
  if (type != nullptr) *type = it->second.type;
  if (object != nullptr) *object = it->second.object;
  if (system != nullptr) *system = it->second.system;
  return true;
}

// 0 can stand for an unknown identifier because RegisterObject and ChangeObjectType both refuse
// type 0.
std::int64_t PeekType(std::int64_t id) {
  std::int64_t type = 0;
  return PeekObject(id, &type, nullptr, nullptr) ? type : 0;
}

}  // namespace detail

// Returns 0 on refusal without running the destroyer, so the object still belongs to the caller.
// The tests short-circuit: a type of 0 returns before a pending refusal is taken, which leaves
// that refusal for the next registration.
ZorId RegisterObject(ZorId system, ZorId owner, ZorInt64 type, void* object, ObjectDestroyer destroy) {
  ZOR_COUNT_CALL(1755);
  if (type == 0 || detail::TakeRegistrationRefusal() || zor::testing::TakeAllocationFailure()) return 0;
  if (system == kDefault) system = kDefaultSystem;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // An object lives on a system: an identifier that is not a live system is refused.
  auto owning = r.entries.find(system);
  if (owning == r.entries.end() || owning->second.type != kTypeSystem) return 0;
  if (r.next > kLastIdentifier) return 0;
  // Identifiers only count upwards and are not reused, so a stale one cannot come to name a newer
  // object.
  const ZorId id = r.next++;
  r.entries[id] = Entry{system, owner, type, object, destroy, false, {}};
  return id;
}

ZorInt64 InquireObjectLocation(ZorId id) {
  ZOR_COUNT_CALL(1301);
  if (id == kDefault) id = kDefaultSystem;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(id);
  // An unknown identifier is answered as local.
  return it != r.entries.end() && it->second.notLocal ? kObjectRemote : kObjectLocal;
}

namespace testing {

bool MarkNotLocal(ZorId id, bool notLocal) {
  if (id == kDefault) id = kDefaultSystem;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(id);
  if (it == r.entries.end()) return false;
  it->second.notLocal = notLocal;
  return true;
}

}  // namespace testing

ZorInt64 InquireObjectType(ZorId id) {
  ZOR_COUNT_CALL(1301);
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(id);
  return it == r.entries.end() ? 0 : it->second.type;
}

void* InquireObjectPointer(ZorId id) {
  ZOR_COUNT_CALL(1301);
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(id);
  return it == r.entries.end() ? nullptr : it->second.object;
}

void* ObjectPointer(ZorRecord, ZorId id) {
  ZOR_COUNT_CALL(179);
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(id);
  return it == r.entries.end() ? nullptr : it->second.object;
}

ZorId InquireObjectSystem(ZorId id) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(id);
  return it == r.entries.end() ? 0 : it->second.system;
}

// Swaps the pointer only. The previous object is not destroyed, and the entry's destroyer stays,
// so a later release passes it the new object.
bool ReplaceObject(ZorRecord, ZorId id, void* object) {
  ZOR_COUNT_CALL(181);
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(id);
  if (it == r.entries.end() || it->second.builtIn) return false;
  it->second.object = object;
  return true;
}

bool ChangeObjectType(ZorId id, ZorInt64 type) {
  ZOR_COUNT_CALL(1717);
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(id);
  if (it == r.entries.end() || it->second.builtIn || type == 0) return false;
  it->second.type = type;
  return true;
}

// Reports an error for an unknown or default identifier, then removes the entry and destroys the
// object if it has a destroyer. The request is logged only in that last case, whereas
// ReleaseHostObject logs each request up front.
bool ReleaseIdentifier(ZorRecord owner, ZorId id) {
  ZOR_COUNT_CALL(175);
  if (detail::PeekType(id) == 0) {
    ReportError(owner, ZOR_ERROR_ARGUMENT, u"Invalid argument.", u"The identifier is not that of a live object.", 0,
                0);
    return false;
  }
  if (id == kDefaultSystem || id == kDefaultGraphicContext) {
    ReportError(owner, ZOR_ERROR_ARGUMENT, u"Invalid argument.",
                u"The default system and graphic context cannot be released.", 0, 0);
    return false;
  }
  // A host-owned object goes as with the generic release, so that releasing its identifier
  // leaves nothing behind; a module's object (registered without a destroyer) is the module's.
  ObjectDestroyer destroy = nullptr;
  void* object = nullptr;
  // The lock was dropped since the type was looked up, so another thread may have released the
  // identifier meanwhile. ForgetIdentifier checks again under the lock, and only the caller that
  // removes the entry gets the destroyer to run.
  if (!detail::ForgetIdentifier(id, &destroy, &object)) return false;
  if (destroy != nullptr) {
    detail::LogFreeRequest(id);
    destroy(object);
  }
  return true;
}

// Removes the entry without destroying the object. A caller that passes null for the destroyer or
// the object loses the registry's copy of it, as the entry is erased.
bool detail::ForgetIdentifier(std::int64_t id, ObjectDestroyer* destroy, void** object) {
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.entries.find(id);
    if (it == r.entries.end() || it->second.builtIn) return false;
    if (destroy != nullptr) *destroy = it->second.destroy;
    if (object != nullptr) *object = it->second.object;
    r.entries.erase(it);
  }
  // Outside the registry's lock: dropping the association may release a calibration it owned.
  detail::ForgetCalibrationAssociation(id);
  return true;
}

bool ReleaseHostObject(ZorId id) {
  ZOR_COUNT_CALL(210);
  detail::LogFreeRequest(id);
  Entry entry;
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.entries.find(id);
    if (it == r.entries.end() || it->second.builtIn) return false;
    // Moved out so that the destroyer and object outlive the erased entry and can be used after
    // the lock is released; a destroyer that calls back into the registry would otherwise
    // deadlock.
    entry = std::move(it->second);
    r.entries.erase(it);
  }
  detail::ForgetCalibrationAssociation(id);
  if (entry.destroy != nullptr) entry.destroy(entry.object);
  return true;
}

long LiveObjectCount() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // Includes the two built-in entries, so the count is 2 before anything is registered.
  return static_cast<long>(r.entries.size());
}

void NameRestoreSource(ZorId id, const char16_t* fileName) {
  ZOR_COUNT_CALL(2067);
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(id);
  if (it == r.entries.end()) return;
  // A null name clears the stored one, after which RestoreSourceName answers null.
  it->second.restoreSource = fileName != nullptr ? std::u16string(fileName) : std::u16string();
}

const char16_t* RestoreSourceName(ZorId id) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(id);
  if (it == r.entries.end() || it->second.restoreSource.empty()) return nullptr;
  // Points into the entry's own string: valid until the identifier is released or its source is
  // named again. Registering other objects does not move it, as unordered_map keeps its elements
  // in place when it rehashes.
  return it->second.restoreSource.c_str();
}

}  // namespace zor
