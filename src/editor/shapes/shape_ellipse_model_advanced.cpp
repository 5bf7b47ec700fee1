#include "editor/shapes/shape_ellipse_model_advanced.h"

#include <iterator>
#include <mutex>

IMPLEMENT_DYNCREATE(CShapeEllipseModelControlAdvanced, CModelAdvancedPage)

BEGIN_MESSAGE_MAP(CShapeEllipseModelControlAdvanced, CModelAdvancedPage)
  ZKEL_ADVANCED_PLAIN_COMBO(1295)
END_MESSAGE_MAP()

namespace {

using namespace advanced_rows;

constexpr ZorInt64 kSeparationFactorType = 2016;

// No polarity and no calibration; the scale separation and the separation factor read a typed
// value with the default 1.0.
constexpr CAdvancedSetting kSettings[] = {
    kReferenceX, kReferenceY, kReferenceAngle, kFitError, kPositionX, kPositionY,
    kDeltaNegX, kDeltaNegY, kDeltaPosX, kDeltaPosY, kSeparationX, kSeparationY, kSeparationAngle,
    {1022, CAdvancedRole::kPlain, Z_MIN_SEPARATION_SCALE, u"Z_MIN_SEPARATION_SCALE", kScaleSeparationList, 4, 1.0, 4.0,
     1.0, true, 1},
    {CShapeEllipseModelControlAdvanced::kSeparationFactor, CAdvancedRole::kPlain, kSeparationFactorType, nullptr,
     kScaleSeparationList, 4, 1.0, 4.0, 1.0, true, 1},
    kSagitta,
};
static_assert(std::size(kSettings) == CShapeEllipseModelControlAdvanced::kComboCount);

constexpr int kDataExchange[] = {1289, 1025, 1026, 1027, 1013, 1005, 1006, 1014,
                                 1015, 1016, 1017, 1019, 1020, 1021, 1022, 1295};
// The separation factor has no code text.
constexpr int kCodeText[] = {1025, 1026, 1027, 1013, 1005, 1006, 1014, 1015,
                             1016, 1017, 1019, 1020, 1021, 1022, 1289};
// Every context this page shows (circles and ellipses) has every setting, the sagitta tolerance
// active, and takes any fit error factor from 0 up.
constexpr CAdvancedKind kKinds[] = {{0, {}, true, true, true, {}}};

// Unlike the geometric page, the minimum-separation angle is refreshed whether or not it is enabled.
constexpr CAdvancedPageLayout kLayout{kSettings, kDataExchange, kCodeText, kKinds, false};

// ---- The template -----------------------------------------------------------------------------

constexpr zwin::DWORD kDropDown = zwin::CBS_DROPDOWN | zwin::WS_TABSTOP | zwin::CBS_AUTOHSCROLL;
constexpr CPageItemRow kTopRows[] = {
    {u"BUTTON", u"Fit Error Factor", kNoControlId, 245, 0, 80, 25, zwin::BS_GROUPBOX},
    {u"COMBOBOX", u"", 1013, 249, 10, 72, 100, kDropDown},
    {u"BUTTON", u"Sagitta Tolerance", kNoControlId, 245, 25, 80, 25, zwin::BS_GROUPBOX},
    {u"COMBOBOX", u"", 1289, 249, 35, 72, 100, kDropDown},
};
// The separation factor below the scale separation, in a taller "Min Separation" group.
constexpr CPageItemRow kBottomRows[] = {
    {u"STATIC", u"Factor:", kNoControlId, 167, 140, 24, 8, zwin::SS_LEFT},
    {u"COMBOBOX", u"", 1295, 192, 138, 51, 100, kDropDown},
};

const zwin::DialogTemplate& EllipseAdvancedTemplate() {
  static const zwin::DialogTemplate t = AdvancedPageTemplate(kTopRows, 50, kNoControlId, kBottomRows);
  return t;
}

}  // namespace

void RegisterShapeEllipseAdvancedTemplate() {
  static std::once_flag once;
  std::call_once(once, [] { AddPageTemplate(kEllipseModelAdvancedTemplate, EllipseAdvancedTemplate()); });
}

CShapeEllipseModelControlAdvanced::CShapeEllipseModelControlAdvanced()
    : CModelAdvancedPage(kEllipseModelAdvancedTemplate, kLayout) {
  RegisterShapeEllipseAdvancedTemplate();
}

CShapeEllipseModelControlAdvanced::~CShapeEllipseModelControlAdvanced() = default;
