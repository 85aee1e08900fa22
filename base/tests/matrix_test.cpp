/*
 * Exercises Matrix and its linear algebra functions through their values and through the exact
 * lines they write to standard error. The constructor and Element take the column before the row,
 * while the Rows helper lists values row by row, so Matrix(3, 2) has the shape of two rows of
 * three. A refused operation is expected to report a code with an object's address and to give an
 * empty matrix, or 0 for a determinant. The last tests make chosen allocations fail and expect the
 * same outcome.
 */
#include "base/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "base/memory.h"
#include "base/tests/test_support.h"

// Reaches the fields, to build the inconsistent states Check repairs.
struct MatrixTestAccess {
  // Changes only the two counts and leaves the storage alone, so the counts and the row table can
  // be made to disagree.
  static void SetSizes(Matrix& m, std::uint32_t cols, std::uint32_t rows) {
    m.cols_ = cols;
    m.rows_ = rows;
  }
  static float** Data(Matrix& m) { return m.data_; }
};

namespace {

// Names parameterised cases by their index instead of their bytes.
constexpr auto CaseName = [](const auto& info) { return "Case" + std::to_string(info.index); };

using test_support::OutOfMemoryLine;
using test_support::ReportLine;
using test_support::StderrOf;

// A matrix from rows of values.
Matrix Rows(std::initializer_list<std::initializer_list<float>> rows) {
  // The first row sets the width, so the list needs at least one row. A longer later row would run
  // past the last column, where Element reports an error and stores outside the matrix.
  const auto cols = static_cast<std::uint32_t>(rows.begin()->size());
  Matrix m(cols, static_cast<std::uint32_t>(rows.size()));
  std::uint32_t y = 0;
  for (const auto& row : rows) {
    std::uint32_t x = 0;
    for (float v : row) m.Element(x++, y) = v;
    ++y;
  }
  return m;
}

void ExpectNear(const Matrix& actual, const Matrix& expected, float tolerance = 1e-5f) {
  // A failed ASSERT returns from this helper before the loops index a row or column that one
  // matrix lacks. The calling test still goes on.
  ASSERT_EQ(actual.Rows(), expected.Rows());
  ASSERT_EQ(actual.Cols(), expected.Cols());
  for (std::uint32_t y = 0; y < actual.Rows(); ++y)
    for (std::uint32_t x = 0; x < actual.Cols(); ++x)
      EXPECT_NEAR(actual.Row(y)[x], expected.Row(y)[x], tolerance) << "at (" << x << ", " << y << ")";
}

void ExpectEmpty(const Matrix& m) {
  EXPECT_EQ(m.Rows(), 0u);
  EXPECT_EQ(m.Cols(), 0u);
  EXPECT_EQ(m.Data(), nullptr);
}

class MatrixOutOfMemory : public testing::Test {
 protected:
  // Disarms the hook even when a test ends early, so a pending failure cannot hit the allocations
  // of the next test.
  void TearDown() override { alloc_hook::Reset(); }
};

// ---------------------------------------------------------------- construction

TEST(MatrixConstruction, Forms) {
  ExpectEmpty(Matrix());
  const Matrix zero(3, 2);
  EXPECT_EQ(zero.Cols(), 3u);
  EXPECT_EQ(zero.Rows(), 2u);
  EXPECT_EQ(zero.SumOfSquares(), 0);
  const Matrix filled(2, 2, 1.5f);
  // Four cells of 1.5 squared give 9, which binary floating point holds exactly, so an exact
  // comparison works.
  EXPECT_EQ(filled.SumOfSquares(), 4 * 2.25L);
  const float r0[] = {1, 2};
  const float r1[] = {3, 4};
  const float* rows[] = {r0, r1};
  const Matrix copied(2, 2, rows);
  EXPECT_EQ(copied, Rows({{1, 2}, {3, 4}}));
  // A null row table gives an empty matrix, not a zero-filled one of the requested size.
  ExpectEmpty(Matrix(2, 2, static_cast<const float* const*>(nullptr)));
  const Matrix one(7.0f);
  EXPECT_EQ(one, Rows({{7}}));
  // One zero dimension clears the other too: the 5 is not kept, and no row table exists.
  ExpectEmpty(Matrix(0, 5));
  ExpectEmpty(Matrix(5, 0));
}

TEST(MatrixConstruction, MoveTakesStorage) {
  Matrix a = Rows({{1, 2}});
  // Comparing the row table's address before and after shows that a move hands over the storage;
  // equal values alone would also pass for a copy.
  float* const* data = a.Data();
  Matrix b(std::move(a));
  EXPECT_EQ(b.Data(), data);
  ExpectEmpty(a);  // NOLINT: the moved-from state is part of the contract
  Matrix c;
  c = std::move(b);
  EXPECT_EQ(c.Data(), data);
  ExpectEmpty(b);  // NOLINT
}

TEST(MatrixResize, SameShapeKeepsValuesOtherShapeZeroFills) {
  Matrix m = Rows({{1, 2}, {3, 4}});
  m.Resize(2, 2);
  EXPECT_EQ(m, Rows({{1, 2}, {3, 4}}));
  // One more row is enough to clear every cell, including those that exist in both shapes. Callers
  // who need the old values must copy them first.
  m.Resize(2, 3);
  EXPECT_EQ(m, Matrix(2, 3));
  m.Resize(0, 3);
  ExpectEmpty(m);
}

TEST(MatrixAssign, CopySelfAndValue) {
  Matrix m = Rows({{1, 2}, {3, 4}});
  const Matrix& same = m;
  // Self-assignment must keep the values, so the storage may not be released before it has been
  // read.
  m = same;
  EXPECT_EQ(m, Rows({{1, 2}, {3, 4}}));
  Matrix other;
  other = m;
  EXPECT_EQ(other, m);
  EXPECT_NE(other.Data(), m.Data());
  // Assigning a number gives a 1 x 1 matrix whatever the shape was before; Fill is the call that
  // keeps the shape.
  other = 2.0f;
  EXPECT_EQ(other, Rows({{2}}));
  other = Matrix();
  ExpectEmpty(other);
}

// ---------------------------------------------------------------- access

TEST(MatrixAccess, OutOfRangeHandsOutSharedScratch) {
  Matrix m(3, 3);
  Matrix other(1, 1);
  // Columns run from 0 to 2, so this write reports code 5 and lands in a scratch cell outside the
  // matrix, whose sum stays 0.
  std::string err = StderrOf([&] { m.Element(3, 0) = 5.0f; });
  EXPECT_EQ(err, ReportLine("Matrix", 5, &m));
  EXPECT_EQ(m.SumOfSquares(), 0);
  float seen = 0;
  // Another matrix reads back the 5 stored through m: the scratch cell is shared and keeps its
  // last value. What is read after a bad index therefore depends on earlier bad accesses.
  err = StderrOf([&] { seen = other.Element(7, 7); });
  EXPECT_EQ(err, ReportLine("Matrix", 5, &other));
  EXPECT_EQ(seen, 5.0f);
  const Matrix& cm = m;
  err = StderrOf([&] { seen = cm.Element(0, 3); });
  EXPECT_EQ(seen, 5.0f);
  EXPECT_EQ(err, ReportLine("Matrix", 5, &m));
}

TEST(MatrixAccess, RowsFillIdentityAndSwap) {
  Matrix m(3, 2);
  const float values[] = {1, 2, 3};
  m.SetRow(1, values);
  EXPECT_EQ(m, Rows({{0, 0, 0}, {1, 2, 3}}));
  const std::string err = StderrOf([&] { m.SetRow(2, values); });
  EXPECT_EQ(err, ReportLine("Matrix", 5, &m));
  m.SwapRows(0, 1);
  EXPECT_EQ(m, Rows({{1, 2, 3}, {0, 0, 0}}));
  // Row 5 does not exist, so the swap must leave row 0 as it was too.
  m.SwapRows(0, 5);
  EXPECT_EQ(m, Rows({{1, 2, 3}, {0, 0, 0}}));
  // A non-square matrix gets ones where column and row are equal; the other cells, including the
  // whole third column, become zero.
  m.SetIdentity();
  EXPECT_EQ(m, Rows({{1, 0, 0}, {0, 1, 0}}));
  m.Fill(4);
  EXPECT_EQ(m, Matrix(3, 2, 4.0f));
  m.SetZero();
  EXPECT_EQ(m, Matrix(3, 2));
  Matrix empty;
  empty.Fill(1);
  empty.SetIdentity();
  ExpectEmpty(empty);
}

// ---------------------------------------------------------------- arithmetic

TEST(MatrixArithmetic, ElementWiseAndScalar) {
  Matrix m = Rows({{1, 2}, {3, 4}});
  m += Rows({{1, 1}, {1, 1}});
  EXPECT_EQ(m, Rows({{2, 3}, {4, 5}}));
  m -= Rows({{2, 2}, {2, 2}});
  EXPECT_EQ(m, Rows({{0, 1}, {2, 3}}));
  // The four steps take 0, 1, 2, 3 to 1, 2, 3, 4, then 2, 4, 6, 8, then 1, 3, 5, 7, and last 0.5,
  // 1.5, 2.5, 3.5. Swapping any two neighbouring steps would change the result.
  m += 1;
  m *= 2;
  m -= 1;
  m /= 2;
  EXPECT_EQ(m, Rows({{0.5f, 1.5f}, {2.5f, 3.5f}}));
  EXPECT_EQ(m * 2.0, Rows({{1, 3}, {5, 7}}));
  EXPECT_EQ(m / 0.5, Rows({{1, 3}, {5, 7}}));
  ExpectEmpty(Matrix() * 3.0);
  Matrix z = Rows({{1, -1}});
  // Division by zero follows floating-point rules and keeps the matrix: 1 becomes plus infinity
  // and -1 a negative value.
  z /= 0.0;
  EXPECT_TRUE(std::isinf(z.Row(0)[0]));
  EXPECT_LT(z.Row(0)[1], 0);
}

TEST(MatrixArithmetic, ShapeMismatchEmptiesAndReports) {
  for (bool add : {true, false}) {
    // The row counts agree and only the columns differ, 3 against 2. The left operand loses its
    // contents and is the object named in the report.
    Matrix a(3, 3, 1.0f);
    const Matrix b(2, 3);
    const std::string err = StderrOf([&] {
      if (add)
        a += b;
      else
        a -= b;
    });
    EXPECT_EQ(err, ReportLine("Matrix", 6, &a));
    ExpectEmpty(a);
  }
}

TEST(MatrixArithmetic, Product) {
  const Matrix a = Rows({{1, 2, 3}, {4, 5, 6}});          // 2 x 3
  const Matrix b = Rows({{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}});  // 3 x 4
  // The 3 columns of a meet the 3 rows of b. The last column of b is all ones, so it sums each row
  // of a: 1 + 2 + 3 = 6 and 4 + 5 + 6 = 15.
  const Matrix p = a * b;
  EXPECT_EQ(p.Rows(), 2u);
  EXPECT_EQ(p.Cols(), 4u);
  EXPECT_EQ(p, Rows({{1, 2, 3, 6}, {4, 5, 6, 15}}));
  Matrix r;
  // Here 3 columns meet 2 rows. The report names the left operand, not the result.
  const std::string err = StderrOf([&] { r = a * a; });
  EXPECT_EQ(err, ReportLine("Matrix", 6, &a));
  ExpectEmpty(r);
  Matrix s = Rows({{1, 1}, {0, 1}});
  // Both operands are the same object, so the product has to be finished before the old values are
  // overwritten.
  s *= s;
  EXPECT_EQ(s, Rows({{1, 2}, {0, 1}}));
  // Dividing by an equal matrix gives the identity, compared with a tolerance because the division
  // may round.
  s /= Rows({{1, 2}, {0, 1}});
  ExpectNear(s, Rows({{1, 0}, {0, 1}}));
}

TEST(MatrixArithmetic, EqualityNeedsShapeAndValues) {
  EXPECT_EQ(Matrix(), Matrix());
  // Both hold two zeros, so only the shape tells them apart.
  EXPECT_FALSE(Matrix(2, 1) == Matrix(1, 2));
  EXPECT_FALSE(Rows({{1, 2}}) == Rows({{1, 3}}));
  EXPECT_EQ(Rows({{1, 2}}).SumOfSquares(), 5);
}

// ---------------------------------------------------------------- linear algebra

TEST(MatrixSolve, PivotsWhenTheFirstPivotIsZero) {
  // The system says x2 = 2 and x1 = 3. With 0 as the first pivot, elimination must exchange the
  // rows before it can divide.
  const Matrix a = Rows({{0, 1}, {1, 0}});
  const Matrix b = Rows({{2}, {3}});
  ExpectNear(Solve(a, b), Rows({{3}, {2}}));
}

TEST(MatrixSolve, ThreeByThreeWithTwoRightHandSides) {
  const Matrix a = Rows({{2, 1, -1}, {-3, -1, 2}, {-2, 1, 2}});
  const Matrix b = Rows({{8, 1}, {-11, 0}, {-3, 0}});
  const Matrix x = Solve(a, b);
  // Multiplying back checks each right-hand column separately: the first solution 2, 3, -1 gives 4
  // + 3 + 1 = 8 in the top row.
  ExpectNear(a * x, b, 1e-4f);
  ExpectNear(x, Rows({{2, 4}, {3, -2}, {-1, 5}}), 1e-4f);
}

TEST(MatrixSolve, ShapeErrorsAndSingular) {
  Matrix x;
  const Matrix not_square(3, 2);
  // The right side has 2 rows as the matrix does, so only the missing squareness can cause the
  // error. Solve reports it as 6, whereas Inverse, Determinant and GaussEliminate use 7.
  std::string err = StderrOf([&] { x = Solve(not_square, Matrix(1, 2)); });
  EXPECT_EQ(err, ReportLine("Matrix", 6, &not_square));
  ExpectEmpty(x);
  const Matrix a = Rows({{1, 2}, {3, 4}});
  err = StderrOf([&] { x = Solve(a, Matrix(1, 3)); });
  EXPECT_EQ(err, ReportLine("Matrix", 6, &a));
  ExpectEmpty(x);
  const Matrix singular = Rows({{1, 2}, {2, 4}});
  err = StderrOf([&] { x = Solve(singular, Rows({{1}, {1}})); });
  // A singular system prints the same line twice, both times with the caller's matrix; Determinant
  // prints it once for the same values.
  EXPECT_EQ(err, ReportLine("Matrix", 8, &singular) + ReportLine("Matrix", 8, &singular));
  ExpectEmpty(x);
}

TEST(MatrixGauss, UpperTriangularWithRightHandSides) {
  const Matrix a = Rows({{1, 2}, {4, 1}});
  // The result is a with b appended as a third column. The larger 4 becomes the pivot, so its row
  // moves up; the other row loses a quarter of it: 2 - 0.25 = 1.75 and 5 - 1.5 = 3.5.
  const Matrix e = GaussEliminate(a, Rows({{5}, {6}}));
  ASSERT_EQ(e.Cols(), 3u);
  ASSERT_EQ(e.Rows(), 2u);
  ExpectNear(Rows({{e.Row(0)[0], e.Row(0)[1], e.Row(0)[2]}}), Rows({{4, 1, 6}}));
  EXPECT_NEAR(e.Row(1)[1], 1.75f, 1e-6f);
  EXPECT_NEAR(e.Row(1)[2], 3.5f, 1e-6f);
  // An empty right side is allowed and adds no column.
  const Matrix only_a = GaussEliminate(a, Matrix());
  EXPECT_EQ(only_a.Cols(), 2u);
}

TEST(MatrixGauss, TinyPivotAndShapeErrors) {
  Matrix e;
  // The determinant is 2e-13, not zero, yet the best pivot in the first column has a magnitude of
  // only 1e-13 and is treated as singular.
  const Matrix tiny = Rows({{1e-13f, 1}, {-1e-13f, 1}});
  std::string err = StderrOf([&] { e = GaussEliminate(tiny, Matrix()); });
  EXPECT_EQ(err, ReportLine("Matrix", 8, &tiny));
  ExpectEmpty(e);
  const Matrix wide(3, 2);
  err = StderrOf([&] { e = GaussEliminate(wide, Matrix()); });
  EXPECT_EQ(err, ReportLine("Matrix", 7, &wide));
  ExpectEmpty(e);
  const Matrix a = Rows({{1, 2}, {3, 4}});
  err = StderrOf([&] { e = GaussEliminate(a, Matrix(1, 3)); });
  EXPECT_EQ(err, ReportLine("Matrix", 6, &a));
  ExpectEmpty(e);
}

TEST(MatrixInverse, InvertsAndRejectsNonSquare) {
  const Matrix a = Rows({{4, 7}, {2, 6}});
  // The determinant is 4 * 6 - 7 * 2 = 10, so the inverse is 6, -7, -2, 4 divided by 10.
  ExpectNear(Inverse(a), Rows({{0.6f, -0.7f}, {-0.2f, 0.4f}}));
  ExpectNear(a * Inverse(a), Rows({{1, 0}, {0, 1}}));
  Matrix r;
  const Matrix wide(3, 2);
  const std::string err = StderrOf([&] { r = Inverse(wide); });
  EXPECT_EQ(err, ReportLine("Matrix", 7, &wide));
  ExpectEmpty(r);
}

struct DeterminantCase {
  std::vector<float> values;  // row by row, square
  long double expected;
};

class MatrixDeterminant : public testing::TestWithParam<DeterminantCase> {};

TEST_P(MatrixDeterminant, SignedValue) {
  const auto& c = GetParam();
  // The side length comes from the number of values, 9 giving 3, so that number must be a perfect
  // square.
  const auto n = static_cast<std::uint32_t>(std::lround(std::sqrt(c.values.size())));
  Matrix m(n, n);
  // Turns a running index into column and row: for n = 3, index 5 is column 2, row 1.
  for (std::uint32_t i = 0; i < n * n; ++i) m.Element(i % n, i / n) = c.values[i];
  EXPECT_NEAR(static_cast<double>(Determinant(m)), static_cast<double>(c.expected), 1e-4);
}

// Each row exchange flips the sign, which the two cases of -1 depend on. The value 49 is 2 * 4 + 3
// * 11 + 1 * 8, expanded along the first row.
INSTANTIATE_TEST_SUITE_P(Cases, MatrixDeterminant,
                         testing::Values(DeterminantCase{{0, 1, 1, 0}, -1},  // one exchange
                                         DeterminantCase{{2, 0, 0, 3}, 6},
                                         DeterminantCase{{1, 2, 3, 4}, -2},
                                         DeterminantCase{{0, 0, 1, 0, 1, 0, 1, 0, 0}, -1},
                                         DeterminantCase{{2, -3, 1, 2, 0, -1, 1, 4, 5}, 49},
                                         DeterminantCase{{1, 2, 2, 4}, 0}),
                         CaseName);

TEST(MatrixDeterminant, NonSquareEmptyAndSingular) {
  const Matrix wide(3, 2);
  // Starts at 1 so that the 0 expected below must come from the call.
  long double d = 1;
  std::string err = StderrOf([&] { d = Determinant(wide); });
  EXPECT_EQ(err, ReportLine("Matrix", 7, &wide));
  EXPECT_EQ(d, 0);
  // An empty matrix has determinant 0 here, not the 1 of the mathematical convention.
  EXPECT_EQ(Determinant(Matrix()), 0);
  const Matrix singular = Rows({{1, 2}, {2, 4}});
  err = StderrOf([&] { d = Determinant(singular); });
  EXPECT_EQ(err, ReportLine("Matrix", 8, &singular));
  EXPECT_EQ(d, 0);
}

TEST(MatrixExp, TruncatedSeries) {
  const Matrix a = Rows({{0, 1}, {0, 0}});  // nilpotent: exp(A) = I + A exactly
  const Matrix b = Rows({{1, 2}, {3, 4}});
  const Matrix i_plus_b = Rows({{2, 2}, {3, 5}});
  EXPECT_EQ(Exp(b, 1), i_plus_b);
  EXPECT_EQ(Exp(b, 2), i_plus_b);
  Matrix third = i_plus_b;
  third += (b * b) / 2.0;
  ExpectNear(Exp(b, 3), third);
  ExpectNear(Exp(a, 10), Rows({{1, 1}, {0, 1}}));
  const Matrix d = Rows({{1, 0}, {0, 2}});
  // For a diagonal matrix the exponential acts on each diagonal value alone. The 31st term for the
  // value 2 is about 4e-24, so stopping at 30 terms costs far less than the tolerance.
  ExpectNear(Exp(d, 30), Rows({{std::exp(1.0f), 0}, {0, std::exp(2.0f)}}), 1e-5f);
  Matrix r;
  const Matrix wide(3, 2);
  const std::string err = StderrOf([&] { r = Exp(wide, 3); });
  EXPECT_EQ(err, ReportLine("Matrix", 7, &wide));
  ExpectEmpty(r);
  ExpectEmpty(Exp(Matrix(), 3));
}

// ---------------------------------------------------------------- Check

TEST(MatrixCheck, RepairsEachFault) {
  Matrix ok(2, 2);
  EXPECT_EQ(ok.Check(), 0);
  Matrix empty;
  EXPECT_EQ(empty.Check(), 0);

  Matrix sized;
  // Sizes without storage: Check returns 0x402 and sets the sizes back to zero.
  MatrixTestAccess::SetSizes(sized, 3, 2);
  EXPECT_EQ(sized.Check(), 0x402);
  ExpectEmpty(sized);

  Matrix zero_cols(3, 3);
  // Storage exists but the width is 0 while 3 rows remain, a half-empty state that gets its own
  // code.
  MatrixTestAccess::SetSizes(zero_cols, 0, 3);
  EXPECT_EQ(zero_cols.Check(), 0x404);
  ExpectEmpty(zero_cols);

  Matrix missing(2, 3);
  float** data = MatrixTestAccess::Data(missing);
  MemFree(data[1]);
  // Cleared after the release so that the later clean-up does not free the row a second time. One
  // missing row makes the whole matrix empty.
  data[1] = nullptr;
  EXPECT_EQ(missing.Check(), 0x403);
  ExpectEmpty(missing);
}

// ---------------------------------------------------------------- out of memory

TEST_F(MatrixOutOfMemory, EveryAllocationOfResizeIsChecked) {
  // Resize of 3 rows makes 4 blocks: the row table, then each row.
  for (long n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    Matrix m = Rows({{1}});
    // Armed only after m is built, so the count starts with Resize: n = 1 stops the row table and
    // n = 4 the third row. A partly built matrix has to be emptied with a single report.
    alloc_hook::FailAt(n);
    const std::string err = StderrOf([&] { m.Resize(2, 3); });
    alloc_hook::Reset();
    EXPECT_EQ(err, OutOfMemoryLine("Matrix", &m));
    ExpectEmpty(m);
  }
}

TEST_F(MatrixOutOfMemory, OperationsGiveEmptyResults) {
  const Matrix a = Rows({{1, 2}, {3, 4}});
  Matrix r = Rows({{9}});
  // The second argument makes the failure last, so a and r have to be built before this line.
  alloc_hook::FailAt(1, true);
  // A failed copy does not keep the old 1 x 1 content of the target.
  std::string err = StderrOf([&] { r = a; });
  EXPECT_EQ(err, OutOfMemoryLine("Matrix", &r));
  ExpectEmpty(r);
  err = StderrOf([&] { r = Solve(a, a); });
  EXPECT_EQ(test_support::Occurrences(err, "Matrix::Error \"Not enough memory\""), 1);
  // The lack of memory must not be taken for a singular matrix and reported a second time.
  EXPECT_EQ(test_support::Occurrences(err, "Matrix::Error 8"), 0);
  ExpectEmpty(r);
  err = StderrOf([&] { r = a * a; });
  EXPECT_EQ(test_support::Occurrences(err, "Matrix::Error \"Not enough memory\""), 1);
  ExpectEmpty(r);
  // A determinant of 0 can therefore also mean that memory ran out; only the report tells the two
  // apart.
  err = StderrOf([&] { EXPECT_EQ(Determinant(a), 0); });
  EXPECT_EQ(test_support::Occurrences(err, "Matrix::Error \"Not enough memory\""), 1);
  err = StderrOf([&] { r = Exp(a, 4); });
  EXPECT_EQ(test_support::Occurrences(err, "Matrix::Error \"Not enough memory\""), 1);
  ExpectEmpty(r);
}

}  // namespace
