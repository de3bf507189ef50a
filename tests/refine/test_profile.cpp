// Profile model: the calculated intensity of one vertex and its discrepancy.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>

#include "records/fail.h"
#include "refine/profile.h"
#include "support/refinement_window.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::StageFixture;

// The squared Lorentzian in double precision, as reference.
double shape(double G, double W, double x) {
  const double t = 1.0 + W * x * x;
  return G / (t * t);
}

// Width parameter of a half width of hw points.
float widthFor(float hw) { return 0.4142f / (hw * hw); }

class ProfileTest : public ::testing::Test {
 protected:
  StageFixture fx;
  PatternStore& S = fx.S();

  // A group window IBEG .. IEND, not the reference line, no alpha2, one
  // coating, no skew, generous bounds.
  void window(int ibeg, int iend) {
    testing::plainGroupWindow(S, ibeg, iend);
    S.STDNS = 2.0f;
    S.WPMIN = 0.001f;
    S.CONMAX = 50.0f;
    S.SATLEV = 1000.0f;
    S.RSUMY2 = 1.0f;
    S.KSUB = 1;
    S.MODE = 2;
    S.YFIX.fill(0.0f);
  }

  // Row L: the peaks (position, height), constant c, width W; NCON and
  // NPAR (width plus ISKWRF) follow the number of peaks. The alpha2 shift
  // goes into row 1, column NPAR+2.
  void vertex(int L, std::initializer_list<std::pair<float, float>> peaks, float c, float W,
              float shift = 0.0f) {
    int J = 0;
    for (const auto& [p, h] : peaks) {
      ++J;
      S.VERT(L, 2 * J - 1) = p;
      S.VERT(L, 2 * J) = h;
    }
    S.NCON = 2 * J + 1;
    S.NPAR = S.NCON + 1 + S.ISKWRF;
    S.VERT(L, S.NCON) = c;
    S.VERT(L, S.NCON + 1) = W;
    S.VERT(1, S.NPAR + 2) = shift;
    S.IVERT = L;
  }
};

TEST_F(ProfileTest, PeakFallsToHalfHeightOneHalfWidthFromItsCentre) {
  // HW = 5 points, H = 100: R = INT(sqrt(sqrt(1000)/W) + 0.5) = 44.
  window(101, 300);
  const float W = widthFor(5.0f);
  vertex(1, {{200.0f, 100.0f}}, 0.0f, W);
  evaluateProfile(S);

  const int centre = 100;  // local point of pattern point 200
  EXPECT_EQ(S.YFIX(centre), 100.0f);
  EXPECT_NEAR(S.YFIX(centre - 5), 50.0f, 0.005f);
  EXPECT_NEAR(S.YFIX(centre + 5), 50.0f, 0.005f);
  for (int x = 0; x <= 44; ++x) {
    EXPECT_EQ(S.YFIX(centre - x), S.YFIX(centre + x)) << x;
    EXPECT_NEAR(S.YFIX(centre + x), shape(100.0, W, x), 1e-5 * 100.0) << x;
  }
  EXPECT_GT(S.YFIX(centre + 44), 0.0f);
  EXPECT_GT(S.YFIX(centre - 44), 0.0f);
  EXPECT_EQ(S.YFIX(centre + 45), 0.0f);
  EXPECT_EQ(S.YFIX(centre - 45), 0.0f);
  EXPECT_EQ(S.WPAR, W);
  EXPECT_EQ(S.CONST, 0.0f);
}

TEST_F(ProfileTest, PeakAreasMatchPointSumsAndClosedForm) {
  // Two peaks with alpha2 companions, far enough apart that their ranges
  // (+-44 around each component) do not meet. The area of the squared
  // Lorentzian is H*HW/0.4097; the cut tails lose about 0.25 %.
  window(101, 400);
  S.IALFA2 = 1;
  S.FRNLG = 0.5f;
  S.MODE = 5;
  S.KSUB = 3;
  for (int J = 1; J <= 8; ++J) S.PKAREA(J, 3) = -7.0f;
  for (int I = 1; I <= S.NPT; ++I) S.YFIX(I) = 0.0f;
  S.YSMO.fill(0.0f);
  const float W = widthFor(5.0f);
  const float c = 1.5f;
  vertex(1, {{180.0f, 100.0f}, {300.0f, 60.0f}}, c, W, 8.0f);
  evaluateProfile(S);

  double sum1 = 0.0, sum2 = 0.0;
  for (int I = 1; I <= 140; ++I) sum1 += S.YCALC(I) - c;
  for (int I = 141; I <= S.NPT; ++I) sum2 += S.YCALC(I) - c;
  EXPECT_NEAR(S.PKAREA(1, 3), sum1, 1e-4 * sum1);
  EXPECT_NEAR(S.PKAREA(2, 3), sum2, 1e-4 * sum2);
  EXPECT_NEAR(S.PKAREA(1, 3), 1.5 * 100.0 * 5.0 / 0.4097, 0.005 * 1.5 * 100.0 * 5.0 / 0.4097);
  EXPECT_NEAR(S.PKAREA(2, 3), 1.5 * 60.0 * 5.0 / 0.4097, 0.005 * 1.5 * 60.0 * 5.0 / 0.4097);
  EXPECT_LT(S.PKAREA(1, 3), 1.5 * 100.0 * 5.0 / 0.4097);
  for (int J = 3; J <= 8; ++J) EXPECT_EQ(S.PKAREA(J, 3), -7.0f);
}

TEST_F(ProfileTest, ComponentsFollowTheAlpha2AndCoatingFlags) {
  struct Case {
    int ialfa2, laag;
    bool alpha2, coating;
  };
  // Any IALFA2 but 0 adds the alpha2 companion, any LAAG but 1 the second
  // coating.
  const Case cases[] = {{0, 1, false, false}, {1, 1, true, false}, {0, 2, false, true},
                        {1, 2, true, true},   {2, 1, true, false}, {0, 0, false, true}};
  for (const Case& k : cases) {
    window(101, 400);
    S.IALFA2 = k.ialfa2;
    S.LAAG = k.laag;
    S.FRNLG = 0.5f;
    S.SHCOAT = 3.25f;
    for (int I = 1; I <= S.NPT; ++I) S.YFIX(I) = 0.0f;
    const float W = widthFor(4.0f);
    const float s = 7.5f;
    // Row 3 is evaluated: the alpha2 shift is still taken from row 1.
    vertex(3, {{250.0f, 200.0f}}, 0.0f, W, s);
    S.VERT(3, S.NPAR + 2) = 99.0f;
    evaluateProfile(S);
    for (int I = 120; I <= 180; ++I) {
      const double x = I - 150.0;
      double ref = shape(200.0, W, x);
      if (k.alpha2) ref += shape(0.5 * 200.0, W, x - s);
      if (k.coating) ref += shape(0.5 * 200.0, W, x - 3.25);
      if (k.alpha2 && k.coating) ref += shape(0.5 * 0.5 * 200.0, W, x - 3.25 - s);
      ASSERT_NEAR(S.YFIX(I), ref, 2e-3) << "IALFA2 " << k.ialfa2 << " LAAG " << k.laag << " I "
                                         << I;
    }
  }
}

TEST_F(ProfileTest, PositionsOutsideTheWindowArePulledHalfAPointInside) {
  window(101, 300);
  const float W = widthFor(3.0f);
  vertex(1, {{100.7f, 50.0f}, {310.0f, 80.0f}}, 0.0f, W);
  evaluateProfile(S);
  // Evaluated at 101.5 and 299.5: local 1.5 and 199.5.
  EXPECT_EQ(S.YFIX(1), S.YFIX(2));
  EXPECT_NEAR(S.YFIX(1), shape(50.0, W, 0.5), 1e-4);
  EXPECT_EQ(S.YFIX(200), S.YFIX(199));
  EXPECT_NEAR(S.YFIX(200), shape(80.0, W, 0.5), 1e-4);
  // The vertex keeps its positions.
  EXPECT_EQ(S.VERT(1, 1), 100.7f);
  EXPECT_EQ(S.VERT(1, 3), 310.0f);

  // A position exactly on IBEG stays where it is.
  window(101, 300);
  vertex(1, {{101.0f, 50.0f}}, 0.0f, W);
  evaluateProfile(S);
  EXPECT_EQ(S.YFIX(1), 50.0f);
}

TEST_F(ProfileTest, SkewRaisesTheLowSideAndCutsTheHighSideAtZero) {
  window(101, 300);
  S.ISKW = 1;
  S.ISKWRF = 1;
  const float W = widthFor(5.0f);  // k = 1/(25*HW^2) = 1/625
  vertex(1, {{200.0f, 100.0f}}, 0.0f, W);
  S.VERT(1, S.NCON + 2) = 0.01f;
  evaluateProfile(S);
  EXPECT_EQ(S.SKWC, 0.01f);
  const int centre = 100;
  EXPECT_EQ(S.YFIX(centre), 100.0f);
  // x = +5: 1 - 0.01*25; x = -5: 1 - 0.01*(625/625 - 25).
  EXPECT_NEAR(S.YFIX(centre + 5), shape(100.0, W, 5.0) * 0.75, 1e-3);
  EXPECT_NEAR(S.YFIX(centre - 5), shape(100.0, W, 5.0) * 1.24, 1e-3);
  // x = +20: 1 - 0.01*400 = -3, cut to 0; x = -20: 1 - 0.01*(256 - 400).
  EXPECT_EQ(S.YFIX(centre + 20), 0.0f);
  EXPECT_NEAR(S.YFIX(centre - 20), shape(100.0, W, 20.0) * 2.44, 1e-4);

  // A negative height: unskewed it stays negative, skewed it is cut at zero.
  window(101, 300);
  S.ISKW = 1;
  S.ISKWRF = 1;
  vertex(1, {{200.0f, -100.0f}}, 0.0f, W);
  S.VERT(1, S.NCON + 2) = 0.01f;
  evaluateProfile(S);
  EXPECT_EQ(S.YFIX(centre), 0.0f);
  EXPECT_EQ(S.YFIX(centre - 5), 0.0f);
  window(101, 300);
  vertex(1, {{200.0f, -100.0f}}, 0.0f, W);
  evaluateProfile(S);
  EXPECT_EQ(S.YFIX(centre), -100.0f);
}

TEST_F(ProfileTest, SkewTiedToTheWidthWhenNotRefined) {
  // SKWC = (WPAR*160/0.4142)/TANTH = 160/HW^2/TANTH.
  window(101, 300);
  S.ISKW = 1;
  S.TANTH = 2.0f;
  vertex(1, {{200.0f, 100.0f}}, 0.0f, widthFor(5.0f));
  evaluateProfile(S);
  EXPECT_NEAR(S.SKWC, 160.0f / 25.0f / 2.0f, 1e-5f);
  // x = +1: factor 1 - 3.2.
  EXPECT_EQ(S.YFIX(101), 0.0f);
}

TEST_F(ProfileTest, ConstantAndWidthAreClampedAndWrittenBack) {
  struct Case {
    int ipg;
    float c, expected;
  };
  // CONMAX = 50, STDNS = 2: the constant lies in [-6, 50], no upper bound
  // for the reference line.
  const Case cases[] = {{2, 80.0f, 50.0f},  {1, 80.0f, 80.0f},   {2, 50.0f, 50.0f},
                        {2, 10.0f, 10.0f},  {2, -10.0f, -6.0f},  {1, -10.0f, -6.0f},
                        {2, -6.0f, -6.0f},  {2, -5.5f, -5.5f}};
  for (const Case& k : cases) {
    window(101, 110);
    S.IPG = k.ipg;
    vertex(2, {}, k.c, 0.0001f);
    evaluateProfile(S);
    EXPECT_EQ(S.VERT(2, S.NCON), k.expected) << k.ipg << " " << k.c;
    EXPECT_EQ(S.CONST, k.expected);
    for (int I = 1; I <= S.NPT; ++I) ASSERT_EQ(S.YFIX(I), k.expected);
    // The width is raised to WPMIN and written back.
    EXPECT_EQ(S.VERT(2, S.NCON + 1), S.WPMIN);
    EXPECT_EQ(S.WPAR, S.WPMIN);
  }
}

TEST_F(ProfileTest, ModesWriteOnlyTheirOwnResults) {
  const float W = widthFor(4.0f);
  auto setUp = [&](int mode) {
    window(101, 300);
    S.MODE = mode;
    S.KSUB = 2;
    for (int I = 1; I <= S.NPT; ++I) S.YFIX(I) = 1.0f;
    for (int J = 1; J <= 8; ++J) S.PKAREA(J, 2) = -1.0f;
    S.YSMO.fill(0.0f);
    vertex(1, {{200.0f, 100.0f}}, 0.0f, W);
    S.VERT(1, S.NPAR + 1) = -3.0f;
    evaluateProfile(S);
  };

  setUp(2);
  EXPECT_EQ(S.YCALC(100), 100.0f);  // the profile alone
  EXPECT_EQ(S.YFIX(100), 101.0f);   // added to the fixed part
  EXPECT_EQ(S.YFIX(1), 1.0f + S.YCALC(1));
  EXPECT_EQ(S.VERT(1, S.NPAR + 1), -3.0f);
  EXPECT_EQ(S.PKAREA(1, 2), -1.0f);

  setUp(1);
  EXPECT_EQ(S.YCALC(100), 101.0f);  // the fixed part plus the profile
  EXPECT_EQ(S.YFIX(100), 1.0f);
  EXPECT_GT(S.VERT(1, S.NPAR + 1), 0.0f);
  EXPECT_EQ(S.PKAREA(1, 2), -1.0f);

  setUp(5);
  EXPECT_EQ(S.YCALC(100), 101.0f);
  EXPECT_EQ(S.YFIX(100), 1.0f);
  EXPECT_GT(S.VERT(1, S.NPAR + 1), 0.0f);
  EXPECT_NEAR(S.PKAREA(1, 2), 100.0 * 4.0 / 0.4097, 5.0);
  EXPECT_EQ(S.PKAREA(2, 2), -1.0f);
}

TEST_F(ProfileTest, DiscrepancyCountsSaturatedPointsOnlyWhenCalculatedBelow) {
  // Six points, no peaks, constant 0: YCALC = YFIX.
  const float y[6] = {1200.0f, 1200.0f, 500.0f, 1000.0f, 1000.0f, 999.0f};
  const float calc[6] = {1300.0f, 1100.0f, 490.0f, 990.0f, 1000.0f, 1009.0f};
  struct Case {
    float satlev, expected;
  };
  // SATLEV 1000: 0 + 4*100^2 + 10^2 + 4*10^2 + 0 + 10^2 = 40600;
  // without saturation every point counts r^2: 20300.
  const Case cases[] = {{1000.0f, 40600.0f}, {2000.0f, 20300.0f}};
  for (const Case& k : cases) {
    window(11, 16);
    S.MODE = 1;
    S.SATLEV = k.satlev;
    S.RSUMY2 = 0.5f;
    for (int I = 1; I <= 6; ++I) {
      S.YSMO(10 + I) = y[I - 1];
      S.YFIX(I) = calc[I - 1];
    }
    vertex(1, {}, 0.0f, 0.1f);
    evaluateProfile(S);
    EXPECT_EQ(S.VERT(1, S.NPAR + 1), 0.5f * k.expected) << k.satlev;
  }
}

TEST_F(ProfileTest, DiscrepancyIsSummedInSinglePrecision) {
  // 4096^2 = 2^24; each following 1 is lost in single precision.
  window(1, 11);
  S.MODE = 1;
  S.SATLEV = 1.0e9f;
  S.YSMO(1) = 4096.0f;
  for (int P = 2; P <= 11; ++P) S.YSMO(P) = 1.0f;
  for (int I = 1; I <= 11; ++I) S.YFIX(I) = 0.0f;
  vertex(1, {}, 0.0f, 0.1f);
  evaluateProfile(S);
  EXPECT_EQ(S.VERT(1, S.NPAR + 1), 16777216.0f);
}

TEST_F(ProfileTest, ReferenceLineTakesTheAlpha2RatioFromTheVertex) {
  window(101, 300);
  S.IPG = 1;
  S.IALFA2 = 1;
  S.FRNLG = 0.5f;
  const float W = widthFor(4.0f);
  vertex(1, {{200.0f, 100.0f}}, 0.0f, W, 10.0f);
  S.NPAR = S.NCON + 2;
  S.VERT(1, S.NPAR) = 0.25f;
  S.VERT(1, S.NPAR + 2) = 10.0f;
  evaluateProfile(S);
  EXPECT_EQ(S.FRNLG, 0.25f);
  EXPECT_NEAR(S.YFIX(110), shape(25.0, W, 0.0) + shape(100.0, W, 10.0), 1e-4);
}

TEST_F(ProfileTest, RefusesWindowOrSubgroupBeyondItsTables) {
  window(1, 501);
  vertex(1, {{200.0f, 100.0f}}, 0.0f, widthFor(4.0f));
  S.YCALC.fill(-2.0f);
  EXPECT_THROW(evaluateProfile(S), RunError);
  EXPECT_EQ(S.YCALC(1), -2.0f);

  window(101, 300);
  vertex(1, {}, 0.0f, widthFor(4.0f));
  S.NCON = 19;  // nine peaks
  S.NPAR = 20;
  EXPECT_THROW(evaluateProfile(S), RunError);
  EXPECT_EQ(S.YCALC(1), -2.0f);
}

}  // namespace
}  // namespace draveko
