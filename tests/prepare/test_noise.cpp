// Noise level of the data blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "prepare/noise.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::StageFixture;

// Whether point i is a noise point, and its noise value.
using NoiseAt = std::function<bool(int32_t, float&)>;

// A store whose noise scan starts at point 100 (gapEnd = 50) with all
// background samples 0. Points at which `noise` returns a value are noise
// points (working 0) with that noise value (observed minus working); the
// others stand well above the background.
void noisePattern(PatternStore& S, int32_t npts, const NoiseAt& noise) {
  S.pointCount = npts;
  S.lastSmoothedPoint = npts - 8;
  S.gapEnd = 50;
  for (int32_t i = 1; i <= 9000; ++i) {
    float v = 0.0f;
    if (noise(i, v)) {
      S.working(i) = 0.0f;
      S.observed(i) = v;
    } else {
      S.working(i) = 100.0f;
      S.observed(i) = 100.0f;
    }
  }
}

// Noise points first..last, alternating +1 (even points) and -1.
NoiseAt alternatingNoise(int32_t first, int32_t last) {
  return [=](int32_t i, float& v) {
    v = (i % 2 == 0) ? 1.0f : -1.0f;
    return i >= first && i <= last;
  };
}

// Standard deviation with n - 1 in the denominator, in double precision.
double deviation(const std::vector<double>& v) {
  double m = 0.0;
  for (double x : v) m += x;
  m /= static_cast<double>(v.size());
  double q = 0.0;
  for (double x : v) q += (x - m) * (x - m);
  return std::sqrt(q / static_cast<double>(v.size() - 1));
}

std::string tableRow(int32_t block, int32_t limit, const char* sd) {
  auto right = [](const std::string& s, size_t w) { return std::string(w - s.size(), ' ') + s; };
  return "0" + right(std::to_string(block), 5) + std::string(10, ' ') +
         right(std::to_string(limit), 8) + std::string(11, ' ') + right(sd, 5);
}

// The heading and column records before the rows of the table.
std::vector<std::string> tableHead(const PatternStore& S) {
  return {"0 RESULTS OF THE ROUTINE NOISE  ACTING ON    ", " " + std::string(S.title.view()),
          "0NUMBER OF      UPPER LIMIT OF     STAND.DEV. OF NOISE ",
          " DATA BLOCK     DATA BLOCK         IN DATA BLOCK "};
}

// A block is complete only at its 501st noise point: exactly 500 give the
// single block at the lowest level; one more gives a measured block.
TEST(MeasureNoise, ABlockNeedsA501stNoisePoint) {
  for (int32_t extra : {0, 1}) {
    StageFixture f;
    auto& S = f.S();
    S.title.assign("NOISE TEST");
    // noise points 100..599, plus point 600 if extra
    noisePattern(S, 2000, alternatingNoise(100, 599 + extra));
    measureNoise(S, f.U(), 1.0f, 0.5f);
    EXPECT_EQ(S.noiseBlockCount, 1);
    EXPECT_EQ(S.noiseBlockEnd(1), 2000);  // the last block reaches the last point
    auto expected = tableHead(S);
    if (extra == 0) {
      EXPECT_EQ(S.noiseBlockSigma(1), 0.5f);
      EXPECT_EQ(S.noiseSigma, 0.0f);  // no block completed: unchanged
      expected.push_back(tableRow(1, 2000, "0.50"));
    } else {
      const float measured = static_cast<float>(std::sqrt(500.0 / 499.0));
      EXPECT_FLOAT_EQ(S.noiseBlockSigma(1), measured);
      EXPECT_EQ(S.noiseSigma, S.noiseBlockSigma(1));
      expected.push_back(tableRow(1, 2000, "1.00"));
    }
    EXPECT_EQ(f.listingRecords(), expected);
  }
}

// Outliers beyond three standard deviations are removed until the
// estimate settles; the result matches a direct computation.
TEST(MeasureNoise, RemovesOutliersUntilTheEstimateSettles) {
  StageFixture f;
  auto& S = f.S();
  std::vector<double> kept;
  noisePattern(S, 1200, [&](int32_t i, float& v) {
    if (i < 100 || i > 600) return false;              // 501 noise points: one block
    const int32_t n = i - 100;                         // 0..500
    v = static_cast<float>((n * 37 % 11) - 5) * 0.5f;  // -2.5 .. 2.5
    if (n == 10) v = 40.0f;
    if (n == 20) v = -35.0f;
    return true;
  });
  for (int32_t i = 100; i < 600; ++i) {
    if (i != 110 && i != 120) kept.push_back(S.observed(i));
  }
  measureNoise(S, f.U(), 1.0f, 0.0f);
  ASSERT_EQ(S.noiseBlockCount, 1);
  EXPECT_EQ(S.noiseBlockEnd(1), 1200);
  EXPECT_NEAR(S.noiseBlockSigma(1), deviation(kept), 1e-5);
}

// The deviation factor scales the measured value, the lowest level is its
// floor; a value times the factor below 0.25 ends the iterations at once
// (no outlier removed).
TEST(MeasureNoise, ScalingFloorAndEarlyStop) {
  struct Case {
    float amplitude, outlier, factor, lowest;
    bool removeOutlier;
    const char* printed;
  };
  const Case cases[] = {
      {1.5f, 0.0f, 2.0f, 4.0f, false, "4.00"},  // 2 * 1.5 = 3.0 lies below 4
      {1.5f, 0.0f, 2.0f, 1.0f, false, "3.00"},
      {0.1f, 5.0f, 1.0f, 0.0f, false, "0.24"},  // first estimate below 0.25: kept as is
      {0.2f, 5.0f, 1.0f, 0.0f, true, "0.20"},   // estimate 0.3: the outlier goes
  };
  for (const Case& c : cases) {
    StageFixture f;
    auto& S = f.S();
    std::vector<double> all, kept;
    noisePattern(S, 1200, [&](int32_t i, float& v) {
      if (i < 100 || i > 600) return false;
      v = (i % 2 == 0) ? c.amplitude : -c.amplitude;
      if (i == 300 && c.outlier != 0.0f) v = c.outlier;
      return true;
    });
    for (int32_t i = 100; i < 600; ++i) {
      all.push_back(S.observed(i));
      if (!(i == 300 && c.outlier != 0.0f)) kept.push_back(S.observed(i));
    }
    measureNoise(S, f.U(), c.factor, c.lowest);
    const double measured = deviation(c.removeOutlier ? kept : all) * c.factor;
    EXPECT_NEAR(S.noiseBlockSigma(1), std::max<double>(measured, c.lowest), 1e-5) << c.amplitude;
    EXPECT_EQ(f.listingRecords().back(), tableRow(1, 1200, c.printed)) << c.amplitude;
  }
}

// A point exactly 4.0 above its background sample is a noise point; the
// sample nearest to point I is (I + 8) / 20 + 1, the later one on a tie.
TEST(MeasureNoise, NoisePointsLieAtMostFourAboveTheNearestSample) {
  struct Case {
    int32_t point, sample;
    float level;
    bool noise;
  };
  const Case cases[] = {
      {600, 31, 4.0f, true},                             // sample 31 lies at point 602
      {611, 31, 4.0f, true},                             // nearer to sample 31 than to 32 (622)
      {600, 31, 4.0001f, false}, {612, 32, 4.0f, true},  // between samples 31 and 32: the later one
      {612, 31, 4.0f, false},
  };
  for (const Case& c : cases) {
    StageFixture f;
    auto& S = f.S();
    // 500 noise points 100..599; the point tested would be the 501st
    noisePattern(S, 2000, alternatingNoise(100, 599));
    S.backgroundSamples(c.sample) = 10.0f;
    S.working(c.point) = 10.0f + c.level;
    measureNoise(S, f.U(), 1.0f, 0.5f);
    ASSERT_EQ(S.noiseBlockCount, 1);
    if (c.noise) {
      EXPECT_FLOAT_EQ(S.noiseBlockSigma(1), static_cast<float>(std::sqrt(500.0 / 499.0)))
          << c.point;
    } else {
      EXPECT_EQ(S.noiseBlockSigma(1), 0.5f) << c.point;
    }
  }
}

// The sum and the sum of squares are accumulated in single precision: with
// a large mean the rounding of the sums shows in the result.
TEST(MeasureNoise, SumsAreAccumulatedInSinglePrecision) {
  StageFixture f;
  auto& S = f.S();
  std::vector<float> v;
  noisePattern(S, 1200, [&](int32_t i, float& x) {
    const int32_t n = i - 100;
    x = 1000.0f + ((n % 2) ? 1.0f : -1.0f) * (1.0f + static_cast<float>(n % 7) * 0.25f);
    return i >= 100 && i <= 600;
  });
  for (int32_t i = 100; i < 600; ++i) v.push_back(S.observed(i));
  // The factor 0.01 stops the iterations after the first estimate.
  measureNoise(S, f.U(), 0.01f, 0.0f);

  float SUM = 0.0f, SQ = 0.0f;
  for (float x : v) {
    SUM = static_cast<float>(static_cast<long double>(SUM) + x);
    SQ = static_cast<float>(static_cast<long double>(SQ) + static_cast<long double>(x) * x);
  }
  const long double var =
      (static_cast<long double>(SQ) - static_cast<long double>(SUM) * SUM / 500.0L) / 499.0L;
  const float single = static_cast<float>(std::sqrt(var));
  const float expected = static_cast<float>(static_cast<long double>(0.01f) * single);
  EXPECT_EQ(S.noiseBlockSigma(1), expected);
  std::vector<double> d(v.begin(), v.end());
  EXPECT_GT(std::fabs(S.noiseBlockSigma(1) - 0.01 * deviation(d)), 0.001);  // wider sums differ
}

// Two complete blocks: the second starts at the point that completed the
// first; the table shows the last point as the upper limit of the last
// block.
TEST(MeasureNoise, TwoBlocks) {
  StageFixture f;
  auto& S = f.S();
  S.title.assign("TWO BLOCKS");
  // noise points at every point from 100 on: blocks end at 599 and 1099
  noisePattern(S, 1400, [&](int32_t i, float& v) {
    v = (i < 600) ? ((i % 2 == 0) ? 1.0f : -1.0f) : ((i % 2 == 0) ? 2.0f : -2.0f);
    return i >= 100;
  });
  measureNoise(S, f.U(), 1.0f, 0.0f);
  ASSERT_EQ(S.noiseBlockCount, 2);
  EXPECT_EQ(S.noiseBlockEnd(1), 599);
  EXPECT_EQ(S.noiseBlockEnd(2), 1400);
  EXPECT_FLOAT_EQ(S.noiseBlockSigma(1), static_cast<float>(std::sqrt(500.0 / 499.0)));
  // block 2 starts at 600: 500 values of +-2
  EXPECT_FLOAT_EQ(S.noiseBlockSigma(2), static_cast<float>(2.0 * std::sqrt(500.0 / 499.0)));
  EXPECT_EQ(S.noiseSigma, S.noiseBlockSigma(2));
  auto expected = tableHead(S);
  expected.push_back(tableRow(1, 599, "1.00"));
  expected.push_back(tableRow(2, 1400, "2.00"));
  EXPECT_EQ(f.listingRecords(), expected);
}

// Equal noise values can make the computed variance slightly negative: it
// counts as 0, and the block gets the lowest level (no NaN).
TEST(MeasureNoise, NegativeVarianceFromRoundingCountsAsZero) {
  for (float lowest : {0.0f, 0.7f}) {
    StageFixture f;
    auto& S = f.S();
    noisePattern(S, 1200, [&](int32_t i, float& v) {
      v = 0.01f;  // 500 values whose single-precision sums give squares < sum²/n
      return i >= 100 && i <= 600;
    });
    measureNoise(S, f.U(), 1.0f, lowest);
    ASSERT_EQ(S.noiseBlockCount, 1);
    EXPECT_EQ(S.noiseBlockSigma(1), lowest);
    EXPECT_EQ(f.listingRecords().back(), tableRow(1, 1200, lowest == 0.0f ? "0.00" : "0.70"));
  }
}

// With 9000 points the last points take sample 451, one beyond the table:
// it reads as 0, like an entry no sampling wrote.
TEST(MeasureNoise, SampleBeyondTheTableReadsAsZero) {
  StageFixture f;
  auto& S = f.S();
  // 500 noise points from 8400 on, then point 8992 (the last smoothed one)
  // as the 501st.
  noisePattern(S, 9000, alternatingNoise(8400, 8899));
  S.backgroundSamples(450) = 100.0f;
  S.working(8992) = 3.0f;  // noise only against a sample of 0
  measureNoise(S, f.U(), 1.0f, 0.5f);
  ASSERT_EQ(S.noiseBlockCount, 1);
  EXPECT_FLOAT_EQ(S.noiseBlockSigma(1), static_cast<float>(std::sqrt(500.0 / 499.0)));
}

}  // namespace
}  // namespace draveko
