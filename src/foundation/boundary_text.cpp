/*
 * Converts zero-terminated wide and narrow texts to UTF-16 strings and measures 16-bit ones;
 * narrow text goes through CWideString.
 */
#include "foundation/boundary_text.h"

#include "foundation/wide_string.h"

std::u16string WideToUtf16(const wchar_t* text) {
  std::u16string out;
  if (text == nullptr) return out;
  for (; *text != 0; ++text) {
    const auto c = static_cast<std::uint32_t>(*text);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      // For 0x1F600 the offset is 0xF600: its upper bits give 0xD83D, its low ten bits 0xDE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000 && sizeof(wchar_t) == 4)) {
      out += u'\uFFFD';
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::size_t Utf16Length(const char16_t* text) {
  std::size_t n = 0;
  if (text != nullptr)
    while (text[n] != 0) ++n;
  return n;
}

std::u16string NarrowToUtf16(const char* text) {
  CWideString wide;
  wide.AssignMultiByte(text);
  return std::u16string(wide.GetText());
}
