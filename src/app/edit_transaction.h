#pragma once
// The edit transaction: the home screen is switched off before the first
// change of a run, XML changes go into a working copy, and the working copy
// replaces the live file on commit. The Today states saved at the switch-off
// are also kept in a journal in the program folder until RestartHomeScreen,
// so a run that dies in between is mended by the next start-up.

#include <cstdint>
#include <string>
#include <vector>

struct TodayItemState {
  std::wstring name;
  std::uint32_t enabled = 0;
};

void StartEditing();
void CommitEditing();
void RestartHomeScreen();
void BackupSettingsFile(bool replaceExisting);

void SaveTodayItemStates();
void DisableTodayItems();
void RestoreTodayItemStates();

bool IsEditOpen();
bool IsHomeScreenSuspended();

// The wait after the switch-off; 5000 ms unless set (--settle-ms).
void SetSettleMilliseconds(unsigned milliseconds);

// Forgets all process state (both flags, the saved states). For tests.
void ResetEditTransaction();

// Journal of the saved Today states.
std::wstring GetPathToTodayJournal();
// Restores Today states left by a run that ended abnormally; true when a
// journal was found.
bool RecoverTodayItemStates();

// SIGINT and SIGTERM switch the home screen back on before the program ends.
// Call before any other thread is started.
void InstallHomeScreenSignalGuard();

// Start-up checks shared by the window and the command line: registry usable,
// live file present (the three-line message otherwise), recovery, automatic
// backup. Returns false when the program must end.
bool RunStartupChecks();
extern const wchar_t* const kMissingSettingsMessage;
