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

#include "bench_common.h"
#include "platform/device_image.h"
#include "platform/text.h"
#include "ui/file_chooser_page.h"

namespace fs = std::filesystem;

namespace {

// Sets the number of files made, the count printed to stderr and, through its literal twin in the
// row name, the workload label.
constexpr int kFiles = 10000;

using bench::Median;
using bench::Seconds;

// Looks only at the direct children of parent, comparing the first column's text; a null parent or
// no match gives nullptr.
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
  const fs::path folder = bench::ScratchFolder("tw-chooser-bench");
  const fs::path box = folder / "files" / "Pictures";
  fs::create_directories(box);
  std::ofstream(folder / "registry.reg") << "Windows Registry Editor Version 5.00\r\n\r\n";
  const char* extensions[] = {"png", "jpg", "bmp", "txt"};
  // Since 7919 and 10000 share no factor, i * 7919 % kFiles visits every number from 0 to 9999
  // once but out of order (i = 1 gives "Picture 7919.jpg", i = 2 gives "Picture 5838.bmp"); the
  // extensions cycle every four, so one file in four is .txt, outside the page's png|jpg|bmp
  // filter.
  for (int i = 0; i < kFiles; ++i) {
    std::ofstream(box / ("Picture " + std::to_string(i * 7919 % kFiles) + "." + extensions[i % 4])) << "x";
  }
  std::string error;
  auto device = DeviceImage::Open(folder);
  if (!device) {
    std::fprintf(stderr, "%s\n", ToUtf8(device.message()).c_str());
    return 1;
  }
  SetCurrentDevice(&*device);

  std::vector<double> ours, peer;
  const int runs = bench::Runs();
  int listed = 0;
  for (int run = 0; run < runs; ++run) {
    // A new page each run, so every timed expansion starts from a tree that has not been expanded
    // yet.
    CFileChooserPage page(nullptr, L"\\", L"png|jpg|bmp");
    page.EnsureInitialised();
    QTreeWidgetItem* pictures = Child(page.RootItem(), QStringLiteral("Pictures"));
    // Only the expansion is timed; building and initialising the page stay outside.
    const auto start = std::chrono::steady_clock::now();
    pictures->setExpanded(true);
    ours.push_back(Seconds(start));
    listed = pictures->childCount();

    // The timed peer includes starting the shell that std::system runs.
    const std::string command = "ls -l '" + box.string() + "' >/dev/null";
    const auto peerStart = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return 1;
    peer.push_back(Seconds(peerStart));
  }
  SetCurrentDevice(nullptr);
  fs::remove_all(folder);

  const double a = Median(ours), b = Median(peer);
  std::fprintf(stderr, "file chooser, expand %d files (%d listed)\n", kFiles, listed);
  // The bound is absolute (0.5 s on ours); the ls figure is reported beside it but not limited.
  bench::Row("file chooser, expand a folder of 10,000 files", a, "ls -l", b, "ours<=0.5s");
  return 0;
}
