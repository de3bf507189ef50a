// How well the values dravtool prep derives make the program decompose a
// pattern: generated patterns with known lines (noisy, dense, weak lines,
// broad lines, with and without K-alpha2) go through prep and the program,
// and the final list of reflections is scored against the generated truth.
//
// The measurement, defined here once:
//
// - Noise level. The point noise sigma of the data next to a line: the
//   median |second difference| / (0.6745 sqrt 6) over the points that lie
//   more than 8 half widths from every generated line, within 300 points of
//   the line (the window doubles, up to 2400 points, until 100 differences
//   are found). The noise level is the program's own noise measure at
//   FACSTD 2 on noise alone: N = 2 sqrt(2/3) sigma = 1.63 sigma, the level
//   in which the program counts its thresholds (a peak group must reach
//   5 N). Lines of 5 sigma (below 5 N) are reported too.
// - Resolved. In the noise-free sum of all generated lines (symmetric
//   squared Lorentzians; the line's own K-alpha2 companion left out, the
//   program fits that itself) the line has a maximum within half a half
//   width of its position, and the sum falls by a tenth of the line's height
//   on either side before rising again.
// - Relevant. A K-alpha1 line at least 5 noise levels high and resolved.
// - Matched. Lines and reflections are paired one to one, closest pairs
//   first, when the reflection's two-theta lies within max(0.03 degrees,
//   half a half width) of the line's; every K-alpha1 line (weak or not,
//   resolved or not) can take a reflection.
// - Recall: relevant lines matched / relevant lines. Precision: reflections
//   matched / reflections listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "companion/companion_support.h"
#include "jobs/job_folder.h"
#include "common/peak_shape.h"
#include "prep/prep.h"
#include "companion/prep/prep_support.h"
#include "support/generated_jobs.h"

namespace draveko {
namespace {

using testing::ScratchDir;

constexpr double kStep = 0.01;  // both kinds of generated pattern
constexpr double kLambda1 = 1.540562, kLambda2 = 1.544390;  // Cu K-alpha
constexpr double kRadPerDeg = 3.14159265358979323846 / 180.0;

// A generated line (its point a 1-based index into the data) with what
// the scoring finds out about it.
struct TruthLine : testing::GeneratedLine {
  double sigma = 0.0;
  bool resolved = false;
};

std::vector<TruthLine> readTruth(const std::filesystem::path& path) {
  std::vector<TruthLine> lines;
  for (const testing::GeneratedLine& g : testing::readTruth(path)) lines.push_back({g});
  return lines;
}

double medianAbs(std::vector<double> v) {
  for (double& x : v) x = std::fabs(x);
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The point noise next to every line (see the definition above).
void localNoise(std::vector<TruthLine>& truth, const std::vector<double>& data) {
  const long n = static_cast<long>(data.size());
  double firstLine = 1e300;
  for (const TruthLine& t : truth)
    if (t.kind != "focal") firstLine = std::min(firstLine, t.point);
  // Free points: far from every line, and behind a film's dark part.
  std::vector<char> free(static_cast<size_t>(n), 1);
  for (long p = 1; p <= n; ++p)
    if (p < firstLine - 100.0) free[static_cast<size_t>(p - 1)] = 0;
  for (const TruthLine& t : truth) {
    const double reach = 8.0 * t.hw / kStep;
    const long lo = std::max(1L, static_cast<long>(t.point - reach));
    const long hi = std::min(n, static_cast<long>(t.point + reach) + 1);
    for (long p = lo; p <= hi; ++p) free[static_cast<size_t>(p - 1)] = 0;
  }
  auto isFree = [&](long p) { return p >= 1 && p <= n && free[static_cast<size_t>(p - 1)]; };
  std::vector<double> d;
  for (TruthLine& t : truth) {
    if (t.kind != "alpha1") continue;
    for (long w = 300; w <= 2400; w *= 2) {
      d.clear();
      const long c = static_cast<long>(t.point);
      for (long p = std::max(2L, c - w); p <= std::min(n - 1, c + w); ++p)
        if (isFree(p - 1) && isFree(p) && isFree(p + 1))
          d.push_back(data[static_cast<size_t>(p - 2)] - 2.0 * data[static_cast<size_t>(p - 1)] +
                      data[static_cast<size_t>(p)]);
      if (d.size() >= 100) break;
    }
    ASSERT_GE(d.size(), 30u) << "no free points near the line at " << t.twoTheta;
    t.sigma = medianAbs(d) / 0.6745 / std::sqrt(6.0);
  }
}

double profile(double x, double centre, double height, double hw) {
  const double u = (x - centre) / hw;
  const double q = 1.0 + tool::kHalfHeightWidthFactorDouble * u * u;
  return height / (q * q);
}

// The two-theta of the K-alpha2 companion of a K-alpha1 line (Bragg's law).
double alpha2Of(double twoTheta) {
  const double theta = 0.5 * twoTheta * kRadPerDeg;
  return 2.0 * std::asin(kLambda2 / kLambda1 * std::sin(theta)) / kRadPerDeg;
}

// Marks the resolved K-alpha1 lines (see the definition above).
void markResolved(std::vector<TruthLine>& truth) {
  std::vector<const TruthLine*> others;
  for (TruthLine& t : truth) {
    if (t.kind != "alpha1") continue;
    others.clear();
    const double own2 = alpha2Of(t.twoTheta);
    for (const TruthLine& m : truth) {
      if (&m == &t || std::fabs(m.twoTheta - t.twoTheta) > 25.0 * t.hw) continue;
      const bool ownAlpha2 = m.kind == "alpha2" && std::fabs(m.twoTheta - own2) < 0.002 &&
                             std::fabs(m.height - 0.5 * t.height) < 0.02;
      if (!ownAlpha2) others.push_back(&m);
    }
    auto sum = [&](double x) {
      double v = profile(x, t.twoTheta, t.height, t.hw);
      for (const TruthLine* m : others) v += profile(x, m->twoTheta, m->height, m->hw);
      return v;
    };
    const double dx = t.hw / 20.0;
    int best = -10;
    double top = -1.0;
    for (int k = -10; k <= 10; ++k)
      if (const double v = sum(t.twoTheta + k * dx); v > top) top = v, best = k;
    t.resolved = best > -10 && best < 10;
    const double x0 = t.twoTheta + best * dx;
    for (int dir : {-1, 1}) {
      double prev = top, low = top;
      for (int k = 1; k <= 80 && t.resolved; ++k) {
        const double v = sum(x0 + dir * k * dx);
        if (v > prev) break;
        prev = low = v;
      }
      if (low > top - 0.1 * t.height) t.resolved = false;
    }
  }
}

struct Score {
  int reflections = 0, matched = 0;            // precision
  int relevant = 0, found = 0;                 // recall, 5 noise levels
  int relevantSigma = 0, foundSigma = 0;       // recall, 5 sigma
  int lines = 0;                               // K-alpha1 lines generated
  int ibroad = 0;                              // the IBROAD prep chose
  double precision() const { return reflections ? double(matched) / reflections : 1.0; }
  double recall() const { return relevant ? double(found) / relevant : 1.0; }
  double recallSigma() const { return relevantSigma ? double(foundSigma) / relevantSigma : 1.0; }
};

Score score(std::vector<TruthLine> truth, const std::vector<double>& data,
            const std::vector<tool::Reflection>& found) {
  localNoise(truth, data);
  markResolved(truth);
  std::vector<const TruthLine*> lines;
  for (const TruthLine& t : truth)
    if (t.kind == "alpha1") lines.push_back(&t);
  struct Pair {
    double d;
    size_t line, refl;
  };
  std::vector<Pair> pairs;
  for (size_t i = 0; i < lines.size(); ++i)
    for (size_t j = 0; j < found.size(); ++j) {
      const double d = std::fabs(found[j].twoTheta - lines[i]->twoTheta);
      if (d <= std::max(0.03, 0.5 * lines[i]->hw)) pairs.push_back({d, i, j});
    }
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.d < b.d; });
  std::vector<char> lineTaken(lines.size(), 0), reflTaken(found.size(), 0);
  for (const Pair& p : pairs)
    if (!lineTaken[p.line] && !reflTaken[p.refl]) lineTaken[p.line] = reflTaken[p.refl] = 1;

  Score s;
  s.lines = static_cast<int>(lines.size());
  s.reflections = static_cast<int>(found.size());
  for (char r : reflTaken) s.matched += r;
  const double noiseLevel = 2.0 * std::sqrt(2.0 / 3.0);
  for (size_t i = 0; i < lines.size(); ++i) {
    const TruthLine& t = *lines[i];
    if (!t.resolved) continue;
    if (t.height >= 5.0 * noiseLevel * t.sigma) {
      ++s.relevant;
      s.found += lineTaken[i];
    }
    if (t.height >= 5.0 * t.sigma) {
      ++s.relevantSigma;
      s.foundSigma += lineTaken[i];
    }
  }
  return s;
}

// ---------------------------------------------------------------- one pattern

struct Case {
  const char* kind;  // film or diffractometer
  const char* preset;
  int seed;
  int alpha2;  // diffractometer only
  int ibroad;
  double minPrecision, minRecall;  // what this pattern must reach
};

std::string label(const Case& c) {
  std::string s = std::string(c.kind) + " " + c.preset + " seed " + std::to_string(c.seed);
  if (std::string(c.kind) == "diffractometer") s += c.alpha2 ? " alpha2" : " mono";
  if (c.ibroad > 1) s += " ibroad " + std::to_string(c.ibroad);
  return s;
}

// Generates the pattern, prepares its job (a diffractometer pattern from
// an XY file, a film with --film), runs the program, scores its list.
Score measure(const ScratchDir& d, const Case& c, const std::vector<std::string>& extra = {}) {
  const bool film = std::string(c.kind) == "film";
  const std::string name = std::string(c.kind) + "-" + c.preset + "-" + std::to_string(c.seed) +
                           "-" + std::to_string(c.alpha2) + "-" + std::to_string(c.ibroad) +
                           (extra.empty() ? "" : "-hand");
  const std::filesystem::path gen = d.dir() / (name + "-gen"), job = d.dir() / name;
  std::string args = std::string("--kind ") + c.kind + " --preset " + c.preset + " --seed " +
                     std::to_string(c.seed) + " --ibroad " + std::to_string(c.ibroad) +
                     " --job G --out " + testing::quoted(gen.string());
  if (!film) args += " --alpha2 " + std::to_string(c.alpha2);
  const testing::ToolRun g = testing::generateJob(d.dir(), args);
  EXPECT_EQ(g.status, 0) << g.err;

  std::vector<double> data;
  tool::PrepOptions o;
  o.out = job.string();
  o.job = "J";
  // The measurement of the peak search and the FACSTD prep measures for it.
  o.mode = AnalysisMode::PeakSearch;
  if (film) {
    o.input = (gen / "G.npi").string();
    o.film = true;
    // The film as the program reads it: point p is value p.
    const testing::FilmPattern pattern = testing::readFilm(o.input);
    data.assign(pattern.v.begin(), pattern.v.end());
  } else {
    const std::optional<std::vector<float>> counts = tool::readDiffractometerCounts(gen / "G.npi");
    EXPECT_TRUE(counts.has_value());
    if (!counts) return {};
    const testing::TestScan scan = testing::scanOf(*counts, 10.0, kStep);
    testing::writeXy(d.path(name + ".xy"), scan, 2);
    data = scan.counts;
    o.input = d.path(name + ".xy");
    o.anode = "Cu";
    o.monochromatic = c.alpha2 == 0;
  }
  for (size_t k = 0; k + 1 < extra.size(); k += 2) {
    const double v = std::stod(extra[k + 1]);
    if (extra[k] == "--facstd") o.facstd = v;
    if (extra[k] == "--stdmin") o.stdmin = v;
    if (extra[k] == "--hwmin") o.hwmin = v;
  }
  const tool::PrepResult prepared = tool::runPrep(o);
  if (!o.facstd) testing::expectFacstdMeasured(prepared, label(c));
  const testing::ToolRun run = testing::runProgram(job);
  EXPECT_EQ(run.status, 0) << label(c) << ": " << run.err;
  const tool::ReflectionTable list = tool::readListingReflections(job / "J.npo");
  Score s = score(readTruth(gen / "G.truth"), data, list.rows);
  s.ibroad = prepared.P.IBROAD;
  return s;
}

void report(const std::string& what, const Score& s) {
  std::printf("  %-42s %5d %8d %6d %7.3f %6d %7d %9.3f %7.3f (%d)\n", what.c_str(), s.lines,
              s.relevant, s.found, s.recall(), s.reflections, s.matched, s.precision(),
              s.recallSigma(), s.relevantSigma);
}

void header() {
  std::printf("  %-42s %5s %8s %6s %7s %6s %7s %9s %7s\n", "pattern", "lines", "relevant",
              "found", "recall", "refl.", "matched", "precision", "recall at 5 sigma");
}

// ---------------------------------------------------------------- the measurement

TEST(PrepDecomposition, GeneratedPatternsComeBackWithTheirLines) {
  // The noisy film and the dense diffractometer pattern must reach 0.95
  // (three seeds each); the other kinds keep what they reach now, as
  // floors a little below it. Dense patterns with K-alpha2 fell short at
  // FACSTD 2 (recall 0.85 to 0.94): the program finds the lines on the
  // alpha2-stripped pattern, whose noise at high angles is up to twice the
  // measured one, and loses weak lines there; the FACSTD prep measures now
  // finds them (0.98 to 1).
  // Noisy diffractometer patterns with K-alpha2 keep a few spurious
  // reflections at alpha2 distances and split strong lines.
  const Case cases[] = {
      {"film", "noisy", 1, 0, 1, 0.95, 0.95},
      {"film", "noisy", 2, 0, 1, 0.95, 0.95},
      {"film", "noisy", 3, 0, 1, 0.95, 0.95},
      {"diffractometer", "dense", 1, 0, 1, 0.95, 0.95},
      {"diffractometer", "dense", 2, 0, 1, 0.95, 0.95},
      {"diffractometer", "dense", 3, 0, 1, 0.95, 0.95},
      {"film", "dense", 1, 0, 1, 0.95, 0.95},
      {"film", "weak", 1, 0, 1, 0.95, 0.95},
      {"film", "mixed", 1, 0, 2, 0.95, 0.95},
      {"diffractometer", "dense", 1, 1, 1, 0.95, 0.90},
      {"diffractometer", "dense", 2, 1, 1, 0.95, 0.80},
      {"diffractometer", "noisy", 1, 1, 1, 0.95, 0.95},
      {"diffractometer", "noisy", 2, 1, 1, 0.80, 0.95},
      {"diffractometer", "noisy", 1, 0, 1, 0.95, 0.95},
      {"diffractometer", "weak", 1, 1, 1, 0.95, 0.95},
      {"diffractometer", "weak", 1, 0, 1, 0.95, 0.95},
      {"diffractometer", "mixed", 1, 1, 2, 0.95, 0.90},
      {"diffractometer", "mixed", 1, 0, 3, 0.95, 0.95},
  };
  ScratchDir d;
  std::printf("prep + program against the generated lines (relevant: resolved K-alpha1 lines "
              "of 5 noise levels or more)\n");
  header();
  for (const Case& c : cases) {
    const Score s = measure(d, c);
    report(label(c), s);
    EXPECT_GE(s.relevant, 10) << label(c);
    EXPECT_EQ(s.ibroad, c.ibroad) << label(c) << ": the broadening prep chose";
    EXPECT_GE(s.precision(), c.minPrecision) << label(c);
    EXPECT_GE(s.recall(), c.minRecall) << label(c);
  }
}

TEST(PrepDecomposition, HandSetValuesDoWorse) {
  // The values a new user would plausibly set by hand (FACSTD 1, STDMIN 0.2,
  // HWMIN 1) on the same patterns: spurious reflections on the noisy film,
  // weak lines lost on the dense scan, where STDMIN 0.2 lies far above the
  // noise the transformation's scale leaves (a few hundredths).
  const std::vector<std::string> hand{"--facstd", "1.0", "--stdmin", "0.2", "--hwmin", "1.0"};
  ScratchDir d;
  header();
  const Case film{"film", "noisy", 1, 0, 1, 0, 0};
  const Case dense{"diffractometer", "dense", 1, 0, 1, 0, 0};
  const Score filmDerived = measure(d, film), filmHand = measure(d, film, hand);
  const Score denseDerived = measure(d, dense), denseHand = measure(d, dense, hand);
  report(label(film) + ", derived", filmDerived);
  report(label(film) + ", by hand", filmHand);
  report(label(dense) + ", derived", denseDerived);
  report(label(dense) + ", by hand", denseHand);
  EXPECT_LT(filmHand.precision(), 0.8);
  EXPECT_GT(filmDerived.precision(), filmHand.precision() + 0.15);
  EXPECT_LT(denseHand.recall(), 0.9);
  EXPECT_GT(denseDerived.recall(), denseHand.recall() + 0.1);
}

}  // namespace
}  // namespace draveko
