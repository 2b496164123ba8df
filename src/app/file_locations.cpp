#include "app/file_locations.h"

#include "platform/file_services.h"
#include "platform/services.h"
#include "platform/text.h"

std::wstring GetPathToProgramFile() {
  const std::wstring path = PlatformProgramFilePath();
  return path.empty() ? L"\\" : path;
}

std::wstring GetPathToProgramFolder() { return GetParentFolder(GetPathToProgramFile()); }

std::wstring GetPathToWindowsFolder() {
  const std::wstring path = PlatformWindowsFolderPath();
  return path.empty() ? L"\\Windows" : path;
}

std::wstring GetPathToThemesFolder() {
  std::wstring path = GetPathToProgramFolder() + L"\\Themes";
  // A folder that cannot be made shows as the failure of the first file
  // operation in it, which names the file.
  if (!PathExists(path)) static_cast<void>(CreateDeviceFolder(path));
  return path;
}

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
  std::wstring path = GetPathToProgramFolder() + L"\\CorvaneHomeSettings-ActiveTheme.xml";
  return PathExists(path) ? path : GetPathToCorvaneHomeSettingsXmlFileBackup();
}

std::wstring GetPathToVLRCThemeListXml() { return GetPathToThemesFolder() + L"\\AvailableThemes.xml"; }

std::wstring GetPathToNullThemePreview() { return GetPathToThemesFolder() + L"\\null.jpeg"; }

std::wstring GetPathToThemeBackupFile() { return GetPathToThemesFolder() + L"\\DefaultThemeBACKUP.vlrct"; }

bool PathExists(std::wstring_view path) { return FindFile(path).has_value(); }
