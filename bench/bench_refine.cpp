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
// profile model from the true peaks, and the start vector in SPAR(1, .).
std::unique_ptr<PatternStore> makeGroup() {
  auto store = std::make_unique<PatternStore>();
  PatternStore& S = *store;
  S.IOPAR(5) = kUnit5;
  S.IBEG = 121;
  S.IEND = 260;
  S.IOFF = S.IBEG - 1;
  S.NPT = S.IEND - S.IBEG + 1;
  S.IPG = 2;
  S.IWIDRF = 1;
  S.IALFA2 = 1;
  S.LAAG = 1;
  S.FRNLG = 0.5f;
  S.STDNS = 2.0f;
  S.CONMAX = 16.0f;
  S.SATLEV = 1000.0f;
  const float W = 0.4142f / (3.5f * 3.5f);
  S.WPMIN = 0.1f * W;

  S.NCON = 7;
  S.NPAR = 8;
  for (int j = 1; j <= 6; ++j) S.VERT(1, j) = kTrue[j - 1];
  S.VERT(1, 7) = 0.0f;
  S.VERT(1, 8) = W;
  S.VERT(1, 10) = 6.0f;  // alpha2 shift
  S.MODE = 2;
  S.IVERT = 1;
  evaluateProfile(S);
  float sum = 0.0f;
  for (int I = 1; I <= S.NPT; ++I) {
    S.YSMO(S.IOFF + I) = S.YFIX(I);
    sum += S.YFIX(I) * S.YFIX(I);
  }
  S.RSUMY2 = 1.0f / sum;
  for (int I = 1; I <= S.NPT; ++I) S.YFIX(I) = 0.0f;

  S.NSUB = 1;
  S.NPSUB(1) = 3;
  S.ISEQ(1) = 1;
  for (int j = 1; j <= 6; ++j) S.SPAR(1, j) = kStart[j - 1];
  S.SPAR(1, 7) = 0.0f;
  S.SPAR(1, 8) = 1.25f * W;
  S.SPAR(1, 10) = 6.0f;
  return store;
}

void BM_EvaluateProfile(benchmark::State& state) {
  auto store = makeGroup();
  PatternStore& S = *store;
  for (int j = 1; j <= 10; ++j) S.VERT(1, j) = S.SPAR(1, j);
  S.MODE = 1;
  S.IVERT = 1;
  for (auto _ : state) {
    evaluateProfile(S);
    benchmark::DoNotOptimize(S.VERT(1, 9));
  }
}
BENCHMARK(BM_EvaluateProfile);

void BM_RefineSubgroup(benchmark::State& state) {
  auto store = makeGroup();
  PatternStore& S = *store;
  Units U;
  U.open(kUnit5, "", Units::Status::Scratch);
  const float startWidth = S.SPAR(1, 8);
  for (auto _ : state) {
    for (int j = 1; j <= 6; ++j) S.SPAR(1, j) = kStart[j - 1];
    S.SPAR(1, 8) = startWidth;
    SIMPLX(S, U, 1);
    benchmark::DoNotOptimize(S.SPAR(1, 1));
    U.rewind(kUnit5);
  }
}
BENCHMARK(BM_RefineSubgroup)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace draveko

BENCHMARK_MAIN();
