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
  if (S.NPG >= kMaxGroups) return;
  ++S.NPG;
  S.PGRP(1, S.NPG) = FLOAT(begin);
  S.PGRP(2, S.NPG) = FLOAT(end);
  S.PGRP(3, S.NPG) = area;
  S.PGRP(4, S.NPG) = largest;
}

}  // namespace

void DETPG(PatternStore& S, Units& U, int32_t& IBROAD, float& HWBST, float& HWMIN) {
  (void)IBROAD;  // part of the calling sequence, not needed here
  static const Layout kNone("(23H1NO PEAK GROUPS FOUND  )");
  static const Layout kHeading("(50H1RESULTS OF THE PEAK GROUP DETECTION ACTING ON    /1H ,A80)");
  static const Layout kColumns(
      "(14H0PEAK GROUPS  //6X,2HNR,10X,5HBEGIN,11X,4H END,16X,4HAREA,6X,14H LARGEST VALUE)");
  static const Layout kTable("(1H0,I7,2F15.1,2F20.2/(I8,2F15.1,2F20.2))");

  // 1. The last block ends where the corrected signal ends.
  S.IBLKE(S.NBLK) = S.JCOR2 - 7;

  // 2. Group 1: the region before the skipped part, with the reference line.
  float area = 0.0f;
  float largest = 0.0f;
  for (int32_t J = 8; J <= S.JGAPX - 7; ++J) {
    area = LD(area) + S.YSMO(J);
    if (S.YSMO(J) > largest) largest = S.YSMO(J);
  }
  S.NPG = 0;
  storeGroup(S, 8, S.JGAPX - 7, area, largest);

  // 3. to 8. One scan over the blocks, each with its own thresholds. A group
  // may run on into the next block; one still open after the last block is
  // dropped.
  bool inside = false;
  int32_t start = 0;  // first point at or above the threshold
  int32_t E = S.JCOR1 + 7;
  for (int32_t KB = 1; KB <= S.NBLK; ++KB) {
    const int32_t last = S.IBLKE(KB);
    S.STDNS = S.SDBLK(KB);
    const float T = LD(3.0f) * S.STDNS;
    const float A0 = (LD(4.0f) * HWBST) * S.STDNS;
    const float H0 = LD(5.0f) * S.STDNS;

    int32_t J = E + 1;
    while (J <= last) {
      if (!inside) {
        // 5. Search for the first point at or above the threshold.
        while (J <= last && !(S.YSMO(J) >= T)) ++J;
        if (J > last) break;
        inside = true;
        start = J;
        area = S.YSMO(J - 1);
        largest = T;
      }
      // 6. Extend the group while the signal stays at or above T.
      for (; J <= last; ++J) {
        area = LD(area) + S.YSMO(J);
        if (!(S.YSMO(J) >= T)) break;
        if (S.YSMO(J) > largest) largest = S.YSMO(J);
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
  const int32_t out = S.IOPAR(4);
  if (S.NPG == 1) {
    U.write(out, kNone, {});
    return;
  }
  U.write(out, kHeading, {Value(S.TITLE)});
  U.write(out, kColumns, {});
  std::vector<Value> vals;
  vals.reserve(static_cast<size_t>(5 * S.NPG));
  for (int32_t K = 1; K <= S.NPG; ++K) {
    vals.emplace_back(K);
    for (int i = 1; i <= 4; ++i) vals.emplace_back(S.PGRP(i, K));
  }
  U.write(out, kTable, vals);
}

}  // namespace draveko
