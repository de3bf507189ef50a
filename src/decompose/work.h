// What the steps of one decomposition share: the pattern, its background
// and noise, the instrument's shape and the lines found so far. Internal to
// src/decompose; decompose.h is the interface.
#pragma once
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
  ProfileTables tables;

  int steps() const { return static_cast<int>(x.size()); }
  double twoThetaAt(double at) const { return x.front() + at * step; }
  double stepAt(double twoTheta) const { return (twoTheta - x.front()) / step; }
  int nearestStep(double twoTheta) const;
  // The profile table of a line at `twoTheta` of FWHM `fwhm` (degrees).
  const AxialProfile& profileAt(double twoTheta, double fwhm);
  // The expected value at a step: background, correction and lines.
  double expected(int i) const { return baseline[i] + correction[i] + lines[i]; }
  // Each step's variance from the expected values (at least the value
  // measured for the background alone).
  void updateVariance();
};

// A line the decomposition carries from detection to the result.
struct Line {
  int id = 0;
  FitLine fit;          // origin, area (K-alpha1, values x degrees), widths
  double detectedOrigin = 0.0, detectedArea = 0.0;
  int group = -1;
  bool fitted = false;   // its group's fit converged
  bool removed = false;  // did not earn its place
  // From the last fit of its group.
  double widthFactor = 1.0, eta = 0.5;
  double rho = 0.0;  // the axial tail's reach over the FWHM its group fitted with
  double top = 0.0, height = 0.0;
  double sigmaTop = 0.0, sigmaHeight = 0.0, sigmaArea = 0.0, sigmaWidth = 0.0;
  double significance = 0.0, noiseLevels = 0.0;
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

// The strong lines' shape: the width function, the Lorentzian fraction and
// the axial constant, measured on the most significant candidates.
ShapeModel measureShape(Work& w, const ShapeModel& start, double detectionKernel);

// The Gaussian deviation (steps) of the detection kernel at every step:
// `factor` times the line's Gaussian-equivalent deviation, FWHM / 2.3548.
std::vector<double> kernelDeviations(const Work& w, double factor);

}  // namespace draveko::decompose
