// TIFF (through libtiff), JPEG (through libjpeg) and BMP (read and written here) image files.
//
// Every reader checks the header's size before it allocates, refuses what it cannot hold with a
// reason, and never reads past the file's data: TIFF and JPEG rows are decoded one at a time into
// a raster that grows with them; a BMP file must hold all its rows before any is read.
#include <tiffio.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

// libjpeg's header needs the standard definitions before it.
#include <jpeglib.h>

#include "host/image_raster.h"

namespace zor::detail {
namespace {

// ---- TIFF ------------------------------------------------------------------------------------

// libtiff reports through global handlers; the host keeps its files' faults to its own reasons.
void QuietTiff() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

struct TiffCloser {
  void operator()(TIFF* tiff) const {
    if (tiff != nullptr) TIFFClose(tiff);
  }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

// A libtiff handle on a duplicate of the file's descriptor (libtiff closes its own).
Tiff OpenTiff(std::FILE* f, const char* mode) {
  QuietTiff();
  std::fflush(f);
  const int fd = dup(fileno(f));
  if (fd < 0) return nullptr;
  TIFF* tiff = TIFFFdOpen(fd, "image", mode);
  if (tiff == nullptr) close(fd);
  return Tiff(tiff);
}

// ---- JPEG ------------------------------------------------------------------------------------

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void JpegFail(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

void JpegQuiet(j_common_ptr, int) {}

// The decoding of a JPEG stream; every object with a destructor lives outside this frame, so the
// error jump skips none.
bool DecodeJpeg(std::FILE* f, jpeg_decompress_struct* info, JpegError* error, Raster* raster, std::string* why) {
  info->err = jpeg_std_error(&error->manager);
  error->manager.error_exit = &JpegFail;
  error->manager.emit_message = &JpegQuiet;
  if (setjmp(error->jump) != 0) {
    jpeg_destroy_decompress(info);
    return FailImage(why, std::string("JPEG data: ") + error->message);
  }
  jpeg_create_decompress(info);
  jpeg_stdio_src(info, f);
  jpeg_read_header(info, TRUE);
  const bool grey = info->jpeg_color_space == JCS_GRAYSCALE;
  info->out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  raster->width = info->image_width;
  raster->height = info->image_height;
  raster->channels = grey ? 1 : 3;
  raster->bytes = 1;
  if (!SizeAcceptable(raster->width, raster->height, static_cast<std::uint64_t>(raster->channels)) ||
      !WithinRasterLimit(*raster)) {
    jpeg_destroy_decompress(info);
    return FailImage(why, "JPEG image size not accepted");
  }
  jpeg_start_decompress(info);
  const std::size_t rowBytes = static_cast<std::size_t>(raster->width) * static_cast<std::size_t>(raster->channels);
  while (info->output_scanline < info->output_height) {
    const std::size_t at = raster->data.size();
    raster->data.resize(at + rowBytes);
    JSAMPROW row = raster->data.data() + at;
    jpeg_read_scanlines(info, &row, 1);
  }
  jpeg_finish_decompress(info);
  jpeg_destroy_decompress(info);
  return true;
}

bool EncodeJpeg(std::FILE* f, jpeg_compress_struct* info, JpegError* error, const Raster& raster, std::string* why) {
  constexpr int kQuality = 95;
  info->err = jpeg_std_error(&error->manager);
  error->manager.error_exit = &JpegFail;
  error->manager.emit_message = &JpegQuiet;
  if (setjmp(error->jump) != 0) {
    jpeg_destroy_compress(info);
    return FailImage(why, std::string("JPEG encoding: ") + error->message);
  }
  jpeg_create_compress(info);
  jpeg_stdio_dest(info, f);
  info->image_width = raster.width;
  info->image_height = raster.height;
  info->input_components = raster.channels;
  info->in_color_space = raster.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, kQuality, TRUE);
  jpeg_start_compress(info, TRUE);
  const std::size_t rowBytes = static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(raster.channels);
  while (info->next_scanline < info->image_height) {
    // libjpeg takes rows it does not change through a pointer without const.
    JSAMPROW row = const_cast<JSAMPLE*>(raster.data.data() + info->next_scanline * rowBytes);
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
  jpeg_destroy_compress(info);
  return true;
}

// ---- BMP -------------------------------------------------------------------------------------

constexpr std::size_t kBmpFileHeader = 14;
constexpr std::size_t kBmpInfoHeader = 40;

std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
void PutLe32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void PutLe16(std::vector<unsigned char>& out, std::uint16_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

long FileSize(std::FILE* f) {
  const long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(f);
  if (std::fseek(f, here, SEEK_SET) != 0) return -1;
  return size;
}

}  // namespace

bool IsTiffSignature(const unsigned char* b, std::size_t n) {
  return n >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                    (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42));
}
bool IsJpegSignature(const unsigned char* b, std::size_t n) { return n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }
bool IsBmpSignature(const unsigned char* b, std::size_t n) { return n >= 2 && b[0] == 'B' && b[1] == 'M'; }

bool ReadTiff(std::FILE* f, Raster* raster, std::string* error) {
  Tiff tiff = OpenTiff(f, "r");
  if (tiff == nullptr) return FailImage(error, "not a readable TIFF file");
  std::uint32_t width = 0, height = 0;
  std::uint16_t samples = 1, bits = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG,
                format = SAMPLEFORMAT_UINT;
  if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1)
    return FailImage(error, "TIFF file without an image size");
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const bool rgb = photometric == PHOTOMETRIC_RGB;
  if ((bits != 8 && bits != 16) || format != SAMPLEFORMAT_UINT || planar != PLANARCONFIG_CONTIG ||
      TIFFIsTiled(tiff.get()) || (!(grey && (samples == 1 || samples == 2)) && !(rgb && (samples == 3 || samples == 4))))
    return FailImage(error, "TIFF layout not read (8-bit or 16-bit grey or RGB strips only)");
  raster->width = width;
  raster->height = height;
  raster->channels = grey ? 1 : 3;
  raster->bytes = bits / 8;
  if (!SizeAcceptable(width, height, samples) || !WithinRasterLimit(*raster))
    return FailImage(error, "TIFF image size not accepted");
  const std::size_t sampleBytes = static_cast<std::size_t>(raster->bytes);
  const std::size_t fileRow = static_cast<std::size_t>(width) * samples * sampleBytes;
  if (TIFFScanlineSize64(tiff.get()) != static_cast<std::uint64_t>(fileRow)) return FailImage(error, "TIFF row size wrong");
  std::vector<unsigned char> row(fileRow);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(raster->channels) * sampleBytes;
  for (std::uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tiff.get(), row.data(), y, 0) != 1) return FailImage(error, "TIFF data cut short");
    const std::size_t at = raster->data.size();
    raster->data.resize(at + rowBytes);
    unsigned char* out = raster->data.data() + at;
    const std::size_t pixelOut = static_cast<std::size_t>(raster->channels) * sampleBytes;
    for (std::uint32_t x = 0; x < width; ++x)
      std::memcpy(out + x * pixelOut, row.data() + x * samples * sampleBytes, pixelOut);  // alpha dropped
    if (photometric == PHOTOMETRIC_MINISWHITE) {
      if (sampleBytes == 1) {
        for (std::size_t i = 0; i < rowBytes; ++i) out[i] = static_cast<unsigned char>(255 - out[i]);
      } else {
        for (std::size_t i = 0; i < rowBytes; i += 2) {
          std::uint16_t v;
          std::memcpy(&v, out + i, 2);
          v = static_cast<std::uint16_t>(65535 - v);
          std::memcpy(out + i, &v, 2);
        }
      }
    }
  }
  return true;
}

bool WriteTiff(std::FILE* f, const Raster& raster, std::string* error) {
  Tiff tiff = OpenTiff(f, "w");
  if (tiff == nullptr) return FailImage(error, "cannot write a TIFF file");
  const auto samples = static_cast<std::uint16_t>(raster.channels);
  TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, raster.width);
  TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, raster.height);
  TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(8 * raster.bytes));
  TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, raster.channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, 1);
  const std::size_t rowBytes = static_cast<std::size_t>(raster.width) * samples * static_cast<std::size_t>(raster.bytes);
  std::vector<unsigned char> row(rowBytes);
  for (std::uint32_t y = 0; y < raster.height; ++y) {
    std::memcpy(row.data(), raster.data.data() + y * rowBytes, rowBytes);
    if (TIFFWriteScanline(tiff.get(), row.data(), y, 0) != 1) return FailImage(error, "cannot write the TIFF rows");
  }
  TIFF* handle = tiff.release();
  if (TIFFFlush(handle) != 1) {
    TIFFClose(handle);
    return FailImage(error, "cannot finish the TIFF file");
  }
  TIFFClose(handle);
  return true;
}

bool ReadJpeg(std::FILE* f, Raster* raster, std::string* error) {
  jpeg_decompress_struct info{};
  JpegError jpegError{};
  return DecodeJpeg(f, &info, &jpegError, raster, error);
}

bool WriteJpeg(std::FILE* f, const Raster& raster, std::string* error) {
  jpeg_compress_struct info{};
  JpegError jpegError{};
  return EncodeJpeg(f, &info, &jpegError, raster, error);
}

bool ReadBmp(std::FILE* f, Raster* raster, std::string* error) {
  unsigned char header[kBmpFileHeader + kBmpInfoHeader];
  const long size = FileSize(f);
  if (size < 0 || std::fread(header, 1, sizeof header, f) != sizeof header) return FailImage(error, "BMP header cut short");
  const std::uint32_t offset = Le32(header + 10);
  const std::uint32_t infoSize = Le32(header + 14);
  const auto width = static_cast<std::int32_t>(Le32(header + 18));
  const auto signedHeight = static_cast<std::int32_t>(Le32(header + 22));
  const std::uint16_t planes = Le16(header + 26), bits = Le16(header + 28);
  const std::uint32_t compression = Le32(header + 30);
  std::uint32_t colours = Le32(header + 46);
  if (infoSize < kBmpInfoHeader || planes != 1 || compression != 0 || (bits != 8 && bits != 24 && bits != 32))
    return FailImage(error, "BMP layout not read (uncompressed 8, 24 or 32 bits only)");
  if (width <= 0 || signedHeight == 0 || signedHeight == INT32_MIN) return FailImage(error, "BMP image size not accepted");
  const bool bottomUp = signedHeight > 0;
  const auto height = static_cast<std::uint32_t>(bottomUp ? signedHeight : -signedHeight);
  // The palette of an 8-bit image: grey when every entry is.
  std::vector<unsigned char> palette;
  bool greyPalette = true;
  if (bits == 8) {
    if (colours == 0) colours = 256;
    if (colours > 256) return FailImage(error, "BMP palette too large");
    palette.resize(colours * 4);
    if (std::fseek(f, static_cast<long>(kBmpFileHeader + infoSize), SEEK_SET) != 0 ||
        std::fread(palette.data(), 1, palette.size(), f) != palette.size())
      return FailImage(error, "BMP palette cut short");
    for (std::uint32_t i = 0; i < colours; ++i)
      greyPalette = greyPalette && palette[4 * i] == palette[4 * i + 1] && palette[4 * i] == palette[4 * i + 2];
  }
  raster->width = static_cast<std::uint32_t>(width);
  raster->height = height;
  raster->channels = bits == 8 && greyPalette ? 1 : 3;
  raster->bytes = 1;
  if (!SizeAcceptable(raster->width, height, 3) || !WithinRasterLimit(*raster))
    return FailImage(error, "BMP image size not accepted");
  const std::uint64_t stride = (std::uint64_t{bits} * raster->width + 31) / 32 * 4;
  if (offset > static_cast<std::uint64_t>(size) || static_cast<std::uint64_t>(size) - offset < stride * height)
    return FailImage(error, "BMP data cut short");
  raster->data.resize(static_cast<std::size_t>(raster->width) * height * static_cast<std::size_t>(raster->channels));
  std::vector<unsigned char> row(static_cast<std::size_t>(stride));
  if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return FailImage(error, "BMP data cut short");
  for (std::uint32_t r = 0; r < height; ++r) {
    if (std::fread(row.data(), 1, row.size(), f) != row.size()) return FailImage(error, "BMP data cut short");
    const std::uint32_t y = bottomUp ? height - 1 - r : r;
    unsigned char* out = raster->data.data() + static_cast<std::size_t>(y) * raster->width * raster->channels;
    for (std::uint32_t x = 0; x < raster->width; ++x) {
      unsigned char rgb[3];
      if (bits == 8) {
        const unsigned index = row[x];
        const unsigned char* entry = index < colours ? &palette[4 * index] : nullptr;  // beyond: black
        rgb[0] = entry != nullptr ? entry[2] : 0;
        rgb[1] = entry != nullptr ? entry[1] : 0;
        rgb[2] = entry != nullptr ? entry[0] : 0;
      } else {
        const unsigned char* p = row.data() + static_cast<std::size_t>(x) * (bits / 8);
        rgb[0] = p[2];
        rgb[1] = p[1];
        rgb[2] = p[0];
      }
      if (raster->channels == 1) {
        out[x] = rgb[0];
      } else {
        std::memcpy(out + 3 * x, rgb, 3);
      }
    }
  }
  return true;
}

bool WriteBmp(std::FILE* f, const Raster& raster, std::string* error) {
  const std::uint16_t bits = raster.channels == 1 ? 8 : 24;
  const std::uint32_t paletteBytes = raster.channels == 1 ? 256 * 4 : 0;
  const std::uint32_t stride = (std::uint32_t{bits} * raster.width + 31) / 32 * 4;
  const std::uint32_t offset = kBmpFileHeader + kBmpInfoHeader + paletteBytes;
  std::vector<unsigned char> out;
  out.push_back('B');
  out.push_back('M');
  PutLe32(out, offset + stride * raster.height);
  PutLe32(out, 0);
  PutLe32(out, offset);
  PutLe32(out, kBmpInfoHeader);
  PutLe32(out, raster.width);
  PutLe32(out, raster.height);  // bottom-up
  PutLe16(out, 1);
  PutLe16(out, bits);
  PutLe32(out, 0);  // uncompressed
  PutLe32(out, stride * raster.height);
  PutLe32(out, 2835);  // 72 dots per inch
  PutLe32(out, 2835);
  PutLe32(out, raster.channels == 1 ? 256 : 0);
  PutLe32(out, 0);
  for (int i = 0; raster.channels == 1 && i < 256; ++i) {
    for (int k = 0; k < 3; ++k) out.push_back(static_cast<unsigned char>(i));
    out.push_back(0);
  }
  std::vector<unsigned char> row(stride, 0);
  for (std::uint32_t r = 0; r < raster.height; ++r) {
    const std::uint32_t y = raster.height - 1 - r;
    const unsigned char* in = raster.data.data() + static_cast<std::size_t>(y) * raster.width * raster.channels;
    for (std::uint32_t x = 0; x < raster.width; ++x) {
      if (raster.channels == 1) {
        row[x] = in[x];
      } else {
        row[3 * x] = in[3 * x + 2];
        row[3 * x + 1] = in[3 * x + 1];
        row[3 * x + 2] = in[3 * x];
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  if (std::fwrite(out.data(), 1, out.size(), f) != out.size()) return FailImage(error, "cannot write the BMP file");
  return true;
}

}  // namespace zor::detail
