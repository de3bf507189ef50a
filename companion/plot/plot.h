// dravtool plot: finished jobs drawn as PNG and SVG with cairo: observed
// points over the calculated profile of every refined group, the
// background, the difference observed - calculated, and a tick for every
// reflection (clipped lines with a symbol of their own).
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "jobs/job_folder.h"

namespace CLI {
class App;
}

namespace draveko::tool {

// A reflection of the short list as the plot marks it.
struct PlotReflection {
  double twoTheta = 0.0;
  bool clipped = false;    // a negative height in the list: the measured top was clipped
  double halfWidth = 0.0;  // degrees, from the listing (0 when unknown)
};

// A fitted group of the profile decomposition, as its lines span it: from
// the lowest line's axial tail to the highest line's flank.
struct ProfileGroup {
  int number = 0;  // the listing's
  double from = 0.0, to = 0.0;
  bool converged = true;  // false: some line kept its detected values
};

// Everything one plot needs, on one intensity scale.
struct PlotData {
  // The analysis the run made, as its listing says: the peak search plots
  // its refined groups one curve each, the profile decomposition its
  // curves over the whole scan and its groups from its table.
  AnalysisMode mode = AnalysisMode::PeakSearch;
  std::string job, title;
  Curve observed;                  // measured (with background when `total`)
  Curve background;                // empty when the job has no .bgr
  std::vector<Curve> calculated;   // per refined group (with background when `total`)
  std::vector<Curve> difference;   // per refined group, observed - calculated
  // The listing's number of each refined group (its header "NN PEAKGROUP"),
  // parallel to `calculated`.
  std::vector<int> groupNumbers;
  std::vector<ProfileGroup> profileGroups;  // the profile decomposition's, by number
  std::vector<PlotReflection> reflections;  // every reflection of the .npr
  bool total = false;              // intensities include the background
  double yFactor = 1.0;            // the program's intensity to the axis' unit
  std::string yLabel;
  std::string source;              // where the observed curve comes from
};

// Reads the curve files, the reflection list and the listing of a
// finished job.
PlotData loadPlotData(const JobFolder& f);

// The refined groups of a listing that were plotted (the group header
// "NN PEAKGROUP   BEGIN ..." followed by its plot): each group's number
// and the two-theta of its first plotted point.
struct ListedGroup {
  int number = 0;
  double firstTwoTheta = 0.0;
};
std::vector<ListedGroup> plottedGroups(const std::filesystem::path& listing);

// The listing's number of each calculated segment: the plotted group that
// starts where the segment starts (the reference line, group 1, has no
// segment). Without a match for every segment, the segments are numbered
// in order.
std::vector<int> groupNumbersOf(const std::vector<Curve>& segments,
                                const std::vector<ListedGroup>& groups);

// One picture: the two-theta range and its heading.
struct View {
  double x0 = 0.0, x1 = 0.0;
  std::string heading;
  int group = 0;  // a group's view: the listing's number of the group
};
View wholePattern(const PlotData& d);
// One view per refined group, a little wider than the group: the peak
// search's calculated segments, the profile decomposition's groups.
std::vector<View> groupViews(const PlotData& d);

// The profile decomposition's groups from the listing's final table: each
// group's lines, from the lowest's axial tail (its reach) and four half
// widths below it to four half widths above the highest's K-alpha2
// companion (`dlol` the relative wavelength difference; 0: no K-alpha2).
std::vector<ProfileGroup> profileGroupsOf(const ProfileTable& table, double dlol);

// Where the panels of a picture of width x height lie: the main panel
// (observed, calculated, background), the strip of reflection ticks below
// it and the difference panel; all share left and width.
struct PlotFrame {
  double font;
  double left, width;
  double mainTop, mainHeight;
  double stripTop, stripHeight;
  double diffTop, diffHeight;
};
PlotFrame plotFrame(double width, double height);

// The largest |observed - calculated| in the view that sets the
// difference panel's scale: the points near a clipped line (within four
// half widths) are left out, where the fit rightly rises above the flat
// top. 0 when no point counts.
double differenceScale(const PlotData& d, const View& v);

enum class ImageKind { Png, Svg };
// Draws the view into the file (width x height pixels, or points for SVG;
// the SVG keeps its text as <text> elements).
void writePlot(const std::string& path, ImageKind kind, int width, int height, const PlotData& d,
               const View& v);

// The command line of plot.
struct PlotOptions {
  std::vector<std::string> dirs;  // job folders, or folders of job folders
  std::string outDir, format = "both";
  bool groups = false;
  int width = 1600, height = 900;
};
CLI::App* addPlotCommand(CLI::App& tool, PlotOptions& o);
// The pictures of one job as the options ask (its finished run required),
// one line on `out` saying what was written.
void plotJob(const JobFolder& f, const PlotOptions& o, std::ostream& out);
int plotCommand(const PlotOptions& o, std::ostream& out, std::ostream& err);

// The file names of the pictures plot draws for a job: "<stem>.png" and
// "<stem>-group-NN.png" (and .svg); true for a group picture.
bool isGroupPicture(const std::string& fileName, const std::string& stem);

}  // namespace draveko::tool
