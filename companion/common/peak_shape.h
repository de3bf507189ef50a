// The program's peak shape as the companion tool, the job generator and
// their tests compute it: in double precision.
#pragma once

namespace draveko::tool {

// A peak is H / (1 + W u^2)^2 with u its distance from the centre in half
// widths; with W = kHalfHeightWidthFactorDouble it falls to half its height
// at u = +-1. This is the program's shape factor kHalfHeightWidthFactor
// (pattern/geometry.h), but that one is the float 0.4142f, and widened to
// double it is not the double 0.4142 the companion's measurements and the
// generated patterns are computed with: this constant keeps their value.
inline constexpr double kHalfHeightWidthFactorDouble = 0.4142;

// The peak shape of unit height at `u` half widths from its centre.
inline double squaredLorentzian(double u) {
  const double q = 1.0 + kHalfHeightWidthFactorDouble * u * u;
  return 1.0 / (q * q);
}

}  // namespace draveko::tool
