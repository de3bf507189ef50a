// Clipped tops (KNOT) and maxima missed by the second derivative (EXTREM).
//
// Both work on the working peak list of the group being detected. A
// negative position marks a position taken from the data, a negative height
// a truncated peak.
#include "detect/truncated_tops.h"

#include <array>

#include "detect/pattern_point.h"
#include "records/arith.h"

namespace draveko {

namespace {

constexpr int kMaxMaxima = 20;  // maxima EXTREM keeps per group

// Height of a clipped top: the intensity at the clipping level, scaled by
// W2 / (W2 - width of the clipped stretch), the denominator at least 1.
float clippedHeight(float W2, float width, float Y) {
  float T = R4(LD(W2) - LD(width));
  if (T < 1.0f) T = 1.0f;
  return R4(-(LD(W2) / LD(T)) * LD(Y));
}

// The centre of a truncation interval, marked as taken from the data.
float centreMark(int32_t lower, int32_t upper) {
  return R4(LD(-0.5f) * (LD(FLOAT(lower)) + LD(FLOAT(upper))));
}

}  // namespace

void KNOT(PatternStore& S, float W) {
  const float W2 = R4(LD(2.0f) * LD(W));
  const int32_t ntr = usableTruncationCount(S);

  // Phase 1: two neighbouring candidates in one truncation interval become
  // one. With fewer than two rows there is no pair.
  if (S.candidateCount >= 2) {
    int32_t K = 2;
    for (;;) {
      // The signed positions: a row merged before (negative position) is
      // never merged again.
      const int32_t I1 = INT(LD(S.candidates(1, K - 1)) + LD(1.5f));
      const int32_t I2 = INT(LD(S.candidates(1, K)) - LD(0.5f));
      const float D = R4(LD(I2) - LD(I1));
      if (!(D > 100.0f)) {
        int32_t J = 0;
        for (int32_t j = 1; j <= ntr; ++j) {
          if (I2 <= S.truncations(2, j)) {
            J = j;
            break;
          }
        }
        if (J == 0) break;  // no later pair can lie in an interval
        if (I1 >= S.truncations(1, J)) {
          S.candidates(1, K - 1) = centreMark(I1, I2);
          S.candidates(2, K - 1) = clippedHeight(W2, D, ysmoAt(S, I1));
          for (int32_t r = K; r < S.candidateCount; ++r) {
            S.candidates(1, r) = S.candidates(1, r + 1);
            S.candidates(2, r) = S.candidates(2, r + 1);
          }
          --S.candidateCount;
          --K;
        }
      }
      if (K < S.candidateCount) {
        ++K;
      } else {
        break;
      }
    }
  }

  // Phase 2: a single candidate within 2 points of a truncation interval
  // moves to the interval's centre.
  const int32_t n = S.candidateCount;
  for (int32_t K = 1; K <= n; ++K) {
    if (!(S.candidates(2, K) > 0.0f)) continue;
    const int32_t IK = INT(S.candidates(1, K));
    int32_t J = 0;
    for (int32_t j = 1; j <= ntr; ++j) {
      if (S.truncations(2, j) + 2 >= IK) {
        J = j;
        break;
      }
    }
    if (J == 0) return;
    const int32_t lower = S.truncations(1, J), upper = S.truncations(2, J);
    if (lower - 2 > IK) continue;
    const int32_t NW = upper - lower + 1;
    S.candidates(1, K) = centreMark(lower, upper);
    S.candidates(2, K) = clippedHeight(W2, FLOAT(NW), ysmoAt(S, IK));
  }
}

void EXTREM(PatternStore& S, Units& U, int32_t IG) {
  static const Layout kAdded("(54H0A PEAK WAS ADDED BY THE ROUTINE EXTREM TO PEAK GROUP ,I4)");
  const int32_t ntr = usableTruncationCount(S);

  const int32_t IB = INT(S.groups(1, IG));
  const int32_t IE = INT(S.groups(2, IG));
  const float T2 = R4(LD(2.0f) * LD(S.noiseSigma));

  // The confirmed maxima; room for 20 (a group with more maxima has far
  // more peaks than it may keep and is split; further maxima are ignored).
  std::array<int32_t, kMaxMaxima> maxima{};
  int nmax = 0;
  auto record = [&](int32_t I) {
    if (nmax < kMaxMaxima) maxima[static_cast<size_t>(nmax++)] = I;
  };

  bool climbing = true;
  float VMAX = ysmoAt(S, IB);
  float VMIN = 0.0f;
  int32_t IMAX = IB;
  for (int32_t I = IB; I <= IE; ++I) {
    const float Y = ysmoAt(S, I);
    // On a switch the same point is taken by the other state; as T2 is
    // never negative it cannot switch back at once, so only the other
    // state's running extreme is updated.
    if (climbing) {
      if (Y < LD(VMAX) - LD(T2)) {
        // A maximum inside a truncated stretch is not recorded.
        int32_t J = 0;
        for (int32_t j = 1; j <= ntr; ++j) {
          if (IMAX <= S.truncations(2, j)) {
            J = j;
            break;
          }
        }
        if (!(J != 0 && S.truncations(1, J) <= IMAX)) record(IMAX);
        climbing = false;
        VMIN = VMAX;
        if (Y <= VMIN) VMIN = Y;
      } else if (Y >= VMAX) {
        VMAX = Y;
        IMAX = I;
      }
    } else {
      if (Y > LD(VMIN) + LD(T2)) {
        climbing = true;
        VMAX = VMIN;
        if (Y >= VMAX) {
          VMAX = Y;
          IMAX = I;
        }
      } else if (Y <= VMIN) {
        VMIN = Y;
      }
    }
  }
  // Still climbing at the group's end: its last maximum counts, without
  // the truncation test.
  if (climbing) record(IMAX);

  if (nmax == 0) return;

  // Lone peak: the data's maximum gives the height, and the position too
  // when the estimate was weak.
  if (nmax == 1 && S.candidateCount <= 1) {
    const int32_t I = maxima[0];
    if (fabsl(LD(S.candidates(2, 1))) <= LD(10.0f) * LD(S.noiseSigma)) S.candidates(1, 1) = -FLOAT(I);
    S.candidates(2, 1) = ysmoAt(S, I);
  }

  for (int m = 0; m < nmax; ++m) {
    const int32_t I = maxima[static_cast<size_t>(m)];
    int32_t K = 0;
    for (int32_t k = 1; k <= S.candidateCount; ++k) {
      if (fabsl(LD(S.candidates(1, k))) >= LD(FLOAT(I - 4))) {
        K = k;
        break;
      }
    }
    if (K != 0 && fabsl(LD(S.candidates(1, K))) < LD(FLOAT(I + 4))) continue;  // already represented
    // The list is full: the maximum is not added (such a group is split
    // and detected again).
    if (S.candidateCount >= kMaxCandidates) continue;
    int32_t place = S.candidateCount + 1;
    if (K != 0) {
      for (int32_t r = S.candidateCount; r >= K; --r) {
        S.candidates(1, r + 1) = S.candidates(1, r);
        S.candidates(2, r + 1) = S.candidates(2, r);
      }
      place = K;
    }
    S.candidates(1, place) = -FLOAT(I);
    S.candidates(2, place) = ysmoAt(S, I);
    ++S.candidateCount;
    U.write(S.listingUnit(), kAdded, {Value(IG)});
  }
}

}  // namespace draveko
