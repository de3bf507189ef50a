// The keyword parameter file: reading and the echo on the listing.
#pragma once
#include <string>

#include "pattern/params.h"
#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Reads the title and the keyword records of `unit` until the first record
// whose keyword is not known. `fileName` names the file in messages.
void readParameters(PatternStore& S, Units& U, Params& P, int unit, const std::string& fileName);

// Writes a parameter file that readParameters reads back: the title, the
// keyword records with every field at its columns (labels in the free
// columns) and an END record. `iopar` are the five unit numbers.
void writeParameters(Units& U, int unit, std::string_view title, const int32_t (&iopar)[5],
                     const Params& P);

// The three echo records on the listing unit IOPAR(4).
void echoParameters(PatternStore& S, Units& U, const Params& P);

}  // namespace draveko
