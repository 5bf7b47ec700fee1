// The candidate queue's records and list nodes come from the block pool: once a round of them has
// been made and freed, a second round of as many takes no block from the heap.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "find/candidate_queue.h"
#include "heap_counter.h"

namespace {

// Records made, moved between lists as the queue moves them, and freed with their lists.
void QueueRound(std::vector<CQueuedCandidate*>& scratch) {
  CQueuedList pending;
  CQueuedList evaluated;
  for (int i = 0; i < 2000; ++i) {
    auto* r = new CQueuedCandidate();
    r->node = pending.AppendPayload(r);
    scratch.push_back(r);
  }
  for (CQueuedCandidate* r : scratch) {
    pending.SetCursor(r->node);
    pending.RemoveAtCursor();
    r->node = evaluated.AppendPayload(r);
  }
  evaluated.DeletePayloadsAndClear();
  scratch.clear();
}

TEST(CandidateQueueHeapTest, ARepeatedRoundOfRecordsAndNodesTakesNoHeapBlock) {
  if (!zkeltest::HeapCounting()) GTEST_SKIP() << "the heap counter does not count in this build";
  std::vector<CQueuedCandidate*> scratch;
  scratch.reserve(2000);
  QueueRound(scratch);
  std::uint64_t blocks = 0;
  {
    zkeltest::CHeapCount heap;
    QueueRound(scratch);
    blocks = heap.Blocks();
  }
  EXPECT_EQ(blocks, 0u);
}

}  // namespace
