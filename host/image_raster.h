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
// (native byte order for 2). A writer takes them whole; a reader gives them to a RasterSink.
struct Raster {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 1;  // 1 or 3 in the buffer
  int bytes = 1;     // per sample
  std::vector<unsigned char> data;
};

// Where a reader puts what it decodes, so that no second copy of the image is ever held. Start()
// is given the image's shape (data empty) once the header's checks have passed and makes the
// pixels' home (false: refused, the reason in *error); rows then come in the file's layout:
// PutPixels() takes count pixels of row y, the first at column x and each next one step columns
// further. What Start() made is the sink's to keep or to free.
class RasterSink {
 public:
  virtual ~RasterSink() = default;
  bool Start(const Raster& shape, std::string* error) {
    m_width = shape.width;
    return Make(shape, error);
  }
  virtual void PutPixels(std::uint32_t y, std::uint32_t x, std::uint32_t step, std::uint32_t count,
                         const unsigned char* pixels) = 0;
  // A whole row.
  void PutRow(std::uint32_t y, const unsigned char* pixels) { PutPixels(y, 0, 1, m_width, pixels); }

 protected:
  virtual bool Make(const Raster& shape, std::string* error) = 0;

 private:
  std::uint32_t m_width = 0;  // of the image started
};

// Writes the reason into *error when given; answers false.
bool FailImage(std::string* error, const std::string& message);
// Whether a header's size may be read: 1 to 65535 pixels each way and at most 2^31 samples.
bool SizeAcceptable(std::uint64_t width, std::uint64_t height, std::uint64_t channels);
// Whether a raster stays within ImageRasterLimit().
bool WithinRasterLimit(const Raster& raster);

// Bytes from the current position to the end of the file, the position kept; -1 when unknown.
long BytesLeft(std::FILE* f);

// The other formats. The readers take a regular file opened for reading at its start (the
// signature already recognised) and decode into the sink; the writers take one opened for
// writing. Each refuses what it cannot hold (the reason in *error): TIFF holds 8-bit and 16-bit
// samples, JPEG and BMP 8-bit ones.
bool IsTiffSignature(const unsigned char* bytes, std::size_t count);
bool IsJpegSignature(const unsigned char* bytes, std::size_t count);
bool IsBmpSignature(const unsigned char* bytes, std::size_t count);
bool ReadTiff(std::FILE* f, RasterSink* sink, std::string* error);
bool ReadJpeg(std::FILE* f, RasterSink* sink, std::string* error);
bool ReadBmp(std::FILE* f, RasterSink* sink, std::string* error);
bool WriteTiff(std::FILE* f, const Raster& raster, std::string* error);
bool WriteJpeg(std::FILE* f, const Raster& raster, std::string* error);
bool WriteBmp(std::FILE* f, const Raster& raster, std::string* error);

}  // namespace zor::detail
