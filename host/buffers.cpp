/*
 * Keeps the host's table of image buffers and creates, moves, inspects, copies, fills and frees
 * them. Each creation path prepares a Buffer with a BufferImage and hands it to Install, which
 * registers the identifier and enters it in the table. The table mutex guards that bookkeeping but
 * not the samples: sample operations take a shared BufferImage through LookUpBuffer and work on it
 * after the mutex is released. A child holds the same BufferStorage as its parent, so both share
 * memory and modification stamp. The mutex is not recursive, so code holding it must not call
 * LookUpBuffer.
 */
#include "zor/buffers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <type_traits>
#include <unordered_map>

#include "host/buffer_access.h"
#include "host/display_access.h"
#include "host/graphics_access.h"
#include "host/imaging_typed.h"
#include "host/internal.h"
#include "zor/objects.h"

namespace zor {
namespace detail {

// Runs when the last BufferImage holding this storage goes, be it the table's or one still held by
// a caller of LookUpBuffer. For a buffer on the caller's memory, block is null and free does
// nothing.
BufferStorage::~BufferStorage() { std::free(block); }

namespace {

// With this bound on a side, the byte count of a row, borders included, stays far inside 64 bits.
// CopyShifted uses the same bound to discard shifts that no buffer could overlap.
constexpr ZorInt64 kMaxSide = ZorInt64{1} << 30;
constexpr ZorInt64 kMaxBands = 32;
// 32 GiB, compared with the padded total of all bands. CreateOnMemory also uses the number as the
// upper limit of a pitch in samples.
constexpr ZorInt64 kMaxBytes = ZorInt64{1} << 35;
constexpr ZorInt64 kStartRowAlignment = 64;
constexpr ZorInt64 kStartBlockAlignment = 64;
constexpr std::size_t kControlLogKept = 65536;

std::atomic<ZorInt64> g_stampCounter{0};

// The layout of new top-level buffers: rows a multiple of the row alignment in bytes, `border`
// pixels before pixel 0 and after the last pixel of each row, the memory block starting at a
// multiple of the block alignment.
struct Layout {
  ZorInt64 rowAlignment = kStartRowAlignment;
  ZorInt64 border = 0;
  ZorInt64 blockAlignment = kStartBlockAlignment;
};
std::mutex g_layoutMutex;
Layout g_layout;

// Hands out a copy, so one allocation works with one consistent set of values even if the layout
// is changed meanwhile.
Layout CurrentLayout() {
  std::lock_guard lock(g_layoutMutex);
  return g_layout;
}

// One counter serves all buffers, so no two calls return the same stamp; the first is 1. Relaxed
// order is enough for that, but it orders no sample writes between threads.
ZorInt64 NextStamp() { return g_stampCounter.fetch_add(1, std::memory_order_relaxed) + 1; }

// The table's record of one buffer. A published BufferImage is not edited: MoveChildBuffer puts a
// new one in its place, so threads still holding the old one keep a consistent geometry.
struct Buffer {
  std::shared_ptr<BufferImage> image;
  BufferDescriptor descriptor{};
  ZorId system = 0;
  ZorInt64 attribute = 0;
  ZorId parent = 0;  // 0 for a top-level buffer
  bool hostAccess = true;
  // Direct children only; RemoveSubtreeLocked follows these lists down to the deeper ones.
  std::vector<ZorId> children;
  std::map<ZorInt64, ZorInt64> controls;
};

struct Buffers {
  std::mutex mutex;
  // The records are held by pointer because the registry and InquireBufferDescriptor hand out
  // addresses of or inside a Buffer, which must stay put when the table rehashes.
  std::unordered_map<ZorId, std::unique_ptr<Buffer>> table;
  std::deque<BufferControl> controlLog;
};

Buffers& TheBuffers() {
  static Buffers* buffers = new Buffers();  // lives as long as the process
  return *buffers;
}

Buffer* FindLocked(Buffers& b, ZorId id) {
  auto it = b.table.find(id);
  return it == b.table.end() ? nullptr : it->second.get();
}

// Turns kDefault into the default system and checks the type of the result. A 0 means the
// identifier is not a system, and the creation calls then refuse.
ZorId ResolveSystem(ZorId system) {
  if (system == kDefault) system = kDefaultSystem;
  return PeekType(system) == kTypeSystem ? system : 0;
}

// Removes a buffer and everything below it from the table, children first. The identifiers of
// all but `alreadyReleased` go back to the registry.
void RemoveSubtreeLocked(Buffers& b, ZorId id, ZorId alreadyReleased) {
  Buffer* buffer = FindLocked(b, id);
  if (buffer == nullptr) return;
  // A copy, because each child removed below erases itself from buffer->children, which would
  // upset a loop over the list itself.
  const std::vector<ZorId> children = buffer->children;
  for (ZorId child : children) RemoveSubtreeLocked(b, child, alreadyReleased);
  // This matters for the top of the subtree, whose parent stays: without it the parent would keep
  // the identifier of a buffer that is gone.
  if (buffer->parent != 0) {
    if (Buffer* parent = FindLocked(b, buffer->parent)) {
      auto& list = parent->children;
      list.erase(std::remove(list.begin(), list.end(), id), list.end());
    }
  }
  // DestroyBufferObject passes the identifier the registry has already dropped, so it is not given
  // back twice. FreeBuffer passes 0, which matches no buffer, and so the whole subtree is given
  // back.
  if (id != alreadyReleased) ForgetIdentifier(id, nullptr, nullptr);
  b.table.erase(id);
}

// Called by the generic release of host objects, after the identifier has gone.
void DestroyBufferObject(void* object) {
  auto* target = static_cast<Buffer*>(object);
  Buffers& b = TheBuffers();
  std::lock_guard lock(b.mutex);
  // The registry hands over only the object's address, so the table is searched for it. The
  // address is compared and not followed, so nothing happens when the buffer has already left the
  // table.
  for (auto& [id, buffer] : b.table) {
    if (buffer.get() == target) {
      // The removal erases the entry the loop stands on, so the function must return at once
      // instead of advancing. The identifier is passed by value and outlives that entry.
      RemoveSubtreeLocked(b, id, id);
      return;
    }
  }
}

// Rebuilds the public descriptor from the image and the record. It has to run again whenever the
// image is replaced, as MoveChildBuffer does. The offsets count from the top-level buffer, not
// from the direct parent.
void FillDescriptor(Buffer& buffer, ZorId memoryOwner, ZorInt64 offsetX, ZorInt64 offsetY) {
  const BufferImage& image = *buffer.image;
  BufferDescriptor& d = buffer.descriptor;
  d.id = image.id;
  d.system = buffer.system;
  d.type = image.type;
  d.bands = image.bands;
  d.sizeX = image.sizeX;
  d.sizeY = image.sizeY;
  // A binary sample occupies a whole byte but reports a depth of 1; a 16-bit kind gives 2 * 8 =
  // 16.
  d.bitDepth = image.kind == SampleKind::B1 ? 1 : image.sampleBytes * 8;
  d.attribute = buffer.attribute;
  d.pitch = image.pitch;
  d.pitchBytes = image.pitch * image.sampleBytes;
  d.offsetX = offsetX;
  d.offsetY = offsetY;
  // A top-level buffer names itself as its parent here, while Buffer::parent holds 0 for it.
  d.parent = buffer.parent != 0 ? buffer.parent : image.id;
  d.memoryOwner = buffer.hostAccess ? memoryOwner : 0;
  d.hostAddress = buffer.hostAccess ? static_cast<ZorInt64>(reinterpret_cast<std::uintptr_t>(image.origin)) : 0;
}

// Registers a prepared buffer; 0 when the host refuses. For a child, `parentId` names the parent.
ZorId Install(std::unique_ptr<Buffer> buffer, ZorId parentId, ZorId memoryOwner, ZorInt64 offsetX,
              ZorInt64 offsetY, ZorId* out) {
  Buffers& b = TheBuffers();
  std::lock_guard lock(b.mutex);
  // The caller looked at the parent under an earlier lock, so its presence is checked again under
  // the lock that also adds the child.
  if (parentId != 0 && FindLocked(b, parentId) == nullptr) return 0;  // freed meanwhile
  // The registry keeps the raw address. Moving the unique_ptr into the table later does not move
  // the Buffer, so the address stays valid. On refusal the unique_ptr deletes the prepared buffer.
  const ZorId id = RegisterObject(buffer->system, 0, kTypeImageBuffer, buffer.get(), DestroyBufferObject);
  if (id == 0) return 0;
  // The identifier is written before the image enters the table, so no other thread can see it
  // change.
  buffer->image->id = id;
  buffer->parent = parentId;
  // A top-level buffer comes with memoryOwner 0 and becomes its own owner. A child of a buffer
  // without host access also comes with 0, but FillDescriptor then writes 0 whatever it is given.
  FillDescriptor(*buffer, memoryOwner != 0 ? memoryOwner : id, offsetX, offsetY);
  if (parentId != 0) FindLocked(b, parentId)->children.push_back(id);
  b.table.emplace(id, std::move(buffer));
  if (out != nullptr) *out = id;
  return id;
}

// Creates a buffer on its own zeroed memory. The arguments are checked before anything is
// allocated, and 0 is returned for any refusal; in that case out is left untouched.
ZorId AllocateTopLevel(ZorId system, ZorInt64 bands, ZorInt64 sizeX, ZorInt64 sizeY, ZorInt64 type,
                       ZorInt64 attribute, ZorId* out) {
  system = ResolveSystem(system);
  SampleKind kind;
  int sampleBytes = 0;
  if (system == 0 || !DecodeType(type, &kind, &sampleBytes)) return 0;
  if (bands < 1 || bands > kMaxBands || sizeX < 1 || sizeX > kMaxSide || sizeY < 1 || sizeY > kMaxSide) return 0;
  const Layout layout = CurrentLayout();
  const ZorInt64 usedBytes = (2 * layout.border + sizeX) * sampleBytes;
  // Rounds the row up to the alignment. For 100 samples of 2 bytes, no border and an alignment of
  // 64, usedBytes is 200 and rowBytes is (200 + 63) / 64 * 64 = 256, a pitch of 128 samples.
  const ZorInt64 rowBytes = (usedBytes + layout.rowAlignment - 1) / layout.rowAlignment * layout.rowAlignment;
  ZorInt64 planeBytes = 0;
  ZorInt64 totalBytes = 0;
  // The products are checked for overflow before the limit is applied, since a wrapped total could
  // look small. Two sides of 2^30 with 4-byte samples and 32 bands would need 2^67 bytes.
  if (__builtin_mul_overflow(rowBytes, sizeY, &planeBytes) || __builtin_mul_overflow(planeBytes, bands, &totalBytes) ||
      totalBytes > kMaxBytes)
    return 0;

  auto storage = std::make_shared<BufferStorage>();
  // Zeroed, and aligned by hand (calloc leaves large blocks to the system's zero pages).
  auto* block =
      static_cast<std::byte*>(std::calloc(static_cast<std::size_t>(totalBytes + layout.blockAlignment), 1));
  if (block == nullptr) return 0;
  storage->block = block;
  storage->stamp.store(NextStamp());
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  const auto blockAlignment = static_cast<std::uintptr_t>(layout.blockAlignment);
  // Skips to the next aligned address, then past the left border. With an alignment of 64, an
  // address ending 16 bytes past a multiple skips 48 bytes, and the outer remainder turns a full
  // 64 into 0. The skip is at most blockAlignment - 1 bytes, which the extra bytes requested from
  // calloc cover.
  std::byte* origin = block + ((blockAlignment - address % blockAlignment) % blockAlignment) +
                      layout.border * sampleBytes;

  auto buffer = std::make_unique<Buffer>();
  auto image = std::make_shared<BufferImage>();
  image->type = type;
  image->kind = kind;
  image->sampleBytes = sampleBytes;
  image->bands = bands;
  image->sizeX = sizeX;
  image->sizeY = sizeY;
  // Exact, because the row alignment is a multiple of 4 and a sample takes 1, 2 or 4 bytes.
  // SetBufferLayout has to keep that rule.
  image->pitch = rowBytes / sampleBytes;
  image->bandStride = planeBytes / sampleBytes;
  image->origin = origin;
  image->storage = std::move(storage);
  buffer->image = std::move(image);
  buffer->system = system;
  buffer->attribute = attribute;
  buffer->hostAccess = (attribute & kAttributeNoHostAccess) == 0;
  return Install(std::move(buffer), 0, 0, 0, 0, out);
}

// Creates a buffer over memory the caller owns. Nothing is copied, so that memory must stay valid
// while the buffer or any image taken from it is in use.
ZorId CreateOnMemory(ZorId system, ZorInt64 bands, ZorInt64 sizeX, ZorInt64 sizeY, ZorInt64 type,
                     ZorInt64 attribute, ZorInt64 controlFlags, ZorInt64 pitch, void* const* addresses,
                     ZorId* out) {
  system = ResolveSystem(system);
  SampleKind kind;
  int sampleBytes = 0;
  if (system == 0 || !DecodeType(type, &kind, &sampleBytes) || addresses == nullptr) return 0;
  if (bands < 1 || bands > kMaxBands || sizeX < 1 || sizeX > kMaxSide || sizeY < 1 || sizeY > kMaxSide) return 0;
  if ((controlFlags & kCreateHostAddress) == 0) return 0;
  // A pitch counts samples unless the byte flag is set, and setting both unit flags is refused. In
  // bytes it must be a whole number of samples: 256 bytes of 2-byte samples become 128, while 255
  // is refused.
  const bool pitchInBytes = (controlFlags & kCreatePitchBytes) != 0;
  if (pitchInBytes && (controlFlags & kCreatePitchSamples) != 0) return 0;
  if (pitchInBytes) {
    if (pitch % sampleBytes != 0) return 0;
    pitch /= sampleBytes;
  }
  // A pitch below the width would make neighbouring rows overlap.
  if (pitch < sizeX || pitch > kMaxBytes) return 0;
  // The bands of one buffer are reached through one base and a plane stride.
  std::byte* origin = static_cast<std::byte*>(addresses[0]);
  ZorInt64 stride = 0;
  // Band 1 sets the plane stride and later bands must continue it evenly. With band 1 at 10000
  // bytes from band 0, band 2 must lie at 20000, otherwise the call is refused. Each address must
  // also be a multiple of the sample size, as the samples are read through typed pointers.
  for (ZorInt64 band = 0; band < bands; ++band) {
    auto* a = static_cast<std::byte*>(addresses[band]);
    if (a == nullptr || reinterpret_cast<std::uintptr_t>(a) % static_cast<std::uintptr_t>(sampleBytes) != 0)
      return 0;
    if (band == 1) {
      const std::ptrdiff_t d = a - origin;
      if (d % sampleBytes != 0) return 0;
      stride = d / sampleBytes;
    } else if (band > 1 && a - origin != stride * sampleBytes * band) {
      return 0;
    }
  }
  // Its block stays null, which marks the samples as not owned.
  auto storage = std::make_shared<BufferStorage>();
  storage->stamp.store(NextStamp());
  auto buffer = std::make_unique<Buffer>();
  auto image = std::make_shared<BufferImage>();
  image->type = type;
  image->kind = kind;
  image->sampleBytes = sampleBytes;
  image->bands = bands;
  image->sizeX = sizeX;
  image->sizeY = sizeY;
  image->pitch = pitch;
  image->bandStride = stride;
  image->origin = origin;
  image->storage = std::move(storage);
  buffer->image = std::move(image);
  buffer->system = system;
  buffer->attribute = attribute;
  buffer->hostAccess = (attribute & kAttributeNoHostAccess) == 0;
  return Install(std::move(buffer), 0, 0, 0, 0, out);
}

// A child over bands [firstBand, firstBand + bands) and a region of the parent.
ZorId MakeChild(ZorId parentId, ZorInt64 firstBand, ZorInt64 bands, ZorInt64 offsetX, ZorInt64 offsetY,
                ZorInt64 sizeX, ZorInt64 sizeY, ZorId* out) {
  // What the child needs of the parent is copied out under the lock, and the shared pointer keeps
  // the samples alive after it. The lock must end before Install, which takes the same mutex.
  std::shared_ptr<const BufferImage> parent;
  ZorId system = 0;
  ZorInt64 attribute = 0;
  ZorId memoryOwner = 0;
  ZorInt64 baseX = 0;
  ZorInt64 baseY = 0;
  bool hostAccess = true;
  {
    Buffers& b = TheBuffers();
    std::lock_guard lock(b.mutex);
    Buffer* p = FindLocked(b, parentId);
    if (p == nullptr) return 0;
    parent = p->image;
    system = p->system;
    attribute = p->attribute;
    memoryOwner = p->descriptor.memoryOwner;
    baseX = p->descriptor.offsetX;
    baseY = p->descriptor.offsetY;
    hostAccess = p->hostAccess;
  }
  if (firstBand < 0 || bands < 1 || firstBand + bands > parent->bands) return 0;
  // Written as subtractions so that large arguments cannot overflow. In a parent 100 wide, offset
  // 60 allows a width of up to 40.
  if (offsetX < 0 || offsetY < 0 || sizeX < 1 || sizeY < 1 || sizeX > parent->sizeX - offsetX ||
      sizeY > parent->sizeY - offsetY)
    return 0;
  auto buffer = std::make_unique<Buffer>();
  // Copying the parent's image brings along its pitch, plane stride, kind and storage, so the
  // child addresses the parent's samples directly. The copied identifier is replaced in Install.
  auto image = std::make_shared<BufferImage>(*parent);
  image->bands = bands;
  image->sizeX = sizeX;
  image->sizeY = sizeY;
  // With a plane stride of 12800 and a pitch of 128, band 1 at offset (5, 2) starts 12800 + 256 +
  // 5 = 13061 samples after the parent's origin.
  image->origin = parent->origin + (firstBand * parent->bandStride + offsetY * parent->pitch + offsetX) *
                                       parent->sampleBytes;
  buffer->image = std::move(image);
  buffer->system = system;
  buffer->attribute = attribute;
  buffer->hostAccess = hostAccess;
  // The parent's own offsets are added so that a child of a child still reports its place in the
  // top-level buffer.
  const ZorId id = Install(std::move(buffer), parentId, memoryOwner, baseX + offsetX, baseY + offsetY, out);
  if (id != 0) InheritCalibration(id, parentId, offsetX, offsetY);
  return id;
}

template <typename T>
void ReadTyped(const std::byte* row, ZorInt64 n, double* out) {
  const T* p = reinterpret_cast<const T*>(row);
  for (ZorInt64 i = 0; i < n; ++i) out[i] = static_cast<double>(p[i]);
}

// Rounds to the nearest integer, halves away from zero, and clamps: for an unsigned byte 2.5 gives
// 3, 300 gives 255 and -4 gives 0. The limits are tested before the cast because converting an
// out-of-range double to an integer is undefined. NaN has no nearest value and gives 0.
template <typename T>
T SaturateTo(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(r);
}

template <typename T>
void WriteTyped(std::byte* row, ZorInt64 n, const double* in) {
  T* p = reinterpret_cast<T*>(row);
  if constexpr (std::is_floating_point_v<T>) {
    for (ZorInt64 i = 0; i < n; ++i) p[i] = static_cast<T>(in[i]);
  } else {
    for (ZorInt64 i = 0; i < n; ++i) p[i] = SaturateTo<T>(in[i]);
  }
}

// A binary sample: 1 for any non-zero value (NaN gives 0).
std::uint8_t BinarySample(double v) { return v != 0.0 && !std::isnan(v) ? 1 : 0; }

void WriteBinary(std::byte* row, ZorInt64 n, const double* in) {
  auto* p = reinterpret_cast<std::uint8_t*>(row);
  for (ZorInt64 i = 0; i < n; ++i) p[i] = BinarySample(in[i]);
}

// Every sample of a band set to one value, converted once.
template <typename T>
void FillTyped(const BufferImage& image, ZorInt64 band, double value) {
  T sample{};
  WriteTyped<T>(reinterpret_cast<std::byte*>(&sample), 1, &value);
  for (ZorInt64 y = 0; y < image.sizeY; ++y) {
    T* p = reinterpret_cast<T*>(image.Row(band, y));
    std::fill(p, p + image.sizeX, sample);
  }
}

}  // namespace

// Writes the kind and sample size only for a known type; on false both outputs keep what they
// held, so callers must test the result first.
bool DecodeType(ZorInt64 type, SampleKind* kind, int* sampleBytes) {
  switch (type) {
    case kTypeUnsigned8: *kind = SampleKind::U8; *sampleBytes = 1; return true;
    case kTypeSigned8: *kind = SampleKind::S8; *sampleBytes = 1; return true;
    case kTypeUnsigned16: *kind = SampleKind::U16; *sampleBytes = 2; return true;
    case kTypeSigned16: *kind = SampleKind::S16; *sampleBytes = 2; return true;
    case kTypeUnsigned32: *kind = SampleKind::U32; *sampleBytes = 4; return true;
    case kTypeSigned32: *kind = SampleKind::S32; *sampleBytes = 4; return true;
    case kTypeFloat32: *kind = SampleKind::F32; *sampleBytes = 4; return true;
    case kTypeBinary: *kind = SampleKind::B1; *sampleBytes = 1; return true;
    default: return false;
  }
}

// Gives the value that WriteRow would store for the same input, so a caller can work out a result
// without a buffer.
double ConvertToKind(double value, SampleKind kind) {
  switch (kind) {
    case SampleKind::U8: return SaturateTo<std::uint8_t>(value);
    case SampleKind::S8: return SaturateTo<std::int8_t>(value);
    case SampleKind::U16: return SaturateTo<std::uint16_t>(value);
    case SampleKind::S16: return SaturateTo<std::int16_t>(value);
    case SampleKind::U32: return SaturateTo<std::uint32_t>(value);
    case SampleKind::S32: return SaturateTo<std::int32_t>(value);
    case SampleKind::F32: return static_cast<float>(value);
    case SampleKind::B1: return BinarySample(value);
  }
  return 0.0;
}

// Nothing is checked against the geometry: the caller keeps y inside the buffer and x + n within
// the row. A count of 0 reads nothing.
void ReadRow(const BufferImage& image, ZorInt64 band, ZorInt64 y, ZorInt64 x, ZorInt64 n, double* out) {
  const std::byte* row = image.Row(band, y) + x * image.sampleBytes;
  switch (image.kind) {
    case SampleKind::U8: ReadTyped<std::uint8_t>(row, n, out); break;
    case SampleKind::S8: ReadTyped<std::int8_t>(row, n, out); break;
    case SampleKind::U16: ReadTyped<std::uint16_t>(row, n, out); break;
    case SampleKind::S16: ReadTyped<std::int16_t>(row, n, out); break;
    case SampleKind::U32: ReadTyped<std::uint32_t>(row, n, out); break;
    case SampleKind::S32: ReadTyped<std::int32_t>(row, n, out); break;
    case SampleKind::F32: ReadTyped<float>(row, n, out); break;
    case SampleKind::B1: ReadTyped<std::uint8_t>(row, n, out); break;
  }
}

void WriteRow(const BufferImage& image, ZorInt64 band, ZorInt64 y, ZorInt64 x, ZorInt64 n, const double* in) {
  std::byte* row = image.Row(band, y) + x * image.sampleBytes;
  switch (image.kind) {
    case SampleKind::U8: WriteTyped<std::uint8_t>(row, n, in); break;
    case SampleKind::S8: WriteTyped<std::int8_t>(row, n, in); break;
    case SampleKind::U16: WriteTyped<std::uint16_t>(row, n, in); break;
    case SampleKind::S16: WriteTyped<std::int16_t>(row, n, in); break;
    case SampleKind::U32: WriteTyped<std::uint32_t>(row, n, in); break;
    case SampleKind::S32: WriteTyped<std::int32_t>(row, n, in); break;
    case SampleKind::F32: WriteTyped<float>(row, n, in); break;
    // Binary samples need their own writer: WriteTyped would store 7 as 7 and round 0.3 to 0,
    // while both must become 1.
    case SampleKind::B1: WriteBinary(row, n, in); break;
  }
}

std::vector<double> ReadPlane(const BufferImage& image, ZorInt64 band, ZorInt64 x, ZorInt64 y, ZorInt64 w,
                              ZorInt64 h) {
  // A negative side counts as 0, which gives an empty vector instead of a huge size.
  std::vector<double> plane(static_cast<std::size_t>(std::max<ZorInt64>(w, 0) * std::max<ZorInt64>(h, 0)));
  ReadPlaneInto(image, band, x, y, w, h, plane.data());
  return plane;
}

void ReadPlaneInto(const BufferImage& image, ZorInt64 band, ZorInt64 x, ZorInt64 y, ZorInt64 w, ZorInt64 h,
                   double* out) {
  for (ZorInt64 row = 0; row < h; ++row) ReadRow(image, band, y + row, x, w, out + row * w);
}

// The shared pointer is copied under the lock, so the caller's image and samples survive a
// FreeBuffer in another thread. It is a snapshot: a later MoveChildBuffer does not show in it.
std::shared_ptr<const BufferImage> LookUpBuffer(ZorId id) {
  Buffers& b = TheBuffers();
  std::lock_guard lock(b.mutex);
  Buffer* buffer = FindLocked(b, id);
  return buffer != nullptr ? buffer->image : nullptr;
}

bool BufferControlValue(ZorId id, ZorInt64 item, ZorInt64* value) {
  Buffers& b = TheBuffers();
  std::lock_guard lock(b.mutex);
  Buffer* buffer = FindLocked(b, id);
  if (buffer == nullptr) return false;
  auto it = buffer->controls.find(item);
  if (it == buffer->controls.end()) return false;
  *value = it->second;
  return true;
}

// The stamp lives in the storage, so a write through a child also moves the stamp its parent and
// siblings report. Code that writes samples calls this after the last write.
void MarkModified(const BufferImage& image) {
  image.storage->stamp.store(NextStamp());
  NotifySamplesChanged(image.storage.get());
}

ZorInt64 BufferRowAlignment() { return CurrentLayout().rowAlignment; }
ZorInt64 BufferRowBorder() { return CurrentLayout().border; }
void ResetBufferLayout() {
  std::lock_guard lock(g_layoutMutex);
  g_layout = Layout{};
}

}  // namespace detail

using detail::Buffer;
using detail::Buffers;
using detail::BufferImage;
using detail::TheBuffers;

ZorId AllocateBuffer1d(ZorId system, ZorInt64 sizeX, ZorInt64 type, ZorInt64 attribute, ZorId* out) {
  ZOR_COUNT_CALL(108);
  return detail::AllocateTopLevel(system, 1, sizeX, 1, type, attribute, out);
}

ZorId AllocateBuffer(ZorId system, ZorInt64 sizeX, ZorInt64 sizeY, ZorInt64 type, ZorInt64 attribute, ZorId* out) {
  ZOR_COUNT_CALL(109);
  return detail::AllocateTopLevel(system, 1, sizeX, sizeY, type, attribute, out);
}

ZorId AllocateBandBuffer(ZorId system, ZorInt64 bands, ZorInt64 sizeX, ZorInt64 sizeY, ZorInt64 type,
                         ZorInt64 attribute, ZorId* out) {
  ZOR_COUNT_CALL(110);
  return detail::AllocateTopLevel(system, bands, sizeX, sizeY, type, attribute, out);
}

ZorId AllocateChild1d(ZorId parent, ZorInt64 offsetX, ZorInt64 sizeX, ZorId* out) {
  ZOR_COUNT_CALL(111);
  auto image = detail::LookUpBuffer(parent);
  if (image == nullptr) return 0;
  return detail::MakeChild(parent, 0, image->bands, offsetX, 0, sizeX, 1, out);
}

ZorId AllocateRegionChild(ZorId parent, ZorInt64 offsetX, ZorInt64 offsetY, ZorInt64 sizeX, ZorInt64 sizeY,
                          ZorId* out) {
  ZOR_COUNT_CALL(112);
  auto image = detail::LookUpBuffer(parent);
  if (image == nullptr) return 0;
  return detail::MakeChild(parent, 0, image->bands, offsetX, offsetY, sizeX, sizeY, out);
}

// Places an existing child elsewhere in its parent under the same identifier. A top-level buffer
// is refused, and the new region must fit the parent as in MakeChild.
bool MoveChildBuffer(ZorId child, ZorInt64 offsetX, ZorInt64 offsetY, ZorInt64 sizeX, ZorInt64 sizeY,
                     ZorInt64 /*reserved*/) {
  ZOR_COUNT_CALL(1510);
  Buffers& b = TheBuffers();
  std::lock_guard lock(b.mutex);
  Buffer* c = FindLocked(b, child);
  if (c == nullptr || c->parent == 0) return false;
  const Buffer* p = FindLocked(b, c->parent);
  if (p == nullptr) return false;
  const BufferImage& parent = *p->image;
  if (offsetX < 0 || offsetY < 0 || sizeX < 1 || sizeY < 1 || sizeX > parent.sizeX - offsetX ||
      sizeY > parent.sizeY - offsetY)
    return false;
  // The child's first band inside the parent, from where its samples start.
  const ZorInt64 start = (c->image->origin - parent.origin) / parent.sampleBytes;
  const ZorInt64 firstBand = parent.bandStride > 0 ? start / parent.bandStride : 0;
  // A fresh copy rather than an edit, since other threads may be working on the old image without
  // the lock.
  auto image = std::make_shared<BufferImage>(*c->image);
  image->sizeX = sizeX;
  image->sizeY = sizeY;
  image->origin = parent.origin + (firstBand * parent.bandStride + offsetY * parent.pitch + offsetX) * parent.sampleBytes;
  c->image = std::move(image);
  // Updates the descriptor in place, so an address obtained from InquireBufferDescriptor shows the
  // new geometry.
  FillDescriptor(*c, c->descriptor.memoryOwner, p->descriptor.offsetX + offsetX, p->descriptor.offsetY + offsetY);
  return true;
}

ZorId AllocateBandChild(ZorId parent, ZorInt64 band, ZorId* out) {
  ZOR_COUNT_CALL(113);
  auto image = detail::LookUpBuffer(parent);
  if (image == nullptr) return 0;
  return detail::MakeChild(parent, band, 1, 0, 0, image->sizeX, image->sizeY, out);
}

// Each argument given as kDefault is taken from the source; the number of bands always is. The new
// buffer starts zeroed, as no samples are copied.
ZorId AllocateBufferLike(ZorId source, ZorId system, ZorInt64 sizeX, ZorInt64 sizeY, ZorInt64 type,
                         ZorInt64 attribute, ZorId* out) {
  ZOR_COUNT_CALL(904);
  ZorId sourceSystem = 0;
  ZorInt64 sourceAttribute = 0;
  std::shared_ptr<const BufferImage> image;
  {
    Buffers& b = TheBuffers();
    std::lock_guard lock(b.mutex);
    Buffer* s = detail::FindLocked(b, source);
    if (s == nullptr) return 0;
    image = s->image;
    sourceSystem = s->system;
    sourceAttribute = s->attribute;
  }
  return detail::AllocateTopLevel(system == kDefault ? sourceSystem : system, image->bands,
                                  sizeX == kDefault ? image->sizeX : sizeX, sizeY == kDefault ? image->sizeY : sizeY,
                                  type == kDefault ? image->type : type,
                                  attribute == kDefault ? sourceAttribute : attribute, out);
}

ZorId AllocateBandRegionChild(ZorId parent, ZorInt64 band, ZorInt64 offsetX, ZorInt64 offsetY, ZorInt64 sizeX,
                              ZorInt64 sizeY, ZorId* out) {
  ZOR_COUNT_CALL(926);
  auto image = detail::LookUpBuffer(parent);
  if (image == nullptr) return 0;
  ZorInt64 index = -1;
  // A plain index is tried first, then the code 8 << k for band k. With 3 bands, 8, 16 and 32 mean
  // bands 0, 1 and 2, and 64 is refused; with 9 bands, 8 is the index of the last one.
  if (band >= 0 && band < image->bands) {
    index = band;
  } else {
    for (ZorInt64 k = 0; k < image->bands && k < 58; ++k)
      if (band == (ZorInt64{8} << k)) index = k;
  }
  if (index < 0) return 0;
  return detail::MakeChild(parent, index, 1, offsetX, offsetY, sizeX, sizeY, out);
}

ZorId CreateBufferOnMemory(ZorId system, ZorInt64 sizeX, ZorInt64 sizeY, ZorInt64 type, ZorInt64 attribute,
                           ZorInt64 controlFlags, ZorInt64 pitch, void* address, ZorId* out) {
  ZOR_COUNT_CALL(938);
  void* const addresses[1] = {address};
  return detail::CreateOnMemory(system, 1, sizeX, sizeY, type, attribute, controlFlags, pitch, addresses, out);
}

ZorId CreateBandBufferOnMemory(ZorId system, ZorInt64 bands, ZorInt64 sizeX, ZorInt64 sizeY, ZorInt64 type,
                               ZorInt64 attribute, ZorInt64 controlFlags, ZorInt64 pitch, void* const* bandAddresses,
                               ZorId* out) {
  ZOR_COUNT_CALL(1835);
  return detail::CreateOnMemory(system, bands, sizeX, sizeY, type, attribute, controlFlags, pitch, bandAddresses,
                                out);
}

bool FreeBuffer(ZorId buffer) {
  ZOR_COUNT_CALL(123);
  // The request is logged before the lookup, so attempts on unknown identifiers are logged too.
  detail::LogFreeRequest(buffer);
  Buffers& b = TheBuffers();
  std::lock_guard lock(b.mutex);
  if (detail::FindLocked(b, buffer) == nullptr) return false;
  detail::RemoveSubtreeLocked(b, buffer, 0);
  return true;
}

// Unknown buffers and unknown items both answer 0, through the return value and through out.
// Geometry items come from the descriptor, so a control stored under one of those numbers is not
// reported here.
ZorInt64 InquireBuffer(ZorId buffer, ZorInt64 item, ZorInt64* out) {
  ZOR_COUNT_CALL(129);
  ZorInt64 value = 0;
  {
    Buffers& b = TheBuffers();
    std::lock_guard lock(b.mutex);
    const Buffer* p = detail::FindLocked(b, buffer);
    if (p != nullptr) {
      const BufferDescriptor& d = p->descriptor;
      switch (item) {
        case kBufferBands: value = d.bands; break;
        case kBufferBitDepth: value = d.bitDepth; break;
        case kBufferType: value = d.type; break;
        case kBufferTypeFlags: value = d.type - d.bitDepth; break;
        case kBufferAttribute: value = d.attribute; break;
        case kBufferSystem: value = d.system; break;
        case kBufferParent: value = d.parent; break;
        case kBufferMemoryOwner: value = d.memoryOwner; break;
        case kBufferSizeX: value = d.sizeX; break;
        case kBufferSizeY: value = d.sizeY; break;
        case kBufferModificationStamp: value = p->image->storage->stamp.load(); break;
        case kBufferAttributeWord: value = d.attribute | kAttributeWordPlanar; break;
        case kBufferHostAddress: value = d.hostAddress; break;
        case kBufferPitchBytes: value = d.pitchBytes; break;
        case kBufferPitch: value = d.pitch; break;
        default: {
          auto it = p->controls.find(item);
          if (it != p->controls.end()) {
            value = it->second;
          } else if ((item >= 52 && item <= 56) || item == kBufferDisplayValue) {
            value = kDefault;  // not set yet
          }
          break;
        }
      }
    }
  }
  if (out != nullptr) *out = value;
  return value;
}

ZorInt64 InquireBufferDescriptor(ZorId buffer) {
  ZOR_COUNT_CALL(1301);
  Buffers& b = TheBuffers();
  std::lock_guard lock(b.mutex);
  const Buffer* p = detail::FindLocked(b, buffer);
  if (p == nullptr || !p->hostAccess) return 0;
  // The address points into the table's record and holds until the buffer is freed.
  return static_cast<ZorInt64>(reinterpret_cast<std::uintptr_t>(&p->descriptor));
}

namespace {

// Copies the overlap of source and destination with source (x, y) going to (x + dx, y + dy).
bool CopyShifted(ZorId sourceId, ZorId destinationId, ZorInt64 dx, ZorInt64 dy) {
  auto source = detail::LookUpBuffer(sourceId);
  auto destination = detail::LookUpBuffer(destinationId);
  if (source == nullptr || destination == nullptr) return false;
  // Offsets beyond any buffer's side leave nothing to copy (and keep the arithmetic below in range).
  if (dx < -detail::kMaxSide || dx > detail::kMaxSide || dy < -detail::kMaxSide || dy > detail::kMaxSide) {
    return true;
  }
  // Columns x of the source with 0 <= x < source size and 0 <= x + dx < destination size.
  const ZorInt64 x0 = std::max<ZorInt64>(0, -dx);
  const ZorInt64 x1 = std::min<ZorInt64>(source->sizeX, destination->sizeX - dx);
  const ZorInt64 y0 = std::max<ZorInt64>(0, -dy);
  const ZorInt64 y1 = std::min<ZorInt64>(source->sizeY, destination->sizeY - dy);
  // TypedCopy is tried only on a non-empty overlap. When it returns false, the block below copies
  // through doubles, with WriteRow converting to the destination's kind.
  if (x0 < x1 && y0 < y1 && !detail::TypedCopy(*source, *destination, x0, y0, x1 - x0, y1 - y0, dx, dy)) {
    const ZorInt64 w = x1 - x0;
    const ZorInt64 h = y1 - y0;
    const bool shared = detail::ShareSamples(*source, *destination);
    // A whole plane when the two share samples (read before any is written), else one row.
    detail::ScratchLease<double> scratch(static_cast<std::size_t>(shared ? w * h : w));
    double* const row = scratch.data();
    for (ZorInt64 band = 0; band < destination->bands; ++band) {
      // A source with fewer bands repeats its band 0, so a one-band image fills all bands of a
      // colour destination; surplus source bands are ignored.
      const ZorInt64 sourceBand = source->BandFor(band);
      if (shared) {
        double* const plane = scratch.data();
        detail::ReadPlaneInto(*source, sourceBand, x0, y0, w, h, plane);
        for (ZorInt64 y = 0; y < h; ++y) detail::WriteRow(*destination, band, y0 + y + dy, x0 + dx, w, plane + y * w);
      } else {
        for (ZorInt64 y = y0; y < y1; ++y) {
          detail::ReadRow(*source, sourceBand, y, x0, w, row);
          detail::WriteRow(*destination, band, y + dy, x0 + dx, w, row);
        }
      }
    }
  }
  detail::MarkModified(*destination);
  return true;
}

}  // namespace

bool CopyBuffer(ZorId source, ZorId destination) {
  ZOR_COUNT_CALL(116);
  return CopyShifted(source, destination, 0, 0);
}

bool CopyBufferAt(ZorId source, ZorId destination, ZorInt64 offsetX, ZorInt64 offsetY) {
  ZOR_COUNT_CALL(117);
  return CopyShifted(source, destination, offsetX, offsetY);
}

bool FillBuffer(ZorId buffer, double value) {
  ZOR_COUNT_CALL(1980);
  auto image = detail::LookUpBuffer(buffer);
  if (image == nullptr) return false;
  // Held while the samples change and released before MarkModified, so the change notice runs
  // without it.
  std::unique_lock samples(detail::DisplaySampleMutex());
  // The loop reuses value for the band's share, so the caller's argument is kept here for
  // BandValue to start from each time.
  const double colour = value;
  for (ZorInt64 band = 0; band < image->bands; ++band) {
    value = detail::BandValue(colour, band, image->bands);
    switch (image->kind) {
      case detail::SampleKind::U8: detail::FillTyped<std::uint8_t>(*image, band, value); break;
      case detail::SampleKind::S8: detail::FillTyped<std::int8_t>(*image, band, value); break;
      case detail::SampleKind::U16: detail::FillTyped<std::uint16_t>(*image, band, value); break;
      case detail::SampleKind::S16: detail::FillTyped<std::int16_t>(*image, band, value); break;
      case detail::SampleKind::U32: detail::FillTyped<std::uint32_t>(*image, band, value); break;
      case detail::SampleKind::S32: detail::FillTyped<std::int32_t>(*image, band, value); break;
      case detail::SampleKind::F32: detail::FillTyped<float>(*image, band, value); break;
      case detail::SampleKind::B1: {
        // Reduced to 0 or 1 first, because FillTyped would round 0.3 down to 0.
        const double sample = detail::BinarySample(value);
        detail::FillTyped<std::uint8_t>(*image, band, sample);
        break;
      }
    }
  }
  samples.unlock();
  detail::MarkModified(*image);
  return true;
}

bool ControlBuffer(ZorId buffer, ZorInt64 item, ZorInt64 value) {
  ZOR_COUNT_CALL(1709);
  Buffers& b = TheBuffers();
  std::lock_guard lock(b.mutex);
  Buffer* p = detail::FindLocked(b, buffer);
  if (p == nullptr) return false;
  if (item == kBufferChangeNotice) {
    // A change notice moves the stamp and is not stored as a control. It runs with the table mutex
    // held, so whatever MarkModified calls must not ask for that mutex.
    detail::MarkModified(*p->image);
  } else {
    p->controls[item] = value;
  }
  // Drops the oldest entry at the limit, so a log nobody collects stops growing.
  if (b.controlLog.size() >= detail::kControlLogKept) b.controlLog.pop_front();
  b.controlLog.push_back(BufferControl{buffer, item, value});
  return true;
}

// Copying and clearing under one lock means an entry is neither lost nor returned twice.
std::vector<BufferControl> TakeBufferControlLog() {
  Buffers& b = TheBuffers();
  std::lock_guard lock(b.mutex);
  std::vector<BufferControl> log(b.controlLog.begin(), b.controlLog.end());
  b.controlLog.clear();
  return log;
}

// Size of the samples without padding or borders, as PutBuffer and GetBuffer expect it: 3 bands of
// 640 x 480 with 2-byte samples take 1843200 bytes. An unknown buffer gives 0.
std::size_t BufferDataSize(ZorId buffer) {
  auto image = detail::LookUpBuffer(buffer);
  if (image == nullptr) return 0;
  return static_cast<std::size_t>(image->bands * image->sizeY * image->sizeX * image->sampleBytes);
}

// Takes the bands one after another, each as packed rows, and refuses any byte count but the exact
// one, so nothing is written in part.
bool PutBuffer(ZorId buffer, const void* data, std::size_t bytes) {
  auto image = detail::LookUpBuffer(buffer);
  if (image == nullptr || data == nullptr ||
      bytes != static_cast<std::size_t>(image->bands * image->sizeY * image->sizeX * image->sampleBytes))
    return false;
  const auto rowBytes = static_cast<std::size_t>(image->sizeX * image->sampleBytes);
  const auto* in = static_cast<const std::byte*>(data);
  for (ZorInt64 band = 0; band < image->bands; ++band)
    for (ZorInt64 y = 0; y < image->sizeY; ++y, in += rowBytes) {
      std::memcpy(image->Row(band, y), in, rowBytes);
      // Any non-zero byte becomes 1, which keeps the rule that a binary sample holds 0 or 1.
      if (image->kind == detail::SampleKind::B1) {
        auto* row = reinterpret_cast<std::uint8_t*>(image->Row(band, y));
        for (ZorInt64 x = 0; x < image->sizeX; ++x) row[x] = row[x] != 0 ? 1 : 0;
      }
    }
  detail::MarkModified(*image);
  return true;
}

bool WriteBufferValues(ZorId buffer, const void* data) {
  ZOR_COUNT_CALL(133);
  // The caller states no size, so data must hold BufferDataSize(buffer) bytes. For an unknown
  // buffer PutBuffer finds no image and returns false.
  return PutBuffer(buffer, data, BufferDataSize(buffer));
}

bool ReadBufferPixels(ZorId buffer, void* data, std::size_t bytes) {
  ZOR_COUNT_CALL(126);
  return GetBuffer(buffer, data, bytes);
}

bool GetBuffer(ZorId buffer, void* data, std::size_t bytes) {
  auto image = detail::LookUpBuffer(buffer);
  if (image == nullptr || data == nullptr ||
      bytes != static_cast<std::size_t>(image->bands * image->sizeY * image->sizeX * image->sampleBytes))
    return false;
  const auto rowBytes = static_cast<std::size_t>(image->sizeX * image->sampleBytes);
  auto* out = static_cast<std::byte*>(data);
  for (ZorInt64 band = 0; band < image->bands; ++band)
    for (ZorInt64 y = 0; y < image->sizeY; ++y, out += rowBytes) std::memcpy(out, image->Row(band, y), rowBytes);
  return true;
}

namespace {

// The buffer behind a rectangle call when the rectangle lies wholly inside an 8-bit buffer.
std::shared_ptr<const detail::BufferImage> RectBuffer(ZorId buffer, ZorInt64 x0, ZorInt64 y0, ZorInt64 sizeX,
                                                      ZorInt64 sizeY, const void* memory) {
  auto image = detail::LookUpBuffer(buffer);
  // The test is on the sample size, so signed bytes and binary samples pass as well. Rectangles
  // are not clipped: one that sticks out by a single column is refused.
  if (image == nullptr || memory == nullptr || image->sampleBytes != 1 || x0 < 0 || y0 < 0 || sizeX < 1 ||
      sizeY < 1 || x0 > image->sizeX - sizeX || y0 > image->sizeY - sizeY) {
    return nullptr;
  }
  return image;
}

}  // namespace

bool ReadBufferRect(ZorId buffer, ZorInt64 x0, ZorInt64 y0, ZorInt64 sizeX, ZorInt64 sizeY, void* memory) {
  const auto image = RectBuffer(buffer, x0, y0, sizeX, sizeY, memory);
  if (image == nullptr) return false;
  auto* out = static_cast<std::byte*>(memory);
  // Rows are packed in the caller's memory, and sizeX serves as the byte count because a sample
  // here is one byte. Only band 0 is read.
  for (ZorInt64 y = 0; y < sizeY; ++y, out += sizeX) std::memcpy(out, image->Row(0, y0 + y) + x0, static_cast<std::size_t>(sizeX));
  return true;
}

bool WriteBufferRect(ZorId buffer, ZorInt64 x0, ZorInt64 y0, ZorInt64 sizeX, ZorInt64 sizeY, const void* memory) {
  const auto image = RectBuffer(buffer, x0, y0, sizeX, sizeY, memory);
  if (image == nullptr) return false;
  const auto* in = static_cast<const std::byte*>(memory);
  for (ZorInt64 y = 0; y < sizeY; ++y, in += sizeX) std::memcpy(image->Row(0, y0 + y) + x0, in, static_cast<std::size_t>(sizeX));
  detail::MarkModified(*image);
  return true;
}

// Children count as well as top-level buffers.
long LiveBufferCount() {
  Buffers& b = TheBuffers();
  std::lock_guard lock(b.mutex);
  return static_cast<long>(b.table.size());
}

namespace testing {

bool SetBufferLayout(ZorInt64 rowAlignment, ZorInt64 border, ZorInt64 blockAlignment) {
  // A power of two shares no bit with its predecessor: 64 & 63 is 0, while 48 & 47 is 32 and is
  // refused.
  const auto powerOfTwo = [](ZorInt64 v) { return v > 0 && (v & (v - 1)) == 0; };
  if (rowAlignment < 4 || rowAlignment > 65536 || rowAlignment % 4 != 0 || border < 0 || border > 4096 ||
      !powerOfTwo(blockAlignment) || blockAlignment < 16 || blockAlignment > (ZorInt64{1} << 20))
    return false;
  std::lock_guard lock(detail::g_layoutMutex);
  // Applies to buffers allocated from now on; existing ones keep the pitch and origin they were
  // created with.
  detail::g_layout = detail::Layout{rowAlignment, border, blockAlignment};
  return true;
}

}  // namespace testing

}  // namespace zor
