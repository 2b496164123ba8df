// The theme gallery as a user runs it: "themes gallery" over the demo device's
// themes and COUNT archives in a folder on this computer (copies of the demo
// themes), median of five runs (TW_BENCH_RUNS), against drawing one theme with
// "preview --theme" on the same device. The target is a few seconds for 200.
//
//   gallery_bench [count]      default 200

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common.h"
#include "features/demo_device.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

const std::string kCli = TW_CLI_PATH;

std::vector<std::string> Cli(const fs::path& device, std::vector<std::string> args) {
  args.insert(args.begin(), {kCli, "--device", device.string(), "--settle-ms", "0"});
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const fs::path base = bench::ScratchFolder("tw-gallery-bench");
  const fs::path device = base / "device";
  if (const Result made = CreateDemoDevice(device); !made) {
    std::fprintf(stderr, "%s\n", ToUtf8(made.message()).c_str());
    return 1;
  }
  std::vector<fs::path> samples;
  for (const auto& entry :
       fs::directory_iterator(device / "files" / "Program Files" / "Tilewright" / "Themes")) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".zip" || extension == ".vlrct") samples.push_back(entry.path());
  }
  if (samples.empty()) {
    std::fprintf(stderr, "the demo device holds no themes\n");
    return 1;
  }
  std::sort(samples.begin(), samples.end());
  const fs::path host = base / "host";
  fs::create_directories(host);
  for (int i = 0; i < count; ++i) {
    const fs::path& sample = samples[static_cast<std::size_t>(i) % samples.size()];
    fs::copy_file(sample, host / (std::to_string(i) + "-" + sample.filename().string()));
  }

  // The demo's archives join the theme list, for the preview to find Ember.
  if (!bench::Spawn(Cli(device, {"themes", "list"})).ok) {
    std::fprintf(stderr, "themes list failed\n");
    return 1;
  }
  const int runs = bench::Runs();
  std::vector<double> gallery, preview;
  bool ok = true;
  for (int run = 0; run < runs && ok; ++run) {
    fs::remove_all(base / "out");
    const bench::ChildRun all = bench::Spawn(
        Cli(device, {"themes", "gallery", "--out", (base / "out").string(), "--host", host.string()}));
    const bench::ChildRun one =
        bench::Spawn(Cli(device, {"preview", "--theme", "Ember", "--png", (base / "one.png").string()}));
    ok = all.ok && one.ok;
    if (!all.ok) std::fprintf(stderr, "themes gallery failed\n");
    if (!one.ok) std::fprintf(stderr, "preview failed\n");
    gallery.push_back(all.seconds);
    preview.push_back(one.seconds);
  }
  if (ok) {
    bench::Row("themes gallery of " + std::to_string(count) + " host archives and the demo's themes",
               bench::Median(gallery), "preview --theme of one theme", bench::Median(preview), "ours<=5");
  }
  if (std::getenv("TW_BENCH_KEEP") == nullptr)
    fs::remove_all(base);
  else
    std::printf("kept %s\n", base.c_str());
  return ok ? 0 : 1;
}
