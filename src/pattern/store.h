// The pattern store: every item that the stages of one run share.
//
// One instance per run, all zeros (blanks for text) at the start, passed
// explicitly to the stages that need it. Every table has a fixed capacity
// (capacities.h) and every access is checked (records/tables.h). The tables
// of groups, peaks and reflections reserve their room when the store is
// made and make their records as the run first writes them (a record not
// made yet reads 0): nothing is allocated during the run, and a run touches
// only the memory of the records it has.
//
// Conventions of the whole store:
// - A pattern array element I belongs to point I of the pattern, from 1.
//   A position is a real point number; it becomes two-theta in degrees as
//   (P - referencePosition) * STEPW + REFLIN (geometry.h).
// - A two-index table T(a,b) keeps the entries of one b together; a
//   three-index table T(a,b,c) keeps all of one c together. The packed rows
//   have named accessors below; use them instead of bare row numbers.
// - Counts kept in real tables (the peaks of a group) are read back by
//   adding 0.5 and truncating (roundHalfUp in records/arith.h).
// - Sign marks in the peak tables (sign_marks.h): a negative position was
//   taken straight from the data, a negative height marks a clipped
//   (saturated) peak, and the sign of a half width marks the subgroup.
//
// Glossary. For each item: meaning [unit] -- written by; read by. The
// stages are named by their folder and file: pattern/reader (the pattern
// reader), pattern/transform, pattern/strip_alpha2, driver/alpha1_pass,
// prepare/smooth, prepare/background, prepare/noise, prepare/peak_groups,
// detect/..., refine/..., report/...
#pragma once
#include <cstdint>

#include "pattern/capacities.h"
#include "records/arith.h"
#include "records/tables.h"

namespace draveko {

struct PatternStore {
  // ---- Title and units -------------------------------------------------
  // Title of the pattern: the parameter file's first record, replaced by
  // the first record of each pattern read -- driver/parameters,
  // pattern/reader, pattern/transform; every stage that prints a heading.
  Text<80> title;
  // The five unit numbers of the parameter file's UNITS record; use the
  // named accessors below -- driver/parameters (the alpha1 pass points the
  // pattern unit at the alpha1 unit for its duration); every file writer.
  Table1<int32_t, 5> ioUnits{"ioUnits"};
  int32_t& reflectionListUnit() { return ioUnits(1); }  // <job>.npr
  int32_t& patternUnit() { return ioUnits(2); }  // the pattern the reader reads
  int32_t& patternFileUnit() { return ioUnits(3); }  // <job>.npi
  int32_t& listingUnit() { return ioUnits(4); }  // <job>.npo
  // The generated alpha1 pattern, then the refinement's trace records.
  int32_t& traceUnit() { return ioUnits(5); }
  int32_t reflectionListUnit() const { return ioUnits(1); }
  int32_t patternUnit() const { return ioUnits(2); }
  int32_t patternFileUnit() const { return ioUnits(3); }
  int32_t listingUnit() const { return ioUnits(4); }
  int32_t traceUnit() const { return ioUnits(5); }

  // ---- Pattern ---------------------------------------------------------
  // First and last point of the skipped (dark) part of a film -- reader;
  // prepare/smooth.
  int32_t skipBegin = 0, skipEnd = 0;
  // Number of points of the pattern -- reader, transform; every stage.
  int32_t pointCount = 0;
  // Observed intensities [counts]; observed(1) holds the point count as
  // read. Repaired points are written back by prepare/smooth -- reader,
  // transform, smooth; strip_alpha2, smooth, noise. Nothing reads it after
  // the noise stage.
  Table1<float, kMaxPoints> observed{"observed"};

  // ---- Working intensities ---------------------------------------------
  // First and last point of the zeroed gap around the skipped part
  // (skipBegin - 3, skipEnd + 3); gapBegin is also the running block start
  // of the alpha2 stripping -- smooth, strip_alpha2, detect; background,
  // noise, detect.
  int32_t gapBegin = 0, gapEnd = 0;
  // Last smoothed point (pointCount - 8) -- smooth, strip_alpha2, detect;
  // background, noise, detect, report.
  int32_t lastSmoothedPoint = 0;
  // The working intensities [counts]: the generated alpha1 pattern
  // (strip_alpha2), then the smoothed pattern (smooth) minus the background
  // (background); for the refinement the measured pattern read again minus
  // the background (driver) -- those stages; everything from the background
  // on.
  Table1<float, kMaxPoints> working{"working"};

  // ---- Truncation and repair -------------------------------------------
  // Truncation intervals (0 to 25): row 1 lower, row 2 upper point,
  // ascending -- reader; detect (clipped tops, half widths).
  int32_t truncationCount = 0;
  Table2<int32_t, 2, kMaxTruncations> truncations{"truncations"};
  int32_t truncationLow(int k) const { return truncations(1, k); }
  int32_t truncationHigh(int k) const { return truncations(2, k); }
  // Repaired single bad points (0 to 50): point number and replacement
  // value -- smooth (detect re-maps the points of a thinned pattern);
  // smooth, detect.
  int32_t repairCount = 0;
  Table1<float, kMaxRepairs> repairValues{"repairValues"};
  Table1<int32_t, kMaxRepairs> repairPoints{"repairPoints"};

  // ---- Candidate peaks of the group being detected ----------------------
  // Row 1 position [points], row 2 height [counts], row 3 half width
  // [points], with the sign marks; row 1 of the first candidate is the
  // reference line found by the reader -- reader, detect; detect.
  int32_t candidateCount = 0;
  Table2<float, 3, kMaxCandidates> candidates{"candidates"};
  float& candidatePosition(int i) { return candidates(1, i); }
  float& candidateHeight(int i) { return candidates(2, i); }
  float& candidateHalfWidth(int i) { return candidates(3, i); }
  float candidatePosition(int i) const { return candidates(1, i); }
  float candidateHeight(int i) const { return candidates(2, i); }
  float candidateHalfWidth(int i) const { return candidates(3, i); }

  // ---- Background --------------------------------------------------------
  // The background samples lie every 20 points [counts]; the last sample
  // before the gap and the last one inside it -- background; background,
  // noise, report/reflection_list.
  int32_t lastSampleBeforeGap = 0, lastSampleInGap = 0, sampleCount = 0;
  Table1<float, kMaxBackgroundSamples> backgroundSamples{"backgroundSamples"};

  // ---- Noise -------------------------------------------------------------
  // Noise standard deviation in force [counts]: of the whole pattern after
  // the noise stage, of the group's block during the detection, and after
  // the refinement of the block of the last group it could refine -- noise,
  // peak_groups, detect, refine; peak_groups, detect,
  // report/reflection_list (the refinement keeps its own copy).
  float noiseSigma = 0.0f;
  // A copy of gapBegin, the last point before the background-corrected
  // range and the last corrected point -- background; peak_groups.
  int32_t correctedGapBegin = 0, lastPointBeforeCorrection = 0, lastCorrectedPoint = 0;
  // Noise blocks (at most 20): last point and standard deviation [counts]
  // of each -- noise (detect re-maps the ends of a thinned pattern);
  // peak_groups, detect, refine.
  int32_t noiseBlockCount = 0;
  Table1<int32_t, kMaxNoiseBlocks> noiseBlockEnd{"noiseBlockEnd"};
  Table1<float, kMaxNoiseBlocks> noiseBlockSigma{"noiseBlockSigma"};

  // ---- Peak groups and their peaks ---------------------------------------
  // Number of peak groups -- peak_groups, detect (splits); alpha1 pass,
  // detect, refine.
  int32_t groupCount = 0;
  // Group K: begin point, end point, area, largest value, number of peaks
  // (kept as a real) -- peak_groups, detect, alpha1 pass; alpha1 pass,
  // detect, refine, report.
  GrowingTable2<float, 5, kMaxGroups> groups{"groups"};
  float& groupBegin(int k) { return groups(1, k); }
  float& groupEnd(int k) { return groups(2, k); }
  float& groupArea(int k) { return groups(3, k); }
  float& groupLargest(int k) { return groups(4, k); }
  float& groupPeaks(int k) { return groups(5, k); }
  float groupBegin(int k) const { return groups(1, k); }
  float groupEnd(int k) const { return groups(2, k); }
  float groupArea(int k) const { return groups(3, k); }
  float groupLargest(int k) const { return groups(4, k); }
  float groupPeaks(int k) const { return groups(5, k); }
  // The same as point numbers and a count (0.5 added, then truncated).
  int32_t groupBeginPoint(int k) const { return roundHalfUp(groups(1, k)); }
  int32_t groupEndPoint(int k) const { return roundHalfUp(groups(2, k)); }
  int32_t groupPeakCount(int k) const { return roundHalfUp(groups(5, k)); }
  // Peak J of group K: position [points], height [counts], half width
  // [points], with the sign marks -- detect, alpha1 pass; alpha1 pass,
  // refine.
  GrowingTable3<float, 3, kMaxGroupPeaks, kMaxGroups> peaks{"peaks"};
  float& peakPosition(int j, int k) { return peaks(1, j, k); }
  float& peakHeight(int j, int k) { return peaks(2, j, k); }
  float& peakHalfWidth(int j, int k) { return peaks(3, j, k); }
  float peakPosition(int j, int k) const { return peaks(1, j, k); }
  float peakHeight(int j, int k) const { return peaks(2, j, k); }
  float peakHalfWidth(int j, int k) const { return peaks(3, j, k); }
  // Second derivative of the working intensities over the group being
  // detected -- detect; detect.
  Table1<float, kSecondDerivativeRoom> secondDerivative{"secondDerivative"};

  // ---- Peaks found on the generated alpha1 pattern -----------------------
  // Peak N: position, height, half width whose sign changes between groups
  // -- alpha1 pass; alpha1 pass.
  int32_t alpha1PeakCount = 0;
  GrowingTable2<float, 3, kMaxAlpha1Peaks> alpha1Peaks{"alpha1Peaks"};
  float& alpha1Position(int n) { return alpha1Peaks(1, n); }
  float& alpha1Height(int n) { return alpha1Peaks(2, n); }
  float& alpha1HalfWidth(int n) { return alpha1Peaks(3, n); }
  float alpha1Position(int n) const { return alpha1Peaks(1, n); }
  float alpha1Height(int n) const { return alpha1Peaks(2, n); }
  float alpha1HalfWidth(int n) const { return alpha1Peaks(3, n); }

  // ---- What a full table dropped ------------------------------------------
  // Entries a stage could not keep because a table was full, counted where
  // they are dropped; the run driver names them at the end of the run (the
  // listing, the error stream, exit status 5). The tables are sized so that
  // most of these cannot fill; the counts stay as the record that none did.
  struct Dropped {
    int32_t truncations = 0;     // truncation intervals beyond 25 (reader: the last read)
    int32_t groups = 0;          // peak groups beyond the group table (peak groups)
    int32_t alpha1Peaks = 0;     // alpha1 peaks beyond 10 in one measured group (alpha1 pass)
    int32_t subgroupPeaks = 0;   // peaks beyond 8 in a group's last subgroup (refine)
    int32_t reflections = 0;     // reflections beyond the reflection table (refine, report)
    bool any() const {
      return truncations + groups + alpha1Peaks + subgroupPeaks + reflections > 0;
    }
  } dropped;

  // ---- Reflections ---------------------------------------------------------
  // The refinement keeps the group it is refining in its own state
  // (refine/group_fit.h); what it leaves here is what the stages after it
  // read.
  //
  // Point position of the reference line: the origin of every two-theta
  // -- refine (the refined reference line, else the detected one);
  // report/reflection_list.
  float referencePosition = 0.0f;
  // Reflections stored so far -- refine/small_groups, report/group_store
  // (from empty at the start of the refinement), report/reflection_list
  // (the dropped ones leave); report/reflection_list.
  int32_t reflectionCount = 0;
  // Reflection R: position, peak height, background [counts]; its area;
  // its half width and skewness -- refine/small_groups, report; report.
  GrowingTable2<float, 3, kMaxReflections> reflections{"reflections"};
  GrowingTable1<float, kMaxReflections> reflectionArea{"reflectionArea"};
  GrowingTable2<float, 2, kMaxReflections> reflectionShape{"reflectionShape"};
  float& reflectionPosition(int r) { return reflections(1, r); }
  float& reflectionHeight(int r) { return reflections(2, r); }
  float& reflectionBackground(int r) { return reflections(3, r); }
  float& reflectionHalfWidth(int r) { return reflectionShape(1, r); }
  float& reflectionSkewness(int r) { return reflectionShape(2, r); }
  float reflectionPosition(int r) const { return reflections(1, r); }
  float reflectionHeight(int r) const { return reflections(2, r); }
  float reflectionBackground(int r) const { return reflections(3, r); }
  float reflectionHalfWidth(int r) const { return reflectionShape(1, r); }
  float reflectionSkewness(int r) const { return reflectionShape(2, r); }
};

}  // namespace draveko
