/*
 * Folds the time limit and the context's stop request into one abort word that ends a find.
 * SetDeadline clears the word, so it has to come before the first Check of a find; Check then
 * looks at the stop word first, and at the clock only while the abort word is down.
 */
#include "simpleshape/finder/shape_deadline.h"

#include "simpleshape/shape_context_base.h"
#include "zor/settings.h"

double CShapeDeadline::NowMs() noexcept {
  double seconds = 0.0;
  zor::HostTimer(zor::kDefault, zor::kTimerReadSeconds, &seconds);
  return seconds * 1000.0;
}

void CShapeDeadline::SetDeadline(double timeLimitMs) {
  m_active = 1;
  m_abortWord.Store(0);
  m_deadline = timeLimitMs == kNoTimeLimit ? kNoDeadline : NowMs() + timeLimitMs;
}

bool CShapeDeadline::TakeStopRequest() noexcept {
  if (m_context == nullptr || !m_context->GetStopWord().IsRaised()) return false;
  m_abortWord.Store(1);
  return true;
}

bool CShapeDeadline::IsExpired() noexcept {
  if (m_abortWord.IsRaised()) return true;
  if (NowMs() >= m_deadline) {
    m_abortWord.Store(1);
    return true;
  }
  return false;
}

void CShapeDeadline::Poll() noexcept {
  if (!TakeStopRequest()) IsExpired();
}

void CShapeDeadline::Check() {
  Poll();
  if (m_abortWord.IsRaised()) throw CSimpleShapeAlgoTimeoutException{};
}

double CShapeDeadline::RemainingMs() const noexcept {
  if (m_abortWord.IsRaised()) return 0.0;
  const double now = NowMs();
  // With no time limit this comes to about 1.8e308.
  return now < m_deadline ? m_deadline - now : 0.0;
}
