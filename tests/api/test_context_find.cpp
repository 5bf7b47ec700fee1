// The context's find around a test-double find driver: its passes, and what it copies into the
// result (occurrences, model copies, edge shares, scale, kind and time-out).
#include <cstdint>
#include <vector>

#include "api/control_inquire_support.h"
#include "engine/geo_result.h"
#include "edges/chains/chain_list.h"
#include "numerics/occurrence_record.h"
#include "zor/buffers.h"

namespace {

using zkeltest::ControlInquireTest;
using zkeltest::CPlainModel;

// A context whose find driver notes the working level of each pass and appends given records.
class CDriverContext : public CGeoContext {
 public:
  CDriverContext() : CGeoContext(zor::kDefaultSystem) {}
  std::vector<std::int64_t> levels;
  // Records added by each pass; 0 lets a find run without finding anything.
  std::int64_t appendPerPass = 0;
  bool timeOut = false;

 protected:
  // Takes the place of the search in each pass. The target is never read, which is why these tests
  // can call Find with target 0.
  bool FindAtLevel(const CFindTarget&, CObjArray<COccurrenceRecord>& records, CGeoResult*) override {
    levels.push_back(GetSettings().GetWorkingLevel());
    // The array is grown from its present size, not set to a fixed one, so the records of an
    // earlier pass stay: two passes of 1 leave 2.
    const std::int64_t size = records.GetSize();
    records.SetSize(size + appendPerPass);
    if (timeOut) GetSettings().RequestStop();
    return true;
  }
};

class ContextFindTest : public ControlInquireTest {
 protected:
  // One model with a built edge set whose chain list is shared.
  void AddModelWithEdges(CGeoContext& context) {
    // The context owns the model from here on; no test deletes it.
    context.AppendModel(new CPlainModel());
    CGeoContext::CEdgeSetList& sets = context.GetFirstLevelEdgeSets();
    // The new set is addressed below as the last one, so the cursor goes to the end before adding.
    // Set i then belongs to model i.
    sets.SetCursor(sets.GetLast());
    sets.AddNew();
    context.FirstLevelEdgeSet(sets.GetCount() - 1).chainList.Reset(new CChainList());
  }
};

TEST_F(ContextFindTest, FirstSearchModeRunsTwoPassesWhenTheLevelsDiffer) {
  CDriverContext context;
  CGeoResult result(zor::kDefaultSystem);
  // The passes go from the first level to the last, here from 2 to 0.
  context.GetSettings().SetWorkingFirstLevel(2);
  context.GetSettings().SetWorkingLastLevel(0);
  context.appendPerPass = 1;
  context.Find(0, &result, 4);
  EXPECT_EQ(context.levels, (std::vector<std::int64_t>{2, 0}));
  // The scale is that of the last level searched: level 0 gives 1.0, and level 1 in the second
  // half of the test gives 0.5.
  EXPECT_EQ(result.GetLevelScale(), 1.0);
  EXPECT_EQ(result.GetOccurrenceCount(), 2) << "the second pass sees the first one's records";
  EXPECT_EQ(result.GetContextType(), 8192);

  // With equal first and last levels a second pass would repeat the first, so one pass is
  // expected.
  CDriverContext equal;
  equal.GetSettings().SetWorkingFirstLevel(1);
  equal.GetSettings().SetWorkingLastLevel(1);
  CGeoResult other(zor::kDefaultSystem);
  equal.Find(0, &other, 4);
  EXPECT_EQ(equal.levels, (std::vector<std::int64_t>{1}));
  EXPECT_EQ(other.GetLevelScale(), 0.5);
}

TEST_F(ContextFindTest, NothingFoundStillCopiesEveryModel) {
  CDriverContext context;
  AddModelWithEdges(context);
  AddModelWithEdges(context);
  CGeoResult result(zor::kDefaultSystem);
  context.Find(0, &result, 4);
  EXPECT_EQ(result.GetOccurrenceCount(), 0);
  EXPECT_EQ(result.GetOccurrences().GetData(), nullptr) << "no storage";
  ASSERT_EQ(result.GetModelCopies().GetSize(), 2);
  EXPECT_NE(result.GetModelCopies()[0], nullptr);
  // The result gets a model object of its own, whereas the chain list checked below is the same
  // object, held by count: one share for the context's set and one for the result.
  EXPECT_NE(result.GetModelCopies()[0], context.GetModel(0));
  ASSERT_EQ(result.GetModelEdges().GetSize(), 2);
  EXPECT_EQ(result.GetModelEdges()[1].Get(), context.FirstLevelEdgeSet(1).chainList.Get());
  EXPECT_EQ(context.FirstLevelEdgeSet(0).chainList.GetCount(), 2u);

  // After the reset and another find the count is 2 again and not 3, so shares do not pile up when
  // a result is reused.
  result.Reset();
  context.Find(0, &result, 4);
  EXPECT_EQ(context.FirstLevelEdgeSet(0).chainList.GetCount(), 2u) << "a second find keeps the shares";
}

TEST_F(ContextFindTest, ControlledModesMarkTheResultAndAFirstModeFindMarksItBack) {
  CDriverContext controlled;
  // Kind 3 runs a single pass and marks the result 32768. The same result then goes to a context
  // of the default kind, which has to mark it 8192 again.
  controlled.SetKind(3);
  CGeoResult result(zor::kDefaultSystem);
  controlled.Find(0, &result, 4);
  EXPECT_EQ(controlled.levels.size(), 1u);
  EXPECT_EQ(result.GetContextType(), 32768);
  CDriverContext general;
  result.Reset();
  general.Find(0, &result, 4);
  EXPECT_EQ(result.GetContextType(), 8192);
}

TEST_F(ContextFindTest, TimeOutAddsItsWarningOnce) {
  CDriverContext context;
  context.timeOut = true;
  CGeoResult result(zor::kDefaultSystem);
  context.Find(0, &result, 4);
  // This find times out as well, since the double's flag stays set. The warnings live in the
  // settings and outlast a find, so the second one must not add 10 again.
  context.Find(0, &result, 4);
  EXPECT_TRUE(result.IsTimedOut());
  ASSERT_EQ(context.GetSettings().GetWarnings().GetSize(), 1);
  EXPECT_EQ(context.GetSettings().GetWarnings()[0], 10);
}

TEST_F(ContextFindTest, SaveTargetEdgesMakesThemAvailable) {
  CDriverContext context;
  CGeoResult result(zor::kDefaultSystem);
  double on = -9997.0;
  // The switch has to be set before the find, because the find is what notes in the result that
  // target edges are available.
  context.ExchangeValue(Z_SAVE_TARGET_EDGES, &on, CObjectRoot::kModeControl);
  context.Find(0, &result, 4);
  EXPECT_TRUE(result.GetTargetEdgesAvailable());
}

TEST_F(ContextFindTest, ThroughTheExportTheResultReceivesTheOccurrences) {
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    const zor::ZorId id = NewContext();
    auto* context = new CDriverContext();
    // The old object is fetched before the swap, since afterwards the id leads to the new one. The
    // test deletes the old object; the new one stays with the id.
    CGeoContext* old = Context(id);
    zor::ReplaceObject(0, id, context);
    delete old;
    context->appendPerPass = 3;
    // The context swapped in never went through preprocessing, so it is marked by hand before the
    // exported find uses it.
    context->SetPreprocessed(true);
    const zor::ZorId result = NewResult();
    const zor::ZorId target = zor::AllocateBuffer(zor::kDefaultSystem, 32, 32, zor::kTypeUnsigned8, zor::kAttributeImage);
    ZkelFind(id, target, result);
    EXPECT_EQ(TakeReport().first, 0);
    EXPECT_EQ(static_cast<CGeoResult*>(zor::InquireObjectPointer(result))->GetOccurrenceCount(), 3);
    zor::FreeBuffer(target);
  });
}

}  // namespace
