// The "Advanced 2" page of circle and ellipse contexts on a small host pane: its lists and what
// they write, the typed values' limits, the controls without a model and during a find, and the
// cursor read-out in model units.
#include <cstdio>

#include "editor/shapes/shape_model_advanced2.h"
#include "test_shape_pages_support.h"

namespace {

using zkeltest::kCircleKind;
using zkeltest::kEllipseKind;
using Texts = std::vector<std::u16string>;
constexpr ZorInt64 kAsDouble = 0x5000000000LL;

std::u16string Utf16(const char* narrow) {
  std::u16string out;
  for (const char* p = narrow; *p != 0; ++p) out += static_cast<char16_t>(*p);
  return out;
}

class ShapeAdvanced2PageTest : public zkeltest::ShapePageTest<CShapeModelControlAdvanced2> {
 protected:
  void Open() { OpenPage(kShapeAdvanced2Template); }
};

TEST_F(ShapeAdvanced2PageTest, ChoicesAndTypedValuesAreWrittenToTheSelectedModel) {
  struct Case {
    int id;
    ZorInt64 type;
    Texts entries;
    std::u16string star;
    double starValue;
    std::u16string typed;
    double written;      // while typing
    std::u16string left; // after the field lost the focus
  } cases[] = {
      {1296, Z_COVERAGE_MAX, {u"Default", u"100*", u"(Value)"}, u"100*", 100.0, u"120", 100.0, u"100"},
      {1297, Z_FIT_SCORE_MIN, {u"Default", u"0*", u"(Value)"}, u"0*", 0.0, u"42.5", 42.5, u"42.5"},
  };
  for (ZorInt64 kind : {kCircleKind, kEllipseKind})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << kind << " " << c.id);
      MakeContext(kind);
      Open();
      EXPECT_EQ(Entries(c.id), c.entries);
      EXPECT_TRUE(Enabled(c.id));
      Choose(c.id, u"Default");
      EXPECT_EQ(ZkelInquire(document_.contextId, 0, c.type, nullptr), Z_DEFAULT);
      Choose(c.id, c.star);
      EXPECT_EQ(Model(0, c.type), c.starValue);
      EXPECT_GE(pane_->applied, 2);
      Type(c.id, c.typed);
      EXPECT_EQ(Model(0, c.type), c.written);
      EXPECT_GE(pane_->edited, 1);
      Notify(c.id, zwin::CBN_KILLFOCUS);
      EXPECT_EQ(Text(c.id), c.left);
      EXPECT_EQ(Model(0, c.type), c.written);
    }
}

TEST_F(ShapeAdvanced2PageTest, AllModelsSelectedWriteEveryModel) {
  MakeContext(kEllipseKind);
  document_.selectedModel = kAllModels;
  Open();
  Choose(1297, u"(Value)");
  Type(1297, u"30");
  EXPECT_EQ(Model(0, Z_FIT_SCORE_MIN), 30.0);
  Choose(1296, u"100*");
  EXPECT_EQ(Model(0, Z_COVERAGE_MAX), 100.0);
  // No single model to show.
  EXPECT_FALSE(Enabled(kModelZoomInId));
  EXPECT_TRUE(Enabled(1297));
}

TEST_F(ShapeAdvanced2PageTest, WithoutAModelOrDuringAFindNothingCanBeChanged) {
  MakeContext(kCircleKind, 0);
  Open();
  for (int id : {1296, 1297, kModelZoomInId, kModelZoomOutId}) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_EQ(Text(kModelReadOutId), u"x: 0   y: 0");
  zwin::SendMessageW(page_->m_hWnd, zwin::WM_MOUSEMOVE, 0, zwin::MAKELPARAM(20, 20));
  EXPECT_EQ(Text(kModelReadOutId), u"x: 0   y: 0");

  MakeContext(kCircleKind);
  StartEditorState();
  Open();
  EXPECT_TRUE(Enabled(1296));
  state_->operationRunning = 1;
  EXPECT_EQ(zwin::SendMessageW(page_->m_hWnd, 0x8004, 0, 0), 1);
  EXPECT_FALSE(Enabled(1296));
  EXPECT_FALSE(Enabled(1297));
  EXPECT_TRUE(Enabled(kModelZoomInId));
  state_->operationRunning = 0;
  EXPECT_EQ(zwin::SendMessageW(page_->m_hWnd, 0x8006, 0, 0), 1);
  EXPECT_TRUE(Enabled(1297));
  document_.inquireOnly = 1;
  page_->UpdateControls(true);
  EXPECT_FALSE(Enabled(1296));
  EXPECT_TRUE(Enabled(kModelZoomOutId));
}

TEST_F(ShapeAdvanced2PageTest, TheReadOutShowsModelUnits) {
  // A shape model is synthetic (the read-out has decimals) and its view starts at the model's
  // origin (inquire types 2007 and 2008), which the read-out subtracts.
  struct Case {
    double zoom;
    int x, y;
    double modelX, modelY;  // before the origin is subtracted
  } cases[] = {
      {2.0, 5, 0, 2.0, -0.5},
      {2.0, 0, 0, -0.5, -0.5},
      {1.0, 7, 3, 7.0, 3.0},
  };
  for (ZorInt64 kind : {kCircleKind, kEllipseKind})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << kind << " " << c.zoom << " " << c.x);
      MakeContext(kind);
      document_.pageZooms[0] = c.zoom;
      Open();
      ASSERT_EQ(page_->View().GetZoomFactor(), c.zoom);
      const double originX = Model(0, 2007 | kAsDouble), originY = Model(0, 2008 | kAsDouble);
      char expected[96] = {};
      std::snprintf(expected, sizeof expected, "x: %.2f   y: %.2f", c.modelX - originX, c.modelY - originY);
      EXPECT_EQ(ReadOutAt(c.x, c.y), Utf16(expected));
    }
}

}  // namespace
