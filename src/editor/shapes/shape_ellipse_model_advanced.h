// The "Advanced" page of ellipse contexts: the reference point and angle, the fit error
// weighting, the position with its deltas, the minimum separations, the separation factor of
// ellipses and the sagitta tolerance, each written to the context as the user chooses or types
// it, with a view of the model in which the reference point and angle are placed with the mouse.
#pragma once
#include <cstdint>

#include "editor/models/model_advanced_page.h"

// Registers the page's dialog template in the editor's resource module (once).
void RegisterShapeEllipseAdvancedTemplate();

class CShapeEllipseModelControlAdvanced : public CModelAdvancedPage {
  DECLARE_DYNCREATE(CShapeEllipseModelControlAdvanced)

 public:
  // Control ids of this page's template beside those of every advanced page.
  static constexpr int kSeparationFactor = 1295;
  static constexpr int kComboCount = 16;
  // The combos in the order of their value tables.
  static constexpr int kTableOrder[kComboCount] = {1025, 1026, 1027, 1013, 1005, 1006, 1014, 1015,
                                                   1016, 1017, 1019, 1020, 1021, 1022, 1295, 1289};

  CShapeEllipseModelControlAdvanced();
  ~CShapeEllipseModelControlAdvanced() override;

 private:
  DECLARE_MESSAGE_MAP()
};
