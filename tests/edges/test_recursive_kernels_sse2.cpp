// The 16-byte band kernels against their scalar twins and the scalar passes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "edges/recursive/recursive_kernels_simd.h"
#include "edges/recursive/recursive_passes.h"

namespace {

using I64 = std::int64_t;

// A band of `width` columns inside a buffer with a guard of sentinel samples on each side and an
// optional offset of one sample from 16-byte alignment.
struct CGuardedBand {
  // Guard checks only notice a sample whose value changed, so the sentinel should be a value the
  // output is unlikely to produce. The smoothing tests keep their inputs within 16384 in
  // magnitude, below 0x5A5A (23130).
  static constexpr std::int16_t kSentinel = 0x5A5A;
  static constexpr I64 kGuard = 16;
  I64 width;
  I64 height;
  // Pitch and offset count samples, not bytes. Members initialise in declaration order and storage
  // is sized from pitch, so pitch must stay declared above storage.
  I64 pitch;
  I64 offset;
  std::vector<std::int16_t> storage;

  // An unaligned band gains one sample in both offset and pitch: width 16 gives offset 17 and
  // pitch 49, which leaves 17 guard samples on the left and 16 on the right. An odd pitch also
  // moves each following row by two bytes relative to a 16-byte boundary, so rows of one band meet
  // different alignments. The 64 spare samples keep a short overrun of the last row inside the
  // allocation.
  CGuardedBand(I64 w, I64 h, bool unaligned)
      : width(w), height(h), pitch(w + 2 * kGuard + (unaligned ? 1 : 0)), offset(kGuard + (unaligned ? 1 : 0)),
        storage(static_cast<std::size_t>(pitch * h + 64), kSentinel) {}
  std::int16_t* Band() { return storage.data() + offset; }
  std::int16_t& At(I64 x, I64 y) { return Band()[y * pitch + x]; }
  // Copies the band row by row without its guards, so bands of different pitch or alignment can be
  // compared with each other and with tightly packed scalar output.
  std::vector<std::int16_t> Samples() {
    std::vector<std::int16_t> s;
    for (I64 y = 0; y < height; ++y)
      for (I64 x = 0; x < width; ++x) s.push_back(At(x, y));
    return s;
  }
  // Walks x from -offset up to pitch - offset, skipping the band itself, so each row's whole pitch
  // is covered whether or not the band is offset.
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

std::vector<std::int16_t> Column(CGuardedBand& band, I64 x) {
  std::vector<std::int16_t> c;
  for (I64 y = 0; y < band.height; ++y) c.push_back(band.At(x, y));
  return c;
}

// ---- Vectors -------------------------------------------------------------------------------------

struct ColumnVector {
  // The feedback weight in units of 1/128, given the 7 that the tests pass after it: 64 keeps half
  // of the previous result, 96 keeps three quarters.
  std::uint64_t pole;
  // The smoothed value is multiplied by gain and divided by 2^shift, with halves rounded up: 40 *
  // 16384 / 2^18 is 2.5 and comes out as 3.
  std::int64_t gain;
  std::uint8_t shift;
  // At pole 64 a flag of 1 selects a shortcut that divides by 16 and ignores gain and shift. At
  // other poles the results stay those of the general path.
  std::uint8_t flag;
  std::vector<std::int16_t> in;
  std::vector<std::int16_t> out;
};

// A case prints as its pole, gain, shift and flag.
void PrintTo(const ColumnVector& c, std::ostream* os) {
  *os << "pole " << c.pole << ", gain " << c.gain << ", shift " << int{c.shift} << ", flag " << int{c.flag};
}

class ParallelBandKernelVectors : public ::testing::TestWithParam<ColumnVector> {};

// The kernels smooth in place, so each one gets a freshly filled band. Every column holds the same
// input and must give the same output, which exposes a column handled differently by the vector
// part or the remainder.
TEST_P(ParallelBandKernelVectors, ColumnSmoothingOnEveryColumnAndTwin) {
  const ColumnVector& v = GetParam();
  const I64 n = static_cast<I64>(v.in.size());
  for (auto kernel : {IirSmoothColumnsS16Sse2, IirSmoothColumnsS16Scalar}) {
    // 19 columns are two full vectors of eight 16-bit samples plus three left over, so both the
    // vector and the remainder handling run.
    CGuardedBand band(19, n, false);
    for (I64 y = 0; y < n; ++y)
      for (I64 x = 0; x < 19; ++x) band.At(x, y) = v.in[static_cast<std::size_t>(y)];
    kernel(band.Band(), 19, n, band.pitch, v.pole, 7, v.gain, v.shift, v.flag);
    for (I64 x = 0; x < 19; ++x) EXPECT_EQ(Column(band, x), v.out) << "column " << x;
    EXPECT_TRUE(band.GuardsIntact());
  }
}

// Traced for 0, 0, 128, 128 at pole 64: the downward pass starts from the first sample and gives
// 0, 0, 64, 96; the upward pass starts from that last value and gives 96, 80, 40, 20. With the
// shortcut, (20 + 8) >> 4 is 1 and (96 + 8) >> 4 is 6. The input 0, 16, 0, 16 separates the two
// paths: its second sample reaches 7.5, which the general path rounds to 8 and so to 1, while the
// shortcut drops the half and ends at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParallelBandKernelVectors,
    ::testing::Values(ColumnVector{64, 1, 0, 0, {0, 0, 128, 128}, {20, 40, 80, 96}},
                      ColumnVector{64, 1, 0, 1, {0, 0, 128, 128}, {1, 3, 5, 6}},
                      ColumnVector{64, 1, 0, 1, {0, 0, 2048, 2048}, {20, 40, 80, 96}},
                      ColumnVector{64, 16384, 18, 0, {0, 0, 2048, 2048}, {20, 40, 80, 96}},
                      ColumnVector{64, 777, 19, 1, {0, 0, 2048, 2048}, {20, 40, 80, 96}},
                      ColumnVector{64, 1, 0, 1, {0, 16, 0, 16}, {0, 0, 0, 1}},
                      ColumnVector{64, 16384, 18, 0, {0, 16, 0, 16}, {0, 1, 0, 1}},
                      ColumnVector{96, 1, 0, 0, {0, 0, 16384, 16384}, {3600, 4800, 6400, 7168}},
                      ColumnVector{96, 16384, 18, 0, {0, 0, 16384, 16384}, {225, 300, 400, 448}},
                      ColumnVector{96, 16384, 18, 1, {40}, {3}},
                      ColumnVector{64, 16384, 18, 1, {40}, {3}}),
    [](const ::testing::TestParamInfo<ColumnVector>& info) {
      // Test names must be unique and may hold only letters, digits and underscores. The index
      // separates cases with equal parameters, and a negative gain would put a minus sign in the
      // name.
      const ColumnVector& v = info.param;
      return "Vector" + std::to_string(info.index) + "Pole" + std::to_string(v.pole) + "Gain" + std::to_string(v.gain) +
             "Shift" + std::to_string(v.shift) + "Flag" + std::to_string(v.flag);
    });

TEST(ParallelBandKernelTest, RowSmoothingVectors) {
  struct Case {
    std::int64_t gain;
    std::uint8_t shift;
    std::uint8_t flag;
    std::vector<std::int16_t> in;
    std::vector<std::int16_t> out;
  };
  // A gain of -65536 with shift 20 is -1/16. For a constant 8 that is -0.5, which the general path
  // rounds up to 0, while the shortcut negates after rounding: -((8 + 8) >> 4) is -1. The last two
  // cases pin halves going towards positive infinity for either sign: -2.5 becomes -2 and 2.5
  // becomes 3.
  const Case cases[] = {{-65536, 20, 0, {0, 0, 2048, 2048}, {-20, -40, -80, -96}},
                        {-65536, 20, 1, {0, 0, 2048, 2048}, {-20, -40, -80, -96}},
                        {-65536, 20, 1, {8, 8, 8, 8}, {-1, -1, -1, -1}},
                        {-65536, 20, 0, {8, 8, 8, 8}, {0, 0, 0, 0}},
                        {1, 0, 0, {-3, -3, -3, -2}, {-2, -2, -2, -2}},
                        {1, 0, 0, {3, 3, 3, 2}, {3, 3, 3, 3}}};
  for (const Case& c : cases) {
    std::vector<std::int16_t> row = c.in;
    IirSmoothRowsS16Band(row.data(), 4, 1, 4, 64, 7, c.gain, c.shift, c.flag);
    EXPECT_EQ(row, c.out);
  }
}

TEST(ParallelBandKernelTest, DerivativeVectors) {
  // X derivative along a row, Y derivative down a column (every one of 16 columns).
  const std::uint8_t rowIn[4] = {0, 0, 255, 255};
  std::int16_t rowOut[4] = {};
  // The arguments run source, destination, width, height, source pitch, destination pitch, pole,
  // 7, gain, shift, flag. The expected values equal 128 times the backward smoothing minus the
  // forward one: at the first sample (63.75 - 0) * 128 is 8160.
  IirBandArgs x{rowIn, rowOut, 4, 1, 4, 4, 64, 7, 1, 0, 1};
  IirDeriveXBandTask(nullptr, &x);
  EXPECT_EQ(std::vector<std::int16_t>(rowOut, rowOut + 4), (std::vector<std::int16_t>{8160, 16320, 16320, 8160}));

  for (auto pole : {64, 32}) {
    std::vector<std::uint8_t> in(16 * 4, 0);
    for (int c = 0; c < 16; ++c) in[2 * 16 + c] = in[3 * 16 + c] = 255;
    for (auto kernel : {IirDeriveYBandTask, IirDeriveYBandScalar}) {
      std::vector<std::int16_t> out(16 * 4, 0);
      IirBandArgs y{in.data(), out.data(), 16, 4, 16, 16, static_cast<std::uint64_t>(pole), 7, 1, 0, 1};
      kernel(nullptr, &y);
      // The Y kernels carry the opposite sign to the X kernel. At pole 32 the previous result
      // weighs only a quarter, so the outer rows fall to 255 / 16 * 128 = 2040.
      const std::vector<std::int16_t> expected =
          pole == 64 ? std::vector<std::int16_t>{-8160, -16320, -16320, -8160}
                     : std::vector<std::int16_t>{-2040, -8160, -8160, -2040};
      for (int c = 0; c < 16; ++c) {
        EXPECT_EQ((std::vector<std::int16_t>{out[c], out[16 + c], out[32 + c], out[48 + c]}), expected) << pole;
      }
    }
  }

  // Mixed derivative of 0, 0, 255 x 64, 255 x 64 with gain 24576 and output shift 20.
  for (auto pole : {64, 100}) {
    std::vector<std::int16_t> in(16 * 4, 0);
    for (int c = 0; c < 16; ++c) in[2 * 16 + c] = in[3 * 16 + c] = 16320;
    for (auto kernel : {IirDeriveMode2BandTask, IirDeriveMode2BandScalar}) {
      // The output starts at 7 rather than 0, so a sample the kernel failed to write would show
      // up.
      std::vector<std::int16_t> out(16 * 4, 7);
      IirBandArgs m{in.data(), out.data(), 16, 4, 16, 16, static_cast<std::uint64_t>(pole), 7, 24576, 20, 0};
      kernel(nullptr, &m);
      // The scaled difference is cut, not rounded: at pole 64 the first row is 4080 * 24576 / 2^20
      // = 95.625 and must give 95, and at pole 100 the second row's 298.8 must give 298.
      const std::vector<std::int16_t> expected = pole == 64 ? std::vector<std::int16_t>{95, 191, 191, 95}
                                                            : std::vector<std::int16_t>{233, 298, 298, 233};
      for (int c = 0; c < 16; ++c) {
        EXPECT_EQ((std::vector<std::int16_t>{out[c], out[16 + c], out[32 + c], out[48 + c]}), expected) << pole;
      }
      // A band of zeros gives zeros.
      std::vector<std::int16_t> zeros(16 * 4, 0);
      // The output still holds the previous result, so zeros can only come from the kernel
      // overwriting every sample.
      IirBandArgs z{zeros.data(), out.data(), 16, 4, 16, 16, static_cast<std::uint64_t>(pole), 7, 24576, 20, 0};
      kernel(nullptr, &z);
      EXPECT_EQ(out, zeros);
    }
  }
}

// ---- Differential tests over every remainder path --------------------------------------------------

const I64 kWidths[] = {16, 17, 31, 32, 33, 47, 48, 49};
// Height 1 makes the first and last row the same, so both passes start on it and no recursive step
// follows.
const I64 kHeights[] = {1, 2, 7, 23};
const std::uint64_t kPoles[] = {17, 50, 64, 96, 127};

TEST(ParallelBandKernelTest, ColumnSmoothingMatchesTwinAndScalarPass) {
  // One fixed-seed generator feeds all the loops, so adding or reordering a width, height or pole
  // changes the data of every later case.
  std::mt19937 random(11);
  for (I64 width : kWidths) {
    for (I64 height : kHeights) {
      for (std::uint64_t pole : kPoles) {
        for (std::uint8_t flag : {0, 1}) {
          // The scales are 1, 1/16, just under 1/16 and about -1/4, which covers the unscaled
          // path, gains at the 16-bit limits and a negative result.
          for (auto [gain, shift] : {std::pair<std::int64_t, std::uint8_t>{1, 0}, {16384, 18}, {32767, 19},
                                     {-32767, 17}}) {
            for (bool unaligned : {false, true}) {
              CGuardedBand vector(width, height, unaligned);
              CGuardedBand twin(width, height, false);
              std::vector<std::int16_t> in;
              for (I64 y = 0; y < height; ++y)
                for (I64 x = 0; x < width; ++x) {
                  const auto v = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-16000, 16000)(random));
                  vector.At(x, y) = twin.At(x, y) = v;
                  // The kernels overwrite their band, so the input is also kept tightly packed for
                  // the scalar pass, which writes to a separate buffer.
                  in.push_back(v);
                }
              IirSmoothColumnsS16Sse2(vector.Band(), width, height, vector.pitch, pole, 7, gain, shift, flag);
              IirSmoothColumnsS16Scalar(twin.Band(), width, height, twin.pitch, pole, 7, gain, shift, flag);
              ASSERT_EQ(vector.Samples(), twin.Samples()) << width << "x" << height << " pole " << pole;
              ASSERT_TRUE(vector.GuardsIntact()) << width;
              // The scalar pass takes no flag. With the flag set at pole 64 the shortcut ignores
              // gain and rounds its steps differently, so only the twin can be compared there.
              if (pole != 64 || flag == 0) {
                std::vector<std::int16_t> scalar(in.size());
                IirSmoothColumnsS16({in.data(), width, height, width}, {scalar.data(), width, height, width},
                                    static_cast<std::uint32_t>(pole), 7, gain, shift);
                ASSERT_EQ(vector.Samples(), scalar) << width << "x" << height << " pole " << pole;
              }
            }
          }
        }
      }
    }
  }
}

TEST(ParallelBandKernelTest, UnsignedColumnSmoothingMatchesScalarPass) {
  std::mt19937 random(12);
  for (I64 width : kWidths) {
    const I64 height = 9;
    std::vector<std::uint16_t> in(static_cast<std::size_t>(width * height));
    // Bytes scaled by 128 reach at most 255 * 128 = 32640.
    for (auto& v : in) v = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 255)(random) * 128);
    std::vector<std::uint16_t> vector = in;
    std::vector<std::uint16_t> twin = in;
    std::vector<std::uint16_t> scalar(in.size());
    IirSmoothColumnsU16Sse2(vector.data(), width, height, width, 90, 7, 1, 0, 0);
    IirSmoothColumnsU16Scalar(twin.data(), width, height, width, 90, 7, 1, 0, 0);
    IirSmoothColumnsU16({in.data(), width, height, width}, {scalar.data(), width, height, width}, 90, 7, 1, 0);
    EXPECT_EQ(vector, scalar) << width;
    EXPECT_EQ(twin, scalar) << width;
    std::vector<std::uint16_t> rows = in;
    std::vector<std::uint16_t> rowsScalar(in.size());
    // A shift of 7 divides by 128 and brings the smoothed rows back to the 0 to 255 range of the
    // original bytes.
    IirSmoothRowsU16Band(rows.data(), width, height, width, 90, 7, 1, 7, 0);
    IirSmoothRowsU16({in.data(), width, height, width}, {rowsScalar.data(), width, height, width}, 90, 7, 1, 7);
    EXPECT_EQ(rows, rowsScalar) << width;
  }
}

TEST(ParallelBandKernelTest, DerivativeKernelsMatchTwinsAndScalarPasses) {
  std::mt19937 random(13);
  for (I64 width : kWidths) {
    for (I64 height : kHeights) {
      for (std::uint64_t pole : kPoles) {
        for (bool unaligned : {false, true}) {
          // Three bytes misalign the source independently of the destination, and the longer pitch
          // leaves random bytes between rows that must not influence the result.
          const I64 offset = unaligned ? 3 : 0;
          const I64 sourcePitch = width + offset + 5;
          std::vector<std::uint8_t> bytes(static_cast<std::size_t>(sourcePitch * height + offset));
          for (auto& b : bytes) b = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(random));
          const std::uint8_t* source = bytes.data() + offset;

          // Y derivative: the exact negation of the scalar pass, also through the twin.
          CGuardedBand vector(width, height, unaligned);
          CGuardedBand twin(width, height, false);
          // The flag is 1 for every pole here, yet the result must still match a scalar pass that
          // has no flag, so for this kernel the flag may not change values, even at pole 64.
          IirBandArgs v{source, vector.Band(), width, height, sourcePitch, vector.pitch, pole, 7, 1, 0, 1};
          IirBandArgs t{source, twin.Band(), width, height, sourcePitch, twin.pitch, pole, 7, 1, 0, 1};
          IirDeriveYBandTask(nullptr, &v);
          IirDeriveYBandScalar(nullptr, &t);
          ASSERT_EQ(vector.Samples(), twin.Samples()) << width << "x" << height;
          ASSERT_TRUE(vector.GuardsIntact());
          std::vector<std::int16_t> scalar(static_cast<std::size_t>(width * height));
          IirDeriveColumnsU8({source, width, height, sourcePitch}, {scalar.data(), width, height, width},
                             static_cast<std::uint32_t>(pole), 7);
          std::vector<std::int16_t> negated = vector.Samples();
          for (auto& s : negated) s = static_cast<std::int16_t>(-s);
          ASSERT_EQ(negated, scalar) << width << "x" << height << " pole " << pole;

          // X derivative along rows: the scalar pass's values.
          if (width >= 3) {
            CGuardedBand rows(width, height, unaligned);
            IirBandArgs r{source, rows.Band(), width, height, sourcePitch, rows.pitch, pole, 7, 1, 0, 1};
            IirDeriveXBandTask(nullptr, &r);
            IirDeriveRowsU8({source, width, height, sourcePitch}, {scalar.data(), width, height, width},
                            static_cast<std::uint32_t>(pole), 7);
            ASSERT_EQ(rows.Samples(), scalar);
          }

          // Mixed derivative from the X derivative: the twin's values.
          std::vector<std::int16_t> derivative(static_cast<std::size_t>(width * height));
          IirDeriveRowsU8({source, width, height, sourcePitch}, {derivative.data(), width, height, width},
                          static_cast<std::uint32_t>(pole), 7);
          CGuardedBand mixed(width, height, unaligned);
          CGuardedBand mixedTwin(width, height, false);
          for (auto [gain, shift] : {std::pair<std::int64_t, std::uint8_t>{24576, 20}, {32767, 17}, {9000, 21}}) {
            // The vector kernel gets flag 1 and the twin flag 0 on purpose: their equality also
            // shows that the flag leaves the mixed derivative unchanged.
            IirBandArgs m{derivative.data(), mixed.Band(), width, height, width, mixed.pitch, pole, 7, gain, shift, 1};
            IirBandArgs mt{derivative.data(), mixedTwin.Band(), width, height, width, mixedTwin.pitch,
                           pole, 7, gain, shift, 0};
            IirDeriveMode2BandTask(nullptr, &m);
            IirDeriveMode2BandScalar(nullptr, &mt);
            ASSERT_EQ(mixed.Samples(), mixedTwin.Samples()) << width << "x" << height << " pole " << pole;
            ASSERT_TRUE(mixed.GuardsIntact());
          }
        }
      }
    }
  }
}

TEST(ParallelBandKernelTest, RowSmoothingMatchesScalarPassOutsideShortcut) {
  std::mt19937 random(14);
  // Widths 3 and 4 are shorter than one vector of eight samples, and 33 leaves a single sample
  // after full vectors.
  for (I64 width : {3, 4, 16, 33}) {
    for (std::uint64_t pole : kPoles) {
      for (auto [gain, shift] : {std::pair<std::int64_t, std::uint8_t>{1, 0}, {-65536, 20}, {24576, 19}}) {
        const I64 height = 5;
        std::vector<std::int16_t> in(static_cast<std::size_t>(width * height));
        for (auto& v : in) v = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-16320, 16320)(random));
        std::vector<std::int16_t> band = in;
        std::vector<std::int16_t> scalar(in.size());
        IirSmoothRowsS16Band(band.data(), width, height, width, pole, 7, gain, shift, 0);
        IirSmoothRowsS16({in.data(), width, height, width}, {scalar.data(), width, height, width},
                         static_cast<std::uint32_t>(pole), 7, gain, shift);
        ASSERT_EQ(band, scalar) << width << " pole " << pole;
        if (pole == 64) {
          // The shortcut: rounded halving steps, then -floor((Z + 8) / 16) whatever the gain.
          std::vector<std::int16_t> fast = in;
          IirSmoothRowsS16Band(fast.data(), width, height, width, pole, 7, gain, shift, 1);
          std::vector<std::int16_t> plain = in;
          // Gain 1, shift 0 and flag 0 return the smoothed value Z itself, so this check relies on
          // the general path and the row shortcut rounding their halving steps alike. The shift
          // floors negatives too: Z = -9 gives -1 >> 4 = -1, and so a result of 1.
          IirSmoothRowsS16Band(plain.data(), width, height, width, pole, 7, 1, 0, 0);
          for (std::size_t i = 0; i < plain.size(); ++i) {
            ASSERT_EQ(fast[i], static_cast<std::int16_t>(-((plain[i] + 8) >> 4)));
          }
        }
      }
    }
  }
}

TEST(ParallelBandKernelTest, ShortcutIgnoresGainAndShift) {
  std::vector<std::int16_t> in(20 * 6);
  // The remainder keeps values below 20000, within 16 bits, while neighbours jump far apart: with
  // a 64-bit size_t, index 1 gives 15761 and index 2 gives 11522.
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::int16_t>((i * 2654435761u) % 20000);
  std::vector<std::int16_t> first = in;
  std::vector<std::int16_t> second = in;
  IirSmoothColumnsS16Sse2(first.data(), 20, 6, 20, 64, 7, 1, 0, 1);
  // A gain of 12345 with shift 19 is about 1/42, so if either parameter reached the output the two
  // results would differ widely.
  IirSmoothColumnsS16Sse2(second.data(), 20, 6, 20, 64, 7, 12345, 19, 1);
  EXPECT_EQ(first, second);
}

}  // namespace
