// The values prep derives from the measured values: the lines and the
// noise measured once, then every value chosen from them (prep/choices.h)
// in the order --explain lists them.
#pragma once
#include "prep/choices.h"
#include "prep/options.h"
#include "prep/prep.h"

namespace draveko::tool {

// The background and the noise near it, the asymmetry of the strong lines
// and the widths of the isolated lines above it; the envelope's window
// follows the line width, so the width measurement runs once more with
// the width it found.
LineMeasurement measureLines(const MeasuredValues& in, const PrepOptions& o);

// The analysis mode (r.mode) and, for the profile decomposition, its
// DECOMP record (MODE, SIGNIF, PASSES) into r.P, with their explanations.
// `film`: the input is a scanned film.
void chooseAnalysis(const PrepOptions& o, bool film, PrepResult& r);

// SKWPOS, IASMRF, HWBST, IBROAD, SKEW, FACSTD, STDMIN, HWMIN, TRUNC and the
// program's recommended MAXPK, ITERSG, RATHWB, DSTMIN into r.P, with their
// explanations and notes; an option given replaces the derived value. Also
// fills r's measurements (strongest, saturation, noise, skew, widths,
// programScale, noiseMeasure).
void deriveValues(const MeasuredValues& in, const PrepOptions& o, PrepResult& r);

}  // namespace draveko::tool
