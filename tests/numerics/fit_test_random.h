// A small deterministic random source for the randomised fit tests: the 64-bit Mersenne twister
// (whose output sequence is fixed by the standard) with uniform and Gaussian values derived here,
// so that every standard library gives the same cases.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

class CFitTestRandom {
 public:
  explicit CFitTestRandom(std::uint64_t seed) : m_engine(seed) {}

  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(m_engine() >> 11) * 0x1.0p-53; }

  // Uniform in [lo, hi).
  double Uniform(double lo, double hi) { return lo + (hi - lo) * Unit(); }

  // Normal with mean 0 and the given standard deviation (Box–Muller).
  double Gaussian(double sigma) {
    const double u1 = 1.0 - Unit();  // (0, 1]
    const double u2 = Unit();
    return sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

 private:
  std::mt19937_64 m_engine;
};
