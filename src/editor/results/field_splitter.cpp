/*
 * Copies the text and records the index of every separator up front, so that GetField only has to
 * cut the span between two neighbouring separators. A missing closing separator is added, so that
 * the last field ends like the others.
 */
#include "editor/results/field_splitter.h"

CWideStringSplitter::CWideStringSplitter(const char16_t* text, char16_t separator) : m_separator(separator) {
  std::int64_t length = 0;
  if (text != nullptr)
    while (text[length] != 0) ++length;
  if (length == 0) {
    m_copy = new char16_t[1]{0};
    return;
  }
  // "a;b" and "a;b;" both become "a;b;" with length 4 and two fields.
  const bool closed = text[length - 1] == separator;
  m_length = closed ? length : length + 1;
  m_copy = new char16_t[static_cast<std::size_t>(m_length) + 1];
  for (std::int64_t i = 0; i < length; ++i) m_copy[i] = text[i];
  if (!closed) m_copy[length] = separator;
  m_copy[m_length] = 0;
  std::int64_t separators = 0;
  for (std::int64_t i = 0; i < m_length; ++i)
    if (m_copy[i] == separator) ++separators;
  m_positions = new std::int64_t[static_cast<std::size_t>(separators) + 1];
  m_positions[0] = 0;
  for (std::int64_t i = 0; i < m_length; ++i)
    if (m_copy[i] == separator) m_positions[++m_count] = i;
}

CWideStringSplitter::~CWideStringSplitter() {
  delete[] m_copy;
  delete[] m_positions;
  delete[] m_lastField;
  m_base = 1;
}

const char16_t* CWideStringSplitter::GetField(std::int64_t n) {
  delete[] m_lastField;
  m_lastField = nullptr;
  // Computed without overflow: a number far from the base is simply outside the fields.
  std::int64_t begin = 0, end = 0;
  if (n >= m_base && n - m_base < m_count) {
    const std::int64_t k = n - m_base + 1;
    // For "a;bc;" and base 0 the positions are 0, 1, 4; n = 1 gives k = 2, begin 2 and end 4,
    // which is "bc". Entry 0 is no separator, so the first field needs its own case.
    begin = k == 1 ? 0 : m_positions[k - 1] + 1;
    end = m_positions[k];
  }
  const std::int64_t span = end > begin ? end - begin : 0;
  m_lastField = new char16_t[static_cast<std::size_t>(span) + 1];
  for (std::int64_t i = 0; i < span; ++i) m_lastField[i] = m_copy[begin + i];
  m_lastField[span] = 0;
  return m_lastField;
}
