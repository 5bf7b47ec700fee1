#include "editor/models/model_pages.h"

#include <mutex>

#include "editor/core/editor_classes.h"
#include "editor/core/interactive_dialog.h"
#include "editor/core/window_scope.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/win32_numbers.h"

IMPLEMENT_DYNCREATE(CModelPagePlaceholder, CSettingsPageBase)

namespace {

struct CModelPageRow {
  std::uint32_t templateId;
  const char* pageClass;  // run-time class name
};

// The page of each model page template, one line a page.
constexpr CModelPageRow kModelPages[] = {
    {kModelNormalTemplate, "CModelControlNormal"},
    {kModelAdvancedTemplate, "CModelControlAdvanced"},
    {kMaskPageTemplate, "CModelControlMask"},
    {kSynthConfigTemplate, "CModelControlSynthConfig"},
    {kEllipseModelNormalTemplate, "CShapeEllipseModelControlNormal"},
    {kEllipseModelAdvancedTemplate, "CShapeEllipseModelControlAdvanced"},
    {kShapeAdvanced2Template, "CShapeModelControlAdvanced2"},
};

constexpr short kPageWidth = kModelPageAreaWidth, kPageHeight = kModelPageAreaHeight;

const zwin::DialogTemplate& PlaceholderTemplate() {
  static const zwin::DialogTemplate t = [] {
    zwin::DialogTemplate d;
    d.style = zwin::WS_CHILD | zwin::DS_CONTROL | zwin::DS_SETFONT;
    d.cx = kPageWidth;
    d.cy = kPageHeight;
    d.fontName = u"MS Shell Dlg";
    d.pointSize = 8;
    d.items.push_back(zwin::DialogItemTemplate{u"STATIC", u"", kModelViewFrameId, 4, 4, kPageWidth - 8, kPageHeight - 8,
                                               zwin::WS_CHILD | zwin::WS_VISIBLE | zwin::SS_ETCHEDFRAME, 0});
    d.items.push_back(zwin::DialogItemTemplate{u"STATIC", kPageNotAvailable, 0xFFFF, 10, kPageHeight / 2 - 5,
                                               kPageWidth - 20, 10, zwin::WS_CHILD | zwin::WS_VISIBLE | zwin::SS_CENTER, 0});
    return d;
  }();
  return t;
}

}  // namespace

const zwin::CRuntimeClass* ModelPageClass(std::uint32_t templateId) {
  RegisterEditorClasses();
  for (const CModelPageRow& row : kModelPages)
    if (row.templateId == templateId) return zwin::CRuntimeClass::FromName(row.pageClass);
  return nullptr;
}

bool HasModelView(std::uint32_t templateId) {
  for (const CModelPageRow& row : kModelPages)
    if (row.templateId == templateId) return true;
  return false;
}

void RegisterModelPageTemplates() {
  static std::once_flag once;
  std::call_once(once, [] {
    const zwin::HMODULE module = EditorResourceModule();
    for (const CModelPageRow& row : kModelPages) {
      if (std::string_view(row.pageClass) != "CModelPagePlaceholder") continue;
      zwin::ResourceEntry e;
      e.type = zwin::RT_DIALOG;
      e.id = row.templateId;
      e.dialog = &PlaceholderTemplate();
      zwin::AddResource(module, e);
    }
  });
}

CModelPagePlaceholder::CModelPagePlaceholder() : CSettingsPageBase(kModelNormalTemplate) {}

void CModelPagePlaceholder::RedrawModelView() {
  ++m_redraws;
  if (zwin::HWND frame = m_hWnd ? zwin::GetDlgItem(m_hWnd, kModelViewFrameId) : nullptr)
    zwin::RedrawWindow(frame, nullptr, nullptr, zwin::RDW_INVALIDATE | zwin::RDW_UPDATENOW);
}
