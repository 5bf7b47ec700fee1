// The settings exchange of both model families: one table of tracked settings walked through
// every mode, then the paired positions, the conversions, the calibration, the masks, the world
// answers and the settings that only generated models have.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "settings/warnings.h"
#include "models/model_kinds.h"
#include "models/synthetic_models.h"
#include "support/calibrations.h"
#include "support/host_fixture.h"
#include "support/host_logs.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

namespace {

using zor::ZorId;

// The value that means Z_DEFAULT. A control with it restores the default, and an inquiry answers
// it while a setting has not been set.
constexpr double kDefault = 268435456.0;
constexpr double kAll = 1073741824.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Pi / 180. Angles are exchanged in degrees and held in radians.
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr std::int32_t kControl = kExchangeControl;
// Validates a value without storing it, so a test can compare its status with that of a real
// control.
constexpr std::int32_t kCheck = kExchangeValidate | kExchangeSupported;  // the checking path of a control
constexpr std::int32_t kInquire = kExchangeInquire;
constexpr std::int32_t kInquireDefault = kExchangeInquireDefault;
constexpr std::int32_t kSupported = kExchangeSupported;

// Fixture that hands out image models, rectangles and user buffers and checks that each test gives
// back all host resources. The helpers wrap ExchangeValue, where one pointer carries the value in
// and the answer out and the mode decides what happens.
class ModelSettingsTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // Counted after the base class has started the host, so what the host itself allocates belongs
    // to the starting level.
    buffersAtStart_ = zor::LiveBufferCount();
    objectsAtStart_ = zor::LiveObjectCount();
  }
  void TearDown() override {
    // Calibrations and user buffers go first, so that anything still above the starting counts was
    // left by a model. The models are local to the tests and are already destroyed.
    calibrations_.Release();
    for (ZorId id : buffers_) zor::FreeBuffer(id);
    EXPECT_EQ(zor::LiveBufferCount(), buffersAtStart_) << "a buffer was left behind";
    EXPECT_EQ(zor::LiveObjectCount(), objectsAtStart_) << "a host object was left behind";
    HostTest::TearDown();
  }

  // The buffer is freed in TearDown, not by the test. EXPECT is used because the ASSERT macros
  // cannot stand in a function that returns a value.
  ZorId Buffer(std::int64_t w, std::int64_t h, std::uint8_t fill = 0, zor::ZorInt64 type = zor::kTypeUnsigned8) {
    const ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, w, h, type, zor::kAttributeImage);
    EXPECT_NE(id, 0);
    EXPECT_TRUE(zor::FillBuffer(id, fill));
    buffers_.push_back(id);
    return id;
  }
  static std::vector<std::uint8_t> Samples(ZorId id) { return zkeltest::BufferSamples(id); }
  // An image model of 20 x 16 pixels cut at (10, 20) from a 64 x 64 image.
  std::unique_ptr<CGeoImageModel> ImageModel() {
    auto model = std::make_unique<CGeoImageModel>();
    // The default reference point is the centre of the pixels: (20 - 1) / 2 = 9.5 and (16 - 1) / 2
    // = 7.5 in the model, which is 19.5 and 27.5 in the source image.
    EXPECT_TRUE(model->BuildModelImage(Buffer(64, 64, 100), 10, 20, 20, 16));
    return model;
  }
  // A 40 x 20 rectangle: extent -20 to 20 by -10 to 10, margins 4, 4, 2, 2, box 48 x 24.
  static std::unique_ptr<CGeoRectangleModel> Rectangle() {
    auto model = std::make_unique<CGeoRectangleModel>();
    // The default margins are a tenth of each side, 4 and 2, which gives 40 + 2 x 4 = 48 by 20 + 2
    // x 2 = 24.
    model->Define(kShapePolarityTowardsCentre, 40.0, 20.0);
    return model;
  }
  static int Exchange(CGeoModel& model, std::int64_t type, std::int32_t mode, double* value) {
    return model.ExchangeValue(type, value, mode);
  }
  // The answer of an inquiry in the mode; the status must be 0.
  static double Answer(CGeoModel& model, std::int64_t type, std::int32_t mode = kInquire) {
    // An unlikely start value, so an exchange that reports success without writing an answer is
    // noticed.
    double value = -12345.0;
    EXPECT_EQ(model.ExchangeValue(type, &value, mode), kExchangeDone) << "type " << type;
    return value;
  }
  // Works on a copy of the value, so whatever the exchange writes back is lost. Tests that look at
  // the written value call ExchangeValue themselves.
  static int Control(CGeoModel& model, std::int64_t type, double value) {
    return model.ExchangeValue(type, &value, kControl);
  }

  std::vector<ZorId> buffers_;
  zkeltest::CalibrationSet calibrations_;
  long buffersAtStart_ = 0;
  long objectsAtStart_ = 0;
};

// ---- The table of tracked settings ----------------------------------------------------------------

enum class Family { kImage, kRectangle };

// One setting with all that the walk expects of it. The valid value and the answers are in the
// caller's units, while held is in the unit of the member: an acceptance of 75 is held as 0.75.
struct TrackedCase {
  const char* name;
  Family family;
  std::int64_t type;
  double valid;                 // a valid value, not the current one
  double invalid;               // a refused value
  // A plain function pointer; the lambdas in the table convert to it because they capture nothing.
  double (*member)(const CGeoModel&);
  double held;                  // the member after the valid control
  double defaultAnswer;         // the answer to +Z_DEFAULT of a fresh model
  double freshAnswer = kDefault;     // the inquiry of a fresh model
  double resetAnswer = kDefault;     // the inquiry after a control with Z_DEFAULT
  // For a setting that takes Z_DEFAULT as an invalid value. The last control is then refused and
  // the valid value stays in force.
  bool refusesDefault = false;
  // For the source offsets, whose default inquiry answers the present member: 10 on a fresh model
  // and 12 after a control with 12.
  bool defaultIsCurrent = false;  // the default is the member in force
};

// Cases print as their names in listings and failure messages.
void PrintTo(const TrackedCase& c, std::ostream* os) { *os << c.name; }

// The cast is unchecked, so it may be used only in rows of the rectangle family.
const CGeoSyntheticModel& Synthetic(const CGeoModel& m) { return static_cast<const CGeoSyntheticModel&>(m); }
const double* Percent(const CGeoModel& m) { return m.GetPercentSettings(); }

// Rows that stop after the default answer expect Z_DEFAULT both from a fresh model and after a
// reset. Angles change sign and are brought into one turn: 270 degrees are held as +pi / 2, and a
// reference angle of 90 as -pi / 2. Several numbers can share a member, as the start and position
// rows do, so each row runs on a new model.
const TrackedCase kTrackedCases[] = {
    {"Acceptance", Family::kImage, Z_ACCEPTANCE, 75, 101, [](const CGeoModel& m) { return m.GetAcceptance(); }, 0.75, 60},
    {"Certainty", Family::kImage, Z_CERTAINTY, 50, -1, [](const CGeoModel& m) { return m.GetCertainty(); }, 0.5, 90},
    {"AcceptanceTarget", Family::kImage, Z_ACCEPTANCE_TARGET, 10, 100.5,
     [](const CGeoModel& m) { return m.GetTargetAcceptance(); }, 0.1, 0},
    {"CertaintyTarget", Family::kImage, Z_CERTAINTY_TARGET, 20, 101,
     [](const CGeoModel& m) { return m.GetTargetCertainty(); }, 0.2, 0},
    {"FitErrorWeighting", Family::kImage, Z_FIT_ERROR_WEIGHTING_FACTOR, 50, 101,
     [](const CGeoModel& m) { return m.GetFitErrorWeighting(); }, 0.5, 25},
    {"Tuning204", Family::kImage, Z_SEARCH_TUNING_204, 40, -0.5, [](const CGeoModel& m) { return m.GetSetting204(); },
     0.4, 0},
    {"Tuning205", Family::kImage, Z_SEARCH_TUNING_205, 50, 200, [](const CGeoModel& m) { return m.GetSetting205(); },
     0.5, 0},
    {"Number", Family::kImage, Z_NUMBER, 5, -1,
     [](const CGeoModel& m) { return static_cast<double>(m.GetNumberOfOccurrences()); }, 5, 1},
    {"Angle", Family::kImage, Z_ANGLE, 270, 361, [](const CGeoModel& m) { return m.GetSearchAngle(); },
     std::numbers::pi / 2, 0},
    {"AngleDeltaNeg", Family::kImage, Z_ANGLE_DELTA_NEG, 90, 181,
     [](const CGeoModel& m) { return m.GetAngleDeltaNegative(); }, 90 * kRadiansPerDegree, 180},
    {"AngleDeltaPos", Family::kImage, Z_ANGLE_DELTA_POS, 45, -1,
     [](const CGeoModel& m) { return m.GetAngleDeltaPositive(); }, 45 * kRadiansPerDegree, 180},
    {"Scale", Family::kImage, Z_SCALE, 1.5, 2.5, [](const CGeoModel& m) { return m.GetNominalScale(); }, 1.5, 1},
    {"ScaleMinFactor", Family::kImage, Z_SCALE_MIN_FACTOR, 0.75, 1.1,
     [](const CGeoModel& m) { return m.GetScaleMinFactor(); }, 0.75, 0.5},
    {"ScaleMaxFactor", Family::kImage, Z_SCALE_MAX_FACTOR, 1.5, 0.9,
     [](const CGeoModel& m) { return m.GetScaleMaxFactor(); }, 1.5, 2},
    {"AspectRatio", Family::kImage, Z_ASPECT_RATIO, 1.25, 0.4, [](const CGeoModel& m) { return m.GetAspectRatio(); },
     1.25, 1},
    {"AspectRatioMin", Family::kImage, Z_ASPECT_RATIO_MIN_FACTOR, 0.8, 1.2,
     [](const CGeoModel& m) { return m.GetAspectRatioMinFactor(); }, 0.8, 1},
    {"AspectRatioMax", Family::kImage, Z_ASPECT_RATIO_MAX_FACTOR, 1.2, 0.8,
     [](const CGeoModel& m) { return m.GetAspectRatioMaxFactor(); }, 1.2, 1},
    {"DeltaNegX", Family::kImage, Z_POSITION_DELTA_NEG_X, 5, -2, [](const CGeoModel& m) { return m.GetDeltaNegativeX(); },
     5, 0},
    {"DeltaNegY", Family::kImage, Z_POSITION_DELTA_NEG_Y, -1, -2,
     [](const CGeoModel& m) { return m.GetDeltaNegativeY(); }, -1, 0},
    {"StartX", Family::kImage, Z_POSITION_START_X, 100, kNaN, [](const CGeoModel& m) { return m.GetSearchPositionX(); },
     100, kAll},
    {"PositionX", Family::kImage, Z_POSITION_X, 50, kNaN, [](const CGeoModel& m) { return m.GetSearchPositionX(); }, 50,
     kAll},
    {"StartY", Family::kImage, Z_POSITION_START_Y, -7, kNaN, [](const CGeoModel& m) { return m.GetSearchPositionY(); },
     -7, kAll},
    {"PositionY", Family::kImage, Z_POSITION_Y, 8, std::numeric_limits<double>::infinity(),
     [](const CGeoModel& m) { return m.GetSearchPositionY(); }, 8, kAll},
    {"RangeX", Family::kImage, Z_POSITION_RANGE_X, 30, -1, [](const CGeoModel& m) { return m.GetDeltaPositiveX(); }, 30,
     kAll},
    {"DeltaPosX", Family::kImage, Z_POSITION_DELTA_POS_X, 30, -2,
     [](const CGeoModel& m) { return m.GetDeltaPositiveX(); }, 30, -1},
    {"RangeY", Family::kImage, Z_POSITION_RANGE_Y, kAll, -3, [](const CGeoModel& m) { return m.GetDeltaPositiveY(); },
     kAll, kAll},
    {"DeltaPosY", Family::kImage, Z_POSITION_DELTA_POS_Y, 0, -3,
     [](const CGeoModel& m) { return m.GetDeltaPositiveY(); }, 0, -1},
    {"MinSeparationX", Family::kImage, Z_MIN_SEPARATION_X, 250, -1,
     [](const CGeoModel& m) { return m.GetMinSeparationX(); }, 2.5, 10},
    {"MinSeparationY", Family::kImage, Z_MIN_SEPARATION_Y, -9999, -1,
     [](const CGeoModel& m) { return m.GetMinSeparationY(); }, -9999, 10},
    {"MinSeparationAngle", Family::kImage, Z_MIN_SEPARATION_ANGLE, 90, 181,
     [](const CGeoModel& m) { return m.GetMinSeparationAngle(); }, 90 * kRadiansPerDegree, 10.000000000000004},
    {"MinSeparationScale", Family::kImage, Z_MIN_SEPARATION_SCALE, 2, 0.5,
     [](const CGeoModel& m) { return m.GetMinSeparationScale(); }, 2, 1.1},
    {"Polarity", Family::kImage, Z_POLARITY, 5, 3, [](const CGeoModel& m) { return double(m.GetPolarityMode()); }, 2,
     -1},
    {"UserLabel", Family::kImage, Z_USER_LABEL, -7, kNaN, [](const CGeoModel& m) { return double(m.GetUserLabel()); },
     -7, 536870912},
    {"ReferenceX", Family::kImage, Z_REFERENCE_X, 3, 1e150, [](const CGeoModel& m) { return m.GetReferenceX(); }, 3,
     9.5},
    {"ModelReferenceX", Family::kImage, Z_MODEL_REFERENCE_X, 4, -1e151,
     [](const CGeoModel& m) { return m.GetReferenceX(); }, 4, 9.5},
    {"ReferenceY", Family::kImage, Z_REFERENCE_Y, 2, -1e150, [](const CGeoModel& m) { return m.GetReferenceY(); }, 2,
     7.5},
    {"ModelReferenceY", Family::kImage, Z_MODEL_REFERENCE_Y, 1, 2e150,
     [](const CGeoModel& m) { return m.GetReferenceY(); }, 1, 7.5},
    {"ReferenceAngle", Family::kImage, Z_REFERENCE_ANGLE, 90, 361, [](const CGeoModel& m) { return m.GetReferenceAngle(); },
     -std::numbers::pi / 2, 0},
    {"PixelScaleOfImage", Family::kImage, Z_PIXEL_SCALE, 1.0, 2.0, [](const CGeoModel& m) { return m.GetPixelScale(); },
     1.0, 1.0},
    {"CadYAxisOfImage", Family::kImage, Z_CAD_Y_AXIS, 67108864, 65536,
     [](const CGeoModel& m) { return double(m.IsYAxisFlipped()); }, 0, 67108864},
    {"MarginOfImage", Family::kImage, Z_BOX_MARGIN_LEFT, 0, 1, [](const CGeoModel& m) { return m.GetBoxWidth(); }, 20,
     0},
    {"AllocOffsetX", Family::kImage, Z_ALLOC_OFFSET_X, 12, -1, [](const CGeoModel& m) { return m.GetSourceOffsetX(); },
     12, 10, 10, 12, false, true},
    {"AllocOffsetY", Family::kImage, Z_ALLOC_OFFSET_Y, 0, -0.5, [](const CGeoModel& m) { return m.GetSourceOffsetY(); },
     0, 20, 20, 0, false, true},
    {"DrawOffsetX", Family::kImage, Z_DRAW_OFFSET_X, -3, kNaN, [](const CGeoModel& m) { return m.GetDrawOriginX(); }, -3,
     0},
    {"DrawOffsetY", Family::kImage, Z_DRAW_OFFSET_Y, 4, kNaN, [](const CGeoModel& m) { return m.GetDrawOriginY(); }, 4,
     0},
    {"DrawScaleX", Family::kImage, Z_DRAW_SCALE_X, 2, std::numeric_limits<double>::infinity(),
     [](const CGeoModel& m) { return m.GetDrawZoomX(); }, 2, 1},
    {"DrawScaleY", Family::kImage, Z_DRAW_SCALE_Y, 0.5, kNaN, [](const CGeoModel& m) { return m.GetDrawZoomY(); }, 0.5,
     1},
    {"Tuning131", Family::kImage, Z_SEARCH_TUNING_131, 99.9, 100, [](const CGeoModel& m) { return Percent(m)[0]; }, 99.9,
     kDefault},
    {"Tuning133", Family::kImage, Z_SEARCH_TUNING_133, 50, 101, [](const CGeoModel& m) { return Percent(m)[2]; }, 50,
     444},
    {"Tuning134", Family::kImage, Z_SEARCH_TUNING_134, 0, -1, [](const CGeoModel& m) { return Percent(m)[4]; }, 0, 444},
    {"Tuning136", Family::kImage, Z_SEARCH_TUNING_136, 100, 100.5, [](const CGeoModel& m) { return Percent(m)[6]; }, 100,
     444},
    {"Tuning132", Family::kImage, Z_SEARCH_TUNING_132, 3, 5.5, [](const CGeoModel& m) { return m.GetPreprocessFactor(); },
     3, 2},
    {"Tuning403", Family::kImage, Z_SEARCH_TUNING_403, 0.5, 0, [](const CGeoModel& m) { return m.GetSetting403(); }, 0.5,
     444},
    {"HostCalibrationLink", Family::kImage, Z_HOST_CALIBRATION_LINK, 1, 2,
     [](const CGeoModel& m) { return double(m.GetHostCalibrationLink()); }, 1, -1, kDefault, 1, true},
    // The synthetic family's own rows.
    {"SyntheticReferenceX", Family::kRectangle, Z_REFERENCE_X, 3, 1e150,
     [](const CGeoModel& m) { return m.GetReferenceX(); }, 3, 0},
    {"SyntheticReferenceY", Family::kRectangle, Z_REFERENCE_Y, 2, -1e150,
     [](const CGeoModel& m) { return m.GetReferenceY(); }, 2, 0},
    {"SyntheticPixelScale", Family::kRectangle, Z_PIXEL_SCALE, 0.25, 0, [](const CGeoModel& m) { return m.GetPixelScale(); },
     0.25, 1},
    {"SyntheticScale", Family::kRectangle, Z_SCALE, 5, 0, [](const CGeoModel& m) { return m.GetNominalScale(); }, 5, 1},
    {"MarginLeft", Family::kRectangle, Z_BOX_MARGIN_LEFT, 10, -1,
     [](const CGeoModel& m) { return Synthetic(m).GetMarginLeft(); }, 10, 4},
    {"MarginRight", Family::kRectangle, Z_BOX_MARGIN_RIGHT, 0, 1073741813,
     [](const CGeoModel& m) { return Synthetic(m).GetMarginRight(); }, 0, 4},
    {"MarginTop", Family::kRectangle, Z_BOX_MARGIN_TOP, 1073741812, 1073741813,
     [](const CGeoModel& m) { return Synthetic(m).GetMarginTop(); }, 1073741812, 2},
    {"MarginBottom", Family::kRectangle, Z_BOX_MARGIN_BOTTOM, 3, -0.1,
     [](const CGeoModel& m) { return Synthetic(m).GetMarginBottom(); }, 3, 2},
    {"CornerRadius", Family::kRectangle, Z_CORNER_RADIUS, 4.9, 10,
     [](const CGeoModel& m) { return Synthetic(m).GetCornerRadius(); }, 4.9, 0, 0},
    {"SyntheticDrawScale", Family::kRectangle, Z_DRAW_SCALE_X, 3, kNaN, [](const CGeoModel& m) { return m.GetDrawZoomX(); },
     3, 1},
};

class TrackedSettingTest : public ModelSettingsTest, public ::testing::WithParamInterface<TrackedCase> {};

// The steps depend on their order. The fresh inquiries and the refusals come while the setting is
// untouched, then a valid control, its repeat and the answers, and last the return to the default.
TEST_P(TrackedSettingTest, WalksEveryMode) {
  const TrackedCase& c = GetParam();
  std::unique_ptr<CGeoModel> model;
  if (c.family == Family::kImage) {
    model = ImageModel();
  } else {
    model = Rectangle();
  }
  CGeoModel& m = *model;
  const double before = c.member(m);

  EXPECT_EQ(Answer(m, c.type), c.freshAnswer) << "the inquiry of a fresh model";
  EXPECT_DOUBLE_EQ(Answer(m, c.type, kInquireDefault), c.defaultAnswer);
  // The value is assigned again before every exchange because the call gets a pointer and may
  // write through it.
  double value = c.valid;
  EXPECT_EQ(Exchange(m, c.type, kSupported, &value), kExchangeDone);
  value = c.valid;
  EXPECT_EQ(Exchange(m, c.type, kCheck, &value), kExchangeDone);
  value = c.invalid;
  EXPECT_EQ(Exchange(m, c.type, kCheck, &value), kExchangeInvalidValue);
  value = c.invalid;
  EXPECT_EQ(Exchange(m, c.type, kControl, &value), kExchangeInvalidValue);
  // Compared exactly with the member read at the start: a validating call and a refused control
  // must both leave it alone.
  EXPECT_EQ(c.member(m), before) << "a refused value changes nothing";

  EXPECT_EQ(Control(m, c.type, c.valid), kExchangeChanged);
  EXPECT_DOUBLE_EQ(c.member(m), c.held);
  // The repeat reports done instead of changed, so callers can tell whether anything has to be
  // prepared again.
  EXPECT_EQ(Control(m, c.type, c.valid), kExchangeDone) << "a repeat of the current value";
  EXPECT_DOUBLE_EQ(c.member(m), c.held);
  // The answer returns in the caller's units, so a member held as 0.75 must come back as 75.
  EXPECT_DOUBLE_EQ(Answer(m, c.type), c.valid) << "the inquiry after the control";
  EXPECT_DOUBLE_EQ(Answer(m, c.type, kInquireDefault), c.defaultIsCurrent ? c.held : c.defaultAnswer);

  EXPECT_EQ(Control(m, c.type, kDefault), c.refusesDefault ? kExchangeInvalidValue : kExchangeChanged);
  EXPECT_DOUBLE_EQ(Answer(m, c.type), c.refusesDefault ? c.valid : c.resetAnswer);
}

// The row names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Rows, TrackedSettingTest, ::testing::ValuesIn(kTrackedCases),
                         [](const ::testing::TestParamInfo<TrackedCase>& info) { return std::string(info.param.name); });

// ---- Conversions and their edge cases ---------------------------------------------------------------

TEST_F(ModelSettingsTest, AnglesAndPercentagesConvertBothWays) {
  auto model = ImageModel();
  CGeoModel& m = *model;
  // Both ends of the range, 0 and 100, are valid values.
  EXPECT_EQ(Control(m, Z_ACCEPTANCE, 0), kExchangeChanged);
  EXPECT_EQ(Control(m, Z_ACCEPTANCE, 100), kExchangeChanged);
  EXPECT_EQ(m.GetAcceptance(), 1.0);
  EXPECT_EQ(Control(m, Z_ACCEPTANCE, kDefault), kExchangeChanged);
  EXPECT_EQ(m.GetAcceptance(), 0.6) << "Z_DEFAULT restores the default";

  struct AngleCase {
    double degrees;
    double held;
    double answered;
  };
  // The angle is negated and brought into the range from -pi up to but not including pi: 270
  // becomes pi / 2, 180 becomes -pi and 30 stays -30 degrees. A full turn is held as 0 and is
  // therefore answered as 0, not 360.
  for (const AngleCase& a : {AngleCase{270, 1.5707963267948966, 270}, AngleCase{360, 0.0, 0.0},
                             AngleCase{180, -std::numbers::pi, 180}, AngleCase{30, -30 * kRadiansPerDegree, 30}}) {
    EXPECT_EQ(Control(m, Z_ANGLE, a.degrees), kExchangeChanged) << a.degrees;
    EXPECT_EQ(m.GetSearchAngle(), a.held) << a.degrees;
    EXPECT_EQ(Answer(m, Z_ANGLE), a.answered) << "rounded to twelve decimals";
  }
  EXPECT_EQ(Control(m, Z_REFERENCE_ANGLE, 90), kExchangeChanged);
  EXPECT_EQ(m.GetReferenceAngle(), -std::numbers::pi / 2);
  EXPECT_EQ(Answer(m, Z_REFERENCE_ANGLE), 90.0);
  // The default inquiry shows the plain conversion from radians, without the rounding to twelve
  // decimals, so 10 degrees carry a small remainder.
  EXPECT_EQ(Answer(m, Z_MIN_SEPARATION_ANGLE, kInquireDefault), 10.000000000000004);
  // A sentinel, not an angle: converted as degrees it would come back as a different number.
  EXPECT_EQ(Control(m, Z_MIN_SEPARATION_ANGLE, -9999), kExchangeChanged);
  EXPECT_EQ(Answer(m, Z_MIN_SEPARATION_ANGLE), -9999.0) << "Z_DISABLE passes unconverted";
  EXPECT_EQ(Control(m, Z_NUMBER, kAll), kExchangeChanged);
  EXPECT_EQ(m.GetNumberOfOccurrences(), 1073741824);
  // The value is far beyond the 64-bit range, where a plain conversion from double is undefined,
  // so the largest integer is held instead.
  EXPECT_EQ(Control(m, Z_NUMBER, 1e300), kExchangeChanged);
  EXPECT_EQ(m.GetNumberOfOccurrences(), std::numeric_limits<std::int64_t>::max()) << "saturates";
}

TEST_F(ModelSettingsTest, NonFiniteValuesAreRefusedEverywhere) {
  auto model = ImageModel();
  auto rectangle = Rectangle();
  // Both families are walked because each handles its own types, and a missing test for non-finite
  // values in either would show here.
  for (CGeoModel* m : {static_cast<CGeoModel*>(model.get()), static_cast<CGeoModel*>(rectangle.get())}) {
    for (std::int64_t type : {Z_ACCEPTANCE, Z_POSITION_X, Z_DRAW_SCALE_X, Z_USER_LABEL, Z_WEIGHT_REGIONS,
                              Z_ASSOCIATED_CALIBRATION_ID}) {
      for (double bad : {kNaN, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        // The list includes the user label, which takes negative numbers, and the calibration
        // number, which is otherwise stored without a check. Even these refuse NaN and both
        // infinities.
        double value = bad;
        EXPECT_EQ(m->ExchangeValue(type, &value, kControl), kExchangeInvalidValue) << type;
        value = bad;
        EXPECT_EQ(m->ExchangeValue(type, &value, kCheck), kExchangeInvalidValue) << type;
      }
    }
    // The members still hold their defaults, so the refusals came before anything was stored.
    EXPECT_EQ(m->GetAcceptance(), 0.6);
    EXPECT_EQ(m->GetSearchPositionX(), kAll);
    EXPECT_EQ(m->GetDrawZoomX(), 1.0);
    EXPECT_EQ(m->GetAssociatedCalibration(), 0);
  }
}

TEST_F(ModelSettingsTest, PairedPositionsShareOneMember) {
  auto model = ImageModel();
  CGeoModel& m = *model;
  EXPECT_EQ(Control(m, Z_POSITION_DELTA_NEG_X, 5), kExchangeChanged);
  EXPECT_EQ(Control(m, Z_POSITION_START_X, 100), kExchangeChanged);
  // Start and delta describe one range: a delta of 5 kept from an earlier position would begin the
  // search at 95 instead of 100.
  EXPECT_EQ(m.GetDeltaNegativeX(), 0.0) << "a control of the start resets the negative delta";
  EXPECT_EQ(m.GetSearchMinX(), 100.0) << "the range starts at the new position";
  EXPECT_EQ(Answer(m, Z_POSITION_X), 100.0);
  // The two numbers share the member and the record of having been set, so the same value through
  // the other number is a repeat.
  EXPECT_EQ(Control(m, Z_POSITION_X, 100), kExchangeDone) << "both numbers entered the list together";
  EXPECT_EQ(Control(m, Z_POSITION_X, kDefault), kExchangeChanged);
  EXPECT_EQ(Answer(m, Z_POSITION_START_X), kDefault);
  EXPECT_EQ(Answer(m, Z_POSITION_X), kDefault);

  // A refused start still resets the negative delta.
  EXPECT_EQ(Control(m, Z_POSITION_DELTA_NEG_X, 7), kExchangeChanged);
  EXPECT_EQ(Control(m, Z_POSITION_START_X, kNaN), kExchangeInvalidValue);
  // The order of checks matters. NaN is turned away first and leaves the 7, while the Z_DEFAULT
  // control that follows changes no position, reports done and still resets the delta to 0.
  EXPECT_EQ(m.GetDeltaNegativeX(), 7.0) << "a non-finite value is refused before anything";
  EXPECT_EQ(Control(m, Z_POSITION_START_X, kDefault), kExchangeDone);
  EXPECT_EQ(m.GetDeltaNegativeX(), 0.0);

  // The two numbers of a delta answer in their own terms.
  EXPECT_EQ(Answer(m, Z_POSITION_RANGE_X, kInquireDefault), kAll);
  // One state, an unlimited range, has two spellings: the range number answers the constant for
  // all, and the delta number answers -1.
  EXPECT_EQ(Answer(m, Z_POSITION_DELTA_POS_X, kInquireDefault), -1.0);
  EXPECT_EQ(Control(m, Z_POSITION_DELTA_POS_X, -1), kExchangeChanged);
  EXPECT_EQ(Answer(m, Z_POSITION_DELTA_POS_X), -1.0);
  EXPECT_EQ(Answer(m, Z_POSITION_RANGE_X), kAll);
  double value = -1;
  // Each number accepts only its own spelling, so -1 is refused for the range although it was just
  // accepted for the delta.
  EXPECT_EQ(m.ExchangeValue(Z_POSITION_RANGE_X, &value, kCheck), kExchangeInvalidValue);
  value = kAll;
  EXPECT_EQ(m.ExchangeValue(Z_POSITION_RANGE_X, &value, kCheck), kExchangeDone);
  // An unlimited range ends at the largest signed 32-bit value, not at infinity.
  EXPECT_EQ(m.GetSearchMaxX(), 2147483647.0);
}

TEST_F(ModelSettingsTest, ReferenceYIsNegatedOnAFlippedAxis) {
  auto model = ImageModel();
  CGeoModel& m = *model;
  m.SetYAxisFlipped(true);
  EXPECT_EQ(Control(m, Z_REFERENCE_Y, 10), kExchangeChanged);
  // The caller's y runs against the model's y on a flipped axis, so 10 is held as -10 and negated
  // again in the answer.
  EXPECT_EQ(m.GetReferenceY(), -10.0);
  EXPECT_EQ(Answer(m, Z_REFERENCE_Y), 10.0);
  EXPECT_EQ(Answer(m, Z_REFERENCE_Y, kInquireDefault), -7.5) << "the default is negated too";
  EXPECT_EQ(Control(m, Z_REFERENCE_Y, kDefault), kExchangeChanged);
  // The default is stored without the sign change. Only the answer to a default inquiry is
  // negated, to -7.5.
  EXPECT_EQ(m.GetReferenceY(), 7.5);
  EXPECT_EQ(Answer(m, Z_REFERENCE_Y), kDefault);
}

TEST_F(ModelSettingsTest, ReadOnlyFactsAndUnknownTypes) {
  auto model = ImageModel();
  CGeoModel& m = *model;
  // Controls and checks of these types are refused as read-only, while the other modes report done
  // and leave the caller's value untouched. A caller must not take that status as proof that an
  // answer was written.
  for (std::int64_t type : {56, 65, 67, 144, 258, 305, 306}) {
    double value = 3.0;
    EXPECT_EQ(m.ExchangeValue(type, &value, kControl), kExchangeReadOnly) << type;
    EXPECT_EQ(m.ExchangeValue(type, &value, kCheck), kExchangeReadOnly) << type;
    for (std::int32_t mode : {kInquire, kInquireDefault, kSupported}) {
      EXPECT_EQ(m.ExchangeValue(type, &value, mode), kExchangeDone) << type;
    }
    EXPECT_EQ(value, 3.0) << "the context answers these";
  }
  double value = 1.0;
  EXPECT_EQ(m.ExchangeValue(kShapeTypePolarity, &value, kInquire), kExchangeTypeNotHandled);
  EXPECT_EQ(m.ExchangeValue(kShapeTypePolarity, &value, kSupported), kExchangeTypeNotHandled);

  // A fact answers inquiries and refuses controls. anyMode tells whether it also answers a default
  // inquiry or leaves the caller's value as it was.
  struct Fact {
    std::int64_t type;
    bool anyMode;
    double answer;
  };
  // The image model is 20 x 16 and cut at (10, 20), so its reference lies at 10 + 9.5 = 19.5 and
  // 20 + 7.5 = 27.5 in the source. An image model has no margins, hence a box of the same size at
  // offset 0.
  const Fact facts[] = {
      {Z_SIZE_VALID, true, 1.0},        {Z_ALLOC_SIZE_X, false, 20},         {Z_ALLOC_SIZE_Y, false, 16},
      {Z_ALLOC_REFERENCE_X, false, 19.5}, {Z_ALLOC_REFERENCE_Y, false, 27.5}, {Z_BOX_OFFSET_X, true, 0},
      {Z_BOX_SIZE_X, true, 20},         {Z_BOX_SIZE_Y, true, 16},            {Z_SOURCE_BANDS, false, 1},
      {Z_MODEL_TYPE, true, 4},          {Z_AUTO_DEFINE_EMPTY, false, 0},     {Z_MODEL_EDGE_RESULT_ID, true, 0},
      {Z_MODEL_IMAGE_ID, true, double(m.GetModelImage())},                   {Z_CALIBRATED, false, 0},
      {Z_WORLD_REFERENCE_X, true, 19.5}, {Z_SOURCE_REFERENCE_Y, true, 27.5}, {Z_DONT_CARE_PRESENT, true, 0},
      {Z_RESTORED_CALIBRATION_ID, false, 0},
  };
  for (const Fact& f : facts) {
    value = 5.0;
    EXPECT_EQ(m.ExchangeValue(f.type, &value, kControl), kExchangeReadOnly) << f.type;
    EXPECT_EQ(value, 5.0);
    EXPECT_EQ(Answer(m, f.type), f.answer) << f.type;
    value = -3.0;
    EXPECT_EQ(m.ExchangeValue(f.type, &value, kInquireDefault), kExchangeDone);
    // The -3 put in beforehand survives for facts that answer only a plain inquiry.
    EXPECT_EQ(value, f.anyMode ? f.answer : -3.0) << f.type;
  }
}

// ---- Masks ----------------------------------------------------------------------------------------------

TEST_F(ModelSettingsTest, MasksComeThroughControlsOnlyOnTheDirectPath) {
  auto model = ImageModel();
  CGeoModel& m = *model;
  std::vector<std::uint8_t> samples(20 * 16, 0);
  // One masked pixel is enough to make the mask count as present.
  samples[0] = 255;
  const ZorId user = Buffer(20, 16);
  ASSERT_TRUE(zor::PutBuffer(user, samples.data(), samples.size()));
  double value = static_cast<double>(user);
  // A check accepts 0, which removes a mask, but does not handle an identifier. Only a direct
  // control takes one.
  EXPECT_EQ(m.ExchangeValue(Z_DONT_CARE, &value, kCheck), kExchangeTypeNotHandled);
  value = 0.0;
  EXPECT_EQ(m.ExchangeValue(Z_DONT_CARE, &value, kCheck), kExchangeDone);
  EXPECT_EQ(Control(m, Z_DONT_CARE, static_cast<double>(user)), kExchangeChanged);
  const ZorId mask = m.GetDontCareMask();
  EXPECT_NE(mask, 0);
  EXPECT_EQ(Control(m, Z_DONT_CARE, static_cast<double>(user)), kExchangeDone) << "the same mask again";
  // The answer is the identifier of the mask that the model holds.
  EXPECT_EQ(Answer(m, Z_DONT_CARE), static_cast<double>(mask));
  EXPECT_EQ(Answer(m, Z_DONT_CARE_PRESENT, kSupported), 1.0);

  // An identifier that is not an image buffer changes nothing and keeps the mask; its check is
  // refused as any value but 0 is.
  const ZorId calibration = calibrations_.Make({});
  EXPECT_EQ(Control(m, Z_DONT_CARE, static_cast<double>(calibration)), kExchangeDone);
  // The status is done, not an error, so it does not show that a mask was taken. The mask set
  // before has to be still there afterwards.
  EXPECT_EQ(Control(m, Z_WEIGHT_REGIONS, 12345.0), kExchangeDone);
  value = 12345.0;
  EXPECT_EQ(m.ExchangeValue(Z_DONT_CARE, &value, kCheck), kExchangeTypeNotHandled);
  EXPECT_EQ(m.GetDontCareMask(), mask);
  EXPECT_EQ(Control(m, Z_DONT_CARE, 0.0), kExchangeChanged);
  EXPECT_EQ(m.GetDontCareMask(), 0);
  EXPECT_EQ(Answer(m, Z_DONT_CARE_PRESENT), 0.0);
}

// ---- Calibration -------------------------------------------------------------------------------------------

TEST_F(ModelSettingsTest, AnEmptyAutomaticDefinitionHasNoCalibration) {
  CGeoAutoDefineModel model(nullptr);
  const ZorId calibration = calibrations_.Make({});
  // Every mode, even a control with a real calibration, reports done and overwrites the value with
  // 0.
  for (std::int32_t mode : {kControl, kCheck, kInquire, kInquireDefault, kSupported}) {
    double value = static_cast<double>(calibration);
    EXPECT_EQ(model.ExchangeValue(Z_ASSOCIATED_CALIBRATION, &value, mode), kExchangeDone) << mode;
    EXPECT_EQ(value, 0.0);
  }
  EXPECT_EQ(Answer(model, Z_ASSOCIATED_CALIBRATION_ID), 0.0);
  EXPECT_FALSE(model.IsCalibrated());
}

TEST_F(ModelSettingsTest, CalibrationIsAppliedAgainOnARepeatedControl) {
  auto model = ImageModel();
  CGeoModel& m = *model;
  const ZorId calibration = calibrations_.Make({2, 0, 5, 0, 2, 7});
  const ZorId notCalibration = Buffer(4, 4);
  // The identifier is valid but names an image buffer, so the kind of object is checked and not
  // just whether it exists.
  EXPECT_EQ(Control(m, Z_ASSOCIATED_CALIBRATION, static_cast<double>(notCalibration)), kExchangeInvalidValue);
  EXPECT_EQ(Control(m, Z_ASSOCIATED_CALIBRATION, 12345.0), kExchangeInvalidValue);
  EXPECT_FALSE(m.IsCalibrated());

  // Taken after the refused controls, so the difference counts only the two accepted associations.
  const zor::ZorInt64 changes = zor::CompletedCalibrationChanges();
  EXPECT_EQ(Control(m, Z_ASSOCIATED_CALIBRATION, static_cast<double>(calibration)), kExchangeChanged);
  EXPECT_TRUE(m.IsCalibrated());
  EXPECT_EQ(zor::AttachedCalibration(m.GetCalibrationBuffer()), calibration);
  // Unlike the tracked settings, the same calibration is not treated as a repeat, so a calibration
  // altered since the first control takes effect.
  EXPECT_EQ(Control(m, Z_ASSOCIATED_CALIBRATION, static_cast<double>(calibration)), kExchangeChanged)
      << "applied again";
  EXPECT_EQ(zor::CompletedCalibrationChanges(), changes + 2);
  // Every change that was opened was also closed, refused controls included.
  EXPECT_EQ(zor::CalibrationChangeDepth(), 0);
  // The association carries the model's source offset: model pixel (0, 0) is image pixel (10, 20).
  double x = 0.0;
  double y = 0.0;
  ASSERT_TRUE(zor::ConvertPoint(m.GetCalibrationBuffer(), zor::kPixelToWorld, 0, 0, &x, &y));
  // Image pixel (10, 20) goes through the calibration as 2 x 10 + 5 = 25 and 2 x 20 + 7 = 47.
  // Without the source offset the result would be (5, 7).
  EXPECT_EQ(x, 25.0);
  EXPECT_EQ(y, 47.0);

  // 126 reports what the caller says, without a check; 768 follows the carrier.
  EXPECT_EQ(Control(m, Z_ASSOCIATED_CALIBRATION_ID, 77.9), kExchangeDone);
  // The fraction is cut off, 77.9 to 77, and the number is kept although no such calibration was
  // made here.
  EXPECT_EQ(Answer(m, Z_ASSOCIATED_CALIBRATION_ID), 77.0);
  EXPECT_EQ(Answer(m, Z_CALIBRATED), 1.0);

  EXPECT_EQ(Control(m, Z_ASSOCIATED_CALIBRATION, kDefault), kExchangeChanged);
  EXPECT_FALSE(m.IsCalibrated());
  EXPECT_EQ(zor::AttachedCalibration(m.GetCalibrationBuffer()), 0);
  // The reported 77 does not outlive the calibration: without one on the carrier the answer is 0.
  EXPECT_EQ(Answer(m, Z_ASSOCIATED_CALIBRATION_ID), 0.0) << "no calibration on the carrier";
  EXPECT_EQ(Control(m, Z_ASSOCIATED_CALIBRATION, kDefault), kExchangeDone) << "nothing to remove";
}

TEST_F(ModelSettingsTest, UniformCalibrationFollowsTheSourceOffset) {
  auto model = ImageModel();
  CGeoModel& m = *model;
  EXPECT_EQ(Control(m, Z_ASSOCIATED_CALIBRATION, 0x800008), kExchangeChanged);
  EXPECT_TRUE(m.IsCalibrated());
  // Start values that the conversion cannot give here, so a call that writes nothing fails the
  // comparison.
  double x = -1.0;
  double y = -1.0;
  ASSERT_TRUE(zor::ConvertPoint(m.GetCalibrationBuffer(), zor::kPixelToWorld, 0, 0, &x, &y));
  // This calibration has a unit of one pixel, so only the source offset shows: pixel (0, 0) lies
  // at (10, 20). The reference 9.5, 7.5 moves with it to 19.5, 27.5.
  EXPECT_EQ(x, 10.0);
  EXPECT_EQ(y, 20.0);
  EXPECT_EQ(Answer(m, Z_WORLD_REFERENCE_X), 19.5);
  EXPECT_EQ(Answer(m, Z_WORLD_REFERENCE_Y), 27.5);

  // With the host link the calibration is associated as it is; the carrier's pixels keep their
  // place in the source image.
  const ZorId calibration = calibrations_.Make({});
  // The link has to be set before the association, because it decides how the calibration is
  // attached.
  EXPECT_EQ(Control(m, Z_HOST_CALIBRATION_LINK, 1), kExchangeChanged);
  EXPECT_EQ(Control(m, Z_ASSOCIATED_CALIBRATION, static_cast<double>(calibration)), kExchangeChanged);
  ASSERT_TRUE(zor::ConvertPoint(m.GetCalibrationBuffer(), zor::kPixelToWorld, 0, 0, &x, &y));
  EXPECT_EQ(x, 10.0);
  EXPECT_EQ(y, 20.0);
}

TEST_F(ModelSettingsTest, WorldReferenceAngleTurnsFromPixelToWorld) {
  auto model = ImageModel();
  CGeoModel& m = *model;
  EXPECT_EQ(Control(m, Z_REFERENCE_ANGLE, 20), kExchangeChanged);
  // Without a calibration the world, source and model angles are the same number, which gives the
  // base for the rotated case.
  EXPECT_EQ(Answer(m, Z_WORLD_REFERENCE_ANGLE), Answer(m, Z_MODEL_REFERENCE_ANGLE)) << "uncalibrated";
  EXPECT_EQ(Answer(m, Z_SOURCE_REFERENCE_ANGLE), Answer(m, Z_MODEL_REFERENCE_ANGLE));

  const double c = std::cos(30 * kRadiansPerDegree);
  const double s = std::sin(30 * kRadiansPerDegree);
  // The six numbers are the two rows of an affine map, here a turn by 30 degrees without a shift.
  const ZorId rotated = calibrations_.Make({c, -s, 0, s, c, 0});
  EXPECT_EQ(Control(m, Z_ASSOCIATED_CALIBRATION, static_cast<double>(rotated)), kExchangeChanged);
  const double a = Answer(m, Z_MODEL_REFERENCE_ANGLE) * kRadiansPerDegree;
  // The reference direction (cos a, -sin a) in the model's pixels (y down), turned into the world.
  double expected = std::atan2(-(s * std::cos(a) - c * std::sin(a)), c * std::cos(a) + s * std::sin(a)) *
                    57.29577951308232;
  // atan2 answers between -180 and 180, while the inquiry answers from 0 up, so -10 becomes 350.
  if (expected < 0) expected += 360.0;
  EXPECT_DOUBLE_EQ(Answer(m, Z_WORLD_REFERENCE_ANGLE), expected);
  EXPECT_NEAR(Answer(m, Z_WORLD_REFERENCE_ANGLE), 350.0, 1e-9);
}

// ---- The synthetic family ---------------------------------------------------------------------------------

TEST_F(ModelSettingsTest, MarginsRebuildTheBoxAndRemoveTheMasks) {
  auto model = Rectangle();
  CGeoSyntheticModel& m = *model;
  // The mask has to match the model's pixels: the box of 48 x 24 takes ceil(48.5) = 49 by
  // ceil(24.5) = 25.
  const ZorId weights = Buffer(49, 25, 10, zor::kTypeSigned8);
  ASSERT_TRUE(m.SetWeightMask(weights));
  ASSERT_NE(m.GetWeightMask(), 0);
  EXPECT_EQ(Answer(m, Z_BOX_MARGIN_LEFT, kInquireDefault), 4.0);
  EXPECT_EQ(Answer(m, Z_BOX_MARGIN_TOP, kInquireDefault), 2.0);
  EXPECT_EQ(Control(m, Z_BOX_MARGIN_LEFT, 10), kExchangeChanged);
  // The left edge moves out from -20 by the new margin to -30, and the width becomes 10 + 40 + 4 =
  // 54. The right margin keeps its 4.
  EXPECT_EQ(m.GetBoxOriginX(), -30.0);
  EXPECT_EQ(m.GetBoxWidth(), 54.0);
  // The mask was made for 49 columns and the box now needs 55, so after a margin change the caller
  // has to set its masks again.
  EXPECT_EQ(m.GetWeightMask(), 0) << "the masks are removed";
  EXPECT_EQ(Answer(m, Z_ALLOC_SIZE_X), 55.0) << "ceil((54 + 0.5) x 1)";
}

TEST_F(ModelSettingsTest, TheCalibrationSetsThePixelSizeAndAnUntrackedPixelScale) {
  auto model = Rectangle();
  CGeoSyntheticModel& m = *model;
  const ZorId half = calibrations_.Make({0.5, 0, 0, 0, 0.5, 0});
  EXPECT_EQ(Control(m, Z_ASSOCIATED_CALIBRATION, static_cast<double>(half)), kExchangeChanged);
  EXPECT_EQ(m.GetCalibrationPixelSize(), 0.5);
  // The pixel scale is the reciprocal of the pixel size, 1 / 0.5 = 2, and keeps one calibrated
  // pixel per image pixel.
  EXPECT_EQ(m.GetPixelScale(), 2.0);
  EXPECT_TRUE(m.IsCalibrated());
  EXPECT_EQ(Answer(m, Z_PIXEL_SCALE, kInquireDefault), 2.0) << "the default follows the calibration";
  EXPECT_EQ(Control(m, Z_ASSOCIATED_CALIBRATION, kDefault), kExchangeChanged);
  // Removing the calibration takes both values back to 1, because the scale was derived and never
  // set by a control.
  EXPECT_EQ(m.GetCalibrationPixelSize(), 1.0);
  EXPECT_EQ(m.GetPixelScale(), 1.0);

  EXPECT_EQ(Control(m, Z_PIXEL_SCALE, 3.0), kExchangeChanged);
  EXPECT_EQ(Control(m, Z_ASSOCIATED_CALIBRATION, static_cast<double>(half)), kExchangeChanged);
  EXPECT_EQ(m.GetCalibrationPixelSize(), 0.5);
  // The pixel size still follows the calibration, so after an explicit scale the two are no longer
  // reciprocals.
  EXPECT_EQ(m.GetPixelScale(), 3.0) << "a pixel scale that was set stays";

  // This value gives a pixel size of 1 without any calibration object from the test.
  EXPECT_EQ(Control(m, Z_ASSOCIATED_CALIBRATION, 0x800008), kExchangeChanged);
  EXPECT_EQ(m.GetCalibrationPixelSize(), 1.0);
}

TEST_F(ModelSettingsTest, ASmallWeightBufferIsPaddedToThePixelSize) {
  auto model = Rectangle();
  CGeoSyntheticModel& m = *model;
  ASSERT_EQ(m.GetPixelWidth(), 49.0);
  ASSERT_EQ(m.GetPixelHeight(), 25.0);
  const ZorId small = Buffer(10, 10, 50);
  // Counted after the small buffer is made, so the model's mask is the only buffer that may be
  // added. A temporary padded buffer has to be freed before the control returns.
  const long live = zor::LiveBufferCount();
  double value = static_cast<double>(small);
  EXPECT_EQ(m.ExchangeValue(Z_WEIGHT_REGIONS, &value, kControl), kExchangeChanged);
  // The padding happens in a separate buffer, and its identifier must not reach the caller through
  // the value pointer.
  EXPECT_EQ(value, static_cast<double>(small)) << "the caller keeps its buffer";
  EXPECT_EQ(zor::LiveBufferCount(), live + 1) << "only the model's own mask is new";
  const ZorId weights = m.GetWeightMask();
  ASSERT_NE(weights, 0);
  EXPECT_EQ(zor::InquireBuffer(weights, zor::kBufferSizeX), 49);
  const std::vector<std::uint8_t> samples = Samples(weights);
  for (int y = 0; y < 25; ++y) {
    for (int x = 0; x < 49; ++x) {
      // The user's samples stay in the top left corner and the rest is filled with 127: pixel (9,
      // 9) holds 50 and pixel (10, 9) holds 127.
      ASSERT_EQ(samples[y * 49 + x], x < 10 && y < 10 ? 50 : 127) << x << ", " << y;
    }
  }

  const ZorId full = Buffer(49, 25, 60);
  EXPECT_EQ(Control(m, Z_WEIGHT_REGIONS, static_cast<double>(full)), kExchangeChanged);
  EXPECT_EQ(Samples(m.GetWeightMask()), Samples(full)) << "a buffer of the model's size goes on unchanged";
  // The earlier padded mask is gone. Had it been kept beside the new one, the count would be three
  // higher.
  EXPECT_EQ(zor::LiveBufferCount(), live + 2) << "the second user buffer and the model's mask";
}

TEST_F(ModelSettingsTest, GeneratedModelsAnswerInModelUnits) {
  auto rectangle = Rectangle();
  CGeoSyntheticModel& m = *rectangle;
  // Plain inquiry is left out of the modes because it alone is handled: it answers 0 just below.
  for (std::int32_t mode : {kControl, kCheck, kInquireDefault, kSupported}) {
    double value = 0.0;
    EXPECT_EQ(m.ExchangeValue(Z_DONT_CARE, &value, mode), kExchangeTypeNotHandled) << mode;
    EXPECT_EQ(m.ExchangeValue(Z_FLAT_REGIONS, &value, mode), kExchangeTypeNotHandled) << mode;
  }
  EXPECT_EQ(Answer(m, Z_DONT_CARE), 0.0);
  // A generated shape is centred on its origin, so its default reference is 0, not half the pixel
  // count as for an image model.
  EXPECT_EQ(Answer(m, Z_REFERENCE_X, kInquireDefault), 0.0);
  EXPECT_EQ(Control(m, Z_MODEL_REFERENCE_X, 1.0), kExchangeReadOnly);
  EXPECT_EQ(Answer(m, Z_SOURCE_REFERENCE_X), 0.0);
  EXPECT_EQ(Control(m, Z_REFERENCE_ANGLE, 90), kExchangeChanged);
  // Facts also answer in the mode that asks for support, and without a calibration the world angle
  // equals the 90 just set.
  EXPECT_EQ(Answer(m, Z_WORLD_REFERENCE_ANGLE, kSupported), 90.0);
  EXPECT_EQ(Answer(m, Z_ALLOC_SIZE_Y), 25.0);
  EXPECT_EQ(Answer(m, Z_SIZE_VALID, kSupported), 1.0);
  EXPECT_EQ(Control(m, Z_SCALE, 5.0), kExchangeChanged);
  // The nominal scale is a search setting and leaves the scale of the shape alone. It may be 5
  // here, while an image model refuses 2.5.
  EXPECT_EQ(m.GetReferenceScale(), 1.0);

  CGeoCircleModel circle;
  circle.Define(kShapePolarityTowardsCentre, 1.0);
  EXPECT_EQ(Answer(circle, Z_SIZE_VALID), 0.0) << "too small";
  // A circle has no corners, so no mode handles the type; this differs from a refused value, which
  // would mean that the setting exists.
  for (std::int32_t mode : {kControl, kCheck, kInquire, kInquireDefault, kSupported}) {
    double value = 0.0;
    EXPECT_EQ(circle.ExchangeValue(Z_CORNER_RADIUS, &value, mode), kExchangeTypeNotHandled) << mode;
  }
  CGeoSquareModel square;
  square.Define(kShapePolarityTowardsCentre, 10.0, 10.0);
  EXPECT_EQ(Control(square, Z_CORNER_RADIUS, 4.9), kExchangeChanged);
  // The radius must stay below half of the side: for a side of 10 the value 4.9 is taken and 5 is
  // refused. The rectangle of 40 x 20 refuses 10 in the same way.
  EXPECT_EQ(Control(square, Z_CORNER_RADIUS, 5.0), kExchangeInvalidValue);
}

}  // namespace
