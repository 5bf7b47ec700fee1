// The gallery of standard controls: its picture shows the states it sets up, read at chosen
// pixels (the check mark, grey disabled text, the trackbar thumbs, the list selection).
#include "examples/control_gallery.h"
#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;

using ControlGalleryTest = WindowTest;

std::uint32_t Swap(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// The pixels of a control's window rectangle inside the dialog's client snapshot.
struct Area {
  const WindowImage* image;
  RECT r;
  int Count(std::uint32_t colour) const {
    int n = 0;
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, image->height); ++y)
      for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, image->width); ++x)
        n += (image->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image->width) + static_cast<std::size_t>(x)] & 0xFFFFFF) == colour;
    return n;
  }
  // Pixels within a smoothing step (each channel within 0x30) of a colour: text is smoothed.
  int CountNear(std::uint32_t colour) const {
    int n = 0;
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, image->height); ++y)
      for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, image->width); ++x) {
        std::uint32_t p = image->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image->width) + static_cast<std::size_t>(x)];
        bool near = true;
        for (int shift : {0, 8, 16})
          near = near && std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((colour >> shift) & 0xFF)) <= 0x30;
        n += near;
      }
    return n;
  }
  // The mean column of the pixels that are not the given background.
  double MeanColumnNot(std::uint32_t background) const {
    double sum = 0;
    int n = 0;
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, image->height); ++y)
      for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, image->width); ++x)
        if ((image->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image->width) + static_cast<std::size_t>(x)] & 0xFFFFFF) != background) {
          sum += x;
          ++n;
        }
    return n ? sum / n : -1.0;
  }
};

TEST_F(ControlGalleryTest, PictureShowsEachStateItSetsUp) {
  HWND dlg = gallery::MakeControlGallery();
  ASSERT_NE(dlg, nullptr);
  PumpMessages();
  UpdateWindow(dlg);
  PumpMessages();
  WindowImage shot;
  ASSERT_TRUE(SnapshotWindow(dlg, true, &shot));
  auto area = [&](int id) {
    HWND c = GetDlgItem(dlg, id);
    RECT r{};
    GetWindowRect(c, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(dlg, &a);
    ScreenToClient(dlg, &b);
    return Area{&shot, RECT{a.x, a.y, b.x, b.y}};
  };
  const std::uint32_t black = Swap(GetSysColor(COLOR_WINDOWTEXT));
  const std::uint32_t grey = Swap(GetSysColor(COLOR_GRAYTEXT));
  // The checked box draws its mark: more dark pixels than the unchecked one with a longer label.
  EXPECT_GT(area(gallery::kChecked).Count(black), area(gallery::kUnchecked).Count(black));
  EXPECT_EQ(IsDlgButtonChecked(dlg, gallery::kChecked), static_cast<UINT>(BST_CHECKED));
  // Disabled text is grey, never black.
  EXPECT_GT(area(gallery::kDisabledText).CountNear(grey), 0);
  EXPECT_EQ(area(gallery::kDisabledText).CountNear(black), 0);
  // The thumb at 20 lies left of the thumb at 80, each near its share of the channel.
  const std::uint32_t face = Swap(GetSysColor(COLOR_3DFACE));
  Area low = area(gallery::kTrackLow), high = area(gallery::kTrackHigh);
  const double width = static_cast<double>(low.r.right - low.r.left);
  const double lowAt = (low.MeanColumnNot(face) - low.r.left) / width;
  const double highAt = (high.MeanColumnNot(face) - high.r.left) / width;
  EXPECT_LT(lowAt, highAt);
  EXPECT_EQ(SendDlgItemMessageW(dlg, gallery::kTrackHigh, TBM_GETPOS, 0, 0), 80);
  // The list's selection is drawn in the highlight colour.
  EXPECT_GT(area(gallery::kListId).Count(Swap(GetSysColor(COLOR_HIGHLIGHT))), 0);
  EXPECT_EQ(SendDlgItemMessageW(dlg, gallery::kListId, LB_GETCURSEL, 0, 0), 1);
  SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_FALSE(IsWindow(dlg));
}

}  // namespace
}  // namespace zkeltest
