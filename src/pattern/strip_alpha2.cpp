// Alpha2 stripping by the Rachinger method: walking upward in angle, every
// point loses FRNL times the already stripped intensity one alpha1-alpha2
// separation lower. The generated alpha1 pattern goes to the working
// intensities.
#include "pattern/strip_alpha2.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/geometry.h"
#include "records/arith.h"
#include "records/fail.h"

namespace draveko {

namespace {

constexpr int32_t kBlock = 20;  // the separation is interpolated linearly over 20 points
constexpr int kPlotColumns = 120;
// The base of a resolved lead-in is taken from the first 11 measured
// points.
constexpr int32_t kLastBasePoint = kFirstMeasuredPoint + 10;

// The angles of the stripping: the two-theta of a point counted from the
// reference point 51, the single-precision pi the angles are converted
// with, and theta of one step in radians.
struct StripAngles {
  TwoThetaScale scale;
  float pi;
  float degreesPerRadian;
  float thetaStep;
  float wavelengthRatio;

  // Theta of point I in radians: its two-theta, unrounded, halved.
  LD theta(int32_t I) const { return scale.unroundedTwoTheta(LD(I)) * pi / LD(360.0f); }
  // Theta distance between an alpha2 line at theta `th` and its alpha1
  // line.
  LD separation(LD th) const { return th - asinl(LD(wavelengthRatio) * sinl(th)); }
  // The same at point I.
  LD separationAt(int32_t I) const { return separation(theta(I)); }
};

StripAngles stripAngles(const Alpha2Stripping& in) {
  const float pi = R4(LD(4.0f) * atanl(LD(1.0f)));
  const float degreesPerRadian = R4(LD(45.0f) / atanl(LD(1.0f)));
  const float thetaStep = R4(LD(in.stepWidth) * pi / LD(360.0f));
  return {TwoThetaScale{FLOAT(kArtificialReferencePoint), in.stepWidth, in.referenceTwoTheta}, pi,
          degreesPerRadian, thetaStep, in.wavelengthRatio};
}

// Every angle and separation is counted in steps of the step width: a step
// that is not a positive number leaves no angle scale to strip on.
void requirePositiveStep(float stepWidth) {
  if (!(stepWidth > 0.0f) || !std::isfinite(stepWidth))
    fail("alpha2 stripping: the step width " + std::to_string(stepWidth) +
             " is not a positive number of degrees",
         kExitParameter);
}

// The count slot, the empty lead-in and the reference line pass unchanged;
// the rest starts from 0.
void copyLeadIn(PatternStore& S) {
  for (int32_t I = 1; I <= kLeadInPoints; ++I) S.working(I) = S.observed(I);
  for (int32_t I = kFirstMeasuredPoint; I <= kMaxPoints; ++I) S.working(I) = 0.0f;
}

// The start of the stripping: the first measured point, unless the two
// lines are less than one step apart there; then about one degree beyond
// the angle at which the separation DLOL * tan(theta) reaches one step, at
// the next multiple of 10 points, which is listed.
int32_t findStripStart(const PatternStore& S, Units& U, const StripAngles& angles,
                       float relativeWavelengthDifference) {
  static const Layout kStartsAt("(' ALPHA2-STRIPPING STARTS AT',I5)");
  if (!(angles.separationAt(kFirstMeasuredPoint) < LD(angles.thetaStep)))
    return kFirstMeasuredPoint;
  const float DLOL = relativeWavelengthDifference;
  // DLOL = 0 (no WAVEL record) would divide by zero, a negative DLOL gives
  // a negative angle: neither places the start, so the run is refused.
  if (!(DLOL > 0.0f))
    fail("alpha2 stripping: DLOL = " + std::to_string(DLOL) +
             " (WAVEL record) must be positive to place the start of the stripping",
         kExitParameter);
  const float theta = R4(atanl(LD(angles.thetaStep) / DLOL));
  const float twoTheta = R4(LD(2.0f) * theta * angles.degreesPerRadian);
  const TwoThetaScale& scale = angles.scale;
  const int32_t point = INT((LD(twoTheta) + LD(1.0f) - scale.referenceTwoTheta) / scale.stepWidth +
                            LD(FLOAT(kArtificialReferencePoint)));
  // The start is never placed before the first measured step (a DLOL larger
  // than the wavelength ratio implies) nor behind the last slot of the store
  // (a tiny DLOL); the 64-bit product cannot overflow.
  const int64_t nextTen = (int64_t(point) / 10 + 1) * 10;
  const int32_t start = int32_t(std::clamp<int64_t>(nextTen, kFirstMeasuredPoint, kMaxPoints));
  U.write(S.listingUnit(), kStartsAt, {Value(start)});
  return start;
}

// The base under the first measured points: the minimum of points 151 to
// 161 (the last of equal minima), averaged with its neighbours unless it
// lies at either end.
float leadInBase(const PatternStore& S) {
  float lowest = 1000.0f;
  int32_t at = 0;
  for (int32_t I = kFirstMeasuredPoint; I <= kLastBasePoint; ++I) {
    if (S.observed(I) <= lowest) {
      lowest = S.observed(I);
      at = I;
    }
  }
  // Scaled counts never exceed 100; should none of the first 11 counts
  // reach the starting 1000.0 (data that were not scaled), the first
  // measured point is the minimum.
  if (at == 0) {
    at = kFirstMeasuredPoint;
    lowest = S.observed(kFirstMeasuredPoint);
  }
  if (at == kFirstMeasuredPoint || at == kLastBasePoint) return lowest;
  return R4((LD(S.observed(at - 1)) + lowest + S.observed(at + 1)) / LD(3.0f));
}

// The lines are resolved from the first step: the points of the first
// separation lose the alpha2 share of the base. Returns the last of them.
int32_t stripResolvedLeadIn(PatternStore& S, const StripAngles& angles, float alpha2Share) {
  int32_t shift = NINT(angles.separationAt(kFirstMeasuredPoint) / angles.thetaStep);
  // A negative separation (angles below zero) strips no lead-in; the
  // lead-in never runs past the store.
  shift = std::clamp(shift, 0, kMaxPoints - kFirstMeasuredPoint);
  const float base = leadInBase(S);
  for (int32_t I = kFirstMeasuredPoint; I <= kFirstMeasuredPoint + shift; ++I)
    S.working(I) = R4(LD(S.observed(I)) - LD(alpha2Share) * base / (LD(1.0f) + alpha2Share));
  return kFirstMeasuredPoint + shift;
}

// The lines are not resolved up to `start`: each point keeps its alpha1
// share. Returns `start`.
int32_t keepAlpha1Share(PatternStore& S, int32_t start, float alpha2Share) {
  for (int32_t I = kFirstMeasuredPoint; I <= start; ++I)
    S.working(I) = R4(LD(S.observed(I)) / (LD(1.0f) + alpha2Share));
  return start;
}

// Strips point I, whose separation is `separation` (theta, radians): the
// alpha1 intensity one separation lower is interpolated between the two
// stripped points around it. A separation reaching before the first slot
// of the store (or, for negative angles, beyond its last) finds no alpha1
// intensity there.
void stripPoint(PatternStore& S, int32_t I, float separation, float thetaStep, float alpha2Share) {
  const float inPoints = R4(LD(separation) / thetaStep);
  const int32_t whole = INT(inPoints);
  const int64_t below = int64_t(I) - whole;
  float alpha1 = 0.0f;
  if (below >= 2 && below <= kMaxPoints) {
    const float fraction = R4(LD(inPoints) - FLOAT(whole));
    const int32_t p = int32_t(below);
    alpha1 = R4(LD(S.working(p)) - LD(fraction) * (LD(S.working(p)) - S.working(p - 1)));
  }
  S.working(I) = R4(LD(S.observed(I)) - LD(alpha2Share) * alpha1);
}

// Strips the blocks of 20 points behind the lead-in, the separation
// interpolated linearly over each block. A pattern that ends before the
// lead-in has no block (the division would give a negative count); blocks
// never run past the store. Returns the number of blocks.
int32_t stripBlocks(PatternStore& S, int32_t leadInEnd, const StripAngles& angles,
                    float alpha2Share) {
  const int32_t blocks = std::max(0, (std::min(S.pointCount, kMaxPoints) - leadInEnd) / kBlock);
  int32_t blockStart = leadInEnd;
  float separationAtStart = R4(angles.separationAt(blockStart));
  for (int32_t block = 1; block <= blocks; ++block) {
    const float separationAtEnd = R4(angles.separationAt(blockStart + kBlock));
    const float slope = R4((LD(separationAtEnd) - separationAtStart) / LD(20.0f));
    for (int32_t j = 1; j <= kBlock; ++j) {
      const float separation = R4(LD(FLOAT(j)) * slope + separationAtStart);
      stripPoint(S, blockStart + j, separation, angles.thetaStep, alpha2Share);
    }
    blockStart += kBlock;
    separationAtStart = separationAtEnd;
  }
  return blocks;
}

// Check plot of points 150 to 200: "*" generated alpha1, "+" measured. One
// intensity unit is one column; values beyond the 120 columns are marked
// in the last one, values below 1 (negative ones too) in the first.
void printCheckPlot(const PatternStore& S, Units& U, const TwoThetaScale& scale) {
  static const Layout kPlotLine("(1H ,F7.3,120A1)");
  std::array<char, kPlotColumns> line;
  line.fill(' ');
  std::vector<Value> vals;
  vals.reserve(kPlotColumns + 1);
  for (int32_t I = kLeadInPoints; I <= 200; ++I) {
    const float twoTheta = scale.twoTheta(LD(I));
    const int32_t alpha1Column = std::clamp(NINT(S.working(I)), 1, kPlotColumns);
    const int32_t measuredColumn = std::clamp(NINT(S.observed(I)), 1, kPlotColumns);
    line[size_t(alpha1Column - 1)] = '*';
    line[size_t(measuredColumn - 1)] = '+';
    const int32_t used = std::max(alpha1Column, measuredColumn);
    vals.clear();
    vals.emplace_back(twoTheta);
    for (int32_t c = 0; c < used; ++c) vals.emplace_back(std::string_view(&line[size_t(c)], 1));
    U.write(S.listingUnit(), kPlotLine, vals);
    line[size_t(alpha1Column - 1)] = ' ';
    line[size_t(measuredColumn - 1)] = ' ';
  }
}

void printSummary(const PatternStore& S, Units& U, const Alpha2Stripping& in) {
  static const Layout kSummary(
      "('0*****  SUBROUTINE RACHST HAS BEEN EXECUTED FOR THE',' A1-PROFILE OF *****'/1X,A80/8X,"
      "'FRNL,QLABDA,START,STOP,STEPW'/1X,F8.4,F9.6,2I5,F8.4)");
  U.write(S.listingUnit(), kSummary,
          {Value(S.title), Value(in.alpha2Share), Value(in.wavelengthRatio),
           Value(kFirstMeasuredPoint), Value(S.lastSmoothedPoint), Value(in.stepWidth)});
}

}  // namespace

void stripAlpha2(PatternStore& S, Units& U, const Alpha2Stripping& in) {
  static const Layout kTitle("(1H0,A80)");
  requirePositiveStep(in.stepWidth);
  const StripAngles angles = stripAngles(in);
  U.write(S.listingUnit(), kTitle, {Value(S.title)});

  copyLeadIn(S);
  const int32_t start = findStripStart(S, U, angles, in.relativeWavelengthDifference);
  const int32_t leadInEnd = start == kFirstMeasuredPoint
                                ? stripResolvedLeadIn(S, angles, in.alpha2Share)
                                : keepAlpha1Share(S, start, in.alpha2Share);
  const int32_t blocks = stripBlocks(S, leadInEnd, angles, in.alpha2Share);
  // The end of the last block stripped, and its start.
  S.gapBegin = leadInEnd + kBlock * blocks;
  S.lastSmoothedPoint = leadInEnd + kBlock * blocks - kBlock;

  printCheckPlot(S, U, angles.scale);
  printSummary(S, U, in);
}

}  // namespace draveko
