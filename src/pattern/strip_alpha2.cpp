// Alpha2 stripping by the Rachinger method: walking upward in angle, every
// point loses FRNL times the already stripped intensity one alpha1-alpha2
// separation lower. The generated alpha1 pattern goes to YSMO.
#include "pattern/strip_alpha2.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "records/arith.h"
#include "records/fail.h"

namespace draveko {

namespace {

constexpr int kFirstStep = 151;  // first measured point; 1..150 are the lead-in
constexpr int kBlock = 20;       // the separation is interpolated linearly over 20 points
constexpr int kPlotColumns = 120;

// Theta of point I in radians: two-theta REFLIN + (I - 51) * STEPW, halved.
LD theta(int32_t I, float REFLIN, float STEPW, float PI) {
  return (LD(REFLIN) + LD(FLOAT(I - 51)) * STEPW) * PI / LD(360.0f);
}

// Theta distance between an alpha2 line at theta TH and its alpha1 line.
LD SEP(LD TH, float QLABDA) { return TH - asinl(LD(QLABDA) * sinl(TH)); }

}  // namespace

void RACHCR(PatternStore& S, Units& U, float& STEPW, float& REFLIN, float& QLABDA, float& FRNL,
            float& DLOL) {
  static const Layout kTitle("(1H0,A80)");
  static const Layout kStartsAt("(' ALPHA2-STRIPPING STARTS AT',I5)");
  static const Layout kPlotLine("(1H ,F7.3,120A1)");
  static const Layout kSummary(
      "('0*****  SUBROUTINE RACHST HAS BEEN EXECUTED FOR THE',' A1-PROFILE OF *****'/1X,A80/8X,"
      "'FRNL,QLABDA,START,STOP,STEPW'/1X,F8.4,F9.6,2I5,F8.4)");
  const int32_t LIST = S.listingUnit();

  // Every angle and separation below is counted in steps of STEPW; a step
  // that is not a positive number leaves no angle scale to strip on.
  if (!(STEPW > 0.0f) || !std::isfinite(STEPW))
    fail("alpha2 stripping: the step width " + std::to_string(STEPW) +
             " is not a positive number of degrees",
         kExitParameter);

  const float PI = R4(LD(4.0f) * atanl(LD(1.0f)));
  const float RADDEG = R4(LD(45.0f) / atanl(LD(1.0f)));
  const float DTH = R4(LD(STEPW) * PI / LD(360.0f));

  // 1. Title.
  U.write(LIST, kTitle, {Value(S.title)});

  // 2. The count slot, the empty lead-in and the reference line pass unchanged.
  for (int32_t I = 1; I <= 150; ++I) S.working(I) = S.observed(I);
  for (int32_t I = kFirstStep; I <= kMaxPoints; ++I) S.working(I) = 0.0f;

  // 3. Start point: where the two lines are less than one step apart at the
  // first measured point, stripping starts about one degree beyond the angle
  // at which the separation DLOL * tan(theta) reaches one step.
  int32_t ISTRT = kFirstStep;
  if (SEP(theta(kFirstStep, REFLIN, STEPW, PI), QLABDA) < LD(DTH)) {
    // DLOL = 0 (no WAVEL record) would divide by zero, a negative DLOL gives
    // a negative angle: neither places the start, so the run is refused.
    if (!(DLOL > 0.0f))
      fail("alpha2 stripping: DLOL = " + std::to_string(DLOL) +
               " (WAVEL record) must be positive to place the start of the stripping",
           kExitParameter);
    const float THS = R4(atanl(LD(DTH) / DLOL));
    const float TWOTHS = R4(LD(2.0f) * THS * RADDEG);
    const int32_t P0 = INT((LD(TWOTHS) + LD(1.0f) - REFLIN) / STEPW + LD(51.0f));
    // The start is never placed before the first measured step (a DLOL larger
    // than the wavelength ratio implies) nor behind the last slot of the store
    // (a tiny DLOL); the 64-bit product cannot overflow.
    const int64_t next10 = (int64_t(P0) / 10 + 1) * 10;
    ISTRT = int32_t(std::clamp<int64_t>(next10, kFirstStep, kMaxPoints));
    U.write(LIST, kStartsAt, {Value(ISTRT)});
  }

  // 4. Lead-in.
  int32_t K0;
  if (ISTRT == kFirstStep) {
    // a. The lines are resolved: subtract the alpha2 share of the background
    // over the first separation.
    int32_t NSH = NINT(SEP(theta(ISTRT, REFLIN, STEPW, PI), QLABDA) / DTH);
    // A negative separation (angles below zero) strips no lead-in; the
    // lead-in never runs past the store.
    NSH = std::clamp(NSH, 0, kMaxPoints - kFirstStep);
    float YMIN = 1000.0f;
    int32_t IMIN = 0;
    for (int32_t I = kFirstStep; I <= 161; ++I) {
      if (S.observed(I) <= YMIN) {  // the last of equal minima wins
        YMIN = S.observed(I);
        IMIN = I;
      }
    }
    // Scaled counts never exceed 100; should none of the first 11 counts
    // reach the starting 1000.0 (data that were not scaled), the first
    // measured point is the minimum.
    if (IMIN == 0) {
      IMIN = kFirstStep;
      YMIN = S.observed(kFirstStep);
    }
    float BASE = YMIN;
    if (IMIN != 151 && IMIN != 161)
      BASE = R4((LD(S.observed(IMIN - 1)) + YMIN + S.observed(IMIN + 1)) / LD(3.0f));
    for (int32_t I = kFirstStep; I <= kFirstStep + NSH; ++I)
      S.working(I) = R4(LD(S.observed(I)) - LD(FRNL) * BASE / (LD(1.0f) + FRNL));
    K0 = kFirstStep + NSH;
  } else {
    // b. Unresolved lines: each point keeps its alpha1 share.
    for (int32_t I = kFirstStep; I <= ISTRT; ++I)
      S.working(I) = R4(LD(S.observed(I)) / (LD(1.0f) + FRNL));
    K0 = ISTRT;
  }

  // 5. Blocks of 20 points with the separation interpolated linearly. A
  // pattern that ends before K0 has no block (the division would give a
  // negative count); blocks never run past the store.
  const int32_t NBLK = std::max(0, (std::min(S.pointCount, kMaxPoints) - K0) / kBlock);
  S.gapBegin = K0;
  float D1 = R4(SEP(theta(S.gapBegin, REFLIN, STEPW, PI), QLABDA));
  for (int32_t IB = 1; IB <= NBLK; ++IB) {
    const int32_t KB = S.gapBegin;
    const float D2 = R4(SEP(theta(KB + kBlock, REFLIN, STEPW, PI), QLABDA));
    const float SLOPE = R4((LD(D2) - D1) / LD(20.0f));
    for (int32_t j = 1; j <= kBlock; ++j) {
      const int32_t II = KB + j;
      const float D = R4(LD(FLOAT(j)) * SLOPE + D1);
      const float SD = R4(LD(D) / DTH);  // S: the separation in points
      const int32_t ISH = INT(SD);
      const int64_t IP = int64_t(II) - ISH;
      float A1 = 0.0f;
      // A separation reaching before the first slot of the store (or, for
      // negative angles, beyond its last) finds no alpha1 intensity there.
      if (IP >= 2 && IP <= kMaxPoints) {
        const float F = R4(LD(SD) - FLOAT(ISH));
        const int32_t ip = int32_t(IP);
        A1 = R4(LD(S.working(ip)) - LD(F) * (LD(S.working(ip)) - S.working(ip - 1)));
      }
      S.working(II) = R4(LD(S.observed(II)) - LD(FRNL) * A1);
    }
    S.gapBegin = KB + kBlock;
    D1 = D2;
  }

  // 6. Reported last block start.
  S.lastSmoothedPoint = K0 + kBlock * NBLK - kBlock;

  // 7. Check plot of points 150 to 200: "*" generated alpha1, "+" measured.
  // One intensity unit is one column; values beyond the 120 columns are
  // marked in the last one, values below 1 (negative ones too) in the first.
  std::array<char, kPlotColumns> line;
  line.fill(' ');
  std::vector<Value> vals;
  vals.reserve(kPlotColumns + 1);
  for (int32_t I = 150; I <= 200; ++I) {
    const float X = R4(LD(REFLIN) + LD(FLOAT(I - 51)) * STEPW);
    const int32_t K1 = std::clamp(NINT(S.working(I)), 1, kPlotColumns);
    const int32_t K2 = std::clamp(NINT(S.observed(I)), 1, kPlotColumns);
    line[size_t(K1 - 1)] = '*';
    line[size_t(K2 - 1)] = '+';
    const int32_t NCH = std::max(K1, K2);
    vals.clear();
    vals.emplace_back(X);
    for (int32_t c = 0; c < NCH; ++c) vals.emplace_back(std::string_view(&line[size_t(c)], 1));
    U.write(LIST, kPlotLine, vals);
    line[size_t(K1 - 1)] = ' ';
    line[size_t(K2 - 1)] = ' ';
  }

  // 8. Summary.
  U.write(LIST, kSummary,
          {Value(S.title), Value(FRNL), Value(QLABDA), Value(int32_t(kFirstStep)), Value(S.lastSmoothedPoint),
           Value(STEPW)});
}

}  // namespace draveko
