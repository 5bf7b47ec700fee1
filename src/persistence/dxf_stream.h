// CDxfStream: the character stream that DXF text is read from and written to, over a file or a
// memory block. Input comes one character at a time with a one-character look-ahead; a byte of
// the input is the character of the same value (0 to 255), and the end of the input is the
// character kDxfEndOfInput, which no byte maps to. Output is taken as blocks of bytes, and the
// stream counts every byte it is given, so that a writer run on a stream whose output is off
// measures the text exactly.
#pragma once

#include <cstdint>

// The character that Peek and ReadChar answer at the end of the input.
inline constexpr char16_t kDxfEndOfInput = 0xFFFF;

class CDxfStream {
 public:
  CDxfStream() = default;
  virtual ~CDxfStream() = default;
  CDxfStream(const CDxfStream&) = delete;
  CDxfStream& operator=(const CDxfStream&) = delete;

  virtual bool IsOpen() const = 0;
  // Hands size x count bytes to the stream; answers the number of elements written.
  virtual std::int64_t Write(const void* buffer, std::int64_t elementSize, std::int64_t count) = 0;
  // The next character, consumed; kDxfEndOfInput (nothing consumed) at the end of the input.
  virtual char16_t ReadChar();
  // The next character, not consumed; kDxfEndOfInput at the end, now and on every later call.
  virtual char16_t Peek() = 0;
  // Consumes the next character; false when there was none.
  virtual bool Advance() = 0;
};
