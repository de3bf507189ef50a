// FACSTD from runs of the program (companion/prep/facstd_runs.cpp):
// measured by default, by Schwarz's criterion on request, never run when
// given.
#include <gtest/gtest.h>

#include <algorithm>

#include "companion/companion_support.h"
#include "companion/prep/prep_support.h"
#include "prep/prep.h"

namespace draveko {
namespace {

using testing::ScratchDir;
using testing::expectFacstdFromTrials;
using testing::fourLineScan;
using testing::options;
using tool::PrepOptions;

// For the peak search FACSTD is measured by runs of the program unless it
// is given (the value given wins, nothing runs) or --facstd-trials asks for
// Schwarz's criterion.
TEST(PrepJob, FacstdIsMeasuredUnlessGivenOrTriedUnderSchwarzsCriterion) {
  ScratchDir d;
  testing::writeXy(d.path("s.xy"), fourLineScan());
  PrepOptions o = options(d.path("s.xy"), d.path("job"), "S");
  o.monochromatic = true;
  o.force = true;
  o.mode = AnalysisMode::PeakSearch;
  const tool::PrepResult measured = tool::runPrep(o);
  testing::expectFacstdMeasured(measured, "four lines");
  EXPECT_TRUE(measured.trials.runs.empty());

  o.facstd = 1.25;
  const tool::PrepResult given = tool::runPrep(o);
  EXPECT_FLOAT_EQ(given.P.FACSTD, 1.25f);
  EXPECT_TRUE(given.measured.steps.empty());
  EXPECT_TRUE(given.trials.runs.empty());

  o.facstd.reset();
  o.facstdTrials = true;
  const tool::PrepResult tried = tool::runPrep(o);
  expectFacstdFromTrials(tried);
  EXPECT_TRUE(tried.measured.steps.empty());
}

// The profile decomposition judges every reflection by its significance:
// prep runs nothing for it, FACSTD stays the usual 2 and says why.
TEST(PrepJob, NothingRunsForTheProfileDecomposition) {
  ScratchDir d;
  testing::writeXy(d.path("s.xy"), fourLineScan());
  PrepOptions o = options(d.path("s.xy"), d.path("job"), "S");
  o.monochromatic = true;
  const tool::PrepResult r = tool::runPrep(o);
  EXPECT_EQ(r.mode, AnalysisMode::ProfileDecomposition);
  EXPECT_TRUE(r.measured.steps.empty());
  EXPECT_TRUE(r.trials.runs.empty());
  EXPECT_FLOAT_EQ(r.P.FACSTD, 2.0f);
  const auto facstd = std::find_if(r.explained.begin(), r.explained.end(),
                                   [](const tool::Explained& e) { return e.name == "FACSTD"; });
  ASSERT_NE(facstd, r.explained.end());
  EXPECT_EQ(facstd->why.rfind("the usual 2, not measured by runs of the program", 0), 0u)
      << facstd->why;
}

}  // namespace
}  // namespace draveko
