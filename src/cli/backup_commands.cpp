// tilewright-cli backup, restore and undo: each asks first and commits on its own.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <ctime>
#include <iostream>
#include <sstream>

#include "app/edit_session.h"
#include "app/history.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "cli/json.h"
#include "features/device_setup.h"
#include "features/user_actions.h"
#include "platform/services.h"

namespace {

// One class serves four commands and chooses by the path given at registration; any path other
// than the first three runs restore theme.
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
    // The skipped entries are printed as errors, but the exit code comes only from the restore's
    // result.
    const Result restored = RestoreThemeAsking(&skipped);
    for (const std::wstring& entry : skipped) PrintError(L"skipped " + entry);
    return Finish(restored);
  }

 private:
  std::string command_;
};

// Formats as UTC, so 86400 gives "1970-01-02T00:00:00Z". A time of 0 or less, or a gmtime_r
// failure, leaves "unknown".
std::string When(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  char text[32] = "unknown";
  if (seconds > 0 && ::gmtime_r(&time, &utc)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Joins the parts that StepTouched gives with ", ".
std::string Touched(const Step& step, std::size_t most) {
  std::string text;
  for (const std::wstring& part : StepTouched(step, most)) text += (text.empty() ? "" : ", ") + N(part);
  return text;
}

// ReadHistory gives oldest first with undone steps last, so after the reverse the undone steps
// come first, then the steps in effect, newest first. A read failure is thrown as its Result. The
// text form is one tab-separated line per step.
void PrintHistory(bool json) {
  const ResultOr<std::vector<Step>> read = ReadHistory();
  if (!read) throw read.result();
  std::vector<Step> steps = *read;
  std::reverse(steps.begin(), steps.end());
  std::ostringstream out;
  if (json) out << "{\"steps\":[";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (json) {
      out << (i ? "," : "") << "{\"number\":" << s.number << ",\"parent\":" << s.parent
          << ",\"when\":" << JsonString(When(s.time)) << ",\"made\":" << JsonString(N(s.made))
          << ",\"undone\":" << (s.undone ? "true" : "false") << ",\"files\":" << s.files.size()
          << ",\"values\":" << s.values.size() << ",\"touched\":[";
      // The JSON form asks StepTouched with 0 as its limit, while the text form asks for 4.
      const std::vector<std::wstring> touched = StepTouched(s, 0);
      for (std::size_t k = 0; k < touched.size(); ++k) out << (k ? "," : "") << JsonString(N(touched[k]));
      out << "]}";
    } else {
      out << s.number << "\t" << When(s.time) << "\t" << (s.undone ? "undone" : "in effect") << "\t"
          << N(s.made) << "\t" << Touched(s, 4) << "\n";
    }
  }
  if (json) out << "]}\n";
  std::cout << out.str();
}

// Absent is null. Otherwise the data is given as lowercase hex, two digits per byte (0x1f becomes
// "1f"), with its type number and the DescribeRegValue text.
std::string JsonValue(const std::optional<RegValue>& value) {
  if (!value) return "null";
  static const char* const kHex = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t b : value->data) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return "{\"type\":" + std::to_string(value->type) + ",\"data\":\"" + hex +
         "\",\"shown\":" + JsonString(N(DescribeRegValue(value))) + "}";
}

// An empty id, meaning a file that was absent on that side, is written as null.
std::string JsonObject(const std::string& id) { return id.empty() ? "null" : "\"" + id + "\""; }

// An unknown number is refused with the numbers that do exist, such as "there is no step 9
// (listed: 3, 4, 5)". JSON puts key-only entries under "keys" and the rest under "values", with n
// restarted for each list.
void PrintStep(std::uint32_t number, bool json) {
  const ResultOr<std::vector<Step>> read = ReadHistory();
  if (!read) throw read.result();
  const auto it =
      std::find_if(read->begin(), read->end(), [number](const Step& s) { return s.number == number; });
  if (it == read->end()) {
    std::string listed;
    for (const Step& s : *read) listed += (listed.empty() ? "" : ", ") + std::to_string(s.number);
    throw Refusal{"there is no step " + std::to_string(number) +
                  (listed.empty() ? " (the history is empty)" : " (listed: " + listed + ")")};
  }
  const Step& s = *it;
  std::ostringstream out;
  if (json) {
    out << "{\"number\":" << s.number << ",\"parent\":" << s.parent
        << ",\"when\":" << JsonString(When(s.time)) << ",\"made\":" << JsonString(N(s.made))
        << ",\"undone\":" << (s.undone ? "true" : "false") << ",\"files\":[";
    for (std::size_t i = 0; i < s.files.size(); ++i) {
      const StepFile& f = s.files[i];
      out << (i ? "," : "") << "{\"path\":" << JsonString(N(ShownHostPath(f.target)))
          << ",\"before\":" << JsonObject(f.before) << ",\"beforeAttributes\":" << f.beforeAttributes
          << ",\"after\":" << JsonObject(f.after) << ",\"afterAttributes\":" << f.afterAttributes << "}";
    }
    out << "],\"keys\":[";
    std::size_t n = 0;
    for (const StepValue& v : s.values) {
      if (!v.keyOnly) continue;
      out << (n++ ? "," : "") << "{\"key\":" << JsonString(N(v.key))
          << ",\"before\":" << JsonBool(v.before.has_value())
          << ",\"after\":" << JsonBool(v.after.has_value()) << "}";
    }
    out << "],\"values\":[";
    n = 0;
    for (const StepValue& v : s.values) {
      if (v.keyOnly) continue;
      out << (n++ ? "," : "") << "{\"key\":" << JsonString(N(v.key)) << ",\"name\":" << JsonString(N(v.name))
          << ",\"before\":" << JsonValue(v.before) << ",\"after\":" << JsonValue(v.after) << "}";
    }
    out << "]}\n";
  } else {
    out << "step " << s.number << ": " << N(s.made) << "\n"
        << "made " << When(s.time) << ", " << (s.undone ? "undone" : "in effect") << "\n";
    // Shows the first 12 of the id's digits, or "absent" for an empty id.
    const auto side = [](const std::string& id) {
      return id.empty() ? std::string("absent") : id.substr(0, 12);
    };
    for (const StepFile& f : s.files)
      out << "file\t" << N(ShownHostPath(f.target)) << "\t" << side(f.before) << " -> " << side(f.after)
          << "\n";
    for (const StepValue& v : s.values) {
      if (v.keyOnly) {
        out << "key\t" << N(v.key) << "\t" << (v.before ? "there" : "absent") << " -> "
            << (v.after ? "there" : "absent") << "\n";
        continue;
      }
      // A value with an empty name is shown as "@".
      out << "value\t" << N(v.key) << "\\" << (v.name.empty() ? "@" : N(v.name)) << "\t"
          << N(DescribeRegValue(v.before)) << " -> " << N(DescribeRegValue(v.after)) << "\n";
    }
  }
  std::cout << out.str();
}

// Refuses text that does not parse and 0. MoveHistory uses 0 to mean "no --to", so no typed value
// can be mistaken for that. The limits options go through here too, so neither limit can be set to
// 0.
std::uint32_t StepNumber(const std::string& option, const std::string& text) {
  const std::optional<std::uint32_t> number = ParseUnsigned(text);
  if (!number || *number == 0) throw UsageError{option + " wants a step number, not \"" + text + "\""};
  return *number;
}

// An undo or redo: planned, asked (naming what changes and what would be
// lost), landed.
int MoveHistory(bool undo, std::uint32_t to) {
  HistoryMove move;
  // A plan that fails becomes a Refusal before anything is asked. A "no" answer returns
  // kExitRefused with nothing changed, and UndoHistory lands the move in both directions.
  if (Result planned = PlanHistoryMove(to, undo, &move); !planned) throw Refusal{N(planned.message())};
  if (!GetServices().AskYesNo(undo ? kUndoCaption : kRedoCaption, HistoryMoveQuestion(move)))
    return kExitRefused;
  std::wstring done;
  if (Result moved = UndoHistory(move, &done); !moved) return Finish(moved);
  std::cout << N(done) << "\n";
  return kExitOk;
}

class Undo : public Command {
 public:
  void Define(CLI::App& app) override {
    app.add_flag("--list", list_);
    app.add_flag("--json", json_);
    to_ = app.add_option("--to", toText_);
  }
  int Run(const CommandContext&) override {
    // --list and --to cannot be combined, and --json is accepted only with --list.
    if (list_ && to_->count()) throw UsageError{"--list and --to cannot be used together"};
    if (json_ && !list_) throw UsageError{"--json goes with --list"};
    if (list_) {
      PrintHistory(json_);
      return kExitOk;
    }
    // 0 goes to PlanHistoryMove when --to is absent.
    return MoveHistory(true, to_->count() ? StepNumber("--to", toText_) : 0);
  }

 private:
  bool list_ = false, json_ = false;
  std::string toText_;
  CLI::Option* to_ = nullptr;
};

class Redo : public Command {
 public:
  void Define(CLI::App& app) override { to_ = app.add_option("--to", toText_); }
  int Run(const CommandContext&) override {
    return MoveHistory(false, to_->count() ? StepNumber("--to", toText_) : 0);
  }

 private:
  std::string toText_;
  CLI::Option* to_ = nullptr;
};

class History : public Command {
 public:
  void Define(CLI::App& app) override {
    app.add_flag("--json", json_);
    steps_ = app.add_option("--keep-steps", stepsText_);
    megabytes_ = app.add_option("--keep-megabytes", megabytesText_);
  }
  int Run(const CommandContext&) override {
    // When either option is given, the stored limits are read, only that option is replaced, and
    // the result is written back; listing is then skipped.
    if (steps_->count() || megabytes_->count()) {
      ResultOr<HistoryLimits> limits = ReadHistoryLimits();
      if (!limits) return Finish(limits.result());
      HistoryLimits set = *limits;
      if (steps_->count()) set.steps = StepNumber("--keep-steps", stepsText_);
      if (megabytes_->count())
        set.bytes = std::uint64_t{StepNumber("--keep-megabytes", megabytesText_)} << 20;
      if (Result written = WriteHistoryLimits(set); !written) return Finish(written);
      // The new limits hold from now on, not from the next step.
      const std::vector<Step> dropped = PruneHistory();
      // Each step the pruning removed is reported on the error stream, and the exit code stays
      // kExitOk.
      for (const Step& s : dropped) PrintError("the history dropped step " + N(DescribeStep(s)));
      return kExitOk;
    }
    PrintHistory(json_);
    return kExitOk;
  }

 private:
  bool json_ = false;
  std::string stepsText_, megabytesText_;
  CLI::Option* steps_ = nullptr;
  CLI::Option* megabytes_ = nullptr;
};

class HistoryShow : public Command {
 public:
  void Define(CLI::App& app) override {
    app.add_option("N", numberText_)->required();
    app.add_flag("--json", json_);
  }
  int Run(const CommandContext&) override {
    PrintStep(StepNumber("N", numberText_), json_);
    return kExitOk;
  }

 private:
  std::string numberText_;
  bool json_ = false;
};

}  // namespace

// Every command here is registered as kOwnTransaction. The lambda passes its path to
// BackupRestore, so Run chooses by the same string that was registered.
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
       "undo the newest step of the history (every committed change is one: an edit, a batch, a theme apply, "
       "a "
       "restore, a picture); --to N undoes step N and every later one in effect, as one change; --list is "
       "another name for history",
       own, Make<Undo>()});
  commands.push_back({"redo", "[--to N]",
                      "redo the oldest undone step; --to N redoes every undone step up to N, as one change",
                      own, Make<Redo>()});
  commands.push_back(
      {"history", "[--json] [--keep-steps N] [--keep-megabytes M]",
       "list the steps of the history newest first (number, time, in effect or undone, what made it, what it "
       "touched); --keep-steps and --keep-megabytes set how much the history keeps (1000 steps, 256 MB "
       "unless "
       "set)",
       own, Make<History>()});
  commands.push_back({"history show", "N [--json]",
                      "what step N changed: each file and registry value, before and after", own,
                      Make<HistoryShow>()});
}
