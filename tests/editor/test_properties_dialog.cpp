// The "Properties" dialog of the model list: the kind label, the offsets and sizes as " %d" and
// the reference point as " %.2f" of the model it is run on, inquired on both paths.
#include "support/dxf_texts.h"
#include <gtest/gtest.h>

#include <array>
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

// The seven texts of the dialog: kind, offset X, Y, size X, Y, reference X, Y.
using Texts = std::array<std::string, 7>;

class PropertiesDialogTest : public zkeltest::HostTest {
 protected:
  // Runs the dialog on the model as the model list does and compares its texts.
  static void ExpectTexts(ZorId context, ZorInt64 index, const Texts& texts) {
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
    for (int i = 0; i < 7; ++i) EXPECT_EQ(zwin::Utf8FromUtf16(driver.Text(h, ids[i])), texts[i]) << ids[i];
    driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), zwin::IDOK);
  }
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
    Texts texts;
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
      ExpectTexts(context, index, models[index].texts);
    }
    ZkelFree(context);
    zor::FreeBuffer(image);
  });
}

// Circle and ellipse contexts' models have no offset and no reference of their own: the box
// offset stands for the offset, and the reference setting for the reference, its default
// resolved where it holds Z_DEFAULT.
TEST_F(PropertiesDialogTest, ShapeModelsShowTheBoxOffsetAndTheReferenceSetting) {
  constexpr ZorInt64 kCircleContext = 0x10000, kEllipseContext = 0x20000;
  constexpr ZorInt64 kReferenceX = 100, kReferenceY = 101;
  struct Case {
    const char* name;
    ZorInt64 contextKind;
    bool referenceSet;  // 3.25, -1.5
    Texts texts;
  };
  const Case cases[] = {
      {"circle, reference set", kCircleContext, true, {" Circle", " -24", " -24", " 49", " 49", " 3.25", " -1.50"}},
      {"circle, reference default", kCircleContext, false, {" Circle", " -24", " -24", " 49", " 49", " 0.00", " 0.00"}},
      {"ellipse, reference set", kEllipseContext, true, {" Ellipse", " -12", " -6", " 25", " 13", " 3.25", " -1.50"}},
      {"ellipse, reference default", kEllipseContext, false, {" Ellipse", " -12", " -6", " 25", " 13", " 0.00", " 0.00"}},
  };
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ZorId context = 0;
      ZkelAlloc(zor::kDefaultSystem, c.contextKind, Z_DEFAULT, &context);
      ASSERT_NE(context, 0);
      if (c.contextKind == kCircleContext)
        ZkelDefineDouble(context, Z_CIRCLE, kDef, 20, kDef, kDef, kDef);
      else
        ZkelDefineDouble(context, Z_ELLIPSE, kDef, 20, 10, kDef, kDef);
      // The model's own offset (15) and reference (6) are unsupported: the fallbacks are shown.
      ASSERT_EQ(ZkelInquire(context, 0, 15 + Z_SUPPORTED, nullptr), 0);
      ASSERT_EQ(ZkelInquire(context, 0, 6 + Z_SUPPORTED, nullptr), 0);
      if (c.referenceSet) {
        ZkelControlDouble(context, 0, kReferenceX, 3.25);
        ZkelControlDouble(context, 0, kReferenceY, -1.5);
      }
      ExpectTexts(context, 0, c.texts);
      ZkelFree(context);
    }
  });
}

}  // namespace
