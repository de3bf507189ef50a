#include "decompose/axial_profile.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace draveko::decompose {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFourLn2 = 2.77258872223978123767;
// 2 sqrt(ln 2 / pi): the height of the unit-area Gaussian of FWHM 1.
constexpr double kGaussPeak = 0.93943727869965133377;
constexpr double kLorentzPeak = 2.0 / kPi;

// Gauss-Legendre nodes and weights on [0, 1]: four (exact for the moments
// of a cell, polynomials of degree 6 in t) and eight (the far field).
constexpr std::array<double, 4> kGl4Node = {0.06943184420297371, 0.33000947820757187,
                                            0.66999052179242813, 0.93056815579702629};
constexpr std::array<double, 4> kGl4Weight = {0.17392742256872693, 0.32607257743127307,
                                              0.32607257743127307, 0.17392742256872693};
constexpr std::array<double, 8> kGl8Node = {0.01985507175123188, 0.10166676129318664,
                                            0.23723379504183550, 0.40828267875217510,
                                            0.59171732124782490, 0.76276620495816450,
                                            0.89833323870681336, 0.98014492824876812};
constexpr std::array<double, 8> kGl8Weight = {0.05061426814518813, 0.11119051722668724,
                                              0.15685332293894364, 0.18134189168918099,
                                              0.18134189168918099, 0.15685332293894364,
                                              0.11119051722668724, 0.05061426814518813};

struct Derivatives {
  double f, d1, d2;
};

Derivatives gaussDerivatives(double u) {
  const double g = kGaussPeak * std::exp(-kFourLn2 * u * u);
  const double a = 2.0 * kFourLn2 * u;
  return {g, -a * g, (a * a - 2.0 * kFourLn2) * g};
}

// The Pearson VII of exponent m, unit area and FWHM 1: c (1 + k u^2)^-m
// with k = 4 (2^(1/m) - 1) and c = 2 sqrt(2^(1/m) - 1) Gamma(m) / (sqrt(pi)
// Gamma(m - 1/2)); m = 1 is the Lorentzian.
Derivatives pearsonDerivatives(double m, double k, double c, double u) {
  const double q = 1.0 + k * u * u, f = m == 1.0 ? c / q : c * std::pow(q, -m);
  const double d1 = -2.0 * m * k * u * f / q;
  const double d2 = f * (-2.0 * m * k + 4.0 * m * (m + 1.0) * k * k * u * u / q) / q;
  return {f, d1, d2};
}

double pearsonScale(double m) {
  const double b = std::pow(2.0, 1.0 / m) - 1.0;
  return 2.0 * std::sqrt(b) * std::exp(std::lgamma(m) - std::lgamma(m - 0.5)) / std::sqrt(kPi);
}

// The moments m_p = integral of K(eps) s^p over one cell of the kernel
// (s = (eps - cellStart) / h), K(eps) = 1 / (2 sqrt(reach eps)) on
// [0, reach]. With eps = reach t^2, K d eps = dt and s is a polynomial of
// degree 2 in t, so four Gauss-Legendre nodes give them exactly.
std::array<double, 4> cellMoments(double reach, double cellStart, double cellEnd, double h) {
  const double ta = std::sqrt(cellStart / reach), tb = std::sqrt(cellEnd / reach);
  std::array<double, 4> m{};
  for (size_t i = 0; i < kGl4Node.size(); ++i) {
    const double t = ta + (tb - ta) * kGl4Node[i];
    const double s = (reach * t * t - cellStart) / h;
    const double w = kGl4Weight[i] * (tb - ta);
    m[0] += w;
    m[1] += w * s;
    m[2] += w * s * s;
    m[3] += w * s * s * s;
  }
  return m;
}

}  // namespace

double unitGauss(double u) { return kGaussPeak * std::exp(-kFourLn2 * u * u); }
double unitLorentz(double u) { return kLorentzPeak / (1.0 + 4.0 * u * u); }
double unitPearson7(double u, double m) {
  return pearsonDerivatives(m, 4.0 * (std::pow(2.0, 1.0 / m) - 1.0), pearsonScale(m), u).f;
}

namespace {

// The part of shape parameter p: 0 the Gaussian, 1 the Lorentzian, between
// them the Pearson VII of exponent 1/p.
template <class Part>
Part partOf(double p) {
  Part part;
  part.gaussian = p <= 0.0;
  if (part.gaussian) return part;
  part.m = p >= 1.0 ? 1.0 : 1.0 / p;
  part.k = 4.0 * (std::pow(2.0, 1.0 / part.m) - 1.0);
  part.c = p >= 1.0 ? kLorentzPeak : pearsonScale(part.m);
  return part;
}

template <class Part>
Derivatives partAt(const Part& part, double u) {
  return part.gaussian ? gaussDerivatives(u) : pearsonDerivatives(part.m, part.k, part.c, u);
}

}  // namespace

ShapeCell cellOf(Family family, double p) {
  p = std::clamp(p, 0.0, 1.0);
  if (family == Family::PseudoVoigt) return {0, p, 1.0};
  const int cell = std::min(static_cast<int>(p * kPearsonCells), kPearsonCells - 1);
  return {cell, p * kPearsonCells - cell, static_cast<double>(kPearsonCells)};
}

AxialProfile::AxialProfile(Family family, int cell, double rho)
    : family_(family), cell_(cell), rho_(rho), reach_(std::fabs(rho)) {
  if (family == Family::PearsonVII) {
    pLow_ = static_cast<double>(cell) / kPearsonCells;
    pHigh_ = static_cast<double>(cell + 1) / kPearsonCells;
  }
  partLow_ = partOf<Part>(pLow_);
  partHigh_ = partOf<Part>(pHigh_);
  auto tailOf = [](const Part& p) {
    if (p.gaussian) return Tail{0.0, 2.0};
    return Tail{p.c * std::pow(p.k, -p.m), 2.0 * p.m};
  };
  tailLow_ = tailOf(partLow_);
  tailHigh_ = tailOf(partHigh_);
  build();
}

double AxialProfile::tailBeyond(double t, double level) const {
  if (!(level > 0.0)) return 0.0;
  double u = 0.0;
  if (tailLow_.c > 0.0 && t < 1.0) u = std::pow(tailLow_.c * (1.0 - t) / level, 1.0 / tailLow_.q);
  if (tailHigh_.c > 0.0 && t > 0.0)
    u = std::max(u, std::pow(tailHigh_.c * t / level, 1.0 / tailHigh_.q));
  return u;
}

// Product integration: between two grid nodes each part is its cubic
// Hermite interpolant (values and slopes are exact), integrated against the
// kernel's exact moments, so the 1/sqrt singularity at the line costs
// nothing in accuracy. The slope table is the same sum over the parts'
// slopes and curvatures.
void AxialProfile::build() {
  const double h = 1.0 / kPerFwhm;
  first_ = -reach_ - kCore;
  const int nodes = static_cast<int>(std::lround((reach_ + 2.0 * kCore) * kPerFwhm)) + 1;
  const int cells = reach_ > 0.0 ? static_cast<int>(std::ceil(reach_ * kPerFwhm - 1e-9)) : 0;
  std::vector<double> w0(cells + 1, 0.0), w1(cells + 1, 0.0);
  if (cells == 0) w0[0] = 1.0;
  for (int j = 0; j < cells; ++j) {
    const double a = j * h, b = std::min((j + 1) * h, reach_);
    const std::array<double, 4> m = cellMoments(reach_, a, b, h);
    w0[j] += m[0] - 3.0 * m[2] + 2.0 * m[3];
    w1[j] += h * (m[1] - 2.0 * m[2] + m[3]);
    w0[j + 1] += 3.0 * m[2] - 2.0 * m[3];
    w1[j + 1] += h * (m[3] - m[2]);
  }
  const int extended = nodes + cells;
  std::vector<Derivatives> ls(extended), hs(extended);
  for (int k = 0; k < extended; ++k) {
    ls[k] = partAt(partLow_, first_ + k * h);
    hs[k] = partAt(partHigh_, first_ + k * h);
  }
  nodes_.resize(nodes);
  for (int k = 0; k < nodes; ++k) {
    double a = 0.0, da = 0.0, b = 0.0, db = 0.0;
    for (int j = 0; j <= cells; ++j) {
      const Derivatives& l = ls[k + j];
      const Derivatives& g = hs[k + j];
      a += w0[j] * l.f + w1[j] * l.d1;
      da += w0[j] * l.d1 + w1[j] * l.d2;
      b += w0[j] * g.f + w1[j] * g.d1;
      db += w0[j] * g.d1 + w1[j] * g.d2;
    }
    nodes_[k] = {static_cast<float>(a), static_cast<float>(da), static_cast<float>(b),
                 static_cast<float>(db)};
  }
  lastCell_ = static_cast<double>(nodes - 1);
}

// Beyond the table the Gaussian is below 1e-15 of its top; a power-law
// part is the kernel's average of it, t = sqrt(eps / reach).
ShapeParts AxialProfile::farField(double u) const {
  ShapeParts p;
  auto add = [&](double v, double weight) {
    if (!partLow_.gaussian) {
      const Derivatives d = partAt(partLow_, v);
      p.low.value += weight * d.f, p.low.slope += weight * d.d1;
    }
    const Derivatives d = partAt(partHigh_, v);
    p.high.value += weight * d.f, p.high.slope += weight * d.d1;
  };
  if (reach_ == 0.0) {
    add(u, 1.0);
    return p;
  }
  for (size_t i = 0; i < kGl8Node.size(); ++i) add(u + reach_ * kGl8Node[i] * kGl8Node[i], kGl8Weight[i]);
  return p;
}

// The far field's tables: beyond the main table, at a distance d from its
// end on the kernel-free side or from the kernel's end on the other, the
// parts as functions of s = 1/d (smooth down to s = 0, where they vanish
// as a power of s), on kFarNodes nodes up to sFar, with their slopes in s.
// Each side's table is made when that side is first read (a line's far
// tails are mostly read on one side only).
void AxialProfile::buildFar(bool high) const {
  const double h = kFarEnd / (kFarNodes - 1);
  std::vector<FarNode>& table = high ? farHigh_ : farLow_;
  table.resize(kFarNodes);
  for (int k = 0; k < kFarNodes; ++k) {
    const double sk = k * h;
    if (k == 0) {
      table[k] = {0.0, 0.0, 0.0, 0.0};
      continue;
    }
    const double d = 1.0 / sk;
    // dF/ds = du/ds dF/du: u = d on the high side, u = -reach - d below.
    if (high) {
      const ShapeParts above = farField(d);
      table[k] = {above.low.value, -d * d * above.low.slope, above.high.value,
                  -d * d * above.high.slope};
    } else {
      const ShapeParts below = farField(-reach_ - d);
      table[k] = {below.low.value, d * d * below.low.slope, below.high.value,
                  d * d * below.high.slope};
    }
  }
}

ShapeParts AxialProfile::beyond(double u) const {
  const bool mirrored = rho_ < 0.0;
  const double v = mirrored ? -u : u;
  const double x = (v - first_) * kPerFwhm;
  ShapeParts p;
  const bool high = v > 0.0;
  const double sFar = 1.0 / (high ? v : -(v + reach_));
  if (x == lastCell_) {
    p = tabulated(x - 1e-12);  // the very last node: the table still holds
  } else if (sFar >= 0.0 && sFar <= kFarEnd) {
    const std::vector<FarNode>& t = high ? farHigh_ : farLow_;
    if (t.empty()) buildFar(high);
    // Cubic Hermite in s, the slope back in u: ds/du = -s^2 above, s^2 below.
    const double xs = sFar * ((kFarNodes - 1) / kFarEnd);
    const int k = std::min(static_cast<int>(xs), kFarNodes - 2);
    const double r = xs - k, r2 = r * r, r3 = r2 * r, hs = kFarEnd / (kFarNodes - 1);
    const FarNode &a = t[static_cast<size_t>(k)], &b = t[static_cast<size_t>(k) + 1];
    const double h00 = 1.0 - 3.0 * r2 + 2.0 * r3, h10 = hs * (r - 2.0 * r2 + r3);
    const double h01 = 3.0 * r2 - 2.0 * r3, h11 = hs * (r3 - r2);
    const double d00 = 6.0 * (r2 - r) / hs, d10 = 1.0 - 4.0 * r + 3.0 * r2, d11 = 3.0 * r2 - 2.0 * r;
    const double toU = (high ? -1.0 : 1.0) * sFar * sFar;
    if (!partLow_.gaussian)
      p.low = {h00 * a.a + h10 * a.da + h01 * b.a + h11 * b.da,
               toU * (d00 * (a.a - b.a) + d10 * a.da + d11 * b.da)};
    p.high = {h00 * a.b + h10 * a.db + h01 * b.b + h11 * b.db,
              toU * (d00 * (a.b - b.b) + d10 * a.db + d11 * b.db)};
  } else {
    p = farField(v);  // not a number, or inside the gap the tables leave
  }
  if (mirrored) {
    p.low.slope = -p.low.slope;
    p.high.slope = -p.high.slope;
  }
  return p;
}

// The highest node, then a golden-section search between its neighbours.
AxialProfile::Top AxialProfile::top(double t) const {
  const double h = 1.0 / kPerFwhm;
  double best = -1.0, bestU = 0.0;
  // The top lies between the kernel's far end and the origin (the kernel
  // only moves the line's weight away from it), a FWHM either side at most.
  const size_t from = static_cast<size_t>(std::max(0.0, (-reach_ - 1.0 - first_) * kPerFwhm));
  const size_t to = std::min(nodes_.size(), static_cast<size_t>((1.0 - first_) * kPerFwhm) + 1);
  for (size_t k = from; k < to; ++k) {
    const double v = t * nodes_[k].b + (1.0 - t) * nodes_[k].a;
    if (v > best) best = v, bestU = first_ + static_cast<double>(k) * h;
  }
  if (rho_ < 0.0) bestU = -bestU;
  auto value = [&](double u) { return valueAt(u, t); };
  double lo = bestU - h, hi = bestU + h;
  const double r = 0.61803398874989484820;
  double a = hi - r * (hi - lo), b = lo + r * (hi - lo);
  double fa = value(a), fb = value(b);
  // 26 steps narrow the bracket of 2h to 1e-6 FWHM.
  for (int i = 0; i < 26; ++i) {
    if (fa < fb) {
      lo = a, a = b, fa = fb, b = lo + r * (hi - lo), fb = value(b);
    } else {
      hi = b, b = a, fb = fa, a = hi - r * (hi - lo), fa = value(a);
    }
  }
  const double u = 0.5 * (lo + hi);
  return {u, value(u)};
}

namespace {
constexpr double kRhoStep = 0.0198026272961797;  // ln 1.02
constexpr double kSmallestRho = 0.01;             // below: no axial tail
constexpr long kSignOffset = 1000000;
constexpr long kCellKeys = 64;

long rhoKey(double rounded) {
  if (rounded == 0.0) return 0;
  const long index = std::lround(std::log(std::fabs(rounded)) / kRhoStep);
  return rounded > 0.0 ? kSignOffset + index : -(kSignOffset + index);
}
}  // namespace

double ProfileTables::roundedRho(double rho) {
  if (std::fabs(rho) < kSmallestRho) return 0.0;
  const double index = std::round(std::log(std::fabs(rho)) / kRhoStep);
  return std::copysign(std::exp(index * kRhoStep), rho);
}

double ProfileTables::coarseRho(double rho) {
  constexpr double kCoarse = 10.0 * kRhoStep;
  if (std::fabs(rho) < kSmallestRho) return 0.0;
  const double index = std::round(std::log(std::fabs(rho)) / kCoarse);
  return std::copysign(std::exp(index * kCoarse), rho);
}

ProfileTables::Bracket ProfileTables::bracket(Family family, int cell, double rho) {
  const double r = std::fabs(rho), sign = rho < 0.0 ? -1.0 : 1.0;
  const double step = kRhoStep;
  const double smallest = std::exp(std::ceil(std::log(kSmallestRho) / step) * step);
  double lo = 0.0, hi = smallest;
  if (r >= smallest) {
    lo = std::exp(std::floor(std::log(r) / step) * step);
    hi = lo * std::exp(step);
  }
  Bracket b;
  b.low = &forShape(family, cell, sign * lo);
  b.high = &forShape(family, cell, sign * hi);
  b.spacing = std::fabs(b.high->rho()) - std::fabs(b.low->rho());
  b.t = std::clamp((r - std::fabs(b.low->rho())) / b.spacing, 0.0, 1.0);
  return b;
}

const AxialProfile& ProfileTables::forShape(Family family, int cell, double rho) {
  const double rounded = roundedRho(rho);
  const long shape = family == Family::PseudoVoigt ? 0 : 1 + cell;
  const long key = rhoKey(rounded) * kCellKeys + (rounded < 0.0 ? -shape : shape);
  auto it = tables_.find(key);
  if (it == tables_.end())
    it = tables_.emplace(key, std::make_unique<AxialProfile>(family, cell, rounded)).first;
  return *it->second;
}

}  // namespace draveko::decompose
