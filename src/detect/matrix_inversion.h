// The small dense matrices of the height system: inversion in place and
// moving a matrix between an array with spare rows and compact storage.
// A matrix is held by columns: element (r,c) of a matrix with R rows per
// column is at [(c-1)*R + r-1], r and c from 1.
#pragma once
#include <cstdint>

namespace draveko {

// The largest order invertMatrix handles (the height system's room).
inline constexpr int32_t kMaxMatrixOrder = 8;

// Inverts the order x order matrix held compactly in `columns`, in place,
// by Gauss-Jordan elimination with complete pivoting (MINV in the
// listing's terms). Returns the determinant; 0 when a pivot of magnitude
// 1.0E-4 or less was met, the matrix then being left half reduced.
float invertMatrix(float* columns, int32_t order);

// Copies the rows x columns matrix held in an array of `leadingRows` rows
// per column into compact storage (`rows` rows per column), and back
// (ARRAY in the listing's terms). The copy orders allow `compact` and
// `full` to be the same storage (rows <= leadingRows).
void packMatrix(const float* full, int32_t leadingRows, int32_t rows, int32_t columns,
                float* compact);
void unpackMatrix(const float* compact, int32_t rows, int32_t columns, int32_t leadingRows,
                  float* full);

}  // namespace draveko
