// A fixture that starts every test from the host's start state and clears what the host kept.
#pragma once
#include <gtest/gtest.h>

#include "support/config_folder.h"
#include "zor/host.h"
#include "zor/settings.h"
#include "zor/testing.h"

namespace zkeltest {

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    zor::testing::ResetHostState();
    zor::testing::ResetCallCounts();
    zor::ClearLastError();
    zor::ClearRecordedCalls();
    zor::TakeChangeLog();
    zor::TakeBufferControlLog();
    ClearConfigFolder();  // no host setting from an earlier test
    // Editor windows wait for a user: the host refuses them unless a test opens one itself.
    zor::SetDisplayGuard(1);
  }
};

// A host test that fails when it leaves a buffer or a host object behind.
class LeakCheckedHostTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    buffersAtStart_ = zor::LiveBufferCount();
    objectsAtStart_ = zor::LiveObjectCount();
  }
  void TearDown() override {
    EXPECT_EQ(zor::LiveBufferCount(), buffersAtStart_) << "a buffer was left behind";
    EXPECT_EQ(zor::LiveObjectCount(), objectsAtStart_) << "a host object was left behind";
    HostTest::TearDown();
  }
  long buffersAtStart_ = 0;
  long objectsAtStart_ = 0;
};

}  // namespace zkeltest
