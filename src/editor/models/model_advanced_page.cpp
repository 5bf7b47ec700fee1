/*
 * Runs the advanced settings page of a model: a model view beside combos that read and write one
 * context setting each. A layout given at construction lists the settings, and each setting's role
 * decides which combo it gets, how it is filled and when it is enabled. OnInitialUpdate fills the
 * lists before the first Refresh, since Refresh matches context values against the tables filled
 * with them. User input goes to the context first and is then read back into the combo. Reference
 * settings can also be placed with the mouse through m_placement, which reports back through the
 * Show methods and PlacementEnded.
 */
#include "editor/models/model_advanced_page.h"

#include <cfloat>
#include <cstdio>

#include "editor/controls/inquiry_helpers.h"
#include "editor/core/document.h"
#include "editor/core/editor_state.h"
#include "editor/core/host_display.h"
#include "editor/core/window_scope.h"
#include "editor/models/model_pages.h"
#include "platform/ui/gdi.h"
#include "platform/ui/standard_controls.h"
#include "zor/calibration.h"

namespace {

constexpr double kInfinite = -1.0;
// After the fill the list reads Default, the starred default, Interactive, the custom value and
// \"(Value)\", so position 3 is the custom value.
constexpr int kCustomEntry = 3;  // the custom value of a reference list after its fill
constexpr char16_t kInteractive[] = u"Interactive";
constexpr ZorInt64 kProbeAttribute = 20;
constexpr int kZoomSlot = 1;  // the document's page zoom of the advanced pages
constexpr ZorInt64 kPixelScaleType = Z_PIXEL_SCALE;

// The trailing star marks the default entry for the combo value operations; 12.5 becomes
// \"12.50*\".
zwin::CString StarredNumber(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f*", value);
  return zwin::CString(buffer);
}

constexpr zwin::DWORD kLabel = zwin::SS_LEFT;
constexpr zwin::DWORD kGroup = zwin::BS_GROUPBOX;
constexpr zwin::DWORD kDropDown = zwin::CBS_DROPDOWN | zwin::WS_TABSTOP | zwin::CBS_AUTOHSCROLL;
constexpr zwin::DWORD kIconButton = zwin::BS_PUSHBUTTON | zwin::BS_ICON | zwin::WS_TABSTOP;
const char16_t kButton[] = u"BUTTON";
const char16_t kStatic[] = u"STATIC";
const char16_t kCombo[] = u"COMBOBOX";

// Each row gives class, text, id, position, size and style, in dialog units. The combo ids must
// agree with those in the message map and in the page's layout.
constexpr CPageItemRow kViewRows[] = {
    {kStatic, u"", kViewFrameId, 2, 2, 146, 129, zwin::SS_BLACKFRAME},
    {u"SCROLLBAR", u"", kModelVScrollId, 148, 2, 11, 130, zwin::SBS_VERT | zwin::WS_DISABLED},
    {u"SCROLLBAR", u"", kModelHScrollId, 2, 131, 146, 11, zwin::SBS_HORZ | zwin::WS_DISABLED},
    {u"EDIT", u"", kModelReadOutId, 2, 145, 81, 10, zwin::ES_READONLY | zwin::ES_AUTOHSCROLL | zwin::WS_BORDER},
    {kStatic, u"Zoom:", kNoControlId, 88, 146, 20, 8, kLabel},
    {kStatic, u"1/16", kModelZoomTextId, 110, 146, 16, 8, kLabel},
    {kButton, u"", kModelZoomInId, 127, 144, 16, 13, kIconButton},
    {kButton, u"", kModelZoomOutId, 144, 144, 16, 13, kIconButton},
    {kButton, u"Reference Point", 1218, 163, 0, 81, 50, kGroup},
    {kStatic, u"X:", kNoControlId, 167, 12, 24, 8, kLabel},
    {kCombo, u"", 1025, 192, 10, 49, 100, kDropDown},
    {kStatic, u"Y:", kNoControlId, 167, 24, 24, 8, kLabel},
    {kCombo, u"", 1026, 192, 22, 49, 100, kDropDown},
    {kStatic, u"Angle:", kNoControlId, 167, 36, 24, 8, kLabel},
    {kCombo, u"", 1027, 192, 34, 49, 100, kDropDown},
};

constexpr CPageItemRow kPositionRows[] = {
    {kButton, u"Position", 1217, 163, 51, 162, 52, kGroup},
    {kStatic, u"X:", kNoControlId, 167, 62, 35, 8, kLabel},
    {kCombo, u"", 1005, 202, 60, 42, 100, kDropDown},
    {kStatic, u"Delta Neg.:", kNoControlId, 167, 75, 35, 8, kLabel},
    {kCombo, u"", 1014, 202, 73, 42, 100, kDropDown},
    {kStatic, u"Delta Pos.:", kNoControlId, 167, 88, 35, 8, kLabel},
    {kCombo, u"", 1016, 202, 86, 42, 100, kDropDown},
    {kStatic, u"Y:", kNoControlId, 246, 62, 35, 8, kLabel},
    {kCombo, u"", 1006, 281, 60, 42, 100, kDropDown},
    {kStatic, u"Delta Neg.:", kNoControlId, 246, 75, 35, 8, kLabel},
    {kCombo, u"", 1015, 281, 73, 42, 100, kDropDown},
    {kStatic, u"Delta Pos.:", kNoControlId, 246, 88, 35, 8, kLabel},
    {kCombo, u"", 1017, 281, 86, 42, 100, kDropDown},
};

}  // namespace

// ---- Templates ---------------------------------------------------------------------------------

void AddPageItems(zwin::DialogTemplate& d, std::span<const CPageItemRow> rows) {
  for (const CPageItemRow& r : rows) d.items.push_back(PageItem(r.cls, r.text, r.id, r.x, r.y, r.cx, r.cy, r.style));
}

// Items are added in the order the Tab key follows: view and reference group, the caller's top
// rows, position, separation, then the caller's bottom rows. The separation group's height varies
// so that a page can fit its own rows, and an angle label with a real id can be hidden by
// FillSettings.
zwin::DialogTemplate AdvancedPageTemplate(std::span<const CPageItemRow> top, short separationHeight, int angleLabelId,
                                          std::span<const CPageItemRow> bottom) {
  // The page area of the model list pane (frame 1021): the view on the left, the settings in a
  // column of 162 units on the right.
  zwin::DialogTemplate d = ModelPageTemplate(kModelPageAreaWidth, kModelPageAreaHeight);
  AddPageItems(d, kViewRows);
  AddPageItems(d, top);
  AddPageItems(d, kPositionRows);
  const CPageItemRow separation[] = {
      {kButton, u"Min Separation", kNoControlId, 163, 103, 162, separationHeight, kGroup},
      {kStatic, u"X:", kNoControlId, 167, 114, 24, 8, kLabel},
      {kCombo, u"", 1019, 192, 112, 51, 100, kDropDown},
      {kStatic, u"Y:", kNoControlId, 246, 114, 24, 8, kLabel},
      {kCombo, u"", 1020, 271, 112, 51, 100, kDropDown},
      {kStatic, u"Scale:", kNoControlId, 167, 127, 24, 8, kLabel},
      {kCombo, u"", 1022, 192, 125, 51, 100, kDropDown},
      {kStatic, u"Angle:", angleLabelId, 246, 127, 24, 8, kLabel},
      {kCombo, u"", 1021, 271, 125, 51, 100, kDropDown},
  };
  AddPageItems(d, separation);
  AddPageItems(d, bottom);
  return d;
}

// ---- Construction ------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CModelAdvancedPage, CModelViewPage)

BEGIN_MESSAGE_MAP(CModelAdvancedPage, CModelViewPage)
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ZKEL_ADVANCED_PLAIN_COMBO(1025)
  ZKEL_ADVANCED_PLAIN_COMBO(1026)
  ZKEL_ADVANCED_PLAIN_COMBO(1027)
  ZKEL_ADVANCED_PLAIN_COMBO(1014)
  ZKEL_ADVANCED_PLAIN_COMBO(1015)
  ZKEL_ADVANCED_PLAIN_COMBO(1016)
  ZKEL_ADVANCED_PLAIN_COMBO(1017)
  ZKEL_ADVANCED_PLAIN_COMBO(1019)
  ZKEL_ADVANCED_PLAIN_COMBO(1020)
  ZKEL_ADVANCED_PLAIN_COMBO(1021)
  ZKEL_ADVANCED_PLAIN_COMBO(1022)
  ON_WM_DESTROY()
  ON_WM_CANCELMODE()
  ON_WM_CAPTURECHANGED()
END_MESSAGE_MAP()

template <class T>
T CModelAdvancedPage::MakeBound(int id) {
  // The layout must list the id, as the row is used without a null test. The combo gets the
  // address of the page's own table, so the tables must stay in place while the combo uses them.
  const CAdvancedSetting* s = Setting(id);
  return {&Table(id), s->type, s->minimum, s->maximum, s->defaultValue, s->real, false};
}

// The template's body is visible only in this source file; this instantiation lets derived pages
// elsewhere link against it for their own bound combos.
template CKelGuiComboBox CModelAdvancedPage::MakeBound<CKelGuiComboBox>(int id);

// The bound combos are made by MakeBound, which searches m_layout, so m_layout must be declared
// ahead of them in the class.
CModelAdvancedPage::CModelAdvancedPage(zwin::UINT templateId, const CAdvancedPageLayout& layout)
    : CModelViewPage(templateId,
                     CModelViewPolicy{kZoomSlot, CModelViewConversion::kModelUnits, CModelViewFinish::kOverlay, {}, {}, {}}),
      m_layout(layout),
      m_fitError(MakeBound<CFitErrorCombo>(kFitError)),
      m_positionX(MakeBound<CKelGuiComboBox>(kPositionX)),
      m_positionY(MakeBound<CKelGuiComboBox>(kPositionY)),
      m_sagitta(MakeBound<CKelGuiComboBox>(kSagitta)),
      m_placement(*this) {
  const CEditorState* state = GetInteractiveApp();
  // Without an editor state or a system in it, the probe is allocated on the default system. One
  // pixel is enough, because the page uses the probe for its calibration and not for an image.
  const ZorId system = state && state->systemId ? state->systemId : zor::kDefaultSystem;
  m_probe.Reset(static_cast<std::uint64_t>(
                    zor::AllocateBuffer(system, 1, 1, zor::kTypeUnsigned8, kProbeAttribute)),
                0);
}

// OnDestroy cancels a placement too; this covers a page that goes without its window having been
// destroyed in the usual way.
CModelAdvancedPage::~CModelAdvancedPage() { m_placement.Cancel(); }

CDoc* CModelAdvancedPage::PlacementDocument() const { return Document(); }

const CAdvancedSetting* CModelAdvancedPage::Setting(int id) const {
  for (const CAdvancedSetting& s : m_layout.settings)
    if (s.id == id) return &s;
  return nullptr;
}

// Returns null for bound and inert settings as well as for unknown ids, so the shared combo
// handlers ignore those controls.
const CAdvancedSetting* CModelAdvancedPage::PlainSetting(int id) const {
  const CAdvancedSetting* s = Setting(id);
  return s && (s->role == CAdvancedRole::kPlain || s->role == CAdvancedRole::kReference) ? s : nullptr;
}

// The last row serves as the fallback for a missing document or an unmatched context type, so the
// layout needs at least one kind. A row with type 0 can only be reached that way.
const CAdvancedKind& CModelAdvancedPage::Kind() const {
  const CDoc* d = Document();
  for (const CAdvancedKind& k : m_layout.kinds)
    if (d && k.contextType != 0 && k.contextType == d->contextType) return k;
  return m_layout.kinds.back();
}

bool CModelAdvancedPage::IsModelShownNow() {
  const CDoc* d = Document();
  return d && IsModelShown(d->contextId, m_modelCount, d->selectedModel);
}

// The plain combos are numbered by counting the settings that are not bound, in layout order: with
// the roles plain, bound, reference, the third setting gets m_plain[1]. An id found nowhere yields
// m_plain[0], so callers should pass ids from the layout.
zwin::CComboBox& CModelAdvancedPage::Combo(int id) {
  int plain = 0;
  for (const CAdvancedSetting& s : m_layout.settings) {
    if (s.role == CAdvancedRole::kBound) continue;
    if (s.id == id) return m_plain[plain];
    ++plain;
  }
  if (CKelGuiComboBox* bound = BoundCombo(id)) return *bound;
  return m_plain[0];
}

CKelGuiComboBox* CModelAdvancedPage::BoundCombo(int id) {
  switch (id) {
    case kFitError: return &m_fitError;
    case kPositionX: return &m_positionX;
    case kPositionY: return &m_positionY;
    case kSagitta: return &m_sagitta;
    default: return nullptr;
  }
}

// Tables are numbered by position among all settings, bound ones included, unlike the plain
// combos. In the order plain, bound, reference the third setting has m_tables[2] but m_plain[1].
CComboValueTable& CModelAdvancedPage::Table(int id) {
  for (std::size_t i = 0; i < m_layout.settings.size(); ++i)
    if (m_layout.settings[i].id == id) return m_tables[i];
  return m_tables[0];
}

void CModelAdvancedPage::DoDataExchange(zwin::CDataExchange* dx) {
  // Calls the form view's exchange directly; the view's controls are bound at the end by
  // BindViewControls.
  zwin::CFormView::DoDataExchange(dx);
  for (int id : m_layout.dataExchange) zwin::DDX_Control(dx, id, Combo(id));
  BindViewControls(dx);
}

void CModelAdvancedPage::OnInitialUpdate() {
  zwin::CFormView::OnInitialUpdate();
  // The frame's initial update reaches every view of its tree: the page fills once.
  if (m_initialised) return;
  m_initialised = 1;
  CDoc* d = Document();
  // Kinds that ask for it accept a typed fit error without a practical upper limit.
  if (Kind().wideFitError) m_fitError.SetTypedMaximum(DBL_MAX);
  m_view.Attach(this, d);
  ShowZoomIcons();
  FillSettings();
  WriteCodeText();
  ResetScrollBars();
  SetDlgItemText(kZoomText, u"");
  SetDlgItemText(kReadOut, u"x: 0   y: 0");
  m_modelCount = d ? ZkelInquire(d->contextId, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr) : 0;
  // Comes last, because it needs the filled lists and tables, the attached view and the model
  // count.
  Refresh(false);
}

// ---- Lists ----------------------------------------------------------------------------------------

void CModelAdvancedPage::FillPlainCombo(int id, const CComboEntry* entries, int count, int selection) {
  zwin::CComboBox& combo = Combo(id);
  CComboValueTable& table = Table(id);
  // Table and list are filled in step, so a list position is also the index of its value.
  table.SetSize(count);
  combo.ResetContent();
  for (int i = 0; i < count; ++i) {
    table[i] = entries[i].value;
    combo.InsertString(i, entries[i].text);
  }
  combo.SetCurSel(selection);
}

void CModelAdvancedPage::FillReferenceCombo(int id, ZorInt64 type) {
  const CDoc* d = Document();
  double value = 0.0;
  // Adding Z_DEFAULT to the type asks for the setting's default instead of its current value.
  // Model 0 is asked here; without models the default shows as 0.00.
  if (d && m_modelCount != 0) ZkelInquire(d->contextId, 0, type + Z_DEFAULT, &value);
  zwin::CComboBox& combo = Combo(id);
  CComboValueTable& table = Table(id);
  table.SetSize(4);
  table[0] = kDefaultEntry;
  table[1] = value;
  // The Interactive entry needs a slot to keep the positions aligned. OnReferenceSelection
  // recognises that entry by its text before anything is applied.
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

void CModelAdvancedPage::FillSettings() {
  const CDoc* d = Document();
  const CAdvancedKind& kind = Kind();
  const std::uint32_t bound = CKelGuiComboBox::kMayEnable | CKelGuiComboBox::kFollowsContext;
  // Without the flags UpdateControls finds no kMayEnable and keeps the sagitta combo disabled for
  // kinds that have no sagitta.
  for (const CAdvancedSetting& s : m_layout.settings)
    if (s.role == CAdvancedRole::kBound) BoundCombo(s.id)->SetStateFlags(s.id == kSagitta && !kind.sagitta ? 0 : bound);
  if (!kind.separationAngle) Combo(kSeparationAngle).EnableWindow(zwin::FALSE);
  for (int id : kind.hidden)
    if (zwin::HWND h = zwin::GetDlgItem(m_hWnd, id)) zwin::ShowWindow(h, zwin::SW_HIDE);
  m_modelCount = d ? ZkelInquire(d->contextId, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr) : 0;
  for (const CAdvancedSetting& s : m_layout.settings) {
    switch (s.role) {
      case CAdvancedRole::kReference: FillReferenceCombo(s.id, s.type); break;
      case CAdvancedRole::kInert: break;
      default:
        // Plain and bound settings both come here. A setting without entries of its own takes the
        // polarity list of the context's kind.
        if (s.entries == nullptr)
          FillPlainCombo(s.id, kind.polarity.data(), static_cast<int>(kind.polarity.size()), s.fillSelection);
        else
          FillPlainCombo(s.id, s.entries, s.count, s.fillSelection);
    }
  }
}

void CModelAdvancedPage::WriteCodeText() {
  // Each id listed for code text must also be a setting of the layout, since its name is read
  // without a null test.
  for (int id : m_layout.codeText) AddCodeLine(id, u"ZkelControl", u"Index", Setting(id)->name);
  EnableToolTips(zwin::TRUE);
}

void CModelAdvancedPage::RefreshReferenceDefaults() {
  const CDoc* d = Document();
  for (const CAdvancedSetting& s : m_layout.settings) {
    if (s.role != CAdvancedRole::kReference) continue;
    double value = 0.0;
    if (d && m_modelCount != 0) ZkelInquire(d->contextId, d->selectedModel, s.type + Z_DEFAULT, &value);
    zwin::CComboBox& combo = Combo(s.id);
    CComboValueTable& table = Table(s.id);
    // A list that has not been filled yet has no default entry to replace.
    if (table.GetSize() < 2) continue;
    table[1] = value;
    // Deleting the selected entry leaves a combo without a selection, so the new default is
    // selected in its place. Any other selection survives the exchange.
    combo.DeleteString(1);
    combo.InsertString(1, StarredNumber(value).GetString());
    if (combo.GetCurSel() == -1) combo.SetCurSel(1);
  }
}

// ---- Settings-page interface ---------------------------------------------------------------------

void CModelAdvancedPage::RefreshPlain(int id) {
  const CDoc* d = Document();
  const CAdvancedSetting* s = PlainSetting(id);
  if (!d || !s) return;
  // On pages with this option, a disabled separation angle keeps its text instead of taking a
  // value from the context.
  if (id == kSeparationAngle && m_layout.separationAngleWhileEnabled && !Combo(id).IsWindowEnabled()) return;
  RefreshComboFromContext(d->selectedModel, *d, s->type, Combo(id), Table(id));
}

void CModelAdvancedPage::Refresh(bool flag) {
  const CDoc* d = Document();
  if (!d) return;
  m_modelCount = ZkelInquire(d->contextId, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr);
  // Without models the combos keep their contents; UpdateControls then disables them.
  if (m_modelCount >= 1) {
    for (const CAdvancedSetting& s : m_layout.settings)
      if (s.role == CAdvancedRole::kReference || s.role == CAdvancedRole::kPlain) RefreshPlain(s.id);
    for (const CAdvancedSetting& s : m_layout.settings)
      if (s.role == CAdvancedRole::kBound) BoundCombo(s.id)->Refresh();
  }
  // The units must be refreshed before they are copied into the placement, or mouse positions
  // would be converted with the previous model's scale and offsets.
  m_view.RefreshUnits();
  const CModelUnits& units = m_view.Units();
  m_placement.SetConversion(CViewConversion{units.yReversed, units.synthetic, units.scale, units.offsetX, units.offsetY});
  if (!IsModelShownNow()) ResetScrollBars();
  PaintModelView();
  // The pane redraws its pages' views; a page without one redraws its own.
  IModelViewOptions* pane = ModelViewHost(*this);
  // RedrawModelView runs here only when no pane exists or the pane did not refresh its pages,
  // which avoids drawing the view twice.
  if (!pane || !pane->RefreshModelPages()) RedrawModelView();
  UpdateControls(flag);
  UpdateData(zwin::TRUE);
}

void CModelAdvancedPage::UpdateControls(bool) {
  const CDoc* d = Document();
  if (!d) return;
  m_modelCount = ZkelInquire(d->contextId, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr);
  const CEditorState* state = GetInteractiveApp();
  const bool running = state && state->operationRunning.load() != 0;
  auto enable = [this](int id, bool on) { Combo(id).EnableWindow(on ? zwin::TRUE : zwin::FALSE); };
  // Three cases lock the settings: no models, an inquire-only document and a running operation. A
  // running operation leaves the zoom text alone, as the model is still there to be seen.
  if (m_modelCount == 0 || d->inquireOnly || running) {
    if (m_modelCount == 0 || d->inquireOnly) SetDlgItemText(kZoomText, u"");
    for (const CAdvancedSetting& s : m_layout.settings) enable(s.id, false);
  } else {
    for (const CAdvancedSetting& s : m_layout.settings)
      if (s.role == CAdvancedRole::kInert) enable(s.id, false);
    for (const CAdvancedSetting& s : m_layout.settings)
      if (s.role == CAdvancedRole::kReference || s.role == CAdvancedRole::kPlain) enable(s.id, true);
    // Without a minimum-separation angle (circles) the combo stays disabled.
    if (!Kind().separationAngle) enable(kSeparationAngle, false);
    // Whether a bound combo may be enabled was decided by FillSettings and is read from its flags
    // here.
    for (const CAdvancedSetting& s : m_layout.settings)
      if (s.role == CAdvancedRole::kBound)
        enable(s.id, (BoundCombo(s.id)->StateFlags() & CKelGuiComboBox::kMayEnable) != 0);
    if (d->selectedModel != kAllModels) RefreshCalibrationProbe();
  }
  const ZorInt64 index = d->selectedModel;
  // Zooming needs one model with something to show, so the buttons are off for all models, for no
  // selection and for an empty automatically defined model.
  EnableZoomButtons(!(index == kAllModels || index == -1 || IsEmptyAutoDefineModelAt(d->contextId, index)));
}

// ---- Handlers of the plain and reference settings -------------------------------------------------

void CModelAdvancedPage::OnReferenceSelection(int id, ZorInt64 type) {
  CDoc* d = Document();
  zwin::CComboBox& combo = Combo(id);
  const int selected = combo.GetCurSel();
  zwin::CString text;
  if (selected >= 0) combo.GetLBText(selected, text);
  if (text == zwin::CString(kInteractive)) {
    if (d->selectedModel == kAllModels) {
      // A point or angle can be placed on a single model only. With all models selected the choice
      // falls back to \"Default\", which is then applied below.
      combo.SetCurSel(0);
    } else {
      combo.SetWindowText(u"             ");
      if (type == Z_REFERENCE_ANGLE) m_placement.StartAnglePlacement();
      else m_placement.StartPositionPlacement();
      // The focus moves to the view frame because placing goes on there. Nothing is applied before
      // the return: PlacementEnded reads the context again when the placement is over.
      m_frame.SetFocus();
      Invalidate(zwin::FALSE);
      for (const CAdvancedSetting& s : m_layout.settings)
        if (s.role == CAdvancedRole::kReference) Combo(s.id).SetCurSel(kCustomEntry);
      return;
    }
  }
  // The value is read back after it is applied, so the combo shows what the context holds and not
  // merely what was chosen.
  ApplyComboToContext(d->selectedModel, *d, type, combo, Table(id));
  RefreshComboFromContext(d->selectedModel, *d, type, combo, Table(id));
  OnValueApplied();
}

void CModelAdvancedPage::OnPlainSelection(zwin::UINT id) {
  CDoc* d = Document();
  const CAdvancedSetting* s = PlainSetting(static_cast<int>(id));
  if (!d || !s) return;
  // Reference combos take their own path because one of their entries starts a placement instead
  // of giving a value.
  if (s->role == CAdvancedRole::kReference) {
    OnReferenceSelection(s->id, s->type);
    return;
  }
  ApplyComboToContext(d->selectedModel, *d, s->type, Combo(s->id), Table(s->id));
  RefreshPlain(s->id);
  OnValueApplied();
}

void CModelAdvancedPage::OnPlainEdit(zwin::UINT id) {
  CDoc* d = Document();
  const CAdvancedSetting* s = PlainSetting(static_cast<int>(id));
  if (!d || !s) return;
  // With no model selected nothing is written, but OnValueEdited still runs. The combo is not
  // refreshed here, which would replace the text while the user types.
  if (d->selectedModel != -1) {
    CComboValueTable& table = Table(s->id);
    // A number outside the setting's range is read as its default, so that default is what reaches
    // the context.
    const double v = ReadComboDouble(Combo(s->id), &table[0], static_cast<int>(table.GetSize()), s->minimum,
                                     s->maximum, s->defaultValue, false);
    ZkelControlDouble(d->contextId, d->selectedModel, s->type, v);
  }
  OnValueEdited();
}

void CModelAdvancedPage::OnPlainKillFocus(zwin::UINT id) {
  CDoc* d = Document();
  const CAdvancedSetting* s = PlainSetting(static_cast<int>(id));
  if (!d || !s) return;
  zwin::CComboBox& combo = Combo(s->id);
  CComboValueTable& table = Table(s->id);
  // When all models are selected and their values differ, the combo stands for no single number,
  // so its text is not read as one. The refresh at the end still runs.
  if (!(d->selectedModel == kAllModels && !AllModelsHaveSameValue(*d, s->type, nullptr))) {
    ReadComboDouble(combo, &table[0], static_cast<int>(table.GetSize()), s->minimum, s->maximum, s->defaultValue, true);
    RefreshPlain(s->id);
  }
  if (s->role == CAdvancedRole::kReference) {
    // Starting a placement itself takes the focus from the combo. The probe is left alone while
    // the placement runs and is refreshed by PlacementEnded.
    const bool placing = s->type == Z_REFERENCE_ANGLE ? m_placement.AnglePlacement() : m_placement.PositionPlacement();
    if (!placing) RefreshCalibrationProbe();
  }
  RefreshPlain(s->id);
}

// ---- Placement host ------------------------------------------------------------------------------

zwin::POINT CModelAdvancedPage::ViewScroll() const {
  // A scroll bar that has no window yet counts as position 0.
  return {m_hbar.m_hWnd ? m_hbar.GetScrollPos() : 0, m_vbar.m_hWnd ? m_vbar.GetScrollPos() : 0};
}

double CModelAdvancedPage::PixelScale() const {
  const CDoc* d = Document();
  // No single model, or a model that does not support the setting, means a scale of 1.
  if (!d || d->selectedModel < 0 || d->selectedModel == kAllModels) return 1.0;
  if (ZkelInquire(d->contextId, d->selectedModel, kPixelScaleType + Z_SUPPORTED, nullptr) == 0) return 1.0;
  double s = 1.0;
  InquireResolvingDefault(d->contextId, d->selectedModel, kPixelScaleType, &s);
  // The result is above zero in any case, so a caller may divide by it; a stored 0 gives 1.
  return s > 0.0 ? s : 1.0;
}

void CModelAdvancedPage::InvalidateReferenceGroup() {
  if (zwin::HWND group = zwin::GetDlgItem(m_hWnd, kReferenceGroup)) {
    zwin::RECT r{};
    zwin::GetWindowRect(group, &r);
    // GetWindowRect answers in screen coordinates, while InvalidateRect expects those of the page.
    ScreenToClient(&r);
    InvalidateRect(&r, zwin::FALSE);
  }
}

// Only the texts of the two combos change here; the context is not written by this method.
void CModelAdvancedPage::ShowPlacedPoint(const zwin::CString& x, const zwin::CString& y) {
  UpdateData(zwin::TRUE);
  Combo(kReferenceX).SetWindowText(x.GetString());
  Combo(kReferenceY).SetWindowText(y.GetString());
  InvalidateReferenceGroup();
}

void CModelAdvancedPage::ShowPlacedAngle(const zwin::CString& angle) {
  UpdateData(zwin::TRUE);
  Combo(kReferenceAngle).SetWindowText(angle.GetString());
  InvalidateReferenceGroup();
}

void CModelAdvancedPage::ShowCursorReadOut(const zwin::CString& text) { SetDlgItemText(kReadOut, text.GetString()); }

void CModelAdvancedPage::RefreshCalibrationProbe() {
  const ZorId probe = ProbeBuffer();
  const CDoc* d = Document();
  if (!probe || !d) return;
  // Done before the draw, so that a synthetic model or one that is not shown does not leave the
  // probe with the calibration of the model before it.
  zor::AssociateCalibrationWith(0, probe, Z_DEFAULT);
  // Drawing an image model's image gives the probe the model's calibration.
  if (IsModelShownNow() && !d->IsSyntheticModelSelected())
    ZkelDraw(Z_DEFAULT, d->contextId, probe, 2, d->selectedModel, Z_DEFAULT);
  // The overlay is redrawn only after the controls' data were taken over and for a single model.
  if (UpdateData(zwin::TRUE) && d->selectedModel != kAllModels)
    if (CModelOverlay* overlay = m_view.Overlay()) overlay->Redraw();
  UpdateData(zwin::FALSE);
}

void CModelAdvancedPage::PlacementEnded(CPlacementState ended) {
  CDoc* d = Document();
  if (!d) return;
  // A position placement updates X and Y together; any other ending is treated as the angle.
  if (ended == CPlacementState::kPosition) {
    for (int id : {kReferenceX, kReferenceY}) {
      RefreshComboFromContext(d->selectedModel, *d, PlainSetting(id)->type, Combo(id), Table(id));
      // Selected after the refresh, which may choose another entry: a placed value should show as
      // the custom one even when it equals the default.
      Combo(id).SetCurSel(kCustomEntry);
    }
  } else {
    RefreshComboFromContext(d->selectedModel, *d, Z_REFERENCE_ANGLE, Combo(kReferenceAngle), Table(kReferenceAngle));
    Combo(kReferenceAngle).SetCurSel(kCustomEntry);
  }
  // The probe is brought up to date before OnValueEdited tells of the change, and UpdateWindow
  // then paints the page at once instead of waiting for the next paint message.
  RefreshCalibrationProbe();
  UpdateData(zwin::TRUE);
  OnValueEdited();
  Invalidate(zwin::TRUE);
  UpdateWindow();
}

// ---- Mouse, keys and the end of the page ------------------------------------------------------------

void CModelAdvancedPage::OnMouseMove(zwin::UINT, zwin::POINT point) {
  // The placement sees the mouse first; Default then passes the message on, so the usual handling
  // still takes place.
  m_placement.OnMouseMove(point);
  Default();
}

void CModelAdvancedPage::OnLButtonDown(zwin::UINT, zwin::POINT point) {
  m_placement.OnLButtonDown(point);
  Default();
}

zwin::BOOL CModelAdvancedPage::PreTranslateMessage(zwin::MSG* msg) {
  // Keys go to the placement before the form view can use them for dialog navigation; a key it
  // takes goes no further.
  if (msg && m_placement.PreTranslateKey(*msg)) return zwin::TRUE;
  return zwin::CFormView::PreTranslateMessage(msg);
}

void CModelAdvancedPage::OnDestroy() {
  // Cancelled before the base handler, while the page's window and controls still exist.
  m_placement.Cancel();
  CSettingsPageBase::OnDestroy();
}

void CModelAdvancedPage::OnCancelMode() {
  // Windows sends this message when a window must give up a mode such as mouse capture, so a
  // placement cannot go on after it.
  m_placement.Cancel();
  Default();
}

void CModelAdvancedPage::OnCaptureChanged(zwin::CWnd* window) {
  // Passes on the window that gains the capture, or null when there is none, and leaves it to the
  // placement to decide what the loss means.
  m_placement.OnCaptureChanged(window ? window->m_hWnd : nullptr);
  Default();
}

// ---- The view -------------------------------------------------------------------------------------

void CModelAdvancedPage::RedrawModelView() {
  const CDoc* d = Document();
  if (!d) return;
  m_modelCount = ZkelInquire(d->contextId, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr);
  CModelOverlay* overlay = m_view.Overlay();
  if (IsModelShownNow()) {
    // The fit zoom is computed before the overlay draws, since the drawing depends on it.
    m_view.ComputeFitZoom();
    if (overlay) overlay->Draw(static_cast<std::uint32_t>(HostedViewOptions(*this)) | CModelOverlay::kDrawHighlight);
    RefreshReferenceDefaults();
    // Inert combos follow the view: enabled while a model is shown, emptied when none is.
    for (const CAdvancedSetting& s : m_layout.settings)
      if (s.role == CAdvancedRole::kInert) Combo(s.id).EnableWindow(zwin::TRUE);
  } else {
    for (const CAdvancedSetting& s : m_layout.settings)
      if (s.role == CAdvancedRole::kInert) Combo(s.id).ResetContent();
    // Without an overlay the buffer is 0, and the colour is read only for a buffer other than 0,
    // so a null overlay is not used.
    const ZorId buffer = overlay ? overlay->OverlayBuffer() : 0;
    BlankViewFrame(buffer, buffer ? static_cast<double>(overlay->TransparentColour()) : 0.0, false);
  }
  RaiseViewFrame(true);
  // Runs in both cases, so the zoom text also follows when the view has been blanked.
  m_view.UpdateZoomText();
}
