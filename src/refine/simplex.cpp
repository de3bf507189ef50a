// Downhill simplex refinement of one peak group, subgroup by subgroup: while
// one subgroup's vector is varied, the profile of all the others is held in
// the fixed part. The pass over the subgroups is repeated `cycles` times.
//
// The simplex table for a subgroup with p parameters (fit.inSimplex) and
// p + 1 vertices: rows 1 .. p+1 the vertices sorted by discrepancy (column
// p+1), row p+2 the centroid, p+3 the reflected point, p+4 the expanded or
// contracted point. Row 1, column p+2 carries the subgroup's alpha2 shift;
// rows move over columns 1 .. p+1 only, so it stays put.
#include "refine/simplex.h"

#include <array>
#include <span>
#include <string>
#include <utility>

#include "records/arith.h"
#include "records/fail.h"
#include "records/layout.h"
#include "refine/profile.h"

namespace draveko {

namespace {

constexpr int kIterationsPerTest = 10;  // iterations between convergence tests
constexpr int kMaxShrinks = 10;
constexpr int kTestsPerVertex = 3;      // at most 3*vertexCount convergence tests
constexpr float kConvergence = 1.0e-5f;

// The tables hold a 500-point window, 5 subgroups of at most 8 peaks and
// vectors of p parameters with p + 4 <= 27 rows and p + 2 <= 24 columns of
// the simplex table; the order must name every subgroup (otherwise the cyclic
// visit of the fixed part never returns to it). A refinement asked for
// beyond that is refused before anything is changed: the run ends with a
// clear message.
void refuseBeyondTables(const GroupFit& fit, const SubgroupOrder& order) {
  auto refuse = [](const std::string& what) { fail("SIMPLX: " + what, kExitInternal); };
  const int32_t points = fit.window.pointCount();
  if (points > kMaxWindow)
    refuse("group window of " + std::to_string(points) + " points exceeds " +
           std::to_string(kMaxWindow) + " points");
  if (fit.subgroupCount > kMaxSubgroups)
    refuse(std::to_string(fit.subgroupCount) + " subgroups exceed " +
           std::to_string(kMaxSubgroups));
  for (int32_t K = 1; K <= fit.subgroupCount; ++K) {
    const int32_t n = fit.subgroupPeakCount(K);
    if (n < 0 || n > kMaxSubgroupPeaks)
      refuse("subgroup " + std::to_string(K) + " has " + std::to_string(n) +
             " peaks (0 to " + std::to_string(kMaxSubgroupPeaks) + " allowed)");
    const int32_t npar = fit.layoutOf(K).parameterCount();
    if (npar < 1 || npar + 4 > kSimplexRows || npar + 2 > kVectorLength)
      refuse("subgroup " + std::to_string(K) + " has " + std::to_string(npar) +
             " parameters, more than the simplex table holds");
    const int32_t named = order(K);
    if (named < 1 || named > fit.subgroupCount)
      refuse("order of refinement names subgroup " + std::to_string(named) + " of " +
             std::to_string(fit.subgroupCount));
  }
}

// Evaluates row L as a vector of subgroup K and returns its discrepancy.
float evaluateVertex(GroupFit& fit, const PatternIntensities& working, int32_t L, int32_t K) {
  evaluateProfile(fit, working, ProfileUse::Discrepancy, L, K);
  return fit.simplex(L, fit.inSimplex.discrepancy());
}

void copyRow(GroupFit& fit, int32_t from, int32_t to, int32_t ncols) {
  for (int32_t j = 1; j <= ncols; ++j) fit.simplex(to, j) = fit.simplex(from, j);
}

// Mean excess of the discrepancies of rows 1 .. parameterCount over the
// best one.
float meanExcess(const GroupFit& fit, float inverseParameterCount) {
  const int32_t parameterCount = fit.inSimplex.parameterCount();
  const int32_t vertexCount = parameterCount + 1;
  const float D1 = fit.simplex(1, vertexCount);
  float sum = 0.0f;
  for (int32_t M = 1; M <= parameterCount; ++M)
    sum = R4(LD(sum) + (LD(fit.simplex(M, vertexCount)) - D1));
  return R4(LD(inverseParameterCount) * sum);
}

// The fixed part: the other subgroups, visited cyclically after K; the
// visit ends on K itself, leaving its vector in row 1 and its layout in
// fit.inSimplex. Each evaluation here leaves that subgroup's clamped
// constant in fit.backgroundConstant, which is what the start simplex
// then takes.
void buildFixedPart(GroupFit& fit, const PatternIntensities& working, int32_t K) {
  for (int32_t I = 1; I <= fit.window.pointCount(); ++I) fit.fixedProfile(I) = 0.0f;
  int32_t other = K;
  for (;;) {
    other = (other == fit.subgroupCount) ? 1 : other + 1;
    fit.inSimplex = fit.layoutOf(other);
    for (int32_t j = 1; j <= fit.inSimplex.alpha2Shift(); ++j)
      fit.simplex(1, j) = fit.subgroupVector(other, j);
    if (other == K) break;
    evaluateProfile(fit, working, ProfileUse::FixedPart, 1, other);
  }
}

// Moves the simplex of subgroup K until the mean excess of its
// discrepancies falls below the limit (tested every ten iterations, at most
// 3*vertexCount tests) or after ten shrinks. Returns the number of tests made.
int32_t minimise(GroupFit& fit, const PatternIntensities& working, int32_t K,
                 float inverseParameterCount) {
  const int32_t vertexCount = fit.inSimplex.parameterCount() + 1;
  int32_t iterations = 0;
  int32_t tests = 0;
  int32_t shrinks = 0;
  buildStartSimplex(fit);
  evaluateAndSortVertices(fit, working, K);
  for (;;) {
    ++iterations;
    if (moveSimplex(fit, working, K, inverseParameterCount) == SimplexMove::Shrunk) {
      ++shrinks;
      if (shrinks >= kMaxShrinks) break;
      evaluateAndSortVertices(fit, working, K);
      continue;
    }
    if (iterations < kIterationsPerTest) continue;
    iterations = 0;
    ++tests;
    const float mean = meanExcess(fit, inverseParameterCount);
    if (mean < kConvergence || tests >= kTestsPerVertex * vertexCount) break;
  }
  return tests;
}

// The best vertex (with its discrepancy and the alpha2 shift) and the state
// of the table on the trace unit, however the refinement ended.
void writeOutcome(const GroupFit& fit, Units& U, int32_t traceUnit, float inverseParameterCount,
                  int32_t tests) {
  static const Layout kOutputSimplex("(15H OUTPUT SIMPLEX,10F10.3/(15X,10F10.3))");
  static const Layout kDiscrepancies(
      "(14H DISCREPANCIES,E10.3,6H  MEAN,E10.3,10H TENCYCLES,I4)");
  const int32_t written = fit.inSimplex.alpha2Shift();
  std::array<float, kVectorLength> best{};
  for (int32_t j = 1; j <= written; ++j) best[static_cast<size_t>(j - 1)] = fit.simplex(1, j);
  U.write(traceUnit, kOutputSimplex,
          {Value(std::span<const float>(best.data(), static_cast<size_t>(written)))});
  const float D1 = fit.simplex(1, fit.inSimplex.discrepancy());
  const float mean = meanExcess(fit, inverseParameterCount);
  U.write(traceUnit, kDiscrepancies, {Value(D1), Value(mean), Value(tests)});
}

// Refines subgroup K against the fixed part of the others; in the last
// cycle the best vertex is evaluated once more for the peak areas (the
// calculated profile is then the fixed part plus this subgroup). The best
// vertex is stored back; the constant travels in backgroundConstant, not
// in the vectors.
void refineSubgroup(GroupFit& fit, const PatternStore& S, Units& U, int32_t K, bool lastCycle) {
  buildFixedPart(fit, S.working, K);
  const SubgroupLayout layout = fit.inSimplex;
  const float inverseParameterCount = R4(LD(1.0f) / layout.parameterCount());
  const int32_t tests = minimise(fit, S.working, K, inverseParameterCount);
  writeOutcome(fit, U, S.traceUnit(), inverseParameterCount, tests);
  if (lastCycle) evaluateProfile(fit, S.working, ProfileUse::DiscrepancyAndAreas, 1, K);
  for (int32_t j = 1; j <= layout.parameterCount(); ++j)
    fit.subgroupVector(K, j) = fit.simplex(1, j);
  fit.backgroundConstant = fit.simplex(1, layout.constant());
  fit.subgroupVector(K, layout.constant()) = 0.0f;
}

// The centroid of all vertices but the worst, summed in its row.
void formCentroid(GroupFit& fit, float inverseParameterCount) {
  const int32_t parameterCount = fit.inSimplex.parameterCount();
  const int32_t centroid = parameterCount + 2;
  for (int32_t j = 1; j <= parameterCount + 1; ++j) fit.simplex(centroid, j) = 0.0f;
  for (int32_t j = 1; j <= parameterCount; ++j) {
    for (int32_t M = 1; M <= parameterCount; ++M)
      fit.simplex(centroid, j) = R4(LD(fit.simplex(centroid, j)) + fit.simplex(M, j));
    fit.simplex(centroid, j) = R4(LD(inverseParameterCount) * fit.simplex(centroid, j));
  }
}

// The point a move found: its row (0: none) and the kind of move.
struct Trial {
  int32_t row;
  SimplexMove move;
};

// Reflection of the worst vertex through the centroid, then expansion or
// contraction.
Trial tryMoves(GroupFit& fit, const PatternIntensities& working, int32_t K) {
  const int32_t parameterCount = fit.inSimplex.parameterCount();
  const int32_t vertexCount = parameterCount + 1;
  const int32_t centroid = parameterCount + 2;
  const int32_t reflected = parameterCount + 3;
  const int32_t trial = parameterCount + 4;     // expanded or contracted point
  auto& X = fit.simplex;
  const float D1 = X(1, vertexCount);
  const float Dw = X(vertexCount, vertexCount);
  const float Dn = X(parameterCount, vertexCount);

  for (int32_t j = 1; j <= parameterCount; ++j)
    X(reflected, j) = R4(LD(2.0f) * X(centroid, j) - X(vertexCount, j));
  const float Dr = evaluateVertex(fit, working, reflected, K);
  if (Dr < D1) {
    // Expansion, accepted whenever it is not worse than the best vertex,
    // even though the reflected point may be better still.
    for (int32_t j = 1; j <= parameterCount; ++j)
      X(trial, j) = R4(LD(3.0f) * X(centroid, j) - LD(2.0f) * X(vertexCount, j));
    const float De = evaluateVertex(fit, working, trial, K);
    if (De <= D1) return {trial, SimplexMove::Expanded};
    return {reflected, SimplexMove::Reflected};
  }
  if (Dr < Dn) return {reflected, SimplexMove::Reflected};
  // Contraction towards the reflected point when it beats the worst one,
  // otherwise towards the worst.
  const int32_t towards = (Dr < Dw) ? reflected : vertexCount;
  for (int32_t j = 1; j <= parameterCount; ++j)
    X(trial, j) = R4((LD(X(centroid, j)) + X(towards, j)) / LD(2.0f));
  const float Dc = evaluateVertex(fit, working, trial, K);
  if (Dc <= Dn) return {trial, SimplexMove::Contracted};
  return {0, SimplexMove::Shrunk};
}

// Every vertex moved halfway towards the best one.
void shrinkTowardsBest(GroupFit& fit) {
  const int32_t parameterCount = fit.inSimplex.parameterCount();
  for (int32_t j = 1; j <= parameterCount; ++j)
    for (int32_t M = 1; M <= parameterCount + 1; ++M)
      fit.simplex(M, j) = R4((LD(fit.simplex(M, j)) + fit.simplex(1, j)) / LD(2.0f));
}

// The accepted row joins the vertices in the order of discrepancy, behind
// vertices of equal discrepancy; the worst vertex drops out.
void insertVertex(GroupFit& fit, int32_t accepted) {
  const int32_t parameterCount = fit.inSimplex.parameterCount();
  const int32_t vertexCount = parameterCount + 1;
  const float Da = fit.simplex(accepted, vertexCount);
  for (int32_t M = parameterCount; M >= 1; --M) {
    if (Da >= fit.simplex(M, vertexCount)) {
      copyRow(fit, accepted, M + 1, vertexCount);
      return;
    }
    copyRow(fit, M, M + 1, vertexCount);
  }
  copyRow(fit, accepted, 1, vertexCount);
}

}  // namespace

void buildStartSimplex(GroupFit& fit) {
  const SubgroupLayout& layout = fit.inSimplex;
  const int32_t parameterCount = layout.parameterCount();
  const int32_t constantSlot = layout.constant();
  auto& X = fit.simplex;
  X(1, constantSlot) = fit.backgroundConstant;
  for (int32_t M = 2; M <= parameterCount + 1; ++M) copyRow(fit, 1, M, parameterCount);
  // Vertex J+1 has a larger height of peak (J+1)/2, vertex J its position
  // moved by 2 points.
  for (int32_t J = 1; J <= 2 * layout.peakCount - 1; J += 2) {
    X(J + 1, J + 1) = R4(LD(1.5f) * X(J + 1, J + 1));
    if (X(J + 1, J + 1) < LD(10.0f) * fit.noiseSigma)
      X(J + 1, J + 1) = R4(LD(X(J + 1, J + 1)) + LD(5.0f) * fit.noiseSigma);
    X(J, J) = R4(LD(X(J, J)) + LD(2.0f));
  }
  // Vertices constantSlot and constantSlot+1 both vary the width; no vertex
  // varies the constant, which keeps the value it starts with apart from
  // the clamping of the profile. Row vertexCount stays the start vector.
  if (fit.refineWidth) {
    const int32_t width = layout.width();
    X(constantSlot, width) = R4(LD(1.5f) * X(constantSlot, width));
    X(width, width) = R4(LD(1.2f) * X(width, width));
  }
  if (fit.refineSkew) {
    const int32_t skew = layout.skewOrRatio();
    X(skew, skew) = R4(LD(1.5f) * X(skew, skew));
  }
  if (fit.group == 1 && fit.fitsAlpha2 != 0)
    X(parameterCount, parameterCount) = R4(LD(X(parameterCount, parameterCount)) + LD(0.3f));
}

void evaluateAndSortVertices(GroupFit& fit, const PatternIntensities& working, int32_t K) {
  const int32_t parameterCount = fit.inSimplex.parameterCount();
  const int32_t vertexCount = parameterCount + 1;
  for (int32_t L = 1; L <= vertexCount; ++L) evaluateVertex(fit, working, L, K);
  // Selection by exchange; only a strictly smaller value replaces the
  // candidate, so the earliest of equal rows is taken.
  for (int32_t I = 1; I <= parameterCount; ++I) {
    int32_t best = I;
    for (int32_t M = I + 1; M <= vertexCount; ++M)
      if (fit.simplex(M, vertexCount) < fit.simplex(best, vertexCount)) best = M;
    if (best != I)
      for (int32_t j = 1; j <= vertexCount; ++j) std::swap(fit.simplex(I, j), fit.simplex(best, j));
  }
}

SimplexMove moveSimplex(GroupFit& fit, const PatternIntensities& working, int32_t K,
                        float inverseParameterCount) {
  formCentroid(fit, inverseParameterCount);
  const Trial found = tryMoves(fit, working, K);
  if (found.row == 0) {
    shrinkTowardsBest(fit);
    return SimplexMove::Shrunk;
  }
  insertVertex(fit, found.row);
  return found.move;
}

void refineBySimplex(GroupFit& fit, const PatternStore& S, Units& U, int32_t cycles,
                     const SubgroupOrder& order) {
  fit.backgroundConstant = 0.0f;
  if (cycles <= 0 || fit.subgroupCount <= 0) return;
  refuseBeyondTables(fit, order);
  for (int32_t cycle = 1; cycle <= cycles; ++cycle)
    for (int32_t KK = 1; KK <= fit.subgroupCount; ++KK)
      refineSubgroup(fit, S, U, order(KK), cycle == cycles);
}

}  // namespace draveko
