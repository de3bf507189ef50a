// PEAKFT: refinement of every peak group. Per group: its geometry (two-theta
// of the centre, skew, alpha2 shift, second coating), weak groups estimated
// directly, subgroups and their start vectors, the order of refinement,
// up to five simplex runs with a review of the peak set between them, then
// the group stored and plotted. Group 1 is the reference line: refined
// first, its refined position becomes the origin of two-theta.
#include "refine/refinement.h"

#include <vector>

#include "pattern/geometry.h"
#include "records/arith.h"
#include "refine/peak_review.h"
#include "refine/simplex.h"
#include "refine/small_groups.h"
#include "report/group_store.h"
#include "report/plot.h"

namespace draveko {

namespace {
constexpr float kDegToRad = 0.017453294f;     // degrees to radians (bits 3C8EFA36)
constexpr float kTwoThetaToTheta = 0.008726647f;  // degrees of two-theta to radians of theta
constexpr float kWidthFactor = 0.4142f;        // W = 0.4142 / HW^2
constexpr int kMaxRuns = 5;

// Alpha2 shift in points where tan(theta) is tanTheta.
float alpha2Shift(LD tanTheta, float DLOL, float CORA2, float STEPW) {
  return R4((tanTheta * DLOL / LD(kTwoThetaToTheta) - CORA2) / STEPW);
}
}  // namespace

void refineGroups(PatternStore& S, Units& U, const Params& P) {
  int32_t IPRNT2 = P.IPRNT2, LAAG = P.LAAG, IALFA2 = P.IALFA2, IPGST = P.IPGST,
          IASMRF = P.IASMRF, ITERSG = P.ITERSG;
  float GAMMA = P.GAMMA, REFLIN = P.REFLIN, HWBST = P.HWBST, STEPW = P.STEPW, THMON = P.THMON,
        RADIUS = P.RADIUS, FM = P.FM, DLOL = P.DLOL, SKWPOS = P.SKWPOS,
        FRNL = P.FRNL, SKEW = P.SKEW;
  static const Layout kGroupNumber("(18H0PEAKGROUP  NUMBER,I4)");
  static const Layout kOutside(
      "(64H0ONE ESTIMATE OF POSITION IS OUTSIDE THE INTER VAL OF PEAK GROUP,I5)");
  static const Layout kHeader(
      "(1H0,I3,18H PEAKGROUP   BEGIN,I6,7H    END,I6,I12,27H PEAKS       SHIFTS --ALFA2,F6.2,17H  -SECOND COATING,F6.2/5X,48HWIDTH CONST ASYMM INTC/O POSITION HEIGHT  AREA  ,61HPOSITION HEIGHT  AREA  POSITION HEIGHT  AREA  POSITION HEIGHT,5H AREA/6H BEGIN,F5.2,18X,4(F9.2,F7.1,7X)/29X,4(F9.2,F7.1,7X))");
  static const Layout kInputSimplex("(15H  INPUT SIMPLEX,10F10.3/(15X,10F10.3))");
  static const Layout kAlpha2Ratio("(16H ALPHA2/ALPHA1= ,F5.2)");

  // A. Start of the run.
  S.filmLayers = LAAG;
  S.fitsAlpha2 = IALFA2;
  S.plotStep = INT(LD(HWBST) / LD(5.0f) + LD(0.1f));
  if (S.plotStep < 1) S.plotStep = 1;
  S.simplex.fill(0.0f);
  S.reflectionCount = 0;
  S.referencePosition = std::fabs(S.peaks(1, 1, 1));
  // Monochromator term of the alpha2 shift (degrees two-theta). Without a
  // camera radius there is no such term.
  const LD cora2Den = cosl(LD(GAMMA) * LD(kDegToRad)) * LD(2.0f) * RADIUS * LD(kDegToRad);
  const float CORA2 =
      cora2Den != 0.0L ? R4(tanl(LD(THMON) * LD(kDegToRad)) * DLOL * FM / cora2Den) : 0.0f;

  std::vector<Value> vals;

  for (int32_t IPG = 1; IPG <= S.groupCount; ++IPG) {
    if (IPG < IPGST && IPG > 1) continue;

    // B. Start of a group.
    S.currentGroup = IPG;
    U.write(S.traceUnit(), kGroupNumber, {Value(S.currentGroup)});
    S.skewed = 0;
    S.refineSkew = 0;
    S.skewCoefficient = 0.0f;
    int32_t NRUNS = 0;
    S.fitPeakCount = INT(LD(S.groups(5, IPG)) + LD(0.5f));
    S.windowBegin = INT(LD(S.groups(1, IPG)) + LD(0.5f));
    S.windowEnd = INT(LD(S.groups(2, IPG)) + LD(0.5f));
    // A group without peaks has nothing to refine: skipped without a record.
    if (S.fitPeakCount < 1) continue;
    // Only the rows the peak table holds can be refined.
    if (S.fitPeakCount > kMaxGroupPeaks) S.fitPeakCount = kMaxGroupPeaks;

    // C. Checks and geometry.
    if (std::fabs(S.peaks(1, 1, IPG)) < FLOAT(S.windowBegin) ||
        std::fabs(S.peaks(1, S.fitPeakCount, IPG)) > FLOAT(S.windowEnd)) {
      U.write(S.listingUnit(), kOutside, {Value(S.currentGroup)});
      continue;
    }
    const int32_t IC = (S.windowBegin + S.windowEnd) / 2;
    int32_t block = 0;
    for (int32_t J = 1; J <= S.noiseBlockCount; ++J) {
      if (IC < S.noiseBlockEnd(J)) {
        block = J;
        break;
      }
    }
    if (block == 0) continue;
    S.noiseSigma = S.noiseBlockSigma(block);
    const float T = R4((LD(FLOAT(IC)) - S.referencePosition) * STEPW + REFLIN);
    if (T < SKWPOS) S.skewed = 1;
    if (IPG == 1) S.skewed = 0;
    if (IASMRF == 1 && S.skewed == 1) S.refineSkew = 1;
    S.saturationLevel = 1000.0f;
    S.refineWidth = 1;
    S.hasClippedPeak = 0;
    const float t = R4(tanl(LD(T) * LD(kTwoThetaToTheta)));
    // With alpha2 the data come from the transformation, whose reference
    // line is drawn without an alpha2 companion: fitting one to it moves the
    // origin of two-theta by about a step. The reference line is therefore
    // refined as a single line; alpha2 is modelled for every other group.
    S.fitsAlpha2 = IPG == 1 ? 0 : IALFA2;
    S.alpha2Ratio = 0.0f;
    if (S.fitsAlpha2 == 1) {
      S.alpha2Ratio = FRNL;
      S.alpha2Shift = alpha2Shift(t, DLOL, CORA2, STEPW);
    }
    const float HW0 = S.peaks(3, 1, IPG);
    S.halfWidth = HW0;
    // The 0.19 mm between the two sensitive layers of the film; without a
    // camera radius the second coating has no shift.
    if (LAAG == 2) {
      const LD coatDen = LD(2.0f) * RADIUS * LD(kDegToRad);
      S.coatingShift = coatDen != 0.0L
                     ? R4(tanl((LD(GAMMA) - T) * LD(kDegToRad)) * LD(0.19f) / coatDen / STEPW)
                     : 0.0f;
    }
    S.tanThetaOverStepSquared = R4(LD(t) / (LD(STEPW) * STEPW));
    S.widthParameter = R4(LD(kWidthFactor) / (LD(HW0) * HW0));

    // D. Group header.
    vals.clear();
    for (Value v : {Value(S.currentGroup), Value(S.windowBegin), Value(S.windowEnd), Value(S.fitPeakCount), Value(S.alpha2Shift),
                    Value(S.coatingShift), Value(HW0)})
      vals.push_back(v);
    for (int32_t J = 1; J <= S.fitPeakCount; ++J) {
      vals.emplace_back(S.peaks(1, J, IPG));
      vals.emplace_back(S.peaks(2, J, IPG));
    }
    U.write(S.listingUnit(), kHeader, vals);

    // E. Small groups. A window longer than the calculated profile holds
    // cannot be refined either: its peaks are estimated directly as well
    // (the reference line, which has no direct estimate, is then skipped
    // and keeps its detected position).
    const bool tooLong = S.windowEnd - S.windowBegin + 1 > kMaxWindow;
    if (IPG == 1 && tooLong) continue;
    if (IPG != 1 &&
        (LD(8.0f) * S.noiseSigma - S.groups(4, IPG) >= 0.0L || tooLong)) {
      estimateWeakGroupPeaks(S, U, TwoThetaScale{S.referencePosition, STEPW, REFLIN});
      continue;
    }

    // F. Preparation of the fit.
    S.maxConstant = R4(LD(0.1f) * S.groups(4, IPG) + LD(2.0f) * S.noiseSigma);
    if (LD(S.maxConstant) > LD(8.0f) * S.noiseSigma) S.maxConstant = R4(LD(8.0f) * S.noiseSigma);
    S.windowOffset = S.windowBegin - 1;
    float SUMY2 = 0.0f;
    for (int32_t I = S.windowBegin; I <= S.windowEnd; ++I)
      SUMY2 = R4(LD(SUMY2) + LD(S.working(I)) * S.working(I));
    // A group without net intensity has no scale: the discrepancy is then
    // the plain sum of squares.
    S.inverseSumOfSquares = SUMY2 != 0.0f ? R4(LD(1.0f) / SUMY2) : 1.0f;
    S.observedHeightFactor = observedHeightFactor(S, S.widthParameter);

    // Subgroups: a change of sign of the half width starts a new one.
    S.subgroupCount = 1;
    float sigma = 1.0f;
    int32_t m = 0;
    for (int32_t J = 1; J <= S.fitPeakCount; ++J) {
      const float p = S.peaks(1, J, IPG);
      float h = R4(LD(S.peaks(2, J, IPG)) / S.observedHeightFactor);
      if (h < 0.0f) {
        const int32_t i = INT(LD(std::fabs(p)) + LD(0.5f));
        S.saturationLevel = R4(LD(S.working(i)) - LD(2.0f));
        S.hasClippedPeak = 1;
        h = -h;
      }
      if (LD(sigma) * S.peaks(3, J, IPG) <= 0.0L && S.subgroupCount != kMaxSubgroups) {
        if (m > 0) {
          S.subgroupPeakCount(S.subgroupCount) = m;
          S.subgroupCount = S.subgroupCount + 1;
          m = 0;
        }
        // A sign change before the subgroup's first peak opens no empty one.
        sigma = -sigma;
      }
      // A subgroup holds at most 8 peaks (PKAREA): a ninth opens the next
      // subgroup. Subgroup 5 never gets a ninth: the table holds 10 peaks.
      if (m == kMaxSubgroupPeaks && S.subgroupCount < kMaxSubgroups) {
        S.subgroupPeakCount(S.subgroupCount) = m;
        S.subgroupCount = S.subgroupCount + 1;
        m = 0;
      }
      if (m == kMaxSubgroupPeaks) continue;
      m = m + 1;
      S.subgroupVector(S.subgroupCount, 2 * m - 1) = std::fabs(p);
      S.subgroupVector(S.subgroupCount, 2 * m) = h;
    }
    S.subgroupPeakCount(S.subgroupCount) = m;

    int32_t NCYC = ITERSG + S.hasClippedPeak;
    if (S.subgroupCount == 1) NCYC = 1;

    S.widthParameter = R4(LD(kWidthFactor) / (LD(S.halfWidth) * S.halfWidth));
    S.minWidthParameter = R4(LD(0.1f) * S.widthParameter);
    if (S.skewed == 1) S.skewCoefficient = R4(LD(SKEW) / S.tanThetaOverStepSquared);

    // Start vectors.
    for (int32_t K = 1; K <= S.subgroupCount; ++K) {
      const int32_t n = S.subgroupPeakCount(K);
      S.constantSlot = 2 * n + 1;
      S.parameterCount = S.constantSlot + S.refineWidth;
      S.subgroupVector(K, S.parameterCount) = S.widthParameter;
      S.subgroupVector(K, S.constantSlot) = 0.0f;
      if (S.refineSkew == 1) {
        S.parameterCount = S.parameterCount + 1;
        S.subgroupVector(K, S.parameterCount) = S.skewCoefficient;
      } else if (S.fitsAlpha2 != 0 && IPG == 1) {
        S.parameterCount = S.parameterCount + 1;
        S.subgroupVector(K, S.parameterCount) = S.alpha2Ratio;
      }
      vals.clear();
      for (int32_t M = 1; M <= S.parameterCount; ++M) vals.emplace_back(S.subgroupVector(K, M));
      U.write(S.traceUnit(), kInputSimplex, vals);
      if (S.fitsAlpha2 == 1) {
        const float Ts = R4(((LD(S.subgroupVector(K, 1)) + S.subgroupVector(K, 2 * n - 1)) / LD(2.0f) - S.referencePosition) *
                                STEPW + REFLIN);
        S.subgroupVector(K, S.parameterCount + 2) =
            alpha2Shift(tanl(LD(Ts) * LD(kTwoThetaToTheta)), DLOL, CORA2, STEPW);
      } else {
        S.subgroupVector(K, S.parameterCount + 2) = 0.0f;
      }
    }

    // G, H. Order of refinement and refinement runs, repeated while the
    // review changes the peak set.
    bool store = true;
    for (;;) {
      // The subgroup with the highest peak is refined first; of equal
      // heights the last-numbered. A subgroup already placed is not placed
      // again (its mark 0 could otherwise still win over heights of 0 or
      // below).
      SubgroupOrder order;
      order(1) = 1;
      if (S.subgroupCount > 1) {
        for (int32_t K = 1; K <= S.subgroupCount; ++K) {
          S.subgroupLargest(K) = -10.0f;
          for (int32_t mm = 1; mm <= S.subgroupPeakCount(K); ++mm)
            if (S.subgroupVector(K, 2 * mm) > S.subgroupLargest(K)) S.subgroupLargest(K) = S.subgroupVector(K, 2 * mm);
        }
        bool placed[kMaxSubgroups + 1] = {};
        for (int32_t KK = 1; KK <= S.subgroupCount; ++KK) {
          float best = -10.0f;
          int32_t KB = 0;
          for (int32_t K = 1; K <= S.subgroupCount; ++K) {
            if (placed[K]) continue;
            if (S.subgroupLargest(K) >= best) {
              best = S.subgroupLargest(K);
              KB = K;
            }
          }
          // All remaining heights below -10: the first of them.
          for (int32_t K = 1; KB == 0 && K <= S.subgroupCount; ++K)
            if (!placed[K]) KB = K;
          order(KK) = KB;
          S.subgroupLargest(KB) = 0.0f;
          placed[KB] = true;
        }
      }

      NRUNS = NRUNS + 1;
      refineBySimplex(S, U, NCYC, order);

      if (IPG == 1) {
        if (S.fitsAlpha2 != 0) {
          // The ratio is the last parameter of subgroup 1 (the reference
          // line is never skewed, so it follows the width parameter).
          const int32_t npar1 = 2 * S.subgroupPeakCount(1) + 1 + S.refineWidth + 1;
          S.alpha2Ratio = S.subgroupVector(1, npar1);
        }
        S.referencePosition = S.subgroupVector(1, 1);
        break;
      }
      if (NRUNS >= kMaxRuns) break;
      const ReviewOutcome review = reviewPeakSet(S, U, P, HW0);
      if (review == ReviewOutcome::Empty) {
        store = false;
        break;
      }
      if (review == ReviewOutcome::Unchanged) break;
    }
    if (!store) continue;

    // I. Storing and plotting.
    const TwoThetaScale scale{S.referencePosition, STEPW, REFLIN};
    storeGroupReflections(S, U, scale);
    // The ratio in force for the measured lines (the reference line itself
    // carries no alpha2).
    if (IPG == 1 && IALFA2 == 1) U.write(S.listingUnit(), kAlpha2Ratio, {Value(FRNL)});
    if (IPRNT2 != 0) plotGroup(S, U, scale);
    if (IPG == 1) S.reflectionCount = 0;
  }
}

}  // namespace draveko
