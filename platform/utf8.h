// UTF-8, the narrow code page: one character decoded or encoded at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Decodes the character at text (available bytes, at least 1). Answers the bytes it takes and
// sets code, or 0 for an ill-formed sequence: truncated, overlong, a surrogate code point, beyond
// U+10FFFF.
inline std::size_t DecodeUtf8Char(const unsigned char* text, std::size_t available, std::uint32_t& code) {
  const unsigned lead = text[0];
  std::size_t follow = 0;
  std::uint32_t least = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    code = lead & 0x1F;
    follow = 1;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    code = lead & 0x0F;
    follow = 2;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    code = lead & 0x07;
    follow = 3;
    least = 0x10000;
  } else {
    return 0;
  }
  if (available - 1 < follow) return 0;
  for (std::size_t k = 1; k <= follow; ++k) {
    const unsigned next = text[k];
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return follow + 1;
}

// Encodes a code point (at most U+10FFFF) into out; answers the bytes written (1 to 4).
inline std::size_t EncodeUtf8Char(std::uint32_t code, char out[4]) {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code >> 18));
  out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

}  // namespace platform
