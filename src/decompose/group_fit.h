// The weighted least-squares fit of one group of lines.
//
// The model over the group's window, at two-theta x:
//   background(x) + b0 + b1 (x - xm) + others(x)
//     + sum_j A_j [ P(x - c_j; s w_j) + frnl P(x - c2_j; s w2_j) ]
// where P is the axial profile (axial_profile.h) of FWHM f scaled to unit
// area in degrees, (1/f) T((x - c)/f), of the group's family and shape
// parameter p (the pseudo-Voigt's Lorentzian fraction, the Pearson VII's
// inverse exponent); w_j the width function at the line, s the group's
// width factor;
// c2_j the K-alpha2 companion's place; `others` the lines of other groups
// reaching into the window, held as they are.
//
// Why our own Levenberg-Marquardt loop on Eigen's dense Cholesky (LDLT)
// rather than Eigen's unsupported LevenbergMarquardt or Ceres: the
// parameters have bounds (areas not below 0, the width factor within its
// band, eta within [0, 1], a line within reach of where it was found),
// which the unsupported module does not take; the loop is 60 lines, keeps
// its buffers, and ends with a reason instead of an exception. Eigen is
// header-only (Debian libeigen3-dev), so neither the program nor a later
// Python module needs a runtime library; Ceres would bring glog and a
// shared library for problems of 4 to 30 parameters. The Jacobian is
// analytic.
#pragma once
#include <Eigen/Dense>
#include <vector>

#include "decompose/axial_profile.h"
#include "decompose/decompose.h"

namespace draveko::decompose {

// The pattern as the fits read it: one entry per step.
struct PatternView {
  const std::vector<double>* twoTheta = nullptr;
  const std::vector<double>* values = nullptr;
  const std::vector<double>* baseline = nullptr;  // the estimated background
  const std::vector<double>* variance = nullptr;  // each step's, from the model
  const std::vector<double>* others = nullptr;    // lines outside the group
  // Steps that are only lower bounds (at or above the saturation; nonzero:
  // saturated): such a step counts only where the model falls below it.
  const std::vector<char>* saturated = nullptr;
};

struct FitLine {
  double origin = 0.0;  // degrees
  double area = 0.0;    // values x degrees, K-alpha1 alone
  double width = 0.0;   // the width function at the line (degrees)
  double width2 = 0.0;  // ... at its K-alpha2 companion
  // Below this value (values) the far Lorentzian tail is left out: a tenth
  // of the counting deviation of the background under the line.
  double tailFloor = 0.0;
};

struct GroupProblem {
  int first = 0, last = 0;  // the window's steps, inclusive
  std::vector<FitLine> lines;
  // `eta` is the shape parameter p of `family` (axial_profile.h).
  Family family = Family::PseudoVoigt;
  double widthFactor = 1.0, eta = 0.5, shift = 0.0, slope = 0.0;
  // How far a group's widths may stray from the width function. Below the
  // lowest strong line the function is extrapolated, and a lower bound
  // nearer 1 than the lines' true factor there leaves their tops misdrawn
  // (a made-up line beside each): down to 0.4.
  double widthFactorLow = 0.4, widthFactorHigh = 1.6;
  // FWHMs a line may move from where it starts: the curvature places a
  // line within a fraction of its width; a line free to wander slides onto
  // a stronger neighbour.
  double originFreedom = 0.5;
  // How well the background is known without the fit (values): the local
  // correction's constant, and its slope times half the window, are drawn
  // towards 0 with this deviation, as one more step would draw them. It
  // only counts where the lines' tails and the background cannot be told
  // apart. 0: not drawn.
  double backgroundSigma = 0.0;
  // The most the local correction's constant (values) and slope (values
  // per degree) may be: a correction beyond is a missing line or a
  // misdrawn tail, not the background. 0: no limit.
  double shiftLimit = 0.0, slopeLimit = 0.0;
  // How well the instrument's shape predicts the group's: the width
  // factor is drawn towards 1 with this deviation, eta towards etaCentre
  // with etaSigma, as the lines' own steps would draw them. A strong line
  // measures its own; a weak line takes the instrument's, and its height
  // is then as well determined as the steps allow. 0: not drawn.
  double widthSigma = 0.0, etaCentre = 0.5, etaSigma = 0.0;
  // The axial tail's reach over the FWHM (negative: on the high-angle side),
  // fixed or a fit parameter (its size, the side kept) up to rhoHigh. Held
  // fixed, the tail scales with the width during the fit (one table: half
  // the cost of following the reach in degrees); the next fit of the group
  // starts from the rho its new width gives.
  ProfileTables* tables = nullptr;
  double rho = 0.0;
  bool freeRho = false;
  double rhoHigh = 40.0;
  // The standard uncertainty of a fixed rho (the instrument's shape is
  // measured, not known): addShapeUncertainty widens a solution's
  // covariance with it. 0: none.
  double rhoSigma = 0.0;
  Alpha2 alpha2;
  int maxIterations = 100;
  // Converged when a step lowers chi-square by less than this (times the
  // reduced chi-square where the misfit exceeds the noise): every
  // parameter is then within about its square root, in deviations, of the
  // minimum (a tenth at 0.01).
  double tolerance = 1e-2;
  // Every line starts from a fit of its own (the areas are right): no
  // linear first step in the areas and the background.
  bool warm = false;
};

struct GroupSolution {
  std::vector<FitLine> lines;
  double widthFactor = 1.0, eta = 0.5, shift = 0.0, slope = 0.0, rho = 0.0;
  // (J^T W J)^-1: the parameters' covariance where the model fits to the
  // noise; where it does not, the caller scales it by a reduced
  // chi-square (the group's, or that of the steps around a line).
  Eigen::MatrixXd covariance;
  std::vector<double> residual;  // (value - model) / deviation at every step of the window
  FitFigures fit;
  double centre = 0.0;  // xm: the slope's origin (degrees)
};

// The K-alpha2 companion's two-theta of a K-alpha1 line at `twoTheta`
// degrees, and its derivative with respect to that two-theta.
double alpha2TwoTheta(double twoTheta, double dlol);
double alpha2Derivative(double twoTheta, double dlol);

// Index of a parameter in the solution's covariance.
inline constexpr int kShiftIndex = 0, kSlopeIndex = 1, kWidthIndex = 2, kEtaIndex = 3,
                     kRhoIndex = 4, kGroupParameters = 5;
inline int originIndex(int line) { return kGroupParameters + 2 * line; }
inline int areaIndex(int line) { return kGroupParameters + 1 + 2 * line; }

GroupSolution fitGroup(const PatternView& data, const GroupProblem& problem);

// The covariance of a converged solution with rho's uncertainty
// (problem.rhoSigma) in it; false, the solution unchanged, where there is
// none to add or the normal equations fail.
bool addShapeUncertainty(const PatternView& data, const GroupProblem& problem,
                         GroupSolution& sol);

// The lines' calculated contribution (K-alpha2 companions included) at
// every step of [first, last], added to `into` (indexed like the pattern):
// `profile` the table of their shape's cell, `t` the share of its high part.
void addLines(const std::vector<double>& twoTheta, int first, int last,
              const std::vector<FitLine>& lines, double widthFactor, double t,
              const AxialProfile& profile, const Alpha2& alpha2, double sign,
              std::vector<double>& into);

}  // namespace draveko::decompose
