/*
 * Builds and looks up tooltip texts. Lines are appended per control and found again by control id,
 * and CopyTipText then fits a text into a fixed tooltip buffer, wide or UTF-8.
 */
#include "editor/core/code_text.h"

#include <algorithm>
#include <string>

void CCodeTextList::AddCodeLine(std::int32_t controlId, const zwin::CString& functionName,
                                const zwin::CString& first, const zwin::CString& second) {
  std::u16string text = functionName.str() + u" (...";
  for (const zwin::CString* argument : {&first, &second}) {
    // "F" with "A" and an empty second argument gives "F (..., A...)".
    if (!argument->IsEmpty()) text += u", " + argument->str() + u"...";
  }
  text += u")";
  m_lines.AppendPayload(CCodeTextEntry{controlId, zwin::CString(std::move(text))});
}

// A linear search through the list's own cursor, so it moves that cursor. When an id was added
// twice, the earlier line is the one returned.
const zwin::CString* CCodeTextList::Find(std::int32_t controlId) {
  CListPosition<CCodeTextEntry>& cursor = m_lines.Cursor();
  for (bool on = m_lines.MoveToFirst(cursor); on; on = m_lines.MoveNext(cursor)) {
    const CCodeTextEntry& entry = m_lines.PayloadAt(cursor);
    if (entry.controlId == controlId) return &entry.text;
  }
  return nullptr;
}

void CopyTipText(const zwin::CString& text, char16_t (&buffer)[kTipTextLength]) {
  const std::u16string& s = text.str();
  const std::size_t n = std::min(s.size(), kTipTextLength - 1);
  std::copy_n(s.data(), n, buffer);
  buffer[n] = u'\0';
}

void CopyTipText(const zwin::CString& text, char (&buffer)[kTipTextLength]) {
  const std::string utf8 = text.Utf8();
  // A three-byte character starting at byte 78 would be cut at 79, so n backs up to 78.
  std::size_t n = std::min(utf8.size(), kTipTextLength - 1);
  // Never end inside a character: back up over continuation bytes to the start of the cut one.
  if (n < utf8.size()) {
    while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
  }
  std::copy_n(utf8.data(), n, buffer);
  buffer[n] = '\0';
}
