// The templates of the model settings pages, as their register functions put them into the
// editor's module: the view the pages share, laid out alike, and each page's own controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "editor/core/window_scope.h"
#include "editor/models/model_control_advanced.h"
#include "editor/models/model_control_normal.h"
#include "editor/shapes/shape_ellipse_model_advanced.h"
#include "editor/shapes/shape_ellipse_model_normal.h"
#include "editor/shapes/shape_model_advanced2.h"
#include "platform/ui/resources.h"

namespace {

struct PageTemplateCase {
  const char* name;
  void (*registerTemplate)();
  std::uint32_t id;
  short cx, cy;
  const char16_t* readOutClass;  // the read-out is an edit on some pages, a static on others
  std::vector<int> controls;     // each stands once in the template
};

// Cases print as their names in listings and failure messages.
void PrintTo(const PageTemplateCase& c, std::ostream* os) { *os << c.name; }

const PageTemplateCase kCases[] = {
    {"GeometricNormal", RegisterModelNormalTemplate, kModelNormalTemplate, 323, 159, u"EDIT",
     {1012, 1209, 1073, 1002, 1284, 1285, 1003, 1286, 1004, 1011, 1009, 1010, 1283, 1280, 1008, 1281, 1006, 1282, 1007}},
    {"EllipseNormal", RegisterShapeEllipseNormalTemplate, kEllipseModelNormalTemplate, 323, 159, u"STATIC",
     {1012, 1029, 1073, 1002, 1008, 1006, 1007, 1011, 1009, 1010, 1291, 1292, 1293, 1294}},
    {"ShapeAdvanced2", RegisterShapeAdvanced2Template, kShapeAdvanced2Template, 323, 159, u"STATIC", {1296, 1297}},
    {"GeometricAdvanced", RegisterModelAdvancedTemplate, kModelAdvancedTemplate, 326, 160, u"EDIT",
     {1218, 1025, 1026, 1027, 1029, 1013, 1217, 1005, 1014, 1016, 1006, 1015, 1017, 1019, 1020, 1022, 1288, 1021, 1287,
      1024, 1290, 1289}},
    {"EllipseAdvanced", RegisterShapeEllipseAdvancedTemplate, kEllipseModelAdvancedTemplate, 326, 160, u"EDIT",
     {1218, 1025, 1026, 1027, 1013, 1289, 1217, 1005, 1014, 1016, 1006, 1015, 1017, 1019, 1020, 1022, 1021, 1295}},
};

const zwin::DialogItemTemplate* Item(const zwin::DialogTemplate& t, int id) {
  for (const zwin::DialogItemTemplate& item : t.items)
    if (item.id == id) return &item;
  return nullptr;
}

class ModelPageTemplateTest : public ::testing::TestWithParam<PageTemplateCase> {};

TEST_P(ModelPageTemplateTest, TheViewComesFirstAndEveryControlOnce) {
  const PageTemplateCase& c = GetParam();
  c.registerTemplate();
  c.registerTemplate();  // once only
  const zwin::DialogTemplate* t = zwin::FindDialogTemplate(EditorResourceModule(), c.id);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->cx, c.cx);
  EXPECT_EQ(t->cy, c.cy);
  EXPECT_EQ(t->fontName, u"MS Shell Dlg");
  EXPECT_EQ(t->pointSize, 8);

  // Frame, scroll bars, read-out, zoom label and text, zoom buttons: the same order on every page.
  const int view[] = {kViewFrameId, kModelVScrollId,  kModelHScrollId, kModelReadOutId,
                      kNoControlId, kModelZoomTextId, kModelZoomInId,  kModelZoomOutId};
  ASSERT_GT(t->items.size(), std::size(view) + c.controls.size());
  for (std::size_t i = 0; i < std::size(view); ++i) EXPECT_EQ(t->items[i].id, view[i]) << i;
  EXPECT_EQ(t->items[0].cx, 146);
  EXPECT_EQ(t->items[0].cy, 129);
  EXPECT_EQ(t->items[3].className, c.readOutClass);
  EXPECT_EQ(t->items[4].text, u"Zoom:");
  EXPECT_EQ(t->items[5].text, u"1/16");

  for (int id : c.controls) {
    const auto n = std::count_if(t->items.begin(), t->items.end(), [&](const auto& item) { return item.id == id; });
    EXPECT_EQ(n, 1) << id;
  }
  // Only "Auto Define" waits hidden for a model to define.
  for (const zwin::DialogItemTemplate& item : t->items)
    EXPECT_EQ((item.style & zwin::WS_VISIBLE) == 0, item.id == kAutoDefineId) << item.id;
}

INSTANTIATE_TEST_SUITE_P(Pages, ModelPageTemplateTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModelPageTemplates, CalibrationAndSagittaShareOnePlace) {
  RegisterModelAdvancedTemplate();
  const zwin::DialogTemplate* t = zwin::FindDialogTemplate(EditorResourceModule(), kModelAdvancedTemplate);
  ASSERT_NE(t, nullptr);
  for (auto [a, b] : {std::pair{CModelControlAdvanced::kCalibrationGroup, CModelControlAdvanced::kSagittaGroup},
                      std::pair{CModelControlAdvanced::kCalibrationCombo, CModelAdvancedPage::kSagitta}}) {
    const zwin::DialogItemTemplate* first = Item(*t, a);
    const zwin::DialogItemTemplate* second = Item(*t, b);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(std::tie(first->x, first->y, first->cx, first->cy), std::tie(second->x, second->y, second->cx, second->cy));
  }
  // The ellipse page's sagitta tolerance sits at the top right instead, and its separation group
  // is taller for the separation factor.
  RegisterShapeEllipseAdvancedTemplate();
  const zwin::DialogTemplate* e = zwin::FindDialogTemplate(EditorResourceModule(), kEllipseModelAdvancedTemplate);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(Item(*e, CModelAdvancedPage::kSagitta), nullptr);
  EXPECT_EQ(Item(*e, CModelAdvancedPage::kSagitta)->y, 35);
  EXPECT_GT(Item(*e, CShapeEllipseModelControlAdvanced::kSeparationFactor)->y, Item(*e, 1022)->y);
}

}  // namespace
