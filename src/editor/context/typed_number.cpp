/*
 * Reads the number with strtod_l in a fixed "C" locale, so the decimal point is a dot whatever the
 * process locale.
 */
#include "editor/context/typed_number.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

#include "platform/ui/zwin.h"

double LeadingNumber(const zwin::CString& text) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string narrow = zwin::Utf8FromUtf16(text.GetString());
  return strtod_l(narrow.c_str(), nullptr, c);
}
