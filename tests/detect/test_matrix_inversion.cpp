// The height system's matrix kernels: invertMatrix against closed forms and
// products, packMatrix and unpackMatrix in place and apart.
#include "detect/matrix_inversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "records/fail.h"

namespace draveko {
namespace {

// Determinant by Gaussian elimination with partial pivoting, in double.
double determinant(std::vector<double> a, int n) {
  // Column-major storage throughout: element (r, c) sits at c * n + r. det multiplies in each
  // pivot and changes sign at each row interchange, so it ends as the determinant of the input.
  double det = 1.0;
  for (int k = 0; k < n; ++k) {
    int p = k;
    // Partial pivoting: the row with the largest magnitude in column k, from the diagonal down,
    // becomes the pivot row.
    for (int r = k + 1; r < n; ++r)
      if (std::fabs(a[static_cast<size_t>(k * n + r)]) > std::fabs(a[static_cast<size_t>(k * n + p)])) p = r;
    // A zero largest value means the whole column below the diagonal is zero, so the matrix is
    // singular.
    if (a[static_cast<size_t>(k * n + p)] == 0.0) return 0.0;
    if (p != k) {
      // Rows k and p are swapped in every column, because in column-major storage a row is spread
      // n elements apart.
      for (int c = 0; c < n; ++c) std::swap(a[static_cast<size_t>(c * n + k)], a[static_cast<size_t>(c * n + p)]);
      det = -det;
    }
    const double piv = a[static_cast<size_t>(k * n + k)];
    det *= piv;
    for (int r = k + 1; r < n; ++r) {
      const double f = a[static_cast<size_t>(k * n + r)] / piv;
      for (int c = k; c < n; ++c) a[static_cast<size_t>(c * n + r)] -= f * a[static_cast<size_t>(c * n + k)];
    }
  }
  return det;
}

TEST(InvertMatrix, OneByOne) {
  struct Case {
    float a;
    bool singular;
  };
  // The cases bracket the point where a 1 by 1 matrix counts as singular: 1.1e-4 is inverted,
  // while 1.0e-4, -1.0e-4 and 0 give a determinant of 0 and leave A as it was.
  const Case cases[] = {{2.0f, false}, {-4.0f, false}, {1.1e-4f, false},
                        {1.0e-4f, true}, {-1.0e-4f, true}, {0.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    float A[1] = {c.a};
    const float D = invertMatrix(A, 1);
    if (c.singular) {
      EXPECT_EQ(D, 0.0f);
      EXPECT_EQ(A[0], c.a);
    } else {
      EXPECT_EQ(D, c.a);
      EXPECT_EQ(A[0], 1.0f / c.a);
    }
  }
}

TEST(InvertMatrix, TwoByTwoClosedForm) {
  // [a c; b d] by columns {a, b, c, d}; the inverse is [d -c; -b a] / det.
  // Cases with the pivot off the diagonal exercise both interchanges.
  const std::array<float, 4> cases[] = {
      {4.0f, 2.0f, 1.0f, 3.0f}, {1.0f, 3.0f, 2.0f, 4.0f}, {0.0f, 1.0f, 1.0f, 0.0f},
      {1.0f, 2.0f, 5.0f, 3.0f}, {-2.0f, 0.5f, 7.0f, 1.0f}, {1.0f, 0.3f, 0.3f, 1.0f}};
  for (const auto& m : cases) {
    SCOPED_TRACE(::testing::Message() << m[0] << " " << m[1] << " " << m[2] << " " << m[3]);
    const double a = m[0], b = m[1], c = m[2], d = m[3];
    // For {4, 2, 1, 3}, det = 4*3 - 2*1 = 10 and the expected inverse by columns is {0.3, -0.2,
    // -0.1, 0.4}.
    const double det = a * d - b * c;
    float A[4] = {m[0], m[1], m[2], m[3]};
    const float D = invertMatrix(A, 2);
    EXPECT_NEAR(D, det, 1e-5 * std::fabs(det));
    EXPECT_NEAR(A[0], d / det, 1e-6 * (1 + std::fabs(d / det)));
    EXPECT_NEAR(A[1], -b / det, 1e-6 * (1 + std::fabs(b / det)));
    EXPECT_NEAR(A[2], -c / det, 1e-6 * (1 + std::fabs(c / det)));
    EXPECT_NEAR(A[3], a / det, 1e-6 * (1 + std::fabs(a / det)));
  }
}

TEST(InvertMatrix, EqualRowsAreSingular) {
  // By columns this is [1 0.5; 1 0.5]: its two rows are equal, so the determinant is 0.
  float A[4] = {1.0f, 1.0f, 0.5f, 0.5f};
  EXPECT_EQ(invertMatrix(A, 2), 0.0f);
}

TEST(InvertMatrix, LargerMatricesInvertAndGiveTheDeterminant) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int n : {3, 5, 8}) {
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE(::testing::Message() << "n=" << n << " trial=" << trial);
      std::vector<float> A(static_cast<size_t>(n * n));
      for (float& v : A) v = u(rng);
      // Even trials add 2 to each diagonal element; odd trials keep the plain random entries.
      for (int i = 0; i < n; ++i) A[static_cast<size_t>(i * n + i)] += (trial % 2 ? 0.0f : 2.0f);
      const std::vector<float> orig = A;
      // The reference determinant is computed in double on a copy, since invertMatrix overwrites A
      // with its inverse.
      const double det = determinant(std::vector<double>(orig.begin(), orig.end()), n);
      const float D = invertMatrix(A.data(), n);
      ASSERT_NE(D, 0.0f);
      EXPECT_NEAR(D, det, 1e-4 * std::fabs(det) + 1e-6);
      // orig * inverse = identity
      for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
          double s = 0.0;
          for (int k = 0; k < n; ++k)
            s += double(orig[static_cast<size_t>(k * n + r)]) * A[static_cast<size_t>(c * n + k)];
          EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-3);
        }
    }
  }
}

TEST(InvertMatrix, OrderAboveTheRoomEndsTheRun) {
  std::vector<float> A(81, 0.0f);
  for (int i = 0; i < 9; ++i) A[static_cast<size_t>(i * 9 + i)] = 1.0f;
  try {
    invertMatrix(A.data(), kMaxMatrixOrder + 1);
    FAIL() << "no failure";
  } catch (const RunError& e) {
    // An order above kMaxMatrixOrder ends the run with a RunError carrying kExitInternal instead
    // of returning.
    EXPECT_EQ(e.status(), kExitInternal);
  }
}

TEST(PackMatrix, CompactsAndExpandsInPlace) {
  // A 3 by 2 matrix inside an 8-row array: element (r,c) = 10r + c.
  float D[16] = {};
  for (int c = 1; c <= 2; ++c)
    for (int r = 1; r <= 3; ++r) D[(c - 1) * 8 + (r - 1)] = static_cast<float>(10 * r + c);
  // Packing moves the 3 by 2 block, whose columns lie 8 floats apart, into 6 consecutive floats
  // column by column, as compact shows.
  packMatrix(D, 8, 3, 2, D);
  const float compact[6] = {11, 21, 31, 12, 22, 32};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(D[i], compact[i]);
  // Everything past the compact block is set to -1, so the expected values after unpacking can
  // only come from the first 6 entries.
  for (int i = 0; i < 16; ++i) D[i] = (i < 6) ? D[i] : -1.0f;
  unpackMatrix(D, 3, 2, 8, D);
  for (int c = 1; c <= 2; ++c)
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(D[(c - 1) * 8 + (r - 1)], static_cast<float>(10 * r + c));

  // Separate storage: compact S, T with 5 rows per column.
  float S[4] = {1, 2, 3, 4};
  float T[10] = {};
  unpackMatrix(S, 2, 2, 5, T);
  EXPECT_EQ(T[0], 1.0f);
  EXPECT_EQ(T[1], 2.0f);
  // Column 2 of the unpacked matrix starts at T[5], one leading dimension of 5 after column 1.
  EXPECT_EQ(T[5], 3.0f);
  EXPECT_EQ(T[6], 4.0f);

  // Rows = leading rows leaves the data where they are.
  float E[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // With leading rows equal to rows both layouts are the same, so both calls leave E unchanged.
  packMatrix(E, 3, 3, 3, E);
  unpackMatrix(E, 3, 3, 3, E);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(E[i], static_cast<float>(i + 1));
}

}  // namespace
}  // namespace draveko
