// The "Model Controls" page of the model list pane: the per-model search settings of the
// selected model (or of every model at once) and, beside them, a view of the model with its own
// zoom, scroll bars and a cursor read-out in model coordinates; "Auto Define" defines an empty
// automatic-definition model from the editor's current image.
#pragma once
#include <cstdint>

#include "editor/models/model_view_page.h"

inline constexpr int kAutoDefineId = 1209;

// Registers template 2003 in the editor's resource module (once).
void RegisterModelNormalTemplate();

class CModelControlNormal : public CModelSettingsViewPage {
  DECLARE_DYNCREATE(CModelControlNormal)

 public:
  static constexpr int kComboCount = 10;
  // In the order of the settings table: 1073, 1002, 1003, 1004, 1008, 1006, 1007, 1011, 1009, 1010.
  static const int kComboIds[kComboCount];

  CModelControlNormal();
  ~CModelControlNormal() override;

 protected:
  void PrepareSettings() override;
  void ApplyContextKind() override;
  std::span<const CComboEntry> Entries(const CModelSettingRow& row) const override;
  void PlainBounds(const CModelPlainRow& row, double* minimum, double* defaultValue) const override;
  void UpdateOwnControls(bool editable) override;

 private:
  // The row of the context's kind in the table of kinds, or null for a geometric context.
  const struct CNormalKindRow* Kind() const;
  void OnAutoDefine();

  CKelGuiComboBox m_combos[kComboCount];
  DECLARE_MESSAGE_MAP()
};
