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
// The candidates on the tail's side more than kTailCandidateFwhm FWHM from
// the strong line, which a fit without them tells from the tail (the
// tail's onset makes a candidate a FWHM or two below a line counted
// high).
constexpr double kTailCandidateFwhm = 1.0;
constexpr int kMostLines = 8;
constexpr double kRhoStarts[] = {1.0, 5.0};
// Below this rho (tail reach over FWHM) the second round holds the tail.
constexpr double kShortestMeasuredTail = 0.3;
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

const std::vector<double>& Work::fwhmAtSteps() {
  if (widths.U != shape.U || widths.V != shape.V || widths.W != shape.W ||
      widths.fwhm.size() != x.size()) {
    widths.U = shape.U, widths.V = shape.V, widths.W = shape.W;
    widths.fwhm.resize(x.size());
    for (size_t i = 0; i < x.size(); ++i) widths.fwhm[i] = shape.fwhmAt(x[i]);
  }
  return widths.fwhm;
}

int Work::nearestStep(double twoTheta) const {
  return std::clamp(static_cast<int>(std::lround(stepAt(twoTheta))), 0, steps() - 1);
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

std::vector<Candidate> oneCandidatePerRun(const Work& w, std::vector<Candidate> found) {
  for (const std::pair<int, int>& run : w.saturatedRuns) {
    const int first = run.first, last = run.second;
    const double mid = 0.5 * (first + last);
    const double margin = 0.5 * w.shape.fwhmAt(w.twoThetaAt(mid)) / w.step;
    double significance = 0.0;
    std::erase_if(found, [&](const Candidate& c) {
      const bool inside = c.step >= first - margin && c.step <= last + margin;
      if (inside) significance = std::max(significance, c.significance);
      return inside;
    });
    if (significance > 0.0) found.push_back({mid, significance});
  }
  std::sort(found.begin(), found.end(),
            [](const Candidate& a, const Candidate& b) { return a.step < b.step; });
  return found;
}

std::vector<double> kernelDeviations(Work& w, double factor) {
  const std::vector<double>& fwhm = w.fwhmAtSteps();
  std::vector<double> sigma(w.x.size());
  for (size_t i = 0; i < w.x.size(); ++i)
    sigma[i] = factor * fwhm[i] / kFwhmPerSigma / w.step;
  return sigma;
}

namespace {

// Where the curvature at the expected width finds no strong line (a width
// expected far too narrow makes it noisy, one far too wide blurs close
// lines), the matched filter's maxima stand in: its significance of a
// line is some three times the curvature's, and is divided by that.
constexpr double kMatchedOverCurvature = 3.0;

std::vector<Candidate> strongByMatchedFilter(Work& w) {
  std::vector<double> rest(w.x.size());
  for (size_t i = 0; i < rest.size(); ++i) rest[i] = w.y[i] - w.baseline[i];
  std::vector<Candidate> found =
      oneCandidatePerRun(w, matchedCandidates(matchedScan(w, rest), kStrongSignificance));
  for (Candidate& c : found) c.significance /= kMatchedOverCurvature;
  return found;
}

// One strong line's window and the candidates in it.
struct Window {
  int first = 0, last = 0;
  double strong = 0.0;  // the strong line's two-theta
  double tail = 0.0;    // FWHMs the window reaches on the tail's side
  std::vector<FitLine> lines;
  std::vector<bool> onTail;  // a candidate on the tail's side (kTailCandidateFwhm)
  // From the last fit.
  double widthFactor = 1.0, eta = 0.5, rho = 0.0, sigmaWidth = 0.0, sigmaRho = 0.0;
  double chi2 = 0.0;
  std::vector<FitLine> fitted;  // the lines of the best fit
  bool tailMeasured = true;  // rho was a parameter of the fit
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
      win.onTail.push_back(tailLow ? ct < tt - kTailCandidateFwhm * f
                                   : ct > tt + kTailCandidateFwhm * f);
      win.lines.push_back(fitLineAt(w, ct, height * f / unitGauss(0.0)));
    }
    // Enough steps for the fit: twice its parameters.
    const int parameters = kGroupParameters + 2 * static_cast<int>(win.lines.size());
    if (static_cast<int>(win.lines.size()) <= kMostLines && win.last - win.first + 1 > 2 * parameters)
      windows.push_back(win);
  }
  return windows;
}

// A window's fit: the strong line with its neighbours, its own tail (rho
// free on the side cot(2 theta) says, up to the window's tail), width
// factor and shape parameter, from `rho`.
GroupProblem windowProblem(Work& w, const Window& win, Family family, double rho) {
  GroupProblem p;
  p.first = win.first;
  p.last = win.last;
  p.widthFactor = 1.0;
  p.widthFactorLow = 0.3;
  p.widthFactorHigh = 3.0;
  p.eta = 0.5;
  p.family = family;
  p.alpha2 = w.alpha2;
  p.tables = &w.tables;
  p.freeRho = win.tailMeasured;
  p.rhoHigh = win.tail;
  p.rho = win.strong < 90.0 ? rho : -rho;
  return p;
}

// What a window's best fit measured.
void takeMeasurement(const GroupSolution& best, Window& win) {
  const double scale = std::max(1.0, best.fit.reducedChi2);
  auto sigma = [&](int k) { return std::sqrt(std::max(scale * best.covariance(k, k), 0.0)); };
  win.widthFactor = best.widthFactor;
  win.eta = best.eta;
  win.rho = std::fabs(best.rho);
  win.sigmaWidth = sigma(kWidthIndex);
  win.sigmaRho = sigma(kRhoIndex);
  win.chi2 = best.fit.chi2;
  win.ok = true;
}

// Fits every window in the instrument's family. The tail ends in a kink
// that the curvature takes for a line, and a line there takes the tail's
// place: the window is fitted with and without the candidates on the
// tail's side, and Schwarz's criterion (chi-square plus ln n for every
// parameter) chooses. A long tail and a wide body can trade places in a
// local minimum: before a tail is measured each fit starts from a short
// and a long one, after from the one measured.
void fitWindows(Work& w, std::vector<Window>& windows, bool measured) {
  const PatternView view = w.view();
  for (Window& win : windows) {
    std::vector<double> starts;
    for (const double start : kRhoStarts) starts.push_back(std::min(start, win.tail));
    win.tailMeasured = true;
    if (measured) {
      const double rho = std::fabs(w.shape.reachAt(win.strong)) / w.shape.fwhmAt(win.strong);
      starts = {std::clamp(rho, 0.0, win.tail)};
      // A tail much shorter than the line is wide cannot be measured on
      // it: held where the first round put it.
      win.tailMeasured = rho >= kShortestMeasuredTail;
    }
    GroupSolution best;
    double bestScore = 0.0, bestStart = 0.0;
    win.ok = false;
    const double perParameter = std::log(static_cast<double>(win.last - win.first + 1));
    for (const bool withTail : {true, false}) {
      std::vector<FitLine> lines;
      for (size_t k = 0; k < win.lines.size(); ++k)
        if (withTail || !win.onTail[k]) lines.push_back(win.lines[k]);
      if (!withTail && lines.size() == win.lines.size()) continue;
      for (const double start : starts) {
        // Without the tail's candidates, only from the start that fitted
        // best with them.
        if (!withTail && win.ok && start != bestStart) continue;
        GroupProblem p = windowProblem(w, win, w.shape.family, start);
        p.lines = lines;
        GroupSolution sol = fitGroup(view, p);
        if (sol.fit.status != FitStatus::Converged) continue;
        const double score = sol.fit.chi2 + perParameter * sol.fit.parameters;
        if (!win.ok || score < bestScore) {
          best = std::move(sol), bestScore = score, bestStart = start;
          win.fitted = std::move(lines);
          lines = win.fitted;
        }
        win.ok = true;
      }
    }
    if (win.ok) takeMeasurement(best, win);
  }
}

// The family of the lines: each window's best pseudo-Voigt fit is fitted
// again as a Pearson VII (from its solution: the same lines, tail and
// width), and each window votes by Schwarz's criterion, the family
// counted as one parameter more: for the Pearson VII when it lowers the
// window's chi-square by more than the log of the window's steps. The
// Pearson VII needs most of the windows (a strong line that neither
// family draws, beside a missed neighbour or on a crowded stretch, can
// weigh more in a sum than all the others). Where it wins, its fits are
// the windows' measurements.
Family chooseFamily(Work& w, std::vector<Window>& windows) {
  const PatternView view = w.view();
  std::vector<GroupSolution> pearson(windows.size());
  int votes = 0, voters = 0;
  for (size_t k = 0; k < windows.size(); ++k) {
    const Window& win = windows[k];
    if (!win.ok) continue;
    GroupProblem p = windowProblem(w, win, Family::PearsonVII, win.rho);
    p.lines = win.fitted;
    p.widthFactor = win.widthFactor;
    pearson[k] = fitGroup(view, p);
    if (pearson[k].fit.status != FitStatus::Converged) continue;
    ++voters;
    votes += win.chi2 - pearson[k].fit.chi2 > std::log(static_cast<double>(win.last - win.first + 1));
  }
  if (2 * votes <= voters) return Family::PseudoVoigt;
  for (size_t k = 0; k < windows.size(); ++k) {
    windows[k].ok = windows[k].ok && pearson[k].fit.status == FitStatus::Converged;
    if (windows[k].ok) takeMeasurement(pearson[k], windows[k]);
  }
  return Family::PearsonVII;
}

// The axial constant: each window's reach times tan(2 theta), with its
// deviation. The first round has one window per stretch of the scan, each
// free to take the longest tail there is: a strong line with a neighbour
// or a background hump on its tail's side measures a long tail there
// precisely and wrongly, and a weighted median of a few windows follows
// it; that round takes the value that agrees best with all windows. The
// second round's windows reach twice the first round's tail, which bounds
// what such a line can take, and are twice as many: their weighted median.
AxialMeasurement axialOf(const Work& w, const std::vector<Window>& windows, bool firstRound) {
  std::vector<AxialMeasurement> measured;
  for (const Window& win : windows) {
    if (!win.ok || !win.tailMeasured) continue;
    const double f = win.widthFactor * w.shape.fwhmAt(win.strong);
    const double t = std::fabs(std::tan(win.strong * kDegree));
    measured.push_back({win.rho * f * t, std::max(win.sigmaRho, 1e-3) * f * t});
  }
  return firstRound ? agreeingAxialConstant(measured) : medianAxialConstant(measured);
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

// The deviation of a constant taken as `value` from the windows: that of a
// median, 1.2533 times a mean's, the mean's from the weights (the inverse
// variances) or from the values' own scatter where that is larger.
AxialMeasurement withDeviation(const std::vector<AxialMeasurement>& windows, double value) {
  double total = 0.0, spread = 0.0;
  for (const AxialMeasurement& m : windows) {
    const double weight = 1.0 / (m.sigma * m.sigma);
    total += weight;
    spread += weight * (m.value - value) * (m.value - value);
  }
  const double n = static_cast<double>(windows.size());
  spread = n > 1.0 ? spread / total * n / (n - 1.0) : 0.0;
  return {value, 1.2533 * std::sqrt(std::max(1.0 / total, spread / n))};
}

}  // namespace

AxialMeasurement medianAxialConstant(const std::vector<AxialMeasurement>& windows) {
  if (windows.empty()) return {};
  std::vector<std::pair<double, double>> values;  // (constant, weight)
  double total = 0.0;
  for (const AxialMeasurement& m : windows) {
    values.push_back({m.value, 1.0 / (m.sigma * m.sigma)});
    total += values.back().second;
  }
  std::sort(values.begin(), values.end());
  double value = values.back().first, sum = 0.0;
  for (const auto& [a, weight] : values)
    if ((sum += weight) >= 0.5 * total) {
      value = a;
      break;
    }
  return withDeviation(windows, value);
}

AxialMeasurement agreeingAxialConstant(const std::vector<AxialMeasurement>& windows) {
  if (windows.empty()) return {};
  auto disagreement = [&](double a) {
    double sum = 0.0;
    for (const AxialMeasurement& m : windows) {
      const double z = (a - m.value) / m.sigma;
      sum += std::log1p(z * z);
    }
    return sum;
  };
  double value = windows.front().value, least = disagreement(value);
  for (const AxialMeasurement& m : windows) {
    const double d = disagreement(m.value);
    if (d < least) least = d, value = m.value;
  }
  return withDeviation(windows, value);
}

ShapeModel measureShape(Work& w, const ShapeModel& start, double detectionKernel) {
  w.shape = start;
  const CurvatureScan scan = curvatureOf(w.y, w.variance, kernelDeviations(w, detectionKernel));
  std::vector<double> separation(w.x.size());
  const std::vector<double>& fwhm = w.fwhmAtSteps();
  for (size_t i = 0; i < w.x.size(); ++i) separation[i] = 0.5 * fwhm[i] / w.step;
  std::vector<Candidate> all = oneCandidatePerRun(w, findCandidates(scan, 3.0, separation));
  const bool measured = start.linesUsed > 0;
  const int perBin = measured ? kPerBin : 1;
  std::vector<Candidate> strong = strongLines(all, w.steps(), perBin);
  if (strong.empty()) {
    all = strongByMatchedFilter(w);
    strong = strongLines(all, w.steps(), perBin);
  }
  std::vector<Window> windows = windowsOf(w, all, strong, measured);
  if (windows.empty()) return start;
  fitWindows(w, windows, measured);
  ShapeModel s = start;
  if (!measured) s.family = w.shape.family = chooseFamily(w, windows);
  const AxialMeasurement axial = axialOf(w, windows, !measured);
  if (axial.sigma > 0.0 || !measured) {
    s.axial = axial.value;
    s.axialSigma = axial.sigma;
  }
  measureWidths(w, windows, s);
  w.shape = s;
  return s;
}

}  // namespace draveko::decompose
