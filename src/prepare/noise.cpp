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

using NoiseValues = std::array<float, kBlockPoints>;

// Background sample nearest to point I (the later one on a tie). The entry
// behind the samples taken is used with whatever it holds; an index beyond
// the table (point 8992 and later) reads as 0, as an entry that no sampling
// ever wrote.
float nearestSample(const PatternStore& S, int32_t I) {
  const int32_t K = (I + 8) / 20 + 1;
  if (K < 1 || K > decltype(S.backgroundSamples)::size) return 0.0f;
  return S.backgroundSamples(K);
}

// Collects the noise values (observed minus smoothed) of one block from
// point `start` on. A block is complete at its 501st noise point, which
// also starts the next block: returns that point, or a point behind the
// last smoothed one when the pattern ends first.
int32_t collectNoiseBlock(const PatternStore& S, int32_t start, NoiseValues& values) {
  int32_t count = 0;
  int32_t I = start;
  for (; I <= S.lastSmoothedPoint; ++I) {
    if (LD(S.working(I)) - nearestSample(S, I) <= kNoiseBand) {
      ++count;
      if (count == kBlockPoints + 1) break;
      values[static_cast<size_t>(count - 1)] = R4(LD(S.observed(I)) - S.working(I));
    }
  }
  return I;
}

// Removes the values farther than three standard deviations from the
// mean, keeping the order of the others; returns how many remain.
int32_t removeOutliers(NoiseValues& values, int32_t count, float mean, float deviation) {
  int32_t kept = 0;
  for (int32_t n = 0; n < count; ++n) {
    const float v = values[static_cast<size_t>(n)];
    if (!(fabsl(LD(v) - mean) > LD(3.0f) * deviation)) values[static_cast<size_t>(kept++)] = v;
  }
  return kept;
}

// Standard deviation of the 500 values, with values beyond three standard
// deviations from the mean removed until the estimate settles. An estimate
// that deviationFactor scales below 0.25, or that fell by less than 2 per
// cent (or rose), ends the iterations.
float robustDeviation(NoiseValues& values, float deviationFactor) {
  int32_t count = kBlockPoints;
  float deviation = 1000.0f;
  for (int iteration = 1; iteration <= kMaxIterations; ++iteration) {
    // Both sums are accumulated in single precision.
    float sum = 0.0f;
    float sumOfSquares = 0.0f;
    for (int32_t n = 0; n < count; ++n) {
      const float v = values[static_cast<size_t>(n)];
      sum = R4(LD(sum) + v);
      sumOfSquares = R4(LD(sumOfSquares) + LD(v) * v);
    }
    const float mean = R4(LD(sum) / LD(FLOAT(count)));
    const float previous = deviation;
    // Rounding can make the variance of (nearly) equal values negative: it
    // is then taken as 0.
    LD variance = (LD(sumOfSquares) - LD(sum) * sum / LD(FLOAT(count))) / LD(FLOAT(count - 1));
    if (variance < 0.0L) variance = 0.0L;
    deviation = R4(sqrtl(variance));
    if (LD(deviation) * deviationFactor < LD(0.25f)) break;
    if ((LD(previous) - deviation) / previous < LD(0.02f)) break;
    count = removeOutliers(values, count, mean, deviation);
  }
  return deviation;
}

// Lists the blocks with their upper limits and noise levels.
void printNoiseBlocks(const PatternStore& S, Units& U) {
  static const Layout kHeading("(45H0 RESULTS OF THE ROUTINE NOISE  ACTING ON    /1H ,A80)");
  static const Layout kTable(
      "(1H0,10HNUMBER OF ,5X,15HUPPER LIMIT OF ,4X,20HSTAND.DEV. OF NOISE /11H DATA BLOCK,5X,"
      "11HDATA BLOCK ,8X,14HIN DATA BLOCK /(1H0,I5,10X,I8,11X,F5.2))");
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

}  // namespace

void measureNoise(PatternStore& S, Units& U, float deviationFactor, float lowestLevel) {
  // The noise values of the block being collected.
  NoiseValues values{};

  // The blocks, from 50 points behind the gap on; an incomplete last block
  // is discarded. At 500 points per block 9000 points give at most 17
  // blocks; the table holds 20.
  S.noiseBlockCount = 0;
  int32_t start = S.gapEnd + 50;
  for (;;) {
    const int32_t next = collectNoiseBlock(S, start, values);
    if (next > S.lastSmoothedPoint) break;
    ++S.noiseBlockCount;
    S.noiseBlockEnd(S.noiseBlockCount) = next - 1;
    start = next;

    const float measured = robustDeviation(values, deviationFactor);
    S.noiseSigma = R4(LD(deviationFactor) * measured);
    if (S.noiseSigma < lowestLevel) S.noiseSigma = lowestLevel;
    S.noiseBlockSigma(S.noiseBlockCount) = S.noiseSigma;
  }

  // Without a complete block the whole pattern is one block at the lowest
  // level; the last block reaches the last point.
  if (S.noiseBlockCount == 0) {
    S.noiseBlockCount = 1;
    S.noiseBlockSigma(1) = lowestLevel;
  }
  S.noiseBlockEnd(S.noiseBlockCount) = S.pointCount;

  printNoiseBlocks(S, U);
}

}  // namespace draveko
