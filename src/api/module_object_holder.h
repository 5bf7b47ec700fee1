// The holder of one of this module's own objects (a context or a result): the host identifier
// holder of foundation (foundation/host_id_holder.h) whose release goes back through the C
// boundary, ZkelFree.
#pragma once

#include <cstdint>

#include "foundation/host_id_holder.h"

// A context or result of this module, freed through ZkelFree.
class CModuleObjectHolder : public CHostIdHolder {
 public:
  using CHostIdHolder::CHostIdHolder;
  CModuleObjectHolder() noexcept = default;
  // Moving a holder hands its identifier over; the source is left empty.
  CModuleObjectHolder(CModuleObjectHolder&& other) noexcept { TakeFrom(other); }
  CModuleObjectHolder& operator=(CModuleObjectHolder&& other) {
    if (&other != this) TakeFrom(other);
    return *this;
  }
  ~CModuleObjectHolder() override;

 protected:
  std::uint64_t FreeHeld() override;
};
