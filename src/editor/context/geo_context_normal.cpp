/*
 * Shows the number, speed, accuracy and search-range settings of a geometric context as combos.
 * Each combo is bound to a value table in which index i holds the value of list entry i, so
 * FillSettingsCombo fills both together. InitialFill builds the lists before Refresh reads the
 * settings into them, and Refresh ends by enabling the controls. The lists depend on the context
 * type, which is why the right double-click passes Fill on as the refill step.
 */
#include "editor/context/context_pages.h"

#include "editor/context/further_controls.h"
#include "editor/controls/inquiry_helpers.h"
#include "editor/core/document.h"
#include "platform/ui/zwin.h"
#include "zorkel/zorkel.h"

IMPLEMENT_DYNCREATE(CGeoContextNormal, CContextPageBase)

BEGIN_MESSAGE_MAP(CGeoContextNormal, CContextPageBase)
  ON_WM_RBUTTONDBLCLK()
END_MESSAGE_MAP()

namespace {

constexpr double kDef = static_cast<double>(Z_DEFAULT);
constexpr double kEnable = static_cast<double>(Z_ENABLE);
constexpr double kDisable = static_cast<double>(Z_DISABLE);

constexpr CComboEntry kNumberEntries[] = {{u"Default", kDef}, {u"All*", static_cast<double>(Z_ALL)}, {u"(Value)", 0.0}};
constexpr CComboEntry kSpeedEntries[] = {
    {u"Default", kDef}, {u"Low", 1.0}, {u"Medium*", 2.0}, {u"High", 3.0}, {u"Very High", 4.0}};
constexpr CComboEntry kAccuracyEntries[] = {{u"Default", kDef}, {u"Low", 1.0}, {u"Medium*", 2.0}, {u"High", 3.0}};
// The star marks the entry that Default stands for, so the two lists differ only in where it sits;
// FindStarEntry looks for it after a fill.
constexpr CComboEntry kEnabledByDefault[] = {{u"Default", kDef}, {u"Disable", kDisable}, {u"Enable*", kEnable}};
constexpr CComboEntry kDisabledByDefault[] = {{u"Default", kDef}, {u"Disable*", kDisable}, {u"Enable", kEnable}};

struct NormalCombo {
  ZorInt64 controlType;
  const char16_t* name;
  double minimum, maximum, defaultValue;
};

// In the order of the combo ids.
constexpr NormalCombo kNormalCombos[CGeoContextNormal::kComboCount] = {
    {Z_NUMBER, u"Z_NUMBER", 1.0, 2147483647.0, 1.0},
    {Z_SPEED, u"Z_SPEED", 0.0, 0.0, 0.0},
    {Z_ACCURACY, u"Z_ACCURACY", 0.0, 0.0, 0.0},
    {Z_SEARCH_POSITION_RANGE, u"Z_SEARCH_POSITION_RANGE", 0.0, 0.0, 0.0},
    {Z_SEARCH_ANGLE_RANGE, u"Z_SEARCH_ANGLE_RANGE", 0.0, 0.0, 0.0},
    {Z_SEARCH_SCALE_RANGE, u"Z_SEARCH_SCALE_RANGE", 0.0, 0.0, 0.0},
};

constexpr int kCodeTextOrder[] = {1050, 1051, 1052, 1094, 1095, 1093};
constexpr int kRefreshOrder[] = {1050, 1051, 1052, 1095, 1094, 1093};

// The combo of entry i of the table, bound to its value table (read as an integer, a context
// setting).
CKelGuiComboBox MakeNormalCombo(CComboValueTable* tables, int i) {
  // The combo receives the address of tables[i], so the tables must live as long as the combos.
  const NormalCombo& c = kNormalCombos[i];
  return {&tables[i], c.controlType, c.minimum, c.maximum, c.defaultValue, false, true};
}

// An id that is not in the list gives 0, so Combo answers with the first combo and never indexes
// out of range.
int IndexOfId(const int* ids, int count, int id) {
  for (int i = 0; i < count; ++i)
    if (ids[i] == id) return i;
  return 0;
}

}  // namespace

// Inserting at an explicit index keeps the list in table order, which the lookup by index relies
// on. The old entries go first, so a refill does not append.
void FillSettingsCombo(zwin::CComboBox& combo, CComboValueTable& table, const CComboEntry* entries, int count) {
  table.SetSize(count);
  for (int i = 0; i < count; ++i) table[i] = entries[i].value;
  combo.ResetContent();
  for (int i = 0; i < count; ++i) combo.InsertString(i, entries[i].text);
  FindStarEntry(combo, true);
}

CGeoContextNormal::CGeoContextNormal()
    : CContextPageBase(kGeoContextNormalTemplate),
      m_combos{MakeNormalCombo(m_tables, 0), MakeNormalCombo(m_tables, 1), MakeNormalCombo(m_tables, 2),
               MakeNormalCombo(m_tables, 3), MakeNormalCombo(m_tables, 4), MakeNormalCombo(m_tables, 5),
      } {}

CKelGuiComboBox& CGeoContextNormal::Combo(int id) { return m_combos[IndexOfId(kComboIds, kComboCount, id)]; }

void CGeoContextNormal::DoDataExchange(zwin::CDataExchange* dx) {
  for (int i = 0; i < kComboCount; ++i) zwin::DDX_Control(dx, kComboIds[i], m_combos[i]);
}

void CGeoContextNormal::Fill() {
  const CDoc* document = Document();
  const bool controlled = document && document->contextType == Z_GEOMETRIC_CONTROLLED;
  FillSettingsCombo(Combo(1050), m_tables[0], kNumberEntries, 3);
  FillSettingsCombo(Combo(1051), m_tables[1], kSpeedEntries, 5);
  FillSettingsCombo(Combo(1052), m_tables[2], kAccuracyEntries, 4);
  FillSettingsCombo(Combo(1093), m_tables[3], kEnabledByDefault, 3);
  // A controlled context has the angle range off by default, so only the star moves; the values
  // stay the same.
  FillSettingsCombo(Combo(1094), m_tables[4], controlled ? kDisabledByDefault : kEnabledByDefault, 3);
  FillSettingsCombo(Combo(1095), m_tables[5], kDisabledByDefault, 3);
  for (CKelGuiComboBox& combo : m_combos)
    combo.SetStateFlags(CKelGuiComboBox::kMayEnable | CKelGuiComboBox::kFollowsContext);
  // Without kMayEnable, UpdateControls keeps the scale range disabled in a controlled context even
  // when the page is editable. This must follow the loop, which gives the flag to all combos.
  if (controlled) Combo(1095).SetStateFlags(CKelGuiComboBox::kFollowsContext);
}

void CGeoContextNormal::InitialFill() {
  Fill();
  for (int id : kCodeTextOrder)
    AddCodeLine(id, u"ZkelControl", u"Z_CONTEXT", kNormalCombos[IndexOfId(kComboIds, kComboCount, id)].name);
  EnableToolTips(zwin::TRUE);
  Refresh(false);
}

void CGeoContextNormal::Refresh(bool flag) {
  for (int id : kRefreshOrder) Combo(id).Refresh();
  UpdateControls(flag);
}

void CGeoContextNormal::UpdateControls(bool) {
  const bool editable = Editable();
  for (CKelGuiComboBox& combo : m_combos) {
    // Before DoDataExchange has attached the controls there is no window to enable.
    if (!combo.m_hWnd) continue;
    const bool enable = editable && (combo.StateFlags() & CKelGuiComboBox::kMayEnable) != 0;
    combo.EnableWindow(enable ? zwin::TRUE : zwin::FALSE);
  }
}

void CGeoContextNormal::OnRButtonDblClk(zwin::UINT flags, zwin::POINT point) {
  // The dialog may have converted the context, so Fill has to choose the lists and flags again for
  // the new type.
  RunFurtherControlsGesture(*this, Document(), Editable(), [this] { Fill(); });
  zwin::CWnd::OnRButtonDblClk(flags, point);
}
