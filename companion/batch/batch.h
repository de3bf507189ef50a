// dravtool batch: the program run over many job folders in parallel with
// GNU parallel, one process per job, then a summary table.
#pragma once
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "jobs/quality.h"

namespace CLI {
class App;
}

namespace draveko::tool {

// One line of GNU parallel's job log.
struct JobLogEntry {
  int seq = 0;  // the job's place in the input, from 1
  double seconds = 0.0;
  int exitval = 0;
  int signal = 0;
};
// Parses a --joblog file (tab-separated, with a heading line); a malformed
// line is bad input.
std::vector<JobLogEntry> parseJobLog(const std::string& text);

// One row of the summary.
struct JobOutcome {
  std::string folder;
  bool ran = false;
  int status = -1;    // the program's exit status
  int signal = 0;     // the signal that ended it
  bool timedOut = false;  // ended by the signal of --timeout
  int reflections = -1;  // from <job>.npr when the run succeeded; -1 unknown
  double seconds = 0.0;
  std::optional<JobQuality> quality;  // when the run succeeded and kept its curve files
  bool ok() const { return ran && status == 0 && signal == 0; }
};
std::string statusText(const JobOutcome& o);
std::string summaryTable(const std::vector<JobOutcome>& rows);
std::string summaryCsv(const std::vector<JobOutcome>& rows);

// The command line of batch.
struct BatchOptions {
  // Job folders, or folders of job folders; with --merge Slurm folders and
  // summary CSV files.
  std::vector<std::string> folders;
  std::vector<std::string> lists;    // --list: files naming more folders, one per line
  std::string program, csv;
  long jobs = 0;     // 0: the number of cores (--slurm: 1 a task)
  long timeout = 0;  // seconds; 0: none
  bool bar = true;
  // Instead of running here (batch/slurm.h): a Slurm job array of the folders,
  // or the merge of its task summaries.
  size_t slurmChunk = 0;           // --slurm: job folders a task; 0: no array
  std::string slurmDir = "slurm";  // --slurm-dir: where the array's files go
  bool merge = false;              // --merge
};
CLI::App* addBatchCommand(CLI::App& tool, BatchOptions& o);
int batchCommand(const BatchOptions& o, std::ostream& out);

// The folders of a --list file's text, one per line: blank lines and lines
// starting with '#' are left out.
std::vector<std::string> listedFolders(const std::string& text);

// Every job folder the command line names: those given and those the
// --list files name, each a job folder or a folder of job folders
// (jobFoldersFrom). None at all is a wrong command line.
std::vector<std::string> foldersToRun(const BatchOptions& o);

}  // namespace draveko::tool
