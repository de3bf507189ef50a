// The run driver: the job's files, then every stage in order.
#include "driver/run.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "driver/alpha1_pass.h"
#include "driver/banner.h"
#include "driver/detection_pass.h"
#include "driver/overview.h"
#include "driver/parameter_checks.h"
#include "driver/parameters.h"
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
  const std::string folder = std::filesystem::current_path(ec).string();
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

// The parameter file, the banner, the checked unit numbers and every file of
// the job opened. Returns the parameters as read.
Params openJob(PatternStore& S, Units& U) {
  Text<40> job;
  const std::string base = readJobName(U, job);
  auto file = [&](const char* ext) { return base + ext; };
  if (!U.open(kParameterUnit, file(".fix"), Units::Status::Old))
    U.stop(" File \" PEAKINP.FIX\" is not present in working directory ", kExitStop);
  U.write(0, bannerLayout(), {Value(job)});

  Params P;
  readParameters(S, U, P, kParameterUnit, file(".fix"));
  checkUnitNumbers(S, P, file(".fix"));

  if (!U.open(S.patternFileUnit(), file(".npi"), Units::Status::Old))
    U.stop(" Input data file \" *.NPI\" is not present ", kExitStop);
  checkUsableParameters(P, file(".fix"));
  U.open(S.reflectionListUnit(), file(".npr"), Units::Status::Unknown);
  U.open(S.listingUnit(), file(".npo"), Units::Status::Unknown);
  U.open(kRawUnit, file(".raw"), Units::Status::Unknown);
  U.open(kObsUnit, file(".obs"), Units::Status::Unknown);
  U.open(kCalUnit, file(".cal"), Units::Status::Unknown);
  U.open(kDifUnit, file(".dif"), Units::Status::Unknown);
  U.open(kBgrUnit, file(".bgr"), Units::Status::Unknown);
  U.open(kScratchUnit, "", Units::Status::Scratch);
  return P;
}

// Diffractometer data: the instrument set-up of a diffractometer (no
// monochromator term, one layer) and the transformation into the film
// shape, whose scan header sets the step, the reference two-theta and the
// skipped lead-in.
Params transformDiffractometerData(PatternStore& S, Units& U, Params P, StageTimer* timer) {
  P.GAMMA = 0.0f;
  P.FM = 0.0f;
  P.LAAG = 1;
  markStage(timer, "transformation");
  const ScanPlacement scan = transformScan(S, U, P);
  P.FIRSTT = scan.firstTwoTheta;
  P.STEPW = scan.stepWidth;
  P.ISKIP1 = scan.skipBegin;
  P.ISKIP2 = scan.skipEnd;
  P.REFLIN = scan.referenceTwoTheta;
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
    handOverAlpha1Peaks(S, U);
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

// Curve files whose UNITS flag is 0 are deleted.
void dropUnwantedCurveFiles(Units& U, const Params& P) {
  if (P.KEEPRW == 0) U.close(kRawUnit, true);
  if (P.KEEPOB == 0) U.close(kObsUnit, true);
  if (P.KEEPCA == 0) U.close(kCalUnit, true);
  if (P.KEEPDI == 0) U.close(kDifUnit, true);
  if (P.KEEPBG == 0) U.close(kBgrUnit, true);
}

}  // namespace

void runJob(PatternStore& S, Units& U, StageTimer* timer) {
  markStage(timer, "parameters and files");
  Params P = openJob(S, U);
  if (P.IHELP == 1) {
    markStage(timer, "parameter overview");
    writeParameterOverview(U, S.listingUnit());
  }
  P.QLABDA = kWavelengthRatio;
  if (P.IDIFFR == 1) P = transformDiffractometerData(S, U, P, timer);
  markStage(timer, "parameter echo");
  echoParameters(S, U, P);

  P = detectGroupsAndPeaks(S, U, P, timer);
  rereadMeasuredPattern(S, U, P, timer);

  markStage(timer, "refinement");
  refineGroups(S, U, P);
  markStage(timer, "reflection list");
  writeReflectionList(S, U, P);
  markStage(timer, "closing files");
  dropUnwantedCurveFiles(U, P);
}

int runProgram(std::FILE* out, std::FILE* err, StageTimer* timer) {
  Units U;
  U.setConsole(out, err);
  int status = kExitInternal;
  std::unique_ptr<PatternStore> S;
  // A failed run says so at the end of its listing too, so that the listing
  // never looks like the record of a complete run.
  auto noteFailure = [&](const std::string& message) {
    if (!S || !U.isOpen(S->listingUnit())) return;
    try {
      static const Layout kFailed("('0*** RUN FAILED: ',A)");
      U.write(S->listingUnit(), kFailed, {Value(message)});
    } catch (const RunError&) {
      // the listing itself cannot be written: the console message remains
    }
  };
  // The end of a run through a stop: the stop message on the error stream,
  // every file completed and closed.
  auto endWithStop = [&](const std::string& message, int stopStatus) {
    U.completePrintRecords();
    if (!message.empty())
      std::fprintf(err, "\r\nExecution terminated : %s\r\n", message.c_str());
    status = stopStatus;
    U.finish();
    markStage(timer, "end");
  };
  try {
    S = std::make_unique<PatternStore>();
    try {
      runJob(*S, U, timer);
      // The end of a good run: exit status 0 (scripts read it as success).
      endWithStop("END OF PEAK FINDING ROUTINE", kExitOk);
    } catch (const RunError& stop) {
      if (!stop.isStop()) throw;
      endWithStop(stop.what(), stop.status());
    }
  } catch (const RunError& e) {
    noteFailure(e.what());
    U.finishAfterFailure();
    std::fprintf(err, "\r\nRun failed : %s\r\n", e.what());
    status = e.status();
  } catch (const std::bad_alloc&) {
    noteFailure("out of memory");
    U.finishAfterFailure();
    std::fprintf(err, "\r\nRun failed : out of memory\r\n");
    status = kExitInternal;
  }
  std::fflush(out);
  std::fflush(err);
  return status;
}

}  // namespace draveko
