// The keyword parameter file: reading and the echo on the listing.
#pragma once
#include <string>
#include <vector>

#include "pattern/params.h"
#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Where the parameter section ended: the first record whose keyword is not
// known ends it, and keyword records behind that one are never read (a
// mistyped keyword or an empty record in the middle of the file).
struct ParameterSectionEnd {
  struct Ignored {
    int record;
    std::string keyword;
  };
  int record = 0;            // the record that ended the section
  std::string firstColumns;  // its first 20 columns, trailing blanks dropped
  std::vector<Ignored> ignored;  // keyword records behind it, never read
};

// Reads the title and the keyword records of `unit` until the first record
// whose keyword is not known, and looks through the rest of the file for
// keyword records that are therefore ignored. `fileName` names the file in
// messages.
ParameterSectionEnd readParameters(PatternStore& S, Units& U, Params& P, int unit,
                                   const std::string& fileName);

// The warning about ignored keyword records, one line (empty when none).
std::string ignoredRecordsWarning(const ParameterSectionEnd& end, const std::string& fileName);

// Writes a parameter file that readParameters reads back: the title, the
// keyword records of the keyword table (driver/keyword_table.h) with every
// field at its columns (labels in the free columns) and an END record.
// `iopar` are the five unit numbers.
void writeParameters(Units& U, int unit, std::string_view title, const int32_t (&iopar)[5],
                     const Params& P);

// The three echo records on the listing unit IOPAR(4), a fourth with the
// DECOMP record's values as the run uses them when the file holds that
// record, and the warning about ignored keyword records when there is one.
void echoParameters(PatternStore& S, Units& U, const Params& P, const std::string& warning = {});

}  // namespace draveko
