// Device path mapping and theme reference relocation. The first line of the
// input is a device path, the rest a settings file. No path maps outside the
// device (the scratch device holds a link out of it and a link loop), and
// relocation only ever points a reference at one of the theme's own files.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/device_image.h"
#include "platform/device_path.h"
#include "platform/text.h"
#include "themes/theme_file_set.h"

namespace {

const wchar_t kSettings[] = L"\\Windows\\CorvaneHomeSettings.xml";

void CheckPath(const DeviceImage& device, const std::wstring& path) {
  const std::wstring simple = SimplifyDevicePath(path);
  FuzzCheck(!simple.empty() && simple[0] == L'\\', "a simplified path does not start at the root");
  FuzzCheck(simple.find(L'/') == std::wstring::npos, "a simplified path keeps a slash");
  FuzzCheck(simple.size() == 1 || simple.back() != L'\\', "a simplified path ends in a separator");
  FuzzCheck(simple.find(L"\\\\") == std::wstring::npos, "a simplified path keeps an empty component");
  for (const std::wstring_view dots : {L"\\..\\", L"\\.\\"})
    FuzzCheck((simple + L"\\").find(dots) == std::wstring::npos, "a simplified path keeps a dot component");
  FuzzCheck(SimplifyDevicePath(simple) == simple, "simplifying twice changes the path");
  FuzzCheck(SameDevicePath(path, simple), "a path and its simplified form differ");
  FuzzCheck(DevicePathKey(path) == DevicePathKey(simple), "a path and its simplified form have other keys");

  if (const auto host = device.HostPath(path)) {
    FuzzCheck(HostPathInside(*host, device.FilesRoot()), "a device path maps outside the device");
  }
  for (const wchar_t* folder : {L"\\Windows", L"\\Program Files\\Tilewright", L"\\"}) {
    if (!IsInsideDeviceFolder(path, folder)) continue;
    const auto host = device.HostPath(path);
    const auto folderHost = device.HostPath(folder);
    if (host && folderHost)
      FuzzCheck(HostPathInside(*host, *folderHost), "a path inside a folder maps outside the folder");
  }
}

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
  CheckPath(device, path);
  if (newline != std::string_view::npos) CheckRelocation(device, path, bytes.substr(newline + 1));
  return 0;
}
