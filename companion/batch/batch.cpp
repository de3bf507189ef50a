/*
 * Runs the program over many job folders at once through GNU parallel, or hands the work to
 * slurmCommand when --slurm or --merge is given. The folders, gathered from the arguments and
 * --list files, are written with absolute paths and NUL separators into one temporary file; GNU
 * parallel runs the program in each and records a job log in another. The log is then parsed into
 * one JobOutcome per folder, in the order given. Reflection counts and quality figures are read
 * only for jobs that succeeded. The result is printed as a table and optionally written as CSV,
 * and the exit status is kToolJobsFailed unless every row is ok.
 */
#include "batch/batch.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include "cli/cli.h"
#include "jobs/job_folder.h"
#include "common/programs.h"
#include "batch/slurm.h"
#include "common/tool.h"

// Passed to posix_spawnp so the child inherits this process's environment.
extern char** environ;

namespace draveko::tool {

namespace {

constexpr const char* kCmd = "batch";

const char* const kBatchSummary = "runs the program over many job folders in parallel";

const char* const kBatchUsage =
    "[options] JOBDIR...\n"
    "       dravtool batch --slurm CHUNK [options] JOBDIR...\n"
    "       dravtool batch --merge SLURMDIR|SUMMARY.csv... [--csv FILE]";

const char* const kBatchDescription =
    "Runs the program in every job folder, several at a time with GNU parallel\n"
    "(one process per job), shows a progress bar, and prints a summary table:\n"
    "job, exit status, number of reflections, seconds, and the quality of each\n"
    "finished job whose curve files are kept: the reduced chi-square of observed\n"
    "minus calculated over every step, each weighed by its counting variance\n"
    "(1: a fit down to the noise), Rwp, and the share of the signal above\n"
    "background that the reflections explain (sort thousands of results by\n"
    "them). Each job's console output goes to JOBDIR/dravtool-run.log. A JOBDIR\n"
    "may also be a folder of job folders; a folder that holds no job (no\n"
    "draveko.mem, in it or in the folders inside it) is refused.\n";

const char* const kBatchDetails =
    "The program's exit statuses: 0 success, 1 error stop, 2 read or write\n"
    "failure, 3 unusable parameters, 4 internal fault, 5 ended but a full table\n"
    "dropped data, 130/143 stopped by SIGINT/SIGTERM.\n"
    "\n"
    "Exit status: 0 every job succeeded, 1 a job failed or a folder holds no job,\n"
    "2 wrong command line, 3 GNU parallel or the program cannot be started.\n";

// Runs argv, waits, returns its exit status (128 + signal when killed).
int run(const std::vector<std::string>& argv) {
  std::vector<char*> a;
  for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH for argv[0]; a failed start ends the tool with kToolCannotStart.
  const int rc = posix_spawnp(&pid, a[0], nullptr, nullptr, a.data(), environ);
  if (rc != 0) toolFail("cannot start " + argv[0] + ": " + std::strerror(rc), kToolCannotStart);
  int st = 0;
  // Retried on EINTR, so a signal arriving during the wait does not lose the child's status.
  while (waitpid(pid, &st, 0) < 0)
    if (errno != EINTR) toolFail("lost " + argv[0] + ": " + std::strerror(errno), kToolCannotStart);
  // For example, a child killed by SIGTERM (15) yields 143, the same figure the program's own
  // SIGTERM exit uses in kBatchDetails; a status that is neither exited nor signalled gives 128.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}

// The first line GNU parallel prints for --version; another tool of the
// same name (moreutils) takes other options.
bool isGnuParallel(const std::filesystem::path& p) {
  // Only the first line of standard output is read; standard error is discarded.
  const std::string cmd = "'" + p.string() + "' --version 2>/dev/null";
  FILE* f = ::popen(cmd.c_str(), "r");
  if (f == nullptr) return false;
  char buf[256] = {0};
  const bool got = std::fgets(buf, sizeof buf, f) != nullptr;
  ::pclose(f);
  return got && std::strncmp(buf, "GNU parallel", 12) == 0;
}

// A temporary file that is removed when it goes out of scope.
class TempFile {
 public:
  // mkstemp creates the file under a unique name; the descriptor is closed at once because only
  // the path is handed on and reopened by name.
  explicit TempFile(const std::string& tag) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("dravtool-" + tag + "-XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) toolFail("cannot create a temporary file: " + std::string(std::strerror(errno)), kToolCannotStart);
    ::close(fd);
    path_ = pattern;
  }
  ~TempFile() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when the file is already gone.
    std::filesystem::remove(path_, ec);
  }
  // Not copyable, so the file is removed exactly once.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  size_t b = 0;
  for (;;) {
    const size_t e = line.find(sep, b);
    // Empty fields are kept: "a\t\tb" gives {"a", "", "b"}, and an empty line gives one empty
    // field.
    out.push_back(line.substr(b, e == std::string::npos ? std::string::npos : e - b));
    if (e == std::string::npos) return out;
    b = e + 1;
  }
}

// A number filling the field apart from blanks around it.
template <typename T>
bool parseNumber(const std::string& text, T& v) {
  const size_t b = text.find_first_not_of(' ');
  const size_t e = text.find_last_not_of(' ');
  // A field of blanks only, or an empty one, is no number.
  if (b == std::string::npos) return false;
  const char* first = text.data() + b;
  const char* last = text.data() + e + 1;
  auto [p, ec] = std::from_chars(first, last, v);
  // Trailing text fails: " 3.5 " parses, but "3.5s" does not, because p stops before last.
  return ec == std::errc() && p == last;
}

int reflectionCount(const std::string& folder) {
  try {
    const JobFolder f = openJobFolder(folder);
    std::error_code ec;
    // -1 both when no .npr file exists and when the folder cannot be opened as a job; only
    // ToolError is caught here.
    if (!std::filesystem::exists(f.file(".npr"), ec)) return -1;
    return readShortList(f.file(".npr")).count;
  } catch (const ToolError&) {
    return -1;
  }
}

}  // namespace

std::vector<JobLogEntry> parseJobLog(const std::string& text) {
  std::vector<JobLogEntry> out;
  std::stringstream ss(text);
  std::string line;
  int number = 0;
  while (std::getline(ss, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first line is skipped as the heading, and blank lines are ignored.
    if (number == 1 || line.empty()) continue;  // the heading
    // Seq Host Starttime JobRuntime Send Receive Exitval Signal Command
    const std::vector<std::string> f = split(line, '\t');
    JobLogEntry e;
    // Only columns 0 (Seq), 3 (JobRuntime), 6 (Exitval) and 7 (Signal) are used; any bad line
    // fails the whole command instead of being skipped.
    if (f.size() < 9 || !parseNumber(f[0], e.seq) || !parseNumber(f[3], e.seconds) ||
        !parseNumber(f[6], e.exitval) || !parseNumber(f[7], e.signal))
      toolFail("GNU parallel's job log, line " + std::to_string(number) + ", cannot be read: '" +
               line + "'");
    out.push_back(e);
  }
  return out;
}

std::string statusText(const JobOutcome& o) {
  if (!o.ran) return "not run";
  // Checked before the signal, since a timed-out job also carries one.
  if (o.timedOut) return "timed out";
  if (o.signal != 0) return "killed by signal " + std::to_string(o.signal);
  switch (o.status) {
    case 0: return "0 ok";
    case 1: return "1 error stop";
    case 2: return "2 read/write failure";
    case 3: return "3 unusable parameters";
    case 4: return "4 internal fault";
    case 5: return "5 data dropped";
    case 130: return "130 stopped (SIGINT)";
    case 143: return "143 stopped (SIGTERM)";
    // Statuses without a name are shown as the bare number.
    default: return std::to_string(o.status);
  }
}

// The quality columns of a summary row: "-" where the figures are unknown.
std::string qualityColumns(const JobOutcome& o) {
  char buf[96];
  if (!o.quality) {
    // Dashes use the same field widths as the figures, so the columns stay aligned.
    std::snprintf(buf, sizeof buf, "%8s  %7s  %9s", "-", "-", "-");
  } else {
    std::snprintf(buf, sizeof buf, "%8.3f  %7.4f  %9.3f", o.quality->reducedChiSquare,
                  o.quality->rwp, o.quality->explained);
  }
  return buf;
}

std::string summaryTable(const std::vector<JobOutcome>& rows) {
  // At least the width of the heading "job".
  size_t w = 3;
  for (const JobOutcome& o : rows) w = std::max(w, o.folder.size());
  auto pad = [](std::string s, size_t n) {
    // Pads to n but never shortens a longer text.
    s.resize(std::max(s.size(), n), ' ');
    return s;
  };
  std::string out = pad("job", w) + "  " + pad("status", 22) +
                    "  reflections   seconds  chi2/dof      Rwp  explained\n";
  size_t ok = 0;
  for (const JobOutcome& o : rows) {
    char tail[128];
    std::snprintf(tail, sizeof tail, "%11s  %8.2f  %s",
                  o.reflections >= 0 ? std::to_string(o.reflections).c_str() : "-", o.seconds,
                  qualityColumns(o).c_str());
    out += pad(o.folder, w) + "  " + pad(statusText(o), 22) + "  " + tail + "\n";
    if (o.ok()) ++ok;
  }
  // The failed count includes rows that never ran.
  out += std::to_string(rows.size()) + " job(s): " + std::to_string(ok) + " succeeded, " +
         std::to_string(rows.size() - ok) + " failed\n";
  return out;
}

// The quality columns of a CSV row: empty where the figures are unknown.
std::string csvQualityColumns(const JobOutcome& o) {
  // Three empty fields keep every row at eight columns.
  if (!o.quality) return ",,,";
  char buf[96];
  std::snprintf(buf, sizeof buf, ",%.4f,%.5f,%.4f", o.quality->reducedChiSquare, o.quality->rwp,
                o.quality->explained);
  return buf;
}

std::string summaryCsv(const std::vector<JobOutcome>& rows) {
  std::string out = "job,exit_status,signal,reflections,seconds,reduced_chi_square,rwp,explained\n";
  for (const JobOutcome& o : rows) {
    std::string job = o.folder;
    // Only a job name holding a comma, quote or line break is quoted, with inner quotes doubled:
    // a"b,c becomes "a""b,c"; readJobField reads it back.
    if (job.find_first_of(",\"\n") != std::string::npos) {
      std::string q = "\"";
      for (char c : job) q += c == '"' ? std::string("\"\"") : std::string(1, c);
      job = q + "\"";
    }
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.3f", o.seconds);
    // An empty exit status marks a job that never ran; parseSummaryFields reads it back as ran =
    // false.
    out += job + "," + (o.ran ? std::to_string(o.status) : std::string()) + "," +
           std::to_string(o.signal) + "," +
           (o.reflections >= 0 ? std::to_string(o.reflections) : std::string()) + "," + secs +
           csvQualityColumns(o) + "\n";
  }
  return out;
}

std::vector<std::string> listedFolders(const std::string& text) {
  std::vector<std::string> folders;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Lines starting with '#' are comments; a trailing CR is removed first, so CRLF lists read the
    // same.
    if (!line.empty() && line[0] != '#') folders.push_back(line);
  }
  return folders;
}

std::vector<std::string> foldersToRun(const BatchOptions& o) {
  std::vector<std::string> named = o.folders;
  for (const std::string& list : o.lists) {
    const std::vector<std::string> listed = listedFolders(readFile(list, "job list"));
    named.insert(named.end(), listed.begin(), listed.end());
  }
  // Checked before jobFoldersFrom expands folders of job folders.
  if (named.empty()) usageFail(kCmd, "no job folders given");
  return jobFoldersFrom(named);
}

namespace {

// GNU parallel, found on PATH.
std::filesystem::path findGnuParallel() {
  const std::optional<std::filesystem::path> parallel = onPath("parallel");
  if (!parallel || !isGnuParallel(*parallel))
    toolFail("GNU parallel is not installed (Debian package parallel)", kToolCannotStart);
  return *parallel;
}

// The command line of GNU parallel: the folders from `list`
// (NUL-separated, so that any name passes), its job log to `log`, the
// program run in each folder with its console output kept there.
std::vector<std::string> parallelCommand(const std::filesystem::path& parallel,
                                         const std::filesystem::path& prog, const BatchOptions& o,
                                         const std::string& list, const std::string& log) {
  // hardware_concurrency may report 0; max keeps at least one job at a time.
  const long jobs =
      o.jobs > 0 ? o.jobs : static_cast<long>(std::max(1u, std::thread::hardware_concurrency()));
  // --null and --arg-file read the NUL-separated list; --joblog gives one line per job, which
  // outcomes() maps back to folders by Seq.
  std::vector<std::string> argv{parallel.string(), "--will-cite", "--jobs", std::to_string(jobs),
                                "--joblog", log, "--null", "--arg-file", list};
  // The bar redraws one line of a terminal; elsewhere it would flood the log.
  if (o.bar && ::isatty(STDERR_FILENO)) argv.push_back("--bar");
  if (o.timeout > 0) {
    argv.push_back("--timeout");
    argv.push_back(std::to_string(o.timeout));
  }
  // parallel quotes the folder it puts in for {}. The log is text in UTF-8:
  // the program draws its banner's block characters in UTF-8 for a UTF-8
  // locale (in any other, single bytes that no text viewer shows).
  argv.push_back("cd {} && LC_ALL=C.UTF-8 exec " + shellQuoted(prog.string()) +
                 " > dravtool-run.log 2>&1 < /dev/null");
  return argv;
}

// The quality figures of a finished job folder; nullopt when they cannot
// be had (no curve files kept, a file unreadable).
std::optional<JobQuality> qualityOfFolder(const std::string& folder) {
  try {
    return jobQuality(openJobFolder(folder));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// One row per folder, in the order given, from the job log; the
// reflections counted where a job succeeded.
std::vector<JobOutcome> outcomes(const std::vector<std::string>& folders, long timeout,
                                 const std::vector<JobLogEntry>& log) {
  // Rows follow the folder order, which is also the order written to the argument file, so Seq n
  // is row n-1; rows with no log entry keep ran = false and count as failed.
  std::vector<JobOutcome> rows(folders.size());
  for (size_t i = 0; i < folders.size(); ++i) rows[i].folder = folders[i];
  for (const JobLogEntry& e : log) {
    // Entries whose Seq falls outside the list are ignored.
    if (e.seq < 1 || static_cast<size_t>(e.seq) > rows.size()) continue;
    JobOutcome& row = rows[static_cast<size_t>(e.seq - 1)];
    row.ran = true;
    row.status = e.exitval;
    row.signal = e.signal;
    row.seconds = e.seconds;
    // parallel ends a job that outlives --timeout with a signal.
    row.timedOut =
        timeout > 0 && e.signal != 0 && e.seconds >= 0.9 * static_cast<double>(timeout);
  }
  // Only successful jobs are examined, since a failed run may have left partial or stale output.
  for (JobOutcome& row : rows)
    if (row.ok()) {
      row.reflections = reflectionCount(row.folder);
      row.quality = qualityOfFolder(row.folder);
    }
  return rows;
}

}  // namespace

CLI::App* addBatchCommand(CLI::App& tool, BatchOptions& o) {
  CLI::App* cmd = addCommand(
      tool, {kCmd, kBatchSummary, kBatchUsage, kBatchDescription,
             std::string(kSlurmDetails) + "\n" + kBatchDetails});
  addArguments(*cmd, "JOBDIR", "job folders, or folders of job folders", o.folders);
  // Limited to 1 to 1024 jobs at a time.
  addValueOption(*cmd, "--jobs", "N", "jobs at a time (default: the number of cores)",
                 [&o](const std::string& v) { o.jobs = parseInteger(kCmd, "--jobs", v, 1, 1024); });
  addTextOption(*cmd, "--program", "PATH",
                "the program (default: draveko beside dravtool, else on PATH)", o.program);
  addValueOption(*cmd, "--timeout", "SEC", "end a job that runs longer than SEC seconds",
                 [&o](const std::string& v) {
                   // At most one year, in seconds.
                   o.timeout = parseInteger(kCmd, "--timeout", v, 1, 86400L * 365);
                 });
  addValueOption(*cmd, "--list", "FILE", "also run the job folders listed in FILE, one per line",
                 [&o](const std::string& v) { o.lists.push_back(v); });
  addTextOption(*cmd, "--csv", "FILE", "also write the summary as CSV", o.csv);
  cmd->add_flag_callback("--no-bar", [&o] { o.bar = false; }, "no progress bar");
  // Where the runs go: a Slurm job array instead of GNU parallel here.
  addSlurmOptions(*cmd, o);
  return cmd;
}

int batchCommand(const BatchOptions& o, std::ostream& out) {
  // Both Slurm modes bypass GNU parallel, and with --merge no program is needed either.
  if (o.slurmChunk > 0 || o.merge) return slurmCommand(o, out);
  const std::vector<std::string> folders = foldersToRun(o);
  const std::filesystem::path prog = findProgram(o.program);
  const std::filesystem::path parallel = findGnuParallel();
  TempFile list("jobs"), log("joblog");
  std::string names;
  // Absolute paths, so 'cd {}' works wherever parallel runs; the '\0' separators match --null, so
  // a name may contain any character, line breaks included.
  for (const std::string& f : folders) names += std::filesystem::absolute(f).string() + '\0';
  writeFile(list.path(), names);
  // parallel's exit status counts the failed jobs; the job log tells which.
  run(parallelCommand(parallel, prog, o, list.path(), log.path()));
  const std::vector<JobOutcome> rows =
      outcomes(folders, o.timeout, parseJobLog(readFile(log.path(), "job log")));
  out << summaryTable(rows);
  if (!o.csv.empty()) writeFile(o.csv, summaryCsv(rows));
  const bool allOk = std::all_of(rows.begin(), rows.end(), [](const JobOutcome& row) { return row.ok(); });
  return allOk ? kToolOk : kToolJobsFailed;
}

}  // namespace draveko::tool
