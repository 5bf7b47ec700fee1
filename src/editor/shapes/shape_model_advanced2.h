// The "Advanced 2" page of circle and ellipse contexts: the maximum coverage and the minimum fit
// score of the selected model (or of every model at once), beside a view of the model with its
// zoom, scroll bars and a cursor read-out in model units.
#pragma once
#include <cstdint>

#include "editor/models/model_view_page.h"

// Registers template 2065 in the editor's resource module (once).
void RegisterShapeAdvanced2Template();

class CShapeModelControlAdvanced2 : public CModelSettingsViewPage {
  DECLARE_DYNCREATE(CShapeModelControlAdvanced2)

 public:
  static constexpr int kComboCount = 2;
  static constexpr int kComboIds[kComboCount] = {1296, 1297};

  CShapeModelControlAdvanced2();
  ~CShapeModelControlAdvanced2() override;

 protected:
  void PlainBounds(const CModelPlainRow&, double* minimum, double* defaultValue) const override;

 private:
  CKelGuiComboBox m_combos[kComboCount];
};
