// The context control sheet of the "Models Context" window and its pages: the tabs follow the
// kind of context, only the page of the selected tab exists, and each page shows and applies a
// group of context settings through combo boxes (and trackbars for the two percentages).
#pragma once
#include <cstdint>
#include <vector>

#include "editor/controls/settings_combo.h"
#include "editor/core/settings_page_base.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/controls.h"

class CDoc;

inline constexpr std::uint32_t kContextSheetTemplate = 2035;
inline constexpr std::uint32_t kGeoContextNormalTemplate = 2000;
inline constexpr std::uint32_t kGeoAdvancedTemplate = 2046;
inline constexpr std::uint32_t kLineExtractorTemplate = 2002;
inline constexpr std::uint32_t kFurtherControlsTemplate = 2053;
inline constexpr std::uint32_t kCircleContextTemplate = 2057;
inline constexpr std::uint32_t kEllipseContextTemplate = 2058;

inline constexpr int kSheetTabId = 1016;
inline constexpr int kSheetFrameId = 1017;

// Registers the sheet's and the pages' templates in the editor's resource module.
void RegisterContextPageTemplates();

// Whether the pages of the document may change the context: not inquire-only and no operation
// running.
bool ContextPageEditable(const CDoc* document);

// ---- The sheet ------------------------------------------------------------------------------------

struct CContextPageRecord {
  CSettingsPageBase* page = nullptr;  // null while the page is not shown
  const zwin::CRuntimeClass* pageClass = nullptr;
  std::int32_t templateId = 0;
  zwin::CString title;
};

class CContextControl : public CSettingsPageBase {
  DECLARE_DYNCREATE(CContextControl)

 public:
  CContextControl();

  void OnInitialUpdate() override;
  void DoDataExchange(zwin::CDataExchange* dx) override;
  void OnValueApplied() override;
  void OnValueEdited() override;
  void Refresh(bool flag) override;
  void UpdateControls(bool flag) override;

  const std::vector<CContextPageRecord>& Pages() const { return m_pages; }
  // The page of the selected tab (null when none is shown).
  CSettingsPageBase* CurrentPage() const;
  zwin::CTabCtrl& Tabs() { return m_tab; }

 private:
  CDoc* Document() const;
  void OnTabChange(zwin::NMHDR* notification, zwin::LRESULT* result);
  // Makes the page of tab i in the frame's place (not yet visible) and keeps it in its record.
  void ShowPage(int i);
  // The page's first fill, then its window shown.
  void StartPage(int i);

  std::vector<CContextPageRecord> m_pages;
  zwin::CStatic m_frame;
  zwin::CTabCtrl m_tab;
  std::uint8_t m_initialised = 0;
  DECLARE_MESSAGE_MAP()
};

// ---- The pages ------------------------------------------------------------------------------------

// The shared part of the context pages: the document, the forwarding of the notifications, and a
// first fill run once though the frame's initial update reaches every view of the tree.
class CContextPageBase : public CSettingsPageBase {
  DECLARE_DYNAMIC(CContextPageBase)

 public:
  explicit CContextPageBase(zwin::UINT templateId) : CSettingsPageBase(templateId) {}
  void OnValueApplied() override;
  void OnValueEdited() override;
  void OnInitialUpdate() override;
  bool Initialised() const { return m_initialised != 0; }

 protected:
  // The form view's update, then the page's own fill.
  virtual void InitialFill() {}
  CDoc* Document() const;
  bool Editable() const { return ContextPageEditable(Document()); }

 private:
  std::uint8_t m_initialised = 0;
};

// One entry of a settings combo: its text and the value it stands for.
struct CComboEntry {
  const char16_t* text;
  double value;
};

// Fills a combo and its value table with the entries and selects the starred one.
void FillSettingsCombo(zwin::CComboBox& combo, CComboValueTable& table, const CComboEntry* entries, int count);

class CGeoContextNormal : public CContextPageBase {
  DECLARE_DYNCREATE(CGeoContextNormal)

 public:
  static constexpr int kComboCount = 6;
  static constexpr int kComboIds[kComboCount] = {1050, 1051, 1052, 1093, 1094, 1095};

  CGeoContextNormal();
  void DoDataExchange(zwin::CDataExchange* dx) override;
  void Refresh(bool flag) override;
  void UpdateControls(bool flag) override;
  // Resets the six lists, their tables and state flags from the context's kind.
  void Fill();
  CKelGuiComboBox& Combo(int id);

 protected:
  void InitialFill() override;

 private:
  void OnRButtonDblClk(zwin::UINT flags, zwin::POINT point);

  CComboValueTable m_tables[kComboCount];
  CKelGuiComboBox m_combos[kComboCount];
  DECLARE_MESSAGE_MAP()
};

class CGeoAdvancedContextSettings : public CContextPageBase {
  DECLARE_DYNCREATE(CGeoAdvancedContextSettings)

 public:
  static constexpr int kComboCount = 7;
  static constexpr int kComboIds[kComboCount] = {1045, 1046, 1047, 1048, 1049, 1205, 1206};
  static constexpr int kActiveEdgesComboId = 1273;
  static constexpr int kActiveEdgesTrackbarId = 1274;
  static constexpr int kActiveEdgesGroupId = 1276;
  static constexpr int kActiveEdgesLabelId = 1279;

  CGeoAdvancedContextSettings();
  void DoDataExchange(zwin::CDataExchange* dx) override;
  void Refresh(bool flag) override;
  void UpdateControls(bool flag) override;
  void Fill();
  CKelGuiComboBox& Combo(int id);
  bool Controlled() const { return m_controlled != 0; }

 protected:
  void InitialFill() override;

 private:
  void RefreshActiveEdges();
  void OnActiveEdgesSelection();
  void OnActiveEdgesTyping();
  void OnActiveEdgesKillFocus();
  void OnHScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar);

  CKelGuiComboBox m_combos[kComboCount];
  zwin::CComboBox m_activeEdges;
  CComboValueTable m_tables[kComboCount + 1];
  zwin::CSliderCtrl m_trackbar;
  std::uint8_t m_sliding = 0;
  std::uint8_t m_controlled = 0;
  std::uint8_t m_typing = 0;
  DECLARE_MESSAGE_MAP()
};

class CLineExtractor : public CContextPageBase {
  DECLARE_DYNCREATE(CLineExtractor)

 public:
  static constexpr int kDetailLevelId = 1064;
  static constexpr int kSmoothnessId = 1008;
  static constexpr int kSmoothnessTrackbarId = 1096;

  CLineExtractor();
  void DoDataExchange(zwin::CDataExchange* dx) override;
  void Refresh(bool flag) override;
  void UpdateControls(bool flag) override;
  void Fill();

 protected:
  void InitialFill() override;

 private:
  void RefreshDetailLevel();
  void RefreshSmoothness();
  void OnDetailLevelApply();
  void OnSmoothnessSelection();
  void OnSmoothnessTyping();
  void OnSmoothnessKillFocus();
  void OnHScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar);

  zwin::CComboBox m_detailLevel;
  zwin::CComboBox m_smoothness;
  CComboValueTable m_detailTable;
  CComboValueTable m_smoothnessTable;
  std::uint8_t m_sliding = 0;
  zwin::CSliderCtrl m_trackbar;
  std::uint8_t m_typing = 0;
  DECLARE_MESSAGE_MAP()
};
