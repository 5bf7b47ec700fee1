/*
 * Holds one host identifier and, if the holder owns it, releases it when the holder is refilled,
 * emptied or destroyed. The base does the bookkeeping in Reset and TakeFrom, while each kind of
 * holder supplies the matching host release call in FreeHeld. The info holder also keeps a buffer
 * descriptor in step with the identifier.
 */
#include "foundation/host_id_holder.h"

#include <utility>

#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/objects.h"

// Setting the identifier already held frees nothing and only updates ownership. FreeHeld reads
// m_held, so the old value must stay until it has run. The result is that of the release, or the
// previous identifier when nothing was released.
std::uint64_t CHostIdHolder::Reset(std::uint64_t newId, std::uint32_t newNotOwned) {
  std::uint64_t result = m_held;
  if (m_held != newId && m_held != 0 && m_notOwned == 0) result = FreeHeld();
  m_held = newId;
  m_notOwned = newNotOwned;
  return result;
}

void CHostIdHolder::TakeFrom(CHostIdHolder& other) {
  const std::uint64_t id = other.m_held;
  const std::uint32_t notOwned = static_cast<std::uint32_t>(other.m_notOwned);
  // Emptied first, so that the other holder's destructor does not release the identifier as well.
  other.m_held = 0;
  other.m_notOwned = 1;
  CHostIdHolder::Reset(id, notOwned);
}

// Each destructor empties the holder with its own release call, before the base part ends.

CHostBufferHolder::~CHostBufferHolder() { CHostIdHolder::Reset(0, 1); }

std::uint64_t CHostBufferHolder::FreeHeld() {
  return zor::FreeBuffer(static_cast<zor::ZorId>(m_held)) ? 1 : 0;
}

CHostBufferInfoHolder::CHostBufferInfoHolder(CHostBufferInfoHolder&& other) noexcept
    : CHostBufferHolder(std::move(other)) {
  // The base constructor took only the base part, so m_info is still intact here.
  m_info = other.m_info;
  other.m_info = 0;
}

CHostBufferInfoHolder& CHostBufferInfoHolder::operator=(CHostBufferInfoHolder&& other) {
  if (&other != this) {
    const std::uint64_t info = other.m_info;
    other.m_info = 0;
    TakeFrom(other);
    // Set last, because releasing the old buffer inside TakeFrom runs FreeHeld, which zeroes
    // m_info.
    m_info = info;
  }
  return *this;
}

CHostBufferInfoHolder::~CHostBufferInfoHolder() { Reset(0, 1); }

std::uint64_t CHostBufferInfoHolder::Reset(std::uint64_t newId, std::uint32_t newNotOwned) {
  // The old buffer is released first; for a nonzero newId the descriptor then replaces this result
  // as the answer.
  const std::uint64_t result = CHostIdHolder::Reset(newId, newNotOwned);
  if (newId == 0) {
    m_info = 0;  // a holder without a buffer keeps no descriptor of one
    return result;
  }
  m_info = static_cast<std::uint64_t>(
      zor::InquireBufferDescriptor(static_cast<zor::ZorId>(newId)));
  return m_info;
}

std::uint64_t CHostBufferInfoHolder::FreeHeld() {
  const std::uint64_t result = CHostBufferHolder::FreeHeld();
  m_info = 0;
  return result;
}

CHostObjectHolder::~CHostObjectHolder() { CHostIdHolder::Reset(0, 1); }

std::uint64_t CHostObjectHolder::FreeHeld() {
  return zor::ReleaseHostObject(static_cast<zor::ZorId>(m_held)) ? 1 : 0;
}

CCalibrationHolder::~CCalibrationHolder() { CHostIdHolder::Reset(0, 1); }

std::uint64_t CCalibrationHolder::FreeHeld() {
  return zor::ReleaseCalibration(static_cast<zor::ZorId>(m_held)) ? 1 : 0;
}
