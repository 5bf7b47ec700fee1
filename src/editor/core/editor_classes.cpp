/*
 * Registers the editor's run-time classes from one table, so that windows can be built from class
 * names. The dialog's constructor calls this before SetUp asks for "CDoc", "CEditorFrameWnd" and
 * the view class of the window kind by name; SetUp fails when one of those lookups gives null.
 */
#include "editor/core/editor_classes.h"

#include "editor/context/context_pages.h"
#include "editor/controls/colour_picker.h"
#include "editor/core/document.h"
#include "editor/core/layout_manager.h"
#include "editor/core/operations.h"
#include "editor/models/model_control.h"
#include "editor/models/model_control_advanced.h"
#include "editor/models/model_control_mask.h"
#include "editor/models/model_control_normal.h"
#include "editor/models/model_control_synth_config.h"
#include "editor/models/model_info_pages.h"
#include "editor/models/model_pages.h"
#include "editor/models/model_utilities.h"
#include "editor/models/synth_property_pages.h"
#include "editor/results/result_control.h"
#include "editor/shapes/shape_context_pages.h"
#include "editor/shapes/shape_ellipse_model_advanced.h"
#include "editor/shapes/shape_ellipse_model_normal.h"
#include "editor/shapes/shape_model_advanced2.h"
#include "editor/views/editor_frame.h"
#include "editor/views/image_window.h"
#include "editor/views/tab_image.h"

// A new page, pane or view that is made by name needs its header included above and an entry in
// this table.
void RegisterEditorClasses() {
  // Each class's own object registers it by name when it is loaded; naming the classes here makes
  // the linker load every object that holds one.
  static zwin::CRuntimeClass* const kClasses[] = {
      RUNTIME_CLASS(CDoc), RUNTIME_CLASS(CEditorFrameWnd), RUNTIME_CLASS(CLayoutManager), RUNTIME_CLASS(COperations),
      RUNTIME_CLASS(CContextControl), RUNTIME_CLASS(CGeoContextNormal), RUNTIME_CLASS(CGeoAdvancedContextSettings),
      RUNTIME_CLASS(CLineExtractor), RUNTIME_CLASS(CShapeCircleContextNormal), RUNTIME_CLASS(CShapeEllipseContextNormal),
      RUNTIME_CLASS(CModelControl), RUNTIME_CLASS(CModelUtilities),
      RUNTIME_CLASS(CModelControlNormal), RUNTIME_CLASS(CModelControlAdvanced), RUNTIME_CLASS(CModelControlMask),
      RUNTIME_CLASS(CModelControlSynthConfig), RUNTIME_CLASS(CShapeEllipseModelControlNormal),
      RUNTIME_CLASS(CShapeEllipseModelControlAdvanced), RUNTIME_CLASS(CShapeModelControlAdvanced2),
      RUNTIME_CLASS(CModelPropertiesAllocInfo), RUNTIME_CLASS(CModelPropertiesMoreModelInfo),
      RUNTIME_CLASS(CModelPropertiesSynthProperties), RUNTIME_CLASS(CModelPropertiesSyntheticView),
      RUNTIME_CLASS(CModelPropertiesSynthModelTabs), RUNTIME_CLASS(CResultControl), RUNTIME_CLASS(CTabImage),
      RUNTIME_CLASS(CImageWindow), RUNTIME_CLASS(CColourPicker),
  };
  // The initialiser of a function-local static runs once, and threads arriving meanwhile wait for
  // it. Later calls therefore skip the loop, and a caller that returns from here can rely on the
  // whole table having been registered.
  static const bool registered = [] {
    // The temporary does its work in its constructor and is gone at the end of the statement; the
    // table holds pointers to the class objects, not copies.
    for (zwin::CRuntimeClass* c : kClasses) zwin::AfxClassInit{c};
    return true;
  }();
  (void)registered;
}
