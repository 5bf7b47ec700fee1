// The advanced model page's settings: the lists by kind of context, what a choice and a typed
// value send, the all-models selection, an inquire-only document, the tooltips' code text and the
// calibration probe.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_model_advanced_support.h"

namespace {

using zkeltest::kDefValue;
using zkeltest::ModelAdvancedTest;
using Texts = std::vector<std::u16string>;
using Page = CModelControlAdvanced;

// The kind given to MakeContext for the circle half of the list test.
constexpr ZorInt64 kCircleContext = 0x10000;

// Two decimals and a star, the text of a list's default entry: 31.5 becomes "31.50*".
std::u16string Starred(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.2f*", v);
  return zwin::Utf16FromUtf8(b);
}
// The same digits as Starred without the star. The list test compares both texts for one value, so
// the two formats must stay alike.
std::u16string Plain(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.2f", v);
  return zwin::Utf16FromUtf8(b);
}

// Runs the same page twice, on a geometric context with an image model and on a circle context,
// and compares what each kind shows, enables and accepts.
TEST_F(ModelAdvancedTest, TheListsFollowTheKindOfContext) {
  struct Case {
    ZorInt64 kind;
    Texts polarity;
    bool circle;
  } cases[] = {
      {Z_GEOMETRIC, {u"Default", u"Same*", u"Same/Reverse", u"Reverse", u"Any"}, false},
      {kCircleContext, {u"Default", u"Same", u"Same/Reverse*", u"Reverse", u"Any"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    MakeContext(c.kind);
    if (c.circle) {
      // This path does not go through AddImageModel, so the selection that MakeContext left at -1
      // has to be set by hand before the page opens.
      ZkelDefineDouble(document_.contextId, Z_CIRCLE, kDefValue, 20, kDefValue, kDefValue, kDefValue);
      document_.selectedModel = 0;
    } else {
      AddImageModel(64, 48);
    }
    OpenPage();
    for (ZorInt64 type : {Z_REFERENCE_X, Z_REFERENCE_Y, Z_REFERENCE_ANGLE}) {
      const int id = type == Z_REFERENCE_X ? Page::kReferenceX : type == Z_REFERENCE_Y ? Page::kReferenceY : Page::kReferenceAngle;
      // Adding Z_DEFAULT to the type asks for the setting's default on model 0, so the expected
      // texts follow the library's number instead of repeating it here.
      const double d = Value(type + Z_DEFAULT, 0);
      // The default read back as the custom value, in its own text.
      EXPECT_EQ(Entries(id), (Texts{u"Default", Starred(d), u"Interactive", Plain(d), u"(Value)"})) << type;
    }
    EXPECT_EQ(Entries(Page::kPolarity), c.polarity);
    EXPECT_EQ(Entries(Page::kFitError), (Texts{u"Default", u"25*", u"(Value)"}));
    EXPECT_EQ(Entries(Page::kPositionX), (Texts{u"Default", u"All*", u"(Value)"}));
    EXPECT_EQ(Entries(Page::kDeltaNegX), (Texts{u"Default", u"0.0*", u"Infinite", u"(Value)"}));
    EXPECT_EQ(Entries(Page::kDeltaPosY), (Texts{u"Default", u"Infinite*", u"(Value)"}));
    EXPECT_EQ(Entries(Page::kSeparationScale), (Texts{u"Default", u"1.1*", u"Disable", u"(Value)"}));
    EXPECT_TRUE(Entries(Page::kCalibrationCombo).empty());
    // The sagitta tolerance belongs to circles; the calibration and the separation angle do not.
    EXPECT_EQ(Visible(Page::kSagitta), c.circle);
    EXPECT_EQ(Visible(Page::kSagittaGroup), c.circle);
    EXPECT_EQ(page_->BoundCombo(Page::kSagitta)->StateFlags(), c.circle ? 3u : 0u);
    for (int id : {Page::kCalibrationGroup, Page::kCalibrationCombo, Page::kSeparationAngleLabel, Page::kSeparationAngle})
      EXPECT_EQ(Visible(id), !c.circle) << id;
    EXPECT_EQ(Enabled(Page::kSeparationAngle), !c.circle);
    EXPECT_FALSE(Enabled(Page::kCalibrationCombo));
    // A circle's fit error takes any value from 0 up.
    TypeAndLeave(Page::kFitError, u"1000000");
    // The geometric page brings the typed 1000000 down to 100 instead of refusing it, while the
    // circle page sends it unchanged.
    EXPECT_EQ(Value(Z_FIT_ERROR_WEIGHTING_FACTOR), c.circle ? 1e6 : 100.0);
    if (c.circle) {
      // The separation angle is left alone by a refresh.
      zwin::SetWindowTextW(Control(Page::kSeparationAngle), u"untouched");
      page_->Refresh(false);
      EXPECT_EQ(Text(Page::kSeparationAngle), u"untouched");
      EXPECT_FALSE(Enabled(Page::kSeparationAngle));
    }
    // OpenPage creates the pane's window anew for the next kind, so the old one has to be
    // destroyed first.
    ClosePage();
  }
}

TEST_F(ModelAdvancedTest, TheCodeTextNamesEachControlsSetting) {
  MakeContext(Z_GEOMETRIC);
  AddImageModel(40, 40);
  OpenPage();
  struct Case {
    int id;
    const char16_t* text;
  } cases[] = {
      {Page::kCalibrationCombo, u"ZkelControl (..., Index..., Z_ASSOCIATED_CALIBRATION...)"},
      {Page::kReferenceX, u"ZkelControl (..., Index..., Z_REFERENCE_X...)"},
      {Page::kFitError, u"ZkelControl (..., Index..., Z_FIT_ERROR_WEIGHTING_FACTOR...)"},
      {Page::kSagitta, u"ZkelControl (..., Index..., Z_SAGITTA_TOLERANCE...)"},
  };
  for (const Case& c : cases) {
    // The id is looked up before the text is read; a control without an entry stops the test here
    // instead of dereferencing null.
    const zwin::CString* text = page_->CodeText().Find(c.id);
    ASSERT_NE(text, nullptr) << c.id;
    EXPECT_EQ(std::u16string(text->GetString()), c.text);
  }
  EXPECT_EQ(page_->CodeText().GetCount(), Page::kComboCount);
  page_->OnInitialUpdate();  // a second initial update fills nothing again
  EXPECT_EQ(page_->CodeText().GetCount(), Page::kComboCount);
  // Default, its value, Interactive, the custom value and (Value) make five; entries added a
  // second time would raise the count.
  EXPECT_EQ(Entries(Page::kReferenceX).size(), 5u);
}

// Plays every case in order on one page and one model without a reset. The negative X delta is
// used twice: its Infinite entry stores -1, while a typed -3 is raised to 0 and does not turn into
// Infinite.
TEST_F(ModelAdvancedTest, ChoicesAndTypedValuesReachTheModel) {
  MakeContext(Z_GEOMETRIC);
  AddImageModel(60, 40);
  OpenPage();
  struct Case {
    int id;
    const char16_t* typed;  // null: the entry is chosen
    int entry;
    ZorInt64 type;
    double value;
    const char16_t* shown;  // the text after the focus left (null: not checked)
  } cases[] = {
      {Page::kDeltaNegX, nullptr, 2, Z_POSITION_DELTA_NEG_X, -1.0, u"Infinite"},
      {Page::kPositionX, nullptr, 1, Z_POSITION_X, 1073741824.0, u"All"},
      {Page::kSeparationX, nullptr, 2, Z_MIN_SEPARATION_X, -9999.0, u"Disable"},
      {Page::kPolarity, nullptr, 4, Z_POLARITY, 285212672.0, u"Any"},
      {Page::kDeltaNegX, u"-3", 0, Z_POSITION_DELTA_NEG_X, 0.0, u"0.0"},
      {Page::kSeparationScale, u"7", 0, Z_MIN_SEPARATION_SCALE, 4.0, u"4"},
      {Page::kReferenceAngle, u"45.5", 0, Z_REFERENCE_ANGLE, 45.5, u"45.5"},
      {Page::kSeparationAngle, u"200", 0, Z_MIN_SEPARATION_ANGLE, 180.0, u"180"},
      {Page::kReferenceX, u"12.5", 0, Z_REFERENCE_X, 12.5, u"12.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The pane counts over the whole test, so each case measures only the growth since this point.
    const int applied = pane_.applied, edited = pane_.edited;
    if (c.typed) TypeAndLeave(c.id, c.typed);
    else Choose(c.id, c.entry);
    EXPECT_EQ(Value(c.type), c.value);
    // A typed value must arrive as an edit and a chosen entry as an apply. One notification or
    // more is accepted.
    EXPECT_GT(c.typed ? pane_.edited - edited : pane_.applied - applied, 0);
    if (c.shown) {
      EXPECT_EQ(Text(c.id), c.shown);
    }
  }
}

TEST_F(ModelAdvancedTest, InteractiveWithAllModelsResetsTheReferenceOfEveryModel) {
  MakeContext(Z_GEOMETRIC);
  AddImageModel(40, 40);
  AddImageModel(50, 30);
  // Both models start from 5 so that finding the default afterwards proves that the choice wrote
  // to each of them.
  for (ZorInt64 i : {0, 1}) ZkelControlDouble(document_.contextId, i, Z_REFERENCE_X, 5.0);
  document_.selectedModel = kAllModels;
  OpenPage();
  Choose(Page::kReferenceX, 2);
  // With a null pointer the result comes back as the return value, here Z_DEFAULT itself and not
  // the number it stands for.
  for (ZorInt64 i : {0, 1}) EXPECT_EQ(ZkelInquire(document_.contextId, i, Z_REFERENCE_X, nullptr), Z_DEFAULT) << i;
  // Interactive starts no placement for all models: the document's flag and the page's own state
  // both stay at rest.
  EXPECT_EQ(document_.placementFlag, 0);
  EXPECT_EQ(page_->Placement().State(), CPlacementState::kIdle);
}

TEST_F(ModelAdvancedTest, AnInquireOnlyDocumentShowsValuesWithTheCombosDisabled) {
  MakeContext(Z_GEOMETRIC);
  AddImageModel(40, 40);
  ZkelControlDouble(document_.contextId, 0, Z_POSITION_DELTA_NEG_X, 7.0);
  document_.inquireOnly = 1;
  OpenPage();
  // A value set on the model is shown without a star; the two settings left alone below show their
  // default with one.
  EXPECT_EQ(Text(Page::kDeltaNegX), u"7");
  EXPECT_EQ(Text(Page::kPositionX), u"All*");
  EXPECT_EQ(Text(Page::kPolarity), u"Same*");
  for (int id : Page::kTableOrder) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_TRUE(Enabled(Page::kZoomIn));
  EXPECT_TRUE(Enabled(Page::kZoomOut));
}

TEST_F(ModelAdvancedTest, TheZoomButtonsAreOffWithoutAModelToShow) {
  struct Case {
    ZorInt64 selected;
    bool emptyAutomatic;
    bool zoom;
  } cases[] = {{0, false, true}, {kAllModels, false, false}, {-1, false, false}, {1, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    // Every case gets a fresh context, so the model indices start again at 0.
    MakeContext(Z_GEOMETRIC);
    AddImageModel(40, 40);
    // This becomes model 1, after the image model, which is why its case selects index 1.
    if (c.emptyAutomatic) ZkelDefineDouble(document_.contextId, 0x40000, 0, 10, 10, kDefValue, kDefValue);
    // Set after the models are made, because AddImageModel moves the selection to the model it
    // adds.
    document_.selectedModel = c.selected;
    OpenPage();
    EXPECT_EQ(Enabled(Page::kZoomIn), c.zoom);
    EXPECT_EQ(Enabled(Page::kZoomOut), c.zoom);
    EXPECT_EQ(page_->ViewWindow() != nullptr, c.zoom);
    ClosePage();
  }
}

TEST_F(ModelAdvancedTest, TheProbeCarriesTheCalibrationOfTheSelectedModel) {
  MakeContext(Z_GEOMETRIC);
  const ZorId calibration = calibrations_.Make(zor::AffineMap{2.0, 0.0, 10.0, 0.0, 2.0, 20.0});
  // Model 0 carries the calibration and model 1 has none, so changing the selection must both set
  // and clear it on the probe.
  AddImageModel(40, 40, calibration);
  AddImageModel(40, 40);
  document_.selectedModel = 0;
  OpenPage();
  // The handle is read once and inquired again after the refresh, so the page has to change the
  // calibration on this same buffer.
  const ZorId probe = page_->ProbeBuffer();
  ASSERT_NE(probe, 0);
  EXPECT_EQ(zor::InquireBuffer(probe, zor::kBufferSizeX), 1);
  EXPECT_NE(zor::InquireCalibrationItem(probe, zor::kCalibrationPresent), 0.0);
  document_.selectedModel = 1;
  page_->Refresh(false);
  EXPECT_EQ(zor::InquireCalibrationItem(probe, zor::kCalibrationPresent), 0.0);
}

}  // namespace
