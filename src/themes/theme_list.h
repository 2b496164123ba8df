#pragma once
// The list of installed themes, AvailableThemes.xml in the Themes folder. A
// theme is a display name, the path of its archive (left where it lies) and
// the path of its preview picture. Every operation loads the file, works and
// saves it when it changed something; nothing is held between calls.

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

// One Theme element of the list file; missing attributes read as "".
struct ThemeEntry {
  std::wstring name;
  std::wstring path;
  std::wstring preview;
};

// Adds the archive as a new theme unless an entry already has this path
// (ignoring case). The name comes from the archive's base name, with "-N"
// appended when N listed names contain it, N raised until no listed name
// equals it ignoring case; the last "preview.jpg"/"preview.jpeg" entry is
// extracted beside the list as name + ".jpeg", never over the no-preview
// picture.
Result RegisterThemeArchive(std::wstring_view archivePath);

// Registers every .zip/.vlrct archive of the Themes folder, then appends the
// names of the entries whose archive exists, in file order. Never saves the
// list itself. Does nothing without an output list.
// Fails when the list cannot be read or written; the entries already listed
// are given all the same.
Result RefreshThemeList(std::vector<std::wstring>* names);
// The same refresh, giving the whole entry of every listed theme (the no-preview
// picture where an entry has none), from one reading of the list.
Result RefreshThemeEntries(std::vector<ThemeEntry>* entries);

// The themes as the next refresh would list them, writing nothing: the
// listed entries whose archive exists, then the archives of the Themes folder
// not listed yet, named by their base name with no preview.
Result ListThemeEntriesWithoutRegistering(std::vector<ThemeEntry>* entries);
// Archive path of the named theme (exact, case-sensitive); "" when unknown.
std::wstring FindThemePath(std::wstring_view name);
// Preview path of the named theme; the no-preview picture when unknown or
// when the entry has no preview.
std::wstring FindThemePreview(std::wstring_view name);
// Deletes the first entry with this name. The archive and the preview picture
// stay where they are.
Result RemoveTheme(std::wstring_view name);
