// CStatisticsResultHolder: a holder of an image-library result object (the statistics of an
// accumulator view), freed through the image library's result release.
#pragma once

#include <cstdint>

#include "foundation/host_id_holder.h"

class CStatisticsResultHolder : public CHostIdHolder {
 public:
  CStatisticsResultHolder() noexcept = default;
  ~CStatisticsResultHolder() override;

  // Allocates a result of the kind for `entries` results on the system and holds it (owned), the
  // result held before freed; answers the new identifier (0 when the library refused).
  std::uint64_t Allocate(std::uint64_t system, std::int64_t entries, std::int64_t kind);

 protected:
  std::uint64_t FreeHeld() override;
};
