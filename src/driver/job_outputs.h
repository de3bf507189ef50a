// The result files of a job, written under temporary names and moved into
// place only when the run ends well, so that nothing under a result's name
// is ever partial, or older than the run that last tried.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "records/units.h"

namespace draveko {

// The results lie in the job's folder; they are named relative to it, and
// messages name them so.
class JobOutputs {
 public:
  // The suffix of a result's temporary name ("FILM.npo.part").
  static constexpr const char* kPartSuffix = ".part";

  explicit JobOutputs(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The job is known: the results of an earlier run of it (the listing, the
  // reflection list and the curve files) are removed, so that a run that
  // fails or is killed leaves none of them looking current.
  void forJob(const std::string& base);
  // The same for a result of an earlier run known by its name ("fort.15").
  void removeOlder(const std::string& finalName);

  // Opens `unit` on the result `finalName`, written under its temporary
  // name; messages name the result.
  void open(Units& U, int unit, const std::string& finalName);
  // A result written on a unit that the parameter file names without a file
  // ("fort.15").
  void openUnnamed(Units& U, int unit);

  // The run ended well and every file is closed: each result that was kept
  // moves to its name.
  void commit();
  // The run failed or was stopped and every file is closed: the temporary
  // files go, except the listing's, which moves to its name with the
  // failure note at its end.
  void abandon();

 private:
  struct Result {
    std::string finalName;
    std::string temporary;
  };
  std::filesystem::path inFolder(const std::string& name) const { return folder_ / name; }
  void removeQuietly(const std::string& name) const;

  std::filesystem::path folder_;
  std::vector<Result> results_;
  std::string listing_;  // <job>.npo
};

// The file a unit named by the parameter file but opened by no name is
// bound to: "fort.<unit>" in the job's folder.
std::string unnamedUnitFile(int unit);

}  // namespace draveko
