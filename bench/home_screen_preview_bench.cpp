// Home-screen preview: the demo device drawn at scale 1, the settings read
// once and drawn many times, then read and drawn together as the window and
// the command line do. Target: under 50 ms per picture at scale 1.

#include <stdlib.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "features/demo_device.h"
#include "features/home_screen_settings.h"
#include "platform/device_image.h"
#include "platform/text.h"
#include "preview/home_screen_preview.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 100;
constexpr double kTargetMs = 50.0;

template <typename Work>
std::vector<double> Time(Work&& work) {
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms;
}

void Report(const char* what, const std::vector<double>& ms) {
  std::printf("%-28s median %7.2f ms   worst %7.2f ms   (target < %.0f ms)\n", what, ms[ms.size() / 2],
              ms.back(), kTargetMs);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);
  char pattern[] = "/tmp/tw-preview-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path root(pattern);
  std::string error;
  if (const Result made = CreateDemoDevice(root / "device"); !made) {
    std::fprintf(stderr, "%s\n", ToUtf8(made.message()).c_str());
    return 1;
  }
  auto device = DeviceImage::Open(root / "device");
  if (!device) return 1;
  SetCurrentDevice(&*device);

  HomeScreenSource source;
  if (!ReadDeviceHomeScreen(&source)) return 1;
  (void)RenderHomeScreen(source, 1);  // fonts are loaded once per process

  const std::vector<double> draw = Time([&] { (void)RenderHomeScreen(source, 1); });
  const std::vector<double> readAndDraw = Time([&] {
    HomeScreenSource fresh;
    if (ReadDeviceHomeScreen(&fresh)) (void)RenderHomeScreen(fresh, 1);
  });
  Report("draw, scale 1", draw);
  Report("read settings and draw", readAndDraw);

  SetCurrentDevice(nullptr);
  fs::remove_all(root);
  return draw[draw.size() / 2] < kTargetMs && readAndDraw[readAndDraw.size() / 2] < kTargetMs ? 0 : 1;
}
