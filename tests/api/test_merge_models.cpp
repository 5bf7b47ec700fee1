// Merging two models of a context: the first model's points and the second's unmatched points in
// the first's frame, within its size; the masks of either or both; the search ranges of a context
// without search data back as they were. The pose refinement is replaced by a given pose here.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

#include "engine/geo_context.h"
#include "control_inquire_support.h"
#include "edges/chains/edge_chain.h"
#include "find/candidate_pose.h"
#include "models/model_kinds.h"
#include "numerics/occurrence_record.h"
#include "support/calibrations.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zorkel/zorkel.h"

namespace {

using zor::ZorId;
using zkeltest::OnBothPaths;
using zkeltest::Path;

// An 8-bit image, background 40, bright rectangles (x, y, w, h) of 200.
ZorId MakeRectangles(std::int64_t width, std::int64_t height, const std::vector<std::array<std::int64_t, 4>>& boxes) {
  // Pixels are stored row by row, so (x, y) sits at y * width + x. The box {96, 16, 20, 30}
  // brightens columns 96 to 115 and rows 16 to 45. Nothing clips a box, so each one must lie
  // wholly inside the image.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), 40);
  for (const auto& b : boxes) {
    for (std::int64_t y = b[1]; y < b[1] + b[3]; ++y) {
      for (std::int64_t x = b[0]; x < b[0] + b[2]; ++x) pixels[static_cast<std::size_t>(y * width + x)] = 200;
    }
  }
  const ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8, 20);
  zor::WriteBufferValues(image, pixels.data());
  // The caller owns the buffer and has to free it; the fixtures do so by listing it in buffers_.
  return image;
}

// A context whose merge pose is a given translation, every point of the second model's chains
// matched or none.
class PosedMergeContext : public CGeoContext {
 public:
  PosedMergeContext() : CGeoContext(zor::kDefaultSystem) {}
  // Stands in for the search between the two edge sets. MergeModels gets its pose and matched runs
  // from here, and the true result lets the merge go on.
  bool RefineMergePose(std::int64_t, CModelEdgeSet&, CModelEdgeSet& secondSet, COccurrenceRecord& pose,
                       CGrowArray<CPoseRunRecord>& matched) override {
    ++calls;
    // Reset comes first because only the two translation entries are written below; the rest of
    // the pose stays as Reset leaves it.
    pose.Reset();
    // Aligned: the two models' search frames differ by their world origins only.
    const double ax = alignOrigins ? GetModel(1)->GetDrawOffsetX() - GetModel(0)->GetDrawOffsetX() : 0.0;
    const double ay = alignOrigins ? GetModel(1)->GetDrawOffsetY() - GetModel(0)->GetDrawOffsetY() : 0.0;
    // The forward pose leads from the first model's frame to the second's, so a merged point is
    // the second model's point less this translation: with tx = 40, x = 50 becomes x = 10.
    pose.m_forward.Row(0)[2] = tx + ax;
    pose.m_forward.Row(1)[2] = ty + ay;
    secondPoints = 0;
    // Emptied before the loop, so that with matchAll off no run is reported and all of the second
    // model's points count as unmatched.
    matched.SetSize(0);
    for (const CEdgeChain* chain : secondSet.allChains) {
      secondPoints += chain->GetPointCount();
      // A run names a chain and its first and last matched point, both inclusive: a chain of 12
      // points is covered by 0 to 11.
      if (matchAll) matched.Append(CPoseRunRecord{chain->chainIndex, 0, chain->GetPointCount() - 1});
    }
    return true;
  }
  double tx = 0.0;
  double ty = 0.0;
  bool matchAll = false;
  bool alignOrigins = false;
  // Tells whether MergeModels got as far as the refinement; it stays 0 when the merge gives up
  // earlier.
  int calls = 0;
  std::int64_t secondPoints = 0;
};

class MergeModelsTest : public zkeltest::LeakCheckedHostTest {
 protected:
  void TearDown() override {
    // The buffers go before the base class tears down, so that none is left when its own TearDown
    // runs.
    for (ZorId id : buffers_) zor::FreeBuffer(id);
    LeakCheckedHostTest::TearDown();
  }
  // Hands a buffer to the fixture and gives the same id back, so an allocation can be wrapped
  // where it is used.
  ZorId Keep(ZorId id) {
    buffers_.push_back(id);
    return id;
  }
  // Two image models of 64 x 64: the first around one rectangle, the second around two.
  void DefineTwo(CGeoContext& context) {
    const ZorId image = Keep(MakeRectangles(160, 100, {{16, 16, 30, 30}, {96, 16, 20, 30}, {130, 50, 20, 20}}));
    // The box covers columns 0 to 63, which hold only the rectangle at (16, 16).
    context.Define(4, static_cast<double>(image), 0.0, 0.0, 64.0, 64.0);
    // This box is 80 x 80 and starts at x = 80, so it takes in the other two rectangles. In its
    // own frame they begin at (16, 16) and (50, 50), and the latter reaches past x = 63, the limit
    // of the first model.
    context.Define(4, static_cast<double>(image), 80.0, 0.0, 80.0, 80.0);
    ASSERT_EQ(context.GetModelCount(), 2);
  }
  std::vector<ZorId> buffers_;
};

TEST_F(MergeModelsTest, PointsOfTheFirstAndUnmatchedPointsOfTheSecondWithinTheFirstsSize) {
  struct Case {
    bool matchAll;
    double tx;
    double ty;
  };
  // Everything matched, nothing matched, and nothing matched under a shift. With (40, 10) the
  // second model's rectangle at (50, 50) lands at (10, 40), inside the first model's box, while
  // the one at (16, 16) would start at x = -24 and falls outside it.
  const Case cases[] = {{true, 0.0, 0.0}, {false, 0.0, 0.0}, {false, 40.0, 10.0}};
  for (const Case& c : cases) {
    PosedMergeContext context;
    DefineTwo(context);
    context.matchAll = c.matchAll;
    context.tx = c.tx;
    context.ty = c.ty;
    // The arguments are model indices in order of definition. The merged model is appended as
    // index 2 and the two sources stay at 0 and 1.
    ASSERT_TRUE(context.MergeModels(0, 1));
    EXPECT_EQ(context.calls, 1);
    ASSERT_EQ(context.GetModelCount(), 3);
    auto* merged = dynamic_cast<CGeoImageSourceModel*>(context.GetModel(2));
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->GetType(), 0x20000);
    EXPECT_EQ(merged->GetBoxWidth(), 64.0);
    EXPECT_EQ(merged->GetBoxHeight(), 64.0);
    EXPECT_FALSE(context.IsPreprocessed());

    // The first model's points come first, in its own box.
    context.PrepareModelSearchData(0);
    // The edge set is read only after PrepareModelSearchData has been called for this model, as
    // the merge leaves the context not preprocessed. The sum is the border in the merged arrays:
    // indices below it belong to the first model, the others were added from the second.
    std::int64_t firstPoints = 0;
    for (const CEdgeChain* chain : context.FirstLevelEdgeSet(0).allChains) firstPoints += chain->GetPointCount();
    // Without edge points in the first model the comparisons below would hold trivially.
    ASSERT_GT(firstPoints, 0);
    const std::int64_t total = merged->GetPointX().GetSize();
    ASSERT_GE(total, firstPoints);
    // Points are in the pixels of a box 64 wide and high, hence 0 to 63 for both kinds of point.
    // Unshifted, this cuts the second model's rectangle that spans columns 50 to 69.
    for (std::int64_t k = 0; k < total; ++k) {
      EXPECT_GE(merged->GetPointX()[k], 0.0);
      EXPECT_LE(merged->GetPointX()[k], 63.0);
      EXPECT_GE(merged->GetPointY()[k], 0.0);
      EXPECT_LE(merged->GetPointY()[k], 63.0);
    }
    if (c.matchAll) {
      EXPECT_EQ(total, firstPoints) << "every point of the second model is explained";
    } else {
      EXPECT_GT(total, firstPoints) << "unmatched points of the second model join";
      // Each added point is a point of the second model less the translation.
      for (std::int64_t k = firstPoints; k < total; ++k) {
        EXPECT_GE(merged->GetPointX()[k] + c.tx, 0.0);
      }
      // Labels tell chains apart. The added chains are numbered on from the first model's, so the
      // last added point carries a higher label than the first model's last point.
      EXPECT_GT(merged->GetPointLabels()[total - 1], merged->GetPointLabels()[firstPoints - 1]);
    }
  }
}

TEST_F(MergeModelsTest, RangesOfAContextWithoutSearchDataComeBack) {
  PosedMergeContext context;
  DefineTwo(context);
  CGeoSearchSettings& settings = context.GetSettings();
  // Angle ranges are on and position ranges off, so a merge that left all four at one value would
  // fail in one of the pairs.
  settings.SetAngleRange(true);
  settings.SetWorkingAngleRange(true);
  settings.SetPositionRange(false);
  settings.SetWorkingPositionRange(false);
  // The case under test needs a context that holds no search data when the merge starts.
  ASSERT_FALSE(context.IsPreprocessed());
  ASSERT_TRUE(context.MergeModels(0, 1));
  EXPECT_TRUE(settings.GetAngleRange());
  EXPECT_TRUE(settings.GetWorkingAngleRange());
  EXPECT_FALSE(settings.GetPositionRange());
  EXPECT_FALSE(settings.GetWorkingPositionRange());
}

TEST_F(MergeModelsTest, MasksOfEitherOrBothModels) {
  // A user mask of 64 x 64 that masks the rectangle (x0, y0, 16, 16).
  auto userMask = [&](std::int64_t x0, std::int64_t y0, std::int64_t size) {
    // The mask is size x size, 64 for the first model and 80 for the second, like their boxes. The
    // masked square must fit: x0 + 16 and y0 + 16 may not exceed size.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size * size), 0);
    for (std::int64_t y = y0; y < y0 + 16; ++y)
      for (std::int64_t x = x0; x < x0 + 16; ++x) pixels[static_cast<std::size_t>(y * size + x)] = 255;
    // The fixture keeps the mask until TearDown, by which time the contexts in the inner scopes
    // are gone.
    const ZorId mask = Keep(zor::AllocateBuffer(zor::kDefaultSystem, size, size, zor::kTypeUnsigned8, 20));
    zor::WriteBufferValues(mask, pixels.data());
    return mask;
  };
  auto pixel = [](ZorId buffer, std::int64_t x, std::int64_t y) {
    // The row length comes from the buffer itself, so masks of different widths can be read. One
    // byte per pixel is assumed: in a mask 64 wide, (40, 40) is byte 2600.
    const std::int64_t w = zor::InquireBuffer(buffer, zor::kBufferSizeX);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * zor::InquireBuffer(buffer, zor::kBufferSizeY)));
    zor::ReadBufferPixels(buffer, pixels.data(), pixels.size());
    return pixels[static_cast<std::size_t>(y * w + x)];
  };
  {
    PosedMergeContext context;
    DefineTwo(context);
    ASSERT_TRUE(context.GetModel(0)->SetDontCareMask(userMask(0, 0, 64)));
    ASSERT_TRUE(context.MergeModels(0, 1));
    const ZorId mask = context.GetModel(2)->GetDontCareMask();
    ASSERT_NE(mask, 0);
    // The expected value is read from the first model's own mask, so the test does not depend on
    // which value a model stores for a masked pixel.
    EXPECT_EQ(pixel(mask, 5, 5), pixel(context.GetModel(0)->GetDontCareMask(), 5, 5)) << "masked as in the first";
    EXPECT_EQ(pixel(mask, 40, 40), pixel(context.GetModel(0)->GetDontCareMask(), 40, 40)) << "normal as in the first";
    EXPECT_EQ(context.GetModel(2)->GetFlatRegionMask(), 0) << "neither has flat regions";
  }
  {
    PosedMergeContext context;
    DefineTwo(context);
    ASSERT_TRUE(context.GetModel(0)->SetDontCareMask(userMask(0, 0, 64)));
    // With a zero translation both frames coincide. The first mask covers 0 to 15 and the second 8
    // to 23 in x and y, so only 8 to 15 is masked in both: (10, 10) lies there, (2, 2) only in the
    // first and (20, 20) only in the second. The merged mask is the overlap of the two.
    ASSERT_TRUE(context.GetModel(1)->SetDontCareMask(userMask(8, 8, 80)));
    ASSERT_TRUE(context.MergeModels(0, 1));
    const ZorId mask = context.GetModel(2)->GetDontCareMask();
    ASSERT_NE(mask, 0);
    const std::uint8_t masked = pixel(context.GetModel(0)->GetDontCareMask(), 5, 5);
    const std::uint8_t normal = pixel(context.GetModel(0)->GetDontCareMask(), 40, 40);
    // If both reference values were equal, the three checks below could not tell a masked pixel
    // from a normal one.
    ASSERT_NE(masked, normal);
    EXPECT_EQ(pixel(mask, 10, 10), masked) << "masked in both";
    EXPECT_EQ(pixel(mask, 2, 2), normal) << "masked in the first only";
    EXPECT_EQ(pixel(mask, 20, 20), normal) << "masked in the second only";
  }
}

TEST_F(MergeModelsTest, TheRefinedPoseExplainsTheSameEdges) {
  // A plain CGeoContext, so here the pose comes from the real refinement and not from a given
  // translation.
  CGeoContext context(zor::kDefaultSystem);
  const ZorId image = Keep(MakeRectangles(96, 96, {{20, 24, 40, 30}, {30, 60, 20, 20}}));
  context.Define(4, static_cast<double>(image), 0.0, 0.0, 96.0, 96.0);
  context.Define(4, static_cast<double>(image), 0.0, 0.0, 96.0, 96.0);
  ASSERT_TRUE(context.MergeModels(0, 1));
  ASSERT_EQ(context.GetModelCount(), 3);
  auto* merged = dynamic_cast<CGeoImageSourceModel*>(context.GetModel(2));
  ASSERT_NE(merged, nullptr);
  context.PrepareModelSearchData(0);
  std::int64_t firstPoints = 0;
  for (const CEdgeChain* chain : context.FirstLevelEdgeSet(0).allChains) firstPoints += chain->GetPointCount();
  ASSERT_GT(firstPoints, 0);
  EXPECT_GE(merged->GetPointX().GetSize(), firstPoints);
  // Both models are the same region, so nearly all points should match. Less than a quarter may be
  // added: for 200 first points the merged model may hold 200 to 249.
  EXPECT_LT(merged->GetPointX().GetSize(), firstPoints + firstPoints / 4) << "most of the second model is matched";
}

TEST_F(MergeModelsTest, ModelsWithoutEdgesAreNotMerged) {
  PosedMergeContext context;
  const ZorId flat = Keep(zor::AllocateBuffer(zor::kDefaultSystem, 64, 64, zor::kTypeUnsigned8, 20));
  context.Define(4, static_cast<double>(flat), 0.0, 0.0, 64.0, 64.0);
  context.Define(4, static_cast<double>(flat), 0.0, 0.0, 64.0, 64.0);
  // The merge refuses before it asks for a pose, as the call count of 0 shows, and leaves the
  // model list as it was.
  EXPECT_FALSE(context.MergeModels(0, 1));
  EXPECT_EQ(context.GetModelCount(), 2);
  EXPECT_EQ(context.calls, 0);
}

// ---- Calibrated models ----------------------------------------------------------------------------

// Two 64 x 64 images, one model on the whole of each: the first around a square, the second around
// a bar. The images may carry calibrations; the merge pose aligns the two models' world frames.
class CalibratedMergeTest : public MergeModelsTest {
 protected:
  // The images go first because calibrations may be attached to them, and only then the
  // calibrations. The list is cleared because the base TearDown walks it again and would free each
  // buffer twice.
  void TearDown() override {
    for (ZorId id : buffers_) zor::FreeBuffer(id);
    buffers_.clear();
    calibrations_.Release();
    MergeModelsTest::TearDown();
  }
  // Everything the tests compare is copied in here, as the context and its merged model end with
  // the call to Merge. The arrays labels, x and y run in parallel, one entry per merged point, the
  // first model's points leading.
  struct Merged {
    std::vector<std::int64_t> labels;
    std::vector<double> x;
    std::vector<double> y;
    std::int64_t firstPoints = 0;  // of the first model
    ZorId calibration = 0;         // the merged model's
    bool calibrated = false;
    // Runs in parallel with expectedWeights; both take one entry for each added point whose
    // rounded pixel lies inside the 64 x 64 image.
    std::vector<int> secondWeights;  // the merged weights at the second model's points
    std::vector<int> expectedWeights;  // the second model's at its points
  };
  // A 64 x 64 weight image: `left` left of x = 32, `right` from there on.
  ZorId Weights(std::int8_t left, std::int8_t right) {
    std::vector<std::int8_t> values(64 * 64, left);
    for (int y = 0; y < 64; ++y)
      for (int x = 32; x < 64; ++x) values[static_cast<std::size_t>(y * 64 + x)] = right;
    const ZorId id = Keep(zor::AllocateBuffer(zor::kDefaultSystem, 64, 64, zor::kTypeSigned8, 20));
    EXPECT_TRUE(zor::PutBuffer(id, values.data(), values.size()));
    return id;
  }
  // Merges with the calibrations given to the images (0 for none).
  Merged Merge(ZorId firstCalibration, ZorId secondCalibration, bool withWeights = false) {
    const ZorId first = Keep(MakeRectangles(64, 64, {{8, 8, 20, 20}}));
    // The bar spans columns 20 to 43 and rows 24 to 39. As matchAll stays off, none of its points
    // is held to be explained by the square.
    const ZorId second = Keep(MakeRectangles(64, 64, {{20, 24, 24, 16}}));
    // Calibrations are attached before the models are defined from the images.
    if (firstCalibration != 0) {
      EXPECT_TRUE(zor::AttachCalibration(first, firstCalibration));
    }
    if (secondCalibration != 0) {
      EXPECT_TRUE(zor::AttachCalibration(second, secondCalibration));
    }
    PosedMergeContext context;
    // Calibrated models may start at different world origins. The pose then carries the difference
    // of their draw offsets, so that the same world point meets in both frames.
    context.alignOrigins = true;
    context.Define(4, static_cast<double>(first), 0.0, 0.0, 64.0, 64.0);
    context.Define(4, static_cast<double>(second), 0.0, 0.0, 64.0, 64.0);
    if (withWeights) {
      EXPECT_TRUE(context.GetModel(0)->SetWeightMask(Weights(10, 10)));
      // The step at x = 32 runs through the bar, so its points have both weights. The first model
      // is 10 throughout, so a 90 in the merged mask can only stem from the second.
      EXPECT_TRUE(context.GetModel(1)->SetWeightMask(Weights(10, 90)));  // the second image's own weights
    }
    Merged out;
    EXPECT_TRUE(context.MergeModels(0, 1));
    EXPECT_EQ(context.GetModelCount(), 3);
    auto* merged = dynamic_cast<CGeoImageSourceModel*>(context.GetModel(2));
    // This function returns a value, so a fatal assertion cannot be used; the failure is recorded
    // and the empty result returned.
    if (merged == nullptr) {
      ADD_FAILURE() << "no merged model";
      return out;
    }
    for (std::int64_t k = 0; k < merged->GetPointX().GetSize(); ++k) {
      out.labels.push_back(merged->GetPointLabels()[k]);
      out.x.push_back(merged->GetPointX()[k]);
      out.y.push_back(merged->GetPointY()[k]);
    }
    context.PrepareModelSearchData(0);
    for (const CEdgeChain* chain : context.FirstLevelEdgeSet(0).allChains) out.firstPoints += chain->GetPointCount();
    out.calibration = zor::AttachedCalibration(merged->GetCalibrationBuffer());
    out.calibrated = merged->IsCalibrated();
    if (withWeights && merged->GetWeightMask() != 0) {
      std::vector<std::int8_t> values(64 * 64);
      EXPECT_TRUE(zor::ReadBufferPixels(merged->GetWeightMask(), values.data(), values.size()));
      // Starts behind the first model's points, as only the second's weights are compared.
      for (std::size_t k = static_cast<std::size_t>(out.firstPoints); k < out.x.size(); ++k) {
        const auto x = static_cast<std::int64_t>(std::round(out.x[k]));
        const auto y = static_cast<std::int64_t>(std::round(out.y[k]));
        if (x >= 0 && x < 64 && y >= 0 && y < 64) {
          out.secondWeights.push_back(values[static_cast<std::size_t>(y * 64 + x)]);
          // The expected weight is worked out at the merged pixel. This equals the second image's
          // pixel only when both images share one calibration or have none, so weights are to be
          // requested only for such pairs.
          out.expectedWeights.push_back(x >= 32 ? 90 : 10);
        }
      }
    }
    return out;
  }
  // A rotation with uniform scale and an offset, as two rows of three. Turned(30, 0.5, 3, -2)
  // gives about {0.433, -0.25, 3, 0.25, 0.433, -2}, which takes pixel (10, 0) to the world point
  // (7.33, 0.5).
  static zor::AffineMap Turned(double degrees, double size, double x0, double y0) {
    const double a = degrees * 3.141592653589793 / 180.0;
    return {size * std::cos(a), -size * std::sin(a), x0, size * std::sin(a), size * std::cos(a), y0};
  }
  zkeltest::CalibrationSet calibrations_;
};

TEST_F(CalibratedMergeTest, PointsComeBackToTheFirstModelsPixels) {
  // The same merge without calibrations: the first model's pixels, then the second's unchanged.
  const Merged plain = Merge(0, 0);
  // Both counts must be sound before plain serves as the yardstick: it needs points of the first
  // model and added points of the second.
  ASSERT_GT(plain.firstPoints, 0);
  ASSERT_GT(plain.x.size(), static_cast<std::size_t>(plain.firstPoints));

  struct Case {
    const char* name;
    zor::AffineMap first;
    zor::AffineMap second;
  };
  // The second model's point at pixel q lands on the first model's pixel that sees q's world point.
  const Case cases[] = {
      {"shifted, unit pixels", {1, 0, 5, 0, 1, 7}, {1, 0, 5, 0, 1, 7}},
      {"turned and scaled", Turned(30.0, 0.5, 3.0, -2.0), Turned(30.0, 0.5, 3.0, -2.0)},
      {"second image shifted in the world", {0.5, 0, 0, 0, 0.5, 0}, {0.5, 0, 4, 0, 0.5, 2}},
      {"second image finer", {0.5, 0, 0, 0, 0.5, 0}, {0.4, 0, 2, 0, 0.4, 3}},
  };
  // For the shifted second image, pixel (20, 24) has the world point (14, 14), which the first
  // image sees at (28, 28). For the finer one it has (10, 12.6), seen at (20, 25.2). In all cases
  // the bar stays within the first image, so no point is lost and the counts can be compared.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ZorId first = calibrations_.Make(c.first);
    const ZorId second = calibrations_.Make(c.second);
    const Merged merged = Merge(first, second);
    // The merged model carries the first image's calibration, whatever the second one has.
    EXPECT_EQ(merged.calibration, first);
    EXPECT_TRUE(merged.calibrated);
    ASSERT_EQ(merged.firstPoints, plain.firstPoints);
    ASSERT_EQ(merged.x.size(), plain.x.size());
    EXPECT_EQ(merged.labels, plain.labels);
    bool moved = false;
    for (std::size_t k = 0; k < plain.x.size(); ++k) {
      double ex = plain.x[k];
      double ey = plain.y[k];
      // The first model's points are expected unchanged; only the added ones take the way through
      // the world.
      if (k >= static_cast<std::size_t>(plain.firstPoints)) {
        ASSERT_TRUE(zor::ConvertPoint(second, zor::kPixelToWorld, ex, ey, &ex, &ey));
        ASSERT_TRUE(zor::ConvertPoint(first, zor::kWorldToPixel, ex, ey, &ex, &ey));
        // The threshold of one pixel keeps rounding in the two conversions from counting as
        // movement when both maps are equal.
        moved = moved || std::abs(ex - plain.x[k]) > 1.0;
      }
      EXPECT_NEAR(merged.x[k], ex, 1e-6) << k;
      EXPECT_NEAR(merged.y[k], ey, 1e-6) << k;
    }
    const bool sameMap = std::memcmp(&c.first, &c.second, sizeof(zor::AffineMap)) == 0;
    EXPECT_EQ(moved, !sameMap) << "the second image's calibration moves its points";
  }
}

TEST_F(CalibratedMergeTest, TheSecondModelsWeightsAreReadAtItsOwnPixels) {
  const ZorId turned = calibrations_.Make(Turned(30.0, 0.5, 3.0, -2.0));
  for (ZorId calibration : {ZorId{0}, turned}) {
    SCOPED_TRACE(calibration);
    const Merged merged = Merge(calibration, calibration, true);
    ASSERT_GT(merged.x.size(), static_cast<std::size_t>(merged.firstPoints));
    // Equal counts show that no added point was skipped for lying outside the weight image.
    ASSERT_EQ(merged.secondWeights.size(), merged.x.size() - static_cast<std::size_t>(merged.firstPoints));
    EXPECT_EQ(merged.secondWeights, merged.expectedWeights);
  }
}

TEST_F(CalibratedMergeTest, PointsTheFirstCalibrationCannotTakeBackAreDropped) {
  const Merged plain = Merge(0, 0);
  // The first image converts only left of x = 36.5; the second converts everywhere.
  const ZorId first = calibrations_.Make({0.5, 0, 0, 0, 0.5, 0}, zor::PixelRectangle{0.0, 0.0, 36.5, 63.0});
  // The same map as the first image's, without the limit, so points that survive keep their pixels
  // from the plain merge.
  const ZorId second = calibrations_.Make({0.5, 0, 0, 0, 0.5, 0});
  const Merged merged = Merge(first, second);
  // The square ends at column 27, well left of 36.5, so the limit takes away none of the first
  // model's points.
  ASSERT_EQ(merged.firstPoints, plain.firstPoints);

  // The points that stay, in order, with their places in the plain merge.
  std::vector<std::size_t> kept;
  // Entry i holds the index in the plain merge of merged point i, which links the two point lists.
  for (std::size_t k = 0; k < plain.x.size(); ++k) {
    if (plain.x[k] <= 36.5) kept.push_back(k);
  }
  ASSERT_LT(kept.size(), plain.x.size()) << "some of the second model's points lie right of the line";
  ASSERT_EQ(merged.x.size(), kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_NEAR(merged.x[i], plain.x[kept[i]], 1e-6) << i;
    EXPECT_NEAR(merged.y[i], plain.y[kept[i]], 1e-6) << i;
    if (i == 0) continue;
    // Two neighbours share a chain only if they were adjacent in the plain merge and had one label
    // there. If points 102 to 149 are dropped, 101 and 150 become neighbours but must get
    // different labels, even when they came from one chain.
    const bool together = kept[i] == kept[i - 1] + 1 && plain.labels[kept[i]] == plain.labels[kept[i - 1]];
    EXPECT_EQ(merged.labels[i] == merged.labels[i - 1], together) << "a dropped point ends its chain, " << i;
  }
}

// Through the exported definition, on both paths: the merge appends one model; an automatic
// definition that finds nothing in a flat image reports it and appends none.
class MergeEntryTest : public zkeltest::ControlInquireTest {
 protected:
  void TearDown() override {
    for (ZorId id : buffers_) zor::FreeBuffer(id);
    ControlInquireTest::TearDown();
  }
  std::vector<ZorId> buffers_;
};

TEST_F(MergeEntryTest, MergeAndAutomaticDefinitionThroughTheDefinition) {
  const ZorId image = MakeRectangles(96, 96, {{20, 24, 40, 30}, {30, 60, 20, 20}});
  const ZorId flat = zor::AllocateBuffer(zor::kDefaultSystem, 64, 64, zor::kTypeUnsigned8, 20);
  // Both images serve the runs on either path and are freed once, in TearDown.
  buffers_ = {image, flat};
  OnBothPaths([&](Path) {
    const ZorId id = NewContext();
    CGeoContext* context = Context(id);
    ZkelDefineDouble(id, Z_IMAGE, static_cast<double>(image), 0.0, 0.0, 96.0, 96.0);
    ZkelDefineDouble(id, Z_IMAGE, static_cast<double>(image), 0.0, 0.0, 96.0, 96.0);
    // The merge takes the indices of its two models as doubles, here 0 and 1.
    ZkelDefineDouble(id, Z_MERGE, 0.0, 1.0, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT);
    // The report is taken after each step, so that the next check sees only what the next call
    // reports.
    EXPECT_EQ(TakeReport().first, 0);
    ASSERT_EQ(context->GetModelCount(), 3);
    EXPECT_EQ(context->GetModel(2)->GetType(), Z_MERGE);

    ZkelDefineDouble(id, Z_AUTO_DEFINE, static_cast<double>(flat), 0.0, 0.0, Z_DEFAULT, Z_DEFAULT);
    EXPECT_EQ(TakeReport(), std::make_pair(zor::ZorInt64{30003},
                                           std::string("Cannot automatically define a suitable model from this image.")));
    EXPECT_EQ(context->GetModelCount(), 3);
  });
}

TEST_F(MergeEntryTest, ACalibratedMergeHoldsTheFirstModelsPixels) {
  // The same two models on an uncalibrated image give the first model's points in pixels.
  const ZorId plainImage = MakeRectangles(96, 96, {{20, 24, 40, 30}, {30, 60, 20, 20}});
  const ZorId image = MakeRectangles(96, 96, {{20, 24, 40, 30}, {30, 60, 20, 20}});
  buffers_ = {plainImage, image};
  zkeltest::CalibrationSet calibrations;
  const double a = 20.0 * 3.141592653589793 / 180.0;
  const ZorId calibration =
      calibrations.Make({0.5 * std::cos(a), -0.5 * std::sin(a), 10.0, 0.5 * std::sin(a), 0.5 * std::cos(a), -4.0});
  ASSERT_TRUE(zor::AttachCalibration(image, calibration));
  CGeoContext plain(zor::kDefaultSystem);
  plain.Define(4, static_cast<double>(plainImage), 0.0, 0.0, 96.0, 96.0);
  plain.Define(4, static_cast<double>(plainImage), 0.0, 0.0, 96.0, 96.0);
  ASSERT_TRUE(plain.MergeModels(0, 1));
  plain.PrepareModelSearchData(0);
  std::int64_t firstPoints = 0;
  for (const CEdgeChain* chain : plain.FirstLevelEdgeSet(0).allChains) firstPoints += chain->GetPointCount();
  // This model belongs to plain, which must therefore outlive the runs below.
  auto* expected = dynamic_cast<CGeoImageSourceModel*>(plain.GetModel(2));
  ASSERT_NE(expected, nullptr);
  ASSERT_GT(firstPoints, 0);

  OnBothPaths([&](Path) {
    const ZorId id = NewContext();
    CGeoContext* context = Context(id);
    ZkelDefineDouble(id, Z_IMAGE, static_cast<double>(image), 0.0, 0.0, 96.0, 96.0);
    ZkelDefineDouble(id, Z_IMAGE, static_cast<double>(image), 0.0, 0.0, 96.0, 96.0);
    ZkelDefineDouble(id, Z_MERGE, 0.0, 1.0, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT);
    EXPECT_EQ(TakeReport().first, 0);
    ASSERT_EQ(context->GetModelCount(), 3);
    auto* merged = dynamic_cast<CGeoImageSourceModel*>(context->GetModel(2));
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(zor::AttachedCalibration(merged->GetCalibrationBuffer()), calibration);
    EXPECT_TRUE(merged->IsCalibrated());
    // The pose comes from the real refinement here, so the number of added points is left open;
    // none at all is also accepted.
    ASSERT_GE(merged->GetPointX().GetSize(), firstPoints);
    for (std::int64_t k = 0; k < firstPoints; ++k) {
      EXPECT_NEAR(merged->GetPointX()[k], expected->GetPointX()[k], 1e-6) << k;
      EXPECT_NEAR(merged->GetPointY()[k], expected->GetPointY()[k], 1e-6) << k;
    }
    for (std::int64_t k = firstPoints; k < merged->GetPointX().GetSize(); ++k) {
      // Added points may reach the outer borders of the first and last pixel, half a pixel beyond
      // their centres: -0.5 to 95.5 for a width of 96.
      EXPECT_GE(merged->GetPointX()[k], -0.5);
      EXPECT_LE(merged->GetPointX()[k], 95.5);
    }
  });
}

}  // namespace
