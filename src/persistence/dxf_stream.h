// CDxfStream: the character stream that DXF text is read from and written to, over a file or a
// memory block. Input comes one character at a time with a one-character look-ahead; a byte of
// the input is the character of the same value (0 to 255), and the end of the input is the
// character kDxfEndOfInput, which no byte maps to. Output is taken as blocks of bytes, and the
// stream counts every byte it is given, so that a writer run on a stream whose output is off
// measures the text exactly.
//
// Both read one text alike, so that it gives the same characters from a file and from memory: a
// carriage return reads as a line feed, a CR LF pair as one line feed, and the byte 0xFF ends the
// input. CDxfFileStream reads a file so or writes one byte for byte. CDxfMemoryStream works on a
// memory block: a block of known size ends at its size; a block of unknown size ends at a NUL
// byte.
#pragma once

#include <cstdint>
#include <cstdio>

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

class CDxfFileStream : public CDxfStream {
 public:
  static constexpr std::int32_t kModeRead = 0;
  static constexpr std::int32_t kModeWrite = 1;

  // Opens the file (a 16-bit name, opened through its UTF-8 form): kModeRead reads it as text,
  // kModeWrite creates or empties it and writes bytes unchanged; any other mode opens nothing.
  // Only regular files open. A failed open leaves the stream closed and reports nothing.
  CDxfFileStream(const char16_t* fileName, std::int32_t mode);
  // Closes the file.
  ~CDxfFileStream() override;

  // Closes the file, then opens the named one in the stream's mode, as the constructor does.
  void Open(const char16_t* fileName);
  // Closes the file if one is open and empties the look-ahead.
  void Close();

  bool IsOpen() const override { return m_file != nullptr; }
  // Counts size x count bytes; writes them when output is enabled and a file is open (answering
  // the elements written), else answers count.
  std::int64_t Write(const void* buffer, std::int64_t elementSize, std::int64_t count) override;
  char16_t Peek() override;
  bool Advance() override;

  void SetOutputEnabled(bool enabled) noexcept { m_outputEnabled = enabled ? 1 : 0; }
  std::int64_t GetByteCount() const noexcept { return m_byteCounter; }
  std::int32_t GetMode() const noexcept { return m_mode; }

 private:
  std::int32_t m_mode;
  std::int32_t m_outputEnabled = 1;
  std::int64_t m_byteCounter = 0;
  std::FILE* m_file = nullptr;
  char16_t m_lookAhead = kDxfEndOfInput;
  std::uint8_t m_lookAheadValid = 0;
};

class CDxfMemoryStream : public CDxfStream {
 public:
  static constexpr std::int32_t kModeRead = 0;
  static constexpr std::int32_t kModeWrite = 1;
  // The size of a block whose end is known only by its contents.
  static constexpr std::int64_t kUnknownSize = -1;

  // A stream over the block (null: a stream without a block, closed) of size bytes, or of unknown
  // size. Output starts enabled, the counter at 0, the position at the block's start.
  CDxfMemoryStream(void* block, std::int64_t size, std::int32_t mode);
  CDxfMemoryStream(const void* block, std::int64_t size);  // reading only: output disabled

  bool IsOpen() const override { return m_start != nullptr; }
  // Counts size x count bytes; with output enabled copies them to the position and moves past
  // them, never beyond a known size: a write that does not fit copies nothing and answers 0.
  std::int64_t Write(const void* buffer, std::int64_t elementSize, std::int64_t count) override;
  char16_t Peek() override;
  bool Advance() override;

  void Close() noexcept { m_start = m_current = nullptr; }
  void SetOutputEnabled(bool enabled) noexcept { m_outputEnabled = enabled ? 1 : 0; }
  std::int64_t GetByteCount() const noexcept { return m_byteCounter; }
  // The bytes from the block's start to the position: those read, or those written.
  std::int64_t GetConsumed() const noexcept { return m_current - m_start; }
  // True after a write that did not fit the block.
  bool HasOverflowed() const noexcept { return m_overflowed != 0; }
  std::int32_t GetMode() const noexcept { return m_mode; }

 private:
  std::int32_t m_mode;
  std::int32_t m_outputEnabled = 1;
  std::int64_t m_byteCounter = 0;
  std::uint8_t* m_start;
  std::uint8_t* m_current;
  std::int64_t m_size;
  std::uint8_t m_overflowed = 0;
};
