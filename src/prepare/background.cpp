// Background: samples of the smoothed pattern every 20 points, lowered under
// the peaks by repeated three-point averaging, then subtracted as a
// piecewise linear curve.
#include "prepare/background.h"

#include <algorithm>
#include <array>
#include <string>

#include "records/arith.h"
#include "records/fail.h"

namespace draveko {

namespace {

constexpr int32_t kSampleDistance = 20;
constexpr int32_t kMaxSamples = kMaxBackgroundSamples;
constexpr int kLoweringPasses = 30;

// Sets YSMO to 0 over j1..j2, as far as these are points of the store.
void clearSmoothed(PatternStore& S, int32_t j1, int32_t j2) {
  for (int32_t J = std::max(j1, 1); J <= std::min(j2, kMaxPoints); ++J) S.working(J) = 0.0f;
}

}  // namespace

void SAMPLE(PatternStore& S, int32_t NS) {
  if (NS < 1) {
    fail("background sampling distance " + std::to_string(NS) + " is below 1", kExitInternal);
  }
  // At 20 points per sample the 450 samples cover the 9000 points of the
  // store; the table is never written beyond its end.
  int32_t K = 0;
  for (int32_t I = 2; I <= S.lastSmoothedPoint - 1 && K < kMaxSamples; I += NS) {
    ++K;
    S.backgroundSamples(K) = S.working(I);
  }
  S.lastSampleInGap = (S.gapEnd - 2) / NS + 1;
  S.sampleCount = K;
}

void fitBackground(PatternStore& S, int32_t NC1, int32_t NC2, float CURV) {
  // Curvature allowance of each sample: samples NC1/20 + 1 to NC2/20 must
  // stand CURV above their neighbours' mean before they are first lowered.
  // The allowance exists for the 450 samples only; an NC2 beyond 9000 gives
  // it to every sample from NC1/20 + 1 on.
  Table1<float, kMaxSamples> C("C");
  const int32_t first = NC1 / kSampleDistance;
  const int32_t last = NC2 / kSampleDistance;
  for (int32_t K = 1; K <= kMaxSamples; ++K) C(K) = (K > first && K <= last) ? CURV : 0.0f;

  SAMPLE(S, kSampleDistance);

  // Samples KSMP2+1 and NSMP and those before the gap stay as taken. The
  // product with the single-precision third is compared before it is
  // rounded.
  for (int pass = 1; pass <= kLoweringPasses; ++pass) {
    for (int32_t J = S.lastSampleInGap + 2; J <= S.sampleCount - 1; ++J) {
      const LD A = (LD(S.backgroundSamples(J)) + S.backgroundSamples(J + 1) + S.backgroundSamples(J - 1)) * LD(0.33333334f);
      if (A + C(J) <= S.backgroundSamples(J)) {
        S.backgroundSamples(J) = R4(A);
        C(J) = 0.0f;
      }
    }
  }
}

void subtractBackground(PatternStore& S, Units& U, int32_t IPRNT1) {
  static const Layout kNewPage("(1H1)");
  static const Layout kHeading("(45H0SIGNAL AFTER SUBTRACTION OF THE BACKGROUND  /1H ,A80)");
  static const Layout kRecordHead("(17H0NUMBER OF RECORD,I3//6X,20I6/)");
  static const Layout kRow("(I5,1X,20F6.1,I7)");
  static constexpr std::array<int32_t, 20> kColumns{1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                    11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

  // 1., 2. Subtract the background, linear between neighbouring samples.
  const int32_t L1 = S.lastSampleInGap + 2;
  const int32_t L2 = S.sampleCount - 2;
  for (int32_t L = L1; L <= L2; ++L) {
    const int32_t P = kSampleDistance * L - 18;
    // The slope (per point) is held in single precision.
    const float SL = R4(-((LD(S.backgroundSamples(L)) - S.backgroundSamples(L + 1)) * LD(0.05f)));
    for (int32_t M = 0; M <= 19; ++M) {
      S.working(P + M) = R4(LD(S.working(P + M)) - (LD(S.backgroundSamples(L)) + LD(FLOAT(M)) * SL));
    }
  }

  // 3., 4. Zeros between the gap and the corrected range, and behind the
  // corrected range up to the end of its block of 1000 points (both as far
  // as they lie in the store).
  S.lastPointBeforeCorrection = kSampleDistance * (L1 - 1) + 1;
  clearSmoothed(S, S.gapEnd + 1, S.lastPointBeforeCorrection);
  const int32_t NB = (kSampleDistance * L2) / 1000 + 1;
  const int32_t E = std::max(1000 * NB, S.pointCount);
  clearSmoothed(S, kSampleDistance * L2 + 2, E);

  // 5. Limits for the peak group detection.
  S.correctedGapBegin = S.gapBegin;
  S.lastCorrectedPoint = kSampleDistance * L2 + 1;

  // 7. The whole array up to the end of the last block, on request.
  if (IPRNT1 >= 1) {
    const int32_t out = S.listingUnit();
    U.write(out, kNewPage, {});
    for (int n = 1; n <= 5; ++n) U.write(out, kHeading, {Value(S.title)});
    for (int32_t B = 1; B <= NB; ++B) {
      U.write(out, kNewPage, {});
      U.write(out, kHeading, {Value(S.title)});
      U.write(out, kRecordHead, {Value(B), Value(std::span<const int32_t>(kColumns))});
      for (int32_t R = 1; R <= 50; ++R) {
        const int32_t I0 = 1000 * (B - 1) + 20 * (R - 1);
        U.write(out, kRow, {Value(I0), Value(S.working.range(I0 + 1, I0 + 20)), Value(I0 + 20)});
      }
    }
  }
}

}  // namespace draveko
