/*
 * Builds the dialogs of the model pages in memory as item tables and adds them to the editor's
 * resource module. Small helpers make one item each with its class and style, and each dialog's
 * function assembles its table on first use in a function-local static. Registration finds each
 * table through ModelDialogTemplate and stores its address, not a copy, in a resource entry. The
 * tables therefore have to outlive the registration, which their static storage ensures.
 */
#include "editor/models/model_dialog_templates.h"

#include <mutex>

#include "editor/core/window_scope.h"
#include "platform/ui/standard_controls.h"

namespace {

using zwin::DialogItemTemplate;
using zwin::DialogTemplate;
using zwin::DWORD;

constexpr DWORD kVisible = zwin::WS_VISIBLE;

// DS_SETFONT says that the template carries a font, so fontName and pointSize belong with that
// style. Dialog units scale with the font: another font or size here resizes every dialog below.
DialogTemplate Modal(const char16_t* caption, short cx, short cy) {
  DialogTemplate d;
  d.style = zwin::WS_POPUP | zwin::WS_CAPTION | zwin::WS_SYSMENU | zwin::DS_MODALFRAME | zwin::DS_SETFONT;
  d.cx = cx;
  d.cy = cy;
  d.caption = caption;
  d.fontName = u"MS Shell Dlg";
  d.pointSize = 8;
  return d;
}

// Passes the style on as given. An item whose style leaves out kVisible is created hidden, as
// PreviewFrame's is.
DialogItemTemplate Item(const char16_t* cls, const char16_t* text, int id, short x, short y, short cx, short cy,
                        DWORD style) {
  return DialogItemTemplate{cls, text, id, x, y, cx, cy, style, 0};
}

// All labels share id 0xFFFF, the usual id of a static that no code looks up. A text that has to
// change at run time needs an id of its own, as ValueText takes.
DialogItemTemplate Label(const char16_t* text, short x, short y, short cx) {
  return Item(u"STATIC", text, 0xFFFF, x, y, cx, 8, kVisible | zwin::SS_LEFT);
}
// ES_AUTOHSCROLL lets the user type past the visible width; without it the edit refuses text that
// does not fit.
DialogItemTemplate Edit(int id, short x, short y, short cx) {
  return Item(u"EDIT", u"", id, x, y, cx, 12, kVisible | zwin::WS_BORDER | zwin::WS_TABSTOP | zwin::ES_AUTOHSCROLL);
}
DialogItemTemplate Group(const char16_t* text, int id, short x, short y, short cx, short cy) {
  return Item(u"BUTTON", text, id, x, y, cx, cy, kVisible | zwin::BS_GROUPBOX);
}
// For a drop-down combo the height of 60 includes the opened list, so a smaller value would
// shorten the list and not the closed field.
DialogItemTemplate DropList(int id, short x, short y, short cx) {
  return Item(u"COMBOBOX", u"", id, x, y, cx, 60,
              kVisible | zwin::WS_TABSTOP | zwin::CBS_DROPDOWNLIST);
}
// The default style makes Enter press this button, so a dialog should hold only one of these.
DialogItemTemplate Ok(short x, short y, short cx) {
  return Item(u"BUTTON", u"OK", zwin::IDOK, x, y, cx, 14, kVisible | zwin::WS_TABSTOP | zwin::BS_DEFPUSHBUTTON);
}
// IDCANCEL is also the command that Esc and the caption's close box send, so all three ways out
// arrive as the same command.
DialogItemTemplate Cancel(short x, short y, short cx) {
  return Item(u"BUTTON", u"Cancel", zwin::IDCANCEL, x, y, cx, 14, kVisible | zwin::WS_TABSTOP);
}
// The sketch's frame: never shown, its rectangle is the drawing area.
DialogItemTemplate PreviewFrame(short x, short y, short cx, short cy) {
  return Item(u"STATIC", u"", kPreviewFrameId, x, y, cx, cy, zwin::SS_BLACKFRAME);
}

// The shape dialogs: the polarity row, the fields, the preview group around the frame, OK and Cancel.
const DialogTemplate& CircleTemplate() {
  // The lambda runs on the first call only, and C++ guards that call against other threads. Later
  // calls return the same object, so its address stays valid for the resource entry. The functions
  // below work the same way.
  static const DialogTemplate t = [] {
    DialogTemplate d = Modal(u"Circle Properties", 206, 52);
    // The order of the items is the tab order: radius, polarity list, OK, Cancel. Moving an item
    // in the table changes the keyboard order even if its position on screen stays the same.
    d.items = {Label(u"Radius:", 7, 8, 34),          Edit(1002, 44, 6, 46),
               Label(u"Foreground:", 7, 24, 60),     DropList(1004, 7, 34, 83),
               Group(u"Preview", kPreviewGroupId, 95, 0, 64, 50), PreviewFrame(99, 10, 49, 36),
               Ok(163, 7, 38),                       Cancel(163, 26, 38)};
    return d;
  }();
  return t;
}

const DialogTemplate& CrossTemplate() {
  static const DialogTemplate t = [] {
    DialogTemplate d = Modal(u"Cross Properties", 231, 95);
    // The polarity list 1082 has the lowest id but comes after the four edits, so Tab goes through
    // width, height, horizontal and vertical thickness before it reaches the list.
    d.items = {Group(u"Size", 0xFFFF, 97, 3, 80, 45),    Label(u"Width:", 103, 17, 32),
               Edit(1083, 137, 15, 34),                  Label(u"Height:", 103, 32, 32),
               Edit(1084, 137, 30, 34),                  Group(u"Thickness", 0xFFFF, 97, 51, 80, 42),
               Label(u"Horizontal:", 103, 64, 43),       Edit(1085, 147, 62, 26),
               Label(u"Vertical:", 103, 78, 43),         Edit(1086, 147, 76, 26),
               Label(u"Foreground:", 182, 50, 46),       DropList(1082, 182, 60, 44),
               Group(u"Preview", kPreviewGroupId, 7, 20, 86, 73), PreviewFrame(15, 37, 66, 48),
               Ok(182, 7, 42),                           Cancel(182, 24, 42)};
    return d;
  }();
  return t;
}

const DialogTemplate& RectangleTemplate() {
  static const DialogTemplate t = [] {
    DialogTemplate d = Modal(u"Rectangle Properties", 227, 62);
    // Here the polarity list comes first in the tab order, then width (1087) and height (1088).
    d.items = {Label(u"Foreground:", 7, 3, 60),        DropList(1089, 7, 12, 80),
               Group(u"Size", 0xFFFF, 7, 27, 80, 34),    Label(u"Width:", 13, 38, 30),
               Edit(1087, 45, 36, 36),                   Label(u"Height:", 13, 50, 30),
               Edit(1088, 45, 48, 36),                   Group(u"Preview", kPreviewGroupId, 90, 1, 81, 60),
               PreviewFrame(101, 19, 68, 37),            Ok(178, 7, 42),
               Cancel(178, 24, 42)};
    return d;
  }();
  return t;
}

const DialogTemplate& RingTemplate() {
  static const DialogTemplate t = [] {
    DialogTemplate d = Modal(u"Ring Properties", 213, 63);
    d.items = {Label(u"Foreground:", 7, 3, 60),        DropList(1105, 7, 12, 86),
               Group(u"Radius", 0xFFFF, 7, 27, 86, 34),  Label(u"Inner:", 13, 38, 30),
               Edit(1106, 45, 36, 40),                   Label(u"Outer:", 13, 50, 30),
               Edit(1107, 45, 48, 40),                   Group(u"Preview", kPreviewGroupId, 98, 2, 62, 59),
               PreviewFrame(101, 12, 53, 43),            Ok(165, 7, 42),
               Cancel(165, 24, 42)};
    return d;
  }();
  return t;
}

const DialogTemplate& SquareTemplate() {
  static const DialogTemplate t = [] {
    DialogTemplate d = Modal(u"Square Properties", 214, 65);
    // The width edit has id 1086, which the cross dialog uses for its vertical thickness. Ids have
    // to be unique only within one dialog, so code that handles both must know which dialog it
    // has.
    d.items = {Label(u"Foreground:", 7, 7, 60),        DropList(1109, 7, 16, 80),
               Label(u"Width:", 7, 36, 30),              Edit(1086, 40, 34, 47),
               Group(u"Preview", kPreviewGroupId, 92, 1, 68, 63), PreviewFrame(97, 21, 54, 38),
               Ok(166, 7, 42),                           Cancel(166, 24, 42)};
    return d;
  }();
  return t;
}

const DialogTemplate& MergeTemplate() {
  static const DialogTemplate t = [] {
    DialogTemplate d = Modal(u"Merge Models", 167, 36);
    d.items = {Label(u"Model 1:", 7, 7, 33),  DropList(kMergeFirstListId, 42, 5, 70),
               Label(u"Model 2:", 7, 22, 33), DropList(kMergeSecondListId, 42, 20, 70),
               Ok(118, 4, 42),                Cancel(118, 20, 42)};
    return d;
  }();
  return t;
}

const DialogTemplate& AutomaticTemplate() {
  static const DialogTemplate t = [] {
    DialogTemplate d = Modal(u"Automatic Model", 166, 62);
    // CBS_DROPDOWN keeps an edit field above the list, so a displacement that is not listed can be
    // typed. The lists made by DropList allow a choice only.
    const DWORD editable = kVisible | zwin::WS_TABSTOP | zwin::CBS_DROPDOWN | zwin::CBS_AUTOHSCROLL;
    d.items = {Group(u"Maximum Displacement", 0xFFFF, 7, 3, 100, 40),
               Label(u"X:", 14, 16, 12),
               Item(u"COMBOBOX", u"", kDisplacementXComboId, 30, 14, 70, 60, editable),
               Label(u"Y:", 14, 29, 12),
               Item(u"COMBOBOX", u"", kDisplacementYComboId, 30, 27, 70, 60, editable),
               Item(u"BUTTON", u"Define Empty Model", kEmptyModelCheckId, 7, 47, 100, 10,
                    kVisible | zwin::WS_TABSTOP | zwin::BS_AUTOCHECKBOX),
               Ok(115, 7, 44),
               Cancel(115, 24, 44)};
    return d;
  }();
  return t;
}

// Starts empty and has its own id, so the dialog can set the text later. Right alignment lines up
// the ends of the numbers in a column.
DialogItemTemplate ValueText(int id, short x, short y, short cx) {
  return Item(u"STATIC", u"", id, x, y, cx, 9, kVisible | zwin::SS_RIGHT);
}

const DialogTemplate& PropertiesTemplate() {
  static const DialogTemplate t = [] {
    DialogTemplate d = Modal(u"Properties", 181, 73);
    // The three lower groups repeat one layout 57 units apart: the boxes start at 7, 64 and 121
    // and their values at 22, 79 and 136. Move all the items of a group together. The dialog has
    // no input fields, so OK is its only button.
    d.items = {Group(u"Model Type:", 0xFFFF, 7, 3, 120, 22), ValueText(kPropertiesKindId, 13, 13, 108),
               Group(u"Offset", 0xFFFF, 7, 28, 53, 40),      Label(u"X:", 12, 40, 9),
               ValueText(kPropertiesOffsetXId, 22, 40, 33),   Label(u"Y:", 12, 53, 9),
               ValueText(kPropertiesOffsetYId, 22, 53, 33),   Group(u"Size", 0xFFFF, 64, 28, 53, 40),
               Label(u"X:", 69, 40, 9),                       ValueText(kPropertiesSizeXId, 79, 40, 33),
               Label(u"Y:", 69, 53, 9),                       ValueText(kPropertiesSizeYId, 79, 53, 33),
               Group(u"Reference", 0xFFFF, 121, 28, 53, 40),  Label(u"X:", 126, 40, 9),
               ValueText(kPropertiesReferenceXId, 136, 40, 33), Label(u"Y:", 126, 53, 9),
               ValueText(kPropertiesReferenceYId, 136, 53, 33), Ok(134, 8, 40)};
    return d;
  }();
  return t;
}

// The entry keeps the address of t, so t must be an object that lives as long as the module's
// resources, never a local one.
void AddDialog(zwin::HMODULE module, std::uint32_t id, const DialogTemplate& t) {
  zwin::ResourceEntry e;
  e.type = zwin::RT_DIALOG;
  e.id = id;
  e.dialog = &t;
  zwin::AddResource(module, e);
}

}  // namespace

// Asking for a template builds it if this is its first use. The addresses returned point to
// statics, so callers must not free them.
const zwin::DialogTemplate* ModelDialogTemplate(zwin::UINT id) {
  switch (id) {
    case kCrossPropertiesTemplate: return &CrossTemplate();
    case kRectanglePropertiesTemplate: return &RectangleTemplate();
    case kRingPropertiesTemplate: return &RingTemplate();
    case kSquarePropertiesTemplate: return &SquareTemplate();
    case kMergeModelsTemplate: return &MergeTemplate();
    case kAutomaticModelTemplate: return &AutomaticTemplate();
    case kCirclePropertiesTemplate: return &CircleTemplate();
    case kPropertiesTemplate: return &PropertiesTemplate();
    default: return nullptr;
  }
}

void RegisterModelDialogTemplates() {
  static std::once_flag once;
  // Callers may come here repeatedly or from several threads: one runs the body, the others wait
  // until it has finished, and the module gets each template once.
  std::call_once(once, [] {
    const zwin::HMODULE module = EditorResourceModule();
    // The result of ModelDialogTemplate is dereferenced without a test, so each id in this list
    // needs a case in its switch. A new template has to be added in both places.
    for (zwin::UINT id : {kCrossPropertiesTemplate, kRectanglePropertiesTemplate, kRingPropertiesTemplate,
                          kSquarePropertiesTemplate, kMergeModelsTemplate, kAutomaticModelTemplate,
                          kCirclePropertiesTemplate, kPropertiesTemplate})
      AddDialog(module, id, *ModelDialogTemplate(id));
  });
}
