#include "app/file_locations.h"

#include "app/edit_transaction.h"
#include "platform/file_services.h"
#include "platform/services.h"
#include "platform/text.h"
#include "themes/theme_archive_file.h"
#include "themes/zip_archive.h"

std::wstring GetPathToProgramFile() {
  const std::wstring path = GetProgramFilePath();
  return path.empty() ? L"\\" : path;
}

std::wstring GetPathToProgramFolder() { return GetParentFolder(GetPathToProgramFile()); }

std::wstring GetPathToWindowsFolder() {
  const std::wstring path = GetWindowsFolderPath();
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
  // A start that fails leaves no working copy, so the writer's load of this
  // path reports it; writers that want the start's own message call
  // StartEditing first.
  if (!IsEditOpen()) static_cast<void>(StartEditing());
  return GetPathToCorvaneHomeSettingsXmlFileWorkingPath();
}

std::wstring GetPathToCorvaneHomeSettingsXmlFileWorkingPath() {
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

std::wstring GetParentFolder(std::wstring_view path) {
  const size_t slash = path.rfind(L'\\');
  if (slash == std::wstring_view::npos || slash == 0) return std::wstring(path);
  return std::wstring(path.substr(0, slash));
}

std::wstring GetFileNamePart(std::wstring_view path) {
  const size_t slash = path.rfind(L'\\');
  return std::wstring(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

std::wstring GetFileExtension(std::wstring_view path) {
  const size_t dot = path.rfind(L'.');
  return std::wstring(dot == std::wstring_view::npos ? path : path.substr(dot + 1));
}

std::wstring GetFileBaseName(std::wstring_view path) {
  const std::wstring name = GetFileNamePart(path);
  return name.substr(0, name.find(L'.'));
}

bool ArchiveHoldsHomeSettings(std::wstring_view archivePath) {
  WaitCursor wait;
  if (!IsRegularArchiveFile(archivePath)) return false;
  ZipReader archive;
  if (!archive.Open(archivePath)) return false;
  const std::size_t count = archive.EntryCount();
  for (std::size_t i = 0; i < count; ++i) {
    // The whole name, folders included.
    const std::wstring name = archive.EntryName(i);
    if (Contains(name, L"CorvaneHomeSettings.xml") || Contains(name, L"HH_") || Contains(name, L"hh_"))
      return true;
  }
  return false;
}
