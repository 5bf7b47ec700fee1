// The angle-step vote of a find with angle search stops once the find's time is up: on a
// textured picture that vote alone may take several time-outs. The preprocess's own vote (the
// self test of a model's segment lengths) runs whatever the deadline says.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/geo_context.h"
#include "find/find_search.h"
#include "find/model_search_state.h"
#include "find/parallel_find_engine.h"
#include "support/host_fixture.h"
#include "support/object_find.h"
#include "zor/buffers.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

namespace {

class AngleStepDeadlineTest : public zkeltest::LeakCheckedHostTest {};

TEST_F(AngleStepDeadlineTest, TheCoarseVoteOfAFindStopsWhenItsTimeIsUp) {
  zkeltest::CObjectFind find(Z_GEOMETRIC_CONTROLLED);
  ZkelControlInt64(find.Context(), Z_CONTEXT, Z_SEARCH_ANGLE_RANGE, Z_ENABLE);
  find.DefineOverTheTurn();
  find.Preprocess();
  // The target stays while the engine's levels, cut from it, are voted again.
  const zor::ZorId target = find.RenderTarget({{170.3, 130.6, 30.0}, {440.7, 160.2, 200.0}, {300.4, 370.8, 0.0}});
  find.Run(target);
  ASSERT_EQ(find.Count(), 3) << "the find itself ends in time";

  // The engine's coarse level as the find left it, voted again (the preprocess's vote takes the
  // model's own angle, met by the upright copy).
  auto* geo = static_cast<CGeoContext*>(zor::InquireObjectPointer(find.Context()));
  ASSERT_NE(geo, nullptr);
  auto* engine = dynamic_cast<CParallelFindEngine*>(geo->GetFindEngine());
  ASSERT_NE(engine, nullptr);
  CGeoSearchSettings& settings = geo->GetSettings();
  const std::int64_t first = settings.GetWorkingFirstLevel();
  const CTargetEdgeSet* coarse = engine->GetLevelTable().Get(first);
  CFindSearch* search = engine->GetLevelTable().GetSearch(first);
  ASSERT_NE(coarse, nullptr);
  ASSERT_NE(search, nullptr);
  struct Case {
    const char* what;
    bool timedOut;
    bool selfTest;
    bool votes;
  };
  for (const Case& c : {Case{"in time", false, false, true}, Case{"time is up", true, false, false},
                        Case{"the preprocess's vote, time up", true, true, true}}) {
    SCOPED_TRACE(c.what);
    CModelSearchState* state = search->GetState(0);
    ASSERT_NE(state, nullptr);
    state->ReleaseCandidates();
    settings.SetTimedOut(c.timedOut);
    engine->RunParallelStage(*coarse, 0, first, c.selfTest);
    EXPECT_EQ(state->Accepted().GetSize() > 0, c.votes) << state->Accepted().GetSize() << " candidates";
  }
  settings.SetTimedOut(false);
  zor::FreeBuffer(target);
}

}  // namespace
