/*
 * Supplies the shared base of the model pages: helpers that lay out their dialog templates, a page
 * class that wires the frame, scroll bars and zoom buttons to a CModelView, and a derived class
 * that adds setting combo boxes driven by a layout table. Refresh is the central path: it loads
 * the boxes from the context, rebuilds the view, has it drawn by the host or by the page, and
 * finally enables the controls. User input runs the other way, from a box into the context and
 * then as a notification to the parent page. The derived class pairs layout rows, combo boxes and
 * value tables by index, so their order must agree. Controls have to be bound by DoDataExchange
 * before the rest can work.
 */
#include "editor/models/model_view_page.h"

#include <cstdio>
#include <string>

#include "editor/controls/inquiry_helpers.h"
#include "editor/core/document.h"
#include "editor/core/host_display.h"
#include "editor/core/module_resources.h"
#include "editor/core/window_scope.h"
#include "platform/ui/resources.h"
#include "platform/ui/scroll.h"
#include "platform/ui/standard_controls.h"
#include "platform/ui/zwin.h"

namespace {

// Both lie in the range from WM_APP (0x8000) up, which is left to applications. WindowProc answers
// the two alike.
constexpr zwin::UINT kImageChanged = 0x8004;
constexpr zwin::UINT kControlsChanged = 0x8006;
// Start state that FillLists gives each setting box; UpdateControls later tests the kMayEnable bit
// before enabling one.
constexpr std::uint32_t kFollowAndEnable = CKelGuiComboBox::kMayEnable | CKelGuiComboBox::kFollowsContext;

// Widens byte by byte without decoding UTF-8, so it suits ASCII text such as the read-out. The
// step through unsigned char prevents sign extension: byte 0xB5 becomes 0x00B5 and not 0xFFB5.
void SetNarrowText(zwin::CWnd& w, const char* narrow) {
  std::u16string text;
  for (const char* p = narrow; *p != 0; ++p) text += static_cast<char16_t>(static_cast<unsigned char>(*p));
  if (w.m_hWnd != nullptr) w.SetWindowText(text.c_str());
}

}  // namespace

// ---- Templates ---------------------------------------------------------------------------------

zwin::DialogTemplate ModelPageTemplate(short cx, short cy) {
  // Sizes are dialog units, which scale with the font set here. WS_VISIBLE is left out, so the
  // page stays hidden until it is shown explicitly, and DS_CONTROL lets it work as a child inside
  // another dialog.
  zwin::DialogTemplate d;
  d.style = zwin::WS_CHILD | zwin::DS_CONTROL | zwin::DS_SETFONT;
  d.cx = cx;
  d.cy = cy;
  d.fontName = u"MS Shell Dlg";
  d.pointSize = 8;
  return d;
}

zwin::DialogItemTemplate PageItem(const char16_t* cls, const char16_t* text, int id, short x, short y, short cx, short cy,
                                  zwin::DWORD style, bool visible) {
  return zwin::DialogItemTemplate{cls, text, id, x, y, cx, cy,
                                  zwin::WS_CHILD | (visible ? zwin::WS_VISIBLE : 0) | style, 0};
}

zwin::DialogItemTemplate PageLabel(const char16_t* text, int id, short x, short y, short cx) {
  return PageItem(u"STATIC", text, id, x, y, cx, 8, zwin::SS_LEFT);
}

// The height of 100 covers the dropped-down list; the closed field takes its height from the font.
zwin::DialogItemTemplate PageCombo(int id, short x, short y, short cx, zwin::DWORD style) {
  return PageItem(u"COMBOBOX", u"", id, x, y, cx, 100, style);
}

zwin::DialogItemTemplate PageGroup(const char16_t* text, int id, short x, short y, short cx, short cy) {
  return PageItem(u"BUTTON", text, id, x, y, cx, cy, zwin::BS_GROUPBOX);
}

// The bars adjoin the frame: it starts at 2 and is 146 wide and 129 high, so the vertical bar sits
// at x = 148 and the horizontal one at y = 131. Moving or resizing the frame means moving both
// bars. The controls that BindViewControls expects are all created here.
void AddModelViewItems(zwin::DialogTemplate& d, bool readOutEdit) {
  d.items.push_back(PageItem(u"STATIC", u"", kViewFrameId, 2, 2, 146, 129, zwin::SS_BLACKRECT));
  d.items.push_back(PageItem(u"SCROLLBAR", u"", kModelVScrollId, 148, 2, 11, 130, zwin::SBS_VERT));
  d.items.push_back(PageItem(u"SCROLLBAR", u"", kModelHScrollId, 2, 131, 146, 11, zwin::SBS_HORZ));
  if (readOutEdit)
    d.items.push_back(PageItem(u"EDIT", u"", kModelReadOutId, 2, 145, 81, 10, zwin::ES_READONLY | zwin::ES_LEFT));
  else
    d.items.push_back(PageItem(u"STATIC", u"", kModelReadOutId, 2, 146, 81, 8, zwin::SS_LEFT));
  d.items.push_back(PageLabel(u"Zoom:", kNoControlId, 84, 146, 24));
  // The text is only a placeholder; OnInitialUpdate of the settings page empties it before the
  // first refresh.
  d.items.push_back(PageItem(u"STATIC", u"1/16", kModelZoomTextId, 110, 146, 16, 8, zwin::SS_LEFT));
  d.items.push_back(PageItem(u"BUTTON", u"", kModelZoomInId, 127, 144, 16, 13, zwin::BS_PUSHBUTTON | zwin::BS_ICON));
  d.items.push_back(PageItem(u"BUTTON", u"", kModelZoomOutId, 144, 144, 16, 13, zwin::BS_PUSHBUTTON | zwin::BS_ICON));
}

// The entry refers to the template by address, so callers should keep the template alive as long
// as the resource can be used.
void AddPageTemplate(std::uint32_t id, const zwin::DialogTemplate& t) {
  zwin::ResourceEntry e;
  e.type = zwin::RT_DIALOG;
  e.id = id;
  e.dialog = &t;
  zwin::AddResource(EditorResourceModule(), e);
}

// Returns false, with the buffer untouched, when the point is outside the frame or cannot be
// converted; the caller then keeps its previous text. Without a model it reports zeros and
// succeeds.
bool ModelReadOutText(CModelView& view, zwin::POINT point, char* text, std::size_t size) {
  if (!view.HasModel()) {
    std::snprintf(text, size, "x: %d   y: %d", 0, 0);
    return true;
  }
  zwin::POINT rounded{};
  double x = 0.0, y = 0.0;
  if (!view.IsPointInView(point) || !view.ClientToModel(point, &rounded, &x, &y)) return false;
  // Enlarged, neighbouring mouse positions differ by less than a model pixel: at factor 4 the step
  // is 0.25, which whole numbers would hide. Synthetic models get two decimals at every zoom.
  // Otherwise the rounded point is printed, so at factor 1 or 1/2 the text has integers.
  if (view.GetZoomFactor() > 1.0 || view.Units().synthetic)
    std::snprintf(text, size, "x: %.2f   y: %.2f", x, y);
  else
    std::snprintf(text, size, "x: %d   y: %d", static_cast<int>(rounded.x), static_cast<int>(rounded.y));
  return true;
}

// ---- CModelViewPage ----------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CModelViewPage, CSettingsPageBase)

BEGIN_MESSAGE_MAP(CModelViewPage, CSettingsPageBase)
  ON_BN_CLICKED(kModelZoomInId, OnZoomIn)
  ON_BN_CLICKED(kModelZoomOutId, OnZoomOut)
  ON_WM_HSCROLL()
  ON_WM_VSCROLL()
END_MESSAGE_MAP()

CModelViewPage::CModelViewPage(zwin::UINT templateId, CModelViewPolicy policy)
    : CSettingsPageBase(templateId), m_view(std::move(policy)) {
  // Done in the constructor so that registration precedes the creation of the dialog and the icon
  // loading in ShowZoomIcons.
  RegisterModelViewResources();
}

CModelViewPage::~CModelViewPage() = default;

void CModelViewPage::OnValueApplied() { ForwardToParentPage(*this, CPageNotification::kValueApplied); }
void CModelViewPage::OnValueEdited() { ForwardToParentPage(*this, CPageNotification::kValueEdited); }

// Null when there is no document or it is of another class, which is why the handlers test the
// result before using it.
CDoc* CModelViewPage::Document() const { return dynamic_cast<CDoc*>(GetDocument()); }

void CModelViewPage::BindViewControls(zwin::CDataExchange* dx) {
  zwin::DDX_Control(dx, kModelVScrollId, m_vbar);
  zwin::DDX_Control(dx, kModelHScrollId, m_hbar);
  zwin::DDX_Control(dx, kModelZoomInId, m_zoomIn);
  zwin::DDX_Control(dx, kModelZoomOutId, m_zoomOut);
  zwin::DDX_Control(dx, kViewFrameId, m_frame);
}

// BM_SETIMAGE with an icon relies on the BS_ICON style that AddModelViewItems gives both buttons.
void CModelViewPage::ShowZoomIcons() {
  m_zoomIn.SendMessage(zwin::BM_SETIMAGE, zwin::IMAGE_ICON,
                       reinterpret_cast<zwin::LPARAM>(LoadModuleIcon(zwin::MAKEINTRESOURCEW(kModelZoomInIcon))));
  m_zoomOut.SendMessage(zwin::BM_SETIMAGE, zwin::IMAGE_ICON,
                        reinterpret_cast<zwin::LPARAM>(LoadModuleIcon(zwin::MAKEINTRESOURCEW(kModelZoomOutIcon))));
}

// A range of 0 to 0 leaves nothing to scroll, and the bars are disabled to match.
void CModelViewPage::ResetScrollBars() {
  for (zwin::CScrollBar* bar : {&m_vbar, &m_hbar}) {
    bar->SetScrollPos(0);
    bar->SetScrollRange(0, 0);
    bar->EnableWindow(zwin::FALSE);
  }
}

// Paints straight into the client area, outside WM_PAINT, so a later paint can cover it. The DC
// must be released, whereas the system colour brush belongs to Windows and must not be deleted.
void CModelViewPage::ClearViewFrame() {
  if (m_frame.m_hWnd == nullptr) return;
  if (zwin::HDC dc = zwin::GetDC(m_frame.m_hWnd)) {
    zwin::RECT r{};
    m_frame.GetClientRect(&r);
    zwin::FillRect(dc, &r, zwin::GetSysColorBrush(zwin::COLOR_WINDOW));
    zwin::ReleaseDC(m_frame.m_hWnd, dc);
  }
}

// A buffer of 0 means there is no image to fill.
void CModelViewPage::BlankViewFrame(ZorId buffer, double value, bool emptyZoomText) {
  m_frame.SetRedraw(zwin::FALSE);
  if (emptyZoomText) SetDlgItemText(kModelZoomTextId, u"");
  if (buffer != 0) editor_display::FillBuffer(buffer, value);
  ClearViewFrame();
  m_frame.SetRedraw(zwin::TRUE);
  // Switching redraw on again repaints nothing by itself; the frame is invalidated and then
  // painted at once instead of waiting for the message queue.
  m_frame.Invalidate();
  m_frame.UpdateWindow();
}

// A disabled window receives no mouse input, so the messages go to its parent instead of stopping
// at the view window.
void CModelViewPage::RaiseViewFrame(bool disableViewWindow) {
  if (zwin::CWnd* window = m_view.ViewWindow(); disableViewWindow && window && window->m_hWnd)
    window->EnableWindow(zwin::FALSE);
  const CDoc* document = Document();
  // Uses the cached count, so callers must bring m_modelCount up to date first, as RedrawModelView
  // does. With all models selected there is no single model to bring forward.
  if (m_modelCount > 0 && document != nullptr && document->selectedModel != kAllModels) {
    m_frame.SetRedraw(zwin::FALSE);
    m_frame.BringWindowToTop();
    m_frame.SetRedraw(zwin::TRUE);
  }
}

void CModelViewPage::EnableZoomButtons(bool enable) {
  m_zoomIn.EnableWindow(enable ? zwin::TRUE : zwin::FALSE);
  m_zoomOut.EnableWindow(enable ? zwin::TRUE : zwin::FALSE);
}

void CModelViewPage::OnZoomIn() { m_view.ZoomIn(); }
void CModelViewPage::OnZoomOut() { m_view.ZoomOut(); }

// The bar is null when the message comes from a window's own scroll bar, hence the guard before
// its handle is taken.
void CModelViewPage::OnHScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar) {
  m_view.OnScroll(true, code, position, bar ? bar->m_hWnd : nullptr);
  CSettingsPageBase::OnHScroll(code, position, bar);
}

void CModelViewPage::OnVScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar) {
  m_view.OnScroll(false, code, position, bar ? bar->m_hWnd : nullptr);
  CSettingsPageBase::OnVScroll(code, position, bar);
}

// ---- CModelSettingsViewPage --------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CModelSettingsViewPage, CModelViewPage)

BEGIN_MESSAGE_MAP(CModelSettingsViewPage, CModelViewPage)
  ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CModelSettingsViewPage::CModelSettingsViewPage(zwin::UINT templateId, const CModelSettingsLayout& layout,
                                               std::span<CKelGuiComboBox> combos)
    : CModelViewPage(templateId, CModelViewPolicy{}), m_layout(layout), m_settingCombos(combos) {}

CKelGuiComboBox CModelSettingsViewPage::MakeCombo(const CModelSettingRow& row, CComboValueTable* table) {
  return {table, row.type, row.minimum, row.maximum, row.defaultValue, row.real, false};
}

// Position i in the layout selects position i in the span, so the span needs at least as many
// boxes as there are setting rows. An id not in the layout yields the first box, so the span must
// not be empty.
CKelGuiComboBox& CModelSettingsViewPage::Combo(int id) {
  for (std::size_t i = 0; i < m_layout.settings.size(); ++i)
    if (m_layout.settings[i].id == id) return m_settingCombos[i];
  return m_settingCombos[0];
}

// Returns -1 for an id that is not a plain row; the handlers treat that as nothing to do.
int CModelSettingsViewPage::PlainIndex(int id) const {
  for (std::size_t i = 0; i < m_layout.plain.size(); ++i)
    if (m_layout.plain[i].id == id) return static_cast<int>(i);
  return -1;
}

std::span<const CComboEntry> CModelSettingsViewPage::Entries(const CModelSettingRow& row) const {
  return {row.entries, static_cast<std::size_t>(row.count)};
}

void CModelSettingsViewPage::DoDataExchange(zwin::CDataExchange* dx) {
  for (std::size_t i = 0; i < m_layout.plain.size(); ++i) zwin::DDX_Control(dx, m_layout.plain[i].id, m_plain[i]);
  for (std::size_t i = 0; i < m_layout.settings.size(); ++i)
    zwin::DDX_Control(dx, m_layout.settings[i].id, m_settingCombos[i]);
  zwin::DDX_Control(dx, kModelReadOutId, m_readOut);
  BindViewControls(dx);
}

void CModelSettingsViewPage::OnInitialUpdate() {
  if (m_initialised) return;
  // Set before the work starts, so a call arriving during initialisation returns at once and the
  // lists are not filled twice.
  m_initialised = 1;
  CSettingsPageBase::OnInitialUpdate();
  PrepareSettings();
  m_view.Attach(this, Document());
  ShowZoomIcons();
  for (const CModelCodeName& c : m_layout.codeText) AddCodeLine(c.id, u"ZkelControl", u"Index", c.name);
  EnableToolTips(zwin::TRUE);
  // The lists must be filled before Refresh, which selects the context's values in them, and the
  // view must be attached before Refresh builds it.
  FillLists();
  ResetScrollBars();
  SetDlgItemText(kModelZoomTextId, u"");
  SetNarrowText(m_readOut, "x: 0   y: 0");
  m_modelCount = m_view.RefreshModelCount();
  Refresh(false);
}

void CModelSettingsViewPage::FillLists() {
  // Flags are reset before ApplyContextKind runs, so whatever it changes in them survives.
  for (CKelGuiComboBox& c : m_settingCombos) c.SetStateFlags(kFollowAndEnable);
  ApplyContextKind();
  for (std::size_t i = 0; i < m_layout.plain.size(); ++i) {
    const CModelPlainRow& r = m_layout.plain[i];
    FillSettingsCombo(m_plain[i], m_plainTables[i], r.entries, r.count);
    // Indexes count from zero, so 1 is the second entry. This is just a starting choice; during
    // initialisation the Refresh that follows loads the context's values.
    if (m_layout.fillSelectsSecond) m_plain[i].SetCurSel(1);
  }
  for (std::size_t i = 0; i < m_layout.settings.size(); ++i) {
    const std::span<const CComboEntry> entries = Entries(m_layout.settings[i]);
    FillSettingsCombo(m_settingCombos[i], m_tables[i], entries.data(), static_cast<int>(entries.size()));
    if (m_layout.fillSelectsSecond) m_settingCombos[i].SetCurSel(1);
  }
}

// The order matters: units and count are read for the current selection before Build, and Build
// makes the overlay that the redraw then uses.
void CModelSettingsViewPage::Refresh(bool flag) {
  CDoc* document = Document();
  if (document == nullptr || m_hWnd == nullptr) return;
  for (std::size_t i = 0; i < m_layout.plain.size(); ++i)
    RefreshComboFromContext(document->selectedModel, *document, m_layout.plain[i].type, m_plain[i], m_plainTables[i]);
  // The layout gives this order separately from the row order, so one box can be refreshed ahead
  // of another wherever it stands in the table.
  for (int id : m_layout.refreshOrder) Combo(id).Refresh();
  m_modelCount = m_view.RefreshModelCount();
  m_view.RefreshUnits();
  m_view.Build();
  // Exactly one route is asked, the model pane or the options host. If it reports false, the page
  // draws its own view.
  bool redrawn = false;
  if (m_layout.askModelPane) {
    redrawn = RefreshHostedModelPages(*this);
  } else {
    IModelViewOptions* host = ModelViewHost(*this);
    redrawn = host != nullptr && host->RefreshModelPages();
  }
  if (!redrawn) RedrawModelView();
  UpdateControls(flag);
}

void CModelSettingsViewPage::UpdateControls(bool) {
  // Counts calls, including those that return early below. The parameter is ignored, so both
  // values of Refresh's flag give the same result here.
  ++m_updates;
  CDoc* document = Document();
  if (document == nullptr || m_hWnd == nullptr) return;
  m_modelCount = m_view.RefreshModelCount();
  // Nothing changes a model while an operation (a find) works with it.
  const bool editable = m_modelCount > 0 && ContextPageEditable(document);
  for (std::size_t i = 0; i < m_layout.plain.size(); ++i) m_plain[i].EnableWindow(editable ? zwin::TRUE : zwin::FALSE);
  // A setting box needs both conditions: with an editable model but kMayEnable cleared, it stays
  // disabled. Plain boxes follow the editable state alone.
  for (CKelGuiComboBox& c : m_settingCombos)
    c.EnableWindow(editable && (c.StateFlags() & CKelGuiComboBox::kMayEnable) != 0 ? zwin::TRUE : zwin::FALSE);
  UpdateOwnControls(editable);
  // Tied to a model being shown, not to editability, so zooming still works while an operation
  // blocks changes.
  EnableZoomButtons(m_view.HasModel());
}

void CModelSettingsViewPage::RedrawModelView() {
  ++m_redraws;
  CDoc* document = Document();
  if (document == nullptr || m_hWnd == nullptr) return;
  const bool shows = m_view.HasModel();
  // HasModel has just refreshed the count, so the stored value is current.
  m_modelCount = m_view.ModelCount();
  if (shows) {
    m_view.ComputeFitZoom();
    // Only the four listed option bits reach the overlay; others from the host are masked off.
    // Without an overlay, nothing is drawn here.
    if (CModelOverlay* overlay = m_view.Overlay())
      overlay->Draw(static_cast<std::uint32_t>(HostedViewOptions(*this) &
                                               (kViewImage | kViewEdges | kViewDontCares | kViewFlatRegions)));
  } else {
    BlankViewFrame(m_view.DisplayImage(), 0.0, true);
  }
  RaiseViewFrame(m_layout.disableViewWindow);
  // The emptied zoom text stays while no model shows.
  if (shows) m_view.UpdateZoomText();
}

// Non-strict reading serves typing, strict reading serves leaving the box. For integer rows the
// bounds and default are cut toward zero by the casts, so a maximum of 2.9 would act as 2.
double CModelSettingsViewPage::ReadPlain(int i, bool strict) {
  const CModelPlainRow& r = m_layout.plain[static_cast<std::size_t>(i)];
  double minimum = 0.0, defaultValue = 0.0;
  PlainBounds(r, &minimum, &defaultValue);
  CComboValueTable& table = m_plainTables[i];
  const int size = static_cast<int>(table.GetSize());
  if (!r.integer) return ReadComboDouble(m_plain[i], table.GetData(), size, minimum, r.maximum, defaultValue, strict);
  return static_cast<double>(ReadComboInteger(m_plain[i], table.GetData(), size, static_cast<std::int64_t>(minimum),
                                              static_cast<std::int64_t>(r.maximum),
                                              static_cast<std::int64_t>(defaultValue), strict));
}

void CModelSettingsViewPage::OnPlainSelection(int id) {
  CDoc* document = Document();
  const int i = PlainIndex(id);
  if (document == nullptr || i < 0) return;
  const CModelPlainRow& r = m_layout.plain[static_cast<std::size_t>(i)];
  ApplyComboToContext(document->selectedModel, *document, r.type, m_plain[i], m_plainTables[i]);
  // Rows with this flag show what the context holds after the write, which may differ from the
  // entry chosen. The parent is notified last, when the context is already written.
  if (r.refreshAfterApply)
    RefreshComboFromContext(document->selectedModel, *document, r.type, m_plain[i], m_plainTables[i]);
  OnValueApplied();
}

void CModelSettingsViewPage::OnPlainTyping(int id) {
  CDoc* document = Document();
  const int i = PlainIndex(id);
  if (document == nullptr || i < 0) return;
  const CModelPlainRow& r = m_layout.plain[static_cast<std::size_t>(i)];
  // With -1 selected nothing is read or written, yet the edit is still reported. The box is not
  // refreshed here, so the text under the caret is not replaced during typing.
  if (document->selectedModel != -1)
    ZkelControlDouble(document->contextId, document->selectedModel, r.type, ReadPlain(i, false));
  OnValueEdited();
}

void CModelSettingsViewPage::OnPlainKillFocus(int id) {
  CDoc* document = Document();
  const int i = PlainIndex(id);
  if (document == nullptr || i < 0) return;
  const CModelPlainRow& r = m_layout.plain[static_cast<std::size_t>(i)];
  const ZorInt64 selected = document->selectedModel;
  // When all models are selected and their values differ, there is no common value to read, so the
  // strict read is skipped. Its result is unused in any case: the refresh below shows the
  // context's value, which OnPlainTyping stored earlier.
  if (!(selected == kAllModels && !AllModelsHaveSameValue(*document, r.type, nullptr))) ReadPlain(i, true);
  RefreshComboFromContext(selected, *document, r.type, m_plain[i], m_plainTables[i]);
}

void CModelSettingsViewPage::OnMouseMove(zwin::UINT flags, zwin::POINT point) {
  char text[96] = {};
  // When no text is produced, as with the pointer outside the frame, the last read-out stays
  // visible.
  if (Document() != nullptr && ModelReadOutText(m_view, point, text, sizeof text)) SetNarrowText(m_readOut, text);
  CSettingsPageBase::OnMouseMove(flags, point);
}

zwin::LRESULT CModelSettingsViewPage::WindowProc(zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) {
  if (message == kImageChanged || message == kControlsChanged) {
    // Only the enabled states are updated; the view is neither rebuilt nor redrawn. Returning 1
    // ends the handling without reaching the base class.
    UpdateControls(true);
    return 1;
  }
  return CSettingsPageBase::WindowProc(message, wParam, lParam);
}
