// Instrument files read through xylib (companion/prep/scan.cpp): one scan
// in three formats gives the same job, the wavelengths from the file where
// it names them.
#include <gtest/gtest.h>

#include <string>

#include "companion/companion_support.h"
#include "companion/prep/prep_support.h"
#include "prep/prep.h"

namespace draveko {
namespace {

using testing::ReadBack;
using testing::ScratchDir;
using testing::TestScan;
using testing::kPeaks;
using testing::options;
using testing::readBack;

TEST(PrepJob, BinaryAndTextFormatsGiveTheSameJob) {
  // One scan in three formats: the counts, the step and the derived values
  // agree; the wavelengths come from the file where it names them.
  ScratchDir d;
  const TestScan scan = testing::makeScan(3000, 150.0, kPeaks, 4.0, 1.0, 3, 15.0, 0.02);
  testing::writeXy(d.path("s.xy"), scan);
  d.write("s.raw", testing::brukerRawV1(scan, 0.7093f, 0.71359f));
  d.write("s.uxd", testing::uxd(scan, 1.788965, 1.79285));

  const tool::PrepResult xy = tool::runPrep(options(d.path("s.xy"), d.path("xy"), "S"));
  const tool::PrepResult raw = tool::runPrep(options(d.path("s.raw"), d.path("raw"), "S"));
  const tool::PrepResult ux = tool::runPrep(options(d.path("s.uxd"), d.path("uxd"), "S"));

  const ReadBack a = readBack(d.dir() / "xy", "S"), b = readBack(d.dir() / "raw", "S"),
                 c = readBack(d.dir() / "uxd", "S");
  ASSERT_EQ(a.counts.size(), 3000u);
  EXPECT_EQ(a.counts, b.counts);
  EXPECT_EQ(a.counts, c.counts);
  for (const ReadBack* r : {&a, &b, &c}) {
    EXPECT_FLOAT_EQ(r->P.STEPW, 0.02f);
    // The half width is corrected for each radiation's alpha2 distance.
    EXPECT_NEAR(r->P.HWBST, xy.P.HWBST, 0.5f);
    EXPECT_FLOAT_EQ(r->P.HWMIN, xy.P.HWMIN);
    EXPECT_EQ(r->P.IALFA2, 1);
  }
  // Cu assumed for the XY file, Mo from the RAW header, Co from the UXD's.
  EXPECT_FLOAT_EQ(a.P.DLOL, 0.00248f);
  EXPECT_FLOAT_EQ(b.P.DLOL, 0.00603f);
  EXPECT_FLOAT_EQ(c.P.DLOL, 0.00217f);
  EXPECT_EQ(raw.radiation.source, "the file's K_ALPHA1 and K_ALPHA2");
  // Cu assumed for DLOL; two lines of four are too few to tell K-alpha2.
  ASSERT_EQ(xy.notes.size(), 2u);
  EXPECT_NE(xy.notes[0].find("Cu K-alpha assumed for DLOL"), std::string::npos) << xy.notes[0];
  EXPECT_NE(xy.notes[1].find("K-alpha2 assumed"), std::string::npos) << xy.notes[1];
  EXPECT_TRUE(raw.notes.empty());
  EXPECT_TRUE(ux.notes.empty());
  EXPECT_EQ(b.S->title.trimmed(), "S: s.raw, Siemens/Bruker RAW");
}

}  // namespace
}  // namespace draveko
