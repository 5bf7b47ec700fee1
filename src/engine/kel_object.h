// CKelObject: the base of the module's objects that the host registers as geometric search
// contexts. It holds the status word (in CObjectRoot), the preprocessed flag, the modification
// stamp, the find-busy and preprocess-busy flags, the owner system and the list of the control
// types set explicitly, and answers the values every such object has (InquireCommon).
//
// Each new object takes its modification stamp from the module-wide object serial, which holds
// 0x10000 when the module is loaded and grows by 0x10000 per object, so that objects never share
// a stamp range in practice. The serial is advanced atomically: objects may be made on several
// threads at once.
//
// The busy flags are set only through a CBusyFlagGuard or a CBusyClaim, which clear their flag on
// every way out of their scope, so that an exception never leaves an object busy. They are atomic:
// a checking path may test them while another thread runs the operation. The find and the
// preprocess of an exported call take their flag with a claim, the test and the setting in one
// step, so that two of them never run on one object at once, whatever the interleaving.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/control_id_list.h"
#include "numerics/object_root.h"
#include "zor/types.h"

// Inquiry types that InquireCommon answers (all read-only).
inline constexpr std::int64_t kInquirePreprocessed = 14;
inline constexpr std::int64_t kInquireModelCount = 302;
inline constexpr std::int64_t kInquireOwnerSystem = 1101;
inline constexpr std::int64_t kInquireModificationStamp = 5010;

// The serial's start and step.
inline constexpr std::uint64_t kObjectSerialStep = 0x10000;

// Sets a busy flag for the guard's lifetime.
class CBusyFlagGuard {
 public:
  explicit CBusyFlagGuard(std::atomic<std::uint8_t>& flag) noexcept : m_flag(flag) {
    m_flag.store(1, std::memory_order_release);
  }
  ~CBusyFlagGuard() { m_flag.store(0, std::memory_order_release); }
  CBusyFlagGuard(const CBusyFlagGuard&) = delete;
  CBusyFlagGuard& operator=(const CBusyFlagGuard&) = delete;

 private:
  std::atomic<std::uint8_t>& m_flag;
};

// Claims a busy flag in one atomic step: held when this claim set the flag and the other
// operation's flag was clear; not held (and nothing changed) when either was already set. A claim
// of the flag that the calling thread already holds (the checks of a twin and then its worker) is
// held too and leaves the flag to the outer claim.
class CBusyClaim {
 public:
  CBusyClaim(std::atomic<std::uint8_t>& flag, const std::atomic<std::uint8_t>& other) noexcept : m_flag(flag) {
    if (HeldHere() == &flag) {
      m_held = true;
      m_nested = true;
      return;
    }
    std::uint8_t clear = 0;
    m_held = m_flag.compare_exchange_strong(clear, 1, std::memory_order_seq_cst);
    // Both flags are written before the other is read (sequentially consistent): of a find and a
    // preprocess claimed at once, at least one sees the other and steps back.
    if (m_held && other.load(std::memory_order_seq_cst) != 0) {
      m_flag.store(0, std::memory_order_release);
      m_held = false;
    }
    if (m_held) {
      m_outer = HeldHere();
      HeldHere() = &flag;
    }
  }
  ~CBusyClaim() {
    if (!m_held || m_nested) return;
    HeldHere() = m_outer;
    m_flag.store(0, std::memory_order_release);
  }
  CBusyClaim(const CBusyClaim&) = delete;
  CBusyClaim& operator=(const CBusyClaim&) = delete;
  bool Held() const noexcept { return m_held; }
  // A claim of nothing, never held.
  static CBusyClaim None() noexcept { return CBusyClaim(); }
  // Whether the calling thread holds a claim of the flag.
  static bool HeldByThisThread(const std::atomic<std::uint8_t>& flag) noexcept { return HeldHere() == &flag; }

 private:
  CBusyClaim() noexcept : m_flag(Unclaimed()) {}
  static std::atomic<std::uint8_t>& Unclaimed() noexcept {
    static std::atomic<std::uint8_t> nothing{0};
    return nothing;
  }
  // The flag the calling thread's innermost claim holds.
  static const std::atomic<std::uint8_t>*& HeldHere() noexcept {
    thread_local const std::atomic<std::uint8_t>* held = nullptr;
    return held;
  }
  std::atomic<std::uint8_t>& m_flag;
  const std::atomic<std::uint8_t>* m_outer = nullptr;
  bool m_held = false;
  bool m_nested = false;
};

class CKelObject : public CObjectRoot {
 public:
  // Status 0, the stamp from the object serial, the flags 0, the owner system stored.
  explicit CKelObject(zor::ZorId ownerSystem);
  ~CKelObject() override = default;
  CKelObject(const CKelObject&) = delete;
  CKelObject& operator=(const CKelObject&) = delete;

  // Answers 14 (preprocessed, 1.0 or 0.0), 302 (the model count), 1101 (the owner system) and 5010
  // (the modification stamp) for an inquiry (mode 64); a control (mode 128) of any of them answers
  // 5 (read-only) and any other mode 0 without writing. Any other type answers 2.
  virtual int InquireCommon(std::int64_t type, double* value, std::int32_t mode);

  // The number of models the object holds (what type 302 answers).
  virtual std::int64_t GetModelCount() = 0;

  bool IsPreprocessed() const noexcept { return m_preprocessed != 0; }
  void SetPreprocessed(bool preprocessed) noexcept { m_preprocessed = preprocessed ? 1 : 0; }
  std::uint64_t GetModificationStamp() const noexcept { return m_modificationStamp; }
  // One more change counted.
  void BumpModificationStamp() noexcept { ++m_modificationStamp; }
  zor::ZorId GetOwnerSystem() const noexcept { return m_ownerSystem; }
  std::int64_t GetStatus() const noexcept { return m_statusWord; }
  void SetStatus(std::int64_t status) noexcept { m_statusWord = status; }
  CControlIdList& GetExplicitSettings() noexcept { return m_explicitSettings; }
  const CControlIdList& GetExplicitSettings() const noexcept { return m_explicitSettings; }

  bool IsFindBusy() const noexcept { return m_findBusy.load(std::memory_order_acquire) != 0; }
  // Busy with a find that another thread runs (the calling thread holds no claim of it).
  bool IsFindBusyElsewhere() const noexcept { return IsFindBusy() && !CBusyClaim::HeldByThisThread(m_findBusy); }
  bool IsPreprocessBusy() const noexcept { return m_preprocessBusy.load(std::memory_order_acquire) != 0; }
  // The object is busy with a find (or a preprocess) while the answered guard lives.
  [[nodiscard]] CBusyFlagGuard MarkFindBusy() noexcept { return CBusyFlagGuard(m_findBusy); }
  [[nodiscard]] CBusyFlagGuard MarkPreprocessBusy() noexcept { return CBusyFlagGuard(m_preprocessBusy); }
  // The find (or the preprocess) of the object while the claim is held; refused while either runs.
  [[nodiscard]] CBusyClaim ClaimFind() noexcept { return CBusyClaim(m_findBusy, m_preprocessBusy); }
  [[nodiscard]] CBusyClaim ClaimPreprocess() noexcept { return CBusyClaim(m_preprocessBusy, m_findBusy); }

 private:
  std::uint8_t m_preprocessed = 0;
  std::uint64_t m_modificationStamp;
  std::atomic<std::uint8_t> m_findBusy{0};
  std::atomic<std::uint8_t> m_preprocessBusy{0};
  zor::ZorId m_ownerSystem;
  CControlIdList m_explicitSettings;
};
