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
  if (i2 > S.NPT) i2 = S.NPT;
  for (int64_t i = i1; i <= i2; ++i) {
    const int32_t I = static_cast<int32_t>(i);
    const float x = R4(LD(I) - q);
    const LD t = 1 + LD(W) * x * x;
    float v = R4(LD(G) / (t * t));
    if (S.ISKW == 1) {
      const LD x2 = LD(x) * x;
      // High-angle side (x > 0) lowered, low-angle side raised and bent back
      // beyond 5 half widths; the contribution is cut at zero.
      if (x > 0.0f) {
        v = R4(LD(v) * (1 - LD(S.SKWC) * x2));
      } else {
        v = R4(LD(v) * (1 - LD(S.SKWC) * (LD(k) * x2 * x2 - x2)));
      }
      if (v < 0.0f) v = 0.0f;
    }
    A = R4(LD(A) + v);
    S.YCALC(I) = R4(LD(S.YCALC(I)) + v);
  }
  return A;
}

}  // namespace

void evaluateProfile(PatternStore& S) {
  const int32_t L = S.IVERT;
  const int32_t n = S.NCON / 2;

  // YCALC and YFIX hold 500 points and PKAREA 8 peaks per subgroup: a
  // window or a subgroup beyond that is refused before anything is written
  // (the refinement never asks for it with the data the system produces).
  if (S.NPT > kMaxWindow)
    fail("profile: group window of " + std::to_string(S.NPT) + " points exceeds the " +
             std::to_string(kMaxWindow) + " points of the calculated profile",
         kExitInternal);
  if (n > kMaxSubgroupPeaks)
    fail("profile: subgroup of " + std::to_string(n) + " peaks exceeds the " +
             std::to_string(kMaxSubgroupPeaks) + " peaks of a subgroup",
         kExitInternal);

  // 1. Start of the profile.
  const float s = S.VERT(1, S.NPAR + 2);
  for (int32_t I = 1; I <= S.NPT; ++I) S.YCALC(I) = (S.MODE == 2) ? 0.0f : S.YFIX(I);

  // 2. Constant, clamped and written back (no upper bound for the reference line).
  float c = S.VERT(L, S.NCON);
  if (S.IPG != 1) {
    if (c >= S.CONMAX) {
      c = S.CONMAX;
      S.VERT(L, S.NCON) = c;
    }
  }
  if (LD(-3.0f) * S.STDNS >= c) {
    c = R4(LD(-3.0f) * S.STDNS);
    S.VERT(L, S.NCON) = c;
  }
  S.CONST = c;
  for (int32_t I = 1; I <= S.NPT; ++I) S.YCALC(I) = R4(LD(S.YCALC(I)) + c);

  // 3. Parameters in force.
  if (S.IPG == 1 && S.IALFA2 != 0) S.FRNLG = S.VERT(L, S.NPAR);
  if (S.IWIDRF == 1) {
    float W = S.VERT(L, S.NCON + 1);
    if (W < S.WPMIN) W = S.WPMIN;
    S.WPAR = W;
    S.VERT(L, S.NCON + 1) = W;
  }
  if (S.ISKWRF == 1) {
    S.SKWC = S.VERT(L, S.NCON + 2);
  } else if (S.ISKW == 1) {
    // The skew tied to the width: asymmetry parameter 160/HW^2.
    S.SKWC = R4(LD(S.WPAR) * LD(160.0f) / LD(kHalfHeightWidthFactor) / S.TANTH);
  }
  const float W = S.WPAR;

  // 4. Per-evaluation constants: k = 1/(25*HW^2); positions outside the
  // window are pulled half a point inside it.
  const float k = R4(LD(S.WPAR) / (LD(kHalfHeightWidthFactor) * LD(25.0f)));
  const float b1 = R4(LD(S.IBEG) + LD(0.5f));
  const float b2 = R4(LD(S.IEND) - LD(0.5f));

  // 5. The peaks.
  for (int32_t J = 1; J <= n; ++J) {
    float p = S.VERT(L, 2 * J - 1);
    if (p < S.IBEG) {
      p = b1;
    } else if (p > S.IEND) {
      p = b2;
    }
    const float H = S.VERT(L, 2 * J);
    // At R points the alpha1 term has fallen to about 0.1.
    const int32_t R = INT(sqrtl(sqrtl(fabsl(LD(10.0f) * H)) / fabsl(LD(W))) + LD(0.5f));
    float A = 0.0f;

    float q = R4(LD(p) - S.IOFF);
    A = addComponent(S, q, H, W, R, k, A);
    if (S.IALFA2 != 0) {
      q = R4(LD(p) - S.IOFF + s);
      const float G = R4(LD(S.FRNLG) * H);
      A = addComponent(S, q, G, W, R, k, A);
    }
    if (S.LAAG != 1) {
      q = R4(LD(p) - S.IOFF + S.SHCOAT);
      const float G = R4(LD(0.5f) * H);
      A = addComponent(S, q, G, W, R, k, A);
      if (S.IALFA2 != 0) {
        q = R4(LD(p) - S.IOFF + (LD(S.SHCOAT) + s));
        const float G2 = R4(LD(0.5f) * S.FRNLG * H);
        A = addComponent(S, q, G2, W, R, k, A);
      }
    }
    if (S.MODE == 5) S.PKAREA(J, S.KSUB) = A;
  }

  // 6. Fixed part.
  if (S.MODE == 2) {
    for (int32_t I = 1; I <= S.NPT; ++I) S.YFIX(I) = R4(LD(S.YFIX(I)) + S.YCALC(I));
    return;
  }

  // 7. Discrepancy, summed in single precision. At a saturated point the
  // observation is only a lower bound: a calculated value above it costs
  // nothing, one below it costs four times the square.
  float D = 0.0f;
  for (int32_t P = S.IBEG; P <= S.IEND; ++P) {
    const float y = S.YSMO(P);
    const float r = R4(LD(y) - S.YCALC(P - S.IOFF));
    if (y < S.SATLEV) {
      D = R4(LD(D) + LD(r) * r);
    } else if (r > 0.0f) {
      D = R4(LD(D) + (LD(2.0f) * r) * (LD(2.0f) * r));
    }
  }
  S.VERT(L, S.NPAR + 1) = R4(LD(D) * S.RSUMY2);
}

}  // namespace draveko
