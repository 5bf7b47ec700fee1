// The bodies of the recursive filters' vector band kernels, written once over a vector-traits type
// and instantiated in recursive_kernels_sse2.cpp (16-byte registers) and recursive_kernels_avx2.cpp
// (32-byte registers), each unit compiled for its own instruction set.
//
// A traits type V gives the register type, its number of 16-bit lanes (kLanes) and the operations
// of that width: Load, Store, Set16, Set32, Add16, Adds16, Sub16, Add32, Mullo16, MulhiEpi16,
// MulhiEpu16, Madd16, Mullo32, AvgEpu16, Xor, UnpackLo16/Hi16, UnpackLo32/Hi32, UnpackLo64/Hi64
// and PacksEpi32 (all working within each 16-byte half), Srli16, Slli16, Srai16, Slli32, Srai32,
// Sra16 and Sra32 (count in a 16-byte register). The parts where the widths differ by design stay
// with the traits: WidenBytes (8-bit samples into 16-bit lanes), LoadSamples (kLanes samples of a
// row, 8-bit ones widened), Transpose (kLanes x kLanes lanes), Select (a lane-masked store's
// blend) and TailSelect (the masks of the last columns). The
// operations run in the same order at both widths, so the two units give the same values.
//
// Everything here is a template over V, and each unit defines its traits in an unnamed namespace:
// no instruction of one unit can end up in the other.
#pragma once

#include <cstdint>

#include "edges/recursive/recursive_kernels_simd.h"

namespace recursive_kernels {

using I64 = std::int64_t;

inline constexpr std::uint64_t kShortcutPole = 64;

// Column kernels take this many blocks of four registers side by side where the width allows, so
// that each row is read and written in longer runs.
inline constexpr int kWideBlocks = 4;

// floor(v m / 65536) for a multiplier m of 0 .. 65535 on signed lanes: m above 32767 does not fit
// a signed 16-bit multiplier and is taken as m - 65536, with v added back.
template <typename V>
struct CSignedMultiplier {
  using Reg = typename V::Reg;
  Reg factor;
  bool wide;
  explicit CSignedMultiplier(std::int32_t m)
      : factor(V::Set16(static_cast<std::int16_t>(m > 32767 ? m - 65536 : m))), wide(m > 32767) {}
  Reg Apply(Reg v) const {
    const Reg product = V::MulhiEpi16(v, factor);
    return wide ? V::Add16(product, v) : product;
  }
};

// ---- Y derivative along columns ------------------------------------------------------------------

// One block of R registers of the Y derivative.
template <typename V, int R>
void DeriveYBlock(const std::uint8_t* source, std::int16_t* destination, I64 height, I64 sourcePitch,
                  I64 destinationPitch, std::uint64_t pole, std::int16_t b, bool fast) {
  using Reg = typename V::Reg;
  constexpr int kLanes = V::kLanes;
  const Reg poleFactor = V::Set16(static_cast<std::int16_t>(static_cast<std::uint16_t>(pole * 512)));
  const Reg weight = V::Set16(b);
  auto step = [&](Reg value, Reg x) {
    if (fast) return V::Adds16(V::Srli16(value, 1), V::Slli16(x, 6));
    return V::Adds16(V::MulhiEpu16(value, poleFactor), V::Mullo16(x, weight));
  };
  Reg x[R];
  Reg acc[R];
  // Backward recursion, stored.
  V::template WidenBytes<R>(source + (height - 1) * sourcePitch, x);
  std::int16_t* row = destination + (height - 1) * destinationPitch;
  for (int j = 0; j < R; ++j) {
    acc[j] = V::Slli16(x[j], 7);
    V::Store(row + kLanes * j, acc[j]);
  }
  for (I64 y = height - 2; y >= 0; --y) {
    V::template WidenBytes<R>(source + y * sourcePitch, x);
    row = destination + y * destinationPitch;
    for (int j = 0; j < R; ++j) {
      acc[j] = step(acc[j], x[j]);
      V::Store(row + kLanes * j, acc[j]);
    }
  }
  // Forward recursion; the destination receives forward minus backward.
  for (I64 y = 0; y < height; ++y) {
    V::template WidenBytes<R>(source + y * sourcePitch, x);
    row = destination + y * destinationPitch;
    for (int j = 0; j < R; ++j) {
      acc[j] = y == 0 ? V::Slli16(x[j], 7) : step(acc[j], x[j]);
      V::Store(row + kLanes * j, V::Sub16(acc[j], V::Load(row + kLanes * j)));
    }
  }
}

// Blocks of four registers, then the columns they leave, recomputed from the unchanged source
// where blocks overlap.
template <typename V>
void DeriveYBand(const IirBandArgs* args) {
  constexpr I64 kHalf = 2 * V::kLanes;
  constexpr I64 kBlock = 4 * V::kLanes;
  const auto* source = static_cast<const std::uint8_t*>(args->source);
  std::int16_t* destination = args->destination;
  const I64 width = args->width;
  const I64 height = args->height;
  const I64 sp = args->sourcePitch;
  const I64 dp = args->destinationPitch;
  const auto b = static_cast<std::int16_t>((std::int32_t{1} << args->shift) - static_cast<std::int32_t>(args->pole));
  const bool fast = args->pole == kShortcutPole && args->fastPath != 0;
  I64 x = 0;
  for (; x + kWideBlocks * kBlock <= width; x += kWideBlocks * kBlock) {
    DeriveYBlock<V, 4 * kWideBlocks>(source + x, destination + x, height, sp, dp, args->pole, b, fast);
  }
  for (; x + kBlock <= width; x += kBlock) {
    DeriveYBlock<V, 4>(source + x, destination + x, height, sp, dp, args->pole, b, fast);
  }
  const I64 t = width % kBlock;
  const I64 c = width % kHalf;
  if (t > 0) {
    DeriveYBlock<V, 2>(source + width - kHalf, destination + width - kHalf, height, sp, dp, args->pole, b, fast);
  }
  if (c > 0 && t > kHalf) {
    DeriveYBlock<V, 2>(source + width - c - kHalf, destination + width - c - kHalf, height, sp, dp, args->pole, b,
                       fast);
  }
}

// ---- Mixed derivative along columns ----------------------------------------------------------------

template <typename V, int R>
void DeriveMode2Block(const std::int16_t* source, std::int16_t* destination, I64 height, I64 sourcePitch,
                      I64 destinationPitch, std::uint64_t pole, std::int32_t b, std::int16_t negatedGain,
                      int outputShift) {
  using Reg = typename V::Reg;
  constexpr int kLanes = V::kLanes;
  const bool halving = pole == kShortcutPole;
  const CSignedMultiplier<V> poleFactor(static_cast<std::int32_t>(pole * 512));
  const CSignedMultiplier<V> weight(b * 512);
  const Reg gain = V::Set16(negatedGain);
  const auto count = V::ShiftCount(outputShift - 17);
  auto step = [&](Reg value, Reg x) {
    if (halving) return V::Adds16(V::Srai16(value, 1), V::Srai16(x, 2));
    return V::Adds16(poleFactor.Apply(value), weight.Apply(V::Srai16(x, 1)));
  };
  Reg acc[R];
  const std::int16_t* in = source + (height - 1) * sourcePitch;
  std::int16_t* out = destination + (height - 1) * destinationPitch;
  for (int j = 0; j < R; ++j) {
    acc[j] = V::Srai16(V::Load(in + kLanes * j), 1);
    V::Store(out + kLanes * j, acc[j]);
  }
  for (I64 y = height - 2; y >= 0; --y) {
    in = source + y * sourcePitch;
    out = destination + y * destinationPitch;
    for (int j = 0; j < R; ++j) {
      acc[j] = step(acc[j], V::Load(in + kLanes * j));
      V::Store(out + kLanes * j, acc[j]);
    }
  }
  for (I64 y = 0; y < height; ++y) {
    in = source + y * sourcePitch;
    out = destination + y * destinationPitch;
    for (int j = 0; j < R; ++j) {
      const Reg x = V::Load(in + kLanes * j);
      acc[j] = y == 0 ? V::Srai16(x, 1) : step(acc[j], x);
      const Reg difference = V::Sub16(acc[j], V::Load(out + kLanes * j));
      V::Store(out + kLanes * j, V::Sra16(V::MulhiEpi16(difference, gain), count));
    }
  }
}

template <typename V>
void DeriveMode2Band(const IirBandArgs* args) {
  constexpr I64 kHalf = 2 * V::kLanes;
  constexpr I64 kBlock = 4 * V::kLanes;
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
  for (; x + kWideBlocks * kBlock <= width; x += kWideBlocks * kBlock) {
    DeriveMode2Block<V, 4 * kWideBlocks>(source + x, destination + x, height, sp, dp, args->pole, b, negated, k);
  }
  for (; x + kBlock <= width; x += kBlock) {
    DeriveMode2Block<V, 4>(source + x, destination + x, height, sp, dp, args->pole, b, negated, k);
  }
  if (width % kBlock >= kHalf) {
    DeriveMode2Block<V, 2>(source + x, destination + x, height, sp, dp, args->pole, b, negated, k);
  }
  DeriveMode2Block<V, 2>(source + width - kHalf, destination + width - kHalf, height, sp, dp, args->pole, b, negated,
                         k);
}

// ---- Smoothing along columns -----------------------------------------------------------------------

template <typename V>
struct CColumnSmoothing {
  using Reg = typename V::Reg;
  Reg coefficients;  // (B, a) in each 32-bit lane, for the multiply-add of (x, previous)
  Reg rounding;      // 64 in each 32-bit lane
  Reg gain;          // the gain's low 16 bits
  Reg outputRounding;
  Reg shortcutRounding;  // 8 in each 16-bit lane
  typename V::Count outputCount;
  bool fast;
  bool outputStage;

  // The lane interleave and the pack both work within each 16-byte half, so the lanes come back
  // in their column order.
  Reg Step(Reg x, Reg previous) const {
    if (fast) return V::Srai16(V::Adds16(previous, x), 1);
    const Reg low = V::Madd16(V::UnpackLo16(x, previous), coefficients);
    const Reg high = V::Madd16(V::UnpackHi16(x, previous), coefficients);
    return V::PacksEpi32(V::Srai32(V::Add32(low, rounding), 7), V::Srai32(V::Add32(high, rounding), 7));
  }
  Reg Output(Reg z) const {
    if (fast) return V::Srai16(V::Adds16(z, shortcutRounding), 4);
    if (!outputStage) return z;
    return V::Sra16(V::Adds16(V::MulhiEpi16(z, gain), outputRounding), outputCount);
  }
};

// One block of R registers; with `select` given, each store keeps the new values only in the
// selected lanes and writes the others back with the values read from them in the same step.
template <typename V, int R>
void SmoothColumnsBlock(std::int16_t* destination, I64 height, I64 pitch, const CColumnSmoothing<V>& k,
                        const typename V::Reg* select) {
  using Reg = typename V::Reg;
  constexpr int kLanes = V::kLanes;
  auto put = [&](std::int16_t* p, Reg value, Reg old, int j) {
    if (select != nullptr) value = V::Select(select[j], value, old);
    V::Store(p, value);
  };
  Reg acc[R];
  for (int j = 0; j < R; ++j) acc[j] = V::Load(destination + kLanes * j);
  for (I64 y = 1; y < height; ++y) {
    std::int16_t* row = destination + y * pitch;
    for (int j = 0; j < R; ++j) {
      const Reg x = V::Load(row + kLanes * j);
      acc[j] = k.Step(x, acc[j]);
      put(row + kLanes * j, acc[j], x, j);
    }
  }
  std::int16_t* row = destination + (height - 1) * pitch;
  for (int j = 0; j < R; ++j) {
    const Reg c = V::Load(row + kLanes * j);
    acc[j] = c;
    put(row + kLanes * j, k.Output(c), c, j);
  }
  for (I64 y = height - 2; y >= 0; --y) {
    row = destination + y * pitch;
    for (int j = 0; j < R; ++j) {
      const Reg c = V::Load(row + kLanes * j);
      acc[j] = k.Step(c, acc[j]);
      put(row + kLanes * j, k.Output(acc[j]), c, j);
    }
  }
}

// The last two registers' columns first, storing only the last c of them; the columns before them
// come back unchanged and are smoothed by the later blocks.
template <typename V>
void SmoothColumns(std::int16_t* destination, I64 width, I64 height, I64 pitch, std::uint64_t pole,
                   std::uint64_t shift, std::int64_t gain, std::uint8_t outputShift, std::uint8_t fastPath) {
  using Reg = typename V::Reg;
  constexpr I64 kHalf = 2 * V::kLanes;
  constexpr I64 kBlock = 4 * V::kLanes;
  const auto a = static_cast<std::int32_t>(pole);
  const std::int32_t b = (std::int32_t{1} << shift) - a;
  CColumnSmoothing<V> k{};
  k.coefficients = V::Set32(static_cast<std::int32_t>((static_cast<std::uint32_t>(a) << 16) |
                                                      (static_cast<std::uint32_t>(b) & 0xFFFFu)));
  k.rounding = V::Set32(64);
  k.shortcutRounding = V::Set16(8);
  k.outputStage = !(gain == 1 && outputShift == 0);
  k.fast = pole == kShortcutPole && fastPath != 0;
  k.gain = V::Set16(static_cast<std::int16_t>(static_cast<std::uint16_t>(gain & 0xFFFF)));
  const int extra = outputShift >= 17 ? outputShift - 17 : 0;
  k.outputRounding = V::Set16(static_cast<std::int16_t>(1 << (extra > 14 ? 14 : extra)));
  k.outputCount = V::ShiftCount(outputShift >= 16 ? outputShift - 16 : 0);

  const I64 c = width % kHalf;
  I64 end = width - c;
  if (c != 0) {
    const Reg select[2] = {V::TailSelect(static_cast<int>(c), 0), V::TailSelect(static_cast<int>(c), 1)};
    SmoothColumnsBlock<V, 2>(destination + width - kHalf, height, pitch, k, select);
  }
  if (end % kBlock == kHalf) {
    SmoothColumnsBlock<V, 2>(destination + end - kHalf, height, pitch, k, nullptr);
    end -= kHalf;
  }
  for (; end >= kWideBlocks * kBlock; end -= kWideBlocks * kBlock) {
    SmoothColumnsBlock<V, 4 * kWideBlocks>(destination + end - kWideBlocks * kBlock, height, pitch, k, nullptr);
  }
  for (; end > 0; end -= kBlock) SmoothColumnsBlock<V, 4>(destination + end - kBlock, height, pitch, k, nullptr);
}

// ---- Row kernels across rows ------------------------------------------------------------------------
// The row recursions run kLanes rows at once, one row per 16-bit lane. A block of kLanes rows is
// brought into lanes by kLanes x kLanes transposes into a per-thread scratch (column i of the block
// at scratch + i kLanes), runs both recursions there and is transposed back into its rows. Each
// lane runs the arithmetic of its row's plain loop below, in 16-bit lanes where every value of the
// loop fits 16 bits (s = 7, pole bytes up to 127 for the derivative and up to 128 for the
// smoothing), so the results are those of the plain loops sample for sample. A block of fewer
// rows repeats its last row in the lanes it lacks and stores only its own rows.

// The samples of `rows` rows (row r at base + r pitch) into the scratch.
template <typename V, typename T>
void GatherRows(const T* base, I64 pitch, int rows, I64 width, std::int16_t* scratch) {
  using Reg = typename V::Reg;
  constexpr int kLanes = V::kLanes;
  const T* row[kLanes];
  for (int r = 0; r < kLanes; ++r) row[r] = base + (r < rows ? r : rows - 1) * pitch;
  I64 i = 0;
  for (; i + kLanes <= width; i += kLanes) {
    Reg v[kLanes];
    for (int r = 0; r < kLanes; ++r) v[r] = V::LoadSamples(row[r] + i);
    V::Transpose(v);
    for (int j = 0; j < kLanes; ++j) V::Store(scratch + (i + j) * kLanes, v[j]);
  }
  for (; i < width; ++i) {
    for (int r = 0; r < kLanes; ++r) scratch[i * kLanes + r] = static_cast<std::int16_t>(row[r][i]);
  }
}

// The scratch back into the first `rows` rows at base.
template <typename V>
void ScatterRows(const std::int16_t* scratch, I64 width, std::int16_t* base, I64 pitch, int rows) {
  using Reg = typename V::Reg;
  constexpr int kLanes = V::kLanes;
  I64 i = 0;
  for (; i + kLanes <= width; i += kLanes) {
    Reg v[kLanes];
    for (int j = 0; j < kLanes; ++j) v[j] = V::Load(scratch + (i + j) * kLanes);
    V::Transpose(v);
    for (int r = 0; r < rows; ++r) V::Store(base + r * pitch + i, v[r]);
  }
  for (; i < width; ++i) {
    for (int r = 0; r < rows; ++r) base[r * pitch + i] = scratch[i * kLanes + r];
  }
}

// X derivative along rows across rows; false (nothing written) outside the 16-bit range of the
// plain loop, or when the scratch cannot be had.
template <typename V>
bool DeriveXRowsAcross(const IirBandArgs* args) {
  using Reg = typename V::Reg;
  constexpr int kLanes = V::kLanes;
  const I64 n = args->width;
  if (args->shift != 7 || args->pole > 127 || n < 1 || args->height < 1) return false;
  std::int16_t* const x = IirRowScratch(2 * n * kLanes);
  if (x == nullptr) return false;
  std::int16_t* const forward = x + n * kLanes;
  const auto* source = static_cast<const std::uint8_t*>(args->source);
  const bool fast = args->pole == kShortcutPole && args->fastPath != 0;
  const Reg poleFactor = V::Set16(static_cast<std::int16_t>(static_cast<std::uint16_t>(args->pole * 512)));
  const Reg weight = V::Set16(static_cast<std::int16_t>(128 - static_cast<std::int32_t>(args->pole)));
  // Every value lies within 0 .. 32640: floor(v a / 128) is the high half of v (a 512).
  auto step = [&](Reg value, Reg in) {
    if (fast) return V::Add16(V::Srli16(value, 1), V::Slli16(in, 6));
    return V::Add16(V::MulhiEpu16(value, poleFactor), V::Mullo16(in, weight));
  };
  for (I64 y0 = 0; y0 < args->height; y0 += kLanes) {
    const int rows = static_cast<int>(args->height - y0 < kLanes ? args->height - y0 : kLanes);
    GatherRows<V>(source + y0 * args->sourcePitch, args->sourcePitch, rows, n, x);
    Reg c = V::Slli16(V::Load(x), 7);
    V::Store(forward, c);
    for (I64 i = 1; i < n; ++i) {
      c = step(c, V::Load(x + i * kLanes));
      V::Store(forward + i * kLanes, c);
    }
    Reg acc = V::Slli16(V::Load(x + (n - 1) * kLanes), 7);
    V::Store(x + (n - 1) * kLanes, V::Sub16(acc, V::Load(forward + (n - 1) * kLanes)));
    for (I64 i = n - 2; i >= 0; --i) {
      acc = step(acc, V::Load(x + i * kLanes));
      V::Store(x + i * kLanes, V::Sub16(acc, V::Load(forward + i * kLanes)));
    }
    ScatterRows<V>(x, n, args->destination + y0 * args->destinationPitch, args->destinationPitch, rows);
  }
  return true;
}

// Smoothing in place along rows across rows (signed samples, or unsigned ones below 32768); false
// (nothing written) outside the range of the 16-bit lanes, or when the scratch cannot be had.
template <typename V>
bool SmoothRowsAcross(std::int16_t* destination, I64 width, I64 height, I64 pitch, std::uint64_t pole,
                      std::uint64_t shift, std::int64_t gain, std::uint8_t outputShift, std::uint8_t fastPath) {
  using Reg = typename V::Reg;
  constexpr int kLanes = V::kLanes;
  if (shift != 7 || pole > 128 || width < 1 || height < 1 || outputShift > 31) return false;
  std::int16_t* const s = IirRowScratch(width * kLanes);
  if (s == nullptr) return false;
  const auto a = static_cast<std::int32_t>(pole);
  const std::int32_t b = 128 - a;
  const bool fast = pole == kShortcutPole && fastPath != 0;
  const bool plainOutput = gain == 1 && outputShift == 0;
  // Gain 1 with a shift k of 2 .. 15: floor((z + 2^(k-1)) / 2^k) as floor((floor(z / 2) + 2^(k-2)) /
  // 2^(k-1)), which stays within 16 bits.
  const bool roundedShift = gain == 1 && outputShift >= 2 && outputShift <= 15;
  const Reg halfRounding = V::Set16(static_cast<std::int16_t>(roundedShift ? 1 << (outputShift - 2) : 0));
  const auto halfCount = V::ShiftCount(outputShift >= 1 ? outputShift - 1 : 0);
  // (x, previous) pairs times (b, a) in each 32-bit lane; the sums are exact in 32 bits and the
  // results, weighted means of 16-bit values, fit 16 bits.
  const Reg coefficients =
      V::Set32(static_cast<std::int32_t>((static_cast<std::uint32_t>(a) << 16) | static_cast<std::uint32_t>(b)));
  const Reg rounding = V::Set32(64);
  const Reg bias = V::Set16(static_cast<std::int16_t>(-32768));
  const Reg four = V::Set16(4);
  const Reg zero = V::Set16(0);
  const Reg g = V::Set32(static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(gain))));
  const Reg outputRounding =
      V::Set32(outputShift > 0 ? static_cast<std::int32_t>(std::uint32_t{1} << (outputShift - 1)) : 0);
  const auto count = V::ShiftCount(outputShift);
  // floor((c + x + 1) / 2) of signed lanes, as the unsigned average of the lanes offset by 2^15.
  auto step = [&](Reg in, Reg previous) {
    if (fast) return V::Xor(V::AvgEpu16(V::Xor(in, bias), V::Xor(previous, bias)), bias);
    const Reg low = V::Madd16(V::UnpackLo16(in, previous), coefficients);
    const Reg high = V::Madd16(V::UnpackHi16(in, previous), coefficients);
    return V::PacksEpi32(V::Srai32(V::Add32(low, rounding), 7), V::Srai32(V::Add32(high, rounding), 7));
  };
  // The 32-bit output stage: floor((z g + R) / 2^k) modulo 2^32, its low 16 bits kept.
  auto scale = [&](Reg wide) {
    const Reg scaled = V::Sra32(V::Add32(V::Mullo32(wide, g), outputRounding), count);
    return V::Srai32(V::Slli32(scaled, 16), 16);
  };
  auto output = [&](Reg z) {
    // -floor((z + 8) / 16) as -floor((floor(z / 2) + 4) / 8), which stays within 16 bits.
    if (fast) return V::Sub16(zero, V::Srai16(V::Add16(V::Srai16(z, 1), four), 3));
    if (plainOutput) return z;
    if (roundedShift) return V::Sra16(V::Add16(V::Srai16(z, 1), halfRounding), halfCount);
    return V::PacksEpi32(scale(V::Srai32(V::UnpackLo16(z, z), 16)), scale(V::Srai32(V::UnpackHi16(z, z), 16)));
  };
  for (I64 y0 = 0; y0 < height; y0 += kLanes) {
    const int rows = static_cast<int>(height - y0 < kLanes ? height - y0 : kLanes);
    std::int16_t* const block = destination + y0 * pitch;
    GatherRows<V>(static_cast<const std::int16_t*>(block), pitch, rows, width, s);
    Reg c = V::Load(s);
    for (I64 i = 1; i < width; ++i) {
      c = step(V::Load(s + i * kLanes), c);
      V::Store(s + i * kLanes, c);
    }
    Reg z = c;
    V::Store(s + (width - 1) * kLanes, output(z));
    for (I64 i = width - 2; i >= 0; --i) {
      z = step(V::Load(s + i * kLanes), z);
      V::Store(s + i * kLanes, output(z));
    }
    ScatterRows<V>(s, width, block, pitch, rows);
  }
  return true;
}

// The 8 x 8 transpose of 16-bit lanes within each 16-byte half of eight registers.
template <typename V>
void TransposeWithinHalves(typename V::Reg* r) {
  using Reg = typename V::Reg;
  Reg s[8];
  Reg q[8];
  for (int j = 0; j < 4; ++j) {
    s[2 * j] = V::UnpackLo16(r[2 * j], r[2 * j + 1]);
    s[2 * j + 1] = V::UnpackHi16(r[2 * j], r[2 * j + 1]);
  }
  q[0] = V::UnpackLo32(s[0], s[2]);
  q[1] = V::UnpackHi32(s[0], s[2]);
  q[2] = V::UnpackLo32(s[1], s[3]);
  q[3] = V::UnpackHi32(s[1], s[3]);
  q[4] = V::UnpackLo32(s[4], s[6]);
  q[5] = V::UnpackHi32(s[4], s[6]);
  q[6] = V::UnpackLo32(s[5], s[7]);
  q[7] = V::UnpackHi32(s[5], s[7]);
  for (int j = 0; j < 4; ++j) {
    r[2 * j] = V::UnpackLo64(q[j], q[j + 4]);
    r[2 * j + 1] = V::UnpackHi64(q[j], q[j + 4]);
  }
}

// ---- Row kernels (plain loops, compiled with each unit's flags) ------------------------------------

// X derivative along rows, 8-bit source into signed 16-bit: backward minus forward.
template <typename V>
void DeriveXRows(const IirBandArgs* args) {
  const auto* source = static_cast<const std::uint8_t*>(args->source);
  const auto a = static_cast<std::int32_t>(args->pole);
  const std::int32_t b = (std::int32_t{1} << args->shift) - a;
  // With pole 64 the step is the same value by shifts, which shortens the recursion's chain.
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

// Smoothing in place along rows, in 32-bit arithmetic.
template <typename V, typename T>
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
    // The last forward value as stored: it always fits the sample type.
    std::int32_t z = c;
    row[width - 1] = output(z);
    for (I64 i = width - 2; i >= 0; --i) {
      const std::int32_t ci = row[i];
      z = fast ? (z + ci + 1) >> 1 : (a * z + b * ci + 64) >> 7;
      row[i] = output(z);
    }
  }
}

}  // namespace recursive_kernels
