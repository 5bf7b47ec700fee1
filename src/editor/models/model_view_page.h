// What the model pages beside a model view have in common: the view's frame, scroll bars, zoom
// buttons and read-out, their handlers and the redraw steps of an empty view (CModelViewPage);
// and the page of model settings in value combos beside such a view (CModelSettingsViewPage),
// which each settings page describes by its tables and a few hooks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "editor/context/context_pages.h"
#include "editor/controls/settings_combo.h"
#include "editor/core/settings_page_base.h"
#include "editor/models/model_pages.h"
#include "editor/models/model_view.h"
#include "platform/mfc/controls.h"
#include "platform/ui/dialog.h"
#include "zorkel/zorkel.h"

class CDoc;

// ---- Templates ---------------------------------------------------------------------------------

inline constexpr int kNoControlId = 0xFFFF;
// The number of occurrences on the normal settings pages.
inline constexpr int kModelNumberId = 1012;

// An empty model page template of the given size (8-point "MS Shell Dlg", a child control).
zwin::DialogTemplate ModelPageTemplate(short cx, short cy);
// A child item of a model page template (visible unless told otherwise).
zwin::DialogItemTemplate PageItem(const char16_t* cls, const char16_t* text, int id, short x, short y, short cx, short cy,
                                  zwin::DWORD style, bool visible = true);
zwin::DialogItemTemplate PageLabel(const char16_t* text, int id, short x, short y, short cx);
zwin::DialogItemTemplate PageCombo(int id, short x, short y, short cx, zwin::DWORD style);
zwin::DialogItemTemplate PageGroup(const char16_t* text, int id, short x, short y, short cx, short cy);
inline constexpr zwin::DWORD kPageDropDown = zwin::CBS_DROPDOWN | zwin::CBS_AUTOHSCROLL | zwin::WS_TABSTOP;
inline constexpr zwin::DWORD kPageDropList = zwin::CBS_DROPDOWNLIST | zwin::WS_TABSTOP;
// The view's items of the settings pages: frame, scroll bars, read-out (an edit or a static),
// zoom label and text, and the two zoom buttons.
void AddModelViewItems(zwin::DialogTemplate& d, bool readOutEdit);
// Registers the template under the id in the editor's resource module.
void AddPageTemplate(std::uint32_t id, const zwin::DialogTemplate& t);

// The cursor read-out of a model page: the origin without a model to show, two decimals when
// the view enlarges or the model is synthetic, else whole units; false when the point lies outside
// the view (the read-out keeps its text).
bool ModelReadOutText(CModelView& view, zwin::POINT point, char* text, std::size_t size);

// ---- The page with a model view ----------------------------------------------------------------

class CModelViewPage : public CSettingsPageBase, public IModelViewPage {
  DECLARE_DYNAMIC(CModelViewPage)

 public:
  ~CModelViewPage() override;

  // Both pass the notification to the parent page.
  void OnValueApplied() override;
  void OnValueEdited() override;

  CModelView& View() { return m_view; }
  // How often the model view was drawn again and the controls were updated since the page was made.
  std::int64_t RedrawCount() const { return m_redraws; }
  std::int64_t UpdateCount() const { return m_updates; }

 protected:
  CModelViewPage(zwin::UINT templateId, CModelViewPolicy policy);

  CDoc* Document() const;
  // Binds both scroll bars, both zoom buttons and the frame.
  void BindViewControls(zwin::CDataExchange* dx);
  void ShowZoomIcons();
  // Both scroll bars at position 0 with the range 0..0, disabled.
  void ResetScrollBars();
  // Paints the frame's client area with the window colour.
  void ClearViewFrame();
  // The view without a model: with the frame's redraw off, the zoom text emptied (when asked),
  // the buffer (when there is one) filled with the value and the frame cleared; then redrawn.
  void BlankViewFrame(ZorId buffer, double value, bool emptyZoomText);
  // The view window disabled (when asked, so that the mouse reaches the page) and the frame
  // brought to the top while models exist and not all are selected.
  void RaiseViewFrame(bool disableViewWindow);
  void EnableZoomButtons(bool enable);

  void OnZoomIn();
  void OnZoomOut();
  void OnHScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar);
  void OnVScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar);

  zwin::CScrollBar m_vbar;
  zwin::CScrollBar m_hbar;
  zwin::CButton m_zoomIn;
  zwin::CButton m_zoomOut;
  zwin::CStatic m_frame;
  CModelView m_view;
  ZorInt64 m_modelCount = 0;
  std::int64_t m_redraws = 0;
  std::int64_t m_updates = 0;
  std::uint8_t m_initialised = 0;
  DECLARE_MESSAGE_MAP()
};

// ---- The page of model settings beside a model view --------------------------------------------

// A model setting in a value combo bound to it: the control, the type it writes, how a typed value
// reads (range and default), and its list.
struct CModelSettingRow {
  int id;
  ZorInt64 type;
  bool real;
  double minimum, maximum, defaultValue;
  const CComboEntry* entries;
  int count;
};
// A model setting in a plain combo whose notifications the page handles: the typed value is an
// integer or a real whose bounds the page gives (PlainBounds), and a choice is shown again from
// the context after it was applied when refreshAfterApply is set.
struct CModelPlainRow {
  int id;
  ZorInt64 type;
  bool integer;
  double maximum;
  const CComboEntry* entries;
  int count;
  bool refreshAfterApply;
};
// The lists the settings pages share ("(Value)" last, holding 0).
inline constexpr double kDefaultEntry = static_cast<double>(Z_DEFAULT);
inline constexpr CComboEntry kNumberList[] = {
    {u"Default", kDefaultEntry}, {u"1*", 1.0}, {u"All", static_cast<double>(Z_ALL)}, {u"(Value)", 0.0}};
inline constexpr CComboEntry kAcceptanceList[] = {{u"Default", kDefaultEntry}, {u"60*", 60.0}, {u"(Value)", 0.0}};
inline constexpr CComboEntry kCertaintyList[] = {{u"Default", kDefaultEntry}, {u"90*", 90.0}, {u"(Value)", 0.0}};
inline constexpr CComboEntry kZeroList[] = {{u"Default", kDefaultEntry}, {u"0*", 0.0}, {u"(Value)", 0.0}};
inline constexpr CComboEntry kAngleDeltaList[] = {{u"Default", kDefaultEntry}, {u"180*", 180.0}, {u"(Value)", 0.0}};
inline constexpr CComboEntry kScaleList[] = {{u"Default", kDefaultEntry}, {u"1.0*", 1.0}, {u"(Value)", 0.0}};
inline constexpr CComboEntry kMinFactorList[] = {{u"Default", kDefaultEntry}, {u"0.5*", 0.5}, {u"(Value)", 0.0}};
inline constexpr CComboEntry kMaxFactorList[] = {{u"Default", kDefaultEntry}, {u"2.0*", 2.0}, {u"(Value)", 0.0}};
inline constexpr CComboEntry kMaxFactorInfiniteList[] = {
    {u"Default", kDefaultEntry}, {u"2.0*", 2.0}, {u"Infinite", -1.0}, {u"(Value)", 0.0}};

// The code text of a control.
struct CModelCodeName {
  int id;
  const char16_t* name;
};
// What a settings page is made of, and where the pages differ in the steps they share.
struct CModelSettingsLayout {
  std::span<const CModelSettingRow> settings;  // the bound combos, in the order of their tables
  std::span<const CModelPlainRow> plain;       // at most kMaxPlain
  std::span<const int> refreshOrder;           // the bound combos, in the order they are refreshed
  std::span<const CModelCodeName> codeText;    // in the order it is registered
  bool fillSelectsSecond;   // a fill selects entry 1 (else the starred entry)
  bool disableViewWindow;   // the redraw disables the view window
  bool askModelPane;        // the refresh asks the model list pane above for the redraw
};

// The page's notifications of a plain combo, to its handlers.
#define ZKEL_MODEL_PLAIN_COMBO(id)                                                                              \
  ZWIN_ENTRY(::zwin::WM_COMMAND, ::zwin::CBN_SELCHANGE, id, id, self->OnPlainSelection(id); return true;) \
  ZWIN_ENTRY(::zwin::WM_COMMAND, ::zwin::CBN_EDITCHANGE, id, id, self->OnPlainTyping(id); return true;)   \
  ZWIN_ENTRY(::zwin::WM_COMMAND, ::zwin::CBN_KILLFOCUS, id, id, self->OnPlainKillFocus(id); return true;)

class CModelSettingsViewPage : public CModelViewPage {
  DECLARE_DYNAMIC(CModelSettingsViewPage)

 public:
  static constexpr int kMaxSettings = 12;
  static constexpr int kMaxPlain = 2;

  void OnInitialUpdate() override;
  void DoDataExchange(zwin::CDataExchange* dx) override;
  void Refresh(bool flag) override;
  void UpdateControls(bool flag) override;
  void RedrawModelView() override;
  zwin::LRESULT WindowProc(zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) override;

  CKelGuiComboBox& Combo(int id);

 protected:
  // The page's bound combos, in the order of the layout's settings, made on m_tables.
  CModelSettingsViewPage(zwin::UINT templateId, const CModelSettingsLayout& layout, std::span<CKelGuiComboBox> combos);
  static CKelGuiComboBox MakeCombo(const CModelSettingRow& row, CComboValueTable* table);

  // Hooks: before the view is attached at the first showing; after the state flags are set to
  // "may enable, follows the context" and before the lists are filled; the list of a bound combo;
  // the bounds of a typed plain value; the page's own controls when UpdateControls runs.
  virtual void PrepareSettings() {}
  virtual void ApplyContextKind() {}
  virtual std::span<const CComboEntry> Entries(const CModelSettingRow& row) const;
  virtual void PlainBounds(const CModelPlainRow& row, double* minimum, double* defaultValue) const = 0;
  virtual void UpdateOwnControls(bool /*editable*/) {}

  void OnPlainSelection(int id);
  void OnPlainTyping(int id);
  void OnPlainKillFocus(int id);
  void OnMouseMove(zwin::UINT flags, zwin::POINT point);

  const CModelSettingsLayout& m_layout;
  std::span<CKelGuiComboBox> m_settingCombos;
  CComboValueTable m_tables[kMaxSettings];
  zwin::CComboBox m_plain[kMaxPlain];
  CComboValueTable m_plainTables[kMaxPlain];
  zwin::CWnd m_readOut;

 private:
  int PlainIndex(int id) const;
  // The typed text of plain combo i read in its bounds (strictly: a bad text is corrected).
  double ReadPlain(int i, bool strict);
  void FillLists();
  DECLARE_MESSAGE_MAP()
};
