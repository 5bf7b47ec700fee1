// The way from an exported function to its worker: the host's choice of path, the direct-call
// brackets, the recording frame, nested-call sections and the twins' multi-processing guard.
#pragma once
#include <cstdint>

#include "foundation/identifier_value.h"
#include "foundation/recording_answer.h"
#include "zor/calls.h"
#include "zorkel/zorkel.h"

// Function codes of the exported operations; the low byte is the twin's index in the unpack table.
enum : ZorInt64 {
  kCodeAlloc = 0x40098E01,
  kCodeAllocResult = 0x40098E02,
  kCodeDefine = 0x40008E03,
  kCodeControl = 0x40008E04,
  kCodePreprocess = 0x40008E05,
  kCodeDraw = 0x40808E06,
  kCodeFind = 0x40008E07,
  kCodeGetResult = 0x40088E08,
  kCodeFree = 0x40028E09,
  kCodeInquire = 0x40088E0A,
  kCodeSave = 0x40088E0B,
  kCodeRestore = 0x40098E0C,
  kCodeMask = 0x40008E0D,
  kCodeDefineFromFile = 0x40008E0E,
  kCodeStream = 0x40088E0F,
  kCodeStreamRestore = 0x40098E0F,
};

// Object types of the module's own objects, and the type masks of recorded identifiers.
enum : ZorInt64 {
  kTypeGeoContext = 0x24000001,
  kTypeGeoControlledContext = 0x24000008,
  kTypeGeoResult = 0x24000004,
  kTypeShapeResult = 0x24000010,
  kTypeCircleContext = 0x24000020,
  kTypeEllipseContext = 0x24000040,
  kMaskAnyContext = 0x24000069,
  kMaskGeoContext = 0x24000009,
  kMaskAnyResult = 0x24000014,
  kMaskAnyModuleObject = 0x2400007D,
  kMaskOtherTarget = 0x20000000,
};

// Flags word given to the host when a recording begins.
inline constexpr ZorInt64 kRecordingFlags = 0x12000041;

// The host's answer whether a call with this code runs directly.
bool IsDirectCall(ZorInt64 functionCode);
// The flag form of the test: true when the host answers exactly 1 for (first, second + 190) or
// when the flag is set.
bool IsDirectCallWithFlag(ZorInt64 first, ZorInt64 second, ZorInt64 flag);


// Brackets a call on the direct path.
class CDirectCallBracket {
 public:
  CDirectCallBracket() { zor::BeginDirectCall(); }
  ~CDirectCallBracket() { zor::EndDirectCall(); }
  CDirectCallBracket(const CDirectCallBracket&) = delete;
  CDirectCallBracket& operator=(const CDirectCallBracket&) = delete;
};

// Brackets an exported call made while a recording is under way.
class CNestedCallSection {
 public:
  CNestedCallSection() { zor::OpenNestedCallSection(&m_word); }
  ~CNestedCallSection() { zor::CloseNestedCallSection(&m_word); }
  CNestedCallSection(const CNestedCallSection&) = delete;
  CNestedCallSection& operator=(const CNestedCallSection&) = delete;

 private:
  ZorInt64 m_word = 0;
};

// The recorded path's frame: a scratch area and the pointer variable through which the host
// hands the record handle to every recording call.
class CCallRecording {
 public:
  CCallRecording(const char16_t* name, ZorInt64 countWord, ZkelUnpackFunction twin, ZorInt64 functionCode);
  CCallRecording(const CCallRecording&) = delete;
  CCallRecording& operator=(const CCallRecording&) = delete;

  // The record handle: the pointer variable's current value.
  zor::ZorRecord Record() const { return static_cast<zor::ZorRecord>(reinterpret_cast<std::uintptr_t>(m_pointer)); }
  void EndArguments();
  // Hands the record to the host, which replays the call through the twin.
  void Complete();

 private:
  alignas(16) unsigned char m_area[1736];
  void* m_pointer;
};

// For the twins of drawing, masks, preprocessing and the geometric find: the host's
// multi-processing switch is off for the rest of the twin when it was on, and back on on every
// way out.
class CMultiProcessingOff {
 public:
  CMultiProcessingOff();
  ~CMultiProcessingOff();
  CMultiProcessingOff(const CMultiProcessingOff&) = delete;
  CMultiProcessingOff& operator=(const CMultiProcessingOff&) = delete;

 private:
  bool m_switched = false;
};
