// generate_scan: writes a diffractometer scan as an instrument would, a
// two-column XY text file (two-theta in degrees, counts), and beside it the
// truth: every line that went into it.
//
//   generate_scan --preset NAME --out STEM [--seed N] [--noise-seed K] [options]
//
// The lines come from a made-up crystal: a cell drawn from the preset's
// ranges gives the d-spacings, random structure factors (Wilson's
// exponential distribution), multiplicity, the Lorentz-polarisation factor
// and a temperature factor give the intensities, so that lines crowd and
// weaken towards high angles as in a measured pattern. Each line is a
// pseudo-Voigt (tools/scan_model.h) with its K-alpha2 companion where the
// radiation has one, on a falling background with an amorphous hump, and
// every step's count is drawn from the Poisson distribution of its expected
// value.
//
// The same options give the same bytes on every machine: the generator
// draws from its own splitmix64 stream, samples the Poisson distribution
// itself and computes with the arithmetic of scan_model.h; no std::
// distributions, no libm transcendentals.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "records/fail.h"
#include "scan_model.h"

namespace {

using namespace draveko::scan;

// ---------------------------------------------------------------- random numbers

// splitmix64: small, well mixed, and the same on every platform.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1) from the top 53 bits.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double uniform(double a, double b) { return a + (b - a) * uniform(); }
  // Exponential of mean 1 (never 0 inside the log).
  double exponential() { return -logOf(1.0 - uniform()); }

 private:
  uint64_t state_;
};

// ln k! : summed below 10, Stirling's series from there (error below 1e-12).
double logFactorial(double k) {
  if (k < 10.0) {
    double sum = 0.0;
    for (double j = 2.0; j <= k; j += 1.0) sum += logOf(j);
    return sum;
  }
  const double x = k + 1.0, inv = 1.0 / x, inv2 = inv * inv;
  return (x - 0.5) * logOf(x) - x + 0.91893853320467274178 +
         inv * (1.0 / 12.0 - inv2 * (1.0 / 360.0 - inv2 * (1.0 / 1260.0 - inv2 / 1680.0)));
}

// A Poisson count of mean `mean`. Small means multiply uniforms until the
// product falls below e^-mean (Knuth); larger ones use Hoermann's
// transformed rejection with squeeze (PTRS), exact for means of 10 and more.
double poissonCount(double mean, Rng& rng) {
  if (!(mean > 0.0)) return 0.0;
  if (mean < 30.0) {
    const double limit = expOf(-mean);
    double product = rng.uniform(), k = 0.0;
    while (product > limit) {
      product *= rng.uniform();
      k += 1.0;
    }
    return k;
  }
  const double root = std::sqrt(mean), logMean = logOf(mean);
  const double b = 0.931 + 2.53 * root, a = -0.059 + 0.02483 * b;
  const double invAlpha = 1.1239 + 1.1328 / (b - 3.4), vr = 0.9277 - 3.6224 / (b - 2.0);
  for (;;) {
    const double u = rng.uniform() - 0.5, v = rng.uniform(), us = 0.5 - std::fabs(u);
    const double k = std::floor((2.0 * a / us + b) * u + mean + 0.43);
    if (us >= 0.07 && v <= vr) return k;
    if (k < 0.0 || (us < 0.013 && v > us)) continue;
    if (logOf(v) + logOf(invAlpha) - logOf(a / (us * us) + b) <=
        -mean + k * logMean - logFactorial(k))
      return k;
  }
}

// ---------------------------------------------------------------- settings

enum class Beam { CuAlpha12, CuAlpha1, Synchrotron };
enum class Lattice { Cubic, Tetragonal, Orthorhombic, Monoclinic, Triclinic };

// The ranges a preset draws its cell from (Angstrom, degrees).
struct CellRange {
  Lattice lattice = Lattice::Orthorhombic;
  double aLo = 5.0, aHi = 5.0, bLo = 5.0, bHi = 5.0, cLo = 5.0, cHi = 5.0;
  double angleLo = 90.0, angleHi = 90.0;  // the non-right angles
};

struct Settings {
  std::string preset;
  uint64_t seed = 1;
  // The counting noise's own seed (0: the noise continues the seed's
  // stream): the same lines, background and truth under other noise.
  uint64_t noiseSeed = 0;
  std::string out;
  Beam beam = Beam::CuAlpha12;
  double wavelength = 0.8;  // synchrotron only
  double start = 10.0, finish = 90.0, step = 0.02;
  Instrument instrument;
  CellRange cell;
  double strongest = 20000.0;  // counts of the highest K-alpha1 line; 0: no lines
  double background = 150.0;   // counts at the high-angle end
  double hump = 0.3;           // amorphous hump, times the background
  double temperature = 3.0;    // overall B (Angstrom^2): intensities fall as exp(-2B s^2)
  bool noise = true;
  bool flat = false;    // a flat background, no hump
  double single = 0.0;  // two-theta of a single line instead of the crystal's
  int minimumLines = 0; // the preset's promise: at least this many K-alpha1 lines
};

constexpr size_t kMaxSteps = 8850;  // the program's room behind its lead-in points
constexpr double kMargin = 1.0;     // lines this far outside the scan still add their tails

// A lab diffractometer with a Cu tube: lines of 0.06 to 0.12 degrees.
Instrument labInstrument() {
  Instrument in;
  in.U = 0.004;
  in.V = -0.002;
  in.W = 0.002;
  in.strain = 0.015;
  in.size = 0.02;
  in.axial = 0.03;
  return in;
}

Settings simplePreset() {
  Settings s;
  s.instrument = labInstrument();
  s.cell = {Lattice::Tetragonal, 3.8, 4.6, 3.8, 4.6, 5.5, 7.0};
  return s;
}

Settings densePreset() {
  Settings s;
  s.start = 5.0;
  s.finish = 90.0;
  s.step = 0.01;
  s.instrument = labInstrument();
  s.instrument.U = 0.003;
  s.instrument.V = -0.0015;
  s.instrument.W = 0.0015;
  s.cell = {Lattice::Monoclinic, 8.0, 10.5, 6.5, 9.0, 9.0, 12.0, 95.0, 115.0};
  s.strongest = 30000.0;
  s.background = 250.0;
  s.hump = 0.4;
  s.minimumLines = 250;
  return s;
}

// A lab diffractometer behind a Johansson monochromator: K-alpha1 only,
// narrower lines, fewer counts.
Settings cuAlpha1Preset() {
  Settings s = densePreset();
  s.beam = Beam::CuAlpha1;
  s.instrument.U = 0.002;
  s.instrument.V = -0.001;
  s.instrument.W = 0.0012;
  s.instrument.strain = 0.01;
  s.instrument.size = 0.012;
  s.instrument.axial = 0.025;
  s.cell = {Lattice::Orthorhombic, 8.0, 10.0, 9.0, 11.0, 11.0, 13.0};
  s.strongest = 15000.0;
  s.background = 60.0;
  return s;
}

// A synchrotron beam of 0.8 Angstrom: no K-alpha2, lines of about 0.03
// degrees (three steps), a capillary's glass hump, many counts.
Settings synchrotronPreset() {
  Settings s;
  s.beam = Beam::Synchrotron;
  s.start = 3.0;
  s.finish = 40.0;
  s.step = 0.01;
  s.instrument.U = 0.0002;
  s.instrument.V = -0.0001;
  s.instrument.W = 0.0004;
  s.instrument.strain = 0.004;
  s.instrument.size = 0.012;
  s.instrument.axial = 0.005;
  s.cell = {Lattice::Monoclinic, 7.0, 9.0, 9.0, 11.0, 10.0, 12.0, 95.0, 110.0};
  s.strongest = 50000.0;
  s.background = 80.0;
  s.hump = 0.5;
  s.minimumLines = 250;
  return s;
}

// Nanocrystalline: a Lorentzian size width of 0.35 degrees growing as
// 1/cos(theta), over a wide range with few counts.
Settings broadPreset() {
  Settings s;
  s.finish = 120.0;
  s.instrument = labInstrument();
  s.instrument.W = 0.003;
  s.instrument.size = 0.35;
  s.cell = {Lattice::Cubic, 8.0, 8.6};
  s.strongest = 3000.0;
  s.background = 200.0;
  s.hump = 0.6;
  return s;
}

// Long axial tails: a large cell with many lines below 30 degrees, an
// instrument without secondary Soller slits.
Settings skewedPreset() {
  Settings s;
  s.start = 4.0;
  s.finish = 60.0;
  s.step = 0.01;
  s.instrument = labInstrument();
  s.instrument.axial = 0.10;
  s.cell = {Lattice::Orthorhombic, 12.0, 16.0, 6.0, 8.0, 9.0, 11.0};
  s.background = 300.0;
  return s;
}

// A short count: the strongest line 400 counts over 25.
Settings noisyPreset() {
  Settings s;
  s.instrument = labInstrument();
  s.cell = {Lattice::Orthorhombic, 5.0, 6.5, 6.0, 8.0, 7.0, 9.0};
  s.strongest = 400.0;
  s.background = 25.0;
  return s;
}

struct PresetEntry {
  const char* name;
  Settings (*make)();
};
constexpr PresetEntry kPresets[] = {
    {"cuka-simple", simplePreset},   {"cuka-dense", densePreset},
    {"cuka1-dense", cuAlpha1Preset}, {"mono-dense", synchrotronPreset},
    {"broad", broadPreset},          {"skewed", skewedPreset},
    {"noisy", noisyPreset},
};

// ---------------------------------------------------------------- options

const char* kUsage =
    "usage: generate_scan --preset NAME --out STEM [options]\n"
    "\n"
    "Writes STEM.xy, a diffractometer scan as two columns (two-theta in degrees,\n"
    "counts), and STEM.truth, every line in it: reflection number, kind (alpha1\n"
    "or alpha2), hkl, Bragg two-theta, two-theta of the line's maximum, its\n"
    "height there in counts (its own profile, over the background and the other\n"
    "lines), FWHM (degrees), Lorentzian fraction, reach of the axial tail\n"
    "(degrees), area (counts x degrees), background and the expected count at\n"
    "the maximum.\n"
    "\n"
    "  --preset NAME   cuka-simple  Cu K-alpha1+2, a small tetragonal cell, 10-90 deg\n"
    "                               by 0.02\n"
    "                  cuka-dense   Cu K-alpha1+2, a monoclinic cell, 250 or more\n"
    "                               lines, 5-90 by 0.01\n"
    "                  cuka1-dense  Cu K-alpha1 alone (monochromator), an orthorhombic\n"
    "                               cell, 5-90 by 0.01\n"
    "                  mono-dense   synchrotron-like: 0.8 Angstrom, no K-alpha2,\n"
    "                               narrow lines, 250 or more, 3-40 by 0.01\n"
    "                  broad        nanocrystalline Cu K-alpha1+2 lines, 10-120 by 0.02\n"
    "                  skewed       long low-angle tails of axial divergence, 4-60\n"
    "                               by 0.01\n"
    "                  noisy        a short count: strongest line 400 over 25\n"
    "  --out STEM      write STEM.xy and STEM.truth\n"
    "  --seed N        the cell, intensities and noise (default 1); the same seed\n"
    "                  gives the same bytes\n"
    "  --noise-seed K  the counting noise drawn from K (1 or more) instead: the same\n"
    "                  lines, background and truth as the seed's, with other noise\n"
    "  --radiation R   cuka (K-alpha1+2), cuka1 (K-alpha1 alone) or synchrotron\n"
    "  --wavelength L  the synchrotron's wavelength, 0.3 to 2 Angstrom\n"
    "  --range A:B     two-theta range (degrees)\n"
    "  --step S        step (degrees), 0.002 to 0.05; at most 8850 steps\n"
    "  --counts C      height of the strongest K-alpha1 line (0: background alone)\n"
    "  --background B  background counts at the high-angle end\n"
    "  --flat          a flat background of B, no hump\n"
    "  --caglioti U:V:W  Gaussian FWHM^2 = U tan^2 + V tan + W (degrees^2)\n"
    "  --lorentz X:Y   Lorentzian FWHM = X tan + Y / cos (degrees)\n"
    "  --axial A       axial tail reaching A cot(2 theta) degrees (0: none)\n"
    "  --single T      one line (and its K-alpha2) at two-theta T instead of the\n"
    "                  crystal's\n"
    "  --noise-free    write the expected counts, unrounded\n"
    "  --help          this text\n";

[[noreturn]] void usageError(const std::string& message) {
  draveko::fail(message + "\n(generate_scan --help lists the options)", draveko::kExitIo);
}

double parseNumber(const std::string& option, const std::string& text, double lo, double hi) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !(v >= lo && v <= hi))
    usageError(option + " needs a number from " + std::to_string(lo) + " to " +
               std::to_string(hi) + ", not '" + text + "'");
  return v;
}

// "A:B" or "A:B:C": the numbers between the colons.
std::vector<double> parseList(const std::string& option, const std::string& text, size_t count,
                              double lo, double hi) {
  std::vector<double> values;
  size_t from = 0;
  for (;;) {
    const size_t colon = text.find(':', from);
    values.push_back(parseNumber(option, text.substr(from, colon - from), lo, hi));
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  if (values.size() != count)
    usageError(option + " needs " + std::to_string(count) + " numbers separated by ':'");
  return values;
}

Settings presetNamed(const std::string& name) {
  for (const PresetEntry& p : kPresets)
    if (name == p.name) {
      Settings s = p.make();
      s.preset = name;
      return s;
    }
  std::string names;
  for (const PresetEntry& p : kPresets) names += std::string(names.empty() ? "" : ", ") + p.name;
  usageError("--preset must be one of " + names + ", not '" + name + "'");
}

// Applies one option with its value to the settings.
void applyOption(const std::string& a, const std::string& v, Settings& s) {
  if (a == "--seed") {
    const double seed = parseNumber(a, v, 0.0, 1e15);
    if (seed != std::floor(seed)) usageError("--seed needs a whole number, not '" + v + "'");
    s.seed = static_cast<uint64_t>(seed);
  } else if (a == "--noise-seed") {
    const double seed = parseNumber(a, v, 1.0, 1e15);
    if (seed != std::floor(seed)) usageError("--noise-seed needs a whole number, not '" + v + "'");
    s.noiseSeed = static_cast<uint64_t>(seed);
  } else if (a == "--out") {
    s.out = v;
  } else if (a == "--radiation") {
    if (v == "cuka") s.beam = Beam::CuAlpha12;
    else if (v == "cuka1") s.beam = Beam::CuAlpha1;
    else if (v == "synchrotron") s.beam = Beam::Synchrotron;
    else usageError("--radiation must be cuka, cuka1 or synchrotron, not '" + v + "'");
  } else if (a == "--wavelength") {
    s.wavelength = parseNumber(a, v, 0.3, 2.0);
  } else if (a == "--range") {
    const std::vector<double> r = parseList(a, v, 2, 1.0, 150.0);
    s.start = r[0];
    s.finish = r[1];
  } else if (a == "--step") {
    s.step = parseNumber(a, v, 0.002, 0.05);
  } else if (a == "--counts") {
    s.strongest = parseNumber(a, v, 0.0, 1e7);
  } else if (a == "--background") {
    s.background = parseNumber(a, v, 0.0, 1e6);
  } else if (a == "--caglioti") {
    const std::vector<double> c = parseList(a, v, 3, -1.0, 1.0);
    s.instrument.U = c[0];
    s.instrument.V = c[1];
    s.instrument.W = c[2];
  } else if (a == "--lorentz") {
    const std::vector<double> c = parseList(a, v, 2, 0.0, 2.0);
    s.instrument.strain = c[0];
    s.instrument.size = c[1];
  } else if (a == "--axial") {
    s.instrument.axial = parseNumber(a, v, 0.0, 0.5);
  } else if (a == "--single") {
    s.single = parseNumber(a, v, 1.0, 150.0);
  } else {
    usageError("unknown option " + a);
  }
}

// Returns false when only the help was asked for.
bool parseOptions(int argc, char** argv, Settings& s) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string preset;
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kUsage, stdout);
      return false;
    } else if (args[i] == "--preset" && i + 1 < args.size()) {
      preset = args[i + 1];
    }
  if (preset.empty()) usageError("--preset is required");
  s = presetNamed(preset);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--flat") s.flat = true;
    else if (a == "--noise-free") s.noise = false;
    else if (i + 1 >= args.size()) usageError("option " + a + " needs a value");
    else if (a == "--preset") ++i;
    else applyOption(a, args[++i], s);
  }
  if (s.out.empty()) usageError("--out is required");
  if (!(s.start < s.finish)) usageError("--range A:B needs A below B");
  const double steps = std::floor((s.finish - s.start) / s.step + 0.5) + 1.0;
  if (steps > static_cast<double>(kMaxSteps))
    usageError(std::to_string(static_cast<long>(steps)) + " steps: the program takes at most " +
               std::to_string(kMaxSteps) + " (a shorter range or a larger step)");
  if (s.single > 0.0 && (s.single < s.start || s.single > s.finish))
    usageError("--single must lie inside the range");
  return true;
}

// ---------------------------------------------------------------- the radiation

struct Wavelength {
  double lambda;
  double weight;  // intensity relative to K-alpha1
  const char* kind;
};

std::vector<Wavelength> wavelengthsOf(const Settings& s) {
  switch (s.beam) {
    case Beam::CuAlpha12:
      return {{kCuAlpha1, 1.0, "alpha1"}, {kCuAlpha2, kAlpha2Ratio, "alpha2"}};
    case Beam::CuAlpha1:
      return {{kCuAlpha1, 1.0, "alpha1"}};
    case Beam::Synchrotron:
      return {{s.wavelength, 1.0, "alpha1"}};
  }
  return {};
}

const char* radiationName(Beam beam) {
  switch (beam) {
    case Beam::CuAlpha12: return "cuka";
    case Beam::CuAlpha1: return "cuka1";
    case Beam::Synchrotron: return "synchrotron";
  }
  return "";
}

}  // namespace

namespace {

// ---------------------------------------------------------------- the crystal

struct Cell {
  Lattice lattice = Lattice::Orthorhombic;
  double a = 0.0, b = 0.0, c = 0.0, alpha = 90.0, beta = 90.0, gamma = 90.0;
};

const char* latticeName(Lattice l) {
  switch (l) {
    case Lattice::Cubic: return "cubic";
    case Lattice::Tetragonal: return "tetragonal";
    case Lattice::Orthorhombic: return "orthorhombic";
    case Lattice::Monoclinic: return "monoclinic";
    case Lattice::Triclinic: return "triclinic";
  }
  return "";
}

// Every length and angle is drawn whatever the lattice, so that the stream
// after the cell is the same for every preset.
Cell drawCell(const CellRange& r, Rng& rng) {
  Cell c;
  c.lattice = r.lattice;
  c.a = rng.uniform(r.aLo, r.aHi);
  c.b = rng.uniform(r.bLo, r.bHi);
  c.c = rng.uniform(r.cLo, r.cHi);
  const double alpha = rng.uniform(r.angleLo, r.angleHi);
  const double beta = rng.uniform(r.angleLo, r.angleHi);
  const double gamma = rng.uniform(r.angleLo, r.angleHi);
  if (r.lattice == Lattice::Cubic) c.b = c.c = c.a;
  if (r.lattice == Lattice::Tetragonal) c.b = c.a;
  if (r.lattice == Lattice::Monoclinic) c.beta = beta;
  if (r.lattice == Lattice::Triclinic) {
    c.alpha = alpha;
    c.beta = beta;
    c.gamma = gamma;
  }
  return c;
}

using Matrix = std::array<std::array<double, 3>, 3>;

// The reciprocal metric: 1/d^2 of (h k l) is h G* h, G* the inverse of the
// metric of the cell's edges.
Matrix reciprocalMetric(const Cell& c) {
  const double ca = cosOf(c.alpha * kRadiansPerDegree), cb = cosOf(c.beta * kRadiansPerDegree),
               cg = cosOf(c.gamma * kRadiansPerDegree);
  const Matrix g{{{c.a * c.a, c.a * c.b * cg, c.a * c.c * cb},
                  {c.a * c.b * cg, c.b * c.b, c.b * c.c * ca},
                  {c.a * c.c * cb, c.b * c.c * ca, c.c * c.c}}};
  Matrix cof{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      cof[i][j] = g[i1][j1] * g[i2][j2] - g[i1][j2] * g[i2][j1];
    }
  const double det = g[0][0] * cof[0][0] + g[0][1] * cof[0][1] + g[0][2] * cof[0][2];
  Matrix inv{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inv[i][j] = cof[j][i] / det;
  return inv;
}

struct Reflection {
  int h = 0, k = 0, l = 0;
  double q = 0.0;          // 1/d^2
  double intensity = 0.0;  // |F|^2 summed over the reflections of this d
};

double inverseSquare(const Matrix& m, int h, int k, int l) {
  const double v[3] = {static_cast<double>(h), static_cast<double>(k), static_cast<double>(l)};
  double q = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) q += v[i] * m[i][j] * v[j];
  return q;
}

// One reflection of each Friedel pair (h k l and -h -k -l reflect alike)
// with 1/d^2 within [qLow, qHigh], each with |F|^2 from Wilson's
// exponential distribution.
std::vector<Reflection> enumerateReflections(const Cell& c, double qLow, double qHigh, Rng& rng) {
  const Matrix m = reciprocalMetric(c);
  const double reach = std::sqrt(qHigh);
  const int hMax = static_cast<int>(c.a * reach) + 1, kMax = static_cast<int>(c.b * reach) + 1,
            lMax = static_cast<int>(c.c * reach) + 1;
  std::vector<Reflection> list;
  for (int h = 0; h <= hMax; ++h)
    for (int k = h == 0 ? 0 : -kMax; k <= kMax; ++k)
      for (int l = (h == 0 && k == 0) ? 1 : -lMax; l <= lMax; ++l) {
        const double q = inverseSquare(m, h, k, l);
        if (q >= qLow && q <= qHigh) list.push_back({h, k, l, q, rng.exponential()});
      }
  return list;
}

// Reflections of one d (symmetry makes them equal to the last bits) become
// one line: their intensities add up, the first hkl names it.
std::vector<Reflection> mergeEqualSpacings(std::vector<Reflection> list) {
  std::sort(list.begin(), list.end(), [](const Reflection& x, const Reflection& y) {
    if (x.q != y.q) return x.q < y.q;
    return std::array<int, 3>{x.h, x.k, x.l} < std::array<int, 3>{y.h, y.k, y.l};
  });
  std::vector<Reflection> merged;
  for (const Reflection& r : list) {
    if (!merged.empty() && r.q - merged.back().q <= 1e-10 * r.q)
      merged.back().intensity += r.intensity;
    else
      merged.push_back(r);
  }
  return merged;
}

// 1/d^2 of the line a wavelength puts at two-theta (degrees).
double inverseSquareAt(double twoTheta, double lambda) {
  const double s = sinOf(0.5 * twoTheta * kRadiansPerDegree);
  return 4.0 * s * s / (lambda * lambda);
}

std::vector<Reflection> crystalReflections(const Settings& s, const Cell& cell, Rng& rng) {
  const double lambda = wavelengthsOf(s).front().lambda;
  if (s.single > 0.0) return {{0, 0, 0, inverseSquareAt(s.single, lambda), 1.0}};
  const double low = std::max(0.5, s.start - kMargin), high = std::min(150.0, s.finish + kMargin);
  return mergeEqualSpacings(enumerateReflections(cell, inverseSquareAt(low, lambda),
                                                 inverseSquareAt(high, lambda), rng));
}

// ---------------------------------------------------------------- the lines

struct Line {
  int reflection = 0;  // shared by a K-alpha1 line and its companion
  const char* kind = "alpha1";
  int h = 0, k = 0, l = 0;
  double bragg = 0.0;  // two-theta, degrees
  LineShape shape;
  double area = 0.0;  // counts x degrees
  // Where its profile is highest, and what the scan expects there.
  double top = 0.0, height = 0.0, background = 0.0, expected = 0.0;
};

// Lorentz and polarisation: (1 + cos^2 2theta) / (sin^2 theta cos theta) for
// a tube's unpolarised beam; a synchrotron's beam is polarised in the
// diffraction plane's normal, which leaves 1 for the polarisation.
double lorentzPolarisation(double twoTheta, Beam beam) {
  const double theta = 0.5 * twoTheta * kRadiansPerDegree;
  const double s = sinOf(theta), c = cosOf(theta), cos2 = 1.0 - 2.0 * s * s;
  const double polarisation = beam == Beam::Synchrotron ? 1.0 : 0.5 * (1.0 + cos2 * cos2);
  return polarisation / (s * s * c);
}

std::vector<Line> linesOf(const Settings& s, const std::vector<Reflection>& reflections) {
  const std::vector<Wavelength> waves = wavelengthsOf(s);
  std::vector<Line> lines;
  for (size_t r = 0; r < reflections.size(); ++r) {
    const Reflection& x = reflections[r];
    const double d = 1.0 / std::sqrt(x.q);
    const double first = braggTwoTheta(d, waves.front().lambda);
    // s^2 = (sin theta / lambda)^2 = 1/(4 d^2).
    const double strength = x.intensity * lorentzPolarisation(first, s.beam) *
                            expOf(-2.0 * s.temperature * 0.25 * x.q);
    for (const Wavelength& w : waves) {
      const double tt = braggTwoTheta(d, w.lambda);
      if (tt <= 0.0 || tt < s.start - kMargin || tt > s.finish + kMargin) continue;
      Line line;
      line.reflection = static_cast<int>(r) + 1;
      line.kind = w.kind;
      line.h = x.h;
      line.k = x.k;
      line.l = x.l;
      line.bragg = tt;
      line.shape = shapeAt(s.instrument, tt);
      line.area = strength * w.weight;
      lines.push_back(line);
    }
  }
  return lines;
}

// Heights per unit area, then every area scaled so that the highest K-alpha1
// line inside the scan has `strongest` counts.
void scaleLines(const Settings& s, std::vector<Line>& lines) {
  double highest = 0.0;
  for (Line& line : lines) {
    const double offset = profileTop(line.shape);
    line.top = line.bragg + offset;
    line.height = line.area * lineProfile(line.shape, offset);
    const bool inside = line.top >= s.start && line.top <= s.finish;
    if (std::string(line.kind) == "alpha1" && inside) highest = std::max(highest, line.height);
  }
  const double factor = highest > 0.0 ? s.strongest / highest : 0.0;
  for (Line& line : lines) {
    line.area *= factor;
    line.height *= factor;
  }
}

// ---------------------------------------------------------------- the scan

// A background falling from 1.8 to 1 times B over the range, and an
// amorphous hump where glass or a binder scatters (d of about 4.1
// Angstrom), `humpScale` times the preset's.
double backgroundAt(const Settings& s, double humpScale, double tt) {
  if (s.flat) return s.background;
  const double u = (tt - s.start) / (s.finish - s.start);
  const double falling = s.background * (1.8 - 1.4 * u + 0.6 * u * u);
  const double lambda = wavelengthsOf(s).front().lambda;
  const double centre = braggTwoTheta(4.1, lambda), width = 5.0 * lambda / kCuAlpha1;
  const double x = (tt - centre) / width;
  return falling + s.hump * humpScale * s.background * expOf(-kLn2 * x * x);
}

double linesAt(const std::vector<Line>& lines, double tt) {
  double sum = 0.0;
  for (const Line& line : lines) sum += line.area * lineProfile(line.shape, tt - line.bragg);
  return sum;
}

struct Scan {
  std::vector<double> twoTheta, expected, counts;
};

Scan drawScan(const Settings& s, double humpScale, std::vector<Line>& lines, Rng& rng) {
  Scan scan;
  const size_t steps = static_cast<size_t>(std::floor((s.finish - s.start) / s.step + 0.5)) + 1;
  for (size_t i = 0; i < steps; ++i) {
    const double tt = s.start + static_cast<double>(i) * s.step;
    scan.twoTheta.push_back(tt);
    scan.expected.push_back(backgroundAt(s, humpScale, tt) + linesAt(lines, tt));
  }
  for (double e : scan.expected) scan.counts.push_back(s.noise ? poissonCount(e, rng) : e);
  for (Line& line : lines) {
    line.background = backgroundAt(s, humpScale, line.top);
    line.expected = line.background + linesAt(lines, line.top);
  }
  return scan;
}

// ---------------------------------------------------------------- files

FILE* openOutput(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) draveko::fail("cannot create " + path, draveko::kExitIo);
  return f;
}

void closeOutput(FILE* f, const std::string& path) {
  if (std::ferror(f) != 0 || std::fclose(f) != 0)
    draveko::fail("cannot write " + path, draveko::kExitIo);
}

void writeScan(const Settings& s, const Scan& scan) {
  const std::string path = s.out + ".xy";
  FILE* f = openOutput(path);
  std::fprintf(f, "# generated scan: two-theta (degrees), counts\n");
  for (size_t i = 0; i < scan.counts.size(); ++i)
    std::fprintf(f, s.noise ? "%.5f %.0f\n" : "%.5f %.3f\n", scan.twoTheta[i], scan.counts[i]);
  closeOutput(f, path);
}

void writeTruthHeader(FILE* f, const Settings& s, const Cell& cell, size_t steps) {
  const std::vector<Wavelength> waves = wavelengthsOf(s);
  std::fprintf(f, "# generate_scan truth\n# preset %s %llu\n", s.preset.c_str(),
               static_cast<unsigned long long>(s.seed));
  std::fprintf(f, "# radiation %s %.6f %.6f %.2f\n", radiationName(s.beam), waves[0].lambda,
               waves.size() > 1 ? waves[1].lambda : 0.0, waves.size() > 1 ? waves[1].weight : 0.0);
  std::fprintf(f, "# scan %.5f %.5f %.5f %zu\n", s.start, s.start + static_cast<double>(steps - 1) * s.step,
               s.step, steps);
  if (s.single > 0.0)
    std::fprintf(f, "# cell single line\n");
  else
    std::fprintf(f, "# cell %s %.4f %.4f %.4f %.3f %.3f %.3f\n", latticeName(cell.lattice), cell.a,
                 cell.b, cell.c, cell.alpha, cell.beta, cell.gamma);
  const Instrument& in = s.instrument;
  std::fprintf(f, "# instrument %.6f %.6f %.6f %.5f %.5f %.5f\n", in.U, in.V, in.W, in.strain,
               in.size, in.axial);
  std::fprintf(f, "# columns reflection kind h k l bragg top height fwhm eta reach area "
                  "background expected\n");
}

void writeTruth(const Settings& s, const Cell& cell, const std::vector<Line>& lines, size_t steps) {
  const std::string path = s.out + ".truth";
  FILE* f = openOutput(path);
  writeTruthHeader(f, s, cell, steps);
  for (const Line& x : lines)
    std::fprintf(f, "%5d %-6s %3d %3d %3d %10.5f %10.5f %12.3f %9.6f %7.5f %9.6f %14.5f %10.3f %12.3f\n",
                 x.reflection, x.kind, x.h, x.k, x.l, x.bragg, x.top, x.height, x.shape.fwhm,
                 x.shape.eta, x.shape.reach, x.area, x.background, x.expected);
  closeOutput(f, path);
}

int alpha1LinesInside(const Settings& s, const std::vector<Line>& lines) {
  int n = 0;
  for (const Line& line : lines)
    if (std::string(line.kind) == "alpha1" && line.top >= s.start && line.top <= s.finish) ++n;
  return n;
}

// Mixed into a noise seed, so that noise seed K does not draw the numbers
// from which seed K draws its cell and intensities.
constexpr uint64_t kNoiseStream = 0x6E6F697365000000ull;

int generate(const Settings& s) {
  Rng rng(s.seed);
  const Cell cell = drawCell(s.cell, rng);
  const std::vector<Reflection> reflections = crystalReflections(s, cell, rng);
  std::vector<Line> lines = s.strongest > 0.0 ? linesOf(s, reflections) : std::vector<Line>();
  scaleLines(s, lines);
  const int count = alpha1LinesInside(s, lines);
  if (s.single == 0.0 && s.strongest > 0.0 && count < s.minimumLines)
    draveko::fail("the cell of seed " + std::to_string(s.seed) + " gives " + std::to_string(count) +
                      " lines, fewer than the " + std::to_string(s.minimumLines) +
                      " the preset promises",
                  draveko::kExitIo);
  const double humpScale = rng.uniform(0.7, 1.3);
  Rng noise(s.noiseSeed ^ kNoiseStream);
  const Scan scan = drawScan(s, humpScale, lines, s.noiseSeed > 0 ? noise : rng);
  writeScan(s, scan);
  writeTruth(s, cell, lines, scan.counts.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Settings s;
    if (!parseOptions(argc, argv, s)) return 0;
    return generate(s);
  } catch (const draveko::RunError& e) {
    std::fprintf(stderr, "generate_scan: %s\n", e.what());
    return e.status();
  }
}
