#include "prep/film_job.h"

#include <algorithm>
#include <filesystem>
#include <span>

#include "common/tool.h"
#include "pattern/capacities.h"
#include "pattern/geometry.h"
#include "prep/choices.h"
#include "prep/derived_values.h"
#include "prep/explanation.h"
#include "prep/facstd_runs.h"
#include "prep/job_files.h"
#include "prep/radiation.h"
#include "records/arith.h"
#include "records/fail.h"

namespace draveko::tool {

namespace {

// A film's lines are measured from this many points behind its dark part,
// and at least this many points must lie behind it.
constexpr int32_t kFilmLinesBehindDarkPart = 20;
constexpr int32_t kMinFilmPointsBehindDarkPart = 200;
// A film holds at least this many points.
constexpr int32_t kMinFilmPoints = 1000;

// A film as the program reads it: the title, kMaxPoints values, the first
// the point count.
struct Film {
  char title[80];
  std::vector<float> values = std::vector<float>(kMaxPoints);
  int32_t pointCount = 0;
  int32_t referenceLine = 0;  // the reference (focal) line, as the reader finds it
  int32_t darkPartEnd = 0;    // the end of the dark part, as the reader skips it
  float y(int32_t point) const { return values[static_cast<size_t>(point - 1)]; }
};

// The point count as the reader forms it from the first value, rounded
// half up; 0 when it is no count of 1 to kMaxPoints points.
int32_t filmPointCount(float first) {
  const LD n = LD(first) + LD(0.5f);
  return n >= 1.0L && n < LD(kMaxPoints + 1) ? roundHalfUp(first) : 0;
}

// The title and the values, read as the program reads a film.
void readFilmRecords(const std::string& path, Film& f) {
  static const Layout kA80("(A80)");
  static const Layout kTen("(10F8.2)");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) toolFail("no such file: " + path);
  try {
    Units U;
    if (!U.open(kJobUnit, path, Units::Status::Old)) toolFail("cannot open " + path);
    U.read(kJobUnit, kA80, {Target(f.title, 80)});
    U.read(kJobUnit, kTen, {Target(std::span<float>(f.values))});
    U.close(kJobUnit);
  } catch (const RunError& e) {
    toolFail("cannot read the film " + path + " (a title and 9000 values, 10F8.2): " + e.what());
  }
}

Film readFilm(const std::string& path) {
  Film f;
  readFilmRecords(path, f);
  f.pointCount = filmPointCount(f.values[0]);
  if (f.pointCount < kMinFilmPoints || f.pointCount > kMaxPoints)
    toolFail(path + ": the first value " + realText(f.values[0]) + " is not a point count from " +
             std::to_string(kMinFilmPoints) + " to " + std::to_string(kMaxPoints) +
             " (a film holds its point count there)");
  for (int32_t i = 2; i <= f.pointCount; ++i)
    if (f.y(i) < 0.0f)
      toolFail(path + ": point " + std::to_string(i) + " holds the negative value " +
               realText(f.y(i)));
  // The reference line and the dark part behind it, found as the reader
  // finds them.
  auto value = [&](int32_t point) { return f.y(point); };
  f.referenceLine = findReferenceLine(value);
  f.darkPartEnd = findDarkPartEnd(value, f.referenceLine);
  if (f.darkPartEnd + kMinFilmPointsBehindDarkPart > f.pointCount)
    toolFail(path + ": " + std::to_string(f.pointCount) + " points, of which the reference line (point " +
             std::to_string(f.referenceLine) + ") and the dark part behind it (to point " +
             std::to_string(f.darkPartEnd) + ") leave fewer than " +
             std::to_string(kMinFilmPointsBehindDarkPart));
  return f;
}

// Two-theta of a film point: REFLIN at the reference line, STEPW per point.
double filmTwoTheta(const Params& P, double step, const Film& f, int32_t point) {
  return P.REFLIN + (point - f.referenceLine) * step;
}

// The film's points: STEPW and REFLIN (given or assumed), the range of the
// points measured behind the dark part. Returns the first of them.
int32_t placeFilmPoints(const PrepOptions& o, const Film& f, PrepResult& r) {
  const int32_t first = f.darkPartEnd + kFilmLinesBehindDarkPart;
  Params& P = r.P;
  P.STEPW = take(r, "STEPW", chooseFilmStep(o));
  P.REFLIN = take(r, "REFLIN", chooseFilmReflin(o, f.referenceLine, first));
  r.step = P.STEPW;
  r.steps = static_cast<size_t>(f.pointCount - first + 1);
  r.start = filmTwoTheta(P, r.step, f, first);
  r.finish = filmTwoTheta(P, r.step, f, f.pointCount);
  return first;
}

// The values derived from the points from `first` on; TRUNC must also
// clear the focal line and the dark part.
void deriveFilmValues(const Film& f, int32_t first, const PrepOptions& o, PrepResult& r) {
  std::vector<double> y;
  y.reserve(r.steps);
  for (int32_t p = first; p <= f.pointCount; ++p) y.push_back(f.y(p));
  double largest = 0.0;
  for (int32_t p = 2; p <= f.pointCount; ++p) largest = std::max(largest, static_cast<double>(f.y(p)));
  const std::vector<double> noShifts;
  deriveValues({.counts = y,
                .alpha2Shifts = noShifts,
                .start = r.start,
                .step = r.step,
                .scale = 1.0,
                .largest = largest,
                .countScale = r.countScale,
                .diffractometer = false,
                .alpha2Ratio = r.P.FRNL},
               o, r);
}

// The film's job folder: the pattern file holds the title and the film's
// values as read. The program reads the film from its own unit
// (IOPAR(2) = IOPAR(3)).
void writeFilmJob(const PrepOptions& o, const Params& P, const Film& f) {
  const std::string title = o.title.empty() ? std::string(f.title, 80) : o.title;
  const int iopar[5] = {1, 3, 3, 4, 5};
  writeJob(o, P, title, iopar, [&](Units& U) {
    static const Layout kA80("(A80)");
    static const Layout kTen("(10F8.2)");
    U.write(kJobUnit, kA80, {Value(recordText(title, 80))});
    U.write(kJobUnit, kTen, {Value(std::span<const float>(f.values))});
  });
}

}  // namespace

PrepResult prepFilm(const PrepOptions& o) {
  PrepResult r;
  r.job = o.job;
  r.folder = o.out;
  r.film = true;
  const Film f = readFilm(o.input);
  setFixedValues(r.P);
  r.P.IDIFFR = 0;
  chooseAnalysis(o, true, r);
  const int32_t first = placeFilmPoints(o, f, r);
  setFilmRadiationAndCamera(o, r);
  deriveFilmValues(f, first, o, r);
  if (o.shared)
    applySharedValues(*o.shared, o.sharedSource, r);
  else
    chooseFacstdByRuns(o, trialWriter(o, [&](const PrepOptions& t, const Params& P) {
                         writeFilmJob(t, P, f);
                       }), r);
  writeFilmJob(o, r.P, f);
  return r;
}

}  // namespace draveko::tool
