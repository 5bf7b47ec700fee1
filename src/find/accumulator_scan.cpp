#include "find/accumulator_scan.h"

#include <cstring>

#include "foundation/grow_array.h"

#include "zor/cache_info.h"

namespace {

// Equal over the 13 characters, letters compared without regard to case.
bool SameVendor(const char16_t* text, const char* name) noexcept {
  for (int i = 0; i < zor::kCacheVendorLength; ++i) {
    char16_t a = text[i];
    char16_t b = static_cast<char16_t>(static_cast<unsigned char>(name[i]));
    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - u'a' + u'A');
    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - u'a' + u'A');
    if (a != b) return false;
    if (a == 0) return true;
  }
  return true;
}

void FillProcessorInfo(CProcessorInfo& record) {
  record.initialised = 1;
  char16_t vendor[zor::kCacheVendorLength] = {};
  zor::InquireCacheInfo(zor::kCacheItemVendor, vendor, 0);
  vendor[zor::kCacheVendorLength - 1] = 0;
  if (SameVendor(vendor, "GenuineIntel")) {
    record.vendor = CProcessorInfo::kVendorIntel;
  } else if (SameVendor(vendor, "AuthenticAMD")) {
    record.vendor = CProcessorInfo::kVendorAmd;
  } else {
    record.vendor = CProcessorInfo::kVendorUnknown;
  }
  const zor::ZorInt64 items[3] = {zor::kCacheItemLevel1, zor::kCacheItemLevel2, zor::kCacheItemLevel3};
  for (int i = 0; i < 3; ++i) {
    zor::ZorInt64 value = 0;
    zor::InquireCacheInfo(items[i], &value, 0);
    record.caches[i] = value;
  }
  zor::ZorInt64 word = 0;
  zor::InquireCacheInfo(zor::kCacheItemFeatures, &word, 0);
  record.features = static_cast<std::uint32_t>(word);
}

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

void ReadProcessorInfo(CProcessorInfo& record) { std::call_once(record.once, FillProcessorInfo, std::ref(record)); }

CProcessorInfo& ProcessInfo() {
  static CProcessorInfo record;
  return record;
}

bool HasWideVectorPath(CProcessorInfo& record) {
  ReadProcessorInfo(record);
  return (record.features & CProcessorInfo::kWideVectorBit) != 0;
}

bool HasVectorPath(CProcessorInfo& record) {
  ReadProcessorInfo(record);
  return (record.features & CProcessorInfo::kVectorBit) != 0;
}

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
