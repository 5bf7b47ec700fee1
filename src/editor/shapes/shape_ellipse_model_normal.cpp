/*
 * Describes the ellipse model page through tables and hands them to the settings page base, which
 * works from that layout. Twelve settings have fixed bounds in kSettings; the model number and the
 * aspect ratio are plain rows whose lower bound and default come from PlainBounds. For the aspect
 * ratio these are computed from the selected model's size at each call. The constructor pairs each
 * setting with its combo and value table and registers the dialog template once.
 */
#include "editor/shapes/shape_ellipse_model_normal.h"

#include <limits>
#include <mutex>

#include "editor/core/document.h"
#include "platform/ui/zwin.h"

// Of the page's combos, only the two plain ones get entries here; both are also absent from
// kComboIds.
IMPLEMENT_DYNCREATE(CShapeEllipseModelControlNormal, CModelSettingsViewPage)

BEGIN_MESSAGE_MAP(CShapeEllipseModelControlNormal, CModelSettingsViewPage)
  ZKEL_MODEL_PLAIN_COMBO(kModelNumberId)
  ZKEL_MODEL_PLAIN_COMBO(kShapeAspectRatioId)
END_MESSAGE_MAP()

const int CShapeEllipseModelControlNormal::kComboIds[kComboCount] = {1073, 1002, 1006, 1007, 1008, 1009,
                                                                     1010, 1011, 1292, 1293, 1294, 1029};

namespace {

constexpr double kDef = kDefaultEntry;
constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kSmallestNormal = std::numeric_limits<double>::min();
constexpr double kCircleRatio = 8216.0;  // the ratio and factor that ask for a circle
constexpr ZorInt64 kInquireHeight = 317;
constexpr ZorInt64 kInquireWidth = 0x10000;
constexpr ZorInt64 kAnswerAsDouble = 0x5000000000LL;

// The lists of this page alone.
constexpr CComboEntry kRatioList[] = {{u"Default", kDef}, {u"1.0*", 1.0}, {u"Circle", kCircleRatio}, {u"(Value)", 0.0}};
constexpr CComboEntry kRatioMinList[] = {{u"Default", kDef}, {u"0.8*", 0.8}, {u"Circle", kCircleRatio}, {u"(Value)", 0.0}};
constexpr CComboEntry kRatioMaxList[] = {{u"Default", kDef}, {u"1.2*", 1.2}, {u"Infinite", -1.0}, {u"(Value)", 0.0}};
// This list and the polarity list offer no "(Value)" entry, so their combos are drop-down lists
// without typing and their rows carry bounds of 0.0.
constexpr CComboEntry kConstraintList[] = {
    {u"Default", kDef}, {u"Enable*", static_cast<double>(Z_ENABLE)}, {u"Disable", static_cast<double>(Z_DISABLE)}};
constexpr CComboEntry kPolarityList[] = {
    {u"Default", kDef}, {u"Same", -1.0}, {u"Same/Reverse*", 5.0}, {u"Reverse", 4.0}, {u"Any", static_cast<double>(0x11000000)}};

// In the order of kComboIds. Unlike the geometric page, the scaling ranges are those of simple
// shapes from the start and the largest scale factor may be infinite.
constexpr CModelSettingRow kSettings[CShapeEllipseModelControlNormal::kComboCount] = {
    {1073, Z_ACCEPTANCE, true, 0.0, 100.0, 0.0, kAcceptanceList, 3},
    {1002, Z_CERTAINTY, true, 0.0, 100.0, 0.0, kCertaintyList, 3},
    {1006, Z_ANGLE_DELTA_NEG, false, 0.0, 180.0, 0.0, kAngleDeltaList, 3},
    {1007, Z_ANGLE_DELTA_POS, false, 0.0, 180.0, 0.0, kAngleDeltaList, 3},
    {1008, Z_ANGLE, false, 0.0, 360.0, 0.0, kZeroList, 3},
    {1009, Z_SCALE_MIN_FACTOR, true, 0.0, 1.0, 0.5, kMinFactorList, 3},
    {1010, Z_SCALE_MAX_FACTOR, true, 1.0, kLargest, 2.0, kMaxFactorInfiniteList, 4},
    {1011, Z_SCALE, true, kSmallestNormal, kLargest, 1.0, kScaleList, 3},
    {1292, Z_MODEL_ASPECT_RATIO_MIN_FACTOR, true, 0.0, 1.0, 1.0, kRatioMinList, 4},
    {1293, Z_MODEL_ASPECT_RATIO_MAX_FACTOR, true, 1.0, kLargest, 1.2, kRatioMaxList, 4},
    {1294, Z_SEARCH_ASPECT_RATIO_CONSTRAINT, false, 0.0, 0.0, 0.0, kConstraintList, 3},
    {1029, Z_POLARITY, false, 0.0, 0.0, 0.0, kPolarityList, 5},
};
// The number, and the aspect ratio, whose typed bounds come from the model and whose choice is
// shown again from the context once applied.
constexpr CModelPlainRow kPlain[] = {
    {kModelNumberId, Z_NUMBER, true, 2147483647.0, kNumberList, 4, false},
    {kShapeAspectRatioId, Z_MODEL_ASPECT_RATIO, false, kLargest, kRatioList, 4, true},
};
// Names each of the twelve ids of kComboIds once, in a different order: the angle before its
// deltas, and each maximum factor before its minimum. The plain combos are not part of it. A
// setting added to kSettings needs its place here as well.
constexpr int kRefreshOrder[] = {1008, 1006, 1007, 1010, 1009, 1011, 1073, 1002, 1293, 1292, 1294, 1029};
// Covers both tables, the twelve settings and the two plain rows, so an id added to either one
// needs its control type's name here.
constexpr CModelCodeName kCodeText[] = {
    {1073, u"Z_ACCEPTANCE"},
    {1002, u"Z_CERTAINTY"},
    {1006, u"Z_ANGLE_DELTA_NEG"},
    {1007, u"Z_ANGLE_DELTA_POS"},
    {1008, u"Z_ANGLE"},
    {1009, u"Z_SCALE_MIN_FACTOR"},
    {1010, u"Z_SCALE_MAX_FACTOR"},
    {1011, u"Z_SCALE"},
    {kShapeAspectRatioId, u"Z_MODEL_ASPECT_RATIO"},
    {1292, u"Z_MODEL_ASPECT_RATIO_MIN_FACTOR"},
    {1293, u"Z_MODEL_ASPECT_RATIO_MAX_FACTOR"},
    {1294, u"Z_SEARCH_ASPECT_RATIO_CONSTRAINT"},
    {kModelNumberId, u"Z_NUMBER"},
    {1029, u"Z_POLARITY"},
};
// The layout and its tables have static storage, so they remain valid for as long as any page uses
// them.
constexpr CModelSettingsLayout kLayout{kSettings, kPlain, kRefreshOrder, kCodeText, true, true, false};

// ---- Template 2060 ---------------------------------------------------------------------------------

zwin::DialogItemTemplate Label(const char16_t* text, short x, short y, short cx) {
  // Labels and group boxes share kNoControlId because no code on this page looks them up. Only the
  // combos need ids of their own.
  return PageLabel(text, kNoControlId, x, y, cx);
}
zwin::DialogItemTemplate Combo(int id, short x, short y, short cx, zwin::DWORD style = kPageDropDown) {
  return PageCombo(id, x, y, cx, style);
}
zwin::DialogItemTemplate Group(const char16_t* text, short x, short y, short cx, short cy) {
  return PageGroup(text, kNoControlId, x, y, cx, cy);
}

const zwin::DialogTemplate& NormalTemplate() {
  static const zwin::DialogTemplate t = [] {
    zwin::DialogTemplate d = ModelPageTemplate(323, 159);
    AddModelViewItems(d, false);
    // The order of the items is also the tab order of the combos. Rows within a group are 13 units
    // apart: "Scaling" starts at y 54 with labels at 64, 77 and 90, and ends at 104, two units
    // above "Aspect Ratio". That last group ends at 156, inside the page height of 159.
    d.items.insert(d.items.end(), {
        Label(u"Number:", 165, 6, 34),
        Combo(kModelNumberId, 200, 4, 28),
        Label(u"Polarity:", 230, 6, 27),
        Combo(1029, 257, 4, 65, kPageDropList),
        Group(u"Score", 162, 18, 78, 34),
        Label(u"Acceptance:", 165, 28, 37),
        Combo(1073, 202, 26, 37),
        Label(u"Certainty:", 165, 41, 37),
        Combo(1002, 202, 39, 37),
        Group(u"Rotation", 243, 18, 78, 50),
        Label(u"Angle:", 246, 28, 37),
        Combo(1008, 283, 26, 37),
        Label(u"Delta Neg.:", 246, 41, 37),
        Combo(1006, 283, 39, 37),
        Label(u"Delta Pos.:", 246, 54, 37),
        Combo(1007, 283, 52, 37),
        Group(u"Scaling", 162, 54, 78, 50),
        Label(u"Scale:", 165, 64, 37),
        Combo(1011, 202, 62, 37),
        Label(u"Min Factor:", 165, 77, 37),
        Combo(1009, 202, 75, 37),
        Label(u"Max Factor:", 165, 90, 37),
        Combo(1010, 202, 88, 37),
        Group(u"Aspect Ratio", 162, 106, 159, 50),
        Label(u"Ratio:", 165, 116, 37),
        Combo(kShapeAspectRatioId, 202, 114, 37),
        Label(u"Min Factor:", 165, 129, 37),
        Combo(1292, 202, 127, 37),
        Label(u"Max Factor:", 165, 142, 37),
        Combo(1293, 202, 140, 37),
        Label(u"Constraint:", 246, 116, 40),
        Combo(1294, 246, 127, 50, kPageDropList),
    });
    return d;
  }();
  return t;
}

}  // namespace

// Every page construction calls this, but the template is added just once, even when pages are
// made on several threads. NormalTemplate returns a static object, so the reference passed on does
// not dangle.
void RegisterShapeEllipseNormalTemplate() {
  static std::once_flag once;
  std::call_once(once, [] { AddPageTemplate(kEllipseModelNormalTemplate, NormalTemplate()); });
}

// Answers the lower bound and the default for a typed aspect ratio. A selected model 40 wide and
// 30 high gives 30 / 40 = 0.75 for both. Without a single selected model, or with a width that is
// not positive, the answers stay 0.0 and 1.0.
void ShapeAspectRatioBounds(const CDoc& document, double* minimum, double* defaultValue) {
  *minimum = 0.0;
  *defaultValue = 1.0;
  const ZorInt64 index = document.selectedModel;
  // A size can be asked of one model only, so neither a negative index nor the choice of all
  // models reaches the inquiries.
  if (index < 0 || index == kAllModels) return;
  // Starting from zero matters: if an inquiry writes nothing, the width stays 0.0 and the test
  // below keeps the fallback bounds.
  double width = 0.0, height = 0.0;
  ZkelInquire(document.contextId, index, kInquireWidth | kAnswerAsDouble, &width);
  ZkelInquire(document.contextId, index, kInquireHeight | kAnswerAsDouble, &height);
  // No bound from a model without a width: a typed value is never clamped to an infinite ratio.
  if (!(width > 0.0)) return;
  *minimum = height / width;
  *defaultValue = *minimum;
}

// The base receives m_combos before its elements are constructed, so the base constructor may keep
// the address but must not use the combos. Each element is written out with the same index for
// setting and value table; a new setting needs another element here, or its combo is left without
// that pairing.
CShapeEllipseModelControlNormal::CShapeEllipseModelControlNormal()
    : CModelSettingsViewPage(kEllipseModelNormalTemplate, kLayout, m_combos),
      m_combos{MakeCombo(kSettings[0], &m_tables[0]),   MakeCombo(kSettings[1], &m_tables[1]),
               MakeCombo(kSettings[2], &m_tables[2]),   MakeCombo(kSettings[3], &m_tables[3]),
               MakeCombo(kSettings[4], &m_tables[4]),   MakeCombo(kSettings[5], &m_tables[5]),
               MakeCombo(kSettings[6], &m_tables[6]),   MakeCombo(kSettings[7], &m_tables[7]),
               MakeCombo(kSettings[8], &m_tables[8]),   MakeCombo(kSettings[9], &m_tables[9]),
               MakeCombo(kSettings[10], &m_tables[10]), MakeCombo(kSettings[11], &m_tables[11])} {
  RegisterShapeEllipseNormalTemplate();
}

CShapeEllipseModelControlNormal::~CShapeEllipseModelControlNormal() = default;

// Supplies the bounds that depend on the row; the upper bound is fixed in kPlain. The aspect ratio
// needs a document, which is dereferenced without a test, and follows the current model selection.
// The number row starts at 1.0 with the default 1.0.
void CShapeEllipseModelControlNormal::PlainBounds(const CModelPlainRow& row, double* minimum,
                                                  double* defaultValue) const {
  if (row.id == kShapeAspectRatioId) {
    ShapeAspectRatioBounds(*Document(), minimum, defaultValue);
    return;
  }
  *minimum = 1.0;
  *defaultValue = 1.0;
}
