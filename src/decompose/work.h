// What the steps of one decomposition share: the pattern, its background
// and noise, the instrument's shape and the lines found so far. Internal to
// src/decompose; decompose.h is the interface.
#pragma once
#include <utility>
#include <vector>

#include "decompose/axial_profile.h"
#include "decompose/curvature.h"
#include "decompose/decompose.h"
#include "decompose/group_fit.h"
#include "decompose/noise_background.h"

namespace draveko::decompose {

struct Work {
  std::vector<double> x, y;  // two-theta (degrees) and value of every step
  double step = 0.0;
  Alpha2 alpha2;
  NoiseModel noise;
  ShapeModel shape;
  std::vector<double> baseline;    // the estimated background
  std::vector<double> correction;  // each group's local background correction
  std::vector<double> lines;       // the calculated lines at every step
  std::vector<double> variance;    // of every step, from the model
  std::vector<char> saturated;     // nonzero: the step is only a lower bound
  // The runs of saturated steps, [first, last]: each the cut top of a line.
  std::vector<std::pair<int, int>> saturatedRuns;
  ProfileTables tables;
  // The width function at every step, for the shape in `widths`.
  struct {
    double U = 0.0, V = 0.0, W = -1.0;
    std::vector<double> fwhm;
  } widths;

  int steps() const { return static_cast<int>(x.size()); }
  // The width function at every step, made again when the shape's width
  // function has changed.
  const std::vector<double>& fwhmAtSteps();
  double twoThetaAt(double at) const { return x.front() + at * step; }
  double stepAt(double twoTheta) const { return (twoTheta - x.front()) / step; }
  int nearestStep(double twoTheta) const;
  // The profile table of shape parameter p (of the instrument's family) at
  // rho, and the share of its high part.
  const AxialProfile& profileOf(double p, double rho) {
    return tables.forShape(shape.family, cellOf(shape.family, p).cell, rho);
  }
  double shareOf(double p) const { return cellOf(shape.family, p).t; }
  // The expected value at a step: background, correction and lines.
  double expected(int i) const { return baseline[i] + correction[i] + lines[i]; }
  // What the model leaves at a step: 0 at a saturated step it runs above.
  double residual(int i) const {
    const double r = y[i] - expected(i);
    return saturated[i] && r < 0.0 ? 0.0 : r;
  }
  // The pattern as the group fits read it.
  PatternView view() const { return {&x, &y, &baseline, &variance, &lines, &saturated}; }
  // Each step's variance from the expected values (at least the value
  // measured for the background alone).
  void updateVariance();
};

// A line the decomposition carries from detection to the result.
struct Line {
  int id = 0;
  FitLine fit;          // origin, area (K-alpha1, values x degrees), widths
  double detectedOrigin = 0.0, detectedArea = 0.0;
  double placed = 0.0;  // the top where it was put (detection or residual)
  int group = -1;
  bool fitted = false;   // its group's fit converged
  bool removed = false;  // did not earn its place
  // From the last fit of its group (eta: the shape parameter).
  double widthFactor = 1.0, eta = 0.5;
  double rho = 0.0;  // the axial tail's reach over the FWHM its group fitted with
  double top = 0.0, height = 0.0;
  double sigmaTop = 0.0, sigmaHeight = 0.0, sigmaArea = 0.0, sigmaWidth = 0.0;
  double significance = 0.0, noiseLevels = 0.0;
  // Its group is fitted with the shape free (a film's bump beside it was
  // taken as its shape); `shapeFreed`: since the group's last fit.
  bool freeShape = false, shapeFreed = false;
};

// The widths of a line at `origin` from the shape model, and the floor of
// its far tail (a tenth of the background's counting deviation there).
FitLine fitLineAt(const Work& w, double origin, double area);

// One line's shape: where its top stands (degrees), its FWHM (degrees),
// Lorentzian fraction and the axial tail's reach over the FWHM.
struct LineShape {
  double top = 0.0, fwhm = 0.0, eta = 0.5, rho = 0.0;
};

// A line's least-squares height on `rest` (values less the background and
// the other lines) with its deviation from the steps' variances.
struct LineEstimate {
  double height = 0.0, sigma = 0.0;
};
LineEstimate matchedHeight(Work& w, const std::vector<double>& rest, const LineShape& shape);

// The matched filter at every step: the least-squares height on `rest` of
// a K-alpha1 line of the instrument's shape topped there, and its
// deviation.
struct MatchedScan {
  std::vector<double> height, sigma;
};
MatchedScan matchedScan(Work& w, const std::vector<double>& rest);

// Its local maxima of height over deviation at `threshold` and above.
std::vector<Candidate> matchedCandidates(const MatchedScan& scan, double threshold);

// Candidates where a saturated run cuts a line's top: the curvature finds
// its two corners, the matched filter a flat stretch. Those within half a
// FWHM of a run give way to one candidate at the run's middle (as
// significant as the most significant of them).
std::vector<Candidate> oneCandidatePerRun(const Work& w, std::vector<Candidate> found);

// A measured value of the axial constant (degrees) and its standard
// uncertainty.
struct AxialMeasurement {
  double value = 0.0, sigma = 0.0;
};
// The axial constant from the strong lines' windows (none, 0 +- 0, from no
// window), with the deviation of a median: 1.2533 times a mean's, the
// mean's from the windows' deviations or from their scatter about it where
// that is larger.
// - medianAxialConstant: their median weighted by the inverse variances (a
//   window near 90 degrees, where the tail vanishes, says little and weighs
//   little);
// - agreeingAxialConstant: the one of their values that agrees best with
//   all of them, each disagreement of z deviations counted as ln(1 + z^2)
//   (a Cauchy likelihood): a single precise window does not outvote the
//   others that exclude its value.
AxialMeasurement medianAxialConstant(const std::vector<AxialMeasurement>& windows);
AxialMeasurement agreeingAxialConstant(const std::vector<AxialMeasurement>& windows);

// The strong lines' shape: the width function, the Lorentzian fraction and
// the axial constant, measured on the most significant candidates.
ShapeModel measureShape(Work& w, const ShapeModel& start, double detectionKernel);

// The Gaussian deviation (steps) of the detection kernel at every step:
// `factor` times the line's Gaussian-equivalent deviation, FWHM / 2.3548.
std::vector<double> kernelDeviations(Work& w, double factor);

}  // namespace draveko::decompose
