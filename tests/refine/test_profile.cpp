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
  PatternStore& S = fx.S();  // the working intensities
  GroupFit fit;              // the group being refined

  // A group window ibeg .. iend, not the reference line, no alpha2, one
  // coating, no skew, generous bounds; the profile evaluated into the fixed
  // part of subgroup 1.
  void window(int ibeg, int iend) {
    testing::plainGroupWindow(fit, ibeg, iend);
    fit.noiseSigma = 2.0f;
    fit.minWidthParameter = 0.001f;
    fit.maxConstant = 50.0f;
    fit.saturationLevel = 1000.0f;
    fit.inverseSumOfSquares = 1.0f;
    use = ProfileUse::FixedPart;
    subgroup = 1;
    fit.fixedProfile.fill(0.0f);
  }

  // Row L: the peaks (position, height), constant c, width W, laid out for
  // their number as the group's flags say. The alpha2 shift goes into row
  // 1, behind the discrepancy slot.
  void vertex(int L, std::initializer_list<std::pair<float, float>> peaks, float c, float W,
              float shift = 0.0f) {
    fit.inSimplex = fit.layoutFor(static_cast<int>(peaks.size()));
    const SubgroupLayout& layout = fit.inSimplex;
    int J = 0;
    for (const auto& [p, h] : peaks) {
      ++J;
      fit.simplex(L, layout.position(J)) = p;
      fit.simplex(L, layout.height(J)) = h;
    }
    fit.simplex(L, layout.constant()) = c;
    fit.simplex(L, layout.width()) = W;
    fit.simplex(1, layout.alpha2Shift()) = shift;
    row = L;
  }

  // The discrepancy column of the vertices.
  int discrepancySlot() const { return fit.inSimplex.discrepancy(); }

  // Evaluates the row last filled, for the use and subgroup in force.
  void evaluate() { evaluateProfile(fit, S.working, use, row, subgroup); }

  ProfileUse use = ProfileUse::FixedPart;
  int row = 1;
  int subgroup = 1;
};

TEST_F(ProfileTest, PeakFallsToHalfHeightOneHalfWidthFromItsCentre) {
  // HW = 5 points, H = 100: R = INT(sqrt(sqrt(1000)/W) + 0.5) = 44.
  window(101, 300);
  const float W = widthFor(5.0f);
  vertex(1, {{200.0f, 100.0f}}, 0.0f, W);
  evaluate();

  const int centre = 100;  // local point of pattern point 200
  EXPECT_EQ(fit.fixedProfile(centre), 100.0f);
  EXPECT_NEAR(fit.fixedProfile(centre - 5), 50.0f, 0.005f);
  EXPECT_NEAR(fit.fixedProfile(centre + 5), 50.0f, 0.005f);
  for (int x = 0; x <= 44; ++x) {
    EXPECT_EQ(fit.fixedProfile(centre - x), fit.fixedProfile(centre + x)) << x;
    EXPECT_NEAR(fit.fixedProfile(centre + x), shape(100.0, W, x), 1e-5 * 100.0) << x;
  }
  EXPECT_GT(fit.fixedProfile(centre + 44), 0.0f);
  EXPECT_GT(fit.fixedProfile(centre - 44), 0.0f);
  EXPECT_EQ(fit.fixedProfile(centre + 45), 0.0f);
  EXPECT_EQ(fit.fixedProfile(centre - 45), 0.0f);
  EXPECT_EQ(fit.widthParameter, W);
  EXPECT_EQ(fit.backgroundConstant, 0.0f);
}

TEST_F(ProfileTest, PeakAreasMatchPointSumsAndClosedForm) {
  // Two peaks with alpha2 companions, far enough apart that their ranges
  // (+-44 around each component) do not meet. The area of the squared
  // Lorentzian is H*HW/0.4097; the cut tails lose about 0.25 %.
  window(101, 400);
  fit.fitsAlpha2 = 1;
  fit.alpha2Ratio = 0.5f;
  use = ProfileUse::DiscrepancyAndAreas;
  subgroup = 3;
  for (int J = 1; J <= 8; ++J) fit.peakArea(J, 3) = -7.0f;
  for (int I = 1; I <= fit.window.pointCount(); ++I) fit.fixedProfile(I) = 0.0f;
  S.working.fill(0.0f);
  const float W = widthFor(5.0f);
  const float c = 1.5f;
  vertex(1, {{180.0f, 100.0f}, {300.0f, 60.0f}}, c, W, 8.0f);
  evaluate();

  double sum1 = 0.0, sum2 = 0.0;
  for (int I = 1; I <= 140; ++I) sum1 += fit.calculated(I) - c;
  for (int I = 141; I <= fit.window.pointCount(); ++I) sum2 += fit.calculated(I) - c;
  EXPECT_NEAR(fit.peakArea(1, 3), sum1, 1e-4 * sum1);
  EXPECT_NEAR(fit.peakArea(2, 3), sum2, 1e-4 * sum2);
  EXPECT_NEAR(fit.peakArea(1, 3), 1.5 * 100.0 * 5.0 / 0.4097, 0.005 * 1.5 * 100.0 * 5.0 / 0.4097);
  EXPECT_NEAR(fit.peakArea(2, 3), 1.5 * 60.0 * 5.0 / 0.4097, 0.005 * 1.5 * 60.0 * 5.0 / 0.4097);
  EXPECT_LT(fit.peakArea(1, 3), 1.5 * 100.0 * 5.0 / 0.4097);
  for (int J = 3; J <= 8; ++J) EXPECT_EQ(fit.peakArea(J, 3), -7.0f);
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
    fit.fitsAlpha2 = k.ialfa2;
    fit.filmLayers = k.laag;
    fit.alpha2Ratio = 0.5f;
    fit.coatingShift = 3.25f;
    for (int I = 1; I <= fit.window.pointCount(); ++I) fit.fixedProfile(I) = 0.0f;
    const float W = widthFor(4.0f);
    const float s = 7.5f;
    // Row 3 is evaluated: the alpha2 shift is still taken from row 1.
    vertex(3, {{250.0f, 200.0f}}, 0.0f, W, s);
    fit.simplex(3, fit.inSimplex.alpha2Shift()) = 99.0f;
    evaluate();
    for (int I = 120; I <= 180; ++I) {
      const double x = I - 150.0;
      double ref = shape(200.0, W, x);
      if (k.alpha2) ref += shape(0.5 * 200.0, W, x - s);
      if (k.coating) ref += shape(0.5 * 200.0, W, x - 3.25);
      if (k.alpha2 && k.coating) ref += shape(0.5 * 0.5 * 200.0, W, x - 3.25 - s);
      ASSERT_NEAR(fit.fixedProfile(I), ref, 2e-3)
          << "IALFA2 " << k.ialfa2 << " LAAG " << k.laag << " I " << I;
    }
  }
}

TEST_F(ProfileTest, PositionsOutsideTheWindowArePulledHalfAPointInside) {
  window(101, 300);
  const float W = widthFor(3.0f);
  vertex(1, {{100.7f, 50.0f}, {310.0f, 80.0f}}, 0.0f, W);
  evaluate();
  // Evaluated at 101.5 and 299.5: local 1.5 and 199.5.
  EXPECT_EQ(fit.fixedProfile(1), fit.fixedProfile(2));
  EXPECT_NEAR(fit.fixedProfile(1), shape(50.0, W, 0.5), 1e-4);
  EXPECT_EQ(fit.fixedProfile(200), fit.fixedProfile(199));
  EXPECT_NEAR(fit.fixedProfile(200), shape(80.0, W, 0.5), 1e-4);
  // The vertex keeps its positions.
  EXPECT_EQ(fit.simplex(1, 1), 100.7f);
  EXPECT_EQ(fit.simplex(1, 3), 310.0f);

  // A position exactly on the window's first point stays where it is.
  window(101, 300);
  vertex(1, {{101.0f, 50.0f}}, 0.0f, W);
  evaluate();
  EXPECT_EQ(fit.fixedProfile(1), 50.0f);
}

TEST_F(ProfileTest, SkewRaisesTheLowSideAndCutsTheHighSideAtZero) {
  window(101, 300);
  fit.skewed = true;
  fit.refineSkew = true;
  const float W = widthFor(5.0f);  // k = 1/(25*HW^2) = 1/625
  vertex(1, {{200.0f, 100.0f}}, 0.0f, W);
  fit.simplex(1, fit.inSimplex.skewOrRatio()) = 0.01f;
  evaluate();
  EXPECT_EQ(fit.skewCoefficient, 0.01f);
  const int centre = 100;
  EXPECT_EQ(fit.fixedProfile(centre), 100.0f);
  // x = +5: 1 - 0.01*25; x = -5: 1 - 0.01*(625/625 - 25).
  EXPECT_NEAR(fit.fixedProfile(centre + 5), shape(100.0, W, 5.0) * 0.75, 1e-3);
  EXPECT_NEAR(fit.fixedProfile(centre - 5), shape(100.0, W, 5.0) * 1.24, 1e-3);
  // x = +20: 1 - 0.01*400 = -3, cut to 0; x = -20: 1 - 0.01*(256 - 400).
  EXPECT_EQ(fit.fixedProfile(centre + 20), 0.0f);
  EXPECT_NEAR(fit.fixedProfile(centre - 20), shape(100.0, W, 20.0) * 2.44, 1e-4);

  // A negative height: unskewed it stays negative, skewed it is cut at zero.
  window(101, 300);
  fit.skewed = true;
  fit.refineSkew = true;
  vertex(1, {{200.0f, -100.0f}}, 0.0f, W);
  fit.simplex(1, fit.inSimplex.skewOrRatio()) = 0.01f;
  evaluate();
  EXPECT_EQ(fit.fixedProfile(centre), 0.0f);
  EXPECT_EQ(fit.fixedProfile(centre - 5), 0.0f);
  window(101, 300);
  vertex(1, {{200.0f, -100.0f}}, 0.0f, W);
  evaluate();
  EXPECT_EQ(fit.fixedProfile(centre), -100.0f);
}

TEST_F(ProfileTest, SkewTiedToTheWidthWhenNotRefined) {
  // skew = (W*160/0.4142)/tanThetaOverStepSquared = 160/HW^2/2.
  window(101, 300);
  fit.skewed = true;
  fit.tanThetaOverStepSquared = 2.0f;
  vertex(1, {{200.0f, 100.0f}}, 0.0f, widthFor(5.0f));
  evaluate();
  EXPECT_NEAR(fit.skewCoefficient, 160.0f / 25.0f / 2.0f, 1e-5f);
  // x = +1: factor 1 - 3.2.
  EXPECT_EQ(fit.fixedProfile(101), 0.0f);
}

TEST_F(ProfileTest, ConstantAndWidthAreClampedAndWrittenBack) {
  struct Case {
    int ipg;
    float c, expected;
  };
  // maxConstant = 50, noise level 2: the constant lies in [-6, 50], no upper bound
  // for the reference line.
  const Case cases[] = {{2, 80.0f, 50.0f},  {1, 80.0f, 80.0f},   {2, 50.0f, 50.0f},
                        {2, 10.0f, 10.0f},  {2, -10.0f, -6.0f},  {1, -10.0f, -6.0f},
                        {2, -6.0f, -6.0f},  {2, -5.5f, -5.5f}};
  for (const Case& k : cases) {
    window(101, 110);
    fit.group = k.ipg;
    vertex(2, {}, k.c, 0.0001f);
    evaluate();
    EXPECT_EQ(fit.simplex(2, fit.inSimplex.constant()), k.expected) << k.ipg << " " << k.c;
    EXPECT_EQ(fit.backgroundConstant, k.expected);
    for (int I = 1; I <= fit.window.pointCount(); ++I) ASSERT_EQ(fit.fixedProfile(I), k.expected);
    // The width is raised to its lower bound and written back.
    EXPECT_EQ(fit.simplex(2, fit.inSimplex.width()), fit.minWidthParameter);
    EXPECT_EQ(fit.widthParameter, fit.minWidthParameter);
  }
}

TEST_F(ProfileTest, ModesWriteOnlyTheirOwnResults) {
  const float W = widthFor(4.0f);
  auto setUp = [&](ProfileUse mode) {
    window(101, 300);
    use = mode;
    subgroup = 2;
    for (int I = 1; I <= fit.window.pointCount(); ++I) fit.fixedProfile(I) = 1.0f;
    for (int J = 1; J <= 8; ++J) fit.peakArea(J, 2) = -1.0f;
    S.working.fill(0.0f);
    vertex(1, {{200.0f, 100.0f}}, 0.0f, W);
    fit.simplex(1, discrepancySlot()) = -3.0f;
    evaluate();
  };

  setUp(ProfileUse::FixedPart);
  EXPECT_EQ(fit.calculated(100), 100.0f);  // the profile alone
  EXPECT_EQ(fit.fixedProfile(100), 101.0f);   // added to the fixed part
  EXPECT_EQ(fit.fixedProfile(1), 1.0f + fit.calculated(1));
  EXPECT_EQ(fit.simplex(1, discrepancySlot()), -3.0f);
  EXPECT_EQ(fit.peakArea(1, 2), -1.0f);

  setUp(ProfileUse::Discrepancy);
  EXPECT_EQ(fit.calculated(100), 101.0f);  // the fixed part plus the profile
  EXPECT_EQ(fit.fixedProfile(100), 1.0f);
  EXPECT_GT(fit.simplex(1, discrepancySlot()), 0.0f);
  EXPECT_EQ(fit.peakArea(1, 2), -1.0f);

  setUp(ProfileUse::DiscrepancyAndAreas);
  EXPECT_EQ(fit.calculated(100), 101.0f);
  EXPECT_EQ(fit.fixedProfile(100), 1.0f);
  EXPECT_GT(fit.simplex(1, discrepancySlot()), 0.0f);
  EXPECT_NEAR(fit.peakArea(1, 2), 100.0 * 4.0 / 0.4097, 5.0);
  EXPECT_EQ(fit.peakArea(2, 2), -1.0f);
}

TEST_F(ProfileTest, DiscrepancyCountsSaturatedPointsOnlyWhenCalculatedBelow) {
  // Six points, no peaks, constant 0: the calculated profile is the fixed part.
  const float y[6] = {1200.0f, 1200.0f, 500.0f, 1000.0f, 1000.0f, 999.0f};
  const float calc[6] = {1300.0f, 1100.0f, 490.0f, 990.0f, 1000.0f, 1009.0f};
  struct Case {
    float satlev, expected;
  };
  // Saturation level 1000: 0 + 4*100^2 + 10^2 + 4*10^2 + 0 + 10^2 = 40600;
  // without saturation every point counts r^2: 20300.
  const Case cases[] = {{1000.0f, 40600.0f}, {2000.0f, 20300.0f}};
  for (const Case& k : cases) {
    window(11, 16);
    use = ProfileUse::Discrepancy;
    fit.saturationLevel = k.satlev;
    fit.inverseSumOfSquares = 0.5f;
    for (int I = 1; I <= 6; ++I) {
      S.working(10 + I) = y[I - 1];
      fit.fixedProfile(I) = calc[I - 1];
    }
    vertex(1, {}, 0.0f, 0.1f);
    evaluate();
    EXPECT_EQ(fit.simplex(1, discrepancySlot()), 0.5f * k.expected) << k.satlev;
  }
}

TEST_F(ProfileTest, DiscrepancyIsSummedInSinglePrecision) {
  // 4096^2 = 2^24; each following 1 is lost in single precision.
  window(1, 11);
  use = ProfileUse::Discrepancy;
  fit.saturationLevel = 1.0e9f;
  S.working(1) = 4096.0f;
  for (int P = 2; P <= 11; ++P) S.working(P) = 1.0f;
  for (int I = 1; I <= 11; ++I) fit.fixedProfile(I) = 0.0f;
  vertex(1, {}, 0.0f, 0.1f);
  evaluate();
  EXPECT_EQ(fit.simplex(1, discrepancySlot()), 16777216.0f);
}

TEST_F(ProfileTest, ReferenceLineTakesTheAlpha2RatioFromTheVertex) {
  window(101, 300);
  fit.group = 1;
  fit.fitsAlpha2 = 1;
  fit.alpha2Ratio = 0.5f;
  const float W = widthFor(4.0f);
  // The ratio follows the width parameter as the vector's last parameter.
  vertex(1, {{200.0f, 100.0f}}, 0.0f, W, 10.0f);
  ASSERT_EQ(fit.inSimplex.parameterCount(), fit.inSimplex.constant() + 2);
  fit.simplex(1, fit.inSimplex.skewOrRatio()) = 0.25f;
  evaluate();
  EXPECT_EQ(fit.alpha2Ratio, 0.25f);
  EXPECT_NEAR(fit.fixedProfile(110), shape(25.0, W, 0.0) + shape(100.0, W, 10.0), 1e-4);
}

TEST_F(ProfileTest, RefusesWindowOrSubgroupBeyondItsTables) {
  window(1, 501);
  vertex(1, {{200.0f, 100.0f}}, 0.0f, widthFor(4.0f));
  fit.calculated.fill(-2.0f);
  EXPECT_THROW(evaluate(), RunError);
  EXPECT_EQ(fit.calculated(1), -2.0f);

  window(101, 300);
  vertex(1, {}, 0.0f, widthFor(4.0f));
  fit.inSimplex.peakCount = 9;
  EXPECT_THROW(evaluate(), RunError);
  EXPECT_EQ(fit.calculated(1), -2.0f);
}

}  // namespace
}  // namespace draveko
