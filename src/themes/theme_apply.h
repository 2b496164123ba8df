#pragma once
// Installing a theme archive: its settings file becomes the working copy, each
// of its files goes to the place where the home screen will look for it, the
// references are pointed at those places, the user's launcher grid and tab
// arrangement are carried over, and the working copy is committed.
//
// A theme writes only home-screen files, decided on simplified paths. The whole
// archive is read and checked (every entry's CRC, the settings parsed) before
// anything changes; the replacements land as one set with the history's step,
// finished at the next start-up if the run is interrupted.

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

// Ok when applied. Fails, with nothing changed, when the archive is missing or
// unreadable, holds no settings-like entry (kApplyWithoutSettingsMessage in
// theme_plan.h), or has an entry that does not read back whole; the name is
// used only in the progress texts. Entries and references that would write
// anything but a home-screen file, and symbolic-link entries, are left out and
// named in skipped ("entry: why"). The history calls the step made, by
// default "apply of " and the name.
Result ApplyTheme(std::wstring_view archivePath, std::wstring_view themeName,
                  std::vector<std::wstring>* skipped = nullptr, std::wstring_view made = {});
// ApplyTheme with the archive that the theme list gives the name.
Result ApplyThemeByName(std::wstring_view themeName, std::vector<std::wstring>* skipped = nullptr);
