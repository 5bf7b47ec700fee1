// Every tab of the model list pane shown as a user does, for each kind of context: each control of
// the page lies inside the page area (frame 1021), and the texts of its statics, buttons and
// combos fit their controls. A PNG of each tab goes beside the other pictures.
#include <gtest/gtest.h>

#include <string>

#include "template_fit.h"
#include "test_model_control_fixture.h"

namespace {

using zkeltest::ModelPaneTest;
using zkeltest::UiDriver;

constexpr int kPageAreaFrameId = 1021;

class ModelPagesFitTest : public ModelPaneTest, public ::testing::WithParamInterface<ZorInt64> {
 protected:
  ZorInt64 Kind() const override { return GetParam(); }
};

TEST_P(ModelPagesFitTest, EveryPageShowsEveryControlInsideThePageArea) {
  // A model, so that the pages fill their lists from it.
  ZkelDefineDouble(context_, Z_CIRCLE, Z_DEFAULT, 20.0, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT);
  UiDriver driver;
  zwin::HWND h = Open(driver);
  CModelControl* pane = Pane();
  ASSERT_NE(pane, nullptr);
  const int tabs = static_cast<int>(TabTitles(pane).size());
  ASSERT_GE(tabs, 3);
  zwin::RECT area{};
  InEditorThread([&] { zwin::GetWindowRect(zwin::GetDlgItem(pane->m_hWnd, kPageAreaFrameId), &area); });
  ASSERT_GT(area.right - area.left, 0);
  for (int tab = 0; tab < tabs; ++tab) {
    SCOPED_TRACE(testing::Message() << "tab " << tab);
    ClickPaneTab(h, tab);
    InEditorThread([&] {
      CSettingsPageBase* page = pane->CurrentPage();
      ASSERT_NE(page, nullptr);
      for (zwin::HWND c : zwin::ChildWindows(page->m_hWnd)) {
        if (!(zwin::GetWindowLongPtrW(c, zwin::GWL_STYLE) & zwin::WS_VISIBLE)) continue;
        zwin::RECT r{};
        zwin::GetWindowRect(c, &r);
        EXPECT_TRUE(r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom)
            << "control " << zwin::GetDlgCtrlID(c) << " \"" << zwin::Utf8FromUtf16(zwin::GetWindowText(c)) << "\" at ("
            << r.left - area.left << ", " << r.top - area.top << ", " << r.right - area.left << ", "
            << r.bottom - area.top << ") of " << area.right - area.left << " x " << area.bottom - area.top;
      }
      for (const zkeltest::TextMisfit& m : zkeltest::TextMisfits(page->m_hWnd))
        ADD_FAILURE() << "control " << m.id << ": \"" << zwin::Utf8FromUtf16(m.text) << "\" needs " << m.need.cx << " x "
                      << m.need.cy << " pixels in " << m.have.cx << " x " << m.have.cy;
    });
    Snapshot(h, ("model_pane_kind" + std::to_string(GetParam()) + "_tab" + std::to_string(tab) + ".png").c_str());
  }
  driver.CloseOk(h);
  driver.Result();
}

// Geometric, circle and ellipse contexts: their tabs hold every model page.
INSTANTIATE_TEST_SUITE_P(Kinds, ModelPagesFitTest, ::testing::Values(Z_GEOMETRIC, 0x10000, 0x20000));

}  // namespace
