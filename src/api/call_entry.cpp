#include "api/call_entry.h"

#include <cstring>

#include "zor/settings.h"

bool IsDirectCall(ZorInt64 functionCode) { return zor::ShouldCallDirectly(functionCode) != 0; }  // host ordinal 1301

bool IsDirectCallWithFlag(ZorInt64 first, ZorInt64 second, ZorInt64 flag) {
  return zor::InquireCallItem(first, second + 190) == 1 || flag != 0;  // host ordinal 1301
}

CCallRecording::CCallRecording(const char16_t* name, ZorInt64 countWord, ZkelUnpackFunction twin,
                               ZorInt64 functionCode) {
  std::memset(m_area, 0, sizeof(m_area));
  m_pointer = m_area;
  const ZorInt64 query = zor::BeginRecording(name, countWord, twin, 0, 0, functionCode, kRecordingFlags,
                                             &m_pointer);  // host ordinal 1719
  if (query != 0) zor::SetAnswerRoutine(query, &RecordingAnswerRoutine);  // host ordinal 1717, operation 30
}

void CCallRecording::EndArguments() { zor::EndArguments(Record()); }  // host ordinal 1310

void CCallRecording::Complete() { zor::CompleteCall(Record()); }  // host ordinal 1223

CMultiProcessingOff::CMultiProcessingOff() {
  if (zor::InquireHostControl(zor::kControlMultiProcessing) == zor::kEnable) {  // host ordinal 1787
    zor::SetHostControl(zor::kControlMultiProcessing, zor::kDisable);          // host ordinal 1786
    m_switched = true;
  }
}

CMultiProcessingOff::~CMultiProcessingOff() {
  if (m_switched) zor::SetHostControl(zor::kControlMultiProcessing, zor::kEnable);  // host ordinal 1786
}
