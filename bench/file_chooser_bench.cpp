// The file chooser expanding a folder of 10,000 pictures, against `ls -l` of
// the same folder. Median of five runs each; runs offscreen.

#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/device_image.h"
#include "ui/file_chooser_page.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 10000;
constexpr int kRuns = 5;

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& text) {
  for (int i = 0; parent && i < parent->childCount(); ++i) {
    if (parent->child(i)->text(0) == text) return parent->child(i);
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::string pattern = (fs::temp_directory_path() / "tw-chooser-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path folder = pattern;
  const fs::path box = folder / "files" / "Pictures";
  fs::create_directories(box);
  std::ofstream(folder / "registry.reg") << "Windows Registry Editor Version 5.00\r\n\r\n";
  const char* extensions[] = {"png", "jpg", "bmp", "txt"};
  for (int i = 0; i < kFiles; ++i) {
    std::ofstream(box / ("Picture " + std::to_string(i * 7919 % kFiles) + "." + extensions[i % 4])) << "x";
  }
  std::string error;
  auto device = DeviceImage::Open(folder, &error);
  if (!device) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  SetCurrentDevice(&*device);

  std::vector<double> ours, peer;
  int listed = 0;
  for (int run = 0; run < kRuns; ++run) {
    CFileChooserPage page(nullptr, L"\\", L"png|jpg|bmp");
    page.EnsureInitialised();
    QTreeWidgetItem* pictures = Child(page.RootItem(), QStringLiteral("Pictures"));
    const auto start = std::chrono::steady_clock::now();
    pictures->setExpanded(true);
    ours.push_back(Seconds(start));
    listed = pictures->childCount();

    const std::string command = "ls -l '" + box.string() + "' >/dev/null";
    const auto peerStart = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return 1;
    peer.push_back(Seconds(peerStart));
  }
  SetCurrentDevice(nullptr);
  fs::remove_all(folder);

  const double a = Median(ours), b = Median(peer);
  std::printf(
      "file chooser, expand %d files (%d listed): %.3f s; ls -l %.3f s; ratio %.1fx (target <= 0.5 s)\n",
      kFiles, listed, a, b, a / b);
  return 0;
}
