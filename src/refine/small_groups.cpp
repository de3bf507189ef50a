// SMALPG: a peak group too weak to refine gets direct estimates of its
// peaks: the centre of gravity of a window of two half widths either side
// of each detected peak, the sum of the window as area and the area over
// the window half length as height. Estimates that stand out of the noise
// are entered into the reflection table.
#include "refine/small_groups.h"

#include "records/arith.h"

namespace draveko {

namespace {
}  // namespace

void SMALPG(PatternStore& S, Units& U, float& REFLIN, float& STEPW) {
  static const Layout kNotRefined("(19H PEAK NOT REFINED  ,I3,3F10.2)");

  const float W2 = R4(LD(2.0f) * S.halfWidth);
  int32_t LO = S.windowBegin;
  const float HWD = R4(LD(S.halfWidth) * STEPW);
  const int32_t IPG = S.currentGroup;

  for (int32_t J = 1; J <= S.fitPeakCount; ++J) {
    const float p = std::fabs(S.peaks(1, J, IPG));
    int32_t I1 = INT(LD(p) - W2);
    if (I1 < LO) I1 = LO;
    int32_t I2 = INT(LD(p) + W2);
    if (I2 > S.windowEnd) I2 = S.windowEnd;
    if (J < S.fitPeakCount) {
      const float q = std::fabs(S.peaks(1, J + 1, IPG));
      if (LD(FLOAT(I2)) + W2 > q) I2 = INT((LD(q) + p) / LD(2.0f));
    }
    LO = I2;

    float SY = 0.0f;
    float SIY = 0.0f;
    for (int32_t i = I1; i <= I2; ++i) {
      SY = R4(LD(SY) + S.working(i));
      SIY = R4(SIY + LD(FLOAT(i)) * S.working(i));
    }

    if (LD(FLOAT(I2 - I1)) * LD(1.5f) * S.noiseSigma > SY) continue;
    // Without a positive area (possible only when the noise level is 0) or
    // without a window half length there is neither a centre nor a height.
    if (!(SY > 0.0f) || !(W2 > 0.0f)) continue;
    const float H = R4(LD(SY) / W2);
    if (LD(H) < LD(4.0f) * S.noiseSigma) continue;
    // A full reflection table takes no further estimates.
    if (S.reflectionCount >= kMaxReflections) continue;

    S.reflectionCount = S.reflectionCount + 1;
    const int32_t R = S.reflectionCount;
    S.reflections(1, R) = R4((LD(SIY) / SY - S.referencePosition) * STEPW + REFLIN);
    S.reflections(2, R) = H;
    S.reflections(3, R) = 0.0f;
    S.reflectionShape(1, R) = HWD;
    S.reflectionShape(2, R) = 0.0f;
    S.reflectionArea(R) = SY;
    U.write(S.listingUnit(), kNotRefined, {Value(S.reflectionCount), Value(S.reflections(1, R)), Value(S.reflections(2, R)), Value(SY)});
  }
}

}  // namespace draveko
