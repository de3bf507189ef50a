// dravtool's one command line: every subcommand answers --help and
// --version alike, the same mistake gets the same message and exit status
// in every subcommand, and numbers in messages read as a person writes them.
#include <gtest/gtest.h>

#include "companion/companion_support.h"
#include "common/tool.h"

namespace draveko {
namespace {

using testing::ScratchDir;

// Runs the dravtool binary in a scratch folder and checks its exit status and captured output
// streams. The first test checks that `--version` and `--help` answer the same way at the top
// level and after each command in kCommands. The second sends every command the same four
// mistakes: usage errors get status 2 plus a hint to run `--help`, while unusable input gets
// status 1 and no hint. The last test checks how realText prints doubles and floats.
const char* const kCommands[] = {"prep", "plot", "export", "report", "batch"};

TEST(CommandLine, HelpAndVersionThroughEveryCommand) {
  ScratchDir d;
  const std::string version = std::string("dravtool ") + tool::kToolVersion + "\n";
  testing::ToolRun r = testing::dravtool(d.dir(), "--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, version);
  r = testing::dravtool(d.dir(), "help");
  EXPECT_EQ(r.status, 0);
  const std::string viaCommand = r.out;
  r = testing::dravtool(d.dir(), "--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, viaCommand);
  for (const char* c : kCommands) {
    // The help lists each command on a new line after two spaces and before a space, so a name
    // inside another word does not count.
    EXPECT_NE(r.out.find(std::string("\n  ") + c + " "), std::string::npos) << c << " listed";
    const testing::ToolRun v = testing::dravtool(d.dir(), std::string(c) + " --version");
    EXPECT_EQ(v.status, 0) << c;
    EXPECT_EQ(v.out, version) << c;
    const testing::ToolRun h = testing::dravtool(d.dir(), std::string(c) + " --help");
    EXPECT_EQ(h.status, 0) << c;
    // rfind at position 0 only matches at the start, so the help must begin with the usage line.
    EXPECT_EQ(h.out.rfind(std::string("usage: dravtool ") + c + " ", 0), 0u) << h.out;
    EXPECT_NE(h.out.find("Exit status"), std::string::npos) << c;
    EXPECT_NE(h.out.find("  -h,--help"), std::string::npos) << c;
  }
  // Without a command: the list of commands, and status 2.
  r = testing::dravtool(d.dir(), "");
  // No arguments at all is a usage error, so it gets the same status 2 as the other command-line
  // mistakes.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("dravtool: a command is missing"), std::string::npos);
  EXPECT_NE(r.err.find("usage: dravtool COMMAND"), std::string::npos);
}

TEST(CommandLine, TheSameMistakeTheSameStatusEverywhere) {
  ScratchDir d;
  // nojob exists but holds no draveko.mem; scan.xy is a one-line scan for prep to read.
  std::filesystem::create_directories(d.dir() / "nojob");
  d.write("scan.xy", "10 1\n");
  // Each command with an option of its own that takes a value.
  const std::pair<std::string, std::string> commands[] = {
      {"plot", "--out"}, {"export", "--out"}, {"report", "--out"}, {"batch", "--csv"}};
  for (const auto& [c, valued] : commands) {
    const struct {
      std::string args;
      int status;
      std::string message;
    } cases[] = {
        {"--bogus nojob", 2, "unknown option --bogus"},
        {"nojob " + valued, 2, "option " + valued + " needs a value"},
        {"nosuch", 1, "no such job folder: nosuch"},
        {"nojob", 1, "nojob is not a job folder: it has no draveko.mem"},
    };
    for (const auto& f : cases) {
      const testing::ToolRun r = testing::dravtool(d.dir(), c + " " + f.args);
      EXPECT_EQ(r.status, f.status) << c << " " << f.args << ": " << r.err;
      EXPECT_NE(r.err.find("dravtool " + c + ": " + f.message), std::string::npos)
          << c << " " << f.args << ": " << r.err;
      const bool hinted = r.err.find("(dravtool " + c + " --help lists the options)") != std::string::npos;
      // The hint appears exactly when the status is 2, never for inputs that exist but cannot be
      // used.
      EXPECT_EQ(hinted, f.status == 2) << r.err;
    }
  }
  // An option given twice: the last one holds.
  const testing::ToolRun twice = testing::dravtool(d.dir(), "plot nojob --format gif --format png");
  // Status 1 with the folder message, rather than 2, shows that the repeated option itself was
  // accepted.
  EXPECT_EQ(twice.status, 1) << twice.err;
  EXPECT_NE(twice.err.find("nojob is not a job folder"), std::string::npos) << twice.err;
  // prep: the same words for the same kind of mistake.
  const testing::FailingCommand prep[] = {
      {"prep scan.xy --out x --bogus", 2, "dravtool prep: unknown option --bogus"},
      {"prep scan.xy --out", 2, "dravtool prep: option --out needs a value"},
      {"prep nosuch.xy --out x", 1, "nosuch.xy"},
  };
  testing::expectFailures(d.dir(), prep);
}

TEST(CommandLine, NumbersInMessagesAsAPersonWritesThem) {
  const struct {
    double v;
    const char* text;
  } doubles[] = {
      {109.99000000000001, "109.99"}, {0.1 + 0.2, "0.3"},   {0.020000000000000462, "0.02"},
      {1e-5, "0.00001"},              {-2.5, "-2.5"},       {123456789.0, "123456789"},
      {1e20, "1e+20"},                {0.0, "0"},           {99.9, "99.9"},
  };
  // Noise in the last digits is dropped, e.g. 0.1 + 0.2 prints "0.3". 1e-5 stays in plain notation
  // but 1e20 gets an exponent.
  for (const auto& c : doubles) EXPECT_EQ(tool::realText(c.v), c.text) << c.text;
  // A float prints its own short digits, "0.1", not the longer digits its value has as a double.
  EXPECT_EQ(tool::realText(0.1f), "0.1");
  EXPECT_EQ(tool::realText(109.99f), "109.99");
  EXPECT_EQ(tool::realText(1.5e-7f), "1.5e-07");
}

}  // namespace
}  // namespace draveko
