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
  if (S.groupCount >= kMaxGroups) {
    ++S.dropped.groups;
    return;
  }
  ++S.groupCount;
  S.groupBegin(S.groupCount) = FLOAT(begin);
  S.groupEnd(S.groupCount) = FLOAT(end);
  S.groupArea(S.groupCount) = area;
  S.groupLargest(S.groupCount) = largest;
}

// Group 1: the region before the skipped part, with the reference line,
// from point 8 to 7 points before the gap; stored whatever it holds.
void storeGroupBeforeSkippedPart(PatternStore& S) {
  float area = 0.0f;
  float largest = 0.0f;
  for (int32_t J = 8; J <= S.correctedGapBegin - 7; ++J) {
    area = R4(LD(area) + S.working(J));
    if (S.working(J) > largest) largest = S.working(J);
  }
  S.groupCount = 0;
  storeGroup(S, 8, S.correctedGapBegin - 7, area, largest);
}

// The limits of one noise block: a run starts at the threshold (three
// noise levels) and is kept when its largest value reaches five noise
// levels and the smallest largest value, and its area 4 * HWBST levels.
struct BlockLimits {
  float threshold;
  float minArea;
  float minHeight;
  float minLargest;  // HWMIN
};

BlockLimits limitsOfBlock(float noiseSigma, float halfWidth, float minLargest) {
  return {R4(LD(3.0f) * noiseSigma), R4((LD(4.0f) * halfWidth) * noiseSigma),
          R4(LD(5.0f) * noiseSigma), minLargest};
}

// The run being followed; it may go on from one block into the next.
struct OpenRun {
  bool inside = false;
  int32_t start = 0;  // first point at or above the threshold
  float area = 0.0f;
  float largest = 0.0f;
};

// Scans the points first..last of one block: finds the runs at or above
// the block's threshold and stores those its limits accept. A run still
// open at `last` stays open in `run`.
void scanBlock(PatternStore& S, int32_t first, int32_t last, const BlockLimits& limits,
               OpenRun& run) {
  int32_t J = first;
  while (J <= last) {
    if (!run.inside) {
      // The first point at or above the threshold opens a run; its area
      // begins with the point before it, its largest value at the
      // threshold.
      while (J <= last && !(S.working(J) >= limits.threshold)) ++J;
      if (J > last) return;
      run = OpenRun{true, J, S.working(J - 1), limits.threshold};
    }
    // The run goes on while the signal stays at or above the threshold;
    // the point that ends it still adds to its area.
    for (; J <= last; ++J) {
      run.area = R4(LD(run.area) + S.working(J));
      if (!(S.working(J) >= limits.threshold)) break;
      if (S.working(J) > run.largest) run.largest = S.working(J);
    }
    if (J > last) return;  // the run goes on in the next block

    // The run ends at J, judged with this block's limits.
    if (run.largest >= limits.minHeight && run.area >= limits.minArea &&
        run.largest >= limits.minLargest)
      storeGroup(S, run.start - 1, J, run.area, run.largest);
    run.inside = false;
    ++J;
  }
}

// Lists the groups, or says that there is none besides group 1.
void printPeakGroups(const PatternStore& S, Units& U) {
  static const Layout kNone("(23H1NO PEAK GROUPS FOUND  )");
  static const Layout kHeading("(50H1RESULTS OF THE PEAK GROUP DETECTION ACTING ON    /1H ,A80)");
  static const Layout kColumns(
      "(14H0PEAK GROUPS  //6X,2HNR,10X,5HBEGIN,11X,4H END,16X,4HAREA,6X,14H LARGEST VALUE)");
  static const Layout kTable("(1H0,I7,2F15.1,2F20.2/(I8,2F15.1,2F20.2))");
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
    vals.emplace_back(S.groupBegin(K));
    vals.emplace_back(S.groupEnd(K));
    vals.emplace_back(S.groupArea(K));
    vals.emplace_back(S.groupLargest(K));
  }
  U.write(out, kTable, vals);
}

}  // namespace

void findPeakGroups(PatternStore& S, Units& U, const Params& P) {
  // The last block ends where the corrected signal ends.
  S.noiseBlockEnd(S.noiseBlockCount) = S.lastCorrectedPoint - 7;

  storeGroupBeforeSkippedPart(S);

  // One scan over the blocks from 7 points behind the start of the
  // corrected range, each block with its own limits; the noise level in
  // force is the block's. A run still open after the last block is
  // dropped.
  OpenRun run;
  int32_t scanned = S.lastPointBeforeCorrection + 7;
  for (int32_t block = 1; block <= S.noiseBlockCount; ++block) {
    const int32_t last = S.noiseBlockEnd(block);
    S.noiseSigma = S.noiseBlockSigma(block);
    scanBlock(S, scanned + 1, last, limitsOfBlock(S.noiseSigma, P.HWBST, P.HWMIN), run);
    scanned = last;
  }

  printPeakGroups(S, U);
}

}  // namespace draveko
