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

// Work memory of the host's operations that lives with the calling thread and is kept from call
// to call: repeated operations on images of one size take nothing from the heap. A lease holds one
// of the thread's vectors, sized to n values, until it ends; an operation may hold several at once
// (leases end in the reverse order of their start, as locals do). More than a generous amount is
// handed back to the heap when the lease ends rather than kept with the thread.
template <typename T>
class ScratchLease {
 public:
  explicit ScratchLease(std::size_t n) {
    Pool& pool = ThePool();
    values_ = pool.used < kSlots ? &pool.slots[pool.used] : &own_;
    values_->resize(n);  // taken only once sized, so a refused size leaves the pool as it was
    if (values_ != &own_) ++pool.used;
  }
  ~ScratchLease() {
    if (values_ == &own_) return;
    if (values_->capacity() * sizeof(T) > kKeptBytes) std::vector<T>().swap(*values_);
    --ThePool().used;
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;

  T* data() { return values_->data(); }
  const T* data() const { return values_->data(); }
  T& operator[](std::size_t i) { return (*values_)[i]; }
  const T& operator[](std::size_t i) const { return (*values_)[i]; }

 private:
  static constexpr int kSlots = 4;
  static constexpr std::size_t kKeptBytes = std::size_t{128} << 20;
  struct Pool {
    std::vector<T> slots[kSlots];
    int used = 0;
  };
  static Pool& ThePool() {
    thread_local Pool pool;
    return pool;
  }

  std::vector<T>* values_ = nullptr;
  std::vector<T> own_;  // when the thread's vectors are all leased
};

// ReadPlane into the caller's memory of w * h values.
void ReadPlaneInto(const BufferImage& image, ZorInt64 band, ZorInt64 x, ZorInt64 y, ZorInt64 w, ZorInt64 h,
                   double* out);

}  // namespace zor::detail
