/*
 * Stores a float matrix as a table of separately allocated rows and does arithmetic and linear
 * algebra on it. Resize makes all the storage and FreeStorage releases it, so constructors and
 * assignments go through Resize or take over another matrix's pointers. After a failed allocation
 * the matrix is empty, which is why loops test data_ before touching rows. GaussEliminate, Solve
 * and Determinant share Eliminate, which works on a copy and leaves A and B as they were; Inverse
 * is Solve with an identity, and operator/= multiplies by Inverse.
 */
#include "base/matrix.h"

#include <cmath>
#include <cstring>

#include "base/memory.h"

using namespace matrix_error;

namespace {

// The one float that out-of-range element accesses hand out; it belongs to no
// matrix, so writes through it are lost for every matrix.
float g_scratch = 0.0f;

// The limit is absolute, not relative to the size of the elements: 1e-13 times the identity counts
// as singular.
constexpr long double kPivotLimit = 1e-12L;

// Result of Eliminate. After kSingular or kNoMemory the output matrix is empty, so callers may
// read its rows only after kDone.
enum class Elimination { kDone, kSingular, kNoMemory, kBadShape };

// Forward elimination of [A | B] into e, counting the row exchanges. The
// shapes are checked by the callers.
Elimination Eliminate(const Matrix& a, const Matrix& b, Matrix& e, int& exchanges) {
  const std::uint32_t n = a.Rows();
  const std::uint32_t m = b.IsEmpty() ? 0 : b.Cols();
  exchanges = 0;
  e.Resize(n + m, n);
  if (e.IsEmpty()) return Elimination::kNoMemory;
  for (std::uint32_t y = 0; y < n; ++y) {
    // Each row of e holds the row of A in columns 0 to n-1 and the row of B from column n on, so
    // one row operation changes both sides together.
    std::memcpy(e.Row(y), a.Row(y), sizeof(float) * n);
    if (m != 0) std::memcpy(e.Row(y) + n, b.Row(y), sizeof(float) * m);
  }
  const std::uint32_t width = n + m;
  for (std::uint32_t d = 0; d < n; ++d) {
    // Partial pivoting: the row with the largest absolute value in column d, from row d down,
    // becomes the pivot row. On a tie the upper row stays, which avoids a needless exchange.
    std::uint32_t best = d;
    float best_size = std::fabs(e.Row(d)[d]);
    for (std::uint32_t r = d + 1; r < n; ++r) {
      if (std::fabs(e.Row(r)[d]) > best_size) {
        best = r;
        best_size = std::fabs(e.Row(r)[d]);
      }
    }
    if (best != d) {
      e.SwapRows(best, d);
      ++exchanges;
    }
    // Taken only after the exchange, because SwapRows swaps pointers in the row table and an
    // earlier pointer would still follow the old row.
    const float* pivot_row = e.Row(d);
    const long double p = pivot_row[d];
    if (std::fabs(p) < kPivotLimit) {
      ReportError(kSingular, &a);
      e.Erase();
      return Elimination::kSingular;
    }
    for (std::uint32_t r = n - 1; r > d; --r) {
      float* row = e.Row(r);
      if (row[d] == 0.0f) continue;
      // The factor is computed before the loop, whose first step (c = d) overwrites row[d]. For
      // rows (2 1) and (4 3) the second becomes the pivot row, f is 2 / 4 = 0.5, and the other row
      // turns into (0 -0.5) after one exchange.
      const long double f = row[d] / p;
      for (std::uint32_t c = d; c < width; ++c) row[c] = static_cast<float>(row[c] - f * pivot_row[c]);
    }
  }
  return Elimination::kDone;
}

// Shapes GaussEliminate accepts: A square, B empty or with A's row count.
bool EliminationShapesFit(const Matrix& a, const Matrix& b) {
  if (a.Rows() != a.Cols()) {
    ReportError(kNotSquare, &a);
    return false;
  }
  if (!b.IsEmpty() && b.Rows() != a.Rows()) {
    ReportError(kSizeMismatch, &a);
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- storage

Matrix::Matrix(std::uint32_t cols, std::uint32_t rows) { Resize(cols, rows); }

// Fill does nothing without storage, so a failed Resize leaves the empty matrix here.
Matrix::Matrix(std::uint32_t cols, std::uint32_t rows, float value) {
  Resize(cols, rows);
  Fill(value);
}

// A null entry in row_data leaves its row zero, since SetRow copies nothing from a null pointer.
Matrix::Matrix(std::uint32_t cols, std::uint32_t rows, const float* const* row_data) {
  if (!row_data) return;
  Resize(cols, rows);
  for (std::uint32_t y = 0; data_ && y < rows_; ++y) SetRow(y, row_data[y]);
}

Matrix::Matrix(float value) { *this = value; }

// The member initializers have already made this matrix empty, so the assignment finds no old
// storage to free.
Matrix::Matrix(const Matrix& other) { *this = other; }

Matrix::Matrix(Matrix&& other) noexcept : rows_(other.rows_), cols_(other.cols_), data_(other.data_) {
  // The source must give up its pointer, or both destructors would free the same rows.
  other.rows_ = other.cols_ = 0;
  other.data_ = nullptr;
}

// Walks the table by rows_, so it has to run before the sizes change. Null rows are fine, because
// free ignores null; Resize relies on this when it gives up halfway.
void Matrix::FreeStorage() {
  if (data_) {
    for (std::uint32_t y = 0; y < rows_; ++y) MemFree(data_[y]);
    MemFree(data_);
  }
  data_ = nullptr;
}

void Matrix::Erase() {
  FreeStorage();
  rows_ = cols_ = 0;
}

void Matrix::Resize(std::uint32_t cols, std::uint32_t rows) {
  // The old contents stay in this case, so a caller that needs zeros in a reused matrix must call
  // SetZero.
  if (data_ && cols == cols_ && rows == rows_) return;
  Erase();
  if (cols == 0 || rows == 0) return;
  data_ = static_cast<float**>(MemAllocZeroed(rows, sizeof(float*)));
  if (!data_) {
    ReportError(kOutOfMemory, this);
    return;
  }
  // The sizes are set before the rows are allocated, because Erase below needs rows_ to find the
  // rows made so far.
  rows_ = rows;
  cols_ = cols;
  for (std::uint32_t y = 0; y < rows; ++y) {
    data_[y] = static_cast<float*>(MemAllocZeroed(cols, sizeof(float)));
    if (!data_[y]) {
      Erase();  // the rows not made yet are null in the zero-filled table
      ReportError(kOutOfMemory, this);
      return;
    }
  }
}

Matrix& Matrix::operator=(const Matrix& other) {
  if (&other == this) return *this;
  // If the allocation fails, data_ is null, the loop is skipped and the result is the empty
  // matrix. An empty source empties this matrix in the same way.
  Resize(other.cols_, other.rows_);
  for (std::uint32_t y = 0; data_ && y < rows_; ++y)
    std::memcpy(data_[y], other.data_[y], sizeof(float) * cols_);
  return *this;
}

Matrix& Matrix::operator=(Matrix&& other) noexcept {
  if (&other == this) return *this;
  // The old rows are freed while rows_ still describes them; only then are the other matrix's
  // fields taken over.
  Erase();
  rows_ = other.rows_;
  cols_ = other.cols_;
  data_ = other.data_;
  other.rows_ = other.cols_ = 0;
  other.data_ = nullptr;
  return *this;
}

Matrix& Matrix::operator=(float value) {
  Resize(1, 1);
  if (data_) data_[0][0] = value;
  return *this;
}

// ---------------------------------------------------------------- access

float& Matrix::Element(std::uint32_t x, std::uint32_t y) {
  if (x >= cols_ || y >= rows_ || !data_) {
    ReportError(kIndexOutOfRange, this);
    return g_scratch;
  }
  return data_[y][x];
}

const float& Matrix::Element(std::uint32_t x, std::uint32_t y) const {
  if (x >= cols_ || y >= rows_ || !data_) {
    ReportError(kIndexOutOfRange, this);
    return g_scratch;
  }
  return data_[y][x];
}

void Matrix::SetRow(std::uint32_t y, const float* values) {
  if (y >= rows_ || !data_) {
    ReportError(kIndexOutOfRange, this);
    return;
  }
  // Null values leave the row as it is, without a report.
  if (values) std::memcpy(data_[y], values, sizeof(float) * cols_);
}

void Matrix::Fill(float value) {
  for (std::uint32_t y = 0; data_ && y < rows_; ++y)
    for (std::uint32_t x = 0; x < cols_; ++x) data_[y][x] = value;
}

void Matrix::SetZero() { Fill(0.0f); }

void Matrix::SetIdentity() {
  for (std::uint32_t y = 0; data_ && y < rows_; ++y)
    for (std::uint32_t x = 0; x < cols_; ++x) data_[y][x] = (x == y) ? 1.0f : 0.0f;
}

// Only two table entries change, so the cost doesn't depend on the column count. A pointer
// obtained earlier from Row() follows its data to the new index.
void Matrix::SwapRows(std::uint32_t i, std::uint32_t j) {
  if (!data_ || i >= rows_ || j >= rows_) return;
  float* row = data_[i];
  data_[i] = data_[j];
  data_[j] = row;
}

// ---------------------------------------------------------------- arithmetic

Matrix& Matrix::operator+=(const Matrix& other) {
  // Two empty matrices pass this test and stay empty. Once the shapes agree, storage here implies
  // storage in other, so the loop tests only its own data_.
  if (other.rows_ != rows_ || other.cols_ != cols_) {
    Erase();
    ReportError(kSizeMismatch, this);
    return *this;
  }
  for (std::uint32_t y = 0; data_ && y < rows_; ++y)
    for (std::uint32_t x = 0; x < cols_; ++x)
      data_[y][x] = static_cast<float>(static_cast<long double>(data_[y][x]) + other.data_[y][x]);
  return *this;
}

Matrix& Matrix::operator-=(const Matrix& other) {
  if (other.rows_ != rows_ || other.cols_ != cols_) {
    Erase();
    ReportError(kSizeMismatch, this);
    return *this;
  }
  for (std::uint32_t y = 0; data_ && y < rows_; ++y)
    for (std::uint32_t x = 0; x < cols_; ++x)
      data_[y][x] = static_cast<float>(static_cast<long double>(data_[y][x]) - other.data_[y][x]);
  return *this;
}

// On an empty matrix the scalar operators change nothing and report nothing.
Matrix& Matrix::operator+=(double scalar) {
  for (std::uint32_t y = 0; data_ && y < rows_; ++y)
    for (std::uint32_t x = 0; x < cols_; ++x)
      data_[y][x] = static_cast<float>(static_cast<long double>(data_[y][x]) + scalar);
  return *this;
}

Matrix& Matrix::operator-=(double scalar) { return *this += -scalar; }

Matrix& Matrix::operator*=(double scalar) {
  for (std::uint32_t y = 0; data_ && y < rows_; ++y)
    for (std::uint32_t x = 0; x < cols_; ++x)
      data_[y][x] = static_cast<float>(static_cast<long double>(data_[y][x]) * scalar);
  return *this;
}

Matrix& Matrix::operator/=(double scalar) {
  for (std::uint32_t y = 0; data_ && y < rows_; ++y)
    for (std::uint32_t x = 0; x < cols_; ++x)
      data_[y][x] = static_cast<float>(static_cast<long double>(data_[y][x]) / scalar);
  return *this;
}

// A matrix of 2 rows and 3 columns times one of 3 rows and 4 columns gives 2 rows and 4 columns,
// hence Resize(4, 2). Two empty matrices give an empty product without a report.
Matrix Matrix::operator*(const Matrix& other) const {
  Matrix product;
  if (cols_ != other.rows_) {
    ReportError(kSizeMismatch, this);
    return product;
  }
  product.Resize(other.cols_, rows_);
  for (std::uint32_t i = 0; product.data_ && i < rows_; ++i) {
    for (std::uint32_t j = 0; j < other.cols_; ++j) {
      float sum = 0.0f;
      // The sum is rounded to float after each addition, unlike SumOfSquares, which stays in long
      // double to the end.
      for (std::uint32_t k = 0; k < cols_; ++k)
        sum = static_cast<float>(sum + static_cast<long double>(data_[i][k]) * other.data_[k][j]);
      product.data_[i][j] = sum;
    }
  }
  return product;
}

Matrix Matrix::operator*(double scalar) const {
  Matrix result(*this);
  result *= scalar;
  return result;
}

Matrix Matrix::operator/(double scalar) const {
  Matrix result(*this);
  result /= scalar;
  return result;
}

// The product is built in a separate matrix before the assignment frees the old rows, so other may
// be this matrix itself.
Matrix& Matrix::operator*=(const Matrix& other) {
  *this = *this * other;
  return *this;
}

// When other has no inverse, Inverse returns the empty matrix; the product of a non-empty matrix
// with it then reports 0x406 as well and leaves this matrix empty.
Matrix& Matrix::operator/=(const Matrix& other) {
  *this = *this * Inverse(other);
  return *this;
}

long double Matrix::SumOfSquares() const {
  long double sum = 0;
  for (std::uint32_t y = 0; data_ && y < rows_; ++y)
    for (std::uint32_t x = 0; x < cols_; ++x) sum += static_cast<long double>(data_[y][x]) * data_[y][x];
  return sum;
}

bool operator==(const Matrix& a, const Matrix& b) {
  if (a.Rows() != b.Rows() || a.Cols() != b.Cols()) return false;
  // The sizes are equal here; this test keeps the unchecked Row() calls below away from a null
  // table.
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() == b.IsEmpty();
  for (std::uint32_t y = 0; y < a.Rows(); ++y)
    for (std::uint32_t x = 0; x < a.Cols(); ++x)
      if (!(a.Row(y)[x] == b.Row(y)[x])) return false;
  return true;
}

// Tests run from the table inwards, since each relies on the one before: the sizes mean something
// only with a table, and the rows can be walked only with valid sizes. With rows_ = 3 and no
// table, the sizes become 0 and the result is 0x402.
ErrorCode Matrix::Check() {
  if (!data_) {
    const bool sized = rows_ != 0 || cols_ != 0;
    rows_ = cols_ = 0;
    return sized ? kSizeWithoutStorage : 0;
  }
  if (rows_ == 0 || cols_ == 0) {
    Erase();
    return kStorageWithZeroSize;
  }
  for (std::uint32_t y = 0; y < rows_; ++y) {
    if (!data_[y]) {
      Erase();
      return kMissingRow;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- linear algebra

Matrix GaussEliminate(const Matrix& a, const Matrix& b) {
  Matrix e;
  // The shapes are tested before emptiness, so an empty A with a non-empty B still reports a
  // mismatch, while two empty matrices return quietly.
  if (!EliminationShapesFit(a, b) || a.IsEmpty()) return e;
  int exchanges = 0;
  Eliminate(a, b, e, exchanges);
  return e;
}

Matrix Solve(const Matrix& a, const Matrix& b) {
  const std::uint32_t n = a.Rows();
  Matrix x;
  if (a.Cols() != n || b.Rows() != n) {
    ReportError(kSizeMismatch, &a);
    return x;
  }
  if (a.IsEmpty()) return x;
  Matrix e;
  int exchanges = 0;
  switch (Eliminate(a, b, e, exchanges)) {
    case Elimination::kDone: break;
    case Elimination::kSingular: ReportError(kSingular, &a); return x;
    default: return x;
  }
  const std::uint32_t m = b.Cols();
  // Back substitution from the last row up. Only the columns from n on are updated; the A part
  // keeps its values, and the pivots and factors are read from it. With A = (2 1; 4 3) and B = (4;
  // 10), e is (4 3 | 10; 0 -0.5 | -1): the last row gives -1 / -0.5 = 2, the row above becomes 10
  // - 3 * 2 = 4, and 4 / 4 = 1, so X is (1; 2).
  for (std::uint32_t i = n; i-- > 0;) {
    float* row = e.Row(i);
    const long double pivot = row[i];
    for (std::uint32_t j = 0; j < m; ++j) row[n + j] = static_cast<float>(row[n + j] / pivot);
    for (std::uint32_t r = 0; r < i; ++r) {
      float* above = e.Row(r);
      const long double f = above[i];
      for (std::uint32_t j = 0; j < m; ++j) above[n + j] = static_cast<float>(above[n + j] - f * row[n + j]);
    }
  }
  x.Resize(m, n);
  for (std::uint32_t y = 0; !x.IsEmpty() && y < n; ++y) x.SetRow(y, e.Row(y) + n);
  return x;
}

Matrix Inverse(const Matrix& a) {
  if (a.Rows() != a.Cols()) {
    ReportError(kNotSquare, &a);
    return Matrix();
  }
  Matrix identity(a.Cols(), a.Rows());
  // True for an empty A as well as for a failed allocation; both return the empty matrix.
  if (identity.IsEmpty()) return identity;
  identity.SetIdentity();
  return Solve(a, identity);
}

long double Determinant(const Matrix& a) {
  if (a.Rows() != a.Cols()) {
    ReportError(kNotSquare, &a);
    return 0;
  }
  if (a.IsEmpty()) return 0;
  Matrix e;
  int exchanges = 0;
  // The empty B adds no columns, so e is just the triangular form of A, whose diagonal product is
  // the determinant up to sign. For (2 1; 4 3) that is 4 * -0.5 = -2 after one exchange, so the
  // result is 2.
  if (Eliminate(a, Matrix(), e, exchanges) != Elimination::kDone) return 0;
  float product = 1.0f;
  for (std::uint32_t i = 0; i < a.Rows(); ++i) product = product * e.Row(i)[i];
  // Each row exchange flips the sign; the unsigned product would give |det|
  // for half of all matrices.
  return (exchanges % 2 != 0) ? -static_cast<long double>(product) : product;
}

Matrix Exp(const Matrix& a, int terms) {
  if (a.Rows() != a.Cols()) {
    ReportError(kNotSquare, &a);
    return Matrix();
  }
  if (a.IsEmpty()) return Matrix();
  Matrix sum(a.Cols(), a.Rows());
  if (sum.IsEmpty()) return sum;
  sum.SetIdentity();
  Matrix term(a);
  if (term.IsEmpty()) return term;
  // On entry to pass k, term holds A^(k-1)/(k-1)!; it is added, then multiplied by A and by 1/k to
  // give the next term. The term made in the last pass is dropped: terms = 3 runs k = 2 and 3 and
  // returns I + A + A^2/2, while any value up to 2 returns I + A.
  for (int k = 2;; ++k) {
    sum += term;
    term = term * a;
    // A product that ran out of memory is empty, and adding it in the next pass would only report
    // a size mismatch on top.
    if (sum.IsEmpty() || term.IsEmpty()) return Matrix();
    term *= static_cast<float>(1.0L / k);
    if (k + 1 > terms) break;
  }
  return sum;
}
