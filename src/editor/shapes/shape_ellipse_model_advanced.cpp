#include "editor/shapes/shape_ellipse_model_advanced.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "editor/controls/inquiry_helpers.h"
#include "editor/core/document.h"
#include "editor/core/editor_state.h"
#include "editor/core/host_display.h"
#include "editor/core/module_resources.h"
#include "editor/core/window_scope.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resources.h"
#include "platform/ui/standard_controls.h"
#include "zor/calibration.h"

IMPLEMENT_DYNCREATE(CShapeEllipseModelControlAdvanced, CSettingsPageBase)

#define ZKEL_SHAPE_PLAIN_COMBO(id)                                                                     \
  ZWIN_ENTRY(::zwin::WM_COMMAND, ::zwin::CBN_SELCHANGE, id, id, self->OnPlainSelection(id); return true;) \
  ZWIN_ENTRY(::zwin::WM_COMMAND, ::zwin::CBN_EDITCHANGE, id, id, self->OnPlainEdit(id); return true;)     \
  ZWIN_ENTRY(::zwin::WM_COMMAND, ::zwin::CBN_KILLFOCUS, id, id, self->OnPlainKillFocus(id); return true;)

BEGIN_MESSAGE_MAP(CShapeEllipseModelControlAdvanced, CSettingsPageBase)
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_BN_CLICKED(CShapeEllipseModelControlAdvanced::kZoomIn, OnZoomIn)
  ON_BN_CLICKED(CShapeEllipseModelControlAdvanced::kZoomOut, OnZoomOut)
  ON_WM_HSCROLL()
  ON_WM_VSCROLL()
  ZKEL_SHAPE_PLAIN_COMBO(1025)
  ZKEL_SHAPE_PLAIN_COMBO(1026)
  ZKEL_SHAPE_PLAIN_COMBO(1027)
  ZKEL_SHAPE_PLAIN_COMBO(1014)
  ZKEL_SHAPE_PLAIN_COMBO(1015)
  ZKEL_SHAPE_PLAIN_COMBO(1016)
  ZKEL_SHAPE_PLAIN_COMBO(1017)
  ZKEL_SHAPE_PLAIN_COMBO(1019)
  ZKEL_SHAPE_PLAIN_COMBO(1020)
  ZKEL_SHAPE_PLAIN_COMBO(1021)
  ZKEL_SHAPE_PLAIN_COMBO(1022)
  ZKEL_SHAPE_PLAIN_COMBO(1295)
  ON_WM_DESTROY()
  ON_WM_CANCELMODE()
  ON_WM_CAPTURECHANGED()
END_MESSAGE_MAP()

#undef ZKEL_SHAPE_PLAIN_COMBO

// One entry of a settings list: its text and the value it stands for.
struct CShapeAdvancedEntry {
  const char16_t* text;
  double value;
};

namespace {

constexpr double kDef = static_cast<double>(Z_DEFAULT);
constexpr double kDisableValue = static_cast<double>(Z_DISABLE);
constexpr double kInfinite = -1.0;
constexpr ZorInt64 kSeparationFactorType = 2016;
constexpr ZorInt64 kSagittaTolerance = 1969;
constexpr int kPlainIds[12] = {1025, 1026, 1027, 1014, 1015, 1016, 1017, 1019, 1020, 1021, 1022, 1295};
constexpr int kReferenceIds[3] = {1025, 1026, 1027};
constexpr ZorInt64 kReferenceTypes[3] = {Z_REFERENCE_X, Z_REFERENCE_Y, Z_REFERENCE_ANGLE};
constexpr int kCustomEntry = 3;  // the custom value of a reference list after its fill
constexpr char16_t kInteractive[] = u"Interactive";
constexpr ZorInt64 kProbeAttribute = 20;
constexpr int kZoomSlot = 1;  // the document's page zoom of this page
constexpr ZorInt64 kPixelScaleType = Z_PIXEL_SCALE;

constexpr CShapeAdvancedEntry kDeltaNegEntries[] = {{u"Default", kDef}, {u"0.0*", 0.0}, {u"Infinite", kInfinite}, {u"(Value)", 0.0}};
constexpr CShapeAdvancedEntry kDeltaPosEntries[] = {{u"Default", kDef}, {u"Infinite*", kInfinite}, {u"(Value)", 0.0}};
constexpr CShapeAdvancedEntry kSeparationEntries[] = {{u"Default", kDef}, {u"10.0*", 10.0}, {u"Disable", kDisableValue}, {u"(Value)", 0.0}};
constexpr CShapeAdvancedEntry kScaleSeparationEntries[] = {{u"Default", kDef}, {u"1.1*", 1.1}, {u"Disable", kDisableValue}, {u"(Value)", 0.0}};
constexpr CShapeAdvancedEntry kTwentyFiveEntries[] = {{u"Default", kDef}, {u"25*", 25.0}, {u"(Value)", 0.0}};
constexpr CShapeAdvancedEntry kPositionEntries[] = {{u"Default", kDef}, {u"All*", 1073741824.0}, {u"(Value)", 0.0}};

// The plain settings: control, type, list and typed range.
struct CPlainSetting {
  int id;
  ZorInt64 type;
  const CShapeAdvancedEntry* entries;
  int count;
  double minimum;
  double maximum;
  double defaultValue;  // of a typed value
};
constexpr CPlainSetting kPlainSettings[] = {
    {1014, Z_POSITION_DELTA_NEG_X, kDeltaNegEntries, 4, 0.0, DBL_MAX, 0.0},
    {1015, Z_POSITION_DELTA_NEG_Y, kDeltaNegEntries, 4, 0.0, DBL_MAX, 0.0},
    {1016, Z_POSITION_DELTA_POS_X, kDeltaPosEntries, 3, 0.0, DBL_MAX, 0.0},
    {1017, Z_POSITION_DELTA_POS_Y, kDeltaPosEntries, 3, 0.0, DBL_MAX, 0.0},
    {1019, Z_MIN_SEPARATION_X, kSeparationEntries, 4, 0.0, DBL_MAX, 0.0},
    {1020, Z_MIN_SEPARATION_Y, kSeparationEntries, 4, 0.0, DBL_MAX, 0.0},
    {1021, Z_MIN_SEPARATION_ANGLE, kSeparationEntries, 4, 0.0, 180.0, 0.0},
    {1022, Z_MIN_SEPARATION_SCALE, kScaleSeparationEntries, 4, 1.0, 4.0, 1.0},
    {1295, kSeparationFactorType, kScaleSeparationEntries, 4, 1.0, 4.0, 1.0},
};
constexpr CPlainSetting kReferenceSettings[] = {
    {1025, Z_REFERENCE_X, nullptr, 4, -DBL_MAX, DBL_MAX, 0.0},
    {1026, Z_REFERENCE_Y, nullptr, 4, -DBL_MAX, DBL_MAX, 0.0},
    {1027, Z_REFERENCE_ANGLE, nullptr, 4, 0.0, 360.0, 0.0},
};
// The order in which Refresh shows the plain settings.
constexpr int kRefreshOrder[] = {1025, 1026, 1027, 1014, 1015, 1016, 1017, 1019, 1020, 1021, 1022, 1295};

// The code text of the controls, in the order it is registered (the separation factor has none).
struct CCodeName {
  int id;
  const char16_t* name;
};
constexpr CCodeName kCodeNames[] = {
    {1025, u"Z_REFERENCE_X"},           {1026, u"Z_REFERENCE_Y"},
    {1027, u"Z_REFERENCE_ANGLE"},
    {1013, u"Z_FIT_ERROR_WEIGHTING_FACTOR"}, {1005, u"Z_POSITION_X"},
    {1006, u"Z_POSITION_Y"},            {1014, u"Z_POSITION_DELTA_NEG_X"},
    {1015, u"Z_POSITION_DELTA_NEG_Y"},  {1016, u"Z_POSITION_DELTA_POS_X"},
    {1017, u"Z_POSITION_DELTA_POS_Y"},  {1019, u"Z_MIN_SEPARATION_X"},
    {1020, u"Z_MIN_SEPARATION_Y"},      {1021, u"Z_MIN_SEPARATION_ANGLE"},
    {1022, u"Z_MIN_SEPARATION_SCALE"},
    {1289, u"Z_SAGITTA_TOLERANCE"},
};

const CPlainSetting* PlainSetting(int id) {
  for (const CPlainSetting& s : kPlainSettings)
    if (s.id == id) return &s;
  for (const CPlainSetting& s : kReferenceSettings)
    if (s.id == id) return &s;
  return nullptr;
}

int ReferenceSlot(int id) {
  for (int i = 0; i < 3; ++i)
    if (kReferenceIds[i] == id) return i;
  return -1;
}

zwin::CString StarredNumber(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f*", value);
  return zwin::CString(buffer);
}

// ---- The template -----------------------------------------------------------------------------

struct CItemRow {
  const char16_t* cls;
  const char16_t* text;
  int id;
  short x, y, cx, cy;
  zwin::DWORD style;
};

constexpr zwin::DWORD kDropDown = zwin::CBS_DROPDOWN | zwin::WS_TABSTOP | zwin::CBS_AUTOHSCROLL;
constexpr zwin::DWORD kLabel = zwin::SS_LEFT;
constexpr zwin::DWORD kGroup = zwin::BS_GROUPBOX;
constexpr int kNoId = 0xFFFF;
const char16_t kButton[] = u"BUTTON";
const char16_t kStatic[] = u"STATIC";
const char16_t kCombo[] = u"COMBOBOX";

const zwin::DialogTemplate& EllipseAdvancedTemplate() {
  static const zwin::DialogTemplate t = [] {
    const CItemRow rows[] = {
        {kStatic, u"", 1018, 2, 2, 146, 129, zwin::SS_BLACKFRAME},
        {u"SCROLLBAR", u"", 1130, 148, 2, 11, 130, zwin::SBS_VERT | zwin::WS_DISABLED},
        {u"SCROLLBAR", u"", 1128, 2, 131, 146, 11, zwin::SBS_HORZ | zwin::WS_DISABLED},
        {u"EDIT", u"", 1080, 2, 145, 81, 10, zwin::ES_READONLY | zwin::ES_AUTOHSCROLL | zwin::WS_BORDER},
        {kStatic, u"Zoom:", kNoId, 88, 146, 20, 8, kLabel},
        {kStatic, u"1/16", 1131, 110, 146, 16, 8, kLabel},
        {kButton, u"", 1034, 127, 144, 16, 13, zwin::BS_PUSHBUTTON | zwin::BS_ICON | zwin::WS_TABSTOP},
        {kButton, u"", 1035, 144, 144, 16, 13, zwin::BS_PUSHBUTTON | zwin::BS_ICON | zwin::WS_TABSTOP},
        {kButton, u"Reference Point", 1218, 163, 0, 100, 50, kGroup},
        {kStatic, u"X:", kNoId, 167, 12, 24, 8, kLabel},
        {kCombo, u"", 1025, 192, 10, 66, 100, kDropDown},
        {kStatic, u"Y:", kNoId, 167, 24, 24, 8, kLabel},
        {kCombo, u"", 1026, 192, 22, 66, 100, kDropDown},
        {kStatic, u"Angle:", kNoId, 167, 36, 24, 8, kLabel},
        {kCombo, u"", 1027, 192, 34, 66, 100, kDropDown},
        {kButton, u"Fit Error Factor", kNoId, 267, 0, 100, 25, kGroup},
        {kCombo, u"", 1013, 271, 10, 92, 100, kDropDown},
        {kButton, u"Sagitta Tolerance", kNoId, 267, 25, 100, 25, kGroup},
        {kCombo, u"", 1289, 271, 35, 92, 100, kDropDown},
        {kButton, u"Position", 1217, 163, 51, 204, 52, kGroup},
        {kStatic, u"X:", kNoId, 167, 62, 40, 8, kLabel},
        {kCombo, u"", 1005, 208, 60, 54, 100, kDropDown},
        {kStatic, u"Delta Neg.:", kNoId, 167, 75, 40, 8, kLabel},
        {kCombo, u"", 1014, 208, 73, 54, 100, kDropDown},
        {kStatic, u"Delta Pos.:", kNoId, 167, 88, 40, 8, kLabel},
        {kCombo, u"", 1016, 208, 86, 54, 100, kDropDown},
        {kStatic, u"Y:", kNoId, 267, 62, 40, 8, kLabel},
        {kCombo, u"", 1006, 308, 60, 54, 100, kDropDown},
        {kStatic, u"Delta Neg.:", kNoId, 267, 75, 40, 8, kLabel},
        {kCombo, u"", 1015, 308, 73, 54, 100, kDropDown},
        {kStatic, u"Delta Pos.:", kNoId, 267, 88, 40, 8, kLabel},
        {kCombo, u"", 1017, 308, 86, 54, 100, kDropDown},
        {kButton, u"Min Separation", kNoId, 163, 104, 204, 50, kGroup},
        {kStatic, u"X:", kNoId, 167, 115, 24, 8, kLabel},
        {kCombo, u"", 1019, 192, 113, 70, 100, kDropDown},
        {kStatic, u"Y:", kNoId, 267, 115, 24, 8, kLabel},
        {kCombo, u"", 1020, 292, 113, 70, 100, kDropDown},
        {kStatic, u"Scale:", kNoId, 167, 127, 24, 8, kLabel},
        {kCombo, u"", 1022, 192, 125, 70, 100, kDropDown},
        {kStatic, u"Angle:", kNoId, 267, 127, 24, 8, kLabel},
        {kCombo, u"", 1021, 292, 125, 70, 100, kDropDown},
        {kStatic, u"Factor:", kNoId, 167, 139, 24, 8, kLabel},
        {kCombo, u"", 1295, 192, 137, 70, 100, kDropDown},
    };
    zwin::DialogTemplate d;
    d.style = zwin::WS_CHILD | zwin::DS_CONTROL | zwin::DS_SETFONT;
    d.cx = 370;
    d.cy = 164;
    d.fontName = u"MS Shell Dlg";
    d.pointSize = 8;
    for (const CItemRow& r : rows)
      d.items.push_back(zwin::DialogItemTemplate{r.cls, r.text, r.id, r.x, r.y, r.cx, r.cy,
                                                 zwin::WS_CHILD | zwin::WS_VISIBLE | r.style, 0});
    return d;
  }();
  return t;
}

}  // namespace

void RegisterShapeEllipseEllipseAdvancedTemplate() {
  static std::once_flag once;
  std::call_once(once, [] {
    zwin::ResourceEntry e;
    e.type = zwin::RT_DIALOG;
    e.id = kShapeEllipseAdvancedTemplate;
    e.dialog = &EllipseAdvancedTemplate();
    zwin::AddResource(EditorResourceModule(), e);
  });
}

// ---- Construction -------------------------------------------------------------------------------

CShapeEllipseModelControlAdvanced::CShapeEllipseModelControlAdvanced()
    : CSettingsPageBase(kShapeEllipseAdvancedTemplate),
      m_fitError(&m_tables[3], Z_FIT_ERROR_WEIGHTING_FACTOR, 0.0, 100.0, 0.0, true, false),
      m_positionX(&m_tables[4], Z_POSITION_X, -DBL_MAX, DBL_MAX, 0.0, true, false),
      m_positionY(&m_tables[5], Z_POSITION_Y, -DBL_MAX, DBL_MAX, 0.0, true, false),
      m_sagitta(&m_tables[15], kSagittaTolerance, 0.0, 100.0, 0.0, true, false),
      m_placement(*this),
      m_view(CModelViewPolicy{kZoomSlot, CModelViewConversion::kModelUnits, CModelViewFinish::kOverlay, {}, {}, {}}) {
  RegisterShapeEllipseEllipseAdvancedTemplate();
  const CEditorState* state = GetInteractiveApp();
  const ZorId system = state && state->systemId ? state->systemId : zor::kDefaultSystem;
  m_probe.Reset(static_cast<std::uint64_t>(
                    zor::AllocateBuffer(system, 1, 1, zor::kTypeUnsigned8, kProbeAttribute)),  // host ordinal 109
                0);
}

CShapeEllipseModelControlAdvanced::~CShapeEllipseModelControlAdvanced() { m_placement.Cancel(); }

CDoc* CShapeEllipseModelControlAdvanced::Document() const { return dynamic_cast<CDoc*>(GetDocument()); }
CDoc* CShapeEllipseModelControlAdvanced::PlacementDocument() const { return Document(); }

bool CShapeEllipseModelControlAdvanced::IsModelShownNow() {
  const CDoc* d = Document();
  return d && IsModelShown(d->contextId, m_modelCount, d->selectedModel);
}

zwin::CComboBox& CShapeEllipseModelControlAdvanced::Combo(int id) {
  for (int i = 0; i < 12; ++i)
    if (kPlainIds[i] == id) return m_plain[i];
  if (CKelGuiComboBox* bound = BoundCombo(id)) return *bound;
  return m_plain[0];
}

CKelGuiComboBox* CShapeEllipseModelControlAdvanced::BoundCombo(int id) {
  switch (id) {
    case kFitError: return &m_fitError;
    case kPositionX: return &m_positionX;
    case kPositionY: return &m_positionY;
    case kSagitta: return &m_sagitta;
    default: return nullptr;
  }
}

CComboValueTable& CShapeEllipseModelControlAdvanced::Table(int id) {
  for (int i = 0; i < kComboCount; ++i)
    if (kTableOrder[i] == id) return m_tables[i];
  return m_tables[0];
}

void CShapeEllipseModelControlAdvanced::DoDataExchange(zwin::CDataExchange* dx) {
  zwin::CFormView::DoDataExchange(dx);
  zwin::DDX_Control(dx, kSagitta, m_sagitta);
  for (int id : kReferenceIds) zwin::DDX_Control(dx, id, Combo(id));
  zwin::DDX_Control(dx, kFitError, m_fitError);
  zwin::DDX_Control(dx, kPositionX, m_positionX);
  zwin::DDX_Control(dx, kPositionY, m_positionY);
  for (int id : {1014, 1015, 1016, 1017, 1019, 1020, 1021, 1022, 1295}) zwin::DDX_Control(dx, id, Combo(id));
  zwin::DDX_Control(dx, kVScroll, m_vScroll);
  zwin::DDX_Control(dx, kHScroll, m_hScroll);
  zwin::DDX_Control(dx, kZoomIn, m_zoomIn);
  zwin::DDX_Control(dx, kZoomOut, m_zoomOut);
  zwin::DDX_Control(dx, kViewFrame, m_frame);
}

void CShapeEllipseModelControlAdvanced::OnInitialUpdate() {
  zwin::CFormView::OnInitialUpdate();
  // The frame's initial update reaches every view of its tree: the page fills once.
  if (m_initialised) return;
  m_initialised = 1;
  CDoc* d = Document();
  // Every context this page shows (circles and ellipses) takes any fit error factor from 0 up.
  m_fitError.SetTypedMaximum(DBL_MAX);
  m_view.Attach(this, d);
  RegisterModelViewResources();
  m_zoomIn.SendMessage(zwin::BM_SETIMAGE, zwin::IMAGE_ICON,
                       reinterpret_cast<zwin::LPARAM>(LoadModuleIcon(zwin::MAKEINTRESOURCEW(kModelZoomInIcon))));
  m_zoomOut.SendMessage(zwin::BM_SETIMAGE, zwin::IMAGE_ICON,
                        reinterpret_cast<zwin::LPARAM>(LoadModuleIcon(zwin::MAKEINTRESOURCEW(kModelZoomOutIcon))));
  FillSettings();
  WriteCodeText();
  for (zwin::CScrollBar* bar : {&m_hScroll, &m_vScroll}) {
    bar->SetScrollRange(0, 0, zwin::TRUE);
    bar->SetScrollPos(0, zwin::TRUE);
    bar->EnableWindow(zwin::FALSE);
  }
  SetDlgItemText(kZoomText, u"");
  SetDlgItemText(kReadOut, u"x: 0   y: 0");
  m_modelCount = d ? ZkelInquire(d->contextId, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr) : 0;
  Refresh(false);
}

// ---- Lists ----------------------------------------------------------------------------------------

void CShapeEllipseModelControlAdvanced::FillPlainCombo(int id, const CShapeAdvancedEntry* entries, int count) {
  zwin::CComboBox& combo = Combo(id);
  CComboValueTable& table = Table(id);
  table.SetSize(count);
  combo.ResetContent();
  for (int i = 0; i < count; ++i) {
    table[i] = entries[i].value;
    combo.InsertString(i, entries[i].text);
  }
  combo.SetCurSel(1);
}

void CShapeEllipseModelControlAdvanced::FillReferenceCombo(int id, ZorInt64 type) {
  const CDoc* d = Document();
  double value = 0.0;
  if (d && m_modelCount != 0) ZkelInquire(d->contextId, 0, type + Z_DEFAULT, &value);
  zwin::CComboBox& combo = Combo(id);
  CComboValueTable& table = Table(id);
  table.SetSize(4);
  table[0] = kDef;
  table[1] = value;
  table[2] = kInfinite;
  table[3] = 0.0;
  combo.ResetContent();
  combo.InsertString(0, u"Default");
  combo.InsertString(1, StarredNumber(value).GetString());
  combo.InsertString(2, kInteractive);
  combo.InsertString(3, u"(Value)");
  combo.SetCurSel(1);
  // The default shows as the custom value too: the list ends with five entries.
  ReadComboDouble(combo, &table[0], 4, -DBL_MAX, DBL_MAX, 0.0, true);
}

void CShapeEllipseModelControlAdvanced::FillSettings() {
  const CDoc* d = Document();
  const std::uint32_t bound = CKelGuiComboBox::kMayEnable | CKelGuiComboBox::kFollowsContext;
  for (CKelGuiComboBox* c : {static_cast<CKelGuiComboBox*>(&m_fitError), &m_positionX, &m_positionY, &m_sagitta})
    c->SetStateFlags(bound);
  m_modelCount = d ? ZkelInquire(d->contextId, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr) : 0;
  for (int i = 0; i < 3; ++i) FillReferenceCombo(kReferenceIds[i], kReferenceTypes[i]);
  FillPlainCombo(kFitError, kTwentyFiveEntries, 3);
  m_fitError.SetCurSel(0);
  FillPlainCombo(kPositionX, kPositionEntries, 3);
  FillPlainCombo(kPositionY, kPositionEntries, 3);
  for (const CPlainSetting& s : kPlainSettings) FillPlainCombo(s.id, s.entries, s.count);
  FillPlainCombo(kSagitta, kTwentyFiveEntries, 3);
}

void CShapeEllipseModelControlAdvanced::WriteCodeText() {
  for (const CCodeName& c : kCodeNames) AddCodeLine(c.id, u"ZkelControl", u"Index", c.name);
  EnableToolTips(zwin::TRUE);
}

void CShapeEllipseModelControlAdvanced::RefreshReferenceDefaults() {
  const CDoc* d = Document();
  for (int i = 0; i < 3; ++i) {
    double value = 0.0;
    if (d && m_modelCount != 0) ZkelInquire(d->contextId, d->selectedModel, kReferenceTypes[i] + Z_DEFAULT, &value);
    zwin::CComboBox& combo = Combo(kReferenceIds[i]);
    CComboValueTable& table = Table(kReferenceIds[i]);
    if (table.GetSize() < 2) continue;
    table[1] = value;
    combo.DeleteString(1);
    combo.InsertString(1, StarredNumber(value).GetString());
    if (combo.GetCurSel() == -1) combo.SetCurSel(1);
  }
}

// ---- Settings-page interface ---------------------------------------------------------------------

void CShapeEllipseModelControlAdvanced::OnValueApplied() { ForwardToParentPage(*this, CPageNotification::kValueApplied); }
void CShapeEllipseModelControlAdvanced::OnValueEdited() { ForwardToParentPage(*this, CPageNotification::kValueEdited); }

void CShapeEllipseModelControlAdvanced::RefreshPlain(int id) {
  const CDoc* d = Document();
  const CPlainSetting* s = PlainSetting(id);
  if (!d || !s) return;
  RefreshComboFromContext(d->selectedModel, *d, s->type, Combo(id), Table(id));
}

void CShapeEllipseModelControlAdvanced::Refresh(bool flag) {
  const CDoc* d = Document();
  if (!d) return;
  m_modelCount = ZkelInquire(d->contextId, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr);
  if (m_modelCount >= 1) {
    for (int id : kRefreshOrder) RefreshPlain(id);
    for (CKelGuiComboBox* c : {static_cast<CKelGuiComboBox*>(&m_fitError), &m_positionX, &m_positionY, &m_sagitta})
      c->Refresh();
  }
  m_view.RefreshUnits();
  const CModelUnits& units = m_view.Units();
  m_placement.SetConversion(CViewConversion{units.yReversed, units.synthetic, units.scale, units.offsetX, units.offsetY});
  if (!IsModelShownNow()) {
    for (zwin::CScrollBar* bar : {&m_hScroll, &m_vScroll}) {
      bar->SetScrollPos(0, zwin::TRUE);
      bar->SetScrollRange(0, 0, zwin::TRUE);
      bar->EnableWindow(zwin::FALSE);
    }
  }
  PaintModelView();
  // The pane redraws its pages' views; a page without one redraws its own.
  IModelViewOptions* pane = ModelViewHost(*this);
  if (!pane || !pane->RefreshModelPages()) RedrawModelView();
  UpdateControls(flag);
  UpdateData(zwin::TRUE);
}

void CShapeEllipseModelControlAdvanced::UpdateControls(bool) {
  const CDoc* d = Document();
  if (!d) return;
  m_modelCount = ZkelInquire(d->contextId, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr);
  const CEditorState* state = GetInteractiveApp();
  const bool running = state && state->operationRunning.load() != 0;
  auto enable = [this](int id, bool on) { Combo(id).EnableWindow(on ? zwin::TRUE : zwin::FALSE); };
  if (m_modelCount == 0 || d->inquireOnly || running) {
    if (m_modelCount == 0 || d->inquireOnly) SetDlgItemText(kZoomText, u"");
    for (int id : kTableOrder) enable(id, false);
  } else {
    for (int id : kRefreshOrder) enable(id, true);
    for (int id : {kFitError, kPositionX, kPositionY, kSagitta})
      enable(id, (BoundCombo(id)->StateFlags() & CKelGuiComboBox::kMayEnable) != 0);
    if (d->selectedModel != kAllModels) RefreshCalibrationProbe();
  }
  m_zoomIn.EnableWindow(zwin::TRUE);
  m_zoomOut.EnableWindow(zwin::TRUE);
  const ZorInt64 index = d->selectedModel;
  if (index == kAllModels || index == -1 || IsEmptyAutoDefineModelAt(d->contextId, index)) {
    m_zoomIn.EnableWindow(zwin::FALSE);
    m_zoomOut.EnableWindow(zwin::FALSE);
  }
}

// ---- Handlers of the plain and reference settings -------------------------------------------------

void CShapeEllipseModelControlAdvanced::OnReferenceSelection(int id, ZorInt64 type) {
  CDoc* d = Document();
  zwin::CComboBox& combo = Combo(id);
  const int selected = combo.GetCurSel();
  zwin::CString text;
  if (selected >= 0) combo.GetLBText(selected, text);
  if (text == zwin::CString(kInteractive)) {
    if (d->selectedModel == kAllModels) {
      combo.SetCurSel(0);
    } else {
      combo.SetWindowText(u"             ");
      if (type == Z_REFERENCE_ANGLE) m_placement.StartAnglePlacement();
      else m_placement.StartPositionPlacement();
      m_frame.SetFocus();
      Invalidate(zwin::FALSE);
      for (int r : kReferenceIds) Combo(r).SetCurSel(kCustomEntry);
      return;
    }
  }
  ApplyComboToContext(d->selectedModel, *d, type, combo, Table(id));
  RefreshComboFromContext(d->selectedModel, *d, type, combo, Table(id));
  OnValueApplied();
}

void CShapeEllipseModelControlAdvanced::OnPlainSelection(zwin::UINT id) {
  CDoc* d = Document();
  const CPlainSetting* s = PlainSetting(static_cast<int>(id));
  if (!d || !s) return;
  if (ReferenceSlot(s->id) >= 0) {
    OnReferenceSelection(s->id, s->type);
    return;
  }
  ApplyComboToContext(d->selectedModel, *d, s->type, Combo(s->id), Table(s->id));
  RefreshPlain(s->id);
  OnValueApplied();
}

void CShapeEllipseModelControlAdvanced::OnPlainEdit(zwin::UINT id) {
  CDoc* d = Document();
  const CPlainSetting* s = PlainSetting(static_cast<int>(id));
  if (!d || !s) return;
  if (d->selectedModel != -1) {
    CComboValueTable& table = Table(s->id);
    const double v = ReadComboDouble(Combo(s->id), &table[0], static_cast<int>(table.GetSize()), s->minimum,
                                     s->maximum, s->defaultValue, false);
    ZkelControlDouble(d->contextId, d->selectedModel, s->type, v);
  }
  OnValueEdited();
}

void CShapeEllipseModelControlAdvanced::OnPlainKillFocus(zwin::UINT id) {
  CDoc* d = Document();
  const CPlainSetting* s = PlainSetting(static_cast<int>(id));
  if (!d || !s) return;
  zwin::CComboBox& combo = Combo(s->id);
  CComboValueTable& table = Table(s->id);
  if (!(d->selectedModel == kAllModels && !AllModelsHaveSameValue(*d, s->type, nullptr))) {
    ReadComboDouble(combo, &table[0], static_cast<int>(table.GetSize()), s->minimum, s->maximum, s->defaultValue, true);
    RefreshPlain(s->id);
  }
  const int slot = ReferenceSlot(s->id);
  if (slot >= 0) {
    const bool placing = s->type == Z_REFERENCE_ANGLE ? m_placement.AnglePlacement() : m_placement.PositionPlacement();
    if (!placing) RefreshCalibrationProbe();
  }
  RefreshPlain(s->id);
}

// ---- Placement host ------------------------------------------------------------------------------

zwin::POINT CShapeEllipseModelControlAdvanced::ViewScroll() const {
  return {m_hScroll.m_hWnd ? m_hScroll.GetScrollPos() : 0,
          m_vScroll.m_hWnd ? m_vScroll.GetScrollPos() : 0};
}

double CShapeEllipseModelControlAdvanced::PixelScale() const {
  const CDoc* d = Document();
  if (!d || d->selectedModel < 0 || d->selectedModel == kAllModels) return 1.0;
  if (ZkelInquire(d->contextId, d->selectedModel, kPixelScaleType + Z_SUPPORTED, nullptr) == 0) return 1.0;
  double s = 1.0;
  InquireResolvingDefault(d->contextId, d->selectedModel, kPixelScaleType, &s);
  return s > 0.0 ? s : 1.0;
}

void CShapeEllipseModelControlAdvanced::ShowPlacedPoint(const zwin::CString& x, const zwin::CString& y) {
  UpdateData(zwin::TRUE);
  Combo(kReferenceX).SetWindowText(x.GetString());
  Combo(kReferenceY).SetWindowText(y.GetString());
  if (zwin::HWND group = zwin::GetDlgItem(m_hWnd, kReferenceGroup)) {
    zwin::RECT r{};
    zwin::GetWindowRect(group, &r);
    ScreenToClient(&r);
    InvalidateRect(&r, zwin::FALSE);
  }
}

void CShapeEllipseModelControlAdvanced::ShowPlacedAngle(const zwin::CString& angle) {
  UpdateData(zwin::TRUE);
  Combo(kReferenceAngle).SetWindowText(angle.GetString());
  if (zwin::HWND group = zwin::GetDlgItem(m_hWnd, kReferenceGroup)) {
    zwin::RECT r{};
    zwin::GetWindowRect(group, &r);
    ScreenToClient(&r);
    InvalidateRect(&r, zwin::FALSE);
  }
}

void CShapeEllipseModelControlAdvanced::ShowCursorReadOut(const zwin::CString& text) { SetDlgItemText(kReadOut, text.GetString()); }

void CShapeEllipseModelControlAdvanced::RefreshCalibrationProbe() {
  const ZorId probe = ProbeBuffer();
  const CDoc* d = Document();
  if (!probe || !d) return;
  zor::AssociateCalibrationWith(0, probe, Z_DEFAULT);  // calibration library ordinal 116
  // Drawing an image model's image gives the probe the model's calibration.
  if (IsModelShownNow() && !d->IsSyntheticModelSelected())
    ZkelDraw(Z_DEFAULT, d->contextId, probe, 2, d->selectedModel, Z_DEFAULT);
  if (UpdateData(zwin::TRUE) && d->selectedModel != kAllModels)
    if (CModelOverlay* overlay = m_view.Overlay()) overlay->Redraw();
  UpdateData(zwin::FALSE);
}

void CShapeEllipseModelControlAdvanced::PlacementEnded(CPlacementState ended) {
  CDoc* d = Document();
  if (!d) return;
  if (ended == CPlacementState::kPosition) {
    for (int id : {kReferenceX, kReferenceY}) {
      RefreshComboFromContext(d->selectedModel, *d, PlainSetting(id)->type, Combo(id), Table(id));
      Combo(id).SetCurSel(kCustomEntry);
    }
  } else {
    RefreshComboFromContext(d->selectedModel, *d, Z_REFERENCE_ANGLE, Combo(kReferenceAngle), Table(kReferenceAngle));
    Combo(kReferenceAngle).SetCurSel(kCustomEntry);
  }
  RefreshCalibrationProbe();
  UpdateData(zwin::TRUE);
  OnValueEdited();
  Invalidate(zwin::TRUE);
  UpdateWindow();
}

// ---- Mouse, keys and the end of the page ------------------------------------------------------------

void CShapeEllipseModelControlAdvanced::OnMouseMove(zwin::UINT, zwin::POINT point) {
  m_placement.OnMouseMove(point);
  Default();
}

void CShapeEllipseModelControlAdvanced::OnLButtonDown(zwin::UINT, zwin::POINT point) {
  m_placement.OnLButtonDown(point);
  Default();
}

zwin::BOOL CShapeEllipseModelControlAdvanced::PreTranslateMessage(zwin::MSG* msg) {
  if (msg && m_placement.PreTranslateKey(*msg)) return zwin::TRUE;
  return zwin::CFormView::PreTranslateMessage(msg);
}

void CShapeEllipseModelControlAdvanced::OnDestroy() {
  m_placement.Cancel();
  CSettingsPageBase::OnDestroy();
}

void CShapeEllipseModelControlAdvanced::OnCancelMode() {
  m_placement.Cancel();
  Default();
}

void CShapeEllipseModelControlAdvanced::OnCaptureChanged(zwin::CWnd* window) {
  m_placement.OnCaptureChanged(window ? window->m_hWnd : nullptr);
  Default();
}

// ---- The view -------------------------------------------------------------------------------------

void CShapeEllipseModelControlAdvanced::PaintModelView() { m_view.Build(); }

void CShapeEllipseModelControlAdvanced::ClearViewFrame() {
  if (!m_frame.m_hWnd) return;
  zwin::HDC dc = zwin::GetDC(m_frame.m_hWnd);
  zwin::RECT r{};
  m_frame.GetClientRect(&r);
  zwin::FillRect(dc, &r, zwin::GetSysColorBrush(zwin::COLOR_WINDOW));
  zwin::ReleaseDC(m_frame.m_hWnd, dc);
}

void CShapeEllipseModelControlAdvanced::RedrawModelView() {
  const CDoc* d = Document();
  if (!d) return;
  m_modelCount = ZkelInquire(d->contextId, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr);
  CModelOverlay* overlay = m_view.Overlay();
  if (IsModelShownNow()) {
    m_view.ComputeFitZoom();
    if (overlay) overlay->Draw(static_cast<std::uint32_t>(HostedViewOptions(*this)) | CModelOverlay::kDrawHighlight);
    RefreshReferenceDefaults();
  } else {
    m_frame.SetRedraw(zwin::FALSE);
    if (overlay && overlay->OverlayBuffer())
      editor_display::FillBuffer(overlay->OverlayBuffer(), static_cast<double>(overlay->TransparentColour()));
    ClearViewFrame();
    m_frame.SetRedraw(zwin::TRUE);
    m_frame.Invalidate();
    m_frame.UpdateWindow();
  }
  if (zwin::CWnd* view = m_view.ViewWindow(); view && view->m_hWnd) view->EnableWindow(zwin::FALSE);
  if (m_modelCount >= 1 && d->selectedModel != kAllModels) {
    m_frame.SetRedraw(zwin::FALSE);
    m_frame.BringWindowToTop();
    m_frame.SetRedraw(zwin::TRUE);
  }
  m_view.UpdateZoomText();
}

void CShapeEllipseModelControlAdvanced::OnZoomIn() { m_view.ZoomIn(); }
void CShapeEllipseModelControlAdvanced::OnZoomOut() { m_view.ZoomOut(); }

void CShapeEllipseModelControlAdvanced::OnHScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar) {
  m_view.OnScroll(true, code, position, bar ? bar->m_hWnd : nullptr);
  zwin::CFormView::OnHScroll(code, position, bar);
}

void CShapeEllipseModelControlAdvanced::OnVScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar) {
  m_view.OnScroll(false, code, position, bar ? bar->m_hWnd : nullptr);
  zwin::CFormView::OnVScroll(code, position, bar);
}
