// The results of the profile decomposition (analysis mode 2): its report
// on the listing, its list of reflections (the listing's table and the
// short list <job>.npr) and its curve files.
//
// Every intensity is on the program's scale, the scale of the values the
// decomposition was given: a diffractometer's counts times the
// transformation's scale (the largest step 100), a film's values. Lines are
// numbered by two-theta, from 1, the same in the groups' report and the
// final table; groups in their order, from 1.
#pragma once
#include <cstdint>
#include <vector>

#include "decompose/decompose.h"
#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// The steps the decomposition was given, as the reports need them.
struct DecomposedSteps {
  double firstTwoTheta = 0.0;  // degrees, of the first step
  double stepWidth = 0.0;      // degrees
  const std::vector<double>* values = nullptr;
  // Diffractometer counts (the noise a variance per value), else a film's
  // values (a constant variance).
  bool counts = true;
  double countsPerValue = 0.0;  // 1 / the transformation's scale; 0 for a film
  double twoThetaAt(size_t k) const { return firstTwoTheta + static_cast<double>(k) * stepWidth; }
};

// The decomposition's report on the listing unit: the noise and the
// background, the shape of the lines, then every group -- its window, the
// figures of its fit (or why it did not converge: its detected values are
// kept), the passes that removed or added lines in it, and its lines with
// their profile parameters -- and the notes of the decomposition.
void writeDecompositionReport(const PatternStore& S, Units& U, const DecomposedSteps& steps,
                              const decompose::Decomposition& d);

// The final list of reflections on the listing (report/formats.h,
// ProfileTableFormat), and the short list with heights relative to the
// strongest (100) on the reflection list unit (ShortListFormat).
void writeProfileReflectionList(const PatternStore& S, Units& U, const decompose::Decomposition& d);

// The curve files at every step given: .obs the values less the
// background, .cal the calculated pattern less the background, .dif the
// values less the calculated pattern, .bgr the background (with each
// group's local correction inside its window).
void writeProfileCurves(Units& U, const DecomposedSteps& steps, const decompose::Decomposition& d);

// The line number (from 1, by two-theta) of every reflection of `d`, in
// the order of d.reflections.
std::vector<int32_t> lineNumbers(const decompose::Decomposition& d);

}  // namespace draveko
