/*
 * Answers questions about models through ZkelInquire and finds the document or settings page that
 * belongs to a page window. The inquiry functions ask a second time when the first answer is
 * Z_DEFAULT. The window functions climb a fixed number of parents and then test what they find
 * with dynamic_cast, so a changed window nesting makes them return 0 or -1, or do nothing, without
 * an error. No state is kept between calls.
 */
#include "editor/controls/inquiry_helpers.h"

#include <cstring>

#include "editor/core/document.h"
#include "editor/core/settings_page_base.h"

namespace {

constexpr ZorInt64 kNumberOfModels = 302;
constexpr ZorInt64 kAnswerAsInteger = 0x8000000000LL;
constexpr ZorInt64 kDataTypeCleared = 0xA000000000LL;
constexpr ZorInt64 kDataTypeDouble = 0x5000000000LL;
constexpr ZorInt64 kDataTypeField = 0xF000000000LL;
constexpr ZorInt64 kModelIsValid = 1;
constexpr ZorInt64 kModelIsEmptyAutoDefine = 236;
constexpr char kSynthTabsClass[] = "CModelPropertiesSynthModelTabs";

// Whether the model supports the inquire type, a default answer resolved.
bool Supports(ZorId context, ZorInt64 index, ZorInt64 type) {
  // The type is asked with Z_SUPPORTED added, so the answer tells about support and no value is
  // fetched.
  ZorInt64 answer = ZkelInquire(context, index, type + Z_SUPPORTED, nullptr);
  if (answer == Z_DEFAULT) answer = ZkelInquire(context, index, type + Z_SUPPORTED + Z_DEFAULT, nullptr);
  return answer != 0;
}

// Null in or a chain that ends early gives null, so callers need only one test at the end.
zwin::HWND Up(zwin::HWND window, int steps) {
  for (int i = 0; i < steps && window; ++i) window = zwin::GetParent(window);
  return window;
}

}  // namespace

// When the first answer is Z_DEFAULT, the second inquiry receives the same out pointer and its
// answer is the one returned.
ZorInt64 InquireResolvingDefault(ZorId object, ZorInt64 index, ZorInt64 type, void* out) {
  const ZorInt64 answer = ZkelInquire(object, index, type, out);
  if (answer != Z_DEFAULT) return answer;
  return ZkelInquire(object, index, type + Z_DEFAULT, out);
}

// Compares models 1 to count - 1 with model 0 as doubles and stops at the first difference,
// leaving out untouched. A single model agrees with itself.
bool AllModelsHaveSameValue(const CDoc& document, ZorInt64 type, void* out) {
  const ZorId context = document.contextId;
  ZorInt64 count = 0;
  ZkelInquire(context, Z_CONTEXT, kNumberOfModels + kAnswerAsInteger, &count);
  if (count <= 0) return false;  // no model to ask
  // Clearing the A bits and setting the 5 bits leaves 5 in the data type digit whatever it held: 8
  // becomes 0, then 5. The rest of the type is unchanged.
  const ZorInt64 asDouble = (type & ~kDataTypeCleared) | kDataTypeDouble;
  double first = 0.0;
  ZkelInquire(context, 0, asDouble, &first);
  for (ZorInt64 i = 1; i < count; ++i) {
    double other = 0.0;
    ZkelInquire(context, i, asDouble, &other);
    if (other < first || other > first) return false;
  }
  // The value in the element type the caller's type names; a type that names none asks for a
  // double, as the comparison did (a plain inquiry would answer in the kind the setting is held
  // in, which differs between model kinds and which the caller cannot tell).
  if (out) ZkelInquire(context, 0, (type & kDataTypeField) != 0 ? type : asDouble, out);
  return true;
}

bool IsEmptyAutoDefineModelAt(ZorId context, ZorInt64 index) {
  // A model that doesn't support the question counts as not empty, whereas IsModelValidAt takes an
  // unsupported question as valid.
  if (!Supports(context, index, kModelIsEmptyAutoDefine)) return false;
  return InquireResolvingDefault(context, index, kModelIsEmptyAutoDefine, nullptr) == 1;
}

bool IsModelValidAt(ZorId context, ZorInt64 index) {
  if (!Supports(context, index, kModelIsValid)) return true;
  return InquireResolvingDefault(context, index, kModelIsValid, nullptr) == 1;
}

// Only windows with a lasting framework object are found; one without it, or one that is not a
// view on a CDoc, gives null.
CDoc* DocumentOfWindow(zwin::HWND window) {
  if (!window) return nullptr;
  auto* view = dynamic_cast<zwin::CView*>(zwin::CWnd::FromHandlePermanent(window));
  return view ? dynamic_cast<CDoc*>(view->GetDocument()) : nullptr;
}

ZorId GetSynthPageContextId(const zwin::CWnd& page) {
  zwin::HWND start = page.m_hWnd;
  const zwin::HWND parent = start ? zwin::GetParent(start) : nullptr;
  if (!parent) return 0;
  const zwin::CWnd* parentObject = zwin::CWnd::FromHandlePermanent(parent);
  // The tab window adds one level, so the climb then starts from it: the view is three levels
  // above a page in tabs and two above others. The class is matched by its exact name, so renaming
  // it or deriving from it changes the result.
  if (parentObject && std::strcmp(parentObject->GetRuntimeClass()->m_lpszClassName, kSynthTabsClass) == 0)
    start = parent;
  const CDoc* document = DocumentOfWindow(Up(start, 2));
  return document ? document->contextId : 0;
}

ZorInt64 GetSynthPageModelIndex(const zwin::CWnd& page) {
  // Here the direct parent must itself be the view.
  const CDoc* document = DocumentOfWindow(Up(page.m_hWnd, 1));
  return document ? document->selectedModel : -1;
}

ZorId GetOwningPaneContextId(const zwin::CWnd& page) {
  // The view is expected four levels up; 0 stands for no document.
  const CDoc* document = DocumentOfWindow(Up(page.m_hWnd, 4));
  return document ? document->contextId : 0;
}

void NotifyGrandparentRefresh(const zwin::CWnd& page) {
  const zwin::HWND target = Up(page.m_hWnd, 3);
  if (!target) return;
  // A window three levels up that is not a settings page is passed over silently.
  if (auto* settings = dynamic_cast<ISettingsPage*>(zwin::CWnd::FromHandlePermanent(target))) settings->Refresh(true);
}

void ForwardToParentPage(const zwin::CWnd& page, CPageNotification notification) {
  const zwin::HWND parent = Up(page.m_hWnd, 1);
  auto* settings = parent ? dynamic_cast<ISettingsPage*>(zwin::CWnd::FromHandlePermanent(parent)) : nullptr;
  if (!settings) return;
  // Any notification other than kValueApplied is forwarded as an edit.
  if (notification == CPageNotification::kValueApplied)
    settings->OnValueApplied();
  else
    settings->OnValueEdited();
}
