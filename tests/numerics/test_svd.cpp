// Singular value and symmetric eigen decompositions, condition numbers and null vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "matrix_builders.h"
#include "numerics/matrix.h"

namespace {

// The largest difference between A and U·diag(w)·Vᵀ.
double ReconstructionError(const CMatrix& a, const CMatrix& u, const CMatrix& w, const CMatrix& v) {
  double worst = 0.0;
  for (std::int64_t i = 0; i < a.Rows(); ++i) {
    for (std::int64_t j = 0; j < a.Columns(); ++j) {
      double sum = 0.0;
      // k runs over the columns of A: u has A's shape, while w and v are square in that count.
      // Only the diagonal of w is read, because SVD leaves its other entries as it found them.
      for (std::int64_t k = 0; k < a.Columns(); ++k) sum += At(u, i, k) * At(w, k, k) * At(v, j, k);
      worst = std::fmax(worst, std::fabs(sum - At(a, i, j)));
    }
  }
  return worst;
}

// SVD works in place: u goes in as A and comes out as U. The signs must still multiply back to A:
// (-1)·3·(-1) = 3 and (-1)·2·1 = -2.
TEST(SVDTest, NegativeDiagonalValuesTurnPositiveThroughV) {
  CMatrix u = MakeDiagonal({3, -2});
  CMatrix w(2);
  CMatrix v(2, 2);
  EXPECT_EQ(u.SVD(w, v), 0);
  EXPECT_EQ(At(w, 0, 0), 3.0);
  EXPECT_EQ(At(w, 1, 1), 2.0);
  EXPECT_EQ(At(u, 0, 0), -1.0);
  EXPECT_EQ(At(u, 1, 1), -1.0);
  EXPECT_EQ(At(u, 0, 1), 0.0);
  EXPECT_EQ(At(u, 1, 0), 0.0);
  EXPECT_EQ(At(v, 0, 0), -1.0);
  EXPECT_EQ(At(v, 1, 1), 1.0);
  EXPECT_EQ(At(v, 0, 1), 0.0);
  EXPECT_EQ(At(v, 1, 0), 0.0);
}

// The values come out here in column order, 1 before 5, so a caller who wants the smallest has to
// search for it. The 9.0 is a marker: only the diagonal of w is written, so w must be cleared
// first if it is to serve as a full matrix.
TEST(SVDTest, SingularValuesAreNotSortedAndWOffDiagonalIsUntouched) {
  CMatrix u = MakeMatrix({{1, 0}, {0, 5}});
  CMatrix w(2, 2);
  w.Fill(9.0);
  CMatrix v(2, 2);
  EXPECT_EQ(u.SVD(w, v), 0);
  EXPECT_EQ(At(w, 0, 0), 1.0);
  EXPECT_EQ(At(w, 1, 1), 5.0);
  EXPECT_EQ(At(w, 0, 1), 9.0);
  EXPECT_EQ(At(w, 1, 0), 9.0);
}

TEST(SVDTest, RankDeficientMatricesAreRebuilt) {
  const CMatrix cases[] = {
      MakeMatrix({{1, 1}, {2, 2}, {3, 3}}),           // two equal columns
      MakeMatrix({{0, -1, 2}, {0, 1, -1}, {0, -2, 0}}),  // splits off a zero singular value
      MakeMatrix({{0, 1, -1}, {0, 0, 1}, {0, -2, 0}}),
      MakeMatrix({{0, 1, -1}, {0, 0, 1}}),               // wider than tall
  };
  for (const CMatrix& a : cases) {
    // A copy goes in because SVD overwrites its object and a is needed for the comparison. Each
    // case has a lower rank than its column count (the 2×3 one at most 2), so one singular value
    // must vanish up to rounding.
    CMatrix u = a;
    CMatrix w(a.Columns());
    CMatrix v(a.Columns(), a.Columns());
    ASSERT_EQ(u.SVD(w, v), 0);
    EXPECT_LT(ReconstructionError(a, u, w, v), 1e-12);
    double smallest = At(w, 0, 0);
    for (std::int64_t k = 1; k < a.Columns(); ++k) smallest = std::fmin(smallest, At(w, k, k));
    EXPECT_LT(smallest, 1e-12);
  }
}

// A zero singular value in the middle whose cancellation meets a negligible fill-in before the
// last column: the chase ends there, and the rest of the bidiagonal is left as it is.
TEST(SVDTest, CancellationStopsAtANegligibleFillIn) {
  CMatrix a = MakeDiagonal({1, 0, 1, 1, 1});
  a.Row(0)[1] = 1.0;
  // With a zero at diagonal index 1, this entry has to be rotated away. Against the 1 below it
  // leaves about 1e-10 · 1e-4 = 1e-14 one column on, tiny beside the 100 that follows.
  a.Row(1)[2] = 1e-10;
  a.Row(2)[3] = 1e-4;
  a.Row(3)[4] = 100.0;
  CMatrix u = a;
  CMatrix w(5);
  CMatrix v(5, 5);
  ASSERT_EQ(u.SVD(w, v), 0);
  EXPECT_LT(ReconstructionError(a, u, w, v), 1e-12);
}

TEST(SVDTest, DecompositionOfTheTranspose) {
  const CMatrix a = MakeMatrix({{1, 2, 0}, {0, 1, 3}});
  CMatrix u = a;
  // w and v are sized by the 2 rows of A, not by its 3 columns as for SVD.
  CMatrix w(2);
  CMatrix v(2, 2);
  ASSERT_EQ(u.SVDOfTranspose(w, v), 0);
  // Aᵀ = U'·W·V'ᵀ with U' = uᵀ and V' = vᵀ, so A = vᵀ·W·u.
  for (std::int64_t i = 0; i < 2; ++i) {
    for (std::int64_t j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (std::int64_t k = 0; k < 2; ++k) sum += At(v, k, i) * At(w, k, k) * At(u, k, j);
      EXPECT_NEAR(sum, At(a, i, j), 1e-14);
    }
  }
}

TEST(SVDTest, DiagonalSVD) {
  CMatrix a = MakeDiagonal({2, -3});
  CMatrix w(2);
  CMatrix v(2, 2);
  EXPECT_EQ(a.DiagonalSVD(w, v), 0);
  // Unlike SVD, this keeps the sign in w: 1·(-3)·1 rebuilds the entry.
  EXPECT_EQ(At(w, 1, 1), -3.0);
  EXPECT_EQ(At(a, 1, 1), 1.0);
  EXPECT_EQ(At(v, 0, 1), 0.0);
}

TEST(SymmetricEigenTest, TwoByTwo) {
  CMatrix a = MakeMatrix({{2, 1}, {1, 2}});
  CVector d(2);
  EXPECT_EQ(a.SymmetricEigen(d), 0);
  EXPECT_NEAR(d[0], 1.0, 1e-15);
  EXPECT_NEAR(d[1], 3.0, 1e-15);
  const double r = 1.0 / std::sqrt(2.0);
  // Column 0 is ±(1, -1)/√2, column 1 ±(1, 1)/√2.
  EXPECT_NEAR(std::fabs(At(a, 0, 0)), r, 1e-15);
  // An eigenvector's sign is arbitrary, so the entries of a column are compared with each other
  // and only one magnitude is fixed.
  EXPECT_NEAR(At(a, 0, 0), -At(a, 1, 0), 1e-15);
  EXPECT_NEAR(std::fabs(At(a, 0, 1)), r, 1e-15);
  EXPECT_NEAR(At(a, 0, 1), At(a, 1, 1), 1e-15);
}

TEST(SymmetricEigenTest, EmptyAndSingleElement) {
  CMatrix empty;
  CVector none;
  EXPECT_EQ(empty.SymmetricEigen(none), 0);
  CMatrix one = MakeMatrix({{-4}});
  CVector d(1);
  EXPECT_EQ(one.SymmetricEigen(d), 0);
  EXPECT_EQ(d[0], -4.0);
  EXPECT_EQ(At(one, 0, 0), 1.0);
}

TEST(ConditionNumberTest, FromSingularValuesAndDiagonals) {
  double condition = 0.0;
  EXPECT_EQ(CMatrix(CMatrix::IdentityTag{}, 3).ConditionNumber(condition), 0);
  EXPECT_EQ(condition, 1.0);
  // The condition is the largest singular value over the smallest, 4 / 0.5 = 8 below; a zero value
  // gives status 6 instead of a division.
  EXPECT_EQ(MakeDiagonal({1, 0}).ConditionNumber(condition), 6);
  EXPECT_EQ(MakeDiagonal({4, 0.5}).ConditionNumber(condition), 0);
  EXPECT_EQ(condition, 8.0);

  CMatrix u(2, 2);
  CMatrix w(2);
  CMatrix v(2, 2);
  EXPECT_EQ(MakeMatrix({{0, 2}, {1, 0}}).ConditionNumber(condition, &u, &w, &v), 0);
  EXPECT_EQ(condition, 2.0);

  const struct {
    CMatrix a;
    int status;
    double condition;
  } diagonal[] = {
      {MakeDiagonal({4, 2}), 0, 2.0},
      {MakeDiagonal({2, -1}), 2, 0.0},
      {MakeDiagonal({2, 1e-31}), 2, 0.0},
      {MakeDiagonal({0, 1}), 6, 0.0},
  };
  for (const auto& c : diagonal) {
    condition = 0.0;
    EXPECT_EQ(c.a.DiagonalConditionNumber(condition), c.status);
    EXPECT_EQ(condition, c.condition);
  }
}

TEST(SmallestSingularVectorTest, NullVectors) {
  const double r = 1.0 / std::sqrt(2.0);
  CMatrix a = MakeMatrix({{1, 1}, {1, 1}});
  CVector x(2);
  EXPECT_EQ(a.SmallestSingularVector(x), 0);
  EXPECT_NEAR(std::fabs(x[0]), r, 1e-15);
  EXPECT_NEAR(x[0], -x[1], 1e-15);

  // The rows (1, 2, 0) and (2, 4, 0) are dependent: the null vector of Aᵀ is ±(2, -1)/√5.
  CMatrix b = MakeMatrix({{1, 2, 0}, {2, 4, 0}});
  // The vector has one element per row of b, 2, although b has 3 columns.
  CVector y(2);
  EXPECT_EQ(b.SmallestSingularVectorOfTranspose(y), 0);
  EXPECT_NEAR(std::fabs(y[0]), 2.0 / std::sqrt(5.0), 1e-14);
  EXPECT_NEAR(y[0], -2.0 * y[1], 1e-14);
}

}  // namespace
