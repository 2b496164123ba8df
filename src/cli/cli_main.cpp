// tilewright-cli: every editor and theme action from the command line, over
// the same model code and edit transaction as the window. This file holds the
// start-up, the parser and the dispatch; the commands live in their groups.

#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/edit_transaction.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "cli/command_line.h"
#include "cli/device_commands.h"
#include "cli/drawing.h"
#include "features/device_setup.h"
#include "features/licence.h"
#include "features/startup.h"
#include "platform/device_image.h"
#include "platform/services.h"
#include "platform/text.h"
#include "settings/registry_key.h"

namespace fs = std::filesystem;

namespace {

// On the virtual machines this runs on, a 4 KB page fault costs tens of
// microseconds: a theme apply of 10,000 files faulted its 24 MB of heap in
// 4,800 times, a good part of its processor time. The heap is reserved in
// one piece that the kernel may back with 2 MB pages, and kept when freed.
// Only a hint: where the kernel refuses, the heap works as before.
void PreferLargePagesForHeap() {
  constexpr size_t kReserve = size_t{32} << 20;
  constexpr size_t kLargePage = size_t{2} << 20;
  mallopt(M_TOP_PAD, static_cast<int>(kReserve));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kReserve));
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kReserve));
  // The apply's second thread allocates from the same heap, not from an
  // arena of its own that would fault in page by page.
  mallopt(M_ARENA_MAX, 1);
  const auto low = reinterpret_cast<uintptr_t>(::sbrk(0));
  // More than the heap's first piece holds: it grows by the reserve. The
  // write keeps the compiler from leaving out the allocation.
  auto* grow = static_cast<volatile char*>(std::malloc(kLargePage));
  if (grow) grow[0] = 0;
  std::free(const_cast<char*>(grow));
  const auto high = reinterpret_cast<uintptr_t>(::sbrk(0));
  const uintptr_t start = (low + kLargePage - 1) & ~(kLargePage - 1);
  if (high > start) ::madvise(reinterpret_cast<void*>(start), high - start, MADV_HUGEPAGE);
}

struct OptionHelp {
  const char* option;
  const char* text;
};

constexpr OptionHelp kGlobalOptions[] = {
    {"--device DIR",
     "the device image (DIR/files, DIR/registry.reg); default $XDG_DATA_HOME/tilewright/device, created as "
     "a demo device when missing"},
    {"--settle-ms N", "wait after the home screen is switched off (default 5000)"},
    {"--yes",
     "answer Yes to the questions a command asks; without it the command prints the question and does "
     "nothing"},
    {"--dry-run",
     "run the command on a copy of the device and print the registry values and files it would change; the "
     "device is not touched (not for the device commands); with --json the report is one JSON line "
     "{\"dryRun\":{\"registry\":[...],\"files\":[...]}}"},
    {"--list-commands", "one line per command for scripts: its words, arguments and help, tab-separated"},
    {"-h, --help", "this text; COMMAND --help for one command"},
    {"-V, --version", "the version"},
};

// Help fits the terminal it is shown on; anywhere else it keeps to 80
// columns, which reads well in a pager and a file alike.
std::size_t HelpWidth() {
  winsize size{};
  if (::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40)
    return size.ws_col;
  return 80;
}

// Words filled into lines of width; the first line starts after first (which
// is already printed), the others with indent spaces.
void Fill(std::ostream& out, const std::string& text, std::size_t used, std::size_t indent,
          std::size_t width) {
  std::istringstream words(text);
  std::size_t column = used;
  bool lineEmpty = true;
  for (std::string word; words >> word;) {
    if (!lineEmpty && column + 1 + word.size() > width) {
      out << "\n" << std::string(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out << ' ';
      ++column;
    }
    out << word;
    column += word.size();
    lineEmpty = false;
  }
  out << "\n";
}

// Messages become lines on standard error. The exit code comes from the
// results of the operations, never from whether something was printed.
// The model's messages go where the command's failures go.
class CliServices : public ConsoleServices {
 public:
  using ConsoleServices::ConsoleServices;
  void ShowMessage(const std::wstring& text) override {
    if (JsonErrors())
      PrintError(text);
    else
      ConsoleServices::ShowMessage(text);
  }
  // The one wait of an edit: on a terminal the user learns why nothing
  // happens for seconds and how to shorten it; the line goes when the wait
  // ends. Scripts reading a pipe get nothing.
  void Sleep(unsigned milliseconds) override {
    const bool tell = milliseconds >= 500 && !JsonErrors() && ::isatty(STDERR_FILENO);
    if (tell) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.1f", milliseconds / 1000.0);
      std::cerr << "tilewright-cli: the home screen is switched off; waiting " << seconds
                << " s for the phone to settle (--settle-ms changes the wait)..." << std::flush;
    }
    ConsoleServices::Sleep(milliseconds);
    if (tell) std::cerr << "\r\033[K" << std::flush;
  }
};

void PrintHelp(std::ostream& out, const std::string& prefix) {
  const std::size_t width = HelpWidth();
  if (prefix.empty()) {
    out << "Usage: ";
    Fill(out, "tilewright-cli [--device DIR] [--settle-ms N] [--yes] [--dry-run] COMMAND ...", 7, 15, width);
    out << "\n";
    Fill(out, "Options (before or after the command; --option VALUE or --option=VALUE):", 0, 0, width);
    constexpr std::size_t kColumn = 20;
    for (const OptionHelp& option : kGlobalOptions) {
      const std::string name = std::string("  ") + option.option;
      out << name;
      std::size_t used = name.size();
      if (used + 2 > kColumn) {
        out << "\n";
        used = 0;
      }
      out << std::string(kColumn - used, ' ');
      Fill(out, option.text, kColumn, kColumn, width);
    }
    out << "\n";
    Fill(out, "Paths are device paths; \"\\\" and \"/\" both separate folders.", 0, 0, width);
    Fill(out, "Exit codes: 0 success, 1 refused or failed, 2 usage error.", 0, 0, width);
    out << "\nCommands:\n";
  } else {
    out << "Usage:\n";
  }
  for (const CommandInfo& c : AllCommands()) {
    const std::string path = c.path;
    if (!prefix.empty() && path != prefix && path.rfind(prefix + " ", 0) != 0) continue;
    const std::string head = "  tilewright-cli " + path;
    if (*c.synopsis) {
      out << head << ' ';
      Fill(out, c.synopsis, head.size() + 1, 8, width);
    } else {
      out << head << "\n";
    }
    out << "      ";
    Fill(out, c.help, 6, 6, width);
  }
}

// The command table for scripts (the completion, the man page): one line per
// command, its words, arguments and help, tab-separated.
void ListCommands(std::ostream& out) {
  for (const CommandInfo& c : AllCommands()) out << c.path << '\t' << c.synopsis << '\t' << c.help << '\n';
}

// The command's own words and what follows them, without the options before
// it: "font set 3 --size 20". A word with a space is quoted.
std::wstring CommandAsTyped(const std::vector<std::string>& words, const std::string& path) {
  const std::string first = path.substr(0, path.find(' '));
  const auto start = std::find(words.begin(), words.end(), first);
  std::wstring made;
  for (auto it = start; it != words.end(); ++it) {
    const std::wstring word = FromUtf8(*it);
    made +=
        (made.empty() ? L"" : L" ") + (word.find(L' ') == std::wstring::npos ? word : L"\"" + word + L"\"");
  }
  return made;
}

// Runs a command and turns what stopped it into its exit code.
int RunCommand(Command& command, const CommandContext& context) {
  try {
    return command.Run(context);
  } catch (const UsageError& e) {
    return PrintUsageError(e.text);
  } catch (const Refusal& e) {
    PrintError(e.text);
    return kExitRefused;
  } catch (const Result& failure) {
    return Finish(failure);
  }
}

// One run of a command on the device folder: start-up checks, the command,
// the home screen back on.
int RunOnDevice(const fs::path& folder, Command& command, CommandContext context, bool readOnly) {
  const ResultOr<DeviceImage> device = DeviceImage::Open(folder);
  if (!device) {
    PrintError(ToUtf8(device.message()));
    return kExitRefused;
  }
  SetCurrentDevice(&*device);
  SetSettleMilliseconds(context.settleMs);
  CliServices services(context.yes);
  SetServices(&services);
  InstallHomeScreenSignalGuard();

  int exitCode = kExitRefused;
  if (RunStartupChecks(readOnly ? StartupAccess::kReading : StartupAccess::kEditing)) {
    context.device = folder;
    // Start-up may mend what a killed run left; the command itself writes
    // nothing, not even the keys its readers would create.
    std::optional<RegistryReadOnlyScope> reading;
    if (readOnly) reading.emplace();
    exitCode = RunCommand(command, context);
    if (Result on = RestartHomeScreen(); !on) exitCode = Finish(on);
  }
  SetServices(nullptr);
  SetCurrentDevice(nullptr);
  return exitCode;
}

}  // namespace

int HandOverToDrawingProgram(char** argv) {
  // Beside this program in the build tree; in its libexec folder once
  // installed. Both follow from where this program itself lies, never from
  // the caller's search path.
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    PrintError("cannot draw: cannot find where tilewright-cli lies: " + ec.message());
    return kExitRefused;
  }
  const fs::path folder = self.parent_path();
  for (const fs::path& program :
       {folder / kDrawingProgram,
        (folder / TW_DRAWING_FOLDER_FROM_BIN / kDrawingProgram).lexically_normal()}) {
    if (::access(program.c_str(), X_OK) != 0) continue;
    ::execv(program.c_str(), argv);
    PrintError("cannot draw: cannot start " + program.string() + ": " + std::strerror(errno));
    return kExitRefused;
  }
  PrintError(std::string("cannot draw: ") + kDrawingProgram + " is not installed beside " + folder.string() +
             " nor in " + (folder / TW_DRAWING_FOLDER_FROM_BIN).lexically_normal().string());
  return kExitRefused;
}

int main(int argc, char** argv) {
  PreferLargePagesForHeap();
  const std::vector<std::string> words(argv + 1, argv + argc);
  // Known before the parse, so that its usage errors are JSON too.
  SetJsonErrors(std::find(words.begin(), words.end(), "--json") != words.end());

  GlobalOptions globals;
  CommandLine line(&globals);
  try {
    line.Parse(words);
  } catch (const UsageError& e) {
    return PrintUsageError(e.text);
  }
  if (line.HelpAsked()) {
    PrintHelp(std::cout, line.HelpPrefix());
    return kExitOk;
  }
  if (globals.listCommands) {
    ListCommands(std::cout);
    return kExitOk;
  }
  if (globals.version) {
    std::printf("tilewright-cli %d.%d.%d\n%s", TW_VERSION_MAJOR, TW_VERSION_MINOR, TW_VERSION_BUILD,
                kLicenceLines);
    return kExitOk;
  }
  if (!line.Selected()) return PrintUsageError("no command given");

  CommandContext context;
  context.yes = globals.yes;
  context.made = CommandAsTyped(words, line.Selected()->path);
  if (!globals.device.empty())
    context.device = fs::path(globals.device);
  else if (globals.deviceGiven)
    return PrintUsageError("--device needs a value");
  if (globals.settleGiven) {
    const std::optional<std::uint32_t> settle = ParseUnsigned(globals.settleMs);
    if (!settle)
      return PrintUsageError("--settle-ms wants a number of milliseconds, not \"" + globals.settleMs + "\"");
    context.settleMs = *settle;
  }

  if (line.Selected()->draws && !kDrawsHere) return HandOverToDrawingProgram(argv);

  Command& command = *line.SelectedCommand();
  // The device commands work on device folders, not inside a home-screen edit.
  if (line.Selected()->kind == CommandKind::kNoDevice) {
    // They write folders of their own, which a copy of the device would not
    // hold; running them for real would break the dry run's promise.
    if (globals.dryRun) return PrintUsageError("--dry-run does not apply to the device commands");
    return RunCommand(command, context);
  }

  const ResultOr<fs::path> folder = ChooseDeviceFolder(context.device);
  if (!folder) {
    PrintError(ToUtf8(folder.message()));
    return kExitRefused;
  }
  if (globals.dryRun) {
    return RunOnCopyAndReport(
        *folder, [&](const fs::path& copy) { return RunOnDevice(copy, command, context, false); });
  }
  return RunOnDevice(*folder, command, context, line.Selected()->kind == CommandKind::kReadOnly);
}
