// Mapping one long device path to its host path, against `realpath -m` on
// the same path: 200 existing folders named in another case (each needs its
// folder read), then 20,000 components below a folder that does not exist, as
// a hostile settings or theme file may name. Target: no slower than the peer;
// a mapping that rebuilds the path for every component takes seconds here.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common.h"
#include "platform/device_image.h"

namespace fs = std::filesystem;

int main() {
  constexpr int kExisting = 200;
  constexpr int kMissing = 20000;
  const fs::path scratch = bench::ScratchFolder("tw-path-bench");
  fs::path deepest = scratch / "files";
  fs::create_directory(deepest);
  for (int i = 0; i < kExisting; ++i) fs::create_directory(deepest /= "f");

  std::wstring devicePath;
  std::string hostPath = fs::canonical(scratch / "files").string();
  for (int i = 0; i < kExisting; ++i) {
    devicePath += L"\\F";
    hostPath += "/f";
  }
  devicePath += L"\\Missing";
  hostPath += "/Missing";
  for (int i = 0; i < kMissing; ++i) {
    devicePath += L"\\a";
    hostPath += "/a";
  }

  int status = 0;
  auto device = DeviceImage::Open(scratch);
  if (!device) {
    std::fprintf(stderr, "cannot open the scratch device\n");
    status = 1;
  } else {
    const int runs = bench::Runs();
    std::vector<double> ours, peer;
    for (int i = 0; i < runs; ++i) {
      const auto start = bench::Clock::now();
      const auto host = device->HostPath(devicePath);
      ours.push_back(bench::Seconds(start));
      // The existing folders must be found by case, and the rest kept as named.
      if (!host || host->native() != hostPath) {
        std::fprintf(stderr, "the device path maps to another host path\n");
        status = 1;
      }
      const bench::ChildRun run = bench::Spawn({"/usr/bin/realpath", "-m", hostPath});
      if (!run.ok) {
        std::fprintf(stderr, "realpath -m failed\n");
        status = 1;
      }
      peer.push_back(run.seconds);
    }
    bench::Row("device path mapping, 20,201 components", bench::Median(ours), "realpath -m",
               bench::Median(peer), "ratio<=1.0");
  }
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return status;
}
