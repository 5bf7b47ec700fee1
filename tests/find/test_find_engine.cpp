// The find engine interface: both engines initialise, and an engine without references finds
// nothing and touches nothing.

#include <gtest/gtest.h>

#include <functional>

#include "matching/model_edge_sets.h"
#include "find/find_engine.h"
#include "find/parallel_find_engine.h"
#include "foundation/exceptions.h"
#include "numerics/occurrence_record.h"

namespace {

// Drives a CFindJob and a CParallelFindEngine, neither given any references, through the shared
// CFindEngine interface. CodeOf turns a CReportableException, thrown by pointer, into its code,
// and gives 0 when none was thrown. Both engines get the same record list and region, so the
// checks after the loop cover the two together.
std::int64_t CodeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const CReportableException* error) {
    return error->Code();
  }
  return 0;
}

TEST(FindEngine, BothEnginesInitialiseAndAnEngineWithoutReferencesFindsNothing) {
  CFindJob job;
  EXPECT_TRUE(job.Initialise());
  job.BeginFind();
  CParallelFindEngine parallel;
  CObjArray<COccurrenceRecord> records;
  double region[4] = {1.0, 2.0, 3.0, 4.0};
  CTargetEdgeSet target;
  CFindEngine* engines[] = {&job, &parallel};
  for (CFindEngine* engine : engines) {
    EXPECT_TRUE(engine->Initialise());
    // The inner check wants a false result; the outer one wants no reportable exception on the
    // way.
    EXPECT_EQ(CodeOf([&] { EXPECT_FALSE(engine->Find(0, &target, records, region)); }), 0);
  }
  EXPECT_EQ(CodeOf([&] { parallel.PrepareTarget(target); }), 0);
  EXPECT_FALSE(parallel.IsTargetReady());
  EXPECT_EQ(records.GetSize(), 0);
  EXPECT_EQ(region[0], 1.0);
  EXPECT_EQ(region[3], 4.0);
}

}  // namespace
