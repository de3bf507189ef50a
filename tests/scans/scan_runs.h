// Support for the scan tests: running generate_scan, dravtool and the
// program, reading the XY files, and the checks every generated truth must
// pass.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "scan_model.h"
#include "scan_scoring.h"

namespace draveko::testing {

inline std::string quoted(const std::string& s) { return "'" + s + "'"; }

struct CommandRun {
  int status = -1;
  std::string err;
};

// Runs a shell command line in `dir`; its output is dropped, its error
// stream kept for the message of a failed check.
inline CommandRun runCommand(const std::filesystem::path& dir, const std::string& commandLine) {
  const std::string err = (dir / ".command.err").string();
  const std::string cmd = "cd " + quoted(dir.string()) + " && " + commandLine + " > /dev/null 2> " +
                          quoted(err) + " < /dev/null";
  const int rc = std::system(cmd.c_str());
  CommandRun r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + (WIFSIGNALED(rc) ? WTERMSIG(rc) : 0);
  std::ifstream in(err, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  r.err = ss.str();
  std::filesystem::remove(err);
  return r;
}

// generate_scan --out DIR/STEM with the given options.
inline CommandRun generateScan(const std::filesystem::path& dir, const std::string& stem,
                               const std::string& options) {
  return runCommand(dir, quoted(GENERATE_SCAN_BINARY) + " --out " +
                             quoted((dir / stem).string()) + " " + options);
}

struct XyScan {
  std::vector<double> twoTheta, counts;
};

// The two columns of an XY file, '#' records left out.
inline XyScan readXy(const std::filesystem::path& path) {
  XyScan s;
  std::ifstream in(path);
  std::string text;
  while (std::getline(in, text)) {
    if (text.empty() || text[0] == '#') continue;
    std::istringstream row(text);
    double x = 0.0, y = 0.0;
    if (row >> x >> y) {
      s.twoTheta.push_back(x);
      s.counts.push_back(y);
    }
  }
  return s;
}

// The two-theta of the K-alpha2 line of a K-alpha1 line at `twoTheta`
// (Bragg's law through the library's functions, independent of the
// generator's own).
inline double companionOf(double twoTheta, double lambda1, double lambda2) {
  const double theta = 0.5 * twoTheta * scan::kRadiansPerDegree;
  return 2.0 * std::asin(lambda2 / lambda1 * std::sin(theta)) / scan::kRadiansPerDegree;
}

// What every truth must say of itself and of its scan: the scan's grid, at
// most 8850 steps, one companion per K-alpha1 line at its Bragg angle with
// half its area where the beam has K-alpha2 (none where it has not), tops
// near the Bragg angle, positive heights, expected counts above background
// plus height, and the preset's line count.
inline void expectConsistentTruth(const scans::ScanTruth& t, const XyScan& xy, int minimumLines,
                                  const std::string& what) {
  ASSERT_EQ(xy.counts.size(), t.steps) << what;
  EXPECT_LE(t.steps, 8850u) << what;
  for (size_t i = 0; i < xy.twoTheta.size(); i += 97)
    EXPECT_NEAR(xy.twoTheta[i], t.start + static_cast<double>(i) * t.step, 1e-5) << what;
  std::map<int, const scans::TruthLine*> alpha1, alpha2;
  for (const scans::TruthLine& x : t.lines) {
    EXPECT_GT(x.height, 0.0) << what << " at " << x.top;
    EXPECT_GE(x.expected, (x.background + x.height) * (1.0 - 1e-6)) << what << " at " << x.top;
    EXPECT_LE(std::fabs(x.top - x.bragg), std::fabs(x.shape.reach) + x.shape.fwhm) << what;
    auto& kind = x.alpha2 ? alpha2 : alpha1;
    EXPECT_TRUE(kind.emplace(x.reflection, &x).second) << what << ": two lines of one kind";
  }
  if (t.radiation == "cuka") {
    EXPECT_EQ(t.lambda1, 1.540562) << what;
    EXPECT_EQ(t.lambda2, 1.544390) << what;
    EXPECT_EQ(t.alpha2Ratio, 0.5) << what;
  }
  if (!t.hasAlpha2()) {
    EXPECT_TRUE(alpha2.empty()) << what << ": K-alpha2 lines without K-alpha2";
  }
  int inside = 0;
  for (const auto& [reflection, a1] : alpha1) {
    inside += a1->top >= t.start && a1->top <= t.finish;
    const auto companion = alpha2.find(reflection);
    if (t.hasAlpha2() && a1->bragg <= t.finish) {
      EXPECT_NE(companion, alpha2.end()) << what << ": no companion at " << a1->bragg;
    }
    if (companion == alpha2.end()) continue;
    const scans::TruthLine& a2 = *companion->second;
    EXPECT_NEAR(a2.bragg, companionOf(a1->bragg, t.lambda1, t.lambda2), 2e-5) << what;
    EXPECT_NEAR(a2.area, t.alpha2Ratio * a1->area, 2e-5 + 1e-6 * a1->area) << what << " at "
                                                                          << a1->bragg;
  }
  EXPECT_GE(inside, minimumLines) << what;
}

}  // namespace draveko::testing
