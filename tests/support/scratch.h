// Test support: a scratch folder per test and a listing captured in a file.
#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& dir() const { return dir_; }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string read(const std::string& name) const;
  void write(const std::string& name, const std::string& content) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path dir_;
};

// A store (on the heap: it is large) whose listing unit IOPAR(4) = 4 writes
// to a scratch file. text() closes the listing and returns its bytes.
class StageFixture {
 public:
  StageFixture();
  PatternStore& S() { return *store_; }
  Units& U() { return units_; }
  ScratchDir& scratch() { return scratch_; }
  // The listing so far; closes unit 4 (a later write reopens nothing).
  std::string listing();
  // The listing's records without the CR LF terminators.
  std::vector<std::string> listingRecords();

 private:
  ScratchDir scratch_;
  std::unique_ptr<PatternStore> store_;
  Units units_;
};

// Splits bytes into records at CR LF (LF alone also ends a record).
std::vector<std::string> splitRecords(const std::string& bytes);

}  // namespace draveko::testing

namespace draveko::testing {

// Runs the program in the folder with no input; its console output and
// exit status.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};
ProgramRun runProgramIn(const std::string& binary, const ScratchDir& dir);

}  // namespace draveko::testing
