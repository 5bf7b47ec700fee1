/*
 * Edits a context's detail level through a combo, and its smoothness through a combo and a
 * trackbar that show the same number. Each change goes to the context at once and the controls are
 * then read back from it. Two flags stop the smoothness controls from disturbing each other:
 * m_typing leaves the text alone while the user types, and m_sliding leaves the thumb alone while
 * the user drags. Both are set only for the length of one handler.
 */
#include "editor/context/context_pages.h"
#include "editor/context/typed_number.h"
#include "editor/controls/inquiry_helpers.h"
#include "editor/core/document.h"
#include "editor/core/editor_state.h"
#include "platform/ui/standard_controls.h"
#include "zorkel/zorkel.h"

IMPLEMENT_DYNCREATE(CLineExtractor, CContextPageBase)

BEGIN_MESSAGE_MAP(CLineExtractor, CContextPageBase)
  ON_CBN_SELCHANGE(CLineExtractor::kDetailLevelId, OnDetailLevelApply)
  ON_CBN_EDITCHANGE(CLineExtractor::kDetailLevelId, OnDetailLevelApply)
  ON_CBN_SELCHANGE(CLineExtractor::kSmoothnessId, OnSmoothnessSelection)
  ON_CBN_EDITCHANGE(CLineExtractor::kSmoothnessId, OnSmoothnessTyping)
  ON_CBN_KILLFOCUS(CLineExtractor::kSmoothnessId, OnSmoothnessKillFocus)
  ON_WM_HSCROLL()
END_MESSAGE_MAP()

namespace {

constexpr double kDef = static_cast<double>(Z_DEFAULT);
constexpr CComboEntry kDetailEntries[] = {{u"Default", kDef}, {u"Medium*", 2.0}, {u"High", 3.0}, {u"Very High", 4.0}};
// The 0.0 of "(Value)" only fills the slot; the handlers skip that entry through IsValueEntry, so
// choosing it does not set the smoothness to 0.
constexpr CComboEntry kSmoothnessEntries[] = {{u"Default", kDef}, {u"50*", 50.0}, {u"(Value)", 0.0}};

// The trackbar counts tenths of a percent: 50.0 becomes 500 and 37.25 becomes 372, as the cast
// drops the fraction.
int TrackbarPosition(double percent) { return static_cast<int>(percent * 10.0); }
int Count(const CComboValueTable& table) { return static_cast<int>(table.GetSize()); }

// The entries go in as they are (a plain combo), the starred one selected.
void FillPlain(zwin::CComboBox& combo, CComboValueTable& table, const CComboEntry* entries, int count) {
  table.SetSize(count);
  combo.ResetContent();
  for (int i = 0; i < count; ++i) {
    table[i] = entries[i].value;
    combo.SendMessage(zwin::CB_INSERTSTRING, static_cast<zwin::WPARAM>(i), reinterpret_cast<zwin::LPARAM>(entries[i].text));
  }
  // Selecting needs the complete list, so this comes after the loop.
  FindStarEntry(combo, true);
}

}  // namespace

CLineExtractor::CLineExtractor() : CContextPageBase(kLineExtractorTemplate) {}

void CLineExtractor::DoDataExchange(zwin::CDataExchange* dx) {
  zwin::DDX_Control(dx, kDetailLevelId, m_detailLevel);
  zwin::DDX_Control(dx, kSmoothnessId, m_smoothness);
  zwin::DDX_Control(dx, kSmoothnessTrackbarId, m_trackbar);
}

void CLineExtractor::Fill() {
  FillPlain(m_detailLevel, m_detailTable, kDetailEntries, 4);
  FillPlain(m_smoothness, m_smoothnessTable, kSmoothnessEntries, 3);
  // Positions 0 to 1000 cover 0 to 100 percent, and 500 matches the starred entry 50 until Refresh
  // reads the real value.
  m_trackbar.SetRange(0, 1000, zwin::TRUE);
  m_trackbar.SetPos(500);
}

void CLineExtractor::InitialFill() {
  Fill();
  AddCodeLine(kDetailLevelId, u"ZkelControl", u"Z_CONTEXT", u"Z_DETAIL_LEVEL");
  AddCodeLine(kSmoothnessId, u"ZkelControl", u"Z_CONTEXT", u"Z_SMOOTHNESS");
  EnableToolTips(zwin::TRUE);
  Refresh(false);
}

void CLineExtractor::Refresh(bool flag) {
  RefreshDetailLevel();
  RefreshSmoothness();
  UpdateControls(flag);
}

void CLineExtractor::UpdateControls(bool) {
  const zwin::BOOL enable = Editable() ? zwin::TRUE : zwin::FALSE;
  for (zwin::CWnd* control : {static_cast<zwin::CWnd*>(&m_detailLevel), static_cast<zwin::CWnd*>(&m_smoothness),
                              static_cast<zwin::CWnd*>(&m_trackbar)})
    if (control->m_hWnd) control->EnableWindow(enable);
}

void CLineExtractor::RefreshDetailLevel() {
  const CDoc* document = Document();
  if (!document || !m_detailLevel.m_hWnd) return;
  double v = 0.0;
  ZkelInquire(document->contextId, Z_CONTEXT, Z_DETAIL_LEVEL, &v);
  SelectComboValue(m_detailLevel, &m_detailTable[0], Count(m_detailTable), v);
}

void CLineExtractor::OnDetailLevelApply() {
  const CDoc* document = Document();
  if (!document) return;
  // While the user types, no entry is selected and the index is negative, so nothing is sent;
  // RefreshDetailLevel then shows the value the context still holds.
  const int selected = m_detailLevel.GetCurSel();
  if (selected >= 0 && selected < Count(m_detailTable) && !IsValueEntry(m_detailLevel, selected))
    ZkelControlDouble(document->contextId, Z_CONTEXT, Z_DETAIL_LEVEL, m_detailTable[selected]);
  RefreshDetailLevel();
  OnValueApplied();
}

void CLineExtractor::RefreshSmoothness() {
  const CDoc* document = Document();
  if (!document || !m_smoothness.m_hWnd) return;
  double v = 0.0;
  if (!m_typing) {
    // The default is resolved to a real number here because the trackbar needs a position, which
    // the Default code could not give.
    InquireResolvingDefault(document->contextId, Z_CONTEXT, Z_SMOOTHNESS, &v);
    // Text that already starts with the value is left as it is: "50*" reads as 50, so a context
    // value of 50 changes nothing.
    if (LeadingNumber(m_smoothness.GetWindowText()) != v)
      SelectComboValue(m_smoothness, &m_smoothnessTable[0], Count(m_smoothnessTable), v);
  } else {
    // During typing the text is the source: the number is read from it within 0 to 100, and only
    // the trackbar follows.
    v = ReadComboDouble(m_smoothness, &m_smoothnessTable[0], Count(m_smoothnessTable), 0.0, 100.0, 0.0, false);
  }
  if (!m_sliding) m_trackbar.SetPos(TrackbarPosition(v));
}

void CLineExtractor::OnSmoothnessSelection() {
  const CDoc* document = Document();
  if (!document) return;
  const int selected = m_smoothness.GetCurSel();
  if (selected >= 0 && selected < Count(m_smoothnessTable) && !IsValueEntry(m_smoothness, selected))
    ZkelControlDouble(document->contextId, Z_CONTEXT, Z_SMOOTHNESS, m_smoothnessTable[selected]);
  RefreshSmoothness();
  OnValueApplied();
}

void CLineExtractor::OnSmoothnessTyping() {
  const CDoc* document = Document();
  if (!document) return;
  // The flag must cover OnValueApplied as well, so that a refresh reached from there does not
  // rewrite the text under the caret.
  m_typing = 1;
  const double v =
      ReadComboDouble(m_smoothness, &m_smoothnessTable[0], Count(m_smoothnessTable), 0.0, 100.0, 0.0, false);
  m_trackbar.SetPos(TrackbarPosition(v));
  ZkelControlDouble(document->contextId, Z_CONTEXT, Z_SMOOTHNESS, v);
  OnValueApplied();
  m_typing = 0;
}

void CLineExtractor::OnSmoothnessKillFocus() { OnValueEdited(); }

void CLineExtractor::OnHScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar) {
  const CDoc* document = Document();
  const CEditorState* state = GetInteractiveApp();
  const bool running = state && state->operationRunning.load() != 0;
  // Only this page's trackbar counts, and not while an operation runs or the text is being typed.
  if (document && bar && bar->m_hWnd == m_trackbar.m_hWnd && !m_typing && !running) {
    ZkelControlDouble(document->contextId, Z_CONTEXT, Z_SMOOTHNESS, m_trackbar.GetPos() * 0.1);
    // The thumb is already where the user put it, so RefreshSmoothness may update the combo only.
    m_sliding = 1;
    RefreshSmoothness();
    m_sliding = 0;
    // Drag steps set the smoothness but do not report it, which spares an OnValueApplied for each
    // small move; the other scroll codes do report.
    if (code != zwin::TB_THUMBPOSITION && code != zwin::TB_THUMBTRACK) OnValueApplied();
  }
  zwin::CFormView::OnHScroll(code, position, bar);
}
