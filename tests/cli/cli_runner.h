#pragma once
// Runs the built tilewright-cli, or another build named by TW_CLI_UNDER_TEST
// (to show that a test fails on an older build), capturing its output.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct CliRun {
  int exitCode = -1;  // -1 when ended by a signal
  std::string out, err;
};

std::string ShellQuote(const std::string& arg);
std::string CliPath();
// A shell command line, its output kept in scratch while it runs.
CliRun RunShell(const std::string& command, const std::filesystem::path& scratch);
// tilewright-cli on the device folder with --settle-ms 0; withDevice false
// leaves both options out (the folder still holds the output).
CliRun RunCliOn(const std::filesystem::path& device, const std::vector<std::string>& args,
                const std::string& prefix = "", bool withDevice = true);

// strace, to fail one chosen system call of a run.
bool HaveStrace();
// The sanitizers' leak check cannot run under ptrace: a prefix for traced runs.
extern const std::string kNoLeakCheck;
// Runs the CLI on device under strace (exit 0 expected) and gives the names
// that its rename() calls put files in place under, in call order.
std::vector<std::string> RenameTargets(const std::filesystem::path& device,
                                       const std::vector<std::string>& args);
// A prefix for RunCliOn that makes the run's call'th rename() (from 1) fail
// with EIO.
std::string FailingRename(std::size_t call);

// The string value name of key below HKEY_LOCAL_MACHINE in the current
// device's registry, or "<missing>".
std::wstring RegistryString(const std::wstring& key, const wchar_t* name);

// Every file under folder with its bytes ("<folder>" for folders), leaving
// out the runner's output, the device and registry locks, which a run may
// create, and the history's own files.
std::map<std::string, std::string> DeviceTree(const std::filesystem::path& folder);

// The registry of a device that the CLI tests start from: the home screen on,
// the operator's name and image set.
extern const char* const kCliTestRegistry;

// The smallest TrueType file a face list reads: one name table giving the
// family (ASCII) in the Windows platform's UTF-16.
std::string MinimalFontFile(const std::string& family);
