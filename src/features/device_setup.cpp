#include "features/device_setup.h"

#include <cstdlib>
#include <iostream>

#include "features/demo_device.h"
#include "platform/text.h"

namespace fs = std::filesystem;

std::optional<fs::path> DefaultDeviceFolder() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome && *dataHome == '/') return fs::path(dataHome) / "tilewright" / "device";
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".local" / "share" / "tilewright" / "device";
  return std::nullopt;
}

std::optional<fs::path> ChooseDeviceFolder(const std::optional<fs::path>& given, std::string* error) {
  if (given) return given;
  const std::optional<fs::path> folder = DefaultDeviceFolder();
  if (!folder) {
    *error = "neither XDG_DATA_HOME nor HOME is set; use --device DIR";
    return std::nullopt;
  }
  std::error_code ec;
  if (!fs::exists(*folder, ec)) {
    if (const Result made = CreateDemoDevice(*folder); !made) {
      *error = "cannot create the demo device: " + ToUtf8(made.message());
      return std::nullopt;
    }
    std::cerr << "created a demo device in " << folder->string() << "\n";
  }
  return folder;
}
