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
};

// (lambda alpha2 - lambda alpha1) / mean lambda, rounded to the five
// decimals of its field.
float dlol(const Radiation& r);

// The wavelengths named by the file's metadata (keys ending in ALPHA1 and
// ALPHA2, in any case, e.g. K_ALPHA1; or WL1 and WL2), when they hold
// wavelengths between 0.3 and 3 Angstrom.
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
struct PeakWidth {
  size_t index = 0;        // step of the maximum
  double halfWidth = 0.0;  // steps
  bool found = false;      // false: no half-height crossing (flat or edge peak)
};
PeakWidth strongestPeakWidth(const std::vector<double>& counts, bool alpha2);

// HWBST from the measured half width: rounded to 0.1 and kept within the
// F5.1 field (1.0 to 99.9); 5.0 when the width could not be measured.
float hwbstFromWidth(const PeakWidth& w);

// IBROAD: 1 for normal lines, and the factor by which the half width
// exceeds a normal line of about 5 steps (at most 9).
int broadeningFactor(float hwbst);

// SKEW: the asymmetry parameter the program ties to a line of half width
// HW points (160 / HW^2), for HW = HWBST / IBROAD.
float skewStart(float hwbst, int ibroad);

// The program's noise measure on its 0..100 scale: FACSTD times the spread
// of observed minus smoothed values, sqrt(2/3) of the point noise. The point
// noise is estimated robustly from the second differences of the counts
// (their median absolute value; most steps lie on the background).
inline constexpr float kFacstd = 2.0f;
double noiseMeasure(const std::vector<double>& counts);

// A peak group whose largest value is below three noise measures is noise.
float hwminFromNoise(double noise);
// The floor of the noise measure: a quarter of what the scan has, at least 0.01.
float stdminFromNoise(double noise);

// ---------------------------------------------------------------- the pattern file

// The counts are written "(10F8.1)": a power of ten brings a largest count
// above 999999.9 into the field, and lifts a largest count below 100 (for
// instance normalised intensities) to at least 1000 so that the tenths keep
// its shape. 1 for ordinary counts.
double countScale(double largestCount);

}  // namespace draveko::tool
