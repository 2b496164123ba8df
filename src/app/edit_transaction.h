#pragma once
// The edit transaction: the home screen is switched off before the first
// change of a run, XML changes go into a working copy, and the working copy
// replaces the live file on commit. The Today states saved at the switch-off
// are also kept in a journal in the program folder until RestartHomeScreen,
// so a run that dies in between is mended by the next start-up.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

struct TodayItemState {
  std::wstring name;
  std::uint32_t enabled = 0;
};

// Opens a transaction: the first time in a run the home screen is switched
// off; then any old working copy is removed and the live file copied to it.
// When the copy fails no transaction is open and nothing can be committed.
Result StartEditing();
// The two halves of StartEditing, for a caller that runs its edits first and
// switches off only before the commit: the working copy (StartEditing then
// finds the transaction open), and the switch-off, once per run.
Result OpenWorkingCopy();
Result SwitchOffHomeScreen();
// Copies the working copy over the live file and removes it. When the copy
// fails the working copy and the open transaction stay, so no edit is lost.
Result CommitEditing();
// After the working copy landed on the live file by other means (an edit
// session's set): the working copy goes and the transaction is closed.
void CloseCommittedWorkingCopy();
// Closes the transaction without committing: the working copy is removed and
// the live file stays as it was.
Result DiscardEditing();
// Switches the home screen back on. When the registry cannot be written the
// journal stays, and the next start switches it on.
[[nodiscard]] Result RestartHomeScreen();

// An edit that changes the settings file and the registry commits the
// settings file first and the registry file second. Between the two a record
// keeps the live settings file as it was and names the registry file as it
// is: a start after a kill in between puts the settings file back unless the
// registry file was replaced, so the edit lands whole or not at all.
// BeginPairedCommit writes the record (call it under the device lock, with the
// home screen already switched off); EndPairedCommit removes it.
Result BeginPairedCommit();
void EndPairedCommit();
// At start-up, before anything writes the registry.
Result RecoverPairedCommit();

enum class BackupMode {
  kKeepExisting,     // start-up: only when there is no backup yet
  kReplaceExisting,  // the user asked for a new backup
};
// Copies the live file to the settings backup; the old backup stays until the
// copy is complete.
Result BackupSettingsFile(BackupMode mode);

void SaveTodayItemStates();
[[nodiscard]] Result DisableTodayItems();
[[nodiscard]] Result RestoreTodayItemStates();

bool IsEditOpen();
bool IsHomeScreenSuspended();

// The wait after the switch-off; 5000 ms unless set (--settle-ms).
void SetSettleMilliseconds(unsigned milliseconds);

// Forgets all process state (both flags, the saved states). For tests.
void ResetEditTransaction();

// Journal of the saved Today states.
std::wstring GetPathToTodayJournal();
// The journal's text: "Date\t<n>" then one "Item\t<enabled>\t<name>" line per
// item, UTF-8. Parsing skips lines that do not parse and is false when
// nothing did.
std::string FormatJournal(std::uint32_t date, const std::vector<TodayItemState>& items);
bool ParseJournal(const std::string& text, std::uint32_t& date, std::vector<TodayItemState>& items);
// Restores Today states left by a run that ended abnormally or could not
// switch the home screen back on. Lines that do not parse are skipped; the
// good ones are restored and the journal removed. Fails, keeping the journal,
// when the registry cannot be written. Call only under the device lock.
[[nodiscard]] Result RecoverTodayItemStates();

// One run at a time per device: an exclusive lock on a file in the device
// folder, held until the process ends (or ReleaseDeviceLock). Fails with
// kDeviceBusyMessage while another process holds it.
Result LockDevice();
void ReleaseDeviceLock();
extern const wchar_t* const kDeviceBusyMessage;

// SIGINT and SIGTERM switch the home screen back on before the program ends.
// Call before any other thread is started.
void InstallHomeScreenSignalGuard();
// Held while a change lands: a SIGINT or SIGTERM waits for it, so the change
// lands whole and the home screen is switched on after it, never under it.
class CommitGuard {
 public:
  CommitGuard();
  ~CommitGuard();
  CommitGuard(const CommitGuard&) = delete;
  CommitGuard& operator=(const CommitGuard&) = delete;
};
