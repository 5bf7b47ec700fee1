// The argument and state checks of the definition, mask, find and preprocess twins. Each runs its
// checks in order, reports the first failure through the host with the record as error owner and
// answers false then; true when the call may go on to its worker.
#pragma once

#include "api/control_workers.h"

// ZkelDefine: the definition type, the parameters and the context's state. `sizeLimited` is false
// for the image type without the 4096-pixel limit.
bool CheckDefine(ZorRecord record, const CObjectRef& context, ZorInt64 type, bool sizeLimited, const double p[5]);

// ZkelMask: the context's state, the index, the mask type, the buffer and the control flag.
bool CheckMask(ZorRecord record, const CObjectRef& context, ZorInt64 index, ZorId mask, ZorInt64 maskType,
               ZorInt64 controlFlag, bool interactive);

// ZkelFind with checking on: the target (an image or an edge result) and the context's state and
// calibrations.
bool CheckFind(ZorRecord record, const CObjectRef& context, ZorId target);

// ZkelPreprocess: the control flag (0x40000000 becomes 0), the calibrations, the model sizes and
// the context's state.
bool CheckPreprocess(ZorRecord record, const CObjectRef& context, ZorInt64* controlFlag);

// The busy checks every twin of a geometric context makes: false once reported.
bool CheckNotBusy(ZorRecord record, const CObjectRef& context);

// The control flag that carries the models' calibrations in a save, a restore or a stream.
inline constexpr ZorInt64 kStreamCalibrationFlag = 0x20000;

// ZkelSave and ZkelRestore: the control flag (Z_DEFAULT, Z_MEMORY or the calibration flag) and a
// file name or block that is not null.
bool CheckPersistenceArguments(ZorRecord record, const void* nameOrBlock, ZorInt64 controlFlag);

// ZkelStream: the operation, the stream type, the control flag, the name or block, the identifier
// pointer, the object saved or loaded into, and the version.
bool ValidateStreamArguments(ZorRecord record, const void* nameOrBlock, ZorInt64 operation, ZorInt64 streamType,
                             double version, ZorInt64 controlFlag, const ZorId* idPtr);

// ZkelDefineFromFile: the definition type (512), the control flag (Z_DEFAULT: a file name,
// Z_MEMORY: a block of DXF text), the source, the source tried on a throw-away model, the busy
// flags and the context's support of the type.
bool CheckDefineFromFile(ZorRecord record, const CObjectRef& context, ZorInt64 definitionType, const void* source,
                         ZorInt64 controlFlag);
