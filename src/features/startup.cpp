#include "features/startup.h"

#include <string>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "app/history.h"
#include "app/snapshots.h"
#include "platform/file_services.h"
#include "platform/services.h"
#include "platform/text.h"
#include "settings/registry_key.h"

const wchar_t* const kMissingSettingsMessage =
    L"Unable to find Velmora 2D settings file.\n"
    L"Is Velmora 2D installed?\n"
    L"Exiting...";

namespace {

// What a reader needs when it cannot mend anything: a registry it can read
// and the live file.
bool CheckReadable() {
  if (Result registry = CheckRegistryFile(); !registry) {
    GetServices().ShowMessage(registry.message());
    return false;
  }
  if (!PathExists(GetPathToCorvaneHomeSettingsXmlFileActual())) {
    GetServices().ShowMessage(kMissingSettingsMessage);
    return false;
  }
  return true;
}

}  // namespace

bool RunStartupChecks(StartupAccess access) {
  if (Result locked = LockDevice(); !locked) {
    // Busy, or a folder the reader may not write: reading goes on.
    if (access == StartupAccess::kReading) return CheckReadable();
    GetServices().ShowMessage(locked.message());
    return false;
  }
  if (Result registry = CheckRegistryFile(); !registry) {
    GetServices().ShowMessage(registry.message());
    return false;
  }
  // Before the registry is written again, which would hide whether the
  // killed edit's registry commit happened.
  if (Result mended = RecoverPairedCommit(); !mended) GetServices().ShowMessage(mended.message());
  // A change that was landing lands first: its registry file still has the
  // home screen switched off, which the journal then undoes.
  if (Result finished = RecoverInterruptedReplacement(); !finished)
    GetServices().ShowMessage(finished.message());
  // The journal's owner is gone: we hold the lock. When the home screen
  // cannot be switched back on the user hears of it, and reading still
  // works; edits try again first.
  if (Result on = RecoverTodayItemStates(); !on) GetServices().ShowMessage(on.message());
  if (Result history = RecoverHistory(); !history) GetServices().ShowMessage(history.message());
  if (!PathExists(GetPathToCorvaneHomeSettingsXmlFileActual())) {
    GetServices().ShowMessage(kMissingSettingsMessage);
    return false;
  }
  const std::wstring programFolder = GetPathToProgramFolder();
  if (!PathExists(programFolder)) {
    // A link leading out of the device reads as missing; making the folder
    // would then fail for a reason that is not the real one.
    if (Result real = CheckFolderIsReal(programFolder, L"its own files"); !real) {
      GetServices().ShowMessage(real.message());
      return false;
    }
    const std::wstring parent = GetParentFolder(programFolder);
    Result created = PathExists(parent) ? Result::Ok() : CreateDeviceFolder(parent);
    if (created) created = CreateDeviceFolder(programFolder);
    if (!created) {
      GetServices().ShowMessage(created.message());
      return false;
    }
  }
  if (Result backup = BackupSettingsFile(BackupMode::kKeepExisting); !backup)
    GetServices().ShowMessage(backup.message());
  if (access == StartupAccess::kReading) ReleaseDeviceLock();
  return true;
}
