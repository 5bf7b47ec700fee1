// CFeatureStage: the record of one preprocessing stage of one model in the preprocessing tables.
#pragma once

#include <cstdint>

#include "foundation/search_record.h"

class CFeatureStage {
 public:
  CFeatureStage() noexcept = default;

  // valid = (feature count > 0); when valid the stage counts as built, otherwise its error code
  // becomes 3 (no positively weighted edges).
  void Validate() noexcept {
    m_valid = m_featureCount > 0 ? 1 : 0;
    if (m_valid != 0) {
      m_built = 1;
    } else {
      m_errorCode = kRecordNoUsableItem;
    }
  }

  bool IsValid() const noexcept { return m_valid != 0; }
  std::int64_t GetFeatureCount() const noexcept { return m_featureCount; }
  void SetFeatureCount(std::int64_t count) noexcept { m_featureCount = count; }
  std::int64_t GetErrorCode() const noexcept { return m_errorCode; }
  void SetErrorCode(std::int64_t code) noexcept { m_errorCode = code; }
  bool IsBuilt() const noexcept { return m_built != 0; }
  void SetBuilt(bool built) noexcept { m_built = built ? 1 : 0; }

 private:
  std::uint8_t m_valid = 0;
  std::int64_t m_featureCount = -1;
  std::int64_t m_errorCode = 0;
  std::uint8_t m_built = 0;
};
