// CWorkingLevelRestore: puts the settings' working level on a given level when a preprocessing
// step ends, however it ends (a step that works at other levels meanwhile).
#pragma once

#include <cstdint>

#include "settings/search_settings.h"

class CWorkingLevelRestore {
 public:
  CWorkingLevelRestore(CGeoSearchSettings& settings, std::int64_t level) noexcept
      : m_settings(settings), m_level(level) {}
  ~CWorkingLevelRestore() { m_settings.SetWorkingLevel(m_level); }
  CWorkingLevelRestore(const CWorkingLevelRestore&) = delete;
  CWorkingLevelRestore& operator=(const CWorkingLevelRestore&) = delete;

 private:
  CGeoSearchSettings& m_settings;
  std::int64_t m_level;
};
