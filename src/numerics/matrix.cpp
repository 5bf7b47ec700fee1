// Construction, shape, element-wise operations and products of CVector and CMatrix.
#include "numerics/matrix.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "foundation/memory.h"

// ---- CVector ------------------------------------------------------------------------------------

CVector::CVector(const double* values, std::int64_t count) : CGrowArray<double>(count) {
  // The test keeps memcpy from being called for an empty vector, whose pointers may be null.
  if (count > 0) std::memcpy(GetData(), values, static_cast<std::size_t>(count) * sizeof(double));
}

// The length is this vector's, so y must have at least as many elements.
double CVector::Dot(const CVector& y) const {
  const double* a = GetData();
  const double* b = y.GetData();
  double sum = 0.0;
  for (std::int64_t k = 0; k < GetSize(); ++k) sum += a[k] * b[k];
  return sum;
}

void CVector::Cross(const CVector& y, CVector& z) const {
  const double* x = GetData();
  const double* b = y.GetData();
  // All three results are computed before any is stored, so z may be either operand. Each vector
  // needs at least three elements.
  const double z0 = x[1] * b[2] - b[1] * x[2];
  const double z1 = b[0] * x[2] - b[2] * x[0];
  const double z2 = b[1] * x[0] - x[1] * b[0];
  double* out = z.GetData();
  out[0] = z0;
  out[1] = z1;
  out[2] = z2;
}

// The shape of m sets the loops: this vector needs m.Rows() elements and y needs m.Columns().
void CVector::Outer(const CVector& y, CMatrix& m) const {
  const double* x = GetData();
  const double* b = y.GetData();
  for (std::int64_t i = 0; i < m.Rows(); ++i) {
    double* row = m.Row(i);
    for (std::int64_t j = 0; j < m.Columns(); ++j) row[j] = x[i] * b[j];
  }
}

// Row vector times matrix, summed one matrix row at a time. y is cleared before this vector is
// read, so the two must be different objects, and y needs a.Columns() elements.
void CVector::MultiplyMatrix(const CMatrix& a, CVector& y) const {
  double* out = y.GetData();
  for (std::int64_t j = 0; j < y.GetSize(); ++j) out[j] = 0.0;
  const double* x = GetData();
  for (std::int64_t i = 0; i < a.Rows(); ++i) {
    const double* row = a.Row(i);
    for (std::int64_t j = 0; j < a.Columns(); ++j) out[j] += x[i] * row[j];
  }
}

// ---- CMatrix construction -----------------------------------------------------------------------

namespace {

// A wrapped product would allocate a block smaller than the shape claims and let row pointers run
// past it, so overflow ends in FatalMemoryExit before any storage is requested.
std::int64_t ElementCount(std::int64_t rows, std::int64_t cols) {
  std::int64_t n = 0;
  if (__builtin_mul_overflow(rows, cols, &n)) FatalMemoryExit();
  return n;
}

}  // namespace

// Sets shape and row table but writes no elements itself; the code here that needs zeros writes
// them explicitly.
CMatrix::CMatrix(std::int64_t rows, std::int64_t cols) : CVector(ElementCount(rows, cols)) {
  m_rows = rows;
  m_cols = cols;
  BuildRowPointers();
}

CMatrix::CMatrix(std::int64_t n) : CMatrix(n, n) { ZeroAll(); }

CMatrix::CMatrix(IdentityTag, std::int64_t n) : CMatrix(n, n) { SetIdentity(); }

// The row table is built anew, not copied, since the other matrix's table points into that
// matrix's elements.
CMatrix::CMatrix(const CMatrix& other) : CVector() {
  SetCapacity(0, true);
  Assign(other);
  m_rows = other.m_rows;
  m_cols = other.m_cols;
  BuildRowPointers();
}

CMatrix& CMatrix::operator=(const CMatrix& other) {
  if (&other == this) return *this;
  // With equal shapes the storage stays where it is, so row pointers that a caller has already
  // fetched remain valid.
  if (m_rows == other.m_rows && m_cols == other.m_cols) {
    if (GetSize() > 0) {
      std::memmove(GetData(), other.GetData(), static_cast<std::size_t>(GetSize()) * sizeof(double));
    }
    return *this;
  }
  // A new shape may move the elements or the row table. Pointers from Data(), Row() or RowTable()
  // must be fetched again after such an assignment.
  Assign(other);
  m_rows = other.m_rows;
  m_cols = other.m_cols;
  BuildRowPointers();
  return *this;
}

CMatrix::~CMatrix() {
  // Frees the row table alone; the elements belong to the base class.
  std::free(m_rowTable);
  m_rowTable = nullptr;
}

// Makes m_rowTable[i] point to the start of row i. It must run after every change of shape or
// element address, because Row() and RowTable() users rely on it.
void CMatrix::BuildRowPointers() {
  if (m_rows < 1) {
    std::free(m_rowTable);
    m_rowTable = nullptr;
    m_rowTableCapacity = 0;
    return;
  }
  // The table grows but does not shrink while rows remain. The old entries need no copying, as all
  // of them are recomputed below.
  if (m_rows > m_rowTableCapacity) {
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(m_rows), sizeof(double*), &bytes)) {
      // Asking for the largest possible size makes malloc fail, so an overflow ends in the same
      // FatalMemoryExit as a real shortage.
      bytes = std::numeric_limits<std::size_t>::max();
    }
    void* table = std::malloc(bytes);
    if (table == nullptr) FatalMemoryExit();
    std::free(m_rowTable);
    m_rowTable = static_cast<double**>(table);
    m_rowTableCapacity = m_rows;
  }
  double* data = GetData();
  for (std::int64_t i = 0; i < m_rows; ++i) m_rowTable[i] = data + i * m_cols;
}

// With keep, the overlap of the old and new shapes stays at its row and column. Columns added to a
// kept row are not written here.
void CMatrix::Resize(std::int64_t rows, std::int64_t cols, bool keep) {
  const std::int64_t n = ElementCount(rows, cols);
  if (!keep || rows == 0) {
    SetSize(n, false, true);
  } else if (n <= GetSize()) {
    // When the storage does not grow, rows move before the cut, otherwise their tails could be
    // lost. When it grows, the room must exist before they move.
    MoveRowsForShape(rows, cols);
    SetSize(n, true, true);
  } else {
    SetSize(n, true, true);
    MoveRowsForShape(rows, cols);
  }
  // The shape is updated last because MoveRowsForShape still needs the old row and column counts.
  m_rows = rows;
  m_cols = cols;
  BuildRowPointers();
}

// Shifts rows within the storage from the old row length to the new one. Row 0 stays put, and with
// an unchanged column count nothing moves.
void CMatrix::MoveRowsForShape(std::int64_t rows, std::int64_t cols) {
  const std::int64_t r = rows < m_rows ? rows : m_rows;
  const std::int64_t c = cols < m_cols ? cols : m_cols;
  double* data = GetData();
  if (c <= 0 || data == nullptr) return;
  const std::size_t bytes = static_cast<std::size_t>(c) * sizeof(double);
  if (cols > m_cols) {
    // Wider rows move to higher addresses, so the last one goes first. From 3 × 2 to 3 × 3, row 2
    // moves from index 4 to 6, then row 1 from 2 to 3; the other order would overwrite index 4
    // before it was read.
    for (std::int64_t i = r - 1; i >= 1; --i) std::memmove(data + i * cols, data + i * m_cols, bytes);
  } else if (cols < m_cols) {
    // Narrower rows move to lower addresses, so here the first one goes first. memmove is needed
    // as a row's old and new places can overlap.
    for (std::int64_t i = 1; i < r; ++i) std::memmove(data + i * cols, data + i * m_cols, bytes);
  }
}

void CMatrix::ZeroAll() {
  double* data = GetData();
  for (std::int64_t k = 0; k < GetSize(); ++k) data[k] = 0.0;
}

// ---- element-wise and diagonal operations -------------------------------------------------------

void CMatrix::Add(const CMatrix& b, CMatrix& c) const {
  const double* x = Data();
  const double* y = b.Data();
  double* z = c.Data();
  // The output's size sets the count, so both operands need at least as many elements. Each
  // element depends on the same index alone, so c may be an operand.
  for (std::int64_t k = 0; k < c.Size(); ++k) z[k] = x[k] + y[k];
}

void CMatrix::Subtract(const CMatrix& b, CMatrix& c) const {
  const double* x = Data();
  const double* y = b.Data();
  double* z = c.Data();
  for (std::int64_t k = 0; k < c.Size(); ++k) z[k] = x[k] - y[k];
}

void CMatrix::AddScalar(double s, CMatrix& c) const {
  const double* x = Data();
  double* z = c.Data();
  for (std::int64_t k = 0; k < c.Size(); ++k) z[k] = x[k] + s;
}

void CMatrix::SubtractScalar(double s, CMatrix& c) const {
  const double* x = Data();
  double* z = c.Data();
  for (std::int64_t k = 0; k < c.Size(); ++k) z[k] = x[k] - s;
}

void ScalarMinusMatrix(double s, const CMatrix& a, CMatrix& c) {
  const double* x = a.Data();
  double* z = c.Data();
  for (std::int64_t k = 0; k < c.Size(); ++k) z[k] = s - x[k];
}

void CMatrix::Scale(double s, CMatrix& c) const {
  const double* x = Data();
  double* z = c.Data();
  // Unlike the neighbouring operations this one counts by the source, so c must be at least as
  // large as this matrix.
  for (std::int64_t k = 0; k < Size(); ++k) z[k] = s * x[k];
}

void CMatrix::AddDiagonal(const CMatrix& b, CMatrix& c) const {
  const double* x = Data();
  const double* y = b.Data();
  double* z = c.Data();
  // Writes just the diagonal and leaves the rest of c as it was. The operands are read at the same
  // storage index, so they need c's column count; for 3 × 3 the indices are 0, 4 and 8.
  for (std::int64_t k = 0; k < c.Size(); k += c.Columns() + 1) z[k] = x[k] + y[k];
}

void CMatrix::SubtractDiagonal(const CMatrix& b, CMatrix& c) const {
  const double* x = Data();
  const double* y = b.Data();
  double* z = c.Data();
  for (std::int64_t k = 0; k < c.Size(); k += c.Columns() + 1) z[k] = x[k] - y[k];
}

void CMatrix::MultiplyDiagonal(const CMatrix& b, CMatrix& c) const {
  const double* x = Data();
  const double* y = b.Data();
  double* z = c.Data();
  for (std::int64_t k = 0; k < c.Size(); k += c.Columns() + 1) z[k] = x[k] * y[k];
}

void CMatrix::ScaleDiagonal(double s, CMatrix& c) const {
  const double* x = Data();
  double* z = c.Data();
  for (std::int64_t k = 0; k < c.Size(); k += c.Columns() + 1) z[k] = s * x[k];
}

namespace {

// C zeroed over its size, then C's diagonal = op(A's, B's). An output that is an operand is
// computed through a copy of the operands.
template <typename Op>
void DiagonalMatrices(const CMatrix& a, const CMatrix& b, CMatrix& c, Op op) {
  // Clearing c would wipe an operand that shares its storage. The nested call gets copies that
  // cannot be c, so it goes no deeper.
  if (&c == &a || &c == &b) {
    const CMatrix ca(a);
    const CMatrix cb(b);
    DiagonalMatrices(ca, cb, c, op);
    return;
  }
  double* z = c.Data();
  for (std::int64_t k = 0; k < c.Size(); ++k) z[k] = 0.0;
  for (std::int64_t k = 0; k < c.Size(); k += c.Columns() + 1) z[k] = op(a.Data()[k], b.Data()[k]);
}

}  // namespace

void CMatrix::AddDiagonalMatrices(const CMatrix& b, CMatrix& c) const {
  DiagonalMatrices(*this, b, c, [](double x, double y) { return x + y; });
}

void CMatrix::SubtractDiagonalMatrices(const CMatrix& b, CMatrix& c) const {
  DiagonalMatrices(*this, b, c, [](double x, double y) { return x - y; });
}

void CMatrix::MultiplyDiagonalMatrices(const CMatrix& b, CMatrix& c) const {
  DiagonalMatrices(*this, b, c, [](double x, double y) { return x * y; });
}

// The three below assign one operand to C and then add the other's diagonal; when C is that other
// operand it is read from a copy.
void CMatrix::AddDiagonalTo(const CMatrix& b, CMatrix& c) const {
  // If b, c and this matrix are all the same object, no copy is needed: the assignment does
  // nothing and the diagonal is added to itself, which is the right result.
  if (&c == this && &b != this) {
    const CMatrix copy(*this);
    copy.AddDiagonalTo(b, c);
    return;
  }
  c = b;
  // Fetched after the assignment, since c may have received new storage there.
  const double* x = Data();
  double* z = c.Data();
  for (std::int64_t k = 0; k < c.Size(); k += c.Columns() + 1) z[k] += x[k];
}

void CMatrix::PlusDiagonal(const CMatrix& b, CMatrix& c) const {
  // Assigning this matrix to c would destroy b's diagonal when c is b, so b is saved first. The
  // repeated call then sees different objects and runs straight through.
  if (&c == &b && &b != this) {
    const CMatrix copy(b);
    PlusDiagonal(copy, c);
    return;
  }
  c = *this;
  const double* y = b.Data();
  double* z = c.Data();
  for (std::int64_t k = 0; k < c.Size(); k += c.Columns() + 1) z[k] += y[k];
}

void CMatrix::MinusDiagonal(const CMatrix& b, CMatrix& c) const {
  // When all three are the same object the copy is skipped, and subtracting the diagonal from
  // itself leaves zeros there.
  if (&c == &b && &b != this) {
    const CMatrix copy(b);
    MinusDiagonal(copy, c);
    return;
  }
  c = *this;
  const double* y = b.Data();
  double* z = c.Data();
  for (std::int64_t k = 0; k < c.Size(); k += c.Columns() + 1) z[k] -= y[k];
}

// Meant for a square matrix: the step of one row plus one element then meets exactly the diagonal.
void CMatrix::SetIdentity() {
  if (m_rows < 1) return;
  ZeroAll();
  double* z = Data();
  for (std::int64_t k = 0; k < Size(); k += m_cols + 1) z[k] = 1.0;
}

void CMatrix::Fill(double value) {
  double* z = Data();
  for (std::int64_t k = 0; k < Size(); ++k) z[k] = value;
}

// ---- products -----------------------------------------------------------------------------------

namespace {

// C = A·B accumulated into out, whose storage has been zeroed (loop order i, k, j).
void AccumulateProduct(const CMatrix& a, const CMatrix& b, CMatrix& out, std::int64_t rows) {
  // The row count is a parameter so that AffineProduct can leave out the last row. The innermost
  // loop runs along rows of b and out, which are contiguous in storage. out must not be an
  // operand.
  for (std::int64_t i = 0; i < rows; ++i) {
    const double* ai = a.Row(i);
    for (std::int64_t k = 0; k < a.Columns(); ++k) {
      double* ci = out.Row(i);
      const double* bk = b.Row(k);
      const double aik = ai[k];
      for (std::int64_t j = 0; j < out.Columns(); ++j) ci[j] += aik * bk[j];
    }
  }
}

void ZeroStorage(CMatrix& m) {
  double* z = m.Data();
  for (std::int64_t k = 0; k < m.Size(); ++k) z[k] = 0.0;
}

}  // namespace

// c must already have this matrix's row count and b's column count; nothing is resized here.
void CMatrix::Multiply(const CMatrix& b, CMatrix& c) const {
  // Zeroing c first would erase an operand, so the product is built in a temporary. It has c's
  // shape, so copying it back keeps c's storage and row pointers.
  if (&c == this || &c == &b) {
    CMatrix t(c.Rows(), c.Columns());
    ZeroStorage(t);
    AccumulateProduct(*this, b, t, t.Rows());
    c = t;
    return;
  }
  ZeroStorage(c);
  AccumulateProduct(*this, b, c, c.Rows());
}

// Computes Aᵀ·B without forming the transpose: element (i, j) sums A(k, i)·B(k, j) over k. c
// therefore needs as many rows as this matrix has columns.
void CMatrix::ProductInto(const CMatrix& b, CMatrix& c) const {
  auto accumulate = [&](CMatrix& out) {
    for (std::int64_t i = 0; i < out.Rows(); ++i) {
      for (std::int64_t k = 0; k < m_rows; ++k) {
        double* ci = out.Row(i);
        const double* bk = b.Row(k);
        const double aki = Row(k)[i];
        for (std::int64_t j = 0; j < out.Columns(); ++j) ci[j] += aki * bk[j];
      }
    }
  };
  if (&c == this || &c == &b) {
    CMatrix t(c.Rows(), c.Columns());
    ZeroStorage(t);
    accumulate(t);
    c = t;
    return;
  }
  ZeroStorage(c);
  accumulate(c);
}

// For products known to be symmetric, such as the AᵀA formed in PseudoInverse. Only the part from
// the diagonal rightwards is computed; the caller must guarantee the symmetry, as it is not
// tested.
void CMatrix::SymmetricProduct(const CMatrix& b, CMatrix& c) const {
  auto accumulate = [&](CMatrix& out) {
    for (std::int64_t i = 0; i < out.Rows(); ++i) {
      const double* ai = Row(i);
      double* ci = out.Row(i);
      for (std::int64_t k = 0; k < m_cols; ++k) {
        const double* bk = b.Row(k);
        const double aik = ai[k];
        for (std::int64_t j = i; j < out.Columns(); ++j) ci[j] += aik * bk[j];
      }
      // Mirrors the finished row into column i. Later rows begin summing at their own diagonal, so
      // they do not add to these mirrored values.
      for (std::int64_t j = i + 1; j < out.Rows(); ++j) out.Row(j)[i] = ci[j];
    }
  };
  if (&c == this || &c == &b) {
    CMatrix t(c.Columns(), c.Columns());
    ZeroStorage(t);
    accumulate(t);
    c = t;
    return;
  }
  ZeroStorage(c);
  accumulate(c);
}

// Treats the last row of this matrix as 0 … 0 1 without reading it. The last row of the product is
// then simply the last row of b.
void CMatrix::AffineProduct(const CMatrix& b, CMatrix& c) const {
  auto compute = [&](CMatrix& out) {
    // An empty output has no last row, and the index Rows() - 1 below would be -1.
    if (out.Rows() < 1) return;
    AccumulateProduct(*this, b, out, out.Rows() - 1);
    const double* last = b.Row(b.Rows() - 1);
    double* target = out.Row(out.Rows() - 1);
    for (std::int64_t j = 0; j < out.Columns(); ++j) target[j] = last[j];
  };
  if (&c == this || &c == &b) {
    CMatrix t(c.Rows(), c.Columns());
    ZeroStorage(t);
    compute(t);
    c = t;
    return;
  }
  ZeroStorage(c);
  compute(c);
}

// Computes just the diagonal of A·B and leaves the other elements of c alone. Step i reads row i
// of A and column i of B and then writes (i, i), which no later step reads, so c may be an
// operand.
void CMatrix::DiagonalOfProduct(const CMatrix& b, CMatrix& c) const {
  for (std::int64_t i = 0; i < c.Rows(); ++i) {
    const double* ai = Row(i);
    double sum = 0.0;
    for (std::int64_t k = 0; k < m_cols; ++k) sum += ai[k] * b.Row(k)[i];
    c.Row(i)[i] = sum;
  }
}

void CMatrix::ScaleRowsByDiagonal(const CMatrix& b, CMatrix& c) const {
  for (std::int64_t i = 0; i < c.Rows(); ++i) {
    // Read before row i of c is written, so c may also be this matrix. Off-diagonal elements of
    // this matrix are ignored.
    const double d = Row(i)[i];
    const double* bi = b.Row(i);
    double* ci = c.Row(i);
    for (std::int64_t j = 0; j < c.Columns(); ++j) ci[j] = d * bi[j];
  }
}

void CMatrix::ScaleColumnsByDiagonal(const CMatrix& d, CMatrix& c) const {
  for (std::int64_t j = 0; j < c.Columns(); ++j) {
    // Held in a local because c may be d, in which case the inner loop overwrites this diagonal
    // element.
    const double djj = d.Row(j)[j];
    for (std::int64_t i = 0; i < c.Rows(); ++i) c.Row(i)[j] = djj * Row(i)[j];
  }
}

// y is cleared before x is read, so they must be different vectors. y needs at least as many
// elements as this matrix has rows.
void CMatrix::MultiplyVector(const CVector& x, CVector& y) const {
  double* out = y.GetData();
  for (std::int64_t i = 0; i < y.GetSize(); ++i) out[i] = 0.0;
  const double* in = x.GetData();
  for (std::int64_t i = 0; i < m_rows; ++i) {
    const double* row = Row(i);
    for (std::int64_t j = 0; j < m_cols; ++j) out[i] += row[j] * in[j];
  }
}

void CMatrix::MultiplyVectorByDiagonal(const CVector& x, CVector& y) const {
  double* out = y.GetData();
  const double* in = x.GetData();
  // Each result uses the element at its own index, so x and y may be the same vector.
  for (std::int64_t i = 0; i < y.GetSize(); ++i) out[i] = Row(i)[i] * in[i];
}

void CMatrix::Transpose(CMatrix& c) const {
  // An in-place call reads from a copy, because writing one element would destroy its mirror
  // image. The shape is not changed, so the matrix must be square in that case.
  if (&c == this) {
    const CMatrix copy(*this);
    copy.Transpose(c);
    return;
  }
  double* z = c.Data();
  const std::int64_t size = c.Size();
  // Row i of the source runs down column i of c, one c row per step. For a 2 × 3 source and a 3 ×
  // 2 output, row 1 lands at indices 1, 3 and 5.
  const std::int64_t step = c.Columns();
  for (std::int64_t i = 0; i < m_rows; ++i) {
    const double* row = Row(i);
    std::int64_t k = i;
    // The test against size keeps the walk inside c if it has fewer rows than this matrix has
    // columns.
    for (std::int64_t j = 0; j < m_cols && k < size; ++j, k += step) z[k] = row[j];
  }
}

// ---- rows, columns and elements -----------------------------------------------------------------

void CMatrix::GetRow(std::int64_t i, CVector& x) const {
  const double* row = Row(i);
  double* out = x.GetData();
  for (std::int64_t j = 0; j < m_cols; ++j) out[j] = row[j];
}

void CMatrix::GetColumn(std::int64_t j, CVector& x) const {
  double* out = x.GetData();
  for (std::int64_t i = 0; i < m_rows; ++i) out[i] = Row(i)[j];
}

void CMatrix::SetRow(const CVector& x, std::int64_t i) {
  double* row = Row(i);
  const double* in = x.GetData();
  // The vector's length sets the count. It must not exceed the column count, or the writes would
  // run on into the next row.
  for (std::int64_t j = 0; j < x.GetSize(); ++j) row[j] = in[j];
}

void CMatrix::SetColumn(const CVector& x, std::int64_t j) {
  const double* in = x.GetData();
  for (std::int64_t i = 0; i < x.GetSize(); ++i) Row(i)[j] = in[i];
}

// The count is ignored: values must supply one element for each row of the matrix.
void CMatrix::SetColumn(const double* values, std::int64_t /*count*/, std::int64_t j) {
  for (std::int64_t i = 0; i < m_rows; ++i) Row(i)[j] = values[i];
}

// Exchanges the elements, not the row pointers. Storage thus stays in row order for the code that
// walks Data(), and a row table fetched earlier, as in LUDecompose, stays valid.
void CMatrix::SwapRows(std::int64_t i, std::int64_t j) {
  if (i == j) return;
  CVector buffer(m_cols);
  const std::size_t bytes = static_cast<std::size_t>(m_cols) * sizeof(double);
  if (bytes == 0) return;
  std::memcpy(buffer.GetData(), Row(i), bytes);
  std::memcpy(Row(i), Row(j), bytes);
  std::memcpy(Row(j), buffer.GetData(), bytes);
}

double CMatrix::SwapElements(std::int64_t r1, std::int64_t c1, std::int64_t r2, std::int64_t c2) {
  double* a = ElementAddress(r1, c1);
  double* b = ElementAddress(r2, c2);
  const double t = *a;
  *a = *b;
  *b = t;
  // Returns the new value at (r1, c1), which is the one that was at (r2, c2).
  return *a;
}

// ---- rounding -----------------------------------------------------------------------------------

std::int64_t RoundToInt64(double v) {
  // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3, since the cast below drops the
  // fraction.
  const double shifted = v >= 0.0 ? v + 0.5 : v - 0.5;
  // Saturating conversion: the upper bound is two steps of a double below 2^63, so every double
  // from there on gives the largest value; not-a-number gives the smallest.
  constexpr double kBound = 9223372036854773760.0;
  // The range tests come before the cast because converting a double outside the integer's range
  // is undefined. NaN fails both comparisons and reaches the last return.
  if (shifted >= kBound) return std::numeric_limits<std::int64_t>::max();
  if (shifted > -kBound) return static_cast<std::int64_t>(shifted);
  return std::numeric_limits<std::int64_t>::min();
}
