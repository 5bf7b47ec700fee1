/*
 * Writes a caption and a text as one UTF-8 line to standard error, and also to the system log when
 * its socket exists. The line is built in a fixed stack buffer, so the conversion allocates no
 * heap memory. No answer is waited for: the caller gets a constant.
 */
#include "platform/fatal_message.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace platform {
namespace {

// Longest line written; longer texts are cut at a character boundary.
constexpr std::size_t kLineCapacity = 4096;

// A fixed-size UTF-8 line built on the stack.
class CLineBuffer {
 public:
  // Appends a 16-bit text as UTF-8; unpaired surrogates become U+FFFD.
  void AppendUtf16(const char16_t* text) {
    if (text == nullptr) return;
    for (const char16_t* p = text; *p != 0; ++p) {
      std::uint32_t c = *p;
      // Reading p[1] is in bounds because *p is not the terminator; a high surrogate ending the
      // text meets the 0 there and becomes U+FFFD.
      if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
        // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(p[1]) - 0xDC00);
        ++p;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
      }
      if (!AppendCodePoint(c)) return;
    }
  }

  void AppendAscii(const char* text) {
    for (const char* p = text; *p != 0; ++p) {
      if (!AppendCodePoint(static_cast<unsigned char>(*p))) return;
    }
  }

  // Null-terminated line (room for the terminator is always kept).
  const char* Text() {
    m_bytes[m_size] = 0;
    return m_bytes;
  }
  std::size_t Size() const { return m_size; }

 private:
  // False (and nothing appended) when the whole character does not fit.
  bool AppendCodePoint(std::uint32_t c) {
    char encoded[4];
    std::size_t n = 0;
    if (c < 0x80) {
      encoded[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
      encoded[n++] = static_cast<char>(0xC0 | (c >> 6));
      encoded[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      encoded[n++] = static_cast<char>(0xE0 | (c >> 12));
      encoded[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      encoded[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      encoded[n++] = static_cast<char>(0xF0 | (c >> 18));
      encoded[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      encoded[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      encoded[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    // Checked for the whole sequence before a byte is copied, so a cut never splits a character
    // and the array's extra byte stays free for the terminator.
    if (m_size + n > kLineCapacity) return false;
    for (std::size_t i = 0; i < n; ++i) m_bytes[m_size++] = encoded[i];
    return true;
  }

  char m_bytes[kLineCapacity + 1];
  std::size_t m_size = 0;
};

void WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    // A write may take only part of the bytes, so the loop resumes after them; an interrupted call
    // is retried, and other errors drop the rest.
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace

int ShowFatalMessage(const char16_t* text, const char16_t* caption, unsigned /*style*/) {
  CLineBuffer line;
  line.AppendUtf16(caption);
  line.AppendAscii(": ");
  line.AppendUtf16(text);
  const char* message = line.Text();
  const std::size_t size = line.Size();

  WriteAll(STDERR_FILENO, message, size);
  WriteAll(STDERR_FILENO, "\n", 1);

  // The message is passed through "%s" so that percent signs in it are not read as format
  // directives.
  if (::access("/dev/log", F_OK) == 0) {
    ::syslog(LOG_USER | LOG_ERR, "%s", message);
  }
  return kMessageAnswerOk;
}

}  // namespace platform
