#pragma once
// Installing a theme archive: its settings file becomes the working copy, each
// of its files goes straight to the place where the home screen will look for
// it, the references are pointed at those places, the user's launcher grid and
// tab arrangement are carried over, and the working copy is committed.

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

// 0 when applied, and when the archive does not exist (nothing done); -1 when
// the archive holds no settings-like entry (after a message). The name is
// used only in the progress texts.
int ApplyTheme(std::wstring_view archivePath, std::wstring_view themeName);
// Opens the archive and decodes every entry, checking lengths and CRCs: an
// archive that fails here is refused before anything changes.
Result CheckThemeArchive(std::wstring_view archivePath);
// ApplyTheme with the archive that the theme list gives the name.
int ApplyThemeByName(std::wstring_view themeName);

// Where an archive entry with this leaf goes: the active-theme copy for the
// settings file; the Windows folder for a .tsk file; the installed file, else
// the newly referenced file, of the same name; the Windows folder for an hh_
// name. "" when the entry is skipped, also when the target would not lie
// inside the device image.
std::wstring ThemeDestinationFor(const std::wstring& leaf, const std::vector<std::wstring>& installedFiles,
                                 const std::vector<std::wstring>& newReferences);

// The file that keeps the applied theme's settings: its own path, never the
// settings backup that readers fall back to.
std::wstring GetPathToActiveThemeCopy();

extern const wchar_t* const kApplyWithoutSettingsMessage;
