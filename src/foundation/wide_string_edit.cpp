// Editing and searching operations of CWideString.
#include <cstring>

#include "foundation/wide_string.h"

namespace {

bool IsWhiteSpace(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }

// A null set matches nothing, so trimming with one leaves the text as it is.
bool InSet(char16_t c, const char16_t* set) {
  if (set == nullptr) return false;
  for (const char16_t* p = set; *p != 0; ++p) {
    if (*p == c) return true;
  }
  return false;
}

std::int64_t Clamp(std::int64_t value, std::int64_t low, std::int64_t high) {
  return value < low ? low : (value > high ? high : value);
}

}  // namespace

// Delegating to the default constructor first means the early return already leaves a valid empty
// text. A negative count ends here too, unlike in Mid, where it means up to the end.
CWideString::CWideString(const char16_t* text, std::int64_t start, std::int64_t count) : CWideString() {
  if (text == nullptr || count <= 0) return;
  const std::int64_t length = TextLength(text);
  start = Clamp(start, 0, length);
  // With start clamped, length - start cannot be negative. For "hello", start 3 and count 9, count
  // becomes 2.
  if (count > length - start) count = length - start;
  SizeForText(grow_array_detail::CheckedAdd(count, 1));
  std::memcpy(m_data, text + start, static_cast<std::size_t>(count) * sizeof(char16_t));
  m_data[count] = 0;
}

CWideString CWideString::Mid(std::int64_t start, std::int64_t count) const {
  const std::int64_t length = GetLength();
  start = Clamp(start, 0, length);
  // A negative count has to be resolved here, because the constructor called below would turn it
  // into an empty text.
  if (count < 0 || count > length - start) count = length - start;
  return CWideString(GetText(), start, count);
}

// Mid reads a negative count as "up to the end", so it is raised to 0 to give an empty text
// instead.
CWideString CWideString::Left(std::int64_t count) const { return Mid(0, count < 0 ? 0 : count); }

CWideString CWideString::Right(std::int64_t count) const {
  const std::int64_t length = GetLength();
  count = Clamp(count, 0, length);
  // For "hello" and count 2 this is Mid(3, 2), which gives "lo".
  return Mid(length - count, count);
}

std::int64_t CWideString::Find(char16_t character, std::int64_t from) const noexcept {
  const std::int64_t length = GetLength();
  if (from < 0) from = 0;
  for (std::int64_t i = from; i < length; ++i) {
    if (m_data[i] == character) return i;
  }
  return -1;
}

std::int64_t CWideString::Find(const char16_t* text) const noexcept {
  if (text == nullptr) return -1;
  const std::int64_t length = GetLength();
  const std::int64_t needle = TextLength(text);
  // The bound keeps the comparison within the text. An empty needle compares zero bytes and so
  // matches at 0, even in an empty text.
  for (std::int64_t i = 0; i + needle <= length; ++i) {
    if (std::memcmp(GetText() + i, text, static_cast<std::size_t>(needle) * sizeof(char16_t)) == 0) return i;
  }
  return -1;
}

std::int64_t CWideString::ReverseFind(char16_t character, std::int64_t from) const noexcept {
  const std::int64_t length = GetLength();
  // On an empty text from becomes -1, so the loop is skipped and the answer is -1.
  if (from < 0 || from >= length) from = length - 1;
  for (std::int64_t i = from; i >= 0; --i) {
    if (m_data[i] == character) return i;
  }
  return -1;
}

std::int64_t CWideString::FindDirectional(char16_t character, std::int64_t from, bool forward) const noexcept {
  const std::int64_t length = GetLength();
  if (length == 0) return forward ? 0 : -1;
  if (forward) {
    // Returns from itself, not the length, so the answer can lie beyond the end of the text; a
    // caller must check it before using it as an index.
    if (from >= length) return from;
    for (std::int64_t i = from < 0 ? 0 : from; i < length; ++i) {
      if (m_data[i] == character) return i;
    }
    return length;
  }
  if (from < 0) return from;
  for (std::int64_t i = from < length ? from : length - 1; i >= 0; --i) {
    if (m_data[i] == character) return i;
  }
  return -1;
}

std::int64_t CWideString::Delete(std::int64_t start, std::int64_t count) {
  const std::int64_t length = GetLength();
  // A negative start changes nothing. RemoveAt cuts a count that runs past the end, which makes
  // the removal a truncation.
  if (count > 0 && start >= 0 && start < length) RemoveAt(start, count);
  return GetLength();
}

// Closes the gap within the existing storage. Removing 2 characters at 1 from "abcdef" moves 4
// units, "def" and the terminator, down to index 1, and the size drops from 7 to 5.
void CWideString::RemoveAt(std::int64_t index, std::int64_t count) {
  const std::int64_t length = GetLength();
  if (index < 0 || index >= length || count <= 0) return;
  if (count > length - index) count = length - index;
  // The characters after the removed ones move down with the terminator.
  std::memmove(m_data + index, m_data + index + count,
               static_cast<std::size_t>(length - index - count + 1) * sizeof(char16_t));
  m_size -= count;
}

std::int64_t CWideString::Remove(char16_t character) {
  const std::int64_t length = GetLength();
  std::int64_t kept = 0;
  for (std::int64_t i = 0; i < length; ++i) {
    // kept never passes i, so the text can be compacted in place without overwriting characters
    // still to be read.
    if (m_data[i] != character) m_data[kept++] = m_data[i];
  }
  if (kept == length) return 0;
  m_data[kept] = 0;
  m_size = kept + 1;
  return length - kept;
}

void CWideString::AppendChar(char16_t character) {
  const char16_t text[2] = {character, 0};
  if (character == 0) return;  // a 0 would end the text where it stands
  Append(text);
}

void CWideString::MakeLower(std::int64_t from) {
  const std::int64_t length = GetLength();
  for (std::int64_t i = from < 0 ? 0 : from; i < length; ++i) {
    if (m_data[i] >= u'A' && m_data[i] <= u'Z') m_data[i] = static_cast<char16_t>(m_data[i] + 32);
  }
}

// Counts first and removes once, so the rest of the text moves a single time. With n at 0,
// RemoveAt does nothing.
void CWideString::TrimLeft() {
  std::int64_t n = 0;
  while (n < GetLength() && IsWhiteSpace(m_data[n])) ++n;
  RemoveAt(0, n);
}

void CWideString::TrimRight() {
  std::int64_t length = GetLength();
  while (length > 0 && IsWhiteSpace(m_data[length - 1])) --length;
  // With nothing to trim, length equals the text's length and RemoveAt rejects it as an index past
  // the last character.
  RemoveAt(length, GetLength() - length);
}

void CWideString::Trim() {
  // Cutting the end first leaves TrimLeft fewer characters to move; a text of white space only is
  // already empty by then.
  TrimRight();
  TrimLeft();
}

void CWideString::TrimLeft(char16_t character) {
  std::int64_t n = 0;
  while (n < GetLength() && m_data[n] == character) ++n;
  RemoveAt(0, n);
}

void CWideString::TrimRight(char16_t character) {
  std::int64_t length = GetLength();
  while (length > 0 && m_data[length - 1] == character) --length;
  RemoveAt(length, GetLength() - length);
}

void CWideString::TrimLeft(const char16_t* set) {
  std::int64_t n = 0;
  while (n < GetLength() && InSet(m_data[n], set)) ++n;
  RemoveAt(0, n);
}

void CWideString::TrimRight(const char16_t* set) {
  std::int64_t length = GetLength();
  while (length > 0 && InSet(m_data[length - 1], set)) --length;
  RemoveAt(length, GetLength() - length);
}

void CWideString::Trim(const char16_t* set) {
  TrimRight(set);
  TrimLeft(set);
}

// The result is a separate copy with its own storage, so both operands may be the same object.
CWideString operator+(const CWideString& first, const CWideString& second) {
  CWideString result(first);
  result.Append(second);
  return result;
}

// text may point into first, since only the copy is changed.
CWideString operator+(const CWideString& first, const char16_t* text) {
  CWideString result(first);
  result.Append(text);
  return result;
}
