// Timing of the refinement's inner work: one profile evaluation and one
// subgroup refinement of a realistic group (three overlapping peaks with
// alpha2 companions, half width 3.5 points, 140-point window).
#include <benchmark/benchmark.h>

#include <memory>

#include "pattern/store.h"
#include "records/units.h"
#include "refine/profile.h"
#include "refine/simplex.h"

namespace draveko {
namespace {

constexpr int kUnit5 = 15;
constexpr float kTrue[6] = {170.0f, 400.0f, 182.5f, 250.0f, 205.3f, 320.0f};
constexpr float kStart[6] = {171.2f, 340.0f, 181.5f, 210.0f, 206.1f, 280.0f};

// The refinement block of the group, its net intensities made by the
// profile model from the true peaks, and the start vector of subgroup 1.
std::unique_ptr<PatternStore> makeGroup() {
  auto store = std::make_unique<PatternStore>();
  PatternStore& S = *store;
  S.traceUnit() = kUnit5;
  S.windowBegin = 121;
  S.windowEnd = 260;
  S.windowOffset = S.windowBegin - 1;
  S.windowPointCount = S.windowEnd - S.windowBegin + 1;
  S.currentGroup = 2;
  S.refineWidth = 1;
  S.fitsAlpha2 = 1;
  S.filmLayers = 1;
  S.alpha2Ratio = 0.5f;
  S.noiseSigma = 2.0f;
  S.maxConstant = 16.0f;
  S.saturationLevel = 1000.0f;
  const float W = 0.4142f / (3.5f * 3.5f);
  S.minWidthParameter = 0.1f * W;

  S.constantSlot = 7;
  S.parameterCount = 8;
  for (int j = 1; j <= 6; ++j) S.simplex(1, j) = kTrue[j - 1];
  S.simplex(1, 7) = 0.0f;
  S.simplex(1, 8) = W;
  S.simplex(1, 10) = 6.0f;  // alpha2 shift
  evaluateProfile(S, ProfileUse::FixedPart, 1, 1);
  float sum = 0.0f;
  for (int I = 1; I <= S.windowPointCount; ++I) {
    S.working(S.windowOffset + I) = S.fixedProfile(I);
    sum += S.fixedProfile(I) * S.fixedProfile(I);
  }
  S.inverseSumOfSquares = 1.0f / sum;
  for (int I = 1; I <= S.windowPointCount; ++I) S.fixedProfile(I) = 0.0f;

  S.subgroupCount = 1;
  S.subgroupPeakCount(1) = 3;
  for (int j = 1; j <= 6; ++j) S.subgroupVector(1, j) = kStart[j - 1];
  S.subgroupVector(1, 7) = 0.0f;
  S.subgroupVector(1, 8) = 1.25f * W;
  S.subgroupVector(1, 10) = 6.0f;
  return store;
}

void BM_EvaluateProfile(benchmark::State& state) {
  auto store = makeGroup();
  PatternStore& S = *store;
  for (int j = 1; j <= 10; ++j) S.simplex(1, j) = S.subgroupVector(1, j);
  for (auto _ : state) {
    evaluateProfile(S, ProfileUse::Discrepancy, 1, 1);
    benchmark::DoNotOptimize(S.simplex(1, 9));
  }
}
BENCHMARK(BM_EvaluateProfile);

void BM_RefineSubgroup(benchmark::State& state) {
  auto store = makeGroup();
  PatternStore& S = *store;
  Units U;
  U.open(kUnit5, "", Units::Status::Scratch);
  const float startWidth = S.subgroupVector(1, 8);
  SubgroupOrder order;
  order(1) = 1;
  for (auto _ : state) {
    for (int j = 1; j <= 6; ++j) S.subgroupVector(1, j) = kStart[j - 1];
    S.subgroupVector(1, 8) = startWidth;
    refineBySimplex(S, U, 1, order);
    benchmark::DoNotOptimize(S.subgroupVector(1, 1));
    U.rewind(kUnit5);
  }
}
BENCHMARK(BM_RefineSubgroup)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace draveko

BENCHMARK_MAIN();
