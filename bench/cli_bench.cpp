// What a user waits for: whole tilewright-cli runs, each paired in the same
// moment with its peer, median of five pairs (TW_BENCH_RUNS), one ROW line
// per workload (see bench_common.h).
//
//   theme apply, first   "themes apply" of an ENTRIES-file theme onto a demo
//                        device that holds none of its files, against
//                        "unzip -oq" of the archive into an empty folder
//   theme apply, again   the same theme applied again (every file replaced),
//                        against "unzip -oq" over its own output
//   batch                "batch" of LINES settings edits (launcher, tabs,
//                        items, operator, softkey and font lines in turn),
//                        against a "batch" of its first line on the same
//                        device
//
//   cli_bench [entries:megabytes] [lines]      default 10000:5 2000

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_common.h"
#include "features/demo_device.h"
#include "platform/text.h"
#include "themes/zip_archive.h"

namespace fs = std::filesystem;

namespace {

const std::string kCli = TW_CLI_PATH;

std::string PictureName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "hh_pic%05d.png", i);
  return name;
}

// Settings that name every picture in \Windows, beside the demo's grid and tabs.
std::string SettingsXml(int pictures) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CorvaneHome>\n    <WidgetProperty>\n"
      "        <LauncherWidget>\n"
      "            <Property name=\"IDLAUNCHERWG_COLUMN\" value=\"4\"/>\n"
      "            <Property name=\"IDLAUNCHERWG_ROW\" value=\"3\"/>\n"
      "            <Property name=\"IDLAUNCHERWG_START_POINT\" value=\"5, 2\"/>\n"
      "            <Property name=\"IDLAUNCHERWG_Y_INTERVAL\" value=\"2\"/>\n"
      "        </LauncherWidget>\n    </WidgetProperty>\n"
      "    <Tabs>\n        <Home enable=\"1\"/>\n        <People enable=\"1\"/>\n    </Tabs>\n"
      "    <ImageList path=\"\\Windows\">\n";
  for (int i = 0; i < pictures; ++i) xml += "        <Image name=\"" + PictureName(i) + "\"/>\n";
  xml += "    </ImageList>\n</CorvaneHome>\n";
  return xml;
}

bool MakeArchive(const fs::path& archive, int entries, std::uint64_t totalBytes) {
  const int pictures = entries - 1;
  const std::size_t each = static_cast<std::size_t>(totalBytes / static_cast<std::uint64_t>(pictures));
  std::mt19937_64 random(42);
  ZipWriter writer;
  if (!writer.CreateHost(archive)) return false;
  bool ok = writer.AddBytes(L"CorvaneHomeSettings.xml", SettingsXml(pictures)).ok();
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

// Every line changes something: the same edit twice in a row would be
// skipped as having nothing to do.
std::string BatchText(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    const int purpose = i % 17 + 1;
    switch (i % 8) {
      case 0:
        text += "launcher set " + std::to_string(3 + i % 3) + " " + std::to_string(3 * (1 + (i / 3) % 3));
        break;
      case 1:
        text += i % 16 == 1 ? "tabs hide Internet" : "tabs show Internet";
        break;
      case 2:
        text += "items hide LINE" + std::to_string(i % 3 + 1);
        break;
      case 3:
        text += "items show LINE" + std::to_string(i % 3 + 1);
        break;
      case 4:
        text += "operator set --name \"Operator " + std::to_string(i) + "\"";
        break;
      case 5:
        text += "softkey set " + std::to_string(i % 2 + 1) + " --label \"Key " + std::to_string(i) + "\"";
        break;
      case 6:
        text += "font set " + std::to_string(purpose) + " --size " + std::to_string(8 + i % 10);
        break;
      default:
        text += "font default " + std::to_string(purpose);
        break;
    }
    text += '\n';
  }
  return text;
}

std::vector<std::string> Cli(const fs::path& device, std::vector<std::string> args) {
  args.insert(args.begin(), {kCli, "--device", device.string(), "--settle-ms", "0"});
  return args;
}

bool Check(const bench::ChildRun& run, const char* what) {
  if (!run.ok) std::fprintf(stderr, "%s failed\n", what);
  return run.ok;
}

void Copy(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string themeCase = argc > 1 ? argv[1] : "10000:5";
  const int lines = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
  const int entries = std::max(2, std::atoi(themeCase.c_str()));
  const auto colon = themeCase.find(':');
  const std::uint64_t megabytes =
      colon == std::string::npos ? 5
                                 : static_cast<std::uint64_t>(std::max(1, std::atoi(&themeCase[colon + 1])));

  const fs::path base = bench::ScratchFolder("tw-cli-bench");
  const fs::path demo = base / "demo";
  std::string error;
  if (const Result made = CreateDemoDevice(demo); !made) {
    std::fprintf(stderr, "%s\n", ToUtf8(made.message()).c_str());
    return 1;
  }
  const fs::path archive = demo / "files" / "Bench.zip";
  if (!MakeArchive(archive, entries, megabytes << 20)) {
    std::fprintf(stderr, "cannot write the archive\n");
    return 1;
  }
  bool ok = Check(bench::Spawn(Cli(demo, {"themes", "import", "\\Bench.zip"})), "themes import");
  {
    std::ofstream(base / "batch.txt", std::ios::binary) << BatchText(lines);
    std::ofstream(base / "one.txt", std::ios::binary) << BatchText(1);
  }

  const int runs = bench::Runs();
  std::vector<double> first, firstPeer, again, againPeer, batch, batchPeer;
  const fs::path device = base / "device";
  const fs::path unzipped = base / "unzipped";
  const std::string unzip = "unzip -oq " + bench::Quote(archive) + " -d " + bench::Quote(unzipped);
  for (int run = 0; run < runs && ok; ++run) {
    Copy(demo, device);
    fs::remove_all(unzipped);
    fs::create_directories(unzipped);
    const bench::ChildRun applied = bench::Spawn(Cli(device, {"themes", "apply", "Bench"}));
    const bench::ChildRun extracted = bench::Shell(unzip);
    const bench::ChildRun reapplied = bench::Spawn(Cli(device, {"themes", "apply", "Bench"}));
    const bench::ChildRun reextracted = bench::Shell(unzip);
    ok = Check(applied, "themes apply") && Check(extracted, "unzip") &&
         Check(reapplied, "themes apply again") && Check(reextracted, "unzip again");
    first.push_back(applied.seconds);
    firstPeer.push_back(extracted.seconds);
    again.push_back(reapplied.seconds);
    againPeer.push_back(reextracted.seconds);

    Copy(demo, device);
    const bench::ChildRun many = bench::Spawn(Cli(device, {"batch", (base / "batch.txt").string()}));
    Copy(demo, device);
    const bench::ChildRun one = bench::Spawn(Cli(device, {"batch", (base / "one.txt").string()}));
    ok = Check(many, "batch") && Check(one, "batch of one") && ok;
    batch.push_back(many.seconds);
    batchPeer.push_back(one.seconds);
  }
  if (ok) {
    char what[128];
    std::snprintf(what, sizeof what, "themes apply end to end, %d files / %llu MB, first", entries,
                  static_cast<unsigned long long>(megabytes));
    bench::Row(what, bench::Median(first), "unzip -oq into an empty folder", bench::Median(firstPeer),
               "ratio<=1.0");
    std::snprintf(what, sizeof what, "themes apply end to end, %d files / %llu MB, again", entries,
                  static_cast<unsigned long long>(megabytes));
    bench::Row(what, bench::Median(again), "unzip -oq over its output", bench::Median(againPeer),
               "ratio<=1.0");
    bench::Row("batch of " + std::to_string(lines) + " edits", bench::Median(batch), "batch of one edit",
               bench::Median(batchPeer), "ratio<=5.0");
  }
  if (std::getenv("TW_BENCH_KEEP") == nullptr)
    fs::remove_all(base);
  else
    std::printf("kept %s\n", base.c_str());
  return ok ? 0 : 1;
}
