// The height of one line of a known shape at a known place, by weighted
// least squares on what the model leaves: the matched filter. For a line
// alone on a known background it is the best estimate there is, and its
// deviation follows from the steps' variances alone.
#include <algorithm>
#include <cmath>

#include "decompose/work.h"

namespace draveko::decompose {

namespace {

// FWHMs of the line's body the estimate reads, beyond the axial tail: the
// steps farther out carry next to nothing about the height.
constexpr double kBodyReach = 3.0;

}  // namespace

LineEstimate matchedHeight(Work& w, const std::vector<double>& rest, const LineShape& shape) {
  const AxialProfile& profile = w.tables.forRho(shape.rho);
  const AxialProfile::Top top = profile.top(shape.eta);
  LineEstimate e;
  if (!(top.value > 0.0) || !(shape.fwhm > 0.0)) return e;
  const double origin = shape.top - shape.fwhm * top.u;
  double sum = 0.0, norm = 0.0;
  auto addLine = [&](double at, double fwhm, double weight) {
    const double lo = at + fwhm * (profile.low() + AxialProfile::kCore - kBodyReach);
    const double hi = at + fwhm * (profile.high() - AxialProfile::kCore + kBodyReach);
    const int first = std::max(0, static_cast<int>(std::ceil(w.stepAt(lo))));
    const int last = std::min(w.steps() - 1, static_cast<int>(std::floor(w.stepAt(hi))));
    for (int i = first; i <= last; ++i) {
      const double p = weight * profile.at((w.x[i] - at) / fwhm).mixed(shape.eta).value / top.value;
      sum += p * rest[i] / w.variance[i];
      norm += p * p / w.variance[i];
    }
  };
  // The K-alpha1 line and its companion as one shape: their sum is what
  // a reflection adds, and the companion's steps count for its height.
  addLine(origin, shape.fwhm, 1.0);
  if (w.alpha2.present) {
    const double origin2 = alpha2TwoTheta(origin, w.alpha2.dlol);
    const double fwhm2 = shape.fwhm * w.shape.fwhmAt(origin2) / w.shape.fwhmAt(origin);
    addLine(origin2, fwhm2, w.alpha2.frnl);
  }
  if (!(norm > 0.0)) return e;
  e.height = sum / norm;
  e.sigma = 1.0 / std::sqrt(norm);
  return e;
}

}  // namespace draveko::decompose
