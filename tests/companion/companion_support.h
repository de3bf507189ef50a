// Support for the companion tool's tests: scans with peaks where we put
// them, writers of instrument files from the formats' published layouts,
// generated and finished job folders, and running the tools.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "common/peak_shape.h"
#include "support/scratch.h"

namespace draveko::testing {

// ---------------------------------------------------------------- scans

struct TestPeak {
  double twoTheta;  // degrees
  double height;    // counts above the background
  double hw;        // half width at half maximum, steps
};

struct TestScan {
  double start = 10.0, step = 0.02;
  std::vector<double> counts;
  double twoTheta(size_t k) const { return start + static_cast<double>(k) * step; }
};

// Deterministic normal deviates (splitmix64, Irwin-Hall of twelve).
class TestNoise {
 public:
  explicit TestNoise(uint64_t seed) : s_(seed) {}
  double normal() {
    double sum = 0.0;
    for (int i = 0; i < 12; ++i) sum += static_cast<double>(next() >> 11) * 0x1.0p-53;
    return sum - 6.0;
  }

 private:
  uint64_t next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t s_;
};

// The program's squared Lorentzian: half its height at x = hw.
inline double squaredLorentzian(double x, double hw) { return tool::squaredLorentzian(x / hw); }

// A scan of `steps` steps: a flat background, the peaks (each with a
// K-alpha2 companion of half its height `alpha2Shift` steps higher when
// that is not 0) and counting noise (sigma = sqrt(counts) times
// `noiseFactor`), rounded to whole counts.
inline TestScan makeScan(size_t steps, double background, const std::vector<TestPeak>& peaks,
                         double alpha2Shift, double noiseFactor, uint64_t seed = 7,
                         double start = 10.0, double step = 0.02) {
  TestScan s;
  s.start = start;
  s.step = step;
  TestNoise noise(seed);
  for (size_t k = 0; k < steps; ++k) {
    double v = background;
    for (const TestPeak& p : peaks) {
      const double x = (s.twoTheta(k) - p.twoTheta) / step;
      v += p.height * squaredLorentzian(x, p.hw);
      if (alpha2Shift != 0.0) v += 0.5 * p.height * squaredLorentzian(x - alpha2Shift, p.hw);
    }
    v += noiseFactor * std::sqrt(v) * noise.normal();
    s.counts.push_back(std::max(0.0, std::floor(v + 0.5)));
  }
  return s;
}

// A scan of the given counts (as a pattern file holds them) from `start`
// degrees by `step`.
inline TestScan scanOf(const std::vector<float>& counts, double start, double step) {
  TestScan s;
  s.start = start;
  s.step = step;
  s.counts.assign(counts.begin(), counts.end());
  return s;
}

// ---------------------------------------------------------------- writers

// Plain two-column text: a comment line, then "two-theta counts" per line.
inline void writeXy(const std::string& path, const TestScan& s, int decimals = 4) {
  std::ofstream out(path, std::ios::binary);
  out << "# test scan\n";
  char buf[96];
  for (size_t k = 0; k < s.counts.size(); ++k) {
    std::snprintf(buf, sizeof buf, "%.*f %.1f\n", decimals, s.twoTheta(k), s.counts[k]);
    out << buf;
  }
}

inline void putU32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFFu);
}
inline void putF32(std::string& b, float x) {
  uint32_t v = 0;
  std::memcpy(&v, &x, 4);
  putU32(b, v);
}

// Siemens/Bruker DIFFRAC-AT RAW, version 1 (little-endian): the magic
// "RAW ", then per range: number of steps (uint32), time per step (float),
// step size (float), scan mode (uint32), 4 unused bytes, start two-theta,
// start theta, chi and phi (floats; -1e6 when not used), sample name (32
// bytes), K-alpha1 and K-alpha2 wavelengths (floats), 72 unused bytes, the
// flag "another range follows" (uint32), then the counts as floats.
inline std::string brukerRawV1(const TestScan& s, float alpha1, float alpha2,
                                 const char* sample = "test") {
  std::string b = "RAW ";
  putU32(b, static_cast<uint32_t>(s.counts.size()));
  putF32(b, 1.5f);
  putF32(b, static_cast<float>(s.step));
  putU32(b, 0);
  putU32(b, 0);
  putF32(b, static_cast<float>(s.start));
  putF32(b, static_cast<float>(s.start / 2.0));
  putF32(b, -1e6f);
  putF32(b, -1e6f);
  std::string name(32, '\0');
  std::memcpy(name.data(), sample, std::min<size_t>(31, std::strlen(sample)));
  b += name;
  putF32(b, alpha1);
  putF32(b, alpha2);
  b += std::string(72, '\0');
  putU32(b, 0);
  for (double c : s.counts) putF32(b, static_cast<float>(c));
  return b;
}

// Bruker UXD text: "_KEY=value" header records, then "_COUNTS" and the
// counts, several per line.
inline std::string uxd(const TestScan& s, double wl1, double wl2) {
  std::ostringstream o;
  o << "; test scan\n_FILEVERSION=1\n_SAMPLE='test'\n";
  o << "_WL1=" << wl1 << "\n_WL2=" << wl2 << "\n_WLRATIO=0.5\n";
  o << "; Data for range 1\n_DRIVE='COUPLED'\n_STEPTIME=2.0\n_STEPSIZE=" << s.step << "\n_STEPMODE='C'\n";
  o << "_2THETA=" << s.start << "\n_COUNTS\n";
  for (size_t k = 0; k < s.counts.size(); ++k)
    o << "  " << static_cast<long>(s.counts[k]) << ((k % 8 == 7) ? "\n" : "");
  o << "\n";
  return o.str();
}

// ---------------------------------------------------------------- running

struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Runs a shell command line in `dir`, capturing its streams.
inline ToolRun runIn(const std::filesystem::path& dir, const std::string& commandLine) {
  const std::string base = (dir / ".run").string();
  const std::string cmd = "cd '" + dir.string() + "' && " + commandLine + " > '" + base +
                          ".out' 2> '" + base + ".err' < /dev/null";
  const int rc = std::system(cmd.c_str());
  ToolRun r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + (WIFSIGNALED(rc) ? WTERMSIG(rc) : 0);
  auto slurp = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    std::error_code ec;
    std::filesystem::remove(p, ec);
    return ss.str();
  };
  r.out = slurp(base + ".out");
  r.err = slurp(base + ".err");
  return r;
}

inline std::string quoted(const std::string& s) { return "'" + s + "'"; }

inline ToolRun dravtool(const std::filesystem::path& dir, const std::string& args) {
  return runIn(dir, quoted(DRAVTOOL_BINARY) + " " + args);
}

// The job generator run in `dir` with `args`.
inline ToolRun generateJob(const std::filesystem::path& dir, const std::string& args) {
  return runIn(dir, quoted(GENERATE_JOB_BINARY) + " " + args);
}

// The program run in the job folder `dir`.
inline ToolRun runProgram(const std::filesystem::path& dir) {
  return runIn(dir, quoted(DRAVEKO_BINARY));
}

// A finished job: generate_job writes the folder, the program runs in it.
inline int finishedJob(const std::filesystem::path& dir, const std::string& kind,
                       const std::string& job, const std::string& extra = "") {
  const ToolRun g = generateJob(dir.parent_path(), "--kind " + kind + " --job " + job + " --out " +
                                                       quoted(dir.string()) + " " + extra);
  if (g.status != 0) return 100 + g.status;
  return runProgram(dir).status;
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The DECOMP record that asks for the profile decomposition (its SIGNIF and
// PASSES the program's defaults), put before the END record of a job's
// parameter file.
inline void askForProfileDecomposition(const std::filesystem::path& fix) {
  std::string text = slurp(fix);
  const size_t end = text.rfind("END");
  ASSERT_NE(end, std::string::npos) << fix;
  text.insert(end, "DECOMP     MODE= 2 SIGNIF=  0.0 PASSES= 0\r\n");
  std::ofstream(fix, std::ios::binary) << text;
}

// A finished job of the profile decomposition: generate_job writes the
// folder, its parameter file gets the DECOMP record, the program runs.
inline int finishedProfileJob(const std::filesystem::path& dir, const std::string& kind,
                              const std::string& job, const std::string& extra = "") {
  const ToolRun g = generateJob(dir.parent_path(), "--kind " + kind + " --job " + job + " --out " +
                                                       quoted(dir.string()) + " " + extra);
  if (g.status != 0) return 100 + g.status;
  askForProfileDecomposition(dir / (job + ".fix"));
  return runProgram(dir).status;
}

// A dravtool command line that must fail: its exit status and a part of
// its error message.
struct FailingCommand {
  const char* args;
  int status;
  const char* message;
};

// Runs every command in `dir`, expecting its status and message.
inline void expectFailures(const std::filesystem::path& dir, std::span<const FailingCommand> cases) {
  for (const FailingCommand& c : cases) {
    const ToolRun r = dravtool(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
  }
}

}  // namespace draveko::testing
