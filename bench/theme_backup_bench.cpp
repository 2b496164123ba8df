// Theme backup against Info-ZIP: a generated theme of about 300 files and
// 50 MB on a temporary device image is backed up with BackupThemeFiles and
// packed with `zip -q -6` from the same files, best of three runs each.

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

#include "features/backup_restore.h"
#include "app/file_locations.h"
#include "platform/device_image.h"
#include "platform/services.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 300;
constexpr std::uint64_t kTotalBytes = 50ull << 20;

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

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "tw-backup-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path folder = pattern;
  const fs::path root = folder / "files";
  fs::create_directories(root / "Program Files" / "Tilewright");
  Write(folder / "registry.reg", "Windows Registry Editor Version 5.00\r\n\r\n");

  // A third of the pictures on the storage card through the image list, a
  // third in \Windows through a launcher widget, the rest only in \Windows as
  // extras. Sizes vary around the mean so that the total is about 50 MB.
  std::string settings = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CorvaneHome>\n    <WidgetProperty>\n";
  settings += "        <LauncherWidget>\n";
  std::string images = "    <ImageList path=\"\\Storage Card\\Theme\">\n";
  std::vector<std::string> relative;  // for zip, from the device root
  std::uint32_t state = 7;
  std::uint64_t total = 0;
  const std::uint64_t mean = kTotalBytes / kFiles;
  for (int i = 0; i < kFiles; ++i) {
    const std::size_t size =
        static_cast<std::size_t>(mean / 4 + (mean * 3 / 2) * ((i * 37) % kFiles) / kFiles);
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
  auto device = DeviceImage::Open(folder, &error);
  if (!device) {
    std::fprintf(stderr, "%s\n", error.c_str());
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

  double ours = 1e9;
  double theirs = 1e9;
  for (int run = 0; run < 3; ++run) {
    auto start = std::chrono::steady_clock::now();
    if (const Result backed = BackupThemeFiles(); !backed) {
      std::fprintf(stderr, "backup failed: %ls\n", backed.message().c_str());
      return 1;
    }
    ours = std::min(ours, Seconds(start));

    fs::remove(zipArchive);
    start = std::chrono::steady_clock::now();
    if (std::system(zipCommand.c_str()) != 0) {
      std::fprintf(stderr, "zip failed\n");
      return 1;
    }
    theirs = std::min(theirs, Seconds(start));
  }
  const auto backupBytes = fs::file_size(*ToHostPath(GetPathToThemeBackupFile()));
  const auto zipBytes = fs::file_size(zipArchive);

  std::printf("theme: %zu files, %.1f MB\n", relative.size(), static_cast<double>(total) / (1 << 20));
  std::printf("BackupThemeFiles: %.3f s (%llu bytes)\n", ours, static_cast<unsigned long long>(backupBytes));
  std::printf("zip -q -6:        %.3f s (%llu bytes)\n", theirs, static_cast<unsigned long long>(zipBytes));
  std::printf("ratio: %.2fx (target <= 1.1x)\n", ours / theirs);

  SetServices(nullptr);
  SetCurrentDevice(nullptr);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
