// The profile model: the calculated intensity of the subgroup being refined
// over the group window, for one vertex of the simplex table, and its
// discrepancy against the net intensities.
//
// Per peak up to four copies of the squared Lorentzian G / (1 + W*x^2)^2 are
// added: alpha1 at the peak, its alpha2 companion (FRNLG*H, shifted by the
// alpha2 shift), and for two-layer film both again with half the height,
// shifted by SHCOAT. The constant, the width and the skew are common to all
// peaks of the subgroup; the other subgroups come in through YFIX.
#include "refine/profile.h"

#include <cmath>
#include <string>

#include "records/arith.h"
#include "records/fail.h"

namespace draveko {

namespace {

// W = 0.4142 / HW^2: at x = HW the shape is at half its height.
constexpr float kHalfHeightWidthFactor = 0.4142f;

// One component of a peak: height G centred on local point q, evaluated
// within +-R points of its rounded centre and inside 1 .. NPT. Returns the
// area A increased by the component.
float addComponent(PatternStore& S, float q, float G, float W, int32_t R, float k, float A) {
  const int32_t m = NINT(q);
  // 64-bit bounds: a NaN centre or an unbounded half range (both give
  // INT32_MIN) then leaves the loop empty, where 32-bit arithmetic would
  // overflow.
  int64_t i1 = int64_t{m} - R;
  if (i1 < 1) i1 = 1;
  int64_t i2 = int64_t{m} + R;
  if (i2 > S.windowPointCount) i2 = S.windowPointCount;
  for (int64_t i = i1; i <= i2; ++i) {
    const int32_t I = static_cast<int32_t>(i);
    const float x = R4(LD(I) - q);
    const LD t = 1 + LD(W) * x * x;
    float v = R4(LD(G) / (t * t));
    if (S.skewed == 1) {
      const LD x2 = LD(x) * x;
      // High-angle side (x > 0) lowered, low-angle side raised and bent back
      // beyond 5 half widths; the contribution is cut at zero.
      if (x > 0.0f) {
        v = R4(LD(v) * (1 - LD(S.skewCoefficient) * x2));
      } else {
        v = R4(LD(v) * (1 - LD(S.skewCoefficient) * (LD(k) * x2 * x2 - x2)));
      }
      if (v < 0.0f) v = 0.0f;
    }
    A = R4(LD(A) + v);
    S.calculated(I) = R4(LD(S.calculated(I)) + v);
  }
  return A;
}

}  // namespace

void evaluateProfile(PatternStore& S) {
  const int32_t L = S.evaluatedVertex;
  const int32_t n = S.constantSlot / 2;

  // YCALC and YFIX hold 500 points and PKAREA 8 peaks per subgroup: a
  // window or a subgroup beyond that is refused before anything is written
  // (the refinement never asks for it with the data the system produces).
  if (S.windowPointCount > kMaxWindow)
    fail("profile: group window of " + std::to_string(S.windowPointCount) + " points exceeds the " +
             std::to_string(kMaxWindow) + " points of the calculated profile",
         kExitInternal);
  if (n > kMaxSubgroupPeaks)
    fail("profile: subgroup of " + std::to_string(n) + " peaks exceeds the " +
             std::to_string(kMaxSubgroupPeaks) + " peaks of a subgroup",
         kExitInternal);

  // 1. Start of the profile.
  const float s = S.simplex(1, S.parameterCount + 2);
  for (int32_t I = 1; I <= S.windowPointCount; ++I) S.calculated(I) = (S.evaluationMode == 2) ? 0.0f : S.fixedProfile(I);

  // 2. Constant, clamped and written back (no upper bound for the reference line).
  float c = S.simplex(L, S.constantSlot);
  if (S.currentGroup != 1) {
    if (c >= S.maxConstant) {
      c = S.maxConstant;
      S.simplex(L, S.constantSlot) = c;
    }
  }
  if (LD(-3.0f) * S.noiseSigma >= c) {
    c = R4(LD(-3.0f) * S.noiseSigma);
    S.simplex(L, S.constantSlot) = c;
  }
  S.backgroundConstant = c;
  for (int32_t I = 1; I <= S.windowPointCount; ++I) S.calculated(I) = R4(LD(S.calculated(I)) + c);

  // 3. Parameters in force.
  if (S.currentGroup == 1 && S.fitsAlpha2 != 0) S.alpha2Ratio = S.simplex(L, S.parameterCount);
  if (S.refineWidth == 1) {
    float W = S.simplex(L, S.constantSlot + 1);
    if (W < S.minWidthParameter) W = S.minWidthParameter;
    S.widthParameter = W;
    S.simplex(L, S.constantSlot + 1) = W;
  }
  if (S.refineSkew == 1) {
    S.skewCoefficient = S.simplex(L, S.constantSlot + 2);
  } else if (S.skewed == 1) {
    // The skew tied to the width: asymmetry parameter 160/HW^2.
    S.skewCoefficient = R4(LD(S.widthParameter) * LD(160.0f) / LD(kHalfHeightWidthFactor) / S.tanThetaOverStepSquared);
  }
  const float W = S.widthParameter;

  // 4. Per-evaluation constants: k = 1/(25*HW^2); positions outside the
  // window are pulled half a point inside it.
  const float k = R4(LD(S.widthParameter) / (LD(kHalfHeightWidthFactor) * LD(25.0f)));
  const float b1 = R4(LD(S.windowBegin) + LD(0.5f));
  const float b2 = R4(LD(S.windowEnd) - LD(0.5f));

  // 5. The peaks.
  for (int32_t J = 1; J <= n; ++J) {
    float p = S.simplex(L, 2 * J - 1);
    if (p < S.windowBegin) {
      p = b1;
    } else if (p > S.windowEnd) {
      p = b2;
    }
    const float H = S.simplex(L, 2 * J);
    // At R points the alpha1 term has fallen to about 0.1.
    const int32_t R = INT(sqrtl(sqrtl(fabsl(LD(10.0f) * H)) / fabsl(LD(W))) + LD(0.5f));
    float A = 0.0f;

    float q = R4(LD(p) - S.windowOffset);
    A = addComponent(S, q, H, W, R, k, A);
    if (S.fitsAlpha2 != 0) {
      q = R4(LD(p) - S.windowOffset + s);
      const float G = R4(LD(S.alpha2Ratio) * H);
      A = addComponent(S, q, G, W, R, k, A);
    }
    if (S.filmLayers != 1) {
      q = R4(LD(p) - S.windowOffset + S.coatingShift);
      const float G = R4(LD(0.5f) * H);
      A = addComponent(S, q, G, W, R, k, A);
      if (S.fitsAlpha2 != 0) {
        q = R4(LD(p) - S.windowOffset + (LD(S.coatingShift) + s));
        const float G2 = R4(LD(0.5f) * S.alpha2Ratio * H);
        A = addComponent(S, q, G2, W, R, k, A);
      }
    }
    if (S.evaluationMode == 5) S.peakArea(J, S.currentSubgroup) = A;
  }

  // 6. Fixed part.
  if (S.evaluationMode == 2) {
    for (int32_t I = 1; I <= S.windowPointCount; ++I) S.fixedProfile(I) = R4(LD(S.fixedProfile(I)) + S.calculated(I));
    return;
  }

  // 7. Discrepancy, summed in single precision. At a saturated point the
  // observation is only a lower bound: a calculated value above it costs
  // nothing, one below it costs four times the square.
  float D = 0.0f;
  for (int32_t P = S.windowBegin; P <= S.windowEnd; ++P) {
    const float y = S.working(P);
    const float r = R4(LD(y) - S.calculated(P - S.windowOffset));
    if (y < S.saturationLevel) {
      D = R4(LD(D) + LD(r) * r);
    } else if (r > 0.0f) {
      D = R4(LD(D) + (LD(2.0f) * r) * (LD(2.0f) * r));
    }
  }
  S.simplex(L, S.parameterCount + 1) = R4(LD(D) * S.inverseSumOfSquares);
}

}  // namespace draveko
