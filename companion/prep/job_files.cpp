/*
 * Writes a job folder and checks the scan header before writing. writeJob creates the folder,
 * refuses to overwrite without --force, then writes three files on one unit in order: the memory
 * file with the job name, the parameter file through the program's own writer, and the pattern
 * file through the caller's callback. scanHeader writes the header, reads it back as the program
 * will, and fails unless the program would count exactly the scan's steps. checkStepPlacement
 * measures how far rounding the step to five decimals moves the steps from their two-theta, and
 * fails or adds a note.
 */
#include "prep/job_files.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "common/tool.h"
#include "driver/parameters.h"
#include "jobs/job_folder.h"
#include "pattern/capacities.h"
#include "pattern/geometry.h"
#include "records/arith.h"
#include "records/fail.h"

namespace draveko::tool {

namespace {

// Collects the records a layout writes, for checking the header as the
// program will read it.
class StringSink : public RecordSink {
 public:
  // Each record is kept, so scanHeader can read the header back from the text a layout produced.
  void putRecord(std::string_view r) override { records.emplace_back(r); }
  std::vector<std::string> records;
};

void openFile(Units& U, const std::filesystem::path& path) {
  // Status Unknown creates the file or replaces it; any failure ends the tool with
  // kToolCannotWrite.
  if (!U.open(kJobUnit, path.string(), Units::Status::Unknown))
    toolFail("cannot create " + path.string(), kToolCannotWrite);
}

void writeMemory(Units& U, const std::filesystem::path& dir, const std::string& job) {
  static const Layout kA40("(A40)");
  openFile(U, dir / "draveko.mem");
  // The job name is cut or padded to kJobNameLength and written as one A40 record.
  U.write(kJobUnit, kA40, {Value(recordText(job, kJobNameLength))});
  U.close(kJobUnit);
}

// The parameter file, through the program's own writer: each value at the
// columns the program reads it from, labels in the free columns.
void writeParameters(Units& U, const std::filesystem::path& path, const std::string& title,
                     const Params& P, const int (&iopar)[5]) {
  // The columns come from the caller's int array, copied into the int32_t array the program's
  // writer takes.
  const int32_t units[5] = {iopar[0], iopar[1], iopar[2], iopar[3], iopar[4]};
  openFile(U, path);
  draveko::writeParameters(U, kJobUnit, recordText(title, 80), units, P);
  U.close(kJobUnit);
}

// The job's folder, created when missing.
void createFolder(const std::filesystem::path& dir, const std::string& name) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // An existing folder passes. It fails on a reported error, or when the path is still not a
  // folder afterwards.
  if (ec || !std::filesystem::is_directory(dir))
    toolFail("cannot create the folder " + name + (ec ? ": " + ec.message() : ""),
             kToolCannotWrite);
}

// How far the program's two-theta of each step (START + k STEP, with the
// five decimals of the header) lies from the scan's, in steps.
double placementError(const Scan& s, double stepWritten, double startWritten, double step) {
  double worst = 0.0;
  for (size_t k = 0; k < s.twoTheta.size(); ++k)
    worst = std::max(worst, std::fabs(startWritten + static_cast<double>(k) * stepWritten -
                                      s.twoTheta[k]));
  // The worst offset is given in steps: 0.002 degrees at a step of 0.01 gives 0.2.
  return worst / step;
}

}  // namespace

std::string jobNameFromInput(const std::string& input) {
  std::string stem = std::filesystem::path(input).stem().string();
  std::string job;
  for (char c : stem) {
    // At most kJobNameLength characters are kept. Any other than letters, digits or '-' becomes
    // '_', so "my scan.xy" gives "my_scan". An empty stem gives "JOB".
    if (job.size() == kJobNameLength) break;
    job += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
  }
  return job.empty() ? std::string("JOB") : job;
}

std::string recordText(const std::string& text, size_t n) {
  std::string s = text.substr(0, std::min(text.size(), n));
  // Control characters become spaces, so the fixed-width record keeps its columns.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  s.resize(n, ' ');
  return s;
}

void writeJob(const PrepOptions& o, const Params& P, const std::string& title,
              const int (&iopar)[5], const std::function<void(Units&)>& pattern) {
  const std::filesystem::path dir(o.out);
  createFolder(dir, o.out);
  const std::filesystem::path mem = dir / "draveko.mem", fix = dir / (o.job + ".fix"),
                              npi = dir / (o.job + ".npi");
  // Without --force, any one of the three files already present stops the tool before anything is
  // written.
  if (!o.force)
    for (const auto& p : {mem, fix, npi})
      if (std::filesystem::exists(p))
        toolFail(p.string() + " exists; --force replaces the job's files", kToolCannotWrite);
  try {
    Units U;
    writeMemory(U, dir, o.job);
    writeParameters(U, fix, title, P, iopar);
    openFile(U, npi);
    // The callback writes on kJobUnit, already open on the .npi file, and leaves closing to this
    // function.
    pattern(U);
    U.close(kJobUnit);
    U.finish();
  } catch (const RunError& e) {
    toolFail(e.what(), kToolCannotWrite);
  }
}

const Layout& scanHeaderLayout() {
  static const Layout kScan("(4F10.5)");
  return kScan;
}

std::vector<Value> scanHeader(size_t steps, double start, double step, float time) {
  // The step must round to at least 0.00001; the negated test also rejects NaN.
  if (!(std::round(step * 1e5) >= 1.0))
    toolFail("the step " + realText(step) + " is below the 0.00001 degrees the pattern file holds");
  const double stepWritten = std::round(step * 1e5) / 1e5;
  // FINISH is built from the rounded start plus steps-1 rounded steps, the values the header will
  // hold.
  const float finish = static_cast<float>(std::round(start * 1e5) / 1e5 +
                                          static_cast<double>(steps - 1) * stepWritten);
  std::vector<Value> header{Value(static_cast<float>(start)), Value(finish),
                            Value(static_cast<float>(step)), Value(time)};

  StringSink sink;
  scanHeaderLayout().write(sink, header);
  float START = 0.0f, FINISH = 0.0f, STEPW = 0.0f, TIME = 0.0f;
  readFromText(sink.records.at(0), scanHeaderLayout(),
               {Target(START), Target(FINISH), Target(STEPW), Target(TIME)}, "the scan header");
  // The count exactly as the transformation forms it.
  const LD counted = measuredStepCount(START, FINISH, STEPW);
  // Counts above kMaxMeasuredSteps become -1, so they always fail the check below.
  const int32_t nmeas = counted <= LD(kMaxMeasuredSteps) ? INT(counted) : -1;
  if (nmeas != static_cast<int32_t>(steps))
    toolFail("the header " + sink.records[0] + " would give " + std::to_string(nmeas) +
                 " steps instead of " + std::to_string(steps) +
                 " (start, step or range too large?)",
             kToolBadInput);
  return header;
}

void checkStepPlacement(const Scan& s, double start, double step, std::vector<std::string>& notes) {
  const double stepWritten = std::round(step * 1e5) / 1e5;
  const double err = placementError(s, stepWritten, std::round(start * 1e5) / 1e5, step);
  // Half a step off fails, and more than 0.1 step gets a note. For example, a step of 0.0200004 is
  // written as 0.02. If the start holds exactly and the two-theta values lie evenly at that step,
  // the last of 10001 steps lies 0.004 degrees off, about 0.2 steps: a note.
  if (err > 0.5)
    toolFail("with the five decimals the pattern file holds, the step " + withDecimals(step, 8) +
             " becomes " + withDecimals(stepWritten, 5) + " and the last steps would lie " +
             withDecimals(err, 2) + " steps from their two-theta; crop the scan with --range");
  if (err > 0.1)
    notes.push_back("the step rounded to five decimals places the last steps " +
                    withDecimals(err, 2) + " steps from their measured two-theta");
}

}  // namespace draveko::tool
