/* ZORKEL: geometric model finder. Public interface of the module.
 *
 * Every function has C linkage. Identifiers, types, flags and indices are 64-bit integers; values
 * are doubles. The W functions take wide-character texts (wchar_t, as a Linux program writes
 * L"model.zkv"); the A functions take UTF-8 texts. Texts the module writes into a caller's array
 * are UTF-16 in char16_t units (not wchar_t, which is 32 bits here), or UTF-8 where the type says
 * so. Every exported operation also has an unpacking twin that the host library calls with a call
 * record when it replays a recorded call. */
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
/* Simple-shape contexts; a result for one is allocated with the context's type as result type
   (ZkelAllocResult(system, Z_CIRCLE_SHAPE, &result)). */
#define Z_CIRCLE_SHAPE 0x10000LL
#define Z_ELLIPSE_SHAPE 0x20000LL

/* Save, restore and stream. */
#define Z_FILE 25LL
#define Z_MEMORY 15120LL
#define Z_LOAD 1LL
#define Z_INQUIRE_SIZE_BYTE 2LL
#define Z_RESTORE 16LL
#define Z_SAVE 256LL

/* Flags added to a control, inquire or result type: Z_DEFAULT (inquire the default), one element
   type in bits 36 to 39 (what the call reads or writes through its pointer; without one, doubles),
   Z_AVAILABLE and Z_SUPPORTED (ask whether the type is supported: 1 or 0). An integer read needs
   its flag: ZkelGetResult(result, Z_DEFAULT, Z_NUMBER + Z_TYPE_INT64, &count) with a ZorInt64
   count; without it the count is written as a double (6 occurrences read as an integer give
   4618441417868443648, the bits of 6.0). */
#define Z_TYPE_INT32 0x3000000000LL
#define Z_TYPE_FLOAT 0x4000000000LL
#define Z_TYPE_DOUBLE 0x5000000000LL
#define Z_TYPE_INT64 0x6000000000LL
#define Z_TYPE_STRING 0x7000000000LL /* texts: UTF-16, in char16_t units */
#define Z_TYPE_ID 0x8000000000LL     /* identifiers, written as 64-bit integers */
#define Z_AVAILABLE 0x400000000000LL
#define Z_SUPPORTED 0x800000000000LL

/* Context settings (index Z_CONTEXT). Enable/disable settings take Z_ENABLE and Z_DISABLE; an
   unset setting answers Z_DEFAULT, the same type + Z_DEFAULT answers its default. */
#define Z_SPEED 8LL                    /* 1 low, 2 medium (default), 3 high, 4 very high */
#define Z_FIRST_LEVEL 31LL             /* 0 to 7, Z_AUTO */
#define Z_LAST_LEVEL 32LL              /* 0 to 7, Z_AUTO */
#define Z_TARGET_CACHING 39LL
#define Z_ACCURACY 106LL               /* 1 low, 2 medium (default), 3 high */
#define Z_SMOOTHNESS 108LL             /* 0 to 100, default 50 */
#define Z_KERNEL_WIDTH 109LL           /* odd widths 3 to 31, Z_AUTO */
#define Z_DETAIL_LEVEL 111LL           /* 1 to 4, default 2 */
#define Z_SEARCH_ANGLE_RANGE 113LL     /* Z_ENABLE (default of Z_GEOMETRIC: each model's angle range is
                                          searched, plus and minus 180 degrees unless narrowed), Z_DISABLE
                                          (default of Z_GEOMETRIC_CONTROLLED) */
#define Z_TABLE_SHARING 124LL        /* Z_ENABLE (default) or Z_DISABLE; always Z_DISABLE without angle search */
#define Z_SEARCH_SCALE_RANGE 114LL     /* Z_DISABLE (default: found at each model's Z_SCALE only) or, on
                                          Z_GEOMETRIC contexts only, Z_ENABLE: each model's scale factors are
                                          searched; circles: Z_ENABLE or Z_DISABLE */
#define Z_STOP_FIND 115LL              /* control with Z_DEFAULT: ends a running ZkelFind() */
#define Z_SEARCH_POSITION_RANGE 119LL
#define Z_SAVE_TARGET_EDGES 121LL      /* Z_ENABLE or Z_DISABLE (default) */
#define Z_SHARED_EDGES 220LL
#define Z_MODEL_INDEX_FROM_LABEL 229LL /* inquire with the user label as index: the model's index or -1 */
#define Z_FILTER_VALUE 301LL           /* inquire only */
#define Z_NUMBER_OF_MODELS 302LL       /* inquire only */
/* Warnings: a preprocess or a find that completes reports no error but may leave warnings; each
   empties the lists when it starts. At Z_CONTEXT a find leaves Z_WARNING_POOR_TARGET,
   Z_WARNING_TIMEOUT and Z_WARNING_OUTSIDE_TARGET; the models (index a model, or Z_ALL for the
   codes of every model once) keep what the preprocess found, such as Z_WARNING_POOR_MODEL: read
   those before the find. Read the count and the codes with an element type (Z_WARNING_COUNT +
   Z_TYPE_INT64; ZkelInquire also answers the count), then each code's text. */
#define Z_WARNING_COUNT 305LL          /* inquire only; index Z_CONTEXT, a model or Z_ALL */
#define Z_WARNING_CODES 306LL          /* inquire only: an array of Z_WARNING_COUNT codes */
#define Z_WARNING_TEXT 307LL           /* inquire only, index the warning 1 to 13: char16_t[64], UTF-16 */
#define Z_WARNING_TEXT_NARROW 0x1000000000133LL /* the same in UTF-8: char[] */
#define Z_CONTEXT_KIND 535LL           /* control: Z_GEOMETRIC or Z_GEOMETRIC_CONTROLLED */
#define Z_ACTIVE_EDGELS 1719LL         /* 0 to 100 (%), only 100 on Z_GEOMETRIC_CONTROLLED contexts */
#define Z_REGION_FROM_GRAPHIC_LIST 1723LL /* control on models: a graphic list holding one rectangle */
#define Z_TIMEOUT 2077LL               /* milliseconds, or Z_DISABLE for no limit; default 2000. A find
                                          that reaches it ends with what it has found, reports no error and
                                          leaves Z_WARNING_TIMEOUT (and Z_RESULT_TIMED_OUT 1) */
#define Z_STREAM_SIZE 5061LL           /* inquire only: bytes of the context's exchange stream */
#define Z_MODIFICATION_STAMP 5010LL    /* inquire only */
#define Z_PREPROCESSED 14LL            /* inquire only */
#define Z_OWNER_SYSTEM 1101LL          /* inquire only */
#define Z_AUTO_DEFINE 0x40000LL        /* control with an image: models defined automatically */

#define Z_PRESEARCH 400LL
#define Z_PRESEARCH_LOCAL 1LL          /* the default */
#define Z_PRESEARCH_GLOBAL 2LL

/* Warning codes (Z_WARNING_CODES) and their texts (Z_WARNING_TEXT). */
#define Z_WARNING_POOR_MODEL 1LL          /* "Poor geometric model": too few corners, finds may be false */
#define Z_WARNING_HIGH_COMPLEXITY 2LL     /* "High geometric complexity" */
#define Z_WARNING_UNSTABLE_ANGLE 3LL      /* "Model has unstable angle" */
#define Z_WARNING_UNSTABLE_SCALE 4LL      /* "Model has unstable scale" */
#define Z_WARNING_UNSTABLE_POSITION 5LL   /* "Model has unstable position" */
#define Z_WARNING_BETTER_OUT_OF_ANGLE 6LL /* "Better score found out of angle range" */
#define Z_WARNING_BETTER_OUT_OF_SCALE 7LL /* "Better score found out of scale range" */
#define Z_WARNING_BETTER_OUT_OF_REGION 8LL /* "Better score found out of search region" */
#define Z_WARNING_POOR_TARGET 9LL         /* "Poor geometric target": the target has no edges */
#define Z_WARNING_TIMEOUT 10LL            /* "Match ended because of time out." */
#define Z_WARNING_OUTSIDE_TARGET 11LL     /* "Search outside the target image." */
#define Z_WARNING_NO_CALIBRATION 12LL     /* "Model initially defined with no calibration." */
#define Z_WARNING_FIRST_LEVEL 13LL        /* "User first level cannot be used." */

/* Error codes of the module's reports (ZorErrorCode; the texts are the category). The 21000 family
   comes from the typed exchange of settings, inquiries and results and from generic object,
   stream and file checks; the 30000 family from the checks and the work of the calls on contexts,
   models and simple shapes (an invalid control value of a model, a find on a context that is not
   preprocessed, an unreadable context file); 35001 from a failed worker thread. */
#define Z_ERROR_MEMORY 21000LL            /* "Not enough memory."; "Unexpected error." for an internal fault */
#define Z_ERROR_INVALID_PARAMETER 21001LL /* "Invalid parameter." */
#define Z_ERROR_INVALID_OPERATION 21002LL /* "Invalid operation." */
#define Z_ERROR_PROCESSING 21003LL        /* "Processing error." */
#define Z_ERROR_KEL_MEMORY 30001LL        /* "Not enough memory." */
#define Z_ERROR_KEL_PARAMETER 30002LL     /* "Invalid parameter." */
#define Z_ERROR_KEL_OPERATION 30003LL     /* "Operation error." */
#define Z_ERROR_KEL_FILE 30004LL          /* "File error." */
#define Z_ERROR_THREAD 35001LL            /* "Thread error" */

/* Definition types of ZkelDefine (P1 to P5 as each type reads them) and the mode words of the
   synthetic shapes (P1: Z_SHAPE_MODE_128, Z_SHAPE_MODE_256, Z_ANY or Z_DEFAULT). */
#define Z_DELETE 3LL                   /* P1: a model index, or Z_ALL / Z_DEFAULT for every model */
#define Z_IMAGE 4LL                    /* P1 an image; P2, P3 offsets; P4, P5 sizes (Z_DEFAULT: to the edge);
                                          the model's reference point is the region's centre */
#define Z_IMAGE_UNLIMITED 0x40000004LL /* as Z_IMAGE, without the 4096-pixel size limit */
#define Z_CIRCLE 8LL
#define Z_ELLIPSE 16LL
#define Z_SQUARE 32LL
#define Z_RECTANGLE 64LL
#define Z_RING 256LL
#define Z_DXF 512LL                    /* ZkelDefineFromFile: a model drawn in a DXF file */
#define Z_CROSS 8192LL
#define Z_DIAMOND 32768LL
#define Z_TRIANGLE 0x10000LL
#define Z_MERGE 0x20000LL              /* P1, P2: the two models */
#define Z_RESULT_OCCURRENCE 0x24000004LL /* P1 a result, P2 the occurrence */
#define Z_EDGE_RESULT 0x28000004LL     /* P1 an edge result; P2 to P5 as Z_IMAGE */
#define Z_SHAPE_MODE_128 0x80LL
#define Z_SHAPE_MODE_256 0x100LL

/* Control flags of ZkelPreprocess besides Z_DEFAULT (0, a full preprocess). */
#define Z_PREPROCESS_EDGES 1LL         /* only the models' edge sets */
#define Z_PREPROCESS_RESET 9LL

/* Model edgels, inquired at a model index after its edge set is built (arrays of Z_EDGEL_COUNT). */
#define Z_EDGEL_COUNT 56LL
#define Z_EDGEL_POSITION_X 65LL
#define Z_EDGEL_CHAIN 67LL
#define Z_EDGEL_POSITION_Y 144LL
#define Z_EDGEL_ANGLE 258LL

/* Model settings. Z_CAD_Y_AXIS of a CAD model: 65536 (0x10000) flips the drawing's Y axis, the
   default; 67108864 (0x4000000) keeps it as drawn. */
#define Z_CAD_Y_AXIS 318LL

/* Model settings (index a model, or Z_ALL for every model): acceptance and count (percentages 0
   to 100, compared with the scores, which are percent too). */
#define Z_ACCEPTANCE 200LL             /* lowest score of an occurrence; default 60 */
#define Z_ACCEPTANCE_TARGET 201LL      /* default 0 */
#define Z_CERTAINTY 202LL              /* default 90 */
#define Z_CERTAINTY_TARGET 203LL       /* default 0 */
#define Z_SEARCH_TUNING_204 204LL
#define Z_SEARCH_TUNING_205 205LL
#define Z_FIT_ERROR_WEIGHTING_FACTOR 221LL
#define Z_NUMBER 1009LL /* occurrences reported per model: default 1, Z_ALL for all, 0 leaves the model out;
                           read from a result at Z_DEFAULT: the number found */

/* Model settings: search ranges (angles in degrees, counter-clockwise as seen on the screen; a
   position of Z_ALL means anywhere, a delta of -1 is unlimited). Out-of-range values are refused
   with "Invalid control value.". */
#define Z_ANGLE 2048LL                 /* 0 to 360, default 0; of an occurrence: its angle */
#define Z_ANGLE_DELTA_NEG 512LL        /* 0 to 180, default 180 (with Z_SEARCH_ANGLE_RANGE) */
#define Z_ANGLE_DELTA_POS 1024LL       /* 0 to 180, default 180 */
#define Z_SCALE 32784LL                /* 0.5 to 2, default 1; of an occurrence: its scale */
#define Z_SCALE_MIN_FACTOR 210LL       /* 0.5 to 1, default 0.5 (with Z_SEARCH_SCALE_RANGE) */
#define Z_SCALE_MAX_FACTOR 211LL       /* 1 to 2, default 2 */
#define Z_ASPECT_RATIO 6001LL
#define Z_ASPECT_RATIO_MIN_FACTOR 230LL
#define Z_ASPECT_RATIO_MAX_FACTOR 231LL
/* Ellipse models: the model's aspect ratio (8216: nominal ratio 1) and its range factors (minimum
   8216: ratio minimum 1; maximum -1: no ratio maximum), and whether fits keep to that range. */
#define Z_MODEL_ASPECT_RATIO 2219LL
#define Z_MODEL_ASPECT_RATIO_MIN_FACTOR 2220LL
#define Z_MODEL_ASPECT_RATIO_MAX_FACTOR 2221LL
#define Z_SEARCH_ASPECT_RATIO_CONSTRAINT 2215LL
/* Ellipse occurrences: the lengths of the major and minor axis (beside Z_ASPECT_RATIO). */
#define Z_WIDTH 0x10000LL
#define Z_HEIGHT 0x13DLL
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
#define Z_POLARITY 16384LL             /* default Z_SAME */
#define Z_SAME (-1LL)
#define Z_REVERSE 4LL
#define Z_SAME_OR_REVERSE 5LL
#define Z_ANY 0x11000000LL
#define Z_USER_LABEL 228LL
#define Z_REFERENCE_X 100LL            /* default: the box centre, (width - 1) / 2 */
#define Z_REFERENCE_Y 101LL            /* default: (height - 1) / 2 */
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
#define Z_PREPROCESS_FACTOR 132LL      /* 1 to 5, default 2 */
#define Z_SEARCH_TUNING_132 Z_PREPROCESS_FACTOR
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
#define Z_SOURCE_BIT_DEPTH 26LL        /* bits of a sample of the model image (8 for synthetic models) */
#define Z_SOURCE_ITEM_1007 Z_SOURCE_BIT_DEPTH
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
#define Z_SOURCE_TYPE_FLAGS 323LL      /* the model image's pixel type without its bit count (0: unsigned) */
#define Z_SOURCE_ITEM_1014 Z_SOURCE_TYPE_FLAGS
#define Z_MODEL_IMAGE_ID 0x4000000LL
#define Z_MODEL_EDGE_RESULT_ID 0x4000001LL

/* Simple-shape contexts: circles (context type 0x10000) and ellipses (0x20000). At the index
   Z_CONTEXT they take Z_SMOOTHNESS, Z_DETAIL_LEVEL (2, 3 or 4), Z_SEARCH_SCALE_RANGE (circles),
   Z_SAVE_TARGET_EDGES and Z_TIMEOUT as above; ZkelDefine with Z_DELETE deletes their models (the
   first value is the index, Z_DEFAULT or Z_ALL for every model). */

/* Simple-shape model settings (percentages). */
#define Z_SAGITTA_TOLERANCE 1969LL
#define Z_COVERAGE_MAX 2457LL
#define Z_FIT_SCORE_MIN 2458LL

/* Results of both kinds, geometric and simple-shape: the values of an occurrence (index: an
   occurrence 0 to count - 1, best score first, or Z_ALL for one value each), beside Z_POSITION_X,
   Z_POSITION_Y (the model's reference point in the target), Z_SCALE, Z_ANGLE, Z_POLARITY and
   Z_USER_LABEL; the count is Z_NUMBER at Z_DEFAULT. Each is written as a double unless the result
   type carries an element type (Z_TYPE_INT64, ...). */
#define Z_SCORE 0x1400LL               /* percent, 0 to 100 */
#define Z_FIT_SCORE 0x99DLL
#define Z_MODEL_COVERAGE 0x1600LL
#define Z_FIT_ERROR 0x1700LL
#define Z_MODEL_INDEX 0xD9LL
#define Z_CENTER_X 4LL
#define Z_CENTER_Y 5LL
#define Z_RADIUS 0x40LL
/* Geometric results, index Z_DEFAULT: 1 when the last find ended at its Z_TIMEOUT, else 0. */
#define Z_RESULT_TIMED_OUT 10LL

/* Drawing with ZkelDraw: the parts drawn (bits of its operation argument). The image and the
   masks are drawn into image buffers only, never at an occurrence. */
#define Z_DRAW_IMAGE 0x2LL
#define Z_DRAW_EDGES 0x4LL
#define Z_DRAW_DONT_CARE 0x8LL
#define Z_DRAW_FLAT_REGIONS 0x10LL
#define Z_DRAW_BOX 0x20LL
#define Z_DRAW_POSITION 0x40LL
#define Z_DRAW_WEIGHT_REGIONS 0x100LL
#define Z_DRAW_REFERENCE 0x200LL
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
/* The target: an 8-bit, 1-band image (16 to 32768 pixels a side) or an edge result. A find that
   its checks refuse (context not preprocessed or busy, wrong target) reports an error and leaves
   the result of the previous find in place: check ZorErrorCode() before reading the result. */
void ZkelFind(ZorId ContextId, ZorId TargetId, ZorId ResultId);
/* Writes doubles unless the result type carries an element type (Z_NUMBER + Z_TYPE_INT64, ...). */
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
