/*
 * Finds the device folder a run works on. An explicit folder is used as given. Otherwise the
 * default folder from the environment is used, and a demo device is created there first when it
 * does not exist yet.
 */
#include "features/device_setup.h"

#include <cstdlib>
#include <iostream>

#include "features/demo_device.h"
#include "platform/text.h"

namespace fs = std::filesystem;

std::optional<fs::path> DefaultDeviceFolder() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // Only an absolute XDG_DATA_HOME counts; an empty or relative value falls back to HOME.
  if (dataHome && *dataHome == '/') return fs::path(dataHome) / "tilewright" / "device";
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".local" / "share" / "tilewright" / "device";
  return std::nullopt;
}

ResultOr<fs::path> ChooseDeviceFolder(const std::optional<fs::path>& given) {
  if (given) return *given;
  const std::optional<fs::path> folder = DefaultDeviceFolder();
  if (!folder) return Result::Failed(L"neither XDG_DATA_HOME nor HOME is set; use --device DIR");
  std::error_code ec;
  if (!fs::exists(*folder, ec)) {
    if (const Result made = CreateDemoDevice(*folder); !made)
      return Result::Failed(L"cannot create the demo device: " + made.message());
    std::cerr << "created a demo device in " << folder->string() << "\n";
  }
  return *folder;
}
