// dravtool plot: the command. Each job folder named gets its pictures: the
// whole pattern and, with --groups, one per refined group named by the
// listing's group number; the group pictures of an earlier plot go first.
#include "plot/plot.h"

#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <utility>

#include "cli/cli.h"
#include "common/tool.h"

namespace draveko::tool {

namespace {

constexpr const char* kCmd = "plot";

const char* const kPlotSummary = "PNG and SVG plots of finished jobs";

const char* const kPlotDescription =
    "Draws every finished job named: the observed pattern over the calculated\n"
    "profile of every refined group, the background, the difference observed -\n"
    "calculated, and a tick with its two-theta for every reflection of JOB.npr\n"
    "(a clipped line, its height a lower bound, with an orange triangle). Writes\n"
    "JOB.png and JOB.svg (the whole pattern) and, with --groups,\n"
    "JOB-group-NN.png/.svg, one per refined peak group, NN the group's number in\n"
    "the listing. A JOBDIR may also be a folder of job folders.\n";

const char* const kPlotDetails =
    "The curves come from the run's curve files: JOB.raw (diffractometer data as\n"
    "transformed) or JOB.obs, JOB.cal, JOB.dif and JOB.bgr; the run keeps them\n"
    "when the UNITS record asks for it and plots groups when IPRNT2 is not 0\n"
    "(dravtool prep writes both). A job of the profile decomposition (its listing\n"
    "names analysis mode 2) has its curves at every step of the scan; its group\n"
    "pictures are its fitted groups, numbered as in the listing, each spanning its\n"
    "lines with their axial tails and K-alpha2 companions; the pictures name the\n"
    "mode. Diffractometer intensities are shown as counts\n"
    "when JOB.npi can be read. A new plot removes the group pictures of an\n"
    "earlier one (JOB-group-NN.png/.svg in the folder it writes to). A job that\n"
    "has not run, whose last run failed or whose results are older than its\n"
    "JOB.fix or JOB.npi is refused (\"run draveko first\", or the failure note).\n"
    "\n"
    "Exit status: 0 done, 1 a job has nothing to plot (the others are drawn),\n"
    "2 wrong command line, 3 an image cannot be written.\n";

// Splits at the first lowercase 'x' only; "1600x900" gives width 1600 (allowed 400 to 8000) and
// height 900 (allowed 300 to 8000).
void parseSize(const std::string& s, PlotOptions& o) {
  const size_t x = s.find('x');
  if (x == std::string::npos) usageFail(kCmd, "--size needs WxH, not '" + s + "'");
  o.width = static_cast<int>(parseInteger(kCmd, "--size", s.substr(0, x), 400, 8000));
  o.height = static_cast<int>(parseInteger(kCmd, "--size", s.substr(x + 1), 300, 8000));
}

// The pictures to draw, by file stem: the whole pattern, then (with
// --groups) one per refined group, named by its number in the listing.
std::vector<std::pair<std::string, View>> pictures(const PlotData& d, const std::string& stem,
                                                   bool groups) {
  // The whole pattern always comes first, so the list is never empty and its first stem is the
  // job's own.
  std::vector<std::pair<std::string, View>> list{{stem, wholePattern(d)}};
  if (groups) {
    const std::vector<View> g = groupViews(d);
    for (size_t i = 0; i < g.size(); ++i) {
      char buf[32];
      // Group 3 becomes "-group-03"; a number above 99 keeps all its digits ("-group-112"), which
      // isGroupPicture still accepts.
      std::snprintf(buf, sizeof buf, "-group-%02d", g[i].group);
      list.emplace_back(stem + buf, g[i]);
    }
  }
  return list;
}

// Writes every picture in the formats asked for; returns the number of files.
size_t writePictures(const std::vector<std::pair<std::string, View>>& list,
                     const std::filesystem::path& od, const PlotOptions& o, const PlotData& d) {
  // Counts each file written: "both" gives two per picture, "png" or "svg" one.
  size_t files = 0;
  for (const auto& [name, view] : list) {
    if (o.format != "svg") {
      writePlot((od / (name + ".png")).string(), ImageKind::Png, o.width, o.height, d, view);
      ++files;
    }
    if (o.format != "png") {
      writePlot((od / (name + ".svg")).string(), ImageKind::Svg, o.width, o.height, d, view);
      ++files;
    }
  }
  return files;
}

// The group pictures of an earlier plot of the job in `od`.
void removeGroupPictures(const std::filesystem::path& od, const std::string& stem) {
  // With the error code, a folder that does not exist or cannot be listed yields no entries
  // instead of throwing.
  std::error_code ec;
  // The paths are collected first and removed afterwards, so the folder is not changed while it is
  // being iterated.
  std::vector<std::filesystem::path> old;
  for (const auto& e : std::filesystem::directory_iterator(od, ec))
    if (isGroupPicture(e.path().filename().string(), stem)) old.push_back(e.path());
  // remove returns false without an error for a file already gone; only a reported error stops the
  // job.
  for (const std::filesystem::path& p : old)
    if (!std::filesystem::remove(p, ec) && ec)
      toolFail("cannot remove the earlier picture " + p.string() + ": " + ec.message(),
               kToolCannotWrite);
}

}  // namespace

// With stem "job", "job-group-07.png" and "job-group-7.svg" match, while "job-group-.png",
// "job-group-7a.png" and "job-group-07.pdf" do not.
bool isGroupPicture(const std::string& fileName, const std::string& stem) {
  const std::string prefix = stem + "-group-";
  // Position 0 makes rfind a starts-with test.
  if (fileName.rfind(prefix, 0) != 0) return false;
  const size_t dot = fileName.rfind('.');
  // The last dot must lie past the prefix, so at least one character, which must be a digit,
  // stands between them.
  if (dot == std::string::npos || dot <= prefix.size()) return false;
  const std::string ext = fileName.substr(dot);
  if (ext != ".png" && ext != ".svg") return false;
  for (size_t i = prefix.size(); i < dot; ++i)
    if (fileName[i] < '0' || fileName[i] > '9') return false;
  return true;
}

void plotJob(const JobFolder& f, const PlotOptions& o, std::ostream& out) {
  // Checked before anything is read or removed, so a refused job leaves its earlier pictures
  // untouched.
  requireFinishedRun(f);
  const PlotData d = loadPlotData(f);
  const std::filesystem::path od = o.outDir.empty() ? f.dir : std::filesystem::path(o.outDir);
  std::error_code ec;
  // The error code keeps a folder that cannot be made from throwing here; the later writes then
  // fail with kToolCannotWrite.
  std::filesystem::create_directories(od, ec);
  // Only the last path component names the files, so they land in `od` rather than in a subfolder.
  const std::string stem = std::filesystem::path(f.job).filename().string();
  // Removed before writing, so a rerun with fewer groups, or without --groups, leaves no stale
  // group pictures; the ones still wanted are written again below.
  removeGroupPictures(od, stem);
  const size_t files = writePictures(pictures(d, stem, o.groups), od, o, d);
  // The summary names the .png unless only SVG was asked for.
  out << "plot: job " << f.job << ": " << files << " image(s) in " << od.string() << " ("
      << stem << (o.format == "svg" ? ".svg" : ".png") << (o.groups ? " and one per group" : "")
      << ")\n";
}

CLI::App* addPlotCommand(CLI::App& tool, PlotOptions& o) {
  CLI::App* cmd = addCommand(
      tool, {kCmd, kPlotSummary, "JOBDIR... [options]", kPlotDescription, kPlotDetails});
  addArguments(*cmd, "JOBDIR", "job folders, or folders of job folders", o.dirs);
  addTextOption(*cmd, "--out", "DIR", "where to write (default: each job's folder)", o.outDir);
  addFlag(*cmd, "--groups", "also one plot per refined peak group", o.groups);
  addChoiceOption(*cmd, "--format", {"png", "svg", "both"}, "which images (default both)",
                  o.format);
  // The callback writes straight into `o`, so a bad size fails during parsing, before any job is
  // touched.
  addValueOption(*cmd, "--size", "WxH", "image size in pixels (default 1600x900)",
                 [&o](const std::string& v) { parseSize(v, o); });
  return cmd;
}

int plotCommand(const PlotOptions& o, std::ostream& out, std::ostream& err) {
  // Checked here rather than by the parser, so a missing folder is reported as a usage failure of
  // this command.
  if (o.dirs.empty()) usageFail(kCmd, "the job folder is missing");
  // Each job named, or found inside a folder of job folders, goes through plotJob; `err` and the
  // returned status come from forEachJob.
  const int status = forEachJob(kCmd, o.dirs, err, [&](const JobFolder& f) { plotJob(f, o, out); });
  // Release cairo's caches, so that a leak checker sees only what this
  // program owns.
  cairo_debug_reset_static_data();
  return status;
}

}  // namespace draveko::tool
