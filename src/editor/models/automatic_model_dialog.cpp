/*
 * Asks for two displacements and an empty-model choice, and hands them to the caller only on OK.
 * Each axis has a combo and a value table whose positions match, plus a current value in
 * m_displacement. Selections and typing change m_displacement, and ShowValues brings the combos
 * back in line with it. OnCommand routes the combo notifications by axis.
 */
#include "editor/models/automatic_model_dialog.h"

#include <limits>

#include "editor/core/settings_page_base.h"
#include "editor/models/model_dialog_templates.h"
#include "platform/ui/standard_controls.h"

namespace {

constexpr double kDefaultValue = 268435456.0;  // Z_DEFAULT
constexpr int kTableSize = 3;  // "Default", "0.0*", then the custom value behind "(Value)"
constexpr int kComboIds[2] = {kDisplacementXComboId, kDisplacementYComboId};

}  // namespace

CAutomaticModel::CAutomaticModel(double* displacementX, double* displacementY, bool* emptyModel, bool hasImage,
                                 zwin::CWnd* parent)
    : zwin::CDialog(kAutomaticModelTemplate, parent),
      m_callerX(displacementX),
      m_callerY(displacementY),
      m_callerEmpty(emptyModel),
      m_hasImage(hasImage),
      m_displacement{kDefaultValue, kDefaultValue} {
  // The templates are registered before the lookup, whose result becomes the template the dialog
  // is created from.
  RegisterModelDialogTemplates();
  m_lpDialogTemplate = ModelDialogTemplate(kAutomaticModelTemplate);
}

CAutomaticModel::~CAutomaticModel() = default;

void CAutomaticModel::DoDataExchange(zwin::CDataExchange* dx) {
  zwin::DDX_Control(dx, kDisplacementXComboId, m_combos[0]);
  zwin::DDX_Control(dx, kDisplacementYComboId, m_combos[1]);
}

zwin::BOOL CAutomaticModel::OnInitDialog() {
  // In MFC the base call runs DoDataExchange, which attaches the combos; they can be filled only
  // after it.
  zwin::CDialog::OnInitDialog();
  m_displacement[0] = m_displacement[1] = kDefaultValue;
  // Without an image only an empty model can be defined.
  CheckDlgButton(kEmptyModelCheckId, static_cast<zwin::UINT>(m_hasImage ? zwin::BST_UNCHECKED : zwin::BST_CHECKED));
  if (zwin::HWND check = zwin::GetDlgItem(m_hWnd, kEmptyModelCheckId)) zwin::EnableWindow(check, m_hasImage);
  for (int axis = 0; axis < 2; ++axis) {
    m_combos[axis].ResetContent();
    m_combos[axis].AddString(u"Default");
    m_combos[axis].AddString(u"0.0*");
    m_combos[axis].AddString(u"(Value)");
    m_tables[axis].SetSize(0);
    m_tables[axis].Append(kDefaultValue);
    m_tables[axis].Append(0.0);
    m_tables[axis].Append(0.0);
    // Entry 1 shows \"0.0*\" while m_displacement still holds Z_DEFAULT, so OK without any change
    // returns Z_DEFAULT, not 0.0.
    m_combos[axis].SetCurSel(1);
  }
  return zwin::TRUE;
}

zwin::BOOL CAutomaticModel::OnCommand(zwin::WPARAM wParam, zwin::LPARAM lParam) {
  const int id = zwin::LOWORD(wParam);
  const zwin::UINT code = zwin::HIWORD(wParam);
  for (int axis = 0; axis < 2; ++axis) {
    // A combo that is not attached yet is passed over, and its notification goes to the base
    // class.
    if (id != kComboIds[axis] || !m_combos[axis].m_hWnd) continue;
    if (code == zwin::CBN_SELCHANGE) {
      OnSelectionChange(axis);
      return zwin::TRUE;
    }
    if (code == zwin::CBN_EDITCHANGE) {
      OnTextEdited(axis);
      return zwin::TRUE;
    }
    if (code == zwin::CBN_KILLFOCUS) {
      OnFocusLeft(axis);
      return zwin::TRUE;
    }
  }
  return zwin::CDialog::OnCommand(wParam, lParam);
}

void CAutomaticModel::ShowValues() {
  for (int axis = 0; axis < 2; ++axis)
    SelectComboValue(m_combos[axis], m_tables[axis].GetData(), kTableSize, m_displacement[axis]);
}

void CAutomaticModel::OnSelectionChange(int axis) {
  const int selected = m_combos[axis].GetCurSel();
  // Choosing entry 1 stores 0.0. \"(Value)\" has no value of its own and keeps the current one: it
  // is caught by its text at position 2, or by the range test at position 3 once a custom entry
  // stands before it.
  if (selected >= 0 && selected < kTableSize && !IsValueEntry(m_combos[axis], selected))
    m_displacement[axis] = m_tables[axis][selected];
  ShowValues();
}

void CAutomaticModel::OnTextEdited(int axis) {
  // The value is stored while the user types, but the combos are not shown again until the focus
  // leaves, so the text is not replaced under the caret.
  m_displacement[axis] = ReadComboDouble(m_combos[axis], m_tables[axis].GetData(), kTableSize,
                                         std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max(),
                                         0.0, false);
}

void CAutomaticModel::OnFocusLeft(int axis) {
  // The result is dropped because typing has already stored the value; the strict read is made for
  // its effect on the combo and table before both axes are shown again.
  ReadComboDouble(m_combos[axis], m_tables[axis].GetData(), kTableSize, std::numeric_limits<double>::lowest(),
                  std::numeric_limits<double>::max(), 0.0, true);
  ShowValues();
}

void CAutomaticModel::OnOK() {
  // Cancel does not come through here, so the caller's variables then keep their values.
  if (m_callerX) *m_callerX = m_displacement[0];
  if (m_callerY) *m_callerY = m_displacement[1];
  if (m_callerEmpty) *m_callerEmpty = IsDlgButtonChecked(kEmptyModelCheckId) == static_cast<zwin::UINT>(zwin::BST_CHECKED);
  EndDialog(zwin::IDOK);
}
