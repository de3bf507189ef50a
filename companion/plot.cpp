/*
 * Turns a finished job's curve files into PNG and SVG plots drawn with cairo. plotCommand parses
 * the options, opens the job folder and calls loadPlotData, which gathers the observed,
 * calculated, background and difference curves plus the reflection positions into one PlotData.
 * wholePattern and groupViews each choose a two-theta range as a View, and writePlot draws one
 * View per image. draw lays the picture out with plotFrame into a main curve panel, a reflection
 * strip and a difference panel, all sharing the same x mapping. Each clipTo saves the cairo state,
 * so it must be matched by a cairo_restore.
 */
#include "plot.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <ostream>

#include "tool.h"

namespace draveko::tool {

const char* const kPlotHelp =
    "usage: dravtool plot JOBDIR [options]\n"
    "\n"
    "Draws a finished job: the observed pattern, the calculated profile of every\n"
    "refined group, the background, the difference observed - calculated, and a\n"
    "tick with its two-theta for every reflection of JOB.npr. Writes JOB.png and\n"
    "JOB.svg (the whole pattern) and, with --groups, JOB-group-NN.png/.svg (one\n"
    "per refined peak group).\n"
    "\n"
    "  --out DIR              where to write (default: the job folder)\n"
    "  --groups               also one plot per refined peak group\n"
    "  --format png|svg|both  which images (default both)\n"
    "  --size WxH             image size in pixels (default 1600x900)\n"
    "  --help                 this text\n"
    "\n"
    "The curves come from the run's curve files: JOB.raw (diffractometer data as\n"
    "transformed) or JOB.obs, JOB.cal, JOB.dif and JOB.bgr; the run keeps them\n"
    "when the UNITS record asks for it and plots groups when IPRNT2 is not 0\n"
    "(dravtool prep writes both). Diffractometer intensities are shown as counts\n"
    "when JOB.npi can be read.\n"
    "\n"
    "Exit status: 0 done, 1 nothing to plot (no finished run), 2 wrong command\n"
    "line, 3 an image cannot be written.\n";

namespace {

// Command name passed to ArgReader, usageFail and parseInteger so that their messages name this
// command.
constexpr const char* kCmd = "plot";

// Returns a copy with every y multiplied by f and x left as it is. For example, f = 250 turns 100
// into 25000.
Curve scaled(const Curve& c, double f) {
  Curve s = c;
  for (double& v : s.y) v *= f;
  return s;
}

// The curve plus the background under each of its points.
Curve withBackground(const Curve& c, const Curve& bg) {
  // The background is sampled at this curve's own x values, so the two curves need not share a
  // grid.
  Curve s = c;
  for (size_t i = 0; i < s.x.size(); ++i) s.y[i] += interpolate(bg, s.x[i]);
  return s;
}

// Two-theta of every reflection of the short list (none without one).
std::vector<double> reflectionPositions(const JobFolder& f) {
  std::vector<double> positions;
  // The error_code overload of exists reports a failed check as false instead of throwing, so an
  // unreadable folder gives an empty list. Rows whose two-theta is not finite are dropped.
  std::error_code ec;
  if (std::filesystem::exists(f.file(".npr"), ec))
    for (const ShortReflection& r : readShortList(f.file(".npr")).rows)
      if (std::isfinite(r.twoTheta)) positions.push_back(r.twoTheta);
  return positions;
}

// Diffractometer intensities: the transformation scaled the counts so that
// the largest is 100; where the pattern file can be read, the curves go
// back to counts.
void showAsCounts(const JobFolder& f, PlotData& d) {
  // Set first so that it stays when the counts cannot be read or their largest value is not
  // positive; in those cases yFactor is left as it was.
  d.yLabel = "intensity (strongest step = 100)";
  if (auto counts = readDiffractometerCounts(f.file(".npi"))) {
    const float largest = *std::max_element(counts->begin(), counts->end());
    if (largest > 0.0f) {
      // Example: a largest count of 25000 gives yFactor 250, so the step shown as 100 becomes
      // 25000 counts.
      d.yFactor = static_cast<double>(largest) / 100.0;
      d.yLabel = "counts";
    }
  }
  // All four curve sets use the same factor, so the difference still equals observed minus
  // calculated in the new units. Reflections are x positions only and are not touched.
  if (d.yFactor != 1.0) {
    d.observed = scaled(d.observed, d.yFactor);
    d.background = scaled(d.background, d.yFactor);
    for (Curve& c : d.calculated) c = scaled(c, d.yFactor);
    for (Curve& c : d.difference) c = scaled(c, d.yFactor);
  }
}

}  // namespace

PlotData loadPlotData(const JobFolder& f) {
  PlotData d;
  d.job = f.job;
  // An unreadable parameter file gives an empty title and non-diffractometer handling.
  const std::optional<JobParameters> jp = readJobParameters(f);
  d.title = jp ? jp->title : "";
  const bool diffractometer = jp && jp->P.IDIFFR == 1;

  const std::optional<Curve> raw = readCurve(f.file(".raw"));
  const std::optional<Curve> obs = readCurve(f.file(".obs"));
  const std::optional<Curve> bgr = readCurve(f.file(".bgr"));
  const std::optional<Curve> cal = readCurve(f.file(".cal"));
  const std::optional<Curve> dif = readCurve(f.file(".dif"));
  // A curve that was read but holds no points counts the same as a missing one.
  const bool haveRaw = raw && !raw->empty(), haveObs = obs && !obs->empty();
  // Only raw, obs and cal are tested here, so a folder holding just .bgr or .dif still fails.
  if (!haveRaw && !haveObs && !(cal && !cal->empty()))
    toolFail("nothing to plot in " + f.dir.string() + ": no curve files (" + f.job + ".raw, .obs, .cal) "
             "with data; did the run finish, with IPRNT2 not 0 and the UNITS flags keeping them?");

  // The corrected signal (.obs) shares its two-theta scale with the
  // calculated curves and the reflections: both count from the refined
  // reference line. The transformed pattern (.raw) counts from the first
  // step as measured, a fraction of a step apart; it is the fallback.
  d.total = bgr && !bgr->empty();
  // When a background is present, the observed and calculated curves are drawn with it added back.
  // Example: obs 40 at a step where the background is 120 plots at 160.
  if (d.total) d.background = *bgr;
  if (haveObs) {
    d.observed = d.total ? withBackground(*obs, d.background) : *obs;
    d.source = f.job + ".obs" + (d.total ? " + background " + f.job + ".bgr" : " (background subtracted)");
  } else if (haveRaw) {
    // The raw pattern is used unchanged and never gets the background added, even when d.total is
    // set.
    d.observed = *raw;
    d.source = f.job + ".raw";
  }
  // Each segment of the calculated file becomes one element of d.calculated, and groupViews makes
  // one view per element.
  if (cal)
    for (const Curve& s : splitSegments(*cal))
      d.calculated.push_back(d.total ? withBackground(s, d.background) : s);
  // Differences are kept about zero and never shifted by the background.
  if (dif) d.difference = splitSegments(*dif);

  d.reflections = reflectionPositions(f);
  // Runs last, so the factor also scales the background that was added to the curves above.
  if (diffractometer) showAsCounts(f, d);
  else d.yLabel = "intensity";
  return d;
}

View wholePattern(const PlotData& d) {
  View v;
  bool any = false;
  // Uses front and back as the ends, which assumes each curve's x values ascend. Background and
  // difference curves do not widen the range.
  auto extend = [&](const Curve& c) {
    if (c.empty()) return;
    v.x0 = any ? std::min(v.x0, c.x.front()) : c.x.front();
    v.x1 = any ? std::max(v.x1, c.x.back()) : c.x.back();
    any = true;
  };
  extend(d.observed);
  for (const Curve& c : d.calculated) extend(c);
  // A single-point curve, or no curve at all, leaves no positive width; the range is then widened
  // by 0.5 degree on each side so that Panel never divides by zero.
  if (!(v.x1 > v.x0)) {
    v.x0 -= 0.5;
    v.x1 += 0.5;
  }
  // Titles written by the tools start with the job name already.
  v.heading = d.title.rfind(d.job, 0) == 0 ? d.title : d.job + (d.title.empty() ? "" : ": " + d.title);
  return v;
}

std::vector<View> groupViews(const PlotData& d) {
  std::vector<View> views;
  int k = 0;
  for (const Curve& c : d.calculated) {
    ++k;
    View v;
    const double w = c.x.back() - c.x.front();
    // A quarter of the group's width on each side, at least 0.05 degree. Example: 30.0 to 32.0
    // gives pad 0.5 and the view 29.5 to 32.5.
    const double pad = std::max(0.25 * w, 0.05);
    v.x0 = c.x.front() - pad;
    v.x1 = c.x.back() + pad;
    char buf[160];
    // snprintf truncates a heading longer than the buffer instead of overflowing it.
    std::snprintf(buf, sizeof buf, "%s: refined group %d of %zu, %.3f to %.3f degrees", d.job.c_str(),
                  k, d.calculated.size(), c.x.front(), c.x.back());
    v.heading = buf;
    views.push_back(v);
  }
  return views;
}

// ---------------------------------------------------------------- drawing

namespace {

struct Rgb {
  double r, g, b;
};
// Each colour is used both for its curve and for the matching legend sample.
constexpr Rgb kObserved{0.15, 0.15, 0.15};
constexpr Rgb kCalculated{0.85, 0.10, 0.10};
constexpr Rgb kBackground{0.10, 0.55, 0.20};
constexpr Rgb kDifference{0.15, 0.30, 0.80};
constexpr Rgb kTick{0.45, 0.10, 0.55};
constexpr Rgb kGrid{0.88, 0.88, 0.88};
constexpr Rgb kAxis{0.0, 0.0, 0.0};

void color(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// A rectangle of the picture and the data range mapped onto it.
struct Panel {
  double left, top, width, height;
  double x0, x1, y0, y1;
  // Maps x0 to the left edge and x1 to the right edge. Example: left 90, width 1000, x0 10, x1 20
  // gives px(15) = 590. py flips the axis so that y0 lands at the bottom, because cairo's y grows
  // downward.
  double px(double x) const { return left + (x - x0) / (x1 - x0) * width; }
  double py(double y) const { return top + height - (y - y0) / (y1 - y0) * height; }
  double right() const { return left + width; }
  double bottom() const { return top + height; }
};

// A step of 1, 2 or 5 times a power of ten giving at most `most` ticks.
double niceStep(double range, int most) {
  // A non-positive or NaN range gives a step of 1.
  if (!(range > 0.0)) return 1.0;
  const double raw = range / most;
  // p is the largest power of ten not above raw, and the loop returns the smallest of 1, 2, 5 or
  // 10 times p that reaches raw. Example: range 73, most 8 gives raw 9.125, p 1 and step 10.
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= raw) return m * p;
  return 10.0 * p;
}

int decimalsFor(double step) {
  if (step >= 1.0) return 0;
  // The number of decimals needed to show multiples of step. Example: 0.5 gives 1 and 0.05 gives
  // 2. For 0.01 the 1e-9 keeps -log10 = 2 from rounding up to 3. The result is capped at 6.
  return std::min(6, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
}

std::string label(double v, int decimals) {
  char buf[64];
  // A tick reached by repeated addition can land at about -1e-17; snapping it to 0 avoids printing
  // "-0.00".
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(v) < 1e-12 ? 0.0 : v);
  return buf;
}

double textWidth(cairo_t* cr, const std::string& s) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  // x_advance is how far the pen moves, at whatever font size is current, so callers set the size
  // first.
  return e.x_advance;
}

// Text with its anchor: ax 0 left, 0.5 centre, 1 right; ay likewise from
// the baseline up (0 baseline, 0.5 middle of capitals, 1 top of capitals).
void text(cairo_t* cr, const std::string& s, double x, double y, double ax, double ay) {
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  // The height of capitals is taken as 72% of the font ascent. Adding ay*cap moves the baseline
  // down, which puts the anchor point at that fraction of the capitals' height.
  const double cap = fe.ascent * 0.72;
  cairo_move_to(cr, x - ax * textWidth(cr, s), y + ay * cap);
  cairo_show_text(cr, s.c_str());
}

void strokeCurve(cairo_t* cr, const Panel& p, const Curve& c, Rgb col, double lineWidth,
                 bool dashed = false) {
  if (c.x.empty()) return;
  color(cr, col);
  cairo_set_line_width(cr, lineWidth);
  if (dashed) {
    const double dash[] = {6.0 * lineWidth, 4.0 * lineWidth};
    cairo_set_dash(cr, dash, 2, 0.0);
  }
  // Builds the path from connected runs of points. A skipped point ends the run, so the next kept
  // point starts a new sub-path with move_to instead of drawing a line across the gap.
  bool open = false;
  for (size_t i = 0; i < c.x.size(); ++i) {
    // Only the points inside the view and their neighbours.
    const bool inside = c.x[i] >= p.x0 && c.x[i] <= p.x1;
    // Also keeps the last point left of x0 and the first point right of x1, so the line runs to
    // the panel edge where the clip trims it.
    const bool nearIn = inside || (i + 1 < c.x.size() && c.x[i + 1] >= p.x0 && c.x[i] <= p.x0) ||
                        (i > 0 && c.x[i - 1] <= p.x1 && c.x[i] >= p.x1);
    if (!nearIn) {
      open = false;
      continue;
    }
    if (open) cairo_line_to(cr, p.px(c.x[i]), p.py(c.y[i]));
    else cairo_move_to(cr, p.px(c.x[i]), p.py(c.y[i]));
    open = true;
  }
  cairo_stroke(cr);
  // Clears any dash, so that later strokes on the same context are solid.
  cairo_set_dash(cr, nullptr, 0, 0.0);
}

void markCurve(cairo_t* cr, const Panel& p, const Curve& c, Rgb col, double radius) {
  color(cr, col);
  cairo_set_line_width(cr, 0.8 * radius);
  for (size_t i = 0; i < c.x.size(); ++i) {
    if (c.x[i] < p.x0 || c.x[i] > p.x1) continue;
    // A new sub-path for each circle keeps the arcs from being joined by lines. All circles are
    // stroked at once.
    cairo_new_sub_path(cr);
    cairo_arc(cr, p.px(c.x[i]), p.py(c.y[i]), radius, 0.0, 2.0 * M_PI);
  }
  cairo_stroke(cr);
}

void clipTo(cairo_t* cr, double left, double top, double width, double height) {
  // The state is saved before clipping; the matching cairo_restore at the caller removes the clip
  // again.
  cairo_save(cr);
  cairo_rectangle(cr, left, top, width, height);
  cairo_clip(cr);
}
void clipTo(cairo_t* cr, const Panel& p) { clipTo(cr, p.left, p.top, p.width, p.height); }

// Horizontal grid lines and labels of the panel's intensity axis.
void yAxis(cairo_t* cr, const Panel& p, double font, int most) {
  const double step = niceStep(p.y1 - p.y0, most);
  const int dec = decimalsFor(step);
  cairo_set_font_size(cr, font);
  // Starts at the smallest multiple of step not below y0. The 1e-9*step tolerance keeps the top
  // line when rounding during accumulation puts it slightly above y1.
  for (double y = std::ceil(p.y0 / step) * step; y <= p.y1 + 1e-9 * step; y += step) {
    color(cr, kGrid);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, p.left, p.py(y));
    cairo_line_to(cr, p.right(), p.py(y));
    cairo_stroke(cr);
    color(cr, kAxis);
    cairo_move_to(cr, p.left - 5.0, p.py(y));
    cairo_line_to(cr, p.left, p.py(y));
    cairo_stroke(cr);
    // Labels are right-aligned 8 pixels left of the panel and centred on their grid line.
    text(cr, label(y, dec), p.left - 8.0, p.py(y), 1.0, 0.5);
  }
}

// Vertical grid lines of the two-theta axis; labels when `labels`.
void xGrid(cairo_t* cr, const Panel& p, double font, bool labels) {
  const double step = niceStep(p.x1 - p.x0, 12);
  const int dec = decimalsFor(step);
  cairo_set_font_size(cr, font);
  // Uses the same stepping as yAxis, with up to 12 steps across the view.
  for (double x = std::ceil(p.x0 / step) * step; x <= p.x1 + 1e-9 * step; x += step) {
    color(cr, kGrid);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, p.px(x), p.top);
    cairo_line_to(cr, p.px(x), p.bottom());
    cairo_stroke(cr);
    if (labels) {
      color(cr, kAxis);
      cairo_move_to(cr, p.px(x), p.bottom());
      cairo_line_to(cr, p.px(x), p.bottom() + 5.0);
      cairo_stroke(cr);
      // The label baseline sits one font height below the tick, with its middle under the grid
      // line.
      text(cr, label(x, dec), p.px(x), p.bottom() + 8.0 + font, 0.5, 0.0);
    }
  }
}

void frame(cairo_t* cr, const Panel& p) {
  color(cr, kAxis);
  cairo_set_line_width(cr, 1.2);
  cairo_rectangle(cr, p.left, p.top, p.width, p.height);
  cairo_stroke(cr);
}

// The reflection ticks: a mark at each position along the top of the
// strip, and its two-theta written upwards below it. Labels that would
// overlap are pushed apart and joined to their tick by a short leader.
void reflectionTicks(cairo_t* cr, const Panel& strip, const std::vector<double>& positions,
                     double font) {
  std::vector<double> xs;
  for (double x : positions)
    if (x >= strip.x0 && x <= strip.x1) xs.push_back(x);
  std::sort(xs.begin(), xs.end());
  const size_t n = xs.size();
  if (n == 0) return;
  // Shrink the labels until they fit side by side (down to a floor).
  double size = font;
  while (size > 7.0 && static_cast<double>(n) * size * 1.25 > strip.width) size -= 0.5;
  const double gap = size * 1.25;
  std::vector<double> at(n);
  // The forward pass moves each label at least gap right of the one before it. Example: ticks at
  // 100, 102 and 104 pixels with gap 12 give 100, 112 and 124.
  for (size_t i = 0; i < n; ++i) {
    at[i] = strip.px(xs[i]);
    if (i > 0) at[i] = std::max(at[i], at[i - 1] + gap);
  }
  // The backward pass keeps the labels inside the right edge and pulls earlier labels left so that
  // they still keep the gap to the next one.
  for (size_t i = n; i-- > 0;) {
    at[i] = std::min(at[i], strip.right() - 0.5 * gap);
    if (i + 1 < n) at[i] = std::min(at[i], at[i + 1] - gap);
  }
  const double tickLen = strip.height * 0.10, leader = strip.height * 0.12;
  cairo_set_font_size(cr, size);
  for (size_t i = 0; i < n; ++i) {
    // The tick stays at the true position; only the leader bends over to the moved label at at[i].
    const double x = strip.px(xs[i]);
    color(cr, kTick);
    cairo_set_line_width(cr, 1.4);
    cairo_move_to(cr, x, strip.top);
    cairo_line_to(cr, x, strip.top + tickLen);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 0.6);
    cairo_move_to(cr, x, strip.top + tickLen);
    cairo_line_to(cr, at[i], strip.top + tickLen + leader);
    cairo_stroke(cr);
    const std::string s = label(xs[i], 3);
    cairo_save(cr);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    // Translates to where the label's end should be, its text width below the end of the leader.
    // After the -90 degree turn the text reads upward and finishes 3 pixels under the leader. The
    // 0.36*ascent shift centres the glyphs on at[i].
    cairo_translate(cr, at[i] + 0.36 * fe.ascent, strip.top + tickLen + leader + 3.0 + textWidth(cr, s));
    cairo_rotate(cr, -M_PI / 2.0);
    cairo_move_to(cr, 0.0, 0.0);
    color(cr, kAxis);
    cairo_show_text(cr, s.c_str());
    cairo_restore(cr);
  }
}

void legend(cairo_t* cr, const Panel& p, const PlotData& d, double font, bool markers) {
  struct Entry {
    std::string name;
    Rgb col;
    bool dashed;
  };
  // Observed is always listed; the other entries appear only when their data exists, so the legend
  // matches what was drawn.
  std::vector<Entry> e{{"observed", kObserved, false}};
  if (!d.calculated.empty())
    e.push_back({d.total ? "calculated + background" : "calculated", kCalculated, false});
  if (!d.background.empty()) e.push_back({"background", kBackground, true});
  if (!d.difference.empty()) e.push_back({"difference (observed - calculated)", kDifference, false});
  if (!d.reflections.empty()) e.push_back({"reflections", kTick, false});
  cairo_set_font_size(cr, font);
  double w = 0.0;
  for (const Entry& x : e) w = std::max(w, textWidth(cr, x.name));
  const double line = font * 1.5, sample = font * 2.2;
  // The box width comes from the widest name, and the box sits in the panel's top-right corner,
  // inset by 0.6 font.
  const double bw = w + sample + font * 1.6, bh = line * static_cast<double>(e.size()) + font * 0.6;
  const double bx = p.right() - bw - font * 0.6, by = p.top + font * 0.6;
  cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.88);
  cairo_rectangle(cr, bx, by, bw, bh);
  cairo_fill_preserve(cr);
  color(cr, kGrid);
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
  for (size_t i = 0; i < e.size(); ++i) {
    const double y = by + font * 0.3 + line * (static_cast<double>(i) + 0.5);
    color(cr, e[i].col);
    cairo_set_line_width(cr, 2.0);
    if (e[i].dashed) {
      const double dash[] = {6.0, 4.0};
      cairo_set_dash(cr, dash, 2, 0.0);
    }
    // The first entry is drawn as a circle when mainPanel drew the observed points as markers.
    if (i == 0 && markers) {
      cairo_set_line_width(cr, 0.17 * font);
      cairo_new_sub_path(cr);
      cairo_arc(cr, bx + font * 0.5 + sample * 0.5, y, font * 0.2, 0.0, 2.0 * M_PI);
    } else if (e[i].name == "reflections") {
      cairo_move_to(cr, bx + font * 0.5 + sample * 0.5, y - font * 0.5);
      cairo_line_to(cr, bx + font * 0.5 + sample * 0.5, y + font * 0.5);
    } else {
      cairo_move_to(cr, bx + font * 0.5, y);
      cairo_line_to(cr, bx + font * 0.5 + sample, y);
    }
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);
    color(cr, kAxis);
    text(cr, e[i].name, bx + font + sample, y, 0.0, 0.5);
  }
}

// The range of the values of curves inside the view from x0 to x1.
struct ValueRange {
  double x0, x1;
  double lo = 0.0, hi = 0.0;
  // lo and hi mean something only once any is true; before that they are 0.
  bool any = false;  // some value lies inside the view
  void add(const Curve& c) {
    for (size_t i = 0; i < c.x.size(); ++i) {
      if (c.x[i] < x0 || c.x[i] > x1) continue;
      // Only points whose x lies inside [x0, x1] count.
      lo = any ? std::min(lo, c.y[i]) : c.y[i];
      hi = any ? std::max(hi, c.y[i]) : c.y[i];
      any = true;
    }
  }
};

}  // namespace

PlotFrame plotFrame(double W, double H) {
  PlotFrame f;
  // The font scales with the height: 15 at 900 pixels, kept between 9 and 40.
  f.font = std::clamp(H / 900.0 * 15.0, 9.0, 40.0);
  // Heading above, the two-theta axis below, intensity labels on the left.
  const double right = f.font * 1.5, top = f.font * 4.2, bottom = f.font * 4.0;
  f.left = f.font * 6.0;
  f.width = W - f.left - right;
  // Shares of plotH: main panel 0.64, strip 0.14, gap 0.02, difference panel the remaining 0.20.
  // Example: a 1600x900 picture gives font 15, left 90, width 1487.5 and plotH 777, with the
  // difference panel from 684.6 to 840.
  const double plotH = H - top - bottom;
  f.mainTop = top;
  f.mainHeight = plotH * 0.64;
  f.stripTop = f.mainTop + f.mainHeight;
  f.stripHeight = plotH * 0.14;
  f.diffTop = f.stripTop + f.stripHeight + plotH * 0.02;
  f.diffHeight = top + plotH - f.diffTop;
  return f;
}

namespace {

// The three panels of a picture, with the data ranges of the view.
struct Panels {
  Panel main, strip, diff;
};
Panels panelsFor(const PlotFrame& fr, const PlotData& d, const View& v) {
  // Only observed and calculated values inside the view set the main range; the background is not
  // included.
  ValueRange curves{v.x0, v.x1};
  curves.add(d.observed);
  for (const Curve& c : d.calculated) curves.add(c);
  double lo = curves.lo, hi = curves.hi;
  // With no points in view the range becomes 0 to 1.
  if (!curves.any) hi = 1.0;
  // The bottom is never above 0, so the zero line shows. The top gets 6% headroom in the returned
  // panel. Example: values 50 to 1000 give a main range of 0 to 1060.
  lo = std::min(lo, 0.0);
  if (!(hi > lo)) hi = lo + 1.0;
  ValueRange differences{v.x0, v.x1};
  for (const Curve& c : d.difference) differences.add(c);
  // The difference panel is symmetric about zero at 1.1 times the largest difference in view. When
  // there are no differences it falls back to 5% of the main range, and then to 1.
  double dmax = std::max(std::fabs(differences.lo), std::fabs(differences.hi));
  if (!(dmax > 0.0)) dmax = 0.05 * (hi - lo);
  if (!(dmax > 0.0)) dmax = 1.0;
  return {{fr.left, fr.mainTop, fr.width, fr.mainHeight, v.x0, v.x1, lo, hi + 0.06 * (hi - lo)},
          {fr.left, fr.stripTop, fr.width, fr.stripHeight, v.x0, v.x1, 0.0, 1.0},
          {fr.left, fr.diffTop, fr.width, fr.diffHeight, v.x0, v.x1, -1.1 * dmax, 1.1 * dmax}};
}

// The heading and below it where the observed curve comes from and how
// many reflections the view shows.
void heading(cairo_t* cr, const PlotFrame& fr, const PlotData& d, const View& v) {
  const double font = fr.font;
  color(cr, kAxis);
  cairo_set_font_size(cr, font * 1.25);
  text(cr, v.heading, fr.left, font * 1.9, 0.0, 0.0);
  cairo_set_font_size(cr, font * 0.85);
  color(cr, {0.35, 0.35, 0.35});
  // Counts only the reflections inside the view. The text says "N reflections" when all are shown
  // and "N of the M reflections in this range" otherwise.
  const auto shown = std::count_if(d.reflections.begin(), d.reflections.end(),
                                   [&](double x) { return x >= v.x0 && x <= v.x1; });
  std::string sub = "observed: " + d.source + "; ";
  sub += static_cast<size_t>(shown) == d.reflections.size()
             ? std::to_string(shown) + " reflections"
             : std::to_string(shown) + " of the " + std::to_string(d.reflections.size()) +
                   " reflections in this range";
  text(cr, sub, fr.left, font * 3.3, 0.0, 0.0);
}

// Observed (as markers where the view holds few points), background and
// calculated curves, and the legend.
void mainPanel(cairo_t* cr, const Panel& main, double font, const PlotData& d, const View& v) {
  xGrid(cr, main, font, false);
  yAxis(cr, main, font, 8);
  clipTo(cr, main);
  const size_t inView = static_cast<size_t>(std::count_if(
      d.observed.x.begin(), d.observed.x.end(), [&](double x) { return x >= v.x0 && x <= v.x1; }));
  // Markers are used when the points in view would be more than about 4 pixels apart. Example: a
  // width of 1487.5 gives markers below about 372 points.
  const bool markers = static_cast<double>(inView) < main.width / 4.0;
  if (markers) markCurve(cr, main, d.observed, kObserved, font * 0.2);
  else strokeCurve(cr, main, d.observed, kObserved, 0.9);
  // Drawn in this order so that the calculated curves lie over the background and the observed
  // curve.
  strokeCurve(cr, main, d.background, kBackground, 1.6, true);
  for (const Curve& c : d.calculated) strokeCurve(cr, main, c, kCalculated, 1.6);
  cairo_restore(cr);
  frame(cr, main);
  // Drawn after the clip is removed and after the curves, so the box covers them.
  legend(cr, main, d, font * 0.9, markers);
}

// The difference curves about their zero line.
void differencePanel(cairo_t* cr, const Panel& diff, double font, const PlotData& d) {
  // This is the bottom panel, so it carries the two-theta labels.
  xGrid(cr, diff, font, true);
  yAxis(cr, diff, font * 0.85, 5);
  clipTo(cr, diff);
  // The grey zero line is drawn before the curves so that they lie over it.
  color(cr, {0.5, 0.5, 0.5});
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, diff.left, diff.py(0.0));
  cairo_line_to(cr, diff.right(), diff.py(0.0));
  cairo_stroke(cr);
  for (const Curve& c : d.difference) strokeCurve(cr, diff, c, kDifference, 1.1);
  cairo_restore(cr);
  frame(cr, diff);
}

// A title written upwards at the left of a panel, in letters of `size`.
void verticalTitle(cairo_t* cr, const std::string& title, double font, double size,
                   const Panel& p) {
  cairo_save(cr);
  cairo_set_font_size(cr, size);
  // The x position is measured from the picture's left edge, not the panel's. The rotation makes
  // the text read upward, centred on the panel's height.
  cairo_translate(cr, font * 1.4, p.top + p.height / 2.0);
  cairo_rotate(cr, -M_PI / 2.0);
  text(cr, title, 0.0, 0.0, 0.5, 0.5);
  cairo_restore(cr);
}

void axisTitles(cairo_t* cr, double H, const PlotFrame& fr, const Panels& p, const PlotData& d) {
  const double font = fr.font;
  color(cr, kAxis);
  cairo_set_font_size(cr, font);
  // The two-theta title sits centred under the panels, its baseline 0.9 font above the bottom of
  // the picture.
  text(cr, "2\u03b8 (degrees)", fr.left + fr.width / 2.0, H - font * 0.9, 0.5, 0.0);
  verticalTitle(cr, d.yLabel, font, font, p.main);
  verticalTitle(cr, "obs - calc", font, font * 0.85, p.diff);
}

void draw(cairo_t* cr, double W, double H, const PlotData& d, const View& v) {
  const PlotFrame fr = plotFrame(W, H);
  // The space left between the strip and the difference panel.
  const double gap = fr.diffTop - fr.stripTop - fr.stripHeight;
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  // Fills the whole surface white before anything else, so every image gets the same background.
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_paint(cr);
  const Panels p = panelsFor(fr, d, v);
  heading(cr, fr, d, v);
  mainPanel(cr, p.main, fr.font, d, v);
  // The reflection strip, its labels free to reach into the gap below.
  clipTo(cr, 0.0, p.strip.top, W, p.strip.height + gap);
  reflectionTicks(cr, p.strip, d.reflections, fr.font * 0.8);
  cairo_restore(cr);
  differencePanel(cr, p.diff, fr.font, d);
  axisTitles(cr, H, fr, p, d);
}

// Deleters for unique_ptr, so the surface and context are released when their scope ends.
struct SurfaceCloser {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextCloser {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

}  // namespace

void writePlot(const std::string& path, ImageKind kind, int width, int height, const PlotData& d,
               const View& v) {
  // A PNG is drawn into memory and written at the end. The SVG surface is bound to the path when
  // it is created.
  std::unique_ptr<cairo_surface_t, SurfaceCloser> surface(
      kind == ImageKind::Png
          ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)
          : cairo_svg_surface_create(path.c_str(), width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    toolFail("cannot create " + path + ": " + cairo_status_to_string(cairo_surface_status(surface.get())),
             kToolCannotWrite);
  {
    std::unique_ptr<cairo_t, ContextCloser> cr(cairo_create(surface.get()));
    draw(cr.get(), width, height, d, v);
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
      toolFail("cannot draw " + path + ": " + cairo_status_to_string(cairo_status(cr.get())),
               kToolCannotWrite);
  }
  cairo_status_t st = CAIRO_STATUS_SUCCESS;
  if (kind == ImageKind::Png) {
    st = cairo_surface_write_to_png(surface.get(), path.c_str());
  } else {
    // Finishing the SVG surface completes its output file, and any error in that shows in the
    // surface status.
    cairo_surface_finish(surface.get());
    st = cairo_surface_status(surface.get());
  }
  if (st != CAIRO_STATUS_SUCCESS)
    toolFail("cannot write " + path + ": " + cairo_status_to_string(st), kToolCannotWrite);
}

namespace {

// The command line of plot.
struct PlotOptions {
  // The defaults match those listed in kPlotHelp.
  std::string dir, outDir, format = "both";
  bool groups = false;
  int width = 1600, height = 900;
};

void parseSize(const std::string& option, const std::string& s, PlotOptions& o) {
  // Splits at the first 'x'. Example: "1600x900" gives width 1600 and height 900, with each part
  // range-checked by parseInteger.
  const size_t x = s.find('x');
  if (x == std::string::npos) usageFail(kCmd, "--size needs WxH, not '" + s + "'");
  o.width = static_cast<int>(parseInteger(kCmd, option, s.substr(0, x), 400, 8000));
  o.height = static_cast<int>(parseInteger(kCmd, option, s.substr(x + 1), 300, 8000));
}

// nullopt when only --help was asked for (the text is written to `out`).
std::optional<PlotOptions> parsePlotOptions(const std::vector<std::string>& args, std::ostream& out) {
  ArgReader r(kCmd, args);
  PlotOptions o;
  while (!r.done()) {
    // Any argument that is not an option is the job folder; a second one is reported with both
    // names.
    if (!r.nextIsOption()) {
      const std::string& a = r.next();
      if (!o.dir.empty()) usageFail(kCmd, "one job folder only ('" + o.dir + "', '" + a + "')");
      o.dir = a;
      continue;
    }
    const std::string a = r.next();
    if (a == "--help" || a == "-h") {
      out << kPlotHelp;
      // Returns at once, so arguments after --help are not parsed.
      return std::nullopt;
    } else if (a == "--out") {
      o.outDir = r.value(a);
    } else if (a == "--groups") {
      o.groups = true;
    } else if (a == "--format") {
      o.format = r.value(a);
      if (o.format != "png" && o.format != "svg" && o.format != "both")
        usageFail(kCmd, "--format must be png, svg or both, not '" + o.format + "'");
    } else if (a == "--size") {
      parseSize(a, r.value(a), o);
    } else {
      usageFail(kCmd, "unknown option " + a);
    }
  }
  if (o.dir.empty()) usageFail(kCmd, "the job folder is missing");
  return o;
}

// The pictures to draw, by file stem: the whole pattern, then (with
// --groups) one per refined group.
std::vector<std::pair<std::string, View>> pictures(const PlotData& d, const std::string& stem,
                                                   bool groups) {
  // The whole pattern always comes first, under the plain stem.
  std::vector<std::pair<std::string, View>> list{{stem, wholePattern(d)}};
  if (groups) {
    const std::vector<View> g = groupViews(d);
    for (size_t i = 0; i < g.size(); ++i) {
      char buf[32];
      // Numbered from 1 with two digits, e.g. "-group-01", matching the group number in
      // groupViews' heading.
      std::snprintf(buf, sizeof buf, "-group-%02zu", i + 1);
      list.emplace_back(stem + buf, g[i]);
    }
  }
  return list;
}

// Writes every picture in the formats asked for; returns the number of files.
size_t writePictures(const std::vector<std::pair<std::string, View>>& list,
                     const std::filesystem::path& od, const PlotOptions& o, const PlotData& d) {
  size_t files = 0;
  for (const auto& [name, view] : list) {
    // "both" passes both tests, so each picture then gives a PNG and an SVG.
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

}  // namespace

int plotCommand(const std::vector<std::string>& args, std::ostream& out) {
  const std::optional<PlotOptions> o = parsePlotOptions(args, out);
  // Only --help leads here, after the help text was written.
  if (!o) return kToolOk;
  const JobFolder f = openJobFolder(o->dir);
  const PlotData d = loadPlotData(f);
  const std::filesystem::path od = o->outDir.empty() ? f.dir : std::filesystem::path(o->outDir);
  std::error_code ec;
  // An error here is ignored; a folder that cannot be made shows up when writePlot fails to create
  // a file.
  std::filesystem::create_directories(od, ec);
  // Only the last path component of the job name is used as the stem, so files land directly in
  // od.
  const std::string stem = std::filesystem::path(f.job).filename().string();
  const size_t files = writePictures(pictures(d, stem, o->groups), od, *o, d);
  // Release cairo's caches, so that a leak checker sees only what this
  // program owns.
  cairo_debug_reset_static_data();
  // The summary names the .svg stem only for --format svg and the .png stem otherwise.
  out << "plot: job " << f.job << ": " << files << " image(s) in " << od.string() << " ("
      << stem << (o->format == "svg" ? ".svg" : ".png") << (o->groups ? " and one per group" : "")
      << ")\n";
  return kToolOk;
}

}  // namespace draveko::tool
