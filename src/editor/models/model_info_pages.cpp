/*
 * Shows the selected model's numbers on two pages: one with its allocation and reference point,
 * and one with its model box and a sketch of its shape. Both pages have their templates built in
 * code and registered from their constructors. An update reads the context and the model index,
 * blanks the texts when these do not name one model, and otherwise inquires each value from the
 * library and formats it. The sketch is not stored: each paint inquires its values again, and the
 * box page's update clears the old sketch and forces a paint.
 */
#include "editor/models/model_info_pages.h"

#include <mutex>
#include <utility>

#include "editor/controls/inquiry_helpers.h"
#include "editor/core/document.h"
#include "editor/core/window_scope.h"
#include "editor/models/model_view_page.h"
#include "editor/models/shape_properties.h"
#include "platform/mfc/afxgdi.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resources.h"
#include "platform/ui/win32_numbers.h"

IMPLEMENT_DYNCREATE(CModelPropertiesAllocInfo, CSettingsPageBase)
IMPLEMENT_DYNCREATE(CModelPropertiesMoreModelInfo, CSettingsPageBase)

BEGIN_MESSAGE_MAP(CModelPropertiesMoreModelInfo, CSettingsPageBase)
  ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {

using zwin::DWORD;

constexpr ZorInt64 kNumberOfModels = 302;
constexpr ZorInt64 kModelKind = 162;
constexpr ZorInt64 kAutomaticKind = 0x40000;
// This or kAsDouble is added to an inquire type, and the variable passed for the answer must have
// the matching type, ZorInt64 or double.
constexpr ZorInt64 kAsInteger = 0x8000000000LL;  // the answer written as a 64-bit integer
constexpr ZorInt64 kAsDouble = 0x5000000000LL;   // the answer written as a double
constexpr ZorInt64 kSizeX = 2, kSizeY = 3;
constexpr ZorInt64 kPolarity = 4;
constexpr ZorInt64 kReferenceX = 6, kReferenceY = 7;
constexpr ZorInt64 kBoxOffsetX = 312, kBoxOffsetY = 313;
constexpr ZorInt64 kBoxSizeX = 314, kBoxSizeY = 315;
constexpr ZorInt64 kDisplacementX = 237, kDisplacementY = 238;
constexpr ZorInt64 kCircleContext = 0x10000;
constexpr ZorInt64 kEllipseContext = 0x20000;
// The group box ends this far below its last shown text.
constexpr int kGroupMargin = 10;
constexpr int kNoId = 0xFFFF;

// ---- Templates 2013 and 2015 ------------------------------------------------------------------------

constexpr DWORD kChild = zwin::WS_CHILD;
constexpr DWORD kShown = zwin::WS_VISIBLE;
constexpr DWORD kValueStyle = zwin::SS_RIGHT | zwin::SS_SUNKEN;

// Adds WS_CHILD to each item, and WS_VISIBLE unless the caller passes false for visible.
zwin::DialogItemTemplate Item(const char16_t* cls, const char16_t* text, int id, short x, short y, short cx, short cy,
                              DWORD style, bool visible = true) {
  return zwin::DialogItemTemplate{cls, text, id, x, y, cx, cy, kChild | (visible ? kShown : 0) | style, 0};
}

struct CInfoRow {
  int valueId;
  int labelId;
  const char16_t* label;
};

const zwin::DialogTemplate& AllocInfoTemplate() {
  static const zwin::DialogTemplate t = [] {
    // Only the displacement labels have ids, because only these two rows are hidden and shown at
    // run time, label and value together.
    static constexpr CInfoRow kRows[] = {
        {kInfoOffsetXId, kNoId, u"Offset X:"},
        {kInfoOffsetYId, kNoId, u"Offset Y:"},
        {kInfoSizeXId, kNoId, u"Size X:"},
        {kInfoSizeYId, kNoId, u"Size Y:"},
        {kInfoReferenceXId, kNoId, u"Reference X:"},
        {kInfoReferenceYId, kNoId, u"Reference Y:"},
        {kInfoDisplacementXId, kInfoDisplacementXLabelId, u"Max Displ. X:"},
        {kInfoDisplacementYId, kInfoDisplacementYLabelId, u"Max Displ. Y:"},
    };
    zwin::DialogTemplate d = ModelPageTemplate(116, 117);
    d.items.push_back(Item(u"BUTTON", u"Allocation", kAllocationGroupId, 6, 0, 108, 117, zwin::BS_GROUPBOX));
    // Eight rows at a step of 13 start at 11, so the last starts at 102 and ends at 112, inside
    // the group's height of 117. A ninth row would need a taller page.
    short y = 11;
    for (const CInfoRow& row : kRows) {
      // The label is 8 high and the value 10, so one unit of extra offset centres the label beside
      // its value.
      d.items.push_back(Item(u"STATIC", row.label, row.labelId, 12, static_cast<short>(y + 1), 50, 8, zwin::SS_LEFT));
      d.items.push_back(Item(u"STATIC", u"", row.valueId, 64, y, 44, 10, kValueStyle));
      y = static_cast<short>(y + 13);
    }
    return d;
  }();
  return t;
}

const zwin::DialogTemplate& MoreModelInfoTemplate() {
  static const zwin::DialogTemplate t = [] {
    static constexpr CInfoRow kRows[] = {
        {kInfoSizeXId, kNoId, u"Size X:"},
        {kInfoSizeYId, kNoId, u"Size Y:"},
        {kInfoOffsetXId, kNoId, u"Offset X:"},
        {kInfoOffsetYId, kNoId, u"Offset Y:"},
    };
    zwin::DialogTemplate d = ModelPageTemplate(149, 55);
    d.items.push_back(Item(u"BUTTON", u"Model Box", kNoId, 1, 0, 69, 54, zwin::BS_GROUPBOX));
    // Four rows at a step of 11 start at 10, 21, 32 and 43; the last ends at 53, just inside the
    // group box of 54.
    short y = 10;
    for (const CInfoRow& row : kRows) {
      d.items.push_back(Item(u"STATIC", row.label, row.labelId, 4, static_cast<short>(y + 1), 36, 8, zwin::SS_LEFT));
      d.items.push_back(Item(u"STATIC", u"", row.valueId, 40, y, 27, 10, kValueStyle));
      y = static_cast<short>(y + 11);
    }
    // The frame is created hidden, since only its rectangle is wanted: FrameRect reads it as the
    // sketch's area.
    d.items.push_back(Item(u"STATIC", u"", kModelBoxFrameId, 71, 4, 77, 50, zwin::SS_LEFT, false));
    return d;
  }();
  return t;
}

// ---- Inquiries ---------------------------------------------------------------------------------------

ZorInt64 ModelCount(ZorId context) {
  if (context == 0) return 0;
  return ZkelInquire(context, Z_CONTEXT, kNumberOfModels, nullptr);
}

// One model of the context: a selection of none or of every model names no model to inquire.
bool NamesOneModel(ZorId context, ZorInt64 index) {
  // With three models the indices 0 to 2 pass, while -1 and 3 fail. A zero context counts no
  // models, so it fails for any index.
  const ZorInt64 count = ModelCount(context);
  return count > 0 && index >= 0 && index < count;
}

// Adding Z_SUPPORTED asks whether the type can be inquired for this model. The answer is the
// return value, so no variable is passed.
bool Supports(ZorId context, ZorInt64 index, ZorInt64 type) {
  return ZkelInquire(context, index, type + Z_SUPPORTED, nullptr) != 0;
}

// An unsupported type gives 0, so the page shows 0 for it.
ZorInt64 IntegerWhenSupported(ZorId context, ZorInt64 index, ZorInt64 type) {
  ZorInt64 value = 0;
  if (Supports(context, index, type)) ZkelInquire(context, index, type + kAsInteger, &value);
  return value;
}

// Does not test for support first, so callers pass a type that suits the model. The result stays
// 0.0 if the inquiry writes nothing.
double Real(ZorId context, ZorInt64 index, ZorInt64 type) {
  double value = 0.0;
  ZkelInquire(context, index, type + kAsDouble, &value);
  return value;
}

// The model's reference point, else the reference setting with its default resolved.
double Reference(ZorId context, ZorInt64 index, ZorInt64 type, ZorInt64 setting) {
  // The two branches ask for different types: type is the model's own value, setting the one to
  // fall back on. Callers must pass both for the same axis, such as kReferenceX with
  // Z_REFERENCE_X.
  double value = 0.0;
  if (Supports(context, index, type))
    ZkelInquire(context, index, type + kAsDouble, &value);
  else
    InquireResolvingDefault(context, index, setting + kAsDouble, &value);
  return value;
}

zwin::CString Formatted(const char16_t* format, ZorInt64 value) {
  zwin::CString text;
  text.Format(format, value);
  return text;
}

zwin::CString Formatted(const char16_t* format, double value) {
  zwin::CString text;
  text.Format(format, value);
  return text;
}

// The inquire types of the sketch's values by model kind, in the order the sketch takes them; the
// count is 0 for a kind without a sketch.
struct CSketchValues {
  // Only the first count entries of types are read; the zeros after them are filler.
  int count;
  ZorInt64 types[4];
};

// The values reach DrawShapeSketch by position, so the order inside each list matters. For a
// cross, type 233 comes before 232 on purpose of that order and must not be sorted.
CSketchValues SketchValuesOf(ZorInt64 kind) {
  switch (kind) {
    case Z_CIRCLE: return {1, {64, 0, 0, 0}};
    case Z_CROSS: return {4, {Z_WIDTH, Z_HEIGHT, 233, 232}};
    case Z_RING: return {2, {234, 235, 0, 0}};
    case Z_SQUARE: return {1, {Z_WIDTH, 0, 0, 0}};
    case Z_ELLIPSE:
    case Z_RECTANGLE:
    case Z_TRIANGLE:
    case Z_DIAMOND: return {2, {Z_WIDTH, Z_HEIGHT, 0, 0}};
    default: return {0, {0, 0, 0, 0}};
  }
}

// The simple-shape fill of Z_DEFAULT: a circle in a circle context, the width-and-height kinds in
// an ellipse context.
bool IsSimpleShapeVariant(ZorInt64 kind, ZorInt64 contextType) {
  // The kind and the context have to match: a circle in an ellipse context is not simple, and a
  // cross, ring or square is not simple in any context.
  if (kind == Z_CIRCLE) return contextType == kCircleContext;
  if (kind == Z_ELLIPSE || kind == Z_RECTANGLE || kind == Z_TRIANGLE || kind == Z_DIAMOND)
    return contextType == kEllipseContext;
  return false;
}

}  // namespace

void RegisterModelInfoTemplates() {
  // Both page constructors call this for each page made, but only the first call adds the
  // templates.
  static std::once_flag once;
  std::call_once(once, [] {
    const zwin::HMODULE module = EditorResourceModule();
    const std::pair<std::uint32_t, const zwin::DialogTemplate*> templates[] = {
        {kAllocInfoTemplate, &AllocInfoTemplate()}, {kMoreModelInfoTemplate, &MoreModelInfoTemplate()}};
    for (const auto& [id, dialog] : templates) {
      zwin::ResourceEntry e;
      e.type = zwin::RT_DIALOG;
      e.id = id;
      e.dialog = dialog;
      zwin::AddResource(module, e);
    }
  });
}

// ---- The allocation page ------------------------------------------------------------------------------

CModelPropertiesAllocInfo::CModelPropertiesAllocInfo() : CSettingsPageBase(kAllocInfoTemplate) {
  // Registering here has the template in place before the finished page can be given its window.
  RegisterModelInfoTemplates();
}

CModelPropertiesAllocInfo::~CModelPropertiesAllocInfo() = default;

void CModelPropertiesAllocInfo::OnInitialUpdate() {
  CSettingsPageBase::OnInitialUpdate();
  // The first fill comes after the base class's own initial update, so the page does not show
  // empty texts until the next refresh.
  Refresh(false);
}

// The page does not act on the notification itself but hands it to its parent page.
void CModelPropertiesAllocInfo::OnValueApplied() { ForwardToParentPage(*this, CPageNotification::kValueApplied); }

void CModelPropertiesAllocInfo::OnValueEdited() { ForwardToParentPage(*this, CPageNotification::kValueEdited); }

void CModelPropertiesAllocInfo::Refresh(bool) { UpdateControls(false); }

void CModelPropertiesAllocInfo::UpdateControls(bool) {
  // A refresh can arrive before the window exists; there are no controls to fill then.
  if (!m_hWnd) return;
  static constexpr int kTexts[] = {kInfoOffsetXId, kInfoOffsetYId,    kInfoSizeXId,
                                   kInfoSizeYId,   kInfoReferenceXId, kInfoReferenceYId};
  const ZorId context = GetSynthPageContextId(*this);
  const ZorInt64 index = GetSynthPageModelIndex(*this);
  // Without one model to inquire, the six texts are blanked and disabled, the displacement rows
  // hidden and the group box shortened, so no number of an earlier model stays on the page.
  if (!NamesOneModel(context, index)) {
    for (int id : kTexts) {
      SetDlgItemText(id, u" ");
      zwin::EnableWindow(zwin::GetDlgItem(m_hWnd, id), zwin::FALSE);
    }
    ShowDisplacementRows(false);
    EndGroupBelow(kInfoReferenceYId);
    return;
  }

  // An earlier update without a model may have disabled the texts, so they are enabled again each
  // time.
  for (int id : kTexts) zwin::EnableWindow(zwin::GetDlgItem(m_hWnd, id), zwin::TRUE);
  SetDlgItemText(kInfoOffsetXId, Formatted(u"%d", IntegerWhenSupported(context, index, Z_ALLOC_OFFSET_X)));
  SetDlgItemText(kInfoOffsetYId, Formatted(u"%d", IntegerWhenSupported(context, index, Z_ALLOC_OFFSET_Y)));
  SetDlgItemText(kInfoSizeXId, Formatted(u"%d", IntegerWhenSupported(context, index, kSizeX)));
  SetDlgItemText(kInfoSizeYId, Formatted(u"%d", IntegerWhenSupported(context, index, kSizeY)));
  SetDlgItemText(kInfoReferenceXId, Formatted(u"%.2f", Reference(context, index, kReferenceX, Z_REFERENCE_X)));
  SetDlgItemText(kInfoReferenceYId, Formatted(u"%.2f", Reference(context, index, kReferenceY, Z_REFERENCE_Y)));

  // kind starts at 0, so if the inquiry writes nothing the model is treated as not automatic and
  // the displacement rows stay hidden.
  ZorInt64 kind = 0;
  ZkelInquire(context, index, kModelKind + kAsInteger, &kind);
  if (kind == kAutomaticKind) {
    SetDlgItemText(kInfoDisplacementXId, Formatted(u"%.2f", Real(context, index, kDisplacementX)));
    SetDlgItemText(kInfoDisplacementYId, Formatted(u"%.2f", Real(context, index, kDisplacementY)));
    EndGroupBelow(kInfoDisplacementYId);
    ShowDisplacementRows(true);
  } else {
    ShowDisplacementRows(false);
    EndGroupBelow(kInfoReferenceYId);
  }
}

// Hides or shows each label along with its value. The group box does not follow by itself, so
// callers pair this with EndGroupBelow.
void CModelPropertiesAllocInfo::ShowDisplacementRows(bool show) {
  for (int id : {kInfoDisplacementXLabelId, kInfoDisplacementYLabelId, kInfoDisplacementXId, kInfoDisplacementYId})
    zwin::ShowWindow(zwin::GetDlgItem(m_hWnd, id), show ? zwin::SW_SHOW : zwin::SW_HIDE);
}

// Changes only the height of the group box so that it ends just below the given text. Both
// rectangles are in screen pixels, so their difference needs no conversion: with the box's top at
// 100 and the text's bottom at 250, the new height is 250 + 10 - 100 = 160. A hidden text still
// has a rectangle, so it does not matter whether the rows are shown before or after this call.
void CModelPropertiesAllocInfo::EndGroupBelow(int textId) {
  const zwin::HWND group = zwin::GetDlgItem(m_hWnd, kAllocationGroupId);
  const zwin::HWND text = zwin::GetDlgItem(m_hWnd, textId);
  if (!group || !text) return;
  zwin::RECT g{}, t{};
  zwin::GetWindowRect(group, &g);
  zwin::GetWindowRect(text, &t);
  // SWP_NOMOVE makes the call ignore the position 0, 0, and SWP_NOZORDER the null window, so the
  // box keeps its place and its order among the controls.
  zwin::SetWindowPos(group, nullptr, 0, 0, g.right - g.left, t.bottom + kGroupMargin - g.top,
                     zwin::SWP_NOMOVE | zwin::SWP_NOZORDER | zwin::SWP_NOACTIVATE);
}

// ---- The model-box page -------------------------------------------------------------------------------

CModelPropertiesMoreModelInfo::CModelPropertiesMoreModelInfo() : CSettingsPageBase(kMoreModelInfoTemplate) {
  RegisterModelInfoTemplates();
}

CModelPropertiesMoreModelInfo::~CModelPropertiesMoreModelInfo() = default;

void CModelPropertiesMoreModelInfo::DoDataExchange(zwin::CDataExchange* dx) {
  zwin::DDX_Control(dx, kModelBoxFrameId, m_frame);
}

void CModelPropertiesMoreModelInfo::OnValueApplied() { ForwardToParentPage(*this, CPageNotification::kValueApplied); }

void CModelPropertiesMoreModelInfo::OnValueEdited() { ForwardToParentPage(*this, CPageNotification::kValueEdited); }

// Takes the index from the document, not from the parent page as the allocation page does. Without
// a CDoc the index is -1 and the result false. Both outputs are written in either case, so callers
// must test the result before they use them.
bool CModelPropertiesMoreModelInfo::SelectedModel(ZorId* context, ZorInt64* index) const {
  const auto* document = dynamic_cast<const CDoc*>(GetDocument());
  *context = GetOwningPaneContextId(*this);
  *index = document ? document->selectedModel : -1;
  return NamesOneModel(*context, *index);
}

// Gives the frame in the page's client coordinates, which the client DC draws in. The rectangle is
// empty when the window or the frame does not exist.
zwin::RECT CModelPropertiesMoreModelInfo::FrameRect() const {
  zwin::RECT r{0, 0, 0, 0};
  const zwin::HWND frame = m_hWnd ? zwin::GetDlgItem(m_hWnd, kModelBoxFrameId) : nullptr;
  if (!frame) return r;
  zwin::GetWindowRect(frame, &r);
  ScreenToClient(&r);
  return r;
}

void CModelPropertiesMoreModelInfo::UpdateControls(bool) {
  if (!m_hWnd) return;
  // Clear the sketch's area, its dimension lines and labels around the frame.
  {
    // The sketch draws outside the frame too, so the cleared area reaches 20 pixels past its top,
    // right and bottom. With a frame from (100, 30) to (200, 100), the rectangle runs from (105,
    // 10) to (220, 120).
    const zwin::RECT f = FrameRect();
    zwin::CBrush face(zwin::GetSysColor(zwin::COLOR_BTNFACE));
    zwin::CClientDC dc(this);
    const int saved = dc.SaveDC();
    // The null pen leaves out the outline, so only the fill in the dialog's face colour is drawn.
    dc.SelectStockObject(zwin::NULL_PEN);
    dc.SelectObject(&face);
    dc.Rectangle(f.left + 5, f.top - 20, f.right + 20, f.bottom + 20);
    // Puts the former brush back, so face is no longer selected in the DC when it is destroyed at
    // the end of the block.
    dc.RestoreDC(saved);
  }

  static constexpr int kTexts[] = {kInfoOffsetXId, kInfoOffsetYId, kInfoSizeXId, kInfoSizeYId};
  ZorId context = 0;
  ZorInt64 index = -1;
  // The old sketch is already cleared here, and DrawSketch makes the same test, so a later paint
  // does not bring it back.
  if (!SelectedModel(&context, &index)) {
    for (int id : kTexts) SetDlgItemText(id, u"");
    return;
  }
  {
    // The block keeps the wait cursor on during the inquiries only and ends it before the repaint
    // below.
    zwin::CWaitCursor wait;
    const double offsetX = Real(context, index, kBoxOffsetX);
    const double offsetY = Real(context, index, kBoxOffsetY);
    // Each axis falls back on its own to the model's plain size when the box size is not
    // supported.
    const double sizeX = Real(context, index, Supports(context, index, kBoxSizeX) ? kBoxSizeX : kSizeX);
    const double sizeY = Real(context, index, Supports(context, index, kBoxSizeY) ? kBoxSizeY : kSizeY);
    SetDlgItemText(kInfoOffsetXId, Formatted(u"%.2f", offsetX));
    SetDlgItemText(kInfoOffsetYId, Formatted(u"%.2f", offsetY));
    SetDlgItemText(kInfoSizeXId, Formatted(u"%.2f", sizeX));
    SetDlgItemText(kInfoSizeYId, Formatted(u"%.2f", sizeY));
  }
  // RDW_UPDATENOW has the paint handled before this call returns, so the sketch of the new model
  // appears together with its texts.
  zwin::RedrawWindow(m_hWnd, nullptr, nullptr, zwin::RDW_INVALIDATE | zwin::RDW_ERASE | zwin::RDW_UPDATENOW);
}

void CModelPropertiesMoreModelInfo::OnPaint() {
  // The base class paints first, so the sketch is drawn on top of its output.
  CSettingsPageBase::OnPaint();
  DrawSketch();
}

// Reads everything from the library again, so it needs no state from UpdateControls. It draws
// nothing when no single model is selected or the kind has no sketch.
void CModelPropertiesMoreModelInfo::DrawSketch() {
  ZorId context = 0;
  ZorInt64 index = -1;
  if (!SelectedModel(&context, &index)) return;
  ZorInt64 kind = 0;
  ZkelInquire(context, index, kModelKind + kAsInteger, &kind);
  const CSketchValues types = SketchValuesOf(kind);
  if (types.count == 0) return;
  double values[4] = {0.0, 0.0, 0.0, 0.0};
  // A ring fills values[0] from type 234 and values[1] from 235; the two unused values stay 0.0.
  for (int i = 0; i < types.count; ++i) values[i] = Real(context, index, types.types[i]);
  ZorInt64 polarity = 0;
  ZkelInquire(context, index, kPolarity + kAsInteger, &polarity);
  const auto* document = dynamic_cast<const CDoc*>(GetDocument());
  // Without a document the context type counts as 0, which matches neither simple-shape context,
  // so simple is false.
  const bool simple = IsSimpleShapeVariant(kind, document ? document->contextType : 0);

  zwin::CClientDC dc(this);
  DrawShapeSketch(dc, FrameRect(), kind, values, static_cast<double>(polarity), simple);
}
