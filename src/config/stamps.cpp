/*
 * Formats a build-configuration word as text, computes a CRC-16, and hides a short text in the
 * lowest bits of an image's pixels. The hidden record is the text, a zero byte and a two-byte CRC,
 * one bit per pixel from the first pixel on. Writer and reader load the image the same way and
 * derive the same key from its sizes, so no key is stored. The CRC covers the pixels behind the
 * record and the image's shape; the reader accepts a text only when it matches.
 */
#include "config/stamps.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zor/buffers.h"

namespace {

// The low 12 bits are the version, 13951996 & 0xFFF = 1020; the flags start at bit 12.
constexpr std::uint32_t kBuildConfigWord = 13951996;
constexpr const char* kNoStamp = "No stamp found";
constexpr std::size_t kWorkBufferChars = 256;
constexpr std::uint64_t kCrcPolynomial = 0x8408;

struct CFlagWord {
  const char* name;
  int bit;
};
const CFlagWord kFlagWords[] = {{"DEBUG", 12},  {"RELEASE", 13}, {"UNICODE_ZOR", 14}, {"UNICODE_API", 15},
                                {"WIN_CE", 16}, {"LINUX", 17},   {"WINDOWS", 18},     {"LINUX", 17},
                                {"64_BIT", 20}, {"VLXDMA", 21},  {"MEM_MGR", 22},     {"EDITION", 23},
                                {"ZOR_DLL", 24}};

// An 8-bit single-band image, read whole.
struct CStampImage {
  std::vector<std::uint8_t> pixels;
  zor::ZorInt64 sizeX = 0;
  zor::ZorInt64 sizeY = 0;
  zor::ZorInt64 depth = 0;
  std::uint8_t key = 0;
};

bool ReadStampImage(zor::ZorId buffer, CStampImage& image) {
  image.depth = zor::InquireBuffer(buffer, zor::kBufferType);
  image.sizeX = zor::InquireBuffer(buffer, zor::kBufferSizeX);
  image.sizeY = zor::InquireBuffer(buffer, zor::kBufferSizeY);
  if (image.depth != zor::kTypeUnsigned8 || zor::InquireBuffer(buffer, zor::kBufferBands) != 1 || image.sizeX < 1 ||
      image.sizeY < 1) {
    return false;
  }
  image.pixels.resize(static_cast<std::size_t>(image.sizeX * image.sizeY));
  // The low byte of the sizes' exclusive-or. For 640 x 480 that is 0x280 ^ 0x1E0 = 0x360, so the
  // key is 0x60; a square image gives 0, which leaves the bytes as they are.
  image.key = static_cast<std::uint8_t>((image.sizeX ^ image.sizeY) & 0xFF);
  return zor::ReadBufferRect(buffer, 0, 0, image.sizeX, image.sizeY, image.pixels.data());
}

// The CRC of the pixels from 8 n on, then of the sizes and the depth.
std::uint16_t StampCrc(const CStampImage& image, std::size_t n) {
  // n is the record's length in bytes, at 8 pixels each. Leaving those pixels out lets the CRC be
  // computed before the record is written and come out the same afterwards. Callers must ensure
  // that 8 n does not exceed the pixel count.
  const std::size_t from = 8 * n;
  std::uint64_t crc = ComputeCrc16(image.pixels.data() + from, static_cast<std::int64_t>(image.pixels.size() - from), 1, 0);
  for (zor::ZorInt64 value : {image.sizeX, image.sizeY, image.depth}) {
    std::uint8_t bytes[4];
    // Four bytes, lowest first, whatever the machine's byte order, so the CRC is the same
    // everywhere.
    for (int k = 0; k < 4; ++k) bytes[k] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * k));
    crc = ComputeCrc16(bytes, 4, 1, crc);
  }
  return static_cast<std::uint16_t>(crc);
}

std::uint8_t ByteAt(const CStampImage& image, std::size_t index) {
  std::uint8_t byte = 0;
  // The first pixel holds the highest bit: lowest bits 0 1 0 0 0 0 0 1 give 0x41.
  for (std::size_t k = 0; k < 8; ++k) byte = static_cast<std::uint8_t>((byte << 1) | (image.pixels[8 * index + k] & 1));
  return byte;
}

void CopyCut(char* out, std::size_t capacity, const char* text, std::size_t length) {
  if (out == nullptr || capacity == 0) return;
  // Leaves room for the terminator: with capacity 5, "No stamp found" becomes "No s".
  const std::size_t kept = length < capacity ? length : capacity - 1;
  std::memcpy(out, text, kept);
  out[kept] = 0;
}

}  // namespace

std::size_t FormatBuildConfigStamp(std::uint32_t config, char16_t* destination, std::size_t capacity) {
  char work[kWorkBufferChars];
  std::snprintf(work, sizeof work, "%ld", static_cast<long>(config & 0xFFF));
  std::string text = std::string("COMPVER=") + work;
  for (const CFlagWord& flag : kFlagWords) {
    std::snprintf(work, sizeof work, "%d", static_cast<int>((config >> flag.bit) & 1));
    text += std::string(" ") + flag.name + "=" + work;
  }
  text += ' ';
  if (destination != nullptr && text.size() + 1 <= capacity) {
    for (std::size_t i = 0; i < text.size(); ++i) destination[i] = static_cast<char16_t>(text[i]);
    destination[text.size()] = 0;
  }
  // The same length is returned when nothing was copied, so a first call with a null destination
  // tells the size to allocate.
  return text.size() + 1;
}

std::uint32_t GetBuildConfigWord() noexcept { return kBuildConfigWord; }

std::uint64_t ComputeCrc16(const std::uint8_t* data, std::int64_t length, std::int64_t stride,
                           std::uint64_t initial) noexcept {
  std::uint64_t crc = initial;
  // With no data or a stride below 1 the initial value comes back unchanged. As there is no final
  // step, a result can be passed as initial to continue over further data, as StampCrc does.
  if (data == nullptr || stride < 1) return crc;
  for (std::int64_t at = 0; at < length; at += stride) {
    std::uint32_t byte = data[at];
    for (int bit = 0; bit < 8; ++bit, byte >>= 1) {
      // Takes the lowest bit first. The single byte 0x01 from initial 0 goes to 0x8408 after one
      // bit and ends at 0x1189 after eight.
      crc = ((byte ^ crc) & 1) != 0 ? (crc >> 1) ^ kCrcPolynomial : crc >> 1;
    }
  }
  return crc;
}

void WriteImageStamp(zor::ZorId buffer, const char* text) {
  if (text == nullptr) return;
  CStampImage image;
  const std::size_t length = std::strlen(text);
  // Text, terminator and two CRC bytes: "AB" takes 5 bytes and so 40 pixels.
  const std::size_t n = length + 3;
  if (!ReadStampImage(buffer, image) || image.pixels.size() / 8 < n) return;
  const std::uint16_t crc = StampCrc(image, n);
  std::vector<std::uint8_t> record(text, text + length);
  record.push_back(0);
  record.push_back(static_cast<std::uint8_t>(crc >> 8));
  record.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  for (std::size_t i = 0; i < n; ++i) {
    // The terminator is stored as a plain zero, because the reader looks for a zero byte before it
    // undoes the key. Text and CRC bytes are combined with the key.
    const std::uint8_t byte = i == length ? record[i] : static_cast<std::uint8_t>(record[i] ^ image.key);
    for (std::size_t k = 0; k < 8; ++k) {
      std::uint8_t& pixel = image.pixels[8 * i + k];
      // Replaces just the lowest bit, so a pixel changes by 1 at most.
      pixel = static_cast<std::uint8_t>((pixel & 0xFE) | ((byte >> (7 - k)) & 1));
    }
  }
  zor::WriteBufferRect(buffer, 0, 0, image.sizeX, image.sizeY, image.pixels.data());
}

void ReadImageStamp(zor::ZorId buffer, char* out, std::size_t outCapacity) {
  // The answer for failure is put in place first, so each early return below leaves it standing.
  CopyCut(out, outCapacity, kNoStamp, std::strlen(kNoStamp));
  CStampImage image;
  if (out == nullptr || !ReadStampImage(buffer, image)) return;
  const std::size_t available = image.pixels.size() / 8;
  std::vector<std::uint8_t> bytes;
  std::size_t zeroAt = 0;
  bool found = false;
  while (bytes.size() < available && bytes.size() < outCapacity + 3) {
    bytes.push_back(ByteAt(image, bytes.size()));
    if (!found && bytes.back() == 0) {
      found = true;
      zeroAt = bytes.size() - 1;
    }
    // Two more bytes after the zero complete the record. For "AB" the zero is at 2 and the loop
    // stops at 5 bytes.
    if (found && bytes.size() == zeroAt + 3) break;
  }
  if (!found || bytes.size() != zeroAt + 3) return;
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i != n - 3) bytes[i] = static_cast<std::uint8_t>(bytes[i] ^ image.key);
  }
  const std::uint16_t crc = StampCrc(image, n);
  // n - 2 is the text with its terminator. A text that does not fit is not cut; the failure
  // message stays.
  if (crc != 256 * bytes[n - 2] + bytes[n - 1] || n - 2 > outCapacity) return;
  std::memcpy(out, bytes.data(), n - 3);
  out[n - 3] = 0;
}
