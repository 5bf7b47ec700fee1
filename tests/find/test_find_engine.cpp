// The find engine interface: the job initialises, and what the third mode's engine does not do
// yet reports 21002 rather than answering.

#include <gtest/gtest.h>

#include <functional>

#include "edges/model_edge_sets.h"
#include "find/find_engine.h"
#include "foundation/exceptions.h"
#include "numerics/occurrence_record.h"

namespace {

std::int64_t CodeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const CReportableException* error) {
    return error->Code();
  }
  return 0;
}

TEST(FindEngine, TheJobInitialisesAndTheRestIsNotAvailableYet) {
  CFindJob job;
  EXPECT_TRUE(job.Initialise());
  job.BeginFind();
  CParallelFindEngine parallel;
  CObjArray<COccurrenceRecord> records;
  double region[4] = {0.0, 0.0, 0.0, 0.0};
  CTargetEdgeSet target;
  CFindEngine* engines[] = {&parallel};
  for (CFindEngine* engine : engines) {
    EXPECT_EQ(CodeOf([&] { engine->Find(0, &target, records, region); }), 21002);
    EXPECT_EQ(CodeOf([&] { engine->PrepareTarget(target); }), 21002);
  }
  EXPECT_EQ(CodeOf([&] { parallel.Initialise(); }), 21002);
  EXPECT_EQ(records.GetSize(), 0);
}

}  // namespace
