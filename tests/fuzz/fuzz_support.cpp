/*
 * Builds one scratch device per process on first use and gives the fuzz targets host-file helpers,
 * an aborting check, and a containment test for host paths. MakeScratch keeps the device in a
 * function-local static, so FuzzDevice, FuzzDeviceFolder and ClearDeviceFolder all share it. The
 * destructor of that static removes the folder at exit.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>

#include "platform/device_image.h"

namespace fs = std::filesystem;

namespace {

// The destructor removes the whole scratch folder and ignores any error.
struct Scratch {
  fs::path folder;
  std::optional<DeviceImage> device;
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

// The lambda runs once per process. It creates files/Windows, the program folder, and a sibling
// "outside" folder that the \Windows\out link points at. It also creates a relative "loop" link
// that resolves to itself and a minimal registry file.
Scratch& MakeScratch() {
  static Scratch scratch = [] {
    Scratch made;
    std::string pattern = (fs::temp_directory_path() / "tw-fuzz-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so pattern then holds the created folder's name.
    if (!::mkdtemp(pattern.data())) FuzzCheck(false, "cannot make the scratch device");
    made.folder = pattern;
    fs::create_directories(made.folder / "files" / "Windows");
    fs::create_directories(made.folder / "files" / "Program Files" / "Tilewright");
    fs::create_directories(made.folder / "outside");
    fs::create_symlink(made.folder / "outside", made.folder / "files" / "Windows" / "out");
    fs::create_symlink("loop", made.folder / "files" / "Windows" / "loop");
    WriteHostBytes(made.folder / "registry.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE]\r\n");
    ResultOr<DeviceImage> opened = DeviceImage::Open(made.folder);
    FuzzCheck(opened.ok(), "the scratch device does not open");
    made.device = std::move(opened).value();
    return made;
  }();
  return scratch;
}

}  // namespace

const DeviceImage& FuzzDevice() {
  Scratch& scratch = MakeScratch();
  // The device is made current on every call, not only the first.
  SetCurrentDevice(&*scratch.device);
  return *scratch.device;
}

const fs::path& FuzzDeviceFolder() { return MakeScratch().folder; }

void ClearDeviceFolder(std::wstring_view devicePath) {
  const auto host = FuzzDevice().HostPath(devicePath);
  FuzzCheck(host.has_value(), "a scratch folder has no host path");
  std::error_code ignored;
  // If the folder does not exist, the iterator reports an error and the loop removes nothing.
  for (const auto& entry : fs::directory_iterator(*host, ignored)) fs::remove_all(entry.path(), ignored);
}

void WriteHostBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failure to either open or write the file aborts.
  FuzzCheck(static_cast<bool>(out), "cannot write a scratch file");
}

std::string ReadHostBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void FuzzCheck(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// weakly_canonical resolves links in the existing part of the path, so a link loop yields an error
// and therefore false.
bool HostPathInside(const fs::path& path, const fs::path& folder) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  // Past PATH_MAX no system call takes the path, so it reaches nothing and
  // cannot be resolved either: its words alone say where it points.
  if (error == std::errc::filename_too_long) {
    resolved = path.lexically_normal();
    for (const fs::path& part : resolved)
      if (part == "..") return false;
    error.clear();
  }
  if (error) return false;
  const fs::path root = fs::weakly_canonical(folder, error);
  if (error) return false;
  // Components are compared, not characters. With folder /tmp/a, the path /tmp/a/files/x is
  // inside, but /tmp/ab is not.
  auto [rootEnd, pathIt] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
  return rootEnd == root.end();
}
