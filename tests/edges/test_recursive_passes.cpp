/*
 * Checks one-dimensional recursive filter passes on small images. The derivative is a backward
 * recursion minus a forward one; the smoothing runs forward and then backward over its own result.
 * Expected values come from hand-worked lines, from a 64-bit recomputation of the byte recursion,
 * and from comparing row passes with column passes on transposed data. Input lives in CImage or,
 * for some float cases, in plain vectors, and reaches a pass as pointer, width, height and pitch.
 * Integer poles are numerators over 2^7, so 64 means 0.5, while the float passes take the fraction
 * itself.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "edges/recursive/recursive_passes.h"

namespace {

using Line = std::vector<std::int64_t>;

// An image of `width` x `height` samples at a pitch of width + 3, the padding set to a sentinel
// that no pass may touch.
template <typename T>
struct CImage {
  std::int64_t width;
  std::int64_t height;
  // Distance from one row to the next in samples, not bytes. It must stay declared before samples,
  // because members are initialised in declaration order and the constructor sizes samples from
  // it.
  std::int64_t pitch;
  std::vector<T> samples;
  // Fills the whole allocation with 77 first and then overwrites the visible part of each row. A 4
  // x 1 image thus holds seven samples, four of fill followed by three of 77.
  CImage(std::int64_t w, std::int64_t h, T fill = T{}) : width(w), height(h), pitch(w + 3), samples(pitch * h, T(77)) {
    for (std::int64_t y = 0; y < h; ++y)
      for (std::int64_t x = 0; x < w; ++x) At(x, y) = fill;
  }
  // Coordinates are not checked against width and height: an x from width to pitch - 1 lands in
  // the padding of that row.
  T& At(std::int64_t x, std::int64_t y) { return samples[static_cast<std::size_t>(y * pitch + x)]; }
  T* Data() { return samples.data(); }
  // The index is spelled out because At is non-const and cannot be called from a const method.
  bool PaddingIntact() const {
    for (std::int64_t y = 0; y < height; ++y)
      for (std::int64_t x = width; x < pitch; ++x)
        if (samples[static_cast<std::size_t>(y * pitch + x)] != T(77)) return false;
    return true;
  }
  // One row (along X) or one column (along Y) as 64-bit values.
  Line Row(std::int64_t y) {
    // Widening to 64 bits lets one expected Line serve signed and unsigned images: the bits of
    // 34464 stay positive when read from uint16_t and give -31072 when read from int16_t.
    Line l;
    for (std::int64_t x = 0; x < width; ++x) l.push_back(static_cast<std::int64_t>(At(x, y)));
    return l;
  }
  // Moves by the pitch, so a one-column image, whose pitch is 4, is read at samples 0, 4, 8 and so
  // on.
  Line Column(std::int64_t x) {
    Line l;
    for (std::int64_t y = 0; y < height; ++y) l.push_back(static_cast<std::int64_t>(At(x, y)));
    return l;
  }
};

// The line as a one-row image and as a one-column image.
template <typename T>
CImage<T> AsRow(const Line& line) {
  // The values have to lie in the range of T, or the cast changes the line before a pass sees it;
  // -300 needs int16_t and 60000 needs uint16_t.
  CImage<T> image(static_cast<std::int64_t>(line.size()), 1);
  for (std::size_t i = 0; i < line.size(); ++i) image.At(static_cast<std::int64_t>(i), 0) = static_cast<T>(line[i]);
  return image;
}
// The same line laid down the image. A column pass has to step four samples at a time here, and
// one that took its neighbours along the row would read the 77s.
template <typename T>
CImage<T> AsColumn(const Line& line) {
  CImage<T> image(1, static_cast<std::int64_t>(line.size()));
  for (std::size_t i = 0; i < line.size(); ++i) image.At(0, static_cast<std::int64_t>(i)) = static_cast<T>(line[i]);
  return image;
}

TEST(RecursivePassesTest, ByteDerivativeOfAStepAlongRowsAndColumns) {
  struct Case {
    std::uint32_t pole;
    Line expected;
  };
  // For pole 64 the backward recursion over the step gives 255 times 32, 64, 128, 128 and the
  // forward one 255 times 0, 0, 64, 96, which leaves 32, 64, 64, 32. For pole 32 it is 8, 32, 128,
  // 128 minus 0, 0, 96, 120. The output keeps the factor 128 of the recursions.
  const Case cases[] = {{64, {255 * 32, 255 * 64, 255 * 64, 255 * 32}}, {32, {255 * 8, 255 * 32, 255 * 32, 255 * 8}}};
  const Line step = {0, 0, 255, 255};
  for (const Case& c : cases) {
    auto rowIn = AsRow<std::uint8_t>(step);
    CImage<std::int16_t> rowOut(4, 1);
    // The final 7 is the number of fraction bits in the pole.
    IirDeriveRowsU8({rowIn.Data(), 4, 1, rowIn.pitch}, {rowOut.Data(), 4, 1, rowOut.pitch}, c.pole, 7);
    EXPECT_EQ(rowOut.Row(0), c.expected) << c.pole;
    EXPECT_TRUE(rowOut.PaddingIntact());

    auto columnIn = AsColumn<std::uint8_t>(step);
    CImage<std::int16_t> columnOut(1, 4);
    IirDeriveColumnsU8({columnIn.Data(), 1, 4, columnIn.pitch}, {columnOut.Data(), 1, 4, columnOut.pitch}, c.pole, 7);
    EXPECT_EQ(columnOut.Column(0), c.expected) << c.pole;
    EXPECT_TRUE(columnOut.PaddingIntact());
  }
}

TEST(RecursivePassesTest, SixteenBitSmoothingVectorsInPlaceAndApart) {
  struct Case {
    Line line;
    std::uint32_t pole;
    std::uint32_t outputShift;
    Line expected;
  };
  // The recursions round to nearest at each step. Pole 32 runs forward to 0, 0, 96, 120 and then
  // backward through 120, 102, 25.5 rounded to 26, and 26 / 4 = 6.5 rounded to 7. Pole 96 ends at
  // 3600, 4800, 6400, 7168 before the output shift, which rounds as well: 4800 / 128 = 37.5
  // becomes 38.
  const Case cases[] = {
      {{0, 0, 128, 128}, 64, 0, {20, 40, 80, 96}},
      {{0, 0, 128, 128}, 32, 0, {7, 26, 102, 120}},
      {{0, 0, 16384, 16384}, 96, 7, {28, 38, 50, 56}},
  };
  for (const Case& c : cases) {
    auto rowIn = AsRow<std::int16_t>(c.line);
    CImage<std::int16_t> rowOut(4, 1);
    // After the pole and its shift come the gain, here 1, and the output shift.
    IirSmoothRowsS16({rowIn.Data(), 4, 1, rowIn.pitch}, {rowOut.Data(), 4, 1, rowOut.pitch}, c.pole, 7, 1,
                     c.outputShift);
    EXPECT_EQ(rowOut.Row(0), c.expected) << c.pole;
    // This run overwrites rowIn, so it has to follow the one that reads rowIn as a separate
    // source.
    IirSmoothRowsS16({rowIn.Data(), 4, 1, rowIn.pitch}, {rowIn.Data(), 4, 1, rowIn.pitch}, c.pole, 7, 1, c.outputShift);
    EXPECT_EQ(rowIn.Row(0), c.expected) << c.pole << " in place";

    auto columnIn = AsColumn<std::int16_t>(c.line);
    CImage<std::int16_t> columnOut(1, 4);
    IirSmoothColumnsS16({columnIn.Data(), 1, 4, columnIn.pitch}, {columnOut.Data(), 1, 4, columnOut.pitch}, c.pole, 7,
                        1, c.outputShift);
    EXPECT_EQ(columnOut.Column(0), c.expected) << c.pole;
    IirSmoothColumnsS16({columnIn.Data(), 1, 4, columnIn.pitch}, {columnIn.Data(), 1, 4, columnIn.pitch}, c.pole, 7, 1,
                        c.outputShift);
    EXPECT_EQ(columnIn.Column(0), c.expected) << c.pole << " in place";
    EXPECT_TRUE(columnIn.PaddingIntact());

    // The unsigned passes give the same values for these non-negative lines.
    auto unsignedRow = AsRow<std::uint16_t>(c.line);
    IirSmoothRowsU16({unsignedRow.Data(), 4, 1, unsignedRow.pitch}, {unsignedRow.Data(), 4, 1, unsignedRow.pitch},
                     c.pole, 7, 1, c.outputShift);
    EXPECT_EQ(unsignedRow.Row(0), c.expected) << c.pole;
    auto unsignedColumn = AsColumn<std::uint16_t>(c.line);
    IirSmoothColumnsU16({unsignedColumn.Data(), 1, 4, unsignedColumn.pitch},
                        {unsignedColumn.Data(), 1, 4, unsignedColumn.pitch}, c.pole, 7, 1, c.outputShift);
    EXPECT_EQ(unsignedColumn.Column(0), c.expected) << c.pole;
  }
  // The 8-bit column smoothing reads bytes and writes signed 16-bit values.
  auto bytes = AsColumn<std::uint8_t>({0, 0, 128, 128});
  CImage<std::int16_t> out(1, 4);
  // The bytes are not scaled up on the way in: with gain 1 and shift 0 the result is that of the
  // 16-bit case with pole 32.
  IirSmoothColumnsU8({bytes.Data(), 1, 4, bytes.pitch}, {out.Data(), 1, 4, out.pitch}, 32, 7, 1, 0);
  EXPECT_EQ(out.Column(0), (Line{7, 26, 102, 120}));
}

TEST(RecursivePassesTest, SixteenBitDerivativeTruncatesItsScaledOutput) {
  // A = 32, 64, 128, 128 and C = 0, 0, 64, 96 for the rising line: A - C = 32, 64, 64, 32; times 3
  // over 64 gives 1.5, 3, 3, 1.5, floored; the falling line floors -1.5 to -2.
  struct Case {
    Line line;
    Line expected;
  };
  const Case cases[] = {{{0, 0, 128, 128}, {1, 3, 3, 1}}, {{128, 128, 0, 0}, {-2, -3, -3, -2}}};
  for (const Case& c : cases) {
    auto in = AsColumn<std::int16_t>(c.line);
    CImage<std::int16_t> out(1, 4);
    // Gain 3 and output shift 6. The smoothing passes add half a unit before they shift, but this
    // pass does not: 96 >> 6 is 1 and -96 >> 6 is -2.
    IirDeriveColumnsS16({in.Data(), 1, 4, in.pitch}, {out.Data(), 1, 4, out.pitch}, 64, 7, 3, 6);
    EXPECT_EQ(out.Column(0), c.expected);

    // The row pass has no output scaling.
    auto rowIn = AsRow<std::int16_t>(c.line);
    CImage<std::int16_t> rowOut(4, 1);
    IirDeriveRowsS16({rowIn.Data(), 4, 1, rowIn.pitch}, {rowOut.Data(), 4, 1, rowOut.pitch}, 64, 7);
    // Index 1 is the last sample before the step. The rising line has 64 - 0 there and the falling
    // one 64 - 128.
    EXPECT_EQ(rowOut.Row(0)[1], c.line[0] == 0 ? 64 : -64);
  }
}

TEST(RecursivePassesTest, FixedPointOutputKeepsTheLowSixteenBits) {
  // Equal samples pass the smoothing unchanged, so the gain of 1000 turns 100 into 100000, which
  // does not fit 16 bits. The low bits are 34464, or -31072 when read as signed.
  auto s = AsRow<std::int16_t>({100, 100});
  IirSmoothRowsS16({s.Data(), 2, 1, s.pitch}, {s.Data(), 2, 1, s.pitch}, 64, 7, 1000, 0);
  EXPECT_EQ(s.Row(0), (Line{100000 - 65536 - 65536, 100000 - 65536 - 65536}));  // no saturation
  auto u = AsRow<std::uint16_t>({100, 100});
  IirSmoothRowsU16({u.Data(), 2, 1, u.pitch}, {u.Data(), 2, 1, u.pitch}, 64, 7, 1000, 0);
  EXPECT_EQ(u.Row(0), (Line{100000 - 65536, 100000 - 65536}));
  // Large unsigned samples are read zero-extended: forward 60000, 30000; backward 45000, 30000
  // (sign extension would give 62768 in the second place).
  auto big = AsRow<std::uint16_t>({60000, 0});
  IirSmoothRowsU16({big.Data(), 2, 1, big.pitch}, {big.Data(), 2, 1, big.pitch}, 64, 7, 1, 0);
  EXPECT_EQ(big.Row(0), (Line{45000, 30000}));
}

TEST(RecursivePassesTest, ConstantAndSingleSampleLines) {
  // With one sample the first and the last element coincide, so both recursions consist of their
  // starting value; two samples add a single step.
  for (std::int64_t n : {1, 2, 9}) {
    auto bytes = AsRow<std::uint8_t>(Line(n, 200));
    CImage<std::int16_t> d(n, 1);
    // Both recursions hold a constant at its own value, 200 * 128 here, so their difference is 0
    // whatever the pole.
    IirDeriveRowsU8({bytes.Data(), n, 1, bytes.pitch}, {d.Data(), n, 1, d.pitch}, 100, 7);
    EXPECT_EQ(d.Row(0), Line(n, 0));
    auto column = AsColumn<std::uint8_t>(Line(n, 200));
    CImage<std::int16_t> dc(1, n);
    IirDeriveColumnsU8({column.Data(), 1, n, column.pitch}, {dc.Data(), 1, n, dc.pitch}, 100, 7);
    EXPECT_EQ(dc.Column(0), Line(n, 0));
    auto s16 = AsColumn<std::int16_t>(Line(n, -300));
    CImage<std::int16_t> ds(1, n);
    IirDeriveColumnsS16({s16.Data(), 1, n, s16.pitch}, {ds.Data(), 1, n, ds.pitch}, 100, 7, 5, 1);
    EXPECT_EQ(ds.Column(0), Line(n, 0));

    // Smoothing: a constant passes; then scaled by (x g + R) / 2^k.
    auto smooth = AsRow<std::int16_t>(Line(n, -300));
    IirSmoothRowsS16({smooth.Data(), n, 1, smooth.pitch}, {smooth.Data(), n, 1, smooth.pitch}, 100, 7, 1, 0);
    EXPECT_EQ(smooth.Row(0), Line(n, -300));
    // Works on the result of the call above, still -300 throughout. R is half of 2^2, so the value
    // is -898 >> 2 = -225.
    IirSmoothRowsS16({smooth.Data(), n, 1, smooth.pitch}, {smooth.Data(), n, 1, smooth.pitch}, 100, 7, 3, 2);
    EXPECT_EQ(smooth.Row(0), Line(n, (-900 + 2) >> 2));  // -224.5 floored

    std::vector<float> f(static_cast<std::size_t>(n), 3.5f);
    std::vector<float> out(f.size());
    // The vectors have no padding, so the pitch is n for the row image and 1 for the column image.
    // With pole 0.5 the arithmetic on 3.5 is exact in binary, which permits comparison for
    // equality.
    IirDeriveRowsFloat({f.data(), n, 1, n}, {out.data(), n, 1, n}, 0.5f);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    IirSmoothColumnsFloat({f.data(), 1, n, 1}, {f.data(), 1, n, 1}, 0.5f, 2.0f);
    for (float v : f) EXPECT_EQ(v, 7.0f);
  }
}

TEST(RecursivePassesTest, FloatPassesOfAStep) {
  const std::vector<float> step = {0.0f, 0.0f, 1.0f, 1.0f};
  std::vector<float> out(4);
  // Backward 0.25, 0.5, 1, 1 minus forward 0, 0, 0.5, 0.75. These are exact binary fractions, so
  // no tolerance is needed.
  IirDeriveRowsFloat({step.data(), 4, 1, 4}, {out.data(), 4, 1, 4}, 0.5f);
  EXPECT_EQ(out, (std::vector<float>{0.25f, 0.5f, 0.5f, 0.25f}));
  IirDeriveColumnsFloat({step.data(), 1, 4, 1}, {out.data(), 1, 4, 1}, 0.5f);
  EXPECT_EQ(out, (std::vector<float>{0.25f, 0.5f, 0.5f, 0.25f}));
  // Forward 0, 0, 0.5, 0.75; backward over it 0.15625, 0.3125, 0.625, 0.75; then times 2.
  IirSmoothRowsFloat({step.data(), 4, 1, 4}, {out.data(), 4, 1, 4}, 0.5f, 2.0f);
  EXPECT_EQ(out, (std::vector<float>{0.3125f, 0.625f, 1.25f, 1.5f}));
  std::vector<float> inPlace = step;
  IirSmoothColumnsFloat({inPlace.data(), 1, 4, 1}, {inPlace.data(), 1, 4, 1}, 0.5f, 2.0f);
  // out still holds the row smoothing, so this sets the in-place column pass against a row pass
  // with a separate destination.
  EXPECT_EQ(inPlace, out);
}

// Rows of an image and columns of its transpose give the same values, for every pass pair; and the
// 8-bit-to-float passes equal the float passes on the same samples.
TEST(RecursivePassesTest, RowsAndColumnsAgreeOnTransposedImages) {
  // The sides differ so that a pass which mixes up width and height shows.
  const std::int64_t w = 7, h = 5;
  CImage<std::uint8_t> bytes(w, h);
  CImage<std::uint8_t> bytesT(h, w);
  CImage<float> floats(w, h);
  CImage<float> floatsT(h, w);
  // The checks compare passes with one another, so they do not depend on which values rand
  // produces; the fixed seed just keeps a failure repeatable.
  std::srand(7);
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      const auto v = static_cast<std::uint8_t>(std::rand() % 256);
      bytes.At(x, y) = bytesT.At(y, x) = v;
      floats.At(x, y) = floatsT.At(y, x) = v;
    }
  }
  // The first argument must be the w x h image and the second its h x w counterpart. The
  // comparison is exact for float too, so a row pass and its column pass have to round in the same
  // way. Padding is looked at once the samples match.
  auto transposedEqual = [&](auto& a, auto& b) {
    for (std::int64_t y = 0; y < h; ++y)
      for (std::int64_t x = 0; x < w; ++x)
        if (a.At(x, y) != b.At(y, x)) return false;
    return a.PaddingIntact() && b.PaddingIntact();
  };
  // Divided by 128, these poles are exact in float, so the float passes further down run with the
  // same pole as the integer ones.
  for (std::uint32_t pole : {17u, 64u, 101u, 127u}) {
    CImage<std::int16_t> r(w, h), c(h, w);
    IirDeriveRowsU8({bytes.Data(), w, h, bytes.pitch}, {r.Data(), w, h, r.pitch}, pole, 7);
    IirDeriveColumnsU8({bytesT.Data(), h, w, bytesT.pitch}, {c.Data(), h, w, c.pitch}, pole, 7);
    EXPECT_TRUE(transposedEqual(r, c)) << "derive U8, pole " << pole;

    CImage<std::int16_t> r2(w, h), c2(h, w);
    // The derivative images become the source here, which gives the smoothing signed input.
    IirSmoothRowsS16({r.Data(), w, h, r.pitch}, {r2.Data(), w, h, r2.pitch}, pole, 7, 3, 4);
    IirSmoothColumnsS16({c.Data(), h, w, c.pitch}, {c2.Data(), h, w, c2.pitch}, pole, 7, 3, 4);
    EXPECT_TRUE(transposedEqual(r2, c2)) << "smooth S16, pole " << pole;

    CImage<std::uint16_t> ur(w, h), uc(h, w);
    // Bytes times 128 reach at most 32640, and the output shift of 7 takes the factor out again.
    for (std::int64_t y = 0; y < h; ++y)
      for (std::int64_t x = 0; x < w; ++x) ur.At(x, y) = uc.At(y, x) = static_cast<std::uint16_t>(bytes.At(x, y) * 128);
    IirSmoothRowsU16({ur.Data(), w, h, ur.pitch}, {ur.Data(), w, h, ur.pitch}, pole, 7, 1, 7);
    IirSmoothColumnsU16({uc.Data(), h, w, uc.pitch}, {uc.Data(), h, w, uc.pitch}, pole, 7, 1, 7);
    EXPECT_TRUE(transposedEqual(ur, uc)) << "smooth U16, pole " << pole;

    const float a = static_cast<float>(pole) / 128.0f;
    CImage<float> fr(w, h), fc(h, w), fb(w, h);
    IirDeriveRowsFloat({floats.Data(), w, h, floats.pitch}, {fr.Data(), w, h, fr.pitch}, a);
    IirDeriveColumnsFloat({floatsT.Data(), h, w, floatsT.pitch}, {fc.Data(), h, w, fc.pitch}, a);
    EXPECT_TRUE(transposedEqual(fr, fc)) << "derive float, pole " << pole;
    IirDeriveRowsU8ToFloat({bytes.Data(), w, h, bytes.pitch}, {fb.Data(), w, h, fb.pitch}, a);
    // Compares whole buffers, padding included, which works because both images have the same size
    // and sentinel. It has to happen before the smoothing below overwrites fr.
    EXPECT_EQ(fb.samples, fr.samples);
    IirDeriveColumnsU8ToFloat({bytesT.Data(), h, w, bytesT.pitch}, {fc.Data(), h, w, fc.pitch}, a);
    EXPECT_TRUE(transposedEqual(fb, fc)) << "derive U8 to float, pole " << pole;

    IirSmoothRowsFloat({floats.Data(), w, h, floats.pitch}, {fr.Data(), w, h, fr.pitch}, a, 1.5f);
    IirSmoothColumnsFloat({floatsT.Data(), h, w, floatsT.pitch}, {fc.Data(), h, w, fc.pitch}, a, 1.5f);
    EXPECT_TRUE(transposedEqual(fr, fc)) << "smooth float, pole " << pole;
    IirSmoothRowsU8ToFloat({bytes.Data(), w, h, bytes.pitch}, {fb.Data(), w, h, fb.pitch}, a, 1.5f);
    EXPECT_EQ(fb.samples, fr.samples);
    IirSmoothColumnsU8ToFloat({bytesT.Data(), h, w, bytesT.pitch}, {fc.Data(), h, w, fc.pitch}, a, 1.5f);
    EXPECT_TRUE(transposedEqual(fb, fc)) << "smooth U8 to float, pole " << pole;
  }
}

// The 8-bit derivative of a step of 255 stays within -32640 to 32640 for every pole byte, and
// equals the closed form floor(A[i+1] a / 128) - floor(C[i-1] a / 128) computed in 64 bits.
TEST(RecursivePassesTest, ByteDerivativeOfAStepNeverWraps) {
  const std::int64_t n = 12;
  for (const bool rising : {true, false}) {
    Line x(n);
    // Comparing with rising swaps the halves: the rising step has 255 at indexes 6 to 11, the
    // falling one at 0 to 5.
    for (std::int64_t i = 0; i < n; ++i) x[i] = (i >= n / 2) == rising ? 255 : 0;
    auto in = AsRow<std::uint8_t>(x);
    // Pole 0 reduces both recursions to x[i] * 128 and the result to 0. Pole 127 comes closest to
    // the limit: at index 5 of the rising step A is (32640 * 127) >> 7 = 32385 and C is 0, which
    // still fits int16_t.
    for (std::int64_t a = 0; a <= 127; ++a) {
      CImage<std::int16_t> out(n, 1);
      IirDeriveRowsU8({in.Data(), n, 1, in.pitch}, {out.Data(), n, 1, out.pitch}, static_cast<std::uint32_t>(a), 7);
      // A is the backward and C the forward recursion, both carrying samples times 128. The term
      // x[i] * (128 - a) occurs in both and cancels, which leaves the closed form above.
      Line A(n), C(n);
      A[n - 1] = x[n - 1] * 128;
      for (std::int64_t i = n - 2; i >= 0; --i) A[i] = ((A[i + 1] * a) >> 7) + x[i] * (128 - a);
      C[0] = x[0] * 128;
      for (std::int64_t i = 1; i < n; ++i) C[i] = ((C[i - 1] * a) >> 7) + x[i] * (128 - a);
      for (std::int64_t i = 0; i < n; ++i) {
        EXPECT_LE(std::abs(A[i] - C[i]), 32640);
        // The fatal form ends the test at the first mismatch instead of repeating it for up to
        // 3072 samples.
        ASSERT_EQ(out.At(i, 0), A[i] - C[i]) << "pole " << a << " at " << i;
      }
    }
  }
}

}  // namespace
