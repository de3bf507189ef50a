// The profile decomposition's listing, reflection lists and curve files.
// The decomposition computes in double precision; each value is rounded
// to single precision once, where it is written (the layouts write reals
// as float).
#include "report/profile_report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numeric>
#include <string>

#include "pattern/curve_files.h"
#include "records/fixed_units.h"
#include "report/formats.h"

namespace draveko {

namespace {

using decompose::Decomposition;
using decompose::FitStatus;
using decompose::GroupResult;
using decompose::PassRecord;
using decompose::Reflection;

// A value as the layouts write it.
float single(double v) { return static_cast<float>(v); }

// Each character is cast to unsigned char before std::toupper, since passing a negative char value
// to it is undefined; the family names, status texts, reasons and notes go through here to match
// the capitals of the layouts' fixed text.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// ---- noise, background and shape

void writeNoise(const PatternStore& S, Units& U, const DecomposedSteps& steps,
                const Decomposition& d) {
  static const Layout kCounts(
      "('0NOISE AND BACKGROUND'/' VARIANCE OF A STEP',F11.5,' TIMES ITS VALUE: ONE VALUE "
      "HOLDS',F10.2,' COUNTS BY THE NOISE,',F10.2,' BY THE SCALE')");
  static const Layout kFilm(
      "('0NOISE AND BACKGROUND'/' VARIANCE OF A STEP',F11.5,' (STANDARD DEVIATION',F10.4,')')");
  static const Layout kBackground("(' BACKGROUND FROM',F10.3,' TO',F10.3,', MEAN',F10.3)");
  const int32_t L = S.listingUnit();
  if (steps.counts) {
    // The noise gain is the variance per counted value, so its inverse is the counts one value
    // holds: a gain of 0.25 reads 4 counts; a gain of zero or below prints 0 instead of dividing.
    const double holds = d.noiseGain > 0.0 ? 1.0 / d.noiseGain : 0.0;
    U.write(L, kCounts,
            {Value(single(d.noiseGain)), Value(single(holds)), Value(single(steps.countsPerValue))});
  } else {
    // For a film the noise is a constant variance, listed with its square root; the max with 0
    // keeps the square root defined, so a negative variance prints a standard deviation of 0.
    U.write(L, kFilm,
            {Value(single(d.noiseVariance)), Value(single(std::sqrt(std::max(d.noiseVariance, 0.0))))});
  }
  // Without background values the range line is left out; this also keeps the mean from dividing
  // by zero.
  if (d.background.empty()) return;
  // minmax_element yields iterators to the smallest and the largest background value in one pass.
  const auto [low, high] = std::minmax_element(d.background.begin(), d.background.end());
  const double mean = std::accumulate(d.background.begin(), d.background.end(), 0.0) /
                      static_cast<double>(d.background.size());
  U.write(L, kBackground, {Value(single(*low)), Value(single(*high)), Value(single(mean))});
}

// The family of the profiles, the width function, the shape parameter,
// the axial constant, and the half width and the tail's reach at five
// places of the pattern.
void writeShape(const PatternStore& S, Units& U, const DecomposedSteps& steps,
                const Decomposition& d) {
  static const Layout kShape(
      "('0SHAPE OF THE LINES, MEASURED ON',I4,' STRONG LINES: ',A,' PROFILES'/"
      "' FWHM**2 = U TAN(THETA)**2 + V TAN(THETA) + W:  U=',E12.4,'  V=',E12.4,'  W=',E12.4,"
      "' (DEGREES**2)'/' ',A,F7.3/"
      "' AXIAL CONSTANT',F10.5,' +-',F9.5,' DEGREES: THE TAIL REACHES THE CONSTANT TIMES "
      "COT(2THETA) BELOW A LINE')");
  static const Layout kHeads("('0  TWOTHETA HALF WIDTH     REACH')");
  static const Layout kRow("(F11.3,F11.5,F10.4)");
  const int32_t L = S.listingUnit();
  const decompose::ShapeModel& m = d.shape;
  // The family decides how eta is read: the inverse Pearson VII exponent, or the Lorentzian
  // fraction of the other family.
  const bool pearson = m.family == decompose::Family::PearsonVII;
  const std::string family = upper(decompose::familyName(m.family));
  const std::string parameter = pearson ? "SHAPE PARAMETER ETA = 1/M (PEARSON VII EXPONENT M) AT THE START"
                                        : "LORENTZIAN FRACTION ETA AT THE START";
  U.write(L, kShape,
          {Value(m.linesUsed), Value(family), Value(single(m.U)), Value(single(m.V)),
           Value(single(m.W)), Value(parameter), Value(single(m.eta)), Value(single(m.axial)),
           Value(single(m.axialSigma))});
  // The table of half widths needs at least two steps to span a range; with no values or a single
  // step only the shape block is listed.
  const size_t n = steps.values ? steps.values->size() : 0;
  if (n < 2) return;
  U.write(L, kHeads, {});
  for (int k = 0; k <= 4; ++k) {
    // Five steps at k/4 of the range, by integer division: for n = 10 the indices are 0, 2, 4, 6
    // and 9, so the last row is always the last step.
    const double at = steps.twoThetaAt((n - 1) * static_cast<size_t>(k) / 4);
    U.write(L, kRow,
            {Value(single(at)), Value(single(0.5 * m.fwhmAt(at))), Value(single(m.reachAt(at)))});
  }
}

// ---- the groups

// Two-theta values of a pass, for a write list.
std::vector<float> singles(const std::vector<double>& v) {
  // The output vector is sized first because std::transform writes through the begin iterator and
  // does not grow it.
  std::vector<float> out(v.size());
  std::transform(v.begin(), v.end(), out.begin(), single);
  return out;
}

// Each pass lists the two-theta values it removed and added, six per record, with continuation
// records indented 17 columns; an empty list writes no record at all.
void writePasses(Units& U, int32_t L, const GroupResult& g) {
  static const Layout kRemoved("('  PASS',I2,'  REMOVED',6F10.4/(17X,6F10.4))");
  static const Layout kAdded("('  PASS',I2,'    ADDED',6F10.4/(17X,6F10.4))");
  for (const PassRecord& p : g.passes) {
    if (!p.removed.empty()) {
      const std::vector<float> at = singles(p.removed);
      U.write(L, kRemoved, {Value(p.pass), Value(std::span<const float>(at))});
    }
    if (!p.added.empty()) {
      const std::vector<float> at = singles(p.added);
      U.write(L, kAdded, {Value(p.pass), Value(std::span<const float>(at))});
    }
  }
}

// The figures of a group's fit; a fit that did not converge says why and
// that its lines keep their detected values.
void writeFit(Units& U, int32_t L, const GroupResult& g) {
  static const Layout kProfile(
      "('  WIDTH FACTOR',F7.3,'  ETA',F6.3,'  REACH',F8.4,'  BACKGROUND SHIFT',F10.3,"
      "'  SLOPE',F10.3,' PER DEGREE')");
  static const Layout kFigures(
      "('  CHI-SQUARE',E12.4,'  REDUCED',F10.3,'  RWP',F8.2,' %  ITERATIONS',I4,'  STEPS',I6,"
      "'  PARAMETERS',I4,'  ',A)");
  static const Layout kFailed(
      "('  *** THE FIT DID NOT CONVERGE: ',A,'; THE DETECTED VALUES ARE KEPT')");
  const decompose::FitFigures& f = g.fit;
  // The profile parameters are listed only for a converged fit; the figures line follows in either
  // case.
  const bool converged = f.status == FitStatus::Converged;
  if (converged)
    U.write(L, kProfile,
            {Value(single(g.widthFactor)), Value(single(g.eta)), Value(single(g.reach)),
             Value(single(g.backgroundShift)), Value(single(g.backgroundSlope))});
  const std::string status = upper(decompose::fitStatusText(f.status));
  U.write(L, kFigures,
          {Value(single(f.chi2)), Value(single(f.reducedChi2)), Value(single(f.rwp)),
           Value(f.iterations), Value(f.points), Value(f.parameters), Value(status)});
  // The reason falls back to the status text when the fit gave none, so a failed group always says
  // why.
  if (!converged) U.write(L, kFailed, {Value(upper(f.reason.empty() ? status : f.reason))});
}

// A group's reflections are the contiguous range from firstReflection in d.reflections; `numbers`
// is indexed like d.reflections, so each line shows its number by two-theta, not its place in the
// group.
void writeGroupLines(Units& U, int32_t L, const GroupResult& g, const Decomposition& d,
                     const std::vector<int32_t>& numbers) {
  static const Layout kHeads(
      "('      LINE    TWOTHETA      HEIGHT        AREA  HALF WIDTH     ETA    REACH  SIGNIF')");
  static const Layout kRow("(I10,F12.5,F12.3,F12.3,F12.5,F8.3,F9.4,F8.1)");
  U.write(L, kHeads, {});
  for (size_t k = g.firstReflection; k < g.firstReflection + g.reflectionCount; ++k) {
    const Reflection& r = d.reflections[k];
    U.write(L, kRow,
            {Value(numbers[k]), Value(single(r.twoTheta)), Value(single(r.height)),
             Value(single(r.area)), Value(single(0.5 * r.fwhm)), Value(single(r.eta)),
             Value(single(r.reach)), Value(single(r.significance))});
  }
}

void writeGroups(const PatternStore& S, Units& U, const Decomposition& d) {
  static const Layout kGroup(
      "('0GROUP',I5,'  FROM',F10.4,'  TO',F10.4,' DEGREES',I5,' LINES')");
  static const Layout kSummary(
      "('0',I5,' GROUPS FITTED,',I6,' LINES;',I5,' GROUPS DID NOT CONVERGE')");
  const int32_t L = S.listingUnit();
  // The numbering is computed once for the whole decomposition, so a line keeps the same number in
  // every group's block and in the final table.
  const std::vector<int32_t> numbers = lineNumbers(d);
  int32_t failed = 0;
  for (size_t gi = 0; gi < d.groups.size(); ++gi) {
    const GroupResult& g = d.groups[gi];
    U.write(L, kGroup,
            {Value(static_cast<int32_t>(gi + 1)), Value(single(g.from)), Value(single(g.to)),
             Value(static_cast<int32_t>(g.reflectionCount))});
    writeFit(U, L, g);
    writePasses(U, L, g);
    writeGroupLines(U, L, g, d, numbers);
    // The comparison adds 1 for each group whose fit did not converge and 0 otherwise.
    failed += g.fit.status != FitStatus::Converged;
  }
  U.write(L, kSummary,
          {Value(static_cast<int32_t>(d.groups.size())),
           Value(static_cast<int32_t>(d.reflections.size())), Value(failed)});
}

// ---- the lists

// The factor to heights relative to the strongest reflection (100); 0
// without a positive height.
double relativeHeightFactor(const Decomposition& d) {
  double largest = 0.0;
  for (const Reflection& r : d.reflections) largest = std::max(largest, r.height);
  // Example: a largest height of 250 gives a factor of 0.4; when every height is zero or negative
  // the factor is 0 and every relative height reads 0.
  return largest > 0.0 ? 100.0 / largest : 0.0;
}

// The reflections' positions in d.reflections, by two-theta.
std::vector<size_t> byTwoTheta(const Decomposition& d) {
  std::vector<size_t> order(d.reflections.size());
  // The positions 0 to n-1 are sorted by two-theta; the stable sort keeps reflections with equal
  // two-theta in their order in d.reflections, so the numbering does not vary from run to run.
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return d.reflections[a].twoTheta < d.reflections[b].twoTheta;
  });
  return order;
}

ProfileTableRow<float> tableRow(int32_t line, const Reflection& r) {
  // Half width and its sigma are half the full widths; the group is counted from 1; the fitted
  // flag goes out as 1 or 0. The fields here are the 15 values each row appends.
  return {line,
          single(r.twoTheta),
          single(r.sigmaTwoTheta),
          single(r.height),
          single(r.sigmaHeight),
          single(r.background),
          single(r.area),
          single(r.sigmaArea),
          single(0.5 * r.fwhm),
          single(0.5 * r.sigmaFwhm),
          single(r.eta),
          single(r.reach),
          static_cast<int32_t>(r.group + 1),
          single(r.significance),
          r.fitted ? 1 : 0};
}

}  // namespace

std::vector<int32_t> lineNumbers(const Decomposition& d) {
  std::vector<int32_t> numbers(d.reflections.size());
  const std::vector<size_t> order = byTwoTheta(d);
  // The sorted order is inverted into numbers: two-thetas 30, 10, 20 give the order 1, 2, 0 and
  // the numbers 3, 1, 2.
  for (size_t k = 0; k < order.size(); ++k) numbers[order[k]] = static_cast<int32_t>(k + 1);
  return numbers;
}

void writeDecompositionReport(const PatternStore& S, Units& U, const DecomposedSteps& steps,
                              const Decomposition& d) {
  static const Layout kNote("('0NOTE: ',A)");
  // The sections go out in this order: noise, shape, groups, then the notes in upper case.
  writeNoise(S, U, steps, d);
  writeShape(S, U, steps, d);
  writeGroups(S, U, d);
  for (const std::string& note : d.notes) U.write(S.listingUnit(), kNote, {Value(upper(note))});
}

void writeProfileReflectionList(const PatternStore& S, Units& U, const Decomposition& d) {
  using Table = ProfileTableFormat;
  using List = ShortListFormat;
  // Both lists number their rows by position in this order, the same numbering lineNumbers gives,
  // so table rows match the groups' report.
  const std::vector<size_t> order = byTwoTheta(d);
  const int32_t L = S.listingUnit();
  U.write(L, Table::title(), std::span<const Value>());
  U.write(L, Table::jobTitle(), {Value(S.title)});
  U.write(L, Table::heading(), std::span<const Value>());
  std::vector<Value> vals;
  // 15 values per row, as tableRow fills them.
  vals.reserve(order.size() * 15);
  for (size_t k = 0; k < order.size(); ++k)
    appendRow(vals, tableRow(static_cast<int32_t>(k + 1), d.reflections[order[k]]));
  // All rows go out in one statement, the layout repeating for each row.
  U.write(L, Table::row(), vals);

  const int32_t npr = S.reflectionListUnit();
  // Example: with a factor of 0.4 a height of 125 reads 50 in the short list.
  const double factor = relativeHeightFactor(d);
  U.write(npr, List::title(), {Value(S.title)});
  U.write(npr, List::count(), {Value(static_cast<int32_t>(order.size()))});
  U.write(npr, List::heading(), std::span<const Value>());
  vals.clear();
  for (size_t k = 0; k < order.size(); ++k) {
    const Reflection& r = d.reflections[order[k]];
    appendRow(vals, ShortListRow<float>{static_cast<int32_t>(k + 1), single(r.twoTheta),
                                        single(factor * r.height), single(r.background),
                                        single(r.area)});
  }
  U.write(npr, List::row(), vals);
}

void writeProfileCurves(Units& U, const DecomposedSteps& steps, const Decomposition& d) {
  // Without step values no curve file is written.
  if (!steps.values) return;
  const std::vector<double>& y = *steps.values;
  // n is the shortest of the three vectors, so every index below stays in range for all of them.
  const size_t n = std::min({y.size(), d.background.size(), d.calculated.size()});
  // Each file in one statement, a record per step.
  std::vector<float> at(n), obs(n), cal(n), dif(n), bgr(n);
  for (size_t k = 0; k < n; ++k) {
    at[k] = single(steps.twoThetaAt(k));
    obs[k] = single(y[k] - d.background[k]);
    cal[k] = single(d.calculated[k] - d.background[k]);
    dif[k] = single(y[k] - d.calculated[k]);
    bgr[k] = single(d.background[k]);
  }
  std::vector<Value> vals;
  vals.reserve(2 * n);
  // The four curve files as unit, layout and values, each pairing the shared two-theta column with
  // its own value column.
  const struct {
    int unit;
    CurveFile file;
    const std::vector<float>& value;
  } curves[] = {{kObsUnit, CurveFile::Observed, obs},
                {kCalUnit, CurveFile::Calculated, cal},
                {kDifUnit, CurveFile::Difference, dif},
                {kBgrUnit, CurveFile::Background, bgr}};
  for (const auto& c : curves) {
    vals.clear();
    for (size_t k = 0; k < n; ++k) appendRow(vals, CurvePoint<float>{at[k], c.value[k]});
    // Each file is written in one statement; with no steps no record goes to it.
    if (n > 0) U.write(c.unit, curveLayout(c.file), vals);
  }
}

}  // namespace draveko
