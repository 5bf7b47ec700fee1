// Randomised properties of the decompositions over a few hundred matrices (fixed seed).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "numerics/fit_workspace.h"
#include "numerics/matrix.h"

namespace {

// Draws random matrices, decomposes or inverts them, and checks the defining equation of the
// result instead of stored numbers. The fixture owns the generator, and since a fresh fixture is
// built for each test, a test sees the same sequence whichever others run. An extra draw inside a
// loop shifts the cases that follow it. The failure messages that carry the case number t help to
// find a matrix again.
constexpr int kMatrices = 300;

class DecompositionPropertyTest : public ::testing::Test {
 protected:
  // The engine's sequence is fixed by the standard but the distributions are not, so another
  // standard library may produce other matrices.
  double Uniform() { return std::uniform_real_distribution<double>(-1.0, 1.0)(m_rng); }
  std::int64_t Between(std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(m_rng);
  }
  CMatrix Random(std::int64_t rows, std::int64_t cols) {
    CMatrix m(rows, cols);
    for (std::int64_t k = 0; k < m.Size(); ++k) m.Data()[k] = Uniform();
    return m;
  }
  // Diagonally dominant, so comfortably regular.
  CMatrix WellConditioned(std::int64_t n) {
    CMatrix m = Random(n, n);
    // Moves the diagonal element away from zero by n, on either side. For n = 7 it is at least 6
    // in size, while the other six in its row add up to at most 6.
    for (std::int64_t i = 0; i < n; ++i) m.Row(i)[i] += (Uniform() < 0 ? -1.0 : 1.0) * n;
    return m;
  }

  std::mt19937_64 m_rng{20240611};
};

TEST_F(DecompositionPropertyTest, InverseTimesMatrixIsTheIdentity) {
  for (int t = 0; t < kMatrices; ++t) {
    const std::int64_t n = Between(1, 7);  // closed forms up to 3, LU beyond
    const CMatrix a = WellConditioned(n);
    CMatrix inverse(n, n);
    ASSERT_EQ(a.Inverse(inverse, false), 0);
    CMatrix product(n, n);
    a.Multiply(inverse, product);
    for (std::int64_t i = 0; i < n; ++i) {
      for (std::int64_t j = 0; j < n; ++j) {
        ASSERT_NEAR(product.Row(i)[j], i == j ? 1.0 : 0.0, 1e-9) << "case " << t << " n " << n;
      }
    }
    // The workspace solves the same systems.
    CFitWorkspace workspace;
    const CMatrix b = Random(n, 2);
    CMatrix x(n, 2);
    ASSERT_EQ(workspace.SolveSystem(a, b, x, false), 0);
    CMatrix ax(n, 2);
    a.Multiply(x, ax);
    for (std::int64_t k = 0; k < ax.Size(); ++k) ASSERT_NEAR(ax.Data()[k], b.Data()[k], 1e-9);
  }
}

TEST_F(DecompositionPropertyTest, SingularValuesRebuildTheMatrix) {
  for (int t = 0; t < kMatrices; ++t) {
    const std::int64_t m = Between(1, 7);
    const std::int64_t n = Between(1, 6);
    CMatrix a = Random(m, n);
    // With a single column, from and to would be the same, hence n > 1.
    if (t % 3 == 0 && n > 1) {  // make it rank-deficient: one column repeats another
      const std::int64_t from = Between(0, n - 1);
      const std::int64_t to = (from + 1) % n;
      for (std::int64_t i = 0; i < m; ++i) a.Row(i)[to] = a.Row(i)[from];
    }
    // SVD works in place and turns its matrix into U, so a must stay intact for the comparison.
    CMatrix u = a;
    CMatrix w(n);
    CMatrix v(n, n);
    ASSERT_EQ(u.SVD(w, v), 0) << "case " << t;
    for (std::int64_t i = 0; i < m; ++i) {
      for (std::int64_t j = 0; j < n; ++j) {
        double sum = 0.0;
        // Element (i, j) of U W V transposed, which is why V is indexed by row j.
        for (std::int64_t k = 0; k < n; ++k) sum += u.Row(i)[k] * w.Row(k)[k] * v.Row(j)[k];
        ASSERT_NEAR(sum, a.Row(i)[j], 1e-12) << "case " << t;
      }
    }
    for (std::int64_t k = 0; k < n; ++k) ASSERT_GE(w.Row(k)[k], 0.0);
    // V is orthogonal.
    for (std::int64_t p = 0; p < n; ++p) {
      for (std::int64_t q = 0; q < n; ++q) {
        double dot = 0.0;
        for (std::int64_t k = 0; k < n; ++k) dot += v.Row(k)[p] * v.Row(k)[q];
        ASSERT_NEAR(dot, p == q ? 1.0 : 0.0, 1e-12);
      }
    }
  }
}

TEST_F(DecompositionPropertyTest, SymmetricEigenvectorsAreOrthonormal) {
  for (int t = 0; t < kMatrices; ++t) {
    const std::int64_t n = Between(1, 7);
    CMatrix a(n, n);
    for (std::int64_t i = 0; i < n; ++i) {
      // Mirrors the lower triangle into the upper one, so a is exactly symmetric.
      for (std::int64_t j = 0; j <= i; ++j) a.Row(i)[j] = a.Row(j)[i] = Uniform();
    }
    // z is overwritten with the eigenvectors, one per column.
    CMatrix z = a;
    CVector d(n);
    ASSERT_EQ(z.SymmetricEigen(d), 0) << "case " << t;
    for (std::int64_t p = 0; p < n; ++p) {
      for (std::int64_t q = 0; q < n; ++q) {
        double dot = 0.0;
        for (std::int64_t k = 0; k < n; ++k) dot += z.Row(k)[p] * z.Row(k)[q];
        ASSERT_NEAR(dot, p == q ? 1.0 : 0.0, 1e-12) << "case " << t;
      }
      // A·z_p = d_p·z_p.
      for (std::int64_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (std::int64_t k = 0; k < n; ++k) sum += a.Row(i)[k] * z.Row(k)[p];
        ASSERT_NEAR(sum, d[p] * z.Row(i)[p], 1e-12) << "case " << t;
      }
    }
  }
}

}  // namespace
