// The base of every page and pane of the editor: a form view with the settings-page interface
// (a page tells its parent that a value changed, a parent refreshes its pages), the code text
// shown as the controls' tooltips, and the combo value operations with which a page shows a
// context value in a settings combo and reads what the user typed.
#pragma once
#include <cstdint>

#include "editor/core/code_text.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/controls.h"

// The messages a page sends its parent when it goes and when it takes the focus; no window of the
// editor answers them.
inline constexpr zwin::UINT kPageDestroyedMessage = 0x8013;  // wParam: the page
inline constexpr zwin::UINT kPageFocusedMessage = 0x8012;    // wParam: the window that lost the focus, lParam: the page

class ISettingsPage {
 public:
  virtual ~ISettingsPage() = default;
  // A combo selection was applied to the context.
  virtual void OnValueApplied() = 0;
  // A typed value was applied, or the focus left a field.
  virtual void OnValueEdited() = 0;
  // Rereads every control from the context, then UpdateControls.
  virtual void Refresh(bool flag) = 0;
  // Enables the controls and sets their texts from the context, the document and the editor state.
  virtual void UpdateControls(bool flag) = 0;
};

class CSettingsPageBase : public zwin::CFormView, public ISettingsPage {
  DECLARE_DYNAMIC(CSettingsPageBase)

 public:
  explicit CSettingsPageBase(zwin::UINT templateId);
  ~CSettingsPageBase() override;

  void AddCodeLine(std::int32_t controlId, const zwin::CString& functionName, const zwin::CString& first,
                   const zwin::CString& second);
  CCodeTextList& CodeText() { return m_codeText; }

  // The tooltip text of a control: the framework's own answer first, then the code text (cut to
  // the notification's buffer); false for a control without a line.
  zwin::BOOL OnToolTipText(zwin::UINT id, zwin::NMHDR* notification, zwin::LRESULT* result);
  void OnDestroy();
  zwin::LRESULT OnSetFocusMessage(zwin::WPARAM wParam, zwin::LPARAM lParam);
  // The page's parent as a framework window (null when it has none).
  zwin::CWnd* ParentWindow() const;

 private:
  CCodeTextList m_codeText;
  DECLARE_MESSAGE_MAP()
};

// ---- Combo value operations ---------------------------------------------------------------------
//
// The value table behind a settings combo holds one double per fixed entry plus a last one for the
// custom value; the combo lists the fixed entries, then the custom text when one is shown, then
// "(Value)" when the combo has that entry. The default entry ends with "*".

// Shows a value: the "*" entry for Z_DEFAULT, a fixed entry of that value, or the custom entry.
void SelectComboValue(zwin::CComboBox& combo, double* table, int count, double value);
// The typed text read as an integer (entry labels taken), clamped while typing as the Parts of a
// settings page expect; the default when it lies outside the range.
std::int64_t ReadComboInteger(zwin::CComboBox& combo, double* table, int count, std::int64_t minimum,
                              std::int64_t maximum, std::int64_t defaultValue, bool strict);
double ReadComboDouble(zwin::CComboBox& combo, double* table, int count, double minimum, double maximum,
                       double defaultValue, bool strict);
// Whether entry index reads "(Value)" (trimmed); the selection is restored.
bool IsValueEntry(zwin::CComboBox& combo, int index);
// The first entry whose text ends with "*" (right-trimmed), or -1; with keepSelection it stays
// selected, else the previous selection is restored.
int FindStarEntry(zwin::CComboBox& combo, bool keepSelection);
// The first entry whose right-trimmed text equals the right-trimmed text, as it is or without its
// trailing "*", or -1.
int FindEntryByText(zwin::CComboBox& combo, const zwin::CString& text);
