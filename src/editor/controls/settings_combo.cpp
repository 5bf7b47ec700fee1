/*
 * Ties combo boxes to host settings in both directions: the value held by the context or model is
 * shown, and a chosen or typed value is sent back. List row i stands for table element i, except
 * for the "(Value)" row, which stands for a typed number. The base class measures, shows and reads
 * text, while the two derived combos decide which document and index to address and whom to tell.
 * The functions at the end do the same for a plain combo box. Index -1 means no model is selected
 * and kAllModels addresses them all, shown as a value only when the models agree.
 */
#include "editor/controls/settings_combo.h"

#include <algorithm>

#include "editor/controls/inquiry_helpers.h"
#include "editor/core/document.h"
#include "editor/core/settings_page_base.h"
#include "platform/ui/gdi.h"

IMPLEMENT_DYNAMIC(CZorGuiComboBox, zwin::CComboBox)
IMPLEMENT_DYNAMIC(CKelGuiComboBox, CZorGuiComboBox)
IMPLEMENT_DYNAMIC(CKelGuiComboBox2, CZorGuiComboBox)

BEGIN_MESSAGE_MAP(CZorGuiComboBox, zwin::CComboBox)
  ON_CONTROL_REFLECT(::zwin::CBN_SELCHANGE, ReflectSelectionChange)
  ON_CONTROL_REFLECT(::zwin::CBN_EDITCHANGE, ReflectEditChange)
  ON_CONTROL_REFLECT(::zwin::CBN_KILLFOCUS, ReflectKillFocus)
END_MESSAGE_MAP()

namespace {

constexpr double kDefaultValue = static_cast<double>(Z_DEFAULT);
// Combined by OR with a control type so that the answer is written as a double, matching the
// variable that receives it.
constexpr ZorInt64 kAnswerAsDouble = 0x5000000000LL;

// Null text becomes empty, and text of blanks alone is emptied by the first loop. " (Value) "
// gives "(Value)".
std::u16string Trimmed(const char16_t* text) {
  std::u16string s = text ? text : u"";
  auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; };
  while (!s.empty() && space(s.back())) s.pop_back();
  std::size_t first = 0;
  while (first < s.size() && space(s[first])) ++first;
  return s.substr(first);
}

// An empty table has no element 0 to point at, so it gives null, matching the count of 0 from
// TableCount.
double* TableData(CComboValueTable* table) { return table && table->GetSize() > 0 ? table->ElementAt(0) : nullptr; }
int TableCount(const CComboValueTable* table) { return table ? static_cast<int>(table->GetSize()) : 0; }

void ShowEmpty(zwin::CComboBox& combo) {
  combo.SetCurSel(-1);
  combo.SetWindowText(u"");
}

}  // namespace

// ---- CZorGuiComboBox -----------------------------------------------------------------------------

CZorGuiComboBox::CZorGuiComboBox(CComboValueTable* table, ZorInt64 controlType, double minimum, double maximum,
                                 double defaultValue, bool readAsDouble)
    : m_table(table),
      m_controlType(controlType),
      m_minimum(minimum),
      m_maximum(maximum),
      m_default(defaultValue),
      m_readAsDouble(readAsDouble ? 1 : 0) {}

// The flag is set once and never cleared in this class. It only tells that such an entry exists;
// which row it is gets tested with IsValueEntry when a row is chosen.
int CZorGuiComboBox::InsertString(int index, const char16_t* text) {
  if (m_hasValueEntry == 0 && Trimmed(text) == u"(Value)") m_hasValueEntry = 1;
  return zwin::CComboBox::InsertString(index, text);
}

// Measures every entry in the combo's own font and adds borders, plus a scroll bar when the list
// cannot show all rows. With a widest text of 80, borders of 1 and a scroll bar of 17, the width
// is 80 + 2 + 17 + 2 + 1 = 102. The width only ever grows.
bool CZorGuiComboBox::AdjustDroppedWidth() {
  zwin::HDC dc = zwin::GetDC(m_hWnd);
  if (!dc) return false;
  // The device context does not start with the control's font, so it must be selected before
  // measuring. A null answer means the control uses the system font.
  const auto font = reinterpret_cast<zwin::HFONT>(SendMessage(zwin::WM_GETFONT));
  const zwin::HFONT previous = font ? zwin::SelectObject(dc, font) : nullptr;
  const int count = GetCount();
  int widest = 0;
  int rowHeight = GetItemHeight(0);
  for (int i = 0; i < count; ++i) {
    zwin::CString text;
    GetLBText(i, text);
    zwin::SIZE extent{};
    zwin::GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &extent);
    // The layer's device contexts map logical to device units one to one.
    widest = std::max(widest, static_cast<int>(extent.cx));
    rowHeight = static_cast<int>(extent.cy);
  }
  // cbSize must be filled in before the call. If the list window cannot be found, rows stays 0 and
  // any entry at all makes room for a scroll bar.
  zwin::COMBOBOXINFO info{};
  info.cbSize = sizeof(info);
  int rows = 0;
  if (GetComboBoxInfo(&info) && info.hwndList && rowHeight > 0) {
    zwin::RECT list{};
    zwin::GetWindowRect(info.hwndList, &list);
    // Partly visible rows do not count: a list 122 high with borders of 1 and rows of 16 gives 120
    // / 16 = 7, so an eighth entry needs the scroll bar.
    rows = (static_cast<int>(list.bottom - list.top) - 2 * zwin::GetSystemMetrics(zwin::SM_CYBORDER)) / rowHeight;
  }
  int width = widest + 2 * zwin::GetSystemMetrics(zwin::SM_CXBORDER);
  if (count > rows) width += zwin::GetSystemMetrics(zwin::SM_CXVSCROLL) + 2 * zwin::GetSystemMetrics(zwin::SM_CXBORDER);
  width += 1;
  // The previous font goes back before the device context is released, so the control's font is
  // not left selected in it.
  if (previous) zwin::SelectObject(dc, previous);
  zwin::ReleaseDC(m_hWnd, dc);
  if (GetDroppedWidth() < width) {
    SetDroppedWidth(static_cast<zwin::UINT>(width));
    return true;
  }
  return false;
}

void CZorGuiComboBox::ShowValue(double value) { SelectComboValue(*this, TableData(m_table), TableCount(m_table), value); }

void CZorGuiComboBox::ShowNoValue() { ShowEmpty(*this); }

// For an integer binding the limits and the default lose their fractions before the text is read:
// a range of 0.5 to 9.9 is applied as 0 to 9.
double CZorGuiComboBox::ReadTyped(bool strict) {
  if (m_readAsDouble)
    return ReadComboDouble(*this, TableData(m_table), TableCount(m_table), m_minimum, m_maximum, m_default, strict);
  return static_cast<double>(ReadComboInteger(*this, TableData(m_table), TableCount(m_table),
                                              static_cast<std::int64_t>(m_minimum), static_cast<std::int64_t>(m_maximum),
                                              static_cast<std::int64_t>(m_default), strict));
}

// ---- CKelGuiComboBox -----------------------------------------------------------------------------

CKelGuiComboBox::CKelGuiComboBox(CComboValueTable* table, ZorInt64 controlType, double minimum, double maximum,
                                 double defaultValue, bool readAsDouble, bool contextSetting)
    : CZorGuiComboBox(table, controlType, minimum, maximum, defaultValue, readAsDouble),
      m_contextSetting(contextSetting ? 1 : 0),
      m_stateFlags(kMayEnable | kFollowsContext) {}

// Looked up through the parent window on every call, so it is null until the combo has a window.
// Callers have to test it each time.
CDoc* CKelGuiComboBox::Document() const { return m_hWnd ? DocumentOfWindow(zwin::GetParent(m_hWnd)) : nullptr; }

// A context setting needs no selected model, so it gets its index even when no document is found.
ZorInt64 CKelGuiComboBox::TargetIndex() const {
  if (m_contextSetting) return Z_CONTEXT;
  const CDoc* document = Document();
  return document ? document->selectedModel : -1;
}

void CKelGuiComboBox::Refresh() {
  if (!(m_stateFlags & kFollowsContext)) return;
  if (m_contextSetting) {
    RefreshFromContext(Z_CONTEXT);
    return;
  }
  const CDoc* document = Document();
  if (!document) return;
  // With no model there is nothing to ask, so the default is shown instead.
  if (document->selectedModel == -1)
    ShowValue(kDefaultValue);
  else
    RefreshFromContext(document->selectedModel);
}

// May be called with any index; a context setting replaces it with Z_CONTEXT. Without the follow
// flag, the text is left as it is.
void CKelGuiComboBox::RefreshFromContext(ZorInt64 index) {
  if (!(m_stateFlags & kFollowsContext)) return;
  const CDoc* document = Document();
  if (!document) return;
  if (m_contextSetting) index = Z_CONTEXT;
  if (index == -1) return;
  // Asked as a double: settings held as integers (a shape context's number) answer in kind.
  const ZorInt64 asDouble = m_controlType | kAnswerAsDouble;
  double value = 0.0;
  if (!m_contextSetting && index == kAllModels) {
    // The common value is shown as it was written: no model answers at the all-models index.
    if (!AllModelsHaveSameValue(*document, m_controlType, nullptr)) {
      ShowNoValue();
      return;
    }
    // Model 0 can speak for all because the values were just found equal, and a context without
    // models has already failed that test.
    ZkelInquire(document->contextId, 0, asDouble, &value);
  } else {
    ZkelInquire(document->contextId, index, asDouble, &value);
  }
  ShowValue(value);
}

// Sends the table value of the chosen row. The page is told even when the row sent nothing, as
// with the "(Value)" row.
void CKelGuiComboBox::OnSelectionChange() {
  const ZorInt64 index = TargetIndex();
  const CDoc* document = Document();
  if (index == -1 || !document) return;
  const int selected = GetCurSel();
  // The last test guards rows beyond the end of the table, which have no value to send.
  if (selected >= 0 && !IsValueEntry(*this, selected) && selected < TableCount(m_table))
    ZkelControlDouble(document->contextId, index, m_controlType, (*m_table)[selected]);
  // Choosing "(Value)" sends nothing, so the held value is read back and shown in its place.
  if (HasValueEntry()) RefreshFromContext(index);
  // A parent without a permanent window object gives null, which the cast passes on, so no one is
  // notified.
  if (auto* page = dynamic_cast<ISettingsPage*>(zwin::CWnd::FromHandlePermanent(zwin::GetParent(m_hWnd))))
    page->OnValueApplied();
}

// Runs on each change of the text, so typing 150 reads 1, 15 and 150 in turn. The combo is not
// refreshed here, since that would replace the text while the user is still typing.
void CKelGuiComboBox::OnEditChange() {
  if (!HasValueEntry()) return;
  const ZorInt64 index = TargetIndex();
  const CDoc* document = Document();
  if (index == -1 || !document) return;
  const double value = ReadTyped(false);
  ZkelControlDouble(document->contextId, index, m_controlType, value);
  if (auto* page = dynamic_cast<ISettingsPage*>(zwin::CWnd::FromHandlePermanent(zwin::GetParent(m_hWnd))))
    page->OnValueEdited();
}

void CKelGuiComboBox::OnKillFocus() {
  if (!HasValueEntry()) return;
  const CDoc* document = Document();
  if (!document) return;
  const ZorInt64 index = m_contextSetting ? Z_CONTEXT : document->selectedModel;
  // When the models differ there is no single value to show, so the text is left alone.
  if (index == kAllModels && !m_contextSetting && !AllModelsHaveSameValue(*document, m_controlType, nullptr)) return;
  ReadTyped(true);  // rewrites an out-of-range or unreadable text; the value is not sent
  // Comes after the strict read so that the value held by the context has the last word over the
  // rewritten text. With no model selected this does nothing and the rewritten text stays.
  RefreshFromContext(index);
}

// ---- CKelGuiComboBox2 ----------------------------------------------------------------------------

CKelGuiComboBox2::CKelGuiComboBox2(CComboValueTable* table, ZorInt64 controlType, double minimum, double maximum,
                                   double defaultValue, bool readAsDouble, bool contextSetting, CDoc* document)
    : CZorGuiComboBox(table, controlType, minimum, maximum, defaultValue, readAsDouble),
      m_contextSetting(contextSetting ? 1 : 0),
      m_document(document) {}

// The document pointer is held rather than looked up, so it must outlive the combo or be null;
// null turns every operation below into a no-op.
ZorInt64 CKelGuiComboBox2::TargetIndex() const {
  if (m_contextSetting) return Z_CONTEXT;
  return m_document ? m_document->selectedModel : -1;
}

void CKelGuiComboBox2::Refresh() {
  if (!m_document) return;
  if (m_contextSetting) {
    RefreshFromContext(Z_CONTEXT);
    return;
  }
  if (m_document->selectedModel == -1)
    ShowValue(kDefaultValue);
  else
    RefreshFromContext(m_document->selectedModel);
}

void CKelGuiComboBox2::RefreshFromContext(ZorInt64 index) {
  if (!m_document) return;
  if (m_contextSetting) index = Z_CONTEXT;
  if (index == -1) return;
  double value = 0.0;
  if (!m_contextSetting && index == kAllModels) {
    // The common value arrives in the element type that the control type names, so the bound type
    // must name double or none for it to fit the variable.
    if (!AllModelsHaveSameValue(*m_document, m_controlType, &value)) {
      ShowNoValue();
      return;
    }
  } else {
    // Asked as a double: settings held as integers (a shape context's number) answer in kind.
    ZkelInquire(m_document->contextId, index, m_controlType | kAnswerAsDouble, &value);
  }
  ShowValue(value);
}

// As in the page combo, but without a notification and without the follow flag.
void CKelGuiComboBox2::OnSelectionChange() {
  const ZorInt64 index = TargetIndex();
  if (index == -1 || !m_document) return;
  const int selected = GetCurSel();
  if (selected >= 0 && !IsValueEntry(*this, selected) && selected < TableCount(m_table))
    ZkelControlDouble(m_document->contextId, index, m_controlType, (*m_table)[selected]);
  if (HasValueEntry()) RefreshFromContext(index);
}

// Sends on each edit whether or not the list has a "(Value)" entry, unlike the page combo.
void CKelGuiComboBox2::OnEditChange() {
  const ZorInt64 index = TargetIndex();
  if (index == -1 || !m_document) return;
  ZkelControlDouble(m_document->contextId, index, m_controlType, ReadTyped(false));
}

void CKelGuiComboBox2::OnKillFocus() {
  if (!HasValueEntry() || !m_document) return;
  const ZorInt64 index = m_contextSetting ? Z_CONTEXT : m_document->selectedModel;
  // Differing models have no common value to restore, so neither the strict read nor the refresh
  // runs.
  if (index == kAllModels && !m_contextSetting && !AllModelsHaveSameValue(*m_document, m_controlType, nullptr)) return;
  ReadTyped(true);
  RefreshFromContext(index);
}

// ---- Plain combo boxes ---------------------------------------------------------------------------

void RefreshComboFromContext(ZorInt64 index, const CDoc& document, ZorInt64 controlType, zwin::CComboBox& combo,
                             CComboValueTable& table) {
  if (index == -1) return;
  // Support is asked at model 0 whatever index is addressed; an answer of 0 returns before the
  // combo is touched.
  if (ZkelInquire(document.contextId, 0, controlType + Z_SUPPORTED, nullptr) == 0) return;
  // Asked as a double: settings held as integers (a shape context's number) answer in kind.
  const ZorInt64 asDouble = controlType | kAnswerAsDouble;
  double value = 0.0;
  if (index == kAllModels) {
    if (!AllModelsHaveSameValue(document, controlType, nullptr)) {
      ShowEmpty(combo);
      return;
    }
    ZkelInquire(document.contextId, 0, asDouble, &value);
  } else {
    ZkelInquire(document.contextId, index, asDouble, &value);
  }
  SelectComboValue(combo, TableData(&table), TableCount(&table), value);
}

void ApplyComboToContext(ZorInt64 index, const CDoc& document, ZorInt64 controlType, zwin::CComboBox& combo,
                         CComboValueTable& table) {
  if (index == -1) return;
  const int selected = combo.GetCurSel();
  if (selected >= 0 && !IsValueEntry(combo, selected) && selected < TableCount(&table))
    ZkelControlDouble(document.contextId, index, controlType, table[selected]);
  // Runs even when nothing was sent, so a "(Value)" choice or a row without a table value is
  // replaced by what the context holds.
  RefreshComboFromContext(index, document, controlType, combo, table);
}
