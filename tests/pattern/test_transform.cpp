// Transformation of diffractometer data: reading the scan, the artificial
// reference line, scaling, skip limits, the pattern and curve files, and
// the generated alpha1 pattern.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pattern/transform.h"
#include "records/arith.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::splitRecords;
using testing::StageFixture;

constexpr int kIn = 15, kPattern = 20, kAlpha1 = 16, kRaw = 17;
const std::string kTitle = "CORUNDUM STANDARD, CU K-ALPHA";

std::string title80(const std::string& t) { return t + std::string(80 - t.size(), ' '); }

// A diffractometer file: title, "(4F10.5)" header, counts "(10F8.1)".
std::string scanFile(float start, float finish, float step, float time,
                     const std::vector<float>& counts) {
  char buf[64];
  std::string s = kTitle + "\r\n";
  std::snprintf(buf, sizeof buf, "%10.5f%10.5f%10.5f%10.5f\r\n", double(start), double(finish),
                double(step), double(time));
  s += buf;
  for (size_t i = 0; i < counts.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%8.1f", double(counts[i]));
    s += buf;
    if (i % 10 == 9 || i + 1 == counts.size()) s += "\r\n";
  }
  return s;
}

// The transformation's parameters of these tests; the run copies back
// what the scan header sets.
struct Args : draveko::Params {
  Args() {
    STEPW = 0.5f;
    FRNL = 0.5f;
    QLABDA = 0.99752134f;
    DLOL = 0.002487f;
  }
};

class Transform : public StageFixture {
 public:
  // Writes the scan file, opens the units as the run driver does, runs
  // the transformation.
  void run(const std::string& scan, Args& r) {
    scratch().write("job.npi", scan);
    S().patternUnit() = kPattern;
    S().patternFileUnit() = kIn;
    S().traceUnit() = kAlpha1;
    ASSERT_TRUE(U().open(kIn, scratch().path("job.npi"), Units::Status::Old));
    U().open(kPattern, scratch().path("pattern.tmp"), Units::Status::Unknown);
    U().open(kAlpha1, scratch().path("alpha1.tmp"), Units::Status::Unknown);
    U().open(kRaw, scratch().path("job.raw"), Units::Status::Unknown);
    const ScanPlacement placed = transformScan(S(), U(), r);
    r.FIRSTT = placed.firstTwoTheta;
    r.STEPW = placed.stepWidth;
    r.ISKIP1 = placed.skipBegin;
    r.ISKIP2 = placed.skipEnd;
    r.REFLIN = placed.referenceTwoTheta;
  }
  std::vector<std::string> file(const std::string& name, int unit) {
    U().close(unit);
    return splitRecords(scratch().read(name));
  }
};

std::vector<float> counts(int n, const std::function<float(int)>& f) {
  std::vector<float> c(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) c[size_t(k)] = f(k);
  return c;
}

// START 10, FINISH 20, STEP 0.01: 1001 steps, 1151 points; the largest count
// 250 becomes 100, a count of 25 becomes 10; the reference line lies 100
// steps before the first one, at 9 degrees.
class TenDegreesInHundredths : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = counts(1001, [](int k) { return float(50 + k % 20); });
    c[0] = 25.0f;
    c[500] = 250.0f;
    c[1000] = 125.0f;
    t.run(scanFile(10.0f, 20.0f, 0.01f, 1.0f, c), r);
  }
  Transform t;
  Args r;
};

TEST_F(TenDegreesInHundredths, PointsAndPlacement) {
  PatternStore& st = t.S();
  EXPECT_EQ(st.pointCount, 1151);
  EXPECT_EQ(st.observed(1), 1151.0f);
  EXPECT_EQ(st.observed(151), 10.0f);
  EXPECT_EQ(st.observed(651), 100.0f);
  EXPECT_EQ(st.observed(1151), 50.0f);
  EXPECT_EQ(st.observed(152), R4(LD(51.0f) * 0.4f));
  for (int I = 1152; I <= 9000; ++I) ASSERT_EQ(st.observed(I), 0.0f) << I;
  EXPECT_EQ(r.FIRSTT, 10.0f);
  EXPECT_EQ(r.STEPW, 0.01f);
  EXPECT_EQ(r.REFLIN, 9.0f);
  EXPECT_EQ(r.ISKIP1, 100);
  EXPECT_EQ(r.ISKIP2, 150);
  EXPECT_EQ(st.title, title80(kTitle));
}

// The reference line: symmetric about point 51, height 111.
TEST_F(TenDegreesInHundredths, ReferenceLine) {
  PatternStore& st = t.S();
  const float R[11] = {2, 3, 4, 6, 10, 15, 28, 50, 80, 100, 111};
  for (int k = 1; k <= 11; ++k) {
    EXPECT_EQ(st.observed(40 + k), R[k - 1]);
    EXPECT_EQ(st.observed(62 - k), R[k - 1]);
  }
  for (int I = 2; I <= 40; ++I) ASSERT_EQ(st.observed(I), 0.0f);
  for (int I = 62; I <= 150; ++I) ASSERT_EQ(st.observed(I), 0.0f);
}

TEST_F(TenDegreesInHundredths, Listing) {
  auto rec = t.listingRecords();
  ASSERT_EQ(rec.size(), 7u);
  EXPECT_EQ(rec[0], "0" + title80(kTitle));
  EXPECT_EQ(rec[1], " START=    10.000  FINISH=    20.000  STEP=   0.01000  TIME=    1.0000");
  EXPECT_EQ(rec[2], "0INPUT PARAMETER VALUES FOR THE  DATA TRANSFORMED BY TRANSD");
  EXPECT_EQ(rec[3], "");
  EXPECT_EQ(rec[4], "  ISKIP1 ISKIP2 REFLIN  ");
  EXPECT_EQ(rec[5], "");
  EXPECT_EQ(rec[6], "     100    150   9.00");
}

TEST_F(TenDegreesInHundredths, CurveAndPatternFiles) {
  // Curve file: one record per step.
  auto raw = t.file("job.raw", kRaw);
  ASSERT_EQ(raw.size(), 1001u);
  EXPECT_EQ(raw[0], "    10.000    10.000");
  EXPECT_EQ(raw[500], "    15.000   100.000");
  EXPECT_EQ(raw[1000], "    20.000    50.000");

  // The pattern file, in the film form: title and 9000 values.
  auto pat = t.file("pattern.tmp", kPattern);
  ASSERT_EQ(pat.size(), 901u);
  EXPECT_EQ(pat[0], title80(kTitle));
  EXPECT_EQ(pat[1].substr(0, 16), " 1151.00    0.00");
  EXPECT_EQ(pat[5],
            "    2.00    3.00    4.00    6.00   10.00   15.00   28.00   50.00   80.00  100.00");
  EXPECT_EQ(pat[6],
            "  111.00  100.00   80.00   50.00   28.00   15.00   10.00    6.00    4.00    3.00");
  EXPECT_EQ(pat[7].substr(0, 16), "    2.00    0.00");
  EXPECT_EQ(pat[16],
            "   10.00   20.40   20.80   21.20   21.60   22.00   22.40   22.80   23.20   23.60");
  EXPECT_EQ(pat[900],
            "    0.00    0.00    0.00    0.00    0.00    0.00    0.00    0.00    0.00    0.00");

  // Nothing on the alpha1 unit without alpha2.
  EXPECT_TRUE(t.file("alpha1.tmp", kAlpha1).empty());
}

// The pattern file and the scan file are left rewound: the next read gets
// the title again.
TEST(TransformScan, UnitsAreLeftRewound) {
  Transform t;
  Args r;
  t.run(scanFile(10.0f, 10.5f, 0.05f, 2.0f, counts(11, [](int k) { return float(k); })), r);
  static const Layout kA80("(A80)");
  static const Layout kTenF82("(10F8.2)");
  Text<80> t1, t2;
  t.U().read(kPattern, kA80, {Target(t1)});
  EXPECT_EQ(t1, title80(kTitle));
  auto back = std::make_unique<PatternStore>();
  t.U().read(kPattern, kTenF82, {Target(back->observed.range(1, 9000))});
  for (int I = 1; I <= 9000; ++I) ASSERT_NEAR(back->observed(I), t.S().observed(I), 0.005) << I;
  t.U().read(kIn, kA80, {Target(t2)});
  EXPECT_EQ(t2, title80(kTitle));
}

// STEPW 0.02 and START 10 give the reference line at 8 degrees; skip
// limits given in the parameter file stay.
TEST(TransformScan, ReferenceAngleAndGivenSkipLimits) {
  Transform t;
  Args r;
  r.ISKIP1 = 90;
  r.ISKIP2 = 140;
  t.run(scanFile(10.0f, 12.0f, 0.02f, 1.0f, counts(101, [](int) { return 7.0f; })), r);
  EXPECT_EQ(r.REFLIN, 8.0f);
  EXPECT_EQ(r.STEPW, 0.02f);
  EXPECT_EQ(r.ISKIP1, 90);
  EXPECT_EQ(r.ISKIP2, 140);
  EXPECT_EQ(t.S().pointCount, 251);
  auto rec = t.listingRecords();
  ASSERT_EQ(rec.size(), 7u);
  EXPECT_EQ(rec[6], "      90    140   8.00");
}

// Number of measured steps -INT((START - FINISH) / STEP - 1.05), the 0.05
// absorbing the rounding of the division.
TEST(TransformScan, NumberOfSteps) {
  struct Case {
    float start, finish, step;
    int32_t nmeas;
  };
  const Case cases[] = {
      {10.0f, 20.0f, 0.01f, 1001}, {5.0f, 5.02f, 0.02f, 2}, {40.0f, 40.01f, 0.02f, 1},
      {0.0f, 88.49f, 0.01f, 8850},
  };
  for (const Case& c : cases) {
    Transform t;
    Args r;
    t.run(scanFile(c.start, c.finish, c.step, 1.0f,
                   counts(c.nmeas, [](int k) { return float(1 + k % 50); })),
          r);
    EXPECT_EQ(t.S().pointCount, 150 + c.nmeas) << c.start << " " << c.finish;
    EXPECT_EQ(t.S().observed(1), FLOAT(150 + c.nmeas));
    EXPECT_EQ(t.file("job.raw", kRaw).size(), size_t(c.nmeas));
    EXPECT_EQ(t.file("pattern.tmp", kPattern).size(), 901u);
  }
}

// The header is checked as a whole: more steps than fit behind the lead-in,
// a step that is not positive, FINISH not above START and two-theta values
// that cannot be printed (the bad-input matrix writes those headers) are
// refused naming the field.
TEST(TransformScan, AbsurdScanHeadersAreRefused) {
  struct Case {
    float start, finish, step;
    const char* named;
  };
  const Case cases[] = {
      {0.0f, 88.51f, 0.01f, "8852"},
      {10.0f, 20.0f, 0.0f, "STEP 0"},
      {20.0f, 10.0f, -0.01f, "STEP -0.01"},
      {0.0f, 1.0f, 0.00001f, "100001"},
      {20.0f, 10.0f, 0.01f, "FINISH must lie above START"},
      {5.0f, 5.0f, 0.02f, "FINISH must lie above START"},
      {40.0f, 39.9995f, 0.02f, "FINISH must lie above START"},
  };
  for (const Case& c : cases) {
    Transform t;
    Args r;
    try {
      t.run(scanFile(c.start, c.finish, c.step, 1.0f, {}), r);
      ADD_FAILURE() << "no failure for " << c.named;
    } catch (const RunError& e) {
      EXPECT_EQ(e.status(), kExitParameter);
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
}

// Counts that are all zero leave nothing to scale by: they stay zero.
TEST(TransformScan, AllZeroCountsStayUnscaled) {
  Transform t;
  Args r;
  t.run(scanFile(10.0f, 11.0f, 0.01f, 1.0f, counts(101, [](int) { return 0.0f; })), r);
  EXPECT_EQ(t.S().pointCount, 251);
  for (int I = 151; I <= 251; ++I) ASSERT_EQ(t.S().observed(I), 0.0f) << I;
  auto raw = t.file("job.raw", kRaw);
  ASSERT_EQ(raw.size(), 101u);
  EXPECT_EQ(raw[100], "    11.000     0.000");
}

// With alpha2 the stripped pattern follows on the alpha1 unit, in the same
// film form, after the transformation's own records on the listing.
TEST(TransformScan, Alpha2WritesTheGeneratedAlpha1Pattern) {
  Transform t;
  Args r;
  r.IALFA2 = 1;
  auto c = counts(1001, [](int k) { return float(20 + 3 * (k % 11)); });
  t.run(scanFile(25.0f, 35.0f, 0.01f, 1.0f, c), r);
  auto a1 = t.file("alpha1.tmp", kAlpha1);
  ASSERT_EQ(a1.size(), 901u);
  EXPECT_EQ(a1[0], title80(kTitle));
  // The stripped pattern differs from the transformed one behind the lead-in.
  auto pat = t.file("pattern.tmp", kPattern);
  EXPECT_EQ(a1[5], pat[5]);
  EXPECT_NE(a1[20], pat[20]);
  char buf[16];
  for (int I = 1; I <= 9000; ++I) {
    std::snprintf(buf, sizeof buf, "%8.2f", double(t.S().working(I)));
    ASSERT_EQ(a1[size_t(1 + (I - 1) / 10)].substr(size_t((I - 1) % 10) * 8, 8), buf) << I;
  }
  auto rec = t.listingRecords();
  ASSERT_GE(rec.size(), 7u + 1u + 51u + 4u);
  EXPECT_EQ(rec[6], "     100    150  24.00");
  EXPECT_EQ(rec[7], "0" + title80(kTitle));
  EXPECT_EQ(rec.back(), "   0.5000 0.997521  151 1117  0.0100");
}

}  // namespace
}  // namespace draveko
