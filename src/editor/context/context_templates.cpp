// The dialog templates of the "Models Context" window's layout, its panes and the context pages,
// written as tables: one row per control (class, text, id, position and size in dialog units,
// style).
#include <mutex>

#include "editor/context/context_pages.h"
#include "editor/context/further_controls.h"
#include "editor/core/layout_manager.h"
#include "editor/core/operations.h"
#include "editor/core/window_scope.h"
#include "editor/shapes/shape_context_pages.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/standard_controls.h"

namespace {

using zwin::DWORD;

// One control as a table row. The style column holds only what the control needs beyond WS_CHILD
// and WS_VISIBLE, which ChildTemplate adds.
struct ItemRow {
  const char16_t* cls;
  const char16_t* text;
  int id;
  short x, y, cx, cy;
  DWORD style;
  // False for frames that only mark a place, such as the sheet frame, which
  // CContextControl::ShowPage measures to position a page.
  bool visible;
};

constexpr DWORD kChild = zwin::WS_CHILD;
constexpr DWORD kDropDown = zwin::CBS_DROPDOWN | zwin::WS_TABSTOP | zwin::CBS_AUTOHSCROLL;
constexpr DWORD kDropList = zwin::CBS_DROPDOWNLIST | zwin::WS_TABSTOP;
constexpr DWORD kLabel = zwin::SS_LEFT;
constexpr DWORD kGroup = zwin::BS_GROUPBOX;
constexpr DWORD kPush = zwin::BS_PUSHBUTTON | zwin::WS_TABSTOP;
constexpr DWORD kTrackbar = zwin::TBS_HORZ | zwin::TBS_NOTICKS | zwin::WS_TABSTOP;
// Shared by labels and group boxes, so GetDlgItem cannot single one of them out; a control that
// code has to find needs an id of its own.
constexpr int kNoId = 0xFFFF;

const char16_t kButton[] = u"BUTTON";
const char16_t kStatic[] = u"STATIC";
const char16_t kCombo[] = u"COMBOBOX";

// DS_CONTROL marks the template as a child inside another dialog, so the Tab key moves through its
// controls together with those of the parent.
zwin::DialogTemplate ChildTemplate(short cx, short cy, std::initializer_list<ItemRow> rows) {
  zwin::DialogTemplate t;
  t.style = zwin::WS_CHILD | zwin::DS_CONTROL | zwin::DS_SETFONT;
  t.cx = cx;
  t.cy = cy;
  t.fontName = u"MS Shell Dlg";
  t.pointSize = 8;
  for (const ItemRow& r : rows)
    t.items.push_back(zwin::DialogItemTemplate{r.cls, r.text, r.id, r.x, r.y, r.cx, r.cy,
                                               kChild | (r.visible ? zwin::WS_VISIBLE : 0) | r.style, 0});
  return t;
}

// The first two frames have the sizes of the panes' own templates: 74 by 64 as in Operations() and
// 336 by 68 as in Sheet(). Change a frame and its pane together.
const zwin::DialogTemplate& Layout() {
  static const zwin::DialogTemplate t =
      ChildTemplate(404, 261, {{kStatic, u"", kOperationsFrameId, 0, 0, 74, 64, 0, false},
                               {kStatic, u"", kContextFrameId, 67, 0, 336, 68, 0, false},
                               {kStatic, u"", kModelFrameId, 0, 70, 404, 190, 0, false}});
  return t;
}

// The group box ends at 3 + 62 = 65, just left of x 67, where Layout() starts the context frame,
// so the overlap of the two frames covers no control.
const zwin::DialogTemplate& Operations() {
  static const zwin::DialogTemplate t =
      ChildTemplate(74, 64, {{kButton, u"Operations", kNoId, 3, 2, 62, 59, kGroup, true},
                             {kButton, u"* Preprocess *", kPreprocessButtonId, 8, 14, 52, 16, kPush, true},
                             {kButton, u"Find", kFindButtonId, 8, 38, 52, 16, kPush, true}});
  return t;
}

// The frame spans 2 to 325 across and 16 to 61 down, inside the 328 by 63 tab control, which
// leaves the top 16 units for the tab labels. WS_CLIPSIBLINGS keeps the tab control from painting
// over the page, its sibling in front.
const zwin::DialogTemplate& Sheet() {
  static const zwin::DialogTemplate t =
      ChildTemplate(336, 68, {{zwin::WC_TABCONTROLW, u"", kSheetTabId, 0, 0, 328, 63, zwin::WS_TABSTOP | zwin::WS_CLIPSIBLINGS, true},
                              {kStatic, u"", kSheetFrameId, 2, 16, 323, 45, 0, false}});
  return t;
}

// The combo ids repeat CGeoContextNormal::kComboIds and have to change with them. A combo's height
// of 100 includes its opened list; the closed box is much lower, so rows can be 14 units apart.
const zwin::DialogTemplate& Normal() {
  static const zwin::DialogTemplate t =
      ChildTemplate(323, 45, {{kStatic, u"Number:", kNoId, 6, 4, 50, 8, kLabel, true},
                              {kCombo, u"", 1050, 58, 2, 80, 100, kDropDown, true},
                              {kStatic, u"Speed:", kNoId, 6, 18, 50, 8, kLabel, true},
                              {kCombo, u"", 1051, 58, 16, 80, 100, kDropList, true},
                              {kStatic, u"Accuracy:", kNoId, 6, 32, 50, 8, kLabel, true},
                              {kCombo, u"", 1052, 58, 30, 80, 100, kDropList, true},
                              {kStatic, u"Search Position Range:", kNoId, 146, 4, 88, 8, kLabel, true},
                              {kCombo, u"", 1093, 236, 2, 82, 100, kDropList, true},
                              {kStatic, u"Search Angle Range:", kNoId, 146, 18, 88, 8, kLabel, true},
                              {kCombo, u"", 1094, 236, 16, 82, 100, kDropList, true},
                              {kStatic, u"Search Scale Range:", kNoId, 146, 32, 88, 8, kLabel, true},
                              {kCombo, u"", 1095, 236, 30, 82, 100, kDropList, true}});
  return t;
}

// The numeric combo ids repeat CGeoAdvancedContextSettings::kComboIds. The group box reaches the
// bottom edge exactly, 27 + 18 = 45, so there is no room for a further row.
const zwin::DialogTemplate& Advanced() {
  static const zwin::DialogTemplate t = ChildTemplate(
      322, 45,
      {{kStatic, u"Shared Edges:", kNoId, 3, 3, 56, 8, kLabel, true},
       {kCombo, u"", 1045, 59, 1, 45, 100, kDropList, true},
       {kStatic, u"Time Out:", kNoId, 3, 17, 52, 8, kLabel, true},
       {kCombo, u"", 1046, 59, 15, 45, 100, kDropDown, true},
       {kStatic, u"Aspect Ratio:", kNoId, 3, 31, 52, 8, kLabel, true},
       {kCombo, u"", 1047, 59, 29, 45, 100, kDropDown, true},
       {kStatic, u"Save Target Edges:", kNoId, 107, 3, 72, 8, kLabel, true},
       {kCombo, u"", 1048, 179, 1, 48, 100, kDropList, true},
       {kStatic, u"Target Caching:", kNoId, 107, 17, 72, 8, kLabel, true},
       {kCombo, u"", 1049, 179, 15, 48, 100, kDropList, true},
       {kStatic, u"First Level:", kNoId, 231, 3, 42, 8, kLabel, true},
       {kCombo, u"", 1205, 273, 1, 46, 100, kDropDown, true},
       {kStatic, u"Last Level:", kNoId, 231, 17, 42, 8, kLabel, true},
       {kCombo, u"", 1206, 273, 15, 46, 100, kDropDown, true},
       {kButton, u"", CGeoAdvancedContextSettings::kActiveEdgesGroupId, 105, 27, 215, 18, kGroup, true},
       {kStatic, u"Active Edges:", CGeoAdvancedContextSettings::kActiveEdgesLabelId, 109, 33, 48, 8, kLabel, true},
       {zwin::TRACKBAR_CLASSW, u"", CGeoAdvancedContextSettings::kActiveEdgesTrackbarId, 157, 30, 110, 14, kTrackbar,
        true},
       {kCombo, u"", CGeoAdvancedContextSettings::kActiveEdgesComboId, 269, 31, 48, 100, kDropDown, true}});
  return t;
}

// TabsOf gives this page to every context type that has tabs, so its layout serves geometric,
// circle and ellipse contexts alike.
const zwin::DialogTemplate& LineExtractor() {
  static const zwin::DialogTemplate t =
      ChildTemplate(323, 45, {{kButton, u"Smoothness", kNoId, 3, 1, 200, 43, kGroup, true},
                              {zwin::TRACKBAR_CLASSW, u"", CLineExtractor::kSmoothnessTrackbarId, 8, 10, 190, 14,
                               kTrackbar, true},
                              {kCombo, u"", CLineExtractor::kSmoothnessId, 8, 27, 60, 100, kDropDown, true},
                              {kStatic, u"Detail Level:", kNoId, 212, 6, 60, 8, kLabel, true},
                              {kCombo, u"", CLineExtractor::kDetailLevelId, 212, 17, 80, 100, kDropList, true}});
  return t;
}

// The entry keeps the address of t, not a copy, so the template has to outlive the registration.
// The builders above return function-local statics, which do.
void Add(zwin::HMODULE module, std::uint32_t id, const zwin::DialogTemplate& t) {
  zwin::ResourceEntry e;
  e.type = zwin::RT_DIALOG;
  e.id = id;
  e.dialog = &t;
  zwin::AddResource(module, e);
}

}  // namespace

void RegisterContextPageTemplates() {
  const zwin::HMODULE module = EditorResourceModule();
  Add(module, kContextSheetTemplate, Sheet());
  Add(module, kGeoContextNormalTemplate, Normal());
  Add(module, kGeoAdvancedTemplate, Advanced());
  Add(module, kLineExtractorTemplate, LineExtractor());
  // Both ids get the result of one function, so circle and ellipse pages share a layout; TabsOf
  // still tells them apart by id and page class.
  Add(module, kCircleContextTemplate, ShapeContextPageTemplate());
  Add(module, kEllipseContextTemplate, ShapeContextPageTemplate());
  Add(module, kFurtherControlsTemplate, FurtherControlsTemplate());
}

// Later calls do nothing, and a thread that calls during the first run waits until all the
// templates are registered.
void RegisterLayoutTemplates() {
  static std::once_flag once;
  std::call_once(once, [] {
    const zwin::HMODULE module = EditorResourceModule();
    Add(module, kLayoutTemplate, Layout());
    Add(module, kOperationsTemplate, Operations());
    RegisterContextPageTemplates();
  });
}
