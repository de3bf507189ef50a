// The command line of dravtool prep: its options on the tool's parser, each
// value checked against the field it goes to, and the options that only
// make sense together (or only apart).
#include "prep/options.h"

#include <cctype>
#include <cmath>

#include "cli/cli.h"
#include "common/tool.h"
#include "jobs/job_folder.h"
#include "measure/values.h"
#include "pattern/capacities.h"
#include "prep/job_files.h"

namespace draveko::tool {

namespace {

// Every usageFail and parseReal call below passes this name, so each command-line error names the
// prep subcommand.
constexpr const char* kCmd = "prep";

const char* const kPrepSummary =
    "a measured scan (XY, Bruker RAW, Philips RD, UXD, ...) becomes a ready job folder";

const char* const kPrepDescription =
    "Reads a measured powder scan (plain two-column XY text, Bruker RAW, Philips\n"
    "RD/UDF, Rigaku DAT, UXD, CPI, XRDML and the other formats of xylib), or with\n"
    "--film a scanned Guinier film in the program's film form, and writes a\n"
    "ready job folder for the program: draveko.mem, JOB.fix (keyword parameters\n"
    "derived from the data) and JOB.npi (the pattern). Then run the program in DIR.\n";

const char* const kPrepDetails =
    "The job asks for the program's profile decomposition (analysis mode 2, the\n"
    "DECOMP record with MODE, SIGNIF and PASSES), for a scan and a film alike;\n"
    "--mode peak-search writes the job for the peak search and simplex\n"
    "refinement as before (no DECOMP record). A series gets one mode for all its\n"
    "scans.\n"
    "\n"
    "A scanned film (--film): the file holds a title and 9000 values (10F8.2),\n"
    "the first the point count, as the program reads a film.\n"
    "\n"
    "Without --anode or --wavelength the wavelengths come from the file when it\n"
    "names them, else Cu K-alpha is assumed for DLOL; whether the scan carries\n"
    "K-alpha2 comes from the data (companions beside the strong lines) unless an\n"
    "option or the file says. SKWPOS and IASMRF come from the measured asymmetry\n"
    "of the strong lines (0: symmetric lines, no skew). The scan must have equal steps,\n"
    "at least 20 of them (a scan of more than 8850 has every N summed into one, the\n"
    "fewest N that fit; --range crops it instead), and finite counts.\n"
    "Derived: STEPW from the file; HWBST (half the FWHM in steps) from the\n"
    "strongest well-isolated lines; IBROAD from HWBST; DLOL and IALFA2 from the\n"
    "radiation; the noise of the counts near the background on the program's\n"
    "scale, and from it STDMIN and HWMIN; FACSTD for the peak search by running the\n"
    "program at 2 and lower, a lower value kept while enough of the reflections it\n"
    "adds stand out of the residual (--explain shows the runs), for the profile\n"
    "decomposition the usual 2 (it judges each reflection by its significance);\n"
    "TRUNC from the largest count or the saturation; MAXPK 6, ITERSG 2, RATHWB 2,\n"
    "DSTMIN 0.75; SIGNIF 4 and PASSES 3 (the program's defaults).\n"
    "\n"
    "Exit status: 0 done, 1 the input cannot be used, 2 wrong command line,\n"
    "3 the job folder cannot be written.\n";

// The film options are gathered under this heading by ->group, apart from the scan's options.
const char* const kFilmGroup = "A scanned film (--film)";
// Each option that overrides a derived parameter is placed in this group by addGivenReal and
// addGivenInteger.
const char* const kGivenGroup = "Every derived value can be given instead";

// Splits at the first colon, and an empty side leaves that bound unset: "20:" sets only rangeFrom
// to 20, ":60" only rangeTo. A bare ":" sets neither and is refused. A side left empty keeps
// whatever an earlier --range put there.
void parseRange(const std::string& text, PrepOptions& o) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) usageFail(kCmd, "--range needs FROM:TO, not '" + text + "'");
  const std::string a = text.substr(0, colon), b = text.substr(colon + 1);
  if (!a.empty()) o.rangeFrom = parseReal(kCmd, "--range", a);
  if (!b.empty()) o.rangeTo = parseReal(kCmd, "--range", b);
  if (!o.rangeFrom && !o.rangeTo) usageFail(kCmd, "--range needs FROM, TO or both");
  // The test is strict, so a range whose FROM equals TO, such as "30:30", is refused too.
  if (o.rangeFrom && o.rangeTo && !(*o.rangeFrom < *o.rangeTo))
    usageFail(kCmd, "--range: FROM must lie below TO");
}

// Without a colon, substr(0, npos) takes the whole text as K-alpha1 and wavelength2 stays unset.
void parseWavelength(const std::string& text, PrepOptions& o) {
  const size_t colon = text.find(':');
  o.wavelength1 = parseReal(kCmd, "--wavelength", text.substr(0, colon));
  if (colon != std::string::npos)
    o.wavelength2 = parseReal(kCmd, "--wavelength", text.substr(colon + 1));
  // Written as a positive test so that a NaN, which fails both comparisons, is refused like an
  // out-of-range value.
  auto sane = [](double l) { return l >= 0.3 && l <= 3.0; };
  if (!sane(*o.wavelength1) || (o.wavelength2 && !sane(*o.wavelength2)))
    usageFail(kCmd, "--wavelength: wavelengths in Angstrom, between 0.3 and 3");
  // K-alpha2 must lie above K-alpha1 but by less than 2 %: with L1 1.5406 the bound is 1.5714, so
  // 1.5444 passes and 1.6 does not.
  if (o.wavelength2 && !(*o.wavelength2 > *o.wavelength1 &&
                         *o.wavelength2 < 1.02 * *o.wavelength1))
    usageFail(kCmd, "--wavelength L1:L2: K-alpha2 must lie a little above K-alpha1");
}

// A real option value that must lie within [lo, hi] (the field it goes to).
double realIn(const std::string& option, const std::string& text, double lo, double hi) {
  const double v = parseReal(kCmd, option, text);
  if (!(v >= lo && v <= hi))
    usageFail(kCmd, option + " must lie between " + realText(lo) + " and " + realText(hi));
  return v;
}

// The first three fields end at the next colon and the fourth takes the rest of the text. With too
// few colons, such as "13.3:57.3", find returns npos at the third field and the value is refused.
// Nothing is stored until all four pass the ranges below.
void parseCamera(const std::string& text, PrepOptions& o) {
  std::array<double, 4> c{};
  size_t b = 0;
  for (size_t k = 0; k < 4; ++k) {
    const size_t e = k < 3 ? text.find(':', b) : text.size();
    if (e == std::string::npos)
      usageFail(kCmd, "--camera needs THMON:RADIUS:FM:GAMMA, not '" + text + "'");
    c[k] = parseReal(kCmd, "--camera", text.substr(b, e - b));
    b = e + 1;
  }
  // THMON must lie strictly between 0 and 90, RADIUS between 0 and 1000, and FM at least 0 and
  // below 10000. GAMMA may take either sign but its size must stay below 90.
  if (!(c[0] > 0.0 && c[0] < 90.0 && c[1] > 0.0 && c[1] < 1000.0 && c[2] >= 0.0 &&
        c[2] < 10000.0 && std::fabs(c[3]) < 90.0))
    usageFail(kCmd, "--camera: THMON 0..90 degrees, RADIUS and FM in mm, GAMMA -90..90 degrees");
  o.camera = c;
}

// The cast to unsigned char keeps std::isalnum defined for bytes above 127. Such bytes, like any
// other character outside letters, digits, '_' and '-', make the name invalid.
bool validJobName(const std::string& job) {
  if (job.empty() || job.size() > kJobNameLength) return false;
  for (char c : job)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
  return true;
}

// A real option of the given-value group, within [lo, hi].
void addGivenReal(CLI::App& cmd, const std::string& name, const std::string& valueName,
                  const std::string& help, double lo, double hi, std::optional<double>& into) {
  // The lambda copies name, lo and hi, because it runs at parse time after this function has
  // returned. It holds `into` by reference, so the PrepOptions member must outlive the parse.
  addValueOption(cmd, name, valueName, help,
                 [=, &into](const std::string& v) { into = realIn(name, v, lo, hi); })
      ->group(kGivenGroup);
}

// A whole-number option of the given-value group, within [lo, hi].
void addGivenInteger(CLI::App& cmd, const std::string& name, const std::string& help, long lo,
                     long hi, std::optional<int>& into) {
  // parseInteger enforces [lo, hi] as a long. The value is narrowed to int only after that check.
  addValueOption(cmd, name, "N", help, [=, &into](const std::string& v) {
    into = static_cast<int>(parseInteger(kCmd, name, v, lo, hi));
  })->group(kGivenGroup);
}

// The options that say which scan and which job.
void addJobOptions(CLI::App& cmd, PrepOptions& o) {
  addTextOption(cmd, "--out", "DIR", "the job folder (created when missing)", o.out);
  // The name typed here is checked in full and refused if invalid. When --job is not given,
  // completePrepOptions instead builds a name from the input file, replacing disallowed
  // characters.
  addValueOption(cmd, "--job", "NAME",
                 "job name, at most 40 letters, digits, '_' or '-'\n"
                 "(default: the input's file name)",
                 [&o](const std::string& v) {
                   if (!validJobName(v))
                     usageFail(kCmd, "--job: 1 to 40 letters, digits, '_' or '-', not '" + v + "'");
                   o.job = v;
                 });
  addTextOption(cmd, "--format", "NAME",
                "xylib format name (default: guessed); --formats lists them", o.format);
  // The user counts blocks from 1 and the option stores them from 0, so "--block 1" stores 0, the
  // same as the default. prep.cpp notes a file's extra blocks whenever block is 0, so it notes
  // them even after an explicit "--block 1".
  addValueOption(cmd, "--block", "N", "the Nth block of a multi-block file (default 1)",
                 [&o](const std::string& v) {
                   o.block = static_cast<int>(parseInteger(kCmd, "--block", v, 1, 100000)) - 1;
                 });
  addValueOption(cmd, "--anode", "A", "Cu, Co, Mo, Fe, Cr or Ag: the K-alpha1/K-alpha2 pair",
                 [&o](const std::string& v) {
                   // The name is kept as typed. radiationFromOptions later calls findAnode on it
                   // again and dereferences the result without a check, so this refusal must stay.
                   if (findAnode(v) == nullptr)
                     usageFail(kCmd, "--anode must be one of " + anodeNames() + ", not '" + v + "'");
                   o.anode = v;
                 });
  addValueOption(cmd, "--wavelength", "L1[:L2]",
                 "K-alpha1 (and K-alpha2) in Angstrom; one value must\n"
                 "match a known anode unless --monochromatic",
                 [&o](const std::string& v) { parseWavelength(v, o); });
  addFlag(cmd, "--monochromatic", "the scan holds no K-alpha2 (IALFA2 0)", o.monochromatic);
  addValueOption(cmd, "--range", "FROM:TO",
                 "keep only the steps from FROM to TO degrees two-theta\n"
                 "(either may be left out: 20: or :60)",
                 [&o](const std::string& v) { parseRange(v, o); });
  addValueOption(cmd, "--negative", "refuse|clip",
                 "negative counts: refuse the scan (default) or set\nthem to 0",
                 [&o](const std::string& v) {
                   // Any other word is a usage error. When the option is not given, the member
                   // keeps its default, Refuse.
                   if (v == "refuse") o.negative = NegativeCounts::Refuse;
                   else if (v == "clip") o.negative = NegativeCounts::Clip;
                   else usageFail(kCmd, "--negative must be refuse or clip, not '" + v + "'");
                 });
  addValueOption(cmd, "--saturation", "COUNTS",
                 "the detector saturates at COUNTS: TRUNC just below it",
                 [&o](const std::string& v) { o.saturation = realIn("--saturation", v, 1e-9, 1e12); });
  addTextOption(cmd, "--title", "TEXT", "the title record (default: job, file and format)", o.title);
}

// What prep does beside writing one job: how it reports, how it chooses
// FACSTD, where a series takes its values from.
void addRunOptions(CLI::App& cmd, PrepOptions& o) {
  addFlag(cmd, "--force", "replace the files of an existing job in DIR", o.force);
  addFlag(cmd, "--explain",
          "print every value written with the measurement or\nrule it came from", o.explain);
  addValueOption(cmd, "--mode", "profile|peak-search",
                 "the analysis the job asks for: profile (the default),\n"
                 "the profile decomposition, every reflection judged by\n"
                 "its significance (the DECOMP record); peak-search, the\n"
                 "peak search and simplex refinement (no DECOMP record),\n"
                 "FACSTD measured by runs of the program",
                 [&o](const std::string& v) {
                   // Without --mode the optional stays empty. The checks in completePrepOptions
                   // treat that case as not peak-search.
                   if (v == "profile") o.mode = AnalysisMode::ProfileDecomposition;
                   else if (v == "peak-search") o.mode = AnalysisMode::PeakSearch;
                   else usageFail(kCmd, "--mode must be profile or peak-search, not '" + v + "'");
                 });
  addFlag(cmd, "--facstd-trials",
          "choose FACSTD (and STDMIN) by running the program at\n"
          "FACSTD 2, 1, 0.5, 0.25, 0.12 and keeping the lowest\n"
          "that earns its place under Schwarz's criterion on the\n"
          "weighted residual (--explain shows the candidates)",
          o.facstdTrials);
  addTextOption(cmd, "--like", "REF",
                "take the derived values from the scan REF (a series\n"
                "measured on one instrument: comparable results)",
                o.like);
  addTextOption(cmd, "--parameters-from", "JOBDIR",
                "take the derived values from the job in JOBDIR", o.parametersFrom);
  addFlag(cmd, "--series",
          "every input is a scan of one series: one job folder\n"
          "per file under --out (named after the file), all with\n"
          "one set of values: from --like or --parameters-from,\n"
          "else derived from the sum of the scans",
          o.series);
  addFlag(cmd, "--formats", "list the formats xylib reads", o.listFormats);
}

// The options of a scanned film.
void addFilmOptions(CLI::App& cmd, PrepOptions& o) {
  addFlag(cmd, "--film", "the input is a scanned film in the program's film form", o.film)
      ->group(kFilmGroup);
  // Each film option sets an optional, and completePrepOptions refuses these options when --film
  // is missing.
  addValueOption(cmd, "--step", "DEG", "degrees two-theta per point (default 0.01)",
                 [&o](const std::string& v) { o.filmStep = realIn("--step", v, 0.0001, 1.0); })
      ->group(kFilmGroup);
  addValueOption(cmd, "--reflin", "DEG", "two-theta of the focal line (default 0)",
                 [&o](const std::string& v) { o.reflin = realIn("--reflin", v, -180.0, 180.0); })
      ->group(kFilmGroup);
  addValueOption(cmd, "--camera", "THMON:RADIUS:FM:GAMMA",
                 "the Guinier camera (default 13.3:57.3:120:45)",
                 [&o](const std::string& v) { parseCamera(v, o); })
      ->group(kFilmGroup);
}

// The options that give a value instead of deriving it, each within its
// field.
void addGivenValueOptions(CLI::App& cmd, PrepOptions& o) {
  // Each range is the range of the parameter field the value is written to, so an out-of-range
  // value is refused at the command line rather than written.
  addGivenReal(cmd, "--hwbst", "STEPS", "HWBST, half the FWHM in steps", 1.0, 99.9, o.hwbst);
  addGivenInteger(cmd, "--ibroad", "IBROAD, the smoothing width", 1, 9, o.ibroad);
  addGivenReal(cmd, "--skew", "P", "SKEW, the start of the skew refinement", 0.0, 99.9, o.skew);
  addGivenReal(cmd, "--skwpos", "DEG", "lines below DEG are skew, their skew refined (0: none)",
               0.0, 180.0, o.skwpos);
  addGivenReal(cmd, "--facstd", "F", "FACSTD, the factor of the noise thresholds", 0.1, 99.99,
               o.facstd);
  addGivenReal(cmd, "--stdmin", "S", "STDMIN, the least noise measure", 0.01, 99.99, o.stdmin);
  addGivenReal(cmd, "--hwmin", "H", "HWMIN, the least height of a reflection", 0.0, 999.9,
               o.hwmin);
  addGivenReal(cmd, "--trunc", "T", "TRUNC, the truncation level", 0.1, 9999.0, o.trunc);
  // The height fit of a group, like a refined subgroup, holds at most 8 peaks.
  addGivenInteger(cmd, "--maxpk", "MAXPK, the most peaks of a subgroup", 1, kMaxSubgroupPeaks,
                  o.maxpk);
  addGivenInteger(cmd, "--itersg", "ITERSG, the refinement cycles of a subgroup", 1, 99,
                  o.itersg);
  addGivenReal(cmd, "--rathwb", "R", "RATHWB, the widest half width over HWBST", 1.0, 9999.99,
               o.rathwb);
  addGivenReal(cmd, "--dstmin", "D", "DSTMIN, the least distance of two peaks", 0.0, 99.99,
               o.dstmin);
  // The SIGNIF and PASSES bounds come from pattern/capacities.h. completePrepOptions refuses both
  // options under --mode peak-search.
  addGivenReal(cmd, "--signif", "S",
               "SIGNIF, the least height of a decomposed line in\nunits of its uncertainty",
               kLowestSignificance, kHighestSignificance, o.signif);
  addGivenInteger(cmd, "--passes", "PASSES, the decomposition's passes over the residual", 1,
                  kMostPasses, o.passes);
}

}  // namespace

// The command is registered together with its usage lines, and every option writes straight into
// `o` as it is parsed. Cross-option rules are applied later by completePrepOptions. The subcommand
// is returned to the caller.
CLI::App* addPrepCommand(CLI::App& tool, PrepOptions& o) {
  CLI::App* cmd = addCommand(tool, {kCmd, kPrepSummary,
                                    "INPUT --out DIR [options]\n"
                                    "       dravtool prep --film FILM.npi --out DIR [options]",
                                    kPrepDescription, kPrepDetails});
  // INPUT is positional and collects every file into o.inputs in order. Only --series allows more
  // than one.
  addArguments(*cmd, "INPUT", "the measured scan (--series: every scan of the series)", o.inputs);
  addJobOptions(*cmd, o);
  addRunOptions(*cmd, o);
  addFilmOptions(*cmd, o);
  addGivenValueOptions(*cmd, o);
  return cmd;
}

// Must run after parsing and before any preparation; prepCommand calls it unless the run only
// lists formats. Any conflict stops the run through usageFail. The only members it changes are
// input and job.
void completePrepOptions(PrepOptions& o) {
  // The first input stands for a single scan. Under --series, prepCommand replaces input for each
  // file of the series.
  if (!o.inputs.empty()) o.input = o.inputs.front();
  if (o.input.empty()) usageFail(kCmd, "the input file is missing");
  if (o.inputs.size() > 1 && !o.series)
    usageFail(kCmd, "one input file only ('" + o.inputs[0] + "', '" + o.inputs[1] +
                        "'); --series takes many");
  if (o.out.empty()) usageFail(kCmd, "--out DIR is required");
  // Only one source of wavelengths is allowed. radiationFromOptions would otherwise let the anode
  // win without notice.
  if (!o.anode.empty() && o.wavelength1) usageFail(kCmd, "give --anode or --wavelength, not both");
  if (!o.like.empty() && !o.parametersFrom.empty())
    usageFail(kCmd, "give --like or --parameters-from, not both");
  if (o.series && o.film) usageFail(kCmd, "--series prepares scans, not films");
  // The test sees only whether each film option was set, so any value of them is refused without
  // --film.
  if (!o.film && (o.filmStep || o.reflin || o.camera))
    usageFail(kCmd, "--step, --reflin and --camera describe a film: they need --film");
  // Clip is tested rather than the option's presence, so "--negative refuse" with a film passes
  // because it equals the default.
  if (o.film && (!o.format.empty() || o.block != 0 || o.rangeFrom || o.rangeTo ||
                 o.negative == NegativeCounts::Clip))
    usageFail(kCmd, "--format, --block, --range and --negative read scans: a film (--film) is "
                    "read as the program reads it");
  // An empty mode compares unequal to PeakSearch, so --facstd-trials without an explicit "--mode
  // peak-search" is refused.
  if (o.facstdTrials && o.mode != AnalysisMode::PeakSearch)
    usageFail(kCmd, "--facstd-trials chooses FACSTD by runs of the peak search: it needs "
                    "--mode peak-search");
  // An empty mode never equals PeakSearch, so --signif and --passes are accepted when no --mode is
  // given.
  if ((o.signif || o.passes) && o.mode == AnalysisMode::PeakSearch)
    usageFail(kCmd, "--signif and --passes set the profile decomposition, not the peak search "
                    "(--mode peak-search)");
  // This comes last, after input has been taken from the arguments. A name given with --job is
  // kept.
  if (o.job.empty()) o.job = jobNameFromInput(o.input);
}

}  // namespace draveko::tool
