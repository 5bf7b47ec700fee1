/*
 * Frees a held context or result identifier through ZkelFree.
 */
#include "api/module_object_holder.h"

#include "zorkel/zorkel.h"

// Reset runs here because, once the base destructor runs, a virtual call no longer reaches this
// class's FreeHeld.
CModuleObjectHolder::~CModuleObjectHolder() { CHostIdHolder::Reset(0, 1); }

std::uint64_t CModuleObjectHolder::FreeHeld() {
  ZkelFree(static_cast<ZorId>(m_held));
  return 0;
}
