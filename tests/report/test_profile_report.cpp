// The profile decomposition's report, lists and curves, from a decomposition
// made by hand: lines numbered by two-theta in the groups' report and the
// table alike, a group whose fit did not converge said so with its reason,
// the table read back through its description, the short list relative to
// the strongest positive height, and the curves at every step.
#include "report/profile_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pattern/curve_files.h"
#include "records/rows.h"
#include "report/formats.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using decompose::Decomposition;
using decompose::FitStatus;
using decompose::GroupResult;
using decompose::Reflection;

Reflection line(double twoTheta, double height, int group, bool fitted = true) {
  Reflection r;
  r.twoTheta = twoTheta;
  r.height = height;
  r.background = 2.0;
  r.area = 10.0 * height;
  r.fwhm = 0.04;
  r.eta = 0.5;
  r.reach = 0.01;
  r.group = group;
  r.fitted = fitted;
  if (fitted) {
    r.sigmaTwoTheta = 0.001, r.sigmaHeight = 0.5, r.sigmaArea = 4.0, r.sigmaFwhm = 0.002;
    r.significance = height / 0.5;
  }
  return r;
}

// Two groups: the first converged with its lines out of two-theta order
// (the numbers follow two-theta), the second stopped at the iteration
// limit with its detected values.
Decomposition twoGroups() {
  Decomposition d;
  d.reflections = {line(20.10, 40.0, 0), line(20.05, 8.0, 0), line(30.0, 12.5, 1, false)};
  GroupResult g1;
  g1.from = 19.9, g1.to = 20.3, g1.firstReflection = 0, g1.reflectionCount = 2;
  g1.fit.iterations = 6, g1.fit.points = 41, g1.fit.parameters = 9;
  g1.fit.chi2 = 40.0, g1.fit.reducedChi2 = 1.25, g1.fit.rwp = 3.5;
  g1.passes = {{1, {20.2}, {}}, {2, {}, {20.05}}};
  GroupResult g2;
  g2.from = 29.8, g2.to = 30.2, g2.firstReflection = 2, g2.reflectionCount = 1;
  g2.fit.status = FitStatus::IterationLimit;
  g2.fit.reason = "no convergence in 200 iterations";
  g2.fit.iterations = 200;
  d.groups = {g1, g2};
  d.shape.W = 0.0016, d.shape.eta = 0.5, d.shape.linesUsed = 3;
  d.noiseGain = 0.01;
  return d;
}

class ProfileReport : public ::testing::Test, public testing::StageFixture {
 protected:
  void SetUp() override {
    S().title.assign("PROFILE TEST");
    S().reflectionListUnit() = 30;
    ASSERT_TRUE(U().open(30, scratch().path("job.npr"), Units::Status::Unknown));
    for (int unit : {11, 12, 13, 14})
      ASSERT_TRUE(U().open(unit, scratch().path("c" + std::to_string(unit)), Units::Status::Unknown));
  }
  std::vector<double> values = std::vector<double>(5, 3.0);
  DecomposedSteps steps{19.9, 0.1, &values, true, 1.5};
};

TEST_F(ProfileReport, GroupsSayHowTheirFitEndedAndNumberLinesByTwoTheta) {
  const Decomposition d = twoGroups();
  EXPECT_EQ(lineNumbers(d), (std::vector<int32_t>{2, 1, 3}));
  writeDecompositionReport(S(), U(), steps, d);
  const std::string listing = this->listing();
  EXPECT_NE(listing.find("0GROUP    1  FROM   19.9000  TO   20.3000 DEGREES    2 LINES\r\n"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("  PASS 1  REMOVED   20.2000\r\n  PASS 2    ADDED   20.0500\r\n"),
            std::string::npos)
      << listing;
  // The first group's lines in its order, each with its number by two-theta.
  EXPECT_NE(listing.find("         2    20.10000      40.000"), std::string::npos) << listing;
  EXPECT_NE(listing.find("         1    20.05000       8.000"), std::string::npos) << listing;
  // The second group: its status, why, and that its detected values stay;
  // no profile record for a fit that did not converge.
  const size_t second = listing.find("0GROUP    2");
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(listing.find("ITERATION LIMIT", second), std::string::npos) << listing;
  EXPECT_NE(listing.find("  *** THE FIT DID NOT CONVERGE: NO CONVERGENCE IN 200 ITERATIONS; THE "
                         "DETECTED VALUES ARE KEPT",
                         second),
            std::string::npos)
      << listing;
  EXPECT_EQ(listing.find("WIDTH FACTOR", second), std::string::npos);
  EXPECT_NE(listing.find("0    2 GROUPS FITTED,     3 LINES;    1 GROUPS DID NOT CONVERGE"),
            std::string::npos)
      << listing;
}

TEST_F(ProfileReport, TableAndShortListReadBackInTwoThetaOrder) {
  Decomposition d = twoGroups();
  d.reflections[2].height = -50.0;  // clipped: not the strongest, kept negative
  writeProfileReflectionList(S(), U(), d);
  U().close(30);
  const std::vector<std::string> rec = listingRecords();
  using Table = ProfileTableFormat;
  ASSERT_EQ(rec.size(), 8u);
  EXPECT_EQ(rec[0], Table::kTitle);
  EXPECT_EQ(readTitle(rec[1], Table::jobTitle(), "title"), "PROFILE TEST");
  EXPECT_EQ(rec[2], Table::kHeading);
  const double twoTheta[] = {20.05, 20.1, 30.0}, height[] = {8.0, 40.0, -50.0};
  const double sdHeight[] = {0.5, 0.5, 0.0};
  const int group[] = {1, 1, 2}, fitted[] = {1, 1, 0};
  for (size_t k = 0; k < 3; ++k) {
    const std::string& r = rec[5 + k];
    ASSERT_TRUE(Table::isRow(r)) << r;
    const auto row = readRow<ProfileTableRow<double>>(r, Table::row(), r);
    EXPECT_EQ(row.line, static_cast<int>(k + 1)) << r;
    EXPECT_EQ(row.twoTheta, twoTheta[k]) << r;
    EXPECT_EQ(row.height, height[k]) << r;
    EXPECT_EQ(row.sdHeight, sdHeight[k]) << r;
    EXPECT_EQ(row.halfWidth, 0.02) << r;  // half of the FWHM
    EXPECT_EQ(row.group, group[k]) << r;
    EXPECT_EQ(row.fitted, fitted[k]) << r;
  }
  const std::vector<std::string> npr = testing::splitRecords(scratch().read("job.npr"));
  ASSERT_EQ(npr.size(), 6u);
  EXPECT_EQ(npr[1], " Number of peaks =    3");
  const double relative[] = {20.0, 100.0, -125.0}, area[] = {80.0, 400.0, 125.0};
  for (size_t k = 0; k < 3; ++k) {
    const auto row = readRow<ShortListRow<double>>(npr[3 + k], ShortListFormat::row(), npr[3 + k]);
    EXPECT_EQ(row.number, static_cast<int>(k + 1));
    EXPECT_EQ(row.height, relative[k]) << npr[3 + k];
    EXPECT_EQ(row.area, area[k]) << npr[3 + k];
  }
}

TEST_F(ProfileReport, CurvesAtEveryStep) {
  Decomposition d;
  values = {5.0, 7.0, 12.0, 7.5, 5.0};
  d.background = {5.0, 5.0, 5.5, 5.5, 5.0};
  d.calculated = {5.0, 7.5, 11.5, 7.5, 5.25};
  writeProfileCurves(U(), steps, d);
  for (int unit : {11, 12, 13, 14}) U().close(unit);
  const struct {
    int unit;
    CurveFile file;
    double value[5];
  } files[] = {{11, CurveFile::Observed, {0.0, 2.0, 6.5, 2.0, 0.0}},
               {12, CurveFile::Calculated, {0.0, 2.5, 6.0, 2.0, 0.25}},
               {13, CurveFile::Difference, {0.0, -0.5, 0.5, 0.0, -0.25}},
               {14, CurveFile::Background, {5.0, 5.0, 5.5, 5.5, 5.0}}};
  for (const auto& f : files) {
    const auto recs = testing::splitRecords(scratch().read("c" + std::to_string(f.unit)));
    ASSERT_EQ(recs.size(), 5u) << f.unit;
    for (size_t k = 0; k < 5; ++k) {
      const auto p = readRow<CurvePoint<double>>(recs[k], curveLayout(f.file), recs[k]);
      EXPECT_NEAR(p.twoTheta, 19.9 + 0.1 * static_cast<double>(k), 1e-9) << recs[k];
      EXPECT_EQ(p.value, f.value[k]) << f.unit << ": " << recs[k];
    }
  }
}

}  // namespace
}  // namespace draveko
