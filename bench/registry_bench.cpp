// Registry files at scale, each case paired in the same run with its peer, an
// iconv UTF-16 round trip of the same file (what any tool that reads and
// writes the file must at least do). Runs tilewright-cli as a user would:
// "operator set" (one change, with the Today items switched off and on) and
// "show" on a demo device whose registry.reg is grown by
//   wide-values N  N values in the key the operator name lives in
//   wide-keys N    N sibling Today items, each with its value
//   deep N         N values spread over a chain of keys 511 levels deep
// Prints the median of the runs (5 by default), the ratio to the peer, and
// the command's peak resident memory against the file's size.
//
//   registry_bench [runs] [case ...]     e.g. registry_bench 5 wide-values:100000

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "features/demo_content.h"
#include "features/demo_device.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double seconds = 0;
  double peakMegabytes = 0;
};

// Runs argv with stdout and stderr to /dev/null; the time and the child's
// peak resident set.
Run Spawn(const std::vector<std::string>& args, bool* ok) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::dup2(null, STDERR_FILENO) < 0) ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

std::string Utf16(const std::string& ascii) {
  std::string out;
  out.reserve(ascii.size() * 2);
  for (char c : ascii) out += c, out += '\0';
  return out;
}

std::string Pad(std::size_t i) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%06zu", i);
  return buffer;
}

// The demo registry and the case's extra keys, as regedit would export them.
std::string RegistryText(const std::string& kind, std::size_t n) {
  std::string text = kDemoRegistryText;
  if (text.rfind("Windows Registry Editor", 0) != 0)
    text = "Windows Registry Editor Version 5.00\r\n\r\n" + text;
  std::string extra = "\r\n";
  if (kind == "wide-values") {
    extra += "[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\Home]\r\n";
    for (std::size_t i = 0; i < n; ++i)
      extra += "\"Setting" + Pad(i) + "\"=\"a stored text of some length for entry " + Pad(i) + "\"\r\n";
  } else if (kind == "wide-keys") {
    for (std::size_t i = 0; i < n; ++i)
      extra += "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Today\\Items\\Item" + Pad(i) +
               "]\r\n\"Enabled\"=dword:00000001\r\n\r\n";
  } else {
    std::string path = "HKEY_LOCAL_MACHINE\\Software";
    const std::size_t levels = 509;
    for (std::size_t level = 0; level < levels; ++level) {
      path += "\\L" + std::to_string(level);
      extra += "[" + path + "]\r\n";
      for (std::size_t i = level * n / levels; i < (level + 1) * n / levels; ++i)
        extra += "\"Setting" + Pad(i) + "\"=\"a stored text of some length for entry " + Pad(i) + "\"\r\n";
      extra += "\r\n";
    }
  }
  // The demo text uses LF or CRLF; regedit's files use CRLF throughout.
  std::string crlf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) crlf += '\r';
    crlf += text[i];
  }
  return "\xFF\xFE" + Utf16(crlf + extra);
}

// "100k values in one key", as the table names the case.
std::string Describe(const std::string& kind, std::size_t n) {
  const std::string count = n % 1000 == 0 ? std::to_string(n / 1000) + "k" : std::to_string(n);
  if (kind == "wide-values") return count + " values in one key";
  if (kind == "wide-keys") return count + " sibling keys";
  return count + " values, 509 levels deep";
}

using bench::Median;

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : bench::Runs();
  std::vector<std::string> cases;
  for (int i = 2; i < argc; ++i) cases.push_back(argv[i]);
  if (cases.empty())
    cases = {"wide-values:1000", "wide-values:10000", "wide-values:100000", "deep:1000",
             "deep:10000",       "deep:100000",       "wide-keys:40000"};

  const fs::path base = bench::ScratchFolder("tw-registry-bench");
  const fs::path device = base / "device";
  std::string error;
  if (const Result made = CreateDemoDevice(device); !made) {
    std::fprintf(stderr, "%s\n", ToUtf8(made.message()).c_str());
    return 1;
  }
  const fs::path reg = device / "registry.reg";
  const std::string cli = TW_CLI_PATH;

  std::fprintf(stderr, "%-20s %-13s %9s %9s %7s %9s %9s %6s\n", "case", "command", "ours s", "iconv s",
               "ratio", "file MB", "peak MB", "peak/f");
  bool allOk = true;
  for (const auto& wanted : cases) {
    const std::string kind = wanted.substr(0, wanted.find(':'));
    const std::size_t n = std::strtoul(wanted.substr(wanted.find(':') + 1).c_str(), nullptr, 10);
    const fs::path original = base / "original.reg";
    double fileMegabytes = 0;
    {
      const std::string text = RegistryText(kind, n);
      fileMegabytes = static_cast<double>(text.size()) / (1 << 20);
      std::ofstream(original, std::ios::binary) << text;
    }
    // A forked child's peak starts from this process's resident size, so the
    // text built above must not stay resident while the commands run.
    ::malloc_trim(0);

    for (const char* command : {"operator set", "show"}) {
      std::vector<double> ours, peer, peak;
      for (int r = 0; r < runs; ++r) {
        fs::copy_file(original, reg, fs::copy_options::overwrite_existing);
        std::vector<std::string> args = {cli, "--device", device.string(), "--settle-ms", "0"};
        if (std::string(command) == "show") {
          args.push_back("show");
        } else {
          args.insert(args.end(), {"operator", "set", "--name", "Run " + std::to_string(r)});
        }
        bool ok = false;
        const Run run = Spawn(args, &ok);
        if (!ok) {
          std::fprintf(stderr, "%s %s failed\n", wanted.c_str(), command);
          allOk = false;
        }
        ours.push_back(run.seconds);
        peak.push_back(run.peakMegabytes);
        const std::string roundTrip = "iconv -f UTF-16 -t UTF-8 '" + original.string() + "' > '" +
                                      (base / "utf8").string() + "' && iconv -f UTF-8 -t UTF-16 '" +
                                      (base / "utf8").string() + "' > '" + (base / "utf16").string() + "'";
        peer.push_back(Spawn({"/bin/sh", "-c", roundTrip}, &ok).seconds);
      }
      const double o = Median(ours);
      const double p = Median(peer);
      const double m = *std::max_element(peak.begin(), peak.end());
      std::fprintf(stderr, "%-20s %-13s %9.3f %9.3f %6.2fx %9.1f %9.1f %5.2fx\n", wanted.c_str(), command, o,
                   p, o / p, fileMegabytes, m, m / fileMegabytes);
      const std::string what = Describe(kind, n);
      const bool big = n >= 40000;
      if (std::string(command) == "show") {
        bench::Row("show, " + what, o, "iconv UTF-16 round trip", p, big ? "ours<=1.0s" : "info");
      } else {
        bench::Row("operator set, " + what, o, "iconv UTF-16 round trip", p,
                   kind == "wide-keys" ? "info" : "ratio<=3.0");
        if (big && kind != "wide-keys")
          bench::Row("operator set, " + what + ": peak MB / file MB", m, "file size", fileMegabytes,
                     "ratio<=3.0");
      }
    }
  }
  if (std::getenv("TW_BENCH_KEEP") == nullptr)
    fs::remove_all(base);
  else
    std::printf("kept %s\n", base.c_str());
  return allOk ? 0 : 1;
}
