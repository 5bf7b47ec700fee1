/*
 * Double values are changed in place after two tests, the tag and then the version; the mode picks
 * the direction.
 */
#include "persistence/exchange_value_converter.h"

void CExchangeValueConverter::OnInteger(std::uint32_t, std::int64_t*) {}

bool CExchangeValueConverter::IsConvertedTag(std::uint32_t tag) noexcept {
  const std::uint32_t record = tag & 0xFFFFu;
  return record == 35 || record == 36 || (record >= 103 && record <= 106);
}

void CExchangeValueConverter::OnDouble(std::uint32_t tag, double* value) {
  if (value == nullptr || !IsConvertedTag(tag)) return;
  const double version = StreamVersion();
  // The negated range test also turns away a NaN version.
  if (!(version >= 0.0 && version <= kLastConvertedVersion)) return;
  if (IsReading()) {
    if (*value == kStoredMinusOne) *value = -1.0;
  } else if (*value == -1.0) {
    *value = kStoredMinusOne;
  }
}
