#include "find/accumulator_scan.h"

#include <cstring>

#include "foundation/grow_array.h"


namespace {

using CRowKernel = std::int64_t (*)(const std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::int64_t,
                                   std::int64_t*, std::int64_t*) noexcept;

// 1 + trunc(height x width x 4/9): no buffer holds more peaks.
std::int64_t PeakBound(std::int64_t width, std::int64_t height) noexcept {
  return 1 + static_cast<std::int64_t>(static_cast<double>(height) * static_cast<double>(width) * 0.4444444444444444);
}

// The peak test of column x, with the rows above, at and below the cell.
inline bool IsPeak(const std::uint16_t* up, const std::uint16_t* mid, const std::uint16_t* down, std::int64_t x) noexcept {
  const std::uint16_t v = mid[x];
  return up[x - 1] < v && mid[x - 1] < v && down[x - 1] < v && down[x] < v && up[x] <= v && up[x + 1] <= v &&
         mid[x + 1] <= v && down[x + 1] <= v;
}

// The frame of every form: the list sized once to its bound, the row kernel's peaks of each row
// (none for the scalar form) and then the scalar test of the columns it left, appended in
// ascending columns; the list cut to the peaks found.
void ScanRows(const CImageView<const std::uint16_t>& buffer, CPeakList& list, std::int64_t& largest, CRowKernel kernel) {
  largest = 0;
  const std::int64_t w = buffer.width;
  const std::int64_t h = buffer.height;
  if (w < 3 || h < 3) {
    list.Resize(0, false);
    return;
  }
  list.Resize(PeakBound(w, h), false);
  // The row kernel's columns, kept by the thread from one scan to the next (the steps of one
  // find scan many windows).
  thread_local CGrowArray<std::int64_t> xs;
  if (kernel != nullptr && xs.GetSize() < w) xs.SetSize(w, false, false);
  std::int64_t count = 0;
  const auto append = [&](std::int64_t x, std::int64_t y, std::uint16_t votes) {
    *list.At(count++) = CPeakEntry{x, y, votes};
    if (votes > largest) largest = votes;
  };
  for (std::int64_t y = 1; y + 1 < h; ++y) {
    const std::uint16_t* up = buffer.Row(y - 1);
    const std::uint16_t* mid = buffer.Row(y);
    const std::uint16_t* down = buffer.Row(y + 1);
    std::int64_t x = 1;
    if (kernel != nullptr) {
      const std::int64_t found = kernel(up, mid, down, w, xs.GetData(), &x);
      for (std::int64_t i = 0; i < found; ++i) append(xs[i], y, mid[xs[i]]);
    }
    for (; x <= w - 2; ++x) {
      if (IsPeak(up, mid, down, x)) append(x, y, mid[x]);
    }
  }
  list.Resize(count, false);
}

}  // namespace

CCodePath ChooseScanForm(CProcessorInfo& record, std::int64_t width, std::int64_t height, bool widen) {
  if (HasWideVectorPath(record) && (widen || (width >= 18 && width % 16 == 2 && height >= 5))) return CCodePath::kAvx2;
  if (HasVectorPath(record) && (widen || (width >= 10 && width % 8 == 2 && height >= 5))) return CCodePath::kSse2;
  return CCodePath::kScalar;
}

void ScanAccumulatorPeaksScalar(const CImageView<const std::uint16_t>& buffer, CPeakList& list,
                                std::int64_t& largest) {
  ScanRows(buffer, list, largest, nullptr);
}

void ScanAccumulatorPeaksSse2(const CImageView<const std::uint16_t>& buffer, CPeakList& list,
                              std::int64_t& largest) {
  ScanRows(buffer, list, largest, FindRowPeaksSse2);
}

void ScanAccumulatorPeaksAvx2(const CImageView<const std::uint16_t>& buffer, CPeakList& list,
                              std::int64_t& largest) {
  ScanRows(buffer, list, largest, FindRowPeaksAvx2);
}

void ScanAccumulatorPeaks(CProcessorInfo& record, const CImageView<const std::uint16_t>& buffer, CPeakList& list,
                          std::int64_t& largest, bool widen) {
  switch (ChooseScanForm(record, buffer.width, buffer.height, widen)) {
    case CCodePath::kAvx2: ScanAccumulatorPeaksAvx2(buffer, list, largest); return;
    case CCodePath::kSse2: ScanAccumulatorPeaksSse2(buffer, list, largest); return;
    case CCodePath::kScalar: break;
  }
  ScanAccumulatorPeaksScalar(buffer, list, largest);
}

void ScanAccumulatorPeaks(const CImageView<const std::uint16_t>& buffer, CPeakList& list, std::int64_t& largest,
                          bool widen) {
  ScanAccumulatorPeaks(ProcessInfo(), buffer, list, largest, widen);
}
