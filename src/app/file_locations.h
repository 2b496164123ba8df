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
// Starts the edit transaction when none is open.
std::wstring GetPathToCorvaneHomeSettingsXmlFileWorking();
// The same path without starting a transaction.
std::wstring GetPathToCorvaneHomeSettingsXmlFileWorkingPath();
std::wstring GetPathToCorvaneHomeSettingsXmlFileActive();
std::wstring GetPathToVLRCThemeListXml();
std::wstring GetPathToNullThemePreview();
std::wstring GetPathToThemeBackupFile();

bool PathExists(std::wstring_view path);
