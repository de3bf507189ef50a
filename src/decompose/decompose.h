// The modern decomposition of a measured pattern: detection by a smoothed
// second derivative sized by the line width, pseudo-Voigt profiles with an
// axial-divergence tail and widths tied to a smooth function of two-theta,
// fits of each group by weighted least squares (weights from the counting
// noise), an uncertainty for every reflection, and passes in which every
// reflection has to earn its place.
//
// A plain function: a `DecomposeOptions` in, a `Decomposition` out. It holds
// no state between calls, reads no store and writes no file; everything is
// double precision. A group whose fit does not converge keeps its detected
// values and says why; the call itself does not fail on data (an empty or
// flat pattern gives no reflections).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace draveko::decompose {

// The radiation's K-alpha2 companion: at 2 asin((1 + dlol) sin theta) with
// frnl times the K-alpha1 line's intensity.
struct Alpha2 {
  bool present = false;
  double dlol = 0.0;  // relative alpha2 - alpha1 wavelength difference
  double frnl = 0.5;  // alpha2 / alpha1 intensity ratio
};

// The families of line shapes (decompose/axial_profile.h): the
// pseudo-Voigt, and the Pearson VII. Each has one shape parameter from 0
// (the Gaussian) to 1 (the Lorentzian): the pseudo-Voigt's Lorentzian
// fraction eta, the Pearson VII's inverse exponent 1/m.
enum class Family { PseudoVoigt, PearsonVII };
const char* familyName(Family f);

struct DecomposeOptions {
  // The measured steps: two-theta of the first (degrees), the step width
  // (degrees) and the values.
  double firstTwoTheta = 0.0;
  double stepWidth = 0.0;
  std::vector<double> values;
  // Counts of a diffractometer (variance proportional to the expected
  // count) or film densities (a constant variance measured from the steps).
  bool counts = true;
  // The counts one value stands for when the values were scaled; 0: not
  // known. The proportion of variance to value is measured from the data
  // either way; this only backs the measurement up.
  double countsPerValue = 0.0;
  Alpha2 alpha2;
  // Values at or above this are only lower bounds (a saturated detector or
  // densitometer: the top of a line is cut there); 0: none.
  double saturation = 0.0;
  // The expected half width at half maximum, in steps (prep's HWBST).
  double halfWidthSteps = 2.0;
  // Two-theta values where reflections are expected (optional): tried as
  // candidates beside those the detection finds.
  std::vector<double> hints;

  // The decisions' thresholds, in noise units (see decompose.cpp).
  double detectionSignificance = 3.0;  // a candidate's curvature over its deviation
  double matchedSignificance = 4.0;    // ... or its matched-filter height over its deviation
  double keepSignificance = 4.0;       // a fitted height over its uncertainty
  double keepNoiseLevels = 3.0;        // a fitted height over the counting noise
  int maxPasses = 3;                   // residual passes after the first fit
};

enum class FitStatus {
  Converged,
  IterationLimit,  // stopped at the iteration limit, still improving
  Singular,        // the normal equations are singular: parameters not determined
  NotFinite,       // a value became infinite or not a number
  TooFewPoints,    // fewer points than parameters
};
const char* fitStatusText(FitStatus s);

struct FitFigures {
  FitStatus status = FitStatus::Converged;
  std::string reason;  // empty when converged
  int iterations = 0;
  int points = 0, parameters = 0;
  double chi2 = 0.0, reducedChi2 = 0.0;
  double rwp = 0.0;  // weighted profile R factor, percent
};

// One pass over a group: the reflections removed (not significant) and
// added (a significant bump of the residual), by two-theta.
struct PassRecord {
  int pass = 0;  // 1: the first fit after detection
  std::vector<double> removed, added;
};

struct Reflection {
  // The two-theta of the K-alpha1 profile's maximum (degrees), and the
  // profile's origin (the Bragg angle of the model: the maximum lies a
  // little below it where the axial tail pulls it).
  double twoTheta = 0.0, origin = 0.0;
  double height = 0.0;      // K-alpha1 maximum above the background (values)
  double background = 0.0;  // at twoTheta (values)
  // Area of the whole profile, its K-alpha2 companion included, in values
  // times steps.
  double area = 0.0;
  double fwhm = 0.0;   // degrees, of the symmetric shape before the axial tail
  double eta = 0.0;    // the shape parameter (Lorentzian fraction, or 1 / exponent)
  double reach = 0.0;  // degrees the axial tail reaches below (negative: above)
  // Standard uncertainties from the fit's covariance (scaled by the reduced
  // chi-square of the steps around the line where it exceeds 1), the
  // uncertainty of the instrument's axial tail included.
  double sigmaTwoTheta = 0.0, sigmaHeight = 0.0, sigmaArea = 0.0, sigmaFwhm = 0.0;
  double significance = 0.0;  // height / sigmaHeight
  int group = 0;              // index into Decomposition::groups
  bool fitted = true;         // false: the group's fit failed, detected values kept
};

struct GroupResult {
  double from = 0.0, to = 0.0;  // the window fitted (degrees)
  size_t firstReflection = 0, reflectionCount = 0;
  // The profile parameters: the width factor on the width function, the
  // shape parameter, the reach of the axial tail at the window's
  // centre, and the local background's constant and slope (values, values
  // per degree) added to the estimated background.
  double widthFactor = 1.0, eta = 0.0, reach = 0.0;
  double backgroundShift = 0.0, backgroundSlope = 0.0;
  FitFigures fit;
  std::vector<PassRecord> passes;
};

// The instrument as the strong lines measured it.
struct ShapeModel {
  // The family the strong lines chose (by Schwarz's criterion).
  Family family = Family::PseudoVoigt;
  // FWHM^2 = U tan^2(theta) + V tan(theta) + W (degrees^2).
  double U = 0.0, V = 0.0, W = 0.0;
  double eta = 0.5;    // the shape parameter the groups start from
  // How far single lines stray from it: the deviation of their widths
  // (relative to the width function) and of their shape parameters;
  // 0 where too few lines were measured to tell.
  double widthSpread = 0.0, etaSpread = 0.0;
  double axial = 0.0;  // the axial tail reaches axial cot(2 theta) degrees
  double axialSigma = 0.0;  // its standard uncertainty
  int linesUsed = 0;   // strong single lines it was measured on
  double fwhmAt(double twoTheta) const;
  double reachAt(double twoTheta) const;
};

struct Decomposition {
  std::vector<Reflection> reflections;  // by two-theta
  std::vector<GroupResult> groups;      // by two-theta
  ShapeModel shape;
  // The noise: variance = gain * expected value (counts) or the constant
  // variance (films).
  double noiseGain = 0.0, noiseVariance = 0.0;
  // At every step: the background (with each group's local correction
  // inside its window) and the calculated pattern (background + lines).
  std::vector<double> background, calculated;
  std::vector<std::string> notes;
};

Decomposition decompose(const DecomposeOptions& options);

}  // namespace draveko::decompose
