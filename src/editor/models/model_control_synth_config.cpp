/*
 * Shows the selected model in a page of two halves: a zoomable, scrollable view with a position
 * read-out, and a label combo above a child page that depends on whether the model is synthetic.
 * OnInitialUpdate prepares the controls and makes the first child; from then on Refresh swaps the
 * child if the kind has changed, rebuilds the view and finishes with UpdateControls. Label edits
 * go straight to the context, and the stored value is read back after a choice or when the combo
 * loses focus. The selection is read from the document each time, while the child slots and
 * m_currentChild persist between refreshes.
 */
#include "editor/models/model_control_synth_config.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "editor/controls/inquiry_helpers.h"
#include "editor/core/document.h"
#include "editor/core/editor_state.h"
#include "editor/core/host_display.h"
#include "editor/core/module_resources.h"
#include "editor/core/window_scope.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/scroll.h"
#include "platform/ui/standard_controls.h"
#include "platform/ui/zwin.h"

IMPLEMENT_DYNCREATE(CModelControlSynthConfig, CSettingsPageBase)

BEGIN_MESSAGE_MAP(CModelControlSynthConfig, CSettingsPageBase)
  ON_CBN_SELCHANGE(kUserLabelComboId, OnLabelSelection)
  ON_CBN_EDITCHANGE(kUserLabelComboId, OnLabelTyping)
  ON_CBN_KILLFOCUS(kUserLabelComboId, OnLabelKillFocus)
  ON_BN_CLICKED(kModelZoomInId, OnZoomIn)
  ON_BN_CLICKED(kModelZoomOutId, OnZoomOut)
  ON_WM_HSCROLL()
  ON_WM_VSCROLL()
  ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

namespace {

using zwin::DWORD;

constexpr double kDefaultLabel = static_cast<double>(Z_DEFAULT);
constexpr double kNoLabel = 536870912.0;  // 0x20000000
// The same number as kNoLabel, kept as an integer for comparison with the inquiry's answer, while
// the double fills the value table. The two must change together.
constexpr ZorInt64 kNoLabelAnswer = 0x20000000;
constexpr ZorInt64 kLabelMaximum = 2147483647;
constexpr ZorInt64 kInquireModelCount = 302;
constexpr std::uint32_t kAllocInfoPageTemplate = 2013;
constexpr std::uint32_t kSynthTabsPageTemplate = 2017;

// ---- Template 2012 ---------------------------------------------------------------------------------

constexpr DWORD kChild = zwin::WS_CHILD;
constexpr DWORD kShown = zwin::WS_VISIBLE;
// Given to captions that no code here looks up.
constexpr int kNoId = 0xFFFF;

zwin::DialogItemTemplate Item(const char16_t* cls, const char16_t* text, int id, short x, short y, short cx, short cy,
                              DWORD style, bool visible = true) {
  // Passing visible as false leaves out WS_VISIBLE, which the child area relies on: it only marks
  // a rectangle and is never meant to be seen.
  return zwin::DialogItemTemplate{cls, text, id, x, y, cx, cy, kChild | (visible ? kShown : 0) | style, 0};
}

const zwin::DialogTemplate& SynthConfigTemplate() {
  static const zwin::DialogTemplate t = [] {
    zwin::DialogTemplate d;
    // WS_CHILD with DS_CONTROL lets the dialog live inside another window and take part in its
    // parent's keyboard navigation.
    d.style = zwin::WS_CHILD | zwin::DS_CONTROL | zwin::DS_SETFONT;
    d.cx = 323;
    d.cy = 159;
    d.fontName = u"MS Shell Dlg";
    d.pointSize = 8;
    d.items = {
        Item(u"STATIC", u"", kViewFrameId, 2, 2, 146, 129, zwin::SS_BLACKRECT),
        Item(u"SCROLLBAR", u"", kModelVScrollId, 148, 2, 11, 130, zwin::SBS_VERT),
        Item(u"SCROLLBAR", u"", kModelHScrollId, 2, 131, 146, 11, zwin::SBS_HORZ),
        Item(u"EDIT", u"", kModelReadOutId, 2, 145, 81, 10, zwin::ES_READONLY | zwin::ES_LEFT),
        Item(u"STATIC", u"Zoom:", kNoId, 84, 146, 24, 8, zwin::SS_LEFT),
        Item(u"STATIC", u"", kModelZoomTextId, 110, 146, 16, 8, zwin::SS_LEFT),
        Item(u"BUTTON", u"", kModelZoomInId, 127, 144, 16, 13, zwin::BS_PUSHBUTTON | zwin::BS_ICON),
        Item(u"BUTTON", u"", kModelZoomOutId, 144, 144, 16, 13, zwin::BS_PUSHBUTTON | zwin::BS_ICON),
        Item(u"STATIC", u"Label:", kNoId, 165, 6, 26, 8, zwin::SS_LEFT),
        Item(u"COMBOBOX", u"", kUserLabelComboId, 192, 4, 70, 100,
             zwin::CBS_DROPDOWN | zwin::CBS_AUTOHSCROLL | zwin::WS_TABSTOP),
        // The rectangle the child page is made in.
        Item(u"STATIC", u"", kChildAreaId, 162, 17, 161, 142, zwin::SS_ETCHEDFRAME, false),
    };
    return d;
  }();
  return t;
}

void SetText(zwin::CWnd& w, const char* narrow) {
  std::u16string text;
  // Going through unsigned char keeps bytes above 0x7F from being sign-extended: 0xE9 becomes
  // U+00E9, where a signed char would give U+FFE9.
  for (const char* p = narrow; *p != 0; ++p) text += static_cast<char16_t>(static_cast<unsigned char>(*p));
  if (w.m_hWnd != nullptr) w.SetWindowText(text.c_str());
}

// The search starts at the parent, so the window itself is not considered, and the result is null
// when no ancestor is a frame.
zwin::CFrameWnd* FrameAbove(const zwin::CWnd& window) {
  for (zwin::CWnd* up = window.GetParent(); up; up = up->GetParent())
    if (auto* frame = dynamic_cast<zwin::CFrameWnd*>(up)) return frame;
  return nullptr;
}

}  // namespace

void RegisterSynthConfigTemplate() {
  static std::once_flag once;
  std::call_once(once, [] {
    zwin::ResourceEntry e;
    e.type = zwin::RT_DIALOG;
    e.id = kSynthConfigTemplate;
    // The resource entry keeps a pointer, which stays valid because the template is a
    // function-level static.
    e.dialog = &SynthConfigTemplate();
    zwin::AddResource(EditorResourceModule(), e);
  });
}

// The child table is picked from by index, so its row order has to agree with kInfoChild and
// kSynthTabsChild. The page classes are given by name and looked up when a child is made, so this
// code needs none of their headers.
CModelControlSynthConfig::CModelControlSynthConfig()
    : CSettingsPageBase(kSynthConfigTemplate),
      m_children{{nullptr, "CModelPropertiesAllocInfo", kAllocInfoPageTemplate},
                 {nullptr, "CModelPropertiesSynthModelTabs", kSynthTabsPageTemplate}},
      m_view([] {
        CModelViewPolicy policy;
        policy.zoomSlot = kSynthConfigZoomSlot;
        policy.conversion = CModelViewConversion::kModelUnits;
        policy.finish = CModelViewFinish::kOverlay;
        return policy;
      }()) {
  RegisterSynthConfigTemplate();
  RegisterModelViewResources();
}

// The view frees its overlay, display image and display; the value table goes with the page.
CModelControlSynthConfig::~CModelControlSynthConfig() = default;

CDoc* CModelControlSynthConfig::Document() const { return dynamic_cast<CDoc*>(GetDocument()); }
ZorId CModelControlSynthConfig::Context() const {
  const CDoc* d = Document();
  return d ? d->contextId : 0;
}
// A missing document gives -1, which the rest of the page treats like a document with no model
// selected.
ZorInt64 CModelControlSynthConfig::Selected() const {
  const CDoc* d = Document();
  return d ? d->selectedModel : -1;
}
ZorInt64 CModelControlSynthConfig::ModelCount() const {
  return Context() != 0 ? ZkelInquire(Context(), Z_CONTEXT, kInquireModelCount, nullptr) : 0;
}

CSettingsPageBase* CModelControlSynthConfig::ChildPage(int kind) const {
  return kind >= 0 && kind < kChildCount ? m_children[kind].page : nullptr;
}

CSettingsPageBase* CModelControlSynthConfig::CurrentChildPage() const { return ChildPage(CurrentChild()); }

void CModelControlSynthConfig::DoDataExchange(zwin::CDataExchange* dx) {
  zwin::DDX_Control(dx, kUserLabelComboId, m_label);
  zwin::DDX_Control(dx, kChildAreaId, m_childArea);
  zwin::DDX_Control(dx, kModelReadOutId, m_readOut);
  zwin::DDX_Control(dx, kModelVScrollId, m_vbar);
  zwin::DDX_Control(dx, kModelHScrollId, m_hbar);
  zwin::DDX_Control(dx, kModelZoomInId, m_zoomIn);
  zwin::DDX_Control(dx, kModelZoomOutId, m_zoomOut);
  zwin::DDX_Control(dx, kViewFrameId, m_frame);
}

void CModelControlSynthConfig::OnInitialUpdate() {
  // The frame's initial update reaches every view of the tree; the page is set up once.
  if (m_initialised) return;
  m_initialised = 1;
  CSettingsPageBase::OnInitialUpdate();
  CDoc* document = Document();
  m_view.Attach(this, document);
  m_zoomIn.SendMessage(zwin::BM_SETIMAGE, zwin::IMAGE_ICON,
                       reinterpret_cast<zwin::LPARAM>(LoadModuleIcon(zwin::MAKEINTRESOURCEW(kModelZoomInIcon))));
  m_zoomOut.SendMessage(zwin::BM_SETIMAGE, zwin::IMAGE_ICON,
                        reinterpret_cast<zwin::LPARAM>(LoadModuleIcon(zwin::MAKEINTRESOURCEW(kModelZoomOutIcon))));
  AddCodeLine(kUserLabelComboId, u"ZkelControl", u"Index", u"Z_USER_LABEL");
  EnableToolTips(zwin::TRUE);
  // The bars start with an empty range and disabled, as there is nothing to scroll before a model
  // is shown.
  for (zwin::CScrollBar* bar : {&m_vbar, &m_hbar}) {
    bar->SetScrollPos(0);
    bar->SetScrollRange(0, 0);
    bar->EnableWindow(zwin::FALSE);
  }
  SetDlgItemText(kModelZoomTextId, u"");
  SetText(m_readOut, "x: 0   y: 0");
  FillLabelCombo();
  m_synthetic = document != nullptr && document->IsSyntheticModelSelected() ? 1 : 0;
  ShowChildPage(m_synthetic ? kSynthTabsChild : kInfoChild);
  // ShowChildPage only creates the window. Each of its callers runs the initial update of the new
  // page, after testing for null in case creation failed.
  if (CSettingsPageBase* child = CurrentChildPage()) child->OnInitialUpdate();
  // The child was made just above, so false is enough: it skips the choice of child and only
  // builds the view and sets this page's controls.
  Refresh(false);
}

// Combo entries and table slots run in parallel: entry 0 stands for Z_DEFAULT, entry 1 for
// 536870912, and entry 2 is the slot for a number, starting at 0. Inserting an entry means moving
// the table values with it.
void CModelControlSynthConfig::FillLabelCombo() {
  m_labelTable.SetSize(kLabelTableSize);
  m_labelTable[0] = kDefaultLabel;
  m_labelTable[1] = kNoLabel;
  m_labelTable[2] = 0.0;
  m_label.ResetContent();
  m_label.InsertString(0, u"Default");
  m_label.InsertString(1, u"No Label*");
  m_label.InsertString(2, u"(Value)");
  m_label.SetCurSel(1);
}

// Shows what the context holds, not what was picked or typed, so a value that was not accepted
// does not linger in the combo.
void CModelControlSynthConfig::ShowLabel() {
  double label = 0.0;
  ZkelInquire(Context(), Selected(), Z_USER_LABEL, &label);
  SelectComboValue(m_label, m_labelTable.GetData(), kLabelTableSize, label);
}

void CModelControlSynthConfig::ShowChildPage(int kind) {
  if (kind < 0 || kind >= kChildCount || m_hWnd == nullptr) return;
  CChildEntry& entry = m_children[kind];
  // Set before the page exists. If creation fails below, the slot stays null, CurrentChildPage()
  // gives null, and the next Refresh(true) with a single model selected tries again.
  m_currentChild = kind;
  const zwin::CRuntimeClass* cls = zwin::CRuntimeClass::FromName(entry.className);
  if (cls == nullptr) return;  // the page is not part of this build
  auto* page = dynamic_cast<CSettingsPageBase*>(cls->CreateObject());
  if (page == nullptr) return;
  zwin::RECT r{};
  m_childArea.GetWindowRect(&r);
  // The placeholder's rectangle arrives in screen coordinates, while a child window is positioned
  // in the client coordinates of its parent, this page.
  ScreenToClient(&r);
  zwin::CCreateContext context;
  context.m_pNewViewClass = const_cast<zwin::CRuntimeClass*>(cls);
  context.m_pCurrentDoc = GetDocument();
  context.m_pCurrentFrame = FrameAbove(*this);
  if (!page->Create(nullptr, nullptr, zwin::WS_CHILD | zwin::WS_VISIBLE, r, this, entry.templateId, &context)) {
    if (page->m_hWnd == nullptr) delete page;
    return;
  }
  entry.page = page;
}

// Callers run this after ShowChildPage, so the current index already names the new page and only
// the replaced one goes. That leaves at most one live child between refreshes.
void CModelControlSynthConfig::DestroyOtherChildPages() {
  for (int i = 0; i < kChildCount; ++i) {
    if (i == CurrentChild() || m_children[i].page == nullptr) continue;
    CSettingsPageBase* old = m_children[i].page;
    // The slot is emptied before the window goes, so code that runs during the destruction cannot
    // reach a page that is about to be deleted.
    m_children[i].page = nullptr;
    old->DestroyWindow();  // the view deletes itself with its window
  }
}

// Both handlers only pass the event upwards; nothing on this page is refreshed until someone calls
// Refresh.
void CModelControlSynthConfig::OnValueApplied() { ForwardToParentPage(*this, CPageNotification::kValueApplied); }
void CModelControlSynthConfig::OnValueEdited() { ForwardToParentPage(*this, CPageNotification::kValueEdited); }

// With flag set, the child page is also brought into line with the selection; without it, only the
// view and this page's own controls are updated. One selected model gets the child of its kind,
// while no selection, all models or an empty context falls back to the information page.
void CModelControlSynthConfig::Refresh(bool flag) {
  CDoc* document = Document();
  if (document == nullptr || m_hWnd == nullptr) return;
  UpdateData(zwin::FALSE);
  // Counted before anything else, because the choice of child below and RedrawModelView both
  // depend on the number being current.
  const ZorInt64 count = m_view.RefreshModelCount();
  if (flag) {
    const ZorInt64 index = document->selectedModel;
    if (count > 0 && index != kAllModels && index >= 0) {
      m_synthetic = document->IsSyntheticModelSelected() ? 1 : 0;
      const int kind = m_synthetic ? kSynthTabsChild : kInfoChild;
      // An existing page of the right kind is refreshed in place, which spares rebuilding its
      // window when the user moves between models of one kind.
      if (CurrentChild() == kind && ChildPage(kind) != nullptr) {
        ChildPage(kind)->Refresh(flag);
      } else {
        ShowChildPage(kind);
        if (CSettingsPageBase* child = CurrentChildPage()) child->OnInitialUpdate();
        DestroyOtherChildPages();
      }
    } else if (CurrentChild() != kInfoChild) {
      ShowChildPage(kInfoChild);
      if (CSettingsPageBase* child = CurrentChildPage()) child->OnInitialUpdate();
      DestroyOtherChildPages();
    }
  }
  m_view.Build();
  // A true answer skips the redraw here. UpdateControls comes last in either case, so it sees the
  // final child page.
  if (!RefreshHostedModelPages(*this)) RedrawModelView();
  UpdateControls(flag);
}

void CModelControlSynthConfig::SetZoomButtons(bool enabled) {
  m_zoomIn.EnableWindow(enabled ? zwin::TRUE : zwin::FALSE);
  m_zoomOut.EnableWindow(enabled ? zwin::TRUE : zwin::FALSE);
}

// Handles three states in turn: all models selected or an operation running, no model to work on,
// and one usable model. The first two disable the label and zoom buttons and return early. In the
// first the child is updated whatever flag says, in the second only if flag is set.
void CModelControlSynthConfig::UpdateControls(bool flag) {
  CDoc* document = Document();
  if (document == nullptr || m_hWnd == nullptr) return;
  const ZorInt64 count = ModelCount();
  const ZorInt64 index = document->selectedModel;
  const CEditorState* state = GetInteractiveApp();
  CSettingsPageBase* child = CurrentChildPage();
  if (index == kAllModels || (state != nullptr && state->operationRunning.load() != 0)) {
    m_label.EnableWindow(zwin::FALSE);
    if (child != nullptr) child->UpdateControls(flag);
    SetZoomButtons(false);
    return;
  }
  // (A selection of none stands for a context without models.)
  if (count == 0 || index < 0) {
    m_label.EnableWindow(zwin::FALSE);
    if (flag && child != nullptr) child->UpdateControls(true);
    SetZoomButtons(false);
    return;
  }
  SetZoomButtons(true);
  // Z_DEFAULT and the no-label number both show as entry 1, "No Label*". Any other answer, such as
  // 7, is left to ShowLabel.
  const ZorInt64 label = ZkelInquire(document->contextId, index, Z_USER_LABEL, nullptr);
  if (label == Z_DEFAULT || label == kNoLabelAnswer)
    m_label.SetCurSel(1);
  else
    ShowLabel();
  m_label.EnableWindow(zwin::TRUE);
  if (flag && child != nullptr) child->UpdateControls(flag);
  // Here only the label is taken back; the zoom buttons enabled above stay on, so a model in an
  // inquire-only document can still be examined.
  if (document->inquireOnly || IsEmptyAutoDefineModelAt(document->contextId, index)) {
    m_label.EnableWindow(zwin::FALSE);
    if (flag && child != nullptr) child->UpdateControls(flag);
  }
}

void CModelControlSynthConfig::RedrawModelView() {
  // Counts every call, including those that return below without drawing.
  ++m_redraws;
  CDoc* document = Document();
  if (document == nullptr || m_hWnd == nullptr) return;
  const bool shows = m_view.HasModel();
  const ZorInt64 count = m_view.ModelCount();
  if (shows) {
    // The fit zoom is worked out before the overlay is drawn. Of the host's view options only the
    // image, edge, don't-care and flat-region bits reach the overlay; the mask drops the rest.
    m_view.ComputeFitZoom();
    if (CModelOverlay* overlay = m_view.Overlay())
      overlay->Draw(static_cast<std::uint32_t>(HostedViewOptions(*this) &
                                               (kViewImage | kViewEdges | kViewDontCares | kViewFlatRegions)));
    // Unit scale and world offsets (circle and ellipse contexts: the shape's negated offsets).
    m_view.RefreshUnits();
  } else {
    m_frame.SetRedraw(zwin::FALSE);
    SetDlgItemText(kModelZoomTextId, u"");
    // Filling the overlay with its transparent colour removes the drawing of the last model, which
    // would otherwise remain in the buffer.
    if (const CModelOverlay* overlay = m_view.Overlay(); overlay != nullptr && overlay->OverlayBuffer() != 0)
      editor_display::FillBuffer(overlay->OverlayBuffer(), static_cast<double>(overlay->TransparentColour()));
    if (zwin::HDC dc = zwin::GetDC(m_frame.m_hWnd)) {
      zwin::RECT r{};
      m_frame.GetClientRect(&r);
      zwin::FillRect(dc, &r, zwin::GetSysColorBrush(zwin::COLOR_WINDOW));
      zwin::ReleaseDC(m_frame.m_hWnd, dc);
    }
    m_frame.SetRedraw(zwin::TRUE);
    // Redrawing was off while the area was cleared, so the frame is invalidated and then painted
    // at once by UpdateWindow instead of waiting for the next paint message.
    m_frame.Invalidate();
    m_frame.UpdateWindow();
  }
  // Mouse input over the view reaches the page.
  if (zwin::CWnd* view = m_view.ViewWindow(); view != nullptr && view->m_hWnd != nullptr) view->EnableWindow(zwin::FALSE);
  if (count > 0 && document->selectedModel != kAllModels) {
    m_frame.SetRedraw(zwin::FALSE);
    m_frame.BringWindowToTop();
    m_frame.SetRedraw(zwin::TRUE);
  }
  // The emptied zoom text stays while no model shows.
  if (shows) m_view.UpdateZoomText();
}

void CModelControlSynthConfig::OnLabelSelection() {
  const CDoc* document = Document();
  if (document == nullptr || document->selectedModel < 0) return;
  // GetCurSel gives -1 when nothing is selected, hence the lower bound. Picking "Default" writes
  // slot 0 and "No Label*" writes 536870912 from slot 1, whereas a value entry writes nothing
  // because its number comes from typing.
  const int selected = m_label.GetCurSel();
  if (selected >= 0 && !IsValueEntry(m_label, selected) && selected < kLabelTableSize)
    ZkelControlDouble(document->contextId, document->selectedModel, Z_USER_LABEL, m_labelTable[selected]);
  ShowLabel();
}

// Each edit is written at once, read as an integer from 0 to 2147483647. Unlike the other two
// label handlers this one does not call ShowLabel, as replacing the text in mid-entry would
// disturb the typing.
void CModelControlSynthConfig::OnLabelTyping() {
  const CDoc* document = Document();
  if (document == nullptr || document->selectedModel < 0) return;
  const std::int64_t value =
      ReadComboInteger(m_label, m_labelTable.GetData(), kLabelTableSize, 0, kLabelMaximum, 0, false);
  ZkelControlDouble(document->contextId, document->selectedModel, Z_USER_LABEL, static_cast<double>(value));
}

void CModelControlSynthConfig::OnLabelKillFocus() {
  const CDoc* document = Document();
  if (document == nullptr || document->selectedModel < 0) return;
  // The number read is not used, since OnLabelTyping has already written it. ShowLabel then puts
  // the stored label back into the combo.
  ReadComboInteger(m_label, m_labelTable.GetData(), kLabelTableSize, 0, kLabelMaximum, 0, true);
  ShowLabel();
}

void CModelControlSynthConfig::OnZoomIn() { m_view.ZoomIn(); }
void CModelControlSynthConfig::OnZoomOut() { m_view.ZoomOut(); }

void CModelControlSynthConfig::OnHScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar) {
  // A scroll message from the window's own scroll bar carries no control, so bar may be null and a
  // null handle is passed on. The first argument tells the view which direction is meant.
  m_view.OnScroll(true, code, position, bar ? bar->m_hWnd : nullptr);
  CSettingsPageBase::OnHScroll(code, position, bar);
}

void CModelControlSynthConfig::OnVScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar) {
  m_view.OnScroll(false, code, position, bar ? bar->m_hWnd : nullptr);
  CSettingsPageBase::OnVScroll(code, position, bar);
}

// The read-out changes only while the pointer is over a shown model, so it keeps the last position
// after the pointer leaves. The base handler runs in every case.
void CModelControlSynthConfig::OnMouseMove(zwin::UINT flags, zwin::POINT point) {
  if (Document() != nullptr && m_view.HasModel() && m_view.IsPointInView(point)) {
    zwin::POINT rounded{};
    double x = 0.0, y = 0.0;
    if (m_view.ClientToModel(point, &rounded, &x, &y)) {
      char text[96] = {};
      // Enlarged views and synthetic models show fractions, others whole pixels. At zoom 4, a
      // position might read "x: 10.25   y: 3.50", while at zoom 1 a model that is not synthetic
      // reads "x: 10   y: 3". Very long numbers are cut to fit the buffer by snprintf.
      if (m_view.GetZoomFactor() > 1.0 || m_view.Units().synthetic != 0)
        std::snprintf(text, sizeof text, "x: %.2f   y: %.2f", x, y);
      else
        std::snprintf(text, sizeof text, "x: %d   y: %d", static_cast<int>(rounded.x), static_cast<int>(rounded.y));
      SetText(m_readOut, text);
    }
  }
  CSettingsPageBase::OnMouseMove(flags, point);
}
