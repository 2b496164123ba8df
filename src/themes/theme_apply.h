#pragma once
// Installing a theme archive: its settings file becomes the working copy, each
// of its files goes to the place where the home screen will look for it, the
// references are pointed at those places, the user's launcher grid and tab
// arrangement are carried over, and the working copy is committed.
//
// A theme writes only home-screen files, decided on simplified paths. The whole
// archive is read and checked (every entry's CRC, the settings parsed) before
// anything changes; the files that will be replaced are kept as a snapshot for
// undo; and the replacements land as one set, finished at the next start-up if
// the run is interrupted.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

struct SnapshotCause;

// A theme file is a picture or a small settings or task file; the caps leave
// room for the largest of those many times over and keep a crafted archive
// from filling the phone's storage.
constexpr std::uint64_t kMaxThemeEntryBytes = std::uint64_t{32} << 20;
constexpr std::uint64_t kMaxThemeTotalBytes = std::uint64_t{256} << 20;

// Ok when applied. Fails, with nothing changed, when the archive is missing or
// unreadable, holds no settings-like entry (kApplyWithoutSettingsMessage), or
// has an entry that does not read back whole; the name is used only in the
// progress texts. Entries and references that would write anything but a
// home-screen file, and symbolic-link entries, are left out and named in
// skipped ("entry: why"). The undo snapshot records cause, or by default an
// apply of themeName.
Result ApplyTheme(std::wstring_view archivePath, std::wstring_view themeName,
                  std::vector<std::wstring>* skipped = nullptr, const SnapshotCause* cause = nullptr);
// ApplyTheme with the archive that the theme list gives the name.
Result ApplyThemeByName(std::wstring_view themeName, std::vector<std::wstring>* skipped = nullptr);

// Where an archive entry with this leaf goes: the active-theme copy for the
// settings file; the Windows folder for a .tsk file; the installed file, else
// the newly referenced file, of the same name; the Windows folder for an hh_
// name. "" when the entry is skipped, also when the target is no home-screen
// file.
std::wstring ThemeDestinationFor(const std::wstring& leaf, const std::vector<std::wstring>& installedFiles,
                                 const std::vector<std::wstring>& newReferences);

// A file a theme may write: one with a home-screen name, a .tsk file in the
// Windows folder, or the active-theme copy; never anything else of the
// program folder. Decided on the simplified path.
bool IsHomeScreenTarget(std::wstring_view devicePath);

// The file that keeps the applied theme's settings: its own path, never the
// settings backup that readers fall back to.
std::wstring GetPathToActiveThemeCopy();

extern const wchar_t* const kApplyWithoutSettingsMessage;
