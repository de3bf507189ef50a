// Direct estimates of the peaks of a group too weak to refine: the centre
// of gravity of a window of two half widths either side of each detected
// peak, the sum of the window as area and the area over the window half
// length as height. Estimates that stand out of the noise are entered into
// the reflection table.
#include "refine/small_groups.h"

#include <cmath>

#include "records/arith.h"

namespace draveko {

namespace {

// The points summed for one peak and their sums.
struct PeakWindow {
  int32_t first, last;
  float area;     // sum of the working intensities
  float moment;   // sum of point number times working intensity
};

// The window of peak J of the group: `reach` points either side of it,
// inside the group and starting no earlier than `earliest` (where the
// previous window ended); it ends half-way to the next peak when that lies
// nearer.
PeakWindow peakWindow(const PatternStore& S, const GroupFit& fit, int32_t J, int32_t earliest,
                      float reach) {
  const int32_t group = fit.group;
  const float p = std::fabs(S.peakPosition(J, group));
  int32_t first = INT(LD(p) - reach);
  if (first < earliest) first = earliest;
  int32_t last = INT(LD(p) + reach);
  if (last > fit.window.end) last = fit.window.end;
  if (J < fit.fitPeakCount) {
    const float q = std::fabs(S.peakPosition(J + 1, group));
    if (LD(FLOAT(last)) + reach > q) last = INT((LD(q) + p) / LD(2.0f));
  }
  float area = 0.0f;
  float moment = 0.0f;
  for (int32_t i = first; i <= last; ++i) {
    area = R4(LD(area) + S.working(i));
    moment = R4(moment + LD(FLOAT(i)) * S.working(i));
  }
  return {first, last, area, moment};
}

// Enters an estimate into the reflection table and lists it.
void enterEstimate(PatternStore& S, Units& U, float twoTheta, float height, float halfWidth,
                   float area) {
  static const Layout kNotRefined("(19H PEAK NOT REFINED  ,I3,3F10.2)");
  S.reflectionCount = S.reflectionCount + 1;
  const int32_t R = S.reflectionCount;
  S.reflectionPosition(R) = twoTheta;
  S.reflectionHeight(R) = height;
  S.reflectionBackground(R) = 0.0f;
  S.reflectionHalfWidth(R) = halfWidth;
  S.reflectionSkewness(R) = 0.0f;
  S.reflectionArea(R) = area;
  U.write(S.listingUnit(), kNotRefined,
          {Value(S.reflectionCount), Value(S.reflectionPosition(R)), Value(S.reflectionHeight(R)),
           Value(area)});
}

}  // namespace

void estimateWeakGroupPeaks(PatternStore& S, Units& U, const GroupFit& fit,
                            const TwoThetaScale& scale) {
  const float reach = R4(LD(2.0f) * fit.halfWidth);
  const float halfWidthDegrees = R4(LD(fit.halfWidth) * scale.stepWidth);
  int32_t earliest = fit.window.begin;
  for (int32_t J = 1; J <= fit.fitPeakCount; ++J) {
    const PeakWindow w = peakWindow(S, fit, J, earliest, reach);
    earliest = w.last;
    if (LD(FLOAT(w.last - w.first)) * LD(1.5f) * fit.noiseSigma > w.area) continue;
    // Without a positive area (possible only when the noise level is 0) or
    // without a window half length there is neither a centre nor a height.
    if (!(w.area > 0.0f) || !(reach > 0.0f)) continue;
    const float height = R4(LD(w.area) / reach);
    if (LD(height) < LD(4.0f) * fit.noiseSigma) continue;
    // A full reflection table takes no further estimates (the table has
    // room for every reflection the groups can give).
    if (S.reflectionCount >= kMaxReflections) {
      ++S.dropped.reflections;
      continue;
    }
    enterEstimate(S, U, scale.twoTheta(LD(w.moment) / w.area), height, halfWidthDegrees, w.area);
  }
}

}  // namespace draveko
