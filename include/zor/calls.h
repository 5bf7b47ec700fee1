// Call entry of the host stand-in: direct calls, recorded calls and their replay.
//
// A module's exported function asks ShouldCallDirectly. On the direct path it brackets its work
// with BeginDirectCall / EndDirectCall. On the recorded path it begins a recording, records each
// argument by position (counting from 1), ends the arguments and completes the call; completing
// replays the call at once on the calling thread by handing the record to the module's unpacking
// twin, which reads the arguments back by position and runs the worker with the record as its
// error owner.
//
// How calls run is the application's choice (SetCallMode, SetParameterChecking): by default every
// call is recorded and checked, so that a wrong argument gets a clear error report; the direct
// path is the fast path that an application chooses explicitly. Calls made inside a nested-call
// section always run directly.
#pragma once
#include <string>
#include <vector>
#include "zor/types.h"

namespace zor {

// ---- Application controls ----------------------------------------------------------------------

enum class CallMode { Recorded, Direct };
void SetCallMode(CallMode mode);
CallMode GetCallMode();
void SetParameterChecking(bool on);
bool GetParameterChecking();
// Whether a call that cannot be recorded may run directly on the recorded path (default yes).
void SetUnrecordedCallsAllowed(bool allowed);

// ---- Entry -------------------------------------------------------------------------------------

// Non-zero when the call with this function code is to run directly.
ZorInt64 ShouldCallDirectly(ZorInt64 functionCode);  // host ordinal 1301 (code, 256, 0)
// Non-zero when a call that is never recorded may run directly on the recorded path.
ZorInt64 MayRunUnrecorded();  // host ordinal 1301 (0, 34, 0)
// Answer of host item `item` (item + 190 for the flag form of the test) about a value.
ZorInt64 InquireCallItem(ZorInt64 value, ZorInt64 item);  // host ordinal 1301 (value, item, 0)

void BeginDirectCall();  // host ordinal 1717 (0, 6, 0)
void EndDirectCall();    // host ordinal 1717 (0, 7, 0)

// Nested-call section: a nested exported call made while a recording is under way.
void OpenNestedCallSection(ZorInt64* sectionWord);   // host ordinal 1301 (0, 219, address)
void CloseNestedCallSection(ZorInt64* sectionWord);  // host ordinal 1717 (0, 220, address)
bool InNestedCallSection();

// Modal-dialog section: a file-name dialog that an exported call shows before it records itself.
void OpenModalDialogSection(ZorInt64* sectionWord);   // host ordinal 1301 (0, 221, address)
void CloseModalDialogSection(ZorInt64* sectionWord);  // host ordinal 1717 (0, 222, address)
bool InModalDialogSection();

// ---- Recording ---------------------------------------------------------------------------------

using UnpackFunction = ZorInt64 (*)(ZorInt64 record);
using AnswerRoutine = ZorInt64 (*)(ZorInt64 query, ZorInt64* answer);

// Begins a recording. The host stores the record handle into *recordVariable; every later call
// receives that value. The count word is the number of recorded arguments plus 0x10000 for each
// one that is not a parameter of the exported function. Returns a non-zero query handle when the
// host wants an answer routine (SetAnswerRoutine), else 0.
ZorInt64 BeginRecording(const char16_t* name, ZorInt64 countWord, UnpackFunction twin, ZorInt64 unused1,
                        ZorInt64 unused2, ZorInt64 functionCode, ZorInt64 flags,
                        void** recordVariable);  // host ordinal 1719
void SetAnswerRoutine(ZorInt64 queryHandle, AnswerRoutine routine);  // host ordinal 1717, operation 30
void EndArguments(ZorRecord record);                                 // host ordinal 1310
// Replays the call through the twin and releases the record; returns the twin's result.
ZorInt64 CompleteCall(ZorRecord record);  // host ordinal 1223

// Argument flags words.
inline constexpr ZorInt64 kArgRead = 0x200;
inline constexpr ZorInt64 kArgWrite = 0x400;
inline constexpr ZorInt64 kArgResult = 0x100;
inline constexpr ZorInt64 kArgBuffer = 0x10;
inline constexpr ZorInt64 kArgMayBeNull = 0x800;
inline constexpr ZorInt64 kArgIdOutput = 0x4000;

void RecordIdentifier(ZorRecord record, int position, ZorId id, ZorInt64 typeMask,
                      ZorInt64 flags);                                        // host ordinal 2000
void RecordInt64(ZorRecord record, int position, ZorInt64 value);             // host ordinal 1634
void RecordIndex(ZorRecord record, int position, ZorInt64 value);             // host ordinal 1635
void RecordDouble(ZorRecord record, int position, double value);              // host ordinal 1999
void RecordInt64Array(ZorRecord record, int position, void* pointer, ZorInt64 count, ZorInt64 typeMask,
                      ZorInt64 flags);                                        // host ordinal 2005
void RecordText(ZorRecord record, int position, const char16_t* text, ZorInt64 lengthWithZero,
                ZorInt64 flags);                                              // host ordinal 1725
void RecordMemory(ZorRecord record, int position, void* pointer, ZorInt64 sizeBytes,
                  ZorInt64 flags);                                            // host ordinal 188
void RecordReturnValue(ZorRecord record, int position, void* pointer, ZorInt64 count,
                       ZorInt64 flags);                                       // host ordinal 1843
void RecordDoubleArray(ZorRecord record, int position, void* pointer, ZorInt64 count,
                       ZorInt64 flags);                                       // host ordinal 2001
void RecordInt32Array(ZorRecord record, int position, void* pointer, ZorInt64 count,
                      ZorInt64 flags);                                        // host ordinal 1849
void RecordIdArray(ZorRecord record, int position, void* pointer, ZorInt64 count,
                   ZorInt64 flags);                                           // host ordinal 1851
void RecordTextBuffer(ZorRecord record, int position, void* pointer, ZorInt64 count,
                      ZorInt64 flags);                                        // host ordinal 1723
void RecordTextBufferAlt(ZorRecord record, int position, void* pointer, ZorInt64 count,
                         ZorInt64 flags);                                     // host ordinal 1722

// Read-back in the twin. Each returns false (and leaves *out alone) when the record holds no
// argument at that position or the record is unknown.
bool ReadIdentifier(ZorRecord record, int position, ZorId* out);       // host ordinal 2004
bool ReadInt64(ZorRecord record, int position, ZorInt64* out);         // host ordinal 1859
bool ReadIndex(ZorRecord record, int position, ZorInt64* out);         // host ordinal 1857
bool ReadDouble(ZorRecord record, int position, double* out);          // host ordinal 2002
bool ReadPointer(ZorRecord record, int position, void** out);          // host ordinal 2008
bool ReadWord(ZorRecord record, int position, ZorInt64* out);          // host ordinal 1226
bool ReadText(ZorRecord record, int position, const char16_t** out);   // host ordinal 1873
bool ReadMemory(ZorRecord record, int position, void** out);           // host ordinal 1871
bool ReadReturnPointer(ZorRecord record, int position, void** out);    // host ordinal 1866
bool ReadResultArray(ZorRecord record, int position, void** out);      // host ordinal 1862
ZorInt64 ArgumentCount(ZorRecord record);                              // host ordinal 1224
ZorInt64 ParameterCheckingOn(ZorRecord record);                        // host ordinal 184
// Announces the element count of a recorded result array.
void SetElementCount(ZorRecord record, ZorInt64 count);  // host ordinal 1717, operation 174
// Whether the host wants the element count of the record's result array announced even when the
// array is null: 1 while the host switch is on and the record is known, else 0.
ZorInt64 WantsElementCount(ZorRecord record);  // host ordinal 1301, item 194
// The host switch behind WantsElementCount (off at the host's start and after its reset).
void SetElementCountWanted(bool on);

// ---- What the host saw (for applications that trace calls, and for tests) ----------------------

enum class ArgumentKind {
  Identifier, Int64, Index, Double, Int64Array, Text, Memory, ReturnValue,
  DoubleArray, Int32Array, IdArray, TextBuffer, TextBufferAlt
};

struct RecordedArgument {
  int position = 0;
  ArgumentKind kind = ArgumentKind::Int64;
  ZorInt64 value = 0;   // identifier or integer
  double number = 0.0;  // double
  void* pointer = nullptr;
  ZorInt64 count = 0;   // element count, text length or size in bytes
  ZorInt64 typeMask = 0;
  ZorInt64 flags = 0;
  std::u16string text;
};

struct RecordedCall {
  std::u16string name;
  ZorInt64 countWord = 0;
  ZorInt64 functionCode = 0;
  ZorInt64 flags = 0;
  bool answerRoutineSet = false;
  ZorInt64 answerToQuery1 = 0;  // what the module's answer routine said to query 1
  ZorInt64 elementCount = -1;   // announced with operation 174, -1 when never announced
  bool checked = false;         // parameter checking was on for this call
  std::vector<RecordedArgument> arguments;
  const RecordedArgument* Argument(int position) const;
};

// The calls completed by the calling thread since the last clear, oldest first.
std::vector<RecordedCall> RecordedCalls();
void ClearRecordedCalls();

}  // namespace zor

// ---- Caller descriptors of the sibling-library calls ---------------------------------------------
namespace zor {

// A module's caller descriptor: answers an item through `out` and says whether it knows it. The
// host asks item kCallerKind (a 32-bit kind), kCallerIdentity (16 bytes) and kCallerFlag (a byte).
using CallerDescriptor = bool (*)(ZorInt64 item, void* out);
inline constexpr ZorInt64 kCallerKind = 7;
inline constexpr ZorInt64 kCallerIdentity = 21;
inline constexpr ZorInt64 kCallerFlag = 22;

// Installs the calling thread's caller descriptor (null clears it). The host asks it its three
// items at once and keeps the answers for the thread.
void SetCallerDescriptor(CallerDescriptor descriptor);  // host ordinal 1717, item 35

struct CallerAnswers {
  bool installed = false;
  bool kindKnown = false, identityKnown = false, flagKnown = false;
  std::int32_t kind = 0;
  unsigned char identity[16] = {};
  bool flag = false;
};
// What the calling thread's descriptor answered (installed false when none is installed).
CallerAnswers CurrentCallerAnswers();

// The image-processing calls made by the calling thread, since the last clear, with and without
// a caller descriptor installed.
struct CallerTally {
  long withDescriptor = 0;
  long withoutDescriptor = 0;
};
CallerTally ImageCallCallers();
void ClearImageCallCallers();

}  // namespace zor
