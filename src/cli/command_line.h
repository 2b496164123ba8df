#pragma once
// The command line as CLI11 reads it: every command of AllCommands as a
// subcommand path, the global options (when given) anywhere after the program
// name, and help requests found before anything runs.

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"

namespace CLI {
class App;
}

struct GlobalOptions {
  std::string device;
  std::string settleMs;
  bool yes = false;
  bool dryRun = false;
  bool version = false;
  bool listCommands = false;
  // Whether the options were given at all (an empty value is a usage error).
  bool deviceGiven = false;
  bool settleGiven = false;
};

class CommandLine {
 public:
  // Without globals the line takes commands only (a line of a batch).
  explicit CommandLine(GlobalOptions* globals);
  // A line of a batch, whose tree holds only the commands that begin with
  // the line's first word: the whole tree costs far more to build than the
  // line does to parse. Lines that name no command get the whole tree, so
  // that they fail as they would on the command line.
  explicit CommandLine(const std::vector<std::string>& words);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // Parses the words after the program name. Throws UsageError. After -h or
  // --help, HelpAsked is true and HelpPrefix names the command path given.
  // A second parse forgets all of the first, the commands' values too.
  void Parse(const std::vector<std::string>& words);

  bool HelpAsked() const { return helpAsked_; }
  const std::string& HelpPrefix() const { return helpPrefix_; }
  // Null when no command was named.
  const CommandInfo* Selected() const { return selected_; }
  Command* SelectedCommand() const { return selectedCommand_; }

 private:
  std::unique_ptr<CLI::App> app_;
  GlobalOptions* globals_;
  struct Leaf {
    CLI::App* app;
    const CommandInfo* info;
    std::unique_ptr<Command> command;
  };
  void Build(const std::string* firstWord);
  std::vector<Leaf> leaves_;
  bool parsed_ = false;
  bool helpAsked_ = false;
  std::string helpPrefix_;
  const CommandInfo* selected_ = nullptr;
  Command* selectedCommand_ = nullptr;
};
