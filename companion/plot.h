// dravtool plot: a finished job drawn as PNG and SVG with cairo: observed,
// calculated, background, difference and a tick for every reflection.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "job_folder.h"

namespace draveko::tool {

extern const char* const kPlotHelp;

// Everything one plot needs, on one intensity scale.
struct PlotData {
  std::string job, title;
  Curve observed;                  // measured (with background when `total`)
  Curve background;                // empty when the job has no .bgr
  std::vector<Curve> calculated;   // per refined group (with background when `total`)
  std::vector<Curve> difference;   // per refined group, observed - calculated
  std::vector<double> reflections; // two-theta of every reflection of the .npr
  bool total = false;              // intensities include the background
  double yFactor = 1.0;            // the program's intensity to the axis' unit
  std::string yLabel;
  std::string source;              // where the observed curve comes from
};

// Reads the curve files and the reflection list of a finished job.
PlotData loadPlotData(const JobFolder& f);

// One picture: the two-theta range and its heading.
struct View {
  double x0 = 0.0, x1 = 0.0;
  std::string heading;
};
View wholePattern(const PlotData& d);
// One view per refined group, a little wider than the group.
std::vector<View> groupViews(const PlotData& d);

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

enum class ImageKind { Png, Svg };
// Draws the view into the file (width x height pixels, or points for SVG).
void writePlot(const std::string& path, ImageKind kind, int width, int height, const PlotData& d,
               const View& v);

int plotCommand(const std::vector<std::string>& args, std::ostream& out);

}  // namespace draveko::tool
