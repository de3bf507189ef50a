// Timing of the refinement's inner work: one profile evaluation and one
// subgroup refinement of a realistic group (three overlapping peaks with
// alpha2 companions, half width 3.5 points, 140-point window).
#include <benchmark/benchmark.h>

#include <memory>

#include "pattern/store.h"
#include "records/units.h"
#include "refine/group_fit.h"
#include "refine/profile.h"
#include "refine/simplex.h"

namespace draveko {
namespace {

// Passed both as the store's trace unit in makeGroup and as the scratch unit opened in
// BM_RefineSubgroup, so the two name the same unit.
constexpr int kUnit5 = 15;
// Six values fill slots 1 to 6 of subgroup 1, whose layout holds three peaks; they make the
// synthetic data.
constexpr float kTrue[6] = {170.0f, 400.0f, 182.5f, 250.0f, 205.3f, 320.0f};
// Each start value is off its true value, so the refinement has real distance to cover.
constexpr float kStart[6] = {171.2f, 340.0f, 181.5f, 210.0f, 206.1f, 280.0f};

// The group: a store with its net intensities, made by the profile model
// from the true peaks, and the refinement's state with the start vector of
// subgroup 1.
struct Group {
  std::unique_ptr<PatternStore> store = std::make_unique<PatternStore>();
  GroupFit fit;
};

std::unique_ptr<Group> makeGroup() {
  auto group = std::make_unique<Group>();
  PatternStore& S = *group->store;
  GroupFit& fit = group->fit;
  S.traceUnit() = kUnit5;
  fit.window = GroupWindow{121, 260};
  fit.group = 2;
  fit.refineWidth = true;
  fit.fitsAlpha2 = 1;
  fit.filmLayers = 1;
  fit.alpha2Ratio = 0.5f;
  fit.noiseSigma = 2.0f;
  fit.maxConstant = 16.0f;
  fit.saturationLevel = 1000.0f;
  // W scales with the inverse square of the half width: for 3.5 points it is 0.4142 / 12.25, about
  // 0.0338.
  const float W = 0.4142f / (3.5f * 3.5f);
  fit.minWidthParameter = 0.1f * W;

  fit.subgroupCount = 1;
  fit.subgroupPeakCount(1) = 3;
  const SubgroupLayout layout = fit.layoutOf(1);
  fit.inSimplex = layout;
  for (int j = 1; j <= 6; ++j) fit.simplex(1, j) = kTrue[j - 1];
  fit.simplex(1, layout.constant()) = 0.0f;
  fit.simplex(1, layout.width()) = W;
  fit.simplex(1, layout.alpha2Shift()) = 6.0f;
  // Evaluates the true vector into fixedProfile over the window; the loop below copies it into the
  // store's working pattern as the observed data.
  evaluateProfile(fit, S.working, ProfileUse::FixedPart, 1, 1);
  float sum = 0.0f;
  for (int I = 1; I <= fit.window.pointCount(); ++I) {
    S.working(fit.window.offset() + I) = fit.fixedProfile(I);
    sum += fit.fixedProfile(I) * fit.fixedProfile(I);
  }
  fit.inverseSumOfSquares = 1.0f / sum;
  // Cleared after the copy, so the data holds the true profile while fixedProfile carries nothing
  // into later evaluations.
  for (int I = 1; I <= fit.window.pointCount(); ++I) fit.fixedProfile(I) = 0.0f;

  for (int j = 1; j <= 6; ++j) fit.subgroupVector(1, j) = kStart[j - 1];
  fit.subgroupVector(1, layout.constant()) = 0.0f;
  // The width starts 25% above the true W.
  fit.subgroupVector(1, layout.width()) = 1.25f * W;
  fit.subgroupVector(1, layout.alpha2Shift()) = 6.0f;
  return group;
}

void BM_EvaluateProfile(benchmark::State& state) {
  auto group = makeGroup();
  GroupFit& fit = group->fit;
  const SubgroupLayout layout = fit.inSimplex;
  // Copies the start vector, up to the alpha2 shift, into simplex row 1, so each timed evaluation
  // measures the discrepancy at the start point.
  for (int j = 1; j <= layout.alpha2Shift(); ++j) fit.simplex(1, j) = fit.subgroupVector(1, j);
  for (auto _ : state) {
    evaluateProfile(fit, group->store->working, ProfileUse::Discrepancy, 1, 1);
    benchmark::DoNotOptimize(fit.simplex(1, layout.discrepancy()));
  }
}
BENCHMARK(BM_EvaluateProfile);

void BM_RefineSubgroup(benchmark::State& state) {
  auto group = makeGroup();
  GroupFit& fit = group->fit;
  Units U;
  U.open(kUnit5, "", Units::Status::Scratch);
  const SubgroupLayout layout = fit.layoutOf(1);
  const float startWidth = fit.subgroupVector(1, layout.width());
  SubgroupOrder order;
  order(1) = 1;
  for (auto _ : state) {
    // Each iteration restarts from the same vector and width, whatever the previous refinement
    // left in subgroupVector.
    for (int j = 1; j <= 6; ++j) fit.subgroupVector(1, j) = kStart[j - 1];
    fit.subgroupVector(1, layout.width()) = startWidth;
    refineBySimplex(fit, *group->store, U, 1, order);
    benchmark::DoNotOptimize(fit.subgroupVector(1, 1));
    // Rewound so each iteration uses the unit from its beginning.
    U.rewind(kUnit5);
  }
}
BENCHMARK(BM_RefineSubgroup)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace draveko

BENCHMARK_MAIN();
