// Access to the samples of the host stand-in's buffers, for the host's own operations (copies,
// fills, image processing, image files). Not part of the public interface.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zor/buffers.h"

namespace zor::detail {

// The samples of a top-level buffer and of its children.
struct BufferStorage {
  std::byte* block = nullptr;  // owned allocation; null when the samples are the caller's memory
  std::atomic<ZorInt64> stamp{0};
  BufferStorage() = default;
  BufferStorage(const BufferStorage&) = delete;
  BufferStorage& operator=(const BufferStorage&) = delete;
  ~BufferStorage();
};

// B1: the binary type, one byte per sample holding 0 or 1.
enum class SampleKind { U8, S8, U16, S16, U32, S32, F32, B1 };

// What the host's operations need of a buffer. The geometry never changes after creation; a
// holder of the shared pointer may keep working on the samples while another thread frees the
// identifier.
struct BufferImage {
  ZorId id = 0;
  ZorInt64 type = 0;
  SampleKind kind = SampleKind::U8;
  int sampleBytes = 1;
  ZorInt64 bands = 1;
  ZorInt64 sizeX = 0;
  ZorInt64 sizeY = 0;
  ZorInt64 pitch = 0;       // samples between rows
  ZorInt64 bandStride = 0;  // samples between the planes of two bands
  std::byte* origin = nullptr;  // pixel (0, 0) of band 0
  std::shared_ptr<BufferStorage> storage;

  std::byte* Row(ZorInt64 band, ZorInt64 y) const {
    return origin + (band * bandStride + y * pitch) * sampleBytes;
  }
  // Band of this buffer that serves band `band` of another: the same band, or band 0 when this
  // buffer has fewer bands.
  ZorInt64 BandFor(ZorInt64 band) const { return band < bands ? band : 0; }
};

// The buffer behind an identifier; null for an identifier that is not a buffer.
std::shared_ptr<const BufferImage> LookUpBuffer(ZorId id);

// Value of a control stored with a buffer (ControlBuffer); false when it was never set.
bool BufferControlValue(ZorId id, ZorInt64 item, ZorInt64* value);

// Moves the modification stamp of the buffer's samples on.
void MarkModified(const BufferImage& image);

// Whether two buffers share samples.
inline bool ShareSamples(const BufferImage& a, const BufferImage& b) { return a.storage == b.storage; }

// Pixel type decoding; false for a type the host does not know.
bool DecodeType(ZorInt64 type, SampleKind* kind, int* sampleBytes);

// The conversion of a value into a sample of a kind, as the public header states it.
double ConvertToKind(double value, SampleKind kind);

// Row access in doubles: n samples from column x of row y of a band.
void ReadRow(const BufferImage& image, ZorInt64 band, ZorInt64 y, ZorInt64 x, ZorInt64 n, double* out);
void WriteRow(const BufferImage& image, ZorInt64 band, ZorInt64 y, ZorInt64 x, ZorInt64 n, const double* in);

// A w x h region of one band, row-major, in doubles.
std::vector<double> ReadPlane(const BufferImage& image, ZorInt64 band, ZorInt64 x, ZorInt64 y, ZorInt64 w,
                              ZorInt64 h);

}  // namespace zor::detail
