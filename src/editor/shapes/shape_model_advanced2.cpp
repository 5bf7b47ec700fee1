#include "editor/shapes/shape_model_advanced2.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "editor/context/context_pages.h"
#include "editor/controls/inquiry_helpers.h"
#include "editor/core/display_buffer.h"
#include "editor/core/document.h"
#include "editor/core/host_display.h"
#include "editor/core/module_resources.h"
#include "editor/core/window_scope.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/scroll.h"
#include "platform/ui/standard_controls.h"
#include "platform/ui/zwin.h"

IMPLEMENT_DYNCREATE(CShapeModelControlAdvanced2, CSettingsPageBase)

BEGIN_MESSAGE_MAP(CShapeModelControlAdvanced2, CSettingsPageBase)
  ON_BN_CLICKED(kModelZoomInId, OnZoomIn)
  ON_BN_CLICKED(kModelZoomOutId, OnZoomOut)
  ON_WM_HSCROLL()
  ON_WM_VSCROLL()
  ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

namespace {

using zwin::DWORD;

constexpr double kDef = static_cast<double>(Z_DEFAULT);
constexpr zwin::UINT kImageChanged = 0x8004;
constexpr zwin::UINT kControlsChanged = 0x8006;
constexpr std::uint32_t kFollowAndEnable = CKelGuiComboBox::kMayEnable | CKelGuiComboBox::kFollowsContext;

struct SettingRow {
  ZorInt64 type;
  const char16_t* name;
  double defaultValue;
  const char16_t* star;
};

// In the order of the combo ids; both are percentages.
constexpr SettingRow kSettings[CShapeModelControlAdvanced2::kComboCount] = {
    {Z_COVERAGE_MAX, u"Z_COVERAGE_MAX", 100.0, u"100*"},
    {Z_FIT_SCORE_MIN, u"Z_FIT_SCORE_MIN", 0.0, u"0*"},
};

CKelGuiComboBox MakeCombo(CComboValueTable* tables, int i) {
  return {&tables[i], kSettings[i].type, 0.0, 100.0, kSettings[i].defaultValue, true, false};
}

constexpr DWORD kItem = zwin::WS_CHILD | zwin::WS_VISIBLE;
constexpr DWORD kDropDown = zwin::CBS_DROPDOWN | zwin::CBS_AUTOHSCROLL | zwin::WS_TABSTOP;
constexpr int kNoId = 0xFFFF;

zwin::DialogItemTemplate Item(const char16_t* cls, const char16_t* text, int id, short x, short y, short cx, short cy,
                              DWORD style) {
  return zwin::DialogItemTemplate{cls, text, id, x, y, cx, cy, kItem | style, 0};
}

const zwin::DialogTemplate& Advanced2Template() {
  static const zwin::DialogTemplate t = [] {
    zwin::DialogTemplate d;
    d.style = zwin::WS_CHILD | zwin::DS_CONTROL | zwin::DS_SETFONT;
    d.cx = 323;
    d.cy = 159;
    d.fontName = u"MS Shell Dlg";
    d.pointSize = 8;
    d.items = {
        Item(u"STATIC", u"", kViewFrameId, 2, 2, 146, 129, zwin::SS_BLACKRECT),
        Item(u"SCROLLBAR", u"", kModelVScrollId, 148, 2, 11, 130, zwin::SBS_VERT),
        Item(u"SCROLLBAR", u"", kModelHScrollId, 2, 131, 146, 11, zwin::SBS_HORZ),
        Item(u"STATIC", u"", kModelReadOutId, 2, 146, 81, 8, zwin::SS_LEFT),
        Item(u"STATIC", u"Zoom:", kNoId, 84, 146, 24, 8, zwin::SS_LEFT),
        Item(u"STATIC", u"1/16", kModelZoomTextId, 110, 146, 16, 8, zwin::SS_LEFT),
        Item(u"BUTTON", u"", kModelZoomInId, 127, 144, 16, 13, zwin::BS_PUSHBUTTON | zwin::BS_ICON),
        Item(u"BUTTON", u"", kModelZoomOutId, 144, 144, 16, 13, zwin::BS_PUSHBUTTON | zwin::BS_ICON),
        Item(u"BUTTON", u"Fit", kNoId, 165, 2, 156, 48, zwin::BS_GROUPBOX),
        Item(u"STATIC", u"Max Coverage:", kNoId, 170, 16, 60, 8, zwin::SS_LEFT),
        Item(u"COMBOBOX", u"", 1296, 232, 14, 55, 100, kDropDown),
        Item(u"STATIC", u"Min Fit Score:", kNoId, 170, 32, 60, 8, zwin::SS_LEFT),
        Item(u"COMBOBOX", u"", 1297, 232, 30, 55, 100, kDropDown),
    };
    return d;
  }();
  return t;
}

void SetText(zwin::CWnd& w, const char* narrow) {
  std::u16string text;
  for (const char* p = narrow; *p != 0; ++p) text += static_cast<char16_t>(static_cast<unsigned char>(*p));
  if (w.m_hWnd != nullptr) w.SetWindowText(text.c_str());
}

}  // namespace

void RegisterShapeAdvanced2Template() {
  static std::once_flag once;
  std::call_once(once, [] {
    zwin::ResourceEntry e;
    e.type = zwin::RT_DIALOG;
    e.id = kShapeAdvanced2PageTemplate;
    e.dialog = &Advanced2Template();
    zwin::AddResource(EditorResourceModule(), e);
  });
}

bool ShapeReadOutText(CModelView& view, zwin::POINT point, char* text, std::size_t size) {
  if (!view.HasModel()) {
    std::snprintf(text, size, "x: %d   y: %d", 0, 0);
    return true;
  }
  zwin::POINT rounded{};
  double x = 0.0, y = 0.0;
  if (!view.IsPointInView(point) || !view.ClientToModel(point, &rounded, &x, &y)) return false;
  if (view.GetZoomFactor() > 1.0 || view.Units().synthetic)
    std::snprintf(text, size, "x: %.2f   y: %.2f", x, y);
  else
    std::snprintf(text, size, "x: %d   y: %d", static_cast<int>(rounded.x), static_cast<int>(rounded.y));
  return true;
}

CShapeModelControlAdvanced2::CShapeModelControlAdvanced2()
    : CSettingsPageBase(kShapeAdvanced2PageTemplate),
      m_combos{MakeCombo(m_tables, 0), MakeCombo(m_tables, 1)},
      m_view(CModelViewPolicy{}) {
  RegisterShapeAdvanced2Template();
  RegisterModelViewResources();
}

CShapeModelControlAdvanced2::~CShapeModelControlAdvanced2() = default;

CKelGuiComboBox& CShapeModelControlAdvanced2::Combo(int id) { return m_combos[id == kComboIds[1] ? 1 : 0]; }

CDoc* CShapeModelControlAdvanced2::Document() const { return dynamic_cast<CDoc*>(GetDocument()); }

void CShapeModelControlAdvanced2::DoDataExchange(zwin::CDataExchange* dx) {
  for (int i = 0; i < kComboCount; ++i) zwin::DDX_Control(dx, kComboIds[i], m_combos[i]);
  zwin::DDX_Control(dx, kModelReadOutId, m_readOut);
  zwin::DDX_Control(dx, kModelVScrollId, m_vbar);
  zwin::DDX_Control(dx, kModelHScrollId, m_hbar);
  zwin::DDX_Control(dx, kModelZoomInId, m_zoomIn);
  zwin::DDX_Control(dx, kModelZoomOutId, m_zoomOut);
  zwin::DDX_Control(dx, kViewFrameId, m_frame);
}

void CShapeModelControlAdvanced2::OnInitialUpdate() {
  if (m_initialised) return;
  m_initialised = 1;
  CSettingsPageBase::OnInitialUpdate();
  m_view.Attach(this, Document());
  m_zoomIn.SendMessage(zwin::BM_SETIMAGE, zwin::IMAGE_ICON,
                       reinterpret_cast<zwin::LPARAM>(LoadModuleIcon(zwin::MAKEINTRESOURCEW(kModelZoomInIcon))));
  m_zoomOut.SendMessage(zwin::BM_SETIMAGE, zwin::IMAGE_ICON,
                        reinterpret_cast<zwin::LPARAM>(LoadModuleIcon(zwin::MAKEINTRESOURCEW(kModelZoomOutIcon))));
  for (int i = 0; i < kComboCount; ++i) AddCodeLine(kComboIds[i], u"ZkelControl", u"Index", kSettings[i].name);
  EnableToolTips(zwin::TRUE);
  FillLists();
  for (zwin::CScrollBar* bar : {&m_vbar, &m_hbar}) {
    bar->SetScrollPos(0);
    bar->SetScrollRange(0, 0);
    bar->EnableWindow(zwin::FALSE);
  }
  SetDlgItemText(kModelZoomTextId, u"");
  SetText(m_readOut, "x: 0   y: 0");
  m_modelCount = m_view.RefreshModelCount();
  Refresh(false);
}

void CShapeModelControlAdvanced2::FillLists() {
  for (int i = 0; i < kComboCount; ++i) {
    m_combos[i].SetStateFlags(kFollowAndEnable);
    // The value entry's place holds the typed value's default.
    const CComboEntry entries[] = {
        {u"Default", kDef}, {kSettings[i].star, kSettings[i].defaultValue}, {u"(Value)", kSettings[i].defaultValue}};
    FillSettingsCombo(m_combos[i], m_tables[i], entries, 3);
    m_combos[i].SetCurSel(1);
  }
}

void CShapeModelControlAdvanced2::OnValueApplied() { ForwardToParentPage(*this, CPageNotification::kValueApplied); }
void CShapeModelControlAdvanced2::OnValueEdited() { ForwardToParentPage(*this, CPageNotification::kValueEdited); }

void CShapeModelControlAdvanced2::Refresh(bool flag) {
  if (Document() == nullptr || m_hWnd == nullptr) return;
  for (CKelGuiComboBox& c : m_combos) c.Refresh();
  m_modelCount = m_view.RefreshModelCount();
  m_view.RefreshUnits();
  m_view.Build();
  IModelViewOptions* host = ModelViewHost(*this);
  if (host == nullptr || !host->RefreshModelPages()) RedrawModelView();
  UpdateControls(flag);
}

void CShapeModelControlAdvanced2::UpdateControls(bool) {
  CDoc* document = Document();
  if (document == nullptr || m_hWnd == nullptr) return;
  m_modelCount = m_view.RefreshModelCount();
  // Nothing changes a model while an operation (a find) works with it.
  const bool editable = m_modelCount > 0 && ContextPageEditable(document);
  for (CKelGuiComboBox& c : m_combos)
    c.EnableWindow(editable && (c.StateFlags() & CKelGuiComboBox::kMayEnable) != 0 ? zwin::TRUE : zwin::FALSE);
  const bool shows = m_view.HasModel();
  m_zoomIn.EnableWindow(shows ? zwin::TRUE : zwin::FALSE);
  m_zoomOut.EnableWindow(shows ? zwin::TRUE : zwin::FALSE);
}

void CShapeModelControlAdvanced2::RedrawModelView() {
  CDoc* document = Document();
  if (document == nullptr || m_hWnd == nullptr) return;
  const bool shows = m_view.HasModel();
  m_modelCount = m_view.ModelCount();
  if (shows) {
    m_view.ComputeFitZoom();
    if (CModelOverlay* overlay = m_view.Overlay())
      overlay->Draw(static_cast<std::uint32_t>(HostedViewOptions(*this) &
                                               (kViewImage | kViewEdges | kViewDontCare | kViewFlatRegions)));
  } else {
    m_frame.SetRedraw(zwin::FALSE);
    SetDlgItemText(kModelZoomTextId, u"");
    if (m_view.DisplayImage() != 0) editor_display::FillBuffer(m_view.DisplayImage(), 0.0);
    if (zwin::HDC dc = zwin::GetDC(m_frame.m_hWnd)) {
      zwin::RECT r{};
      m_frame.GetClientRect(&r);
      zwin::FillRect(dc, &r, zwin::GetSysColorBrush(zwin::COLOR_WINDOW));
      zwin::ReleaseDC(m_frame.m_hWnd, dc);
    }
    m_frame.SetRedraw(zwin::TRUE);
    m_frame.Invalidate();
    m_frame.UpdateWindow();
  }
  if (zwin::CWnd* window = m_view.ViewWindow(); window && window->m_hWnd) window->EnableWindow(zwin::FALSE);
  if (m_modelCount > 0 && document->selectedModel != kAllModels) {
    m_frame.SetRedraw(zwin::FALSE);
    m_frame.BringWindowToTop();
    m_frame.SetRedraw(zwin::TRUE);
  }
  if (shows) m_view.UpdateZoomText();
}

void CShapeModelControlAdvanced2::OnZoomIn() { m_view.ZoomIn(); }
void CShapeModelControlAdvanced2::OnZoomOut() { m_view.ZoomOut(); }

void CShapeModelControlAdvanced2::OnHScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar) {
  m_view.OnScroll(true, code, position, bar ? bar->m_hWnd : nullptr);
  CSettingsPageBase::OnHScroll(code, position, bar);
}

void CShapeModelControlAdvanced2::OnVScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar) {
  m_view.OnScroll(false, code, position, bar ? bar->m_hWnd : nullptr);
  CSettingsPageBase::OnVScroll(code, position, bar);
}

void CShapeModelControlAdvanced2::OnMouseMove(zwin::UINT flags, zwin::POINT point) {
  char text[96] = {};
  if (Document() != nullptr && ShapeReadOutText(m_view, point, text, sizeof text)) SetText(m_readOut, text);
  CSettingsPageBase::OnMouseMove(flags, point);
}

zwin::LRESULT CShapeModelControlAdvanced2::WindowProc(zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) {
  if (message == kImageChanged || message == kControlsChanged) {
    UpdateControls(true);
    return 1;
  }
  return CSettingsPageBase::WindowProc(message, wParam, lParam);
}
