// The "Model Controls" page of ellipse contexts on a small host pane: its lists and what they
// write, the aspect ratio bounded by the model, the number with every model selected, the
// controls during a find, the read-out in model units and a picture of the drawn ellipse.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "editor/shapes/shape_ellipse_model_normal.h"
#include "platform/ui/gdi.h"
#include "test_shape_pages_support.h"

namespace {

using zkeltest::kEllipseKind;
using Texts = std::vector<std::u16string>;
constexpr ZorInt64 kAsDouble = 0x5000000000LL;
// The combos whose enabled state is checked together. The zoom buttons are not among them, because
// they stay enabled during a find.
constexpr int kAllCombos[] = {1012, 1073, 1002, 1006, 1007, 1008, 1009, 1010, 1011, 1291, 1292, 1293, 1294, 1029};

// Widens byte by byte, which is right only for ASCII. The callers pass numbers and labels
// formatted by snprintf, which stay within it.
std::u16string Utf16(const char* narrow) {
  std::u16string out;
  for (const char* p = narrow; *p != 0; ++p) out += static_cast<char16_t>(*p);
  return out;
}

class ShapeEllipseNormalPageTest : public zkeltest::ShapePageTest<CShapeEllipseModelControlNormal> {
 protected:
  void Open() { OpenPage(kEllipseModelNormalTemplate); }
};

TEST_F(ShapeEllipseNormalPageTest, ChoicesAreWrittenToTheSelectedModel) {
  // The rows run in order on one model, so a later row for the same combo, such as the second one
  // for 1029, starts from what the earlier one wrote.
  const zkeltest::CComboChoice cases[] = {
      {1010, u"Infinite", Z_SCALE_MAX_FACTOR, -1.0},
      {1292, u"Circle", Z_MODEL_ASPECT_RATIO_MIN_FACTOR, 8216.0},
      {1291, u"Circle", Z_MODEL_ASPECT_RATIO, 8216.0},
      {1293, u"Infinite", Z_MODEL_ASPECT_RATIO_MAX_FACTOR, -1.0},
      {1029, u"Any", Z_POLARITY, static_cast<double>(0x11000000)},
      {1029, u"Same", Z_POLARITY, -1.0},
      {1294, u"Disable", Z_SEARCH_ASPECT_RATIO_CONSTRAINT, static_cast<double>(Z_DISABLE)},
      {1012, u"All", Z_NUMBER, static_cast<double>(Z_ALL)},
      {1073, u"60*", Z_ACCEPTANCE, 60.0},
  };
  MakeContext(kEllipseKind);
  Open();
  EXPECT_EQ(Entries(1029), (Texts{u"Default", u"Same", u"Same/Reverse*", u"Reverse", u"Any"}));
  EXPECT_EQ(Entries(1291), (Texts{u"Default", u"1.0*", u"Circle", u"(Value)"}));
  for (int id : kAllCombos) EXPECT_TRUE(Enabled(id)) << id;
  for (const zkeltest::CComboChoice& c : cases) {
    SCOPED_TRACE(c.id);
    // Taken before the choice, so that one choice must notify the pane exactly once; a repeated or
    // missing notification fails the row.
    const int applied = pane_->applied;
    Choose(c.id, c.entry);
    EXPECT_EQ(Model(0, c.type | kAsDouble), c.value);
    EXPECT_EQ(pane_->applied, applied + 1);
  }
  const zwin::CString* text = page_->CodeText().Find(1291);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text->GetString()), u"ZkelControl (..., Index..., Z_MODEL_ASPECT_RATIO...)");
}

TEST_F(ShapeEllipseNormalPageTest, TheAspectRatioIsBoundedByTheModelsOwnRatio) {
  MakeContext(kEllipseKind);
  Open();
  // Height over width as the model reports them: for the fixture's ellipse of 20 by 14 this is 14
  // / 20, about 0.7.
  const double ratio = Model(0, 317 | kAsDouble) / Model(0, 0x10000 | kAsDouble);
  ASSERT_GT(ratio, 0.0);
  double minimum = 0.0, defaultValue = 0.0;
  ShapeAspectRatioBounds(document_, &minimum, &defaultValue);
  EXPECT_EQ(minimum, ratio);
  EXPECT_EQ(defaultValue, ratio);
  // 0.25 lies below the ratio. The model must hold the bound as soon as the text is typed; the
  // visible text is checked after the focus has left.
  Type(1291, u"0.25");
  EXPECT_EQ(Model(0, Z_MODEL_ASPECT_RATIO), ratio);
  Notify(1291, zwin::CBN_KILLFOCUS);
  char shown[32] = {};
  std::snprintf(shown, sizeof shown, "%g", ratio);
  // Only three characters are compared, because the page may show more decimals than %g:
  // "0.700000" and "0.7" agree in "0.7".
  EXPECT_EQ(Text(1291).substr(0, 3), Utf16(shown).substr(0, 3));
  // Above the bound, so it reaches the model as typed.
  Type(1291, u"3");
  EXPECT_EQ(Model(0, Z_MODEL_ASPECT_RATIO), 3.0);

  // Without one selected model there is no ratio to bound by.
  for (ZorInt64 selected : {ZorInt64{-1}, ZorInt64{kAllModels}}) {
    // With no model or all models selected, the bounds fall back to 0.0 and 1.0, which must
    // overwrite the ratio left in both variables by the call above.
    document_.selectedModel = selected;
    ShapeAspectRatioBounds(document_, &minimum, &defaultValue);
    EXPECT_EQ(minimum, 0.0);
    EXPECT_EQ(defaultValue, 1.0);
  }
}

TEST_F(ShapeEllipseNormalPageTest, TypingANumberWithEveryModelSelectedWritesEveryModel) {
  MakeContext(kEllipseKind);
  // Set after MakeContext, which selects model 0, and before Open, so the page comes up with all
  // models selected.
  document_.selectedModel = kAllModels;
  Open();
  Choose(1012, u"(Value)");
  Type(1012, u"3");
  EXPECT_EQ(Model(0, Z_NUMBER | kAsDouble), 3.0);
  // A lower bound only: how often typing one text reports an edit is not fixed here.
  EXPECT_GE(pane_->edited, 1);
  // Nothing is typed into the context while no model is selected.
  document_.selectedModel = -1;
  Type(1012, u"7");
  EXPECT_EQ(Model(0, Z_NUMBER | kAsDouble), 3.0);
}

TEST_F(ShapeEllipseNormalPageTest, NothingCanBeChangedDuringAFindOrWithoutAModel) {
  MakeContext(kEllipseKind);
  StartEditorState();
  Open();
  // The flag changes before the message is sent, since the page is expected to read it when 0x8004
  // arrives. The answer 1 shows that the page handled the message.
  state_->operationRunning = 1;
  EXPECT_EQ(zwin::SendMessageW(page_->m_hWnd, 0x8004, 0, 0), 1);
  for (int id : kAllCombos) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_TRUE(Enabled(kModelZoomInId));
  // Remembered during the find, to show that enabling the combos again leaves the displayed value
  // alone.
  const std::u16string acceptance = Text(1073);
  state_->operationRunning = 0;
  EXPECT_EQ(zwin::SendMessageW(page_->m_hWnd, 0x8006, 0, 0), 1);
  for (int id : kAllCombos) EXPECT_TRUE(Enabled(id)) << id;
  EXPECT_EQ(Text(1073), acceptance);
  document_.inquireOnly = 1;
  // No message announces a change of inquireOnly in this test, so the page is told to update
  // directly.
  page_->UpdateControls(true);
  for (int id : kAllCombos) EXPECT_FALSE(Enabled(id)) << id;

  // Reset first, so that the combos below are disabled by the missing model and not by the
  // inquire-only document. Without a model the zoom button is disabled as well.
  document_.inquireOnly = 0;
  MakeContext(kEllipseKind, 0);
  Open();
  for (int id : kAllCombos) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_FALSE(Enabled(kModelZoomInId));
  EXPECT_EQ(Text(kModelReadOutId), u"x: 0   y: 0");
}

TEST_F(ShapeEllipseNormalPageTest, TheReadOutShowsModelUnits) {
  struct Case {
    double zoom;
    int x, y;
    // At zoom 2, pixel 5 gives 5 / 2 - 0.5 = 2.0 and pixel 0 gives -0.5. At zoom 1 there is no
    // shift, and pixel 7 stays 7.0.
    double modelX, modelY;  // before the model's origin is subtracted
  } cases[] = {
      {2.0, 5, 0, 2.0, -0.5},
      {1.0, 7, 3, 7.0, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    MakeContext(kEllipseKind);
    // Set between MakeContext and Open, so the page opens with this zoom.
    document_.pageZooms[0] = c.zoom;
    Open();
    const double originX = Model(0, 2007 | kAsDouble), originY = Model(0, 2008 | kAsDouble);
    char expected[96] = {};
    std::snprintf(expected, sizeof expected, "x: %.2f   y: %.2f", c.modelX - originX, c.modelY - originY);
    EXPECT_EQ(ReadOutAt(c.x, c.y), Utf16(expected));
  }
}

TEST_F(ShapeEllipseNormalPageTest, APictureShowsTheEllipseDrawnIntoTheView) {
  MakeContext(kEllipseKind);
  Open();
  page_->RedrawModelView();
  zwin::CWnd* view = page_->View().ViewWindow();
  ASSERT_NE(view, nullptr);
  // RDW_UPDATENOW paints before the call returns, so the snapshot below shows the redrawn view and
  // not an earlier state.
  zwin::RedrawWindow(pane_->m_hWnd, nullptr, nullptr, zwin::RDW_INVALIDATE | zwin::RDW_ALLCHILDREN | zwin::RDW_UPDATENOW);
  zwin::WindowImage shot;
  ASSERT_TRUE(zwin::SnapshotWindow(view->m_hWnd, true, &shot));
  // The ellipse is what differs from the view's corner; its top and bottom extremes lie on its
  // middle column and its left and right extremes on its middle row.
  const std::uint32_t background = shot.At(0, 0);
  // The box starts inside out, so the first differing pixel sets all four sides. If nothing was
  // drawn, bottom stays -1 and the assertion after the loops stops the test.
  int top = shot.height, bottom = -1, left = shot.width, right = -1;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (shot.At(x, y) != background) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        left = std::min(left, x);
        right = std::max(right, x);
      }
  ASSERT_GE(bottom, 0);
  // A top and left above 0 mean that the ellipse keeps clear of these edges and is not cut off
  // there.
  EXPECT_GT(top, 0);
  EXPECT_GT(left, 0);
  EXPECT_GT(right - left, bottom - top);  // wider than high
  // Finds the first and last drawn column of a row. *last is written only when the row has a drawn
  // pixel, which the row at top has by construction.
  auto columnsOfRow = [&](int y, int* first, int* last) {
    *first = -1;
    for (int x = 0; x < shot.width; ++x)
      if (shot.At(x, y) != background) {
        if (*first < 0) *first = x;
        *last = x;
      }
  };
  int first = 0, last = 0;
  columnsOfRow(top, &first, &last);
  // Sums are compared instead of midpoints to avoid rounding. With left 10 and right 49 the sum is
  // 59, and a top row from 28 to 31 also gives 59; a difference of 2 allows the middle to be off
  // by one pixel.
  EXPECT_LE(std::abs((first + last) - (left + right)), 2) << "top extreme off the middle column";
  int upper = -1, lower = -1;
  for (int y = 0; y < shot.height; ++y)
    if (shot.At(left, y) != background) {
      if (upper < 0) upper = y;
      lower = y;
    }
  EXPECT_LE(std::abs((upper + lower) - (top + bottom)), 2) << "left extreme off the middle row";
  const std::filesystem::path pictures = std::filesystem::path(ZKEL_BUILD_DIR) / "pictures" / "editor";
  std::filesystem::create_directories(pictures);
  // Saves the whole pane with its controls, whereas the checks above looked only at the view.
  EXPECT_TRUE(zwin::SaveSnapshotPng(pane_->m_hWnd, true, (pictures / "ellipse_model_controls.png").string()));
}

}  // namespace
