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

/* Model settings: acceptance and count (percentages 0 to 100). */
#define Z_ACCEPTANCE 200LL
#define Z_ACCEPTANCE_TARGET 201LL
#define Z_CERTAINTY 202LL
#define Z_CERTAINTY_TARGET 203LL
#define Z_SEARCH_TUNING_204 204LL
#define Z_SEARCH_TUNING_205 205LL
#define Z_FIT_ERROR_WEIGHTING_FACTOR 221LL
#define Z_NUMBER 1009LL /* Z_ALL: all occurrences */

/* Model settings: search ranges (angles in degrees; a position of Z_ALL means anywhere, a delta
   of -1 is unlimited). */
#define Z_ANGLE 2048LL
#define Z_ANGLE_DELTA_NEG 512LL
#define Z_ANGLE_DELTA_POS 1024LL
#define Z_SCALE 32784LL
#define Z_SCALE_MIN_FACTOR 210LL
#define Z_SCALE_MAX_FACTOR 211LL
#define Z_ASPECT_RATIO 6001LL
#define Z_ASPECT_RATIO_MIN_FACTOR 230LL
#define Z_ASPECT_RATIO_MAX_FACTOR 231LL
#define Z_POSITION_X 13312LL
#define Z_POSITION_Y 17408LL
#define Z_POSITION_DELTA_NEG_X 127LL
#define Z_POSITION_DELTA_POS_X 128LL
#define Z_POSITION_DELTA_NEG_Y 129LL
#define Z_POSITION_DELTA_POS_Y 130LL
#define Z_POSITION_START_X 102LL
#define Z_POSITION_START_Y 103LL
#define Z_POSITION_RANGE_X 104LL
#define Z_POSITION_RANGE_Y 105LL

/* Model settings: minimum separation between occurrences (Z_DISABLE turns one off). */
#define Z_MIN_SEPARATION_X 35LL
#define Z_MIN_SEPARATION_Y 36LL
#define Z_MIN_SEPARATION_SCALE 68LL
#define Z_MIN_SEPARATION_ANGLE 69LL

/* Model settings: polarity and its values, user label, reference point. */
#define Z_POLARITY 16384LL
#define Z_SAME (-1LL)
#define Z_REVERSE 4LL
#define Z_SAME_OR_REVERSE 5LL
#define Z_ANY 0x11000000LL
#define Z_USER_LABEL 228LL
#define Z_REFERENCE_X 100LL
#define Z_REFERENCE_Y 101LL
#define Z_REFERENCE_ANGLE 110LL
#define Z_MODEL_REFERENCE_X 137LL
#define Z_MODEL_REFERENCE_Y 138LL

/* Model settings: geometry of the definition, draw transform, corner radius. */
#define Z_ALLOC_OFFSET_X 15LL
#define Z_ALLOC_OFFSET_Y 16LL
#define Z_BOX_MARGIN_LEFT 308LL
#define Z_BOX_MARGIN_RIGHT 309LL
#define Z_BOX_MARGIN_TOP 310LL
#define Z_BOX_MARGIN_BOTTOM 311LL
#define Z_PIXEL_SCALE 316LL
#define Z_DRAW_OFFSET_X 319LL
#define Z_DRAW_OFFSET_Y 320LL
#define Z_DRAW_SCALE_X 3203LL
#define Z_DRAW_SCALE_Y 3204LL
#define Z_CORNER_RADIUS 239LL

/* Model settings: tuning values of the search. */
#define Z_SEARCH_TUNING_131 131LL
#define Z_SEARCH_TUNING_132 132LL
#define Z_SEARCH_TUNING_133 133LL
#define Z_SEARCH_TUNING_134 134LL
#define Z_SEARCH_TUNING_136 136LL
#define Z_SEARCH_TUNING_403 403LL
#define Z_HOST_CALIBRATION_LINK 921LL

/* Model settings: calibration. Z_DEFAULT_UNIFORM_CALIBRATION as a calibration gives the model a
   calibration of unit pixels of its own. */
#define Z_ASSOCIATED_CALIBRATION 125LL
#define Z_ASSOCIATED_CALIBRATION_ID 126LL
#define Z_CALIBRATED 768LL
#define Z_RESTORED_CALIBRATION_ID 1491LL
#define Z_DEFAULT_UNIFORM_CALIBRATION 0x800008LL

/* Model settings: masks (buffer identifiers, 0 for none) and their presence. */
#define Z_DONT_CARE 32768LL
#define Z_FLAT_REGIONS 501LL
#define Z_WEIGHT_REGIONS 502LL
#define Z_DONT_CARE_PRESENT 2391LL
#define Z_FLAT_REGIONS_PRESENT 2392LL
#define Z_WEIGHT_REGIONS_PRESENT 2393LL

/* Model facts (inquire only). */
#define Z_SIZE_VALID 1LL
#define Z_ALLOC_SIZE_X 2LL
#define Z_ALLOC_SIZE_Y 3LL
#define Z_ALLOC_REFERENCE_X 6LL
#define Z_ALLOC_REFERENCE_Y 7LL
#define Z_SOURCE_ITEM_1007 26LL
#define Z_WORLD_REFERENCE_ANGLE 139LL
#define Z_WORLD_REFERENCE_X 140LL
#define Z_WORLD_REFERENCE_Y 141LL
#define Z_MODEL_REFERENCE_ANGLE 142LL
#define Z_SOURCE_REFERENCE_X 143LL
#define Z_SOURCE_REFERENCE_Y 145LL
#define Z_SOURCE_REFERENCE_ANGLE 146LL
#define Z_MODEL_TYPE 162LL
#define Z_AUTO_DEFINE_EMPTY 236LL
#define Z_BOX_OFFSET_X 312LL
#define Z_BOX_OFFSET_Y 313LL
#define Z_BOX_SIZE_X 314LL
#define Z_BOX_SIZE_Y 315LL
#define Z_SOURCE_BANDS 321LL
#define Z_SOURCE_ITEM_SUM 322LL
#define Z_SOURCE_ITEM_1014 323LL
#define Z_MODEL_IMAGE_ID 0x4000000LL
#define Z_MODEL_EDGE_RESULT_ID 0x4000001LL

/* Simple-shape contexts: circles (context type 0x10000) and ellipses (0x20000), their settings
   at the index Z_CONTEXT, and the define type that deletes models (the first value is the index,
   Z_DEFAULT or Z_ALL for every model). */
#define Z_DELETE 3LL
#define Z_SMOOTHNESS 108LL
#define Z_DETAIL_LEVEL 111LL       /* 2, 3 or 4 */
#define Z_SEARCH_SCALE_RANGE 114LL /* circles: Z_ENABLE or Z_DISABLE */
#define Z_SAVE_TARGET_EDGES 121LL  /* Z_ENABLE or Z_DISABLE */
#define Z_TIMEOUT 2077LL           /* milliseconds, or Z_DISABLE for no limit */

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
