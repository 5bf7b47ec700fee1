// The "Model Controls" page of ellipse contexts: the search settings of the selected model (or of
// every model at once) in fourteen combos, among them the number and the aspect ratio, whose
// bounds come from the model, beside a view of the model in model units.
#pragma once
#include <cstdint>

#include "editor/models/model_view_page.h"

inline constexpr int kShapeAspectRatioId = 1291;

// Registers template 2060 in the editor's resource module (once).
void RegisterShapeEllipseNormalTemplate();

// The least aspect ratio a user may type for the selected model, which is also the typed value's
// default: the model's height over its width when one model with a positive width is selected,
// else 0 (with 1 as the default).
void ShapeAspectRatioBounds(const CDoc& document, double* minimum, double* defaultValue);

class CShapeEllipseModelControlNormal : public CModelSettingsViewPage {
  DECLARE_DYNCREATE(CShapeEllipseModelControlNormal)

 public:
  static constexpr int kComboCount = 12;
  // The combos bound to a model setting, in the order of their settings table.
  static const int kComboIds[kComboCount];

  CShapeEllipseModelControlNormal();
  ~CShapeEllipseModelControlNormal() override;

 protected:
  void PlainBounds(const CModelPlainRow& row, double* minimum, double* defaultValue) const override;

 private:
  CKelGuiComboBox m_combos[kComboCount];
  DECLARE_MESSAGE_MAP()
};
