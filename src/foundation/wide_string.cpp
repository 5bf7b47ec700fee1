/*
 * Builds and extends zero-terminated 16-bit texts and their UTF-8 counterparts, converting between
 * the two encodings. The assignments measure the source, make room for its units plus the
 * terminator, and only then write. The size counts that terminator, so the length is one less than
 * m_size. A source inside the string's own storage needs care: Assign moves it with memmove, while
 * Append copies it first because growing may move the block. Narrow conversion walks the text
 * twice, once to count bytes and once to write them.
 */
#include "foundation/wide_string.h"

#include <cstring>

#include "platform/utf8.h"

namespace {

const char16_t kEmptyText[] = u"";

// Decodes bytes bytes of UTF-8 into out (room for at least bytes units). Rejects truncated and
// overlong sequences, surrogate code points and values above U+10FFFF. Returns the number of
// 16-bit units written, or -1 for an invalid text.
std::int64_t DecodeUtf8(const unsigned char* text, std::int64_t bytes, char16_t* out) {
  std::int64_t units = 0;
  std::int64_t i = 0;
  while (i < bytes) {
    std::uint32_t code = 0;
    const std::size_t taken = platform::DecodeUtf8Char(text + i, static_cast<std::size_t>(bytes - i), code);
    // One bad sequence rejects the whole text. Units already written stay in out, and
    // AssignMultiByte drops them by putting its terminator at index 0.
    if (taken == 0) return -1;
    if (code >= 0x10000) {
      // Splits the code into a surrogate pair: U+1F600 becomes 0xF600, whose upper bits 0x3D give
      // 0xD83D and whose lower ten bits 0x200 give 0xDE00. Four bytes yield two units here, so out
      // cannot overflow.
      code -= 0x10000;
      out[units++] = static_cast<char16_t>(0xD800 + (code >> 10));
      out[units++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out[units++] = static_cast<char16_t>(code);
    }
    i += static_cast<std::int64_t>(taken);
  }
  return units;
}

// Walks a zero-terminated 16-bit text as code points; an unpaired surrogate is reported as 0.
template <typename Visit>
void ForEachCodePoint(const char16_t* text, Visit visit) {
  for (std::int64_t i = 0; text[i] != 0; ++i) {
    const std::uint32_t unit = text[i];
    // Reading text[i + 1] stays in bounds because text[i] is not 0, so the next unit is at worst
    // the terminator.
    if (unit >= 0xD800 && unit <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      visit(0x10000 + ((unit - 0xD800) << 10) + (static_cast<std::uint32_t>(text[i + 1]) - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // 0 is free to mean "unpaired" because a real 0 ends the loop before any visit.
      visit(0);
    } else {
      visit(unit);
    }
  }
}

bool PointsInto(const void* pointer, const void* block, std::int64_t units, std::size_t unitSize) {
  if (block == nullptr || pointer == nullptr) return false;
  const auto* p = static_cast<const unsigned char*>(pointer);
  const auto* start = static_cast<const unsigned char*>(block);
  return p >= start && p < start + static_cast<std::size_t>(units) * unitSize;
}

}  // namespace

std::int64_t CWideString::TextLength(const char16_t* text) noexcept {
  std::int64_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

CWideString::CWideString() {
  SetGrowStep(kGrowStep);
  SetCapacity(kGrowStep, false);
  m_size = 1;
  m_data[0] = 0;
}

CWideString::CWideString(const char16_t* text) { Assign(text); }

CWideString::CWideString(std::int64_t length) {
  SetGrowStep(kGrowStep);
  if (length < 0) length = 0;
  SetSize(grow_array_detail::CheckedAdd(length, 1), false);
  for (std::int64_t i = 0; i < m_size; ++i) m_data[i] = 0;
}

// Copies m_size units, including any 0 inside the text, whereas operator= goes through Assign and
// stops at the first 0.
CWideString::CWideString(const CWideString& other) : CGrowArray<char16_t>() {
  SetGrowStep(kGrowStep);
  const std::int64_t size = other.m_size > 0 ? other.m_size : 0;
  if (size > m_capacity) {
    GrowCapacity(size, true);
  } else if (size == 0) {
    SetCapacity(0, true);
  }
  m_size = size;
  if (size >= 1) CopyRange(m_data, other.m_data, size);
}

CWideString& CWideString::operator=(const CWideString& other) {
  if (&other != this) Assign(other.GetText());
  return *this;
}

CWideString& CWideString::operator=(const char16_t* text) {
  Assign(text);
  return *this;
}

CWideString::~CWideString() {
  delete m_attached;
  m_attached = nullptr;
  grow_array_detail::FreeBytes(m_narrowBlock);
  m_narrowBlock = nullptr;
}

void CWideString::SizeForText(std::int64_t newSize) { SetSize(newSize, true, true); }

void CWideString::Assign(const char16_t* text) {
  const char16_t* source = text != nullptr ? text : kEmptyText;
  const std::int64_t size = grow_array_detail::CheckedAdd(TextLength(source), 1);
  // A text inside this string's own storage always fits, so it is never reallocated away.
  SizeForText(size);
  std::memmove(m_data, source, static_cast<std::size_t>(size) * sizeof(char16_t));
}

void CWideString::AssignMultiByte(const char* text) {
  if (text == nullptr) {
    Assign(nullptr);
    return;
  }
  const std::int64_t bytes = static_cast<std::int64_t>(std::strlen(text));
  // A UTF-8 text never needs more 16-bit units than it has bytes.
  SizeForText(grow_array_detail::CheckedAdd(bytes, 1));
  std::int64_t units = DecodeUtf8(reinterpret_cast<const unsigned char*>(text), bytes, m_data);
  if (units < 0) units = 0;
  m_data[units] = 0;
  m_size = units + 1;
}

CWideString& CWideString::Append(const char16_t* text) {
  if (text == nullptr) text = kEmptyText;
  if (PointsInto(text, m_data, m_capacity, sizeof(char16_t))) {
    const CWideString copy(text);  // the storage may move while it grows
    return Append(copy.GetText());
  }
  // Index where the old terminator stands. Appending "de" to "abc" gives terminator 3, length 2
  // and a new size of 6.
  const std::int64_t terminator = m_size >= 1 ? m_size - 1 : 0;
  const std::int64_t length = TextLength(text);
  const std::int64_t size = grow_array_detail::CheckedAdd(grow_array_detail::CheckedAdd(terminator, length), 1);
  SizeForText(size);
  m_data[terminator] = 0;
  // The text goes after the first 0, as a bounded concatenation would put it.
  std::int64_t end = 0;
  while (m_data[end] != 0) ++end;
  std::memcpy(m_data + end, text, static_cast<std::size_t>(length + 1) * sizeof(char16_t));
  return *this;
}

CWideString& CWideString::Append(const CWideString& other) {
  if (&other == this) {
    const CWideString copy(other);  // removing the terminator below would change the source
    return Append(copy);
  }
  // The terminator goes only when the other string brings its own. If the other has size 0,
  // nothing is appended and this one must keep its terminator.
  if (m_size >= 1 && other.m_size >= 1) RemoveTail(1);
  AppendArray(other);
  return *this;
}

void CWideString::Resize(std::int64_t length, char16_t fill) {
  if (length < 0) length = 0;
  const std::int64_t old = GetLength();
  SizeForText(grow_array_detail::CheckedAdd(length, 1));
  // Starts at the old terminator, which would otherwise stay as a 0 in the middle of the text.
  // When shrinking, the loop does not run and only the new terminator is written.
  for (std::int64_t i = old; i < length; ++i) m_data[i] = fill;
  m_data[length] = 0;
}

CNarrowString::CNarrowString(const char16_t* text) { Assign(text); }

void CNarrowString::Assign(const char16_t* text) {
  if (text == nullptr) text = kEmptyText;
  std::int64_t bytes = 0;
  ForEachCodePoint(text, [&bytes](std::uint32_t code) {
    // These byte counts must match what the second walk writes, since the storage is sized from
    // them; a 0 counts one byte for its '?'.
    bytes += code == 0 ? 1 : code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  });
  SetSize(grow_array_detail::CheckedAdd(bytes, 1), false);
  char* out = m_data;
  ForEachCodePoint(text, [&out](std::uint32_t code) {
    if (code == 0) {
      *out++ = '?';
    } else {
      out += platform::EncodeUtf8Char(code, out);
    }
  });
  *out = 0;
}
