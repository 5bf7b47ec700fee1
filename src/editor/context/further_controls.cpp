/*
 * Builds a modal dialog over a table of context and model settings, and the Ctrl+B gesture that
 * opens it. Each row of the table gives a combo's control type, range, entries and label, and the
 * template, the combo objects, the fill and the refresh all go by it. The context's type decides
 * whether the last item or the others are shown. The dialog can also convert a geometric context
 * to the controlled kind or back, so the gesture reads the type anew after closing and has the
 * calling page refill and refresh.
 */
#include "editor/context/further_controls.h"

#include <string_view>

#include "editor/context/context_pages.h"
#include "editor/controls/inquiry_helpers.h"
#include "editor/core/document.h"
#include "editor/core/settings_page_base.h"
#include "platform/ui/standard_controls.h"
#include "platform/ui/zwin.h"
#include "zorkel/zorkel.h"

IMPLEMENT_DYNAMIC(CUndocumentedControls, zwin::CDialog)

BEGIN_MESSAGE_MAP(CUndocumentedControls, zwin::CDialog)
  ON_BN_CLICKED(kConvertContextButtonId, ConvertClicked)
END_MESSAGE_MAP()

namespace {

constexpr double kDef = static_cast<double>(Z_DEFAULT);
constexpr double kEnable = static_cast<double>(Z_ENABLE);
constexpr double kDisable = static_cast<double>(Z_DISABLE);
constexpr double kAuto = static_cast<double>(Z_AUTO);
constexpr double kLargestCount = 2147483647.0;
constexpr ZorInt64 kInquireContextType = 162;
// context_control.cpp compares the same two values with contextType when it picks the tabs, so
// both copies have to agree.
constexpr ZorInt64 kCircleContext = 0x10000;
constexpr ZorInt64 kEllipseContext = 0x20000;
constexpr int kKeyB = 'B';

// Control types of the settings without a name of their own in the public header.
constexpr ZorInt64 kSegmentTolerance = 123;
constexpr ZorInt64 kSpeedFactor = 135;
constexpr ZorInt64 kCorrespondences = 401;
constexpr ZorInt64 kTargetSmoothness = 2184;

struct CEntry {
  const char16_t* text;
  double value;
};

constexpr CEntry kSwitchEntries[] = {{u"Default", kDef}, {u"Z_ENABLE", kEnable}, {u"Z_DISABLE", kDisable}};
// "(Value)" has to stay the last entry with exactly this text: MakeTemplate compares it to decide
// whether the combo takes typing.
constexpr CEntry kReductionEntries[] = {{u"Default", kDef}, {u"1.0", 1.0}, {u"(Value)", 0.0}};
constexpr CEntry kPresearchEntries[] = {
    {u"Default", kDef}, {u"Z_PRESEARCH_LOCAL*", 1.0}, {u"Z_PRESEARCH_GLOBAL", 2.0}};
constexpr CEntry kToleranceEntries[] = {{u"Default", kDef}, {u"0.25", 0.25}, {u"0.5", 0.5},
                                        {u"0.75", 0.75},    {u"1.0", 1.0},   {u"1.5", 1.5},
                                        {u"2.0", 2.0},      {u"3.0", 3.0},   {u"4.0", 4.0}};
constexpr CEntry kTenthsEntries[] = {{u"Default", kDef}, {u"0.1", 0.1}, {u"0.2", 0.2}, {u"0.3", 0.3},
                                     {u"0.4", 0.4},      {u"0.5", 0.5}, {u"0.6", 0.6}, {u"0.7", 0.7},
                                     {u"0.8", 0.8},      {u"0.9", 0.9}, {u"1.0", 1.0}, {u"Z_AUTO", kAuto}};
constexpr CEntry kAutoEntries[] = {{u"Default", kDef}, {u"Z_AUTO", kAuto}, {u"(Value)", 0.0}};
constexpr CEntry kPercentEntries[] = {{u"Default", kDef}, {u"99.0*", 99.0}, {u"(Value)", 0.0}};
constexpr CEntry kCorrespondenceEntries[] = {{u"Default", kDef}, {u"Enable*", kEnable}, {u"Disable", kDisable}};
constexpr CEntry kSmoothnessEntries[] = {{u"Default", kDef}, {u"50.0*", 50.0}, {u"(Value)", 0.0}};

template <std::size_t N>
constexpr int Count(const CEntry (&)[N]) {
  return static_cast<int>(N);
}

struct CItemSpec {
  int id;
  ZorInt64 controlType;
  // Matches the placing in kPlaces: rows with true stand in the Context group, rows with false in
  // the Selected Model group.
  bool contextSetting;
  bool readAsDouble;
  double minimum, maximum, defaultValue;
  const CEntry* entries;
  int entryCount;
  // An index into entries, not a value, so it has to be below entryCount: 1 in the Target
  // Smoothness row selects "50.0*".
  int selectedAtFill;
  const char16_t* label;
};

// In the order in which the dialog fills and refreshes them; the last one belongs to circle and
// ellipse contexts, the others to geometric ones.
constexpr CItemSpec kItems[CUndocumentedControls::kItemCount] = {
    {kFurtherTableSharingId, Z_TABLE_SHARING, true, false, 0.0, kLargestCount, kEnable, kSwitchEntries,
     Count(kSwitchEntries), 2, u"Table Sharing:"},
    {kFurtherReductionFactorId, Z_SEARCH_TUNING_132, false, true, 1.0, 5.0, 1.0, kReductionEntries,
     Count(kReductionEntries), 2, u"Reduction Factor:"},
    {kFurtherPresearchId, Z_PRESEARCH, true, false, 0.0, kLargestCount, 1.0, kPresearchEntries,
     Count(kPresearchEntries), 0, u"Presearch:"},
    {kFurtherSegmentToleranceId, kSegmentTolerance, true, true, 0.0, kLargestCount, 0.25, kToleranceEntries,
     Count(kToleranceEntries), 2, u"Segment Tolerance:"},
    {kFurtherTuning403Id, Z_SEARCH_TUNING_403, false, false, 0.0, 1.0, kAuto, kTenthsEntries, Count(kTenthsEntries),
     2, u"Search Tuning 403:"},
    {kFurtherSpeedFactorId, kSpeedFactor, true, true, 0.0, kLargestCount, kAuto, kAutoEntries, Count(kAutoEntries), 1,
     u"Speed Factor:"},
    {kFurtherTuning134Id, Z_SEARCH_TUNING_134, false, false, 0.0, 100.0, kAuto, kAutoEntries, Count(kAutoEntries), 1,
     u"Search Tuning 134:"},
    {kFurtherTuning133Id, Z_SEARCH_TUNING_133, false, false, 0.0, 100.0, kAuto, kAutoEntries, Count(kAutoEntries), 1,
     u"Search Tuning 133:"},
    {kFurtherTuning136Id, Z_SEARCH_TUNING_136, false, false, 0.0, 100.0, kAuto, kAutoEntries, Count(kAutoEntries), 1,
     u"Search Tuning 136:"},
    {kFurtherTuning131Id, Z_SEARCH_TUNING_131, false, true, 0.0, 100.0, kDef, kPercentEntries,
     Count(kPercentEntries), 1, u"Search Tuning 131:"},
    {kFurtherCorrespondencesId, kCorrespondences, true, false, 0.0, kLargestCount, kDef, kCorrespondenceEntries,
     Count(kCorrespondenceEntries), 0, u"Correspondences:"},
    {kFurtherTargetSmoothnessId, kTargetSmoothness, true, true, 0.0, 100.0, 50.0, kSmoothnessEntries,
     Count(kSmoothnessEntries), 1, u"Target Smoothness:"},
};
// Index 11 of the twelve rows. Fill and Refresh split the rows here, so a new geometric setting
// goes in before the last row; kItemCount, kBindOrder, kPlaces and the item list in the
// constructor have to grow with it.
constexpr int kShapeItem = CUndocumentedControls::kItemCount - 1;

// The order in which the data exchange binds the combos.
constexpr int kBindOrder[CUndocumentedControls::kItemCount] = {
    kFurtherTableSharingId, kFurtherSegmentToleranceId, kFurtherTuning403Id,  kFurtherPresearchId,
    kFurtherReductionFactorId, kFurtherCorrespondencesId, kFurtherTargetSmoothnessId, kFurtherSpeedFactorId,
    kFurtherTuning133Id,    kFurtherTuning134Id,        kFurtherTuning136Id,  kFurtherTuning131Id};

// An id that is not in the table gives 0, the Table Sharing row, so callers have to pass an id
// from kItems.
int IndexOf(int id) {
  for (int i = 0; i < CUndocumentedControls::kItemCount; ++i)
    if (kItems[i].id == id) return i;
  return 0;
}

// ---- The template ---------------------------------------------------------------------------------

// Rows of the two groups, in dialog units.
constexpr short kRowTop = 16;
constexpr short kRowStep = 14;
// The left group ends at 7 + 172 = 179, 4 units before the right one, which ends at 183 + 172 =
// 355 and leaves a margin of 7 in the 362 wide dialog.
constexpr short kGroupLeft[2] = {7, 183};
constexpr short kGroupWidth = 172;

struct CPlace {
  int id;
  short column;  // 0 context, 1 model
  short row;
};

// The circle and ellipse item shares the first context row with the table sharing, which it
// never shows beside.
constexpr CPlace kPlaces[] = {
    {kFurtherTableSharingId, 0, 0},     {kFurtherTargetSmoothnessId, 0, 0}, {kFurtherPresearchId, 0, 1},
    {kFurtherSegmentToleranceId, 0, 2}, {kFurtherSpeedFactorId, 0, 3},      {kFurtherCorrespondencesId, 0, 4},
    {kFurtherReductionFactorId, 1, 0},  {kFurtherTuning403Id, 1, 1},        {kFurtherTuning134Id, 1, 2},
    {kFurtherTuning133Id, 1, 3},        {kFurtherTuning136Id, 1, 4},        {kFurtherTuning131Id, 1, 5},
};

zwin::DialogTemplate MakeTemplate() {
  constexpr zwin::DWORD kItem = zwin::WS_CHILD | zwin::WS_VISIBLE;
  constexpr zwin::DWORD kDropDown = zwin::CBS_DROPDOWN | zwin::WS_TABSTOP | zwin::CBS_AUTOHSCROLL;
  constexpr zwin::DWORD kDropList = zwin::CBS_DROPDOWNLIST | zwin::WS_TABSTOP;
  constexpr zwin::DWORD kPush = zwin::BS_PUSHBUTTON | zwin::WS_TABSTOP;
  zwin::DialogTemplate t;
  t.style = zwin::WS_POPUP | zwin::WS_CAPTION | zwin::WS_SYSMENU | zwin::DS_MODALFRAME | zwin::DS_SETFONT;
  t.cx = 362;
  t.cy = 128;
  t.caption = u"Further Controls";
  t.fontName = u"MS Shell Dlg";
  t.pointSize = 8;
  auto add = [&](const char16_t* cls, const char16_t* text, int id, short x, short y, short cx, short cy,
                 zwin::DWORD style) {
    t.items.push_back(zwin::DialogItemTemplate{cls, text, id, x, y, cx, cy, kItem | style, 0});
  };
  add(u"BUTTON", u"Context", kFurtherContextGroupId, kGroupLeft[0], 4, kGroupWidth, 98, zwin::BS_GROUPBOX);
  add(u"BUTTON", u"Selected Model", kFurtherModelGroupId, kGroupLeft[1], 4, kGroupWidth, 98, zwin::BS_GROUPBOX);
  for (const CPlace& p : kPlaces) {
    const CItemSpec& item = kItems[IndexOf(p.id)];
    // In the right column x is 183 + 6 = 189: the label runs to 265 and the combo from 267 to 351,
    // inside the group's edge at 355.
    const short x = static_cast<short>(kGroupLeft[p.column] + 6);
    const short y = static_cast<short>(kRowTop + p.row * kRowStep);
    // Items with a "(Value)" entry take typed numbers.
    const bool typed = item.entries[item.entryCount - 1].text == std::u16string_view(u"(Value)");
    // The label's id is the combo's plus a fixed offset, which is how Fill finds the label to hide
    // it.
    add(u"STATIC", item.label, item.id + kFurtherLabelIdOffset, x, static_cast<short>(y + 2), 76, 8, zwin::SS_LEFT);
    add(u"COMBOBOX", u"", item.id, static_cast<short>(x + 78), y, 84, 100, typed ? kDropDown : kDropList);
  }
  add(u"BUTTON", u"", kConvertContextButtonId, 7, 108, 124, 14, kPush);
  add(u"BUTTON", u"OK", zwin::IDOK, 251, 108, 50, 14, kPush | zwin::BS_DEFPUSHBUTTON);
  add(u"BUTTON", u"Cancel", zwin::IDCANCEL, 305, 108, 50, 14, kPush);
  return t;
}

}  // namespace

// Built on the first call and kept for the life of the program, so the registered resource and the
// dialog use the same object.
const zwin::DialogTemplate& FurtherControlsTemplate() {
  static const zwin::DialogTemplate t = MakeTemplate();
  return t;
}

// ---- CUndocumentedControls ------------------------------------------------------------------------

CUndocumentedControls::CItem::CItem(int i, CDoc* document)
    : combo(&table, kItems[i].controlType, kItems[i].minimum, kItems[i].maximum, kItems[i].defaultValue,
            kItems[i].readAsDouble, kItems[i].contextSetting, document) {}

// Each item is built in place from its row index, and its combo is given the address of the table
// next to it. The pairs have to follow kItems one for one.
CUndocumentedControls::CUndocumentedControls(CDoc* document)
    : zwin::CDialog(kFurtherControlsTemplate, nullptr),
      m_items{{0, document}, {1, document}, {2, document}, {3, document},  {4, document},  {5, document},
              {6, document}, {7, document}, {8, document}, {9, document}, {10, document}, {11, document}},
      m_document(document) {
  m_lpDialogTemplate = &FurtherControlsTemplate();
}

CUndocumentedControls::~CUndocumentedControls() = default;

zwin::INT_PTR CUndocumentedControls::RunOver(zwin::CWnd* opener) {
  m_pParentWnd = opener;
  const zwin::INT_PTR result = DoModal();
  m_pParentWnd = nullptr;
  return result;
}

CKelGuiComboBox2& CUndocumentedControls::Combo(int id) { return m_items[IndexOf(id)].combo; }

CComboValueTable& CUndocumentedControls::Table(int id) { return m_items[IndexOf(id)].table; }

// All the combos are bound whatever the context type, since the template holds them all and Fill
// only hides the ones that do not apply.
void CUndocumentedControls::DoDataExchange(zwin::CDataExchange* dx) {
  for (int id : kBindOrder) zwin::DDX_Control(dx, id, Combo(id));
}

// The order counts. The base call runs the data exchange, so the combos have windows for Fill to
// work on; Refresh has to follow Fill, which would otherwise replace its selection with the
// provisional one.
zwin::BOOL CUndocumentedControls::OnInitDialog() {
  zwin::CDialog::OnInitDialog();
  Fill();
  Refresh(true);
  UpdateConversionCaption();
  return zwin::TRUE;
}

// Without a document the answer is false, and the dialog is laid out as for a geometric context.
bool CUndocumentedControls::ShapeContext() const {
  return m_document && (m_document->contextType == kCircleContext || m_document->contextType == kEllipseContext);
}

void CUndocumentedControls::FillItem(int i) {
  const CItemSpec& spec = kItems[i];
  CItem& item = m_items[i];
  item.table.SetSize(spec.entryCount);
  // Slot e of the table and line e of the list have to belong together. InsertString puts the text
  // at the given place even in a sorted combo, where AddString would not.
  for (int e = 0; e < spec.entryCount; ++e) item.table[e] = spec.entries[e].value;
  item.combo.ResetContent();
  for (int e = 0; e < spec.entryCount; ++e) item.combo.InsertString(e, spec.entries[e].text);
  // Selecting by code sends no CBN_SELCHANGE, so the provisional choice does not count as one made
  // by the user.
  item.combo.SetCurSel(spec.selectedAtFill);
}

void CUndocumentedControls::Fill() {
  const bool shape = ShapeContext();
  for (int i = 0; i < kItemCount; ++i) {
    // For a circle or ellipse context this is true only for i = 11; otherwise it is true for 0 to
    // 10.
    const bool ofThisKind = (i == kShapeItem) == shape;
    if (ofThisKind) {
      FillItem(i);
      continue;
    }
    // The label goes with its combo.
    for (int id : {kItems[i].id, kItems[i].id + kFurtherLabelIdOffset})
      if (zwin::HWND h = zwin::GetDlgItem(m_hWnd, id)) zwin::ShowWindow(h, zwin::SW_HIDE);
  }
  // The settings of the model group are all geometric and already hidden, and the conversion goes
  // only between the two geometric kinds, so neither group box nor button has a use here.
  if (shape) {
    if (zwin::HWND button = zwin::GetDlgItem(m_hWnd, kConvertContextButtonId)) zwin::ShowWindow(button, zwin::SW_HIDE);
    if (zwin::HWND group = zwin::GetDlgItem(m_hWnd, kFurtherModelGroupId)) zwin::ShowWindow(group, zwin::SW_HIDE);
  }
}

// The flag is not used. Only the items that Fill has filled are refreshed; the hidden ones have no
// entries to select.
void CUndocumentedControls::Refresh(bool) {
  if (ShapeContext()) {
    m_items[kShapeItem].combo.Refresh();
    return;
  }
  for (int i = 0; i < kShapeItem; ++i) m_items[i].combo.Refresh();
}

void CUndocumentedControls::UpdateConversionCaption() {
  zwin::HWND button = zwin::GetDlgItem(m_hWnd, kConvertContextButtonId);
  if (!button || !m_document) return;
  // Asked of the library rather than taken from m_document->contextType, which a conversion in
  // this dialog leaves unchanged until the dialog has closed.
  const ZorInt64 kind = ZkelInquire(m_document->contextId, Z_CONTEXT, kInquireContextType, nullptr);
  if (kind == Z_GEOMETRIC)
    zwin::SetWindowTextW(button, u"Convert to Geometric Controlled");
  else if (kind == Z_GEOMETRIC_CONTROLLED)
    zwin::SetWindowTextW(button, u"Convert to Geometric");
  else
    zwin::ShowWindow(button, zwin::SW_HIDE);
}

void CUndocumentedControls::OnConvertContext() {
  if (!m_document) return;
  const ZorInt64 kind = ZkelInquire(m_document->contextId, Z_CONTEXT, kInquireContextType, nullptr);
  if (kind == Z_GEOMETRIC)
    ZkelControlInt64(m_document->contextId, Z_CONTEXT, Z_CONTEXT_KIND, Z_GEOMETRIC_CONTROLLED);
  else if (kind == Z_GEOMETRIC_CONTROLLED)
    ZkelControlInt64(m_document->contextId, Z_CONTEXT, Z_CONTEXT_KIND, Z_GEOMETRIC);
  // A conversion that failed leaves the caption of the kind the context still has.
  UpdateConversionCaption();
}

// ---- The gesture ----------------------------------------------------------------------------------

bool RunFurtherControlsGesture(CSettingsPageBase& page, CDoc* document, bool editable,
                               const std::function<void()>& refill) {
  // GetKeyState is negative while a key is down, so both Ctrl and B have to be held; otherwise
  // false tells the caller that nothing was opened.
  if (zwin::GetKeyState(zwin::VK_CONTROL) >= 0 || zwin::GetKeyState(kKeyB) >= 0) return false;
  // Nothing opens over a running find (which uses the context) or in an inquire window.
  if (!document || !editable) return false;
  {
    CUndocumentedControls dialog(document);
    dialog.RunOver(&page);
  }
  // The dialog may have converted the context.
  document->contextType = ZkelInquire(document->contextId, Z_CONTEXT, kInquireContextType, nullptr);
  // An empty refill is allowed. It runs after the type is read anew, so that a fill that goes by
  // the kind of context sees the converted one.
  if (refill) refill();
  // The refill shows each list's starred entry: the page shows the context's values again.
  page.Refresh(false);
  // Sent however the dialog was closed, because its result is not looked at and a conversion takes
  // effect at once, without waiting for OK.
  ForwardToParentPage(page, CPageNotification::kValueEdited);
  return true;
}
