// The banner of a run: 22 records on the console unit 0.
#pragma once
#include "records/layout.h"

namespace draveko {

// The banner's layout; the job name (A40) is its only value.
const Layout& bannerLayout();

}  // namespace draveko
