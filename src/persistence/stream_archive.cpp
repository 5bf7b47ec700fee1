/*
 * Stores tagged records in one byte stream and finds them again by tag; the same exchange calls
 * write, read or only count bytes, as the mode says. The base class holds the format: an index
 * from tag to record position, the running total and an error state that stops later exchanges. It
 * moves bytes through virtual primitives, which a memory block and a file implement. Constructing
 * a back end opens the stream; reading indexes all records first and then checks the header.
 * Destroying a writing back end appends the end marker and fills in the total size.
 */
#include "persistence/stream_archive.h"

#include "zor/settings.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "foundation/wide_string.h"
#include "platform/regular_file.h"

namespace {

constexpr double kCurrentExchangeVersion = 10.2;
// Stands in for the writer version in the legacy form, whose header is not searched for one on
// reading.
constexpr double kLegacyWriterVersion = 1.0;
constexpr double kLegacyFormatVersion = 7.0;
// Requests below this version, other than the default one, are all recorded as format version 7.0:
// 8.3 becomes 7.0, while 8.4 stays 8.4.
constexpr double kOldestDistinctVersion = 8.4;
constexpr char kStreamSignature[] = "ZOR EXCHANGE STREAM";
// A legacy signature is at most this many bytes, its terminator included.
constexpr std::uint64_t kLegacySignatureLimit = 511;


// Stores the low byte first whatever the host's byte order, so that a stream can move between
// machines: 0x0201 becomes 01 02 00 00.
void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutU64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Folds from the highest byte down, the inverse of PutU32: 01 02 00 00 gives 0x0201, which is 513.
std::uint32_t GetU32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::uint64_t GetU64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Copies the bits with memcpy, since reading a double through an integer pointer would break the
// aliasing rules. A stored double is this pattern in PutU64's byte order.
std::uint64_t DoubleBits(double d) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

double BitsDouble(std::uint64_t bits) {
  double d = 0.0;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Any of 0x11111111 .. 0x77777777 in steps of 0x11111111.
bool IsLegacyMagic(std::int64_t value) {
  // The remainder test alone would also accept 0 and 0x88888888; the bounds shut them out. The
  // 64-bit parameter lets the 8-byte format mark be tested without cutting it.
  return value >= 0x11111111 && value <= 0x77777777 && value % 0x11111111 == 0;
}

// The length counts the terminator. Null stays null, which the archive uses for a name that was
// not given.
std::unique_ptr<char[]> CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t n = std::strlen(text) + 1;
  std::unique_ptr<char[]> copy(new char[n]);
  std::memcpy(copy.get(), text, n);
  return copy;
}

// Size of a regular file opened as f, or -1 (not a regular file, or no answer).
std::int64_t RegularFileSize(std::FILE* f) {
  struct stat info {};
  // Both back ends refuse a file with a negative size, so a pipe or a device is not read as a
  // stream.
  if (fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

// The total size that a stream's first record declares, from its first `available` bytes, and in
// *recordEnd where that record ends: 0 when they do not start with a known magic (and its legacy
// signature) and a total-size record of the stream's width holding a positive value.
std::uint64_t DeclaredTotalSize(const std::uint8_t* p, std::uint64_t available, std::uint64_t* recordEnd) {
  // The subtractions below rely on position never passing available, and this test starts that
  // rule.
  if (p == nullptr || available < 4) return 0;
  const std::uint32_t magic = GetU32(p);
  std::uint64_t position = 4;
  std::uint64_t width = 0;
  if (magic == CStreamArchive::kMagicNew) {
    width = 8;
  } else if (magic == CStreamArchive::kMagicOld) {
    width = 4;
  } else if (IsLegacyMagic(magic)) {
    width = 4;
    // The signature has no length field, so its terminator is searched for within 511 bytes and
    // within the available ones. Without a terminator the total counts as unknown.
    std::uint64_t n = 0;
    while (n < kLegacySignatureLimit && n < available - position && p[position + n] != 0) ++n;
    if (n == kLegacySignatureLimit || n == available - position) return 0;
    position += n + 1;
  } else {
    return 0;
  }
  // Room for tag, length and value. With width 8 that is 20 bytes behind the magic, so the record
  // of the new form ends at 24; that of the old form ends at 16.
  if (available - position < 4 + 2 * width) return 0;
  const std::uint32_t tag = GetU32(p + position);
  position += 4;
  const std::uint64_t length = width == 4 ? GetU32(p + position) : GetU64(p + position);
  position += width;
  if (tag != CStreamArchive::kTagTotalSize || length != width) return 0;
  // The value is signed: an old-form FFFFFFFF is -1, which yields 0, no usable total.
  const std::int64_t total = width == 4 ? static_cast<std::int32_t>(GetU32(p + position))
                                        : static_cast<std::int64_t>(GetU64(p + position));
  *recordEnd = position + width;
  return total > 0 ? static_cast<std::uint64_t>(total) : 0;
}

// The bytes of a stream that a reading archive reads from a file or block of `bytes` bytes: no
// more than its total-size record declares, as for a block of unknown size, so that every back
// end reads one stream alike (a total short of the record itself leaves too few bytes to read).
std::uint64_t ReadableStreamBytes(const std::uint8_t* head, std::uint64_t headBytes, std::uint64_t bytes) {
  std::uint64_t recordEnd = 0;
  const std::uint64_t declared = DeclaredTotalSize(head, headBytes, &recordEnd);
  // A file of 100 bytes that declares 80 is read as 80 bytes; one that declares 200, or nothing
  // usable, is read as 100.
  return declared != 0 && declared < bytes ? declared : bytes;
}

}  // namespace

double HostExchangeVersion() {
  return zor::InquireApplicationDouble(zor::kApplicationExchangeVersion);
}

// ---- CStreamArchive ------------------------------------------------------------------------------

CStreamArchive::CStreamArchive(std::uint32_t mode, const char* objectTypeName, double requestedVersion)
    : m_mode(mode) {
  m_signature = CopyText(kStreamSignature);
  m_objectTypeName = CopyText(objectTypeName);
  const double host = HostExchangeVersion();
  const bool current = requestedVersion == kDefaultVersion;
  const double effective = current ? host : requestedVersion;
  // The width of the length fields follows the requested version, or the host's for the default
  // request, and not the format version chosen below. Reading replaces it by what the magic says.
  m_oldFormat = effective < kNewFormatVersion ? 1 : 0;
  if (current) {
    m_formatVersion = kCurrentExchangeVersion;
  } else if (requestedVersion >= kOldestDistinctVersion) {
    m_formatVersion = requestedVersion;
  } else {
    m_formatVersion = kLegacyFormatVersion;
  }
  m_streamVersion = host;
}

// Frees the observer, which the archive owns. The end marker cannot be written here, because the
// derived part with its block or file is already gone; the derived destructors do it.
CStreamArchive::~CStreamArchive() {
  delete m_observer;
  m_observer = nullptr;
}

// An explicit direction wins over the mode. Update mode resolves to reading, so appending a record
// to such a stream takes an explicit kDirectionWrite. An unknown mode answers kDirectionMode
// itself, which the exchange methods turn away with false.
int CStreamArchive::ResolveDirection(int direction) const noexcept {
  if (direction != kDirectionMode) return direction;
  switch (m_mode) {
    case kModeWrite: return kDirectionWrite;
    case kModeRead:
    case kModeReadUpdate: return kDirectionRead;
    case kModeSizeOnly: return kDirectionCount;
    default: return direction;
  }
}

// The back end picks the exception for open and I/O failures through GetIoError. States without a
// case of their own, such as kErrorBadLength, report a corrupt stream.
const CReportableException* CStreamArchive::GetError() const {
  switch (m_errorState) {
    case kErrorNone: return nullptr;
    case kErrorOpen:
    case kErrorIo: return GetIoError();
    case kErrorWrongType: return &xGeneric::CWrongStreamType::Prototype();
    case kErrorNoMemory: return &xGeneric::CNoMemory::Prototype();
    default: return &xGeneric::CCorruptStream::Prototype();
  }
}

// While writing or counting, m_totalSize does not yet hold the end marker, so its 4 bytes are
// added: after the magic alone the answer is 4 + 4 = 8.
std::int64_t CStreamArchive::GetStreamSize() const noexcept {
  if (m_mode == kModeWrite || m_mode == kModeSizeOnly || m_mode == kModeReadUpdate) {
    return m_totalSize + 4;
  }
  return m_totalSize;
}

// Enters a record that starts at m_endPosition. The size leaves out the 4-byte tag: an old-form
// integer passes 8 (length and value) and moves the end by 12. A tag already known changes neither
// the index nor the totals.
void CStreamArchive::RegisterRecord(std::uint32_t tag, std::uint64_t size) {
  if (m_index.find(tag) != m_index.end()) return;
  m_index.emplace(tag, m_endPosition);
  m_endPosition += size + 4;
  m_totalSize += static_cast<std::int64_t>(size + 4);
}

// Skip only goes forward, so a real move starts from the beginning. When the skip fails, the
// position is left at 0. No error state is set here; that is up to the callers.
bool CStreamArchive::SeekTo(std::uint64_t position) {
  if (m_position == position) return true;
  return Rewind() && Skip(position);
}

// Stops on the length field, just behind the tag. For an unknown tag it goes to the end of the
// records and answers false without an error, which lets OpenRecord tell an absent record from a
// malformed one.
bool CStreamArchive::SeekToTag(std::uint32_t tag) {
  const auto it = m_index.find(tag);
  if (m_mode == kModeSizeOnly) return it != m_index.end();  // nothing to position in
  if (it == m_index.end()) {
    SeekTo(m_endPosition);
    return false;
  }
  if (!SeekTo(it->second + 4)) {
    if (m_errorState == kErrorNone) m_errorState = kErrorIo;
    return false;
  }
  return true;
}

// m_bytesRead grows only on success; IndexRecords learns from it how long the magic and the
// signature were.
bool CStreamArchive::ReadBytes(void* buffer, std::uint64_t size) {
  if (!Transfer(buffer, size, kDirectionRead)) return false;
  m_bytesRead += size;
  return true;
}

// Serves the length field of a record and also the count inside a string record, since both have
// the stream's width.
bool CStreamArchive::ReadLength(std::uint64_t* length) {
  std::uint8_t field[8];
  if (m_oldFormat) {
    if (!ReadBytes(field, 4)) return false;
    *length = GetU32(field);
  } else {
    if (!ReadBytes(field, 8)) return false;
    *length = GetU64(field);
  }
  return true;
}

// Absent is answered only while no error stands; a state set before or during the seek makes the
// result Malformed. On Present the position is at the first payload byte.
CStreamArchive::RecordRead CStreamArchive::OpenRecord(std::uint32_t tag, std::uint64_t* length) {
  if (!SeekToTag(tag)) return m_errorState == kErrorNone ? RecordRead::Absent : RecordRead::Malformed;
  if (!ReadLength(length)) return RecordRead::Malformed;
  return RecordRead::Present;
}

// Appends one record whose payload may come in two pieces, so that a string's count and text need
// no joint buffer. The record is indexed only after the last piece is written, so a write that
// breaks off leaves m_endPosition where it was.
bool CStreamArchive::PutRecord(std::uint32_t tag, const void* first, std::uint64_t firstSize,
                               const void* second, std::uint64_t secondSize) {
  if (m_index.find(tag) != m_index.end()) return false;  // a tag occurs once in a stream
  const std::uint64_t length = firstSize + secondSize;
  // The old form has 4 bytes for the length. A longer payload is refused before anything is
  // written, and without an error state.
  if (m_oldFormat && length > 0xFFFFFFFFu) return false;
  // An earlier read may have left the position anywhere, so each append first returns to the end
  // of the records.
  if (!SeekTo(m_endPosition)) {
    if (m_errorState == kErrorNone) m_errorState = kErrorIo;
    return false;
  }
  // Room for the tag and the wider length field, 4 + 8; the old form uses 8 of these bytes.
  std::uint8_t head[12];
  PutU32(head, tag);
  if (m_oldFormat) {
    PutU32(head + 4, static_cast<std::uint32_t>(length));
  } else {
    PutU64(head + 4, length);
  }
  const std::uint64_t width = LengthFieldWidth();
  if (!Transfer(head, 4 + width, kDirectionWrite)) return false;
  if (firstSize != 0 && !Transfer(const_cast<void*>(first), firstSize, kDirectionWrite)) return false;
  if (secondSize != 0 && !Transfer(const_cast<void*>(second), secondSize, kDirectionWrite)) return false;
  RegisterRecord(tag, width + length);
  return true;
}

// Refuses a repeated tag as PutRecord does, so that counting adds nothing where writing would add
// nothing.
bool CStreamArchive::CountRecord(std::uint32_t tag, std::uint64_t size) {
  if (m_index.find(tag) != m_index.end()) return false;
  RegisterRecord(tag, size);
  return true;
}

CStreamArchive::RecordRead CStreamArchive::ReadIntegerRecord(std::uint32_t tag, std::int64_t* value) {
  std::uint64_t length = 0;
  const RecordRead found = OpenRecord(tag, &length);
  if (found != RecordRead::Present) return found;
  std::uint8_t field[8];
  if (m_oldFormat) {
    // The length must be exactly that of the form. The 4-byte value is sign-extended, so FFFFFFFF
    // reads as -1.
    if (length != 4 || !ReadBytes(field, 4)) return RecordRead::Malformed;
    *value = static_cast<std::int32_t>(GetU32(field));
  } else {
    if (length != 8 || !ReadBytes(field, 8)) return RecordRead::Malformed;
    *value = static_cast<std::int64_t>(GetU64(field));
  }
  return RecordRead::Present;
}

// The payload is a count and then that many bytes, the terminator included: in the old form "AB"
// has count 3 and record length 7. *text is set only after every check has passed.
CStreamArchive::RecordRead CStreamArchive::ReadStringRecord(std::uint32_t tag,
                                                            std::unique_ptr<char[]>* text) {
  std::uint64_t length = 0;
  const RecordRead found = OpenRecord(tag, &length);
  if (found != RecordRead::Present) return found;
  std::uint64_t count = 0;
  const std::uint64_t width = LengthFieldWidth();
  if (!ReadLength(&count)) return RecordRead::Malformed;
  // The order matters: a length below the width is turned away before the subtraction, which would
  // otherwise wrap round to a huge value.
  if (count == 0 || length < width || length - width != count) return RecordRead::Malformed;
  // The count comes from the stream: it must fit in what remains before anything is allocated.
  if (count > RemainingBytes()) return RecordRead::Malformed;
  std::unique_ptr<char[]> bytes(new char[count]);
  if (!ReadBytes(bytes.get(), count)) return RecordRead::Malformed;
  // Handed out as a zero-terminated string: the terminator must be there.
  if (bytes[count - 1] != 0) return RecordRead::Malformed;
  *text = std::move(bytes);
  return RecordRead::Present;
}

// Does nothing once an error state stands, so after the first failure the remaining calls of a
// save or load pass without effect. An absent record answers false, sets no error and leaves
// *value alone.
bool CStreamArchive::ExchangeInt64(std::uint32_t tag, std::int64_t* value, int direction) {
  if (m_errorState != kErrorNone || value == nullptr) return false;
  const int resolved = ResolveDirection(direction);
  if (resolved == kDirectionWrite || resolved == kDirectionCount) {
    // The observer gets this copy, so writing does not change the caller's value.
    std::int64_t copy = *value;
    if (m_oldFormat) {
      // The range takes in signed and unsigned 32-bit values alike. A value outside it sets
      // m_overflow but no error state, so later records are still written.
      if (copy < -2147483648LL || copy > 4294967295LL) {
        m_overflow = true;
        return false;
      }
      // The size does not depend on the value, so counting leaves the observer out. The two fours
      // are the length field and the value; RegisterRecord adds the tag.
      if (resolved == kDirectionCount) return CountRecord(tag, 4 + 4);
      if (m_observer != nullptr) m_observer->OnInteger(tag, &copy);
      std::uint8_t field[4];
      PutU32(field, static_cast<std::uint32_t>(static_cast<std::uint64_t>(copy)));
      return PutRecord(tag, field, 4, nullptr, 0);
    }
    if (resolved == kDirectionCount) return CountRecord(tag, 8 + 8);
    if (m_observer != nullptr) m_observer->OnInteger(tag, &copy);
    std::uint8_t field[8];
    PutU64(field, static_cast<std::uint64_t>(copy));
    return PutRecord(tag, field, 8, nullptr, 0);
  }
  if (resolved != kDirectionRead) return false;
  std::int64_t read = 0;
  const RecordRead found = ReadIntegerRecord(tag, &read);
  if (found == RecordRead::Absent) return false;
  if (found == RecordRead::Malformed) {
    // A failed seek or transfer has set its own state already; kErrorBadLength is for a record
    // that was found but has the wrong length.
    if (m_errorState == kErrorNone) m_errorState = kErrorBadLength;
    return false;
  }
  *value = read;
  // On reading the observer works on the caller's value itself, after the store.
  if (m_observer != nullptr) m_observer->OnInteger(tag, value);
  return true;
}

// Has no direction parameter and so follows the mode: an archive opened for update reads here. The
// value takes 8 bytes in both forms and only the length field differs, which makes 16 bytes a
// record in the old form and 20 in the new.
bool CStreamArchive::ExchangeDouble(std::uint32_t tag, double* value) {
  if (m_errorState != kErrorNone || value == nullptr) return false;
  const int resolved = ResolveDirection(kDirectionMode);
  if (resolved == kDirectionWrite) {
    double copy = *value;
    if (m_observer != nullptr) m_observer->OnDouble(tag, &copy);
    std::uint8_t field[8];
    PutU64(field, DoubleBits(copy));
    return PutRecord(tag, field, 8, nullptr, 0);
  }
  if (resolved == kDirectionCount) return CountRecord(tag, LengthFieldWidth() + 8);
  if (resolved != kDirectionRead) return false;
  std::uint64_t length = 0;
  const RecordRead found = OpenRecord(tag, &length);
  if (found == RecordRead::Absent) return false;
  std::uint8_t field[8];
  // The length is tested before the read, so that the fixed 8-byte field is filled only from a
  // record of that size.
  if (found == RecordRead::Malformed || length != 8 || !ReadBytes(field, 8)) {
    if (m_errorState == kErrorNone) m_errorState = kErrorBadLength;
    return false;
  }
  *value = BitsDouble(GetU64(field));
  if (m_observer != nullptr) m_observer->OnDouble(tag, value);
  return true;
}

// On reading, *text receives a new array that the caller owns and frees with delete[]; the pointer
// it held before is overwritten, not freed. When the record is absent or malformed, *text keeps
// its value.
bool CStreamArchive::ExchangeString(std::uint32_t tag, char** text, int direction) {
  if (m_errorState != kErrorNone || text == nullptr) return false;
  const int resolved = ResolveDirection(direction);
  const std::uint64_t width = LengthFieldWidth();
  if (resolved == kDirectionWrite || resolved == kDirectionCount) {
    // A null text writes no record, so a reader finds the tag absent.
    if (*text == nullptr) return false;
    const std::uint64_t n = std::strlen(*text) + 1;
    if (m_oldFormat && width + n > 0xFFFFFFFFu) return false;
    // Length field, count and text: "AB" in the old form passes 4 + 4 + 3 = 11, and with the tag
    // the record takes 15 bytes.
    if (resolved == kDirectionCount) return CountRecord(tag, width + width + n);
    std::uint8_t count[8];
    if (m_oldFormat) {
      PutU32(count, static_cast<std::uint32_t>(n));
    } else {
      PutU64(count, n);
    }
    return PutRecord(tag, count, width, *text, n);
  }
  if (resolved != kDirectionRead) return false;
  std::unique_ptr<char[]> read;
  const RecordRead found = ReadStringRecord(tag, &read);
  if (found == RecordRead::Absent) return false;
  if (found == RecordRead::Malformed) {
    if (m_errorState == kErrorNone) m_errorState = kErrorBadLength;
    return false;
  }
  *text = read.release();
  return true;
}

// Acts only for format versions below kNewFormatVersion. MatchLegacyString skips its check by the
// same test, so the two must change together. The cast only fits ExchangeString's parameter;
// writing and counting leave the text as it is.
bool CStreamArchive::WriteLegacyString(std::uint32_t tag, const char* text) {
  if (m_formatVersion >= kNewFormatVersion) return false;
  if (m_mode != kModeWrite && m_mode != kModeSizeOnly) return false;
  char* copy = const_cast<char*>(text);
  return ExchangeString(tag, &copy, m_mode == kModeWrite ? kDirectionWrite : kDirectionCount);
}

bool CStreamArchive::MatchLegacyString(std::uint32_t tag, const char* text) {
  // Streams of these versions are not given the record by WriteLegacyString, so there is nothing
  // to compare.
  if (m_formatVersion >= kNewFormatVersion) return true;
  if (m_errorState != kErrorNone) return false;
  std::unique_ptr<char[]> read;
  const RecordRead found = ReadStringRecord(tag, &read);
  // A stream of the legacy form may lack the record and still match; in the other forms its
  // absence is a mismatch, though not an error.
  if (found == RecordRead::Absent) return m_legacyForm;
  if (found == RecordRead::Malformed) {
    if (m_errorState == kErrorNone) m_errorState = kErrorBadLength;
    return false;
  }
  return text != nullptr && std::strcmp(read.get(), text) == 0;
}

// Keeps a copy of the name and exchanges it under kTagSecondName. On reading, the stream's name
// replaces the given one, which stays only if the stream has no usable record. Null clears the
// name and exchanges nothing.
void CStreamArchive::SetObjectTypeName(const char* name) {
  m_secondName.reset();
  if (name == nullptr) return;
  m_secondName = CopyText(name);
  // The former mark is put back at the end instead of false, so that a surrounding internal
  // section would keep its own.
  const bool wasInternal = m_internalRecord;
  m_internalRecord = true;
  const int direction = ResolveDirection(kDirectionMode);
  if (direction == kDirectionRead) {
    if (m_errorState == kErrorNone) {
      std::unique_ptr<char[]> read;
      const RecordRead found = ReadStringRecord(kTagSecondName, &read);
      if (found == RecordRead::Present) {
        m_secondName = std::move(read);
      } else if (found == RecordRead::Malformed && m_errorState == kErrorNone) {
        m_errorState = kErrorBadLength;
      }
    }
  } else {
    char* copy = m_secondName.get();
    ExchangeString(kTagSecondName, &copy, direction);
  }
  m_internalRecord = wasInternal;
}

// Takes ownership: the previous observer is deleted here, the last one in the destructor. The
// observer learns version and mode at this point, when the constructor has already settled the
// version; the header records have passed without it.
void CStreamArchive::SetValueObserver(CStreamVersion* observer) {
  delete m_observer;
  m_observer = observer;
  if (m_observer != nullptr) {
    m_observer->SetStreamVersion(m_streamVersion);
    m_observer->SetMode(m_mode);
  }
}

// Changes the version for the observer alone; m_streamVersion stays as the opening left it.
CStreamVersion* CStreamArchive::SetObserverVersion(double version) {
  if (m_observer != nullptr) m_observer->SetStreamVersion(version);
  return m_observer;
}

// ---- Opening and closing -------------------------------------------------------------------------

bool CStreamArchive::ReadMagic(std::int32_t unknownMagicState) {
  m_streamVersion = HostExchangeVersion();  // replaced by record -2
  std::uint8_t field[4];
  // The caller's state replaces the one that Transfer has set, so a stream too short for a magic
  // reports the same as one with an unknown magic.
  if (!Rewind() || !ReadBytes(field, 4)) {
    m_errorState = unknownMagicState;
    return false;
  }
  const std::uint32_t magic = GetU32(field);
  if (magic == kMagicOld) {
    m_oldFormat = 1;
  } else if (magic == kMagicNew) {
    m_oldFormat = 0;
  } else if (IsLegacyMagic(magic)) {
    // Both must be set before the index is built: m_legacyForm makes ExchangeMagic expect a
    // signature, and m_oldFormat fixes the width of the length fields.
    m_legacyForm = true;
    m_oldFormat = 1;
    m_streamVersion = kLegacyWriterVersion;
  } else {
    m_errorState = unknownMagicState;
    return false;
  }
  return true;
}

// The order is fixed: the magic decides the widths, the index needs them to walk from record to
// record, and the header is then looked up through the index.
void CStreamArchive::OpenForReading(const char* legacySignature, std::int32_t unknownMagicState) {
  if (m_errorState != kErrorNone) return;
  if (!ReadMagic(unknownMagicState)) return;
  IndexRecords(legacySignature);
  ExchangeHeader(legacySignature);
}

void CStreamArchive::OpenForWriting(const char* legacySignature) {
  if (m_errorState != kErrorNone) return;
  // A signature selects the legacy form, which forces 4-byte lengths and writer version 1.0
  // whatever version was requested.
  if (legacySignature != nullptr) {
    m_legacyForm = true;
    m_oldFormat = 1;
    m_streamVersion = kLegacyWriterVersion;
  } else {
    m_streamVersion = HostExchangeVersion();
  }
  m_position = 0;
  ExchangeHeader(legacySignature);
}

// Writes, counts or checks the first bytes of the stream. When writing or counting it also enters
// them in the index, with the magic as their tag; when reading, IndexRecords does that afterwards.
void CStreamArchive::ExchangeMagic(const char* legacySignature) {
  std::uint8_t field[4];
  if (!m_legacyForm) {
    if (m_mode == kModeWrite) {
      if (!Rewind()) {
        m_errorState = kErrorIo;
        return;
      }
      m_magic = m_oldFormat ? kMagicOld : kMagicNew;
      PutU32(field, m_magic);
      if (!Transfer(field, 4, kDirectionWrite)) return;
      RegisterRecord(m_magic, 0);
    } else if (m_mode == kModeSizeOnly) {
      // Counting must not call Rewind or Transfer, since there is neither a block nor an open file
      // behind it.
      m_magic = m_oldFormat ? kMagicOld : kMagicNew;
      RegisterRecord(m_magic, 0);
    } else {
      if (!Rewind()) {
        m_errorState = kErrorIo;
        return;
      }
      if (!ReadBytes(field, 4)) return;
      m_magic = GetU32(field);
      if (m_magic == kMagicOld) {
        m_oldFormat = 1;
      } else if (m_magic == kMagicNew) {
        m_oldFormat = 0;
      } else {
        m_errorState = kErrorOpen;
      }
    }
    return;
  }

  if (m_mode == kModeWrite || m_mode == kModeSizeOnly) {
    // In these modes m_legacyForm is set by OpenForWriting, which does so only with a signature at
    // hand, so the pointer is not null here.
    const std::uint64_t n = std::strlen(legacySignature) + 1;
    m_magic = kMagicLegacy;
    if (m_mode == kModeWrite) {
      if (!Rewind()) {
        m_errorState = kErrorIo;
        return;
      }
      PutU32(field, m_magic);
      if (!Transfer(field, 4, kDirectionWrite)) return;
      if (!Transfer(const_cast<char*>(legacySignature), n, kDirectionWrite)) return;
    }
    // n covers the signature and its terminator: "ABC" gives 4, and the next record starts at 4 +
    // 4 = 8.
    RegisterRecord(m_magic, n);
    return;
  }

  if (!Rewind()) {
    m_errorState = kErrorIo;
    return;
  }
  if (!ReadBytes(field, 4)) return;
  m_magic = GetU32(field);
  if (!IsLegacyMagic(m_magic)) {
    m_errorState = kErrorOpen;
    return;
  }
  char signature[kLegacySignatureLimit];
  std::uint64_t n = 0;
  bool terminated = false;
  // Read byte by byte, because no length is stored and a larger read would run into the first
  // record.
  while (n < kLegacySignatureLimit) {
    if (!ReadBytes(&signature[n], 1)) return;
    if (signature[n++] == 0) {
      terminated = true;
      break;
    }
  }
  if (!terminated) {
    m_errorState = kErrorOpen;
    return;
  }
  // Kept even when it does not match. A null legacySignature accepts whatever signature the stream
  // has.
  m_legacySignatureRead = CopyText(signature);
  if (legacySignature != nullptr && std::strcmp(signature, legacySignature) != 0) {
    m_errorState = kErrorOpen;
  }
}

// Walks the stream once and notes where each record stands; payloads are skipped, not read. A
// stream that stops without an end marker ends in an error even if its records are whole.
void CStreamArchive::IndexRecords(const char* legacySignature) {
  m_bytesRead = 0;
  ExchangeMagic(legacySignature);
  if (m_errorState != kErrorNone) {
    // A wrong signature, too, is reported as an I/O error from here, whatever state ExchangeMagic
    // chose.
    m_errorState = kErrorIo;
    return;
  }
  // m_bytesRead now counts the magic and, in the legacy form, the signature. The 4 is taken off
  // because RegisterRecord adds it again for the tag.
  RegisterRecord(m_magic, m_bytesRead - 4);
  const std::uint64_t width = LengthFieldWidth();
  for (;;) {
    const std::uint64_t tagPosition = m_position;
    std::uint8_t field[4];
    if (!ReadBytes(field, 4)) break;  // no end marker: error state 2
    const std::uint32_t tag = GetU32(field);
    // Records are indexed where they stand, so that a tag met twice (the first one wins) does not
    // shift the records after it.
    m_endPosition = tagPosition;
    if (IsEnd(tag)) {
      // When reading, the marker is indexed and counted like a record. In update mode it is not,
      // so m_endPosition stays on it and the first appended record overwrites it.
      if (m_mode == kModeRead) {
        RegisterRecord(tag, 0);
        m_endPosition = m_position;
      }
      break;
    }
    std::uint64_t length = 0;
    if (!ReadLength(&length)) break;
    // Skip sets no error state of its own, so it is set here; ReadLength above needs no such step.
    if (!Skip(length)) {
      m_errorState = kErrorIo;  // the length points past the data
      break;
    }
    RegisterRecord(tag, length + width);
    m_endPosition = m_position;
  }
}

void CStreamArchive::ExchangeHeader(const char* legacySignature) {
  if (m_errorState != kErrorNone) return;

  if (m_mode == kModeWrite || m_mode == kModeSizeOnly) {
    ExchangeMagic(legacySignature);
    if (m_errorState != kErrorNone) return;
    const bool wasInternal = m_internalRecord;
    m_internalRecord = true;
    // The 0 holds the place until WriteEndMarker fills in the real total. This has to be the first
    // record, because DeclaredTotalSize looks for it directly behind the magic or signature.
    std::int64_t total = 0;
    ExchangeInt64(kTagTotalSize, &total);
    std::int64_t mark = kMagicLegacy;
    ExchangeInt64(kTagFormatMark, &mark);
    double writer = m_streamVersion;
    ExchangeDouble(kTagWriterVersion, &writer);
    char* signature = m_signature.get();
    ExchangeString(kTagSignature, &signature);
    // The legacy form carries 7.0, whatever version the constructor chose.
    if (m_legacyForm) m_formatVersion = kLegacyFormatVersion;
    double format = m_formatVersion;
    ExchangeDouble(kTagFormatVersion, &format);
    if (m_objectTypeName != nullptr) {
      char* name = m_objectTypeName.get();
      ExchangeString(kTagObjectType, &name);
    }
    m_internalRecord = wasInternal;
    return;
  }

  std::uint64_t length = 0;
  std::uint8_t field[8];
  // A legacy stream may lack the header records: the total is taken if it is there and positive,
  // the format version is fixed, and the names are not read.
  if (m_legacyForm) {
    bool haveTotal = false;
    const RecordRead found = OpenRecord(kTagTotalSize, &length);
    if (found == RecordRead::Malformed) return;
    if (found == RecordRead::Present) {
      if (length == 4) {
        if (!ReadBytes(field, 4)) return;
        const std::int32_t total = static_cast<std::int32_t>(GetU32(field));
        if (total > 0) {
          m_totalSize = total;
          haveTotal = true;
        }
      } else {
        m_errorState = kErrorBadLength;
      }
    }
    if (!haveTotal) {
      // With the marker indexed the position ends just behind it, otherwise at the end of the
      // records; either way it serves as the size, and the result of the seek is not needed.
      SeekToTag(kTagEnd);
      m_totalSize = static_cast<std::int64_t>(m_position);
    }
    m_formatVersion = kLegacyFormatVersion;
    return;
  }

  std::int64_t value = 0;
  // Total, format mark, writer version and signature are required, and a missing or unfit one ends
  // as kErrorOpen. The placeholder total 0 is refused as well.
  if (ReadIntegerRecord(kTagTotalSize, &value) != RecordRead::Present || value <= 0) {
    m_errorState = kErrorOpen;
    return;
  }
  m_totalSize = value;
  if (ReadIntegerRecord(kTagFormatMark, &value) != RecordRead::Present || !IsLegacyMagic(value)) {
    m_errorState = kErrorOpen;
    return;
  }
  if (OpenRecord(kTagWriterVersion, &length) != RecordRead::Present || length != 8 ||
      !ReadBytes(field, 8)) {
    m_errorState = kErrorOpen;
    return;
  }
  m_streamVersion = BitsDouble(GetU64(field));
  std::unique_ptr<char[]> text;
  if (ReadStringRecord(kTagSignature, &text) != RecordRead::Present ||
      std::strcmp(text.get(), m_signature.get()) != 0) {
    m_errorState = kErrorOpen;
    return;
  }

  const RecordRead format = OpenRecord(kTagFormatVersion, &length);
  // The seek or read that failed has already set the error state. This record and the names after
  // it may be absent; without this one the version counts as 7.0.
  if (format == RecordRead::Malformed) return;
  m_formatVersion = kLegacyFormatVersion;
  if (format == RecordRead::Present) {
    if (length != 8) {
      m_errorState = kErrorBadLength;
      return;
    }
    if (!ReadBytes(field, 8)) return;
    m_formatVersion = BitsDouble(GetU64(field));
  }

  text.reset();
  const RecordRead name = ReadStringRecord(kTagObjectType, &text);
  if (name == RecordRead::Malformed) {
    if (m_errorState == kErrorNone) m_errorState = kErrorBadLength;
    return;
  }
  if (name == RecordRead::Present) {
    // A name passed to the constructor must equal the stream's; without one the stream's name is
    // taken over, so the caller can ask for it later.
    if (m_objectTypeName != nullptr) {
      if (std::strcmp(text.get(), m_objectTypeName.get()) != 0) {
        m_errorState = kErrorWrongType;
        return;
      }
    } else {
      m_objectTypeName = std::move(text);
    }
  }

  text.reset();
  const RecordRead second = ReadStringRecord(kTagSecondName, &text);
  if (second == RecordRead::Malformed) {
    if (m_errorState == kErrorNone) m_errorState = kErrorBadLength;
    return;
  }
  if (second == RecordRead::Present) m_secondName = std::move(text);
}

// Writes the marker first and the total last, so a failure on the way leaves the former total in
// the header. m_endPosition is not moved, because the marker is no record.
void CStreamArchive::WriteEndMarker() {
  if (!SeekTo(m_endPosition)) return;
  std::uint8_t field[16];
  PutU32(field, kTagEnd);
  if (!Transfer(field, 4, kDirectionWrite)) return;
  // An updated stream ends where its end marker now stands, whatever its header said before.
  if (m_mode == kModeReadUpdate) m_totalSize = static_cast<std::int64_t>(m_endPosition);
  m_totalSize += 4;
  // A legacy stream may hold no total-size record; the marker alone then closes it.
  if (!SeekToTag(kTagTotalSize)) return;
  // SeekToTag stops behind the tag, so the unchanged length is written again ahead of the total: 4
  // + 4 bytes in the old form, 8 + 8 in the new.
  if (m_oldFormat) {
    PutU32(field, 4);
    PutU32(field + 4, static_cast<std::uint32_t>(static_cast<std::uint64_t>(m_totalSize)));
    Transfer(field, 8, kDirectionWrite);
  } else {
    PutU64(field, 8);
    PutU64(field + 8, static_cast<std::uint64_t>(m_totalSize));
    Transfer(field, 16, kDirectionWrite);
  }
}

// After a failed write no marker is due. After another error it is due only in an update that has
// already overwritten the old marker, since the stream would otherwise be left without an end.
bool CStreamArchive::EndMarkerDue() const noexcept {
  if (m_writeFailed) return false;
  if (m_errorState == kErrorNone) return true;
  return m_mode == kModeReadUpdate && m_endOverwritten;
}

// Both back ends report each write here, and EndMarkerDue decides from the two flags.
void CStreamArchive::NoteWrite(bool done) noexcept {
  if (!done) {
    m_writeFailed = true;
  } else if (m_mode == kModeReadUpdate) {
    m_endOverwritten = true;  // appends start at the end position, where the end marker stood
  }
}

// ---- CMemoryStreamArchive ------------------------------------------------------------------------

CMemoryStreamArchive::CMemoryStreamArchive(void* block, std::uint64_t blockSize, std::uint32_t mode,
                                           const char* objectTypeName, const char* legacySignature,
                                           double requestedVersion)
    : CStreamArchive(mode, objectTypeName, requestedVersion) {
  // Counting ignores a block that is passed, so nothing is written through it.
  if (mode != kModeSizeOnly && block != nullptr) {
    m_block = static_cast<std::uint8_t*>(block);
    m_capacity = blockSize;
  }
  Open(legacySignature);
}

// Loads the whole file into a block that the archive owns and closes the file before parsing.
// Other modes get no block, which is enough for counting; writing then stops at the first Rewind
// with kErrorIo.
CMemoryStreamArchive::CMemoryStreamArchive(const char16_t* fileName, std::uint32_t mode,
                                           const char* objectTypeName, const char* legacySignature,
                                           double requestedVersion)
    : CStreamArchive(mode, objectTypeName, requestedVersion) {
  if (mode == kModeRead) {
    std::FILE* file = nullptr;
    if (fileName != nullptr) {
      const CNarrowString name(fileName);
      file = platform::OpenRegularFile(name.GetText(), "rb");
    }
    if (file == nullptr) {
      m_errorState = kErrorOpen;
      return;
    }
    const std::int64_t size = RegularFileSize(file);
    if (size < 0) {
      std::fclose(file);
      m_errorState = kErrorOpen;
      return;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(size);
    // The nothrow form turns a lack of memory into kErrorNoMemory, with the file closed, instead
    // of an exception.
    std::uint8_t* owned = new (std::nothrow) std::uint8_t[bytes + 1];
    if (owned == nullptr) {
      std::fclose(file);
      m_errorState = kErrorNoMemory;
      return;
    }
    // Owned from here on, so the error return after a short read frees it too.
    m_ownedBlock.reset(owned);
    const bool complete = bytes == 0 || std::fread(owned, 1, bytes, file) == bytes;
    std::fclose(file);
    if (!complete) {
      m_errorState = kErrorOpen;
      return;
    }
    m_block = owned;
    m_capacity = bytes;
  }
  Open(legacySignature);
}

// Runs while Transfer still reaches this class. A block opened for update is touched only if
// something was written to it.
CMemoryStreamArchive::~CMemoryStreamArchive() {
  if (m_block == nullptr) return;
  if (m_mode == kModeWrite || (m_mode == kModeReadUpdate && m_endOverwritten && EndMarkerDue())) WriteEndMarker();
}

void CMemoryStreamArchive::Open(const char* legacySignature) {
  if (m_errorState != kErrorNone) return;
  if (m_mode == kModeRead || m_mode == kModeReadUpdate) {
    if (m_capacity == kUnknownSize && !BoundUnknownBlock()) {
      m_errorState = kErrorIo;
      return;
    }
    // Update mode keeps the full capacity, since appended records need the room behind the
    // declared total.
    if (m_mode == kModeRead) m_capacity = ReadableStreamBytes(m_block, m_capacity, m_capacity);
    OpenForReading(legacySignature, kErrorIo);
  } else if (m_mode == kModeWrite || m_mode == kModeSizeOnly) {
    OpenForWriting(legacySignature);
  } else {
    m_errorState = kErrorOpen;
  }
}

// Takes the capacity from the stream's own header. The scan has no real bound, so the caller's
// block must reach at least to the end of the total-size record. A total that ends inside that
// record is refused: 20 in the new form, where the record ends at 24.
bool CMemoryStreamArchive::BoundUnknownBlock() {
  std::uint64_t recordEnd = 0;
  const std::uint64_t total = DeclaredTotalSize(m_block, kUnknownSize, &recordEnd);
  if (total == 0 || total < recordEnd) return false;
  m_capacity = total;
  return true;
}

const CReportableException* CMemoryStreamArchive::GetIoError() const {
  return &xGeneric::CInvalidStream::Prototype();
}

bool CMemoryStreamArchive::Transfer(void* buffer, std::uint64_t size, int direction) {
  // Comparing size with what remains, instead of adding it to the position, keeps a huge size from
  // wrapping round. A refused transfer copies nothing and leaves the position alone.
  if (m_block == nullptr || m_position > m_capacity || size > m_capacity - m_position) {
    if (direction == kDirectionWrite) NoteWrite(false);
    if (m_errorState == kErrorNone) m_errorState = kErrorIo;
    return false;
  }
  if (direction == kDirectionWrite) {
    if (size != 0) std::memcpy(m_block + m_position, buffer, size);
    NoteWrite(true);
  } else if (direction == kDirectionRead) {
    if (size != 0) std::memcpy(buffer, m_block + m_position, size);
  }
  m_position += size;
  return true;
}

void CMemoryStreamArchive::GetCurrentPointer(std::uint8_t** pointer) {
  *pointer = m_block != nullptr ? m_block + m_position : nullptr;
}

bool CMemoryStreamArchive::Rewind() {
  if (m_block == nullptr) return false;
  m_position = 0;
  return true;
}

// Unlike Transfer it sets no error state when the target lies past the capacity; the callers
// decide whether that is an error.
bool CMemoryStreamArchive::Skip(std::uint64_t n) {
  if (m_block == nullptr || m_position > m_capacity || n > m_capacity - m_position) return false;
  m_position += n;
  return true;
}

bool CMemoryStreamArchive::IsEnd(std::uint32_t tag) { return tag == kTagEnd; }

std::uint64_t CMemoryStreamArchive::RemainingBytes() const {
  if (m_block == nullptr || m_position > m_capacity) return 0;
  return m_capacity - m_position;
}

// ---- CFileStreamArchive --------------------------------------------------------------------------

CFileStreamArchive::CFileStreamArchive(const char16_t* fileName, std::uint32_t mode,
                                       const char* objectTypeName, const char* legacySignature,
                                       double requestedVersion)
    : CStreamArchive(mode, objectTypeName, requestedVersion) {
  if (!OpenFile(fileName)) return;
  if (mode == kModeRead || mode == kModeReadUpdate) {
    // An unreadable or unknown magic becomes kErrorOpen here, where the memory back end passes
    // kErrorIo.
    OpenForReading(legacySignature, kErrorOpen);
  } else {
    OpenForWriting(legacySignature);
  }
}

// The marker must go out before the file is closed. An update without errors rewrites marker and
// total even if nothing was appended.
CFileStreamArchive::~CFileStreamArchive() {
  if (m_file != nullptr && (m_mode == kModeWrite || m_mode == kModeReadUpdate) && EndMarkerDue()) {
    WriteEndMarker();
  }
  if (m_file != nullptr) std::fclose(m_file);
  m_file = nullptr;
}

bool CFileStreamArchive::OpenFile(const char16_t* fileName) {
  // Counting succeeds without a file, and m_file stays null.
  if (m_mode == kModeSizeOnly) return true;
  const char* how = nullptr;
  switch (m_mode) {
    case kModeRead: how = "rb"; break;
    // Writing starts from an emptied file, while "r+b" below keeps the contents. Both allow
    // reading as well as writing.
    case kModeWrite: how = "w+b"; break;
    case kModeReadUpdate: how = "r+b"; break;
    default: break;
  }
  if (how != nullptr && fileName != nullptr) {
    const CNarrowString name(fileName);
    m_file = platform::OpenRegularFile(name.GetText(), how);
  }
  if (m_file == nullptr || std::ferror(m_file)) {
    m_errorState = kErrorOpen;
    return false;
  }
  const std::int64_t size = RegularFileSize(m_file);
  if (size < 0) {
    m_errorState = kErrorOpen;
    return false;
  }
  m_fileLength = static_cast<std::uint64_t>(size);
  if (m_mode == kModeRead) {
    // The magic, a legacy signature and the total-size record.
    std::uint8_t head[4 + kLegacySignatureLimit + 4 + 16];
    // A short count is normal for a small file; got limits what is parsed. The seek after it
    // returns to the start for the real opening.
    const std::size_t got = std::fread(head, 1, sizeof head, m_file);
    if (std::fseek(m_file, 0, SEEK_SET) != 0) {
      m_errorState = kErrorOpen;
      return false;
    }
    // From here on the declared end counts as the end of the file, so reads and skips stop there
    // even if more bytes follow.
    m_fileLength = ReadableStreamBytes(head, got, m_fileLength);
  }
  m_position = 0;
  m_lastOp = LastOp::None;
  return true;
}

const CReportableException* CFileStreamArchive::GetIoError() const {
  return &xGeneric::CFileErrorOrInvalidStream::Prototype();
}

// The C library requires a positioning call between a write and a read on the same update stream.
// Rewind and Skip have just made one and set None, so either operation may follow them directly.
bool CFileStreamArchive::Reposition(LastOp next) {
  if (m_lastOp != LastOp::None && m_lastOp != next &&
      fseeko(m_file, static_cast<off_t>(m_position), SEEK_SET) != 0) {
    return false;
  }
  m_lastOp = next;
  return true;
}

bool CFileStreamArchive::Transfer(void* buffer, std::uint64_t size, int direction) {
  bool done = false;
  if (m_file != nullptr) {
    if (direction == kDirectionWrite) {
      done = Reposition(LastOp::Write) && std::fwrite(buffer, 1, size, m_file) == size;
      NoteWrite(done);
      if (done) {
        m_position += size;
        // A write past the end moves the limit along, so that later skips can reach the new
        // records.
        if (m_position > m_fileLength) m_fileLength = m_position;
      }
    } else if (direction == kDirectionRead) {
      // The limit is tested first because m_fileLength may be shorter than the real file, where
      // fread alone would succeed.
      done = m_position <= m_fileLength && size <= m_fileLength - m_position &&
             Reposition(LastOp::Read) && std::fread(buffer, 1, size, m_file) == size;
      if (done) m_position += size;
    }
  }
  if (!done && m_errorState == kErrorNone) m_errorState = kErrorIo;
  return done;
}

// A file has no bytes in memory to point at.
void CFileStreamArchive::GetCurrentPointer(std::uint8_t** pointer) { *pointer = nullptr; }

bool CFileStreamArchive::Rewind() {
  if (m_file == nullptr || fseeko(m_file, 0, SEEK_SET) != 0) return false;
  m_position = 0;
  m_lastOp = LastOp::None;
  return true;
}

bool CFileStreamArchive::Skip(std::uint64_t n) {
  // fseeko accepts a target past the end of a file, so a record length that is too large has to be
  // caught by this test.
  if (m_file == nullptr || m_position > m_fileLength || n > m_fileLength - m_position) return false;
  if (fseeko(m_file, static_cast<off_t>(m_position + n), SEEK_SET) != 0) return false;
  m_position += n;
  m_lastOp = LastOp::None;
  return true;
}

bool CFileStreamArchive::IsEnd(std::uint32_t tag) { return tag == kTagEnd; }

// ReadStringRecord holds a count against this before it allocates, so it must keep to the same
// limit as Transfer.
std::uint64_t CFileStreamArchive::RemainingBytes() const {
  if (m_file == nullptr || m_position > m_fileLength) return 0;
  return m_fileLength - m_position;
}
