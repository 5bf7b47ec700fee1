// The model utilities pane at the left of the model list pane: the kind of context and its number
// of models, the choice of the model the pages show (one, or all), and the buttons that add a
// model of the chosen kind and delete the chosen one. Every change goes through the exported
// functions; the selection lives in the document.
#pragma once
#include <cstdint>

#include "editor/core/settings_page_base.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/controls.h"
#include "zorkel/zorkel.h"

class CDoc;

inline constexpr std::uint32_t kModelUtilitiesTemplate = 2037;
inline constexpr int kModelIndexListId = 1001;
inline constexpr int kModelKindListId = 1004;
inline constexpr int kContextTypeTextId = 1098;
inline constexpr int kModelCountId = 1079;
inline constexpr int kFirstModelId = 1014;
inline constexpr int kPreviousModelId = 1011;
inline constexpr int kAllModelsId = 1028;
inline constexpr int kNextModelId = 1012;
inline constexpr int kLastModelId = 1015;
inline constexpr int kDefineModelId = 1002;
inline constexpr int kDeleteModelId = 1077;

// The DXF dialog of "Define".
inline constexpr char16_t kCadFileFilter[] = u"CAD Data Exchange Files (*.dxf)|*.dxf||";
inline constexpr char16_t kCadFileTitle[] = u"Open the CAD definition file";

// Registers the pane's template in the editor's resource module.
void RegisterModelUtilitiesTemplate();

// The name of a context type ("Geometric", ...; null for another type) and the index list's
// suffix of a model kind ("" for a kind without one).
const char16_t* ContextTypeName(ZorInt64 contextType);
const char16_t* ModelKindSuffix(ZorInt64 kind);

class CModelUtilities : public CSettingsPageBase {
  DECLARE_DYNCREATE(CModelUtilities)

 public:
  CModelUtilities();

  void OnInitialUpdate() override;
  void DoDataExchange(zwin::CDataExchange* dx) override;
  void OnValueApplied() override;
  void OnValueEdited() override;
  void Refresh(bool flag) override;
  void UpdateControls(bool flag) override;

  void FillModelKindList();
  void FillModelIndexList();
  void AddModel();
  void DeleteModel();
  void OnFirstModel();
  void OnPreviousModel();
  void OnNextModel();
  void OnLastModel();
  void OnAllModels();
  void OnModelChosen();

 private:
  CDoc* Document() const;
  // The number of models of the context (its default answer resolved).
  ZorInt64 ModelCount() const;
  bool IsGeometric() const;
  bool InControlMode() const;
  ZorInt64 ChosenKind() const;
  // The dialog of the kind run; false when the user cancelled (or nothing may be defined).
  bool CollectParameters(ZorInt64 kind, ZorId modelImage, bool hasDisplay, double (&p)[5], zwin::CString& path);

  zwin::CComboBox m_kindList;
  zwin::CComboBox m_indexList;
  zwin::CStatic m_contextType;
  std::uint8_t m_initialised = 0;
  DECLARE_MESSAGE_MAP()
};
