// PNG files built byte by byte, for tests and fuzz targets that need files no writer makes
// (interlaced, truncated, with a header that lies): chunks with their CRC-32, and image data in
// stored (uncompressed) deflate blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zkeltest {

inline std::uint32_t Crc32(const std::string& bytes, std::uint32_t crc = 0) {
  crc = ~crc;
  for (char ch : bytes) {
    crc ^= static_cast<unsigned char>(ch);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline std::string BigEndian32(std::uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

inline const std::string& PngSignature() {
  static const std::string signature("\x89PNG\r\n\x1a\n", 8);
  return signature;
}

// A chunk: length, name, data and the CRC-32 of name and data.
inline std::string PngChunk(const std::string& name, const std::string& data) {
  return BigEndian32(static_cast<std::uint32_t>(data.size())) + name + data + BigEndian32(Crc32(name + data));
}

inline std::string PngHeader(std::uint32_t width, std::uint32_t height, int depth, int colourType, bool interlaced) {
  return PngChunk("IHDR", BigEndian32(width) + BigEndian32(height) + static_cast<char>(depth) +
                              static_cast<char>(colourType) + std::string(2, '\0') +
                              static_cast<char>(interlaced ? 1 : 0));
}

// A zlib stream of stored blocks holding bytes; with complete false it stops after the blocks,
// without its final block and checksum, as a cut file would.
inline std::string StoredZlib(const std::string& bytes, bool complete = true) {
  std::string out("\x78\x01", 2);
  std::uint32_t a = 1, b = 0;
  for (char ch : bytes) {
    a = (a + static_cast<unsigned char>(ch)) % 65521u;
    b = (b + a) % 65521u;
  }
  std::size_t at = 0;
  do {
    const std::size_t n = bytes.size() - at < 65535 ? bytes.size() - at : 65535;
    const bool last = complete && at + n == bytes.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(bytes, at, n);
    at += n;
  } while (at < bytes.size());
  if (complete) out += BigEndian32(b << 16 | a);
  return out;
}

// The scanlines (filter byte 0) of an image of width x height pixels of pixelBytes each, row
// after row; interlaced, pass after pass as Adam7 orders them (pass p takes the pixels from
// (x0, y0) in steps of (dx, dy)), empty passes left out.
inline std::string Scanlines(const std::string& pixels, std::uint32_t width, std::uint32_t height,
                             std::size_t pixelBytes, bool interlaced) {
  static const std::uint32_t x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1};
  static const std::uint32_t dx[] = {8, 8, 4, 4, 2, 2, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
  std::string out;
  for (int p = 0; p < (interlaced ? 7 : 1); ++p) {
    const std::uint32_t startX = interlaced ? x0[p] : 0, stepX = interlaced ? dx[p] : 1;
    const std::uint32_t startY = interlaced ? y0[p] : 0, stepY = interlaced ? dy[p] : 1;
    if (startX >= width) continue;
    for (std::uint32_t y = startY; y < height; y += stepY) {
      out += '\0';
      for (std::uint32_t x = startX; x < width; x += stepX)
        out.append(pixels, (static_cast<std::size_t>(y) * width + x) * pixelBytes, pixelBytes);
    }
  }
  return out;
}

// A whole file: header, the scanlines (each with its filter byte) in one IDAT chunk, the end.
inline std::string PngFile(std::uint32_t width, std::uint32_t height, int depth, int colourType, bool interlaced,
                           const std::string& scanlines) {
  return PngSignature() + PngHeader(width, height, depth, colourType, interlaced) +
         PngChunk("IDAT", StoredZlib(scanlines)) + PngChunk("IEND", "");
}

}  // namespace zkeltest
