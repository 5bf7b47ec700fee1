// CWideString: the module's text, a growable array of 16-bit characters that always ends with a
// terminating 0, which the size counts (an empty text has size 1). CNarrowString: an 8-bit text
// converted from a wide one in the narrow code page (UTF-8).
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"

// An object a string can carry and delete with itself.
class CWideStringAttachment {
 public:
  virtual ~CWideStringAttachment() = default;
};

class CWideString : public CGrowArray<char16_t> {
 public:
  static constexpr std::int64_t kGrowStep = 32;

  // The empty text, with storage for 32 characters.
  CWideString();
  // A copy of a zero-terminated text (null gives the empty text); grow step 1.
  CWideString(const char16_t* text);  // NOLINT: implicit like a text literal
  // length + 1 characters, all 0.
  explicit CWideString(std::int64_t length);
  // Grow step 32; the capacity is the source's size raised to a multiple of 32.
  CWideString(const CWideString& other);
  // Assign of the source's text: this string keeps its own grow step.
  CWideString& operator=(const CWideString& other);
  CWideString& operator=(const char16_t* text);
  ~CWideString() override;

  // Replaces the text (null gives the empty text).
  void Assign(const char16_t* text);
  // Replaces the text by the conversion of a zero-terminated narrow text (UTF-8). A null text,
  // and a text that is not valid UTF-8, give the empty text.
  void AssignMultiByte(const char* text);
  // Appends a zero-terminated text (null appends nothing).
  CWideString& Append(const char16_t* text);
  // Appends another string: this string's terminator goes, the other's characters and its
  // terminator follow.
  CWideString& Append(const CWideString& other);
  // Makes the text length characters long (at least 0): new characters become fill, and the
  // terminator is written after them.
  void Resize(std::int64_t length, char16_t fill);

  // count characters of text from start; a count of -1 gives the empty text. Grow step 32.
  CWideString(const char16_t* text, std::int64_t start, std::int64_t count);

  // Editing and searching. Positions are character indexes from 0; a count of -1 means up to the
  // end. Searches answer -1 when they find nothing.

  // count characters from start (clamped to the text).
  CWideString Mid(std::int64_t start, std::int64_t count = -1) const;
  CWideString Left(std::int64_t count) const;
  CWideString Right(std::int64_t count) const;
  // The first occurrence of a character at or after from; -1 also when from is not before the end.
  std::int64_t Find(char16_t character, std::int64_t from = 0) const noexcept;
  // The first occurrence of a text (-1 when absent; an empty text is found at 0).
  std::int64_t Find(const char16_t* text) const noexcept;
  bool Contains(const char16_t* text) const noexcept { return Find(text) >= 0; }
  // The last occurrence at or before from; a negative from means the last character.
  std::int64_t ReverseFind(char16_t character, std::int64_t from = -1) const noexcept;
  // Forward: the first occurrence at or after from, else the length (from itself when it is not
  // before the length). Backward: the last occurrence at or before from, else -1 (from itself when
  // it is negative). On an empty text 0 forward and -1 backward.
  std::int64_t FindDirectional(char16_t character, std::int64_t from, bool forward) const noexcept;
  // Removes count characters at start, or truncates at start when they reach the end; nothing
  // when count is 0 or start is past the end. Returns the new length.
  std::int64_t Delete(std::int64_t start, std::int64_t count);
  // Removes count characters at index (clamped to the text).
  void RemoveAt(std::int64_t index, std::int64_t count);
  // Removes every occurrence of a character; returns how many.
  std::int64_t Remove(char16_t character);
  void AppendChar(char16_t character);
  // Lower-cases the ASCII letters from position from to the end.
  void MakeLower(std::int64_t from = 0);
  // White space (tab, line feed, vertical tab, form feed, carriage return, space) at the start, at
  // the end, at both ends (the end first).
  void TrimLeft();
  void TrimRight();
  void Trim();
  // Repetitions of one character at the start / at the end.
  void TrimLeft(char16_t character);
  void TrimRight(char16_t character);
  // Characters of a zero-terminated set at the start / the end / both ends (the end first).
  void TrimLeft(const char16_t* set);
  void TrimRight(const char16_t* set);
  void Trim(const char16_t* set);

  // Characters before the terminator: size - 1 (0 for a string without characters).
  std::int64_t GetLength() const noexcept { return m_size > 0 ? m_size - 1 : 0; }
  // The text; never null (a string without storage gives the empty text).
  const char16_t* GetText() const noexcept { return m_data != nullptr ? m_data : u""; }

  // Number of 16-bit units before the terminating 0 of a text.
  static std::int64_t TextLength(const char16_t* text) noexcept;

 private:
  // Grows the storage (keeping the characters) so that newSize characters fit, then sets the size.
  void SizeForText(std::int64_t newSize);

  char* m_narrowBlock = nullptr;                  // released with the string
  CWideStringAttachment* m_attached = nullptr;    // deleted with the string
};

// A copy of the first string with the second (or a text) appended.
CWideString operator+(const CWideString& first, const CWideString& second);
CWideString operator+(const CWideString& first, const char16_t* text);

// An 8-bit text: the conversion of a wide text into the narrow code page (UTF-8). Unpaired
// surrogates, which have no narrow form, become '?'.
class CNarrowString : public CGrowArray<char> {
 public:
  CNarrowString() = default;
  explicit CNarrowString(const char16_t* text);
  CNarrowString(const CNarrowString& other) = default;
  CNarrowString& operator=(const CNarrowString& other) = default;
  ~CNarrowString() override = default;

  // Replaces the text by the conversion of a zero-terminated wide text (null gives the empty
  // text). The size counts the bytes of the converted text and its terminator.
  void Assign(const char16_t* text);

  std::int64_t GetLength() const noexcept { return m_size > 0 ? m_size - 1 : 0; }
  // The text; never null.
  const char* GetText() const noexcept { return m_data != nullptr ? m_data : ""; }
};
