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

// A value of the pattern file as it stood there (two decimals).
std::string asRead(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
  return text;
}

}  // namespace

void readPattern(PatternStore& S, Units& U, const Params& P) {
  const int32_t ISKIP1 = P.ISKIP1, ISKIP2 = P.ISKIP2, IBROAD = P.IBROAD, MAXPNT = P.MAXPNT;
  const float TRUNC = P.TRUNC;
  static const Layout kTitle("(A80)");
  static const Layout kTitleFrame(
      "(1H0,80H* * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * "
      "/1H0,A80/1H0,80H* * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * "
      "* * * * )");
  static const Layout kValues("(10F8.2)");
  static const Layout kPoints("(17H0NUMBER OF POINTS,I8)");
  static const Layout kTruncHead(
      "(1H0,21HTRUNCATION INTERVALS /1H ,12HLOWER LIMIT ,3X,12HUPPER LIMIT )");
  static const Layout kTruncRows("(1H0,2I10/(I11,I10))");

  const int32_t in = S.patternUnit();
  const int32_t out = S.listingUnit();

  // 1. Title, printed framed by stars.
  U.read(in, kTitle, {Target(S.title)});
  U.write(out, kTitleFrame, {Value(S.title)});

  // 2. The 9000 values; the unit is left rewound for its next reader.
  U.read(in, kValues, {Target(S.observed.range(1, kMaxPoints))});
  U.rewind(in);

  // 3. Point count, capped at MAXPNT. A count too large for an integer is
  // taken as the largest one, so that MAXPNT still caps it.
  const LD first = LD(S.observed(1)) + LD(0.5f);
  const int32_t count = first >= 2147483648.0L ? INT32_MAX : INT(first);
  S.pointCount = count;
  if (S.pointCount > MAXPNT) S.pointCount = MAXPNT;
  U.write(out, kPoints, {Value(S.pointCount)});

  // Every later stage works on points 1 to NPTS of the store: a count that
  // leaves no point, or more points than the store holds, ends the run here.
  // The count is the first field of record 2 (after the title).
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
      fail("MAXPNT = " + std::to_string(MAXPNT) +
               " leaves no point of the pattern to use (RUNPR2 record)",
           kExitParameter);
    }
    fail(countField + ": the point count " + asRead(S.observed(1)) + " is below 1", kExitIo);
  }

  // 4.-7. The reference line is the first row of the working peak list; the
  // skipped part starts 50 points behind it and ends with the dark part.
  const int32_t IREF = findReferenceLine([&](int32_t i) { return S.observed(i); });
  S.candidateCount = 1;
  S.candidates(1, 1) = FLOAT(IREF);
  S.candidates(2, 1) = S.observed(IREF);
  S.skipBegin = IREF + 50;
  S.skipEnd = findDarkPartEnd([&](int32_t i) { return S.observed(i); }, IREF);

  // 8. Limits given as parameters replace the defaults.
  if (ISKIP1 != 0) S.skipBegin = ISKIP1;
  if (ISKIP2 != 0) S.skipEnd = ISKIP2;

  // The limits given as parameters must be points of the store, and the
  // skipped part must not be empty: the smoothing and everything after it
  // rely on ISK1 < ISK2.
  if (S.skipBegin < 1 || S.skipBegin > kMaxPoints || S.skipEnd < 1 || S.skipEnd > kMaxPoints) {
    fail("skipped part from point " + std::to_string(S.skipBegin) + " to " + std::to_string(S.skipEnd) +
             " (ISKIP1, ISKIP2 of the SKIPPR record) lies outside the points 1 to " +
             std::to_string(kMaxPoints),
         kExitParameter);
  }
  if (S.skipBegin >= S.skipEnd) {
    fail("skipped part from point " + std::to_string(S.skipBegin) + " to " + std::to_string(S.skipEnd) +
             " is empty: its first point must lie below its last (ISKIP1, ISKIP2 of the "
             "SKIPPR record)",
         kExitParameter);
  }

  // 9., 10. Truncation intervals in the part before the skipped part and
  // in the part after it. An interval is a run of points at or above TRUNC
  // that starts above TRUNC and ends below it; a run still open at the end
  // of a range is not recorded. Runs shorter than kMinTruncLength are not
  // entered at all: removing them afterwards, keeping the order of the
  // others, gives the same list. The table holds 25 intervals; further
  // intervals are ignored.
  S.truncationCount = 0;
  int32_t J1 = 2;
  int32_t J2 = S.skipBegin;
  for (;;) {
    int32_t K = J1;
    for (;;) {
      while (K <= J2 && S.observed(K) <= TRUNC) ++K;
      if (K > J2) break;
      const int32_t L1 = K;
      while (K <= J2 && S.observed(K) >= TRUNC) ++K;
      if (K > J2) break;
      if (K - L1 >= kMinTruncLength && S.truncationCount < decltype(S.truncations)::cols) {
        ++S.truncationCount;
        S.truncations(1, S.truncationCount) = L1;
        S.truncations(2, S.truncationCount) = K - 1;
      }
    }
    // The second range is scanned only when the first one did not end at
    // NPTS.
    if (J2 == S.pointCount) break;
    J1 = S.skipEnd;
    J2 = S.pointCount;
  }

  // 11. The intervals, in point numbers of the unthinned pattern.
  if (S.truncationCount != 0) {
    U.write(out, kTruncHead, {});
    std::vector<Value> vals;
    vals.reserve(static_cast<size_t>(2 * S.truncationCount));
    for (int32_t K = 1; K <= S.truncationCount; ++K) {
      vals.emplace_back(S.truncations(1, K));
      vals.emplace_back(S.truncations(2, K));
    }
    U.write(out, kTruncRows, vals);
  }

  // 12. Broad lines: keep every IBROAD-th point and bring the point numbers
  // into the thinned numbering. Nothing is done unless IBROAD exceeds 1.
  if (IBROAD > 1) {
    const int32_t M = S.pointCount / IBROAD;
    if (M < 1) {
      fail("IBROAD = " + std::to_string(IBROAD) + " thins the " + std::to_string(S.pointCount) +
               " points of the pattern to none (RUNPR1 record)",
           kExitParameter);
    }
    for (int32_t k = 1; k <= M; ++k) S.observed(k) = S.observed(k * IBROAD);
    S.skipBegin = S.skipBegin / IBROAD;
    S.skipEnd = S.skipEnd / IBROAD;
    S.pointCount = S.pointCount / IBROAD;
    for (int32_t K = 1; K <= S.truncationCount; ++K) {
      S.truncations(1, K) = S.truncations(1, K) / IBROAD;
      S.truncations(2, K) = S.truncations(2, K) / IBROAD;
    }
    S.candidates(1, 1) = R4(LD(S.candidates(1, 1)) / LD(FLOAT(IBROAD)));
  }
}

}  // namespace draveko
