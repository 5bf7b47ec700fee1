// The text conversions that file names go through: the wide texts of the exported W functions
// (32-bit wchar_t) into the module's 16-bit texts, those into the narrow code page (UTF-8) that
// the file system takes, and UTF-8 texts of the A functions back into 16-bit texts. Valid texts
// round-trip exactly; anything else converts without reading past its terminator.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/boundary_text.h"
#include "foundation/wide_string.h"
#include "fuzz_support.h"

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The 16-bit text with each unpaired surrogate replaced by '?', as its narrow form reads back.
std::u16string WithoutUnpaired(const std::u16string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      out += text[i];
      out += text[++i];
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      out += u'?';
    } else {
      out += text[i];
    }
  }
  return out;
}

std::u16string ViaNarrow(const char16_t* text) {
  const CNarrowString narrow(text);
  ZKEL_FUZZ_CHECK(std::strlen(narrow.GetText()) == static_cast<std::size_t>(narrow.GetLength()));
  return NarrowToUtf16(narrow.GetText());
}

}  // namespace

void zkelfuzz::WriteSeeds() {
  zkelfuzz::WriteSeed("ascii", std::string("\0/tmp/model.zkm", 15));
  zkelfuzz::WriteSeed("utf8", std::string("\1/tmp/mod\xC3\xA8le-\xE2\x82\xAC-\xF0\x9F\x98\x80.zkm"));
  const std::u16string wide = u"C:\\mod\u00e8le\U0001F600\xD800.zkm";
  zkelfuzz::WriteSeed("utf16", std::string("\2", 1) + std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2));
  const std::wstring w32 = L"/tmp/\u00e8\U0001F600x";
  zkelfuzz::WriteSeed("wchar", std::string("\3", 1) + std::string(reinterpret_cast<const char*>(w32.data()), w32.size() * 4));
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t* body = data + 1;
  const std::size_t n = size - 1;
  switch (data[0] & 3) {
    case 0:
    case 1: {
      // UTF-8 in: a text that converts to something converts back to the same bytes.
      const std::string narrow(reinterpret_cast<const char*>(body), n);
      const std::u16string wide = NarrowToUtf16(narrow.c_str());
      CWideString module;
      module.AssignMultiByte(narrow.c_str());
      ZKEL_FUZZ_CHECK(wide == module.GetText());
      if (!wide.empty()) ZKEL_FUZZ_CHECK(std::string(CNarrowString(wide.c_str()).GetText()) == narrow.c_str());
      break;
    }
    case 2: {
      // 16-bit in: through UTF-8 and back, only unpaired surrogates change.
      std::u16string text(n / 2, u'\0');
      if (!text.empty()) std::memcpy(text.data(), body, text.size() * 2);
      text = text.c_str();
      ZKEL_FUZZ_CHECK(ViaNarrow(text.c_str()) == WithoutUnpaired(text));
      break;
    }
    default: {
      // wchar_t in: what it converts to is valid 16-bit text, and round-trips through UTF-8.
      std::wstring text(n / sizeof(wchar_t), L'\0');
      if (!text.empty()) std::memcpy(text.data(), body, text.size() * sizeof(wchar_t));
      text = text.c_str();
      const std::u16string wide = WideToUtf16(text.c_str());
      ZKEL_FUZZ_CHECK(WithoutUnpaired(wide) == wide);
      ZKEL_FUZZ_CHECK(Utf16Length(wide.c_str()) == wide.size());
      ZKEL_FUZZ_CHECK(ViaNarrow(wide.c_str()) == wide);
      break;
    }
  }
  return 0;
}
