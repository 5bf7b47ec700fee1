/*
 * Checks a dependency graph that hands vote and peak jobs to numbered slots, dearest remaining
 * chain first. Jobs are added after the jobs they depend on, and the ready jobs are sorted once
 * the stage is complete. A slot then takes a job and either finishes it, which can make its
 * dependents ready, or returns it. Everything runs on the calling thread, with slot numbers in
 * place of workers, so the order of takes and finishes is fully controlled.
 */
#include "find/job_graph.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

constexpr std::int64_t kSteps = 64;

// The identifier alone does not name a job: Vote(10) and Peaks(1) both have 100, so the kind must
// be compared as well.
CJobRecord Vote(std::int64_t k) {
  CJobRecord r;
  r.kind = CJobRecord::kVote;
  r.identifier = 10 * k;
  r.angleStep = static_cast<std::uint32_t>(k);
  r.cost = 1;
  return r;
}

CJobRecord Peaks(std::int64_t k) {
  CJobRecord r;
  r.kind = CJobRecord::kPeaks;
  r.identifier = 100 * k;
  r.angleStep = static_cast<std::uint32_t>(k);
  r.cost = 10;
  return r;
}

// V(k) and P(k) for k = 0 .. steps - 1, P(k) after V(k) and P(k - 1); then sorted.
void BuildStage(CJobGraph& graph, std::int64_t steps) {
  for (std::int64_t k = 0; k < steps; ++k) {
    // A failed ASSERT leaves only this helper, not the calling test, which would go on with a
    // partly built graph.
    ASSERT_TRUE(graph.AddJob(Vote(k), nullptr, 0));
    // Dependencies are fresh records, found in the graph by value and not by address. For k = 0
    // the second entry has no matching job, and the count of 1 keeps it from being read.
    const CJobRecord deps[2] = {Vote(k), Peaks(k - 1)};
    ASSERT_TRUE(graph.AddJob(Peaks(k), deps, k == 0 ? 1 : 2));
  }
  // Sorting waits for the last job because every added step raises the accumulated cost of the
  // jobs before it.
  graph.SortReadyJobs();
}

TEST(JobGraphTest, AccumulatedCostsOfTheVoteAndPeakChain) {
  CJobGraph graph(1);
  BuildStage(graph, kSteps);
  ASSERT_EQ(graph.GetNodeCount(), 2 * kSteps);
  for (std::int64_t k = 0; k < kSteps; ++k) {
    // A job's accumulated cost is its own plus that of the chain waiting on it. With 64 steps
    // P(63) has 10, V(63) 11, P(0) 640 and V(0) 641. Votes sit at even nodes and peaks at odd
    // ones, in the order of adding.
    EXPECT_EQ(graph.GetNode(2 * k).accumulatedCost, 10 * (kSteps - k) + 1) << k;
    EXPECT_EQ(graph.GetNode(2 * k + 1).accumulatedCost, 10 * (kSteps - k)) << k;
  }
  CJobRecord r;
  ASSERT_TRUE(graph.TakeReadyJob(0, r));
  EXPECT_EQ(r.kind, CJobRecord::kVote);
  EXPECT_EQ(r.identifier, 0);
}

TEST(JobGraphTest, PeakJobOvertakesLaterVotesOnceReady) {
  CJobGraph graph(2);
  BuildStage(graph, 4);
  CJobRecord a;
  CJobRecord b;
  ASSERT_TRUE(graph.TakeReadyJob(0, a));  // V(0)
  ASSERT_TRUE(graph.TakeReadyJob(1, b));  // V(1)
  EXPECT_EQ(b.identifier, 10);
  // Finishing V(0) makes P(0) ready. With 4 steps its accumulated cost is 40, against 21 for V(2),
  // so it goes first although V(2) was ready earlier.
  ASSERT_TRUE(graph.FinishJob(0, a));
  CJobRecord next;
  ASSERT_TRUE(graph.TakeReadyJob(0, next));
  EXPECT_EQ(next.kind, CJobRecord::kPeaks);
  EXPECT_EQ(next.identifier, 0);
}

TEST(JobGraphTest, InputsOfAPeakJobInDependencyOrder) {
  CJobGraph graph(1);
  BuildStage(graph, 3);
  CJobRecord r;
  // V(0), P(0), V(1), then P(1) with the inputs V(1) and P(0).
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(graph.TakeReadyJob(0, r));
    // Marks the record before it is handed back, so the test can tell a finished job's result from
    // the record first added. V(1) is the third job taken and carries 102.
    r.maxX = 100 + i;
    ASSERT_TRUE(graph.FinishJob(0, r));
  }
  // P(1) has an accumulated cost of 20 and V(2) has 11, so the peak job comes next.
  ASSERT_TRUE(graph.TakeReadyJob(0, r));
  ASSERT_EQ(r.identifier, 100);
  CGrowArray<const CJobRecord*> inputs;
  graph.CollectInputs(0, inputs);
  ASSERT_EQ(inputs.GetSize(), 2);
  EXPECT_EQ(inputs[0]->kind, CJobRecord::kVote);
  EXPECT_EQ(inputs[0]->identifier, 10);
  EXPECT_EQ(inputs[0]->maxX, 102);  // the finished job's result record
  EXPECT_EQ(inputs[1]->kind, CJobRecord::kPeaks);
  EXPECT_EQ(inputs[1]->identifier, 0);
  // A slot outside the table empties the list, which still held two entries from the call before.
  graph.CollectInputs(5, inputs);
  EXPECT_TRUE(inputs.IsEmpty());
}

TEST(JobGraphTest, ReturnedJobIsReadyAgain) {
  CJobGraph graph(1);
  BuildStage(graph, 2);
  CJobRecord r;
  ASSERT_TRUE(graph.TakeReadyJob(0, r));
  EXPECT_EQ(graph.GetRunning(), 1);
  ASSERT_TRUE(graph.ReturnJob(0, r));
  EXPECT_EQ(graph.GetRunning(), 0);
  EXPECT_EQ(graph.SlotNode(0), -1);
  CJobRecord again;
  // V(0) comes back ahead of V(1), with accumulated costs of 21 and 11, so a returned job regains
  // its place.
  ASSERT_TRUE(graph.TakeReadyJob(0, again));
  EXPECT_TRUE(again.Matches(r));
}

TEST(JobGraphTest, RefusalsLeaveTheGraphAsItWas) {
  CJobGraph empty(2);
  CJobRecord r;
  EXPECT_FALSE(empty.TakeReadyJob(0, r));
  EXPECT_EQ(empty.SlotNode(0), -1);
  const CJobRecord dep = Vote(0);
  EXPECT_FALSE(empty.AddJob(Peaks(0), &dep, 1));
  EXPECT_EQ(empty.GetNodeCount(), 0);
  EXPECT_TRUE(empty.IsIdle());

  CJobGraph graph(2);
  ASSERT_TRUE(graph.AddJob(Vote(0), nullptr, 0));
  const CJobRecord unknown = Vote(7);
  // A refused job must leave no trace: no node, no ready entry and no link from V(0).
  EXPECT_FALSE(graph.AddJob(Peaks(7), &unknown, 1));
  EXPECT_EQ(graph.GetNodeCount(), 1);
  EXPECT_EQ(graph.GetReadyCount(), 1);
  EXPECT_EQ(graph.GetNode(0).dependents.GetSize(), 0);
  EXPECT_FALSE(graph.FinishJob(0, r));  // free slot
  EXPECT_FALSE(graph.ReturnJob(1, r));
  // A slot beyond a fixed table: no job taken, no write past the table.
  EXPECT_FALSE(graph.TakeReadyJob(2, r));
  EXPECT_EQ(graph.GetSlotTableSize(), 2);
  EXPECT_EQ(graph.GetReadyCount(), 1);
  EXPECT_FALSE(graph.FinishJob(9, r));
  CGrowArray<const CJobRecord*> inputs;
  graph.CollectInputs(9, inputs);
  EXPECT_TRUE(inputs.IsEmpty());

  // A graph built with a negative slot count grows its table.
  CJobGraph open(-1);
  EXPECT_EQ(open.GetSlotTableSize(), 1);
  ASSERT_TRUE(open.AddJob(Vote(0), nullptr, 0));
  ASSERT_TRUE(open.TakeReadyJob(3, r));
  // The table grows just far enough to hold slot 3, from 1 entry to 4.
  EXPECT_EQ(open.GetSlotTableSize(), 4);
  EXPECT_TRUE(open.FinishJob(3, r));
  EXPECT_TRUE(open.IsIdle());
}

// Drives a whole stage on the calling thread with a random finish order: every job is taken
// once, each peak job after its vote job, the peak jobs in angle order.
TEST(JobGraphTest, RandomDispatchOverOneToFourSlots) {
  // The fixed seed repeats the same finish orders in every run.
  std::mt19937 random(1234);
  for (std::int64_t slots = 1; slots <= 4; ++slots) {
    for (int round = 0; round < 20; ++round) {
      CJobGraph graph(slots);
      BuildStage(graph, kSteps);
      std::vector<CJobRecord> held(static_cast<std::size_t>(slots));
      std::vector<bool> busy(static_cast<std::size_t>(slots), false);
      std::vector<int> voteTaken(kSteps, 0);
      std::vector<int> voteDone(kSteps, 0);
      std::vector<std::int64_t> peakOrder;
      while (!graph.IsIdle()) {
        for (std::int64_t s = 0; s < slots; ++s) {
          if (busy[s]) continue;
          CJobRecord r;
          // No ready job for this slot means none for the later slots either, until a job
          // finishes.
          if (!graph.TakeReadyJob(s, r)) break;
          busy[s] = true;
          held[s] = r;
          if (r.kind == CJobRecord::kVote) {
            ++voteTaken[r.angleStep];
          } else {
            // A peak job may be handed out only once its vote job has finished; being taken is not
            // enough.
            ASSERT_EQ(voteDone[r.angleStep], 1);
            peakOrder.push_back(r.angleStep);
          }
        }
        std::vector<std::int64_t> running;
        for (std::int64_t s = 0; s < slots; ++s) {
          if (busy[s]) running.push_back(s);
        }
        // Jobs left with none running would mean a stuck graph. The check also keeps the modulo
        // below from dividing by zero.
        ASSERT_FALSE(running.empty());
        const std::int64_t s = running[random() % running.size()];
        if (held[s].kind == CJobRecord::kVote) voteDone[held[s].angleStep] = 1;
        ASSERT_TRUE(graph.FinishJob(s, held[s]));
        busy[s] = false;
      }
      for (std::int64_t k = 0; k < kSteps; ++k) EXPECT_EQ(voteTaken[k], 1);
      ASSERT_EQ(peakOrder.size(), static_cast<std::size_t>(kSteps));
      // P(k) waits for P(k - 1), so the peak order is fixed however the votes finish.
      for (std::int64_t k = 0; k < kSteps; ++k) EXPECT_EQ(peakOrder[k], k);
    }
  }
}

}  // namespace
