/*
 * Checks how event handlers are hooked, run and unhooked. Each test passes the address of a local
 * Calls as the user value and the handler appends the event number to it, so the test can tell
 * which hook ran. Since a hook holds the address of a local, each test takes its hooks off before
 * it ends.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/host_fixture.h"
#include "zor/events.h"

namespace {

class HostEventsTest : public zkeltest::HostTest {};

// Events no part of the module hooks: the module keeps its own shutdown hook (31) for the life of
// the process once an earlier test has set it, and raising 31 here would run it.
constexpr zor::ZorInt64 kEvent = 1031;
constexpr zor::ZorInt64 kOtherEvent = 1030;

struct Calls {
  std::vector<int> seen;
};

// A hook set under kDefault is expected to report kDefaultSystem here, not the id it was hooked
// with.
zor::ZorInt64 Record(zor::ZorInt64 event, zor::ZorId system, void* user) {
  auto* calls = static_cast<Calls*>(user);
  calls->seen.push_back(static_cast<int>(event));
  EXPECT_EQ(system, zor::kDefaultSystem);
  return 0;
}

zor::ZorInt64 UnhookSelf(zor::ZorInt64 event, zor::ZorId, void* user) {
  Record(event, zor::kDefaultSystem, user);
  EXPECT_TRUE(zor::HookEvent(zor::kDefault, event | zor::kEventUnhook, &UnhookSelf, user));
  return 0;
}

}  // namespace

TEST_F(HostEventsTest, HandlersGetTheirUserValueAndUnhookByHandlerAndValue) {
  Calls first, second;
  ASSERT_TRUE(zor::HookEvent(zor::kDefault, kEvent, &Record, &first));
  ASSERT_TRUE(zor::HookEvent(zor::kDefaultSystem, kEvent, &Record, &second));
  ASSERT_TRUE(zor::HookEvent(zor::kDefault, kOtherEvent, &Record, &second));
  EXPECT_EQ(zor::testing::EventHookCount(kEvent), 2);
  // Three hooks are set, but the one on kOtherEvent must stay silent, so the raise counts 2
  // handlers.
  EXPECT_EQ(zor::testing::RaiseEvent(kEvent), 2);
  EXPECT_EQ(first.seen, std::vector<int>{static_cast<int>(kEvent)});
  EXPECT_EQ(second.seen, std::vector<int>{static_cast<int>(kEvent)});

  EXPECT_TRUE(zor::HookEvent(zor::kDefault, kEvent | zor::kEventUnhook, &Record, &first));
  EXPECT_FALSE(zor::HookEvent(zor::kDefault, kEvent | zor::kEventUnhook, &Record, &first)) << "already removed";
  EXPECT_EQ(zor::testing::RaiseEvent(kEvent), 1);
  EXPECT_EQ(first.seen.size(), 1u);
  EXPECT_EQ(second.seen.size(), 2u);
  // This hook was set under kDefaultSystem and comes off under kDefault: both ids reach the same
  // list.
  EXPECT_TRUE(zor::HookEvent(zor::kDefault, kEvent | zor::kEventUnhook, &Record, &second));
  EXPECT_TRUE(zor::HookEvent(zor::kDefault, kOtherEvent | zor::kEventUnhook, &Record, &second));

  EXPECT_FALSE(zor::HookEvent(zor::kDefault, kEvent, nullptr, nullptr));
  EXPECT_FALSE(zor::HookEvent(12345, kEvent, &Record, &first)) << "not a system";
  EXPECT_EQ(zor::testing::EventHookCount(kEvent), 0);
}

TEST_F(HostEventsTest, AHandlerMayUnhookItselfWhileTheEventRuns) {
  Calls calls;
  ASSERT_TRUE(zor::HookEvent(zor::kDefault, kEvent, &UnhookSelf, &calls));
  // The raise still counts the handler that removed itself while running; the next raise finds
  // none.
  EXPECT_EQ(zor::testing::RaiseEvent(kEvent), 1);
  EXPECT_EQ(zor::testing::RaiseEvent(kEvent), 0);
  EXPECT_EQ(calls.seen, std::vector<int>{static_cast<int>(kEvent)});
}
