/*
 * Maps a page template's id to the run-time class of its page through one constant table, which
 * also answers whether a template has a view to redraw.
 */
#include "editor/models/model_pages.h"

#include "editor/core/editor_classes.h"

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

}  // namespace

const zwin::CRuntimeClass* ModelPageClass(std::uint32_t templateId) {
  // The table holds class names as text, so the classes must be registered before FromName can
  // look one up by name.
  RegisterEditorClasses();
  for (const CModelPageRow& row : kModelPages)
    if (row.templateId == templateId) return zwin::CRuntimeClass::FromName(row.pageClass);
  return nullptr;
}

// A row in the table is the whole test, so adding a page there also makes this true for it.
bool HasModelView(std::uint32_t templateId) {
  for (const CModelPageRow& row : kModelPages)
    if (row.templateId == templateId) return true;
  return false;
}
