#include "matching/coarse_resize.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "foundation/band_runner.h"
#include "foundation/image_view.h"
#include "foundation/processor_info.h"

namespace {

// Bands of rows are asked for above this many destination samples a band (measured: below it a
// band's wake-up costs more than its rows).
constexpr std::int64_t kSamplesPerBand = 65536;
// The same for rows of means of four bytes, about 5x cheaper a sample. Measured with
// bench_coarse_resize (Release, load 18-23 on 15 threads, medians of 3; source in cache), one
// band / the best of 2 to 15: 76.8 k samples 19 / 18 us, 262 k 46 / 32 (2 to 4 bands), 1 M
// 114 / 60 (4), 4.2 M 620 / 302 (15). Inside a find the target's bytes come from memory: at
// 262 k samples one band took 143 us and four 428 us there, so a band is 2^18 samples.
constexpr std::int64_t kMidpointSamplesPerBand = std::int64_t{1} << 18;

std::atomic<std::uint64_t> g_resizesWritten{0};

std::uint8_t RoundToByte(double v) noexcept {
  const double r = std::round(v);
  if (r <= 0.0) return 0;
  if (r >= 255.0) return 255;
  return static_cast<std::uint8_t>(r);
}

// The columns of one resize, kept by the thread between resizes so that a repeated resize of one
// size takes no heap block.
struct CColumnTaps {
  std::vector<std::int32_t> first;
  std::vector<std::int32_t> second;
  std::vector<double> weight;
};

struct CResizeRecord {
  CImageView<const std::uint8_t> source;
  CImageView<std::uint8_t> destination;
  CBilinearColumns columns;
  double factorY = 1.0;
  bool wide = false;
  // Every column tap halfway between two neighbours; and then, when the taps are f0 + 2x, f0
  // (else -1).
  bool midpointColumns = false;
  std::int64_t pairStart = -1;
  std::int64_t bandCount = 1;
};

// Whether a tap lies halfway between two neighbouring samples.
bool IsMidpoint(const CBilinearTap& tap) noexcept { return tap.weight == 0.5 && tap.second == tap.first + 1; }

// The destination row y of the record.
void ResizeRow(const CResizeRecord& record, std::int64_t y) {
  const CBilinearTap tap = BilinearTap(y, record.source.height, record.factorY);
  const std::uint8_t* top = record.source.Row(tap.first);
  const std::uint8_t* bottom = record.source.Row(tap.second);
  const std::int64_t width = record.destination.width;
  std::uint8_t* out = record.destination.Row(y);
  if (record.midpointColumns && IsMidpoint(tap)) {
    if (record.wide && record.pairStart >= 0) {
      MidpointPairsRowAvx2(top + record.pairStart, bottom + record.pairStart, width, out);
    } else {
      MidpointRowScalar(top, bottom, record.columns.first, width, out);
    }
  } else if (record.wide) {
    BilinearRowAvx2(top, bottom, record.columns, width, tap.weight, out);
  } else {
    BilinearRowScalar(top, bottom, record.columns, width, tap.weight, out);
  }
}

void ResizeBand(CResizeRecord& record, std::int64_t band) {
  const std::int64_t h = record.destination.height;
  const std::int64_t first = h * band / record.bandCount;
  const std::int64_t end = h * (band + 1) / record.bandCount;
  for (std::int64_t y = first; y < end; ++y) ResizeRow(record, y);
}

// Whether the samples of two views may share bytes.
bool Overlap(const CImageView<const std::uint8_t>& a, const CImageView<std::uint8_t>& b) noexcept {
  const std::uint8_t* a0 = a.data;
  const std::uint8_t* a1 = a.data + (a.height - 1) * a.pitch + a.width;
  const std::uint8_t* b0 = b.data;
  const std::uint8_t* b1 = b.data + (b.height - 1) * b.pitch + b.width;
  return a0 < b1 && b0 < a1;
}

}  // namespace

std::uint64_t BilinearResizesWritten() noexcept { return g_resizesWritten.load(std::memory_order_relaxed); }

CBilinearTap BilinearTap(std::int64_t i, std::int64_t sourceSize, double factor) noexcept {
  const double last = static_cast<double>(sourceSize - 1);
  const double s = std::clamp((static_cast<double>(i) + 0.5) / factor - 0.5, 0.0, last);
  CBilinearTap tap{};
  tap.first = static_cast<std::int64_t>(std::floor(s));
  tap.second = std::min(tap.first + 1, sourceSize - 1);
  tap.weight = s - static_cast<double>(tap.first);
  return tap;
}

void MidpointRowScalar(const std::uint8_t* top, const std::uint8_t* bottom, const std::int32_t* first,
                       std::int64_t width, std::uint8_t* out) noexcept {
  for (std::int64_t x = 0; x < width; ++x) {
    const std::int32_t f = first[x];
    out[x] = static_cast<std::uint8_t>((top[f] + top[f + 1] + bottom[f] + bottom[f + 1] + 2) >> 2);
  }
}

void BilinearRowScalar(const std::uint8_t* top, const std::uint8_t* bottom, const CBilinearColumns& columns,
                       std::int64_t width, double wy, std::uint8_t* out) noexcept {
  for (std::int64_t x = 0; x < width; ++x) {
    const std::int32_t f = columns.first[x];
    const std::int32_t s = columns.second[x];
    const double wx = columns.weight[x];
    const double a = top[f];
    const double upper = a + (static_cast<double>(top[s]) - a) * wx;
    const double b = bottom[f];
    const double lower = b + (static_cast<double>(bottom[s]) - b) * wx;
    out[x] = RoundToByte(upper + (lower - upper) * wy);
  }
}

bool ResizeBilinearU8(zor::ZorId source, zor::ZorId destination, double factorX, double factorY,
                      CResizeRowForm form, std::int64_t bands) {
  if (!(factorX > 0.0 && std::isfinite(factorX) && factorY > 0.0 && std::isfinite(factorY))) return false;
  const CAnyImageView s = DescribeImage(source);
  const CAnyImageView d = DescribeImage(destination);
  if (!s.Is(zor::kTypeUnsigned8) || !d.Is(zor::kTypeUnsigned8) || s.bands != 1 || d.bands != 1) return false;
  if (s.IsEmpty() || s.pitchBytes != s.pitch) return false;
  if (d.IsEmpty()) return true;
  CResizeRecord record;
  record.source = s.As<const std::uint8_t>();
  record.destination = d.As<std::uint8_t>();
  if (d.pitchBytes != d.pitch || Overlap(record.source, record.destination)) return false;
  // Column indices in 32 bits: the host's buffers are narrower than 2^31.
  if (record.source.width > 0x7fffffff) return false;
  thread_local CColumnTaps taps;
  const auto w = static_cast<std::size_t>(record.destination.width);
  if (taps.first.size() < w) {
    taps.first.resize(w);
    taps.second.resize(w);
    taps.weight.resize(w);
  }
  record.midpointColumns = true;
  bool pairs = true;
  std::int64_t f0 = 0;
  for (std::int64_t x = 0; x < record.destination.width; ++x) {
    const CBilinearTap tap = BilinearTap(x, record.source.width, factorX);
    taps.first[static_cast<std::size_t>(x)] = static_cast<std::int32_t>(tap.first);
    taps.second[static_cast<std::size_t>(x)] = static_cast<std::int32_t>(tap.second);
    taps.weight[static_cast<std::size_t>(x)] = tap.weight;
    record.midpointColumns = record.midpointColumns && IsMidpoint(tap);
    if (x == 0) f0 = tap.first;
    pairs = pairs && tap.first == f0 + 2 * x;
  }
  record.pairStart = record.midpointColumns && pairs ? f0 : -1;
  record.columns = {taps.first.data(), taps.second.data(), taps.weight.data()};
  g_resizesWritten.fetch_add(1, std::memory_order_relaxed);
  record.factorY = factorY;
  record.wide = form == CResizeRowForm::kAvx2 || (form == CResizeRowForm::kChosen && HasWideVectorPath(ProcessInfo()));
  const std::int64_t samples = record.destination.width * record.destination.height;
  const std::int64_t grain =
      record.midpointColumns && factorY == factorX ? kMidpointSamplesPerBand : kSamplesPerBand;
  const std::int64_t wanted = std::min(record.destination.height, bands > 0 ? bands : samples / grain);
  CBandRunner<CResizeRecord> runner(CRefusedSubmission::kRunBandsHere);
  const std::int64_t granted = wanted > 1 ? runner.Start(wanted) : 0;
  record.bandCount = std::max<std::int64_t>(granted, 1);
  if (granted >= 1) {
    runner.Run(ResizeBand, record);
  } else {
    ResizeBand(record, 0);
  }
  return true;
}
