// The scan as the program will see it (companion/prep/conditioning.cpp):
// a range kept, a scan turned round, counts scaled or clipped, and scans
// the program cannot take refused with a clear message.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "companion/companion_support.h"
#include "companion/prep/prep_support.h"
#include "prep/prep.h"

namespace draveko {
namespace {

using testing::ReadBack;
using testing::ScratchDir;
using testing::TestScan;
using testing::kPeaks;
using testing::oneLineScan;
using testing::options;
using testing::readBack;
using tool::PrepOptions;

// Each block writes its own scan and prep folder, so a failure in one part leaves the others'
// files untouched.
TEST(PrepJob, RangeReversedScansScaledCountsAndClippedNegatives) {
  ScratchDir d;
  // 10000 steps: more than the program takes; --range keeps 20 to 80 degrees.
  const TestScan big = testing::makeScan(10000, 100.0, kPeaks, 0.0, 1.0, 5, 5.0, 0.01);
  testing::writeXy(d.path("big.xy"), big);
  PrepOptions o = options(d.path("big.xy"), d.path("big"), "BIG");
  o.rangeFrom = 20.0;
  o.rangeTo = 80.0;
  const tool::PrepResult r = tool::runPrep(o);
  // Both ends of the range are kept: (80 - 20) / 0.01 + 1 = 6001 steps.
  EXPECT_EQ(r.steps, 6001u);
  EXPECT_DOUBLE_EQ(r.start, 20.0);
  // The second record of the written scan starts with the kept range's first and last angle and
  // the step; at() fails the test if the file has fewer than two records.
  EXPECT_EQ(testing::splitRecords(testing::slurp(d.dir() / "big" / "BIG.npi")).at(1),
            "  20.00000  80.00000   0.01000   1.00000");

  // A scan written from high to low angles is put in rising order.
  TestScan down = oneLineScan();
  {
    std::ofstream out(d.path("down.xy"));
    // Counting k down with k-- > 0 visits the last index through 0 without wrapping the unsigned
    // index, so the file runs from high to low angle.
    for (size_t k = down.counts.size(); k-- > 0;) out << down.twoTheta(k) << " " << down.counts[k] << "\n";
  }
  const tool::PrepResult dr = tool::runPrep(options(d.path("down.xy"), d.path("down"), "DOWN"));
  EXPECT_DOUBLE_EQ(dr.start, 10.0);
  // Once turned round, the start is the lowest angle and the finish that of step 399, the highest.
  EXPECT_DOUBLE_EQ(dr.finish, down.twoTheta(399));
  const ReadBack db = readBack(d.dir() / "down", "DOWN");
  // The first count read back matching the generated lowest-angle count shows the counts were
  // turned round together with the angles.
  EXPECT_FLOAT_EQ(db.counts.front(), static_cast<float>(down.counts.front()));

  // Normalised intensities (largest 1) are lifted by 1000 to keep their shape.
  TestScan norm = oneLineScan();
  const double largest = *std::max_element(norm.counts.begin(), norm.counts.end());
  // Dividing by the largest count makes the top exactly 1.
  for (double& c : norm.counts) c /= largest;
  {
    std::ofstream out(d.path("norm.xy"));
    // Ten digits keep the small fractions, so the line's shape survives writing and reading.
    out.precision(10);
    for (size_t k = 0; k < norm.counts.size(); ++k) out << norm.twoTheta(k) << " " << norm.counts[k] << "\n";
  }
  const tool::PrepResult nr = tool::runPrep(options(d.path("norm.xy"), d.path("norm"), "NORM"));
  EXPECT_DOUBLE_EQ(nr.countScale, 1000.0);
  const ReadBack nb = readBack(d.dir() / "norm", "NORM");
  EXPECT_FLOAT_EQ(*std::max_element(nb.counts.begin(), nb.counts.end()), 1000.0f);
  // The scale is also recorded in the title, so the scaled counts are not taken for raw ones.
  EXPECT_NE(nb.S->title.trimmed().find("counts x1000"), std::string::npos);

  // Negative counts (a subtracted background) clipped on request.
  TestScan neg = oneLineScan();
  neg.counts[10] = -3.0;
  neg.counts[20] = -1.0;
  testing::writeXy(d.path("neg.xy"), neg);
  PrepOptions on = options(d.path("neg.xy"), d.path("neg"), "NEG");
  on.negative = tool::NegativeCounts::Clip;
  // Indices 10 and 20 are the two negative counts, so clipping reports 2 and index 10 reads back
  // as 0.
  EXPECT_EQ(tool::runPrep(on).clipped, 2u);
  EXPECT_FLOAT_EQ(readBack(d.dir() / "neg", "NEG").counts[10], 0.0f);
}

TEST(PrepJob, BadScansAreRefusedWithAClearMessage) {
  ScratchDir d;
  const TestScan good = oneLineScan();
  // Builds a whole file from the good scan by calling the given writer once for each step index,
  // letting each case spoil just one line.
  auto lines = [&](std::function<void(size_t, std::ostream&)> line) {
    std::ostringstream o;
    for (size_t k = 0; k < good.counts.size(); ++k) line(k, o);
    return o.str();
  };
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> extra;
    int status;
    const char* message;
  };
  // The one-line scan runs from 10 by 0.02, so index 50 is step 51 at 11 degrees, index 7 is step
  // 8, and a range of 50 to 60 lies past its last angle of 17.98.
  const Case cases[] = {
      {"gap", lines([&](size_t k, std::ostream& o) { if (k != 200) o << good.twoTheta(k) << " " << good.counts[k] << "\n"; }),
       {}, 1, "not uniform"},
      {"text count", lines([&](size_t k, std::ostream& o) { o << good.twoTheta(k) << " " << (k == 50 ? std::string("n/a") : std::to_string(good.counts[k])) << "\n"; }),
       {}, 1, "not uniform"},
      {"nan count", lines([&](size_t k, std::ostream& o) { o << good.twoTheta(k) << " " << (k == 50 ? std::string("nan") : std::to_string(good.counts[k])) << "\n"; }),
       {}, 1, "step 51 (two-theta 11) holds no number"},
      {"negative", lines([&](size_t k, std::ostream& o) { o << good.twoTheta(k) << " " << (k == 7 ? -4.0 : good.counts[k]) << "\n"; }),
       {}, 1, "1 negative count(s), the first -4 at step 8"},
      {"all zero", lines([&](size_t k, std::ostream& o) { o << good.twoTheta(k) << " 0\n"; }), {}, 1,
       "every count is 0"},
      {"too few", "10 1\n10.02 2\n10.04 3\n", {}, 1, "3 step(s); the program needs at least 20"},
      {"not data", "this is no scan\nat all\n", {}, 1, "cannot read"},
      {"empty range", lines([&](size_t k, std::ostream& o) { o << good.twoTheta(k) << " " << good.counts[k] << "\n"; }),
       {"--range", "50:60"}, 1, "no step"},
  };
  int i = 0;
  for (const Case& c : cases) {
    // The pre-increment numbers files and folders from 1, so each case has its own.
    const std::string file = "bad" + std::to_string(++i) + ".xy";
    d.write(file, c.content);
    std::string args = "prep " + file + " --out out" + std::to_string(i);
    for (const std::string& e : c.extra) args += " " + e;
    const testing::ToolRun r = testing::dravtool(d.dir(), args);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.rfind("dravtool prep: ", 0), 0u) << c.name;
    // A refused scan must leave no prepared folder behind.
    EXPECT_FALSE(d.exists("out" + std::to_string(i) + "/draveko.mem")) << c.name;
  }
}

}  // namespace
}  // namespace draveko
