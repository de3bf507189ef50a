// How well dravtool prep and the program decompose realistic scans, in
// both analysis modes: every preset of generate_scan, three seeds each, goes
// through `dravtool prep` without any radiation option (prep must tell the
// radiation from the data), once for the profile decomposition (prep's
// default) and once for the peak search, and the program; the final list of
// reflections is scored against the truth (tests/scans/scan_scoring.h
// defines the figures). The table is printed; only what must hold is
// asserted: the runs succeed in the mode asked for, the truth is consistent
// with its scan, the figures are fractions. tools/measure-scans.sh prints
// the same table outside the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "scan_runs.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::ScratchDir;

struct PresetCase {
  const char* preset;
  int minimumLines;  // K-alpha1 lines inside the scan the preset promises
};

constexpr PresetCase kPresets[] = {
    {"cuka-simple", 10}, {"cuka-dense", 250}, {"cuka1-dense", 250}, {"mono-dense", 250},
    {"broad", 10},       {"skewed", 50},      {"noisy", 20},
};
constexpr int kSeeds[] = {1, 2, 3};

// Generates the scan once for both modes.
scans::ScanTruth generate(const ScratchDir& d, const PresetCase& c, int seed,
                          const std::string& stem) {
  const std::string label = std::string(c.preset) + " seed " + std::to_string(seed);
  const testing::CommandRun g = testing::generateScan(
      d.dir(), stem, std::string("--preset ") + c.preset + " --seed " + std::to_string(seed));
  EXPECT_EQ(g.status, 0) << label << ": " << g.err;
  const scans::ScanTruth truth = scans::readScanTruth(d.dir() / (stem + ".truth"));
  testing::expectConsistentTruth(truth, testing::readXy(d.dir() / (stem + ".xy")), c.minimumLines,
                                 label);
  return truth;
}

// Prepares the scan's job for the mode (`mode`: prep's --mode) and runs the
// program in it.
scans::ScanMeasurement measureScan(const ScratchDir& d, const scans::ScanTruth& truth,
                                   const std::string& stem, const std::string& mode,
                                   const std::string& label) {
  const std::filesystem::path job = d.dir() / ("job-" + stem + "-" + mode);
  const testing::CommandRun prep = testing::runCommand(
      d.dir(), testing::quoted(DRAVTOOL_BINARY) + " prep " + stem + ".xy --out " +
                   testing::quoted(job.string()) + " --job J --mode " + mode);
  EXPECT_EQ(prep.status, 0) << label << ": " << prep.err;
  const testing::CommandRun run = testing::runCommand(job, testing::quoted(DRAVEKO_BINARY));
  EXPECT_EQ(run.status, 0) << label << ": " << run.err;
  return scans::measureJob(truth, job, label);
}

// What must hold of any measurement.
void expectFractions(const scans::ScanMeasurement& m) {
  const scans::ScanScore& s = m.score;
  EXPECT_GE(s.relevant, 5) << m.label << ": too few lines to measure";
  EXPECT_LE(s.found, s.relevant) << m.label;
  EXPECT_LE(s.matched, s.listed) << m.label;
  EXPECT_GE(s.listed, 1) << m.label << ": the run listed nothing";
  for (double f : {s.precision(), s.recall(), s.recallProgram()}) {
    EXPECT_GE(f, 0.0) << m.label;
    EXPECT_LE(f, 1.0) << m.label;
  }
}

// The profile decomposition makes up no reflection in the axial tail of a
// strong line (a tenth of the strongest or more), between two FWHM below
// its top and the tail's end: the generator draws its tails by another
// model of axial divergence than the decomposition's, and what the two
// leave between them at the onset of a tail, many counting deviations
// high, is the model's misfit, not a line.
void expectNoLineMadeOfATail(const scans::ScanTruth& truth, const scans::ScanMeasurement& m) {
  double strongest = 0.0;
  for (const scans::TruthLine& l : truth.lines) strongest = std::max(strongest, l.height);
  for (const scans::FalseReflection& f : m.score.falses)
    for (const scans::TruthLine& l : truth.lines) {
      if (l.height < 0.1 * strongest || l.shape.reach == 0.0) continue;
      const double below = (l.top - f.twoTheta) * (l.shape.reach > 0.0 ? 1.0 : -1.0);
      EXPECT_FALSE(below > 2.0 * l.shape.fwhm && below < std::fabs(l.shape.reach))
          << m.label << ": a reflection at " << f.twoTheta << " in the tail of the line at "
          << l.top;
    }
}

TEST(ScanDecomposition, PrepAndTheProgramOnGeneratedScansInBothModes) {
  ScratchDir d;
  std::printf("dravtool prep (no radiation given) and the program on generated scans\n%s",
              scans::tableHeader().c_str());
  for (const PresetCase& c : kPresets)
    for (int seed : kSeeds) {
      const std::string stem = std::string(c.preset) + "-" + std::to_string(seed);
      const scans::ScanTruth truth = generate(d, c, seed, stem);
      for (const char* mode : {"profile", "peak-search"}) {
        const std::string label = std::string(c.preset) + " seed " + std::to_string(seed);
        const scans::ScanMeasurement m = measureScan(d, truth, stem, mode, label);
        std::printf("%s", scans::tableRow(m).c_str());
        std::fflush(stdout);
        EXPECT_EQ(m.profile, std::string(mode) == "profile") << label << ": the mode that ran";
        expectFractions(m);
        if (m.profile) expectNoLineMadeOfATail(truth, m);
      }
    }
}

// Nanocrystalline lines (nearly Lorentzian, their tails overlapping over
// degrees) counted high, where the counting noise is a small fraction of
// the tails: the first background takes the tails in, the lines fitted on
// it get tails too short, and the residual shows a bump at each flank (at
// 10^6 counts the far wings of the strongest lines also part from the
// profile's, there and on a crowded scan, where the wing may be another
// group's). No reflection may be made of such a bump: none within five
// FWHM of a line a tenth of the strongest or higher (a listed K-alpha2
// companion is another matter).
TEST(ScanDecomposition, HighCountsMakeNoLinesOfOverlappingTails) {
  struct Case {
    const char* preset;
    int seed;
    const char* counts;
  };
  ScratchDir d;
  for (const Case c : {Case{"broad", 1, "200000"}, Case{"broad", 2, "200000"},
                       Case{"broad", 1, "1000000"}, Case{"cuka1-dense", 3, "1000000"}}) {
    const std::string stem =
        std::string(c.preset) + "-" + c.counts + "-" + std::to_string(c.seed);
    const std::string label = std::string(c.preset) + " seed " + std::to_string(c.seed) + ", " +
                              c.counts + " counts";
    ASSERT_EQ(testing::generateScan(d.dir(), stem,
                                    std::string("--preset ") + c.preset + " --counts " + c.counts +
                                        " --seed " + std::to_string(c.seed))
                  .status,
              0);
    const scans::ScanTruth truth = scans::readScanTruth(d.dir() / (stem + ".truth"));
    const scans::ScanMeasurement m = measureScan(d, truth, stem, "profile", label);
    std::printf("%s", scans::tableRow(m).c_str());
    expectFractions(m);
    double strongest = 0.0;
    for (const scans::TruthLine& l : truth.lines) strongest = std::max(strongest, l.height);
    for (const scans::FalseReflection& f : m.score.falses) {
      if (f.atAlpha2) continue;
      for (const scans::TruthLine& l : truth.lines)
        EXPECT_FALSE(l.height >= 0.1 * strongest && std::fabs(l.top - f.twoTheta) < 5.0 * l.shape.fwhm)
            << label << ": a reflection at " << f.twoTheta << " on a flank of the line at " << l.top;
    }
  }
}

// The number after `key` in the parameter file's text (NaN without it).
double fieldOf(const std::string& fix, const std::string& key) {
  const size_t at = fix.find(key);
  return at == std::string::npos ? std::nan("") : std::atof(fix.c_str() + at + key.size());
}

// The axial constant measured on a crowded scan counted high: where the
// strongest line's tail is two or three FWHM long, its onset stands out
// as a candidate a FWHM or two below the line, and a fit that keeps it
// there measured half the constant (and listed the tails of the strong
// lines as reflections). The generator's constant is 0.03 degrees (the
// last field of the truth's instrument line).
TEST(ScanDecomposition, AxialConstantOfAScanCountedHigh) {
  ScratchDir d;
  const std::string label = "cuka-dense seed 3, 1000000 counts";
  ASSERT_EQ(testing::generateScan(d.dir(), "dense-high", "--preset cuka-dense --counts 1000000 --seed 3")
                .status,
            0);
  const scans::ScanTruth truth = scans::readScanTruth(d.dir() / "dense-high.truth");
  const scans::ScanMeasurement m = measureScan(d, truth, "dense-high", "profile", label);
  std::printf("%s", scans::tableRow(m).c_str());
  expectFractions(m);
  std::ifstream in(d.dir() / "job-dense-high-profile" / "J.npo", std::ios::binary);
  const std::string listing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NEAR(fieldOf(listing, "AXIAL CONSTANT"), 0.03, 0.003) << label;
}

// prep's test of the K-alpha2 companions on crowded scans, where a
// neighbour peaks near the mirror place below a line about half as often
// as a companion above it, and on scans with few lines to test. Scans (or
// draws of their noise) where counting the peaks alone missed the
// companions of Cu K-alpha1+2, or found another anode's in a K-alpha1
// scan, one K-alpha1 scan whose lines stand in near pairs, and scans of
// five to seven testable lines, and scans where no line can be tested: each
// gets the radiation it has.
TEST(ScanDecomposition, PrepTellsTheCompanionsOfCrowdedScans) {
  struct Case {
    const char* scan;
    bool alpha2;
  };
  const Case cases[] = {
      {"--preset cuka-dense --seed 5 --noise-seed 1", true},
      {"--preset skewed --seed 11", true},
      {"--preset cuka1-dense --seed 15", false},
      {"--preset mono-dense --seed 10 --noise-seed 1", false},
      // Five or six lines to test: the axial tails hide the companions
      // (undecided, K-alpha2 assumed); a sparse K-alpha1 scan shows nothing.
      {"--preset skewed --seed 12", true},
      {"--preset skewed --seed 14", true},
      {"--preset cuka-simple --radiation cuka1 --range 10:50 --seed 1", false},
      {"--preset cuka-simple --radiation cuka1 --range 10:50 --seed 2", false},
      // No line to test: a dense scan at a short wavelength, its strongest
      // lines all at low angles (the decomposition run with and without
      // companions tells), and nanocrystalline lines wider than the
      // companions' separation everywhere (K-alpha2 assumed).
      {"--preset mono-dense --wavelength 0.4 --seed 1", false},
      {"--preset mono-dense --wavelength 0.5 --seed 2", false},
      {"--preset broad --seed 1", true},
  };
  ScratchDir d;
  for (const Case& c : cases) {
    ASSERT_EQ(testing::generateScan(d.dir(), "s", c.scan).status, 0) << c.scan;
    const std::filesystem::path job = d.dir() / "job";
    const testing::CommandRun prep = testing::runCommand(
        d.dir(), testing::quoted(DRAVTOOL_BINARY) + " prep s.xy --force --job J --out " +
                     testing::quoted(job.string()));
    ASSERT_EQ(prep.status, 0) << c.scan << ": " << prep.err;
    std::ifstream in(job / "J.fix", std::ios::binary);
    const std::string fix((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(fieldOf(fix, "IALFA2="), c.alpha2 ? 1.0 : 0.0) << c.scan;
    // Cu's wavelengths, (1.544390 - 1.540562) / their mean.
    if (c.alpha2) {
      EXPECT_NEAR(fieldOf(fix, "DLOL="), 0.00248, 5e-6) << c.scan;
    }
  }
}

}  // namespace
}  // namespace draveko
