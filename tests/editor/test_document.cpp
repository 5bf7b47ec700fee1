// The editor document: its context, the selected model and the finds it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "editor/core/document.h"
#include "editor/core/window_scope.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/calls.h"
#include "zor/objects.h"
#include "zor/testing.h"
#include "zorkel/zorkel.h"

namespace {

// Drives CDoc against a geometric context that the fixture owns, and judges it by the state it
// keeps and by the host calls that get recorded. Tests hand the context over through a launch
// record, add circles as models where they need them, and pass RunFind a target buffer. What a
// find did then shows in the result cell, in findTime and in the order of the recorded names. The
// documents are locals of the tests, so they are gone before TearDown frees the context and the
// buffers.
class DocumentTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &context_);
    ASSERT_NE(context_, 0);
  }
  void TearDown() override {
    ZkelFree(context_);
    for (ZorId buffer : buffers_) zor::FreeBuffer(buffer);
    HostTest::TearDown();
  }

  void AddCircles(int count) {
    // Each circle gets its own value: AddCircles(3) passes 10, 11 and 12 and makes the models 0 to
    // 2.
    for (int i = 0; i < count; ++i) ZkelDefineDouble(context_, Z_CIRCLE, Z_DEFAULT, 10.0 + i, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT);
  }
  void Open(CDoc& doc) const {
    // The second value is the model index, so the document starts on model 0 even while the
    // context is still empty.
    const CEditorLaunchRecord record{context_, 0, zor::kDefaultSystem, 0, 1, 1};
    doc.SetContext(record);
  }
  CImageEntry Target(ZorInt64 width, ZorInt64 height) {
    CImageEntry entry;
    entry.target = zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8, 20);
    // The entry only carries the id; TearDown frees the buffer, so a test may pass the entry as a
    // temporary.
    buffers_.push_back(entry.target);
    return entry;
  }
  static std::vector<std::u16string> CallNames() {
    std::vector<std::u16string> names;
    for (const zor::RecordedCall& call : zor::RecordedCalls()) names.push_back(call.name);
    return names;
  }
  static long Count(const std::vector<std::u16string>& names, const std::u16string& name) {
    return std::count(names.begin(), names.end(), name);
  }

  ZorId context_ = 0;
  std::vector<ZorId> buffers_;
};

TEST_F(DocumentTest, StartsEmptyAndTakesTheLaunchRecord) {
  CDoc doc;
  EXPECT_EQ(doc.selectedModel, -1);
  EXPECT_EQ(doc.contextWindow, 1);
  EXPECT_EQ(doc.self, &doc);
  EXPECT_EQ(doc.brushValues[0], 15);
  EXPECT_EQ(doc.findImage.pending, -1);
  EXPECT_EQ(doc.result.Cell(), nullptr);
  EXPECT_STREQ(doc.GetRuntimeClass()->m_lpszClassName, "CDoc");
  // Index 4 is past the end of this empty context. SetContext does not clamp; that is left to
  // SelectModel.
  const CEditorLaunchRecord record{context_, 4, zor::kDefaultSystem, 1, 0, 0};
  doc.SetContext(record);
  EXPECT_EQ(doc.contextId, context_);
  EXPECT_EQ(doc.selectedModel, 4);  // stored unchanged
  EXPECT_EQ(doc.inquireOnly, 1);
  EXPECT_EQ(doc.contextWindow, 0);
  // The record holds no type, yet the document ends up with the one SetUp allocated the context
  // with.
  EXPECT_EQ(doc.contextType, Z_GEOMETRIC);
}

TEST_F(DocumentTest, SelectionIsClampedToTheModels) {
  CDoc doc;
  Open(doc);
  doc.SelectModel(0);
  EXPECT_EQ(doc.selectedModel, -1);  // an empty context
  AddCircles(3);
  // With three models the last index is 2, so 5 becomes 2, while anything below zero, such as -7,
  // becomes -1 for no selection.
  doc.SelectModel(5);
  EXPECT_EQ(doc.selectedModel, 2);
  doc.SelectModel(-7);
  EXPECT_EQ(doc.selectedModel, -1);
  doc.SelectModel(kAllModels);
  EXPECT_EQ(doc.selectedModel, kAllModels);
}

TEST_F(DocumentTest, SyntheticSelectionAsksOnlyForAModel) {
  AddCircles(1);
  CDoc doc;
  Open(doc);
  for (ZorInt64 selection : {ZorInt64{-1}, kAllModels}) {
    // Written straight to the field so that SelectModel's clamping plays no part. With the calls
    // cleared in each round, an empty record proves the answer came without asking the host.
    doc.selectedModel = selection;
    zor::ClearRecordedCalls();
    EXPECT_FALSE(doc.IsSyntheticModelSelected());
    EXPECT_TRUE(zor::RecordedCalls().empty());
  }
  doc.SelectModel(0);
  EXPECT_TRUE(doc.IsSyntheticModelSelected());
}

TEST_F(DocumentTest, SmallTargetIsNotSearchedAndLetsTheResultGo) {
  AddCircles(1);
  CDoc doc;
  Open(doc);
  doc.RunFind(Target(64, 64));
  ASSERT_NE(doc.result.Cell(), nullptr);
  // Copied out of the cell, because the next run lets the cell go and the id is still needed to
  // see that its object was freed.
  const ZorId first = *doc.result.Cell();
  ASSERT_NE(zor::InquireObjectType(first), 0);
  zor::ClearRecordedCalls();
  // A nonzero value, so that the 0.0 below shows a reset and not just the initial state.
  doc.findTime = 5.0;
  // One short side is enough to refuse the target: 15 is too narrow although the height is 100.
  doc.RunFind(Target(15, 100));
  EXPECT_EQ(doc.findTime, 0.0);
  EXPECT_EQ(doc.result.Cell(), nullptr);
  EXPECT_EQ(zor::InquireObjectType(first), 0);
  EXPECT_EQ(Count(CallNames(), u"ZkelFind"), 0);
}

TEST_F(DocumentTest, EachGeometricFindSetsEdgeSavingAndReplacesTheResult) {
  AddCircles(1);
  CDoc doc;
  Open(doc);
  const CImageEntry target = Target(64, 64);
  zor::ClearRecordedCalls();
  doc.RunFind(target);
  const ZorId first = *doc.result.Cell();
  doc.RunFind(target);
  EXPECT_EQ(zor::InquireObjectType(first), 0);
  EXPECT_NE(zor::InquireObjectType(*doc.result.Cell()), 0);
  const std::vector<std::u16string> names = CallNames();
  EXPECT_EQ(Count(names, u"ZkelFind"), 2);
  // Every find comes after its result's edge-saving control.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] != u"ZkelFind") continue;
    // Guards names[i - 1]: with an unsigned i of 0 the index would wrap around.
    ASSERT_GE(i, 1u);
    EXPECT_EQ(names[i - 1], u"ZkelControl");
  }
}

TEST_F(DocumentTest, FindTimeIsInMilliseconds) {
  AddCircles(1);
  CDoc doc;
  Open(doc);
  const CImageEntry target = Target(64, 64);
  zor::testing::SetClock(10.0);
  // A find timed over n steps of the clock lasts n * 0.25 s, which is n * 250 ms. A time left in
  // seconds, such as 0.25, would fail the remainder check. Quarters are exact in binary, so
  // comparing with 0.0 is sound.
  zor::testing::SetClockStepPerRead(0.25);
  doc.RunFind(target);
  zor::testing::ReleaseClock();
  // Every read of the clock moves it on by a quarter second.
  EXPECT_GT(doc.findTime, 0.0);
  EXPECT_EQ(std::fmod(doc.findTime, 250.0), 0.0);
}

TEST_F(DocumentTest, FailedResultAllocationSkipsTheFind) {
  CDoc doc;
  Open(doc);
  doc.contextType = 5;  // no result of this type can be made
  zor::ClearRecordedCalls();
  doc.RunFind(Target(64, 64));
  // Unlike after a small target, there is a cell here, but it holds 0. Code that reads the result
  // has to allow for both a null cell and a zero id.
  ASSERT_NE(doc.result.Cell(), nullptr);
  EXPECT_EQ(*doc.result.Cell(), 0);
  EXPECT_EQ(doc.findTime, 0.0);
  const std::vector<std::u16string> names = CallNames();
  EXPECT_EQ(Count(names, u"ZkelFind"), 0);
  EXPECT_EQ(Count(names, u"ZkelControl"), 0);
}

}  // namespace
