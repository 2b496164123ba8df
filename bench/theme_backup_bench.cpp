// Theme backup against Info-ZIP: a generated theme on a temporary device
// image is backed up with BackupThemeFiles and packed with `zip -q -6` from
// the same files in the same run, median of five each (TW_BENCH_RUNS), one ROW
// line per case (see bench_common.h). A case is FILES:KILOBYTES (the mean
// file size); without arguments the rows of the performance table run.
//
//   theme_backup_bench [files:kilobytes ...]       e.g. theme_backup_bench 300:170

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/file_locations.h"
#include "bench_common.h"
#include "features/backup_restore.h"
#include "platform/device_image.h"
#include "platform/services.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// Picture-like content: most theme files are PNG or JPEG, which deflate
// cannot shrink; every third file is a bitmap-like pattern that it can.
std::string FileBytes(int index, std::size_t size, std::uint32_t& state) {
  std::string bytes(size, '\0');
  if (index % 3 == 2) {
    for (std::size_t i = 0; i < size; ++i) {
      state = state * 1664525u + 1013904223u;
      bytes[i] = static_cast<char>((i / 64 % 7) * 30 + (state >> 30));
    }
  } else {
    for (std::size_t i = 0; i < size; i += 4) {
      state = state * 1664525u + 1013904223u;
      for (std::size_t k = 0; k < 4 && i + k < size; ++k) bytes[i + k] = static_cast<char>(state >> (8 * k));
    }
  }
  return bytes;
}

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int RunCase(int files, std::uint64_t totalBytes) {
  const fs::path folder = bench::ScratchFolder("tw-backup-bench");
  const fs::path root = folder / "files";
  fs::create_directories(root / "Program Files" / "Tilewright");
  Write(folder / "registry.reg", "Windows Registry Editor Version 5.00\r\n\r\n");

  // A third of the pictures on the storage card through the image list, a
  // third in \Windows through a launcher widget, the rest only in \Windows as
  // extras. Sizes vary around the mean.
  std::string settings = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CorvaneHome>\n    <WidgetProperty>\n";
  settings += "        <LauncherWidget>\n";
  std::string images = "    <ImageList path=\"\\Storage Card\\Theme\">\n";
  std::vector<std::string> relative;  // for zip, from the device root
  std::uint32_t state = 7;
  std::uint64_t total = 0;
  const std::uint64_t mean = totalBytes / files;
  for (int i = 0; i < files; ++i) {
    const std::size_t size = static_cast<std::size_t>(mean / 4 + (mean * 3 / 2) * ((i * 37) % files) / files);
    const std::string name = "hh_picture_" + std::to_string(i) + ".png";
    std::string rel;
    if (i % 3 == 0) {
      rel = "Storage Card/Theme/" + name;
      images += "        <Image name=\"" + name + "\"/>\n";
    } else {
      rel = "Windows/" + name;
      if (i % 3 == 1)
        settings += "            <Property name=\"P" + std::to_string(i) + "\" value=\"" + name + "\"/>\n";
    }
    Write(root / rel, FileBytes(i, size, state));
    relative.push_back(rel);
    total += size;
  }
  settings +=
      "        </LauncherWidget>\n    </WidgetProperty>\n" + images + "    </ImageList>\n</CorvaneHome>\n";
  Write(root / "Windows" / "CorvaneHomeSettings.xml", settings);
  relative.push_back("Windows/CorvaneHomeSettings.xml");

  std::string error;
  auto device = DeviceImage::Open(folder);
  if (!device) {
    std::fprintf(stderr, "%s\n", ToUtf8(device.message()).c_str());
    return 1;
  }
  SetCurrentDevice(&*device);
  ConsoleServices services;
  SetServices(&services);

  const fs::path list = folder / "zip-list.txt";
  {
    std::ofstream out(list);
    for (const auto& rel : relative) out << rel << '\n';
  }
  const fs::path zipArchive = folder / "infozip.zip";
  const std::string zipCommand =
      "cd '" + root.string() + "' && zip -q -6 '" + zipArchive.string() + "' -@ < '" + list.string() + "'";

  std::vector<double> ours, theirs;
  const int runs = bench::Runs();
  for (int run = 0; run < runs; ++run) {
    auto start = bench::Clock::now();
    if (const Result backed = BackupThemeFiles(); !backed) {
      std::fprintf(stderr, "backup failed: %ls\n", backed.message().c_str());
      return 1;
    }
    ours.push_back(bench::Seconds(start));

    fs::remove(zipArchive);
    const bench::ChildRun zip = bench::Shell(zipCommand);
    if (!zip.ok) {
      std::fprintf(stderr, "zip failed\n");
      return 1;
    }
    theirs.push_back(zip.seconds);
  }
  const auto backupBytes = fs::file_size(*ToHostPath(GetPathToThemeBackupFile()));
  const auto zipBytes = fs::file_size(zipArchive);
  std::fprintf(stderr, "%d files, %.1f MB: backup %llu bytes, zip %llu bytes\n", files,
               static_cast<double>(total) / (1 << 20), static_cast<unsigned long long>(backupBytes),
               static_cast<unsigned long long>(zipBytes));
  char workload[96];
  std::snprintf(workload, sizeof workload, "theme backup, %d files x %llu KB", files,
                static_cast<unsigned long long>(totalBytes / static_cast<std::uint64_t>(files) >> 10));
  bench::Row(workload, bench::Median(ours), "zip -q -6", bench::Median(theirs), "ratio<=1.0");

  SetServices(nullptr);
  SetCurrentDevice(nullptr);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}

int main(int argc, char** argv) {
  std::vector<std::string> cases(argv + 1, argv + argc);
  if (cases.empty()) cases = {"10:170", "300:17", "1000:5", "3000:5", "30000:2"};
  int failed = 0;
  for (const std::string& caseText : cases) {
    const int count = std::max(1, std::atoi(caseText.c_str()));
    const auto colon = caseText.find(':');
    const std::uint64_t kilobytes =
        colon == std::string::npos
            ? 17
            : static_cast<std::uint64_t>(std::max(1, std::atoi(caseText.c_str() + colon + 1)));
    failed |= RunCase(count, kilobytes * 1024 * static_cast<std::uint64_t>(count));
  }
  return failed;
}
