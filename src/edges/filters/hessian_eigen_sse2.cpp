// The 128-bit eigenvalue and orientation task: eight 16-bit lanes per register, sixteen samples
// per step. Every decision inside a step is a comparison mask; each combination of alignment,
// code and option word, and row tail, is its own loop.
#include <emmintrin.h>

#include <cstdint>

#include "edges/filters/hessian_eigen_simd.h"

namespace {

using I64 = std::int64_t;

// ---- Accesses ----------------------------------------------------------------------------------

// A 16-byte load from, and a 16-byte store to, an address of any alignment, as two 8-byte halves.
inline __m128i LoadPair16(const void* p) {
  const auto* bytes = static_cast<const unsigned char*>(p);
  const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
  const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + 8));
  return _mm_unpacklo_epi64(low, high);
}
inline void CopyPair16(void* p, __m128i v) {
  auto* bytes = static_cast<unsigned char*>(p);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes), v);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + 8), _mm_unpackhi_epi64(v, v));
}

template <bool Aligned>
inline __m128i Load(const void* p) {
  if constexpr (Aligned) {
    return _mm_load_si128(static_cast<const __m128i*>(p));
  } else {
    return LoadPair16(p);
  }
}
template <bool Aligned>
inline void Store(void* p, __m128i v) {
  if constexpr (Aligned) {
    _mm_store_si128(static_cast<__m128i*>(p), v);
  } else {
    CopyPair16(p, v);
  }
}

// ---- Arithmetic of eight lanes -----------------------------------------------------------------

// v where the mask lane is 0, w(-v) where it is all ones.
inline __m128i NegateWhere(__m128i v, __m128i mask) { return _mm_sub_epi16(_mm_xor_si128(v, mask), mask); }
// -1 lanes where v < 0.
inline __m128i Negative(__m128i v) { return _mm_srai_epi16(v, 15); }
inline __m128i Select(__m128i mask, __m128i ifTrue, __m128i ifFalse) {
  return _mm_or_si128(_mm_and_si128(mask, ifTrue), _mm_andnot_si128(mask, ifFalse));
}

// One digit of the integer square root: with d = 2^K and t = (2r + d) 2^K, where R >= t subtract
// t from R and add d to r.
template <int K>
inline void RootDigit(__m128i& r, __m128i& rest) {
  const __m128i digit = _mm_set1_epi16(static_cast<short>(1 << K));
  const __m128i trial = _mm_slli_epi16(_mm_add_epi16(_mm_add_epi16(r, r), digit), K);
  const __m128i above = _mm_cmpgt_epi16(trial, rest);  // t > R: the digit stays 0
  rest = _mm_sub_epi16(rest, _mm_andnot_si128(above, trial));
  r = _mm_add_epi16(r, _mm_andnot_si128(above, digit));
}

// One rotation of the CORDIC towards v = 0, by the angle `Angle` (atan(2^-K) in 1/128 codes).
template <int K, short Angle>
inline void CordicStep(__m128i& u, __m128i& v, __m128i& acc) {
  const __m128i sigma = Negative(v);  // -1 where v < 0
  acc = _mm_add_epi16(acc, NegateWhere(_mm_set1_epi16(Angle), sigma));
  const __m128i nextV = _mm_sub_epi16(v, _mm_srai_epi16(NegateWhere(u, sigma), K));
  const __m128i nextU = _mm_add_epi16(_mm_srai_epi16(NegateWhere(v, sigma), K), u);
  v = nextV;
  u = nextU;
}

// L' of eight samples: S + s 256 floor(sqrt(min((C^2 + a^2) >> 6, 32767))).
inline __m128i ScaledEigenvalue(__m128i a, __m128i b, __m128i c) {
  const __m128i half = _mm_srai_epi16(_mm_sub_epi16(a, b), 1);
  const __m128i trace = _mm_slli_epi16(_mm_add_epi16(a, b), 4);
  const __m128i low = _mm_unpacklo_epi16(c, half);
  const __m128i high = _mm_unpackhi_epi16(c, half);
  // C^2 + a^2 stays below 2^31; the pack saturates n to 32767.
  const __m128i n = _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(low, low), 6),
                                    _mm_srai_epi32(_mm_madd_epi16(high, high), 6));
  __m128i r = _mm_setzero_si128();
  __m128i rest = n;
  RootDigit<7>(r, rest);
  RootDigit<6>(r, rest);
  RootDigit<5>(r, rest);
  RootDigit<4>(r, rest);
  RootDigit<3>(r, rest);
  RootDigit<2>(r, rest);
  RootDigit<1>(r, rest);
  RootDigit<0>(r, rest);
  return _mm_add_epi16(trace, NegateWhere(_mm_slli_epi16(r, 8), Negative(trace)));
}

// The eigenvalue output: L', or w(+-floor(L'^2 / 65536) x 2) with the sign of L'.
template <bool Energy>
inline __m128i EigenvalueOutput(__m128i scaled) {
  if constexpr (Energy) {
    const __m128i q = _mm_slli_epi16(_mm_mulhi_epi16(scaled, scaled), 1);
    return NegateWhere(q, Negative(scaled));
  } else {
    return scaled;
  }
}

// The orientation code (in 16-bit lanes) of the eigenvector of L'.
inline __m128i OrientationCode(__m128i a, __m128i b, __m128i c, __m128i scaled) {
  const __m128i l = _mm_srai_epi16(scaled, 5);
  const __m128i d1 = _mm_sub_epi16(l, a);
  const __m128i d2 = _mm_sub_epi16(l, b);
  const __m128i m1 = NegateWhere(d1, Negative(d1));  // |-32768| stays -32768
  const __m128i m2 = NegateWhere(d2, Negative(d2));
  const __m128i first = _mm_cmpgt_epi16(m1, m2);
  const __m128i x = Select(first, c, d2);
  const __m128i y = Select(first, d1, c);

  const __m128i zero = _mm_setzero_si128();
  const __m128i varsigma = _mm_cmpgt_epi16(y, zero);  // -1 where y > 0
  const __m128i p = _mm_sub_epi16(zero, NegateWhere(_mm_slli_epi16(y, 3), varsigma));
  const __m128i s0 = Negative(p);
  __m128i u = NegateWhere(p, s0);
  __m128i v = NegateWhere(NegateWhere(_mm_slli_epi16(x, 3), varsigma), _mm_xor_si128(s0, _mm_set1_epi16(-1)));
  __m128i acc = NegateWhere(_mm_set1_epi16(8192), s0);
  CordicStep<0, 4096>(u, v, acc);
  CordicStep<1, 2418>(u, v, acc);
  CordicStep<2, 1277>(u, v, acc);
  CordicStep<3, 648>(u, v, acc);
  CordicStep<4, 325>(u, v, acc);
  CordicStep<5, 162>(u, v, acc);
  CordicStep<6, 81>(u, v, acc);
  acc = _mm_add_epi16(acc, NegateWhere(_mm_set1_epi16(40), Negative(v)));
  return _mm_srai_epi16(_mm_add_epi16(acc, _mm_set1_epi16(64)), 7);
}

// Sixteen orientation bytes from two groups of codes: 128 stays 128, the rest saturate to a byte.
inline __m128i OrientationBytes(__m128i low, __m128i high) {
  const __m128i saturated = _mm_packs_epi16(low, high);
  const __m128i c128 = _mm_set1_epi16(128);
  const __m128i exact = _mm_packs_epi16(_mm_cmpeq_epi16(low, c128), _mm_cmpeq_epi16(high, c128));
  return Select(exact, _mm_set1_epi8(static_cast<char>(0x80)), saturated);
}

// ---- Rows --------------------------------------------------------------------------------------

enum Choice { kEigen0, kEigen1, kBoth0, kBoth1, kOrientation };
enum Tail { kTailNone, kTailHalf, kTailFull };

template <int C>
constexpr bool kWantsEigenvalue = C != kOrientation;
template <int C>
constexpr bool kWantsOrientation = C == kBoth0 || C == kBoth1 || C == kOrientation;
template <int C>
constexpr bool kEnergy = C == kEigen1 || C == kBoth1;

struct RowPointers {
  const std::int16_t* a;
  const std::int16_t* b;
  const std::int16_t* c;
  std::int16_t* eigenvalue;
  std::uint8_t* orientation;
};

// Eight samples from column `column`: the eigenvalue output and the orientation codes.
template <bool Aligned, int C>
inline void Group(const RowPointers& p, I64 column, __m128i* eigenvalue, __m128i* code) {
  const __m128i a = Load<Aligned>(p.a + column);
  const __m128i b = Load<Aligned>(p.b + column);
  const __m128i c = Load<Aligned>(p.c + column);
  const __m128i scaled = ScaledEigenvalue(a, b, c);
  if constexpr (kWantsEigenvalue<C>) *eigenvalue = EigenvalueOutput<kEnergy<C>>(scaled);
  if constexpr (kWantsOrientation<C>) *code = OrientationCode(a, b, c, scaled);
}

// Sixteen samples from column `column`.
template <bool Aligned, int C>
inline void Step(const RowPointers& p, I64 column) {
  __m128i eigenvalue[2];
  __m128i code[2];
  Group<Aligned, C>(p, column, &eigenvalue[0], &code[0]);
  Group<Aligned, C>(p, column + 8, &eigenvalue[1], &code[1]);
  if constexpr (kWantsEigenvalue<C>) {
    Store<Aligned>(p.eigenvalue + column, eigenvalue[0]);
    Store<Aligned>(p.eigenvalue + column + 8, eigenvalue[1]);
  }
  if constexpr (kWantsOrientation<C>) Store<Aligned>(p.orientation + column, OrientationBytes(code[0], code[1]));
}

// One to eight columns left: the last eight eigenvalues, the last sixteen orientation bytes.
template <int C>
inline void HalfTail(const RowPointers& p, I64 sizeX) {
  __m128i eigenvalue;
  __m128i code[2];
  Group<false, C>(p, sizeX - 8, &eigenvalue, &code[1]);
  if constexpr (kWantsEigenvalue<C>) Store<false>(p.eigenvalue + sizeX - 8, eigenvalue);
  if constexpr (kWantsOrientation<C>) {
    __m128i unused;
    Group<false, kOrientation>(p, sizeX - 16, &unused, &code[0]);
    Store<false>(p.orientation + sizeX - 16, OrientationBytes(code[0], code[1]));
  }
}

struct BandView {
  RowPointers first;  // the band's first row
  I64 sizeX;
  I64 rows;
  I64 pitchA, pitchB, pitchC, pitchEigenvalue, pitchOrientation;
};

template <bool Aligned, int C, int T>
void Rows(const BandView& band) {
  const I64 steps = band.sizeX / 16;
  for (I64 row = 0; row < band.rows; ++row) {
    RowPointers p;
    p.a = band.first.a + row * band.pitchA;
    p.b = band.first.b + row * band.pitchB;
    p.c = band.first.c + row * band.pitchC;
    p.eigenvalue = kWantsEigenvalue<C> ? band.first.eigenvalue + row * band.pitchEigenvalue : nullptr;
    p.orientation = kWantsOrientation<C> ? band.first.orientation + row * band.pitchOrientation : nullptr;
    for (I64 step = 0; step < steps; ++step) Step<Aligned, C>(p, step * 16);
    if constexpr (T == kTailFull) {
      Step<false, C>(p, band.sizeX - 16);
    } else if constexpr (T == kTailHalf) {
      HalfTail<C>(p, band.sizeX);
    }
  }
}

template <bool Aligned, int C>
void ByTail(const BandView& band, int tail) {
  switch (tail) {
    case kTailNone:
      Rows<Aligned, C, kTailNone>(band);
      break;
    case kTailHalf:
      Rows<Aligned, C, kTailHalf>(band);
      break;
    default:
      Rows<Aligned, C, kTailFull>(band);
      break;
  }
}

template <bool Aligned>
void ByChoice(const BandView& band, int choice, int tail) {
  switch (choice) {
    case kEigen0:
      ByTail<Aligned, kEigen0>(band, tail);
      break;
    case kEigen1:
      ByTail<Aligned, kEigen1>(band, tail);
      break;
    case kBoth0:
      ByTail<Aligned, kBoth0>(band, tail);
      break;
    case kBoth1:
      ByTail<Aligned, kBoth1>(band, tail);
      break;
    default:
      ByTail<Aligned, kOrientation>(band, tail);
      break;
  }
}

bool Aligned16(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 15u) == 0; }

}  // namespace

void HessianEigenBandTask(const HessianEigenTaskRecord& r, std::int64_t band) {
  int choice = kOrientation;
  if (r.code == 5 || r.code == 8) {
    if (r.optionWord != 0 && r.optionWord != 1) return;
    if (r.code == 5) {
      choice = r.optionWord == 0 ? kEigen0 : kEigen1;
    } else {
      choice = r.optionWord == 0 ? kBoth0 : kBoth1;
    }
  } else if (r.code != 6) {
    return;
  }
  if (r.sizeX < 16) return;

  const I64 count = r.bandCount < 1 ? 1 : r.bandCount;
  const I64 perBand = r.sizeY / count;
  const I64 firstRow = band * perBand;
  BandView view;
  view.sizeX = r.sizeX;
  view.rows = band == count - 1 ? r.sizeY - firstRow : perBand;
  view.pitchA = r.pitchA;
  view.pitchB = r.pitchB;
  view.pitchC = r.pitchC;
  view.pitchEigenvalue = r.pitchEigenvalue;
  view.pitchOrientation = r.pitchOrientation;
  view.first.a = r.a + firstRow * r.pitchA;
  view.first.b = r.b + firstRow * r.pitchB;
  view.first.c = r.c + firstRow * r.pitchC;
  view.first.eigenvalue = r.eigenvalue != nullptr ? r.eigenvalue + firstRow * r.pitchEigenvalue : nullptr;
  view.first.orientation = r.orientation != nullptr ? r.orientation + firstRow * r.pitchOrientation : nullptr;

  const bool aligned = Aligned16(view.first.a) && Aligned16(view.first.b) && Aligned16(view.first.c) &&
                       Aligned16(view.first.eigenvalue) && Aligned16(view.first.orientation) &&
                       r.pitchA % 16 == 0 && r.pitchB % 16 == 0 && r.pitchC % 16 == 0 &&
                       r.pitchEigenvalue % 16 == 0 && r.pitchOrientation % 16 == 0;
  const I64 rest = r.sizeX % 16;
  const int tail = rest == 0 ? kTailNone : (rest > 8 ? kTailFull : kTailHalf);
  if (aligned) {
    ByChoice<true>(view, choice, tail);
  } else {
    ByChoice<false>(view, choice, tail);
  }
}
