/*
 * Fills and runs the pane that chooses, adds and deletes the models of a context. The selection
 * lives in the document as a model index, kAllModels or -1 for none, and the handlers change it
 * there, adjust the index list where needed and then notify the parent page through
 * OnValueApplied. Adding a model runs from AddModel through CollectParameters, which shows the
 * dialog of the kind and fills five parameters or a path, to the definition call. The index list
 * depends on its order: position i is model i, and position n, if present, is "All".
 */
#include "editor/models/model_utilities.h"

#include <memory>
#include <mutex>
#include <string>

#include "editor/controls/file_dialog.h"
#include "editor/controls/inquiry_helpers.h"
#include "editor/core/display_buffer.h"
#include "editor/core/document.h"
#include "editor/core/editor_state.h"
#include "editor/core/interactive_dialog.h"
#include "editor/core/window_scope.h"
#include "editor/models/automatic_model_dialog.h"
#include "editor/models/merge_models_dialog.h"
#include "editor/models/model_control.h"
#include "editor/models/model_definition.h"
#include "editor/models/shape_properties.h"
#include "editor/views/tab_image.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "zor/buffers.h"

IMPLEMENT_DYNCREATE(CModelUtilities, CSettingsPageBase)

BEGIN_MESSAGE_MAP(CModelUtilities, CSettingsPageBase)
  ON_BN_CLICKED(kDefineModelId, AddModel)
  ON_BN_CLICKED(kDeleteModelId, DeleteModel)
  ON_BN_CLICKED(kFirstModelId, OnFirstModel)
  ON_BN_CLICKED(kPreviousModelId, OnPreviousModel)
  ON_BN_CLICKED(kNextModelId, OnNextModel)
  ON_BN_CLICKED(kLastModelId, OnLastModel)
  ON_BN_CLICKED(kAllModelsId, OnAllModels)
  ON_CBN_SELCHANGE(kModelIndexListId, OnModelChosen)
END_MESSAGE_MAP()

namespace {

constexpr double kDefaultValue = 268435456.0;  // Z_DEFAULT as a parameter
constexpr ZorInt64 kNumberOfModels = 302;
constexpr ZorInt64 kAsInteger = 0x8000000000;
constexpr ZorInt64 kModelType = 162;
constexpr ZorInt64 kCircleContext = 0x10000;
constexpr ZorInt64 kEllipseContext = 0x20000;

// One kind of model with its two texts: the label appears in the list of kinds to define, the
// suffix behind the index of an existing model.
struct CKindRow {
  ZorInt64 kind;
  const char16_t* label;  // null: not offered in the kind list
  const char16_t* suffix;
};

// Both lookups search this table by kind, so row order does not matter here; FillModelKindList
// sets the order the user sees. The last two rows have no label because such models can be listed
// but not chosen for definition.
constexpr CKindRow kKinds[] = {
    {Z_IMAGE, u"Image", u" [Image]"},
    {Z_DXF, u"DXF File", u" [DXF]"},
    {Z_CIRCLE, u"Circle", u" [Circle]"},
    {Z_ELLIPSE, u"Ellipse", u" [Ellipse]"},
    {Z_RECTANGLE, u"Rectangle", u" [Rect.]"},
    {Z_SQUARE, u"Square", u" [Square]"},
    {Z_CROSS, u"Cross", u" [Cross]"},
    {Z_RING, u"Ring", u" [Ring]"},
    {Z_TRIANGLE, u"Triangle", u" [Triangle]"},
    {Z_DIAMOND, u"Diamond", u" [Diamond]"},
    {Z_MERGE, u"Merge Model", u" [Merge]"},
    {Z_AUTO_DEFINE, u"Auto Define", u" [Auto Def.]"},
    {0x24000004, nullptr, u" [Kel Res.]"},
    {0x28000004, nullptr, u" [Edge]"},
};

// Null means either an unknown kind or a row without a label, so a kind offered by
// FillModelKindList needs a labelled row here.
const char16_t* KindLabel(ZorInt64 kind) {
  for (const CKindRow& row : kKinds)
    if (row.kind == kind) return row.label;
  return nullptr;
}

const char16_t* RectangleCaption(ZorInt64 kind) {
  switch (kind) {
    case Z_ELLIPSE: return u"Enter Ellipse Properties";
    case Z_TRIANGLE: return u"Enter Triangle Properties";
    case Z_DIAMOND: return u"Enter Diamond Properties";
    default: return u"Enter Rectangle Properties";
  }
}

// A 16-bit text as the wide text of the W functions (pairs joined, a lone half U+FFFD).
std::wstring WideOf(const zwin::CString& text) {
  std::wstring out;
  const std::u16string& s = text.str();
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // result needs a wchar_t wider than 16 bits.
      out.push_back(static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00)));
      // The low half has been consumed with the high one; without this step it would come round
      // again as a lone half and add a U+FFFD.
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      out.push_back(static_cast<wchar_t>(0xFFFD));
    } else {
      out.push_back(static_cast<wchar_t>(c));
    }
  }
  return out;
}

// The display record of one definition: released however the definition ends.
class CDisplayRecordHold {
 public:
  CDisplayRecordHold() = default;
  // The destructor also runs when nothing was attached, and then passes a null record.
  ~CDisplayRecordHold() { CDisplayBuffer::Release(m_record, false); }
  // A copy would release the same record a second time.
  CDisplayRecordHold(const CDisplayRecordHold&) = delete;
  CDisplayRecordHold& operator=(const CDisplayRecordHold&) = delete;
  // Takes over the record without releasing one held before, so call it once per object.
  void Hold(CDisplayBuffer* record) { m_record = record; }

 private:
  CDisplayBuffer* m_record = nullptr;
};

// Builds the layout on the first call and keeps it in a static, because the resource entry stores
// its address rather than a copy of the template.
const zwin::DialogTemplate& UtilitiesTemplate() {
  static const zwin::DialogTemplate t = [] {
    using zwin::DialogItemTemplate;
    constexpr zwin::DWORD push = zwin::BS_PUSHBUTTON | zwin::WS_TABSTOP;
    constexpr zwin::DWORD list = zwin::CBS_DROPDOWNLIST | zwin::WS_TABSTOP;
    // The navigation and delete buttons start greyed; UpdateControls enables them once the context
    // has models.
    constexpr zwin::DWORD off = zwin::WS_DISABLED;
    zwin::DialogTemplate d;
    d.style = zwin::WS_CHILD | zwin::DS_CONTROL | zwin::DS_SETFONT;
    d.cx = 66;
    d.cy = 175;
    d.fontName = u"MS Shell Dlg";
    d.pointSize = 8;
    // Adds the child and visible styles that the items share, so the calls below pass just what
    // differs. Items with id 0xFFFF are captions and frames that no code addresses.
    auto add = [&d](const char16_t* cls, const char16_t* text, int id, short x, short y, short cx, short cy, zwin::DWORD style) {
      d.items.push_back(DialogItemTemplate{cls, text, id, x, y, cx, cy, zwin::WS_CHILD | zwin::WS_VISIBLE | style, 0});
    };
    add(u"BUTTON", u"Context Info", 0xFFFF, 1, 0, 63, 56, zwin::BS_GROUPBOX);
    add(u"STATIC", u"Context Type:", 0xFFFF, 4, 11, 52, 9, zwin::SS_LEFT);
    // This text and the "99" below are fillers that show until the pane writes the real context
    // type and count.
    add(u"STATIC", u"Geometric Controlled", kContextTypeTextId, 4, 21, 57, 18, zwin::SS_CENTER);
    add(u"STATIC", u"Num. Models:", 0xFFFF, 4, 43, 44, 8, zwin::SS_LEFT);
    add(u"STATIC", u"99", kModelCountId, 49, 43, 12, 9, zwin::SS_RIGHT);
    add(u"BUTTON", u"Model Index", 0xFFFF, 1, 59, 63, 44, zwin::BS_GROUPBOX);
    // The height of a drop-down combo box includes its opened list, which is why 70 units can
    // overlap the buttons placed at y = 87.
    add(u"COMBOBOX", u"", kModelIndexListId, 3, 71, 59, 70, list);
    add(u"BUTTON", u"|<", kFirstModelId, 3, 87, 10, 11, push | off);
    add(u"BUTTON", u"<<", kPreviousModelId, 13, 87, 11, 11, push | off);
    add(u"BUTTON", u"All", kAllModelsId, 25, 87, 14, 11, push | off);
    add(u"BUTTON", u">>", kNextModelId, 40, 87, 11, 11, push | off);
    add(u"BUTTON", u">|", kLastModelId, 52, 87, 10, 11, push | off);
    add(u"BUTTON", u"Model Definition", 0xFFFF, 1, 105, 63, 47, zwin::BS_GROUPBOX);
    add(u"COMBOBOX", u"", kModelKindListId, 3, 117, 59, 130, list);
    add(u"BUTTON", u"Define", kDefineModelId, 4, 133, 57, 14, push);
    add(u"BUTTON", u"", 0xFFFF, 1, 147, 63, 27, zwin::BS_GROUPBOX);
    add(u"BUTTON", u"Delete", kDeleteModelId, 4, 155, 57, 14, push | off);
    return d;
  }();
  return t;
}

}  // namespace

void RegisterModelUtilitiesTemplate() {
  static std::once_flag once;
  // Each pane's constructor comes through here, and the once flag keeps a second pane from adding
  // the same entry again.
  std::call_once(once, [] {
    zwin::ResourceEntry e;
    e.type = zwin::RT_DIALOG;
    e.id = kModelUtilitiesTemplate;
    e.dialog = &UtilitiesTemplate();
    zwin::AddResource(EditorResourceModule(), e);
  });
}

const char16_t* ContextTypeName(ZorInt64 contextType) {
  switch (contextType) {
    case Z_GEOMETRIC: return u"Geometric";
    case Z_GEOMETRIC_CONTROLLED: return u"Geometric Controlled";
    case kCircleContext: return u"Circle Shape";
    case kEllipseContext: return u"Ellipse Shape";
    default: return nullptr;
  }
}

// Falls back to an empty text rather than null, so the result can go straight into Format.
const char16_t* ModelKindSuffix(ZorInt64 kind) {
  for (const CKindRow& row : kKinds)
    if (row.kind == kind) return row.suffix;
  return u"";
}

// The base class receives just the template id; the template itself must be registered before the
// window is created from it.
CModelUtilities::CModelUtilities() : CSettingsPageBase(kModelUtilitiesTemplate) { RegisterModelUtilitiesTemplate(); }

// Null when the view has no document or one of another class, hence the check at the start of the
// handlers.
CDoc* CModelUtilities::Document() const { return dynamic_cast<CDoc*>(GetDocument()); }

void CModelUtilities::DoDataExchange(zwin::CDataExchange* dx) {
  zwin::DDX_Control(dx, kModelKindListId, m_kindList);
  zwin::DDX_Control(dx, kModelIndexListId, m_indexList);
  zwin::DDX_Control(dx, kContextTypeTextId, m_contextType);
}

// Returns 0 without a document, so callers can treat that case like an empty context.
ZorInt64 CModelUtilities::ModelCount() const {
  const CDoc* document = Document();
  return document ? InquireResolvingDefault(document->contextId, Z_CONTEXT, kNumberOfModels, nullptr) : 0;
}

bool CModelUtilities::IsGeometric() const {
  const CDoc* document = Document();
  return document && (document->contextType == Z_GEOMETRIC || document->contextType == Z_GEOMETRIC_CONTROLLED);
}

// Decides whether image and automatic models are offered in the kind list. With neither a pane
// dialog nor an application dialog the answer is false.
bool CModelUtilities::InControlMode() const {
  // The editor dialog the model list pane found; outside a pane, the editor's own dialog.
  const COkCancelInteractiveDialog* dialog = nullptr;
  if (const auto* pane = dynamic_cast<const CModelControl*>(ParentWindow())) dialog = pane->EditorDialog();
  if (!dialog)
    if (const CEditorState* state = GetInteractiveApp()) dialog = state->dialog;
  return dialog && dialog->ControlMode();
}

// Reads the kind from the entry's item data, as positions differ between context types. Returns 0
// when the list has no window or no selection, and CollectParameters turns 0 down.
ZorInt64 CModelUtilities::ChosenKind() const {
  const int i = m_kindList.m_hWnd ? m_kindList.GetCurSel() : -1;
  return i >= 0 ? static_cast<ZorInt64>(m_kindList.GetItemData(i)) : 0;
}

void CModelUtilities::OnInitialUpdate() {
  // The frame's initial update reaches every view of the tree: the pane fills itself once.
  if (m_initialised) return;
  m_initialised = 1;
  // Runs DoDataExchange, which binds the three control members; the list and text calls below need
  // them bound.
  UpdateData(zwin::FALSE);
  CDoc* document = Document();
  if (!document) return;
  if (const char16_t* name = ContextTypeName(document->contextType)) m_contextType.SetWindowText(name);
  FillModelKindList();
  AddCodeLine(kDefineModelId, u"ZkelDefine", u"", u"");
  AddCodeLine(kDeleteModelId, u"ZkelDefine", u"Z_DELETE", u"");
  EnableToolTips(zwin::TRUE);
  // With no selection yet, the last model is chosen: 3 models give index 2. This comes before the
  // index list is filled, since filling it also marks the selected entry.
  if (document->selectedModel == -1) {
    const ZorInt64 n = ZkelInquire(document->contextId, Z_CONTEXT, kNumberOfModels + kAsInteger, nullptr);
    if (n != 0) document->SelectModel(n - 1);
  }
  FillModelIndexList();
  m_kindList.SetCurSel(0);
  UpdateControls(false);
}

// Rebuilds the list of kinds for the document's context type and selects the first. A circle or
// ellipse context offers its one shape; others offer the general shapes, DXF and merging, with
// image models in control mode only.
void CModelUtilities::FillModelKindList() {
  const CDoc* document = Document();
  if (!document || !m_kindList.m_hWnd) return;
  m_kindList.ResetContent();
  std::vector<ZorInt64> kinds;
  if (document->contextType == kCircleContext) {
    kinds = {Z_CIRCLE};
  } else if (document->contextType == kEllipseContext) {
    kinds = {Z_ELLIPSE};
  } else {
    const bool control = InControlMode();
    if (control) kinds.push_back(Z_IMAGE);
    for (ZorInt64 k : {Z_DXF, Z_CIRCLE, Z_ELLIPSE, Z_RECTANGLE, Z_SQUARE, Z_CROSS, Z_RING, Z_TRIANGLE, Z_DIAMOND, Z_MERGE})
      kinds.push_back(k);
    // Automatic definition needs both control mode and a plain geometric context; a geometric
    // controlled one does not offer it.
    if (control && document->contextType == Z_GEOMETRIC) kinds.push_back(Z_AUTO_DEFINE);
  }
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const int at = m_kindList.InsertString(static_cast<int>(i), KindLabel(kinds[i]));
    // ChosenKind reads the kind back from here, so an entry added without its item data could not
    // be defined.
    m_kindList.SetItemData(at, static_cast<zwin::UINT_PTR>(kinds[i]));
  }
  m_kindList.SetCurSel(0);
}

// Rebuilds the list so that position equals model index, which the navigation handlers and
// OnModelChosen rely on. An empty context leaves the list empty, without "All".
void CModelUtilities::FillModelIndexList() {
  const CDoc* document = Document();
  if (!document || !m_indexList.m_hWnd) return;
  m_indexList.ResetContent();
  const ZorInt64 n = ModelCount();
  if (n <= 0) return;
  for (ZorInt64 i = 0; i < n; ++i) {
    const ZorInt64 kind = InquireResolvingDefault(document->contextId, i, kModelType, nullptr);
    zwin::CString text;
    // Model 2 of kind Z_CIRCLE becomes "2 [Circle]"; a kind outside the table shows the bare
    // index.
    text.Format(u"%d%s", i, ModelKindSuffix(kind));
    if (text.GetLength() > 255) text = text.Left(255);  // the entry's text buffer holds 256 characters
    m_indexList.InsertString(static_cast<int>(i), text.GetString());
  }
  // "All" goes in after the models, at position n, and only geometric contexts get it.
  if (IsGeometric()) m_indexList.InsertString(static_cast<int>(n), u"All");
  const ZorInt64 selected = document->selectedModel;
  // kAllModels is a marker and not a position, so it is translated to n. A selection of -1 passes
  // through and clears the list's choice.
  m_indexList.SetCurSel(selected == kAllModels ? static_cast<int>(n) : static_cast<int>(selected));
}

// Writes the count and context type, then sets each button from the count, the selection, the
// inquire-only state and whether an operation is running. It leaves the index list's entries
// alone; Refresh rebuilds those first.
void CModelUtilities::UpdateControls(bool) {
  const CDoc* document = Document();
  if (!document || !m_indexList.m_hWnd) return;
  const ZorInt64 n = ModelCount();
  zwin::CString count;
  count.Format(u"%d", n);
  SetDlgItemText(kModelCountId, count.GetString());
  if (const char16_t* name = ContextTypeName(document->contextType)) m_contextType.SetWindowText(name);
  const CEditorState* state = GetInteractiveApp();
  const bool running = state && state->operationRunning.load() != 0;
  const bool inquire = document->inquireOnly != 0;
  const ZorInt64 selected = document->selectedModel;
  auto enable = [this](int id, bool on) {
    // A control that the dialog does not have is passed over.
    if (zwin::HWND h = zwin::GetDlgItem(m_hWnd, id)) zwin::EnableWindow(h, on ? zwin::TRUE : zwin::FALSE);
  };
  enable(kModelKindListId, !running && !inquire);
  if (n > 0 && !running) {
    // Nothing to delete while no model is chosen.
    enable(kDeleteModelId, !inquire && selected != -1);
    // The tests compare with the ends of the range, so a lone selected model greys all four
    // arrows, while "All" leaves them enabled and they lead back to a single model.
    enable(kNextModelId, selected != n - 1);
    enable(kLastModelId, selected != n - 1);
    enable(kPreviousModelId, selected != 0);
    enable(kFirstModelId, selected != 0);
    enable(kAllModelsId, IsGeometric());
    // With a model present, only a geometric context may take another; a circle or ellipse context
    // can define its model only while it is empty, in the branch below.
    enable(kDefineModelId, !inquire && IsGeometric());
    enable(kModelIndexListId, true);
  } else {
    for (int id : {kDeleteModelId, kNextModelId, kPreviousModelId, kFirstModelId, kLastModelId, kAllModelsId, kModelIndexListId})
      enable(id, false);
    // Also reached while an operation runs, whatever the count, so running has to be tested again
    // here.
    enable(kDefineModelId, !running && !inquire && (IsGeometric() || n == 0));
  }
  UpdateData(zwin::TRUE);
}

void CModelUtilities::OnValueApplied() { ForwardToParentPage(*this, CPageNotification::kValueApplied); }
void CModelUtilities::OnValueEdited() { ForwardToParentPage(*this, CPageNotification::kValueEdited); }

// The list comes first because its entries depend on the current count, then the buttons follow
// the same state.
void CModelUtilities::Refresh(bool) {
  FillModelIndexList();
  UpdateControls(false);
}

// ---- Navigation -------------------------------------------------------------------------------------

void CModelUtilities::OnFirstModel() {
  zwin::CWaitCursor wait;
  CDoc* document = Document();
  if (!document) return;
  // Skips both 0, already first, and -1, nothing selected. The parent is notified below in either
  // case.
  if (document->selectedModel > 0) {
    const ZorInt64 n = ModelCount();
    // If the context has become empty, n - 1 is -1, which clears the selection.
    document->SelectModel(n >= 1 ? 0 : n - 1);
    m_indexList.SetCurSel(static_cast<int>(document->selectedModel));
  }
  OnValueApplied();
}

void CModelUtilities::OnPreviousModel() {
  zwin::CWaitCursor wait;
  CDoc* document = Document();
  if (!document) return;
  if (document->selectedModel > 0) {
    // "All" has no predecessor, so stepping back from it goes to the first model instead of
    // subtracting from the marker.
    if (document->selectedModel == kAllModels)
      document->SelectModel(ModelCount() >= 1 ? 0 : ModelCount() - 1);
    else
      document->SelectModel(document->selectedModel - 1);
    m_indexList.SetCurSel(static_cast<int>(document->selectedModel));
  }
  OnValueApplied();
}

void CModelUtilities::OnNextModel() {
  zwin::CWaitCursor wait;
  CDoc* document = Document();
  if (!document) return;
  const ZorInt64 n = ModelCount();
  const bool all = document->selectedModel == kAllModels;
  if (all || document->selectedModel < n - 1) {
    // From "All" this goes to the last model, otherwise one further: with 3 models, -1 leads to 0,
    // 1 leads to 2, and 2 stays.
    document->SelectModel(all ? n - 1 : document->selectedModel + 1);
    m_indexList.SetCurSel(static_cast<int>(document->selectedModel));
  }
  OnValueApplied();
}

void CModelUtilities::OnLastModel() {
  zwin::CWaitCursor wait;
  CDoc* document = Document();
  if (!document) return;
  const ZorInt64 n = ModelCount();
  // "All" is tested separately because the marker need not be below n - 1, and the last model must
  // still be reachable from it.
  const bool all = document->selectedModel == kAllModels;
  if (all || document->selectedModel < n - 1) {
    document->SelectModel(n - 1);
    m_indexList.SetCurSel(static_cast<int>(document->selectedModel));
  }
  OnValueApplied();
}

void CModelUtilities::OnAllModels() {
  zwin::CWaitCursor wait;
  CDoc* document = Document();
  if (!document) return;
  const ZorInt64 n = ModelCount();
  if (n > 0) {
    document->SelectModel(kAllModels);
    // Position n is the "All" entry, which exists only in geometric contexts; UpdateControls
    // enables the button for just those.
    m_indexList.SetCurSel(static_cast<int>(n));
  }
  OnValueApplied();
}

void CModelUtilities::OnModelChosen() {
  zwin::CWaitCursor wait;
  CDoc* document = Document();
  if (!document) return;
  const int p = m_indexList.GetCurSel();
  const ZorInt64 n = ModelCount();
  // With 3 models, positions 0 to 2 select a model and position 3 selects all. An empty choice
  // arrives as -1 and is stored as no selection.
  if (p < n)
    document->SelectModel(p);
  else if (p == n)
    document->SelectModel(kAllModels);
  OnValueApplied();
}

// ---- Adding and deleting ----------------------------------------------------------------------------

bool CModelUtilities::CollectParameters(ZorInt64 kind, ZorId modelImage, bool hasDisplay, double (&p)[5],
                                        zwin::CString& path) {
  CDoc* document = Document();
  // Copies all five values, so whatever p held before, the defaults included, is replaced by the
  // dialog's definition.
  auto take = [&p](const CModelDefinition& definition) {
    for (int i = 0; i < 5; ++i) p[i] = definition.p[i];
  };
  // Runs a shape dialog and converts its fields only after OK; on cancel p keeps the caller's
  // values. The dialog object must live past DoModal because ShapeDefinition reads from it.
  auto shape = [&](std::unique_ptr<CShapeProperties> dialog) {
    if (dialog->DoModal() != zwin::IDOK) return false;
    take(ShapeDefinition(*dialog));
    return true;
  };
  switch (kind) {
    case Z_IMAGE: {
      // The image id travels as a double like the other parameters; ids up to 2^53 survive that
      // exactly.
      p[0] = static_cast<double>(modelImage);
      const CEditorState* state = GetInteractiveApp();
      CTabImage* view = state && state->imageDisplay ? state->imageDisplay->view : nullptr;
      if (view && view->Band().IsValid()) {
        const zwin::RECT r = view->Band().GetImageRect(view->Zoom());
        p[1] = r.left;
        p[2] = r.top;
        // The band's right and bottom edges belong to it, hence the + 1: left 10 and right 19 are
        // 10 pixels. Converting before subtracting keeps the arithmetic out of int.
        p[3] = static_cast<double>(r.right) - r.left + 1;
        p[4] = static_cast<double>(r.bottom) - r.top + 1;
      } else {
        // Without a valid band the model covers the entire image, from its origin at full size.
        p[1] = 0.0;
        p[2] = 0.0;
        p[3] = static_cast<double>(zor::InquireBuffer(modelImage, zor::kBufferSizeX));
        p[4] = static_cast<double>(zor::InquireBuffer(modelImage, zor::kBufferSizeY));
      }
      return true;
    }
    case Z_DXF: {
      auto dialog = std::make_unique<CLongFileDialog>(zwin::TRUE, nullptr, nullptr, 0, kCadFileFilter, this);
      dialog->m_ofn.lpstrTitle = kCadFileTitle;
      if (dialog->DoModal() != zwin::IDOK) return false;
      // Only the path is filled; AddModel defines DXF models from the file and does not pass p.
      path = dialog->GetPathName();
      return true;
    }
    // The circle dialog also gets the addresses of p[0] and p[1]; after OK, take overwrites them
    // along with the rest.
    case Z_CIRCLE: return shape(std::make_unique<CCircleProperties>(this, document, &p[0], &p[1]));
    // These four kinds share one dialog and differ in its caption and in the kind handed to it.
    case Z_ELLIPSE:
    case Z_RECTANGLE:
    case Z_TRIANGLE:
    case Z_DIAMOND:
      return shape(std::make_unique<CRectangleProperties>(this, document, RectangleCaption(kind), kind));
    case Z_SQUARE: return shape(std::make_unique<CSquareProperties>(this));
    case Z_RING: return shape(std::make_unique<CRingProperties>(this));
    case Z_CROSS: return shape(std::make_unique<CCrossProperties>(this));
    case Z_MERGE: {
      // Merging needs models to merge, so an empty context gets a warning instead of the dialog.
      if (ZkelInquire(document->contextId, Z_CONTEXT, kNumberOfModels + kAsInteger, nullptr) == 0) {
        zwin::MessageBoxW(m_hWnd, u"No model has been defined.", u"Warning", zwin::MB_OK | zwin::MB_ICONEXCLAMATION);
        return false;
      }
      auto dialog = std::make_unique<CMergeModels>(this, document->contextId);
      if (dialog->DoModal() != zwin::IDOK) return false;
      take(MergeDefinition(*dialog));
      return true;
    }
    case Z_AUTO_DEFINE: {
      // The dialog receives pointers to these locals, which are read back only after OK. Both
      // start as the default value.
      double displacement[2] = {kDefaultValue, kDefaultValue};
      bool empty = true;
      auto dialog = std::make_unique<CAutomaticModel>(&displacement[0], &displacement[1], &empty, hasDisplay, this);
      if (dialog->DoModal() != zwin::IDOK) return false;
      take(AutomaticDefinition(displacement[0], displacement[1], empty, modelImage));
      return true;
    }
    // Reached for kind 0 too, when the list has no choice, so AddModel stops without defining
    // anything.
    default: return false;
  }
}

// Defines a model of the chosen kind: gather the image and parameters, make the definition call,
// then select the new model and notify the parent. Cancelling a dialog leaves the context and the
// selection unchanged.
void CModelUtilities::AddModel() {
  // Paints what is still pending in the pane before a modal dialog can open over it.
  UpdateWindow();
  CDoc* document = Document();
  if (!document) return;
  const CEditorState* state = GetInteractiveApp();
  const ZorInt64 kind = ChosenKind();
  if (kind == Z_IMAGE && !(state && state->currentImage)) {
    zwin::MessageBoxW(m_hWnd, u"No image document open.", u"Warning", zwin::MB_OK | zwin::MB_ICONEXCLAMATION);
    return;
  }
  zwin::CWaitCursor wait;
  double p[5] = {kDefaultValue, kDefaultValue, kDefaultValue, kDefaultValue, kDefaultValue};
  ZorId modelImage = 0;
  // Declared ahead of the dialogs so that the record stays held until the definition call is done,
  // and is released on the early return as well.
  CDisplayRecordHold record;
  const bool hasDisplay = state && state->imageDisplay;
  if (hasDisplay && state->currentImage)
    record.Hold(CDisplayBuffer::Attach(*state->currentImage, &modelImage, nullptr, kind == Z_AUTO_DEFINE));
  zwin::CString path;
  if (!CollectParameters(ChosenKind(), modelImage, hasDisplay, p, path)) return;
  {
    // A dialog may have changed the cursor, so the wait cursor is set again for the definition
    // itself.
    zwin::CWaitCursor defining;
    if (kind == Z_DXF) {
      // The converted path needs a named variable, as the call below takes a pointer into it.
      const std::wstring wide = WideOf(path);
      ZkelDefineFromFileW(document->contextId, Z_DXF, wide.c_str(), Z_DEFAULT);
    } else {
      CModelDefinition definition;
      // The list offers Z_IMAGE, but the definition is made with Z_IMAGE_UNLIMITED; other kinds
      // pass unchanged.
      definition.kind = kind == Z_IMAGE ? Z_IMAGE_UNLIMITED : kind;
      for (int i = 0; i < 5; ++i) definition.p[i] = p[i];
      DefineModel(document->contextId, definition);
    }
  }
  // A new model is taken to have the highest index. If the context is still empty after the call,
  // this gives -1, no selection.
  document->SelectModel(ModelCount() - 1);
  OnValueApplied();
}

void CModelUtilities::DeleteModel() {
  zwin::CWaitCursor wait;
  CDoc* document = Document();
  if (!document) return;
  // The count from before the deletion; the choice of the new selection below depends on that.
  const ZorInt64 n = ModelCount();
  const ZorInt64 selected = document->selectedModel;
  // Nothing is chosen: there is no index to hand to the deletion ("Delete" is greyed then).
  if (selected == -1) return;
  ZkelDefineDouble(document->contextId, Z_DELETE, static_cast<double>(selected), kDefaultValue, kDefaultValue,
                   kDefaultValue, kDefaultValue);
  // With all models or the last one gone there is nothing to select. Otherwise the selection moves
  // one down, from 2 to 1 for example, and index 0 stays, since at least one model remains.
  if (selected == kAllModels || n == 1)
    document->SelectModel(-1);
  else if (selected > 0)
    document->SelectModel(selected - 1);
  // Inquired afresh after the deletion: an empty context greys the buttons here at once, before
  // the parent is notified.
  if (ZkelInquire(document->contextId, Z_CONTEXT, kNumberOfModels, nullptr) == 0) UpdateControls(false);
  OnValueApplied();
}
