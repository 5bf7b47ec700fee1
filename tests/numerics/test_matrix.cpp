// Shape, storage, element-wise operations and products of CMatrix and CVector.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "matrix_builders.h"
#include "numerics/identity_matrix.h"
#include "numerics/matrix.h"
#include "numerics/scratch_array.h"

namespace {

// Compares matrices and vectors built from small literal rows with results worked out by hand;
// integers this small are exact in a double, so == is enough. The shape tests take the pointers
// from Data() and RowTable() before a Resize or assignment and compare them afterwards, which
// tells reuse from reallocation. The operation tests write into an output prepared beforehand and
// often repeat the call with an operand as the output. This helper asserts both dimensions first,
// so a mismatch returns before an element outside the smaller matrix is read; the return leaves
// only the helper, and the calling test goes on.
void ExpectMatrixEq(const CMatrix& actual, const CMatrix& expected) {
  ASSERT_EQ(actual.Rows(), expected.Rows());
  ASSERT_EQ(actual.Columns(), expected.Columns());
  for (std::int64_t i = 0; i < expected.Rows(); ++i) {
    for (std::int64_t j = 0; j < expected.Columns(); ++j) {
      EXPECT_EQ(At(actual, i, j), At(expected, i, j)) << "at (" << i << ", " << j << ")";
    }
  }
}

TEST(MatrixShapeTest, EmptyShapesHaveNoStorageAndWriteNothing) {
  CMatrix flat(0, 4);
  EXPECT_EQ(flat.Size(), 0);
  EXPECT_EQ(flat.Data(), nullptr);
  EXPECT_EQ(flat.RowTable(), nullptr);
  EXPECT_EQ(flat.RowTableCapacity(), 0);

  // Rows without columns still get a row table with one entry per row, although there is no data
  // for the entries to point into.
  CMatrix tall(3, 0);
  EXPECT_EQ(tall.Size(), 0);
  EXPECT_EQ(tall.Data(), nullptr);
  ASSERT_NE(tall.RowTable(), nullptr);
  EXPECT_EQ(tall.RowTableCapacity(), 3);

  // Nothing to write: these must simply not touch any storage.
  for (CMatrix* m : {&flat, &tall}) {
    m->SetIdentity();
    m->Fill(5.0);
  }
  CMatrix out(3, 0);
  // Mathematically 3 × 0 times 0 × 4 is a 3 × 4 matrix; out staying at size 0 shows that the
  // product does not reshape its output.
  tall.Multiply(flat, out);
  EXPECT_EQ(out.Size(), 0);
}

TEST(MatrixShapeTest, ConstructorsFillAsDocumented) {
  const CMatrix zeros(2);
  const CMatrix identity(CMatrix::IdentityTag{}, 3);
  for (std::int64_t i = 0; i < 3; ++i) {
    for (std::int64_t j = 0; j < 3; ++j) {
      // The loop covers the 3 × 3 identity, so this guard keeps the reads of the 2 × 2 zero matrix
      // inside its shape.
      if (i < 2 && j < 2) {
        EXPECT_EQ(At(zeros, i, j), 0.0);
      }
      EXPECT_EQ(At(identity, i, j), i == j ? 1.0 : 0.0);
    }
  }
  const CMatrix copy(identity);
  ExpectMatrixEq(copy, identity);
  // A copy owns its own storage, and its row pointers lead into that storage: row 2 of three
  // columns starts at 2 · 3 = 6.
  EXPECT_NE(copy.Data(), identity.Data());
  EXPECT_EQ(copy.Row(2), copy.Data() + 6);
}

TEST(MatrixShapeTest, ResizeWithKeepKeepsTheCommonBlock) {
  CMatrix m = MakeMatrix({{1, 2, 3}, {4, 5, 6}});
  m.Resize(3, 2, true);
  EXPECT_EQ(m.Rows(), 3);
  EXPECT_EQ(m.Columns(), 2);
  EXPECT_EQ(At(m, 0, 0), 1.0);
  EXPECT_EQ(At(m, 0, 1), 2.0);
  // Flat storage 1 to 6 read with two columns would give 3 here; keeping the block means row 1 is
  // moved from offset 3 to offset 2.
  EXPECT_EQ(At(m, 1, 0), 4.0);
  EXPECT_EQ(At(m, 1, 1), 5.0);

  // Growing both dimensions moves the rows outward.
  CMatrix g = MakeMatrix({{1, 2}, {3, 4}});
  // Row 1 starts at flat index 2 in the old shape and at 4 in the new one. Only the old block is
  // checked, not the content of the added cells.
  g.Resize(3, 4, true);
  EXPECT_EQ(At(g, 0, 0), 1.0);
  EXPECT_EQ(At(g, 0, 1), 2.0);
  EXPECT_EQ(At(g, 1, 0), 3.0);
  EXPECT_EQ(At(g, 1, 1), 4.0);
  EXPECT_EQ(g.Row(2), g.Data() + 8);
}

TEST(MatrixShapeTest, ResizeWithoutKeepReinterpretsOrReplacesStorage) {
  CMatrix m = MakeMatrix({{1, 2, 3}, {4, 5, 6}});
  const double* storage = m.Data();
  m.Resize(3, 2, false);  // fits in the capacity: the same storage, read in the new shape
  EXPECT_EQ(m.Data(), storage);
  // With two columns, (1, 0) is flat index 2 and (2, 1) is flat index 5, hence 3 and 6; with keep
  // set, (1, 0) would be 4.
  EXPECT_EQ(At(m, 1, 0), 3.0);
  EXPECT_EQ(At(m, 2, 1), 6.0);
  // An empty shape gives up the data and the row table instead of holding them as spare capacity.
  m.Resize(0, 0, false);
  EXPECT_EQ(m.Data(), nullptr);
  EXPECT_EQ(m.RowTable(), nullptr);
}

TEST(MatrixShapeTest, RowTableIsReusedWhileLargeEnough) {
  CMatrix m(4, 4);
  double* const* table = m.RowTable();
  // Going down to two rows leaves the capacity at 4, so the return to four rows finds the first
  // table still large enough.
  m.Resize(2, 3, false);
  m.Resize(4, 1, false);
  EXPECT_EQ(m.RowTable(), table);
  EXPECT_EQ(m.RowTableCapacity(), 4);
  // A fifth row exceeds the capacity, which then grows to exactly the rows needed, with no
  // reserve.
  m.Resize(5, 1, false);
  EXPECT_EQ(m.RowTableCapacity(), 5);
}

TEST(MatrixShapeTest, AssignmentOfTheSameShapeKeepsStorageAndTable) {
  CMatrix target(3, 3);
  const double* storage = target.Data();
  double* const* table = target.RowTable();
  const CMatrix source = MakeMatrix({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  // With equal shapes the values are copied into place, so pointers taken from the target earlier
  // stay valid.
  target = source;
  EXPECT_EQ(target.Data(), storage);
  EXPECT_EQ(target.RowTable(), table);
  ExpectMatrixEq(target, source);

  CMatrix other(1, 2);
  other = source;
  ExpectMatrixEq(other, source);
  EXPECT_EQ(other.Row(2), other.Data() + 6);
}

TEST(MatrixShapeTest, ResetGuardEmptiesAnUncommittedMatrix) {
  CMatrix kept(2, 2);
  CMatrix dropped(2, 2);
  {
    // The inner block ends both guards before the checks: a guard without Commit empties its
    // matrix when it is destroyed.
    CMatrixResetGuard keep(kept);
    CMatrixResetGuard drop(dropped);
    keep.Commit();
  }
  EXPECT_EQ(kept.Rows(), 2);
  EXPECT_EQ(dropped.Rows(), 0);
  EXPECT_EQ(dropped.Data(), nullptr);
}

TEST(MatrixOperationTest, ElementWiseAndDiagonalOperations) {
  const CMatrix a = MakeMatrix({{1, 2}, {3, 4}});
  const CMatrix b = MakeMatrix({{10, 20}, {30, 40}});
  CMatrix c(2, 2);
  a.Add(b, c);
  ExpectMatrixEq(c, MakeMatrix({{11, 22}, {33, 44}}));
  a.Subtract(b, c);
  ExpectMatrixEq(c, MakeMatrix({{-9, -18}, {-27, -36}}));
  // The scalar is the left operand, so the last element is 1 - 4 = -3.
  ScalarMinusMatrix(1.0, a, c);
  ExpectMatrixEq(c, MakeMatrix({{0, -1}, {-2, -3}}));

  // The 7s mark the cells a diagonal-only operation must leave alone.
  c.Fill(7.0);
  a.MultiplyDiagonal(b, c);  // only the diagonal is written
  ExpectMatrixEq(c, MakeMatrix({{10, 7}, {7, 160}}));
  // Both operands count as diagonal here: their other elements are ignored and the 7s are
  // overwritten with 0.
  a.AddDiagonalMatrices(b, c);
  ExpectMatrixEq(c, MakeMatrix({{11, 0}, {0, 44}}));
  // The off-diagonal elements come from a in this call and from b in AddDiagonalTo below; the
  // diagonal is the sum, 1 + 10 and 4 + 40, in both.
  a.PlusDiagonal(b, c);
  ExpectMatrixEq(c, MakeMatrix({{11, 2}, {3, 44}}));
  a.AddDiagonalTo(b, c);
  ExpectMatrixEq(c, MakeMatrix({{11, 20}, {30, 44}}));

  // An output that is an operand still gets the documented result.
  CMatrix alias = a;
  alias.SubtractDiagonalMatrices(b, alias);
  ExpectMatrixEq(alias, MakeMatrix({{-9, 0}, {0, -36}}));
}

TEST(MatrixOperationTest, ProductsGiveTheSameResultWhenTheOutputIsAnOperand) {
  const CMatrix a = MakeMatrix({{1, 2}, {3, 4}});
  const CMatrix b = MakeMatrix({{5, 6}, {7, 8}});
  CMatrix expected(2, 2);
  a.Multiply(b, expected);
  ExpectMatrixEq(expected, MakeMatrix({{19, 22}, {43, 50}}));

  CMatrix left = a;
  // Writing 19 straight into (0, 0) would destroy the 1 still needed for (0, 1) = 1·6 + 2·8 = 22,
  // so an aliased output needs its operand values preserved.
  left.Multiply(b, left);
  ExpectMatrixEq(left, expected);
  CMatrix right = b;
  a.Multiply(right, right);
  ExpectMatrixEq(right, expected);

  CMatrix tprod(2, 2);
  a.ProductInto(b, tprod);  // Aᵀ·B
  // Columns of a meet columns of b: (0, 0) is 1·5 + 3·7 = 26, where the plain product gives 19.
  ExpectMatrixEq(tprod, MakeMatrix({{26, 30}, {38, 44}}));
  CMatrix tleft = a;
  tleft.ProductInto(b, tleft);
  ExpectMatrixEq(tleft, tprod);

  // Aᵀ·A from Aᵀ and A through the symmetric product.
  const CMatrix r = MakeMatrix({{1, 2}, {3, 4}, {5, 6}});
  CMatrix rt(2, 3);
  r.Transpose(rt);
  CMatrix normal(2, 2);
  // The result has to be symmetric for this product to apply; (0, 1) and (1, 0) are both 1·2 + 3·4
  // + 5·6 = 44.
  rt.SymmetricProduct(r, normal);
  ExpectMatrixEq(normal, MakeMatrix({{35, 44}, {44, 56}}));
  CMatrix square = MakeMatrix({{1, 2}, {2, 1}});
  square.SymmetricProduct(square, square);
  ExpectMatrixEq(square, MakeMatrix({{5, 4}, {4, 5}}));
}

TEST(MatrixOperationTest, AffineProductTakesTheLastRowFromB) {
  // The 9s must not reach the result: a full product would give 9·0 + 9·1 + 9·0 = 9 at (2, 0), not
  // the 0 taken from b.
  const CMatrix a = MakeMatrix({{1, 0, 2}, {0, 1, 3}, {9, 9, 9}});
  const CMatrix b = MakeMatrix({{0, -1, 1}, {1, 0, 0}, {0, 0, 1}});
  CMatrix c(3, 3);
  a.AffineProduct(b, c);
  ExpectMatrixEq(c, MakeMatrix({{0, -1, 3}, {1, 0, 3}, {0, 0, 1}}));
  CMatrix alias = a;
  alias.AffineProduct(b, alias);
  ExpectMatrixEq(alias, c);
}

TEST(MatrixOperationTest, DiagonalScalingsAndVectorProducts) {
  const CMatrix d = MakeDiagonal({2, 3});
  const CMatrix b = MakeMatrix({{1, 2}, {3, 4}});
  CMatrix c(2, 2);
  d.ScaleRowsByDiagonal(b, c);
  ExpectMatrixEq(c, MakeMatrix({{2, 4}, {9, 12}}));
  b.ScaleColumnsByDiagonal(d, c);
  ExpectMatrixEq(c, MakeMatrix({{2, 6}, {6, 12}}));
  CMatrix inPlace = MakeMatrix({{2, 5}, {7, 3}});
  // One matrix serves as diagonal, operand and output; row 0 becomes 2·(2, 5) and row 1 becomes
  // 3·(7, 3).
  inPlace.ScaleRowsByDiagonal(inPlace, inPlace);  // D read before its row is overwritten
  ExpectMatrixEq(inPlace, MakeMatrix({{4, 10}, {21, 9}}));

  c.Fill(-1.0);
  // Only 1·1 + 2·3 = 7 and 3·2 + 4·4 = 22 are stored; the -1 fill survives elsewhere.
  b.DiagonalOfProduct(b, c);
  ExpectMatrixEq(c, MakeMatrix({{7, -1}, {-1, 22}}));

  const CVector x = MakeVector({1, -1});
  // The 99s show that products replace the old content of y and do not add to it.
  CVector y(2, 99.0);
  b.MultiplyVector(x, y);
  EXPECT_EQ(y[0], -1.0);
  EXPECT_EQ(y[1], -1.0);
  x.MultiplyMatrix(b, y);
  EXPECT_EQ(y[0], -2.0);
  EXPECT_EQ(y[1], -2.0);
  d.MultiplyVectorByDiagonal(x, y);
  EXPECT_EQ(y[0], 2.0);
  EXPECT_EQ(y[1], -3.0);
}

TEST(MatrixOperationTest, TransposeRespectsTheTargetShape) {
  const CMatrix a = MakeMatrix({{1, 2, 3}, {4, 5, 6}});
  CMatrix t(3, 2);
  a.Transpose(t);
  ExpectMatrixEq(t, MakeMatrix({{1, 4}, {2, 5}, {3, 6}}));

  CMatrix small(2, 2);
  small.Fill(0.0);
  a.Transpose(small);  // only flat indices below the size are written
  EXPECT_EQ(small.Rows(), 2);
  EXPECT_EQ(small.Columns(), 2);
  // The full transpose is 1, 4, 2, 5, 3, 6 in flat order; the four cells take the first four
  // values.
  ExpectMatrixEq(small, MakeMatrix({{1, 4}, {2, 5}}));

  CMatrix square = MakeMatrix({{1, 2}, {3, 4}});
  square.Transpose(square);
  ExpectMatrixEq(square, MakeMatrix({{1, 3}, {2, 4}}));
}

TEST(MatrixOperationTest, RowsColumnsAndVectors) {
  CMatrix m = MakeMatrix({{1, 2}, {3, 4}, {5, 6}});
  CVector row(2);
  CVector column(3);
  m.GetRow(2, row);
  m.GetColumn(1, column);
  EXPECT_EQ(row[0], 5.0);
  EXPECT_EQ(row[1], 6.0);
  EXPECT_EQ(column[2], 6.0);
  m.SwapRows(0, 2);
  EXPECT_EQ(At(m, 0, 0), 5.0);
  EXPECT_EQ(At(m, 2, 1), 2.0);
  // The returned 4 is the value that was at (1, 1) and now stands at (0, 0).
  EXPECT_EQ(m.SwapElements(0, 0, 1, 1), 4.0);
  m.SetRow(MakeVector({7, 8}), 1);
  EXPECT_EQ(At(m, 1, 1), 8.0);
  const double values[3] = {-1, -2, -3};
  m.SetColumn(values, 0, 0);
  EXPECT_EQ(At(m, 2, 0), -3.0);

  EXPECT_EQ(CVector().Dot(CVector()), 0.0);
  const CVector x = MakeVector({1, 0, 0});
  CVector z = MakeVector({0, 1, 0});
  EXPECT_EQ(x.Dot(z), 0.0);
  // The output is also the second factor, so its old components are needed until all three results
  // are known.
  x.Cross(z, z);
  EXPECT_EQ(z[0], 0.0);
  EXPECT_EQ(z[1], 0.0);
  EXPECT_EQ(z[2], 1.0);
  CMatrix outer(2, 3);
  MakeVector({1, 2}).Outer(MakeVector({3, 4, 5}), outer);
  ExpectMatrixEq(outer, MakeMatrix({{3, 4, 5}, {6, 8, 10}}));
}

TEST(RoundToInt64Test, RoundsHalfAwayFromZeroAndSaturates) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // Near 2^63 doubles are 1024 apart. 2^63 - 4096 converts exactly, while 2^63 - 1024 already
  // gives kMax although it would fit, so saturation starts slightly below the true limit. NaN goes
  // to kMin. The explicit cases matter because a plain cast of an out-of-range double is undefined
  // in C++.
  const struct {
    double value;
    std::int64_t expected;
  } cases[] = {
      {2.5, 3},
      {-2.5, -3},
      {-0.0, 0},
      {2.4, 2},
      {-2.4, -2},
      {9223372036854771712.0, 9223372036854771712},
      {9223372036854774784.0, kMax},
      {1e300, kMax},
      {-1e300, kMin},
      {std::numeric_limits<double>::quiet_NaN(), kMin},
      {std::numeric_limits<double>::infinity(), kMax},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundToInt64(c.value), c.expected) << c.value;
}

TEST(ScratchArrayTest, InlineUpToEightValues) {
  CScratchArray scratch;
  double* inlineData = scratch.Allocate(8);
  EXPECT_FALSE(scratch.UsesHeap());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(inlineData) % 8, 0u);
  for (int i = 0; i < 8; ++i) inlineData[i] = i;

  double* heap = scratch.Allocate(9);
  EXPECT_TRUE(scratch.UsesHeap());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(heap) % 8, 0u);
  for (int i = 0; i < 9; ++i) heap[i] = i;
  // AllocateHeap goes to the heap even for two values, which would fit inline; Release then
  // returns Data() to the inline buffer.
  scratch.AllocateHeap(2);  // replaces the earlier block
  EXPECT_TRUE(scratch.UsesHeap());
  scratch.Release();
  EXPECT_FALSE(scratch.UsesHeap());
  EXPECT_EQ(scratch.Data(), inlineData);
}

}  // namespace

TEST(MatrixShapeTest, AssignmentReshapesATargetOfAnotherShape) {
  const CMatrix source = MakeMatrix({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  CMatrix target(2, 4);
  double* const* oldTable = target.RowTable();
  target = source;
  ASSERT_EQ(target.Rows(), 3);
  ASSERT_EQ(target.Columns(), 3);
  // Three rows do not fit the two-entry table, so assignment replaces it.
  EXPECT_NE(target.RowTable(), oldTable);
  EXPECT_EQ(target.RowTableCapacity(), 3);
  // The row pointers must be rebuilt with a stride of 3; the old stride of 4 would misplace rows 1
  // and 2.
  for (std::int64_t i = 0; i < 3; ++i) EXPECT_EQ(target.Row(i), target.Data() + 3 * i);
  ExpectMatrixEq(target, source);
}

TEST(MatrixShapeTest, IdentityMatrices) {
  const CMatrix one = MakeIdentityMatrix(1);
  ASSERT_EQ(one.Rows(), 1);
  ASSERT_EQ(one.Columns(), 1);
  EXPECT_EQ(one.Row(0)[0], 1.0);
  ExpectMatrixEq(MakeIdentityMatrix(3), MakeMatrix({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
  // Order zero is accepted and gives an empty matrix.
  EXPECT_EQ(MakeIdentityMatrix(0).Size(), 0);
}
