// dravtool prep from the Python module: the options arrive as the command
// line's words ("--hwbst", "4.5") and go through dravtool's own parser and
// checks, so that every option means, and is refused, exactly as on the
// command line; then the job folder is prepared (or, with --series, one per
// scan) and what prep found is returned, its explanations as --explain
// prints them, from the same reasons.
#pragma once
#include <string>
#include <vector>

#include "prep/prep.h"

namespace draveko::python {

// `words` is what follows "dravtool prep" on a command line. A wrong
// option is a usage ToolError (status 2) with the parser's message; a scan
// or folder that cannot be used a ToolError of status 1 or 3. Takes no
// Python object: the binding calls it with the interpreter's lock released.
std::vector<tool::PrepResult> prepFromWords(const std::vector<std::string>& words);

}  // namespace draveko::python
