// Cursors made from planes: the layer keeps the exact planes, and the presenter's X planes follow
// the Windows rules with inverting pixels shown black in a white outline.
#include <gtest/gtest.h>

#include "platform/ui/x11_cursor.h"
#include "platform/ui/zwin.h"

namespace zkeltest {
namespace {
using namespace zwin;

TEST(CursorPlanesTest, ALargeInvertingCursorKeepsItsPlanesAndShowsBlack) {
  const int side = 225, stride = (side + 15) / 16 * 2;
  std::vector<BYTE> planes(static_cast<std::size_t>(stride) * side, 0xFF);
  HCURSOR cursor = CreateCursor(nullptr, 112, 112, side, side, planes.data(), planes.data());
  ASSERT_NE(cursor, nullptr);
  CursorData data;
  ASSERT_TRUE(GetCursorData(cursor, &data));
  EXPECT_EQ(data.andPlane, planes);
  EXPECT_EQ(data.xorPlane, planes);
  EXPECT_EQ(data.hotX, 112);
  XCursorPlanes x = XCursorPlanesOf(data);
  ASSERT_EQ(x.mask.size(), static_cast<std::size_t>(side * side));
  EXPECT_EQ(std::count(x.mask.begin(), x.mask.end(), 1), side * side);
  EXPECT_EQ(std::count(x.source.begin(), x.source.end(), 1), side * side);
  EXPECT_TRUE(DestroyCursor(cursor));
}

TEST(CursorPlanesTest, EachPixelKindAndTheOutlineOfInvertingPixels) {
  // 16 x 3: row 0 holds the four kinds in columns 0..3 (black, white, transparent, inverting),
  // rows 1 and 2 are transparent.
  BYTE andPlane[6] = {0b0011'0000, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  BYTE xorPlane[6] = {0b0101'0000, 0, 0, 0, 0, 0};
  andPlane[0] |= 0x0F;  // columns 4..7 transparent
  CursorData d;
  d.width = 16;
  d.height = 3;
  d.andPlane.assign(andPlane, andPlane + 6);
  d.xorPlane.assign(xorPlane, xorPlane + 6);
  XCursorPlanes x = XCursorPlanesOf(d);
  auto at = [&](int col, int row) { return static_cast<std::size_t>(row * 16 + col); };
  EXPECT_EQ(x.mask[at(0, 0)], 1);
  EXPECT_EQ(x.source[at(0, 0)], 1);  // black
  EXPECT_EQ(x.mask[at(1, 0)], 1);
  EXPECT_EQ(x.source[at(1, 0)], 0);  // white
  EXPECT_EQ(x.mask[at(3, 0)], 1);
  EXPECT_EQ(x.source[at(3, 0)], 1);  // inverting: black
  // Its transparent neighbours are the white outline; the farther ones stay hidden.
  for (auto [col, row] : {std::pair{2, 0}, {4, 0}, {2, 1}, {3, 1}, {4, 1}}) {
    EXPECT_EQ(x.mask[at(col, row)], 1) << col << "," << row;
    EXPECT_EQ(x.source[at(col, row)], 0) << col << "," << row;
  }
  EXPECT_EQ(x.mask[at(5, 0)], 0);
  EXPECT_EQ(x.mask[at(3, 2)], 0);
  EXPECT_EQ(x.mask[at(0, 1)], 0);
}

TEST(CursorPlanesTest, SystemCursorsHaveTheirNearestFontGlyphs) {
  EXPECT_EQ(CursorFontGlyph(IDC_ARROW), 68);
  EXPECT_EQ(CursorFontGlyph(IDC_WAIT), 150);
  EXPECT_EQ(CursorFontGlyph(IDC_SIZENS), 116);
  EXPECT_EQ(CursorFontGlyph(IDC_SIZEWE), 108);
  EXPECT_EQ(CursorFontGlyph(12345), 68);
}

}  // namespace
}  // namespace zkeltest
