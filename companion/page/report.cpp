// dravtool report: the command, and what each job's files say about it.
#include "page/report.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <sstream>

#include "cli/cli.h"
#include "plot/plot.h"
#include "measure/values.h"
#include "common/tool.h"

namespace draveko::tool {

namespace {

// Names the command in its help entry and in the messages of usageFail and forEachJob.
constexpr const char* kCmd = "report";

const char* const kReportSummary = "one HTML page over many jobs, the bad ones first";

// The sort keys listed here are the data-key values that headings() in report_page.cpp gives the
// columns. The page's script only accepts a #sort= key that names one of those columns.
const char* const kReportDescription =
    "Writes one static HTML page (no server, no network: open it from the file\n"
    "system) with a table of the jobs: status, number of reflections, the quality\n"
    "figures of export (chi-square per degree of freedom, Rwp, the share of the\n"
    "signal explained), scan range and radiation, linking to each job's overview\n"
    "plot, group plots, reflection list and listing. The table opens with the\n"
    "worst first (failed, outdated, not run, data dropped, then the largest\n"
    "chi-square); a click on a column's heading sorts by it, and PAGE#sort=KEY\n"
    "(or KEY-desc) opens it sorted by that column (place, job, status,\n"
    "reflections, chi2, rwp, explained, scan, radiation). A JOBDIR may also be a\n"
    "folder of job folders.\n";

const char* const kReportDetails =
    "A finished job whose overview plot JOB.png is missing or older than its\n"
    "listing gets one drawn (as dravtool plot --format png would), unless\n"
    "--no-plots; --groups draws the group plots too. The reflection list linked\n"
    "is JOB-reflections.csv when dravtool export wrote it, else JOB.npr. A job of\n"
    "the profile decomposition (analysis mode 2: its listing says so, or its\n"
    "parameters ask for it) says \"profile decomposition\" under its status.\n"
    "\n"
    "Exit status: 0 the page was written (whatever the jobs' own status), 1 an\n"
    "argument is no job folder (the page holds the others), 2 wrong command line,\n"
    "3 the page cannot be written.\n";

// The radiation a job's parameters name: the anode whose K-alpha pair
// gives its DLOL, and whether K-alpha2 is stripped; a film.
std::string radiationText(const Params& P) {
  // Any IDIFFR other than 1 is reported as film. No anode is looked up for it.
  if (P.IDIFFR != 1) return "film";
  std::string anode;
  // Each anode's DLOL is computed and compared with the parameter's. If two anodes matched, the
  // later one in this list would win.
  for (const char* name : {"Cu", "Co", "Mo", "Fe", "Cr", "Ag"}) {
    const Anode* a = findAnode(name);
    // dlol rounds to five decimals, so a tolerance of 0.000006 accepts a DLOL that differs only by
    // float rounding of that field. The result is not a dereference check: these names are the
    // ones findAnode knows.
    if (std::fabs(dlol(Radiation{a->alpha1, a->alpha2, ""}) - P.DLOL) < 0.000006) anode = a->name;
  }
  const std::string alpha = P.IALFA2 == 1 ? "K-alpha1+2" : "K-alpha1";
  // When no anode matches, the row shows the DLOL number itself, for example "K-alpha1, DLOL "
  // followed by its text.
  if (anode.empty()) return alpha + ", DLOL " + realText(P.DLOL);
  return anode + " " + alpha;
}

// The group number of a group picture's name ("JOB-group-07.png").
int groupOf(const std::string& fileName, const std::string& stem) {
  // The caller has already checked the "STEM-group-" prefix with isGroupPicture. atoi reads the
  // digits after it and stops at the dot, so "JOB-group-07.png" gives 7.
  return std::atoi(fileName.c_str() + stem.size() + std::string("-group-").size());
}

// The pictures plot drew for the job in its folder (PNG).
void findPictures(const JobFolder& f, JobSummary& s) {
  const std::string stem = std::filesystem::path(f.job).filename().string();
  std::error_code ec;
  // With the error_code overloads, a missing file or unreadable folder leaves the overview unset
  // and the groups empty instead of throwing.
  if (std::filesystem::exists(f.dir / (stem + ".png"), ec)) s.overview = JobPicture{f.dir / (stem + ".png"), 0};
  for (const auto& e : std::filesystem::directory_iterator(f.dir, ec)) {
    const std::string name = e.path().filename().string();
    if (isGroupPicture(name, stem) && e.path().extension() == ".png")
      s.groups.push_back({e.path(), groupOf(name, stem)});
  }
  // Directory order is unspecified, so the group plots are sorted by number for the page.
  std::sort(s.groups.begin(), s.groups.end(),
            [](const JobPicture& a, const JobPicture& b) { return a.group < b.group; });
}

// The reflection count and quality figures of a finished run.
void readResults(const JobFolder& f, JobSummary& s) {
  std::error_code ec;
  try {
    // reflections stays at -1 without a JOB.npr. If this read throws, jobQuality is not reached
    // and the quality stays empty.
    if (std::filesystem::exists(f.file(".npr"), ec)) s.reflections = readShortList(f.file(".npr")).count;
    s.quality = jobQuality(f);
  } catch (const ToolError& e) {
    s.problem = e.what();
  }
}

// The files a reader follows from the row.
void findLists(const JobFolder& f, JobSummary& s) {
  const std::string stem = std::filesystem::path(f.job).filename().string();
  std::error_code ec;
  const std::filesystem::path csv = f.dir / (stem + "-reflections.csv");
  // JOB-reflections.csv is preferred. JOB.npr is linked only when the CSV is absent.
  if (std::filesystem::exists(csv, ec)) s.reflectionList = csv;
  else if (std::filesystem::exists(f.file(".npr"), ec)) s.reflectionList = f.file(".npr");
  if (std::filesystem::exists(f.file(".npo"), ec)) s.listing = f.file(".npo");
}

// True when the job's overview plot is missing or older than its listing.
bool overviewOutdated(const JobFolder& f) {
  std::error_code ec;
  const std::filesystem::path png = f.dir / (std::filesystem::path(f.job).filename().string() + ".png");
  const auto drawn = std::filesystem::last_write_time(png, ec);
  // A plot that is missing, or whose time cannot be read, counts as outdated and is drawn.
  if (ec) return true;
  const auto listed = std::filesystem::last_write_time(f.file(".npo"), ec);
  // If the listing's time cannot be read, the plot is left as it is.
  return !ec && listed > drawn;
}

// Draws the plots of a finished job whose overview is missing or
// outdated, and finds the row's pictures again; what fails becomes the
// row's problem.
void drawMissingPlots(const JobFolder& f, const ReportOptions& o, JobSummary& s) {
  // Only finished jobs are drawn, and never with --no-plots. Jobs whose plot is newer than the
  // listing are skipped.
  if (!o.draw || s.status.state != RunState::Finished || !overviewOutdated(f)) return;
  PlotOptions p;
  p.format = "png";
  p.groups = o.groups;
  // plotJob's progress text goes to this stream, which is then discarded, so the report's own
  // output stays one line.
  std::ostringstream quiet;
  try {
    plotJob(f, p, quiet);
  } catch (const ToolError& e) {
    s.problem = std::string("no plot: ") + e.what();
  }
  // findPictures appends to groups, so the earlier results are cleared first; otherwise the groups
  // would be listed twice. This runs even when plotting failed, since some files may have been
  // written.
  s.overview.reset();
  s.groups.clear();
  findPictures(f, s);
}

}  // namespace

JobSummary summarizeJob(const JobFolder& f) {
  JobSummary s;
  s.folder = f.dir;
  s.job = f.job;
  // Without readable parameters, title and radiation stay empty and the mode keeps its default.
  const std::optional<JobParameters> jp = readJobParameters(f);
  if (jp) {
    s.title = jp->title;
    s.radiation = radiationText(jp->P);
  }
  s.status = runStatus(f);
  if (jp) s.mode = analysisMode(jp->P);
  std::error_code ec;
  // When a listing exists, its mode overrides the one the parameters ask for.
  if (std::filesystem::exists(f.file(".npo"), ec)) s.mode = listingMode(f.file(".npo"));
  if (s.status.state == RunState::Finished) readResults(f, s);
  // The flag is true both for diffractometer data and when the parameters are missing.
  s.range = scanRange(f, !jp || jp->P.IDIFFR == 1);
  findLists(f, s);
  findPictures(f, s);
  return s;
}

CLI::App* addReportCommand(CLI::App& tool, ReportOptions& o) {
  CLI::App* cmd = addCommand(
      tool, {kCmd, kReportSummary, "JOBDIR... [options]", kReportDescription, kReportDetails});
  addArguments(*cmd, "JOBDIR", "job folders, or folders of job folders", o.dirs);
  addTextOption(*cmd, "--out", "PAGE", "the page to write (default report.html)", o.out);
  addTextOption(*cmd, "--title", "TEXT", "the page's heading (default \"draveko jobs\")",
                o.heading);
  // draw defaults to true in ReportOptions. This flag only clears it.
  cmd->add_flag_callback("--no-plots", [&o] { o.draw = false; },
                         "draw no plot, link those that exist");
  addFlag(*cmd, "--groups", "also draw the group plots of a job whose overview is drawn",
          o.groups);
  return cmd;
}

int reportCommand(const ReportOptions& o, std::ostream& out, std::ostream& err) {
  if (o.dirs.empty()) usageFail(kCmd, "the job folder is missing");
  std::vector<JobSummary> jobs;
  // Jobs are appended in the order forEachJob visits them. That order becomes the page's "place"
  // column.
  const int status = forEachJob(kCmd, o.dirs, err, [&](const JobFolder& f) {
    JobSummary s = summarizeJob(f);
    drawMissingPlots(f, o, s);
    jobs.push_back(std::move(s));
  });
  // The path is made absolute so that parent_path is a real folder. For the default "report.html",
  // the parent would otherwise be empty and the links could not be made relative to it.
  const std::filesystem::path page = std::filesystem::absolute(o.out);
  std::error_code ec;
  // The error is ignored here. The page is written whether or not the folders could be made.
  std::filesystem::create_directories(page.parent_path(), ec);
  writeFile(page.string(), reportPage(jobs, page.parent_path(), o.heading));
  // Release cairo's caches, so that a leak checker sees only what this
  // program owns.
  cairo_debug_reset_static_data();
  out << "report: " << jobs.size() << " job(s) in " << o.out << "\n";
  // This returns forEachJob's status, not the jobs' run states.
  return status;
}

}  // namespace draveko::tool
