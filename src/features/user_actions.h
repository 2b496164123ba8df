#pragma once
// The actions that both front ends offer, with their questions: each asks
// through the installed services, runs the model operation and returns its
// result for the front end to report. A No gives Declined.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

// The four Restore-page actions. The restores end the run; the caller ends
// the sheet (window) or the program (CLI) afterwards.
Result BackupSettingsAsking();
Result RestoreSettingsAsking();
Result BackupThemeAsking();
// skipped takes the entries of the backup that the apply left out.
Result RestoreThemeAsking(std::vector<std::wstring>* skipped = nullptr);

// Removes a theme from the list. An archive in the Themes folder is deleted
// with it (after one question), and refused when deleteFile is false; one
// elsewhere is removed from the list after a question, and deleted when
// deleteFile says so, or, when it is not given, when the user answers Yes to
// a third question. An entry whose archive is missing stays (Declined with
// the reason): the archive may come back.
Result RemoveThemeAsking(std::wstring_view name, std::optional<bool> deleteFile = std::nullopt);

extern const wchar_t* const kRemoveThemeFileQuestion;
extern const wchar_t* const kRemoveThemeFromListQuestion;
extern const wchar_t* const kDeleteThemeFileQuestion;
