/*
 * Runs the export subcommand for one job folder. It parses JOBDIR, --out and --format, then reads
 * the reflection table of JOB.npo and checks that JOB.npr, when present, counts the same
 * reflections. The table is then written as CSV, JSON or both. Both writers take an ExportContext
 * filled in exportCommand with the job name, title, intensity kind and optional quality figures,
 * which set the unit texts and the extra quality columns. A non-finite value is written as an
 * empty cell or null.
 */
#include "export.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>

#include "tool.h"

namespace draveko::tool {

const char* const kExportHelp =
    "usage: dravtool export JOBDIR [options]\n"
    "\n"
    "Writes the final reflection list of a finished job (the listing's \"LIST OF\n"
    "REFLECTIONS\", all six values of every reflection) as JOB-reflections.csv\n"
    "and JOB-reflections.json.\n"
    "\n"
    "  --out DIR              where to write (default: the job folder)\n"
    "  --format csv|json|both which files (default both)\n"
    "  --help                 this text\n"
    "\n"
    "Columns: line; two_theta (degrees); height, background (the program's\n"
    "intensity: for diffractometer data counts scaled so that the strongest step\n"
    "is 100); area (intensity x steps); half_width (half width at half maximum,\n"
    "degrees two-theta); skewness (the profile's asymmetry parameter); saturated\n"
    "(true when the measured top was clipped: the height is then a lower bound).\n"
    "A value too wide for the listing's field is empty (CSV) or null (JSON).\n"
    "\n"
    "The job's quality, when its curve files are kept (every row of the CSV, the\n"
    "\"quality\" object of the JSON): reduced_chi_square (observed minus calculated\n"
    "over every measured step, each weighed by its counting variance, per degree\n"
    "of freedom: 1 for a fit down to the noise), rwp (the weighted profile\n"
    "residual, observed with background), explained (the share of the signal\n"
    "above background that the listed reflections account for), steps and\n"
    "reflections.\n"
    "\n"
    "Exit status: 0 done, 1 the job folder has no finished run, 2 wrong command\n"
    "line, 3 the files cannot be written.\n";

namespace {

constexpr const char* kCmd = "export";

std::string number(double v, int decimals) {
  // Non-finite values become empty text, which the CSV keeps as an empty cell and jsonNumber turns
  // into null.
  if (!std::isfinite(v)) return "";
  char buf[64];
  // Fixed decimals with printf's rounding: 12.34567 at one decimal gives "12.3".
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string jsonNumber(double v, int decimals) {
  const std::string s = number(v, decimals);
  return s.empty() ? "null" : s;
}

// A JSON string; bytes above 127 are taken as Latin-1 (the records are
// 8-bit text), so the output is always valid UTF-8.
std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c >= 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string intensityUnit(const ExportContext& c) {
  // ExportContext defaults diffractometer to true, so a job without readable parameters is
  // described in scaled counts.
  return c.diffractometer ? "counts scaled so that the strongest step is 100"
                          : "film intensity as in the pattern file";
}

std::string csvIntensityUnit(const ExportContext& c) {
  return c.diffractometer ? "scaled counts" : "film units";
}

// The quality columns of a CSV row, or none.
std::string csvQuality(const ExportContext& c) {
  if (!c.quality) return "";
  const JobQuality& q = *c.quality;
  // The same three figures go on every row, so each row carries its job's quality on its own.
  return "," + number(q.reducedChiSquare, 4) + "," + number(q.rwp, 5) + "," +
         number(q.explained, 4);
}

std::string jsonQuality(const ExportContext& c) {
  if (!c.quality) return "";
  const JobQuality& q = *c.quality;
  // One line ending in a comma and newline, placed between the title and the units; with no
  // quality nothing is inserted.
  return "  \"quality\": {\"reduced_chi_square\": " + jsonNumber(q.reducedChiSquare, 4) +
         ", \"rwp\": " + jsonNumber(q.rwp, 5) + ", \"explained\": " + jsonNumber(q.explained, 4) +
         ", \"steps\": " + std::to_string(q.steps) +
         ", \"reflections\": " + std::to_string(q.reflections) + "},\n";
}

}  // namespace

std::string reflectionsCsv(const ReflectionTable& t, const ExportContext& c) {
  const std::string u = csvIntensityUnit(c);
  // The header names the quality columns only when the rows carry them, so header and rows have
  // the same width.
  std::string out = "line,two_theta [deg],height [" + u + "],background [" + u + "],area [" + u +
                    " x steps],half_width [deg],skewness,saturated" +
                    (c.quality ? ",reduced_chi_square,rwp,explained" : "") + "\n";
  for (const Reflection& r : t.rows) {
    // A clipped top is a negative height in the table: height -87.2 is written 87.2 with saturated
    // true.
    out += std::to_string(r.line) + "," + number(r.twoTheta, 3) + "," +
           number(std::fabs(r.height), 1) + "," + number(r.background, 1) + "," +
           number(r.area, 1) + "," + number(r.halfWidth, 4) + "," + number(r.skewness, 1) + "," +
           (r.height < 0.0 ? "true" : "false") + csvQuality(c) + "\n";
  }
  return out;
}

std::string reflectionsJson(const ReflectionTable& t, const ExportContext& c) {
  std::string out = "{\n";
  // job and title go through jsonString; the unit texts are fixed ASCII.
  out += "  \"job\": " + jsonString(c.job) + ",\n";
  out += "  \"title\": " + jsonString(c.title) + ",\n";
  out += jsonQuality(c);
  out += "  \"units\": {\n";
  out += "    \"two_theta\": \"degrees two-theta\",\n";
  out += "    \"height\": " + jsonString(intensityUnit(c)) + ",\n";
  out += "    \"background\": " + jsonString(intensityUnit(c)) + ",\n";
  out += "    \"area\": " + jsonString(intensityUnit(c) + ", times steps") + ",\n";
  out += "    \"half_width\": \"degrees two-theta, half width at half maximum\",\n";
  out += "    \"skewness\": \"asymmetry parameter of the profile (dimensionless)\",\n";
  out += "    \"saturated\": \"true: the measured top was clipped and the height is a lower bound\"\n";
  out += "  },\n";
  out += "  \"reflections\": [";
  for (size_t i = 0; i < t.rows.size(); ++i) {
    const Reflection& r = t.rows[i];
    // Every element after the first is preceded by a comma, so none trails; an empty table closes
    // as "[]".
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"line\": " + std::to_string(r.line) +
           ", \"two_theta\": " + jsonNumber(r.twoTheta, 3) +
           ", \"height\": " + jsonNumber(std::fabs(r.height), 1) +
           ", \"background\": " + jsonNumber(r.background, 1) +
           ", \"area\": " + jsonNumber(r.area, 1) +
           ", \"half_width\": " + jsonNumber(r.halfWidth, 4) +
           ", \"skewness\": " + jsonNumber(r.skewness, 1) +
           ", \"saturated\": " + (r.height < 0.0 ? "true" : "false") + "}";
  }
  out += t.rows.empty() ? "]\n" : "\n  ]\n";
  out += "}\n";
  return out;
}

namespace {

// The command line of export.
struct ExportOptions {
  // An empty outDir means the job folder itself.
  std::string dir, outDir, format = "both";
};

// nullopt when only --help was asked for (the text is written to `out`).
std::optional<ExportOptions> parseExportOptions(const std::vector<std::string>& args,
                                                std::ostream& out) {
  ArgReader r(kCmd, args);
  ExportOptions o;
  while (!r.done()) {
    if (!r.nextIsOption()) {
      const std::string& a = r.next();
      // A second positional argument is a usage error naming both folders.
      if (!o.dir.empty()) usageFail(kCmd, "one job folder only ('" + o.dir + "', '" + a + "')");
      o.dir = a;
      continue;
    }
    const std::string a = r.next();
    // --help ends parsing at once, so options after it are neither read nor checked.
    if (a == "--help" || a == "-h") {
      out << kExportHelp;
      return std::nullopt;
    } else if (a == "--out") {
      o.outDir = r.value(a);
    } else if (a == "--format") {
      o.format = r.value(a);
      // The format is checked as it is read, before any job folder is opened.
      if (o.format != "csv" && o.format != "json" && o.format != "both")
        usageFail(kCmd, "--format must be csv, json or both, not '" + o.format + "'");
    } else {
      usageFail(kCmd, "unknown option " + a);
    }
  }
  // Checked after the loop, so the folder may come before or after the options.
  if (o.dir.empty()) usageFail(kCmd, "the job folder is missing");
  return o;
}

// The short list of the same stage must count the same reflections.
void requireSameRun(const JobFolder& f, const ReflectionTable& t) {
  std::error_code ec;
  // exists with an error_code gives false on error, so an unreadable check counts as no short
  // list.
  if (!std::filesystem::exists(f.file(".npr"), ec)) return;
  const ShortList s = readShortList(f.file(".npr"));
  // A different count means JOB.npo and JOB.npr come from different runs; this is bad input,
  // status 1.
  if (s.count != static_cast<int>(t.rows.size()))
    toolFail(f.file(".npo").string() + " lists " + std::to_string(t.rows.size()) +
             " reflections but " + f.file(".npr").string() + " counts " +
             std::to_string(s.count) + ": the files are of different runs");
}

}  // namespace

int exportCommand(const std::vector<std::string>& args, std::ostream& out) {
  const std::optional<ExportOptions> o = parseExportOptions(args, out);
  if (!o) return kToolOk;
  const JobFolder f = openJobFolder(o->dir);
  const ReflectionTable t = readListingReflections(f.file(".npo"));
  ExportContext c;
  c.job = f.job;
  c.title = t.title;
  // IDIFFR equal to 1 counts as diffractometer data; when readJobParameters gives nothing, the
  // default true stays.
  if (auto p = readJobParameters(f)) c.diffractometer = p->P.IDIFFR == 1;
  // Checked before anything is written, so mismatched files leave no partial export.
  requireSameRun(f, t);
  c.quality = jobQuality(f);

  const std::filesystem::path od = o->outDir.empty() ? f.dir : std::filesystem::path(o->outDir);
  std::error_code ec;
  // Errors are ignored here; a folder that cannot be used makes writeFile fail with
  // kToolCannotWrite.
  std::filesystem::create_directories(od, ec);
  // Only the last path component of the job name forms the stem: "a/quartz" gives
  // "quartz-reflections".
  const std::string stem = std::filesystem::path(f.job).filename().string() + "-reflections";
  std::vector<std::string> written;
  // Format "csv" skips the JSON file, "json" skips the CSV, and "both" writes the CSV first.
  if (o->format != "json") {
    writeFile((od / (stem + ".csv")).string(), reflectionsCsv(t, c));
    written.push_back((od / (stem + ".csv")).string());
  }
  if (o->format != "csv") {
    writeFile((od / (stem + ".json")).string(), reflectionsJson(t, c));
    written.push_back((od / (stem + ".json")).string());
  }
  out << "export: " << t.rows.size() << " reflections of job " << f.job << " written to";
  for (const std::string& w : written) out << " " << w;
  out << "\n";
  return kToolOk;
}

}  // namespace draveko::tool
