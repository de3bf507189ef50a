// Peak groups: runs of the background-corrected signal at or above three
// times the noise level of their data block.
#include "prepare/peak_groups.h"

#include <vector>

#include "records/arith.h"

namespace draveko {

namespace {

// Stores a group when the table has room. A 9000-point pattern gives at
// most about 4500 groups, so the kMaxGroups rows are never all used; should
// the table be full, no further group is stored.
void storeGroup(PatternStore& S, int32_t begin, int32_t end, float area, float largest) {
  if (S.groupCount >= kMaxGroups) return;
  ++S.groupCount;
  S.groups(1, S.groupCount) = FLOAT(begin);
  S.groups(2, S.groupCount) = FLOAT(end);
  S.groups(3, S.groupCount) = area;
  S.groups(4, S.groupCount) = largest;
}

}  // namespace

void findPeakGroups(PatternStore& S, Units& U, const Params& P) {
  const float HWBST = P.HWBST, HWMIN = P.HWMIN;
  static const Layout kNone("(23H1NO PEAK GROUPS FOUND  )");
  static const Layout kHeading("(50H1RESULTS OF THE PEAK GROUP DETECTION ACTING ON    /1H ,A80)");
  static const Layout kColumns(
      "(14H0PEAK GROUPS  //6X,2HNR,10X,5HBEGIN,11X,4H END,16X,4HAREA,6X,14H LARGEST VALUE)");
  static const Layout kTable("(1H0,I7,2F15.1,2F20.2/(I8,2F15.1,2F20.2))");

  // 1. The last block ends where the corrected signal ends.
  S.noiseBlockEnd(S.noiseBlockCount) = S.lastCorrectedPoint - 7;

  // 2. Group 1: the region before the skipped part, with the reference line.
  float area = 0.0f;
  float largest = 0.0f;
  for (int32_t J = 8; J <= S.correctedGapBegin - 7; ++J) {
    area = R4(LD(area) + S.working(J));
    if (S.working(J) > largest) largest = S.working(J);
  }
  S.groupCount = 0;
  storeGroup(S, 8, S.correctedGapBegin - 7, area, largest);

  // 3. to 8. One scan over the blocks, each with its own thresholds. A group
  // may run on into the next block; one still open after the last block is
  // dropped.
  bool inside = false;
  int32_t start = 0;  // first point at or above the threshold
  int32_t E = S.lastPointBeforeCorrection + 7;
  for (int32_t KB = 1; KB <= S.noiseBlockCount; ++KB) {
    const int32_t last = S.noiseBlockEnd(KB);
    S.noiseSigma = S.noiseBlockSigma(KB);
    const float T = R4(LD(3.0f) * S.noiseSigma);
    const float A0 = R4((LD(4.0f) * HWBST) * S.noiseSigma);
    const float H0 = R4(LD(5.0f) * S.noiseSigma);

    int32_t J = E + 1;
    while (J <= last) {
      if (!inside) {
        // 5. Search for the first point at or above the threshold.
        while (J <= last && !(S.working(J) >= T)) ++J;
        if (J > last) break;
        inside = true;
        start = J;
        area = S.working(J - 1);
        largest = T;
      }
      // 6. Extend the group while the signal stays at or above T.
      for (; J <= last; ++J) {
        area = R4(LD(area) + S.working(J));
        if (!(S.working(J) >= T)) break;
        if (S.working(J) > largest) largest = S.working(J);
      }
      if (J > last) break;  // the group goes on in the next block

      // 7. Group end at J, judged with this block's limits.
      if (largest >= H0 && area >= A0 && largest >= HWMIN)
        storeGroup(S, start - 1, J, area, largest);
      inside = false;
      ++J;
    }
    E = last;
  }

  // 9. The table.
  const int32_t out = S.listingUnit();
  if (S.groupCount == 1) {
    U.write(out, kNone, {});
    return;
  }
  U.write(out, kHeading, {Value(S.title)});
  U.write(out, kColumns, {});
  std::vector<Value> vals;
  vals.reserve(static_cast<size_t>(5 * S.groupCount));
  for (int32_t K = 1; K <= S.groupCount; ++K) {
    vals.emplace_back(K);
    for (int i = 1; i <= 4; ++i) vals.emplace_back(S.groups(i, K));
  }
  U.write(out, kTable, vals);
}

}  // namespace draveko
