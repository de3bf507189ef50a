// STORE: the refined peaks of a group become reflections of the reflection
// table, with their share of the observed group area, and the group's two
// summary records (positions in points, then in degrees two-theta) go to
// the listing.
#include "report/group_store.h"

#include <vector>

#include "records/arith.h"

namespace draveko {

namespace {
constexpr int kMaxReflections = 200;  // entries of REFL, REFAR, REFHS
}  // namespace

void STORE(PatternStore& S, Units& U, float& REFLIN, float& STEPW) {
  static const Layout kEndPoints(
      "(6H END  ,F5.2,F5.1,F13.2,4(F9.2,2F7.1)/29X,4(F9.2,2F7.1))");
  static const Layout kEndDegrees(
      "(6H END  ,F5.4,F5.1,F13.2,4(F9.4,2F7.1)/29X,4(F9.4,2F7.1))");

  const int32_t N0 = S.NREF;
  const int32_t IPG = S.IPG;
  const float OBSAR = S.PGRP(3, IPG);

  // Calculated area of the whole group and its ratio to the observed area.
  float SUMAR = 0.0f;
  for (int32_t K = 1; K <= S.NSUB; ++K)
    for (int32_t J = 1; J <= S.NPSUB(K); ++J) SUMAR = R4(LD(SUMAR) + S.PKAREA(J, K));
  // A group without observed area has no ratio: ARAT is then 0, and with a
  // ratio of 0 the peaks keep their calculated areas unscaled.
  S.ARAT = OBSAR != 0.0f ? R4(LD(SUMAR) / OBSAR) : 0.0f;
  S.HWAVG = 0.0f;

  for (int32_t K = 1; K <= S.NSUB; ++K) {
    const int32_t n = S.NPSUB(K);
    if (S.IWIDRF == 1) S.WPAR = S.SPAR(K, 2 * n + 2);
    // A width parameter of 0 gives no finite half width: the half width in
    // force is kept.
    if (S.WPAR != 0.0f) S.HWG = R4(sqrtl(fabsl(LD(0.4142f) / S.WPAR)));
    S.HWAVG = R4(LD(S.HWAVG) + S.HWG);
    if (S.ISKWRF == 1) S.SKWC = S.SPAR(K, 2 * n + 2 + S.IWIDRF);
    const float T = R4(LD(S.TANTH) * S.SKWC);

    for (int32_t J = 1; J <= n; ++J) {
      // A full table takes no further reflections; the peaks beyond it are
      // left out of the table and of the summary records.
      if (S.NREF >= kMaxReflections) break;
      S.NREF = S.NREF + 1;
      const int32_t R = S.NREF;
      S.REFAR(R) = S.ARAT != 0.0f ? R4(LD(S.PKAREA(J, K)) / S.ARAT) : S.PKAREA(J, K);
      S.REFL(1, R) = S.SPAR(K, 2 * J - 1);
      const int32_t IP = INT(LD(S.REFL(1, R)) + LD(0.5f));
      // A position off the pattern has no data point to compare: unsigned.
      const bool saturated = IP >= 1 && IP <= kMaxPoints && S.YSMO(IP) > S.SATLEV;
      S.REFL(2, R) = saturated ? -S.SPAR(K, 2 * J) : S.SPAR(K, 2 * J);
      S.REFL(3, R) = 0.0f;
      S.REFHS(1, R) = S.HWG;
      S.REFHS(2, R) = T;
    }
  }

  if (S.NSUB > 0) S.HWAVG = R4(LD(S.HWAVG) / FLOAT(S.NSUB));
  if (OBSAR != 0.0f) S.ARAT = R4(LD(S.ARAT) + LD(FLOAT(S.NPT)) * S.CONST / OBSAR);

  std::vector<Value> vals;
  auto summary = [&](const Layout& layout) {
    vals.clear();
    vals.emplace_back(S.HWAVG);
    vals.emplace_back(S.CONST);
    vals.emplace_back(S.ARAT);
    for (int32_t R = N0 + 1; R <= S.NREF; ++R) {
      vals.emplace_back(S.REFL(1, R));
      vals.emplace_back(S.REFL(2, R));
      vals.emplace_back(S.REFAR(R));
    }
    U.write(S.IOPAR(4), layout, vals);
  };

  summary(kEndPoints);

  for (int32_t R = N0 + 1; R <= S.NREF; ++R) {
    S.REFL(1, R) = R4((LD(S.REFL(1, R)) - S.POSREF) * STEPW + REFLIN);
    S.REFHS(1, R) = R4(LD(STEPW) * S.REFHS(1, R));
  }
  S.HWAVG = R4(LD(S.HWAVG) * STEPW);

  summary(kEndDegrees);
}

}  // namespace draveko
