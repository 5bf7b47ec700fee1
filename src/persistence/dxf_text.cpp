/*
 * Turns numbers into 16-bit text for the writer and text back into numbers for the reader, through
 * to_chars and from_chars, which ignore the locale. The scans report no errors: text without a
 * usable number gives 0, and an integer out of range gives the nearest 32-bit bound.
 */
#include "persistence/dxf_text.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

bool IsWhiteSpace(char16_t c) noexcept { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

char16_t AsciiLower(char16_t c) noexcept { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

CWideString WideFromAscii(const char* first, const char* last) {
  CWideString text;
  text.Resize(last - first, u'\0');
  for (std::int64_t i = 0; first + i < last; ++i) text[i] = static_cast<unsigned char>(first[i]);
  return text;
}

}  // namespace

CWideString DxfFormatDouble(double value) {
  // The largest double has 309 digits before the point.
  char buffer[400];
  // Sign, 309 digits, point and 16 decimals come to 327 characters, so the buffer holds any value
  // and the error code needs no test.
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 16);
  return WideFromAscii(buffer, r.ptr);
}

CWideString DxfFormatInt64(std::int64_t value) {
  char buffer[24];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return WideFromAscii(buffer, r.ptr);
}

double DxfScanDouble(const char16_t* text) {
  if (text == nullptr) return 0.0;
  while (IsWhiteSpace(*text)) ++text;
  if (*text == u'+') ++text;  // from_chars takes a minus sign only
  if (*text == u'+' || (*text == u'-' && text[1] == u'-')) return 0.0;
  std::string narrow;
  for (const char16_t* p = text; *p != 0; ++p) {
    // Nothing outside ASCII belongs to a number: the scan stops there.
    narrow.push_back(*p < 0x80 ? static_cast<char>(*p) : '\x01');
  }
  double value = 0.0;
  const std::from_chars_result r = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
  // from_chars also accepts inf and nan, and reports 1e400 as out of range; all of these become
  // 0.0.
  if (r.ec != std::errc() || !std::isfinite(value)) return 0.0;
  return value;
}

std::int64_t DxfScanLong(const char16_t* text) {
  constexpr std::int64_t kMax = INT32_MAX;
  constexpr std::int64_t kMin = INT32_MIN;
  if (text == nullptr) return 0;
  while (IsWhiteSpace(*text)) ++text;
  bool negative = false;
  if (*text == u'+' || *text == u'-') negative = *text++ == u'-';
  std::int64_t magnitude = 0;
  bool overflow = false;
  for (; *text >= u'0' && *text <= u'9'; ++text) {
    magnitude = magnitude * 10 + (*text - u'0');
    // 99999999999 passes the bound at its tenth digit. From the clamped 2147483648 one more digit
    // gives at most 21474836489, far inside 64 bits, however long the text is.
    if (magnitude > kMax + 1) {
      overflow = true;
      magnitude = kMax + 1;  // keeps the product in range for the remaining digits
    }
  }
  // A magnitude of 2147483648 is not yet an overflow, since -2147483648 is a valid result; without
  // the minus sign it becomes 2147483647.
  if (negative) return overflow || -magnitude < kMin ? kMin : -magnitude;
  return overflow || magnitude > kMax ? kMax : magnitude;
}

bool DxfEqualsNoCase(const char16_t* text, const char* literal) {
  if (text == nullptr) text = u"";
  for (; *literal != 0; ++text, ++literal) {
    // A text shorter than the literal stops here, because its closing zero differs from the
    // literal's next character; nothing is read past it.
    if (AsciiLower(*text) != AsciiLower(static_cast<unsigned char>(*literal))) return false;
  }
  return *text == 0;
}
