// Test support for the folders of the job generator (tools/generate_job):
// the generated reflections of <job>.truth, and a film pattern read as the
// program reads it.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "pattern/capacities.h"
#include "records/layout.h"
#include "records/tables.h"
#include "records/units.h"
#include "support/scratch.h"

namespace draveko::testing {

// One generated reflection: a record of <job>.truth.
struct GeneratedLine {
  double twoTheta = 0.0;  // degrees
  double height = 0.0;    // above the background, in the file's units
  double hw = 0.0;        // half width at half maximum, degrees
  std::string kind;       // focal, alpha1 or alpha2
  double point = 0.0;     // position in the pattern's own point numbering
  int clipped = 0;        // 1: the top is cut at the film's saturation
};

// The records of <job>.truth behind its '#' heading.
inline std::vector<GeneratedLine> readTruth(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  const std::vector<std::string> records = splitRecords(bytes.str());
  EXPECT_FALSE(records.empty()) << path;
  if (records.empty()) return {};
  EXPECT_EQ(records[0].substr(0, 1), "#") << "a header line comes first";
  std::vector<GeneratedLine> lines;
  for (size_t i = 1; i < records.size(); ++i) {
    std::istringstream in(records[i]);
    GeneratedLine t;
    in >> t.twoTheta >> t.height >> t.hw >> t.kind >> t.point >> t.clipped;
    EXPECT_FALSE(in.fail()) << "truth record " << i + 1 << ": " << records[i];
    lines.push_back(t);
  }
  return lines;
}

// A film pattern read with the program's own layouts: the title and the
// values, the first of them the point count.
struct FilmPattern {
  Text<80> title;
  std::vector<float> v = std::vector<float>(kMaxPoints);  // v[i-1] is value i
  float y(int i) const { return v.at(static_cast<size_t>(i - 1)); }
};

inline FilmPattern readFilm(const std::filesystem::path& path) {
  static const Layout kA80("(A80)");
  static const Layout kTen("(10F8.2)");
  FilmPattern p;
  Units U;
  EXPECT_TRUE(U.open(40, path.string(), Units::Status::Old)) << path;
  U.read(40, kA80, {Target(p.title)});
  U.read(40, kTen, {Target(std::span<float>(p.v))});
  return p;
}

}  // namespace draveko::testing
