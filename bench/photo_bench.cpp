// Photos as a user meets them, through whole tilewright-cli runs (median of
// five, TW_BENCH_RUNS):
//
//   gallery of photo previews   "themes gallery" of 50 themes whose preview
//                               is a 4000 x 3000 JPEG, against "preview
//                               --theme" of one of them; at most 5 s, and
//                               what it writes at most 10 MB
//   a 24 MP photo               "pictures set hh_bg.png --from" a 6000 x 4000
//                               JPEG: its peak memory at most 100 MB, against
//                               the same of a 1 MP photo

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "features/demo_device.h"
#include "platform/text.h"
#include "themes/zip_archive.h"

namespace fs = std::filesystem;

namespace {

// Every command below runs this one executable, whose path the build supplies.
const std::string kCli = TW_CLI_PATH;

// Prefixes the executable, the device folder, a zero settle time and --yes to the caller's
// arguments.
std::vector<std::string> Cli(const fs::path& device, std::vector<std::string> args) {
  args.insert(args.begin(), {kCli, "--device", device.string(), "--settle-ms", "0", "--yes"});
  return args;
}

// Shading with fine noise, so that the JPEG holds as much as a photo's does.
std::string Photo(int width, int height, quint32 seed) {
  // Each colour channel is a gradient scaled to 0..255 plus noise of 0..47, wrapped by & 255; for
  // x = 2000 of 4000 with noise 30 the red is 2000 * 255 / 4000 + 30 = 157. The same seed gives
  // the same picture, encoded as a JPEG at quality 90 in memory.
  QImage image(width, height, QImage::Format_RGB32);
  QRandomGenerator random(seed);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int noise = static_cast<int>(random.bounded(48));
      line[x] =
          qRgb((x * 255 / width + noise) & 255, (y * 255 / height + noise) & 255, (x + y + noise) & 255);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Sums only the sizes of the folder's direct entries, in mebibytes (2^20 bytes).
double FolderMegabytes(const fs::path& folder) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(folder)) bytes += entry.file_size();
  return static_cast<double>(bytes) / (1 << 20);
}

bool Write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  // False when any write or the flush left the stream failed.
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const fs::path base = bench::ScratchFolder("tw-photo-bench");
  const fs::path device = base / "device";
  if (const Result made = CreateDemoDevice(device); !made) {
    std::fprintf(stderr, "%s\n", ToUtf8(made.message()).c_str());
    return 1;
  }
  const fs::path themes = device / "files" / "Program Files" / "Tilewright" / "Themes";
  std::string settings;
  // Takes the settings file of the first .zip or .vlrct theme, in directory order, that yields a
  // non-empty one; a failed read clears the text so the search goes on.
  for (const auto& entry : fs::directory_iterator(themes)) {
    if (entry.path().extension() != ".zip" && entry.path().extension() != ".vlrct") continue;
    ZipReader sample;
    if (!sample.OpenHost(entry.path(), {}, L"sample")) continue;
    for (std::size_t i = 0; i < sample.EntryCount() && settings.empty(); ++i) {
      if (sample.EntryName(i) == L"CorvaneHomeSettings.xml" && !sample.ReadEntry(i, &settings))
        settings.clear();
    }
    if (!settings.empty()) break;
  }
  if (settings.empty()) {
    std::fprintf(stderr, "the demo device holds no theme settings\n");
    return 1;
  }
  constexpr int kThemes = 50;
  // Themes Photo0 to Photo49 share those settings, but each preview gets its own seed (i + 1), so
  // no two previews are the same picture.
  for (int i = 0; i < kThemes; ++i) {
    ZipWriter writer;
    const std::string name = "Photo" + std::to_string(i);
    if (!writer.CreateHost(themes / (name + ".zip")) ||
        !writer.AddBytes(L"CorvaneHomeSettings.xml", settings) ||
        !writer.AddBytes(L"preview.jpg", Photo(4000, 3000, static_cast<quint32>(i + 1))) || !writer.Close()) {
      std::fprintf(stderr, "cannot write the theme %s\n", name.c_str());
      return 1;
    }
  }
  const fs::path large = base / "large.jpg";
  const fs::path small = base / "small.jpg";
  // 6000 x 4000 is 24 MP; 1200 x 900 is about 1.1 MP, the peer of the peak-memory row.
  if (!Write(large, Photo(6000, 4000, 99)) || !Write(small, Photo(1200, 900, 98))) {
    std::fprintf(stderr, "cannot write the photos\n");
    return 1;
  }
  // Run once, outside the timed loop, so its cost stays out of the figures.
  if (!bench::Spawn(Cli(device, {"themes", "list"})).ok) {
    std::fprintf(stderr, "themes list failed\n");
    return 1;
  }

  const int runs = bench::Runs();
  std::vector<double> gallery, preview, written, largeSeconds, largeMemory, smallMemory;
  bool ok = true;
  for (int run = 0; run < runs && ok; ++run) {
    // Emptied each run, so the size measured afterwards is this run's output alone.
    fs::remove_all(base / "out");
    const bench::ChildRun all =
        bench::Spawn(Cli(device, {"themes", "gallery", "--out", (base / "out").string()}));
    const bench::ChildRun one =
        bench::Spawn(Cli(device, {"preview", "--theme", "Photo0", "--png", (base / "one.png").string()}));
    // Both runs write hh_bg.png on the same device, the large photo first.
    const bench::ChildRun big =
        bench::Spawn(Cli(device, {"pictures", "set", "hh_bg.png", "--from", large.string()}));
    const bench::ChildRun little =
        bench::Spawn(Cli(device, {"pictures", "set", "hh_bg.png", "--from", small.string()}));
    ok = all.ok && one.ok && big.ok && little.ok;
    if (!ok) std::fprintf(stderr, "a run failed\n");
    gallery.push_back(all.seconds);
    preview.push_back(one.seconds);
    // A failed run records 0 and ends the loop, and then no row is printed.
    written.push_back(ok ? FolderMegabytes(base / "out") : 0);
    largeSeconds.push_back(big.seconds);
    largeMemory.push_back(big.peakMegabytes);
    smallMemory.push_back(little.peakMegabytes);
  }
  if (ok) {
    bench::Row("themes gallery of 50 themes with 4000x3000 JPEG previews (s)", bench::Median(gallery),
               "preview --theme of one", bench::Median(preview), "ours<=5");
    // This row has no peer figure, so 0 stands in its place and the bound is absolute.
    bench::Row("themes gallery of 50 photo previews: folder written (MB)", bench::Median(written),
               "preview --theme of one", 0, "ours<=10");
    bench::Row("pictures set from a 24 MP JPEG photo: peak memory (MB)", bench::Median(largeMemory),
               "the same from a 1 MP photo", bench::Median(smallMemory), "ours<=100");
    bench::Row("pictures set from a 24 MP JPEG photo (s)", bench::Median(largeSeconds), "none", 0, "ours<=1");
  }
  // With TW_BENCH_KEEP set the scratch folder stays and its path is printed.
  if (std::getenv("TW_BENCH_KEEP") == nullptr)
    fs::remove_all(base);
  else
    std::printf("kept %s\n", base.c_str());
  return ok ? 0 : 1;
}
