// Holders of host identifiers: each binds one 64-bit identifier to the lifetime of an object and
// frees it when it is given another one, when it is released and when it is destroyed, unless
// it was told that it does not own the identifier. The kinds differ only in the call that frees
// their identifier.
#pragma once

#include <cstdint>

class CHostIdHolder {
 public:
  CHostIdHolder() noexcept = default;
  CHostIdHolder(std::uint64_t id, std::uint32_t notOwned) noexcept : m_held(id), m_notOwned(notOwned) {}
  CHostIdHolder(const CHostIdHolder&) = delete;
  CHostIdHolder& operator=(const CHostIdHolder&) = delete;
  // The destructor of each concrete holder frees an owned identifier; nothing is left here.
  virtual ~CHostIdHolder() = default;

  // Holds newId with the given not-owned flag. The identifier held before is freed when it
  // differs from newId, is not 0 and is owned. Returns the result of the release when one was
  // made, else the identifier held before.
  virtual std::uint64_t Reset(std::uint64_t newId, std::uint32_t newNotOwned);

  // Frees the held identifier (when owned) and leaves the holder empty and owning nothing.
  void Release() { Reset(0, 1); }

  std::uint64_t GetId() const noexcept { return m_held; }
  bool IsOwned() const noexcept { return m_notOwned == 0; }

 protected:
  // Frees the held identifier through the host.
  virtual std::uint64_t FreeHeld() = 0;

  // Takes over the identifier and flag of another holder, which is left empty without a release;
  // an owned identifier held here before is freed.
  void TakeFrom(CHostIdHolder& other);

  std::uint64_t m_held = 0;
  std::uint64_t m_notOwned = 0;  // 1: the identifier belongs to someone else
};

// A host image buffer, freed by the host's buffer release.
class CHostBufferHolder : public CHostIdHolder {
 public:
  using CHostIdHolder::CHostIdHolder;
  CHostBufferHolder() noexcept = default;
  // Moving a holder hands its identifier over; the source is left empty.
  CHostBufferHolder(CHostBufferHolder&& other) noexcept { TakeFrom(other); }
  CHostBufferHolder& operator=(CHostBufferHolder&& other) {
    if (&other != this) TakeFrom(other);
    return *this;
  }
  ~CHostBufferHolder() override;

 protected:
  std::uint64_t FreeHeld() override;
};

// A host buffer with one value inquired for it: the address of the host's descriptor of the
// buffer, inquired whenever the holder is given a buffer and cleared when it holds none.
class CHostBufferInfoHolder : public CHostBufferHolder {
 public:
  CHostBufferInfoHolder() noexcept = default;
  CHostBufferInfoHolder(CHostBufferInfoHolder&& other) noexcept;
  CHostBufferInfoHolder& operator=(CHostBufferInfoHolder&& other);
  ~CHostBufferInfoHolder() override;

  // The base Reset; then, for a new identifier that is not 0, the inquiry of the buffer's
  // descriptor, whose result is returned.
  std::uint64_t Reset(std::uint64_t newId, std::uint32_t newNotOwned) override;

  std::uint64_t GetInfo() const noexcept { return m_info; }

 protected:
  std::uint64_t FreeHeld() override;

 private:
  std::uint64_t m_info = 0;
};

// Any other host object that the host's generic release frees.
class CHostObjectHolder : public CHostIdHolder {
 public:
  using CHostIdHolder::CHostIdHolder;
  CHostObjectHolder() noexcept = default;
  // Moving a holder hands its identifier over; the source is left empty.
  CHostObjectHolder(CHostObjectHolder&& other) noexcept { TakeFrom(other); }
  CHostObjectHolder& operator=(CHostObjectHolder&& other) {
    if (&other != this) TakeFrom(other);
    return *this;
  }
  ~CHostObjectHolder() override;

 protected:
  std::uint64_t FreeHeld() override;
};

// A calibration, freed by the calibration library's release.
class CCalibrationHolder : public CHostIdHolder {
 public:
  using CHostIdHolder::CHostIdHolder;
  CCalibrationHolder() noexcept = default;
  // Moving a holder hands its identifier over; the source is left empty.
  CCalibrationHolder(CCalibrationHolder&& other) noexcept { TakeFrom(other); }
  CCalibrationHolder& operator=(CCalibrationHolder&& other) {
    if (&other != this) TakeFrom(other);
    return *this;
  }
  ~CCalibrationHolder() override;

 protected:
  std::uint64_t FreeHeld() override;
};
