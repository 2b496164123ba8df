#pragma once
// The tool's two backups: the home screen's settings file and the installed
// theme's files, and their restores. A restore ends the run; the caller ends
// the sheet afterwards.

#include <string>
#include <vector>

#include "platform/result.h"

// Copies the settings backup over the live file through an edit transaction,
// after keeping the live file as a snapshot for undo. Without a backup, or
// with one that does not load, it fails and changes nothing.
Result RestoreSettingsFile();

// Packs the installed theme's files into the theme backup archive. The new
// archive replaces the old one only once it is complete; a failure keeps the
// old one and says what could not be written.
Result BackupThemeFiles();

// Applies the theme backup archive under the name "BACKUP"; fails, with
// nothing changed, when it is missing or damaged. The entries the apply left
// out go to skipped, as for any theme.
Result RestoreThemeFiles(std::vector<std::wstring>* skipped = nullptr);

extern const wchar_t* const kBackupThemeName;
