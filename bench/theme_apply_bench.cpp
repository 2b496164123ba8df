// Applies a generated theme to a temporary device image and extracts the same
// archive with "unzip -o", best of three each, and prints both times and their
// ratio. Without arguments two cases run: about 300 entries and 50 MB, and the
// largest archive a theme may be, 65,535 entries of a few hundred bytes.
//
//   theme_apply_bench [entries] [megabytes]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/edit_transaction.h"
#include "platform/device_image.h"
#include "platform/file_services.h"
#include "platform/services.h"
#include "themes/theme_apply.h"
#include "themes/zip_archive.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string PictureName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "hh_pic%03d.png", i);
  return name;
}

// Settings that name every picture; the first third lie on the storage card,
// so the installed-file lookup and the relocation have work to do.
std::string SettingsXml(int pictures, bool installed) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CorvaneHome>\n    <WidgetProperty>\n"
      "        <LauncherWidget>\n"
      "            <Property name=\"IDLAUNCHERWG_COLUMN\" value=\"4\"/>\n"
      "            <Property name=\"IDLAUNCHERWG_ROW\" value=\"3\"/>\n"
      "            <Property name=\"IDLAUNCHERWG_START_POINT\" value=\"5, 2\"/>\n"
      "            <Property name=\"IDLAUNCHERWG_Y_INTERVAL\" value=\"2\"/>\n"
      "        </LauncherWidget>\n    </WidgetProperty>\n"
      "    <Tabs>\n        <Home enable=\"1\"/>\n        <People enable=\"1\"/>\n    </Tabs>\n";
  const int onCard = installed ? pictures / 3 : 0;
  xml += "    <ImageList path=\"\\Storage Card\\T\">\n";
  for (int i = 0; i < onCard; ++i) xml += "        <Image name=\"" + PictureName(i) + "\"/>\n";
  xml += "    </ImageList>\n    <ImageList path=\"\\Windows\">\n";
  for (int i = onCard; i < pictures; ++i) xml += "        <Image name=\"" + PictureName(i) + "\"/>\n";
  xml += "    </ImageList>\n</CorvaneHome>\n";
  return xml;
}

void WriteHost(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

bool MakeArchive(const fs::path& archive, int entries, std::uint64_t totalBytes) {
  const int pictures = entries - 1;
  const std::size_t each = static_cast<std::size_t>(totalBytes / static_cast<std::uint64_t>(pictures));
  std::mt19937_64 random(42);
  ZipWriter writer;
  if (!writer.CreateHost(archive)) return false;
  bool ok = writer.AddBytes(L"CorvaneHomeSettings.xml", SettingsXml(pictures, false)).ok();
  std::string data(each, '\0');
  for (int i = 0; i < pictures; ++i) {
    // Random bytes with a little structure: deflate gains almost nothing, as
    // with real PNG pictures.
    for (std::size_t at = 0; at + 8 <= data.size(); at += 8) {
      const std::uint64_t value = (at % 4096 < 256) ? 0 : random();
      std::memcpy(&data[at], &value, 8);
    }
    const std::string name = "pictures/" + PictureName(i);
    ok = writer.AddBytes(std::wstring(name.begin(), name.end()), data) && ok;
  }
  return writer.Close().ok() && ok;
}

// A fresh device holding the installed theme that the archive replaces.
fs::path MakeDevice(const fs::path& base, int run, int pictures) {
  const fs::path device = base / ("device" + std::to_string(run));
  const fs::path files = device / "files";
  fs::create_directories(files / "Program Files" / "Tilewright");
  WriteHost(device / "registry.reg", "Windows Registry Editor Version 5.00\r\n\r\n");
  WriteHost(files / "Windows" / "CorvaneHomeSettings.xml", SettingsXml(pictures, true));
  for (int i = 0; i < pictures; ++i) {
    const fs::path folder = i < pictures / 3 ? files / "Storage Card" / "T" : files / "Windows";
    WriteHost(folder / PictureName(i), "old");
  }
  return device;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int RunCase(int entries, std::uint64_t megabytes) {
  const int pictures = entries - 1;

  std::string pattern = (fs::temp_directory_path() / "tw-apply-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path base(pattern);
  const fs::path archive = base / "Bench.zip";
  std::printf("generating %d entries, %llu MB ...\n", entries, static_cast<unsigned long long>(megabytes));
  if (!MakeArchive(archive, entries, megabytes << 20)) {
    std::fprintf(stderr, "cannot write the archive\n");
    return 1;
  }
  std::printf("archive: %.1f MB\n", static_cast<double>(fs::file_size(archive)) / (1 << 20));

  ConsoleServices services;
  SetServices(&services);
  SetSettleMilliseconds(0);
  double bestApply = 1e9;
  double bestUnzip = 1e9;
  for (int run = 0; run < 3; ++run) {
    const fs::path devicePath = MakeDevice(base, run, pictures);
    std::string error;
    auto device = DeviceImage::Open(devicePath, &error);
    if (!device) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    SetCurrentDevice(&*device);
    ResetEditTransaction();
    fs::copy_file(archive, devicePath / "files" / "Bench.zip");
    ::sync();  // start both from the same clean page cache state

    const auto applyStart = Clock::now();
    const Result result = ApplyTheme(L"\\Bench.zip", L"Bench");
    const double apply = Seconds(Clock::now() - applyStart);
    SetCurrentDevice(nullptr);
    if (!result) {
      std::fprintf(stderr, "apply failed: %ls\n", result.message().c_str());
      return 1;
    }

    const fs::path target = base / ("unzip" + std::to_string(run));
    fs::create_directories(target);
    const std::string command = "unzip -o -q '" + archive.string() + "' -d '" + target.string() + "'";
    ::sync();
    const auto unzipStart = Clock::now();
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "unzip failed\n");
      return 1;
    }
    const double unzip = Seconds(Clock::now() - unzipStart);
    std::printf("run %d: apply %.3f s, unzip %.3f s\n", run + 1, apply, unzip);
    bestApply = std::min(bestApply, apply);
    bestUnzip = std::min(bestUnzip, unzip);
    fs::remove_all(devicePath);
    fs::remove_all(target);
  }
  SetServices(nullptr);
  std::printf("best: apply %.3f s, unzip %.3f s, ratio %.2fx (target <= 1.20x)\n", bestApply, bestUnzip,
              bestApply / bestUnzip);
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1) {
    const int entries = std::max(2, std::atoi(argv[1]));
    const std::uint64_t megabytes =
        argc > 2 ? static_cast<std::uint64_t>(std::max(1, std::atoi(argv[2]))) : 50;
    return RunCase(entries, megabytes);
  }
  return RunCase(300, 50) != 0 || RunCase(65535, 16) != 0 ? 1 : 0;
}
