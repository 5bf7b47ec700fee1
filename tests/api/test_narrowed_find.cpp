// A find narrowed around an occurrence (its angle, its position, its scale, or any mix of them)
// reports that occurrence as the full-turn find did: the search region placed about the model's
// reference holds the whole copy, so the pose and its score do not change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "support/object_find.h"
#include "zor/buffers.h"
#include "zorkel/zorkel.h"

namespace {

using CFound = zkeltest::CFoundObject;

// Which ranges the narrowed find searches, about the pose found over the full turn.
struct CNarrowing {
  bool angle, position, scale;
};

class NarrowedFindTest : public zkeltest::LeakCheckedHostTest {
 protected:
  // Finds in the target with one model over the full turn (narrowing null) or narrowed around the
  // pose: angle +- 4 degrees, position +- 12 px, scale 0.97 to 1.03.
  static std::vector<CFound> Find(ZorInt64 kind, zor::ZorId target, const CNarrowing* narrowing, const CFound& around) {
    zkeltest::CObjectFind find(kind);
    const zor::ZorId context = find.Context();
    ZkelControlInt64(context, Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
    find.DefineOverTheTurn();
    const bool angle = narrowing == nullptr || narrowing->angle;
    ZkelControlInt64(context, Z_CONTEXT, Z_SEARCH_ANGLE_RANGE, angle ? Z_ENABLE : Z_DISABLE);
    if (narrowing != nullptr) {
      ZkelControlDouble(context, 0, Z_ANGLE, around.angle);
      ZkelControlDouble(context, 0, Z_ANGLE_DELTA_NEG, 4.0);
      ZkelControlDouble(context, 0, Z_ANGLE_DELTA_POS, 4.0);
      ZkelControlInt64(context, Z_CONTEXT, Z_SEARCH_POSITION_RANGE, narrowing->position ? Z_ENABLE : Z_DISABLE);
      ZkelControlDouble(context, 0, Z_POSITION_X, around.x);
      ZkelControlDouble(context, 0, Z_POSITION_Y, around.y);
      for (ZorInt64 type : {Z_POSITION_DELTA_NEG_X, Z_POSITION_DELTA_POS_X, Z_POSITION_DELTA_NEG_Y, Z_POSITION_DELTA_POS_Y}) {
        ZkelControlDouble(context, 0, type, 12.0);
      }
      if (narrowing->scale) {
        ZkelControlInt64(context, Z_CONTEXT, Z_SEARCH_SCALE_RANGE, Z_ENABLE);
        ZkelControlDouble(context, 0, Z_SCALE_MIN_FACTOR, 0.97);
        ZkelControlDouble(context, 0, Z_SCALE_MAX_FACTOR, 1.03);
      }
    }
    find.Preprocess();
    return find.Find(target);
  }
};

double AngleApart(double a, double b) { return std::fabs(std::remainder(a - b, 360.0)); }

TEST_F(NarrowedFindTest, EveryMixOfRangesAboutAnOccurrenceReportsItAtItsFullTurnScore) {
  // Copies turned so that the model's box reaches far from the reference in both axes, one near a
  // border of the target.
  const std::vector<zkeltest::CObjectCopy> copies = {{200.4, 150.7, 123.4}, {470.2, 330.6, 301.7}, {80.3, 400.2, 48.5}};
  const zor::ZorId target = zkeltest::RenderObjectScene(640, 480, copies);
  struct CKind {
    const char* name;
    ZorInt64 kind;
    bool scales;
  };
  for (const CKind& kind : {CKind{"geometric", Z_GEOMETRIC, true}, CKind{"controlled", Z_GEOMETRIC_CONTROLLED, false}}) {
    SCOPED_TRACE(kind.name);
    zkeltest::OnBothPaths([&](zkeltest::Path) {
      const std::vector<CFound> full = Find(kind.kind, target, nullptr, CFound{});
      ASSERT_EQ(full.size(), copies.size());
      for (const CFound& f : full) {
        ASSERT_GT(f.score, 95.0);
        for (int mask = 1; mask < 8; ++mask) {
          const CNarrowing narrowing{(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0};
          if (narrowing.scale && !kind.scales) continue;
          SCOPED_TRACE(std::string("at ") + std::to_string(f.x) + ", " + std::to_string(f.y) +
                       (narrowing.angle ? " angle" : "") + (narrowing.position ? " position" : "") +
                       (narrowing.scale ? " scale" : ""));
          const std::vector<CFound> again = Find(kind.kind, target, &narrowing, f);
          const CFound* same = nullptr;
          for (const CFound& g : again) {
            if (std::hypot(g.x - f.x, g.y - f.y) < 2.0) same = &g;
          }
          ASSERT_NE(same, nullptr) << again.size() << " found";
          // The angle steps of the controlled search start from the narrowed angle, so its pose
          // may settle a little apart; the score stays.
          EXPECT_NEAR(same->x, f.x, 0.5);
          EXPECT_NEAR(same->y, f.y, 0.5);
          EXPECT_LT(AngleApart(same->angle, f.angle), 0.5);
          EXPECT_NEAR(same->scale, f.scale, 0.01);
          EXPECT_NEAR(same->score, f.score, 0.5);
        }
      }
    });
  }
  zor::FreeBuffer(target);
}

}  // namespace
