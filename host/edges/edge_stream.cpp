// Copies of edge results through memory blocks (the format is told in zor/edges.h).
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "host/edges/edge_objects.h"
#include "zor/buffers.h"
#include "zor/objects.h"

namespace zoredge {
namespace {

// Eight raw bytes with no terminating zero, so copying and comparing go by sizeof and not by
// string functions.
constexpr char kMagic[8] = {'Z', 'E', 'D', 'G', 'E', 'R', 'E', 'S'};
constexpr std::size_t kWord = 8;
// The magic, the size, the version, ten integers, the image factor and the contents word: 15
// words, or 120 bytes, the least a block can state as its size.
constexpr std::size_t kHeaderWords = 15;
// The four content bits add up to 15, the mask that ReadCopy tests the contents word against; a
// further section needs a new bit and a wider mask there.
constexpr ZorInt64 kHasMagnitudeImage = 1;
constexpr ZorInt64 kHasAngleImage = 2;
constexpr ZorInt64 kHasSourceImage = 4;
constexpr ZorInt64 kHasMask = 8;
constexpr ZorInt64 kMaxBands = 32;
constexpr double kDefaultVersion = 268435456.0;  // kDefault as a double

// Rounds up to a whole word: 13 bytes become 16, while 16 stay 16.
std::size_t Padded(std::size_t bytes) { return (bytes + kWord - 1) / kWord * kWord; }

// Counts the bytes of a copy, or writes them into a block of known size.
class CBlockWriter {
 public:
  // A null block makes the writer count only. WriteCopy runs the same code in both modes, so the
  // measured size is the written size.
  explicit CBlockWriter(std::byte* block) : m_block(block) {}
  void Bytes(const void* data, std::size_t n) {
    // The test for zero keeps the null data pointer of an empty vector away from memcpy.
    if (m_block != nullptr && n != 0) std::memcpy(m_block + m_at, data, n);
    m_at += n;
  }
  void Int(ZorInt64 v) { Bytes(&v, sizeof v); }
  void Double(double v) { Bytes(&v, sizeof v); }
  void Pad() {
    static constexpr std::byte kZeros[kWord] = {};
    // The padding is relative to the start of the block, not to the section, and is at most seven
    // bytes.
    Bytes(kZeros, Padded(m_at) - m_at);
  }
  std::size_t Size() const noexcept { return m_at; }
  // Null while measuring, which tells WriteImage not to fetch any samples.
  std::byte* At() const noexcept { return m_block == nullptr ? nullptr : m_block + m_at; }
  void Skip(std::size_t n) { m_at += n; }

 private:
  std::byte* m_block;
  std::size_t m_at = 0;
};

// Reads a block of a known size; every read is checked against what is left.
class CBlockReader {
 public:
  CBlockReader(const std::byte* block, std::size_t size) : m_block(block), m_size(size) {}
  bool Bytes(void* data, std::size_t n) {
    // m_at never passes m_size, so the subtraction cannot wrap, whereas m_at + n could overflow
    // for a huge n.
    if (n > m_size - m_at) return false;
    if (n != 0) std::memcpy(data, m_block + m_at, n);
    m_at += n;
    return true;
  }
  bool Int(ZorInt64& v) { return Bytes(&v, sizeof v); }
  bool Double(double& v) { return Bytes(&v, sizeof v); }
  // Whether n elements of the size are left (no overflow).
  bool Fits(ZorInt64 n, std::size_t elementSize) const {
    // A negative count is refused before the cast, which would turn it into a huge one.
    if (n < 0) return false;
    const auto count = static_cast<std::uint64_t>(n);
    // Dividing avoids the overflow of n * elementSize: with 100 bytes left and elements of 8, a
    // count of 12 fits and 13 does not. The element size must not be zero.
    return count <= (m_size - m_at) / elementSize;
  }
  // Steps over the padding without looking at its bytes; it must be called at the same places
  // where the writer pads.
  bool Pad() {
    const std::size_t n = Padded(m_at) - m_at;
    if (n > m_size - m_at) return false;
    m_at += n;
    return true;
  }
  bool AtEnd() const noexcept { return m_at == m_size; }

 private:
  const std::byte* m_block;
  std::size_t m_size;
  std::size_t m_at = 0;
};

// Four words describe the image, then come its samples and the padding. GetBuffer writes straight
// into the block, so Skip must move the position on by the same n afterwards, in both modes.
void WriteImage(CBlockWriter& w, ZorId image) {
  w.Int(InquireBuffer(image, kBufferType));
  w.Int(InquireBuffer(image, kBufferBands));
  w.Int(InquireBuffer(image, kBufferSizeX));
  w.Int(InquireBuffer(image, kBufferSizeY));
  const std::size_t n = BufferDataSize(image);
  if (w.At() != nullptr) GetBuffer(image, w.At(), n);
  w.Skip(n);
  w.Pad();
}

// The polygon section: the result's flags, then each chain's closed flag and vertices.
void WritePolygons(CBlockWriter& w, const EdgeResultContents& k) {
  w.Int(k.timedOut ? 1 : 0);
  w.Int(k.anglesSaved ? 1 : 0);
  for (const EdgeChain& c : k.chains) {
    w.Int(c.closed ? 1 : 0);
    w.Int(static_cast<ZorInt64>(c.vertices.size()));
    w.Bytes(c.vertices.data(), c.vertices.size() * sizeof(ZorInt64));
  }
}

// A word other than 0 or 1 makes the whole copy invalid, and the flag then keeps its former value.
bool ReadFlag(CBlockReader& rd, bool& flag) {
  ZorInt64 v = 0;
  if (!rd.Int(v) || (v != 0 && v != 1)) return false;
  flag = v == 1;
  return true;
}

// Must run after the chains are read: the section does not repeat their number, and the vertices
// are checked against each chain's point count.
bool ReadPolygons(CBlockReader& rd, EdgeResultContents& k) {
  if (!ReadFlag(rd, k.timedOut) || !ReadFlag(rd, k.anglesSaved)) return false;
  for (EdgeChain& c : k.chains) {
    ZorInt64 n = 0;
    // The count is checked against the bytes left before the resize, so a false count cannot ask
    // for a huge allocation.
    if (!ReadFlag(rd, c.closed) || !rd.Int(n) || !rd.Fits(n, sizeof(ZorInt64))) return false;
    c.vertices.resize(static_cast<std::size_t>(n));
    if (!rd.Bytes(c.vertices.data(), c.vertices.size() * sizeof(ZorInt64))) return false;
    for (ZorInt64 v : c.vertices) {
      // Vertices are indexes of the chain's points: with 5 points, 0 to 4 are accepted. A chain
      // without points can only have an empty vertex list.
      if (v < 0 || v >= static_cast<ZorInt64>(c.PointCount())) return false;
    }
  }
  return true;
}

// Writes (or, without a block, measures) the copy.
std::size_t WriteCopy(const EdgeResult& r, std::byte* block) {
  const EdgeResultContents& k = r.contents;
  CBlockWriter w(block);
  w.Bytes(kMagic, sizeof kMagic);
  w.Int(0);  // the size, written at the end
  w.Int(kStreamFormatVersion);
  // The order of these ten values is the format; ReadCopy lists its targets in the same order, and
  // both lists must change together.
  for (ZorInt64 v : {k.kind, k.lowThreshold, k.highThreshold, k.polarity, k.keep, r.units, k.sourceBands,
                     k.sourceSizeX, k.sourceSizeY, static_cast<ZorInt64>(k.chains.size())}) {
    w.Int(v);
  }
  w.Double(k.imageFactor);
  w.Int((k.magnitudeImage != 0 ? kHasMagnitudeImage : 0) | (k.angleImage != 0 ? kHasAngleImage : 0) |
        (k.sourceImage != 0 ? kHasSourceImage : 0) | (k.mask.IsSet() ? kHasMask : 0));
  for (const EdgeChain& c : k.chains) {
    const std::size_t m = c.PointCount();
    w.Int(static_cast<ZorInt64>(m));
    w.Int(c.hasMagnitudes ? 1 : 0);
    w.Bytes(c.points.data(), c.points.size() * sizeof(double));
    w.Bytes(c.intPoints.data(), c.intPoints.size() * sizeof(ZorInt64));
    if (c.hasMagnitudes) {
      for (ZorInt64 v : c.magnitudes) {
        // Magnitudes are held as 64-bit integers but stored in 32 bits. With one code byte per
        // point, 3 points take 12 + 3 = 15 bytes, padded to 16.
        const auto value = static_cast<std::int32_t>(v);
        w.Bytes(&value, sizeof value);
      }
      w.Bytes(c.codes.data(), m);
      w.Pad();
    }
  }
  for (ZorId image : {k.magnitudeImage, k.angleImage, k.sourceImage}) {
    if (image != 0) WriteImage(w, image);
  }
  if (k.mask.IsSet()) {
    w.Int(k.mask.sizeX);
    w.Int(k.mask.sizeY);
    w.Bytes(k.mask.pixels.data(), k.mask.pixels.size());
    w.Pad();
  }
  // This section comes last, and ReadCopy expects it from version 2 on.
  WritePolygons(w, k);
  const auto size = static_cast<ZorInt64>(w.Size());
  // The total is known only now, so it replaces the zero written just behind the magic, at byte 8.
  if (block != nullptr) std::memcpy(block + sizeof kMagic, &size, sizeof size);
  return w.Size();
}

// Gives the bytes of one sample for the four integer types that a copy may hold; for another type
// sampleBytes is left alone and ReadImage gives up.
bool KnownImageType(ZorInt64 type, std::size_t* sampleBytes) {
  switch (type) {
    case kTypeUnsigned8:
    case kTypeSigned8: *sampleBytes = 1; return true;
    case kTypeUnsigned16:
    case kTypeSigned16: *sampleBytes = 2; return true;
    default: return false;
  }
}

bool ReadImage(CBlockReader& rd, ZorId system, ZorId& image) {
  ZorInt64 type = 0, bands = 0, sizeX = 0, sizeY = 0;
  std::size_t sampleBytes = 0;
  if (!rd.Int(type) || !rd.Int(bands) || !rd.Int(sizeX) || !rd.Int(sizeY) || !KnownImageType(type, &sampleBytes)) {
    return false;
  }
  // Each side is first held to the number of bytes left and the bands to 32, which keeps sizeX *
  // bands small enough for the checks that follow.
  if (bands < 1 || bands > kMaxBands || sizeX < 1 || sizeY < 1 || !rd.Fits(sizeX, 1) || !rd.Fits(sizeY, 1)) return false;
  // sizeX and sizeY each fit in the block, so their product fits in 128 bits; check it in steps.
  if (!rd.Fits(sizeX * bands, sampleBytes) || !rd.Fits(sizeY, static_cast<std::size_t>(sizeX * bands) * sampleBytes)) {
    return false;
  }
  // For 640 x 480 with 3 bands of 16 bits, a row takes 640 * 3 * 2 = 3840 bytes and the image
  // 1843200; the check above has shown that 480 such rows are left.
  const std::size_t n = static_cast<std::size_t>(sizeX * sizeY * bands) * sampleBytes;
  std::vector<std::byte> samples(n);
  if (!rd.Bytes(samples.data(), n) || !rd.Pad()) return false;
  // The identifier is stored in the caller's contents before the samples are put, so it is there
  // even when PutBuffer fails.
  image = AllocateBandBuffer(system, bands, sizeX, sizeY, type, kAttributeImage | kAttributeProcessing);
  return image != 0 && PutBuffer(image, samples.data(), n);
}

bool ReadChain(CBlockReader& rd, EdgeChain& c) {
  ZorInt64 m = 0, has = 0;
  // Each point takes two doubles and two integers, 32 bytes, which bounds m before anything is
  // resized.
  if (!rd.Int(m) || !rd.Int(has) || (has != 0 && has != 1) || !rd.Fits(m, 4 * kWord)) return false;
  const auto count = static_cast<std::size_t>(m);
  c.points.resize(2 * count);
  c.intPoints.resize(2 * count);
  if (!rd.Bytes(c.points.data(), 2 * count * sizeof(double)) ||
      !rd.Bytes(c.intPoints.data(), 2 * count * sizeof(ZorInt64))) {
    return false;
  }
  c.hasMagnitudes = has == 1;
  // No padding is needed here, since all that was read for this chain so far is whole words.
  if (!c.hasMagnitudes) return true;
  // Four bytes of magnitude and one code byte for each point.
  if (!rd.Fits(m, sizeof(std::int32_t) + 1)) return false;
  c.magnitudes.resize(count);
  for (ZorInt64& v : c.magnitudes) {
    std::int32_t value = 0;
    if (!rd.Bytes(&value, sizeof value)) return false;
    v = value;
  }
  c.codes.resize(count);
  return rd.Bytes(c.codes.data(), count) && rd.Pad();
}

// Reads a whole copy into contents and units; false for anything incomplete or inconsistent.
bool ReadCopy(const std::byte* block, std::size_t size, ZorId system, EdgeResultContents& k, ZorInt64& units) {
  CBlockReader rd(block, size);
  char magic[sizeof kMagic] = {};
  ZorInt64 stated = 0, version = 0, chainCount = 0, contents = 0;
  // The stated size must equal the size given, and versions from 1 up to the current one are read.
  if (!rd.Bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 || !rd.Int(stated) ||
      stated != static_cast<ZorInt64>(size) || !rd.Int(version) || version < 1 || version > kStreamFormatVersion) {
    return false;
  }
  for (ZorInt64* v : {&k.kind, &k.lowThreshold, &k.highThreshold, &k.polarity, &k.keep, &units, &k.sourceBands,
                      &k.sourceSizeX, &k.sourceSizeY, &chainCount}) {
    if (!rd.Int(*v)) return false;
  }
  if (!rd.Double(k.imageFactor) || !rd.Int(contents)) return false;
  // The factor is tested as a negated range so that a NaN is refused as well. Contents bits above
  // 15 are refused because their sections could not be read.
  if ((k.kind != kKindGradient && k.kind != kKindOrientation) || (units != kUnitsPixel && units != kUnitsWorld && units != kUnitsByCalibration) ||
      !(k.imageFactor > 0.0 && k.imageFactor <= 1.0) || (contents & ~ZorInt64{15}) != 0 ||
      !rd.Fits(chainCount, 2 * kWord)) {
    return false;
  }
  // Even an empty chain takes two words, its point count and its magnitude flag, so the check
  // above limits this resize.
  k.chains.resize(static_cast<std::size_t>(chainCount));
  for (EdgeChain& c : k.chains) {
    if (!ReadChain(rd, c)) return false;
  }
  const std::pair<ZorInt64, ZorId*> images[] = {
      {kHasMagnitudeImage, &k.magnitudeImage}, {kHasAngleImage, &k.angleImage}, {kHasSourceImage, &k.sourceImage}};
  // The images follow in the order in which WriteCopy puts them, and one without its bit takes no
  // space.
  for (auto [bit, image] : images) {
    if ((contents & bit) != 0 && !ReadImage(rd, system, *image)) return false;
  }
  if ((contents & kHasMask) != 0) {
    EdgeMask& mask = k.mask;
    if (!rd.Int(mask.sizeX) || !rd.Int(mask.sizeY) || mask.sizeX < 1 || mask.sizeY < 1 || !rd.Fits(mask.sizeX, 1) ||
        !rd.Fits(mask.sizeY, static_cast<std::size_t>(mask.sizeX))) {
      return false;
    }
    mask.pixels.resize(static_cast<std::size_t>(mask.sizeX * mask.sizeY));
    if (!rd.Bytes(mask.pixels.data(), mask.pixels.size()) || !rd.Pad()) return false;
  }
  // A version 1 block ends before the polygon section, so its flags and vertices stay as they were
  // constructed.
  if (version >= 2 && !ReadPolygons(rd, k)) return false;
  // Bytes left over mean that the block and its stated size do not agree with the sections, so the
  // copy is refused.
  return rd.AtEnd();
}

// The size a block states for itself, or 0 when it states none that can be true.
std::size_t StatedSize(const void* block) {
  char magic[sizeof kMagic];
  ZorInt64 stated = 0;
  // memcpy is used because the block need not be aligned. The caller must provide at least 16
  // readable bytes.
  std::memcpy(magic, block, sizeof magic);
  std::memcpy(&stated, static_cast<const std::byte*>(block) + sizeof magic, sizeof stated);
  // WriteCopy pads its sections to whole words, so 120 or 128 can be true sizes while 124 cannot.
  if (std::memcmp(magic, kMagic, sizeof kMagic) != 0 || stated < static_cast<ZorInt64>(kHeaderWords * kWord) ||
      stated % static_cast<ZorInt64>(kWord) != 0) {
    return 0;
  }
  return static_cast<std::size_t>(stated);
}

// A size, when given, holds the bytes available on entry and the bytes used on success. With a
// null size the caller answers for the block being as long as it states.
bool Load(const void* block, ZorInt64* size, ZorId system, EdgeResult& into) {
  if (size != nullptr && *size < static_cast<ZorInt64>(2 * kWord)) return false;
  const std::size_t stated = StatedSize(block);
  if (stated == 0 || (size != nullptr && static_cast<ZorInt64>(stated) > *size)) return false;
  // Reading goes into a local object, so a failed load leaves the target result and the caller's
  // size unchanged.
  EdgeResultContents k;
  ZorInt64 units = kUnitsPixel;
  if (!ReadCopy(static_cast<const std::byte*>(block), stated, system, k, units)) return false;
  into.contents = std::move(k);
  into.units = units;
  if (size != nullptr) *size = static_cast<ZorInt64>(stated);
  return true;
}

}  // namespace
}  // namespace zoredge

namespace zor::edge {

using namespace zoredge;

bool StreamResult(void* block, ZorId system, ZorInt64 operation, ZorInt64 streamCode, double version,
                  ZorInt64 objectType, ZorId* object, ZorInt64* size) {
  CountCall(167);
  if (streamCode != kStreamMemory || objectType != kTypeEdgeResult || object == nullptr ||
      (version != kDefaultVersion && version != 1.0 && version != static_cast<double>(kStreamFormatVersion))) {
    return false;
  }
  switch (operation) {
    case kStreamSize: {
      const EdgeResult* r = LookUpResult(*object);
      if (r == nullptr || size == nullptr) return false;
      *size = static_cast<ZorInt64>(WriteCopy(*r, nullptr));
      return true;
    }
    case kStreamWrite: {
      const EdgeResult* r = LookUpResult(*object);
      if (r == nullptr || block == nullptr) return false;
      // Measuring first lets a block that is too short be refused before a byte of it is written.
      const std::size_t needed = WriteCopy(*r, nullptr);
      if (size != nullptr && (*size < 0 || static_cast<std::size_t>(*size) < needed)) return false;
      WriteCopy(*r, static_cast<std::byte*>(block));
      if (size != nullptr) *size = static_cast<ZorInt64>(needed);
      return true;
    }
    case kStreamLoad: {
      EdgeResult* r = LookUpResult(*object);
      // The result keeps its identifier and its own system; the system argument is not used for
      // this operation.
      return r != nullptr && block != nullptr && Load(block, size, r->system, *r);
    }
    case kStreamCreate: {
      if (block == nullptr || InquireObjectType(system) != kTypeSystem) return false;
      auto* fresh = new (std::nothrow) EdgeResult();
      if (fresh == nullptr) return false;
      fresh->system = system;
      if (!Load(block, size, system, *fresh)) {
        delete fresh;
        return false;
      }
      // Until registration succeeds the object belongs to this function, which is why both failing
      // paths delete it. Afterwards the registered function deletes it, and only then is the
      // identifier handed out.
      const ZorId id = RegisterObject(system, 0, kTypeEdgeResult, fresh, [](void* p) { delete static_cast<EdgeResult*>(p); });
      if (id == 0) {
        delete fresh;
        return false;
      }
      *object = id;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace zor::edge
