// Common half width and heights of the peaks of one group.
//
// The peak shape is the squared Lorentzian f(d) = 1 / (1 + C d^2)^2 with
// C = 0.4142 / W^2: it falls to half its height at d = +-W, and the area of
// a peak of height H is H W / 0.4097.
#include "detect/half_widths.h"

#include <array>
#include <string>

#include "detect/working_pattern.h"
#include "records/arith.h"

namespace draveko {

namespace {

constexpr int kMaxFit = 8;  // order of the height system

// Profile value at distance d for the width constant C.
float profile(float C, LD d) {
  const LD t = LD(1.0f) + LD(C) * (d * d);
  return R4(LD(1.0f) / (t * t));
}

// A fitted height that is negative, or not a number, is a failed fit.
bool anyFailedFit(const PatternStore& S) {
  for (int32_t K = 1; K <= S.candidateCount; ++K)
    if (!(S.candidates(3, K) >= 0.0f)) return true;
  return false;
}

// Height = |fitted height| with the sign of the old height (an old height
// of 0 counts as positive): a truncated peak keeps its mark.
void takeFittedHeights(PatternStore& S) {
  for (int32_t K = 1; K <= S.candidateCount; ++K) {
    const float h = R4(fabsl(LD(S.candidates(3, K))));
    S.candidates(2, K) = S.candidates(2, K) < 0.0f ? -h : h;
  }
}

}  // namespace

void HWIDTH(PatternStore& S, float W0, int32_t IG) {
  const float AREA = S.groups(3, IG);
  bool TRUNC = false;
  for (int32_t K = 1; K <= S.candidateCount; ++K)
    if (S.candidates(2, K) < 0.0f) TRUNC = true;

  // Lone peak: the width follows from the area and the height. A height of
  // 0 gives no width: the expected width W0 is taken.
  if (!TRUNC && S.candidateCount == 1) {
    const float H = S.candidates(2, 1);
    const float W = H != 0.0f ? R4(LD(0.4097f) * LD(AREA) / LD(H)) : W0;
    S.candidates(3, 1) = W;
    return;
  }

  // Trial widths W0, W0/2 ... W0/16; after the fifth failure W0 is taken
  // without a fit. (The trial count stops the halving for a W0 that no
  // comparison can settle.)
  float W = W0;
  bool fitted = true;
  for (int trial = 1;; ++trial) {
    HEIGHT(S, W);
    if (!anyFailedFit(S)) break;
    if (LD(0.1f) * LD(W0) >= LD(W) || trial >= 5) {
      W = W0;
      fitted = false;
      break;
    }
    W = R4(LD(W) * LD(0.5f));
  }

  if (fitted) {
    takeFittedHeights(S);
    if (!TRUNC) {
      // Re-estimate the width from the area and the sum of the fitted
      // heights, at most 5 passes.
      float WP = W;
      float W1 = W;
      bool settled = false;
      for (int pass = 1; pass <= 5; ++pass) {
        float SUM = 0.0f;
        for (int32_t K = 1; K <= S.candidateCount; ++K) SUM = R4(LD(SUM) + LD(S.candidates(3, K)));
        // All fitted heights 0: no width follows; W and the heights stand,
        // as after a failed fit.
        if (SUM == 0.0f) break;
        W1 = R4(LD(0.4097f) * LD(AREA) / LD(SUM));
        HEIGHT(S, W1);
        if (anyFailedFit(S)) break;  // W and the heights above stand
        float R = R4(LD(W1) / LD(WP));
        if (R < 1.0f) R = R4(LD(1.0f) / LD(R));
        if (R < 1.05f || pass == 5) {
          settled = true;
          break;
        }
        WP = W1;
      }
      if (settled) {
        W = W1;
        takeFittedHeights(S);
      }
    }
  }

  for (int32_t K = 1; K <= S.candidateCount; ++K) S.candidates(3, K) = W;
}

void HEIGHT(PatternStore& S, float W) {
  const int32_t N = S.candidateCount;
  if (N <= 0) return;
  // The caller splits every group above 8 peaks.
  if (N > kMaxFit)
    fail("HEIGHT: " + std::to_string(N) + " peaks do not fit the 8 by 8 height system",
         kExitInternal);

  std::array<float, kMaxFit * kMaxFit> A{};  // A(K,J) = A[(J-1)*8 + K-1]
  std::array<float, kMaxFit> B{};
  std::array<int32_t, kMaxFit> L{}, M{};
  auto a = [&A](int32_t k, int32_t j) -> float& {
    return A[static_cast<size_t>((j - 1) * kMaxFit + (k - 1))];
  };

  const float C = R4(LD(0.4142f) / (LD(W) * LD(W)));
  const int32_t ntr = usableTruncationCount(S);
  for (int32_t K = 1; K <= N; ++K) {
    float PK = R4(fabsl(LD(S.candidates(1, K))));
    int32_t IK = INT(LD(PK) + LD(0.5f));
    for (int32_t J = 1; J <= N; ++J)
      a(K, J) = J == K ? 1.0f : profile(C, LD(PK) - fabsl(LD(S.candidates(1, J))));
    if (S.candidates(2, K) < 0.0f) {
      // A truncated peak's equation is written for the second point after
      // its truncation interval. A peak in no interval, or whose interval
      // ends less than 2 points before the end of the store, keeps its own
      // equation.
      for (int32_t j = 1; j <= ntr; ++j) {
        if (S.truncations(1, j) <= IK && IK <= S.truncations(2, j)) {
          if (S.truncations(2, j) > kMaxPoints - 2) break;
          IK = S.truncations(2, j) + 2;
          PK = FLOAT(IK);
          for (int32_t J = 1; J <= N; ++J) a(K, J) = profile(C, LD(PK) - fabsl(LD(S.candidates(1, J))));
          break;
        }
      }
    }
    B[static_cast<size_t>(K - 1)] = workingIntensityAt(S, IK);
  }

  float D = 0.0f;
  ARRAY(2, N, N, kMaxFit, kMaxFit, A.data(), A.data());
  MINV(A.data(), N, D, L.data(), M.data());
  ARRAY(1, N, N, kMaxFit, kMaxFit, A.data(), A.data());

  // A singular system (two equations alike, e.g. two peaks at one
  // position) gives no heights: every fitted height is -1, which the
  // caller takes as a failed fit.
  if (D == 0.0f) {
    for (int32_t K = 1; K <= N; ++K) S.candidates(3, K) = -1.0f;
    return;
  }
  for (int32_t K = 1; K <= N; ++K) {
    float H = 0.0f;
    for (int32_t J = 1; J <= N; ++J) H = R4(LD(H) + LD(a(K, J)) * LD(B[static_cast<size_t>(J - 1)]));
    S.candidates(3, K) = H;
  }
}

void MINV(float* A, int32_t N, float& D, int32_t* L, int32_t* M) {
  // A(r,c) is A[(c-1)*N + r-1].
  auto a = [A, N](int32_t r, int32_t c) -> float& {
    return A[static_cast<size_t>((c - 1) * N + (r - 1))];
  };
  D = 1.0f;
  for (int32_t K = 1; K <= N; ++K) {
    // Complete pivoting: the first element of largest magnitude, by
    // columns.
    int32_t& LK = L[K - 1];
    int32_t& MK = M[K - 1];
    LK = K;
    MK = K;
    float BIG = a(K, K);
    for (int32_t c = K; c <= N; ++c)
      for (int32_t r = K; r <= N; ++r)
        if (fabsl(LD(BIG)) < fabsl(LD(a(r, c)))) {
          BIG = a(r, c);
          LK = r;
          MK = c;
        }
    // Interchanges; the value moved out of row / column K is negated.
    if (LK > K) {
      for (int32_t c = 1; c <= N; ++c) {
        const float hold = -a(K, c);
        a(K, c) = a(LK, c);
        a(LK, c) = hold;
      }
    }
    if (MK > K) {
      for (int32_t r = 1; r <= N; ++r) {
        const float hold = -a(r, K);
        a(r, K) = a(r, MK);
        a(r, MK) = hold;
      }
    }
    if (fabsl(LD(BIG)) <= LD(1.0E-4f)) {
      D = 0.0f;
      return;
    }
    for (int32_t r = 1; r <= N; ++r)
      if (r != K) a(r, K) = R4(LD(a(r, K)) / (-LD(BIG)));
    for (int32_t r = 1; r <= N; ++r) {
      if (r == K) continue;
      const float hold = a(r, K);
      for (int32_t c = 1; c <= N; ++c)
        if (c != K) a(r, c) = R4(LD(hold) * LD(a(K, c)) + LD(a(r, c)));
    }
    for (int32_t c = 1; c <= N; ++c)
      if (c != K) a(K, c) = R4(LD(a(K, c)) / LD(BIG));
    D = R4(LD(D) * LD(BIG));
    a(K, K) = R4(LD(1.0f) / LD(BIG));
  }
  // Undo the interchanges, last first.
  for (int32_t K = N - 1; K >= 1; --K) {
    const int32_t I = L[K - 1];
    if (I > K) {
      for (int32_t r = 1; r <= N; ++r) {
        const float hold = a(r, K);
        a(r, K) = -a(r, I);
        a(r, I) = hold;
      }
    }
    const int32_t J = M[K - 1];
    if (J > K) {
      for (int32_t c = 1; c <= N; ++c) {
        const float hold = a(K, c);
        a(K, c) = -a(J, c);
        a(J, c) = hold;
      }
    }
  }
}

void ARRAY(int32_t MODE, int32_t I, int32_t J, int32_t N, int32_t M, float* S, float* D) {
  (void)M;  // the second dimension of D is not needed
  // Element (r,c): S[(c-1)*I + r-1] compactly, D[(c-1)*N + r-1] in the
  // larger array. The copy orders let S and D be the same storage (I <= N).
  if (MODE <= 1) {
    for (int32_t c = J; c >= 1; --c)
      for (int32_t r = I; r >= 1; --r)
        D[static_cast<size_t>((c - 1) * N + (r - 1))] = S[static_cast<size_t>((c - 1) * I + (r - 1))];
  } else {
    for (int32_t c = 1; c <= J; ++c)
      for (int32_t r = 1; r <= I; ++r)
        S[static_cast<size_t>((c - 1) * I + (r - 1))] = D[static_cast<size_t>((c - 1) * N + (r - 1))];
  }
}

}  // namespace draveko
