// 32-byte vector band kernels of the recursive filters, and their row kernels (plain loops).
//
// This unit is compiled for AVX2 and must stay free of inline code shared with other units (no
// standard-library templates): a copy of such code compiled here could be the one the linker keeps
// for the whole program.
#include <immintrin.h>

#include <cstdint>

#include "edges/recursive/recursive_kernels_avx2.h"

namespace {

using I64 = std::int64_t;

constexpr std::uint64_t kShortcutPole = 64;

__m256i Load(const std::int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
void Store(std::int16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Lane masks of a register: mask j sets its last j lanes (j = 0 .. 16; 16 sets every lane).
struct CLaneMasks {
  alignas(32) std::int16_t lanes[17][16];
  constexpr CLaneMasks() : lanes() {
    for (int j = 0; j <= 16; ++j) {
      for (int lane = 0; lane < 16; ++lane) lanes[j][lane] = lane >= 16 - j ? std::int16_t{-1} : std::int16_t{0};
    }
  }
};
constexpr CLaneMasks kLaneMasks;

__m256i LaneMask(int j) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(kLaneMasks.lanes[j])); }

// floor(v m / 65536) for a multiplier m of 0 .. 65535 on signed lanes: m above 32767 does not fit
// a signed 16-bit multiplier and is taken as m - 65536, with v added back.
struct CSignedMultiplier {
  __m256i factor;
  bool wide;
  explicit CSignedMultiplier(std::int32_t m)
      : factor(_mm256_set1_epi16(static_cast<std::int16_t>(m > 32767 ? m - 65536 : m))), wide(m > 32767) {}
  __m256i Apply(__m256i v) const {
    const __m256i product = _mm256_mulhi_epi16(v, factor);
    return wide ? _mm256_add_epi16(product, v) : product;
  }
};

// ---- X derivative along rows ---------------------------------------------------------------------

void DeriveRows(const IirBandArgs* args) {
  const auto* source = static_cast<const std::uint8_t*>(args->source);
  const auto a = static_cast<std::int32_t>(args->pole);
  const std::int32_t b = (std::int32_t{1} << args->shift) - a;
  const bool fast = args->pole == kShortcutPole && args->fastPath != 0;
  const I64 n = args->width;
  if (n < 1) return;
  auto step = [&](std::int32_t value, std::int32_t x) {
    return fast ? (value >> 1) + (x << 6) : ((value * a) >> 7) + b * x;
  };
  for (I64 y = 0; y < args->height; ++y) {
    const std::uint8_t* in = source + y * args->sourcePitch;
    std::int16_t* out = args->destination + y * args->destinationPitch;
    std::int32_t c = std::int32_t{in[0]} << 7;
    out[0] = static_cast<std::int16_t>(c);
    for (I64 i = 1; i < n; ++i) {
      c = step(c, in[i]);
      out[i] = static_cast<std::int16_t>(c);
    }
    std::int32_t acc = std::int32_t{in[n - 1]} << 7;
    out[n - 1] = static_cast<std::int16_t>(acc - out[n - 1]);
    for (I64 i = n - 2; i >= 0; --i) {
      acc = step(acc, in[i]);
      out[i] = static_cast<std::int16_t>(acc - out[i]);
    }
  }
}

// ---- Y derivative along columns ------------------------------------------------------------------

// One block of R registers (16 columns each) of the Y derivative.
template <int R>
void DeriveYBlock(const std::uint8_t* source, std::int16_t* destination, I64 height, I64 sourcePitch,
                  I64 destinationPitch, std::uint64_t pole, std::int16_t b, bool fast) {
  const __m256i poleFactor = _mm256_set1_epi16(static_cast<std::int16_t>(static_cast<std::uint16_t>(pole * 512)));
  const __m256i weight = _mm256_set1_epi16(b);
  auto widen = [&](I64 row, __m256i* x) {
    const std::uint8_t* p = source + row * sourcePitch;
    for (int j = 0; j < R; ++j) x[j] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j)));
  };
  auto step = [&](__m256i value, __m256i x) {
    if (fast) return _mm256_adds_epi16(_mm256_srli_epi16(value, 1), _mm256_slli_epi16(x, 6));
    return _mm256_adds_epi16(_mm256_mulhi_epu16(value, poleFactor), _mm256_mullo_epi16(x, weight));
  };
  __m256i x[R];
  __m256i acc[R];
  // Backward recursion, stored.
  widen(height - 1, x);
  std::int16_t* row = destination + (height - 1) * destinationPitch;
  for (int j = 0; j < R; ++j) {
    acc[j] = _mm256_slli_epi16(x[j], 7);
    Store(row + 16 * j, acc[j]);
  }
  for (I64 y = height - 2; y >= 0; --y) {
    widen(y, x);
    row = destination + y * destinationPitch;
    for (int j = 0; j < R; ++j) {
      acc[j] = step(acc[j], x[j]);
      Store(row + 16 * j, acc[j]);
    }
  }
  // Forward recursion; the destination receives forward minus backward.
  for (I64 y = 0; y < height; ++y) {
    widen(y, x);
    row = destination + y * destinationPitch;
    for (int j = 0; j < R; ++j) {
      acc[j] = y == 0 ? _mm256_slli_epi16(x[j], 7) : step(acc[j], x[j]);
      Store(row + 16 * j, _mm256_sub_epi16(acc[j], Load(row + 16 * j)));
    }
  }
}

// ---- Mixed derivative along columns --------------------------------------------------------------

template <int R>
void DeriveMode2Block(const std::int16_t* source, std::int16_t* destination, I64 height, I64 sourcePitch,
                      I64 destinationPitch, std::uint64_t pole, std::int32_t b, std::int16_t negatedGain,
                      int outputShift) {
  const bool halving = pole == kShortcutPole;
  const CSignedMultiplier poleFactor(static_cast<std::int32_t>(pole * 512));
  const CSignedMultiplier weight(b * 512);
  const __m256i gain = _mm256_set1_epi16(negatedGain);
  const __m128i count = _mm_cvtsi32_si128(outputShift - 17);
  auto step = [&](__m256i value, __m256i x) {
    if (halving) return _mm256_adds_epi16(_mm256_srai_epi16(value, 1), _mm256_srai_epi16(x, 2));
    return _mm256_adds_epi16(poleFactor.Apply(value), weight.Apply(_mm256_srai_epi16(x, 1)));
  };
  __m256i acc[R];
  const std::int16_t* in = source + (height - 1) * sourcePitch;
  std::int16_t* out = destination + (height - 1) * destinationPitch;
  for (int j = 0; j < R; ++j) {
    acc[j] = _mm256_srai_epi16(Load(in + 16 * j), 1);
    Store(out + 16 * j, acc[j]);
  }
  for (I64 y = height - 2; y >= 0; --y) {
    in = source + y * sourcePitch;
    out = destination + y * destinationPitch;
    for (int j = 0; j < R; ++j) {
      acc[j] = step(acc[j], Load(in + 16 * j));
      Store(out + 16 * j, acc[j]);
    }
  }
  for (I64 y = 0; y < height; ++y) {
    in = source + y * sourcePitch;
    out = destination + y * destinationPitch;
    for (int j = 0; j < R; ++j) {
      const __m256i x = Load(in + 16 * j);
      acc[j] = y == 0 ? _mm256_srai_epi16(x, 1) : step(acc[j], x);
      const __m256i difference = _mm256_sub_epi16(acc[j], Load(out + 16 * j));
      Store(out + 16 * j, _mm256_sra_epi16(_mm256_mulhi_epi16(difference, gain), count));
    }
  }
}

// ---- Smoothing along columns ---------------------------------------------------------------------

struct CColumnSmoothing {
  __m256i coefficients;  // (B, a) in each 32-bit lane, for the multiply-add of (x, previous)
  __m256i rounding;      // 64 in each 32-bit lane
  __m256i gain;          // the gain's low 16 bits
  __m256i outputRounding;
  __m256i shortcutRounding;  // 8 in each 16-bit lane
  __m128i outputCount;
  bool fast;
  bool outputStage;

  // The lane interleave and the pack both work within each 16-byte half, so the lanes come back
  // in their column order.
  __m256i Step(__m256i x, __m256i previous) const {
    if (fast) return _mm256_srai_epi16(_mm256_adds_epi16(previous, x), 1);
    const __m256i low = _mm256_madd_epi16(_mm256_unpacklo_epi16(x, previous), coefficients);
    const __m256i high = _mm256_madd_epi16(_mm256_unpackhi_epi16(x, previous), coefficients);
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(low, rounding), 7),
                              _mm256_srai_epi32(_mm256_add_epi32(high, rounding), 7));
  }
  __m256i Output(__m256i z) const {
    if (fast) return _mm256_srai_epi16(_mm256_adds_epi16(z, shortcutRounding), 4);
    if (!outputStage) return z;
    return _mm256_sra_epi16(_mm256_adds_epi16(_mm256_mulhi_epi16(z, gain), outputRounding), outputCount);
  }
};

// One block of R registers; with `select` given, each store keeps the new values only in the
// selected lanes and writes the others back with the values read from them in the same step.
template <int R>
void SmoothColumnsBlock(std::int16_t* destination, I64 height, I64 pitch, const CColumnSmoothing& k,
                        const __m256i* select) {
  auto put = [&](std::int16_t* p, __m256i value, __m256i old, int j) {
    if (select != nullptr) value = _mm256_blendv_epi8(old, value, select[j]);
    Store(p, value);
  };
  __m256i acc[R];
  for (int j = 0; j < R; ++j) acc[j] = Load(destination + 16 * j);
  for (I64 y = 1; y < height; ++y) {
    std::int16_t* row = destination + y * pitch;
    for (int j = 0; j < R; ++j) {
      const __m256i x = Load(row + 16 * j);
      acc[j] = k.Step(x, acc[j]);
      put(row + 16 * j, acc[j], x, j);
    }
  }
  std::int16_t* row = destination + (height - 1) * pitch;
  for (int j = 0; j < R; ++j) {
    const __m256i c = Load(row + 16 * j);
    acc[j] = c;
    put(row + 16 * j, k.Output(c), c, j);
  }
  for (I64 y = height - 2; y >= 0; --y) {
    row = destination + y * pitch;
    for (int j = 0; j < R; ++j) {
      const __m256i c = Load(row + 16 * j);
      acc[j] = k.Step(c, acc[j]);
      put(row + 16 * j, k.Output(acc[j]), c, j);
    }
  }
}

void SmoothColumns(std::int16_t* destination, I64 width, I64 height, I64 pitch, std::uint64_t pole,
                   std::uint64_t shift, std::int64_t gain, std::uint8_t outputShift, std::uint8_t fastPath) {
  const auto a = static_cast<std::int32_t>(pole);
  const std::int32_t b = (std::int32_t{1} << shift) - a;
  CColumnSmoothing k{};
  k.coefficients = _mm256_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(a) << 16) |
                                                               (static_cast<std::uint32_t>(b) & 0xFFFFu)));
  k.rounding = _mm256_set1_epi32(64);
  k.shortcutRounding = _mm256_set1_epi16(8);
  k.outputStage = !(gain == 1 && outputShift == 0);
  k.fast = pole == kShortcutPole && fastPath != 0;
  k.gain = _mm256_set1_epi16(static_cast<std::int16_t>(static_cast<std::uint16_t>(gain & 0xFFFF)));
  const int extra = outputShift >= 17 ? outputShift - 17 : 0;
  k.outputRounding = _mm256_set1_epi16(static_cast<std::int16_t>(1 << (extra > 14 ? 14 : extra)));
  k.outputCount = _mm_cvtsi32_si128(outputShift >= 16 ? outputShift - 16 : 0);

  // The last 32 columns first, storing only the last c of them; the columns before them come back
  // unchanged and are smoothed by the later blocks.
  const I64 c = width % 32;
  I64 end = width - c;
  if (c != 0) {
    const __m256i select[2] = {LaneMask(c > 16 ? static_cast<int>(c - 16) : 0),
                               LaneMask(c < 16 ? static_cast<int>(c) : 16)};
    SmoothColumnsBlock<2>(destination + width - 32, height, pitch, k, select);
  }
  if (end % 64 == 32) {
    SmoothColumnsBlock<2>(destination + end - 32, height, pitch, k, nullptr);
    end -= 32;
  }
  for (; end > 0; end -= 64) SmoothColumnsBlock<4>(destination + end - 64, height, pitch, k, nullptr);
}

// ---- Smoothing along rows ------------------------------------------------------------------------

// Input samples of type T (zero-extended when unsigned); the stored forward values are read back
// as signed 16-bit values.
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
    std::int32_t z = c;
    row[width - 1] = output(z);
    for (I64 i = width - 2; i >= 0; --i) {
      const std::int32_t ci = static_cast<std::int16_t>(row[i]);
      z = fast ? (z + ci + 1) >> 1 : (a * z + b * ci + 64) >> 7;
      row[i] = output(z);
    }
  }
}

}  // namespace

void IirDeriveXBandTaskAvx2(CIirKernelSet* /*kernelSet*/, const IirBandArgs* args) { DeriveRows(args); }

void IirDeriveYBandTaskAvx2(CIirKernelSet* /*kernelSet*/, const IirBandArgs* args) {
  const auto* source = static_cast<const std::uint8_t*>(args->source);
  std::int16_t* destination = args->destination;
  const I64 width = args->width;
  const I64 height = args->height;
  const I64 sp = args->sourcePitch;
  const I64 dp = args->destinationPitch;
  const auto b = static_cast<std::int16_t>((std::int32_t{1} << args->shift) - static_cast<std::int32_t>(args->pole));
  const bool fast = args->pole == kShortcutPole && args->fastPath != 0;
  I64 x = 0;
  for (; x + 64 <= width; x += 64) DeriveYBlock<4>(source + x, destination + x, height, sp, dp, args->pole, b, fast);
  // The columns the blocks of 64 leave, recomputed from the unchanged source where blocks overlap.
  const I64 t = width % 64;
  const I64 c = width % 32;
  if (t > 0) DeriveYBlock<2>(source + width - 32, destination + width - 32, height, sp, dp, args->pole, b, fast);
  if (c > 0 && t > 32) {
    DeriveYBlock<2>(source + width - c - 32, destination + width - c - 32, height, sp, dp, args->pole, b, fast);
  }
}

void IirDeriveMode2BandTaskAvx2(CIirKernelSet* /*kernelSet*/, const IirBandArgs* args) {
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
  for (; x + 64 <= width; x += 64) {
    DeriveMode2Block<4>(source + x, destination + x, height, sp, dp, args->pole, b, negated, k);
  }
  if (width % 64 >= 32) DeriveMode2Block<2>(source + x, destination + x, height, sp, dp, args->pole, b, negated, k);
  DeriveMode2Block<2>(source + width - 32, destination + width - 32, height, sp, dp, args->pole, b, negated, k);
}

void IirSmoothColumnsS16Avx2(std::int16_t* destination, std::int64_t width, std::int64_t height,
                             std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift, std::int64_t gain,
                             std::uint8_t outputShift, std::uint8_t fastPath) {
  SmoothColumns(destination, width, height, destinationPitch, pole, shift, gain, outputShift, fastPath);
}

void IirSmoothColumnsU16Avx2(std::uint16_t* destination, std::int64_t width, std::int64_t height,
                             std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift, std::int64_t gain,
                             std::uint8_t outputShift, std::uint8_t fastPath) {
  // Samples below 32768 are the same as signed ones.
  SmoothColumns(reinterpret_cast<std::int16_t*>(destination), width, height, destinationPitch, pole, shift, gain,
                outputShift, fastPath);
}

void IirSmoothRowsS16BandAvx2(std::int16_t* destination, std::int64_t width, std::int64_t height,
                              std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift,
                              std::int64_t gain, std::uint8_t outputShift, std::uint8_t fastPath) {
  SmoothRows(destination, width, height, destinationPitch, pole, shift, gain, outputShift, fastPath);
}

void IirSmoothRowsU16BandAvx2(std::uint16_t* destination, std::int64_t width, std::int64_t height,
                              std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift,
                              std::int64_t gain, std::uint8_t outputShift, std::uint8_t fastPath) {
  SmoothRows(destination, width, height, destinationPitch, pole, shift, gain, outputShift, fastPath);
}

void IirSmoothColumnsS16Avx2Task(CIirKernelSet* /*kernelSet*/, const IirBandArgs* r) {
  IirSmoothColumnsS16Avx2(r->destination, r->width, r->height, r->destinationPitch, r->pole, r->shift, r->gain,
                          r->outputShift, r->fastPath);
}

void IirSmoothColumnsU16Avx2Task(CIirKernelSet* /*kernelSet*/, const IirBandArgs* r) {
  IirSmoothColumnsU16Avx2(reinterpret_cast<std::uint16_t*>(r->destination), r->width, r->height,
                          r->destinationPitch, r->pole, r->shift, r->gain, r->outputShift, r->fastPath);
}

void IirSmoothRowsS16Avx2Task(CIirKernelSet* /*kernelSet*/, const IirBandArgs* r) {
  IirSmoothRowsS16BandAvx2(r->destination, r->width, r->height, r->destinationPitch, r->pole, r->shift, r->gain,
                           r->outputShift, r->fastPath);
}

void IirSmoothRowsU16Avx2Task(CIirKernelSet* /*kernelSet*/, const IirBandArgs* r) {
  IirSmoothRowsU16BandAvx2(reinterpret_cast<std::uint16_t*>(r->destination), r->width, r->height,
                           r->destinationPitch, r->pole, r->shift, r->gain, r->outputShift, r->fastPath);
}
