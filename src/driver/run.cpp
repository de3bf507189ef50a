// The run driver: the job's files, then every stage in order.
#include "driver/run.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "driver/alpha1_pass.h"
#include "driver/analysis_mode.h"
#include "driver/banner.h"
#include "driver/detection_pass.h"
#include "driver/job_outputs.h"
#include "driver/overview.h"
#include "driver/parameter_checks.h"
#include "driver/parameters.h"
#include "driver/profile_run.h"
#include "driver/stages.h"
#include "driver/unit_checks.h"
#include "pattern/transform.h"
#include "prepare/background.h"
#include "refine/refinement.h"
#include "report/reflection_list.h"
#include "records/fixed_units.h"

namespace draveko {

namespace {

// Ratio of the alpha1 to the alpha2 wavelength (bit pattern 3F7F5D8F).
constexpr float kWavelengthRatio = 0.99752134f;

// The job's folder as messages name it: its real path, symbolic links
// resolved.
std::filesystem::path realFolder(const Units& U, std::error_code& ec) {
  const std::filesystem::path& folder = U.folder();
  return std::filesystem::canonical(folder.empty() ? std::filesystem::path(".") : folder, ec);
}

// Error stop A: no usable memory file. Two records on the console's
// standard output, one line on the error stream naming the file and the
// folder, status 1.
[[noreturn]] void stopWithoutJobName(Units& U, const char* why) {
  static const Layout kLine("(A)");
  U.write(Units::kDefaultUnit, kLine, {Value(" "
                                             "   Problems with name and path of input file  ")});
  U.write(Units::kDefaultUnit, kLine,
          {Value("   Check the file \"DRAVEKO.MEM\"            ")});
  std::error_code ec;
  const std::string folder = realFolder(U, ec).string();
  U.write(0, kLine, {Value("cannot use draveko.mem in " + (ec ? std::string(".") : folder) +
                           ": " + why)});
  U.stopSilently(kExitStop);
}

// The job name from the memory file, without its trailing blanks: every
// file of the job is this name plus an extension.
std::string readJobName(Units& U, Text<40>& job) {
  static const Layout kA40("(a40)");
  if (!U.open(kMemoryUnit, "draveko.mem", Units::Status::Old))
    stopWithoutJobName(U, "the file is missing or cannot be opened");
  if (U.tryRead(kMemoryUnit, kA40, {Target(job)}) != Units::ReadStatus::Ok)
    stopWithoutJobName(U, "the file holds no job name record");
  return job.trimmed();
}

// The units the parameter file names without a file that the run writes:
// the transformed pattern (unless on the scratch unit) and the trace (unless
// on the scratch unit or the console).
std::vector<int> unnamedResultUnits(const PatternStore& S, const Params& P) {
  std::vector<int> units;
  if (P.IDIFFR == 1 && S.patternUnit() != kScratchUnit) units.push_back(S.patternUnit());
  const int trace = S.traceUnit();
  if (trace != kScratchUnit && trace != 0 && (units.empty() || units[0] != trace))
    units.push_back(trace);
  return units;
}

// The results of the job, under temporary names: the reflection list, the
// listing, the curve files, and the files of the unnamed units.
void openResults(const PatternStore& S, Units& U, const Params& P, const std::string& base,
                 JobOutputs& outputs) {
  outputs.open(U, S.reflectionListUnit(), base + ".npr");
  outputs.open(U, S.listingUnit(), base + ".npo");
  outputs.open(U, kRawUnit, base + ".raw");
  outputs.open(U, kObsUnit, base + ".obs");
  outputs.open(U, kCalUnit, base + ".cal");
  outputs.open(U, kDifUnit, base + ".dif");
  outputs.open(U, kBgrUnit, base + ".bgr");
  U.open(kScratchUnit, "", Units::Status::Scratch);
  for (int unit : unnamedResultUnits(S, P)) outputs.openUnnamed(U, unit);
}

// The job as opened: its parameters as read, and the warning about keyword
// records that the parameter section left unread (empty when none).
struct OpenedJob {
  Params P;
  std::string parameterWarning;
};

// The error stops B and C add a line naming the file and the folder looked
// in (the job name may name another folder).
void nameFileLookedFor(Units& U, const std::string& name) {
  static const Layout kLine("(A)");
  std::error_code ec;
  const std::filesystem::path path = realFolder(U, ec) / name;
  const std::string folder = ec ? std::string(".") : path.parent_path().string();
  U.write(0, kLine, {Value("looked for " + path.filename().string() + " in " + folder)});
}

// The parameter file, the banner, the checked unit numbers and every file of
// the job opened.

OpenedJob openJob(PatternStore& S, Units& U, JobOutputs& outputs, ConsoleStyle style) {
  Text<40> job;
  const std::string base = readJobName(U, job);
  outputs.forJob(base);
  auto file = [&](const char* ext) { return base + ext; };
  if (!U.open(kParameterUnit, file(".fix"), Units::Status::Old)) {
    nameFileLookedFor(U, file(".fix"));
    U.stop(" File \" PEAKINP.FIX\" is not present in working directory ", kExitStop);
  }
  // The banner names the analysis the parameters choose: it follows their
  // reading, and comes first all the same when the file cannot be read.
  Params P;
  ParameterSectionEnd sectionEnd;
  try {
    sectionEnd = readParameters(S, U, P, kParameterUnit, file(".fix"));
  } catch (...) {
    U.write(0, bannerLayout(style.banner), {Value(job)});
    throw;
  }
  U.write(0, bannerLayout(style.banner, analysisMode(P)), {Value(job)});
  const std::string warning = ignoredRecordsWarning(sectionEnd, file(".fix"));
  static const Layout kLine("(A)");
  if (!warning.empty()) U.write(0, kLine, {Value(warning)});
  checkUnitNumbers(S, P, file(".fix"));
  for (int unit : unnamedResultUnits(S, P)) outputs.removeOlder(unnamedUnitFile(unit));

  if (!U.open(S.patternFileUnit(), file(".npi"), Units::Status::Old)) {
    nameFileLookedFor(U, file(".npi"));
    U.stop(" Input data file \" *.NPI\" is not present ", kExitStop);
  }
  checkUsableParameters(P, file(".fix"));
  openResults(S, U, P, base, outputs);
  return {P, warning};
}

// Diffractometer data: the instrument set-up of a diffractometer (no
// monochromator term, one layer) and the transformation into the film
// shape, whose scan header sets the step, the reference two-theta and the
// skipped lead-in. The profile decomposition fits the K-alpha2 companions
// itself: its scan is not stripped.
Params transformDiffractometerData(PatternStore& S, Units& U, Params P, AnalysisMode mode,
                                   StageTimer* timer) {
  P.GAMMA = 0.0f;
  P.FM = 0.0f;
  P.LAAG = 1;
  markStage(timer, "transformation");
  Params forScan = P;
  if (mode == AnalysisMode::ProfileDecomposition) forScan.IALFA2 = 0;
  const ScanPlacement scan = transformScan(S, U, forScan);
  P.FIRSTT = scan.firstTwoTheta;
  P.STEPW = scan.stepWidth;
  P.ISKIP1 = scan.skipBegin;
  P.ISKIP2 = scan.skipEnd;
  P.REFLIN = scan.referenceTwoTheta;
  P.SCALE = scan.scale;
  return P;
}

// The peaks to refine: with alpha2 stripping found on the generated alpha1
// pattern and handed to the measured pattern's groups. Returns the
// parameters as the detection hands them on.
Params detectGroupsAndPeaks(PatternStore& S, Units& U, Params P, StageTimer* timer) {
  if (P.IALFA2 == 1) {
    markStage(timer, "alpha1 pass");
    P = withScaledBack(P, runAlpha1Pass(S, U, P, timer));
    static const Layout kNewPage("('1')");
    static const Layout kNotice(
        "(' THE RESULTS WHICH WILL BE PRINTED BELOW HAVE BEEN OBTAINED FROM THE ORIGINAL DATA.'/"
        "' HOWEVER, PEAK DETECTION RESULTS ARE  NOT VALID, IF GENERATED A1 DATA WERE USED FOR "
        "PEAK DETECTION.')");
    U.write(S.listingUnit(), kNewPage, {});
    U.write(S.listingUnit(), kNotice, {});
  }
  P = withScaledBack(P, runDetectionPass(S, U, P, timer));
  if (P.IALFA2 == 1) {
    markStage(timer, "alpha1 peaks handed over");
    handOverAlpha1Peaks(S, U, P);
  }
  return P;
}

// The measured pattern, unsmoothed, read again into the working intensities
// for the refinement, and its background subtracted (on a thinned pattern
// the background is taken anew on the whole one).
void rereadMeasuredPattern(PatternStore& S, Units& U, const Params& P, StageTimer* timer) {
  static const Layout kA80("(A80)");
  static const Layout kTenF82("(10F8.2)");
  markStage(timer, "pattern re-read");
  U.read(S.patternUnit(), kA80, {Target(S.title)});
  U.read(S.patternUnit(), kTenF82, {Target(S.working.range(1, kMaxPoints))},
         MissingFields::Refused);
  if (P.IBROAD >= 2) {
    markStage(timer, "background");
    fitBackground(S, P.NC1, P.NC2, P.CURV);
  }
  markStage(timer, "background subtraction");
  subtractBackground(S, U, P.IPRNT1);
}

// The peak search and the simplex refinement: the groups and their peaks,
// the measured pattern again, every group refined, and the final list.
void runPeakSearch(PatternStore& S, Units& U, Params P, StageTimer* timer) {
  P = detectGroupsAndPeaks(S, U, P, timer);
  rereadMeasuredPattern(S, U, P, timer);
  markStage(timer, "refinement");
  refineGroups(S, U, P);
  markStage(timer, "reflection list");
  writeReflectionList(S, U, P);
}

// What full tables dropped, named on the listing and the error stream (the
// run then ends with exit status 5).
void reportDropped(const PatternStore& S, Units& U) {
  const PatternStore::Dropped& d = S.dropped;
  const struct {
    int32_t count;
    const char* what;
  } lines[] = {
      {d.truncations, "truncation intervals beyond the 25 the table holds were not marked: "
                      "their clipped lines count as unclipped"},
      {d.groups, "peak groups beyond the group table were not kept: their lines are missing"},
      {d.alpha1Peaks, "peaks of the generated alpha1 data beyond 10 in one peak group were "
                      "dropped: their lines are missing"},
      {d.subgroupPeaks, "peaks beyond 8 in a group's last subgroup were dropped: their lines "
                        "are missing"},
      {d.reflections, "reflections beyond the reflection table were dropped"},
  };
  static const Layout kListing("('0*** DATA DROPPED: ',I8,1X,A)");
  static const Layout kConsole("('DATA DROPPED: ',I8,1X,A)");
  for (const auto& l : lines) {
    if (l.count == 0) continue;
    U.write(S.listingUnit(), kListing, {Value(l.count), Value(l.what)});
    U.write(0, kConsole, {Value(l.count), Value(l.what)});
  }
}

// Curve files whose UNITS flag is 0 are deleted.
void dropUnwantedCurveFiles(Units& U, const Params& P) {
  if (P.KEEPRW == 0) U.close(kRawUnit, true);
  if (P.KEEPOB == 0) U.close(kObsUnit, true);
  if (P.KEEPCA == 0) U.close(kCalUnit, true);
  if (P.KEEPDI == 0) U.close(kDifUnit, true);
  if (P.KEEPBG == 0) U.close(kBgrUnit, true);
}

}  // namespace

void runJob(PatternStore& S, Units& U, JobOutputs& outputs, StageTimer* timer,
            ConsoleStyle style) {
  markStage(timer, "parameters and files");
  const OpenedJob job = openJob(S, U, outputs, style);
  Params P = job.P;
  if (P.IHELP == 1) {
    markStage(timer, "parameter overview");
    writeParameterOverview(U, S.listingUnit());
  }
  P.QLABDA = kWavelengthRatio;
  const AnalysisMode mode = analysisMode(P);
  if (P.IDIFFR == 1) P = transformDiffractometerData(S, U, P, mode, timer);
  markStage(timer, "parameter echo");
  echoParameters(S, U, P, job.parameterWarning);

  if (mode == AnalysisMode::ProfileDecomposition)
    runProfileDecomposition(S, U, P, timer);
  else
    runPeakSearch(S, U, P, timer);
  markStage(timer, "closing files");
  reportDropped(S, U);
  dropUnwantedCurveFiles(U, P);
}

namespace {

void endMark(StageTimer* timer) {
  if (timer) timer->mark("end");
}

// Runs the job to its end: a good end, or an error stop. A good end
// completes, closes and moves every result into place before its final
// message; a stop writes its message, then closes the files (it comes before
// any result is opened).
int runToTheEnd(PatternStore& S, Units& U, JobOutputs& outputs, std::FILE* err,
                StageTimer* timer, ConsoleStyle style) {
  try {
    runJob(S, U, outputs, timer, style);
  } catch (const RunError& stop) {
    if (!stop.isStop()) throw;
    U.completePrintRecords();
    if (*stop.what()) std::fprintf(err, "\r\nExecution terminated : %s\r\n", stop.what());
    U.finish();
    endMark(timer);
    return stop.status();
  }
  U.completePrintRecords();
  U.completeFiles();
  U.finish();
  outputs.commit();
  // The end of a good run: exit status 0 (scripts read it as success), or
  // 5 when a full table dropped data.
  std::fprintf(err, "\r\nExecution terminated : END OF PEAK FINDING ROUTINE\r\n");
  endMark(timer);
  return S.dropped.any() ? kExitDropped : kExitOk;
}

// A failed or stopped run says so at the end of its listing too, so that the
// listing never looks like the record of a complete run; its other results
// go.
int endFailedRun(const PatternStore* S, Units& U, JobOutputs& outputs, std::FILE* err,
                 const std::string& message, int status) {
  if (S && U.isOpen(S->listingUnit())) {
    try {
      static const Layout kFailed("('0*** RUN FAILED: ',A)");
      U.write(S->listingUnit(), kFailed, {Value(message)});
    } catch (const RunError&) {
      // the listing itself cannot be written: the console message remains
    }
  }
  U.finishAfterFailure();
  outputs.abandon();
  std::fprintf(err, "\r\nRun failed : %s\r\n", message.c_str());
  return status;
}

}  // namespace

int runProgram(const std::filesystem::path& folder, std::FILE* out, std::FILE* err,
               StageTimer* timer, ConsoleStyle style) {
  Units U(folder);
  U.setConsole(out, err);
  JobOutputs outputs(folder);
  std::unique_ptr<PatternStore> S;
  int status = kExitInternal;
  try {
    S = std::make_unique<PatternStore>();
    status = runToTheEnd(*S, U, outputs, err, timer, style);
  } catch (const RunError& e) {
    status = endFailedRun(S.get(), U, outputs, err, e.what(), e.status());
  } catch (const std::bad_alloc&) {
    status = endFailedRun(S.get(), U, outputs, err, "out of memory", kExitInternal);
  }
  std::fflush(out);
  std::fflush(err);
  return status;
}

}  // namespace draveko
