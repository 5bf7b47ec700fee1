// TIFF, JPEG and BMP files: what is saved loads back, and damaged files are refused with a reason.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "buffer_fixture.h"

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
      if (loaded != 0) {
        // A JPEG stream cut short still decodes (its end filled in); it keeps its size.
        EXPECT_EQ(std::string(name), "cut.jpg") << keep;
        EXPECT_EQ(zor::InquireBuffer(loaded, zor::kBufferSizeX), 23);
        zor::FreeBuffer(loaded);
      } else {
        EXPECT_FALSE(why.empty()) << name << " " << keep;
      }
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

}  // namespace
}  // namespace zkeltest
