/*
 * Gives the same answer by return value and through an optional pointer.
 */
#include "foundation/recording_answer.h"

zor::ZorInt64 RecordingAnswerRoutine(zor::ZorInt64 query, zor::ZorInt64* answer) {
  const zor::ZorInt64 result = query == 1 ? 1 : 0;
  if (answer != nullptr) *answer = result;
  return result;
}
