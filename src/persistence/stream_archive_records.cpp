// The bulk records of the exchange archive: byte, double and 64-bit integer arrays, host image
// buffers and calibration states.
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "persistence/stream_archive.h"
#include "zor/buffers.h"
#include "zor/calibration.h"

// Array elements and pixels pass between memory and the stream as whole blocks, so a big-endian
// host would store each double with its bytes reversed. The count and header fields don't depend
// on this, because PutField and GetField build them by shifts.
static_assert(std::endian::native == std::endian::little,
              "array elements travel between memory and the stream as they lie in memory");

namespace {

// Marks a record that describes a buffer. A marker of 0 stands for "no buffer", and ReadBuffer
// refuses every other value.
constexpr std::int64_t kBufferPresent = 4;
constexpr std::int64_t kMaxBands = 32;
constexpr std::uint64_t kBufferFields = 8;
// This value contains the signed bit 0x8000000 as well, so the recoding for old versions changes
// float buffers too.
constexpr std::int64_t kFloatTypeFlags = 0x48000000;
// The flags that streams of format versions below 9.0 carry in other bits.
constexpr std::uint64_t kSignedTypeFlag = 0x8000000u;
// Bit 31, where kSignedTypeFlag is bit 27: the two constants differ by a single zero digit.
constexpr std::uint64_t kOldSignedTypeFlag = 0x80000000u;
constexpr std::uint64_t kAttributeFlag = 0x40u;
constexpr std::uint64_t kOldAttributeFlag = 0x10000000u;
// A calibration-state block the host sizes beyond this is not taken.
constexpr std::int64_t kMaxCalibrationStateBytes = std::int64_t{1} << 20;

// A value a 4-byte field can carry, as signed or as unsigned 32 bits.
bool FitsOldField(std::int64_t value) { return value >= -2147483648LL && value <= 4294967295LL; }

// Writes the low byte first and drops whatever lies above width bytes, so the range must be
// checked beforehand. For example, 0x0102 with width 4 becomes 02 01 00 00.
void PutField(std::uint8_t* p, std::uint64_t value, std::uint64_t width) {
  for (std::uint64_t i = 0; i < width; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Zero-extends the field: FF FF FF FF with width 4 gives 4294967295, not -1.
std::uint64_t GetField(const std::uint8_t* p, std::uint64_t width) {
  std::uint64_t v = 0;
  // The index is tested before it is decremented, so the body sees width - 1 down to 0 and the
  // unsigned counter ends the loop without another pass.
  for (std::uint64_t i = width; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

// A field read as a signed value: 4-byte fields are sign-extended.
std::int64_t SignedField(const std::uint8_t* p, std::uint64_t width) {
  const std::uint64_t v = GetField(p, width);
  // The cast through 32 bits carries the sign up: 0xFFFFFFFF in a 4-byte field comes back as -1.
  return width == 4 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(v)) : static_cast<std::int64_t>(v);
}

// The eight fields of a buffer record, in their order in the stream.
struct BufferFields {
  // The zero defaults are themselves a valid record: PutBuffer stores them unchanged for a buffer
  // id of 0.
  std::int64_t marker = 0;
  std::int64_t sizeX = 0;
  std::int64_t sizeY = 0;
  std::int64_t bands = 0;
  std::int64_t bits = 0;
  std::uint64_t typeFlags = 0;
  std::uint64_t attribute = 0;
  // Size of the packed pixels that follow the fields. On reading it must equal both the rest of
  // the record and the size computed from the dimensions.
  std::int64_t dataBytes = 0;

  // Needs room for 8 * width bytes at p. The order of the values must stay the same as in Load,
  // which finds each field by its position: sizeY, for instance, lies at byte 8 with width 4 and
  // at byte 16 with width 8.
  void Store(std::uint8_t* p, std::uint64_t width) const {
    const std::uint64_t values[kBufferFields] = {
        static_cast<std::uint64_t>(marker), static_cast<std::uint64_t>(sizeX), static_cast<std::uint64_t>(sizeY),
        static_cast<std::uint64_t>(bands),  static_cast<std::uint64_t>(bits),  typeFlags,
        attribute,                          static_cast<std::uint64_t>(dataBytes)};
    for (std::uint64_t i = 0; i < kBufferFields; ++i) PutField(p + i * width, values[i], width);
  }

  // The two flag fields are read without sign extension. Otherwise an old 0x80000000 in a 4-byte
  // field would become 0xFFFFFFFF80000000, and its extra high bits would fail the type check in
  // ReadBuffer.
  void Load(const std::uint8_t* p, std::uint64_t width) {
    marker = SignedField(p, width);
    sizeX = SignedField(p + width, width);
    sizeY = SignedField(p + 2 * width, width);
    bands = SignedField(p + 3 * width, width);
    bits = SignedField(p + 4 * width, width);
    typeFlags = GetField(p + 5 * width, width);
    attribute = GetField(p + 6 * width, width);
    dataBytes = SignedField(p + 7 * width, width);
  }

  // Whether every field fits a 4-byte field.
  bool FitOldFormat() const {
    // The marker is left out because it is only ever written as 0 or 4.
    return FitsOldField(sizeX) && FitsOldField(sizeY) && FitsOldField(bands) && FitsOldField(bits) &&
           typeFlags <= 0xFFFFFFFFu && attribute <= 0xFFFFFFFFu && FitsOldField(dataBytes);
  }

  // The flags as streams below 9.0 carry them.
  void RecodeForOldVersions() {
    // Moves the bit instead of adding one, and leaves the others alone: signed 0x8000000 becomes
    // 0x80000000, and float 0x48000000 becomes 0xC0000000.
    if ((typeFlags & kSignedTypeFlag) != 0) typeFlags = (typeFlags & ~kSignedTypeFlag) | kOldSignedTypeFlag;
    if ((attribute & kAttributeFlag) != 0) attribute = (attribute & ~kAttributeFlag) | kOldAttributeFlag;
  }

  // Back to the host's flags, whatever the version that wrote them.
  void RecodeFromStream() {
    // The bit itself decides, not the version. An old float 0xC0000000 loses bit 31 and regains
    // bit 27, giving 0x48000000, while a newer 0x48000000 has bit 31 clear and passes unchanged.
    if ((typeFlags & kOldSignedTypeFlag) != 0) {
      typeFlags = (typeFlags & ~(kOldSignedTypeFlag | kSignedTypeFlag)) | kSignedTypeFlag;
    }
    if ((attribute & kOldAttributeFlag) != 0) attribute = (attribute & ~kOldAttributeFlag) | kAttributeFlag;
  }
};

// Frees a host buffer unless released.
class CBufferGuard {
 public:
  // Takes ownership of the id. An id of 0 means there is nothing to free.
  explicit CBufferGuard(zor::ZorId id) : m_id(id) {}
  ~CBufferGuard() {
    if (m_id != 0) zor::FreeBuffer(m_id);
  }
  // A copy would free the same host buffer a second time.
  CBufferGuard(const CBufferGuard&) = delete;
  CBufferGuard& operator=(const CBufferGuard&) = delete;
  // Hands ownership to the caller. The member is cleared first, so the destructor then does
  // nothing.
  zor::ZorId Release() {
    const zor::ZorId id = m_id;
    m_id = 0;
    return id;
  }

 private:
  zor::ZorId m_id;
};

}  // namespace

// ---- Arrays --------------------------------------------------------------------------------------

bool CStreamArchive::FailRead() {
  // The first error is kept, so a later failure doesn't hide its cause. The result is always
  // false, which lets callers end with "return FailRead()".
  if (m_errorState == kErrorNone) m_errorState = kErrorBadLength;
  return false;
}

// The payload is the element count in one length-width field, followed by the elements. Counting
// and writing share all the checks, so an array that can't be written is refused when it is
// counted as well.
bool CStreamArchive::PutArray(std::uint32_t tag, const void* elements, std::int64_t count,
                              std::uint64_t elementSize, int direction) {
  const std::uint64_t width = LengthFieldWidth();
  std::uint64_t bytes = 0;
  // A null pointer is accepted for an empty array, which still produces a record holding a count
  // of 0.
  if (count < 0 || (count > 0 && elements == nullptr)) return false;
  // The limit leaves room for the two width terms added below, so the record size can't wrap
  // around.
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(count), elementSize, &bytes) ||
      bytes > ~std::uint64_t{0} - 2 * width) {
    return false;
  }
  // The count must fit a signed 32-bit field, because OpenArray reads it as signed, and the
  // payload an unsigned one. With 4-byte fields, 536870911 doubles need 4294967292 bytes and fit;
  // one more double does not.
  if (m_oldFormat && (count > 0x7FFFFFFF || width + bytes > 0xFFFFFFFFu)) {
    m_overflow = true;
    return false;
  }
  // One width is for the count and the other for the record's length field. Three doubles with
  // width 8 make 8 + 8 + 24 = 40.
  if (direction == kDirectionCount) return CountRecord(tag, width + width + bytes);
  if (direction != kDirectionWrite) return false;
  std::uint8_t countField[8];
  PutField(countField, static_cast<std::uint64_t>(count), width);
  // The count and the elements go as two pieces, so the elements need not be copied behind the
  // count first.
  return PutRecord(tag, countField, width, elements, bytes);
}

// On Present the stream stands at the first element and the count has been checked against the
// record. In every other case the count stays 0.
CStreamArchive::RecordRead CStreamArchive::OpenArray(std::uint32_t tag, std::uint64_t elementSize,
                                                     std::int64_t* count) {
  *count = 0;
  std::uint64_t length = 0;
  const RecordRead found = OpenRecord(tag, &length);
  if (found != RecordRead::Present) return found;
  const std::uint64_t width = LengthFieldWidth();
  std::uint8_t countField[8];
  // The length test comes first because the subtraction of width below would otherwise wrap
  // around.
  if (length < width || !ReadBytes(countField, width)) return RecordRead::Malformed;
  const std::int64_t n = SignedField(countField, width);
  std::uint64_t bytes = 0;
  // The elements must fill the record exactly: with width 8, a length of 32 and 8-byte elements,
  // only a count of 3 passes. The bound by RemainingBytes matters to the callers, which size their
  // storage from this count.
  if (n < 0 || __builtin_mul_overflow(static_cast<std::uint64_t>(n), elementSize, &bytes) ||
      bytes != length - width || bytes > RemainingBytes()) {
    return RecordRead::Malformed;
  }
  *count = n;
  return RecordRead::Present;
}

template <typename T>
bool CStreamArchive::ExchangeElements(std::uint32_t tag, CGrowArray<T>* array, int direction) {
  // Once an error is recorded, further exchanges do nothing, so a caller can run a series of them
  // and look at the error at the end.
  if (m_errorState != kErrorNone || array == nullptr) return false;
  const int resolved = ResolveDirection(direction);
  // Old-format 64-bit elements travel as 32 bits.
  const bool narrowed = std::is_same_v<T, std::int64_t> && m_oldFormat != 0;
  // Only 64-bit integers shrink to 4 bytes in the old format; bytes and doubles keep their size.
  const std::uint64_t elementSize = narrowed ? 4 : sizeof(T);
  if (resolved == kDirectionWrite || resolved == kDirectionCount) {
    const std::int64_t count = array->GetSize();
    if (!narrowed) return PutArray(tag, array->GetData(), count, elementSize, resolved);
    // All elements are checked before anything is counted or written, so one value out of range
    // refuses the whole array in both directions.
    for (const T& element : *array) {
      if (!FitsOldField(static_cast<std::int64_t>(element))) {
        m_overflow = true;
        return false;
      }
    }
    // Counting uses only the number and size of the elements, so the 8-byte storage can be passed
    // without narrowing it.
    if (resolved == kDirectionCount) return PutArray(tag, array->GetData(), count, elementSize, resolved);
    std::vector<std::uint8_t> narrow(static_cast<std::size_t>(count) * 4);
    for (std::int64_t i = 0; i < count; ++i) {
      PutField(narrow.data() + i * 4, static_cast<std::uint64_t>((*array)[i]), 4);
    }
    // For an empty array narrow.data() may be null, which PutArray accepts with a count of 0.
    return PutArray(tag, narrow.data(), count, elementSize, resolved);
  }
  if (resolved != kDirectionRead) return false;
  // The old contents go before the record is looked up, so an absent or malformed record leaves an
  // empty array.
  array->SetSize(0);
  std::int64_t count = 0;
  const RecordRead found = OpenArray(tag, elementSize, &count);
  // An absent record answers false without recording an error, so the caller can carry on with the
  // next one.
  if (found == RecordRead::Absent) return false;
  if (found == RecordRead::Malformed) return FailRead();
  // The storage is sized for full elements, even if only 4 bytes of each are about to be read.
  // That spare room is what the widening below uses.
  array->SetSize(count, false);
  const std::uint64_t bytes = static_cast<std::uint64_t>(count) * elementSize;
  // A stored count of 0 is a success with an empty array, and nothing is read for it.
  if (bytes != 0 && !ReadBytes(array->GetData(), bytes)) {
    // Drops elements that may be only partly filled.
    array->SetSize(0);
    return FailRead();
  }
  if (narrowed) {
    // The 4-byte elements lie at the start of the storage: widen them from the last one down, so
    // that each is read before its place is overwritten.
    auto* raw = reinterpret_cast<std::uint8_t*>(array->GetData());
    // With two elements, the first pass reads bytes 4-7 and writes bytes 8-15, and the second
    // reads bytes 0-3 and writes bytes 0-7. Going upwards, element 0 would overwrite bytes 4-7
    // before element 1 was read.
    for (std::int64_t i = count - 1; i >= 0; --i) {
      (*array)[i] = static_cast<T>(SignedField(raw + i * 4, 4));
    }
  }
  return true;
}

// Reading replaces *data without freeing it, so the caller must have released any earlier block.
// The new block is made with new[] and belongs to the caller, who frees it with delete[].
bool CStreamArchive::ExchangeArray(std::uint32_t tag, std::uint8_t** data, std::int64_t* count) {
  if (m_errorState != kErrorNone || data == nullptr || count == nullptr) return false;
  const int resolved = ResolveDirection(kDirectionMode);
  if (resolved == kDirectionWrite || resolved == kDirectionCount) return PutArray(tag, *data, *count, 1, resolved);
  if (resolved != kDirectionRead) return false;
  *data = nullptr;
  *count = 0;
  // A local count keeps *count at 0 until the bytes have really been read.
  std::int64_t n = 0;
  const RecordRead found = OpenArray(tag, 1, &n);
  if (found == RecordRead::Absent) return false;
  if (found == RecordRead::Malformed) return FailRead();
  // An empty array succeeds with a null pointer and a count of 0.
  if (n == 0) return true;
  // The smart pointer frees the block if the read fails. OpenArray has already bounded n by the
  // bytes left in the stream.
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[static_cast<std::size_t>(n)]);
  if (!ReadBytes(bytes.get(), static_cast<std::uint64_t>(n))) return FailRead();
  *data = bytes.release();
  *count = n;
  return true;
}

bool CStreamArchive::ExchangeVector(std::uint32_t tag, CGrowArray<std::uint8_t>* array, int direction) {
  return ExchangeElements(tag, array, direction);
}

bool CStreamArchive::ExchangeDoubleVector(std::uint32_t tag, CGrowArray<double>* array) {
  return ExchangeElements(tag, array, kDirectionMode);
}

bool CStreamArchive::ExchangeInt64Vector(std::uint32_t tag, CGrowArray<std::int64_t>* array, int direction) {
  return ExchangeElements(tag, array, direction);
}

// ---- Host image buffers --------------------------------------------------------------------------

bool CStreamArchive::BufferDataBytes(std::int64_t sizeX, std::int64_t sizeY, std::int64_t bands,
                                     std::int64_t bits, bool oldFormat, std::int64_t* bytes) {
  // Here every intermediate result must fit 32 signed bits, not just the total. At 8 bits, 20000 x
  // 20000 gives 3200000000 bits and fails, although its 400000000 bytes would fit.
  if (oldFormat) {
    std::int32_t area = 0;
    std::int32_t plane = 0;
    std::int32_t total = 0;
    // The builtin compares the exact product of the 64-bit operands with the 32-bit result type,
    // so oversized dimensions are caught rather than cut off.
    if (__builtin_mul_overflow(sizeY, sizeX, &area)) return false;
    if (bits == 1) {
      // Bits are rounded up to whole bytes once per band, not per row: 10 x 3 pixels are 30 bits,
      // and (30 + 7) >> 3 gives 4 bytes.
      if (__builtin_add_overflow(area, 7, &plane)) return false;
      plane >>= 3;
    } else {
      if (__builtin_mul_overflow(bits, area, &plane)) return false;
      plane >>= 3;
    }
    if (__builtin_mul_overflow(plane, bands, &total)) return false;
    *bytes = total;
    return true;
  }
  std::int64_t area = 0;
  std::int64_t plane = 0;
  if (__builtin_mul_overflow(sizeY, sizeX, &area)) return false;
  if (bits == 1) {
    if (__builtin_add_overflow(area, 7, &plane)) return false;
  } else if (__builtin_mul_overflow(bits, area, &plane)) {
    return false;
  }
  plane >>= 3;
  // On overflow the output holds a wrapped value, so it may be used only when the result is true.
  return !__builtin_mul_overflow(plane, bands, bytes);
}

// Builds the header from inquiries to the host, then either counts the record or fetches the
// pixels and writes it. PutRecord comes last, so a refused buffer puts nothing into the stream.
bool CStreamArchive::PutBuffer(std::uint32_t tag, zor::ZorId buffer, int direction) {
  const std::uint64_t width = LengthFieldWidth();
  BufferFields fields;
  if (buffer != 0) {
    const std::int64_t type = zor::InquireBuffer(buffer, zor::kBufferType);
    if (type == 0) return false;  // not a buffer
    fields.marker = kBufferPresent;
    fields.sizeX = zor::InquireBuffer(buffer, zor::kBufferSizeX);
    fields.sizeY = zor::InquireBuffer(buffer, zor::kBufferSizeY);
    fields.bands = zor::InquireBuffer(buffer, zor::kBufferBands);
    fields.bits = zor::InquireBuffer(buffer, zor::kBufferBitDepth);
    const std::int64_t typeFlags = zor::InquireBuffer(buffer, zor::kBufferTypeFlags);
    // Float is recognised from the full type: 0x48000020 minus a depth of 32 leaves 0x48000000.
    // Other types store the flags the host reports.
    fields.typeFlags = static_cast<std::uint64_t>(type - fields.bits == kFloatTypeFlags ? kFloatTypeFlags : typeFlags);
    fields.attribute = static_cast<std::uint64_t>(zor::InquireBuffer(buffer, zor::kBufferAttribute));
    // Recoding must come before the header is stored. It depends on the format version, while the
    // field width and the 32-bit arithmetic depend on m_oldFormat.
    if (m_formatVersion < kNewFormatVersion) fields.RecodeForOldVersions();
    if (!BufferDataBytes(fields.sizeX, fields.sizeY, fields.bands, fields.bits, m_oldFormat != 0,
                         &fields.dataBytes)) {
      m_overflow = true;  // a length the old format cannot carry is never written wrapped
      return false;
    }
  }
  if (m_oldFormat && !fields.FitOldFormat()) {
    m_overflow = true;
    return false;
  }
  const std::uint64_t dataBytes = static_cast<std::uint64_t>(fields.dataBytes);
  // Counting needs only the computed size, so the pixels are not fetched.
  if (direction == kDirectionCount) return CountRecord(tag, width + kBufferFields * width + dataBytes);
  if (direction != kDirectionWrite) return false;
  // Sized for the widest fields, 8 bytes each; only 8 * width bytes are filled and written.
  std::uint8_t head[kBufferFields * 8];
  fields.Store(head, width);
  std::unique_ptr<std::uint8_t[]> data;
  if (dataBytes != 0) {
    // The non-throwing form turns a failed allocation into an error state instead of an exception.
    data.reset(new (std::nothrow) std::uint8_t[dataBytes]);
    if (data == nullptr) {
      m_errorState = kErrorNoMemory;
      return false;
    }
    if (!zor::GetBufferData(buffer, zor::kTransferPacked, zor::kAllBands, data.get(), dataBytes)) return false;
  }
  return PutRecord(tag, head, kBufferFields * width, data.get(), dataBytes);
}

// Everything the header claims is checked before pixel memory or a host buffer is allocated.
// *buffer is set only on full success.
bool CStreamArchive::ReadBuffer(std::uint32_t tag, zor::ZorId* buffer) {
  std::uint64_t length = 0;
  const RecordRead found = OpenRecord(tag, &length);
  if (found == RecordRead::Absent) return false;
  if (found == RecordRead::Malformed) return FailRead();
  const std::uint64_t width = LengthFieldWidth();
  std::uint8_t head[kBufferFields * 8];
  // Also guarantees that the subtraction giving dataBytes can't wrap around.
  if (length < kBufferFields * width || !ReadBytes(head, kBufferFields * width)) return FailRead();
  BufferFields fields;
  fields.Load(head, width);
  const std::uint64_t dataBytes = length - kBufferFields * width;
  // The sign is tested first, because a negative size would turn into a huge unsigned number in
  // the cast.
  if (fields.dataBytes < 0 || static_cast<std::uint64_t>(fields.dataBytes) != dataBytes) return FailRead();
  // A record of "no buffer" is a success, provided no data follows. The id keeps the 0 that
  // ExchangeBuffer gave it.
  if (fields.marker == 0) return dataBytes == 0 ? true : FailRead();
  std::int64_t expected = 0;
  // The size is recomputed with the same arithmetic the writer used and must match the stored one:
  // 640 x 480 with 3 bands of 8 bits must carry 921600 bytes. The cheap range tests run first and
  // stop the chain early.
  const bool described = fields.marker == kBufferPresent && fields.sizeX >= 1 && fields.sizeY >= 1 &&
                         fields.bands >= 1 && fields.bands <= kMaxBands &&
                         (fields.bits == 1 || fields.bits == 8 || fields.bits == 16 || fields.bits == 32) &&
                         BufferDataBytes(fields.sizeX, fields.sizeY, fields.bands, fields.bits, m_oldFormat != 0,
                                         &expected) &&
                         expected == fields.dataBytes && dataBytes <= RemainingBytes();
  if (!described) return FailRead();
  // Must precede the flag test, which knows only the current bits.
  fields.RecodeFromStream();
  // The type flags a writer stores: unsigned, signed or float.
  if (fields.typeFlags != 0 && fields.typeFlags != kSignedTypeFlag &&
      fields.typeFlags != static_cast<std::uint64_t>(kFloatTypeFlags)) {
    return FailRead();
  }

  // The data size is bounded by the stream's own length: a refusal here is real exhaustion.
  std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[dataBytes]);
  if (data == nullptr) {
    m_errorState = kErrorNoMemory;
    return false;
  }
  if (!ReadBytes(data.get(), dataBytes)) return FailRead();
  // Reverses the split made in PutBuffer: 16 bits plus the signed flag gives 0x8000010. The depth
  // is at most 32, so it can't run into the flag bits.
  const auto type = static_cast<zor::ZorInt64>(static_cast<std::uint64_t>(fields.bits) + fields.typeFlags);
  const zor::ZorId id = zor::AllocateBandBuffer(zor::kDefaultSystem, fields.bands, fields.sizeX, fields.sizeY,
                                                type, static_cast<zor::ZorInt64>(fields.attribute));
  if (id == 0) {
    m_errorState = kErrorNoMemory;
    return false;
  }
  // From here on a failure frees the new host buffer; only Release passes it to the caller.
  CBufferGuard made(id);
  if (!zor::PutBufferData(id, zor::kTransferPacked, zor::kAllBands, data.get(), dataBytes)) return FailRead();
  *buffer = made.Release();
  return true;
}

bool CStreamArchive::ExchangeBuffer(std::uint32_t tag, zor::ZorId* buffer) {
  if (m_errorState != kErrorNone || buffer == nullptr) return false;
  const int resolved = ResolveDirection(kDirectionMode);
  if (resolved == kDirectionWrite || resolved == kDirectionCount) return PutBuffer(tag, *buffer, resolved);
  if (resolved != kDirectionRead) return false;
  *buffer = 0;
  return ReadBuffer(tag, buffer);
}

// ---- Calibration states --------------------------------------------------------------------------

bool CStreamArchive::PutCalibrationState(zor::ZorId object, std::uint32_t tag, int direction) {
  const double version = m_formatVersion;
  const std::int64_t size = zor::CalibrationStateSize(&version);
  // The lower limit of 4 keeps blockBytes - 4 from wrapping around in the layout for versions
  // below 9.0.
  if (size < 4 || size > kMaxCalibrationStateBytes) return false;
  const auto blockBytes = static_cast<std::uint64_t>(size);
  if (direction != kDirectionWrite && direction != kDirectionCount) return false;
  // Counting asks for the block too, so that it refuses exactly what writing refuses.
  std::vector<std::uint8_t> block(blockBytes);
  if (!zor::SaveCalibrationState(object, block.data(), &version)) return false;
  if (direction == kDirectionCount) return CountRecord(tag, LengthFieldWidth() + 4 + blockBytes);
  // The payload: the marker, then the block; below 9.0 without its first 4 bytes, and 4 zero bytes
  // in their place at the end.
  std::vector<std::uint8_t> payload(4 + blockBytes, 0);
  PutField(payload.data(), kCalibrationStateMarker, 4);
  if (version >= kNewFormatVersion) {
    std::memcpy(payload.data() + 4, block.data(), blockBytes);
  } else {
    // With a block of 100 bytes the payload has 104: the marker, bytes 4 to 99 of the block, then
    // the four zeros left from the vector's initialisation.
    std::memcpy(payload.data() + 4, block.data() + 4, blockBytes - 4);
  }
  return PutRecord(tag, payload.data(), payload.size(), nullptr, 0);
}

bool CStreamArchive::ReadCalibrationState(zor::ZorId object, std::uint32_t tag, bool useGiven,
                                          zor::ZorId calibration) {
  std::uint64_t length = 0;
  const RecordRead found = OpenRecord(tag, &length);
  if (found == RecordRead::Absent) return false;
  if (found == RecordRead::Malformed) return FailRead();
  std::uint8_t marker[4];
  if (length < 4 || !ReadBytes(marker, 4)) return FailRead();
  // Returns without an error state, so the rest of the stream stays readable.
  if (GetField(marker, 4) != kCalibrationStateMarker) return false;  // not a state: ignored
  const double version = m_formatVersion;
  const std::int64_t size = zor::CalibrationStateSize(&version);
  const std::uint64_t stored = length - 4;
  // The stored size must be the one the host gives for the stream's own version. This also limits
  // the allocation below.
  if (size < 4 || size > kMaxCalibrationStateBytes || stored != static_cast<std::uint64_t>(size) ||
      stored > RemainingBytes()) {
    return FailRead();
  }
  // Below 9.0 the block comes back as 4 zero bytes followed by the stored bytes.
  const bool current = version >= kNewFormatVersion;
  // Below 9.0, 100 stored bytes give a block of 104: the data starts at byte 4, so the fields
  // return to the offsets they had when saved.
  std::vector<std::uint8_t> block(current ? stored : stored + 4, 0);
  if (!ReadBytes(block.data() + (current ? 0 : 4), stored)) return FailRead();
  // The host objects are touched only after the block has been read completely and no error is
  // pending.
  if (m_errorState != kErrorNone) return false;
  // A given calibration is used as it is; otherwise the state goes to the one already attached to
  // the object.
  const zor::ZorId target = useGiven ? calibration : zor::AttachedCalibration(object);
  zor::ApplyCalibrationState(target, block.data(), &version);
  zor::ApplyObjectCalibrationState(object, block.data(), &version, target);
  return true;
}

bool CStreamArchive::ExchangeCalibrationState(zor::ZorId object, std::uint32_t tag, bool useGiven,
                                              zor::ZorId calibration) {
  if (m_errorState != kErrorNone) return false;
  const int resolved = ResolveDirection(kDirectionMode);
  if (resolved == kDirectionWrite || resolved == kDirectionCount) return PutCalibrationState(object, tag, resolved);
  if (resolved != kDirectionRead) return false;
  return ReadCalibrationState(object, tag, useGiven, calibration);
}
