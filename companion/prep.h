// dravtool prep: a measured scan (any format xylib reads) becomes a ready
// job folder for the program: draveko.mem, <job>.fix and <job>.npi in the
// diffractometer form.
#pragma once
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "prep_values.h"
#include "scan.h"

namespace draveko::tool {

enum class NegativeCounts { Refuse, Clip };

struct PrepOptions {
  std::string input;
  std::string out;
  std::string job;     // empty: from the input's file name
  std::string format;  // xylib format name; empty: guessed
  int block = 0;       // 0-based
  std::string anode;
  std::optional<double> wavelength1, wavelength2;
  bool monochromatic = false;
  std::optional<double> rangeFrom, rangeTo;
  NegativeCounts negative = NegativeCounts::Refuse;
  std::string title;
  bool force = false;
};

// What prep found and wrote, for the report and the tests.
struct PrepResult {
  std::string job;
  std::string folder;
  size_t steps = 0;
  double start = 0.0, finish = 0.0, step = 0.0;
  double countScale = 1.0;
  size_t clipped = 0;  // negative counts set to 0 (--negative clip)
  Radiation radiation;
  int ialfa2 = 0;
  float dlol = 0.0f;
  PeakWidth width;
  double peakTwoTheta = 0.0;
  float hwbst = 0.0f;
  int ibroad = 1;
  float skew = 0.0f;
  double noise = 0.0;
  float hwmin = 0.0f, stdmin = 0.0f;
  std::vector<std::string> notes;  // choices the user should know about
};

extern const char* const kPrepHelp;

// Parses the arguments after "prep". Returns nullopt when only --help or
// --formats was asked for (the text is written to `out`).
std::optional<PrepOptions> parsePrepOptions(const std::vector<std::string>& args, std::ostream& out);

// The scan as the program will see it: increasing two-theta, cropped to the
// range, every count a finite number, negative counts refused or clipped.
// Throws ToolError with a clear message for anything the program cannot take.
Scan conditionScan(Scan scan, const PrepOptions& o, PrepResult& r);

// The radiation from the options, else from the file, else Cu (noted).
Radiation chooseRadiation(const PrepOptions& o, const Scan& scan, PrepResult& r);

// Everything: load, condition, derive, write.
PrepResult runPrep(const PrepOptions& o);

// The command: parse, run, report. Returns the exit status.
int prepCommand(const std::vector<std::string>& args, std::ostream& out);

}  // namespace draveko::tool
