// TIFF, JPEG and BMP files: what is saved loads back, and damaged files are refused with a reason.
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "buffer_fixture.h"
#include "support/jpeg_bytes.h"
#include "support/png_bytes.h"
#include "support/sanitizers.h"

namespace zkeltest {
namespace {

class ImageFormatTest : public BufferTest {
 protected:
  void SetUp() override {
    BufferTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() / ("zor_image_formats_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    BufferTest::TearDown();
  }
  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

  // A smooth picture (so that JPEG keeps it closely), distinct per band.
  template <typename T>
  zor::ZorId Scene(zor::ZorInt64 bands, zor::ZorInt64 type, int scale) {
    const zor::ZorId id = Make(23, 17, type, bands);
    std::vector<T> samples(static_cast<std::size_t>(23 * 17 * bands));
    for (zor::ZorInt64 b = 0; b < bands; ++b)
      for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x)
          samples[static_cast<std::size_t>((b * 17 + y) * 23 + x)] = static_cast<T>((40 + 4 * x + 3 * y + 30 * b) * scale);
    Put(id, samples);
    return id;
  }
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::filesystem::path folder_;
};

struct Lossless {
  const char* name;
  zor::ZorInt64 bands, type;
};

TEST_F(ImageFormatTest, TiffAndBmpFilesLoadBackExactly) {
  for (const Lossless& c : {Lossless{"grey.tif", 1, zor::kTypeUnsigned8}, Lossless{"colour.tiff", 3, zor::kTypeUnsigned8},
                            Lossless{"deep.tif", 3, zor::kTypeUnsigned16}, Lossless{"grey.bmp", 1, zor::kTypeUnsigned8},
                            Lossless{"colour.bmp", 3, zor::kTypeUnsigned8}}) {
    const zor::ZorId scene = c.type == zor::kTypeUnsigned16 ? Scene<std::uint16_t>(c.bands, c.type, 200)
                                                            : Scene<std::uint8_t>(c.bands, c.type, 1);
    std::string why;
    ASSERT_TRUE(zor::SaveImageFile(scene, PathOf(c.name), &why)) << c.name << ": " << why;
    const zor::ZorId loaded = Own(zor::LoadImageFile(PathOf(c.name), zor::kDefaultSystem, &why));
    ASSERT_NE(loaded, 0) << c.name << ": " << why;
    EXPECT_EQ(zor::InquireBuffer(loaded, zor::kBufferBands), c.bands) << c.name;
    EXPECT_EQ(zor::InquireBuffer(loaded, zor::kBufferType), c.type) << c.name;
    EXPECT_EQ(zor::InquireBuffer(loaded, zor::kBufferSizeX), 23) << c.name;
    if (c.type == zor::kTypeUnsigned16) {
      EXPECT_EQ(Get<std::uint16_t>(loaded), Get<std::uint16_t>(scene)) << c.name;
    } else {
      EXPECT_EQ(Get<std::uint8_t>(loaded), Get<std::uint8_t>(scene)) << c.name;
    }
  }
}

TEST_F(ImageFormatTest, JpegFilesLoadBackClosely) {
  for (zor::ZorInt64 bands : {1, 3}) {
    const zor::ZorId scene = Scene<std::uint8_t>(bands, zor::kTypeUnsigned8, 1);
    const std::string path = PathOf(bands == 1 ? "grey.jpg" : "colour.jpeg");
    std::string why;
    ASSERT_TRUE(zor::SaveImageFile(scene, path, &why)) << why;
    const zor::ZorId loaded = Own(zor::LoadImageFile(path, zor::kDefaultSystem, &why));
    ASSERT_NE(loaded, 0) << why;
    ASSERT_EQ(zor::InquireBuffer(loaded, zor::kBufferBands), bands);
    const auto a = Get<std::uint8_t>(scene), b = Get<std::uint8_t>(loaded);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 8) << bands << " bands, sample " << i;
  }
}

TEST_F(ImageFormatTest, SixteenBitBuffersGoToTiffOnly) {
  const zor::ZorId deep = Scene<std::uint16_t>(1, zor::kTypeUnsigned16, 100);
  std::string why;
  EXPECT_FALSE(zor::SaveImageFile(deep, PathOf("deep.jpg"), &why));
  EXPECT_FALSE(zor::SaveImageFile(deep, PathOf("deep.bmp"), &why));
  EXPECT_FALSE(why.empty());
}

TEST_F(ImageFormatTest, DamagedFilesAreRefusedWithAReason) {
  const zor::ZorId scene = Scene<std::uint8_t>(3, zor::kTypeUnsigned8, 1);
  for (const char* name : {"cut.tif", "cut.jpg", "cut.bmp"}) {
    ASSERT_TRUE(zor::SaveImageFile(scene, PathOf(name)));
    const std::string whole = Bytes(PathOf(name));
    for (std::size_t keep : {std::size_t{4}, std::size_t{60}, whole.size() / 2}) {
      Write(PathOf(name), whole.substr(0, keep));
      std::string why;
      const zor::ZorId loaded = zor::LoadImageFile(PathOf(name), zor::kDefaultSystem, &why);
      // A JPEG stream cut short too: its missing rows are not filled in.
      EXPECT_EQ(loaded, 0) << name << " " << keep;
      EXPECT_FALSE(why.empty()) << name << " " << keep;
    }
  }
  // A BMP header that claims a huge image is refused before anything is allocated for it.
  ASSERT_TRUE(zor::SaveImageFile(scene, PathOf("huge.bmp")));
  Write(PathOf("huge.bmp"), [&] {
    std::string header = Bytes(PathOf("huge.bmp"));
    const std::uint32_t side = 60000;
    std::memcpy(header.data() + 18, &side, 4);
    std::memcpy(header.data() + 22, &side, 4);
    return header;
  }());
  std::string why;
  EXPECT_EQ(zor::LoadImageFile(PathOf("huge.bmp"), zor::kDefaultSystem, &why), 0);
  EXPECT_NE(why.find("BMP"), std::string::npos) << why;
}

// ---- Hostile JPEG files and the memory a load takes -----------------------------------------------

// A value of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when it cannot be read.
std::uint64_t StatusBytes(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1)) * 1024;
  return 0;
}

// The peak of resident memory that load adds to what is resident before it (memory freed before
// given back first); false when the peak cannot be reset (an old kernel) or does not show the
// reader's own memory (a sanitizer's shadow), the load then run all the same.
bool PeakGrowthOf(const std::function<void()>& load, std::uint64_t* growth) {
  if (!zkeltest::kResidentPeakMeasurable) {
    load();
    return false;
  }
  malloc_trim(0);  // memory freed before is not counted as resident
  if (!(std::ofstream("/proc/self/clear_refs") << "5" << std::flush)) return false;
  const std::uint64_t before = StatusBytes("VmRSS");
  load();
  const std::uint64_t peak = StatusBytes("VmHWM");
  *growth = peak > before ? peak - before : 0;
  return before != 0;
}

TEST_F(ImageFormatTest, JpegFramesBeyondTheirDataAreRefused) {
  const std::string grey = PathOf("grey.jpg"), colour = PathOf("colour.jpg");
  ASSERT_TRUE(zor::SaveImageFile(Scene<std::uint8_t>(1, zor::kTypeUnsigned8, 1), grey));
  ASSERT_TRUE(zor::SaveImageFile(Scene<std::uint8_t>(3, zor::kTypeUnsigned8, 1), colour));
  const std::string g = Bytes(grey), c = Bytes(colour);
  struct Case {
    const char* what;
    std::string file;
    const char* reason;  // the start of the reason given
  };
  const Case cases[] = {
      {"32768 x 32768 grey claimed by a small file", JpegClaiming(g, 32768, 32768), "JPEG file is too short"},
      {"18918 x 18918 colour claimed by a small file", JpegClaiming(c, 18918, 18918), "JPEG file is too short"},
      {"more rows claimed than the data holds", JpegClaiming(c, 23, 2000), "JPEG data: "},
      {"the end marker in the middle of the scan", JpegEndedEarly(c), "JPEG data: "},
      {"the file cut in the scan", c.substr(0, c.size() - 40), "JPEG data: "},
  };
  zor::SetImageRasterLimit(std::uint64_t{8} << 30);  // only the file's own size bounds the claims
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Write(PathOf("hostile.jpg"), k.file);
    std::string why;
    EXPECT_EQ(zor::LoadImageFile(PathOf("hostile.jpg"), zor::kDefaultSystem, &why), 0);
    EXPECT_EQ(why.rfind(k.reason, 0), 0u) << why;
  }
  zor::SetImageRasterLimit(0);
}

// A file padded to 20 KB may claim 16384 x 16384 grey (256 MB): the claim passes the bound of its
// size, and the data, which ends in the first rows, is all the load takes memory for.
TEST_F(ImageFormatTest, AJpegClaimWithinItsBoundTakesMemoryOnlyForItsData) {
  ASSERT_TRUE(zor::SaveImageFile(Scene<std::uint8_t>(1, zor::kTypeUnsigned8, 1), PathOf("grey.jpg")));
  Write(PathOf("claim.jpg"), JpegClaiming(Bytes(PathOf("grey.jpg")), 16384, 16384, 20 * 1024));
  std::string why;
  std::uint64_t growth = 0;
  const bool measured = PeakGrowthOf(
      [&] { EXPECT_EQ(zor::LoadImageFile(PathOf("claim.jpg"), zor::kDefaultSystem, &why), 0); }, &growth);
  EXPECT_EQ(why.rfind("JPEG data: ", 0), 0u) << why;
  if (!measured) GTEST_SKIP() << "the peak of resident memory cannot be measured here";
  EXPECT_LT(growth, std::uint64_t{16} << 20);
}

// A complete file of N bytes of pixels loads with at most N plus a bounded working set resident:
// the reader decodes into the host buffer, and no copy of the image is held beside it.
TEST_F(ImageFormatTest, CompleteFilesLoadIntoTheirBufferWithoutASecondCopy) {
  constexpr zor::ZorInt64 kWidth = 8192, kHeight = 4096;
  constexpr std::uint64_t kImage = kWidth * kHeight;
  {
    const zor::ZorId picture = Make(kWidth, kHeight, zor::kTypeUnsigned8);
    std::vector<std::uint8_t> samples(kImage);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>((i % kWidth) / 32 + i / kWidth / 64);
    Put(picture, samples);
    for (const char* name : {"big.png", "big.tif", "big.jpg", "big.bmp", "big.pgm"})
      ASSERT_TRUE(zor::SaveImageFile(picture, PathOf(name))) << name;
    std::string pixels(samples.begin(), samples.end());
    samples = {};
    Write(PathOf("big-adam7.png"), zkeltest::PngFile(kWidth, kHeight, 8, 0, true,
                                                     zkeltest::Scanlines(pixels, kWidth, kHeight, 1, true)));
    zor::FreeBuffer(picture);
  }
  for (const char* name : {"big.png", "big-adam7.png", "big.tif", "big.jpg", "big.bmp", "big.pgm"}) {
    SCOPED_TRACE(name);
    zor::ZorId loaded = 0;
    std::uint64_t growth = 0;
    std::string why;
    const bool measured =
        PeakGrowthOf([&] { loaded = zor::LoadImageFile(PathOf(name), zor::kDefaultSystem, &why); }, &growth);
    ASSERT_NE(loaded, 0) << why;
    zor::FreeBuffer(loaded);
    std::remove(PathOf(name).c_str());
    if (!measured) continue;
    // The measure sees the buffer; a few of its pages may be ones the process already held.
    EXPECT_GE(growth, kImage - (std::uint64_t{1} << 20));
    EXPECT_LT(growth, kImage + (std::uint64_t{16} << 20));
  }
  if (!zkeltest::kResidentPeakMeasurable) GTEST_SKIP() << "the peak of resident memory cannot be measured here";
}

}  // namespace
}  // namespace zkeltest
