/*
 * Prepares dravtool prep job folders from a Python caller's words. The words go through dravtool's
 * own command-line parser and checks, and a parse that ends early is turned into a usage
 * ToolError. Valid options then prepare one folder, or one folder per scan with a series.
 */
#include "binding/prep_job.h"

#include <sstream>

#include "cli/cli.h"
#include "common/tool.h"
#include "prep/options.h"

namespace draveko::python {

namespace {

// The options as dravtool's parser takes them and checks them one by one
// and together.
tool::PrepOptions parsedOptions(const std::vector<std::string>& words) {
  // The parser needs the full line, so the program and subcommand words come first.
  std::vector<std::string> line = {"dravtool", "prep"};
  line.insert(line.end(), words.begin(), words.end());
  std::vector<char*> argv;
  // argv points into line's strings, so line must not change while argv is in use.
  for (std::string& w : line) argv.push_back(w.data());
  argv.push_back(nullptr);

  CLI::App parser;
  tool::configureToolParser(parser);
  tool::PrepOptions o;
  tool::addPrepCommand(parser, o);
  std::ostringstream out, err;
  const std::optional<int> ended =
      tool::parseCommandLine(parser, static_cast<int>(line.size()), argv.data(), out, err);
  // The parser stopped without options to act on. This is either an error or a request such as
  // help or version, which ends with kToolOk.
  if (ended) {
    std::string message = err.str();
    while (!message.empty() && message.back() == '\n') message.pop_back();
    if (*ended == tool::kToolOk) message = "prep prepares a job: help, version and the list of "
                                           "formats are not among its options";
    throw tool::ToolError(message, tool::kToolUsage);
  }
  if (o.listFormats)
    throw tool::ToolError("prep prepares a job: the list of formats is not among its options",
                          tool::kToolUsage);
  tool::completePrepOptions(o);
  return o;
}

}  // namespace

std::vector<tool::PrepResult> prepFromWords(const std::vector<std::string>& words) {
  tool::PrepOptions o = parsedOptions(words);
  // A series returns runSeries' results directly and skips chooseSharedParameters.
  if (o.series) return tool::runSeries(o);
  tool::chooseSharedParameters(o);
  return {tool::runPrep(o)};
}

}  // namespace draveko::python
