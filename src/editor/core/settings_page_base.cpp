/*
 * Serves a settings page's tooltips from registered code lines, tells the parent window when the
 * page gets the focus or is destroyed, and maps combo box entries to numbers. The combo functions
 * pair a box with a table of count doubles: entry i stands for table[i], and the last slot takes a
 * custom number. A box ending in "(Value)" has count entries until a custom one is inserted at
 * count - 1, which pushes "(Value)" to index count. SelectComboValue writes a value to the box;
 * ReadComboInteger and ReadComboDouble read the typed text back and store it as the custom entry.
 */
#include "editor/core/settings_page_base.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

#include "editor/core/combo_values.h"
#include "platform/ui/standard_controls.h"

namespace {

constexpr double kDefaultValue = 268435456.0;  // Z_DEFAULT as a value
// Compared with the trimmed text of an entry, so the boxes must use exactly this spelling.
constexpr char16_t kValueEntry[] = u"(Value)";
constexpr zwin::UINT kMaxTipWidth = 500;

std::u16string TrimRight(std::u16string s) {
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.pop_back();
  return s;
}
std::u16string Trim(std::u16string s) {
  s = TrimRight(std::move(s));
  std::size_t b = s.find_first_not_of(u" \t");
  return b == std::u16string::npos ? std::u16string() : s.substr(b);
}
// A trailing star marks the default entry of a box; removing it gives the bare text.
std::u16string WithoutStars(std::u16string s) {
  while (!s.empty() && s.back() == u'*') s.pop_back();
  return s;
}

// Reads the entry without touching the selection or the text in the edit field, unlike
// SelectedText.
std::u16string EntryText(zwin::CComboBox& combo, int index) {
  zwin::CString text;
  combo.GetLBText(index, text);
  return text.GetString();
}

// Reads entry index by selecting it, as a user would see it in the field.
std::u16string SelectedText(zwin::CComboBox& combo, int index) {
  // Moves the selection and overwrites the field's text, so callers have to save the selection
  // first and set it again afterwards.
  combo.SetCurSel(index);
  return combo.GetWindowText().GetString();
}

// A double truncated into the 64-bit range (NaN as 0).
std::int64_t TruncateToInt64(double v) {
  // NaN and values outside the range must be caught before the cast, which is undefined for them
  // in C++. The upper constant rounds to 2^63 as a double, hence >= and not >.
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

zwin::CString IntegerText(std::int64_t v) { return zwin::CString(std::to_string(v).c_str()); }

// Created once on first use and kept for the life of the process. It makes the decimal point "."
// whatever locale the user has set.
locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// The custom entry at the last table slot takes the text; the caret stays where the user types
// when nothing was rewritten.
void StoreCustom(zwin::CComboBox& combo, double* table, int count, const zwin::CString& text, double value,
                 bool customPresent, bool changed) {
  // With count 4 the custom entry is at index 3. Typing 7 and then 8 removes "7" there before "8"
  // goes in, so the box never holds two custom entries and "(Value)" stays last.
  const int i = count - 1;
  if (customPresent) combo.DeleteString(static_cast<zwin::UINT>(i));
  combo.InsertString(i, text.GetString());
  table[i] = value;
  combo.SetCurSel(i);
  if (!changed) combo.SetEditSel(-1, 0);
}

}  // namespace

IMPLEMENT_DYNAMIC(CSettingsPageBase, zwin::CFormView)

BEGIN_MESSAGE_MAP(CSettingsPageBase, zwin::CFormView)
  ON_NOTIFY_EX_RANGE(zwin::TTN_NEEDTEXTW, 0, 0xFFFF, OnToolTipText)
  ON_NOTIFY_EX_RANGE(zwin::TTN_NEEDTEXTA, 0, 0xFFFF, OnToolTipText)
  ON_WM_DESTROY()
  ON_MESSAGE(zwin::WM_SETFOCUS, OnSetFocusMessage)
END_MESSAGE_MAP()

CSettingsPageBase::CSettingsPageBase(zwin::UINT templateId) : zwin::CFormView(templateId) {}

CSettingsPageBase::~CSettingsPageBase() = default;

// The control id is the key under which OnToolTipText later looks up the text.
void CSettingsPageBase::AddCodeLine(std::int32_t controlId, const zwin::CString& functionName,
                                    const zwin::CString& first, const zwin::CString& second) {
  m_codeText.AddCodeLine(controlId, functionName, first, second);
}

// Null while the page has no window or its window has no parent.
zwin::CWnd* CSettingsPageBase::ParentWindow() const {
  zwin::HWND parent = m_hWnd ? zwin::GetParent(m_hWnd) : nullptr;
  return parent ? zwin::CWnd::FromHandle(parent) : nullptr;
}

// Handles the wide and the ANSI request alike. FALSE means that no text is registered for the
// control and the notification was not handled.
zwin::BOOL CSettingsPageBase::OnToolTipText(zwin::UINT, zwin::NMHDR* notification, zwin::LRESULT* result) {
  if (!notification) return zwin::FALSE;
  const bool wide = notification->code == zwin::TTN_NEEDTEXTW;
  // The tool named by its window answers with the window's control id.
  auto controlId = static_cast<std::int32_t>(notification->idFrom);
  auto* info = reinterpret_cast<zwin::NMTTDISPINFOW*>(notification);
  auto* infoA = reinterpret_cast<zwin::NMTTDISPINFOA*>(notification);
  // The two structures have text buffers of different sizes, so the flags lie at different offsets
  // and must be read through the matching type.
  const zwin::UINT flags = wide ? info->uFlags : infoA->uFlags;
  // With this flag idFrom holds a window handle instead of an id, so the id has to be fetched from
  // the window.
  if (flags & zwin::TTF_IDISHWND) controlId = zwin::GetDlgCtrlID(reinterpret_cast<zwin::HWND>(notification->idFrom));
  const zwin::CString* text = m_codeText.Find(controlId);
  if (!text) return zwin::FALSE;
  // Setting a maximum width lets the tooltip wrap long text and honour line breaks.
  if (notification->hwndFrom) zwin::SendMessageW(notification->hwndFrom, zwin::TTM_SETMAXTIPWIDTH, 0, kMaxTipWidth);
  if (wide) CopyTipText(*text, info->szText);
  else CopyTipText(*text, infoA->szText);
  if (result) *result = 0;
  if (notification->hwndFrom)
    zwin::SetWindowPos(notification->hwndFrom, zwin::HWND_TOP, 0, 0, 0, 0,
                       zwin::SWP_NOMOVE | zwin::SWP_NOSIZE | zwin::SWP_NOACTIVATE | zwin::SWP_NOOWNERZORDER);
  return zwin::TRUE;
}

// The message is sent, not posted, and goes out before the default handling, so the parent can
// still use the page pointer while it handles it.
void CSettingsPageBase::OnDestroy() {
  if (zwin::HWND parent = zwin::GetParent(m_hWnd))
    zwin::SendMessageW(parent, kPageDestroyedMessage, reinterpret_cast<zwin::WPARAM>(this), 0);
  Default();
}

// wParam is passed on unchanged; for WM_SETFOCUS it is the window that lost the focus. The page
// itself travels in lParam here, but in wParam in the destroy message.
zwin::LRESULT CSettingsPageBase::OnSetFocusMessage(zwin::WPARAM wParam, zwin::LPARAM) {
  if (zwin::HWND parent = zwin::GetParent(m_hWnd))
    zwin::SendMessageW(parent, kPageFocusedMessage, wParam, reinterpret_cast<zwin::LPARAM>(this));
  return Default();
}

// ---- Combo value operations ---------------------------------------------------------------------

bool IsValueEntry(zwin::CComboBox& combo, int index) {
  // Reading the entry moves the selection, so the old one is put back before the answer is given.
  const int previous = combo.GetCurSel();
  const std::u16string text = Trim(SelectedText(combo, index));
  combo.SetCurSel(previous);
  return text == kValueEntry;
}

// Returns the first entry whose text ends in a star, or -1. With keepSelection the found entry
// stays selected; otherwise, or when none is found, the previous selection returns.
int FindStarEntry(zwin::CComboBox& combo, bool keepSelection) {
  const int previous = combo.GetCurSel();
  const int n = combo.GetCount();
  int found = -1;
  for (int i = 0; i < n && found < 0; ++i) {
    const std::u16string text = TrimRight(SelectedText(combo, i));
    if (!text.empty() && text.back() == u'*') found = i;
  }
  if (n > 0 && (!keepSelection || found < 0)) combo.SetCurSel(previous);
  else if (found >= 0) combo.SetCurSel(found);
  return found;
}

// Typed "50" and typed "50*" both find the entry "50*". Trailing blanks are ignored on both sides.
int FindEntryByText(zwin::CComboBox& combo, const zwin::CString& text) {
  const std::u16string wanted = TrimRight(text.GetString());
  const int n = combo.GetCount();
  for (int i = 0; i < n; ++i) {
    const std::u16string entry = TrimRight(EntryText(combo, i));
    if (entry == wanted || WithoutStars(entry) == wanted) return i;
  }
  return -1;
}

// Tries the starred default first, then an exact match among the preset entries, and last the
// custom slot.
void SelectComboValue(zwin::CComboBox& combo, double* table, int count, double value) {
  if (!table || count < 1) return;
  const int c = combo.GetCount();
  const int s = FindStarEntry(combo, true);
  // Only the library's default value selects the starred entry; an ordinary number equal to it is
  // handled below.
  if (value == kDefaultValue && s != -1) {
    combo.SetCurSel(s);
    return;
  }
  const bool hasValueEntry = c > 0 && IsValueEntry(combo, c - 1);
  const bool customPresent = c != count && hasValueEntry;
  bool defaultMatched = false;
  // Stops before the last slot, which holds the custom number and not a preset.
  for (int i = 0; i <= count - 2; ++i) {
    if (i != s && table[i] == value) {
      combo.SetCurSel(i);
      return;
    }
    // The search goes on after this, since an unstarred entry with the same value is preferred.
    if (i == s && table[s] == value) defaultMatched = true;
  }
  if (hasValueEntry) {
    zwin::CString text;
    // If "50*" is the default and 50 is set explicitly, the custom entry reads "50", which keeps
    // the chosen number distinct from the default.
    if (defaultMatched) text = zwin::CString(WithoutStars(TrimRight(SelectedText(combo, s))).c_str());
    else FormatComboNumber(text, value);
    table[count - 1] = value;
    if (customPresent) combo.DeleteString(static_cast<zwin::UINT>(count - 1));
    combo.InsertString(count - 1, text.GetString());
    combo.SetCurSel(count - 1);
    return;
  }
  // Without a "(Value)" entry nothing can be inserted, so the starred entry or the last one is
  // selected.
  combo.SetCurSel(defaultMatched ? s : count - 1);
}

// Lenient mode is for text still being typed: it corrects only values too far from zero. With
// range 10 to 100 and default 20, "5" stays in the field while 20 is returned, and "500" is
// rewritten to 100. In strict mode "5" becomes 10.
std::int64_t ReadComboInteger(zwin::CComboBox& combo, double* table, int count, std::int64_t minimum,
                              std::int64_t maximum, std::int64_t defaultValue, bool strict) {
  if (!table || count < 1) return defaultValue;
  // Read before anything else, because selecting or inserting an entry replaces the field's text.
  std::u16string typed = combo.GetWindowText().GetString();
  const bool customPresent = combo.GetCount() != count;
  const std::string narrow = zwin::Utf8FromUtf16(typed);
  char* end = nullptr;
  const long long parsed = std::strtoll(narrow.c_str(), &end, 10);
  const std::size_t used = static_cast<std::size_t>(end - narrow.c_str());  // the parsed prefix is ASCII
  const int entry = FindEntryByText(combo, zwin::CString(typed.c_str()));
  if (entry != -1 && entry != count - 1 && used == 0) {
    combo.SetCurSel(entry);
    return TruncateToInt64(table[entry]);
  }
  std::int64_t value = 0;
  bool changed = false;
  zwin::CString text;
  if (used == 0) {
    // A lone minus sign may be the start of a negative number, so it is left in the field with the
    // value 0.
    if (minimum < 0 && typed == u"-" && !strict) {
      text = zwin::CString(u"-");
    } else {
      value = defaultValue;
      text = IntegerText(value);
      changed = true;
    }
  } else {
    value = parsed;
    // Drops whatever follows the number: "12abc" becomes "12".
    text = zwin::CString(typed.substr(0, used).c_str());
    std::int64_t bounded = value;
    if (strict) bounded = value < minimum ? minimum : (value > maximum ? maximum : value);
    else if (value >= 0 && value > maximum) bounded = maximum;
    else if (value < 0 && value < minimum) bounded = minimum;
    if (bounded != value) {
      value = bounded;
      text = IntegerText(value);
      changed = true;
    }
  }
  StoreCustom(combo, table, count, text, static_cast<double>(value), customPresent, changed);
  // The returned value can differ from the stored one: the number being typed stays in the table,
  // but an out-of-range value is answered with the default.
  return value < minimum || value > maximum ? defaultValue : value;
}

// Follows the same strict and lenient rules as ReadComboInteger, but does not look the text up
// among the entries; text without a leading number gives the default.
double ReadComboDouble(zwin::CComboBox& combo, double* table, int count, double minimum, double maximum,
                       double defaultValue, bool strict) {
  if (!table || count < 1) return defaultValue;
  std::u16string typed = combo.GetWindowText().GetString();
  // A lone point does not parse as a number and would be replaced by the default; as "0." it
  // parses, and the user can go on typing decimals.
  if (typed == u".") typed = u"0.";
  else if (typed == u"-.") typed = u"-0.";
  const bool customPresent = combo.GetCount() != count;
  const std::string narrow = zwin::Utf8FromUtf16(typed);
  char* end = nullptr;
  // With the C locale "1.5" is read the same on every system, while "1,5" stops at the comma and
  // gives 1.
  const double parsed = strtod_l(narrow.c_str(), &end, CLocale());
  const std::size_t used = static_cast<std::size_t>(end - narrow.c_str());
  double value = 0.0;
  bool changed = false;
  zwin::CString text;
  if (used == 0) {
    if (minimum >= 0.0 || typed != u"-" || strict) {
      value = defaultValue;
      FormatComboNumber(text, value);
      changed = true;
    } else {
      text = zwin::CString(u"-");
    }
  } else {
    value = parsed;
    text = zwin::CString(zwin::Utf16FromUtf8(narrow.substr(0, used)).c_str());
    double bounded = value;
    if (strict) bounded = value < minimum ? minimum : (value > maximum ? maximum : value);
    else if (value >= 0.0 && value > maximum) bounded = maximum;
    else if (value < 0.0 && value < minimum) bounded = minimum;
    if (bounded != value) {
      value = bounded;
      FormatComboNumber(text, value);
      changed = true;
    }
  }
  StoreCustom(combo, table, count, text, value, customPresent, changed);
  return value < minimum || value > maximum ? defaultValue : value;
}
