#include "features/backup_restore.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/edit_session.h"
#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "platform/device_image.h"
#include "platform/file_services.h"
#include "platform/path_resolver.h"
#include "platform/services.h"
#include "settings/settings_document.h"
#include "themes/theme_apply.h"
#include "themes/theme_file_set.h"
#include "themes/zip_archive.h"

const wchar_t* const kBackupThemeName = L"BACKUP";

namespace {

const wchar_t* const kBackingUpText = L"Backing up theme files";

std::wstring EntryNameFor(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'\\') c = L'/';
  }
  return path;
}

std::wstring FileProgressText(std::size_t index, std::size_t count, const std::wstring& path) {
  wchar_t counter[64];
  std::swprintf(counter, sizeof counter / sizeof counter[0], L"Backing up theme files\nFile %d of %d\n",
                static_cast<int>(index), static_cast<int>(count));
  return counter + path;
}

}  // namespace

Result RestoreSettingsFile() {
  const std::wstring backup = GetPathToCorvaneHomeSettingsXmlFileBackup();
  // Refused, the restore changes nothing: an Apply's edit stays pending in
  // the window, which stays open.
  if (!PathExists(backup)) return Result::Failed(L"there is no settings backup (" + backup + L")");
  // A backup that would not load never replaces the live file.
  if (Result loads = CheckSettingsFileLoads(backup); !loads) return loads;
  WaitCursor cursor;
  EditSession session(L"restore settings");
  if (Result opened = session.Open(); !opened) return opened;
  const std::wstring working = GetPathToCorvaneHomeSettingsXmlFileWorking();
  SetDeviceFileAttributes(working, kAttrNormal);
  if (Result copied = CopyDeviceFile(backup, working); !copied) return copied;
  return session.Commit();
}

Result BackupThemeFiles() {
  // The theme is what the live settings file names: one that does not load
  // would give a backup that restore refuses, in place of a good one.
  // Without a live file there is no theme, and the archive holds only the
  // extras.
  const std::wstring live = GetPathToCorvaneHomeSettingsXmlFileActual();
  if (PathExists(live)) {
    if (Result loads = CheckSettingsFileLoads(live); !loads) return loads;
  }
  WaitCursor cursor;
  // The old archive stays in place until the new one is complete: ZipWriter
  // writes beside it under a name the theme list never registers, and renames
  // only on a successful Close. A backup that fails keeps the previous one.
  std::vector<std::wstring> files;
  BuildThemeFileList(&files, true);

  const std::wstring target = GetPathToThemeBackupFile();
  ZipWriter archive;
  Result result = archive.Create(target);

  // Thousands of files in a few folders: each folder is listed once.
  DevicePathResolver resolver;
  const int count = static_cast<int>(files.size());
  std::unique_ptr<ProgressDialog> progress = GetServices().CreateProgress();
  if (progress) progress->StartProgress(kBackingUpText, 0, count);
  for (std::size_t i = 0; i < files.size() && result; ++i) {
    const std::wstring& path = files[i];
    // The answer is not looked at: the backup always runs to the end.
    if (progress) progress->UpdateProgress(FileProgressText(i, files.size(), path), static_cast<int>(i));
    // A referenced file that is missing, or a folder, is left out; a file
    // that fails while it is packed spoils the archive, and Close says so.
    const std::optional<std::filesystem::path> host = resolver.Resolve(path);
    if (!host) continue;  // outside the device image: nothing to pack or mark
    static_cast<void>(archive.AddHostFile(EntryNameFor(path), *host));
    SetHostAttributes(*host, kAttrNormal);
  }
  if (result) result = archive.Close();
  if (progress) progress->HideProgress();
  return result;
}

Result RestoreThemeFiles(std::vector<std::wstring>* skipped) {
  const std::wstring archive = GetPathToThemeBackupFile();
  if (!PathExists(archive)) return Result::Failed(L"there is no theme backup (" + archive + L")");
  Result applied;
  {
    WaitCursor cursor;
    applied = ApplyTheme(archive, kBackupThemeName, skipped, L"restore theme");
  }
  if (!applied) return applied;
  return CommitEditing();
}
