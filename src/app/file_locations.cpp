/*
 * Builds the device paths of the tool's files from the platform's program-file and Windows-folder
 * paths, using fixed defaults when the platform returns an empty path. Most getters only join
 * strings. The three Themes-folder files first try to create that folder. PathExists asks
 * FindFile, and CheckFolderIsReal turns a symbolic link found on the way into a failure whose
 * message says nothing was changed.
 */
#include "app/file_locations.h"

#include "platform/device_image.h"
#include "platform/file_services.h"
#include "platform/services.h"
#include "platform/text.h"

std::wstring GetPathToProgramFile() {
  const std::wstring path = PlatformProgramFilePath();
  // An empty platform answer becomes the device root, so GetPathToProgramFolder and every path
  // built on it still get a device path.
  return path.empty() ? L"\\" : path;
}

std::wstring GetPathToProgramFolder() { return GetParentFolder(GetPathToProgramFile()); }

std::wstring GetPathToWindowsFolder() {
  const std::wstring path = PlatformWindowsFolderPath();
  // An empty answer falls back to the fixed Windows folder, which the live settings file path
  // depends on.
  return path.empty() ? L"\\Windows" : path;
}

std::wstring GetPathToThemesFolder() { return GetPathToProgramFolder() + L"\\Themes"; }

Result EnsureThemesFolder() {
  const std::wstring path = GetPathToThemesFolder();
  if (PathExists(path)) return Result::Ok();
  return CreateDeviceFolder(path);
}

namespace {

// The paths of the Themes folder's own files make the folder, as readers of
// those paths expect it; a folder that cannot be made shows as the failure of
// the first operation on the file, which names the file.
std::wstring PathInThemesFolder(std::wstring_view leaf) {
  // The result is dropped on purpose: the path is returned whether or not the folder could be
  // made.
  static_cast<void>(EnsureThemesFolder());
  return GetPathToThemesFolder() + L"\\" + std::wstring(leaf);
}

}  // namespace

std::wstring GetPathToCorvaneHomeSettingsXmlFileActual() {
  return GetPathToWindowsFolder() + L"\\CorvaneHomeSettings.xml";
}

std::wstring GetPathToCorvaneHomeSettingsXmlFileBackup() {
  return GetPathToProgramFolder() + L"\\CorvaneHomeSettings-BACKUP.xml";
}

std::wstring GetPathToCorvaneHomeSettingsXmlFileWorking() {
  return GetPathToProgramFolder() + L"\\CorvaneHomeSettings-WorkingCopy.xml";
}

std::wstring GetPathToCorvaneHomeSettingsXmlFileActive() {
  std::wstring path = GetPathToActiveThemeCopy();
  // Readers get the applied theme's copy when it exists, and otherwise the settings backup. The
  // answer can change between calls as those files come and go.
  return PathExists(path) ? path : GetPathToCorvaneHomeSettingsXmlFileBackup();
}

std::wstring GetPathToActiveThemeCopy() {
  return GetPathToProgramFolder() + L"\\CorvaneHomeSettings-ActiveTheme.xml";
}

std::wstring GetPathToVLRCThemeListXml() { return PathInThemesFolder(L"AvailableThemes.xml"); }

std::wstring GetPathToNullThemePreview() { return PathInThemesFolder(L"null.jpeg"); }

std::wstring GetPathToThemeBackupFile() { return PathInThemesFolder(L"DefaultThemeBACKUP.vlrct"); }

bool PathExists(std::wstring_view path) { return FindFile(path).has_value(); }

Result CheckFolderIsReal(std::wstring_view deviceFolder, std::wstring_view what) {
  const std::wstring link = DescribeLinkOnTheWay(deviceFolder);
  // An empty description means no link lies on the way, so the folder counts as real.
  if (link.empty()) return Result::Ok();
  return Result::Failed(link + L"; Tilewright writes " + std::wstring(what) +
                        L" only in a real folder of the device, where undo finds them again. Nothing was "
                        L"changed.");
}
