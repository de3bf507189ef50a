// generate_job: writes a ready job folder for the peak finding program, with
// a pattern whose reflections are known, so that a run can be checked
// against the truth.
//
//   generate_job --kind film|diffractometer --out DIR [--job NAME] [--seed N]
//                [--preset mixed|sparse|silicon|noisy|dense|weak] [--ibroad N]
//                [--alpha2 0|1] [--skew 0|1] [--noise F]
//
// DIR receives draveko.mem, <NAME>.fix, <NAME>.npi and <NAME>.truth. Every
// record goes through the program's own layout engine and unit table, so the
// files have exactly the columns and CR LF line ends the program reads.
//
// The same options give the same bytes on every machine: the generator draws
// from its own splitmix64 stream and computes with + - * / and sqrt only
// (IEEE 754 rounds these exactly); no std:: distributions, no libm
// transcendentals, whose results differ between library versions.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/peak_shape.h"
#include "driver/parameters.h"
#include "pattern/capacities.h"
#include "pattern/geometry.h"
#include "records/fail.h"
#include "records/layout.h"
#include "records/units.h"

namespace {

using draveko::Layout;
using draveko::Units;
using draveko::Value;

// ---------------------------------------------------------------- numbers

// splitmix64: tiny, well mixed, and the same on every platform.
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
  // Uniform integer in [0, n).
  int below(int n) { return static_cast<int>(uniform() * n); }
  // Standard normal as the Irwin-Hall sum of twelve uniforms: mean 0,
  // variance 1, tails cut at 6 sigma. Needs no log or cos.
  double normal() {
    double s = 0.0;
    for (int i = 0; i < 12; ++i) s += uniform();
    return s - 6.0;
  }

 private:
  uint64_t state_;
};

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadPerDeg = kPi / 180.0;

// sin by its Taylor series; |x| <= pi/2 here (theta below 90 degrees), where
// 30 terms are far more than double precision needs.
double sinRad(double x) {
  double term = x, sum = x;
  for (int n = 1; n < 30; ++n) {
    term *= -x * x / ((2.0 * n) * (2.0 * n + 1.0));
    sum += term;
  }
  return sum;
}
double cosRad(double x) {
  double s = sinRad(x);
  return std::sqrt(1.0 - s * s);  // |x| <= pi/2: cos is not negative
}
double tanRad(double x) { return sinRad(x) / cosRad(x); }
// asin by Newton's method on sinRad, a fixed number of steps from y
// (0 <= y <= 0.95 here: Bragg angles below about 72 degrees).
double asinRad(double y) {
  double x = y;
  for (int i = 0; i < 12; ++i) x -= (sinRad(x) - y) / cosRad(x);
  return x;
}

double roundTo(double v, double unit) { return std::floor(v / unit + 0.5) * unit; }

// ---------------------------------------------------------------- options

enum class Kind { Film, Diffractometer };
enum class Preset { Mixed, Sparse, Silicon, Noisy, Dense, Weak };

struct Options {
  Kind kind = Kind::Film;
  bool kindGiven = false;
  std::string out;
  std::string job;
  uint64_t seed = 1;
  Preset preset = Preset::Mixed;
  int ibroad = 1;
  int alpha2 = -1;  // -1: the kind's default (film 0, diffractometer 1)
  int skew = 1;
  double noise = 0.0;  // 0: the preset's default (noisy 8, the others 1)
};

const char* kUsage =
    "usage: generate_job --kind film|diffractometer --out DIR [options]\n"
    "\n"
    "Writes a job folder for the peak finding program: draveko.mem, NAME.fix\n"
    "(keyword parameters), NAME.npi (the pattern) and NAME.truth (the generated\n"
    "reflections: two-theta, height above background, half width at half\n"
    "maximum in degrees, kind, point number, clipped flag).\n"
    "\n"
    "  --kind K      film: a scanned Guinier film (focal line, dark part,\n"
    "                clipped tops); diffractometer: Cu K-alpha steps 10-95 deg\n"
    "  --out DIR     the folder to write (created when missing)\n"
    "  --job NAME    job name (default FILM or DIFFR)\n"
    "  --seed N      random seed (default 1); the same seed gives the same bytes\n"
    "  --preset P    mixed (default): isolated, overlapping, weak and (film)\n"
    "                clipped reflections; sparse: isolated reflections only;\n"
    "                silicon: the lines of the silicon powder standard;\n"
    "                noisy: mixed with eight times the noise; dense: many\n"
    "                lines of all heights, packed close, strongest 40000\n"
    "                counts (diffractometer); weak: a few strong lines and\n"
    "                many of 2 to 20 noise levels\n"
    "  --ibroad N    line broadening 1..4 (default 1): widths and HWBST times N\n"
    "  --alpha2 0|1  diffractometer only: K-alpha2 companions (default 1)\n"
    "  --skew 0|1    low-angle asymmetry below 30 deg two-theta (default 1)\n"
    "  --noise F     noise times F, 0.1..20 (default 1; noisy 8)\n"
    "  --help        this text\n";

[[noreturn]] void usageError(const std::string& message) {
  draveko::fail(message + "\n(generate_job --help lists the options)", draveko::kExitIo);
}

long long parseInteger(const std::string& opt, const std::string& text, long long lo,
                       long long hi) {
  if (text.empty() || text.size() > 18) usageError(opt + " needs a number, not '" + text + "'");
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') usageError(opt + " needs a number, not '" + text + "'");
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi)
    usageError(opt + " must lie between " + std::to_string(lo) + " and " + std::to_string(hi));
  return v;
}

// A real option value between lo and hi (`range` says which, for the message).
double parseReal(const std::string& opt, const std::string& text, double lo, double hi,
                 const char* range) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !(v >= lo && v <= hi))
    usageError(opt + " needs a number from " + range + ", not '" + text + "'");
  return v;
}

Preset presetNamed(const std::string& v) {
  if (v == "mixed") return Preset::Mixed;
  if (v == "sparse") return Preset::Sparse;
  if (v == "silicon") return Preset::Silicon;
  if (v == "noisy") return Preset::Noisy;
  if (v == "dense") return Preset::Dense;
  if (v == "weak") return Preset::Weak;
  usageError("--preset must be mixed, sparse, silicon, noisy, dense or weak, not '" + v + "'");
}

// One option `a` with its value `v`.
void parseOption(const std::string& a, const std::string& v, Options& o) {
  if (a == "--kind") {
    if (v == "film") o.kind = Kind::Film;
    else if (v == "diffractometer") o.kind = Kind::Diffractometer;
    else usageError("--kind must be film or diffractometer, not '" + v + "'");
    o.kindGiven = true;
  } else if (a == "--out") {
    o.out = v;
  } else if (a == "--job") {
    o.job = v;
  } else if (a == "--seed") {
    o.seed = static_cast<uint64_t>(parseInteger(a, v, 0, 999999999999999999LL));
  } else if (a == "--preset") {
    o.preset = presetNamed(v);
  } else if (a == "--ibroad") {
    o.ibroad = static_cast<int>(parseInteger(a, v, 1, 4));
  } else if (a == "--alpha2") {
    o.alpha2 = static_cast<int>(parseInteger(a, v, 0, 1));
  } else if (a == "--skew") {
    o.skew = static_cast<int>(parseInteger(a, v, 0, 1));
  } else if (a == "--noise") {
    o.noise = parseReal(a, v, 0.1, 20.0, "0.1 to 20");
  } else {
    usageError("unknown option " + a);
  }
}

// The required options present, the job name usable, the defaults that
// depend on the kind and the preset filled in.
void completeOptions(Options& o) {
  if (!o.kindGiven) usageError("--kind is required");
  if (o.out.empty()) usageError("--out is required");
  if (o.job.empty()) o.job = o.kind == Kind::Film ? "FILM" : "DIFFR";
  // The job name is one record of 40 columns and the stem of every file name.
  if (o.job.size() > 40) usageError("--job: at most 40 characters");
  for (char c : o.job)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'))
      usageError("--job: letters, digits, '_' and '-' only");
  if (o.alpha2 < 0) o.alpha2 = o.kind == Kind::Diffractometer ? 1 : 0;
  if (o.noise == 0.0) o.noise = o.preset == Preset::Noisy ? 8.0 : 1.0;
  if (o.kind == Kind::Film && o.alpha2 == 1)
    usageError("--alpha2 1 needs --kind diffractometer: the film camera's monochromator passes "
               "alpha1 only, and the program strips alpha2 only from diffractometer data");
}

// Returns false when only the help was asked for.
bool parseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return false;
    }
    if (i + 1 >= argc) usageError("option " + a + " needs a value");
    parseOption(a, argv[++i], o);
  }
  completeOptions(o);
  return true;
}

// ---------------------------------------------------------------- instrument

// Cu K-alpha wavelengths (Angstrom) and the alpha2/alpha1 intensity ratio.
constexpr double kLambda1 = 1.540562;
constexpr double kLambda2 = 1.544390;
constexpr double kAlpha2Ratio = 0.5;

// The program's peak shape: H / (1 + W (x/HW)^2)^2 has half its height at
// x = HW, W the shape factor in double precision (companion/common/peak_shape.h).
using draveko::tool::kHalfHeightWidthFactorDouble;
// Below this two-theta the program treats lines as skew (SKWPOS), and ties
// the skew to the width as 160/HW^2 per tan(theta)/STEPW^2; the generated
// lines carry that same asymmetry so that the program's model fits them.
constexpr double kSkewBelow = 30.0;
constexpr double kSkewTie = 160.0;

// The program's noise measure: the spread of observed minus 7-point smoothed
// values (sqrt(2/3) of the point noise) times FACSTD.
constexpr double kFacstd = 2.0;
constexpr double kSmoothResidual = 0.81649658;  // sqrt(2/3)

// Film: a Guinier film scanned every 0.01 degree. The film form holds
// kMaxPoints values; the point count is below that so that the last
// background sample still lies inside the sample table.
constexpr int kFilmPoints = 8900;
constexpr double kFilmStep = 0.01;
constexpr double kFocalTwoTheta = 0.0;  // the focal line is the primary beam
constexpr double kFocalFirst = 60.0, kFocalLast = 90.0;  // where the reader looks for it
constexpr double kFocalHeightLo = 700.0, kFocalHeightHi = 800.0;
// The dark part of the film behind the beam stop, in points after the focal
// line: it rises, stays dark, and falls below 70 around +600 (the reader
// skips from +500 in steps of 20 while the film is at least 70).
constexpr double kDarkRise = 100.0, kDarkRiseLen = 60.0;
constexpr double kDarkFall = 440.0, kDarkFallLen = 200.0;
constexpr double kDarkLevelLo = 320.0, kDarkLevelHi = 420.0;
// Diffraction lines start this far behind the end of the dark part.
constexpr double kFilmLeadIn = 160.0;
// The densitometer saturates: values are cut at kFilmSaturation. A stretch
// counts as truncated only where the values exceed TRUNC, so TRUNC lies just
// below the saturation level.
constexpr double kFilmSaturation = 950.0;
constexpr double kFilmTrunc = 949.0;
// Grain noise of the film, Poisson-like: variance kFilmGain * intensity.
constexpr double kFilmGain = 0.005;
constexpr double kFilmFullScale = 700.0;  // height of the strongest unclipped lines
// Half width (points) widening with tan(theta): sqrt(A + B tan^2).
constexpr double kFilmWidthA = 20.25, kFilmWidthB = 9.0;

// Diffractometer: Cu K-alpha, 10-95 degrees in 0.01 degree steps (8501
// steps; the program has room for kMaxMeasuredSteps behind the
// kLeadInPoints the transformation puts in front of them).
constexpr double kScanStart = 10.0, kScanFinish = 95.0, kScanStep = 0.01, kScanTime = 2.0;
constexpr double kDiffrLeadIn = 100.0;  // steps before the first line
constexpr double kDiffrFullScale = 12000.0;  // counts of the strongest alpha1 line
// A dense scan counts longer: its strongest line has 40000 counts, so that
// the counting noise is a few hundredths on the program's 0..100 scale.
constexpr double kDenseFullScale = 40000.0;
constexpr double kDiffrWidthA = 18.0, kDiffrWidthB = 30.0;
// The transformation scales the counts to 100, puts a reference line of 111
// in front of them, and nothing reaches this.
constexpr double kDiffrTrunc = 200.0;

// Amorphous hump of the background (two-theta centre and half width in
// degrees); the AMORPH interval spans twice its half width on either side.
constexpr double kHumpCentre = 24.0, kHumpWidth = 6.0;
constexpr double kFilmHumpHeight = 10.0, kDiffrHumpHeight = 70.0;
constexpr double kCurv = 1.0;

// Clusters of lines keep this many half widths of free space on either side,
// so that the tails of a strong line have fallen into the noise before the
// next group begins.
constexpr double kIsolation = 12.0;
// A dense pattern keeps only this much: tails of neighbouring clusters
// overlap and peak groups hold several clusters.
constexpr double kDenseIsolation = 3.0;
// Dense heights run from this fraction of the full scale upwards, most of
// them weak (the fourth power of a uniform number).
constexpr double kDenseFloor = 0.002;

// ---------------------------------------------------------------- the pattern

struct Peak {
  double point;            // position in the pattern's own point numbering
  double height;           // above the background, in the file's units
  double hw;               // half width at half maximum, points
  double skewCoefficient;  // asymmetry coefficient (0: symmetric)
  const char* kind;
  bool clipped = false;
};

// The program's squared Lorentzian with its tied low-angle asymmetry: the
// low-angle side (x <= 0) raised, the high-angle side lowered, cut at 0.
double peakValue(const Peak& p, double x) {
  const double u = x / p.hw;
  const double d = 1.0 + kHalfHeightWidthFactorDouble * u * u;
  double v = p.height / (d * d);
  if (p.skewCoefficient > 0.0) {
    const double x2 = x * x;
    double f = x > 0.0 ? 1.0 - p.skewCoefficient * x2
                       : 1.0 - p.skewCoefficient * (x2 * x2 / (25.0 * p.hw * p.hw) - x2);
    if (f < 0.0) f = 0.0;
    v *= f;
  }
  return v;
}

// What the generator needs to know about one kind of data.
struct Geometry {
  Kind kind;
  double step;
  double zeroPoint;       // point at two-theta 0 (film) or of the first step
  double zeroTwoTheta;    // two-theta at zeroPoint
  double firstLine, lastLine;  // range for line centres, in points
  int ibroad;
  bool skew;
  double noise = 1.0;  // noise times this

  double twoTheta(double point) const { return zeroTwoTheta + (point - zeroPoint) * step; }
  double point(double twoTheta) const { return zeroPoint + (twoTheta - zeroTwoTheta) / step; }
  double halfWidth(double point) const {
    const double t = tanRad(0.5 * twoTheta(point) * kRadPerDeg);
    const double a = kind == Kind::Film ? kFilmWidthA : kDiffrWidthA;
    const double b = kind == Kind::Film ? kFilmWidthB : kDiffrWidthB;
    return ibroad * std::sqrt(a + b * t * t);
  }
  double skewAt(double point, double hw) const {
    const double tt = twoTheta(point);
    if (!skew || tt >= kSkewBelow || tt <= 0.0) return 0.0;
    const double tanth = tanRad(0.5 * tt * kRadPerDeg) / (step * step);
    return kSkewTie / (hw * hw * tanth);
  }
  // Background, in the file's units (film values or counts).
  double background(double point) const {
    double tt = twoTheta(point);
    if (tt < 0.0) tt = 0.0;
    const double h = (tt - kHumpCentre) / kHumpWidth;
    const double hump = 1.0 / ((1.0 + h * h) * (1.0 + h * h));
    if (kind == Kind::Film) {
      const double a = tt / 12.0;
      return 18.0 + 14.0 / (1.0 + a) + kFilmHumpHeight * hump;
    }
    const double a = tt / 9.0;
    return 110.0 + 700.0 / (1.0 + a * a) + kDiffrHumpHeight * hump;
  }
  // The noise measure the program will find near this point (file units).
  double noiseLevel(double point) const {
    const double pointNoise = kind == Kind::Film ? std::sqrt(kFilmGain * background(point))
                                                 : std::sqrt(background(point));
    return kFacstd * kSmoothResidual * pointNoise * noise;
  }
  // Shift of the K-alpha2 line from its alpha1 line, in points (Bragg's law).
  double alpha2Shift(double point) const {
    const double theta1 = 0.5 * twoTheta(point) * kRadPerDeg;
    const double theta2 = asinRad(kLambda2 / kLambda1 * sinRad(theta1));
    return 2.0 * (theta2 - theta1) / kRadPerDeg / step;
  }
};

enum class Feature { Single, Pair, Triple, Weak, Clipped, Faint };

std::vector<Feature> featuresOf(Preset preset, Kind kind) {
  std::vector<std::pair<Feature, int>> mix;
  if (preset == Preset::Sparse) {
    mix = {{Feature::Single, 10}};
  } else if (preset == Preset::Weak) {
    mix = {{Feature::Single, 6}, {Feature::Faint, 20}};
  } else if (preset == Preset::Dense) {
    mix = {{Feature::Single, 40}, {Feature::Pair, 12}, {Feature::Triple, 6}, {Feature::Weak, 6}};
    if (kind == Kind::Film) mix.push_back({Feature::Clipped, 3});
  } else {
    mix = {{Feature::Single, 10}, {Feature::Pair, 3}, {Feature::Triple, 1}, {Feature::Weak, 4}};
    if (kind == Kind::Film) mix.push_back({Feature::Clipped, 3});
  }
  std::vector<Feature> f;
  for (auto [what, n] : mix) f.insert(f.end(), static_cast<size_t>(n), what);
  return f;
}

// Line positions inside a feature, in half widths from its first line.
// Dense pairs and triples come closer, some of them too close to resolve.
std::vector<double> offsetsOf(Feature f, Preset preset, Rng& rng) {
  if (preset == Preset::Dense && f == Feature::Pair) return {0.0, rng.uniform(1.2, 4.0)};
  if (preset == Preset::Dense && f == Feature::Triple) {
    double a = rng.uniform(1.5, 3.6);
    return {0.0, a, a + rng.uniform(1.5, 3.6)};
  }
  switch (f) {
    case Feature::Pair:  // 1.2 to 2 full widths apart: overlapping, mostly resolved
      return {0.0, rng.uniform(2.4, 4.0)};
    case Feature::Triple: {
      double a = rng.uniform(2.6, 3.6);
      return {0.0, a, a + rng.uniform(2.6, 3.6)};
    }
    default:
      return {0.0};
  }
}

// How the lines of a preset are drawn.
struct LineDraw {
  double fullScale;  // height of the strongest lines, file units
  double isolation;  // half widths of free room either side of a feature
  bool dense;        // heights from the dense distribution
};

LineDraw lineDrawOf(const Geometry& g, Preset preset) {
  const bool dense = preset == Preset::Dense;
  const double fullScale = g.kind == Kind::Film ? kFilmFullScale
                           : dense             ? kDenseFullScale
                                               : kDiffrFullScale;
  return {fullScale, dense ? kDenseIsolation : kIsolation, dense};
}

// A dense pattern's height: from kDenseFloor of the full scale upwards,
// most of them weak (the fourth power of a uniform number).
double denseHeight(const LineDraw& d, Rng& rng) {
  const double u = rng.uniform();
  return d.fullScale * (kDenseFloor + (1.0 - kDenseFloor) * u * u * u * u);
}

// The height of line j of a feature, at `point`; `previous` is the height
// of the line placed before it.
double featureLineHeight(Feature f, size_t j, double point, double previous, const LineDraw& d,
                         const Geometry& g, Rng& rng) {
  switch (f) {
    case Feature::Single: return d.dense ? denseHeight(d, rng) : d.fullScale * rng.uniform(0.12, 1.0);
    case Feature::Pair:
      return j == 0 ? (d.dense ? denseHeight(d, rng) : d.fullScale * rng.uniform(0.2, 0.9))
                    : previous * rng.uniform(0.3, 1.0);
    case Feature::Triple: return d.dense ? denseHeight(d, rng) : d.fullScale * rng.uniform(0.15, 0.7);
    case Feature::Faint:  // around the detection limit of 5 noise levels
      return g.noiseLevel(point) * rng.uniform(2.0, 20.0);
    case Feature::Weak:  // a few noise levels: some go to the small-group estimate
      return g.noiseLevel(point) * rng.uniform(6.0, 12.0);
    case Feature::Clipped:  // the top, with background, well above saturation
      return kFilmSaturation * rng.uniform(1.2, 1.6) - g.background(point);
  }
  return 0.0;
}

// An alpha1 line with the width and the skew of its place.
Peak alpha1Line(const Geometry& g, double point, double height, bool clipped) {
  Peak p;
  p.point = point;
  p.hw = g.halfWidth(point);
  p.height = height;
  p.skewCoefficient = g.skewAt(point, p.hw);
  p.kind = "alpha1";
  p.clipped = clipped;
  return p;
}

// Silicon powder standard, a = 5.43102 A, diamond structure: lines
// h^2+k^2+l^2 with approximate relative intensities for Cu K-alpha1, those
// between firstLine and lastLine.
std::vector<Peak> siliconLines(const Geometry& g, double fullScale) {
  constexpr double kSiliconCell = 5.43102;
  const std::pair<int, double> kSilicon[] = {{3, 100.0}, {8, 55.0},  {11, 30.0},
                                             {16, 6.0},  {19, 11.0}, {24, 12.0},
                                             {27, 6.0},  {32, 3.0},  {35, 5.0}};
  std::vector<Peak> lines;
  for (auto [s, rel] : kSilicon) {
    const double d = kSiliconCell / std::sqrt(static_cast<double>(s));
    const double twoTheta = 2.0 * asinRad(kLambda1 / (2.0 * d)) / kRadPerDeg;
    const double point = g.point(twoTheta);
    if (point >= g.firstLine && point <= g.lastLine)
      lines.push_back(alpha1Line(g, point, fullScale * rel / 100.0, false));
  }
  return lines;
}

// The room a feature takes: its lines, the largest alpha2 shift and the
// free room either side, reckoned with the widest lines.
double featureExtent(const std::vector<double>& offsets, double hwMax, double shiftMax,
                     double isolation) {
  return offsets.back() * hwMax + shiftMax + 2.0 * isolation * hwMax;
}

// The features of the preset in random order with their line offsets, as
// many as there is room for, and the room they need.
struct FeatureList {
  std::vector<Feature> features;
  std::vector<std::vector<double>> offsets;
  double needed = 0.0;
};
FeatureList drawFeatures(const Geometry& g, Preset preset, const LineDraw& d, double hwMax,
                         double shiftMax, Rng& rng) {
  FeatureList l;
  l.features = featuresOf(preset, g.kind);
  for (size_t i = l.features.size(); i > 1; --i)  // Fisher-Yates
    std::swap(l.features[i - 1], l.features[static_cast<size_t>(rng.below(static_cast<int>(i)))]);
  for (Feature f : l.features) l.offsets.push_back(offsetsOf(f, preset, rng));
  for (size_t i = 0; i < l.features.size(); ++i)
    l.needed += featureExtent(l.offsets[i], hwMax, shiftMax, d.isolation);
  // Broad lines leave room for fewer features: drop from the end.
  while (!l.features.empty() && l.needed > g.lastLine - g.firstLine) {
    l.needed -= featureExtent(l.offsets.back(), hwMax, shiftMax, d.isolation);
    l.features.pop_back();
    l.offsets.pop_back();
  }
  return l;
}

// The alpha1 lines of the preset, placed between firstLine and lastLine.
std::vector<Peak> placeLines(const Geometry& g, Preset preset, Rng& rng) {
  const LineDraw d = lineDrawOf(g, preset);
  if (preset == Preset::Silicon) return siliconLines(g, d.fullScale);
  // Room per feature, reckoned with the widest lines and (diffractometer)
  // the largest alpha2 shift so that no two features can merge.
  const double hwMax = g.halfWidth(g.lastLine);
  const double shiftMax = g.kind == Kind::Diffractometer ? g.alpha2Shift(g.lastLine) : 0.0;
  const FeatureList l = drawFeatures(g, preset, d, hwMax, shiftMax, rng);
  // The free room is shared out at random between the gaps.
  std::vector<double> weight(l.features.size() + 1);
  double weights = 0.0;
  for (double& w : weight) weights += (w = rng.uniform(0.2, 1.0));
  const double free = g.lastLine - g.firstLine - l.needed;

  std::vector<Peak> lines;
  double cursor = g.firstLine;
  for (size_t i = 0; i < l.features.size(); ++i) {
    cursor += free * weight[i] / weights;
    const double first = cursor + d.isolation * hwMax;
    const double hw = g.halfWidth(first);
    for (size_t j = 0; j < l.offsets[i].size(); ++j) {
      const double point = first + l.offsets[i][j] * hw;
      const double previous = lines.empty() ? 0.0 : lines.back().height;
      const double height = featureLineHeight(l.features[i], j, point, previous, d, g, rng);
      lines.push_back(alpha1Line(g, point, height, l.features[i] == Feature::Clipped));
    }
    cursor += featureExtent(l.offsets[i], hwMax, shiftMax, d.isolation);
  }
  return lines;
}

// ---------------------------------------------------------------- writing

std::string padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

struct Job {
  std::string title;                       // title record of the pattern
  std::vector<float> values;               // film: kMaxPoints slots; diffractometer: the counts
  std::vector<Peak> truth;                 // focal line and lines, in order of position
  Geometry geometry{};                     // the points of `truth` and their two-theta
  double noiseMeasure = 0.0;               // the noise measure the program should find
  double referenceTwoTheta = 0.0;          // REFLIN: two-theta of the reference line
  double humpFirst = 0.0, humpLast = 0.0;  // AMORPH interval, program points
};

// The film must look to the reader as intended: its reference line (the
// largest 0.5/1/0.5 sum over points 10-150) at the focal line, and the
// end of the dark part (the first point of +500, +520, ... below 70)
// well before the first line.
void requireReaderShape(const std::vector<float>& values, double focal, double firstLine) {
  auto y = [&](int32_t i) { return values[static_cast<size_t>(i - 1)]; };
  const int32_t referenceLine = draveko::findReferenceLine(y);
  const int32_t darkPartEnd = draveko::findDarkPartEnd(y, referenceLine);
  // (The sum over -7, 0, +5 peaks half a point behind the line.)
  if (referenceLine < focal - 2.0 || referenceLine > focal + 2.0 || darkPartEnd + 40 > firstLine)
    draveko::fail("generated film does not have the intended shape (reference point " +
                      std::to_string(referenceLine) + ", end of the dark part " +
                      std::to_string(darkPartEnd) + ")",
                  draveko::kExitInternal);
}

Job makeFilm(const Options& o, Rng& rng) {
  Job job;
  const double focal = rng.uniform(kFocalFirst, kFocalLast);
  Geometry g{Kind::Film, kFilmStep, focal, kFocalTwoTheta, 0.0, 0.0, o.ibroad, o.skew == 1, o.noise};
  g.firstLine = focal + kDarkFall + kDarkFallLen + kFilmLeadIn;
  g.lastLine = kFilmPoints - 40.0;

  Peak focalLine;
  focalLine.point = focal;
  focalLine.hw = g.halfWidth(focal);
  focalLine.height = rng.uniform(kFocalHeightLo, kFocalHeightHi);
  focalLine.skewCoefficient = 0.0;  // the reference line is never skewed
  focalLine.kind = "focal";
  const double darkLevel = rng.uniform(kDarkLevelLo, kDarkLevelHi);
  job.truth.push_back(focalLine);
  for (const Peak& p : placeLines(g, o.preset, rng)) job.truth.push_back(p);

  // Smoothstep edges: the falling edge is convex where it meets the
  // background, so the background samples follow it from below.
  auto edge = [](double t) { return t <= 0.0 ? 0.0 : t >= 1.0 ? 1.0 : t * t * (3.0 - 2.0 * t); };
  job.values.assign(draveko::kMaxPoints, 0.0f);
  job.values[0] = static_cast<float>(kFilmPoints);
  for (int i = 2; i <= kFilmPoints; ++i) {
    const double x = i - focal;
    double v = g.background(i);
    v += darkLevel * edge((x - kDarkRise) / kDarkRiseLen) *
         (1.0 - edge((x - kDarkFall) / kDarkFallLen));
    for (const Peak& p : job.truth) v += peakValue(p, i - p.point);
    v += std::sqrt(kFilmGain * v) * rng.normal() * g.noise;
    if (v > kFilmSaturation) v = kFilmSaturation;
    if (v < 0.0) v = 0.0;
    job.values[static_cast<size_t>(i - 1)] = static_cast<float>(roundTo(v, 0.01));
  }

  requireReaderShape(job.values, focal, g.firstLine);

  job.referenceTwoTheta = kFocalTwoTheta;
  job.noiseMeasure = g.noiseLevel(0.5 * (g.firstLine + g.lastLine));
  job.humpFirst = g.point(kHumpCentre - 2.0 * kHumpWidth);
  job.humpLast = g.point(kHumpCentre + 2.0 * kHumpWidth);
  job.geometry = g;
  return job;
}

Job makeDiffractometer(const Options& o, Rng& rng) {
  Job job;
  // The steps as the transformation counts them from the scan's header.
  const draveko::LD counted = draveko::measuredStepCount(
      static_cast<float>(kScanStart), static_cast<float>(kScanFinish), static_cast<float>(kScanStep));
  if (counted > draveko::LD(draveko::kMaxMeasuredSteps))
    draveko::fail("too many steps for the program", draveko::kExitInternal);
  const int steps = draveko::INT(counted);
  // Point numbering of the truth: step k (0-based) is point k + 1.
  Geometry g{Kind::Diffractometer, kScanStep, 1.0, kScanStart, kDiffrLeadIn, steps - 60.0,
             o.ibroad, o.skew == 1, o.noise};
  std::vector<Peak> lines = placeLines(g, o.preset, rng);
  for (const Peak& p : lines) {
    job.truth.push_back(p);
    if (o.alpha2 == 1) {
      Peak a2 = p;
      a2.point = p.point + g.alpha2Shift(p.point);
      a2.height = kAlpha2Ratio * p.height;
      a2.kind = "alpha2";
      job.truth.push_back(a2);
    }
  }
  std::stable_sort(job.truth.begin(), job.truth.end(),
                   [](const Peak& a, const Peak& b) { return a.point < b.point; });

  job.values.assign(static_cast<size_t>(steps), 0.0f);
  double maxCount = 0.0;
  for (int k = 0; k < steps; ++k) {
    const double point = k + 1.0;
    double v = g.background(point);
    for (const Peak& p : job.truth) v += peakValue(p, point - p.point);
    v = std::floor(v + std::sqrt(v) * rng.normal() * g.noise + 0.5);  // counting statistics
    if (v < 0.0) v = 0.0;
    if (v > maxCount) maxCount = v;
    job.values[static_cast<size_t>(k)] = static_cast<float>(v);
  }

  // The transformation puts kLeadInPoints in front of the steps and scales
  // the counts to a largest value of 100; the program's parameters live
  // there.
  const double scale = 100.0 / maxCount;
  job.referenceTwoTheta = kScanStart - 100.0 * kScanStep;
  job.noiseMeasure = g.noiseLevel(0.5 * (g.firstLine + g.lastLine)) * scale;
  job.humpFirst = draveko::kLeadInPoints + g.point(kHumpCentre - 2.0 * kHumpWidth);
  job.humpLast = draveko::kLeadInPoints + g.point(kHumpCentre + 2.0 * kHumpWidth);
  job.geometry = g;
  return job;
}

std::string describe(const Options& o) {
  static const char* const kNames[] = {"mixed", "sparse", "silicon", "noisy", "dense", "weak"};
  std::string d = "seed " + std::to_string(o.seed) + " preset " +
                  kNames[static_cast<int>(o.preset)] + " ibroad " + std::to_string(o.ibroad) +
                  " alpha2 " + std::to_string(o.alpha2) + " skew " + std::to_string(o.skew);
  // The title names the noise only where it differs from the plain patterns'.
  if (o.noise != 1.0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " noise %g", o.noise);
    d += buf;
  }
  return d;
}

constexpr int kUnit = 30;  // the one unit the generator writes through

void openFile(Units& U, const std::filesystem::path& path) {
  if (!U.open(kUnit, path.string(), Units::Status::Unknown))
    draveko::fail("cannot create " + path.string(), draveko::kExitIo);
}

void writeMemory(Units& U, const std::filesystem::path& dir, const Options& o) {
  static const Layout kA40("(A40)");
  openFile(U, dir / "draveko.mem");
  // A40 right-justifies a shorter text; the program reads the name from the
  // left, so the name is padded to the full 40 columns.
  U.write(kUnit, kA40, {Value(padded(o.job, 40))});
  U.close(kUnit);
}

// The keyword records: each value at the columns the program reads it from,
// with labels in the free columns between them.
void writeParameters(Units& U, const std::filesystem::path& path, const Options& o,
                     const Job& job) {
  const bool film = o.kind == Kind::Film;
  draveko::Params P;
  // Every curve file is kept.
  P.KEEPRW = P.KEEPOB = P.KEEPCA = P.KEEPDI = P.KEEPBG = 1;
  P.STEPW = static_cast<float>(film ? kFilmStep : kScanStep);
  P.IBROAD = o.ibroad;
  P.HWBST = static_cast<float>(5.0 * o.ibroad);
  // The skew the program ties to a width of HWBST, for a start value when
  // IASMRF asks to refine it.
  P.SKEW = o.skew == 1 ? static_cast<float>(roundTo(kSkewTie / (5.0 * 5.0), 0.1)) : 0.0f;
  P.MAXPNT = draveko::kMaxPoints;
  // Groups below three noise levels are noise; the floor of the noise
  // measure is a quarter of what the pattern has.
  P.HWMIN = static_cast<float>(roundTo(3.0 * job.noiseMeasure, 0.1));
  P.REFLIN = static_cast<float>(job.referenceTwoTheta);
  P.SKWPOS = static_cast<float>(kSkewBelow);
  P.CURV = static_cast<float>(kCurv);
  P.NC1 = static_cast<int32_t>(job.humpFirst);
  P.NC2 = static_cast<int32_t>(job.humpLast);
  P.IDIFFR = film ? 0 : 1;
  P.IALFA2 = o.alpha2;
  P.LAAG = 1;
  P.FRNL = static_cast<float>(kAlpha2Ratio);
  P.THMON = 13.30f;
  P.RADIUS = 57.30f;
  P.FM = 120.0f;
  P.GAMMA = 45.0f;
  // (lambda2 - lambda1) / mean lambda is 0.00248 for Cu K-alpha.
  P.DLOL = film ? 0.00249f : 0.00248f;
  P.IPRNT2 = 1;
  P.MAXPK = 6;
  P.ITERSG = 2;
  P.RATHWB = 2.00f;
  P.DSTMIN = 0.75f;
  P.FACSTD = static_cast<float>(kFacstd);
  double stdmin = roundTo(0.25 * job.noiseMeasure, 0.01);
  if (stdmin < 0.01) stdmin = 0.01;
  P.STDMIN = static_cast<float>(stdmin);
  P.TRUNC = static_cast<float>(film ? kFilmTrunc : kDiffrTrunc);
  // Film: the pattern file itself is read (IOPAR(2) = IOPAR(3)).
  // Diffractometer: the transformed pattern goes to the scratch unit 10 and
  // the generated alpha1 pattern to the free unit 15.
  const int32_t iopar[5] = {1, film ? 3 : 10, 3, 4, film ? 5 : 15};
  openFile(U, path);
  draveko::writeParameters(U, kUnit, padded(job.title, 80), iopar, P);
  U.close(kUnit);
}

void writePattern(Units& U, const std::filesystem::path& path, const Options& o, const Job& job) {
  static const Layout kA80("(A80)");
  static const Layout kTen("(10F8.2)");
  static const Layout kScan("(4F10.5)");
  static const Layout kCounts("(10F8.1)");
  openFile(U, path);
  U.write(kUnit, kA80, {Value(padded(job.title, 80))});
  if (o.kind == Kind::Film) {
    U.write(kUnit, kTen, {Value(std::span<const float>(job.values))});
  } else {
    const float finish = static_cast<float>(kScanStart + (job.values.size() - 1) * kScanStep);
    U.write(kUnit, kScan, {Value(static_cast<float>(kScanStart)), Value(finish),
                           Value(static_cast<float>(kScanStep)),
                           Value(static_cast<float>(kScanTime))});
    U.write(kUnit, kCounts, {Value(std::span<const float>(job.values))});
  }
  U.close(kUnit);
}

void writeTruth(Units& U, const std::filesystem::path& path, const Job& job) {
  static const Layout kHeader(
      "('#   twotheta      height  halfwidth    kind     point clipped')");
  static const Layout kRow("(F12.4,F12.2,F11.5,2X,A6,F10.2,I8)");
  const Geometry& g = job.geometry;
  openFile(U, path);
  U.write(kUnit, kHeader, {});
  for (const Peak& p : job.truth) {
    U.write(kUnit, kRow,
            {Value(static_cast<float>(g.twoTheta(p.point))),
             Value(static_cast<float>(p.height)), Value(static_cast<float>(p.hw * g.step)),
             Value(p.kind), Value(static_cast<float>(p.point)), Value(int32_t{p.clipped ? 1 : 0})});
  }
  U.close(kUnit);
}

int generate(const Options& o) {
  Rng rng(o.seed);
  Job job = o.kind == Kind::Film ? makeFilm(o, rng) : makeDiffractometer(o, rng);
  job.title = o.job + (o.kind == Kind::Film ? ": generated Guinier film, "
                                            : ": generated Cu K-alpha scan, ") +
              describe(o);

  const std::filesystem::path dir(o.out);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) draveko::fail("cannot create the folder " + o.out + ": " + ec.message(), draveko::kExitIo);

  Units U;
  writeMemory(U, dir, o);
  writeParameters(U, dir / (o.job + ".fix"), o, job);
  writePattern(U, dir / (o.job + ".npi"), o, job);
  writeTruth(U, dir / (o.job + ".truth"), job);
  U.finish();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options o;
    if (!parseOptions(argc, argv, o)) return 0;
    return generate(o);
  } catch (const draveko::RunError& e) {
    std::fprintf(stderr, "generate_job: %s\n", e.what());
    return e.status();
  }
}
