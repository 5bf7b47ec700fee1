/*
 * Checks a list of control ids and a stop flag aligned to 128 bytes. The list test is one running
 * script in which later expectations depend on the cursor, index array and nodes left by earlier
 * calls. The flag tests look at the address arithmetic first and then at one thread raising the
 * flag while another polls it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "foundation/aligned_stop_word.h"
#include "foundation/control_id_list.h"

TEST(ControlIdList, AddKeepsOneOfEachAndRemoveTakesTheFirstMatch) {
  CControlIdList list;
  EXPECT_FALSE(list.Contains(108));
  list.Add(108);
  list.Add(111);
  list.Add(108);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_TRUE(list.Contains(111));

  // Built before the failed Remove to show that a miss keeps the index array, while the successful
  // Remove below drops it.
  list.BuildIndexArray();
  list.Remove(999);  // absent: nothing changes but the cursor, which ends on the sentinel
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_NE(list.GetIndexArray(), nullptr);
  EXPECT_EQ(list.GetCursor(), list.GetSentinel());

  list.AppendPayload(111);  // a type present twice (only AppendPayload can do that)
  list.Remove(111);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetIndexArray(), nullptr);
  EXPECT_EQ(list.PayloadAtIndex(0), 108);
  EXPECT_EQ(list.PayloadAtIndex(1), 111) << "only the first 111 is removed";
  EXPECT_EQ(list.GetCursor(), list.GetFirst()) << "the removed node's previous node becomes the cursor";

  list.RemoveAll();
  EXPECT_TRUE(list.IsEmpty());
}

TEST(AlignedStopWord, LiesOnA128ByteBoundaryWithItsBlockInsideTheStorage) {
  for (int i = 0; i < 4; ++i) {
    // Neighbouring array elements start at different addresses, so the aligned block has to be
    // found separately inside each element's larger storage.
    auto* words = new CAlignedStopWord[3];
    for (int k = 0; k < 3; ++k) {
      const auto address = reinterpret_cast<std::uintptr_t>(words[k].Address());
      const auto storage = reinterpret_cast<std::uintptr_t>(words[k].Storage());
      EXPECT_EQ(address % 128, 0u);
      EXPECT_GE(address, storage);
      EXPECT_LE(address + 128, storage + CAlignedStopWord::kStorageSize);
      EXPECT_EQ(words[k].Load(), 0);
    }
    delete[] words;
  }
  CAlignedStopWord raised(1);
  EXPECT_TRUE(raised.IsRaised());
  EXPECT_EQ(raised.Store(0), raised.Address());
  EXPECT_FALSE(raised.IsRaised());
}

TEST(AlignedStopWordThread, RaisedByAnotherThreadIsSeenByThePoller) {
  CAlignedStopWord word(0);
  // Store waits until the poller has announced itself, so the flag is not raised before that
  // thread runs.
  std::atomic<bool> polling{false};
  std::thread poller([&] {
    polling.store(true);
    while (!word.IsRaised()) std::this_thread::yield();
  });
  while (!polling.load()) std::this_thread::yield();
  word.Store(1);
  poller.join();
  EXPECT_EQ(word.Load(), 1);
}
