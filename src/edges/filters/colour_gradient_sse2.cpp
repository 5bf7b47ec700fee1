// The 128-bit colour gradient tasks (four pixels per vector) and the floating-point guard of their
// drivers.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

#include "edges/filters/colour_gradient.h"

namespace {

using I64 = std::int64_t;

// Rows of band `band` of `count` bands over `sizeY` rows.
struct RowRange {
  I64 first = 0;
  I64 rows = 0;
};
// All bands but the last get sizeY / count rows, rounded down, and the last takes what remains.
// With 10 rows in 4 bands, bands 0 to 2 get 2 rows each and band 3 starts at row 6 with 4 rows.
// With fewer rows than bands the last band does all the work. The band index has to lie in 0 to
// count - 1.
RowRange BandRows(I64 band, I64 count, I64 sizeY) {
  if (count < 1) count = 1;
  const I64 perBand = sizeY / count;
  RowRange range;
  range.first = band * perBand;
  range.rows = band == count - 1 ? sizeY - range.first : perBand;
  return range;
}

// P(x) = 0.001179 (373.5887 x - 181.4849 - x^2): the arctangent in codes of x / 100, for x in
// 0 to 100.
inline __m128 ArcTangentPolynomial(__m128 x) {
  // P(0) is about -0.21 and P(100) about 32.04, one eighth of a 256-code turn; Gradient corrects
  // the low end itself.
  const __m128 linear = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(373.5887f), x), _mm_set1_ps(181.4849f));
  return _mm_mul_ps(_mm_set1_ps(0.001179f), _mm_sub_ps(linear, _mm_mul_ps(x, x)));
}

// Works bit by bit, so a mask lane must be all ones or all zeros, as the SSE comparisons give it.
// A NaN in the lane not chosen is masked out.
inline __m128 Select(__m128 mask, __m128 ifTrue, __m128 ifFalse) {
  return _mm_or_ps(_mm_and_ps(mask, ifTrue), _mm_andnot_ps(mask, ifFalse));
}

// Lane i of both members belongs to pixel i. The code is still an unrounded float here: FloatBand
// stores it as it is, S16Band rounds it to a byte.
struct Gradient4 {
  __m128 magnitude;
  __m128 code;
};

// Magnitude and orientation code of four pixels from their six derivative samples.
inline Gradient4 Gradient(const __m128 (&x)[3], const __m128 (&y)[3], bool energy) {
  // The products are summed over the three bands before anything else, so bands with opposite
  // signs reinforce each other instead of cancelling. For x = (3, 0, 0) and y = (4, 0, 0) this
  // gives gxx 9, gyy 16 and gxy 12.
  const __m128 gxx = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x[0], x[0]), _mm_mul_ps(x[1], x[1])), _mm_mul_ps(x[2], x[2]));
  const __m128 gyy = _mm_add_ps(_mm_add_ps(_mm_mul_ps(y[0], y[0]), _mm_mul_ps(y[1], y[1])), _mm_mul_ps(y[2], y[2]));
  const __m128 gxy = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x[0], y[0]), _mm_mul_ps(x[1], y[1])), _mm_mul_ps(x[2], y[2]));
  const __m128 difference = _mm_sub_ps(gxx, gyy);
  // A sum of two squares, so the square root below never sees a negative operand; 4 * 144 + 49 =
  // 625 in the example.
  const __m128 under =
      _mm_add_ps(_mm_mul_ps(_mm_set1_ps(4.0f), _mm_mul_ps(gxy, gxy)), _mm_mul_ps(difference, difference));
  // The larger eigenvalue of [[gxx, gxy], [gxy, gyy]]: (25 + 9 + 16) / 2 = 25 in the example.
  const __m128 lambda = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_sqrt_ps(under), gxx), gyy), _mm_set1_ps(0.5f));

  Gradient4 out;
  // The energy form is lambda / 128, the other 16 times its square root: 0.195 against 80 for a
  // lambda of 25.
  out.magnitude = energy ? _mm_mul_ps(lambda, _mm_set1_ps(0.0078125f))
                         : _mm_mul_ps(_mm_sqrt_ps(lambda), _mm_set1_ps(16.0f));

  // Only the sign bit is set in -0.0f, so XOR with it negates and ANDNOT with it takes the
  // absolute value.
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 epsilon = _mm_set1_ps(0.0001f);
  const __m128 negativeEpsilon = _mm_set1_ps(-0.0001f);
  // The divisor -gxy, replaced by 0.0001 near zero.
  const __m128 negated = _mm_xor_ps(gxy, sign);
  // Covers gxy = 0 as well, where the division would have no finite result. The replacement is
  // positive, which agrees with h below being 0 for these lanes.
  const __m128 nearZero = _mm_and_ps(_mm_cmpgt_ps(negated, negativeEpsilon), _mm_cmplt_ps(negated, epsilon));
  const __m128 divisor = Select(nearZero, epsilon, negated);
  // The reciprocal is the fast approximate one, so an exact division here would change the low
  // digits of the codes. The example gives (9 - 25) / -12, about 1.33.
  const __m128 q = _mm_mul_ps(_mm_sub_ps(gxx, lambda), _mm_rcp_ps(divisor));
  const __m128 a = _mm_andnot_ps(sign, q);

  const __m128 hundred = _mm_set1_ps(100.0f);
  __m128 low = ArcTangentPolynomial(_mm_mul_ps(hundred, a));
  // The polynomial is negative near 0, so results under 0.5 are forced to 0; otherwise a purely
  // horizontal gradient would get about -0.21 instead of 0.
  low = _mm_and_ps(low, _mm_cmpge_ps(low, _mm_set1_ps(0.5f)));
  // Ratios above 1 use arctan(a) = 90 degrees - arctan(1 / a), with 64 codes for 90 degrees, which
  // keeps the argument of P within 0 to 100. For a = 0 the reciprocal is infinite and this lane
  // becomes NaN, but the selection below then takes low.
  const __m128 high =
      _mm_sub_ps(_mm_set1_ps(64.0f), ArcTangentPolynomial(_mm_mul_ps(hundred, _mm_rcp_ps(a))));
  // Both branches nearly meet at a = 1, with 32.04 from low and 31.96 from high.
  const __m128 v = Select(_mm_cmple_ps(a, _mm_set1_ps(1.0f)), low, high);
  const __m128 h = _mm_and_ps(_mm_cmple_ps(negated, negativeEpsilon), _mm_set1_ps(128.0f));
  const __m128 vh = _mm_add_ps(v, h);
  // A positive q mirrors the code. In the example v is 37.81 and h 128, so the code becomes
  // -165.81 and the next step lifts it to 90.19, about 127 degrees.
  __m128 code = Select(_mm_cmple_ps(q, _mm_setzero_ps()), vh, _mm_xor_ps(vh, sign));
  // Values from -0.5 up to 0 are left alone because they round to code 0; adding 256 would round
  // them to 256 instead.
  code = _mm_add_ps(code, _mm_and_ps(_mm_cmplt_ps(code, _mm_set1_ps(-0.5f)), _mm_set1_ps(256.0f)));
  out.code = code;
  return out;
}

// ---- Float bands -------------------------------------------------------------------------------

template <bool Aligned>
inline __m128 LoadFloats(const float* p) {
  // The aligned form faults on an address that is not a multiple of 16, so the choice must follow
  // the check in ColourGradientFloatBandTask.
  if constexpr (Aligned) {
    return _mm_load_ps(p);
  } else {
    return _mm_loadu_ps(p);
  }
}
template <bool Aligned>
inline void StoreFloats(float* p, __m128 v) {
  if constexpr (Aligned) {
    _mm_store_ps(p, v);
  } else {
    _mm_storeu_ps(p, v);
  }
}

inline __m128 LoadFloatsPartial(const float* p, I64 count) {
  // Copies just count samples, so nothing past the end of the row is read. The zero lanes go
  // through the arithmetic and their results are dropped on storing.
  float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  std::memcpy(lanes, p, static_cast<std::size_t>(count) * sizeof(float));
  return _mm_loadu_ps(lanes);
}
inline void StoreFloatsPartial(float* p, __m128 v, I64 count) {
  // Goes through a buffer so that the samples after the row's last pixel keep their values.
  float lanes[4];
  _mm_storeu_ps(lanes, v);
  std::memcpy(p, lanes, static_cast<std::size_t>(count) * sizeof(float));
}

template <bool Aligned>
void FloatBand(const ColourGradientTaskRecord& r, I64 firstRow, I64 rows) {
  const auto* x1 = static_cast<const float*>(r.x[0]) + firstRow * r.pitchX;
  const auto* x2 = static_cast<const float*>(r.x[1]) + firstRow * r.pitchX;
  const auto* x3 = static_cast<const float*>(r.x[2]) + firstRow * r.pitchX;
  const auto* y1 = static_cast<const float*>(r.y[0]) + firstRow * r.pitchY;
  const auto* y2 = static_cast<const float*>(r.y[1]) + firstRow * r.pitchY;
  const auto* y3 = static_cast<const float*>(r.y[2]) + firstRow * r.pitchY;
  auto* magnitude = static_cast<float*>(r.magnitude);
  auto* angle = static_cast<float*>(r.angle);
  // The offset is added only to an output that exists, so that a null pointer stays null for the
  // tests in the loops. Pitches count samples, not bytes.
  if (magnitude != nullptr) magnitude += firstRow * r.pitchMagnitude;
  if (angle != nullptr) angle += firstRow * r.pitchAngle;
  const bool energy = r.optionWord == 1;

  const I64 groups = r.sizeX / 4;
  // Runs down all rows of a four-column strip before moving to the next strip. Pixels do not
  // depend on each other, so the order does not affect the result.
  for (I64 group = 0; group < groups; ++group) {
    const I64 c = group * 4;
    for (I64 row = 0; row < rows; ++row) {
      const I64 ox = row * r.pitchX + c;
      const I64 oy = row * r.pitchY + c;
      const __m128 x[3] = {LoadFloats<Aligned>(x1 + ox), LoadFloats<Aligned>(x2 + ox), LoadFloats<Aligned>(x3 + ox)};
      const __m128 y[3] = {LoadFloats<Aligned>(y1 + oy), LoadFloats<Aligned>(y2 + oy), LoadFloats<Aligned>(y3 + oy)};
      const Gradient4 g = Gradient(x, y, energy);
      if (magnitude != nullptr) StoreFloats<Aligned>(magnitude + row * r.pitchMagnitude + c, g.magnitude);
      if (angle != nullptr) StoreFloats<Aligned>(angle + row * r.pitchAngle + c, g.code);
    }
  }
  const I64 rest = r.sizeX - groups * 4;
  // One to three columns are left from here on: a width of 10 has two full groups and a rest of 2
  // starting at column 8.
  if (rest == 0) return;
  const I64 c = groups * 4;
  for (I64 row = 0; row < rows; ++row) {
    const I64 ox = row * r.pitchX + c;
    const I64 oy = row * r.pitchY + c;
    const __m128 x[3] = {LoadFloatsPartial(x1 + ox, rest), LoadFloatsPartial(x2 + ox, rest),
                         LoadFloatsPartial(x3 + ox, rest)};
    const __m128 y[3] = {LoadFloatsPartial(y1 + oy, rest), LoadFloatsPartial(y2 + oy, rest),
                         LoadFloatsPartial(y3 + oy, rest)};
    const Gradient4 g = Gradient(x, y, energy);
    if (magnitude != nullptr) StoreFloatsPartial(magnitude + row * r.pitchMagnitude + c, g.magnitude, rest);
    if (angle != nullptr) StoreFloatsPartial(angle + row * r.pitchAngle + c, g.code, rest);
  }
}

// Null counts as aligned, so an output that is not wanted does not rule out the aligned path.
bool Aligned16(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 15u) == 0; }

// ---- Signed 16-bit bands -----------------------------------------------------------------------

inline __m128 WidenFour(__m128i four16) {
  // Each sample is doubled into both halves of a 32-bit lane and the arithmetic shift brings it
  // down with its sign: -2 becomes 0xFFFEFFFE and then -2 again.
  return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(four16, four16), 16));
}
inline __m128 LoadS16(const std::int16_t* p) {
  return WidenFour(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
inline __m128 LoadS16Partial(const std::int16_t* p, I64 count) {
  std::int16_t lanes[4] = {0, 0, 0, 0};
  std::memcpy(lanes, p, static_cast<std::size_t>(count) * sizeof(std::int16_t));
  return LoadS16(lanes);
}

// Rounded to the nearest integer (ties to even), saturated to 16 bits: four samples in the low half.
inline __m128i MagnitudeS16(__m128 m) {
  // The conversion follows the rounding mode in MXCSR, so ties go to even only while that mode is
  // the default one. Samples of 16 bits keep both magnitude forms well inside the 32-bit range.
  const __m128i whole = _mm_cvtps_epi32(m);
  return _mm_packs_epi32(whole, whole);
}
// Rounded to the nearest integer (ties to even), saturated to 0 .. 255: four bytes in the low word.
inline std::uint32_t CodeBytes(__m128 code) {
  // A code that rounds to 256 is held at 255 by the last pack rather than wrapping to 0.
  const __m128i whole = _mm_cvtps_epi32(code);
  const __m128i words = _mm_packs_epi32(whole, whole);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

void S16Band(const ColourGradientTaskRecord& r, I64 firstRow, I64 rows) {
  const auto* x1 = static_cast<const std::int16_t*>(r.x[0]) + firstRow * r.pitchX;
  const auto* x2 = static_cast<const std::int16_t*>(r.x[1]) + firstRow * r.pitchX;
  const auto* x3 = static_cast<const std::int16_t*>(r.x[2]) + firstRow * r.pitchX;
  const auto* y1 = static_cast<const std::int16_t*>(r.y[0]) + firstRow * r.pitchY;
  const auto* y2 = static_cast<const std::int16_t*>(r.y[1]) + firstRow * r.pitchY;
  const auto* y3 = static_cast<const std::int16_t*>(r.y[2]) + firstRow * r.pitchY;
  auto* magnitude = static_cast<std::int16_t*>(r.magnitude);
  auto* angle = static_cast<std::uint8_t*>(r.angle);
  if (magnitude != nullptr) magnitude += firstRow * r.pitchMagnitude;
  if (angle != nullptr) angle += firstRow * r.pitchAngle;
  const bool energy = r.optionWord == 1;

  // Stores count pixels, 4 in the full groups and 1 to 3 in the rest. The vector store writes all
  // 16 bytes, hence eight lanes, of which only the first count are copied on.
  const auto store = [&](I64 row, I64 c, const Gradient4& g, I64 count) {
    if (magnitude != nullptr) {
      std::int16_t lanes[8];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), MagnitudeS16(g.magnitude));
      std::memcpy(magnitude + row * r.pitchMagnitude + c, lanes, static_cast<std::size_t>(count) * 2);
    }
    if (angle != nullptr) {
      // The first pixel is in the lowest byte, which comes first in memory on little-endian x86,
      // so copying count bytes keeps the pixel order.
      const std::uint32_t bytes = CodeBytes(g.code);
      std::memcpy(angle + row * r.pitchAngle + c, &bytes, static_cast<std::size_t>(count));
    }
  };

  const I64 groups = r.sizeX / 4;
  for (I64 group = 0; group < groups; ++group) {
    const I64 c = group * 4;
    for (I64 row = 0; row < rows; ++row) {
      const I64 ox = row * r.pitchX + c;
      const I64 oy = row * r.pitchY + c;
      const __m128 x[3] = {LoadS16(x1 + ox), LoadS16(x2 + ox), LoadS16(x3 + ox)};
      const __m128 y[3] = {LoadS16(y1 + oy), LoadS16(y2 + oy), LoadS16(y3 + oy)};
      store(row, c, Gradient(x, y, energy), 4);
    }
  }
  const I64 rest = r.sizeX - groups * 4;
  if (rest == 0) return;
  const I64 c = groups * 4;
  for (I64 row = 0; row < rows; ++row) {
    const I64 ox = row * r.pitchX + c;
    const I64 oy = row * r.pitchY + c;
    const __m128 x[3] = {LoadS16Partial(x1 + ox, rest), LoadS16Partial(x2 + ox, rest), LoadS16Partial(x3 + ox, rest)};
    const __m128 y[3] = {LoadS16Partial(y1 + oy, rest), LoadS16Partial(y2 + oy, rest), LoadS16Partial(y3 + oy, rest)};
    store(row, c, Gradient(x, y, energy), rest);
  }
}

}  // namespace

void ColourGradientFloatBandTask(const ColourGradientTaskRecord& r, std::int64_t band) {
  const RowRange range = BandRows(band, r.bandCount, r.sizeY);
  // Aligned accesses need every band start on 16 bytes and every row stride a multiple of 16 bytes.
  bool aligned = Aligned16(r.magnitude) && Aligned16(r.angle);
  for (int k = 0; k < 3; ++k) aligned = aligned && Aligned16(r.x[k]) && Aligned16(r.y[k]);
  // Four floats make 16 bytes, so a pitch divisible by 4 keeps each row, and with it each band
  // start, aligned once the base pointer is.
  aligned = aligned && r.pitchX % 4 == 0 && r.pitchY % 4 == 0 && (r.magnitude == nullptr || r.pitchMagnitude % 4 == 0) &&
            (r.angle == nullptr || r.pitchAngle % 4 == 0);
  if (aligned) {
    FloatBand<true>(r, range.first, range.rows);
  } else {
    FloatBand<false>(r, range.first, range.rows);
  }
}

void ColourGradientS16BandTask(const ColourGradientTaskRecord& r, std::int64_t band) {
  const RowRange range = BandRows(band, r.bandCount, r.sizeY);
  S16Band(r, range.first, range.rows);
}

// The previous state is read before the masks are set. Masking matters because Gradient can
// produce invalid operations in lanes it later discards, and these would trap if unmasked.
CMxcsrGuard::CMxcsrGuard() : m_saved(_mm_getcsr()) { _mm_setcsr(m_saved | kExceptionMasks); }

CMxcsrGuard::~CMxcsrGuard() {
  // Starts from the current register, so other control bits changed within the scope survive. Only
  // the exception masks go back to their saved values, and the bits in kClearedFlags end up
  // cleared even if they were set on entry.
  const std::uint32_t now = _mm_getcsr() & ~kClearedFlags;
  _mm_setcsr((now & ~kExceptionMasks) | (m_saved & kExceptionMasks));
}
