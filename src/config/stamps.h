// The build-configuration stamp, a CRC-16, and a short text hidden with its CRC in the least
// significant bits of an 8-bit image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zor/types.h"

// The stamp text of a configuration word ("COMPVER=1020 DEBUG=0 ... ZOR_DLL=0 "); answers its
// length + 1 and copies it (with its terminator) into destination when that holds capacity
// characters and the text fits.
std::size_t FormatBuildConfigStamp(std::uint32_t config, char16_t* destination, std::size_t capacity);
// The configuration word of this build, as peers and stored stamps know it.
std::uint32_t GetBuildConfigWord() noexcept;
// The reflected CRC-CCITT (polynomial 0x8408, no final exclusive-or) of the bytes at offsets 0,
// stride, 2 stride, ... below length, starting from initial.
std::uint64_t ComputeCrc16(const std::uint8_t* data, std::int64_t length, std::int64_t stride,
                           std::uint64_t initial) noexcept;
// Hides a text in an 8-bit single-band image with at least 8 x (length + 3) pixels; any other
// image is left unchanged.
void WriteImageStamp(zor::ZorId buffer, const char* text);
// Reads the hidden text into out (outCapacity characters with the terminator), or "No stamp
// found", cut to fit.
void ReadImageStamp(zor::ZorId buffer, char* out, std::size_t outCapacity);

inline std::uint64_t WidenUnsigned(std::uint8_t value) noexcept { return value; }
inline std::uint64_t WidenUnsigned(std::uint16_t value) noexcept { return value; }
inline std::uint64_t WidenUnsigned(std::uint32_t value) noexcept { return value; }
