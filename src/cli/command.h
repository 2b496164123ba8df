#pragma once
// The shape every tilewright-cli command shares: its path and help, the
// options it declares on its CLI11 subcommand, and a run over the device.
// Each command group lives in a file of its own and lists its commands here.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace CLI {
class App;
}
class RegistryBatch;

// What the front end hands every command.
struct CommandContext {
  std::optional<std::filesystem::path> device;  // --device
  unsigned settleMs = 5000;
  bool yes = false;
  // Inside `batch`: edits join the batch's transaction and are not committed
  // one by one.
  bool inBatch = false;
  // The command as typed, for the history: "font set 3 --size 20".
  std::wstring made;
};

class Command {
 public:
  virtual ~Command() = default;
  // Declares the options and arguments on the command's subcommand; the
  // values land in the object and are read by Run.
  virtual void Define(CLI::App& app) = 0;
  // Runs on the opened device (for kNoDevice, on its own). Returns the
  // exit code, or throws UsageError, Refusal or a failed Result.
  virtual int Run(const CommandContext& context) = 0;
  // Puts the values back as Define left them, so that one parser can read
  // and run line after line of a batch without a line seeing the last one's.
  // Every command is made by Make, whose Reusable does it.
  virtual void ForgetValues() {}
};

// The command as Make builds it: Define keeps a copy of the fresh values,
// which ForgetValues assigns back. The parser holds the addresses of the
// values, so Define binds options to members (a string, a vector, an array's
// element), never to the elements of a map or a vector, which an assignment
// may move.
template <typename T>
class Reusable final : public T {
 public:
  using T::T;
  void Define(CLI::App& app) override {
    T::Define(app);
    defined_ = std::make_unique<T>(static_cast<const T&>(*this));
  }
  void ForgetValues() override {
    if (defined_) static_cast<T&>(*this) = *defined_;
  }

 private:
  std::unique_ptr<T> defined_;
};

enum class CommandKind {
  kSettingsEdit,    // edits the settings: may run in a batch
  kOwnTransaction,  // themes, backup, restore, undo, batch: commit on their own
  kReadOnly,        // show, preview: writes nothing on the device
  kNoDevice,        // device import, changes, baseline: work on device folders
};

struct CommandInfo {
  const char* path;      // "launcher set"
  const char* synopsis;  // its arguments
  const char* help;
  CommandKind kind;
  std::function<std::unique_ptr<Command>()> make;
  bool draws = false;  // needs Qt Gui: runs in the drawing program
};

template <typename T, typename... Args>
std::function<std::unique_ptr<Command>()> Make(Args... args) {
  return [=] { return std::unique_ptr<Command>(new Reusable<T>(args...)); };
}

// Every command in help order.
const std::vector<CommandInfo>& AllCommands();

// Stops a command: a usage error exits 2, a refusal 1.
struct UsageError {
  std::string text;
};
struct Refusal {
  std::string text;
};

// Stops the command with its failure.
void Require(const Result& result);
// Commands that rewrite the settings file refuse one that does not load,
// naming the live file rather than the working copy.
void RequireLoadableSettings();
// Writes in a transaction: started, run, committed; the first failure ends it
// (an uncommitted working copy stays for the next start). In a batch the
// commit waits for the batch's end.
int Edit(const CommandContext& context, const std::function<Result()>& write);

std::wstring W(const std::string& utf8);
std::string N(std::wstring_view wide);
// "Storage Card/x.zip" and "\Storage Card\x.zip" name the same file.
std::wstring DevicePathArgument(const std::string& text);
// A text the editors store and read back: longer than a read returns would be
// stored, then shown empty and erased by the next save.
std::wstring StoredText(const std::string& option, std::wstring text);
bool YesNo(const std::string& option, const std::string& value);

// The settings file the commands read: the working copy while a batch holds
// edits not committed yet, so that each line sees the lines before it.
std::wstring SettingsFileToRead();

// The command groups.
void AddShowCommands(std::vector<CommandInfo>& commands);
void AddHomeCommands(std::vector<CommandInfo>& commands);
void AddRegistryCommands(std::vector<CommandInfo>& commands);
void AddFontCommands(std::vector<CommandInfo>& commands);
void AddThemeCommands(std::vector<CommandInfo>& commands);
void AddGalleryCommands(std::vector<CommandInfo>& commands);
void AddBackupCommands(std::vector<CommandInfo>& commands);
void AddDeviceCommands(std::vector<CommandInfo>& commands);
void AddPreviewCommands(std::vector<CommandInfo>& commands);
void AddPictureCommands(std::vector<CommandInfo>& commands);
void AddBatchCommands(std::vector<CommandInfo>& commands);
