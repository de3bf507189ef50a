// The line profile of the decomposition: a pseudo-Voigt convolved with the
// kernel of axial divergence.
//
// Why this profile. A pseudo-Voigt (a Lorentzian and a Gaussian of one FWHM,
// mixed by the Lorentzian fraction eta) describes the symmetric part of a
// diffractometer line well: the Gaussian from the instrument, the Lorentzian
// tails from size and strain. The low-angle asymmetry comes from axial
// divergence: rays tilted out of the diffraction plane reach the detector at
// a smaller angle, by up to a reach R that grows as cot(2 theta) (large at low
// angles, zero at 90 degrees, on the high-angle side beyond). For a
// uniformly illuminated slit the share of rays displaced by epsilon falls as
// 1/sqrt(epsilon) up to R, the established simple axial model. A split
// profile (two half widths) was not chosen: a tail ten or twenty times
// longer than the line is wide cannot be drawn by widening one side of the
// line's body, and a misdrawn tail leaves bumps in the residual that become
// false reflections. The convolution keeps the body narrow and the tail
// long, with one instrument constant for the whole scan.
//
// In units of the FWHM (u = offset / FWHM) the shape depends only on eta and
// on rho = R / FWHM. The Gaussian and the Lorentzian parts are tabulated
// apart, so eta is a plain linear mix (and a cheap fit parameter); a table
// holds each part and its derivative on a grid of FWHM/8 and is read by
// cubic Hermite interpolation. Each table has unit area in u.
#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

namespace draveko::decompose {

// A shape and its slope at one offset u, for one part or mixed.
struct ShapeValue {
  double value = 0.0;
  double slope = 0.0;  // d value / du
};

// Both parts at one offset.
struct ShapeParts {
  ShapeValue gauss, lorentz;
  ShapeValue mixed(double eta) const {
    return {eta * lorentz.value + (1.0 - eta) * gauss.value,
            eta * lorentz.slope + (1.0 - eta) * gauss.slope};
  }
};

// The unit-area pseudo-Voigt parts of FWHM 1 and their derivatives.
double unitGauss(double u);
double unitLorentz(double u);

// One tabulated shape for one rho (negative: the tail on the high-angle
// side, beyond 90 degrees two-theta).
class AxialProfile {
 public:
  explicit AxialProfile(double rho);
  double rho() const { return rho_; }
  // Both parts at offset u (FWHM units), within the table or beyond it.
  // Always inlined: the fits spend their time here.
  [[gnu::always_inline]] ShapeParts at(double u) const {
    const bool mirrored = rho_ < 0.0;
    const double x = ((mirrored ? -u : u) - first_) * kPerFwhm;
    if (!(x >= 0.0 && x < lastCell_)) return beyond(u);
    ShapeParts p = tabulated(x);
    if (mirrored) p.gauss.slope = -p.gauss.slope, p.lorentz.slope = -p.lorentz.slope;
    return p;
  }
  // Where the mixed shape is highest, and its value there.
  struct Top {
    double u = 0.0, value = 0.0;
  };
  Top top(double eta) const;
  // The range of u outside which the Gaussian part is negligible and the
  // Lorentzian part is taken from a short quadrature: [low, high].
  double low() const { return rho_ >= 0.0 ? -reach_ - kCore : -kCore; }
  double high() const { return rho_ >= 0.0 ? kCore : reach_ + kCore; }

  static constexpr double kCore = 6.0;  // FWHM beyond the kernel's ends
  static constexpr int kPerFwhm = 8;    // grid nodes per FWHM

 private:
  // A grid node: both parts and their slopes, side by side so that one
  // interpolation reads two neighbouring nodes from one stretch of memory.
  struct Node {
    double g, dg, l, dl;
  };
  // Cubic Hermite interpolation at x grid units from node 0 (rho >= 0
  // orientation), 0 <= x < lastCell_.
  [[gnu::always_inline]] ShapeParts tabulated(double x) const {
    const int k = static_cast<int>(x);
    const double s = x - k, s2 = s * s, s3 = s2 * s;
    const double h00 = 1.0 - 3.0 * s2 + 2.0 * s3, h10 = (s - 2.0 * s2 + s3) / kPerFwhm;
    const double h01 = 3.0 * s2 - 2.0 * s3, h11 = (s3 - s2) / kPerFwhm;
    const double d00 = 6.0 * (s2 - s) * kPerFwhm, d10 = 1.0 - 4.0 * s + 3.0 * s2;
    const double d11 = 3.0 * s2 - 2.0 * s;
    const Node& a = nodes_[static_cast<size_t>(k)];
    const Node& b = nodes_[static_cast<size_t>(k) + 1];
    return {{h00 * a.g + h10 * a.dg + h01 * b.g + h11 * b.dg,
             d00 * (a.g - b.g) + d10 * a.dg + d11 * b.dg},
            {h00 * a.l + h10 * a.dl + h01 * b.l + h11 * b.dl,
             d00 * (a.l - b.l) + d10 * a.dl + d11 * b.dl}};
  }
  ShapeParts beyond(double u) const;     // u beyond the table, either orientation
  ShapeParts farField(double u) const;   // u beyond, rho >= 0 orientation, by quadrature
  void build();
  void buildFar();
  // The far field beyond the table, by 1 / distance (see buildFar).
  struct FarNode {
    double v, dv;
  };
  static constexpr int kFarNodes = 65;
  static constexpr double kFarEnd = 1.0 / (kCore - 1.0 / kPerFwhm);

  double rho_ = 0.0, reach_ = 0.0;  // reach_ = |rho|
  double first_ = 0.0;              // u of node 0 (rho >= 0 orientation)
  double lastCell_ = 0.0;           // the number of cells
  std::vector<Node> nodes_;
  std::vector<FarNode> farHigh_, farLow_;
};

// The tables of one decomposition, one per rho rounded to a step of 2 %
// (the profile changes by far less than the noise between neighbours), made
// when first asked for and kept to the end.
class ProfileTables {
 public:
  const AxialProfile& forRho(double rho);
  // The two tables whose rho bracket |rho| (the lower may be rho 0), with
  // the sign of `rho`: a shape between them is their linear mix, and its
  // derivative in |rho| their difference over the distance.
  struct Bracket {
    const AxialProfile* low = nullptr;
    const AxialProfile* high = nullptr;
    double t = 0.0;       // the share of `high`
    double spacing = 1.0; // |rho| of high minus |rho| of low
  };
  Bracket bracket(double rho);
  size_t size() const { return tables_.size(); }
  // The rho a request is rounded to.
  static double roundedRho(double rho);

 private:
  std::map<long, std::unique_ptr<AxialProfile>> tables_;
};

}  // namespace draveko::decompose
