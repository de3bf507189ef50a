/*
 * Runs the built program once per call and turns what it leaves into data for the end-to-end
 * checks. runJob writes the input files into a scratch folder and starts the program there, with
 * standard output and error going to files beside that folder and a sanitizer environment that
 * aborts on any report. It then polls until the process ends or the time limit kills it, and reads
 * the streams and the folder back into a JobRun. The remaining functions help compare and inspect
 * the results: they show bytes visibly, report the first differing record, split printed text into
 * records, read and rewrite parameter-file columns, and parse truth files, listings and the memory
 * file.
 */
#include "e2e/job_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <thread>

#include "support/scratch.h"

// POSIX requires the program to declare environ itself; childEnvironment copies the test's own
// environment from it.
extern char** environ;

namespace draveko::e2e {

namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spill(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// Sanitizer options that turn every report into an abort, appended to what
// the environment already holds (the last setting of an option wins); the
// C locale, whose console gets the banner's single bytes (what the
// expected files hold).
std::vector<std::string> childEnvironment() {
  std::vector<std::string> env;
  std::string asan = "ASAN_OPTIONS=", ubsan = "UBSAN_OPTIONS=";
  // A later ASAN_OPTIONS or UBSAN_OPTIONS entry replaces an earlier one, and the trailing ":" lets
  // the forced options be appended. Any LC_ALL is dropped so that the one pushed below is the only
  // one.
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (v.starts_with("ASAN_OPTIONS="))
      asan = std::string(v) + ":";
    else if (v.starts_with("UBSAN_OPTIONS="))
      ubsan = std::string(v) + ":";
    else if (!v.starts_with("LC_ALL="))
      env.emplace_back(v);
  }
  env.push_back("LC_ALL=C");
  // For example, an inherited "ASAN_OPTIONS=detect_leaks=0" becomes
  // "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:detect_leaks=1", and because the last setting
  // wins, leaks are still detected.
  env.push_back(asan + "abort_on_error=1:detect_leaks=1");
  env.push_back(ubsan + "halt_on_error=1:abort_on_error=1:print_stacktrace=1");
  return env;
}

}  // namespace

Files readFolder(const std::filesystem::path& dir) {
  Files files;
  // Keys are bare file names. Subfolders and other non-regular entries are skipped.
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = slurp(entry.path());
  return files;
}

void replaceFolder(const std::filesystem::path& dir, const Files& files) {
  // Creating the folder first keeps directory_iterator from throwing on a folder that does not
  // exist yet. Files not in the map are removed and the rest are overwritten; subfolders are left
  // alone.
  std::filesystem::create_directories(dir);
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file() && !files.count(entry.path().filename().string()))
      std::filesystem::remove(entry.path());
  for (const auto& [name, bytes] : files) spill(dir / name, bytes);
}

// Files are matched by name only, so an input the program rewrote in place is not counted as an
// output.
Files JobRun::outputs(const Files& inputs) const {
  Files written;
  for (const auto& [name, bytes] : files)
    if (!inputs.count(name)) written[name] = bytes;
  return written;
}

std::string JobRun::ending() const {
  // Timeout is tested first because awaitProgram leaves status at -1 and signal at 0 for a killed
  // run, which would otherwise read as "exit status -1".
  if (timedOut) return "killed after the time limit (a hang?)";
  if (signal != 0)
    return "ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  return "exit status " + std::to_string(status);
}

namespace {

struct Spawned {
  int error = 0;  // the error number of posix_spawn; 0: started
  pid_t pid = 0;
};

// Starts the program in `workDir` with its standard output and error going
// to the two files and no standard input.
Spawned spawnProgram(const std::string& workDir, const std::string& outPath,
                     const std::string& errPath) {
  std::vector<std::string> envStrings = childEnvironment();
  std::vector<char*> envp;
  // The pointers in envp point into envStrings, which must stay alive until posix_spawn returns.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  const char* binary = DRAVEKO_BINARY;
  char* const argv[] = {const_cast<char*>(binary), nullptr};
  // posix_spawn, not fork: a fork copies the page tables of this (perhaps
  // instrumented, large) test process for every run.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null, so a program that reads it gets end of file at once.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // File actions run in order, so the two opens above resolve relative paths in the test's own
  // directory. Only the exec'd program starts in workDir.
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  Spawned spawned;
  // posix_spawn returns an error number instead of setting errno. The pid is meaningful only when
  // that number is 0.
  spawned.error = ::posix_spawn(&spawned.pid, binary, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned;
}

// Waits for the process, killing it once `timeoutSeconds` have passed
// since `start`. Returns how it ended (status, signal, timedOut, seconds).
JobRun awaitProgram(pid_t pid, std::chrono::steady_clock::time_point start,
                    double timeoutSeconds) {
  JobRun r;
  int st = 0;
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    // With WNOHANG, waitpid returns 0 while the child is still running.
    const pid_t w = ::waitpid(pid, &st, WNOHANG);
    if (w == pid) break;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (elapsed > timeoutSeconds) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      r.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(pause);
    // The pause doubles from 200 to 400, 800 and 1600 microseconds, then stays at 2000. A quick
    // exit is noticed within a fraction of a millisecond, while a long run is polled at most about
    // 500 times a second.
    pause = std::min(pause * 2, std::chrono::microseconds(2000));
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // After a timeout, status stays -1 and signal stays 0, and exited() relies on timedOut instead.
  if (!r.timedOut) {
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
  }
  return r;
}

}  // namespace

JobRun runJob(const Files& inputs, double timeoutSeconds) {
  testing::ScratchDir d;
  // The program runs in the subfolder "job", while stdout and stderr are written beside it, so
  // they never appear in JobRun::files.
  const std::filesystem::path work = d.dir() / "job";
  std::filesystem::create_directory(work);
  for (const auto& [name, bytes] : inputs) spill(work / name, bytes);
  const std::string outPath = (d.dir() / "stdout").string();
  const std::string errPath = (d.dir() / "stderr").string();

  // The clock starts before the spawn, so seconds and the time limit both include the start-up
  // cost.
  const auto start = std::chrono::steady_clock::now();
  const Spawned spawned = spawnProgram(work.string(), outPath, errPath);
  if (spawned.error != 0) {
    // A failed start returns status -1 and signal 0 with the reason in err, and no files.
    JobRun r;
    r.err = std::string("cannot start the program: ") + std::strerror(spawned.error);
    return r;
  }
  JobRun r = awaitProgram(spawned.pid, start, timeoutSeconds);
  r.out = slurp(outPath);
  r.err = slurp(errPath);
  r.files = readFolder(work);
  return r;
}

std::string visible(std::string_view bytes, size_t maxShown) {
  std::string s = "\"";
  size_t shown = 0;
  for (unsigned char c : bytes) {
    // maxShown counts input bytes, not output characters. For "ab\r\n" with maxShown 3, the fourth
    // byte stops the loop and the result is "ab\r"... (4 bytes).
    if (shown++ == maxShown) {
      s += "\"... (" + std::to_string(bytes.size()) + " bytes)";
      return s;
    }
    switch (c) {
      case '\r':
        s += "\\r";
        break;
      case '\n':
        s += "\\n";
        break;
      case '\f':
        s += "\\f";
        break;
      case '\t':
        s += "\\t";
        break;
      case '\\':
        s += "\\\\";
        break;
      case '"':
        s += "\\\"";
        break;
      default:
        // DEL and every byte from 0x80 upward are written as two uppercase hex digits, so 0xC3
        // becomes \xC3.
        if (c < 0x20 || c >= 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          s += buf;
        } else {
          s += static_cast<char>(c);
        }
    }
  }
  return s + "\"";
}

namespace {

// Records ending at LF, each with its terminator.
std::vector<std::string_view> rawRecords(std::string_view bytes) {
  std::vector<std::string_view> recs;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    // A last record without an LF is kept as it stands. Empty input gives no records.
    size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
    recs.push_back(bytes.substr(start, end - start));
    start = end;
  }
  return recs;
}

}  // namespace

std::string recordDifference(const std::string& what, const std::string& expected,
                             const std::string& actual) {
  if (expected == actual) return {};
  const auto e = rawRecords(expected), a = rawRecords(actual);
  size_t first = 0;
  while (first < e.size() && first < a.size() && e[first] == a[first]) ++first;
  size_t differing = 0;
  // Records are counted by position, not aligned: a single inserted record makes every later
  // position differ.
  for (size_t i = 0; i < std::max(e.size(), a.size()); ++i)
    if (i >= e.size() || i >= a.size() || e[i] != a[i]) ++differing;

  std::ostringstream m;
  m << what << ": first difference in record " << first + 1;
  // A column is given only when both sides have that record. "AB\n" against "AC\n" reports record
  // 1, column 2.
  if (first < e.size() && first < a.size()) {
    size_t col = 0;
    while (col < e[first].size() && col < a[first].size() && e[first][col] == a[first][col]) ++col;
    m << ", column " << col + 1;
  }
  m << " (expected " << e.size() << " records, actual " << a.size() << "; " << differing
    << " record(s) differ)\n";
  const size_t from = first >= 3 ? first - 3 : 0;
  auto show = [&](const char* label, const std::vector<std::string_view>& recs) {
    m << "  " << label << ":\n";
    // The loop runs from three records before the difference to three after it. Letting i reach
    // recs.size() prints one "(end of file)" marker when the file ends inside that window.
    for (size_t i = from; i < first + 4 && i <= recs.size(); ++i) {
      if (i == recs.size()) {
        m << "    " << (i == first ? ">" : " ") << " (end of file)\n";
        break;
      }
      m << "    " << (i == first ? ">" : " ") << std::setw(7) << i + 1 << "  " << visible(recs[i])
        << "\n";
    }
  };
  show("expected", e);
  show("actual", a);
  return m.str();
}

// CR bytes are dropped wherever they appear. Every LF ends a record, even an empty one. A form
// feed is dropped and ends the current record only if that record is non-empty, so "A\r\n\fB\n"
// gives "A", "B" and "\n\n" gives two empty records.
std::vector<std::string> textRecords(const std::string& bytes) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : bytes) {
    if (c == '\n' || c == '\f') {
      if (c == '\n' || !cur.empty()) out.push_back(cur);
      cur.clear();
    } else if (c != '\r') {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// col is 1-based and must be at least 1. When several records match, the last one wins. Padding
// turns a short record into blanks instead of an out-of-range substr: a 6-byte "RUNPR2" record
// read at column 17 with width 5 returns five blanks.
std::string keywordField(const std::string& fix, const std::string& keyword, int col, int width) {
  std::string found;
  for (const std::string& r : textRecords(fix))
    if (r.compare(0, keyword.size(), keyword) == 0) {
      std::string padded = r;
      padded.resize(std::max<size_t>(padded.size(), static_cast<size_t>(col - 1 + width)), ' ');
      found = padded.substr(static_cast<size_t>(col - 1), static_cast<size_t>(width));
    }
  return found;
}

// Unlike keywordField, this rewrites every record that starts with the keyword. An empty keyword
// matches all records.
std::string withKeywordField(const std::string& fix, const std::string& keyword, int col,
                             const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start < fix.size()) {
    size_t lf = fix.find('\n', start);
    size_t end = lf == std::string::npos ? fix.size() : lf + 1;
    std::string rec = fix.substr(start, end - start);
    std::string term;
    // The trailing CR and LF bytes are split off and put back afterwards, so "X\r\n" becomes rec
    // "X" and term "\r\n", and the file keeps its line ends.
    while (!rec.empty() && (rec.back() == '\n' || rec.back() == '\r')) {
      term.insert(term.begin(), rec.back());
      rec.pop_back();
    }
    if (rec.compare(0, keyword.size(), keyword) == 0) {
      const size_t at = static_cast<size_t>(col - 1);
      if (rec.size() < at + text.size()) rec.resize(at + text.size(), ' ');
      rec.replace(at, text.size(), text);
    }
    out += rec + term;
    start = end;
  }
  return out;
}

std::vector<TruthLine> readTruth(const std::string& bytes) {
  std::vector<TruthLine> lines;
  for (const std::string& r : textRecords(bytes)) {
    // Blank records and '#' comments are skipped. A record that does not yield all six fields is
    // dropped without notice.
    if (r.empty() || r[0] == '#') continue;
    std::istringstream in(r);
    TruthLine t;
    int clipped = 0;
    in >> t.twoTheta >> t.height >> t.halfWidth >> t.kind >> t.point >> clipped;
    if (in.fail()) continue;
    t.clipped = clipped != 0;
    lines.push_back(t);
  }
  return lines;
}

std::vector<Reflection> listedReflections(const std::string& listing) {
  std::vector<Reflection> out;
  const auto recs = textRecords(listing);
  // Only the first heading counts. Every record after it is tried, and rows whose first token is
  // not all digits, such as column headers or page titles, are skipped.
  auto head = std::find_if(recs.begin(), recs.end(), [](const std::string& r) {
    return r.find("LIST OF REFLECTIONS") != std::string::npos;
  });
  if (head == recs.end()) return out;
  for (auto it = head + 1; it != recs.end(); ++it) {
    std::istringstream in(*it);
    Reflection x;
    std::string lineText;
    in >> lineText >> x.twoTheta >> x.height >> x.background >> x.area >> x.halfWidth >> x.skewness;
    if (in.fail() || lineText.find_first_not_of("0123456789") != std::string::npos) continue;
    x.line = std::stoi(lineText);
    out.push_back(x);
  }
  return out;
}

std::string jobName(const Files& job) {
  // A missing memory file gives an empty name. The name ends at the first CR or LF, or at the end
  // of the file.
  auto it = job.find("draveko.mem");
  if (it == job.end()) return {};
  std::string name = it->second.substr(0, it->second.find_first_of("\r\n"));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

}  // namespace draveko::e2e
