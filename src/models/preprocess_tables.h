// CPreprocessTables: the stage records of the controlled search modes, one stage list per pyramid
// level in use with one CFeatureStage per model (record i belonging to model i), reached through a
// stage key (0 the last level, 7 the first, 1 to 6 an intermediate level). The context owns the
// tables; it clears them (Clear) before it frees them.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/linked_list.h"
#include "models/feature_stage.h"

class CGeoSearchSettings;

class CPreprocessTables {
 public:
  using CStageList = CLinkedList<CFeatureStage>;

  // The stage key of the first level in use (and the largest key the driver creates).
  static constexpr std::int32_t kFirstLevelKey = 7;
  static constexpr std::int32_t kLastLevelKey = 0;

  // Empty tables: no stage list, no key.
  CPreprocessTables() = default;
  // One stage list per key 0 to largestKey, in key order, each with one new record per model;
  // each key maps to its own number as position. The settings give the levels in use later.
  CPreprocessTables(const CGeoSearchSettings* settings, std::int64_t modelCount, std::int32_t largestKey);
  CPreprocessTables(const CPreprocessTables&) = delete;
  CPreprocessTables& operator=(const CPreprocessTables&) = delete;
  virtual ~CPreprocessTables() { Clear(); }

  // Destroys every stage record and every stage list, and empties the key map.
  void Clear() noexcept {
    m_stageLists.RemoveAll();
    m_keyPositions.clear();
  }

  // The record of a model in the stage list of a key; null (a caller error, asserted in debug
  // builds) for a removed or unknown key or a model index outside the list.
  CFeatureStage* FindIndex(std::int64_t modelIndex, std::int32_t key);
  // The stage list of a key; null (asserted) for a removed or unknown key.
  CStageList* Find(std::int32_t key);

  // Keeps the stage lists of the levels in use (the working first level F and last level L of
  // the settings) and renumbers the key map: afterwards positions 0 to F - L hold the lists of
  // the last level, the intermediate levels upward and the first level; removed keys map to -1.
  void BuildLists();

  // The position the key map holds for a key (-1 for a removed list), or -2 for an unknown key.
  std::int32_t PositionOf(std::int32_t key) const noexcept {
    const auto it = m_keyPositions.find(key);
    return it == m_keyPositions.end() ? -2 : it->second;
  }

  const CGeoSearchSettings* GetSettings() const noexcept { return m_settings; }
  std::int64_t GetModelCount() const noexcept { return m_modelCount; }
  CLinkedList<CStageList>& StageLists() noexcept { return m_stageLists; }
  std::map<std::int32_t, std::int32_t>& KeyPositions() noexcept { return m_keyPositions; }

 private:
  CLinkedList<CStageList> m_stageLists;
  const CGeoSearchSettings* m_settings = nullptr;
  std::int64_t m_modelCount = 0;
  // Stage key -> position of its stage list in m_stageLists (-1 for a removed list).
  std::map<std::int32_t, std::int32_t> m_keyPositions;
};

// The stage key of a level: the last level in use gives 0 (tested first), the first level in use
// 7, a level outside 1 to 6 gives 7, any other level itself.
std::int32_t MapPreprocessStage(const CPreprocessTables& tables, std::int64_t level);
