// Where the reasons of prep's choices become words: the line --explain
// prints for every value written (its name, the value as the parameter
// file's field holds it, and why), and the notes a reason calls for (a
// value assumed, a measurement that rests on too little). Every such text
// of prep is written in explanation.cpp.
#pragma once
#include <cstdint>

#include "measure/values.h"
#include "prep/choice.h"
#include "prep/prep.h"

namespace draveko::tool {

// Puts the value's line into r.explained (in place of an earlier line of
// the same name, else at the end) and the note its reason calls for into
// r.notes. Returns the value.
// The note a reason gave, taken back (its value chosen again).
void dropNote(PrepResult& r, const Reason& why);

float take(PrepResult& r, const char* name, const Choice<float>& c);
int32_t take(PrepResult& r, const char* name, const Choice<int32_t>& c);

// The radiation: no line of its own (DLOL names it), a note when Cu is
// assumed. Returns the radiation.
Radiation take(PrepResult& r, const Choice<Radiation, RadiationReason>& c);

// The analysis mode into r.mode; the profile decomposition's DECOMP record
// (DECOMP and MODE) into r.P with its line. The peak search writes no
// record and gets no line. Returns the mode.
AnalysisMode take(PrepResult& r, const Choice<AnalysisMode>& c);

// GUINIE: the camera's four values written into r.P (THMON, RADIUS, FM,
// GAMMA) and explained on one line.
void takeCamera(PrepResult& r, const Choice<Camera>& c);

}  // namespace draveko::tool
