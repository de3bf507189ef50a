// The parameter values that `dravtool prep` derives from a measured scan,
// one small function each, so that a value can be refined on its own.
//
// Intensities here are the program's: the transformation scales the counts
// so that the largest step is 100, and the noise, HWMIN and STDMIN live on
// that scale.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace draveko::tool {

// ---------------------------------------------------------------- radiation

struct Anode {
  const char* name;
  double alpha1, alpha2;  // K-alpha1 and K-alpha2 wavelengths, Angstrom
};

// Cu, Co, Mo, Fe, Cr, Ag (case does not matter); nullptr when unknown.
const Anode* findAnode(const std::string& name);
// The anode whose K-alpha1 (or K-alpha mean) lies within 0.2 % of lambda.
const Anode* anodeForWavelength(double lambda);
// "Cu, Co, Mo, Fe, Cr, Ag".
std::string anodeNames();

// The radiation of a job: both wavelengths and where they came from.
struct Radiation {
  double alpha1 = 0.0, alpha2 = 0.0;  // 0: not known
  std::string source;                 // for the report, e.g. "--anode Cu"
  double ratio = 0.0;                 // K-alpha2/K-alpha1 intensity named by the file, 0: none
  bool monochromatic = false;         // the file names a ratio of 0: no K-alpha2
  // An option or the file says whether the beam carries K-alpha2 (names
  // its wavelength or a ratio); otherwise the data tell.
  bool alpha2Said = false;
};

// (lambda alpha2 - lambda alpha1) / mean lambda, rounded to the five
// decimals of its field.
float dlol(const Radiation& r);

// The wavelengths named by the file's metadata (keys ending in ALPHA1 and
// ALPHA2, in any case, e.g. K_ALPHA1; or WL1 and WL2), when they hold
// wavelengths between 0.3 and 3 Angstrom; and the K-alpha2/K-alpha1 ratio
// (a key ending in RATIO, e.g. ALPHA_RATIO or WLRATIO): 0 says the beam is
// monochromatic, 0.3 to 0.7 gives FRNL.
std::optional<Radiation> radiationFromMetadata(const std::map<std::string, std::string>& meta);

// The K-alpha2/K-alpha1 intensity ratio of every anode (FRNL).
inline constexpr float kAlpha2Ratio = 0.5f;

// ---------------------------------------------------------------- the scan

// The scan's step (degrees) from its first and last two-theta. Throws
// (bad input) when the two-theta values do not lie on one uniform grid:
// a step differing by more than a quarter of a step from the mean, or a
// point further than a tenth of a step from the grid.
double uniformStep(const std::vector<double>& twoTheta);

// The strongest peak and its half width in steps (HWBST: half of the full
// width at half maximum). With alpha2 present the doublet widens the
// high-angle side, so the half width is taken on the low-angle side only.
// A first guess: the strongest peak may sit in a cluster.
struct PeakWidth {
  size_t index = 0;        // step of the maximum
  double halfWidth = 0.0;  // steps
  bool found = false;      // false: no half-height crossing (flat or edge peak)
};
PeakWidth strongestPeakWidth(const std::vector<double>& counts, bool alpha2);

// ---------------------------------------------------------------- background and noise

// A rough background: the lower envelope of the 5-step means (their
// smallest value within `window` steps, then the largest of those within
// `window` steps, then a running mean over `window` steps). It follows a
// background that bends slowly compared with the window and passes under
// every peak narrower than the window; it lies about two standard
// deviations of the 5-step means below the background's middle.
std::vector<double> lowerEnvelope(const std::vector<double>& counts, size_t window);
// The window for lines of this half width (steps): 15 half widths, so that
// a line and its tails lie inside it; 60 to 600 steps.
size_t envelopeWindow(double halfWidth);

// The point noise: the standard deviation of a single count about its
// expected value, from the second differences d = y(i-1) - 2y(i) + y(i+1) of
// the points whose 5-step mean lies near the background (at most four of
// its standard deviations above the envelope), where no line adds
// curvature. For Gaussian noise the median |d| is 0.6745 sqrt(6) sd.
struct PointNoise {
  double sd = 0.0;     // in the units of the counts
  size_t points = 0;   // second differences used
  double level = 0.0;  // the median count of those points (counts near the background)
  // Counts vary about their expected value by sd^2 / level times that
  // value (1 for counts of a detector, which are Poisson-distributed; any
  // factor the counts carry changes it).
  double gain() const { return level > 0.0 ? sd * sd / level : 0.0; }
};
PointNoise backgroundNoise(const std::vector<double>& counts, const std::vector<double>& background);

// FACSTD. The program takes as the noise of a block the spread of observed
// minus 7-point smoothed values, which is about sqrt(2/3) = 0.82 of the
// counting noise, and then sets its thresholds at 2.5 (peaks inside a
// group) to 3 (peak groups, weak reflections) times that measure: with
// FACSTD 1 those are 2 to 2.5 counting deviations, which noise crosses
// every few hundred points, and a noisy pattern gives spurious groups and
// spurious peaks on the tops of strong lines. FACSTD 2 puts them at 4 to 5
// counting deviations.
inline constexpr float kFacstd = 2.0f;
inline constexpr double kSmoothResidual = 0.816496580927726;  // sqrt(2/3)

// The program's noise measure on its own scale: FACSTD sqrt(2/3) times the
// point noise, times `scale` (100 / largest count for diffractometer data,
// which the transformation scales so; 1 for film values).
double noiseMeasure(double pointNoise, double scale, double facstd = kFacstd);
// The same from the counts alone, on the 0..100 scale (FACSTD 2).
double noiseMeasure(const std::vector<double>& counts);

// A peak group whose largest value is below three noise measures is noise
// (rounded down to tenths, at least 0.1).
float hwminFromNoise(double noise);
// The floor of the noise measure: a quarter of what the scan has (rounded
// down to hundredths, at least 0.01).
float stdminFromNoise(double noise);

// ---------------------------------------------------------------- shared by the line measurements

// The middle value (the mean of the two middle values of an even count);
// 0 for none.
double medianOf(std::vector<double> values);

// Fractional step where s falls to `level` walking from the maximum at
// `peak` by `dir` (-1 or +1), within `reach` steps; nullopt when it does
// not.
std::optional<double> crossing(const std::vector<double>& s, size_t peak, int dir, double level,
                               size_t reach);

// Net 3-step means above the envelope: a single high count does not pass
// for a line.
std::vector<double> netThreeStepMeans(const std::vector<double>& counts,
                                      const std::vector<double>& background);

// Candidate lines: the largest net value within 3 steps either side, at
// least `least` high; the lines from `symmetricFrom` on first, strongest
// first within each part.
std::vector<size_t> candidateLines(const std::vector<double>& net, double least,
                                   size_t symmetricFrom);

// ---------------------------------------------------------------- line width

// One measured line: its step, height above the envelope, half width.
struct LineWidth {
  size_t index = 0;
  double height = 0.0;
  double halfWidth = 0.0;  // steps
};

// The half width of the pattern's lines: the median of the half widths of
// the strongest well-isolated lines (up to `count` of them). A line is
// found on the 3-step means above the envelope and, when it is at least 50
// point noises high, measured on the unsmoothed net counts (the means widen
// a line a few steps wide); it counts when it is at least 20 point noises
// high, both half-height crossings lie within 60 steps, and no other line
// stands above a tenth of its height within six half widths (on the
// high-angle side beyond its alpha2 companion, whose distance in steps
// `alpha2Shift` gives at each step; empty without alpha2), its profile
// falls to a quarter of its height at about 1.55 half widths as a squared
// Lorentzian does, and (without alpha2) its two sides agree within 30 %.
// A line that reaches `saturation` (0: none) is clipped and not measured.
// Lines below step `symmetricFrom` are skew: measured on their high-angle
// side (corrected for the companion), their low-angle side not looked at;
// lines from `symmetricFrom` on are taken first. Otherwise with alpha2 the
// half width is taken on the low-angle side and corrected for the
// companion (`alpha2Ratio` of the line's height). Lines whose width lies
// beyond 0.7 to 1.4 times the median of those measured are blends and are
// left out (counted in oddWidths).
struct WidthMeasurement {
  std::vector<LineWidth> lines;  // the lines measured, strongest first
  size_t oddWidths = 0;          // lines left out as blends: width far from the others'
  double halfWidth = 0.0;        // steps: their median
  bool found = false;
};
WidthMeasurement isolatedLineWidths(const std::vector<double>& counts,
                                    const std::vector<double>& background, double pointNoise,
                                    const std::vector<double>& alpha2Shift, double alpha2Ratio,
                                    double saturation, size_t symmetricFrom = 0,
                                    size_t count = 5);

// A line of half width `hw` with a companion `ratio` times as high `shift`
// steps above it: the half width of the pair's low-angle side, from the
// pair's maximum to half of it. And its inverse: the line's half width from
// the pair's low-angle half width.
double doubletLowHalfWidth(double hw, double shift, double ratio);
double alpha1HalfWidth(double lowHalfWidth, double shift, double ratio);

// The line's half width from a measured side of its pair with the
// companion: the inverse of `sideOfPair` (one of the doublet*HalfWidth
// functions), which grows with the line's half width. Without a companion
// (shift or ratio not above 0) the measured width itself.
double lineHalfWidthFromPair(double measured, double shift, double ratio,
                             double (*sideOfPair)(double hw, double shift, double ratio));

// The K-alpha2 - K-alpha1 distance in steps at every step of a scan from
// `start` degrees by `step` (Bragg's law to first order in DLOL:
// 2 tan(theta) DLOL radians).
std::vector<double> alpha2Shifts(size_t steps, double start, double step, double dlol);

// HWBST from a measured half width: rounded to 0.1 and kept within the F5.1
// field (1.0 to 99.9); 5.0 when the width could not be measured.
float hwbstFromWidth(double halfWidth, bool found);
float hwbstFromWidth(const PeakWidth& w);

// IBROAD: the program takes a half width of 4 to 5 steps (a full width 2W
// of 8 to 10 steps) as normal; broader lines are thinned by IBROAD, the
// factor by which the half width exceeds 5 steps, rounded (1 to 9).
int broadeningFactor(float hwbst);

// SKEW: the asymmetry parameter the program ties to a line of half width
// HW points, 160 / HW^2. The refinement works on the unthinned pattern, so
// HW is HWBST whatever IBROAD is. (Used as a start value only when the
// skew is refined, IASMRF 1.)
float skewStart(float hwbst);

// ---------------------------------------------------------------- saturation

// A detector or densitometer that saturates leaves flat tops: runs of
// equal largest values. Found when the largest value holds for `minRun`
// or more consecutive steps (the program treats a stretch of 4 points at
// or above TRUNC as a truncated top).
struct Saturation {
  bool found = false;
  double level = 0.0;  // the largest value
  size_t first = 0;    // first step of the first flat top
  size_t run = 0;      // its length
  size_t tops = 0;     // number of flat tops
};
Saturation flatTops(const std::vector<double>& counts, size_t minRun = 4);

// TRUNC on the program's scale. Saturated data: just below the saturation
// level (a thousandth of it, at least 0.1), so that the flat tops count as
// truncated. Otherwise above every value the program sees: 200 for
// diffractometer data (scaled to 100, the reference line 111), else the
// largest value plus a tenth, at most 9999.
float truncLevel(const Saturation& sat, double scale, double largestOnScale, bool diffractometer);

// ---------------------------------------------------------------- the pattern file

// The counts are written "(10F8.1)": a power of ten brings a largest count
// above 999999.9 into the field, and lifts a largest count below 100 (for
// instance normalised intensities) to at least 1000 so that the tenths keep
// its shape. 1 for ordinary counts.
double countScale(double largestCount);

}  // namespace draveko::tool
