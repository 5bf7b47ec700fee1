/*
 * Reads DXF text one character at a time and takes output as counted bytes, over a file or a
 * memory block. Peek decides what the next character is, line ends and the end of the input
 * included; Advance drops what Peek showed, and ReadChar does the two in turn. The file side keeps
 * its character in a look-ahead, because a byte fetched from the file has left it, while the
 * memory side works it out afresh from the position. Both Write methods count the bytes first and
 * only then ask whether output is on.
 */
#include "persistence/dxf_stream.h"

#include <cstring>

#include "foundation/wide_string.h"
#include "platform/regular_file.h"

namespace {

constexpr int kCarriageReturn = 13;
constexpr int kLineFeed = 10;
constexpr int kEndByte = 0xFF;

// size x count, or -1 when either is negative or the product does not fit.
std::int64_t ByteCount(std::int64_t elementSize, std::int64_t count) noexcept {
  std::int64_t bytes = 0;
  if (elementSize < 0 || count < 0 || __builtin_mul_overflow(elementSize, count, &bytes)) return -1;
  return bytes;
}

// The counter sticks at INT64_MAX: a negative size, which is how ByteCount reports a bad product,
// or a sum that does not fit sets it there, and no later addition brings it back down.
void AddCount(std::int64_t& counter, std::int64_t bytes) noexcept {
  if (bytes < 0 || __builtin_add_overflow(counter, bytes, &counter)) counter = INT64_MAX;
}

}  // namespace

char16_t CDxfStream::ReadChar() {
  const char16_t c = Peek();
  if (c == kDxfEndOfInput) return c;
  Advance();
  return c;
}

// ---- CDxfFileStream ----------------------------------------------------------------------------

CDxfFileStream::CDxfFileStream(const char16_t* fileName, std::int32_t mode) : m_mode(mode) { Open(fileName); }

CDxfFileStream::~CDxfFileStream() { Close(); }

void CDxfFileStream::Open(const char16_t* fileName) {
  Close();
  const char* openMode = m_mode == kModeRead ? "rb" : m_mode == kModeWrite ? "w+b" : nullptr;
  if (fileName == nullptr || openMode == nullptr) return;
  const CNarrowString name(fileName);
  m_file = platform::OpenRegularFile(name.GetText(), openMode);
}

void CDxfFileStream::Close() {
  if (m_file != nullptr) std::fclose(m_file);
  m_file = nullptr;
  m_lookAhead = kDxfEndOfInput;
  m_lookAheadValid = 0;
}

std::int64_t CDxfFileStream::Write(const void* buffer, std::int64_t elementSize, std::int64_t count) {
  const std::int64_t bytes = ByteCount(elementSize, count);
  AddCount(m_byteCounter, bytes);
  // With output off the caller is told that all elements went out, so a measuring run takes the
  // same path as a writing one.
  if (m_outputEnabled == 0) return count;
  if (m_file == nullptr || bytes <= 0 || buffer == nullptr) return 0;
  return static_cast<std::int64_t>(
      std::fwrite(buffer, static_cast<std::size_t>(elementSize), static_cast<std::size_t>(count), m_file));
}

char16_t CDxfFileStream::Peek() {
  if (m_lookAheadValid != 0) return m_lookAhead;
  // Set before the read, so that the end of the file, the byte 0xFF and a closed stream are
  // remembered as well and the file is not asked again until Close.
  m_lookAheadValid = 1;
  m_lookAhead = kDxfEndOfInput;
  if (m_file == nullptr) return m_lookAhead;
  int c = std::fgetc(m_file);
  if (c == EOF || c == kEndByte) return m_lookAhead;  // the end, as in a block
  // A carriage return ends a line as a line feed does, and a CR LF pair is one line end: the
  // memory stream reads the same text the same way.
  if (c == kCarriageReturn) {
    const int next = std::fgetc(m_file);
    if (next != kLineFeed && next != EOF) std::ungetc(next, m_file);
    c = kLineFeed;
  }
  m_lookAhead = static_cast<char16_t>(c);
  return m_lookAhead;
}

bool CDxfFileStream::Advance() {
  // The end, once seen, stays in the look-ahead.
  if (Peek() == kDxfEndOfInput) return false;
  m_lookAheadValid = 0;
  return true;
}

// ---- CDxfMemoryStream --------------------------------------------------------------------------

CDxfMemoryStream::CDxfMemoryStream(void* block, std::int64_t size, std::int32_t mode)
    : m_mode(mode),
      m_start(static_cast<std::uint8_t*>(block)),
      m_current(static_cast<std::uint8_t*>(block)),
      m_size(size < 0 ? kUnknownSize : size) {}

CDxfMemoryStream::CDxfMemoryStream(const void* block, std::int64_t size)
    : CDxfMemoryStream(const_cast<void*>(block), size, kModeRead) {
  m_outputEnabled = 0;
}

std::int64_t CDxfMemoryStream::Write(const void* buffer, std::int64_t elementSize, std::int64_t count) {
  const std::int64_t bytes = ByteCount(elementSize, count);
  AddCount(m_byteCounter, bytes);
  if (m_outputEnabled == 0) return count;
  if (m_start == nullptr || bytes <= 0 || buffer == nullptr) return 0;
  // Compares with the room left instead of adding to the position, so a huge count cannot
  // overflow: a block of 10 bytes with 8 used refuses 3 bytes and takes 2.
  if (m_size != kUnknownSize && bytes > m_size - GetConsumed()) {
    m_overflowed = 1;
    return 0;
  }
  std::memcpy(m_current, buffer, static_cast<std::size_t>(bytes));
  m_current += bytes;
  return count;
}

char16_t CDxfMemoryStream::Peek() {
  if (m_start == nullptr) return kDxfEndOfInput;
  if (m_size != kUnknownSize && GetConsumed() >= m_size) return kDxfEndOfInput;
  const std::uint8_t byte = *m_current;
  if (byte == kEndByte || (byte == 0 && m_size == kUnknownSize)) return kDxfEndOfInput;
  return byte == kCarriageReturn ? char16_t{kLineFeed} : char16_t{byte};
}

bool CDxfMemoryStream::Advance() {
  if (Peek() == kDxfEndOfInput) return false;
  // Peek answers a line feed for a carriage return too, so the raw bytes are tested here and
  // below: CR CR LF gives two line ends, the second CR staying for the next call. The Peek below
  // also keeps the test from reading past a known size.
  const bool carriageReturn = *m_current == kCarriageReturn;
  ++m_current;
  // A CR LF pair is one line end; the byte after a lone CR stays.
  if (carriageReturn && Peek() == kLineFeed && *m_current == kLineFeed) ++m_current;
  return true;
}
