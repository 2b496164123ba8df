// tilewright-cli backup, restore and undo: each asks first and commits on its own.

#include <CLI/CLI.hpp>
#include <ctime>
#include <iostream>
#include <sstream>

#include "app/snapshots.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "cli/json.h"
#include "features/device_setup.h"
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

std::string When(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  char text[32] = "unknown";
  if (seconds > 0 && ::gmtime_r(&time, &utc)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

const char* CauseKey(SnapshotCause::Kind kind) {
  switch (kind) {
    case SnapshotCause::Kind::kApplyTheme:
      return "apply";
    case SnapshotCause::Kind::kRestoreSettings:
      return "restore-settings";
    case SnapshotCause::Kind::kRestoreTheme:
      return "restore-theme";
    case SnapshotCause::Kind::kReplacePicture:
      return "picture";
    case SnapshotCause::Kind::kUnknown:
      break;
  }
  return "unknown";
}

void PrintHistory(const std::vector<SnapshotInfo>& history, bool json) {
  std::ostringstream out;
  if (json) out << "{\"snapshots\":[";
  for (std::size_t i = 0; i < history.size(); ++i) {
    const SnapshotInfo& s = history[i];
    if (json) {
      out << (i ? "," : "") << "{\"number\":" << s.number << ",\"when\":" << JsonString(When(s.taken))
          << ",\"made\":\"" << CauseKey(s.cause.kind) << "\",\"theme\":"
          << (s.cause.kind == SnapshotCause::Kind::kApplyTheme ? JsonString(s.cause.theme) : "null")
          << ",\"what\":" << JsonString(DescribeSnapshotCause(s.cause)) << ",\"files\":" << s.files
          << ",\"picture\":"
          << (s.cause.kind == SnapshotCause::Kind::kReplacePicture ? JsonString(s.cause.picture) : "null")
          << "}";
    } else {
      out << s.number << "\t" << When(s.taken) << "\t" << N(DescribeSnapshotCause(s.cause)) << "\t" << s.files
          << (s.files == 1 ? " file" : " files") << "\n";
    }
  }
  if (json) out << "]}\n";
  std::cout << out.str();
}

class Undo : public Command {
 public:
  void Define(CLI::App& app) override {
    app.add_flag("--list", list_);
    app.add_flag("--json", json_);
    to_ = app.add_option("--to", toText_);
  }
  int Run(const CommandContext&) override {
    if (list_ && to_->count()) throw UsageError{"--list and --to cannot be used together"};
    if (json_ && !list_) throw UsageError{"--json goes with --list"};
    const std::vector<SnapshotInfo> history = ListSnapshotHistory();
    if (list_) {
      PrintHistory(history, json_);
      return kExitOk;
    }
    if (history.empty()) throw Refusal{N(kNothingToUndoMessage)};
    if (!to_->count()) {
      if (!GetServices().AskYesNo(kUndoCaption, kUndoQuestion)) return kExitRefused;
      return Finish(UndoLastSnapshot());
    }
    const std::optional<std::uint32_t> given = ParseUnsigned(toText_);
    if (!given) throw UsageError{"--to wants a snapshot number, not \"" + toText_ + "\""};
    const std::uint32_t number = *given;
    std::size_t steps = 0;
    for (; steps < history.size() && history[steps].number != number; ++steps) {
    }
    if (steps == history.size()) {
      std::string kept;
      for (const SnapshotInfo& s : history) kept += (kept.empty() ? "" : ", ") + std::to_string(s.number);
      throw Refusal{"there is no snapshot " + toText_ + " (kept: " + kept + "; see undo --list)"};
    }
    if (!GetServices().AskYesNo(kUndoCaption, UndoToQuestion(history[steps], steps + 1))) return kExitRefused;
    std::size_t undone = 0;
    if (Result result = UndoToSnapshot(number, &undone); !result) return Finish(result);
    std::cout << "undid " << undone << (undone == 1 ? " snapshot" : " snapshots")
              << ": the files are as they were before snapshot " << number << "\n";
    return kExitOk;
  }

 private:
  bool list_ = false, json_ = false;
  std::string toText_;
  CLI::Option* to_ = nullptr;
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
      {"undo", "[--list [--json] | --to N]",
       "put back the files as they were before the last theme apply, theme restore or settings "
       "restore (the last five are kept); --list shows the kept snapshots newest first (number, time, what "
       "made it, files); --to N undoes snapshot N and every later one, newest first, stopping at the first "
       "that fails",
       own, Make<Undo>()});
}
