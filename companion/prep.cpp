/*
 * Implements the prep command, which reads a measured powder scan, checks and conditions it,
 * derives the program's keyword parameters from its steps, radiation and counts, and writes a job
 * folder of three files. prepCommand runs parsePrepOptions, then runPrep, then prints a summary of
 * the PrepResult. runPrep calls conditionScan and chooseRadiation, scales the counts, derives the
 * peak-width and noise values, builds and checks the scan header, and only then creates the folder
 * and writes draveko.mem, JOB.fix and JOB.npi one after another through a single Units object on
 * unit 30. Problems are reported through toolFail or usageFail with an exit kind such as
 * kToolCannotWrite.
 */
#include "prep.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "records/arith.h"
#include "records/fail.h"
#include "records/layout.h"
#include "records/units.h"
#include "tool.h"

namespace draveko::tool {

// The limits stated here (20 to 8850 steps) are the ones kMinSteps and kMaxSteps enforce, so a
// change to either constant needs the text changed too.
const char* const kPrepHelp =
    "usage: dravtool prep INPUT --out DIR [options]\n"
    "\n"
    "Reads a measured powder scan (plain two-column XY text, Bruker RAW, Philips\n"
    "RD/UDF, Rigaku DAT, UXD, CPI, XRDML and the other formats of xylib) and\n"
    "writes a ready job folder for the program: draveko.mem, JOB.fix (keyword\n"
    "parameters derived from the data) and JOB.npi (the scan in the program's\n"
    "diffractometer form). Then run the program in DIR.\n"
    "\n"
    "  --out DIR            the job folder (created when missing)\n"
    "  --job NAME           job name, at most 40 letters, digits, '_' or '-'\n"
    "                       (default: the input's file name)\n"
    "  --format NAME        xylib format name (default: guessed); --formats lists them\n"
    "  --block N            the Nth block of a multi-block file (default 1)\n"
    "  --anode A            Cu, Co, Mo, Fe, Cr or Ag: the K-alpha1/K-alpha2 pair\n"
    "  --wavelength L1[:L2] K-alpha1 (and K-alpha2) in Angstrom; one value must\n"
    "                       match a known anode unless --monochromatic\n"
    "  --monochromatic      the scan holds no K-alpha2 (IALFA2 0)\n"
    "  --range FROM:TO      keep only the steps from FROM to TO degrees two-theta\n"
    "                       (either may be left out: 20: or :60)\n"
    "  --negative refuse|clip\n"
    "                       negative counts: refuse the scan (default) or set\n"
    "                       them to 0\n"
    "  --title TEXT         the title record (default: job, file and format)\n"
    "  --force              replace the files of an existing job in DIR\n"
    "  --formats            list the formats xylib reads\n"
    "  --help               this text\n"
    "\n"
    "Without --anode or --wavelength the wavelengths come from the file when it\n"
    "names them, else Cu K-alpha is assumed. The scan must have equal steps,\n"
    "20 to 8850 of them (crop a longer scan with --range), and finite counts.\n"
    "Derived: STEPW from the file; HWBST (half the FWHM in steps) from the\n"
    "strongest peak; IBROAD from HWBST; DLOL and IALFA2 from the radiation;\n"
    "HWMIN and STDMIN from the noise of the counts.\n"
    "\n"
    "Exit status: 0 done, 1 the input cannot be used, 2 wrong command line,\n"
    "3 the job folder cannot be written.\n";

namespace {

constexpr const char* kCmd = "prep";
// The fewest steps conditionScan accepts after cropping.
constexpr int kMinSteps = 20;
// The program puts 150 lead-in points in front of the steps and has room
// for 9000 points.
constexpr size_t kMaxSteps = 8850;
// Every file is opened on this unit and closed before the next one opens.
constexpr int kUnit = 30;  // the one unit prep writes through

// Fixed-point text with the given decimals: fixed(2.5, 3) gives 2.500.
std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Either side of the colon may be empty: 20: sets only rangeFrom, :60 only rangeTo, while a lone
// colon, or FROM not below TO, is refused.
void parseRange(const std::string& text, PrepOptions& o) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) usageFail(kCmd, "--range needs FROM:TO, not '" + text + "'");
  const std::string a = text.substr(0, colon), b = text.substr(colon + 1);
  if (!a.empty()) o.rangeFrom = parseReal(kCmd, "--range", a);
  if (!b.empty()) o.rangeTo = parseReal(kCmd, "--range", b);
  if (!o.rangeFrom && !o.rangeTo) usageFail(kCmd, "--range needs FROM, TO or both");
  if (o.rangeFrom && o.rangeTo && !(*o.rangeFrom < *o.rangeTo))
    usageFail(kCmd, "--range: FROM must lie below TO");
}

void parseWavelength(const std::string& text, PrepOptions& o) {
  const size_t colon = text.find(':');
  o.wavelength1 = parseReal(kCmd, "--wavelength", text.substr(0, colon));
  if (colon != std::string::npos)
    o.wavelength2 = parseReal(kCmd, "--wavelength", text.substr(colon + 1));
  auto sane = [](double l) { return l >= 0.3 && l <= 3.0; };
  if (!sane(*o.wavelength1) || (o.wavelength2 && !sane(*o.wavelength2)))
    usageFail(kCmd, "--wavelength: wavelengths in Angstrom, between 0.3 and 3");
  if (o.wavelength2 && !(*o.wavelength2 > *o.wavelength1 &&
                         *o.wavelength2 < 1.02 * *o.wavelength1))
    usageFail(kCmd, "--wavelength L1:L2: K-alpha2 must lie a little above K-alpha1");
}

// The same rule that jobFromInput's output meets: 1 to 40 ASCII letters, digits, '_' or '-'.
bool validJobName(const std::string& job) {
  if (job.empty() || job.size() > 40) return false;
  for (char c : job)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
  return true;
}

// The job name from the input's file name: letters, digits, '_' and '-'
// kept, anything else made '_', at most 40 characters.
std::string jobFromInput(const std::string& input) {
  // The stem drops the folder and the last extension: scan 2.raw gives scan 2, which becomes
  // scan_2.
  std::string stem = std::filesystem::path(input).stem().string();
  std::string job;
  for (char c : stem) {
    if (job.size() == 40) break;
    job += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
  }
  // An input whose stem is empty gets the job name JOB.
  return job.empty() ? std::string("JOB") : job;
}

// A record of at most n characters: control characters become blanks, and
// the text is padded with blanks (A fields right-justify a shorter text).
std::string record(const std::string& text, size_t n) {
  // Cutting to n before padding makes the result exactly n characters: record("abc", 5) gives "abc
  // ".
  std::string s = text.substr(0, std::min(text.size(), n));
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  s.resize(n, ' ');
  return s;
}

// Collects the records a layout writes, for checking the header as the
// program will read it.
class StringSink : public RecordSink {
 public:
  // Each record is copied, so the strings outlive the layout's buffers.
  void putRecord(std::string_view r) override { records.emplace_back(r); }
  std::vector<std::string> records;
};

// Steps are counted from 1 in messages, while k counts from 0.
std::string where(const Scan& s, size_t k) {
  return "step " + std::to_string(k + 1) + " (two-theta " + realText(s.twoTheta[k]) + ")";
}

}  // namespace

std::optional<PrepOptions> parsePrepOptions(const std::vector<std::string>& args,
                                            std::ostream& out) {
  PrepOptions o;
  ArgReader r(kCmd, args);
  while (!r.done()) {
    // Any argument that is not an option is the input file; a second one is refused.
    if (!r.nextIsOption()) {
      const std::string& a = r.next();
      if (!o.input.empty()) usageFail(kCmd, "one input file only ('" + o.input + "', '" + a + "')");
      o.input = a;
      continue;
    }
    const std::string a = r.next();
    if (a == "--help" || a == "-h") {
      out << kPrepHelp;
      // No options are returned after help or the format list, and prepCommand then ends with
      // kToolOk without writing anything.
      return std::nullopt;
    } else if (a == "--formats") {
      out << "Formats read by prep (--format NAME):\n" << formatList();
      return std::nullopt;
    } else if (a == "--out") {
      o.out = r.value(a);
    } else if (a == "--job") {
      o.job = r.value(a);
      if (!validJobName(o.job))
        usageFail(kCmd, "--job: 1 to 40 letters, digits, '_' or '-', not '" + o.job + "'");
    } else if (a == "--format") {
      o.format = r.value(a);
    } else if (a == "--block") {
      // Blocks are numbered from 1 on the command line (1 to 100000) and kept from 0, so 0 means
      // the first block.
      o.block = static_cast<int>(parseInteger(kCmd, a, r.value(a), 1, 100000)) - 1;
    } else if (a == "--anode") {
      o.anode = r.value(a);
      if (findAnode(o.anode) == nullptr)
        usageFail(kCmd, "--anode must be one of " + anodeNames() + ", not '" + o.anode + "'");
    } else if (a == "--wavelength") {
      parseWavelength(r.value(a), o);
    } else if (a == "--monochromatic") {
      o.monochromatic = true;
    } else if (a == "--range") {
      parseRange(r.value(a), o);
    } else if (a == "--negative") {
      const std::string v = r.value(a);
      if (v == "refuse") o.negative = NegativeCounts::Refuse;
      else if (v == "clip") o.negative = NegativeCounts::Clip;
      else usageFail(kCmd, "--negative must be refuse or clip, not '" + v + "'");
    } else if (a == "--title") {
      o.title = r.value(a);
    } else if (a == "--force") {
      o.force = true;
    } else {
      usageFail(kCmd, "unknown option " + a);
    }
  }
  // These checks come after the loop so that options may appear in any order; the --anode and
  // --wavelength conflict can only be seen once both have been read.
  if (o.input.empty()) usageFail(kCmd, "the input file is missing");
  if (o.out.empty()) usageFail(kCmd, "--out DIR is required");
  if (!o.anode.empty() && o.wavelength1) usageFail(kCmd, "give --anode or --wavelength, not both");
  if (o.job.empty()) o.job = jobFromInput(o.input);
  return o;
}

// Works on its own copy of the scan and returns it conditioned, recording notes and the number of
// clipped counts in r. The steps run in this order: two-theta check, direction, cropping, count
// check, negatives, step count, nonzero counts. Counting the steps after cropping lets --range
// bring a long scan under kMaxSteps.
Scan conditionScan(Scan s, const PrepOptions& o, PrepResult& r) {
  const size_t n0 = s.twoTheta.size();
  if (n0 == 0) toolFail(o.input + " holds no data points");
  for (size_t k = 0; k < n0; ++k)
    if (!std::isfinite(s.twoTheta[k]))
      toolFail(o.input + ": step " + std::to_string(k + 1) + " has no two-theta value");

  // A scan that runs downwards is turned round.
  if (n0 >= 2 && s.twoTheta.front() > s.twoTheta.back()) {
    std::reverse(s.twoTheta.begin(), s.twoTheta.end());
    std::reverse(s.counts.begin(), s.counts.end());
    r.notes.push_back("the scan runs from high to low two-theta; its steps were put in rising order");
  }

  if (o.rangeFrom || o.rangeTo) {
    // A missing end becomes plus or minus 1e300, so only the end that was given limits the steps.
    const double from = o.rangeFrom.value_or(-1e300), to = o.rangeTo.value_or(1e300);
    // A tolerance of a millionth of a degree keeps a range end written as
    // the step's own two-theta.
    Scan c = s;
    c.twoTheta.clear();
    c.counts.clear();
    for (size_t k = 0; k < n0; ++k)
      if (s.twoTheta[k] >= from - 1e-6 && s.twoTheta[k] <= to + 1e-6) {
        c.twoTheta.push_back(s.twoTheta[k]);
        c.counts.push_back(s.counts[k]);
      }
    if (c.twoTheta.empty())
      toolFail("no step of " + o.input + " lies in the range given by --range (the scan runs from " +
               realText(s.twoTheta.front()) + " to " + realText(s.twoTheta.back()) + ")");
    // After this n0 is no longer the scan's size; the checks below use n.
    s = std::move(c);
  }

  // Only the kept steps are checked, so a bad count outside --range does not stop the run.
  const size_t n = s.twoTheta.size();
  for (size_t k = 0; k < n; ++k)
    if (!std::isfinite(s.counts[k]))
      toolFail(o.input + ": " + where(s, k) + " holds no number as its count");

  size_t negatives = 0, firstNegative = 0;
  for (size_t k = 0; k < n; ++k)
    if (s.counts[k] < 0.0 && negatives++ == 0) firstNegative = k;
  if (negatives > 0) {
    if (o.negative == NegativeCounts::Refuse)
      toolFail(o.input + ": " + std::to_string(negatives) + " negative count(s), the first " +
               realText(s.counts[firstNegative]) + " at " + where(s, firstNegative) +
               "; the program takes counts of 0 or more (--negative clip sets them to 0)");
    for (double& c : s.counts) c = std::max(c, 0.0);
    r.clipped = negatives;
    r.notes.push_back(std::to_string(negatives) + " negative count(s) set to 0 (--negative clip)");
  }

  if (n < static_cast<size_t>(kMinSteps))
    toolFail(o.input + ": " + std::to_string(n) + " step(s); the program needs at least " +
             std::to_string(kMinSteps));
  if (n > kMaxSteps) {
    // For a 10000-step scan from 10 to 109.99 by 0.01, the suggested crop is --range
    // 10.000:98.490, which is 8849 steps further on.
    const double step = (s.twoTheta.back() - s.twoTheta.front()) / static_cast<double>(n - 1);
    toolFail(o.input + ": " + std::to_string(n) + " steps from " + realText(s.twoTheta.front()) +
             " to " + realText(s.twoTheta.back()) + "; the program takes at most " +
             std::to_string(kMaxSteps) + ": crop the scan with --range, for example --range " +
             fixed(s.twoTheta.front(), 3) + ":" +
             fixed(s.twoTheta.front() + static_cast<double>(kMaxSteps - 1) * step, 3));
  }
  double largest = 0.0;
  for (double c : s.counts) largest = std::max(largest, c);
  // The counts are finite and not negative by now, so this fails only when all of them are 0.
  if (!(largest > 0.0)) toolFail(o.input + ": every count is 0; there is nothing to decompose");
  return s;
}

// Precedence: --anode, then --wavelength, then the file's metadata, then Cu. The anode name was
// already checked in parsePrepOptions, so findAnode finds it here.
Radiation chooseRadiation(const PrepOptions& o, const Scan& scan, PrepResult& r) {
  Radiation rad;
  if (!o.anode.empty()) {
    const Anode* a = findAnode(o.anode);
    rad = {a->alpha1, a->alpha2, std::string("--anode ") + a->name};
  } else if (o.wavelength1) {
    if (o.wavelength2) {
      rad = {*o.wavelength1, *o.wavelength2, "--wavelength"};
    } else if (const Anode* a = anodeForWavelength(*o.wavelength1)) {
      rad = {a->alpha1, a->alpha2, "--wavelength " + realText(*o.wavelength1) + " (" + a->name +
                                       " K-alpha)"};
    } else if (o.monochromatic) {
      rad = {*o.wavelength1, 0.0, "--wavelength"};
    } else {
      // A single unmatched wavelength is accepted only with --monochromatic; otherwise it is a
      // command-line error.
      usageFail(kCmd, "--wavelength " + realText(*o.wavelength1) + " matches no anode (" +
                          anodeNames() + "): give both as --wavelength L1:L2, or --monochromatic");
    }
  } else if (auto m = radiationFromMetadata(scan.meta)) {
    rad = *m;
    // A file that names no K-alpha2 is accepted only with --monochromatic, and the failure is
    // reported as a usage error.
    if (!(rad.alpha2 > 0.0) && !o.monochromatic)
      toolFail("the file names K-alpha1 " + realText(rad.alpha1) +
                   ", which matches no anode; give --wavelength L1:L2, --anode or --monochromatic",
               kToolUsage);
  } else {
    // Cu is the fallback, and a note says so.
    const Anode* cu = findAnode("Cu");
    rad = {cu->alpha1, cu->alpha2, "assumed: Cu"};
    r.notes.push_back("no wavelength given or named by the file: Cu K-alpha assumed "
                      "(--anode or --wavelength names another)");
  }
  return rad;
}

namespace {

void openFile(Units& U, const std::filesystem::path& path) {
  if (!U.open(kUnit, path.string(), Units::Status::Unknown))
    toolFail("cannot create " + path.string(), kToolCannotWrite);
}

void writeMemory(Units& U, const std::filesystem::path& dir, const std::string& job) {
  static const Layout kA40("(A40)");
  // draveko.mem holds only the job name, as one 40-column record.
  openFile(U, dir / "draveko.mem");
  U.write(kUnit, kA40, {Value(record(job, 40))});
  U.close(kUnit);
}

// The keyword records: each value at the columns the program reads it
// from, with labels in the free columns between them.
void writeParameters(Units& U, const std::filesystem::path& path, const std::string& title,
                     const PrepResult& r) {
  static const Layout kA80("(A80)");
  static const Layout kIopar(
      "('IOPAR ','  REFLIST=',I2,'   READ=',I2,'    NPI=',I2,'   LIST=',I2,' ALPHA1=',I2)");
  static const Layout kUnits("('UNITS ',4X,5I2,'  keep .raw .obs .cal .dif .bgr')");
  static const Layout kRunpr1(
      "('RUNPR1','    STEPW=',F10.6,'   IBROAD=',I2,'  HWBST=',F5.1,'   SKEW=',F5.1)");
  static const Layout kRunpr2(
      "('RUNPR2','   MAXPNT=',I5,'  IPGST=',I2,'  HWMIN=',F5.1,' REFLIN=',F9.3)");
  static const Layout kSkippr("('SKIPPR','   SKWPOS=',F7.2,' ISKIP1=',I4,' ISKIP2=',I4)");
  static const Layout kAmorph("('AMORPH','     CURV=',F7.2,'    NC1=',I4,'    NC2=',I4)");
  static const Layout kInstru(
      "('INSTRU','   IDIFFR=',I2,' IALFA2=',I2,'   LAAG=',I2,'   FRNL=',F8.3)");
  static const Layout kGuinie(
      "('GUINIE','    THMON=',F7.2,' RADIUS=',F7.2,'   FM=',F7.1,'  GAMMA=',F7.1)");
  static const Layout kWavel("('WAVEL ','     DLOL=',F10.5,'  IHELP=',I2)");
  static const Layout kProgr1(
      "('PROGR1','   IPRNT1=',I2,' IPRNT2=',I2,'  MAXPK=',I2,' IASMRF=',I2,' ITERSG=',I2)");
  static const Layout kProgr2(
      "('PROGR2','   RATHWB=',F7.2,' DSTMIN=',F5.2,' FACSTD=',F5.2,' STDMIN=',F5.2)");
  static const Layout kProgr3(
      "('PROGR3','    TRUNC=',F5.1,' ISBMOD=',I2,' IPRPG1=',I5,' IPRPG2=',I5)");
  static const Layout kEnd("('END')");

  // The title record comes first, then the keyword records in a fixed order closed by END.
  openFile(U, path);
  U.write(kUnit, kA80, {Value(record(title, 80))});
  // The transformed pattern goes to the scratch unit 10, the generated
  // alpha1 pattern to the free unit 15 (both differ from the pattern
  // file's unit 3, as the transformation requires).
  U.write(kUnit, kIopar, {Value(int32_t{1}), Value(int32_t{10}), Value(int32_t{3}),
                          Value(int32_t{4}), Value(int32_t{15})});
  // Every curve file is kept: the plots are drawn from them.
  U.write(kUnit, kUnits, {Value(int32_t{1}), Value(int32_t{1}), Value(int32_t{1}),
                          Value(int32_t{1}), Value(int32_t{1})});
  // STEPW is narrowed to float for its F10.6 field; IBROAD, HWBST and SKEW come from the peak
  // width.
  U.write(kUnit, kRunpr1, {Value(static_cast<float>(r.step)), Value(int32_t{r.ibroad}),
                           Value(r.hwbst), Value(r.skew)});
  // The transformation sets REFLIN itself; the value written is the one it
  // will compute, 100 steps before the first.
  U.write(kUnit, kRunpr2, {Value(int32_t{9000}), Value(int32_t{0}), Value(r.hwmin),
                           Value(static_cast<float>(r.start - 100.0 * r.step))});
  // Lines below 30 degrees two-theta are taken as skew; the skip limits
  // are set by the transformation.
  U.write(kUnit, kSkippr, {Value(30.0f), Value(int32_t{0}), Value(int32_t{0})});
  // No amorphous hump is known: no curvature allowance anywhere (NC1 and
  // NC2 at their smallest values).
  U.write(kUnit, kAmorph, {Value(0.0f), Value(int32_t{1}), Value(int32_t{20})});
  // IALFA2 is 0 only with --monochromatic; FRNL gets the shared kAlpha2Ratio.
  U.write(kUnit, kInstru, {Value(int32_t{1}), Value(int32_t{r.ialfa2}), Value(int32_t{1}),
                           Value(kAlpha2Ratio)});
  // Film camera values: the run replaces GAMMA and FM for diffractometer data.
  U.write(kUnit, kGuinie, {Value(13.30f), Value(57.30f), Value(120.0f), Value(45.0f)});
  // DLOL is derived from the chosen radiation in runPrep.
  U.write(kUnit, kWavel, {Value(r.dlol), Value(int32_t{0})});
  // IPRNT2 1: every refined group is plotted, which writes the curve files.
  U.write(kUnit, kProgr1, {Value(int32_t{0}), Value(int32_t{1}), Value(int32_t{6}),
                           Value(int32_t{0}), Value(int32_t{2})});
  // RATHWB and DSTMIN are fixed; FACSTD is the same constant prepCommand prints, and STDMIN comes
  // from the noise.
  U.write(kUnit, kProgr2,
          {Value(2.00f), Value(0.75f), Value(kFacstd), Value(r.stdmin)});
  // The transformation scales the counts to 100 and its reference line to
  // 111: nothing reaches a truncation level of 200.
  U.write(kUnit, kProgr3, {Value(200.0f), Value(int32_t{0}), Value(int32_t{0}), Value(int32_t{0})});
  U.write(kUnit, kEnd, {});
  U.close(kUnit);
}

// One layout is used both for the header check and for the written npi file, so the check sees
// exactly the format that is written.
const Layout& scanHeaderLayout() {
  static const Layout kScan("(4F10.5)");
  return kScan;
}

// The header record, and a check that the program will count exactly
// `steps` measured steps from it and place them where the scan has them.
std::vector<Value> scanHeader(const PrepResult& r, float time) {
  // The header holds START, FINISH, STEPW and TIME in four F10.5 fields.
  const float start = static_cast<float>(r.start);
  const float step = static_cast<float>(r.step);
  // A step below 0.000005 rounds to 0 at five decimals and is refused.
  if (!(std::round(r.step * 1e5) >= 1.0))
    toolFail("the step " + realText(r.step) + " is below the 0.00001 degrees the pattern file holds");
  const double stepWritten = std::round(r.step * 1e5) / 1e5;
  // FINISH is built from the rounded start and step, the values the file will hold: start
  // 10.000004 and step 0.020004 over 101 steps give 10.0 + 100 * 0.02 = 12.0.
  const float finish = static_cast<float>(std::round(r.start * 1e5) / 1e5 +
                                          static_cast<double>(r.steps - 1) * stepWritten);
  std::vector<Value> header{Value(start), Value(finish), Value(step), Value(time)};

  StringSink sink;
  // The record is written and read back, so the check sees the values after formatting and float
  // parsing.
  scanHeaderLayout().write(sink, header);
  float START = 0.0f, FINISH = 0.0f, STEPW = 0.0f, TIME = 0.0f;
  readFromText(sink.records.at(0), scanHeaderLayout(),
               {Target(START), Target(FINISH), Target(STEPW), Target(TIME)}, "the scan header");
  // The count exactly as the transformation forms it.
  const LD q = (LD(START) - FINISH) / STEPW - LD(1.05f);
  const int32_t nmeas = q < 0.0L ? -INT(q) : 0;
  // A mismatch fails as bad input before any file exists.
  if (nmeas != static_cast<int32_t>(r.steps))
    toolFail("the header " + sink.records[0] + " would give " + std::to_string(nmeas) +
                 " steps instead of " + std::to_string(r.steps) + " (start, step or range too large?)",
             kToolBadInput);
  return header;
}

// How far the program's two-theta of each step (START + k STEP, with the
// five decimals of the header) lies from the scan's, in steps.
double placementError(const Scan& s, double stepWritten, double startWritten, double step) {
  // The largest distance in degrees, divided by the step: 0.005 degrees with a step of 0.01 gives
  // 0.5 steps.
  double worst = 0.0;
  for (size_t k = 0; k < s.twoTheta.size(); ++k)
    worst = std::max(worst, std::fabs(startWritten + static_cast<double>(k) * stepWritten -
                                      s.twoTheta[k]));
  return worst / step;
}

}  // namespace

// Nothing is written until loading, conditioning, the step placement check, the derived values and
// the header check have all passed.
PrepResult runPrep(const PrepOptions& o) {
  PrepResult r;
  r.job = o.job;
  r.folder = o.out;
  const Scan raw = loadScan(o.input, o.format, o.block);
  // The note appears only when block 1 is used, whether by default or by --block 1, and the file
  // holds more.
  if (raw.blockCount > 1 && o.block == 0)
    r.notes.push_back(o.input + " holds " + std::to_string(raw.blockCount) +
                      " blocks; the first is used (--block N picks another)");
  const Scan s = conditionScan(raw, o, r);

  // The scan.
  r.steps = s.twoTheta.size();
  r.step = uniformStep(s.twoTheta);
  r.start = s.twoTheta.front();
  r.finish = s.twoTheta.back();
  // The same rounding as in scanHeader, so err measures where the program will actually place the
  // steps.
  const double stepWritten = std::round(r.step * 1e5) / 1e5;
  const double err = placementError(s, stepWritten, std::round(r.start * 1e5) / 1e5, r.step);
  // More than half a step off fails; between 0.1 and 0.5 steps only a note is added.
  if (err > 0.5)
    toolFail("with the five decimals the pattern file holds, the step " + fixed(r.step, 8) +
             " becomes " + fixed(stepWritten, 5) + " and the last steps would lie " +
             fixed(err, 2) + " steps from their two-theta; crop the scan with --range");
  if (err > 0.1)
    r.notes.push_back("the step rounded to five decimals places the last steps " + fixed(err, 2) +
                      " steps from their measured two-theta");

  // The radiation.
  r.radiation = chooseRadiation(o, s, r);
  // IALFA2 follows --monochromatic alone, even when the chosen radiation carries a K-alpha2.
  r.ialfa2 = o.monochromatic ? 0 : 1;
  r.dlol = dlol(r.radiation);

  // The values derived from the counts.
  std::vector<double> counts = s.counts;
  double largest = 0.0;
  for (double c : counts) largest = std::max(largest, c);
  // Only this copy is scaled; the scaled counts feed the peak width and the noise, and are the
  // ones written to the npi file.
  r.countScale = countScale(largest);
  if (r.countScale != 1.0) {
    for (double& c : counts) c *= r.countScale;
    r.notes.push_back("the counts were multiplied by " + realText(r.countScale) +
                      " to fit the pattern file's F8.1 fields");
  }
  r.width = strongestPeakWidth(counts, r.ialfa2 == 1);
  // width.index counts the conditioned scan's steps, so it indexes s.twoTheta directly.
  r.peakTwoTheta = s.twoTheta[r.width.index];
  r.hwbst = hwbstFromWidth(r.width);
  if (!r.width.found)
    r.notes.push_back("the strongest peak has no half-height crossing: HWBST 5.0 assumed");
  r.ibroad = broadeningFactor(r.hwbst);
  r.skew = skewStart(r.hwbst, r.ibroad);
  r.noise = noiseMeasure(counts);
  r.hwmin = hwminFromNoise(r.noise);
  r.stdmin = stdminFromNoise(r.noise);

  // The header record, checked before anything is written.
  float time = 1.0f;
  // The file's time per step is used only when it parses as a number between 0 and 9999, which
  // fits the ten columns of F10.5; otherwise 1 is written.
  if (auto it = s.meta.find("MEASUREMENT_TIME_PER_STEP"); it != s.meta.end()) {
    char* end = nullptr;
    const double t = std::strtod(it->second.c_str(), &end);
    if (end != it->second.c_str() && t > 0.0 && t < 9999.0) time = static_cast<float>(t);
  }
  // Building the header before the folder is created means a failing header leaves no files
  // behind.
  const std::vector<Value> header = scanHeader(r, time);

  // The files.
  const std::filesystem::path dir(o.out);
  std::error_code ec;
  // The error_code form reports failure through ec without throwing; a folder that already exists
  // is not an error.
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir))
    toolFail("cannot create the folder " + o.out + (ec ? ": " + ec.message() : ""),
             kToolCannotWrite);
  const std::filesystem::path mem = dir / "draveko.mem", fix = dir / (o.job + ".fix"),
                              npi = dir / (o.job + ".npi");
  // All three paths are checked before anything is written, so a refused run leaves an existing
  // job untouched.
  if (!o.force)
    for (const auto& p : {mem, fix, npi})
      if (std::filesystem::exists(p))
        toolFail(p.string() + " exists; --force replaces the job's files", kToolCannotWrite);

  std::string title = o.title;
  if (title.empty()) {
    // For example, run1: run1.xy followed by the format description; record later cuts the title
    // to 80 columns.
    title = o.job + ": " + std::filesystem::path(o.input).filename().string() + ", " +
            s.formatDescription;
    if (r.countScale != 1.0) title += ", counts x" + realText(r.countScale);
  }

  std::vector<float> values(counts.size());
  // The counts are narrowed to float for the F8.1 fields of the npi file.
  for (size_t k = 0; k < counts.size(); ++k) values[k] = static_cast<float>(counts[k]);

  try {
    Units U;
    writeMemory(U, dir, o.job);
    writeParameters(U, fix, title, r);
    static const Layout kA80("(A80)");
    static const Layout kCounts("(10F8.1)");
    openFile(U, npi);
    U.write(kUnit, kA80, {Value(record(title, 80))});
    U.write(kUnit, scanHeaderLayout(), header);
    // The whole span is written under (10F8.1), ten counts to a record.
    U.write(kUnit, kCounts, {Value(std::span<const float>(values))});
    U.close(kUnit);
    // finish is called after the last close, once all three files are written.
    U.finish();
  } catch (const RunError& e) {
    // A RunError from the unit layer is reported as a folder that cannot be written.
    toolFail(e.what(), kToolCannotWrite);
  }
  return r;
}

// Returns kToolOk both after help or the format list and after a written job; problems are
// reported through toolFail or usageFail instead.
int prepCommand(const std::vector<std::string>& args, std::ostream& out) {
  const std::optional<PrepOptions> o = parsePrepOptions(args, out);
  if (!o) return kToolOk;
  const PrepResult r = runPrep(*o);
  out << "prep: " << o->input << ": " << r.steps << " steps from " << fixed(r.start, 4) << " to "
      << fixed(r.finish, 4) << " degrees by " << fixed(r.step, 5) << "\n";
  out << "  radiation   " << r.radiation.source << ": K-alpha1 " << fixed(r.radiation.alpha1, 6);
  if (r.radiation.alpha2 > 0.0) out << ", K-alpha2 " << fixed(r.radiation.alpha2, 6);
  out << "; DLOL " << fixed(r.dlol, 5) << ", IALFA2 " << r.ialfa2 << "\n";
  out << "  peak width  strongest peak at " << fixed(r.peakTwoTheta, 3)
      << " degrees; HWBST " << fixed(r.hwbst, 1) << " steps, IBROAD " << r.ibroad << ", SKEW "
      << fixed(r.skew, 1) << "\n";
  out << "  noise       " << fixed(r.noise, 3) << " (on the 0..100 scale); HWMIN "
      << fixed(r.hwmin, 1) << ", STDMIN " << fixed(r.stdmin, 2) << ", FACSTD "
      << fixed(kFacstd, 2) << "\n";
  for (const std::string& n : r.notes) out << "  note: " << n << "\n";
  const std::filesystem::path dir(o->out);
  out << "wrote " << (dir / "draveko.mem").string() << ", " << (dir / (r.job + ".fix")).string()
      << ", " << (dir / (r.job + ".npi")).string() << "\n";
  // The folder is printed as given on the command line, without quoting.
  out << "next: cd " << o->out << " && draveko\n";
  return kToolOk;
}

}  // namespace draveko::tool
