/*
 * Exports the final reflection lists of finished jobs. For each job folder that forEachJob hands
 * over, exportJob refuses a run that is not finished. listedReflections then reads JOB.npo in the
 * analysis mode it names and joins each row, by position, with the row of JOB.npr, keeping
 * whichever value is finer. The rows are written with an ExportContext holding the mode, title,
 * job name, intensity scale and optional quality figures. The scale turns the program's values
 * into counts, and the profile decomposition adds uncertainty columns. Digits follow each value's
 * resolution, so only the digits the files hold are printed.
 */
#include "export/export.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>

#include "cli/cli.h"
#include "common/tool.h"

namespace draveko::tool {

namespace {

constexpr const char* kCmd = "export";

const char* const kExportSummary = "the final reflection lists of finished jobs as CSV and JSON";

const char* const kExportDescription =
    "Writes the final reflection list of every finished job (the listing's \"LIST\n"
    "OF REFLECTIONS\", all six values of every reflection, with the height\n"
    "relative to the strongest and the values in counts) as JOB-reflections.csv\n"
    "and JOB-reflections.json. A JOBDIR may also be a folder of job folders.\n";

const char* const kExportDetails =
    "Columns: line; two_theta (degrees); height, background (the program's\n"
    "intensity: for diffractometer data counts scaled so that the strongest step\n"
    "is 100); area (intensity x steps); half_width (half width at half maximum,\n"
    "degrees two-theta); skewness (the profile's asymmetry parameter); saturated\n"
    "(true when the measured top was clipped: the height is then a lower bound);\n"
    "relative_height (the strongest reflection 100, as JOB.npr); net_height and\n"
    "net_area (counts of JOB.npi above the background) and background_counts:\n"
    "the program's values divided by the scale, with the digits the listing and\n"
    "the short list hold; scale (the program's value per count: 100 / the\n"
    "largest count; 1 for a film).\n"
    "The height is that of the K-alpha1 line alone; the area includes its\n"
    "K-alpha2 companion. A value too wide for the listing's field is empty (CSV)\n"
    "or null (JSON).\n"
    "\n"
    "A job of the profile decomposition (its listing names analysis mode 2)\n"
    "writes its values with the digits of its table and adds, after scale:\n"
    "sd_two_theta, sd_height, sd_area, sd_half_width (the standard uncertainties,\n"
    "each on its value's scale), sd_relative_height, sd_net_height and sd_net_area\n"
    "(the same on the relative and counts scales), eta (the Lorentzian fraction),\n"
    "reach (degrees the axial tail reaches below the line), group (its fitted\n"
    "group in the listing), significance (height over its uncertainty) and fitted\n"
    "(false: the group's fit did not converge, the detected values kept);\n"
    "skewness stays empty, and the JSON names the mode.\n"
    "\n"
    "The job's quality, when its curve files are kept (every row of the CSV, the\n"
    "\"quality\" object of the JSON): reduced_chi_square (observed minus calculated\n"
    "over every measured step, each weighed by its counting variance, per degree\n"
    "of freedom: 1 for a fit down to the noise), rwp (the weighted profile\n"
    "residual, observed with background), explained (the share of the signal\n"
    "above background that the listed reflections account for), steps and\n"
    "reflections.\n"
    "\n"
    "A job that has not run, whose last run failed or whose results are older than\n"
    "its JOB.fix or JOB.npi is refused (\"run draveko first\", or the failure note).\n"
    "\n"
    "Exit status: 0 done, 1 a job folder has no finished run (the others are\n"
    "exported), 2 wrong command line, 3 the files cannot be written.\n";

// Marks a value no list supplies; number, asWritten and withResolution turn it into an empty cell
// or null.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Half a unit of the last digit: of the listing's intensities (one
// decimal) and of the short list's values (three).
constexpr double kListingResolution = 0.05;
constexpr double kShortListResolution = 0.0005;
// The profile decomposition's table writes its intensities with three.
constexpr double kProfileListingResolution = 0.0005;

std::string number(double v, int decimals) {
  if (!std::isfinite(v)) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// A value of the profile decomposition's table as written ("" for NaN):
// the shortest decimal that reads back, which is the table's own.
std::string asWritten(double v) {
  if (!std::isfinite(v)) return "";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  const std::string s(buf, r.ptr);
  // to_chars without a precision writes the shortest fixed digits that read back, so 46.166 stays
  // "46.166"; negative zero would print "-0".
  return s == "-0" ? "0" : s;
}

// A JSON number of the text as printed (so that 46.166 stays 46.166), or
// null.
nlohmann::ordered_json jsonNumber(const std::string& printed) {
  if (printed.empty()) return nullptr;
  // The printed text is read back as a double; nlohmann::json writes a double with the fewest
  // digits that read back (adding ".0" to a whole number), so the JSON shows the printed digits.
  return std::strtod(printed.c_str(), nullptr);
}

bool diffractometer(const ExportContext& c) { return c.scale.diffractometer; }

std::string intensityUnit(const ExportContext& c) {
  return diffractometer(c) ? "counts scaled so that the strongest step is 100"
                           : "film intensity as in the pattern file";
}

std::string csvIntensityUnit(const ExportContext& c) {
  return diffractometer(c) ? "scaled counts" : "film units";
}

std::string csvCountUnit(const ExportContext& c) {
  return diffractometer(c) ? "counts" : "film units";
}

// A value of the program's scale in counts of the pattern file, printed
// ("" when the scale is unknown). Heights and areas are magnitudes (a
// clipped line's height is negative in the lists).
std::string inCounts(const Measured& m, const ExportContext& c, bool magnitude = true) {
  // Without a known scale every counts column is empty.
  if (!c.scale.known) return "";
  const double v = magnitude ? std::fabs(m.value) : m.value;
  // Value and resolution are both divided by the scale, and the resolution sets the digits:
  // perCount 0.02 turns 12.3 (resolution 0.05) into 615 (resolution 2.5), written "615".
  return withResolution({v / c.scale.perCount, m.resolution / c.scale.perCount});
}

// The scale as the transformation formed it (a float).
std::string scaleText(const ExportContext& c) {
  // Written as a float to its own seven digits, without the widened double's trailing noise.
  return c.scale.known ? realText(static_cast<float>(c.scale.perCount)) : "";
}

// The quality columns of a CSV row, or none.
std::string csvQuality(const ExportContext& c) {
  if (!c.quality) return "";
  const JobQuality& q = *c.quality;
  return "," + number(q.reducedChiSquare, 4) + "," + number(q.rwp, 5) + "," +
         number(q.explained, 4);
}

nlohmann::ordered_json jsonQuality(const JobQuality& q) {
  nlohmann::ordered_json j;
  j["reduced_chi_square"] = jsonNumber(number(q.reducedChiSquare, 4));
  j["rwp"] = jsonNumber(number(q.rwp, 5));
  j["explained"] = jsonNumber(number(q.explained, 4));
  j["steps"] = q.steps;
  j["reflections"] = q.reflections;
  return j;
}

nlohmann::ordered_json jsonScale(const ExportContext& c) {
  nlohmann::ordered_json j;
  j["factor"] = jsonNumber(scaleText(c));
  // Three cases: a film; diffractometer data with a known scale, which adds the largest count; and
  // an unknown scale, whose reason is made valid UTF-8 for the dump.
  if (!diffractometer(c)) {
    j["meaning"] = "a film is used as it is: its values are the program's";
  } else if (c.scale.known) {
    j["largest_count"] = jsonNumber(realText(static_cast<float>(c.scale.largestCount)));
    j["meaning"] = "the program's value per count: the transformation multiplied every count "
                   "by 100 / the largest count";
  } else {
    j["meaning"] = "unknown: " + textAsUtf8(c.scale.why);
  }
  return j;
}

// The units of the profile decomposition's columns.
void addProfileUnits(nlohmann::ordered_json& u, const ExportContext& c) {
  const std::string counts = diffractometer(c) ? "counts of the pattern file" : "film intensity";
  // Replaces the skewness text jsonUnits set; ordered_json keeps the key in its first position.
  u["skewness"] = "none: the profile decomposition's asymmetry is the axial tail (reach)";
  u["sd_two_theta"] = "degrees two-theta, standard uncertainty";
  u["sd_height"] = intensityUnit(c) + ", standard uncertainty";
  u["sd_area"] = intensityUnit(c) + ", times steps, standard uncertainty";
  u["sd_half_width"] = "degrees two-theta, standard uncertainty";
  u["sd_relative_height"] = "the strongest reflection 100, standard uncertainty";
  u["sd_net_height"] = counts + ", standard uncertainty";
  u["sd_net_area"] = counts + ", times steps, standard uncertainty";
  u["eta"] = "Lorentzian fraction of the pseudo-Voigt profile (0 to 1)";
  u["reach"] = "degrees two-theta the axial tail reaches below the line (negative: above)";
  u["group"] = "the fitted group of the listing";
  u["significance"] = "the height over its standard uncertainty";
  u["fitted"] = "false: the group's fit did not converge and the detected values are kept";
}

nlohmann::ordered_json jsonUnits(const ExportContext& c) {
  const std::string counts = diffractometer(c) ? "counts of the pattern file" : "film intensity";
  nlohmann::ordered_json u;
  u["two_theta"] = "degrees two-theta";
  u["height"] = intensityUnit(c);
  u["background"] = intensityUnit(c);
  u["area"] = intensityUnit(c) + ", times steps";
  u["half_width"] = "degrees two-theta, half width at half maximum";
  u["skewness"] = "asymmetry parameter of the profile (dimensionless)";
  u["saturated"] = "true: the measured top was clipped and the height is a lower bound";
  u["relative_height"] = "the strongest reflection 100";
  u["net_height"] = counts + " above the background (the K-alpha1 line alone)";
  u["background_counts"] = counts;
  u["net_area"] = counts + " above the background, times steps (with the K-alpha2 companion)";
  // Only a profile decomposition job gets the uncertainty and shape units.
  if (c.mode == AnalysisMode::ProfileDecomposition) addProfileUnits(u, c);
  return u;
}

// The profile decomposition's values of a row, as the listing wrote them.
void addProfileValues(nlohmann::ordered_json& j, const ExportedReflection& x,
                      const ExportContext& c) {
  const ProfileReflection& p = *x.profile;
  const double res = kProfileListingResolution;
  // Uncertainties and shape values are shown as the table wrote them; only the relative and counts
  // forms are derived and take their digits from a resolution.
  j["sd_two_theta"] = jsonNumber(asWritten(p.sdTwoTheta));
  j["sd_height"] = jsonNumber(asWritten(p.sdHeight));
  j["sd_area"] = jsonNumber(asWritten(p.sdArea));
  j["sd_half_width"] = jsonNumber(asWritten(p.sdHalfWidth));
  j["sd_relative_height"] = jsonNumber(withResolution(x.sdRelativeHeight));
  // The counts uncertainties use the table's resolution (0.0005) divided by the scale, as the
  // counts values do.
  j["sd_net_height"] = jsonNumber(inCounts({p.sdHeight, res}, c));
  j["sd_net_area"] = jsonNumber(inCounts({p.sdArea, res}, c));
  j["eta"] = jsonNumber(asWritten(p.eta));
  j["reach"] = jsonNumber(asWritten(p.reach));
  j["group"] = p.group;
  j["significance"] = jsonNumber(asWritten(p.significance));
  j["fitted"] = p.fitted != 0;
}

// A value of the listing's row as printed: the peak search's with the
// digits of its table, the profile decomposition's as its table wrote it.
std::string listedText(const ExportedReflection& x, double v, int decimals) {
  // Peak search rows get fixed decimals per column; profile rows their shortest form, e.g. 46.166
  // rather than a padded 46.1660.
  return x.profile ? asWritten(v) : number(v, decimals);
}

nlohmann::ordered_json jsonReflection(const ExportedReflection& x, const ExportContext& c) {
  const Reflection& r = x.listed;
  nlohmann::ordered_json j;
  j["line"] = r.line;
  j["two_theta"] = jsonNumber(listedText(x, r.twoTheta, 3));
  j["height"] = jsonNumber(listedText(x, std::fabs(r.height), 1));
  j["background"] = jsonNumber(listedText(x, r.background, 1));
  j["area"] = jsonNumber(listedText(x, r.area, 1));
  j["half_width"] = jsonNumber(listedText(x, r.halfWidth, 4));
  // A profile row's skewness is NaN and so becomes null.
  j["skewness"] = jsonNumber(listedText(x, r.skewness, 1));
  j["saturated"] = r.height < 0.0;
  // Without a short-list row relativeHeight is NaN and prints as null; its sign is dropped like
  // the height's.
  j["relative_height"] = jsonNumber(number(std::fabs(x.relativeHeight), 3));
  j["net_height"] = jsonNumber(inCounts(x.height, c));
  j["background_counts"] = jsonNumber(inCounts(x.background, c, false));
  j["net_area"] = jsonNumber(inCounts(x.area, c));
  if (x.profile) addProfileValues(j, x, c);
  return j;
}

}  // namespace

std::string withResolution(const Measured& m) {
  if (!std::isfinite(m.value)) return "";
  // One unit of the last kept digit is twice the half-unit resolution: 0.05 gives a unit of 0.1
  // and one decimal, 0.0005 a unit of 0.001 and three.
  const double unit = 2.0 * m.resolution;
  // The 1e-9 stops an exact power of ten, whose log10 may come out a hair high, from gaining a
  // decimal; decimals stay within 0 to 9, and a zero resolution gets 9.
  const int decimals =
      unit > 0.0 ? std::clamp(static_cast<int>(std::ceil(-std::log10(unit) - 1e-9)), 0, 9) : 9;
  std::string s = number(m.value, decimals);
  // No trailing zeros behind the decimal point.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    // Example: "615.500" becomes "615.5" and "2.000" becomes "2"; only text with a point is
    // trimmed, so "600" keeps its zeros.
    if (s.back() == '.') s.pop_back();
  }
  // -0.0001 at three decimals prints "-0.000", is trimmed to "-0" and written "0".
  return s == "-0" ? "0" : s;
}

namespace {

// The largest positive height (without one, the largest magnitude): the
// reference of the short list's relative heights, as the program chooses it.
double relativeHeightReference(const ReflectionTable& listing) {
  double reference = 0.0;
  // Starting at 0, only positive heights raise it: heights 80, -120 and 40 give 80, ignoring the
  // clipped -120.
  for (const Reflection& r : listing.rows) reference = std::max(reference, r.height);
  // When every height is negative (all clipped), the largest magnitude is used: -50 and -70 give
  // 70; an empty table gives 0.
  if (reference == 0.0)
    for (const Reflection& r : listing.rows) reference = std::max(reference, std::fabs(r.height));
  return reference;
}

// The height from the short list's relative height, when that is the more
// precise: its resolution is that of the relative height plus that of the
// reference (the listing's), in proportion.
Measured preciseHeight(const Reflection& listed, double relative, double reference,
                       double listingResolution) {
  const Measured fromListing{listed.height, listingResolution};
  // A missing relative height or a reference that is not positive (NaN included, by the negated
  // test) leaves the listing's height.
  if (!std::isfinite(relative) || !(reference > 0.0)) return fromListing;
  // The relative height is a percentage of the reference; this returns it to the listing's scale.
  const double value = relative * reference / 100.0;
  // The short list's half-unit scaled to the reference, plus the reference's listing error in
  // proportion. With reference 100, listing resolution 0.05 and relative 45.123, the sum is 0.0005
  // + 0.0226 ≈ 0.0231, below 0.05, so this height is kept.
  const double resolution = kShortListResolution * reference / 100.0 +
                            std::fabs(value) * listingResolution / reference;
  return resolution < fromListing.resolution ? Measured{value, resolution} : fromListing;
}

// The short list's value (three decimals) where it has one, else the
// listing's.
Measured preciseValue(double listed, const std::optional<ShortReflection>& s,
                      double ShortReflection::*field, double listingResolution) {
  // The pointer to member picks background or area; a NaN in the short list also falls back to the
  // listing.
  if (s && std::isfinite((*s).*field)) return {(*s).*field, kShortListResolution};
  return {listed, listingResolution};
}

// The short list's row of the listing's i-th reflection, when it has one.
std::optional<ShortReflection> shortRow(const std::optional<ShortList>& shortList, size_t i) {
  // Rows are matched by position; an index beyond the short list's rows gives none.
  if (shortList && i < shortList->rows.size()) return shortList->rows[i];
  return std::nullopt;
}

// A listing's row on the finer scales: the relative height of the short
// list and the more precise of the two lists' values (the listing's to
// `resolution`).
ExportedReflection joined(const Reflection& listed, const std::optional<ShortReflection>& s,
                          double reference, double resolution) {
  ExportedReflection x;
  x.listed = listed;
  // Without a short-list row the relative height is NaN, which also keeps the listing's height in
  // preciseHeight.
  x.relativeHeight = s ? s->height : kNaN;
  x.height = preciseHeight(x.listed, x.relativeHeight, reference, resolution);
  x.background = preciseValue(x.listed.background, s, &ShortReflection::background, resolution);
  x.area = preciseValue(x.listed.area, s, &ShortReflection::area, resolution);
  return x;
}

}  // namespace

std::vector<ExportedReflection> exportedReflections(const ReflectionTable& listing,
                                                    const std::optional<ShortList>& shortList) {
  // One reference for all rows, taken from the listing's heights before any row is joined.
  const double reference = relativeHeightReference(listing);
  std::vector<ExportedReflection> rows;
  for (size_t i = 0; i < listing.rows.size(); ++i)
    rows.push_back(joined(listing.rows[i], shortRow(shortList, i), reference, kListingResolution));
  return rows;
}

std::vector<ExportedReflection> exportedReflections(const ProfileTable& listing,
                                                    const std::optional<ShortList>& shortList) {
  ReflectionTable shared;
  // Copied into the peak search's row form with skewness NaN, so the same reference and joining
  // code serve both modes.
  for (const ProfileReflection& p : listing.rows)
    shared.rows.push_back({p.line, p.twoTheta, p.height, p.background, p.area, p.halfWidth, kNaN});
  const double reference = relativeHeightReference(shared);
  std::vector<ExportedReflection> rows;
  for (size_t i = 0; i < listing.rows.size(); ++i) {
    // Joined at the table's three-decimal resolution, not the listing's one decimal.
    ExportedReflection x =
        joined(shared.rows[i], shortRow(shortList, i), reference, kProfileListingResolution);
    x.profile = listing.rows[i];
    // The height's uncertainty goes onto the relative scale like the height: sdHeight 0.4 with
    // reference 200 gives 0.2, resolution 100 × 0.0005 / 200 = 0.00025. With no positive reference
    // it is NaN and prints empty.
    if (reference > 0.0)
      x.sdRelativeHeight = {100.0 * x.profile->sdHeight / reference,
                            100.0 * kProfileListingResolution / reference};
    else
      x.sdRelativeHeight = {kNaN, kShortListResolution};
    rows.push_back(x);
  }
  return rows;
}

namespace {

// The profile decomposition's columns of the CSV header, and of a row.
std::string csvProfileHeads(const ExportContext& c) {
  const std::string u = csvIntensityUnit(c), n = csvCountUnit(c);
  // Twelve columns, in the order csvProfileValues writes them.
  return ",sd_two_theta [deg],sd_height [" + u + "],sd_area [" + u +
         " x steps],sd_half_width [deg],sd_relative_height [strongest = 100],sd_net_height [" +
         n + "],sd_net_area [" + n + " x steps],eta,reach [deg],group,significance,fitted";
}
std::string csvProfileValues(const ExportedReflection& x, const ExportContext& c) {
  const ProfileReflection& p = *x.profile;
  const double res = kProfileListingResolution;
  return "," + asWritten(p.sdTwoTheta) + "," + asWritten(p.sdHeight) + "," + asWritten(p.sdArea) +
         "," + asWritten(p.sdHalfWidth) + "," + withResolution(x.sdRelativeHeight) + "," +
         inCounts({p.sdHeight, res}, c) + "," + inCounts({p.sdArea, res}, c) + "," +
         asWritten(p.eta) + "," + asWritten(p.reach) + "," + std::to_string(p.group) + "," +
         asWritten(p.significance) + "," + (p.fitted != 0 ? "true" : "false");
}

// The listing's own columns of a row (the profile decomposition's skewness
// NaN: empty).
std::string csvListedValues(const ExportedReflection& x) {
  const Reflection& r = x.listed;
  return listedText(x, r.twoTheta, 3) + "," + listedText(x, std::fabs(r.height), 1) + "," +
         listedText(x, r.background, 1) + "," + listedText(x, r.area, 1) + "," +
         listedText(x, r.halfWidth, 4) + "," + listedText(x, r.skewness, 1);
}

}  // namespace

std::string reflectionsCsv(const std::vector<ExportedReflection>& rows, const ExportContext& c) {
  const std::string u = csvIntensityUnit(c), n = csvCountUnit(c);
  // The header's profile columns depend on the job's mode and each row's on its own profile;
  // listedReflections gives every row of a profile job a profile, so the two agree.
  const bool profile = c.mode == AnalysisMode::ProfileDecomposition;
  // Column order: line, the six listed values, saturated, the four derived values, scale, then the
  // optional profile and quality groups.
  std::string out = "line,two_theta [deg],height [" + u + "],background [" + u + "],area [" + u +
                    " x steps],half_width [deg],skewness,saturated,relative_height [strongest = "
                    "100],net_height [" + n + "],background_counts [" + n + "],net_area [" + n +
                    " x steps],scale [per count]" + (profile ? csvProfileHeads(c) : "") +
                    (c.quality ? ",reduced_chi_square,rwp,explained" : "") + "\n";
  for (const ExportedReflection& x : rows) {
    const Reflection& r = x.listed;
    // A negative listed height marks a clipped top; derived heights and areas are written as
    // magnitudes.
    out += std::to_string(r.line) + "," + csvListedValues(x) + "," +
           (r.height < 0.0 ? "true" : "false") + "," + number(std::fabs(x.relativeHeight), 3) +
           "," + inCounts(x.height, c) + "," + inCounts(x.background, c, false) + "," +
           inCounts(x.area, c) + "," + scaleText(c) + (x.profile ? csvProfileValues(x, c) : "") +
           csvQuality(c) + "\n";
  }
  return out;
}

namespace {

// The analysis that made the reflections (a job of the profile
// decomposition; the peak search's JSON is as it always was).
nlohmann::ordered_json jsonMode() {
  nlohmann::ordered_json j;
  j["number"] = static_cast<int>(AnalysisMode::ProfileDecomposition);
  j["name"] = "profile decomposition";
  j["meaning"] = "pseudo-Voigt profiles with axial tails and the K-alpha2 doublet, fitted by "
                 "least squares weighed by the counting noise; every reflection kept only where "
                 "its height is significant, each with its standard uncertainties";
  return j;
}

}  // namespace

std::string reflectionsJson(const std::vector<ExportedReflection>& rows, const ExportContext& c) {
  nlohmann::ordered_json j;
  j["job"] = textAsUtf8(c.job);
  j["title"] = textAsUtf8(c.title);
  // Keys keep insertion order: job, title, then mode and quality when present, scale, units and
  // reflections.
  if (c.mode == AnalysisMode::ProfileDecomposition) j["mode"] = jsonMode();
  if (c.quality) j["quality"] = jsonQuality(*c.quality);
  j["scale"] = jsonScale(c);
  j["units"] = jsonUnits(c);
  // Set to an empty array first, so a job without reflections still gets "reflections": [].
  j["reflections"] = nlohmann::ordered_json::array();
  for (const ExportedReflection& x : rows) j["reflections"].push_back(jsonReflection(x, c));
  // Indented by two; ensure_ascii escapes every non-ASCII character, and the texts went through
  // textAsUtf8 because nlohmann::json throws when dumping invalid UTF-8.
  return j.dump(2, ' ', true) + "\n";
}

CLI::App* addExportCommand(CLI::App& tool, ExportOptions& o) {
  // Registers the subcommand with its summary, usage, description and details, and binds JOBDIR,
  // --out and --format to the fields of o.
  CLI::App* cmd = addCommand(
      tool, {kCmd, kExportSummary, "JOBDIR... [options]", kExportDescription, kExportDetails});
  addArguments(*cmd, "JOBDIR", "job folders, or folders of job folders", o.dirs);
  addTextOption(*cmd, "--out", "DIR", "where to write (default: each job's folder)", o.outDir);
  // Only csv, json and both are accepted.
  addChoiceOption(*cmd, "--format", {"csv", "json", "both"}, "which files (default both)",
                  o.format);
  return cmd;
}

namespace {

// The short list of the same run must count the same reflections.
std::optional<ShortList> shortListOfRun(const JobFolder& f, size_t listed) {
  std::error_code ec;
  // An error from exists counts as no short list, and the export goes on without one.
  if (!std::filesystem::exists(f.file(".npr"), ec)) return std::nullopt;
  ShortList s = readShortList(f.file(".npr"));
  // Compared with the count the short list states; a mismatch is bad input, status 1.
  if (s.count != static_cast<int>(listed))
    toolFail(f.file(".npo").string() + " lists " + std::to_string(listed) +
             " reflections but " + f.file(".npr").string() + " counts " +
             std::to_string(s.count) + ": the files are of different runs");
  return s;
}

}  // namespace

ListedReflections listedReflections(const JobFolder& f) {
  ListedReflections l;
  // The analysis mode named in the listing decides how its reflection table is read.
  l.mode = listingMode(f.file(".npo"));
  if (l.mode == AnalysisMode::ProfileDecomposition) {
    const ProfileTable t = readProfileReflections(f.file(".npo"));
    l.title = t.title;
    // Both branches check the short list against the number of listing rows before joining.
    l.shortList = shortListOfRun(f, t.rows.size());
    l.rows = exportedReflections(t, l.shortList);
    return l;
  }
  const ReflectionTable t = readListingReflections(f.file(".npo"));
  l.title = t.title;
  l.shortList = shortListOfRun(f, t.rows.size());
  l.rows = exportedReflections(t, l.shortList);
  return l;
}

namespace {

void exportJob(const JobFolder& f, const ExportOptions& o, std::ostream& out) {
  // Comes first, so an unfinished or stale job is refused before any file is read or written.
  requireFinishedRun(f);
  const ListedReflections listed = listedReflections(f);
  const std::vector<ExportedReflection>& rows = listed.rows;
  ExportContext c;
  c.mode = listed.mode;
  c.title = listed.title;
  c.job = f.job;
  // The scale may be unknown; then every counts column is empty and a note below says why.
  c.scale = intensityScale(f);
  c.quality = jobQuality(f);

  const std::filesystem::path od = o.outDir.empty() ? f.dir : std::filesystem::path(o.outDir);
  std::error_code ec;
  // Errors are ignored here; a folder that cannot be used makes writeFile fail with
  // kToolCannotWrite.
  std::filesystem::create_directories(od, ec);
  // Only the last path component of the job name forms the stem.
  const std::string stem = std::filesystem::path(f.job).filename().string() + "-reflections";
  std::vector<std::string> written;
  // Format "csv" skips the JSON, "json" skips the CSV, and "both" writes the CSV first.
  if (o.format != "json") {
    writeFile((od / (stem + ".csv")).string(), reflectionsCsv(rows, c));
    written.push_back((od / (stem + ".csv")).string());
  }
  if (o.format != "csv") {
    writeFile((od / (stem + ".json")).string(), reflectionsJson(rows, c));
    written.push_back((od / (stem + ".json")).string());
  }
  out << "export: " << rows.size() << " reflections of job " << f.job
      << (c.mode == AnalysisMode::ProfileDecomposition ? " (profile decomposition)" : "")
      << " written to";
  for (const std::string& w : written) out << " " << w;
  out << "\n";
  // The note goes to the normal output after the summary line, with the scale's reason.
  if (!c.scale.known) out << "  note: the values in counts are left empty: " << c.scale.why << "\n";
}

}  // namespace

int exportCommand(const ExportOptions& o, std::ostream& out, std::ostream& err) {
  // No JOBDIR is a usage error, status 2, before any job is looked at.
  if (o.dirs.empty()) usageFail(kCmd, "the job folder is missing");
  // forEachJob receives the error stream and calls exportJob for each job it finds in o.dirs; its
  // result is the exit status.
  return forEachJob(kCmd, o.dirs, err, [&](const JobFolder& f) { exportJob(f, o, out); });
}

}  // namespace draveko::tool
