// The "Advanced" page of a model's settings on geometric and circle contexts: the reference point
// and angle, polarity, fit error weighting, position with its deltas, minimum separations, sagitta
// tolerance and the calibration field, each written to the context as the user chooses or types
// it, with a view of the model in which the reference point and angle are placed with the mouse.
#pragma once
#include <cstdint>

#include "editor/models/model_advanced_page.h"

// Registers the page's dialog template in the editor's resource module (once).
void RegisterModelAdvancedTemplate();

class CModelControlAdvanced : public CModelAdvancedPage {
  DECLARE_DYNCREATE(CModelControlAdvanced)

 public:
  // Control ids of this page's template beside those of every advanced page.
  static constexpr int kCalibrationCombo = 1024;
  static constexpr int kPolarity = 1029;
  static constexpr int kPositionGroup = 1217;
  static constexpr int kCalibrationGroup = 1287;
  static constexpr int kSeparationAngleLabel = 1288;
  static constexpr int kSagittaGroup = 1290;
  static constexpr int kComboCount = 17;
  // The combos in the order of their value tables.
  static constexpr int kTableOrder[kComboCount] = {1024, 1025, 1026, 1027, 1029, 1013, 1005, 1006, 1014,
                                                   1015, 1016, 1017, 1019, 1020, 1021, 1022, 1289};

  CModelControlAdvanced();
  ~CModelControlAdvanced() override;

  CKelGuiComboBox* BoundCombo(int id) override;
  void OnCalibrationDropDown() {}
  void OnCalibrationSelection() {}

 private:
  CKelGuiComboBox m_polarity;
  DECLARE_MESSAGE_MAP()
};
