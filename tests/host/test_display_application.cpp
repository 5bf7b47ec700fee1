// The displays of the C interface: a display's own window, its picture, and the refusals.
#include <filesystem>
#include <unistd.h>

#include "display_fixture.h"
#include "support/non_regular_files.h"
#include "zor/zor.h"

namespace zkeltest {
namespace {

TEST_F(DisplayTest, CDisplayGetsAWindowOfItsOwnThatGoesWithIt) {
  const zor::ZorId buffer = MakeFilled(20, 10, 1, [](auto x, auto) { return 10 * x; });
  const int windows = zwin::LiveWindowCount();
  ZorId display = 0;
  ASSERT_NE(ZorDisplayAlloc(ZOR_DEFAULT_SYSTEM, &display), 0);
  ASSERT_EQ(ZorDisplayWindow(display, buffer, 40, 20, "picture"), 1);
  EXPECT_EQ(zwin::LiveWindowCount(), windows + 1);
  ZorDisplayZoom(display, 2, 2);
  ZorDisplayControl(display, ZOR_DISPLAY_UPDATES, static_cast<ZorDouble>(ZOR_DISABLE));
  EXPECT_EQ(ZorDisplayInquire(display, ZOR_DISPLAY_ZOOM_Y), 2.0);
  EXPECT_EQ(ZorDisplayShow(display, 0), 1);
  const auto path = std::filesystem::temp_directory_path() / ("zor_display_" + std::to_string(::getpid()) + ".png");
  ASSERT_EQ(ZorDisplaySave(display, path.string().c_str()), 1);
  const zor::ZorId picture = Own(zor::LoadImageFile(path.string()));
  std::filesystem::remove(path);
  ASSERT_NE(picture, 0);
  EXPECT_EQ(zor::InquireBuffer(picture, zor::kBufferSizeX), 40);
  const auto samples = Get<std::uint8_t>(picture);
  EXPECT_EQ(samples[3], 10);  // client column 3 shows buffer column 1
  ZorDisplayFree(display);
  EXPECT_EQ(zwin::LiveWindowCount(), windows);
}

// The picture goes only to a regular file: a FIFO (which a plain open for writing would wait on),
// a device, a directory or a link to a FIFO is refused with a report and stays as it was.
TEST_F(DisplayTest, CDisplaySaveRefusesSpecialFiles) {
  SpecialFiles special;
  const zor::ZorId buffer = Make(8, 8, zor::kTypeUnsigned8);
  ZorId display = 0;
  ASSERT_NE(ZorDisplayAlloc(ZOR_DEFAULT_SYSTEM, &display), 0);
  ASSERT_EQ(ZorDisplayWindow(display, buffer, 16, 16, "picture"), 1);
  for (const auto& entry : special.Entries()) {
    SCOPED_TRACE(entry.kind);
    zor::ClearLastError();
    EXPECT_EQ(ZorDisplaySave(display, entry.path.c_str()), 0);
    EXPECT_EQ(zor::ErrorCount(), 1);
    EXPECT_EQ(SpecialFiles::TypeAt(entry.path), entry.type);
  }
  ZorDisplayFree(display);
}

TEST_F(DisplayTest, CDisplayCallsReportWhatTheyRefuse) {
  const zor::ZorId buffer = Make(8, 8, zor::kTypeUnsigned8);
  struct Case {
    const char* name;
    void (*call)(ZorId display, ZorId buffer);
  };
  const Case cases[] = {
      {"window of no display", [](ZorId, ZorId b) { ZorDisplayWindow(b, b, 10, 10, "x"); }},
      {"window of size 0", [](ZorId d, ZorId b) { ZorDisplayWindow(d, b, 0, 10, "x"); }},
      {"save without a window", [](ZorId d, ZorId) { ZorDisplaySave(d, "/tmp/never.png"); }},
      {"show without a window", [](ZorId d, ZorId) { ZorDisplayShow(d, 0); }},
      {"text of null", [](ZorId, ZorId b) { ZorGraphicText(ZOR_DEFAULT_GRAPHIC_CONTEXT, b, 0, 0, nullptr); }},
      {"graphics of no list", [](ZorId, ZorId b) { ZorGraphicListGraphics(b); }},
      {"clear of no buffer", [](ZorId d, ZorId) { ZorBufferClear(d, 0); }},
  };
  for (const Case& c : cases) {
    zor::ClearLastError();
    c.call(display_, buffer);
    EXPECT_EQ(zor::ErrorCount(), 1) << c.name;
  }
  static_assert(ZOR_COLOR(1, 2, 3) == 0x40030201);
}

}  // namespace
}  // namespace zkeltest
