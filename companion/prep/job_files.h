// The files of a prepared job folder: draveko.mem (the job name),
// <job>.fix (the parameters, through the program's own writer) and
// <job>.npi (the pattern, written by the scan's or the film's path through
// the unit kJobUnit), and the checks that the pattern file's header holds
// the scan as it was measured.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "pattern/params.h"
#include "prep/options.h"
#include "prep/scan.h"
#include "records/layout.h"
#include "records/units.h"

namespace draveko::tool {

// The one unit prep writes through.
inline constexpr int kJobUnit = 30;

// The job name from the input's file name: letters, digits, '_' and '-'
// kept, anything else made '_', at most kJobNameLength characters.
std::string jobNameFromInput(const std::string& input);

// A record of at most n characters: control characters become blanks, and
// the text is padded with blanks (A fields right-justify a shorter text).
std::string recordText(const std::string& text, size_t n);

// The job folder's files, after every check: draveko.mem, the parameter
// file (its title, the units `iopar`, the values P) and the pattern file
// (written by `pattern` on kJobUnit). An existing job is replaced only
// with --force; a file that cannot be written is kToolCannotWrite.
void writeJob(const PrepOptions& o, const Params& P, const std::string& title,
              const int (&iopar)[5], const std::function<void(Units&)>& pattern);

// The diffractometer header record "(4F10.5)": start, finish, step, time.
const Layout& scanHeaderLayout();
// The header of `steps` steps from `start` by `step`, and a check that the
// program will count exactly `steps` measured steps from it.
std::vector<Value> scanHeader(size_t steps, double start, double step, float time);

// A check that the five decimals of the header place every step of the
// scan (from `start` by `step`) where it was measured: refused when the
// last steps would lie more than half a step off, noted beyond a tenth.
void checkStepPlacement(const Scan& s, double start, double step, std::vector<std::string>& notes);

}  // namespace draveko::tool
