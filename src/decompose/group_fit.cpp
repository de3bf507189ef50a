#include "decompose/group_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace draveko::decompose {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
constexpr double kFarthest = 100.0;  // FWHMs: no tail is followed farther
constexpr int kPriorRows = 4;        // see Objective::addPriors

// The steps a line reaches, [first, last] within the pattern: its body and
// axial tail, and its tails while they stay above the floor.
struct Span {
  int first = 1, last = 0;
  bool covers(int i) const { return i >= first && i <= last; }
};

Span spanOf(const std::vector<double>& x, double origin, double fwhm, double t, double area,
            double floor, const AxialProfile& profile) {
  double far = AxialProfile::kCore;
  if (floor > 0.0 && area > 0.0)
    far = std::clamp(profile.tailBeyond(std::max(t, 0.05), floor * fwhm / area),
                     AxialProfile::kCore, kFarthest);
  const double lo = origin + fwhm * (profile.low() + AxialProfile::kCore - far);
  const double hi = origin + fwhm * (profile.high() - AxialProfile::kCore + far);
  const double step = x[1] - x[0];
  const int n = static_cast<int>(x.size());
  Span s;
  s.first = std::max(0, static_cast<int>(std::ceil((lo - x[0]) / step)));
  s.last = std::min(n - 1, static_cast<int>(std::floor((hi - x[0]) / step)));
  return s;
}

// One evaluation of the model over the window: chi-square, the weighted
// Jacobian and residuals (a row per step, then one per prior term), and
// the normal equations made from them only for a step that is kept.
struct Evaluation {
  double chi2 = 0.0;
  double weightedSquares = 0.0;  // sum of y^2 / variance, for Rwp
  Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> jacobian;
  Eigen::VectorXd residual;
  std::vector<double> model;  // the model at every step of the window
  Eigen::MatrixXd jtj;
  Eigen::VectorXd jtr;
};

// The model of one group and its weighted normal equations.
class Objective {
 public:
  Objective(const PatternView& d, const GroupProblem& p) : d_(d), p_(p) {
    const int n = static_cast<int>(p.lines.size());
    rhoSign_ = p.rho < 0.0 ? -1.0 : 1.0;
    cell_ = cellOf(p.family, p.eta);
    // Spans at the longest tail the fit may reach.
    fixed_ = &table(cell_.cell, p.freeRho ? rhoSign_ * p.rhoHigh : p.rho);
    const std::vector<double>& x = *d.twoTheta;
    centre_ = 0.5 * (x[p.first] + x[p.last]);
    spans_.resize(n);
    spans2_.resize(n);
    for (int j = 0; j < n; ++j) {
      const FitLine& l = p.lines[j];
      spans_[j] = reachOf(l.origin, l.width, l.area, l.tailFloor);
      if (p.alpha2.present)
        spans2_[j] = reachOf(alpha2TwoTheta(l.origin, p.alpha2.dlol), l.width2,
                             p.alpha2.frnl * l.area, l.tailFloor);
    }
    fixed_ = &table(cell_.cell, p.rho);
    components_.reserve(2 * n);
    // The steps' weights, 1 / deviation, once: the variances stay during a fit.
    weights_.resize(static_cast<size_t>(points()));
    for (int k = 0; k < points(); ++k)
      weights_[static_cast<size_t>(k)] = 1.0 / std::sqrt((*d.variance)[p.first + k]);
  }
  double centre() const { return centre_; }
  bool freeRho() const { return p_.freeRho; }
  double tolerance() const { return p_.tolerance; }
  int points() const { return p_.last - p_.first + 1; }
  int parameters() const { return kGroupParameters + 2 * static_cast<int>(p_.lines.size()); }
  // The model, chi-square and the weighted Jacobian at q; false when a
  // value is not finite.
  bool evaluate(const Eigen::VectorXd& q, Evaluation& e) { return evaluate(q, e, p_.freeRho); }
  // The same with the derivative in rho as well (from the two tables
  // around it) when `rhoDerivative`.
  bool evaluate(const Eigen::VectorXd& q, Evaluation& e, bool rhoDerivative);
  void addPriors(const Eigen::VectorXd& q, int n, Evaluation& e) const;
  // J^T W J and J^T W r of an evaluation; false when not finite.
  static bool normalEquations(Evaluation& e);

 private:
  const AxialProfile& table(int cell, double rho) const {
    return p_.tables->forShape(p_.family, cell, rho);
  }
  // The shape at u and its derivative in |rho|, rho free.
  ShapeParts partsAt(double u, ShapeParts& dRho) const {
    const ShapeParts a = bracket_.low->at(u), b = bracket_.high->at(u);
    const double t = bracket_.t, k = 1.0 / bracket_.spacing;
    dRho.low = {(b.low.value - a.low.value) * k, (b.low.slope - a.low.slope) * k};
    dRho.high = {(b.high.value - a.high.value) * k, (b.high.slope - a.high.slope) * k};
    return {{a.low.value + t * (b.low.value - a.low.value),
             a.low.slope + t * (b.low.slope - a.low.slope)},
            {a.high.value + t * (b.high.value - a.high.value),
             a.high.slope + t * (b.high.slope - a.high.slope)}};
  }
  // The steps a line may reach during the fit: at the widest width factor,
  // moved as far as it may move, within the window.
  Span reachOf(double origin, double width, double area, double floor) const {
    const std::vector<double>& x = *d_.twoTheta;
    const double f = p_.widthFactorHigh * width;
    Span s = spanOf(x, origin, f, cell_.t, area, floor, *fixed_);
    const int extra = static_cast<int>(std::ceil(p_.originFreedom * f / (x[1] - x[0])));
    s.first = std::max(p_.first, s.first - extra);
    s.last = std::min(p_.last, s.last + extra);
    return s;
  }
  // One profile of a line (its K-alpha1 or K-alpha2 part) added to the
  // model and the Jacobian over its span.
  struct Component {
    int line = 0;
    double origin = 0.0, inverseFwhm = 0.0, weight = 1.0, dOrigin = 1.0;
    Span span;
  };
  void prepare(const Eigen::VectorXd& q, bool rhoDerivative);
  void addComponent(const Component& c, const Eigen::VectorXd& q, bool rhoDerivative,
                    Evaluation& e) const;

  const PatternView& d_;
  const GroupProblem& p_;
  double centre_ = 0.0;
  std::vector<Span> spans_, spans2_;
  std::vector<Component> components_;
  std::vector<double> weights_;
  const AxialProfile* fixed_ = nullptr;
  ShapeCell cell_;
  ProfileTables::Bracket bracket_;
  double rhoSign_ = 1.0;
};

// The lines' profiles for this evaluation, computed once: the table of the
// cell the shape parameter lies in (and its bracket in rho when free).
void Objective::prepare(const Eigen::VectorXd& q, bool rhoDerivative) {
  const double s = q[kWidthIndex];
  const ShapeCell cell = cellOf(p_.family, q[kEtaIndex]);
  if (cell.cell != cell_.cell) fixed_ = &table(cell.cell, p_.rho);
  cell_ = cell;
  if (rhoDerivative) bracket_ = p_.tables->bracket(p_.family, cell_.cell, rhoSign_ * q[kRhoIndex]);
  components_.clear();
  for (int j = 0; j < static_cast<int>(p_.lines.size()); ++j) {
    const FitLine& l = p_.lines[j];
    const double origin = q[originIndex(j)];
    components_.push_back({j, origin, 1.0 / (s * l.width), 1.0, 1.0, spans_[j]});
    if (p_.alpha2.present)
      components_.push_back({j, alpha2TwoTheta(origin, p_.alpha2.dlol), 1.0 / (s * l.width2),
                             p_.alpha2.frnl, alpha2Derivative(origin, p_.alpha2.dlol),
                             spans2_[j]});
  }
}

// A profile P(x) = weight T((x - c) / f) / f of area A: the model gains
// A P, and the Jacobian dP (area), -A T' / f^2 dc/dorigin (origin),
// -A (P + u T' / f) / s (width factor, f = s w), A (T_high - T_low) dt/dp
// / f (the shape parameter p) and A dT/drho / f (rho, when free).
void Objective::addComponent(const Component& c, const Eigen::VectorXd& q, bool rhoDerivative,
                             Evaluation& e) const {
  const std::vector<double>& x = *d_.twoTheta;
  const double area = q[areaIndex(c.line)], t = cell_.t;
  const double wf = c.weight * c.inverseFwhm, areaOverS = area / q[kWidthIndex];
  const double originFactor = area * c.inverseFwhm * c.dOrigin, shapeFactor = area * wf;
  const double pFactor = shapeFactor * cell_.perP;
  const int ia = areaIndex(c.line), io = originIndex(c.line);
  const Eigen::Index columns = e.jacobian.cols();
  // One line's steps, with or without the derivative in rho.
  auto run = [&](auto withRho) {
    double* row = e.jacobian.data() + (c.span.first - p_.first) * columns;
    for (int i = c.span.first; i <= c.span.last; ++i, row += columns) {
      const int k = i - p_.first;
      const double u = (x[i] - c.origin) * c.inverseFwhm;
      ShapeParts parts;
      if constexpr (withRho) {
        ShapeParts dRho;
        parts = partsAt(u, dRho);
        row[kRhoIndex] += shapeFactor * dRho.mixed(t).value;
      } else {
        parts = fixed_->at(u);
      }
      const ShapeValue m = parts.mixed(t);
      const double value = wf * m.value, slope = wf * m.slope;
      e.model[k] += area * value;
      row[ia] += value;
      row[io] -= originFactor * slope;
      row[kWidthIndex] -= areaOverS * (value + slope * u);
      row[kEtaIndex] += pFactor * (parts.high.value - parts.low.value);
    }
  };
  if (rhoDerivative)
    run(std::true_type{});
  else
    run(std::false_type{});
}

bool Objective::evaluate(const Eigen::VectorXd& q, Evaluation& e, bool rhoDerivative) {
  const int np = parameters(), n = points();
  const std::vector<double>& x = *d_.twoTheta;
  e.jacobian.setZero(n + kPriorRows, np);
  e.residual.setZero(n + kPriorRows);
  e.model.resize(n);
  e.chi2 = e.weightedSquares = 0.0;
  for (int k = 0; k < n; ++k) {
    const int i = p_.first + k;
    e.model[k] = (*d_.baseline)[i] + (*d_.others)[i] + q[kShiftIndex] +
                 q[kSlopeIndex] * (x[i] - centre_);
    e.jacobian(k, kShiftIndex) = 1.0;
    e.jacobian(k, kSlopeIndex) = x[i] - centre_;
  }
  prepare(q, rhoDerivative);
  for (const Component& c : components_) addComponent(c, q, rhoDerivative, e);
  for (int k = 0; k < n; ++k) {
    const double sw = weights_[static_cast<size_t>(k)], y = (*d_.values)[p_.first + k];
    double r = sw * (y - e.model[k]);
    if (d_.saturated && (*d_.saturated)[p_.first + k] && r <= 0.0) {
      // A saturated step above which the model runs says nothing more.
      r = 0.0;
      e.jacobian.row(k).setZero();
    }
    e.jacobian.row(k) *= sw;
    e.residual[k] = r;
    e.chi2 += r * r;
    e.weightedSquares += sw * sw * y * y;
  }
  addPriors(q, n, e);
  return std::isfinite(e.chi2);
}

// What is known besides the steps, as rows after them: the local
// background's constant and slope (times half the window) drawn towards 0,
// the width factor towards 1 and the shape parameter towards the
// instrument's, each by its deviation (a row stays 0 where none is given).
void Objective::addPriors(const Eigen::VectorXd& q, int n, Evaluation& e) const {
  auto row = [&](int r, int index, double centre, double sigma) {
    if (!(sigma > 0.0)) return;
    e.jacobian(n + r, index) = 1.0 / sigma;
    e.residual[n + r] = (centre - q[index]) / sigma;
    e.chi2 += e.residual[n + r] * e.residual[n + r];
  };
  if (p_.backgroundSigma > 0.0) {
    const std::vector<double>& x = *d_.twoTheta;
    const double half = 0.5 * (x[p_.last] - x[p_.first]);
    row(0, kShiftIndex, 0.0, p_.backgroundSigma);
    row(1, kSlopeIndex, 0.0, p_.backgroundSigma / half);
  }
  row(2, kWidthIndex, 1.0, p_.widthSigma);
  row(3, kEtaIndex, p_.etaCentre, p_.etaSigma);
}

bool Objective::normalEquations(Evaluation& e) {
  const Eigen::Index np = e.jacobian.cols();
  e.jtj.setZero(np, np);
  e.jtj.selfadjointView<Eigen::Lower>().rankUpdate(e.jacobian.transpose());
  e.jtj.triangularView<Eigen::StrictlyUpper>() = e.jtj.transpose();
  e.jtr.noalias() = e.jacobian.transpose() * e.residual;
  return e.jtj.allFinite() && e.jtr.allFinite();
}

}  // namespace

double alpha2TwoTheta(double twoTheta, double dlol) {
  const double s = (1.0 + dlol) * std::sin(0.5 * twoTheta * kDegree);
  if (!(s < 1.0)) return 180.0;
  return 2.0 * std::asin(s) / kDegree;
}

double alpha2Derivative(double twoTheta, double dlol) {
  const double theta = 0.5 * twoTheta * kDegree;
  const double s = (1.0 + dlol) * std::sin(theta);
  if (!(s < 1.0)) return 1.0;
  return (1.0 + dlol) * std::cos(theta) / std::sqrt(1.0 - s * s);
}

const char* familyName(Family f) {
  return f == Family::PseudoVoigt ? "pseudo-Voigt" : "Pearson VII";
}

const char* fitStatusText(FitStatus s) {
  switch (s) {
    case FitStatus::Converged: return "converged";
    case FitStatus::IterationLimit: return "iteration limit";
    case FitStatus::Singular: return "singular";
    case FitStatus::NotFinite: return "not finite";
    case FitStatus::TooFewPoints: return "too few points";
  }
  return "";
}

namespace {

struct Bounds {
  Eigen::VectorXd lo, hi;
};

Eigen::VectorXd startOf(const GroupProblem& p) {
  const int n = static_cast<int>(p.lines.size());
  Eigen::VectorXd q(kGroupParameters + 2 * n);
  q[kShiftIndex] = p.shift;
  q[kSlopeIndex] = p.slope;
  q[kWidthIndex] = p.widthFactor;
  q[kEtaIndex] = p.eta;
  q[kRhoIndex] = std::fabs(p.rho);
  for (int j = 0; j < n; ++j) {
    q[originIndex(j)] = p.lines[j].origin;
    q[areaIndex(j)] = std::max(p.lines[j].area, 0.0);
  }
  return q;
}

Bounds boundsOf(const GroupProblem& p) {
  const int n = static_cast<int>(p.lines.size());
  const double inf = std::numeric_limits<double>::infinity();
  const int np = kGroupParameters + 2 * n;
  Bounds b{Eigen::VectorXd::Constant(np, -inf), Eigen::VectorXd::Constant(np, inf)};
  b.lo[kWidthIndex] = p.widthFactorLow;
  b.hi[kWidthIndex] = p.widthFactorHigh;
  b.lo[kEtaIndex] = 0.0;
  b.hi[kEtaIndex] = 1.0;
  if (p.shiftLimit > 0.0) b.lo[kShiftIndex] = -p.shiftLimit, b.hi[kShiftIndex] = p.shiftLimit;
  if (p.slopeLimit > 0.0) b.lo[kSlopeIndex] = -p.slopeLimit, b.hi[kSlopeIndex] = p.slopeLimit;
  b.lo[kRhoIndex] = p.freeRho ? 0.0 : std::fabs(p.rho);
  b.hi[kRhoIndex] = p.freeRho ? p.rhoHigh : std::fabs(p.rho);
  for (int j = 0; j < n; ++j) {
    const double reach = p.originFreedom * p.widthFactor * p.lines[j].width;
    b.lo[originIndex(j)] = p.lines[j].origin - reach;
    b.hi[originIndex(j)] = p.lines[j].origin + reach;
    b.lo[areaIndex(j)] = 0.0;
  }
  return b;
}

// A parameter at a bound that the step would push beyond it stays there
// for this step: its row and column leave the system.
void freezeAtBounds(const Eigen::VectorXd& q, const Bounds& b, Eigen::MatrixXd& a,
                    Eigen::VectorXd& rhs) {
  for (int k = 0; k < q.size(); ++k) {
    const bool low = q[k] <= b.lo[k] && rhs[k] < 0.0, high = q[k] >= b.hi[k] && rhs[k] > 0.0;
    const bool empty = !(a(k, k) > 0.0);
    if (!low && !high && !empty) continue;
    a.row(k).setZero();
    a.col(k).setZero();
    a(k, k) = 1.0;
    rhs[k] = 0.0;
  }
}

struct Outcome {
  FitStatus status = FitStatus::Converged;
  int iterations = 0;
};

// The areas and the background's constant and slope enter the model
// linearly: one least-squares step in them alone, the shapes and places
// held, starts the fit from the heights the data ask for (a line started
// far too low or too high otherwise moves before it grows).
void linearStart(Objective& obj, const Bounds& b, Eigen::VectorXd& q, Evaluation& e,
                 Evaluation& trial) {
  Eigen::MatrixXd a = e.jtj;
  Eigen::VectorXd rhs = e.jtr;
  for (int k = 0; k < q.size(); ++k) {
    const bool linear = k == kShiftIndex || k == kSlopeIndex ||
                        (k >= kGroupParameters && (k - kGroupParameters) % 2 == 1);
    if (linear && a(k, k) > 0.0) continue;
    a.row(k).setZero();
    a.col(k).setZero();
    a(k, k) = 1.0;
    rhs[k] = 0.0;
  }
  Eigen::LDLT<Eigen::MatrixXd> ldlt(a);
  if (ldlt.info() != Eigen::Success) return;
  Eigen::VectorXd next = (q + ldlt.solve(rhs)).cwiseMax(b.lo).cwiseMin(b.hi);
  if (next.allFinite() && obj.evaluate(next, trial) && trial.chi2 < e.chi2 &&
      Objective::normalEquations(trial)) {
    q = next;
    std::swap(e, trial);
  }
}

constexpr double kLargestDamping = 1e12;
constexpr double kLightDamping = 1e-2;

// Levenberg-Marquardt with Marquardt's scaling (the damping multiplies the
// diagonal of J^T W J), the step clamped into the bounds, and Nielsen's
// rule for the damping: after a kept step it falls as far as the gain met
// the linear model's prediction, after a refused one it grows by a factor
// that doubles each time. Only a kept step's normal equations are made.
// Converged when a kept step lowers chi-square by less than the problem's
// tolerance, when a lightly damped step promises less, or when
// no damping finds a lower one (the minimum within the bounds).
Outcome levenbergMarquardt(Objective& obj, const Bounds& b, int maxIterations, bool warm,
                           Eigen::VectorXd& q, Evaluation& e) {
  Outcome out;
  Evaluation trial;
  Eigen::LDLT<Eigen::MatrixXd> ldlt(q.size());
  Eigen::MatrixXd a;
  Eigen::VectorXd rhs, next, step;
  double lambda = 1e-3, growth = 2.0;
  if (!obj.evaluate(q, e) || !Objective::normalEquations(e)) return {FitStatus::NotFinite, 0};
  if (!warm) linearStart(obj, b, q, e, trial);
  while (out.iterations < maxIterations) {
    ++out.iterations;
    a = e.jtj;
    rhs = e.jtr;
    const double largest = std::max(a.diagonal().maxCoeff(), 1e-300);
    for (int k = 0; k < q.size(); ++k) a(k, k) += lambda * std::max(a(k, k), 1e-12 * largest);
    freezeAtBounds(q, b, a, rhs);
    ldlt.compute(a);
    next = q;
    if (ldlt.info() == Eigen::Success) next += ldlt.solve(rhs);
    next = next.cwiseMax(b.lo).cwiseMin(b.hi);
    step = next - q;
    // The gain the linear model promises for the step actually taken;
    // lightly damped (the step nearly Gauss-Newton's) and below the
    // tolerance, the fit is at its minimum without trying the step (where
    // rho is free too: its derivative, a difference of two tables 2 %
    // apart, places the minimum within a table's step).
    const double promised = step.dot(2.0 * e.jtr - e.jtj * step);
    const double tolerance = obj.tolerance() * std::max(1.0, e.chi2 / obj.points());
    // A step the bounds cut so that the linear model itself promises a
    // loss is refused untried: more damping shortens it until the bounds
    // no longer bend it.
    if (promised < 0.0) {
      lambda *= growth;
      growth *= 2.0;
      if (lambda > kLargestDamping) return out;
      continue;
    }
    if (lambda <= kLightDamping && promised <= tolerance) return out;
    const bool ok = next.allFinite() && obj.evaluate(next, trial);
    if (ok && trial.chi2 < e.chi2 && Objective::normalEquations(trial)) {
      const double gain = e.chi2 - trial.chi2;
      q = next;
      std::swap(e, trial);
      const double ratio = promised > 0.0 ? gain / promised : 1.0;
      lambda = std::max(lambda * std::max(1.0 / 3.0, 1.0 - std::pow(2.0 * ratio - 1.0, 3)), 1e-12);
      growth = 2.0;
      if (gain <= tolerance) return out;
    } else {
      lambda *= growth;
      growth *= 2.0;
      if (lambda > kLargestDamping) return out;
    }
  }
  out.status = FitStatus::IterationLimit;
  return out;
}

// (J^T W J)^-1 over the parameters the data determine, times `scale`; the
// others (a line of no area has no position) get an infinite variance.
bool covarianceOf(const Evaluation& e, double scale, Eigen::MatrixXd& cov) {
  const int np = static_cast<int>(e.jtj.rows());
  const double largest = std::max(e.jtj.diagonal().maxCoeff(), 1e-300);
  Eigen::MatrixXd a = e.jtj;
  std::vector<bool> free(np);
  for (int k = 0; k < np; ++k) {
    free[k] = a(k, k) > 1e-14 * largest;
    if (free[k]) continue;
    a.row(k).setZero();
    a.col(k).setZero();
    a(k, k) = 1.0;
  }
  Eigen::LDLT<Eigen::MatrixXd> ldlt(a);
  if (ldlt.info() != Eigen::Success || !ldlt.isPositive()) return false;
  cov = ldlt.solve(Eigen::MatrixXd::Identity(np, np)) * scale;
  for (int k = 0; k < np; ++k)
    if (!free[k]) cov(k, k) = std::numeric_limits<double>::infinity();
  return cov.diagonal().allFinite() || true;
}

}  // namespace

GroupSolution fitGroup(const PatternView& data, const GroupProblem& problem) {
  Objective obj(data, problem);
  GroupSolution sol;
  sol.centre = obj.centre();
  sol.lines = problem.lines;
  sol.widthFactor = problem.widthFactor;
  sol.eta = problem.eta;
  sol.rho = problem.rho;
  const int np = obj.parameters(), points = problem.last - problem.first + 1;
  sol.fit.points = points;
  sol.fit.parameters = np;
  if (points <= np) {
    sol.fit.status = FitStatus::TooFewPoints;
    sol.fit.reason = std::to_string(points) + " steps for " + std::to_string(np) + " parameters";
    return sol;
  }
  Eigen::VectorXd q = startOf(problem);
  Evaluation e;
  const Outcome out =
      levenbergMarquardt(obj, boundsOf(problem), problem.maxIterations, problem.warm, q, e);
  sol.fit.status = out.status;
  sol.fit.iterations = out.iterations;
  if (out.status == FitStatus::NotFinite) {
    sol.fit.reason = "the model is not finite at the detected values";
    return sol;
  }
  sol.fit.chi2 = e.chi2;
  sol.fit.reducedChi2 = e.chi2 / (points - np);
  sol.fit.rwp = e.weightedSquares > 0.0 ? 100.0 * std::sqrt(e.chi2 / e.weightedSquares) : 0.0;
  sol.residual.assign(e.residual.data(), e.residual.data() + points);
  if (!covarianceOf(e, 1.0, sol.covariance)) {
    sol.fit.status = FitStatus::Singular;
    sol.fit.reason = "the normal equations are singular: the lines are not told apart";
  } else if (out.status == FitStatus::IterationLimit) {
    sol.fit.reason = "no convergence in " + std::to_string(out.iterations) + " iterations";
  }
  sol.shift = q[kShiftIndex];
  sol.slope = q[kSlopeIndex];
  sol.widthFactor = q[kWidthIndex];
  sol.eta = q[kEtaIndex];
  sol.rho = (problem.rho < 0.0 ? -1.0 : 1.0) * q[kRhoIndex];
  for (int j = 0; j < static_cast<int>(sol.lines.size()); ++j) {
    sol.lines[j].origin = q[originIndex(j)];
    sol.lines[j].area = q[areaIndex(j)];
  }
  return sol;
}

// The instrument's rho is known only so well: its derivative and its
// deviation join the normal equations at the solution, for the covariance
// alone, so that the uncertainties carry what the shape's uncertainty
// does to them.
bool addShapeUncertainty(const PatternView& data, const GroupProblem& problem,
                         GroupSolution& sol) {
  if (problem.freeRho || !(problem.rhoSigma > 0.0) || sol.fit.status != FitStatus::Converged)
    return false;
  GroupProblem at = problem;
  at.lines = sol.lines;
  at.widthFactor = sol.widthFactor, at.eta = sol.eta, at.shift = sol.shift, at.slope = sol.slope;
  Objective obj(data, at);
  Evaluation e;
  if (!obj.evaluate(startOf(at), e, true) || !Objective::normalEquations(e)) return false;
  e.jtj(kRhoIndex, kRhoIndex) += 1.0 / (problem.rhoSigma * problem.rhoSigma);
  Eigen::MatrixXd covariance;
  if (!covarianceOf(e, 1.0, covariance)) return false;
  sol.covariance = std::move(covariance);
  return true;
}

void addLines(const std::vector<double>& twoTheta, int first, int last,
              const std::vector<FitLine>& lines, double widthFactor, double t,
              const AxialProfile& profile, const Alpha2& alpha2, double sign,
              std::vector<double>& into) {
  auto addOne = [&](double origin, double width, double area, double floor) {
    const double f = widthFactor * width, perFwhm = 1.0 / f, scale = sign * area / f;
    const Span s = spanOf(twoTheta, origin, f, t, area, floor, profile);
    for (int i = std::max(first, s.first); i <= std::min(last, s.last); ++i)
      into[i] += scale * profile.valueAt((twoTheta[i] - origin) * perFwhm, t);
  };
  for (const FitLine& l : lines) {
    addOne(l.origin, l.width, l.area, l.tailFloor);
    if (alpha2.present)
      addOne(alpha2TwoTheta(l.origin, alpha2.dlol), l.width2, alpha2.frnl * l.area, l.tailFloor);
  }
}

}  // namespace draveko::decompose
