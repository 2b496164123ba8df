#pragma once
// What every benchmark shares: a scratch folder on tmpfs when there is one,
// medians, child processes timed with their peak memory, and the one line per
// workload that scripts/bench gathers into its table:
//
//   ROW <TAB> workload <TAB> ours <TAB> peer name <TAB> peer <TAB> target
//
// where target is "ratio<=X" (ours / peer) or "ours<=Xs" / "ours<=X" (an
// absolute bound on ours, in the unit of the row).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs per workload: TW_BENCH_RUNS, else the default (5).
inline int Runs(int fallback = 5) {
  const char* value = std::getenv("TW_BENCH_RUNS");
  const int runs = value ? std::atoi(value) : 0;
  return runs > 0 ? runs : fallback;
}

// A fresh scratch folder; on tmpfs where there is one, so that the disk of a
// shared machine does not decide the figures.
inline std::filesystem::path ScratchFolder(const char* name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path parent = fs::temp_directory_path();
  if (std::getenv("TMPDIR") == nullptr && fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0)
    parent = "/dev/shm";
  std::string pattern = (parent / (std::string(name) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return pattern;
}

struct ChildRun {
  double seconds = 0;
  double peakMegabytes = 0;
  bool ok = false;
};

// Runs argv with its output to /dev/null (or to `out`); the time, the child's
// peak resident set and whether it exited 0.
inline ChildRun Spawn(const std::vector<std::string>& args, const char* out = "/dev/null") {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen(out, "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  ChildRun run;
  run.seconds = Seconds(start);
  run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

inline ChildRun Shell(const std::string& command) { return Spawn({"/bin/sh", "-c", command}); }

// Single quotes for the shell; the scratch paths never hold one.
inline std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

inline void Row(const std::string& workload, double ours, const std::string& peerName, double peer,
                const std::string& target) {
  std::printf("ROW\t%s\t%.4f\t%s\t%.4f\t%s\n", workload.c_str(), ours, peerName.c_str(), peer,
              target.c_str());
  std::fflush(stdout);
}

}  // namespace bench
