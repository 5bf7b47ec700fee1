// Text in the built-in font, the graphics of a graphic list (counting, deleting, emptying),
// direct colours in drawings and fills, and the conditional copy's two conditions.
#include <algorithm>
#include <string>

#include "buffer_fixture.h"
#include "zor/errors.h"
#include "zor/graphics.h"

namespace zkeltest {
namespace {

using zor::kDefault;

// The tests draw with the default context, whose colour is state they share. Setting it to 255
// before and after each test keeps a colour chosen in one body from reaching the next.
class GraphicsTextTest : public BufferTest {
 protected:
  void SetUp() override {
    BufferTest::SetUp();
    zor::SetGraphicColour(kDefault, 255.0);
  }
  void TearDown() override {
    zor::SetGraphicColour(kDefault, 255.0);
    BufferTest::TearDown();
  }
  // The lit pixels of band 0 of an 8-bit buffer, as a picture of '#' and '.'.
  static std::string Picture(zor::ZorId id, zor::ZorInt64 x0, zor::ZorInt64 y0, zor::ZorInt64 w, zor::ZorInt64 h) {
    std::string out;
    for (zor::ZorInt64 y = y0; y < y0 + h; ++y) {
      for (zor::ZorInt64 x = x0; x < x0 + w; ++x) out += At<std::uint8_t>(id, x, y) != 0 ? '#' : '.';
      out += '\n';
    }
    return out;
  }
};

TEST_F(GraphicsTextTest, TextPutsItsGlyphsTopLeftAtThePoint) {
  const zor::ZorId image = Make(40, 12, zor::kTypeUnsigned8);
  ASSERT_TRUE(zor::DrawText(kDefault, image, 2.4, 3.5, u"TL"));  // rounded to (2, 4)
  // The window starts one pixel left of and above the text, so the T's corner at (2, 4) shows in
  // the picture's second column and second row. Glyphs are 5 x 7, and the L starts 6 pixels after
  // the T, leaving one blank column.
  EXPECT_EQ(Picture(image, 1, 3, 13, 9),
            ".............\n"
            ".#####.#.....\n"
            "...#...#.....\n"
            "...#...#.....\n"
            "...#...#.....\n"
            "...#...#.....\n"
            "...#...#.....\n"
            "...#...#####.\n"
            ".............\n");
  const auto samples = Get<std::uint8_t>(image);
  // The picture just tells zero from non-zero, so the value itself is checked here.
  EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 255) << "the context's colour";
}

TEST_F(GraphicsTextTest, CharactersOutsideTheFontDrawAsAQuestionMark) {
  const zor::ZorId a = Make(12, 8, zor::kTypeUnsigned8);
  const zor::ZorId b = Make(12, 8, zor::kTypeUnsigned8);
  // One character lies beyond ASCII and the other is the control character 0x7F. Each must give
  // its own question mark, hence two in the comparison image.
  ASSERT_TRUE(zor::DrawText(kDefault, a, 0, 0, u"\u00e9\x7f"));
  ASSERT_TRUE(zor::DrawText(kDefault, b, 0, 0, u"??"));
  EXPECT_EQ(Get<std::uint8_t>(a), Get<std::uint8_t>(b));
}

TEST_F(GraphicsTextTest, DirectColoursFillTheirPartsIntoBandsAndTheirMeanIntoOneBand) {
  const zor::ZorId colour = Make(8, 8, zor::kTypeUnsigned8, 3);
  const zor::ZorId grey = Make(8, 8, zor::kTypeUnsigned8);
  // The 0x40 in the top byte marks a direct colour. The lowest byte is red for band 0, the next
  // green for band 1 and the third blue for band 2, so this value is pure green.
  ASSERT_TRUE(zor::SetGraphicColour(kDefault, 0x4000FF00));
  ASSERT_TRUE(zor::DrawText(kDefault, colour, 0, 0, u"I"));
  ASSERT_TRUE(zor::DrawText(kDefault, grey, 0, 0, u"I"));
  // Samples in one band of an 8 x 8 image, and so the distance between the same pixel in
  // neighbouring bands.
  const zor::ZorInt64 plane = 64;
  const auto c = Get<std::uint8_t>(colour);
  EXPECT_EQ(c[2], 0);           // 'I' lights (2, 0): red
  EXPECT_EQ(c[plane + 2], 255);  // green
  EXPECT_EQ(c[2 * plane + 2], 0);
  EXPECT_EQ(Get<std::uint8_t>(grey)[2], 85);  // (0 + 255 + 0) / 3

  ASSERT_TRUE(zor::FillBuffer(colour, 0x40FF0102));  // blue 0xFF, green 1, red 2
  const auto f = Get<std::uint8_t>(colour);
  EXPECT_EQ(f[0], 2);
  EXPECT_EQ(f[plane], 1);
  EXPECT_EQ(f[2 * plane], 255);
  ASSERT_TRUE(zor::FillBuffer(grey, 0x40000102));  // mean 1.0
  EXPECT_EQ(Get<std::uint8_t>(grey)[0], 1);
  // (2 + 2 + 0) / 3 is not a whole number; the byte image stores 1.
  ASSERT_TRUE(zor::FillBuffer(grey, 0x40000202));  // mean 1.33
  EXPECT_EQ(Get<std::uint8_t>(grey)[0], 1);
  ASSERT_TRUE(zor::FillBuffer(grey, 0x40000501));  // mean 2.0
  EXPECT_EQ(Get<std::uint8_t>(grey)[0], 2);
  // The mark alone, with all three parts 0, must still count as a direct colour. Read as a plain
  // number it would be over a billion, not black.
  ASSERT_TRUE(zor::FillBuffer(grey, 0x40000000));  // black
  EXPECT_EQ(Get<std::uint8_t>(grey)[0], 0);

  // Segments take the same colours; values without 0x40 in the top byte stay samples.
  const zor::ZorId wide = Make(4, 1, zor::kTypeUnsigned32, 3);
  // Samples of 32 bits hold the large value used below without limiting it. Red alone then gives
  // 255 in band 0 and 0 in band 1, whose samples start at index 4.
  ASSERT_TRUE(zor::SetGraphicColour(kDefault, 0x400000FF));
  const double xs[] = {0}, ys[] = {0}, xe[] = {1}, ye[] = {0};
  ASSERT_TRUE(zor::DrawSegments(kDefault, wide, 1, xs, ys, xe, ye, kDefault));
  // The top byte is 0x3F, so this is a plain sample value: it goes undivided into band 0 at index
  // 3 and into band 1 at 4 + 3.
  ASSERT_TRUE(zor::SetGraphicColour(kDefault, 0x3FFFFFFF));
  const double x2[] = {3};
  ASSERT_TRUE(zor::DrawSegments(kDefault, wide, 1, x2, ys, x2, ye, kDefault));
  const auto w = Get<std::uint32_t>(wide);
  EXPECT_EQ(w[0], 255u);
  EXPECT_EQ(w[4], 0u);
  EXPECT_EQ(w[3], 0x3FFFFFFFu);
  EXPECT_EQ(w[4 + 3], 0x3FFFFFFFu);
}

TEST_F(GraphicsTextTest, OneDrawingCallIsOneGraphicThatDeletionRemovesWhole) {
  const zor::ZorId list = zor::AllocateGraphicList(zor::kDefaultSystem);
  // A new list answers 0, not the -1 that marks a refused inquiry. The pointer for the count may
  // be left out.
  EXPECT_EQ(zor::InquireGraphicList(list, zor::kGraphicListWhole, kDefault, zor::kGraphicCount), 0);
  ASSERT_TRUE(zor::DrawRectangle(kDefault, list, 0, 0, 5, 5));  // four sides, one graphic
  ASSERT_TRUE(zor::SetGraphicColour(kDefault, 7.0));
  ASSERT_TRUE(zor::DrawText(kDefault, list, 10, 10, u"NOT FOUND"));
  ASSERT_TRUE(zor::SetGraphicColour(kDefault, 9.0));
  const double xs[] = {0, 1}, ys[] = {0, 1}, xe[] = {3, 4}, ye[] = {0, 1};
  ASSERT_TRUE(zor::DrawSegments(kDefault, list, 2, xs, ys, xe, ye, kDefault));
  zor::ZorInt64 count = 0;
  EXPECT_EQ(zor::InquireGraphicList(list, zor::kGraphicListWhole, kDefault, zor::kGraphicCount, &count), 3);
  EXPECT_EQ(count, 3);

  // Indices count from kGraphicIndexBase, so + 1 is the second graphic, the text. Its many records
  // must go together.
  ASSERT_TRUE(zor::ControlGraphicList(list, zor::kGraphicIndexBase + 1, kDefault, zor::kGraphicDelete, kDefault));
  EXPECT_EQ(zor::InquireGraphicList(list, zor::kGraphicListWhole, kDefault, zor::kGraphicCount), 2);
  const auto records = zor::GraphicListRecords(list);
  ASSERT_EQ(records.size(), 6u);  // the rectangle's sides, then the two segments moved down
  // The colours tell the records apart: index 3 is the rectangle's last side, drawn in 255, and
  // index 4 the first segment, drawn in 9. No record of the text in colour 7 lies between them.
  EXPECT_EQ(records[3].colour, 255.0);
  EXPECT_EQ(records[4].colour, 9.0);
  EXPECT_EQ(records[5].x1, 4);
  // The same index now names the segments, as they moved down when the text went. Both of their
  // records disappear and the rectangle's four remain.
  ASSERT_TRUE(zor::ControlGraphicList(list, zor::kGraphicIndexBase + 1, kDefault, zor::kGraphicDelete, kDefault));
  EXPECT_EQ(zor::GraphicListCount(list), 4);

  zor::ClearLastError();
  // Just one graphic is left, so + 1 is past the end and - 1 lies before the start. An unknown
  // operation and an unknown list follow; the four refusals make four reports and leave the
  // records untouched.
  EXPECT_FALSE(zor::ControlGraphicList(list, zor::kGraphicIndexBase + 1, kDefault, zor::kGraphicDelete, kDefault));
  EXPECT_FALSE(zor::ControlGraphicList(list, zor::kGraphicIndexBase - 1, kDefault, zor::kGraphicDelete, kDefault));
  EXPECT_FALSE(zor::ControlGraphicList(list, zor::kGraphicIndexBase, kDefault, 4, kDefault));
  EXPECT_FALSE(zor::ControlGraphicList(12345, zor::kGraphicIndexBase, kDefault, zor::kGraphicDelete, kDefault));
  EXPECT_EQ(zor::ErrorCount(), 4);
  EXPECT_EQ(zor::GraphicListCount(list), 4);
  EXPECT_EQ(zor::InquireGraphicList(list, 0, kDefault, zor::kGraphicCount), -1);
  EXPECT_EQ(zor::InquireGraphicList(12345, zor::kGraphicListWhole, kDefault, zor::kGraphicCount), -1);

  ASSERT_TRUE(zor::ClearGraphic(kDefault, list));  // host ordinal 200 with Z_DEFAULT
  EXPECT_EQ(zor::InquireGraphicList(list, zor::kGraphicListWhole, kDefault, zor::kGraphicCount), 0);
  EXPECT_EQ(zor::GraphicListCount(list), 0);
  zor::FreeGraphicList(list);
}

TEST_F(GraphicsTextTest, TextInAListPaintsAsInABuffer) {
  const zor::ZorId list = zor::AllocateGraphicList(zor::kDefaultSystem);
  const zor::ZorId direct = Make(60, 10, zor::kTypeUnsigned8);
  const zor::ZorId rendered = Make(60, 10, zor::kTypeUnsigned8);
  ASSERT_TRUE(zor::DrawText(kDefault, list, 1, 1, u"NOT FOUND"));
  // Drawn with the same text, position and context as the recorded copy, so the two images may
  // differ only through recording and rendering.
  ASSERT_TRUE(zor::DrawText(kDefault, direct, 1, 1, u"NOT FOUND"));
  ASSERT_TRUE(zor::RenderGraphicList(list, rendered));
  EXPECT_EQ(Get<std::uint8_t>(direct), Get<std::uint8_t>(rendered));
  EXPECT_EQ(zor::InquireGraphicList(list, zor::kGraphicListWhole, kDefault, zor::kGraphicCount), 1);
  zor::FreeGraphicList(list);
}

TEST_F(GraphicsTextTest, RefusedTextIsReported) {
  const zor::ZorId image = Make(8, 8, zor::kTypeUnsigned8);
  EXPECT_FALSE(zor::DrawText(12345, image, 0, 0, u"A"));
  EXPECT_FALSE(zor::DrawText(kDefault, 12345, 0, 0, u"A"));
  EXPECT_FALSE(zor::DrawText(kDefault, image, 0, 0, nullptr));
  // A finite coordinate, but far beyond what any integer type can hold once rounded, so it is
  // refused. The -100000 below is merely outside the image: that call succeeds and paints nothing.
  EXPECT_FALSE(zor::DrawText(kDefault, image, 1.0e300, 0, u"A"));
  EXPECT_EQ(zor::ErrorCount(), 4);
  ASSERT_TRUE(zor::DrawText(kDefault, image, -3, -100000, u"far off"));  // clipped away
  const auto samples = Get<std::uint8_t>(image);
  EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](auto v) { return v == 0; }));
}

TEST_F(GraphicsTextTest, ConditionalCopyCopiesWhereTheConditionMeetsTheValue) {
  const zor::ZorId source = Make(4, 1, zor::kTypeUnsigned8);
  const zor::ZorId condition = Make(4, 1, zor::kTypeUnsigned8);
  Put<std::uint8_t>(source, {10, 20, 30, 40});
  Put<std::uint8_t>(condition, {0, 5, 0, 6});
  struct Case {
    zor::ZorInt64 code;
    std::vector<std::uint8_t> expected;
  };
  // The condition holds 0 at indices 0 and 2. Not equal to 0 therefore copies 20 and 40, equal to
  // 0 copies 10 and 30, and together the two cases cover each pixel once.
  for (const Case& c : {Case{zor::kConditionNotEqual, {1, 20, 1, 40}}, Case{zor::kConditionEqual, {10, 1, 30, 1}}}) {
    const zor::ZorId destination = Make(4, 1, zor::kTypeUnsigned8);
    // Refilled for each case; the 1 occurs nowhere in the source, so it shows which pixels were
    // left alone.
    ASSERT_TRUE(zor::FillBuffer(destination, 1));
    ASSERT_TRUE(zor::ConditionalCopy(source, destination, condition, c.code, 0.0));
    EXPECT_EQ(Get<std::uint8_t>(destination), c.expected) << c.code;
  }
  const zor::ZorId destination = Make(4, 1, zor::kTypeUnsigned8);
  EXPECT_FALSE(zor::ConditionalCopy(source, destination, condition, 5, 0.0));
}

}  // namespace
}  // namespace zkeltest
