// Every dialog template of the editor made into its window: the text of each static, button and
// group box fits its control in the dialog font, as the controls paint it (word-wrapped statics in
// their height, single lines in their width, a check box's text beside its box).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/context/context_pages.h"
#include "editor/core/interactive_dialog.h"
#include "editor/core/layout_manager.h"
#include "editor/core/module_resources.h"
#include "editor/core/window_scope.h"
#include "editor/models/model_control.h"
#include "editor/models/model_control_advanced.h"
#include "editor/models/model_control_mask.h"
#include "editor/models/model_control_normal.h"
#include "editor/models/model_control_synth_config.h"
#include "editor/models/model_dialog_templates.h"
#include "editor/models/model_info_pages.h"
#include "editor/models/model_pages.h"
#include "editor/models/model_utilities.h"
#include "editor/models/synth_property_pages.h"
#include "editor/results/result_control.h"
#include "editor/results/results_frame.h"
#include "editor/shapes/shape_ellipse_model_advanced.h"
#include "editor/shapes/shape_ellipse_model_normal.h"
#include "editor/views/tab_image.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resources.h"
#include "platform/ui/standard_controls.h"
#include "support/ui_driver.h"
#include "template_fit.h"

namespace {

// Registers the editor's dialog templates, then makes real windows from them and lets TextMisfits
// report the texts that need more room than their control has. The first test walks the template
// ids of the resource module, so registration has to come before the ids are read. The second test
// puts the same question to the platform's file dialog, which a driver opens and cancels. A misfit
// is reported without ending the test, so one run lists them together.
void RegisterEveryTemplate() {
  // A registrar missing from this list leaves its templates out of the walk, and the test would
  // still pass without having measured them.
  for (void (*add)() : {RegisterContextPageTemplates, RegisterEditorTemplates, RegisterImageTabResources,
                        RegisterLayoutTemplates, RegisterModelAdvancedTemplate, RegisterModelDialogTemplates,
                        RegisterModelInfoTemplates, RegisterModelListTemplates, RegisterModelMaskTemplate,
                        RegisterModelNormalTemplate, RegisterModelUtilitiesTemplate,
                        RegisterModelViewResources, RegisterResultListResources, RegisterResultsFrameTemplate,
                        RegisterShapeEllipseAdvancedTemplate, RegisterShapeEllipseNormalTemplate,
                        RegisterSynthConfigTemplate, RegisterSynthPropertyTemplates})
    add();
}

// Answers FALSE to every message, leaving them to the default dialog handling. No page code runs
// to change a text, so what gets measured is what the template itself holds.
zwin::INT_PTR QuietProc(zwin::HWND, zwin::UINT, zwin::WPARAM, zwin::LPARAM) { return zwin::FALSE; }

TEST(TemplateFit, EveryTextOfEveryTemplateFitsItsControl) {
  RegisterEveryTemplate();
  const zwin::HMODULE module = EditorResourceModule();
  const std::vector<std::uint32_t> ids = zwin::ResourceIds(module, zwin::RT_DIALOG);
  // Guards against an empty or nearly empty list: with no ids the loop would check nothing and the
  // final count would still agree, 0 with 0.
  ASSERT_GE(ids.size(), 20u);
  // Child templates (pages, forms) go into a hidden host.
  zwin::HWND host = zwin::CreateWindowExW(0, u"STATIC", u"", zwin::WS_POPUP, 0, 0, 1600, 1000, nullptr, nullptr,
                                          nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  int checked = 0;
  for (std::uint32_t id : ids) {
    const zwin::DialogTemplate* t = zwin::FindDialogTemplate(module, id);
    ASSERT_NE(t, nullptr);
    zwin::HWND dlg = zwin::CreateDialogIndirectParamW(module, t, host, &QuietProc, 0);
    // A template that cannot be made is reported and skipped, so the remaining ones are still
    // measured; it also leaves the count at the end short.
    EXPECT_NE(dlg, nullptr) << "template " << id << " cannot be made";
    if (!dlg) continue;
    for (const zkeltest::TextMisfit& m : zkeltest::TextMisfits(dlg)) {
      ADD_FAILURE() << "template " << id << ", control " << m.id << ": \"" << zwin::Utf8FromUtf16(m.text)
                    << "\" needs " << m.need.cx << " x " << m.need.cy << " pixels in " << m.have.cx << " x "
                    << m.have.cy;
    }
    ++checked;
    zwin::DestroyWindow(dlg);
  }
  EXPECT_EQ(checked, static_cast<int>(ids.size()));
  zwin::DestroyWindow(host);
}

// The file dialog the editor opens for its images and drawings: its labels ("Files of type:") and
// buttons fit too.
TEST(TemplateFit, TheFileDialogsTextsFitTheirControls) {
  zkeltest::UiDriver driver;
  char16_t name[260] = {};
  driver.Start([&] {
    zwin::OPENFILENAMEW ofn;
    // Pairs of a label and its patterns, each ended by a null. The literal's own terminator
    // follows the last written null, giving the double null that ends the list.
    ofn.lpstrFilter = u"Image Files (*.bmp;*.png;*.tif;*.jpg)\0*.bmp;*.png;*.tif;*.jpg\0All Files (*.*)\0*.*\0";
    ofn.lpstrFile = name;
    ofn.nMaxFile = 260;
    // WaitFor below finds the dialog by this title, so the two strings must change together.
    ofn.lpstrTitle = u"Fitting";
    return zwin::GetOpenFileNameW(&ofn);
  });
  zwin::HWND h = driver.WaitFor(u"Fitting");
  ASSERT_NE(h, nullptr);
  for (const zkeltest::TextMisfit& m : zkeltest::TextMisfits(h))
    ADD_FAILURE() << "control " << m.id << ": \"" << zwin::Utf8FromUtf16(m.text) << "\" needs " << m.need.cx << " x "
                  << m.need.cy << " pixels in " << m.have.cx << " x " << m.have.cy;
  // The open call returns only once its dialog closes, so the dialog is cancelled before the
  // result is read; a cancelled dialog gives 0.
  driver.CloseCancel(h);
  EXPECT_EQ(driver.Result(), 0);
}

}  // namespace
