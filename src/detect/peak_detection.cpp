// Peak detection inside every peak group.
//
// Group 1 holds the reference line, which the pattern reader found. In
// every further group the candidates come from the second derivative of
// the working intensities (candidate_search.h), compared with 2.5 noise
// deviations of the group's noise block; candidates on clipped stretches
// are corrected and maxima the second derivative missed are added. A group
// with too many candidates is split at its lowest point and both parts are
// detected again; otherwise the common half width, the heights and the
// subgroups are fitted and the peaks stored.
#include "detect/peak_detection.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "detect/candidate_search.h"
#include "detect/clipped_tops.h"
#include "detect/group_split.h"
#include "detect/half_widths.h"
#include "detect/missed_maxima.h"
#include "detect/subgroups.h"
#include "detect/working_pattern.h"
#include "records/arith.h"

namespace draveko {

namespace {

// Group 1 reaches at most this far either side of the reference line.
constexpr int32_t kReferenceReach = 40;

// A group keeps 1 to 8 peaks: MAXPK 0 (no PROGR1 record) would split every
// group down to single points, and above 8 the height system has no room.
// The parameter itself is left as it is.
int32_t peaksKeptPerGroup(int32_t maxPeaksParameter) {
  return std::clamp<int32_t>(maxPeaksParameter, 1, kMaxFittedPeaks);
}

// The candidates become the peaks of the group: their common half width
// and heights are fitted, the subgroups marked, and the rows copied to the
// group's peak table.
void storeGroupPeaks(PatternStore& S, int32_t group, const Params& P) {
  fitCommonHalfWidth(S, P.HWBST, S.groupArea(group));
  markSubgroups(S, P.ISBMOD, P.DSTMIN);
  for (int32_t J = 1; J <= S.candidateCount; ++J) {
    S.peakPosition(J, group) = S.candidatePosition(J);
    S.peakHeight(J, group) = S.candidateHeight(J);
    S.peakHalfWidth(J, group) = S.candidateHalfWidth(J);
  }
  S.groupPeaks(group) = FLOAT(S.candidateCount);
}

// Group 1: its single peak is the reference line, the first candidate; no
// second-derivative search. The group is narrowed to 40 points either side
// of the line.
void detectReferenceGroup(PatternStore& S, const Params& P) {
  const int32_t line = INT(S.candidatePosition(1));
  if (S.truncationCount != 0) estimateClippedTops(S, P.HWBST);
  if (line - kReferenceReach > S.groupBeginPoint(1)) S.groupBegin(1) = FLOAT(line - kReferenceReach);
  if (line + kReferenceReach < S.groupEndPoint(1)) S.groupEnd(1) = FLOAT(line + kReferenceReach);
  storeGroupPeaks(S, 1, P);
}

// The noise deviation of the block holding the group's centre: the first
// block whose last point lies beyond it, else the last block. With no
// blocks the deviation in force stays.
float blockNoiseSigma(const PatternStore& S, int32_t centre) {
  const int32_t blocks = std::clamp<int32_t>(S.noiseBlockCount, 0, kMaxNoiseBlocks);
  if (blocks == 0) return S.noiseSigma;
  for (int32_t block = 1; block <= blocks; ++block)
    if (centre < S.noiseBlockEnd(block)) return S.noiseBlockSigma(block);
  return S.noiseBlockSigma(blocks);
}

// The working list of candidates of a further group: from the second
// derivative, with the clipped tops and the missed maxima corrected. The
// group's noise deviation stays in force.
void findGroupCandidates(PatternStore& S, Units& U, const Params& P, int32_t group,
                         GroupSpan span) {
  const float noiseSigma = blockNoiseSigma(S, (span.first + span.last) / 2);
  S.noiseSigma = noiseSigma;
  const float threshold = R4(LD(2.5f) * LD(noiseSigma));
  const int32_t length = fillSecondDerivative(S, span);
  if (P.IPRPG1 <= group && group <= P.IPRPG2) printSecondDerivative(S, U, length);
  findSecondDerivativeCandidates(S, span, length, threshold);
  if (S.truncationCount != 0) estimateClippedTops(S, P.HWBST);
  addMissedMaxima(S, U, group, noiseSigma);
}

// A thinned pattern's point numbers back in points of the whole pattern:
// the groups' bounds and areas, the peaks' positions and half widths (a
// tiny half width stays as it is), the noise blocks' ends, the smoothed
// range, the gap and the repaired points. The truncation intervals and the
// groups' largest values stay.
void convertToUnthinnedPoints(PatternStore& S, int32_t thinning) {
  const float factor = FLOAT(thinning);
  const int32_t blocks = std::clamp<int32_t>(S.noiseBlockCount, 0, kMaxNoiseBlocks);
  for (int32_t K = 1; K <= blocks; ++K) S.noiseBlockEnd(K) = S.noiseBlockEnd(K) * thinning;
  for (int32_t K = 1; K <= S.groupCount; ++K) {
    S.groupBegin(K) = R4(LD(factor) * LD(S.groupBegin(K)));
    S.groupEnd(K) = R4(LD(factor) * LD(S.groupEnd(K)));
    S.groupArea(K) = R4(LD(factor) * LD(S.groupArea(K)));
    const int32_t peaks = std::clamp<int32_t>(S.groupPeakCount(K), 0, kMaxGroupPeaks);
    for (int32_t J = 1; J <= peaks; ++J) {
      S.peakPosition(J, K) = R4(LD(factor) * LD(S.peakPosition(J, K)));
      const float halfWidth = S.peakHalfWidth(J, K);
      if (fabsl(LD(halfWidth)) > LD(0.02f)) S.peakHalfWidth(J, K) = R4(LD(factor) * LD(halfWidth));
    }
  }
  S.lastSmoothedPoint = S.lastSmoothedPoint * thinning;
  S.gapBegin = S.gapBegin * thinning;
  S.gapEnd = S.gapEnd * thinning;
  const int32_t repairs = std::clamp<int32_t>(S.repairCount, 0, kMaxRepairs);
  for (int32_t I = 1; I <= repairs; ++I) S.repairPoints(I) = S.repairPoints(I) * thinning;
}

void printGroupTable(const PatternStore& S, Units& U) {
  static const Layout kHeading(
      "(14H1PEAK GROUPS  //6X,2HNR,10X,5HBEGIN,11X,4H END,16X,4HAREA,6X,14H LARGEST VALUE)");
  static const Layout kRows("(1H0,I7,2F15.1,2F20.2/(I8,2F15.1,2F20.2))");
  U.write(S.listingUnit(), kHeading, std::span<const Value>());
  std::vector<Value> values;
  for (int32_t K = 1; K <= S.groupCount; ++K) {
    values.push_back(Value(K));
    values.push_back(Value(S.groupBegin(K)));
    values.push_back(Value(S.groupEnd(K)));
    values.push_back(Value(S.groupArea(K)));
    values.push_back(Value(S.groupLargest(K)));
  }
  U.write(S.listingUnit(), kRows, values);
}

void printDetectionResults(const PatternStore& S, Units& U) {
  static const Layout kHeading("(44H1RESULTS OF THE PEAK DETECTION ACTING ON    /1H ,A80)");
  static const Layout kColumns("(10H0PEAKGROUP,26X,4HPEAK,12X,8HPOSITION,14X,6HHEIGHT)");
  static const Layout kRows("(/I10,I30,F20.1,2F20.2/(I40,F20.1,2F20.2))");
  U.write(S.listingUnit(), kHeading, {Value(S.title)});
  U.write(S.listingUnit(), kColumns, std::span<const Value>());
  std::vector<Value> values;
  for (int32_t K = 1; K <= S.groupCount; ++K) {
    values.clear();
    values.push_back(Value(K));
    const int32_t peaks = std::clamp<int32_t>(S.groupPeakCount(K), 0, kMaxGroupPeaks);
    for (int32_t J = 1; J <= peaks; ++J) {
      values.push_back(Value(J));
      values.push_back(Value(S.peakPosition(J, K)));
      values.push_back(Value(S.peakHeight(J, K)));
      values.push_back(Value(S.peakHalfWidth(J, K)));
    }
    U.write(S.listingUnit(), kRows, values);
  }
}

}  // namespace

void detectPeaks(PatternStore& S, Units& U, const Params& P) {
  const int32_t peaksPerGroup = peaksKeptPerGroup(P.MAXPK);
  if (S.groupCount >= 1) detectReferenceGroup(S, P);

  // A split lengthens the group table and detects the shortened group
  // again. A group that cannot be split keeps its first peaks.
  bool groupsSplit = false;
  int32_t group = 2;
  while (group <= S.groupCount) {
    const GroupSpan span = groupSpan(S, group);
    findGroupCandidates(S, U, P, group, span);
    if (S.candidateCount > peaksPerGroup && canSplitGroup(S, span)) {
      splitGroup(S, group, span, splitPoint(S, span));
      groupsSplit = true;
      continue;
    }
    S.candidateCount = std::min(S.candidateCount, peaksPerGroup);
    storeGroupPeaks(S, group, P);
    ++group;
  }

  const bool thinned = P.IBROAD >= 2;
  if (thinned) convertToUnthinnedPoints(S, P.IBROAD);
  if (thinned || groupsSplit) printGroupTable(S, U);
  printDetectionResults(S, U);
}

}  // namespace draveko
