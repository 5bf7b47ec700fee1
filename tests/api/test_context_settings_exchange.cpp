// The context's settings exchange: every settable row, the special types, and the rules of the
// angle range and the active edgels, at the context and through the exported functions.
#include <cmath>
#include <string>

#include "api/control_inquire_support.h"
#include "engine/value_exchange.h"
#include "settings/warnings.h"

namespace {

using zkeltest::ControlInquireTest;
using zkeltest::OnBothPaths;
using zkeltest::Path;

// A setting nobody has set answers this number instead of the value in force, which keeps "unset"
// apart from "set to the default value".
constexpr double kDef = 268435456.0;
// Switches take this number and kOff, not 1 and 0, so the switch rows below can use plain small
// numbers such as 0 or 1 as their refused values.
constexpr double kOn = -9997.0;
constexpr double kOff = -9999.0;

// Both effects raise the modification stamp by one. kStamp leaves the preprocessed flag alone,
// while kStampReset also clears it.
enum class Effect { kStamp, kStampReset };

// The accepted value must read back as given, except for type 31, where 2.5 comes back as 2. The
// refused value must change nothing on either path. The default is what the type plus Z_DEFAULT
// answers, both before and after a value is set.
struct SettingCase {
  const char* name;
  zor::ZorInt64 type;
  double accepted;
  double refused;
  double defaultValue;
  Effect effect;
};

// Cases print as their names in listings and failure messages.
void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

// An accepted value may equal the default: SourceKind sets 1 over a default of 1 and must still
// stamp, because an explicit value replaces the unset state. Several refused values sit just past
// a limit, such as 256 after 255 for ExtractionLevel or 100.5 after 100 for Smoothness.
const SettingCase kSettingCases[] = {
    {"Speed", 8, 3, 5, 2, Effect::kStampReset},
    {"FirstLevel", 31, 2.5, 8, 444, Effect::kStampReset},
    {"LastLevel", 32, 7, -1, 444, Effect::kStampReset},
    {"TargetCaching", 39, kOn, 1, kOff, Effect::kStamp},
    {"BorderValue", 53, 16777305, 16777306, 16777312, Effect::kStampReset},
    {"ExtractionLevel", 54, 255, 256, 128, Effect::kStampReset},
    {"Accuracy", 106, 3, 0, 2, Effect::kStampReset},
    {"Smoothness", 108, 100, 100.5, 50, Effect::kStampReset},
    {"KernelWidth", 109, 7, 8, 444, Effect::kStampReset},
    {"DetailLevel", 111, 4, 5, 2, Effect::kStampReset},
    {"AngleRange", 113, kOff, 0, kOn, Effect::kStampReset},
    {"ScaleRange", 114, kOn, 1, kOff, Effect::kStampReset},
    {"SourceKind", 116, 1, 2, 1, Effect::kStampReset},
    {"AspectRatioRange", 117, kOn, 0, kOff, Effect::kStampReset},
    {"AspectRatioMode", 118, 65536, 65537, 524288, Effect::kStampReset},
    {"PositionRange", 119, kOff, 1, kOn, Effect::kStampReset},
    {"SaveTargetEdges", 121, kOn, 2, kOff, Effect::kStamp},
    {"ExtractionMode", 122, 4194304, 1, 262144, Effect::kStampReset},
    {"SegmentationTolerance", 123, 0.5, 0, 0.25, Effect::kStampReset},
    {"TableSharing", 124, kOff, 3, kOn, Effect::kStampReset},
    {"SpeedFactorSetting", 135, 2.5, -0.5, 444, Effect::kStamp},
    {"SharedEdges", 220, kOn, 5, kOff, Effect::kStamp},
    {"FilterMode", 368, 16, 12, 8, Effect::kStampReset},
    {"GlobalPresearch", 400, 2, 3, 1, Effect::kStampReset},
    {"CorrespondenceSwitch", 401, kOff, 7, kOn, Effect::kStampReset},
    {"Number", 1009, 3, -1, 1073741824.0, Effect::kStamp},
    {"ChainSelection", 1720, kOff, 9, kOn, Effect::kStamp},
    {"DeprecatedAmbiguities", 1879, kOn, 1, kOff, Effect::kStamp},
    {"StatisticsFunction", 1880, 0, 2, 1, Effect::kStamp},
    {"Timeout", 2077, 0, -1, 2000, Effect::kStamp},
    {"AspectRatio", 6001, 2.0, 2.5, 1.0, Effect::kStampReset},
};

class SettingRowTest : public ControlInquireTest, public ::testing::WithParamInterface<SettingCase> {};

// Through the exported functions: the refused value is reported on the checked path and changes
// nothing on either path; the accepted one is answered and has the row's effect.
TEST_P(SettingRowTest, AcceptsRefusesAndAnswersItsDefault) {
  const SettingCase& c = GetParam();
  // The context is made inside the lambda so that each path starts with nothing set. With a shared
  // one, the second pass would find the accepted value of the first and the unset answer would
  // fail.
  OnBothPaths([&](Path path) {
    const zor::ZorId id = NewContext();
    CGeoContext* context = Context(id);
    EXPECT_EQ(InquireDouble(id, Z_CONTEXT, c.type), kDef) << "unset types answer Z_DEFAULT";
    EXPECT_EQ(InquireDouble(id, Z_CONTEXT, c.type + Z_DEFAULT), c.defaultValue);

    // The flag is raised by hand because both outcomes have to be visible: a refused value must
    // leave it up, and an accepted one takes it down only in the kStampReset rows.
    context->SetPreprocessed(true);
    const auto stamp = context->GetModificationStamp();
    ZkelControlDouble(id, Z_CONTEXT, c.type, c.refused);
    const auto refusal = TakeReport();
    // Only the checked path must report the refusal. The stamp, flag and unset answer are compared
    // on both paths, so the value has to be stopped without the check as well.
    if (path == Path::RecordedChecked) {
      EXPECT_EQ(refusal.first, 30002);
      EXPECT_EQ(refusal.second, c.type == 109 ? "Kernel width error." : "Invalid control value.");
    }
    EXPECT_EQ(context->GetModificationStamp(), stamp);
    EXPECT_TRUE(context->IsPreprocessed());
    EXPECT_EQ(InquireDouble(id, Z_CONTEXT, c.type), kDef);

    ZkelControlDouble(id, Z_CONTEXT, c.type, c.accepted);
    EXPECT_EQ(TakeReport().first, 0);
    // The stamp was read before the refused call, so exactly one step here also shows that the
    // refusal used none.
    EXPECT_EQ(context->GetModificationStamp(), stamp + 1);
    EXPECT_EQ(context->IsPreprocessed(), c.effect == Effect::kStamp);
    const double expected = c.type == 31 ? 2.0 : c.accepted;  // integer settings keep the truncation
    EXPECT_EQ(InquireDouble(id, Z_CONTEXT, c.type), expected);
    EXPECT_EQ(InquireDouble(id, Z_CONTEXT, c.type + Z_DEFAULT), c.defaultValue);
  });
}

// The row name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(EverySettableRow, SettingRowTest, ::testing::ValuesIn(kSettingCases),
                         [](const ::testing::TestParamInfo<SettingCase>& info) { return info.param.name; });

TEST_F(ControlInquireTest, SpeedFollowsTheDefaultTrackingRule) {
  OnBothPaths([&](Path) {
    const zor::ZorId id = NewContext();
    CGeoContext* context = Context(id);
    EXPECT_EQ(ZkelInquire(id, Z_CONTEXT, Z_SPEED, nullptr), 268435456);
    EXPECT_EQ(ZkelInquire(id, Z_CONTEXT, Z_SPEED + Z_DEFAULT, nullptr), 2);
    context->SetPreprocessed(true);
    const auto stamp = context->GetModificationStamp();
    // The value 2 is already in force as the default, yet setting it counts as a change, since the
    // setting goes from unset to set.
    ZkelControlInt64(id, Z_CONTEXT, Z_SPEED, 2);
    EXPECT_EQ(context->GetModificationStamp(), stamp + 1) << "the first setting joins the list";
    EXPECT_FALSE(context->IsPreprocessed());
    context->SetPreprocessed(true);
    // Now 2 replaces an explicit 2, so neither the stamp nor the flag may move.
    ZkelControlInt64(id, Z_CONTEXT, Z_SPEED, 2);
    EXPECT_EQ(context->GetModificationStamp(), stamp + 1);
    EXPECT_TRUE(context->IsPreprocessed());
    // Setting 4 brings the stamp to +2, and going back to Z_DEFAULT brings it to +3. After that
    // the settings hold the working value 2, while the inquiry answers the unset number again.
    ZkelControlInt64(id, Z_CONTEXT, Z_SPEED, 4);
    ZkelControlInt64(id, Z_CONTEXT, Z_SPEED, Z_DEFAULT);
    EXPECT_EQ(context->GetModificationStamp(), stamp + 3);
    EXPECT_EQ(context->GetSettings().GetSpeed(), 2);
    EXPECT_EQ(ZkelInquire(id, Z_CONTEXT, Z_SPEED, nullptr), 268435456);
    // The setting is already unset, so a second return to the default is no change and the stamp
    // stays at +3.
    ZkelControlInt64(id, Z_CONTEXT, Z_SPEED, Z_DEFAULT);
    EXPECT_EQ(context->GetModificationStamp(), stamp + 3);
    EXPECT_EQ(TakeReport().first, 0);
  });
}

TEST_F(ControlInquireTest, KernelWidthTakesOddWidthsAndAuto) {
  const zor::ZorId id = NewContext();
  // Steps of 2 from 3 are exact in a double, so the loop ends on 31 itself and covers each odd
  // width in the range.
  for (double width = 3; width <= 31; width += 2) {
    ZkelControlDouble(id, Z_CONTEXT, 109, width);
    EXPECT_EQ(TakeReport().first, 0) << width;
    EXPECT_EQ(InquireDouble(id, Z_CONTEXT, 109), width);
  }
  ZkelControlDouble(id, Z_CONTEXT, 109, 444);
  EXPECT_EQ(Context(id)->GetSettings().GetKernelWidth(), 0u) << "automatic is stored as 0";
  EXPECT_EQ(InquireDouble(id, Z_CONTEXT, 109), 444.0);
  // One value for each way to fail: 2 lies below the range, 4 lies inside it but is even, and 33
  // is odd but above it.
  for (double width : {2.0, 4.0, 33.0}) {
    ZkelControlDouble(id, Z_CONTEXT, 109, width);
    EXPECT_EQ(TakeReport(), std::make_pair(zor::ZorInt64{30002}, std::string("Kernel width error."))) << width;
  }
}

TEST_F(ControlInquireTest, TimeoutTakesZeroAndDisableOnly) {
  const zor::ZorId id = NewContext();
  // The disable number is negative and still accepted, while -1 below is refused, so a plain test
  // for negative values would not do.
  for (double value : {0.0, -9999.0}) {
    ZkelControlDouble(id, Z_CONTEXT, 2077, value);
    EXPECT_EQ(TakeReport().first, 0) << value;
  }
  ZkelControlDouble(id, Z_CONTEXT, 2077, -1.0);
  EXPECT_EQ(TakeReport().second, "Invalid control value.");
}

TEST_F(ControlInquireTest, ControlledContextsRefuseAScaleRangeAndSwitchModesWithTheAngleRange) {
  const zor::ZorId id = NewContext(Z_GEOMETRIC_CONTROLLED);
  CGeoSearchSettings& settings = Context(id)->GetSettings();
  ZkelControlDouble(id, Z_CONTEXT, 114, kOn);
  EXPECT_EQ(TakeReport().second, "Invalid control value.");
  // A controlled context starts with the angle range off, unlike the context in the AngleRange
  // row, whose default is on.
  EXPECT_EQ(InquireDouble(id, Z_CONTEXT, 113 + Z_DEFAULT), kOff);
  // In a controlled context the switch also selects the search mode: on gives 3 and off gives 2.
  // Mode and switch must move together.
  ZkelControlDouble(id, Z_CONTEXT, 113, kOn);
  EXPECT_EQ(settings.GetSearchMode(), 3);
  EXPECT_TRUE(settings.GetAngleRange());
  ZkelControlDouble(id, Z_CONTEXT, 113, kOff);
  EXPECT_EQ(settings.GetSearchMode(), 2);
  EXPECT_FALSE(settings.GetAngleRange());
  EXPECT_FALSE(settings.GetWorkingAngleRange());
  ZkelControlDouble(id, Z_CONTEXT, 1719, 80);
  EXPECT_EQ(TakeReport().second, "Invalid control value.") << "only 100 in the controlled modes";
}

TEST_F(ControlInquireTest, ActiveEdgelsResetOnlyWhenLeavingTheUnlimitedState) {
  const zor::ZorId id = NewContext();
  CGeoContext* context = Context(id);
  const auto stamp = context->GetModificationStamp();
  context->SetPreprocessed(true);
  // The first limit leaves the unlimited state, which is the one step here that clears the
  // preprocessed flag.
  ZkelControlDouble(id, Z_CONTEXT, 1719, 80);
  EXPECT_FALSE(context->IsPreprocessed());
  EXPECT_TRUE(context->GetSettings().GetActiveEdgelsLimited());
  EXPECT_DOUBLE_EQ(InquireDouble(id, Z_CONTEXT, 1719), 80.0);
  context->SetPreprocessed(true);
  // The value is a percentage to keep, but the settings store the fraction removed: 60 gives 1 -
  // 0.6 = 0.4. Moving from one limit to another keeps the flag.
  ZkelControlDouble(id, Z_CONTEXT, 1719, 60);
  EXPECT_TRUE(context->IsPreprocessed());
  EXPECT_DOUBLE_EQ(context->GetSettings().GetRemovedEdgelFraction(), 0.4);
  ZkelControlDouble(id, Z_CONTEXT, 1719, 100);
  EXPECT_TRUE(context->IsPreprocessed());
  EXPECT_FALSE(context->GetSettings().GetActiveEdgelsLimited());
  // The settings 80, 60 and 100 each stamp once, whether or not they reset the flag.
  EXPECT_EQ(context->GetModificationStamp(), stamp + 3);
}

TEST_F(ControlInquireTest, SpecialTypesAnswerFromTheContext) {
  OnBothPaths([&](Path) {
    const zor::ZorId id = NewContext();
    CGeoContext* context = Context(id);
    // With no models in the context there is no label to find, and the answer is -1 rather than an
    // error.
    EXPECT_EQ(InquireDouble(id, 0x20000000, 229), -1.0);
    EXPECT_EQ(InquireDouble(id, Z_CONTEXT, 162), 8192.0);
    // Emptying the log first makes the single entry below the work of the control call alone.
    zor::TakeChangeLog();
    const auto stamp = context->GetModificationStamp();
    // Controlling this type stores nothing and leaves the stamp alone, but the call is still
    // logged as a change.
    ZkelControlDouble(id, Z_CONTEXT, 162, 5.0);
    EXPECT_EQ(TakeReport().first, 0) << "the check of an inquire-only type passes";
    EXPECT_EQ(context->GetModificationStamp(), stamp);
    const auto log = zor::TakeChangeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].id, id);
    EXPECT_EQ(log[0].cause, 0);
    EXPECT_EQ(log[0].event, 2050);
    EXPECT_EQ(log[0].kind, 4);
    EXPECT_EQ(log[0].index, Z_CONTEXT);
    EXPECT_EQ(log[0].value1, -1);
    EXPECT_EQ(log[0].value2, -1);
    EXPECT_EQ(ZkelInquire(id, Z_CONTEXT, 302, nullptr), 0);
    EXPECT_EQ(ZkelInquire(id, Z_CONTEXT, 5010, nullptr), static_cast<zor::ZorInt64>(stamp));
  });
  const zor::ZorId controlled = NewContext(Z_GEOMETRIC_CONTROLLED);
  EXPECT_EQ(InquireDouble(controlled, Z_CONTEXT, 162), 32768.0);
}

TEST_F(ControlInquireTest, ModelWithLabelFindsTheFirstLabelledModel) {
  const zor::ZorId id = NewContext();
  CGeoContext* context = Context(id);
  // The labels land at indices 0, 1 and 2. Label 9 occurs twice and must answer 1, the lower
  // index; 7 answers 0 and the absent 8 answers -1.
  for (std::int64_t label : {7, 9, 9}) {
    auto* model = new zkeltest::CPlainModel();
    model->SetUserLabel(label);
    context->AppendModel(model);
  }
  double value = 0.0;
  EXPECT_EQ(ExchangeContextValue(context, 229, 9, &value, CObjectRoot::kModeInquire), 0);
  EXPECT_EQ(value, 1.0);
  EXPECT_EQ(InquireDouble(id, 7, 229), 0.0) << "the index carries the label";
  EXPECT_EQ(InquireDouble(id, 8, 229), -1.0);
  value = 1.0;
  EXPECT_EQ(context->ExchangeValue(229, &value, CObjectRoot::kModeControl), CObjectRoot::kReadOnly);
}

TEST_F(ControlInquireTest, StopControlRaisesTheTimedOutFlagOnly) {
  const zor::ZorId id = NewContext();
  CGeoContext* context = Context(id);
  const auto stamp = context->GetModificationStamp();
  double value = 5.0;
  // The stop accepts no value but the default marker, so 5 fails the check before anything is
  // raised.
  EXPECT_EQ(context->ExchangeValue(115, &value, CObjectRoot::kModeCheck), CObjectRoot::kInvalidValue);
  value = kDef;
  EXPECT_EQ(context->ExchangeValue(115, &value, CObjectRoot::kModeCheck), CObjectRoot::kDone);
  // Unlike the settable rows, the stop changes no setting, so it raises the flag without moving
  // the stamp.
  EXPECT_EQ(context->ExchangeValue(115, &value, CObjectRoot::kModeControl), CObjectRoot::kDone);
  EXPECT_TRUE(context->GetSettings().IsTimedOut());
  EXPECT_EQ(context->GetModificationStamp(), stamp);
}

TEST_F(ControlInquireTest, StreamSizeIsTheSizeOfTheSave) {
  const zor::ZorId id = NewContext();
  double value = -1.0;
  // The support query overwrites the -1 with 0, so the caller's double does not keep its old
  // content.
  EXPECT_EQ(Context(id)->ExchangeValue(5061, &value, CObjectRoot::kModeSupportedQuery), 0);
  EXPECT_EQ(value, 0.0);
  const zor::ZorInt64 size = ZkelInquire(id, Z_CONTEXT, 5061, nullptr);
  EXPECT_GT(size, 0);
  EXPECT_EQ(size, Context(id)->StreamSize());
  EXPECT_EQ(TakeReport().first, 0);
}

}  // namespace
