// A small host pane for the model pages of circle and ellipse contexts: the page made on a
// document of the fixture's own, driven by its control ids.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "editor/core/document.h"
#include "editor/core/editor_state.h"
#include "editor/core/settings_page_base.h"
#include "editor/core/window_scope.h"
#include "editor/models/model_view.h"
#include "platform/mfc/controls.h"
#include "platform/ui/zwin.h"
#include "support/host_fixture.h"
#include "support/page_controls.h"
#include "zor/buffers.h"
#include "zorkel/zorkel.h"

namespace zkeltest {

inline constexpr ZorInt64 kCircleKind = 0x10000;
inline constexpr ZorInt64 kEllipseKind = 0x20000;

// An entry of a page's combo and the value it writes to the model.
struct CComboChoice {
  int id;
  std::u16string entry;
  ZorInt64 type;
  double value;
};

template <class Page>
class ShapePageTest : public LeakCheckedHostTest, protected CPageControls {
 protected:
  zwin::HWND PageWindow() const override { return page_->m_hWnd; }

  void SetUp() override {
    LeakCheckedHostTest::SetUp();
    document_.m_bAutoDelete = zwin::FALSE;  // the fixture owns it
  }
  void TearDown() override {
    ClosePage();
    if (state_) ReleaseInteractiveApp();
    resources_.reset();
    if (document_.contextId != 0) ZkelFree(document_.contextId);
    LeakCheckedHostTest::TearDown();
  }
  // A context of the kind with one model (a circle of radius 20, or an ellipse 20 by 14) selected.
  void MakeContext(ZorInt64 kind, int models = 1) {
    if (document_.contextId != 0) ZkelFree(document_.contextId);
    ZkelAlloc(zor::kDefaultSystem, kind, Z_DEFAULT, &document_.contextId);
    ASSERT_NE(document_.contextId, 0);
    document_.contextType = kind;
    const double def = static_cast<double>(Z_DEFAULT);
    for (int i = 0; i < models; ++i)
      ZkelDefineDouble(document_.contextId, kind == kCircleKind ? 8 : 16, def, 20.0, kind == kCircleKind ? def : 14.0,
                       def, def);
    ASSERT_EQ(ZkelInquire(document_.contextId, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr), models);
    document_.selectedModel = models > 0 ? 0 : -1;
  }
  void StartEditorState() {
    ASSERT_TRUE(CheckInteractiveThread(kOpenedByControl));
    state_ = GetInteractiveApp();
  }
  void OpenPage(zwin::UINT templateId) {
    ClosePage();
    OpenModelPage(document_, templateId, resources_, pane_, page_);
  }
  void ClosePage() { CloseModelPage(pane_, page_); }
  double Model(ZorInt64 index, ZorInt64 type) const {
    double v = 0.0;
    ZkelInquire(document_.contextId, index, type, &v);
    return v;
  }
  // The read-out after the pointer moved to a pixel of the view window.
  std::u16string ReadOutAt(int x, int y) {
    zwin::CWnd* view = page_->View().ViewWindow();
    if (view == nullptr) return u"<no view>";
    zwin::RECT r{};
    zwin::GetWindowRect(view->m_hWnd, &r);
    zwin::POINT p{r.left + x, r.top + y};
    zwin::ScreenToClient(page_->m_hWnd, &p);
    zwin::SendMessageW(page_->m_hWnd, zwin::WM_MOUSEMOVE, 0, zwin::MAKELPARAM(p.x, p.y));
    return Text(kModelReadOutId);
  }

  CDoc document_;
  std::unique_ptr<CResourceModuleSwitch> resources_;
  std::unique_ptr<CModelPaneStandIn> pane_;
  Page* page_ = nullptr;
  CEditorState* state_ = nullptr;
};

}  // namespace zkeltest
