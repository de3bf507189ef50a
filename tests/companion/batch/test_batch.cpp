// dravtool batch: GNU parallel's job log read back, the summary table, and
// real runs of the program over job folders (one failing, one with a blank
// in its name, one outliving --timeout).
#include <gtest/gtest.h>

#include <sstream>

#include "batch/batch.h"
#include "companion/companion_support.h"
#include "jobs/job_folder.h"
#include "common/tool.h"

namespace draveko {
namespace {

using testing::ScratchDir;

TEST(Batch, JobLogAndSummary) {
  const std::string log =
      "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n"
      "2\t:\t1797421266.068\t     0.189\t0\t0\t0\t0\tcd '/a b' && exec x\n"
      "1\t:\t1797421266.070\t     1.208\t0\t0\t-1\t15\tcd /c && exec x\n";
  const std::vector<tool::JobLogEntry> e = tool::parseJobLog(log);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].seq, 2);
  EXPECT_DOUBLE_EQ(e[0].seconds, 0.189);
  EXPECT_EQ(e[1].exitval, -1);
  EXPECT_EQ(e[1].signal, 15);
  EXPECT_THROW(tool::parseJobLog("heading\n1\t:\tx\n"), tool::ToolError);

  std::vector<tool::JobOutcome> rows(4);
  rows[0] = {"jobs/quartz", true, 0, 0, false, 23, 0.3149, std::nullopt};
  rows[1] = {"jobs/broken", true, 3, 0, false, -1, 0.02, std::nullopt};
  rows[2] = {"slow", true, -1, 15, true, -1, 1.6, std::nullopt};
  rows[3] = {"never", false, -1, 0, false, -1, 0.0, std::nullopt};
  // The finished job's quality figures; "-" (CSV: empty) where there are none.
  tool::JobQuality q;
  q.reducedChiSquare = 1.23456;
  q.rwp = 0.045678;
  q.explained = 0.98765;
  rows[0].quality = q;
  EXPECT_EQ(tool::summaryTable(rows),
            "job          status                  reflections   seconds  chi2/dof      Rwp  explained\n"
            "jobs/quartz  0 ok                             23      0.31     1.235   0.0457      0.988\n"
            "jobs/broken  3 unusable parameters             -      0.02         -        -          -\n"
            "slow         timed out                         -      1.60         -        -          -\n"
            "never        not run                           -      0.00         -        -          -\n"
            "4 job(s): 1 succeeded, 3 failed\n");
  rows[0].folder = "a,\"b\"";
  EXPECT_EQ(tool::summaryCsv(rows),
            "job,exit_status,signal,reflections,seconds,reduced_chi_square,rwp,explained\n"
            "\"a,\"\"b\"\"\",0,0,23,0.315,1.2346,0.04568,0.9877\n"
            "jobs/broken,3,0,,0.020,,,\n"
            "slow,-1,15,,1.600,,,\n"
            "never,,0,,0.000,,,\n");
}

TEST(Batch, RunsEveryFolderAndReportsFailures) {
  ScratchDir d;
  ASSERT_EQ(testing::generateJob(d.dir(), "--kind film --job FILM --out 'film job'").status, 0);
  ASSERT_EQ(testing::generateJob(d.dir(), "--kind diffractometer --job DIFFR --out diffr").status, 0);
  // A folder whose parameter file is missing: the program's error stop.
  std::filesystem::create_directories(d.dir() / "broken");
  d.write("broken/draveko.mem", "NOFIX\r\n");

  const std::string prog = " --program " + testing::quoted(DRAVEKO_BINARY) + " --no-bar --jobs 2";
  testing::ToolRun r =
      testing::dravtool(d.dir(), "batch" + prog + " --csv summary.csv 'film job' diffr broken");
  EXPECT_EQ(r.status, 1) << r.err;
  const int film = tool::readShortList(d.dir() / "film job" / "FILM.npr").count;
  const int diffr = tool::readShortList(d.dir() / "diffr" / "DIFFR.npr").count;
  ASSERT_GT(film, 0);
  ASSERT_GT(diffr, 0);
  // The table keeps the order given, whatever order the jobs finished in.
  std::istringstream table(r.out);
  std::string heading, l1, l2, l3, last;
  std::getline(table, heading);
  std::getline(table, l1);
  std::getline(table, l2);
  std::getline(table, l3);
  std::getline(table, last);
  EXPECT_EQ(heading.rfind("job", 0), 0u) << r.out;
  EXPECT_EQ(l1.rfind("film job  0 ok", 0), 0u) << r.out;
  EXPECT_NE(l1.find(" " + std::to_string(film) + " "), std::string::npos) << r.out;
  EXPECT_EQ(l2.rfind("diffr     0 ok", 0), 0u) << r.out;
  EXPECT_NE(l2.find(" " + std::to_string(diffr) + " "), std::string::npos) << r.out;
  EXPECT_EQ(l3.rfind("broken    1 error stop", 0), 0u) << r.out;
  EXPECT_EQ(last, "3 job(s): 2 succeeded, 1 failed");
  const std::string csv = d.read("summary.csv");
  EXPECT_NE(csv.find("\nfilm job,0,0," + std::to_string(film) + ","), std::string::npos) << csv;
  EXPECT_NE(csv.find("\nbroken,1,0,,"), std::string::npos) << csv;
  // Each job's console output stays in its folder.
  EXPECT_NE(d.read("diffr/dravtool-run.log").find("END OF PEAK FINDING ROUTINE"), std::string::npos);
  // The log is UTF-8 text: the banner's blocks in UTF-8, none of the
  // single bytes a text viewer cannot show.
  const std::string log = d.read("diffr/dravtool-run.log");
  EXPECT_NE(log.find("\xE2\x96\x84"), std::string::npos);
  EXPECT_EQ(log.find('\xDC'), std::string::npos);
  EXPECT_NE(d.read("broken/dravtool-run.log").find("is not present"), std::string::npos);

  // The same folders from a list, without the broken one: all succeed.
  d.write("jobs.txt", "# the good ones\nfilm job\ndiffr\n");
  r = testing::dravtool(d.dir(), "batch" + prog + " --list jobs.txt");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("2 job(s): 2 succeeded, 0 failed"), std::string::npos) << r.out;
}

TEST(Batch, TimeoutsAndCommandLineMistakes) {
  ScratchDir d;
  std::filesystem::create_directories(d.dir() / "job");
  d.write("job/draveko.mem", "SLOW\r\n");
  std::filesystem::create_directories(d.dir() / "nojob" / "inside");
  d.write("slow.sh", "#!/bin/sh\nsleep 20\n");
  std::filesystem::permissions(d.dir() / "slow.sh", std::filesystem::perms::owner_all);
  testing::ToolRun r = testing::dravtool(d.dir(), "batch --program ./slow.sh --timeout 1 --no-bar job");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("job  timed out"), std::string::npos) << r.out;

  // The same mistake gets the same status as in plot and export: a folder
  // that is missing or holds no job is an input that cannot be used.
  const testing::FailingCommand cases[] = {
      {"batch", 2, "no job folders given"},
      {"batch nosuch", 1, "no such job folder: nosuch"},
      {"batch nojob", 1, "nojob is not a job folder: it has no draveko.mem, and no folder inside "
                         "it has one"},
      {"plot nojob", 1, "nojob is not a job folder: it has no draveko.mem, and no folder inside "
                        "it has one"},
      {"batch --jobs 0 job", 2, "--jobs must lie between 1 and 1024"},
      {"batch --jobs many job", 2, "--jobs needs a whole number, not 'many'"},
      {"batch --program ./nosuch job", 3, "is not an executable file"},
      {"batch --list nolist job", 1, "cannot open job list nolist"},
      {"batch --bogus job", 2, "unknown option --bogus"},
  };
  testing::expectFailures(d.dir(), cases);
}

}  // namespace
}  // namespace draveko
