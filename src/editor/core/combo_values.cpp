/*
 * Turns a number into the shortest text of its fixed form, independent of the process locale, by
 * choosing between an integer form and a trimmed six-decimal form.
 */
#include "editor/core/combo_values.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

constexpr int kDecimals = 6;  // the "%lf" form

std::string Fixed(double value, int decimals) {
  char digits[400];  // the fixed form of the largest double with six decimals fits
  const auto [end, error] = std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::fixed, decimals);
  if (error != std::errc()) return {};
  return std::string(digits, end);
}

}  // namespace

void FormatComboNumber(zwin::CString& text, double value) {
  std::string out;
  if (value == std::trunc(value)) {
    // Converting a double outside the 32-bit range to int32 is undefined, so the range is tested
    // before the cast.
    if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max()) {
      out = std::to_string(static_cast<std::int32_t>(value));
    } else {
      out = Fixed(value, 0);
    }
  } else {
    out = Fixed(value, kDecimals);
    const std::size_t point = out.find('.');
    if (point != std::string::npos) {
      const std::size_t last = out.find_last_not_of('0');
      // "2.500000" becomes "2.5"; 0.0000001 prints as "0.000000", where the last other character
      // is the point, and becomes "0".
      out.erase(last == point ? point : last + 1);
    }
  }
  text = zwin::CString(out.c_str());
}
