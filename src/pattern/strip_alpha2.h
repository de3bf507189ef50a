// The alpha2 stripping of a transformed diffractometer pattern: the
// generated alpha1 pattern, into the working intensities.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// What the stripping needs to know of the scan and the radiation.
struct Alpha2Stripping {
  float stepWidth;          // STEPW: degrees two-theta per point
  float referenceTwoTheta;  // REFLIN: two-theta of the reference point 51
  float wavelengthRatio;    // QLABDA: wavelength of alpha1 over that of alpha2
  float alpha2Share;        // FRNL: intensity of alpha2 over that of alpha1
  // DLOL: the wavelength difference of alpha2 and alpha1 over the
  // wavelength, which makes the line separation DLOL * tan(theta).
  float relativeWavelengthDifference;
};

// Strips alpha2 from the observed pattern by the Rachinger method (RACHCR
// in the listing's terms): walking upward in angle, every point loses the
// alpha2 share of the already stripped intensity one alpha1-alpha2
// separation lower. The lead-in passes unchanged. Lists the title, the
// start of the stripping when the lines are not resolved at the first
// step, a check plot of points 150 to 200 and a summary; sets gapBegin to
// the end of the last block of 20 points stripped and lastSmoothedPoint to
// that block's start.
void stripAlpha2(PatternStore& S, Units& U, const Alpha2Stripping& in);

}  // namespace draveko
