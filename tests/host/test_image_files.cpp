// PGM and PNG files through the host stand-in.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_fixture.h"
#include "support/png_bytes.h"
#include "support/sanitizers.h"
#include "zor/buffers.h"

namespace {

using zor::ZorId;
using zor::ZorInt64;

class ImageFileTest : public zkeltest::BufferTest {
 protected:
  // The process id keeps test programs that run side by side apart. Within one process the same
  // name gives the same path, so tests remove their files when done.
  static std::string PathOf(const std::string& name) { return ::testing::TempDir() + "zor_image_files_" + std::to_string(::getpid()) + "_" + name; }

  // The stream truncates an existing file and closes on return, so a shorter file keeps no tail of
  // the one before and a load that follows sees every byte.
  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Fills a new buffer with samples that depend on their index, so bands, rows or bytes that
  // change places show up in a comparison. The product is shifted before the cast keeps its low
  // bits: index 1 gives 20737779, stored as 243 in 8 bits and as 28403 in 16 bits. The caller gets
  // the same samples in values.
  template <typename T>
  ZorId Pattern(ZorInt64 sizeX, ZorInt64 sizeY, ZorInt64 type, ZorInt64 bands, std::vector<T>* values) {
    const ZorId id = Make(sizeX, sizeY, type, bands);
    values->resize(static_cast<std::size_t>(sizeX * sizeY * bands));
    for (std::size_t i = 0; i < values->size(); ++i) (*values)[i] = static_cast<T>(i * 2654435761u >> 7);
    Put(id, *values);
    return id;
  }
};

// Sample type and band count must come back from the file alone, as the load is given neither. The
// 8-bit and 16-bit cases are split because the sample type of Pattern and Get is fixed when the
// test is compiled.
TEST_F(ImageFileTest, PngRoundTripsKeepEveryPixel) {
  struct Case {
    ZorInt64 type;
    ZorInt64 bands;
  };
  for (const Case& c : {Case{8, 1}, Case{16, 1}, Case{8, 3}, Case{16, 3}}) {
    SCOPED_TRACE(std::to_string(c.type) + " x " + std::to_string(c.bands));
    const std::string path = PathOf("round.png");
    std::string error;
    if (c.type == 8) {
      std::vector<std::uint8_t> values;
      const ZorId id = Pattern(37, 11, c.type, c.bands, &values);
      ASSERT_TRUE(zor::SaveImageFile(id, path, &error)) << error;
      const ZorId back = Own(zor::LoadImageFile(path, zor::kDefaultSystem, &error));
      ASSERT_NE(back, 0) << error;
      EXPECT_EQ(zor::InquireBuffer(back, zor::kBufferType), 8);
      EXPECT_EQ(zor::InquireBuffer(back, zor::kBufferBands), c.bands);
      EXPECT_EQ(zor::InquireBuffer(back, zor::kBufferSizeX), 37);
      EXPECT_EQ(Get<std::uint8_t>(back), values);
    } else {
      std::vector<std::uint16_t> values;
      const ZorId id = Pattern(37, 11, c.type, c.bands, &values);
      ASSERT_TRUE(zor::SaveImageFile(id, path, &error)) << error;
      const ZorId back = Own(zor::LoadImageFile(path, zor::kDefaultSystem, &error));
      ASSERT_NE(back, 0) << error;
      EXPECT_EQ(zor::InquireBuffer(back, zor::kBufferType), 16);
      EXPECT_EQ(Get<std::uint16_t>(back), values);
    }
    std::remove(path.c_str());
  }
}

TEST_F(ImageFileTest, PgmRoundTripsAndReadsHeadersWithComments) {
  std::vector<std::uint16_t> deep;
  const ZorId id16 = Pattern(5, 4, 16, 1, &deep);
  const std::string path = PathOf("round.pgm");
  ASSERT_TRUE(zor::SaveImageFile(id16, path));
  // The header opens with 3 bytes of magic, 4 of size and 5 of maximum value, which make the 12
  // compared here.
  EXPECT_EQ(ReadBytes(path).substr(0, 12), "P5\n5 4\n65535");
  const ZorId back16 = Own(zor::LoadImageFile(path));
  ASSERT_NE(back16, 0);
  EXPECT_EQ(Get<std::uint16_t>(back16), deep);
  // Samples are big-endian in the file.
  const std::string bytes = ReadBytes(path);
  EXPECT_EQ(static_cast<unsigned char>(bytes[bytes.size() - 40]), deep[0] >> 8);

  // Comments follow both the magic and the width, and the size is split over two lines. The 3 x 2
  // image needs exactly the six bytes after the header; the last, 0xff, would show a sample read
  // as signed.
  WriteBytes(path, std::string("P5 # a comment\n3 # width\n2\n255\n") + "\x01\x02\x03\x04\x05\xff");
  const ZorId back8 = Own(zor::LoadImageFile(path));
  ASSERT_NE(back8, 0);
  EXPECT_EQ(zor::InquireBuffer(back8, zor::kBufferType), 8);
  EXPECT_EQ(Get<std::uint8_t>(back8), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 255}));
  std::remove(path.c_str());
}

TEST_F(ImageFileTest, BadFilesAndBuffersGiveAClearError) {
  const std::string path = PathOf("bad.pgm");
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string pngHead("\x89PNG\r\n\x1a\n", 8);
  // The samples cut short are 3 bytes where 4 x 4 needs 16. The overflowing width, twenty nines,
  // does not fit in 64 bits. The PNG piece is built with an explicit length because it starts with
  // zero bytes, at which a plain C string would end.
  const Case cases[] = {
      {"truncated samples", std::string("P5\n4 4\n255\n") + "abc"},
      {"zero width", std::string("P5\n0 4\n255\n")},
      {"huge size", std::string("P5\n4000000 4000000\n255\n") + "x"},
      {"maximum value 0", std::string("P5\n1 1\n0\n") + "x"},
      {"maximum value too large", std::string("P5\n1 1\n70000\n") + "xx"},
      {"number overflow", std::string("P5\n99999999999999999999 1\n255\n")},
      {"ASCII grey map", std::string("P2\n1 1\n255\n7\n")},
      {"no header", std::string("P5")},
      {"not an image", std::string("hello, world")},
      {"truncated PNG", pngHead + std::string("\0\0\0\rIHDR", 8)},
      {"empty", std::string()},
  };
  for (const Case& c : cases) {
    WriteBytes(path, c.bytes);
    // A fresh string for each case, so that a reason left by the case before cannot pass for this
    // one.
    std::string error;
    EXPECT_EQ(zor::LoadImageFile(path, zor::kDefaultSystem, &error), 0) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  std::string error;
  EXPECT_EQ(zor::LoadImageFile(PathOf("does_not_exist.png"), zor::kDefaultSystem, &error), 0);
  EXPECT_NE(error.find("cannot open"), std::string::npos);
  // Only unsigned 8-bit and 16-bit buffers with a fitting band count, by a known extension.
  EXPECT_FALSE(zor::SaveImageFile(Make(4, 4, zor::kTypeSigned16), PathOf("signed.png"), &error));
  // These saves are judged by their return value alone; error is shared between them and may hold
  // an earlier reason.
  EXPECT_FALSE(zor::SaveImageFile(Make(4, 4, zor::kTypeFloat32), PathOf("float.pgm"), &error));
  EXPECT_FALSE(zor::SaveImageFile(Make(4, 4, 8, 3), PathOf("colour.pgm"), &error));
  EXPECT_FALSE(zor::SaveImageFile(Make(4, 4, 8, 2), PathOf("two.png"), &error));
  EXPECT_FALSE(zor::SaveImageFile(Make(4, 4, 8), PathOf("grey.gif"), &error));
  EXPECT_FALSE(zor::SaveImageFile(0, PathOf("none.png"), &error));
  EXPECT_FALSE(zor::SaveImageFile(Make(4, 4, 8), ::testing::TempDir() + "no_such_dir/x.png", &error));
  std::remove(path.c_str());
}

using zkeltest::PngChunk;

TEST_F(ImageFileTest, PngHeaderPromisingMoreThanTheFileHoldsIsRefusedBeforeAllocating) {
  // 40000 x 40000 16-bit grey (3.2 GB of pixels) from a file of about 70 bytes.
  const auto big = [](std::uint32_t v) {
    // PNG stores its numbers with the high byte first: 40000 is 0x9C40 and becomes the bytes 00 00
    // 9C 40.
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const std::string header = big(40000) + big(40000) + std::string("\x10\0\0\0\0", 5);
  const std::string file = std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) +
                           PngChunk("IDAT", std::string("\x78\x9c\x03\0\0\0\0\x01", 8)) + PngChunk("IEND", "");
  const std::string path = PathOf("bomb.png");
  WriteBytes(path, file);
  std::string error;
  EXPECT_EQ(zor::LoadImageFile(path, zor::kDefaultSystem, &error), 0);
  // The claimed raster is also above the default raster limit, which refuses 2 GB in the bomb test
  // below. Expecting this reason therefore fixes the order: the file's size is checked before the
  // limit.
  EXPECT_NE(error.find("too short"), std::string::npos) << error;
  std::remove(path.c_str());
}

// Peak resident size of the process so far, in bytes.
std::uint64_t PeakResidentBytes() {
  // Linux gives ru_maxrss in kilobytes. It is a high-water mark that never falls, so the
  // difference of two readings shows only growth beyond the earlier peak.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// A file of about fileBytes whose header claims a huge image: the padding sits in an ancillary
// chunk before the image data, which holds one row and then stops, as a cut file would.
std::string PngBomb(std::uint32_t side, int depth, int colourType, std::size_t fileBytes) {
  const std::string head = zkeltest::PngSignature() + zkeltest::PngHeader(side, side, depth, colourType, false);
  const std::string data = PngChunk("IDAT", zkeltest::StoredZlib(std::string(65535, '\0'), false));
  // The 12 bytes are the length, type and checksum around the padding chunk. The subtraction is
  // unsigned, so fileBytes must be larger than everything else in the file, or the padding wraps
  // round to a huge size.
  const std::size_t padding = fileBytes - head.size() - data.size() - 12;
  return head + PngChunk("zkPd", std::string(padding, 'p')) + data;
}

TEST_F(ImageFileTest, PngBombsFailWithoutTouchingTheirClaimedRaster) {
  // The sides are the largest whose rasters stay below a power of two: 46340 squared is
  // 2147395600, just under 2^31, and 26754 squared times 6 bytes a pixel is 4294659096, just under
  // 2^32.
  struct Bomb {
    const char* what;
    std::uint32_t side;
    int depth;
    int colourType;
    std::size_t fileBytes;
  };
  // 2 GB of 8-bit grey from 90 KB, and 4 GB of 16-bit colour from 175 KB: both pass the check of
  // what a file of their size could at most decode to.
  const Bomb bombs[] = {{"grey", 46340, 8, 0, 90 * 1024}, {"colour", 26754, 16, 2, 175 * 1024}};
  const std::string path = PathOf("bomb.png");
  for (const Bomb& b : bombs) {
    SCOPED_TRACE(b.what);
    WriteBytes(path, PngBomb(b.side, b.depth, b.colourType, b.fileBytes));
    std::string error;
    EXPECT_EQ(zor::LoadImageFile(path, zor::kDefaultSystem, &error), 0);
    EXPECT_EQ(error, "PNG image larger than the raster limit");
    // With the limit raised, the reader decodes what is there, and the raster grows only by that.
    zor::SetImageRasterLimit(std::uint64_t{8} << 30);
    const std::uint64_t before = PeakResidentBytes();
    // Drops the reason of the refused load, so that the check below sees only what the second load
    // reports.
    error.clear();
    EXPECT_EQ(zor::LoadImageFile(path, zor::kDefaultSystem, &error), 0);
    EXPECT_FALSE(error.empty());
    if (zkeltest::kResidentPeakMeasurable) {
      // 64 MB is far below both claimed rasters, so a reader that filled the whole raster would
      // fail here.
      EXPECT_LT(PeakResidentBytes() - before, std::uint64_t{64} << 20);
    }
    // Zero restores the default. The limit is a global setting, so a raised one would carry over
    // to later tests.
    zor::SetImageRasterLimit(0);
  }
  EXPECT_EQ(zor::ImageRasterLimit(), zor::kDefaultImageRasterLimit);
  std::remove(path.c_str());
}

// The limit counts bytes of pixels and is inclusive: 20 x 10 x 1 band of 8 bits is 200 bytes, so
// 199 refuses the image and 200 lets it in. The checks made while a limit is set are EXPECTs, so a
// failure still reaches the reset.
TEST_F(ImageFileTest, RasterLimitRefusesLargerImagesOfEitherFormat) {
  std::vector<std::uint8_t> values;
  const ZorId id = Pattern(20, 10, 8, 1, &values);
  for (const char* name : {"limit.png", "limit.pgm"}) {
    SCOPED_TRACE(name);
    const std::string path = PathOf(name);
    ASSERT_TRUE(zor::SaveImageFile(id, path));
    zor::SetImageRasterLimit(199);
    std::string error;
    EXPECT_EQ(zor::LoadImageFile(path, zor::kDefaultSystem, &error), 0);
    EXPECT_NE(error.find("larger than the raster limit"), std::string::npos) << error;
    zor::SetImageRasterLimit(200);
    EXPECT_NE(Own(zor::LoadImageFile(path)), 0);
    zor::SetImageRasterLimit(0);
    std::remove(path.c_str());
  }
}

TEST_F(ImageFileTest, InterlacedPngReadsTheSamePixelsAsAPlainOne) {
  // Sizes that leave some of the seven passes empty, and one that fills them all.
  for (std::uint32_t width : {1u, 3u, 7u, 13u}) {
    // A 1 x 1 image has a pixel in the first pass only. Passes 2 and 3 start at column 4 and row
    // 4, so 13 x 9 reaches all seven.
    for (std::uint32_t height : {1u, 2u, 9u}) {
      SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
      std::string pixels(width * height * 3, '\0');
      // Neighbouring bytes differ by 37 modulo 256, so a pixel put in the wrong place changes the
      // result: the first pixel is 5, 42, 79 and the second starts at 116.
      for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>(i * 37 + 5);
      const std::string plain = zkeltest::Scanlines(pixels, width, height, 3, false);
      const std::string interlaced = zkeltest::Scanlines(pixels, width, height, 3, true);
      const std::string path = PathOf("adam7.png");
      WriteBytes(path, zkeltest::PngFile(width, height, 8, 2, false, plain));
      std::string error;
      const ZorId a = Own(zor::LoadImageFile(path, zor::kDefaultSystem, &error));
      ASSERT_NE(a, 0) << error;
      // The same path is written again; the plain image is already in its own buffer and serves as
      // the reference for the interlaced one.
      WriteBytes(path, zkeltest::PngFile(width, height, 8, 2, true, interlaced));
      const ZorId b = Own(zor::LoadImageFile(path, zor::kDefaultSystem, &error));
      ASSERT_NE(b, 0) << error;
      EXPECT_EQ(Get<std::uint8_t>(a), Get<std::uint8_t>(b));
      std::remove(path.c_str());
    }
  }
}

TEST_F(ImageFileTest, SpecialFilesFailAtOnce) {
  const std::string fifo = PathOf("fifo.png");
  // mkfifo fails when the name exists, so a leftover from an earlier run goes first.
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A plain open of the FIFO would wait for a writer (or a reader) for ever.
  const auto start = std::chrono::steady_clock::now();
  // Three kinds that are not regular files: a pipe with no writer, a directory, and a device whose
  // data never ends.
  for (const std::string& path : {fifo, ::testing::TempDir(), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    std::string error;
    EXPECT_EQ(zor::LoadImageFile(path, zor::kDefaultSystem, &error), 0);
    EXPECT_EQ(error, "cannot open " + path);
  }
  std::string error;
  EXPECT_FALSE(zor::SaveImageFile(Make(4, 4, 8), fifo, &error));
  EXPECT_EQ(error, "cannot create " + fifo);
  // One time bound covers the three loads and the save together. The steady clock is not moved by
  // changes to the system time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  std::remove(fifo.c_str());
}

}  // namespace
