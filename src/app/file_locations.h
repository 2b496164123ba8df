#pragma once
// Where every file of the tool lives, and the path helpers. Each call asks the
// platform again; nothing is cached.

#include <string>
#include <string_view>

#include "platform/device_path.h"
#include "platform/result.h"

std::wstring GetPathToProgramFile();
std::wstring GetPathToProgramFolder();
std::wstring GetPathToWindowsFolder();
// Only the path; EnsureThemesFolder makes the folder.
std::wstring GetPathToThemesFolder();
// Creates the Themes folder when it is missing; the failure names the folder
// and why it could not be made.
Result EnsureThemesFolder();

std::wstring GetPathToCorvaneHomeSettingsXmlFileActual();
std::wstring GetPathToCorvaneHomeSettingsXmlFileBackup();
// Only the path: asking starts nothing. A writer opens the edit transaction
// itself (StartEditing), so that its failure reaches the user.
std::wstring GetPathToCorvaneHomeSettingsXmlFileWorking();
std::wstring GetPathToCorvaneHomeSettingsXmlFileActive();
// The file that keeps the applied theme's settings: its own path, never the
// settings backup that readers fall back to.
std::wstring GetPathToActiveThemeCopy();
std::wstring GetPathToVLRCThemeListXml();
std::wstring GetPathToNullThemePreview();
std::wstring GetPathToThemeBackupFile();

bool PathExists(std::wstring_view path);

// Fails, saying which link and where it points, when a folder the tool
// writes (the settings file's, its own) is reached through a symbolic link:
// written there, a file lands where its path does not say and undo cannot
// find it again. what names the files for the message.
Result CheckFolderIsReal(std::wstring_view deviceFolder, std::wstring_view what);
