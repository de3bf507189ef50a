/*
 * Chooses a job's radiation and the values that follow from it, each as a Choice taken into the
 * result with its reason. A scan's wavelengths come from the options, then the file's metadata,
 * then Cu. Where neither an option nor the file says whether K-alpha2 is present, the counts are
 * tested for companions, and a match at another anode's separation can replace the radiation.
 * IALFA2 is chosen before DLOL because DLOL is chosen with it. companionsUndecided,
 * companionsStandClear, withoutCompanions and takeCompanionTrial let the caller settle an assumed
 * IALFA2 by trial and keep the better result.
 */
#include "prep/radiation.h"

#include <cmath>
#include <string>

#include "common/tool.h"
#include "prep/explanation.h"

namespace draveko::tool {

namespace {

constexpr const char* kCmd = "prep";

// The laboratory's Guinier camera: THMON, RADIUS, FM, GAMMA. A scan's job
// carries it too; the run replaces GAMMA and FM for diffractometer data.
constexpr Camera kGuinierCamera{13.30, 57.30, 120.0, 45.0};

// The Cu anode's two wavelengths, tagged with `source` as the text the reason carries.
Radiation copperRadiation(const std::string& source) {
  const Anode* cu = findAnode("Cu");
  return {cu->alpha1, cu->alpha2, source};
}

// A Camera holds THMON, RADIUS, FM and GAMMA in that order; each is narrowed to float for Params.
void setCamera(Params& P, const Camera& camera) {
  P.THMON = static_cast<float>(camera[0]);
  P.RADIUS = static_cast<float>(camera[1]);
  P.FM = static_cast<float>(camera[2]);
  P.GAMMA = static_cast<float>(camera[3]);
}

}  // namespace

// --anode wins over --wavelength. A pair L1:L2 is taken as given. A single wavelength is matched
// to an anode's K-alpha1 to supply its alpha2. Only when no anode matches does --monochromatic
// make it a beam with alpha2 0; otherwise usageFail reports a usage error.
std::optional<Radiation> radiationFromOptions(const PrepOptions& o) {
  if (!o.anode.empty()) {
    const Anode* a = findAnode(o.anode);
    return Radiation{a->alpha1, a->alpha2, std::string("--anode ") + a->name};
  }
  if (!o.wavelength1) return std::nullopt;
  if (o.wavelength2) return Radiation{*o.wavelength1, *o.wavelength2, "--wavelength"};
  if (const Anode* a = anodeForWavelength(*o.wavelength1))
    return Radiation{a->alpha1, a->alpha2,
                     "--wavelength " + realText(*o.wavelength1) + " (" + a->name + " K-alpha)"};
  if (o.monochromatic) return Radiation{*o.wavelength1, 0.0, "--wavelength"};
  usageFail(kCmd, "--wavelength " + realText(*o.wavelength1) + " matches no anode (" +
                      anodeNames() + "): give both as --wavelength L1:L2, or --monochromatic");
}

Choice<Radiation, RadiationReason> chooseRadiation(const PrepOptions& o, const Scan& scan) {
  if (std::optional<Radiation> given = radiationFromOptions(o)) return {*given, RadiationGiven{}};
  if (std::optional<Radiation> named = radiationFromMetadata(scan.meta)) {
    // The negated test also catches a NaN alpha2. A file-named K-alpha1 with no companion
    // wavelength is accepted only under --monochromatic.
    if (!(named->alpha2 > 0.0) && !o.monochromatic)
      toolFail("the file names K-alpha1 " + realText(named->alpha1) +
                   ", which matches no anode; give --wavelength L1:L2, --anode or --monochromatic",
               kToolUsage);
    return {*named, RadiationNamedByFile{}};
  }
  return {copperRadiation("assumed: Cu"), CopperAssumed{}};
}

bool alpha2LeftToTheData(const PrepOptions& o, const Radiation& radiation) {
  // Only the absence of all three options, and a radiation that does not itself say (alpha2Said),
  // leave it to the data.
  const bool given = !o.anode.empty() || o.wavelength1 || o.monochromatic;
  return !given && !radiation.alpha2Said;
}

Alpha2Finding companionsInData(const std::vector<double>& counts, const Radiation& radiation,
                               double start, double step, bool wavelengthNamed) {
  const PeakWidth first = strongestPeakWidth(counts, false);
  // The background is the lower envelope over a window sized from the strongest peak's half width,
  // or from 5 when no peak is found. Its noise sd is the threshold findAlpha2 tests against.
  const std::vector<double> bg =
      lowerEnvelope(counts, envelopeWindow(first.found ? first.halfWidth : 5.0));
  const PointNoise noise = backgroundNoise(counts, bg);
  const Anode* known = wavelengthNamed ? anodeForWavelength(radiation.alpha1) : nullptr;
  return findAlpha2({counts, bg, noise.sd, start, step}, known);
}

Choice<int32_t> chooseScanIalfa2(const PrepOptions& o, const Radiation& radiation,
                                 const std::optional<Alpha2Finding>& tested, double start,
                                 double step) {
  // A decided test wins. Each tested line's two-theta is start + index * step; for example, index
  // 200 at start 10 and step 0.02 gives 14.0.
  if (tested && tested->decided) {
    std::vector<double> twoTheta;
    for (const CompanionTest& t : tested->lines)
      twoTheta.push_back(start + static_cast<double>(t.index) * step);
    return {tested->present ? 1 : 0, CompanionsMeasured{*tested, twoTheta}};
  }
  // Undecided or untested, K-alpha2 is assumed present unless the option or the radiation is
  // monochromatic. The two 0 cases differ only in their reason.
  if (!o.monochromatic && !radiation.monochromatic)
    return {1, Alpha2OfRadiation{radiation.source, tested.has_value(),
                                 tested ? tested->lines.size() : 0}};
  if (o.monochromatic) return {0, MonochromaticOption{}};
  return {0, FileRatioZero{}};
}

Choice<int32_t> chooseFilmIalfa2() { return {0, GuinierMonochromator{}}; }

Choice<float> chooseDlol(const Radiation& radiation, int32_t ialfa2) {
  return {dlol(radiation),
          WavelengthPair{radiation.alpha1, radiation.alpha2, radiation.source, ialfa2 == 0}};
}

Choice<float> chooseFrnl(const Radiation& radiation, bool film) {
  // A film always takes kAlpha2Ratio; a scan takes the file's ratio only when it is positive.
  if (radiation.ratio > 0.0 && !film)
    return {static_cast<float>(radiation.ratio), RatioNamedByFile{}};
  return {kAlpha2Ratio, UsualRatio{}};
}

Choice<Camera> chooseCamera(const PrepOptions& o) {
  if (o.camera) return {*o.camera, GivenAsOption{"--camera"}};
  return {kGuinierCamera, LaboratoryCamera{}};
}

void setScanRadiation(const PrepOptions& o, const Scan& s, const std::vector<double>& counts,
                      PrepResult& r) {
  r.radiation = take(r, chooseRadiation(o, s));
  std::optional<Alpha2Finding> tested;
  if (alpha2LeftToTheData(o, r.radiation)) {
    // This asks the file again rather than r.radiation's source, so only a wavelength the file
    // names restricts the test to one anode.
    const bool wavelengthNamed = radiationFromMetadata(s.meta).has_value();
    tested = companionsInData(counts, r.radiation, r.start, r.step, wavelengthNamed);
    r.alpha2 = *tested;
    r.alpha2Measured = tested->decided;
    // Companions at another anode's separation name the anode where the
    // file names no wavelength.
    const Anode* anode = tested->anode;
    // Cu is excluded because it is already the radiation assumed when the file names none; only
    // another anode's separation changes it.
    if (tested->decided && tested->present && !wavelengthNamed && anode != nullptr &&
        std::string(anode->name) != "Cu")
      r.radiation = {anode->alpha1, anode->alpha2,
                     std::string("the companions' separation: ") + anode->name};
  }
  Params& P = r.P;
  // IALFA2 follows any change of radiation above, and DLOL follows IALFA2, which chooseDlol reads.
  P.IALFA2 = take(r, "IALFA2", chooseScanIalfa2(o, r.radiation, tested, r.start, r.step));
  P.DLOL = take(r, "DLOL", chooseDlol(r.radiation, P.IALFA2));
  P.FRNL = take(r, "FRNL", chooseFrnl(r.radiation, false));
  setCamera(P, kGuinierCamera);
}

bool companionsUndecided(const PrepOptions& o, const PrepResult& r) {
  // Only the assumed IALFA2 1 is undecided; a decided test or a radiation that settled it leaves
  // nothing to try.
  return alpha2LeftToTheData(o, r.radiation) && !r.alpha2Measured && r.P.IALFA2 == 1;
}

bool companionsStandClear(const PrepResult& r) {
  constexpr double kClearCompanion = 4.0;
  constexpr double kRadian = 57.29577951308232;
  const double theta = 0.5 * r.finish / kRadian;
  // The K-alpha2 shift at the last angle, in steps, is 2 tan(theta) DLOL in degrees, divided by
  // step. With finish 120 (tan 60° = 1.732), DLOL 0.0025 and step 0.02, the shift is about 24.8
  // steps, so the companions stand clear when HWBST is at most 6.2.
  const double shift = 2.0 * std::tan(theta) * static_cast<double>(r.P.DLOL) * kRadian / r.step;
  // The step test comes first in the &&, so a zero or negative step yields false whatever the
  // division gave.
  return r.step > 0.0 && shift >= kClearCompanion * static_cast<double>(r.P.HWBST);
}

void withoutCompanions(PrepResult& r) {
  r.P.IALFA2 = 0;
  // DLOL is taken again with IALFA2 0 so that its reason matches. The caller derives everything
  // else anew.
  r.P.DLOL = take(r, "DLOL", chooseDlol(r.radiation, 0));
}

void takeCompanionTrial(PrepResult& r, PrepResult&& without, const CompanionTrial& t) {
  if (!t.ran) return;
  // The count of tested lines is read before r may be replaced by `without`.
  const size_t lines = r.alpha2.lines.size();
  if (t.absent) r = std::move(without);
  // The trial now gives the reason, so the note that K-alpha2 was assumed from the radiation is
  // dropped.
  dropNote(r, Alpha2OfRadiation{r.radiation.source, true, lines});
  const int32_t ialfa2 = t.absent ? 0 : 1;
  r.P.IALFA2 =
      take(r, "IALFA2", Choice<int32_t>{ialfa2, CompanionsByTrial{t, lines, r.radiation.source}});
  r.P.DLOL = take(r, "DLOL", chooseDlol(r.radiation, ialfa2));
}

void setFilmRadiationAndCamera(const PrepOptions& o, PrepResult& r) {
  // A film's radiation never comes from a file or a companion test. An unmatched single wavelength
  // without --monochromatic still fails in radiationFromOptions.
  r.radiation = radiationFromOptions(o).value_or(copperRadiation("Cu"));
  Params& P = r.P;
  P.IALFA2 = take(r, "IALFA2", chooseFilmIalfa2());
  P.DLOL = take(r, "DLOL", chooseDlol(r.radiation, P.IALFA2));
  P.FRNL = take(r, "FRNL", chooseFrnl(r.radiation, true));
  takeCamera(r, chooseCamera(o));
}

}  // namespace draveko::tool
