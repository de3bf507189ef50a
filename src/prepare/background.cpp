// Background: samples of the smoothed pattern every 20 points, lowered under
// the peaks by repeated three-point averaging, then subtracted as a
// piecewise linear curve.
#include "prepare/background.h"

#include <algorithm>
#include <array>
#include <string>

#include "prepare/clear_working.h"
#include "records/arith.h"
#include "records/fail.h"

namespace draveko {

namespace {

constexpr int32_t kSampleDistance = 20;
constexpr int32_t kMaxSamples = kMaxBackgroundSamples;
constexpr int kLoweringPasses = 30;
// The corrected signal is printed in blocks of 1000 points, 50 rows of 20.
constexpr int32_t kPrintBlock = 1000;

// Lowers the samples in place, 30 passes over the samples from the second
// behind the gap to the one before the last: a sample takes the mean of
// itself and its neighbours once that lies at least its curvature
// allowance below it, and loses its allowance then. The product with the
// single-precision third is compared before it is rounded.
void lowerSamples(PatternStore& S, Table1<float, kMaxSamples>& allowance) {
  for (int pass = 1; pass <= kLoweringPasses; ++pass) {
    for (int32_t J = S.lastSampleInGap + 2; J <= S.sampleCount - 1; ++J) {
      const LD mean = (LD(S.backgroundSamples(J)) + S.backgroundSamples(J + 1) +
                       S.backgroundSamples(J - 1)) *
                      LD(0.33333334f);
      if (mean + allowance(J) <= S.backgroundSamples(J)) {
        S.backgroundSamples(J) = R4(mean);
        allowance(J) = 0.0f;
      }
    }
  }
}

// Prints the working intensities up to the end of the last block of 1000
// points: a title page, then per block a heading and 50 rows of 20 values.
void printCorrectedSignal(const PatternStore& S, Units& U, int32_t blockCount) {
  static const Layout kNewPage("(1H1)");
  static const Layout kHeading("(45H0SIGNAL AFTER SUBTRACTION OF THE BACKGROUND  /1H ,A80)");
  static const Layout kRecordHead("(17H0NUMBER OF RECORD,I3//6X,20I6/)");
  static const Layout kRow("(I5,1X,20F6.1,I7)");
  static constexpr std::array<int32_t, 20> kColumns{1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                    11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  const int32_t out = S.listingUnit();
  U.write(out, kNewPage, {});
  for (int n = 1; n <= 5; ++n) U.write(out, kHeading, {Value(S.title)});
  for (int32_t block = 1; block <= blockCount; ++block) {
    U.write(out, kNewPage, {});
    U.write(out, kHeading, {Value(S.title)});
    U.write(out, kRecordHead, {Value(block), Value(std::span<const int32_t>(kColumns))});
    for (int32_t row = 1; row <= 50; ++row) {
      const int32_t before = kPrintBlock * (block - 1) + 20 * (row - 1);
      U.write(out, kRow,
              {Value(before), Value(S.working.range(before + 1, before + 20)), Value(before + 20)});
    }
  }
}

}  // namespace

void takeBackgroundSamples(PatternStore& S, int32_t distance) {
  if (distance < 1) {
    fail("background sampling distance " + std::to_string(distance) + " is below 1",
         kExitInternal);
  }
  // At 20 points per sample the 450 samples cover the 9000 points of the
  // store; the table is never written beyond its end.
  int32_t taken = 0;
  for (int32_t I = 2; I <= S.lastSmoothedPoint - 1 && taken < kMaxSamples; I += distance) {
    ++taken;
    S.backgroundSamples(taken) = S.working(I);
  }
  S.lastSampleInGap = (S.gapEnd - 2) / distance + 1;
  S.sampleCount = taken;
}

void fitBackground(PatternStore& S, int32_t allowanceBegin, int32_t allowanceEnd,
                   float curvature) {
  // Curvature allowance of each sample: samples allowanceBegin/20 + 1 to
  // allowanceEnd/20 must stand `curvature` above their neighbours' mean
  // before they are first lowered. The allowance exists for the 450 samples
  // only; an allowanceEnd beyond 9000 gives it to every sample from
  // allowanceBegin/20 + 1 on.
  Table1<float, kMaxSamples> allowance("allowance");
  const int32_t first = allowanceBegin / kSampleDistance;
  const int32_t last = allowanceEnd / kSampleDistance;
  for (int32_t K = 1; K <= kMaxSamples; ++K) {
    allowance(K) = (K > first && K <= last) ? curvature : 0.0f;
  }

  takeBackgroundSamples(S, kSampleDistance);
  // The sample behind the last one in the gap, the last sample and those
  // before the gap stay as taken.
  lowerSamples(S, allowance);
}

void subtractBackground(PatternStore& S, Units& U, int32_t printLevel) {
  // The background, linear between neighbouring samples, comes off the 20
  // points from each sample on; the slope (per point) is held in single
  // precision.
  const int32_t firstSample = S.lastSampleInGap + 2;
  const int32_t lastSample = S.sampleCount - 2;
  for (int32_t L = firstSample; L <= lastSample; ++L) {
    const int32_t samplePoint = kSampleDistance * L - 18;
    const float slope =
        R4(-((LD(S.backgroundSamples(L)) - S.backgroundSamples(L + 1)) * LD(0.05f)));
    for (int32_t M = 0; M <= 19; ++M) {
      S.working(samplePoint + M) =
          R4(LD(S.working(samplePoint + M)) - (LD(S.backgroundSamples(L)) + LD(FLOAT(M)) * slope));
    }
  }

  // Zeros between the gap and the corrected range, and behind the
  // corrected range up to the end of its block of 1000 points (both as far
  // as they lie in the store).
  S.lastPointBeforeCorrection = kSampleDistance * (firstSample - 1) + 1;
  clearWorking(S, S.gapEnd + 1, S.lastPointBeforeCorrection);
  const int32_t blockCount = (kSampleDistance * lastSample) / kPrintBlock + 1;
  const int32_t clearEnd = std::max(kPrintBlock * blockCount, S.pointCount);
  clearWorking(S, kSampleDistance * lastSample + 2, clearEnd);

  // The limits for the peak group detection.
  S.correctedGapBegin = S.gapBegin;
  S.lastCorrectedPoint = kSampleDistance * lastSample + 1;

  if (printLevel >= 1) printCorrectedSignal(S, U, blockCount);
}

}  // namespace draveko
