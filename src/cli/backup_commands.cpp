// tilewright-cli backup, restore and undo: each asks first and commits on its own.

#include <CLI/CLI.hpp>

#include "app/snapshots.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "features/user_actions.h"
#include "platform/services.h"

namespace {

class BackupRestore : public Command {
 public:
  explicit BackupRestore(std::string command) : command_(std::move(command)) {}
  void Define(CLI::App&) override {}
  int Run(const CommandContext&) override {
    if (command_ == "backup settings") return Finish(BackupSettingsAsking());
    if (command_ == "restore settings") return Finish(RestoreSettingsAsking());
    if (command_ == "backup theme") return Finish(BackupThemeAsking());
    // Left out as by any apply, and said so the same way.
    std::vector<std::wstring> skipped;
    const Result restored = RestoreThemeAsking(&skipped);
    for (const std::wstring& entry : skipped) PrintError(L"skipped " + entry);
    return Finish(restored);
  }

 private:
  std::string command_;
};

class Undo : public Command {
 public:
  void Define(CLI::App&) override {}
  int Run(const CommandContext&) override {
    if (ListSnapshots().empty()) throw Refusal{N(kNothingToUndoMessage)};
    if (!GetServices().AskYesNo(kUndoCaption, kUndoQuestion)) return kExitRefused;
    return Finish(UndoLastSnapshot());
  }
};

}  // namespace

void AddBackupCommands(std::vector<CommandInfo>& commands) {
  const auto own = CommandKind::kOwnTransaction;
  const auto add = [&](const char* path, const char* help) {
    commands.push_back({path, "", help, own, Make<BackupRestore>(std::string(path))});
  };
  add("backup settings", "back up the settings file, replacing the previous backup");
  add("backup theme", "back up the installed theme's files, replacing the previous backup");
  add("restore settings", "restore the settings file from its backup");
  add("restore theme", "restore the installed theme from its backup");
  commands.push_back(
      {"undo", "",
       "put back the files as they were before the last theme apply, theme restore or settings "
       "restore (the last five are kept)",
       own, Make<Undo>()});
}
