// CShapeDeadline: the two brakes of a simple-shape find, the context's time limit and the stop
// request that another thread may raise on the context. Every long loop of the finder polls them
// through Check, which raises the engine's abort word and throws CSimpleShapeAlgoTimeoutException
// once time is up or a stop is requested; the find driver catches it and keeps what it verified.
//
// The abort word lies alone in its own 128-byte block and is read and written after full fences.
// Once raised it stays raised for the rest of the find, and no further poll reads the clock.
#pragma once

#include <cstdint>

#include "foundation/aligned_stop_word.h"

class CShapeContextBase;

// Thrown by value when a find runs out of time or is stopped; caught by reference.
class CSimpleShapeAlgoTimeoutException {};

class CShapeDeadline {
 public:
  // No time limit: the deadline is the largest double.
  static constexpr double kNoDeadline = 1.7976931348623157e308;
  // The time limit that switches the deadline off.
  static constexpr double kNoTimeLimit = -9999.0;

  explicit CShapeDeadline(CShapeContextBase* context) noexcept : m_context(context) {}
  CShapeDeadline(const CShapeDeadline&) = delete;
  CShapeDeadline& operator=(const CShapeDeadline&) = delete;

  // Starts the find's deadline: time limit milliseconds from now on the host clock, or none for
  // kNoTimeLimit. The block becomes active and the abort word is cleared.
  void SetDeadline(double timeLimitMs);
  // The full poll: the stop word, the abort word, the clock; throws when the abort word is raised.
  void Check();
  // The poll without the throw.
  void Poll() noexcept;
  // The abort word and the clock, without the stop word; answers whether the abort word is raised.
  bool IsExpired() noexcept;
  // Milliseconds left: 0 once aborted or past the deadline.
  double RemainingMs() const noexcept;

  // Raises the abort word (the edge extraction ran out of the time it was given).
  void Abort() noexcept { m_abortWord.Store(1); }
  bool IsAborted() const noexcept { return m_abortWord.IsRaised(); }
  bool AbortWordEquals(std::int64_t value) const noexcept { return m_abortWord.Load() == value; }
  bool IsActive() const noexcept { return m_active != 0; }
  void ClearActive() noexcept { m_active = 0; }
  double Deadline() const noexcept { return m_deadline; }
  const CAlignedStopWord& AbortWord() const noexcept { return m_abortWord; }

 private:
  // The host clock in milliseconds.
  static double NowMs() noexcept;
  // Step 1 of the poll: a stop request raises the abort word; answers whether it did.
  bool TakeStopRequest() noexcept;

  CShapeContextBase* m_context;  // not owned; its stop word is polled
  CAlignedStopWord m_abortWord{0};
  double m_deadline = kNoDeadline;
  std::uint8_t m_active = 0;
};
