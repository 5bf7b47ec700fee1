// The local-maximum scan of a 16-bit vote buffer: every interior cell that is a maximum of its
// 3 x 3 neighbourhood becomes a peak entry (column, row, votes), in raster order, together with
// the largest votes among them. A cell of value v is a maximum when its left column and the cell
// below it are all strictly smaller than v and the cell above it and its right column are smaller
// or equal: a compact plateau yields one peak, at the lowest cell of its leftmost column, and a
// cell of value 0 is never a peak.
//
// Three forms give the same list: a scalar form, a 16-byte vector form (8 cells per step) and a
// 32-byte vector form (16 cells per step). ScanAccumulatorPeaks chooses one from the processor's
// feature word, which a processor-information record reads once from the host's cache-information
// library, and from the buffer's shape. No form reads outside the buffer's rows.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/code_path.h"
#include "foundation/image_view.h"
#include "foundation/paged_array.h"
#include "foundation/processor_info.h"

struct CPeakEntry {
  std::int64_t x;
  std::int64_t y;
  std::uint16_t votes;
};

using CPeakList = CPagedArray<CPeakEntry>;

// The form the scan takes for a buffer of the size: the 32-byte form with the wide bit when
// widening or (width >= 18, width % 16 == 2, height >= 5); else the 16-byte form with the vector
// bit when widening or (width >= 10, width % 8 == 2, height >= 5); else the scalar form (which
// finds nothing in a buffer narrower or lower than 3 cells).
CCodePath ChooseScanForm(CProcessorInfo& record, std::int64_t width, std::int64_t height, bool widen);

// Empties the list, then appends the peaks of the buffer in raster order and sets largest to the
// largest votes among them (0 without a peak). The process's record chooses the form; the
// explicit form takes a record of the caller's.
void ScanAccumulatorPeaks(const CImageView<const std::uint16_t>& buffer, CPeakList& list, std::int64_t& largest,
                          bool widen);
void ScanAccumulatorPeaks(CProcessorInfo& record, const CImageView<const std::uint16_t>& buffer, CPeakList& list,
                          std::int64_t& largest, bool widen);

// The three forms; each sizes the list to its upper bound (1 + 4/9 of the cells), fills it and
// cuts it to the peaks found. Callers of a vector form make sure the processor runs it.
void ScanAccumulatorPeaksScalar(const CImageView<const std::uint16_t>& buffer, CPeakList& list,
                                std::int64_t& largest);
void ScanAccumulatorPeaksSse2(const CImageView<const std::uint16_t>& buffer, CPeakList& list,
                              std::int64_t& largest);
void ScanAccumulatorPeaksAvx2(const CImageView<const std::uint16_t>& buffer, CPeakList& list,
                              std::int64_t& largest);

// The vector row kernels: the peaks among the centre cells of whole blocks (8 or 16 cells) of the
// interior of one row, as ascending columns into xs (room for the row's width); nextX receives the
// first interior column they left to the scalar test. They touch nothing but their arguments.
std::int64_t FindRowPeaksSse2(const std::uint16_t* up, const std::uint16_t* mid, const std::uint16_t* down,
                              std::int64_t width, std::int64_t* xs, std::int64_t* nextX) noexcept;
std::int64_t FindRowPeaksAvx2(const std::uint16_t* up, const std::uint16_t* mid, const std::uint16_t* down,
                              std::int64_t width, std::int64_t* xs, std::int64_t* nextX) noexcept;
// The peak bits of the 16 centre cells from column x on (two bits per cell).
std::uint32_t FindPeakCells16(const std::uint16_t* up, const std::uint16_t* mid, const std::uint16_t* down,
                              std::int64_t x) noexcept;
