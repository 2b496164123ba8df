#pragma once
// Where every file of the tool lives, and the path helpers. Each call asks the
// platform again; nothing is cached.

#include <string>
#include <string_view>

#include "platform/device_path.h"

std::wstring GetPathToProgramFile();
std::wstring GetPathToProgramFolder();
std::wstring GetPathToWindowsFolder();
std::wstring GetPathToThemesFolder();  // created when missing

std::wstring GetPathToCorvaneHomeSettingsXmlFileActual();
std::wstring GetPathToCorvaneHomeSettingsXmlFileBackup();
// Only the path: asking starts nothing. A writer opens the edit transaction
// itself (StartEditing), so that its failure reaches the user.
std::wstring GetPathToCorvaneHomeSettingsXmlFileWorking();
std::wstring GetPathToCorvaneHomeSettingsXmlFileActive();
std::wstring GetPathToVLRCThemeListXml();
std::wstring GetPathToNullThemePreview();
std::wstring GetPathToThemeBackupFile();

bool PathExists(std::wstring_view path);
