// The pixels of an image file between its reader or writer and a host buffer, and the readers and
// writers of the formats beside PNG and PGM (host/image_formats.cpp). Not part of the public
// interface.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zor::detail {

// Pixels in the file's layout: channels interleaved, row after row, 1 or 2 bytes per sample
// (native byte order for 2).
struct Raster {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 1;  // 1 or 3 in the buffer
  int bytes = 1;     // per sample
  std::vector<unsigned char> data;
};

// Writes the reason into *error when given; answers false.
bool FailImage(std::string* error, const std::string& message);
// Whether a header's size may be read: 1 to 65535 pixels each way and at most 2^31 samples.
bool SizeAcceptable(std::uint64_t width, std::uint64_t height, std::uint64_t channels);
// Whether a raster stays within ImageRasterLimit().
bool WithinRasterLimit(const Raster& raster);

// The other formats. The readers take a regular file opened for reading at its start (the
// signature already recognised); the writers one opened for writing. Each refuses what it cannot
// hold (the reason in *error): TIFF holds 8-bit and 16-bit samples, JPEG and BMP 8-bit ones.
bool IsTiffSignature(const unsigned char* bytes, std::size_t count);
bool IsJpegSignature(const unsigned char* bytes, std::size_t count);
bool IsBmpSignature(const unsigned char* bytes, std::size_t count);
bool ReadTiff(std::FILE* f, Raster* raster, std::string* error);
bool ReadJpeg(std::FILE* f, Raster* raster, std::string* error);
bool ReadBmp(std::FILE* f, Raster* raster, std::string* error);
bool WriteTiff(std::FILE* f, const Raster& raster, std::string* error);
bool WriteJpeg(std::FILE* f, const Raster& raster, std::string* error);
bool WriteBmp(std::FILE* f, const Raster& raster, std::string* error);

}  // namespace zor::detail
