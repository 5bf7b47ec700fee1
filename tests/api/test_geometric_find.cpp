// The first search mode end to end through the exported functions: an image model defined from a
// region of a rendered scene, preprocessed, and found in a target holding three turned copies at
// sub-pixel positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <atomic>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "support/object_find.h"
#include "engine/geo_context.h"
#include "find/vote_weighting.h"
#include "matching/chain_correspondence.h"
#include "matching/model_feature.h"
#include "models/model_search_record.h"
#include "zor/buffers.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::CObjectCopy;

// The model scene: one upright copy in the 160 x 100 region at (120, 110) of a 640 x 480
// picture, at the region model's reference point (199.5, 159.5); the targets are of that size.
using CRegion = zkeltest::CObjectModelRegion;
using CFound = zkeltest::CFoundObject;

struct CFindOptions {
  std::int64_t first = -1;
  std::int64_t last = -1;
  std::int64_t presearch = 0;
  double modelScale = 1.0;  // the model's Z_SCALE
};

class GeometricFindTest : public zkeltest::LeakCheckedHostTest {
 protected:
  // A fixture with the scene's model and the options, preprocessed; the model picture freed.
  static std::unique_ptr<zkeltest::CObjectFind> PreparedContext(const CFindOptions& options) {
    auto find = std::make_unique<zkeltest::CObjectFind>(Z_GEOMETRIC);
    const zor::ZorId context = find->Context();
    find->Define();
    double referenceX = 0.0;
    double referenceY = 0.0;
    ZkelInquire(context, 0, Z_REFERENCE_X + Z_DEFAULT, &referenceX);
    ZkelInquire(context, 0, Z_REFERENCE_Y + Z_DEFAULT, &referenceY);
    EXPECT_EQ(referenceX, (CRegion::kWidth - 1.0) / 2.0);
    EXPECT_EQ(referenceY, (CRegion::kHeight - 1.0) / 2.0);
    find->Number(3);
    if (options.first >= 0) ZkelControlInt64(context, Z_CONTEXT, Z_FIRST_LEVEL, options.first);
    if (options.last >= 0) ZkelControlInt64(context, Z_CONTEXT, Z_LAST_LEVEL, options.last);
    if (options.presearch != 0) ZkelControlInt64(context, Z_CONTEXT, Z_PRESEARCH, options.presearch);
    if (options.modelScale != 1.0) ZkelControlDouble(context, 0, Z_SCALE, options.modelScale);
    find->Preprocess();
    find->FreeModelPicture();
    return find;
  }

  std::vector<CFound> FindCopies(const CFindOptions& options, const std::vector<CObjectCopy>& copies) {
    const std::vector<CFound> found = PreparedContext(options)->Find(copies);
    if (std::getenv("ZKEL_SHOW_FOUND") != nullptr) {
      for (const CFound& f : found) {
        std::printf("found %.4f %.4f %.4f %.3f scale %.5f\n", f.x, f.y, f.angle, f.score, f.scale);
      }
    }
    return found;
  }

  static double AngleDifference(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    return d;
  }

  // Every copy met by one occurrence within the position and angle tolerances, with at least the
  // score; the scores descending.
  static void ExpectCopies(const std::vector<CFound>& found, const std::vector<CObjectCopy>& copies, double position,
                           double angle, double score) {
    ASSERT_EQ(found.size(), copies.size());
    for (std::size_t i = 1; i < found.size(); ++i) EXPECT_GE(found[i - 1].score, found[i].score) << i;
    for (const CObjectCopy& c : copies) {
      const CFound* match = nullptr;
      for (const CFound& f : found) {
        if (std::hypot(f.x - c.x, f.y - c.y) <= 2.0) match = &f;
      }
      ASSERT_NE(match, nullptr) << c.x << ", " << c.y;
      EXPECT_NEAR(match->x, c.x, position) << c.x << ", " << c.y;
      EXPECT_NEAR(match->y, c.y, position) << c.x << ", " << c.y;
      EXPECT_NEAR(AngleDifference(match->angle, c.angleDegrees), 0.0, angle) << c.x << ", " << c.y;
      EXPECT_GE(match->score, score) << c.x << ", " << c.y;
    }
  }
};

// Degrees. The goal is 0.15; the fine fit stops within 0.001 rad, and the rest is the edge
// localisation of the anti-aliased turned copies. Measured: 0.173 on the copy turned by 37.5 at one
// level (and at the automatic levels, which pick level 0 here), 0.152 on the copy turned by 212.25
// across two levels, at most 0.13 on every other copy. The tolerance holds that with 0.007 to spare,
// so that any extra error of the fit shows.
constexpr double kAngleTolerance = 0.18;

const std::vector<CObjectCopy> kCopies = {{170.3, 130.6, 0.0}, {450.7, 150.2, 37.5}, {310.4, 340.8, 212.25}};

TEST_F(GeometricFindTest, ThreeTurnedCopiesAtOneLevel) {
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    ExpectCopies(FindCopies({0, 0, 0}, kCopies), kCopies, 0.25, kAngleTolerance, 90.0);
  });
}

TEST_F(GeometricFindTest, ThreeTurnedCopiesAcrossTwoLevels) {
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    ExpectCopies(FindCopies({2, 0, 0}, kCopies), kCopies, 0.25, kAngleTolerance, 90.0);
  });
}

TEST_F(GeometricFindTest, DefaultLevels) {
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    ExpectCopies(FindCopies({-1, -1, 0}, kCopies), kCopies, 0.25, kAngleTolerance, 90.0);
  });
}

// The global presearch weights the target's pieces by their pairing with the model's chains
// instead of the voting tables; the find that follows is the same.
TEST_F(GeometricFindTest, GlobalPresearch) {
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    ExpectCopies(FindCopies({0, 0, Z_PRESEARCH_GLOBAL}, kCopies), kCopies, 0.25, kAngleTolerance, 90.0);
    ExpectCopies(FindCopies({2, 0, Z_PRESEARCH_GLOBAL}, kCopies), kCopies, 0.25, kAngleTolerance, 90.0);
  });
}

// A model at Z_SCALE 1.5 and the global presearch: the pairs score every model piece with its
// filter length, its length at the model's scale (1.5 times the length the model image gives it),
// and the find meets copies rendered 1.5 times the model's size at that scale.
TEST_F(GeometricFindTest, GlobalPresearchAtAModelScale) {
  const std::vector<CObjectCopy> copies = {{170.3, 140.6, 0.0, 1.5}, {460.7, 150.2, 37.5, 1.5}, {310.4, 370.8, 212.25, 1.5}};
  // Every model piece the pairs read scores with its length at the model's scale.
  {
    const auto find = PreparedContext({0, 0, Z_PRESEARCH_GLOBAL, 1.5});
    auto* geo = static_cast<CGeoContext*>(zor::InquireObjectPointer(find->Context()));
    ASSERT_NE(geo, nullptr);
    const CModelSearchRecord& record = geo->GetModelSearchRecords().PayloadAtIndex(0);
    std::int64_t pieces = 0;
    double longest = 0.0;
    for (const CChainCorrespondence* c : record.chainCorrespondences) {
      for (void* item : c->records) {
        const CModelFeature& feature = *static_cast<const CModelFeature*>(item);
        EXPECT_EQ(ScoredFeatureOf(feature).length, 1.5 * feature.length) << pieces;
        longest = std::fmax(longest, 1.5 * feature.length);
        ++pieces;
      }
    }
    EXPECT_GT(pieces, 4);
    EXPECT_EQ(record.largestFeatureLength, longest);
  }
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    for (std::int64_t first : {0, 2}) {
      SCOPED_TRACE(first);
      const std::vector<CFound> found = FindCopies({first, 0, Z_PRESEARCH_GLOBAL, 1.5}, copies);
      ExpectCopies(found, copies, 0.25, kAngleTolerance, 90.0);
      for (const CFound& f : found) EXPECT_NEAR(f.scale, 1.5, 0.005) << f.x << ", " << f.y;
    }
  });
}

// A stop raised from another thread while the find runs ends it early with the time-out warning,
// although the find has no time limit of its own.
class GeometricFindThreadTest : public zkeltest::LeakCheckedHostTest {};

TEST_F(GeometricFindThreadTest, AStopFromAnotherThreadEndsTheFind) {
  std::vector<CObjectCopy> copies;
  for (int k = 0; k < 12; ++k) copies.push_back({70.0 + 100.0 * (k % 6) + 0.3, 110.0 + 200.0 * (k / 6) + 0.6, 15.0 * k});
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    zkeltest::CObjectFind find(Z_GEOMETRIC);
    const zor::ZorId context = find.Context();
    find.Define();
    find.Number(Z_ALL);
    ZkelControlDouble(context, Z_CONTEXT, Z_TIMEOUT, static_cast<double>(Z_DISABLE));
    find.Preprocess();
    const zor::ZorId target = find.RenderTarget(copies);

    // Unstopped, every copy is found.
    find.Run(target);
    const std::int64_t all = find.Count();
    EXPECT_EQ(all, static_cast<std::int64_t>(copies.size()));

    // The stop is raised again and again until the find returns: the find clears the flag once
    // when it starts its deadline, and every later test sees it. On a loaded machine the stopping
    // thread may not run at all while a find lasts: the find is tried again, a few times at most.
    for (int attempt = 0; attempt < 10; ++attempt) {
      std::atomic<bool> started{false}, done{false};
      std::thread stopper([&] {
        while (!done.load()) {
          ZkelControlDouble(context, Z_CONTEXT, Z_STOP_FIND, static_cast<double>(Z_DEFAULT));
          started.store(true);
          std::this_thread::yield();
        }
      });
      while (!started.load()) std::this_thread::yield();
      find.Run(target);
      done.store(true);
      stopper.join();
      if (find.Count() < all) break;
    }
    EXPECT_LT(find.Count(), all);
    std::int32_t codes[4] = {0, 0, 0, 0};
    const ZorInt64 warnings = ZkelInquire(context, Z_CONTEXT, Z_WARNING_COUNT, nullptr);
    ASSERT_GE(warnings, 1);
    ZkelInquire(context, Z_CONTEXT, Z_WARNING_CODES + 0x3000000000LL, codes);  // 32-bit codes
    EXPECT_EQ(codes[0], 10) << "Match ended because of time out.";
    zor::FreeBuffer(target);
  });
}

}  // namespace
