// CExchangeValueConverter: the value observer that a context's stream writer and reader attach
// to their archive. Streams of format versions 0 to 8.9 stored an unset count or index of a few
// records as the unsigned all-ones word 4294967295.0 where newer streams hold -1.0: the reader
// turns the stored word back into -1.0, and the writer of such a stream turns -1.0 into the word.
#pragma once

#include <cstdint>

#include "foundation/stream_version.h"

class CExchangeValueConverter : public CStreamVersion {
 public:
  // The highest format version whose streams hold the unsigned word.
  static constexpr double kLastConvertedVersion = 8.9;
  // The stored word of -1.0.
  static constexpr double kStoredMinusOne = 4294967295.0;

  CExchangeValueConverter() noexcept = default;
  ~CExchangeValueConverter() override = default;

  // Integers pass unchanged.
  void OnInteger(std::uint32_t tag, std::int64_t* value) override;
  // Converts the value of a record whose tag's low 16 bits are 35, 36 or 103 to 106, when the
  // stream's format version lies in [0, 8.9]; every other value passes unchanged.
  void OnDouble(std::uint32_t tag, double* value) override;

  // Whether values under the tag are converted at all (the low 16 bits decide).
  static bool IsConvertedTag(std::uint32_t tag) noexcept;
};
