// The caller descriptors that modules install around their sibling-library calls.
#include <cstring>

#include "host/internal.h"
#include "zor/calls.h"

namespace zor {
namespace {
thread_local CallerAnswers t_answers;
thread_local CallerTally t_tally;
}  // namespace

// Asks the descriptor its three questions at once and keeps the answers for this thread, not the
// descriptor itself. Null replaces earlier answers with default ones.
void SetCallerDescriptor(CallerDescriptor descriptor) {
  ZOR_COUNT_CALL(1717);
  CallerAnswers answers;
  if (descriptor != nullptr) {
    answers.installed = true;
    std::int32_t kind = 0;
    unsigned char identity[16] = {};
    unsigned char flag = 0;
    // Answers land in locals first, so a value written by a descriptor that then returns false is
    // not kept.
    answers.kindKnown = descriptor(kCallerKind, &kind);
    answers.identityKnown = descriptor(kCallerIdentity, identity);
    answers.flagKnown = descriptor(kCallerFlag, &flag);
    if (answers.kindKnown) answers.kind = kind;
    if (answers.identityKnown) std::memcpy(answers.identity, identity, sizeof identity);
    if (answers.flagKnown) answers.flag = flag != 0;
  }
  t_answers = answers;
}

CallerAnswers CurrentCallerAnswers() { return t_answers; }

CallerTally ImageCallCallers() { return t_tally; }
void ClearImageCallCallers() { t_tally = CallerTally{}; }

namespace detail {
// Goes by the descriptor state of the calling thread, and adds to that thread's tally alone.
void NoteImageCallCaller() {
  if (t_answers.installed) {
    ++t_tally.withDescriptor;
  } else {
    ++t_tally.withoutDescriptor;
  }
}
}  // namespace detail

}  // namespace zor
