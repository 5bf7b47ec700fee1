// A fixture that starts every test from the host's start state and clears what the host kept.
#pragma once
#include <gtest/gtest.h>

#include "support/config_folder.h"
#include "zor/host.h"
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
  }
};

}  // namespace zkeltest
