// A measured scan as read through xylib: two-theta and counts of one block,
// with the format's name and the metadata that may name the wavelength.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace draveko::tool {

struct Scan {
  std::vector<double> twoTheta;  // degrees
  std::vector<double> counts;
  double fileStep = 0.0;          // the format's own fixed step, 0 when it has none
  std::string formatName;         // xylib's short name, e.g. "bruker_raw"
  std::string formatDescription;  // e.g. "Siemens/Bruker RAW"
  int blockCount = 0;
  std::map<std::string, std::string> meta;  // block metadata over dataset metadata
};

// Reads block `block` (0 = the first) of the file: column 1 is two-theta,
// column 2 the counts. `format` is an xylib format name, empty to let xylib
// guess from the extension and the content. A file xylib cannot read, a
// missing block or a block with fewer than two columns is bad input.
Scan loadScan(const std::string& path, const std::string& format, int block);

// The names of the formats xylib reads, one "name  description (.ext)" per line.
std::string formatList();

}  // namespace draveko::tool
