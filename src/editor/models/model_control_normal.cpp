#include "editor/models/model_control_normal.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>

#include "editor/context/context_pages.h"
#include "editor/controls/inquiry_helpers.h"
#include "editor/core/display_buffer.h"
#include "editor/core/document.h"
#include "editor/core/editor_state.h"
#include "editor/core/host_display.h"
#include "editor/core/module_resources.h"
#include "editor/core/window_scope.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/scroll.h"
#include "platform/ui/standard_controls.h"
#include "platform/ui/zwin.h"

IMPLEMENT_DYNCREATE(CModelControlNormal, CSettingsPageBase)

BEGIN_MESSAGE_MAP(CModelControlNormal, CSettingsPageBase)
  ON_CBN_SELCHANGE(kModelNumberId, OnNumberSelection)
  ON_CBN_EDITCHANGE(kModelNumberId, OnNumberTyping)
  ON_CBN_KILLFOCUS(kModelNumberId, OnNumberKillFocus)
  ON_BN_CLICKED(kModelZoomInId, OnZoomIn)
  ON_BN_CLICKED(kModelZoomOutId, OnZoomOut)
  ON_BN_CLICKED(kAutoDefineId, OnAutoDefine)
  ON_WM_HSCROLL()
  ON_WM_VSCROLL()
  ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

const int CModelControlNormal::kComboIds[kComboCount] = {1073, 1002, 1003, 1004, 1008, 1006, 1007, 1011, 1009, 1010};

namespace {

using zwin::DWORD;

constexpr double kDef = static_cast<double>(Z_DEFAULT);
constexpr ZorInt64 kInquireContextType = 162;
constexpr ZorInt64 kCircleContext = 0x10000;
constexpr ZorInt64 kEllipseContext = 0x20000;
constexpr ZorInt64 kAutoDefineKind = 0x40000;
constexpr ZorInt64 kNumberMaximum = 2147483647;
constexpr zwin::UINT kImageChanged = 0x8004;
constexpr zwin::UINT kControlsChanged = 0x8006;
constexpr std::uint32_t kFollowAndEnable = CKelGuiComboBox::kMayEnable | CKelGuiComboBox::kFollowsContext;

struct SettingRow {
  int id;
  ZorInt64 type;
  const char16_t* name;
  bool real;
  double minimum, maximum, defaultValue;
  const char16_t* star;
  double starValue;
};

// The settings in the order of kComboIds.
constexpr SettingRow kSettings[CModelControlNormal::kComboCount] = {
    {1073, Z_ACCEPTANCE, u"Z_ACCEPTANCE", true, 0.0, 100.0, 0.0, u"60*", 60.0},
    {1002, Z_CERTAINTY, u"Z_CERTAINTY", true, 0.0, 100.0, 0.0, u"90*", 90.0},
    {1003, Z_ACCEPTANCE_TARGET, u"Z_ACCEPTANCE_TARGET", true, 0.0, 100.0, 0.0, u"0*", 0.0},
    {1004, Z_CERTAINTY_TARGET, u"Z_CERTAINTY_TARGET", true, 0.0, 100.0, 0.0, u"0*", 0.0},
    {1008, Z_ANGLE, u"Z_ANGLE", false, 0.0, 360.0, 0.0, u"0*", 0.0},
    {1006, Z_ANGLE_DELTA_NEG, u"Z_ANGLE_DELTA_NEG", false, 0.0, 180.0, 0.0, u"180*", 180.0},
    {1007, Z_ANGLE_DELTA_POS, u"Z_ANGLE_DELTA_POS", false, 0.0, 180.0, 0.0, u"180*", 180.0},
    {1011, Z_SCALE, u"Z_SCALE", true, 0.5, 2.0, 0.5, u"1.0*", 1.0},
    {1009, Z_SCALE_MIN_FACTOR, u"Z_SCALE_MIN_FACTOR", true, 0.5, 1.0, 0.5, u"0.5*", 0.5},
    {1010, Z_SCALE_MAX_FACTOR, u"Z_SCALE_MAX_FACTOR", true, 1.0, 2.0, 1.0, u"2.0*", 2.0},
};

constexpr int kRefreshOrder[] = {1008, 1006, 1007, 1010, 1009, 1011, 1073, 1002, 1003, 1004};

// By kind of context: the combos never enabled nor refreshed, and the controls hidden.
constexpr int kCircleFixed[] = {1008, 1006, 1007, 1003, 1004};
constexpr int kCircleHidden[] = {1283, 1280, 1281, 1282, 1006, 1007, 1008, 1284, 1285, 1286, 1003, 1004};
constexpr int kEllipseFixed[] = {1003, 1004};
constexpr int kEllipseHidden[] = {1284, 1285, 1286, 1003, 1004};

int IndexOf(int id) {
  for (int i = 0; i < CModelControlNormal::kComboCount; ++i)
    if (CModelControlNormal::kComboIds[i] == id) return i;
  return 0;
}

CKelGuiComboBox MakeCombo(CComboValueTable* tables, int i) {
  const SettingRow& r = kSettings[i];
  return {&tables[i], r.type, r.minimum, r.maximum, r.defaultValue, r.real, false};
}

// ---- Template 2003 ---------------------------------------------------------------------------------

constexpr DWORD kChild = zwin::WS_CHILD;
constexpr DWORD kShown = zwin::WS_VISIBLE;
constexpr DWORD kDropDown = zwin::CBS_DROPDOWN | zwin::CBS_AUTOHSCROLL | zwin::WS_TABSTOP;
constexpr int kNoId = 0xFFFF;

zwin::DialogItemTemplate Item(const char16_t* cls, const char16_t* text, int id, short x, short y, short cx, short cy,
                              DWORD style, bool visible = true) {
  return zwin::DialogItemTemplate{cls, text, id, x, y, cx, cy, kChild | (visible ? kShown : 0) | style, 0};
}
zwin::DialogItemTemplate Label(const char16_t* text, int id, short x, short y, short cx) {
  return Item(u"STATIC", text, id, x, y, cx, 8, zwin::SS_LEFT);
}
zwin::DialogItemTemplate Combo(int id, short x, short y, short cx) {
  return Item(u"COMBOBOX", u"", id, x, y, cx, 100, kDropDown);
}
zwin::DialogItemTemplate Group(const char16_t* text, int id, short x, short y, short cx, short cy) {
  return Item(u"BUTTON", text, id, x, y, cx, cy, zwin::BS_GROUPBOX);
}

const zwin::DialogTemplate& NormalTemplate() {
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
        Item(u"EDIT", u"", kModelReadOutId, 2, 145, 81, 10, zwin::ES_READONLY | zwin::ES_LEFT),
        Label(u"Zoom:", kNoId, 84, 146, 24),
        Item(u"STATIC", u"1/16", kModelZoomTextId, 110, 146, 16, 8, zwin::SS_LEFT),
        Item(u"BUTTON", u"", kModelZoomInId, 127, 144, 16, 13, zwin::BS_PUSHBUTTON | zwin::BS_ICON),
        Item(u"BUTTON", u"", kModelZoomOutId, 144, 144, 16, 13, zwin::BS_PUSHBUTTON | zwin::BS_ICON),
        Label(u"Number:", kNoId, 165, 6, 34),
        Combo(kModelNumberId, 200, 4, 50),
        Item(u"BUTTON", u"Auto Define", kAutoDefineId, 165, 38, 42, 24, zwin::BS_PUSHBUTTON | zwin::WS_TABSTOP, false),
        Group(u"Score", kNoId, 210, 18, 111, 34),
        Label(u"Acceptance:", kNoId, 214, 28, 46),
        Combo(1073, 262, 26, 55),
        Label(u"Certainty:", kNoId, 214, 41, 46),
        Combo(1002, 262, 39, 55),
        Group(u"Target Score", 1284, 210, 54, 111, 34),
        Label(u"Acceptance:", 1285, 214, 64, 46),
        Combo(1003, 262, 62, 55),
        Label(u"Certainty:", 1286, 214, 77, 46),
        Combo(1004, 262, 75, 55),
        Group(u"Scaling", kNoId, 162, 90, 78, 66),
        Label(u"Scale:", kNoId, 165, 102, 44),
        Combo(1011, 209, 100, 30),
        Label(u"Min Factor:", kNoId, 165, 119, 44),
        Combo(1009, 209, 117, 30),
        Label(u"Max Factor:", kNoId, 165, 136, 44),
        Combo(1010, 209, 134, 30),
        Group(u"Rotation", 1283, 243, 90, 78, 66),
        Label(u"Angle:", 1280, 246, 102, 44),
        Combo(1008, 290, 100, 30),
        Label(u"Delta Neg.:", 1281, 246, 119, 44),
        Combo(1006, 290, 117, 30),
        Label(u"Delta Pos.:", 1282, 246, 136, 44),
        Combo(1007, 290, 134, 30),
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

void RegisterModelNormalTemplate() {
  static std::once_flag once;
  std::call_once(once, [] {
    zwin::ResourceEntry e;
    e.type = zwin::RT_DIALOG;
    e.id = kModelNormalTemplate;
    e.dialog = &NormalTemplate();
    zwin::AddResource(EditorResourceModule(), e);
  });
}

CModelControlNormal::CModelControlNormal()
    : CSettingsPageBase(kModelNormalTemplate),
      m_combos{MakeCombo(m_tables, 0), MakeCombo(m_tables, 1), MakeCombo(m_tables, 2), MakeCombo(m_tables, 3),
               MakeCombo(m_tables, 4), MakeCombo(m_tables, 5), MakeCombo(m_tables, 6), MakeCombo(m_tables, 7),
               MakeCombo(m_tables, 8), MakeCombo(m_tables, 9)},
      m_view(CModelViewPolicy{}) {
  RegisterModelNormalTemplate();
  RegisterModelViewResources();
}

CModelControlNormal::~CModelControlNormal() = default;

CKelGuiComboBox& CModelControlNormal::Combo(int id) { return m_combos[IndexOf(id)]; }

CDoc* CModelControlNormal::Document() const { return dynamic_cast<CDoc*>(GetDocument()); }

bool CModelControlNormal::ShapeContext() const {
  const CDoc* d = Document();
  if (d == nullptr) return false;
  const ZorInt64 type = ZkelInquire(d->contextId, Z_CONTEXT, kInquireContextType, nullptr);
  return type == kCircleContext || type == kEllipseContext;
}

bool CModelControlNormal::ModelShows() {
  const bool shows = m_view.HasModel();
  m_modelCount = m_view.ModelCount();
  return shows;
}

void CModelControlNormal::DoDataExchange(zwin::CDataExchange* dx) {
  zwin::DDX_Control(dx, kModelNumberId, m_number);
  for (int i = 0; i < kComboCount; ++i) zwin::DDX_Control(dx, kComboIds[i], m_combos[i]);
  zwin::DDX_Control(dx, kModelReadOutId, m_readOut);
  zwin::DDX_Control(dx, kModelVScrollId, m_vbar);
  zwin::DDX_Control(dx, kModelHScrollId, m_hbar);
  zwin::DDX_Control(dx, kModelZoomInId, m_zoomIn);
  zwin::DDX_Control(dx, kModelZoomOutId, m_zoomOut);
  zwin::DDX_Control(dx, kViewFrameId, m_frame);
}

void CModelControlNormal::OnInitialUpdate() {
  if (m_initialised) return;
  m_initialised = 1;
  CSettingsPageBase::OnInitialUpdate();
  CDoc* document = Document();
  if (ShapeContext()) {
    Combo(1009).SetRange(0.0, 1.0);
    Combo(1010).SetRange(1.0, std::numeric_limits<double>::max());
    Combo(1011).SetRange(std::numeric_limits<double>::min(), std::numeric_limits<double>::max());
  }
  m_view.Attach(this, document);
  m_zoomIn.SendMessage(zwin::BM_SETIMAGE, zwin::IMAGE_ICON,
                       reinterpret_cast<zwin::LPARAM>(LoadModuleIcon(zwin::MAKEINTRESOURCEW(kModelZoomInIcon))));
  m_zoomOut.SendMessage(zwin::BM_SETIMAGE, zwin::IMAGE_ICON,
                        reinterpret_cast<zwin::LPARAM>(LoadModuleIcon(zwin::MAKEINTRESOURCEW(kModelZoomOutIcon))));
  AddCodeLine(kModelNumberId, u"ZkelControl", u"Index", u"Z_NUMBER");
  for (const SettingRow& r : kSettings) AddCodeLine(r.id, u"ZkelControl", u"Index", r.name);
  AddCodeLine(kAutoDefineId, u"ZkelControl", u"Index", u"Z_AUTO_DEFINE");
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

void CModelControlNormal::FillLists() {
  const CDoc* document = Document();
  const ZorInt64 type = document ? ZkelInquire(document->contextId, Z_CONTEXT, kInquireContextType, nullptr) : 0;
  for (CKelGuiComboBox& c : m_combos) c.SetStateFlags(kFollowAndEnable);
  auto apply = [&](const int* fixed, int fixedCount, const int* hidden, int hiddenCount) {
    for (int i = 0; i < fixedCount; ++i) Combo(fixed[i]).SetStateFlags(0);
    for (int i = 0; i < hiddenCount; ++i)
      if (zwin::HWND w = zwin::GetDlgItem(m_hWnd, hidden[i])) zwin::ShowWindow(w, zwin::SW_HIDE);
  };
  if (type == kCircleContext) apply(kCircleFixed, 5, kCircleHidden, 12);
  if (type == kEllipseContext) apply(kEllipseFixed, 2, kEllipseHidden, 5);

  const CComboEntry number[] = {{u"Default", kDef}, {u"1*", 1.0}, {u"All", static_cast<double>(kAllModels)}, {u"(Value)", 0.0}};
  FillSettingsCombo(m_number, m_numberTable, number, 4);
  const bool shape = type == kCircleContext || type == kEllipseContext;
  for (int i = 0; i < kComboCount; ++i) {
    const SettingRow& r = kSettings[i];
    if (r.id == 1010 && shape) {
      const CComboEntry entries[] = {{u"Default", kDef}, {r.star, r.starValue}, {u"Infinite", -1.0}, {u"(Value)", 0.0}};
      FillSettingsCombo(m_combos[i], m_tables[i], entries, 4);
    } else {
      const CComboEntry entries[] = {{u"Default", kDef}, {r.star, r.starValue}, {u"(Value)", 0.0}};
      FillSettingsCombo(m_combos[i], m_tables[i], entries, 3);
    }
  }
}

void CModelControlNormal::OnValueApplied() { ForwardToParentPage(*this, CPageNotification::kValueApplied); }
void CModelControlNormal::OnValueEdited() { ForwardToParentPage(*this, CPageNotification::kValueEdited); }

void CModelControlNormal::Refresh(bool flag) {
  CDoc* document = Document();
  if (document == nullptr || m_hWnd == nullptr) return;
  RefreshComboFromContext(document->selectedModel, *document, Z_NUMBER, m_number, m_numberTable);
  for (int id : kRefreshOrder) Combo(id).Refresh();
  m_modelCount = m_view.RefreshModelCount();
  m_view.RefreshUnits();
  m_view.Build();
  IModelViewOptions* host = ModelViewHost(*this);
  if (host == nullptr || !host->RefreshModelPages()) RedrawModelView();
  UpdateControls(flag);
}

void CModelControlNormal::UpdateControls(bool) {
  CDoc* document = Document();
  if (document == nullptr || m_hWnd == nullptr) return;
  m_modelCount = m_view.RefreshModelCount();
  zwin::CWnd* autoDefine = GetDlgItem(kAutoDefineId);
  // Nothing changes a model while an operation (a find) works with it.
  if (m_modelCount == 0 || !ContextPageEditable(document)) {
    m_number.EnableWindow(zwin::FALSE);
    for (CKelGuiComboBox& c : m_combos) c.EnableWindow(zwin::FALSE);
    if (autoDefine) autoDefine->ShowWindow(zwin::SW_HIDE);
  } else {
    m_number.EnableWindow(zwin::TRUE);
    for (CKelGuiComboBox& c : m_combos)
      c.EnableWindow((c.StateFlags() & CKelGuiComboBox::kMayEnable) != 0 ? zwin::TRUE : zwin::FALSE);
    const ZorInt64 selected = document->selectedModel;
    const bool one = selected >= 0 && selected != kAllModels;
    const bool automatic =
        one && InquireResolvingDefault(document->contextId, selected, kInquireContextType, nullptr) == kAutoDefineKind;
    if (autoDefine) {
      autoDefine->ShowWindow(automatic ? zwin::SW_SHOW : zwin::SW_HIDE);
      const CEditorState* state = GetInteractiveApp();
      autoDefine->EnableWindow(automatic && state != nullptr && state->currentImage != nullptr ? zwin::TRUE : zwin::FALSE);
    }
  }
  m_zoomIn.EnableWindow(zwin::TRUE);
  m_zoomOut.EnableWindow(zwin::TRUE);
  if (!ModelShows()) {
    m_zoomIn.EnableWindow(zwin::FALSE);
    m_zoomOut.EnableWindow(zwin::FALSE);
  }
}

void CModelControlNormal::RedrawModelView() {
  CDoc* document = Document();
  if (document == nullptr || m_hWnd == nullptr) return;
  const bool shows = ModelShows();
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
  if (m_modelCount > 0 && document->selectedModel != kAllModels) {
    m_frame.SetRedraw(zwin::FALSE);
    m_frame.BringWindowToTop();
    m_frame.SetRedraw(zwin::TRUE);
  }
  // The emptied zoom text stays while no model shows.
  if (shows) m_view.UpdateZoomText();
}

void CModelControlNormal::OnNumberSelection() {
  CDoc* document = Document();
  if (document == nullptr) return;
  ApplyComboToContext(document->selectedModel, *document, Z_NUMBER, m_number, m_numberTable);
  OnValueApplied();
}

void CModelControlNormal::OnNumberTyping() {
  CDoc* document = Document();
  if (document == nullptr) return;
  if (document->selectedModel != -1) {
    const std::int64_t minimum = ShapeContext() ? 1 : 0;
    const std::int64_t value = ReadComboInteger(m_number, m_numberTable.GetData(), static_cast<int>(m_numberTable.GetSize()),
                                                minimum, kNumberMaximum, 1, false);
    ZkelControlDouble(document->contextId, document->selectedModel, Z_NUMBER, static_cast<double>(value));
  }
  OnValueEdited();
}

void CModelControlNormal::OnNumberKillFocus() {
  CDoc* document = Document();
  if (document == nullptr) return;
  const ZorInt64 selected = document->selectedModel;
  if (!(selected == kAllModels && !AllModelsHaveSameValue(*document, Z_NUMBER, nullptr))) {
    const std::int64_t minimum = ShapeContext() ? 1 : 0;
    ReadComboInteger(m_number, m_numberTable.GetData(), static_cast<int>(m_numberTable.GetSize()), minimum, kNumberMaximum,
                     1, true);
  }
  RefreshComboFromContext(selected, *document, Z_NUMBER, m_number, m_numberTable);
}

void CModelControlNormal::OnZoomIn() { m_view.ZoomIn(); }
void CModelControlNormal::OnZoomOut() { m_view.ZoomOut(); }

void CModelControlNormal::OnAutoDefine() {
  CDoc* document = Document();
  CEditorState* state = GetInteractiveApp();
  if (document == nullptr || state == nullptr || state->currentImage == nullptr) return;
  const ZorInt64 selected = document->selectedModel;
  if (selected < 0 || selected == kAllModels || m_view.RefreshModelCount() == 0) return;
  ZorId target = 0, display = 0;
  CDisplayBuffer* record = CDisplayBuffer::Attach(*state->currentImage, &target, &display, true);
  if (target != 0) {
    zwin::HCURSOR previous = zwin::SetCursor(zwin::LoadCursorW(nullptr, zwin::MAKEINTRESOURCEW(zwin::IDC_WAIT)));
    ZkelControlInt64(document->contextId, selected, Z_AUTO_DEFINE, target);
    zwin::SetCursor(previous);
    OnValueApplied();
  }
  if (record != nullptr) CDisplayBuffer::Release(record, false);
}

void CModelControlNormal::OnHScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar) {
  m_view.OnScroll(true, code, position, bar ? bar->m_hWnd : nullptr);
  CSettingsPageBase::OnHScroll(code, position, bar);
}

void CModelControlNormal::OnVScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar) {
  m_view.OnScroll(false, code, position, bar ? bar->m_hWnd : nullptr);
  CSettingsPageBase::OnVScroll(code, position, bar);
}

void CModelControlNormal::OnMouseMove(zwin::UINT flags, zwin::POINT point) {
  const CDoc* document = Document();
  if (document != nullptr && ModelShows()) {
    if (m_view.IsPointInView(point)) {
      zwin::POINT rounded{};
      double x = 0.0, y = 0.0;
      if (m_view.ClientToModel(point, &rounded, &x, &y)) {
        char text[96] = {};
        if (m_view.GetZoomFactor() > 1.0 || m_view.Units().synthetic)
          std::snprintf(text, sizeof text, "x: %.2f   y: %.2f", x, y);
        else
          std::snprintf(text, sizeof text, "x: %d   y: %d", static_cast<int>(rounded.x), static_cast<int>(rounded.y));
        SetText(m_readOut, text);
      }
    }
  } else {
    SetText(m_readOut, "x: 0   y: 0");
  }
  CSettingsPageBase::OnMouseMove(flags, point);
}

zwin::LRESULT CModelControlNormal::WindowProc(zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) {
  if (message == kImageChanged || message == kControlsChanged) {
    UpdateControls(true);
    return 1;
  }
  return CSettingsPageBase::WindowProc(message, wParam, lParam);
}
