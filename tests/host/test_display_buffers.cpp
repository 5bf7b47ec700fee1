// The buffer calls the displays' users rely on: region children, inquiries, one-pixel reads, ramps,
// colour triples, and image files loaded into an existing buffer.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "buffer_fixture.h"
#include "zor/errors.h"

namespace zkeltest {
namespace {

using DisplayBufferTest = BufferTest;

// The folder name carries the process id, so test processes running at the same time don't write
// over each other's files. It is created again on each call because the tests that use it delete
// the whole folder at their end. A test must therefore remove it only after its last use of a
// path.
std::string ScratchFile(const std::string& name) {
  const auto folder = std::filesystem::temp_directory_path() / ("zor_display_buffers_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  return (folder / name).string();
}

// The child starts at column 5, row 5 and is 10 by 10, so it covers columns and rows 5 to 14.
// Filling it must write through to the parent and leave the pixels around it at 0.
TEST_F(DisplayBufferTest, ClearingARegionChildChangesExactlyItsParentPixels) {
  const zor::ZorId parent = Make(100, 100, zor::kTypeUnsigned8);
  const zor::ZorId child = Own(zor::AllocateRegionChild(parent, 5, 5, 10, 10));
  ASSERT_TRUE(zor::FillBuffer(child, 7));
  const auto samples = Get<std::uint8_t>(parent);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      const bool inside = x >= 5 && x < 15 && y >= 5 && y < 15;
      ASSERT_EQ(samples[static_cast<std::size_t>(y * 100 + x)], inside ? 7 : 0) << x << ", " << y;
    }
  EXPECT_EQ(zor::InquireBuffer(child, zor::kBufferSizeX), 10);
  EXPECT_EQ(zor::InquireBuffer(child, zor::kBufferSizeY), 10);
  EXPECT_EQ(zor::InquireBuffer(child, zor::kBufferBands), 1);
  EXPECT_EQ(zor::InquireBuffer(child, zor::kBufferType), zor::kTypeUnsigned8);
  const auto pitch = zor::InquireBuffer(child, zor::kBufferPitchBytes);  // item 134217728
  static_assert(zor::kBufferPitchBytes == 134217728 && zor::kBufferHostAddress == 65536);
  // The child is a view into the parent's memory: it keeps the parent's pitch and starts 5 rows
  // and 5 one-byte samples further on. With a pitch of 128, say, that would be 5 * 128 + 5 = 645
  // bytes.
  EXPECT_EQ(pitch, zor::InquireBuffer(parent, zor::kBufferPitchBytes));
  EXPECT_EQ(zor::InquireBuffer(child, zor::kBufferHostAddress),
            zor::InquireBuffer(parent, zor::kBufferHostAddress) + 5 * pitch + 5);
}

TEST_F(DisplayBufferTest, RegionReadsAndRampsAndColourTriples) {
  const zor::ZorId image = Make(4, 3, zor::kTypeUnsigned16);
  Put<std::uint16_t>(image, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 4000});
  std::uint16_t one = 0;
  // Column 3, row 2 holds 4000, which doesn't fit in a byte, so the read has to keep the full 16
  // bits.
  ASSERT_TRUE(zor::GetBufferRegion(image, 3, 2, 1, 1, &one));
  EXPECT_EQ(one, 4000);
  std::uint16_t block[4] = {};
  // The block is packed by its own width of 2, not the image's 4: row 1 gives 11, 12 and row 2
  // gives 21, 22.
  ASSERT_TRUE(zor::GetBufferRegion(image, 1, 1, 2, 2, block));
  EXPECT_EQ(std::vector<std::uint16_t>(block, block + 4), (std::vector<std::uint16_t>{11, 12, 21, 22}));
  // Refused are column 4, one past the last column 3, a width of 0, and a null destination.
  EXPECT_FALSE(zor::GetBufferRegion(image, 4, 0, 1, 1, &one));
  EXPECT_FALSE(zor::GetBufferRegion(image, 0, 0, 0, 1, &one));
  EXPECT_FALSE(zor::GetBufferRegion(image, 0, 0, 1, 1, nullptr));

  const zor::ZorId table = Make(256, 1, zor::kTypeUnsigned8, 3);
  ASSERT_TRUE(zor::GenerateRamp(table, 0, 0.0, 255, 255.0));
  const auto ramp = Get<std::uint8_t>(table);
  // The bands lie one after the other, 256 entries each, so 512 is the start of the third. The
  // ramp went into a three-band table without a band being named, and has to reach the last one.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(ramp[static_cast<std::size_t>(512 + i)], i);
  const zor::ZorId coarse = Make(5, 1, zor::kTypeUnsigned8);
  ASSERT_TRUE(zor::GenerateRamp(coarse, 1, 0.0, 3, 5.0));  // 0, 2.5, 5 rounded half away
  // Entries 0 and 4 lie outside the ramp from 1 to 3 and keep their 0.
  EXPECT_EQ(Get<std::uint8_t>(coarse), (std::vector<std::uint8_t>{0, 0, 3, 5, 0}));
  // First the start lies after the end, then the end 5 passes the last entry, 4.
  EXPECT_FALSE(zor::GenerateRamp(coarse, 3, 0.0, 1, 5.0));
  EXPECT_FALSE(zor::GenerateRamp(coarse, 0, 0.0, 5, 5.0));

  const zor::ZorId entries = Own(zor::AllocateChild1d(table, 246, 2));
  const std::uint8_t triples[6] = {255, 251, 240, 160, 160, 164};
  // One triple goes to one entry, a component per band. The child begins at entry 246, so 255,
  // 251, 240 land at 246, 256 + 246 and 512 + 246 of the table, and the second triple at entry 247
  // of each band.
  ASSERT_TRUE(zor::PutBufferData(entries, zor::kTransferRgbTriples, zor::kAllBands, triples, 6));
  const auto written = Get<std::uint8_t>(table);
  EXPECT_EQ(written[246], 255);
  EXPECT_EQ(written[256 + 246], 251);
  EXPECT_EQ(written[512 + 246], 240);
  EXPECT_EQ(written[512 + 247], 164);
  // The entry just before the child still has its ramp value.
  EXPECT_EQ(written[245], 245);
  EXPECT_FALSE(zor::PutBufferData(entries, zor::kTransferRgbTriples, 0, triples, 6)) << "all bands only";
  // Five values don't make two whole triples.
  EXPECT_FALSE(zor::PutBufferData(entries, zor::kTransferRgbTriples, zor::kAllBands, triples, 5));
  // Fifteen values would be right for five entries, so it is the single band that is refused.
  EXPECT_FALSE(zor::PutBufferData(coarse, zor::kTransferRgbTriples, zor::kAllBands, triples, 15));
}

TEST_F(DisplayBufferTest, AColourFileLoadsIntoOneBandAsTheChannelMean) {
  const zor::ZorId colour = Make(3, 2, zor::kTypeUnsigned8, 3);
  // Red, green, blue planes: pixel 0 (10, 20, 30) -> 20, pixel 1 (0, 0, 1) -> 0.33 -> 0,
  // pixel 2 (0, 1, 1) -> 0.67 -> 1, pixel 3 (255, 255, 254) -> 254.67 -> 255.
  Put<std::uint8_t>(colour, {10, 0, 0, 255, 0, 0, 20, 0, 1, 255, 0, 0, 30, 1, 1, 254, 0, 0});
  const std::string path = ScratchFile("colour.png");
  ASSERT_TRUE(zor::SaveImageFile(colour, path));
  EXPECT_EQ(zor::InquireImageFile(path, zor::kBufferSizeX), 3);
  zor::ZorInt64 height = 0;
  // The value comes back both as the return value and through the optional pointer.
  EXPECT_EQ(zor::InquireImageFile(path, zor::kBufferSizeY, &height), 2);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(zor::InquireImageFile(path, zor::kBufferBands), 3);

  const zor::ZorId grey = Make(3, 2, zor::kTypeUnsigned8);
  ASSERT_TRUE(zor::LoadImageInto(path, grey));
  EXPECT_EQ(Get<std::uint8_t>(grey), (std::vector<std::uint8_t>{20, 0, 1, 255, 0, 0}));
  const zor::ZorId wide = Make(3, 2, zor::kTypeUnsigned16, 3);
  ASSERT_TRUE(zor::LoadImageInto(path, wide));
  // Sample 12 opens the third plane, after two planes of 6 pixels. Going from 8 to 16 bits keeps
  // 30 as 30 and doesn't scale it.
  EXPECT_EQ(Get<std::uint16_t>(wide)[12], 30);

  // A grey file into three bands gives the grey in each.
  const std::string greyPath = ScratchFile("grey.pgm");
  ASSERT_TRUE(zor::SaveImageFile(grey, greyPath));
  const zor::ZorId three = Make(3, 2, zor::kTypeUnsigned8, 3);
  ASSERT_TRUE(zor::LoadImageInto(greyPath, three));
  // Sample 6 + 3 is pixel 3 in the second band.
  EXPECT_EQ(Get<std::uint8_t>(three)[6 + 3], 255);
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST_F(DisplayBufferTest, AnUnreadableFileLeavesTheBufferAsItWas) {
  const zor::ZorId image = Make(4, 4, zor::kTypeUnsigned8);
  ASSERT_TRUE(zor::FillBuffer(image, 9));
  const std::string missing = ScratchFile("missing.png");
  const std::string junk = ScratchFile("junk.png");
  std::ofstream(junk) << "not an image";
  for (const std::string& path : {missing, junk}) {
    zor::ClearLastError();
    EXPECT_FALSE(zor::LoadImageInto(path, image)) << path;
    // The error is read before InquireImageFile runs, since that call reports one of its own and
    // brings the count to 2.
    const auto error = zor::LastError();
    ASSERT_TRUE(error.has_value()) << path;
    EXPECT_EQ(error->code, 2);
    EXPECT_EQ(error->function, u"LoadImageInto");
    EXPECT_EQ(zor::InquireImageFile(path, zor::kBufferSizeX), 0);
    EXPECT_EQ(zor::ErrorCount(), 2);
  }
  const auto samples = Get<std::uint8_t>(image);
  EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](auto v) { return v == 9; }));
  EXPECT_FALSE(zor::LoadImageInto(junk, 12345));
  EXPECT_EQ(zor::InquireImageFile(junk, 1008), 0);
  std::filesystem::remove_all(std::filesystem::path(junk).parent_path());
}

}  // namespace
}  // namespace zkeltest
