// The 32-byte band kernels against the scalar passes and the 16-byte kernels, the 32-byte drivers
// against the 16-byte ones, and the choice of the integer path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "edges/recursive/recursive_band_driver.h"
#include "edges/recursive/recursive_integer_path.h"
#include "edges/recursive/recursive_kernels_avx2.h"
#include "edges/recursive/recursive_kernels_simd.h"
#include "edges/recursive/recursive_passes.h"
#include "edges/recursive/recursive_paths.h"
#include "foundation/processor_features.h"
#include "support/code_paths.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/settings.h"
#include "zor/tasks.h"
#include "zor/testing.h"

namespace {

using I64 = std::int64_t;

// A 32-byte register holds 16 samples of 16 bits. The widths hit multiples of 16 and their
// neighbours on both sides, so the code for the columns after the last whole register runs with
// one column, with nearly a full register and with none.
constexpr I64 kWidths[] = {32, 33, 47, 48, 49, 63, 64, 65, 95, 96, 97, 100, 127, 128, 129};

// A band of `width` columns inside a buffer with sentinel samples on both sides, optionally one
// sample off 32-byte alignment.
template <typename T>
struct CGuardedBand {
  // The value may also turn up among random samples inside the band; that does no harm, as
  // GuardsIntact looks at the columns outside it and nowhere else.
  static constexpr T kSentinel = static_cast<T>(0x5A5A);
  static constexpr I64 kGuard = 32;
  // The order of the members matters: they are initialised as declared, and the size of the
  // storage is computed from the pitch, which must be set by then.
  I64 width;
  I64 height;
  I64 pitch;
  I64 offset;
  std::vector<T> storage;

  // The extra sample goes into both pitch and offset: the left guard grows to 33 and the right one
  // stays at 32. As the pitch changes too, rows of one band can differ in alignment. The band
  // itself also starts out as sentinels, so a sample a kernel leaves out does not pass for a zero.
  CGuardedBand(I64 w, I64 h, bool unaligned)
      : width(w), height(h), pitch(w + 2 * kGuard + (unaligned ? 1 : 0)), offset(kGuard + (unaligned ? 1 : 0)),
        storage(static_cast<std::size_t>(pitch * h), kSentinel) {}
  // The address is worked out from the object's own storage at each call, so a copied band points
  // into its own samples and the kernels can run on copies side by side.
  T* Band() { return storage.data() + offset; }
  T& At(I64 x, I64 y) { return Band()[y * pitch + x]; }
  // Packs the band row by row without guards, so bands of different pitch can be compared
  // directly.
  std::vector<T> Samples() {
    std::vector<T> s;
    for (I64 y = 0; y < height; ++y)
      for (I64 x = 0; x < width; ++x) s.push_back(At(x, y));
    return s;
  }
  // Walks each row from the start of its storage to the band and from the band's end to the next
  // row, so a write just before or after the band in any row is found.
  bool GuardsIntact() {
    for (I64 y = 0; y < height; ++y) {
      for (I64 x = -offset; x < 0; ++x)
        if (At(x, y) != kSentinel) return false;
      for (I64 x = width; x < pitch - offset; ++x)
        if (At(x, y) != kSentinel) return false;
    }
    return true;
  }
};

template <typename T>
void FillRandom(CGuardedBand<T>& band, int low, int high, unsigned seed) {
  // The seed fixes the sequence, so a failing case fails again in the next run with the same
  // samples.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(low, high);
  for (I64 y = 0; y < band.height; ++y)
    for (I64 x = 0; x < band.width; ++x) band.At(x, y) = static_cast<T>(value(random));
}

// Settings of one smoothing call. The output is the smoothed sample times gain / 2^outputShift, so
// 16384 with shift 18 means 1/16, and a negative gain flips the sign. The smoothing kernels act on
// fastPath at pole 64 alone; at pole 96 it changes nothing.
struct CSmoothVector {
  std::uint64_t pole;
  std::int64_t gain;
  std::uint8_t outputShift;
  std::uint8_t fastPath;
};
// Pole 64 appears with and without the shortcut, and with gains the shortcut has to ignore. The
// other poles show that the flag is harmless elsewhere and that large and negative gains keep
// their rounding.
constexpr CSmoothVector kColumnVectors[] = {
    {64, 1, 0, 0}, {64, 16384, 18, 0}, {64, 16384, 18, 1}, {64, 1, 0, 1},
    {96, 1, 0, 1}, {23, 32767, 19, 1}, {115, 24576, 19, 0}, {32, -16384, 17, 0},
};

IirBandArgs Args(const void* source, std::int16_t* destination, I64 w, I64 h, I64 sourcePitch, I64 destinationPitch,
                 std::uint64_t pole, std::int64_t gain, std::uint8_t outputShift, std::uint8_t fastPath) {
  // The block stores the two pointers as they are, so source and destination must outlive the band
  // task that reads it. The shift is 7 throughout, because the poles are given in units of 1/128.
  IirBandArgs args;
  args.source = source;
  args.destination = destination;
  args.width = w;
  args.height = h;
  args.sourcePitch = sourcePitch;
  args.destinationPitch = destinationPitch;
  args.pole = pole;
  args.shift = 7;
  args.gain = gain;
  args.outputShift = outputShift;
  args.fastPath = fastPath;
  return args;
}

// ---- Column kernels --------------------------------------------------------------------------------

TEST(RecursiveKernelsAvx2Test, ColumnSmoothingMatchesTheScalarPassAndTheSse2Kernel) {
  ZKEL_SKIP_UNLESS_PROCESSOR_RUNS(CCodePath::kAvx2);
  for (const I64 w : kWidths) {
    for (const bool unaligned : {false, true}) {
      for (const CSmoothVector& v : kColumnVectors) {
        SCOPED_TRACE(::testing::Message() << "width " << w << " unaligned " << unaligned << " pole " << v.pole
                                          << " gain " << v.gain << " shift " << int{v.outputShift} << " flag "
                                          << int{v.fastPath});
        const I64 h = 7;
        CGuardedBand<std::int16_t> avx(w, h, unaligned);
        // Within +-16000 the shortcut's sums of two samples do not saturate.
        FillRandom(avx, -16000, 16000, static_cast<unsigned>(w * 31 + v.pole));
        // The column kernels overwrite their band, so the copies for the other two passes and the
        // packed input are taken before the first kernel runs.
        CGuardedBand<std::int16_t> sse = avx;
        CGuardedBand<std::int16_t> scalar = avx;
        std::vector<std::int16_t> input = avx.Samples();
        IirSmoothColumnsS16Avx2(avx.Band(), w, h, avx.pitch, v.pole, 7, v.gain, v.outputShift, v.fastPath);
        IirSmoothColumnsS16Sse2(sse.Band(), w, h, sse.pitch, v.pole, 7, v.gain, v.outputShift, v.fastPath);
        ASSERT_TRUE(avx.GuardsIntact());
        ASSERT_EQ(avx.Samples(), sse.Samples());
        // Each column of the scalar pass is processed alone.
        const bool shortcut = v.pole == 64 && v.fastPath != 0;
        const std::int64_t gain = shortcut ? 16384 : v.gain;
        const std::uint8_t outputShift = shortcut ? 18 : v.outputShift;
        IirSmoothColumnsS16({input.data(), w, h, w}, {scalar.Band(), w, h, scalar.pitch},
                            static_cast<std::uint32_t>(v.pole), 7, gain, outputShift);
        const std::vector<std::int16_t> got = avx.Samples();
        const std::vector<std::int16_t> want = scalar.Samples();
        for (std::size_t i = 0; i < got.size(); ++i) {
          const int difference = got[i] - want[i];
          if (shortcut) {
            // The shortcut drops low bits on its way, so it may land one below the scalar sample
            // but never above it; the general kernel has to match exactly.
            ASSERT_TRUE(difference == 0 || difference == -1) << "sample " << i << ": " << difference;
          } else {
            ASSERT_EQ(difference, 0) << "sample " << i;
          }
        }
      }
    }
  }
}

TEST(RecursiveKernelsAvx2Test, YDerivativeIsTheNegatedScalarPassAndTheSse2Kernel) {
  ZKEL_SKIP_UNLESS_PROCESSOR_RUNS(CCodePath::kAvx2);
  for (const I64 w : kWidths) {
    for (const bool unaligned : {false, true}) {
      for (const std::uint64_t pole : {64u, 32u, 17u, 101u, 127u}) {
        for (const std::uint8_t flag : {0, 1}) {
          SCOPED_TRACE(::testing::Message() << "width " << w << " pole " << pole << " flag " << int{flag});
          const I64 h = 6;
          // The source gets a pitch of its own, three bytes wider than the band, so a kernel that
          // used one pitch for both images would be found out.
          const I64 sourcePitch = w + (unaligned ? 3 : 0);
          std::vector<std::uint8_t> source(static_cast<std::size_t>(sourcePitch * h));
          std::mt19937 random(static_cast<unsigned>(w + pole));
          for (auto& s : source) s = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(random));
          CGuardedBand<std::int16_t> avx(w, h, unaligned);
          CGuardedBand<std::int16_t> sse(w, h, unaligned);
          CGuardedBand<std::int16_t> scalar(w, h, unaligned);
          // Unlike in smoothing, the flag has no effect on the samples: with 0 and with 1 the same
          // scalar result is expected, even at pole 64.
          const IirBandArgs a = Args(source.data(), avx.Band(), w, h, sourcePitch, avx.pitch, pole, 1, 0, flag);
          const IirBandArgs s = Args(source.data(), sse.Band(), w, h, sourcePitch, sse.pitch, pole, 1, 0, flag);
          IirDeriveYBandTaskAvx2(nullptr, &a);
          IirDeriveYBandTask(nullptr, &s);
          IirDeriveColumnsU8({source.data(), w, h, sourcePitch}, {scalar.Band(), w, h, scalar.pitch},
                             static_cast<std::uint32_t>(pole), 7);
          ASSERT_TRUE(avx.GuardsIntact());
          ASSERT_EQ(avx.Samples(), sse.Samples());
          std::vector<std::int16_t> negated = scalar.Samples();
          // Both vector kernels write the Y derivative with the opposite sign of the scalar pass.
          // The finished derivatives of the drivers have the scalar sign again, so the sign here
          // is part of an agreement with the steps that follow and cannot be changed alone.
          for (auto& n : negated) n = static_cast<std::int16_t>(-n);
          ASSERT_EQ(avx.Samples(), negated);
        }
      }
    }
  }
}

TEST(RecursiveKernelsAvx2Test, ColumnKernelEdgeCases) {
  ZKEL_SKIP_UNLESS_PROCESSOR_RUNS(CCodePath::kAvx2);
  struct Case {
    std::vector<std::int16_t> column;
    CSmoothVector v;
    std::vector<std::int16_t> want;
  };
  // The first case by hand at pole 0.5: going down, each result is the mean of the sample and the
  // result above it, 0, 0, 64, 96. Going up again from 96 the mean with the row below gives 80, 40
  // and 20. The second case is the same column through the shortcut, divided by 16 and rounded:
  // 1.25, 2.5, 5 and 6 become 1, 3, 5 and 6.
  const Case cases[] = {
      {{0, 0, 128, 128}, {64, 1, 0, 0}, {20, 40, 80, 96}},
      {{0, 0, 128, 128}, {64, 1, 0, 1}, {1, 3, 5, 6}},
      {{0, 0, 2048, 2048}, {64, 1, 0, 1}, {20, 40, 80, 96}},
      {{0, 0, 2048, 2048}, {64, 16384, 18, 0}, {20, 40, 80, 96}},
      {{0, 16, 0, 16}, {64, 16384, 18, 1}, {0, 0, 0, 1}},
      {{0, 16, 0, 16}, {64, 16384, 18, 0}, {0, 1, 0, 1}},
      {{0, 0, 16384, 16384}, {96, 1, 0, 0}, {3600, 4800, 6400, 7168}},
      {{0, 0, 16384, 16384}, {96, 16384, 18, 0}, {225, 300, 400, 448}},
      // The shortcut ignores the gain and the output shift.
      {{0, 0, 2048, 2048}, {64, 24576, 19, 1}, {20, 40, 80, 96}},
      // One row: the output stage applied to the sample itself.
      {{1000}, {64, 1, 0, 1}, {63}},
      {{1000}, {96, 16384, 18, 0}, {63}},
  };
  for (const Case& c : cases) {
    // 37 columns are two registers and five columns over, so the whole registers and the remainder
    // must give the same column.
    const I64 w = 37;
    const I64 h = static_cast<I64>(c.column.size());
    CGuardedBand<std::int16_t> band(w, h, false);
    for (I64 y = 0; y < h; ++y)
      for (I64 x = 0; x < w; ++x) band.At(x, y) = c.column[static_cast<std::size_t>(y)];
    IirSmoothColumnsS16Avx2(band.Band(), w, h, band.pitch, c.v.pole, 7, c.v.gain, c.v.outputShift, c.v.fastPath);
    for (I64 x = 0; x < w; ++x)
      for (I64 y = 0; y < h; ++y) ASSERT_EQ(band.At(x, y), c.want[static_cast<std::size_t>(y)]) << x << ", " << y;
  }
  // Y derivative of columns 0, 0, 255, 255; a single row gives 0.
  for (const auto& [pole, scale] : {std::pair<std::uint64_t, int>{64, 32}, {32, 8}}) {
    const std::vector<std::uint8_t> column = {0, 0, 255, 255};
    std::vector<std::uint8_t> source(static_cast<std::size_t>(40 * 4));
    for (I64 y = 0; y < 4; ++y) std::fill_n(source.begin() + y * 40, 40, column[static_cast<std::size_t>(y)]);
    CGuardedBand<std::int16_t> band(40, 4, false);
    const IirBandArgs args = Args(source.data(), band.Band(), 40, 4, 40, band.pitch, pole, 1, 0, 1);
    IirDeriveYBandTaskAvx2(nullptr, &args);
    const int factors[] = {1, pole == 64 ? 2 : 4, pole == 64 ? 2 : 4, 1};
    // Column 39 is the last of the band, in the part after the last whole register.
    for (I64 y = 0; y < 4; ++y) EXPECT_EQ(band.At(39, y), -255 * scale * factors[y]) << pole;
  }
  std::vector<std::uint8_t> row(40, 200);
  CGuardedBand<std::int16_t> one(40, 1, false);
  // With one row there is no neighbour to differ from, so the derivative is 0 for a sample of 200
  // too.
  const IirBandArgs args = Args(row.data(), one.Band(), 40, 1, 40, one.pitch, 96, 1, 0, 0);
  IirDeriveYBandTaskAvx2(nullptr, &args);
  for (const auto s : one.Samples()) EXPECT_EQ(s, 0);
}

// ---- Row kernels -----------------------------------------------------------------------------------

TEST(RecursiveKernelsAvx2Test, RowKernelsMatchTheirTwins) {
  ZKEL_SKIP_UNLESS_PROCESSOR_RUNS(CCodePath::kAvx2);
  // The row kernels are mostly run with negative gains: -65536 with shift 20 is -1/16. Pole 64 has
  // this gain with and without the shortcut, to keep the two apart.
  const CSmoothVector vectors[] = {{64, 1, 0, 0},  {64, -65536, 20, 1}, {64, -65536, 20, 0},
                                   {96, 1, 7, 1},  {40, -50000, 20, 1}, {127, 1, 0, 0}};
  // The row kernels are also tried on widths 3 and 4, far below one register, unlike the column
  // kernels, which start at 32 columns here.
  for (const I64 w : {3, 4, 32, 33, 100}) {
    for (const CSmoothVector& v : vectors) {
      SCOPED_TRACE(::testing::Message() << "width " << w << " pole " << v.pole << " gain " << v.gain);
      const I64 h = 5;
      CGuardedBand<std::int16_t> avx(w, h, true);
      FillRandom(avx, -32640, 32640, static_cast<unsigned>(w * 7 + v.pole));
      CGuardedBand<std::int16_t> sse = avx;
      CGuardedBand<std::int16_t> scalar = avx;
      const std::vector<std::int16_t> input = avx.Samples();
      IirSmoothRowsS16BandAvx2(avx.Band(), w, h, avx.pitch, v.pole, 7, v.gain, v.outputShift, v.fastPath);
      IirSmoothRowsS16Band(sse.Band(), w, h, sse.pitch, v.pole, 7, v.gain, v.outputShift, v.fastPath);
      ASSERT_TRUE(avx.GuardsIntact());
      ASSERT_EQ(avx.Samples(), sse.Samples());
      // The shortcut rounds in its own way, so its rows are held against the 16-byte kernel alone;
      // every other setting must equal the scalar pass as well.
      if (!(v.pole == 64 && v.fastPath != 0)) {
        IirSmoothRowsS16({input.data(), w, h, w}, {scalar.Band(), w, h, scalar.pitch},
                         static_cast<std::uint32_t>(v.pole), 7, v.gain, v.outputShift);
        ASSERT_EQ(avx.Samples(), scalar.Samples());
      }

      // Unsigned samples below 32768 on the unselected kernel.
      CGuardedBand<std::uint16_t> unsignedAvx(w, h, false);
      FillRandom(unsignedAvx, 0, 32640, static_cast<unsigned>(w + v.pole));
      CGuardedBand<std::uint16_t> unsignedSse = unsignedAvx;
      // Gain and shift are fixed at 1 and 7 for the unsigned kernels, whatever the row of settings
      // says; pole and flag still vary.
      IirSmoothRowsU16BandAvx2(unsignedAvx.Band(), w, h, unsignedAvx.pitch, v.pole, 7, 1, 7, v.fastPath);
      IirSmoothRowsU16Band(unsignedSse.Band(), w, h, unsignedSse.pitch, v.pole, 7, 1, 7, v.fastPath);
      ASSERT_EQ(unsignedAvx.Samples(), unsignedSse.Samples());
    }
  }
  // Row 0, 0, 2048, 2048 with pole 64, gain -65536, shift 20; a constant row of 8.
  for (const std::uint8_t flag : {0, 1}) {
    // Smoothed at pole 0.5 the row becomes 320, 640, 1280, 1536, and -1/16 of that is -20, -40,
    // -80, -96. These values divide without remainder, so the shortcut and the general kernel
    // agree.
    std::vector<std::int16_t> r = {0, 0, 2048, 2048};
    IirSmoothRowsS16BandAvx2(r.data(), 4, 1, 4, 64, 7, -65536, 20, flag);
    EXPECT_EQ(r, (std::vector<std::int16_t>{-20, -40, -80, -96}));
    std::vector<std::int16_t> eights(5, 8);
    IirSmoothRowsS16BandAvx2(eights.data(), 5, 1, 5, 64, 7, -65536, 20, flag);
    // A constant row stays 8 in smoothing, and -8 / 16 is -0.5, right between two results: the
    // general kernel goes up to 0 and the shortcut down to -1. This is the difference of one that
    // a comparison of the two has to allow for.
    EXPECT_EQ(eights, std::vector<std::int16_t>(5, flag != 0 ? -1 : 0));
  }
}

TEST(RecursiveKernelsAvx2Test, XDerivativeRowKernelIsTheScalarPass) {
  ZKEL_SKIP_UNLESS_PROCESSOR_RUNS(CCodePath::kAvx2);
  for (const I64 w : {3, 4, 5, 32, 77}) {
    for (const std::uint64_t pole : {64u, 17u, 127u, 90u}) {
      for (const std::uint8_t flag : {0, 1}) {
        const I64 h = 4;
        std::vector<std::uint8_t> source(static_cast<std::size_t>(w * h));
        std::mt19937 random(static_cast<unsigned>(w * pole));
        for (auto& s : source) s = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(random));
        CGuardedBand<std::int16_t> avx(w, h, true);
        CGuardedBand<std::int16_t> scalar(w, h, true);
        const IirBandArgs args = Args(source.data(), avx.Band(), w, h, w, avx.pitch, pole, 1, 0, flag);
        IirDeriveXBandTaskAvx2(nullptr, &args);
        // The X derivative has the sign of the scalar pass, in contrast to the Y derivative
        // kernels, so it is compared without negation and with either flag.
        IirDeriveRowsU8({source.data(), w, h, w}, {scalar.Band(), w, h, scalar.pitch}, static_cast<std::uint32_t>(pole),
                        7);
        ASSERT_TRUE(avx.GuardsIntact());
        ASSERT_EQ(avx.Samples(), scalar.Samples()) << w << " " << pole;
      }
    }
  }
  // The step from 0 to 255 lies between columns 1 and 2. The two columns beside it get 255 x 64,
  // and each further step away halves the value at pole 0.5, hence 255 x 32 in columns 0 and 3.
  const std::uint8_t row[] = {0, 0, 255, 255, 255, 255};
  std::int16_t out[6] = {};
  const IirBandArgs args = Args(row, out, 6, 1, 6, 6, 64, 1, 0, 1);
  IirDeriveXBandTaskAvx2(nullptr, &args);
  EXPECT_EQ(out[0], 255 * 32);
  EXPECT_EQ(out[1], 255 * 64);
  EXPECT_EQ(out[2], 255 * 64);
  EXPECT_EQ(out[3], 255 * 32);
}

// ---- Unselected column kernels ---------------------------------------------------------------------

TEST(RecursiveKernelsAvx2Test, UnselectedColumnKernelsMatchTheir16ByteTwins) {
  ZKEL_SKIP_UNLESS_PROCESSOR_RUNS(CCodePath::kAvx2);
  for (const I64 w : kWidths) {
    for (const CSmoothVector& v : kColumnVectors) {
      SCOPED_TRACE(::testing::Message() << "width " << w << " pole " << v.pole);
      const I64 h = 5;
      // Unsigned column smoothing: samples below 32768.
      CGuardedBand<std::uint16_t> avx(w, h, true);
      FillRandom(avx, 0, 32640, static_cast<unsigned>(w * 3 + v.pole));
      CGuardedBand<std::uint16_t> sse = avx;
      CGuardedBand<std::uint16_t> scalar = avx;
      const std::vector<std::uint16_t> input = avx.Samples();
      // Gain 1, shift 0 and no flag: the shortcut stays out, so the result equals the scalar pass
      // at pole 64 too.
      IirSmoothColumnsU16Avx2(avx.Band(), w, h, avx.pitch, v.pole, 7, 1, 0, 0);
      IirSmoothColumnsU16Sse2(sse.Band(), w, h, sse.pitch, v.pole, 7, 1, 0, 0);
      IirSmoothColumnsU16({input.data(), w, h, w}, {scalar.Band(), w, h, scalar.pitch},
                          static_cast<std::uint32_t>(v.pole), 7, 1, 0);
      ASSERT_TRUE(avx.GuardsIntact());
      ASSERT_EQ(avx.Samples(), sse.Samples());
      ASSERT_EQ(avx.Samples(), scalar.Samples());

      // Mixed derivative from a signed 16-bit X derivative; its gains keep the output shift >= 17.
      CGuardedBand<std::int16_t> source(w, h, false);
      FillRandom(source, -32640, 32640, static_cast<unsigned>(w + v.pole));
      CGuardedBand<std::int16_t> mixedAvx(w, h, true);
      CGuardedBand<std::int16_t> mixedSse(w, h, true);
      // Several settings have a shift of 0, which is replaced by 20 here; the gain is 24576 for
      // all of them, so the pole is what varies most.
      const std::uint8_t shift = v.outputShift < 17 ? 20 : v.outputShift;
      const IirBandArgs a =
          Args(source.Band(), mixedAvx.Band(), w, h, source.pitch, mixedAvx.pitch, v.pole, 24576, shift, 1);
      const IirBandArgs s =
          Args(source.Band(), mixedSse.Band(), w, h, source.pitch, mixedSse.pitch, v.pole, 24576, shift, 1);
      IirDeriveMode2BandTaskAvx2(nullptr, &a);
      IirDeriveMode2BandTask(nullptr, &s);
      ASSERT_TRUE(mixedAvx.GuardsIntact());
      ASSERT_EQ(mixedAvx.Samples(), mixedSse.Samples());
    }
  }
  // A band of zeros gives zeros; the column 0, 0, 255 x 64, 255 x 64 with gain 24576 and shift 20.
  const std::vector<std::int16_t> column = {0, 0, 255 * 64, 255 * 64};
  // At pole 64 the middle rows are 16320 x 64 / 128 = 8160, and times 24576 / 2^20 that is 191.25.
  // The outer rows take the factor 64 / 128 once more and give 95.6. Fractions are dropped, which
  // leaves 191 and 95. At pole 100 the same steps give 298.8 and 233.5, hence 298 and 233.
  for (const auto& [pole, want] : {std::pair<std::uint64_t, std::vector<std::int16_t>>{64, {95, 191, 191, 95}},
                                   {100, {233, 298, 298, 233}}}) {
    CGuardedBand<std::int16_t> source(32, 4, false);
    for (I64 y = 0; y < 4; ++y)
      for (I64 x = 0; x < 32; ++x) source.At(x, y) = column[static_cast<std::size_t>(y)];
    CGuardedBand<std::int16_t> out(32, 4, false);
    const IirBandArgs args = Args(source.Band(), out.Band(), 32, 4, source.pitch, out.pitch, pole, 24576, 20, 1);
    IirDeriveMode2BandTaskAvx2(nullptr, &args);
    for (I64 y = 0; y < 4; ++y) EXPECT_EQ(out.At(31, y), want[static_cast<std::size_t>(y)]) << pole;
  }
  CGuardedBand<std::int16_t> zeros(48, 3, false);
  for (auto& s : zeros.storage) s = 0;
  // The output starts as sentinels while the source is zero, so zeros afterwards prove that each
  // sample of the band was really written.
  CGuardedBand<std::int16_t> out(48, 3, false);
  const IirBandArgs args = Args(zeros.Band(), out.Band(), 48, 3, zeros.pitch, out.pitch, 77, 24576, 20, 1);
  IirDeriveMode2BandTaskAvx2(nullptr, &args);
  for (const auto s : out.Samples()) EXPECT_EQ(s, 0);
}

// ---- Drivers and the path choice ---------------------------------------------------------------------

class BandDriversAvx2Test : public zkeltest::HostTest {
 protected:
  // The samples are packed, one byte each in row order, and the caller frees the buffer.
  static zor::ZorId MakeBytes(I64 w, I64 h, const std::vector<std::uint8_t>& samples) {
    const zor::ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, w, h, zor::kTypeUnsigned8, zor::kAttributeImage);
    EXPECT_TRUE(zor::PutBuffer(id, samples.data(), samples.size()));
    return id;
  }
  static zor::ZorId MakeSigned(I64 w, I64 h) {
    return zor::AllocateBuffer(zor::kDefaultSystem, w, h, zor::kTypeSigned16, zor::kAttributeImage);
  }
  static std::vector<std::int16_t> Read(zor::ZorId id) {
    // The data size is in bytes, two for each sample, hence the division here and the factor of 2
    // in the next line.
    std::vector<std::int16_t> samples(zor::BufferDataSize(id) / 2);
    EXPECT_TRUE(zor::GetBuffer(id, samples.data(), samples.size() * 2));
    return samples;
  }
  // Sets the poles from their bytes and so skips the smoothness mapping. A byte divided by 128 is
  // exact in single precision, so float and byte describe the same pole: 64 and 0.5, 96 and 0.75.
  static CRecursivePoles Poles(std::uint8_t byteX, std::uint8_t byteY) {
    CRecursivePoles p;
    p.byteX = byteX;
    p.byteY = byteY;
    p.byteMax = std::max(byteX, byteY);
    p.poleX = static_cast<float>(byteX / 128.0);
    p.poleY = static_cast<float>(byteY / 128.0);
    p.poleMax = std::max(p.poleX, p.poleY);
    return p;
  }
  // Runs one driver on a fresh destination and answers its samples.
  template <typename Driver>
  static std::vector<std::int16_t> Run(Driver driver, const CRecursivePoles& poles, zor::ZorId source, I64 w, I64 h) {
    // Each run gets a kernel set and a destination of its own, so neither an earlier kernel choice
    // nor samples of an earlier driver can make two results look equal.
    CIirKernelSet kernelSet;
    const zor::ZorId destination = MakeSigned(w, h);
    EXPECT_TRUE(driver(kernelSet, poles, source, destination));
    std::vector<std::int16_t> samples = Read(destination);
    zor::FreeBuffer(destination);
    return samples;
  }
};

TEST_F(BandDriversAvx2Test, ImpulseGivesTheStatedDerivatives) {
  ZKEL_SKIP_UNLESS_PROCESSOR_RUNS(CCodePath::kAvx2);
  std::vector<std::uint8_t> bytes(32 * 4, 0);
  // A single bright sample in column 2 of row 2, counted from 0, at index 66 of the packed image.
  bytes[2 * 32 + 2] = 255;
  const zor::ZorId source = MakeBytes(32, 4, bytes);
  const CRecursivePoles poles = Poles(64, 64);
  // Cuts out the first four columns of the four rows; the image is 32 wide so that the 32-byte
  // kernels have enough columns.
  auto firstColumns = [](const std::vector<std::int16_t>& s) {
    std::vector<int> c;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) c.push_back(s[static_cast<std::size_t>(y * 32 + x)]);
    return c;
  };
  const auto y = firstColumns(Run(CRecursiveBandDriversAvx2::DeriveYAvx2, poles, source, 32, 4));
  // Before rounding, row 0 is 21.25, 42.5, 85, 42.5 and row 1 twice that. Row 2, level with the
  // bright sample, is 0, and row 3 is row 1 with the opposite sign. The vector path rounds down,
  // 42.5 to 42 and -42.5 to -43, where the scalar path below rounds halves up to 43 and -42.
  EXPECT_EQ(y, (std::vector<int>{21, 42, 85, 42, 42, 85, 170, 85, 0, 0, 0, 0, -43, -85, -170, -85}));
  // Gives the scalar pass the signature of a driver so that Run can call it; the kernel set is not
  // used.
  auto scalarY = [](CIirKernelSet&, const CRecursivePoles& p, zor::ZorId s, zor::ZorId d) {
    return CRecursiveGradientPaths::DeriveYScalar(p, s, d);
  };
  auto scalarX = [](CIirKernelSet&, const CRecursivePoles& p, zor::ZorId s, zor::ZorId d) {
    return CRecursiveGradientPaths::DeriveXScalar(p, s, d);
  };
  const auto yScalar = firstColumns(Run(scalarY, poles, source, 32, 4));
  EXPECT_EQ(yScalar, (std::vector<int>{21, 43, 85, 43, 43, 85, 170, 85, 0, 0, 0, 0, -42, -85, -170, -85}));
  const auto x = firstColumns(Run(CRecursiveBandDriversAvx2::DeriveXAvx2, poles, source, 32, 4));
  EXPECT_EQ(x, (std::vector<int>{24, 48, 0, -48, 48, 96, 0, -96, 96, 191, 0, -191, 64, 128, 0, -127}));
  // For the X derivative of this image both paths round alike, so here the match is exact.
  EXPECT_EQ(x, firstColumns(Run(scalarX, poles, source, 32, 4)));
  zor::FreeBuffer(source);
}

TEST_F(BandDriversAvx2Test, DriversGiveThe16ByteDriversResultsForAnyBandCount) {
  ZKEL_SKIP_UNLESS_PROCESSOR_RUNS(CCodePath::kAvx2);
  zor::mp::RecursiveMinimumSamples = 0;  // every image takes the band tasks
  struct Size {
    I64 w, h;
  };
  for (const Size size : {Size{100, 50}, Size{129, 40}, Size{32, 32}, Size{200, 33}}) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.w * size.h));
    std::mt19937 random(static_cast<unsigned>(size.w));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(random));
    const zor::ZorId source = MakeBytes(size.w, size.h, bytes);
    // One set of poles is 64 on both axes, where a shortcut can apply, and two differ between X
    // and Y, so a driver that swapped the axes would be noticed.
    for (const CRecursivePoles& poles : {Poles(64, 64), Poles(96, 40), Poles(23, 115)}) {
      // The expected samples come from one worker, with no split of the image; the results for 2,
      // 3 and 8 workers must not show where one band ends and the next begins.
      zor::testing::SetWorkerCount(1);
      const auto wantX = Run(
          [](CIirKernelSet& k, const CRecursivePoles& p, zor::ZorId s, zor::ZorId d) {
            return CRecursiveBandDrivers::DeriveXSse2(k, p, s, d);
          },
          poles, source, size.w, size.h);
      const auto wantY = Run(
          [](CIirKernelSet& k, const CRecursivePoles& p, zor::ZorId s, zor::ZorId d) {
            return CRecursiveBandDrivers::DeriveYSse2(k, p, s, d);
          },
          poles, source, size.w, size.h);
      for (const I64 workers : {1, 2, 3, 8}) {
        SCOPED_TRACE(::testing::Message() << size.w << " x " << size.h << ", workers " << workers);
        zor::testing::SetWorkerCount(workers);
        EXPECT_EQ(Run(CRecursiveBandDriversAvx2::DeriveXAvx2, poles, source, size.w, size.h), wantX);
        EXPECT_EQ(Run(CRecursiveBandDriversAvx2::DeriveYAvx2, poles, source, size.w, size.h), wantY);
      }
    }
    zor::FreeBuffer(source);
  }
}

TEST_F(BandDriversAvx2Test, PathChoiceFollowsTheFlagsAndTheSize) {
  zor::testing::ForceSystemAnswer(zor::kSystemHasSse2, zor::kEnable);
  zor::testing::ForceSystemAnswer(zor::kSystemHasAvx2, zor::kEnable);
  std::uint8_t both[4] = {};
  FillProcessorFeatureFlags(both, zor::kDefaultSystem);
  // The 256-bit path needs 32 samples in both directions. With 31 in either one the choice drops
  // to the 128-bit path, which needs 16 in both, and 16 x 15 is left to the scalar path.
  EXPECT_EQ(ChooseCodePath(both, kIirGradientFamily, 32, 32), CCodePath::kAvx2);
  EXPECT_EQ(ChooseCodePath(both, kIirGradientFamily, 31, 64), CCodePath::kSse2);
  EXPECT_EQ(ChooseCodePath(both, kIirGradientFamily, 64, 31), CCodePath::kSse2);
  EXPECT_EQ(ChooseCodePath(both, kIirGradientFamily, 16, 15), CCodePath::kScalar);

  zor::testing::ForceSystemAnswer(zor::kSystemHasSse2, zor::kDisable);
  std::uint8_t avx2Only[4] = {};
  FillProcessorFeatureFlags(avx2Only, zor::kDefaultSystem);
  // The AVX2 flag is enough for the 256-bit path even when SSE2 is off. An image too small for it
  // then goes straight to the scalar path, as 64 x 31 does, because each path is tied to its own
  // flag.
  EXPECT_EQ(ChooseCodePath(avx2Only, kIirGradientFamily, 32, 32), CCodePath::kAvx2);
  EXPECT_EQ(ChooseCodePath(avx2Only, kIirGradientFamily, 64, 31), CCodePath::kScalar);

  zor::testing::ForceSystemAnswer(zor::kSystemHasSse2, zor::kEnable);
  zor::testing::ForceSystemAnswer(zor::kSystemHasAvx2, zor::kDisable);
  std::uint8_t sse2Only[4] = {};
  FillProcessorFeatureFlags(sse2Only, zor::kDefaultSystem);
  EXPECT_EQ(ChooseCodePath(sse2Only, kIirGradientFamily, 32, 32), CCodePath::kSse2);
}

TEST_F(BandDriversAvx2Test, DispatchRunsTheChosenDriver) {
  ZKEL_SKIP_UNLESS_PROCESSOR_RUNS(CCodePath::kAvx2);
  zor::testing::ForceSystemAnswer(zor::kSystemHasSse2, zor::kEnable);
  zor::testing::ForceSystemAnswer(zor::kSystemHasAvx2, zor::kEnable);
  std::uint8_t flags[4] = {};
  FillProcessorFeatureFlags(flags, zor::kDefaultSystem);
  // With the last of the four bytes at 0 the 256-bit path is no longer chosen, while the other
  // three keep the values read from the system.
  std::uint8_t sse2Only[4] = {flags[0], flags[1], flags[2], 0};  // the reference: the 16-byte drivers
  const CRecursivePoles poles = Poles(64, 64);
  struct Size {
    I64 w, h;
  };
  // At 32 x 32 the two sets of flags lead to different drivers, whose samples must agree. The
  // sizes with a side of 31 take the 128-bit drivers with both sets, and 10 x 12 the scalar path,
  // so there the comparison shows that the AVX2 flag does not disturb small images.
  for (const Size size : {Size{32, 32}, Size{31, 64}, Size{64, 31}, Size{10, 12}}) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.w * size.h));
    std::mt19937 random(static_cast<unsigned>(size.w * size.h));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(random));
    const zor::ZorId source = MakeBytes(size.w, size.h, bytes);
    for (const std::int64_t axis : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << size.w << " x " << size.h << " axis " << axis);
      const auto got = Run(
          [&](CIirKernelSet& k, const CRecursivePoles& p, zor::ZorId s, zor::ZorId d) {
            return DeriveGradientIntegerDispatch(flags, k, p, s, d, axis);
          },
          poles, source, size.w, size.h);
      const auto want = Run(
          [&](CIirKernelSet& k, const CRecursivePoles& p, zor::ZorId s, zor::ZorId d) {
            return DeriveGradientIntegerDispatch(sse2Only, k, p, s, d, axis);
          },
          poles, source, size.w, size.h);
      EXPECT_EQ(got, want);
    }
    zor::FreeBuffer(source);
  }
}

}  // namespace
