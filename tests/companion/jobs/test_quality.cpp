// The quality figures of a finished job (companion/jobs/quality.h) on made-up
// curves whose figures are known by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "companion/companion_support.h"
#include "jobs/quality.h"

namespace draveko {
namespace {

using testing::ScratchDir;
using tool::Curve;

// 100 steps from 10 degrees by 0.02 on a background of 1 (the program's
// scale): a line of net height 9 over steps 10 to 19. The calculated
// profile, one refined group over steps 5 to 25, follows it at steps 10
// to 14 and is 1 low at steps 15 to 19.
struct MadeUpJob {
  Curve observed, calculated, background;
  MadeUpJob() {
    for (int i = 0; i < 100; ++i) {
      const double x = 10.0 + 0.02 * i;
      const bool line = i >= 10 && i <= 19;
      observed.x.push_back(x);
      observed.y.push_back(line ? 9.0 : 0.0);
      if (i >= 5 && i <= 25) {
        calculated.x.push_back(x);
        calculated.y.push_back(!line ? 0.0 : i < 15 ? 9.0 : 8.0);
      }
    }
    // Background samples every 20 steps, flat.
    for (int i = 0; i < 100; i += 20) {
      background.x.push_back(10.0 + 0.02 * i);
      background.y.push_back(1.0);
    }
  }
};

TEST(Quality, FiguresOfAMadeUpDiffractometerJob) {
  // The largest count 10000: 100 counts per unit of the program's scale, so
  // a step of total value v has the variance v / 100: 0.1 on the line, 0.01
  // beside it. The five low steps add 1 / 0.1 each: chi-square 50.
  const MadeUpJob j;
  const tool::JobQuality q = tool::qualityOf(j.observed, j.calculated, j.background, 100.0, 2);
  EXPECT_EQ(q.steps, 100u);
  EXPECT_EQ(q.reflections, 2);
  EXPECT_EQ(q.parameters, 6);
  EXPECT_NEAR(q.chiSquare, 50.0, 1e-9);
  EXPECT_NEAR(q.reducedChiSquare, 50.0 / 94.0, 1e-12);
  // Observed with background, squared over its variance: 10 x 100 / 0.1 on
  // the line, 90 x 1 / 0.01 beside it.
  EXPECT_NEAR(q.rwp, std::sqrt(50.0 / 19000.0), 1e-12);
  // The calculated area 45 + 40 of the signal's 90.
  EXPECT_NEAR(q.explained, 85.0 / 90.0, 1e-12);
  EXPECT_NEAR(q.bic, 50.0 + 6.0 * std::log(100.0), 1e-9);

  // Steps outside every refined group are explained by nothing: with the
  // group left out, the line's whole signal counts against the fit.
  const tool::JobQuality none = tool::qualityOf(j.observed, Curve(), j.background, 100.0, 0);
  EXPECT_NEAR(none.chiSquare, 10.0 * 81.0 / 0.1, 1e-6);
  EXPECT_DOUBLE_EQ(none.explained, 0.0);
  EXPECT_DOUBLE_EQ(none.bic, none.chiSquare);
}

TEST(Quality, AFilmIsWeighedByTheNoiseOfItsSignal) {
  // Without counts the variance is the signal's own point noise: a signal
  // alternating +-0.5 has second differences of 2, so sd = 2 / (0.6745
  // sqrt 6) at every point.
  MadeUpJob j;
  for (size_t i = 0; i < j.observed.y.size(); ++i) j.observed.y[i] = (i % 2 == 0 ? 0.5 : -0.5);
  const tool::JobQuality q = tool::qualityOf(j.observed, Curve(), j.background, 0.0, 0);
  const double sd = 2.0 / 0.6745 / std::sqrt(6.0);
  EXPECT_NEAR(q.chiSquare, 100.0 * 0.25 / (sd * sd), 1e-9);
  EXPECT_NEAR(q.reducedChiSquare, q.chiSquare / 100.0, 1e-12);
}

// The curve files of a job as the program writes them.
void writeCurve(const ScratchDir& d, const std::string& name, const Curve& c) {
  std::string text;
  for (size_t i = 0; i < c.x.size(); ++i) {
    char row[64];
    std::snprintf(row, sizeof row, "%10.3f%15.3f\r\n", c.x[i], c.y[i]);
    text += row;
  }
  d.write(name, text);
}

TEST(Quality, FromAJobFoldersFiles) {
  // The files of a finished film job (no parameter file: no counts, the
  // signal's own noise) give the figures of its curves; without the
  // corrected signal or the list there are none.
  ScratchDir d;
  MadeUpJob j;
  for (size_t i = 0; i < j.observed.y.size(); ++i)
    if (j.observed.y[i] == 0.0) j.observed.y[i] = (i % 2 == 0 ? 0.5 : -0.5);
  d.write("draveko.mem", "J" + std::string(39, ' ') + "\r\n");
  std::string why;
  EXPECT_FALSE(tool::jobQuality(tool::openJobFolder(d.dir().string()), &why));
  EXPECT_NE(why.find("J.obs"), std::string::npos) << why;
  writeCurve(d, "J.obs", j.observed);
  writeCurve(d, "J.cal", j.calculated);
  writeCurve(d, "J.bgr", j.background);
  EXPECT_FALSE(tool::jobQuality(tool::openJobFolder(d.dir().string()), &why));
  EXPECT_NE(why.find("J.npr"), std::string::npos) << why;
  d.write("J.npr", " J\r\n Number of peaks =    2\r\n Nr.    2theta    height      bgr.      area\r\n"
                   "   1    10.250     9.000     1.000    10.000\r\n"
                   "   2    10.330     8.000     1.000     9.000\r\n");
  const std::optional<tool::JobQuality> q = tool::jobQuality(tool::openJobFolder(d.dir().string()));
  ASSERT_TRUE(q);
  const tool::JobQuality expected = tool::qualityOf(j.observed, j.calculated, j.background, 0.0, 2);
  EXPECT_EQ(q->steps, 100u);
  EXPECT_EQ(q->reflections, 2);
  EXPECT_NEAR(q->chiSquare, expected.chiSquare, 1e-6 * expected.chiSquare);
  EXPECT_NEAR(q->explained, 85.0 / 90.0, 1e-9);
}

}  // namespace
}  // namespace draveko
