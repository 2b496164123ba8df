// A Themes folder of 1,000 archives, already registered in the theme list:
// `tilewright-cli themes list` against `ls -l` of the folder, and the window's
// start to its first paint (offscreen) against the same start on the demo
// device with its few themes. Median of five each (TW_BENCH_RUNS), one ROW line
// per workload (see bench_common.h).
//
//   theme_list_bench [archives]
//   theme_list_bench --window DEVICE    (one start; prints the seconds to the first paint)

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/edit_transaction.h"
#include "bench_common.h"
#include "features/demo_device.h"
#include "features/demo_themes.h"
#include "platform/device_image.h"
#include "platform/services.h"
#include "platform/text.h"
#include "ui/app_startup.h"
#include "ui/config_sheet.h"

namespace fs = std::filesystem;

namespace {

const bench::Clock::time_point processStart = bench::Clock::now();

class FirstPaint : public QObject {
 public:
  bool painted = false;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return QObject::eventFilter(watched, event);
  }
};

// The window as main() starts it, ended as soon as anything is painted.
int StartWindow(int argc, char** argv, const fs::path& folder) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::string error;
  auto device = DeviceImage::Open(folder);
  if (!device) {
    std::fprintf(stderr, "%s\n", ToUtf8(device.message()).c_str());
    return 1;
  }
  SetCurrentDevice(&*device);
  SetSettleMilliseconds(0);
  ConsoleServices services;
  SetServices(&services);
  FirstPaint watcher;
  app.installEventFilter(&watcher);
  double seconds = -1;
  RunConfigSheet([&](CConfigSheet& sheet) {
    sheet.show();
    const auto deadline = bench::Clock::now() + std::chrono::seconds(60);
    while (!watcher.painted && bench::Clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    seconds = bench::Seconds(processStart);
    return kSheetResultCancel;
  });
  SetServices(nullptr);
  SetCurrentDevice(nullptr);
  if (!watcher.painted) return 1;
  std::printf("%.6f\n", seconds);
  return 0;
}

double ReadSeconds(const fs::path& file) {
  double seconds = 0;
  std::ifstream(file) >> seconds;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--window") return StartWindow(argc, argv, argv[2]);
  const int archives = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string cli = TW_CLI_PATH;

  const fs::path base = bench::ScratchFolder("tw-theme-list-bench");
  const fs::path plain = base / "plain";
  const fs::path many = base / "many";
  std::string error;
  for (const fs::path& device : {plain, many}) {
    if (const Result made = CreateDemoDevice(device); !made) {
      std::fprintf(stderr, "%s\n", ToUtf8(made.message()).c_str());
      return 1;
    }
  }
  // Copies of the first sample theme under their own names, each with its
  // preview; the first listing registers them, as a user's first start would.
  const fs::path themes = many / "files" / "Program Files" / "Tilewright" / "Themes";
  const fs::path sample = themes / DemoThemeArchiveNames().front();
  for (int i = 0; i < archives; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "Theme %04d%s", i, sample.extension().c_str());
    fs::copy_file(sample, themes / name);
  }
  for (const fs::path& device : {plain, many}) {
    if (!bench::Spawn({cli, "--device", device.string(), "themes", "list"}).ok) {
      std::fprintf(stderr, "themes list failed\n");
      return 1;
    }
  }

  std::vector<double> list, ls, start, plainStart;
  const fs::path out = base / "seconds";
  bool ok = true;
  for (int run = 0; run < bench::Runs(); ++run) {
    const bench::ChildRun ours = bench::Spawn({cli, "--device", many.string(), "themes", "list"});
    list.push_back(ours.seconds);
    ls.push_back(bench::Shell("ls -l " + bench::Quote(themes) + " >/dev/null").seconds);
    for (const auto& [device, times] : {std::pair{many, &start}, std::pair{plain, &plainStart}}) {
      const bench::ChildRun window = bench::Spawn({self, "--window", device.string()}, out.c_str());
      ok = ok && ours.ok && window.ok;
      times->push_back(ReadSeconds(out));
    }
  }
  if (!ok) std::fprintf(stderr, "a run failed\n");
  const std::string count =
      std::to_string(archives / 1000) + "," + std::to_string(archives % 1000 + 1000).substr(1);
  const std::string shown = archives >= 1000 ? count : std::to_string(archives);
  bench::Row("themes list, " + shown + " registered archives", bench::Median(list), "ls -l",
             bench::Median(ls), "ours<=0.3s");
  bench::Row("window start to first paint, " + shown + " archives", bench::Median(start),
             "window start, demo device", bench::Median(plainStart), "ours<=0.3s");
  std::error_code ec;
  fs::remove_all(base, ec);
  return ok ? 0 : 1;
}
