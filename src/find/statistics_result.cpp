/*
 * Connects the holder to the image library: Allocate hands it a new identifier, FreeHeld releases
 * one.
 */
#include "find/statistics_result.h"

#include "zor/imaging.h"

// Virtual calls made during this destructor still reach this FreeHeld; the base destructor's would
// not.
CStatisticsResultHolder::~CStatisticsResultHolder() { CHostIdHolder::Reset(0, 1); }

std::uint64_t CStatisticsResultHolder::Allocate(std::uint64_t system, std::int64_t entries, std::int64_t kind) {
  const zor::ZorId id = zor::im::AllocateResult(static_cast<zor::ZorId>(system), entries, kind, 0);
  Reset(static_cast<std::uint64_t>(id), 0);
  return static_cast<std::uint64_t>(id);
}

std::uint64_t CStatisticsResultHolder::FreeHeld() { return zor::im::FreeResult(static_cast<zor::ZorId>(m_held)) != 0 ? 1 : 0; }
