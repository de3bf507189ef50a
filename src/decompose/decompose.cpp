// The decomposition's table of contents: the background and the noise, the
// instrument's shape from the strong lines, the candidates, the groups and
// their fits, the passes in which every reflection earns its place, and the
// result.
//
// The thresholds are statistical, in noise units, and the same for every
// pattern:
// - A candidate is a minimum of the smoothed second derivative standing 3
//   of its own deviations below zero: on noise alone one step in about 700,
//   a few per scan, which the fits then reject; lowering it finds nothing
//   the residual passes would not, raising it loses weak lines. Or,
//   where the curvature finds none, a maximum of the matched filter (the
//   least-squares height of a line topped at that step) standing 4 of its
//   deviations above zero: the filter reads the whole line, so a weak line
//   alone that the curvature's noise hides stands out, and 4 deviations is
//   what a fitted line must reach anyway.
// - A reflection stays when its fitted height is at least 4 times its own
//   standard uncertainty (a false one from noise needs about a 3e-5 chance
//   among the few thousand places a line could stand) and at least 3
//   counting deviations of the value at its top (so that a line drawn from
//   a misfit of a wide stretch, whose height is well determined, still has
//   to stand out of the noise a person sees).
// - A line's uncertainties are scaled by the reduced chi-square of the
//   steps around it (two FWHM either side of it and of its companion)
//   where it exceeds 1: where the model does not fit to the noise (a
//   profile misfit beside a strong line), a bump must be larger to count;
//   a weak line where the model fits is not judged by a misfit elsewhere
//   in its group.
#include "decompose/decompose.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "decompose/curvature.h"
#include "decompose/work.h"

namespace draveko::decompose {
namespace {

constexpr double kFwhmPerSigma = 2.3548200450309493;
// The detection kernel's deviation over the line's Gaussian-equivalent one:
// below 1 the kernel resolves pairs closer than a FWHM, at the cost of a
// noisier derivative.
constexpr double kDetectionKernel = 0.8;
// Candidates closer than this many FWHM are one line to any decomposition.
constexpr double kSameLine = 0.5;
// SNIP's half window: this many FWHM beyond the axial tail.
constexpr double kBackgroundFwhm = 10.0;
// The first background takes in the lines' far tails where they overlap
// (lines of a large Lorentzian share counted high): the groups then fit
// tails too short and the residual shows bumps at their flanks. The
// background from what the fitted lines leave, and the groups fitted on
// it, are made again while the background moves by kBackgroundSettled
// counting deviations or more somewhere, at most kBackgroundRounds times.
constexpr int kBackgroundRounds = 10;
constexpr double kBackgroundSettled = 3.0;
// A line's body for grouping: this many FWHM around it and its companion.
constexpr double kBodyFwhm = 2.5;
constexpr int kMostLinesPerGroup = 5;
// Lines further apart than this many FWHM (tops and companions) are judged
// at once.
constexpr double kApartFwhm = 2.0;
// The local background correction (its constant, and its slope over half
// the window) stays within this many counting deviations of a step: more
// is a line missed or a tail misdrawn, which the residual must show.
constexpr double kCorrectionLimit = 10.0;
// A candidate at a companion's place is the companion up to this many
// deviations of its height above it.
constexpr double kCompanionNoise = 3.0;
// The steps around a line whose misfit scales its uncertainties: this many
// FWHM either side of its top and its companion's.
constexpr double kLocalFwhm = 2.0;
constexpr int kShapeRounds = 2;
// A group's fit stops when a step gains less chi-square than this: its
// lines' places and heights are then within about a fifth of their
// deviations of the minimum (the square root of the gain), well inside
// what the judging and the listing tell apart.
// (The strong lines' windows keep the fits' default, a third of it: their
// tails and widths make the instrument's shape for every group.)
constexpr double kGroupTolerance = 3e-2;
// A line removed with less than this merit (its height over what it
// needs) is not tried again in the same company.
constexpr double kRetriedMerit = 0.5;
// Beyond this many FWHM from its top a line's profile is the axial tail
// (on its side) and the far wing, which the model draws only to within
// kTailModelShare of their value: a line standing there is judged against
// that uncertainty beside the counting noise (a bump at the onset of a
// strong line's tail, or on the far wing of a line counted high, is the
// model's misfit, not a line).
constexpr double kTailCore = 2.0;
constexpr double kTailModelShare = 0.05;
// On a film a bump of the residual beside a much stronger line (within
// kShapeFwhm FWHM of its top, at most kShapeShare of its height) is first
// taken as that line's shape: its group is fitted again with the shape
// free (the tail's reach, the width and the shape parameter its own), and
// only a bump that stays becomes a line. A film's lines depart from the
// instrument's shape more than a diffractometer's: their asymmetry is not
// axial divergence alone.
constexpr double kShapeFwhm = 3.0;
constexpr double kShapeShare = 0.25;
// A free tail reaches at most this many times the instrument's (and at
// least this many FWHM).
constexpr double kFreeReach = 4.0;

// ------------------------------------------------------------ the pattern

Work workOf(const DecomposeOptions& o) {
  Work w;
  const size_t n = o.values.size();
  w.step = o.stepWidth;
  w.x.resize(n);
  for (size_t i = 0; i < n; ++i) w.x[i] = o.firstTwoTheta + static_cast<double>(i) * o.stepWidth;
  w.y = o.values;
  w.alpha2 = o.alpha2;
  w.noise.counts = o.counts;
  w.baseline.assign(n, 0.0);
  w.correction.assign(n, 0.0);
  w.lines.assign(n, 0.0);
  w.variance.assign(n, 1.0);
  w.saturated.assign(n, 0);
  if (o.saturation > 0.0)
    for (size_t i = 0; i < n; ++i) w.saturated[i] = o.values[i] >= o.saturation;
  for (size_t i = 0; i < n; ++i) {
    if (!w.saturated[i]) continue;
    if (i == 0 || !w.saturated[i - 1]) w.saturatedRuns.push_back({static_cast<int>(i), static_cast<int>(i)});
    w.saturatedRuns.back().second = static_cast<int>(i);
  }
  w.shape.W = std::pow(2.0 * o.halfWidthSteps * o.stepWidth, 2);
  return w;
}

std::vector<int> backgroundWindows(Work& w) {
  const std::vector<double>& fwhm = w.fwhmAtSteps();
  std::vector<int> half(w.x.size());
  for (size_t i = 0; i < w.x.size(); ++i) {
    const double f = fwhm[i], reach = std::fabs(w.shape.reachAt(w.x[i]));
    half[i] = std::max(2, static_cast<int>(std::ceil((kBackgroundFwhm * f + reach) / w.step)));
  }
  return half;
}

void estimateBackground(Work& w) {
  const std::vector<int> half = backgroundWindows(w);
  const int smoothing =
      std::max(0, static_cast<int>(std::lround(0.25 * w.shape.fwhmAt(w.x[w.x.size() / 2]) / w.step)));
  w.baseline = snipBackground(w.y, half, w.noise.counts, smoothing);
}

// Noise measured against the background; each step's variance from a
// three-step mean of the data until a model exists.
void measureNoiseAndVariance(Work& w, double fallbackGain) {
  const bool counts = w.noise.counts;
  w.noise = measureNoise(w.y, w.baseline, w.saturated, counts, fallbackGain);
  const int n = w.steps();
  for (int i = 0; i < n; ++i) {
    const double mean =
        (w.y[std::max(0, i - 1)] + w.y[i] + w.y[std::min(n - 1, i + 1)]) / 3.0;
    w.variance[i] = w.noise.varianceAt(std::max(mean, w.baseline[i]));
  }
}

double smoothedHeight(const std::vector<double>& v, int i) {
  const int n = static_cast<int>(v.size());
  return (v[std::max(0, i - 1)] + v[i] + v[std::min(n - 1, i + 1)]) / 3.0;
}

std::vector<double> separations(Work& w) {
  const std::vector<double>& fwhm = w.fwhmAtSteps();
  std::vector<double> s(w.x.size());
  for (size_t i = 0; i < w.x.size(); ++i) s[i] = kSameLine * fwhm[i] / w.step;
  return s;
}

}  // namespace

namespace {

// ------------------------------------------------------------ lines

// The stretch a line and its K-alpha2 companion fill, tail included.
struct Body {
  double lo, hi;
};

struct Lines {
  std::vector<Line> all;
  int nextId = 1;
  // What each line added to Work::lines, to take it out again exactly.
  struct Added {
    FitLine line;
    double factor = 1.0, share = 0.5;  // the share of the table's high part
    const AxialProfile* profile = nullptr;
  };
  std::vector<Added> added;  // by position in `all`
  std::vector<bool> inModel;
  std::vector<Body> bodies;  // as each line was last added to the model
  // A line judged and removed: where it was put and where its fit left
  // it, and the company it was judged in (the ids of the lines whose
  // bodies reach into its body).
  struct Judged {
    double placed = 0.0, top = 0.0, merit = 0.0;
    std::vector<int> company;
  };
  std::vector<Judged> judged;
};

const AxialProfile& profileOfLine(Work& w, const Line& l) { return w.profileOf(l.eta, l.rho); }

Body bodyOf(const Work& w, const Line& l);

void addToModel(Work& w, Lines& ls, size_t k) {
  Line& l = ls.all[k];
  Lines::Added& a = ls.added[k];
  a = {l.fit, l.widthFactor, w.shareOf(l.eta), &profileOfLine(w, l)};
  addLines(w.x, 0, w.steps() - 1, {a.line}, a.factor, a.share, *a.profile, w.alpha2, 1.0, w.lines);
  ls.inModel[k] = true;
  ls.bodies[k] = bodyOf(w, l);
}

void removeFromModel(Work& w, Lines& ls, size_t k) {
  if (!ls.inModel[k]) return;
  const Lines::Added& a = ls.added[k];
  addLines(w.x, 0, w.steps() - 1, {a.line}, a.factor, a.share, *a.profile, w.alpha2, -1.0, w.lines);
  ls.inModel[k] = false;
}

size_t newLine(Work& w, Lines& ls, double top, double height) {
  Line l;
  l.id = ls.nextId++;
  l.eta = w.shape.eta;
  const double f = w.shape.fwhmAt(top);
  // A start: its group's fit takes the rho of its width.
  l.rho = ProfileTables::coarseRho(w.shape.reachAt(top) / f);
  const AxialProfile::Top t = profileOfLine(w, l).top(w.shareOf(l.eta));
  const double origin = top - f * t.u;
  l.fit = fitLineAt(w, origin, std::max(height, 0.0) * f / t.value);
  l.detectedOrigin = l.fit.origin;
  l.detectedArea = l.fit.area;
  l.top = l.placed = top;
  l.height = height;
  ls.all.push_back(l);
  ls.added.emplace_back();
  ls.inModel.push_back(false);
  ls.bodies.push_back(bodyOf(w, ls.all.back()));
  return ls.all.size() - 1;
}

// A candidate where a stronger candidate's K-alpha2 companion stands, and
// no higher than the companion would make it (FRNL times the stronger
// one's height, and kCompanionNoise deviations of a three-step mean for
// the noise), is that companion. One higher is a line there besides the
// companion, for the fits to separate.
bool isCompanion(const Work& w, double top, double height,
                 const std::vector<std::pair<double, double>>& found,
                 const std::vector<double>& companions) {
  if (!w.alpha2.present) return false;
  const double f = w.shape.fwhmAt(top);
  const double noise = kCompanionNoise * std::sqrt(w.variance[static_cast<size_t>(w.nearestStep(top))] / 3.0);
  for (size_t k = 0; k < found.size(); ++k) {
    const double h = found[k].second;
    if (h <= height) continue;
    if (std::fabs(companions[k] - top) < kSameLine * f && height <= w.alpha2.frnl * h + noise)
      return true;
  }
  return false;
}

// The candidates of the data (or of the residual), as (two-theta, height)
// pairs, the companions of stronger ones left out: the curvature's of `v`,
// and the matched filter's of `rest` (`v` less the background, or the
// residual) where the curvature has none. The curvature tells close lines
// apart; the matched filter, which reads a whole line, finds a weak one
// standing alone that the curvature's noise hides.
std::vector<std::pair<double, double>> candidatesOf(Work& w, const std::vector<double>& v,
                                                    const std::vector<double>& rest,
                                                    const DecomposeOptions& o) {
  const CurvatureScan scan =
      curvatureOf(v, w.variance, kernelDeviations(w, kDetectionKernel));
  std::vector<std::pair<double, double>> found;
  for (const Candidate& c :
       oneCandidatePerRun(w, findCandidates(scan, o.detectionSignificance, separations(w)))) {
    const int i = std::clamp(static_cast<int>(std::lround(c.step)), 0, w.steps() - 1);
    found.push_back({w.twoThetaAt(c.step), smoothedHeight(rest, i)});
  }
  const size_t fromCurvature = found.size();
  const MatchedScan matched = matchedScan(w, rest);
  for (const Candidate& c :
       oneCandidatePerRun(w, matchedCandidates(matched, o.matchedSignificance))) {
    const double t = w.twoThetaAt(c.step), f = w.shape.fwhmAt(t);
    bool near = false;
    for (size_t k = 0; k < fromCurvature; ++k) near = near || std::fabs(found[k].first - t) < kSameLine * f;
    const int i = std::clamp(static_cast<int>(std::lround(c.step)), 0, w.steps() - 1);
    if (!near) found.push_back({t, matched.height[static_cast<size_t>(i)]});
  }
  std::sort(found.begin(), found.end());
  std::vector<double> companions(found.size());
  for (size_t k = 0; k < found.size(); ++k)
    companions[k] = w.alpha2.present ? alpha2TwoTheta(found[k].first, w.alpha2.dlol) : found[k].first;
  std::vector<std::pair<double, double>> kept;
  for (const auto& [t, h] : found)
    if (!isCompanion(w, t, h, found, companions)) kept.push_back({t, h});
  return kept;
}

}  // namespace

}  // namespace draveko::decompose

namespace draveko::decompose {

namespace {

// ------------------------------------------------------------ groups

struct Group {
  std::vector<size_t> members;  // positions in Lines::all, by origin
  std::vector<int> ids;         // the members' ids: the group's identity
  int first = 0, last = 0;      // window
  double widthFactor = 1.0, eta = 0.5, shift = 0.0, slope = 0.0, reach = 0.0;
  FitFigures fit;
  bool fitted = false;
  // The settled fit, for the uncertainties the shape adds at the end.
  GroupProblem problem;
  GroupSolution solution;
};

struct Event {
  int pass = 0;
  double twoTheta = 0.0;
  bool added = false;
};

Body bodyOf(const Work& w, const Line& l) {
  const double f = l.widthFactor * l.fit.width, reach = w.shape.reachAt(l.fit.origin);
  const double c2 = w.alpha2.present ? alpha2TwoTheta(l.fit.origin, w.alpha2.dlol) : l.fit.origin;
  return {l.fit.origin - std::max(reach, 0.0) - kBodyFwhm * f,
          std::max(l.fit.origin, c2) + std::max(-reach, 0.0) + kBodyFwhm * f};
}

// The body of a line of the instrument's width topped at `top`.
Body bodyAt(const Work& w, double top) {
  const double f = w.shape.fwhmAt(top), reach = w.shape.reachAt(top);
  const double c2 = w.alpha2.present ? alpha2TwoTheta(top, w.alpha2.dlol) : top;
  return {top - std::max(reach, 0.0) - kBodyFwhm * f,
          std::max(top, c2) + std::max(-reach, 0.0) + kBodyFwhm * f};
}

// The ids of the lines (not removed) whose bodies reach into `b`, in
// ascending order: the company a line there is fitted and judged in.
std::vector<int> companyOf(const Lines& ls, Body b) {
  std::vector<int> ids;
  for (size_t k = 0; k < ls.all.size(); ++k) {
    const Body& o = ls.bodies[k];
    if (!ls.all[k].removed && o.hi >= b.lo && o.lo <= b.hi) ids.push_back(ls.all[k].id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Whether a line at `top` was judged and removed before, far short of its
// place, in the company it would have now: tried again, it would be judged
// the same. One that came nearer may be tried again (its start differs,
// and a fit from another start may find it).
bool judgedAlike(const Work& w, const Lines& ls, double top) {
  const double near = kSameLine * w.shape.fwhmAt(top);
  std::vector<int> company;
  bool known = false;
  for (const Lines::Judged& j : ls.judged) {
    if (j.merit > kRetriedMerit) continue;
    if (std::fabs(j.placed - top) >= near && std::fabs(j.top - top) >= near) continue;
    if (!known) company = companyOf(ls, bodyAt(w, top)), known = true;
    if (j.company == company) return true;
  }
  return false;
}

// Cuts a chain of overlapping lines into groups of at most
// kMostLinesPerGroup, each cut where neighbouring bodies overlap least.
void splitChain(const Work& w, const Lines& ls, std::vector<size_t> chain,
                std::vector<std::vector<size_t>>& out) {
  if (static_cast<int>(chain.size()) <= kMostLinesPerGroup) {
    out.push_back(std::move(chain));
    return;
  }
  size_t cut = chain.size() / 2;
  double best = -1e300;
  for (size_t k = chain.size() / 4; k + 1 < chain.size() - chain.size() / 4 + 1 && k + 1 < chain.size(); ++k) {
    const Line& a = ls.all[chain[k]];
    const Line& b = ls.all[chain[k + 1]];
    const double gap = (bodyOf(w, b).lo - bodyOf(w, a).hi) / (a.widthFactor * a.fit.width);
    if (gap > best) best = gap, cut = k + 1;
  }
  splitChain(w, ls, std::vector<size_t>(chain.begin(), chain.begin() + static_cast<long>(cut)), out);
  splitChain(w, ls, std::vector<size_t>(chain.begin() + static_cast<long>(cut), chain.end()), out);
}

std::vector<Group> formGroups(const Work& w, const Lines& ls) {
  std::vector<size_t> order;
  for (size_t k = 0; k < ls.all.size(); ++k)
    if (!ls.all[k].removed) order.push_back(k);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return ls.all[a].fit.origin < ls.all[b].fit.origin;
  });
  std::vector<std::vector<size_t>> chains;
  double reach = -1e300;
  for (size_t k : order) {
    const Body b = bodyOf(w, ls.all[k]);
    if (chains.empty() || b.lo > reach) chains.emplace_back();
    chains.back().push_back(k);
    reach = std::max(b.hi, chains.back().size() == 1 ? b.hi : reach);
  }
  std::vector<std::vector<size_t>> pieces;
  for (auto& c : chains) splitChain(w, ls, std::move(c), pieces);
  std::vector<Group> groups;
  for (auto& members : pieces) {
    Group g;
    double lo = 1e300, hi = -1e300;
    for (size_t k : members) {
      const Body b = bodyOf(w, ls.all[k]);
      lo = std::min(lo, b.lo), hi = std::max(hi, b.hi);
      g.ids.push_back(ls.all[k].id);
    }
    g.first = std::clamp(static_cast<int>(std::floor(w.stepAt(lo))), 0, w.steps() - 1);
    g.last = std::clamp(static_cast<int>(std::ceil(w.stepAt(hi))), 0, w.steps() - 1);
    g.members = std::move(members);
    groups.push_back(std::move(g));
  }
  return groups;
}

// ------------------------------------------------------------ one group

// The standard deviation of a function of the fitted parameters whose
// gradient is `g` at the parameters `at`, from the covariance (a parameter
// the fit did not determine, of infinite variance, left out).
double deviationOf(const Eigen::MatrixXd& c, const std::array<double, 5>& g,
                   const std::array<int, 5>& at) {
  double v = 0.0;
  for (size_t a = 0; a < g.size(); ++a)
    for (size_t b = 0; b < g.size(); ++b)
      if (g[a] != 0.0 && g[b] != 0.0 && std::isfinite(c(at[a], at[b])))
        v += g[a] * g[b] * c(at[a], at[b]);
  return std::sqrt(std::max(v, 0.0));
}

// The reduced chi-square of the steps around a line (within kLocalFwhm of
// its top and of its companion's), the fit's lost degrees of freedom
// shared out evenly: how well the model draws the data there.
double localMisfit(const Work& w, const GroupProblem& p, const GroupSolution& sol, double top,
                   double fwhm) {
  const double reach = kLocalFwhm * fwhm;
  const double top2 = w.alpha2.present ? alpha2TwoTheta(top, w.alpha2.dlol) : top;
  double chi2 = 0.0;
  int n = 0;
  for (int i = p.first; i <= p.last; ++i) {
    if (std::fabs(w.x[i] - top) > reach && std::fabs(w.x[i] - top2) > reach) continue;
    const double r = sol.residual[static_cast<size_t>(i - p.first)];
    chi2 += r * r, ++n;
  }
  if (n == 0 || sol.fit.points <= sol.fit.parameters) return 1.0;
  return chi2 / n * sol.fit.points / (sol.fit.points - sol.fit.parameters);
}

// What the other lines of the group put at `x` from their tails and far
// wings: each one's (and its companion's) profile where `x` lies more than
// kTailCore FWHM from its top. `prof` is the solution's profile table,
// `share` its high part's share and `topU` where its top lies (FWHM from
// the origin), as describeLine has them.
double tailsAt(const Work& w, const GroupSolution& sol, const AxialProfile& prof, double share,
               double topU, int j, double x) {
  double sum = 0.0;
  auto add = [&](double origin, double width, double area) {
    const double f = sol.widthFactor * width;
    if (std::fabs(origin + f * topU - x) > kTailCore * f)
      sum += area / f * prof.valueAt((x - origin) / f, share);
  };
  for (int k = 0; k < static_cast<int>(sol.lines.size()); ++k) {
    if (k == j) continue;
    const FitLine& l = sol.lines[static_cast<size_t>(k)];
    add(l.origin, l.width, l.area);
    if (w.alpha2.present)
      add(alpha2TwoTheta(l.origin, w.alpha2.dlol), l.width2, w.alpha2.frnl * l.area);
  }
  return sum;
}

// A fitted line's top, height and uncertainties from the covariance,
// scaled by the misfit around the line where the model does not draw the
// data to the noise there: a bump beside a misdrawn strong line must be
// larger to count, a line where the model fits is judged by the noise
// alone.
void describeLine(Work& w, const GroupProblem& p, const GroupSolution& sol, int j, Line& l) {
  const FitLine& fl = sol.lines[j];
  const ShapeCell cell = cellOf(w.shape.family, sol.eta);
  const AxialProfile& prof = w.profileOf(sol.eta, sol.rho);
  const double s = sol.widthFactor, share = cell.t, f = s * fl.width, a = fl.area;
  const AxialProfile::Top t = prof.top(share);
  const ShapeParts parts = prof.at(t.u);
  // How the top's place and value move with the shape parameter and with
  // |rho|: at the top the slope is 0, so the place moves by minus the
  // slope's change over the curvature there, the value by the value's
  // change alone.
  const double du = 1e-3;
  const double curvature = (prof.at(t.u + du).mixed(share).slope - prof.at(t.u - du).mixed(share).slope) / (2.0 * du);
  const ProfileTables::Bracket around = w.tables.bracket(w.shape.family, cell.cell, sol.rho);
  const ShapeValue low = around.low->at(t.u).mixed(share), high = around.high->at(t.u).mixed(share);
  const double duTop =
      curvature < 0.0 ? -(parts.high.slope - parts.low.slope) * cell.perP / curvature : 0.0;
  const double duRho = curvature < 0.0 ? -(high.slope - low.slope) / around.spacing / curvature : 0.0;
  const double dvRho = (high.value - low.value) / around.spacing;
  l.fit = fl;
  l.widthFactor = s;
  l.eta = sol.eta;
  l.rho = sol.rho;
  l.height = a * t.value / f;
  l.top = fl.origin + f * t.u;
  // Gradients of the height and of the top in (area, origin, width
  // factor, shape parameter, |rho|).
  const std::array<int, 5> at = {areaIndex(j), originIndex(j), kWidthIndex, kEtaIndex, kRhoIndex};
  const double scale = std::sqrt(std::max(1.0, localMisfit(w, p, sol, l.top, f)));
  const Eigen::MatrixXd& c = sol.covariance;
  l.sigmaHeight = scale * deviationOf(c, {t.value / f, 0.0, -l.height / s,
                                  a / f * (parts.high.value - parts.low.value) * cell.perP,
                                  a / f * dvRho}, at);
  l.sigmaTop = scale * deviationOf(c, {0.0, 1.0, fl.width * t.u, f * duTop, f * duRho}, at);
  l.sigmaArea = scale * deviationOf(c, {1.0, 0.0, 0.0, 0.0, 0.0}, at);
  l.sigmaWidth = scale * deviationOf(c, {0.0, 0.0, fl.width, 0.0, 0.0}, at);
  l.significance = l.sigmaHeight > 0.0 ? l.height / l.sigmaHeight : 0.0;
  const int i = w.nearestStep(l.top);
  const double under = w.baseline[i] + sol.shift + sol.slope * (w.x[i] - sol.centre) + w.lines[i];
  // The other groups' lines stand beyond their bodies: what they put here
  // is their tails and wings.
  const double tails = kTailModelShare * (tailsAt(w, sol, prof, share, t.u, j, l.top) + w.lines[i]);
  l.noiseLevels = l.height / std::sqrt(w.noise.varianceAt(under + l.height) + tails * tails);
  if (!std::isfinite(l.significance)) l.significance = 0.0;
}

// How far the weakest line falls short of its place: below 1 it goes.
double merit(const Line& l, const DecomposeOptions& o) {
  return std::min(l.significance / o.keepSignificance, l.noiseLevels / o.keepNoiseLevels);
}

void keepDetected(Lines& ls, const Group& g) {
  for (size_t k : g.members) {
    Line& l = ls.all[k];
    l.fit.origin = l.detectedOrigin;
    l.fit.area = l.detectedArea;
    l.fitted = false;
    l.sigmaTop = l.sigmaHeight = l.sigmaArea = l.sigmaWidth = 0.0;
  }
}

GroupProblem problemOf(Work& w, const Lines& ls, const Group& g) {
  GroupProblem p;
  p.first = g.first;
  p.last = g.last;
  double factor = 0.0, eta = 0.0, centre = 0.0;
  for (size_t k : g.members) {
    const Line& l = ls.all[k];
    p.lines.push_back(l.fit);
    factor += l.widthFactor, eta += l.eta, centre += l.fit.origin;
  }
  const double n = static_cast<double>(g.members.size());
  p.widthFactor = factor / n;
  p.eta = eta / n;
  p.alpha2 = w.alpha2;
  centre /= n;
  p.family = w.shape.family;
  p.tables = &w.tables;
  p.rho = w.shape.reachAt(centre) / (p.widthFactor * w.shape.fwhmAt(centre));
  p.tolerance = kGroupTolerance;
  p.warm = true;  // every line from a fit of its own
  for (size_t k : g.members) p.warm = p.warm && ls.all[k].fitted;
  if (w.shape.axial != 0.0) p.rhoSigma = std::fabs(p.rho * w.shape.axialSigma / w.shape.axial);
  const int mid = (g.first + g.last) / 2;
  p.backgroundSigma = std::sqrt(w.noise.varianceAt(w.baseline[mid]));
  p.shiftLimit = kCorrectionLimit * p.backgroundSigma;
  p.slopeLimit = p.shiftLimit / std::max(0.5 * (w.x[g.last] - w.x[g.first]), w.step);
  p.widthSigma = w.shape.widthSpread;
  p.etaCentre = w.shape.eta;
  p.etaSigma = w.shape.etaSpread;
  if (std::any_of(g.members.begin(), g.members.end(), [&](size_t k) { return ls.all[k].freeShape; })) {
    p.freeRho = true;
    p.rhoHigh = std::max(kFreeReach * std::fabs(p.rho), kFreeReach);
    p.widthSigma = p.etaSigma = 0.0;
    p.tolerance = GroupProblem{}.tolerance;  // as the strong lines' windows, whose shape is free too
  }
  return p;
}

void writeCorrection(Work& w, const Group& g, double centre) {
  for (int i = g.first; i <= g.last; ++i) w.correction[i] = g.shift + g.slope * (w.x[i] - centre);
}

// Whether two lines share next to nothing: their tops, and each top and
// the other's K-alpha2 companion, more than kApartFwhm FWHM apart.
bool apart(const Work& w, const Line& a, const Line& b) {
  const double reach = kApartFwhm * std::max(a.widthFactor * a.fit.width, b.widthFactor * b.fit.width);
  auto far = [&](double s, double t) { return std::fabs(s - t) > reach; };
  if (!far(a.top, b.top)) return false;
  if (!w.alpha2.present) return true;
  return far(alpha2TwoTheta(a.top, w.alpha2.dlol), b.top) &&
         far(a.top, alpha2TwoTheta(b.top, w.alpha2.dlol));
}

// The members (positions in the group, ascending) that go after a fit:
// the weakest of those that fall short, and every other that falls short
// and stands apart from all chosen. Removing one of two lines that share
// steps may lift the other; lines apart are judged as well at once as one
// after the other, one fit for them all.
std::vector<size_t> linesToRemove(const Work& w, const Lines& ls, const Group& g,
                                  const DecomposeOptions& o) {
  std::vector<size_t> failing;
  for (size_t j = 0; j < g.members.size(); ++j)
    if (merit(ls.all[g.members[j]], o) < 1.0) failing.push_back(j);
  std::sort(failing.begin(), failing.end(), [&](size_t a, size_t b) {
    return merit(ls.all[g.members[a]], o) < merit(ls.all[g.members[b]], o);
  });
  std::vector<size_t> chosen;
  for (size_t j : failing) {
    bool alone = true;
    for (size_t k : chosen) alone = alone && apart(w, ls.all[g.members[j]], ls.all[g.members[k]]);
    if (alone) chosen.push_back(j);
  }
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

// Fits a group; with `judge`, removes the lines that fall short (the
// weakest, and those apart from it) and fits again until every line earns
// its place.
void fitOneGroup(Work& w, Lines& ls, Group& g, const DecomposeOptions& o, bool judge, int pass,
                 std::vector<Event>& events) {
  for (size_t k : g.members) removeFromModel(w, ls, k);
  const PatternView view = w.view();
  GroupProblem p = problemOf(w, ls, g);
  while (!g.members.empty()) {
    GroupSolution sol = fitGroup(view, p);
    g.fit = sol.fit;
    g.fitted = sol.fit.status == FitStatus::Converged;
    if (!g.fitted) {
      keepDetected(ls, g);
      break;
    }
    for (size_t j = 0; j < g.members.size(); ++j)
      describeLine(w, p, sol, static_cast<int>(j), ls.all[g.members[j]]);
    g.widthFactor = sol.widthFactor, g.eta = sol.eta, g.shift = sol.shift, g.slope = sol.slope;
    g.reach = w.shape.reachAt(0.5 * (w.x[g.first] + w.x[g.last]));
    writeCorrection(w, g, sol.centre);
    const std::vector<size_t> failing = judge ? linesToRemove(w, ls, g, o) : std::vector<size_t>{};
    if (failing.empty()) {
      g.problem = p;
      g.solution = std::move(sol);
      break;
    }
    p.lines = sol.lines;
    for (size_t j : failing) ls.all[g.members[j]].removed = true;
    for (auto it = failing.rbegin(); it != failing.rend(); ++it) {
      const Line& l = ls.all[g.members[*it]];
      ls.judged.push_back({l.placed, l.top, merit(l, o), companyOf(ls, bodyAt(w, l.top))});
      events.push_back({pass, l.top, false});
      g.members.erase(g.members.begin() + static_cast<long>(*it));
      g.ids.erase(g.ids.begin() + static_cast<long>(*it));
      p.lines.erase(p.lines.begin() + static_cast<long>(*it));
    }
    p.widthFactor = sol.widthFactor, p.eta = sol.eta, p.shift = sol.shift, p.slope = sol.slope;
    p.warm = true;
  }
  for (size_t k : g.members) {
    ls.all[k].fitted = g.fitted;
    addToModel(w, ls, k);
  }
}

}  // namespace

}  // namespace draveko::decompose

namespace draveko::decompose {

namespace {

// ------------------------------------------------------------ passes

// What the model leaves at step i, over three steps.
double leftAt(const Work& w, int i) {
  double sum = 0.0;
  int n = 0;
  for (int j = std::max(0, i - 1); j <= std::min(w.steps() - 1, i + 1); ++j, ++n)
    sum += w.y[j] - w.baseline[j] - w.lines[j];
  return sum / n;
}

// A line's height (and area) set to what the model leaves at its top.
void takeHeight(Work& w, Lines& ls, size_t k) {
  Line& l = ls.all[k];
  const double f = w.shape.fwhmAt(l.top);
  const AxialProfile::Top t = profileOfLine(w, l).top(w.shareOf(l.eta));
  l.height = std::max(0.0, leftAt(w, w.nearestStep(l.top)));
  l.fit.area = l.detectedArea = l.height * f / t.value;
}

// The starting heights of the candidates, each from what the others leave
// at its top: the strongest first, then every line once more. A
// candidate on a strong line's tail (the axial tails are long) would
// otherwise take the tail's height, and its own tail would reach over
// lines that are not there yet; the groups fitted first hold such lines
// as they are.
void startingHeights(Work& w, Lines& ls) {
  std::vector<size_t> order(ls.all.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return ls.all[a].height > ls.all[b].height; });
  for (size_t k : order) {
    takeHeight(w, ls, k);
    addToModel(w, ls, k);
  }
  for (size_t k : order) {
    removeFromModel(w, ls, k);
    takeHeight(w, ls, k);
    addToModel(w, ls, k);
  }
}

// The candidates of the data and the hints, as lines.
void seedLines(Work& w, Lines& ls, const DecomposeOptions& o) {
  std::vector<double> rest(w.x.size());
  for (int i = 0; i < w.steps(); ++i) rest[i] = w.y[i] - w.baseline[i];
  std::vector<std::pair<double, double>> found = candidatesOf(w, w.y, rest, o);
  for (double hint : o.hints) {
    if (hint < w.x.front() || hint > w.x.back()) continue;
    bool near = false;
    for (const auto& [t, h] : found) near = near || std::fabs(t - hint) < kSameLine * w.shape.fwhmAt(t);
    const int i = w.nearestStep(hint);
    if (!near) found.push_back({hint, smoothedHeight(w.y, i) - w.baseline[i]});
  }
  for (const auto& [t, h] : found) newLine(w, ls, t, h);
  startingHeights(w, ls);
}

const Group* groupAt(const std::vector<Group>& groups, int i) {
  for (const Group& g : groups)
    if (i >= g.first && i <= g.last && !g.members.empty()) return &g;
  return nullptr;
}

// Whether a bump of the residual at `top` is worth a fit: its
// matched-filter height (at the shape of the group around it) above zero.
// A curvature minimum whose least-squares height is not is the flank of a
// misdrawn line, not a line.
bool worthTrying(Work& w, const std::vector<double>& residual, double top,
                 const std::vector<Group>& groups) {
  const Group* g = groupAt(groups, w.nearestStep(top));
  LineShape shape;
  shape.top = top;
  shape.fwhm = (g ? g->widthFactor : 1.0) * w.shape.fwhmAt(top);
  shape.eta = g ? g->eta : w.shape.eta;
  shape.rho = w.shape.reachAt(top) / shape.fwhm;
  return matchedHeight(w, residual, shape).height > 0.0;
}

// The line whose shape a film's bump at `top` of height `height` may be
// (see kShapeFwhm), unless that line's shape is free already.
std::optional<size_t> shapeOwner(const Lines& ls, double top, double height) {
  for (size_t k = 0; k < ls.all.size(); ++k) {
    const Line& l = ls.all[k];
    if (l.removed || l.freeShape) continue;
    const double f = l.widthFactor * l.fit.width;
    if (std::fabs(l.top - top) < kShapeFwhm * f && height < kShapeShare * l.height) return k;
  }
  return std::nullopt;
}

// Significant bumps of the residual away from every line (and from every
// line's companion) become new lines, or on a film free the shape of the
// line beside them; returns how many lines and shapes changed.
int addResidualLines(Work& w, Lines& ls, const std::vector<Group>& groups,
                     const DecomposeOptions& o, int pass, std::vector<Event>& events) {
  std::vector<double> residual(w.x.size());
  for (int i = 0; i < w.steps(); ++i) residual[i] = w.residual(i);
  int added = 0;
  std::vector<double> companions(ls.all.size());
  for (size_t k = 0; k < ls.all.size(); ++k)
    companions[k] = w.alpha2.present ? alpha2TwoTheta(ls.all[k].top, w.alpha2.dlol) : ls.all[k].top;
  for (const auto& [t, h] : candidatesOf(w, residual, residual, o)) {
    const double f = w.shape.fwhmAt(t);
    bool taken = false;
    for (size_t k = 0; k < companions.size(); ++k) {
      // A line judged and removed may come back in its place when the
      // company it is tried in has changed since (judgedAlike).
      const Line& l = ls.all[k];
      if (l.removed) continue;
      taken = taken || std::fabs(l.top - t) < kSameLine * f ||
              (std::fabs(companions[k] - t) < kSameLine * f && h < w.alpha2.frnl * l.height);
    }
    if (taken || h <= 0.0 || judgedAlike(w, ls, t) || !worthTrying(w, residual, t, groups))
      continue;
    if (const std::optional<size_t> owner = o.counts ? std::nullopt : shapeOwner(ls, t, h)) {
      ls.all[*owner].freeShape = ls.all[*owner].shapeFreed = true;
      ++added;
      continue;
    }
    newLine(w, ls, t, h);
    addToModel(w, ls, ls.all.size() - 1);
    companions.push_back(w.alpha2.present ? alpha2TwoTheta(t, w.alpha2.dlol) : t);
    events.push_back({pass, t, true});
    ++added;
  }
  return added;
}

// The results of groups formed again that are the same as before; the
// others (new, or with other lines) are to be fitted.
std::vector<bool> carryOver(const Lines& ls, const std::vector<Group>& before,
                            std::vector<Group>& after) {
  std::vector<bool> fit(after.size(), true);
  for (size_t k = 0; k < after.size(); ++k) {
    Group& g = after[k];
    const bool freed = std::any_of(g.members.begin(), g.members.end(),
                                   [&](size_t m) { return ls.all[m].shapeFreed; });
    for (const Group& b : before)
      if (b.ids == g.ids && !freed) {
        g.widthFactor = b.widthFactor, g.eta = b.eta, g.shift = b.shift, g.slope = b.slope;
        g.reach = b.reach, g.fit = b.fit, g.fitted = b.fitted;
        g.problem = b.problem, g.solution = b.solution;
        fit[k] = false;
      }
  }
  return fit;
}

// The settled groups' uncertainties with the shape's in them (done once at
// the end: the judging does not use it, and most groups are fitted more
// than once).
void addShapeUncertainties(Work& w, Lines& ls, std::vector<Group>& groups) {
  const PatternView view = w.view();
  for (Group& g : groups) {
    if (!g.fitted || g.members.empty() || g.solution.lines.size() != g.members.size()) continue;
    for (size_t k : g.members) removeFromModel(w, ls, k);
    if (addShapeUncertainty(view, g.problem, g.solution))
      for (size_t j = 0; j < g.members.size(); ++j)
        describeLine(w, g.problem, g.solution, static_cast<int>(j), ls.all[g.members[j]]);
    for (size_t k : g.members) addToModel(w, ls, k);
  }
}

// The background again, from what the fitted lines leave; the groups'
// corrections start again from it. Returns how far it moved: the largest
// change at a step, in counting deviations there.
double refineBackground(Work& w) {
  std::vector<double> rest(w.x.size());
  for (int i = 0; i < w.steps(); ++i) rest[i] = w.y[i] - w.lines[i];
  std::vector<double> next = medianBackground(rest, backgroundWindows(w));
  double moved = 0.0;
  for (int i = 0; i < w.steps(); ++i) {
    const double deviation = std::sqrt(w.noise.varianceAt(std::max(next[i], 0.0)));
    if (deviation > 0.0) moved = std::max(moved, std::fabs(next[i] - w.baseline[i]) / deviation);
  }
  w.baseline = std::move(next);
  std::fill(w.correction.begin(), w.correction.end(), 0.0);
  return moved;
}

std::vector<Group> runPasses(Work& w, Lines& ls, const DecomposeOptions& o,
                             std::vector<Event>& events) {
  std::vector<Group> groups = formGroups(w, ls);
  for (Group& g : groups) fitOneGroup(w, ls, g, o, true, 1, events);
  // The background again from what the fitted lines leave, and every
  // group fitted again on it (each fit starts from the last: the lines
  // move little, the linear start takes up the background's change),
  // until the background settles (see kBackgroundRounds).
  for (int round = 1; round <= kBackgroundRounds; ++round) {
    const double moved = refineBackground(w);
    for (Group& g : groups)
      if (!g.members.empty()) fitOneGroup(w, ls, g, o, true, 1, events);
    if (moved < kBackgroundSettled) break;
  }
  w.updateVariance();
  for (int pass = 2; pass <= o.maxPasses + 1; ++pass) {
    if (addResidualLines(w, ls, groups, o, pass, events) == 0) break;
    std::vector<Group> next = formGroups(w, ls);
    const std::vector<bool> toFit = carryOver(ls, groups, next);
    for (size_t k = 0; k < next.size(); ++k)
      if (toFit[k]) fitOneGroup(w, ls, next[k], o, true, pass, events);
    for (Line& l : ls.all) l.shapeFreed = false;
    w.updateVariance();
    groups = std::move(next);
  }
  std::erase_if(groups, [](const Group& g) { return g.members.empty(); });
  addShapeUncertainties(w, ls, groups);
  return groups;
}

// ------------------------------------------------------------ the result

Reflection reflectionOf(const Work& w, const Line& l, int group) {
  Reflection r;
  const double alpha2Share = w.alpha2.present ? 1.0 + w.alpha2.frnl : 1.0;
  r.twoTheta = l.top;
  r.origin = l.fit.origin;
  r.height = l.height;
  const int i = w.nearestStep(l.top);
  r.background = w.baseline[i] + w.correction[i];
  r.area = l.fit.area * alpha2Share / w.step;
  r.fwhm = l.widthFactor * l.fit.width;
  r.eta = l.eta;
  r.reach = w.shape.reachAt(l.fit.origin);
  r.sigmaTwoTheta = l.sigmaTop;
  r.sigmaHeight = l.sigmaHeight;
  r.sigmaArea = l.sigmaArea * alpha2Share / w.step;
  r.sigmaFwhm = l.sigmaWidth;
  r.significance = l.significance;
  r.group = group;
  r.fitted = l.fitted;
  return r;
}

GroupResult groupResultOf(const Work& w, const Group& g) {
  GroupResult r;
  r.from = w.x[g.first];
  r.to = w.x[g.last];
  r.widthFactor = g.widthFactor;
  r.eta = g.eta;
  r.reach = g.reach;
  r.backgroundShift = g.shift;
  r.backgroundSlope = g.slope;
  r.fit = g.fit;
  return r;
}

void attachEvents(const std::vector<Event>& events, Decomposition& out) {
  for (const Event& e : events) {
    for (GroupResult& g : out.groups) {
      if (e.twoTheta < g.from || e.twoTheta > g.to) continue;
      if (g.passes.empty() || g.passes.back().pass != e.pass) g.passes.push_back({e.pass, {}, {}});
      (e.added ? g.passes.back().added : g.passes.back().removed).push_back(e.twoTheta);
      break;
    }
  }
}

Decomposition resultOf(const Work& w, const Lines& ls, const std::vector<Group>& groups,
                       const std::vector<Event>& events) {
  Decomposition out;
  out.shape = w.shape;
  out.noiseGain = w.noise.counts ? w.noise.gain : 0.0;
  out.noiseVariance = w.noise.counts ? 0.0 : w.noise.variance;
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    GroupResult r = groupResultOf(w, groups[gi]);
    r.firstReflection = out.reflections.size();
    for (size_t k : groups[gi].members)
      out.reflections.push_back(reflectionOf(w, ls.all[k], static_cast<int>(gi)));
    r.reflectionCount = out.reflections.size() - r.firstReflection;
    out.groups.push_back(r);
  }
  attachEvents(events, out);
  out.background.resize(w.x.size());
  out.calculated.resize(w.x.size());
  for (int i = 0; i < w.steps(); ++i) {
    out.background[i] = w.baseline[i] + w.correction[i];
    out.calculated[i] = w.expected(i);
  }
  return out;
}

constexpr size_t kFewestSteps = 16;

}  // namespace

Decomposition decompose(const DecomposeOptions& o) {
  if (o.values.size() < kFewestSteps || !(o.stepWidth > 0.0) || !(o.halfWidthSteps > 0.0)) {
    Decomposition out;
    out.notes.push_back(o.values.size() < kFewestSteps
                            ? "fewer than " + std::to_string(kFewestSteps) + " steps: nothing to decompose"
                            : "the step width and the half width must be positive");
    out.background = out.calculated = std::vector<double>(o.values.size(), 0.0);
    return out;
  }
  Work w = workOf(o);
  const double fallbackGain = o.countsPerValue > 0.0 ? 1.0 / o.countsPerValue : 1.0;
  // The background and the noise at the expected width, the shape of the
  // strong lines, and again: the second background knows the tails.
  for (int round = 0; round < kShapeRounds; ++round) {
    estimateBackground(w);
    measureNoiseAndVariance(w, fallbackGain);
    measureShape(w, w.shape, kDetectionKernel);
  }
  estimateBackground(w);
  measureNoiseAndVariance(w, fallbackGain);
  Lines ls;
  seedLines(w, ls, o);
  std::vector<Event> events;
  const std::vector<Group> groups = runPasses(w, ls, o, events);
  return resultOf(w, ls, groups, events);
}

}  // namespace draveko::decompose
