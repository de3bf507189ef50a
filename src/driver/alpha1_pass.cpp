// Detection on the generated alpha1 pattern, and the hand-over of its peaks
// to the peak groups of the measured pattern. Peaks are easier to find
// without the alpha2 lines; the refinement still fits the measured data.
#include "driver/alpha1_pass.h"

#include <cmath>
#include <vector>

#include "records/arith.h"

namespace draveko {

void saveAlpha1Peaks(PatternStore& S, Units& U) {
  static const Layout kDropped(
      "('0',I6,' PEAKS OF THE GENERATED A1 DATA DROPPED: ROOM FOR 200 SAVED PEAKS')");
  // The half-width sign changes at every group boundary, so that every
  // alpha1 group starts a new subgroup.
  S.alpha1PeakCount = 0;
  float SIGN = 1.0f;
  int32_t NDROP = 0;
  for (int32_t K = 1; K <= S.groupCount; ++K) {
    const int32_t NPEAK = NINT(S.groups(5, K));
    for (int32_t J = 1; J <= NPEAK; ++J) {
      // A1PK holds 200 peaks: later ones (the high-angle end) are dropped and
      // counted; their measured groups then receive no peaks.
      if (S.alpha1PeakCount == kMaxAlpha1Peaks) {
        ++NDROP;
        continue;
      }
      S.alpha1PeakCount = S.alpha1PeakCount + 1;
      S.alpha1Peaks(1, S.alpha1PeakCount) = S.peaks(1, J, K);
      S.alpha1Peaks(2, S.alpha1PeakCount) = S.peaks(2, J, K);
      S.alpha1Peaks(3, S.alpha1PeakCount) = R4(LD(SIGN) * S.peaks(3, J, K));
    }
    if (S.alpha1PeakCount >= 1) SIGN = S.alpha1Peaks(3, S.alpha1PeakCount) > 0.0f ? -1.0f : 1.0f;
  }
  if (NDROP > 0) U.write(S.listingUnit(), kDropped, {Value(NDROP)});
}

ScaledBack runAlpha1Pass(PatternStore& S, Units& U, const Params& P, StageTimer* timer) {
  static const Layout kNewPage("('1')");
  static const Layout kStars("(' *******************************************************')");
  static const Layout kNotice(
      "(' THE RESULTS WHICH WILL BE PRINTED HAVE BEEN OBTAINED FROM THE GENERATED A1 DATA'/' "
      "HOWEVER,ONLY PEAK DETECTION RESULTS WILL BE USED')");
  const int32_t LIST = S.listingUnit();
  U.write(LIST, kNewPage, {});
  U.write(LIST, kStars, {});
  U.write(LIST, kNotice, {});
  U.write(LIST, kStars, {});

  // The pattern reader reads the generated alpha1 pattern for the pass.
  const int32_t measuredPatternUnit = S.patternUnit();
  S.patternUnit() = S.traceUnit();
  const ScaledBack back = runDetectionPass(S, U, P, timer);
  S.patternUnit() = measuredPatternUnit;

  saveAlpha1Peaks(S, U);
  return back;
}

void handOverAlpha1Peaks(PatternStore& S, Units& U) {
  static const Layout kNewPage("('1')");
  static const Layout kStars("(' *******************************************************')");
  static const Layout kNotice(
      "(' THESE ARE THE DETECTION RESULTS OBTAINED FROM THE GENERATED'/' A1 DATA,WHICH WILL BE "
      "REFINED USING THE ORIGINAL A1+2 DATA')");
  static const Layout kHeading("('0PEAKGROUP',26X,'PEAK',12X,'POSITION',14X,'HEIGHT')");
  static const Layout kGroup("(/I10,I30,F20.1,2F20.2/(I40,F20.1,2F20.2))");
  static const Layout kDropped(
      "('0',I6,' PEAKS OF THE GENERATED A1 DATA DROPPED: ROOM FOR 10 PEAKS PER PEAKGROUP')");
  const int32_t LIST = S.listingUnit();

  // 1., 2. Hand each measured group the saved peaks inside it; the scan
  // start L moves on only past a group's end.
  int32_t L = 1;
  int32_t NDROP = 0;
  for (int32_t K = 1; K <= S.groupCount; ++K) {
    const int32_t IB = NINT(S.groups(1, K));
    const int32_t IE = NINT(S.groups(2, K));
    int32_t M = 0;
    float SIGNF = 1.0f;
    for (int32_t N = L; N <= S.alpha1PeakCount; ++N) {
      const int32_t IPOS = NINT(fabsl(LD(S.alpha1Peaks(1, N))));
      if (IPOS < IB) continue;
      if (IPOS > IE) {
        L = N;
        break;
      }
      // PKTAB holds 10 peaks per group: further ones are dropped and counted.
      if (M == kMaxGroupPeaks) {
        ++NDROP;
        continue;
      }
      M = M + 1;
      // The first peak of every group gets a positive half width. A half
      // width of exactly 0 has no sign: it counts as positive.
      if (M == 1) SIGNF = S.alpha1Peaks(3, N) < 0.0f ? -1.0f : 1.0f;
      S.peaks(1, M, K) = S.alpha1Peaks(1, N);
      S.peaks(2, M, K) = S.alpha1Peaks(2, N);
      S.peaks(3, M, K) = R4(LD(SIGNF) * S.alpha1Peaks(3, N));
    }
    S.groups(5, K) = FLOAT(M);
  }

  // 3. The table.
  U.write(LIST, kNewPage, {});
  U.write(LIST, kStars, {});
  U.write(LIST, kNotice, {});
  U.write(LIST, kStars, {});
  U.write(LIST, kHeading, {});
  std::vector<Value> vals;
  vals.reserve(1 + 4 * kMaxGroupPeaks);
  for (int32_t K = 1; K <= S.groupCount; ++K) {
    vals.clear();
    vals.emplace_back(K);
    const int32_t NPEAK = NINT(S.groups(5, K));
    for (int32_t J = 1; J <= NPEAK; ++J) {
      vals.emplace_back(J);
      vals.emplace_back(S.peaks(1, J, K));
      vals.emplace_back(S.peaks(2, J, K));
      vals.emplace_back(S.peaks(3, J, K));
    }
    U.write(LIST, kGroup, vals);
  }
  if (NDROP > 0) U.write(LIST, kDropped, {Value(NDROP)});
}

}  // namespace draveko
