/*
 * Runs the program in process with both console streams captured in memory, reports where a
 * folder's last run stands, and reads back a finished run's reflections, uncertainties, scale,
 * curve files and quality figures. readJobResults refuses an unfinished run before reading
 * anything. It then fills JobResults in an order that lets qualityOfRun reuse the curves and scale
 * already read. patternOnSteps works only from that JobResults and reads no files: it lays the
 * background and the calculated profile onto each step of the corrected signal.
 */
#include "binding/job_results.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <new>

#include "common/tool.h"
#include "driver/run.h"

namespace draveko::python {

namespace {

// A console stream kept in memory.
class MemoryStream {
 public:
  // data_ and size_ are declared before file_, so they are already nullptr and 0 when
  // open_memstream takes their addresses. A failed open throws, so no object exists with a null
  // stream.
  MemoryStream() : file_(open_memstream(&data_, &size_)) {
    if (file_ == nullptr) throw std::bad_alloc();
  }
  // The buffer belongs to this object even after the stream is closed, so it is freed in every
  // case. The stream is closed here only if text() has not closed it.
  ~MemoryStream() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(data_);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  std::FILE* file() { return file_; }
  // Everything written; the stream is closed.
  std::string text() {
    // Closing flushes the stream, and only then do data_ and size_ cover every byte written.
    std::fclose(file_);
    file_ = nullptr;
    // The length is taken from size_, so bytes after an embedded NUL are kept.
    return std::string(data_ == nullptr ? "" : data_, size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

}  // namespace

RunOutcome runInProcess(const std::string& folder) {
  // Both streams must outlive runProgram; their text is taken only after it returns.
  MemoryStream out, err;
  RunOutcome r;
  r.status = runProgram(folder, out.file(), err.file(), nullptr,
                        ConsoleStyle{BannerCharacters::Utf8});
  r.out = out.text();
  r.err = err.text();
  return r;
}

// Any state but Finished leaves refusal holding requireFinishedRun's message. The ToolError is
// caught here, so an unfinished run is reported rather than thrown; openJobFolder's own failures
// still propagate.
JobState jobState(const std::string& folder) {
  const tool::JobFolder f = tool::openJobFolder(folder);
  JobState s;
  s.job = f.job;
  s.status = tool::runStatus(f);
  if (s.status.state == tool::RunState::Finished) return s;
  try {
    tool::requireFinishedRun(f);
  } catch (const tool::ToolError& e) {
    s.refusal = e.what();
  }
  return s;
}

namespace {

// A reflection's standard uncertainties where its table gives them (the
// profile decomposition's); NaN for the peak search's.
Uncertainties uncertaintiesOf(const tool::ExportedReflection& x) {
  // NaN marks a value the table does not give; it is not zero.
  const double none = std::numeric_limits<double>::quiet_NaN();
  if (!x.profile) return {none, none, none, none};
  return {x.profile->sdTwoTheta, x.profile->sdHeight, x.profile->sdArea, x.profile->sdHalfWidth};
}

// The quality figures as tool::jobQuality forms them, from the curves and
// the scale already read (jobQuality would read them again): none without
// the corrected signal or the short list (which counts the reflections).
std::optional<tool::JobQuality> qualityOfRun(const JobResults& r,
                                             const std::optional<tool::ShortList>& list,
                                             std::string& missing) {
  // An empty corrected signal counts as missing, the same as an absent file.
  if (!r.observed || r.observed->empty()) {
    missing = "no corrected signal " + r.job + ".obs";
    return std::nullopt;
  }
  if (!list) {
    missing = "no reflection list " + r.job + ".npr";
    return std::nullopt;
  }
  // 0.0 is passed unless the scale is a known diffractometer scale.
  const double countsPerUnit =
      r.scale.diffractometer && r.scale.known ? r.scale.countsPerUnit() : 0.0;
  // An empty curve stands in for an absent calculated or background file.
  const tool::Curve none;
  return tool::qualityOf(*r.observed, r.calculated ? *r.calculated : none,
                         r.background ? *r.background : none, countsPerUnit, list->count);
}

}  // namespace

JobResults readJobResults(const std::string& folder) {
  const tool::JobFolder f = tool::openJobFolder(folder);
  const tool::RunStatus status = tool::runStatus(f);
  // For an unfinished run this throws the ToolError that export gives, before any field is filled.
  if (status.state != tool::RunState::Finished) tool::requireFinishedRun(f);
  JobResults r;
  r.job = f.job;
  r.dropped = status.dropped;
  tool::ListedReflections listed = tool::listedReflections(f);
  r.mode = listed.mode;
  r.title = listed.title;
  r.reflections = std::move(listed.rows);
  // uncertainties is filled in step with reflections, so index i of one matches index i of the
  // other.
  for (const tool::ExportedReflection& x : r.reflections)
    r.uncertainties.push_back(uncertaintiesOf(x));
  r.scale = tool::intensityScale(f);
  r.raw = tool::readCurve(f.file(".raw"));
  r.observed = tool::readCurve(f.file(".obs"));
  r.calculated = tool::readCurve(f.file(".cal"));
  r.difference = tool::readCurve(f.file(".dif"));
  r.background = tool::readCurve(f.file(".bgr"));
  // This must come after the curves and the scale are read, because qualityOfRun uses them from r.
  r.quality = qualityOfRun(r, listed.shortList, r.qualityMissing);
  return r;
}

PatternOnSteps patternOnSteps(const JobResults& r) {
  PatternOnSteps p;
  // Without a corrected signal the pattern stays empty, and resultsToPython then reports it as
  // None.
  if (!r.observed) return p;
  const tool::Curve none;
  const tool::Curve& bg = r.background ? *r.background : none;
  const tool::CalculatedProfile calculated(r.calculated ? *r.calculated : none);
  const tool::Curve& obs = *r.observed;
  for (size_t i = 0; i < obs.x.size(); ++i) {
    const double x = obs.x[i], under = tool::interpolate(bg, x), fit = calculated.at(x);
    p.twoTheta.push_back(x);
    p.background.push_back(under);
    // The stored signal has the background removed, and adding it back cancels in the difference.
    // With obs 120, background 30 and fit 100, the step gives observed 150, calculated 130 and
    // difference 20.
    p.observed.push_back(obs.y[i] + under);
    p.calculated.push_back(fit + under);
    p.difference.push_back(obs.y[i] - fit);
  }
  return p;
}

}  // namespace draveko::python
