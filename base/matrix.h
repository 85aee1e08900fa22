#pragma once
// Matrix: a small dense matrix of single-precision floats, with Gauss
// elimination, linear solving, inversion, determinant and a truncated
// matrix exponential.
//
// Element (x, y) is column x of row y. The row table and every row are
// separate zero-filled blocks from the allocation hook, owned by the matrix,
// so rows can be exchanged by swapping pointers. The empty matrix is
// {0, 0, no storage}; a matrix never has storage with a zero size.
// Element arithmetic runs in extended precision and is stored as float.
//
// Failures never throw: they report under "Matrix" (0x4xx) and leave the
// documented result, usually the empty matrix.

#include <cstdint>

#include "base/error.h"

namespace matrix_error {
inline constexpr ErrorCode kOutOfMemory = 0x401;
inline constexpr ErrorCode kSizeWithoutStorage = 0x402;  // Check results 0x402-0x404
inline constexpr ErrorCode kMissingRow = 0x403;
inline constexpr ErrorCode kStorageWithZeroSize = 0x404;
inline constexpr ErrorCode kIndexOutOfRange = 0x405;
inline constexpr ErrorCode kSizeMismatch = 0x406;
inline constexpr ErrorCode kNotSquare = 0x407;
inline constexpr ErrorCode kSingular = 0x408;
}  // namespace matrix_error

class Matrix {
 public:
  Matrix() = default;
  Matrix(std::uint32_t cols, std::uint32_t rows);               // zero-filled
  Matrix(std::uint32_t cols, std::uint32_t rows, float value);  // every element = value
  // Each row copied from rows[y] (cols floats each); null gives the empty matrix.
  Matrix(std::uint32_t cols, std::uint32_t rows, const float* const* row_data);
  explicit Matrix(float value);  // 1 x 1
  Matrix(const Matrix& other);
  Matrix(Matrix&& other) noexcept;  // takes over other's storage, other becomes empty
  ~Matrix() { Erase(); }

  Matrix& operator=(const Matrix& other);  // self-assignment keeps the matrix
  Matrix& operator=(Matrix&& other) noexcept;
  Matrix& operator=(float value);  // 1 x 1

  // Frees all storage; sizes become 0.
  void Erase();
  // Same shape with storage: nothing changes. Otherwise frees everything and
  // allocates zero-filled storage (none when a size is 0). A failed allocation
  // leaves the empty matrix and reports 0x401.
  void Resize(std::uint32_t cols, std::uint32_t rows);

  std::uint32_t Rows() const { return rows_; }
  std::uint32_t Cols() const { return cols_; }
  bool IsEmpty() const { return data_ == nullptr; }
  float* const* Data() const { return data_; }
  float* Row(std::uint32_t y) const { return data_[y]; }  // unchecked

  // Element (x, y). Out of range reports 0x405 and hands out one shared
  // scratch float that belongs to no matrix.
  float& Element(std::uint32_t x, std::uint32_t y);
  const float& Element(std::uint32_t x, std::uint32_t y) const;

  // Copies cols floats into row y; y out of range reports 0x405, no change.
  void SetRow(std::uint32_t y, const float* values);
  void Fill(float value);
  void SetZero();
  void SetIdentity();  // 1 where row == column, also for a non-square matrix
  // Exchanges two rows; indices outside the matrix change nothing.
  void SwapRows(std::uint32_t i, std::uint32_t j);

  // Element-wise; different shapes empty this matrix and report 0x406.
  Matrix& operator+=(const Matrix& other);
  Matrix& operator-=(const Matrix& other);
  Matrix& operator+=(double scalar);
  Matrix& operator-=(double scalar);
  Matrix& operator*=(double scalar);
  Matrix& operator/=(double scalar);  // IEEE results for a zero divisor

  // this x other; cols() != other.Rows() reports 0x406 and gives the empty matrix.
  Matrix operator*(const Matrix& other) const;
  Matrix operator*(double scalar) const;
  Matrix operator/(double scalar) const;
  Matrix& operator*=(const Matrix& other);  // a failed product leaves this empty
  Matrix& operator/=(const Matrix& other);  // this x Inverse(other)

  long double SumOfSquares() const;

  // Verifies and repairs the fields; returns 0 or 0x402-0x404, reports nothing.
  ErrorCode Check();

 private:
  friend struct MatrixTestAccess;

  // Frees every row and the row table (the sizes stay).
  void FreeStorage();

  std::uint32_t rows_ = 0;
  std::uint32_t cols_ = 0;
  float** data_ = nullptr;
};

bool operator==(const Matrix& a, const Matrix& b);

// Forward elimination with partial pivoting of [A | B]; A is n x n, B has n
// rows (or is empty). Returns the n x (n + m) upper-triangular result; a pivot
// below 1e-12 reports 0x408 and gives the empty matrix; shapes that do not
// fit report 0x406 (A not square: 0x407) and give the empty matrix.
Matrix GaussEliminate(const Matrix& a, const Matrix& b);
// X with A X = B. Shapes that do not fit report 0x406; a singular A reports
// 0x408 (after the elimination's own 0x408) and gives the empty matrix.
Matrix Solve(const Matrix& a, const Matrix& b);
// A^-1; a non-square A reports 0x407 and gives the empty matrix.
Matrix Inverse(const Matrix& a);
// Signed determinant (the sign of the pivoting exchanges applied); 0 for an
// empty or singular A; a non-square A reports 0x407 and gives 0.
long double Determinant(const Matrix& a);
// First n terms of the exponential series I + A + A^2/2! + ... (at least I + A);
// a non-square A reports 0x407 and gives the empty matrix.
Matrix Exp(const Matrix& a, int terms);
