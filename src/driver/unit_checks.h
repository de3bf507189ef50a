// The unit numbers of the parameter file's IOPAR record, checked before any
// file is opened.
#pragma once
#include <string>

#include "pattern/params.h"
#include "pattern/store.h"

namespace draveko {

// Ends the run (exit status 3, naming `fixName`) when a unit number would
// make one file take the place of another: a unit opened again first closes
// its old file, and a pattern written on a unit that holds another file
// overwrites it.
void checkUnitNumbers(const PatternStore& S, const Params& P, const std::string& fixName);

}  // namespace draveko
