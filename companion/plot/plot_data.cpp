// What a plot shows, read from a finished job: the curves on one scale, the
// reflections (clipped ones marked), the refined groups with the listing's
// numbers, and the views of the whole pattern and of each group.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "plot/plot.h"
#include "common/tool.h"

namespace draveko::tool {

namespace {

// A group's plotted point lies this close to the first point of its
// calculated segment: both print two-theta with three decimals.
constexpr double kSameTwoTheta = 0.0015;
// Without a half width from the listing, a clipped line's neighbourhood.
constexpr double kDefaultHalfWidth = 0.05;
// The points within this many half widths of a clipped line stay out of
// the difference panel's scale.
constexpr double kClippedReach = 4.0;
// A profile decomposition's group view reaches this many half widths
// beyond its outer lines (and their axial tails).
constexpr double kGroupReach = 4.0;

// The two-theta of the K-alpha2 companion of a line at `twoTheta`:
// sin(theta2) = (1 + dlol) sin(theta), as far as the sine reaches.
double companionTwoTheta(double twoTheta, double dlol) {
  constexpr double kRadians = 3.14159265358979323846 / 180.0;
  const double s = std::min(1.0, (1.0 + dlol) * std::sin(0.5 * twoTheta * kRadians));
  return 2.0 * std::asin(s) / kRadians;
}

Curve scaled(const Curve& c, double f) {
  Curve s = c;
  for (double& v : s.y) v *= f;
  return s;
}

// The curve plus the background under each of its points.
Curve withBackground(const Curve& c, const Curve& bg) {
  Curve s = c;
  for (size_t i = 0; i < s.x.size(); ++i) s.y[i] += interpolate(bg, s.x[i]);
  return s;
}

// Every reflection of the short list (none without one); its half width
// from the listing's final table when that lists the same reflections.
std::vector<PlotReflection> plotReflections(const JobFolder& f) {
  std::vector<PlotReflection> list;
  std::error_code ec;
  if (!std::filesystem::exists(f.file(".npr"), ec)) return list;
  const ShortList s = readShortList(f.file(".npr"));
  std::vector<Reflection> listed;
  if (std::filesystem::exists(f.file(".npo"), ec)) {
    try {
      listed = readFinalReflections(f.file(".npo")).rows;
    } catch (const ToolError&) {
      // a listing without its final table gives no half widths
    }
  }
  for (size_t i = 0; i < s.rows.size(); ++i) {
    const ShortReflection& r = s.rows[i];
    if (!std::isfinite(r.twoTheta)) continue;
    PlotReflection p{r.twoTheta, r.height < 0.0, 0.0};
    if (listed.size() == s.rows.size() && std::isfinite(listed[i].halfWidth))
      p.halfWidth = listed[i].halfWidth;
    list.push_back(p);
  }
  return list;
}

// Diffractometer intensities: the transformation scaled the counts so that
// the largest is 100; where the pattern file can be read, the curves go
// back to counts.
void showAsCounts(const JobFolder& f, PlotData& d) {
  d.yLabel = "intensity (strongest step = 100)";
  const IntensityScale s = intensityScale(f);
  if (!s.known) return;
  d.yFactor = s.countsPerUnit();
  d.yLabel = "counts";
  d.observed = scaled(d.observed, d.yFactor);
  d.background = scaled(d.background, d.yFactor);
  for (Curve& c : d.calculated) c = scaled(c, d.yFactor);
  for (Curve& c : d.difference) c = scaled(c, d.yFactor);
}

// The two-theta of a plot record "(1H ,F7.3,120A1)"; nullopt for any other.
std::optional<double> plotLineTwoTheta(const std::string& r) {
  if (r.size() < 8 || r[0] != ' ') return std::nullopt;
  const std::string f = r.substr(1, 7);
  char* end = nullptr;
  const double v = std::strtod(f.c_str(), &end);
  if (end == f.c_str() || f.find('.') == std::string::npos) return std::nullopt;
  for (const char* p = end; *p; ++p)
    if (*p != ' ') return std::nullopt;
  return v;
}

// The group number of a group header "(1H0,I3,18H PEAKGROUP   BEGIN,...)";
// nullopt for any other record.
std::optional<int> groupHeaderNumber(const std::string& r) {
  if (r.size() < 22 || r[0] != '0' || r.compare(4, 18, " PEAKGROUP   BEGIN") != 0)
    return std::nullopt;
  char* end = nullptr;
  const std::string f = r.substr(1, 3);
  const long n = std::strtol(f.c_str(), &end, 10);
  if (end == f.c_str()) return std::nullopt;
  return static_cast<int>(n);
}

}  // namespace

std::vector<ListedGroup> plottedGroups(const std::filesystem::path& listing) {
  std::vector<ListedGroup> groups;
  const std::vector<std::string> recs = fileRecords(listing, "listing");
  int current = 0;
  bool scaling = false;  // the group's plot has begun ("SCALING FACTOR")
  for (const std::string& r : recs) {
    if (const std::optional<int> n = groupHeaderNumber(r)) {
      current = *n;
      scaling = false;
    } else if (current != 0 && r.rfind(" SCALING FACTOR", 0) == 0) {
      scaling = true;
    } else if (current != 0 && scaling) {
      if (const std::optional<double> x = plotLineTwoTheta(r)) {
        groups.push_back({current, *x});
        current = 0;
      }
    }
  }
  return groups;
}

std::vector<int> groupNumbersOf(const std::vector<Curve>& segments,
                                const std::vector<ListedGroup>& groups) {
  std::vector<int> numbers;
  for (const Curve& c : segments) {
    const auto match = std::find_if(groups.begin(), groups.end(), [&](const ListedGroup& g) {
      return g.number != 1 && std::fabs(g.firstTwoTheta - c.x.front()) <= kSameTwoTheta;
    });
    if (match == groups.end()) break;
    numbers.push_back(match->number);
  }
  if (numbers.size() != segments.size()) {
    numbers.clear();
    for (size_t k = 0; k < segments.size(); ++k) numbers.push_back(static_cast<int>(k + 1));
  }
  return numbers;
}

std::vector<ProfileGroup> profileGroupsOf(const ProfileTable& table, double dlol) {
  std::vector<ProfileGroup> groups;
  for (const ProfileReflection& r : table.rows) {
    if (!std::isfinite(r.twoTheta)) continue;
    const double hw = std::isfinite(r.halfWidth) ? r.halfWidth : 0.0;
    const double reach = std::isfinite(r.reach) ? r.reach : 0.0;
    const double from = r.twoTheta - std::max(reach, 0.0) - kGroupReach * hw;
    const double top = dlol > 0.0 ? companionTwoTheta(r.twoTheta, dlol) : r.twoTheta;
    const double to = top + std::max(-reach, 0.0) + kGroupReach * hw;
    auto g = std::find_if(groups.begin(), groups.end(),
                          [&](const ProfileGroup& x) { return x.number == r.group; });
    if (g == groups.end()) {
      groups.push_back({r.group, from, to, r.fitted == 1});
      continue;
    }
    g->from = std::min(g->from, from);
    g->to = std::max(g->to, to);
    g->converged = g->converged && r.fitted == 1;
  }
  std::sort(groups.begin(), groups.end(),
            [](const ProfileGroup& a, const ProfileGroup& b) { return a.number < b.number; });
  return groups;
}

PlotData loadPlotData(const JobFolder& f) {
  PlotData d;
  d.job = f.job;
  const std::optional<JobParameters> jp = readJobParameters(f);
  d.title = jp ? jp->title : "";
  const bool diffractometer = jp && jp->P.IDIFFR == 1;

  const std::optional<Curve> raw = readCurve(f.file(".raw"));
  const std::optional<Curve> obs = readCurve(f.file(".obs"));
  const std::optional<Curve> bgr = readCurve(f.file(".bgr"));
  const std::optional<Curve> cal = readCurve(f.file(".cal"));
  const std::optional<Curve> dif = readCurve(f.file(".dif"));
  const bool haveRaw = raw && !raw->empty(), haveObs = obs && !obs->empty();
  if (!haveRaw && !haveObs && !(cal && !cal->empty()))
    toolFail("nothing to plot in " + f.dir.string() + ": the run kept no curve files (" + f.job +
             ".raw, .obs, .cal) with data: its parameter file must keep them (UNITS flags 1) "
             "and plot the groups (IPRNT2 not 0)");

  // The corrected signal (.obs) shares its two-theta scale with the
  // calculated curves and the reflections: both count from the refined
  // reference line. The transformed pattern (.raw) counts from the first
  // step as measured, a fraction of a step apart; it is the fallback.
  d.total = bgr && !bgr->empty();
  if (d.total) d.background = *bgr;
  if (haveObs) {
    d.observed = d.total ? withBackground(*obs, d.background) : *obs;
    d.source = f.job + ".obs" + (d.total ? " + background " + f.job + ".bgr" : " (background subtracted)");
  } else if (haveRaw) {
    d.observed = *raw;
    d.source = f.job + ".raw";
  }
  if (cal)
    for (const Curve& s : splitSegments(*cal))
      d.calculated.push_back(d.total ? withBackground(s, d.background) : s);
  if (dif) d.difference = splitSegments(*dif);
  std::error_code ec;
  const bool listing = std::filesystem::exists(f.file(".npo"), ec);
  const std::vector<ListedGroup> listed =
      listing ? plottedGroups(f.file(".npo")) : std::vector<ListedGroup>();
  d.groupNumbers = groupNumbersOf(d.calculated, listed);
  if (listing) d.mode = listingMode(f.file(".npo"));
  if (d.mode == AnalysisMode::ProfileDecomposition)
    d.profileGroups = profileGroupsOf(readProfileReflections(f.file(".npo")),
                                      jp && jp->P.IALFA2 == 1 ? jp->P.DLOL : 0.0);

  d.reflections = plotReflections(f);
  if (diffractometer) showAsCounts(f, d);
  else d.yLabel = "intensity";
  return d;
}

View wholePattern(const PlotData& d) {
  View v;
  bool any = false;
  auto extend = [&](const Curve& c) {
    if (c.empty()) return;
    v.x0 = any ? std::min(v.x0, c.x.front()) : c.x.front();
    v.x1 = any ? std::max(v.x1, c.x.back()) : c.x.back();
    any = true;
  };
  extend(d.observed);
  for (const Curve& c : d.calculated) extend(c);
  if (!(v.x1 > v.x0)) {
    v.x0 -= 0.5;
    v.x1 += 0.5;
  }
  // Titles written by the tools start with the job name already.
  v.heading = d.title.rfind(d.job, 0) == 0 ? d.title : d.job + (d.title.empty() ? "" : ": " + d.title);
  return v;
}

namespace {

// The profile decomposition's group views: each group a little wider than
// its lines.
std::vector<View> profileGroupViews(const PlotData& d) {
  std::vector<View> views;
  for (const ProfileGroup& g : d.profileGroups) {
    View v;
    const double pad = std::max(0.25 * (g.to - g.from), 0.05);
    v.x0 = g.from - pad;
    v.x1 = g.to + pad;
    v.group = g.number;
    char buf[200];
    std::snprintf(buf, sizeof buf, "%s: group %d of the profile decomposition, %.3f to %.3f degrees%s",
                  d.job.c_str(), g.number, g.from, g.to,
                  g.converged ? "" : " (its fit did not converge: detected values)");
    v.heading = buf;
    views.push_back(v);
  }
  return views;
}

}  // namespace

std::vector<View> groupViews(const PlotData& d) {
  if (d.mode == AnalysisMode::ProfileDecomposition) return profileGroupViews(d);
  std::vector<View> views;
  for (size_t k = 0; k < d.calculated.size(); ++k) {
    const Curve& c = d.calculated[k];
    View v;
    const double w = c.x.back() - c.x.front();
    const double pad = std::max(0.25 * w, 0.05);
    v.x0 = c.x.front() - pad;
    v.x1 = c.x.back() + pad;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s: peak group %d of the listing, %.3f to %.3f degrees",
                  d.job.c_str(), d.groupNumbers.at(k), c.x.front(), c.x.back());
    v.heading = buf;
    v.group = d.groupNumbers.at(k);
    views.push_back(v);
  }
  return views;
}

double differenceScale(const PlotData& d, const View& v) {
  auto nearClipped = [&](double x) {
    for (const PlotReflection& r : d.reflections) {
      if (!r.clipped) continue;
      const double hw = r.halfWidth > 0.0 ? r.halfWidth : kDefaultHalfWidth;
      if (std::fabs(x - r.twoTheta) <= kClippedReach * hw) return true;
    }
    return false;
  };
  double largest = 0.0;
  for (const Curve& c : d.difference)
    for (size_t i = 0; i < c.x.size(); ++i)
      if (c.x[i] >= v.x0 && c.x[i] <= v.x1 && std::isfinite(c.y[i]) && !nearClipped(c.x[i]))
        largest = std::max(largest, std::fabs(c.y[i]));
  return largest;
}

}  // namespace draveko::tool
