// The model of a measured diffractometer line that generate_scan draws and
// the scan scoring re-creates: the radiation's Bragg angles, the line shape
// (a pseudo-Voigt of the Thompson-Cox-Hastings kind, its Gaussian width from
// Caglioti's U, V, W, its Lorentzian width from size and strain, and the
// low-angle tail of axial divergence), and the arithmetic they are computed
// with.
//
// The same inputs give the same bits on every machine: exp, log, sin, cos,
// asin and the fifth root are written here with + - * / and sqrt only
// (IEEE 754 rounds these exactly), and frexp/ldexp, which are exact; the
// library's transcendentals differ between versions in the last bit.
#pragma once
#include <algorithm>
#include <cmath>

namespace draveko::scan {

// ---------------------------------------------------------------- arithmetic

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kRadiansPerDegree = kPi / 180.0;
inline constexpr double kLn2 = 0.69314718055994530942;
// ln 2 in two parts: the first has few enough bits that k * kLn2High is
// exact for the k an exponent can be.
inline constexpr double kLn2High = 6.93147180369123816490e-01;
inline constexpr double kLn2Low = 1.90821492927058770002e-10;

// e^x: x - k ln 2 within +-ln2/2, its Taylor series, times 2^k.
inline double expOf(double x) {
  if (x < -745.0) return 0.0;
  if (x > 709.0) return HUGE_VAL;
  const double k = std::floor(x / kLn2 + 0.5);
  const double r = (x - k * kLn2High) - k * kLn2Low;
  double term = 1.0, sum = 1.0;
  for (int n = 1; n <= 22; ++n) {
    term *= r / n;
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(k));
}

// ln x for x > 0: x = m 2^e with m within [sqrt(1/2), sqrt 2), and
// ln m = 2 atanh((m - 1)/(m + 1)) by its series.
inline double logOf(double x) {
  int e = 0;
  double m = std::frexp(x, &e);
  if (m < 0.70710678118654752440) {
    m *= 2.0;
    --e;
  }
  const double z = (m - 1.0) / (m + 1.0), z2 = z * z;
  double power = z, sum = 0.0;
  for (int n = 1; n <= 41; n += 2) {
    sum += power / n;
    power *= z2;
  }
  return (e * kLn2High + 2.0 * sum) + e * kLn2Low;
}

// sin and cos by their Taylor series, for |x| <= pi (angles of a cell and
// Bragg angles are within it).
inline double sinOf(double x) {
  double term = x, sum = x;
  for (int n = 1; n < 32; ++n) {
    term *= -x * x / ((2.0 * n) * (2.0 * n + 1.0));
    sum += term;
  }
  return sum;
}
inline double cosOf(double x) {
  double term = 1.0, sum = 1.0;
  for (int n = 1; n < 32; ++n) {
    term *= -x * x / ((2.0 * n - 1.0) * (2.0 * n));
    sum += term;
  }
  return sum;
}

// asin y for 0 <= y <= 0.98 by Newton's method on sin from below (sin is
// concave there, so every step stays below the root and converges on it).
inline double asinOf(double y) {
  double x = y;
  for (int i = 0; i < 60; ++i) {
    const double next = x - (sinOf(x) - y) / cosOf(x);
    if (next == x) break;
    x = next;
  }
  return x;
}

// a^(1/5) for a > 0 by Newton's method from above.
inline double fifthRoot(double a) {
  double x = std::max(1.0, a);
  for (int i = 0; i < 200; ++i) {
    const double x4 = (x * x) * (x * x);
    const double next = x - (x4 * x - a) / (5.0 * x4);
    if (!(next < x)) break;
    x = next;
  }
  return x;
}

// ---------------------------------------------------------------- radiation

// Cu K-alpha1 and K-alpha2 (Angstrom), and the intensity of K-alpha2
// relative to K-alpha1.
inline constexpr double kCuAlpha1 = 1.540562;
inline constexpr double kCuAlpha2 = 1.544390;
inline constexpr double kAlpha2Ratio = 0.5;

// The two-theta (degrees) at which the spacing d (Angstrom) reflects the
// wavelength lambda; 0 when lambda / 2d exceeds 0.98 (beyond about 157
// degrees, out of every scan).
inline double braggTwoTheta(double d, double lambda) {
  const double s = lambda / (2.0 * d);
  if (!(s <= 0.98)) return 0.0;
  return 2.0 * asinOf(s) / kRadiansPerDegree;
}

// ---------------------------------------------------------------- line shape

// The instrument and the sample, as the widths of their lines.
struct Instrument {
  // Gaussian FWHM^2 = U tan^2(theta) + V tan(theta) + W (degrees^2).
  double U = 0.0, V = 0.0, W = 0.0;
  // Lorentzian FWHM = strain tan(theta) + size / cos(theta) (degrees).
  double strain = 0.0, size = 0.0;
  // Axial divergence: the low-angle tail reaches axial cot(2 theta)
  // degrees below the line (above it beyond 90 degrees two-theta).
  double axial = 0.0;
};

// One line's shape at its two-theta.
struct LineShape {
  double fwhm = 0.0;   // degrees, of the symmetric pseudo-Voigt
  double eta = 0.0;    // its Lorentzian fraction
  double reach = 0.0;  // degrees: how far the axial tail reaches below the line
};

inline constexpr double kSmallestGaussianFwhm = 1e-4;  // degrees
inline constexpr double kLongestTail = 3.0;            // degrees

inline LineShape shapeAt(const Instrument& in, double twoTheta) {
  const double theta = 0.5 * twoTheta * kRadiansPerDegree;
  const double s = sinOf(theta), c = cosOf(theta), t = s / c;
  const double g2 = in.U * t * t + in.V * t + in.W;
  const double g = std::sqrt(std::max(g2, kSmallestGaussianFwhm * kSmallestGaussianFwhm));
  const double l = in.strain * t + in.size / c;
  // Thompson, Cox and Hastings: the pseudo-Voigt closest to the Voigt of
  // these two widths.
  const double g2l = g * g, g3 = g2l * g, g4 = g2l * g2l, l2 = l * l, l3 = l2 * l, l4 = l2 * l2;
  const double h = fifthRoot(g4 * g + 2.69269 * g4 * l + 2.42843 * g3 * l2 + 4.47163 * g2l * l3 +
                             0.07842 * g * l4 + l4 * l);
  const double q = l / h;
  LineShape shape;
  shape.fwhm = h;
  shape.eta = std::clamp(1.36603 * q - 0.47719 * q * q + 0.11116 * q * q * q, 0.0, 1.0);
  // cot(2 theta) = cos(2 theta) / sin(2 theta).
  const double cot2 = (1.0 - 2.0 * s * s) / (2.0 * s * c);
  shape.reach = std::clamp(in.axial * cot2, -kLongestTail, kLongestTail);
  return shape;
}

// The pseudo-Voigt of unit area at x degrees from its centre.
inline double pseudoVoigt(double x, double fwhm, double eta) {
  const double u = 2.0 * x / fwhm;
  const double lorentz = 2.0 / (kPi * fwhm) / (1.0 + u * u);
  const double exponent = -kLn2 * u * u;
  if (exponent < -60.0) return eta * lorentz;
  const double gauss = 2.0 / fwhm * std::sqrt(kLn2 / kPi) * expOf(exponent);
  return eta * lorentz + (1.0 - eta) * gauss;
}

// The axial tail as a sum: divergent rays reach the detector up to `reach`
// below the line with a density falling as 1/sqrt of the distance, which is
// uniform in t for the offset reach t^2; n nodes t = (j + 1/2)/n, more where
// the tail is long compared with the line.
inline int tailNodes(const LineShape& s) {
  const double n = std::ceil(6.0 * std::fabs(s.reach) / s.fwhm);
  return static_cast<int>(std::clamp(n, 1.0, 64.0));
}

// The line's profile of unit area at x degrees from its Bragg angle. Beyond
// eight widths and the tail only the Lorentzian part is left, taken at the
// tail's mean offset.
inline double lineProfile(const LineShape& s, double x) {
  if (std::fabs(x) > 8.0 * s.fwhm + std::fabs(s.reach)) {
    const double u = 2.0 * (x + s.reach / 3.0) / s.fwhm;
    return s.eta * 2.0 / (kPi * s.fwhm) / (1.0 + u * u);
  }
  const int n = tailNodes(s);
  double sum = 0.0;
  for (int j = 0; j < n; ++j) {
    const double t = (j + 0.5) / n;
    sum += pseudoVoigt(x + s.reach * t * t, s.fwhm, s.eta);
  }
  return sum / n;
}

// Where the profile is highest (offset from the Bragg angle, degrees): a
// golden-section search between the Bragg angle and the tail's end.
inline double profileTop(const LineShape& s) {
  double lo = std::min(0.0, -s.reach) - 0.5 * s.fwhm;
  double hi = std::max(0.0, -s.reach) + 0.5 * s.fwhm;
  const double r = 0.61803398874989484820;
  double a = hi - r * (hi - lo), b = lo + r * (hi - lo);
  double fa = lineProfile(s, a), fb = lineProfile(s, b);
  for (int i = 0; i < 80; ++i) {
    if (fa < fb) {
      lo = a;
      a = b;
      fa = fb;
      b = lo + r * (hi - lo);
      fb = lineProfile(s, b);
    } else {
      hi = b;
      b = a;
      fb = fa;
      a = hi - r * (hi - lo);
      fa = lineProfile(s, a);
    }
  }
  return 0.5 * (lo + hi);
}

}  // namespace draveko::scan
