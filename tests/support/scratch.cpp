/*
 * Gives each test a private temporary folder and a listing file. ScratchDir makes the folder and
 * removes it; StageFixture opens unit 4 onto a file in that folder, so a stage's listing can be
 * read back once listing() closes the unit. runProgramIn runs a binary inside such a folder and
 * collects its console output through files placed beside it. StageFixture's members are built in
 * declaration order, so the folder exists before the listing file is opened in it.
 */
#include "support/scratch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

namespace draveko::testing {

ScratchDir::ScratchDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  // create_directory returns false when the name is taken, so the loop draws a new random suffix
  // until it makes a fresh folder.
  for (;;) {
    dir_ = base / ("draveko-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    if (std::filesystem::create_directory(dir_)) break;
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(dir_, ec);
}

std::string ScratchDir::read(const std::string& name) const {
  std::ifstream in(path(name), std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void ScratchDir::write(const std::string& name, const std::string& content) const {
  std::ofstream out(path(name), std::ios::binary);
  out << content;
}

bool ScratchDir::exists(const std::string& name) const {
  return std::filesystem::exists(path(name));
}

StageFixture::StageFixture() : store_(std::make_unique<PatternStore>()) {
  store_->listingUnit() = 4;
  units_.open(4, scratch_.path("listing.npo"), Units::Status::Unknown);
}

std::string StageFixture::listing() {
  // Closing unit 4 flushes what the stage wrote, so the bytes read back are complete.
  units_.close(4);
  return scratch_.read("listing.npo");
}

std::vector<std::string> StageFixture::listingRecords() { return splitRecords(listing()); }

std::vector<std::string> splitRecords(const std::string& bytes) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\n') {
      // A CR is dropped only when it comes right before an LF: "a\r\nb" gives "a" and "b". Empty
      // lines in the middle stay as empty records.
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // A trailing LF adds no empty record at the end.
  if (!cur.empty()) out.push_back(cur);
  return out;
}

}  // namespace draveko::testing

#include <sys/wait.h>

namespace draveko::testing {

ProgramRun runProgramIn(const std::string& binary, const ScratchDir& dir) {
  const std::string d = dir.dir().string();
  // The C locale: the banner in its single bytes.
  const std::string cmd = "cd '" + d + "' && LC_ALL=C '" + binary +
                          "' > ../" + dir.dir().filename().string() + ".out 2> ../" +
                          dir.dir().filename().string() + ".err < /dev/null";
  int rc = std::system(cmd.c_str());
  ProgramRun r;
  // Normal exit gives its code; a kill by signal 11 gives 139.
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + (WIFSIGNALED(rc) ? WTERMSIG(rc) : 0);
  auto slurp = [&](const std::string& ext) {
    std::filesystem::path p = dir.dir().parent_path() / (dir.dir().filename().string() + ext);
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    std::error_code ec;
    std::filesystem::remove(p, ec);
    return ss.str();
  };
  r.out = slurp(".out");
  r.err = slurp(".err");
  return r;
}

}  // namespace draveko::testing
