// The "Models Context" window's layout played by a user through the exported API: the three
// panes, a setting chosen and one typed, preprocessing done and undone from its button, the tabs
// of the context sheet pictured; and the order in which a change in the context pane refreshes
// the panes, recorded by panes that note their refreshes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/editor_launchers.h"
#include "editor/core/window_scope.h"
#include "editor/models/model_control.h"
#include "test_layout_fixture.h"

namespace {

using zkeltest::ContextWindowTest;
using zkeltest::kDef;
using zkeltest::UiDriver;

// Both tests act as the user from the test's thread while the window runs in the driver's thread,
// and they check the context by inquiry as well as the texts on screen. The second test replaces
// the three panes with subclasses that write their names into the vector behind this pointer, then
// refresh as usual. Pointer and vector are used in the editor's thread while the window is open,
// so they need no lock.
std::vector<std::string>* g_refreshes = nullptr;
// Without a vector set this does nothing, so refreshes outside the recorded stretch leave no
// trace.
void Note(const char* pane) {
  if (g_refreshes) g_refreshes->push_back(pane);
}

class CRecordingOperations : public COperations {
  DECLARE_DYNCREATE(CRecordingOperations)

 public:
  // The name is noted ahead of the base call, so the list gives the order in which refreshes
  // begin, even if one started another.
  void Refresh(bool flag) override {
    Note("operations");
    COperations::Refresh(flag);
  }
};
class CRecordingModelPane : public CModelControl {
  DECLARE_DYNCREATE(CRecordingModelPane)

 public:
  void Refresh(bool flag) override {
    Note("models");
    CModelControl::Refresh(flag);
  }
};
class CRecordingContextPane : public CContextControl {
  DECLARE_DYNCREATE(CRecordingContextPane)

 public:
  void Refresh(bool flag) override {
    Note("context");
    CContextControl::Refresh(flag);
  }
};
class CRecordingLayout : public CLayoutManager {
  DECLARE_DYNCREATE(CRecordingLayout)

 public:
  // Slots 0, 1 and 2 are operations, models and context; the refresh order expected below is slots
  // 1, 0, 2.
  CRecordingLayout() {
    m_paneClasses[0] = RUNTIME_CLASS(CRecordingOperations);
    m_paneClasses[1] = RUNTIME_CLASS(CRecordingModelPane);
    m_paneClasses[2] = RUNTIME_CLASS(CRecordingContextPane);
  }
};

// kRecording names the layout by the string "CRecordingLayout" and the slots hold run-time
// classes, so these classes need their run-time records and a default constructor.
IMPLEMENT_DYNCREATE(CRecordingOperations, COperations)
IMPLEMENT_DYNCREATE(CRecordingModelPane, CModelControl)
IMPLEMENT_DYNCREATE(CRecordingContextPane, CContextControl)
IMPLEMENT_DYNCREATE(CRecordingLayout, CLayoutManager)

class LayoutTest : public ContextWindowTest {};

TEST_F(LayoutTest, AUserChoosesTypesAndPreprocessesThroughTheWindow) {
  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver);
  CLayoutManager* layout = Layout();
  ASSERT_NE(layout, nullptr);
  InEditorThread([&] {
    ASSERT_NE(layout->OperationsPane(), nullptr);
    ASSERT_NE(layout->ModelPane(), nullptr);
    ASSERT_NE(layout->ContextPane(), nullptr);
    EXPECT_EQ(layout->OperationsPane()->GetDlgCtrlID(), 2034);
    EXPECT_EQ(layout->ModelPane()->GetDlgCtrlID(), 2036);
    EXPECT_EQ(layout->ContextPane()->GetDlgCtrlID(), 2035);
    for (zwin::CWnd* pane : {static_cast<zwin::CWnd*>(layout->OperationsPane()),
                             static_cast<zwin::CWnd*>(layout->ModelPane()), static_cast<zwin::CWnd*>(layout->ContextPane())})
      EXPECT_TRUE(pane->IsWindowVisible());
    EXPECT_EQ(GetInteractiveApp()->systemId, zor::kDefaultSystem);
  });
  Snapshot(h, "context_control_tab.png");

  driver.Choose(h, 1051, 3);  // "High"
  EXPECT_EQ(Text(h, 1051), u"High");
  driver.TypeInto(h, 1050, u"7");
  // The keys are handled in another thread, so the context is polled until it answers 7.
  ASSERT_TRUE(UiDriver::WaitUntil([&] {
    ZorInt64 n = 0;
    InEditorThread([&] { n = ZkelInquire(context_, Z_CONTEXT, Z_NUMBER, nullptr); });
    return n == 7;
  }));

  driver.Click(h, kPreprocessButtonId);
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return Text(h, kPreprocessButtonId) == u"UnPreprocess"; }));
  InEditorThread([&] { EXPECT_NE(ZkelInquire(context_, Z_CONTEXT, Z_PREPROCESSED, nullptr), 0); });
  EXPECT_TRUE(Enabled(h, kFindButtonId));
  driver.Click(h, kPreprocessButtonId);
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return Text(h, kPreprocessButtonId) == u"* Preprocess *"; }));
  InEditorThread([&] { EXPECT_EQ(ZkelInquire(context_, Z_CONTEXT, Z_PREPROCESSED, nullptr), 0); });
  EXPECT_FALSE(Enabled(h, kFindButtonId));

  ClickSheetTab(h, 1);
  Snapshot(h, "context_advanced_tab.png");
  ClickSheetTab(h, 2);
  Snapshot(h, "context_line_extractor_tab.png");
  // After the close the invoker window is destroyed and InEditorThread could no longer run code,
  // so the context is asked directly. The result 0 is what the thread function in Open returns
  // once the exported call has come back.
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
  EXPECT_EQ(ZkelInquire(context_, Z_CONTEXT, Z_SPEED, nullptr), 3);
  EXPECT_EQ(ZkelInquire(context_, Z_CONTEXT, Z_NUMBER, nullptr), 7);
}

TEST_F(LayoutTest, AChangeInTheContextPaneRefreshesModelsOperationsThenContext) {
  // Static, so the lambda run in the driver's thread uses it without a capture.
  static constexpr CEditorWindowKind kRecording{
      u"Models Context", kLayoutTemplate, "CRecordingLayout", kOpenedByControl, 1, 1, 1, 1, 0};
  std::vector<std::string> refreshes;
  UiDriver driver;
  Open(driver, [this] {
    AFX_MANAGE_STATE(zwin::AfxGetStaticModuleState());
    CEditorLaunchRecord record;
    record.contextId = context_;
    record.ownerSystemId = zor::kDefaultSystem;
    record.modelWindow = 1;
    record.contextWindow = 1;
    CModelsContextSession session(kEditorModuleName, record);
    RunModelWindow(session, kRecording);
  });
  zwin::HWND h = driver.WaitFor(u"Models Context");
  // Set once the window is up, so the refreshes of its opening are not counted.
  InEditorThread([&] { g_refreshes = &refreshes; });
  driver.Choose(h, 1052, 3);  // "Accuracy:" "High"
  ASSERT_TRUE(UiDriver::WaitUntil([&] {
    std::size_t n = 0;
    InEditorThread([&] { n = refreshes.size(); });
    return n >= 3;
  }));
  InEditorThread([&] {
    // The whole list is compared before the next notification, which may add further names.
    EXPECT_EQ(refreshes, (std::vector<std::string>{"models", "operations", "context"}));
    // A preprocess done through the context shows in the operations pane with the next
    // notification of a page.
    ZkelPreprocess(context_, Z_DEFAULT);
    dynamic_cast<ISettingsPage*>(GetInteractiveApp()->dialog->MainView())->OnValueApplied();
  });
  EXPECT_EQ(Text(h, kPreprocessButtonId), u"UnPreprocess");
  EXPECT_TRUE(Enabled(h, kFindButtonId));
  // Cleared while the window is still open: the vector is a local of this test, and the global
  // pointer would outlive it.
  InEditorThread([&] { g_refreshes = nullptr; });
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
  EXPECT_EQ(ZkelInquire(context_, Z_CONTEXT, Z_ACCURACY, nullptr), 3);
}

}  // namespace
