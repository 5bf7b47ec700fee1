// The code text of the settings pages: for each control the API call it stands for, shown as the
// control's tooltip.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/linked_list.h"
#include "platform/mfc/cstring.h"

struct CCodeTextEntry {
  std::int32_t controlId = 0;
  zwin::CString text;
};

// The buffer sizes of a tooltip's text: characters of a wide request, bytes of a narrow one.
inline constexpr std::size_t kTipTextLength = 80;

class CCodeTextList {
 public:
  // Appends "name (..." then ", first..." and ", second..." for the arguments that are not empty,
  // then ")".
  void AddCodeLine(std::int32_t controlId, const zwin::CString& functionName, const zwin::CString& first,
                   const zwin::CString& second);
  // The text of the control, or null when it has no line.
  const zwin::CString* Find(std::int32_t controlId);
  std::int64_t GetCount() const { return m_lines.GetCount(); }

 private:
  CLinkedList<CCodeTextEntry> m_lines;
};

// Copies a tip into a wide buffer of kTipTextLength characters, a longer text cut before the
// terminator.
void CopyTipText(const zwin::CString& text, char16_t (&buffer)[kTipTextLength]);
// Copies a tip as UTF-8 into a buffer of kTipTextLength bytes, a longer text cut at a character
// boundary before the terminator.
void CopyTipText(const zwin::CString& text, char (&buffer)[kTipTextLength]);
