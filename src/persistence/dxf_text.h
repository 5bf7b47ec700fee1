// The value conversions of DXF text: numbers to text as the writer formats them and text to
// numbers as the reader scans them, independent of the process locale. Texts are 16-bit; only
// ASCII characters take part in a number.
#pragma once

#include <cstdint>

#include "foundation/wide_string.h"

// Fixed notation with 16 digits after the point ("%.16f"), of any length.
CWideString DxfFormatDouble(double value);
// Decimal ("%lld").
CWideString DxfFormatInt64(std::int64_t value);
// A double scanned as "%lf" does: leading white space, then the longest number at the start; 0.0
// when the text does not start with a number, and when the number is not finite.
double DxfScanDouble(const char16_t* text);
// A decimal integer as _wtol converts it: leading white space, a sign, digits up to the first
// other character; 0 without digits; a value beyond the 32-bit range gives the 32-bit bound of
// its sign. The result is widened with its sign.
std::int64_t DxfScanLong(const char16_t* text);
// Whether the text equals the ASCII literal, ASCII letters compared without regard to case.
bool DxfEqualsNoCase(const char16_t* text, const char* literal);
