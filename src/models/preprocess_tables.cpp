/*
 * Builds one stage list per key with a record for each model, and later reduces the lists to the
 * pyramid levels in use. A lookup goes from the key through the position map to a list, and from
 * there by model index to the record; MapPreprocessStage supplies the key for a level. BuildLists
 * relies on each list still standing at the position equal to its key, so it must run on the
 * tables as the constructor left them. The settings are held by pointer and must outlive that
 * call.
 */
#include "models/preprocess_tables.h"

#include <cassert>
#include <vector>

#include "settings/search_settings.h"

CPreprocessTables::CPreprocessTables(const CGeoSearchSettings* settings, std::int64_t modelCount,
                                     std::int32_t largestKey)
    : m_settings(settings), m_modelCount(modelCount) {
  for (std::int32_t key = 0; key <= largestKey; ++key) {
    m_stageLists.SetCursor(m_stageLists.GetLast());
    CStageList& list = m_stageLists.InsertAfterCursor()->payload;
    m_keyPositions[key] = key;
    for (std::int64_t i = 0; i < modelCount; ++i) {
      list.SetCursor(list.GetLast());
      list.InsertAfterCursor();
    }
  }
}

CPreprocessTables::CStageList* CPreprocessTables::Find(std::int32_t key) {
  // lower_bound may stop at a larger key, hence the comparison; unlike operator[], it adds no
  // entry for an unknown key.
  const auto it = m_keyPositions.lower_bound(key);
  if (it == m_keyPositions.end() || it->first != key || it->second < 0 ||
      it->second >= m_stageLists.GetCount()) {
    assert(!"stage key without a stage list");
    return nullptr;
  }
  return &m_stageLists.PayloadAtIndex(it->second);
}

CFeatureStage* CPreprocessTables::FindIndex(std::int64_t modelIndex, std::int32_t key) {
  CStageList* list = Find(key);
  if (list == nullptr) return nullptr;
  if (modelIndex < 0 || modelIndex >= list->GetCount()) {
    assert(!"model index outside the stage list");
    return nullptr;
  }
  return &list->PayloadAtIndex(modelIndex);
}

void CPreprocessTables::BuildLists() {
  const std::int64_t first = m_settings->GetWorkingFirstLevel();
  const std::int64_t last = m_settings->GetWorkingLastLevel();

  // The keys whose lists stay, by their creation position.
  std::vector<std::int32_t> keep;
  keep.push_back(kFirstLevelKey);
  if (first != last) {
    keep.push_back(kLastLevelKey);
    // With first level 4 and last level 1, keys 0, 2, 3 and 7 stay and end at positions 0, 1, 2
    // and 3.
    for (std::int64_t level = last + 1; level < first; ++level) {
      keep.push_back(static_cast<std::int32_t>(level));
      m_keyPositions[static_cast<std::int32_t>(level)] = static_cast<std::int32_t>(level - last);
    }
  }
  auto kept = [&keep](std::int32_t p) {
    for (const std::int32_t k : keep) {
      if (k == p) return true;
    }
    return false;
  };

  // RemoveAt leaves the position on the previous node, so MoveNext reaches the next list.
  CLinkedList<CStageList>::Position position = m_stageLists.MakePosition();
  std::int32_t p = 0;
  for (bool more = m_stageLists.MoveToFirst(position); more; more = m_stageLists.MoveNext(position), ++p) {
    if (kept(p)) continue;
    m_stageLists.RemoveAt(position);
    m_keyPositions[p] = -1;
  }
  // Set after the loop, which may have marked the last level's key as removed. When both levels
  // coincide, the two keys lead to the one remaining list at position 0.
  m_keyPositions[kFirstLevelKey] = static_cast<std::int32_t>(first - last);
  m_keyPositions[kLastLevelKey] = 0;
}

std::int32_t MapPreprocessStage(const CPreprocessTables& tables, std::int64_t level) {
  const CGeoSearchSettings* settings = tables.GetSettings();
  if (level == settings->GetWorkingLastLevel()) return CPreprocessTables::kLastLevelKey;
  if (level == settings->GetWorkingFirstLevel()) return CPreprocessTables::kFirstLevelKey;
  if (level < 1 || level > 6) return CPreprocessTables::kFirstLevelKey;
  return static_cast<std::int32_t>(level);
}
