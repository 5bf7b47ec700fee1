/*
 * Runs the context pages for circles and ellipses, which share three combos for the number,
 * time-out and saved target edges. One table describes each combo's control type, bounds and list,
 * and its order must match kComboIds, since the same index reaches the table, the value table and
 * the combo. InitialFill fills the lists, adds the code lines and refreshes; later refreshes
 * reread the combos and then set their enabled state. The ellipse page differs only by one extra
 * code line.
 */
#include "editor/shapes/shape_context_pages.h"

#include "editor/context/further_controls.h"
#include "editor/controls/inquiry_helpers.h"
#include "editor/core/document.h"
#include "platform/ui/standard_controls.h"
#include "platform/ui/zwin.h"
#include "zorkel/zorkel.h"

IMPLEMENT_DYNAMIC(CShapeContextNormalBase, CContextPageBase)
IMPLEMENT_DYNCREATE(CShapeCircleContextNormal, CShapeContextNormalBase)
IMPLEMENT_DYNCREATE(CShapeEllipseContextNormal, CShapeContextNormalBase)

BEGIN_MESSAGE_MAP(CShapeContextNormalBase, CContextPageBase)
  ON_WM_RBUTTONDBLCLK()
END_MESSAGE_MAP()

namespace {

constexpr double kDef = static_cast<double>(Z_DEFAULT);
constexpr double kEnable = static_cast<double>(Z_ENABLE);
constexpr double kDisable = static_cast<double>(Z_DISABLE);
constexpr double kLargestDouble = 1.7976931348623157e308;
constexpr int kScaleRangeLineId = 1095;

constexpr CComboEntry kNumberEntries[] = {{u"Default", kDef}, {u"All*", static_cast<double>(Z_ALL)}, {u"(Value)", 0.0}};
constexpr CComboEntry kTimeoutEntries[] = {
    {u"Default", kDef}, {u"2000.0*", 2000.0}, {u"Disable", kDisable}, {u"(Value)", 0.0}};
constexpr CComboEntry kSaveEdgesEntries[] = {{u"Default", kDef}, {u"Disable*", kDisable}, {u"Enable", kEnable}};

// The entry count is stored because entries is a bare pointer to lists of different lengths:
// three, four and three.
struct ShapeCombo {
  ZorInt64 controlType;
  const char16_t* name;
  double minimum, maximum, defaultValue;
  bool readAsDouble;
  const CComboEntry* entries;
  int entryCount;
};

// In the order of the combo ids.
constexpr ShapeCombo kShapeCombos[CShapeContextNormalBase::kComboCount] = {
    {Z_NUMBER, u"Z_NUMBER", 1.0, 2147483647.0, 1.0, false, kNumberEntries, 3},
    {Z_TIMEOUT, u"Z_TIMEOUT", 0.0, kLargestDouble, kDef, true, kTimeoutEntries, 4},
    {Z_SAVE_TARGET_EDGES, u"Z_SAVE_TARGET_EDGES", 0.0, 0.0, 0.0, false, kSaveEdgesEntries, 3},
};

// The combo receives the address of its value table inside the page, so both must stay in place
// together. The index has to be from 0 to kComboCount - 1.
CKelGuiComboBox MakeShapeCombo(CComboValueTable* tables, int i) {
  const ShapeCombo& c = kShapeCombos[i];
  return {&tables[i], c.controlType, c.minimum, c.maximum, c.defaultValue, c.readAsDouble, true};
}

// An id that is not in kComboIds gives 0, so Combo() would then answer the Z_NUMBER combo. Callers
// must pass 1050, 1046 or 1048.
int IndexOfId(int id) {
  for (int i = 0; i < CShapeContextNormalBase::kComboCount; ++i)
    if (CShapeContextNormalBase::kComboIds[i] == id) return i;
  return 0;
}

zwin::DialogTemplate MakePageTemplate() {
  constexpr zwin::DWORD kItem = zwin::WS_CHILD | zwin::WS_VISIBLE;
  constexpr zwin::DWORD kDropDown = zwin::CBS_DROPDOWN | zwin::WS_TABSTOP | zwin::CBS_AUTOHSCROLL;
  // Used for the target edges alone: that list has no "(Value)" entry, so nothing may be typed
  // there.
  constexpr zwin::DWORD kDropList = zwin::CBS_DROPDOWNLIST | zwin::WS_TABSTOP;
  constexpr int kNoId = 0xFFFF;
  struct Row {
    const char16_t* cls;
    const char16_t* text;
    int id;
    short x, y, cx, cy;
    zwin::DWORD style;
  };
  // The combo height of 100 includes the dropped list, not just the closed field, which is why it
  // exceeds the page height of 45.
  const Row rows[] = {
      {u"STATIC", u"Number:", kNoId, 6, 4, 50, 8, zwin::SS_LEFT},
      {u"COMBOBOX", u"", 1050, 58, 2, 80, 100, kDropDown},
      {u"STATIC", u"Time Out:", kNoId, 6, 18, 50, 8, zwin::SS_LEFT},
      {u"COMBOBOX", u"", 1046, 58, 16, 80, 100, kDropDown},
      {u"STATIC", u"Save Target Edges:", kNoId, 146, 4, 72, 8, zwin::SS_LEFT},
      {u"COMBOBOX", u"", 1048, 220, 2, 60, 100, kDropList},
  };
  zwin::DialogTemplate t;
  t.style = zwin::WS_CHILD | zwin::DS_CONTROL | zwin::DS_SETFONT;
  t.cx = 323;
  t.cy = 45;
  t.fontName = u"MS Shell Dlg";
  t.pointSize = 8;
  for (const Row& r : rows)
    t.items.push_back(zwin::DialogItemTemplate{r.cls, r.text, r.id, r.x, r.y, r.cx, r.cy, kItem | r.style, 0});
  return t;
}

}  // namespace

const zwin::DialogTemplate& ShapeContextPageTemplate() {
  // Built on the first call and kept for the program's life, so the returned reference stays
  // valid.
  static const zwin::DialogTemplate t = MakePageTemplate();
  return t;
}

CShapeContextNormalBase::CShapeContextNormalBase(zwin::UINT templateId, bool ellipse)
    : CContextPageBase(templateId),
      m_combos{MakeShapeCombo(m_tables, 0), MakeShapeCombo(m_tables, 1), MakeShapeCombo(m_tables, 2)},
      m_ellipse(ellipse) {}

CKelGuiComboBox& CShapeContextNormalBase::Combo(int id) { return m_combos[IndexOfId(id)]; }

void CShapeContextNormalBase::DoDataExchange(zwin::CDataExchange* dx) {
  for (int i = 0; i < kComboCount; ++i) zwin::DDX_Control(dx, kComboIds[i], m_combos[i]);
}

void CShapeContextNormalBase::Fill() {
  for (int i = 0; i < kComboCount; ++i) {
    // Fill also runs after the further controls gesture, so it must be repeatable. It sets the
    // state flags again each time, and UpdateControls depends on kMayEnable being among them.
    FillSettingsCombo(m_combos[i], m_tables[i], kShapeCombos[i].entries, kShapeCombos[i].entryCount);
    m_combos[i].SetStateFlags(CKelGuiComboBox::kMayEnable | CKelGuiComboBox::kFollowsContext);
  }
}

void CShapeContextNormalBase::InitialFill() {
  Fill();
  AddCodeLine(1050, u"ZkelControl", u"Z_CONTEXT", kShapeCombos[0].name);
  // This id belongs to no combo on the page; it only identifies the code line, placed between
  // those of the number and the time-out.
  if (m_ellipse) AddCodeLine(kScaleRangeLineId, u"ZkelControl", u"Z_CONTEXT", u"Z_SEARCH_SCALE_RANGE");
  AddCodeLine(1046, u"ZkelControl", u"Z_CONTEXT", kShapeCombos[1].name);
  AddCodeLine(1048, u"ZkelControl", u"Z_CONTEXT", kShapeCombos[2].name);
  EnableToolTips(zwin::TRUE);
  Refresh(false);
}

void CShapeContextNormalBase::Refresh(bool flag) {
  for (CKelGuiComboBox& combo : m_combos) combo.Refresh();
  // Comes after the combos' own refresh because it decides from their state flags whether each one
  // is enabled.
  UpdateControls(flag);
}

void CShapeContextNormalBase::UpdateControls(bool) {
  const bool editable = Editable();
  for (CKelGuiComboBox& combo : m_combos) {
    // Skips a combo that has no window yet, so the method can be called before the controls are
    // bound.
    if (!combo.m_hWnd) continue;
    const bool enable = editable && (combo.StateFlags() & CKelGuiComboBox::kMayEnable) != 0;
    combo.EnableWindow(enable ? zwin::TRUE : zwin::FALSE);
  }
}

void CShapeContextNormalBase::OnRButtonDblClk(zwin::UINT flags, zwin::POINT point) {
  // The callback lets the gesture refill the three lists. The base handler still receives the
  // double click afterwards.
  RunFurtherControlsGesture(*this, Document(), Editable(), [this] { Fill(); });
  zwin::CWnd::OnRButtonDblClk(flags, point);
}
