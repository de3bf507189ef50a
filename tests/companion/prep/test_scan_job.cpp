// The scan's path of dravtool prep (companion/prep/scan_job.cpp): an XY
// scan becomes a job folder the program reads as it was measured.
#include <gtest/gtest.h>

#include <string>

#include "companion/companion_support.h"
#include "companion/prep/prep_support.h"
#include "pattern/capacities.h"
#include "prep/prep.h"

namespace draveko {
namespace {

using testing::ReadBack;
using testing::ScratchDir;
using testing::TestScan;
using testing::expectFacstdFromTrials;
using testing::fourLineScan;
using testing::options;
using testing::readBack;
using tool::PrepOptions;

TEST(PrepJob, XyScanGivesAJobTheProgramReads) {
  ScratchDir d;
  const TestScan scan = fourLineScan();
  testing::writeXy(d.path("quartz.xy"), scan);
  PrepOptions o = options(d.path("quartz.xy"), d.path("job"), "QUARTZ");
  o.anode = "Cu";
  o.monochromatic = true;
  o.mode = AnalysisMode::PeakSearch;
  o.facstdTrials = true;
  const tool::PrepResult res = tool::runPrep(o);

  const ReadBack r = readBack(d.dir() / "job", "QUARTZ");
  // draveko.mem: the job name in 40 columns.
  EXPECT_EQ(r.mem, std::string("QUARTZ") + std::string(34, ' ') + "\r\n");
  // Diffractometer units: pattern file 3, transformed pattern 10 (differs),
  // alpha1 pattern 15, list 1, listing 4; every curve file kept.
  const int iopar[] = {1, 10, 3, 4, 15};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(r.S->ioUnits(i), iopar[i - 1]) << i;
  EXPECT_EQ(r.P.KEEPRW + r.P.KEEPOB + r.P.KEEPCA + r.P.KEEPDI + r.P.KEEPBG, 5);
  EXPECT_EQ(r.P.IDIFFR, 1);
  EXPECT_EQ(r.P.IALFA2, 0);
  EXPECT_EQ(r.P.IPRNT2, 1);
  EXPECT_FLOAT_EQ(r.P.STEPW, 0.02f);
  EXPECT_FLOAT_EQ(r.P.DLOL, 0.00248f);
  EXPECT_NEAR(r.P.HWBST, 4.5f, 0.45f);  // the strongest line's half width
  EXPECT_FLOAT_EQ(r.P.HWBST, res.P.HWBST);
  EXPECT_EQ(r.P.IBROAD, 1);
  EXPECT_FLOAT_EQ(r.P.HWMIN, res.P.HWMIN);
  EXPECT_FLOAT_EQ(r.P.STDMIN, res.P.STDMIN);
  // FACSTD from the trial runs: the candidate with the lowest criterion.
  EXPECT_FLOAT_EQ(r.P.FACSTD, res.P.FACSTD);
  expectFacstdFromTrials(res);
  EXPECT_FLOAT_EQ(r.P.FRNL, 0.5f);
  EXPECT_FLOAT_EQ(r.P.REFLIN, 8.0f);  // 100 steps before the first
  EXPECT_EQ(r.P.MAXPNT, kMaxPoints);
  EXPECT_EQ(r.P.MAXPK, 6);
  EXPECT_EQ(r.P.NC1, 1);
  EXPECT_EQ(r.P.NC2, 20);
  // The title and the scan header as the transformation reads them.
  EXPECT_EQ(r.S->title.trimmed(), "QUARTZ: quartz.xy, Text");
  const std::vector<std::string> npi = testing::splitRecords(r.npiText);
  EXPECT_EQ(npi.at(1), "  10.00000  59.98000   0.02000   1.00000");
  ASSERT_EQ(r.counts.size(), scan.counts.size());
  for (size_t k = 0; k < scan.counts.size(); ++k)
    ASSERT_FLOAT_EQ(r.counts[k], static_cast<float>(scan.counts[k])) << k;
  // Every record ends with CR LF, ten counts of eight columns per record.
  EXPECT_EQ(npi.at(2).size(), 80u);
  EXPECT_EQ(r.fixText.find("\r\n"), r.fixText.find('\n') - 1);
}

}  // namespace
}  // namespace draveko
