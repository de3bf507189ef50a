/*
 * Runs the built program as a separate process in scratch folders and checks its exit status, its
 * two streams and the files it leaves, for the early stops, the unit checks, failures during a
 * run, the command line and the listing's parameter overview. The stops follow the order in which
 * a job is opened: draveko.mem names the job, then the .fix parameter file is read, then the .npi
 * pattern file is looked for. Each test builds only as much of a job as is needed to reach the
 * stop it checks. Most tests go through run(), while the tests that need a locale, a working
 * directory or arguments of their own call the shell directly.
 */
#include "driver/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "driver/job_files.h"
#include "driver/overview.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::crlf;
using testing::keywordRecord;
using testing::ScratchDir;

// The program runs as its own process in d, so the status and the captured streams are those a
// real run produces.
testing::ProgramRun run(const ScratchDir& d) { return testing::runProgramIn(DRAVEKO_BINARY, d); }

// A readable IOPAR record giving units 1, 3, 3, 4 and 5 in the fields at columns 17 to 57; the
// tests that need the parameters to pass use it.
std::string filmIopar() {
  return keywordRecord("IOPAR ", {{17, " 1"}, {27, " 3"}, {37, " 3"}, {47, " 4"}, {57, " 5"}});
}

// Stop A: its two records on standard output, and one line on the error
// stream naming the file and the folder.
TEST(ErrorStops, MissingOrEmptyMemoryFileIsStopA) {
  // A missing draveko.mem and an empty one both end in stop A with the same standard output; only
  // the reason on the error stream differs.
  for (bool present : {false, true}) {
    ScratchDir d;
    // The file exists but holds no record, so no job name can be read from it.
    if (present) d.write("draveko.mem", "");
    auto r = run(d);
    EXPECT_EQ(r.status, kExitStop);
    EXPECT_EQ(r.out,
              "    Problems with name and path of input file  \r\n"
              "   Check the file \"DRAVEKO.MEM\"            \r\n");
    const std::string why = present ? "the file holds no job name record"
                                    : "the file is missing or cannot be opened";
    // The program reports the resolved folder, so the scratch folder is compared in canonical
    // form, which differs from d.dir() where the temporary folder sits behind a symbolic link.
    EXPECT_EQ(r.err, "cannot use draveko.mem in " +
                         std::filesystem::canonical(d.dir()).string() + ": " + why + "\r\n");
  }
}

// The folder as the program sees it (the scratch folder's real path).
std::string folderOf(const ScratchDir& d) { return std::filesystem::canonical(d.dir()).string(); }

// Stop B keeps its text and adds a line naming the file and folder looked
// for.
TEST(ErrorStops, MissingParameterFileIsStopBWithoutBanner) {
  ScratchDir d;
  // The job name QUARTZ reads, but no QUARTZ.fix exists, so the run gets past stop A to stop B.
  d.write("draveko.mem", "QUARTZ\r\n");
  auto r = run(d);
  EXPECT_EQ(r.status, kExitStop);
  // The looked-for line comes first, then a blank record, then the stop text, which names
  // PEAKINP.FIX whatever the job is called.
  EXPECT_EQ(r.err,
            "looked for QUARTZ.fix in " + folderOf(d) +
                "\r\n\r\nExecution terminated :  File \" PEAKINP.FIX\" is not present in "
                "working directory \r\n");
  // Standard output stays empty because stop B comes before the banner is written.
  EXPECT_EQ(r.out, "");
}

// Run as `draveko FOLDER` from elsewhere, the stops name the folder given,
// not the directory the program was started in.
TEST(ErrorStops, NameTheJobFolderGivenOnTheCommandLine) {
  ScratchDir d;
  std::filesystem::create_directory(d.dir() / "job");
  // Starts the program in the parent folder with "job" as its argument; standard input comes from
  // /dev/null so that nothing can wait on the console, and the output files land outside the job
  // folder.
  auto runFromParent = [&]() {
    const std::string cmd = "cd '" + d.dir().string() + "' && LC_ALL=C '" + DRAVEKO_BINARY +
                            "' job > out.txt 2> err.txt < /dev/null";
    const int rc = std::system(cmd.c_str());
    // A process ended by a signal gives -1, which no exit status can equal.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  const std::string job = std::filesystem::canonical(d.dir() / "job").string();
  EXPECT_EQ(runFromParent(), kExitStop);
  EXPECT_EQ(d.read("err.txt"),
            "cannot use draveko.mem in " + job + ": the file is missing or cannot be opened\r\n");
  // With draveko.mem in place the run moves on to stop B; rfind with position 0 checks only that
  // the error stream begins with the line.
  d.write("job/draveko.mem", "QUARTZ\r\n");
  EXPECT_EQ(runFromParent(), kExitStop);
  EXPECT_EQ(d.read("err.txt").rfind("looked for QUARTZ.fix in " + job + "\r\n", 0), 0u)
      << d.read("err.txt");
}

TEST(ErrorStops, MissingPatternFileIsStopCAfterTheBanner) {
  ScratchDir d;
  // The blanks behind the job name are not carried into file names: the looked-for line below
  // reads QUARTZ.npi.
  d.write("draveko.mem", "QUARTZ                                  \r\n");
  d.write("QUARTZ.fix", crlf({"TITLE", filmIopar(), "END"}));
  auto r = run(d);
  EXPECT_EQ(r.status, kExitStop);
  const std::string stop = "\r\nExecution terminated :  Input data file \" *.NPI\" is not present \r\n";
  ASSERT_GE(r.err.size(), stop.size());
  EXPECT_EQ(r.err.substr(r.err.size() - stop.size()), stop);
  // Everything before the stop text is the banner followed by the looked-for line, 23 records in
  // all.
  auto banner = testing::splitRecords(r.err.substr(0, r.err.size() - stop.size()));
  ASSERT_EQ(banner.size(), 23u);
  EXPECT_EQ(banner[22], "looked for QUARTZ.npi in " + folderOf(d));
  // The expected length of each of the 22 banner records; the zeros are blank records, and the
  // first record is one character long.
  const size_t lengths[22] = {1, 60, 57, 0, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 57, 0, 67, 0, 60, 0, 57};
  for (size_t i = 0; i < 22; ++i) EXPECT_EQ(banner[i].size(), lengths[i]) << "banner record " << i + 1;
  // Under the C locale the stripe is written in its single-byte form.
  EXPECT_EQ(banner[1].substr(0, 10), "\xDC\xDC\xDC\xDF\xDF\xDC\xDC\xDF\xDF\xDF");
  EXPECT_EQ(banner[17], "      Name of the Problem: QUARTZ                                  ");
  EXPECT_EQ(banner[21], "   adapted for IBM PC and DRAVEKO SYSTEM at 1989         ");
  // The listing was never opened.
  EXPECT_FALSE(d.exists("QUARTZ.npo"));
}

// A console whose locale is UTF-8 gets the banner's block characters in
// UTF-8; the records keep their length in characters.
TEST(ErrorStops, TheBannerIsUtf8OnAUtf8Console) {
  ScratchDir d;
  d.write("draveko.mem", "QUARTZ\r\n");
  d.write("QUARTZ.fix", crlf({"TITLE", filmIopar(), "END"}));
  // The same job as above, but the console locale is UTF-8.
  const std::string cmd = "cd '" + d.dir().string() + "' && LC_ALL=C.UTF-8 '" + DRAVEKO_BINARY +
                          "' > out.txt 2> err.txt";
  ASSERT_EQ(WEXITSTATUS(std::system(cmd.c_str())), kExitStop);
  const auto records = testing::splitRecords(d.read("err.txt"));
  ASSERT_GE(records.size(), 22u);
  // The stripe: lower, lower, lower, upper, upper ... halves, three bytes each.
  EXPECT_EQ(records[1].substr(0, 12), "\xE2\x96\x84\xE2\x96\x84\xE2\x96\x84\xE2\x96\x80");
  // Each of the stripe's 60 characters takes three bytes, giving 180 bytes.
  EXPECT_EQ(records[1].size(), 60u * 3);
  EXPECT_EQ(records[17], "      Name of the Problem: QUARTZ                                  ");
}

// The banner's method line names the analysis the parameter file chooses;
// a parameter file that cannot be read still gets the banner first, the
// peak search's, and then the failure.
TEST(ErrorStops, TheBannerNamesTheAnalysisOfTheParameterFile) {
  // Both method lines are 57 characters long, the length of banner record 16 checked above.
  const std::string peakSearch = "   Method: squared Lorentz profiles, downhill simplex fit";
  const std::string decomposition = "   Method: profile decomposition, weighted least squares ";
  struct Case {
    const char* what;
    // An empty string leaves the DECOMP record out of the file.
    std::string decomp;  // the DECOMP record, or none
    std::string method;
    int status;
  } cases[] = {
      {"no DECOMP record", "", peakSearch, kExitStop},
      {"the peak search chosen", "DECOMP     MODE= 1 SIGNIF=  0.0 PASSES= 0", peakSearch, kExitStop},
      {"the decomposition chosen", "DECOMP     MODE= 2 SIGNIF=  0.0 PASSES= 0", decomposition,
       kExitStop},
      {"an unreadable DECOMP record", "DECOMP     MODE= 2 SIGNIF=  x.0 PASSES= 0", peakSearch,
       kExitIo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    d.write("draveko.mem", "QUARTZ\r\n");
    std::vector<std::string> fix = {"TITLE", filmIopar()};
    if (!c.decomp.empty()) fix.push_back(c.decomp);
    fix.push_back("END");
    d.write("QUARTZ.fix", crlf(fix));
    auto r = run(d);
    EXPECT_EQ(r.status, c.status);
    const auto records = testing::splitRecords(r.err);
    ASSERT_GE(records.size(), 23u) << r.err;
    // The banner's first record is a single blank.
    EXPECT_EQ(records[0], " ");
    EXPECT_EQ(records[15], c.method);
    EXPECT_EQ(records[17], "      Name of the Problem: QUARTZ                                  ");
    EXPECT_EQ(records[21], "   adapted for IBM PC and DRAVEKO SYSTEM at 1989         ");
    // The record after the banner is taken from index 23 when record 22 is blank and more records
    // follow; it must name the .fix file for an unreadable record and the missing .npi for every
    // other case.
    const std::string after = records[22].empty() && records.size() > 23 ? records[23] : records[22];
    EXPECT_NE(after.find(c.status == kExitIo ? "QUARTZ.fix" : "QUARTZ.npi"), std::string::npos)
        << r.err;
  }
}

TEST(ErrorStops, JobNameMayNameAnotherDirectory) {
  ScratchDir d;
  std::filesystem::create_directory(d.dir() / "data");
  // A job name with a folder in it: the .fix file is found in data/, so the run gets past stop B
  // to stop C.
  d.write("draveko.mem", "data/QUARTZ     \r\n");
  d.write("data/QUARTZ.fix", crlf({"TITLE", filmIopar(), "END"}));
  auto r = run(d);
  EXPECT_EQ(r.status, kExitStop);  // the pattern file is missing: stop C
  EXPECT_NE(r.err.find("*.NPI"), std::string::npos);
}

// Each case pairs an IOPAR record, and optionally an INSTRU record, with words the error stream
// must contain; every case must end with the parameter status.
TEST(UnitChecks, CollidingOrUnusableUnitsEndTheRunBeforeAnyFileIsWritten) {
  struct Case {
    std::string iopar;
    std::string instru;
    const char* words;
  } cases[] = {
      {keywordRecord("IOPAR ", {{17, "11"}, {27, " 3"}, {37, " 3"}, {47, " 4"}}), "", "unit 11 (.obs)"},
      {keywordRecord("IOPAR ", {{17, " 4"}, {27, " 3"}, {37, " 3"}, {47, " 4"}}), "", "(listing)"},
      {keywordRecord("IOPAR ", {{17, " 1"}, {27, " 7"}, {37, " 3"}, {47, " 4"}}), "", "IDIFFR"},
      {keywordRecord("IOPAR ", {{17, "-1"}, {27, " 3"}, {37, " 3"}, {47, " 4"}}), "", "not a unit"},
      {keywordRecord("IOPAR ", {{17, " 1"}, {27, " 3"}, {37, " 3"}, {47, " 4"}}),
       keywordRecord("INSTRU", {{17, " 1"}}), "IOPAR(2) = 3"},
      {keywordRecord("IOPAR ", {{17, " 1"}, {27, "10"}, {37, " 3"}, {47, " 4"}, {57, "10"}}),
       keywordRecord("INSTRU", {{17, " 1"}, {27, " 1"}}), "IOPAR(5) = 10"},
      {keywordRecord("IOPAR ", {{17, " 1"}, {27, "25"}, {37, " 3"}, {47, " 4"}}),
       keywordRecord("INSTRU", {{17, " 1"}}), "IOPAR(2) = 25"},
      {keywordRecord("IOPAR ", {{17, " 1"}, {27, " 3"}, {37, " 3"}, {47, " 4"}, {57, "30"}}),
       keywordRecord("INSTRU", {{27, " 1"}}), "IALFA2 = 1 needs IDIFFR = 1"},
      {keywordRecord("IOPAR ", {{17, " 1"}, {27, " 3"}, {37, " 3"}, {47, " 4"}, {57, "25"}}), "",
       "would write into an input file"},
      {keywordRecord("IOPAR ", {{17, " 1"}, {27, " 3"}, {37, " 3"}, {47, " 4"}, {57, " 3"}}), "",
       "would write into an input file"},
  };
  for (const auto& c : cases) {
    ScratchDir d;
    d.write("draveko.mem", "JOB\r\n");
    std::vector<std::string> recs = {"TITLE", c.iopar};
    if (!c.instru.empty()) recs.push_back(c.instru);
    recs.push_back("END");
    d.write("JOB.fix", crlf(recs));
    // The pattern file exists, so only the unit check can end these runs.
    d.write("JOB.npi", "PATTERN\r\n");
    auto r = run(d);
    EXPECT_EQ(r.status, kExitParameter) << c.words;
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("JOB.fix"), std::string::npos) << r.err;
    // No listing was opened, and the input file is left byte for byte as it was written.
    EXPECT_FALSE(d.exists("JOB.npo"));
    EXPECT_EQ(d.read("JOB.npi"), "PATTERN\r\n");
  }
}

TEST(RunFailures, ShortPatternFileFailsWithStatusTwoNamingTheFile) {
  ScratchDir d;
  d.write("draveko.mem", "JOB\r\n");
  d.write("JOB.fix",
          crlf({"TITLE", filmIopar(),
                keywordRecord("RUNPR1", {{17, "  0.010000"}, {37, " 1"}, {47, "  5.0"}}),
                keywordRecord("WAVEL ", {{35, " 1"}}), "END"}));
  // A title record and a single value, fewer than the run reads from a pattern.
  d.write("JOB.npi", "PATTERN\r\n    11.0\r\n");
  auto r = run(d);
  EXPECT_EQ(r.status, kExitIo);
  EXPECT_NE(r.err.find("JOB.npi"), std::string::npos) << r.err;
  // The overview reached the listing before the failure.
  auto listing = testing::splitRecords(d.read("JOB.npo"));
  ASSERT_FALSE(listing.empty());
  // The parameter overview is written to the listing before the pattern file is read, so it is
  // present even though the read fails.
  EXPECT_EQ(listing[0], "1THE FOLLOWING IS AN OVERVIEW OF THE PARAMETERS THAT CAN BE USED. ");
  // ... and the listing ends by saying that the run failed.
  EXPECT_EQ(listing.back().rfind("0*** RUN FAILED: ", 0), 0u) << listing.back();
}

// A film of 30 clipped lines: the truncation table holds 25 intervals, so
// five clipped lines are not marked. The run ends, says so on the listing
// and the error stream, and ends with status 5.
TEST(RunFailures, AFullTableIsNamedAndEndsTheRunWithStatusFive) {
  ScratchDir d;
  d.write("draveko.mem", "CLIPS\r\n");
  d.write("CLIPS.fix",
          crlf({"TITLE", filmIopar(),
                keywordRecord("RUNPR1", {{17, "  0.010000"}, {37, " 1"}, {47, "  4.0"}}),
                keywordRecord("RUNPR2", {{17, " 9000"}, {40, "  1.0"}}),
                keywordRecord("PROGR1", {{27, " 1"}, {37, " 6"}, {57, " 2"}}),
                keywordRecord("PROGR2", {{17, "   2.00"}, {32, " 0.75"}, {45, " 2.00"}, {58, " 0.10"}}),
                keywordRecord("PROGR3", {{17, "850.0"}}), "END"}));
  // 9000 points on a flat level of 30, with an unclipped line of height 4000 at point 40 across
  // points 30 to 50.
  std::vector<float> y(9000, 30.0f);
  y[0] = 9000.0f;
  for (int i = 30; i <= 50; ++i) y[static_cast<size_t>(i - 1)] = 30.0f + 4000.0f / (1.0f + (i - 40) * (i - 40));
  for (int k = 0; k < 30; ++k) {
    // Centres run from 1000 to 8250, so the last line still ends within the 9000 points, at point
    // 8290.
    const int centre = 1000 + 250 * k;
    for (int i = centre - 40; i <= centre + 40; ++i) {
      const float u = static_cast<float>(i - centre) / 4.0f;
      // With 0.4142 the denominator at u = 1 is 1.4142 squared, about 2, so each line falls to
      // half height four points from its centre; its top of 2030 is cut to 900, above the level of
      // 850 given in PROGR3.
      const float q = 1.0f + 0.4142f * u * u;
      y[static_cast<size_t>(i - 1)] = std::min(900.0f, 30.0f + 2000.0f / (q * q));
    }
  }
  std::string npi = "CLIPPED LINES\r\n";
  char field[16];
  // Values are written as F8.2 fields, ten to a record, each record ended by CRLF.
  for (size_t i = 0; i < y.size(); ++i) {
    std::snprintf(field, sizeof field, "%8.2f", static_cast<double>(y[i]));
    npi += field;
    if (i % 10 == 9) npi += "\r\n";
  }
  d.write("CLIPS.npi", npi);
  auto r = run(d);
  // 30 clipped lines against the 25 intervals the table holds leave 5 unmarked, the count the note
  // must name.
  EXPECT_EQ(r.status, kExitDropped) << r.err;
  const std::string note = "5 truncation intervals beyond the 25 the table holds were not marked";
  EXPECT_NE(r.err.find("DATA DROPPED:        " + note), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("END OF PEAK FINDING ROUTINE"), std::string::npos);
  EXPECT_NE(d.read("CLIPS.npo").find("0*** DATA DROPPED:        " + note), std::string::npos);
  // The reflection list is still written although the run ends with this status.
  EXPECT_TRUE(d.exists("CLIPS.npr"));
}

// The command line: --help and --version answer without touching the
// folder; a folder argument runs the job there; anything else is refused
// with the usage line and status 2.
TEST(CommandLine, HelpVersionJobFolderAndWrongArguments) {
  ScratchDir d;
  std::filesystem::create_directory(d.dir() / "job");
  const auto example = std::filesystem::path(DRAVEKO_SOURCE_DIR) / "examples" / "film";
  for (const auto& e : std::filesystem::directory_iterator(example))
    std::filesystem::copy_file(e.path(), d.dir() / "job" / e.path().filename());
  auto draveko = [&](const std::string& args) {
    // Runs in the job folder and sends both streams to its parent, so the job folder gains no
    // files apart from what the program writes; the arguments reach the shell unquoted.
    const std::string cmd = "cd '" + d.dir().string() + "/job' && LC_ALL=C '" + DRAVEKO_BINARY +
                            "' " + args + " > ../out.txt 2> ../err.txt";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  EXPECT_EQ(draveko("--help"), kExitOk);
  EXPECT_EQ(d.read("out.txt").rfind("usage: draveko [JOBDIR | --help | --version]\n", 0), 0u);
  EXPECT_EQ(draveko("--version"), kExitOk);
  EXPECT_EQ(d.read("out.txt").rfind("draveko ", 0), 0u);
  EXPECT_FALSE(d.exists("job/FILM.npo"));  // neither ran the job
  // Unquoted, "a b" and "--help --version" reach the program as two arguments each; every bad case
  // must end with the I/O status and the usage line on the error stream.
  for (const std::string bad : {"-x", "a b", "no-such-folder", "--help --version"}) {
    EXPECT_EQ(draveko(bad), kExitIo) << bad;
    EXPECT_NE(d.read("err.txt").find("usage: draveko"), std::string::npos) << bad;
  }
  EXPECT_FALSE(d.exists("job/FILM.npo"));
  // From the parent folder, the job folder as the argument.
  const std::string cmd = "cd '" + d.dir().string() + "' && LC_ALL=C '" + DRAVEKO_BINARY +
                          "' job > out.txt 2> err.txt";
  // The same job run from the parent folder with the folder as argument writes its listing and
  // reflection list there.
  EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), kExitOk);
  EXPECT_TRUE(d.exists("job/FILM.npo"));
  EXPECT_TRUE(d.exists("job/FILM.npr"));
}

TEST(Overview, TwentySevenEntriesWithTheirRecords) {
  testing::StageFixture fx;
  writeParameterOverview(fx.U(), fx.S().listingUnit());
  auto r = fx.listingRecords();
  EXPECT_EQ(r.front(), "1THE FOLLOWING IS AN OVERVIEW OF THE PARAMETERS THAT CAN BE USED. ");
  int entries = 0;
  for (const auto& rec : r)
    if (!rec.empty() && (rec[0] == '0' || rec[0] == '1')) ++entries;
  // Entries 14 and 18 carry further '0' records of their own (IPGST, THMON,
  // RADIUS, FM); the help text has 27 entries.
  EXPECT_EQ(entries, 27 + 1 + 3);
  auto skew = std::find_if(r.begin(), r.end(), [](const std::string& s) { return s.rfind("0SKEW", 0) == 0; });
  ASSERT_NE(skew, r.end());
  EXPECT_EQ(*skew, "0SKEW            -THE VALUE OF SKEW DETERMINES THE SKEWNESS OF THE");
  // The fourth record of the SKEW entry is 18 columns of indent and 45 of text, padded with a
  // trailing blank.
  EXPECT_EQ(skew[3].size(), 18u + 45u);
  EXPECT_EQ(skew[3].back(), ' ');
  EXPECT_EQ(r.back(), std::string(18, ' ') + "SHOULD NOT BE LESS THAN  STDMIN    ");
}

}  // namespace
}  // namespace draveko
