// 16-byte vector band kernels of the recursive filters, their row kernels across rows, and the
// landed row kernels (plain loops).
#include <emmintrin.h>

#include <array>
#include <cstdint>

#include "edges/recursive/recursive_kernels_body.h"
#include "edges/recursive/recursive_kernels_simd.h"

namespace {

using I64 = std::int64_t;
namespace rk = recursive_kernels;

// Lane masks of a 16-column block that select its last c lanes (c = 0 .. 15).
constexpr std::array<std::array<std::int16_t, 16>, 16> MakeTailMasks() {
  // The braces zero the table first, since a constant expression must not read or leave
  // uninitialised elements before C++20.
  std::array<std::array<std::int16_t, 16>, 16> masks{};
  for (int c = 0; c < 16; ++c) {
    // A selected lane is -1, that is all bits set, so that Select can use it as a bit mask. For c
    // = 3 lanes 13, 14 and 15 are selected; for c = 0 none is, and a full block of 16 has no
    // entry.
    for (int lane = 0; lane < 16; ++lane) masks[c][lane] = lane >= 16 - c ? std::int16_t{-1} : std::int16_t{0};
  }
  return masks;
}
// Each row is 32 bytes long, so the 16-byte alignment of the table carries over to both halves of
// every row, which the aligned load in TailSelect needs.
alignas(16) constexpr std::array<std::array<std::int16_t, 16>, 16> kTailMasks = MakeTailMasks();

// The 16-byte operations of the kernel bodies (edges/recursive/recursive_kernels_body.h).
struct CSse2Lanes {
  using Reg = __m128i;
  using Count = __m128i;
  static constexpr int kLanes = 8;

  // Loads and stores here are the unaligned forms, so a row or column block may start at any
  // sample.
  static Reg Load(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(std::int16_t* p, Reg v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static Reg Set16(std::int16_t v) { return _mm_set1_epi16(v); }
  static Reg Set32(std::int32_t v) { return _mm_set1_epi32(v); }
  // The count sits in the low 64 bits of a register, where Sra16 and Sra32 read it; one count
  // applies to all lanes, and a count beyond the lane width leaves only copies of the sign bit.
  static Count ShiftCount(int n) { return _mm_cvtsi32_si128(n); }
  static Reg Add16(Reg a, Reg b) { return _mm_add_epi16(a, b); }
  // Saturates where Add16 wraps: 32767 + 1 stays 32767 here but becomes -32768 there.
  static Reg Adds16(Reg a, Reg b) { return _mm_adds_epi16(a, b); }
  static Reg Sub16(Reg a, Reg b) { return _mm_sub_epi16(a, b); }
  static Reg Add32(Reg a, Reg b) { return _mm_add_epi32(a, b); }
  // The low half of a product is the same for signed and unsigned factors; interleaved with the
  // matching high half it gives the full 32-bit product. For example 300 * 300 = 90000 has high
  // half 1 and low half 24464.
  static Reg Mullo16(Reg a, Reg b) { return _mm_mullo_epi16(a, b); }
  static Reg MulhiEpi16(Reg a, Reg b) { return _mm_mulhi_epi16(a, b); }
  static Reg MulhiEpu16(Reg a, Reg b) { return _mm_mulhi_epu16(a, b); }
  // Multiplies signed 16-bit lanes and adds neighbouring products, so each 32-bit lane holds a0 *
  // b0 + a1 * b1.
  static Reg Madd16(Reg a, Reg b) { return _mm_madd_epi16(a, b); }
  static Reg UnpackLo16(Reg a, Reg b) { return _mm_unpacklo_epi16(a, b); }
  static Reg UnpackHi16(Reg a, Reg b) { return _mm_unpackhi_epi16(a, b); }
  // Narrows with signed saturation, so 40000 becomes 32767; the lanes of a land in the low half
  // and those of b in the high half.
  static Reg PacksEpi32(Reg a, Reg b) { return _mm_packs_epi32(a, b); }
  // Shifts in zeros, so it suits unsigned lanes only: -16 shifted by 4 gives 4095, while Srai16
  // gives -1.
  static Reg Srli16(Reg v, int n) { return _mm_srli_epi16(v, n); }
  static Reg Slli16(Reg v, int n) { return _mm_slli_epi16(v, n); }
  // Arithmetic shifts round towards minus infinity, so -5 shifted by 1 gives -3, not -2.
  static Reg Srai16(Reg v, int n) { return _mm_srai_epi16(v, n); }
  static Reg Srai32(Reg v, int n) { return _mm_srai_epi32(v, n); }
  static Reg Sra16(Reg v, Count n) { return _mm_sra_epi16(v, n); }
  static Reg Sra32(Reg v, Count n) { return _mm_sra_epi32(v, n); }
  static Reg Slli32(Reg v, int n) { return _mm_slli_epi32(v, n); }
  static Reg Xor(Reg a, Reg b) { return _mm_xor_si128(a, b); }
  // Gives (a + b + 1) >> 1 on unsigned lanes, with the sum held in 17 bits so that it cannot
  // overflow.
  static Reg AvgEpu16(Reg a, Reg b) { return _mm_avg_epu16(a, b); }
  static Reg UnpackLo32(Reg a, Reg b) { return _mm_unpacklo_epi32(a, b); }
  static Reg UnpackHi32(Reg a, Reg b) { return _mm_unpackhi_epi32(a, b); }
  static Reg UnpackLo64(Reg a, Reg b) { return _mm_unpacklo_epi64(a, b); }
  static Reg UnpackHi64(Reg a, Reg b) { return _mm_unpackhi_epi64(a, b); }
  // The low 32 bits of the lane products, from the 64-bit products of the even and the odd lanes.
  static Reg Mullo32(Reg a, Reg b) {
    // SSE2 has no 32-bit low multiply; this one multiplies lanes 0 and 2 only. It is unsigned, but
    // the low 32 bits kept below are also right for signed factors, modulo 2^32.
    const __m128i even = _mm_mul_epu32(a, b);
    // Shifting each 64-bit half down by 32 moves lanes 1 and 3 to where the multiply reads them.
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    // Each shuffle gathers the low words of its two products in lanes 0 and 1, and the interleave
    // restores the order 0, 1, 2, 3.
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
  }

  // Eight samples of a row in the lanes.
  static Reg LoadSamples(const std::uint8_t* p) {
    // Reads exactly 8 bytes, so it does not run past the eight samples; interleaving with zero
    // widens them to 0 .. 255.
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
  }
  static Reg LoadSamples(const std::int16_t* p) { return Load(p); }
  // Register r lane j becomes register j lane r.
  static void Transpose(Reg* r) { rk::TransposeWithinHalves<CSse2Lanes>(r); }

  // 16 bytes widen into two registers.
  template <int R>
  static void WidenBytes(const std::uint8_t* p, Reg* x) {
    // Every 16 bytes fill two registers, so an odd R would leave the last one unset.
    static_assert(R % 2 == 0);
    const __m128i zero = _mm_setzero_si128();
    for (int j = 0; j < R / 2; ++j) {
      // The loop reads 8 * R bytes in all, and all of them must be readable.
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
      x[2 * j] = _mm_unpacklo_epi8(bytes, zero);
      x[2 * j + 1] = _mm_unpackhi_epi8(bytes, zero);
    }
  }
  // The lanes of `value` that the mask selects, those of `old` elsewhere.
  static Reg Select(Reg mask, Reg value, Reg old) {
    // Works bit by bit, so each mask lane must be all ones or all zeros.
    return _mm_or_si128(_mm_and_si128(mask, value), _mm_andnot_si128(mask, old));
  }
  // Register j (0 or 1) of the mask that selects the last c of 16 columns.
  static Reg TailSelect(int c, int j) {
    // c must be 0 .. 15. For c = 10 register 0 selects lanes 6 and 7 and register 1 all eight of
    // its lanes.
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kTailMasks[c].data() + 8 * j));
  }
};

}  // namespace

// The flatten attribute asks for the calls in the body to be inlined, so the small lane wrappers
// cost no calls.
[[gnu::flatten]] void IirDeriveXBandTask(CIirKernelSet* kernelSet, const IirBandArgs* args) {
  // A false result hands the whole band, not a remainder, to the row loops.
  if (!rk::DeriveXRowsAcross<CSse2Lanes>(args)) IirDeriveXRowLoops(kernelSet, args);
}

[[gnu::flatten]] void IirDeriveXRowLoops(CIirKernelSet* /*kernelSet*/, const IirBandArgs* args) {
  rk::DeriveXRows<CSse2Lanes>(args);
}

[[gnu::flatten]] void IirDeriveYBandTask(CIirKernelSet* /*kernelSet*/, const IirBandArgs* args) {
  rk::DeriveYBand<CSse2Lanes>(args);
}

[[gnu::flatten]] void IirDeriveMode2BandTask(CIirKernelSet* /*kernelSet*/, const IirBandArgs* args) {
  rk::DeriveMode2Band<CSse2Lanes>(args);
}

[[gnu::flatten]] void IirSmoothColumnsS16Sse2(std::int16_t* destination, std::int64_t width, std::int64_t height,
                             std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift, std::int64_t gain,
                             std::uint8_t outputShift, std::uint8_t fastPath) {
  rk::SmoothColumns<CSse2Lanes>(destination, width, height, destinationPitch, pole, shift, gain, outputShift,
                                fastPath);
}

// The cast holds only under the sample limit: 40000 would be read as -25536. Access through the
// signed type of the same width is allowed by the aliasing rules.
[[gnu::flatten]] void IirSmoothColumnsU16Sse2(std::uint16_t* destination, std::int64_t width, std::int64_t height,
                             std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift, std::int64_t gain,
                             std::uint8_t outputShift, std::uint8_t fastPath) {
  // Samples below 32768 are the same as signed ones.
  rk::SmoothColumns<CSse2Lanes>(reinterpret_cast<std::int16_t*>(destination), width, height, destinationPitch, pole,
                                shift, gain, outputShift, fastPath);
}

[[gnu::flatten]] void IirSmoothRowsS16Band(std::int16_t* destination, std::int64_t width, std::int64_t height,
                          std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift, std::int64_t gain,
                          std::uint8_t outputShift, std::uint8_t fastPath) {
  // The pass runs in place, so the fallback is right only if a false result leaves the samples
  // unchanged; otherwise rows would be smoothed twice.
  if (!rk::SmoothRowsAcross<CSse2Lanes>(destination, width, height, destinationPitch, pole, shift, gain, outputShift,
                                        fastPath)) {
    IirSmoothRowLoopsS16(destination, width, height, destinationPitch, pole, shift, gain, outputShift, fastPath);
  }
}

[[gnu::flatten]] void IirSmoothRowsU16Band(std::uint16_t* destination, std::int64_t width, std::int64_t height,
                          std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift, std::int64_t gain,
                          std::uint8_t outputShift, std::uint8_t fastPath) {
  // Samples below 32768 are the same as signed ones.
  if (!rk::SmoothRowsAcross<CSse2Lanes>(reinterpret_cast<std::int16_t*>(destination), width, height,
                                        destinationPitch, pole, shift, gain, outputShift, fastPath)) {
    // The fallback gets the original unsigned pointer, so its loops work on the unsigned sample
    // type.
    IirSmoothRowLoopsU16(destination, width, height, destinationPitch, pole, shift, gain, outputShift, fastPath);
  }
}

[[gnu::flatten]] void IirSmoothRowLoopsS16(std::int16_t* destination, std::int64_t width, std::int64_t height,
                          std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift, std::int64_t gain,
                          std::uint8_t outputShift, std::uint8_t fastPath) {
  // The sample type of the loops follows from the pointer, signed here and unsigned in the twin
  // below.
  rk::SmoothRows<CSse2Lanes>(destination, width, height, destinationPitch, pole, shift, gain, outputShift, fastPath);
}

[[gnu::flatten]] void IirSmoothRowLoopsU16(std::uint16_t* destination, std::int64_t width, std::int64_t height,
                          std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift, std::int64_t gain,
                          std::uint8_t outputShift, std::uint8_t fastPath) {
  rk::SmoothRows<CSse2Lanes>(destination, width, height, destinationPitch, pole, shift, gain, outputShift, fastPath);
}
