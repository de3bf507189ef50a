// What prep reads off the strongest lines of a scan besides their width:
// whether each line carries a K-alpha2 companion (and at which anode's
// separation), and whether lines are wider on their low-angle side than on
// their high-angle side (the axial tail of a diffractometer).
#pragma once
#include <algorithm>
#include <cstddef>
#include <vector>

#include "measure/values.h"

namespace draveko::tool {

// The scan the measurements read: counts, the background under them and
// the point noise about it (in the units of the counts), and where the
// steps lie.
struct LineScan {
  const std::vector<double>& counts;
  const std::vector<double>& background;
  double pointNoise = 0.0;
  double start = 0.0, step = 0.0;  // degrees
  double twoThetaAt(double k) const { return start + k * step; }
};

// ---------------------------------------------------------------- the K-alpha2 companion

// One strong line tested for a companion: whether a line of 0.3 to 0.8 of
// its height peaks within 1.5 steps of the companion's place above it, and
// of the mirror place below it. A companion shows above and not below; a
// neighbour shows on either side as often.
struct CompanionTest {
  size_t index = 0;    // the line's step
  double shift = 0.0;  // the companion's distance, steps
  bool above = false, below = false;
  // The highest value near the companion's place less that near the
  // mirror place, over the line's height: about 0.5 with a companion,
  // about 0 (a neighbour on either side as often) without.
  double contrast = 0.0;
};

// The verdict. A line is tested when its companion lies at least 2.5 half
// widths away, inside the scan, and no line about twice as high stands at
// that distance below it (it would be that line's companion). Companions are present when at least
// kCompanionLines lines were tested and the lines with a companion above
// outnumber those with one below by three and by kCompanionEvidence of
// those tested; or when at least kContrastLines lines were tested and the
// median contrast is at least kCompanionContrast (K-alpha1 scans stay
// within about 0.1 of 0, K-alpha1+2 scans reach 0.2 to 0.5); absent when
// at least kCompanionLinesForAbsence lines show neither, or when
// kFewestLinesForAbsence or more show nothing at all (at most one line
// more with a companion above than below, and a median contrast under
// kNoCompanionContrast: the lines of a sparse K-alpha1 scan stand alone,
// and their contrasts within a few hundredths of 0); else undecided
// (K-alpha2 assumed). On a few lines of a crowded scan, or one whose axial
// tails hide them, companions still leave an excess in one of the two,
// and a Cu scan taken for K-alpha1 has every companion listed as a
// reflection.
// Cu's separation (the file's anode's, where it names one) is tried first;
// another anode's counts only when Cu's shows no companions and its own
// show by the counts, on enough lines to tell absence, with a median
// contrast of at least kLeastCompanionContrast (a chance excess of peaks
// above is no excess of values; the contrast alone, where lines stand in
// near pairs, can favour some separation on a K-alpha1 scan).
struct Alpha2Finding {
  bool decided = false;
  bool present = false;
  const Anode* anode = nullptr;  // the separation that fits best (Cu when absent or close)
  double evidence = 0.0;         // share above - share below at that separation
  double contrast = 0.0;         // the median contrast there
  double cuEvidence = 0.0;       // the same at Cu's separation
  std::vector<CompanionTest> lines;  // tested at that separation
};
inline constexpr size_t kCompanionLines = 3;
inline constexpr size_t kCompanionLinesForAbsence = 8;
inline constexpr size_t kFewestLinesForAbsence = 5;
inline constexpr double kNoCompanionContrast = 0.05;
inline constexpr double kCompanionEvidence = 0.3;
inline constexpr double kLeastCompanionContrast = 0.15;
inline constexpr size_t kContrastLines = 8;
inline constexpr double kCompanionContrast = 0.2;

// `known`: the anode the file's wavelength names, the only separation
// tried; nullptr: every anode's.
Alpha2Finding findAlpha2(const LineScan& s, const Anode* known = nullptr);

// The share of the tests with a companion above less the share with one
// below.
double companionEvidence(const std::vector<CompanionTest>& tests);
// The median of the tests' contrasts (0 without tests).
double companionContrast(const std::vector<CompanionTest>& tests);

// ---------------------------------------------------------------- asymmetry

// One strong line standing alone: its half widths on either side, and the
// low side's half width over what a symmetric line gives (with K-alpha2:
// the symmetric doublet whose high side is the measured one), with the
// uncertainty of that ratio from the counting noise.
struct LineAsymmetry {
  size_t index = 0;
  double height = 0.0;
  double lowHalfWidth = 0.0, highHalfWidth = 0.0;  // steps
  double ratio = 1.0;
  double uncertainty = 0.0;
  // Clearly skew: the ratio at least kSkewLine and beyond its noise.
  bool skew() const;
};

// Skew found at a line whose ratio is at least kSkewLine and where the
// median ratio of the lines up to it (at least three) is at least
// kSkewMedian: a neighbour widens one side of a single line either way, a
// tail widens the low side of every line. `below` is then the two-theta
// under which lines are taken as skew (SKWPOS): 5 degrees above the
// highest such line, rounded up to 5 degrees.
inline constexpr double kSkewLine = 1.25;
inline constexpr double kSkewMedian = 1.5;
inline bool LineAsymmetry::skew() const {
  return ratio >= kSkewLine && ratio - 1.0 > 3.0 * uncertainty;
}
struct SkewFinding {
  std::vector<LineAsymmetry> lines;
  bool found = false;
  double below = 0.0;
};
SkewFinding findSkew(const LineScan& s, const std::vector<double>& alpha2Shift,
                     double alpha2Ratio);

// A line of half width `hw` with a companion `ratio` times as high
// `shift` steps above it: the half width of the pair's high-angle side,
// from the pair's maximum to the first fall to half of it; and the line's
// half width from that.
double doubletHighHalfWidth(double hw, double shift, double ratio);
double alpha1HalfWidthFromHigh(double highHalfWidth, double shift, double ratio);

}  // namespace draveko::tool
