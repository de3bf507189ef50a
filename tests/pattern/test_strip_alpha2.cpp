// Alpha2 stripping: start point, lead-in cases, block stripping, check plot
// and summary record.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "pattern/strip_alpha2.h"
#include "records/arith.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::StageFixture;

constexpr float kQlabda = 0.99752134f;
const std::string kTitle = "QUARTZ DIFFRACTOMETER SCAN";

std::string title80(const std::string& t) { return t + std::string(80 - t.size(), ' '); }

// The store as the transformation leaves it: count slot, empty lead-in with
// the reference line, and the counts count(I) from point 151 to the last
// point (0 without a count function).
class TransformedScan : public StageFixture {
 public:
  explicit TransformedScan(int32_t npts, const std::function<float(int32_t)>& count = nullptr) {
    PatternStore& st = S();
    st.observed.fill(0.0f);
    static const float R[11] = {2, 3, 4, 6, 10, 15, 28, 50, 80, 100, 111};
    for (int k = 1; k <= 11; ++k) {
      st.observed(40 + k) = R[k - 1];
      st.observed(62 - k) = R[k - 1];
    }
    st.pointCount = npts;
    st.observed(1) = FLOAT(npts);
    st.title.assign(kTitle);
    if (count) {
      for (int32_t I = 151; I <= npts; ++I) st.observed(I) = count(I);
    }
  }
  void run(const Alpha2Stripping& a) { stripAlpha2(S(), U(), a); }
};

// The stripping of a scan with the given step width and two-theta of the
// reference point: alpha2 share 0.5 and the copper wavelengths.
Alpha2Stripping scan(float stepWidth, float referenceTwoTheta) {
  return Alpha2Stripping{stepWidth, referenceTwoTheta, kQlabda, 0.5f, 0.002487f};
}

// The lines are less than one step apart at 5 degrees two-theta with steps
// of 0.02: the start moves to the next multiple of 10 above point 352
// (two-theta about 8.03 + 1 degree), and the points up to it keep their
// alpha1 share.
TEST(StripAlpha2, UnresolvedStartIsPrintedAndLeadInKeepsAlpha1Share) {
  TransformedScan f(1151, [](int32_t I) { return FLOAT(20 + I % 7); });
  PatternStore& S = f.S();
  auto a = scan(0.02f, 3.0f);
  f.run(a);

  for (int I = 1; I <= 150; ++I) ASSERT_EQ(S.working(I), S.observed(I)) << I;
  for (int I = 151; I <= 360; ++I) ASSERT_EQ(S.working(I), R4(LD(S.observed(I)) / LD(1.5f))) << I;
  // (1151 - 360) / 20 = 39 blocks; the 11 points behind them stay 0.
  EXPECT_NE(S.working(1140), 0.0f);
  for (int I = 1141; I <= 9000; ++I) ASSERT_EQ(S.working(I), 0.0f) << I;
  EXPECT_EQ(S.gapBegin, 1140);
  EXPECT_EQ(S.lastSmoothedPoint, 1120);

  auto rec = f.listingRecords();
  ASSERT_EQ(rec.size(), 2u + 51u + 4u);
  EXPECT_EQ(rec[0], "0" + title80(kTitle));
  EXPECT_EQ(rec[1], " ALPHA2-STRIPPING STARTS AT  360");
  EXPECT_EQ(rec[53], "0*****  SUBROUTINE RACHST HAS BEEN EXECUTED FOR THE A1-PROFILE OF *****");
  EXPECT_EQ(rec[54], " " + title80(kTitle));
  EXPECT_EQ(rec[55], "        FRNL,QLABDA,START,STOP,STEPW");
  EXPECT_EQ(rec[56], "   0.5000 0.997521  151 1120  0.0200");
}

// At 9 degrees with steps of 0.01 the lines are about 2.2 steps apart: the
// stripping starts at point 151, nothing is printed before the check plot,
// and points 151 to 153 lose the alpha2 share of the base.
TEST(StripAlpha2, ResolvedStartStripsBaseOverFirstSeparation) {
  TransformedScan f(1151, [](int32_t I) { return FLOAT(40 + I % 5); });
  PatternStore& S = f.S();
  auto a = scan(0.01f, 8.0f);
  f.run(a);

  // Minimum 40 at point 160 (the later of 155 and 160): the base is the
  // mean of points 159, 160, 161.
  const float base = R4((LD(44.0f) + 40.0f + 41.0f) / LD(3.0f));
  for (int I = 151; I <= 153; ++I)
    EXPECT_EQ(S.working(I), R4(LD(S.observed(I)) - LD(0.5f) * base / LD(1.5f))) << I;
  // Blocks from the end of the lead-in, 153: (1151 - 153) / 20 = 49.
  EXPECT_EQ(S.gapBegin, 153 + 49 * 20);
  EXPECT_EQ(S.lastSmoothedPoint, 153 + 49 * 20 - 20);
  auto rec = f.listingRecords();
  ASSERT_EQ(rec.size(), 1u + 51u + 4u);
  EXPECT_EQ(rec[1].substr(0, 8), "   8.990");  // point 150 opens the plot
  EXPECT_EQ(rec[55], "   0.5000 0.997521  151 1113  0.0100");
}

// The base of the lead-in: the last of equal minima among points 151 to 161
// wins; a minimum at either end is the base itself, elsewhere the mean of
// the minimum and its two neighbours.
TEST(StripAlpha2, LeadInBaseRules) {
  struct Case {
    const char* what;
    std::vector<int> minima;  // points holding the minimum 10
    float base;               // expected
  };
  // Elsewhere the counts are 30 + (I - 150) (31 at point 151 ... 41 at 161).
  const std::vector<Case> cases = {
      {"minimum at 151", {151}, 10.0f},
      {"minimum at 161", {161}, 10.0f},
      {"minimum inside", {155}, R4((LD(34.0f) + 10.0f + 36.0f) / LD(3.0f))},
      {"equal minima inside", {153, 157}, R4((LD(36.0f) + 10.0f + 38.0f) / LD(3.0f))},
      {"equal minima at both ends", {151, 161}, 10.0f},
      {"equal minima, the later at 161", {156, 161}, 10.0f},
      {"equal minima, the later inside", {151, 158}, R4((LD(37.0f) + 10.0f + 39.0f) / LD(3.0f))},
  };
  for (const Case& c : cases) {
    TransformedScan f(400, [](int32_t I) { return FLOAT(30 + (I - 150)); });
    PatternStore& S = f.S();
    for (int p : c.minima) S.observed(p) = 10.0f;
    auto a = scan(0.01f, 8.0f);
    f.run(a);
    EXPECT_EQ(S.working(151), R4(LD(S.observed(151)) - LD(0.5f) * c.base / LD(1.5f))) << c.what;
    EXPECT_EQ(S.working(152), R4(LD(S.observed(152)) - LD(0.5f) * c.base / LD(1.5f))) << c.what;
  }
}

// A flat background B becomes B / (1 + FRNL) everywhere the stripping
// reaches, exactly; the points after the last block stay 0.
TEST(StripAlpha2, FlatBackgroundBecomesItsAlpha1Share) {
  TransformedScan f(2000, [](int32_t) { return 30.0f; });
  PatternStore& S = f.S();
  auto a = scan(0.01f, 8.0f);
  f.run(a);
  // The lead-in ends at 153, (2000 - 153) / 20 = 92 blocks, the last ends at 1993.
  for (int I = 151; I <= 1993; ++I) ASSERT_EQ(S.working(I), 20.0f) << I;
  for (int I = 1994; I <= 2000; ++I) ASSERT_EQ(S.working(I), 0.0f) << I;
  EXPECT_EQ(S.lastSmoothedPoint, 1973);
}

// A pattern of K-alpha1/K-alpha2 doublets (alpha2 at the wavelength ratio's
// angle, half as high) comes back as its alpha1 lines over the alpha1 share
// of the background.
TEST(StripAlpha2, DoubletPatternLeavesTheAlpha1Lines) {
  const float STEPW = 0.02f, REFLIN = 18.0f, FRNL = 0.5f;
  const int npts = 6650;  // two-theta 20 to 150
  TransformedScan f(npts);
  PatternStore& S = f.S();
  const double B = 10.0, H = 80.0, HW = 4.0;  // background, alpha1 height, half width (points)
  const double centres[] = {30.0, 47.3, 61.1, 88.8, 112.5, 139.9};
  auto line = [&](double x, double c) {  // x, c in points
    double u = (x - c) / HW;
    return H / ((1 + 0.4142 * u * u) * (1 + 0.4142 * u * u));
  };
  std::vector<double> alpha1(npts + 1, 0.0);
  std::vector<int> a1pt, a2pt;
  for (double c2t : centres) {
    double c1 = 51 + (c2t - REFLIN) / STEPW;
    double th1 = c2t * M_PI / 360.0;
    double th2 = std::asin(std::sin(th1) / double(kQlabda));
    double c2 = 51 + (th2 * 360.0 / M_PI - REFLIN) / STEPW;
    a1pt.push_back(int(std::lround(c1)));
    a2pt.push_back(int(std::lround(c2)));
    for (int I = 151; I <= npts; ++I) {
      alpha1[size_t(I)] += line(I, c1);
      S.observed(I) += float(line(I, c1) + FRNL * line(I, c2));
    }
  }
  for (int I = 151; I <= npts; ++I) S.observed(I) += float(B);

  auto a = scan(STEPW, REFLIN);
  a.alpha2Share = FRNL;
  f.run(a);

  const int lastStripped = S.gapBegin;
  ASSERT_GT(lastStripped, npts - 20);
  double worst = 0.0;
  for (int I = 151; I <= lastStripped; ++I)
    worst = std::max(worst, std::fabs(S.working(I) - (B / (1 + FRNL) + alpha1[size_t(I)])));
  EXPECT_LT(worst, 1.5);
  for (size_t k = 0; k < a2pt.size(); ++k) {
    const int p2 = a2pt[k], p1 = a1pt[k];
    ASSERT_GT(S.observed(p2), B + 0.45 * H) << "alpha2 at " << centres[k];
    // The alpha2 top drops to the alpha1 tail over the alpha1 background;
    // where the lines lie well apart, to the background itself.
    EXPECT_NEAR(S.working(p2), B / (1 + FRNL) + alpha1[size_t(p2)], 1.5) << centres[k];
    if (p2 - p1 >= 12) {
      EXPECT_LT(S.working(p2), B / (1 + FRNL) + 0.1 * H) << centres[k];
    }
    EXPECT_NEAR(S.working(p1), B / (1 + FRNL) + H, 1.5) << centres[k];
  }
}

// Check plot of points 150 to 200, one column per intensity unit: "*" the
// generated alpha1 value, "+" the measured one ("+" wins where both fall
// together); values beyond the 120 columns mark the last one, values below
// 1 the first.
TEST(StripAlpha2, CheckPlotColumns) {
  TransformedScan f(1151, [](int32_t) { return 45.0f; });
  PatternStore& S = f.S();
  // Start at 360 (as above): points 151 to 360 are observed / 1.5.
  S.observed(160) = 0.4f;   // both round to 0
  S.observed(170) = 45.0f;  // "*" at 30, "+" at 45
  S.observed(175) = 150.0f; // "*" at 100, "+" beyond: 120
  S.observed(180) = 240.0f; // both beyond: "+" at 120
  S.observed(190) = -30.0f; // negative: "+" at 1
  auto a = scan(0.02f, 3.0f);
  f.run(a);
  auto rec = f.listingRecords();
  ASSERT_EQ(rec.size(), 2u + 51u + 4u);
  auto plot = [&](int I) { return rec[size_t(I - 148)]; };
  EXPECT_EQ(plot(150), "   4.980+");
  EXPECT_EQ(plot(160), "   5.180+");
  EXPECT_EQ(plot(170), "   5.380" + std::string(29, ' ') + "*" + std::string(14, ' ') + "+");
  EXPECT_EQ(plot(175), "   5.480" + std::string(99, ' ') + "*" + std::string(19, ' ') + "+");
  EXPECT_EQ(plot(180), "   5.580" + std::string(119, ' ') + "+");
  EXPECT_EQ(plot(190), "   5.780+");
  EXPECT_EQ(plot(200), "   5.980" + std::string(29, ' ') + "*" + std::string(14, ' ') + "+");
}

// A generated alpha1 value below zero is kept as it is.
TEST(StripAlpha2, NegativeAlpha1ValuesAreNotClipped) {
  TransformedScan f(600, [](int32_t) { return 10.0f; });
  PatternStore& S = f.S();
  S.observed(300) = 90.0f;  // its alpha2 share falls on points about 2 steps higher
  auto a = scan(0.01f, 8.0f);
  a.alpha2Share = 1.0f;
  f.run(a);
  float lowest = 0.0f;
  for (int I = 301; I <= 305; ++I) lowest = std::min(lowest, S.working(I));
  EXPECT_LT(lowest, -20.0f);
}

// DLOL = 0 where the start point needs it is refused with a clear message;
// where the lines are resolved from the first step it is not needed.
TEST(StripAlpha2, ZeroDlolIsRefusedOnlyWhereTheStartNeedsIt) {
  {
    TransformedScan f(1151);
    auto a = scan(0.02f, 3.0f);
    a.relativeWavelengthDifference = 0.0f;
    try {
      f.run(a);
      FAIL() << "no failure";
    } catch (const RunError& e) {
      EXPECT_EQ(e.status(), kExitParameter);
      EXPECT_NE(std::string(e.what()).find("DLOL"), std::string::npos) << e.what();
    }
  }
  {
    TransformedScan f(1151);
    auto a = scan(0.01f, 8.0f);
    a.relativeWavelengthDifference = 0.0f;
    EXPECT_NO_THROW(f.run(a));
  }
}

// A DLOL far larger than the wavelength ratio implies puts the start before
// the first measured step: it becomes 151. A tiny one puts it near 180
// degrees two-theta, and with small steps behind the store: it becomes 9000.
// Either way, up to the start the pattern keeps its alpha1 share.
TEST(StripAlpha2, StartPointStaysInsideTheStore) {
  {
    TransformedScan f(1151, [](int32_t) { return 30.0f; });
    PatternStore& S = f.S();
    auto a = scan(0.02f, 3.0f);
    a.relativeWavelengthDifference = 0.05f;
    f.run(a);
    auto rec = f.listingRecords();
    EXPECT_EQ(rec[1], " ALPHA2-STRIPPING STARTS AT  151");
    EXPECT_EQ(S.working(151), 20.0f);  // resolved lead-in, flat base 30
    EXPECT_EQ(S.working(1000), 20.0f);
  }
  struct Case {
    float STEPW, REFLIN;
    int32_t start;
    const char* line;
  };
  // Two-theta of the start about 180 + 1 degrees: point (181 - 3) / 0.02 + 51
  // = 8951, next multiple of 10 8960; with steps of 0.01 far behind 9000.
  const Case cases[] = {{0.02f, 3.0f, 8960, " ALPHA2-STRIPPING STARTS AT 8960"},
                        {0.01f, 1.0f, 9000, " ALPHA2-STRIPPING STARTS AT 9000"}};
  for (const Case& c : cases) {
    TransformedScan f(1151, [](int32_t) { return 30.0f; });
    PatternStore& S = f.S();
    auto a = scan(c.STEPW, c.REFLIN);
    a.relativeWavelengthDifference = 1e-12f;
    f.run(a);
    for (int I = 151; I <= 1151; ++I) ASSERT_EQ(S.working(I), 20.0f) << I;
    EXPECT_EQ(S.lastSmoothedPoint, c.start - 20);  // no block
    auto rec = f.listingRecords();
    EXPECT_EQ(rec[1], c.line);
  }
}

// Absurd angles (beyond 180 degrees, below zero, a first step at 0) give
// separations that reach before the store or past it: nothing is read or
// written outside it and every value stays finite.
TEST(StripAlpha2, AbsurdAnglesNeverLeaveTheStore) {
  struct Case {
    float STEPW, REFLIN;
  };
  const Case cases[] = {{0.05f, 170.0f}, {0.01f, -200.0f}, {0.001f, -0.1f}, {0.03f, 100.0f}};
  for (const Case& c : cases) {
    TransformedScan f(9000, [](int32_t I) { return FLOAT(10 + I % 13); });
    PatternStore& S = f.S();
    auto a = scan(c.STEPW, c.REFLIN);
    ASSERT_NO_THROW(f.run(a)) << c.REFLIN;
    for (int I = 1; I <= 9000; ++I) {
      ASSERT_TRUE(std::isfinite(S.working(I))) << c.REFLIN << " " << I;
    }
  }
}

}  // namespace
}  // namespace draveko
