/*
 * The settings decide which kind of model source CreateEdgeModelSource returns, and these tests
 * tell the kinds apart by dynamic_cast before checking that the target id, scale and region have
 * been passed on.
 */
#include <gtest/gtest.h>

#include <memory>

#include "settings/search_settings.h"
#include "matching/edge_result_model_source.h"
#include "matching/target_source_factory.h"
#include "models/edge_source_factory.h"
#include "support/host_fixture.h"

class EdgeSourceFactoryTest : public zkeltest::HostTest {};

TEST_F(EdgeSourceFactoryTest, AnImageTargetGetsACloneOfTheImageSource) {
  CGeoSearchSettings settings(zor::kDefaultSystem);
  settings.SetWorkingLevel(1);
  std::unique_ptr<CModelSource> source = CreateEdgeModelSource(settings, zor::ZorId{77});
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(dynamic_cast<CEdgeResultModelSource*>(source.get()), nullptr);
  EXPECT_EQ(source->sourceId, 77);
  // Working level 1 halves the resolution, hence scale 0.5.
  EXPECT_EQ(source->scale, 0.5);
  EXPECT_EQ(source->bridgeGaps, settings.GetSourceFlag() ? 1 : 0);
}

TEST_F(EdgeSourceFactoryTest, AnEdgeResultTargetGetsAnEdgeResultSourceOverTheSearchBox) {
  CGeoSearchSettings settings(zor::kDefaultSystem);
  settings.SetTargetKind(kTargetKindEdgeResult);
  settings.SetSearchRegion(10.0, 20.0, 50.0, 60.0);
  std::unique_ptr<CModelSource> source = CreateEdgeModelSource(settings, zor::ZorId{88});
  auto* edges = dynamic_cast<CEdgeResultModelSource*>(source.get());
  ASSERT_NE(edges, nullptr);
  EXPECT_EQ(edges->sourceId, 88);
  const std::int64_t* box = settings.GetSearchBox();
  // The region must match the box that the settings derived, not the raw values 10, 20, 50 and 60,
  // because the box is widened and set to whole pixels.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(edges->targetRegion[i], box[i]);
  EXPECT_EQ(edges->targetRegion[0], 8);  // floor(10) - 2
}
