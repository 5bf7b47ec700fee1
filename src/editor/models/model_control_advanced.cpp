/*
 * Supplies the tables, the dialog template and the polarity combo that adapt the shared advanced
 * page to geometric and circle contexts. The setting rows, the two id orders and the per-kind rows
 * are gathered in one constant layout, which the constructor hands to CModelAdvancedPage with the
 * template id. The rest of the page's behaviour is inherited; the class adds its own bound
 * polarity combo and makes it reachable through BoundCombo. The template is registered at most
 * once, by whichever caller comes first.
 */
#include "editor/models/model_control_advanced.h"

#include <iterator>
#include <mutex>

IMPLEMENT_DYNCREATE(CModelControlAdvanced, CModelAdvancedPage)

BEGIN_MESSAGE_MAP(CModelControlAdvanced, CModelAdvancedPage)
  ON_CBN_DROPDOWN(CModelControlAdvanced::kCalibrationCombo, OnCalibrationDropDown)
  ON_CBN_SELCHANGE(CModelControlAdvanced::kCalibrationCombo, OnCalibrationSelection)
END_MESSAGE_MAP()

namespace {

using namespace advanced_rows;

constexpr CAdvancedSetting kSettings[] = {
    {CModelControlAdvanced::kCalibrationCombo, CAdvancedRole::kInert, 0, u"Z_ASSOCIATED_CALIBRATION", nullptr, 0, 0.0,
     0.0, 0.0, false, 0},
    kReferenceX, kReferenceY, kReferenceAngle,
    // The polarity list comes with the context's kind.
    {CModelControlAdvanced::kPolarity, CAdvancedRole::kBound, Z_POLARITY, u"Z_POLARITY", nullptr, 5, 0.0, 0.0, 0.0,
     false, 1},
    kFitError, kPositionX, kPositionY,
    kDeltaNegX, kDeltaNegY, kDeltaPosX, kDeltaPosY,
    kSeparationX, kSeparationY, kSeparationAngle,
    // The scale separation reads a typed value with the default 0.0.
    {1022, CAdvancedRole::kPlain, Z_MIN_SEPARATION_SCALE, u"Z_MIN_SEPARATION_SCALE", kScaleSeparationList, 4, 1.0, 4.0,
     0.0, true, 1},
    kSagitta,
};
// Seventeen rows stand for seventeen combos. A new row needs kComboCount and kTableOrder in the
// header changed with it, or the build stops here.
static_assert(std::size(kSettings) == CModelControlAdvanced::kComboCount);

constexpr int kDataExchange[] = {1024, 1289, 1025, 1026, 1027, 1029, 1013, 1005, 1006,
                                 1014, 1015, 1016, 1017, 1019, 1020, 1021, 1022};
constexpr int kCodeText[] = {1025, 1026, 1027, 1029, 1013, 1005, 1006, 1014, 1015,
                             1016, 1017, 1019, 1020, 1021, 1022, 1024, 1289};

constexpr double kAny = 285212672.0;
// Both polarity lists hold the same values in the same order; only the starred label differs,
// "Same*" here and "Same/Reverse*" in the other.
constexpr CComboEntry kPolaritySame[] = {
    {u"Default", kDefaultEntry}, {u"Same*", -1.0}, {u"Same/Reverse", 5.0}, {u"Reverse", 4.0}, {u"Any", kAny}};
constexpr CComboEntry kPolarityReverse[] = {
    {u"Default", kDefaultEntry}, {u"Same", -1.0}, {u"Same/Reverse*", 5.0}, {u"Reverse", 4.0}, {u"Any", kAny}};
// Circles have the sagitta tolerance in the place of the calibration and no minimum-separation
// angle; simple shapes take any fit error from 0 up.
constexpr int kCircleHidden[] = {1287, 1024, 1288, 1021};
constexpr int kGeometricHidden[] = {1290, 1289};
// The first row hides 1287 and 1024, the other two hide 1290 and 1289. Since those two pairs have
// equal coordinates in the template, each kind shows one of them and never both.
constexpr CAdvancedKind kKinds[] = {
    {0x10000, kCircleHidden, true, false, true, kPolarityReverse},
    {0x20000, kGeometricHidden, false, true, true, kPolaritySame},
    {0, kGeometricHidden, false, true, false, kPolaritySame},
};

constexpr CAdvancedPageLayout kLayout{kSettings, kDataExchange, kCodeText, kKinds, true};

// ---- The template -----------------------------------------------------------------------------

constexpr zwin::DWORD kDropDown = zwin::CBS_DROPDOWN | zwin::WS_TABSTOP | zwin::CBS_AUTOHSCROLL;
constexpr zwin::DWORD kGroup = zwin::BS_GROUPBOX;
constexpr CPageItemRow kTopRows[] = {
    {u"BUTTON", u"Polarity", kNoControlId, 245, 0, 80, 25, kGroup},
    {u"COMBOBOX", u"", 1029, 249, 10, 72, 100, kDropDown},
    {u"BUTTON", u"Fit Error Factor", kNoControlId, 245, 25, 80, 25, kGroup},
    {u"COMBOBOX", u"", 1013, 249, 35, 72, 100, kDropDown},
};
// The calibration and the sagitta tolerance share one place: the context's kind hides one.
constexpr CPageItemRow kBottomRows[] = {
    {u"BUTTON", u"Calibration", 1287, 163, 139, 162, 21, kGroup},
    {u"COMBOBOX", u"", 1024, 167, 147, 154, 100, kDropDown},
    {u"BUTTON", u"Sagitta Tolerance", 1290, 163, 139, 162, 21, kGroup},
    {u"COMBOBOX", u"", 1289, 167, 147, 154, 100, kDropDown},
};

const zwin::DialogTemplate& AdvancedTemplate() {
  static const zwin::DialogTemplate t =
      AdvancedPageTemplate(kTopRows, 36, CModelControlAdvanced::kSeparationAngleLabel, kBottomRows);
  return t;
}

}  // namespace

void RegisterModelAdvancedTemplate() {
  static std::once_flag once;
  std::call_once(once, [] { AddPageTemplate(kModelAdvancedTemplate, AdvancedTemplate()); });
}

// Registration runs in the constructor, so the template is in the module before this page's window
// can be created from its id.
CModelControlAdvanced::CModelControlAdvanced()
    : CModelAdvancedPage(kModelAdvancedTemplate, kLayout), m_polarity(MakeBound<CKelGuiComboBox>(kPolarity)) {
  RegisterModelAdvancedTemplate();
}

CModelControlAdvanced::~CModelControlAdvanced() = default;

// Polarity is the one combo owned by this class; other ids must go on to the base, which owns the
// shared ones.
CKelGuiComboBox* CModelControlAdvanced::BoundCombo(int id) {
  return id == kPolarity ? &m_polarity : CModelAdvancedPage::BoundCombo(id);
}
