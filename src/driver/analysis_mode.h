// The analysis a run makes, chosen by the optional DECOMP record of the
// parameter file: the peak search and simplex refinement (MODE 0 or 1, or
// no record at all), or the profile decomposition (MODE 2) with the
// significance a line's height must reach and the residual passes it makes
// (0 in the file: the defaults below).
#pragma once
#include <cstdint>

#include "pattern/params.h"

namespace draveko {

enum class AnalysisMode : int32_t { PeakSearch = 1, ProfileDecomposition = 2 };

// A decomposed line stays when its fitted height is this many of its
// standard uncertainties (SIGNIF 0).
inline constexpr float kDefaultSignificance = 4.0f;
// The passes over the residual after the first fit (PASSES 0).
inline constexpr int32_t kDefaultPasses = 3;
// The values SIGNIF and PASSES may take besides 0.
inline constexpr float kLowestSignificance = 1.0f, kHighestSignificance = 100.0f;
inline constexpr int32_t kMostPasses = 9;

struct ProfileSettings {
  float significance = kDefaultSignificance;
  int32_t passes = kDefaultPasses;
};

// The mode of the parameters (checked by checkUsableParameters).
inline AnalysisMode analysisMode(const Params& P) {
  return P.MODE == 2 ? AnalysisMode::ProfileDecomposition : AnalysisMode::PeakSearch;
}

// SIGNIF and PASSES with their defaults in place of 0.
inline ProfileSettings profileSettings(const Params& P) {
  return {P.SIGNIF == 0.0f ? kDefaultSignificance : P.SIGNIF,
          P.PASSES == 0 ? kDefaultPasses : P.PASSES};
}

}  // namespace draveko
