// Inversion of the height system's matrix and the moves between its
// storage forms.
#include "detect/matrix_inversion.h"

#include <array>
#include <cstddef>
#include <string>

#include "records/arith.h"
#include "records/fail.h"

namespace draveko {

namespace {

// The compact matrix as (r,c) from 1.
class ColumnMatrix {
 public:
  ColumnMatrix(float* columns, int32_t order) : data_(columns), order_(order) {}
  float& operator()(int32_t r, int32_t c) {
    return data_[static_cast<size_t>((c - 1) * order_ + (r - 1))];
  }
  int32_t order() const { return order_; }

 private:
  float* data_;
  int32_t order_;
};

// The pivot of step K: the first element of largest magnitude in rows and
// columns K..order, searched by columns, starting from (K,K).
struct Pivot {
  float value;
  int32_t row;
  int32_t column;
};

Pivot findPivot(ColumnMatrix& a, int32_t K) {
  Pivot pivot{a(K, K), K, K};
  for (int32_t c = K; c <= a.order(); ++c)
    for (int32_t r = K; r <= a.order(); ++r)
      if (fabsl(LD(pivot.value)) < fabsl(LD(a(r, c)))) pivot = Pivot{a(r, c), r, c};
  return pivot;
}

// Interchanges rows K and `row`; the value moved out of row K is negated.
void swapRowsNegating(ColumnMatrix& a, int32_t K, int32_t row) {
  for (int32_t c = 1; c <= a.order(); ++c) {
    const float hold = -a(K, c);
    a(K, c) = a(row, c);
    a(row, c) = hold;
  }
}

// Interchanges columns K and `column`; the value moved out of column K is
// negated.
void swapColumnsNegating(ColumnMatrix& a, int32_t K, int32_t column) {
  for (int32_t r = 1; r <= a.order(); ++r) {
    const float hold = -a(r, K);
    a(r, K) = a(r, column);
    a(r, column) = hold;
  }
}

// One elimination step with the pivot at (K,K): the pivot column divided
// by -pivot, the other elements reduced, the pivot row divided by the
// pivot, and the pivot replaced by its reciprocal.
void eliminate(ColumnMatrix& a, int32_t K, float pivot) {
  const int32_t n = a.order();
  for (int32_t r = 1; r <= n; ++r)
    if (r != K) a(r, K) = R4(LD(a(r, K)) / (-LD(pivot)));
  for (int32_t r = 1; r <= n; ++r) {
    if (r == K) continue;
    const float hold = a(r, K);
    for (int32_t c = 1; c <= n; ++c)
      if (c != K) a(r, c) = R4(LD(hold) * LD(a(K, c)) + LD(a(r, c)));
  }
  for (int32_t c = 1; c <= n; ++c)
    if (c != K) a(K, c) = R4(LD(a(K, c)) / LD(pivot));
  a(K, K) = R4(LD(1.0f) / LD(pivot));
}

// Undoes the interchanges, last first: a row interchange by the same
// interchange of columns, a column interchange by one of rows; the value
// moved into column / row K is negated.
void undoInterchanges(ColumnMatrix& a, const std::array<int32_t, kMaxMatrixOrder>& pivotRow,
                      const std::array<int32_t, kMaxMatrixOrder>& pivotColumn) {
  const int32_t n = a.order();
  for (int32_t K = n - 1; K >= 1; --K) {
    const int32_t row = pivotRow[static_cast<size_t>(K - 1)];
    if (row > K) {
      for (int32_t r = 1; r <= n; ++r) {
        const float hold = a(r, K);
        a(r, K) = -a(r, row);
        a(r, row) = hold;
      }
    }
    const int32_t column = pivotColumn[static_cast<size_t>(K - 1)];
    if (column > K) {
      for (int32_t c = 1; c <= n; ++c) {
        const float hold = a(K, c);
        a(K, c) = -a(column, c);
        a(column, c) = hold;
      }
    }
  }
}

}  // namespace

float invertMatrix(float* columns, int32_t order) {
  if (order > kMaxMatrixOrder)
    fail("invertMatrix: order " + std::to_string(order) + " is above " +
             std::to_string(kMaxMatrixOrder),
         kExitInternal);
  ColumnMatrix a(columns, order);
  std::array<int32_t, kMaxMatrixOrder> pivotRow{}, pivotColumn{};
  float determinant = 1.0f;
  for (int32_t K = 1; K <= order; ++K) {
    const Pivot pivot = findPivot(a, K);
    pivotRow[static_cast<size_t>(K - 1)] = pivot.row;
    pivotColumn[static_cast<size_t>(K - 1)] = pivot.column;
    if (pivot.row > K) swapRowsNegating(a, K, pivot.row);
    if (pivot.column > K) swapColumnsNegating(a, K, pivot.column);
    if (fabsl(LD(pivot.value)) <= LD(1.0E-4f)) return 0.0f;
    eliminate(a, K, pivot.value);
    determinant = R4(LD(determinant) * LD(pivot.value));
  }
  undoInterchanges(a, pivotRow, pivotColumn);
  return determinant;
}

void packMatrix(const float* full, int32_t leadingRows, int32_t rows, int32_t columns,
                float* compact) {
  for (int32_t c = 1; c <= columns; ++c)
    for (int32_t r = 1; r <= rows; ++r)
      compact[static_cast<size_t>((c - 1) * rows + (r - 1))] =
          full[static_cast<size_t>((c - 1) * leadingRows + (r - 1))];
}

void unpackMatrix(const float* compact, int32_t rows, int32_t columns, int32_t leadingRows,
                  float* full) {
  for (int32_t c = columns; c >= 1; --c)
    for (int32_t r = rows; r >= 1; --r)
      full[static_cast<size_t>((c - 1) * leadingRows + (r - 1))] =
          compact[static_cast<size_t>((c - 1) * rows + (r - 1))];
}

}  // namespace draveko
