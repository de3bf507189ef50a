// dravtool plot: the curves of a finished job assembled on one scale
// (observed - calculated equals the program's difference curve), the
// groups found in the curve files, and pictures whose pixels show the
// calculated profile where the reflections are and nowhere else.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "companion_support.h"
#include "job_folder.h"
#include "plot.h"
#include "tool.h"

// Under the leak checker of a sanitizer build: fontconfig, reached through
// cairo, keeps a few allocations to the end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace draveko {
namespace {

using testing::ScratchDir;
using tool::Curve;

// All y values are 1, so only the x spacing decides the groups.
Curve curve(std::vector<double> x) {
  Curve c;
  c.x = std::move(x);
  c.y.assign(c.x.size(), 1.0);
  return c;
}

// A group ends where the x step changes or the next x does not go forward: a repeated 1.02 starts
// a new group, and a lone point forms a group of one.
TEST(PlotData, CurveFilesSplitIntoTheirGroups) {
  struct Case {
    const char* name;
    std::vector<double> x;
    std::vector<size_t> sizes;
  };
  const Case cases[] = {
      {"one group", {1.00, 1.01, 1.02, 1.03}, {4}},
      {"gap", {1.00, 1.01, 1.02, 2.00, 2.01}, {3, 2}},
      {"plot step 2, then 1", {1.00, 1.02, 1.04, 1.30, 1.31, 1.32}, {3, 3}},
      {"groups touching, back step", {1.00, 1.01, 1.02, 1.02, 1.03}, {3, 2}},
      {"lone point then a group", {1.00, 3.00, 3.01, 3.02}, {1, 3}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<Curve> s = tool::splitSegments(curve(c.x));
    std::vector<size_t> sizes;
    for (const Curve& x : s) sizes.push_back(x.x.size());
    EXPECT_EQ(sizes, c.sizes) << c.name;
  }
  // Interpolation inside and beyond the ends.
  Curve b;
  b.x = {10.0, 12.0, 14.0};
  b.y = {5.0, 7.0, 3.0};
  // Linear between neighbours: 11 lies halfway from 5 to 7, giving 6; 13.5 lies three quarters of
  // the way from 7 to 3, giving 4.
  EXPECT_DOUBLE_EQ(tool::interpolate(b, 11.0), 6.0);
  EXPECT_DOUBLE_EQ(tool::interpolate(b, 13.5), 4.0);
  // Beyond the ends the value of the nearest end point is kept: 9 gives 5 and 20 gives 3.
  EXPECT_DOUBLE_EQ(tool::interpolate(b, 9.0), 5.0);
  EXPECT_DOUBLE_EQ(tool::interpolate(b, 20.0), 3.0);
}

// One finished job is shared by every test of the suite: built once before the first test and
// deleted after the last.
class FinishedJob : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir();
    status_ = testing::finishedJob(dir_->dir() / "diffr", "diffractometer", "DIFFR");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // A failed build fails each test here instead of letting it read a half-written folder.
  void SetUp() override { ASSERT_EQ(status_, 0); }
  static ScratchDir* dir_;
  static int status_;
};
ScratchDir* FinishedJob::dir_ = nullptr;
// -1 until SetUpTestSuite has run the job.
int FinishedJob::status_ = -1;

TEST_F(FinishedJob, CurvesShareOneScale) {
  const tool::JobFolder f = tool::openJobFolder((dir_->dir() / "diffr").string());
  const tool::PlotData d = tool::loadPlotData(f);
  const tool::ShortList s = tool::readShortList(f.file(".npr"));
  ASSERT_TRUE(d.total);
  EXPECT_EQ(d.yLabel, "counts");
  // The transformation scaled the largest count to 100.
  const std::vector<float> counts = *tool::readDiffractometerCounts(f.file(".npi"));
  // With a largest count of 5000 the factor is 50, which turns the transformed scale of 0 to 100
  // back into counts.
  EXPECT_DOUBLE_EQ(d.yFactor, *std::max_element(counts.begin(), counts.end()) / 100.0);
  EXPECT_EQ(d.reflections.size(), static_cast<size_t>(s.count));

  // Observed = corrected signal + background; observed - calculated is the
  // program's own difference curve, point by point.
  const Curve obs = *tool::readCurve(f.file(".obs"));
  const Curve bgr = *tool::readCurve(f.file(".bgr"));
  ASSERT_EQ(d.observed.x.size(), obs.x.size());
  // Every 97th point is checked; observed is the corrected signal plus the background interpolated
  // at the same x, times the factor.
  for (size_t i = 0; i < obs.x.size(); i += 97)
    ASSERT_NEAR(d.observed.y[i], (obs.y[i] + tool::interpolate(bgr, obs.x[i])) * d.yFactor, 1e-6);
  ASSERT_EQ(d.calculated.size(), d.difference.size());
  ASSERT_GE(d.calculated.size(), 10u);
  size_t compared = 0;
  for (size_t g = 0; g < d.calculated.size(); ++g) {
    const Curve& c = d.calculated[g];
    const Curve& x = d.difference[g];
    ASSERT_EQ(c.x, x.x) << g;
    for (size_t i = 0; i < c.x.size(); ++i) {
      const double o = tool::interpolate(d.observed, c.x[i]);
      // The tolerance is scaled by yFactor because the curves are in counts.
      EXPECT_NEAR(o - c.y[i], x.y[i], 0.0021 * d.yFactor) << "group " << g << " at " << c.x[i];
      ++compared;
    }
  }
  EXPECT_GT(compared, 500u);
  // Every reflection of some height lies inside a refined group (weak
  // groups are estimated without a profile and have no curve).
  size_t strong = 0;
  for (const tool::ShortReflection& r : s.rows) {
    // Short list heights are percentages of the strongest line; weaker lines may belong to groups
    // estimated without a profile.
    if (r.height < 10.0) continue;
    const bool inside = std::any_of(d.calculated.begin(), d.calculated.end(), [&](const Curve& c) {
      return r.twoTheta >= c.x.front() && r.twoTheta <= c.x.back();
    });
    EXPECT_TRUE(inside) << r.twoTheta;
    ++strong;
  }
  EXPECT_GE(strong, 15u);
}

// Counts the red pixels of the calculated profile in columns x0..x1 of the
// main panel.
int redPixels(cairo_surface_t* img, int x0, int x1, int y0, int y1) {
  const int stride = cairo_image_surface_get_stride(img);
  const unsigned char* data = cairo_image_surface_get_data(img);
  int n = 0;
  for (int y = std::max(0, y0); y < y1; ++y)
    for (int x = std::max(0, x0); x <= x1; ++x) {
      uint32_t p = 0;
      // memcpy reads the pixel without assuming the row data is aligned for a 32-bit load.
      std::memcpy(&p, data + y * stride + 4 * x, 4);
      const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      if (r > 180 && g < 90 && b < 90) ++n;
    }
  return n;
}

TEST_F(FinishedJob, PictureShowsTheProfileAtTheReflections) {
  const tool::JobFolder f = tool::openJobFolder((dir_->dir() / "diffr").string());
  const tool::PlotData d = tool::loadPlotData(f);
  const tool::View v = tool::wholePattern(d);
  const int W = 1600, H = 900;
  const std::string png = (dir_->dir() / "whole.png").string();
  tool::writePlot(png, tool::ImageKind::Png, W, H, d, v);

  cairo_surface_t* img = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(img), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(img), W);
  EXPECT_EQ(cairo_image_surface_get_height(img), H);
  const tool::PlotFrame fr = tool::plotFrame(W, H);
  // Maps a two-theta value to its pixel column inside the plot frame.
  auto px = [&](double x) { return static_cast<int>(fr.left + (x - v.x0) / (v.x1 - v.x0) * fr.width); };
  const int top = static_cast<int>(fr.mainTop), bottom = static_cast<int>(fr.mainTop + fr.mainHeight);
  // The legend sits in the top right corner: look left of it.
  const int legendLeft = static_cast<int>(fr.left + 0.65 * fr.width);
  int seen = 0;
  for (const tool::ShortReflection& x : tool::readShortList(f.file(".npr")).rows) {
    const double r = x.twoTheta;
    if (px(r) > legendLeft || x.height < 10.0) continue;
    // A window five columns wide around each reflection must hold more than three red pixels.
    EXPECT_GT(redPixels(img, px(r) - 2, px(r) + 2, top, bottom), 3) << "reflection at " << r;
    ++seen;
  }
  EXPECT_GE(seen, 5);
  // Between two groups far apart there is no calculated profile.
  double widest = 0.0, middle = 0.0;
  // Finds the widest gap between neighbouring groups that lies left of the legend, and its
  // midpoint.
  for (size_t g = 0; g + 1 < d.calculated.size(); ++g) {
    const double gapFrom = d.calculated[g].x.back(), gapTo = d.calculated[g + 1].x.front();
    if (gapTo - gapFrom > widest && px(gapTo) < legendLeft) {
      widest = gapTo - gapFrom;
      middle = 0.5 * (gapFrom + gapTo);
    }
  }
  ASSERT_GT(widest, 1.0);
  // A window eleven columns wide at the gap's midpoint must hold no red pixel at all.
  EXPECT_EQ(redPixels(img, px(middle) - 5, px(middle) + 5, top, bottom), 0);
  cairo_surface_destroy(img);
}

TEST_F(FinishedJob, CommandWritesWholeAndGroupPictures) {
  const testing::ToolRun r =
      testing::dravtool(dir_->dir(), "plot diffr --groups --out pictures --size 1200x700");
  ASSERT_EQ(r.status, 0) << r.err;
  const tool::PlotData d = tool::loadPlotData(tool::openJobFolder((dir_->dir() / "diffr").string()));
  const auto pics = dir_->dir() / "pictures";
  EXPECT_TRUE(std::filesystem::exists(pics / "DIFFR.png"));
  const std::string svg = testing::slurp(pics / "DIFFR.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("width=\"1200"), std::string::npos);
  char name[32];
  // Group pictures are numbered from 01 in two digits: the last group's file must exist and the
  // one after it must not, so there is exactly one per calculated group.
  std::snprintf(name, sizeof name, "DIFFR-group-%02zu.png", d.calculated.size());
  EXPECT_TRUE(std::filesystem::exists(pics / name));
  std::snprintf(name, sizeof name, "DIFFR-group-%02zu.png", d.calculated.size() + 1);
  EXPECT_FALSE(std::filesystem::exists(pics / name));
  cairo_surface_t* img = cairo_image_surface_create_from_png((pics / "DIFFR-group-01.png").c_str());
  EXPECT_EQ(cairo_image_surface_get_width(img), 1200);
  cairo_surface_destroy(img);

  // One group's view holds that group and a margin on both sides.
  const std::vector<tool::View> views = tool::groupViews(d);
  ASSERT_EQ(views.size(), d.calculated.size());
  EXPECT_LT(views[0].x0, d.calculated[0].x.front());
  EXPECT_GT(views[0].x1, d.calculated[0].x.back());
  EXPECT_NE(views[0].heading.find("refined group 1 of"), std::string::npos);
}

TEST(Plot, FilmJobAndBadFolders) {
  ScratchDir d;
  ASSERT_EQ(testing::finishedJob(d.dir() / "film", "film", "FILM"), 0);
  testing::ToolRun r = testing::dravtool(d.dir(), "plot film --format png");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(d.exists("film/FILM.png"));
  EXPECT_FALSE(d.exists("film/FILM.svg"));
  const tool::PlotData fd = tool::loadPlotData(tool::openJobFolder(d.path("film")));
  EXPECT_EQ(fd.yLabel, "intensity");
  // Film data is not rescaled: the factor stays 1.
  EXPECT_EQ(fd.yFactor, 1.0);

  std::filesystem::create_directories(d.dir() / "nocurves");
  d.write("nocurves/draveko.mem", "NC\r\n");
  std::filesystem::create_directories(d.dir() / "badcurve");
  d.write("badcurve/draveko.mem", "BC\r\n");
  d.write("badcurve/BC.obs", "    10.000          1.000\r\n    10.010      oops\r\n");
  // A plain file where the output folder should be, so writing the picture fails with status 3.
  d.write("notadir", "x");
  const testing::FailingCommand cases[] = {
      {"plot nocurves", 1, "nothing to plot in nocurves"},
      {"plot badcurve", 1, "badcurve/BC.obs, record 2: not a curve record"},
      {"plot film --size 10x10", 2, "--size must lie between 400 and 8000"},
      {"plot film --size big", 2, "--size needs WxH"},
      {"plot film --format gif", 2, "png, svg or both"},
      {"plot film --out notadir", 3, "cannot write notadir/FILM.png"},
  };
  testing::expectFailures(d.dir(), cases);
}

}  // namespace
}  // namespace draveko
