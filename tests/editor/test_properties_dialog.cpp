// The "Properties" dialog of the model list: the kind label, the offsets and sizes as " %d" and
// the reference point as " %.2f" of the model it is run on, inquired on both paths.
#include "support/dxf_texts.h"
#include <gtest/gtest.h>

#include <string>

#include "editor/models/model_dialog_templates.h"
#include "editor/models/properties_dialog.h"
#include "support/both_paths.h"
#include "support/dialog_runner.h"
#include "support/host_fixture.h"
#include "support/images.h"
#include "support/ui_driver.h"
#include "zor/buffers.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::DialogRunner;
using zkeltest::UiDriver;
constexpr double kDef = Z_DEFAULT;

constexpr const char* kDxfText = zkeltest::kDxfLinesAndCircle;

class PropertiesDialogTest : public zkeltest::HostTest {
 protected:
  DialogRunner runner_;
};

TEST_F(PropertiesDialogTest, KindLabels) {
  const std::pair<ZorInt64, std::u16string> labels[] = {
      {Z_IMAGE, u" Image"},     {Z_CIRCLE, u" Circle"},     {Z_ELLIPSE, u" Ellipse"},   {Z_SQUARE, u" Square"},
      {Z_RECTANGLE, u" Rectangle"}, {Z_RING, u" Ring"},     {512, u" DXF File"},        {Z_CROSS, u" Cross"},
      {Z_DIAMOND, u" Diamond"}, {Z_TRIANGLE, u" Triangle"}, {0x40000, u" Auto Define"}, {Z_EDGE_RESULT, u" Edge Result"},
      {Z_MERGE, u""},           {Z_RESULT_OCCURRENCE, u""}, {128, u""},
  };
  for (const auto& [kind, label] : labels) EXPECT_EQ(zwin::Utf8FromUtf16(PropertiesKindLabel(kind)), zwin::Utf8FromUtf16(label)) << kind;
}

TEST_F(PropertiesDialogTest, ShowsTheKindOffsetsSizesAndReferenceOfTheModel) {
  struct Expected {
    const char* name;
    std::string texts[7];  // kind, offset X, Y, size X, Y, reference X, Y
  };
  const Expected models[] = {
      {"rectangle", {" Rectangle", " 0", " 0", " 49", " 37", " 0.00", " 0.00"}},
      {"image", {" Image", " 5", " 7", " 40", " 30", " 24.50", " 21.50"}},
      {"DXF", {" DXF File", " 0", " 0", " 97", " 49", " 0.00", " 0.00"}},
  };
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    ZorId context = 0;
    ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &context);
    ASSERT_NE(context, 0);
    const zor::ZorId image = zkeltest::MakeNoise(64, 64);
    ZkelDefineDouble(context, Z_RECTANGLE, kDef, 40, 30, kDef, kDef);
    ZkelDefineDouble(context, Z_IMAGE, static_cast<double>(image), 5, 7, 40, 30);
    ZkelDefineFromFileW(context, 512, reinterpret_cast<const wchar_t*>(kDxfText), Z_MEMORY);
    ASSERT_EQ(ZkelInquire(context, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr), 3);
    for (ZorInt64 index = 0; index < 3; ++index) {
      SCOPED_TRACE(models[index].name);
      CProperties dialog;
      UiDriver driver;
      driver.Start([&] {
        CResourceModuleSwitch resources(kEditorModuleName);
        return dialog.Run(context, index);
      });
      zwin::HWND h = driver.WaitFor(u"Properties");
      EXPECT_EQ(dialog.ContextId(), context);
      EXPECT_EQ(dialog.ModelIndex(), index);
      const int ids[7] = {kPropertiesKindId,  kPropertiesOffsetXId,    kPropertiesOffsetYId,   kPropertiesSizeXId,
                          kPropertiesSizeYId, kPropertiesReferenceXId, kPropertiesReferenceYId};
      for (int i = 0; i < 7; ++i) EXPECT_EQ(zwin::Utf8FromUtf16(driver.Text(h, ids[i])), models[index].texts[i]) << ids[i];
      driver.CloseOk(h);
      EXPECT_EQ(driver.Result(), zwin::IDOK);
    }
    ZkelFree(context);
    zor::FreeBuffer(image);
  });
}

}  // namespace
