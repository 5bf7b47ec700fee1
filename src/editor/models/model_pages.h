// The model pages that the model list pane shows in its tabs: their templates, the page class of
// each template and the redraw that pages with a model view offer the pane.
#pragma once
#include <cstdint>

#include "editor/core/settings_page_base.h"
#include "editor/core/window_kinds.h"

inline constexpr std::uint32_t kModelNormalTemplate = 2003;
inline constexpr std::uint32_t kModelAdvancedTemplate = 2004;
inline constexpr std::uint32_t kSynthConfigTemplate = 2012;
inline constexpr std::uint32_t kEllipseModelNormalTemplate = 2060;
inline constexpr std::uint32_t kEllipseModelAdvancedTemplate = 2061;
inline constexpr std::uint32_t kShapeAdvanced2Template = 2065;
// The page area of the model list pane (its frame 1021), in dialog units: the pages whose
// templates are ours are laid out within it.
inline constexpr short kModelPageAreaWidth = 326, kModelPageAreaHeight = 160;
// The model view's frame on every model page.
inline constexpr int kModelViewFrameId = 1018;

// A page with a model view: the pane asks it to draw the view again after the view options
// changed.
class IModelViewPage {
 public:
  virtual ~IModelViewPage() = default;
  virtual void RedrawModelView() = 0;
};

// The run-time class of the page on the template (null for a template that is no model page).
const zwin::CRuntimeClass* ModelPageClass(std::uint32_t templateId);
// Whether the pane redraws the model view of a page on this template.
bool HasModelView(std::uint32_t templateId);
