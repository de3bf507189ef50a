// Formulae that several stages and the companion tool share: the peak
// shape's width factor, the two-theta of a point, the shape of a
// transformed diffractometer pattern (its REFLIN, its scale to 100, its
// measured-step count), and the search for a film's reference line and
// dark part. Each is written once, here, with the exact arithmetic the
// results depend on.
#pragma once
#include <cmath>
#include <cstdint>

#include "pattern/capacities.h"
#include "records/arith.h"

namespace draveko {

// ---- Peak shape ------------------------------------------------------------
// A peak is G / (1 + W x^2)^2 with x in points from its centre; with
// W = 0.4142 / HW^2 it falls to half its height at x = +-HW (HW the half
// width at half maximum, in points).
inline constexpr float kHalfHeightWidthFactor = 0.4142f;

// The width parameter of half width HW, 0.4142 / HW^2 [1/points^2].
inline float widthParameterOf(float halfWidth) {
  return R4(LD(kHalfHeightWidthFactor) / (LD(halfWidth) * halfWidth));
}
// The half width of width parameter W (not 0), sqrt(|0.4142 / W|) [points].
inline float halfWidthOf(float widthParameter) {
  return R4(sqrtl(fabsl(LD(kHalfHeightWidthFactor) / widthParameter)));
}

// Degrees to radians (the single-precision value with bits 3C8EFA36, one
// unit in the last place above the nearest float of pi/180), and degrees of
// two-theta to radians of theta.
inline constexpr float kDegreesToRadians = 0.017453294f;
inline constexpr float kTwoThetaToThetaRadians = 0.008726647f;

// ---- Two-theta scale -------------------------------------------------------
// A position inside the program is a real point number. It becomes
// two-theta in degrees through the refined point position of the reference
// line, the step width and the reference line's two-theta:
//   twoTheta = (P - referencePosition) * STEPW + REFLIN,
// held at extended precision and rounded once.
struct TwoThetaScale {
  float referencePosition;  // point position of the reference line
  float stepWidth;          // STEPW, degrees per point
  float referenceTwoTheta;  // REFLIN, degrees
  float twoTheta(LD position) const {
    return R4((position - referencePosition) * stepWidth + referenceTwoTheta);
  }
  // The point position of a two-theta (the inverse of twoTheta).
  float position(LD twoThetaDegrees) const {
    return R4((twoThetaDegrees - referenceTwoTheta) / stepWidth + referencePosition);
  }
  // The same two-theta as twoTheta, left at extended precision for a
  // caller that goes on computing with it (the theta of a point).
  LD unroundedTwoTheta(LD position) const {
    return (position - referencePosition) * stepWidth + referenceTwoTheta;
  }
};

// ---- Transformed diffractometer pattern -----------------------------------
// The transformation puts 150 lead-in points (with an artificial reference
// line) in front of the measured steps: the first step is point 151, and
// the store holds 8850 steps behind the lead-in.
inline constexpr int32_t kLeadInPoints = 150;
inline constexpr int32_t kFirstMeasuredPoint = kLeadInPoints + 1;
inline constexpr int32_t kMaxMeasuredSteps = kMaxPoints - kLeadInPoints;
// The artificial reference line of the lead-in peaks at point 51, 100
// steps before the first measured step; REFLIN is its two-theta.
inline constexpr int32_t kArtificialReferencePoint = 51;

// REFLIN of a scan: the two-theta of the artificial reference line, 100
// steps of STEP before START, the two-theta of the first measured step.
inline constexpr int32_t kReferenceLineStepsBefore =
    kFirstMeasuredPoint - kArtificialReferencePoint;
inline float referenceLineTwoTheta(float start, float step) {
  return R4(LD(start) - LD(FLOAT(kReferenceLineStepsBefore)) * step);
}

// The scale to 100: every measured count is multiplied by R4(100 / the
// largest count) (a positive count), each product rounded once, so that
// the largest becomes 100.
inline constexpr float kScaledLargestCount = 100.0f;
inline float scaleTo100(float largestCount) { return R4(LD(kScaledLargestCount) / largestCount); }
inline float scaledCount(float count, float scale) { return R4(LD(count) * scale); }

// The number of measured steps of a scan header (START, FINISH, STEP), as
// an exact integer in extended precision: -trunc((START - FINISH)/STEP -
// 1.05), the 0.05 absorbing the rounding of the division; 0 when FINISH
// lies below START. STEP must be a positive number. Compare with
// kMaxMeasuredSteps before converting to a 32-bit count.
inline LD measuredStepCount(float start, float finish, float step) {
  const LD q = (LD(start) - finish) / step - LD(1.05f);
  return q < 0.0L ? -truncl(q) : 0.0L;
}

// ---- Film reference line and dark part -------------------------------------
// The reference (focal) line of a film: the point of the largest sum
// 0.5 y(i-7) + y(i) + 0.5 y(i+5) over points 10 to 150; among equal sums
// the last wins; 150 when no sum reaches 0. `y(i)` gives the value of
// point i as read (point 1 holds the point count).
template <class Values>
int32_t findReferenceLine(const Values& y) {
  float best = 0.0f;
  int32_t line = 150;
  for (int32_t i = 10; i <= 150; ++i) {
    const float sum = R4(LD(0.5f) * y(i - 7) + y(i) + LD(0.5f) * y(i + 5));
    if (sum >= best) {
      best = sum;
      line = i;
    }
  }
  return line;
}

// Intensity at and above which the film still counts as dark.
inline constexpr float kDarkLevel = 70.0f;

// The last point of the dark part behind the reference line: 500 points
// behind it, moved on by 20 points while the film is still dark and the
// next stop is still a point of the store.
template <class Values>
int32_t findDarkPartEnd(const Values& y, int32_t referenceLine) {
  int32_t end = referenceLine + 500;
  while (end + 20 <= kMaxPoints && y(end) >= kDarkLevel) end += 20;
  return end;
}

}  // namespace draveko
