// Texts crossing the exported boundary: wide texts of the W functions (wchar_t as a Linux
// program writes it) and UTF-8 texts of the A functions become the module's 16-bit texts.
#pragma once
#include <string>

// Converts a zero-terminated wide text; unpaired or out-of-range code points become U+FFFD.
std::u16string WideToUtf16(const wchar_t* text);
// Converts a zero-terminated text of the narrow code page (UTF-8 here).
std::u16string NarrowToUtf16(const char* text);
// Number of 16-bit units of a zero-terminated 16-bit text.
std::size_t Utf16Length(const char16_t* text);
