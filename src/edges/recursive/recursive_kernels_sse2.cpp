// 16-byte vector band kernels of the recursive filters, and their row kernels (plain loops).
#include <emmintrin.h>

#include <array>
#include <cstdint>

#include "edges/recursive/recursive_kernels_simd.h"

namespace {

using I64 = std::int64_t;

constexpr std::uint64_t kShortcutPole = 64;

__m128i Load(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store(std::int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Lane masks of a 16-column block that select its last c lanes (c = 0 .. 15).
constexpr std::array<std::array<std::int16_t, 16>, 16> MakeTailMasks() {
  std::array<std::array<std::int16_t, 16>, 16> masks{};
  for (int c = 0; c < 16; ++c) {
    for (int lane = 0; lane < 16; ++lane) masks[c][lane] = lane >= 16 - c ? std::int16_t{-1} : std::int16_t{0};
  }
  return masks;
}
alignas(16) constexpr std::array<std::array<std::int16_t, 16>, 16> kTailMasks = MakeTailMasks();

// floor(v m / 65536) for a multiplier m of 0 .. 65535 on signed lanes: m above 32767 does not fit
// a signed 16-bit multiplier and is taken as m - 65536, with v added back.
struct CSignedMultiplier {
  __m128i factor;
  bool wide;
  explicit CSignedMultiplier(std::int32_t m)
      : factor(_mm_set1_epi16(static_cast<std::int16_t>(m > 32767 ? m - 65536 : m))), wide(m > 32767) {}
  __m128i Apply(__m128i v) const {
    const __m128i product = _mm_mulhi_epi16(v, factor);
    return wide ? _mm_add_epi16(product, v) : product;
  }
};

// ---- Y derivative along columns ------------------------------------------------------------------

// One block of R registers (8 columns each) of the Y derivative.
template <int R>
void DeriveYBlock(const std::uint8_t* source, std::int16_t* destination, I64 height, I64 sourcePitch,
                  I64 destinationPitch, std::uint64_t pole, std::int16_t b, bool fast) {
  static_assert(R % 2 == 0);
  const __m128i zero = _mm_setzero_si128();
  const __m128i poleFactor = _mm_set1_epi16(static_cast<std::int16_t>(static_cast<std::uint16_t>(pole * 512)));
  const __m128i weight = _mm_set1_epi16(b);
  auto widen = [&](I64 row, __m128i* x) {
    const std::uint8_t* p = source + row * sourcePitch;
    for (int j = 0; j < R / 2; ++j) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
      x[2 * j] = _mm_unpacklo_epi8(bytes, zero);
      x[2 * j + 1] = _mm_unpackhi_epi8(bytes, zero);
    }
  };
  auto step = [&](__m128i value, __m128i x) {
    if (fast) return _mm_adds_epi16(_mm_srli_epi16(value, 1), _mm_slli_epi16(x, 6));
    return _mm_adds_epi16(_mm_mulhi_epu16(value, poleFactor), _mm_mullo_epi16(x, weight));
  };
  __m128i x[R];
  __m128i acc[R];
  // Backward recursion, stored.
  widen(height - 1, x);
  std::int16_t* row = destination + (height - 1) * destinationPitch;
  for (int j = 0; j < R; ++j) {
    acc[j] = _mm_slli_epi16(x[j], 7);
    Store(row + 8 * j, acc[j]);
  }
  for (I64 y = height - 2; y >= 0; --y) {
    widen(y, x);
    row = destination + y * destinationPitch;
    for (int j = 0; j < R; ++j) {
      acc[j] = step(acc[j], x[j]);
      Store(row + 8 * j, acc[j]);
    }
  }
  // Forward recursion; the destination receives forward minus backward.
  for (I64 y = 0; y < height; ++y) {
    widen(y, x);
    row = destination + y * destinationPitch;
    for (int j = 0; j < R; ++j) {
      acc[j] = y == 0 ? _mm_slli_epi16(x[j], 7) : step(acc[j], x[j]);
      Store(row + 8 * j, _mm_sub_epi16(acc[j], Load(row + 8 * j)));
    }
  }
}

// ---- Mixed derivative along columns ----------------------------------------------------------

template <int R>
void DeriveMode2Block(const std::int16_t* source, std::int16_t* destination, I64 height, I64 sourcePitch,
                      I64 destinationPitch, std::uint64_t pole, std::int32_t b, std::int16_t negatedGain,
                      int outputShift) {
  const bool halving = pole == kShortcutPole;
  const CSignedMultiplier poleFactor(static_cast<std::int32_t>(pole * 512));
  const CSignedMultiplier weight(b * 512);
  const __m128i gain = _mm_set1_epi16(negatedGain);
  const __m128i count = _mm_cvtsi32_si128(outputShift - 17);
  auto step = [&](__m128i value, __m128i x) {
    if (halving) return _mm_adds_epi16(_mm_srai_epi16(value, 1), _mm_srai_epi16(x, 2));
    return _mm_adds_epi16(poleFactor.Apply(value), weight.Apply(_mm_srai_epi16(x, 1)));
  };
  __m128i acc[R];
  const std::int16_t* in = source + (height - 1) * sourcePitch;
  std::int16_t* out = destination + (height - 1) * destinationPitch;
  for (int j = 0; j < R; ++j) {
    acc[j] = _mm_srai_epi16(Load(in + 8 * j), 1);
    Store(out + 8 * j, acc[j]);
  }
  for (I64 y = height - 2; y >= 0; --y) {
    in = source + y * sourcePitch;
    out = destination + y * destinationPitch;
    for (int j = 0; j < R; ++j) {
      acc[j] = step(acc[j], Load(in + 8 * j));
      Store(out + 8 * j, acc[j]);
    }
  }
  for (I64 y = 0; y < height; ++y) {
    in = source + y * sourcePitch;
    out = destination + y * destinationPitch;
    for (int j = 0; j < R; ++j) {
      const __m128i x = Load(in + 8 * j);
      acc[j] = y == 0 ? _mm_srai_epi16(x, 1) : step(acc[j], x);
      const __m128i difference = _mm_sub_epi16(acc[j], Load(out + 8 * j));
      Store(out + 8 * j, _mm_sra_epi16(_mm_mulhi_epi16(difference, gain), count));
    }
  }
}

// ---- Smoothing along columns -----------------------------------------------------------------

struct CColumnSmoothing {
  __m128i coefficients;  // (B, a) in each 32-bit lane, for the multiply-add of (x, previous)
  __m128i rounding;      // 64 in each 32-bit lane
  __m128i gain;          // the gain's low 16 bits
  __m128i outputRounding;
  __m128i outputCount;
  bool fast;
  bool outputStage;

  __m128i Step(__m128i x, __m128i previous) const {
    if (fast) return _mm_srai_epi16(_mm_adds_epi16(previous, x), 1);
    const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi16(x, previous), coefficients);
    const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi16(x, previous), coefficients);
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(low, rounding), 7),
                           _mm_srai_epi32(_mm_add_epi32(high, rounding), 7));
  }
  __m128i Output(__m128i z) const {
    if (fast) return _mm_srai_epi16(_mm_adds_epi16(z, _mm_set1_epi16(8)), 4);
    if (!outputStage) return z;
    return _mm_sra_epi16(_mm_adds_epi16(_mm_mulhi_epi16(z, gain), outputRounding), outputCount);
  }
};

// One block of R registers; with `keep` given, each store writes back the lanes that the mask
// does not select with the values read from them in the same step.
template <int R>
void SmoothColumnsBlock(std::int16_t* destination, I64 height, I64 pitch, const CColumnSmoothing& k,
                        const __m128i* select) {
  auto put = [&](std::int16_t* p, __m128i value, __m128i old, int j) {
    if (select != nullptr) value = _mm_or_si128(_mm_and_si128(select[j], value), _mm_andnot_si128(select[j], old));
    Store(p, value);
  };
  __m128i acc[R];
  for (int j = 0; j < R; ++j) acc[j] = Load(destination + 8 * j);
  for (I64 y = 1; y < height; ++y) {
    std::int16_t* row = destination + y * pitch;
    for (int j = 0; j < R; ++j) {
      const __m128i x = Load(row + 8 * j);
      acc[j] = k.Step(x, acc[j]);
      put(row + 8 * j, acc[j], x, j);
    }
  }
  std::int16_t* row = destination + (height - 1) * pitch;
  for (int j = 0; j < R; ++j) {
    const __m128i c = Load(row + 8 * j);
    acc[j] = c;
    put(row + 8 * j, k.Output(c), c, j);
  }
  for (I64 y = height - 2; y >= 0; --y) {
    row = destination + y * pitch;
    for (int j = 0; j < R; ++j) {
      const __m128i c = Load(row + 8 * j);
      acc[j] = k.Step(c, acc[j]);
      put(row + 8 * j, k.Output(acc[j]), c, j);
    }
  }
}

void SmoothColumns(std::int16_t* destination, I64 width, I64 height, I64 pitch, std::uint64_t pole,
                   std::uint64_t shift, std::int64_t gain, std::uint8_t outputShift, std::uint8_t fastPath) {
  const auto a = static_cast<std::int32_t>(pole);
  const std::int32_t b = (std::int32_t{1} << shift) - a;
  CColumnSmoothing k{};
  k.coefficients = _mm_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(a) << 16) |
                                                            (static_cast<std::uint32_t>(b) & 0xFFFFu)));
  k.rounding = _mm_set1_epi32(64);
  k.outputStage = !(gain == 1 && outputShift == 0);
  k.fast = pole == kShortcutPole && fastPath != 0;
  k.gain = _mm_set1_epi16(static_cast<std::int16_t>(static_cast<std::uint16_t>(gain & 0xFFFF)));
  const int extra = outputShift >= 17 ? outputShift - 17 : 0;
  k.outputRounding = _mm_set1_epi16(static_cast<std::int16_t>(1 << (extra > 14 ? 14 : extra)));
  k.outputCount = _mm_cvtsi32_si128(outputShift >= 16 ? outputShift - 16 : 0);

  const I64 c = width % 16;
  I64 end = width - c;
  if (c != 0) {
    const __m128i select[2] = {_mm_load_si128(reinterpret_cast<const __m128i*>(kTailMasks[c].data())),
                               _mm_load_si128(reinterpret_cast<const __m128i*>(kTailMasks[c].data() + 8))};
    SmoothColumnsBlock<2>(destination + width - 16, height, pitch, k, select);
  }
  if (end % 32 == 16) {
    SmoothColumnsBlock<2>(destination + end - 16, height, pitch, k, nullptr);
    end -= 16;
  }
  for (; end > 0; end -= 32) SmoothColumnsBlock<4>(destination + end - 32, height, pitch, k, nullptr);
}

// ---- Smoothing along rows --------------------------------------------------------------------

template <typename T>
void SmoothRows(T* destination, I64 width, I64 height, I64 pitch, std::uint64_t pole, std::uint64_t shift,
                std::int64_t gain, std::uint8_t outputShift, std::uint8_t fastPath) {
  const auto a = static_cast<std::int32_t>(pole);
  const std::int32_t b = (std::int32_t{1} << shift) - a;
  const bool fast = pole == kShortcutPole && fastPath != 0;
  const auto g = static_cast<std::uint32_t>(static_cast<std::uint64_t>(gain) & 0xFFFFFFFFu);
  const std::uint32_t round = outputShift > 0 ? std::uint32_t{1} << (outputShift - 1) : 0;
  auto output = [&](std::int32_t z) -> T {
    if (fast) return static_cast<T>(-((z + 8) >> 4));
    const auto scaled = static_cast<std::int32_t>(static_cast<std::uint32_t>(z) * g + round);
    return static_cast<T>(scaled >> outputShift);
  };
  if (width < 1) return;
  for (I64 y = 0; y < height; ++y) {
    T* row = destination + y * pitch;
    std::int32_t c = row[0];
    for (I64 i = 1; i < width; ++i) {
      const std::int32_t x = row[i];
      c = fast ? (c + x + 1) >> 1 : (a * c + 64 + b * x) >> 7;
      row[i] = static_cast<T>(c);
    }
    std::int32_t z = row[width - 1];
    row[width - 1] = output(z);
    for (I64 i = width - 2; i >= 0; --i) {
      const std::int32_t ci = row[i];
      z = fast ? (z + ci + 1) >> 1 : (a * z + b * ci + 64) >> 7;
      row[i] = output(z);
    }
  }
}

}  // namespace

void IirDeriveXBandTask(CIirKernelSet* /*kernelSet*/, const IirBandArgs* args) {
  const auto* source = static_cast<const std::uint8_t*>(args->source);
  const auto a = static_cast<std::int32_t>(args->pole);
  const std::int32_t b = (std::int32_t{1} << args->shift) - a;
  const I64 n = args->width;
  if (n < 1) return;
  for (I64 y = 0; y < args->height; ++y) {
    const std::uint8_t* in = source + y * args->sourcePitch;
    std::int16_t* out = args->destination + y * args->destinationPitch;
    std::int32_t c = std::int32_t{in[0]} << 7;
    out[0] = static_cast<std::int16_t>(c);
    for (I64 i = 1; i < n; ++i) {
      c = ((c * a) >> 7) + b * in[i];
      out[i] = static_cast<std::int16_t>(c);
    }
    std::int32_t acc = std::int32_t{in[n - 1]} << 7;
    out[n - 1] = static_cast<std::int16_t>(acc - out[n - 1]);
    for (I64 i = n - 2; i >= 0; --i) {
      acc = ((acc * a) >> 7) + b * in[i];
      out[i] = static_cast<std::int16_t>(acc - out[i]);
    }
  }
}

void IirDeriveYBandTask(CIirKernelSet* /*kernelSet*/, const IirBandArgs* args) {
  const auto* source = static_cast<const std::uint8_t*>(args->source);
  std::int16_t* destination = args->destination;
  const I64 width = args->width;
  const I64 height = args->height;
  const I64 sp = args->sourcePitch;
  const I64 dp = args->destinationPitch;
  const auto b = static_cast<std::int16_t>((std::int32_t{1} << args->shift) - static_cast<std::int32_t>(args->pole));
  const bool fast = args->pole == kShortcutPole && args->fastPath != 0;
  I64 x = 0;
  for (; x + 32 <= width; x += 32) DeriveYBlock<4>(source + x, destination + x, height, sp, dp, args->pole, b, fast);
  const I64 t = width % 32;
  const I64 c = width % 16;
  if (t > 0) DeriveYBlock<2>(source + width - 16, destination + width - 16, height, sp, dp, args->pole, b, fast);
  if (c > 0 && t >= 16) {
    DeriveYBlock<2>(source + width - c - 16, destination + width - c - 16, height, sp, dp, args->pole, b, fast);
  }
}

void IirDeriveMode2BandTask(CIirKernelSet* /*kernelSet*/, const IirBandArgs* args) {
  const auto* source = static_cast<const std::int16_t*>(args->source);
  std::int16_t* destination = args->destination;
  const I64 width = args->width;
  const I64 height = args->height;
  const I64 sp = args->sourcePitch;
  const I64 dp = args->destinationPitch;
  const std::int32_t b = (std::int32_t{1} << args->shift) - static_cast<std::int32_t>(args->pole);
  const auto g16 = static_cast<std::uint16_t>(static_cast<std::uint64_t>(args->gain) & 0xFFFF);
  const auto negated = static_cast<std::int16_t>(static_cast<std::uint16_t>(0u - g16));
  const int k = args->outputShift;
  I64 x = 0;
  for (; x + 32 <= width; x += 32) {
    DeriveMode2Block<4>(source + x, destination + x, height, sp, dp, args->pole, b, negated, k);
  }
  if (width % 32 >= 16) DeriveMode2Block<2>(source + x, destination + x, height, sp, dp, args->pole, b, negated, k);
  DeriveMode2Block<2>(source + width - 16, destination + width - 16, height, sp, dp, args->pole, b, negated, k);
}

void IirSmoothColumnsS16Sse2(std::int16_t* destination, std::int64_t width, std::int64_t height,
                             std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift, std::int64_t gain,
                             std::uint8_t outputShift, std::uint8_t fastPath) {
  SmoothColumns(destination, width, height, destinationPitch, pole, shift, gain, outputShift, fastPath);
}

void IirSmoothColumnsU16Sse2(std::uint16_t* destination, std::int64_t width, std::int64_t height,
                             std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift, std::int64_t gain,
                             std::uint8_t outputShift, std::uint8_t fastPath) {
  // Samples below 32768 are the same as signed ones.
  SmoothColumns(reinterpret_cast<std::int16_t*>(destination), width, height, destinationPitch, pole, shift, gain,
                outputShift, fastPath);
}

void IirSmoothRowsS16Band(std::int16_t* destination, std::int64_t width, std::int64_t height,
                          std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift, std::int64_t gain,
                          std::uint8_t outputShift, std::uint8_t fastPath) {
  SmoothRows(destination, width, height, destinationPitch, pole, shift, gain, outputShift, fastPath);
}

void IirSmoothRowsU16Band(std::uint16_t* destination, std::int64_t width, std::int64_t height,
                          std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift, std::int64_t gain,
                          std::uint8_t outputShift, std::uint8_t fastPath) {
  SmoothRows(destination, width, height, destinationPitch, pole, shift, gain, outputShift, fastPath);
}
