// The pictures of plot, drawn with cairo: the main panel (background, the
// calculated profile, the observed points on top), the strip of reflection
// ticks (clipped lines with a triangle of their own) and the difference
// panel, with a heading, axes and a legend.
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "plot/plot.h"
#include "plot/plot_text.h"
#include "common/tool.h"

namespace draveko::tool {

namespace {

struct Rgb {
  double r, g, b;
};
constexpr Rgb kObserved{0.15, 0.15, 0.15};
constexpr Rgb kCalculated{0.85, 0.10, 0.10};
constexpr Rgb kBackground{0.10, 0.55, 0.20};
constexpr Rgb kDifference{0.15, 0.30, 0.80};
constexpr Rgb kTick{0.45, 0.10, 0.55};
constexpr Rgb kClipped{0.95, 0.55, 0.05};
constexpr Rgb kGrid{0.88, 0.88, 0.88};
constexpr Rgb kAxis{0.0, 0.0, 0.0};
constexpr Rgb kSubtitle{0.35, 0.35, 0.35};

// What every drawing step draws with: the cairo context and where the text
// goes.
struct Canvas {
  cairo_t* cr;
  TextLayer& text;
};

void color(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// A rectangle of the picture and the data range mapped onto it.
struct Panel {
  double left, top, width, height;
  double x0, x1, y0, y1;
  double px(double x) const { return left + (x - x0) / (x1 - x0) * width; }
  double py(double y) const { return top + height - (y - y0) / (y1 - y0) * height; }
  double right() const { return left + width; }
  double bottom() const { return top + height; }
};

// A step of 1, 2 or 5 times a power of ten giving at most `most` ticks.
double niceStep(double range, int most) {
  if (!(range > 0.0)) return 1.0;
  const double raw = range / most;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= raw) return m * p;
  return 10.0 * p;
}

int decimalsFor(double step) {
  if (step >= 1.0) return 0;
  return std::min(6, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
}

std::string label(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(v) < 1e-12 ? 0.0 : v);
  return buf;
}

// True for a point inside the view or next to one inside it: a line to it
// crosses the panel's edge.
bool nearView(const Curve& c, size_t i, const Panel& p) {
  if (c.x[i] >= p.x0 && c.x[i] <= p.x1) return true;
  return (i + 1 < c.x.size() && c.x[i + 1] >= p.x0 && c.x[i] <= p.x0) ||
         (i > 0 && c.x[i - 1] <= p.x1 && c.x[i] >= p.x1);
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
  bool open = false;
  for (size_t i = 0; i < c.x.size(); ++i) {
    if (!nearView(c, i, p)) {
      open = false;
      continue;
    }
    if (open) cairo_line_to(cr, p.px(c.x[i]), p.py(c.y[i]));
    else cairo_move_to(cr, p.px(c.x[i]), p.py(c.y[i]));
    open = true;
  }
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0.0);
}

// Open circles at the points inside the view.
void markCurve(cairo_t* cr, const Panel& p, const Curve& c, Rgb col, double radius) {
  color(cr, col);
  cairo_set_line_width(cr, 0.8 * radius);
  for (size_t i = 0; i < c.x.size(); ++i) {
    if (c.x[i] < p.x0 || c.x[i] > p.x1) continue;
    cairo_new_sub_path(cr);
    cairo_arc(cr, p.px(c.x[i]), p.py(c.y[i]), radius, 0.0, 2.0 * M_PI);
  }
  cairo_stroke(cr);
}

// A triangle pointing down with its tip at (x, y): a clipped line's mark.
void clippedMark(cairo_t* cr, double x, double y, double size) {
  color(cr, kClipped);
  cairo_move_to(cr, x, y);
  cairo_line_to(cr, x - 0.6 * size, y - size);
  cairo_line_to(cr, x + 0.6 * size, y - size);
  cairo_close_path(cr);
  cairo_fill_preserve(cr);
  color(cr, kAxis);
  cairo_set_line_width(cr, 0.6);
  cairo_stroke(cr);
}

void clipTo(cairo_t* cr, double left, double top, double width, double height) {
  cairo_save(cr);
  cairo_rectangle(cr, left, top, width, height);
  cairo_clip(cr);
}
void clipTo(cairo_t* cr, const Panel& p) { clipTo(cr, p.left, p.top, p.width, p.height); }

void line(cairo_t* cr, double x0, double y0, double x1, double y1) {
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_stroke(cr);
}

// Horizontal grid lines and labels of the panel's intensity axis.
void yAxis(Canvas& c, const Panel& p, double font, int most) {
  const double step = niceStep(p.y1 - p.y0, most);
  const int dec = decimalsFor(step);
  cairo_set_font_size(c.cr, font);
  for (double y = std::ceil(p.y0 / step) * step; y <= p.y1 + 1e-9 * step; y += step) {
    color(c.cr, kGrid);
    cairo_set_line_width(c.cr, 1.0);
    line(c.cr, p.left, p.py(y), p.right(), p.py(y));
    color(c.cr, kAxis);
    line(c.cr, p.left - 5.0, p.py(y), p.left, p.py(y));
    c.text.show(c.cr, label(y, dec), p.left - 8.0, p.py(y), 1.0, 0.5);
  }
}

// Vertical grid lines of the two-theta axis; labels when `labels`.
void xGrid(Canvas& c, const Panel& p, double font, bool labels) {
  const double step = niceStep(p.x1 - p.x0, 12);
  const int dec = decimalsFor(step);
  cairo_set_font_size(c.cr, font);
  for (double x = std::ceil(p.x0 / step) * step; x <= p.x1 + 1e-9 * step; x += step) {
    color(c.cr, kGrid);
    cairo_set_line_width(c.cr, 1.0);
    line(c.cr, p.px(x), p.top, p.px(x), p.bottom());
    if (labels) {
      color(c.cr, kAxis);
      line(c.cr, p.px(x), p.bottom(), p.px(x), p.bottom() + 5.0);
      c.text.show(c.cr, label(x, dec), p.px(x), p.bottom() + 8.0 + font, 0.5, 0.0);
    }
  }
}

void frame(cairo_t* cr, const Panel& p) {
  color(cr, kAxis);
  cairo_set_line_width(cr, 1.2);
  cairo_rectangle(cr, p.left, p.top, p.width, p.height);
  cairo_stroke(cr);
}

// Where the labels of the ticks at xs go: under their ticks, pushed apart
// where they would overlap (at least `gap`) and kept inside the strip.
std::vector<double> labelPlaces(const Panel& strip, const std::vector<double>& xs, double gap) {
  const size_t n = xs.size();
  std::vector<double> at(n);
  for (size_t i = 0; i < n; ++i) {
    at[i] = strip.px(xs[i]);
    if (i > 0) at[i] = std::max(at[i], at[i - 1] + gap);
  }
  for (size_t i = n; i-- > 0;) {
    at[i] = std::min(at[i], strip.right() - 0.5 * gap);
    if (i + 1 < n) at[i] = std::min(at[i], at[i + 1] - gap);
  }
  return at;
}

// One tick: the mark at the top of the strip (a clipped line's triangle
// above it), the leader to its label and the label written upwards.
void reflectionTick(Canvas& c, const Panel& strip, const PlotReflection& r, double labelX,
                    double size) {
  const double x = strip.px(r.twoTheta);
  const double tickLen = strip.height * 0.10, leader = strip.height * 0.12;
  color(c.cr, r.clipped ? kClipped : kTick);
  cairo_set_line_width(c.cr, r.clipped ? 2.0 : 1.4);
  line(c.cr, x, strip.top, x, strip.top + tickLen);
  cairo_set_line_width(c.cr, 0.6);
  line(c.cr, x, strip.top + tickLen, labelX, strip.top + tickLen + leader);
  if (r.clipped) clippedMark(c.cr, x, strip.top + tickLen, size * 0.9);
  const std::string s = label(r.twoTheta, 3);
  cairo_save(c.cr);
  cairo_font_extents_t fe;
  cairo_font_extents(c.cr, &fe);
  cairo_translate(c.cr, labelX + 0.36 * fe.ascent,
                  strip.top + tickLen + leader + 3.0 + textWidth(c.cr, s));
  cairo_rotate(c.cr, -M_PI / 2.0);
  color(c.cr, kAxis);
  c.text.show(c.cr, s, 0.0, 0.0, 0.0, 0.0);
  cairo_restore(c.cr);
}

// The reflection ticks: a mark at each position along the top of the
// strip, and its two-theta written upwards below it. Labels that would
// overlap are pushed apart and joined to their tick by a short leader.
void reflectionTicks(Canvas& c, const Panel& strip, const std::vector<PlotReflection>& all,
                     double font) {
  std::vector<PlotReflection> shown;
  for (const PlotReflection& r : all)
    if (r.twoTheta >= strip.x0 && r.twoTheta <= strip.x1) shown.push_back(r);
  std::sort(shown.begin(), shown.end(),
            [](const PlotReflection& a, const PlotReflection& b) { return a.twoTheta < b.twoTheta; });
  const size_t n = shown.size();
  if (n == 0) return;
  // Shrink the labels until they fit side by side (down to a floor).
  double size = font;
  while (size > 7.0 && static_cast<double>(n) * size * 1.25 > strip.width) size -= 0.5;
  std::vector<double> xs;
  for (const PlotReflection& r : shown) xs.push_back(r.twoTheta);
  const std::vector<double> at = labelPlaces(strip, xs, size * 1.25);
  cairo_set_font_size(c.cr, size);
  for (size_t i = 0; i < n; ++i) reflectionTick(c, strip, shown[i], at[i], size);
}

// One entry of the legend: its name and how its sample is drawn.
struct LegendEntry {
  enum class Sample { Line, Dashed, Marker, Tick, Clipped };
  std::string name;
  Rgb col;
  Sample sample;
};

std::vector<LegendEntry> legendEntries(const PlotData& d, bool markers) {
  using Sample = LegendEntry::Sample;
  std::vector<LegendEntry> e{{"observed", kObserved, markers ? Sample::Marker : Sample::Line}};
  const std::string calculated = d.mode == AnalysisMode::ProfileDecomposition
                                     ? "calculated (profile decomposition)"
                                     : "calculated";
  if (!d.calculated.empty())
    e.push_back({d.total ? calculated + " + background" : calculated, kCalculated, Sample::Line});
  if (!d.background.empty()) e.push_back({"background", kBackground, Sample::Dashed});
  if (!d.difference.empty())
    e.push_back({"difference (observed - calculated)", kDifference, Sample::Line});
  if (!d.reflections.empty()) e.push_back({"reflections", kTick, Sample::Tick});
  if (std::any_of(d.reflections.begin(), d.reflections.end(),
                  [](const PlotReflection& r) { return r.clipped; }))
    e.push_back({"clipped line (height a lower bound)", kClipped, Sample::Clipped});
  return e;
}

void legendSample(cairo_t* cr, const LegendEntry& e, double x, double y, double font,
                  double sample) {
  using Sample = LegendEntry::Sample;
  const double mid = x + sample * 0.5;
  color(cr, e.col);
  cairo_set_line_width(cr, 2.0);
  if (e.sample == Sample::Dashed) {
    const double dash[] = {6.0, 4.0};
    cairo_set_dash(cr, dash, 2, 0.0);
  }
  if (e.sample == Sample::Marker) {
    cairo_set_line_width(cr, 0.17 * font);
    cairo_new_sub_path(cr);
    cairo_arc(cr, mid, y, font * 0.2, 0.0, 2.0 * M_PI);
    cairo_stroke(cr);
  } else if (e.sample == Sample::Tick) {
    line(cr, mid, y - font * 0.5, mid, y + font * 0.5);
  } else if (e.sample == Sample::Clipped) {
    clippedMark(cr, mid, y + font * 0.4, font * 0.8);
  } else {
    line(cr, x, y, x + sample, y);
  }
  cairo_set_dash(cr, nullptr, 0, 0.0);
}

void legend(Canvas& c, const Panel& p, const PlotData& d, double font, bool markers) {
  const std::vector<LegendEntry> e = legendEntries(d, markers);
  cairo_set_font_size(c.cr, font);
  double w = 0.0;
  for (const LegendEntry& x : e) w = std::max(w, textWidth(c.cr, x.name));
  const double rowHeight = font * 1.5, sample = font * 2.2;
  const double bw = w + sample + font * 1.6;
  const double bh = rowHeight * static_cast<double>(e.size()) + font * 0.6;
  const double bx = p.right() - bw - font * 0.6, by = p.top + font * 0.6;
  cairo_set_source_rgba(c.cr, 1.0, 1.0, 1.0, 0.88);
  cairo_rectangle(c.cr, bx, by, bw, bh);
  cairo_fill_preserve(c.cr);
  color(c.cr, kGrid);
  cairo_set_line_width(c.cr, 1.0);
  cairo_stroke(c.cr);
  for (size_t i = 0; i < e.size(); ++i) {
    const double y = by + font * 0.3 + rowHeight * (static_cast<double>(i) + 0.5);
    legendSample(c.cr, e[i], bx + font * 0.5, y, font, sample);
    color(c.cr, kAxis);
    c.text.show(c.cr, e[i].name, bx + font + sample, y, 0.0, 0.5);
  }
}

// The range of the values of curves inside the view from x0 to x1.
struct ValueRange {
  double x0, x1;
  double lo = 0.0, hi = 0.0;
  bool any = false;  // some value lies inside the view
  void add(const Curve& c) {
    for (size_t i = 0; i < c.x.size(); ++i) {
      if (c.x[i] < x0 || c.x[i] > x1) continue;
      lo = any ? std::min(lo, c.y[i]) : c.y[i];
      hi = any ? std::max(hi, c.y[i]) : c.y[i];
      any = true;
    }
  }
};

// The three panels of a picture, with the data ranges of the view.
struct Panels {
  Panel main, strip, diff;
};
Panels panelsFor(const PlotFrame& fr, const PlotData& d, const View& v) {
  ValueRange curves{v.x0, v.x1};
  curves.add(d.observed);
  for (const Curve& c : d.calculated) curves.add(c);
  double lo = curves.lo, hi = curves.hi;
  if (!curves.any) hi = 1.0;
  lo = std::min(lo, 0.0);
  if (!(hi > lo)) hi = lo + 1.0;
  double dmax = differenceScale(d, v);
  if (!(dmax > 0.0)) dmax = 0.05 * (hi - lo);
  if (!(dmax > 0.0)) dmax = 1.0;
  return {{fr.left, fr.mainTop, fr.width, fr.mainHeight, v.x0, v.x1, lo, hi + 0.06 * (hi - lo)},
          {fr.left, fr.stripTop, fr.width, fr.stripHeight, v.x0, v.x1, 0.0, 1.0},
          {fr.left, fr.diffTop, fr.width, fr.diffHeight, v.x0, v.x1, -1.1 * dmax, 1.1 * dmax}};
}

// The heading and below it where the observed curve comes from and how
// many reflections the view shows.
void heading(Canvas& c, const PlotFrame& fr, const PlotData& d, const View& v) {
  const double font = fr.font;
  color(c.cr, kAxis);
  cairo_set_font_size(c.cr, font * 1.25);
  c.text.show(c.cr, v.heading, fr.left, font * 1.9, 0.0, 0.0);
  cairo_set_font_size(c.cr, font * 0.85);
  color(c.cr, kSubtitle);
  const auto shown = std::count_if(d.reflections.begin(), d.reflections.end(),
                                   [&](const PlotReflection& r) {
                                     return r.twoTheta >= v.x0 && r.twoTheta <= v.x1;
                                   });
  std::string sub = "observed: " + d.source + "; ";
  sub += static_cast<size_t>(shown) == d.reflections.size()
             ? std::to_string(shown) + " reflections"
             : std::to_string(shown) + " of the " + std::to_string(d.reflections.size()) +
                   " reflections in this range";
  if (d.mode == AnalysisMode::ProfileDecomposition) sub += "; profile decomposition (analysis mode 2)";
  c.text.show(c.cr, sub, fr.left, font * 3.3, 0.0, 0.0);
}

// Background and calculated curves, then the observed points over them
// (markers where the view holds few points, else a thin line), and the
// legend.
void mainPanel(Canvas& c, const Panel& main, double font, const PlotData& d, const View& v) {
  xGrid(c, main, font, false);
  yAxis(c, main, font, 8);
  clipTo(c.cr, main);
  const size_t inView = static_cast<size_t>(std::count_if(
      d.observed.x.begin(), d.observed.x.end(), [&](double x) { return x >= v.x0 && x <= v.x1; }));
  const bool markers = static_cast<double>(inView) < main.width / 4.0;
  strokeCurve(c.cr, main, d.background, kBackground, 1.6, true);
  for (const Curve& k : d.calculated) strokeCurve(c.cr, main, k, kCalculated, 2.2);
  if (markers) markCurve(c.cr, main, d.observed, kObserved, font * 0.2);
  else strokeCurve(c.cr, main, d.observed, kObserved, 0.8);
  cairo_restore(c.cr);
  frame(c.cr, main);
  legend(c, main, d, font * 0.9, markers);
}

// The difference curves about their zero line.
void differencePanel(Canvas& c, const Panel& diff, double font, const PlotData& d) {
  xGrid(c, diff, font, true);
  yAxis(c, diff, font * 0.85, 5);
  clipTo(c.cr, diff);
  color(c.cr, {0.5, 0.5, 0.5});
  cairo_set_line_width(c.cr, 1.0);
  line(c.cr, diff.left, diff.py(0.0), diff.right(), diff.py(0.0));
  for (const Curve& k : d.difference) strokeCurve(c.cr, diff, k, kDifference, 1.1);
  cairo_restore(c.cr);
  frame(c.cr, diff);
}

// A title written upwards at the left of a panel, in letters of `size`.
void verticalTitle(Canvas& c, const std::string& title, double font, double size,
                   const Panel& p) {
  cairo_save(c.cr);
  cairo_set_font_size(c.cr, size);
  cairo_translate(c.cr, font * 1.4, p.top + p.height / 2.0);
  cairo_rotate(c.cr, -M_PI / 2.0);
  c.text.show(c.cr, title, 0.0, 0.0, 0.5, 0.5);
  cairo_restore(c.cr);
}

void axisTitles(Canvas& c, double H, const PlotFrame& fr, const Panels& p, const PlotData& d) {
  const double font = fr.font;
  color(c.cr, kAxis);
  cairo_set_font_size(c.cr, font);
  c.text.show(c.cr, "2\u03b8 (degrees)", fr.left + fr.width / 2.0, H - font * 0.9, 0.5, 0.0);
  verticalTitle(c, d.yLabel, font, font, p.main);
  verticalTitle(c, "obs - calc", font, font * 0.85, p.diff);
}

void draw(Canvas& c, double W, double H, const PlotData& d, const View& v) {
  const PlotFrame fr = plotFrame(W, H);
  const double gap = fr.diffTop - fr.stripTop - fr.stripHeight;
  cairo_select_font_face(c.cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_source_rgb(c.cr, 1.0, 1.0, 1.0);
  cairo_paint(c.cr);
  const Panels p = panelsFor(fr, d, v);
  heading(c, fr, d, v);
  mainPanel(c, p.main, fr.font, d, v);
  // The reflection strip, its labels free to reach into the gap below.
  clipTo(c.cr, 0.0, p.strip.top, W, p.strip.height + gap);
  reflectionTicks(c, p.strip, d.reflections, fr.font * 0.8);
  cairo_restore(c.cr);
  differencePanel(c, p.diff, fr.font, d);
  axisTitles(c, H, fr, p, d);
}

struct SurfaceCloser {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextCloser {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

}  // namespace

PlotFrame plotFrame(double W, double H) {
  PlotFrame f;
  f.font = std::clamp(H / 900.0 * 15.0, 9.0, 40.0);
  // Heading above, the two-theta axis below, intensity labels on the left.
  const double right = f.font * 1.5, top = f.font * 4.2, bottom = f.font * 4.0;
  f.left = f.font * 6.0;
  f.width = W - f.left - right;
  const double plotH = H - top - bottom;
  f.mainTop = top;
  f.mainHeight = plotH * 0.64;
  f.stripTop = f.mainTop + f.mainHeight;
  f.stripHeight = plotH * 0.14;
  f.diffTop = f.stripTop + f.stripHeight + plotH * 0.02;
  f.diffHeight = top + plotH - f.diffTop;
  return f;
}

void writePlot(const std::string& path, ImageKind kind, int width, int height, const PlotData& d,
               const View& v) {
  std::unique_ptr<cairo_surface_t, SurfaceCloser> surface(
      kind == ImageKind::Png
          ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)
          : cairo_svg_surface_create(path.c_str(), width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    toolFail("cannot create " + path + ": " + cairo_status_to_string(cairo_surface_status(surface.get())),
             kToolCannotWrite);
  TextLayer text(kind == ImageKind::Png ? TextLayer::Mode::Draw : TextLayer::Mode::Keep);
  {
    std::unique_ptr<cairo_t, ContextCloser> cr(cairo_create(surface.get()));
    Canvas canvas{cr.get(), text};
    draw(canvas, width, height, d, v);
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
      toolFail("cannot draw " + path + ": " + cairo_status_to_string(cairo_status(cr.get())),
               kToolCannotWrite);
  }
  cairo_status_t st = CAIRO_STATUS_SUCCESS;
  if (kind == ImageKind::Png) {
    st = cairo_surface_write_to_png(surface.get(), path.c_str());
  } else {
    cairo_surface_finish(surface.get());
    st = cairo_surface_status(surface.get());
  }
  if (st != CAIRO_STATUS_SUCCESS)
    toolFail("cannot write " + path + ": " + cairo_status_to_string(st), kToolCannotWrite);
  if (kind == ImageKind::Svg) text.addToSvg(path);
}

}  // namespace draveko::tool
