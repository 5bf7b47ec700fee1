#include <gtest/gtest.h>

#include <vector>

#include "support/host_fixture.h"
#include "zor/events.h"

namespace {

class HostEventsTest : public zkeltest::HostTest {};

struct Calls {
  std::vector<int> seen;
};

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
  ASSERT_TRUE(zor::HookEvent(zor::kDefault, 31, &Record, &first));
  ASSERT_TRUE(zor::HookEvent(zor::kDefaultSystem, 31, &Record, &second));
  ASSERT_TRUE(zor::HookEvent(zor::kDefault, 30, &Record, &second));
  EXPECT_EQ(zor::testing::EventHookCount(31), 2);
  EXPECT_EQ(zor::testing::RaiseEvent(31), 2);
  EXPECT_EQ(first.seen, std::vector<int>{31});
  EXPECT_EQ(second.seen, std::vector<int>{31});

  EXPECT_TRUE(zor::HookEvent(zor::kDefault, 31 | zor::kEventUnhook, &Record, &first));
  EXPECT_FALSE(zor::HookEvent(zor::kDefault, 31 | zor::kEventUnhook, &Record, &first)) << "already removed";
  EXPECT_EQ(zor::testing::RaiseEvent(31), 1);
  EXPECT_EQ(first.seen.size(), 1u);
  EXPECT_EQ(second.seen.size(), 2u);
  EXPECT_TRUE(zor::HookEvent(zor::kDefault, 31 | zor::kEventUnhook, &Record, &second));
  EXPECT_TRUE(zor::HookEvent(zor::kDefault, 30 | zor::kEventUnhook, &Record, &second));

  EXPECT_FALSE(zor::HookEvent(zor::kDefault, 31, nullptr, nullptr));
  EXPECT_FALSE(zor::HookEvent(12345, 31, &Record, &first)) << "not a system";
  EXPECT_EQ(zor::testing::EventHookCount(31), 0);
}

TEST_F(HostEventsTest, AHandlerMayUnhookItselfWhileTheEventRuns) {
  Calls calls;
  ASSERT_TRUE(zor::HookEvent(zor::kDefault, 31, &UnhookSelf, &calls));
  EXPECT_EQ(zor::testing::RaiseEvent(31), 1);
  EXPECT_EQ(zor::testing::RaiseEvent(31), 0);
  EXPECT_EQ(calls.seen, std::vector<int>{31});
}
