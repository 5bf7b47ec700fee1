/*
 * Supplies the tables and the dialog template of a two-combo settings page and leaves their
 * handling to the base class. The rows of kSettings, the refresh order and the code names meet in
 * kLayout, which goes to the base constructor with the combos, themselves built from the same
 * rows. The control ids 1296 and 1297 tie rows, refresh order, code names, dialog items and the
 * header's kComboIds together, so a changed id has to change in all of them.
 */
#include "editor/shapes/shape_model_advanced2.h"

#include <mutex>

#include "platform/ui/zwin.h"

IMPLEMENT_DYNCREATE(CShapeModelControlAdvanced2, CModelSettingsViewPage)

namespace {

// Both are percentages; the place of "(Value)" holds the typed value's default.
constexpr CComboEntry kCoverageList[] = {{u"Default", kDefaultEntry}, {u"100*", 100.0}, {u"(Value)", 100.0}};
// The constructor builds combo i from row i with table i, and kComboCount sizes the arrays, so a
// new row needs a larger count and one more MakeCombo.
constexpr CModelSettingRow kSettings[CShapeModelControlAdvanced2::kComboCount] = {
    {1296, Z_COVERAGE_MAX, true, 0.0, 100.0, 100.0, kCoverageList, 3},
    {1297, Z_FIT_SCORE_MIN, true, 0.0, 100.0, 0.0, kZeroList, 3},
};
constexpr int kRefreshOrder[] = {1296, 1297};
constexpr CModelCodeName kCodeText[] = {{1296, u"Z_COVERAGE_MAX"}, {1297, u"Z_FIT_SCORE_MIN"}};
constexpr CModelSettingsLayout kLayout{kSettings, {}, kRefreshOrder, kCodeText, true, true, false};

const zwin::DialogTemplate& Advanced2Template() {
  static const zwin::DialogTemplate t = [] {
    zwin::DialogTemplate d = ModelPageTemplate(323, 159);
    AddModelViewItems(d, false);
    d.items.insert(d.items.end(), {
        PageGroup(u"Fit", kNoControlId, 165, 2, 156, 48),
        PageItem(u"STATIC", u"Max Coverage:", kNoControlId, 170, 16, 60, 8, zwin::SS_LEFT),
        PageItem(u"COMBOBOX", u"", 1296, 232, 14, 55, 100, kPageDropDown),
        PageItem(u"STATIC", u"Min Fit Score:", kNoControlId, 170, 32, 60, 8, zwin::SS_LEFT),
        PageItem(u"COMBOBOX", u"", 1297, 232, 30, 55, 100, kPageDropDown),
    });
    return d;
  }();
  return t;
}

}  // namespace

void RegisterShapeAdvanced2Template() {
  static std::once_flag once;
  std::call_once(once, [] { AddPageTemplate(kShapeAdvanced2Template, Advanced2Template()); });
}

CShapeModelControlAdvanced2::CShapeModelControlAdvanced2()
    : CModelSettingsViewPage(kShapeAdvanced2Template, kLayout, m_combos),
      m_combos{MakeCombo(kSettings[0], &m_tables[0]), MakeCombo(kSettings[1], &m_tables[1])} {
  RegisterShapeAdvanced2Template();
}

CShapeModelControlAdvanced2::~CShapeModelControlAdvanced2() = default;

// The page has no plain combos.
void CShapeModelControlAdvanced2::PlainBounds(const CModelPlainRow&, double* minimum, double* defaultValue) const {
  *minimum = 0.0;
  *defaultValue = 0.0;
}
