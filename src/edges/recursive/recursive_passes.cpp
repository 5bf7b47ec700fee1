#include "edges/recursive/recursive_passes.h"

namespace {

using I64 = std::int64_t;
using U64 = std::uint64_t;

// 64-bit products and sums taken modulo 2^64, so that no argument can overflow a signed value.
// For the pole bytes and gains the callers pass, the results are the exact products and sums.
inline I64 Mul(I64 a, I64 b) { return static_cast<I64>(static_cast<U64>(a) * static_cast<U64>(b)); }
inline I64 Add(I64 a, I64 b) { return static_cast<I64>(static_cast<U64>(a) + static_cast<U64>(b)); }
inline I64 Sub(I64 a, I64 b) { return static_cast<I64>(static_cast<U64>(a) - static_cast<U64>(b)); }

// The low 16 bits of a value, as the 16-bit sample type T (int16_t or uint16_t).
template <typename T>
inline T Low16(I64 v) {
  return static_cast<T>(static_cast<std::uint16_t>(static_cast<U64>(v) & 0xFFFFu));
}

// Fixed-point constants of one pass: pole a, weight B = 2^s - a, rounding term r = 2^(s-1),
// output gain g and rounding term R = 2^(k-1) (0 for k = 0).
struct CFixed {
  I64 a;
  I64 b;
  I64 r;
  std::uint32_t s;
  I64 g;
  I64 outR;
  std::uint32_t k;

  CFixed(std::uint32_t pole, std::uint32_t shift, I64 gain = 1, std::uint32_t outputShift = 0)
      : a(static_cast<I64>(pole)),
        b(Sub(static_cast<I64>(U64{1} << (shift & 63)), static_cast<I64>(pole))),
        r(shift == 0 ? 0 : static_cast<I64>(U64{1} << ((shift - 1) & 63))),
        s(shift & 63),
        g(gain),
        outR(outputShift == 0 ? 0 : static_cast<I64>(U64{1} << ((outputShift - 1) & 63))),
        k(outputShift & 63) {}

  I64 One() const { return static_cast<I64>(U64{1} << s); }
  // floor(p a / 2^s) + x B: the derivative step over 8-bit samples taken as x 2^s.
  I64 ScaledStep(I64 p, I64 x) const { return Add(Mul(p, a) >> s, Mul(x, b)); }
  // floor((x B + p a) / 2^s): the derivative step over samples used as they are.
  I64 PlainStep(I64 p, I64 x) const { return Add(Mul(x, b), Mul(p, a)) >> s; }
  // floor((p a + x B + r) / 2^s): the rounded smoothing step.
  I64 SmoothStep(I64 p, I64 x) const { return Add(Add(Mul(p, a), Mul(x, b)), r) >> s; }
  // floor((z g + R) / 2^k): the rounded output scaling.
  I64 RoundedOutput(I64 z) const { return Add(Mul(z, g), outR) >> k; }
  // floor(d g / 2^k): the truncating output scaling.
  I64 TruncatedOutput(I64 d) const { return Mul(d, g) >> k; }
};

// ---- Fixed-point derivatives -------------------------------------------------------------------

// Row derivative: each row's backward recursion goes into the destination from right to left,
// then the forward recursion is subtracted from left to right. `scaled` chooses the step over
// 8-bit samples taken as x 2^s, else the step over samples used as they are.
template <typename In>
void DeriveRowsFixed(const In* source, std::int16_t* destination, I64 width, I64 height, I64 sourcePitch,
                     I64 destinationPitch, const CFixed& f, bool scaled) {
  for (I64 y = 0; y < height; ++y) {
    const In* x = source + y * sourcePitch;
    std::int16_t* d = destination + y * destinationPitch;
    const I64 last = width - 1;
    std::int16_t v = Low16<std::int16_t>(scaled ? Mul(x[last], f.One()) : I64{x[last]});
    d[last] = v;
    for (I64 i = last - 1; i >= 0; --i) {
      v = Low16<std::int16_t>(scaled ? f.ScaledStep(v, x[i]) : f.PlainStep(v, x[i]));
      d[i] = v;
    }
    v = Low16<std::int16_t>(scaled ? Mul(x[0], f.One()) : I64{x[0]});
    d[0] = Low16<std::int16_t>(Sub(d[0], v));
    for (I64 i = 1; i <= last; ++i) {
      v = Low16<std::int16_t>(scaled ? f.ScaledStep(v, x[i]) : f.PlainStep(v, x[i]));
      d[i] = Low16<std::int16_t>(Sub(d[i], v));
    }
  }
}

// Column derivative: the forward recursion of the whole image goes into the destination row by
// row (the top row as the start values); then each column, from the bottom row upwards, runs the
// backward recursion and replaces each stored value v by output(A - v).
template <typename In, typename Output>
void DeriveColumnsFixed(const In* source, std::int16_t* destination, I64 width, I64 height, I64 sourcePitch,
                        I64 destinationPitch, const CFixed& f, bool scaled, Output output) {
  for (I64 i = 0; i < width; ++i)
    destination[i] = Low16<std::int16_t>(scaled ? Mul(source[i], f.One()) : I64{source[i]});
  for (I64 y = 1; y < height; ++y) {
    const In* x = source + y * sourcePitch;
    const std::int16_t* above = destination + (y - 1) * destinationPitch;
    std::int16_t* d = destination + y * destinationPitch;
    for (I64 i = 0; i < width; ++i)
      d[i] = Low16<std::int16_t>(scaled ? f.ScaledStep(above[i], x[i]) : f.PlainStep(above[i], x[i]));
  }
  const I64 last = height - 1;
  for (I64 i = 0; i < width; ++i) {
    const In* x = source + i;
    std::int16_t* d = destination + i;
    std::int16_t v = Low16<std::int16_t>(scaled ? Mul(x[last * sourcePitch], f.One()) : I64{x[last * sourcePitch]});
    d[last * destinationPitch] = Low16<std::int16_t>(output(Sub(v, d[last * destinationPitch])));
    for (I64 y = last - 1; y >= 0; --y) {
      const I64 xv = x[y * sourcePitch];
      v = Low16<std::int16_t>(scaled ? f.ScaledStep(v, xv) : f.PlainStep(v, xv));
      d[y * destinationPitch] = Low16<std::int16_t>(output(Sub(v, d[y * destinationPitch])));
    }
  }
}

// ---- Fixed-point smoothing ---------------------------------------------------------------------

// One line of n samples at `step` samples apart: the forward recursion into the destination (the
// first sample copied), then the backward recursion over it, held in Out, and the scaled output.
// Each sample is read before its position is written, so source and destination may coincide.
template <typename In, typename Out>
void SmoothLineFixed(const In* x, I64 sourceStep, Out* d, I64 destinationStep, I64 n, const CFixed& f) {
  Out c = Low16<Out>(I64{x[0]});
  d[0] = c;
  for (I64 i = 1; i < n; ++i) {
    c = Low16<Out>(f.SmoothStep(c, x[i * sourceStep]));
    d[i * destinationStep] = c;
  }
  Out z = d[(n - 1) * destinationStep];
  d[(n - 1) * destinationStep] = Low16<Out>(f.RoundedOutput(z));
  for (I64 i = n - 2; i >= 0; --i) {
    z = Low16<Out>(f.SmoothStep(z, d[i * destinationStep]));
    d[i * destinationStep] = Low16<Out>(f.RoundedOutput(z));
  }
}

template <typename In, typename Out>
void SmoothRowsFixed(const In* source, Out* destination, I64 width, I64 height, I64 sourcePitch,
                     I64 destinationPitch, const CFixed& f) {
  for (I64 y = 0; y < height; ++y)
    SmoothLineFixed(source + y * sourcePitch, 1, destination + y * destinationPitch, 1, width, f);
}

template <typename In, typename Out>
void SmoothColumnsFixed(const In* source, Out* destination, I64 width, I64 height, I64 sourcePitch,
                        I64 destinationPitch, const CFixed& f) {
  for (I64 i = 0; i < width; ++i)
    SmoothLineFixed(source + i, sourcePitch, destination + i, destinationPitch, height, f);
}

// ---- Single precision --------------------------------------------------------------------------

// Each product is a separate float; the sum is formed afterwards (no contraction).
inline float Step(float weightOld, float old, float weightNew, float x) {
  const float p = weightOld * old;
  const float q = weightNew * x;
  return q + p;
}

template <typename In>
void DeriveRowsFloat(const In* source, float* destination, I64 width, I64 height, I64 sourcePitch,
                     I64 destinationPitch, float a) {
  const float b = 1.0f - a;
  for (I64 y = 0; y < height; ++y) {
    const In* x = source + y * sourcePitch;
    float* d = destination + y * destinationPitch;
    const I64 last = width - 1;
    float v = static_cast<float>(x[last]);
    d[last] = v;
    for (I64 i = last - 1; i >= 0; --i) {
      v = Step(a, v, b, static_cast<float>(x[i]));
      d[i] = v;
    }
    v = static_cast<float>(x[0]);
    d[0] = d[0] - v;
    for (I64 i = 1; i <= last; ++i) {
      v = Step(a, v, b, static_cast<float>(x[i]));
      d[i] = d[i] - v;
    }
  }
}

template <typename In>
void DeriveColumnsFloat(const In* source, float* destination, I64 width, I64 height, I64 sourcePitch,
                        I64 destinationPitch, float a) {
  const float b = 1.0f - a;
  for (I64 i = 0; i < width; ++i) destination[i] = static_cast<float>(source[i]);
  for (I64 y = 1; y < height; ++y) {
    const In* x = source + y * sourcePitch;
    const float* above = destination + (y - 1) * destinationPitch;
    float* d = destination + y * destinationPitch;
    for (I64 i = 0; i < width; ++i) d[i] = Step(a, above[i], b, static_cast<float>(x[i]));
  }
  const I64 last = height - 1;
  for (I64 i = 0; i < width; ++i) {
    const In* x = source + i;
    float* d = destination + i;
    float v = static_cast<float>(x[last * sourcePitch]);
    d[last * destinationPitch] = v - d[last * destinationPitch];
    for (I64 y = last - 1; y >= 0; --y) {
      v = Step(a, v, b, static_cast<float>(x[y * sourcePitch]));
      d[y * destinationPitch] = v - d[y * destinationPitch];
    }
  }
}

template <typename In>
void SmoothLineFloat(const In* x, I64 sourceStep, float* d, I64 destinationStep, I64 n, float a, float gain) {
  const float b = 1.0f - a;
  float c = static_cast<float>(x[0]);
  d[0] = c;
  for (I64 i = 1; i < n; ++i) {
    c = Step(a, c, b, static_cast<float>(x[i * sourceStep]));
    d[i * destinationStep] = c;
  }
  float z = d[(n - 1) * destinationStep];
  d[(n - 1) * destinationStep] = z * gain;
  for (I64 i = n - 2; i >= 0; --i) {
    z = Step(a, z, b, d[i * destinationStep]);
    d[i * destinationStep] = z * gain;
  }
}

template <typename In>
void SmoothRowsFloat(const In* source, float* destination, I64 width, I64 height, I64 sourcePitch,
                     I64 destinationPitch, float a, float gain) {
  for (I64 y = 0; y < height; ++y)
    SmoothLineFloat(source + y * sourcePitch, 1, destination + y * destinationPitch, 1, width, a, gain);
}

template <typename In>
void SmoothColumnsFloat(const In* source, float* destination, I64 width, I64 height, I64 sourcePitch,
                        I64 destinationPitch, float a, float gain) {
  for (I64 i = 0; i < width; ++i)
    SmoothLineFloat(source + i, sourcePitch, destination + i, destinationPitch, height, a, gain);
}

}  // namespace

void IirDeriveRowsU8(CImageView<const std::uint8_t> source, CImageView<std::int16_t> destination, std::uint32_t pole,
                     std::uint32_t shift) {
  DeriveRowsFixed(source.data, destination.data, source.width, source.height, source.pitch, destination.pitch,
                  CFixed(pole, shift), true);
}

void IirDeriveColumnsU8(CImageView<const std::uint8_t> source, CImageView<std::int16_t> destination, std::uint32_t pole,
                        std::uint32_t shift) {
  DeriveColumnsFixed(source.data, destination.data, source.width, source.height, source.pitch, destination.pitch,
                     CFixed(pole, shift), true, [](I64 d) { return d; });
}

void IirDeriveColumnsS16(CImageView<const std::int16_t> source, CImageView<std::int16_t> destination,
                         std::uint32_t pole, std::uint32_t shift, std::int64_t gain, std::uint32_t outputShift) {
  const CFixed f(pole, shift, gain, outputShift);
  DeriveColumnsFixed(source.data, destination.data, source.width, source.height, source.pitch, destination.pitch, f,
                     false, [&f](I64 d) { return f.TruncatedOutput(d); });
}

void IirDeriveRowsS16(CImageView<const std::int16_t> source, CImageView<std::int16_t> destination, std::uint32_t pole,
                      std::uint32_t shift) {
  DeriveRowsFixed(source.data, destination.data, source.width, source.height, source.pitch, destination.pitch,
                  CFixed(pole, shift), false);
}

void IirSmoothColumnsS16(CImageView<const std::int16_t> source, CImageView<std::int16_t> destination,
                         std::uint32_t pole, std::uint32_t shift, std::int64_t gain, std::uint32_t outputShift) {
  SmoothColumnsFixed(source.data, destination.data, source.width, source.height, source.pitch, destination.pitch,
                     CFixed(pole, shift, gain, outputShift));
}

void IirSmoothRowsS16(CImageView<const std::int16_t> source, CImageView<std::int16_t> destination, std::uint32_t pole,
                      std::uint32_t shift, std::int64_t gain, std::uint32_t outputShift) {
  SmoothRowsFixed(source.data, destination.data, source.width, source.height, source.pitch, destination.pitch,
                  CFixed(pole, shift, gain, outputShift));
}

void IirSmoothColumnsU16(CImageView<const std::uint16_t> source, CImageView<std::uint16_t> destination,
                         std::uint32_t pole, std::uint32_t shift, std::int64_t gain, std::uint32_t outputShift) {
  SmoothColumnsFixed(source.data, destination.data, source.width, source.height, source.pitch, destination.pitch,
                     CFixed(pole, shift, gain, outputShift));
}

void IirSmoothRowsU16(CImageView<const std::uint16_t> source, CImageView<std::uint16_t> destination, std::uint32_t pole,
                      std::uint32_t shift, std::int64_t gain, std::uint32_t outputShift) {
  SmoothRowsFixed(source.data, destination.data, source.width, source.height, source.pitch, destination.pitch,
                  CFixed(pole, shift, gain, outputShift));
}

void IirSmoothColumnsU8(CImageView<const std::uint8_t> source, CImageView<std::int16_t> destination, std::uint32_t pole,
                        std::uint32_t shift, std::int64_t gain, std::uint32_t outputShift) {
  SmoothColumnsFixed(source.data, destination.data, source.width, source.height, source.pitch, destination.pitch,
                     CFixed(pole, shift, gain, outputShift));
}

void IirDeriveRowsFloat(CImageView<const float> source, CImageView<float> destination, float pole) {
  DeriveRowsFloat(source.data, destination.data, source.width, source.height, source.pitch, destination.pitch, pole);
}

void IirDeriveRowsU8ToFloat(CImageView<const std::uint8_t> source, CImageView<float> destination, float pole) {
  DeriveRowsFloat(source.data, destination.data, source.width, source.height, source.pitch, destination.pitch, pole);
}

void IirDeriveColumnsFloat(CImageView<const float> source, CImageView<float> destination, float pole) {
  DeriveColumnsFloat(source.data, destination.data, source.width, source.height, source.pitch, destination.pitch, pole);
}

void IirDeriveColumnsU8ToFloat(CImageView<const std::uint8_t> source, CImageView<float> destination, float pole) {
  DeriveColumnsFloat(source.data, destination.data, source.width, source.height, source.pitch, destination.pitch, pole);
}

void IirSmoothColumnsFloat(CImageView<const float> source, CImageView<float> destination, float pole, float gain) {
  SmoothColumnsFloat(source.data, destination.data, source.width, source.height, source.pitch, destination.pitch, pole,
                     gain);
}

void IirSmoothRowsFloat(CImageView<const float> source, CImageView<float> destination, float pole, float gain) {
  SmoothRowsFloat(source.data, destination.data, source.width, source.height, source.pitch, destination.pitch, pole,
                  gain);
}

void IirSmoothColumnsU8ToFloat(CImageView<const std::uint8_t> source, CImageView<float> destination, float pole,
                               float gain) {
  SmoothColumnsFloat(source.data, destination.data, source.width, source.height, source.pitch, destination.pitch, pole,
                     gain);
}

void IirSmoothRowsU8ToFloat(CImageView<const std::uint8_t> source, CImageView<float> destination, float pole,
                            float gain) {
  SmoothRowsFloat(source.data, destination.data, source.width, source.height, source.pitch, destination.pitch, pole,
                  gain);
}
