// The scan as the program will see it: read through xylib, in rising
// two-theta, cropped to --range, every count a finite number, negative
// counts refused or clipped, as many steps as the program takes. What was
// changed is noted; anything the program cannot take is refused with a
// clear message (ToolError).
#pragma once
#include "prep/options.h"
#include "prep/prep.h"
#include "prep/scan.h"

namespace draveko::tool {

// The scan conditioned (clipped negative counts counted in r.clipped, what
// was changed noted in r.notes).
Scan conditionScan(Scan scan, const PrepOptions& o, PrepResult& r);

// The scan o.input names, read and conditioned; a file of several blocks
// is noted.
Scan loadConditionedScan(const PrepOptions& o, PrepResult& r);

}  // namespace draveko::tool
