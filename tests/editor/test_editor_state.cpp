// The editor state and its thread rule, and the shared owner of a host object id.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "editor/controls/records.h"
#include "editor/core/editor_state.h"
#include "support/host_fixture.h"
#include "zor/errors.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

namespace {

// Checks that one editor state at most is installed at a time, and that an id held by several
// owners is freed with the last of them. CheckInteractiveThread installs the state or refuses with
// an error report, and ReleaseInteractiveApp makes room for the next opening. Reports are kept per
// thread, so a refusal has to be examined in the thread that was refused. The second fixture needs
// no editor state: it makes real result objects and asks the host whether their ids still have a
// type.
class EditorThreadRule : public zkeltest::HostTest {
 protected:
  void TearDown() override {
    // Also runs after tests that released the state themselves or had it opened by another thread;
    // releasing with nothing installed is allowed.
    ReleaseInteractiveApp();
    HostTest::TearDown();
  }

  // Expects exactly one report since the last clear: the thread error
  // of the calling thread.
  static void ExpectThreadError() {
    EXPECT_EQ(zor::ErrorCount(), 1);
    const auto report = zor::LastError();
    // Leaves the helper before an empty report is dereferenced; the calling test itself goes on.
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->code, 35001);
    EXPECT_EQ(zor::ToUtf8(report->category), "Thread error");
    EXPECT_EQ(zor::ToUtf8(report->message), "It is impossible to show interactives dialogs in differents threads.");
    EXPECT_EQ(zor::ToUtf8(report->function), "ShowInteractive");
  }

  // Runs CheckInteractiveThread in a thread of its own; the report of that thread is checked there.
  static bool OpenFromOtherThread(bool expectRefusal) {
    bool opened = false;
    std::thread other([&] {
      zor::ClearLastError();
      opened = CheckInteractiveThread(kOpenedByInquire);
      if (expectRefusal) ExpectThreadError();
    });
    // The join has to come before opened is read, since the other thread writes it through a
    // reference.
    other.join();
    return opened;
  }
};

TEST_F(EditorThreadRule, StateIsInstalledEmptyWithRegionUse) {
  EXPECT_EQ(GetInteractiveApp(), nullptr);
  ASSERT_TRUE(CheckInteractiveThread(kOpenedByControl));
  const CEditorState* state = GetInteractiveApp();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->systemId, 0);
  EXPECT_EQ(state->dialog, nullptr);
  EXPECT_EQ(state->operationRunning.load(), 0);
  EXPECT_EQ(state->operation.window, nullptr);
  EXPECT_EQ(state->operation.document, nullptr);
  EXPECT_EQ(state->operation.useRegion, 1);
  EXPECT_EQ(state->operation.image.pending, -1);
  EXPECT_EQ(state->operation.image.target, 0);
  EXPECT_EQ(state->operation.image.region.hasRegion, 0);
  EXPECT_EQ(zor::ErrorCount(), 0);
  ReleaseInteractiveApp();
  EXPECT_EQ(GetInteractiveApp(), nullptr);
  ReleaseInteractiveApp();  // nothing to release
}

TEST_F(EditorThreadRule, SecondOpeningFromTheSameThreadIsRefused) {
  ASSERT_TRUE(CheckInteractiveThread(kOpenedByControl));
  const CEditorState* first = GetInteractiveApp();
  // Being the same thread does not help: any opening is refused while a state is installed, even
  // though the message speaks of different threads.
  EXPECT_FALSE(CheckInteractiveThread(kOpenedByMask));
  ExpectThreadError();
  EXPECT_EQ(GetInteractiveApp(), first);
}

TEST_F(EditorThreadRule, OtherThreadIsRefusedWhileOpenAndMayOpenAfter) {
  ASSERT_TRUE(CheckInteractiveThread(kOpenedByControl));
  const CEditorState* first = GetInteractiveApp();
  EXPECT_FALSE(OpenFromOtherThread(true));
  EXPECT_EQ(GetInteractiveApp(), first);
  EXPECT_EQ(zor::ErrorCount(), 0);  // the opener's thread saw no report

  ReleaseInteractiveApp();
  // The state outlives the thread that opened it, so it is still there after the join.
  EXPECT_TRUE(OpenFromOtherThread(false));
  ASSERT_NE(GetInteractiveApp(), nullptr);
  // The other thread is now the thread of record: this one is refused.
  EXPECT_FALSE(CheckInteractiveThread(kOpenedByControl));
  ExpectThreadError();
}

TEST_F(EditorThreadRule, RacingOpeningsInstallOneState) {
  constexpr int kThreads = 4;
  std::atomic<int> opened{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      // Looking for a state and installing one must be a single step. If two threads could both
      // find none, both would succeed and the count would exceed 1.
      if (CheckInteractiveThread(kOpenedByControl)) opened.fetch_add(1);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(opened.load(), 1);
  EXPECT_NE(GetInteractiveApp(), nullptr);
}

class SharedObjectIdTest : public zkeltest::HostTest {
 protected:
  // The cell comes from new and is handed to a CSharedObjectId, so the tests do not delete it or
  // free its id.
  static ZorId* NewResultCell() {
    auto* cell = new ZorId(0);
    ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, cell);
    return cell;
  }
};

TEST_F(SharedObjectIdTest, LastOfTwoHoldersFreesOnce) {
  ZorId* cell = NewResultCell();
  // The id is copied first, because the cell must not be read once its last holder is gone.
  const ZorId id = *cell;
  ASSERT_NE(zor::InquireObjectType(id), 0);
  {
    CSharedObjectId first(cell);
    {
      CSharedObjectId second(first);
      EXPECT_EQ(first.Count(), 2);
    }
    EXPECT_NE(zor::InquireObjectType(id), 0);
    EXPECT_EQ(first.Count(), 1);
  }
  EXPECT_EQ(zor::InquireObjectType(id), 0);
}

TEST_F(SharedObjectIdTest, ResetToTheHeldCellChangesNothing) {
  ZorId* cell = NewResultCell();
  const ZorId id = *cell;
  CSharedObjectId holder(cell);
  CSharedObjectId copy;
  copy = holder;
  // If this started a new count for the same cell, holder and copy would each believe they were
  // the last and free the id twice. A count still at 2 shows they share one.
  holder.Reset(cell);
  EXPECT_EQ(holder.Cell(), cell);
  EXPECT_EQ(holder.Count(), 2);
  EXPECT_NE(zor::InquireObjectType(id), 0);
}

TEST_F(SharedObjectIdTest, ResetAndAssignmentReleaseTheOldCell) {
  ZorId* firstCell = NewResultCell();
  ZorId* secondCell = NewResultCell();
  const ZorId firstId = *firstCell;
  const ZorId secondId = *secondCell;
  CSharedObjectId holder(firstCell);
  // With a count of 1 the old result is freed at once, and the new cell starts its own count at 1.
  holder.Reset(secondCell);  // the last holder of the first result
  EXPECT_EQ(zor::InquireObjectType(firstId), 0);
  EXPECT_EQ(holder.Count(), 1);
  CSharedObjectId empty;
  holder = empty;  // lets the second result go
  EXPECT_EQ(zor::InquireObjectType(secondId), 0);
  EXPECT_EQ(holder.Cell(), nullptr);
  // Empty holders are counted too: holder now shares the count of empty, so it is 2 although the
  // cell is null.
  EXPECT_EQ(empty.Count(), 2);
}

}  // namespace
