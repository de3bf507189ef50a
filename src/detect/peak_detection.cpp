// Peak detection inside every peak group.
//
// The peaks of a group are the stretches where the second derivative of the
// smoothed, background-corrected intensities is not positive; a stretch
// with several deep parts gives one peak per strong deep part. Strength is
// compared with 2.5 noise deviations of the group's noise block. Clipped
// tops and missed maxima are corrected, a group with too many peaks is
// split at its lowest point and detected again, then the common half width,
// the heights and the subgroups are set and the peaks stored.
#include "detect/peak_detection.h"

#include <algorithm>
#include <array>
#include <vector>

#include "detect/clipped_tops.h"
#include "detect/half_widths.h"
#include "detect/missed_maxima.h"
#include "detect/subgroups.h"
#include "detect/working_pattern.h"
#include "records/arith.h"

namespace draveko {

namespace {

constexpr int kMaxDeepRuns = 5;      // deep runs kept per negative stretch
constexpr int kMaxWeak = 50;         // weak candidates kept per group
constexpr int kMaxFitPeaks = 8;      // order of the height system
constexpr int kReferenceRange = 40;  // group 1 reaches this far either side of the line

struct DeepRun {
  float sum = 0.0f;     // SUMR
  float vmin = 0.0f;    // its smallest value
  int32_t xm = 0;       // XMR: first index of the smallest value
  int32_t first = 0;
  int32_t last = 0;
};

struct Weak {
  float pos = 0.0f;
  float strength = 0.0f;
};

// Appends a row (position, height) to the working list. A full list drops
// the candidate: such a group holds far more than MAXPK peaks and is split,
// and both parts are detected again.
void appendRow(PatternStore& S, float pos, float height) {
  if (S.candidateCount >= kMaxCandidates) return;
  ++S.candidateCount;
  S.candidates(1, S.candidateCount) = pos;
  S.candidates(2, S.candidateCount) = height;
}

// Number of stored peaks of group K, held to the room of PKTAB.
int32_t peakCount(const PatternStore& S, int32_t K) {
  return std::clamp<int32_t>(INT(LD(S.groups(5, K)) + LD(0.5f)), 0, kMaxGroupPeaks);
}

// Half width and heights, subgroups, then the peaks stored for group IG.
void finishGroup(PatternStore& S, int32_t IG, float& HWBST, int32_t& ISBMOD, float& DSTMIN) {
  fitCommonHalfWidth(S, HWBST, S.groupArea(IG));
  markSubgroups(S, ISBMOD, DSTMIN);
  for (int32_t J = 1; J <= S.candidateCount; ++J)
    for (int i = 1; i <= 3; ++i) S.peaks(i, J, IG) = S.candidates(i, J);
  S.groups(5, IG) = FLOAT(S.candidateCount);
}

// Second derivative of YSMO at point I (7-point quadratic Savitzky-Golay):
// centre, distance 1, 2, 3 summed in this order, times 1/42 in single
// precision.
float secondDerivative(const PatternStore& S, int32_t I) {
  constexpr float kOneBy42 = 1.0f / 42.0f;
  const LD sum = LD(-4.0f) * LD(workingIntensityAt(S, I)) +
                 LD(-3.0f) * (LD(workingIntensityAt(S, I - 1)) + LD(workingIntensityAt(S, I + 1))) +
                 LD(0.0f) * (LD(workingIntensityAt(S, I - 2)) + LD(workingIntensityAt(S, I + 2))) +
                 LD(5.0f) * (LD(workingIntensityAt(S, I - 3)) + LD(workingIntensityAt(S, I + 3)));
  return R4(sum * LD(kOneBy42));
}

}  // namespace

void detectPeaks(PatternStore& S, Units& U, const Params& P) {
  int32_t IBROAD = P.IBROAD, MAXPK = P.MAXPK, IPRPG1 = P.IPRPG1, IPRPG2 = P.IPRPG2,
          ISBMOD = P.ISBMOD;
  float HWBST = P.HWBST, DSTMIN = P.DSTMIN;
  static const Layout kD2YLayout("(1H0,F10.2/(1H ,F10.2))");
  static const Layout kGroupHead(
      "(14H1PEAK GROUPS  //6X,2HNR,10X,5HBEGIN,11X,4H END,16X,4HAREA,6X,14H LARGEST VALUE)");
  static const Layout kGroupRows("(1H0,I7,2F15.1,2F20.2/(I8,2F15.1,2F20.2))");
  static const Layout kResultsHead("(44H1RESULTS OF THE PEAK DETECTION ACTING ON    /1H ,A80)");
  static const Layout kResultsColumns(
      "(10H0PEAKGROUP,26X,4HPEAK,12X,8HPOSITION,14X,6HHEIGHT)");
  static const Layout kResultsRows("(/I10,I30,F20.1,2F20.2/(I40,F20.1,2F20.2))");
  const int unit = S.listingUnit();

  // A group keeps 1 to 8 peaks: MAXPK 0 (no PROGR1 record) would split
  // every group down to single points, and above 8 the height system has
  // no room. The parameter itself is left as it is.
  const int32_t maxpk = std::clamp<int32_t>(MAXPK, 1, kMaxFitPeaks);

  bool printGroups = IBROAD >= 2;

  // A. The reference-line group: its single peak is the line found by the
  // pattern reader; no second-derivative search.
  if (S.groupCount >= 1) {
    const int32_t I0 = INT(S.candidates(1, 1));
    if (S.truncationCount != 0) estimateClippedTops(S, HWBST);
    if (I0 - kReferenceRange > INT(LD(S.groups(1, 1)) + LD(0.5f)))
      S.groups(1, 1) = FLOAT(I0 - kReferenceRange);
    if (I0 + kReferenceRange < INT(LD(S.groups(2, 1)) + LD(0.5f)))
      S.groups(2, 1) = FLOAT(I0 + kReferenceRange);
    finishGroup(S, 1, HWBST, ISBMOD, DSTMIN);
  }

  // B. Detection in the further groups; a split lengthens the table and
  // repeats the current group.
  std::array<Weak, kMaxWeak> weak;
  std::array<DeepRun, kMaxDeepRuns> runs;
  int32_t IG = 2;
  while (IG <= S.groupCount) {
    int nweak = 0;
    const int32_t IB = INT(LD(S.groups(1, IG)) + LD(0.5f));
    const int32_t IE = INT(LD(S.groups(2, IG)) + LD(0.5f));
    const int32_t NP = IE - IB + 1;
    const float OFF = FLOAT(IB - 1);
    const int32_t IC = (IB + IE) / 2;

    // Noise of the group's block. A centre beyond the last block's limit
    // takes the last block.
    const int32_t nblk = std::clamp<int32_t>(S.noiseBlockCount, 0, 20);
    int32_t KB = 0;
    for (int32_t K = 1; K <= nblk; ++K) {
      if (IC < S.noiseBlockEnd(K)) {
        KB = K;
        break;
      }
    }
    if (KB == 0) KB = nblk;
    if (KB != 0) S.noiseSigma = S.noiseBlockSigma(KB);
    const float THR = R4(LD(2.5f) * LD(S.noiseSigma));

    // Second derivative over the group. D2Y has room for 1000 points: a
    // longer group is searched (and printed) over its first 1000 points;
    // EXTREM still sees the whole group, and the split of a group with too
    // many peaks brings the rest into a group of its own.
    const int32_t ND = std::clamp<int32_t>(NP, 0, kSecondDerivativeRoom);
    for (int32_t L = 1; L <= ND; ++L) S.secondDerivative(L) = secondDerivative(S, IB + L - 1);
    if (IPRPG1 <= IG && IG <= IPRPG2) U.write(unit, kD2YLayout, {Value(S.secondDerivative.range(1, ND))});

    // Negative stretches.
    S.candidateCount = 0;
    int32_t L = 1;
    while (L <= ND) {
      int32_t L0 = L;
      while (L0 <= ND && !(S.secondDerivative(L0) <= 0.0f)) ++L0;
      if (L0 > ND) break;
      int32_t LE = L0;
      while (LE < ND && S.secondDerivative(LE + 1) <= 0.0f) ++LE;

      // Sum and first smallest value of the stretch (starting from 0; a
      // stretch of zeros only sits at its first index).
      float SUM = 0.0f;
      float VMIN = 0.0f;
      int32_t XMIN = L0;
      // Deep runs: at most 5 per stretch; further ones are not judged on
      // their own (their values still count in the stretch's sum).
      int NR = 0;
      bool inRun = false;
      bool keepRun = false;
      for (int32_t l = L0; l <= LE; ++l) {
        const float v = S.secondDerivative(l);
        SUM = R4(LD(SUM) + LD(v));
        if (v < VMIN) {
          VMIN = v;
          XMIN = l;
        }
        if (v <= -0.02f) {
          if (!inRun) {
            inRun = true;
            keepRun = NR < kMaxDeepRuns;
            if (keepRun) runs[static_cast<size_t>(NR++)] = DeepRun{0.0f, 0.0f, l, l, l};
          }
          if (keepRun) {
            DeepRun& r = runs[static_cast<size_t>(NR - 1)];
            r.sum = R4(LD(r.sum) + LD(v));
            if (v < r.vmin) {
              r.vmin = v;
              r.xm = l;
            }
            r.last = l;
          }
        } else {
          inRun = false;
        }
      }

      // Evaluate the stretch.
      bool done = false;
      if (NR >= 2) {
        int weakAdded = 0;
        for (int r = 0; r < NR; ++r) {
          const DeepRun& run = runs[static_cast<size_t>(r)];
          const float AR = R4(LD(0.54f) * (-LD(run.sum)) * LD(FLOAT(run.last - run.first)));
          const float pos = R4(LD(OFF) + LD(FLOAT(run.xm)));
          if (AR >= THR) {
            appendRow(S, pos, AR);
            done = true;
          } else if (nweak < kMaxWeak) {  // further weak candidates are ignored
            weak[static_cast<size_t>(nweak++)] = Weak{pos, AR};
            ++weakAdded;
          }
        }
        // No strong run: the stretch is judged as a whole.
        if (!done) nweak -= weakAdded;
      }
      if (!done) {
        const float A = R4(LD(0.54f) * (-LD(SUM)) * LD(FLOAT(LE - L0)));
        const float pos = R4(LD(OFF) + LD(FLOAT(XMIN)));
        if (A >= THR) {
          appendRow(S, pos, A);
        } else if (nweak < kMaxWeak) {
          weak[static_cast<size_t>(nweak++)] = Weak{pos, A};
        }
      }
      L = LE + 1;
    }

    // Nothing strong enough: the strongest weak candidate (strength above
    // 0, the first of equals). With none, the group's highest point of
    // YSMO becomes its peak, marked as taken from the data.
    if (S.candidateCount == 0) {
      int best = -1;
      float bestStrength = 0.0f;
      for (int w = 0; w < nweak; ++w) {
        if (weak[static_cast<size_t>(w)].strength > bestStrength) {
          bestStrength = weak[static_cast<size_t>(w)].strength;
          best = w;
        }
      }
      if (best >= 0) {
        appendRow(S, weak[static_cast<size_t>(best)].pos, bestStrength);
      } else {
        int32_t ITOP = IB;
        float YTOP = workingIntensityAt(S, IB);
        for (int32_t I = IB + 1; I <= IE; ++I) {
          if (workingIntensityAt(S, I) > YTOP) {
            YTOP = workingIntensityAt(S, I);
            ITOP = I;
          }
        }
        appendRow(S, -FLOAT(ITOP), YTOP);
      }
    }

    if (S.truncationCount != 0) estimateClippedTops(S, HWBST);
    addMissedMaxima(S, U, IG, S.noiseSigma);

    if (S.candidateCount <= maxpk) {
      finishGroup(S, IG, HWBST, ISBMOD, DSTMIN);
      ++IG;
      continue;
    }

    // C. Split at the lowest point between the outer peaks. The split point
    // lies in IB+1..IE so that both parts keep at least one point and
    // every split shortens the group. A group of a single point, or a full
    // group table, cannot be split: the group keeps its first MAXPK peaks.
    if (IE < IB + 1 || S.groupCount >= kMaxGroups) {
      S.candidateCount = maxpk;
      finishGroup(S, IG, HWBST, ISBMOD, DSTMIN);
      ++IG;
      continue;
    }
    const float P1 = R4(fabsl(LD(S.candidates(1, 1))));
    const float PN = R4(fabsl(LD(S.candidates(1, S.candidateCount))));
    const int32_t I1 = INT(LD(P1) + LD(5.5f));
    const int32_t I2 = INT(LD(PN) - LD(4.5f));
    const int32_t lo = std::max(I1, IB + 1);
    const int32_t hi = std::min(I2, IE);
    int32_t IMIN = 0;
    float YMIN = 10000.0f;
    for (int32_t I = lo; I <= hi; ++I) {
      if (workingIntensityAt(S, I) < YMIN) {
        YMIN = workingIntensityAt(S, I);
        IMIN = I;
      }
    }
    // Nothing below the ceiling: the lowest point all the same. Outer
    // peaks less than 10 points apart: the middle between them.
    if (IMIN == 0 && lo <= hi) {
      IMIN = lo;
      YMIN = workingIntensityAt(S, lo);
      for (int32_t I = lo + 1; I <= hi; ++I) {
        if (workingIntensityAt(S, I) < YMIN) {
          YMIN = workingIntensityAt(S, I);
          IMIN = I;
        }
      }
    }
    if (IMIN == 0) IMIN = std::clamp<int32_t>(INT(LD(0.5f) * (LD(P1) + LD(PN))), IB + 1, IE);

    ++S.groupCount;
    for (int32_t K = S.groupCount; K >= IG + 2; --K)
      for (int i = 1; i <= 4; ++i) S.groups(i, K) = S.groups(i, K - 1);
    S.groups(2, IG) = FLOAT(IMIN - 1);
    S.groups(1, IG + 1) = FLOAT(IMIN);
    S.groups(2, IG + 1) = FLOAT(IE);
    float VMAX = 0.0f;
    for (int32_t I = IB; I <= IMIN; ++I)
      if (workingIntensityAt(S, I) > VMAX) VMAX = workingIntensityAt(S, I);
    float SUM2 = 0.0f;
    float VMAX2 = 0.0f;
    for (int32_t I = IMIN; I <= IE; ++I) {
      SUM2 = R4(LD(SUM2) + LD(workingIntensityAt(S, I)));
      if (workingIntensityAt(S, I) > VMAX2) VMAX2 = workingIntensityAt(S, I);
    }
    S.groups(3, IG) = R4(LD(S.groups(3, IG)) - LD(SUM2));
    S.groups(3, IG + 1) = SUM2;
    S.groups(4, IG) = VMAX;
    S.groups(4, IG + 1) = VMAX2;
    printGroups = true;
  }

  // E. Back to the unthinned pattern. The truncation intervals stay.
  if (IBROAD >= 2) {
    const float F = FLOAT(IBROAD);
    const int32_t nblk = std::clamp<int32_t>(S.noiseBlockCount, 0, 20);
    for (int32_t K = 1; K <= nblk; ++K) S.noiseBlockEnd(K) = S.noiseBlockEnd(K) * IBROAD;
    for (int32_t K = 1; K <= S.groupCount; ++K) {
      for (int i = 1; i <= 3; ++i) S.groups(i, K) = R4(LD(F) * LD(S.groups(i, K)));
      const int32_t npk = peakCount(S, K);
      for (int32_t J = 1; J <= npk; ++J) {
        S.peaks(1, J, K) = R4(LD(F) * LD(S.peaks(1, J, K)));
        // A tiny half width stays as it is.
        const float V = S.peaks(3, J, K);
        if (fabsl(LD(V)) > LD(0.02f)) S.peaks(3, J, K) = R4(LD(F) * LD(V));
      }
    }
    S.lastSmoothedPoint = S.lastSmoothedPoint * IBROAD;
    S.gapBegin = S.gapBegin * IBROAD;
    S.gapEnd = S.gapEnd * IBROAD;
    const int32_t nerr = std::clamp<int32_t>(S.repairCount, 0, 50);
    for (int32_t I = 1; I <= nerr; ++I) S.repairPoints(I) = S.repairPoints(I) * IBROAD;
  }

  std::vector<Value> vals;
  if (printGroups) {
    U.write(unit, kGroupHead, std::span<const Value>());
    for (int32_t K = 1; K <= S.groupCount; ++K) {
      vals.push_back(Value(K));
      for (int i = 1; i <= 4; ++i) vals.push_back(Value(S.groups(i, K)));
    }
    U.write(unit, kGroupRows, vals);
  }

  U.write(unit, kResultsHead, {Value(S.title)});
  U.write(unit, kResultsColumns, std::span<const Value>());
  for (int32_t K = 1; K <= S.groupCount; ++K) {
    vals.clear();
    vals.push_back(Value(K));
    const int32_t npk = peakCount(S, K);
    for (int32_t J = 1; J <= npk; ++J) {
      vals.push_back(Value(J));
      for (int i = 1; i <= 3; ++i) vals.push_back(Value(S.peaks(i, J, K)));
    }
    U.write(unit, kResultsRows, vals);
  }
}

}  // namespace draveko
