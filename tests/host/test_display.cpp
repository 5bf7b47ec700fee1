// Displays: what a window shows of a buffer, its overlay and a graphic list at a zoom and pan;
// the overlay and its colour table; repaints; refusals; freed buffers and destroyed windows; and
// drawing from a worker while the window paints.
#include <atomic>
#include <thread>

#include "display_fixture.h"
#include "zor/settings.h"

namespace zkeltest {
namespace {

using zor::kDefault;
using zor::kDisable;
using zor::kEnable;

// Each test selects a buffer into a real window through a display, changes zoom, pan, overlay,
// colour table or graphic list, and compares the pixels the window painted with values worked out
// from the buffer. Repaint tests first take a shot, which uses up the pending repaint, and then
// ask whether a change caused a new one. The rest cover refusals, freed or destroyed parts and a
// worker drawing during painting. Direct colours hold red in the lowest byte while shots read as
// 0xRRGGBB, so kRed appears as 0xFF0000.
constexpr double kGreen = 0x4000FF00, kRed = 0x400000FF;

TEST_F(DisplayTest, ZoomAndPanShowTheBufferPixelsTheyName) {
  // Each sample is the sum of its coordinates, so a shifted view changes the grey that is read.
  const zor::ZorId buffer = MakeFilled(64, 48, 1, [](auto x, auto y) { return x + y; });
  ASSERT_TRUE(zor::SelectDisplay(display_, buffer, Window()));
  EXPECT_EQ(zor::InquireDisplay(display_, zor::kDisplaySelectedBuffer), static_cast<double>(buffer));

  ASSERT_TRUE(zor::ZoomDisplay(display_, 2, 2));
  // The pan is in buffer pixels, not client pixels: client column u shows buffer column floor(u /
  // 2 + 10).
  ASSERT_TRUE(zor::PanDisplay(display_, 10, 5));
  auto shot = Shot();
  EXPECT_EQ(shot.At(7, 3), Grey(19));  // buffer (13, 6)
  EXPECT_EQ(shot.At(0, 0), Grey(15));

  // A negative factor shrinks: each client pixel steps 4 buffer pixels, and the pan stays in
  // force. Client (2, 1) therefore shows buffer (10 + 8, 5 + 4).
  ASSERT_TRUE(zor::ZoomDisplay(display_, -4, -4));
  shot = Shot();
  EXPECT_EQ(shot.At(2, 1), Grey(18 + 9));
  // 54 client columns reach the buffer's last column (10 + 13 x 4 = 62); the rest is background.
  EXPECT_EQ(shot.At(13, 0), Grey(62 + 5));
  // Column 14 would need buffer column 10 + 56 = 66, and the last one is 63.
  EXPECT_EQ(shot.At(14, 0), kBackground);
  EXPECT_EQ(shot.At(0, 10), Grey(10 + 45));
  EXPECT_EQ(shot.At(0, 11), kBackground);  // buffer row 49 does not exist
}

TEST_F(DisplayTest, FractionalPanFloorsThePositionAndNothingOutsideTheBufferIsPainted) {
  // The tens give the column and the last digit the row, so a wrong grey tells which coordinate is
  // off.
  const zor::ZorId buffer = MakeFilled(20, 10, 1, [](auto x, auto y) { return 10 * x + y; });
  ASSERT_TRUE(zor::SelectDisplay(display_, buffer, Window()));
  ASSERT_TRUE(zor::ZoomDisplay(display_, 4, 4));
  ASSERT_TRUE(zor::PanDisplay(display_, 2.5, 1.25));  // position / factor of a scrolled view
  const auto shot = Shot();
  EXPECT_EQ(shot.At(0, 0), Grey(21));  // floor(2.5), floor(1.25)
  // 2 / 4 + 2.5 = 3.0 and 3 / 4 + 1.25 = 2.0 fall exactly on pixel borders, where a slightly low
  // result would floor to the pixel before.
  EXPECT_EQ(shot.At(2, 3), Grey(32));  // floor(3.0), floor(2.0)
  // Buffer column 19 ends at client column (20 - 2.5) x 4 = 70, beyond the window; row 9 ends at
  // (10 - 1.25) x 4 = 35.
  EXPECT_EQ(shot.At(63, 34), Grey(10 * 18 + 9));
  // 35 / 4 + 1.25 = 10.0 is the first row past the buffer's last row 9, whereas client row 34
  // gives 9.75 and still shows it.
  EXPECT_EQ(shot.At(63, 35), kBackground);
  EXPECT_EQ(shot.At(0, 47), kBackground);
}

TEST_F(DisplayTest, OverlayPixelsUnlikeTheKeyShowAndTheGraphicListGoesOnTop) {
  const zor::ZorId buffer = MakeFilled(64, 48, 1, [](auto x, auto y) { return x + y; });
  ASSERT_TRUE(zor::SelectDisplay(display_, buffer, Window()));
  const zor::ZorId overlay = Overlay();
  ASSERT_NE(overlay, 0);
  EXPECT_EQ(zor::InquireBuffer(overlay, zor::kBufferBands), 3);
  EXPECT_EQ(zor::InquireDisplay(display_, zor::kDisplayKeyingValue), zor::kBlackDirectColour);
  // The child shares the overlay's samples, so filling it colours the single overlay pixel (12, 6)
  // and leaves the others at the key.
  const zor::ZorId mark = Own(zor::AllocateRegionChild(overlay, 12, 6, 1, 1));
  ASSERT_TRUE(zor::FillBuffer(mark, kGreen));
  const zor::ZorId list = zor::AllocateGraphicList(zor::kDefaultSystem);
  ASSERT_TRUE(zor::ControlDisplay(display_, zor::kDisplayGraphicList, static_cast<double>(list)));
  // The colour goes into the default context, which the drawing call below uses, so it has to be
  // set first.
  ASSERT_TRUE(zor::SetGraphicColour(zor::kDefaultGraphicContext, kRed));
  const double xs[] = {10}, ys[] = {10}, xe[] = {20}, ye[] = {10};
  ASSERT_TRUE(zor::DrawSegments(kDefault, list, 1, xs, ys, xe, ye, kDefault));

  ASSERT_TRUE(zor::ZoomDisplay(display_, 2, 2));
  ASSERT_TRUE(zor::PanDisplay(display_, 10, 5));
  const auto shot = Shot();
  // Overlay pixel (12, 6) less the pan (10, 5) is (2, 1), and zoom 2 spreads it over client
  // columns 4 to 5 and rows 2 to 3.
  for (int u : {4, 5})
    for (int v : {2, 3}) EXPECT_EQ(shot.At(u, v), 0x00FF00u) << u << ", " << v;
  EXPECT_EQ(shot.At(6, 2), Grey(19)) << "a keyed overlay pixel shows the buffer";
  // Buffer row 10 lands on client row (10.5 - 5) x 2 = 11, columns 1 to 21.
  EXPECT_EQ(shot.At(1, 11), 0xFF0000u);
  // The segment's end follows the same rule as its row: (20.5 - 10) x 2 = 21. Unlike the overlay's
  // pixel it stays one client pixel wide at zoom 2.
  EXPECT_EQ(shot.At(21, 11), 0xFF0000u);
  // Column 22 is buffer column 21 and row 11 is buffer row 10, so the buffer shows right beside
  // the line's end.
  EXPECT_EQ(shot.At(22, 11), Grey(21 + 10));
  EXPECT_EQ(shot.At(5, 12), Grey(12 + 11));
  zor::FreeGraphicList(list);
}

TEST_F(DisplayTest, ThreeBandBuffersShowAsColour) {
  const zor::ZorId buffer = Make(8, 8, zor::kTypeUnsigned8, 3);
  ASSERT_TRUE(zor::FillBuffer(buffer, 0x40302010));  // red 0x10, green 0x20, blue 0x30
  ASSERT_TRUE(zor::SelectDisplay(display_, buffer, Window()));
  const auto shot = Shot();
  EXPECT_EQ(shot.At(3, 3), 0x102030u);
  // At the initial zoom of 1 the 8 columns end at client column 7.
  EXPECT_EQ(shot.At(8, 0), kBackground);
}

TEST_F(DisplayTest, OneBandOverlayTakesItsColourTable) {
  const zor::ZorId buffer = MakeFilled(16, 16, 1, [](auto, auto) { return 100; });
  // The band count is chosen before the selection, so the overlay that comes with the buffer has
  // one band.
  ASSERT_TRUE(zor::ControlDisplay(display_, zor::kDisplayOverlayBands, 1));
  ASSERT_TRUE(zor::SelectDisplay(display_, buffer, Window()));
  ASSERT_TRUE(zor::ControlDisplay(display_, zor::kDisplayOverlayEnable, kEnable));
  const zor::ZorId overlay = Overlay();
  ASSERT_NE(overlay, 0);
  EXPECT_EQ(zor::InquireBuffer(overlay, zor::kBufferBands), 1);
  EXPECT_EQ(zor::InquireBuffer(overlay, zor::kBufferSizeX), 16);
  // An overlay of indices is keyed on the index 0 and not on the direct colour black that the
  // three-band one uses.
  EXPECT_EQ(zor::InquireDisplay(display_, zor::kDisplayKeyingValue), 0.0);
  EXPECT_EQ(zor::InquireDisplay(display_, zor::kDisplayColourTable), 0.0);
  const zor::ZorId mark = Own(zor::AllocateRegionChild(overlay, 2, 2, 1, 1));
  ASSERT_TRUE(zor::FillBuffer(mark, 250));
  EXPECT_EQ(Shot().At(2, 2), Grey(250)) << "without a table an index shows as grey";

  // A grey ramp with entry 250 made green, written as colour triples into a one-entry child.
  const zor::ZorId table = Make(256, 1, zor::kTypeUnsigned8, 3);
  // Entry i gets the value i in each of the three bands, so before the next step every index would
  // show as its own grey.
  ASSERT_TRUE(zor::GenerateRamp(table, 0, 0.0, 255, 255.0));
  // The child covers entry 250 in all bands and shares the table's memory, so the three bytes
  // written to it land in the table.
  const zor::ZorId entry = Own(zor::AllocateChild1d(table, 250, 1));
  const std::uint8_t green[3] = {0, 255, 0};
  ASSERT_TRUE(zor::PutBufferData(entry, zor::kTransferRgbTriples, zor::kAllBands, green, 3));
  // The table is copied during this call; later changes to the caller's buffer would need another
  // call.
  ASSERT_TRUE(zor::ControlDisplay(display_, zor::kDisplayColourTable, static_cast<double>(table)));
  zor::FreeBuffer(entry);
  zor::FreeBuffer(table);  // the display keeps its own copy
  const auto copy = static_cast<zor::ZorId>(zor::InquireDisplay(display_, zor::kDisplayColourTable));
  ASSERT_NE(copy, 0);
  const auto entries = Get<std::uint8_t>(copy);
  // The copy is read band after band: 250 is the red sample of entry 250, 256 + 250 its green one,
  // and 256 + 7 the green one of the untouched entry 7.
  EXPECT_EQ(entries[250], 0);
  EXPECT_EQ(entries[256 + 250], 255);
  EXPECT_EQ(entries[256 + 7], 7);
  EXPECT_EQ(Shot().At(2, 2), 0x00FF00u);
  // This overlay pixel still holds the key, so the buffer shows through and the table plays no
  // part.
  EXPECT_EQ(Shot().At(3, 3), Grey(100));
}

TEST_F(DisplayTest, UpdatesOffHoldRepaintsAndOnRepaintsOnce) {
  const zor::ZorId buffer = MakeFilled(32, 32, 1, [](auto, auto) { return 0; });
  // This buffer is never selected, so writing to it must not touch the window.
  const zor::ZorId other = Make(8, 8, zor::kTypeUnsigned8);
  ASSERT_TRUE(zor::SelectDisplay(display_, buffer, Window()));
  // The selection leaves a repaint pending. Painting once uses it up, otherwise the checks below
  // would see it.
  Shot();
  EXPECT_FALSE(TakeRepaint());

  ASSERT_TRUE(zor::ControlDisplay(display_, zor::kDisplayUpdates, kDisable));
  EXPECT_EQ(zor::InquireDisplay(display_, zor::kDisplayUpdates), static_cast<double>(kDisable));
  ASSERT_TRUE(zor::ControlDisplay(display_, zor::kDisplayClearOverlay, kDefault));
  // The overlay and the buffer both change while updates are off, and neither may cause a repaint
  // yet.
  ASSERT_TRUE(zor::FillBuffer(Overlay(), zor::kBlackDirectColour));
  ASSERT_TRUE(zor::FillBuffer(buffer, 9));
  EXPECT_FALSE(TakeRepaint());
  ASSERT_TRUE(zor::ControlDisplay(display_, zor::kDisplayUpdates, kEnable));
  // The held changes come out as a single repaint: the first call takes it and the second finds
  // nothing.
  EXPECT_TRUE(TakeRepaint());
  EXPECT_FALSE(TakeRepaint());

  const zor::ZorId child = Own(zor::AllocateRegionChild(buffer, 4, 4, 2, 2));
  ASSERT_TRUE(zor::FillBuffer(child, 1));
  EXPECT_TRUE(TakeRepaint()) << "a child's samples are the buffer's";
  ASSERT_TRUE(zor::FillBuffer(other, 1));
  EXPECT_FALSE(TakeRepaint());
  // The notice alone brings a repaint, without any sample being written by the library.
  ASSERT_TRUE(zor::ControlBuffer(buffer, zor::kBufferChangeNotice, kDefault));
  EXPECT_TRUE(TakeRepaint());
  ASSERT_TRUE(zor::SynchronizeHost(kDefault, zor::kSynchronizeDisplays, nullptr));
}

TEST_F(DisplayTest, ChangesOfTheAttachedListRepaint) {
  const zor::ZorId buffer = Make(16, 16, zor::kTypeUnsigned8);
  const zor::ZorId list = zor::AllocateGraphicList(zor::kDefaultSystem);
  ASSERT_TRUE(zor::SelectDisplay(display_, buffer, Window()));
  ASSERT_TRUE(zor::ControlDisplay(display_, zor::kDisplayGraphicList, static_cast<double>(list)));
  EXPECT_EQ(zor::InquireDisplay(display_, zor::kDisplayGraphicList), static_cast<double>(list));
  // Attaching the list may leave a repaint pending, so it is painted away before the changes under
  // test.
  Shot();
  ASSERT_TRUE(zor::DrawText(kDefault, list, 1, 1, u"A"));
  EXPECT_TRUE(TakeRepaint());
  ASSERT_TRUE(zor::ClearGraphic(kDefault, list));
  // Emptying the list has to repaint as well, or the text would stay on the window.
  EXPECT_TRUE(TakeRepaint());
  zor::FreeGraphicList(list);
}

TEST_F(DisplayTest, KeptControlsAnswerWhatWasSet) {
  for (zor::ZorInt64 item : zor::kDisplayKeptControls) {
    // Until it is set, such a control answers kDefault itself rather than some concrete value.
    EXPECT_EQ(zor::InquireDisplay(display_, item), static_cast<double>(kDefault)) << item;
    EXPECT_TRUE(zor::ControlDisplay(display_, item, 2.0)) << item;
    EXPECT_EQ(zor::InquireDisplay(display_, item), 2.0) << item;
  }
  // There is one ControlDisplay call for each kept control, so the figure has to follow the length
  // of the list.
  EXPECT_EQ(zor::testing::CallCount(1711), 5u);
}

TEST_F(DisplayTest, OverlayFormatControlGivesTheSelectedBufferAnOverlay) {
  const zor::ZorId buffer = Make(10, 6, zor::kTypeUnsigned8);
  // The control is accepted with nothing selected and remembered; the overlay itself appears only
  // with a buffer, whose size it takes.
  ASSERT_TRUE(zor::ControlDisplay(display_, zor::kDisplayOverlayFormat, 0x40));
  EXPECT_EQ(Overlay(), 0) << "no buffer: no overlay yet";
  ASSERT_TRUE(zor::SelectDisplay(display_, buffer, Window()));
  ASSERT_NE(Overlay(), 0);
  EXPECT_EQ(zor::InquireBuffer(Overlay(), zor::kBufferSizeY), 6);
  // Selecting 0 ends the selection, and the overlay goes with it.
  ASSERT_TRUE(zor::SelectDisplay(display_, 0, 0));
  EXPECT_EQ(Overlay(), 0);
  EXPECT_EQ(zor::InquireDisplay(display_, zor::kDisplaySelectedBuffer), 0.0);
}

// The calls are plain function pointers, so the lambdas in the table cannot capture anything;
// display and buffer reach them as arguments.
struct Refusal {
  const char* name;
  bool (*call)(zor::ZorId display, zor::ZorId buffer);
};

TEST_F(DisplayTest, BadArgumentsAreReportedAndChangeNothing) {
  const zor::ZorId buffer = Make(8, 8, zor::kTypeUnsigned8);
  ASSERT_TRUE(zor::SelectDisplay(display_, buffer, Window()));
  // A zoom other than the initial one lets the checks at the end tell an unchanged state from a
  // reset one.
  ASSERT_TRUE(zor::ZoomDisplay(display_, 2, 2));
  const Refusal refusals[] = {
      {"zoom 0", [](zor::ZorId d, zor::ZorId) { return zor::ZoomDisplay(d, 0, 1); }},
      {"zoom 1.5", [](zor::ZorId d, zor::ZorId) { return zor::ZoomDisplay(d, 1.5, 1.5); }},
      {"zoom beyond the limit", [](zor::ZorId d, zor::ZorId) { return zor::ZoomDisplay(d, -512, 1); }},
      {"pan not finite", [](zor::ZorId d, zor::ZorId) { return zor::PanDisplay(d, 1.0 / 0.0, 0); }},
      {"unknown control", [](zor::ZorId d, zor::ZorId) { return zor::ControlDisplay(d, 4242, 1); }},
      {"updates 1", [](zor::ZorId d, zor::ZorId) { return zor::ControlDisplay(d, zor::kDisplayUpdates, 1); }},
      {"overlay bands 2", [](zor::ZorId d, zor::ZorId) { return zor::ControlDisplay(d, zor::kDisplayOverlayBands, 2); }},
      {"table of one band",
       [](zor::ZorId d, zor::ZorId b) { return zor::ControlDisplay(d, zor::kDisplayColourTable, static_cast<double>(b)); }},
      {"list that is a buffer",
       [](zor::ZorId d, zor::ZorId b) { return zor::ControlDisplay(d, zor::kDisplayGraphicList, static_cast<double>(b)); }},
      {"select an unknown buffer", [](zor::ZorId d, zor::ZorId) { return zor::SelectDisplay(d, 12345, 0); }},
      {"select into no window", [](zor::ZorId d, zor::ZorId b) { return zor::SelectDisplay(d, b, 0x7FFFFFF0); }},
      {"unknown display", [](zor::ZorId, zor::ZorId b) { return zor::SelectDisplay(b, b, 0); }},
      {"free a buffer as a display", [](zor::ZorId, zor::ZorId b) { return zor::FreeDisplay(b); }},
      {"synchronise another mode", [](zor::ZorId, zor::ZorId) { return zor::SynchronizeHost(kDefault, 1, nullptr); }},
  };
  for (const Refusal& r : refusals) {
    // Errors are cleared before each call, so every refusal must report exactly one of its own.
    zor::ClearLastError();
    EXPECT_FALSE(r.call(display_, buffer)) << r.name;
    EXPECT_EQ(zor::ErrorCount(), 1) << r.name;
  }
  zor::ClearLastError();
  EXPECT_EQ(zor::InquireDisplay(display_, 4242), 0.0);
  EXPECT_EQ(zor::ErrorCount(), 1) << "an unknown item is reported";
  // The device number and the format name are each refused with an otherwise accepted argument,
  // and a failed allocation answers 0.
  EXPECT_EQ(zor::AllocateDisplay(kDefault, 1, u"Z_DEFAULT", 0), 0);
  EXPECT_EQ(zor::AllocateDisplay(kDefault, kDefault, u"M_RGB", 0), 0);
  // After all the refusals the display must still have the state set at the top, including the
  // selection.
  EXPECT_EQ(zor::InquireDisplay(display_, zor::kDisplayZoomX), 2.0);
  EXPECT_EQ(zor::InquireDisplay(display_, zor::kDisplayPanX), 0.0);
  EXPECT_EQ(zor::InquireDisplay(display_, zor::kDisplaySelectedBuffer), static_cast<double>(buffer));
  EXPECT_EQ(zor::InquireDisplay(display_, zor::kDisplayOverlayBands), 3.0);
  EXPECT_EQ(zor::InquireDisplay(display_, zor::kDisplayColourTable), 0.0);
}

TEST_F(DisplayTest, ControlsOverlayWithoutASelectedBufferIsRefused) {
  // Enabling needs a buffer to lay the overlay on, unlike the overlay format control, which is
  // kept for a later selection.
  EXPECT_FALSE(zor::ControlDisplay(display_, zor::kDisplayOverlayEnable, kEnable));
  EXPECT_EQ(zor::ErrorCount(), 1);
  EXPECT_EQ(Overlay(), 0);
}

TEST_F(DisplayTest, AFreedSelectedBufferPaintsNothing) {
  // Allocated directly and not through the fixture, because the test frees it itself.
  const zor::ZorId buffer = zor::AllocateBuffer(zor::kDefaultSystem, 32, 32, zor::kTypeUnsigned8, 0);
  ASSERT_TRUE(zor::FillBuffer(buffer, 200));
  ASSERT_TRUE(zor::SelectDisplay(display_, buffer, Window()));
  EXPECT_EQ(Shot().At(5, 5), Grey(200));
  ASSERT_TRUE(zor::FreeBuffer(buffer));
  EXPECT_EQ(zor::InquireDisplay(display_, zor::kDisplaySelectedBuffer), 0.0);
  EXPECT_EQ(Overlay(), 0) << "the overlay went with the selection";
  // The whole client area is marked for erasing and painting again, so the old picture cannot be
  // what the next shot reads.
  zwin::InvalidateRect(hwnd_, nullptr, zwin::TRUE);
  EXPECT_EQ(Shot().At(5, 5), kBackground);
}

TEST_F(DisplayTest, ADestroyedWindowDetachesItsDisplay) {
  const zor::ZorId buffer = Make(16, 16, zor::kTypeUnsigned8);
  ASSERT_TRUE(zor::SelectDisplay(display_, buffer, Window()));
  zwin::DestroyWindow(hwnd_);
  ASSERT_TRUE(zor::FillBuffer(buffer, 3));  // nothing to repaint: no crash, no painting
  // The pan is accepted without a window; the display itself outlives the one it was shown in.
  ASSERT_TRUE(zor::PanDisplay(display_, 1, 1));
  // The fixture's handle named the destroyed window, so it gets a new one before anything uses it
  // again.
  hwnd_ = MakeWindow();
  ASSERT_TRUE(zor::SelectDisplay(display_, buffer, Window()));
  // The fill made while no window existed shows now. The samples are uniform, so the pan of (1, 1)
  // does not alter the expected grey.
  EXPECT_EQ(Shot().At(0, 0), Grey(3));
}

TEST_F(DisplayTest, FreeingTheDisplayStopsItsPainting) {
  const zor::ZorId buffer = MakeFilled(16, 16, 1, [](auto, auto) { return 77; });
  ASSERT_TRUE(zor::SelectDisplay(display_, buffer, Window()));
  EXPECT_EQ(Shot().At(1, 1), Grey(77));
  ASSERT_TRUE(zor::FreeDisplay(display_));
  // The identifier is dead after the call above, so the member is cleared to keep it from being
  // used again.
  display_ = 0;
  // The buffer is still alive here, so the background shows that the painting ended with the
  // display.
  EXPECT_EQ(Shot().At(1, 1), kBackground);
}

// A worker draws into the displayed buffer, its overlay and the attached list while the window's
// thread paints them over and over.
class DisplayThreadTest : public DisplayTest {};

TEST_F(DisplayThreadTest, WorkerDrawsWhileTheWindowPaints) {
  const zor::ZorId buffer = Make(64, 48, zor::kTypeUnsigned8);
  const zor::ZorId list = zor::AllocateGraphicList(zor::kDefaultSystem);
  ASSERT_TRUE(zor::SelectDisplay(display_, buffer, Window()));
  ASSERT_TRUE(zor::ControlDisplay(display_, zor::kDisplayGraphicList, static_cast<double>(list)));
  const zor::ZorId overlay = Overlay();
  // The only variable both threads use for signalling; being atomic, it can be polled by the
  // painting loop without a lock.
  std::atomic<bool> done{false};
  // The lambda refers to locals of this test, so the thread must be joined before they go. No
  // ASSERT may stand between here and the join: it would return early, and destroying a joinable
  // std::thread ends the process.
  std::thread worker([&] {
    // The worker has a context of its own, so its colour changes do not go through the default
    // context.
    const zor::ZorId context = zor::AllocateGraphicContext(zor::kDefaultSystem);
    for (int i = 0; i < 200; ++i) {
      zor::SetGraphicColour(context, i % 2 == 0 ? kGreen : 255.0);
      // A horizontal line across all 64 columns; i % 48 keeps it on the overlay's rows.
      const double xs[] = {0}, ys[] = {static_cast<double>(i % 48)}, xe[] = {63}, ye[] = {static_cast<double>(i % 48)};
      zor::DrawSegments(context, overlay, 1, xs, ys, xe, ye, kDefault);
      zor::DrawText(context, buffer, i % 40, i % 30, u"NOT FOUND");
      // The list is never cleared, so it grows by one text in each round while the window paints
      // it.
      zor::DrawText(context, list, 1, 1, u"x");
      zor::FillBuffer(buffer, i);
    }
    zor::FreeGraphicContext(context);
    done = true;
  });
  int paints = 0;
  // The second condition gives at least one paint even when the worker has finished before the
  // loop begins.
  while (!done || paints == 0) {
    // Every pass asks for a full repaint, so painting keeps overlapping with the drawing even when
    // no change is pending.
    zwin::InvalidateRect(hwnd_, nullptr, zwin::TRUE);
    Shot();
    ++paints;
  }
  worker.join();
  // No pixel is compared, since the picture depends on timing; the test passes by getting here
  // without a crash or a deadlock.
  EXPECT_GT(paints, 0);
  // Freed only after the join, as the worker draws into the list until its last round.
  zor::FreeGraphicList(list);
}

}  // namespace
}  // namespace zkeltest
