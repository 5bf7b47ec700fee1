// The third search mode end to end through the exported functions: an image model defined from a
// region of a rendered scene with the angle search on, preprocessed, and found in a target
// holding three copies turned by different angles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/tasks.h"
#include "zor/testing.h"
#include "zorkel/zorkel.h"

namespace {

constexpr std::int64_t kWidth = 640;
constexpr std::int64_t kHeight = 480;

struct CCopy {
  double x, y, angleDegrees;
};

// An L-shaped plate with a hole, centred on its box centre, in model pixels.
bool InsideShape(double x, double y) {
  const bool plate = (x >= -40 && x <= 40 && y >= -30 && y <= -8) || (x >= -40 && x <= -10 && y >= -30 && y <= 30);
  const bool hole = (x + 25) * (x + 25) + (y - 12) * (y - 12) <= 36.0;
  return plate && !hole;
}

// The copies rendered with 4 x 4 samples per pixel: bright plates on a dark ground, each turned
// counter-clockwise by its angle about its centre.
std::vector<std::uint8_t> Render(const std::vector<CCopy>& copies) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth * kHeight), 40);
  for (const CCopy& c : copies) {
    const double a = c.angleDegrees * std::numbers::pi / 180.0;
    const double ca = std::cos(a);
    const double sa = std::sin(a);
    for (std::int64_t py = static_cast<std::int64_t>(c.y) - 60; py <= static_cast<std::int64_t>(c.y) + 60; ++py) {
      for (std::int64_t px = static_cast<std::int64_t>(c.x) - 60; px <= static_cast<std::int64_t>(c.x) + 60; ++px) {
        if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) continue;
        int inside = 0;
        for (int sy = 0; sy < 4; ++sy) {
          for (int sx = 0; sx < 4; ++sx) {
            const double dx = px + (sx + 0.5) / 4.0 - 0.5 - c.x;
            const double dy = py + (sy + 0.5) / 4.0 - 0.5 - c.y;
            // Back into the model frame (the copy turned counter-clockwise on the screen).
            const double mx = dx * ca - dy * sa;
            const double my = dx * sa + dy * ca;
            inside += InsideShape(mx, my) ? 1 : 0;
          }
        }
        pixels[static_cast<std::size_t>(py * kWidth + px)] = static_cast<std::uint8_t>(40 + inside * 160 / 16);
      }
    }
  }
  return pixels;
}

zor::ZorId ImageOf(const std::vector<CCopy>& copies) {
  const zor::ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, kWidth, kHeight, zor::kTypeUnsigned8, zor::kAttributeImage);
  const std::vector<std::uint8_t> pixels = Render(copies);
  EXPECT_TRUE(zor::PutBuffer(id, pixels.data(), pixels.size()));
  return id;
}

struct CFound {
  double x, y, angle, score;
};

// The same occurrences, bit for bit in every value, in the same order.
void ExpectSameFound(const std::vector<CFound>& found, const std::vector<CFound>& expected, const std::string& what) {
  ASSERT_EQ(found.size(), expected.size()) << what;
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].x, expected[i].x) << what << " " << i;
    EXPECT_EQ(found[i].y, expected[i].y) << what << " " << i;
    EXPECT_EQ(found[i].angle, expected[i].angle) << what << " " << i;
    EXPECT_EQ(found[i].score, expected[i].score) << what << " " << i;
  }
}

class AngleFindTest : public zkeltest::LeakCheckedHostTest {
 protected:
  struct COptions {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t number = 3;
    bool secondModel = false;
    bool sharing = true;
    // Finds run one after another on the context and target; each must report what the first did.
    int finds = 1;
    // Called just before the find, after the preprocess and the target's rendering.
    std::function<void()> beforeFind;
  };

  std::vector<CFound> FindCopies(const COptions& o, const std::vector<CCopy>& copies) {
    const zor::ZorId context = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC_CONTROLLED, Z_DEFAULT, nullptr);
    const zor::ZorId result = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
    ZkelControlInt64(context, Z_CONTEXT, Z_SEARCH_ANGLE_RANGE, Z_ENABLE);
    // No deadline: slow runs (sanitizers) must find the same occurrences.
    ZkelControlInt64(context, Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
    const zor::ZorId modelScene = ImageOf({{200.0, 200.0, 0.0}});
    ZkelDefineInt64(context, Z_IMAGE, static_cast<ZorInt64>(modelScene), 140.0, 150.0, 120.0, 100.0);
    ZkelControlInt64(context, 0, Z_NUMBER, o.number);
    if (o.secondModel) {
      ZkelDefineInt64(context, Z_IMAGE, static_cast<ZorInt64>(modelScene), 140.0, 150.0, 120.0, 100.0);
      ZkelControlInt64(context, 1, Z_NUMBER, 0);
    }
    ZkelControlInt64(context, Z_CONTEXT, Z_FIRST_LEVEL, o.first);
    ZkelControlInt64(context, Z_CONTEXT, Z_LAST_LEVEL, o.last);
    if (!o.sharing) ZkelControlInt64(context, Z_CONTEXT, Z_TABLE_SHARING, Z_DISABLE);
    ZkelPreprocess(context, Z_DEFAULT);
    const zor::ZorId target = ImageOf(copies);
    if (o.beforeFind) o.beforeFind();
    std::vector<CFound> found;
    for (int run = 0; run < o.finds; ++run) {
      ZkelFind(context, target, result);
      ZorInt64 count = 0;
      ZkelGetResult(result, Z_DEFAULT, Z_NUMBER | (ZorInt64{0x6} << 36), &count);
      std::vector<CFound> again(static_cast<std::size_t>(count));
      for (std::int64_t i = 0; i < count; ++i) {
        ZkelGetResult(result, i, Z_POSITION_X, &again[i].x);
        ZkelGetResult(result, i, Z_POSITION_Y, &again[i].y);
        ZkelGetResult(result, i, Z_ANGLE, &again[i].angle);
        ZkelGetResult(result, i, 5120, &again[i].score);
      }
      if (run == 0) {
        found = again;
      } else {
        ExpectSameFound(again, found, "find " + std::to_string(run));
      }
    }
    ZkelFree(result);
    ZkelFree(context);
    zor::FreeBuffer(target);
    zor::FreeBuffer(modelScene);
    return found;
  }
};

// The model's reference point is its region's centre, half a pixel up and left of the shape's
// centre: on a copy turned by a it lies at the copy's centre plus (-0.5, -0.5) turned by -a.
CCopy ReferenceOf(const CCopy& c) {
  const double a = c.angleDegrees * std::numbers::pi / 180.0;
  return {c.x - 0.5 * std::cos(a) - 0.5 * std::sin(a), c.y + 0.5 * std::sin(a) - 0.5 * std::cos(a), c.angleDegrees};
}

// Every copy met by one occurrence within the position and angle tolerances, with the score.
void ExpectCopies(const std::vector<CFound>& found, const std::vector<CCopy>& copies, double position, double angle,
                  double score) {
  ASSERT_EQ(found.size(), copies.size());
  for (const CCopy& copy : copies) {
    const CCopy c = ReferenceOf(copy);
    int met = 0;
    for (const CFound& f : found) {
      if (std::hypot(f.x - c.x, f.y - c.y) > 1.0) continue;
      ++met;
      EXPECT_NEAR(f.x, c.x, position) << copy.angleDegrees;
      EXPECT_NEAR(f.y, c.y, position) << copy.angleDegrees;
      EXPECT_NEAR(std::remainder(f.angle - c.angleDegrees, 360.0), 0.0, angle) << copy.angleDegrees;
      EXPECT_GE(f.score, score) << copy.angleDegrees;
    }
    EXPECT_EQ(met, 1) << copy.angleDegrees;
  }
}

const std::vector<CCopy> kCopies = {{170.3, 150.6, 0.0}, {440.7, 160.2, 45.0}, {310.4, 350.8, 200.5}};

TEST_F(AngleFindTest, ThreeCopiesTurnedApartAtOneLevel) {
  zkeltest::OnBothPaths([&](zkeltest::Path) { ExpectCopies(FindCopies({}, kCopies), kCopies, 0.25, 0.15, 90.0); });
}

TEST_F(AngleFindTest, ThreeCopiesTurnedApartWithoutTableSharing) {
  COptions o;
  o.sharing = false;
  zkeltest::OnBothPaths([&](zkeltest::Path) { ExpectCopies(FindCopies(o, kCopies), kCopies, 0.25, 0.15, 90.0); });
}

TEST_F(AngleFindTest, ThreeCopiesTurnedApartAcrossTwoLevels) {
  COptions o;
  o.first = 2;
  zkeltest::OnBothPaths([&](zkeltest::Path) { ExpectCopies(FindCopies(o, kCopies), kCopies, 0.25, 0.15, 90.0); });
}

// Automatic levels: the find and the result's edges follow the levels the preprocess chose.
TEST_F(AngleFindTest, ThreeCopiesTurnedApartAtAutomaticLevels) {
  COptions o;
  o.first = Z_DEFAULT;
  o.last = Z_DEFAULT;
  ExpectCopies(FindCopies(o, kCopies), kCopies, 0.25, 0.15, 90.0);
}

TEST_F(AngleFindTest, AModelSearchingNoOccurrenceYieldsNothing) {
  COptions o;
  o.secondModel = true;
  const std::vector<CFound> found = FindCopies(o, kCopies);
  ExpectCopies(found, kCopies, 0.25, 0.15, 90.0);
}

// A blank target at one and at two levels: nothing found, every host object and buffer back.
TEST_F(AngleFindTest, ATargetWithoutEdgesFindsNothing) {
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    EXPECT_TRUE(FindCopies({}, {}).empty());
    COptions o;
    o.first = 2;
    EXPECT_TRUE(FindCopies(o, {}).empty());
  });
}

// The angle steps voted as jobs over 1, 2, 3 and 8 workers, and with the host refusing at each
// of its answers (210 one worker, 1763 no parallel work now, 214 no group, 216 no part), give the
// occurrences of the serial way, and leave no private accumulator behind.
class AngleFindParallelTest : public AngleFindTest {
 protected:
  void TearDown() override {
    zor::testing::ResetTaskLibrary();
    zor::testing::SetWorkerCount(0);
    AngleFindTest::TearDown();
  }
};

TEST_F(AngleFindParallelTest, OccurrencesIndependentOfWorkersAndRefusals) {
  using zor::testing::Library;
  zor::testing::SetVotingMinimumWork(std::numeric_limits<std::int64_t>::max());
  const std::vector<CFound> serial = FindCopies({}, kCopies);
  ExpectCopies(serial, kCopies, 0.25, 0.15, 90.0);
  enum class Refusal { kNone, kWorkers, kNested, kGroup, kRun };
  struct Run {
    std::int64_t workers;
    Refusal refusal;
  } runs[] = {{1, Refusal::kNone},  {2, Refusal::kNone},    {3, Refusal::kNone},   {8, Refusal::kNone},
              {0, Refusal::kNone},  {1, Refusal::kWorkers}, {4, Refusal::kNested}, {4, Refusal::kGroup},
              {4, Refusal::kRun}};
  for (const Run& run : runs) {
    SCOPED_TRACE(static_cast<int>(run.refusal));
    zor::testing::ResetTaskLibrary();
    zor::testing::SetVotingMinimumWork(0);
    zor::testing::SetWorkerCount(run.workers);
    const bool voteOnly = run.refusal == Refusal::kGroup || run.refusal == Refusal::kRun;
    if (voteOnly) {
      // The target's edges extracted in this thread, so that the voting's group is the find's
      // only one and takes the forced refusal.
      constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
      zor::mp::RecursiveMinimumSamples = kNever;
      zor::mp::EdgePointsMinimumSide = kNever;
      zor::mp::SecondDerivativeMinimumSide = kNever;
      zor::mp::ColourGradientMinimumSide = kNever;
    }
    COptions o;
    o.beforeFind = [&] {
      zor::testing::ResetCallCounts();
      if (run.refusal == Refusal::kNested) zor::testing::ForceTaskRefusal(1);
      if (run.refusal == Refusal::kGroup) zor::testing::FailNextGroupInit();
      if (run.refusal == Refusal::kRun) zor::testing::FailNextStartRun();
    };
    const long buffers = zor::LiveBufferCount();
    const std::vector<CFound> found = FindCopies(o, kCopies);
    zor::testing::ClearForcedTaskRefusal();
    EXPECT_EQ(zor::LiveBufferCount(), buffers) << "a private accumulator was left behind";
    if (voteOnly) {
      // The voting asked for its group (and, refused there or not, for its run), then went serial.
      EXPECT_EQ(zor::testing::CallCount(Library::ZorMP, 214), 1u);
      EXPECT_EQ(zor::testing::CallCount(Library::ZorMP, 216), run.refusal == Refusal::kRun ? 1u : 0u);
      EXPECT_EQ(zor::testing::CallCount(Library::ZorMP, 218), 0u) << "no slot task started";
    }
    ASSERT_EQ(found.size(), serial.size()) << run.workers;
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].x, serial[i].x) << run.workers << " " << i;
      EXPECT_EQ(found[i].y, serial[i].y) << run.workers << " " << i;
      EXPECT_EQ(found[i].angle, serial[i].angle) << run.workers << " " << i;
      EXPECT_EQ(found[i].score, serial[i].score) << run.workers << " " << i;
    }
  }
}

// The steps voted in rounds of bands, forced onto that way at 2, 4 and 15 workers, report every
// occurrence of six copies of the serial way, at one level and across two, and a second find on
// the same context (the bands' accumulators kept, cleared only where the first find voted) the
// same again.
TEST_F(AngleFindParallelTest, BandsReportTheSerialOccurrencesOnRepeatedFinds) {
  const std::vector<CCopy> copies = {{100.2, 100.7, 10.0},  {310.5, 110.1, 95.0},  {530.8, 105.4, 181.0},
                                     {105.1, 360.3, 270.5}, {320.6, 350.9, 333.0}, {535.4, 365.2, 44.4}};
  using zor::testing::Library;
  // The target's edges in this thread, so that every submission counted is the voting's.
  const auto votingAlone = [] {
    constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
    zor::mp::RecursiveMinimumSamples = kNever;
    zor::mp::EdgePointsMinimumSide = kNever;
    zor::mp::SecondDerivativeMinimumSide = kNever;
    zor::mp::ColourGradientMinimumSide = kNever;
  };
  for (const std::int64_t first : {std::int64_t{0}, std::int64_t{2}}) {
    COptions o;
    o.first = first;
    o.number = Z_ALL;
    o.finds = 2;
    o.beforeFind = [] { zor::testing::ResetCallCounts(); };
    votingAlone();
    zor::testing::SetVotingMinimumWork(std::numeric_limits<std::int64_t>::max());
    const std::vector<CFound> serial = FindCopies(o, copies);
    EXPECT_GE(serial.size(), copies.size()) << first;
    EXPECT_EQ(zor::testing::CallCount(Library::ZorMP, 223), 0u) << "the serial way submits nothing";
    for (const std::int64_t workers : {2, 4, 15}) {
      zor::testing::ResetTaskLibrary();
      votingAlone();
      zor::testing::SetVotingMinimumWork(0);
      zor::testing::SetWorkerCount(workers);
      const std::string what = std::to_string(workers) + " workers, level " + std::to_string(first);
      ExpectSameFound(FindCopies(o, copies), serial, what);
      EXPECT_GE(zor::testing::CallCount(Library::ZorMP, 223), 2u) << what << ": the steps ran in rounds of bands";
    }
    zor::testing::ResetTaskLibrary();
    zor::testing::SetWorkerCount(0);
  }
}

}  // namespace
