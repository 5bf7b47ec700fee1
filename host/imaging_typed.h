// Typed paths of the image operations for buffers of the integer pixel types (8, 16 and 32 bits,
// signed and unsigned): they work on the samples as integers instead of reading rows through
// doubles, and give the same samples as the generic path bit for bit. Each answers false, having
// written nothing, for a case it does not take (another pixel type, operands that share samples
// other than in place, values whose double arithmetic would not be exact); the caller then runs
// the generic path. Not part of the public interface.
#pragma once
#include "host/buffer_access.h"

namespace zor::detail {

// Whether the typed paths are taken (a test switches them off to compare with the generic path).
bool TypedImagePathsOn();

// destination = first + second or first - second over the w x h overlap of every band; `second`
// null: the constant `value` in its place.
bool TypedAddOrSubtract(const BufferImage& first, const BufferImage* second, double value, const BufferImage& destination,
                        bool subtract, ZorInt64 w, ZorInt64 h);

// destination = source with the samples above (or below) `limit` replaced by `value`, over the
// w x h overlap.
bool TypedClip(const BufferImage& source, const BufferImage& destination, bool above, double limit, double value,
               ZorInt64 w, ZorInt64 h);

// The largest sample of every band.
bool TypedMaximum(const BufferImage& source, ZorInt64* maximum);

// destination = source x 2^n over the w x h overlap (an arithmetic shift of the integers).
bool TypedShiftedCopy(const BufferImage& source, const BufferImage& destination, ZorInt64 n, ZorInt64 w, ZorInt64 h);

// The w x h samples of the source from (x0, y0) to (x0 + dx, y0 + dy) of the destination.
bool TypedCopy(const BufferImage& source, const BufferImage& destination, ZorInt64 x0, ZorInt64 y0, ZorInt64 w,
               ZorInt64 h, ZorInt64 dx, ZorInt64 dy);

// One axis of a resize: for every destination position, the first source index, the second and
// the weight of the second.
struct ResizeTap {
  ZorInt64 first;
  ZorInt64 second;
  double weight;
};

// The whole destination from the first source sample of each tap (the nearest and the
// replicating resize, whose taps take one sample each way).
bool TypedPickResize(const BufferImage& source, const BufferImage& destination, const ResizeTap* columns,
                     const ResizeTap* rows);

}  // namespace zor::detail
