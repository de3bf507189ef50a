// Downhill simplex refinement of one peak group, subgroup by subgroup: while
// one subgroup's vector is varied, the profile of all the others is held in
// YFIX. The pass over the subgroups is repeated NCYC times.
//
// Simplex table VERT(27,24) for a subgroup with NPAR parameters and
// NV = NPAR + 1 vertices: rows 1 .. NV the vertices sorted by discrepancy
// (column NV), row NPAR+2 the centroid, NPAR+3 the reflected point, NPAR+4
// the expanded or contracted point. VERT(1, NPAR+2) carries the subgroup's
// alpha2 shift; rows move over columns 1 .. NV only, so it stays put.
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
constexpr int kTestsPerVertex = 3;      // at most 3*NV convergence tests
constexpr float kConvergence = 1.0e-5f;

// NPAR of subgroup K as the refinement lays out its vector.
int32_t parameterCount(const PatternStore& S, int32_t K) {
  int32_t npar = 2 * S.subgroupPeakCount(K) + 1 + S.refineWidth + S.refineSkew;
  if (S.currentGroup == 1 && S.fitsAlpha2 == 1) npar += 1;
  return npar;
}

// The tables hold a 500-point window, 5 subgroups of at most 8 peaks
// (PKAREA) and vectors with NPAR + 4 <= 27 rows and NPAR + 2 <= 24 columns
// of VERT; ISEQ must name every subgroup (otherwise the cyclic visit of the
// fixed part never returns to it). A refinement asked for beyond that is
// refused before anything is changed: the run ends with a clear message.
void checkLimits(const PatternStore& S) {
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
    const int32_t npar = parameterCount(S, K);
    if (npar < 1 || npar + 4 > kSimplexRows || npar + 2 > kVectorLength)
      refuse("subgroup " + std::to_string(K) + " has " + std::to_string(npar) +
             " parameters, more than the simplex table holds");
    const int32_t seq = S.refineOrder(K);
    if (seq < 1 || seq > S.subgroupCount)
      refuse("order of refinement names subgroup " + std::to_string(seq) + " of " +
             std::to_string(S.subgroupCount));
  }
}

// Evaluates row L (mode as set) and returns its discrepancy.
float evaluateRow(PatternStore& S, int32_t L) {
  S.evaluatedVertex = L;
  evaluateProfile(S);
  return S.simplex(L, S.parameterCount + 1);
}

void copyRow(PatternStore& S, int32_t from, int32_t to, int32_t ncols) {
  for (int32_t j = 1; j <= ncols; ++j) S.simplex(to, j) = S.simplex(from, j);
}

// Mean excess of the discrepancies of rows 1 .. NPAR over the best one.
float meanExcess(const PatternStore& S, float RNPAR) {
  const int32_t NV = S.parameterCount + 1;
  const float D1 = S.simplex(1, NV);
  float sum = 0.0f;
  for (int32_t M = 1; M <= S.parameterCount; ++M) sum = R4(LD(sum) + (LD(S.simplex(M, NV)) - D1));
  const float MEAN = R4(LD(RNPAR) * sum);
  return MEAN;
}

// Steps 3 to 9 for subgroup K.
void refineSubgroup(PatternStore& S, Units& U, int32_t K, bool lastCycle) {
  static const Layout kOutputSimplex("(15H OUTPUT SIMPLEX,10F10.3/(15X,10F10.3))");
  static const Layout kDiscrepancies(
      "(14H DISCREPANCIES,E10.3,6H  MEAN,E10.3,10H TENCYCLES,I4)");

  S.currentSubgroup = K;

  // Fixed part: the other subgroups, visited cyclically after K; the visit
  // ends on K itself, leaving its vector in row 1 and its counts in NCON,
  // NPAR. Each evaluation here leaves that subgroup's clamped constant in
  // CONST, which is what the start simplex then takes.
  for (int32_t I = 1; I <= S.windowPointCount; ++I) S.fixedProfile(I) = 0.0f;
  S.evaluationMode = 2;
  int32_t K2 = K;
  for (;;) {
    K2 = (K2 == S.subgroupCount) ? 1 : K2 + 1;
    S.constantSlot = 2 * S.subgroupPeakCount(K2) + 1;
    S.parameterCount = parameterCount(S, K2);
    for (int32_t j = 1; j <= S.parameterCount + 2; ++j) S.simplex(1, j) = S.subgroupVector(K2, j);
    if (K2 == K) break;
    S.evaluatedVertex = 1;
    evaluateProfile(S);
  }

  const int32_t NPAR = S.parameterCount;
  const int32_t NCON = S.constantSlot;
  const int32_t NV = NPAR + 1;
  const float RNPAR = R4(LD(1.0f) / NPAR);
  int32_t iterations = 0;
  int32_t TENCYCLES = 0;
  int32_t shrinks = 0;
  simplexStart(S, K);
  simplexEvaluateAndSort(S);
  for (;;) {
    ++iterations;
    if (simplexIteration(S, RNPAR) == SimplexMove::Shrunk) {
      ++shrinks;
      if (shrinks >= kMaxShrinks) break;
      simplexEvaluateAndSort(S);
      continue;
    }
    // Convergence test every ten iterations, at most 3*NV tests.
    if (iterations < kIterationsPerTest) continue;
    iterations = 0;
    ++TENCYCLES;
    const float MEAN = meanExcess(S, RNPAR);
    if (MEAN < kConvergence || TENCYCLES >= kTestsPerVertex * NV) break;
  }

  // End of the subgroup refinement: the best vertex (with its discrepancy
  // and the alpha2 shift) and the state of the table, however it ended.
  std::array<float, kVectorLength> best{};
  for (int32_t j = 1; j <= NPAR + 2; ++j) best[static_cast<size_t>(j - 1)] = S.simplex(1, j);
  U.write(S.traceUnit(), kOutputSimplex,
          {Value(std::span<const float>(best.data(), static_cast<size_t>(NPAR + 2)))});
  const float D1 = S.simplex(1, NV);
  const float MEAN = meanExcess(S, RNPAR);
  U.write(S.traceUnit(), kDiscrepancies, {Value(D1), Value(MEAN), Value(TENCYCLES)});
  S.evaluationMode = 5;
  S.evaluatedVertex = 1;
  if (lastCycle) evaluateProfile(S);  // peak areas; YCALC = fixed part + this subgroup

  // Store back; the constant travels in CONST, not in the vectors.
  for (int32_t j = 1; j <= NPAR; ++j) S.subgroupVector(K, j) = S.simplex(1, j);
  S.backgroundConstant = S.simplex(1, NCON);
  S.subgroupVector(K, NCON) = 0.0f;
}

}  // namespace

void simplexStart(PatternStore& S, int32_t K) {
  const int32_t NPAR = S.parameterCount;
  const int32_t NCON = S.constantSlot;
  const int32_t NV = NPAR + 1;
  S.evaluationMode = 1;
  S.simplex(1, S.constantSlot) = S.backgroundConstant;
  for (int32_t M = 2; M <= NV; ++M) copyRow(S, 1, M, NPAR);
  // Vertex J+1 has a larger height of peak (J+1)/2, vertex J its position
  // moved by 2 points.
  const int32_t n = S.subgroupPeakCount(K);
  for (int32_t J = 1; J <= 2 * n - 1; J += 2) {
    S.simplex(J + 1, J + 1) = R4(LD(1.5f) * S.simplex(J + 1, J + 1));
    if (S.simplex(J + 1, J + 1) < LD(10.0f) * S.noiseSigma)
      S.simplex(J + 1, J + 1) = R4(LD(S.simplex(J + 1, J + 1)) + LD(5.0f) * S.noiseSigma);
    S.simplex(J, J) = R4(LD(S.simplex(J, J)) + LD(2.0f));
  }
  // Vertices NCON and NCON+1 both vary the width; no vertex varies the
  // constant, which keeps the value it starts with apart from the clamping
  // of the profile. Row NV stays the start vector.
  if (S.refineWidth > 0) {
    S.simplex(NCON, NCON + 1) = R4(LD(1.5f) * S.simplex(NCON, NCON + 1));
    S.simplex(NCON + 1, NCON + 1) = R4(LD(1.2f) * S.simplex(NCON + 1, NCON + 1));
  }
  if (S.refineSkew > 0) S.simplex(NCON + 2, NCON + 2) = R4(LD(1.5f) * S.simplex(NCON + 2, NCON + 2));
  if (S.currentGroup == 1 && S.fitsAlpha2 != 0) S.simplex(NPAR, NPAR) = R4(LD(S.simplex(NPAR, NPAR)) + LD(0.3f));
}

void simplexEvaluateAndSort(PatternStore& S) {
  const int32_t NV = S.parameterCount + 1;
  for (int32_t L = 1; L <= NV; ++L) evaluateRow(S, L);
  // Selection by exchange; only a strictly smaller value replaces the
  // candidate, so the earliest of equal rows is taken.
  for (int32_t I = 1; I <= S.parameterCount; ++I) {
    int32_t best = I;
    for (int32_t M = I + 1; M <= NV; ++M)
      if (S.simplex(M, NV) < S.simplex(best, NV)) best = M;
    if (best != I)
      for (int32_t j = 1; j <= NV; ++j) std::swap(S.simplex(I, j), S.simplex(best, j));
  }
}

SimplexMove simplexIteration(PatternStore& S, float RNPAR) {
  const int32_t NPAR = S.parameterCount;
  const int32_t NV = NPAR + 1;
  const int32_t C = NPAR + 2;   // centroid row
  const int32_t Rr = NPAR + 3;  // reflected point
  const int32_t Ex = NPAR + 4;  // expanded or contracted point
  const float D1 = S.simplex(1, NV);
  const float Dw = S.simplex(NV, NV);
  const float Dn = S.simplex(NPAR, NV);

  // Centroid of all vertices but the worst, summed in the table.
  for (int32_t j = 1; j <= NV; ++j) S.simplex(C, j) = 0.0f;
  for (int32_t j = 1; j <= NPAR; ++j) {
    for (int32_t M = 1; M <= NPAR; ++M) S.simplex(C, j) = R4(LD(S.simplex(C, j)) + S.simplex(M, j));
    S.simplex(C, j) = R4(LD(RNPAR) * S.simplex(C, j));
  }

  // Reflection of the worst vertex.
  for (int32_t j = 1; j <= NPAR; ++j) S.simplex(Rr, j) = R4(LD(2.0f) * S.simplex(C, j) - S.simplex(NV, j));
  const float Dr = evaluateRow(S, Rr);

  int32_t accepted = 0;
  SimplexMove move = SimplexMove::Reflected;
  if (Dr < D1) {
    // Expansion, accepted whenever it is not worse than the best vertex,
    // even though the reflected point may be better still.
    for (int32_t j = 1; j <= NPAR; ++j)
      S.simplex(Ex, j) = R4(LD(3.0f) * S.simplex(C, j) - LD(2.0f) * S.simplex(NV, j));
    const float De = evaluateRow(S, Ex);
    if (De <= D1) {
      accepted = Ex;
      move = SimplexMove::Expanded;
    } else {
      accepted = Rr;
    }
  } else if (Dr < Dn) {
    accepted = Rr;
  } else {
    // Contraction towards the reflected point when it beats the worst one,
    // otherwise towards the worst.
    const int32_t B = (Dr < Dw) ? Rr : NV;
    for (int32_t j = 1; j <= NPAR; ++j)
      S.simplex(Ex, j) = R4((LD(S.simplex(C, j)) + S.simplex(B, j)) / LD(2.0f));
    const float Dc = evaluateRow(S, Ex);
    if (Dc <= Dn) {
      accepted = Ex;
      move = SimplexMove::Contracted;
    }
  }

  if (accepted == 0) {
    // Shrink every vertex halfway towards the best one.
    for (int32_t j = 1; j <= NPAR; ++j)
      for (int32_t M = 1; M <= NV; ++M)
        S.simplex(M, j) = R4((LD(S.simplex(M, j)) + S.simplex(1, j)) / LD(2.0f));
    return SimplexMove::Shrunk;
  }

  // Insertion: the worst vertex drops out; a new point goes behind
  // vertices of equal discrepancy.
  const float Da = S.simplex(accepted, NV);
  for (int32_t M = NPAR; M >= 1; --M) {
    if (Da >= S.simplex(M, NV)) {
      copyRow(S, accepted, M + 1, NV);
      return move;
    }
    copyRow(S, M, M + 1, NV);
  }
  copyRow(S, accepted, 1, NV);
  return move;
}

void SIMPLX(PatternStore& S, Units& U, int32_t NCYC) {
  S.windowPointCount = S.windowEnd - S.windowBegin + 1;
  S.backgroundConstant = 0.0f;
  if (NCYC <= 0 || S.subgroupCount <= 0) return;
  checkLimits(S);
  for (int32_t ICYC = 1; ICYC <= NCYC; ++ICYC) {
    for (int32_t KK = 1; KK <= S.subgroupCount; ++KK) {
      refineSubgroup(S, U, S.refineOrder(KK), ICYC == NCYC);
    }
  }
}

}  // namespace draveko
