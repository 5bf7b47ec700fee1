// CPreprocessTables: construction, pruning to the levels in use, key mapping and lookups.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "settings/search_settings.h"
#include "models/preprocess_tables.h"

namespace {

constexpr std::int64_t kModels = 3;

class PreprocessTablesTest : public ::testing::Test {
 protected:
  // Tables for keys 0 to 7 whose records are marked by list (modelIndex = 100 x key + model).
  CPreprocessTables& Make(std::int64_t first, std::int64_t last) {
    // Both levels are set before the tables are built and pruned, because the tables get only a
    // pointer to the settings.
    settings_.SetWorkingFirstLevel(first);
    settings_.SetWorkingLastLevel(last);
    tables_ = std::make_unique<CPreprocessTables>(&settings_, kModels, CPreprocessTables::kFirstLevelKey);
    for (std::int32_t key = 0; key <= 7; ++key) {
      // The marks let a list be recognised after pruning has moved it: key 2, model 1 is marked
      // 201 wherever the list ends up.
      for (std::int64_t i = 0; i < kModels; ++i) tables_->FindIndex(i, key)->modelIndex = 100 * key + i;
    }
    return *tables_;
  }
  std::vector<std::int32_t> Positions() const {
    std::vector<std::int32_t> out;
    // A key without a list gives -1, so the result can be compared whole with the positions of a
    // case.
    for (std::int32_t key = 0; key <= 7; ++key) out.push_back(tables_->PositionOf(key));
    return out;
  }

  // Declared before tables_, so it is destroyed after it; the tables hold a pointer to these
  // settings.
  CGeoSearchSettings settings_{zor::kDefaultSystem};
  std::unique_ptr<CPreprocessTables> tables_;
};

TEST_F(PreprocessTablesTest, ConstructionMakesOneListPerKeyOfFreshRecords) {
  settings_.SetWorkingFirstLevel(2);
  settings_.SetWorkingLastLevel(0);
  CPreprocessTables tables(&settings_, kModels, 7);
  // The last argument is the highest key, so 7 gives the eight lists 0 to 7, and before pruning
  // each key is its own position.
  EXPECT_EQ(tables.StageLists().GetCount(), 8);
  EXPECT_EQ(tables.GetModelCount(), kModels);
  for (std::int32_t key = 0; key <= 7; ++key) {
    EXPECT_EQ(tables.PositionOf(key), key);
    ASSERT_NE(tables.Find(key), nullptr);
    EXPECT_EQ(tables.Find(key)->GetCount(), kModels);
  }
  const CFeatureStage* record = tables.FindIndex(2, 5);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->modelIndex, -1);
  EXPECT_EQ(record->pyramidLevel, -1);
  EXPECT_EQ(record->tolerance, 2.0);
  EXPECT_EQ(record->thirdSwitch, 1);
}

struct CPruneCase {
  const char* name;
  std::int64_t first;
  std::int64_t last;
  // -1 marks a removed key. Two keys may share a position: with first and last level both 2, keys
  // 0 and 7 both point at the single list left, the one created for key 7.
  std::vector<std::int32_t> positions;    // by key 0 to 7
  std::vector<std::int32_t> createdKeys;  // the key each remaining list was created for, in order
  // These are keys, not positions, and need not have a list: level 4 maps to key 4 even where that
  // key was removed.
  std::vector<std::int32_t> mappedKeys;   // MapPreprocessStage of levels 0 to 4
};

// Cases print as their names in listings and failure messages.
void PrintTo(const CPruneCase& c, std::ostream* os) { *os << c.name; }

class PreprocessTablesPruneTest : public PreprocessTablesTest, public ::testing::WithParamInterface<CPruneCase> {};

TEST_P(PreprocessTablesPruneTest, KeepsTheLevelsInUse) {
  const CPruneCase& c = GetParam();
  CPreprocessTables& tables = Make(c.first, c.last);
  tables.BuildLists();
  EXPECT_EQ(Positions(), c.positions);
  ASSERT_EQ(tables.StageLists().GetCount(), static_cast<std::int64_t>(c.createdKeys.size()));
  for (std::size_t p = 0; p < c.createdKeys.size(); ++p) {
    // Model 1's mark names the list's origin. In First3Last1 position 1 must hold 201, so the list
    // of key 2 has moved up with its records intact.
    EXPECT_EQ(tables.StageLists().PayloadAtIndex(static_cast<std::int64_t>(p)).PayloadAtIndex(1).modelIndex,
              100 * c.createdKeys[p] + 1);
  }
  for (std::int32_t key = 0; key <= 7; ++key) {
    // Removed keys are left out, as their null answer is tested only in builds with NDEBUG.
    if (c.positions[static_cast<std::size_t>(key)] < 0) continue;
    EXPECT_EQ(tables.FindIndex(2, key), &tables.StageLists()
                                               .PayloadAtIndex(c.positions[static_cast<std::size_t>(key)])
                                               .PayloadAtIndex(2));
  }
  std::vector<std::int32_t> mapped;
  // For First3Last1, level 1 is the last level and gives key 0, level 3 is the first and gives 7,
  // level 0 also gives 7, and levels 2 and 4 keep their own numbers.
  for (std::int64_t level = 0; level <= 4; ++level) mapped.push_back(MapPreprocessStage(tables, level));
  EXPECT_EQ(mapped, c.mappedKeys);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, PreprocessTablesPruneTest,
    ::testing::Values(
        CPruneCase{"First3Last0", 3, 0, {0, 1, 2, -1, -1, -1, -1, 3}, {0, 1, 2, 7}, {0, 1, 2, 7, 4}},
        CPruneCase{"First3Last1", 3, 1, {0, -1, 1, -1, -1, -1, -1, 2}, {0, 2, 7}, {7, 0, 2, 7, 4}},
        CPruneCase{"First2Last2", 2, 2, {0, -1, -1, -1, -1, -1, -1, 0}, {7}, {7, 1, 0, 3, 4}},
        CPruneCase{"First1Last0", 1, 0, {0, -1, -1, -1, -1, -1, -1, 1}, {0, 7}, {0, 7, 2, 3, 4}}),
    [](const ::testing::TestParamInfo<CPruneCase>& info) { return std::string(info.param.name); });

TEST_F(PreprocessTablesTest, MapPreprocessStageTestsTheLastLevelFirst) {
  // With both levels at 0, level 0 matches the first and the last level alike; the answer 0 and
  // not 7 shows which test comes first. Numbers outside 1 to 6 that are not the last level give 7.
  CPreprocessTables& tables = Make(0, 0);
  EXPECT_EQ(MapPreprocessStage(tables, 0), 0);
  EXPECT_EQ(MapPreprocessStage(tables, 7), 7);
  EXPECT_EQ(MapPreprocessStage(tables, 8), 7);
  EXPECT_EQ(MapPreprocessStage(tables, -1), 7);
  EXPECT_EQ(MapPreprocessStage(tables, 6), 6);
}

#ifdef NDEBUG
TEST_F(PreprocessTablesTest, RemovedAndUnknownKeysAnswerNull) {
  CPreprocessTables& tables = Make(3, 1);
  tables.BuildLists();
  EXPECT_EQ(tables.Find(1), nullptr);
  EXPECT_EQ(tables.FindIndex(0, 1), nullptr);
  EXPECT_EQ(tables.Find(9), nullptr);
  // kModels is one past the last model index, so the lookup has to refuse it although key 0 still
  // has its list.
  EXPECT_EQ(tables.FindIndex(kModels, 0), nullptr);
  EXPECT_NE(tables.FindIndex(kModels - 1, 0), nullptr);
}
#endif

TEST_F(PreprocessTablesTest, ClearDestroysEveryListAndTheKeyMap) {
  CPreprocessTables& tables = Make(3, 0);
  tables.FindIndex(0, 0)->workItems.SetSize(16);  // owned storage the leak check would see
  tables.Clear();
  EXPECT_TRUE(tables.StageLists().IsEmpty());
  EXPECT_TRUE(tables.KeyPositions().empty());
  tables.Clear();  // twice is harmless
  EXPECT_TRUE(tables.StageLists().IsEmpty());
}

}  // namespace
