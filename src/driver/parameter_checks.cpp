#include "driver/parameter_checks.h"

#include <cmath>
#include <cstdio>

#include "driver/analysis_mode.h"
#include "pattern/capacities.h"
#include "records/fail.h"

namespace draveko {

namespace {

// The largest magnitude a two-theta may reach and still be printed in the
// short reflection list's F10.3 ("-99999.999").
constexpr double kLargestPrintableTwoTheta = 99999.999;

std::string shown(float v) {
  char text[48];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

struct RealParameter {
  const char* name;
  const char* record;
  float value;
};

[[noreturn]] void refuse(const std::string& fixName, const std::string& what) {
  fail("parameter file " + fixName + ": " + what, kExitParameter);
}

void checkFinite(const Params& P, const std::string& fixName) {
  const RealParameter reals[] = {
      {"STEPW", "RUNPR1", P.STEPW},   {"HWBST", "RUNPR1", P.HWBST},
      {"SKEW", "RUNPR1", P.SKEW},     {"HWMIN", "RUNPR2", P.HWMIN},
      {"REFLIN", "RUNPR2", P.REFLIN}, {"SKWPOS", "SKIPPR", P.SKWPOS},
      {"CURV", "AMORPH", P.CURV},     {"FRNL", "INSTRU", P.FRNL},
      {"THMON", "GUINIE", P.THMON},   {"RADIUS", "GUINIE", P.RADIUS},
      {"FM", "GUINIE", P.FM},         {"GAMMA", "GUINIE", P.GAMMA},
      {"DLOL", "WAVEL", P.DLOL},      {"RATHWB", "PROGR2", P.RATHWB},
      {"DSTMIN", "PROGR2", P.DSTMIN}, {"FACSTD", "PROGR2", P.FACSTD},
      {"STDMIN", "PROGR2", P.STDMIN}, {"TRUNC", "PROGR3", P.TRUNC},
      {"SIGNIF", "DECOMP", P.SIGNIF},
  };
  for (const RealParameter& r : reals)
    if (!std::isfinite(r.value))
      refuse(fixName, std::string(r.name) + " (" + r.record + " record) is not a finite number");
}

// The refinement works with the half width IBROAD x HWBST in points.
void checkHalfWidth(const Params& P, const std::string& fixName) {
  if (P.IBROAD < 1)
    refuse(fixName, "IBROAD = " + std::to_string(P.IBROAD) +
                        " (RUNPR1 record) leaves no half width: IBROAD is 1 for normal lines, "
                        "2, 3, 4 ... for broad ones");
  if (!(P.HWBST > 0.0f))
    refuse(fixName, "HWBST = " + shown(P.HWBST) +
                        " (RUNPR1 record): the half width of a line, in steps, must be above 0");
}

// A film's two-theta scale: REFLIN at the reference line and STEPW per
// point; every point of the store must have a printable two-theta.
void checkFilmScale(const Params& P, const std::string& fixName) {
  if (!(P.STEPW > 0.0f))
    refuse(fixName, "STEPW = " + shown(P.STEPW) +
                        " (RUNPR1 record): the step width in degrees two-theta must be above 0");
  const double reach = std::fabs(static_cast<double>(P.REFLIN)) +
                       static_cast<double>(kMaxPoints) * static_cast<double>(P.STEPW);
  if (reach > kLargestPrintableTwoTheta)
    refuse(fixName, "REFLIN = " + shown(P.REFLIN) + " (RUNPR2 record) and STEPW = " +
                        shown(P.STEPW) + " (RUNPR1 record) give two-theta values that cannot "
                        "be printed in the reflection list");
}

// The largest relative alpha2 - alpha1 wavelength difference the profile
// decomposition takes (the anodes in use lie below 0.01).
constexpr float kLargestDlol = 0.05f;

// The DECOMP record: a mode the program has, a significance and a number
// of passes it can work with (0: the default); in mode 2 a K-alpha2
// companion it can fit.
void checkAnalysisMode(const Params& P, const std::string& fixName) {
  if (P.MODE < 0 || P.MODE > 2)
    refuse(fixName, "MODE = " + std::to_string(P.MODE) +
                        " (DECOMP record): the analysis mode is 1 (peak search and simplex "
                        "refinement, also 0) or 2 (profile decomposition)");
  if (P.SIGNIF != 0.0f && !(P.SIGNIF >= kLowestSignificance && P.SIGNIF <= kHighestSignificance))
    refuse(fixName, "SIGNIF = " + shown(P.SIGNIF) +
                        " (DECOMP record): the significance of a line's height in units of its "
                        "uncertainty is 0 (the default, " + shown(kDefaultSignificance) +
                        ") or from " + shown(kLowestSignificance) + " to " +
                        shown(kHighestSignificance));
  if (analysisMode(P) == AnalysisMode::ProfileDecomposition && P.IALFA2 == 1) {
    if (!(P.FRNL >= 0.0f && P.FRNL <= 1.0f))
      refuse(fixName, "FRNL = " + shown(P.FRNL) +
                          " (INSTRU record): the profile decomposition fits K-alpha2 companions "
                          "of FRNL times their line's height; FRNL, the intensity ratio alpha2 / "
                          "alpha1, about 0.5, lies from 0 to 1");
    if (!(P.DLOL >= 0.0f && P.DLOL <= kLargestDlol))
      refuse(fixName, "DLOL = " + shown(P.DLOL) +
                          " (WAVEL record): the profile decomposition places K-alpha2 companions "
                          "by DLOL, the relative wavelength difference alpha2 - alpha1 (0.0025 "
                          "for copper), which lies from 0 to " + shown(kLargestDlol));
  }
  if (P.PASSES < 0 || P.PASSES > kMostPasses)
    refuse(fixName, "PASSES = " + std::to_string(P.PASSES) +
                        " (DECOMP record): the passes over the residual are 0 (the default, " +
                        std::to_string(kDefaultPasses) + ") or 1 to " +
                        std::to_string(kMostPasses));
}

}  // namespace

void checkUsableParameters(const Params& P, const std::string& fixName) {
  checkFinite(P, fixName);
  checkAnalysisMode(P, fixName);
  checkHalfWidth(P, fixName);
  if (P.IDIFFR != 1) checkFilmScale(P, fixName);
}

}  // namespace draveko
