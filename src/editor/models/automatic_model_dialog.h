// The "Automatic Model" dialog: the maximum displacement in X and Y of an automatically defined
// model, and whether to define an empty one (the only choice when the pane has no image). OK
// writes the three answers through the caller's addresses; the pane then defines the model.
#pragma once
#include "foundation/grow_array.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/controls.h"

class CAutomaticModel : public zwin::CDialog {
 public:
  // Any address may be null (that answer is not written).
  CAutomaticModel(double* displacementX, double* displacementY, bool* emptyModel, bool hasImage,
                  zwin::CWnd* parent);
  ~CAutomaticModel() override;

  // The displacements as the user chose them so far (Z_DEFAULT until then).
  double DisplacementX() const { return m_displacement[0]; }
  double DisplacementY() const { return m_displacement[1]; }

  void DoDataExchange(zwin::CDataExchange* dx) override;
  zwin::BOOL OnInitDialog() override;
  void OnOK() override;
  zwin::BOOL OnCommand(zwin::WPARAM wParam, zwin::LPARAM lParam) override;

 private:
  void OnSelectionChange(int axis);
  void OnTextEdited(int axis);
  void OnFocusLeft(int axis);
  // Both combos show their current values again.
  void ShowValues();

  double* m_callerX;
  double* m_callerY;
  bool* m_callerEmpty;
  bool m_hasImage;
  double m_displacement[2];
  zwin::CComboBox m_combos[2];
  CGrowArray<double> m_tables[2];
};
