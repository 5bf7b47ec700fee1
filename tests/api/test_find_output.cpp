// The find driver's conversion of occurrences, the level test of its search region and the edge
// list of the first pass.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "engine/find_output.h"
#include "numerics/occurrence_record.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A record with the pose x' = s R(a) x + t.
COccurrenceRecord PoseRecord(double angle, double scale, double tx, double ty) {
  COccurrenceRecord r;
  const double c = scale * std::cos(angle), s = scale * std::sin(angle);
  const double m[9] = {c, -s, tx, s, c, ty, 0.0, 0.0, 1.0};
  // Angle and scale are set as fields besides the matrix because the conversion reads `m_angle`
  // itself: the angle test below changes that field alone, under an identity pose, and the result
  // follows it.
  for (int k = 0; k < 9; ++k) *r.PoseElement(k) = m[k];
  r.m_angle = angle;
  r.m_scale = scale;
  return r;
}

// `k` is 3 * row + column, so 2 is the x translation and 0 the first linear element.
double Pose(const COccurrenceRecord& r, int k) { return r.m_forward.Data()[k]; }

// The sign flips and the result is brought into one turn: a quarter turn of pi / 2 becomes -90 and
// so 270, and 1.5 pi becomes -270 and so 90.
TEST(FindOutput, AnglesTurnIntoClockwiseDegrees) {
  const struct {
    double radians;
    double degrees;
  } cases[] = {{0.0, 0.0}, {kPi / 2, 270.0}, {-kPi / 2, 90.0}, {kPi, 180.0}, {1.5 * kPi, 90.0}};
  for (const auto& c : cases) {
    COccurrenceRecord r = PoseRecord(0.0, 1.0, 0.0, 0.0);
    r.m_angle = c.radians;
    ConvertOccurrence(r, CFindPassFrame{}, CFindModelFrame{});
    EXPECT_NEAR(r.m_angle, c.degrees, 1e-12) << c.radians;
  }
  // The model's reference angle adds to the record's.
  COccurrenceRecord r = PoseRecord(0.0, 1.0, 0.0, 0.0);
  // The sum of the two angles is pi / 2, which turns into 270 as in the table.
  r.m_angle = kPi / 4;
  CFindModelFrame model;
  model.referenceAngle = kPi / 4;
  ConvertOccurrence(r, CFindPassFrame{}, model);
  EXPECT_NEAR(r.m_angle, 270.0, 1e-12);
}

TEST(FindOutput, LevelRegionCalibrationAndScaleOfThePose) {
  struct Case {
    const char* name;
    CFindPassFrame pass;
    CFindModelFrame model;
    double x, y;  // where the model point (3, 4) lands
  };
  CFindPassFrame level1;
  level1.levelScale = 0.5;
  CFindPassFrame region;
  region.regionX = 12.0;
  region.regionY = 7.0;
  // It keeps the region corner (12, 7), yet the expected point stays (3, 4): the corner is added
  // for image targets only.
  CFindPassFrame edgeResult = region;
  edgeResult.imageTarget = false;
  // Search frame x' = 2 x + 10 (p = 2, o = 10): back to world x = (x' - 10) / 2.
  CFindPassFrame calibrated = region;
  // The region corner is also set in this frame but does not show in the expected point, which is
  // (-3.5, -3) from the pixel size and the offsets alone.
  calibrated.targetCalibrated = true;
  calibrated.pixelSize = 2.0;
  calibrated.worldOffsetX = 10.0;
  calibrated.worldOffsetY = 10.0;
  CFindPassFrame aspect;
  aspect.aspectInX = true;
  aspect.aspectRatio = 2.0;
  CFindModelFrame scaled;
  scaled.scaleQuotient = 0.5;
  const Case cases[] = {
      {"level0", CFindPassFrame{}, CFindModelFrame{}, 3.0, 4.0},
      // The identity at the level stays the identity in target pixels.
      {"level1", level1, CFindModelFrame{}, 3.0, 4.0},
      {"region", region, CFindModelFrame{}, 15.0, 11.0},
      {"edgeResult", edgeResult, CFindModelFrame{}, 3.0, 4.0},
      {"calibrated", calibrated, CFindModelFrame{}, (3.0 - 10.0) / 2.0, (4.0 - 10.0) / 2.0},
      {"aspect", aspect, CFindModelFrame{}, 6.0, 4.0},
      {"scaled", CFindPassFrame{}, scaled, 1.5, 2.0},
  };
  for (const Case& c : cases) {
    COccurrenceRecord r = PoseRecord(0.0, 1.0, 0.0, 0.0);
    CFindModelFrame model = c.model;
    // The reported position is where the pose puts the model's reference point, so setting it to
    // (3, 4) makes the position the mapped point of the table.
    model.referenceX = 3.0;
    model.referenceY = 4.0;
    ConvertOccurrence(r, c.pass, model);
    EXPECT_NEAR(r.m_positionX, c.x, 1e-12) << c.name;
    EXPECT_NEAR(r.m_positionY, c.y, 1e-12) << c.name;
  }
  // A level pose moving by (2, 1) level pixels at k = 0.5: (v + 0.5) / k - 0.5 of the moved
  // level point, that is 4 and 2 target pixels.
  COccurrenceRecord r = PoseRecord(0.0, 1.0, 2.0, 1.0);
  CFindModelFrame model;
  model.referenceX = 3.0;
  model.referenceY = 4.0;
  ConvertOccurrence(r, level1, model);
  // The level point is (3.25, 2.75), which maps back to (7, 6) in target pixels. That is the
  // reference (3, 4) moved by (4, 2), in line with the translation of 4 checked below; the linear
  // part stays 1 because the level scale cancels out.
  const double lx = 0.5 * 3.0 + 0.25 - 0.5 + 2.0, ly = 0.5 * 4.0 + 0.25 - 0.5 + 1.0;
  EXPECT_NEAR(r.m_positionX, (lx + 0.5) / 0.5 - 0.5, 1e-12);
  EXPECT_NEAR(r.m_positionY, (ly + 0.5) / 0.5 - 0.5, 1e-12);
  EXPECT_NEAR(Pose(r, 2), 4.0, 1e-12);
  EXPECT_NEAR(Pose(r, 0), 1.0, 1e-12);
}

// The pose is turned, scaled and shifted, and the pass adds a region corner and an aspect ratio,
// so a reverse matrix taken from the pose before these changes would fail the product test.
TEST(FindOutput, LabelPolarityAspectAndTheInversePose) {
  COccurrenceRecord r = PoseRecord(0.7, 1.3, 20.0, -5.0);
  CFindModelFrame model;
  model.userLabel = 0x10000000;
  CFindPassFrame pass;
  pass.edgeResultWithoutGeometry = true;
  pass.aspectInX = true;
  pass.aspectRatio = 1.5;
  pass.regionX = 3.0;
  ConvertOccurrence(r, pass, model);
  EXPECT_EQ(r.m_userLabel, 0x20000000);
  EXPECT_EQ(r.m_polarity, 4);
  EXPECT_EQ(r.m_aspectRatio, 1.5);
  // The aspect ratio goes into its own field and leaves the scale as it was.
  EXPECT_NEAR(r.m_scale, 1.3, 1e-15);
  // Forward times reverse is the identity.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += r.m_forward.Data()[3 * i + k] * r.m_reverse.Data()[3 * k + j];
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-12) << i << j;
    }
  }
  // The counterpart with a default pass: an ordinary label such as 77 is kept, the polarity stays
  // 0 and the aspect ratio is 1.
  COccurrenceRecord kept = PoseRecord(0.0, 1.0, 0.0, 0.0);
  CFindModelFrame labelled;
  labelled.userLabel = 77;
  ConvertOccurrence(kept, CFindPassFrame{}, labelled);
  EXPECT_EQ(kept.m_userLabel, 77);
  EXPECT_EQ(kept.m_polarity, 0);
  EXPECT_EQ(kept.m_aspectRatio, 1.0);
}

// The refused rows all span exactly 2 in x once scaled: 99 - 97, 2 - 0 and 0.5 * 4. The usable
// rows span more, the narrowest 2.5.
TEST(FindOutput, SearchRegionLevelTest) {
  const struct {
    double x1, y1, x2, y2, k;
    bool usable;
  } cases[] = {
      {0.0, 0.0, 99.0, 99.0, 1.0, true},   {97.0, 0.0, 99.0, 99.0, 1.0, false}, {96.9, 0.0, 99.9, 99.0, 1.0, true},
      {0.0, 0.0, 2.0, 99.0, 1.0, false},   {0.0, 0.0, 2.5, 99.0, 1.0, true},    {0.0, 0.0, 99.0, 99.0, 0.5, true},
      {0.0, 0.0, 4.0, 99.0, 0.5, false},  // 2.25 - 0.25 = 2 at the level
  };
  for (const auto& c : cases) {
    const double region[4] = {c.x1, c.y1, c.x2, c.y2};
    EXPECT_EQ(SearchRegionUsable(region, 0.0, 0.0, 100.0, 100.0, c.k), c.usable) << c.x1 << " " << c.x2 << " " << c.k;
  }
}

// What counts is whether the two levels differ, not their height: 1 and 1 answers false just as 0
// and 0 does.
TEST(FindOutput, FirstPassEdgesFollowTheResolvedLevels) {
  EXPECT_TRUE(UseFirstLevelEdges(2, 0));
  EXPECT_FALSE(UseFirstLevelEdges(0, 0));
  EXPECT_FALSE(UseFirstLevelEdges(1, 1));
}

}  // namespace
