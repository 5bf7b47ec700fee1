#include "editor/shapes/shape_ellipse_model_normal.h"

#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "editor/context/context_pages.h"
#include "editor/controls/inquiry_helpers.h"
#include "editor/core/document.h"
#include "editor/core/host_display.h"
#include "editor/core/module_resources.h"
#include "editor/core/window_scope.h"
#include "editor/shapes/shape_model_advanced2.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/scroll.h"
#include "platform/ui/standard_controls.h"
#include "platform/ui/zwin.h"

IMPLEMENT_DYNCREATE(CShapeEllipseModelControlNormal, CSettingsPageBase)

BEGIN_MESSAGE_MAP(CShapeEllipseModelControlNormal, CSettingsPageBase)
  ON_BN_CLICKED(kModelZoomInId, OnZoomIn)
  ON_BN_CLICKED(kModelZoomOutId, OnZoomOut)
  ON_WM_HSCROLL()
  ON_WM_VSCROLL()
  ON_CBN_SELCHANGE(kShapeNumberId, OnNumberSelection)
  ON_CBN_EDITCHANGE(kShapeNumberId, OnNumberTyping)
  ON_CBN_KILLFOCUS(kShapeNumberId, OnNumberKillFocus)
  ON_CBN_SELCHANGE(kShapeAspectRatioId, OnRatioSelection)
  ON_CBN_EDITCHANGE(kShapeAspectRatioId, OnRatioTyping)
  ON_CBN_KILLFOCUS(kShapeAspectRatioId, OnRatioKillFocus)
  ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

const int CShapeEllipseModelControlNormal::kComboIds[kComboCount] = {1073, 1002, 1006, 1007, 1008, 1009,
                                                                     1010, 1011, 1292, 1293, 1294, 1029};

namespace {

using zwin::DWORD;

constexpr double kDef = static_cast<double>(Z_DEFAULT);
constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kSmallestNormal = std::numeric_limits<double>::min();
constexpr double kCircleRatio = 8216.0;  // the ratio and factor that ask for a circle
constexpr double kInfinite = -1.0;
constexpr ZorInt64 kInquireHeight = 317;
constexpr ZorInt64 kInquireWidth = 0x10000;
constexpr ZorInt64 kAnswerAsDouble = 0x5000000000LL;
constexpr std::int64_t kNumberMaximum = 2147483647;
constexpr zwin::UINT kImageChanged = 0x8004;
constexpr zwin::UINT kControlsChanged = 0x8006;
constexpr std::uint32_t kFollowAndEnable = CKelGuiComboBox::kMayEnable | CKelGuiComboBox::kFollowsContext;

struct SettingRow {
  ZorInt64 type;
  const char16_t* name;
  bool real;
  double minimum, maximum, defaultValue;
  std::vector<CComboEntry> entries;  // "(Value)" last when typed values are allowed
};

// In the order of kComboIds.
const SettingRow kSettings[CShapeEllipseModelControlNormal::kComboCount] = {
    {Z_ACCEPTANCE, u"Z_ACCEPTANCE", true, 0.0, 100.0, 0.0, {{u"Default", kDef}, {u"60*", 60.0}, {u"(Value)", 0.0}}},
    {Z_CERTAINTY, u"Z_CERTAINTY", true, 0.0, 100.0, 0.0, {{u"Default", kDef}, {u"90*", 90.0}, {u"(Value)", 0.0}}},
    {Z_ANGLE_DELTA_NEG, u"Z_ANGLE_DELTA_NEG", false, 0.0, 180.0, 0.0,
     {{u"Default", kDef}, {u"180*", 180.0}, {u"(Value)", 0.0}}},
    {Z_ANGLE_DELTA_POS, u"Z_ANGLE_DELTA_POS", false, 0.0, 180.0, 0.0,
     {{u"Default", kDef}, {u"180*", 180.0}, {u"(Value)", 0.0}}},
    {Z_ANGLE, u"Z_ANGLE", false, 0.0, 360.0, 0.0, {{u"Default", kDef}, {u"0*", 0.0}, {u"(Value)", 0.0}}},
    {Z_SCALE_MIN_FACTOR, u"Z_SCALE_MIN_FACTOR", true, 0.0, 1.0, 0.5,
     {{u"Default", kDef}, {u"0.5*", 0.5}, {u"(Value)", 0.0}}},
    {Z_SCALE_MAX_FACTOR, u"Z_SCALE_MAX_FACTOR", true, 1.0, kLargest, 2.0,
     {{u"Default", kDef}, {u"2.0*", 2.0}, {u"Infinite", kInfinite}, {u"(Value)", 0.0}}},
    {Z_SCALE, u"Z_SCALE", true, kSmallestNormal, kLargest, 1.0, {{u"Default", kDef}, {u"1.0*", 1.0}, {u"(Value)", 0.0}}},
    {Z_MODEL_ASPECT_RATIO_MIN_FACTOR, u"Z_MODEL_ASPECT_RATIO_MIN_FACTOR", true, 0.0, 1.0, 1.0,
     {{u"Default", kDef}, {u"0.8*", 0.8}, {u"Circle", kCircleRatio}, {u"(Value)", 0.0}}},
    {Z_MODEL_ASPECT_RATIO_MAX_FACTOR, u"Z_MODEL_ASPECT_RATIO_MAX_FACTOR", true, 1.0, kLargest, 1.2,
     {{u"Default", kDef}, {u"1.2*", 1.2}, {u"Infinite", kInfinite}, {u"(Value)", 0.0}}},
    {Z_SEARCH_ASPECT_RATIO_CONSTRAINT, u"Z_SEARCH_ASPECT_RATIO_CONSTRAINT", false, 0.0, 0.0, 0.0,
     {{u"Default", kDef}, {u"Enable*", static_cast<double>(Z_ENABLE)}, {u"Disable", static_cast<double>(Z_DISABLE)}}},
    {Z_POLARITY, u"Z_POLARITY", false, 0.0, 0.0, 0.0,
     {{u"Default", kDef}, {u"Same", -1.0}, {u"Same/Reverse*", 5.0}, {u"Reverse", 4.0}, {u"Any", static_cast<double>(0x11000000)}}},
};

constexpr CComboEntry kNumberEntries[] = {
    {u"Default", kDef}, {u"1*", 1.0}, {u"All", static_cast<double>(Z_ALL)}, {u"(Value)", 0.0}};
constexpr CComboEntry kRatioEntries[] = {
    {u"Default", kDef}, {u"1.0*", 1.0}, {u"Circle", kCircleRatio}, {u"(Value)", 0.0}};

// The code text's order, and the refresh order of the bound combos.
constexpr int kCodeTextOrder[] = {1073, 1002, 1006, 1007, 1008, 1009, 1010, 1011, 1291, 1292, 1293, 1294, 1012, 1029};
constexpr int kRefreshOrder[] = {1008, 1006, 1007, 1010, 1009, 1011, 1073, 1002, 1293, 1292, 1294, 1029};

int IndexOf(int id) {
  for (int i = 0; i < CShapeEllipseModelControlNormal::kComboCount; ++i)
    if (CShapeEllipseModelControlNormal::kComboIds[i] == id) return i;
  return 0;
}

CKelGuiComboBox MakeCombo(CComboValueTable* tables, int i) {
  const SettingRow& r = kSettings[i];
  return {&tables[i], r.type, r.minimum, r.maximum, r.defaultValue, r.real, false};
}

// ---- Template 2060 ---------------------------------------------------------------------------------

constexpr DWORD kItem = zwin::WS_CHILD | zwin::WS_VISIBLE;
constexpr DWORD kDropDown = zwin::CBS_DROPDOWN | zwin::CBS_AUTOHSCROLL | zwin::WS_TABSTOP;
constexpr DWORD kDropList = zwin::CBS_DROPDOWNLIST | zwin::WS_TABSTOP;
constexpr int kNoId = 0xFFFF;

zwin::DialogItemTemplate Item(const char16_t* cls, const char16_t* text, int id, short x, short y, short cx, short cy,
                              DWORD style) {
  return zwin::DialogItemTemplate{cls, text, id, x, y, cx, cy, kItem | style, 0};
}
zwin::DialogItemTemplate Label(const char16_t* text, short x, short y, short cx) {
  return Item(u"STATIC", text, kNoId, x, y, cx, 8, zwin::SS_LEFT);
}
zwin::DialogItemTemplate Combo(int id, short x, short y, short cx, DWORD style = kDropDown) {
  return Item(u"COMBOBOX", u"", id, x, y, cx, 100, style);
}
zwin::DialogItemTemplate Group(const char16_t* text, short x, short y, short cx, short cy) {
  return Item(u"BUTTON", text, kNoId, x, y, cx, cy, zwin::BS_GROUPBOX);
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
        Item(u"STATIC", u"", kModelReadOutId, 2, 146, 81, 8, zwin::SS_LEFT),
        Label(u"Zoom:", 84, 146, 24),
        Item(u"STATIC", u"1/16", kModelZoomTextId, 110, 146, 16, 8, zwin::SS_LEFT),
        Item(u"BUTTON", u"", kModelZoomInId, 127, 144, 16, 13, zwin::BS_PUSHBUTTON | zwin::BS_ICON),
        Item(u"BUTTON", u"", kModelZoomOutId, 144, 144, 16, 13, zwin::BS_PUSHBUTTON | zwin::BS_ICON),
        Label(u"Number:", 165, 6, 34),
        Combo(kShapeNumberId, 200, 4, 40),
        Label(u"Polarity:", 243, 6, 30),
        Combo(1029, 273, 4, 48, kDropList),
        Group(u"Score", 162, 18, 78, 34),
        Label(u"Acceptance:", 165, 28, 44),
        Combo(1073, 209, 26, 30),
        Label(u"Certainty:", 165, 41, 44),
        Combo(1002, 209, 39, 30),
        Group(u"Rotation", 243, 18, 78, 50),
        Label(u"Angle:", 246, 28, 44),
        Combo(1008, 290, 26, 30),
        Label(u"Delta Neg.:", 246, 41, 44),
        Combo(1006, 290, 39, 30),
        Label(u"Delta Pos.:", 246, 54, 44),
        Combo(1007, 290, 52, 30),
        Group(u"Scaling", 162, 54, 78, 50),
        Label(u"Scale:", 165, 64, 44),
        Combo(1011, 209, 62, 30),
        Label(u"Min Factor:", 165, 77, 44),
        Combo(1009, 209, 75, 30),
        Label(u"Max Factor:", 165, 90, 44),
        Combo(1010, 209, 88, 30),
        Group(u"Aspect Ratio", 162, 106, 159, 50),
        Label(u"Ratio:", 165, 116, 44),
        Combo(kShapeAspectRatioId, 209, 114, 30),
        Label(u"Min Factor:", 165, 129, 44),
        Combo(1292, 209, 127, 30),
        Label(u"Max Factor:", 165, 142, 44),
        Combo(1293, 209, 140, 30),
        Label(u"Constraint:", 246, 116, 40),
        Combo(1294, 246, 127, 50, kDropList),
    };
    return d;
  }();
  return t;
}

}  // namespace

void RegisterShapeEllipseNormalTemplate() {
  static std::once_flag once;
  std::call_once(once, [] {
    zwin::ResourceEntry e;
    e.type = zwin::RT_DIALOG;
    e.id = kShapeEllipseNormalTemplate;
    e.dialog = &NormalTemplate();
    zwin::AddResource(EditorResourceModule(), e);
  });
}

void ShapeAspectRatioBounds(const CDoc& document, double* minimum, double* defaultValue) {
  *minimum = 0.0;
  *defaultValue = 1.0;
  const ZorInt64 index = document.selectedModel;
  if (index < 0 || index == kAllModels) return;
  double width = 0.0, height = 0.0;
  ZkelInquire(document.contextId, index, kInquireWidth | kAnswerAsDouble, &width);
  ZkelInquire(document.contextId, index, kInquireHeight | kAnswerAsDouble, &height);
  // No bound from a model without a width: a typed value is never clamped to an infinite ratio.
  if (!(width > 0.0)) return;
  *minimum = height / width;
  *defaultValue = *minimum;
}

CShapeEllipseModelControlNormal::CShapeEllipseModelControlNormal()
    : CSettingsPageBase(kShapeEllipseNormalTemplate),
      m_combos{MakeCombo(m_tables, 0), MakeCombo(m_tables, 1), MakeCombo(m_tables, 2),  MakeCombo(m_tables, 3),
               MakeCombo(m_tables, 4), MakeCombo(m_tables, 5), MakeCombo(m_tables, 6),  MakeCombo(m_tables, 7),
               MakeCombo(m_tables, 8), MakeCombo(m_tables, 9), MakeCombo(m_tables, 10), MakeCombo(m_tables, 11)},
      m_view(CModelViewPolicy{}) {
  RegisterShapeEllipseNormalTemplate();
  RegisterModelViewResources();
}

CShapeEllipseModelControlNormal::~CShapeEllipseModelControlNormal() = default;

CKelGuiComboBox& CShapeEllipseModelControlNormal::Combo(int id) { return m_combos[IndexOf(id)]; }

CDoc* CShapeEllipseModelControlNormal::Document() const { return dynamic_cast<CDoc*>(GetDocument()); }

void CShapeEllipseModelControlNormal::DoDataExchange(zwin::CDataExchange* dx) {
  zwin::DDX_Control(dx, kShapeNumberId, m_number);
  zwin::DDX_Control(dx, kShapeAspectRatioId, m_ratio);
  for (int i = 0; i < kComboCount; ++i) zwin::DDX_Control(dx, kComboIds[i], m_combos[i]);
  zwin::DDX_Control(dx, kModelReadOutId, m_readOut);
  zwin::DDX_Control(dx, kModelVScrollId, m_vbar);
  zwin::DDX_Control(dx, kModelHScrollId, m_hbar);
  zwin::DDX_Control(dx, kModelZoomInId, m_zoomIn);
  zwin::DDX_Control(dx, kModelZoomOutId, m_zoomOut);
  zwin::DDX_Control(dx, kViewFrameId, m_frame);
}

void CShapeEllipseModelControlNormal::OnInitialUpdate() {
  if (m_initialised) return;
  m_initialised = 1;
  CSettingsPageBase::OnInitialUpdate();
  m_view.Attach(this, Document());
  m_zoomIn.SendMessage(zwin::BM_SETIMAGE, zwin::IMAGE_ICON,
                       reinterpret_cast<zwin::LPARAM>(LoadModuleIcon(zwin::MAKEINTRESOURCEW(kModelZoomInIcon))));
  m_zoomOut.SendMessage(zwin::BM_SETIMAGE, zwin::IMAGE_ICON,
                        reinterpret_cast<zwin::LPARAM>(LoadModuleIcon(zwin::MAKEINTRESOURCEW(kModelZoomOutIcon))));
  for (int id : kCodeTextOrder) {
    const char16_t* name = id == kShapeNumberId        ? u"Z_NUMBER"
                           : id == kShapeAspectRatioId ? u"Z_MODEL_ASPECT_RATIO"
                                                       : kSettings[IndexOf(id)].name;
    AddCodeLine(id, u"ZkelControl", u"Index", name);
  }
  EnableToolTips(zwin::TRUE);
  FillLists();
  for (zwin::CScrollBar* bar : {&m_vbar, &m_hbar}) {
    bar->SetScrollPos(0);
    bar->SetScrollRange(0, 0);
    bar->EnableWindow(zwin::FALSE);
  }
  SetDlgItemText(kModelZoomTextId, u"");
  m_readOut.SetWindowText(u"x: 0   y: 0");
  m_modelCount = m_view.RefreshModelCount();
  Refresh(false);
}

void CShapeEllipseModelControlNormal::FillLists() {
  FillSettingsCombo(m_number, m_numberTable, kNumberEntries, 4);
  m_number.SetCurSel(1);
  FillSettingsCombo(m_ratio, m_ratioTable, kRatioEntries, 4);
  m_ratio.SetCurSel(1);
  for (int i = 0; i < kComboCount; ++i) {
    const SettingRow& r = kSettings[i];
    m_combos[i].SetStateFlags(kFollowAndEnable);
    FillSettingsCombo(m_combos[i], m_tables[i], r.entries.data(), static_cast<int>(r.entries.size()));
    m_combos[i].SetCurSel(1);
  }
}

void CShapeEllipseModelControlNormal::OnValueApplied() { ForwardToParentPage(*this, CPageNotification::kValueApplied); }
void CShapeEllipseModelControlNormal::OnValueEdited() { ForwardToParentPage(*this, CPageNotification::kValueEdited); }

void CShapeEllipseModelControlNormal::Refresh(bool flag) {
  CDoc* document = Document();
  if (document == nullptr || m_hWnd == nullptr) return;
  RefreshComboFromContext(document->selectedModel, *document, Z_NUMBER, m_number, m_numberTable);
  RefreshComboFromContext(document->selectedModel, *document, Z_MODEL_ASPECT_RATIO, m_ratio, m_ratioTable);
  for (int id : kRefreshOrder) Combo(id).Refresh();
  m_modelCount = m_view.RefreshModelCount();
  m_view.RefreshUnits();
  m_view.Build();
  IModelViewOptions* host = ModelViewHost(*this);
  if (host == nullptr || !host->RefreshModelPages()) RedrawModelView();
  UpdateControls(flag);
}

void CShapeEllipseModelControlNormal::UpdateControls(bool) {
  CDoc* document = Document();
  if (document == nullptr || m_hWnd == nullptr) return;
  m_modelCount = m_view.RefreshModelCount();
  // Nothing changes a model while an operation (a find) works with it.
  const bool editable = m_modelCount > 0 && ContextPageEditable(document);
  m_number.EnableWindow(editable ? zwin::TRUE : zwin::FALSE);
  m_ratio.EnableWindow(editable ? zwin::TRUE : zwin::FALSE);
  for (CKelGuiComboBox& c : m_combos)
    c.EnableWindow(editable && (c.StateFlags() & CKelGuiComboBox::kMayEnable) != 0 ? zwin::TRUE : zwin::FALSE);
  const bool shows = m_view.HasModel();
  m_zoomIn.EnableWindow(shows ? zwin::TRUE : zwin::FALSE);
  m_zoomOut.EnableWindow(shows ? zwin::TRUE : zwin::FALSE);
}

void CShapeEllipseModelControlNormal::RedrawModelView() {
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

void CShapeEllipseModelControlNormal::OnNumberSelection() {
  CDoc* document = Document();
  if (document == nullptr) return;
  ApplyComboToContext(document->selectedModel, *document, Z_NUMBER, m_number, m_numberTable);
  OnValueApplied();
}

void CShapeEllipseModelControlNormal::OnNumberTyping() {
  CDoc* document = Document();
  if (document == nullptr) return;
  if (document->selectedModel != -1) {
    const std::int64_t value = ReadComboInteger(m_number, m_numberTable.GetData(), static_cast<int>(m_numberTable.GetSize()),
                                                1, kNumberMaximum, 1, false);
    ZkelControlDouble(document->contextId, document->selectedModel, Z_NUMBER, static_cast<double>(value));
  }
  OnValueEdited();
}

void CShapeEllipseModelControlNormal::OnNumberKillFocus() {
  CDoc* document = Document();
  if (document == nullptr) return;
  const ZorInt64 selected = document->selectedModel;
  if (!(selected == kAllModels && !AllModelsHaveSameValue(*document, Z_NUMBER, nullptr)))
    ReadComboInteger(m_number, m_numberTable.GetData(), static_cast<int>(m_numberTable.GetSize()), 1, kNumberMaximum, 1,
                     true);
  RefreshComboFromContext(selected, *document, Z_NUMBER, m_number, m_numberTable);
}

void CShapeEllipseModelControlNormal::OnRatioSelection() {
  CDoc* document = Document();
  if (document == nullptr) return;
  ApplyComboToContext(document->selectedModel, *document, Z_MODEL_ASPECT_RATIO, m_ratio, m_ratioTable);
  RefreshComboFromContext(document->selectedModel, *document, Z_MODEL_ASPECT_RATIO, m_ratio, m_ratioTable);
  OnValueApplied();
}

void CShapeEllipseModelControlNormal::OnRatioTyping() {
  CDoc* document = Document();
  if (document == nullptr) return;
  if (document->selectedModel != -1) {
    double minimum = 0.0, defaultValue = 1.0;
    ShapeAspectRatioBounds(*document, &minimum, &defaultValue);
    const double value = ReadComboDouble(m_ratio, m_ratioTable.GetData(), static_cast<int>(m_ratioTable.GetSize()),
                                         minimum, kLargest, defaultValue, false);
    ZkelControlDouble(document->contextId, document->selectedModel, Z_MODEL_ASPECT_RATIO, value);
  }
  OnValueEdited();
}

void CShapeEllipseModelControlNormal::OnRatioKillFocus() {
  CDoc* document = Document();
  if (document == nullptr) return;
  const ZorInt64 selected = document->selectedModel;
  if (!(selected == kAllModels && !AllModelsHaveSameValue(*document, Z_MODEL_ASPECT_RATIO, nullptr))) {
    double minimum = 0.0, defaultValue = 1.0;
    ShapeAspectRatioBounds(*document, &minimum, &defaultValue);
    ReadComboDouble(m_ratio, m_ratioTable.GetData(), static_cast<int>(m_ratioTable.GetSize()), minimum, kLargest,
                    defaultValue, true);
  }
  RefreshComboFromContext(selected, *document, Z_MODEL_ASPECT_RATIO, m_ratio, m_ratioTable);
}

void CShapeEllipseModelControlNormal::OnZoomIn() { m_view.ZoomIn(); }
void CShapeEllipseModelControlNormal::OnZoomOut() { m_view.ZoomOut(); }

void CShapeEllipseModelControlNormal::OnHScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar) {
  m_view.OnScroll(true, code, position, bar ? bar->m_hWnd : nullptr);
  CSettingsPageBase::OnHScroll(code, position, bar);
}

void CShapeEllipseModelControlNormal::OnVScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar) {
  m_view.OnScroll(false, code, position, bar ? bar->m_hWnd : nullptr);
  CSettingsPageBase::OnVScroll(code, position, bar);
}

void CShapeEllipseModelControlNormal::OnMouseMove(zwin::UINT flags, zwin::POINT point) {
  char text[96] = {};
  if (Document() != nullptr && ShapeReadOutText(m_view, point, text, sizeof text)) {
    std::u16string wide;
    for (const char* p = text; *p != 0; ++p) wide += static_cast<char16_t>(*p);
    m_readOut.SetWindowText(wide.c_str());
  }
  CSettingsPageBase::OnMouseMove(flags, point);
}

zwin::LRESULT CShapeEllipseModelControlNormal::WindowProc(zwin::UINT message, zwin::WPARAM wParam,
                                                          zwin::LPARAM lParam) {
  if (message == kImageChanged || message == kControlsChanged) {
    UpdateControls(true);
    return 1;
  }
  return CSettingsPageBase::WindowProc(message, wParam, lParam);
}
