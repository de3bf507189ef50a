// The command line of dravtool prep (companion/prep/options.cpp): its
// mistakes named with their exit status (the analysis mode's options that
// do not go together among them), the wavelength options, the help of
// every command.
#include <gtest/gtest.h>

#include <string>

#include "companion/companion_support.h"
#include "companion/prep/prep_support.h"

namespace draveko {
namespace {

using testing::ScratchDir;
using testing::oneLineScan;
using testing::readBack;

// Option mistakes exit with status 2; input that parses but cannot be found or read (a missing
// block, a missing file, an unreadable film) exits with 1, as the table below shows.
TEST(PrepJob, CommandLineMistakes) {
  ScratchDir d;
  // A one-line scan gives the commands a real input file, so only the option under test can fail;
  // missing.xy is never written, which is why that case reports no such file.
  testing::writeXy(d.path("s.xy"), oneLineScan());
  // Each case is a command, its expected exit status and a fragment of its error message. Several
  // cases pair mode options that do not go together, such as --facstd-trials without --mode
  // peak-search, or --passes with the peak search.
  const testing::FailingCommand cases[] = {
      {"prep s.xy", 2, "--out DIR is required"},
      {"prep --out x", 2, "the input file is missing"},
      {"prep s.xy --out x --anode W", 2, "--anode must be one of Cu, Co, Mo, Fe, Cr, Ag"},
      {"prep s.xy --out x --wavelength 1.0", 2, "matches no anode"},
      {"prep s.xy --out x --wavelength 1.54:1.50", 2, "K-alpha2 must lie a little above"},
      {"prep s.xy --out x --anode Cu --wavelength 1.54", 2, "not both"},
      {"prep s.xy --out x --range 30:20", 2, "FROM must lie below TO"},
      {"prep s.xy --out x --range abc", 2, "FROM:TO"},
      {"prep s.xy --out x --negative maybe", 2, "refuse or clip"},
      {"prep s.xy --out x --job 'a b'", 2, "--job"},
      {"prep s.xy --out x --format nosuch", 2, "unknown format"},
      {"prep s.xy --out x --block 2", 1, "block 2 does not exist"},
      {"prep missing.xy --out x", 1, "no such file"},
      {"prep s.xy --out x --bogus", 2, "unknown option --bogus"},
      {"nosuch", 2, "unknown command"},
      {"prep s.xy --out x --step 0.01", 2, "need --film"},
      {"prep s.xy --out x --film --range 20:30", 2, "a film (--film) is read as the program reads it"},
      {"prep s.xy --out x --maxpk 9", 2, "--maxpk must lie between 1 and 8"},
      {"prep s.xy --out x --hwbst 0.5", 2, "--hwbst must lie between 1 and 99.9"},
      {"prep s.xy --out x --facstd abc", 2, "--facstd needs a number"},
      {"prep s.xy --out x --film --camera 13.3:57.3", 2, "THMON:RADIUS:FM:GAMMA"},
      {"prep s.xy --out x --film", 1, "cannot read the film s.xy (a title and 9000 values, 10F8.2)"},
      {"prep s.xy --out x --mode 2", 2, "--mode must be profile or peak-search, not '2'"},
      {"prep s.xy --out x --facstd-trials", 2, "--facstd-trials chooses FACSTD by runs of the peak "
                                              "search: it needs --mode peak-search"},
      {"prep s.xy --out x --facstd-trials --mode profile", 2, "it needs --mode peak-search"},
      {"prep s.xy --out x --mode peak-search --passes 2", 2,
       "--signif and --passes set the profile decomposition"},
      {"prep s.xy --out x --signif 0.5", 2, "--signif must lie between 1 and 100"},
      {"prep s.xy --out x --passes 10", 2, "--passes must lie between 1 and 9"},
  };
  // All cases run against the scratch folder that holds s.xy.
  testing::expectFailures(d.dir(), cases);
  // --wavelength with one value of a known anode, and --monochromatic with any.
  EXPECT_EQ(testing::dravtool(d.dir(), "prep s.xy --out w1 --wavelength 1.7890").status, 0);
  // Given alone, a wavelength that belongs to a known anode is accepted, and DLOL is written for
  // that anode rather than taken from the option.
  EXPECT_FLOAT_EQ(readBack(d.dir() / "w1", "s").P.DLOL, 0.00217f);
  // The same 1.0 that matches no anode above is accepted once --monochromatic is given.
  EXPECT_EQ(testing::dravtool(d.dir(), "prep s.xy --out w2 --wavelength 1.0 --monochromatic").status, 0);
  // A monochromatic job gets no alpha2, so IALFA2 is 0.
  EXPECT_EQ(readBack(d.dir() / "w2", "s").P.IALFA2, 0);
  // The top-level help and each command's help must exit 0 and show both the usage line and the
  // exit status section.
  for (const char* help : {"--help", "prep --help", "plot --help", "export --help", "batch --help"}) {
    const testing::ToolRun r = testing::dravtool(d.dir(), help);
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_NE(r.out.find("usage: dravtool"), std::string::npos) << help;
    EXPECT_NE(r.out.find("Exit status"), std::string::npos) << help;
  }
  // --formats lists the readable formats; this only checks that one known name appears in the
  // list.
  EXPECT_NE(testing::dravtool(d.dir(), "prep --formats").out.find("bruker_raw"), std::string::npos);
}

}  // namespace
}  // namespace draveko
