/*
 * Sets up dravtool's CLI11 parser and turns its outcomes into the tool's messages and exit
 * statuses. configureToolParser must run first, then addCommand for each subcommand and the
 * add*Option helpers for its options, and last parseCommandLine. The tool and every command share
 * the ToolHelp layout, each with its own usage line and paragraph. parseCommandLine catches
 * CLI11's help, version and parse exceptions and the ToolError a value check throws, and returns
 * nullopt only when a real subcommand was chosen and should run.
 */
#include "cli/cli.h"

#include <memory>
#include <ostream>

#include "common/tool.h"

namespace draveko::tool {

namespace {

const char* const kToolSummary = "The companion of the peak finding program draveko.";
const char* const kHelpCommand = "help";

const char* const kToolDetails =
    "dravtool COMMAND --help describes each command; dravtool --version names the\n"
    "version.\n"
    "\n"
    "Exit status (every command): 0 done; 1 an input cannot be used (a missing\n"
    "file or folder, a folder without a job, a job not run, failed or older than\n"
    "its inputs) or, batch, a job failed; 2 wrong command line; 3 an output cannot\n"
    "be written, or a program dravtool runs (draveko, GNU parallel) cannot be\n"
    "started.\n";

// The help layout of every command: the usage line first, then what the
// command does, its options, the commands (of the tool) and the details.
class ToolHelp : public CLI::Formatter {
 public:
  ToolHelp(std::string usage, std::string about)
      : usage_(std::move(usage)), about_(std::move(about)) {
    // The option names get a column 26 characters wide, so that their help texts line up.
    column_width(26);
  }

  std::string make_usage(const CLI::App*, std::string name) const override {
    return "usage: " + name + " " + usage_ + "\n";
  }

  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    // In Sub mode, a command described inside another's help, only the expanded block is given,
    // without usage line or footer.
    if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
    // about_ is written as is, with no newline added, so it must end with its own;
    // configureToolParser adds one to the summary for this reason.
    return make_usage(app, name) + "\n" + about_ + make_groups(app, mode) +
           make_subcommands(app, mode) + "\n" + make_footer(app);
  }

 private:
  std::string usage_;
  std::string about_;  // what the command does, above its options
};

// The argument a wrong command line did not expect, as a person names it.
std::string unexpected(const CLI::App& tool, const std::string& command) {
  const std::vector<std::string> extra = tool.remaining();
  // A lone "-" is not taken as an option. With leftovers {"x", "--y"} the message is "unknown
  // option --y", even though "x" comes first.
  for (const std::string& a : extra)
    if (a.size() > 1 && a[0] == '-') return "unknown option " + a;
  const std::string first = extra.empty() ? std::string() : extra.front();
  // With no command chosen, the first leftover is taken for a mistyped command name; with no
  // leftovers it names an empty one.
  if (command.empty()) return "unknown command '" + first + "'";
  return "unexpected argument '" + first + "'";
}

// CLI11's message for a wrong command line, in the words of the tool's own
// messages where they differ.
std::string describe(const CLI::ParseError& e, const CLI::App& tool, const std::string& command) {
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) return unexpected(tool, command);
  const std::string what = e.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr &&
      what.find(" missing") != std::string::npos) {
    // A message "X: ... missing" becomes "option X needs a value"; without a colon CLI11's own
    // text is kept.
    const size_t colon = what.find(':');
    if (colon != std::string::npos) return "option " + what.substr(0, colon) + " needs a value";
  }
  return what;
}

}  // namespace

void configureToolParser(CLI::App& tool) {
  tool.name("dravtool");
  tool.description(kToolSummary);
  tool.footer(kToolDetails);
  tool.formatter(std::make_shared<ToolHelp>("COMMAND [options]", std::string(kToolSummary) + "\n"));
  tool.set_help_flag("-h,--help", "this text");
  tool.set_version_flag("--version", std::string("dravtool ") + kToolVersion,
                        "the version of dravtool");
  // Zero is allowed here so that a missing command is reported after parsing, with the tool's
  // help, rather than as a CLI11 error.
  tool.require_subcommand(0, 1);
  // An option given twice: the last one holds, as on most command lines.
  tool.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // "dravtool help" says what --help says (not listed among the commands).
  tool.add_subcommand(kHelpCommand, "this text")->group("");
}

CLI::App* addCommand(CLI::App& tool, const CommandHelp& help) {
  CLI::App* command = tool.add_subcommand(help.name, help.summary);
  command->group("Commands");
  command->formatter(std::make_shared<ToolHelp>(help.usage, help.about));
  command->footer(help.details);
  // --version is the tool's: it passes through every command.
  command->fallthrough();
  return command;
}

CLI::Option* addValueOption(CLI::App& command, const std::string& name,
                            const std::string& valueName, const std::string& help,
                            std::function<void(const std::string&)> take) {
  // take runs during parsing, so whatever it throws comes out of tool.parse and is caught in
  // parseCommandLine.
  return command.add_option_function<std::string>(name, std::move(take), help)
      ->type_name(valueName);
}

CLI::Option* addTextOption(CLI::App& command, const std::string& name,
                           const std::string& valueName, const std::string& help,
                           std::string& into) {
  return command.add_option(name, into, help)->type_name(valueName);
}

CLI::Option* addChoiceOption(CLI::App& command, const std::string& name,
                             const std::vector<std::string>& choices, const std::string& help,
                             std::string& into) {
  // For {"png", "svg", "both"}: names becomes "png|svg|both", the value name in help, and list
  // becomes "png, svg or both", used in the message.
  std::string names, list;
  for (size_t i = 0; i < choices.size(); ++i) {
    names += (i == 0 ? "" : "|") + choices[i];
    list += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i];
  }
  // The name is copied because the check runs later, at parse time, and the lambda captures
  // everything by value except into.
  const std::string commandName = command.get_name();
  return addValueOption(command, name, names, help, [=, &into](const std::string& v) {
    for (const std::string& c : choices)
      if (v == c) {
        into = v;
        return;
      }
    usageFail(commandName, name + " must be " + list + ", not '" + v + "'");
  });
}

CLI::Option* addFlag(CLI::App& command, const std::string& name, const std::string& help,
                     bool& into) {
  return command.add_flag(name, into, help);
}

CLI::Option* addArguments(CLI::App& command, const std::string& name, const std::string& help,
                          std::vector<std::string>& into) {
  // An empty type name keeps any value placeholder out of the help line.
  return command.add_option(name, into, help)->type_name("");
}

std::string chosenCommand(const CLI::App& tool) {
  const std::vector<CLI::App*> chosen = tool.get_subcommands();
  // Only the first is looked at, as configureToolParser allows at most one subcommand.
  return chosen.empty() ? std::string() : chosen.front()->get_name();
}

std::optional<int> parseCommandLine(CLI::App& tool, int argc, char** argv, std::ostream& out,
                                    std::ostream& err) {
  try {
    tool.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << tool.help();
    return kToolOk;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n";
    return kToolOk;
  } catch (const CLI::ParseError& e) {
    const std::string command = chosenCommand(tool);
    err << "dravtool" << (command.empty() ? "" : " " + command) << ": "
        << describe(e, tool, command) << "\n";
    if (command.empty()) err << "\n" << tool.help();
    else err << usageHint(command) << "\n";
    return kToolUsage;
  } catch (const ToolError& e) {
    const std::string command = chosenCommand(tool);
    err << "dravtool" << (command.empty() ? "" : " " + command) << ": " << e.what() << "\n";
    // A ToolError carries its own exit status, for example the usage status from a failed choice
    // check.
    return e.status();
  }
  const std::string command = chosenCommand(tool);
  if (command == kHelpCommand) {
    // Normal mode gives the tool's full help, the same text --help writes.
    out << tool.get_formatter()->make_help(&tool, tool.get_name(), CLI::AppFormatMode::Normal);
    return kToolOk;
  }
  if (command.empty()) {
    err << "dravtool: a command is missing\n\n" << tool.help();
    return kToolUsage;
  }
  return std::nullopt;
}

}  // namespace draveko::tool
