/*
 * Keeps the job's result files under temporary names and settles them when the run ends. forJob
 * clears an earlier run's results, and each open binds a unit to a temporary name and records the
 * pair. After every file is closed, either commit renames each existing temporary to its result
 * name, or abandon deletes the temporaries but moves the listing into place.
 */
#include "driver/job_outputs.h"

#include <cstdio>
#include <filesystem>

#include "records/fail.h"

namespace draveko {

namespace {

// The extensions of a job's results.
constexpr const char* kResultExtensions[] = {".npo", ".npr", ".raw", ".obs",
                                             ".cal", ".dif", ".bgr"};

}  // namespace

// The error_code overload reports a failure instead of throwing, so a file that is absent or
// cannot be removed is passed over.
void JobOutputs::removeQuietly(const std::string& name) const {
  std::error_code ec;
  std::filesystem::remove(inFolder(name), ec);
}

std::string unnamedUnitFile(int unit) { return "fort." + std::to_string(unit); }

void JobOutputs::forJob(const std::string& base) {
  listing_ = base + ".npo";
  for (const char* ext : kResultExtensions) removeOlder(base + ext);
}

void JobOutputs::removeOlder(const std::string& finalName) {
  removeQuietly(finalName);
  removeQuietly(finalName + kPartSuffix);
}

void JobOutputs::open(Units& U, int unit, const std::string& finalName) {
  const std::string temporary = finalName + kPartSuffix;
  U.open(unit, temporary, Units::Status::Unknown, finalName);
  results_.push_back({finalName, temporary});
}

void JobOutputs::openUnnamed(Units& U, int unit) { open(U, unit, unnamedUnitFile(unit)); }

void JobOutputs::commit() {
  for (const Result& r : results_) {
    if (!std::filesystem::exists(inFolder(r.temporary))) continue;  // a curve file not kept
    std::error_code ec;
    std::filesystem::rename(inFolder(r.temporary), inFolder(r.finalName), ec);
    if (ec) fail("cannot move " + r.temporary + " to " + r.finalName + ": " + ec.message(), kExitIo);
  }
}

void JobOutputs::abandon() {
  for (const Result& r : results_) {
    std::error_code ec;
    if (r.finalName == listing_ && std::filesystem::exists(inFolder(r.temporary)))
      std::filesystem::rename(inFolder(r.temporary), inFolder(r.finalName), ec);
    else
      removeQuietly(r.temporary);
  }
}

}  // namespace draveko
