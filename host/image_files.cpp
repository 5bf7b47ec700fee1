// Image files in and out of host buffers: PGM and PNG here, TIFF, JPEG and BMP in image_formats.cpp.
#include <png.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/buffer_access.h"
#include "host/image_raster.h"
#include "platform/regular_file.h"
#include "zor/buffers.h"

namespace zor {
namespace {

// Loads image files into newly allocated host buffers and saves host buffers as image files. The
// reader is chosen by the file's leading bytes, the writer by the path's extension. On load, a
// reader checks the header, describes the image in a Raster, starts the sink with it and then
// hands over decoded pixels; BufferSink spreads them over the buffer's bands, and the caller gets
// the buffer only when the reader has succeeded. On save, the bands are first gathered into one
// interleaved Raster, which the writer encodes. The size checks and the error helper in detail
// also serve the readers of the other formats.
constexpr std::uint32_t kMaxSide = 65535;
// Counts pixels times channels. The side limit alone would let 65535 x 65535 = 4294836225 samples
// through, about twice this bound.
constexpr std::uint64_t kMaxSamples = std::uint64_t{1} << 31;
// Deflate packs at most 1032 bytes into one, and the reader's expansions (1-bit palette indices to
// 8-bit RGB) multiply by at most 24: a PNG file can never decode to more bytes than this many
// times its own size.
constexpr std::uint64_t kPngMaxExpansion = 1032 * 24;

// The result is false in every case, so a refusal can be recorded and returned in one statement.
bool Fail(std::string* error, const std::string& message) { return detail::FailImage(error, message); }

// The result of fclose is dropped here, which is enough after reading. SaveImageFile closes its
// file by hand, because there a failed close means lost data.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

using detail::Raster;
using detail::SizeAcceptable;
using detail::WithinRasterLimit;

// Atomic, since one thread may set the limit while others are loading. Each check reads it anew,
// so a change also reaches a load that has not yet come to its check.
std::atomic<std::uint64_t> g_rasterLimit{kDefaultImageRasterLimit};

// The first factor is widened so that the whole product is 64-bit: 65535 x 65535 pixels of three
// 16-bit channels make 25769017350 bytes, which 32 bits cannot hold.
std::uint64_t RasterBytes(const Raster& raster) {
  return std::uint64_t{raster.width} * raster.height * static_cast<std::uint64_t>(raster.channels) *
         static_cast<std::uint64_t>(raster.bytes);
}

// ---- PGM ---------------------------------------------------------------------------------------

// Reads one header number, skipping white space and comments.
bool PgmNumber(std::FILE* f, std::uint64_t* value) {
  int c = std::fgetc(f);
  for (;;) {
    // The line end that stops the inner loop stays in c and is skipped as white space on the next
    // turn. At the end of the file c is EOF, which leaves the outer loop and fails the digit test.
    if (c == '#') {
      while (c != EOF && c != '\n' && c != '\r') c = std::fgetc(f);
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      c = std::fgetc(f);
    } else {
      break;
    }
  }
  if (c < '0' || c > '9') return false;
  std::uint64_t v = 0;
  while (c >= '0' && c <= '9') {
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so v is at most 4294967295 before the next multiplication and
    // cannot overflow 64 bits.
    if (v > 0xFFFFFFFFull) return false;
    c = std::fgetc(f);
  }
  *value = v;
  // Exactly one white-space character ends the last header number.
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Checks all that the header tells before the sink is started, then moves the image through a
// single row buffer. A failure in a later row leaves the sink partly filled; LoadImageFile then
// never takes the buffer.
bool ReadPgm(std::FILE* f, detail::RasterSink* sink, std::string* error) {
  char magic[2] = {};
  if (std::fread(magic, 1, 2, f) != 2 || magic[0] != 'P' || magic[1] != '5')
    return Fail(error, "not a binary PGM file");
  std::uint64_t width = 0, height = 0, maxValue = 0;
  // The order of the calls is the order in the file. The last call also consumes the one character
  // after the maximum, so the file then stands on the first sample.
  if (!PgmNumber(f, &width) || !PgmNumber(f, &height) || !PgmNumber(f, &maxValue))
    return Fail(error, "malformed PGM header");
  if (maxValue < 1 || maxValue > 65535) return Fail(error, "PGM maximum value out of range");
  if (!SizeAcceptable(width, height, 1)) return Fail(error, "PGM image size out of range");
  Raster shape;
  shape.width = static_cast<std::uint32_t>(width);
  shape.height = static_cast<std::uint32_t>(height);
  shape.channels = 1;
  // A maximum of 255 gives one byte per sample, 256 gives two. The samples are not scaled to the
  // full range: with a maximum of 1023, a stored 1023 stays 1023.
  shape.bytes = maxValue > 255 ? 2 : 1;
  if (!WithinRasterLimit(shape)) return Fail(error, "PGM image larger than the raster limit");
  const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(shape.bytes);
  // A file shorter than its header says is refused before anything is allocated for it.
  const long left = detail::BytesLeft(f);
  // 640 x 480 pixels of two bytes need 1280 * 480 = 614400 bytes after the header; surplus bytes
  // are accepted. When the length is unknown (-1) the test is passed over, and the read of each
  // row finds a short file.
  if (left >= 0 && static_cast<std::uint64_t>(left) < rowBytes * height) return Fail(error, "PGM file is truncated");
  std::vector<unsigned char> row(rowBytes);
  if (!sink->Start(shape, error)) return false;
  for (std::uint32_t y = 0; y < shape.height; ++y) {
    if (std::fread(row.data(), 1, rowBytes, f) != rowBytes) return Fail(error, "PGM file is truncated");
    if (shape.bytes == 2) {
      // The file holds big-endian samples.
      for (std::size_t i = 0; i + 1 < rowBytes; i += 2) {
        // File bytes 0x12 0x34 become the value 0x1234, and memcpy puts it back in the host's own
        // order without asking for an aligned address.
        const std::uint16_t v = static_cast<std::uint16_t>(unsigned{row[i]} << 8 | row[i + 1]);
        std::memcpy(&row[i], &v, 2);
      }
    }
    // The same row memory is filled again on the next turn, so the sink has to copy the pixels
    // before it returns, as BufferSink does.
    sink->PutRow(y, row.data());
  }
  return true;
}

// Expects one channel, since the P5 header has no field for more; SaveImageFile refuses other
// rasters before it comes here.
bool WritePgm(std::FILE* f, const Raster& raster, std::string* error) {
  const int maxValue = raster.bytes == 2 ? 65535 : 255;
  if (std::fprintf(f, "P5\n%u %u\n%d\n", raster.width, raster.height, maxValue) < 0)
    return Fail(error, "cannot write the PGM file");
  // The byte swap below works in place and the raster is const, so it needs a copy, which holds
  // the whole image a second time.
  std::vector<unsigned char> out(raster.data);
  if (raster.bytes == 2) {
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
      std::uint16_t v = 0;
      std::memcpy(&v, &out[i], 2);
      // The shift takes the high byte by value, not by address: 0x1234 is written as 0x12, 0x34 on
      // any host.
      out[i] = static_cast<unsigned char>(v >> 8);
      out[i + 1] = static_cast<unsigned char>(v & 0xFF);
    }
  }
  if (std::fwrite(out.data(), 1, out.size(), f) != out.size()) return Fail(error, "cannot write the PGM file");
  return true;
}

// ---- PNG ---------------------------------------------------------------------------------------
// libpng reports errors by a long jump: everything that must survive one lives in this plain
// record, owned by the caller, and nothing with a destructor is created between the jump target
// and the jump.

struct PngState {
  // Empty until something fails: ReadPng and WritePng zero the record and fall back to a general
  // text when it is still empty. Longer messages are cut to 199 characters.
  char message[200];
  png_structp png;
  png_infop info;
  // Used by the writer only. It points into a vector of WritePng, which has to outlive
  // PngWriteAll.
  png_bytep* rows;
};

// libpng requires that its error handler does not return. The text is stored first, then the jump
// makes the latest setjmp on this png return 1. A target dies with the function that set it, so
// each function here that reads or writes through libpng sets its own.
void PngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message != nullptr ? message : "PNG error");
  png_longjmp(png, 1);
}

// An empty handler rather than a null one, with which libpng would print warnings to stderr.
// Decoding goes on after a warning.
void PngWarning(png_structp, png_const_charp) {}

// Reads the header and sets the transformations; fills width, height, channels and bytes.
bool PngReadHeader(PngState* state, std::FILE* f, Raster* raster) {
  if (setjmp(png_jmpbuf(state->png))) return false;
  png_init_io(state->png, f);
  // Set before the header is read, so that libpng itself raises an error for a side above 65535.
  png_set_user_limits(state->png, kMaxSide, kMaxSide);
  png_read_info(state->png, state->info);
  const png_uint_32 width = png_get_image_width(state->png, state->info);
  const png_uint_32 height = png_get_image_height(state->png, state->info);
  const int colour = png_get_color_type(state->png, state->info);
  const int depth = png_get_bit_depth(state->png, state->info);
  // A palette file gives three 8-bit channels, even when its colours are all grey.
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(state->png);
  // The values are also scaled to the full range: 1-bit samples become 0 and 255, and a 2-bit
  // sample of 2 becomes 170.
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(state->png);
  png_set_strip_alpha(state->png);  // an alpha channel, also one that a tRNS chunk would give
  if (depth == 16) png_set_swap(state->png);  // native 16-bit samples on this little-endian host
  // Interlaced images are decoded pass by pass (no interlace handling), each pass row put at its place.
  png_read_update_info(state->png, state->info);
  raster->width = width;
  raster->height = height;
  // Asked again after the update, because the transformations change the answer: a 4-bit palette
  // file goes from one channel to three, and from 4 bits to 8.
  raster->channels = png_get_channels(state->png, state->info);
  raster->bytes = png_get_bit_depth(state->png, state->info) == 16 ? 2 : 1;
  return true;
}

// Width and height of one pass of the image: the whole image when it is not interlaced, else
// one of the seven Adam7 sub-images (some of them empty for small images).
struct PngPass {
  std::uint32_t width;
  std::uint32_t height;
};

PngPass PassOf(const Raster& raster, int passes, int pass) {
  if (passes == 1) return {raster.width, raster.height};
  // Pass 0 of a 10 x 10 image is 2 x 2, as it takes every eighth column and row. Pass 1 starts at
  // column 4, so in an image 4 wide it has no columns.
  return {PNG_PASS_COLS(raster.width, pass), PNG_PASS_ROWS(raster.height, pass)};
}

// Decodes every pass row after row and hands each to the sink at its place in the image: the
// reader writes a whole image row's bytes for a row of any pass, so pass rows go through *row, one
// image row (the caller's).
bool PngDecodePasses(PngState* state, const Raster* shape, int passes, std::vector<unsigned char>* row,
                     detail::RasterSink* sink) {
  // A libpng error in any row or in png_read_end comes back here. The row vector and the sink
  // belong to callers, so the jump leaves their destructors to run as usual.
  if (setjmp(png_jmpbuf(state->png))) return false;
  for (int pass = 0; pass < passes; ++pass) {
    const PngPass p = PassOf(*shape, passes, pass);
    if (p.width == 0 || p.height == 0) continue;  // the reader skips empty passes too
    const std::uint32_t x = passes == 1 ? 0 : PNG_COL_FROM_PASS_COL(0, pass);
    // The distance between the first two columns of the pass. In pass 3 these are columns 2 and 6,
    // so x is 2 and step is 4.
    const std::uint32_t step = passes == 1 ? 1 : PNG_COL_FROM_PASS_COL(1, pass) - x;
    for (std::uint32_t y = 0; y < p.height; ++y) {
      // libpng counts rows and passes itself, so the rows must be asked for in exactly this order,
      // with none left out.
      png_read_row(state->png, row->data(), nullptr);
      // Row 1 of pass 2, for example, is image row 12, as that pass starts at row 4 and takes
      // every eighth row.
      sink->PutPixels(passes == 1 ? y : PNG_ROW_FROM_PASS_ROW(y, pass), x, step, p.width, row->data());
    }
  }
  // Reads on to the closing chunk. A file cut off before it fails here and is refused, although
  // its pixels have been handed over.
  png_read_end(state->png, nullptr);
  return true;
}

// Allocates the row and starts the sink before PngDecodePasses sets its jump target, so that no
// libpng error can jump over their clean-up.
bool PngReadRows(PngState* state, const Raster& shape, detail::RasterSink* sink, std::string* error) {
  const bool interlaced = png_get_interlace_type(state->png, state->info) != PNG_INTERLACE_NONE;
  std::vector<unsigned char> row;
  try {
    // The size is that of a row after the transformations. Running out of memory is caught here so
    // that ReadPng still gets to destroy the libpng structures.
    row.resize(png_get_rowbytes(state->png, state->info));
  } catch (const std::bad_alloc&) {
    std::snprintf(state->message, sizeof state->message, "not enough memory for the PNG image");
    return false;
  }
  // PutPixels reads up to a full image row from this memory, so a smaller one is refused.
  if (row.size() < static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.channels) *
                       static_cast<std::size_t>(shape.bytes))
    return false;
  if (!sink->Start(shape, error)) {
    // ReadPng ends by writing state->message to *error, so the sink's reason is copied there to
    // survive.
    std::snprintf(state->message, sizeof state->message, "%s", error != nullptr ? error->c_str() : "");
    return false;
  }
  return PngDecodePasses(state, &shape, interlaced ? 7 : 1, &row, sink);
}

// Each check runs only while ok is still true, so the first reason is kept, and all failures after
// creation meet at one place that destroys the libpng structures.
bool ReadPng(std::FILE* f, detail::RasterSink* sink, std::string* error) {
  const long fileBytes = detail::BytesLeft(f);
  Raster shape;
  Raster* raster = &shape;
  PngState state{};
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
  if (state.png == nullptr) return Fail(error, "cannot start the PNG reader");
  state.info = png_create_info_struct(state.png);
  bool ok = state.info != nullptr && PngReadHeader(&state, f, raster);
  if (ok && (raster->channels != 1 && raster->channels != 3)) {
    std::snprintf(state.message, sizeof state.message, "unsupported PNG colour layout");
    ok = false;
  }
  if (ok && !SizeAcceptable(raster->width, raster->height, static_cast<std::uint64_t>(raster->channels))) {
    std::snprintf(state.message, sizeof state.message, "PNG image size out of range");
    ok = false;
  }
  // A header that promises more pixels than the file can hold is refused before they are decoded.
  if (ok && fileBytes >= 0 && RasterBytes(*raster) > static_cast<std::uint64_t>(fileBytes) * kPngMaxExpansion) {
    // A file of 100 bytes may claim up to 100 * 24768 = 2476800 decoded bytes; 1000 x 1000 RGB
    // pixels, 3000000 bytes, would be refused.
    std::snprintf(state.message, sizeof state.message, "PNG file is too short for its image size");
    ok = false;
  }
  if (ok && !WithinRasterLimit(*raster)) {
    std::snprintf(state.message, sizeof state.message, "PNG image larger than the raster limit");
    ok = false;
  }
  if (ok) ok = PngReadRows(&state, shape, sink, error);
  // The message lives in state and not in libpng's memory, so it can still be read after this.
  png_destroy_read_struct(&state.png, state.info != nullptr ? &state.info : nullptr, nullptr);
  if (!ok) return Fail(error, state.message[0] != 0 ? state.message : "cannot read the PNG file");
  return true;
}

bool PngWriteAll(PngState* state, std::FILE* f, const Raster* raster, unsigned char* data, std::size_t rowBytes) {
  if (setjmp(png_jmpbuf(state->png))) return false;
  png_init_io(state->png, f);
  png_set_IHDR(state->png, state->info, raster->width, raster->height, raster->bytes * 8,
               raster->channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(state->png, state->info);
  // PNG stores 16-bit samples high byte first. libpng takes this setting for the rows once the
  // header is written, so it comes after png_write_info.
  if (raster->bytes == 2) png_set_swap(state->png);
  // The rows are addressed in place, not copied: in an 8-bit RGB image 640 wide, row 2 starts at
  // byte 2 * 1920 = 3840.
  for (std::uint32_t y = 0; y < raster->height; ++y) state->rows[y] = data + y * rowBytes;
  png_write_image(state->png, state->rows);
  png_write_end(state->png, nullptr);
  return true;
}

bool WritePng(std::FILE* f, Raster& raster, std::string* error) {
  PngState state{};
  state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
  if (state.png == nullptr) return Fail(error, "cannot start the PNG writer");
  state.info = png_create_info_struct(state.png);
  // Owned by this frame, outside the one with the jump target, so it is freed also when
  // PngWriteAll ends by a jump.
  std::vector<png_bytep> rows(raster.height);
  state.rows = rows.data();
  const std::size_t rowBytes = static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(raster.channels) *
                               static_cast<std::size_t>(raster.bytes);
  const bool ok = state.info != nullptr && PngWriteAll(&state, f, &raster, raster.data.data(), rowBytes);
  png_destroy_write_struct(&state.png, state.info != nullptr ? &state.info : nullptr);
  if (!ok) return Fail(error, state.message[0] != 0 ? state.message : "cannot write the PNG file");
  return true;
}

// ---- Buffers and rasters -----------------------------------------------------------------------

bool RasterFromBuffer(ZorId buffer, Raster* raster, std::string* error) {
  auto image = detail::LookUpBuffer(buffer);
  if (image == nullptr) return Fail(error, "not a buffer");
  if (image->kind != detail::SampleKind::U8 && image->kind != detail::SampleKind::U16)
    return Fail(error, "only unsigned 8-bit and 16-bit buffers can be saved");
  if (image->bands != 1 && image->bands != 3) return Fail(error, "only one-band and three-band buffers can be saved");
  // Tested before the casts to 32 bits below, which would drop the upper bits of a larger size.
  if (image->sizeX > kMaxSide || image->sizeY > kMaxSide) return Fail(error, "buffer too large for the file format");
  raster->width = static_cast<std::uint32_t>(image->sizeX);
  raster->height = static_cast<std::uint32_t>(image->sizeY);
  raster->channels = static_cast<int>(image->bands);
  raster->bytes = image->sampleBytes;
  const std::size_t sample = static_cast<std::size_t>(raster->bytes);
  const std::size_t channels = static_cast<std::size_t>(raster->channels);
  raster->data.resize(static_cast<std::size_t>(image->sizeX * image->sizeY) * channels * sample);
  // The buffer keeps each band in rows of its own, while the raster interleaves them. In a
  // three-band 8-bit image 4 wide, band 2 of the pixel at x = 1, y = 2 goes to byte (2 * 4 + 1) *
  // 3 + 2 = 29.
  for (ZorInt64 y = 0; y < image->sizeY; ++y)
    for (ZorInt64 band = 0; band < image->bands; ++band) {
      const std::byte* row = image->Row(band, y);
      for (ZorInt64 x = 0; x < image->sizeX; ++x)
        std::memcpy(&raster->data[((static_cast<std::size_t>(y * image->sizeX + x)) * channels +
                                   static_cast<std::size_t>(band)) * sample],
                    row + x * image->sampleBytes, sample);
    }
  return true;
}

// The host buffer that a reader decodes into, freed unless it is taken.
class BufferSink final : public detail::RasterSink {
 public:
  explicit BufferSink(ZorId system) : m_system(system) {}
  ~BufferSink() override {
    // Reached with an identifier only when a reader failed after the buffer was made; Take sets it
    // to 0.
    if (m_id != 0) FreeBuffer(m_id);
  }
  // A copy would hold the same identifier and free the buffer twice.
  BufferSink(const BufferSink&) = delete;
  BufferSink& operator=(const BufferSink&) = delete;

  // Pixel i of the interleaved input goes to column x + i * step of row y. m_image is used without
  // a test, so the sink must have been started, and the reader must stay within the shape it gave.
  void PutPixels(std::uint32_t y, std::uint32_t x, std::uint32_t step, std::uint32_t count,
                 const unsigned char* pixels) override {
    const auto sample = static_cast<std::size_t>(m_image->sampleBytes);
    const auto bands = static_cast<std::size_t>(m_image->bands);
    for (ZorInt64 band = 0; band < m_image->bands; ++band) {
      std::byte* row = m_image->Row(band, y);
      // With 8-bit RGB, band 1 of pixel 2 is read from byte 1 + 2 * 3 = 7; for x = 4 and step 8 it
      // is written to column 20.
      const unsigned char* from = pixels + static_cast<std::size_t>(band) * sample;
      for (std::uint32_t i = 0; i < count; ++i)
        std::memcpy(row + static_cast<std::size_t>(x + i * step) * sample, from + i * bands * sample, sample);
    }
  }
  // The buffer, now the caller's.
  ZorId Take() {
    // Marked once for the finished image instead of once per row.
    if (m_id != 0) detail::MarkModified(*m_image);
    const ZorId id = m_id;
    m_id = 0;
    return id;
  }

 private:
  // Sets m_id and m_image together, on which PutPixels and Take rely. On refusal m_id stays 0, so
  // the destructor has nothing to free.
  bool Make(const Raster& shape, std::string* error) override {
    const ZorInt64 type = shape.bytes == 2 ? kTypeUnsigned16 : kTypeUnsigned8;
    m_id = AllocateBandBuffer(m_system, shape.channels, shape.width, shape.height, type,
                              kAttributeImage | kAttributeProcessing);
    if (m_id == 0) return Fail(error, "the host refused the buffer");
    m_image = detail::LookUpBuffer(m_id);
    return true;
  }

  ZorId m_system;
  ZorId m_id = 0;
  // Looked up once and kept, so that rows need no lookup of their own. Row gives writable samples
  // through the const image too.
  std::shared_ptr<const detail::BufferImage> m_image;
};

// Only text is folded to lower case, so suffix must be given in lower case: "SCAN.PNG" ends with
// ".png".
bool EndsWith(const std::string& text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  // Without this test the subtraction below would wrap around for a short text.
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = text[text.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

namespace detail {

bool FailImage(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

// The sides are tested before the product is formed, so it stays far below the 64-bit range even
// for 65535 channels.
bool SizeAcceptable(std::uint64_t width, std::uint64_t height, std::uint64_t channels) {
  return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide &&
         width * height * channels <= kMaxSamples;
}

bool WithinRasterLimit(const Raster& raster) { return RasterBytes(raster) <= g_rasterLimit.load(); }

// Measures by seeking to the end and back. -1 means that the length is unknown, as for a stream
// that cannot seek; each caller decides whether that is a refusal.
long BytesLeft(std::FILE* f) {
  const long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(f);
  // The position is restored before the end is judged, so a failed ftell, which gives -1 and so
  // less than here, still leaves the file where it was.
  if (std::fseek(f, here, SEEK_SET) != 0 || end < here) return -1;
  return end - here;
}

}  // namespace detail

// Zero restores the default; it does not mean no limit.
void SetImageRasterLimit(std::uint64_t bytes) { g_rasterLimit.store(bytes == 0 ? kDefaultImageRasterLimit : bytes); }

std::uint64_t ImageRasterLimit() { return g_rasterLimit.load(); }

// The content decides the format, so a file with a misleading extension still loads. The result is
// 0 on failure, with the reason in *error.
ZorId LoadImageFile(const std::string& path, ZorId system, std::string* error) {
  File f(platform::OpenRegularFile(path.c_str(), "rb"));
  if (f == nullptr) {
    Fail(error, "cannot open " + path);
    return 0;
  }
  unsigned char signature[8] = {};
  // Fewer than 8 bytes are no error yet: got goes along to the tests, which look only at bytes
  // that were read.
  const std::size_t got = std::fread(signature, 1, sizeof signature, f.get());
  // The readers take the file from its first byte, signature included.
  std::rewind(f.get());
  BufferSink sink(system);
  bool ok = false;
  if (got == sizeof signature && png_sig_cmp(signature, 0, sizeof signature) == 0) {
    ok = ReadPng(f.get(), &sink, error);
  } else if (got >= 2 && signature[0] == 'P' && signature[1] == '5') {
    ok = ReadPgm(f.get(), &sink, error);
  } else if (detail::IsTiffSignature(signature, got)) {
    ok = detail::ReadTiff(f.get(), &sink, error);
  } else if (detail::IsJpegSignature(signature, got)) {
    ok = detail::ReadJpeg(f.get(), &sink, error);
  } else if (detail::IsBmpSignature(signature, got)) {
    ok = detail::ReadBmp(f.get(), &sink, error);
  } else {
    Fail(error, "unknown image file format");
  }
  // Without Take, the sink's destructor frees a partly filled buffer.
  return ok ? sink.Take() : 0;
}

// What can be refused without the file is checked before it is opened for writing, so such a
// refusal leaves a file already at that path untouched.
bool SaveImageFile(ZorId buffer, const std::string& path, std::string* error) {
  enum class Format { kPng, kPgm, kTiff, kJpeg, kBmp, kNone };
  const Format format = EndsWith(path, ".png")                                 ? Format::kPng
                        : EndsWith(path, ".pgm")                               ? Format::kPgm
                        : EndsWith(path, ".tif") || EndsWith(path, ".tiff")    ? Format::kTiff
                        : EndsWith(path, ".jpg") || EndsWith(path, ".jpeg")    ? Format::kJpeg
                        : EndsWith(path, ".bmp")                               ? Format::kBmp
                                                                               : Format::kNone;
  if (format == Format::kNone) return Fail(error, "unknown image file extension");
  Raster raster;
  if (!RasterFromBuffer(buffer, &raster, error)) return false;
  if (format == Format::kPgm && raster.channels != 1) return Fail(error, "a PGM file holds one band");
  if ((format == Format::kJpeg || format == Format::kBmp) && raster.bytes != 1)
    return Fail(error, "JPEG and BMP files hold 8-bit samples");
  File f(platform::OpenRegularFile(path.c_str(), "wb"));
  if (f == nullptr) return Fail(error, "cannot create " + path);
  bool ok = false;
  switch (format) {
    case Format::kPng: ok = WritePng(f.get(), raster, error); break;
    case Format::kPgm: ok = WritePgm(f.get(), raster, error); break;
    case Format::kTiff: ok = detail::WriteTiff(f.get(), raster, error); break;
    case Format::kJpeg: ok = detail::WriteJpeg(f.get(), raster, error); break;
    // Stands for BMP alone, as kNone has returned above.
    default: ok = detail::WriteBmp(f.get(), raster, error); break;
  }
  // fclose writes out what is still buffered, so its failure means an incomplete file. release
  // keeps the deleter from closing a second time, and an earlier failure keeps its own reason.
  if (std::fclose(f.release()) != 0 && ok) return Fail(error, "cannot write " + path);
  return ok;
}

}  // namespace zor
