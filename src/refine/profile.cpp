// The profile model: the calculated intensity of the subgroup being refined
// over the group window, for one vertex of the simplex table, and its
// discrepancy against the net intensities.
//
// Per peak up to four copies of the squared Lorentzian G / (1 + W*x^2)^2 are
// added: alpha1 at the peak, its alpha2 companion (the alpha2 ratio times
// its height, shifted by the alpha2 shift), and for two-layer film both
// again with half the height, shifted by the coating shift. The constant,
// the width and the skew are common to all peaks of the subgroup; the other
// subgroups come in through the fixed part.
#include "refine/profile.h"

#include <cmath>
#include <string>

#include "pattern/geometry.h"
#include "records/arith.h"
#include "records/fail.h"

namespace draveko {

namespace {

// What every peak of the evaluated vertex shares.
struct SharedShape {
  float width;        // W, the width parameter in force [1/points^2]
  float skewBend;     // k = 1/(25 HW^2): the low-angle side's bend
  float alpha2Shift;  // the subgroup's alpha2 shift [points]
};

// The calculated profile holds 500 points and the peak areas 8 peaks per
// subgroup: a window or a subgroup beyond that is refused before anything
// is written (the refinement never asks for it with the data the system
// produces).
void refuseBeyondTables(const GroupFit& fit, int32_t peakCount) {
  const int32_t points = fit.window.pointCount();
  if (points > kMaxWindow)
    fail("profile: group window of " + std::to_string(points) + " points exceeds the " +
             std::to_string(kMaxWindow) + " points of the calculated profile",
         kExitInternal);
  if (peakCount > kMaxSubgroupPeaks)
    fail("profile: subgroup of " + std::to_string(peakCount) + " peaks exceeds the " +
             std::to_string(kMaxSubgroupPeaks) + " peaks of a subgroup",
         kExitInternal);
}

// The calculated profile starts from the fixed part (from zero while the
// fixed part itself is built) plus the constant of the vertex. The constant
// is clamped to its bounds (no upper bound for the reference line) and
// written back.
void startWithConstant(GroupFit& fit, ProfileUse use, int32_t vertex) {
  const int32_t points = fit.window.pointCount();
  const int32_t slot = fit.inSimplex.constant();
  for (int32_t I = 1; I <= points; ++I)
    fit.calculated(I) = use == ProfileUse::FixedPart ? 0.0f : fit.fixedProfile(I);
  float c = fit.simplex(vertex, slot);
  if (fit.group != 1) {
    if (c >= fit.maxConstant) {
      c = fit.maxConstant;
      fit.simplex(vertex, slot) = c;
    }
  }
  if (LD(-3.0f) * fit.noiseSigma >= c) {
    c = R4(LD(-3.0f) * fit.noiseSigma);
    fit.simplex(vertex, slot) = c;
  }
  fit.backgroundConstant = c;
  for (int32_t I = 1; I <= points; ++I) fit.calculated(I) = R4(LD(fit.calculated(I)) + c);
}

// The alpha2 ratio of the reference line, the width parameter (raised to
// its lower bound and written back) and the skew in force for the vertex.
void takeShapeParameters(GroupFit& fit, int32_t vertex) {
  const SubgroupLayout& layout = fit.inSimplex;
  if (fit.group == 1 && fit.fitsAlpha2 != 0)
    fit.alpha2Ratio = fit.simplex(vertex, layout.parameterCount());
  if (fit.refineWidth) {
    float W = fit.simplex(vertex, layout.width());
    if (W < fit.minWidthParameter) W = fit.minWidthParameter;
    fit.widthParameter = W;
    fit.simplex(vertex, layout.width()) = W;
  }
  if (fit.refineSkew) {
    fit.skewCoefficient = fit.simplex(vertex, layout.skewOrRatio());
  } else if (fit.skewed) {
    // The skew tied to the width: asymmetry parameter 160/HW^2.
    fit.skewCoefficient = R4(LD(fit.widthParameter) * LD(160.0f) / LD(kHalfHeightWidthFactor) /
                             fit.tanThetaOverStepSquared);
  }
}

// One component of a peak: height G centred on window point q, evaluated
// within +-reach points of its rounded centre and inside the window.
// Returns the area A increased by the component.
float addComponent(GroupFit& fit, float q, float G, int32_t reach, const SharedShape& shape,
                   float A) {
  const int32_t m = NINT(q);
  // 64-bit bounds: a NaN centre or an unbounded reach (both give INT32_MIN)
  // then leave the loop empty, where 32-bit arithmetic would overflow.
  int64_t i1 = int64_t{m} - reach;
  if (i1 < 1) i1 = 1;
  int64_t i2 = int64_t{m} + reach;
  if (i2 > fit.window.pointCount()) i2 = fit.window.pointCount();
  for (int64_t i = i1; i <= i2; ++i) {
    const int32_t I = static_cast<int32_t>(i);
    const float x = R4(LD(I) - q);
    const LD t = 1 + LD(shape.width) * x * x;
    float v = R4(LD(G) / (t * t));
    if (fit.skewed) {
      const LD x2 = LD(x) * x;
      // High-angle side (x > 0) lowered, low-angle side raised and bent back
      // beyond 5 half widths; the contribution is cut at zero.
      if (x > 0.0f) {
        v = R4(LD(v) * (1 - LD(fit.skewCoefficient) * x2));
      } else {
        v = R4(LD(v) * (1 - LD(fit.skewCoefficient) * (LD(shape.skewBend) * x2 * x2 - x2)));
      }
      if (v < 0.0f) v = 0.0f;
    }
    A = R4(LD(A) + v);
    fit.calculated(I) = R4(LD(fit.calculated(I)) + v);
  }
  return A;
}

// The peak of height H at pattern position p with its alpha2 companion and
// the second coating's copies; returns its area.
float addPeak(GroupFit& fit, float p, float H, const SharedShape& shape) {
  const float W = shape.width;
  const float s = shape.alpha2Shift;
  const int32_t offset = fit.window.offset();
  // At `reach` points the alpha1 term has fallen to about 0.1.
  const int32_t reach = INT(sqrtl(sqrtl(fabsl(LD(10.0f) * H)) / fabsl(LD(W))) + LD(0.5f));
  float A = 0.0f;
  A = addComponent(fit, R4(LD(p) - offset), H, reach, shape, A);
  if (fit.fitsAlpha2 != 0) {
    const float G = R4(LD(fit.alpha2Ratio) * H);
    A = addComponent(fit, R4(LD(p) - offset + s), G, reach, shape, A);
  }
  if (fit.filmLayers != 1) {
    const float G = R4(LD(0.5f) * H);
    A = addComponent(fit, R4(LD(p) - offset + fit.coatingShift), G, reach, shape, A);
    if (fit.fitsAlpha2 != 0) {
      const float G2 = R4(LD(0.5f) * fit.alpha2Ratio * H);
      A = addComponent(fit, R4(LD(p) - offset + (LD(fit.coatingShift) + s)), G2, reach, shape, A);
    }
  }
  return A;
}

// The peaks of the vertex; with DiscrepancyAndAreas their areas go into the
// subgroup's peak areas. Positions outside the window are pulled half a
// point inside it.
void addPeaks(GroupFit& fit, ProfileUse use, int32_t vertex, int32_t subgroup,
              const SharedShape& shape) {
  const SubgroupLayout& layout = fit.inSimplex;
  const GroupWindow& window = fit.window;
  const float insideBegin = R4(LD(window.begin) + LD(0.5f));
  const float insideEnd = R4(LD(window.end) - LD(0.5f));
  for (int32_t J = 1; J <= layout.peakCount; ++J) {
    float p = fit.simplex(vertex, layout.position(J));
    if (p < window.begin) {
      p = insideBegin;
    } else if (p > window.end) {
      p = insideEnd;
    }
    const float A = addPeak(fit, p, fit.simplex(vertex, layout.height(J)), shape);
    if (use == ProfileUse::DiscrepancyAndAreas) fit.peakArea(J, subgroup) = A;
  }
}

// The discrepancy of the calculated profile, summed in single precision and
// scaled by 1 / sum of squares. At a saturated point the observation is
// only a lower bound: a calculated value above it costs nothing, one below
// it costs four times the square.
float discrepancy(const GroupFit& fit, const PatternIntensities& working) {
  const int32_t offset = fit.window.offset();
  float D = 0.0f;
  for (int32_t P = fit.window.begin; P <= fit.window.end; ++P) {
    const float y = working(P);
    const float r = R4(LD(y) - fit.calculated(P - offset));
    if (y < fit.saturationLevel) {
      D = R4(LD(D) + LD(r) * r);
    } else if (r > 0.0f) {
      D = R4(LD(D) + (LD(2.0f) * r) * (LD(2.0f) * r));
    }
  }
  return R4(LD(D) * fit.inverseSumOfSquares);
}

}  // namespace

void evaluateProfile(GroupFit& fit, const PatternIntensities& working, ProfileUse use,
                     int32_t vertex, int32_t subgroup) {
  const SubgroupLayout& layout = fit.inSimplex;
  refuseBeyondTables(fit, layout.peakCount);
  const float alpha2Shift = fit.simplex(1, layout.alpha2Shift());
  startWithConstant(fit, use, vertex);
  takeShapeParameters(fit, vertex);
  // k = 1/(25*HW^2), where the skewed low-angle side bends back.
  const float skewBend = R4(LD(fit.widthParameter) / (LD(kHalfHeightWidthFactor) * LD(25.0f)));
  addPeaks(fit, use, vertex, subgroup, {fit.widthParameter, skewBend, alpha2Shift});

  if (use == ProfileUse::FixedPart) {
    for (int32_t I = 1; I <= fit.window.pointCount(); ++I)
      fit.fixedProfile(I) = R4(LD(fit.fixedProfile(I)) + fit.calculated(I));
    return;
  }
  fit.simplex(vertex, layout.discrepancy()) = discrepancy(fit, working);
}

}  // namespace draveko
