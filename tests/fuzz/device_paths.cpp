// Device path mapping and theme reference relocation. The first line of the
// input is a device path, the rest a settings file. No path maps outside the
// device (the scratch device holds a link out of it and a link loop), and
// relocation only ever points a reference at one of the theme's own files.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "parser_checks.h"
#include "platform/device_image.h"
#include "platform/device_path.h"
#include "platform/text.h"
#include "themes/theme_file_set.h"

namespace {

const wchar_t kSettings[] = L"\\Windows\\CorvaneHomeSettings.xml";

bool Listed(const std::vector<std::wstring>& files, const std::wstring& path) {
  return std::any_of(files.begin(), files.end(),
                     [&](const std::wstring& f) { return SameDevicePath(f, path); });
}

void CheckRelocation(const DeviceImage& device, const std::wstring& path, std::string_view settings) {
  const auto host = device.HostPath(kSettings);
  FuzzCheck(host.has_value(), "no host path for the settings file");
  WriteHostBytes(*host, settings);

  std::vector<std::wstring> before;
  CollectThemeFiles(&before, kSettings);
  // The theme's files: fixed ones and the input's path when it names a
  // home-screen file.
  std::vector<std::wstring> theme = {L"\\Windows\\hh_home_bg.png",
                                     L"\\Program Files\\Tilewright\\Themes\\Sea\\hh_tab_bg.png",
                                     L"\\Windows\\Sub\\..\\HH_launcher.png"};
  if (IsHomeScreenFileName(GetFileNamePart(SimplifyDevicePath(path)))) theme.push_back(path);

  const Result relocated = RelocateThemeReferences(&theme, kSettings);
  if (!relocated) {
    FuzzCheck(before.empty(), "a settings file that loaded was not relocated");
    FuzzCheck(ReadHostBytes(*host) == settings, "a settings file that does not load was changed");
    return;
  }
  std::vector<std::wstring> after;
  CollectThemeFiles(&after, kSettings);
  FuzzCheck(after.size() == before.size(), "relocation changed the number of references");
  for (const std::wstring& reference : after) {
    FuzzCheck(Listed(before, reference) || Listed(theme, reference),
              "relocation points a reference outside the theme's files");
    FuzzCheck(IsHomeScreenFileName(GetFileNamePart(reference)), "a reference is not a home-screen file");
    if (const auto referenceHost = device.HostPath(reference))
      FuzzCheck(HostPathInside(*referenceHost, device.FilesRoot()), "a reference maps outside the device");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const DeviceImage& device = FuzzDevice();
  const std::size_t newline = bytes.find('\n');
  const std::wstring path = FromUtf8(bytes.substr(0, newline));
  CheckDevicePath(device, path);
  if (newline != std::string_view::npos) CheckRelocation(device, path, bytes.substr(newline + 1));
  return 0;
}
