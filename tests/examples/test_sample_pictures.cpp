// The find on real pictures nobody here made: the cookie box of OpenCV's sample folder (Debian's
// opencv-doc) found in the picture of it among other boxes, against the pose a person read off
// the picture (tests/data/box_in_scene.txt). Skipped where the sample folder is not installed.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zorkel/zorkel.h"

namespace {

const std::filesystem::path kSamples = "/usr/share/doc/opencv-doc/examples/data";

// One position tolerance serves both x and y; all the values stay 0 until they are read from the
// data file.
struct CExpected {
  double x = 0, y = 0, angle = 0, scale = 0;
  double position = 0, angleTolerance = 0, scaleTolerance = 0;
};

// "x y angle scale" then "position-tolerance angle-tolerance scale-tolerance", after comments.
CExpected ReadExpected() {
  std::ifstream in(std::filesystem::path(ZKEL_TEST_DATA) / "box_in_scene.txt");
  std::string line;
  std::string numbers;
  while (std::getline(in, line)) {
    // The added space keeps the last number of one line apart from the first of the next: "0.5"
    // followed by "3" would otherwise be read as 0.53.
    if (!line.empty() && line[0] != '#') numbers += line + " ";
  }
  std::istringstream s(numbers);
  CExpected e;
  s >> e.x >> e.y >> e.angle >> e.scale >> e.position >> e.angleTolerance >> e.scaleTolerance;
  // Reaching the end of the text right after the seventh number does not set the fail state, but a
  // missing file or too few numbers does.
  EXPECT_FALSE(s.fail()) << "tests/data/box_in_scene.txt";
  return e;
}

class SamplePictureTest : public zkeltest::LeakCheckedHostTest {};

TEST_F(SamplePictureTest, TheBoxIsFoundWhereItStandsInTheScene) {
  if (!std::filesystem::exists(kSamples / "box_in_scene.png")) GTEST_SKIP() << "opencv-doc is not installed";
  const CExpected expected = ReadExpected();
  const zor::ZorId box = zor::LoadImageFile((kSamples / "box.png").string());
  const zor::ZorId scene = zor::LoadImageFile((kSamples / "box_in_scene.png").string());
  ASSERT_NE(box, 0);
  ASSERT_NE(scene, 0);
  const zor::ZorId context = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
  const zor::ZorId result = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
  ZkelDefineInt64(context, Z_IMAGE, static_cast<ZorInt64>(box), 0.0, 0.0, Z_DEFAULT, Z_DEFAULT);
  ZkelControlInt64(context, Z_CONTEXT, Z_SEARCH_SCALE_RANGE, Z_ENABLE);
  // With no time limit, a slow machine cannot cut the search short and change the outcome.
  ZkelControlInt64(context, Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
  // Both factors lie below 1, as the box is looked for smaller than in its own picture.
  ZkelControlDouble(context, 0, Z_SCALE_MIN_FACTOR, 0.35);
  ZkelControlDouble(context, 0, Z_SCALE_MAX_FACTOR, 0.75);
  // 180 degrees to either side cover the full turn.
  ZkelControlDouble(context, 0, Z_ANGLE_DELTA_NEG, 180.0);
  ZkelControlDouble(context, 0, Z_ANGLE_DELTA_POS, 180.0);
  ZkelPreprocess(context, Z_DEFAULT);
  ZkelFind(context, scene, result);
  ZorInt64 count = 0;
  ZkelGetResult(result, Z_DEFAULT, Z_NUMBER | (ZorInt64{0x6} << 36), &count);
  // Exactly one occurrence is required: a second would be a false find, and the reads below need
  // index 0 to exist.
  ASSERT_EQ(count, 1);
  double x = 0, y = 0, angle = 0, scale = 0;
  ZkelGetResult(result, 0, Z_POSITION_X, &x);
  ZkelGetResult(result, 0, Z_POSITION_Y, &y);
  ZkelGetResult(result, 0, Z_ANGLE, &angle);
  ZkelGetResult(result, 0, Z_SCALE, &scale);
  EXPECT_NEAR(x, expected.x, expected.position);
  EXPECT_NEAR(y, expected.y, expected.position);
  // The remainder brings the difference into -180 to 180, so angles on either side of the turn's
  // end compare as near: 359.5 against 0.5 gives 359, which becomes -1.
  EXPECT_NEAR(std::remainder(angle - expected.angle, 360.0), 0.0, expected.angleTolerance) << angle;
  EXPECT_NEAR(scale, expected.scale, expected.scaleTolerance);
  // The context was defined from the box picture, so it is freed before that picture is.
  ZkelFree(result);
  ZkelFree(context);
  zor::FreeBuffer(scene);
  zor::FreeBuffer(box);
}

}  // namespace
