/*
 * Exercises circle and ellipse contexts and their models, partly through the C++ objects and
 * partly through the Zkel calls that applications use. Most tests build a context with one defined
 * model, change a setting through Control() and read it back with Ask(), where kDefault means the
 * setting is in its default state. Tests that adopt a CTestSetup watch its deletion counter to see
 * whether a change threw the prepared search away. The Zkel tests run their body on both call
 * paths, since checks on parameters apply only on the checking one. Drawing is judged from image
 * samples and from the records of a graphic list.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "shape_test_doubles.h"
#include "simpleshape/shape_models.h"
#include "simpleshape/shape_object_factory.h"
#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "support/images.h"
#include "zor/errors.h"
#include "zor/buffers.h"
#include "zor/graphic_regions.h"
#include "zor/graphics.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

using namespace shapetest;

namespace {

class ShapeModelTest : public zkeltest::HostTest {
 protected:
  // A context of the kind holding one model (checks on): a circle of radius `size`, or an ellipse
  // of `size` x `height`.
  std::unique_ptr<CShapeContextBase> Defined(std::int64_t kind, double size, double height) {
    // The factory's result is owned by the unique_ptr from here on, so a test needs no release of
    // its own.
    std::unique_ptr<CShapeContextBase> context(
        static_cast<CShapeContextBase*>(CreateShapeObject(zor::kDefaultSystem, kind, Z_DEFAULT, true)));
    // A circle has no second size, so the height a circle test passes is dropped and the default
    // goes in its place.
    const double second = kind == 0x10000 ? kDefault : height;
    context->AddModel(Z_DEFAULT, kDefault, size, second, kDefault, kDefault, true);
    return context;
  }
};

// The added bit asks for the value behind the default state, whatever is stored: with setting 200
// at 70 this still answers 60, while the plain question answers 70.
double AskDefault(CShapeContextBase& context, std::int64_t type) { return Ask(context, 0, type | 0x10000000); }

}  // namespace

// Each row takes one setting through its life: default state, an accepted value, a refused value
// that must leave the accepted one in place, and back to default. Setting 200, for example, stands
// for 60 by default, takes 100, and refuses 100.5 while still answering 100.
TEST_F(ShapeModelTest, EverySettingAnswersItsDefaultAndKeepsToItsValues) {
  struct Case {
    std::int64_t type;
    double byDefault;   // the +Z_DEFAULT answer
    double accepted;    // NaN: none tested
    double refused;     // NaN: none tested
    bool ellipseOnly;
  };
  // NaN marks a column with no value to test. It compares unequal to itself, hence the isnan()
  // checks below.
  const double none = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {1009, 1.0, 1073741824.0, 0.0, false},   {200, 60.0, 100.0, 100.5, false},
      {202, 90.0, 0.0, -0.5, false},           {221, 25.0, 0.0, -0.1, false},
      {16384, 5.0, 285212672.0, 3.0, false},   {127, 0.0, -1.0, -0.5, false},
      {128, -1.0, -1.0, -0.5, false},          {129, 0.0, 7.0, -2.0, false},
      {130, -1.0, 0.0, -0.5, false},           {13312, 1073741824.0, -5.0, none, false},
      {100, 0.0, -3.0, none, false},           {110, 0.0, 360.0, 360.5, false},
      {1969, 25.0, 100.0, 100.5, false},       {228, 536870912.0, -5.0, -2147483648.0, false},
      {210, 0.5, 1.0, 1.5, false},             {211, 2.0, -1.0, 0.5, false},
      {32784, 1.0, 0.001, 0.0, false},         {68, 1.1, -9999.0, 4.5, false},
      {35, 10.0, -9999.0, -1.0, false},        {2457, 100.0, 0.0, 101.0, false},
      {2458, 0.0, 100.0, -1.0, false},         {69, std::bit_cast<double>(0x4024000000000002ULL), 180.0, 181.0, true},
      {2016, 1.1, 4.0, 0.5, true},             {512, 180.0, 0.0, 180.5, true},
      {2048, 0.0, 360.0, -1.0, true},          {2220, 0.8, 8216.0, 1.5, true},
      {2221, 1.2, -1.0, 0.9, true},            {2219, 1.0, 8216.0, 0.0, true},
      {2215, -9997.0, -9999.0, -9998.0, true},
  };
  for (std::int64_t kind : {0x10000, 0x20000}) {
    auto context = Defined(kind, 40.0, 20.0);
    for (const Case& c : cases) {
      if (c.ellipseOnly && kind == 0x10000) continue;
      SCOPED_TRACE(testing::Message() << kind << " / " << c.type);
      EXPECT_EQ(Ask(*context, 0, c.type), kDefault) << "a defined model's setting is in default state";
      const double d = AskDefault(*context, c.type);
      // Bits are compared because the default of setting 69 lies two steps of the last place above
      // 10.0; a comparison with the usual tolerance of four such steps would accept a plain 10.0.
      // It also tells 0.0 from -0.0.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(d), std::bit_cast<std::uint64_t>(c.byDefault));
      if (!std::isnan(c.accepted)) {
        EXPECT_EQ(RaisedBy([&] { context->Control(0, c.type, c.accepted, 1); }), u"");
        EXPECT_EQ(Ask(*context, 0, c.type), c.accepted);
      }
      if (!std::isnan(c.refused)) {
        EXPECT_EQ(RaisedBy([&] { context->Control(0, c.type, c.refused, 1); }), u"Invalid control value.");
        if (!std::isnan(c.accepted)) {
          EXPECT_EQ(Ask(*context, 0, c.type), c.accepted) << "a refusal changes nothing";
        }
      }
      // All rows share one context, so each puts its setting back before the next one runs.
      context->Control(0, c.type, kDefault, 1);
      EXPECT_EQ(Ask(*context, 0, c.type), kDefault);
    }
    // The refusal goes by type and not by value: 8 is what a circle already answers for 162, and
    // writing it is refused all the same.
    EXPECT_EQ(RaisedBy([&] { context->Control(0, 162, 8.0, 1); }), u"Control type cannot be changed.");
    EXPECT_EQ(RaisedBy([&] { context->Control(0, 4, 128.0, 1); }), u"Control type cannot be changed.");
    double value = 0.0;
    CTypedValueCursor cursor(&value, kTypeDouble);
    EXPECT_EQ(RaisedBy([&] { context->Inquire(0, 1723 | kTypeDouble, &cursor); }), u"Inquire type cannot be read.");
    EXPECT_EQ(Ask(*context, 0, 162), kind == 0x10000 ? 8.0 : 16.0);
  }
}

TEST_F(ShapeModelTest, ComputedValuesFollowTheWidthAndHeight) {
  auto circle = Defined(0x10000, 10.0, 0.0);
  // For radius 10 the centre is at 12, which is 1.2 times the radius, and the size is 2 * 12 + 1 =
  // 25, so that a whole pixel lies in the middle. 312 and 313 are the centre negated, 314 and 315
  // twice the centre.
  const std::pair<std::int64_t, double> circleValues[] = {{2, 25.0},   {3, 25.0},  {2007, 12.0}, {2008, 12.0},
                                                          {312, -12.0}, {313, -12.0}, {314, 24.0}, {315, 24.0},
                                                          {64, 10.0},  {322, 8.0}, {26, 8.0},    {321, 1.0},
                                                          {323, 0.0},  {143, 0.0}, {2391, 0.0},  {4, kDefault}};
  for (const auto& [type, value] : circleValues) EXPECT_EQ(Ask(*circle, 0, type), value) << type;
  auto ellipse = Defined(0x20000, 40.0, 20.0);
  // Each axis follows its own half size: 40 wide gives 20 * 1.2 = 24 and a size of 49, 20 high
  // gives 12 and 25.
  const std::pair<std::int64_t, double> ellipseValues[] = {{2007, 24.0}, {2008, 12.0}, {2, 49.0},     {3, 25.0},
                                                           {314, 48.0},  {315, 24.0},  {65536, 40.0}, {317, 20.0}};
  for (const auto& [type, value] : ellipseValues) EXPECT_EQ(Ask(*ellipse, 0, type), value) << type;
}

// The same bad define has two outcomes. On the checking path it reports an error and adds no
// model; on the other path the values are taken as they come and a model is there afterwards.
TEST_F(ShapeModelTest, DefinesAreCheckedOnTheCheckingPath) {
  struct Case {
    const char* what;
    zor::ZorInt64 kind;
    zor::ZorInt64 modelType;
    double values[5];
    std::u16string message;  // on the checking path; "" accepted
  };
  // An ellipse may be as high as it is wide but no higher: 40 x 40 passes and 30 x 40 is refused.
  // The model type may be left at its default or name the kind that fits the context, 8 for a
  // circle and 16 for an ellipse.
  const Case cases[] = {
      {"circle radius 0", 0x10000, Z_DEFAULT, {kDefault, 0.0, kDefault, kDefault, kDefault}, u"Invalid parameter value"},
      {"circle foreground 7", 0x10000, 8, {7.0, 5.0, kDefault, kDefault, kDefault}, u"Invalid parameter value"},
      {"circle of radius 5", 0x10000, 8, {128.0, 5.0, kDefault, kDefault, kDefault}, u""},
      {"ellipse 30 x 40", 0x20000, 16, {kDefault, 30.0, 40.0, kDefault, kDefault},
       u"The major axis must be defined on the X axis."},
      {"ellipse width 0", 0x20000, 16, {kDefault, 0.0, 40.0, kDefault, kDefault}, u"Invalid parameter value"},
      {"ellipse 40 x 40", 0x20000, Z_DEFAULT, {kDefault, 40.0, 40.0, kDefault, kDefault}, u""},
      {"ellipse extra value", 0x20000, 16, {kDefault, 40.0, 20.0, 1.0, kDefault}, u"Invalid parameter value"},
      {"model type 16 in a circle context", 0x10000, 16, {kDefault, 5.0, kDefault, kDefault, kDefault},
       u"Invalid Model Type."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zkeltest::OnBothPaths([&](zkeltest::Path path) {
      // Counted before the context exists and compared after it is freed, so a model left behind
      // by a failed define would show.
      const long objects = zor::LiveObjectCount();
      ZorId id = 0;
      ASSERT_NE(ZkelAlloc(zor::kDefaultSystem, c.kind, Z_DEFAULT, &id), 0);
      // Clears what the allocation may have left, so that the report read below belongs to the
      // define.
      zor::ClearLastError();
      ZkelDefineDouble(id, c.modelType, c.values[0], c.values[1], c.values[2], c.values[3], c.values[4]);
      const bool checked = path == zkeltest::Path::RecordedChecked;
      const auto report = zor::LastError();
      // Goes through the object base first and then down to the context, which lets the second
      // cast apply any offset between the two. The pointer is good only until ZkelFree() below.
      auto* context = static_cast<CShapeContextBase*>(static_cast<CShapeObjectBase*>(zor::InquireObjectPointer(id)));
      if (checked && !c.message.empty()) {
        ASSERT_TRUE(report);
        EXPECT_EQ(report->message, c.message);
        EXPECT_EQ(report->code, 30002);
        EXPECT_EQ(context->GetModelCount(), 0) << "a failed define leaves no model";
      } else if (c.modelType == 16 && c.kind == 0x10000) {
        EXPECT_FALSE(report) << "without the checks the type names the model class";
        EXPECT_EQ(context->GetModelCount(), 1);
      } else {
        EXPECT_FALSE(report);
        EXPECT_EQ(context->GetModelCount(), 1);
      }
      ZkelFree(id);
      EXPECT_EQ(zor::LiveObjectCount(), objects);
    });
  }
}

TEST_F(ShapeModelTest, TheForegroundTurnsThePolarityAround) {
  struct Case {
    double foreground;
    double polarity;
    std::int64_t effective;
  };
  // Only foreground 128 swaps the polarities -1 and 4. Polarity 5 and 285212672, which is
  // 0x11000000, have no opposite and come through unchanged, and with foreground 256 or the
  // default nothing is swapped.
  const Case cases[] = {{128, -1, 4}, {128, 4, -1}, {128, 5, 5}, {128, 285212672.0, 0x11000000},
                        {256, -1, -1}, {kDefault, 4, 4}};
  for (const Case& c : cases) {
    CShapeCircleModel model;
    // No context is given; the effective polarity depends on the model's own foreground and
    // polarity.
    model.Define(nullptr, c.foreground, 5.0, kDefault, kDefault, kDefault, true);
    model.Control(16384, c.polarity, 1);
    EXPECT_EQ(model.GetEffectivePolarity(), c.effective) << c.foreground << " / " << c.polarity;
  }
}

TEST_F(ShapeModelTest, ASettingTheSetupDependsOnDiscardsItOnlyWhenItChanges) {
  auto context = Defined(0x10000, 10.0, 0.0);
  // Stored before the setup is adopted, so that the next write of 70 is a write without a change.
  context->Control(0, 202, 70.0, 1);
  int deletions = 0;
  // The list names the settings this setup depends on, and the counter goes up when the setup is
  // destroyed. The context owns it from here; inquiry 14 answers 1 while it holds one.
  context->AdoptSearchSetup(std::make_unique<CTestSetup>(std::vector<std::int64_t>{202}, &deletions));
  context->Control(0, 202, 70.0, 1);
  EXPECT_EQ(Ask(*context, kContext, 14), 1.0);
  context->Control(0, 200, 10.0, 1);  // not a setting the setup depends on
  EXPECT_EQ(Ask(*context, kContext, 14), 1.0);
  context->Control(0, 202, 80.0, 1);
  EXPECT_EQ(Ask(*context, kContext, 14), 0.0);
  EXPECT_EQ(deletions, 1);
}

// Gives each of two models a setting the other leaves alone, so that a mix-up of order or a value
// spilling from one model to the next shows after loading.
TEST_F(ShapeModelTest, ModelsComeBackFromTheStreamInOrderWithTheirSettings) {
  CShapeEllipseContext saved(zor::kDefaultSystem);
  saved.AppendModel(std::make_unique<CShapeEllipseModel>());
  saved.ModelAt(0)->Define(&saved, 128.0, 40.0, 20.0, kDefault, kDefault, true);
  saved.AppendModel(std::make_unique<CShapeEllipseModel>());
  saved.ModelAt(1)->Define(&saved, kDefault, 30.0, 10.0, kDefault, kDefault, true);
  saved.Control(0, 200, 70.0, 1);
  saved.Control(1, 2048, 45.0, 1);
  // Without a block the call only measures. The second call must write exactly that many bytes,
  // since the vector is sized from this answer.
  const std::int64_t size = saved.StreamSave(nullptr, 5061, Z_DEFAULT, kDefault, true);
  std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
  ASSERT_EQ(saved.StreamSave(block.data(), 15120, Z_DEFAULT, kDefault, true), size);

  CShapeEllipseContext restored(zor::kDefaultSystem);
  ASSERT_EQ(RaisedBy([&] { restored.StreamLoad(block.data(), 15120, Z_DEFAULT, nullptr, true); }), u"");
  ASSERT_EQ(restored.GetModelCount(), 2);
  const std::pair<std::int64_t, double> first[] = {{65536, 40.0}, {317, 20.0}, {200, 70.0}, {4, 128.0},
                                                   {2048, kDefault}, {202, kDefault}};
  const std::pair<std::int64_t, double> second[] = {{65536, 30.0}, {317, 10.0}, {200, kDefault}, {4, kDefault},
                                                    {2048, 45.0}};
  for (const auto& [type, value] : first) EXPECT_EQ(Ask(restored, 0, type), value) << type;
  for (const auto& [type, value] : second) EXPECT_EQ(Ask(restored, 1, type), value) << type;
  // The default answer is unaffected by the 70 restored for the same setting.
  EXPECT_EQ(AskDefault(restored, 200), 60.0);
}

TEST_F(ShapeModelTest, ACircleModelDrawsItsBackgroundOutlineBoxAndMarkers) {
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    ZorId id = 0;
    ASSERT_NE(ZkelAlloc(zor::kDefaultSystem, 0x10000, Z_DEFAULT, &id), 0);
    ZkelDefineDouble(id, Z_DEFAULT, kDefault, 10.0, kDefault, kDefault, kDefault);
    const zor::ZorId image = zkeltest::MakeImage(zor::kTypeUnsigned8, 25, 25);
    // Starts from 200, a value that is neither background nor outline, so a pixel the background
    // pass leaves out fails the test for 255 below.
    zor::FillBuffer(image, 200.0);
    zor::ClearLastError();
    ZkelDraw(zor::kDefaultGraphicContext, id, image, 0x2 | 0x4, Z_DEFAULT, Z_DEFAULT);
    EXPECT_FALSE(zor::LastError());
    const std::vector<std::uint8_t> drawn = zkeltest::ReadSamples<std::uint8_t>(image);
    int outline = 0;
    for (int y = 0; y < 25; ++y) {
      for (int x = 0; x < 25; ++x) {
        const std::uint8_t v = drawn[static_cast<std::size_t>(y * 25 + x)];
        if (v == 0) continue;
        ++outline;
        EXPECT_EQ(v, 255);
        // Radius 10 about pixel (12, 12), the centre computed for this model, with one pixel of
        // slack for rounding to the raster.
        EXPECT_LE(std::fabs(std::hypot(x - 12.0, y - 12.0) - 10.0), 1.0) << x << "," << y;
      }
    }
    // A closed outline one pixel thick has about 4 * sqrt(10 * 10 + 10 * 10) = 57 pixels, so a
    // sizeable gap falls below the limit.
    EXPECT_GT(outline, 50) << "the background went to 0 and the circle was drawn on it";

    const zor::ZorId list = zor::AllocateGraphicList(zor::kDefaultSystem);
    ZkelDraw(zor::kDefaultGraphicContext, id, list, 0x20, Z_DEFAULT, Z_DEFAULT);
    const auto box = zor::GraphicListRecords(list);
    ASSERT_EQ(box.size(), 4u);
    EXPECT_EQ(box[0].x0, 0);
    EXPECT_EQ(box[0].y0, 0);
    EXPECT_EQ(box[1].x1, 24);
    EXPECT_EQ(box[1].y1, 24);
    // Removes the four box lines; otherwise they would be counted with the markers.
    zor::ClearGraphic(zor::kDefaultGraphicContext, list);
    ZkelDraw(zor::kDefaultGraphicContext, id, list, 0x40, Z_DEFAULT, Z_DEFAULT);
    EXPECT_EQ(zor::GraphicListRecords(list).size(), 3u) << "an angle marker and a cross at the reference point";
    zor::FreeGraphicList(list);
    zor::FreeBuffer(image);
    ZkelFree(id);
  });
}

TEST_F(ShapeModelTest, ParametersConvertTheirInputAndRunHandlersOnlyOnRealChanges) {
  auto context = Defined(0x10000, 10.0, 0.0);
  CShapeModel* model = context->ModelAt(0);
  std::int64_t seventy = 70;
  CTypedValueCursor cursor;
  cursor.InitIdentifier(&seventy);
  const std::shared_ptr<CControlTypeTable> table = model->GetParameterTable();
  // The type bits added to 200 tell the table that the cursor points at an integer, which it
  // converts to the setting's own double. A null result means no error.
  EXPECT_EQ(table->Control(CControlTypeTable::kModeValidateAndStore, model, 200 | kTypeIdentifier, &cursor), nullptr);
  EXPECT_EQ(Ask(*context, 0, 200), 70.0) << "an integer stored in a double setting";

  int deletions = 0;
  context->AdoptSearchSetup(std::make_unique<CTestSetup>(std::vector<std::int64_t>{202}, &deletions));
  CShapeCircleModel fresh;
  // Setting 202 is written here on a model that belongs to the context, and the setup depends on
  // 202, yet it must survive: a first initialisation is not a change.
  fresh.Reset(context.get());  // from state 0: no handler runs
  EXPECT_EQ(deletions, 0);
  context->Control(0, 202, 70.0, 1);
  EXPECT_EQ(deletions, 1);
  // The first setup is gone after the change above, so a new one is needed to observe the next
  // change.
  context->AdoptSearchSetup(std::make_unique<CTestSetup>(std::vector<std::int64_t>{202}, &deletions));
  context->Control(0, 202, kDefault, 1);  // back to 90 from 70: the handler sees the change
  EXPECT_EQ(deletions, 2);
}

TEST_F(ShapeModelTest, AnEllipseModelDrawsItsOutlineWithItsHalfAxes) {
  auto context = Defined(0x20000, 40.0, 20.0);
  const zor::ZorId image = zkeltest::MakeImage(zor::kTypeUnsigned8, 49, 25);
  context->Draw(zor::kDefaultGraphicContext, image, 0x4, Z_DEFAULT, Z_DEFAULT, true);
  const std::vector<std::uint8_t> drawn = zkeltest::ReadSamples<std::uint8_t>(image);
  int painted = 0;
  for (int y = 0; y < 25; ++y) {
    for (int x = 0; x < 49; ++x) {
      if (drawn[static_cast<std::size_t>(y * 49 + x)] == 0) continue;
      ++painted;
      // Scales each axis by its half size, 20 and 10, so that points on the ellipse have length 1.
      // One pixel along the short axis is 0.1 in this measure, which the tolerance of 0.11 just
      // covers.
      const double u = (x - 24.0) / 20.0, v = (y - 12.0) / 10.0;
      EXPECT_NEAR(std::hypot(u, v), 1.0, 0.11) << x << "," << y;
    }
  }
  // The same estimate as for a circle gives about 4 * sqrt(20 * 20 + 10 * 10) = 89 pixels.
  EXPECT_GT(painted, 80);
  // The four ends of the axes, 24 - 20, 24 + 20, 12 - 10 and 12 + 10, must be painted exactly.
  for (const auto& [x, y] : {std::pair{4, 12}, std::pair{44, 12}, std::pair{24, 2}, std::pair{24, 22}}) {
    EXPECT_NE(drawn[static_cast<std::size_t>(y * 49 + x)], 0) << x << "," << y;
  }
  zor::FreeBuffer(image);
}

// Writing a graphic list's identifier to setting 1723 copies its rectangle into the position and
// the four deltas. Either the whole region is taken over or, on a refusal, none of it.
TEST_F(ShapeModelTest, ASearchRegionComesFromAGraphicListWithOneUprightRectangle) {
  struct Case {
    const char* what;
    int regions;             // rectangles on the list; -1: an image buffer instead of a list
    zor::GraphicRegion region;
    std::u16string message;  // "" accepted
    double position[2];
    double deltas[2];
  };
  auto rectangle = [](zor::ZorInt64 kind, zor::ZorInt64 units, double angle, zor::ZorInt64 mode) {
    zor::GraphicRegion region;
    region.kind = kind;
    region.positionX = 30.0;
    region.positionY = 40.0;
    region.sizeX = 20.0;
    region.sizeY = 10.0;
    region.angle = angle;
    region.units = units;
    region.mode = mode;
    return region;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In mode 1 the position is a corner, so the centre is (30 + 20 / 2, 40 + 10 / 2) = (40, 45); in
  // mode 2 it is the centre already. The deltas are half the size, 10 and 5. An angle of -0.0001
  // passes as upright and 0.001 does not; NaN must be refused too, so the comparison has to fail
  // for it.
  const Case cases[] = {
      {"an image buffer", -1, rectangle(1512, 0x1000, 0.0, 1), u"Invalid Graphic List ID.", {}, {}},
      {"an empty list", 0, rectangle(1512, 0x1000, 0.0, 1), u"Invalid Number of Graphics.", {}, {}},
      {"two rectangles", 2, rectangle(1512, 0x1000, 0.0, 1), u"Invalid Number of Graphics.", {}, {}},
      {"not a rectangle", 1, rectangle(1513, 0x1000, 0.0, 1), u"Invalid Graphics Type.", {}, {}},
      {"world units", 1, rectangle(1512, 0x2000, 0.0, 1), u"Invalid Input Units.", {}, {}},
      {"turned by 0.001", 1, rectangle(1512, 0x1000, 0.001, 1), u"Invalid Angle.", {}, {}},
      {"turned by NaN", 1, rectangle(1512, 0x1000, nan, 1), u"Invalid Angle.", {}, {}},
      {"corner mode", 1, rectangle(1512, 0x1000, -0.0001, 1), u"", {40.0, 45.0}, {10.0, 5.0}},
      {"centred mode", 1, rectangle(1512, 0x1000, 0.0, 2), u"", {30.0, 40.0}, {10.0, 5.0}},
  };
  const std::int64_t deltaTypes[] = {127, 128, 129, 130};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto context = Defined(0x10000, 10.0, 0.0);
    // A stored value other than the default, so that a refused region can be seen to leave it
    // alone.
    context->Control(0, 127, 3.0, 1);
    int deletions = 0;
    // Depends on settings that an accepted region does overwrite, which makes the count of 0 below
    // meaningful.
    context->AdoptSearchSetup(std::make_unique<CTestSetup>(std::vector<std::int64_t>{127, 128, 13312}, &deletions));
    zor::ZorId list = 0;
    if (c.regions < 0) {
      list = zkeltest::MakeImage(zor::kTypeUnsigned8, 4, 4);
    } else {
      list = zor::AllocateGraphicList(zor::kDefaultSystem);
      for (int i = 0; i < c.regions; ++i) ASSERT_TRUE(zor::AddGraphicRegion(list, c.region));
    }
    EXPECT_EQ(RaisedBy([&] { context->Control(0, 1723, static_cast<double>(list), 1); }), c.message);
    if (c.message.empty()) {
      EXPECT_EQ(Ask(*context, 0, 13312), c.position[0]);
      EXPECT_EQ(Ask(*context, 0, 17408), c.position[1]);
      // The first two types are the deltas along x and the last two those along y, hence i / 2.
      for (int i = 0; i < 4; ++i) EXPECT_EQ(Ask(*context, 0, deltaTypes[i]), c.deltas[i / 2]) << deltaTypes[i];
    } else {
      EXPECT_EQ(Ask(*context, 0, 127), 3.0) << "the region is unchanged";
      EXPECT_EQ(Ask(*context, 0, 128), kDefault);
      EXPECT_EQ(Ask(*context, 0, 13312), kDefault);
    }
    EXPECT_EQ(deletions, 0) << "the region is written without the change handlers";
    EXPECT_TRUE(std::isnan(Ask(*context, 0, 1723))) << "write only";
    if (c.regions < 0) {
      zor::FreeBuffer(list);
    } else {
      zor::FreeGraphicList(list);
    }
  }
}
