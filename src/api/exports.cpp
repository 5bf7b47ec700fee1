// The exported functions: each asks the host whether to run directly; on the direct path it calls
// its worker between the host's brackets, on the recorded path it records its arguments and the
// host replays the call through the twin.
#include <cstdint>
#include <string>

#include "foundation/boundary_text.h"
#include "api/call_entry.h"
#include "api/control_workers.h"
#include "api/editor_launchers.h"
#include "api/file_dialog.h"
#include "api/stream_workers.h"
#include "api/workers.h"
#include "persistence/dxf_drawing.h"
#include "zor/calibration.h"
#include "zor/calls.h"
#include "zor/errors.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

namespace {

constexpr ZorInt64 kControlTypeCalibration = 125;
constexpr ZorInt64 kControlTypeGraphicList = 1723;
// ZkelControlDouble compares a control type with this constant, while ZkelDefineDouble tests a
// definition type against the same value written out as 0x40000. A change to one does not reach
// the other.
constexpr ZorInt64 kDefineFromImage = 0x40000;
constexpr ZorInt64 kAllocateResult = 4096;  // the allocation type of a result
constexpr ZorInt64 kTypeFieldMask = 0xF000000000LL;
// The type field of this value is 0x8000000000, so the recorded path would treat a user variable
// as an identifier array. SaveEntry passes no variable and uses the return value instead.
constexpr ZorInt64 kInquireSaveSize = 0x80000013C5LL;

// An allocating call writes 0 (Z_NULL) to its output identifier before anything can fail, on
// both paths, so that a caller never reads an old or uninitialised value; the worker writes the
// new identifier over it when it succeeds.
void ClearOutputIdentifier(ZorId* idPtr) {
  // The output pointer is optional; a caller that passes null relies on the returned identifier
  // alone.
  if (idPtr != nullptr) *idPtr = Z_NULL;
}

// Records a result array whose element type follows bits 36 to 39 of a result or inquire type.
void RecordResultArray(ZorRecord record, int position, void* array, ZorInt64 type, ZorInt64 count) {
  // Only the four field bits count: 0x3000000041 masks to 0x3000000000 and is recorded as 32-bit
  // integers. A type with none of these bits set, such as plain 65, falls to the default and is
  // recorded as doubles.
  switch (type & kTypeFieldMask) {
    case 0x3000000000LL: zor::RecordInt32Array(record, position, array, count, zor::kArgWrite); break;
    case 0x8000000000LL: zor::RecordIdArray(record, position, array, count, zor::kArgWrite); break;
    case 0x6000000000LL: zor::RecordInt64Array(record, position, array, count, 0, 0x4400); break;
    default: zor::RecordDoubleArray(record, position, array, count, zor::kArgWrite); break;
  }
}

void RecordFileName(ZorRecord record, int position, const char16_t* name, ZorInt64 flags) {
  // The length includes the terminator, so a name of 8 characters is recorded with length 9. A
  // null name gives length 0, which keeps it distinct from an empty name, whose length is 1.
  const ZorInt64 length = name != nullptr ? static_cast<ZorInt64>(Utf16Length(name)) + 1 : 0;
  zor::RecordText(record, position, name, length, flags);
}

// Bit 17 (0x20000) is cleared before the comparison, so Z_MEMORY counts as a save to memory with
// that bit set or not. Restoring has no such rule and compares the whole flag.
bool IsSaveToMemory(ZorInt64 controlFlag) { return (controlFlag & ~(ZorInt64{1} << 17)) == Z_MEMORY; }
// A size inquiry never takes a file name, even with stream type Z_FILE. It therefore opens no file
// dialog, and its first argument is recorded as a memory block.
bool IsStreamFileName(ZorInt64 operation, ZorInt64 streamType) {
  return streamType == Z_FILE && operation != Z_INQUIRE_SIZE_BYTE;
}

// On the recorded path a missing file name is asked of the user; a chosen name lives in `chosen`.
// False when the dialog would reach no one (reported): the call then ends there.
bool AskForMissingName(CFileDialogCaller caller, const void*& name, CWideString& chosen) {
  if (name != nullptr) return true;
  if (ReadUseInteractiveDialogs() && !InteractiveDialogsReachAUser()) return false;
  // The name points into the caller's `chosen`, which must live until the recorded call completes.
  // When no file is selected the name stays null and the function still returns true, so the call
  // is recorded with a null name of length 0.
  name = SelectFileFor(caller, chosen) ? static_cast<const void*>(chosen.GetText()) : nullptr;
  return true;
}

// ---- The wide-text entries, shared by the W and A forms -------------------------------------------

void SaveEntry(const void* nameOrBlock, ZorId context, ZorInt64 controlFlag) {
  // Both paths must pass the same arguments in meaning: the direct one hands them to the worker at
  // once, the recorded one stores them by position for ZkelSaveUnpack. The bracket object lives to
  // the end of this block and so encloses the worker.
  if (IsDirectCall(kCodeSave)) {
    CDirectCallBracket bracket;
    SaveWorker(0, false, nameOrBlock, context, controlFlag);
    return;
  }
  CWideString chosen;
  // The memory test comes first, so a null block in a save to memory is passed on as it is and
  // never leads to a file dialog.
  if (!IsSaveToMemory(controlFlag) && !AskForMissingName(CFileDialogCaller::kSave, nameOrBlock, chosen)) return;
  CCallRecording call(u"ZkelSave", 3, &ZkelSaveUnpack, kCodeSave);
  if (IsSaveToMemory(controlFlag)) {
    ZorInt64 size = 0;
    {
      // The size is asked while the ZkelSave recording is already open, so the inner ZkelInquire
      // runs inside a nested section. The braces end that section before argument 1 of the outer
      // call is recorded.
      CNestedCallSection nested;
      size = ZkelInquire(context, Z_CONTEXT, kInquireSaveSize, nullptr);
    }
    zor::RecordMemory(call.Record(), 1, const_cast<void*>(nameOrBlock), size, zor::kArgWrite);
  } else {
    RecordFileName(call.Record(), 1, static_cast<const char16_t*>(nameOrBlock), zor::kArgWrite);
  }
  zor::RecordIdentifier(call.Record(), 2, context, kMaskAnyContext, zor::kArgRead);
  zor::RecordInt64(call.Record(), 3, controlFlag);
  call.EndArguments();
  call.Complete();
}

ZorId RestoreEntry(const void* nameOrBlock, ZorId system, ZorInt64 controlFlag, ZorId* idPtr) {
  // This precedes the dialog as well as the worker, so when the function leaves early because no
  // dialog can be shown, the caller gets 0 both as return value and in *idPtr.
  ClearOutputIdentifier(idPtr);
  if (IsDirectCall(kCodeRestore)) {
    CDirectCallBracket bracket;
    return RestoreWorker(0, false, nameOrBlock, system, controlFlag, idPtr);
  }
  CWideString chosen;
  if (controlFlag != Z_MEMORY && !AskForMissingName(CFileDialogCaller::kRestore, nameOrBlock, chosen)) return 0;
  // Position 5 carries the return value: the replayed call has no other way to hand it back, so it
  // is written into this local. It starts at 0, which is what the caller gets if nothing writes
  // it, and it must outlive Complete.
  ZorId slot = 0;
  // The low 16 bits match the number of positions recorded below, here 5, of which 4 are arguments
  // of the exported function and one is the return slot. Adding or removing a Record line means
  // changing this number and the unpacker together.
  CCallRecording call(u"ZkelRestore", 0x10005, &ZkelRestoreUnpack, kCodeRestore);
  if (controlFlag == Z_MEMORY) {
    ZorInt64 size = 0;
    {
      CNestedCallSection nested;
      // The caller gives no length for a memory block, so it is measured from the block's own
      // contents. As in SaveEntry, this happens in a nested section that closes before the
      // argument is recorded.
      size = MeasureExchangeBlock(nameOrBlock, true);
    }
    zor::RecordMemory(call.Record(), 1, const_cast<void*>(nameOrBlock), size, zor::kArgRead);
  } else {
    RecordFileName(call.Record(), 1, static_cast<const char16_t*>(nameOrBlock), zor::kArgRead);
  }
  zor::RecordIdentifier(call.Record(), 2, system, zor::kTypeSystem, zor::kArgRead);
  zor::RecordInt64(call.Record(), 3, controlFlag);
  zor::RecordInt64Array(call.Record(), 4, idPtr, 1, 0, 0x4400);
  zor::RecordInt64Array(call.Record(), 5, &slot, 1, 0, 0x4500);
  call.EndArguments();
  call.Complete();
  return slot;
}

void StreamEntry(const void* nameOrBlock, ZorId system, ZorInt64 operation, ZorInt64 streamType, double version,
                 ZorInt64 controlFlag, ZorId* objectIdPtr, ZorInt64* sizePtr) {
  // A restore has a call code of its own. It is chosen once, so that the question to the host and
  // the recording below use the same code.
  const ZorInt64 code = operation == Z_RESTORE ? kCodeStreamRestore : kCodeStream;
  // Only a restore treats the identifier as pure output. The other operations name an existing
  // object through it, and clearing it would lose that object before its location is asked and the
  // argument recorded.
  if (operation == Z_RESTORE) ClearOutputIdentifier(objectIdPtr);
  if (IsDirectCall(code)) {
    CDirectCallBracket bracket;
    StreamWorker(0, false, nameOrBlock, system, operation, streamType, version, controlFlag, objectIdPtr, sizePtr);
    return;
  }
  CWideString chosen;
  if (IsStreamFileName(operation, streamType)) {
    // Size inquiries were excluded by the test above, so besides save and restore every operation
    // that gets here uses the load dialog.
    const CFileDialogCaller caller = operation == Z_SAVE      ? CFileDialogCaller::kStreamSave
                                     : operation == Z_RESTORE ? CFileDialogCaller::kStreamRestore
                                                              : CFileDialogCaller::kStreamLoad;
    if (!AskForMissingName(caller, nameOrBlock, chosen)) return;
  }
  CCallRecording call(u"ZkelStream", 8, &ZkelStreamUnpack, code);
  // The direction is seen from the caller's memory or file: a save writes to it, while every other
  // operation, a size inquiry included, records it as read.
  const ZorInt64 blockFlags = operation == Z_SAVE ? zor::kArgWrite : zor::kArgRead;
  if (IsStreamFileName(operation, streamType)) {
    RecordFileName(call.Record(), 1, static_cast<const char16_t*>(nameOrBlock), blockFlags);
  } else {
    // A block among local objects goes with size 0 and its pointer kept; for an object that lives
    // elsewhere the host is told the stream's size (and no pointer when it is 0).
    void* block = const_cast<void*>(nameOrBlock);
    ZorInt64 size = 0;
    // Both objects have to be local for the block to go without a size. A null objectIdPtr does
    // not count against this, and the test for null keeps the pointer from being read.
    const bool local = zor::InquireObjectLocation(system) == zor::kObjectLocal &&
                       (objectIdPtr == nullptr || zor::InquireObjectLocation(*objectIdPtr) == zor::kObjectLocal);
    if (!local) {
      if (block != nullptr && operation == Z_SAVE) {
        CNestedCallSection nested;
        // This calls the same function with a null block, so neither branch here applies to the
        // inner call and the recursion ends after one level. The version and control flag are
        // passed on unchanged because the size wanted is that of this very save.
        StreamEntry(nullptr, system, Z_INQUIRE_SIZE_BYTE, Z_MEMORY, version, controlFlag, objectIdPtr, &size);
      } else if (block != nullptr && (operation == Z_LOAD || operation == Z_RESTORE)) {
        // A load or restore reads an existing block, so its size can be measured from the contents
        // without another call to the stream function.
        size = MeasureExchangeBlock(block, false);
      }
      if (size == 0) block = nullptr;
    }
    zor::RecordMemory(call.Record(), 1, block, size, blockFlags);
  }
  // Only a restore passes the caller's system on to the replay; for the other operations
  // identifier 0 is recorded, and the object at position 7 is what they work on.
  if (operation == Z_RESTORE)
    zor::RecordIdentifier(call.Record(), 2, system, zor::kTypeSystem, zor::kArgRead);
  else
    zor::RecordIdentifier(call.Record(), 2, 0, zor::kTypeSystem, 0xA00);
  zor::RecordInt64(call.Record(), 3, operation);
  zor::RecordInt64(call.Record(), 4, streamType);
  zor::RecordDouble(call.Record(), 5, version);
  zor::RecordInt64(call.Record(), 6, controlFlag);
  // One pointer has three roles. A restore receives a new identifier, so no type mask is given; a
  // load changes the context it names and is recorded as a write; a save or size inquiry only
  // reads that context.
  if (operation == Z_RESTORE)
    zor::RecordInt64Array(call.Record(), 7, objectIdPtr, 1, 0, 0x4400);
  else if (operation == Z_LOAD)
    zor::RecordInt64Array(call.Record(), 7, objectIdPtr, 1, kMaskAnyContext, zor::kArgWrite);
  else
    zor::RecordInt64Array(call.Record(), 7, objectIdPtr, 1, kMaskAnyContext, zor::kArgRead);
  zor::RecordReturnValue(call.Record(), 8, sizePtr, 1, zor::kArgWrite);
  call.EndArguments();
  call.Complete();
}

void DefineFromFileEntry(ZorId context, ZorInt64 definitionType, const void* nameOrBlock, ZorInt64 controlFlag) {
  if (IsDirectCall(kCodeDefineFromFile)) {
    CDirectCallBracket bracket;
    DefineFromFileWorker(0, false, context, definitionType, nameOrBlock, controlFlag);
    return;
  }
  CWideString chosen;
  if (controlFlag != Z_MEMORY && !AskForMissingName(CFileDialogCaller::kDefineFromFile, nameOrBlock, chosen)) return;
  CCallRecording call(u"ZkelDefineFromFile", 4, &ZkelDefineFromFileUnpack, kCodeDefineFromFile);
  zor::RecordIdentifier(call.Record(), 1, context, kMaskGeoContext, zor::kArgRead);
  zor::RecordInt64(call.Record(), 2, definitionType);
  // Z_DEFAULT is the only flag recorded as a file name, matching the test by which the W and A
  // forms convert their text. Z_MEMORY records a measured block, and any other flag records the
  // bare pointer with size 0.
  if (controlFlag == Z_DEFAULT) {
    RecordFileName(call.Record(), 3, static_cast<const char16_t*>(nameOrBlock), zor::kArgRead);
  } else {
    // The drawing is needed only while the block is measured and is dropped before the call
    // completes; what is recorded is the caller's own block.
    CDxfDrawing drawing;
    const ZorInt64 size = controlFlag == Z_MEMORY ? MeasureDxfBlock(drawing, nameOrBlock) : 0;
    zor::RecordMemory(call.Record(), 3, const_cast<void*>(nameOrBlock), size, zor::kArgRead);
  }
  zor::RecordInt64(call.Record(), 4, controlFlag);
  call.EndArguments();
  call.Complete();
}

// The second calibration of control 125: recorded when the host substitutes another calibration
// for the one given. Returns 0 when there is none.
ZorId SubstitutedCalibration(ZorId object, double value) {
  // These three values are turned away before the conversion, so they are never looked up as
  // identifiers. The later checks run in order too: both objects must answer 1 to the same host
  // question before the type of the calibration is asked.
  if (value == 268435456.0 || value == 0.0 || value == 8388616.0) return 0;
  const ZorId calibration = IdentifierFromDouble(value);
  if (zor::InquireCallItem(object, 1038) != 1 || zor::InquireCallItem(calibration, 1038) != 1) return 0;
  if (zor::InquireObjectType(calibration) != zor::kTypeCalibration) return 0;
  ZorId substitute = 0;
  {
    CNestedCallSection nested;
    ZorId objectId = object;
    substitute = zor::ResolveCalibration(calibration, &objectId);
  }
  // Getting the same calibration back means there is no substitute, and 0 tells ZkelControlDouble
  // to record no fifth argument.
  return substitute != calibration ? substitute : 0;
}

}  // namespace

extern "C" {

// The new identifier comes back twice, through ContextIdPtr and as the return value. On the
// recorded path these are positions 4 and 5, and the second is a local slot because the replay
// cannot return a value directly.
ZorId ZkelAlloc(ZorId SystemId, ZorInt64 ContextType, ZorInt64 ControlFlag, ZorId* ContextIdPtr) {
  ClearOutputIdentifier(ContextIdPtr);
  if (IsDirectCall(kCodeAlloc)) {
    CDirectCallBracket bracket;
    return AllocWorker(0, false, SystemId, ContextType, ControlFlag, ContextIdPtr);
  }
  ZorId slot = 0;
  CCallRecording call(u"ZkelAlloc", 0x10005, &ZkelAllocUnpack, kCodeAlloc);
  zor::RecordIdentifier(call.Record(), 1, SystemId, zor::kTypeSystem, zor::kArgRead);
  zor::RecordInt64(call.Record(), 2, ContextType);
  zor::RecordInt64(call.Record(), 3, ControlFlag);
  zor::RecordInt64Array(call.Record(), 4, ContextIdPtr, 1, 0, 0x4400);
  zor::RecordInt64Array(call.Record(), 5, &slot, 1, 0, 0x4500);
  call.EndArguments();
  call.Complete();
  return slot;
}

ZorId ZkelAllocResult(ZorId SystemId, ZorInt64 ResultType, ZorId* ResultIdPtr) {
  ClearOutputIdentifier(ResultIdPtr);
  if (IsDirectCall(kCodeAllocResult)) {
    CDirectCallBracket bracket;
    // Results share the worker of ZkelAlloc: the constant stands where the context type goes, and
    // the result type takes the place of the control flag.
    return AllocWorker(0, false, SystemId, kAllocateResult, ResultType, ResultIdPtr);
  }
  ZorId slot = 0;
  CCallRecording call(u"ZkelAllocResult", 0x10004, &ZkelAllocResultUnpack, kCodeAllocResult);
  zor::RecordIdentifier(call.Record(), 1, SystemId, zor::kTypeSystem, zor::kArgRead);
  zor::RecordInt64(call.Record(), 2, ResultType);
  zor::RecordInt64Array(call.Record(), 3, ResultIdPtr, 1, 0, 0x4400);
  zor::RecordInt64Array(call.Record(), 4, &slot, 1, 0, 0x4500);
  call.EndArguments();
  call.Complete();
  return slot;
}

// Any object of the module is accepted, contexts and results alike, since the mask covers all of
// them. There is no output, so nothing has to be cleared or returned on either path.
void ZkelFree(ZorId ObjectId) {
  if (IsDirectCall(kCodeFree)) {
    CDirectCallBracket bracket;
    FreeWorker(0, false, ObjectId);
    return;
  }
  CCallRecording call(u"ZkelFree", 1, &ZkelFreeUnpack, kCodeFree);
  zor::RecordIdentifier(call.Record(), 1, ObjectId, kMaskAnyModuleObject, zor::kArgRead);
  call.EndArguments();
  call.Complete();
}

void ZkelControlInt64(ZorId ObjectId, ZorInt64 Index, ZorInt64 ControlType, ZorInt64 ControlValue) {
  // The value travels as a double, which holds integers up to 2^53 (9007199254740992) exactly and
  // rounds larger ones. The callee turns the double back into an identifier for the control types
  // that need one.
  ZkelControlDouble(ObjectId, Index, ControlType, static_cast<double>(ControlValue));
}

void ZkelControlDouble(ZorId ObjectId, ZorInt64 Index, ZorInt64 ControlType, ZorDouble ControlValue) {
  if (IsDirectCall(kCodeControl)) {
    CDirectCallBracket bracket;
    ControlWorker(0, false, ObjectId, Index, ControlType, ControlValue, ControlValue, false);
    return;
  }
  // The setting is read once, before the recording, so the flag sent to the host at position 5 and
  // the decision to open the window below cannot disagree.
  const bool interactive = ControlType == 0 && ReadUseInteractiveDialogs();
  const long reportsBefore = zor::ErrorCount();  // a wrong object is reported once
  const ZorId substitute =
      ControlType == kControlTypeCalibration ? SubstitutedCalibration(ObjectId, ControlValue) : 0;
  // Position 5 has two uses that cannot meet: control 0 sends the dialog flag there, even when it
  // is 0, and control 125 sends the substituted calibration. With neither, the call has 4
  // positions and not 5.
  const bool extra = ControlType == 0 || substitute != 0;
  {
    // The recording object ends with this block, before the modal window opens, so the recording
    // is not held open while the user works in that window.
    CCallRecording call(u"ZkelControl", extra ? 0x10005 : 4, &ZkelControlUnpack, kCodeControl);
    zor::RecordIdentifier(call.Record(), 1, ObjectId, kMaskAnyModuleObject, zor::kArgRead);
    zor::RecordIndex(call.Record(), 2, Index);
    zor::RecordInt64(call.Record(), 3, ControlType);
    // For these control types the double holds an object identifier, which is recorded as one
    // together with its expected type. A calibration given to control 125 still goes as a plain
    // double; only its substitute is recorded as an identifier.
    if (ControlType == kDefineFromImage)
      zor::RecordIdentifier(call.Record(), 4, IdentifierFromDouble(ControlValue), zor::kTypeImageBuffer, 0x210);
    else if (ControlType == kControlTypeGraphicList)
      zor::RecordIdentifier(call.Record(), 4, IdentifierFromDouble(ControlValue), zor::kTypeGraphicList, zor::kArgRead);
    else
      zor::RecordDouble(call.Record(), 4, ControlValue);
    if (ControlType == 0)
      zor::RecordIndex(call.Record(), 5, interactive ? 1 : 0);
    else if (substitute != 0)
      zor::RecordIdentifier(call.Record(), 5, substitute, zor::kTypeCalibration, zor::kArgRead);
    call.EndArguments();
    call.Complete();
  }
  // The editor window of control 0, once the host ran the call.
  if (interactive && InteractiveWindowMayOpen(ObjectId, kMaskAnyContext, reportsBefore)) {
    // Z_CONTEXT opens the window of the whole context, and any other index the window of that
    // model. The false says that values may be controlled, not merely inquired; ZkelInquire passes
    // true.
    if (Index == Z_CONTEXT) OpenModelsContextWindow(ObjectId, false);
    else OpenModelsControlWindow(ObjectId, Index, false);
  }
}

// Also called from within this module, by SaveEntry and by itself, to learn sizes while another
// call is under way. Such callers open a nested section first. On the recorded path the return
// value comes back through `result`.
ZorInt64 ZkelInquire(ZorId ObjectId, ZorInt64 Index, ZorInt64 InquireType, void* UserVarPtr) {
  if (IsDirectCall(kCodeInquire)) {
    CDirectCallBracket bracket;
    return InquireWorker(0, false, ObjectId, Index, InquireType, UserVarPtr, false);
  }
  constexpr ZorInt64 kBit47 = ZorInt64{1} << 47;
  constexpr ZorInt64 kBit48 = ZorInt64{1} << 48;
  const bool supportedQuery = (InquireType & kBit47) != 0;
  // Strips the default bit, the element type field and bit 47, so one comparison covers all
  // variants of a type: 0x8000000041 becomes 65. Bit 48 is left in, which is why the test for 307
  // below names both forms.
  const ZorInt64 bare = InquireType & ~(Z_DEFAULT | kTypeFieldMask | kBit47);
  ZorInt64 count = 1;
  // These types fill an array whose length the caller does not state, so the count is asked first:
  // type 305 (0x131) for 306, type 56 (0x38) for the others. Neither of those is in this list, so
  // the inner inquiry asks no further. With bit 47 set the count stays 1.
  if (!supportedQuery && (bare == 65 || bare == 67 || bare == 144 || bare == 258 || bare == 306)) {
    CNestedCallSection nested;
    ZorInt64 answer = 0;
    count = ZkelInquire(ObjectId, Index, bare == 306 ? 0x8000000131LL : 0x8000000038LL, &answer);
  }
  const bool interactive = InquireType == 0 && ReadUseInteractiveDialogs();
  const long reportsBefore = zor::ErrorCount();  // a wrong object is reported once
  const int n = InquireType == 0 ? 2 : 1;
  ZorInt64 result = 0;
  {
    // The return value always adds a position, and type 0 adds the dialog flag. For n = 1 the sum
    // is 0x10005, with 5 positions; for n = 2 it is 0x20006, with 6.
    CCallRecording call(u"ZkelInquire", 4 + 0x10001 * n, &ZkelInquireUnpack, kCodeInquire);
    zor::RecordIdentifier(call.Record(), 1, ObjectId, kMaskAnyModuleObject, zor::kArgRead);
    zor::RecordIndex(call.Record(), 2, Index);
    zor::RecordInt64(call.Record(), 3, InquireType);
    // Type 307 answers with text, and bit 48 selects which of the two text recordings is used.
    // With bit 47 set the answer is not text, so the call takes the array branch.
    if (!supportedQuery && (bare == 307 || bare == (307 | kBit48))) {
      if ((InquireType & kBit48) != 0)
        zor::RecordTextBufferAlt(call.Record(), 4, UserVarPtr, 64, zor::kArgWrite);
      else
        zor::RecordTextBuffer(call.Record(), 4, UserVarPtr, 64, zor::kArgWrite);
    } else {
      RecordResultArray(call.Record(), 4, UserVarPtr, InquireType, count);
  }
  zor::RecordReturnValue(call.Record(), 5, &result, 1, 0x500);
  if (InquireType == 0) zor::RecordIndex(call.Record(), 6, interactive ? 1 : 0);
  call.EndArguments();
  call.Complete();
  }
  // The editor window of inquiry 0, once the host ran the call.
  if (interactive && InteractiveWindowMayOpen(ObjectId, kMaskAnyContext, reportsBefore)) {
    if (Index == Z_CONTEXT) OpenModelsContextWindow(ObjectId, true);
    else OpenModelsControlWindow(ObjectId, Index, true);
  }
  return result;
}

void ZkelDefineInt64(ZorId ContextId, ZorInt64 DefinitionType, ZorInt64 Param1, ZorDouble Param2, ZorDouble Param3,
                     ZorDouble Param4, ZorDouble Param5) {
  // Only the first parameter changes type; the exactness limit described at ZkelControlInt64
  // applies to it as well.
  ZkelDefineDouble(ContextId, DefinitionType, static_cast<double>(Param1), Param2, Param3, Param4, Param5);
}

void ZkelDefineDouble(ZorId ContextId, ZorInt64 DefinitionType, ZorDouble Param1, ZorDouble Param2,
                      ZorDouble Param3, ZorDouble Param4, ZorDouble Param5) {
  if (IsDirectCall(kCodeDefine)) {
    CDirectCallBracket bracket;
    DefineWorker(0, false, ContextId, DefinitionType, Param1, Param2, Param3, Param4, Param5);
    return;
  }
  CCallRecording call(u"ZkelDefine", 7, &ZkelDefineUnpack, kCodeDefine);
  zor::RecordIdentifier(call.Record(), 1, ContextId, kMaskAnyContext, zor::kArgRead);
  zor::RecordInt64(call.Record(), 2, DefinitionType);
  // Param1 is declared as a double but holds an identifier for these definition types, so it is
  // converted back and recorded as an object. The definition type then serves as the expected
  // object type, except for 0x40000, where the image buffer type is named.
  if (DefinitionType == 4 || DefinitionType == 0x40000004)
    zor::RecordIdentifier(call.Record(), 3, IdentifierFromDouble(Param1), DefinitionType, 0x210);
  else if (DefinitionType == 0x40000)
    zor::RecordIdentifier(call.Record(), 3, IdentifierFromDouble(Param1), zor::kTypeImageBuffer, 0xA10);
  else if (DefinitionType == kTypeGeoResult || DefinitionType == zor::kTypeEdgeResult)
    zor::RecordIdentifier(call.Record(), 3, IdentifierFromDouble(Param1), DefinitionType, zor::kArgRead);
  else
    zor::RecordDouble(call.Record(), 3, Param1);
  zor::RecordDouble(call.Record(), 4, Param2);
  zor::RecordDouble(call.Record(), 5, Param3);
  zor::RecordDouble(call.Record(), 6, Param4);
  zor::RecordDouble(call.Record(), 7, Param5);
  call.EndArguments();
  call.Complete();
}

void ZkelDefineFromFileW(ZorId ContextId, ZorInt64 DefinitionType, const wchar_t* FileNameOrMemPtr,
                         ZorInt64 ControlFlag) {
  // wchar_t is 16 bits wide on some platforms and 32 on others, while the entry expects UTF-16, so
  // a name is converted first. The string must outlive the entry call. A null name is passed on so
  // that the entry can ask the user.
  if (ControlFlag == Z_DEFAULT && FileNameOrMemPtr != nullptr) {
    const std::u16string name = WideToUtf16(FileNameOrMemPtr);
    DefineFromFileEntry(ContextId, DefinitionType, name.c_str(), ControlFlag);
  } else {
    DefineFromFileEntry(ContextId, DefinitionType, FileNameOrMemPtr, ControlFlag);
  }
}

void ZkelDefineFromFileA(ZorId ContextId, ZorInt64 DefinitionType, const char* FileNameOrMemPtr,
                         ZorInt64 ControlFlag) {
  // The same condition as in the wide form and in DefineFromFileEntry. Were it to differ, the
  // entry would read unconverted bytes as UTF-16 or a memory block would be converted as text.
  if (ControlFlag == Z_DEFAULT && FileNameOrMemPtr != nullptr) {
    const std::u16string name = NarrowToUtf16(FileNameOrMemPtr);
    DefineFromFileEntry(ContextId, DefinitionType, name.c_str(), ControlFlag);
  } else {
    DefineFromFileEntry(ContextId, DefinitionType, FileNameOrMemPtr, ControlFlag);
  }
}

void ZkelMask(ZorId ContextId, ZorInt64 Index, ZorId MaskBufferId, ZorInt64 MaskType, ZorInt64 ControlFlag) {
  if (IsDirectCall(kCodeMask)) {
    CDirectCallBracket bracket;
    MaskWorker(0, false, ContextId, Index, MaskBufferId, MaskType, ControlFlag);
    return;
  }
  const bool interactive = MaskType == 0 && ReadUseInteractiveDialogs();
  const long reportsBefore = zor::ErrorCount();  // a wrong object is reported once
  {
    // Unlike control 0, which always sends its dialog flag, a mask of type 0 sends position 6 only
    // when dialogs are on. The count given here must follow the same condition as the Record line
    // below.
    CCallRecording call(u"ZkelMask", interactive ? 0x10006 : 5, &ZkelMaskUnpack, kCodeMask);
    zor::RecordIdentifier(call.Record(), 1, ContextId, kMaskGeoContext, zor::kArgRead);
    zor::RecordIndex(call.Record(), 2, Index);
    zor::RecordIdentifier(call.Record(), 3, MaskBufferId, zor::kTypeImageBuffer, 0xA10);
    zor::RecordInt64(call.Record(), 4, MaskType);
    zor::RecordInt64(call.Record(), 5, ControlFlag);
    if (interactive) zor::RecordIndex(call.Record(), 6, 1);
    call.EndArguments();
    call.Complete();
  }
  // The masking window, once the host ran the call.
  if (interactive && InteractiveWindowMayOpen(ContextId, kMaskGeoContext, reportsBefore)) OpenModelMaskingWindow(ContextId, Index);
}

void ZkelPreprocess(ZorId ContextId, ZorInt64 ControlFlag) {
  if (IsDirectCall(kCodePreprocess)) {
    CDirectCallBracket bracket;
    PreprocessWorker(0, false, ContextId, ControlFlag);
    return;
  }
  CCallRecording call(u"ZkelPreprocess", 2, &ZkelPreprocessUnpack, kCodePreprocess);
  zor::RecordIdentifier(call.Record(), 1, ContextId, kMaskAnyContext, zor::kArgRead);
  zor::RecordInt64(call.Record(), 2, ControlFlag);
  call.EndArguments();
  call.Complete();
}

void ZkelFind(ZorId ContextId, ZorId TargetId, ZorId ResultId) {
  if (IsDirectCall(kCodeFind)) {
    CDirectCallBracket bracket;
    FindWorker(0, false, ContextId, TargetId, ResultId);
    return;
  }
  // The type is asked before the recording is opened, because it decides how argument 2 is
  // recorded.
  const ZorInt64 targetType = zor::InquireObjectType(TargetId);
  CCallRecording call(u"ZkelFind", 3, &ZkelFindUnpack, kCodeFind);
  zor::RecordIdentifier(call.Record(), 1, ContextId, kMaskAnyContext, zor::kArgRead);
  // Image buffers and edge results are recorded under their own type. Any other target goes with
  // the general mask, including one whose type fits nothing, so this function itself turns no
  // target away.
  if (targetType == zor::kTypeImageBuffer)
    zor::RecordIdentifier(call.Record(), 2, TargetId, targetType, 0x210);
  else if (targetType == zor::kTypeEdgeResult)
    zor::RecordIdentifier(call.Record(), 2, TargetId, targetType, zor::kArgRead);
  else
    zor::RecordIdentifier(call.Record(), 2, TargetId, kMaskOtherTarget, zor::kArgRead);
  zor::RecordIdentifier(call.Record(), 3, ResultId, kMaskAnyResult, zor::kArgRead);
  call.EndArguments();
  call.Complete();
}

void ZkelGetResult(ZorId ResultId, ZorInt64 Index, ZorInt64 ResultType, void* ResultArrayPtr) {
  if (IsDirectCall(kCodeGetResult)) {
    CDirectCallBracket bracket;
    // 1302 is passed as the output units, the argument that ZkelGetResultOutputUnits lets its
    // caller choose.
    GetResultWorker(0, false, ResultId, Index, ResultType, 1302, ResultArrayPtr);
    return;
  }
  const bool interactive = ResultType == 0 && ReadUseInteractiveDialogs();
  const long reportsBefore = zor::ErrorCount();  // a wrong object is reported once
  CCallRecording call(u"ZkelGetResult", interactive ? 0x10005 : 4, &ZkelGetResultUnpack, kCodeGetResult);
  zor::RecordIdentifier(call.Record(), 1, ResultId, kMaskAnyResult, zor::kArgRead);
  zor::RecordIndex(call.Record(), 2, Index);
  zor::RecordInt64(call.Record(), 3, ResultType);
  // The caller does not say how long the array is, so the count goes as 0; the element type is
  // still taken from the result type.
  RecordResultArray(call.Record(), 4, ResultArrayPtr, ResultType, 0);
  if (interactive) zor::RecordIndex(call.Record(), 5, 1);
  call.EndArguments();
  call.Complete();
  // The results window, once the host ran the call.
  if (interactive) OpenResultsWindowIfAllowed(ResultId, Index, reportsBefore);
}

// Runs the worker directly or not at all. When the host refuses both questions the function
// returns with the result array untouched, and it reports nothing itself. The second question is
// asked only when the first was answered with no.
void ZkelGetResultOutputUnits(ZorId ResultId, ZorInt64 Index, ZorInt64 ResultType, ZorInt64 OutputUnits,
                              void* ResultArrayPtr) {
  // Never recorded: on the recorded path the host decides whether the call may run directly.
  if (!IsDirectCall(kCodeGetResult) && zor::MayRunUnrecorded() == 0) return;
  CDirectCallBracket bracket;
  GetResultWorker(0, false, ResultId, Index, ResultType, OutputUnits, ResultArrayPtr);
}

// Index and control flag are passed on as given on both paths, so Z_DEFAULT is not resolved here.
// The second argument may be a context or a result, hence the mask for any module object.
void ZkelDraw(ZorId GraphicContextId, ZorId ContextOrResultId, ZorId DestinationId, ZorInt64 Operation,
              ZorInt64 Index, ZorInt64 ControlFlag) {
  if (IsDirectCall(kCodeDraw)) {
    CDirectCallBracket bracket;
    DrawWorker(0, false, GraphicContextId, ContextOrResultId, DestinationId, Operation, Index, ControlFlag, -1);
    return;
  }
  CCallRecording call(u"ZkelDraw", 6, &ZkelDrawUnpack, kCodeDraw);
  zor::RecordIdentifier(call.Record(), 1, GraphicContextId, zor::kTypeGraphicContext, 0x1200);
  zor::RecordIdentifier(call.Record(), 2, ContextOrResultId, kMaskAnyModuleObject, zor::kArgRead);
  zor::RecordIdentifier(call.Record(), 3, DestinationId, 0x200000004LL, 0x610);
  zor::RecordInt64(call.Record(), 4, Operation);
  zor::RecordIndex(call.Record(), 5, Index);
  zor::RecordInt64(call.Record(), 6, ControlFlag);
  call.EndArguments();
  call.Complete();
}

void ZkelSaveW(const wchar_t* MemPtrOrFileName, ZorId ContextId, ZorInt64 ControlFlag) {
  // Uses the same test as SaveEntry, so a pointer is converted exactly when the entry will read it
  // as a file name. The converted string stays alive until the entry returns.
  if (!IsSaveToMemory(ControlFlag) && MemPtrOrFileName != nullptr) {
    const std::u16string name = WideToUtf16(MemPtrOrFileName);
    SaveEntry(name.c_str(), ContextId, ControlFlag);
  } else {
    SaveEntry(MemPtrOrFileName, ContextId, ControlFlag);
  }
}

void ZkelSaveA(const char* MemPtrOrFileName, ZorId ContextId, ZorInt64 ControlFlag) {
  // A memory block is passed on unchanged whenever the save goes to memory, with or without the
  // control flag's bit 17, so that a block is never read as a text.
  if (!IsSaveToMemory(ControlFlag) && MemPtrOrFileName != nullptr) {
    const std::u16string name = NarrowToUtf16(MemPtrOrFileName);
    SaveEntry(name.c_str(), ContextId, ControlFlag);
  } else {
    SaveEntry(MemPtrOrFileName, ContextId, ControlFlag);
  }
}

ZorId ZkelRestoreW(const wchar_t* MemPtrOrFileName, ZorId SystemId, ZorInt64 ControlFlag, ZorId* ContextIdPtr) {
  // Here the flag must equal Z_MEMORY exactly, as in RestoreEntry. A flag with any further bit set
  // makes both functions take the pointer as a file name.
  if (ControlFlag != Z_MEMORY && MemPtrOrFileName != nullptr) {
    const std::u16string name = WideToUtf16(MemPtrOrFileName);
    return RestoreEntry(name.c_str(), SystemId, ControlFlag, ContextIdPtr);
  }
  return RestoreEntry(MemPtrOrFileName, SystemId, ControlFlag, ContextIdPtr);
}

ZorId ZkelRestoreA(const char* MemPtrOrFileName, ZorId SystemId, ZorInt64 ControlFlag, ZorId* ContextIdPtr) {
  // The narrow form differs only in the conversion. A null pointer skips it and reaches
  // RestoreEntry unchanged, which then asks for a file.
  if (ControlFlag != Z_MEMORY && MemPtrOrFileName != nullptr) {
    const std::u16string name = NarrowToUtf16(MemPtrOrFileName);
    return RestoreEntry(name.c_str(), SystemId, ControlFlag, ContextIdPtr);
  }
  return RestoreEntry(MemPtrOrFileName, SystemId, ControlFlag, ContextIdPtr);
}

void ZkelStreamW(const wchar_t* MemPtrOrFileName, ZorId SystemId, ZorInt64 Operation, ZorInt64 StreamType,
                 ZorDouble Version, ZorInt64 ControlFlag, ZorId* ObjectIdPtr, ZorInt64* SizeByteVarPtr) {
  // A size inquiry fails this test, so its pointer is passed on unconverted even when the stream
  // type is Z_FILE.
  if (IsStreamFileName(Operation, StreamType) && MemPtrOrFileName != nullptr) {
    const std::u16string name = WideToUtf16(MemPtrOrFileName);
    StreamEntry(name.c_str(), SystemId, Operation, StreamType, Version, ControlFlag, ObjectIdPtr, SizeByteVarPtr);
  } else {
    StreamEntry(MemPtrOrFileName, SystemId, Operation, StreamType, Version, ControlFlag, ObjectIdPtr,
                SizeByteVarPtr);
  }
}

void ZkelStreamA(const char* MemPtrOrFileName, ZorId SystemId, ZorInt64 Operation, ZorInt64 StreamType,
                 ZorDouble Version, ZorInt64 ControlFlag, ZorId* ObjectIdPtr, ZorInt64* SizeByteVarPtr) {
  // Converted exactly when the wide form takes the argument as a file name, so that a memory
  // block given with a stream type other than Z_MEMORY is never read as a text.
  if (IsStreamFileName(Operation, StreamType) && MemPtrOrFileName != nullptr) {
    const std::u16string name = NarrowToUtf16(MemPtrOrFileName);
    StreamEntry(name.c_str(), SystemId, Operation, StreamType, Version, ControlFlag, ObjectIdPtr, SizeByteVarPtr);
  } else {
    StreamEntry(MemPtrOrFileName, SystemId, Operation, StreamType, Version, ControlFlag, ObjectIdPtr,
                SizeByteVarPtr);
  }
}

}  // extern "C"
