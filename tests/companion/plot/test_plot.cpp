// dravtool plot: the curves of a finished job assembled on one scale
// (observed - calculated equals the program's difference curve), the
// groups found in the curve files, and pictures whose pixels show the
// calculated profile where the reflections are and nowhere else.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "companion/companion_support.h"
#include "jobs/job_folder.h"
#include "plot/plot.h"
#include "common/tool.h"

// Under the leak checker of a sanitizer build: fontconfig, reached through
// cairo, keeps a few allocations to the end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace draveko {
namespace {

using testing::ScratchDir;
using tool::Curve;

Curve curve(std::vector<double> x) {
  Curve c;
  c.x = std::move(x);
  c.y.assign(c.x.size(), 1.0);
  return c;
}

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
  EXPECT_DOUBLE_EQ(tool::interpolate(b, 11.0), 6.0);
  EXPECT_DOUBLE_EQ(tool::interpolate(b, 13.5), 4.0);
  EXPECT_DOUBLE_EQ(tool::interpolate(b, 9.0), 5.0);
  EXPECT_DOUBLE_EQ(tool::interpolate(b, 20.0), 3.0);
}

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
  void SetUp() override { ASSERT_EQ(status_, 0); }
  static ScratchDir* dir_;
  static int status_;
};
ScratchDir* FinishedJob::dir_ = nullptr;
int FinishedJob::status_ = -1;

TEST_F(FinishedJob, CurvesShareOneScale) {
  const tool::JobFolder f = tool::openJobFolder((dir_->dir() / "diffr").string());
  const tool::PlotData d = tool::loadPlotData(f);
  const tool::ShortList s = tool::readShortList(f.file(".npr"));
  ASSERT_TRUE(d.total);
  EXPECT_EQ(d.yLabel, "counts");
  // The transformation scaled the largest count to 100.
  const std::vector<float> counts = *tool::readDiffractometerCounts(f.file(".npi"));
  const double countsPerUnit = *std::max_element(counts.begin(), counts.end()) / 100.0;
  EXPECT_NEAR(d.yFactor, countsPerUnit, 1e-6 * countsPerUnit);
  EXPECT_EQ(d.reflections.size(), static_cast<size_t>(s.count));

  // Observed = corrected signal + background; observed - calculated is the
  // program's own difference curve, point by point.
  const Curve obs = *tool::readCurve(f.file(".obs"));
  const Curve bgr = *tool::readCurve(f.file(".bgr"));
  ASSERT_EQ(d.observed.x.size(), obs.x.size());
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
      EXPECT_NEAR(o - c.y[i], x.y[i], 0.0021 * d.yFactor) << "group " << g << " at " << c.x[i];
      ++compared;
    }
  }
  EXPECT_GT(compared, 500u);
  // Every reflection of some height lies inside a refined group (weak
  // groups are estimated without a profile and have no curve).
  size_t strong = 0;
  for (const tool::ShortReflection& r : s.rows) {
    if (r.height < 10.0) continue;
    const bool inside = std::any_of(d.calculated.begin(), d.calculated.end(), [&](const Curve& c) {
      return r.twoTheta >= c.x.front() && r.twoTheta <= c.x.back();
    });
    EXPECT_TRUE(inside) << r.twoTheta;
    ++strong;
  }
  EXPECT_GE(strong, 15u);
}

// Pixels of one colour within a rectangle of the picture.
int pixelsLike(cairo_surface_t* img, int x0, int x1, int y0, int y1,
               bool (*like)(int r, int g, int b)) {
  const int stride = cairo_image_surface_get_stride(img);
  const unsigned char* data = cairo_image_surface_get_data(img);
  int n = 0;
  for (int y = std::max(0, y0); y < y1; ++y)
    for (int x = std::max(0, x0); x <= x1; ++x) {
      uint32_t p = 0;
      std::memcpy(&p, data + y * stride + 4 * x, 4);
      if (like((p >> 16) & 255, (p >> 8) & 255, p & 255)) ++n;
    }
  return n;
}

bool observedGrey(int r, int g, int b) { return r < 80 && g < 80 && b < 80; }
bool fitRed(int r, int g, int b) { return r > 180 && g < 90 && b < 90; }
bool clippedOrange(int r, int g, int b) { return r > 200 && g > 100 && g < 180 && b < 60; }

// Counts the red pixels of the calculated profile in columns x0..x1 of the
// main panel.
int redPixels(cairo_surface_t* img, int x0, int x1, int y0, int y1) {
  return pixelsLike(img, x0, x1, y0, y1, fitRed);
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
  auto px = [&](double x) { return static_cast<int>(fr.left + (x - v.x0) / (v.x1 - v.x0) * fr.width); };
  const int top = static_cast<int>(fr.mainTop), bottom = static_cast<int>(fr.mainTop + fr.mainHeight);
  // The legend sits in the top right corner: look left of it.
  const int legendLeft = static_cast<int>(fr.left + 0.65 * fr.width);
  int seen = 0;
  for (const tool::ShortReflection& x : tool::readShortList(f.file(".npr")).rows) {
    const double r = x.twoTheta;
    if (px(r) > legendLeft || x.height < 10.0) continue;
    EXPECT_GT(redPixels(img, px(r) - 2, px(r) + 2, top, bottom), 3) << "reflection at " << r;
    ++seen;
  }
  EXPECT_GE(seen, 5);
  // Between two groups far apart there is no calculated profile.
  double widest = 0.0, middle = 0.0;
  for (size_t g = 0; g + 1 < d.calculated.size(); ++g) {
    const double gapFrom = d.calculated[g].x.back(), gapTo = d.calculated[g + 1].x.front();
    if (gapTo - gapFrom > widest && px(gapTo) < legendLeft) {
      widest = gapTo - gapFrom;
      middle = 0.5 * (gapFrom + gapTo);
    }
  }
  ASSERT_GT(widest, 1.0);
  EXPECT_EQ(redPixels(img, px(middle) - 5, px(middle) + 5, top, bottom), 0);
  cairo_surface_destroy(img);
}

// The first peak position in degrees of group `number`'s "END" record in
// degrees (the second END record after its header), read from the listing.
std::optional<double> firstPeakOfGroup(const std::vector<std::string>& listing, int number) {
  char header[16];
  std::snprintf(header, sizeof header, "0%3d PEAKGROUP", number);
  bool inGroup = false;
  int ends = 0;
  for (const std::string& r : listing) {
    if (r.rfind("0", 0) == 0 && r.find(" PEAKGROUP   BEGIN") == 4) {
      inGroup = r.rfind(header, 0) == 0;
      ends = 0;
    } else if (inGroup && r.rfind(" END ", 0) == 0 && ++ends == 2) {
      return std::stod(r.substr(29, 9));
    }
  }
  return std::nullopt;
}

TEST_F(FinishedJob, CommandWritesWholeAndGroupPicturesNamedAsTheListing) {
  const auto pics = dir_->dir() / "pictures";
  std::filesystem::create_directories(pics);
  // The group pictures of an earlier plot go; other files stay.
  for (const char* old : {"DIFFR-group-99.png", "DIFFR-group-99.svg", "DIFFR-group-7x.png",
                          "OTHER-group-01.png"})
    dir_->write(std::string("pictures/") + old, "old");
  const testing::ToolRun r =
      testing::dravtool(dir_->dir(), "plot diffr --groups --out pictures --size 1200x700");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(pics / "DIFFR-group-99.png"));
  EXPECT_FALSE(std::filesystem::exists(pics / "DIFFR-group-99.svg"));
  EXPECT_TRUE(std::filesystem::exists(pics / "DIFFR-group-7x.png"));
  EXPECT_TRUE(std::filesystem::exists(pics / "OTHER-group-01.png"));

  const tool::JobFolder f = tool::openJobFolder((dir_->dir() / "diffr").string());
  const tool::PlotData d = tool::loadPlotData(f);
  EXPECT_TRUE(std::filesystem::exists(pics / "DIFFR.png"));
  const std::string svg = testing::slurp(pics / "DIFFR.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("width=\"1200"), std::string::npos);

  // Each refined group's picture carries its number in the listing: the
  // listing's group of that number refined its peaks inside the picture's
  // curve. Groups the listing left unrefined make the numbers skip.
  const std::vector<std::string> listing = testing::splitRecords(testing::slurp(f.file(".npo")));
  ASSERT_EQ(d.groupNumbers.size(), d.calculated.size());
  size_t skipped = 0;
  for (size_t k = 0; k < d.calculated.size(); ++k) {
    const int n = d.groupNumbers[k];
    char name[32];
    std::snprintf(name, sizeof name, "DIFFR-group-%02d.png", n);
    EXPECT_TRUE(std::filesystem::exists(pics / name)) << name;
    const std::optional<double> peak = firstPeakOfGroup(listing, n);
    ASSERT_TRUE(peak.has_value()) << "group " << n;
    EXPECT_GE(*peak, d.calculated[k].x.front()) << "group " << n;
    EXPECT_LE(*peak, d.calculated[k].x.back()) << "group " << n;
    if (n != static_cast<int>(k) + 2) ++skipped;  // group 1, the reference line, has no curve
  }
  EXPECT_GT(skipped, 0u) << "the generated job leaves some groups unrefined";
  cairo_surface_t* img = cairo_image_surface_create_from_png(
      (pics / ("DIFFR-group-" + std::string(d.groupNumbers[0] < 10 ? "0" : "") +
               std::to_string(d.groupNumbers[0]) + ".png")).c_str());
  EXPECT_EQ(cairo_image_surface_get_width(img), 1200);
  cairo_surface_destroy(img);

  // One group's view holds that group and a margin on both sides.
  const std::vector<tool::View> views = tool::groupViews(d);
  ASSERT_EQ(views.size(), d.calculated.size());
  EXPECT_LT(views[0].x0, d.calculated[0].x.front());
  EXPECT_GT(views[0].x1, d.calculated[0].x.back());
  EXPECT_NE(views[0].heading.find("peak group " + std::to_string(d.groupNumbers[0]) + " of the listing"),
            std::string::npos)
      << views[0].heading;
}

// The SVG keeps its words as text: the heading, the axis titles and the
// reflection labels are <text> elements, and no letter is drawn as an
// outline.
TEST_F(FinishedJob, SvgTextIsText) {
  const tool::JobFolder f = tool::openJobFolder((dir_->dir() / "diffr").string());
  const tool::PlotData d = tool::loadPlotData(f);
  const std::string path = (dir_->dir() / "text.svg").string();
  tool::writePlot(path, tool::ImageKind::Svg, 1600, 900, d, tool::wholePattern(d));
  const std::string svg = testing::slurp(path);
  auto hasText = [&](const std::string& words) {
    return svg.find(">" + words + "</text>") != std::string::npos;
  };
  EXPECT_TRUE(hasText(tool::wholePattern(d).heading)) << svg.substr(0, 2000);
  EXPECT_TRUE(hasText("2\u03b8 (degrees)"));
  EXPECT_TRUE(hasText("counts"));
  EXPECT_TRUE(hasText("obs - calc"));
  char tick[32];
  std::snprintf(tick, sizeof tick, "%.3f", d.reflections.front().twoTheta);
  EXPECT_TRUE(hasText(tick)) << tick;
  EXPECT_EQ(svg.find("glyph"), std::string::npos) << "letters drawn as outlines";
  // Labels written upwards stay upwards.
  EXPECT_NE(svg.find("transform=\"rotate(-90.00"), std::string::npos);
  EXPECT_LT(svg.find("<text"), svg.rfind("</svg>"));
  // The peak search names no mode: its pictures are as they always were.
  EXPECT_EQ(svg.find("profile decomposition"), std::string::npos);
}

// The profile decomposition's groups as its table lists them: a group
// spans its lines, from the lowest's axial tail to the highest's K-alpha2
// companion, four half widths beyond; a line whose group did not converge
// marks the group.
TEST(PlotData, ProfileGroupsSpanTheirLinesTailsAndCompanions) {
  tool::ProfileTable t;
  auto line = [](int n, double twoTheta, double hw, double reach, int group, int fitted) {
    tool::ProfileReflection r;
    r.line = n;
    r.twoTheta = twoTheta;
    r.halfWidth = hw;
    r.reach = reach;
    r.group = group;
    r.fitted = fitted;
    return r;
  };
  t.rows = {line(1, 20.0, 0.02, 0.2, 1, 1), line(2, 20.3, 0.03, 0.1, 1, 1),
            line(3, 60.0, 0.05, -0.01, 2, 0)};
  const std::vector<tool::ProfileGroup> none = tool::profileGroupsOf(t, 0.0);
  ASSERT_EQ(none.size(), 2u);
  EXPECT_EQ(none[0].number, 1);
  EXPECT_DOUBLE_EQ(none[0].from, 20.0 - 0.2 - 4 * 0.02);  // the tail below the lowest line
  EXPECT_DOUBLE_EQ(none[0].to, 20.3 + 4 * 0.03);
  EXPECT_TRUE(none[0].converged);
  EXPECT_DOUBLE_EQ(none[1].from, 60.0 - 4 * 0.05);
  EXPECT_DOUBLE_EQ(none[1].to, 60.0 + 0.01 + 4 * 0.05);  // a tail above reaches up
  EXPECT_FALSE(none[1].converged);
  // With Cu's K-alpha2 (DLOL 0.00248) the companion of 60 degrees lies
  // 0.164 degrees higher.
  const std::vector<tool::ProfileGroup> cu = tool::profileGroupsOf(t, 0.00248);
  EXPECT_NEAR(cu[1].to - none[1].to, 0.164, 0.001);
  EXPECT_DOUBLE_EQ(cu[0].from, none[0].from);
}

// A job of the profile decomposition: its curves cover the whole scan (one
// calculated and one difference curve), its group pictures are its
// groups, named by their numbers in the listing, each holding its lines,
// and its pictures name the mode.
TEST(Plot, AProfileJobIsDrawnOverTheWholeScanWithItsGroups) {
  ScratchDir d;
  ASSERT_EQ(testing::finishedProfileJob(d.dir() / "diffr", "diffractometer", "DIFFR"), 0);
  const tool::JobFolder f = tool::openJobFolder((d.dir() / "diffr").string());
  const tool::PlotData p = tool::loadPlotData(f);
  EXPECT_EQ(p.mode, AnalysisMode::ProfileDecomposition);
  const std::optional<tool::ScanRange> range = tool::scanRange(f, true);
  ASSERT_TRUE(range.has_value());
  ASSERT_EQ(p.calculated.size(), 1u);
  ASSERT_EQ(p.difference.size(), 1u);
  for (const Curve* c : {&p.observed, &p.calculated[0], &p.difference[0], &p.background}) {
    EXPECT_NEAR(c->x.front(), range->from, 1e-3);
    EXPECT_NEAR(c->x.back(), range->to, 1e-3);
    EXPECT_EQ(c->x.size(), range->steps);
  }

  const tool::ProfileTable table = tool::readProfileReflections(f.file(".npo"));
  ASSERT_FALSE(p.profileGroups.empty());
  EXPECT_EQ(p.profileGroups.back().number, table.rows.back().group);
  for (const tool::ProfileReflection& r : table.rows) {
    const auto g = std::find_if(p.profileGroups.begin(), p.profileGroups.end(),
                                [&](const tool::ProfileGroup& x) { return x.number == r.group; });
    ASSERT_NE(g, p.profileGroups.end()) << r.twoTheta;
    EXPECT_GT(r.twoTheta, g->from) << r.twoTheta;
    EXPECT_LT(r.twoTheta, g->to) << r.twoTheta;
  }
  const std::vector<tool::View> views = tool::groupViews(p);
  ASSERT_EQ(views.size(), p.profileGroups.size());
  for (size_t k = 0; k < views.size(); ++k) {
    EXPECT_EQ(views[k].group, p.profileGroups[k].number);
    EXPECT_NE(views[k].heading.find("group " + std::to_string(views[k].group) +
                                    " of the profile decomposition"),
              std::string::npos)
        << views[k].heading;
  }

  const testing::ToolRun r = testing::dravtool(d.dir(), "plot diffr --groups --format svg");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const tool::ProfileGroup& g : p.profileGroups) {
    char name[32];
    std::snprintf(name, sizeof name, "DIFFR-group-%02d.svg", g.number);
    EXPECT_TRUE(std::filesystem::exists(d.dir() / "diffr" / name)) << name;
  }
  const std::string svg = testing::slurp(d.dir() / "diffr" / "DIFFR.svg");
  EXPECT_NE(svg.find("; profile decomposition (analysis mode 2)</text>"), std::string::npos);
  EXPECT_NE(svg.find(">calculated (profile decomposition) + background</text>"),
            std::string::npos);
}

// A made-up job: one line (observed = calculated: a perfect fit) at 20
// degrees over a flat background, and a clipped line at 30 degrees whose
// difference is large; `points` steps from 15 to 35 degrees.
tool::PlotData madeUpJob(size_t points) {
  tool::PlotData d;
  d.job = "MADE";
  d.yLabel = "counts";
  d.source = "made up";
  tool::Curve calc, diff;
  for (size_t i = 0; i < points; ++i) {
    const double x = 15.0 + 20.0 * static_cast<double>(i) / static_cast<double>(points - 1);
    const double y = 100.0 / (1.0 + std::pow((x - 20.0) / 0.3, 2.0));
    d.observed.x.push_back(x);
    d.observed.y.push_back(y);
    calc.x.push_back(x);
    calc.y.push_back(y);
    diff.x.push_back(x);
    // Small residuals everywhere, a large one at the clipped line's top.
    diff.y.push_back(std::fabs(x - 30.0) < 0.05 ? -400.0 : 2.0 * std::sin(x * 7.0));
  }
  d.calculated = {calc};
  d.difference = {diff};
  d.groupNumbers = {2};
  d.reflections = {{20.0, false, 0.3}, {30.0, true, 0.05}};
  return d;
}


// The observed points lie over the fit: where they agree, the observed
// curve (a line in a dense view, markers in a sparse one) shows, and the
// fit still shows beside it.
TEST(Plot, ObservedPointsAreDrawnOverTheFit) {
  ScratchDir dir;
  for (size_t points : {2001u, 41u}) {
    const tool::PlotData d = madeUpJob(points);
    tool::View v = tool::wholePattern(d);
    const std::string png = dir.path("fit" + std::to_string(points) + ".png");
    tool::writePlot(png, tool::ImageKind::Png, 1600, 900, d, v);
    cairo_surface_t* img = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(img), CAIRO_STATUS_SUCCESS);
    const tool::PlotFrame fr = tool::plotFrame(1600, 900);
    // The line's flank, left of the legend: between 17 and 19.5 degrees.
    auto px = [&](double x) { return static_cast<int>(fr.left + (x - v.x0) / (v.x1 - v.x0) * fr.width); };
    const int top = static_cast<int>(fr.mainTop) + 2, bottom = static_cast<int>(fr.mainTop + fr.mainHeight) - 2;
    EXPECT_GT(pixelsLike(img, px(17.0), px(19.5), top, bottom, observedGrey), 30) << points << " points";
    EXPECT_GT(pixelsLike(img, px(17.0), px(19.5), top, bottom, fitRed), 30) << points << " points";
    cairo_surface_destroy(img);
  }
}

// A clipped line: its own mark in the reflection strip, and its large
// difference left out of the difference panel's scale.
TEST(Plot, ClippedLinesAreMarkedAndLeftOutOfTheDifferenceScale) {
  ScratchDir dir;
  tool::PlotData d = madeUpJob(2001);
  const tool::View v = tool::wholePattern(d);
  EXPECT_NEAR(tool::differenceScale(d, v), 2.0, 0.01);
  // Not clipped, the same line sets the scale.
  d.reflections[1].clipped = false;
  EXPECT_DOUBLE_EQ(tool::differenceScale(d, v), 400.0);
  d.reflections[1].clipped = true;

  const std::string png = dir.path("clipped.png");
  tool::writePlot(png, tool::ImageKind::Png, 1600, 900, d, v);
  cairo_surface_t* img = cairo_image_surface_create_from_png(png.c_str());
  const tool::PlotFrame fr = tool::plotFrame(1600, 900);
  auto px = [&](double x) { return static_cast<int>(fr.left + (x - v.x0) / (v.x1 - v.x0) * fr.width); };
  const int stripTop = static_cast<int>(fr.stripTop), stripBottom = static_cast<int>(fr.stripTop + fr.stripHeight);
  EXPECT_GT(pixelsLike(img, px(30.0) - 10, px(30.0) + 10, stripTop, stripBottom, clippedOrange), 20);
  EXPECT_EQ(pixelsLike(img, px(20.0) - 10, px(20.0) + 10, stripTop, stripBottom, clippedOrange), 0);
  cairo_surface_destroy(img);
}

// The film job has saturated lines: the difference panel's scale leaves
// their neighbourhood out.
TEST(Plot, FilmJobsClippedLinesSetNoScale) {
  ScratchDir d;
  ASSERT_EQ(testing::finishedJob(d.dir() / "film", "film", "FILM"), 0);
  const tool::PlotData fd = tool::loadPlotData(tool::openJobFolder(d.path("film")));
  const size_t clipped = static_cast<size_t>(std::count_if(
      fd.reflections.begin(), fd.reflections.end(), [](const tool::PlotReflection& r) { return r.clipped; }));
  EXPECT_GT(clipped, 0u);
  const tool::View v = tool::wholePattern(fd);
  double largest = 0.0;
  for (const tool::Curve& c : fd.difference)
    for (double y : c.y) largest = std::max(largest, std::fabs(y));
  const double scale = tool::differenceScale(fd, v);
  EXPECT_GT(scale, 0.0);
  EXPECT_LT(scale, largest) << "the clipped tops' residuals are the largest";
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
  EXPECT_EQ(fd.yFactor, 1.0);

  std::filesystem::create_directories(d.dir() / "notrun");
  d.write("notrun/draveko.mem", "NR\r\n");
  d.write("notrun/NR.fix", "NR\r\n");
  // Finished runs (a listing without a failure note) that kept no curves,
  // or a damaged one.
  std::filesystem::create_directories(d.dir() / "nocurves");
  d.write("nocurves/draveko.mem", "NC\r\n");
  d.write("nocurves/NC.npo", " END OF PEAK FINDING ROUTINE\r\n");
  std::filesystem::create_directories(d.dir() / "badcurve");
  d.write("badcurve/draveko.mem", "BC\r\n");
  d.write("badcurve/BC.npo", " END OF PEAK FINDING ROUTINE\r\n");
  d.write("badcurve/BC.obs", "    10.000          1.000\r\n    10.010      oops\r\n");
  d.write("notadir", "x");
  const testing::FailingCommand cases[] = {
      {"plot notrun", 1, "notrun: job NR has no results (no NR.npo): run draveko first"},
      {"plot nocurves", 1, "nothing to plot in nocurves: the run kept no curve files"},
      {"plot badcurve", 1, "badcurve/BC.obs, record 2: not a curve record"},
      {"plot film --size 10x10", 2, "--size must lie between 400 and 8000"},
      {"plot film --size big", 2, "--size needs WxH"},
      {"plot film --format gif", 2, "png, svg or both"},
      {"plot film --out notadir", 3, "cannot write notadir/FILM.png"},
  };
  testing::expectFailures(d.dir(), cases);
  // Many folders: the one that cannot be plotted is named, the others are
  // drawn.
  std::filesystem::remove(d.dir() / "film" / "FILM.png");
  r = testing::dravtool(d.dir(), "plot notrun film --format png");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("run draveko first"), std::string::npos) << r.err;
  EXPECT_TRUE(d.exists("film/FILM.png"));
}

}  // namespace
}  // namespace draveko
