// Half widths and heights: MINV and ARRAY on small matrices, HEIGHT against
// closed forms, HWIDTH on groups of squared-Lorentzian peaks.
#include "detect/half_widths.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "support/scratch.h"

namespace draveko {
namespace {

using testing::StageFixture;

// Squared Lorentzian of height H and half width HW at distance x.
double peakShape(double H, double HW, double x) {
  const double t = 1.0 + 0.4142 * (x / HW) * (x / HW);
  return H / (t * t);
}

// f(d) for half width W, as the height system uses it.
double profileAt(double W, double d) { return peakShape(1.0, W, d); }

// Determinant by Gaussian elimination with partial pivoting, in double.
double determinant(std::vector<double> a, int n) {
  double det = 1.0;
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int r = k + 1; r < n; ++r)
      if (std::fabs(a[static_cast<size_t>(k * n + r)]) > std::fabs(a[static_cast<size_t>(k * n + p)])) p = r;
    if (a[static_cast<size_t>(k * n + p)] == 0.0) return 0.0;
    if (p != k) {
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

TEST(Minv, OneByOne) {
  struct Case {
    float a;
    bool singular;
  };
  const Case cases[] = {{2.0f, false}, {-4.0f, false}, {1.1e-4f, false},
                        {1.0e-4f, true}, {-1.0e-4f, true}, {0.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    float A[1] = {c.a};
    float D = -7.0f;
    int32_t L[1], M[1];
    MINV(A, 1, D, L, M);
    if (c.singular) {
      EXPECT_EQ(D, 0.0f);
      EXPECT_EQ(A[0], c.a);
    } else {
      EXPECT_EQ(D, c.a);
      EXPECT_EQ(A[0], 1.0f / c.a);
    }
  }
}

TEST(Minv, TwoByTwoClosedForm) {
  // [a c; b d] by columns {a, b, c, d}; the inverse is [d -c; -b a] / det.
  // Cases with the pivot off the diagonal exercise both interchanges.
  const std::array<float, 4> cases[] = {
      {4.0f, 2.0f, 1.0f, 3.0f}, {1.0f, 3.0f, 2.0f, 4.0f}, {0.0f, 1.0f, 1.0f, 0.0f},
      {1.0f, 2.0f, 5.0f, 3.0f}, {-2.0f, 0.5f, 7.0f, 1.0f}, {1.0f, 0.3f, 0.3f, 1.0f}};
  for (const auto& m : cases) {
    SCOPED_TRACE(::testing::Message() << m[0] << " " << m[1] << " " << m[2] << " " << m[3]);
    const double a = m[0], b = m[1], c = m[2], d = m[3];
    const double det = a * d - b * c;
    float A[4] = {m[0], m[1], m[2], m[3]};
    float D = 0.0f;
    int32_t L[2], M[2];
    MINV(A, 2, D, L, M);
    EXPECT_NEAR(D, det, 1e-5 * std::fabs(det));
    EXPECT_NEAR(A[0], d / det, 1e-6 * (1 + std::fabs(d / det)));
    EXPECT_NEAR(A[1], -b / det, 1e-6 * (1 + std::fabs(b / det)));
    EXPECT_NEAR(A[2], -c / det, 1e-6 * (1 + std::fabs(c / det)));
    EXPECT_NEAR(A[3], a / det, 1e-6 * (1 + std::fabs(a / det)));
  }
}

TEST(Minv, EqualRowsAreSingular) {
  float A[4] = {1.0f, 1.0f, 0.5f, 0.5f};
  float D = 1.0f;
  int32_t L[2], M[2];
  MINV(A, 2, D, L, M);
  EXPECT_EQ(D, 0.0f);
}

TEST(Minv, LargerMatricesInvertAndGiveTheDeterminant) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int n : {3, 5, 8}) {
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE(::testing::Message() << "n=" << n << " trial=" << trial);
      std::vector<float> A(static_cast<size_t>(n * n));
      for (float& v : A) v = u(rng);
      for (int i = 0; i < n; ++i) A[static_cast<size_t>(i * n + i)] += (trial % 2 ? 0.0f : 2.0f);
      const std::vector<float> orig = A;
      const double det = determinant(std::vector<double>(orig.begin(), orig.end()), n);
      float D = 0.0f;
      std::vector<int32_t> L(static_cast<size_t>(n)), M(static_cast<size_t>(n));
      MINV(A.data(), n, D, L.data(), M.data());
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

TEST(Array, CompactsAndExpandsInPlace) {
  // A 3 by 2 matrix inside an 8-row array: element (r,c) = 10r + c.
  float D[16] = {};
  for (int c = 1; c <= 2; ++c)
    for (int r = 1; r <= 3; ++r) D[(c - 1) * 8 + (r - 1)] = static_cast<float>(10 * r + c);
  ARRAY(2, 3, 2, 8, 8, D, D);
  const float compact[6] = {11, 21, 31, 12, 22, 32};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(D[i], compact[i]);
  for (int i = 0; i < 16; ++i) D[i] = (i < 6) ? D[i] : -1.0f;
  ARRAY(1, 3, 2, 8, 8, D, D);
  for (int c = 1; c <= 2; ++c)
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(D[(c - 1) * 8 + (r - 1)], static_cast<float>(10 * r + c));

  // Separate storage: S compact, D two-dimensional.
  float S[4] = {1, 2, 3, 4};
  float T[10] = {};
  ARRAY(1, 2, 2, 5, 2, S, T);
  EXPECT_EQ(T[0], 1.0f);
  EXPECT_EQ(T[1], 2.0f);
  EXPECT_EQ(T[5], 3.0f);
  EXPECT_EQ(T[6], 4.0f);

  // I = N leaves the data where they are.
  float E[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ARRAY(2, 3, 3, 3, 3, E, E);
  ARRAY(1, 3, 3, 3, 3, E, E);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(E[i], static_cast<float>(i + 1));
}

class HeightTest : public ::testing::Test, public StageFixture {
 protected:
  void setRows(const std::vector<std::array<float, 2>>& rows) {
    S().candidateCount = static_cast<int32_t>(rows.size());
    for (size_t k = 0; k < rows.size(); ++k) {
      S().candidates(1, static_cast<int>(k + 1)) = rows[k][0];
      S().candidates(2, static_cast<int>(k + 1)) = rows[k][1];
    }
  }
};

TEST_F(HeightTest, TwoPeaksMatchTheClosedForm) {
  struct Case {
    float p1, p2, W, B1, B2;
  };
  const Case cases[] = {{100.0f, 106.0f, 3.0f, 500.0f, 300.0f},
                        {200.0f, 203.0f, 2.5f, 80.0f, 120.0f},
                        {50.0f, 60.0f, 8.0f, 1000.0f, 10.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p2 - c.p1);
    S().working(static_cast<int>(c.p1)) = c.B1;
    S().working(static_cast<int>(c.p2)) = c.B2;
    setRows({{c.p1, 1.0f}, {-c.p2, 1.0f}});  // a position mark does not matter
    HEIGHT(S(), c.W);
    const double F = profileAt(c.W, c.p2 - c.p1);
    const double h1 = (c.B1 - F * c.B2) / (1 - F * F);
    const double h2 = (c.B2 - F * c.B1) / (1 - F * F);
    EXPECT_NEAR(S().candidates(3, 1), h1, 1e-4 * std::fabs(h1) + 1e-3);
    EXPECT_NEAR(S().candidates(3, 2), h2, 1e-4 * std::fabs(h2) + 1e-3);
    EXPECT_EQ(S().candidates(2, 1), 1.0f);  // the estimates are not touched
  }
}

TEST_F(HeightTest, TruncatedPeakIsFittedBeyondItsInterval) {
  // One truncated peak at the centre of 100..106: its equation is written
  // for point 108, 5 points from the centre.
  S().truncationCount = 1;
  S().truncations(1, 1) = 100;
  S().truncations(2, 1) = 106;
  S().working(108) = 200.0f;
  setRows({{-103.0f, -900.0f}});
  HEIGHT(S(), 4.0f);
  EXPECT_NEAR(S().candidates(3, 1), 200.0 / profileAt(4.0, 5.0), 1e-2);

  // An interval ending at the store's last point but one: the peak keeps
  // its own equation.
  S().truncationCount = 2;
  S().truncations(1, 2) = 8990;
  S().truncations(2, 2) = 8999;
  S().working(8995) = 300.0f;
  setRows({{-8994.5f, -900.0f}});
  HEIGHT(S(), 4.0f);
  EXPECT_EQ(S().candidates(3, 1), 300.0f);

  // Outside every interval the peak keeps its own equation.
  S().working(150) = 70.0f;
  setRows({{150.0f, -5.0f}});
  HEIGHT(S(), 4.0f);
  EXPECT_EQ(S().candidates(3, 1), 70.0f);
}

TEST_F(HeightTest, TwoPeaksAtOnePositionGiveAFailedFit) {
  S().working(100) = 50.0f;
  setRows({{100.0f, 10.0f}, {-100.0f, 10.0f}});
  HEIGHT(S(), 3.0f);
  EXPECT_LT(S().candidates(3, 1), 0.0f);
  EXPECT_LT(S().candidates(3, 2), 0.0f);
}

class HwidthTest : public HeightTest {
 protected:
  // Peaks (position, height) of half width hw in YSMO; group 2 spans
  // [b, e] with the area summed over it.
  void pattern(const std::vector<std::array<double, 2>>& peaks, double hw, int b, int e) {
    for (int i = 1; i <= kMaxPoints; ++i) {
      double y = 0.0;
      for (const auto& p : peaks) y += peakShape(p[1], hw, i - p[0]);
      S().working(i) = static_cast<float>(y);
    }
    float area = 0.0f;
    for (int i = b; i <= e; ++i) area += S().working(i);
    S().groups(1, 2) = static_cast<float>(b);
    S().groups(2, 2) = static_cast<float>(e);
    S().groups(3, 2) = area;
  }
};

TEST_F(HwidthTest, LonePeakTakesItsWidthFromTheArea) {
  S().groups(3, 2) = 4097.0f;
  setRows({{300.0f, 500.0f}});
  S().candidates(3, 1) = 0.0f;
  HWIDTH(S(), 3.0f, 2);
  EXPECT_FLOAT_EQ(S().candidates(3, 1), 0.4097f * 4097.0f / 500.0f);
  EXPECT_EQ(S().candidates(2, 1), 500.0f);

  // A height of 0 gives no width: the expected width is kept.
  setRows({{300.0f, 0.0f}});
  HWIDTH(S(), 3.0f, 2);
  EXPECT_EQ(S().candidates(3, 1), 3.0f);
}

TEST_F(HwidthTest, LonePeakAreaAgreesWithTheShape) {
  // The area of a squared Lorentzian summed point by point is H W / 0.4097.
  pattern({{1000.0, 800.0}}, 4.0, 900, 1100);
  setRows({{1000.0f, 800.0f}});
  HWIDTH(S(), 2.0f, 2);
  EXPECT_NEAR(S().candidates(3, 1), 4.0, 0.02);
}

TEST_F(HwidthTest, OverlappingPeaksGiveTheirWidthAndHeights) {
  // Two peaks 7 points apart, half width 3; the expected width is off by
  // half. The common width and the heights come back.
  pattern({{500.0, 1000.0}, {507.0, 600.0}}, 3.0, 470, 540);
  setRows({{500.0f, 900.0f}, {-507.0f, 500.0f}});
  HWIDTH(S(), 4.5f, 2);
  EXPECT_NEAR(S().candidates(3, 1), 3.0, 0.1);
  EXPECT_EQ(S().candidates(3, 2), S().candidates(3, 1));
  EXPECT_NEAR(S().candidates(2, 1), 1000.0, 30.0);
  EXPECT_NEAR(S().candidates(2, 2), 600.0, 30.0);
  EXPECT_EQ(S().candidates(1, 2), -507.0f);
}

TEST_F(HwidthTest, SettledFirstPassTakesTheExtraFit) {
  // Expected width right: the first re-estimate settles (R < 1.05) and its
  // fit is taken. The same fit computed by hand from HEIGHT.
  pattern({{500.0, 1000.0}, {508.0, 700.0}}, 3.0, 460, 550);
  setRows({{500.0f, 1.0f}, {508.0f, 1.0f}});
  HEIGHT(S(), 3.0f);
  float sum = S().candidates(3, 1) + S().candidates(3, 2);
  const float W1 = 0.4097f * S().groups(3, 2) / sum;
  ASSERT_LT(std::fabs(W1 / 3.0f - 1.0f), 0.05f);
  HEIGHT(S(), W1);
  const float h1 = S().candidates(3, 1), h2 = S().candidates(3, 2);

  setRows({{500.0f, 1.0f}, {508.0f, 1.0f}});
  HWIDTH(S(), 3.0f, 2);
  EXPECT_FLOAT_EQ(S().candidates(3, 1), W1);
  EXPECT_FLOAT_EQ(S().candidates(2, 1), h1);
  EXPECT_FLOAT_EQ(S().candidates(2, 2), h2);
}

TEST_F(HwidthTest, FailingTrialsKeepTheEstimatesAndW0) {
  // A negative intensity at peak 2 makes its fitted height negative at
  // every trial width down to W0/16.
  S().groups(3, 2) = 3000.0f;
  S().working(100) = 500.0f;
  S().working(106) = -1.0f;
  setRows({{100.0f, 400.0f}, {106.0f, 30.0f}});
  HWIDTH(S(), 4.0f, 2);
  EXPECT_EQ(S().candidates(2, 1), 400.0f);
  EXPECT_EQ(S().candidates(2, 2), 30.0f);
  EXPECT_EQ(S().candidates(3, 1), 4.0f);
  EXPECT_EQ(S().candidates(3, 2), 4.0f);

  // Two peaks at one position (a singular system) end the same way.
  S().working(106) = 50.0f;
  setRows({{106.0f, 40.0f}, {-106.0f, 30.0f}});
  HWIDTH(S(), 4.0f, 2);
  EXPECT_EQ(S().candidates(2, 1), 40.0f);
  EXPECT_EQ(S().candidates(2, 2), 30.0f);
  EXPECT_EQ(S().candidates(3, 1), 4.0f);
}

TEST_F(HwidthTest, FailingPassKeepsTheFirstFit) {
  // At W0 = 2 the fit is positive; the area asks for a width near 8, where
  // peak 2's fitted height turns negative: W0 and the first fit stand.
  S().groups(3, 2) = 2000.0f;
  S().working(100) = 100.0f;
  S().working(106) = 30.0f;
  setRows({{100.0f, 1.0f}, {106.0f, 1.0f}});
  HEIGHT(S(), 2.0f);
  const float h1 = S().candidates(3, 1), h2 = S().candidates(3, 2);
  ASSERT_GT(h2, 0.0f);
  setRows({{100.0f, 1.0f}, {106.0f, -1.0f}});
  S().candidates(2, 2) = 1.0f;  // not truncated
  HWIDTH(S(), 2.0f, 2);
  EXPECT_EQ(S().candidates(3, 1), 2.0f);
  EXPECT_EQ(S().candidates(2, 1), h1);
  EXPECT_EQ(S().candidates(2, 2), h2);
}

TEST_F(HwidthTest, TruncatedPeakIsFittedWithoutReestimate) {
  // A lone truncated peak: fitted at W0 and kept negative; no width
  // re-estimate from the area.
  S().truncationCount = 1;
  S().truncations(1, 1) = 100;
  S().truncations(2, 1) = 106;
  S().working(108) = 200.0f;
  S().groups(3, 2) = 1.0e6f;
  setRows({{-103.0f, -900.0f}});
  HWIDTH(S(), 4.0f, 2);
  EXPECT_EQ(S().candidates(3, 1), 4.0f);
  EXPECT_NEAR(S().candidates(2, 1), -200.0 / profileAt(4.0, 5.0), 1e-2);
}

TEST_F(HwidthTest, ZeroHeightSumKeepsTheTrialWidth) {
  // All fitted heights 0: no width follows from the area.
  S().groups(3, 2) = 100.0f;
  setRows({{100.0f, 5.0f}, {120.0f, 6.0f}});
  HWIDTH(S(), 3.0f, 2);
  EXPECT_EQ(S().candidates(3, 1), 3.0f);
  EXPECT_EQ(S().candidates(2, 1), 0.0f);
  EXPECT_EQ(S().candidates(2, 2), 0.0f);
}

}  // namespace
}  // namespace draveko
