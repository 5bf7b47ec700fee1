// The simple-shape branches of the workers: when the object of a call is a circle or ellipse
// context or a simple-shape result, the worker hands the call to the object's own operation and
// tells the host what changed. Each answers false, doing nothing, when the object is not a
// simple-shape object; the object's errors are raised to the worker frame.
#pragma once
#include <functional>

#include "zor/types.h"

using zor::ZorId;
using zor::ZorInt64;
using zor::ZorRecord;

class CShapeContextBase;

// The define entry: type 3 deletes models (the first value is the index), any other type adds a
// model; a changed number of models is told as a model-list change and a context change.
bool DefineShapeContext(bool checking, ZorId context, ZorInt64 definitionType, double param1, double param2,
                        double param3, double param4, double param5);
bool PreprocessShapeContext(bool checking, ZorId context, ZorInt64 controlFlag);
// The find into the result, then the result's change.
bool FindWithShapeContext(bool checking, ZorId context, ZorId target, ZorId result);
// A result reads in the requested units (Z_DEFAULT: those of its output-units setting).
bool GetShapeResult(bool checking, ZorId object, ZorInt64 index, ZorInt64 resultType, void* resultArray,
                    ZorInt64 requestedUnits = zor::kDefault);
bool DrawShapeObject(bool checking, ZorId graphicContext, ZorId object, ZorId destination, ZorInt64 operation,
                     ZorInt64 index, ZorInt64 controlFlag);
// The save to a file named by a 16-bit name, or to the memory block for the control flag Z_MEMORY.
bool SaveShapeContext(bool checking, const void* nameOrBlock, ZorId context, ZorInt64 controlFlag);
// The restore into a new context of the stored kind (the probe's answer) from a file, or from a
// memory block for the control flag Z_MEMORY; false, with *id untouched, for a kind that is no
// simple shape. A restore that fails frees the new context and raises; *id is the new identifier
// otherwise (0 when none could be made).
bool RestoreShapeContext(bool checking, const void* nameOrBlock, ZorId system, ZorInt64 controlFlag,
                         ZorInt64 storedKind, ZorId* id);
// The same with the reading of the new context given.
bool RestoreShapeContext(bool checking, const void* nameOrBlock, ZorId system, ZorInt64 controlFlag,
                         ZorInt64 storedKind, ZorId* id, const std::function<void(CShapeContextBase*)>& read);
// The stream entry: save (operation 256) and the size inquiry (operation 2, a save of no block in
// the size stream type) of the context behind *objectIdPtr; restore (16) into a new context of the
// stored kind, whose identifier goes through objectIdPtr; load (1) into the context behind it,
// which must be of the stored kind. The size goes through sizePtr when it is not null.
bool StreamShapeContext(ZorRecord owner, bool checking, const void* nameOrBlock, ZorId system, ZorInt64 operation,
                        ZorInt64 streamType, double version, ZorInt64 controlFlag, ZorId* objectIdPtr,
                        ZorInt64* sizePtr);
