// LU factorisation, determinant, inverses, pseudo-inverse, Cholesky, polynomial fit and the fit
// workspace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "matrix_builders.h"
#include "numerics/fit_workspace.h"
#include "numerics/matrix.h"

namespace {

// Checks dense matrix solving on small systems whose answers can be worked out by hand, from raw
// factors up to a reusable workspace. Calls return a status: 0 for success, 6 for a singular input
// and 10 for one that is not positive definite. Several cases prefill the output, so a failing
// call can be seen to leave it alone. The matrix comparison checks the shape first, so that no
// index runs past the smaller matrix; a mismatch there ends only the helper, and the calling test
// goes on.
void ExpectMatrixNear(const CMatrix& actual, const CMatrix& expected, double tolerance) {
  ASSERT_EQ(actual.Rows(), expected.Rows());
  ASSERT_EQ(actual.Columns(), expected.Columns());
  for (std::int64_t i = 0; i < expected.Rows(); ++i) {
    for (std::int64_t j = 0; j < expected.Columns(); ++j) {
      EXPECT_NEAR(At(actual, i, j), At(expected, i, j), tolerance) << "at (" << i << ", " << j << ")";
    }
  }
}

// The zero at the top left cannot be a pivot, so the rows must be exchanged, which turns the
// matrix into the identity.
TEST(LUDecomposeTest, RowExchangeNegatesTheSign) {
  const CMatrix a = MakeMatrix({{0, 1}, {1, 0}});
  CMatrix lu(2, 2);
  CPermutation perm(2);
  std::int64_t sign = 0;
  EXPECT_EQ(a.LUDecompose(lu, perm, sign), 0);
  EXPECT_EQ(sign, -1);
  // Each entry names the row exchanged with that row at that step, so {1, 1} means rows 0 and 1
  // swapped, then row 1 kept. It is not a list of the final row order, which would be {1, 0}.
  EXPECT_EQ(perm[0], 1);
  EXPECT_EQ(perm[1], 1);
  ExpectMatrixNear(lu, MakeMatrix({{1, 0}, {0, 1}}), 0.0);
}

TEST(LUDecomposeTest, TiesGoToTheLaterRow) {
  // Both rows scale to the same pivot candidate in column 0.
  const CMatrix a = MakeMatrix({{1, 0}, {1, 1}});
  CMatrix lu(2, 2);
  CPermutation perm(2);
  std::int64_t sign = 0;
  EXPECT_EQ(a.LUDecompose(lu, perm, sign), 0);
  // An exchange that is not needed for the pivot still happens on a tie, so the sign becomes -1
  // even though column 0 already starts with 1.
  EXPECT_EQ(perm[0], 1);
  EXPECT_EQ(sign, -1);
}

TEST(LUDecomposeTest, SingularInputs) {
  CPermutation perm(2);
  std::int64_t sign = 0;

  const CMatrix tiny = MakeMatrix({{1e-21}});
  CMatrix lu1(1, 1);
  // The only entry is not zero, but it is below the 1e-20 that stands in for a zero pivot, and it
  // is reported as singular.
  EXPECT_EQ(tiny.LUDecompose(lu1, perm, sign), 6);

  // A zero row is found by the row scales, before any elimination: LU is not written.
  const CMatrix zeroRow = MakeMatrix({{1, 2}, {0, 0}});
  CMatrix lu2 = MakeMatrix({{7, 7}, {7, 7}});
  EXPECT_EQ(zeroRow.LUDecompose(lu2, perm, sign), 6);
  ExpectMatrixNear(lu2, MakeMatrix({{7, 7}, {7, 7}}), 0.0);

  // A zero pivot met during elimination is replaced by 1e-20.
  CMatrix equalRows = MakeMatrix({{1, 1}, {1, 1}});
  EXPECT_EQ(equalRows.LUDecompose(equalRows, perm, sign), 6);
  EXPECT_EQ(At(equalRows, 1, 1), 1e-20);
}

TEST(DeterminantTest, ClosedFormsAndLU) {
  double det = 0.0;
  MakeMatrix({{3}}).Determinant(det);
  EXPECT_EQ(det, 3.0);
  MakeMatrix({{1, 2}, {3, 4}}).Determinant(det);
  EXPECT_EQ(det, -2.0);
  // Expanding along the first row gives 1·(0 - 24) - 2·(0 - 20) + 3·(0 - 5) = 1.
  MakeMatrix({{1, 2, 3}, {0, 1, 4}, {5, 6, 0}}).Determinant(det);
  EXPECT_EQ(det, 1.0);

  const CMatrix four = MakeMatrix({{2, 1, 0, 0}, {1, 2, 1, 0}, {0, 1, 2, 1}, {0, 0, 1, 2}});
  four.Determinant(det);
  // The leading minors follow 2·previous - the one before: 2, 3, 4, 5. The tolerance allows for
  // rounding in the divisions of the elimination.
  EXPECT_NEAR(det, 5.0, 1e-12);
  const CMatrix twoEqualRows = MakeMatrix({{4, 2, 1, 1}, {2, 4, 2, 1}, {4, 2, 1, 1}, {1, 2, 4, 8}});
  twoEqualRows.Determinant(det);
  EXPECT_EQ(det, 0.0);

  // With buffers the small sizes also leave their factors.
  CMatrix lu(2, 2);
  CPermutation perm(2);
  std::int64_t sign = 0;
  MakeMatrix({{0, 1}, {1, 0}}).Determinant(det, &lu, &perm, &sign);
  EXPECT_EQ(det, -1.0);
  EXPECT_EQ(sign, -1);

  double fromFactors = 0.0;
  // The factors are the identity after one exchange, so the diagonal product 1·1 times the sign -1
  // gives -1. Without the sign the result would be wrong after an odd number of exchanges.
  DeterminantFromFactors(lu, sign, fromFactors);
  EXPECT_EQ(fromFactors, -1.0);
}

TEST(InverseTest, SmallDeterminantIsSingularButPreparesLU) {
  const CMatrix a = MakeDiagonal({1e-17, 1, 1});
  CMatrix out = MakeMatrix({{9, 9, 9}, {9, 9, 9}, {9, 9, 9}});
  double det = 0.0;
  // Inverse rejects the matrix because of its small determinant, but still reports that
  // determinant and leaves the output as it was.
  EXPECT_EQ(a.Inverse(out, false, &det), 6);
  EXPECT_EQ(det, 1e-17);
  ExpectMatrixNear(out, MakeMatrix({{9, 9, 9}, {9, 9, 9}, {9, 9, 9}}), 0.0);

  CFitWorkspace workspace;
  // The workspace accepts the same matrix and keeps LU factors (kind 3), so the two calls can
  // return different statuses for one input.
  EXPECT_EQ(workspace.Prepare(a, false), 0);
  EXPECT_EQ(workspace.m_kind, 3u);
  EXPECT_EQ(workspace.m_determinant, 1e-17);
}

// Input and output are the same object here, so entries still needed must not be overwritten
// early.
TEST(InverseTest, InPlaceAndBySize) {
  CMatrix two = MakeMatrix({{2, 0}, {0, 4}});
  EXPECT_EQ(two.Inverse(two, false), 0);
  ExpectMatrixNear(two, MakeMatrix({{0.5, 0}, {0, 0.25}}), 0.0);

  CMatrix one = MakeMatrix({{4}});
  EXPECT_EQ(one.Inverse(one, false), 0);
  EXPECT_EQ(At(one, 0, 0), 0.25);

  CMatrix three = MakeMatrix({{1, 2, 3}, {0, 1, 4}, {5, 6, 0}});
  EXPECT_EQ(three.Inverse(three, false), 0);
  // The determinant is 1, so the inverse equals the adjugate and has whole entries, which allows a
  // tolerance of 0.
  ExpectMatrixNear(three, MakeMatrix({{-24, 18, 5}, {20, -15, -4}, {-5, 4, 1}}), 0.0);
}

TEST(InverseTest, AllowSingularGivesThePseudoInverse) {
  const CMatrix a = MakeMatrix({{1, 1}, {1, 1}});
  CMatrix out(2, 2);
  CMatrix lu(2, 2);
  CPermutation perm(2);
  CMatrix w(2);
  CMatrix v(CMatrix::IdentityTag{}, 2);
  // The singular values are 2 and 0, and the pseudo-inverse is A / 2², hence 0.25 everywhere.
  // Status 6 comes with a usable result here, unlike the call without allowSingular.
  EXPECT_EQ(a.Inverse(out, true, nullptr, &lu, &perm, &w, &v), 6);
  ExpectMatrixNear(out, MakeMatrix({{0.25, 0.25}, {0.25, 0.25}}), 1e-15);
  EXPECT_EQ(perm.GetSize(), 0);  // no longer describes LU factors

  // A regular matrix empties the given singular-value buffers.
  EXPECT_EQ(MakeMatrix({{2, 1}, {1, 1}}).Inverse(out, true, nullptr, &lu, &perm, &w, &v), 0);
  EXPECT_EQ(w.Size(), 0);
  EXPECT_EQ(v.Size(), 0);

  // The same (now empty) buffers serve a singular matrix again.
  EXPECT_EQ(a.Inverse(out, true, nullptr, &lu, &perm, &w, &v), 6);
  ExpectMatrixNear(out, MakeMatrix({{0.25, 0.25}, {0.25, 0.25}}), 1e-15);
  EXPECT_EQ(MakeMatrix({{2, 1}, {1, 1}}).Inverse(out, true, nullptr, &lu, &perm, &w, &v), 0);
  ExpectMatrixNear(out, MakeMatrix({{1, -1}, {-1, 2}}), 1e-15);
}

TEST(InverseTest, SpecialInverses) {
  CMatrix out(3, 3);
  out.Fill(7.0);
  // Only the diagonal is written, so the 7s survive elsewhere. The zero entry inverts to 0 rather
  // than to infinity, and the status reports it.
  EXPECT_EQ(MakeDiagonal({2, 0, 4}).InverseDiagonal(out), 6);
  ExpectMatrixNear(out, MakeMatrix({{0.5, 7, 7}, {7, 0, 7}, {7, 7, 0.25}}), 0.0);

  const CMatrix rotation = MakeMatrix({{0, -1}, {1, 0}});
  CMatrix inverse(2, 2);
  // The inverse of an orthogonal matrix is its transpose, so no division takes place and the
  // result is exact.
  EXPECT_EQ(rotation.InverseOrthogonal(inverse), 0);
  ExpectMatrixNear(inverse, MakeMatrix({{0, 1}, {-1, 0}}), 0.0);

  // x' = 2x + 1, y' = 4y - 2 and back.
  CMatrix affine = MakeMatrix({{2, 0, 1}, {0, 4, -2}});
  // Solving back gives x = 0.5x' - 0.5 and y = 0.25y' + 0.5: the new translation is the inverted
  // linear part applied to the negated old one.
  EXPECT_EQ(affine.InverseAffine(affine), 0);
  ExpectMatrixNear(affine, MakeMatrix({{0.5, 0, -0.5}, {0, 0.25, 0.5}}), 0.0);

  const CMatrix a = MakeMatrix({{4, 3}, {6, 3}});
  CMatrix lu(2, 2);
  CPermutation perm(2);
  std::int64_t sign = 0;
  a.LUDecompose(lu, perm, sign);
  // Both rows scale to 1 in column 0, so the tie rule exchanges them, and the inverse is right
  // only if the permutation is undone. The determinant is -6, which gives 3 / -6 = -0.5 at the top
  // left.
  EXPECT_EQ(lu.InverseFromLU(perm, inverse), 0);
  ExpectMatrixNear(inverse, MakeMatrix({{-0.5, 0.5}, {1, -2.0 / 3.0}}), 1e-15);
}

TEST(LUSolveTest, SolvesColumnsAndVectors) {
  const CMatrix a = MakeMatrix({{0, 2, 1}, {1, 1, 0}, {3, 0, 1}});
  CMatrix lu(3, 3);
  CPermutation perm(3);
  std::int64_t sign = 0;
  ASSERT_EQ(a.LUDecompose(lu, perm, sign), 0);
  // Columns of B: A·(1, 2, 3) and A·(0, 0, 1).
  CMatrix b = MakeMatrix({{7, 1}, {3, 0}, {6, 1}});
  CMatrix x(3, 2);
  // The zero at the top left of A forces an exchange, so the same permutation has to be applied to
  // B before substitution.
  lu.LUSolve(perm, b, x);
  ExpectMatrixNear(x, MakeMatrix({{1, 0}, {2, 0}, {3, 1}}), 1e-14);
  lu.LUSolve(perm, b, b);  // in place
  ExpectMatrixNear(b, x, 0.0);

  CVector bv = MakeVector({7, 3, 6});
  CVector xv(3);
  lu.LUSolveVector(perm, bv, xv);
  EXPECT_NEAR(xv[0], 1.0, 1e-14);
  EXPECT_NEAR(xv[1], 2.0, 1e-14);
  EXPECT_NEAR(xv[2], 3.0, 1e-14);
}

TEST(PseudoInverseTest, FullColumnRankLeftInverse) {
  const CMatrix a = MakeMatrix({{1, 0}, {1, 1}, {1, 2}});
  CMatrix p(2, 3);
  EXPECT_EQ(a.PseudoInverse(p, false), 0);
  CMatrix product(2, 2);
  p.Multiply(a, product);
  // With more rows than columns only P·A is the identity; A·P is 3 by 3 with rank 2 and cannot be.
  ExpectMatrixNear(product, CMatrix(CMatrix::IdentityTag{}, 2), 1e-14);

  // Rank-deficient without allowSingular: the status, and the output left alone.
  const CMatrix deficient = MakeMatrix({{1, 2}, {2, 4}, {3, 6}});
  p.Fill(5.0);
  EXPECT_EQ(deficient.PseudoInverse(p, false), 6);
  EXPECT_EQ(At(p, 1, 2), 5.0);
}

TEST(FitPolynomialTest, StraightLineAndExactQuadratic) {
  CVector coefficients;
  // The output starts empty and is sized to degree + 1. Coefficients run from the highest power
  // down, so {2, 1} means 2x + 1.
  EXPECT_EQ(FitPolynomial(MakeVector({0, 1, 2}), MakeVector({1, 3, 5}), 1, coefficients), 0);
  ASSERT_EQ(coefficients.GetSize(), 2);
  EXPECT_NEAR(coefficients[0], 2.0, 1e-14);
  EXPECT_NEAR(coefficients[1], 1.0, 1e-14);

  // Three points, degree 2: the square path, y = x² - 1.
  EXPECT_EQ(FitPolynomial(MakeVector({-1, 0, 2}), MakeVector({0, -1, 3}), 2, coefficients), 0);
  ASSERT_EQ(coefficients.GetSize(), 3);
  EXPECT_NEAR(coefficients[0], 1.0, 1e-14);
  EXPECT_NEAR(coefficients[1], 0.0, 1e-14);
  EXPECT_NEAR(coefficients[2], -1.0, 1e-14);

  // All x equal: no line through them; the coefficients stay as they were.
  CVector kept = MakeVector({8, 9});
  EXPECT_EQ(FitPolynomial(MakeVector({1, 1, 1}), MakeVector({0, 1, 2}), 1, kept), 6);
  EXPECT_EQ(kept[0], 8.0);
  EXPECT_EQ(kept[1], 9.0);
}

TEST(CholeskyTest, FactorAndNotPositiveDefinite) {
  CMatrix l(2, 2);
  EXPECT_EQ(MakeMatrix({{4, 2}, {2, 3}}).Cholesky(l), 0);
  // The factor is lower triangular: 2 = √4, 1 = 2 / 2 and √2 = √(3 - 1·1). The entry above the
  // diagonal must be 0.
  ExpectMatrixNear(l, MakeMatrix({{2, 0}, {1, std::sqrt(2.0)}}), 0.0);
  // The second diagonal term would be 1 - 2·2 = -3, which has no real root. In the next case the
  // first pivot is 0, which is not enough either.
  EXPECT_EQ(MakeMatrix({{1, 2}, {2, 1}}).Cholesky(l), 10);
  EXPECT_EQ(MakeMatrix({{0, 0}, {0, 1}}).Cholesky(l), 10);
}

TEST(FitWorkspaceTest, FreshWorkspaceIsEmpty) {
  CFitWorkspace workspace;
  EXPECT_EQ(workspace.m_kind, 0u);
  for (const CMatrix* m : {&workspace.m_lu, &workspace.m_u, &workspace.m_v, &workspace.m_w,
                           &workspace.m_pseudoInverse, &workspace.m_inverse,
                           &workspace.m_diagonalInverse}) {
    EXPECT_EQ(m->Rows(), 0);
    EXPECT_EQ(m->Data(), nullptr);
  }
  EXPECT_EQ(workspace.m_permutation.GetSize(), 0);
  EXPECT_EQ(workspace.m_permutation.GetCapacity(), 0);

  // Kind 0 leaves X alone.
  CMatrix x = MakeMatrix({{1}, {2}});
  // Status 0 here does not mean that X holds a solution; the kind tells whether anything was
  // prepared.
  EXPECT_EQ(workspace.Solve(MakeMatrix({{5}, {6}}), x), 0);
  EXPECT_EQ(At(x, 1, 0), 2.0);
}

TEST(FitWorkspaceTest, SolveSystemByKind) {
  CFitWorkspace workspace;
  CMatrix x(2, 1);
  EXPECT_EQ(workspace.SolveSystem(MakeMatrix({{1, 0}, {0, 1}}), MakeMatrix({{3}, {4}}), x, false), 0);
  EXPECT_EQ(workspace.m_kind, 3u);
  EXPECT_EQ(At(x, 0, 0), 3.0);
  EXPECT_EQ(At(x, 1, 0), 4.0);

  // Singular and not allowed: 6, X not written, the kind stays.
  x.Fill(-1.0);
  // Since the kind is still 3 after this failure, only the status shows that the system was not
  // solved.
  EXPECT_EQ(workspace.SolveSystem(MakeMatrix({{1, 1}, {1, 1}}), MakeMatrix({{1}, {2}}), x, false), 6);
  EXPECT_EQ(At(x, 0, 0), -1.0);
  EXPECT_EQ(workspace.m_kind, 3u);

  // Singular and allowed: the pseudo-inverse solution, kind 1, status 6.
  EXPECT_EQ(workspace.SolveSystem(MakeMatrix({{1, 1}, {1, 1}}), MakeMatrix({{1}, {2}}), x, true), 6);
  EXPECT_EQ(workspace.m_kind, 1u);
  // Every entry of the pseudo-inverse is 0.25, so both unknowns are 0.25·(1 + 2) = 0.75.
  EXPECT_NEAR(At(x, 0, 0), 0.75, 1e-15);
  EXPECT_NEAR(At(x, 1, 0), 0.75, 1e-15);

  // Not square: least squares through the pseudo-inverse, kind 4.
  EXPECT_EQ(CMatrix::Solve(workspace, MakeMatrix({{1, 0}, {1, 1}, {1, 2}}), false), 0);
  EXPECT_EQ(workspace.m_kind, 4u);
  workspace.Solve(MakeMatrix({{1}, {3}, {5}}), x);
  EXPECT_NEAR(At(x, 0, 0), 1.0, 1e-14);
  EXPECT_NEAR(At(x, 1, 0), 2.0, 1e-14);
}

TEST(FitWorkspaceTest, DiagonalAndOrthogonalPreparations) {
  CFitWorkspace workspace;
  CMatrix x(2, 1);
  EXPECT_EQ(workspace.PrepareDiagonal(MakeDiagonal({2, 4})), 0);
  EXPECT_EQ(workspace.m_kind, 2u);
  workspace.Solve(MakeMatrix({{1}, {1}}), x);
  EXPECT_EQ(At(x, 0, 0), 0.5);
  EXPECT_EQ(At(x, 1, 0), 0.25);
  EXPECT_EQ(workspace.PrepareDiagonal(MakeDiagonal({2, 0})), 6);

  // The same workspace is prepared again after a failure, and the kind follows the new
  // preparation. Kind 1 is also what the singular pseudo-inverse case ends with.
  EXPECT_EQ(workspace.PrepareOrthogonal(MakeMatrix({{0, -1}, {1, 0}})), 0);
  EXPECT_EQ(workspace.m_kind, 1u);
  workspace.Solve(MakeMatrix({{0}, {1}}), x);  // rotation by -90 degrees
  EXPECT_EQ(At(x, 0, 0), 1.0);
  EXPECT_EQ(At(x, 1, 0), 0.0);
}

}  // namespace
