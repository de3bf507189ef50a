// The radiation of a job and the values that follow from it: the
// wavelengths (given, named by the file, found from the companions'
// separation, or Cu assumed), whether the beam carries K-alpha2 (IALFA2),
// DLOL and FRNL, and a film's Guinier camera (GUINIE). Each value is one
// choice with its reason (prep/choice.h).
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "measure/lines.h"
#include "measure/values.h"
#include "prep/choice.h"
#include "prep/options.h"
#include "prep/prep.h"
#include "prep/scan.h"

namespace draveko::tool {

// The radiation --anode or --wavelength names; nullopt when neither is
// given. A single wavelength of no known anode is a usage error unless
// --monochromatic.
std::optional<Radiation> radiationFromOptions(const PrepOptions& o);

// The radiation from the options, else from the file, else Cu.
Choice<Radiation, RadiationReason> chooseRadiation(const PrepOptions& o, const Scan& scan);

// Whether the data must tell if the beam carries K-alpha2: neither an
// option nor the file says.
bool alpha2LeftToTheData(const PrepOptions& o, const Radiation& radiation);

// The K-alpha2 companions beside the strong lines of the counts (a scan
// from `start` by `step`): the background and its noise as the values are
// derived, the companions tested at every anode's separation (at the
// file's own wavelength's only, where it names one: `wavelengthNamed`).
Alpha2Finding companionsInData(const std::vector<double>& counts, const Radiation& radiation,
                               double start, double step, bool wavelengthNamed);

// IALFA2 of a scan: from the companions `tested` in the data where they
// decided it, else from the radiation (--monochromatic, or a file that
// names a ratio of 0, say there is no K-alpha2).
Choice<int32_t> chooseScanIalfa2(const PrepOptions& o, const Radiation& radiation,
                                 const std::optional<Alpha2Finding>& tested, double start,
                                 double step);
// IALFA2 of a film: 0, a Guinier camera's monochromator passes K-alpha1 only.
Choice<int32_t> chooseFilmIalfa2();
// DLOL from the two wavelengths.
Choice<float> chooseDlol(const Radiation& radiation, int32_t ialfa2);
// FRNL: the ratio a scan's file names, else every anode's.
Choice<float> chooseFrnl(const Radiation& radiation, bool film);
// GUINIE of a film: the camera given, else the laboratory's.
Choice<Camera> chooseCamera(const PrepOptions& o);

// The radiation of a scan into r: the wavelengths, the companions tested
// where the data must tell (r.alpha2), IALFA2, DLOL, FRNL, and the
// laboratory's camera values, which the run replaces for diffractometer
// data.
void setScanRadiation(const PrepOptions& o, const Scan& s, const std::vector<double>& counts,
                      PrepResult& r);
// Whether IALFA2 was left to the data and the companion test of the
// strong lines told nothing (K-alpha2 assumed): the profile decomposition
// is then asked (trials/trials.h, tryCompanions).
bool companionsUndecided(const PrepOptions& o, const PrepResult& r);
// Whether the companions would stand clear of their lines (kClearCompanion
// half widths HWBST from them) at the scan's end: where lines are wider
// than the companions' separation everywhere (nanocrystalline lines) no
// fit tells them either.
bool companionsStandClear(const PrepResult& r);
// r without companions: IALFA2 0 and DLOL with it (what is derived from
// them the caller derives again).
void withoutCompanions(PrepResult& r);
// IALFA2 and DLOL as the trial tells, with its reason: `r` holds the
// values derived with companions, `without` those derived without; r
// becomes the better. Unchanged where the trial did not run.
void takeCompanionTrial(PrepResult& r, PrepResult&& without, const CompanionTrial& t);

// The radiation of a film into r: the wavelengths given or Cu's (DLOL is
// not used), IALFA2 0, FRNL, and the camera.
void setFilmRadiationAndCamera(const PrepOptions& o, PrepResult& r);

}  // namespace draveko::tool
