// The two dialogs that hand the model utilities pane the values of a model to define: "Merge
// Models" (two models of the context, listed by kind and index) and "Automatic Model" (the maximum
// displacements and whether the model is empty), played by a scripted user.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "editor/models/automatic_model_dialog.h"
#include "editor/models/merge_models_dialog.h"
#include "editor/models/model_definition.h"
#include "editor/models/model_dialog_templates.h"
#include "platform/ui/standard_controls.h"
#include "support/both_paths.h"
#include "support/dialog_runner.h"
#include "support/host_fixture.h"
#include "support/images.h"
#include "support/ui_driver.h"
#include "zor/buffers.h"
#include "zor/calls.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::DialogRunner;
using zkeltest::UiDriver;
// A scripted user answers a dialog running in another thread, and the test then reads what the
// dialog hands back. Those answers are turned into a CModelDefinition and given to DefineModel, so
// the tests cover the way from a list entry or typed number to the defined model. On the recorded
// path LastDefinition reads the arguments back from the call log, which has to be cleared before
// DefineModel so that an earlier definition cannot be taken for the new one.
constexpr double kDef = Z_DEFAULT;

// Reads the entries by message in list order. CB_GETLBTEXT is given no buffer size, so an entry
// may have at most 63 characters plus its terminator; a count of CB_ERR (-1) skips the loop and
// gives an empty list.
std::vector<std::string> ComboEntries(zwin::HWND combo) {
  std::vector<std::string> out;
  const auto n = zwin::SendMessageW(combo, zwin::CB_GETCOUNT, 0, 0);
  for (zwin::LRESULT i = 0; i < n; ++i) {
    char16_t text[64] = {};
    zwin::SendMessageW(combo, zwin::CB_GETLBTEXT, static_cast<zwin::WPARAM>(i), reinterpret_cast<zwin::LPARAM>(text));
    out.push_back(zwin::Utf8FromUtf16(text));
  }
  return out;
}

// On the recorded path: the arguments of the last definition call (kind, then p1 to p5; an
// identifier recorded as such reads as its value).
std::vector<double> LastDefinition(ZorInt64* kind) {
  // Stays empty, with the kind left as the caller set it, when no definition was recorded.
  std::vector<double> p;
  for (const zor::RecordedCall& call : zor::RecordedCalls()) {
    if (call.name != u"ZkelDefine") continue;
    *kind = call.Argument(2) ? call.Argument(2)->value : 0;
    // Emptied at each match, so the last definition in the log is the one returned.
    p.clear();
    for (int i = 3; i <= 7; ++i) {
      const zor::RecordedArgument* a = call.Argument(i);
      // A missing argument becomes -1.0 instead of being dropped, which keeps the list at five
      // values and the later ones in their places.
      if (!a) p.push_back(-1.0);
      else p.push_back(a->kind == zor::ArgumentKind::Identifier ? static_cast<double>(a->value) : a->number);
    }
  }
  return p;
}

class ModelDefinitionDialogTest : public zkeltest::HostTest {
 protected:
  // A member of the fixture, so it outlives the drivers and dialogs, which are locals of the test
  // bodies.
  DialogRunner runner_;
};

TEST_F(ModelDefinitionDialogTest, MergeListsNameEveryModelByKindAndIndex) {
  // The index is 3 throughout, so the texts differ by kind alone; Z_CIRCLE with 3, for instance,
  // gives "Circle [3]". Neither a dialog nor a context is needed for this.
  const std::pair<ZorInt64, std::string> entries[] = {
      {Z_IMAGE, "Image [3]"},          {Z_CIRCLE, "Circle [3]"},       {Z_ELLIPSE, "Ellipse [3]"},
      {Z_SQUARE, "Square [3]"},        {Z_RECTANGLE, "Rectangle [3]"}, {Z_RING, "Ring [3]"},
      {512, "DXF File [3]"},           {Z_CROSS, "Cross [3]"},         {Z_DIAMOND, "Diamond [3]"},
      {Z_TRIANGLE, "Triangle [3]"},    {Z_MERGE, "Merge Model [3]"},   {0x40000, "Auto Define [3]"},
      {Z_EDGE_RESULT, "Edge Result [3]"}, {Z_RESULT_OCCURRENCE, "Model Result [3]"}, {128, "Model [3]"},
  };
  for (const auto& [kind, text] : entries) EXPECT_EQ(MergeListEntry(kind, 3).Utf8(), text) << kind;
}

TEST_F(ModelDefinitionDialogTest, MergeOffersTheContextsModelsAndHandsBackTheTwoPositions) {
  zkeltest::OnBothPaths([&](zkeltest::Path path) {
    ZorId context = 0;
    ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &context);
    ASSERT_NE(context, 0);
    const zor::ZorId image = zkeltest::MakeNoise(64, 64);
    ZkelDefineDouble(context, Z_CIRCLE, kDef, 20, kDef, kDef, kDef);
    ZkelDefineDouble(context, Z_IMAGE, static_cast<double>(image), 0, 0, kDef, kDef);
    ZkelDefineDouble(context, Z_CROSS, kDef, 40, 30, 8, 6);
    ASSERT_EQ(ZkelInquire(context, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr), 3);
    // The index in brackets is the model's position in the order of the three definitions above.
    std::vector<std::string> expected{"Circle [0]", "Image [1]", "Cross [2]"};
    // Both passes share one context, so the second dialog lists four models, the last being the
    // "Merge Model [3]" made by the first pass.
    for (bool choose : {false, true}) {
      SCOPED_TRACE(choose ? "second list changed" : "unchanged");
      CMergeModels dialog(nullptr, context);
      UiDriver driver;
      runner_.Start(driver, dialog);
      zwin::HWND h = driver.WaitFor(u"Merge Models");
      for (int id : {kMergeFirstListId, kMergeSecondListId}) {
        zwin::HWND list = zwin::GetDlgItem(h, id);
        EXPECT_EQ(ComboEntries(list), expected);
        EXPECT_EQ(zwin::SendMessageW(list, zwin::CB_GETCURSEL, 0, 0), 0);
      }
      // Entry 2 is "Cross [2]". Left alone, both lists stay on entry 0 and the circle is merged
      // with itself, which the definition is expected to accept.
      if (choose) driver.Choose(h, kMergeSecondListId, 2);
      driver.CloseOk(h);
      ASSERT_EQ(driver.Result(), zwin::IDOK);
      EXPECT_EQ(dialog.GetFirstIndex(), 0);
      EXPECT_EQ(dialog.GetSecondIndex(), choose ? 2 : 0);
      // What the pane sends after OK: the definition call decides on the two indices.
      const CModelDefinition d = MergeDefinition(dialog);
      EXPECT_EQ(d.kind, Z_MERGE);
      // The two positions travel as p1 and p2, 0 and 2 when the second list was changed, and the
      // other three values stay at the default.
      EXPECT_EQ(std::vector<double>(d.p, d.p + 5), (std::vector<double>{0.0, choose ? 2.0 : 0.0, kDef, kDef, kDef}));
      zor::ClearRecordedCalls();
      // The expected list mirrors the context's models, so its size is the index of the model
      // about to be made: 3 in the first pass, giving a count of 4, then 4, giving 5.
      const auto before = static_cast<std::int64_t>(expected.size());
      DefineModel(context, d);
      // The merge adds one model, which the next dialog lists.
      EXPECT_EQ(ZkelInquire(context, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr), before + 1);
      expected.push_back("Merge Model [" + std::to_string(before) + "]");
      if (path == zkeltest::Path::RecordedChecked) {
        ZorInt64 kind = 0;
        EXPECT_EQ(LastDefinition(&kind), (std::vector<double>(d.p, d.p + 5)));
        EXPECT_EQ(kind, Z_MERGE);
      }
    }
    ZkelFree(context);
    zor::FreeBuffer(image);
  });
}

TEST_F(ModelDefinitionDialogTest, AutomaticModelWithoutAnImageCanOnlyBeEmpty) {
  struct Case {
    const char* name;
    bool hasImage;
  };
  for (const Case& c : {Case{"without an image", false}, Case{"with an image", true}}) {
    SCOPED_TRACE(c.name);
    // Both start at 1.0, yet the combos show "0.0*" and OK writes back the default, so the
    // callers' displacements are not what the dialog displays.
    double x = 1.0, y = 1.0;
    bool empty = !c.hasImage;
    CAutomaticModel dialog(&x, &y, &empty, c.hasImage, nullptr);
    UiDriver driver;
    runner_.Start(driver, dialog);
    zwin::HWND h = driver.WaitFor(u"Automatic Model");
    zwin::HWND check = zwin::GetDlgItem(h, kEmptyModelCheckId);
    EXPECT_EQ(zwin::SendMessageW(check, zwin::BM_GETCHECK, 0, 0), c.hasImage ? zwin::BST_UNCHECKED : zwin::BST_CHECKED);
    // Without an image the box is checked and disabled, so the user cannot ask for anything but an
    // empty model.
    EXPECT_EQ(zwin::IsWindowEnabled(check) != zwin::FALSE, c.hasImage);
    for (int id : {kDisplacementXComboId, kDisplacementYComboId}) {
      zwin::HWND combo = zwin::GetDlgItem(h, id);
      EXPECT_EQ(ComboEntries(combo), (std::vector<std::string>{"Default", "0.0*", "(Value)"}));
      EXPECT_EQ(zwin::Utf8FromUtf16(zwin::GetWindowText(combo)), "0.0*");
    }
    driver.CloseOk(h);
    ASSERT_EQ(driver.Result(), zwin::IDOK);
    EXPECT_EQ(x, kDef);
    EXPECT_EQ(y, kDef);
    EXPECT_EQ(empty, !c.hasImage);
  }
}

TEST_F(ModelDefinitionDialogTest, AutomaticModelValueEntryStoresNothingAndTypedValuesStay) {
  double x = 0.0, y = 0.0;
  bool empty = true;
  CAutomaticModel dialog(&x, &y, &empty, true, nullptr);
  UiDriver driver;
  runner_.Start(driver, dialog);
  zwin::HWND h = driver.WaitFor(u"Automatic Model");
  zwin::HWND comboX = zwin::GetDlgItem(h, kDisplacementXComboId);
  driver.Choose(h, kDisplacementXComboId, 2);  // "(Value)"
  // An empty call that makes the test wait for the dialog's thread before it reads the text.
  runner_.InDialogThread([] {});
  EXPECT_EQ(zwin::Utf8FromUtf16(zwin::GetWindowText(comboX)), "0.0*") << "the current value is shown again";
  EXPECT_EQ(dialog.DisplacementX(), kDef);
  // A value of one's own is typed.
  zwin::HWND comboY = zwin::GetDlgItem(h, kDisplacementYComboId);
  zwin::COMBOBOXINFO info;
  // The focus goes to the edit field inside the combo box, not to the combo itself, so its handle
  // is needed for the focus checks and the selection.
  ASSERT_TRUE(zwin::GetComboBoxInfo(comboY, &info));
  driver.Click(h, kDisplacementYComboId);
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return zwin::GetFocus() == info.hwndItem; }));
  // Selects the whole text so that the typed number replaces "0.0*" instead of being inserted into
  // it.
  zwin::SendMessageW(info.hwndItem, zwin::EM_SETSEL, 0, -1);
  driver.Type(u"12.5");
  // Leaving the field ends the entry. The WM_NULL sent afterwards is answered by the dialog's
  // thread, so the text is read after that thread has come round again.
  driver.Key(zwin::VK_TAB);
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return zwin::GetFocus() != info.hwndItem; }));
  zwin::SendMessageW(h, zwin::WM_NULL, 0, 0);
  EXPECT_EQ(zwin::Utf8FromUtf16(zwin::GetWindowText(comboY)), "12.5");
  // With an image the box starts unchecked even though the flag passed in is true, so this one
  // click checks it and OK hands back true.
  driver.Click(h, kEmptyModelCheckId);
  driver.CloseOk(h);
  ASSERT_EQ(driver.Result(), zwin::IDOK);
  EXPECT_EQ(x, kDef);
  EXPECT_EQ(y, 12.5);
  EXPECT_TRUE(empty);

  // Null addresses are skipped.
  CAutomaticModel unanswered(nullptr, nullptr, nullptr, false, nullptr);
  UiDriver second;
  runner_.Start(second, unanswered);
  second.CloseOk(second.WaitFor(u"Automatic Model"));
  EXPECT_EQ(second.Result(), zwin::IDOK);
}

TEST_F(ModelDefinitionDialogTest, AutomaticModelAnswersDefineTheModelAsThePaneDoes) {
  zkeltest::OnBothPaths([&](zkeltest::Path path) {
    ZorId context = 0;
    ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &context);
    ASSERT_NE(context, 0);
    const zor::ZorId image = zkeltest::MakeNoise(64, 64);
    // The flag goes in as true in both passes. With an image the dialog turns it to false, and the
    // image's identifier becomes p1; without one it stays true and p1 is 0, although
    // AutomaticDefinition is given the image either way.
    for (bool hasImage : {false, true}) {
      SCOPED_TRACE(hasImage ? "with an image" : "without an image");
      double x = kDef, y = kDef;  // as the pane presets them
      bool empty = true;
      CAutomaticModel dialog(&x, &y, &empty, hasImage, nullptr);
      UiDriver driver;
      runner_.Start(driver, dialog);
      zwin::HWND h = driver.WaitFor(u"Automatic Model");
      driver.CloseOk(h);
      ASSERT_EQ(driver.Result(), zwin::IDOK);
      const CModelDefinition d = AutomaticDefinition(x, y, empty, image);
      // The same kind that the merge list shows as "Auto Define".
      EXPECT_EQ(d.kind, 0x40000);
      EXPECT_EQ(std::vector<double>(d.p, d.p + 5),
                (std::vector<double>{hasImage ? static_cast<double>(image) : 0.0, kDef, kDef, kDef, kDef}));
      zor::ClearRecordedCalls();
      DefineModel(context, d);
      if (path == zkeltest::Path::RecordedChecked) {
        ZorInt64 kind = 0;
        // The image is recorded as an identifier and the defaults as numbers; LastDefinition
        // brings both to double, so they compare directly with the definition's values.
        EXPECT_EQ(LastDefinition(&kind), (std::vector<double>(d.p, d.p + 5)));
        EXPECT_EQ(kind, 0x40000);
      }
    }
    ZkelFree(context);
    zor::FreeBuffer(image);
  });
}

}  // namespace
