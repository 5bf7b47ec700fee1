/*
 * Sets up a model settings page from constant tables that give each combo its control id, setting,
 * range and list, and passes them to the base page as one layout. The overrides then adapt the
 * page to the context: when its type matches a row of kKinds, ranges widen, some combos are
 * switched off and their controls hidden; otherwise the table values stand. Kind() asks the
 * context anew on each call, so no cached type can go stale. The one button of its own hands the
 * editor's current image to the selected model and reports the change through OnValueApplied().
 */
#include "editor/models/model_control_normal.h"

#include <limits>
#include <mutex>

#include "editor/controls/inquiry_helpers.h"
#include "editor/core/display_buffer.h"
#include "editor/core/document.h"
#include "editor/core/editor_state.h"
#include "editor/core/window_scope.h"
#include "platform/ui/zwin.h"

// What the kind of a circle or ellipse context changes: the combos never enabled nor refreshed,
// and the controls hidden. Both kinds also take a number of 1 up, widen the scaling ranges and
// offer "Infinite" as the largest scale factor.
struct CNormalKindRow {
  ZorInt64 contextType;
  std::span<const int> fixed;
  std::span<const int> hidden;
};

IMPLEMENT_DYNCREATE(CModelControlNormal, CModelSettingsViewPage)

BEGIN_MESSAGE_MAP(CModelControlNormal, CModelSettingsViewPage)
  ZKEL_MODEL_PLAIN_COMBO(kModelNumberId)
  ON_BN_CLICKED(kAutoDefineId, OnAutoDefine)
END_MESSAGE_MAP()

const int CModelControlNormal::kComboIds[kComboCount] = {1073, 1002, 1003, 1004, 1008, 1006, 1007, 1011, 1009, 1010};

namespace {

// One inquiry serves two questions: Kind() puts it to the whole context and compares the answer
// with kKinds, while UpdateOwnControls() puts it to a single model and compares it with
// kAutoDefineKind.
constexpr ZorInt64 kInquireContextType = 162;
constexpr ZorInt64 kAutoDefineKind = 0x40000;

// The settings in the order of kComboIds.
constexpr CModelSettingRow kSettings[CModelControlNormal::kComboCount] = {
    {1073, Z_ACCEPTANCE, true, 0.0, 100.0, 0.0, kAcceptanceList, 3},
    {1002, Z_CERTAINTY, true, 0.0, 100.0, 0.0, kCertaintyList, 3},
    {1003, Z_ACCEPTANCE_TARGET, true, 0.0, 100.0, 0.0, kZeroList, 3},
    {1004, Z_CERTAINTY_TARGET, true, 0.0, 100.0, 0.0, kZeroList, 3},
    {1008, Z_ANGLE, false, 0.0, 360.0, 0.0, kZeroList, 3},
    {1006, Z_ANGLE_DELTA_NEG, false, 0.0, 180.0, 0.0, kAngleDeltaList, 3},
    {1007, Z_ANGLE_DELTA_POS, false, 0.0, 180.0, 0.0, kAngleDeltaList, 3},
    {1011, Z_SCALE, true, 0.5, 2.0, 0.5, kScaleList, 3},
    {1009, Z_SCALE_MIN_FACTOR, true, 0.5, 1.0, 0.5, kMinFactorList, 3},
    {1010, Z_SCALE_MAX_FACTOR, true, 1.0, 2.0, 1.0, kMaxFactorList, 3},
};
constexpr CModelPlainRow kPlain[] = {{kModelNumberId, Z_NUMBER, true, 2147483647.0, kNumberList, 4, false}};
// Holds the same ten ids as kSettings, but with the angle and scale combos ahead of the score
// ones.
constexpr int kRefreshOrder[] = {1008, 1006, 1007, 1010, 1009, 1011, 1073, 1002, 1003, 1004};
constexpr CModelCodeName kCodeText[] = {
    {kModelNumberId, u"Z_NUMBER"},     {1073, u"Z_ACCEPTANCE"},      {1002, u"Z_CERTAINTY"},
    {1003, u"Z_ACCEPTANCE_TARGET"},    {1004, u"Z_CERTAINTY_TARGET"}, {1008, u"Z_ANGLE"},
    {1006, u"Z_ANGLE_DELTA_NEG"},      {1007, u"Z_ANGLE_DELTA_POS"},  {1011, u"Z_SCALE"},
    {1009, u"Z_SCALE_MIN_FACTOR"},     {1010, u"Z_SCALE_MAX_FACTOR"}, {kAutoDefineId, u"Z_AUTO_DEFINE"},
};
constexpr CModelSettingsLayout kLayout{kSettings, kPlain, kRefreshOrder, kCodeText, false, false, true};

// The hidden lists name captions as well as combos: 1280 to 1283 are the labels and box around the
// rotation combos, 1284 to 1286 those around the target scores. That is why the template gives
// these captions ids of their own instead of kNoControlId. An ellipse keeps its rotation group; a
// circle loses both.
constexpr int kCircleFixed[] = {1008, 1006, 1007, 1003, 1004};
constexpr int kCircleHidden[] = {1283, 1280, 1281, 1282, 1006, 1007, 1008, 1284, 1285, 1286, 1003, 1004};
constexpr int kEllipseFixed[] = {1003, 1004};
constexpr int kEllipseHidden[] = {1284, 1285, 1286, 1003, 1004};
constexpr CNormalKindRow kKinds[] = {
    {0x10000, kCircleFixed, kCircleHidden},
    {0x20000, kEllipseFixed, kEllipseHidden},
};

// ---- Template 2003 ---------------------------------------------------------------------------------

const zwin::DialogTemplate& NormalTemplate() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const zwin::DialogTemplate t = [] {
    zwin::DialogTemplate d = ModelPageTemplate(323, 159);
    AddModelViewItems(d, true);
    d.items.insert(d.items.end(), {
        PageLabel(u"Number:", kNoControlId, 165, 6, 34),
        PageCombo(kModelNumberId, 200, 4, 50, kPageDropDown),
        PageItem(u"BUTTON", u"Auto Define", kAutoDefineId, 165, 38, 42, 24, zwin::BS_PUSHBUTTON | zwin::WS_TABSTOP, false),
        PageGroup(u"Score", kNoControlId, 210, 18, 111, 34),
        PageLabel(u"Acceptance:", kNoControlId, 214, 28, 46),
        PageCombo(1073, 262, 26, 55, kPageDropDown),
        PageLabel(u"Certainty:", kNoControlId, 214, 41, 46),
        PageCombo(1002, 262, 39, 55, kPageDropDown),
        PageGroup(u"Target Score", 1284, 210, 54, 111, 34),
        PageLabel(u"Acceptance:", 1285, 214, 64, 46),
        PageCombo(1003, 262, 62, 55, kPageDropDown),
        PageLabel(u"Certainty:", 1286, 214, 77, 46),
        PageCombo(1004, 262, 75, 55, kPageDropDown),
        PageGroup(u"Scaling", kNoControlId, 162, 90, 78, 66),
        PageLabel(u"Scale:", kNoControlId, 165, 102, 37),
        PageCombo(1011, 202, 100, 37, kPageDropDown),
        PageLabel(u"Min Factor:", kNoControlId, 165, 119, 37),
        PageCombo(1009, 202, 117, 37, kPageDropDown),
        PageLabel(u"Max Factor:", kNoControlId, 165, 136, 37),
        PageCombo(1010, 202, 134, 37, kPageDropDown),
        PageGroup(u"Rotation", 1283, 243, 90, 78, 66),
        PageLabel(u"Angle:", 1280, 246, 102, 37),
        PageCombo(1008, 283, 100, 37, kPageDropDown),
        PageLabel(u"Delta Neg.:", 1281, 246, 119, 37),
        PageCombo(1006, 283, 117, 37, kPageDropDown),
        PageLabel(u"Delta Pos.:", 1282, 246, 136, 37),
        PageCombo(1007, 283, 134, 37, kPageDropDown),
    });
    return d;
  }();
  return t;
}

}  // namespace

void RegisterModelNormalTemplate() {
  static std::once_flag once;
  // Every page constructor comes through here, but only the first call adds the template.
  std::call_once(once, [] { AddPageTemplate(kModelNormalTemplate, NormalTemplate()); });
}

// The base is constructed before m_combos, so the array handed to it does not exist yet: its
// constructor may keep the reference but must not use the elements. Combo i takes its limits from
// kSettings[i] and its values from m_tables[i], so the indexes have to stay in step.
CModelControlNormal::CModelControlNormal()
    : CModelSettingsViewPage(kModelNormalTemplate, kLayout, m_combos),
      m_combos{MakeCombo(kSettings[0], &m_tables[0]), MakeCombo(kSettings[1], &m_tables[1]),
               MakeCombo(kSettings[2], &m_tables[2]), MakeCombo(kSettings[3], &m_tables[3]),
               MakeCombo(kSettings[4], &m_tables[4]), MakeCombo(kSettings[5], &m_tables[5]),
               MakeCombo(kSettings[6], &m_tables[6]), MakeCombo(kSettings[7], &m_tables[7]),
               MakeCombo(kSettings[8], &m_tables[8]), MakeCombo(kSettings[9], &m_tables[9])} {
  RegisterModelNormalTemplate();
}

CModelControlNormal::~CModelControlNormal() = default;

// Without a document the type is 0, which matches no row, so callers get null and treat the
// context as having no special kind. A type of 0x20000 gives the ellipse row.
const CNormalKindRow* CModelControlNormal::Kind() const {
  const CDoc* d = Document();
  const ZorInt64 type = d ? ZkelInquire(d->contextId, Z_CONTEXT, kInquireContextType, nullptr) : 0;
  for (const CNormalKindRow& k : kKinds)
    if (k.contextType == type) return &k;
  return nullptr;
}

void CModelControlNormal::PrepareSettings() {
  if (Kind() == nullptr) return;
  Combo(1009).SetRange(0.0, 1.0);
  Combo(1010).SetRange(1.0, std::numeric_limits<double>::max());
  // The double minimum is the smallest positive normal number, not a negative one, so the scale
  // has to stay above zero.
  Combo(1011).SetRange(std::numeric_limits<double>::min(), std::numeric_limits<double>::max());
}

void CModelControlNormal::ApplyContextKind() {
  const CNormalKindRow* kind = Kind();
  if (kind == nullptr) return;
  // The combos are switched off through their state flags as well as hidden, since hiding a window
  // does not by itself stop code from enabling or refreshing it.
  for (int id : kind->fixed) Combo(id).SetStateFlags(0);
  for (int id : kind->hidden)
    if (zwin::HWND w = zwin::GetDlgItem(m_hWnd, id)) zwin::ShowWindow(w, zwin::SW_HIDE);
}

std::span<const CComboEntry> CModelControlNormal::Entries(const CModelSettingRow& row) const {
  if (row.id == 1010 && Kind() != nullptr) return kMaxFactorInfiniteList;
  return CModelSettingsViewPage::Entries(row);
}

void CModelControlNormal::PlainBounds(const CModelPlainRow&, double* minimum, double* defaultValue) const {
  *minimum = Kind() != nullptr ? 1.0 : 0.0;
  *defaultValue = 1.0;
}

// The button shows only for a single selected model of the automatic kind, and is enabled only if
// there is also a current image. With such a model and no image it is visible but greyed.
void CModelControlNormal::UpdateOwnControls(bool editable) {
  zwin::CWnd* autoDefine = GetDlgItem(kAutoDefineId);
  if (autoDefine == nullptr) return;
  if (!editable) {
    autoDefine->ShowWindow(zwin::SW_HIDE);
    return;
  }
  const CDoc* document = Document();
  const ZorInt64 selected = document->selectedModel;
  const bool one = selected >= 0 && selected != kAllModels;
  const bool automatic =
      one && InquireResolvingDefault(document->contextId, selected, kInquireContextType, nullptr) == kAutoDefineKind;
  autoDefine->ShowWindow(automatic ? zwin::SW_SHOW : zwin::SW_HIDE);
  const CEditorState* state = GetInteractiveApp();
  autoDefine->EnableWindow(automatic && state != nullptr && state->currentImage != nullptr ? zwin::TRUE : zwin::FALSE);
}

void CModelControlNormal::OnAutoDefine() {
  CDoc* document = Document();
  CEditorState* state = GetInteractiveApp();
  if (document == nullptr || state == nullptr || state->currentImage == nullptr) return;
  const ZorInt64 selected = document->selectedModel;
  if (selected < 0 || selected == kAllModels || m_view.RefreshModelCount() == 0) return;
  ZorId target = 0, display = 0;
  // Attach reports the image's buffer through target, and 0 there means there is nothing to define
  // from. The record is a separate result, so it is released below whenever it is not null, even
  // if the definition was skipped.
  CDisplayBuffer* record = CDisplayBuffer::Attach(*state->currentImage, &target, &display, true);
  if (target != 0) {
    zwin::HCURSOR previous = zwin::SetCursor(zwin::LoadCursorW(nullptr, zwin::MAKEINTRESOURCEW(zwin::IDC_WAIT)));
    ZkelControlInt64(document->contextId, selected, Z_AUTO_DEFINE, target);
    zwin::SetCursor(previous);
    // Announced only after the definition has been carried out, so whoever reacts reads the new
    // state of the model.
    OnValueApplied();
  }
  if (record != nullptr) CDisplayBuffer::Release(record, false);
}
