/*
 * Builds a demo device folder: a files tree with the settings file, gradient pictures and small
 * program files, a registry.reg beside it, and the sample themes from AddDemoThemes. Everything
 * goes into a mkdtemp sibling folder, which is renamed onto the requested name only after every
 * step succeeds. Any failure removes that staging folder. CreateDemoDevice turns the first error
 * text into a Result.
 */
#include "features/demo_device.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include "features/demo_content.h"
#include "features/demo_themes.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// devicePath is joined onto files/ with fs::path, so its "/" separators become host path
// components.
struct DemoFile {
  const char* devicePath;  // below files/, "/" separated
  std::string bytes;
};

// Success is judged from the stream state after close, so a failure to open, write or flush is
// reported alike.
bool WriteHostFile(const fs::path& path, const std::string& bytes, std::string* error) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    if (error) *error = "cannot write " + path.string();
    return false;
  }
  return true;
}

bool BuildDemoDevice(const fs::path& folder, std::string* error) {
  std::error_code ec;
  // symlink_status makes even a dangling link at folder count as existing.
  if (fs::exists(fs::symlink_status(folder, ec))) {
    if (error) *error = folder.string() + " already exists";
    return false;
  }
  // A bare name such as "demo" has no parent, so staging goes in "." and stays on the same file
  // system as the final rename.
  const fs::path parent = folder.parent_path().empty() ? fs::path(".") : folder.parent_path();
  fs::create_directories(parent, ec);
  // For "demo" the pattern is "demo.partial-XXXXXX". mkdtemp replaces the Xs in place, so pattern
  // then names the created folder.
  std::string pattern = (parent / (folder.filename().string() + ".partial-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) {
    if (error) *error = "cannot create a folder beside " + folder.string();
    return false;
  }
  const fs::path staging(pattern);
  // Only the first message is kept. WriteHostFile has already filled error, so the more general
  // message passed to fail does not replace it.
  auto fail = [&](const std::string& message) {
    if (error && error->empty()) *error = message;
    fs::remove_all(staging, ec);
    return false;
  };

  const fs::path files = staging / "files";
  const std::vector<DemoFile> demoFiles = {
      {"Windows/CorvaneHomeSettings.xml", kDemoSettingsXml},
      {"Windows/hh_bg.png", EncodeGradientPng(240, 268, 0x10204A, 0x000000)},
      {"Windows/hh_tabbar.png", EncodeGradientPng(240, 36, 0x303030, 0x101010)},
      {"Windows/hh_launcher_bg.png", EncodeGradientPng(64, 64, 0x00009C, 0x000040)},
      {"Windows/hh_clock.png", EncodeGradientPng(48, 48, 0xFFB020, 0xC06000)},
      {"Windows/hh_photo_frame.png", EncodeGradientPng(96, 72, 0xF0F0F0, 0x909090)},
      // Stand-ins for programs and a shortcut that the softkeys can run.
      {"Windows/cprog.exe", "demo program\n"},
      {"Windows/calendar.exe", "demo program\n"},
      {"Windows/Start Menu/Programs/Calendar.lnk", "26#\"\\Windows\\calendar.exe\"\n"},
  };
  for (const DemoFile& file : demoFiles) {
    if (!WriteHostFile(files / file.devicePath, file.bytes, error))
      return fail("cannot write the demo files");
  }
  for (const char* dir : {"Program Files/Tilewright", "My Documents"}) {
    fs::create_directories(files / dir, ec);
    if (ec) return fail("cannot create " + (files / dir).string());
  }
  // The device's fonts; the demo still works without them.
  for (const char* font : {"DejaVuSans.ttf", "DejaVuSerif.ttf"}) {
    // Fonts are copied only when present in the system font folder. Errors land in ec and are
    // ignored.
    const fs::path source = fs::path("/usr/share/fonts/truetype/dejavu") / font;
    if (fs::is_regular_file(source, ec)) fs::copy_file(source, files / "Windows" / font, ec);
  }
  if (!WriteHostFile(staging / "registry.reg", kDemoRegistryText, error))
    return fail("cannot write the registry");
  // The themes go into the Themes folder below files/Program Files, next to the folder the loop
  // above creates.
  if (!AddDemoThemes(staging)) return fail("cannot write the sample themes");

  // The rename comes last, so folder is either absent or complete.
  fs::rename(staging, folder, ec);
  if (ec) return fail("cannot move the demo device into " + folder.string() + ": " + ec.message());
  return true;
}

}  // namespace

Result CreateDemoDevice(const fs::path& folder) {
  std::string error;
  // The fallback message covers failures that left error empty.
  if (!BuildDemoDevice(folder, &error))
    return Result::Failed(
        FromUtf8(error.empty() ? "cannot create the demo device in " + folder.string() : error));
  return Result::Ok();
}
