#include "edges/recursive/recursive_band_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "edges/filters/filter_images.h"
#include "edges/filters/filter_work_image.h"
#include "foundation/band_runner.h"
#include "foundation/image_view.h"
#include "zor/buffers.h"
#include "zor/imaging.h"
#include "zor/tasks.h"

namespace {

using I64 = std::int64_t;

constexpr std::uint64_t kFractionBits = 7;
constexpr std::uint64_t kShortcutPole = 64;

std::int16_t Saturate(std::int32_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767));
}

// ---- Band slicing ------------------------------------------------------------------------------

void RunBandSlice(const BandTask& task, std::int64_t band, I64 sourceSampleSize) {
  const CBandPartition& partition = *task.partition;
  const std::uint64_t k = static_cast<std::uint64_t>(band) & partition.indexMask;
  const I64 rowStart = partition.rowStarts.data[k];
  const I64 columnStart = partition.columnStarts.data[k];
  IirBandArgs slice = *task.args;
  if (slice.source != nullptr) {
    slice.source = static_cast<const unsigned char*>(slice.source) +
                   (rowStart * slice.sourcePitch + columnStart) * sourceSampleSize;
  }
  slice.destination += rowStart * slice.destinationPitch + columnStart;
  slice.width = partition.widths.data[k];
  slice.height = partition.heights.data[k];
  task.kernel(task.kernelSet, &slice);
}

// ---- Scalar twins' helpers -----------------------------------------------------------------------

template <typename T>
void SmoothColumnsTwin(T* samples, I64 width, I64 height, I64 pitch, std::uint64_t pole, std::uint64_t shift,
                       std::int64_t gain, std::uint8_t outputShift, std::uint8_t fastPath) {
  auto* destination = reinterpret_cast<std::int16_t*>(samples);  // samples below 32768 as signed
  const auto a = static_cast<std::int32_t>(pole);
  const std::int32_t b = (std::int32_t{1} << shift) - a;
  const bool fast = pole == kShortcutPole && fastPath != 0;
  const bool outputStage = !(gain == 1 && outputShift == 0);
  const auto g16 = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(gain) & 0xFFFF));
  const int extra = outputShift >= 17 ? outputShift - 17 : 0;
  const std::int32_t rounding = std::int32_t{1} << std::min(extra, 14);
  const int count = outputShift >= 16 ? outputShift - 16 : 0;
  auto step = [&](std::int32_t x, std::int32_t previous) -> std::int32_t {
    if (fast) return Saturate(previous + x) >> 1;
    return Saturate((b * x + a * previous + 64) >> 7);
  };
  auto output = [&](std::int32_t z) -> std::int16_t {
    if (fast) return static_cast<std::int16_t>(Saturate(z + 8) >> 4);
    if (!outputStage) return static_cast<std::int16_t>(z);
    const std::int32_t high = (z * g16) >> 16;
    return static_cast<std::int16_t>(Saturate(high + rounding) >> std::min(count, 15));
  };
  for (I64 column = 0; column < width; ++column) {
    std::int16_t* p = destination + column;
    std::int32_t c = p[0];
    for (I64 y = 1; y < height; ++y) {
      c = step(p[y * pitch], c);
      p[y * pitch] = static_cast<std::int16_t>(c);
    }
    std::int32_t z = p[(height - 1) * pitch];
    p[(height - 1) * pitch] = output(z);
    for (I64 y = height - 2; y >= 0; --y) {
      z = step(p[y * pitch], z);
      p[y * pitch] = output(z);
    }
  }
}

// floor(v m / 65536) of a 16-bit product.
std::int32_t HighProduct(std::int32_t v, std::int32_t m) { return (v * m) >> 16; }

// ---- Adapters ----------------------------------------------------------------------------------

template <IirSmoothKernelS16 Kernel>
void SmoothS16Adapter(CIirKernelSet* /*kernelSet*/, const IirBandArgs* r) {
  Kernel(r->destination, r->width, r->height, r->destinationPitch, r->pole, r->shift, r->gain, r->outputShift,
         r->fastPath);
}
template <IirSmoothKernelU16 Kernel>
void SmoothU16Adapter(CIirKernelSet* /*kernelSet*/, const IirBandArgs* r) {
  Kernel(reinterpret_cast<std::uint16_t*>(r->destination), r->width, r->height, r->destinationPitch, r->pole,
         r->shift, r->gain, r->outputShift, r->fastPath);
}

// ---- The two-pass engine -----------------------------------------------------------------------

using CBandTaskRunner = CBandRunner<const BandTask>;

using CBandPass = CIirBandPass;

// Work between the two passes, on the calling thread.
struct CBetweenPasses {
  void (*run)(const CBetweenPasses&) = nullptr;
  zor::ZorId destination = 0;
  zor::ZorId source = 0;
};

void SubtractSource(const CBetweenPasses& between) {
  filter_images::SubtractSource(between.destination, between.source);
}

// The bands a pass pays for: each of at least kBandSamplesWorthATask samples, at most what the
// partitions allow and the cap. Measured with bench_edge_pipeline_cores on this machine (Release,
// 15 threads, medians of 5 to 7): both passes of both gradient axes take 0.82 ns a sample on one
// thread (640 x 480 in 200 to 250 us). The gradient X+Y with edge points at 640 x 480 on all threads
// with this grain at 2^14, 2^15 and 2^17 samples (19, 9 and 2 bands) took 291, 301 and 626 us on a
// quiet machine (load 1 to 3; one thread 735 us). Under load 19 to 22 a started part costs far more
// (RoundCost: 2 parts 13 us, 4 parts 78 us, 8 parts 205 us) and the gradient X+Y alone took 911/799 us
// at 2^15 against 472/205 us at 2^17; the grain is set for a machine that is not shared.
constexpr I64 kBandSamplesWorthATask = std::int64_t{1} << 15;

}  // namespace

// The row and column partitions of a driver call, kept by the calling thread from one call to the
// next: above 8 bands a partition's arrays are heap blocks, which a kept partition reuses while the
// band count does not grow. A driver call never runs inside another on one thread (tasks start no
// parallel work), so one pair a thread serves every call.
struct CIirKeptPartitions {
  CBandPartition rows;
  CBandPartition columns;
};

namespace {

using CKeptPartitions = CIirKeptPartitions;

// Sets every field of a kept partition as a new one of width x height would have it, keeping its
// arrays.
void ResetPartition(CBandPartition& partition, I64 width, I64 height) {
  const CBandPartition fresh(width, height);
  partition.width = fresh.width;
  partition.height = fresh.height;
  partition.minimumBandX = fresh.minimumBandX;
  partition.minimumBandY = fresh.minimumBandY;
  partition.stepX = fresh.stepX;
  partition.stepY = fresh.stepY;
  partition.bandCount = fresh.bandCount;
  partition.direction = fresh.direction;
  partition.evenSplit = fresh.evenSplit;
  partition.windowX = fresh.windowX;
  partition.windowY = fresh.windowY;
  partition.anchorX = fresh.anchorX;
  partition.anchorY = fresh.anchorY;
}

// The calling thread's partitions, reset for an image and a kernel family's column bands.
CKeptPartitions& KeptPartitionsFor(const CIirBandKernels& kernels, I64 sizeX, I64 sizeY) {
  thread_local CKeptPartitions kept;
  ResetPartition(kept.rows, sizeX, sizeY);
  ResetPartition(kept.columns, sizeX, sizeY);
  kept.columns.direction = CBandPartition::kColumnBands;
  kept.columns.minimumBandX = kernels.minimumBandX;
  kept.columns.stepX = kernels.stepX;
  return kept;
}

I64 BandRequest(const CBandPartition& rows, const CBandPartition& columns) {
  I64 request = std::min(rows.GetBandCount(), columns.GetBandCount());
  request = std::min(request, std::max<I64>(1, rows.width * rows.height / kBandSamplesWorthATask));
  if (zor::mp::RecursiveBandCap > 0) request = std::min(request, zor::mp::RecursiveBandCap);
  return request;
}

// The bands a pass pair of a sizeX x sizeY image pays for: 0 below the parallel threshold.
I64 PassPairBandsWanted(CKeptPartitions& kept, I64 sizeX, I64 sizeY) {
  if (sizeX * sizeY < zor::mp::RecursiveMinimumSamples) return 0;
  return BandRequest(kept.rows, kept.columns);
}

constexpr int kMostPairs = 2;

// Splits the kept partitions into n bands and points the band tasks of pass `index` of every
// pair (tasks[index][pair]) at them.
void SplitPassPairs(CKeptPartitions& kept, I64 n, CIirKernelSet& kernelSet, const CBandPass (*pairs)[2],
                    int pairCount, BandTask (*tasks)[kMostPairs]) {
  CBandPartition& rows = kept.rows;
  CBandPartition& columns = kept.columns;
  rows.bandCount = n;
  columns.bandCount = n;
  rows.AllocBuffers();
  columns.AllocBuffers();
  for (int index = 0; index < 2; ++index) {
    for (int p = 0; p < pairCount; ++p) {
      const CBandPass& pass = pairs[p][index];
      tasks[index][p] = BandTask{pass.kernel, &pass.args, pass.columnBands ? &columns : &rows, &kernelSet};
    }
  }
}

// Band `band` of pass `index` of every pair, in turn: the pairs write images of their own.
void RunPassPairBand(const CBandPass (*pairs)[2], int pairCount, const BandTask (*tasks)[kMostPairs], int index,
                     std::int64_t band) {
  for (int p = 0; p < pairCount; ++p) pairs[p][index].band(tasks[index][p], band);
}

// Runs pairs of two passes as band tasks over one split when the image and the library allow it;
// answers whether they ran there. The first passes of all pairs run in one round, the second
// passes in the next.
bool RunPassPairsAsTasks(const CIirBandKernels& kernels, CIirKernelSet& kernelSet, I64 sizeX, I64 sizeY,
                         const CBandPass (*pairs)[2], int pairCount, const CBetweenPasses& between) {
  if (sizeX * sizeY < zor::mp::RecursiveMinimumSamples) return false;
  CBandTaskRunner runner(CRefusedSubmission::kRunBandsHere);
  CKeptPartitions& kept = KeptPartitionsFor(kernels, sizeX, sizeY);
  const I64 n = runner.Start(PassPairBandsWanted(kept, sizeX, sizeY));
  if (n < 1) return false;
  if (pairCount > kMostPairs) pairCount = kMostPairs;
  BandTask tasks[2][kMostPairs];
  SplitPassPairs(kept, n, kernelSet, pairs, pairCount, tasks);
  const auto passBand = [&](int index, std::int64_t band) { RunPassPairBand(pairs, pairCount, tasks, index, band); };
  const auto first = [&](const BandTask&, std::int64_t band) { passBand(0, band); };
  const auto second = [&](const BandTask&, std::int64_t band) { passBand(1, band); };
  if (between.run == nullptr) {
    // Both passes in one submission: the second pass's bands wait inside the batch for the first's.
    runner.RunPasses(first, second, tasks[0][0]);
  } else {
    // The work between the passes runs on the calling thread, so the passes are two submissions.
    runner.Run(first, tasks[0][0]);
    between.run(between);
    runner.Run(second, tasks[1][0]);
  }
  return true;
}

void RunTwoPasses(const CIirBandKernels& kernels, CIirKernelSet& kernelSet, I64 sizeX, I64 sizeY,
                  const CBandPass (&passes)[2], const CBetweenPasses& between = {}) {
  if (RunPassPairsAsTasks(kernels, kernelSet, sizeX, sizeY, &passes, 1, between)) return;
  passes[0].kernel(&kernelSet, &passes[0].args);
  if (between.run != nullptr) between.run(between);
  passes[1].kernel(&kernelSet, &passes[1].args);
}

// The record of a pass from `source` into `destination`, over the source's size.
template <typename In>
IirBandArgs PassRecord(CImageView<const In> source, CImageView<std::int16_t> destination, std::uint8_t pole,
                       std::int64_t gain, std::uint32_t outputShift, std::uint8_t fastPath) {
  IirBandArgs args;
  args.source = source.data;
  args.destination = destination.data;
  args.width = source.width;
  args.height = source.height;
  args.sourcePitch = source.pitch;
  args.destinationPitch = destination.pitch;
  args.pole = pole;
  args.shift = kFractionBits;
  args.gain = gain;
  args.outputShift = static_cast<std::uint8_t>(outputShift);
  args.fastPath = fastPath;
  return args;
}

// The record of a pass in place on `samples` (no source).
IirBandArgs InPlaceRecord(CImageView<std::int16_t> samples, std::uint8_t pole, std::int64_t gain,
                          std::uint32_t outputShift, std::uint8_t fastPath) {
  IirBandArgs args = PassRecord(CImageView<const std::int16_t>(samples), samples, pole, gain, outputShift, fastPath);
  args.source = nullptr;
  args.sourcePitch = 0;
  return args;
}

// Size of an image that only the host's calls read.
CImageView<std::int16_t> SizedLike(zor::ZorId image, zor::ZorId target) {
  return ViewImage<std::int16_t>(target).Sized(zor::InquireBuffer(image, zor::kBufferSizeX),
                                               zor::InquireBuffer(image, zor::kBufferSizeY));
}

// ---- The smoothing driver's bands -------------------------------------------------------------------

// The record of the smoothing driver's two passes on its work image, with the copies into and out
// of it that run in the bands.
struct CSmoothingBands {
  const CIirBandKernels* kernels = nullptr;
  CIirKernelSet* kernelSet = nullptr;
  CImageView<std::int16_t> work;
  CImageView<const std::uint8_t> source;  // empty: the work image holds the shifted source already
  CImageView<std::uint8_t> destination;   // the destination's bytes; empty: the host copies the result
  bool destinationBytes = false;          // 8-bit destination samples, else 16-bit ones
  IirBandArgs columns;
  IirBandArgs rows;
  const CBandPartition* columnBands = nullptr;
  const CBandPartition* rowBands = nullptr;
};

struct CBandWindow {
  I64 x = 0;
  I64 y = 0;
  I64 width = 0;
  I64 height = 0;
};

CBandWindow WindowOf(const CBandPartition& partition, std::int64_t band) {
  const std::uint64_t k = static_cast<std::uint64_t>(band) & partition.indexMask;
  return {partition.columnStarts.data[k], partition.rowStarts.data[k], partition.widths.data[k],
          partition.heights.data[k]};
}

// One pass of the record over a window of the work image.
void RunSmoothingPass(const CSmoothingBands& bands, const IirBandArgs& record, IirBandKernel kernel,
                      const CBandWindow& w) {
  IirBandArgs slice = record;
  slice.destination = bands.work.Window(w.x, w.y, w.width, w.height).data;
  slice.width = w.width;
  slice.height = w.height;
  kernel(bands.kernelSet, &slice);
}

// n samples x 128, and n samples (0 .. 255) as bytes: loops over locals only, which the compiler
// takes in vector registers.
void ShiftBytes(const std::uint8_t* __restrict in, std::int16_t* __restrict out, I64 n) {
  for (I64 i = 0; i < n; ++i) out[i] = static_cast<std::int16_t>(in[i] << kFractionBits);
}
void NarrowSamples(const std::int16_t* __restrict in, std::uint8_t* __restrict out, I64 n) {
  for (I64 i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i]);
}

// Columns and rows are taken in chunks, so that a chunk's copy and its pass meet in the cache.
constexpr I64 kChunkColumns = 256;
constexpr I64 kChunkRows = 16;

// The columns of a window, chunk by chunk (each at least kChunkColumns wide but the only one): the
// source's samples x 128 into the work image, then the column pass.
void SmoothColumnWindow(const CSmoothingBands& bands, const CBandWindow& w) {
  for (I64 x0 = w.x; x0 < w.x + w.width;) {
    const I64 left = w.x + w.width - x0;
    const I64 chunk = left < 2 * kChunkColumns ? left : kChunkColumns;
    if (!bands.source.IsEmpty()) {
      for (I64 y = w.y; y < w.y + w.height; ++y) ShiftBytes(bands.source.Row(y) + x0, bands.work.Row(y) + x0, chunk);
    }
    RunSmoothingPass(bands, bands.columns, bands.kernels->smoothColumnsU16, {x0, w.y, chunk, w.height});
    x0 += chunk;
  }
}

// The rows of a window, kChunkRows at a time: the row pass, then the results (0 .. 255) into the
// destination.
void SmoothRowWindow(const CSmoothingBands& bands, const CBandWindow& w) {
  for (I64 y0 = w.y; y0 < w.y + w.height; y0 += kChunkRows) {
    const I64 rows = std::min(kChunkRows, w.y + w.height - y0);
    RunSmoothingPass(bands, bands.rows, bands.kernels->smoothRowsU16, {w.x, y0, w.width, rows});
    if (bands.destination.IsEmpty()) continue;
    for (I64 y = y0; y < y0 + rows; ++y) {
      const std::int16_t* in = bands.work.Row(y) + w.x;
      if (bands.destinationBytes) {
        NarrowSamples(in, bands.destination.Row(y) + w.x, w.width);
      } else {
        std::memcpy(reinterpret_cast<std::int16_t*>(bands.destination.data) + y * bands.destination.pitch + w.x, in,
                    static_cast<std::size_t>(w.width) * sizeof(std::int16_t));
      }
    }
  }
}

void SmoothColumnBand(const CSmoothingBands& bands, std::int64_t band) {
  SmoothColumnWindow(bands, WindowOf(*bands.columnBands, band));
}
void SmoothRowBand(const CSmoothingBands& bands, std::int64_t band) {
  SmoothRowWindow(bands, WindowOf(*bands.rowBands, band));
}

// Both passes as band tasks when the image and the library allow it, else on the calling thread.
void RunSmoothingBands(const CIirBandKernels& kernels, CSmoothingBands& bands) {
  const I64 sizeX = bands.work.width;
  const I64 sizeY = bands.work.height;
  if (sizeX * sizeY >= zor::mp::RecursiveMinimumSamples) {
    CBandRunner<const CSmoothingBands> runner(CRefusedSubmission::kRunBandsHere);
    CKeptPartitions& kept = KeptPartitionsFor(kernels, sizeX, sizeY);
    CBandPartition& rows = kept.rows;
    CBandPartition& columns = kept.columns;
    const I64 n = runner.Start(BandRequest(rows, columns));
    if (n >= 1) {
      rows.bandCount = n;
      columns.bandCount = n;
      rows.AllocBuffers();
      columns.AllocBuffers();
      bands.rowBands = &rows;
      bands.columnBands = &columns;
      runner.RunPasses(SmoothColumnBand, SmoothRowBand, bands);
      return;
    }
  }
  const CBandWindow whole{0, 0, sizeX, sizeY};
  SmoothColumnWindow(bands, whole);
  SmoothRowWindow(bands, whole);
}

CFixedScaling ScalingFrom(double t, double factor, std::uint32_t extra) {
  const int k = HighestSetBit(static_cast<std::uint64_t>(t));
  const double power = static_cast<double>(std::int32_t{1} << k);
  CFixedScaling scaling;
  scaling.gain = static_cast<std::int64_t>(power * factor);
  scaling.shift = static_cast<std::uint32_t>(k) + extra;
  return scaling;
}

}  // namespace

// ---- Task entries and adapters -------------------------------------------------------------------

void RunBandTaskU8(const BandTask& task, std::int64_t band) { RunBandSlice(task, band, 1); }

void RunBandTask16(const BandTask& task, std::int64_t band) { RunBandSlice(task, band, 2); }

void IirSmoothColumnsS16Task(CIirKernelSet* kernelSet, const IirBandArgs* args) {
  SmoothS16Adapter<IirSmoothColumnsS16Sse2>(kernelSet, args);
}
void IirSmoothColumnsU16Task(CIirKernelSet* kernelSet, const IirBandArgs* args) {
  SmoothU16Adapter<IirSmoothColumnsU16Sse2>(kernelSet, args);
}
void IirSmoothRowsS16Task(CIirKernelSet* kernelSet, const IirBandArgs* args) {
  SmoothS16Adapter<IirSmoothRowsS16Band>(kernelSet, args);
}
void IirSmoothRowsU16Task(CIirKernelSet* kernelSet, const IirBandArgs* args) {
  SmoothU16Adapter<IirSmoothRowsU16Band>(kernelSet, args);
}

// ---- Row scratch ----------------------------------------------------------------------------------

std::int16_t* IirRowScratch(std::int64_t samples) {
  struct CScratch {
    std::unique_ptr<std::int16_t[]> samples;
    std::int64_t capacity = 0;
  };
  thread_local CScratch scratch;
  if (samples > scratch.capacity) {
    scratch.samples.reset(new (std::nothrow) std::int16_t[static_cast<std::size_t>(samples)]);
    scratch.capacity = scratch.samples != nullptr ? samples : 0;
  }
  return scratch.samples.get();
}

// ---- Scalar twins ----------------------------------------------------------------------------------

void IirDeriveYBandScalar(CIirKernelSet* /*kernelSet*/, const IirBandArgs* args) {
  const auto* source = static_cast<const std::uint8_t*>(args->source);
  const auto a = static_cast<std::int32_t>(args->pole);
  const std::int32_t b = (std::int32_t{1} << args->shift) - a;
  const I64 sp = args->sourcePitch;
  const I64 dp = args->destinationPitch;
  for (I64 column = 0; column < args->width; ++column) {
    const std::uint8_t* in = source + column;
    std::int16_t* out = args->destination + column;
    const I64 last = args->height - 1;
    // floor(A a / 128) of a non-negative A; B x stays within 16 bits.
    auto step = [&](std::int32_t value, std::int32_t x) { return Saturate(((value * a * 512) >> 16) + b * x); };
    std::int32_t acc = std::int32_t{in[last * sp]} << 7;
    out[last * dp] = static_cast<std::int16_t>(acc);
    for (I64 y = last - 1; y >= 0; --y) {
      acc = step(acc, in[y * sp]);
      out[y * dp] = static_cast<std::int16_t>(acc);
    }
    for (I64 y = 0; y <= last; ++y) {
      acc = y == 0 ? std::int32_t{in[0]} << 7 : step(acc, in[y * sp]);
      out[y * dp] = static_cast<std::int16_t>(acc - out[y * dp]);
    }
  }
}

void IirDeriveMode2BandScalar(CIirKernelSet* /*kernelSet*/, const IirBandArgs* args) {
  const auto* source = static_cast<const std::int16_t*>(args->source);
  const auto a = static_cast<std::int32_t>(args->pole);
  const std::int32_t b = (std::int32_t{1} << args->shift) - a;
  const bool halving = args->pole == kShortcutPole;
  const auto g16 = static_cast<std::uint16_t>(static_cast<std::uint64_t>(args->gain) & 0xFFFF);
  const auto negated = static_cast<std::int16_t>(static_cast<std::uint16_t>(0u - g16));
  const int count = args->outputShift - 17;
  const I64 sp = args->sourcePitch;
  const I64 dp = args->destinationPitch;
  auto step = [&](std::int32_t value, std::int32_t x) {
    if (halving) return Saturate((value >> 1) + (x >> 2));
    return Saturate(HighProduct(value, a * 512) + HighProduct(x >> 1, b * 512));
  };
  for (I64 column = 0; column < args->width; ++column) {
    const std::int16_t* in = source + column;
    std::int16_t* out = args->destination + column;
    const I64 last = args->height - 1;
    std::int32_t acc = in[last * sp] >> 1;
    out[last * dp] = static_cast<std::int16_t>(acc);
    for (I64 y = last - 1; y >= 0; --y) {
      acc = step(acc, in[y * sp]);
      out[y * dp] = static_cast<std::int16_t>(acc);
    }
    for (I64 y = 0; y <= last; ++y) {
      acc = y == 0 ? in[0] >> 1 : step(acc, in[y * sp]);
      const auto difference = static_cast<std::int16_t>(acc - out[y * dp]);
      out[y * dp] = static_cast<std::int16_t>(HighProduct(difference, negated) >> count);
    }
  }
}

void IirSmoothColumnsS16Scalar(std::int16_t* destination, std::int64_t width, std::int64_t height,
                               std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift,
                               std::int64_t gain, std::uint8_t outputShift, std::uint8_t fastPath) {
  SmoothColumnsTwin(destination, width, height, destinationPitch, pole, shift, gain, outputShift, fastPath);
}

void IirSmoothColumnsU16Scalar(std::uint16_t* destination, std::int64_t width, std::int64_t height,
                               std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift,
                               std::int64_t gain, std::uint8_t outputShift, std::uint8_t fastPath) {
  SmoothColumnsTwin(destination, width, height, destinationPitch, pole, shift, gain, outputShift, fastPath);
}

// ---- Kernel tables ---------------------------------------------------------------------------------

const CIirBandKernels& IirKernelsSse2() {
  static const CIirBandKernels kernels{IirDeriveXBandTask,      IirDeriveYBandTask,      IirDeriveMode2BandTask,
                                       IirSmoothColumnsS16Task, IirSmoothColumnsU16Task, IirSmoothRowsS16Task,
                                       IirSmoothRowsU16Task,    16,                      8};
  return kernels;
}

const CIirBandKernels& IirKernelsScalarTwin() {
  static const CIirBandKernels kernels{IirDeriveXRowLoops,
                                       IirDeriveYBandScalar,
                                       IirDeriveMode2BandScalar,
                                       SmoothS16Adapter<IirSmoothColumnsS16Scalar>,
                                       SmoothU16Adapter<IirSmoothColumnsU16Scalar>,
                                       SmoothS16Adapter<IirSmoothRowLoopsS16>,
                                       SmoothU16Adapter<IirSmoothRowLoopsU16>,
                                       16,
                                       8};
  return kernels;
}

// ---- Gains -------------------------------------------------------------------------------------------

CFixedScaling BandGainX(float poleMax) {
  const double r = 1.0 / static_cast<double>(poleMax);
  return ScalingFrom(std::floor(32767.0 / r), r, 5);
}

CFixedScaling BandGainY(float poleMax, std::uint8_t byteMax) {
  const double r = 1.0 / static_cast<double>(poleMax);
  const double t = std::floor(static_cast<double>(poleMax) * 1073741823.0 / (255.0 * byteMax));
  return ScalingFrom(t, r, 5);
}

CFixedScaling BandGainMode01(float poleMax) {
  const double r = 1.0 / static_cast<double>(poleMax);
  return ScalingFrom(std::floor(32767.0 / (r + 1.0)), r + 1.0, 6);
}

CFixedScaling BandGainMode2(float poleMax) {
  const double r = 1.0 / static_cast<double>(poleMax);
  const auto m = static_cast<double>(static_cast<float>(r * 0.25));
  const double t = std::floor(32767.0 / ((r + 1.0) * m));
  const int k = HighestSetBit(static_cast<std::uint64_t>(t));
  CFixedScaling scaling;
  scaling.gain = static_cast<std::int64_t>((static_cast<double>(std::int32_t{1} << k) * (r + 1.0)) * m);
  scaling.shift = static_cast<std::uint32_t>(k) + 6;
  return scaling;
}

// ---- Drivers -------------------------------------------------------------------------------------------

bool CRecursiveBandDrivers::SmoothSse2(CImageFilterOperator& filter, CIirKernelSet& kernelSet,
                                       const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination,
                                       const CIirBandKernels& kernels) {
  CKeptWorkImage work;
  return SmoothSse2(filter, work, kernelSet, poles, source, destination, kernels);
}

bool CRecursiveBandDrivers::SmoothSse2(CImageFilterOperator& filter, CKeptWorkImage& work, CIirKernelSet& kernelSet,
                                       const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination,
                                       const CIirBandKernels& kernels) {
  const I64 sizeX = zor::InquireBuffer(source, zor::kBufferSizeX);
  const I64 sizeY = zor::InquireBuffer(source, zor::kBufferSizeY);
  const zor::ZorId image = work.Acquire(filter, sizeX, sizeY, zor::kTypeUnsigned16);
  if (image == 0) return false;
  CSmoothingBands bands;
  bands.kernels = &kernels;
  bands.kernelSet = &kernelSet;
  bands.work = ViewImage<std::int16_t>(image).Sized(sizeX, sizeY);
  // The shifted copy of an 8-bit source and the copy of the result into an 8-bit or 16-bit
  // destination run in the bands; the host's copies serve every other source and destination.
  if (zor::InquireBuffer(source, zor::kBufferType) == zor::kTypeUnsigned8) {
    bands.source = ViewImage<const std::uint8_t>(source).Sized(sizeX, sizeY);
  }
  if (bands.source.IsEmpty()) {
    bands.source = {};
    zor::im::ShiftedCopy(source, image, kFractionBits);
  }
  const std::int64_t destinationType = zor::InquireBuffer(destination, zor::kBufferType);
  bands.destinationBytes = destinationType == zor::kTypeUnsigned8;
  if (bands.destinationBytes || destinationType == zor::kTypeUnsigned16 || destinationType == zor::kTypeSigned16) {
    const CImageView<std::uint8_t> out = ViewImage<std::uint8_t>(destination);
    if (out.width >= sizeX && out.height >= sizeY) bands.destination = out.Sized(sizeX, sizeY);
  }
  bands.columns = InPlaceRecord(bands.work, poles.byteY, 1, 0, 0);
  bands.rows = InPlaceRecord(bands.work, poles.byteX, 1, kFractionBits, 0);
  RunSmoothingBands(kernels, bands);
  if (bands.destination.IsEmpty()) zor::CopyBuffer(image, destination);
  return true;
}

namespace {

// The X derivative's passes: along the rows, then the columns smoothed in place.
void GradientXPasses(const CRecursivePoles& poles, CImageView<const std::uint8_t> in, CImageView<std::int16_t> out,
                     const CIirBandKernels& kernels, CBandPass (&passes)[2]) {
  const CFixedScaling gain = BandGainX(poles.poleMax);
  passes[0] = {kernels.deriveXRows, RunBandTaskU8, PassRecord(in, out, poles.byteX, 1, 0, 1), false};
  passes[1] = {kernels.smoothColumnsS16, RunBandTask16, InPlaceRecord(out, poles.byteY, gain.gain, gain.shift, 1),
               true};
}

// The Y derivative's passes: along the columns, then the rows smoothed in place. The column kernel
// gives the negated derivative; the negated gain restores the sign.
void GradientYPasses(const CRecursivePoles& poles, CImageView<const std::uint8_t> in, CImageView<std::int16_t> out,
                     const CIirBandKernels& kernels, CBandPass (&passes)[2]) {
  const CFixedScaling gain = BandGainY(poles.poleMax, poles.byteMax);
  passes[0] = {kernels.deriveYColumns, RunBandTaskU8, PassRecord(in, out, poles.byteY, 1, 0, 1), true};
  passes[1] = {kernels.smoothRowsS16, RunBandTask16, InPlaceRecord(out, poles.byteX, -gain.gain, gain.shift, 1),
               false};
}

}  // namespace

bool CRecursiveBandDrivers::DeriveXSse2(CIirKernelSet& kernelSet, const CRecursivePoles& poles, zor::ZorId source,
                                        zor::ZorId destination, const CIirBandKernels& kernels) {
  const CImageView<const std::uint8_t> in = ViewImage<const std::uint8_t>(source);
  CBandPass passes[2];
  GradientXPasses(poles, in, ViewImage<std::int16_t>(destination).Sized(in.width, in.height), kernels, passes);
  RunTwoPasses(kernels, kernelSet, in.width, in.height, passes);
  return true;
}

bool CRecursiveBandDrivers::DeriveYSse2(CIirKernelSet& kernelSet, const CRecursivePoles& poles, zor::ZorId source,
                                        zor::ZorId destination, const CIirBandKernels& kernels) {
  const CImageView<const std::uint8_t> in = ViewImage<const std::uint8_t>(source);
  CBandPass passes[2];
  GradientYPasses(poles, in, ViewImage<std::int16_t>(destination).Sized(in.width, in.height), kernels, passes);
  RunTwoPasses(kernels, kernelSet, in.width, in.height, passes);
  return true;
}

bool CRecursiveBandDrivers::DeriveXYSse2(CIirKernelSet& kernelSet, const CRecursivePoles& poles, zor::ZorId source,
                                         zor::ZorId destinationX, zor::ZorId destinationY,
                                         const CIirBandKernels& kernels) {
  const CImageView<const std::uint8_t> in = ViewImage<const std::uint8_t>(source);
  CBandPass pairs[2][2];
  GradientXPasses(poles, in, ViewImage<std::int16_t>(destinationX).Sized(in.width, in.height), kernels, pairs[0]);
  GradientYPasses(poles, in, ViewImage<std::int16_t>(destinationY).Sized(in.width, in.height), kernels, pairs[1]);
  if (RunPassPairsAsTasks(kernels, kernelSet, in.width, in.height, pairs, 2, {})) return true;
  for (const auto& passes : pairs) {
    passes[0].kernel(&kernelSet, &passes[0].args);
    passes[1].kernel(&kernelSet, &passes[1].args);
  }
  return true;
}

CGradientXYBands::CGradientXYBands(const CIirBandKernels& kernels, CIirKernelSet& kernelSet,
                                   const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destinationX,
                                   zor::ZorId destinationY)
    : m_kernelSet(kernelSet) {
  const CImageView<const std::uint8_t> in = ViewImage<const std::uint8_t>(source);
  GradientXPasses(poles, in, ViewImage<std::int16_t>(destinationX).Sized(in.width, in.height), kernels, m_pairs[0]);
  GradientYPasses(poles, in, ViewImage<std::int16_t>(destinationY).Sized(in.width, in.height), kernels, m_pairs[1]);
  m_kept = &KeptPartitionsFor(kernels, in.width, in.height);
}

std::int64_t CGradientXYBands::BandsWanted() const {
  return PassPairBandsWanted(*m_kept, m_kept->rows.width, m_kept->rows.height);
}

void CGradientXYBands::Split(std::int64_t n) {
  m_bandCount = std::max<I64>(n, 1);
  SplitPassPairs(*m_kept, m_bandCount, m_kernelSet, m_pairs, 2, m_tasks);
}

void CGradientXYBands::RunBand(std::int64_t round, std::int64_t band) const {
  if (band < 0 || band >= m_bandCount || round < 0 || round > 1) return;
  RunPassPairBand(m_pairs, 2, m_tasks, static_cast<int>(round), band);
}

void CGradientXYBands::RunWhole() const {
  for (const auto& passes : m_pairs) {
    passes[0].kernel(&m_kernelSet, &passes[0].args);
    passes[1].kernel(&m_kernelSet, &passes[1].args);
  }
}

bool CRecursiveBandDrivers::DeriveMode0Sse2(CIirKernelSet& kernelSet, const CRecursivePoles& poles,
                                            zor::ZorId source, zor::ZorId destination,
                                            const CIirBandKernels& kernels) {
  const CImageView<std::int16_t> out = SizedLike(source, destination);
  const CFixedScaling gain = BandGainMode01(poles.poleMax);
  zor::CopyBuffer(source, destination);
  const CBandPass passes[2] = {
      {kernels.smoothRowsS16, RunBandTask16, InPlaceRecord(out, poles.byteX, 1, 0, 0), false},
      {kernels.smoothColumnsS16, RunBandTask16, InPlaceRecord(out, poles.byteY, gain.gain, gain.shift, 0), true}};
  RunTwoPasses(kernels, kernelSet, out.width, out.height, passes, {SubtractSource, destination, source});
  return true;
}

bool CRecursiveBandDrivers::DeriveMode1Sse2(CIirKernelSet& kernelSet, const CRecursivePoles& poles,
                                            zor::ZorId source, zor::ZorId destination,
                                            const CIirBandKernels& kernels) {
  const CImageView<std::int16_t> out = SizedLike(source, destination);
  const CFixedScaling gain = BandGainMode01(poles.poleMax);
  zor::CopyBuffer(source, destination);
  const CBandPass passes[2] = {
      {kernels.smoothColumnsS16, RunBandTask16, InPlaceRecord(out, poles.byteY, 1, 0, 0), true},
      {kernels.smoothRowsS16, RunBandTask16, InPlaceRecord(out, poles.byteX, gain.gain, gain.shift, 0), false}};
  RunTwoPasses(kernels, kernelSet, out.width, out.height, passes, {SubtractSource, destination, source});
  return true;
}

bool CRecursiveBandDrivers::DeriveMode2Sse2(CImageFilterOperator& filter, CIirKernelSet& kernelSet,
                                            const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination,
                                            const CIirBandKernels& kernels) {
  const CImageView<const std::uint8_t> in = ViewImage<const std::uint8_t>(source);
  const CWorkImage work(filter, in.width, in.height, zor::kTypeSigned16);
  if (!work.IsValid()) return false;
  const CFixedScaling gain = BandGainMode2(poles.poleMax);
  const CImageView<std::int16_t> between = ViewImage<std::int16_t>(work.Get()).Sized(in.width, in.height);
  const CImageView<std::int16_t> out = ViewImage<std::int16_t>(destination).Sized(in.width, in.height);
  const CBandPass passes[2] = {
      {kernels.deriveXRows, RunBandTaskU8, PassRecord(in, between, poles.byteX, 1, 0, 1), false},
      {kernels.deriveMode2Columns, RunBandTask16,
       PassRecord(CImageView<const std::int16_t>(between), out, poles.byteY, gain.gain, gain.shift, 1), true}};
  RunTwoPasses(kernels, kernelSet, in.width, in.height, passes);
  return true;
}
