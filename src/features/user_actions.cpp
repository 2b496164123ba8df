/*
 * Wraps the backup, restore and theme-removal operations in yes/no questions asked through
 * GetServices(), so both front ends share the same wording and order of steps. Each action asks
 * first and returns Result::Declined() on No before touching any file; otherwise it returns the
 * model call's result. RemoveThemeAsking picks one of two orders by where the archive lies: in the
 * Themes folder the file goes before the list entry, elsewhere the entry goes first and the file
 * only on request.
 */
#include "features/user_actions.h"

#include <cerrno>
#include <string>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "features/backup_restore.h"
#include "platform/device_image.h"
#include "platform/device_path.h"
#include "platform/file_services.h"
#include "platform/services.h"
#include "platform/text.h"
#include "themes/theme_list.h"

const wchar_t* const kRemoveThemeFileQuestion =
    L"To remove a file from the themes directory you must delete it.\nAre you sure you want to delete this "
    L"theme file?";
const wchar_t* const kRemoveThemeFromListQuestion =
    L"Are you sure that you would like to remove this theme from your list?";
const wchar_t* const kDeleteThemeFileQuestion = L"Would you like to delete the theme file?";

namespace {

const wchar_t* const kBackupCaption = L"Backup Settings?";
const wchar_t* const kRestoreCaption = L"Restore Settings?";
const wchar_t* const kThemesCaption = L"Tilewright";

// True only when the user answers Yes; every action below treats anything else as Declined.
bool Confirm(const wchar_t* caption, const wchar_t* text) { return GetServices().AskYesNo(caption, text); }

// The result of clearing the attributes is not checked, so only the delete's outcome reaches the
// caller.
Result DeleteArchive(const std::wstring& archive) {
  // A read-only archive is deleted all the same, as the user asked.
  SetDeviceFileAttributes(archive, kAttrNormal);
  return DeleteDeviceFile(archive);
}

}  // namespace

Result BackupSettingsAsking() {
  if (!Confirm(kBackupCaption,
               L"This will backup you Velmora 2D xml settings and delete any previous backups.\n"
               L"Would you like to continue?"))
    return Result::Declined();
  // The program folder must be part of the device for a backup to land there.
  const std::wstring backup = GetPathToCorvaneHomeSettingsXmlFileBackup();
  // A backup path with no host counterpart is reported as a "write" failure with ENOENT, and
  // BackupSettingsFile is then never called.
  if (!ToHostPath(backup)) return Result::FromErrno(L"write", backup, ENOENT);
  return BackupSettingsFile(BackupMode::kReplaceExisting);
}

Result RestoreSettingsAsking() {
  if (!Confirm(kRestoreCaption,
               L"This will restore all Velmora 2D xml settings from your backup copy.\n"
               L"Would you like to continue?"))
    return Result::Declined();
  return RestoreSettingsFile();
}

Result BackupThemeAsking() {
  if (!Confirm(kBackupCaption,
               L"This will backup you Velmora 2D theme files and delete any previous backups.\n"
               L"Would you like to continue?"))
    return Result::Declined();
  return BackupThemeFiles();
}

Result RestoreThemeAsking(std::vector<std::wstring>* skipped) {
  if (!Confirm(kRestoreCaption,
               L"This will restore all Velmora 2D theme files from your backup copy.\n"
               L"Would you like to continue?"))
    return Result::Declined();
  return RestoreThemeFiles(skipped);
}

Result RemoveThemeAsking(std::wstring_view name, std::optional<bool> deleteFile) {
  // An empty path is how a name that matches no listed theme shows up.
  const std::wstring archive = FindThemePath(name);
  if (archive.empty()) return Result::Failed(L"there is no theme named \"" + std::wstring(name) + L"\"");
  if (!PathExists(archive)) {
    // The archive may lie on a storage card that comes back; the refresh
    // hides the entry meanwhile.
    return Result::Declined(L"the theme \"" + std::wstring(name) + L"\" stays in the list: its archive " +
                            archive + L" is not there (it is shown again when the archive is back)");
  }
  // Deleting the file first keeps list and folder in step: a failed delete returns early and the
  // entry stays, since its file does too.
  if (IsInsideDeviceFolder(archive, GetPathToThemesFolder())) {
    // An archive left in the Themes folder would be listed again by the next
    // refresh, so it leaves the list only together with its file.
    if (deleteFile && !*deleteFile)
      return Result::Failed(
          L"the archive of the theme \"" + std::wstring(name) + L"\" lies in the Themes folder (" + archive +
          L"), so the next refresh would list it again: remove it together with its archive "
          L"(--delete-file)");
    if (!Confirm(kThemesCaption, kRemoveThemeFileQuestion)) return Result::Declined();
    if (Result deleted = DeleteArchive(archive); !deleted) return deleted;
    return RemoveTheme(name);
  }
  if (!Confirm(kThemesCaption, kRemoveThemeFromListQuestion)) return Result::Declined();
  // Here the entry is removed before any delete, so a failed delete later still leaves the theme
  // out of the list.
  if (Result removed = RemoveTheme(name); !removed) return removed;
  // A given deleteFile decides without asking: true deletes, false keeps; only when it is absent
  // is the third question asked.
  const bool deleteOutsideFile = deleteFile ? *deleteFile : Confirm(kThemesCaption, kDeleteThemeFileQuestion);
  return deleteOutsideFile ? DeleteArchive(archive) : Result::Ok();
}
