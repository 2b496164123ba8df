#pragma once
// Importing a theme archive that the user picked: it must hold a home-screen
// settings file; it is then registered where it lies, neither unpacked nor
// copied. An archive from the computer is checked whole and copied into the
// Themes folder first. The chooser and the refill of the list belong to the
// Themes page.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "themes/theme_check.h"

// Ok when the archive exists and an apply would take it (it is then
// registered, unless the list already holds its path). An archive without a
// settings-like entry fails with kImportWithoutSettingsMessage, any other that
// an apply would refuse with kImportRefusedMessage; either gains one more line
// with the reason the check gives. A missing file fails with its name.
Result ImportThemeArchive(std::wstring_view archivePath);

struct HostImportReport {
  std::wstring archivePath;  // the device path the copy got
  std::wstring themeName;    // as the list registered it
  ThemeCheck check;
};

// Copies an archive from the computer into the Themes folder under a free
// name (its own name where that is free, else with "-N") and registers it.
// The copy is checked (CheckHostThemeArchive) before it takes its name, so an
// archive that would not apply cleanly is never put in the folder, and
// nothing is left behind on any failure.
[[nodiscard]] Result ImportHostThemeArchive(const std::filesystem::path& hostFile, HostImportReport* report);

extern const wchar_t* const kImportWithoutSettingsMessage;
extern const wchar_t* const kImportRefusedMessage;
