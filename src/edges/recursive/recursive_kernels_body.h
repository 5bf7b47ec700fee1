// The bodies of the recursive filters' vector band kernels, written once over a vector-traits type
// and instantiated in recursive_kernels_sse2.cpp (16-byte registers) and recursive_kernels_avx2.cpp
// (32-byte registers), each unit compiled for its own instruction set.
//
// A traits type V gives the register type, its number of 16-bit lanes (kLanes) and the operations
// of that width: Load, Store, Set16, Set32, Add16, Adds16, Sub16, Add32, Mullo16, MulhiEpi16,
// MulhiEpu16, Madd16, UnpackLo16, UnpackHi16 and PacksEpi32 (both working within each 16-byte
// half), Srli16, Slli16, Srai16, Srai32, Sra16 (count in a 16-byte register). The parts where the
// widths differ by design stay with the traits: WidenBytes (8-bit samples into 16-bit lanes),
// Select (a lane-masked store's blend) and TailSelect (the masks of the last columns). The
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
  for (; end > 0; end -= kBlock) SmoothColumnsBlock<V, 4>(destination + end - kBlock, height, pitch, k, nullptr);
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
