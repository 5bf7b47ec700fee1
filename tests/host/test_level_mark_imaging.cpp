// The image-processing calls of the level comparison and the sub-pixel model passes: resize by
// replication, the dilation with marks of 255 and the bilinear translation.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_fixture.h"
#include "zor/buffers.h"
#include "zor/imaging.h"
#include "zor/testing.h"

namespace {

using zor::ZorId;

using LevelMarkImagingTest = zkeltest::BufferTest;

// Each source sample fills a 2 x 2 block, so 3 x 2 samples cover 6 x 4 of the 7 x 5 destination.
// Column 6 would come from source column 3 and row 4 from source row 2, neither of which exists,
// so both fall back to the last one: the top row ends in a third 3, and the bottom row repeats 4 4
// 5 5 6 6 6.
TEST_F(LevelMarkImagingTest, ResizeByReplicationRepeatsEachSampleAndTheLastColumnAndRow) {
  const ZorId small = Make(3, 2, 8);
  Put(small, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6});
  const ZorId big = Make(7, 5, 8);  // one column and one row beyond 6 x 4
  EXPECT_EQ(zor::im::Resize(small, big, 2.0, 2.0, zor::im::kResizeReplicate), 1);
  EXPECT_EQ(Get<std::uint8_t>(big), (std::vector<std::uint8_t>{1, 1, 2, 2, 3, 3, 3,  //
                                                                1, 1, 2, 2, 3, 3, 3,  //
                                                                4, 4, 5, 5, 6, 6, 6,  //
                                                                4, 4, 5, 5, 6, 6, 6,  //
                                                                4, 4, 5, 5, 6, 6, 6}));
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zorim, 129), 1u);
}

// Source and destination are the same buffer, so the result must depend on the samples as they
// were before the call. The mark at row 1, column 2 fills rows 0 to 2 and columns 1 to 3; the one
// at row 3, column 0 is cut off by the border. Row 3, column 2 stays 0, which would fail if
// freshly written 255s were dilated again.
TEST_F(LevelMarkImagingTest, DilateMarksGrowsOneMarkIntoABlockInPlace) {
  const ZorId image = Make(5, 4, 8);
  std::vector<std::uint8_t> pixels(20, 0);
  pixels[1 * 5 + 2] = 255;
  pixels[3 * 5 + 0] = 7;  // any non-zero sample marks
  Put(image, pixels);
  EXPECT_EQ(zor::im::DilateMarks(image, image, 1, zor::im::kMorphologyBinary), 1);
  EXPECT_EQ(Get<std::uint8_t>(image), (std::vector<std::uint8_t>{0, 255, 255, 255, 0,        //
                                                                  0, 255, 255, 255, 0,        //
                                                                  255, 255, 255, 255, 0,      //
                                                                  255, 255, 0, 0, 0}));
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zorim, 110), 1u);
}

// A sample of the destination at x is read from x minus the shift, so a shift of -1, -1 puts the
// 50 from the centre into the top left corner. Positions whose source lies outside the image
// become 0.
TEST_F(LevelMarkImagingTest, TranslateShiftsWholePixelsExactlyAndInterpolatesHalves) {
  const ZorId source = Make(3, 3, 8);
  Put(source, std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60, 70, 80, 90});
  const ZorId shifted = Make(3, 3, 8);
  EXPECT_EQ(zor::im::Translate(source, shifted, -1.0, -1.0, zor::im::kTranslateBilinear), 1);
  EXPECT_EQ(Get<std::uint8_t>(shifted), (std::vector<std::uint8_t>{50, 60, 0, 80, 90, 0, 0, 0, 0}));

  // With a shift of 0.5, column 1 is the mean of 10 and 20, and column 2 the mean of 20 and 40.
  // Column 0 would read at -0.5, and the expected 0 shows that it is not blended with the 10 into
  // a 5.
  const ZorId half = Make(3, 1, 8);
  const ZorId row = Make(3, 1, 8);
  Put(row, std::vector<std::uint8_t>{10, 20, 40});
  EXPECT_EQ(zor::im::Translate(row, half, 0.5, 0.0, zor::im::kTranslateBilinear), 1);
  EXPECT_EQ(Get<std::uint8_t>(half), (std::vector<std::uint8_t>{0, 15, 30}));

  const ZorId weights = Make(2, 1, zor::kTypeSigned8);
  const ZorId moved = Make(2, 1, zor::kTypeSigned8);
  Put(weights, std::vector<std::int8_t>{-8, 127});
  EXPECT_EQ(zor::im::Translate(weights, moved, 1.0, 0.0, zor::im::kTranslateBilinear), 1);
  EXPECT_EQ(Get<std::int8_t>(moved), (std::vector<std::int8_t>{0, -8}));
}

TEST_F(LevelMarkImagingTest, RefusalsLeaveTheDestinationUnchanged) {
  const ZorId image = Make(2, 2, 8);
  Put(image, std::vector<std::uint8_t>{1, 2, 3, 4});
  const ZorId noBuffer = 987654;
  EXPECT_EQ(zor::im::Resize(noBuffer, image, 2.0, 2.0, zor::im::kResizeReplicate), 0);
  EXPECT_EQ(zor::im::DilateMarks(noBuffer, image, 1, zor::im::kMorphologyBinary), 0);
  EXPECT_EQ(zor::im::DilateMarks(image, image, 1, 0), 0);
  EXPECT_EQ(zor::im::Translate(noBuffer, image, 1.0, 0.0, zor::im::kTranslateBilinear), 0);
  EXPECT_EQ(zor::im::Translate(image, image, 1.0, 0.0, 0), 0);
  // One check at the end covers all the refusals, because a call that went through would show: the
  // dilation would turn all four samples into 255, and the translation of the image onto itself
  // would give 0, 1, 0, 3.
  EXPECT_EQ(Get<std::uint8_t>(image), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

}  // namespace
