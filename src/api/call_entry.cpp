/*
 * Asks the host which path a call takes, and wraps a recording and the multi-processing switch in
 * objects whose constructors do the opening step.
 */
#include "api/call_entry.h"

#include <cstring>

#include "zor/settings.h"

bool IsDirectCall(ZorInt64 functionCode) { return zor::ShouldCallDirectly(functionCode) != 0; }

bool IsDirectCallWithFlag(ZorInt64 first, ZorInt64 second, ZorInt64 flag) {
  return zor::InquireCallItem(first, second + 190) == 1 || flag != 0;
}

CCallRecording::CCallRecording(const char16_t* name, ZorInt64 countWord, ZkelUnpackFunction twin,
                               ZorInt64 functionCode) {
  std::memset(m_area, 0, sizeof(m_area));
  // Set before BeginRecording, which gets the variable's address and may change it; Record() reads
  // whatever value it holds later.
  m_pointer = m_area;
  const ZorInt64 query = zor::BeginRecording(name, countWord, twin, 0, 0, functionCode, kRecordingFlags,
                                             &m_pointer);
  if (query != 0) zor::SetAnswerRoutine(query, &RecordingAnswerRoutine);
}

void CCallRecording::EndArguments() { zor::EndArguments(Record()); }

void CCallRecording::Complete() { zor::CompleteCall(Record()); }

CMultiProcessingOff::CMultiProcessingOff() {
  if (zor::InquireHostControl(zor::kControlMultiProcessing) == zor::kEnable) {
    zor::SetHostControl(zor::kControlMultiProcessing, zor::kDisable);
    // Remembered so that the destructor restores only what this guard switched off; an inner guard
    // finds it off and leaves it alone.
    m_switched = true;
  }
}

CMultiProcessingOff::~CMultiProcessingOff() {
  if (m_switched) zor::SetHostControl(zor::kControlMultiProcessing, zor::kEnable);
}
