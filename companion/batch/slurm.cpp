/*
 * Handles the two cluster modes of batch. With --slurm, the job folders are split into chunks,
 * written to one list-K.txt per chunk inside a fresh Slurm folder, and paired with array.sh, a job
 * array script whose task K runs dravtool batch with --list on its chunk and --csv to
 * summary-K.csv. With --merge, those summaries, or CSV files given directly, are read back with
 * readSummaryCsv and aligned with the task lists by taskOutcomes, and the result is printed as one
 * table. taskFileName and arrayScript use the same zero-padding width, so the names the script
 * builds at run time match the files written here. checkSlurmOptions runs as the parse callback,
 * before any command executes.
 */
#include "batch/slurm.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <sstream>

#include "cli/cli.h"
#include "common/tool.h"

namespace draveko::tool {

const char* const kSlurmDetails =
    "--slurm CHUNK writes a Slurm job array instead of running the jobs here:\n"
    "one array task for every CHUNK job folders, each running dravtool batch\n"
    "over its chunk on a node of the cluster (a million folders in chunks of\n"
    "1000 make 1000 tasks). The Slurm folder (--slurm-dir) receives the script\n"
    "array.sh and the folder lists list-K.txt; task K writes its summary\n"
    "summary-K.csv and its console output task-K.out there. With --slurm,\n"
    "--jobs N gives each task N cores, its jobs at a time (default 1), and\n"
    "--program names the program on the nodes (default: draveko beside\n"
    "dravtool there, else on PATH). dravtool then prints how to submit the\n"
    "array (sbatch) and how to merge the summaries. The nodes must see the job\n"
    "folders, the Slurm folder and dravtool at the same paths as this machine.\n"
    "A task whose jobs did not all succeed ends with status 1 (Slurm shows it\n"
    "FAILED).\n"
    "\n"
    "--merge prints one summary table of the Slurm folders (every task's\n"
    "summary in task order) and summary CSV files given, and with --csv FILE\n"
    "writes it as CSV; the folders of a task that wrote no summary count as\n"
    "not run.\n"
    "\n"
    "With --slurm the exit status is 0 when the array is written; --merge\n"
    "exits as a run here does, a job that did not run counting as failed.\n";

namespace {

constexpr const char* kCmd = "batch";
// --slurm accepts chunks from 1 to a billion folders per task.
constexpr long kMaxChunk = 1000L * 1000 * 1000;
// Slurm's default MaxArraySize: array indices up to 1000.
constexpr size_t kDefaultMaxArraySize = 1001;

// The options that set up runs, here or in an array task: --merge takes
// none of them.
const char* const kRunOptions[] = {"--jobs", "--program", "--timeout", "--list", "--slurm-dir"};

// The options of kRunOptions on the command line, in the order given.
std::vector<std::string> runOptionsGiven(const CLI::App& batch) {
  // Collected in parse order, so an error names the first conflicting option the user wrote.
  std::vector<std::string> given;
  for (const CLI::Option* option : batch.parse_order()) {
    const std::string name = option->get_name();
    if (std::find(std::begin(kRunOptions), std::end(kRunOptions), name) != std::end(kRunOptions))
      given.push_back(name);
  }
  return given;
}

// Whether the options given go together; `runOptions`: those of
// kRunOptions, in the order given.
void checkSlurmOptions(const BatchOptions& o, const std::vector<std::string>& runOptions) {
  const bool array = o.slurmChunk > 0;
  // The three checks split the options by mode: the run options go with --slurm or a local run,
  // --csv goes with a local run or --merge, and --slurm-dir only with --slurm.
  if (o.merge && array) usageFail(kCmd, "--slurm and --merge do not go together");
  if (o.merge && !runOptions.empty())
    usageFail(kCmd, runOptions.front() + " goes with --slurm, not with --merge");
  if (array && !o.csv.empty())
    usageFail(kCmd, "--csv goes with --merge: each array task writes its own summary");
  const bool slurmDirGiven =
      std::find(runOptions.begin(), runOptions.end(), "--slurm-dir") != runOptions.end();
  if (!array && slurmDirGiven) usageFail(kCmd, "--slurm-dir goes with --slurm");
}

// ---------------------------------------------------------------- the array

// The folders as lines of a list that batch --list reads back unchanged:
// a line break cannot be listed, a leading '#' would make a comment.
std::vector<std::string> listableNames(std::vector<std::string> folders) {
  for (std::string& f : folders) {
    if (f.find_first_of("\r\n") != std::string::npos)
      toolFail("a job folder's name holds a line break, which a folder list cannot carry: " + f);
    // "./#name" still names the same relative folder but cannot be read as a comment line.
    if (f[0] == '#') f = "./" + f;
  }
  return folders;
}

// A new or empty Slurm folder; results of an earlier array are never
// overwritten.
void createSlurmDir(const std::filesystem::path& dir, const std::string& given) {
  std::error_code ec;
  // An existing file, or a folder that is not empty, is refused so the lists and summaries of
  // another array are never mixed or replaced.
  if (std::filesystem::exists(dir, ec) &&
      (!std::filesystem::is_directory(dir, ec) || !std::filesystem::is_empty(dir, ec)))
    toolFail("the Slurm folder " + given +
                 " already holds files (an earlier array?); remove it or give --slurm-dir",
             kToolCannotWrite);
  std::filesystem::create_directories(dir, ec);
  if (ec) toolFail("cannot create the Slurm folder " + given + ": " + ec.message(), kToolCannotWrite);
}

ArrayPlan planArray(const BatchOptions& o, size_t tasks) {
  ArrayPlan plan;
  // The script changes back to this directory, so relative folder names in the lists resolve on
  // the nodes as they do here.
  plan.workDir = std::filesystem::current_path().string();
  plan.slurmDir = std::filesystem::absolute(o.slurmDir).lexically_normal().string();
  while (plan.slurmDir.size() > 1 && plan.slurmDir.back() == '/') plan.slurmDir.pop_back();
  if (plan.slurmDir.find_first_of("\"%\\\n") != std::string::npos)
    toolFail("the Slurm folder's path " + plan.slurmDir +
             " holds a character that an #SBATCH line cannot carry (\" % \\ or a line break)");
  std::error_code ec;
  // The running dravtool's own path goes into the script, so the nodes must see it at that same
  // path.
  plan.dravtool = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) toolFail("cannot tell where dravtool itself lies: " + ec.message());
  if (!o.program.empty()) {
    // As batch says it of a program it cannot start here.
    if (!std::filesystem::is_regular_file(o.program, ec) || ::access(o.program.c_str(), X_OK) != 0)
      toolFail("--program " + o.program + " is not an executable file", kToolCannotStart);
    plan.program = std::filesystem::absolute(o.program).string();
  }
  // Unlike a local run, a task defaults to one job at a time.
  plan.jobs = o.jobs > 0 ? o.jobs : 1;
  plan.timeout = o.timeout;
  plan.tasks = tasks;
  return plan;
}

// How to submit the array and merge its summaries.
std::string submitAdvice(const BatchOptions& o, size_t folders, size_t tasks) {
  const std::filesystem::path dir(o.slurmDir);
  const std::string last = std::to_string(tasks - 1);
  std::string text = "Wrote a Slurm job array of " + std::to_string(tasks) + " task(s) over " +
                     std::to_string(folders) + " job folder(s), at most " +
                     std::to_string(o.slurmChunk) + " a task:\n  " + (dir / "array.sh").string() +
                     " and the folder lists " + (dir / taskFileName("list", 0, tasks, ".txt")).string() +
                     " to " + (dir / taskFileName("list", tasks - 1, tasks, ".txt")).string() + ".\n";
  text += "Submit it (add --partition, --time and the like as the cluster needs;\n"
          "--array=0-" + last + "%50 runs at most 50 tasks at once):\n"
          "  sbatch " + shellWord((dir / "array.sh").string()) + "\n";
  // For example, a million folders in chunks of 500 make 2000 tasks, above 1001, so the advice
  // warns about it.
  if (tasks > kDefaultMaxArraySize)
    text += "Slurm's default MaxArraySize (" + std::to_string(kDefaultMaxArraySize) +
            ") is smaller than " + std::to_string(tasks) +
            " tasks: give a larger CHUNK unless the cluster's is larger\n"
            "(scontrol show config | grep MaxArraySize).\n";
  text += "Task K writes " + (dir / "summary-K.csv").string() + ", its console output " +
          (dir / "task-K.out").string() + ".\n"
          "When every task has ended, one summary of all:\n"
          "  dravtool batch --merge " + shellWord(o.slurmDir) + " --csv summary.csv\n";
  return text;
}

int writeArray(const BatchOptions& o, std::ostream& out) {
  // Folders are validated, chunked and planned before the Slurm folder is created, so a refusal at
  // any of these steps leaves nothing on disk.
  const std::vector<std::string> folders = listableNames(foldersToRun(o));
  const std::vector<std::vector<std::string>> chunks = splitIntoChunks(folders, o.slurmChunk);
  const ArrayPlan plan = planArray(o, chunks.size());
  const std::filesystem::path dir(plan.slurmDir);
  createSlurmDir(dir, o.slurmDir);
  for (size_t k = 0; k < chunks.size(); ++k) {
    std::string lines;
    for (const std::string& f : chunks[k]) lines += f + "\n";
    // Padded task numbers: with 1000 tasks the lists run from list-000.txt to list-999.txt.
    writeFile((dir / taskFileName("list", k, chunks.size(), ".txt")).string(), lines);
  }
  const std::filesystem::path script = dir / "array.sh";
  writeFile(script.string(), arrayScript(plan));
  std::error_code ec;
  // Adds only the owner's execute bit; a failure is ignored, since sbatch reads the script whether
  // it is executable or not.
  std::filesystem::permissions(script, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add, ec);
  out << submitAdvice(o, folders.size(), chunks.size());
  return kToolOk;
}

// ---------------------------------------------------------------- the merge

template <typename T>
bool parseField(const std::string& text, T& v) {
  const char* last = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), last, v);
  // Unlike parseNumber, no blanks are trimmed: the CSV field must be the number alone, and an
  // empty field fails.
  return !text.empty() && ec == std::errc() && p == last;
}

// The job field at `pos` (quoted when it holds a comma, a quote or a line
// break); `pos` moves behind it.
std::string readJobField(const std::string& text, size_t& pos) {
  // An unquoted field runs up to the next comma or line break; min works because npos is the
  // largest size_t.
  if (pos >= text.size() || text[pos] != '"') {
    const size_t end = std::min(text.find(',', pos), text.find('\n', pos));
    std::string job = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end;
    return job;
  }
  std::string job;
  // A doubled quote yields one quote, and a single quote closes the field, leaving pos on the
  // comma after it: "a""b,c",0 gives a"b,c.
  for (++pos; pos < text.size(); ++pos) {
    if (text[pos] != '"') {
      job += text[pos];
    } else if (pos + 1 < text.size() && text[pos + 1] == '"') {
      job += '"';
      ++pos;
    } else {
      ++pos;
      break;
    }
  }
  return job;
}

// The three quality columns: all empty, or all numbers.
bool parseQualityFields(const std::vector<std::string>& f, JobOutcome& row) {
  // All three empty means no quality figures; a mix of empty and numeric fields fails the line.
  if (f[4].empty() && f[5].empty() && f[6].empty()) return true;
  JobQuality q;
  if (!parseField(f[4], q.reducedChiSquare) || !parseField(f[5], q.rwp) ||
      !parseField(f[6], q.explained))
    return false;
  row.quality = q;
  return true;
}

// The columns behind the job: ",exit_status,signal,reflections,seconds,
// reduced_chi_square,rwp,explained".
bool parseSummaryFields(const std::string& rest, JobOutcome& row) {
  if (rest.empty() || rest[0] != ',') return false;
  std::vector<std::string> f;
  // The extra ',' makes getline yield a trailing empty field: ",0,0,12,3.500,,," gives exactly 7
  // fields.
  std::stringstream ss(rest.substr(1) + ",");
  std::string field;
  while (std::getline(ss, field, ',')) f.push_back(field);
  if (f.size() != 7) return false;
  // An empty exit status means not run, as summaryCsv writes it; signal and seconds are always
  // required.
  row.ran = !f[0].empty();
  if (row.ran && !parseField(f[0], row.status)) return false;
  if (!parseField(f[1], row.signal) || !parseField(f[3], row.seconds)) return false;
  if (!f[2].empty() && !parseField(f[2], row.reflections)) return false;
  return parseQualityFields(f, row);
}

// The digits K of every list-K.txt in a Slurm folder, in task order.
std::vector<std::string> taskNumbers(const std::string& dir) {
  std::vector<std::string> numbers;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // "list-" and ".txt" take 9 characters, so at least one digit must lie between them.
    if (name.size() <= 9 || name.rfind("list-", 0) != 0 || !name.ends_with(".txt")) continue;
    const std::string digits = name.substr(5, name.size() - 9);
    if (digits.find_first_not_of("0123456789") == std::string::npos) numbers.push_back(digits);
  }
  // Shorter strings first, then text order, which is numeric order for digit strings: "9" comes
  // before "10".
  std::sort(numbers.begin(), numbers.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return numbers;
}

// Every task's rows of a Slurm folder; a task without a summary is named
// on the error stream and its folders count as not run.
std::vector<JobOutcome> slurmFolderOutcomes(const std::string& dir) {
  const std::vector<std::string> numbers = taskNumbers(dir);
  if (numbers.empty()) toolFail(dir + " holds no folder lists of dravtool batch --slurm");
  std::vector<JobOutcome> rows;
  for (const std::string& k : numbers) {
    const std::filesystem::path base(dir);
    const std::vector<std::string> list =
        listedFolders(readFile((base / ("list-" + k + ".txt")).string(), "folder list"));
    const std::filesystem::path summary = base / ("summary-" + k + ".csv");
    std::vector<JobOutcome> task;
    std::error_code ec;
    // A task that wrote no summary still contributes rows, all marked not run, so the merged table
    // covers every listed folder.
    if (std::filesystem::exists(summary, ec)) {
      task = taskOutcomes(list, readSummaryCsv(readFile(summary.string(), "summary"), summary.string()));
    } else {
      std::cerr << "dravtool batch: task " << k << " wrote no summary " << summary.string()
                << ": its " << list.size() << " job folder(s) count as not run ("
                << (base / ("task-" + k + ".out")).string() << " may tell why)\n";
      task = taskOutcomes(list, {});
    }
    rows.insert(rows.end(), task.begin(), task.end());
  }
  return rows;
}

// The Slurm folders and summaries --merge is given: at least one, each
// there.
void checkMergeInputs(const std::vector<std::string>& inputs) {
  if (inputs.empty()) usageFail(kCmd, "no Slurm folders or summaries given");
  for (const std::string& input : inputs) {
    std::error_code ec;
    if (!std::filesystem::exists(input, ec)) toolFail("no such Slurm folder or summary: " + input);
  }
}

int mergeSummaries(const BatchOptions& o, std::ostream& out) {
  checkMergeInputs(o.folders);
  std::vector<JobOutcome> rows;
  for (const std::string& input : o.folders) {
    std::error_code ec;
    // A directory is treated as a Slurm folder, and anything else as a summary CSV.
    const std::vector<JobOutcome> part = std::filesystem::is_directory(input, ec)
                                             ? slurmFolderOutcomes(input)
                                             : readSummaryCsv(readFile(input, "summary"), input);
    rows.insert(rows.end(), part.begin(), part.end());
  }
  out << summaryTable(rows);
  if (!o.csv.empty()) writeFile(o.csv, summaryCsv(rows));
  const bool allOk = std::all_of(rows.begin(), rows.end(), [](const JobOutcome& r) { return r.ok(); });
  // Rows that never ran count as failures, just as in a local run.
  return allOk ? kToolOk : kToolJobsFailed;
}

}  // namespace

void addSlurmOptions(CLI::App& batch, BatchOptions& o) {
  addValueOption(batch, "--slurm", "CHUNK", "write a Slurm job array instead, CHUNK folders a task",
                 [&o](const std::string& v) {
                   const long chunk = parseInteger(kCmd, "--slurm", v, 1, kMaxChunk);
                   o.slurmChunk = static_cast<size_t>(chunk);
                 });
  addTextOption(batch, "--slurm-dir", "DIR",
                "where --slurm writes (default: slurm); new or empty", o.slurmDir);
  addFlag(batch, "--merge", "one summary of the Slurm folders and summary CSV files given",
          o.merge);
  // Runs after the batch command's own parse, so every combination is checked before batchCommand
  // is called.
  batch.callback([&batch, &o] { checkSlurmOptions(o, runOptionsGiven(batch)); });
}

int slurmCommand(const BatchOptions& o, std::ostream& out) {
  return o.merge ? mergeSummaries(o, out) : writeArray(o, out);
}

std::string taskFileName(const std::string& stem, size_t task, size_t tasks,
                         const std::string& extension) {
  // The width is the digit count of the highest index: 1000 tasks give "999" and width 3, so task
  // 7 becomes list-007.txt; 1001 tasks give width 4; 0 tasks give width 1.
  const size_t width = std::to_string(tasks > 0 ? tasks - 1 : 0).size();
  std::string number = std::to_string(task);
  if (number.size() < width) number.insert(0, width - number.size(), '0');
  return stem + "-" + number + extension;
}

std::vector<std::vector<std::string>> splitIntoChunks(const std::vector<std::string>& folders,
                                                       size_t chunk) {
  std::vector<std::vector<std::string>> chunks;
  // Every chunk but the last is full: 2500 folders in chunks of 1000 give 1000, 1000 and 500.
  for (size_t b = 0; b < folders.size(); b += chunk) {
    const size_t e = std::min(folders.size(), b + chunk);
    chunks.emplace_back(folders.begin() + static_cast<std::ptrdiff_t>(b),
                        folders.begin() + static_cast<std::ptrdiff_t>(e));
  }
  return chunks;
}

std::string arrayScript(const ArrayPlan& plan) {
  // The same width as taskFileName, so printf '%03d' and Slurm's %3a in the script produce the
  // names of the files written here.
  const std::string width = std::to_string(std::to_string(plan.tasks - 1).size());
  // Slurm's SLURM_CPUS_PER_TASK sets the jobs at a time, and plan.jobs applies when it is unset.
  std::string batch = shellQuoted(plan.dravtool) + " batch --no-bar --jobs \"${SLURM_CPUS_PER_TASK:-" +
                      std::to_string(plan.jobs) + "}\"";
  if (!plan.program.empty()) batch += " --program " + shellQuoted(plan.program);
  if (plan.timeout > 0) batch += " --timeout " + std::to_string(plan.timeout);
  // #SBATCH lines put the Slurm folder in double quotes, which is why planArray refuses paths with
  // quotes, backslashes, % or line breaks.
  return "#!/bin/bash\n"
         "# A Slurm job array written by dravtool batch --slurm: task K runs the\n"
         "# program over the job folders of list-K.txt (dravtool batch) and writes\n"
         "# summary-K.csv. Submit it with sbatch; when every task has ended, merge\n"
         "# the summaries with dravtool batch --merge " + shellQuoted(plan.slurmDir) + "\n"
         "#SBATCH --job-name=draveko\n"
         "#SBATCH --array=0-" + std::to_string(plan.tasks - 1) + "\n"
         "#SBATCH --cpus-per-task=" + std::to_string(plan.jobs) + "\n"
         "#SBATCH --chdir=\"" + plan.slurmDir + "\"\n"
         "#SBATCH --output=\"" + plan.slurmDir + "/task-%" + width + "a.out\"\n"
         "set -eu\n"
         "task=$(printf '%0" + width + "d' \"$SLURM_ARRAY_TASK_ID\")\n"
         "slurmDir=" + shellQuoted(plan.slurmDir) + "\n"
         "cd " + shellQuoted(plan.workDir) + "\n"
         "exec " + batch + " \\\n"
         "  --list \"$slurmDir/list-$task.txt\" --csv \"$slurmDir/summary-$task.csv\"\n";
}

std::vector<JobOutcome> readSummaryCsv(const std::string& text, const std::string& name) {
  // The expected heading comes from summaryCsv with no rows, so writer and reader always agree on
  // the columns.
  const std::string heading = summaryCsv({});
  if (text.compare(0, heading.size(), heading) != 0)
    toolFail(name + " is not a summary of dravtool batch: its first line is not " +
             heading.substr(0, heading.size() - 1));
  std::vector<JobOutcome> rows;
  size_t pos = heading.size();
  for (int line = 2; pos < text.size(); ++line) {
    const size_t lineStart = pos;
    JobOutcome row;
    row.folder = readJobField(text, pos);
    // min caps npos at the text's size for a last line that has no line break.
    const size_t end = std::min(text.find('\n', pos), text.size());
    std::string rest = text.substr(pos, end - pos);
    if (!rest.empty() && rest.back() == '\r') rest.pop_back();
    if (!parseSummaryFields(rest, row))
      toolFail(name + ", line " + std::to_string(line) + ", cannot be read: '" +
               text.substr(lineStart, end - lineStart) + "'");
    rows.push_back(row);
    // After a last line without a line break, pos passes the size and ends the loop.
    pos = end + 1;
  }
  return rows;
}

std::vector<JobOutcome> taskOutcomes(const std::vector<std::string>& list,
                                     const std::vector<JobOutcome>& summary) {
  std::vector<JobOutcome> rows;
  for (size_t i = 0; i < list.size(); ++i) {
    // Rows are matched by position and folder name; where a summary is cut short or differs from
    // the list, the folder counts as not run.
    if (i < summary.size() && summary[i].folder == list[i]) {
      rows.push_back(summary[i]);
    } else {
      JobOutcome notRun;
      notRun.folder = list[i];
      rows.push_back(notRun);
    }
  }
  return rows;
}

}  // namespace draveko::tool
