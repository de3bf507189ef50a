// The instrument's line shape, measured on the strongest lines: the width
// function (Caglioti's FWHM^2 = U tan^2 theta + V tan theta + W), the
// Lorentzian fraction the groups start from, and the axial constant.
#include <algorithm>
#include <cmath>

#include "decompose/curvature.h"
#include "decompose/work.h"

namespace draveko::decompose {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
constexpr double kFwhmPerSigma = 2.3548200450309493;
constexpr double kLongestReach = 3.0;  // degrees: no axial tail is longer

// The strong lines: at least this significant in the curvature, up to
// kPerBin of the most significant in each of kBins stretches of the scan so
// that the width function sees the whole range (one per stretch in the
// first round, which only has to find the axial tail and a first width
// function).
constexpr double kStrongSignificance = 8.0;
constexpr int kBins = 6, kPerBin = 2;
// A strong line's window: kSideFwhm on the side without the tail, that
// plus kTailFwhm on the tail's side; a window with more than kMostLines
// candidates is too crowded to measure a shape on.
constexpr double kSideFwhm = 4.0, kTailFwhm = 20.0;
constexpr int kMostLines = 8;
constexpr double kRhoStarts[] = {1.0, 5.0};
// The least spread of single lines' widths (relative) and Lorentzian
// fractions about the instrument's that the groups are allowed.
constexpr double kLeastWidthSpread = 0.02, kLeastEtaSpread = 0.05;

}  // namespace

double ShapeModel::fwhmAt(double twoTheta) const {
  const double t = std::tan(0.5 * twoTheta * kDegree);
  const double f2 = U * t * t + V * t + W;
  return std::sqrt(std::max(f2, 1e-12));
}

double ShapeModel::reachAt(double twoTheta) const {
  if (axial == 0.0) return 0.0;
  const double a = twoTheta * kDegree;
  return std::clamp(axial * std::cos(a) / std::sin(a), -kLongestReach, kLongestReach);
}

int Work::nearestStep(double twoTheta) const {
  return std::clamp(static_cast<int>(std::lround(stepAt(twoTheta))), 0, steps() - 1);
}

const AxialProfile& Work::profileAt(double twoTheta, double fwhm) {
  return tables.forRho(shape.reachAt(twoTheta) / fwhm);
}

void Work::updateVariance() {
  for (int i = 0; i < steps(); ++i) variance[i] = noise.varianceAt(expected(i));
}

FitLine fitLineAt(const Work& w, double origin, double area) {
  FitLine l;
  l.origin = origin;
  l.area = area;
  l.width = w.shape.fwhmAt(origin);
  l.width2 = w.alpha2.present ? w.shape.fwhmAt(alpha2TwoTheta(origin, w.alpha2.dlol)) : l.width;
  l.tailFloor = 0.1 * std::sqrt(w.noise.varianceAt(w.baseline[w.nearestStep(origin)]));
  return l;
}

std::vector<double> kernelDeviations(const Work& w, double factor) {
  std::vector<double> sigma(w.x.size());
  for (size_t i = 0; i < w.x.size(); ++i)
    sigma[i] = factor * w.shape.fwhmAt(w.x[i]) / kFwhmPerSigma / w.step;
  return sigma;
}

namespace {

// One strong line's window and the candidates in it.
struct Window {
  int first = 0, last = 0;
  double strong = 0.0;  // the strong line's two-theta
  double tail = 0.0;    // FWHMs the window reaches on the tail's side
  std::vector<FitLine> lines;
  std::vector<bool> onTail;  // a candidate within the tail's side of the window
  // From the last fit.
  double widthFactor = 1.0, eta = 0.5, rho = 0.0, sigmaWidth = 0.0, sigmaRho = 0.0;
  bool ok = false;
};

std::vector<Candidate> strongLines(const std::vector<Candidate>& all, int steps, int perBin) {
  std::vector<Candidate> chosen;
  for (int b = 0; b < kBins; ++b) {
    std::vector<Candidate> bin;
    for (const Candidate& c : all)
      if (c.significance >= kStrongSignificance && c.step * kBins >= b * double(steps) &&
          c.step * kBins < (b + 1) * double(steps))
        bin.push_back(c);
    std::sort(bin.begin(), bin.end(), [](const Candidate& p, const Candidate& q) {
      return p.significance > q.significance;
    });
    for (int k = 0; k < std::min<int>(perBin, static_cast<int>(bin.size())); ++k)
      chosen.push_back(bin[k]);
  }
  return chosen;
}

double heightAt(const Work& w, int i) {
  double sum = 0.0;
  int n = 0;
  for (int j = std::max(0, i - 1); j <= std::min(w.steps() - 1, i + 1); ++j, ++n)
    sum += w.y[j] - w.baseline[j];
  return std::max(sum / n, 0.0);
}

// The FWHMs a window reaches on the tail's side beyond kSideFwhm: the
// longest tail the window's fit may find. Before any tail is measured
// kTailFwhm, and no more than the longest tail there is (kLongestReach:
// broad lines need fewer FWHMs); once one is, twice its reach (and at
// least kSideFwhm).
double tailFwhm(const Work& w, double twoTheta, bool measured) {
  const double f = w.shape.fwhmAt(twoTheta);
  if (!measured) return std::clamp(kLongestReach / f, kSideFwhm, kTailFwhm);
  const double rho = std::fabs(w.shape.reachAt(twoTheta)) / f;
  return std::clamp(2.0 * rho, kSideFwhm, kTailFwhm);
}

std::vector<Window> windowsOf(const Work& w, const std::vector<Candidate>& all,
                              const std::vector<Candidate>& strong, bool measured) {
  std::vector<Window> windows;
  for (const Candidate& s : strong) {
    const double tt = w.twoThetaAt(s.step), f = w.shape.fwhmAt(tt);
    const bool tailLow = tt < 90.0;
    const double tail = tailFwhm(w, tt, measured);
    const double lo = tt - f * (kSideFwhm + (tailLow ? tail : 0.0));
    const double hi = tt + f * (kSideFwhm + (tailLow ? 0.0 : tail));
    Window win;
    win.first = std::max(0, static_cast<int>(std::ceil(w.stepAt(lo))));
    win.last = std::min(w.steps() - 1, static_cast<int>(std::floor(w.stepAt(hi))));
    win.strong = tt;
    win.tail = tail;
    for (const Candidate& c : all) {
      const double ct = w.twoThetaAt(c.step);
      if (ct < lo || ct > hi) continue;
      const double height = heightAt(w, static_cast<int>(std::lround(c.step)));
      win.onTail.push_back(tailLow ? ct < tt - kSideFwhm * f : ct > tt + kSideFwhm * f);
      win.lines.push_back(fitLineAt(w, ct, height * f / unitGauss(0.0)));
    }
    if (static_cast<int>(win.lines.size()) <= kMostLines && win.last - win.first > 20)
      windows.push_back(win);
  }
  return windows;
}

// Fits every window with its own tail (rho free on the side cot(2 theta)
// says), width factor and Lorentzian fraction. The tail ends in a kink
// that the curvature takes for a line, and a line there takes the tail's
// place: the window is fitted with and without the candidates on the
// tail's side, and Schwarz's criterion (chi-square plus ln n for every
// parameter) chooses. A long tail and a wide body can trade places in a
// local minimum: before a tail is measured each fit starts from a short
// and a long one, after from the one measured.
void fitWindows(Work& w, std::vector<Window>& windows, bool measured) {
  PatternView view{&w.x, &w.y, &w.baseline, &w.variance, &w.lines};
  for (Window& win : windows) {
    GroupProblem p;
    p.first = win.first;
    p.last = win.last;
    p.widthFactor = 1.0;
    p.widthFactorLow = 0.3;
    p.widthFactorHigh = 3.0;
    p.eta = 0.5;
    p.alpha2 = w.alpha2;
    p.tables = &w.tables;
    p.freeRho = true;
    p.rhoHigh = win.tail;
    std::vector<double> starts;
    for (const double start : kRhoStarts) starts.push_back(std::min(start, win.tail));
    if (measured)
      starts = {std::clamp(std::fabs(w.shape.reachAt(win.strong)) / w.shape.fwhmAt(win.strong),
                           0.0, win.tail)};
    GroupSolution best;
    double bestScore = 0.0;
    win.ok = false;
    const double perParameter = std::log(static_cast<double>(win.last - win.first + 1));
    for (const bool withTail : {true, false}) {
      p.lines.clear();
      for (size_t k = 0; k < win.lines.size(); ++k)
        if (withTail || !win.onTail[k]) p.lines.push_back(win.lines[k]);
      if (!withTail && p.lines.size() == win.lines.size()) continue;
      for (const double start : starts) {
        p.rho = win.strong < 90.0 ? start : -start;
        GroupSolution sol = fitGroup(view, p);
        if (sol.fit.status != FitStatus::Converged) continue;
        const double score = sol.fit.chi2 + perParameter * sol.fit.parameters;
        if (!win.ok || score < bestScore) best = std::move(sol), bestScore = score;
        win.ok = true;
      }
    }
    if (!win.ok) continue;
    const double scale = std::max(1.0, best.fit.reducedChi2);
    auto sigma = [&](int k) { return std::sqrt(std::max(scale * best.covariance(k, k), 0.0)); };
    win.widthFactor = best.widthFactor;
    win.eta = best.eta;
    win.rho = std::fabs(best.rho);
    win.sigmaWidth = sigma(kWidthIndex);
    win.sigmaRho = sigma(kRhoIndex);
  }
}

// The axial constant: each window's reach times tan(2 theta), their
// median weighted by the inverse variances (a window near 90 degrees,
// where the tail vanishes, says little and weighs little). Its standard
// uncertainty: that of a median, 1.2533 times a mean's, the mean's from
// the weights or from the values' own scatter where that is larger.
struct Axial {
  double value = 0.0, sigma = 0.0;
};

Axial axialOf(const Work& w, const std::vector<Window>& windows) {
  std::vector<std::pair<double, double>> values;  // (constant, weight)
  double total = 0.0;
  for (const Window& win : windows) {
    if (!win.ok) continue;
    const double f = win.widthFactor * w.shape.fwhmAt(win.strong);
    const double t = std::fabs(std::tan(win.strong * kDegree));
    const double sigma = std::max(win.sigmaRho, 1e-3) * f * t;
    values.push_back({win.rho * f * t, 1.0 / (sigma * sigma)});
    total += values.back().second;
  }
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  Axial axial{values.back().first, 0.0};
  double sum = 0.0;
  for (const auto& [a, weight] : values)
    if ((sum += weight) >= 0.5 * total) {
      axial.value = a;
      break;
    }
  const double n = static_cast<double>(values.size());
  double spread = 0.0;
  for (const auto& [a, weight] : values) spread += weight * (a - axial.value) * (a - axial.value);
  spread = n > 1.0 ? spread / total * n / (n - 1.0) : 0.0;
  axial.sigma = 1.2533 * std::sqrt(std::max(1.0 / total, spread / n));
  return axial;
}

struct WidthPoint {
  double t, f2, weight;
};

// Weighted least squares of FWHM^2 on 1, t, t^2 (as many terms as the
// points carry: a constant below three points or a narrow range).
bool fitCaglioti(const std::vector<WidthPoint>& pts, int terms, ShapeModel& s) {
  Eigen::MatrixXd a = Eigen::MatrixXd::Zero(terms, terms);
  Eigen::VectorXd b = Eigen::VectorXd::Zero(terms);
  for (const WidthPoint& p : pts) {
    Eigen::VectorXd v(terms);
    for (int k = 0; k < terms; ++k) v[k] = std::pow(p.t, k);
    a += p.weight * v * v.transpose();
    b += p.weight * p.f2 * v;
  }
  Eigen::LDLT<Eigen::MatrixXd> ldlt(a);
  if (ldlt.info() != Eigen::Success || !ldlt.isPositive()) return false;
  const Eigen::VectorXd c = ldlt.solve(b);
  s.W = c[0];
  s.V = terms > 1 ? c[1] : 0.0;
  s.U = terms > 2 ? c[2] : 0.0;
  return true;
}

// A width function that stays positive over the scan and that a powder
// can have: no tan^2 term below 0 and no narrowing beyond the highest line
// measured (strain and the divergences only widen lines at high angles; a
// function bent down by a few lines' scatter would shrink the width to
// nothing at the end of the scan).
bool plausible(const ShapeModel& s, double tHigh) { return s.U >= 0.0 && 2.0 * s.U * tHigh + s.V >= 0.0; }

bool positiveOver(const ShapeModel& s, double from, double to) {
  for (int k = 0; k <= 40; ++k) {
    const double t = std::tan(0.5 * (from + (to - from) * k / 40.0) * kDegree);
    if (!(s.U * t * t + s.V * t + s.W > 0.0)) return false;
  }
  return true;
}

// How far single lines stray from the instrument's shape: the deviation of
// the strong lines' widths about the width function (relative, the terms
// fitted taken off the degrees of freedom) and of their Lorentzian
// fractions about the median; at least kLeastWidthSpread and
// kLeastEtaSpread. Below three lines they are not known, and the groups
// fit their widths and fractions freely.
void measureSpreads(const std::vector<WidthPoint>& pts, const std::vector<double>& etas, int terms,
                    ShapeModel& s) {
  const int n = static_cast<int>(pts.size());
  s.widthSpread = s.etaSpread = 0.0;
  if (n < 3) return;
  double width = 0.0, eta = 0.0;
  for (const WidthPoint& p : pts) {
    const double model = s.U * p.t * p.t + s.V * p.t + s.W;
    const double relative = std::sqrt(p.f2 / model) - 1.0;
    width += relative * relative;
  }
  for (const double e : etas) eta += (e - s.eta) * (e - s.eta);
  s.widthSpread = std::max(kLeastWidthSpread, std::sqrt(width / std::max(1, n - terms)));
  s.etaSpread = std::max(kLeastEtaSpread, std::sqrt(eta / (n - 1)));
}

void measureWidths(const Work& w, const std::vector<Window>& windows, ShapeModel& s) {
  std::vector<WidthPoint> pts;
  std::vector<double> etas;
  double tLow = 1e9, tHigh = -1e9;
  for (const Window& win : windows) {
    if (!win.ok) continue;
    const double f = win.widthFactor * w.shape.fwhmAt(win.strong);
    const double sf = std::max(win.sigmaWidth * w.shape.fwhmAt(win.strong), 1e-3 * f);
    const double t = std::tan(0.5 * win.strong * kDegree);
    pts.push_back({t, f * f, 1.0 / (4.0 * f * f * sf * sf)});
    etas.push_back(win.eta);
    tLow = std::min(tLow, t);
    tHigh = std::max(tHigh, t);
  }
  if (pts.empty()) return;
  std::nth_element(etas.begin(), etas.begin() + static_cast<long>(etas.size() / 2), etas.end());
  s.eta = etas[etas.size() / 2];
  s.linesUsed = static_cast<int>(pts.size());
  // Every width counts alike in the shape of the function: the weights
  // only keep a poorly measured line from pulling it.
  const bool spread = tHigh - tLow > 0.1;
  const int mostTerms = pts.size() >= 5 && spread ? 3 : (pts.size() >= 3 && spread ? 2 : 1);
  for (int terms = mostTerms; terms >= 1; --terms) {
    ShapeModel trial = s;
    if (fitCaglioti(pts, terms, trial) && plausible(trial, tHigh) &&
        positiveOver(trial, w.x.front(), w.x.back())) {
      s.U = trial.U, s.V = trial.V, s.W = trial.W;
      measureSpreads(pts, etas, terms, s);
      return;
    }
  }
}

}  // namespace

ShapeModel measureShape(Work& w, const ShapeModel& start, double detectionKernel) {
  w.shape = start;
  const CurvatureScan scan = curvatureOf(w.y, w.variance, kernelDeviations(w, detectionKernel));
  std::vector<double> separation(w.x.size());
  for (size_t i = 0; i < w.x.size(); ++i) separation[i] = 0.5 * start.fwhmAt(w.x[i]) / w.step;
  const std::vector<Candidate> all = findCandidates(scan, 3.0, separation);
  const bool measured = start.linesUsed > 0;
  const int perBin = measured ? kPerBin : 1;
  std::vector<Window> windows = windowsOf(w, all, strongLines(all, w.steps(), perBin), measured);
  if (windows.empty()) return start;
  fitWindows(w, windows, measured);
  ShapeModel s = start;
  const Axial axial = axialOf(w, windows);
  s.axial = axial.value;
  s.axialSigma = axial.sigma;
  measureWidths(w, windows, s);
  w.shape = s;
  return s;
}

}  // namespace draveko::decompose
