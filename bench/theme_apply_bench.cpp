// Applies a generated theme to a temporary device image and extracts the same
// archive with "unzip -o" in the same run, median of five each (TW_BENCH_RUNS),
// one ROW line per case (see bench_common.h). A case is ENTRIES:MEGABYTES;
// without arguments the rows of the performance table run, from 10 entries to
// 30,000.
//
//   theme_apply_bench [entries:megabytes ...]      e.g. theme_apply_bench 65535:16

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
#include <vector>

#include "app/edit_transaction.h"
#include "bench_common.h"
#include "platform/device_image.h"
#include "platform/services.h"
#include "platform/text.h"
#include "themes/theme_apply.h"
#include "themes/zip_archive.h"

namespace fs = std::filesystem;

namespace {

// Zero-pads to three digits: 7 gives "hh_pic007.png", while 1234 simply widens to
// "hh_pic1234.png".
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
  // With 299 installed pictures, 0 to 98 are listed under the storage card and 99 to 298 under
  // \Windows; the archive's copy (installed false) lists every picture under \Windows.
  const int onCard = installed ? pictures / 3 : 0;
  xml += "    <ImageList path=\"\\Storage Card\\T\">\n";
  for (int i = 0; i < onCard; ++i) xml += "        <Image name=\"" + PictureName(i) + "\"/>\n";
  xml += "    </ImageList>\n    <ImageList path=\"\\Windows\">\n";
  for (int i = onCard; i < pictures; ++i) xml += "        <Image name=\"" + PictureName(i) + "\"/>\n";
  xml += "    </ImageList>\n</CorvaneHome>\n";
  return xml;
}

// Missing parent folders are created first; the temporary stream closes at the end of the
// statement.
void WriteHost(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// One entry is the settings file and the other entries-1 are pictures of totalBytes/pictures bytes
// each, rounded down: "300:50" gives 299 pictures of 175,347 bytes. main keeps entries at 2 or
// more, so pictures is never zero. The fixed seed makes the archive identical from case to case.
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
      // The first 256 bytes of each 4096-byte block are zero and the rest random; only whole
      // 8-byte words are written, so up to 7 trailing bytes stay zero. The one buffer is refilled
      // for each picture, and the generator runs on, so each picture differs.
      const std::uint64_t value = (at % 4096 < 256) ? 0 : random();
      std::memcpy(&data[at], &value, 8);
    }
    const std::string name = "pictures/" + PictureName(i);
    // A failed entry clears ok but does not stop the later ones. Widening each char works because
    // the names are ASCII.
    ok = writer.AddBytes(std::wstring(name.begin(), name.end()), data) && ok;
  }
  // Close runs even after a failed add; the result is true only if both succeed.
  return writer.Close().ok() && ok;
}

// A fresh device holding the installed theme that the archive replaces.
fs::path MakeDevice(const fs::path& base, int run, int pictures) {
  // Each run gets its own folder, so every timed apply starts from the untouched old theme.
  const fs::path device = base / ("device" + std::to_string(run));
  const fs::path files = device / "files";
  fs::create_directories(files / "Program Files" / "Tilewright");
  WriteHost(device / "registry.reg", "Windows Registry Editor Version 5.00\r\n\r\n");
  WriteHost(files / "Windows" / "CorvaneHomeSettings.xml", SettingsXml(pictures, true));
  for (int i = 0; i < pictures; ++i) {
    // The same pictures/3 split as SettingsXml(pictures, true), so every listed picture exists as
    // a 3-byte "old" file.
    const fs::path folder = i < pictures / 3 ? files / "Storage Card" / "T" : files / "Windows";
    WriteHost(folder / PictureName(i), "old");
  }
  return device;
}

}  // namespace

// The archive is built once; each run times only ApplyTheme on a fresh device, then unzip of the
// same archive into a fresh folder. megabytes << 20 turns megabytes into bytes. A failure returns
// 1 at once.
int RunCase(int entries, std::uint64_t megabytes) {
  const int pictures = entries - 1;
  const fs::path base = bench::ScratchFolder("tw-apply-bench");
  const fs::path archive = base / "Bench.zip";
  if (!MakeArchive(archive, entries, megabytes << 20)) {
    std::fprintf(stderr, "cannot write the archive\n");
    return 1;
  }

  ConsoleServices services;
  SetServices(&services);
  SetSettleMilliseconds(0);
  std::vector<double> applies, unzips;
  const int runs = bench::Runs();
  for (int run = 0; run < runs; ++run) {
    const fs::path devicePath = MakeDevice(base, run, pictures);
    std::string error;
    auto device = DeviceImage::Open(devicePath);
    if (!device) {
      std::fprintf(stderr, "%s\n", ToUtf8(device.message()).c_str());
      return 1;
    }
    // ApplyTheme works on the current device, so it is set and the edit transaction reset before
    // the timed call.
    SetCurrentDevice(&*device);
    ResetEditTransaction();
    // Copied into the device's files root so that "\Bench.zip" names it; the copy is not timed.
    fs::copy_file(archive, devicePath / "files" / "Bench.zip");

    const auto applyStart = bench::Clock::now();
    const Result result = ApplyTheme(L"\\Bench.zip", L"Bench");
    applies.push_back(bench::Seconds(applyStart));
    // Cleared before the result is checked, because the device object ends with this iteration.
    SetCurrentDevice(nullptr);
    if (!result) {
      std::fprintf(stderr, "apply failed: %ls\n", result.message().c_str());
      return 1;
    }

    const fs::path target = base / ("unzip" + std::to_string(run));
    fs::create_directories(target);
    const bench::ChildRun unzip =
        bench::Shell("unzip -o -q " + bench::Quote(archive) + " -d " + bench::Quote(target));
    if (!unzip.ok) {
      std::fprintf(stderr, "unzip failed\n");
      return 1;
    }
    unzips.push_back(unzip.seconds);
    // Each run's folders are removed so disk use does not grow with TW_BENCH_RUNS.
    fs::remove_all(devicePath);
    fs::remove_all(target);
  }
  SetServices(nullptr);
  char workload[96];
  std::snprintf(workload, sizeof workload, "theme apply, %d files / %llu MB", entries,
                static_cast<unsigned long long>(megabytes));
  bench::Row(workload, bench::Median(applies), "unzip -o", bench::Median(unzips), "ratio<=1.0");
  std::error_code ec;
  // The error_code form keeps a failed cleanup from throwing.
  fs::remove_all(base, ec);
  return 0;
}

int main(int argc, char** argv) {
  std::vector<std::string> cases(argv + 1, argv + argc);
  if (cases.empty()) cases = {"10:1", "300:50", "1000:5", "3000:30", "10000:5", "30000:30"};
  int failed = 0;
  for (const std::string& caseText : cases) {
    // atoi reads the digits before the colon: "65535:16" gives 65535 entries and 16 MB, "abc"
    // gives 2 entries, and a missing colon gives 5 MB.
    const int entries = std::max(2, std::atoi(caseText.c_str()));
    const auto colon = caseText.find(':');
    const std::uint64_t megabytes =
        colon == std::string::npos
            ? 5
            : static_cast<std::uint64_t>(std::max(1, std::atoi(caseText.c_str() + colon + 1)));
    // Every case runs even after one fails; the exit status is 1 if any failed.
    failed |= RunCase(entries, megabytes);
  }
  return failed;
}
