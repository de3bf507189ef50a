// Pattern reader: title, 9000 values, point count, reference line, the
// skipped (dark) part of the film, truncation intervals and thinning.
#include "pattern/start.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "records/arith.h"
#include "records/fail.h"

namespace draveko {

namespace {

// Shortest run of clipped points kept as a truncation interval.
constexpr int32_t kMinTruncLength = 4;
// Intensity at and above which the search for the end of the dark part of
// the film goes on.
constexpr float kDarkLevel = 70.0f;

// A value of the pattern file as it stood there (two decimals).
std::string asRead(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
  return text;
}

}  // namespace

void START(PatternStore& S, Units& U, int32_t& ISKIP1, int32_t& ISKIP2, int32_t& IBROAD,
           int32_t& MAXPNT, float& TRUNC) {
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

  const int32_t in = S.IOPAR(2);
  const int32_t out = S.IOPAR(4);

  // 1. Title, printed framed by stars.
  U.read(in, kTitle, {Target(S.TITLE)});
  U.write(out, kTitleFrame, {Value(S.TITLE)});

  // 2. The 9000 values; the unit is left rewound for its next reader.
  U.read(in, kValues, {Target(S.YOBS.range(1, kMaxPoints))});
  U.rewind(in);

  // 3. Point count, capped at MAXPNT. A count too large for an integer is
  // taken as the largest one, so that MAXPNT still caps it.
  const LD first = LD(S.YOBS(1)) + LD(0.5f);
  const int32_t count = first >= 2147483648.0L ? INT32_MAX : INT(first);
  S.NPTS = count;
  if (S.NPTS > MAXPNT) S.NPTS = MAXPNT;
  U.write(out, kPoints, {Value(S.NPTS)});

  // Every later stage works on points 1 to NPTS of the store: a count that
  // leaves no point, or more points than the store holds, ends the run here.
  // The count is the first field of record 2 (after the title).
  const std::string file = U.fileName(in);
  const std::string countField =
      file.empty() ? "pattern on unit " + std::to_string(in)
                   : "record 2 of file " + file + " (unit " + std::to_string(in) + "), column 1";
  if (S.NPTS > kMaxPoints) {
    fail(countField + ": the point count " + asRead(S.YOBS(1)) + " exceeds the " +
             std::to_string(kMaxPoints) + " points of the pattern store",
         kExitIo);
  }
  if (S.NPTS < 1) {
    if (count >= 1) {
      fail("MAXPNT = " + std::to_string(MAXPNT) +
               " leaves no point of the pattern to use (RUNPR2 record)",
           kExitParameter);
    }
    fail(countField + ": the point count " + asRead(S.YOBS(1)) + " is below 1", kExitIo);
  }

  // 4. Reference line: the largest sum T over points 10 to 150; among equal
  // sums the last one wins. When no sum reaches 0 (negative intensities)
  // the reference point stays at 150, as for an all-zero start.
  float TMAX = 0.0f;
  int32_t IREF = 150;
  for (int32_t I = 10; I <= 150; ++I) {
    const float T = LD(0.5f) * S.YOBS(I - 7) + S.YOBS(I) + LD(0.5f) * S.YOBS(I + 5);
    if (T >= TMAX) {
      TMAX = T;
      IREF = I;
    }
  }

  // 5. The reference line is the first row of the working peak list.
  S.NPKL = 1;
  S.PKL(1, 1) = FLOAT(IREF);
  S.PKL(2, 1) = S.YOBS(IREF);

  // 6., 7. Default limits of the skipped part: its end moves on by 20 points
  // while the film is still dark. The search stops at the last point of the
  // store it can reach, so ISK2 stays a point of the store.
  S.ISK1 = IREF + 50;
  S.ISK2 = IREF + 500;
  while (S.ISK2 + 20 <= kMaxPoints && S.YOBS(S.ISK2) >= kDarkLevel) S.ISK2 += 20;

  // 8. Limits given as parameters replace the defaults.
  if (ISKIP1 != 0) S.ISK1 = ISKIP1;
  if (ISKIP2 != 0) S.ISK2 = ISKIP2;

  // The limits given as parameters must be points of the store, and the
  // skipped part must not be empty: the smoothing and everything after it
  // rely on ISK1 < ISK2.
  if (S.ISK1 < 1 || S.ISK1 > kMaxPoints || S.ISK2 < 1 || S.ISK2 > kMaxPoints) {
    fail("skipped part from point " + std::to_string(S.ISK1) + " to " + std::to_string(S.ISK2) +
             " (ISKIP1, ISKIP2 of the SKIPPR record) lies outside the points 1 to " +
             std::to_string(kMaxPoints),
         kExitParameter);
  }
  if (S.ISK1 >= S.ISK2) {
    fail("skipped part from point " + std::to_string(S.ISK1) + " to " + std::to_string(S.ISK2) +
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
  S.NTRUNC = 0;
  int32_t J1 = 2;
  int32_t J2 = S.ISK1;
  for (;;) {
    int32_t K = J1;
    for (;;) {
      while (K <= J2 && S.YOBS(K) <= TRUNC) ++K;
      if (K > J2) break;
      const int32_t L1 = K;
      while (K <= J2 && S.YOBS(K) >= TRUNC) ++K;
      if (K > J2) break;
      if (K - L1 >= kMinTruncLength && S.NTRUNC < decltype(S.ITRUNC)::cols) {
        ++S.NTRUNC;
        S.ITRUNC(1, S.NTRUNC) = L1;
        S.ITRUNC(2, S.NTRUNC) = K - 1;
      }
    }
    // The second range is scanned only when the first one did not end at
    // NPTS.
    if (J2 == S.NPTS) break;
    J1 = S.ISK2;
    J2 = S.NPTS;
  }

  // 11. The intervals, in point numbers of the unthinned pattern.
  if (S.NTRUNC != 0) {
    U.write(out, kTruncHead, {});
    std::vector<Value> vals;
    vals.reserve(static_cast<size_t>(2 * S.NTRUNC));
    for (int32_t K = 1; K <= S.NTRUNC; ++K) {
      vals.emplace_back(S.ITRUNC(1, K));
      vals.emplace_back(S.ITRUNC(2, K));
    }
    U.write(out, kTruncRows, vals);
  }

  // 12. Broad lines: keep every IBROAD-th point and bring the point numbers
  // into the thinned numbering. Nothing is done unless IBROAD exceeds 1.
  if (IBROAD > 1) {
    const int32_t M = S.NPTS / IBROAD;
    if (M < 1) {
      fail("IBROAD = " + std::to_string(IBROAD) + " thins the " + std::to_string(S.NPTS) +
               " points of the pattern to none (RUNPR1 record)",
           kExitParameter);
    }
    for (int32_t k = 1; k <= M; ++k) S.YOBS(k) = S.YOBS(k * IBROAD);
    S.ISK1 = S.ISK1 / IBROAD;
    S.ISK2 = S.ISK2 / IBROAD;
    S.NPTS = S.NPTS / IBROAD;
    for (int32_t K = 1; K <= S.NTRUNC; ++K) {
      S.ITRUNC(1, K) = S.ITRUNC(1, K) / IBROAD;
      S.ITRUNC(2, K) = S.ITRUNC(2, K) / IBROAD;
    }
    S.PKL(1, 1) = LD(S.PKL(1, 1)) / LD(FLOAT(IBROAD));
  }
}

}  // namespace draveko
