// dravtool report: one static HTML page over many jobs, so that a
// laboratory sees the bad ones among a thousand at a glance. The page
// needs no server and no network: its style and script are inline, its
// links relative (it opens from the file system). A table of the jobs,
// sortable by any column (worst first when it opens): status, number of
// reflections, the quality figures of export (jobs/quality.h), the scan range,
// the radiation, and links to each job's overview plot, group plots,
// reflection list and listing. A job of the profile decomposition says so
// under its status.
#pragma once
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job_folder.h"
#include "jobs/quality.h"

namespace CLI {
class App;
}

namespace draveko::tool {

// A picture of a job (its path) and, for a group picture, the group's
// number in the listing.
struct JobPicture {
  std::filesystem::path path;
  int group = 0;  // 0: the whole pattern
};

// One row of the page: what a job's files say about it.
struct JobSummary {
  std::filesystem::path folder;
  std::string job, title;
  RunStatus status;
  int reflections = -1;               // -1: no reflection list
  std::optional<JobQuality> quality;  // when the curve files are kept
  std::optional<ScanRange> range;
  std::string radiation;              // e.g. "Cu K-alpha1+2", "film"
  // The analysis: the run's as its listing says, else the one the
  // parameters ask for.
  AnalysisMode mode = AnalysisMode::PeakSearch;
  std::optional<JobPicture> overview;
  std::vector<JobPicture> groups;
  std::filesystem::path reflectionList;  // JOB-reflections.csv, else JOB.npr; empty: none
  std::filesystem::path listing;         // JOB.npo; empty: none
  std::string problem;                   // what could not be read or drawn
};

// Reads the summary of a job from its files.
JobSummary summarizeJob(const JobFolder& f);

// The page over the jobs, its links relative to `pageDir`.
std::string reportPage(const std::vector<JobSummary>& jobs, const std::filesystem::path& pageDir,
                       const std::string& heading);

// The command line of report.
struct ReportOptions {
  std::vector<std::string> dirs;  // job folders, or folders of job folders
  std::string out = "report.html";
  std::string heading = "draveko jobs";
  bool draw = true;     // draw a missing or outdated overview plot (PNG)
  bool groups = false;  // and the group plots
};
CLI::App* addReportCommand(CLI::App& tool, ReportOptions& o);
int reportCommand(const ReportOptions& o, std::ostream& out, std::ostream& err);

}  // namespace draveko::tool
