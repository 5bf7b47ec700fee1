// The model utilities pane played by a scripted user: the kind list by kind of context and window,
// the buttons an inquire window greys, navigation among three models, deleting one or all, the
// refusals with their warnings, the tooltips' code text, and every shape dialog opened with
// "Define" in a "Models Control" window (Cancel adds nothing; the cross's values define it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/both_paths.h"
#include "support/dialog_runner.h"
#include "test_model_control_fixture.h"

namespace {

using zkeltest::kDefault;
using zkeltest::ModelPaneTest;
using zkeltest::UiDriver;
using Texts = std::vector<std::u16string>;

// The order is part of the check: ChooseKind in the tests below takes a position in this list, so
// 2 picks Circle, 6 Cross and 10 Merge Model. The narrower lists are cut from it by range, which
// works only while Image stays first and Auto Define last.
const Texts kGeometricKinds{u"Image",    u"DXF File", u"Circle",  u"Ellipse", u"Rectangle",   u"Square",
                            u"Cross",    u"Ring",     u"Triangle", u"Diamond", u"Merge Model", u"Auto Define"};

class ModelUtilitiesTest : public ModelPaneTest {};
class ControlledUtilitiesTest : public ModelPaneTest {
 protected:
  ZorInt64 Kind() const override { return Z_GEOMETRIC_CONTROLLED; }
};
class CircleUtilitiesTest : public ModelPaneTest {
 protected:
  // A context kind, not a model kind: the same number is Triangle's item data in the first test,
  // while here the pane is expected to offer just Circle.
  ZorInt64 Kind() const override { return 0x10000; }
};

TEST_F(ModelUtilitiesTest, AGeometricControlWindowOffersEveryKindAndTheCodeTextOfItsButtons) {
  UiDriver driver;
  zwin::HWND h = Open(driver);
  [[maybe_unused]] const zwin::HWND u = UtilitiesWindow();
  EXPECT_EQ(Entries(u, kModelKindListId), kGeometricKinds);
  CModelControl* pane = Pane();
  // The pane's objects are read inside the editor thread. A failed ASSERT in a lambda returns from
  // the lambda alone, so the test body would still go on to close the window and collect the
  // result.
  InEditorThread([&] {
    CModelUtilities* utilities = pane->Utilities();
    ASSERT_NE(utilities, nullptr);
    ASSERT_NE(utilities->CodeText().Find(kDefineModelId), nullptr);
    ASSERT_NE(utilities->CodeText().Find(kDeleteModelId), nullptr);
    EXPECT_EQ(utilities->CodeText().Find(kDefineModelId)->str(), u"ZkelDefine (...)");
    EXPECT_EQ(utilities->CodeText().Find(kDeleteModelId)->str(), u"ZkelDefine (..., Z_DELETE...)");
    for (int i = 0; i < static_cast<int>(kGeometricKinds.size()); ++i) {
      const auto kind = static_cast<ZorInt64>(zwin::SendMessageW(zwin::GetDlgItem(utilities->m_hWnd, kModelKindListId),
                                                                 zwin::CB_GETITEMDATA, static_cast<zwin::WPARAM>(i), 0));
      // Runs parallel to kGeometricKinds, position by position: i = 2 pairs Circle with 8, i = 8
      // Triangle with 0x10000. The loop's bound comes from the list of texts, so an entry added
      // there needs its number here too, or the loop reads past the end.
      const ZorInt64 kinds[] = {4, 512, 8, 16, 64, 32, 8192, 256, 0x10000, 32768, 0x20000, 0x40000};
      EXPECT_EQ(kind, kinds[i]) << i;
    }
  });
  driver.CloseOk(h);
  driver.Result();
}

TEST_F(ControlledUtilitiesTest, AControlledContextNeverOffersAutoDefine) {
  UiDriver driver;
  zwin::HWND h = Open(driver);
  [[maybe_unused]] const zwin::HWND u = UtilitiesWindow();
  Texts expected(kGeometricKinds.begin(), kGeometricKinds.end() - 1);
  EXPECT_EQ(Entries(u, kModelKindListId), expected);
  EXPECT_EQ(Label(u, kContextTypeTextId), u"Geometric Controlled");
  driver.CloseOk(h);
  driver.Result();
}

TEST_F(ModelUtilitiesTest, AnInquireWindowOffersNeitherImageNorAutoDefineAndGreysTheChanges) {
  for (int i = 0; i < 3; ++i) ZkelDefineDouble(context_, Z_CIRCLE, kDefault, 10 + i, kDefault, kDefault, kDefault);
  UiDriver driver;
  zwin::HWND h = Open(driver, true);
  [[maybe_unused]] const zwin::HWND u = UtilitiesWindow();
  const Texts kinds = Entries(u, kModelKindListId);
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.front(), u"DXF File");
  EXPECT_EQ(kinds, Texts(kGeometricKinds.begin() + 1, kGeometricKinds.end() - 1));
  for (int id : {kDefineModelId, kDeleteModelId, kModelKindListId}) EXPECT_FALSE(IsEnabled(u, id)) << id;
  // Model 1 of 0 to 2 has a neighbour on either side, which is needed for First, Previous, Next
  // and Last to be enabled together; at model 0 First is greyed, and at model 2 Next and Last are,
  // as the navigation test shows.
  ChangeAndRefresh([&] { dialog_->Document()->SelectModel(1); });
  for (int id : {kFirstModelId, kPreviousModelId, kAllModelsId, kNextModelId, kLastModelId, kModelIndexListId})
    EXPECT_TRUE(IsEnabled(u, id)) << id;
  driver.CloseOk(h);
  driver.Result();
}

TEST_F(CircleUtilitiesTest, ACircleContextOffersOnlyTheCircleAndHoldsOneModel) {
  UiDriver driver;
  zwin::HWND h = Open(driver);
  [[maybe_unused]] const zwin::HWND u = UtilitiesWindow();
  EXPECT_EQ(Entries(u, kModelKindListId), (Texts{u"Circle"}));
  EXPECT_TRUE(IsEnabled(u, kDefineModelId));
  driver.Click(u, kDefineModelId);
  zwin::HWND dialog = driver.WaitFor(u"Circle Properties");
  ASSERT_NE(dialog, nullptr);
  driver.CloseOk(dialog);
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return Models() == 1; }));
  // WM_NULL asks for nothing, but SendMessage returns only after the window has handled it. The
  // model count can reach 1 before the pane has refreshed, so this send lets that work end before
  // the controls are read.
  zwin::SendMessageW(h, zwin::WM_NULL, 0, 0);
  InEditorThread([&] { EXPECT_EQ(ZkelInquire(context_, 0, Z_MODEL_TYPE, nullptr), Z_CIRCLE); });
  EXPECT_FALSE(IsEnabled(u, kDefineModelId));
  // No All entry follows the circle here, unlike a geometric context, where even a single model is
  // listed with All after it.
  EXPECT_EQ(Entries(u, kModelIndexListId), (Texts{u"0 [Circle]"}));
  EXPECT_FALSE(IsEnabled(u, kAllModelsId));
  driver.CloseOk(h);
  driver.Result();
}

TEST_F(ModelUtilitiesTest, NavigationAmongThreeModelsAndDeletingOneOrAll) {
  for (int i = 0; i < 3; ++i) ZkelDefineDouble(context_, Z_SQUARE, kDefault, 20 + i, kDefault, kDefault, kDefault);
  UiDriver driver;
  zwin::HWND h = Open(driver);
  [[maybe_unused]] const zwin::HWND u = UtilitiesWindow();
  EXPECT_EQ(Entries(u, kModelIndexListId), (Texts{u"0 [Square]", u"1 [Square]", u"2 [Square]", u"All"}));
  EXPECT_EQ(Selected(), 0) << "the first model is chosen when the pane starts";
  driver.Choose(u, kModelIndexListId, 1);
  zwin::SendMessageW(h, zwin::WM_NULL, 0, 0);
  ASSERT_EQ(Selected(), 1);
  for (int id : {kFirstModelId, kPreviousModelId, kNextModelId, kLastModelId, kAllModelsId, kDeleteModelId})
    EXPECT_TRUE(IsEnabled(u, id)) << id;

  Press(driver, u, kNextModelId);
  EXPECT_EQ(Selected(), 2);
  EXPECT_EQ(Selection(u, kModelIndexListId), 2);
  EXPECT_FALSE(IsEnabled(u, kNextModelId));
  EXPECT_FALSE(IsEnabled(u, kLastModelId));
  EXPECT_TRUE(IsEnabled(u, kPreviousModelId));
  Press(driver, u, kAllModelsId);
  EXPECT_EQ(Selected(), kAllModels);
  // The list position and the selection value part here: All sits at position 3, just after models
  // 0 to 2, while Selected() gives kAllModels.
  EXPECT_EQ(Selection(u, kModelIndexListId), 3);
  // From All, Previous goes to model 0, not to the last model.
  Press(driver, u, kPreviousModelId);
  EXPECT_EQ(Selected(), 0);
  EXPECT_FALSE(IsEnabled(u, kFirstModelId));
  Press(driver, u, kLastModelId);
  EXPECT_EQ(Selected(), 2);
  Press(driver, u, kFirstModelId);
  EXPECT_EQ(Selected(), 0);

  // "Delete" of model 0 of three, then of all.
  Press(driver, u, kDeleteModelId);
  EXPECT_EQ(Models(), 2);
  EXPECT_EQ(Selected(), 0);
  Press(driver, u, kAllModelsId);
  // Cleared after All is chosen and just before Delete, so that the record holds the calls of this
  // deletion and not those of the earlier one.
  InEditorThread([] { zor::ClearRecordedCalls(); });
  Press(driver, u, kDeleteModelId);
  std::vector<zor::RecordedCall> calls;
  InEditorThread([&] { calls = zor::RecordedCalls(); });
  const zor::RecordedCall* deletion = nullptr;
  // Has no break, so the last ZkelDefine wins if there are several.
  for (const zor::RecordedCall& c : calls)
    if (c.name == u"ZkelDefine") deletion = &c;
  ASSERT_NE(deletion, nullptr);
  ASSERT_EQ(deletion->arguments.size(), 7u);
  EXPECT_EQ(deletion->Argument(1)->value, context_);
  EXPECT_EQ(deletion->Argument(2)->value, 3);
  EXPECT_EQ(deletion->Argument(3)->number, 1073741824.0);
  for (int i = 4; i <= 7; ++i) EXPECT_EQ(deletion->Argument(i)->number, kDefault);
  EXPECT_EQ(Models(), 0);
  EXPECT_EQ(Selected(), -1);
  EXPECT_TRUE(Entries(u, kModelIndexListId).empty());
  for (int id : {kFirstModelId, kAllModelsId, kDeleteModelId}) EXPECT_FALSE(IsEnabled(u, id)) << id;
  EXPECT_EQ(Label(u, kModelCountId), u"0");

  // Two models again, the second chosen: "Delete" leaves the first chosen; with model 0 of two
  // deleted, model 0 (the former model 1) stays chosen.
  ChangeAndRefresh([&] {
    // Two different shapes, so that the text of the remaining entry tells which one survived:
    // deleting model 0 removes the square, and the ring moves from index 1 to 0.
    ZkelDefineDouble(context_, Z_SQUARE, kDefault, 30, kDefault, kDefault, kDefault);
    ZkelDefineDouble(context_, Z_RING, kDefault, 10, 20, kDefault, kDefault);
    dialog_->Document()->SelectModel(0);
  });
  Press(driver, u, kDeleteModelId);
  EXPECT_EQ(Selected(), 0);
  EXPECT_EQ(Entries(u, kModelIndexListId), (Texts{u"0 [Ring]", u"All"}));
  driver.CloseOk(h);
  driver.Result();
}

TEST_F(ModelUtilitiesTest, RefusalsWarnAndDefineNothing) {
  struct Case {
    int kind;  // position in the kind list
    const char16_t* text;
  };
  // Position 0 is Image and 10 is Merge Model. The context must have no models for the second
  // refusal; with a square defined, the same entry opens its dialog in the shape dialog test.
  const Case cases[] = {{0, u"No image document open."}, {10, u"No model has been defined."}};
  UiDriver driver;
  zwin::HWND h = Open(driver);
  [[maybe_unused]] const zwin::HWND u = UtilitiesWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(zwin::Utf8FromUtf16(c.text));
    const std::size_t before = zwin::MessageBoxRecords().size();
    ChooseKind(u, c.kind);
    driver.Click(u, kDefineModelId);
    zwin::HWND box = driver.WaitFor(u"Warning");
    ASSERT_NE(box, nullptr);
    driver.Click(box, zwin::IDOK);
    ASSERT_TRUE(UiDriver::WaitUntil([&] { return !zwin::IsWindow(box); }));
    const auto boxes = zwin::MessageBoxRecords();
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes.back().text, c.text);
    EXPECT_EQ(boxes.back().caption, u"Warning");
    // The icon lies in bits 4 to 7 of the flags, so the mask leaves out the button set in the low
    // four bits.
    EXPECT_EQ(boxes.back().flags & 0xF0u, static_cast<zwin::UINT>(zwin::MB_ICONEXCLAMATION));
    EXPECT_EQ(Models(), 0);
  }
  // A cancelled circle dialog defines nothing; OK defines a circle.
  for (const bool ok : {false, true}) {
    // Cancel has to come first: it is checked against a count of 0, which would no longer hold
    // once OK has defined a circle.
    ChooseKind(u, 2);
    driver.Click(u, kDefineModelId);
    zwin::HWND dialog = driver.WaitFor(u"Circle Properties");
    ASSERT_NE(dialog, nullptr);
    if (ok) driver.CloseOk(dialog);
    else driver.CloseCancel(dialog);
    ASSERT_TRUE(UiDriver::WaitUntil([&] { return !zwin::IsWindow(dialog); }));
    zwin::SendMessageW(h, zwin::WM_NULL, 0, 0);
    // After Cancel the count of 0 is true from the start, so this wait passes at once; it means
    // something only because the dialog is gone and the send above has let the pane finish.
    ASSERT_TRUE(UiDriver::WaitUntil([&] { return Models() == (ok ? 1 : 0); }));
  }
  InEditorThread([&] { EXPECT_EQ(ZkelInquire(context_, 0, Z_MODEL_TYPE, nullptr), Z_CIRCLE); });
  EXPECT_EQ(Entries(u, kModelIndexListId), (Texts{u"0 [Circle]", u"All"}));
  driver.CloseOk(h);
  driver.Result();
}

// The shape dialogs of "Define" in a "Models Control" window, run on both call paths.
TEST_F(ModelUtilitiesTest, EveryShapeDialogOpensFromDefineAndTheCrossIsDefinedWithItsValues) {
  struct Shape {
    int position;  // in the kind list of a control window
    const char16_t* caption;
  };
  const Shape shapes[] = {{2, u"Circle Properties"},          {3, u"Enter Ellipse Properties"},
                          {4, u"Enter Rectangle Properties"}, {5, u"Square Properties"},
                          {6, u"Cross Properties"},           {7, u"Ring Properties"},
                          {8, u"Enter Triangle Properties"},  {9, u"Enter Diamond Properties"},
                          {10, u"Merge Models"},              {11, u"Automatic Model"}};
  for (const zkeltest::Path path : {zkeltest::Path::Direct, zkeltest::Path::RecordedChecked}) {
    SCOPED_TRACE(zkeltest::PathName(path));
    // The second path finds the square and cross left by the first; deleting them brings both
    // paths to the same start.
    ZkelDefineDouble(context_, Z_DELETE, 1073741824.0, kDefault, kDefault, kDefault, kDefault);
    // One square gives Merge Model something to work on and makes 1 the count that a cancelled
    // dialog must leave.
    ZkelDefineDouble(context_, Z_SQUARE, kDefault, 20, kDefault, kDefault, kDefault);
    zor::ClearLastError();
    UiDriver driver;
    // The window opens from a recorded call; the pane's own calls then take the path.
    zwin::HWND h = OpenModelWindow(driver, 0);
    ASSERT_NE(h, nullptr);
    const zkeltest::ScopedPath scoped(path);
    const zwin::HWND u = UtilitiesWindow();
    EXPECT_EQ(Entries(u, kModelKindListId), kGeometricKinds);
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(zwin::Utf8FromUtf16(shape.caption));
      ChooseKind(u, shape.position);
      driver.Click(u, kDefineModelId);
      zwin::HWND dialog = driver.WaitFor(shape.caption);
      ASSERT_NE(dialog, nullptr);
      driver.CloseCancel(dialog);
      ASSERT_TRUE(UiDriver::WaitUntil([&] { return !zwin::IsWindow(dialog); }));
      zwin::SendMessageW(h, zwin::WM_NULL, 0, 0);
      EXPECT_EQ(Models(), 1) << "Cancel adds nothing";
    }
    ChooseKind(u, 6);
    driver.Click(u, kDefineModelId);
    zwin::HWND cross = driver.WaitFor(u"Cross Properties");
    ASSERT_NE(cross, nullptr);
    // Four different numbers, so that two fields swapped on their way into the model cannot pass.
    // Read back below, 1083 answers to type 65536, 1084 to 317, 1085 to 233 and 1086 to 232.
    const std::pair<int, std::u16string> typed[] = {{1083, u"40"}, {1084, u"30"}, {1085, u"8"}, {1086, u"6"}};
    for (const auto& [id, text] : typed) zkeltest::DialogRunner::TypeAndLeave(driver, cross, id, text);
    driver.CloseOk(cross);
    ASSERT_TRUE(UiDriver::WaitUntil([&] { return Models() == 2; }));
    zwin::SendMessageW(h, zwin::WM_NULL, 0, 0);
    EXPECT_EQ(Selected(), 1);
    EXPECT_EQ(Entries(u, kModelIndexListId), (Texts{u"0 [Square]", u"1 [Cross]", u"All"}));
    InEditorThread([&] {
      EXPECT_EQ(ZkelInquire(context_, 1, Z_MODEL_TYPE, nullptr), Z_CROSS);
      const std::pair<ZorInt64, double> sizes[] = {{65536, 40.0}, {317, 30.0}, {233, 8.0}, {232, 6.0}};
      for (const auto& [type, value] : sizes) {
        // Reset for each type: if an inquiry wrote nothing, the 0.0 would fail the comparison,
        // where a value left from the previous type could mislead.
        double answer = 0.0;
        ZkelInquire(context_, 1, type, &answer);
        EXPECT_EQ(answer, value) << "type " << type;
      }
    });
    Snapshot(h, "model_control_cross.png");
    driver.CloseOk(h);
    driver.Result();
    // Asked once the window is closed, to show that the square and cross live in the context and
    // not in the window.
    EXPECT_EQ(ZkelInquire(context_, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr), 2);
  }
}

}  // namespace
