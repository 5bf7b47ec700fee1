// TIFF (through libtiff), JPEG (through libjpeg) and BMP (read and written here) image files.
//
// Every reader checks the header's size before it allocates, refuses what it cannot hold with a
// reason, and never reads past the file's data: rows are decoded one at a time into the sink; a
// JPEG file must be long enough for its image size and hold every row's data, a BMP file all its
// rows before any is read.
#include <tiffio.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

// libjpeg's header needs the standard definitions before it.
#include <jpeglib.h>
#include <jerror.h>

#include "host/image_raster.h"

namespace zor::detail {
namespace {

// ---- TIFF ------------------------------------------------------------------------------------

// libtiff reports through global handlers; the host keeps its files' faults to its own reasons.
void QuietTiff() {
  // The handlers belong to the whole process, so they are set once, also when several threads open
  // their first TIFF file together.
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

// TIFFClose also closes the duplicated descriptor; the caller's FILE stays open.
struct TiffCloser {
  void operator()(TIFF* tiff) const {
    if (tiff != nullptr) TIFFClose(tiff);
  }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

// A libtiff handle on a duplicate of the file's descriptor (libtiff closes its own).
Tiff OpenTiff(std::FILE* f, const char* mode) {
  QuietTiff();
  // The duplicate shares its file offset with f, so nothing may be left pending in f when libtiff
  // starts to work on the descriptor.
  std::fflush(f);
  const int fd = dup(fileno(f));
  if (fd < 0) return nullptr;
  // Read without mapping the file: its pages would be resident beside the decoded image.
  const std::string how = std::string(mode) + (mode[0] == 'r' ? "m" : "");
  TIFF* tiff = TIFFFdOpen(fd, "image", how.c_str());
  // Only an opened handle takes over the descriptor, so after a failure it has to be closed here.
  if (tiff == nullptr) close(fd);
  return Tiff(tiff);
}

// ---- JPEG ------------------------------------------------------------------------------------

struct JpegError {
  // Must stay the first member: libjpeg knows only the address of manager, and JpegFail casts that
  // address back to the whole record.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg's own error_exit ends the process. This one stores the text in the record, which the
// caller owns, and jumps to the setjmp of DecodeJpeg or EncodeJpeg.
void JpegFail(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

void JpegQuiet(j_common_ptr, int) {}

// Warnings that tell that the data ended before the frame was complete (libjpeg would fill in
// the rest): the file is refused, as a cut PNG file is. Other warnings and trace messages pass.
void JpegWarning(j_common_ptr info, int level) {
  // Warnings have a negative level, trace messages zero or more. error_exit is JpegFail, so a
  // refused warning does not return to libjpeg.
  if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER))
    (*info->err->error_exit)(info);
}

// Huffman-coded data spends at least one bit on each 8 x 8 block of a component that a scan
// holds, and a component sampled at a quarter each way has a block for 32 x 32 pixels of three
// channels: no complete file decodes to more bytes than this many times its size. (Arithmetic
// coding can pack blank blocks tighter; such files are held to the same bound.)
constexpr std::uint64_t kJpegMaxExpansion = 8 * 32 * 32 * 3;

// The decoding of a JPEG stream of fileBytes bytes (-1: unknown) into the sink; every object with
// a destructor lives outside this frame, so the error jump skips none.
bool DecodeJpeg(std::FILE* f, long fileBytes, jpeg_decompress_struct* info, JpegError* error, RasterSink* sink,
                std::string* why) {
  // jpeg_std_error fills in the whole manager, so the two handlers are replaced after it. Both
  // steps precede jpeg_create_decompress, which can already report an error.
  info->err = jpeg_std_error(&error->manager);
  error->manager.error_exit = &JpegFail;
  error->manager.emit_message = &JpegWarning;
  // Every later libjpeg error lands here. ReadJpeg zeroes *info, so destroying it works even when
  // the creation itself failed.
  if (setjmp(error->jump) != 0) {
    jpeg_destroy_decompress(info);
    return FailImage(why, std::string("JPEG data: ") + error->message);
  }
  jpeg_create_decompress(info);
  jpeg_stdio_src(info, f);
  jpeg_read_header(info, TRUE);
  const bool grey = info->jpeg_color_space == JCS_GRAYSCALE;
  // libjpeg converts YCbCr to RGB by itself. A colour space that it cannot convert to RGB, such as
  // CMYK, raises an error in jpeg_start_decompress.
  info->out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  Raster shape;
  shape.width = info->image_width;
  shape.height = info->image_height;
  shape.channels = grey ? 1 : 3;
  shape.bytes = 1;
  // A plain pointer, so that both refusals share one clean-up and no object with a destructor
  // stands in this frame.
  const char* refusal = nullptr;
  if (!SizeAcceptable(shape.width, shape.height, static_cast<std::uint64_t>(shape.channels)) ||
      !WithinRasterLimit(shape)) {
    refusal = "JPEG image size not accepted";
  } else if (fileBytes >= 0 && std::uint64_t{shape.width} * shape.height * static_cast<std::uint64_t>(shape.channels) >
                                   static_cast<std::uint64_t>(fileBytes) * kJpegMaxExpansion) {
    // A file of 1000 bytes may decode to at most 1000 * 24576 = 24576000 bytes; 4000 x 3000 RGB
    // pixels, 36000000 bytes, would be refused.
    refusal = "JPEG file is too short for its image size";
  }
  if (refusal != nullptr) {
    jpeg_destroy_decompress(info);
    return FailImage(why, refusal);
  }
  // Here libjpeg reserves its working memory, for a progressive file the coefficients of the whole
  // image, so the size checks have to come first.
  jpeg_start_decompress(info);
  // The row memory and the sink are laid out by shape, so an output of another size or channel
  // count must not reach them.
  if (info->output_width != shape.width || info->output_height != shape.height ||
      info->output_components != shape.channels) {
    jpeg_destroy_decompress(info);
    return FailImage(why, "JPEG output layout not read");
  }
  const auto rowBytes = static_cast<JDIMENSION>(shape.width * static_cast<std::uint32_t>(shape.channels));
  // Taken from libjpeg's image pool, which jpeg_destroy_decompress frees. A vector here would be
  // skipped by the error jump.
  JSAMPARRAY row = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, rowBytes, 1);
  // Start has already put its reason in *why, so only the clean-up is left to do.
  if (!sink->Start(shape, why)) {
    jpeg_destroy_decompress(info);
    return false;
  }
  while (info->output_scanline < info->output_height) {
    // Read before the call, because jpeg_read_scanlines advances output_scanline.
    const JDIMENSION y = info->output_scanline;
    // Without this test a call that gives no row would leave output_scanline unchanged and the
    // loop endless.
    if (jpeg_read_scanlines(info, row, 1) != 1) {
      jpeg_destroy_decompress(info);
      return FailImage(why, "JPEG data cut short");
    }
    sink->PutRow(y, row[0]);
  }
  // Reads on to the end marker. If the data stops before it, JpegWarning turns the warning into an
  // error, and the file is refused after its last row.
  jpeg_finish_decompress(info);
  jpeg_destroy_decompress(info);
  return true;
}

// Expects 8-bit samples, as the row size has no factor for wider ones; SaveImageFile refuses
// 16-bit rasters for JPEG before this.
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
  // The defaults depend on in_color_space, so they come after it, and the quality rescales the
  // tables that they set up, so it comes last.
  jpeg_set_defaults(info);
  jpeg_set_quality(info, kQuality, TRUE);
  jpeg_start_compress(info, TRUE);
  const std::size_t rowBytes = static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(raster.channels);
  while (info->next_scanline < info->image_height) {
    // libjpeg takes rows it does not change through a pointer without const.
    JSAMPROW row = const_cast<JSAMPLE*>(raster.data.data() + info->next_scanline * rowBytes);
    // The row count it returns is not needed: a failed write to the file goes through JpegFail,
    // and libjpeg advances next_scanline itself.
    jpeg_write_scanlines(info, &row, 1);
  }
  // Writes out the rest of the compressed data and the end marker, so it must come before the
  // destroy call.
  jpeg_finish_compress(info);
  jpeg_destroy_compress(info);
  return true;
}

// ---- BMP -------------------------------------------------------------------------------------

constexpr std::size_t kBmpFileHeader = 14;
// The shortest info header that is accepted. Longer ones are read too, because every field used
// here lies within the first 40 bytes.
constexpr std::size_t kBmpInfoHeader = 40;

// Built byte by byte, so neither the host's byte order nor the address matters: 28 00 00 00 in
// hexadecimal gives 40. The casts keep the top byte from being shifted into the sign of an int.
std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// Appends the low byte first: 1078, which is 0x436, becomes 36 04 00 00 in hexadecimal.
void PutLe32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void PutLe16(std::vector<unsigned char>& out, std::uint16_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

}  // namespace

// "II" marks little-endian files and "MM" big-endian ones, and the number 42 follows in that same
// order. BigTIFF files carry 43 and are not matched.
bool IsTiffSignature(const unsigned char* b, std::size_t n) {
  return n >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                    (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42));
}
bool IsJpegSignature(const unsigned char* b, std::size_t n) { return n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }
// Two letters are a weak sign, so LoadImageFile asks this test last, and ReadBmp checks the header
// fields itself.
bool IsBmpSignature(const unsigned char* b, std::size_t n) { return n >= 2 && b[0] == 'B' && b[1] == 'M'; }

// Reads the first image of the file only. The handle closes itself on every return, so the
// refusals need no clean-up.
bool ReadTiff(std::FILE* f, RasterSink* sink, std::string* error) {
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
  // libtiff has no default for this tag, so a file without it keeps the preset value and counts as
  // black-is-zero grey.
  TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const bool rgb = photometric == PHOTOMETRIC_RGB;
  // One extra sample is allowed, two for grey and four for RGB, and is dropped below. Tiled files
  // are refused because the loop reads whole rows.
  if ((bits != 8 && bits != 16) || format != SAMPLEFORMAT_UINT || planar != PLANARCONFIG_CONTIG ||
      TIFFIsTiled(tiff.get()) || (!(grey && (samples == 1 || samples == 2)) && !(rgb && (samples == 3 || samples == 4))))
    return FailImage(error, "TIFF layout not read (8-bit or 16-bit grey or RGB strips only)");
  Raster shape;
  shape.width = width;
  shape.height = height;
  shape.channels = grey ? 1 : 3;
  shape.bytes = bits / 8;
  // The sample count includes the extra channel that has to be read, while the raster limit counts
  // only what is kept.
  if (!SizeAcceptable(width, height, samples) || !WithinRasterLimit(shape))
    return FailImage(error, "TIFF image size not accepted");
  const std::size_t sampleBytes = static_cast<std::size_t>(shape.bytes);
  const std::size_t fileRow = static_cast<std::size_t>(width) * samples * sampleBytes;
  // TIFFReadScanline fills as many bytes as libtiff reckons for a row, so that number must match
  // the row buffer: 100 RGBA pixels of 16 bits take 100 * 4 * 2 = 800.
  if (TIFFScanlineSize64(tiff.get()) != static_cast<std::uint64_t>(fileRow)) return FailImage(error, "TIFF row size wrong");
  const std::size_t pixelOut = static_cast<std::size_t>(shape.channels) * sampleBytes;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * pixelOut;
  std::vector<unsigned char> row(fileRow);
  std::vector<unsigned char> out(rowBytes);
  if (!sink->Start(shape, error)) return false;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Rows are asked for in rising order, as compressed strips decode from their start. libtiff
    // gives 16-bit samples in the host's byte order, whatever the file's.
    if (TIFFReadScanline(tiff.get(), row.data(), y, 0) != 1) return FailImage(error, "TIFF data cut short");
    // For 8-bit RGBA, pixel 2 is copied from byte 2 * 4 = 8 to byte 2 * 3 = 6, three bytes long.
    for (std::uint32_t x = 0; x < width; ++x)
      std::memcpy(out.data() + x * pixelOut, row.data() + x * samples * sampleBytes, pixelOut);  // alpha dropped
    // In these files 0 is white, so each sample is turned round to make 0 black, as in the other
    // grey files: 10 becomes 245.
    if (photometric == PHOTOMETRIC_MINISWHITE) {
      if (sampleBytes == 1) {
        for (std::size_t i = 0; i < rowBytes; ++i) out[i] = static_cast<unsigned char>(255 - out[i]);
      } else {
        // The inversion works on whole 16-bit values, taken out and put back by memcpy because the
        // byte vector promises no alignment for them.
        for (std::size_t i = 0; i < rowBytes; i += 2) {
          std::uint16_t v;
          std::memcpy(&v, out.data() + i, 2);
          v = static_cast<std::uint16_t>(65535 - v);
          std::memcpy(out.data() + i, &v, 2);
        }
      }
    }
    sink->PutRow(y, out.data());
  }
  return true;
}

// The tags describe the layout and must be set before the first row is written, as libtiff fixes
// it then. 16-bit samples go in unswapped, because a file opened with plain "w" takes the host's
// byte order.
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
    // TIFFWriteScanline takes memory that is not const, so each row goes through a buffer and the
    // raster stays unchanged.
    std::memcpy(row.data(), raster.data.data() + y * rowBytes, rowBytes);
    if (TIFFWriteScanline(tiff.get(), row.data(), y, 0) != 1) return FailImage(error, "cannot write the TIFF rows");
  }
  TIFF* handle = tiff.release();
  // TIFFClose returns no result, so the remaining data and the directory are written here, where a
  // failure can be seen. The handle has been released, so both ways out close it by hand.
  if (TIFFFlush(handle) != 1) {
    TIFFClose(handle);
    return FailImage(error, "cannot finish the TIFF file");
  }
  TIFFClose(handle);
  return true;
}

// The libjpeg records live in this frame and not in the one that calls setjmp, so their contents
// are still defined after the jump. The length is taken before libjpeg starts to read.
bool ReadJpeg(std::FILE* f, RasterSink* sink, std::string* error) {
  const long fileBytes = BytesLeft(f);
  jpeg_decompress_struct info{};
  JpegError jpegError{};
  return DecodeJpeg(f, fileBytes, &info, &jpegError, sink, error);
}

bool WriteJpeg(std::FILE* f, const Raster& raster, std::string* error) {
  jpeg_compress_struct info{};
  JpegError jpegError{};
  return EncodeJpeg(f, &info, &jpegError, raster, error);
}

// Handles palette, 24-bit and 32-bit rows in one loop: each pixel is turned into RGB, then stored
// as one or three channels.
bool ReadBmp(std::FILE* f, RasterSink* sink, std::string* error) {
  unsigned char header[kBmpFileHeader + kBmpInfoHeader];
  const long size = BytesLeft(f);
  // Unlike in the PGM and PNG readers, an unknown length is a refusal, because the check of the
  // pixel data below needs it.
  if (size < 0 || std::fread(header, 1, sizeof header, f) != sizeof header) return FailImage(error, "BMP header cut short");
  const std::uint32_t offset = Le32(header + 10);
  const std::uint32_t infoSize = Le32(header + 14);
  const auto width = static_cast<std::int32_t>(Le32(header + 18));
  // The sign is kept because it tells the row order: a positive height means that the bottom row
  // comes first.
  const auto signedHeight = static_cast<std::int32_t>(Le32(header + 22));
  const std::uint16_t planes = Le16(header + 26), bits = Le16(header + 28);
  const std::uint32_t compression = Le32(header + 30);
  std::uint32_t colours = Le32(header + 46);
  if (infoSize < kBmpInfoHeader || planes != 1 || compression != 0 || (bits != 8 && bits != 24 && bits != 32))
    return FailImage(error, "BMP layout not read (uncompressed 8, 24 or 32 bits only)");
  // INT32_MIN has no positive counterpart, so the negation below would overflow.
  if (width <= 0 || signedHeight == 0 || signedHeight == INT32_MIN) return FailImage(error, "BMP image size not accepted");
  const bool bottomUp = signedHeight > 0;
  const auto height = static_cast<std::uint32_t>(bottomUp ? signedHeight : -signedHeight);
  // The palette of an 8-bit image: grey when every entry is.
  std::vector<unsigned char> palette;
  bool greyPalette = true;
  if (bits == 8) {
    // In a BMP header zero stands for the full palette of the bit depth, here 256 entries.
    if (colours == 0) colours = 256;
    if (colours > 256) return FailImage(error, "BMP palette too large");
    // Each entry takes four bytes: blue, green, red and one that is not used.
    palette.resize(colours * 4);
    // The palette follows the info header, whose length is the one the file states and may be more
    // than 40.
    if (std::fseek(f, static_cast<long>(kBmpFileHeader + infoSize), SEEK_SET) != 0 ||
        std::fread(palette.data(), 1, palette.size(), f) != palette.size())
      return FailImage(error, "BMP palette cut short");
    // A single coloured entry makes the image three-channel, even if no pixel uses it.
    for (std::uint32_t i = 0; i < colours; ++i)
      greyPalette = greyPalette && palette[4 * i] == palette[4 * i + 1] && palette[4 * i] == palette[4 * i + 2];
  }
  Raster shape;
  shape.width = static_cast<std::uint32_t>(width);
  shape.height = height;
  shape.channels = bits == 8 && greyPalette ? 1 : 3;
  shape.bytes = 1;
  if (!SizeAcceptable(shape.width, height, 3) || !WithinRasterLimit(shape))
    return FailImage(error, "BMP image size not accepted");
  // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits give (120 + 31) / 32 * 4 = 16
  // bytes, of which 15 hold pixels.
  const std::uint64_t stride = (std::uint64_t{bits} * shape.width + 31) / 32 * 4;
  // The offset is compared first, so the subtraction cannot wrap below zero.
  if (offset > static_cast<std::uint64_t>(size) || static_cast<std::uint64_t>(size) - offset < stride * height)
    return FailImage(error, "BMP data cut short");
  std::vector<unsigned char> row(static_cast<std::size_t>(stride));
  std::vector<unsigned char> out(static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.channels));
  // The header's offset is used, as the pixel data need not follow directly after the palette.
  if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return FailImage(error, "BMP data cut short");
  if (!sink->Start(shape, error)) return false;
  for (std::uint32_t r = 0; r < height; ++r) {
    if (std::fread(row.data(), 1, row.size(), f) != row.size()) return FailImage(error, "BMP data cut short");
    for (std::uint32_t x = 0; x < shape.width; ++x) {
      unsigned char rgb[3];
      if (bits == 8) {
        const unsigned index = row[x];
        const unsigned char* entry = index < colours ? &palette[4 * index] : nullptr;  // beyond: black
        rgb[0] = entry != nullptr ? entry[2] : 0;
        rgb[1] = entry != nullptr ? entry[1] : 0;
        rgb[2] = entry != nullptr ? entry[0] : 0;
      } else {
        // A pixel takes three or four bytes, stored as blue, green, red; the fourth byte of a
        // 32-bit pixel is ignored.
        const unsigned char* p = row.data() + static_cast<std::size_t>(x) * (bits / 8);
        rgb[0] = p[2];
        rgb[1] = p[1];
        rgb[2] = p[0];
      }
      if (shape.channels == 1) {
        // In a grey palette the three values are equal, so any one of them will do.
        out[x] = rgb[0];
      } else {
        std::memcpy(out.data() + 3 * x, rgb, 3);
      }
    }
    // In a bottom-up image of height 3, file row 0 is image row 2 and file row 2 is image row 0.
    sink->PutRow(bottomUp ? height - 1 - r : r, out.data());
  }
  return true;
}

// Builds the whole file in memory and writes it with one call. Expects 8-bit samples in one or
// three channels; SaveImageFile and RasterFromBuffer see to both.
bool WriteBmp(std::FILE* f, const Raster& raster, std::string* error) {
  const std::uint16_t bits = raster.channels == 1 ? 8 : 24;
  const std::uint32_t paletteBytes = raster.channels == 1 ? 256 * 4 : 0;
  const std::uint32_t stride = (std::uint32_t{bits} * raster.width + 31) / 32 * 4;
  // 14 + 40 = 54 for colour images, and 54 + 1024 = 1078 for grey ones with their palette.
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
  // A grey image gets a palette in which entry i is the grey value i, so samples can be written as
  // indices unchanged. For colour the loop does not run.
  for (int i = 0; raster.channels == 1 && i < 256; ++i) {
    for (int k = 0; k < 3; ++k) out.push_back(static_cast<unsigned char>(i));
    out.push_back(0);
  }
  // Zeroed once: the loops write only the pixels, so the padding at the end of each row stays
  // zero.
  std::vector<unsigned char> row(stride, 0);
  for (std::uint32_t r = 0; r < raster.height; ++r) {
    // The header gives a positive height, so the last image row has to be written first.
    const std::uint32_t y = raster.height - 1 - r;
    const unsigned char* in = raster.data.data() + static_cast<std::size_t>(y) * raster.width * raster.channels;
    for (std::uint32_t x = 0; x < raster.width; ++x) {
      if (raster.channels == 1) {
        row[x] = in[x];
      } else {
        // RGB becomes blue, green, red: the pixel 10, 20, 30 is written as 30, 20, 10.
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
