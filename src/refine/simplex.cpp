// Downhill simplex refinement of one peak group, subgroup by subgroup: while
// one subgroup's vector is varied, the profile of all the others is held in
// the fixed part. The pass over the subgroups is repeated `cycles` times.
//
// The simplex table for a subgroup with p parameters (parameterCount) and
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

// The parameter count of subgroup K as the refinement lays out its vector.
int32_t parameterCountOf(const PatternStore& S, int32_t K) {
  int32_t npar = 2 * S.subgroupPeakCount(K) + 1 + S.refineWidth + S.refineSkew;
  if (S.currentGroup == 1 && S.fitsAlpha2 == 1) npar += 1;
  return npar;
}

// The tables hold a 500-point window, 5 subgroups of at most 8 peaks and
// vectors of p parameters with p + 4 <= 27 rows and p + 2 <= 24 columns of
// the simplex table; the order must name every subgroup (otherwise the cyclic
// visit of the fixed part never returns to it). A refinement asked for
// beyond that is refused before anything is changed: the run ends with a
// clear message.
void refuseBeyondTables(const PatternStore& S, const SubgroupOrder& order) {
  auto refuse = [](const std::string& what) { fail("SIMPLX: " + what, kExitInternal); };
  if (S.windowPointCount > kMaxWindow)
    refuse("group window of " + std::to_string(S.windowPointCount) + " points exceeds " +
           std::to_string(kMaxWindow) + " points");
  if (S.subgroupCount > kMaxSubgroups)
    refuse(std::to_string(S.subgroupCount) + " subgroups exceed " + std::to_string(kMaxSubgroups));
  for (int32_t K = 1; K <= S.subgroupCount; ++K) {
    const int32_t n = S.subgroupPeakCount(K);
    if (n < 0 || n > kMaxSubgroupPeaks)
      refuse("subgroup " + std::to_string(K) + " has " + std::to_string(n) +
             " peaks (0 to " + std::to_string(kMaxSubgroupPeaks) + " allowed)");
    const int32_t npar = parameterCountOf(S, K);
    if (npar < 1 || npar + 4 > kSimplexRows || npar + 2 > kVectorLength)
      refuse("subgroup " + std::to_string(K) + " has " + std::to_string(npar) +
             " parameters, more than the simplex table holds");
    const int32_t named = order(K);
    if (named < 1 || named > S.subgroupCount)
      refuse("order of refinement names subgroup " + std::to_string(named) + " of " +
             std::to_string(S.subgroupCount));
  }
}

// Evaluates row L of subgroup K and returns its discrepancy.
float evaluateVertex(PatternStore& S, int32_t L, int32_t K) {
  evaluateProfile(S, ProfileUse::Discrepancy, L, K);
  return S.simplex(L, S.parameterCount + 1);
}

void copyRow(PatternStore& S, int32_t from, int32_t to, int32_t ncols) {
  for (int32_t j = 1; j <= ncols; ++j) S.simplex(to, j) = S.simplex(from, j);
}

// Mean excess of the discrepancies of rows 1 .. parameterCount over the
// best one.
float meanExcess(const PatternStore& S, float inverseParameterCount) {
  const int32_t vertexCount = S.parameterCount + 1;
  const float D1 = S.simplex(1, vertexCount);
  float sum = 0.0f;
  for (int32_t M = 1; M <= S.parameterCount; ++M) sum = R4(LD(sum) + (LD(S.simplex(M, vertexCount)) - D1));
  return R4(LD(inverseParameterCount) * sum);
}

// The fixed part: the other subgroups, visited cyclically after K; the
// visit ends on K itself, leaving its vector in row 1 and its counts in
// constantSlot and parameterCount. Each evaluation here leaves that
// subgroup's clamped constant in backgroundConstant, which is what the
// start simplex then takes.
void buildFixedPart(PatternStore& S, int32_t K) {
  for (int32_t I = 1; I <= S.windowPointCount; ++I) S.fixedProfile(I) = 0.0f;
  int32_t other = K;
  for (;;) {
    other = (other == S.subgroupCount) ? 1 : other + 1;
    S.constantSlot = 2 * S.subgroupPeakCount(other) + 1;
    S.parameterCount = parameterCountOf(S, other);
    for (int32_t j = 1; j <= S.parameterCount + 2; ++j) S.simplex(1, j) = S.subgroupVector(other, j);
    if (other == K) break;
    evaluateProfile(S, ProfileUse::FixedPart, 1, other);
  }
}

// Moves the simplex of subgroup K until the mean excess of its
// discrepancies falls below the limit (tested every ten iterations, at most
// 3*vertexCount tests) or after ten shrinks. Returns the number of tests made.
int32_t minimise(PatternStore& S, int32_t K, float inverseParameterCount) {
  const int32_t vertexCount = S.parameterCount + 1;
  int32_t iterations = 0;
  int32_t tests = 0;
  int32_t shrinks = 0;
  buildStartSimplex(S, K);
  evaluateAndSortVertices(S, K);
  for (;;) {
    ++iterations;
    if (moveSimplex(S, K, inverseParameterCount) == SimplexMove::Shrunk) {
      ++shrinks;
      if (shrinks >= kMaxShrinks) break;
      evaluateAndSortVertices(S, K);
      continue;
    }
    if (iterations < kIterationsPerTest) continue;
    iterations = 0;
    ++tests;
    const float mean = meanExcess(S, inverseParameterCount);
    if (mean < kConvergence || tests >= kTestsPerVertex * vertexCount) break;
  }
  return tests;
}

// The best vertex (with its discrepancy and the alpha2 shift) and the state
// of the table on the trace unit, however the refinement ended.
void writeOutcome(const PatternStore& S, Units& U, float inverseParameterCount, int32_t tests) {
  static const Layout kOutputSimplex("(15H OUTPUT SIMPLEX,10F10.3/(15X,10F10.3))");
  static const Layout kDiscrepancies(
      "(14H DISCREPANCIES,E10.3,6H  MEAN,E10.3,10H TENCYCLES,I4)");
  const int32_t parameterCount = S.parameterCount;
  std::array<float, kVectorLength> best{};
  for (int32_t j = 1; j <= parameterCount + 2; ++j) best[static_cast<size_t>(j - 1)] = S.simplex(1, j);
  U.write(S.traceUnit(), kOutputSimplex,
          {Value(std::span<const float>(best.data(), static_cast<size_t>(parameterCount + 2)))});
  const float D1 = S.simplex(1, parameterCount + 1);
  const float mean = meanExcess(S, inverseParameterCount);
  U.write(S.traceUnit(), kDiscrepancies, {Value(D1), Value(mean), Value(tests)});
}

// Refines subgroup K against the fixed part of the others; in the last
// cycle the best vertex is evaluated once more for the peak areas (the
// calculated profile is then the fixed part plus this subgroup). The best
// vertex is stored back; the constant travels in backgroundConstant, not
// in the vectors.
void refineSubgroup(PatternStore& S, Units& U, int32_t K, bool lastCycle) {
  buildFixedPart(S, K);
  const int32_t parameterCount = S.parameterCount;
  const int32_t constantSlot = S.constantSlot;
  const float inverseParameterCount = R4(LD(1.0f) / parameterCount);
  const int32_t tests = minimise(S, K, inverseParameterCount);
  writeOutcome(S, U, inverseParameterCount, tests);
  if (lastCycle) evaluateProfile(S, ProfileUse::DiscrepancyAndAreas, 1, K);
  for (int32_t j = 1; j <= parameterCount; ++j) S.subgroupVector(K, j) = S.simplex(1, j);
  S.backgroundConstant = S.simplex(1, constantSlot);
  S.subgroupVector(K, constantSlot) = 0.0f;
}

// The centroid of all vertices but the worst, summed in its row.
void formCentroid(PatternStore& S, float inverseParameterCount) {
  const int32_t parameterCount = S.parameterCount;
  const int32_t centroid = parameterCount + 2;
  for (int32_t j = 1; j <= parameterCount + 1; ++j) S.simplex(centroid, j) = 0.0f;
  for (int32_t j = 1; j <= parameterCount; ++j) {
    for (int32_t M = 1; M <= parameterCount; ++M)
      S.simplex(centroid, j) = R4(LD(S.simplex(centroid, j)) + S.simplex(M, j));
    S.simplex(centroid, j) = R4(LD(inverseParameterCount) * S.simplex(centroid, j));
  }
}

// The point a move found: its row (0: none) and the kind of move.
struct Trial {
  int32_t row;
  SimplexMove move;
};

// Reflection of the worst vertex through the centroid, then expansion or
// contraction.
Trial tryMoves(PatternStore& S, int32_t K) {
  const int32_t parameterCount = S.parameterCount;
  const int32_t vertexCount = parameterCount + 1;
  const int32_t centroid = parameterCount + 2;
  const int32_t reflected = parameterCount + 3;
  const int32_t trial = parameterCount + 4;     // expanded or contracted point
  const float D1 = S.simplex(1, vertexCount);
  const float Dw = S.simplex(vertexCount, vertexCount);
  const float Dn = S.simplex(parameterCount, vertexCount);

  for (int32_t j = 1; j <= parameterCount; ++j)
    S.simplex(reflected, j) = R4(LD(2.0f) * S.simplex(centroid, j) - S.simplex(vertexCount, j));
  const float Dr = evaluateVertex(S, reflected, K);
  if (Dr < D1) {
    // Expansion, accepted whenever it is not worse than the best vertex,
    // even though the reflected point may be better still.
    for (int32_t j = 1; j <= parameterCount; ++j)
      S.simplex(trial, j) = R4(LD(3.0f) * S.simplex(centroid, j) - LD(2.0f) * S.simplex(vertexCount, j));
    const float De = evaluateVertex(S, trial, K);
    if (De <= D1) return {trial, SimplexMove::Expanded};
    return {reflected, SimplexMove::Reflected};
  }
  if (Dr < Dn) return {reflected, SimplexMove::Reflected};
  // Contraction towards the reflected point when it beats the worst one,
  // otherwise towards the worst.
  const int32_t towards = (Dr < Dw) ? reflected : vertexCount;
  for (int32_t j = 1; j <= parameterCount; ++j)
    S.simplex(trial, j) = R4((LD(S.simplex(centroid, j)) + S.simplex(towards, j)) / LD(2.0f));
  const float Dc = evaluateVertex(S, trial, K);
  if (Dc <= Dn) return {trial, SimplexMove::Contracted};
  return {0, SimplexMove::Shrunk};
}

// Every vertex moved halfway towards the best one.
void shrinkTowardsBest(PatternStore& S) {
  const int32_t parameterCount = S.parameterCount;
  for (int32_t j = 1; j <= parameterCount; ++j)
    for (int32_t M = 1; M <= parameterCount + 1; ++M)
      S.simplex(M, j) = R4((LD(S.simplex(M, j)) + S.simplex(1, j)) / LD(2.0f));
}

// The accepted row joins the vertices in the order of discrepancy, behind
// vertices of equal discrepancy; the worst vertex drops out.
void insertVertex(PatternStore& S, int32_t accepted) {
  const int32_t parameterCount = S.parameterCount;
  const int32_t vertexCount = parameterCount + 1;
  const float Da = S.simplex(accepted, vertexCount);
  for (int32_t M = parameterCount; M >= 1; --M) {
    if (Da >= S.simplex(M, vertexCount)) {
      copyRow(S, accepted, M + 1, vertexCount);
      return;
    }
    copyRow(S, M, M + 1, vertexCount);
  }
  copyRow(S, accepted, 1, vertexCount);
}

}  // namespace

void buildStartSimplex(PatternStore& S, int32_t K) {
  const int32_t parameterCount = S.parameterCount;
  const int32_t constantSlot = S.constantSlot;
  S.simplex(1, constantSlot) = S.backgroundConstant;
  for (int32_t M = 2; M <= parameterCount + 1; ++M) copyRow(S, 1, M, parameterCount);
  // Vertex J+1 has a larger height of peak (J+1)/2, vertex J its position
  // moved by 2 points.
  const int32_t n = S.subgroupPeakCount(K);
  for (int32_t J = 1; J <= 2 * n - 1; J += 2) {
    S.simplex(J + 1, J + 1) = R4(LD(1.5f) * S.simplex(J + 1, J + 1));
    if (S.simplex(J + 1, J + 1) < LD(10.0f) * S.noiseSigma)
      S.simplex(J + 1, J + 1) = R4(LD(S.simplex(J + 1, J + 1)) + LD(5.0f) * S.noiseSigma);
    S.simplex(J, J) = R4(LD(S.simplex(J, J)) + LD(2.0f));
  }
  // Vertices constantSlot and constantSlot+1 both vary the width; no vertex varies the
  // constant, which keeps the value it starts with apart from the clamping
  // of the profile. Row vertexCount stays the start vector.
  if (S.refineWidth > 0) {
    S.simplex(constantSlot, constantSlot + 1) =
        R4(LD(1.5f) * S.simplex(constantSlot, constantSlot + 1));
    S.simplex(constantSlot + 1, constantSlot + 1) =
        R4(LD(1.2f) * S.simplex(constantSlot + 1, constantSlot + 1));
  }
  if (S.refineSkew > 0)
    S.simplex(constantSlot + 2, constantSlot + 2) =
        R4(LD(1.5f) * S.simplex(constantSlot + 2, constantSlot + 2));
  if (S.currentGroup == 1 && S.fitsAlpha2 != 0)
    S.simplex(parameterCount, parameterCount) = R4(LD(S.simplex(parameterCount, parameterCount)) + LD(0.3f));
}

void evaluateAndSortVertices(PatternStore& S, int32_t K) {
  const int32_t vertexCount = S.parameterCount + 1;
  for (int32_t L = 1; L <= vertexCount; ++L) evaluateVertex(S, L, K);
  // Selection by exchange; only a strictly smaller value replaces the
  // candidate, so the earliest of equal rows is taken.
  for (int32_t I = 1; I <= S.parameterCount; ++I) {
    int32_t best = I;
    for (int32_t M = I + 1; M <= vertexCount; ++M)
      if (S.simplex(M, vertexCount) < S.simplex(best, vertexCount)) best = M;
    if (best != I)
      for (int32_t j = 1; j <= vertexCount; ++j) std::swap(S.simplex(I, j), S.simplex(best, j));
  }
}

SimplexMove moveSimplex(PatternStore& S, int32_t K, float inverseParameterCount) {
  formCentroid(S, inverseParameterCount);
  const Trial found = tryMoves(S, K);
  if (found.row == 0) {
    shrinkTowardsBest(S);
    return SimplexMove::Shrunk;
  }
  insertVertex(S, found.row);
  return found.move;
}

void refineBySimplex(PatternStore& S, Units& U, int32_t cycles, const SubgroupOrder& order) {
  S.windowPointCount = S.windowEnd - S.windowBegin + 1;
  S.backgroundConstant = 0.0f;
  if (cycles <= 0 || S.subgroupCount <= 0) return;
  refuseBeyondTables(S, order);
  for (int32_t cycle = 1; cycle <= cycles; ++cycle)
    for (int32_t KK = 1; KK <= S.subgroupCount; ++KK)
      refineSubgroup(S, U, order(KK), cycle == cycles);
}

}  // namespace draveko
