// A find from the "Models Context" window played end to end by a scripted user: a controlled
// context with one model defined from a region of a synthetic image; "Open..." shows a turned and
// shifted copy in the image tab; "* Preprocess *" and "Find" draw the occurrence in green over the
// picture and add its row to the results list (the rows and the overlay are read on both paths in
// the results columns' tests). A rubber band then limits the find to the image under it.
#include <cmath>
#include <numbers>

#include "editor/core/document.h"
#include "editor/core/operations.h"
#include "editor/core/result_columns.h"
#include "support/both_paths.h"
#include "support/shapes.h"
#include "test_image_tab_support.h"
#include "test_result_columns_scene.h"

namespace {

using zkeltest::ImageTabTest;
using zkeltest::UiDriver;

constexpr ZorInt64 kCircleContext = 0x10000;
constexpr double kAngle = 17.0;
constexpr double kShiftX = 23.5, kShiftY = -11.25;

class ImageTabFindTest : public ImageTabTest {
 protected:
  void SetUp() override {
    ImageTabTest::SetUp();
    context_ = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC_CONTROLLED, Z_DEFAULT, nullptr);
    modelImage_ = zkeltest::PlateImage(320, 240, {{160.0, 120.0, 0.0}});
    ZkelDefineInt64(context_, Z_IMAGE, static_cast<ZorInt64>(modelImage_), 100.0, 70.0, 120.0, 100.0);
    ZkelControlInt64(context_, 0, Z_NUMBER, 1);
    ZkelControlInt64(context_, Z_CONTEXT, Z_FIRST_LEVEL, 0);
    ZkelControlInt64(context_, Z_CONTEXT, Z_LAST_LEVEL, 0);
    // Where the model's reference point lies in its own image: found there unturned.
    ZkelPreprocess(context_, Z_DEFAULT);
    const ZorId result = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
    ZkelFind(context_, modelImage_, result);
    ZkelGetResult(result, 0, Z_POSITION_X, &referenceX_);
    ZkelGetResult(result, 0, Z_POSITION_Y, &referenceY_);
    ZkelFree(result);
    ZkelPreprocess(context_, 9);  // back to not preprocessed: the user preprocesses
    ZkelControlDouble(context_, 0, Z_ANGLE, kAngle);
    // The copy turned about the plate's centre and shifted.
    const zor::ZorId target = zkeltest::PlateImage(320, 240, {{160.0 + kShiftX, 120.0 + kShiftY, kAngle}});
    const std::filesystem::path png = folder_ / "target.png";
    EXPECT_TRUE(zor::SaveImageFile(target, png.string()));
    zor::FreeBuffer(target);
    targetPath_ = png.string();
  }
  void TearDown() override {
    ZkelFree(context_);
    zor::FreeBuffer(modelImage_);
    ImageTabTest::TearDown();
  }
  // The reference point of the turned, shifted copy.
  void Truth(double* x, double* y) const {
    const double a = kAngle * std::numbers::pi / 180.0;
    const double mx = referenceX_ - 160.0, my = referenceY_ - 120.0;
    *x = 160.0 + kShiftX + std::cos(a) * mx + std::sin(a) * my;
    *y = 120.0 + kShiftY - std::sin(a) * mx + std::cos(a) * my;
  }
  bool ButtonEnabled(zwin::HWND h, int id) { return zwin::IsWindowEnabled(UiDriver::Control(h, id)) != zwin::FALSE; }
  std::u16string ButtonText(zwin::HWND h, int id) { return zwin::GetWindowText(UiDriver::Control(h, id)); }
  void Press(zwin::HWND h, int id) {
    zwin::HWND button = UiDriver::Control(h, id);
    ASSERT_NE(button, nullptr) << id;
    zwin::PostMessageW(button, zwin::BM_CLICK, 0, 0);
  }
  // Clicks "Find" and waits for the find to end. The click is sent, not posted: once it returns
  // the find has started, so its end is not mistaken for the state before it began.
  void RunFind(zwin::HWND h) {
    ASSERT_TRUE(UiDriver::WaitUntil([&] { return ButtonEnabled(h, kFindButtonId); }));
    zwin::SendMessageW(UiDriver::Control(h, kFindButtonId), zwin::BM_CLICK, 0, 0);
    ASSERT_TRUE(UiDriver::WaitUntil([&] { return FindEnded() && ButtonText(h, kFindButtonId) == u"Find"; }));
    InEditorThread([] {});
  }
  bool FindEnded() {
    bool ended = false;
    InEditorThread([&] { ended = GetInteractiveApp()->operationRunning.load() == 0 && GetInteractiveApp()->dialog->BusyCount() == 0; });
    return ended;
  }
  std::u16string Cell(const CResultControl& list, const CResultColumns& columns, const char16_t* title) {
    return list.TopLevelRows().back().cells.at(static_cast<std::size_t>(columns.IndexOf(title)));
  }
  static double Number(const std::u16string& text) { return std::stod(std::string(text.begin(), text.end())); }
  void Snapshot(zwin::HWND h, const char* name) {
    const std::filesystem::path pictures = std::filesystem::path(ZKEL_BUILD_DIR) / "pictures" / "editor";
    std::filesystem::create_directories(pictures);
    InEditorThread([&] {
      zwin::RedrawWindow(h, nullptr, nullptr, zwin::RDW_INVALIDATE | zwin::RDW_ALLCHILDREN | zwin::RDW_UPDATENOW);
      EXPECT_TRUE(zwin::SaveSnapshotPng(h, false, (pictures / name).string()));
    });
  }

  // The occurrences of the document's last result (-1 with none).
  ZorInt64 Occurrences() {
    ZorInt64 n = -1;
    InEditorThread([&] {
      const ZorId* cell = GetInteractiveApp()->operation.document->result.Cell();
      if (cell != nullptr && *cell != 0) ZkelGetResult(*cell, 0x20000000, 0x80000003F1, &n);
    });
    return n;
  }
  // A band dragged between two pixels of the image window and held long enough to stand.
  void HoldBand(zwin::POINT from, zwin::POINT to) {
    zor::testing::SetClock(3.0);
    Mouse(zwin::WM_LBUTTONDOWN, AtWindowPixel(from.x, from.y));
    Mouse(zwin::WM_MOUSEMOVE, AtWindowPixel(to.x, to.y));
    zor::testing::AdvanceClock(1.0);
    Mouse(zwin::WM_LBUTTONUP, AtWindowPixel(to.x, to.y));
    zor::testing::ReleaseClock();
  }
  // Shows the target file in the image tab.
  void ShowTarget(const std::string& path) {
    SelectImageTab();
    bool shown = false;
    InEditorThread([&] { shown = Tab()->LoadImageFile(Wide(path).c_str()); });
    ASSERT_TRUE(shown);
  }

  ZorId context_ = 0;
  zor::ZorId modelImage_ = 0;
  double referenceX_ = 0.0, referenceY_ = 0.0;
  std::string targetPath_;
};

TEST_F(ImageTabFindTest, OpenPreprocessFindDrawsAndListsTheOccurrence) {
  for (zkeltest::Path path : {zkeltest::Path::Direct, zkeltest::Path::RecordedChecked}) {
    SCOPED_TRACE(zkeltest::PathName(path));
    ZkelPreprocess(context_, 9);
    UiDriver driver;
    zwin::HWND h = OpenContextWindow(driver, context_);
    ASSERT_NE(Tab(), nullptr);
    zkeltest::ScopedPath editorCalls(path);

    Press(h, kOpenButtonId);
    zwin::HWND files = driver.WaitFor(u"Open");
    ASSERT_NE(files, nullptr);
    driver.TypeInto(files, 1148, Wide(targetPath_));
    driver.CloseOk(files);
    ASSERT_TRUE(UiDriver::WaitUntil([this] { return TabHasImage(); }));
    InEditorThread([] {});
    EXPECT_EQ(Text(kImageZoomLabelId), u"Zoom: 1");
    EXPECT_EQ(Text(kImageFileNameId), u" File Name: target.png");
    EXPECT_EQ(zwin::SendMessageW(dialog_->TabControl(), zwin::TCM_GETCURSEL, 0, 0), 1);

    // Back on "Context": preprocess, then find.
    InEditorThread([this] {
      zwin::HWND tab = dialog_->TabControl();
      zwin::SendMessageW(tab, zwin::TCM_SETCURSEL, 0, 0);
      zwin::NMHDR n{tab, static_cast<zwin::UINT_PTR>(kEditorTabControlId), zwin::TCN_SELCHANGE};
      zwin::SendMessageW(zwin::GetParent(tab), zwin::WM_NOTIFY, kEditorTabControlId, reinterpret_cast<zwin::LPARAM>(&n));
    });
    ASSERT_EQ(ButtonText(h, kPreprocessButtonId), u"* Preprocess *");
    Press(h, kPreprocessButtonId);
    ASSERT_TRUE(UiDriver::WaitUntil([&] { return ButtonText(h, kPreprocessButtonId) == u"UnPreprocess"; }));
    RunFind(h);

    double x = 0.0, y = 0.0;
    Truth(&x, &y);
    InEditorThread([&] {
      CEditorState* state = GetInteractiveApp();
      ASSERT_NE(state->resultsList, nullptr);
      const CResultControl& list = *state->resultsList;
      const CResultColumns& columns = *state->operation.document->resultColumns;
      ASSERT_EQ(list.TopLevelRows().size(), 1u);
      EXPECT_NEAR(Number(Cell(list, columns, u"Pos X")), x, 0.5);
      EXPECT_NEAR(Number(Cell(list, columns, u"Pos Y")), y, 0.5);
      EXPECT_NEAR(Number(Cell(list, columns, u"Angle (\u00B0)")), kAngle, 0.5);
      EXPECT_GE(Number(Cell(list, columns, u"Score (%)")), 80.0);
    });

    // The occurrence in green (0x4000FF00) on the outline of the model's box, in the picture.
    SelectImageTab();
    zwin::WindowImage canvas;
    InEditorThread([&] {
      zwin::RedrawWindow(h, nullptr, nullptr, zwin::RDW_INVALIDATE | zwin::RDW_ALLCHILDREN | zwin::RDW_UPDATENOW);
      ASSERT_TRUE(zwin::SnapshotWindow(Tab()->ImageWindow()->m_hWnd, true, &canvas));
    });
    ASSERT_EQ(canvas.width, 320);
    int onOutline = 0, elsewhere = 0;
    const double a = kAngle * std::numbers::pi / 180.0;
    for (int py = 0; py < canvas.height; ++py) {
      for (int px = 0; px < canvas.width; ++px) {
        if (canvas.At(px, py) != 0x00FF00) continue;
        const double dx = px - (160.0 + kShiftX), dy = py - (120.0 + kShiftY);
        const double mx = dx * std::cos(a) - dy * std::sin(a), my = dx * std::sin(a) + dy * std::cos(a);
        const bool near = (std::abs(std::abs(mx) - 60.0) <= 2.5 && std::abs(my) <= 52.5) ||
                          (std::abs(std::abs(my) - 50.0) <= 2.5 && std::abs(mx) <= 62.5);
        (near ? onOutline : elsewhere) += 1;
      }
    }
    EXPECT_GT(onOutline, 300);
    EXPECT_LT(elsewhere, onOutline / 10);
    if (path == zkeltest::Path::RecordedChecked) {
      Snapshot(h, "image_tab_find.png");
      InEditorThread([this] { Tab()->Band().SetValid(false); });
    }
    driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), 0);
  }
}

// A band held long enough, away from the copy: the find sees only the image under it. At zoom 2
// the band's window pixels are halved into image pixels before the find takes the child: 260 x 220
// window pixels from the origin miss the copy, which the same rectangle read at zoom 1 would hold.
// Without the band the whole image is searched.
TEST_F(ImageTabFindTest, ARubberBandLimitsTheFindToTheImageUnderIt) {
  struct Case {
    int zoomIns;
    zwin::POINT from, to;
    zwin::RECT image;
  };
  const Case cases[] = {
      {0, {5, 5}, {70, 60}, {5, 5, 70, 60}},
      {1, {3, 3}, {263, 223}, {1, 1, 131, 111}},
  };
  ZkelPreprocess(context_, Z_DEFAULT);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoomIns);
    UiDriver driver;
    zwin::HWND h = OpenContextWindow(driver, context_);
    ASSERT_NE(Tab(), nullptr);
    ShowTarget(targetPath_);
    for (int i = 0; i < c.zoomIns; ++i) Click(kImageZoomInId);
    HoldBand(c.from, c.to);
    zwin::RECT band{};
    bool valid = false;
    InEditorThread([&] {
      valid = Tab()->Band().IsValid();
      band = Tab()->Band().GetImageRect(Tab()->Zoom());
    });
    ASSERT_TRUE(valid);
    EXPECT_EQ(band.left, c.image.left);
    EXPECT_EQ(band.top, c.image.top);
    EXPECT_EQ(band.right, c.image.right);
    EXPECT_EQ(band.bottom, c.image.bottom);
    RunFind(h);
    EXPECT_EQ(Occurrences(), 0);
    if (c.zoomIns == 0) Snapshot(h, "image_tab_band_find.png");
    InEditorThread([this] {
      Tab()->Band().SetValid(false);
      Tab()->ImageWindow()->Invalidate();
    });
    RunFind(h);
    EXPECT_EQ(Occurrences(), 1);
    driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), 0);
  }
}

// A circle context found in the image tab: the columns its occurrences do not register are hidden
// in the results list after the find; the scale, polarity and user label stay.
TEST_F(ImageTabFindTest, ACircleResultHidesTheColumnsItsOccurrencesDoNotSupport) {
  ZorId circles = 0;
  ZkelAlloc(zor::kDefaultSystem, kCircleContext, Z_DEFAULT, &circles);
  ASSERT_NE(circles, 0);
  ZkelDefineDouble(circles, Z_CIRCLE, Z_DEFAULT, 30.0, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT);
  ZkelPreprocess(circles, Z_DEFAULT);
  zkeltest::ShapeCanvas canvas(320, 240, 40.0);
  canvas.Disc(150.3, 110.7, 30.0, 200.0);
  const zor::ZorId disc = canvas.MakeImage();
  const std::filesystem::path png = folder_ / "disc.png";
  ASSERT_TRUE(zor::SaveImageFile(disc, png.string()));
  zor::FreeBuffer(disc);

  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver, circles);
  ASSERT_NE(Tab(), nullptr);
  ShowTarget(png.string());
  RunFind(h);
  const std::pair<const char16_t*, bool> columns[] = {
      {u"Target Score (%)", false}, {u"Target Coverage (%)", false}, {u"Width", false},
      {u"Height", false},           {u"Corner Radius", false},       {u"Scale", true},
      {u"Polarity", true},          {u"User Label", true},           {u"Pos X", true},
  };
  InEditorThread([&] {
    CEditorState* state = GetInteractiveApp();
    ASSERT_NE(state->resultsList, nullptr);
    const CResultControl& list = *state->resultsList;
    const CResultColumns& table = *state->operation.document->resultColumns;
    ASSERT_EQ(list.TopLevelRows().size(), 1u);
    EXPECT_NEAR(Number(Cell(list, table, u"Pos X")), 150.3, 0.5);
    for (const auto& [title, visible] : columns) {
      const std::int64_t i = table.IndexOf(title);
      ASSERT_GE(i, 0) << zwin::Utf8FromUtf16(title);
      EXPECT_EQ(table.At(i).visible != 0, visible) << zwin::Utf8FromUtf16(title);
      EXPECT_EQ(list.Columns().at(static_cast<std::size_t>(i)).width != 0, visible) << zwin::Utf8FromUtf16(title);
    }
  });
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
  ZkelFree(circles);
}

}  // namespace
