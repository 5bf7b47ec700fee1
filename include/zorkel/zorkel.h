/* ZORKEL: geometric model finder. Public interface of the module.
 *
 * Every function has C linkage. Identifiers, types, flags and indices are 64-bit integers; values
 * are doubles. The W functions take wide-character texts (wchar_t, as a Linux program writes
 * L"model.zkv"); the A functions take UTF-8 texts. Every exported operation also has an unpacking
 * twin that the host library calls with a call record when it replays a recorded call. */
#ifndef ZORKEL_ZORKEL_H
#define ZORKEL_ZORKEL_H

#include <stdint.h>
#include <wchar.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The host's basic types, shared with zor/zor.h (either header may come first). */
#ifndef ZOR_BASIC_TYPES_DEFINED
#define ZOR_BASIC_TYPES_DEFINED
typedef int64_t ZorInt64;
typedef int64_t ZorId;
typedef double ZorDouble;
#endif

/* An unpacking twin: takes the host's call record, returns a 64-bit value. */
typedef ZorInt64 (*ZkelUnpackFunction)(ZorInt64 CallRecord);

/* Special values. */
#define Z_NULL 0
#define Z_DEFAULT 0x10000000LL
#define Z_ENABLE (-9997LL)
#define Z_DISABLE (-9999LL)
#define Z_AUTO 444LL
#define Z_CONTEXT 0x8000000LL /* as an index: the context itself */
#define Z_ALL 0x40000000LL    /* as an index: every model; as a number: all occurrences */

/* Context types. */
#define Z_GEOMETRIC 8192LL
#define Z_GEOMETRIC_CONTROLLED 32768LL

/* Save, restore and stream. */
#define Z_FILE 25LL
#define Z_MEMORY 15120LL
#define Z_LOAD 1LL
#define Z_INQUIRE_SIZE_BYTE 2LL
#define Z_RESTORE 16LL
#define Z_SAVE 256LL

/* Model settings. Z_CAD_Y_AXIS of a CAD model: 65536 (0x10000) flips the drawing's Y axis, the
   default; 67108864 (0x4000000) keeps it as drawn. */
#define Z_CAD_Y_AXIS 318LL

/* Allocation and release. */
ZorId ZkelAlloc(ZorId SystemId, ZorInt64 ContextType, ZorInt64 ControlFlag, ZorId* ContextIdPtr);
ZorId ZkelAllocResult(ZorId SystemId, ZorInt64 ResultType, ZorId* ResultIdPtr);
void ZkelFree(ZorId ObjectId);

/* Settings. */
void ZkelControlInt64(ZorId ObjectId, ZorInt64 Index, ZorInt64 ControlType, ZorInt64 ControlValue);
void ZkelControlDouble(ZorId ObjectId, ZorInt64 Index, ZorInt64 ControlType, ZorDouble ControlValue);
ZorInt64 ZkelInquire(ZorId ObjectId, ZorInt64 Index, ZorInt64 InquireType, void* UserVarPtr);

/* Model definition and masks. */
void ZkelDefineInt64(ZorId ContextId, ZorInt64 DefinitionType, ZorInt64 Param1, ZorDouble Param2,
                     ZorDouble Param3, ZorDouble Param4, ZorDouble Param5);
void ZkelDefineDouble(ZorId ContextId, ZorInt64 DefinitionType, ZorDouble Param1, ZorDouble Param2,
                      ZorDouble Param3, ZorDouble Param4, ZorDouble Param5);
void ZkelDefineFromFileW(ZorId ContextId, ZorInt64 DefinitionType, const wchar_t* FileNameOrMemPtr,
                         ZorInt64 ControlFlag);
void ZkelDefineFromFileA(ZorId ContextId, ZorInt64 DefinitionType, const char* FileNameOrMemPtr,
                         ZorInt64 ControlFlag);
void ZkelMask(ZorId ContextId, ZorInt64 Index, ZorId MaskBufferId, ZorInt64 MaskType, ZorInt64 ControlFlag);

/* Preprocessing, search and results. */
void ZkelPreprocess(ZorId ContextId, ZorInt64 ControlFlag);
void ZkelFind(ZorId ContextId, ZorId TargetId, ZorId ResultId);
void ZkelGetResult(ZorId ResultId, ZorInt64 Index, ZorInt64 ResultType, void* ResultArrayPtr);
void ZkelGetResultOutputUnits(ZorId ResultId, ZorInt64 Index, ZorInt64 ResultType, ZorInt64 OutputUnits,
                              void* ResultArrayPtr);
void ZkelDraw(ZorId GraphicContextId, ZorId ContextOrResultId, ZorId DestinationId, ZorInt64 Operation,
              ZorInt64 Index, ZorInt64 ControlFlag);

/* Persistence. With Z_MEMORY the name argument is the address of a memory block. */
void ZkelSaveW(const wchar_t* MemPtrOrFileName, ZorId ContextId, ZorInt64 ControlFlag);
void ZkelSaveA(const char* MemPtrOrFileName, ZorId ContextId, ZorInt64 ControlFlag);
ZorId ZkelRestoreW(const wchar_t* MemPtrOrFileName, ZorId SystemId, ZorInt64 ControlFlag, ZorId* ContextIdPtr);
ZorId ZkelRestoreA(const char* MemPtrOrFileName, ZorId SystemId, ZorInt64 ControlFlag, ZorId* ContextIdPtr);
void ZkelStreamW(const wchar_t* MemPtrOrFileName, ZorId SystemId, ZorInt64 Operation, ZorInt64 StreamType,
                 ZorDouble Version, ZorInt64 ControlFlag, ZorId* ObjectIdPtr, ZorInt64* SizeByteVarPtr);
void ZkelStreamA(const char* MemPtrOrFileName, ZorId SystemId, ZorInt64 Operation, ZorInt64 StreamType,
                 ZorDouble Version, ZorInt64 ControlFlag, ZorId* ObjectIdPtr, ZorInt64* SizeByteVarPtr);

/* The unpacking twins, and their table for the host: 16 entries, entry 0 empty. */
void ZkelUnpackInquire(const ZkelUnpackFunction** EntryTablePtr, const char16_t* const** NameTablePtr,
                       ZorInt64* CountPtr);
ZorInt64 ZkelAllocUnpack(ZorInt64 CallRecord);
ZorInt64 ZkelAllocResultUnpack(ZorInt64 CallRecord);
ZorInt64 ZkelDefineUnpack(ZorInt64 CallRecord);
ZorInt64 ZkelControlUnpack(ZorInt64 CallRecord);
ZorInt64 ZkelPreprocessUnpack(ZorInt64 CallRecord);
ZorInt64 ZkelDrawUnpack(ZorInt64 CallRecord);
ZorInt64 ZkelFindUnpack(ZorInt64 CallRecord);
ZorInt64 ZkelGetResultUnpack(ZorInt64 CallRecord);
ZorInt64 ZkelFreeUnpack(ZorInt64 CallRecord);
ZorInt64 ZkelInquireUnpack(ZorInt64 CallRecord);
ZorInt64 ZkelSaveUnpack(ZorInt64 CallRecord);
ZorInt64 ZkelRestoreUnpack(ZorInt64 CallRecord);
ZorInt64 ZkelMaskUnpack(ZorInt64 CallRecord);
ZorInt64 ZkelDefineFromFileUnpack(ZorInt64 CallRecord);
ZorInt64 ZkelStreamUnpack(ZorInt64 CallRecord);

#ifdef __cplusplus
}
#endif

#endif /* ZORKEL_ZORKEL_H */
