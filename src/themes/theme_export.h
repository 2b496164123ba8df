#pragma once
// Saving the device's current look as a theme archive in the Themes folder:
// the live settings file, every home-screen file of the installed theme and a
// preview picture, packed so that applying the archive puts each file back
// where it is now.

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

struct ThemeExportReport {
  std::wstring archivePath;           // the device path written
  std::wstring themeName;             // as the list registered it
  std::vector<std::wstring> files;    // device paths packed, the settings file first
  std::vector<std::wstring> leftOut;  // "path: why"
};

// Ok for a name that can be the archive's plain file name and the theme's
// name: no folder separators, no characters the phone's file system refuses,
// no "." (the list names a theme after its file up to the first dot), not the
// theme backup's name, and no archive of that name in the Themes folder yet.
[[nodiscard]] Result CheckThemeExportName(std::wstring_view name);

// Writes NAME.vlrct into the Themes folder (complete or not at all) and adds
// it to the theme list. previewJpeg becomes the archive's preview.jpg; empty
// leaves the preview out.
[[nodiscard]] Result ExportCurrentTheme(std::wstring_view name, std::string_view previewJpeg,
                                        ThemeExportReport* report);
