// The model and target edge sets: kinds, construction, the model reset, binding a target and
// attaching the edges of a previous find.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "support/host_fixture.h"

namespace {

// A chain source that counts its destructions.
class CCountedSource final : public CModelSource {
 public:
  // Shared by all instances and not cleared between tests, so each test that reads it sets it to 0
  // first.
  static inline int destroyed = 0;
  CCountedSource() : CModelSource(zor::kDefaultSystem) {}
  ~CCountedSource() override { ++destroyed; }
  std::unique_ptr<CModelSource> Clone() const override { return nullptr; }
  bool ExtractEdges() override { return true; }
  bool BuildChains(CChainList&, zor::ZorId) override { return false; }
};

class ModelEdgeSetTest : public zkeltest::HostTest {};

// The resting state of the feature holders is one empty array each, not zero arrays, so that
// element 0 can be used at once. The capacity check shows that a reset gives back surplus storage.
// A failed ASSERT leaves only this helper; the calling test carries on.
void ExpectOneEmptyArrayPerHolder(const CModelEdgeSet& set) {
  for (const CModelFeatureHolder& holder : set.featureHolders) {
    ASSERT_EQ(holder.GetSize(), 1);
    EXPECT_EQ(holder.GetCapacity(), 1);
    EXPECT_EQ(holder[0].GetSize(), 0);
  }
}

}  // namespace

TEST_F(ModelEdgeSetTest, EachKindAnswersItsCodeThroughTheEdgeSet) {
  const CEdgeSet plain;
  const CModelEdgeSet model;
  const CTargetEdgeSet target;
  // Asking through base pointers makes the check depend on virtual dispatch; a non-virtual
  // KindCode would answer 12 three times.
  const CEdgeSet* sets[] = {&plain, &model, &target};
  const std::int64_t codes[] = {12, 13, 14};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sets[i]->KindCode(), codes[i]);

  std::unique_ptr<CEdgeSet> owned = std::make_unique<CTargetEdgeSet>();  // deleted through the base
  EXPECT_EQ(owned->KindCode(), 14);
}

TEST_F(ModelEdgeSetTest, ConstructionGivesTheInitialValuesAndTheModelReset) {
  const CModelEdgeSet set;
  EXPECT_EQ(set.model, nullptr);
  EXPECT_EQ(set.built, 0);
  // The status starts at 1 although nothing is built yet, so it cannot stand in for the built
  // flag.
  EXPECT_EQ(set.status, 1);
  EXPECT_TRUE(set.candidateFeatures.IsEmpty());
  EXPECT_TRUE(set.selectedFeatures.IsEmpty());
  EXPECT_TRUE(set.restFeatures.IsEmpty());
  ExpectOneEmptyArrayPerHolder(set);

  const CModelFeatureBlock& block = set.featureBlock;
  EXPECT_EQ(block.features.GetSize(), 0);
  EXPECT_EQ(block.values.GetSize(), 0);
  EXPECT_EQ(block.index, -1);
  // The block starts with all bits set instead of zeros, in the words, the bytes and the index of
  // -1 alike. Code that clears it to zero would not restore the initial state.
  for (const std::uint64_t word : block.words) EXPECT_EQ(word, ~std::uint64_t{0});
  for (const std::uint8_t byte : block.block) EXPECT_EQ(byte, 0xFF);
  for (const std::int64_t value : set.sourceSettings) EXPECT_EQ(value, -1);
}

TEST_F(ModelEdgeSetTest, ModelResetEmptiesTheFeaturePartAndDropsModelTableAndBuiltFlag) {
  CModelEdgeSet set;
  CCountedSource::destroyed = 0;
  // The set holds the only reference to this source, so dropping it in the reset must destroy the
  // object, which the counter shows at the end.
  set.chainSource.Reset(new CCountedSource);
  set.segmentTable.Reset(new CSegmentTable);
  set.built = 1;
  set.model = reinterpret_cast<CGeoModel*>(&set);  // any non-null address: never used
  // The two holders are disturbed in opposite ways: one has three arrays, the last of them filled,
  // and the other has none. The reset must shrink the first and grow the second to reach one empty
  // array each.
  set.featureHolders[0].SetSize(3);
  set.featureHolders[0][2].SetSize(4);
  set.featureHolders[1].SetSize(0);  // no element at all
  // A null payload is enough to make the list non-empty.
  set.candidateFeatures.AppendPayload(nullptr);

  set.ResetForModel();
  ExpectOneEmptyArrayPerHolder(set);
  EXPECT_TRUE(set.candidateFeatures.IsEmpty());
  EXPECT_EQ(set.model, nullptr);
  EXPECT_EQ(set.built, 0);
  EXPECT_EQ(set.segmentTable.Get(), nullptr);
  EXPECT_EQ(set.chainSource.Get(), nullptr);
  EXPECT_EQ(CCountedSource::destroyed, 1);
}

TEST_F(ModelEdgeSetTest, LevelListsHoldModelEdgeSetsByValue) {
  CLinkedList<CModelEdgeSet> list;
  list.InsertAfterCursor();
  // The second node goes behind the first, so the changed flag must show up at index 1 and leave
  // index 0 at its default. This checks the insertion order and that the payloads are separate
  // objects.
  list.InsertAfterCursor()->payload.built = 1;
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.PayloadAtIndex(0).built, 0);
  EXPECT_EQ(list.PayloadAtIndex(1).built, 1);
  ExpectOneEmptyArrayPerHolder(list.PayloadAtIndex(1));
  list.RemoveAll();  // each set destroyed with its node
  EXPECT_TRUE(list.IsEmpty());
}

// ---- Target edge set ------------------------------------------------------------------------------

TEST_F(ModelEdgeSetTest, TargetSetStartsEmptyWithAFreshModelRecordReference) {
  const CTargetEdgeSet set;
  EXPECT_EQ(set.modelList, nullptr);
  EXPECT_EQ(set.contextData, nullptr);
  EXPECT_EQ(set.lengthTables, nullptr);
  EXPECT_EQ(set.attached, 0);
  EXPECT_TRUE(set.workList.IsEmpty());
  EXPECT_EQ(set.modelRecords.Get(), nullptr);
  // An empty reference already counts itself, so a count of 1 does not mean that an array exists;
  // only Get() tells.
  EXPECT_EQ(set.modelRecords.GetCount(), 1u);
  EXPECT_EQ(set.voteGrids.GetSize(), 0);
  EXPECT_EQ(set.angleHistograms.GetSize(), 0);
  EXPECT_EQ(set.cellWeights.GetRows(), 0);
  EXPECT_EQ(set.similarityRatios.GetSize(), 0);
  EXPECT_EQ(set.recordLists.GetGrowStep(), 1);
}

TEST_F(ModelEdgeSetTest, BindingGivesANewEmptyModelRecordArrayEachTimeAndStoresTheBindings) {
  CGeoSearchSettings settings(zor::kDefaultSystem);
  CGeoModelPtrList models;
  auto* data = reinterpret_cast<CModelPrepData*>(&models);  // any non-null address: never used
  auto* tables = reinterpret_cast<CChainLengthTables*>(&settings);  // the same
  CTargetEdgeSet set;

  set.Bind(&settings, &models, data);
  // Has to follow Bind, because Bind clears the length tables, as the second binding below shows.
  set.BindLengthTables(tables);
  ASSERT_NE(set.modelRecords.Get(), nullptr);
  EXPECT_EQ(set.settings, &settings);
  EXPECT_EQ(set.modelList, &models);
  EXPECT_EQ(set.contextData, data);
  EXPECT_EQ(set.lengthTables, tables);

  // A find that ran: records, per-find tables, attached edges.
  set.modelRecords->SetSize(3);
  // Besides raising the count to 2, this copy keeps the old array alive across the next Bind.
  // Without it the allocator could hand out the same address again, and comparing the two pointers
  // would prove nothing.
  const CSharedFindModelRecords first = set.modelRecords;  // a stage still holds the old array
  EXPECT_EQ(first.GetCount(), 2u);
  set.voteGrids.SetSize(2);
  set.angleHistograms.SetSize(2);
  set.lengthWeights.SetDimensions(2, 3, false);
  set.similarityRatios.SetSize(2);
  set.activeRecordCounts.SetSize(2);
  set.workList.AppendPayload(nullptr);
  set.attached = 1;

  // Rebinding must replace the record array, not empty it: a holder of the old one still sees its
  // 3 records, while the set starts with none.
  set.Bind(&settings, &models, nullptr);
  ASSERT_NE(set.modelRecords.Get(), nullptr);
  EXPECT_NE(set.modelRecords.Get(), first.Get());
  EXPECT_EQ(set.modelRecords->GetSize(), 0);
  EXPECT_EQ(first.GetCount(), 1u) << "the old reference was dropped";
  EXPECT_EQ(first->GetSize(), 3);
  EXPECT_EQ(set.contextData, nullptr);
  EXPECT_EQ(set.lengthTables, nullptr) << "a new binding drops the length tables";
  EXPECT_EQ(set.settings, &settings);
  // Null data, zero capacity and a null row table show that the storage itself is released, which
  // a size of 0 alone would not.
  EXPECT_EQ(set.voteGrids.GetData(), nullptr);
  EXPECT_EQ(set.angleHistograms.GetCapacity(), 0);
  EXPECT_EQ(set.lengthWeights.GetRowTable(), nullptr);
  EXPECT_EQ(set.similarityRatios.GetSize(), 0);
  EXPECT_EQ(set.activeRecordCounts.GetData(), nullptr);
  EXPECT_TRUE(set.workList.IsEmpty());
  EXPECT_EQ(set.attached, 0);
}

TEST_F(ModelEdgeSetTest, AttachingWithoutASourceChangesNothing) {
  CTargetEdgeSet set;
  CSharedChainList chains(new CChainList);
  const CChainList* before = set.chainList.Get();
  // The source decides whether anything happens. A valid chain list passed without one is ignored,
  // and its count stays at 1.
  set.AttachEdges(nullptr, &chains);
  EXPECT_EQ(set.attached, 0);
  EXPECT_EQ(set.chainList.Get(), before);
  EXPECT_EQ(chains.GetCount(), 1u);
  EXPECT_EQ(set.chainSource.Get(), nullptr);
}

// The source count runs 1, 2, 2, 3 and back to 1 as sets attach, attach again and go out of scope;
// the object is destroyed only when the outermost reference goes.
TEST_F(ModelEdgeSetTest, AttachingSharesBothReferencesOnceAndEverySharedObjectIsFreedOnce) {
  CCountedSource::destroyed = 0;
  {
    CSharedModelSource source(new CCountedSource);
    CSharedChainList chains(new CChainList);
    {
      CTargetEdgeSet set;
      set.AttachEdges(&source, &chains);
      EXPECT_EQ(set.attached, 1);
      EXPECT_EQ(set.chainSource.Get(), source.Get());
      EXPECT_EQ(set.chainList.Get(), chains.Get());
      EXPECT_EQ(source.GetCount(), 2u);
      EXPECT_EQ(chains.GetCount(), 2u);

      // Attaching must recognise references it already holds. Counting them again would leave the
      // count above zero after the set is gone, and the source would not be destroyed.
      set.AttachEdges(&source, &chains);  // the same edges again: one count each
      EXPECT_EQ(source.GetCount(), 2u);
      EXPECT_EQ(chains.GetCount(), 2u);

      CTargetEdgeSet second;
      // The chain list is optional: the set counts as attached with the source alone.
      second.AttachEdges(&source, nullptr);  // the source alone: the chain list stays
      EXPECT_EQ(second.attached, 1);
      EXPECT_EQ(source.GetCount(), 3u);
      EXPECT_EQ(second.chainList.Get(), nullptr);
    }
    // Both sets are gone here and have given back one reference each, so only the local handles
    // remain and nothing has been destroyed yet.
    EXPECT_EQ(source.GetCount(), 1u);
    EXPECT_EQ(chains.GetCount(), 1u);
    EXPECT_EQ(CCountedSource::destroyed, 0);
  }
  // Exactly 1 rules out both a leak, which would give 0, and a second destruction.
  EXPECT_EQ(CCountedSource::destroyed, 1);
}
