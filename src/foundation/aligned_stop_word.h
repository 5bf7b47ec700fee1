// CAlignedStopWord: a 64-bit flag word that one thread raises and another polls, alone in its own
// 128-byte block. The word lies at the first multiple of 128 inside a 256-byte storage, so the
// whole block that begins at it stays inside the storage and shares no cache line with the
// holder's other fields. Every store and every load is one aligned 64-bit atomic access preceded
// by a full memory fence; no lock is taken.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

// The full memory fence before each access of the word. ThreadSanitizer does not model standalone
// fences (GCC refuses them under it); there the word's own sequentially consistent accesses carry
// the ordering and the fence is left out.
inline void StopWordFence() noexcept {
#if !defined(__SANITIZE_THREAD__)
  std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

class CAlignedStopWord {
 public:
  static constexpr std::uintptr_t kAlignment = 128;
  static constexpr std::size_t kStorageSize = 256;

  // The word is placed; it starts clear.
  CAlignedStopWord() noexcept : m_word(Place()) {}
  // The word is placed and takes the value, then a full fence.
  explicit CAlignedStopWord(std::int64_t value) noexcept : m_word(Place()) {
    m_word->store(value, std::memory_order_seq_cst);
    StopWordFence();
  }
  ~CAlignedStopWord() { m_word->~atomic(); }

  CAlignedStopWord(const CAlignedStopWord&) = delete;
  CAlignedStopWord& operator=(const CAlignedStopWord&) = delete;

  // A full fence, then the store; answers the word's address.
  std::atomic<std::int64_t>* Store(std::int64_t value) noexcept {
    StopWordFence();
    m_word->store(value, std::memory_order_seq_cst);
    return m_word;
  }
  // A full fence, then the load.
  std::int64_t Load() const noexcept {
    StopWordFence();
    return m_word->load(std::memory_order_seq_cst);
  }
  // The word counts as raised when it holds 1.
  bool IsRaised() const noexcept { return Load() == 1; }

  const std::atomic<std::int64_t>* Address() const noexcept { return m_word; }
  const unsigned char* Storage() const noexcept { return m_storage; }

 private:
  std::atomic<std::int64_t>* Place() noexcept {
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(m_storage);
    const std::uintptr_t aligned = (start + kAlignment - 1) & ~(kAlignment - 1);
    return ::new (m_storage + (aligned - start)) std::atomic<std::int64_t>(0);
  }

  unsigned char m_storage[kStorageSize];
  std::atomic<std::int64_t>* m_word;
};
