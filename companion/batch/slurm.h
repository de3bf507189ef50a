// dravtool batch --slurm and --merge: a batch run spread over the nodes of
// a Slurm cluster as one job array. Each array task runs `dravtool batch`
// over its own chunk of the job folders and writes its own summary; the
// summaries are merged into one table afterwards.
//
// --slurm CHUNK writes, into the Slurm folder (default ./slurm):
//   array.sh         the array script (#SBATCH --array=0-LAST)
//   list-K.txt       the job folders of task K, one per line, named as
//                    given (relative ones from the folder --slurm ran in)
// and each task K writes there:
//   summary-K.csv    the CSV summary of its chunk (as batch --csv writes it)
//   task-K.out       its console output (the summary table, errors)
// K is the task index, padded with zeros to the width of the last one.
#pragma once
#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "batch/batch.h"

namespace CLI {
class App;
}

namespace draveko::tool {

// What batch --help says of --slurm and --merge, below its options.
extern const char* const kSlurmDetails;

// Adds --slurm, --slurm-dir and --merge to the batch command, and the
// check that the options given go together: --merge takes none of the
// options that set up runs (--jobs, --program, --timeout, --list,
// --slurm-dir), --slurm no --csv (each task writes its own summary).
void addSlurmOptions(CLI::App& batch, BatchOptions& o);

// batch with --slurm (writes the array) or --merge (joins the summaries);
// batchCommand hands such a command line here.
int slurmCommand(const BatchOptions& o, std::ostream& out);

// What the array script says.
struct ArrayPlan {
  std::string workDir;   // absolute: the tasks run there; relative names start there
  std::string slurmDir;  // absolute: the lists, the summaries, the task outputs
  std::string dravtool;  // absolute: this tool, as the nodes see it
  std::string program;   // absolute --program, or empty: the tool on the node finds it
  long jobs = 1;         // cores of a task, and its jobs at a time
  long timeout = 0;      // seconds a job may run; 0: no limit
  size_t tasks = 0;      // array tasks, indices 0 to tasks - 1
};
std::string arrayScript(const ArrayPlan& plan);

// "list-07.txt": the file of task `task` of `tasks`, its index padded to
// the width of the last index.
std::string taskFileName(const std::string& stem, size_t task, size_t tasks,
                         const std::string& extension);

// The folders in chunks of `chunk`, in the order given.
std::vector<std::vector<std::string>> splitIntoChunks(const std::vector<std::string>& folders,
                                                       size_t chunk);

// The rows of a summary CSV as batch --csv writes it; `name` names it in
// messages. The rows carry no timeout mark (the CSV keeps only the signal).
std::vector<JobOutcome> readSummaryCsv(const std::string& text, const std::string& name);

// The rows of one task: for each folder of its list, in order, the row of
// its summary, or "not run" where the summary has none.
std::vector<JobOutcome> taskOutcomes(const std::vector<std::string>& list,
                                     const std::vector<JobOutcome>& summary);

}  // namespace draveko::tool
