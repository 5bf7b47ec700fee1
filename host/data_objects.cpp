/*
 * Keeps byte containers that callers reach by id, through calls that inquire, control, read and
 * write by item code. Each of those calls first notes itself in a mutex-guarded log and then
 * resolves the id, so refused calls are logged too. CreateDataObject hands a container to the
 * object registry with its destroy function, and the other calls get it back through Find. The
 * vector's length is the capacity, while a separate size tells how much of it is content.
 */
#include "zor/data_objects.h"

#include <cstring>
#include <mutex>

#include "host/internal.h"
#include "zor/objects.h"

namespace zor {
namespace {

struct CDataObject {
  std::vector<std::uint8_t> bytes;  // the capacity; the first `size` are in use
  ZorInt64 size = 0;
  ZorInt64 kind = 0;
  // When false, an address inquiry answers 0; reading and writing work as before.
  bool addressable = true;
  // When false, Fit refuses anything past the capacity, but the resize control can still change
  // it.
  bool growsItself = true;
};

struct CCallLog {
  std::mutex mutex;
  std::vector<DataObjectCall> calls;
};

CCallLog& Log() {
  static CCallLog* log = new CCallLog;
  return *log;
}

// At 100000 entries further calls go unrecorded until TakeDataObjectCallLog empties the list.
void Record(DataObjectCall::Kind kind, ZorId object, ZorInt64 item, ZorInt64 value) {
  CCallLog& log = Log();
  std::lock_guard<std::mutex> guard(log.mutex);
  if (log.calls.size() < 100000) log.calls.push_back(DataObjectCall{kind, object, item, value});
}

// The type is compared before the cast, so an id of another kind of object gives null.
CDataObject* Find(ZorId object) {
  std::int64_t type = 0;
  void* pointer = nullptr;
  std::int64_t system = 0;
  if (!detail::PeekObject(object, &type, &pointer, &system) || type != kDataObjectType) return nullptr;
  return static_cast<CDataObject*>(pointer);
}

void Destroy(void* object) { delete static_cast<CDataObject*>(object); }

// Makes room for size bytes when the object may grow; false when it may not.
bool Fit(CDataObject& data, ZorInt64 size) {
  if (size < 0) return false;
  if (size <= static_cast<ZorInt64>(data.bytes.size())) return true;
  if (!data.growsItself) return false;
  data.bytes.resize(static_cast<std::size_t>(size));
  return true;
}

}  // namespace

ZorId CreateDataObject(ZorId system, const void* bytes, ZorInt64 size, ZorInt64 kind, ZorInt64 capacity,
                       bool addressable, bool growsItself) {
  if (size < 0 || (size > 0 && bytes == nullptr)) return 0;
  auto* data = new CDataObject;
  // A capacity below size is raised to it: size 10 with capacity 4 gives 10 bytes, with capacity
  // 16 the content and 6 zero bytes.
  data->bytes.resize(static_cast<std::size_t>(capacity > size ? capacity : size));
  if (size > 0) std::memcpy(data->bytes.data(), bytes, static_cast<std::size_t>(size));
  data->size = size;
  data->kind = kind;
  data->addressable = addressable;
  data->growsItself = growsItself;
  const ZorId id = RegisterObject(system, 0, kDataObjectType, data, &Destroy);
  // Without an id nothing else can reach the object, so it is deleted here.
  if (id == 0) delete data;
  return id;
}

ZorInt64 InquireObject(ZorId object, ZorInt64 item) {
  Record(DataObjectCall::Kind::Inquire, object, item, 0);
  const CDataObject* data = Find(object);
  if (data == nullptr) return 0;
  switch (item) {
    case kDataItemSize: return data->size;
    case kDataItemAddress:
      return data->addressable ? static_cast<ZorInt64>(reinterpret_cast<std::uintptr_t>(data->bytes.data())) : 0;
    case kDataItemCapacity: return static_cast<ZorInt64>(data->bytes.size());
    case kDataItemKind: return data->kind;
    case kDataItemGrowsItself: return data->growsItself ? 1 : 0;
    default: return 0;
  }
}

bool ControlObject(ZorId object, ZorInt64 item, ZorInt64 value) {
  Record(DataObjectCall::Kind::Control, object, item, value);
  CDataObject* data = Find(object);
  if (data == nullptr || value < 0) return false;
  // Sets the capacity exactly. With size 10, a resize to 4 cuts the content to 4 bytes; a resize
  // to 32 leaves size at 10.
  if (item == kDataControlResize) {
    data->bytes.resize(static_cast<std::size_t>(value));
    if (data->size > value) data->size = value;
    return true;
  }
  if (item == kDataItemSize) {
    if (!Fit(*data, value)) return false;
    data->size = value;
    return true;
  }
  return false;
}

bool ReadObject(ZorId object, ZorInt64 item, ZorInt64 index, void* memory) {
  Record(DataObjectCall::Kind::Read, object, item, index);
  const CDataObject* data = Find(object);
  if (data == nullptr || item != kDataReadContents || index != -1 || memory == nullptr) return false;
  if (data->size > 0) std::memcpy(memory, data->bytes.data(), static_cast<std::size_t>(data->size));
  return true;
}

bool WriteObject(ZorId object, ZorInt64 item, ZorInt64 index, const void* block) {
  Record(DataObjectCall::Kind::Write, object, item, index);
  CDataObject* data = Find(object);
  if (data == nullptr || item != kDataWriteContents || index != -1 || block == nullptr) return false;
  const auto& source = *static_cast<const DataBlock*>(block);
  if (source.size < 0 || (source.size > 0 && source.address == nullptr) || !Fit(*data, source.size)) return false;
  // The source may overlap the object's own bytes, hence memmove. Such a source is no longer than
  // the capacity, so Fit has not moved it.
  if (source.size > 0) std::memmove(data->bytes.data(), source.address, static_cast<std::size_t>(source.size));
  data->size = source.size;
  return true;
}

std::vector<DataObjectCall> TakeDataObjectCallLog() {
  CCallLog& log = Log();
  std::lock_guard<std::mutex> guard(log.mutex);
  std::vector<DataObjectCall> calls;
  // The swap hands over the entries and leaves the log empty in one locked step.
  calls.swap(log.calls);
  return calls;
}

}  // namespace zor
