/*
 * Builds shell command lines that run the CLI under test on a device folder and collects its exit
 * status, standard output and standard error through files in that folder. Each argument is
 * single-quoted, and an optional prefix (environment settings, strace, flock) goes in front of the
 * program, so one string can wrap the run. The strace helpers trace, or inject failures into, only
 * plain rename() calls of the traced process without -f, so a call index counted by RenameTargets
 * can be passed to FailingRename for a second run of the same commands. DeviceTree snapshots a
 * folder's files and bytes for before-and-after comparisons, and the remaining helpers give fixed
 * test data or read registry values.
 */
#include "cli_runner.h"

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

#include "platform/host_files.h"
#include "settings/registry_key.h"

// Wraps the argument in single quotes, and each quote inside it becomes '\'' (close the quoting,
// an escaped quote, reopen it): it's becomes 'it'\''s'. The empty string becomes '', so it still
// reaches the program as an argument.
std::string ShellQuote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A non-empty TW_CLI_UNDER_TEST wins; an unset or empty variable falls back to the TW_CLI_PATH
// macro, which the build must define.
std::string CliPath() {
  const char* other = std::getenv("TW_CLI_UNDER_TEST");
  return other && *other ? other : TW_CLI_PATH;
}

// stdin comes from /dev/null, so a command that asks a question reads end of input instead of
// waiting. Both output files are overwritten by every run in the same scratch folder, and a file
// that cannot be read gives an empty string.
CliRun RunShell(const std::string& command, const std::filesystem::path& scratch) {
  const std::string outFile = (scratch / "cli.out").string(), errFile = (scratch / "cli.err").string();
  const int status = std::system(
      (command + " >" + ShellQuote(outFile) + " 2>" + ShellQuote(errFile) + " </dev/null").c_str());
  CliRun run;
  // std::system returns a wait status: a normal exit gives its code, and a run ended by a signal
  // gives -1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadHostFile(outFile).value_or("");
  run.err = ReadHostFile(errFile).value_or("");
  return run;
}

CliRun RunCliOn(const std::filesystem::path& device, const std::vector<std::string>& args,
                const std::string& prefix, bool withDevice) {
  // The prefix is pasted in front unquoted and must end with a space, as every prefix built in
  // these tests does.
  std::string command = prefix + ShellQuote(CliPath());
  if (withDevice) command += " --device " + ShellQuote(device.string()) + " --settle-ms 0";
  for (const auto& arg : args) command += " " + ShellQuote(arg);
  return RunShell(command, device);
}

// std::system returns 0 only when the shell ran strace -V and it exited with 0.
bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// ${ASAN_OPTIONS:+...} adds the existing options and a colon only when the variable is set, so
// detect_leaks=0 is appended to them, not put in their place.
const std::string kNoLeakCheck = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" ";

std::vector<std::string> RenameTargets(const std::filesystem::path& device,
                                       const std::vector<std::string>& args) {
  const std::string trace = device.string() + ".trace";
  // The run's exit code is dropped; only the trace is read.
  RunCliOn(device, args, kNoLeakCheck + ("strace -qq -e trace=rename -o " + ShellQuote(trace) + " "));
  std::vector<std::string> targets;
  std::istringstream lines(ReadHostFile(trace).value_or(""));
  std::filesystem::remove(trace);
  // rename("/d/.tw-1x", "/d/registry.reg") = 0
  for (std::string line; std::getline(lines, line);) {
    // The target is the last quoted argument: end is the last quote followed by ") = ", start the
    // last ", \"" before it. Failed calls (= -1) match too and stay in the list, so indexes keep
    // counting every call.
    const size_t end = line.rfind("\") = ");
    const size_t start = line.rfind(", \"", end);
    if (line.rfind("rename(", 0) == 0 && end != std::string::npos && start != std::string::npos)
      targets.push_back(line.substr(start + 3, end - start - 3));
  }
  return targets;
}

// Like RenameTargets, this traces only rename and not renameat, and it does not follow child
// processes, so when=N counts the same calls in the same order.
std::string FailingRename(std::size_t call) {
  return kNoLeakCheck + ("strace -qq -o /dev/null -e trace=rename -e inject=rename:error=EIO:when=" +
                         std::to_string(call) + " ");
}

// Keys are paths relative to folder, so the trees of two devices in different folders compare
// equal when their contents match.
std::map<std::string, std::string> DeviceTree(const std::filesystem::path& folder) {
  std::map<std::string, std::string> tree;
  for (auto it = std::filesystem::recursive_directory_iterator(folder);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const auto& entry = *it;
    const std::string name = entry.path().filename().string();
    if (name == "cli.out" || name == "cli.err" || name == "tilewright.lock" || name == "registry.reg.lock")
      continue;
    // The history records every change in files of its own.
    if (name == "History" && entry.path().parent_path().filename() == "Tilewright") {
      // Skips the History folder and everything below it; continue keeps the folder itself out of
      // the map as well.
      it.disable_recursion_pending();
      continue;
    }
    // Any entry that is not a regular file is recorded as "<folder>", and a file that cannot be
    // read as "<unreadable>".
    tree[std::filesystem::relative(entry.path(), folder).string()] =
        entry.is_regular_file() ? ReadHostFile(entry.path()).value_or("<unreadable>") : "<folder>";
  }
  return tree;
}

const char* const kCliTestRegistry = R"([HKEY_LOCAL_MACHINE\Software\Microsoft\Today]
"Date"=dword:00000001

[HKEY_LOCAL_MACHINE\Software\Microsoft\Today\Items\HomeScreen]
"Enabled"=dword:00000001

[HKEY_LOCAL_MACHINE\Software\Corvane\Velmora2D\Home]
"CustomerName"="Operator"
"CustomerIcon"="\\Windows\\op.png"
"HideNetworkName"=dword:00000000
)";

// The result is a big-endian sfnt: a 12-byte offset table announcing one table, one 16-byte table
// record for "name", then the name table, which therefore starts at 12 + 16 = 28. Within the name
// table, the 6-byte header and its one 12-byte name record come before the strings, so the string
// storage starts at 6 + 12 = 18. Each ASCII byte of family is widened to two bytes with a zero
// high byte.
std::string MinimalFontFile(const std::string& family) {
  const auto u16 = [](unsigned v) {
    return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
  };
  const auto u32 = [&](unsigned v) { return u16(v >> 16) + u16(v & 0xFFFF); };
  std::string name;  // UTF-16BE
  for (const char c : family) name += u16(static_cast<unsigned char>(c));
  const unsigned nameTable = 12 + 16;
  std::string table = u16(0) + u16(1) + u16(6 + 12);  // format, one record, strings after it
  table += u16(3) + u16(1) + u16(0x409) + u16(1) + u16(static_cast<unsigned>(name.size())) + u16(0);
  table += name;
  return u32(0x00010000) + u16(1) + u16(16) + u16(0) + u16(0) + "name" + u32(0) + u32(nameTable) +
         u32(static_cast<unsigned>(table.size())) + table;
}

std::wstring RegistryString(const std::wstring& key, const wchar_t* name) {
  RegistryKey k;
  std::wstring text;
  // Any failure to open the key or read the value gives "<missing>". Tests that read a value
  // longer than this capacity use RegistryKey directly with a larger capacity, as
  // TextsBeyondWhatAReadReturnsAreRefusedAndKept does.
  std::uint32_t capacity = 260;
  if (k.OpenKey(kLocalMachine, key) != kRegSuccess || k.ReadString(name, text, capacity) != kRegSuccess)
    return L"<missing>";
  return text;
}
