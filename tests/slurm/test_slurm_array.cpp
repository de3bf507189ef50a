// dravtool batch --slurm and --merge without a cluster: the chunks, the
// folder lists and the array script it writes, the script's tasks run by
// hand as Slurm runs them, the merge of their summaries (a task that wrote
// none counts as not run), and the command line's mistakes.
#include <gtest/gtest.h>

#include <sstream>

#include "slurm_support.h"

namespace draveko {
namespace {

using testing::ScratchDir;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

bool hasLine(const std::string& text, const std::string& line) {
  const std::vector<std::string> all = lines(text);
  return std::find(all.begin(), all.end(), line) != all.end();
}

TEST(SlurmArray, ChunksKeepTheOrderGiven) {
  const std::vector<std::string> folders{"e", "a", "d", "b", "c"};
  using Chunks = std::vector<std::vector<std::string>>;
  EXPECT_EQ(tool::splitIntoChunks(folders, 2), (Chunks{{"e", "a"}, {"d", "b"}, {"c"}}));
  EXPECT_EQ(tool::splitIntoChunks(folders, 5), (Chunks{folders}));
  EXPECT_EQ(tool::splitIntoChunks(folders, 1000), (Chunks{folders}));
  EXPECT_EQ(tool::splitIntoChunks({}, 3), Chunks{});

  // Task numbers are padded to the width of the last one.
  EXPECT_EQ(tool::taskFileName("list", 0, 1, ".txt"), "list-0.txt");
  EXPECT_EQ(tool::taskFileName("list", 9, 10, ".txt"), "list-9.txt");
  EXPECT_EQ(tool::taskFileName("list", 3, 11, ".txt"), "list-03.txt");
  EXPECT_EQ(tool::taskFileName("summary", 999, 1000, ".csv"), "summary-999.csv");
  EXPECT_EQ(tool::taskFileName("task", 7, 1001, ".out"), "task-0007.out");
}

TEST(SlurmArray, WritesFolderListsAndScript) {
  ScratchDir d;
  for (const char* job : {"jobs/b", "jobs/a", "jobs/#c", "#top"}) {
    std::filesystem::create_directories(d.dir() / job);
    d.write(std::string(job) + "/draveko.mem", "JOB\r\n");
  }
  std::filesystem::create_directories(d.dir() / "jobs" / "notes");  // no job folder
  const std::string program = testing::quoted(DRAVEKO_BINARY);
  testing::ToolRun r = testing::dravtool(
      d.dir(), "batch --slurm 2 --jobs 3 --timeout 60 --program " + program + " jobs '#top'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("2 task(s) over 4 job folder(s), at most 2 a task"), std::string::npos) << r.out;
  EXPECT_TRUE(hasLine(r.out, "  sbatch slurm/array.sh")) << r.out;
  EXPECT_TRUE(hasLine(r.out, "  dravtool batch --merge slurm --csv summary.csv")) << r.out;

  // A folder of job folders stands for them, sorted; a leading '#' would
  // make a comment of the line.
  EXPECT_EQ(d.read("slurm/list-0.txt"), "jobs/#c\njobs/a\n");
  EXPECT_EQ(d.read("slurm/list-1.txt"), "jobs/b\n./#top\n");
  EXPECT_FALSE(d.exists("slurm/list-2.txt"));

  const std::string script = d.read("slurm/array.sh");
  const std::string slurmDir = std::filesystem::canonical(d.dir() / "slurm").string();
  EXPECT_TRUE(hasLine(script, "#SBATCH --array=0-1")) << script;
  EXPECT_TRUE(hasLine(script, "#SBATCH --cpus-per-task=3")) << script;
  EXPECT_TRUE(hasLine(script, "#SBATCH --output=\"" + slurmDir + "/task-%1a.out\"")) << script;
  EXPECT_TRUE(hasLine(script, "cd '" + std::filesystem::canonical(d.dir()).string() + "'")) << script;
  EXPECT_NE(script.find("batch --no-bar --jobs \"${SLURM_CPUS_PER_TASK:-3}\" --program " + program +
                        " --timeout 60"),
            std::string::npos)
      << script;
  const auto perms = std::filesystem::status(d.dir() / "slurm" / "array.sh").permissions();
  EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);

  // The results of an array are never overwritten by the next.
  r = testing::dravtool(d.dir(), "batch --slurm 2 jobs");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("the Slurm folder slurm already holds files"), std::string::npos) << r.err;
  EXPECT_EQ(d.read("slurm/list-1.txt"), "jobs/b\n./#top\n");

  // Another Slurm folder; twelve tasks number from 00 to 11.
  r = testing::dravtool(d.dir(), "batch --slurm 1 --slurm-dir 'other dir' jobs jobs jobs jobs");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(hasLine(r.out, "  sbatch 'other dir/array.sh'")) << r.out;
  EXPECT_EQ(d.read("other dir/list-00.txt"), "jobs/#c\n");
  EXPECT_EQ(d.read("other dir/list-11.txt"), "jobs/b\n");
  EXPECT_TRUE(hasLine(d.read("other dir/array.sh"), "#SBATCH --array=0-11"));
  EXPECT_TRUE(hasLine(d.read("other dir/array.sh"), "task=$(printf '%02d' \"$SLURM_ARRAY_TASK_ID\")"));
  EXPECT_EQ(r.out.find("MaxArraySize"), std::string::npos) << r.out;
}

TEST(SlurmArray, WarnsOfMoreTasksThanSlurmsDefaultArrayTakes) {
  ScratchDir d;
  std::filesystem::create_directories(d.dir() / "jobs" / "a");
  d.write("jobs/a/draveko.mem", "JOB\r\n");
  std::string list;
  for (int i = 0; i < 1002; ++i) list += "jobs/a\n";
  d.write("many.txt", list);
  const testing::ToolRun r = testing::dravtool(d.dir(), "batch --slurm 1 --slurm-dir many --list many.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Slurm's default MaxArraySize (1001) is smaller than 1002 tasks"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(d.read("many/list-1001.txt"), "jobs/a\n");
}

// The script's tasks run by hand, one after the other, as Slurm would run
// them: before the second has run, the merge names it and counts its
// folders as not run; afterwards every job has the outcome of a local
// batch over the same folders.
TEST(SlurmArray, TasksRunByHandAndMerged) {
  ScratchDir d;
  const std::vector<std::string> folders = testing::writeJobFolders(d.dir());
  ASSERT_EQ(testing::dravtool(d.dir(), "batch --slurm 3 jobs").status, 0);
  const std::filesystem::path slurm = d.dir() / "slurm";
  // The script finds its way from any folder.
  EXPECT_EQ(testing::runIn(d.dir() / "jobs", "SLURM_ARRAY_TASK_ID=0 bash ../slurm/array.sh").status, 1);
  ASSERT_TRUE(d.exists("slurm/summary-0.csv"));

  testing::ToolRun r = testing::dravtool(d.dir(), "batch --merge slurm");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("task 1 wrote no summary slurm/summary-1.csv: its 2 job folder(s) count "
                       "as not run (slurm/task-1.out may tell why)"),
            std::string::npos)
      << r.err;
  std::vector<std::string> table = lines(r.out);
  ASSERT_EQ(table.size(), 7u) << r.out;
  EXPECT_EQ(table[1].rfind("jobs/broken    1 error stop", 0), 0u) << r.out;
  EXPECT_EQ(table[2].rfind("jobs/diffr a   0 ok", 0), 0u) << r.out;
  EXPECT_EQ(table[4].rfind("jobs/film-a    not run", 0), 0u) << r.out;
  EXPECT_EQ(table[6], "5 job(s): 2 succeeded, 3 failed");

  EXPECT_EQ(testing::runIn(slurm, "SLURM_ARRAY_TASK_ID=1 bash array.sh").status, 0);
  r = testing::dravtool(d.dir(), "batch --merge slurm --csv merged.csv");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(hasLine(r.out, "5 job(s): 4 succeeded, 1 failed")) << r.out;
  std::string names;
  for (const std::string& f : folders) names += " " + testing::quoted(f);
  r = testing::dravtool(d.dir(), "batch --no-bar --csv local.csv" + names);
  EXPECT_EQ(r.status, 1) << r.err;
  testing::expectSameOutcomes(testing::summaryByJob(d.dir() / "merged.csv"),
                              testing::summaryByJob(d.dir() / "local.csv"));

  // Summaries given as files merge in the order given.
  r = testing::dravtool(d.dir(), "batch --merge slurm/summary-1.csv slurm/summary-0.csv");
  table = lines(r.out);
  ASSERT_EQ(table.size(), 7u) << r.out;
  EXPECT_EQ(table[1].rfind("jobs/film-a    0 ok", 0), 0u) << r.out;
  EXPECT_EQ(table[3].rfind("jobs/broken    1 error stop", 0), 0u) << r.out;
}

TEST(SlurmMerge, SummaryReadBack) {
  std::vector<tool::JobOutcome> rows(4);
  rows[0] = {"a,\"b\"", true, 0, 0, false, 23, 0.25, std::nullopt};
  rows[1] = {"jobs/broken", true, 3, 0, false, -1, 0.5, std::nullopt};
  rows[2] = {"slow", true, -1, 15, false, -1, 1.75, std::nullopt};
  rows[3] = {"never", false, -1, 0, false, -1, 0.0, std::nullopt};
  tool::JobQuality q;
  q.reducedChiSquare = 1.25;
  q.rwp = 0.0625;
  q.explained = 0.875;
  rows[0].quality = q;
  const std::vector<tool::JobOutcome> back = tool::readSummaryCsv(tool::summaryCsv(rows), "s.csv");
  ASSERT_EQ(back.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(back[i].folder, rows[i].folder);
    EXPECT_EQ(back[i].ran, rows[i].ran) << i;
    EXPECT_EQ(back[i].status, rows[i].status) << i;
    EXPECT_EQ(back[i].signal, rows[i].signal) << i;
    EXPECT_EQ(back[i].reflections, rows[i].reflections) << i;
    EXPECT_DOUBLE_EQ(back[i].seconds, rows[i].seconds) << i;
    EXPECT_EQ(back[i].quality.has_value(), rows[i].quality.has_value()) << i;
  }
  EXPECT_DOUBLE_EQ(back[0].quality->reducedChiSquare, 1.25);
  EXPECT_DOUBLE_EQ(back[0].quality->rwp, 0.0625);
  EXPECT_DOUBLE_EQ(back[0].quality->explained, 0.875);
  EXPECT_EQ(tool::summaryTable(back), tool::summaryTable(rows));

  const std::string heading = tool::summaryCsv({});
  for (const std::string& bad : {std::string("job,status\nx,0\n"), heading + "x,0,0,5\n",
                                heading + "x,zero,0,5,1.000,,,\n", heading + "x,0,0,5,1.000,1.5,,\n",
                                heading + "x,0,0,5,,,,\n"})
    EXPECT_THROW(tool::readSummaryCsv(bad, "bad.csv"), tool::ToolError) << bad;
}

TEST(SlurmMerge, TaskRowsFollowItsList) {
  std::vector<tool::JobOutcome> summary(2);
  summary[0] = {"a", true, 0, 0, false, 5, 0.1, std::nullopt};
  summary[1] = {"b", true, 1, 0, false, -1, 0.1, std::nullopt};
  // A summary cut short: the folders behind its end did not run.
  std::vector<tool::JobOutcome> rows = tool::taskOutcomes({"a", "b", "c"}, summary);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].ok());
  EXPECT_EQ(rows[0].reflections, 5);
  EXPECT_EQ(rows[1].status, 1);
  EXPECT_EQ(rows[2].folder, "c");
  EXPECT_FALSE(rows[2].ran);
  // A row of another folder is not taken for the listed one.
  rows = tool::taskOutcomes({"a", "x"}, summary);
  EXPECT_TRUE(rows[0].ran);
  EXPECT_EQ(rows[1].folder, "x");
  EXPECT_FALSE(rows[1].ran);
}

TEST(SlurmArray, CommandLineMistakes) {
  ScratchDir d;
  std::filesystem::create_directories(d.dir() / "job");
  d.write("job/draveko.mem", "JOB\r\n");
  std::filesystem::create_directories(d.dir() / "nojob");
  std::filesystem::create_directories(d.dir() / "empty");
  const testing::FailingCommand cases[] = {
      {"batch --slurm 0 job", 2, "--slurm must lie between 1 and"},
      {"batch --slurm", 2, "option --slurm needs a value"},
      {"batch --slurm 2", 2, "no job folders given"},
      {"batch --slurm 2 --csv s.csv job", 2, "--csv goes with --merge"},
      {"batch --slurm 2 --bogus job", 2, "unknown option --bogus"},
      {"batch --slurm 2 --merge job", 2, "--slurm and --merge do not go together"},
      {"batch --merge --jobs 2 job", 2, "--jobs goes with --slurm, not with --merge"},
      {"batch --merge --timeout 9 --slurm-dir s job", 2,
       "--timeout goes with --slurm, not with --merge"},
      {"batch --slurm-dir s job", 2, "--slurm-dir goes with --slurm"},
      {"batch --merge", 2, "no Slurm folders or summaries given"},
      // An input that cannot be used, as everywhere in dravtool.
      {"batch --slurm 2 nosuch", 1, "no such job folder: nosuch"},
      {"batch --slurm 2 job nojob", 1, "nojob is not a job folder"},
      {"batch --merge nosuch", 1, "no such Slurm folder or summary: nosuch"},
      {"batch --merge empty", 1, "empty holds no folder lists of dravtool batch --slurm"},
      // A program that could not be started, as batch says it of one here.
      {"batch --slurm 2 --program ./nosuch job", 3, "is not an executable file"},
  };
  testing::expectFailures(d.dir(), cases);
  EXPECT_FALSE(d.exists("slurm"));
  EXPECT_FALSE(d.exists("s"));
}

}  // namespace
}  // namespace draveko
