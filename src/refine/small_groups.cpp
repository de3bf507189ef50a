// SMALPG: a peak group too weak to refine gets direct estimates of its
// peaks: the centre of gravity of a window of two half widths either side
// of each detected peak, the sum of the window as area and the area over
// the window half length as height. Estimates that stand out of the noise
// are entered into the reflection table.
#include "refine/small_groups.h"

#include "records/arith.h"

namespace draveko {

namespace {
constexpr int kMaxReflections = 200;  // entries of REFL, REFAR, REFHS
}  // namespace

void SMALPG(PatternStore& S, Units& U, float& REFLIN, float& STEPW) {
  static const Layout kNotRefined("(19H PEAK NOT REFINED  ,I3,3F10.2)");

  const float W2 = R4(LD(2.0f) * S.HWG);
  int32_t LO = S.IBEG;
  const float HWD = R4(LD(S.HWG) * STEPW);
  const int32_t IPG = S.IPG;

  for (int32_t J = 1; J <= S.NPK; ++J) {
    const float p = std::fabs(S.PKTAB(1, J, IPG));
    int32_t I1 = INT(LD(p) - W2);
    if (I1 < LO) I1 = LO;
    int32_t I2 = INT(LD(p) + W2);
    if (I2 > S.IEND) I2 = S.IEND;
    if (J < S.NPK) {
      const float q = std::fabs(S.PKTAB(1, J + 1, IPG));
      if (LD(FLOAT(I2)) + W2 > q) I2 = INT((LD(q) + p) / LD(2.0f));
    }
    LO = I2;

    float SY = 0.0f;
    float SIY = 0.0f;
    for (int32_t i = I1; i <= I2; ++i) {
      SY = R4(LD(SY) + S.YSMO(i));
      SIY = R4(SIY + LD(FLOAT(i)) * S.YSMO(i));
    }

    if (LD(FLOAT(I2 - I1)) * LD(1.5f) * S.STDNS > SY) continue;
    // Without a positive area (possible only when the noise level is 0) or
    // without a window half length there is neither a centre nor a height.
    if (!(SY > 0.0f) || !(W2 > 0.0f)) continue;
    const float H = R4(LD(SY) / W2);
    if (LD(H) < LD(4.0f) * S.STDNS) continue;
    // A full reflection table takes no further estimates.
    if (S.NREF >= kMaxReflections) continue;

    S.NREF = S.NREF + 1;
    const int32_t R = S.NREF;
    S.REFL(1, R) = R4((LD(SIY) / SY - S.POSREF) * STEPW + REFLIN);
    S.REFL(2, R) = H;
    S.REFL(3, R) = 0.0f;
    S.REFHS(1, R) = HWD;
    S.REFHS(2, R) = 0.0f;
    S.REFAR(R) = SY;
    U.write(S.IOPAR(4), kNotRefined, {Value(S.NREF), Value(S.REFL(1, R)), Value(S.REFL(2, R)), Value(SY)});
  }
}

}  // namespace draveko
