// Detection on the generated alpha1 pattern, and the hand-over of its peaks
// to the peak groups of the measured pattern. Peaks are easier to find
// without the alpha2 lines; the refinement still fits the measured data.
#include "driver/alpha1_pass.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "pattern/geometry.h"
#include "pattern/sign_marks.h"
#include "records/arith.h"

namespace draveko {

// The table of saved peaks holds every peak the group and peak tables can
// hold: nothing is ever dropped here.
static_assert(kMaxAlpha1Peaks >= kMaxGroups * kMaxGroupPeaks);

void saveAlpha1Peaks(PatternStore& S) {
  // The half-width sign changes at every group boundary, so that every
  // alpha1 group starts a new subgroup.
  S.alpha1PeakCount = 0;
  float sign = 1.0f;
  for (int32_t K = 1; K <= S.groupCount; ++K) {
    const int32_t peaks = NINT(S.groupPeaks(K));
    for (int32_t J = 1; J <= peaks; ++J) {
      const int32_t N = ++S.alpha1PeakCount;
      S.alpha1Position(N) = S.peakPosition(J, K);
      S.alpha1Height(N) = S.peakHeight(J, K);
      S.alpha1HalfWidth(N) = R4(LD(sign) * S.peakHalfWidth(J, K));
    }
    if (S.alpha1PeakCount >= 1) sign = S.alpha1HalfWidth(S.alpha1PeakCount) > 0.0f ? -1.0f : 1.0f;
  }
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

  saveAlpha1Peaks(S);
  return back;
}

namespace {

// Hands group K the saved peaks inside it, from saved peak `from` on (the
// saved peaks run in the order of the groups); at most 10 are kept, the
// rest counted as dropped. The first peak of the group gets a positive half
// width (one of exactly 0 counts as positive), the others keep their sign
// relative to it. Returns the first saved peak beyond the group.
int32_t handOverToGroup(PatternStore& S, int32_t K, int32_t from) {
  const int32_t begin = NINT(S.groupBegin(K));
  const int32_t end = NINT(S.groupEnd(K));
  int32_t kept = 0;
  float sign = 1.0f;
  int32_t N = from;
  for (; N <= S.alpha1PeakCount; ++N) {
    const int32_t point = NINT(fabsl(LD(S.alpha1Position(N))));
    if (point < begin) continue;
    if (point > end) break;
    if (kept == kMaxGroupPeaks) {
      ++S.dropped.alpha1Peaks;
      continue;
    }
    ++kept;
    if (kept == 1) sign = subgroupSign(S.alpha1HalfWidth(N));
    S.peakPosition(kept, K) = S.alpha1Position(N);
    S.peakHeight(kept, K) = S.alpha1Height(N);
    S.peakHalfWidth(kept, K) = R4(LD(sign) * S.alpha1HalfWidth(N));
  }
  S.groupPeaks(K) = FLOAT(kept);
  // The search for the next group goes on where this one found the first
  // peak beyond it.
  return N > S.alpha1PeakCount ? from : N;
}

// The distance in points from a K-alpha1 line at `position` to its
// K-alpha2 companion (a diffractometer's: no monochromator term), on the
// detected two-theta scale.
float alpha2ShiftAt(const TwoThetaScale& scale, float position, float dlol) {
  const LD theta = LD(scale.twoTheta(LD(position))) * LD(kTwoThetaToThetaRadians);
  return R4(tanl(theta) * LD(dlol) / LD(kTwoThetaToThetaRadians) / LD(scale.stepWidth));
}

// A peak that the detection on the measured data found at `position` is
// the K-alpha2 companion of a saved alpha1 peak when that peak's companion
// lies within `reach` points of it.
bool isAlpha2Companion(const PatternStore& S, const TwoThetaScale& scale, float dlol,
                       float position, float reach) {
  for (int32_t N = 1; N <= S.alpha1PeakCount; ++N) {
    const float alpha1 = std::fabs(S.alpha1Position(N));
    const float companion = alpha1 + alpha2ShiftAt(scale, alpha1, dlol);
    if (std::fabs(companion - position) <= reach) return true;
  }
  return false;
}

// A measured group that received no alpha1 peak keeps the peaks the
// detection on the measured data found in it -- a line the alpha1 pass
// missed (its stripped pattern is noisier) is still a line -- except those
// that are the K-alpha2 companions of alpha1 peaks elsewhere. Returns
// whether the group kept any.
bool keepMeasuredPeaks(PatternStore& S, int32_t K, int32_t detected, const TwoThetaScale& scale,
                       float dlol) {
  int32_t kept = 0;
  for (int32_t J = 1; J <= detected; ++J) {
    const float position = std::fabs(S.peakPosition(J, K));
    const float reach = std::max(2.0f, std::fabs(S.peakHalfWidth(J, K)));
    if (isAlpha2Companion(S, scale, dlol, position, reach)) continue;
    ++kept;
    S.peakPosition(kept, K) = S.peakPosition(J, K);
    S.peakHeight(kept, K) = S.peakHeight(J, K);
    S.peakHalfWidth(kept, K) = S.peakHalfWidth(J, K);
  }
  // The first peak of a group starts its first subgroup: a positive half
  // width.
  if (kept > 0 && S.peakHalfWidth(1, K) < 0.0f)
    for (int32_t J = 1; J <= kept; ++J) S.peakHalfWidth(J, K) = -S.peakHalfWidth(J, K);
  S.groupPeaks(K) = FLOAT(kept);
  return kept > 0;
}

// The peaks of every group after the hand-over, with the note of the peaks
// that found no room.
void printHandedOverPeaks(const PatternStore& S, Units& U, int32_t dropped) {
  static const Layout kNewPage("('1')");
  static const Layout kStars("(' *******************************************************')");
  static const Layout kNotice(
      "(' THESE ARE THE DETECTION RESULTS OBTAINED FROM THE GENERATED'/' A1 DATA,WHICH WILL BE "
      "REFINED USING THE ORIGINAL A1+2 DATA')");
  static const Layout kHeading("('0PEAKGROUP',26X,'PEAK',12X,'POSITION',14X,'HEIGHT')");
  static const Layout kGroup("(/I10,I30,F20.1,2F20.2/(I40,F20.1,2F20.2))");
  static const Layout kDropped(
      "('0',I6,' PEAKS OF THE GENERATED A1 DATA DROPPED: ROOM FOR 10 PEAKS PER PEAKGROUP')");
  const int32_t list = S.listingUnit();
  for (const Layout* l : {&kNewPage, &kStars, &kNotice, &kStars, &kHeading}) U.write(list, *l, {});
  std::vector<Value> values;
  values.reserve(1 + 4 * kMaxGroupPeaks);
  for (int32_t K = 1; K <= S.groupCount; ++K) {
    values.clear();
    values.emplace_back(K);
    const int32_t peaks = NINT(S.groupPeaks(K));
    for (int32_t J = 1; J <= peaks; ++J) {
      values.emplace_back(J);
      values.emplace_back(S.peakPosition(J, K));
      values.emplace_back(S.peakHeight(J, K));
      values.emplace_back(S.peakHalfWidth(J, K));
    }
    U.write(list, kGroup, values);
  }
  if (dropped > 0) U.write(list, kDropped, {Value(dropped)});
}

}  // namespace

void handOverAlpha1Peaks(PatternStore& S, Units& U, const Params& P) {
  static const Layout kKept(
      "('0',I6,' PEAK GROUPS WITHOUT PEAKS OF THE GENERATED A1 DATA KEEP THE PEAKS FOUND IN THE"
      " ORIGINAL DATA')");
  const int32_t droppedBefore = S.dropped.alpha1Peaks;
  // The detected scale: the reference line where the detection found it.
  const TwoThetaScale scale{std::fabs(S.peakPosition(1, 1)), P.STEPW, P.REFLIN};
  int32_t from = 1;
  int32_t keptGroups = 0;
  for (int32_t K = 1; K <= S.groupCount; ++K) {
    const int32_t detected = NINT(S.groupPeaks(K));
    from = handOverToGroup(S, K, from);
    if (K > 1 && NINT(S.groupPeaks(K)) == 0 && keepMeasuredPeaks(S, K, detected, scale, P.DLOL))
      ++keptGroups;
  }
  printHandedOverPeaks(S, U, S.dropped.alpha1Peaks - droppedBefore);
  if (keptGroups > 0) U.write(S.listingUnit(), kKept, {Value(keptGroups)});
}

}  // namespace draveko
