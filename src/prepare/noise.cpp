// Noise level: blocks of 500 noise points (points whose smoothed value lies
// near the background), each with a robust standard deviation.
#include "prepare/noise.h"

#include <array>
#include <cmath>
#include <vector>

#include "records/arith.h"

namespace draveko {

namespace {

constexpr int32_t kBlockPoints = 500;
// A smoothed value at most this far above its background sample is noise.
constexpr float kNoiseBand = 4.0f;
constexpr int kMaxIterations = 10;

// Background sample nearest to point I (the later one on a tie). The entry
// behind the samples taken is used with whatever it holds; an index beyond
// the table (point 8992 and later) reads as 0, as an entry that no sampling
// ever wrote.
float nearestSample(const PatternStore& S, int32_t I) {
  const int32_t K = (I + 8) / 20 + 1;
  if (K < 1 || K > decltype(S.backgroundSamples)::size) return 0.0f;
  return S.backgroundSamples(K);
}

// Standard deviation of the NP values, with values beyond three standard
// deviations from the mean removed until the estimate settles.
float robustDeviation(std::array<float, kBlockPoints>& V, float FACSTD) {
  int32_t NP = kBlockPoints;
  float STDNS = 1000.0f;
  for (int iteration = 1; iteration <= kMaxIterations; ++iteration) {
    // Both sums are accumulated in single precision.
    float SUM = 0.0f;
    float SQ = 0.0f;
    for (int32_t n = 0; n < NP; ++n) {
      SUM = R4(LD(SUM) + V[static_cast<size_t>(n)]);
      SQ = R4(LD(SQ) + LD(V[static_cast<size_t>(n)]) * V[static_cast<size_t>(n)]);
    }
    const float mean = R4(LD(SUM) / LD(FLOAT(NP)));
    const float OLD = STDNS;
    // Rounding can make the variance of (nearly) equal values negative: it
    // is then taken as 0.
    LD variance = (LD(SQ) - LD(SUM) * SUM / LD(FLOAT(NP))) / LD(FLOAT(NP - 1));
    if (variance < 0.0L) variance = 0.0L;
    STDNS = R4(sqrtl(variance));
    if (LD(STDNS) * FACSTD < LD(0.25f)) break;
    // A rise of the estimate also ends the iterations.
    if ((LD(OLD) - STDNS) / OLD < LD(0.02f)) break;
    // Remove the outliers; mean and limit stay fixed, the order is kept.
    int32_t kept = 0;
    for (int32_t n = 0; n < NP; ++n) {
      const float v = V[static_cast<size_t>(n)];
      if (!(fabsl(LD(v) - mean) > LD(3.0f) * STDNS)) V[static_cast<size_t>(kept++)] = v;
    }
    NP = kept;
  }
  return STDNS;
}

}  // namespace

void measureNoise(PatternStore& S, Units& U, float FACSTD, float STDMIN) {
  static const Layout kHeading("(45H0 RESULTS OF THE ROUTINE NOISE  ACTING ON    /1H ,A80)");
  static const Layout kTable(
      "(1H0,10HNUMBER OF ,5X,15HUPPER LIMIT OF ,4X,20HSTAND.DEV. OF NOISE /11H DATA BLOCK,5X,"
      "11HDATA BLOCK ,8X,14HIN DATA BLOCK /(1H0,I5,10X,I8,11X,F5.2))");

  // Noise values of the block being collected.
  std::array<float, kBlockPoints> V{};

  S.noiseBlockCount = 0;
  int32_t start = S.gapEnd + 50;
  for (;;) {
    // Collect a block; it is complete at its 501st noise point, which also
    // starts the next block. An incomplete last block is discarded.
    int32_t count = 0;
    int32_t I = start;
    for (; I <= S.lastSmoothedPoint; ++I) {
      if (LD(S.working(I)) - nearestSample(S, I) <= kNoiseBand) {
        ++count;
        if (count == kBlockPoints + 1) break;
        V[static_cast<size_t>(count - 1)] = R4(LD(S.observed(I)) - S.working(I));
      }
    }
    if (I > S.lastSmoothedPoint) break;

    // At 500 points per block 9000 points give at most 17 blocks; the
    // table holds 20.
    ++S.noiseBlockCount;
    S.noiseBlockEnd(S.noiseBlockCount) = I - 1;
    start = I;

    S.noiseSigma = robustDeviation(V, FACSTD);
    S.noiseSigma = R4(LD(FACSTD) * S.noiseSigma);
    if (S.noiseSigma < STDMIN) S.noiseSigma = STDMIN;
    S.noiseBlockSigma(S.noiseBlockCount) = S.noiseSigma;
  }

  if (S.noiseBlockCount == 0) {
    S.noiseBlockCount = 1;
    S.noiseBlockSigma(1) = STDMIN;
  }
  S.noiseBlockEnd(S.noiseBlockCount) = S.pointCount;

  const int32_t out = S.listingUnit();
  U.write(out, kHeading, {Value(S.title)});
  std::vector<Value> vals;
  vals.reserve(static_cast<size_t>(3 * S.noiseBlockCount));
  for (int32_t K = 1; K <= S.noiseBlockCount; ++K) {
    vals.emplace_back(K);
    vals.emplace_back(S.noiseBlockEnd(K));
    vals.emplace_back(S.noiseBlockSigma(K));
  }
  U.write(out, kTable, vals);
}

}  // namespace draveko
