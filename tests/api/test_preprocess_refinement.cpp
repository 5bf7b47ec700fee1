// ZkelPreprocess of an image model with every search range off: the refinement samples that the
// pose evaluation reads, a repeated preprocess, and a model whose weights leave no positive edge.
// With a search range on: the model features with their match segments, up to the level search.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/geo_context.h"
#include "matching/model_edge_sets.h"
#include "matching/edge_segment.h"
#include "matching/model_feature.h"
#include "models/model_search_record.h"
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

  // A context with the image model and the angle and scale searches off, and the position search
  // off too when only poses are evaluated.
  zor::ZorId NewContext(bool evaluatorOnly = true) {
    zor::ZorId id = 0;
    ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &id);
    EXPECT_NE(id, 0);
    const zor::ZorId image = RenderModelImage();
    ZkelDefineDouble(id, Z_IMAGE, static_cast<double>(image), Z_DEFAULT, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT);
    zor::FreeBuffer(image);
    for (zor::ZorInt64 type : {Z_SEARCH_ANGLE_RANGE, Z_SEARCH_SCALE_RANGE}) {
      ZkelControlInt64(id, Z_CONTEXT, type, Z_DISABLE);
    }
    ZkelControlInt64(id, Z_CONTEXT, Z_SEARCH_POSITION_RANGE, evaluatorOnly ? Z_DISABLE : Z_ENABLE);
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

  // A weight image of 0 everywhere for model 0.
  static void SetZeroWeights(zor::ZorId id) {
    const zor::ZorId weights = zor::AllocateBuffer(zor::kDefaultSystem, kSide, kSide, zor::kTypeSigned8, 20);
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(kSide * kSide), 0);
    ASSERT_TRUE(zor::PutBuffer(weights, zeros.data(), zeros.size()));
    ZkelMask(id, 0, weights, Z_WEIGHT_REGIONS, Z_DEFAULT);
    zor::FreeBuffer(weights);
    ASSERT_EQ(TakeReport(), Report(0, ""));
  }
};

TEST_F(PreprocessRefinementTest, AnEvaluatorOnlyModelPreprocessesWithSamplesAndPartners) {
  OnBothPaths([&](Path) {
    const zor::ZorId id = NewContext();
    // The stroke's two edges run opposite ways: a model of any polarity pairs them.
    ZkelControlInt64(id, 0, Z_POLARITY, Z_ANY);
    ASSERT_EQ(TakeReport(), Report(0, ""));
    ASSERT_EQ(Context(id)->GetModel(0)->GetPolarityMode(), 3);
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
    SetZeroWeights(id);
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

TEST_F(PreprocessRefinementTest, WithASearchRangeTheFeaturesCarryTheModelToTheLevelSearch) {
  OnBothPaths([&](Path) {
    const zor::ZorId id = NewContext(false);
    ZkelPreprocess(id, Z_DEFAULT);
    // The level search's tables complete the preprocess.
    EXPECT_EQ(TakeReport(), Report(0, ""));
    CGeoContext* context = Context(id);
    EXPECT_TRUE(context->IsPreprocessed());
    EXPECT_NE(context->GetLevelSearch(), nullptr);
    EXPECT_EQ(context->GetSettings().GetSearchMode(), 1);
    ASSERT_NE(context->GetModelPrepData(), nullptr) << "built from the model features";
    ASSERT_EQ(context->GetModelSearchRecords().GetCount(), 1);
    const CModelSearchRecord& record = context->GetModelSearchRecords().PayloadAtIndex(0);
    EXPECT_TRUE(record.IsValid());
    EXPECT_EQ(record.GetErrorCode(), 0);
    ASSERT_GT(record.features.GetSize(), 0);
    ASSERT_GT(record.matchSegments.GetSize(), 0);
    EXPECT_LE(record.features.GetSize(), CModelSearchRecord::kMaximumItems);
    EXPECT_LT(record.BoxMin()[0], record.BoxMax()[0]);
    EXPECT_LT(record.BoxMin()[1], record.BoxMax()[1]);
    // Every feature names the match segment its start vertex's piece is, or -1 when that piece
    // is not one.
    std::int64_t matched = 0;
    for (const CModelFeature* f : record.features) {
      EXPECT_EQ(f->owner, &record);
      ASSERT_NE(f->startVertex, nullptr);
      std::int64_t expected = -1;
      for (std::int64_t k = 0; k < record.matchSegments.GetSize() && expected < 0; ++k) {
        if (record.matchSegments[k] == f->startVertex->feature) expected = k;
      }
      EXPECT_EQ(f->partnerIndex, expected);
      if (f->partnerIndex >= 0) ++matched;
    }
    EXPECT_GT(matched, 0);
    const CModelEdgeSet& set = context->GetLastLevelEdgeSets().PayloadAtIndex(0);
    EXPECT_EQ(set.status, 0);
    EXPECT_GT(set.pointCount, 0) << "the refinement ran after the features";
    ZkelFree(id);
  });
}

TEST_F(PreprocessRefinementTest, WithASearchRangeWeightsOfZeroLeaveNoPositiveEdges) {
  OnBothPaths([&](Path) {
    const zor::ZorId id = NewContext(false);
    SetZeroWeights(id);
    ZkelPreprocess(id, Z_DEFAULT);
    EXPECT_EQ(TakeReport(), Report(30003, "No positively weighted edges found."));
    CGeoContext* context = Context(id);
    EXPECT_FALSE(context->IsPreprocessed());
    EXPECT_EQ(context->GetModelPrepData(), nullptr);
    const CModelSearchRecord& record = context->GetModelSearchRecords().PayloadAtIndex(0);
    EXPECT_FALSE(record.IsValid());
    EXPECT_EQ(record.GetErrorCode(), 3);
    EXPECT_EQ(record.matchSegments.GetSize(), 0) << "a weight of 0 is never taken";
    ZkelFree(id);
  });
}

}  // namespace
