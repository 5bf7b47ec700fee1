// The workers behind the exported functions. Each takes the error owner (the call record on the
// recorded path, 0 on the direct path) and the checking flag (true when the twin ran its checks)
// before the operation's own arguments, and runs inside the worker frame.
#pragma once
#include "zor/types.h"

using zor::ZorId;
using zor::ZorInt64;
using zor::ZorRecord;

// Builds the object of the allocation type (a result for 4096, with the result type of
// ZkelAllocResult as its control flag), registers it and answers its identifier (0 on failure),
// also through the pointer when it is not null.
ZorId AllocWorker(ZorRecord owner, bool checking, ZorId system, ZorInt64 allocationType, ZorInt64 controlFlag,
                  ZorId* idPtr);
// Destroys the module's object behind the identifier, then releases the identifier.
void FreeWorker(ZorRecord owner, bool checking, ZorId object);
void DefineWorker(ZorRecord owner, bool checking, ZorId context, ZorInt64 definitionType, double param1,
                  double param2, double param3, double param4, double param5);
// `value` is the value to apply and `givenValue` the value the caller gave (they differ when the
// host substituted a calibration); `interactive` is the interactive-dialogs flag of control 0.
void ControlWorker(ZorRecord owner, bool checking, ZorId object, ZorInt64 index, ZorInt64 controlType,
                   double value, double givenValue, bool interactive);
ZorInt64 InquireWorker(ZorRecord owner, bool checking, ZorId object, ZorInt64 index, ZorInt64 inquireType,
                       void* userVar, bool interactive);
void PreprocessWorker(ZorRecord owner, bool checking, ZorId context, ZorInt64 controlFlag);
void FindWorker(ZorRecord owner, bool checking, ZorId context, ZorId target, ZorId result);
void GetResultWorker(ZorRecord owner, bool checking, ZorId result, ZorInt64 index, ZorInt64 resultType,
                     ZorInt64 outputUnits, void* resultArray);
void DrawWorker(ZorRecord owner, bool checking, ZorId graphicContext, ZorId object, ZorId destination,
                ZorInt64 operation, ZorInt64 index, ZorInt64 controlFlag, ZorInt64 last);
void MaskWorker(ZorRecord owner, bool checking, ZorId context, ZorInt64 index, ZorId maskBuffer,
                ZorInt64 maskType, ZorInt64 controlFlag);
// The name arguments are 16-bit file names or the addresses of memory blocks.
void SaveWorker(ZorRecord owner, bool checking, const void* nameOrBlock, ZorId context, ZorInt64 controlFlag);
ZorId RestoreWorker(ZorRecord owner, bool checking, const void* nameOrBlock, ZorId system, ZorInt64 controlFlag,
                    ZorId* idPtr);
void StreamWorker(ZorRecord owner, bool checking, const void* nameOrBlock, ZorId system, ZorInt64 operation,
                  ZorInt64 streamType, double version, ZorInt64 controlFlag, ZorId* objectIdPtr,
                  ZorInt64* sizePtr);
void DefineFromFileWorker(ZorRecord owner, bool checking, ZorId context, ZorInt64 definitionType,
                          const void* nameOrBlock, ZorInt64 controlFlag);

