#include "driver/run.h"

#include <cstdio>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "driver/overview.h"
#include "driver/parameters.h"
#include "detect/peak_detection.h"
#include "pattern/alpha1_detection.h"
#include "pattern/start.h"
#include "pattern/transform.h"
#include "prepare/background.h"
#include "prepare/noise.h"
#include "prepare/peak_groups.h"
#include "prepare/smooth.h"
#include "refine/refinement.h"
#include "report/reflection_list.h"
#include "records/fixed_units.h"

namespace draveko {

namespace {


// Code page 437 block characters, written as single bytes.
constexpr char kFull = '\xDB';   // 219
constexpr char kLower = '\xDC';  // 220
constexpr char kUpper = '\xDF';  // 223

// A banner line drawn with '#' (full block), 'u' (lower half) and 'n'
// (upper half), padded with blanks to `width`.
std::string blocks(std::string_view drawing, size_t width) {
  std::string s;
  for (char c : drawing) s += c == '#' ? kFull : c == 'u' ? kLower : c == 'n' ? kUpper : ' ';
  s.resize(width, ' ');
  return s;
}

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    q += c;
    if (c == '\'') q += '\'';
  }
  return q + "'";
}

// The banner: 22 records on the console unit 0, the job name the only value.
const Layout& bannerLayout() {
  static const Layout kBanner = [] {
    std::string stripe;
    for (int i = 0; i < 6; ++i) stripe += blocks("uuunnuunnn", 10);
    std::string title = "      POWDER PATTERN PEAK FINDING AND PROFILE REFINEMENT";
    title.resize(57, ' ');
    const char* logoTop[] = {
        "     ###u  ###u   u#u  #   # ####  #  u#  u#u",
        "     #  ## ###n  #uuu# n#u#n ###   ###   #   #",
        "     ###n  #  n# #   #   #   ####  #  n#  n#n",
    };
    const char* logoBottom[] = {
        "             u         u#u                  u",
        "            ###       #####       u        ###",
        "           #####     #######     ###      #####     u",
        "   uuuuuuuu#######uuu#########uuu#####uuuu#######uuu###uuu",
    };
    std::string credit = "   Decomposition of powder patterns into reflections";
    credit.resize(58, ' ');
    std::string reference = "   Method: squared Lorentz profiles, downhill simplex fit";
    reference.resize(57, ' ');
    std::string text = "(1X/" + quoted(stripe) + "/" + quoted(title) + "/";
    for (const char* l : logoTop) text += "/" + quoted(blocks(l, 58));
    text += "/58X";
    for (const char* l : logoBottom) text += "/" + quoted(blocks(l, 58));
    text += "/58X/58X/" + quoted(credit) + "/" + quoted(reference) + "/";
    text += "/'      Name of the Problem: ',A40//" + quoted(stripe) + "/";
    text += "/'   adapted for IBM PC and DRAVEKO SYSTEM at 1989         ')";
    return Layout(text);
  }();
  return kBanner;
}

std::string unitName(int k) { return "IOPAR(" + std::to_string(k) + ")"; }

// The unit numbers of the IOPAR record must not make one file take the
// place of another: a unit opened again first closes its old file, and a
// pattern written on a unit that holds another file overwrites it.
void checkUnits(PatternStore& S, const Params& P, const std::string& fixName) {
  auto bad = [&](const std::string& what) {
    fail("unit numbers of the IOPAR record in " + fixName + ": " + what, kExitParameter);
  };
  for (int k = 1; k <= 5; ++k) {
    int u = S.ioUnits(k);
    if (u < Units::kLowestUnit || u > Units::kHighestUnit)
      bad(unitName(k) + " = " + std::to_string(u) + " is not a unit number (0 to 99)");
  }
  // Files opened by name, in the order of opening.
  struct Named {
    int unit;
    std::string role;
  };
  const Named named[] = {
      {S.patternFileUnit(), unitName(3) + " (pattern file)"},
      {S.reflectionListUnit(), unitName(1) + " (reflection list)"},
      {S.listingUnit(), unitName(4) + " (listing)"},
      {kRawUnit, "unit 17 (.raw)"},
      {kObsUnit, "unit 11 (.obs)"},
      {kCalUnit, "unit 12 (.cal)"},
      {kDifUnit, "unit 13 (.dif)"},
      {kBgrUnit, "unit 14 (.bgr)"},
      {kScratchUnit, "unit 10 (scratch file)"},
  };
  for (size_t i = 0; i < std::size(named); ++i)
    for (size_t j = i + 1; j < std::size(named); ++j)
      if (named[i].unit == named[j].unit)
        bad(named[i].role + " and " + named[j].role + " are the same unit " +
            std::to_string(named[i].unit));

  // Units written with a pattern: the scratch unit 10 or a unit that no open
  // names (never the console, the memory or the parameter file).
  auto patternUnitOk = [&](int u) {
    if (u == kScratchUnit) return true;
    if (u == 0 || u == Units::kPrintUnit || u == kMemoryUnit || u == kParameterUnit) return false;
    for (const Named& n : named)
      if (n.unit == u) return false;
    return true;
  };
  if (P.IDIFFR != 1) {
    if (S.patternUnit() != S.patternFileUnit())
      bad("without the transformation (IDIFFR not 1) IOPAR(2) must be the pattern file's unit "
          "IOPAR(3) = " + std::to_string(S.patternFileUnit()) + ", not " + std::to_string(S.patternUnit()));
  } else if (!patternUnitOk(S.patternUnit())) {
    bad("the transformed pattern would be written on IOPAR(2) = " + std::to_string(S.patternUnit()) +
        ", which holds another file; use 10 (scratch) or a free unit");
  }
  // The refinement writes its records on IOPAR(5) in every run: never on
  // an input file.
  for (int input : {S.patternFileUnit(), kMemoryUnit, kParameterUnit})
    if (S.traceUnit() == input)
      bad("IOPAR(5) = " + std::to_string(S.traceUnit()) + " would write into an input file");
  if (P.IALFA2 == 1) {
    if (P.IDIFFR != 1)
      bad("IALFA2 = 1 needs IDIFFR = 1: the generated alpha1 pattern on IOPAR(5) is made from "
          "diffractometer data");
    if (S.traceUnit() == S.patternUnit() || !patternUnitOk(S.traceUnit()))
      bad("the generated alpha1 pattern would be written on IOPAR(5) = " +
          std::to_string(S.traceUnit()) + ", which holds another file; use 10 (scratch) or a free "
          "unit other than IOPAR(2)");
  }
}

void errorStopA(Units& U) {
  static const Layout kLine("(A)");
  U.write(Units::kDefaultUnit, kLine, {Value(" "
                                             "   Problems with name and path of input file  ")});
  U.write(Units::kDefaultUnit, kLine,
          {Value("   Check the file \"DRAVEKO.MEM\"            ")});
  // A failure must not look like success: the stop carries status 1.
  U.stopSilently(kExitStop);
}

}  // namespace

void MAIN(PatternStore& S, Units& U, Params& P, StageTimer* timer) {
  // 1. The job name from the memory file.
  TIMER(timer, "parameters and files");
  static const Layout kA40("(a40)");
  Text<40> job;
  if (!U.open(kMemoryUnit, "draveko.mem", Units::Status::Old)) errorStopA(U);
  if (U.tryRead(kMemoryUnit, kA40, {Target(job)}) != Units::ReadStatus::Ok) errorStopA(U);

  // 2. File names: the job name without its trailing blanks and an extension.
  const std::string base = job.trimmed();
  auto file = [&](const char* ext) { return base + ext; };

  // 3. The parameter file.
  if (!U.open(kParameterUnit, file(".fix"), Units::Status::Old))
    U.stop(" File \" PEAKINP.FIX\" is not present in working directory ", kExitStop);

  // 4. The banner.
  U.write(0, bannerLayout(), {Value(job)});

  // 5. Title and keyword records.
  readParameters(S, U, P, kParameterUnit, file(".fix"));
  checkUnits(S, P, file(".fix"));

  // 6. The files of the job.
  if (!U.open(S.patternFileUnit(), file(".npi"), Units::Status::Old))
    U.stop(" Input data file \" *.NPI\" is not present ", kExitStop);
  U.open(S.reflectionListUnit(), file(".npr"), Units::Status::Unknown);
  U.open(S.listingUnit(), file(".npo"), Units::Status::Unknown);
  U.open(kRawUnit, file(".raw"), Units::Status::Unknown);
  U.open(kObsUnit, file(".obs"), Units::Status::Unknown);
  U.open(kCalUnit, file(".cal"), Units::Status::Unknown);
  U.open(kDifUnit, file(".dif"), Units::Status::Unknown);
  U.open(kBgrUnit, file(".bgr"), Units::Status::Unknown);
  U.open(kScratchUnit, "", Units::Status::Scratch);

  // 7. The parameter overview ahead of everything else on the listing.
  if (P.IHELP == 1) {
    TIMER(timer, "INFORM");
    INFORM(S, U);
  }

  // 8. Ratio of the alpha1 to the alpha2 wavelength (bit pattern 3F7F5D8F).
  P.QLABDA = 0.99752134f;

  // 9. Diffractometer data: instrument set-up and transformation.
  if (P.IDIFFR == 1) {
    P.GAMMA = 0.0f;
    P.FM = 0.0f;
    P.LAAG = 1;
    TIMER(timer, "WMSTRN");
    WMSTRN(S, U, P.FIRSTT, P.STEPW, P.ISKIP1, P.ISKIP2, P.REFLIN, P.FRNL, P.QLABDA, P.DLOL,
           P.IALFA2);
  }

  // 10. The parameter echo.
  TIMER(timer, "parameter echo");
  echoParameters(S, U, P);

  // 11. Detection on the generated alpha1 pattern.
  if (P.IALFA2 == 1) {
    TIMER(timer, "A1DET");
    A1DET(S, U, P.ISKIP1, P.ISKIP2, P.IBROAD, P.MAXPNT, P.TRUNC, P.NC1, P.NC2, P.CURV, P.FACSTD,
          P.STDMIN, P.IPRNT1, P.HWBST, P.HWMIN, P.MAXPK, P.IPRPG1, P.IPRPG2, P.ISBMOD, P.DSTMIN);
    static const Layout kNewPage("('1')");
    static const Layout kNotice(
        "(' THE RESULTS WHICH WILL BE PRINTED BELOW HAVE BEEN OBTAINED FROM THE ORIGINAL DATA.'/"
        "' HOWEVER, PEAK DETECTION RESULTS ARE  NOT VALID, IF GENERATED A1 DATA WERE USED FOR "
        "PEAK DETECTION.')");
    U.write(S.listingUnit(), kNewPage, {});
    U.write(S.listingUnit(), kNotice, {});
  }

  // 12. The measured pattern.
  TIMER(timer, "START");
  START(S, U, P.ISKIP1, P.ISKIP2, P.IBROAD, P.MAXPNT, P.TRUNC);
  TIMER(timer, "SMOOTH");
  SMOOTH(S, U);

  // 13. Broad lines: the background works on the thinned pattern.
  if (P.IBROAD >= 2) {
    P.NC1 = P.NC1 / P.IBROAD + 1;
    P.NC2 = P.NC2 / P.IBROAD + 1;
    P.CURV = LD(FLOAT(P.IBROAD)) * P.CURV;
  }
  TIMER(timer, "BCKGR3");
  BCKGR3(S, P.NC1, P.NC2, P.CURV);

  // 14. Scaling back.
  if (P.IBROAD >= 2) {
    P.NC1 = P.NC1 * P.IBROAD;
    P.NC2 = P.NC2 * P.IBROAD;
    P.CURV = LD(P.CURV) / FLOAT(P.IBROAD);
    P.HWBST = LD(P.HWBST) / FLOAT(P.IBROAD);
  }

  // 15. Noise, background subtraction, peak groups and peaks.
  TIMER(timer, "NOISE");
  NOISE(S, U, P.FACSTD, P.STDMIN);
  TIMER(timer, "MINBCK");
  MINBCK(S, U, P.IPRNT1);
  TIMER(timer, "DETPG");
  DETPG(S, U, P.IBROAD, P.HWBST, P.HWMIN);
  TIMER(timer, "PKDET");
  PKDET(S, U, P.IBROAD, P.MAXPK, P.IPRPG1, P.IPRPG2, P.HWBST, P.ISBMOD, P.DSTMIN);

  // 16. The half width in points of the unthinned pattern again.
  P.HWBST = LD(FLOAT(P.IBROAD)) * P.HWBST;

  // 17. The saved alpha1 peaks replace the detected ones.
  if (P.IALFA2 == 1) {
    TIMER(timer, "CHDET");
    CHDET(S, U);
  }

  // 18. The measured pattern, unsmoothed, for the refinement.
  static const Layout kA80("(A80)");
  static const Layout kTenF82("(10F8.2)");
  TIMER(timer, "pattern re-read");
  U.read(S.patternUnit(), kA80, {Target(S.title)});
  U.read(S.patternUnit(), kTenF82, {Target(S.working.range(1, kMaxPoints))});
  if (P.IBROAD >= 2) {
    TIMER(timer, "BCKGR3");
    BCKGR3(S, P.NC1, P.NC2, P.CURV);
  }
  TIMER(timer, "MINBCK");
  MINBCK(S, U, P.IPRNT1);

  // 19. Refinement and the reflection list.
  TIMER(timer, "PEAKFT");
  PEAKFT(S, U, P.IPRNT2, P.LAAG, P.IALFA2, P.GAMMA, P.REFLIN, P.HWBST, P.STEPW, P.THMON,
         P.RADIUS, P.FM, P.DLOL, P.RATHWB, P.SKWPOS, P.DSTMIN, P.FRNL, P.IPGST, P.IASMRF, P.SKEW,
         P.ITERSG);
  TIMER(timer, "POSABS");
  POSABS(S, U, P.REFLIN, P.STEPW, P.HWMIN);

  // 20. Curve files that are not wanted.
  TIMER(timer, "closing files");
  if (P.KEEPRW == 0) U.close(kRawUnit, true);
  if (P.KEEPOB == 0) U.close(kObsUnit, true);
  if (P.KEEPCA == 0) U.close(kCalUnit, true);
  if (P.KEEPDI == 0) U.close(kDifUnit, true);
  if (P.KEEPBG == 0) U.close(kBgrUnit, true);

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
    TIMER(timer, "end");
  };
  try {
    S = std::make_unique<PatternStore>();
    Params P;
    try {
      MAIN(*S, U, P, timer);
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
