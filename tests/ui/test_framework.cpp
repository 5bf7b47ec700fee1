// The framework shapes: creation by class name, GetParent chains through nested views, view
// windows that delete their views, reflection of control notifications, data exchange.
#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;

// Checks creation of objects by class name, the parent chains and self-deletion of frames and
// views, the routing of control notifications, dialog data exchange, string formatting and stored
// settings. Small subclasses count what their handlers and overrides receive, and the tests read
// the counters right after the call that should have changed them; no driver is needed, as nothing
// here runs modally. The macro pairs matter: the dynamic creation macros make a class known by
// name, and the message maps connect the handlers.
class CModelPropertiesSynthModelTabs : public CWnd {
  DECLARE_DYNCREATE(CModelPropertiesSynthModelTabs)
};
IMPLEMENT_DYNCREATE(CModelPropertiesSynthModelTabs, CWnd)

class CTestDoc : public CDocument {
 public:
  int contextId = 77;
};

// Changed only by the form's constructor and destructor, so it shows whether the framework deleted
// a view that no test deletes.
int gViewsAlive = 0;
class CTestForm : public CFormView {
  DECLARE_DYNCREATE(CTestForm)
 public:
  CTestForm() : CFormView(kTestForm) { ++gViewsAlive; }
  ~CTestForm() override { --gViewsAlive; }
  int initialUpdates = 0;
  void OnInitialUpdate() override {
    ++initialUpdates;
    CFormView::OnInitialUpdate();
  }
};
IMPLEMENT_DYNCREATE(CTestForm, CFormView)

// A control that notifies its parent with CBN_SELCHANGE when told.
class CReflectingCombo : public CWnd {
 public:
  int reflected = 0;
  void OnSelChange() { ++reflected; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CReflectingCombo, CWnd)
  ON_CONTROL_REFLECT(CBN_SELCHANGE, OnSelChange)
END_MESSAGE_MAP()

class CParentWnd : public CWnd {
 public:
  int parentSaw = 0;
  void OnSelChange() { ++parentSaw; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CParentWnd, CWnd)
  ON_CBN_SELCHANGE(500, OnSelChange)
END_MESSAGE_MAP()

using FrameworkTest = WindowTest;

TEST_F(FrameworkTest, ClassesAreMadeByNameAndKnowTheirName) {
  // The caller owns the object that CreateObject returns.
  std::unique_ptr<CObject> o(CRuntimeClass::CreateObject("CModelPropertiesSynthModelTabs"));
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(o->GetRuntimeClass()->m_lpszClassName, "CModelPropertiesSynthModelTabs");
  EXPECT_TRUE(o->IsKindOf(RUNTIME_CLASS(CWnd)));
  EXPECT_FALSE(o->IsKindOf(RUNTIME_CLASS(CDialog)));
  EXPECT_EQ(CRuntimeClass::CreateObject("NoSuchClass"), nullptr);
}

// A name no class registered (misspelt, or left out by a static link) is said once on standard
// error: the window that wanted it stays empty, but not silently.
TEST_F(FrameworkTest, AClassNameThatCannotBeMadeIsReportedOnce) {
  // Capture starts before the first lookup, the one that reports. No other test here asks for this
  // name, since its single report would then already be spent.
  testing::internal::CaptureStderr();
  EXPECT_EQ(CRuntimeClass::FromName("CNeverRegisteredPage"), nullptr);
  EXPECT_EQ(CRuntimeClass::CreateObject("CNeverRegisteredPage"), nullptr);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("\"CNeverRegisteredPage\""), std::string::npos) << said;
  // The first and the last occurrence are at the same place, so the second lookup added nothing.
  EXPECT_EQ(said.find("CNeverRegisteredPage"), said.rfind("CNeverRegisteredPage"));  // once
}

TEST_F(FrameworkTest, FrameViewDocumentAndParentChains) {
  // Frames are made with new because they delete themselves when their window goes; one on the
  // stack would be deleted wrongly.
  CFrameWnd* top = new CFrameWnd;
  ASSERT_TRUE(top->Create(nullptr, u"Top", WS_OVERLAPPEDWINDOW, RECT{0, 0, 800, 600}));
  auto* doc = new CTestDoc;
  CCreateContext cc;
  // The context tells the inner frame which view class to create and which document to attach, so
  // the view exists as soon as Create returns.
  cc.m_pNewViewClass = RUNTIME_CLASS(CTestForm);
  cc.m_pCurrentDoc = doc;
  CFrameWnd* inner = new CFrameWnd;
  ASSERT_TRUE(inner->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 300}, top, nullptr, 0, &cc));
  auto* view = dynamic_cast<CTestForm*>(inner->GetActiveView());
  ASSERT_NE(view, nullptr);
  // The form's window takes the template's number as its control id.
  EXPECT_EQ(view->GetDlgCtrlID(), kTestForm);
  EXPECT_EQ(view->GetDocument(), doc);
  inner->InitialUpdateFrame(doc, TRUE);
  // Creation alone does not run the initial update; InitialUpdateFrame does, and once.
  EXPECT_EQ(view->initialUpdates, 1);
  // Nested children: edit -> view -> inner frame -> top frame.
  HWND edit = GetDlgItem(view->m_hWnd, kEditId);
  ASSERT_NE(edit, nullptr);
  // The fourth step shows that the top frame has no parent.
  struct Step {
    int steps;
    HWND expected;
  } chain[] = {{1, view->m_hWnd}, {2, inner->m_hWnd}, {3, top->m_hWnd}, {4, nullptr}};
  for (auto& s : chain) {
    HWND h = edit;
    for (int i = 0; i < s.steps; ++i) h = GetParent(h);
    EXPECT_EQ(h, s.expected) << s.steps << " steps";
  }
  EXPECT_EQ(gViewsAlive, 1);
  // From here view, inner and doc point to deleted objects, so only the global counters may be
  // read.
  top->DestroyWindow();  // frames, the view and (its last view gone) the document delete themselves
  EXPECT_EQ(gViewsAlive, 0);
  EXPECT_EQ(AfxLiveWindowObjects(), 0);
}

TEST_F(FrameworkTest, ReflectedNotificationStaysWithTheControl) {
  for (bool reflect : {true, false}) {
    SCOPED_TRACE(reflect ? "reflected" : "not reflected");
    CParentWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"P", WS_OVERLAPPED, 0, 0, 200, 200, nullptr, nullptr));
    CReflectingCombo combo;
    CWnd plain;
    // Both objects exist in each round, but only the chosen one gets a window.
    CWnd& child = reflect ? static_cast<CWnd&>(combo) : plain;
    ASSERT_TRUE(child.Create(nullptr, u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 20}, &parent, 500));
    // The test plays the control's part: id 500 in the low word, the code in the high word and the
    // control's handle in lParam, by which the parent finds the child to offer the message to
    // first.
    parent.SendMessage(WM_COMMAND, MAKEWPARAM(500, CBN_SELCHANGE), reinterpret_cast<LPARAM>(child.m_hWnd));
    EXPECT_EQ(combo.reflected, reflect ? 1 : 0);
    // A control with a reflecting entry uses the message up; the plain window has none, so the
    // parent's own map handles it.
    EXPECT_EQ(parent.parentSaw, reflect ? 0 : 1);
    parent.DestroyWindow();
  }
}

class CExchangeDialog : public CDialog {
 public:
  CExchangeDialog() : CDialog(kTestDialog) {}
  CString text = u"abc";
  int check = 1;
  int changes = 0;
  // One function serves both directions: UpdateData(TRUE) copies the controls into the members and
  // UpdateData(FALSE) the members into the controls.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Check(dx, kCheckId, check);
    DDX_Text(dx, kEditId, text);
  }
  // If writing back equal text raised EN_CHANGE, this handler would call itself without end.
  void OnEditChange() {
    ++changes;
    UpdateData(TRUE);
    UpdateData(FALSE);  // writes back the same text: no new EN_CHANGE
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CExchangeDialog, CDialog)
  ON_EN_CHANGE(kEditId, OnEditChange)
END_MESSAGE_MAP()

TEST_F(FrameworkTest, DataExchangeWritesOnlyChangedText) {
  CExchangeDialog dlg;
  ASSERT_TRUE(dlg.Create(kTestDialog));  // OnInitDialog: UpdateData(FALSE)
  EXPECT_EQ(dlg.GetDlgItemText(kEditId), u"abc");
  EXPECT_EQ(dlg.IsDlgButtonChecked(kCheckId), 1u);
  // Taken after Create, because filling the field during initialisation may itself count as a
  // change.
  int before = dlg.changes;
  SetWindowTextW(GetDlgItem(dlg.m_hWnd, kEditId), u"xyz");
  EXPECT_EQ(dlg.changes, before + 1);
  EXPECT_EQ(dlg.text, u"xyz");
  dlg.DestroyWindow();
}

TEST_F(FrameworkTest, StringFormatUsesTheCLocale) {
  CString s;
  // %s takes 16-bit text and %hs narrow text. A width is a minimum: %5.1e still gives the seven
  // characters of 1.2e+03, while %-4s pads "ab" on the right to four.
  s.Format(u"%s=%d, %.2f, %5.1e, [%-4s], %x, %c, %hs", CString(u"w"), -12, 2.5, 1234.5, u"ab", 255u, u'Z', "n");
  EXPECT_EQ(s, u"w=-12, 2.50, 1.2e+03, [ab  ], ff, Z, n");
  s.Format(u"%d %d", 1);  // a missing argument leaves its conversion text
  EXPECT_EQ(s, u"1 %d");
}

TEST_F(FrameworkTest, NamelessApplicationProfile) {
  CWinApp app;
  EXPECT_EQ(app.ProfileKeyPath(u"Settings"), u"Software\\ZORKEL\\Editor\\Settings");
  EXPECT_TRUE(app.WriteProfileString(u"Settings", u"LastPath", u"/a/b/"));
  EXPECT_EQ(app.GetProfileString(u"Settings", u"LastPath", u""), u"/a/b/");
  // A key never written answers the caller's default; "Count" below is written first, so its
  // stored 3 wins over the same default of 7.
  EXPECT_EQ(app.GetProfileInt(u"Settings", u"Missing", 7), 7u);
  EXPECT_TRUE(app.WriteProfileInt(u"Settings", u"Count", 3));
  EXPECT_EQ(app.GetProfileInt(u"Settings", u"Count", 7), 3u);
}

}  // namespace
}  // namespace zkeltest
