// Timing of whole runs: a 9000-point film pattern and an 8850-step
// diffractometer pattern with alpha2 (the largest patterns the store
// holds), each in the peak search (the parameter file as generated) and in
// the profile decomposition (the same job with the DECOMP record, MODE 2).
// Reports milliseconds per run, the time of every stage (the run driver's
// stage boundaries, observed through a StageTimer) and the peak memory: of
// this process, and of one run of the program binary on its own.
//
// The job folders are made at start by the generator (tools/generate_job)
// in a temporary folder and then widened to the full store:
// - film: the generator writes 8900 points; the 100 slots behind them are
//   filled with a copy of the background of the last 100 points and the
//   point count becomes 9000;
// - diffractometer: the generator scans 10 to 95 degrees (8501 steps); the
//   scan is extended to 98.49 degrees by repeating the last 349 counts (line
//   free background), 8850 steps.
//
//   bench_run [--benchmark_repetitions=N ...]   (Google Benchmark options)
//   TMPDIR=/dev/shm bench_run                   (jobs on a memory file system)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/stages.h"
#include "driver/run.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary);
  out << s;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// The records of a CR LF file, without their line ends.
std::vector<std::string> records(const std::string& text) {
  std::vector<std::string> recs;
  size_t p = 0;
  while (p < text.size()) {
    size_t e = text.find("\r\n", p);
    if (e == std::string::npos) e = text.size();
    recs.push_back(text.substr(p, e - p));
    p = e + 2;
  }
  return recs;
}

std::string joined(const std::vector<std::string>& recs) {
  std::string s;
  for (const std::string& r : recs) s += r + "\r\n";
  return s;
}

void generate(const std::string& kind, const fs::path& out) {
  const std::string cmd = std::string("'") + GENERATE_JOB_BINARY + "' --kind " + kind +
                          " --seed 1 --out '" + out.string() + "' >/dev/null";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("generate_job failed: " + cmd);
}

// FILM: 9000 points.
fs::path makeFilm(const fs::path& base) {
  const fs::path dir = base / "film9000";
  generate("film", dir);
  std::vector<std::string> recs = records(readFile(dir / "FILM.npi"));
  // Record 1 is the title; record r holds points 10(r-2)+1 to 10(r-1).
  if (recs.size() != 901 || recs[1].substr(0, 8) != " 8900.00")
    throw std::runtime_error("unexpected film pattern from the generator");
  recs[1].replace(0, 8, " 9000.00");
  for (int r = 892; r <= 901; ++r) recs[static_cast<size_t>(r - 1)] = recs[static_cast<size_t>(r - 11)];
  writeFile(dir / "FILM.npi", joined(recs));
  return dir;
}

// DIFFR: 8850 steps with alpha2.
fs::path makeDiffractometer(const fs::path& base) {
  const fs::path dir = base / "diffr8850";
  generate("diffractometer", dir);
  std::vector<std::string> recs = records(readFile(dir / "DIFFR.npi"));
  if (recs.size() < 3 || recs[1] != "  10.00000  95.00000   0.01000   2.00000")
    throw std::runtime_error("unexpected diffractometer pattern from the generator");
  std::vector<std::string> counts;
  for (size_t r = 2; r < recs.size(); ++r)
    for (size_t c = 0; c + 8 <= recs[r].size(); c += 8) counts.push_back(recs[r].substr(c, 8));
  if (counts.size() != 8501) throw std::runtime_error("expected 8501 diffractometer steps");
  const std::vector<std::string> tail(counts.end() - 349, counts.end());
  counts.insert(counts.end(), tail.begin(), tail.end());
  std::vector<std::string> out{recs[0], "  10.00000  98.49000   0.01000   2.00000"};
  for (size_t i = 0; i < counts.size(); i += 10) {
    std::string rec;
    for (size_t j = i; j < std::min(counts.size(), i + 10); ++j) rec += counts[j];
    out.push_back(rec);
  }
  writeFile(dir / "DIFFR.npi", joined(out));
  return dir;
}

// A copy of a job folder whose parameter file chooses the profile
// decomposition (the DECOMP record before END).
fs::path withProfileDecomposition(const fs::path& job, const std::string& name) {
  const fs::path dir = job.parent_path() / (job.filename().string() + "_mode2");
  fs::copy(job, dir, fs::copy_options::recursive);
  const fs::path fix = dir / (name + ".fix");
  std::string text = readFile(fix);
  const size_t end = text.rfind("END\r\n");
  if (end == std::string::npos) throw std::runtime_error("no END record in " + fix.string());
  text.insert(end, "DECOMP     MODE= 2 SIGNIF=  0.0 PASSES= 0\r\n");
  writeFile(fix, text);
  return dir;
}

struct StageTotals {
  std::vector<std::string> order;  // stages in the order of their first start
  std::map<std::string, double> seconds, cpuSeconds;
  long runs = 0;

  void add(const draveko::StageTimer& t) {
    const auto& m = t.marks();
    for (size_t i = 0; i + 1 < m.size(); ++i) {
      const std::string name = m[i].stage;
      if (!seconds.count(name)) order.push_back(name);
      seconds[name] += std::chrono::duration<double>(m[i + 1].at - m[i].at).count();
      cpuSeconds[name] += static_cast<double>(m[i + 1].cpu - m[i].cpu) / CLOCKS_PER_SEC;
    }
    ++runs;
  }
};

std::map<std::string, StageTotals> stageTotals;  // by benchmark name

long peakKiBOfProcess() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Resident memory of this process now, KiB (VmRSS).
long residentKiBNow() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// One run of the program binary in `dir`: its peak resident memory in KiB.
// The child starts as a copy of this process, so the figure is at least
// this process's resident memory at the spawn: it is taken before the
// benchmarks grow this process.
long peakKiBOfProgram(const fs::path& dir) {
  pid_t pid = 0;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::string folder = dir.string();
  char* argv[] = {const_cast<char*>(DRAVEKO_BINARY), folder.data(), nullptr};
  const int rc = posix_spawn(&pid, DRAVEKO_BINARY, &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return u.ru_maxrss;
}

void runJob(benchmark::State& state, const std::string& name, const fs::path& dir) {
  std::FILE* null = std::fopen("/dev/null", "w");
  StageTotals& totals = stageTotals[name];
  draveko::StageTimer timer;
  for (auto _ : state) {
    timer.clear();
    const int status = draveko::runProgram(dir, null, null, &timer);
    if (status != 0) {
      state.SkipWithError("the run did not end with status 0");
      break;
    }
    totals.add(timer);
  }
  std::fclose(null);
  state.counters["peak_RSS_MiB"] = static_cast<double>(peakKiBOfProcess()) / 1024.0;
}

void printStages() {
  for (const auto& [bench, totals] : stageTotals) {
    if (totals.runs == 0) continue;
    double all = 0.0, allCpu = 0.0;
    for (const auto& [name, s] : totals.seconds) all += s;
    for (const auto& [name, s] : totals.cpuSeconds) allCpu += s;
    std::printf("\nStages of %s (mean of %ld runs; CPU: processor time):\n", bench.c_str(),
                totals.runs);
    std::printf("  %-22s %10s %10s %9s\n", "stage", "ms", "CPU ms", "CPU share");
    for (const std::string& name : totals.order) {
      const double s = totals.seconds.at(name), c = totals.cpuSeconds.at(name);
      std::printf("  %-22s %10.3f %10.3f %8.1f%%\n", name.c_str(), 1e3 * s / totals.runs,
                  1e3 * c / totals.runs, 100.0 * c / allCpu);
    }
    std::printf("  %-22s %10.3f %10.3f\n", "total", 1e3 * all / totals.runs,
                1e3 * allCpu / totals.runs);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // The jobs run in a folder under $TMPDIR (default /tmp): TMPDIR=/dev/shm
  // leaves out the file system's work of replacing the output files.
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_run.XXXXXX";
  if (!mkdtemp(templ.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path base = templ;
  int rc = 0;
  try {
    struct Job {
      std::string name;
      fs::path dir;
      long peakKiB = 0;
    };
    const fs::path film = makeFilm(base);
    const fs::path diffr = makeDiffractometer(base);
    std::vector<Job> jobs = {
        {"run/film_9000", film},
        {"run/diffractometer_8850_alpha2", diffr},
        {"run/film_9000_mode2", withProfileDecomposition(film, "FILM")},
        {"run/diffractometer_8850_alpha2_mode2", withProfileDecomposition(diffr, "DIFFR")},
    };
    const long floorKiB = residentKiBNow();
    for (Job& j : jobs) j.peakKiB = peakKiBOfProgram(j.dir);
    for (const Job& j : jobs)
      benchmark::RegisterBenchmark(j.name.c_str(), runJob, j.name, j.dir)
          ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    printStages();
    std::printf("\nPeak memory (ru_maxrss) of one run of the program binary (not below %.1f MiB,"
                " this process at the spawn):\n",
                static_cast<double>(floorKiB) / 1024.0);
    for (const Job& j : jobs)
      std::printf("  %-40s %.1f MiB\n", j.name.c_str(), static_cast<double>(j.peakKiB) / 1024.0);
    std::printf("This benchmark process after all runs: %.1f MiB\n",
                static_cast<double>(peakKiBOfProcess()) / 1024.0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_run: %s\n", e.what());
    rc = 1;
  }
  benchmark::Shutdown();
  fs::remove_all(base);
  return rc;
}
