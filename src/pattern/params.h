// The run parameters: filled from the keyword parameter file, owned by the
// run driver and passed by reference to the stages. All start as zero.
#pragma once
#include <cstdint>

namespace draveko {

struct Params {
  // UNITS: non-zero keeps the curve file at the end of the run
  int32_t KEEPRW = 0, KEEPOB = 0, KEEPCA = 0, KEEPDI = 0, KEEPBG = 0;
  // RUNPR1
  float STEPW = 0.0f;
  int32_t IBROAD = 0;
  float HWBST = 0.0f, SKEW = 0.0f;
  // RUNPR2
  int32_t MAXPNT = 0, IPGST = 0;
  float HWMIN = 0.0f, REFLIN = 0.0f;
  // SKIPPR
  float SKWPOS = 0.0f;
  int32_t ISKIP1 = 0, ISKIP2 = 0;
  // AMORPH
  float CURV = 0.0f;
  int32_t NC1 = 0, NC2 = 0;
  // INSTRU
  int32_t IDIFFR = 0, IALFA2 = 0, LAAG = 0;
  float FRNL = 0.0f;
  // GUINIE
  float THMON = 0.0f, RADIUS = 0.0f, FM = 0.0f, GAMMA = 0.0f;
  // WAVEL
  float DLOL = 0.0f;
  int32_t IHELP = 0;
  // PROGR1
  int32_t IPRNT1 = 0, IPRNT2 = 0, MAXPK = 0, IASMRF = 0, ITERSG = 0;
  // PROGR2
  float RATHWB = 0.0f, DSTMIN = 0.0f, FACSTD = 0.0f, STDMIN = 0.0f;
  // PROGR3
  float TRUNC = 0.0f;
  int32_t ISBMOD = 0, IPRPG1 = 0, IPRPG2 = 0;
  // DECOMP: the analysis mode (0 or 1 the peak search and simplex
  // refinement, 2 the profile decomposition), the significance a
  // decomposed line's height must reach in units of its uncertainty and
  // the residual passes (0: their defaults, driver/analysis_mode.h).
  // DECOMP itself is 1 when the file holds the record (set by the reader):
  // the echo and the writer show the record only then.
  int32_t DECOMP = 0, MODE = 0;
  float SIGNIF = 0.0f;
  int32_t PASSES = 0;
  // Set by the run: two-theta of the first measured step (transformation
  // path) and the alpha1/alpha2 wavelength ratio.
  float FIRSTT = 0.0f;
  float QLABDA = 0.0f;
  // Set by the run: the factor the transformation multiplied a
  // diffractometer's counts by (the largest step becomes 100).
  float SCALE = 0.0f;
};

}  // namespace draveko
