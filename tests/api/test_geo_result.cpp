// The geometric result: a new result, the exchange of its settings, Reset and the find buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/geo_result.h"
#include "settings/warnings.h"
#include "geo_context_doubles.h"
#include "numerics/occurrence_record.h"
#include "support/calibrations.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/objects.h"
#include "zor/testing.h"

namespace {

using zkeltest::CDeletions;
using zkeltest::CTestModel;

constexpr zor::ZorId kSystem = zor::kDefaultSystem;
constexpr std::int64_t kGeneral = kResultGeneralIndex;
// Doubles as an input and an answer for 1300: written, it restores the default; read, it means no
// explicit value is set. The getter then gives the resolved 1301 instead.
constexpr double kDefault = 268435456.0;

// Brackets every test with a count of live buffers, so a CGeoResult that fails to free its
// reference buffer fails the test that made it, even if that test checks nothing about buffers.
class GeoResultTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // Taken after the base SetUp, so buffers that already exist by then belong to the baseline and
    // are not reported as leaks.
    buffersAtStart_ = zor::LiveBufferCount();
  }
  void TearDown() override {
    // Runs after the test body has returned, when its local results are already destroyed, and
    // before the base TearDown can change the count.
    EXPECT_EQ(zor::LiveBufferCount(), buffersAtStart_) << "a buffer was left behind";
    HostTest::TearDown();
  }

  static int Inquire(CGeoResult& result, std::int64_t type, double* value) {
    return result.ControlInquire(type, kGeneral, value, CObjectRoot::kModeInquire);
  }
  // Takes the value by copy, so whatever ControlInquire writes through the pointer does not reach
  // the caller; only the status comes back.
  static int Control(CGeoResult& result, std::int64_t type, double value) {
    return result.ControlInquire(type, kGeneral, &value, CObjectRoot::kModeControl);
  }
  long buffersAtStart_ = 0;
};

TEST_F(GeoResultTest, ANewResultIsEmptyAndAnswersItsStartSettings) {
  // An id given here so that the owner getter and setting 1101 can both be seen to return the
  // constructor's argument.
  CGeoResult result(0x7F000003);
  EXPECT_EQ(result.GetOccurrenceCount(), 0);
  EXPECT_EQ(result.GetContext(), 0);
  EXPECT_FALSE(result.IsTimedOut());
  EXPECT_EQ(result.GetContextType(), 8192);
  EXPECT_EQ(result.GetOwnerSystem(), 0x7F000003);
  EXPECT_EQ(result.m_statusWord, 0);
  EXPECT_EQ(result.GetTargetType(), 4);
  EXPECT_EQ(result.GetLevelScale(), 1.0);
  EXPECT_EQ(result.GetPixelSize(), 1.0);
  EXPECT_EQ(result.GetTargetEdges().Get(), nullptr);
  // An empty share still reports a count of 1 although its pointer is null, so the count alone
  // cannot tell whether a list is present.
  EXPECT_EQ(result.GetTargetEdges().GetCount(), 1u);
  EXPECT_EQ(result.GetTargetParts().segmentTable.GetCount(), 1u);
  EXPECT_EQ(result.GetModelCopies().GetGrowStep(), 1);
  EXPECT_EQ(result.GetModelCopies().GetGrowMultiplier(), 1);

  struct Answer {
    std::int64_t type;
    double value;
  };
  for (const Answer& a : std::vector<Answer>{{1300, kDefault},  // not listed until set
                                             {330, -9999.0},
                                             {1, 8192.0},
                                             {2679, 0.0},
                                             {1101, static_cast<double>(0x7F000003)},
                                             {319, kDefault},
                                             {3203, kDefault}}) {
    SCOPED_TRACE(a.type);
    // Differs from every expected answer, so an inquiry that returns 0 without writing the value
    // is caught.
    double value = -1.0;
    EXPECT_EQ(Inquire(result, a.type, &value), 0);
    EXPECT_EQ(value, a.value);
  }
  double value = 0.0;
  // The default inquiry gives the default itself, not the current state: 1300 yields 1301 where a
  // plain inquiry yields kDefault, and type 1 yields 1 where a plain inquiry yields 8192.
  EXPECT_EQ(result.ControlInquire(1300, kGeneral, &value, CObjectRoot::kModeInquireDefault), 0);
  EXPECT_EQ(value, 1301.0);
  EXPECT_EQ(result.ControlInquire(1, kGeneral, &value, CObjectRoot::kModeInquireDefault), 0);
  EXPECT_EQ(value, 1.0);
}

TEST_F(GeoResultTest, OutputUnitsAreStoredAndReturnToTheirDefault) {
  CGeoResult result(kSystem);
  // Status 1 reports that a stored value changed; repeating the same value below gives 0.
  EXPECT_EQ(Control(result, 1300, 4096.0), 1);
  double value = 0.0;
  EXPECT_EQ(Inquire(result, 1300, &value), 0);
  EXPECT_EQ(value, 4096.0);
  EXPECT_EQ(result.GetOutputUnits(), 4096);
  EXPECT_EQ(Control(result, 1300, 4096.0), 0) << "the same value again changes nothing";

  // Going from 4096 to kDefault counts as a change, hence 1. The getter falls back to 1301, while
  // the inquiry answers kDefault again, as on a new result.
  EXPECT_EQ(Control(result, 1300, kDefault), 1);
  EXPECT_EQ(result.GetOutputUnits(), 1301);
  EXPECT_EQ(Inquire(result, 1300, &value), 0);
  EXPECT_EQ(value, kDefault);

  EXPECT_EQ(Control(result, 330, -9997.0), 1);
  EXPECT_EQ(result.GetDefineFromResult(), -9997);
  EXPECT_EQ(Control(result, 3204, 2.5), 1);
  EXPECT_EQ(result.GetDrawScaleY(), 2.5);
  // Offsets may be negative, unlike the draw scales, which refuse zero and, for 3203, -1.
  EXPECT_EQ(Control(result, 320, -7.0), 1);
  EXPECT_EQ(result.GetDrawOffsetY(), -7.0);
}

TEST_F(GeoResultTest, RefusedControlsChangeNothing) {
  struct Case {
    std::int64_t type;
    double value;
    int status;
  };
  // The statuses separate three refusals: 3 for a value the setting does not accept, 5 for a
  // setting that can be read but not written, and 2 for an unknown type.
  const Case cases[] = {
      {1300, 2048.0, 3}, {3203, 0.0, 3}, {3203, -1.0, 3}, {3204, 0.0, 3}, {330, 5.0, 3},
      {1, 5.0, 5},       {1101, 5.0, 5}, {2679, 1.0, 5},  {17, 1.0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " <- " << c.value);
    // A fresh result for each case keeps one wrongly accepted value from affecting the cases after
    // it.
    CGeoResult result(kSystem);
    EXPECT_EQ(Control(result, c.type, c.value), c.status);
    EXPECT_EQ(result.GetOutputUnits(), 1301);
    EXPECT_EQ(result.GetDrawScaleX(), 1.0);
    EXPECT_EQ(result.GetDrawScaleY(), 1.0);
    EXPECT_EQ(result.GetDefineFromResult(), -9999);
    EXPECT_EQ(result.GetContextType(), 8192);
    EXPECT_EQ(result.GetOwnerSystem(), kSystem);
    double value = 0.0;
    // A refused value must not mark the setting as set either, so the inquiry still answers
    // kDefault.
    EXPECT_EQ(Inquire(result, 1300, &value), 0);
    EXPECT_EQ(value, kDefault);
  }
}

TEST_F(GeoResultTest, ReadOnlySettingsPassTheirCheckAndAnyOtherIndexIsUnsupported) {
  CGeoResult result(kSystem);
  for (std::int64_t type : {1, 1101, 2679}) {
    double value = 3.0;
    // Check mode answers 0 even for these types, whose control is refused with 5, so passing the
    // check does not mean that a write will succeed.
    EXPECT_EQ(result.ControlInquire(type, kGeneral, &value, CObjectRoot::kModeCheck), 0) << type;
    EXPECT_EQ(result.ControlInquire(type, kGeneral, &value, CObjectRoot::kModeSupportedQuery), 0) << type;
  }
  for (std::int64_t type : {1, 319, 330, 1300, 2679, 3203}) {
    for (std::int64_t index : {std::int64_t{0}, std::int64_t{1}, std::int64_t{0x40000000}}) {
      // 4096 is accepted for 1300 at the general index, so the 2 expected there comes from the
      // index and not from the value.
      double value = 4096.0;
      EXPECT_EQ(result.ControlInquire(type, index, &value, CObjectRoot::kModeControl), 2) << type;
      EXPECT_EQ(result.ControlInquire(type, index, &value, CObjectRoot::kModeInquire), 2) << type;
    }
  }
  EXPECT_EQ(result.GetOutputUnits(), 1301);
}

TEST_F(GeoResultTest, ResetFreesTheTargetReferenceOnceAndKeepsTheFindsKeyAndSettings) {
  CGeoResult result(kSystem);
  CDeletions deletions;
  // A source of 0 still produces a reference buffer, which gives Reset something to free.
  result.AllocFindBuffer(0, 0.0, 0.0);
  const zor::ZorId reference = result.GetTargetReference();
  ASSERT_NE(reference, 0);
  result.GetOccurrences().Append(new COccurrenceRecord());
  result.SetContext(77);
  result.SetTimedOut(true);
  // The test never deletes this model; the tally reaching 1 after Reset shows that the result owns
  // it and deletes it once.
  result.GetModelCopies().Append(new CTestModel(10.0, 10.0, &deletions));
  CSharedChainList chains(new CChainList());
  result.GetModelEdges().SetSize(2);
  // Share count: 1 for the local, 2 with this slot, 3 once the target edges join below. Reset
  // drops the slot, leaving 2.
  result.GetModelEdges()[0] = chains;
  EXPECT_EQ(chains.GetCount(), 2u);
  result.GetTargetEdges() = chains;
  result.SetTargetEdgesAvailable(true);
  result.SetUsableForDefinition(true);
  result.GetTargetCacheKey().bufferStamp = 99;
  // These values differ from the ones a new result starts with (scale 1.0, target type 4, context
  // type 8192), so a Reset that restored the defaults would be noticed.
  result.SetLevelScale(0.25);
  result.SetPixelSize(3.0);
  result.SetTargetType(0x28000004);
  result.SetContextType(32768);
  result.m_statusWord = 7;
  ASSERT_EQ(Control(result, 1300, 4096.0), 1);

  // Logging starts after the setup, so only what the two Reset calls free is counted.
  zor::testing::StartFreeLog();
  result.Reset();
  // The second call would free the same id again if the first had not cleared the reference to 0.
  result.Reset();
  const std::vector<zor::ZorId> freed = zor::testing::TakeFreeLog();
  EXPECT_EQ(std::count(freed.begin(), freed.end(), reference), 1) << "freed exactly once";
  EXPECT_EQ(result.GetTargetReference(), 0);
  EXPECT_EQ(result.GetOccurrenceCount(), 0);
  EXPECT_EQ(result.GetContext(), 0);
  EXPECT_FALSE(result.IsTimedOut());
  EXPECT_EQ(deletions.models, 1);
  EXPECT_EQ(result.GetModelCopies().GetSize(), 0);
  EXPECT_EQ(result.GetModelEdges().GetSize(), 0);
  // Zero capacity shows that the array's storage is given up, not just its size set to 0.
  EXPECT_EQ(result.GetModelEdges().GetCapacity(), 0);
  EXPECT_EQ(chains.GetCount(), 2u) << "the model-edge share was released; the target's stays";
  EXPECT_FALSE(result.IsUsableForDefinition());

  EXPECT_EQ(result.GetTargetEdges().Get(), chains.Get());
  EXPECT_TRUE(result.GetTargetEdgesAvailable());
  EXPECT_EQ(result.GetTargetCacheKey().bufferStamp, 99);
  EXPECT_EQ(result.GetLevelScale(), 0.25);
  EXPECT_EQ(result.GetPixelSize(), 3.0);
  EXPECT_EQ(result.GetTargetType(), 0x28000004);
  EXPECT_EQ(result.GetContextType(), 32768);
  EXPECT_EQ(result.m_statusWord, 7);
  EXPECT_EQ(result.GetOutputUnits(), 4096);
}

TEST_F(GeoResultTest, TheFindBufferIsOnePixelCarryingTheSourcesCalibration) {
  // Declared before the result and the image are made, so it is destroyed after both are gone.
  zkeltest::CalibrationSet calibrations;
  const zor::ZorId calibration = calibrations.Make(zor::AffineMap{2.0, 0.0, 5.0, 0.0, 2.0, 6.0});
  const zor::ZorId image = zor::AllocateBuffer(kSystem, 32, 32, zor::kTypeUnsigned8, zor::kAttributeImage);
  ASSERT_TRUE(zor::AttachCalibration(image, calibration));
  {
    // The inner scope destroys the result, and with it the reference, before the source image is
    // freed.
    CGeoResult result(kSystem);
    // Cleared here so that the count below covers AllocFindBuffer alone and not the calls made
    // while preparing the image.
    zor::testing::ResetCallCounts();
    result.AllocFindBuffer(image, 1.5, -2.5);
    EXPECT_EQ(zor::testing::CallCount(109), 1u);
    const zor::ZorId reference = result.GetTargetReference();
    ASSERT_NE(reference, 0);
    EXPECT_EQ(zor::InquireBuffer(reference, zor::kBufferSizeX), 1);
    EXPECT_EQ(zor::InquireBuffer(reference, zor::kBufferSizeY), 1);
    EXPECT_EQ(zor::InquireBuffer(reference, zor::kBufferBitDepth), 8);
    EXPECT_EQ(zor::InquireBuffer(reference, zor::kBufferAttribute), 20);
    EXPECT_EQ(zor::InquireBuffer(reference, zor::kBufferSystem), zor::kDefaultSystem);
    // Compares ids: the reference carries the very calibration attached to the source, not a
    // duplicate under another id.
    EXPECT_EQ(zor::AttachedCalibration(reference), calibration);
    EXPECT_EQ(result.GetWorldOriginOffsetX(), 1.5);
    EXPECT_EQ(result.GetWorldOriginOffsetY(), -2.5);
  }  // the destructor frees the reference
  // The result never takes over the source image, so the test frees it; otherwise the count in
  // TearDown would be one too high.
  zor::FreeBuffer(image);
}

}  // namespace
