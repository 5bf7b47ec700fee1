// The band drivers of the recursive filters' vector paths.
//
// A driver computes one filter output as two one-dimensional passes over 16-bit samples (one along
// the rows, one along the columns) and runs each pass as tasks of the host's task library, one
// task per band: a row pass gets bands of whole rows, a column pass bands of whole columns, so a
// band never cuts a recursion and the result does not depend on the number of bands. The second
// pass starts after the first has been waited for. The passes run on the calling thread instead,
// over the whole image, when the image has fewer samples than zor::mp::RecursiveMinimumSamples (the library
// is then not asked anything), when the library has fewer than two workers, when the host refuses
// new tasks or when the group cannot start. A submission that the library refuses runs that pass's
// bands one after the other on the calling thread; the result is the same.
//
// The band count requested is min(height, width / 16) for the 16-byte kernels, at most one band
// per 32768 samples and at most zor::mp::RecursiveBandCap when that is positive; the count the library grants sets the bands of
// both passes. Column bands start on multiples of 8 columns and are at least 16 columns wide.
//
// Each driver takes its kernels from a CIirBandKernels table: the 16-byte vector kernels by
// default, or their scalar twins (the same values, one sample at a time).
#pragma once

#include <cstdint>

#include "edges/recursive/band_partition.h"
#include "edges/filters/filter_work_image.h"
#include "edges/filters/image_filter_operator.h"
#include "edges/response/recursive_coefficients.h"
#include "edges/recursive/recursive_kernels_simd.h"
#include "edges/recursive/recursive_paths.h"
#include "foundation/code_path.h"
#include "zor/types.h"

// The task record of one pass, shared by its bands.
struct BandTask {
  IirBandKernel kernel = nullptr;
  const IirBandArgs* args = nullptr;  // the whole-image record of the pass
  const CBandPartition* partition = nullptr;
  CIirKernelSet* kernelSet = nullptr;
};

// Band bodies: cut band (band AND index mask) out of the pass's record and run its kernel. The
// source samples are 1 byte (U8) or 2 bytes (16) wide, the destination samples 2 bytes.
void RunBandTaskU8(const BandTask& task, std::int64_t band);
void RunBandTask16(const BandTask& task, std::int64_t band);

// Adapters that call the 16-byte smoothing kernels with the nine fields of a record.
void IirSmoothColumnsS16Task(CIirKernelSet* kernelSet, const IirBandArgs* args);
void IirSmoothColumnsU16Task(CIirKernelSet* kernelSet, const IirBandArgs* args);
void IirSmoothRowsS16Task(CIirKernelSet* kernelSet, const IirBandArgs* args);
void IirSmoothRowsU16Task(CIirKernelSet* kernelSet, const IirBandArgs* args);

// The kernels of one family of drivers, and the column-band geometry they need.
struct CIirBandKernels {
  IirBandKernel deriveXRows;         // 8-bit source, X derivative along rows
  IirBandKernel deriveYColumns;      // 8-bit source, negated Y derivative along columns
  IirBandKernel deriveMode2Columns;  // signed 16-bit X derivative, mixed derivative along columns
  IirBandKernel smoothColumnsS16;
  IirBandKernel smoothColumnsU16;
  IirBandKernel smoothRowsS16;
  IirBandKernel smoothRowsU16;
  std::int64_t minimumBandX;  // smallest column band
  std::int64_t stepX;         // column bands start on multiples of it
};
// The 16-byte vector kernels.
const CIirBandKernels& IirKernelsSse2();
// Their scalar twins.
const CIirBandKernels& IirKernelsScalarTwin();

// ---- Gains of the band drivers -----------------------------------------------------------------
// r = 1 / a_max; k = highest set bit of t; the gain is truncated.

// X derivative: t = floor(32767 / r), g = 2^k r, output shift k + 5.
CFixedScaling BandGainX(float poleMax);
// Y derivative: t = floor(a_max (2^30 - 1) / (255 b_max)), g = 2^k r, output shift k + 5; the row
// pass's record carries -g.
CFixedScaling BandGainY(float poleMax, std::uint8_t byteMax);
// Derivative outputs 0 and 1: t = floor(32767 / (r + 1)), g = 2^k (r + 1), output shift k + 6.
CFixedScaling BandGainMode01(float poleMax);
// Derivative output 2: m = r / 4 in single precision, t = floor(32767 / ((r + 1) m)),
// g = 2^k (r + 1) m, output shift k + 6.
CFixedScaling BandGainMode2(float poleMax);

// The paths of the derivative filter: the 16-byte drivers from 16 x 16 samples.
inline constexpr CKernelFamily kIirBandFamily{{16, 16}, {}};

// ---- Passes in bands ----------------------------------------------------------------------------

// One pass of a driver: its kernel over the whole image, and the band body that cuts a band out
// of the record (RunBandTaskU8 or RunBandTask16) over row bands or column bands.
struct CIirBandPass {
  IirBandKernel kernel = nullptr;
  void (*band)(const BandTask& task, std::int64_t band) = nullptr;
  IirBandArgs args;
  bool columnBands = false;
};

// The row and column partitions that a thread keeps for its driver calls (one call at a time).
struct CIirKeptPartitions;

// The gradient X+Y of an 8-bit source into two signed 16-bit destinations (the values of
// DeriveXYSse2) as two rounds of bands for a caller that runs them in a submission of its own,
// beside stages of its own: round 0 runs the first passes of both axes, round 1 the second passes;
// every band of round 1 reads what all bands of round 0 wrote, and a destination row is final only
// once every band of round 1 has returned. Made and split on the calling thread, whose band
// partitions it uses (so no other driver call may run on that thread while it is in use).
class CGradientXYBands {
 public:
  CGradientXYBands(const CIirBandKernels& kernels, CIirKernelSet& kernelSet, const CRecursivePoles& poles,
                   zor::ZorId source, zor::ZorId destinationX, zor::ZorId destinationY);
  CGradientXYBands(const CGradientXYBands&) = delete;
  CGradientXYBands& operator=(const CGradientXYBands&) = delete;

  // The bands the image pays for, as DeriveXYSse2 asks for them: 0 when its passes stay on the
  // calling thread (fewer samples than zor::mp::RecursiveMinimumSamples).
  std::int64_t BandsWanted() const;
  // Splits the image into n bands (1 .. BandsWanted()) for RunBand.
  void Split(std::int64_t n);
  std::int64_t GetBandCount() const noexcept { return m_bandCount; }
  // Band `band` of round 0 or 1 of both axes; a band at or beyond the split does nothing.
  void RunBand(std::int64_t round, std::int64_t band) const;
  // Both rounds over the whole image, on the calling thread.
  void RunWhole() const;

 private:
  CIirKernelSet& m_kernelSet;
  CIirBandPass m_pairs[2][2];  // [axis][round]
  BandTask m_tasks[2][2];      // [round][axis], over the split
  CIirKeptPartitions* m_kept = nullptr;
  std::int64_t m_bandCount = 0;
};

// ---- Drivers -----------------------------------------------------------------------------------
// Sizes from the source; the destination has the source's size. Each answers true, except that the
// drivers that need a work image answer false, without touching the destination, when the host
// cannot allocate it.
struct CRecursiveBandDrivers {
  // Smoothing filter: integer source whose samples x 128 fit 15 bits, into an integer destination
  // in the source's units (through an unsigned 16-bit work image).
  static bool SmoothSse2(CImageFilterOperator& filter, CIirKernelSet& kernelSet, const CRecursivePoles& poles,
                         zor::ZorId source, zor::ZorId destination,
                         const CIirBandKernels& kernels = IirKernelsSse2());
  // The same through the work image the caller keeps between calls (allocated again only when the
  // size changes). An 8-bit source's shifted copy and the copy of the result into an 8-bit or
  // 16-bit destination run in the bands of the passes; the host copies any other.
  static bool SmoothSse2(CImageFilterOperator& filter, CKeptWorkImage& work, CIirKernelSet& kernelSet,
                         const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination,
                         const CIirBandKernels& kernels = IirKernelsSse2());
  // Gradient filter: unsigned 8-bit source, signed 16-bit destination.
  static bool DeriveXSse2(CIirKernelSet& kernelSet, const CRecursivePoles& poles, zor::ZorId source,
                          zor::ZorId destination, const CIirBandKernels& kernels = IirKernelsSse2());
  static bool DeriveYSse2(CIirKernelSet& kernelSet, const CRecursivePoles& poles, zor::ZorId source,
                          zor::ZorId destination, const CIirBandKernels& kernels = IirKernelsSse2());
  // Both derivatives of one source at once, the values of DeriveXSse2 and DeriveYSse2: the first
  // passes of both run in one round of band tasks, the second passes in the next.
  static bool DeriveXYSse2(CIirKernelSet& kernelSet, const CRecursivePoles& poles, zor::ZorId source,
                           zor::ZorId destinationX, zor::ZorId destinationY,
                           const CIirBandKernels& kernels = IirKernelsSse2());
  // Derivative filter outputs 0 and 1: signed 16-bit source holding the image x 128; output 2:
  // unsigned 8-bit source (through a signed 16-bit work image). Signed 16-bit destinations.
  static bool DeriveMode0Sse2(CIirKernelSet& kernelSet, const CRecursivePoles& poles, zor::ZorId source,
                              zor::ZorId destination, const CIirBandKernels& kernels = IirKernelsSse2());
  static bool DeriveMode1Sse2(CIirKernelSet& kernelSet, const CRecursivePoles& poles, zor::ZorId source,
                              zor::ZorId destination, const CIirBandKernels& kernels = IirKernelsSse2());
  static bool DeriveMode2Sse2(CImageFilterOperator& filter, CIirKernelSet& kernelSet, const CRecursivePoles& poles,
                              zor::ZorId source, zor::ZorId destination,
                              const CIirBandKernels& kernels = IirKernelsSse2());
};

