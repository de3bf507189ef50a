// The banner of a run: 22 records on the console unit 0.
#pragma once
#include "driver/analysis_mode.h"
#include "records/layout.h"

namespace draveko {

// The block characters of the banner: the code page 437 single bytes, or
// UTF-8 for a console whose locale is UTF-8.
enum class BannerCharacters { SingleBytes, Utf8 };

// The banner's layout; the job name (A40) is its only value. Its method line
// names the analysis of `mode`.
const Layout& bannerLayout(BannerCharacters characters = BannerCharacters::SingleBytes,
                           AnalysisMode mode = AnalysisMode::PeakSearch);

}  // namespace draveko
