/*
 * Turns each value prep chooses, with its reason, into the line --explain prints and, where the
 * reason calls for one, a note. Each reason type has a prose overload that gives its sentence and
 * may have a note overload; a catch-all template gives the other reasons no note, and std::visit
 * over the Reason variant picks the overload. take formats the value (a real one with its field's
 * decimals in the parameter file), records or replaces its line in r.explained, pushes its note
 * into r.notes and returns the value, so callers assign and explain in one step.
 */
#include "prep/explanation.h"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "common/tool.h"
#include "trials/added_reflections.h"

namespace draveko::tool {

namespace {

// A list of items joined by `separator`.
template <class Item, class Text>
std::string listOf(const std::vector<Item>& items, const char* separator, Text text) {
  // Items join in order, with the separator only before the second and later ones, judged by the
  // text built so far: 1.5 and 2 through a two-decimal lambda with ", " give "1.50, 2.00", and no
  // items give an empty string.
  std::string s;
  for (const Item& item : items)
    s += (s.empty() ? std::string() : std::string(separator)) + text(item);
  return s;
}

// ---------------------------------------------------------------- the steps and the radiation

// Overloads for the reasons of a few words each; `prose` below picks one
// per reason.
std::string prose(const GivenAsOption& w) { return w.option; }
std::string prose(const SharedBySeries& w) { return "shared by the series: " + w.source; }
std::string prose(const DefaultSignificance&) {
  // The default significance is printed with no decimals, as a whole number of uncertainties.
  return "the program's default: a decomposed reflection stays when its fitted height is at "
         "least " + withDecimals(kDefaultSignificance, 0) +
         " of its standard uncertainties, else it is removed and its group fitted again";
}
std::string prose(const DefaultPasses&) {
  return "the program's default: after the first fit, up to " + std::to_string(kDefaultPasses) +
         " passes try each significant bump left in the residual as a new reflection";
}
// The sentence on a film's low-angle shoulders is added only for a scanned film; an instrument
// scan's text ends at the peak-search remark.
std::string prose(const ProfileByDefault& w) {
  return std::string("the profile decomposition, prep's default for ") +
         (w.film ? "a scanned film" : "an instrument scan") +
         ": lines found by a second derivative sized by the line width, fitted with profiles "
         "that carry tails and the axial asymmetry (and K-alpha2 from DLOL and FRNL) by least "
         "squares weighed by the counting noise, each reflection kept only where its height is "
         "significant and given its standard uncertainties; no runs of the program choose "
         "FACSTD (--mode peak-search: the peak search and simplex refinement as before)" +
         (w.film ? std::string("; a film's low-angle lines whose asymmetry is not axial "
                               "divergence alone may leave shoulders that it lists as weak "
                               "reflections beside them, where the peak search's refinement "
                               "models the film's own skew")
                 : std::string());
}
std::string prose(const ScanStep& w) {
  // Start and finish carry four decimals, as in the console's report of a scan.
  return "the scan's step: " + std::to_string(w.steps) + " steps from " + withDecimals(w.start, 4) +
         " to " + withDecimals(w.finish, 4) + " degrees";
}
std::string prose(const FilmStepAssumed&) {
  return "the film's scan step, assumed (--step gives it)";
}
std::string prose(const ReferenceBeforeScan&) {
  return "100 steps before the first, where the transformation puts its reference line";
}
std::string prose(const FocalLine& w) {
  // The --reflin prefix marks a given REFLIN; the two point numbers are the focal line's and the
  // first measured point's.
  return (w.given ? std::string("--reflin: ") : std::string("")) +
         "two-theta of the focal line, found at point " + std::to_string(w.point) +
         "; the lines measured from point " + std::to_string(w.firstMeasured) +
         ", behind the dark part";
}
std::string prose(const GuinierMonochromator&) {
  return "a Guinier camera's monochromator passes K-alpha1 only";
}
std::string prose(const Alpha2OfRadiation& w) {
  return "K-alpha1 and K-alpha2 (" + w.source +
         "; --monochromatic when the beam holds K-alpha1 only)";
}
std::string prose(const CompanionsByTrial& w) {
  const CompanionTrial& t = w.trial;
  // One run's figures are its reflection count and its chi-square, shown whole.
  auto run = [](const JobQuality& q) {
    return std::to_string(q.reflections) + " reflections, chi-square " + withDecimals(q.chiSquare, 0);
  };
  // t.absent decides both the heading (K-alpha1 only, or both lines with their source) and the
  // closing clause on whether dropping the companions cut the score by a third.
  return std::string(t.absent ? "K-alpha1 only" : "K-alpha1 and K-alpha2 (" + w.source + ")") +
         ": the " + std::to_string(w.linesTested) +
         " strong line(s) tested for companions told nothing; the profile decomposition run "
         "with the companions (" + run(t.with) + ") and without (" + run(t.without) +
         ") scores " + withDecimals(t.scoreWith, 0) + " and " + withDecimals(t.scoreWithout, 0) +
         " by Schwarz's criterion, " +
         (t.absent ? "a third or more less without them" : "not a third less without them");
}
std::string prose(const MonochromaticOption&) {
  return "--monochromatic: the scan holds no K-alpha2";
}
std::string prose(const FileRatioZero&) {
  return "the file names a K-alpha2 ratio of 0: the scan holds no K-alpha2";
}
std::string prose(const WavelengthPair& w) {
  // This is the relative separation DLOL comes from; with w.unused the pair is still shown but
  // marked as not used, as for a scan without K-alpha2.
  return "(lambda2 - lambda1) / mean lambda of the wavelengths " + withDecimals(w.alpha1, 6) +
         " and " + withDecimals(w.alpha2, 6) + " (" + w.source + ")" +
         (w.unused ? "; not used without K-alpha2" : "");
}
std::string prose(const RatioNamedByFile&) {
  return "the K-alpha2/K-alpha1 intensity ratio the file names";
}
std::string prose(const UsualRatio&) { return "the K-alpha2/K-alpha1 intensity ratio"; }
std::string prose(const LaboratoryCamera&) {
  return "THMON, RADIUS, FM, GAMMA of the laboratory's Guinier camera (--camera gives others)";
}

// Which of the companion test's two rules decided, with its figures.
std::string companionVerdict(const Alpha2Finding& f) {
  // f.evidence is the difference of the above and below shares, so multiplied by the line count it
  // is the excess, in lines, of peaks above over peaks below.
  const double n = static_cast<double>(f.lines.size());
  // The shares decide when that excess is at least 3 lines and at least kCompanionEvidence of
  // them; the 1e-9 keeps an exact tie from failing by rounding. With 4 lines, 3 above and 1 below,
  // evidence 0.5 gives an excess of 2, under 3, so the contrast clauses follow.
  const bool counts = f.evidence * n >= std::max(3.0, kCompanionEvidence * n) - 1e-9;
  const std::string shares = "the difference of the shares " + withDecimals(f.evidence, 2) +
                             (counts ? " reaches " : " stays below ") +
                             withDecimals(kCompanionEvidence, 2);
  if (counts) return shares;
  const std::string contrast =
      "the median contrast (the highest value near the companion's place less that near the "
      "mirror place, over the line's height) " + withDecimals(f.contrast, 3);
  // The shares did not decide here, so a present finding credits the median contrast.
  if (f.present)
    return shares + ", but on " + std::to_string(f.lines.size()) + " lines " + contrast +
           " reaches " + withDecimals(kCompanionContrast, 2);
  // For an absence on fewer lines than the bound, the text gives the rule that nothing shows at
  // all.
  if (f.lines.size() < kCompanionLinesForAbsence)
    return shares + ", and on fewer than " + std::to_string(kCompanionLinesForAbsence) +
           " lines nothing shows: at most one line more above than below, " + contrast +
           " under " + withDecimals(kNoCompanionContrast, 2);
  // For an absence on enough lines, the contrast stays under the presence bound.
  return shares + " and " + contrast + " stays below " + withDecimals(kCompanionContrast, 2);
}

// What the companion test found, for IALFA2.
std::string prose(const CompanionsMeasured& w) {
  const Alpha2Finding& f = w.finding;
  std::string lines;
  size_t above = 0, below = 0;
  // w.twoTheta is read at the same index as f.lines, so it must hold at least as many entries; a
  // line may be marked above, below, both or neither.
  for (size_t k = 0; k < f.lines.size(); ++k) {
    const CompanionTest& t = f.lines[k];
    lines += std::string(lines.empty() ? "" : ", ") + withDecimals(w.twoTheta[k], 2) +
             (t.above ? " above" : "") + (t.below ? " below" : "");
    // The bools add as 0 or 1, counting the lines that peak at each place.
    above += t.above;
    below += t.below;
  }
  // Without a named anode, the text speaks of a Cu companion.
  const std::string anode = f.anode ? f.anode->name : "Cu";
  // The comparison at Cu's separation is added only when another anode is named.
  return std::string(f.present ? "K-alpha1 and K-alpha2" : "K-alpha1 only") + ", measured on " +
         std::to_string(f.lines.size()) + " strong lines: a line of 0.3 to 0.8 of the height " +
         "peaks where a " + anode + " K-alpha2 companion stands (2 tan(theta) DLOL above) at " +
         std::to_string(above) + ", at the mirror place below at " + std::to_string(below) +
         "; " + companionVerdict(f) +
         (anode != "Cu" ? " (the difference of the shares at Cu's separation " +
                              withDecimals(f.cuEvidence, 2) + ")"
                        : "") +
         "; lines tested at two-theta " + lines + " (--monochromatic or --anode say otherwise)";
}

// ---------------------------------------------------------------- the lines

// The asymmetry ratios of the lines measured, for SKWPOS.
std::string asymmetryMeasured(const std::vector<MeasuredAsymmetry>& lines) {
  // An empty list gives this sentence alone.
  if (lines.empty()) return "no strong line stands alone to measure its asymmetry";
  return "the low-angle side's half width over a symmetric line's (with K-alpha2 the "
         "symmetric doublet of the measured high side), +- its counting noise, of " +
         std::to_string(lines.size()) + " strong lines standing alone at two-theta " +
         listOf(lines, ", ", [](const MeasuredAsymmetry& a) {
           // Each line reads as two-theta, then ratio and uncertainty, with skew for a line
           // counted as skew, for example 28.44 (1.62+-0.08, skew).
           return withDecimals(a.twoTheta, 2) + " (" + withDecimals(a.ratio, 2) + "+-" +
                  withDecimals(a.uncertainty, 2) + (a.skew ? ", skew" : "") + ")";
         });
}
std::string prose(const SkewBelow& w) {
  return "lines below are taken as skew: 5 degrees above the highest line whose ratio is at "
         "least 1.25 and up to which the median ratio is at least 1.5 (a neighbour widens "
         "one side of a line either way, a tail the low side of every line), rounded up to "
         "5 degrees; " + asymmetryMeasured(w.lines);
}
std::string prose(const NoSkew& w) {
  return "no line taken as skew: the median ratio of the lines stays below 1.5 (symmetric "
         "lines, a neighbour widening one side or the other); " + asymmetryMeasured(w.lines);
}
std::string prose(const SkewRefined&) {
  return "the skew of the lines below SKWPOS is refined, from SKEW";
}
std::string prose(const NoSkewToRefine&) { return "no skew to refine"; }

// How the isolated lines were measured, for HWBST.
std::string prose(const IsolatedLineWidths& w) {
  // The sentence grows clause by clause, and each later clause is added only when its field calls
  // for it.
  std::string why = "half the FWHM in steps: the median of " + std::to_string(w.lines.size()) +
                    " strong isolated single lines (above SKWPOS first, where lines are "
                    "symmetric), at two-theta (half width) " +
                    listOf(w.lines, ", ", [](const MeasuredWidth& l) {
                      return withDecimals(l.twoTheta, 2) + " (" + withDecimals(l.halfWidth, 1) +
                             ")";
                    });
  // Blends are only counted here; they are not listed among the lines.
  if (w.oddWidths > 0)
    why += "; " + std::to_string(w.oddWidths) +
           " more left out as blends (width beyond 0.7 to 1.4 times the others')";
  why += w.alpha2 ? "; measured on the low-angle side (K-alpha2 widens the other) and corrected "
                    "for the companion, which draws the maximum towards it"
                  : "; measured on both sides";
  // SKWPOS 0 means there is no skew region, so the high-side clause is left out.
  if (w.skwpos > 0.0f)
    why += "; lines below SKWPOS " + withDecimals(w.skwpos, 0) +
           " on their high-angle side (the axial tail widens the other)";
  // This uses the same bound of three as the note below, which warns the user on the console.
  if (w.lines.size() < 3) why += "; fewer than three such lines exist";
  return why;
}
std::string prose(const StrongestLineWidth& w) {
  return "half the FWHM in steps of the strongest line, at two-theta " +
         withDecimals(w.twoTheta, 2) +
         ": no strong line stands alone (each has a neighbour within six half widths)";
}
std::string prose(const NoHalfHeightCrossing&) {
  return "assumed: no line has a half-height crossing";
}
std::string prose(const NormalWidth& w) {
  return "lines of normal width: a half width of 4 to 5 steps (2W of 8 to 10) is normal, "
         "HWBST " + withDecimals(w.hwbst, 1) + " is below 7.5";
}
std::string prose(const BroadLines& w) {
  return "broad lines: HWBST " + withDecimals(w.hwbst, 1) + " steps is about " +
         std::to_string(w.factor) +
         " times the normal 4 to 5 steps; the program thins the pattern by this "
         "factor (HWBST/5, rounded)";
}
std::string prose(const SkewOfWidth&) {
  return "160/HWBST^2, the asymmetry the program ties to that width (the start of its "
         "refinement for the lines below SKWPOS)";
}

// ---------------------------------------------------------------- noise

std::string prose(const UsualFacstd&) {
  return "the program's noise measure (observed minus its 7-point smoothing) is 0.82 of "
         "the counting noise, and its thresholds are 2.5 to 3 measures: FACSTD 2 puts "
         "them at 4 to 5 counting deviations, where noise seldom reaches";
}
// This is the same sentence as the usual FACSTD; the note tells why the runs failed and which
// value was kept.
std::string prose(const FacstdKeptWithoutRuns&) { return prose(UsualFacstd{}); }
std::string prose(const FacstdOfPeakSearchOnly&) {
  return "the usual 2, not measured by runs of the program: the profile decomposition judges "
         "every reflection by its significance (its height over its own uncertainty and over "
         "the counting noise), not by FACSTD's thresholds; --mode peak-search measures it";
}

// The candidates' figures, for FACSTD chosen by Schwarz's criterion.
std::string trialList(const TrialSearch& t) {
  // There is one entry per FACSTD tried, in run order and separated by semicolons: either its
  // reflections, chi2/dof and BIC, or that the program did not finish.
  std::string s;
  for (size_t k = 0; k < t.runs.size(); ++k) {
    const TrialRun& run = t.runs[k];
    s += std::string(s.empty() ? "" : "; ") + withDecimals(run.facstd, 2) + ": ";
    s += run.ran ? std::to_string(run.quality.reflections) + " reflections, chi2/dof " +
                       withDecimals(run.quality.reducedChiSquare, 2) + ", BIC " +
                       withDecimals(run.quality.bic, 0)
                 : std::string("the program did not finish");
    // The chosen mark also needs t.found, so a search that chose nothing marks no run, even at
    // index t.chosen.
    if (k == t.chosen && t.found) s += " (chosen)";
  }
  return s;
}
std::string prose(const FacstdBySchwarz& w) {
  return "the program run at FACSTD " + trialList(w.search) +
         "; going down from 2, a lower FACSTD is kept while it earns its place under "
         "Schwarz's criterion (BIC: the chi-square of observed minus calculated over "
         "every step, weighed by its counting variance, in units of the best run's "
         "chi2/dof, must fall by more than ln(steps) per parameter, 3 per "
         "reflection); the search stops at the first that does not (" +
         withDecimals(w.search.seconds, 2) + " s)";
}

// The values run and what each added, for FACSTD measured.
std::string measuredStepList(const FacstdMeasurement& m) {
  std::string s;
  for (size_t k = 0; k < m.steps.size(); ++k) {
    const FacstdStep& step = m.steps[k];
    s += std::string(s.empty() ? "" : "; ") + withDecimals(step.facstd, 2) + ": ";
    // A step that did not finish ends with that phrase, with no count and no mark, even at the
    // chosen index.
    if (!step.ran) {
      s += "the program did not finish";
      continue;
    }
    s += std::to_string(step.reflections) + " reflections";
    // Added reflections are counted only from the second step on, since the first has no step
    // before it.
    if (k > 0)
      s += ", " + std::to_string(step.added.size()) + " added, " +
           std::to_string(standingOut(step.added)) + " standing out";
    // The marks take precedence in this order: chosen, then kept (no mark), then a later step that
    // added nothing (passed over), else not kept; so a first step that is neither chosen nor kept
    // reads not kept.
    s += k == m.chosen                 ? " (chosen)"
         : step.kept                   ? ""
         : k > 0 && step.added.empty() ? " (passed over: it adds nothing)"
                                       : " (not kept)";
  }
  return s;
}
std::string prose(const FacstdMeasured& w) {
  // The share is shown as a count in ten, so a share of 0.3 would read 3 in 10.
  return "measured: the program run at FACSTD " + measuredStepList(w.measurement) +
         ". Going down from 2, a lower FACSTD is kept while at least " +
         withDecimals(10.0 * kLeastStandingOutShare, 0) +
         " in 10 of the reflections it adds stand out of the residual (observed minus "
         "calculated) of the lowest value kept before it: a bump of at least " +
         withDecimals(kLeastBump, 1) +
         " counting deviations over the reflection's half width, at least the misfit (rms "
         "residual) from 2 to 12 half widths around it, not under the Lorentzian tail of a "
         "stronger reflection nor at its K-alpha2 place; a value that adds nothing is passed "
         "over, the search stops at the first that adds too little that stands out; dense "
         "narrow lines inflate the program's noise measure, and their missed lines stand out, "
         "while the tails of a few strong lines only take up misfit (" +
         withDecimals(w.measurement.seconds, 2) + " s)";
}

// Where the noise measure came from, for STDMIN.
std::string prose(const QuarterOfNoiseMeasure& w) {
  // The point noise on the program's scale is sd times scale. For a diffractometer the counts form
  // is added, with sd rounded to three decimals and 100/scale to one, so sd 12.3456 and scale
  // 0.008 give 12.346 counts and 100/12500.
  return "a quarter of the noise measure " + withDecimals(w.measure, 3) +
         " on the program's scale: FACSTD " + withDecimals(w.facstd, 2) +
         " x 0.82 x the point noise " + withDecimals(w.noise.sd * w.scale, 4) + " (" +
         (w.diffractometer ? realText(std::round(w.noise.sd * 1000.0) / 1000.0) + " counts x 100/" +
                                 realText(std::round(100.0 / w.scale * 10.0) / 10.0) + ", "
                           : std::string()) +
         "from the second differences of " + std::to_string(w.noise.points) +
         " points near the background)";
}
std::string prose(const QuarterAtChosenFacstd& w) {
  return "a quarter of " + withDecimals(w.measure, 3) +
         ", the noise measure at the chosen FACSTD (FACSTD x 0.82 x the point noise " +
         withDecimals(w.pointNoiseOnScale, 4) + " on the program's scale)";
}
std::string prose(const ThreeNoiseMeasures& w) {
  // The 4.9 is 3 x FACSTD 2 x 0.82; it is fixed in the text, not computed from w.measure.
  return "three noise measures at FACSTD " + withDecimals(kFacstd, 0) + ", " +
         withDecimals(w.measure, 3) +
         " (4.9 point noises): a peak group lower than that is noise, and so is a "
         "weaker reflection";
}

// ---------------------------------------------------------------- truncation and advice

std::string prose(const BelowGivenSaturation& w) {
  // The saturation is shown in counts as given, and again on the program's scale.
  return "just below the saturation " + realText(w.saturation) + " (--saturation), " +
         withDecimals(w.levelOnScale, 1) + " on the program's scale";
}
std::string prose(const BelowFlatTops& w) {
  // Only the first flat top's length and place are given, while w.tops counts them all.
  return "just below the saturation: the largest value " + realText(w.largestValue) +
         " holds on " + std::to_string(w.tops) + " flat top(s), the first " +
         std::to_string(w.run) + " steps long at two-theta " + withDecimals(w.twoTheta, 2);
}
std::string prose(const AboveEverything& w) {
  // A diffractometer scan is scaled so that its largest count is 100, so no number is shown; a
  // film shows its largest value.
  return w.diffractometer
             ? "above everything the program sees: it scales the largest count to 100 "
               "and draws its reference line 111 high; no flat top at the largest count"
             : "above the largest value " + withDecimals(w.largest, 2) +
                   " of the film; no flat top at the largest value";
}
std::string prose(const AdvisedMaxpk&) {
  return "the program's advice: at most 8 peaks in a group, 6 appropriate";
}
std::string prose(const AdvisedItersg&) {
  return "two refinement cycles for a group of several subgroups";
}
std::string prose(const AdvisedRathwb&) {
  return "a peak refined to twice the detected half width is split in two";
}
std::string prose(const AdvisedDstmin&) {
  return "peaks closer than DSTMIN x half width x 0.5 are taken as one";
}

// ---------------------------------------------------------------- notes

// What the user should know besides the value's line: a value assumed, or
// resting on too little. Most reasons call for none.
template <class Why>
std::optional<std::string> note(const Why&, double) {
  // This is the catch-all: overload resolution prefers the exact non-template overloads below, so
  // only reasons without one fall here. The double is the value taken, and only FACSTD's note
  // reads it.
  return std::nullopt;
}
std::optional<std::string> note(const FilmStepAssumed&, double) {
  return "the film's step is taken as 0.01 degrees (--step gives it)";
}
std::optional<std::string> note(const CopperAssumed&, double) {
  return "no wavelength given or named by the file: Cu K-alpha assumed for DLOL "
         "(--anode or --wavelength names another)";
}
std::optional<std::string> note(const Alpha2OfRadiation& w, double) {
  // Only an untested K-alpha2 gets a note; a measured one is told by its line alone.
  if (!w.untested) return std::nullopt;
  return std::to_string(w.linesTested) +
         " strong line(s) tested for K-alpha2 companions tell neither their presence nor their "
         "absence (which needs " + std::to_string(kCompanionLinesForAbsence) + " lines, or " +
         std::to_string(kFewestLinesForAbsence) +
         " with no excess at all): K-alpha2 assumed (--monochromatic says there is none)";
}
std::optional<std::string> note(const CompanionsByTrial& w, double) {
  // An absence gives one note, and keeping K-alpha2 despite a lower score without companions gives
  // another; keeping them with a score no worse than without gives none.
  if (w.trial.absent)
    return "K-alpha1 only: the strong lines' companions could not be tested, and the profile "
           "decomposition fits the scan clearly better without them (--anode or --wavelength "
           "L1:L2 says otherwise)";
  if (w.trial.scoreWithout < w.trial.scoreWith)
    return "the strong lines' companions could not be tested, and the profile decomposition "
           "fits the scan about as well without them as with them: K-alpha2 assumed "
           "(--monochromatic says there is none)";
  return std::nullopt;
}
std::optional<std::string> note(const IsolatedLineWidths& w, double) {
  // Three or more lines need no note, in line with the clause in the prose.
  if (w.lines.size() >= 3) return std::nullopt;
  return "HWBST rests on " + std::to_string(w.lines.size()) +
         " isolated single line(s) only, fewer than three (--hwbst gives another)";
}
std::optional<std::string> note(const StrongestLineWidth&, double) {
  return "no strong line stands alone: HWBST is the strongest line's half width, "
         "which a close neighbour widens (--hwbst gives another)";
}
std::optional<std::string> note(const NoHalfHeightCrossing&, double) {
  return "no line has a half-height crossing: HWBST 5.0 assumed (--hwbst gives another)";
}
std::optional<std::string> note(const FacstdKeptWithoutRuns& w, double facstd) {
  // This is the one note that quotes the number: the FACSTD kept, with two decimals.
  return "FACSTD " + withDecimals(facstd, 2) + " kept: " + w.failure;
}
std::optional<std::string> note(const BelowGivenSaturation& w, double) {
  // This is noted only when the given saturation lies below the largest count.
  if (!w.belowLargest) return std::nullopt;
  return "--saturation " + realText(w.saturation) + " lies below the largest count " +
         realText(w.largestCount) + ": every stretch above it counts as truncated";
}

// ---------------------------------------------------------------- the line of a value

// The decimals of a real value as its line shows it: those of its field
// in the parameter file.
int decimalsOf(std::string_view name) {
  // A real value not in this table throws logic_error, so each float take needs its name here;
  // GUINIE formats its own four numbers and never reaches this table.
  struct Field {
    std::string_view name;
    int decimals;
  };
  static constexpr Field kFields[] = {
      {"STEPW", 6}, {"REFLIN", 3}, {"DLOL", 5},   {"FRNL", 3},   {"SKWPOS", 2},
      {"HWBST", 1}, {"SKEW", 1},   {"FACSTD", 2}, {"STDMIN", 2}, {"HWMIN", 1},
      {"TRUNC", 1}, {"RATHWB", 2}, {"DSTMIN", 2}, {"SIGNIF", 1},
  };
  for (const Field& f : kFields)
    if (f.name == name) return f.decimals;
  throw std::logic_error("prep explains no real value named " + std::string(name));
}

// A TRUNC above everything of 1000 or more is shown whole, as the
// parameter file's five columns hold it.
int decimalsFor(std::string_view name, float value, const Reason& why) {
  // 999.95 is where one decimal would round up to the six characters of 1000.0: smaller values
  // keep one decimal, while larger ones, such as 1234.56, show whole as 1235.
  if (std::holds_alternative<AboveEverything>(why) && !(value < 999.95f)) return 0;
  return decimalsOf(name);
}

// The line and the note of a value shown as `value`.
void explain(PrepResult& r, const char* name, const std::string& value, double number,
             const Reason& why) {
  // std::visit calls the prose overload of the reason the variant holds.
  const std::string text = std::visit([](const auto& w) { return prose(w); }, why);
  // A name already explained has its value and reason replaced in place and keeps its first
  // position, so a value taken twice shows once, with the later choice; the earlier note stays
  // unless dropNote removes it.
  bool replaced = false;
  for (Explained& e : r.explained)
    if (e.name == name) {
      e.value = value;
      e.why = text;
      replaced = true;
    }
  if (!replaced) r.explained.push_back({name, value, text});
  // The value goes along so that a note can quote it.
  const auto noteOf = [number](const auto& w) { return note(w, number); };
  if (std::optional<std::string> n = std::visit(noteOf, why)) r.notes.push_back(*n);
}

}  // namespace

void dropNote(PrepResult& r, const Reason& why) {
  // The note is rebuilt with the number 0 and every note equal to it is erased, so this reaches
  // notes whose text does not depend on the number.
  const std::optional<std::string> n = std::visit([](const auto& w) { return note(w, 0.0); }, why);
  if (n) std::erase(r.notes, *n);
}

float take(PrepResult& r, const char* name, const Choice<float>& c) {
  // A real value is shown with its field's decimals (see decimalsFor) and returned unchanged, not
  // rounded.
  explain(r, name, withDecimals(c.value, decimalsFor(name, c.value, c.why)), c.value, c.why);
  return c.value;
}

int32_t take(PrepResult& r, const char* name, const Choice<int32_t>& c) {
  // Integers are shown as they are, and the value also travels as the note's number.
  explain(r, name, std::to_string(c.value), c.value, c.why);
  return c.value;
}

// Only the note is recorded here; no entry is made in r.explained.
Radiation take(PrepResult& r, const Choice<Radiation, RadiationReason>& c) {
  if (std::optional<std::string> n = std::visit([](const auto& w) { return note(w, 0.0); }, c.why))
    r.notes.push_back(*n);
  return c.value;
}

AnalysisMode take(PrepResult& r, const Choice<AnalysisMode>& c) {
  // r.mode is set for every mode, the peak search included.
  r.mode = c.value;
  // The peak search writes no DECOMP record, and a line of its own would
  // be the only change of such a job's explanation: it gets none.
  if (c.value != AnalysisMode::ProfileDecomposition) return c.value;
  // DECOMP is set to 1 only on this path, and MODE holds the enum's integer value.
  r.P.DECOMP = 1;
  r.P.MODE = static_cast<int32_t>(c.value);
  explain(r, "MODE", std::to_string(r.P.MODE), r.P.MODE, c.why);
  return c.value;
}

void takeCamera(PrepResult& r, const Choice<Camera>& c) {
  Params& P = r.P;
  // The camera's values are read in the order THMON, RADIUS, FM, GAMMA; they share one explained
  // line, GUINIE, and THMON is the number passed to its note.
  P.THMON = static_cast<float>(c.value[0]);
  P.RADIUS = static_cast<float>(c.value[1]);
  P.FM = static_cast<float>(c.value[2]);
  P.GAMMA = static_cast<float>(c.value[3]);
  explain(r, "GUINIE",
          withDecimals(P.THMON, 2) + " " + withDecimals(P.RADIUS, 2) + " " + withDecimals(P.FM, 1) +
              " " + withDecimals(P.GAMMA, 1),
          P.THMON, c.why);
}

}  // namespace draveko::tool
