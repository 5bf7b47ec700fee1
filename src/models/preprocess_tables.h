// CPreprocessTables: the stage records of the controlled search modes, one stage list per pyramid
// level in use with one CFeatureStage per model (record i belonging to model i), reached through a
// stage key (0 the last level, 7 the first, 1 to 6 an intermediate level). The context owns the
// tables; it clears them (Clear) before it frees them.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/linked_list.h"
#include "models/feature_stage.h"

class CPreprocessTables {
 public:
  using CStageList = CLinkedList<CFeatureStage>;

  CPreprocessTables() = default;
  CPreprocessTables(const CPreprocessTables&) = delete;
  CPreprocessTables& operator=(const CPreprocessTables&) = delete;
  virtual ~CPreprocessTables() { Clear(); }

  // Destroys every stage record and every stage list, and empties the key map.
  void Clear() noexcept {
    m_stageLists.RemoveAll();
    m_keyPositions.clear();
  }

  CLinkedList<CStageList>& StageLists() noexcept { return m_stageLists; }
  std::map<std::int32_t, std::int32_t>& KeyPositions() noexcept { return m_keyPositions; }

 private:
  CLinkedList<CStageList> m_stageLists;
  // Stage key -> position of its stage list in m_stageLists (-1 for a removed list).
  std::map<std::int32_t, std::int32_t> m_keyPositions;
};
