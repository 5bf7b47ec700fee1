/*
 * Checks the search settings on their own, without running a find. Setters store a value and often
 * derive others from it, such as the working levels and scale, and the Make functions then build
 * image, edge and synthetic sources from the current state, so most tests set, build and compare.
 * The order of the setters matters where one value depends on another, as the edge-result flag
 * does on the target kind. Other tests cover the deadline with its stop request and grace, the
 * ownership of the calibration carrier, the warning list, the host trace and copying. The last one
 * needs a process of its own, because a host switch is read only once.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>

#include "matching/target_source_factory.h"
#include "settings/search_settings.h"
#include "settings/setting_table.h"
#include "matching/image_model_source.h"
#include "support/config_folder.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/objects.h"
#include "zor/testing.h"
#include "zor/settings.h"
#include "zor/trace.h"

using zor::testing::CallCount;

class SearchSettingsTest : public zkeltest::HostTest {};

TEST_F(SearchSettingsTest, ANewSettingsPartHoldsEveryDefault) {
  CGeoSearchSettings s(zor::kDefaultSystem);
  struct Case {
    const char* field;
    double actual;
    double expected;
  };
  // Every value is widened to double so that one table can hold integers, flags and fractions. The
  // numbers involved fit a double exactly or come from the same literal, so the comparison can be
  // exact.
  const Case cases[] = {
      {"status", double(s.m_statusWord), 0},
      {"global presearch", double(s.GetGlobalPresearch()), 0},
      {"working scale", s.GetWorkingScale(), 1.0},
      {"first fraction", s.GetFirstFraction(), 0.25},
      {"second fraction", s.GetSecondFraction(), 0.25},
      {"number", double(s.GetNumberOfOccurrences()), 0x40000000},
      {"shared edges", double(s.GetSharedEdges()), 0},
      {"chain selection", double(s.GetChainSelection()), 1},
      {"target caching", double(s.GetTargetCaching()), 0},
      {"save target edges", double(s.GetSaveTargetEdges()), 0},
      {"time-out", s.GetTimeout(), 2000.0},
      {"deadline", s.GetDeadline(), 0.0},
      {"timed out", double(s.IsTimedOut()), 0},
      {"accuracy", double(s.GetAccuracy()), 2},
      {"speed", double(s.GetSpeed()), 2},
      {"angle range", double(s.GetAngleRange()), 1},
      {"scale range", double(s.GetScaleRange()), 0},
      {"position range", double(s.GetPositionRange()), 1},
      {"working angle range", double(s.GetWorkingAngleRange()), 1},
      {"working scale range", double(s.GetWorkingScaleRange()), 0},
      {"working position range", double(s.GetWorkingPositionRange()), 1},
      {"aspect-ratio range", double(s.GetAspectRatioRange()), 0},
      {"aspect-ratio mode", double(s.GetAspectRatioMode()), 0x80000},
      {"aspect ratio", s.GetAspectRatio(), 1.0},
      {"source kind", double(s.GetSourceKind()), 1},
      {"smoothness", s.GetSmoothness(), 50.0},
      {"detail level", double(s.GetDetailLevel()), 2},
      {"target kind", double(s.GetTargetKind()), 4},
      {"source flag", double(s.GetSourceFlag()), 1},
      {"owner system", double(s.GetOwnerSystem()), double(zor::kDefaultSystem)},
      {"evaluator only", double(s.GetEvaluatorOnly()), 0},
      {"extraction mode", double(s.GetExtractionMode()), 0x40000},
      {"kernel width", double(s.GetKernelWidth()), 444},
      {"filter mode", double(s.GetFilterMode()), 8},
      {"border value", double(s.GetBorderValue()), 0x1000060},
      {"extraction level", s.GetExtractionLevel(), 128.0},
      {"edge-result flag", double(s.GetEdgeResultFlag()), 1},
      {"calibration carrier", double(s.GetCalibrationCarrier()), 0},
      {"calibrated pixel scale", s.GetCalibratedPixelScale(), 1.0},
      {"world origin x", s.GetWorldOriginX(), 0.0},
      {"world origin y", s.GetWorldOriginY(), 0.0},
      {"pixel size minimum", s.GetTargetPixelSizeMin(), 1.0},
      {"pixel size maximum", s.GetTargetPixelSizeMax(), 1.0},
      {"search mode", double(s.GetSearchMode()), 1},
      {"first level", double(s.GetFirstLevel()), double(zor::kDefault)},
      {"last level", double(s.GetLastLevel()), double(zor::kDefault)},
      {"working first level", double(s.GetWorkingFirstLevel()), -1},
      {"working last level", double(s.GetWorkingLastLevel()), -1},
      {"working level", double(s.GetWorkingLevel()), -1},
      {"region flag", double(s.GetRegionFlag()), 0},
      {"segmentation tolerance", s.GetSegmentationTolerance(), 0.25},
      {"table sharing", double(s.GetTableSharingSwitch()), 1},
      {"speed factor setting", s.GetSpeedFactorSetting(), 444.0},
      {"effective factor", s.GetEffectiveFactor(), 1.0},
      {"active edgels limited", double(s.GetActiveEdgelsLimited()), 0},
      {"correspondence switch", double(s.GetCorrespondenceSwitch()), 1},
      {"removed edgel fraction", s.GetRemovedEdgelFraction(), 0.05},
      {"deprecated ambiguity solving", double(s.GetDeprecatedAmbiguitySolving()), 0},
      {"statistics function", double(s.GetStatisticsFunction()), 1},
  };
  // The loop expects rather than asserts, so one run names all fields that differ.
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.field;
  EXPECT_EQ(s.GetSizeStatistics(), CSizeStatistics{}) << "every size statistic -1.0";
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.GetKindFlags()[i], 0) << "kind flag " << i;
    EXPECT_EQ(s.GetPreprocessWords()[i], 0u) << "preprocess word " << i;
    EXPECT_EQ(s.GetSearchBox()[i], 0) << "search box " << i;
  }
  // Room for the first 16 warnings is there from the start, although none is listed.
  EXPECT_EQ(s.GetWarnings().GetCapacity(), 16);
  EXPECT_EQ(s.GetWarnings().GetSize(), 0);
  EXPECT_EQ(s.GetWarnings().GetGrowStep(), 16);

  const std::unique_ptr<CImageModelSource> image = MakeImageSource(s);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetSmoothness(), 50.0);
  EXPECT_EQ(image->thresholdMode, 2);
  EXPECT_EQ(image->stepX, 2);
  EXPECT_EQ(image->stepY, 2);
  EXPECT_EQ(image->bridgeGaps, 1);
  // The two sides name their fields differently. By value, the settings' extraction mode 0x40000
  // appears as the filter mode, their filter mode 8 as the pixel bits, their border value
  // 0x1000060 as the border mode and their extraction level 128 as the border value.
  EXPECT_EQ(image->filterMode, 0x40000);
  EXPECT_EQ(image->kernelSize, 444);
  EXPECT_EQ(image->pixelBits, 8);
  EXPECT_EQ(image->borderMode, 0x1000060);
  EXPECT_EQ(image->borderValue, 128.0);
  ASSERT_NE(MakeSyntheticTemplate(s), nullptr);
  EXPECT_EQ(MakeSyntheticTemplate(s)->Clone(), nullptr);
  EXPECT_EQ(MakeSyntheticTemplate(s)->thresholdMode, 2);
}

// Each control type has one row, every row's default is a value its control accepts, and a new
// settings part answers the default of every row that it starts at the default.
TEST_F(SearchSettingsTest, EveryTableRowIsOneTypeWithAnAcceptedDefaultANewPartHolds) {
  CGeoSearchSettings s(zor::kDefaultSystem);
  std::set<std::int64_t> types;
  // The row has to be taken by reference, because the lookup below is compared by address with the
  // table's own element; a copy would have another address.
  for (const CSettingSpec& row : SettingTable()) {
    EXPECT_TRUE(types.insert(row.type).second) << "type " << row.type << " listed twice";
    EXPECT_EQ(FindSetting(row.type), &row) << row.role;
    EXPECT_TRUE(s.Accepts(row, s.DefaultOf(row))) << row.role;
    // Rows without this mark start at some other value, so for them only the acceptance of the
    // default is checked.
    if (row.startsAtDefault) {
      EXPECT_EQ(s.ReadSetting(row), s.DefaultOf(row)) << row.role;
    }
  }
  EXPECT_EQ(FindSetting(115), nullptr) << "the stop control is no setting";
}

TEST_F(SearchSettingsTest, SpeedLevelAndAccuracyReachTheSources) {
  struct Case {
    std::int64_t mode;
    std::int64_t speed;
    std::int64_t levels;
    double scale;
  };
  // The scale is 1 / 2^level, so level 1 gives 0.5 and level 0 gives 1. Speed 4 picks level 1 only
  // in mode 1; modes 2 and 3 leave the level at -1, which stands for no chosen level and keeps the
  // scale at 1.
  const Case cases[] = {{1, 4, 1, 0.5}, {1, 3, 0, 1.0}, {2, 4, -1, 1.0}, {3, 4, -1, 1.0}};
  for (const Case& c : cases) {
    CGeoSearchSettings s(zor::kDefaultSystem);
    s.SetSearchMode(c.mode);
    s.SetSpeed(c.speed);
    EXPECT_EQ(s.GetWorkingFirstLevel(), c.levels) << c.mode << "/" << c.speed;
    EXPECT_EQ(s.GetWorkingLastLevel(), c.levels) << c.mode << "/" << c.speed;
    EXPECT_EQ(s.GetWorkingScale(), c.scale) << c.mode << "/" << c.speed;
    EXPECT_EQ(MakeEdgeSource(s)->scale, c.scale);
    EXPECT_EQ(MakeSyntheticTemplate(s)->scale, c.scale);
  }

  CGeoSearchSettings s(zor::kDefaultSystem);
  // A level set directly works the same way: 1 / (1 << 3) = 0.125.
  s.SetWorkingLevel(3);
  EXPECT_EQ(s.GetWorkingScale(), 0.125);
  EXPECT_EQ(MakeEdgeSource(s)->scale, 0.125);
  EXPECT_EQ(MakeSyntheticTemplate(s)->scale, 0.125);
  // 35 modulo 32 is 3, so the scale does not change.
  s.SetWorkingLevel(35);
  EXPECT_EQ(s.GetWorkingScale(), 0.125) << "the shift is counted modulo 32";

  s.SetSearchMode(2);
  s.SetAccuracy(1);
  // With accuracy 1 the horizontal step drops from 2 to 1, but in mode 2 the vertical one stays at
  // 2.
  EXPECT_EQ(MakeEdgeSource(s)->stepX, 1);
  EXPECT_EQ(MakeEdgeSource(s)->stepY, 2);
  // Both flags are on in a new settings part and are off after these two setters.
  EXPECT_FALSE(s.GetAngleRange());
  EXPECT_FALSE(s.GetSourceFlag());
  // The accuracy is not set again: the vertical step follows the change of mode alone.
  s.SetSearchMode(1);
  EXPECT_EQ(MakeEdgeSource(s)->stepY, 1);

  // Kind 1 gave an image source as well as an edge source. Kind 2 leaves only the edge source, and
  // kind 5 leaves neither.
  s.SetSourceKind(2);
  s.SetSmoothness(70.0);
  EXPECT_EQ(MakeImageSource(s), nullptr);
  EXPECT_EQ(MakeEdgeSource(s)->thresholdMode, 2);
  s.SetSourceKind(5);
  EXPECT_EQ(MakeEdgeSource(s), nullptr) << "another kind leaves no source";
  s.SetAccuracy(3);  // without a source nothing breaks
}

TEST_F(SearchSettingsTest, SearchRegionTableSharingAndEdgeResultFlag) {
  CGeoSearchSettings s(zor::kDefaultSystem);
  struct Case {
    double region[4];
    std::int64_t box[4];
  };
  // The region is given by two corners, the box by its origin and size with a margin of 2 on each
  // side. Along x, 10.5 goes down to 10 and then 8, 110.2 goes up to 111 and then 113, and the
  // width is 113 - 8 = 105. In the second case -3.5 goes down to -4 and the origin is -6; cutting
  // off the fraction would give -5.
  const Case cases[] = {{{10.5, 20.0, 110.2, 220.0}, {8, 18, 105, 204}},
                        {{-3.5, 0.0, 10.0, 10.0}, {-6, -2, 18, 14}}};
  for (const Case& c : cases) {
    s.SetSearchRegion(c.region[0], c.region[1], c.region[2], c.region[3]);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(s.GetSearchBox()[i], c.box[i]) << i;
      EXPECT_EQ(s.GetSearchRegion()[i], c.region[i]) << i;
    }
  }
  // The answer depends on the search mode as well as on the switch, which is on by default: modes
  // 1 and 3 share, mode 2 does not.
  EXPECT_TRUE(s.IsTableSharingOn());
  s.SetSearchMode(2);
  EXPECT_FALSE(s.IsTableSharingOn());
  s.SetSearchMode(3);
  EXPECT_TRUE(s.IsTableSharingOn());

  s.SetEdgeResultFlag(false);
  EXPECT_TRUE(s.GetEdgeResultFlag()) << "an image target stores 1";
  // Changing the target kind does not recompute the flag, so a caller who wants it off sets the
  // kind first and the flag afterwards.
  s.SetTargetKind(kTargetKindEdgeResult);
  EXPECT_TRUE(s.GetEdgeResultFlag()) << "the field holds the 1 stored for the image target";
  s.SetEdgeResultFlag(false);
  EXPECT_FALSE(s.GetEdgeResultFlag());
  s.SetEdgeResultFlag(true);
  EXPECT_TRUE(s.GetEdgeResultFlag());
}

TEST_F(SearchSettingsTest, DeadlineOfZeroExpiresAtOnceAndDisabledNever) {
  CGeoSearchSettings s(zor::kDefaultSystem);
  s.SetTimeout(0.0);
  s.StartDeadline();
  // A time-out of 0 puts the deadline at the start itself, so the first check finds it reached.
  // Only the check raises the flag: the next start, with the same time-out, leaves it down.
  s.CheckDeadline();
  EXPECT_TRUE(s.IsTimedOut());
  s.StartDeadline();
  EXPECT_FALSE(s.IsTimedOut()) << "starting clears the flag";

  // -9999 switches the time-out off, so no check can raise the flag, while a stop request still
  // does.
  s.SetTimeout(-9999.0);
  s.StartDeadline();
  for (int i = 0; i < 3; ++i) s.CheckDeadline();
  EXPECT_FALSE(s.IsTimedOut());
  s.RequestStop();
  EXPECT_TRUE(s.IsTimedOut()) << "a stop request ends the find as its deadline does";
}

TEST_F(SearchSettingsTest, TheCompletionGraceFollowsATimeOutByAShareOfIt) {
  // A timed-out find completes its occurrences until 5 % of the time-out (at least 25 ms) past
  // its deadline; a stop request or no time-out leaves the completion alone.
  struct Case {
    const char* what;
    double timeout;  // ms, or -9999
    double at;       // seconds after the deadline's start
    bool stop;       // a stop request in place of the deadline
    bool past;
  };
  // 5 % of 2000 ms is 100 ms, so the grace ends 2.1 s after the start, and that moment already
  // counts as past. For 100 ms the share would be 5 ms, so the least grace of 25 ms applies and
  // ends at 0.125 s.
  const Case cases[] = {
      {"in time", 2000.0, 1.5, false, false},
      {"timed out, within the grace", 2000.0, 2.099, false, false},
      {"timed out, at the grace", 2000.0, 2.1, false, true},
      {"short time-out, least grace", 100.0, 0.124, false, false},
      {"short time-out, past the least grace", 100.0, 0.125, false, true},
      {"stop request before the deadline", 2000.0, 1.0, true, false},
      {"no time-out", -9999.0, 1000.0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CGeoSearchSettings s(zor::kDefaultSystem);
    s.SetTimeout(c.timeout);
    // The clock is held before the start because the deadline is reckoned from it; moving it
    // afterwards plays the elapsed time without waiting.
    zor::testing::SetClock(10.0);
    s.StartDeadline();
    zor::testing::SetClock(10.0 + c.at);
    if (c.stop) {
      // The request raises the timed-out flag like an expired deadline, yet the completion is not
      // cut short, even 1000 s later without a time-out.
      s.RequestStop();
    } else {
      s.CheckDeadline();
    }
    EXPECT_EQ(s.IsPastCompletionGrace(), c.past);
  }
  // The held clock is not part of the settings object, so it has to be released for the tests that
  // follow. Failures in the loop do not leave the test, so this line is still reached.
  zor::testing::ReleaseClock();
}

TEST_F(SearchSettingsTest, CalibrationCarrierIsMadeOnceAndFreedWithoutCalibration) {
  // Taken before anything is allocated, so that the last comparison covers the test's own objects
  // and the carrier alike.
  const long before = zor::LiveObjectCount();
  const zor::ZorId calibration = zor::AllocateCalibration(zor::kDefaultSystem, {});
  const zor::ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, 8, 8, zor::kTypeUnsigned8, zor::kAttributeImage);
  const zor::ZorId plain = zor::AllocateBuffer(zor::kDefaultSystem, 8, 8, zor::kTypeUnsigned8, zor::kAttributeImage);
  ASSERT_TRUE(zor::AttachCalibration(image, calibration));
  {
    // The inner scope ends the settings before the buffers and the calibration are released, so
    // the destructor has freed its carrier by the time the objects are counted.
    CGeoSearchSettings s(zor::kDefaultSystem);
    // The counters restart after the test's own buffers are made, so the allocations counted below
    // are those of the settings.
    zor::testing::ResetCallCounts();
    s.SetCalibrationCarrier(image);
    // The image carries this same calibration, so naming the calibration directly finds a fitting
    // carrier in place and makes no second one.
    s.SetCalibrationCarrier(calibration);
    const zor::ZorId carrier = s.GetCalibrationCarrier();
    ASSERT_NE(carrier, 0);
    EXPECT_EQ(CallCount(109), 1u) << "one carrier for both";
    EXPECT_EQ(zor::InquireBuffer(carrier, zor::kBufferSizeX), 1);
    EXPECT_EQ(zor::InquireBuffer(carrier, zor::kBufferSizeY), 1);
    EXPECT_EQ(zor::InquireBuffer(carrier, zor::kBufferAttribute), zor::kAttributeImage);
    EXPECT_EQ(zor::AttachedCalibration(carrier), calibration);

    // A buffer without a calibration frees the carrier and leaves 0; the 0 passed next finds
    // nothing left to free.
    s.SetCalibrationCarrier(plain);
    EXPECT_EQ(s.GetCalibrationCarrier(), 0);
    s.SetCalibrationCarrier(0);
    EXPECT_EQ(CallCount(123), 1u) << "freed once";

    s.SetCalibrationCarrier(image);  // the destructor frees this one
  }
  zor::FreeBuffer(image);
  zor::FreeBuffer(plain);
  zor::ReleaseCalibration(calibration);
  EXPECT_EQ(zor::LiveObjectCount(), before);
}

TEST_F(SearchSettingsTest, WarningsAreListedOnceInTheOrderRaised) {
  CGeoSearchSettings s(zor::kDefaultSystem);
  // The repeated 9 and 10 are dropped and each code keeps the place of its first mention, which
  // leaves 9, 10, 13.
  for (std::int64_t code : {9, 10, 9, 13, 10}) s.AddWarning(code);
  ASSERT_EQ(s.GetWarnings().GetSize(), 3);
  // The copy functions take no length, so the arrays need room for every listed warning, here
  // three.
  std::int64_t codes[3];
  double asDoubles[3];
  s.CopyWarningCodes(codes);
  s.CopyWarningCodesAsDoubles(asDoubles);
  EXPECT_EQ(codes[0], 9);
  EXPECT_EQ(codes[1], 10);
  EXPECT_EQ(codes[2], 13);
  EXPECT_EQ(asDoubles[2], 13.0);
  // Of the codes 1 to 17, three are listed already, so 14 are added: 3 + 14 = 17, one more than
  // the first block holds.
  for (std::int64_t code = 1; code <= 17; ++code) s.AddWarning(code);
  EXPECT_EQ(s.GetWarnings().GetSize(), 17);
  EXPECT_EQ(s.GetWarnings().GetCapacity(), 32) << "the 17th code takes a second block of 16";
}

TEST_F(SearchSettingsTest, HostTraceTakesTheFirstTwoValuesSwapped) {
  CGeoSearchSettings s(zor::kDefaultSystem);
  // Taking the log also empties it, so the entry checked below is the one reported here.
  zor::TakeTraceLog();
  s.ReportHostTrace(1, 2, 3, 4);
  const auto log = zor::TakeTraceLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].values[0], 2);
  EXPECT_EQ(log[0].values[1], 1);
  EXPECT_EQ(log[0].values[2], 3);
  EXPECT_EQ(log[0].values[3], 4);
}

TEST_F(SearchSettingsTest, CopyToTakesTheSubsetThroughTheSetters) {
  CGeoSearchSettings source(zor::kDefaultSystem);
  source.SetSearchMode(2);
  source.SetAccuracy(1);
  source.SetSmoothness(70.0);
  source.SetSpeed(4);
  source.SetTimeout(500.0);
  source.SetNumberOfOccurrences(3);  // not part of the subset
  CGeoSearchSettings destination(zor::kDefaultSystem);
  source.CopyTo(&destination);
  EXPECT_EQ(destination.GetSearchMode(), 2);
  // Accuracy 1 gives a vertical step of 1 in mode 1 and 2 in mode 2, so the source built from the
  // copy reflects the copied mode.
  EXPECT_EQ(MakeEdgeSource(destination)->stepY, 2);
  EXPECT_EQ(MakeImageSource(destination)->GetSmoothness(), 70.0);
  EXPECT_EQ(destination.GetSpeed(), 4);
  EXPECT_EQ(destination.GetTimeout(), 500.0);
  // The destination keeps its own default, because the number of occurrences is not copied.
  EXPECT_EQ(destination.GetNumberOfOccurrences(), 0x40000000);
}

// The host switches are read once per process, so the death test runs in a fresh process.
TEST(SearchSettingsDeathTest, DeprecatedStatFpSwitchIsReadOncePerProcess) {
  // In this style the child process runs the test program anew instead of continuing a fork, so it
  // does not inherit a switch that earlier tests have already read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells the outcomes apart: 2 when the setting could not be written, 1 when a
  // value was wrong, 0 when all held. The switch at 1 selects statistics function 0, and the
  // settings made after it is rewritten to 0 must still answer 0. The setting is removed before
  // the exit so that it does not stay behind for other tests.
  EXPECT_EXIT(
      {
        if (!zkeltest::WriteHostSetting(u"General", u"KelUseDeprecatedStatFp", 1)) std::exit(2);
        const CGeoSearchSettings first(zor::kDefaultSystem);
        zkeltest::WriteHostSetting(u"General", u"KelUseDeprecatedStatFp", 0);
        const CGeoSearchSettings later(zor::kDefaultSystem);
        const bool good = first.GetStatisticsFunction() == 0 && later.GetStatisticsFunction() == 0 &&
                          !later.GetDeprecatedAmbiguitySolving();
        zkeltest::RemoveHostSetting(u"General", u"KelUseDeprecatedStatFp");
        std::exit(good ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
