// The row kernels of both vector widths, which run their rows in lanes through transposes,
// against the landed row kernels (one row after the other) on random images of awkward sizes; and
// the column kernels, which take several blocks side by side on wide bands, against their scalar
// twins.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "edges/recursive/recursive_kernels_avx2.h"
#include "edges/recursive/recursive_kernels_simd.h"
#include "support/code_paths.h"

namespace {

using I64 = std::int64_t;

// Widths sit one below, at and one above 16, and on either side of 32. 1000 leaves a tail of 8
// after blocks of 16 (62 x 16 = 992) and after blocks of 32 (31 x 32 = 992).
constexpr I64 kWidths[] = {1, 15, 16, 17, 31, 33, 1000};
// Heights lie around 8, and 17 leaves a single row over after groups of 8 or of 16, so full groups
// and leftover rows both occur.
constexpr I64 kHeights[] = {1, 7, 8, 9, 17};
constexpr I64 kGuard = 5;  // samples past each row's end that no kernel may touch
// Fills destinations before a run, the guard samples included. The whole buffers are compared
// afterwards, so a sample that just one of the two kernels writes shows up as a difference.
constexpr std::int16_t kSentinel = 0x5A5A;

// The table below fills these members by position. Several share a function type (deriveX, deriveY
// and deriveMode2, or smoothS16 and smoothColumnsS16), so swapping two of them would still compile
// and run the wrong kernel.
struct CRowKernels {
  CCodePath path;
  IirBandKernel deriveX;
  IirSmoothKernelS16 smoothS16;
  IirSmoothKernelU16 smoothU16;
  IirBandKernel deriveY;
  IirBandKernel deriveMode2;
  IirSmoothKernelS16 smoothColumnsS16;
  IirSmoothKernelU16 smoothColumnsU16;
  // Narrowest band the column test hands to this set: 16 columns for SSE2, 32 for AVX2.
  I64 minimumColumns;
};

// A kernel set prints as its code path.
void PrintTo(const CRowKernels& k, std::ostream* os) { *os << zkeltest::CodePathName(k.path); }

// Both sets are listed on every machine, since the table only takes function addresses. Each test
// checks the processor before it calls through them.
const CRowKernels kKernels[] = {
    {CCodePath::kSse2, IirDeriveXBandTask, IirSmoothRowsS16Band, IirSmoothRowsU16Band, IirDeriveYBandTask,
     IirDeriveMode2BandTask, IirSmoothColumnsS16Sse2, IirSmoothColumnsU16Sse2, 16},
    {CCodePath::kAvx2, IirDeriveXBandTaskAvx2, IirSmoothRowsS16BandAvx2, IirSmoothRowsU16BandAvx2,
     IirDeriveYBandTaskAvx2, IirDeriveMode2BandTaskAvx2, IirSmoothColumnsS16Avx2, IirSmoothColumnsU16Avx2, 32},
};

struct CSmoothCase {
  std::uint64_t pole;
  std::int64_t gain;
  std::uint8_t outputShift;
  std::uint8_t fastPath;
};
// Plain output, the gradient's negated gains, the derivative filter's gains, the smoothing
// filter's gain 1 with shift 7, a gain beyond 16 bits, the pole-64 shortcut and the pole limits.
constexpr CSmoothCase kSmoothCases[] = {
    {64, 1, 0, 0},      {64, -65536, 20, 1}, {64, -65536, 20, 0}, {90, 98304, 21, 0}, {17, 1, 7, 0},
    {127, 1, 7, 1},     {128, 1, 0, 0},      {40, -50000, 20, 1}, {0, 3, 2, 0},       {100, 0x12345, 31, 0},
    {64, 7, 1, 1},
};

// Fills pitch * height samples, so the guards past each row hold random values too. The same seed
// gives the same samples, which makes a failing case repeatable.
template <typename T>
std::vector<T> RandomRows(I64 pitch, I64 height, int low, int high, unsigned seed) {
  std::mt19937 random(seed);
  // Draws in int and narrows afterwards, because the standard distribution is not defined for
  // 8-bit types. The bounds must therefore fit T.
  std::uniform_int_distribution<int> value(low, high);
  std::vector<T> rows(static_cast<std::size_t>(pitch * height));
  for (auto& s : rows) s = static_cast<T>(value(random));
  return rows;
}

class RowLanesTest : public ::testing::TestWithParam<CRowKernels> {};

// Runs both kernels on one argument block in which only the destination changes, so a difference
// can come only from the kernels.
TEST_P(RowLanesTest, XDerivativeIsTheLandedRowKernel) {
  ZKEL_SKIP_UNLESS_PROCESSOR_RUNS(GetParam().path);
  for (const I64 w : kWidths) {
    for (const I64 h : kHeights) {
      for (const std::uint64_t pole : {64u, 17u, 127u, 90u}) {
        for (const std::uint8_t flag : {0, 1}) {
          // The flag is widened to int because an 8-bit value would print as a character.
          SCOPED_TRACE(::testing::Message() << w << " x " << h << " pole " << pole << " flag " << int{flag});
          const I64 pitch = w + kGuard;
          // The seed leaves out the flag, so both flag values see the same source: width 16,
          // height 8 and pole 64 give 2096 + 56 + 64 = 2216 twice.
          const std::vector<std::uint8_t> source =
              RandomRows<std::uint8_t>(pitch, h, 0, 255, static_cast<unsigned>(w * 131 + h * 7 + pole));
          std::vector<std::int16_t> lanes(static_cast<std::size_t>(pitch * h), kSentinel);
          std::vector<std::int16_t> landed = lanes;
          IirBandArgs args;
          args.source = source.data();
          args.destination = lanes.data();
          args.width = w;
          args.height = h;
          // The 8-bit source and the 16-bit destination get the same number, so pitches count
          // samples and not bytes.
          args.sourcePitch = pitch;
          args.destinationPitch = pitch;
          args.pole = pole;
          args.fastPath = flag;
          GetParam().deriveX(nullptr, &args);
          args.destination = landed.data();
          IirDeriveXRowLoops(nullptr, &args);
          ASSERT_EQ(lanes, landed);
        }
      }
    }
  }
}

// These kernels work in place, so each run needs its own copy of the input and the comparison
// covers the guards as well.
TEST_P(RowLanesTest, SmoothingIsTheLandedRowKernel) {
  ZKEL_SKIP_UNLESS_PROCESSOR_RUNS(GetParam().path);
  for (const I64 w : kWidths) {
    for (const I64 h : kHeights) {
      for (const CSmoothCase& c : kSmoothCases) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h << " pole " << c.pole << " gain " << c.gain << " shift "
                                          << int{c.outputShift} << " flag " << int{c.fastPath});
        const I64 pitch = w + kGuard;
        // Gain and flag are not part of the seed. The two cases with pole 64, gain -65536 and
        // shift 20 therefore smooth identical samples with the flag on and off.
        const auto seed = static_cast<unsigned>(w * 31 + h * 5 + c.pole + c.outputShift);
        // Signed samples over the whole 16-bit range; the guards are part of the random rows.
        std::vector<std::int16_t> lanes = RandomRows<std::int16_t>(pitch, h, -32768, 32767, seed);
        // The copy has to be taken before the first kernel runs, because that call overwrites its
        // input.
        std::vector<std::int16_t> landed = lanes;
        GetParam().smoothS16(lanes.data(), w, h, pitch, c.pole, 7, c.gain, c.outputShift, c.fastPath);
        IirSmoothRowLoopsS16(landed.data(), w, h, pitch, c.pole, 7, c.gain, c.outputShift, c.fastPath);
        ASSERT_EQ(lanes, landed);

        // Unsigned samples below 32768.
        std::vector<std::uint16_t> unsignedLanes = RandomRows<std::uint16_t>(pitch, h, 0, 32767, seed + 1);
        std::vector<std::uint16_t> unsignedLanded = unsignedLanes;
        GetParam().smoothU16(unsignedLanes.data(), w, h, pitch, c.pole, 7, c.gain, c.outputShift, c.fastPath);
        IirSmoothRowLoopsU16(unsignedLanded.data(), w, h, pitch, c.pole, 7, c.gain, c.outputShift, c.fastPath);
        ASSERT_EQ(unsignedLanes, unsignedLanded);
      }
    }
  }
}

TEST_P(RowLanesTest, WideColumnBandsGiveTheScalarTwinsValues) {
  ZKEL_SKIP_UNLESS_PROCESSOR_RUNS(GetParam().path);
  const CRowKernels& k = GetParam();
  // Widths below, at and across the runs of blocks side by side, and the tails after them.
  for (const I64 w : {k.minimumColumns, I64{255}, I64{256}, I64{257}, I64{300}, I64{513}, I64{1000}}) {
    for (const I64 h : {I64{1}, I64{9}, I64{40}}) {
      for (const CSmoothCase& c : {CSmoothCase{64, 1, 0, 0}, CSmoothCase{64, 16384, 18, 1},
                                   CSmoothCase{96, 32767, 19, 0}, CSmoothCase{23, -16384, 17, 1}}) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h << " pole " << c.pole << " gain " << c.gain);
        const I64 pitch = w + kGuard;
        const auto seed = static_cast<unsigned>(w * 3 + h + c.pole);
        // Sample values stop at 32640, which is 255 x 128, and so stay 127 short of the signed
        // 16-bit limit.
        std::vector<std::int16_t> vector = RandomRows<std::int16_t>(pitch, h, -32640, 32640, seed);
        std::vector<std::int16_t> twin = vector;
        k.smoothColumnsS16(vector.data(), w, h, pitch, c.pole, 7, c.gain, c.outputShift, c.fastPath);
        IirSmoothColumnsS16Scalar(twin.data(), w, h, pitch, c.pole, 7, c.gain, c.outputShift, c.fastPath);
        ASSERT_EQ(vector, twin);
        std::vector<std::uint16_t> unsignedVector = RandomRows<std::uint16_t>(pitch, h, 0, 32640, seed + 1);
        std::vector<std::uint16_t> unsignedTwin = unsignedVector;
        k.smoothColumnsU16(unsignedVector.data(), w, h, pitch, c.pole, 7, c.gain, c.outputShift, c.fastPath);
        IirSmoothColumnsU16Scalar(unsignedTwin.data(), w, h, pitch, c.pole, 7, c.gain, c.outputShift, c.fastPath);
        ASSERT_EQ(unsignedVector, unsignedTwin);

        const std::vector<std::uint8_t> bytes = RandomRows<std::uint8_t>(pitch, h, 0, 255, seed + 2);
        const std::vector<std::int16_t> words = RandomRows<std::int16_t>(pitch, h, -32640, 32640, seed + 3);
        IirBandArgs args;
        args.width = w;
        args.height = h;
        args.sourcePitch = pitch;
        args.destinationPitch = pitch;
        args.pole = c.pole;
        args.fastPath = c.fastPath;
        // The first pass runs the Y derivative on the bytes, the second the mode 2 derivative on
        // the signed words. Both passes share the sizes, pole and flag set above.
        for (const bool mixed : {false, true}) {
          args.source = mixed ? static_cast<const void*>(words.data()) : static_cast<const void*>(bytes.data());
          args.gain = mixed ? c.gain : 1;
          // The mixed pass uses a shift of at least 17: the first case's 0 becomes 17, while 18,
          // 19 and 17 stay as they are. The Y derivative pass runs with gain 1 and shift 0.
          args.outputShift = mixed ? static_cast<std::uint8_t>(c.outputShift < 17 ? 17 : c.outputShift) : 0;
          // Fresh buffers for each pass, so results of the Y derivative cannot hide samples that
          // the mixed derivative fails to write.
          std::vector<std::int16_t> out(static_cast<std::size_t>(pitch * h), kSentinel);
          std::vector<std::int16_t> outTwin = out;
          args.destination = out.data();
          (mixed ? k.deriveMode2 : k.deriveY)(nullptr, &args);
          args.destination = outTwin.data();
          (mixed ? IirDeriveMode2BandScalar : IirDeriveYBandScalar)(nullptr, &args);
          ASSERT_EQ(out, outTwin) << (mixed ? "mixed derivative" : "Y derivative");
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, RowLanesTest, ::testing::ValuesIn(kKernels),
                         [](const ::testing::TestParamInfo<CRowKernels>& info) {
                           // The path name becomes part of the test name, so it must be unique
                           // within the table and made of characters that GoogleTest accepts
                           // there.
                           return zkeltest::CodePathName(info.param.path);
                         });

}  // namespace
