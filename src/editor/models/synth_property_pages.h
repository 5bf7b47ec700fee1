// The pages beside the model view of the synthetic configuration page while a synthetic model is
// selected: a tab container ("Definition Info" with the allocation page, "Synthetic Model Info"
// with the composite page), the composite page that stacks the model-box page above the settings
// page, and the settings page where the user sets the box margins, the pixel scale, the CAD Y axis
// and the corner radius of the selected model.
//
// The hosted information pages are made through their run-time classes by name; a slot whose class
// is not registered stays empty.
#pragma once
#include <cstdint>

#include "editor/controls/settings_combo.h"
#include "editor/core/settings_page_base.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/controls.h"
#include "zorkel/zorkel.h"

class CDoc;

inline constexpr std::uint32_t kSynthPropertiesTemplate = 2016;
inline constexpr std::uint32_t kSynthModelTabsTemplate = 2017;
inline constexpr std::uint32_t kSyntheticViewTemplate = 2018;
// The hosted pages' templates (their control ids where they are made).
inline constexpr std::uint32_t kAllocationPageTemplate = 2013;
inline constexpr std::uint32_t kModelBoxPageTemplate = 2015;

// The tab container: its tab control and the frame whose rectangle receives the tab's page.
inline constexpr int kSynthTabControlId = 1133;
inline constexpr int kSynthTabFrameId = 1136;
// The composite page's frames: the model-box page above, the settings page below.
inline constexpr int kModelBoxFrameAreaId = 1134;
inline constexpr int kSettingsFrameAreaId = 1135;
// The settings page's combos.
inline constexpr int kMarginTopId = 1001;
inline constexpr int kMarginBottomId = 1002;
inline constexpr int kMarginLeftId = 1003;
inline constexpr int kMarginRightId = 1004;
inline constexpr int kPixelScaleId = 1005;
inline constexpr int kCadYAxisId = 1006;
inline constexpr int kCornerRadiusId = 1007;

// The slot of the document's page indices that keeps the synthetic tab.
inline constexpr int kSynthTabPageIndex = 2;
// The tabs.
inline constexpr int kDefinitionInfoTab = 0;
inline constexpr int kSyntheticModelInfoTab = 1;

// Registers templates 2016, 2017 and 2018 in the editor's resource module (once; the pages'
// constructors do it too).
void RegisterSynthPropertyTemplates();

// A margin of the selected model: the settings combo's handling, then the owning pane is asked
// to refresh (through the settings page that holds the combo).
class CSynthMarginCombo : public CKelGuiComboBox {
  DECLARE_DYNAMIC(CSynthMarginCombo)

 public:
  CSynthMarginCombo(CComboValueTable* table, ZorInt64 controlType);
  void OnSelectionChange() override;
  void OnEditChange() override;

 private:
  void AskOwnerRefresh();
};

class CModelPropertiesSynthProperties : public CSettingsPageBase {
  DECLARE_DYNCREATE(CModelPropertiesSynthProperties)

 public:
  static constexpr int kMarginCount = 4;
  static constexpr int kComboCount = 7;

  CModelPropertiesSynthProperties();
  ~CModelPropertiesSynthProperties() override;

  void OnInitialUpdate() override;
  void DoDataExchange(zwin::CDataExchange* dx) override;
  void OnValueApplied() override;
  void OnValueEdited() override;
  // Rebuilds the lists from the selected model and shows its values (nothing while the page itself
  // asks its owner to refresh); the flag is not used.
  void Refresh(bool flag) override;
  // Enables the combos the selected model's kind allows; the flag is not used.
  void UpdateControls(bool flag) override;

  // Asks the pane that owns the page to refresh, the updating flag set meanwhile.
  void OwnerRefresh();
  bool Updating() const { return m_updating != 0; }
  // The lists first filled by the initial update, then rebuilt by each refresh that did its work.
  void FillSettings();
  zwin::CComboBox& Combo(int id);
  CComboValueTable& Table(int id);
  // How often Refresh rebuilt the lists since the page was made.
  std::int64_t RefreshCount() const { return m_refreshes; }
  // The context of the owning pane (the page's own document's when the walk finds none) and the
  // selected model of the page's document.
  ZorId ContextId() const;
  ZorInt64 ModelIndex() const;

 private:
  CDoc* Document() const;
  // Whether the context has models and the selection names models whose defaults can be asked.
  bool DefaultsAvailable() const;
  // One model (or every model) is selected in a context with models.
  bool ModelsSelected() const;
  // The kind of the selected model (of every model when they share it, else 0).
  ZorInt64 InquireKind() const;
  // The value of the selected model, or the value every model shares; false when the models
  // differ. Without a selected model the value is Z_DEFAULT.
  bool CurrentValue(ZorInt64 type, double* value) const;
  // The current value in the combo, or an empty text when the models differ.
  void ShowCurrent(zwin::CComboBox& combo, CComboValueTable& table, ZorInt64 type);
  // Only drawings have a CAD Y axis: a shape is not asked for it.
  bool SupportsCadYAxis() const;
  void Apply(ZorInt64 type, double value);
  // The CAD Y axis list with the star on the model's default, then its current value.
  void RefreshCadYAxis();
  void RefreshPixelScale();
  // The corner radius list and value, for the kinds with corners.
  void RefreshCornerRadius();
  void RefreshMarginDefaults();
  void FillCadYAxis();
  double ReadPixelScale(bool strict, double minimum);
  double ReadCornerRadius(bool strict);

  void OnPixelScaleSelection();
  void OnPixelScaleTyping();
  void OnPixelScaleKillFocus();
  void OnCadYAxisSelection();
  void OnCadYAxisKillFocus();
  void OnCornerRadiusSelection();
  void OnCornerRadiusTyping();
  void OnCornerRadiusKillFocus();
  zwin::BOOL OnEraseBkgnd(zwin::HDC dc);

  CComboValueTable m_tables[kComboCount];
  CSynthMarginCombo m_margins[kMarginCount];
  zwin::CComboBox m_pixelScale;
  zwin::CComboBox m_cadYAxis;
  zwin::CComboBox m_cornerRadius;
  std::uint8_t m_updating = 0;
  std::uint8_t m_initialised = 0;
  ZorInt64 m_modelCount = 0;
  ZorInt64 m_kind = 0;
  std::int64_t m_refreshes = 0;
  DECLARE_MESSAGE_MAP()
};

// The model-box page above the settings page; the settings page exists only in geometric
// contexts.
class CModelPropertiesSyntheticView : public CSettingsPageBase {
  DECLARE_DYNCREATE(CModelPropertiesSyntheticView)

 public:
  CModelPropertiesSyntheticView();
  ~CModelPropertiesSyntheticView() override;

  void OnInitialUpdate() override;
  void DoDataExchange(zwin::CDataExchange* dx) override;
  void OnValueApplied() override;
  void OnValueEdited() override;
  // Each existing child, model-box page first, hidden while it rereads and shown again.
  void Refresh(bool flag) override;
  void UpdateControls(bool flag) override;

  CSettingsPageBase* ModelBoxPage() const { return m_modelBox; }
  CModelPropertiesSynthProperties* SettingsPage() const { return m_settings; }

 private:
  CDoc* Document() const;
  // Makes the page of the class in the frame's rectangle, with the template id as control id.
  CSettingsPageBase* MakeChild(const zwin::CRuntimeClass* pageClass, int frameId, zwin::UINT templateId);
  void OnChildDestroyed(const CSettingsPageBase* child);
  zwin::LRESULT WindowProc(zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) override;

  zwin::CStatic m_modelBoxFrame;
  zwin::CStatic m_settingsFrame;
  CSettingsPageBase* m_modelBox = nullptr;
  CModelPropertiesSynthProperties* m_settings = nullptr;
  std::uint8_t m_initialised = 0;
};

class CModelPropertiesSynthModelTabs : public CSettingsPageBase {
  DECLARE_DYNCREATE(CModelPropertiesSynthModelTabs)

 public:
  CModelPropertiesSynthModelTabs();
  ~CModelPropertiesSynthModelTabs() override;

  void OnInitialUpdate() override;
  void DoDataExchange(zwin::CDataExchange* dx) override;
  void OnValueApplied() override;
  void OnValueEdited() override;
  // With the flag, the page of the current tab rereads; without it nothing happens.
  void Refresh(bool flag) override;
  void UpdateControls(bool flag) override;

  zwin::CTabCtrl& Tabs() { return m_tab; }
  // The page of a tab (null while it does not exist).
  CSettingsPageBase* Page(int tab) const;
  // The page of the tab the document remembers (null when there is none).
  CSettingsPageBase* CurrentPage() const;

 private:
  CDoc* Document() const;
  // The remembered tab, or -1 when the document holds neither tab.
  int RememberedTab() const;
  void CreateTabPage(int tab);
  void OnTabChange(zwin::NMHDR* notification, zwin::LRESULT* result);
  void OnChildDestroyed(const CSettingsPageBase* child);
  zwin::LRESULT WindowProc(zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) override;

  zwin::CTabCtrl m_tab;
  zwin::CStatic m_frame;
  CSettingsPageBase* m_pages[2] = {nullptr, nullptr};
  std::uint8_t m_initialised = 0;
  DECLARE_MESSAGE_MAP()
};
