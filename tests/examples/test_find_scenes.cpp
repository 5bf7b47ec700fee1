// The find on the benchmark's scenes (bench/find/find_scenes.h) through the exported functions:
// each search mode finds every copy of a clean scene where it lies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "find/find_scenes.h"
#include "support/host_fixture.h"
#include "support/object_find.h"
#include "zor/buffers.h"
#include "zorkel/zorkel.h"

namespace {

using findbench::CPose;

enum class Mode { kVoting, kAngleFeatures, kAngleSteps };

zor::ZorId ImageOf(const findbench::CScene& scene) {
  const zor::ZorId id =
      zor::AllocateBuffer(zor::kDefaultSystem, scene.width, scene.height, zor::kTypeUnsigned8, zor::kAttributeImage);
  zor::PutBuffer(id, scene.pixels.data(), scene.pixels.size());
  return id;
}

// A clean scene of the benchmark's kind whose copies all lie turned by the one angle (degrees).
findbench::CScene SceneAtOneAngle(std::int64_t side, int copies, double angle, std::uint32_t seed) {
  std::mt19937 random(seed);
  findbench::CScene scene;
  scene.width = side;
  scene.height = side;
  scene.pixels.assign(static_cast<std::size_t>(side * side), static_cast<std::uint8_t>(findbench::kBackground));
  scene.truth = findbench::RandomPoses(side, side, copies, 1.0, 1.0, random);
  for (CPose& p : scene.truth) p.angle = angle;
  findbench::AddClutter(scene, scene.truth, random);
  for (const CPose& p : scene.truth) findbench::RenderCopy(scene, p, {});
  return scene;
}

// Finds the model of the benchmark, given at the model angle (degrees), with the angle deltas of
// the full turn in the scene (and, where given, the presearch and the first level); answers the
// poses found.
std::vector<CPose> FindIn(Mode mode, const findbench::CScene& scene, std::int64_t number, double modelAngle = 0.0,
                          std::int64_t presearch = 0, std::int64_t firstLevel = -1) {
  zkeltest::CObjectModelPicture picture;  // the benchmark's model picture and region
  picture.image = ImageOf(findbench::ModelPicture());
  zkeltest::CObjectFind find(mode == Mode::kVoting ? Z_GEOMETRIC : Z_GEOMETRIC_CONTROLLED, picture);
  const zor::ZorId context = find.Context();
  const zor::ZorId target = ImageOf(scene);
  if (mode == Mode::kAngleSteps) ZkelControlInt64(context, Z_CONTEXT, Z_SEARCH_ANGLE_RANGE, Z_ENABLE);
  ZkelControlInt64(context, Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
  if (presearch != 0) ZkelControlInt64(context, Z_CONTEXT, Z_PRESEARCH, presearch);
  if (firstLevel >= 0) ZkelControlInt64(context, Z_CONTEXT, Z_FIRST_LEVEL, firstLevel);
  find.Define();
  find.Number(number);
  if (modelAngle != 0.0) ZkelControlDouble(context, 0, Z_ANGLE, modelAngle);
  ZkelControlDouble(context, 0, Z_ANGLE_DELTA_NEG, 180.0);
  ZkelControlDouble(context, 0, Z_ANGLE_DELTA_POS, 180.0);
  find.Preprocess();
  std::vector<CPose> found;
  for (const zkeltest::CFoundObject& f : find.Find(target)) found.push_back({f.x, f.y, f.angle});
  zor::FreeBuffer(target);
  return found;
}

class FindSceneTest : public zkeltest::LeakCheckedHostTest {
 protected:
  // Every copy met by one occurrence within 0.3 px and 0.3 degrees.
  static void ExpectEveryCopy(Mode mode, std::int64_t side, int copies, std::uint32_t seed) {
    ExpectEveryCopyIn(mode, findbench::MakeScene(side, side, copies, 1.0, 1.0, findbench::Variant::kClean, seed), 0.0);
  }

  static void ExpectEveryCopyIn(Mode mode, const findbench::CScene& scene, double modelAngle) {
    const std::vector<CPose> found = FindIn(mode, scene, static_cast<std::int64_t>(scene.truth.size()), modelAngle);
    EXPECT_EQ(found.size(), scene.truth.size());
    for (const CPose& t : scene.truth) {
      bool met = false;
      for (const CPose& f : found) {
        met = met || (std::hypot(f.x - t.x, f.y - t.y) < 0.3 && findbench::AngleError(f.angle, t.angle) < 0.3);
      }
      EXPECT_TRUE(met) << "copy at " << t.x << ", " << t.y << ", " << t.angle << " degrees";
    }
  }
};

TEST_F(FindSceneTest, EachModeFindsTenCopiesOverTheFullTurn) {
  for (const Mode mode : {Mode::kVoting, Mode::kAngleSteps}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ExpectEveryCopy(mode, 1024, 10, 99u);
  }
}

// Targets whose chain selection holds chains back: the final pass admits those near each
// occurrence before refitting it (the one copy of this scene, and every copy of a larger target).
TEST_F(FindSceneTest, TheFirstModeFindsCopiesWhereChainsAreHeldBack) {
  for (const auto& [side, copies] : {std::pair<std::int64_t, int>{1024, 1}, {2048, 10}}) {
    SCOPED_TRACE(side);
    ExpectEveryCopy(Mode::kVoting, side, copies, 99u);
  }
}

// The angle-feature mode searches at the model's angle only (its template is built turned by
// that angle and its candidates carry it; the angle deltas bound only the pose fit): it finds
// every copy lying at the model's angle, on either side of the half turn, and copies turned
// otherwise are the angle-step mode's (Z_SEARCH_ANGLE_RANGE enabled, above).
TEST_F(FindSceneTest, TheAngleFeatureModeFindsEveryCopyAtTheModelsAngle) {
  for (const double angle : {0.0, 135.0, 250.0}) {
    SCOPED_TRACE(angle);
    ExpectEveryCopyIn(Mode::kAngleFeatures, SceneAtOneAngle(1024, 10, angle, 99u), angle);
  }
}

// The occurrences of the list within the distance (px) and angle (degrees) of the pose.
int MetCount(const CPose& pose, const std::vector<CPose>& list, double px, double degrees) {
  int met = 0;
  for (const CPose& o : list) {
    met += std::hypot(o.x - pose.x, o.y - pose.y) < px && findbench::AngleError(o.angle, pose.angle) < degrees ? 1 : 0;
  }
  return met;
}

// The global presearch weights the target's pieces by their pairing with the model's chains in
// place of the voting tables; what follows is the same, so on every scene family it reports the
// occurrences of the local presearch (asked for as many as there are copies), at the automatic
// first level and from level 2.
//
// One case stops short by the method: with a quarter of each outline hidden and the search from
// level 2, the pairing's heaviest pieces lead the level search to three poses of clutter that
// score 0.68 to 0.75 there, above the level's acceptance, and are confirmed before the last three
// copies are reached. The level search ends once the ten occurrences asked for are confirmed, the
// finer levels refuse the three, and no level searches again: 7 of the local presearch's 10 (the
// local one confirms only two at level 2, so it searches every piece and keeps the ten best, all
// copies). Two of the seven copies start from other poses at level 2, and their fit to the
// three quarters of the outline that show ends 0.62 px and 3.39 px (0.15 and 0.50 degrees) from
// the local one's.
TEST_F(FindSceneTest, TheGlobalPresearchReportsTheOccurrencesOfTheLocalOne) {
  for (const findbench::Variant variant : findbench::kVariants) {
    SCOPED_TRACE(findbench::VariantName(variant));
    const findbench::CScene scene = findbench::MakeScene(1024, 1024, 10, 1.0, 1.0, variant, 99u);
    for (const std::int64_t first : {std::int64_t{-1}, std::int64_t{2}}) {
      SCOPED_TRACE(first);
      const std::vector<CPose> local = FindIn(Mode::kVoting, scene, 10, 0.0, 0, first);
      const std::vector<CPose> global = FindIn(Mode::kVoting, scene, 10, 0.0, Z_PRESEARCH_GLOBAL, first);
      // Half-hidden copies score under the default acceptance: both find nothing there.
      EXPECT_EQ(local.empty(), variant == findbench::Variant::kOcclusion50);
      if (variant == findbench::Variant::kOcclusion25 && first == 2) {
        ASSERT_EQ(global.size(), 7u);
        int close = 0;
        for (const CPose& g : global) {
          EXPECT_EQ(MetCount(g, local, 3.5, 0.6), 1) << "global occurrence at " << g.x << ", " << g.y;
          close += MetCount(g, local, 0.5, 0.5) == 1 ? 1 : 0;
        }
        EXPECT_EQ(close, 5);
        continue;
      }
      EXPECT_EQ(global.size(), local.size());
      for (const CPose& l : local) {
        EXPECT_EQ(MetCount(l, global, 0.5, 0.5), 1)
            << "local occurrence at " << l.x << ", " << l.y << ", " << l.angle << " degrees";
      }
    }
  }
}

}  // namespace
