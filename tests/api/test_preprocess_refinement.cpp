// ZkelPreprocess of an image model with every search range off: the refinement samples that the
// pose evaluation reads, a repeated preprocess, and a model whose weights leave no positive edge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "api/geo_context.h"
#include "edges/model_edge_sets.h"
#include "models/geo_model.h"
#include "support/both_paths.h"
#include "support/config_folder.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/errors.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::OnBothPaths;
using zkeltest::Path;
using Report = std::pair<zor::ZorInt64, std::string>;

constexpr std::int64_t kSide = 96;

// A dark image with a bright square and a bright stroke three pixels wide.
zor::ZorId RenderModelImage() {
  const zor::ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, kSide, kSide, zor::kTypeUnsigned8, 20);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kSide * kSide), 50);
  for (std::int64_t y = 0; y < kSide; ++y) {
    for (std::int64_t x = 0; x < kSide; ++x) {
      const bool square = x >= 16 && x < 48 && y >= 16 && y < 48;
      const bool stroke = x >= 60 && x < 80 && y >= 30 && y < 33;
      if (square || stroke) pixels[static_cast<std::size_t>(y * kSide + x)] = 200;
    }
  }
  EXPECT_TRUE(zor::PutBuffer(image, pixels.data(), pixels.size()));
  return image;
}

class PreprocessRefinementTest : public zkeltest::LeakCheckedHostTest {
 protected:
  void SetUp() override {
    zkeltest::LeakCheckedHostTest::SetUp();
    ASSERT_TRUE(zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 0));
  }

  // A context with the image model and the angle, scale and position searches off.
  zor::ZorId NewContext() {
    zor::ZorId id = 0;
    ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &id);
    EXPECT_NE(id, 0);
    const zor::ZorId image = RenderModelImage();
    ZkelDefineDouble(id, Z_IMAGE, static_cast<double>(image), Z_DEFAULT, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT);
    zor::FreeBuffer(image);
    for (zor::ZorInt64 type : {Z_SEARCH_ANGLE_RANGE, Z_SEARCH_SCALE_RANGE, Z_SEARCH_POSITION_RANGE}) {
      ZkelControlInt64(id, Z_CONTEXT, type, Z_DISABLE);
    }
    EXPECT_EQ(TakeReport(), Report(0, ""));
    return id;
  }
  static CGeoContext* Context(zor::ZorId id) { return static_cast<CGeoContext*>(zor::InquireObjectPointer(id)); }
  static Report TakeReport() {
    const auto report = zor::LastError();
    zor::ClearLastError();
    if (!report) return {0, ""};
    return {report->code, zor::ToUtf8(report->message)};
  }

  // The samples of the model's edge set: chain and point index of every correspondence, with its
  // partner index.
  struct Sample {
    std::int64_t chain;
    std::int64_t point;
    std::int64_t partner;
    bool operator==(const Sample&) const = default;
  };
  static std::vector<Sample> Samples(CModelEdgeSet& set) {
    std::vector<Sample> out;
    for (std::int64_t k = 0; k < set.correspondences.GetSize(); ++k) {
      const CFitCorrespondence& c = set.correspondences[k];
      out.push_back(Sample{c.modelChain->chainIndex, c.pointIndex, set.partners[k]});
    }
    return out;
  }
};

TEST_F(PreprocessRefinementTest, AnEvaluatorOnlyModelPreprocessesWithSamplesAndPartners) {
  OnBothPaths([&](Path) {
    const zor::ZorId id = NewContext();
    // The stroke's two edges run opposite ways: a model of any polarity pairs them. (Set on the
    // model itself: a control of the polarity through the checked path does not reach it yet.)
    Context(id)->GetModel(0)->SetPolarityKnown(false);
    ZkelPreprocess(id, Z_DEFAULT);
    EXPECT_EQ(TakeReport(), Report(0, ""));
    CGeoContext* context = Context(id);
    ASSERT_TRUE(context->IsPreprocessed());
    // The first search mode, evaluating poses only: no preparation data, no level search.
    EXPECT_EQ(context->GetSettings().GetSearchMode(), 1);
    EXPECT_EQ(context->GetModelPrepData(), nullptr);
    EXPECT_EQ(context->GetLevelSearch(), nullptr);
    ASSERT_EQ(context->GetLastLevelEdgeSets().GetCount(), 1);
    CModelEdgeSet& set = context->GetLastLevelEdgeSets().PayloadAtIndex(0);
    EXPECT_EQ(set.status, 0);
    EXPECT_GT(set.positiveCount, 0);
    ASSERT_GE(set.pointCount, 13);
    ASSERT_EQ(set.partners.GetSize(), set.correspondences.GetSize());
    std::int64_t paired = 0;
    for (std::int64_t k = 0; k < set.pointCount; ++k) {
      const std::int64_t p = set.partners[k];
      if (p < 0) continue;
      ++paired;
      ASSERT_GE(p, set.pointCount);
      ASSERT_LT(p, set.correspondences.GetSize());
      // The partner of a stroke sample lies across the stroke, three pixels away.
      const CFitCorrespondence& s = set.correspondences[k];
      const CFitCorrespondence& q = set.correspondences[p];
      const CPoint2D& a = s.modelChain->points[s.pointIndex];
      const CPoint2D& b = q.modelChain->points[q.pointIndex];
      EXPECT_LT(std::hypot(a.x - b.x, a.y - b.y), 12.0);
    }
    EXPECT_GT(paired, 0) << "the stroke's samples find the stroke's other edge";
    EXPECT_EQ(set.correspondences.GetSize(), set.pointCount + paired);

    // A second preprocess rebuilds the same samples.
    const std::vector<Sample> first = Samples(set);
    ZkelPreprocess(id, Z_DEFAULT);
    EXPECT_EQ(TakeReport(), Report(0, ""));
    ASSERT_TRUE(context->IsPreprocessed());
    EXPECT_EQ(Samples(context->GetLastLevelEdgeSets().PayloadAtIndex(0)), first);
    ZkelFree(id);
  });
}

TEST_F(PreprocessRefinementTest, WeightsOfZeroEverywhereLeaveTheModelUnpreprocessed) {
  OnBothPaths([&](Path) {
    const zor::ZorId id = NewContext();
    const zor::ZorId weights = zor::AllocateBuffer(zor::kDefaultSystem, kSide, kSide, zor::kTypeSigned8, 20);
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(kSide * kSide), 0);
    ASSERT_TRUE(zor::PutBuffer(weights, zeros.data(), zeros.size()));
    ZkelMask(id, 0, weights, Z_WEIGHT_REGIONS, Z_DEFAULT);
    zor::FreeBuffer(weights);
    ASSERT_EQ(TakeReport(), Report(0, ""));
    ZkelPreprocess(id, Z_DEFAULT);
    // Without features the refinement's status is the only failure: the context keeps no code.
    EXPECT_EQ(TakeReport(), Report(30003, "Unable to preprocess model. Not enough edge(s) found."));
    CGeoContext* context = Context(id);
    EXPECT_FALSE(context->IsPreprocessed());
    ASSERT_EQ(context->GetLastLevelEdgeSets().GetCount(), 1);
    CModelEdgeSet& set = context->GetLastLevelEdgeSets().PayloadAtIndex(0);
    EXPECT_EQ(set.status, 3);
    EXPECT_EQ(set.positiveCount, 0);
    EXPECT_GT(set.zeroCount, 0);
    EXPECT_EQ(set.pointCount, 0);
    ZkelFree(id);
  });
}

}  // namespace
