// The line profile of the decomposition: a symmetric line shape convolved
// with the kernel of axial divergence.
//
// Why this profile. A pseudo-Voigt (a Lorentzian and a Gaussian of one FWHM,
// mixed by the Lorentzian fraction eta) describes the symmetric part of a
// diffractometer line well: the Gaussian from the instrument, the Lorentzian
// tails from size and strain. Some instruments and films draw lines whose
// tails fall faster than a Lorentzian's and slower than a Gaussian's: a
// Pearson VII, (1 + k u^2)^-m, draws those (m = 1 the Lorentzian, m = 2 the
// squared Lorentzian, m to infinity the Gaussian). The instrument's strong
// lines choose the family (shape_model.cpp).
//
// The low-angle asymmetry comes from axial divergence: rays tilted out of
// the diffraction plane reach the detector at a smaller angle, by up to a
// reach R that grows as cot(2 theta) (large at low angles, zero at 90
// degrees, on the high-angle side beyond). For a uniformly illuminated slit
// the share of rays displaced by epsilon falls as 1/sqrt(epsilon) up to R,
// the established simple axial model. A split profile (two half widths) was
// not chosen: a tail ten or twenty times longer than the line is wide cannot
// be drawn by widening one side of the line's body, and a misdrawn tail
// leaves bumps in the residual that become false reflections. The
// convolution keeps the body narrow and the tail long, with one instrument
// constant for the whole scan.
//
// Both families have one shape parameter p from 0 (the Gaussian) to 1 (the
// Lorentzian): the pseudo-Voigt's Lorentzian fraction eta, the Pearson
// VII's inverse exponent 1/m. A shape is drawn as the linear mix of two
// tabulated parts: the pseudo-Voigt's are its Gaussian and its Lorentzian
// (the mix is the profile itself, p its share of the second), the Pearson
// VII's the members at the two ends of one of kPearsonCells cells of p
// (the mix differs from the member between them by less than 3e-4 of its
// top). So p is a cheap fit parameter in either family.
//
// In units of the FWHM (u = offset / FWHM) a part depends only on rho = R /
// FWHM. A table holds both parts and their derivatives on a grid of FWHM/8
// and is read by cubic Hermite interpolation; each part has unit area in u.
#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "decompose/decompose.h"

namespace draveko::decompose {

// A shape and its slope at one offset u, for one part or mixed.
struct ShapeValue {
  double value = 0.0;
  double slope = 0.0;  // d value / du
};

// Both parts at one offset: `low` the part at the cell's lower p (nearer
// the Gaussian), `high` at its upper.
struct ShapeParts {
  ShapeValue low, high;
  // The mix with share t of the high part.
  ShapeValue mixed(double t) const {
    return {t * high.value + (1.0 - t) * low.value, t * high.slope + (1.0 - t) * low.slope};
  }
};

// The Pearson VII's cells of p = 1/m: [k/16, (k+1)/16].
inline constexpr int kPearsonCells = 16;

// Where a shape parameter p lies among a family's tables: the cell, the
// share t of its high part, and dt/dp.
struct ShapeCell {
  int cell = 0;
  double t = 0.0;
  double perP = 1.0;
};
ShapeCell cellOf(Family family, double p);

// The unit-area shapes of FWHM 1.
double unitGauss(double u);
double unitLorentz(double u);
double unitPearson7(double u, double m);

// One tabulated pair of parts for one cell and one rho (negative: the tail
// on the high-angle side, beyond 90 degrees two-theta).
class AxialProfile {
 public:
  AxialProfile(Family family, int cell, double rho);
  // The pseudo-Voigt's parts (tests and tools).
  explicit AxialProfile(double rho) : AxialProfile(Family::PseudoVoigt, 0, rho) {}
  double rho() const { return rho_; }
  Family family() const { return family_; }
  int cell() const { return cell_; }
  // Both parts at offset u (FWHM units), within the table or beyond it.
  // Always inlined: the fits spend their time here.
  [[gnu::always_inline]] ShapeParts at(double u) const {
    const bool mirrored = rho_ < 0.0;
    const double x = ((mirrored ? -u : u) - first_) * kPerFwhm;
    if (!(x >= 0.0 && x < lastCell_)) return beyond(u);
    ShapeParts p = tabulated(x);
    if (mirrored) p.low.slope = -p.low.slope, p.high.slope = -p.high.slope;
    return p;
  }
  // The mix's value alone (share t of the high part).
  [[gnu::always_inline]] double valueAt(double u, double t) const {
    const double x = ((rho_ < 0.0 ? -u : u) - first_) * kPerFwhm;
    if (!(x >= 0.0 && x < lastCell_)) return beyond(u).mixed(t).value;
    const int k = static_cast<int>(x);
    const double s = x - k, s2 = s * s, s3 = s2 * s;
    const double h00 = 1.0 - 3.0 * s2 + 2.0 * s3, h10 = (s - 2.0 * s2 + s3) / kPerFwhm;
    const double h01 = 3.0 * s2 - 2.0 * s3, h11 = (s3 - s2) / kPerFwhm;
    const Node& a = nodes_[static_cast<size_t>(k)];
    const Node& b = nodes_[static_cast<size_t>(k) + 1];
    const double r = 1.0 - t;
    return h00 * (r * a.a + t * a.b) + h10 * (r * a.da + t * a.db) + h01 * (r * b.a + t * b.b) +
           h11 * (r * b.da + t * b.db);
  }
  // Where the mix is highest, and its value there.
  struct Top {
    double u = 0.0, value = 0.0;
  };
  Top top(double t) const;
  // The range of u outside which only the parts' power-law tails remain
  // (the Gaussian is gone): [low, high].
  double low() const { return rho_ >= 0.0 ? -reach_ - kCore : -kCore; }
  double high() const { return rho_ >= 0.0 ? kCore : reach_ + kCore; }
  // How far beyond [low, high] (FWHM) the mix's tail stays above `level`
  // (in unit area per FWHM); 0 where it is below it there already.
  double tailBeyond(double t, double level) const;

  static constexpr double kCore = 6.0;  // FWHM beyond the kernel's ends
  static constexpr int kPerFwhm = 8;    // grid nodes per FWHM

 private:
  // A grid node: both parts and their slopes, side by side so that one
  // interpolation reads two neighbouring nodes from one stretch of memory;
  // single precision (a part's value to 1e-7 of its top).
  struct Node {
    float a, da, b, db;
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
    return {{h00 * a.a + h10 * a.da + h01 * b.a + h11 * b.da,
             d00 * (a.a - b.a) + d10 * a.da + d11 * b.da},
            {h00 * a.b + h10 * a.db + h01 * b.b + h11 * b.db,
             d00 * (a.b - b.b) + d10 * a.db + d11 * b.db}};
  }
  ShapeParts beyond(double u) const;     // u beyond the table, either orientation
  ShapeParts farField(double u) const;   // u beyond, rho >= 0 orientation, by quadrature
  void build();
  // The far field's tables of one side (`high`: beyond the kernel-free
  // end), made when first read (most tables serve weak lines whose tails
  // end inside the main table).
  void buildFar(bool high) const;
  // A part's tail far from the line: coefficient c and power q, c u^-q.
  struct Tail {
    double c = 0.0, q = 2.0;
  };
  // The far field beyond the table, by 1 / distance (see buildFar).
  struct FarNode {
    double a, da, b, db;
  };
  static constexpr int kFarNodes = 33;
  static constexpr double kFarEnd = 1.0 / (kCore - 1.0 / kPerFwhm);

  Family family_ = Family::PseudoVoigt;
  int cell_ = 0;
  double pLow_ = 0.0, pHigh_ = 1.0;  // the parts' shape parameters
  // A part: the Gaussian, or c (1 + k u^2)^-m.
  struct Part {
    bool gaussian = true;
    double m = 1.0, k = 4.0, c = 0.0;
  };
  Part partLow_, partHigh_;
  Tail tailLow_, tailHigh_;
  double rho_ = 0.0, reach_ = 0.0;  // reach_ = |rho|
  double first_ = 0.0;              // u of node 0 (rho >= 0 orientation)
  double lastCell_ = 0.0;           // the number of cells
  std::vector<Node> nodes_;
  mutable std::vector<FarNode> farHigh_, farLow_;
};

// The tables of one decomposition, one per family cell and rho rounded to
// a step of 2 % (the profile changes by far less than the noise between
// neighbours), made when first asked for and kept to the end.
class ProfileTables {
 public:
  const AxialProfile& forShape(Family family, int cell, double rho);
  // The pseudo-Voigt's table (tests and tools).
  const AxialProfile& forRho(double rho) { return forShape(Family::PseudoVoigt, 0, rho); }
  // The two tables of a cell whose rho bracket |rho| (the lower may be rho
  // 0), with the sign of `rho`: a shape between them is their linear mix,
  // and its derivative in |rho| their difference over the distance.
  struct Bracket {
    const AxialProfile* low = nullptr;
    const AxialProfile* high = nullptr;
    double t = 0.0;       // the share of `high`
    double spacing = 1.0; // |rho| of high minus |rho| of low
  };
  Bracket bracket(Family family, int cell, double rho);
  size_t size() const { return tables_.size(); }
  // The rho a request is rounded to.
  static double roundedRho(double rho);
  // A rho on a grid ten times coarser (a step of 22 %), for shapes that
  // only start or guide a fit: fewer tables.
  static double coarseRho(double rho);

 private:
  std::map<long, std::unique_ptr<AxialProfile>> tables_;
};

}  // namespace draveko::decompose
