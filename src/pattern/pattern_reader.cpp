// Pattern reader: title, 9000 values, point count, reference line, the
// skipped (dark) part of the film, truncation intervals and thinning.
#include "pattern/pattern_reader.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pattern/geometry.h"
#include "records/arith.h"
#include "records/fail.h"

namespace draveko {

namespace {

// Shortest run of clipped points kept as a truncation interval.
constexpr int32_t kMinTruncLength = 4;
// The skipped part starts this many points behind the reference line.
constexpr int32_t kSkipBehindReferenceLine = 50;

// A value of the pattern file as it stood there (two decimals).
std::string asRead(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
  return text;
}

// Reads the title, lists it framed by stars, and reads the 9000 values; the
// unit is left rewound for its next reader.
void readTitleAndValues(PatternStore& S, Units& U) {
  static const Layout kTitle("(A80)");
  static const Layout kTitleFrame(
      "(1H0,80H* * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * "
      "/1H0,A80/1H0,80H* * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * "
      "* * * * )");
  static const Layout kValues("(10F8.2)");
  const int32_t in = S.patternUnit();
  U.read(in, kTitle, {Target(S.title)});
  U.write(S.listingUnit(), kTitleFrame, {Value(S.title)});
  U.read(in, kValues, {Target(S.observed.range(1, kMaxPoints))}, MissingFields::Refused);
  U.rewind(in);
}

// Every later stage works on points 1 to pointCount of the store: a count
// that leaves no point, or more points than the store holds, ends the run.
// `count` is the count as read, the first field of record 2 (after the
// title).
void checkPointCount(const PatternStore& S, const Units& U, int32_t count, int32_t maxPoints) {
  const int32_t in = S.patternUnit();
  const std::string file = U.fileName(in);
  const std::string countField =
      file.empty() ? "pattern on unit " + std::to_string(in)
                   : "record 2 of file " + file + " (unit " + std::to_string(in) + "), column 1";
  if (S.pointCount > kMaxPoints) {
    fail(countField + ": the point count " + asRead(S.observed(1)) + " exceeds the " +
             std::to_string(kMaxPoints) + " points of the pattern store",
         kExitIo);
  }
  if (S.pointCount < 1) {
    if (count >= 1) {
      fail("MAXPNT = " + std::to_string(maxPoints) +
               " leaves no point of the pattern to use (RUNPR2 record)",
           kExitParameter);
    }
    fail(countField + ": the point count " + asRead(S.observed(1)) + " is below 1", kExitIo);
  }
}

// The point count: the first value rounded, capped at maxPoints (MAXPNT)
// and listed, then checked. A count too large for an integer is taken as
// the largest one, so that maxPoints still caps it.
void takePointCount(PatternStore& S, Units& U, int32_t maxPoints) {
  static const Layout kPoints("(17H0NUMBER OF POINTS,I8)");
  const LD first = LD(S.observed(1)) + LD(0.5f);
  const int32_t count = first >= 2147483648.0L ? INT32_MAX : INT(first);
  S.pointCount = count;
  if (S.pointCount > maxPoints) S.pointCount = maxPoints;
  U.write(S.listingUnit(), kPoints, {Value(S.pointCount)});
  checkPointCount(S, U, count, maxPoints);
}

// The skipped (dark) part of the film: from 50 points behind the reference
// line to the end of the dark part; limits given as parameters (ISKIP1,
// ISKIP2 not 0) replace these.
struct SkippedPart {
  int32_t begin, end;
};

SkippedPart skippedPart(const PatternStore& S, int32_t referenceLine, const Params& P) {
  SkippedPart part{referenceLine + kSkipBehindReferenceLine,
                   findDarkPartEnd([&](int32_t i) { return S.observed(i); }, referenceLine)};
  if (P.ISKIP1 != 0) part.begin = P.ISKIP1;
  if (P.ISKIP2 != 0) part.end = P.ISKIP2;
  return part;
}

// The limits must be points of the store, and the skipped part must not be
// empty: the smoothing and everything after it rely on begin < end.
void checkSkippedPart(const SkippedPart& part) {
  const std::string range =
      "skipped part from point " + std::to_string(part.begin) + " to " + std::to_string(part.end);
  if (part.begin < 1 || part.begin > kMaxPoints || part.end < 1 || part.end > kMaxPoints) {
    fail(range + " (ISKIP1, ISKIP2 of the SKIPPR record) lies outside the points 1 to " +
             std::to_string(kMaxPoints),
         kExitParameter);
  }
  if (part.begin >= part.end) {
    fail(range +
             " is empty: its first point must lie below its last (ISKIP1, ISKIP2 of the "
             "SKIPPR record)",
         kExitParameter);
  }
}

// Enters the truncation intervals of the points first..last. An interval is
// a run of points at or above `level` (TRUNC) that starts above it and ends
// below it; a run still open at `last` is not recorded. Runs shorter than
// kMinTruncLength are not entered at all: removing them afterwards, keeping
// the order of the others, gives the same list. The table holds 25
// intervals; further intervals are ignored.
void findTruncationIntervals(PatternStore& S, int32_t first, int32_t last, float level) {
  int32_t K = first;
  for (;;) {
    while (K <= last && S.observed(K) <= level) ++K;
    if (K > last) return;
    const int32_t runBegin = K;
    while (K <= last && S.observed(K) >= level) ++K;
    if (K > last) return;
    if (K - runBegin < kMinTruncLength) continue;
    if (S.truncationCount == kMaxTruncations) {
      ++S.dropped.truncations;
      continue;
    }
    ++S.truncationCount;
    S.truncations(1, S.truncationCount) = runBegin;
    S.truncations(2, S.truncationCount) = K - 1;
  }
}

// Lists the truncation intervals, if any.
void printTruncationIntervals(const PatternStore& S, Units& U) {
  static const Layout kTruncHead(
      "(1H0,21HTRUNCATION INTERVALS /1H ,12HLOWER LIMIT ,3X,12HUPPER LIMIT )");
  static const Layout kTruncRows("(1H0,2I10/(I11,I10))");
  if (S.truncationCount == 0) return;
  const int32_t out = S.listingUnit();
  U.write(out, kTruncHead, {});
  std::vector<Value> vals;
  vals.reserve(static_cast<size_t>(2 * S.truncationCount));
  for (int32_t K = 1; K <= S.truncationCount; ++K) {
    vals.emplace_back(S.truncationLow(K));
    vals.emplace_back(S.truncationHigh(K));
  }
  U.write(out, kTruncRows, vals);
}

// Broad lines: keeps every `every`-th point (IBROAD) and brings the point
// numbers of the skipped part, the truncation intervals and the reference
// line into the thinned numbering.
void thinPattern(PatternStore& S, int32_t every) {
  const int32_t kept = S.pointCount / every;
  if (kept < 1) {
    fail("IBROAD = " + std::to_string(every) + " thins the " + std::to_string(S.pointCount) +
             " points of the pattern to none (RUNPR1 record)",
         kExitParameter);
  }
  for (int32_t k = 1; k <= kept; ++k) S.observed(k) = S.observed(k * every);
  S.skipBegin = S.skipBegin / every;
  S.skipEnd = S.skipEnd / every;
  S.pointCount = S.pointCount / every;
  for (int32_t K = 1; K <= S.truncationCount; ++K) {
    S.truncations(1, K) = S.truncations(1, K) / every;
    S.truncations(2, K) = S.truncations(2, K) / every;
  }
  S.candidatePosition(1) = R4(LD(S.candidatePosition(1)) / LD(FLOAT(every)));
}

}  // namespace

void readPattern(PatternStore& S, Units& U, const Params& P) {
  readTitleAndValues(S, U);
  takePointCount(S, U, P.MAXPNT);

  // The reference line is the first row of the candidate list.
  const int32_t referenceLine = findReferenceLine([&](int32_t i) { return S.observed(i); });
  S.candidateCount = 1;
  S.candidatePosition(1) = FLOAT(referenceLine);
  S.candidateHeight(1) = S.observed(referenceLine);

  const SkippedPart skipped = skippedPart(S, referenceLine, P);
  S.skipBegin = skipped.begin;
  S.skipEnd = skipped.end;
  checkSkippedPart(skipped);

  // Truncation intervals before the skipped part and behind it; the second
  // range is scanned only when the first one did not end at the last point.
  // They are listed in point numbers of the unthinned pattern.
  S.truncationCount = 0;
  S.dropped.truncations = 0;  // the last pattern read counts
  findTruncationIntervals(S, 2, skipped.begin, P.TRUNC);
  if (skipped.begin != S.pointCount) {
    findTruncationIntervals(S, skipped.end, S.pointCount, P.TRUNC);
  }
  printTruncationIntervals(S, U);

  // Nothing is thinned unless IBROAD exceeds 1.
  if (P.IBROAD > 1) thinPattern(S, P.IBROAD);
}

}  // namespace draveko
