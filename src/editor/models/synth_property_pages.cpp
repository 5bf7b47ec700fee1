/*
 * Shows and changes the settings of synthetic models on three nested pages. The tab page keeps one
 * of two child pages alive and remembers the choice in the document; the synthetic view stacks a
 * model box page over the settings page; the settings page holds seven combos. Values are inquired
 * from the context into a combo and its parallel value table, and a choice or typed number goes
 * back through Apply for the pixel scale, CAD axis and corner radius. Changes are then reported
 * upward so that other panes follow. The flag m_updating stops that report from refreshing the
 * page that sent it.
 */
#include "editor/models/synth_property_pages.h"

#include <cstdio>
#include <limits>
#include <mutex>
#include <string>

#include "editor/context/context_pages.h"
#include "editor/controls/inquiry_helpers.h"
#include "editor/core/document.h"
#include "editor/core/window_scope.h"
#include "editor/models/model_view_page.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/standard_controls.h"

// These class records let MakePage create a page from a CRuntimeClass alone; the combo is never
// made that way and needs only the type record.
IMPLEMENT_DYNAMIC(CSynthMarginCombo, CKelGuiComboBox)
IMPLEMENT_DYNCREATE(CModelPropertiesSynthProperties, CSettingsPageBase)
IMPLEMENT_DYNCREATE(CModelPropertiesSyntheticView, CSettingsPageBase)
IMPLEMENT_DYNCREATE(CModelPropertiesSynthModelTabs, CSettingsPageBase)

BEGIN_MESSAGE_MAP(CModelPropertiesSynthProperties, CSettingsPageBase)
  ON_CBN_SELCHANGE(kPixelScaleId, OnPixelScaleSelection)
  ON_CBN_EDITCHANGE(kPixelScaleId, OnPixelScaleTyping)
  ON_CBN_KILLFOCUS(kPixelScaleId, OnPixelScaleKillFocus)
  ON_CBN_SELCHANGE(kCadYAxisId, OnCadYAxisSelection)
  ON_CBN_KILLFOCUS(kCadYAxisId, OnCadYAxisKillFocus)
  ON_CBN_SELCHANGE(kCornerRadiusId, OnCornerRadiusSelection)
  ON_CBN_EDITCHANGE(kCornerRadiusId, OnCornerRadiusTyping)
  ON_CBN_KILLFOCUS(kCornerRadiusId, OnCornerRadiusKillFocus)
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CModelPropertiesSynthModelTabs, CSettingsPageBase)
  ON_NOTIFY(::zwin::TCN_SELCHANGE, kSynthTabControlId, OnTabChange)
END_MESSAGE_MAP()

namespace {

using zwin::DWORD;

constexpr double kLargest = std::numeric_limits<double>::max();
// For a floating type min() is the smallest positive normal number, not the most negative one. It
// serves as the lower bound of a finished pixel scale, so that 0 is out of range.
constexpr double kSmallestPositive = std::numeric_limits<double>::min();
constexpr ZorInt64 kModelKind = 162;
// These are added to an inquiry type. The pixel scale default is asked for with the first and
// written to a double; the CAD axis default is asked for with the second and taken from the return
// value.
constexpr ZorInt64 kAnswerAsDouble = 0x5000000000LL;
constexpr ZorInt64 kAnswerAsInteger = 0x8000000000LL;
constexpr ZorInt64 kCircleContext = 0x10000;
constexpr ZorInt64 kEllipseContext = 0x20000;
constexpr ZorInt64 kDxfModel = 512;
constexpr double kFlip = 65536.0;
constexpr double kNoFlip = 67108864.0;
// This array and the next run in parallel: index i names the control, the setting, m_margins[i]
// and m_tables[i].
constexpr int kMarginIds[CModelPropertiesSynthProperties::kMarginCount] = {kMarginTopId, kMarginBottomId,
                                                                         kMarginLeftId, kMarginRightId};
constexpr ZorInt64 kMarginTypes[CModelPropertiesSynthProperties::kMarginCount] = {
    Z_BOX_MARGIN_TOP, Z_BOX_MARGIN_BOTTOM, Z_BOX_MARGIN_LEFT, Z_BOX_MARGIN_RIGHT};
// The table slot of each combo: the margins, then pixel scale, CAD Y axis, corner radius.
constexpr int kPixelScaleSlot = 4;
constexpr int kCadYAxisSlot = 5;
constexpr int kCornerRadiusSlot = 6;

// The code text of the seven combos, in id order.
struct CodeRow {
  int id;
  const char16_t* name;
};
// OnInitialUpdate walks these rows to give every combo its code line.
constexpr CodeRow kCodeRows[] = {{kMarginTopId, u"Z_BOX_MARGIN_TOP"},   {kMarginBottomId, u"Z_BOX_MARGIN_BOTTOM"},
                                 {kMarginLeftId, u"Z_BOX_MARGIN_LEFT"}, {kMarginRightId, u"Z_BOX_MARGIN_RIGHT"},
                                 {kPixelScaleId, u"Z_PIXEL_SCALE"},     {kCadYAxisId, u"Z_CAD_Y_AXIS"},
                                 {kCornerRadiusId, u"Z_CORNER_RADIUS"}};

// The kinds that take a corner radius: square, rectangle, triangle, cross, diamond.
bool HasCorners(ZorInt64 kind) { return kind == 32 || kind == 64 || kind == 0x10000 || kind == 8192 || kind == 32768; }

std::u16string Formatted(const char* format, double value) {
  // Large enough for the longest number: the largest double has 309 digits before the point, so
  // "%.3f*" needs 314 characters and the terminating null.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, format, value);
  std::u16string out;
  // The step through unsigned char keeps a byte above 127 from turning into a wrong, sign-extended
  // character.
  for (const char* p = buffer; *p != 0; ++p) out += static_cast<char16_t>(static_cast<unsigned char>(*p));
  return out;
}

// Empties the combo and its table and fills both with the entries (texts and values).
template <int N>
void FillList(zwin::CComboBox& combo, CComboValueTable& table, const std::u16string (&texts)[N],
              const double (&values)[N], int selected) {
  // Entry i of the list and element i of the table must always describe the same choice, because
  // the handlers use the selected index on the table. InsertString with an index keeps the given
  // order, which AddString would not do in a sorted list.
  table.SetSize(N);
  for (int i = 0; i < N; ++i) table[i] = values[i];
  combo.ResetContent();
  for (int i = 0; i < N; ++i) combo.InsertString(i, texts[i].c_str());
  // Selecting from code sends no CBN_SELCHANGE, so filling a list changes nothing in the model.
  combo.SetCurSel(selected);
}

// An empty table gives null together with a count of 0, so there is no access to a missing first
// element.
double* Data(CComboValueTable& table) { return table.GetSize() > 0 ? table.ElementAt(0) : nullptr; }
int Count(const CComboValueTable& table) { return static_cast<int>(table.GetSize()); }

// The rectangle of a dialog item in the client coordinates of its dialog.
zwin::RECT ItemRect(const zwin::CWnd& owner, const zwin::CWnd& item) {
  zwin::RECT r{};
  item.GetWindowRect(&r);
  owner.ScreenToClient(&r);
  return r;
}

// The frame window above a window, for the creation context of a page made inside it.
zwin::CFrameWnd* FrameAbove(const zwin::CWnd& w) {
  // The search starts at the parent, so a window that is itself a frame is not its own answer.
  for (zwin::CWnd* up = w.GetParent(); up != nullptr; up = up->GetParent())
    if (auto* frame = dynamic_cast<zwin::CFrameWnd*>(up)) return frame;
  return nullptr;
}

// Makes a page of the class as a visible child of the owner in the rectangle, with the control id
// and the owner's document; null when the class is not registered or the window fails.
CSettingsPageBase* MakePage(zwin::CView& owner, const zwin::CRuntimeClass* pageClass, const zwin::RECT& r,
                            zwin::UINT controlId) {
  // Classes found by name arrive here as null when they are not registered; the callers then go on
  // without that page.
  if (pageClass == nullptr) return nullptr;
  auto* page = dynamic_cast<CSettingsPageBase*>(pageClass->CreateObject());
  if (page == nullptr) return nullptr;
  zwin::CCreateContext context;
  context.m_pNewViewClass = const_cast<zwin::CRuntimeClass*>(pageClass);
  // The new page gets the document from this context, and its Document() and all its inquiries
  // depend on that.
  context.m_pCurrentDoc = owner.GetDocument();
  context.m_pCurrentFrame = FrameAbove(owner);
  if (!page->Create(nullptr, nullptr, zwin::WS_CHILD | zwin::WS_VISIBLE, r, &owner, controlId, &context)) {
    if (page->m_hWnd == nullptr) delete page;
    return nullptr;
  }
  // The page is told the size of the area it was given, as its template may have been laid out for
  // another one.
  page->SetScaleToFitSize(zwin::SIZE{r.right - r.left, r.bottom - r.top});
  // The page lies over the controls of its owner made before it.
  zwin::SetWindowPos(page->m_hWnd, zwin::HWND_TOP, 0, 0, 0, 0, zwin::SWP_NOMOVE | zwin::SWP_NOSIZE | zwin::SWP_NOACTIVATE);
  return page;
}

// ---- Templates 2016, 2017 and 2018 --------------------------------------------------------------

constexpr DWORD kChild = zwin::WS_CHILD;
constexpr DWORD kShown = zwin::WS_VISIBLE;
// This style lets the user type a number. The CAD Y axis uses the next one instead, because it has
// only fixed choices.
constexpr DWORD kDropDown = zwin::CBS_DROPDOWN | zwin::CBS_AUTOHSCROLL | zwin::WS_TABSTOP;
constexpr DWORD kDropList = zwin::CBS_DROPDOWNLIST | zwin::WS_TABSTOP;
// The 16-bit form of -1, the usual id of a static control that no code looks up.
constexpr int kNoId = 0xFFFF;

zwin::DialogItemTemplate Item(const char16_t* cls, const char16_t* text, int id, short x, short y, short cx, short cy,
                              DWORD style, bool visible = true) {
  return zwin::DialogItemTemplate{cls, text, id, x, y, cx, cy, kChild | (visible ? kShown : 0) | style, 0};
}
zwin::DialogItemTemplate Label(const char16_t* text, short x, short y, short cx) {
  return Item(u"STATIC", text, kNoId, x, y, cx, 8, zwin::SS_LEFT);
}
zwin::DialogItemTemplate Combo(int id, short x, short y, short cx, DWORD style = kDropDown) {
  // The height of 80 includes the opened list; the closed box takes its height from the font.
  return Item(u"COMBOBOX", u"", id, x, y, cx, 80, style);
}
// A frame that is never shown: its rectangle is where a page goes.
zwin::DialogItemTemplate Frame(int id, short x, short y, short cx, short cy) {
  return Item(u"STATIC", u"", id, x, y, cx, cy, zwin::SS_BLACKFRAME, false);
}

const zwin::DialogTemplate& SettingsTemplate() {
  // Built once on first use and kept until the program ends. That is needed because the resource
  // entry stores only a pointer to it.
  static const zwin::DialogTemplate t = [] {
    zwin::DialogTemplate d = ModelPageTemplate(151, 68);
    d.items = {
        Item(u"BUTTON", u"Margins", kNoId, 2, 0, 72, 67, zwin::BS_GROUPBOX),
        Label(u"Top:", 6, 12, 28),
        Combo(kMarginTopId, 36, 10, 34),
        Label(u"Bottom:", 6, 26, 28),
        Combo(kMarginBottomId, 36, 24, 34),
        Label(u"Left:", 6, 40, 28),
        Combo(kMarginLeftId, 36, 38, 34),
        Label(u"Right:", 6, 54, 28),
        Combo(kMarginRightId, 36, 52, 34),
        Label(u"Pixel Scale:", 78, 1, 70),
        Combo(kPixelScaleId, 78, 10, 70),
        Label(u"CAD Y Axis:", 78, 24, 70),
        Combo(kCadYAxisId, 78, 33, 70, kDropList),
        Label(u"Corner Radius:", 78, 47, 70),
        Combo(kCornerRadiusId, 78, 56, 70),
    };
    return d;
  }();
  return t;
}

const zwin::DialogTemplate& TabsTemplate() {
  static const zwin::DialogTemplate t = [] {
    zwin::DialogTemplate d = ModelPageTemplate(157, 141);
    d.items = {
        Item(zwin::WC_TABCONTROLW, u"", kSynthTabControlId, 0, 0, 157, 141, zwin::WS_TABSTOP | zwin::WS_CLIPSIBLINGS),
        Frame(kSynthTabFrameId, 0, 14, 154, 125),
    };
    return d;
  }();
  return t;
}

const zwin::DialogTemplate& SyntheticViewTemplate() {
  static const zwin::DialogTemplate t = [] {
    zwin::DialogTemplate d = ModelPageTemplate(151, 125);
    d.items = {
        Frame(kModelBoxFrameAreaId, 0, 0, 151, 58),
        Frame(kSettingsFrameAreaId, 0, 56, 151, 68),
    };
    return d;
  }();
  return t;
}

}  // namespace

void RegisterSynthPropertyTemplates() {
  static std::once_flag once;
  // All three page constructors call this, so whichever page comes first adds the templates, and
  // they are added only once.
  std::call_once(once, [] {
    const std::pair<std::uint32_t, const zwin::DialogTemplate*> rows[] = {
        {kSynthPropertiesTemplate, &SettingsTemplate()},
        {kSynthModelTabsTemplate, &TabsTemplate()},
        {kSyntheticViewTemplate, &SyntheticViewTemplate()},
    };
    for (const auto& [id, dialog] : rows) {
      zwin::ResourceEntry e;
      e.type = zwin::RT_DIALOG;
      e.id = id;
      e.dialog = dialog;
      zwin::AddResource(EditorResourceModule(), e);
    }
  });
}

// ---- CSynthMarginCombo ----------------------------------------------------------------------------

CSynthMarginCombo::CSynthMarginCombo(CComboValueTable* table, ZorInt64 controlType)
    : CKelGuiComboBox(table, controlType, 0.0, kLargest, 0.0, true, false) {}

// Does nothing when the combo has no window or lies in another kind of page, as the cast then
// gives null.
void CSynthMarginCombo::AskOwnerRefresh() {
  zwin::HWND parent = m_hWnd ? zwin::GetParent(m_hWnd) : nullptr;
  if (auto* page = dynamic_cast<CModelPropertiesSynthProperties*>(zwin::CWnd::FromHandlePermanent(parent)))
    page->OwnerRefresh();
}

void CSynthMarginCombo::OnSelectionChange() {
  // The base class handles the change before the refresh is asked for, so the other panes do not
  // read the setting too early.
  CKelGuiComboBox::OnSelectionChange();
  AskOwnerRefresh();
}

void CSynthMarginCombo::OnEditChange() {
  CKelGuiComboBox::OnEditChange();
  AskOwnerRefresh();
}

// ---- CModelPropertiesSynthProperties ----------------------------------------------------------

CModelPropertiesSynthProperties::CModelPropertiesSynthProperties()
    : CSettingsPageBase(kSynthPropertiesTemplate),
      m_margins{{&m_tables[0], kMarginTypes[0]},
                {&m_tables[1], kMarginTypes[1]},
                {&m_tables[2], kMarginTypes[2]},
                {&m_tables[3], kMarginTypes[3]}} {
  RegisterSynthPropertyTemplates();
}

CModelPropertiesSynthProperties::~CModelPropertiesSynthProperties() = default;

CDoc* CModelPropertiesSynthProperties::Document() const { return dynamic_cast<CDoc*>(GetDocument()); }

ZorId CModelPropertiesSynthProperties::ContextId() const {
  // The owning pane's context wins over the document's. Without a window there is no pane to ask,
  // and without a document either the result is 0.
  if (const ZorId owning = m_hWnd ? GetOwningPaneContextId(*this) : 0; owning != 0) return owning;
  const CDoc* document = Document();
  return document ? document->contextId : 0;
}

ZorInt64 CModelPropertiesSynthProperties::ModelIndex() const {
  const CDoc* document = Document();
  // The -1 stands for no model; ModelsSelected and Apply both test for a negative index.
  return document ? document->selectedModel : -1;
}

// Combo and Table map the same ids to matching entries. An unknown id gives the first margin in
// both.
zwin::CComboBox& CModelPropertiesSynthProperties::Combo(int id) {
  switch (id) {
    case kPixelScaleId: return m_pixelScale;
    case kCadYAxisId: return m_cadYAxis;
    case kCornerRadiusId: return m_cornerRadius;
    default: break;
  }
  for (int i = 0; i < kMarginCount; ++i)
    if (kMarginIds[i] == id) return m_margins[i];
  return m_margins[0];
}

CComboValueTable& CModelPropertiesSynthProperties::Table(int id) {
  switch (id) {
    case kPixelScaleId: return m_tables[kPixelScaleSlot];
    case kCadYAxisId: return m_tables[kCadYAxisSlot];
    case kCornerRadiusId: return m_tables[kCornerRadiusSlot];
    default: break;
  }
  for (int i = 0; i < kMarginCount; ++i)
    if (kMarginIds[i] == id) return m_tables[i];
  return m_tables[0];
}

// Relies on m_modelCount, which is only as recent as the last inquiry, so the count has to be read
// before this is called.
bool CModelPropertiesSynthProperties::ModelsSelected() const {
  return m_modelCount > 0 && ModelIndex() >= 0;
}

bool CModelPropertiesSynthProperties::DefaultsAvailable() const {
  const ZorInt64 index = ModelIndex();
  // A default belongs to one model. With all models addressed there is no single one to ask, and
  // the lists then show fixed defaults.
  return m_modelCount > 0 && index >= 0 && index != kAllModels;
}

bool CModelPropertiesSynthProperties::SupportsCadYAxis() const {
  return ZkelInquire(ContextId(), ModelIndex(), Z_CAD_Y_AXIS + Z_SUPPORTED, nullptr) != 0;
}

ZorInt64 CModelPropertiesSynthProperties::InquireKind() const {
  double kind = 0.0;
  // Gives 0 when no model is selected or when all models are addressed and their kinds differ. 0
  // is neither a kind with corners nor the DXF kind, so the settings bound to a kind are switched
  // off.
  return CurrentValue(kModelKind, &kind) ? static_cast<ZorInt64>(kind) : 0;
}

bool CModelPropertiesSynthProperties::CurrentValue(ZorInt64 type, double* value) const {
  *value = kDefaultEntry;
  // Without a model a setting counts as being at its default, which can be shown. For the kind
  // that number would be meaningless, so the call fails instead.
  if (!ModelsSelected()) return type != kModelKind;
  // The context answers no inquiry addressed to every model: their common value is shown.
  if (ModelIndex() == kAllModels) {
    const CDoc* document = Document();
    return document != nullptr && AllModelsHaveSameValue(*document, type, value);
  }
  // The value was preset above, so it still reads as the default if the inquiry writes nothing.
  ZkelInquire(ContextId(), ModelIndex(), type, value);
  return true;
}

void CModelPropertiesSynthProperties::ShowCurrent(zwin::CComboBox& combo, CComboValueTable& table, ZorInt64 type) {
  double value = kDefaultEntry;
  if (CurrentValue(type, &value)) {
    SelectComboValue(combo, Data(table), Count(table), value);
  } else {
    // An empty box means that the models have different values. Picking any entry would claim a
    // common one.
    combo.SetCurSel(-1);
    combo.SetWindowText(u"");
  }
}

void CModelPropertiesSynthProperties::Apply(ZorInt64 type, double value) {
  // With no model selected there is nothing to address.
  if (ModelIndex() < 0) return;
  ZkelControlDouble(ContextId(), ModelIndex(), type, value);
}

void CModelPropertiesSynthProperties::DoDataExchange(zwin::CDataExchange* dx) {
  // Only attaches the controls. No values are exchanged, so the UpdateData calls on this page
  // neither read nor change a setting.
  for (int i = 0; i < kMarginCount; ++i) zwin::DDX_Control(dx, kMarginIds[i], m_margins[i]);
  zwin::DDX_Control(dx, kPixelScaleId, m_pixelScale);
  zwin::DDX_Control(dx, kCadYAxisId, m_cadYAxis);
  zwin::DDX_Control(dx, kCornerRadiusId, m_cornerRadius);
}

void CModelPropertiesSynthProperties::OnInitialUpdate() {
  if (m_initialised) return;
  // Set at the start, so that a repeated call, even one made during the setup, returns at once.
  m_initialised = 1;
  CSettingsPageBase::OnInitialUpdate();
  FillSettings();
  for (const CodeRow& row : kCodeRows) AddCodeLine(row.id, u"ZkelControl", u"Index", row.name);
  EnableToolTips(zwin::TRUE);
  // Refresh does nothing while this is set; clearing it ends the setup.
  m_updating = 0;
  UpdateData(zwin::TRUE);
}

void CModelPropertiesSynthProperties::FillCadYAxis() {
  // Keeps this value when the default cannot be asked for, and the list then marks "No Flip" as
  // the default.
  double defaultValue = kDefaultEntry;
  if (DefaultsAvailable() && SupportsCadYAxis())
    defaultValue = static_cast<double>(
        ZkelInquire(ContextId(), ModelIndex(), Z_CAD_Y_AXIS + Z_DEFAULT + kAnswerAsInteger, nullptr));
  // The star and the selection follow the default: an answer of 65536 gives "Flip*" and selects
  // index 1, anything else gives "No Flip*" and index 2. The order of the entries stays the same
  // in both cases.
  const bool flipped = defaultValue == kFlip;
  const std::u16string texts[] = {u"Default", flipped ? u"Flip*" : u"Flip", flipped ? u"No Flip" : u"No Flip*"};
  const double values[] = {kDefaultEntry, kFlip, kNoFlip};
  FillList(m_cadYAxis, m_tables[kCadYAxisSlot], texts, values, flipped ? 1 : 2);
}

void CModelPropertiesSynthProperties::FillSettings() {
  const ZorId context = ContextId();
  // Must come before the loop, because DefaultsAvailable tests the count.
  m_modelCount = ZkelInquire(context, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr);
  for (int i = 0; i < kMarginCount; ++i) {
    double defaultValue = 0.0;
    if (DefaultsAvailable()) ZkelInquire(context, ModelIndex(), kMarginTypes[i] + Z_DEFAULT, &defaultValue);
    // All the numeric lists have this form: index 0 is the default entry, index 1 the default as a
    // starred number, index 2 the entry for typing. A margin default of 5 reads "5.00*".
    const std::u16string texts[] = {u"Default", Formatted("%.2f*", defaultValue), u"(Value)"};
    // The last 0.0 only keeps the table as long as the list. It is not a setting, and the
    // selection handlers below skip it through IsValueEntry.
    const double values[] = {kDefaultEntry, defaultValue, 0.0};
    FillList(m_margins[i], m_tables[i], texts, values, 1);
  }
  {
    const std::u16string texts[] = {u"Default", u"1.0*", u"(Value)"};
    const double values[] = {kDefaultEntry, 1.0, 0.0};
    FillList(m_pixelScale, m_tables[kPixelScaleSlot], texts, values, 1);
  }
  FillCadYAxis();
  {
    const std::u16string texts[] = {u"Default", u"0.0*", u"(Value)"};
    const double values[] = {kDefaultEntry, 0.0, 0.0};
    FillList(m_cornerRadius, m_tables[kCornerRadiusSlot], texts, values, 1);
  }
}

void CModelPropertiesSynthProperties::RefreshCadYAxis() {
  // Filling again selects the default entry, so the current value has to be shown afterwards.
  FillCadYAxis();
  CComboValueTable& table = m_tables[kCadYAxisSlot];
  if (ModelsSelected() && SupportsCadYAxis())
    ShowCurrent(m_cadYAxis, table, Z_CAD_Y_AXIS);
  else
    SelectComboValue(m_cadYAxis, Data(table), Count(table), kDefaultEntry);
}

void CModelPropertiesSynthProperties::RefreshPixelScale() {
  // Used for the starred entry, as "1.000*", when no single model can be asked.
  double defaultValue = 1.0;
  if (DefaultsAvailable()) ZkelInquire(ContextId(), ModelIndex(), Z_PIXEL_SCALE + Z_DEFAULT + kAnswerAsDouble, &defaultValue);
  const std::u16string texts[] = {u"Default", Formatted("%.3f*", defaultValue), u"(Value)"};
  const double values[] = {kDefaultEntry, defaultValue, 0.0};
  CComboValueTable& table = m_tables[kPixelScaleSlot];
  // This replaces any text the user was typing, which is why OwnerRefresh blocks Refresh while it
  // sends its report.
  FillList(m_pixelScale, table, texts, values, 1);
  ShowCurrent(m_pixelScale, table, Z_PIXEL_SCALE);
}

void CModelPropertiesSynthProperties::RefreshCornerRadius() {
  m_kind = InquireKind();
  // For other kinds the list is left as it was; UpdateControls disables the combo anyway.
  if (!HasCorners(m_kind)) return;
  const std::u16string texts[] = {u"Default", Formatted("%.3f*", 0.0), u"(Value)"};
  const double values[] = {kDefaultEntry, 0.0, 0.0};
  CComboValueTable& table = m_tables[kCornerRadiusSlot];
  FillList(m_cornerRadius, table, texts, values, 1);
  ShowCurrent(m_cornerRadius, table, Z_CORNER_RADIUS);
}

void CModelPropertiesSynthProperties::RefreshMarginDefaults() {
  m_modelCount = ZkelInquire(ContextId(), Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr);
  for (int i = 0; i < kMarginCount; ++i) {
    double defaultValue = 0.0;
    if (DefaultsAvailable()) ZkelInquire(ContextId(), ModelIndex(), kMarginTypes[i] + Z_DEFAULT, &defaultValue);
    CSynthMarginCombo& combo = m_margins[i];
    // Only entry 1 is exchanged, and at the same index, so the list stays in step with the table.
    // The rest of the list is kept, unlike in the other refreshes, and the combo's own Refresh
    // follows later.
    combo.DeleteString(1);
    combo.InsertString(1, Formatted("%.2f*", defaultValue).c_str());
    if (m_tables[i].GetSize() > 1) m_tables[i][1] = defaultValue;
  }
}

void CModelPropertiesSynthProperties::Refresh(bool) {
  // The first test breaks a loop: a change here is reported upward, and that report can come back
  // as a refresh.
  if (m_updating || m_hWnd == nullptr || Document() == nullptr) return;
  ++m_refreshes;
  RefreshCadYAxis();
  RefreshPixelScale();
  RefreshCornerRadius();
  RefreshMarginDefaults();
  // Comes after RefreshMarginDefaults, so that the combos find the new defaults in their tables.
  for (CSynthMarginCombo& combo : m_margins) combo.Refresh();
  zwin::HWND parent = zwin::GetParent(m_hWnd);
  // Finds the model box page beside this one through their common parent. Under any other parent
  // the step is left out.
  if (auto* composite = dynamic_cast<CModelPropertiesSyntheticView*>(zwin::CWnd::FromHandlePermanent(parent)))
    if (CSettingsPageBase* modelBox = composite->ModelBoxPage()) modelBox->UpdateControls(true);
  // Last, because it decides from the selection and kind that the earlier steps were based on.
  UpdateControls(false);
}

void CModelPropertiesSynthProperties::UpdateControls(bool) {
  if (m_hWnd == nullptr) return;
  UpdateData(zwin::TRUE);
  const CDoc* document = Document();
  m_modelCount = ZkelInquire(ContextId(), Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr);
  // Nothing is changed without a model, in an inquire-only window or while an operation runs.
  if (!ModelsSelected() || !ContextPageEditable(document)) {
    for (CSynthMarginCombo& combo : m_margins) combo.EnableWindow(zwin::FALSE);
    m_pixelScale.EnableWindow(zwin::FALSE);
    m_cadYAxis.EnableWindow(zwin::FALSE);
    m_cornerRadius.EnableWindow(zwin::FALSE);
    return;
  }
  m_kind = InquireKind();
  for (CSynthMarginCombo& combo : m_margins)
    combo.EnableWindow((combo.StateFlags() & CKelGuiComboBox::kMayEnable) != 0 ? zwin::TRUE : zwin::FALSE);
  m_pixelScale.EnableWindow(zwin::TRUE);
  // With mixed kinds m_kind is 0, so this combo and the next stay disabled while the margins and
  // the pixel scale can still be set for all models.
  m_cadYAxis.EnableWindow(m_kind == kDxfModel ? zwin::TRUE : zwin::FALSE);
  m_cornerRadius.EnableWindow(HasCorners(m_kind) ? zwin::TRUE : zwin::FALSE);
}

void CModelPropertiesSynthProperties::OwnerRefresh() {
  zwin::HWND parent = m_hWnd ? zwin::GetParent(m_hWnd) : nullptr;
  zwin::CWnd* parentWindow = zwin::CWnd::FromHandlePermanent(parent);
  if (parentWindow == nullptr) return;
  // While this is set, a refresh that comes back to this page is ignored. Otherwise it would
  // refill the combo the user is working in.
  m_updating = 1;
  NotifyGrandparentRefresh(*parentWindow);
  m_updating = 0;
}

void CModelPropertiesSynthProperties::OnValueApplied() { ForwardToParentPage(*this, CPageNotification::kValueApplied); }
void CModelPropertiesSynthProperties::OnValueEdited() { ForwardToParentPage(*this, CPageNotification::kValueEdited); }

double CModelPropertiesSynthProperties::ReadPixelScale(bool strict, double minimum) {
  CComboValueTable& table = m_tables[kPixelScaleSlot];
  // While typing, the bound is 0 and strict is off; on leaving, the bound is the smallest positive
  // number and strict is on. The fallback is a scale of 1.
  return ReadComboDouble(m_pixelScale, Data(table), Count(table), minimum, kLargest, 1.0, strict);
}

double CModelPropertiesSynthProperties::ReadCornerRadius(bool strict) {
  CComboValueTable& table = m_tables[kCornerRadiusSlot];
  return ReadComboDouble(m_cornerRadius, Data(table), Count(table), 0.0, kLargest, 0.0, strict);
}

void CModelPropertiesSynthProperties::OnPixelScaleSelection() {
  const int i = m_pixelScale.GetCurSel();
  CComboValueTable& table = m_tables[kPixelScaleSlot];
  // Choosing "(Value)" sends nothing: the user is about to type, and the table holds only 0.0 for
  // it. The parent is told in either case.
  if (i >= 0 && i < Count(table) && !IsValueEntry(m_pixelScale, i)) Apply(Z_PIXEL_SCALE, table[i]);
  OnValueApplied();
}

void CModelPropertiesSynthProperties::OnPixelScaleTyping() {
  const double value = ReadPixelScale(false, 0.0);
  // A scale of 0 or below means nothing: it is not sent.
  if (!(value > 0.0)) return;
  Apply(Z_PIXEL_SCALE, value);
  OwnerRefresh();
}

void CModelPropertiesSynthProperties::OnPixelScaleKillFocus() {
  // The result is not needed, as valid numbers were already sent while typing. The call is made
  // for the strict check of the finished text.
  ReadPixelScale(true, kSmallestPositive);
  OnValueApplied();
}

void CModelPropertiesSynthProperties::OnCadYAxisSelection() {
  const int i = m_cadYAxis.GetCurSel();
  CComboValueTable& table = m_tables[kCadYAxisSlot];
  // No test for a typing entry is needed here, because this list has only fixed choices.
  if (i >= 0 && i < Count(table)) Apply(Z_CAD_Y_AXIS, table[i]);
  // Reads everything back after the change, so the page shows what the context holds and not just
  // what was picked.
  Refresh(false);
  OwnerRefresh();
}

void CModelPropertiesSynthProperties::OnCadYAxisKillFocus() {
  // Shows the context's value again, in case the list was left on something that was not applied.
  RefreshCadYAxis();
  Refresh(false);
  OwnerRefresh();
}

void CModelPropertiesSynthProperties::OnCornerRadiusSelection() {
  const int i = m_cornerRadius.GetCurSel();
  CComboValueTable& table = m_tables[kCornerRadiusSlot];
  if (i >= 0 && i < Count(table) && !IsValueEntry(m_cornerRadius, i)) Apply(Z_CORNER_RADIUS, table[i]);
  Refresh(false);
  OwnerRefresh();
  OnValueEdited();
}

void CModelPropertiesSynthProperties::OnCornerRadiusTyping() {
  // Unlike the pixel scale, 0 is a valid radius and its default, so the number is sent without a
  // test.
  Apply(Z_CORNER_RADIUS, ReadCornerRadius(false));
  OwnerRefresh();
  OnValueEdited();
}

void CModelPropertiesSynthProperties::OnCornerRadiusKillFocus() {
  ReadCornerRadius(true);
  // After the strict read the list is rebuilt from the context, so the box ends with the value in
  // force.
  RefreshCornerRadius();
}

// TRUE tells Windows that the background is dealt with, so it is not erased before each paint,
// which would flicker.
zwin::BOOL CModelPropertiesSynthProperties::OnEraseBkgnd(zwin::HDC) { return zwin::TRUE; }

// ---- CModelPropertiesSyntheticView ------------------------------------------------------------

CModelPropertiesSyntheticView::CModelPropertiesSyntheticView() : CSettingsPageBase(kSyntheticViewTemplate) {
  RegisterSynthPropertyTemplates();
}

CModelPropertiesSyntheticView::~CModelPropertiesSyntheticView() = default;

CDoc* CModelPropertiesSyntheticView::Document() const { return dynamic_cast<CDoc*>(GetDocument()); }

void CModelPropertiesSyntheticView::DoDataExchange(zwin::CDataExchange* dx) {
  zwin::DDX_Control(dx, kModelBoxFrameAreaId, m_modelBoxFrame);
  zwin::DDX_Control(dx, kSettingsFrameAreaId, m_settingsFrame);
}

CSettingsPageBase* CModelPropertiesSyntheticView::MakeChild(const zwin::CRuntimeClass* pageClass, int frameId,
                                                            zwin::UINT templateId) {
  // The hidden frame control only supplies the rectangle. Its template units have already been
  // turned into pixels by the dialog, so the page fits at any font size.
  zwin::CWnd* frame = GetDlgItem(frameId);
  if (frame == nullptr) return nullptr;
  return MakePage(*this, pageClass, ItemRect(*this, *frame), templateId);
}

void CModelPropertiesSyntheticView::OnInitialUpdate() {
  if (m_initialised) return;
  m_initialised = 1;
  CSettingsPageBase::OnInitialUpdate();
  // The class is looked up by name, so this code needs no declaration of it. If it is not
  // registered, m_modelBox stays null and the page works without it.
  m_modelBox = MakeChild(zwin::CRuntimeClass::FromName("CModelPropertiesMoreModelInfo"), kModelBoxFrameAreaId,
                         kModelBoxPageTemplate);
  if (m_modelBox) m_modelBox->OnInitialUpdate();
  const CDoc* document = Document();
  const ZorInt64 type = document ? document->contextType : 0;
  // In circle and ellipse contexts no settings page is made. m_settings stays null there, which
  // the loops below allow for.
  if (type != kCircleContext && type != kEllipseContext) {
    m_settings = dynamic_cast<CModelPropertiesSynthProperties*>(
        MakeChild(RUNTIME_CLASS(CModelPropertiesSynthProperties), kSettingsFrameAreaId, kSynthPropertiesTemplate));
    if (m_settings) {
      m_settings->ShowWindow(zwin::SW_SHOW);
      // MakePage does not make this call itself, so whoever creates a page has to.
      m_settings->OnInitialUpdate();
    }
  }
  Refresh(false);
}

void CModelPropertiesSyntheticView::Refresh(bool flag) {
  for (CSettingsPageBase* child : {m_modelBox, static_cast<CSettingsPageBase*>(m_settings)}) {
    if (child == nullptr || child->m_hWnd == nullptr) continue;
    // Hidden during the refresh so that the many single changes to its lists are not seen; the
    // page then appears once, finished.
    child->ShowWindow(zwin::SW_HIDE);
    child->Refresh(flag);
    child->ShowWindow(zwin::SW_SHOW);
  }
}

void CModelPropertiesSyntheticView::UpdateControls(bool) {
  for (CSettingsPageBase* child : {m_modelBox, static_cast<CSettingsPageBase*>(m_settings)}) {
    if (child == nullptr || child->m_hWnd == nullptr) continue;
    child->ShowWindow(zwin::SW_HIDE);
    // The children get true whatever this page was called with.
    child->UpdateControls(true);
    child->ShowWindow(zwin::SW_SHOW);
  }
}

void CModelPropertiesSyntheticView::OnValueApplied() { ForwardToParentPage(*this, CPageNotification::kValueApplied); }
void CModelPropertiesSyntheticView::OnValueEdited() { ForwardToParentPage(*this, CPageNotification::kValueEdited); }

void CModelPropertiesSyntheticView::OnChildDestroyed(const CSettingsPageBase* child) {
  // The pointer is only compared, never followed, so it does not matter how far the child's
  // destruction has gone.
  if (child == m_modelBox) m_modelBox = nullptr;
  if (child == m_settings) m_settings = nullptr;
}

zwin::LRESULT CModelPropertiesSyntheticView::WindowProc(zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) {
  // A child page that goes is forgotten before its object is deleted.
  if (message == kPageDestroyedMessage) OnChildDestroyed(reinterpret_cast<const CSettingsPageBase*>(wParam));
  return CSettingsPageBase::WindowProc(message, wParam, lParam);
}

// ---- CModelPropertiesSynthModelTabs -------------------------------------------------------------

CModelPropertiesSynthModelTabs::CModelPropertiesSynthModelTabs() : CSettingsPageBase(kSynthModelTabsTemplate) {
  RegisterSynthPropertyTemplates();
}

CModelPropertiesSynthModelTabs::~CModelPropertiesSynthModelTabs() = default;

CDoc* CModelPropertiesSynthModelTabs::Document() const { return dynamic_cast<CDoc*>(GetDocument()); }

void CModelPropertiesSynthModelTabs::DoDataExchange(zwin::CDataExchange* dx) {
  zwin::DDX_Control(dx, kSynthTabControlId, m_tab);
  zwin::DDX_Control(dx, kSynthTabFrameId, m_frame);
}

int CModelPropertiesSynthModelTabs::RememberedTab() const {
  const CDoc* document = Document();
  if (document == nullptr) return -1;
  const std::uint32_t tab = document->pageIndices[kSynthTabPageIndex];
  // The stored number is checked, since it is used as an index into m_pages. Anything but the two
  // known tabs counts as no tab.
  return tab == kDefinitionInfoTab || tab == kSyntheticModelInfoTab ? static_cast<int>(tab) : -1;
}

CSettingsPageBase* CModelPropertiesSynthModelTabs::Page(int tab) const {
  // Accepts the -1 of RememberedTab and answers null, so callers need only one test.
  return tab == kDefinitionInfoTab || tab == kSyntheticModelInfoTab ? m_pages[tab] : nullptr;
}

CSettingsPageBase* CModelPropertiesSynthModelTabs::CurrentPage() const { return Page(RememberedTab()); }

void CModelPropertiesSynthModelTabs::OnInitialUpdate() {
  if (m_initialised) return;
  m_initialised = 1;
  CSettingsPageBase::OnInitialUpdate();
  m_tab.InsertItem(kDefinitionInfoTab, u"Definition Info");
  m_tab.InsertItem(kSyntheticModelInfoTab, u"Synthetic Model Info");
  const int tab = RememberedTab();
  // Without a remembered tab no page is made until the user picks one.
  if (tab >= 0) {
    m_tab.SetCurSel(tab);
    CreateTabPage(tab);
  }
  Refresh(false);
}

void CModelPropertiesSynthModelTabs::CreateTabPage(int tab) {
  // Callers must pass one of the two valid tabs, as the index is not checked here. A page that
  // already exists is kept, with its state.
  if (m_pages[tab] != nullptr) return;
  const bool composite = tab == kSyntheticModelInfoTab;
  const zwin::CRuntimeClass* pageClass = composite ? RUNTIME_CLASS(CModelPropertiesSyntheticView)
                                                   : zwin::CRuntimeClass::FromName("CModelPropertiesAllocInfo");
  CSettingsPageBase* page =
      MakePage(*this, pageClass, ItemRect(*this, m_frame), composite ? kSyntheticViewTemplate : kAllocationPageTemplate);
  if (page == nullptr) return;
  // Stored before the calls below, because Refresh and UpdateControls find the page through
  // m_pages.
  m_pages[tab] = page;
  page->OnInitialUpdate();
  // For the allocation page this passes false, and Refresh then does nothing; only the synthetic
  // view is refreshed here.
  Refresh(composite);
  UpdateControls(true);
}

void CModelPropertiesSynthModelTabs::OnTabChange(zwin::NMHDR*, zwin::LRESULT* result) {
  const int selected = m_tab.GetCurSel();
  if (CDoc* document = Document(); document != nullptr && selected >= 0)
    document->pageIndices[kSynthTabPageIndex] = static_cast<std::uint32_t>(selected);
  if (selected == kDefinitionInfoTab || selected == kSyntheticModelInfoTab) {
    CreateTabPage(selected);
    // Works because the two tabs are numbered 0 and 1: 1 - 0 is 1 and 1 - 1 is 0.
    const int other = 1 - selected;
    if (CSettingsPageBase* old = m_pages[other]) {
      // Cleared before the window is destroyed, because the page object goes with its window and
      // messages sent meanwhile must not find the old pointer.
      m_pages[other] = nullptr;
      old->DestroyWindow();
    }
  }
  if (result) *result = 0;
}

void CModelPropertiesSynthModelTabs::Refresh(bool flag) {
  // A call with false stops here, such as the one at the end of OnInitialUpdate.
  if (!flag) return;
  if (CSettingsPageBase* page = CurrentPage()) page->Refresh(flag);
}

void CModelPropertiesSynthModelTabs::UpdateControls(bool flag) {
  const int tab = RememberedTab();
  // The synthetic view always gets true; the other page gets the caller's flag.
  if (CSettingsPageBase* page = Page(tab)) page->UpdateControls(tab == kSyntheticModelInfoTab ? true : flag);
}

void CModelPropertiesSynthModelTabs::OnValueApplied() { ForwardToParentPage(*this, CPageNotification::kValueApplied); }
void CModelPropertiesSynthModelTabs::OnValueEdited() { ForwardToParentPage(*this, CPageNotification::kValueEdited); }

void CModelPropertiesSynthModelTabs::OnChildDestroyed(const CSettingsPageBase* child) {
  // Walks by reference, so that the array element itself is cleared. After a tab change the old
  // page is no longer found here, as OnTabChange has already removed it.
  for (CSettingsPageBase*& page : m_pages)
    if (page == child) page = nullptr;
}

zwin::LRESULT CModelPropertiesSynthModelTabs::WindowProc(zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) {
  // A tab page that goes is forgotten before its object is deleted.
  if (message == kPageDestroyedMessage) OnChildDestroyed(reinterpret_cast<const CSettingsPageBase*>(wParam));
  return CSettingsPageBase::WindowProc(message, wParam, lParam);
}
