// 32-byte vector band kernels of the recursive filters and their row kernels across rows.
//
// This unit is compiled for AVX2 and must stay free of inline code shared with other units (no
// standard-library templates): a copy of such code compiled here could be the one the linker keeps
// for the whole program.
#include <immintrin.h>

#include <cstdint>

#include "edges/recursive/recursive_kernels_avx2.h"
#include "edges/recursive/recursive_kernels_body.h"

namespace {

using I64 = std::int64_t;
namespace rk = recursive_kernels;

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

// The 32-byte operations of the kernel bodies (edges/recursive/recursive_kernels_body.h).
struct CAvx2Lanes {
  using Reg = __m256i;
  using Count = __m128i;
  static constexpr int kLanes = 16;

  static Reg Load(const std::int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void Store(std::int16_t* p, Reg v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static Reg Set16(std::int16_t v) { return _mm256_set1_epi16(v); }
  static Reg Set32(std::int32_t v) { return _mm256_set1_epi32(v); }
  static Count ShiftCount(int n) { return _mm_cvtsi32_si128(n); }
  static Reg Add16(Reg a, Reg b) { return _mm256_add_epi16(a, b); }
  static Reg Adds16(Reg a, Reg b) { return _mm256_adds_epi16(a, b); }
  static Reg Sub16(Reg a, Reg b) { return _mm256_sub_epi16(a, b); }
  static Reg Add32(Reg a, Reg b) { return _mm256_add_epi32(a, b); }
  static Reg Mullo16(Reg a, Reg b) { return _mm256_mullo_epi16(a, b); }
  static Reg MulhiEpi16(Reg a, Reg b) { return _mm256_mulhi_epi16(a, b); }
  static Reg MulhiEpu16(Reg a, Reg b) { return _mm256_mulhi_epu16(a, b); }
  static Reg Madd16(Reg a, Reg b) { return _mm256_madd_epi16(a, b); }
  static Reg UnpackLo16(Reg a, Reg b) { return _mm256_unpacklo_epi16(a, b); }
  static Reg UnpackHi16(Reg a, Reg b) { return _mm256_unpackhi_epi16(a, b); }
  static Reg PacksEpi32(Reg a, Reg b) { return _mm256_packs_epi32(a, b); }
  static Reg Srli16(Reg v, int n) { return _mm256_srli_epi16(v, n); }
  static Reg Slli16(Reg v, int n) { return _mm256_slli_epi16(v, n); }
  static Reg Srai16(Reg v, int n) { return _mm256_srai_epi16(v, n); }
  static Reg Srai32(Reg v, int n) { return _mm256_srai_epi32(v, n); }
  static Reg Sra16(Reg v, Count n) { return _mm256_sra_epi16(v, n); }
  static Reg Sra32(Reg v, Count n) { return _mm256_sra_epi32(v, n); }
  static Reg Slli32(Reg v, int n) { return _mm256_slli_epi32(v, n); }
  static Reg Xor(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
  static Reg AvgEpu16(Reg a, Reg b) { return _mm256_avg_epu16(a, b); }
  static Reg Mullo32(Reg a, Reg b) { return _mm256_mullo_epi32(a, b); }
  static Reg UnpackLo32(Reg a, Reg b) { return _mm256_unpacklo_epi32(a, b); }
  static Reg UnpackHi32(Reg a, Reg b) { return _mm256_unpackhi_epi32(a, b); }
  static Reg UnpackLo64(Reg a, Reg b) { return _mm256_unpacklo_epi64(a, b); }
  static Reg UnpackHi64(Reg a, Reg b) { return _mm256_unpackhi_epi64(a, b); }

  // Sixteen samples of a row in the lanes.
  static Reg LoadSamples(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static Reg LoadSamples(const std::int16_t* p) { return Load(p); }
  // Register r lane j becomes register j lane r: the 8 x 8 transposes of the four quarters within
  // the halves, then the halves of registers j and j + 8 exchanged.
  static void Transpose(Reg* r) {
    rk::TransposeWithinHalves<CAvx2Lanes>(r);
    rk::TransposeWithinHalves<CAvx2Lanes>(r + 8);
    for (int j = 0; j < 8; ++j) {
      const Reg top = r[j];
      r[j] = _mm256_permute2x128_si256(top, r[j + 8], 0x20);
      r[j + 8] = _mm256_permute2x128_si256(top, r[j + 8], 0x31);
    }
  }

  // 16 bytes widen into one register (across the two halves).
  template <int R>
  static void WidenBytes(const std::uint8_t* p, Reg* x) {
    for (int j = 0; j < R; ++j) {
      x[j] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j)));
    }
  }
  // The lanes of `value` that the mask selects, those of `old` elsewhere.
  static Reg Select(Reg mask, Reg value, Reg old) { return _mm256_blendv_epi8(old, value, mask); }
  // Register j (0 or 1) of the mask that selects the last c of 32 columns.
  static Reg TailSelect(int c, int j) {
    const int lanes = j == 0 ? (c > 16 ? c - 16 : 0) : (c < 16 ? c : 16);
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(kLaneMasks.lanes[lanes]));
  }
};

}  // namespace

[[gnu::flatten]] void IirDeriveXBandTaskAvx2(CIirKernelSet* /*kernelSet*/, const IirBandArgs* args) {
  if (!rk::DeriveXRowsAcross<CAvx2Lanes>(args)) rk::DeriveXRows<CAvx2Lanes>(args);
}

[[gnu::flatten]] void IirDeriveYBandTaskAvx2(CIirKernelSet* /*kernelSet*/, const IirBandArgs* args) {
  rk::DeriveYBand<CAvx2Lanes>(args);
}

[[gnu::flatten]] void IirDeriveMode2BandTaskAvx2(CIirKernelSet* /*kernelSet*/, const IirBandArgs* args) {
  rk::DeriveMode2Band<CAvx2Lanes>(args);
}

[[gnu::flatten]] void IirSmoothColumnsS16Avx2(std::int16_t* destination, std::int64_t width, std::int64_t height,
                             std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift, std::int64_t gain,
                             std::uint8_t outputShift, std::uint8_t fastPath) {
  rk::SmoothColumns<CAvx2Lanes>(destination, width, height, destinationPitch, pole, shift, gain, outputShift,
                                fastPath);
}

[[gnu::flatten]] void IirSmoothColumnsU16Avx2(std::uint16_t* destination, std::int64_t width, std::int64_t height,
                             std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift, std::int64_t gain,
                             std::uint8_t outputShift, std::uint8_t fastPath) {
  // Samples below 32768 are the same as signed ones.
  rk::SmoothColumns<CAvx2Lanes>(reinterpret_cast<std::int16_t*>(destination), width, height, destinationPitch, pole,
                                shift, gain, outputShift, fastPath);
}

[[gnu::flatten]] void IirSmoothRowsS16BandAvx2(std::int16_t* destination, std::int64_t width, std::int64_t height,
                              std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift,
                              std::int64_t gain, std::uint8_t outputShift, std::uint8_t fastPath) {
  if (!rk::SmoothRowsAcross<CAvx2Lanes>(destination, width, height, destinationPitch, pole, shift, gain, outputShift,
                                        fastPath)) {
    rk::SmoothRows<CAvx2Lanes>(destination, width, height, destinationPitch, pole, shift, gain, outputShift, fastPath);
  }
}

[[gnu::flatten]] void IirSmoothRowsU16BandAvx2(std::uint16_t* destination, std::int64_t width, std::int64_t height,
                              std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift,
                              std::int64_t gain, std::uint8_t outputShift, std::uint8_t fastPath) {
  // Samples below 32768 are the same as signed ones.
  if (!rk::SmoothRowsAcross<CAvx2Lanes>(reinterpret_cast<std::int16_t*>(destination), width, height,
                                        destinationPitch, pole, shift, gain, outputShift, fastPath)) {
    rk::SmoothRows<CAvx2Lanes>(destination, width, height, destinationPitch, pole, shift, gain, outputShift, fastPath);
  }
}

[[gnu::flatten]] void IirSmoothColumnsS16Avx2Task(CIirKernelSet* /*kernelSet*/, const IirBandArgs* r) {
  IirSmoothColumnsS16Avx2(r->destination, r->width, r->height, r->destinationPitch, r->pole, r->shift, r->gain,
                          r->outputShift, r->fastPath);
}

[[gnu::flatten]] void IirSmoothColumnsU16Avx2Task(CIirKernelSet* /*kernelSet*/, const IirBandArgs* r) {
  IirSmoothColumnsU16Avx2(reinterpret_cast<std::uint16_t*>(r->destination), r->width, r->height,
                          r->destinationPitch, r->pole, r->shift, r->gain, r->outputShift, r->fastPath);
}

[[gnu::flatten]] void IirSmoothRowsS16Avx2Task(CIirKernelSet* /*kernelSet*/, const IirBandArgs* r) {
  IirSmoothRowsS16BandAvx2(r->destination, r->width, r->height, r->destinationPitch, r->pole, r->shift, r->gain,
                           r->outputShift, r->fastPath);
}

[[gnu::flatten]] void IirSmoothRowsU16Avx2Task(CIirKernelSet* /*kernelSet*/, const IirBandArgs* r) {
  IirSmoothRowsU16BandAvx2(reinterpret_cast<std::uint16_t*>(r->destination), r->width, r->height,
                           r->destinationPitch, r->pole, r->shift, r->gain, r->outputShift, r->fastPath);
}
