#pragma once
// Importing a theme archive that the user picked: it must hold a home-screen
// settings file; it is then registered where it lies, neither unpacked nor
// copied. The chooser and the refill of the list belong to the Themes page.

#include <string_view>

#include "platform/result.h"

// Ok when the archive exists and holds a settings-like entry (it is then
// registered, unless the list already holds its path). An archive without one
// fails with kImportWithoutSettingsMessage; a missing file with its name.
Result ImportThemeArchive(std::wstring_view archivePath);

extern const wchar_t* const kImportWithoutSettingsMessage;
