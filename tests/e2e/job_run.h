// Whole runs of the program for the end-to-end checks: a job folder's files
// go in, every file the run leaves behind comes out, with the console
// streams, the exit status and how the process ended.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace draveko::e2e {

// File name -> bytes.
using Files = std::map<std::string, std::string>;

// The regular files of a folder (not its subfolders).
Files readFolder(const std::filesystem::path& dir);
// Makes the folder hold exactly these files.
void replaceFolder(const std::filesystem::path& dir, const Files& files);

struct JobRun {
  int status = -1;        // exit status, when the program exited
  int signal = 0;         // the signal that ended it (0: it exited)
  bool timedOut = false;  // killed after the time limit
  std::string out, err;   // standard output and error
  Files files;            // every file in the folder after the run
  double seconds = 0.0;

  bool exited() const { return !timedOut && signal == 0; }
  // The files of the folder that are not among `inputs` by name.
  Files outputs(const Files& inputs) const;
  // How the process ended, for messages.
  std::string ending() const;
};

// Runs the program (DRAVEKO_BINARY) in a fresh folder holding `inputs`,
// killing it after `timeoutSeconds`. In a sanitizer build every report
// aborts the program (a signal), whatever the environment asks for.
JobRun runJob(const Files& inputs, double timeoutSeconds = 20.0);

// A record as text that shows every byte: CR, LF, FF and tab as \r \n \f
// \t, other control and non-ASCII bytes as \xHH, in double quotes.
std::string visible(std::string_view bytes, size_t maxShown = 200);

// Empty when equal; otherwise a short report: the first differing record
// (records end at LF; their CR LF is shown), the column, and a few records
// of context from both sides.
std::string recordDifference(const std::string& what, const std::string& expected,
                             const std::string& actual);

// Records of a listing or list as printed text: split at LF, CR removed,
// a form feed (the print unit's new page) starts a record of its own.
std::vector<std::string> textRecords(const std::string& bytes);

// The text in columns col .. col+width-1 of the last record of a parameter
// file that starts with `keyword`; empty when there is none.
std::string keywordField(const std::string& fix, const std::string& keyword, int col, int width);
// Replaces those columns (the record is padded with blanks as needed).
std::string withKeywordField(const std::string& fix, const std::string& keyword, int col,
                             const std::string& text);

// One generated reflection of a job's .truth file.
struct TruthLine {
  double twoTheta = 0, height = 0, halfWidth = 0;  // degrees, file units, degrees
  std::string kind;                                // focal, alpha1, alpha2
  double point = 0;  // point number: film as in the program; diffractometer step + 1
  bool clipped = false;
};
std::vector<TruthLine> readTruth(const std::string& bytes);

// One row of the listing's list of reflections.
struct Reflection {
  int line = 0;
  double twoTheta = 0, height = 0, background = 0, area = 0, halfWidth = 0, skewness = 0;
};
std::vector<Reflection> listedReflections(const std::string& listing);

// The job name of draveko.mem (its first record without trailing blanks).
std::string jobName(const Files& job);

}  // namespace draveko::e2e
