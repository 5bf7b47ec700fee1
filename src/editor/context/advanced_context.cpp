/*
 * Runs a settings page that shows and edits controls of the document's geometric context. Seven
 * combos go through a shared combo class, while the active-edge percentage has a plain combo and a
 * trackbar that this code keeps in step itself. Fill loads the lists and value tables, and Refresh
 * then brings the controls up to date, so Fill has to come first. User input is sent to the
 * context at once and then announced through OnValueApplied. Two flags, m_typing and m_sliding,
 * stop a refresh from overwriting the control the user is working with.
 */
#include <cfloat>

#include "editor/context/context_pages.h"
#include "editor/context/typed_number.h"
#include "editor/controls/inquiry_helpers.h"
#include "editor/core/document.h"
#include "editor/core/editor_state.h"
#include "platform/ui/standard_controls.h"
#include "zorkel/zorkel.h"

IMPLEMENT_DYNCREATE(CGeoAdvancedContextSettings, CContextPageBase)

BEGIN_MESSAGE_MAP(CGeoAdvancedContextSettings, CContextPageBase)
  ON_CBN_SELCHANGE(CGeoAdvancedContextSettings::kActiveEdgesComboId, OnActiveEdgesSelection)
  ON_CBN_EDITCHANGE(CGeoAdvancedContextSettings::kActiveEdgesComboId, OnActiveEdgesTyping)
  ON_CBN_KILLFOCUS(CGeoAdvancedContextSettings::kActiveEdgesComboId, OnActiveEdgesKillFocus)
  ON_WM_HSCROLL()
END_MESSAGE_MAP()

namespace {

constexpr double kDef = static_cast<double>(Z_DEFAULT);
constexpr double kEnable = static_cast<double>(Z_ENABLE);
constexpr double kDisable = static_cast<double>(Z_DISABLE);
constexpr double kAuto = static_cast<double>(Z_AUTO);
constexpr int kActiveEdgesSlots = 3;

constexpr CComboEntry kSwitchEntries[] = {{u"Default", kDef}, {u"Disable*", kDisable}, {u"Enable", kEnable}};
constexpr CComboEntry kTimeoutEntries[] = {
    {u"Default", kDef}, {u"2000.0*", 2000.0}, {u"Disable", kDisable}, {u"(Value)", 0.0}};
constexpr CComboEntry kAspectEntries[] = {{u"Default", kDef}, {u"1.0*", 1.0}, {u"(Value)", 0.0}};
constexpr CComboEntry kLevelEntries[] = {{u"Default", kDef}, {u"Auto*", kAuto}, {u"(Value)", 0.0}};
constexpr CComboEntry kActiveEdgesEntries[kActiveEdgesSlots] = {
    {u"Default", kDef}, {u"100*", 100.0}, {u"(Value)", 100.0}};

// One row per combo. The row index is also the index into kComboIds, m_combos and m_tables, so all
// four must keep the same order.
struct AdvancedCombo {
  ZorInt64 controlType;
  const char16_t* name;
  const CComboEntry* entries;
  int count;
};

// In the order of the combo ids.
constexpr AdvancedCombo kAdvancedCombos[CGeoAdvancedContextSettings::kComboCount] = {
    {Z_SHARED_EDGES, u"Z_SHARED_EDGES", kSwitchEntries, 3},
    {Z_TIMEOUT, u"Z_TIMEOUT", kTimeoutEntries, 4},
    {Z_ASPECT_RATIO, u"Z_ASPECT_RATIO", kAspectEntries, 3},
    {Z_SAVE_TARGET_EDGES, u"Z_SAVE_TARGET_EDGES", kSwitchEntries, 3},
    {Z_TARGET_CACHING, u"Z_TARGET_CACHING", kSwitchEntries, 3},
    {Z_FIRST_LEVEL, u"Z_FIRST_LEVEL", kLevelEntries, 3},
    {Z_LAST_LEVEL, u"Z_LAST_LEVEL", kLevelEntries, 3},
};

constexpr int kRefreshOrder[] = {1049, 1045, 1046, 1048, 1047, 1205, 1206};
constexpr int kHiddenWhenControlled[] = {
    CGeoAdvancedContextSettings::kActiveEdgesComboId, CGeoAdvancedContextSettings::kActiveEdgesTrackbarId,
    CGeoAdvancedContextSettings::kActiveEdgesGroupId, CGeoAdvancedContextSettings::kActiveEdgesLabelId};

// An unknown id falls back to index 0, so a wrong entry in kRefreshOrder would refresh the first
// combo rather than fail.
int IndexOfId(int id) {
  for (int i = 0; i < CGeoAdvancedContextSettings::kComboCount; ++i)
    if (CGeoAdvancedContextSettings::kComboIds[i] == id) return i;
  return 0;
}

// The trackbar works in tenths of a percent, so 37.5 becomes position 375 and 100 the end of the
// range, 1000. OnHScroll applies the inverse factor of 0.1.
int TrackbarPosition(double percent) { return static_cast<int>(percent * 10.0); }

}  // namespace

// Each combo receives the address of its own table. The array has one more table, at index
// kComboCount, which belongs to the active-edge combo.
CGeoAdvancedContextSettings::CGeoAdvancedContextSettings()
    : CContextPageBase(kGeoAdvancedTemplate),
      m_combos{
          {&m_tables[0], Z_SHARED_EDGES, 0.0, 0.0, 0.0, false, true},
          {&m_tables[1], Z_TIMEOUT, 0.0, DBL_MAX, kDef, true, true},
          {&m_tables[2], Z_ASPECT_RATIO, 0.5, 2.0, 1.0, true, true},
          {&m_tables[3], Z_SAVE_TARGET_EDGES, 0.0, 0.0, 0.0, false, true},
          {&m_tables[4], Z_TARGET_CACHING, 0.0, 0.0, 0.0, false, true},
          {&m_tables[5], Z_FIRST_LEVEL, 0.0, 7.0, 7.0, false, true},
          {&m_tables[6], Z_LAST_LEVEL, 0.0, 7.0, 7.0, false, true},
      } {}

CKelGuiComboBox& CGeoAdvancedContextSettings::Combo(int id) { return m_combos[IndexOfId(id)]; }

void CGeoAdvancedContextSettings::DoDataExchange(zwin::CDataExchange* dx) {
  for (int i = 0; i < kComboCount; ++i) zwin::DDX_Control(dx, kComboIds[i], m_combos[i]);
  zwin::DDX_Control(dx, kActiveEdgesComboId, m_activeEdges);
  zwin::DDX_Control(dx, kActiveEdgesTrackbarId, m_trackbar);
}

void CGeoAdvancedContextSettings::Fill() {
  const CDoc* document = Document();
  // Settled before anything else because the combo flags, the visibility of the active-edge
  // controls and later Refresh depend on it.
  m_controlled = document && document->contextType == Z_GEOMETRIC_CONTROLLED ? 1 : 0;
  for (CKelGuiComboBox& combo : m_combos)
    combo.SetStateFlags(CKelGuiComboBox::kMayEnable | CKelGuiComboBox::kFollowsContext);
  // In a controlled context combo 1049 is set without kMayEnable, the flag that UpdateControls
  // requires before it enables a combo.
  if (m_controlled) Combo(1049).SetStateFlags(CKelGuiComboBox::kFollowsContext);
  for (int i = 0; i < kComboCount; ++i)
    FillSettingsCombo(m_combos[i], m_tables[i], kAdvancedCombos[i].entries, kAdvancedCombos[i].count);
  // The active-edge list takes its entries as they are (a plain combo).
  CComboValueTable& table = m_tables[kComboCount];
  table.SetSize(kActiveEdgesSlots);
  m_activeEdges.ResetContent();
  for (int i = 0; i < kActiveEdgesSlots; ++i) {
    table[i] = kActiveEdgesEntries[i].value;
    // CB_INSERTSTRING places the text at the given index without sorting the list, so list
    // positions match table indices. OnActiveEdgesSelection relies on that.
    m_activeEdges.SendMessage(zwin::CB_INSERTSTRING, static_cast<zwin::WPARAM>(i),
                              reinterpret_cast<zwin::LPARAM>(kActiveEdgesEntries[i].text));
  }
  // Entry 1 and position 1000 both stand for 100 percent, so the two controls agree until the
  // first refresh.
  m_activeEdges.SetCurSel(1);
  m_trackbar.SetRange(0, 1000, zwin::TRUE);
  m_trackbar.SetPos(1000);
  for (int id : kHiddenWhenControlled)
    if (zwin::HWND item = zwin::GetDlgItem(m_hWnd, id)) zwin::ShowWindow(item, m_controlled ? zwin::SW_HIDE : zwin::SW_SHOW);
}

void CGeoAdvancedContextSettings::InitialFill() {
  Fill();
  for (int i = 0; i < kComboCount; ++i) AddCodeLine(kComboIds[i], u"ZkelControl", u"Z_CONTEXT", kAdvancedCombos[i].name);
  AddCodeLine(kActiveEdgesComboId, u"ZkelControl", u"Z_CONTEXT", u"Z_ACTIVE_EDGELS");
  EnableToolTips(zwin::TRUE);
  Refresh(false);
}

void CGeoAdvancedContextSettings::Refresh(bool flag) {
  for (int id : kRefreshOrder) Combo(id).Refresh();
  // A controlled context hides these controls, so their value is not inquired.
  if (!m_controlled) RefreshActiveEdges();
  UpdateControls(flag);
}

void CGeoAdvancedContextSettings::UpdateControls(bool) {
  const bool editable = Editable();
  // A combo needs both an editable page and its own kMayEnable flag. The window tests let this run
  // before the controls are attached.
  for (CKelGuiComboBox& combo : m_combos)
    if (combo.m_hWnd)
      combo.EnableWindow(editable && (combo.StateFlags() & CKelGuiComboBox::kMayEnable) ? zwin::TRUE : zwin::FALSE);
  if (m_activeEdges.m_hWnd) m_activeEdges.EnableWindow(editable ? zwin::TRUE : zwin::FALSE);
  if (m_trackbar.m_hWnd) m_trackbar.EnableWindow(editable ? zwin::TRUE : zwin::FALSE);
}

// Brings the combo and trackbar to one value. Normally that value is inquired from the context;
// while the user types it is read from the text instead, and the text is left alone.
void CGeoAdvancedContextSettings::RefreshActiveEdges() {
  const CDoc* document = Document();
  if (!document || !m_activeEdges.m_hWnd) return;
  CComboValueTable& table = m_tables[kComboCount];
  double v = 0.0;
  if (!m_typing) {
    InquireResolvingDefault(document->contextId, Z_CONTEXT, Z_ACTIVE_EDGELS, &v);
    // A text that already reads the value stays as the user left it.
    if (LeadingNumber(m_activeEdges.GetWindowText()) != v)
      SelectComboValue(m_activeEdges, &table[0], static_cast<int>(table.GetSize()), v);
  } else {
    v = ReadComboDouble(m_activeEdges, &table[0], static_cast<int>(table.GetSize()), 0.0, 100.0, 0.0, false);
  }
  // During a slide the thumb is the source of the value, so it is not moved from here.
  if (!m_sliding) m_trackbar.SetPos(TrackbarPosition(v));
}

void CGeoAdvancedContextSettings::OnActiveEdgesSelection() {
  const CDoc* document = Document();
  if (!document) return;
  CComboValueTable& table = m_tables[kComboCount];
  const int selected = m_activeEdges.GetCurSel();
  // No selection (-1) and the "(Value)" entry send nothing; picking "100*" at index 1 sends 100.0.
  // The refresh below runs either way and shows the value the context holds.
  if (selected >= 0 && selected < table.GetSize() && !IsValueEntry(m_activeEdges, selected))
    ZkelControlDouble(document->contextId, Z_CONTEXT, Z_ACTIVE_EDGELS, table[selected]);
  RefreshActiveEdges();
  OnValueApplied();
}

void CGeoAdvancedContextSettings::OnActiveEdgesTyping() {
  const CDoc* document = Document();
  if (!document) return;
  CComboValueTable& table = m_tables[kComboCount];
  // Set before the value is sent and cleared after OnValueApplied returns. Meanwhile
  // RefreshActiveEdges reads the text, and OnHScroll ignores trackbar messages.
  m_typing = 1;
  const double v =
      ReadComboDouble(m_activeEdges, &table[0], static_cast<int>(table.GetSize()), 0.0, 100.0, 100.0, false);
  m_trackbar.SetPos(TrackbarPosition(v));
  ZkelControlDouble(document->contextId, Z_CONTEXT, Z_ACTIVE_EDGELS, v);
  // The panes refresh while typing is set: the text the user types is not rewritten.
  OnValueApplied();
  m_typing = 0;
}

// Nothing is sent here, because each edit of the text has already gone to the context through
// OnActiveEdgesTyping.
void CGeoAdvancedContextSettings::OnActiveEdgesKillFocus() { OnValueEdited(); }

void CGeoAdvancedContextSettings::OnHScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar) {
  const CDoc* document = Document();
  const CEditorState* state = GetInteractiveApp();
  const bool running = state && state->operationRunning.load() != 0;
  // Only this page's trackbar counts, and not while an operation runs or the user types. Other
  // scroll messages go straight to the base class, which is called in every case.
  if (document && bar && bar->m_hWnd == m_trackbar.m_hWnd && !m_typing && !running) {
    // The position is asked of the control because the message's own position is meaningful only
    // for the thumb codes, not for keys or clicks in the channel.
    const int p = m_trackbar.GetPos();
    ZkelControlDouble(document->contextId, Z_CONTEXT, Z_ACTIVE_EDGELS, p * 0.1);
    // Lets the refresh update the combo text, for example to 37.5 at position 375, without setting
    // the thumb the user is dragging.
    m_sliding = 1;
    RefreshActiveEdges();
    m_sliding = 0;
    // Dragging the thumb updates this page only; the end of the movement refreshes the others.
    if (code != zwin::TB_THUMBPOSITION && code != zwin::TB_THUMBTRACK) OnValueApplied();
  }
  zwin::CFormView::OnHScroll(code, position, bar);
}
