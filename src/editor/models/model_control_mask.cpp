/*
 * Lets the user paint three masks over the selected model with the mouse: don't care, flat region
 * and weight. The model view builds the display, and its hooks create one renderer for each
 * available mask kind; m_current points at the one being edited. A button press saves an undo copy
 * and paints into that renderer's mask plane, moves continue the stroke, and the release commits
 * the mask and reports the edit. The selected model, painting mode, brush values, display states
 * and undo flags live in the document, so they outlast a rebuild of the renderers. The model count
 * has to be read before the view is built, because both the renderers and the painting checks
 * depend on it.
 */
#include "editor/models/model_control_mask.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "editor/controls/inquiry_helpers.h"
#include "editor/core/document.h"
#include "editor/core/editor_state.h"
#include "editor/models/model_pages.h"
#include "editor/core/host_display.h"
#include "editor/core/module_resources.h"
#include "editor/core/mouse_forwarding_static.h"
#include "editor/core/window_scope.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/scroll.h"
#include "platform/ui/standard_controls.h"
#include "platform/ui/zwin.h"
#include "zor/buffers.h"
#include "zor/display.h"
#include "zor/graphics.h"

IMPLEMENT_DYNCREATE(CModelControlMask, CSettingsPageBase)

BEGIN_MESSAGE_MAP(CModelControlMask, CSettingsPageBase)
  ON_BN_CLICKED(kShowEdgesId, OnShowEdges)
  ON_BN_CLICKED(kShowImageId, OnShowImage)
  ON_BN_CLICKED(1028, OnEditDontCare)
  ON_BN_CLICKED(1069, OnClearDontCare)
  ON_BN_CLICKED(1070, OnUndoDontCare)
  ON_BN_CLICKED(1029, OnEditFlatRegion)
  ON_BN_CLICKED(1071, OnClearFlatRegion)
  ON_BN_CLICKED(1072, OnUndoFlatRegion)
  ON_BN_CLICKED(1030, OnEditWeight)
  ON_BN_CLICKED(1008, OnClearWeight)
  ON_BN_CLICKED(1009, OnUndoWeight)
  ON_BN_CLICKED(kFillWeightId, OnFill)
  ON_BN_CLICKED(kModelZoomInId, OnZoomIn)
  ON_BN_CLICKED(kModelZoomOutId, OnZoomOut)
  ON_NOTIFY(::zwin::NM_RELEASEDCAPTURE, kBrushTrackbarId, OnBrushReleased)
  ON_EN_CHANGE(kBrushEditId, OnBrushTextChange)
  ON_EN_CHANGE(kWeightEditId, OnWeightTextChange)
  ON_EN_KILLFOCUS(kWeightEditId, OnWeightKillFocus)
  ON_WM_HSCROLL()
  ON_WM_VSCROLL()
  ON_WM_LBUTTONDOWN()
  ON_WM_RBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_RBUTTONUP()
  ON_WM_MOUSEMOVE()
  ON_WM_CAPTURECHANGED()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

using zwin::DWORD;

constexpr ZorInt64 kInquireModelCount = 302;
constexpr ZorInt64 kInquireModelType = 162;
constexpr ZorInt64 kMaskBufferAttribute = 0x14;
// Room for a one-bit plane of 1024 by 1024: 1024 / 8 = 128 bytes a row, times 1024 rows, is
// 131072. kBrushCursorMaximum must not go beyond that side without enlarging this.
constexpr int kCursorPlaneBytes = 131072;
constexpr zwin::UINT kColourChangedMessage = kColourSetMessage;  // 2026
// The value that Clear writes into the weight mask, equal to the 127.0 with which BuildRenderers
// fills a new weight buffer. The two must stay the same, or a cleared mask differs from a fresh
// one.
constexpr std::uint8_t kWeightErase = 127;

// This array and the three below it are indexed by CMaskKind's value, as are the renderers, the
// undo flags and the document's painting mode. Their order must change together.
constexpr ZorInt64 kMaskTypes[kMaskKindCount] = {Z_DONT_CARE, Z_FLAT_REGIONS, Z_WEIGHT_REGIONS};
constexpr const char16_t* kCaptions[kMaskKindCount] = {u"Don't Care", u"Flat Region", u"Weight Mask"};
constexpr const char16_t* kUnavailableCaptions[kMaskKindCount] = {
    u"Don't Care     [Unavailable]", u"Flat Region    [Unavailable]", u"Weight Mask  [Unavailable]"};
constexpr const char16_t* kMaskTypeNames[kMaskKindCount] = {u"Z_DONT_CARE", u"Z_FLAT_REGIONS", u"Z_WEIGHT_REGIONS"};

// Model types without an image of their own: only their weights can be edited.
constexpr ZorInt64 kSyntheticTypes[] = {8, 16, 32, 64, 128, 256, 512, 8192, 32768, 65536};

int KindIndex(CMaskKind kind) { return static_cast<int>(kind); }

// The integer part of a text (0 when it starts with no number), limited to a range.
int IntegerPart(const zwin::CString& text, int minimum, int maximum) {
  // Characters outside ASCII become '?', which ends the number for strtod just as any letter
  // would, so the digits before them still count.
  std::string narrow;
  for (const char16_t* p = text.GetString(); *p != 0; ++p)
    narrow += (*p < 128) ? static_cast<char>(*p) : '?';
  const double value = std::strtod(narrow.c_str(), nullptr);
  // The limits are tested on the double, before the cast, because converting a double outside
  // int's range is undefined. With limits 1 and 64, "12.9" gives 12, "900" gives 64 and "abc"
  // reads as 0 and gives 1.
  if (!(value >= static_cast<double>(minimum))) return minimum;  // also NaN
  if (value > static_cast<double>(maximum)) return maximum;
  return static_cast<int>(value);  // truncates toward zero
}

zwin::CString Number(int value) {
  char text[24] = {};
  std::snprintf(text, sizeof text, "%d", value);
  std::u16string wide;
  for (const char* p = text; *p != 0; ++p) wide += static_cast<char16_t>(*p);
  return zwin::CString(wide.c_str());
}

// ---- Template 2005 ---------------------------------------------------------------------------------

constexpr DWORD kChild = zwin::WS_CHILD | zwin::WS_VISIBLE;
// For captions and frames that the code never looks up by id, so several items may share it.
constexpr int kNoId = 0xFFFF;

zwin::DialogItemTemplate Item(const char16_t* cls, const char16_t* text, int id, short x, short y, short cx, short cy,
                              DWORD style) {
  return zwin::DialogItemTemplate{cls, text, id, x, y, cx, cy, kChild | style, 0};
}
zwin::DialogItemTemplate Button(const char16_t* text, int id, short x, short y, short cx, DWORD style) {
  return Item(u"BUTTON", text, id, x, y, cx, 12, style | zwin::WS_TABSTOP);
}
zwin::DialogItemTemplate Label(const char16_t* text, int id, short x, short y, short cx) {
  return Item(u"STATIC", text, id, x, y, cx, 8, zwin::SS_LEFT);
}

const zwin::DialogTemplate& MaskTemplate() {
  static const zwin::DialogTemplate t = [] {
    zwin::DialogTemplate d;
    d.style = zwin::WS_CHILD | zwin::DS_CONTROL | zwin::DS_SETFONT;
    // Laid out within the page area of the model list pane: the model view as on the other model
    // pages, the painting controls in a column on its right.
    d.cx = kModelPageAreaWidth;
    d.cy = kModelPageAreaHeight;
    d.fontName = u"MS Shell Dlg";
    d.pointSize = 8;
    const DWORD radio = zwin::BS_AUTORADIOBUTTON;
    const DWORD push = zwin::BS_PUSHBUTTON;
    // The group opened by WS_GROUP on button 1028 runs to the end of the list, because no later
    // item has that style. Buttons 1028, 1029 and 1030 therefore exclude each other although push
    // buttons stand between them. Giving one of the later items WS_GROUP would split them.
    d.items = {
        Item(u"STATIC", u"", kViewFrameId, 2, 2, 146, 129, zwin::SS_BLACKRECT),
        Item(u"SCROLLBAR", u"", kModelVScrollId, 148, 2, 11, 130, zwin::SBS_VERT),
        Item(u"SCROLLBAR", u"", kModelHScrollId, 2, 131, 146, 11, zwin::SBS_HORZ),
        Item(u"EDIT", u"", kModelReadOutId, 2, 145, 81, 10, zwin::ES_READONLY | zwin::ES_LEFT | zwin::WS_BORDER),
        Label(u"Zoom:", kNoId, 84, 146, 24),
        Item(u"STATIC", u"", kModelZoomTextId, 110, 146, 16, 8, zwin::SS_LEFT),
        Item(u"BUTTON", u"", kModelZoomInId, 127, 144, 16, 13, push | zwin::BS_ICON),
        Item(u"BUTTON", u"", kModelZoomOutId, 144, 144, 16, 13, push | zwin::BS_ICON),
        Item(u"BUTTON", u"Display Options", kNoId, 163, 0, 162, 24, zwin::BS_GROUPBOX),
        Button(u"Show Edges", kShowEdgesId, 168, 9, 70, zwin::BS_AUTOCHECKBOX),
        Button(u"Show Image", kShowImageId, 245, 9, 70, zwin::BS_AUTOCHECKBOX),
        Item(u"BUTTON", u"Brush Size", kNoId, 163, 25, 162, 26, zwin::BS_GROUPBOX),
        Item(u"msctls_trackbar32", u"", kBrushTrackbarId, 167, 35, 112, 13, zwin::TBS_HORZ | zwin::WS_TABSTOP),
        Item(u"EDIT", u"", kBrushEditId, 283, 35, 36, 12, zwin::ES_LEFT | zwin::ES_AUTOHSCROLL | zwin::WS_BORDER | zwin::WS_TABSTOP),
        Item(u"BUTTON", u"Maskings", kNoId, 163, 52, 162, 82, zwin::BS_GROUPBOX),
        Label(u"Don't Care", 1194, 168, 61, 150),
        Button(u"Edit", 1028, 168, 70, 30, radio | zwin::WS_GROUP),
        Button(u"Undo", 1070, 200, 70, 30, push),
        Button(u"Clear", 1069, 232, 70, 30, push),
        Item(u"BUTTON", u"", kDontCarePickerId, 266, 70, 54, 12, zwin::BS_OWNERDRAW | zwin::WS_TABSTOP),
        Label(u"Flat Region", 1195, 168, 84, 150),
        Button(u"Edit", 1029, 168, 93, 30, radio),
        Button(u"Undo", 1072, 200, 93, 30, push),
        Button(u"Clear", 1071, 232, 93, 30, push),
        Item(u"BUTTON", u"", kFlatRegionPickerId, 266, 93, 54, 12, zwin::BS_OWNERDRAW | zwin::WS_TABSTOP),
        Label(u"Weight Mask", 1196, 168, 107, 150),
        Button(u"Edit", 1030, 168, 116, 30, radio),
        Button(u"Undo", 1009, 200, 116, 30, push),
        Button(u"Clear", 1008, 232, 116, 30, push),
        Button(u"Fill", kFillWeightId, 266, 116, 54, push),
        Item(u"BUTTON", u"Weight", kNoId, 163, 135, 162, 24, zwin::BS_GROUPBOX),
        Item(u"msctls_trackbar32", u"", kWeightTrackbarId, 167, 145, 112, 12, zwin::TBS_HORZ | zwin::WS_TABSTOP),
        Item(u"EDIT", u"", kWeightEditId, 283, 145, 36, 12, zwin::ES_LEFT | zwin::ES_AUTOHSCROLL | zwin::WS_BORDER | zwin::WS_TABSTOP),
    };
    return d;
  }();
  return t;
}

// Restores a value when the scope ends.
class CByteGuard {
 public:
  // The old value is put back rather than 0, so guards nest: a guard taken while the flag is
  // already 1 leaves it at 1, and the outer one still holds.
  explicit CByteGuard(std::uint8_t* flag) : m_flag(flag), m_old(*flag) { *flag = 1; }
  ~CByteGuard() { *m_flag = m_old; }
  CByteGuard(const CByteGuard&) = delete;
  CByteGuard& operator=(const CByteGuard&) = delete;

 private:
  std::uint8_t* m_flag;
  std::uint8_t m_old;
};

}  // namespace

void RegisterModelMaskTemplate() {
  static std::once_flag once;
  // The entry stores a pointer to the template, which is why MaskTemplate returns a function
  // static that lives until the program ends.
  std::call_once(once, [] {
    zwin::ResourceEntry e;
    e.type = zwin::RT_DIALOG;
    e.id = kModelMaskTemplate;
    e.dialog = &MaskTemplate();
    zwin::AddResource(EditorResourceModule(), e);
  });
}

CModelControlMask::CModelControlMask()
    : CSettingsPageBase(kModelMaskTemplate),
      m_view([this] {
        CModelViewPolicy policy;
        policy.zoomSlot = 2;
        policy.conversion = CModelViewConversion::kModelPixels;
        policy.finish = CModelViewFinish::kPageHook;
        // The renderers were built with the view's image, system and overlay, so they are dropped
        // before the view replaces those.
        policy.beforeBuild = [this] { ReleaseRenderers(); };
        policy.finishBuild = [this] {
          if (auto* view = dynamic_cast<CMouseForwardingStatic*>(m_view.ViewWindow())) view->SetLevels(2);
          // The palette step gets the overlay id by address and the colour table, and
          // BuildRenderers passes both to the renderers. It has to come first, or they would be
          // built with the values of the previous display.
          CModelView::BuildPaletteLut(m_view.Display(), m_view.System(), &m_overlay, m_colourTable);
          BuildRenderers();
        };
        policy.makeViewWindow = [] { return std::unique_ptr<zwin::CWnd>(new CMouseForwardingStatic); };
        return policy;
      }()),
      m_cursorPlanes(new std::uint8_t[kCursorPlaneBytes]) {
  // Both cursor planes point at these bytes. Ones in the AND mask keep the screen and ones in the
  // XOR mask flip it, so the brush cursor shows as an inverted square on light and dark images
  // alike.
  std::fill_n(m_cursorPlanes.get(), kCursorPlaneBytes, std::uint8_t{0xFF});
  RegisterModelMaskTemplate();
  RegisterModelViewResources();
}

CModelControlMask::~CModelControlMask() {
  // The renderers go first, because two of them were handed the graphics context that is freed at
  // the end. When OnDestroy has already released them this call finds only null pointers.
  ReleaseRenderers();
  for (ZorId& b : m_maskBuffers)
    if (b != 0) {
      editor_display::FreeBuffer(b);
      b = 0;
    }
  if (m_graphicContext != 0) zor::FreeGraphicContext(m_graphicContext);
}

// ---- Small helpers ---------------------------------------------------------------------------------

CDoc* CModelControlMask::Document() const { return dynamic_cast<CDoc*>(GetDocument()); }
ZorId CModelControlMask::Context() const {
  const CDoc* d = Document();
  return d ? d->contextId : 0;
}
// Without a document this gives -1, which the callers treat like no selection; kAllModels is a
// separate value and is tested on its own.
ZorInt64 CModelControlMask::Selected() const {
  const CDoc* d = Document();
  return d ? d->selectedModel : -1;
}
bool CModelControlMask::OperationRunning() const {
  const CEditorState* state = GetInteractiveApp();
  return state != nullptr && state->operationRunning.load() != 0;
}
// Tells whether the selected model's type has no image of its own. It relies on m_modelCount, so a
// caller has to refresh the count after models were added or removed; with no models it answers
// false without inquiring.
bool CModelControlMask::SelectedIsSynthetic() const {
  const ZorInt64 index = Selected();
  if (index < 0 || index == kAllModels || m_modelCount < 1) return false;
  const ZorInt64 type = ZkelInquire(Context(), index, kInquireModelType, nullptr);
  return std::find(std::begin(kSyntheticTypes), std::end(kSyntheticTypes), type) != std::end(kSyntheticTypes);
}
bool CModelControlMask::EmptyAutoModel() const {
  const ZorInt64 index = Selected();
  return index >= 0 && index != kAllModels && IsEmptyAutoDefineModelAt(Context(), index);
}
// The gate for each command and stroke that changes a mask: one existing model must be selected,
// it must not be an empty auto-defined one, and the document must not be inquire-only. Mouse moves
// pass false for testOperation, which keeps the cursor and the read-out working while an operation
// runs; the editing commands pass true.
bool CModelControlMask::PaintingAllowed(bool testOperation) const {
  const CDoc* d = Document();
  if (d == nullptr || m_modelCount < 1 || d->selectedModel == kAllModels || d->selectedModel < 0) return false;
  if (testOperation && OperationRunning()) return false;
  return d->inquireOnly == 0 && !EmptyAutoModel();
}
// Decides who handles a change: inside the pane, notifications go to the parent page; elsewhere
// the page handles them itself.
bool CModelControlMask::HostedInPane() const {
  const CDoc* d = Document();
  return d != nullptr && d->modelWindow != 0;
}
void CModelControlMask::EnableWindowById(int id, bool enable) {
  if (zwin::HWND w = zwin::GetDlgItem(m_hWnd, id)) zwin::EnableWindow(w, enable ? zwin::TRUE : zwin::FALSE);
}
void CModelControlMask::SetCheck(int id, bool checked) {
  CheckDlgButton(id, checked ? zwin::BST_CHECKED : zwin::BST_UNCHECKED);
}
bool CModelControlMask::Checked(int id) const { return IsDlgButtonChecked(id) == zwin::BST_CHECKED; }
void CModelControlMask::SetText(int id, const char* narrow) {
  std::u16string text;
  // The step through unsigned char keeps a byte above 127 from being sign-extended into a wrong
  // UTF-16 unit.
  for (const char* p = narrow; *p != 0; ++p) text += static_cast<char16_t>(static_cast<unsigned char>(*p));
  SetDlgItemText(id, text.c_str());
}
// This and WeightFromText read the member string, not the edit control, so UpdateData(TRUE) has to
// run first when the user may have typed.
int CModelControlMask::BrushFromText() const { return IntegerPart(m_brushText, kBrushMinimum, kBrushMaximum); }
int CModelControlMask::WeightFromText() const { return IntegerPart(m_weightText, kWeightMinimum, kWeightMaximum); }

void CModelControlMask::SetBrushSizeEverywhere(int size) {
  // The size goes to each existing renderer and not just the current one, because OnEdit switches
  // renderers without setting the size again. Slot 0 of brushValues holds the brush size, slot 1
  // the weight.
  for (auto& r : m_renderers)
    if (r) r->SetBrushSize(size);
  if (CDoc* d = Document()) d->brushValues[0] = size;
}

// Ties the controls to their members. The two picker slots use the same indices as the don't care
// and flat region kinds; the weight mask has no colour picker.
void CModelControlMask::DoDataExchange(zwin::CDataExchange* dx) {
  zwin::DDX_Control(dx, kBrushTrackbarId, m_brush);
  zwin::DDX_Control(dx, kWeightTrackbarId, m_weight);
  zwin::DDX_Control(dx, kDontCarePickerId, m_pickers[0]);
  zwin::DDX_Control(dx, kFlatRegionPickerId, m_pickers[1]);
  zwin::DDX_Control(dx, kModelVScrollId, m_vbar);
  zwin::DDX_Control(dx, kModelHScrollId, m_hbar);
  zwin::DDX_Control(dx, kModelZoomInId, m_zoomIn);
  zwin::DDX_Control(dx, kModelZoomOutId, m_zoomOut);
  zwin::DDX_Control(dx, kViewFrameId, m_frame);
  zwin::DDX_Check(dx, kShowEdgesId, m_showEdges);
  zwin::DDX_Check(dx, kShowImageId, m_showImage);
  zwin::DDX_Text(dx, kBrushEditId, m_brushText);
  zwin::DDX_Text(dx, kWeightEditId, m_weightText);
}

// ---- Availability, groups, enabling ----------------------------------------------------------------

void CModelControlMask::UpdateMaskAvailability() {
  const ZorId context = Context();
  const ZorInt64 index = Selected();
  for (int k = 0; k < kMaskKindCount; ++k) {
    // Starts from 0, so a kind that is unsupported, or has no single model selected, counts as
    // unavailable. Availability is inquired only after support was confirmed. BuildRenderers makes
    // no renderer for a kind left at 0, and its caption reads "[Unavailable]".
    m_availability[k] = 0;
    if (context != 0 && index >= 0 && index != kAllModels &&
        ZkelInquire(context, index, kMaskTypes[k] + Z_SUPPORTED, nullptr) != 0)
      m_availability[k] = ZkelInquire(context, index, kMaskTypes[k] + Z_AVAILABLE, nullptr);
    SetDlgItemText(kMaskKindControls[k].caption, m_availability[k] != 0 ? kCaptions[k] : kUnavailableCaptions[k]);
  }
}

// Enables or disables the controls that belong to one mask kind. Switching a group off leaves the
// document's undo flag alone, so the Undo button can come back when the group is switched on
// again.
void CModelControlMask::SetGroup(CMaskKind kind, bool on) {
  const int k = KindIndex(kind);
  const CMaskKindControls& c = kMaskKindControls[k];
  CDoc* d = Document();
  if (!on) {
    EnableWindowById(c.undo, false);
    EnableWindowById(c.clear, false);
    if (kind == CMaskKind::kWeight) {
      for (int id : {kWeightEditId, kWeightTrackbarId, kFillWeightId}) EnableWindowById(id, false);
    } else {
      EnableWindowById(kind == CMaskKind::kDontCare ? kDontCarePickerId : kFlatRegionPickerId, false);
    }
    return;
  }
  EnableWindowById(c.clear, true);
  if (kind == CMaskKind::kWeight) {
    for (int id : {kWeightEditId, kWeightTrackbarId, kFillWeightId}) EnableWindowById(id, true);
  } else {
    EnableWindowById(kind == CMaskKind::kDontCare ? kDontCarePickerId : kFlatRegionPickerId, true);
  }
  // Undo follows the document's flag, which is first brought up to date: no renderer clears it and
  // a modified renderer sets it. An unmodified renderer leaves it as it was, which keeps Undo
  // available after the renderers were rebuilt.
  std::uint8_t flag = 0;
  if (d != nullptr) {
    if (!m_renderers[k]) d->undoFlags[k] = 0;
    else if (m_renderers[k]->IsModified()) d->undoFlags[k] = 1;
    flag = d->undoFlags[k];
  }
  EnableWindowById(c.undo, flag != 0);
}

void CModelControlMask::DisableAll(bool scrollBars) {
  SetDlgItemText(kModelZoomTextId, u"");
  for (int k = 0; k < kMaskKindCount; ++k) SetGroup(static_cast<CMaskKind>(k), false);
  for (int id : {kModelZoomInId, kModelZoomOutId, kShowImageId, kShowEdgesId, kBrushEditId, kBrushTrackbarId,
                 kWeightTrackbarId, kWeightEditId, 1028, 1029, 1030})
    EnableWindowById(id, false);
  if (scrollBars)
    for (int id : {kModelHScrollId, kModelVScrollId}) EnableWindowById(id, false);
}

// Brings each control in line with the document in fixed steps. The branches first enable what the
// kind of model allows, and the last steps then disable again what an inquire-only document, an
// empty model or a missing selection forbids, so those steps must stay at the end.
void CModelControlMask::UpdateControls(bool) {
  CDoc* d = Document();
  if (d == nullptr || m_hWnd == nullptr) return;
  // 1. The display redraws after what changed.
  if (m_view.Display() != 0) {
    m_frame.SetRedraw(zwin::FALSE);
    editor_display::ControlDisplay(m_view.Display(), editor_display::kAfterZoomDisplayControl, Z_DEFAULT);
    m_frame.SetRedraw(zwin::TRUE);
    m_frame.Invalidate();
    m_frame.UpdateWindow();
  }
  // 2. The texts follow the trackbars.
  {
    // Setting an edit's text raises its change notification at once. The guard makes
    // OnBrushTextChange and OnWeightTextChange return early, so they don't handle text that
    // already comes from the trackbars.
    CByteGuard guard(&m_rewritingText);
    m_brushText = Number(m_brush.GetPos());
    SetDlgItemText(kBrushEditId, m_brushText);
    m_weightText = Number(m_weight.GetPos());
    SetDlgItemText(kWeightEditId, m_weightText);
  }
  d->brushValues[1] = m_weight.GetPos();
  if (m_current != nullptr) m_current->SetBrushSize(m_brush.GetPos());
  // 3. Nothing changes while an operation runs.
  if (OperationRunning()) {
    // After this early return the model count is not inquired and the masks are not examined, so
    // the page keeps its earlier state until a later call finds the operation finished.
    DisableAll(true);
    UpdateData(zwin::TRUE);
    return;
  }
  m_modelCount = ZkelInquire(d->contextId, Z_CONTEXT, kInquireModelCount, nullptr);
  const ZorInt64 index = d->selectedModel;
  // The user zoom is kept between 1/16 (0.0625) and 16. At exactly 16.0 the first test fails and
  // the zoom-in button is disabled; at 0.0625 the same happens to zoom-out.
  const bool zoomInOk = m_view.UserZoom() < 16.0, zoomOutOk = m_view.UserZoom() > 0.0625;
  if (m_modelCount < 1 || index == kAllModels) {
    DisableAll(m_vbar.m_hWnd != nullptr);
  } else if (SelectedIsSynthetic()) {
    // A model without an image can only have weights painted, so the weight button is checked
    // whatever the document's painting mode says, and the image option is disabled.
    UpdateMaskAvailability();
    SetCheck(1030, true);
    SetGroup(CMaskKind::kDontCare, false);
    SetGroup(CMaskKind::kFlatRegion, false);
    if (Checked(1030)) SetGroup(CMaskKind::kWeight, true);
    EnableWindowById(kModelZoomInId, zoomInOk);
    EnableWindowById(kModelZoomOutId, zoomOutOk);
    for (int id : {kBrushEditId, kBrushTrackbarId, kWeightTrackbarId, kWeightEditId}) EnableWindowById(id, true);
    if (Checked(1030)) EnableWindowById(1030, true);
    EnableWindowById(kShowImageId, false);
    EnableWindowById(kShowEdgesId, true);
  } else {
    UpdateMaskAvailability();
    const std::uint32_t mode = d->paintingMode;
    // The painting mode is the kind's index: 0 checks 1028, 1 checks 1029 and 2 checks 1030. The
    // document decides here, not the buttons, so the mode survives a change of model.
    SetCheck(1028, mode == 0);
    SetCheck(1029, mode == 1);
    SetCheck(1030, mode == 2);
    for (int k = 0; k < kMaskKindCount; ++k) SetGroup(static_cast<CMaskKind>(k), static_cast<std::uint32_t>(k) == mode);
    UpdateData(zwin::TRUE);
    EnableWindowById(kModelZoomInId, zoomInOk);
    EnableWindowById(kModelZoomOutId, zoomOutOk);
    for (int id : {kBrushEditId, kBrushTrackbarId, kWeightTrackbarId, kWeightEditId, 1028, 1029, 1030, kShowEdgesId})
      EnableWindowById(id, true);
    if (Checked(1028)) {
      EnableWindowById(kShowImageId, true);
      SetGroup(CMaskKind::kDontCare, true);
    } else if (Checked(1029)) {
      EnableWindowById(kShowImageId, true);
      SetGroup(CMaskKind::kFlatRegion, true);
    } else if (Checked(1030)) {
      // While weights are edited the image option cannot be changed; OnEdit and RedrawModelView
      // disable it in the same case.
      EnableWindowById(kShowImageId, false);
      SetGroup(CMaskKind::kWeight, true);
    }
  }
  // 8. Nothing to edit.
  if (index == kAllModels) {
    EnableWindowById(kModelZoomInId, false);
    EnableWindowById(kModelZoomOutId, false);
  }
  // Overrides the branches above: groups and brush controls that were just enabled go off again
  // when there is nothing that may be edited.
  const bool empty = EmptyAutoModel();
  if (d->inquireOnly != 0 || index == kAllModels || index == -1 || empty) {
    for (int k = 0; k < kMaskKindCount; ++k) SetGroup(static_cast<CMaskKind>(k), false);
    for (int id : {kBrushEditId, kBrushTrackbarId, kWeightTrackbarId, kWeightEditId}) EnableWindowById(id, false);
  }
  // 9. An empty view is repainted.
  if (!m_busy && (m_modelCount == 0 || index == kAllModels || index == -1 || empty))
    zwin::RedrawWindow(m_frame.m_hWnd, nullptr, nullptr, zwin::RDW_INVALIDATE | zwin::RDW_ERASE | zwin::RDW_UPDATENOW);
}

// ---- Building and redrawing ------------------------------------------------------------------------

void CModelControlMask::ReleaseRenderers() {
  // m_current is a plain pointer to an object owned by m_renderers, so it has to be cleared with
  // them. Code that paints tests it for null.
  m_current = nullptr;
  for (auto& r : m_renderers) r.reset();
}

// Runs as the last part of the view's build, when image, system, overlay and colour table exist.
// It makes a mask buffer and a renderer for each available kind and draws each of them once;
// choosing the current one is left to RedrawModelView and OnEdit.
void CModelControlMask::BuildRenderers() {
  CDoc* d = Document();
  if (d == nullptr || m_modelCount == 0) return;
  UpdateMaskAvailability();
  const ZorId image = m_view.DisplayImage();
  const ZorId system = m_view.System();
  // A size of at least 1 by 1 keeps the allocation valid when the image reports a size of 0.
  const ZorInt64 sizeX = std::max<ZorInt64>(1, editor_display::InquireBuffer(image, zor::kBufferSizeX));
  const ZorInt64 sizeY = std::max<ZorInt64>(1, editor_display::InquireBuffer(image, zor::kBufferSizeY));
  for (int k = 0; k < kMaskKindCount; ++k) {
    if (m_availability[k] == 0) continue;
    const bool weight = k == KindIndex(CMaskKind::kWeight);
    // The buffer is replaced on each build, because the image's size may have changed with the
    // model. It belongs to the page and is freed here or in the destructor.
    if (m_maskBuffers[k] != 0) editor_display::FreeBuffer(m_maskBuffers[k]);
    m_maskBuffers[k] = editor_display::AllocateBuffer(system, sizeX, sizeY, weight ? zor::kTypeSigned8 : zor::kTypeUnsigned8,
                                                      kMaskBufferAttribute);
    // The empty mask is 127 for weights, whose buffer is signed, and 0 for the other two kinds.
    if (m_maskBuffers[k] != 0) editor_display::FillBuffer(m_maskBuffers[k], weight ? 127.0 : 0.0);
    if (!weight && m_graphicContext != 0) zor::SetGraphicColour(m_graphicContext, 255.0);
    m_renderers[k].reset();
    switch (static_cast<CMaskKind>(k)) {
      case CMaskKind::kDontCare:
        // The renderers get the address of the document's selected model, so they can follow a
        // later selection. The document must therefore stay alive as long as they do.
        m_renderers[k] = std::make_unique<CDontCareRenderer>(d->contextId, &d->selectedModel, m_overlay, image, system,
                                                             m_colourTable, m_paintColours[0], m_graphicContext);
        break;
      case CMaskKind::kFlatRegion:
        m_renderers[k] = std::make_unique<CFlatRegionRenderer>(d->contextId, &d->selectedModel, m_overlay, image,
                                                               system, m_colourTable, m_paintColours[1]);
        break;
      case CMaskKind::kWeight:
        m_renderers[k] = std::make_unique<CWeightRegionRenderer>(d->contextId, &d->selectedModel, m_overlay, image,
                                                                 system, m_colourTable, m_graphicContext);
        break;
    }
    CModelViewRenderer& r = *m_renderers[k];
    // Puts the empty mask into the renderer's plane before the model is drawn, so the drawing
    // starts from known values.
    if (m_maskBuffers[k] != 0 && r.GetMaskPlane() != 0) CopyMaskBytes(m_maskBuffers[k], r.GetMaskPlane());
    // The trackbar is the source of the size once its window exists; before that the document's
    // stored size is used.
    r.SetBrushSize(m_brush.m_hWnd != nullptr ? m_brush.GetPos() : d->brushValues[0]);
    switch (static_cast<CMaskKind>(k)) {
      case CMaskKind::kDontCare: static_cast<CDontCareRenderer&>(r).DrawModel(d->selectedModel); break;
      case CMaskKind::kFlatRegion: static_cast<CFlatRegionRenderer&>(r).DrawModelWithMask(d->selectedModel); break;
      case CMaskKind::kWeight: static_cast<CWeightRegionRenderer&>(r).DrawMaskOverlay(d->selectedModel); break;
    }
  }
}

void CModelControlMask::PaintModelView() {
  if (Document() == nullptr || m_hWnd == nullptr) return;
  // The graphics context lives as long as the page.
  if (m_graphicContext == 0) {
    m_graphicContext = zor::AllocateGraphicContext(m_view.System() != 0 ? m_view.System() : zor::kDefaultSystem);
    if (m_graphicContext != 0) zor::SetGraphicColour(m_graphicContext, 255.0);
  }
  // The count must be current before Build, because the build's last hook calls BuildRenderers,
  // which makes nothing when the count is 0.
  m_modelCount = m_view.RefreshModelCount();
  m_view.Build();
}

// Selects the renderer and the button states that fit the selected model. It does nothing while
// m_busy is set, so an edit reported during a stroke, Clear, Undo or Fill does not reset the page
// in the middle of it.
void CModelControlMask::RedrawModelView() {
  CDoc* d = Document();
  if (d == nullptr || m_hWnd == nullptr || m_busy) return;
  m_modelCount = ZkelInquire(d->contextId, Z_CONTEXT, kInquireModelCount, nullptr);
  const ZorInt64 index = d->selectedModel;
  if (m_modelCount == 0 || index == kAllModels || EmptyAutoModel()) {
    if (!OperationRunning())
      for (int k = 0; k < kMaskKindCount; ++k) SetDlgItemText(kMaskKindControls[k].caption, kUnavailableCaptions[k]);
    DisableAll(true);
    for (zwin::CScrollBar* bar : {&m_hbar, &m_vbar}) {
      bar->SetScrollPos(0);
      bar->SetScrollRange(0, 0);
    }
    UpdateData(zwin::TRUE);
  } else {
    m_view.ComputeFitZoom();
    UpdateMaskAvailability();
    m_frame.SetRedraw(zwin::FALSE);
    // The paint colours carry an extra high bit, set in WindowProc; the mask removes it for the
    // picker. For example 0x400000FF is shown as 0x0000FF.
    for (int k = 0; k < 2; ++k)
      if (m_renderers[k] && m_availability[k] != 0) m_pickers[k].SetColour(m_paintColours[k] & 0xFFFFFFu);
    m_frame.SetRedraw(zwin::TRUE);
    m_frame.Invalidate();
    m_frame.UpdateWindow();
    SetText(kModelReadOutId, "x: 0   y: 0   I:0 ");
    EnableWindowById(kShowEdgesId, true);
    UpdateData(zwin::TRUE);
    CModelViewRenderer* weight = m_renderers[KindIndex(CMaskKind::kWeight)].get();
    // For a model without an image, both display options are checked and only the weight renderer
    // may become current. The document's painting mode is not written, so the earlier mode returns
    // with the next ordinary model.
    if (SelectedIsSynthetic()) {
      EnableWindowById(1028, false);
      EnableWindowById(1029, false);
      SetCheck(kShowImageId, true);
      EnableWindowById(kShowImageId, false);
      SetCheck(kShowEdgesId, true);
      m_showEdges = m_showImage = 1;
      if (weight != nullptr) {
        weight->SetShowImage(true);
        if (weight->IsActive() && weight->GetImageLayer() != 0 && m_view.DisplayImage() != 0)
          editor_display::CopyBuffer(weight->GetImageLayer(), m_view.DisplayImage());
        weight->SetShowEdges(true);
        weight->ClearDisplay();
      }
      m_current = weight;
      SetCheck(1030, true);
      SetCheck(1028, false);
      SetCheck(1029, false);
      if (weight != nullptr && Checked(1030)) {
        // OnEdit ends in UpdateControls, which sets the groups itself; the three calls after it
        // leave the weight group on and the other two off.
        OnEdit(CMaskKind::kWeight);
        SetGroup(CMaskKind::kWeight, true);
        SetGroup(CMaskKind::kDontCare, false);
        SetGroup(CMaskKind::kFlatRegion, false);
      }
    } else {
      const std::uint32_t mode = d->paintingMode;
      SetCheck(1028, mode == 0);
      SetCheck(1029, mode == 1);
      SetCheck(1030, mode == 2);
      // The stored state must be in the check box before OnEdit runs, because OnEdit calls
      // OnShowImage, which reads the box and writes the result back to the document.
      const bool showImage = d->maskDisplayStates[1] != 0;
      if (m_renderers[0] && Checked(1028)) {
        SetCheck(kShowImageId, showImage);
        EnableWindowById(kShowImageId, true);
        m_current = m_renderers[0].get();
        OnEdit(CMaskKind::kDontCare);
      } else if (m_renderers[1] && Checked(1029)) {
        SetCheck(kShowImageId, showImage);
        EnableWindowById(kShowImageId, true);
        m_current = m_renderers[1].get();
        OnEdit(CMaskKind::kFlatRegion);
      } else if (weight != nullptr && Checked(1030)) {
        SetCheck(kShowImageId, showImage);
        EnableWindowById(kShowImageId, false);
        m_current = weight;
        OnEdit(CMaskKind::kWeight);
      }
      for (int k = 0; k < kMaskKindCount; ++k)
        if (d->undoFlags[k] != 0) {
          EnableWindowById(kMaskKindControls[k].undo, true);
          break;
        }
    }
  }
  // 9.
  if (m_modelCount > 0 && index != kAllModels && !EmptyAutoModel()) m_view.UpdateZoomText();
  UpdateData(zwin::TRUE);
  const int brush = BrushFromText();
  m_brush.SetPos(brush);
  if (m_current != nullptr) m_current->SetBrushSize(brush);
  // A disabled child lets mouse messages through to its parent. This page therefore receives the
  // clicks and moves over the view and can paint in its own button handlers.
  if (zwin::CWnd* view = m_view.ViewWindow()) view->EnableWindow(zwin::FALSE);
  if (m_modelCount >= 1 && index != kAllModels) {
    m_frame.SetRedraw(zwin::FALSE);
    m_frame.BringWindowToTop();
    m_frame.SetRedraw(zwin::TRUE);
  }
}

// ---- Notifications ---------------------------------------------------------------------------------

void CModelControlMask::OnValueApplied() {
  // In the pane the parent page decides what to refresh; a page on its own has nobody to tell and
  // refreshes itself. OnValueEdited makes the same choice with the lighter UpdateControls.
  if (HostedInPane()) ForwardToParentPage(*this, CPageNotification::kValueApplied);
  else Refresh(true);
}

void CModelControlMask::OnValueEdited() {
  if (HostedInPane()) ForwardToParentPage(*this, CPageNotification::kValueEdited);
  else UpdateControls(false);
}

void CModelControlMask::Refresh(bool flag) {
  if (Document() == nullptr || m_hWnd == nullptr) return;
  // The view is rebuilt before any redraw, because the redraw picks its renderer from those the
  // build creates. UpdateControls comes last, so it sees the final selection and mask
  // availability.
  PaintModelView();
  // The pane redraws its current page; without one the page redraws itself.
  IModelViewOptions* host = HostedInPane() ? ModelViewHost(*this) : nullptr;
  if (host == nullptr || !host->RefreshModelPages()) RedrawModelView();
  UpdateControls(flag);
}

void CModelControlMask::WriteCodeText() {
  for (int k = 0; k < kMaskKindCount; ++k) {
    const CMaskKindControls& c = kMaskKindControls[k];
    for (int id : {c.edit, c.clear, c.undo}) AddCodeLine(id, u"ZkelMask", u"Index", kMaskTypeNames[k]);
  }
  EnableToolTips(zwin::TRUE);
}

void CModelControlMask::OnInitialUpdate() {
  // A second call would attach the view again and write the code text twice, so the flag is set
  // before anything else happens.
  if (m_initialised) return;
  m_initialised = 1;
  CSettingsPageBase::OnInitialUpdate();
  CDoc* d = Document();
  if (d == nullptr) return;
  m_view.Attach(this, d);
  // Slot 2 of the document's page zooms is also the zoom slot named in the view's policy, so the
  // zoom is restored from the place that policy refers to.
  m_view.SetUserZoom(d->pageZooms[2]);
  SetText(kModelReadOutId, "x: 0   y: 0   I:0");
  SetDlgItemText(kModelZoomTextId, u"");
  UpdateData(zwin::TRUE);
  m_zoomIn.SendMessage(zwin::BM_SETIMAGE, zwin::IMAGE_ICON,
                       reinterpret_cast<zwin::LPARAM>(LoadModuleIcon(zwin::MAKEINTRESOURCEW(kModelZoomInIcon))));
  m_zoomOut.SendMessage(zwin::BM_SETIMAGE, zwin::IMAGE_ICON,
                        reinterpret_cast<zwin::LPARAM>(LoadModuleIcon(zwin::MAKEINTRESOURCEW(kModelZoomOutIcon))));
  CEditorState* state = GetInteractiveApp();
  if (d->contextWindow == 0 && state != nullptr && d->systemId != 0) state->systemId = d->systemId;
  WriteCodeText();
  m_leftStroke = m_rightStroke = 0;
  for (zwin::CScrollBar* bar : {&m_vbar, &m_hbar}) {
    bar->BringWindowToTop();
    bar->SetScrollPos(0);
    bar->SetScrollRange(0, 0);
    bar->EnableWindow(zwin::FALSE);
  }
  {
    CByteGuard guard(&m_rewritingText);
    // The range is set before the position, since a trackbar limits a position to its current
    // range. Stored values are clamped as well, because the document may hold something outside
    // the limits. The guard stops the text handlers from acting on these first values.
    m_brush.SetRange(kBrushMinimum, kBrushMaximum, zwin::TRUE);
    m_brush.SetPos(static_cast<int>(std::clamp<ZorInt64>(d->brushValues[0], kBrushMinimum, kBrushMaximum)));
    m_weight.SetRange(kWeightMinimum, kWeightMaximum, zwin::TRUE);
    m_weight.SetPos(static_cast<int>(std::clamp<ZorInt64>(d->brushValues[1], kWeightMinimum, kWeightMaximum)));
    m_brushText = Number(m_brush.GetPos());
    m_weightText = Number(m_weight.GetPos());
    m_showEdges = d->maskDisplayStates[0] != 0 ? 1 : 0;
    SetCheck(kShowEdgesId, m_showEdges != 0);
    UpdateData(zwin::FALSE);
  }
  m_modelCount = m_view.RefreshModelCount();
  PaintModelView();
  Refresh(false);
  // Called directly, because Refresh may have left the redraw to the pane, and this page needs its
  // first renderer chosen in either case.
  RedrawModelView();
}

// ---- Commands ----------------------------------------------------------------------------------------

void CModelControlMask::OnEdit(CMaskKind kind) {
  CDoc* d = Document();
  if (d == nullptr) return;
  UpdateData(zwin::TRUE);
  const bool synthetic = SelectedIsSynthetic();
  // An ordinary model remembers the chosen kind. A model without an image forces weights, and
  // storing that would lose the user's choice for the next model.
  if (!synthetic) d->paintingMode = static_cast<std::uint32_t>(KindIndex(kind));
  m_current = m_renderers[KindIndex(kind)].get();
  for (int k = 0; k < kMaskKindCount; ++k) {
    CModelViewRenderer* r = m_renderers[k].get();
    if (r == nullptr) continue;
    // Exactly the chosen kind's renderer becomes active. This has to happen before OnShowImage
    // below, which copies the image to the display only for an active renderer.
    r->SetActive(k == KindIndex(kind));
    r->ClearDisplay();
  }
  if (kind != CMaskKind::kWeight) {
    d->undoFlags[KindIndex(CMaskKind::kWeight)] = 0;
  } else {
    EnableWindowById(kShowImageId, false);
    // Paint values travel as bytes that carry a signed weight. A weight of -100 is passed as 156,
    // and the cast two lines down turns 156 back into -100 for the document.
    const std::uint8_t value = static_cast<std::uint8_t>(static_cast<std::int8_t>(m_weight.GetPos()));
    if (m_current != nullptr) m_current->SetPaintValue(value);
    d->brushValues[1] = static_cast<std::int8_t>(value);
  }
  // Called with the new renderer already current, so the display is refilled and that kind's mask
  // is drawn over it.
  OnShowImage();
  m_showEdges = Checked(kShowEdgesId) ? 1 : 0;
  if (m_current != nullptr) {
    m_current->SetShowEdges(m_showEdges != 0);
    m_current->ClearDisplay();
  }
  d->maskDisplayStates[0] = static_cast<std::uint32_t>(m_showEdges);
  UpdateControls(false);
  if (kind == CMaskKind::kWeight && m_view.DisplayImage() != 0)
    editor_display::ControlBuffer(m_view.DisplayImage(), zor::kBufferChangeNotice, Z_DEFAULT);
}

void CModelControlMask::OnShowImage() {
  CDoc* d = Document();
  if (d == nullptr) return;
  m_showImage = Checked(kShowImageId) ? 1 : 0;
  d->maskDisplayStates[1] = static_cast<std::uint32_t>(m_showImage);
  if (m_current == nullptr) return;
  m_current->SetShowImage(m_showImage != 0);
  if (m_current->IsActive() && m_view.DisplayImage() != 0) {
    // The display image is first reset, either to the renderer's clean image layer or to black,
    // and the mask is drawn over it afterwards. In the opposite order the mask would be wiped out.
    if (m_showImage != 0 && m_current->GetImageLayer() != 0)
      editor_display::CopyBuffer(m_current->GetImageLayer(), m_view.DisplayImage());
    else
      editor_display::FillBuffer(m_view.DisplayImage(), 0.0);
  }
  const ZorInt64 index = d->selectedModel;
  // Each renderer class has its own drawing method, so the type of the current one is looked up;
  // one cast at most succeeds.
  if (auto* r = dynamic_cast<CDontCareRenderer*>(m_current)) r->DrawModel(index);
  else if (auto* f = dynamic_cast<CFlatRegionRenderer*>(m_current)) f->DrawModelWithMask(index);
  else if (auto* w = dynamic_cast<CWeightRegionRenderer*>(m_current)) w->DrawMaskOverlay(index);
}

void CModelControlMask::OnShowEdges() {
  CDoc* d = Document();
  if (d == nullptr) return;
  m_showEdges = Checked(kShowEdgesId) ? 1 : 0;
  if (m_current != nullptr) {
    m_current->SetShowEdges(m_showEdges != 0);
    m_current->ClearDisplay();
  }
  d->maskDisplayStates[0] = static_cast<std::uint32_t>(m_showEdges);
}

// Empties one mask, with a copy kept for Undo. The order matters: copy the plane, clear it, mark
// it modified, commit it, then report the edit.
void CModelControlMask::OnClear(CMaskKind kind) {
  CDoc* d = Document();
  const int k = KindIndex(kind);
  CModelViewRenderer* r = m_renderers[k].get();
  if (d == nullptr || r == nullptr || !PaintingAllowed(true)) return;
  // Only the kind just cleared can be undone; the flags of the other two are dropped.
  for (int i = 0; i < kMaskKindCount; ++i) d->undoFlags[i] = i == k ? 1 : 0;
  CByteGuard busy(&m_busy);
  // The source is the first argument. Taken after Clear, the copy would hold the empty mask and
  // Undo would restore nothing.
  CopyMaskBytes(r->GetMaskPlane(), r->GetUndoCopy());
  if (kind == CMaskKind::kWeight) {
    // For weights, Clear fills the plane with the current paint value, which OnFill uses too. The
    // erase value is therefore set for this one call, and the user's weight is put back
    // afterwards, or the next stroke would paint 127.
    r->SetPaintValue(kWeightErase);
    r->Clear();
    UpdateData(zwin::TRUE);
    // The weight text is limited before it becomes a signed byte: "200" never wraps.
    r->SetPaintValue(static_cast<std::uint8_t>(static_cast<std::int8_t>(WeightFromText())));
  } else {
    r->Clear();
  }
  r->SetModified(true);
  r->Commit();
  // m_busy is still set here, so if the report comes back as a refresh, RedrawModelView returns
  // without resetting the page.
  OnValueEdited();
}

void CModelControlMask::OnUndo(CMaskKind kind) {
  CModelViewRenderer* r = m_renderers[KindIndex(kind)].get();
  if (r == nullptr || !PaintingAllowed(true)) return;
  CByteGuard busy(&m_busy);
  r->Undo();
  // The modified mark makes SetGroup set the undo flag when it next enables this kind's group, so
  // the Undo button stays usable.
  r->SetModified(true);
  OnValueEdited();
}

// Works like Clear for weights but fills with the weight from the edit, which then stays the paint
// value for the strokes that follow.
void CModelControlMask::OnFill() {
  CDoc* d = Document();
  CModelViewRenderer* r = m_renderers[KindIndex(CMaskKind::kWeight)].get();
  if (d == nullptr || r == nullptr || !PaintingAllowed(true)) return;
  UpdateData(zwin::TRUE);
  const int v = WeightFromText();
  CByteGuard busy(&m_busy);
  CopyMaskBytes(r->GetMaskPlane(), r->GetUndoCopy());
  r->SetPaintValue(static_cast<std::uint8_t>(static_cast<std::int8_t>(v)));
  r->Clear();
  r->SetModified(true);
  r->Commit();
  // The trackbar is moved to the typed weight before the edit is reported, because UpdateControls
  // rewrites the weight text from the trackbar.
  m_weight.SetPos(v);
  d->brushValues[1] = m_weight.GetPos();
  OnValueEdited();
}

// Handles a colour chosen in one of the two pickers, whose control id arrives in lParam and the
// colour in wParam, and then passes every message on to the base.
zwin::LRESULT CModelControlMask::WindowProc(zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) {
  if (message == kColourChangedMessage && m_view.Display() != 0 &&
      (lParam == kDontCarePickerId || lParam == kFlatRegionPickerId)) {
    const ZorId display = m_view.Display();
    // The display is held still while the renderer changes colour. Updates are switched on again
    // only if they were on before, so a caller that had disabled them keeps that state.
    const bool updates = editor_display::InquireDisplay(display, zor::kDisplayUpdates) == Z_ENABLE;
    if (updates) editor_display::ControlDisplay(display, zor::kDisplayUpdates, Z_DISABLE);
    const int k = lParam == kDontCarePickerId ? 0 : 1;
    const auto colour = static_cast<std::uint32_t>(wParam);
    // Stored with the high bit set and the colour in the low 24 bits: 0x0000FF becomes 0x400000FF.
    // The value is kept even when no renderer exists, and the next BuildRenderers passes it on.
    m_paintColours[k] = 0x40000000u | (colour & 0xFFFFFFu);
    if (auto* r = dynamic_cast<CDontCareRenderer*>(m_renderers[k].get())) r->SetPaintColour(colour);
    if (auto* f = dynamic_cast<CFlatRegionRenderer*>(m_renderers[k].get())) f->SetPaintColour(colour);
    if (updates) editor_display::ControlDisplay(display, zor::kDisplayUpdates, Z_ENABLE);
  }
  return CSettingsPageBase::WindowProc(message, wParam, lParam);
}

// ---- View ------------------------------------------------------------------------------------------

void CModelControlMask::OnZoomIn() { m_view.ZoomIn(); }
void CModelControlMask::OnZoomOut() { m_view.ZoomOut(); }

void CModelControlMask::OnHScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar) {
  // Both trackbars and the view's horizontal scroll bar report here, and the window handle tells
  // them apart. What is neither trackbar goes to the view.
  const zwin::HWND h = bar ? bar->m_hWnd : nullptr;
  if (h != nullptr && h == m_weight.m_hWnd) {
    // Reads the low byte as a signed number, so a position of -100, whose low byte is 0x9C, comes
    // out as -100 again.
    const int pos = static_cast<std::int8_t>(static_cast<std::uint8_t>(m_weight.GetPos() & 0xFF));
    m_weightText = Number(pos);
    if (CModelViewRenderer* r = m_renderers[KindIndex(CMaskKind::kWeight)].get()) {
      r->SetPaintValue(static_cast<std::uint8_t>(static_cast<std::int8_t>(pos)));
      if (CDoc* d = Document()) d->brushValues[1] = m_weight.GetPos();
    }
    UpdateData(zwin::FALSE);
  } else if (h != nullptr && h == m_brush.m_hWnd) {
    // m_rewritingText is not set on this path, so the rewritten edit reports its change and
    // OnBrushTextChange passes the size to the renderers while the thumb is still moving.
    m_brushText = Number(m_brush.GetPos());
    UpdateData(zwin::FALSE);
  } else {
    m_view.OnScroll(true, code, position, h);
  }
  CSettingsPageBase::OnHScroll(code, position, bar);
}

void CModelControlMask::OnVScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar) {
  m_view.OnScroll(false, code, position, bar ? bar->m_hWnd : nullptr);
  CSettingsPageBase::OnVScroll(code, position, bar);
}

// ---- Brush size and weight -------------------------------------------------------------------------

void CModelControlMask::OnBrushReleased(zwin::NMHDR*, zwin::LRESULT* result) {
  // The end of a drag sends the final size to the renderers and the document directly; the guard
  // below keeps the text update from doing it again.
  const int size = m_brush.GetPos();
  SetBrushSizeEverywhere(size);
  m_brushText = Number(size);
  if (result != nullptr) *result = 0;
  CByteGuard guard(&m_rewritingText);
  UpdateData(zwin::FALSE);
}

void CModelControlMask::OnBrushTextChange() {
  // Returns when the change was made by the page itself. Without this test the SetWindowTextW call
  // below would enter the handler again.
  if (m_rewritingText) return;
  CByteGuard guard(&m_rewritingText);
  UpdateData(zwin::TRUE);
  const int v = BrushFromText();
  m_brushText = Number(v);
  if (zwin::HWND edit = zwin::GetDlgItem(m_hWnd, kBrushEditId)) {
    zwin::SetWindowTextW(edit, m_brushText);
    zwin::SendMessageW(edit, zwin::EM_SETSEL, 0, static_cast<zwin::LPARAM>(-1));
    zwin::SendMessageW(edit, zwin::EM_SCROLLCARET, 0, 0);
  }
  SetBrushSizeEverywhere(v);
  m_brush.SetPos(v);
}

void CModelControlMask::OnWeightTextChange() {
  if (m_rewritingText) return;
  CByteGuard guard(&m_rewritingText);
  UpdateData(zwin::TRUE);
  // The weight is limited before it is cast to a signed byte further down, so a number too large
  // for a byte cannot change its sign there.
  const int v = WeightFromText();
  m_weightText = Number(v);
  if (zwin::HWND edit = zwin::GetDlgItem(m_hWnd, kWeightEditId)) {
    zwin::SetWindowTextW(edit, m_weightText);
    zwin::SendMessageW(edit, zwin::EM_SETSEL, 0, static_cast<zwin::LPARAM>(-1));
    zwin::SendMessageW(edit, zwin::EM_SCROLLCARET, 0, 0);
  }
  for (auto& r : m_renderers)
    if (r) r->SetBrushSize(m_brush.GetPos());
  if (CModelViewRenderer* r = m_renderers[KindIndex(CMaskKind::kWeight)].get()) {
    r->SetPaintValue(static_cast<std::uint8_t>(static_cast<std::int8_t>(v)));
    if (CDoc* d = Document()) d->brushValues[1] = v;
  }
  m_weight.SetPos(v);
}

void CModelControlMask::OnWeightKillFocus() {
  // Leaving the edit replaces whatever was typed by the limited whole number; the guard keeps that
  // rewrite from being treated as typing.
  CByteGuard guard(&m_rewritingText);
  UpdateData(zwin::TRUE);
  m_weightText = Number(WeightFromText());
  UpdateData(zwin::FALSE);
}

// ---- Painting --------------------------------------------------------------------------------------

void CModelControlMask::OnButtonDown(bool left, zwin::POINT point) {
  if (!PaintingAllowed(true) || !m_view.IsPointInView(point)) return;
  (left ? m_leftStroke : m_rightStroke) = 1;
  // With the capture the page still gets the moves and the button release when the mouse leaves
  // the view, so a stroke begun inside always has an end.
  zwin::SetCapture(m_hWnd);
  if (m_current != nullptr) {
    m_current->SetModified(true);
    // The copy is taken before the first PaintAt or EraseAt, so Undo goes back to the mask as it
    // was before the stroke and not to one that already holds its first dab.
    CopyMaskBytes(m_current->GetMaskPlane(), m_current->GetUndoCopy());  // once per stroke
    zwin::POINT model{};
    if (m_view.ClientToModel(point, &model)) {
      const CModelPoint at{static_cast<std::int32_t>(model.x), static_cast<std::int32_t>(model.y)};
      if (left) m_current->PaintAt(at);
      else m_current->EraseAt(at);
    }
  }
  // From here until the button is released, RedrawModelView does nothing, which keeps a refresh
  // from replacing the chosen renderer during the stroke.
  m_busy = 1;
}

void CModelControlMask::OnButtonUp(bool left) {
  std::uint8_t& stroke = left ? m_leftStroke : m_rightStroke;
  if (PaintingAllowed(true) && stroke != 0) {
    // Cleared before the capture is released, because ReleaseCapture sends a capture change at
    // once. EndStroke then finds no stroke and returns.
    stroke = 0;
    if (m_current != nullptr && m_current->IsModified()) {
      // The mask is sent once per stroke, at the release; the moves in between change only the
      // renderer's plane.
      m_current->Commit();
      m_current->ClearDisplay();
    }
    // With both buttons down the capture is kept until the second one comes up, since the other
    // stroke still needs it.
    if (m_leftStroke == 0 && m_rightStroke == 0 && zwin::GetCapture() == m_hWnd) zwin::ReleaseCapture();
    OnValueEdited();
  }
  // Reset after OnValueEdited, so a refresh caused by that report still finds the flag set.
  m_busy = 0;
}

void CModelControlMask::OnLButtonDown(zwin::UINT, zwin::POINT point) {
  OnButtonDown(true, point);
  Default();
}
void CModelControlMask::OnRButtonDown(zwin::UINT, zwin::POINT point) {
  OnButtonDown(false, point);
  Default();
}
void CModelControlMask::OnLButtonUp(zwin::UINT, zwin::POINT) {
  OnButtonUp(true);
  Default();
}
void CModelControlMask::OnRButtonUp(zwin::UINT, zwin::POINT) {
  OnButtonUp(false);
  Default();
}

void CModelControlMask::OnMouseMove(zwin::UINT, zwin::POINT point) {
  if (PaintingAllowed(false)) {
    // The cursor has the brush's size on the screen, limited at both ends. A brush of 10 at zoom
    // 2.5 gives a side of 25 with the hot spot at 12; at zoom 0.05 the result 0.5 is raised to 1,
    // since a cursor needs at least one pixel.
    const double side = std::clamp(static_cast<double>(m_brush.GetPos()) * m_view.GetZoomFactor(), 1.0,
                                   static_cast<double>(kBrushCursorMaximum));
    const int s = static_cast<int>(side);
    zwin::HCURSOR cursor =
        zwin::CreateCursor(zwin::AfxGetInstanceHandle(), s / 2, s / 2, s, s, m_cursorPlanes.get(), m_cursorPlanes.get());
    zwin::CursorData data;
    m_lastCursorSide = zwin::GetCursorData(cursor, &data) ? data.width : 0;
    if (m_view.IsPointInView(point)) {
      zwin::SetCursor(cursor);
      zwin::POINT model{};
      double x = 0.0, y = 0.0;
      if (m_view.ClientToModel(point, &model, &x, &y)) {
        ZorInt64 sizeX = 1, sizeY = 1;
        m_view.ModelSize(&sizeX, &sizeY);
        // A pixel is read only inside the model's area. Outside it m_intensity keeps the last
        // value read, and the read-out shows that one.
        if (model.x >= 0 && model.x < sizeX && model.y >= 0 && model.y < sizeY && m_view.DisplayImage() != 0)
          zor::GetBufferRegion(m_view.DisplayImage(), model.x, model.y, 1, 1, &m_intensity);
        const CModelViewRenderer* weight = m_renderers[KindIndex(CMaskKind::kWeight)].get();
        // With weights active the display's 0 to 255 is shown as a signed number: 255 reads as 127
        // and 28 as -100.
        const int intensity = weight != nullptr && weight->IsActive() ? m_intensity - 128 : m_intensity;
        char text[96] = {};
        if (m_view.GetZoomFactor() <= 1.0)
          std::snprintf(text, sizeof text, "x: %d   y: %d   I:%d", static_cast<int>(model.x), static_cast<int>(model.y),
                        intensity);
        else
          std::snprintf(text, sizeof text, "x: %.0f   y: %.0f   I:%d", x, y, intensity);
        SetText(kModelReadOutId, text);
        const CModelPoint at{static_cast<std::int32_t>(model.x), static_cast<std::int32_t>(model.y)};
        // The modified mark is set on each painted move because OnButtonUp commits only a modified
        // renderer. Both buttons are tested separately, so with both held a point is painted first
        // and then erased.
        if (m_leftStroke != 0) {
          if (m_current != nullptr) {
            m_current->SetModified(true);
            m_current->PaintAt(at);
          }
          m_busy = 1;
        }
        if (m_rightStroke != 0) {
          if (m_current != nullptr) {
            m_current->SetModified(true);
            m_current->EraseAt(at);
          }
          m_busy = 1;
        }
      }
    }
    zwin::DestroyCursor(cursor);
  }
  Default();
}

// A stroke that loses its capture or its page ends without sending the mask.
void CModelControlMask::EndStroke() {
  if (m_leftStroke == 0 && m_rightStroke == 0) return;
  // The flags are cleared before ReleaseCapture for the same reason as in OnButtonUp: the capture
  // change it causes comes back here and must find nothing to do.
  m_leftStroke = m_rightStroke = 0;
  m_busy = 0;
  if (zwin::GetCapture() == m_hWnd) zwin::ReleaseCapture();
}

void CModelControlMask::OnCaptureChanged(zwin::CWnd* window) {
  // Capture passing to this window itself is the start of a stroke, not its loss. A null window
  // means that nobody holds it now, which does end the stroke.
  if (window == nullptr || window->m_hWnd != m_hWnd) EndStroke();
  Default();
}

void CModelControlMask::OnDestroy() {
  // The stroke ends while the window still exists, so the capture can be given back, and the
  // renderers are released before the base handles the destruction.
  EndStroke();
  ReleaseRenderers();
  CSettingsPageBase::OnDestroy();
}
