// The parallel vote of the find job: private accumulators merged under the lock give the
// accumulators of the serial vote, whatever the worker count, and a refused start votes serially.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "settings/search_settings.h"
#include "edges/chains/edge_chain.h"
#include "matching/model_edge_sets.h"
#include "find/find_engine.h"
#include "find/find_job.h"
#include "find/find_search.h"
#include "models/angle_features.h"
#include "models/feature_stage.h"
#include "support/find_scene.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/settings.h"
#include "zor/tasks.h"

namespace {

// Votes the same chains into a two-model search, first with one worker and then under several
// worker counts and a refused start, and compares the accumulators cell by cell. MakeChains builds
// the input and Accumulators copies each model's buffer out, so the serial result outlives the
// clearing. One search serves all runs of a chain count, which is why it is cleared before each of
// them.
class FindJobParallelVote : public zkeltest::LeakCheckedHostTest {
 protected:
  void TearDown() override {
    // The worker count and the forced refusal are set outside the fixture object, so they are
    // reset here even when an ASSERT leaves the test body early.
    zor::testing::SetWorkerCount(0);
    zor::testing::ClearForcedTaskRefusal();
    zkeltest::LeakCheckedHostTest::TearDown();
  }
};

// Chains of a few points spread over the target, their codes walking round the classes.
std::vector<std::unique_ptr<CEdgeChain>> MakeChains(std::int64_t count, std::int64_t width, std::int64_t height) {
  std::vector<std::unique_ptr<CEdgeChain>> chains;
  // A fixed seed gives the same chains on each run; the shift drops the low bits, which repeat
  // quickly in a generator of this kind.
  std::uint32_t seed = 12345;
  auto next = [&]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xffffu;
  };
  for (std::int64_t c = 0; c < count; ++c) {
    auto chain = std::make_unique<CEdgeChain>();
    for (int k = 0; k < 12; ++k) {
      chain->intPoints.Append(CChainIntPoint{std::int64_t(next() % width), std::int64_t(next() % height)});
      chain->directionCodes.Append(static_cast<std::uint8_t>(next() & 255));
    }
    chains.push_back(std::move(chain));
  }
  return chains;
}

std::vector<std::vector<std::int16_t>> Accumulators(const CFindSearch& search) {
  std::vector<std::vector<std::int16_t>> out;
  for (std::int64_t m = 0; m < search.GetObjectCount(); ++m) {
    const zor::ZorId id = static_cast<zor::ZorId>(search.GetState(m)->Votes().GetAccumulator());
    // The buffer size is in bytes and a cell takes two.
    std::vector<std::int16_t> cells(static_cast<std::size_t>(zor::BufferDataSize(id)) / 2);
    EXPECT_TRUE(zor::GetBuffer(id, cells.data(), cells.size() * 2));
    out.push_back(std::move(cells));
  }
  return out;
}

TEST_F(FindJobParallelVote, MergedAccumulatorsEqualTheSerialOnes) {
  zkeltest::FindScene scene;
  scene.settings.SetSearchMode(kSearchModeControlled);
  scene.settings.SetWorkingFirstLevel(0);
  scene.settings.SetWorkingLastLevel(0);
  scene.settings.SetWorkingLevel(0);
  CStageRecordList stages;
  CModelPtrList models;
  for (int m = 0; m < 2; ++m) {
    CFeatureStage& stage = stages.InsertAfterCursor()->payload;
    BuildModelAngleFeatures(scene.modelSet, stage);
    ASSERT_TRUE(stage.IsValid());
    // Both entries point at the same model but have their own stage, so the search holds two
    // objects.
    models.InsertAfterCursor()->payload = &scene.model;
  }
  const std::int64_t width = zor::InquireBuffer(scene.targetImage, zor::kBufferSizeX);
  const std::int64_t height = zor::InquireBuffer(scene.targetImage, zor::kBufferSizeY);
  const double region[4] = {0.0, 0.0, double(width - 1), double(height - 1)};

  // The counts sit around the threading threshold: with two models, 63 * 2 / 64 = 1 unit stays
  // serial, 64 gives exactly 2, and 97 gives 3 with a remainder of 2.
  for (const std::int64_t chainCount : {63, 64, 97}) {
    SCOPED_TRACE(chainCount);
    CTargetEdgeSet target;
    const auto chains = MakeChains(chainCount, width, height);
    for (const auto& c : chains) target.allChains.Append(c.get());
    CFindSearch search(scene.targetImage, region, &scene.settings, &models, &stages);
    ASSERT_EQ(search.GetObjectCount(), 2);

    zor::testing::SetWorkerCount(1);
    VoteTarget(search, target, &models, &stages, &scene.settings, false);
    const auto serial = Accumulators(search);
    std::int64_t votes = 0;
    for (const auto& cells : serial) {
      for (std::int16_t v : cells) votes += v != 0 ? 1 : 0;
    }
    // Without any votes, the comparisons below would pass on accumulators that are all zero.
    EXPECT_GT(votes, 0);

    struct Run {
      std::int64_t workers;
      bool refused;
    } runs[] = {{2, false}, {3, false}, {4, true}};
    for (const Run& run : runs) {
      // Votes add to what the cells already hold, so leftovers from the run before would spoil the
      // comparison.
      for (std::int64_t m = 0; m < 2; ++m) search.GetState(m)->ClearAccumulator();
      zor::testing::SetWorkerCount(run.workers);
      if (run.refused) zor::testing::ForceTaskRefusal(1);
      // Switched off first, so that finding it on afterwards shows that the vote asked for
      // threads.
      zor::SetHostControl(zor::kControlMultiProcessing, zor::kDisable);
      VoteTarget(search, target, &models, &stages, &scene.settings, false);
      zor::testing::ClearForcedTaskRefusal();
      EXPECT_EQ(Accumulators(search), serial) << run.workers << " " << run.refused;
      // From two units on the vote asks for threads and leaves the switch on.
      const bool asked = chainCount * 2 / 64 >= 2;
      EXPECT_EQ(zor::InquireHostControl(zor::kControlMultiProcessing) == zor::kEnable, asked) << run.workers;
    }
  }
}

TEST(FindJobParallelVoteState, EmptySearchHasNoModelReady) {
  CFindSearch search(0, std::array<double, 4>{0, 0, 0, 0}.data(), nullptr, nullptr, nullptr);
  // With null model and stage lists there is no object that could be ready.
  EXPECT_FALSE(AnyModelReady(search));
}

}  // namespace
